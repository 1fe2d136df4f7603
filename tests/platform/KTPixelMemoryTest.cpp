#include "KTPixelMemory.h"

#include <gtest/gtest.h>

namespace {

constexpr QSize kPreview(3000, 2000);

} // namespace

// The memory a preview lets go of is taken by the next picture of about its size (its pages need no
// faulting in), never by a picture much smaller, which would keep the rest out of use; a small
// picture and a full-size photo are plain allocations. Unused memory goes back to the system when
// asked.
TEST(KTPixelMemoryTest, ALargePictureTakesTheMemoryAnEarlierOneLeft)
{
    KTPixelMemory::releaseIdle();
    QImage first = KTPixelMemory::newImage(kPreview, QImage::Format_RGB32);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.bytesPerLine(), kPreview.width() * 4);
    first.fill(Qt::red);
    const uchar *memory = first.constBits();
    const qsizetype bytes = first.sizeInBytes();
    EXPECT_GE(KTPixelMemory::liveBytes(), bytes);
    EXPECT_TRUE(KTPixelMemory::isPooled(first));

    // A copy shares the pixels; the memory waits once the last copy is gone.
    QImage copy = first;
    first = QImage();
    EXPECT_EQ(KTPixelMemory::idleBytes(), 0);
    copy = QImage();
    EXPECT_GE(KTPixelMemory::idleBytes(), bytes);

    struct Case
    {
        const char *what;
        QSize size;
        QImage::Format format;
        bool reuses;
    } cases[] = {
        {"a little smaller, within a quarter", QSize(2900, 1900), QImage::Format_RGB32, true},
        {"the same size", kPreview, QImage::Format_RGB32, true},
        {"a quarter of it", QSize(1500, 1000), QImage::Format_RGB32, false},
        {"grey, a quarter of the bytes", kPreview, QImage::Format_Grayscale8, false},
        {"larger", QSize(3100, 2000), QImage::Format_RGB32, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QImage next = KTPixelMemory::newImage(c.size, c.format);
        ASSERT_FALSE(next.isNull());
        EXPECT_EQ(next.size(), c.size);
        EXPECT_EQ(next.format(), c.format);
        EXPECT_EQ(next.constBits() == memory, c.reuses);
        // Rows start on 32 bits, as QImage's own do.
        EXPECT_EQ(next.bytesPerLine() % 4, 0);
        next.fill(Qt::white);
        EXPECT_EQ(next.pixel(c.size.width() - 1, c.size.height() - 1), qRgb(255, 255, 255));
    }

    // A small picture, and a full-size photo, are plain allocations.
    for (const QSize size : {QSize(200, 100), QSize(6000, 4000)}) {
        const QImage plain = KTPixelMemory::newImage(size, QImage::Format_RGB32);
        EXPECT_EQ(plain.size(), size);
        EXPECT_NE(plain.constBits(), memory);
        EXPECT_FALSE(KTPixelMemory::isPooled(plain));
    }

    KTPixelMemory::releaseIdle();
    EXPECT_EQ(KTPixelMemory::idleBytes(), 0);
    const QImage after = KTPixelMemory::newImage(kPreview, QImage::Format_RGB32);
    EXPECT_FALSE(after.isNull());
}

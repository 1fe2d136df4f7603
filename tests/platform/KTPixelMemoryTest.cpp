#include "KTPixelMemory.h"

#include "KTImageRelease.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr QSize kPreview(3000, 2000);

/// This process's resident anonymous memory, in megabytes.
double residentAnonymousMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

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

// Memory a thread freed in the middle of its heap goes back to the system soon after a large
// picture is let go, while previews come and go: no later allocation of that thread may fill it,
// and waiting for the pool's rest, a day of culling kept 180 MB of such holes.
TEST(KTPixelMemoryTest, HolesInTheHeapsGoBackAfterALargePictureIsLetGo)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heaps";
#endif
    KTPixelMemory::returnLargeAllocations();
    // 120 MB in blocks the allocator carves from a heap of the worker's, each kept in place by a
    // small allocation after it; the blocks are freed, the small ones kept.
    constexpr int kBlocks = 240;
    constexpr size_t kBlockBytes = 512 * 1024;
    std::vector<void *> pins;
    std::thread worker([&pins] {
        std::vector<void *> blocks;
        for (int i = 0; i < kBlocks; ++i) {
            void *block = std::malloc(kBlockBytes);
            std::memset(block, 1, kBlockBytes);
            blocks.push_back(block);
            pins.push_back(std::malloc(64));
        }
        for (void *block : blocks)
            std::free(block);
    });
    worker.join();
    const double holding = residentAnonymousMegabytes();

    QImage photo(6000, 4000, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    KTImageRelease::release(photo);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    double now = holding;
    while (std::chrono::steady_clock::now() < deadline) {
        // Previews come and go meanwhile: the pool is never at rest.
        KTPixelMemory::newImage(kPreview, QImage::Format_RGB32).fill(Qt::white);
        now = residentAnonymousMegabytes();
        if (holding - now >= 80)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(holding - now, 80) << "resident " << holding << " MB with the holes, " << now << " MB after";
    for (void *pin : pins)
        std::free(pin);
}

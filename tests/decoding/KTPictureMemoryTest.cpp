#include "KTPictureMemory.h"

#include "KTDecoderCalls.h"
#include "KTDecodingFixtures.h"
#include "KTImageSource.h"
#include "KTImageUtils.h"
#include "KTTestDecoder.h"
#include "KTTestFiles.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace {

QByteArray bmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "bmp").write(image);
    return bytes;
}

class KTPictureMemoryTest : public KTFilesTest
{
protected:
    void SetUp() override { KTPictureMemory::dropFree(); }
    void TearDown() override { KTPictureMemory::dropFree(); }
};

} // namespace

// The memory a whole picture came back in from a decoder process is kept for the next one only once
// the last QImage of it is gone, and the next whole picture is made in it: a picture held keeps its
// pixels while others come and go.
TEST_F(KTPictureMemoryTest, AWholePictureReusesTheMemoryOfOneOnlyOnceItIsGone)
{
    KTTestDecoder::Scope decoders(1);
    // Large enough to be kept for reuse.
    const QSize size(2048, 1536);
    const QImage first = makePhotoLikeImage(size).convertToFormat(QImage::Format_RGB32);
    QImage second = first.mirrored(true, false);
    const QString firstPath = write(QStringLiteral("first.bmp"), bmp(first));
    const QString secondPath = write(QStringLiteral("second.bmp"), bmp(second));
    const auto decode = [](const QString &path) {
        return KTDecoderCalls::decode(KTImageSource::fromPath(path), std::nullopt,
                                      KTImageUtils::Transform::Upright);
    };

    QImage held = decode(firstPath);
    ASSERT_EQ(held, first);
    EXPECT_EQ(KTPictureMemory::freeCount(), 0);
    QImage next = decode(secondPath);
    ASSERT_EQ(next, second);
    EXPECT_EQ(KTPictureMemory::freeCount(), 0);
    next = QImage();
    EXPECT_EQ(KTPictureMemory::freeCount(), 1);

    // The file of the picture dropped is taken again; the one held is not.
    const QImage again = decode(secondPath);
    EXPECT_EQ(again, second);
    EXPECT_EQ(KTPictureMemory::freeCount(), 0);
    EXPECT_EQ(held, first);
    held = QImage();
    EXPECT_EQ(KTPictureMemory::freeCount(), 1);
}

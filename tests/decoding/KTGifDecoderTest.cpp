#include "KTGifDecoder.h"

#include "KTDecodingFixtures.h"
#include "KTHostileRasterFixtures.h"
#include "KTImageSource.h"
#include "KTImageUtils.h"
#include "KTThumbnailOf.h"

#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A GIF reads as Qt's GIF reader reads it, whole, interlaced or not, with a transparent colour;
// its thumbnail is its picture scaled down.
TEST(KTGifDecoderTest, GifsReadAsQtsReaderReadsThem)
{
    QImage picture = makeQuadrantImage({97, 61}).convertToFormat(QImage::Format_ARGB32);
    for (int y = 20; y < 40; ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 255 / 97, (y * 12) % 256, (x * y) % 256));
    }
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"plain", makeGif(indexed)},
        {"interlaced", makeGif(indexed, true)},
        {"transparent", makeGif(indexed, false, int(indexed.constScanLine(0)[0]))},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".gif"));
        ASSERT_TRUE(writeFileBytes(path, c.bytes));
        QImageReader reader(path, "gif");
        const QImage expected = reader.read();
        ASSERT_FALSE(expected.isNull()) << qPrintable(reader.errorString());
        const QImage whole = KTImageUtils::imageFromPath(path);
        ASSERT_EQ(whole.size(), expected.size());
        EXPECT_EQ(largestChannelDifference(whole, expected, QImage::Format_ARGB32_Premultiplied), 0);
        const QImage thumbnail = thumbnailOf(path, 40);
        ASSERT_EQ(thumbnail.size(), QSize(40, 25));
        const QImage scaled = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                  .scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LE(largestChannelDifference(thumbnail, scaled, QImage::Format_ARGB32_Premultiplied), 12);
    }
}

// A flat GIF coded as densely as LZW codes it (each code the longest string the table holds)
// decodes to its white picture, whole and as a thumbnail.
TEST(KTGifDecoderTest, AFlatGifAtLzwsDensestDecodes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flat.gif"));
    const QByteArray bytes = makeFlatGif({3000, 2000});
    EXPECT_LT(bytes.size(), 8 * 1024);
    ASSERT_TRUE(writeFileBytes(path, bytes));
    const QImage thumbnail = thumbnailOf(path, 300).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(thumbnail.size(), QSize(300, 200));
    EXPECT_EQ(thumbnail.pixel(150, 100), qRgb(255, 255, 255));
    EXPECT_EQ(thumbnail.pixel(299, 199), qRgb(255, 255, 255));
    const QImage whole = KTImageUtils::imageFromPath(path);
    ASSERT_EQ(whole.size(), QSize(3000, 2000));
    EXPECT_EQ(whole.pixel(2999, 1999), qRgb(255, 255, 255));
}

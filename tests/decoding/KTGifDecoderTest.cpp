#include "KTGifDecoder.h"

#include "KTDecodingFixtures.h"
#include "KTHostileRasterFixtures.h"
#include "KTImageSource.h"
#include "KTImageUtils.h"
#include "KTThumbnailOf.h"

#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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

// A picture on a logical screen far larger than it is shown as Qt's reader sizes it: on a side where
// the screen is more than ten times the picture (and over 2,000 pixels), the picture ends at the
// picture's far edge, and the rest of the screen (decoded whole, and squashed into the thumbnail's
// shape) is left out. A picture on a screen of a sensible size is shown on its screen, as Qt's
// reader shows it. Whole and as a thumbnail, the screen around the picture is the background entry,
// and the metadata gives the size shown (Exiv2 gives the screen's).
TEST(KTGifDecoderTest, APictureOnAVastScreenKeepsItsShape)
{
    const QImage picture =
        makeQuadrantImage({64, 48}).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const struct
    {
        const char *name;
        QSize screen;
        QPoint at;
        QSize shown;
    } cases[] = {
        {"wide", {21000, 15000}, {0, 0}, {64, 48}},
        {"placed", {21000, 10000}, {300, 200}, {364, 248}},
        {"tall", {640, 20000}, {10, 10}, {640, 58}},
        {"sensible", {640, 480}, {10, 10}, {640, 480}},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".gif"));
        ASSERT_TRUE(writeFileBytes(path, makeGifOnScreen(picture, c.screen, c.at)));
        // The background entry is the picture's first colour here.
        QImage expected(c.shown, QImage::Format_ARGB32);
        expected.fill(picture.color(0));
        QPainter(&expected).drawImage(c.at, picture);
        if (c.shown == c.screen) {
            EXPECT_EQ(
                largestChannelDifference(QImageReader(path, "gif").read(), expected, QImage::Format_ARGB32),
                0);
        }
        // The size the viewer lays the picture out at and the information shows.
        EXPECT_EQ(KTImageUtils::imageSizeFromMetadata(KTImageUtils::metadataDictionaryFromPath(path),
                                                      KTImageUtils::Transform::Upright),
                  QSizeF(c.shown));
        const QImage whole = KTImageUtils::imageFromPath(path);
        ASSERT_EQ(whole.size(), c.shown);
        EXPECT_EQ(largestChannelDifference(whole, expected, QImage::Format_ARGB32), 0);
        const QImage unscaled = thumbnailOf(path, std::max(c.shown.width(), c.shown.height()));
        ASSERT_EQ(unscaled.size(), c.shown);
        EXPECT_EQ(largestChannelDifference(unscaled, expected, QImage::Format_ARGB32), 0);
        const QSize shape = c.shown.scaled(32, 32, Qt::KeepAspectRatio);
        const QImage thumbnail = thumbnailOf(path, 32);
        EXPECT_LE(std::abs(thumbnail.width() - shape.width()) + std::abs(thumbnail.height() - shape.height()),
                  1);
    }
}

#include "KTImageUtils.h"

#include "KTConcurrentQueue.h"
#include "KTDecodingFixtures.h"
#include "KTFileName.h"
#include "KTFormatFixtures.h"
#include "KTHostileRasterFixtures.h"
#include "KTImageFileCheck.h"
#include "KTImageProperties.h"
#include "KTSearchSettings.h"
#include "KTSignatureMaker.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <libraw/libraw.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool isNear(QColor actual, QColor expected)
{
    return std::abs(actual.red() - expected.red()) < 40 && std::abs(actual.green() - expected.green()) < 40 &&
           std::abs(actual.blue() - expected.blue()) < 40;
}

/// The colour at the middle of the image's top-left quadrant.
QColor topLeftColour(const QImage &image)
{
    return image.pixelColor(image.width() / 4, image.height() / 4);
}

/// The stored quadrant that an upright display shows at its top left, for each orientation.
QColor uprightTopLeft(int orientation)
{
    switch (orientation) {
    case 3:
        return kQuadrantBottomRight;
    case 6:
        return kQuadrantBottomLeft;
    case 8:
        return kQuadrantTopRight;
    default:
        return kQuadrantTopLeft;
    }
}

bool isTiff(const QByteArray &data)
{
    return data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4));
}

bool isJpeg(const QByteArray &data)
{
    return data.startsWith("\xff\xd8");
}

class KTImageUtilsTest : public KTFilesTest
{
};

QVariantMap tiff(const QVariantMap &values)
{
    return {{QStringLiteral("{TIFF}"), values}};
}

} // namespace

TEST(KTImageUtilsMetadataTest, SizeAndOrientationFollowTheLookupOrder)
{
    const QVariantMap exifOnly{
        {QStringLiteral("{Exif}"),
         QVariantMap{{QStringLiteral("PixelXDimension"), 3000}, {QStringLiteral("PixelYDimension"), 2000}}}};
    QVariantMap invalidTopValidTiff = tiff({{QStringLiteral("Orientation"), 6}});
    invalidTopValidTiff[QStringLiteral("Orientation")] = 9;
    invalidTopValidTiff[QStringLiteral("PixelWidth")] = 6000;
    invalidTopValidTiff[QStringLiteral("PixelHeight")] = 4000;
    QVariantMap zeroTop = invalidTopValidTiff;
    zeroTop[QStringLiteral("Orientation")] = 0;
    const QVariantMap nothingValid{{QStringLiteral("Orientation"), 12}, {QStringLiteral("PixelWidth"), 10}};

    struct Case
    {
        const char *name;
        QVariantMap metadata;
        double width, height;
        int rawOrientation, orientation;
        QSizeF upright;
    };
    const Case cases[] = {
        {"exif dimensions only", exifOnly, 3000, 2000, 0, 1, {3000, 2000}},
        {"orientation 9 on top, 6 in TIFF", invalidTopValidTiff, 6000, 4000, 9, 6, {4000, 6000}},
        {"orientation 0 on top, 6 in TIFF", zeroTop, 6000, 4000, 0, 6, {4000, 6000}},
        {"no valid orientation", nothingValid, 10, 0, 12, 1, {10, 0}},
        {"empty dictionary", {}, 0, 0, 0, 1, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double width = -1, height = -1;
        int orientation = -1;
        KTImageUtils::getWidth(&width, &height, &orientation, c.metadata);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(orientation, c.rawOrientation);
        EXPECT_EQ(KTImageUtils::imageOrientationFromMetadata(c.metadata), c.orientation);
        EXPECT_EQ(KTImageUtils::imageSizeConsideringOrientationFromMetadata(c.metadata), c.upright);
        EXPECT_EQ(KTImageUtils::imageSizeFromMetadata(c.metadata), QSizeF(c.width, c.height));
    }
}

TEST(KTImageUtilsMetadataTest, QuarterTurnsExchangeWidthAndHeight)
{
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QVariantMap metadata{{QStringLiteral("Orientation"), orientation},
                                   {QStringLiteral("PixelWidth"), 600},
                                   {QStringLiteral("PixelHeight"), 400}};
        const QSizeF expected = orientation >= 5 ? QSizeF(400, 600) : QSizeF(600, 400);
        EXPECT_EQ(KTImageUtils::imageSizeConsideringOrientationFromMetadata(metadata), expected)
            << orientation;
        EXPECT_EQ(KTImageUtils::imageSizeFromMetadata(metadata, KTImageUtils::Transform::Upright), expected);
    }
}

TEST_F(KTImageUtilsTest, JpegThumbnailsAreUprightAndOfTheRequestedLongestSide)
{
    for (int orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE(orientation);
        const QString path = write(QStringLiteral("o%1.jpg").arg(orientation),
                                   makeJpegWithExif(makeQuadrantImage({600, 400}), orientation));
        const QByteArray data = KTImageUtils::thumbnailJPEGDataFromImageAtPath(path, 300);
        ASSERT_TRUE(isJpeg(data));
        const QImage thumbnail = QImage::fromData(data);
        EXPECT_EQ(thumbnail.size(), orientation >= 5 ? QSize(200, 300) : QSize(300, 200));
        EXPECT_TRUE(isNear(topLeftColour(thumbnail), uprightTopLeft(orientation)));

        const QImage full = KTImageUtils::imageFromPath(path);
        EXPECT_EQ(full.size(), orientation >= 5 ? QSize(400, 600) : QSize(600, 400));
        EXPECT_TRUE(isNear(topLeftColour(full), uprightTopLeft(orientation)));
    }
}

TEST_F(KTImageUtilsTest, CameraSizedJpegThumbnailIsDecodedScaled)
{
    const QString path =
        write(QStringLiteral("big.jpg"), makeJpegWithExif(makeQuadrantImage({6000, 4000}), 6));
    const QImage thumbnail = QImage::fromData(KTImageUtils::thumbnailJPEGDataFromImageAtPath(path, 300));
    EXPECT_EQ(thumbnail.size(), QSize(200, 300));
    EXPECT_TRUE(isNear(topLeftColour(thumbnail), kQuadrantBottomLeft));
}

// A JPEG thumbnail is decoded at the whole DCT scale that covers it and reduced from there (or,
// when no whole scale covers it, by the reader): either way it is the image, upright, at the
// requested longest side.
TEST_F(KTImageUtilsTest, JpegThumbnailsAtEveryDctScaleAreTheWholeImageReduced)
{
    const struct
    {
        QSize size;
        int orientation;
        double longestSide;
    } cases[] = {
        {{1600, 1200}, 1, 500}, // 3/8 covers: 600 x 450, reduced to 500 x 375
        {{1600, 1200}, 6, 500}, // the same, turned
        {{2000, 1000}, 8, 900}, // 4/8 covers: 1000 x 500
        {{1601, 1201}, 1, 500}, // 3/8 is not whole: the reader scales
        {{800, 600}, 3, 400},   // 4/8 is exactly the thumbnail
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " o" << c.orientation);
        const QString path = write(QStringLiteral("scale.jpg"),
                                   makeJpegWithExif(makePhotoLikeImage(c.size), c.orientation, 95));
        const QImage thumbnail = KTImageUtils::newCGImageThumbnailFromImageSource(
            KTImageSource::fromPath(path), c.longestSide, KTImageUtils::Transform::Upright);
        const QImage whole = KTImageUtils::imageFromPath(path);
        ASSERT_FALSE(whole.isNull());
        const QSize expected =
            whole.size().scaled(QSize(int(c.longestSide), int(c.longestSide)), Qt::KeepAspectRatio);
        ASSERT_EQ(thumbnail.size(), expected);
        const QImage reference = whole.scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                     .convertToFormat(QImage::Format_RGB32);
        const QImage actual = thumbnail.convertToFormat(QImage::Format_RGB32);
        double difference = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = actual.pixel(x, y);
                const QRgb b = reference.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b));
            }
        }
        EXPECT_LT(difference / (3.0 * expected.width() * expected.height()), 4.0);
    }
}

// A large JPEG decode (4 MB of pixels or more) fills an image the decoder is handed rather than one
// Qt's reader allocates, and one of 1,024 rows or more (whole or scaled) is decoded by libjpeg in
// strips on several threads, each skipping to its rows: rows, padding and pixel format must come
// out exactly as the reader's own.
TEST_F(KTImageUtilsTest, LargeJpegDecodesGiveTheReadersOwnPixels)
{
    const struct
    {
        QSize size;
        bool grey;
        double longestSide; // 0: the whole image
        bool progressive = false;
    } cases[] = {
        {{1201, 901}, false, 0},        // rows of 4804 bytes, one strip
        {{2101, 2000}, true, 0},        // 8-bit grey, rows padded from 2101 to 2104 bytes, strips
        {{2402, 1802}, false, 1201},    // 4/8 is the thumbnail itself: 1201 x 901
        {{3001, 2403}, false, 0},       // four strips, the last one short of a whole row group
        {{1600, 1200}, false, 0, true}, // progressive: one strip
        {{2100, 2050}, false, 1050},    // 4/8 in two strips: 1050 x 1025
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << (c.grey ? " grey" : "")
                                        << (c.progressive ? " progressive" : ""));
        QImage picture = makePhotoLikeImage(c.size);
        if (c.grey)
            picture = picture.convertToFormat(QImage::Format_Grayscale8);
        QByteArray bytes = makeJpegWithExif(picture, 1, 90);
        if (c.progressive) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
            QImageWriter writer(&buffer, "jpeg");
            writer.setProgressiveScanWrite(true);
            ASSERT_TRUE(writer.write(picture));
        }
        const QString path = write(QStringLiteral("large.jpg"), bytes);
        QImageReader reader(path);
        if (c.longestSide > 0)
            reader.setScaledSize(c.size / 2);
        const QImage expected = reader.read();
        ASSERT_FALSE(expected.isNull());
        const QImage decoded = c.longestSide > 0 ? KTImageUtils::newCGImageThumbnailFromImageSource(
                                                       KTImageSource::fromPath(path), c.longestSide,
                                                       KTImageUtils::Transform::Upright)
                                                 : KTImageUtils::imageFromPath(path);
        EXPECT_EQ(decoded.format(), expected.format());
        EXPECT_EQ(decoded.size(), expected.size());
        EXPECT_TRUE(decoded == expected);
    }
}

// A view-sized preview of a JPEG is libjpeg's picture at the DCT scale that covers it, kept as
// decoded when it is at most a quarter larger than the size asked for (no reduction of it on the
// way to the view), else reduced; any other format's is its thumbnail. On screen, where a fitted
// view paints it smaller, it is as close to the photo as the reduced thumbnail.
TEST_F(KTImageUtilsTest, APreviewIsTheJpegAsDecodedAndAsSharpAsTheReducedThumbnail)
{
    const struct
    {
        const char *name;
        const char *format;
        int orientation;
        double size;
        QSize expected;
    } cases[] = {
        {"kept.jpg", "jpeg", 1, 1100, {1200, 800}},   // 4/8, 9 % larger
        {"turned.jpg", "jpeg", 6, 1100, {800, 1200}}, // the same, upright
        {"reduced.jpg", "jpeg", 1, 700, {700, 467}},  // 3/8 is 900, 29 % larger
        {"photo.png", "png", 1, 1100, {1100, 733}},
    };
    const QImage photo = makePhotoLikeImage({2400, 1600});
    // Peak signal to noise of `picture` against `reference`, both smoothly scaled to `screen`.
    const auto psnr = [](const QImage &picture, const QImage &reference, QSize screen) {
        const QImage a = picture.scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
        const QImage b = reference.scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
        double squares = 0;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                    squares += double(d) * d;
            }
        }
        const double mean = squares / (3.0 * screen.width() * screen.height());
        return 10 * std::log10(255.0 * 255.0 / std::max(mean, 1e-9));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        if (qstrcmp(c.format, "jpeg") == 0) {
            bytes = makeJpegWithExif(photo, c.orientation, 92);
        } else {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(photo.save(&buffer, c.format));
        }
        const QString path = write(QString::fromLatin1(c.name), bytes);
        const QImage preview = KTImageUtils::previewFromImageAtPath(path, c.size);
        const QImage thumbnail = KTImageUtils::thumbnailFromImageAtPath(path, c.size);
        const QImage whole = KTImageUtils::imageFromPath(path);
        ASSERT_FALSE(whole.isNull());
        EXPECT_EQ(preview.size(), c.expected);
        // A fitted view on a screen smaller than both pictures.
        const QSize screen =
            whole.size().scaled(QSize(int(c.size * 0.6), int(c.size * 0.6)), Qt::KeepAspectRatio);
        const double previewQuality = psnr(preview, whole, screen);
        const double thumbnailQuality = psnr(thumbnail, whole, screen);
        EXPECT_GE(previewQuality, thumbnailQuality - 0.5);
        EXPECT_GT(previewQuality, 35.0);
    }
}

TEST_F(KTImageUtilsTest, ThumbnailIsNeverLargerThanTheImage)
{
    const QString path = write(QStringLiteral("small.png"), QByteArray());
    ASSERT_TRUE(makeQuadrantImage({120, 80}).save(path, "png"));
    EXPECT_EQ(QImage::fromData(KTImageUtils::thumbnailJPEGDataFromImageAtPath(path, 300)).size(),
              QSize(120, 80));
    const QImage thumbnail = KTImageUtils::newCGImageThumbnailFromImageSource(
        KTImageSource::fromPath(path), 60, KTImageUtils::Transform::Stored);
    EXPECT_EQ(thumbnail.size(), QSize(60, 40));
}

TEST_F(KTImageUtilsTest, PngAlphaSurvivesFullDecode)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 10, 0));
    for (int x = 0; x < 20; ++x)
        image.setPixelColor(x, 5, QColor(200, 10, 10, 255));
    const QString path = m_dir.filePath(QStringLiteral("alpha.png"));
    ASSERT_TRUE(image.save(path, "png"));

    const QImage decoded = KTImageUtils::imageFromRawQuick(path);
    ASSERT_TRUE(decoded.hasAlphaChannel());
    EXPECT_EQ(decoded.pixelColor(30, 10).alpha(), 0);
    EXPECT_EQ(decoded.pixelColor(3, 5), QColor(200, 10, 10, 255));
    EXPECT_EQ(QImage::fromData(KTImageUtils::thumbnailJPEGDataFromImageAtPath(path, 20)).size(),
              QSize(20, 10));
}

// A palette PNG shows its own colours at every size the program reads it at: Qt's scaling gave
// a 1-bit one back in black and white, so its thumbnails were noise and its fitted view grey.
TEST_F(KTImageUtilsTest, PalettePngsKeepTheirColoursAtEverySize)
{
    const QRgb blue = qRgb(0, 40, 230), orange = qRgb(250, 140, 0);
    const QColor mixed((qRed(blue) + qRed(orange)) / 2, (qGreen(blue) + qGreen(orange)) / 2,
                       (qBlue(blue) + qBlue(orange)) / 2);
    const QSize stored(2400, 1600);
    struct File
    {
        const char *name;
        QImage::Format format;
        int otherColours;
    } files[] = {{"one-bit.png", QImage::Format_Mono, 0}, {"eight-bit.png", QImage::Format_Indexed8, 30}};
    struct Size
    {
        const char *what;
        std::function<QImage(const QString &)> read;
    } sizes[] = {
        {"grid thumbnail",
         [](const QString &path) { return KTImageUtils::thumbnailFromImageAtPath(path, 256); }},
        {"fitted preview",
         [](const QString &path) { return KTImageUtils::thumbnailFromImageAtPath(path, 1600); }},
        {"signature picture",
         [](const QString &path) { return cgImageRefFromPath(path, KTSignaturePreview::Yes, 128, 128); }},
        {"full size", [](const QString &path) { return KTImageUtils::imageFromRawQuick(path); }},
        // The signature without a preview and the focused regions reduce the full-size image.
        {"full size reduced",
         [](const QString &path) { return cgImageRefFromPath(path, KTSignaturePreview::No, 300, 200); }},
    };
    for (const File &file : files) {
        const QString path = m_dir.filePath(QString::fromUtf8(file.name));
        ASSERT_TRUE(
            makeTwoColourIndexedImage(stored, file.format, blue, orange, file.otherColours).save(path));
        ASSERT_EQ(QImageReader(path).imageFormat(), file.format) << file.name;
        for (const Size &size : sizes) {
            const QImage image = size.read(path);
            ASSERT_FALSE(image.isNull()) << file.name << ", " << size.what;
            // The mean of a block in the middle of each part: blue, orange and their checkerboard.
            const auto colourOf = [&image](double x, double y) {
                const QRect block(int(x * image.width()) - 2, int(y * image.height()) - 2, 4, 4);
                int red = 0, green = 0, blue = 0;
                for (int by = block.top(); by <= block.bottom(); ++by) {
                    for (int bx = block.left(); bx <= block.right(); ++bx) {
                        const QColor pixel = image.pixelColor(bx, by);
                        red += pixel.red(), green += pixel.green(), blue += pixel.blue();
                    }
                }
                return QColor(red / 16, green / 16, blue / 16);
            };
            const struct
            {
                const char *part;
                QColor actual, expected;
            } parts[] = {{"left half", colourOf(0.25, 0.5), QColor(blue)},
                         {"top right", colourOf(0.75, 0.25), QColor(orange)},
                         {"checkerboard", colourOf(0.75, 0.75), mixed}};
            for (const auto &part : parts) {
                EXPECT_TRUE(isNear(part.actual, part.expected))
                    << file.name << ", " << size.what << ", " << part.part << ": "
                    << qPrintable(part.actual.name()) << " instead of " << qPrintable(part.expected.name());
            }
        }
    }
}

TEST_F(KTImageUtilsTest, OrdinaryImagesGiveNothingFromTheRawRoutes)
{
    const QString jpeg = write(QStringLiteral("plain.jpg"), makeJpegWithExif(makeQuadrantImage({64, 48}), 1));
    const QString png = m_dir.filePath(QStringLiteral("plain.png"));
    ASSERT_TRUE(makeQuadrantImage({64, 48}).save(png));
    for (const QString &path : {jpeg, png}) {
        EXPECT_TRUE(KTImageUtils::thumbnailDataFromRawQuick(path).isEmpty());
        QByteArray data("untouched");
        bool correction = true;
        KTImageUtils::getLibrawFillsizeThumbnail(&data, &correction, path);
        EXPECT_TRUE(data.isEmpty());
        EXPECT_FALSE(correction);
        EXPECT_TRUE(KTImageUtils::fullSizeThumbnailFromRaw(path).isNull());
        EXPECT_EQ(KTImageUtils::imageFromRawQuick(path).size(), QSize(64, 48));
    }
}

// The DNG fixtures are checked with LibRaw itself, so the RAW tests rest on files it accepts.
TEST_F(KTImageUtilsTest, DngFixturesOpenInLibRaw)
{
    const KTDngOptions optionSets[] = {{{64, 64}, KTDngPreview::Jpeg, {64, 64}, 1},
                                       {{64, 64}, KTDngPreview::Bitmap, {64, 48}, 1},
                                       {{64, 64}, KTDngPreview::None, {}, 1}};
    for (const KTDngOptions &options : optionSets) {
        const QString path = write(QStringLiteral("check.dng"), makeDng(options));
        LibRaw raw(0);
        ASSERT_EQ(raw.open_file(QFile::encodeName(path).constData()), LIBRAW_SUCCESS);
        EXPECT_EQ(raw.imgdata.sizes.iwidth, 64);
        EXPECT_EQ(raw.unpack(), LIBRAW_SUCCESS);
        EXPECT_EQ(raw.imgdata.thumbnail.twidth,
                  options.preview == KTDngPreview::None ? 0 : options.previewSize.width());
    }
}

TEST_F(KTImageUtilsTest, RawRoutesTakeThePreviewOrDevelopTheFile)
{
    struct Case
    {
        const char *name;
        KTDngOptions options;
        bool quickIsJpeg, quickIsTiff;
        bool fullIsJpeg; // else TIFF from a development or a bitmap preview
        QSize full;      // upright
        QSize thumbnail; // upright, at 32
        QColor thumbnailTopLeft;
    };
    const Case cases[] = {
        {"jpeg preview as wide as the image, orientation 6",
         {{64, 64}, KTDngPreview::Jpeg, {64, 48}, 6},
         true,
         false,
         true,
         {48, 64},
         {24, 32},
         kQuadrantBottomLeft},
        {"narrower jpeg preview",
         {{64, 64}, KTDngPreview::Jpeg, {32, 24}, 1},
         true,
         false,
         false,
         {64, 64},
         {32, 24},
         kQuadrantTopLeft},
        {"bitmap preview, orientation 3",
         {{64, 64}, KTDngPreview::Bitmap, {64, 48}, 3},
         false,
         true,
         false,
         {64, 48},
         {32, 24},
         kQuadrantBottomRight},
        {"raw data only, orientation 8",
         {{64, 48}, KTDngPreview::None, {}, 8},
         false,
         false,
         false,
         {48, 64},
         {24, 32},
         QColor()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("raw.dng"), makeDng(c.options));

        const QByteArray quick = KTImageUtils::thumbnailDataFromRawQuick(path);
        EXPECT_EQ(isJpeg(quick), c.quickIsJpeg);
        EXPECT_EQ(isTiff(quick), c.quickIsTiff);

        QByteArray data;
        bool correction = !c.fullIsJpeg;
        KTImageUtils::getLibrawFillsizeThumbnail(&data, &correction, path);
        EXPECT_EQ(correction, c.fullIsJpeg);
        EXPECT_TRUE(c.fullIsJpeg ? isJpeg(data) : isTiff(data));

        const QImage full = KTImageUtils::fullSizeThumbnailFromRaw(path);
        EXPECT_EQ(full.size(), c.full);
        EXPECT_EQ(KTImageUtils::imageFromRawQuick(path).size(), c.full);

        const QImage thumbnail = QImage::fromData(KTImageUtils::thumbnailJPEGDataFromImageAtPath(path, 32));
        EXPECT_EQ(thumbnail.size(), c.thumbnail);
        if (c.thumbnailTopLeft.isValid()) {
            EXPECT_TRUE(isNear(topLeftColour(thumbnail), c.thumbnailTopLeft));
        }
    }
}

// A PNG whose chunk claims 1.4 GB that the file does not hold (after or before the image data),
// and one whose header claims 40000 x 40000 pixels, beyond any photo, are refused by every route
// before a reader allocates for them; the same PNG with an honest extra chunk decodes.
TEST_F(KTImageUtilsTest, PngWithALyingChunkIsRefusedWithoutALargeAllocation)
{
    const QByteArray png = makePng(makeQuadrantImage({16, 16}));
    const qsizetype afterHeader = 8 + 25;  // signature, IHDR
    const qsizetype end = png.size() - 12; // IEND
    // 40000 x 40000, 8-bit RGBA.
    const QByteArray header = makePngChunk("IHDR", QByteArray("\0\0\x9c\x40\0\0\x9c\x40\x08\x06\0\0\0", 13));
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool decodes;
        bool headerRead; // the size and orientation of bytes in memory
    } cases[] = {
        {"1.4 GB iTXt after the image data", makePngWithLyingChunk(), false, false},
        {"1.4 GB iTXt before the image data", makePngWithLyingChunk(true), false, false},
        {"40000 x 40000 header", png.left(8) + header + png.mid(afterHeader), false, true},
        {"honest text chunk", png.left(end) + makePngChunk("tEXt", "Comment\0fine") + png.mid(end), true,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("lying.png"), c.bytes);
        KTLogCapture log;
        KTLargestAllocation allocation;
        const QImage image = KTImageUtils::imageFromPath(path);
        const QByteArray thumbnail = KTImageUtils::thumbnailJPEGDataFromImageAtPath(path, 8);
        const QImage fromData = KTImageUtils::newCGImageThumbnailFromImageSource(
            KTImageSource::fromData(c.bytes), 8, KTImageUtils::Transform::Upright);
        QVariantMap header;
        KTImageUtils::getMetadataFromSource(KTImageSource::fromData(c.bytes), header);
        KTImageUtils::metadataDictionaryFromPath(path);
        if (allocation.largest()) {
            EXPECT_LT(*allocation.largest(), std::size_t(64) << 20);
        }
        EXPECT_EQ(image.isNull(), !c.decodes);
        EXPECT_EQ(thumbnail.isEmpty(), !c.decodes);
        EXPECT_EQ(fromData.isNull(), !c.decodes);
        EXPECT_EQ(header.isEmpty(), !c.headerRead);
        EXPECT_EQ(log.contains(QStringLiteral("refused")), !c.decodes);
    }
}

// RGB rows of width x 3 bytes that are not a multiple of 4 (15 and 62 px) come out of LibRaw
// packed and sit padded in a QImage: every route that turns them into TIFF data keeps each
// pixel in place, as the 16 px preview always did.
TEST_F(KTImageUtilsTest, FifteenPixelWideRawPreviewKeepsItsPixelsInPlace)
{
    const auto rgb = [](const QByteArray &tiff) {
        return QImage::fromData(tiff, "TIFF").convertToFormat(QImage::Format_RGB888);
    };
    const auto samePixels = [](const QImage &actual, const QImage &expected) {
        if (actual.size() != expected.size() || expected.isNull())
            return false;
        for (int y = 0; y < expected.height(); ++y) {
            if (memcmp(actual.constScanLine(y), expected.constScanLine(y), size_t(expected.width()) * 3) != 0)
                return false;
        }
        return true;
    };
    const auto fillsize = [](const QString &path) {
        QByteArray data;
        KTImageUtils::getLibrawFillsizeThumbnail(&data, nullptr, path);
        return data;
    };
    enum class Route
    {
        Quick,
        Fillsize,
    };
    const struct
    {
        const char *name;
        QSize rawSize;
        QSize previewSize; // no preview when empty
        Route route;
    } cases[] = {
        {"15 px bitmap preview", {32, 32}, {15, 12}, Route::Quick},
        {"16 px bitmap preview", {32, 32}, {16, 12}, Route::Quick},
        {"62 px bitmap preview as wide as the image", {62, 48}, {62, 48}, Route::Fillsize},
        {"62 px development", {62, 48}, {}, Route::Fillsize},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage preview = makePhotoLikeImage(c.previewSize.isEmpty() ? QSize(8, 8) : c.previewSize)
                                   .convertToFormat(QImage::Format_RGB888);
        const QString path =
            write(QStringLiteral("odd.dng"),
                  makeDng({c.rawSize, c.previewSize.isEmpty() ? KTDngPreview::None : KTDngPreview::Bitmap,
                           c.previewSize, 1, preview}));
        const QImage expected =
            c.previewSize.isEmpty()
                ? KTImageUtils::fullSizeThumbnailFromRaw(path).convertToFormat(QImage::Format_RGB888)
                : preview;
        ASSERT_FALSE(expected.isNull());
        const QByteArray tiff =
            c.route == Route::Quick ? KTImageUtils::thumbnailDataFromRawQuick(path) : fillsize(path);
        ASSERT_TRUE(isTiff(tiff));
        EXPECT_TRUE(samePixels(rgb(tiff), expected));
    }
}

// A RAW preview without an orientation of its own is turned by the RAW file's orientation
// exactly as Qt turns a JPEG by its EXIF tag, mirrored orientations included.
TEST_F(KTImageUtilsTest, RawPreviewTakesTheFileOrientationLikeAJpegTakesItsTag)
{
    const auto corners = [](const QImage &image) {
        const int w = image.width(), h = image.height();
        return std::vector<QColor>{image.pixelColor(w / 4, h / 4), image.pixelColor(3 * w / 4, h / 4),
                                   image.pixelColor(w / 4, 3 * h / 4),
                                   image.pixelColor(3 * w / 4, 3 * h / 4)};
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString jpeg =
            write(QStringLiteral("o.jpg"), makeJpegWithExif(makeQuadrantImage({64, 48}), orientation));
        const QString dng =
            write(QStringLiteral("o.dng"), makeDng({{64, 64}, KTDngPreview::Bitmap, {64, 48}, orientation}));
        const QImage expected = QImage::fromData(KTImageUtils::thumbnailJPEGDataFromImageAtPath(jpeg, 64));
        const QImage actual = QImage::fromData(KTImageUtils::thumbnailJPEGDataFromImageAtPath(dng, 64));
        ASSERT_EQ(actual.size(), expected.size());
        const std::vector<QColor> want = corners(expected);
        const std::vector<QColor> got = corners(actual);
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(isNear(got[i], want[i])) << "corner " << i;
    }
}

TEST_F(KTImageUtilsTest, BrokenAndForeignFilesGiveNoDataAndALogLine)
{
    const QByteArray jpeg = makeJpegWithExif(makePhotoLikeImage({64, 48}), 6);
    const QByteArray dng = makeDng({{64, 64}, KTDngPreview::Jpeg, {64, 64}, 1});
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty.jpg", {}},
        {"header-only.jpg", jpeg.left(300)},
        {"garbage.jpg", QByteArray(4096, '\x5a')},
        {"text.png", "not an image at all\n"},
        {"truncated.dng", dng.left(200)},
        {"picture.x3f", QByteArray("FOVb") + QByteArray(2048, '\x01')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        KTLogCapture log;
        EXPECT_TRUE(KTImageUtils::thumbnailJPEGDataFromImageAtPath(path, 32).isEmpty());
        EXPECT_FALSE(log.lines().isEmpty());
        EXPECT_TRUE(KTImageUtils::thumbnailDataFromRawQuick(path).isEmpty());
        EXPECT_TRUE(KTImageUtils::imageFromRawQuick(path).isNull());
        EXPECT_TRUE(KTImageUtils::imageFromPath(path).isNull());
        // A cut file may keep readable metadata in its header; nothing else has any.
        if (!QString::fromLatin1(c.name).startsWith(QStringLiteral("header-only"))) {
            EXPECT_TRUE(KTImageUtils::metadataDictionaryFromPath(path).isEmpty());
        }
        if (QString::fromLatin1(c.name).endsWith(QStringLiteral(".x3f"))) {
            EXPECT_TRUE(log.contains(QStringLiteral("X3F")));
        }
    }
}

// The size that the properties promise is the size that the decoding delivers.
TEST_F(KTImageUtilsTest, PropertiesAgreeWithTheDecodedImage)
{
    const QString png = m_dir.filePath(QStringLiteral("m.png"));
    ASSERT_TRUE(makeQuadrantImage({50, 30}).save(png));
    const struct
    {
        QString path;
        int orientation;
        int storedOrientation; // 0: the file has no orientation tag
        QSize upright;
    } cases[] = {
        {write(QStringLiteral("m.jpg"), makeJpegWithExif(makeQuadrantImage({60, 40}), 6)), 6, 6, {40, 60}},
        {png, 1, 0, {50, 30}},
        {write(QStringLiteral("m.dng"), makeDng({{64, 48}, KTDngPreview::Jpeg, {64, 48}, 8})),
         8,
         8,
         {48, 64}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QVariantMap metadata = KTImageUtils::metadataDictionaryFromPath(c.path);
        EXPECT_EQ(KTImageUtils::imageOrientationFromMetadata(metadata), c.orientation);
        EXPECT_EQ(KTImageUtils::imageSizeConsideringOrientationFromMetadata(metadata), QSizeF(c.upright));
        EXPECT_EQ(KTImageUtils::imageFromRawQuick(c.path).size(), c.upright);
        double width = 0, height = 0;
        int orientation = 0;
        KTImageUtils::getWidth(&width, &height, &orientation, c.path);
        EXPECT_EQ(QSizeF(width, height),
                  c.orientation >= 5 ? QSizeF(c.upright.transposed()) : QSizeF(c.upright));
        EXPECT_EQ(orientation, c.storedOrientation);
    }

    QVariantMap inMemory;
    KTImageSource source = KTImageSource::fromData(makeJpegWithExif(makeQuadrantImage({60, 40}), 6));
    KTImageUtils::getMetadataFromSource(source, inMemory);
    EXPECT_EQ(KTImageUtils::imageSizeConsideringOrientationFromMetadata(inMemory), QSizeF(40, 60));
}

TEST_F(KTImageUtilsTest, MissingFileIsLoggedAndGivesNoSource)
{
    KTLogCapture log;
    const QString path = m_dir.filePath(QStringLiteral("missing.jpg"));
    EXPECT_EQ(KTImageUtils::newCGImageSourceFromPath(path), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to create CGImageSource from path ") + path));
    EXPECT_TRUE(KTImageUtils::metadataDictionaryFromPath(path).isEmpty());
    EXPECT_TRUE(KTImageUtils::metadataDictionaryFromPath(QString()).isEmpty());
    EXPECT_TRUE(KTImageUtils::thumbnailJPEGDataFromImageAtPath(path, 32).isEmpty());
}

TEST(KTImageUtilsBitmapTest, TiffDataFromBitmapIsLossless)
{
    const QImage image = makePhotoLikeImage({37, 11}); // odd width: rows are not 4-byte aligned
    QByteArray packed;
    for (int y = 0; y < image.height(); ++y)
        packed.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 3);
    const QByteArray tiffData =
        KTImageUtils::tiffDataFromBitmapRGB(reinterpret_cast<const uchar *>(packed.constData()), 37, 11);
    ASSERT_TRUE(isTiff(tiffData));
    const QImage decoded = QImage::fromData(tiffData).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(decoded.size(), image.size());
    for (int y = 0; y < image.height(); ++y)
        EXPECT_EQ(memcmp(decoded.constScanLine(y), image.constScanLine(y), size_t(image.width()) * 3), 0)
            << y;
    EXPECT_TRUE(
        KTImageUtils::tiffDataFromBitmapRGB(reinterpret_cast<const uchar *>(packed.constData()), 0, 11)
            .isEmpty());
}

// Thumbnails run on many threads at once and full-size RAW work is serialised: both must give
// the same results as one at a time.
TEST_F(KTImageUtilsTest, ParallelDecodingMatchesSerialDecoding)
{
    const QString jpeg = write(QStringLiteral("p.jpg"), makeJpegWithExif(makePhotoLikeImage({320, 200}), 6));
    const QString dng = write(QStringLiteral("p.dng"), makeDng({{64, 64}, KTDngPreview::Jpeg, {32, 32}, 1}));
    const QByteArray jpegThumbnail = KTImageUtils::thumbnailJPEGDataFromImageAtPath(jpeg, 64);
    const QImage developed = KTImageUtils::fullSizeThumbnailFromRaw(dng);
    ASSERT_FALSE(developed.isNull());

    std::vector<int> mismatches(16, 0);
    KTConcurrentQueue::global().apply(16, [&](size_t i) {
        if (i % 2 == 0)
            mismatches[i] = KTImageUtils::thumbnailJPEGDataFromImageAtPath(jpeg, 64) != jpegThumbnail;
        else
            mismatches[i] = KTImageUtils::fullSizeThumbnailFromRaw(dng) != developed;
    });
    EXPECT_EQ(std::count(mismatches.begin(), mismatches.end(), 1), 0);
}

// Files made on the fly whose headers declare far more pixels than their bytes can hold, or more
// than any camera takes, are refused by every decoding route before a decoder allocates for them
// or works through them (the refusal's log line comes first, and under AddressSanitizer no
// allocation reaches 64 MB). The first is the fuzzed DNG that a signature took 10.5 s and 2.4 GB
// to read: 14,876,704 x 24 pixels of JPEG data in a few hundred bytes. The size is the one the
// decoder reads, also where a reader of its own would read another: a TIFF tag given twice or of
// a signed type, stray bytes or an empty segment before a JPEG's frame.
TEST_F(KTImageUtilsTest, ImagesDeclaringMorePixelsThanTheirBytesHoldAreRefusedBeforeDecoding)
{
    KTImageUtils::raiseImageAllocationLimit();
    KTSearchSettings settings;
    settings.imageSize = 32;
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *refusal;
    } cases[] = {
        {"fuzzed.dng", makeTiffClaimingSize({14876704, 24}, 7, KTTiffKind::Dng),
         "more pixels than its bytes can hold"},
        // LibRaw opens this one: 300 megapixels of lossless JPEG in 2,000 bytes.
        {"lossless.dng", makeDngClaimingRawSize({20000, 15000}),
         "more pixels than the file's bytes can hold"},
        {"deflate.tif", makeTiffClaimingSize({20000, 20000}, 8, KTTiffKind::Tiff, 4096),
         "more pixels than its bytes can hold"},
        {"frame.jpg", makeJpegClaimingSize({25000, 20000}), "more pixels than its bytes can hold"},
        {"header.png", makePngClaimingSize({15000, 15000}), "more pixels than its bytes can hold"},
        // Enough bytes for ZSTD's densest coding of 441 megapixels, but more than any camera takes.
        {"zstd.tif", makeTiffClaimingSize({21000, 21000}, 50000, KTTiffKind::Tiff, 32768),
         "more pixels than any camera"},
        {"tag-twice.dng",
         makeTiffClaimingSize({14876704, 24}, 7, KTTiffKind::Dng, 0, KTTiffQuirk::WidthTwice),
         "more pixels than its bytes can hold"},
        {"signed-size.tif",
         makeTiffClaimingSize({14876704, 24}, 7, KTTiffKind::Tiff, 0, KTTiffQuirk::SignedSize),
         "more pixels than its bytes can hold"},
        {"stray-bytes.jpg",
         makeJpegClaimingSize({8187, 8187}, 0, KTJpegCoding::Baseline, KTJpegQuirk::StrayBytesBeforeFrame),
         "more pixels than its bytes can hold"},
        {"empty-segment.jpg",
         makeJpegClaimingSize({8187, 8187}, 0, KTJpegCoding::Progressive,
                              KTJpegQuirk::EmptySegmentBeforeFrame),
         "more pixels than its bytes can hold"},
        // Arithmetic coding: 400 megapixels in 405 bytes, whose thumbnail took 1.2 GB of
        // coefficient buffers.
        {"arithmetic.jpg", makeJpegClaimingSize({20000, 20000}, 0, KTJpegCoding::ArithmeticProgressive),
         "more pixels than its bytes can hold"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        KTLogCapture log;
        KTLargestAllocation allocation;
        EXPECT_TRUE(KTImageUtils::thumbnailFromImageAtPath(path, 256).isNull());
        EXPECT_TRUE(KTImageUtils::imageFromRawQuick(path).isNull());
        EXPECT_TRUE(KTImageUtils::imageFromPath(path).isNull());
        EXPECT_TRUE(KTImageUtils::jpegImageCoveringSide(path, 64).isNull());
        QByteArray full;
        KTImageUtils::getLibrawFillsizeThumbnail(&full, nullptr, path);
        EXPECT_TRUE(full.isEmpty());
        EXPECT_EQ(CreateHashFromImagePath(path, settings, KTSignaturePreview::Yes), nullptr);
        EXPECT_EQ(CreateHashFromImagePath(path, settings, KTSignaturePreview::No), nullptr);
        EXPECT_TRUE(KTImageUtils::newCGImageThumbnailFromImageSource(KTImageSource::fromData(c.bytes), 256,
                                                                     KTImageUtils::Transform::Upright)
                        .isNull());
        if (allocation.largest()) {
            EXPECT_LT(*allocation.largest(), std::size_t(64) << 20);
        }
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.refusal))) << log.lines().join('\n').toStdString();
        // Nothing reached a decoder: no decoder's complaint about the data is logged.
        EXPECT_FALSE(log.contains(QStringLiteral("JPEG"))) << log.lines().join('\n').toStdString();
    }
}

// The rule keeps what real encoders write: the densest pictures (flat, and Deflate, LZW or an
// optimised or progressive JPEG at their best) decode, and a JPEG over the 420-megapixel limit of
// the other formats (a stitched panorama) is read scaled down, its thumbnail decoded at an eighth
// of its size.
TEST_F(KTImageUtilsTest, TheDensestRealImagesAndLargeJpegsAreStillRead)
{
    KTImageUtils::raiseImageAllocationLimit();
    QImage flat(3000, 2000, QImage::Format_RGB32);
    flat.fill(QColor(80, 80, 80));
    const auto encoded = [&flat](const char *format, const std::function<void(QImageWriter &)> &set) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        set(writer);
        writer.write(flat);
        return data;
    };
    const std::pair<const char *, QByteArray> dense[] = {
        {"flat.jpg", encoded("jpeg", [](QImageWriter &w) { w.setOptimizedWrite(true); })},
        {"flat-progressive.jpg", encoded("jpeg", [](QImageWriter &w) { w.setProgressiveScanWrite(true); })},
        {"flat.png", encoded("png", [](QImageWriter &w) { w.setCompression(9); })},
        {"flat-lzw.tif", encoded("tiff", [](QImageWriter &w) { w.setCompression(1); })},
    };
    for (const auto &[name, bytes] : dense) {
        SCOPED_TRACE(name);
        const QString path = write(QString::fromLatin1(name), bytes);
        EXPECT_EQ(KTImageFileCheck::problemAtPath(path), KTImageFileCheck::Problem::None);
        EXPECT_EQ(KTImageUtils::thumbnailFromImageAtPath(path, 300).size(), QSize(300, 200));
    }

    // 441 megapixels with the bytes a JPEG needs for them at the least (their 662 million
    // coefficients, the chroma subsampled 2 x 2).
    const QString panorama =
        write(QStringLiteral("panorama.jpg"), makeJpegClaimingSize({21000, 21000}, 640 << 10));
    EXPECT_EQ(KTImageFileCheck::problemAtPath(panorama), KTImageFileCheck::Problem::None);
    KTLogCapture log;
    KTLargestAllocation allocation;
    EXPECT_EQ(KTImageUtils::thumbnailFromImageAtPath(panorama, 256).size(), QSize(256, 256));
    if (allocation.largest()) {
        EXPECT_LT(*allocation.largest(), std::size_t(64) << 20);
    }
    EXPECT_FALSE(log.contains(QStringLiteral("refused")));
}

// What the check reads of a header is what the decoder reads: a JPEG-compressed TIFF whose
// compression is given as SSHORT, and uncompressed YCbCr TIFFs whose chroma is subsampled 4 x 2 or
// 4 x 4 (both refused as damaged when the check read them on its own), decode in their true
// colours at a thumbnail's size, at their own size and whole.
TEST_F(KTImageUtilsTest, TiffsReadInTheirTrueColoursAtEverySize)
{
    const std::pair<const char *, QByteArray> files[] = {
        {"signed-compression.tif",
         makeTiffClaimingSize({128, 96}, 7, KTTiffKind::Tiff, 0, KTTiffQuirk::SignedCompression)},
        {"ycbcr-4x2.tif", makeYCbCrTiff({128, 96}, 4, 2)},
        {"ycbcr-4x4.tif", makeYCbCrTiff({128, 96}, 4, 4)},
    };
    const auto quadrantsAreTrue = [](const QImage &image) {
        const int w = image.width(), h = image.height();
        const auto near = [](QColor actual, QColor expected) {
            return std::abs(actual.red() - expected.red()) <= 8 &&
                   std::abs(actual.green() - expected.green()) <= 8 &&
                   std::abs(actual.blue() - expected.blue()) <= 8;
        };
        return near(image.pixelColor(w / 4, h / 4), kQuadrantTopLeft) &&
               near(image.pixelColor(3 * w / 4, h / 4), kQuadrantTopRight) &&
               near(image.pixelColor(w / 4, 3 * h / 4), kQuadrantBottomLeft) &&
               near(image.pixelColor(3 * w / 4, 3 * h / 4), kQuadrantBottomRight);
    };
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name);
        const QString path = write(QString::fromLatin1(name), bytes);
        EXPECT_EQ(KTImageFileCheck::problemAtPath(path), KTImageFileCheck::Problem::None);
        for (const double size : {32.0, 128.0}) {
            const QImage thumbnail = KTImageUtils::thumbnailFromImageAtPath(path, size);
            EXPECT_EQ(thumbnail.width(), int(size));
            EXPECT_TRUE(quadrantsAreTrue(thumbnail)) << size;
        }
        const QImage whole = KTImageUtils::imageFromRawQuick(path);
        EXPECT_EQ(whole.size(), QSize(128, 96));
        EXPECT_TRUE(quadrantsAreTrue(whole));
    }
}

// Large 1-bit and 8-bit images within the rule (a white G4 or ZSTD page, a 1-bit PNG, an RLE8
// BMP of a few KB) make their thumbnails from the image as its decoder gives it: no copy of the
// whole image in 32 bits, which the smooth scaling made first (1.7 GB for a fax page of 420
// megapixels). Under AddressSanitizer no allocation reaches the 64 MB of the smallest such copy
// here; each thumbnail shows the page's white, or the bitmap's black.
TEST_F(KTImageUtilsTest, ThumbnailsOfLargeOneAndEightBitImagesNeedNoWholeCopyIn32Bits)
{
    KTImageUtils::raiseImageAllocationLimit();
    const struct
    {
        const char *name;
        QByteArray bytes;
        QColor colour;
    } cases[] = {
        {"g4.tif", makeBilevelTiff({8192, 8192}, 4), Qt::white},
        {"zstd.tif", makeBilevelTiff({8192, 8192}, 50000), Qt::white},
        {"bilevel.png", makeBilevelPng({8192, 8192}), Qt::white},
        {"rle8.bmp", makeRle8Bmp({6000, 6000}, 8), Qt::black},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(KTImageFileCheck::problemAtPath(path), KTImageFileCheck::Problem::None);
        KTLargestAllocation allocation;
        const QImage thumbnail = KTImageUtils::thumbnailFromImageAtPath(path, 256);
        if (allocation.largest()) {
            EXPECT_LT(*allocation.largest(), std::size_t(64) << 20);
        }
        ASSERT_EQ(thumbnail.size(), QSize(256, 256));
        EXPECT_TRUE(isNear(thumbnail.pixelColor(128, 128), c.colour));
    }
}

// A progressive JPEG keeps the coefficients of its whole image while it is decoded, at any
// scale: 20000 x 17000 pixels need 1.0 GB of them beside the 1.4 GB of the whole image, past the
// limit of a decode, though either alone is within it. Shown whole it is refused before anything
// is allocated (under AddressSanitizer no allocation reaches 64 MB).
TEST_F(KTImageUtilsTest, AProgressiveJpegIsRefusedWholeWhereItsCoefficientsTakeItPastTheLimit)
{
    KTImageUtils::raiseImageAllocationLimit();
    // With more than the bytes the rule asks of a JPEG of that many pixels, and more than the
    // megabyte of a small file.
    const QString wide = write(QStringLiteral("wide.jpg"),
                               makeJpegClaimingSize({20000, 17000}, 1100 << 10, KTJpegCoding::Progressive));
    EXPECT_EQ(KTImageFileCheck::problemAtPath(wide), KTImageFileCheck::Problem::None);
    KTLogCapture log;
    KTLargestAllocation allocation;
    EXPECT_TRUE(KTImageUtils::imageFromPath(wide).isNull());
    if (allocation.largest()) {
        EXPECT_LT(*allocation.largest(), std::size_t(64) << 20);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("needs more than 2048 MB")))
        << log.lines().join('\n').toStdString();
}

// A small file is decoded within the limit of its size: 512 MB for one of 1 MB or less, whatever
// its header declares. A flat lossless WebP of 33 bytes declaring 16383 x 16383 (1 GB inside
// libwebp for any decode) is refused as damaged and never decoded; flat pictures of 20 to 60 KB
// that hold 121 to 268 megapixels within the rule of bytes against pixels (a white RGBA TIFF in
// one ZSTD strip, a flat GIF, a G4 page) are checked as sound and make their thumbnails, but are
// refused whole before anything large is allocated, where they took 0.7 to 1.7 GB each. The same
// picture at 17 megapixels is decoded whole. A progressive JPEG of 500 KB declaring 340 megapixels,
// within the rule of bytes against pixels, holds 680 MB of coefficients for any decode: refused.
TEST_F(KTImageUtilsTest, ASmallFileIsDecodedWithinTheLimitOfItsSize)
{
    KTImageUtils::raiseImageAllocationLimit();
    using Problem = KTImageFileCheck::Problem;
    const struct
    {
        const char *name;
        QByteArray bytes;
        Problem problem;
        // Whether a thumbnail is made; not tried where it takes seconds under the sanitizers
        // (thumbnails of such pictures are tried with the decoders).
        std::optional<bool> thumbnail;
        QSize whole;
    } cases[] = {
        {"lossless-16383.webp", makeFlatLosslessWebP({16383, 16383}), Problem::DeclaresMoreThanItHolds, false,
         QSize()},
        {"one-strip.tif", makeOneStripZstdTiff({12000, 12000}), Problem::None, std::nullopt, QSize()},
        {"flat.gif", makeFlatGif({11000, 11000}), Problem::None, std::nullopt, QSize()},
        {"page.tif", makeBilevelTiff({16384, 16384}, 4), Problem::None, true, QSize()},
        {"one-strip-17mp.tif", makeOneStripZstdTiff({4400, 4000}), Problem::None, true, QSize(4400, 4000)},
        {"progressive-340mp.jpg", makeJpegClaimingSize({20000, 17000}, 500 << 10, KTJpegCoding::Progressive),
         Problem::DeclaresMoreThanItHolds, false, QSize()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), 1 << 20);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(KTImageFileCheck::problemAtPath(path), c.problem);
        if (c.thumbnail) {
            EXPECT_EQ(!KTImageUtils::thumbnailFromImageAtPath(path, 64).isNull(), *c.thumbnail);
        }
        KTLogCapture log;
        KTLargestAllocation allocation;
        const QImage whole = KTImageUtils::imageFromPath(path);
        if (c.whole.isValid()) {
            EXPECT_EQ(whole.size(), c.whole);
            continue;
        }
        EXPECT_TRUE(whole.isNull());
        if (allocation.largest()) {
            EXPECT_LT(*allocation.largest(), std::size_t(64) << 20);
        }
        EXPECT_TRUE(log.contains(QStringLiteral("refused"))) << log.lines().join('\n').toStdString();
    }
}

// A photo that another program writes again in place while it is read (truncated, then written
// in chunks, as cp or an editor saving over it does) gives the readers errors or pictures, never a
// crash: no reader maps it, where a mapped file cut under a read ends the process with a bus
// error. Each kind of photo is checked (as the import does), inspected, read for its properties,
// its thumbnail and its whole picture on four threads while it is rewritten. Run in a process of
// its own, so that a crash fails this test alone.
TEST_F(KTImageUtilsTest, APhotoRewrittenInPlaceWhileItIsReadNeverCrashesTheReaders)
{
    if (!qEnvironmentVariableIsSet("VS_REWRITTEN_PHOTO_CHILD")) {
        const KTChildProcessRun run =
            runCurrentTestInChildProcess("VS_REWRITTEN_PHOTO_CHILD", std::chrono::minutes(4));
        EXPECT_TRUE(run.passed) << run.output.right(4000).toStdString();
        return;
    }
    KTImageUtils::raiseImageAllocationLimit();
    const auto tiffOf = [](const QImage &image) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "tiff").write(image);
        return data;
    };
    const QImage landscape = makePhotoLikeImage({640, 480});
    const QImage portrait = makePhotoLikeImage({480, 640});
    KTDngOptions dng;
    dng.rawSize = {256, 192};
    dng.previewSize = {256, 192};
    const struct
    {
        const char *name;
        QByteArray versions[2];
    } photos[] = {
        {"photo.jpg", {makeJpegWithExif(landscape, 6), makeJpegWithExif(portrait, 1)}},
        {"photo.png", {makePng(landscape), makePng(portrait)}},
        {"photo.tif", {tiffOf(landscape), tiffOf(portrait)}},
        {"photo.dng", {makeDng(dng), makeDng(KTDngOptions())}},
    };
    for (const auto &photo : photos) {
        SCOPED_TRACE(photo.name);
        const QString path = write(QString::fromLatin1(photo.name), photo.versions[0]);
        const QByteArray encoded = KTFileName::encode(path);
        std::atomic<bool> reading = true;
        std::thread writer([&] {
            for (int round = 0; reading; ++round) {
                const QByteArray &bytes = photo.versions[round % 2];
                const int fd = ::open(encoded.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                if (fd < 0)
                    continue;
                for (qsizetype at = 0; at < bytes.size() && reading; at += 4096) {
                    const auto length = size_t(std::min<qsizetype>(4096, bytes.size() - at));
                    if (::write(fd, bytes.constData() + at, length) != ssize_t(length))
                        break;
                }
                ::close(fd);
            }
        });
        KTConcurrentQueue::global().apply(4, [&](std::size_t) {
            for (int i = 0; i < 30; ++i) {
                KTImageFileCheck::problemAtPath(path);
                KTImageSource::fromPath(path).refusal();
                KTImageProperties::propertiesAtPath(path);
                KTImageUtils::thumbnailFromImageAtPath(path, 64);
                KTImageUtils::imageFromRawQuick(path);
            }
        });
        reading = false;
        writer.join();
    }
}

TEST_F(KTImageUtilsTest, FiftyMegapixelImagesDecodeOnceTheLimitIsRaised)
{
    KTImageUtils::raiseImageAllocationLimit();
    const QString path =
        write(QStringLiteral("50mp.jpg"), makeJpegWithExif(makeQuadrantImage({8660, 5774}), 1, 50));
    EXPECT_EQ(KTImageUtils::imageFromPath(path).size(), QSize(8660, 5774));
}

// Content of no photo format is never rendered, whatever its name and whichever route reaches it:
// an SVG drawing named .jpg or .png, which Qt's readers took by its content (19000 x 19000 pixels,
// 1.4 GB, rendered for a thumbnail), gives nothing and allocates nothing large; so does one in
// memory, as a RAW preview's bytes are.
TEST_F(KTImageUtilsTest, ContentOfNoPhotoFormatIsNeverRendered)
{
    // As the application's start does.
    KTImageUtils::raiseImageAllocationLimit();
    const QByteArray large = makeSvg({19000, 19000});
    const QByteArray small = makeSvg({256, 256});
    KTLargestAllocation allocation;
    for (const auto &[name, svg] : {std::pair{"drawing.jpg", large}, std::pair{"drawing.png", small}}) {
        SCOPED_TRACE(name);
        const QString path = write(QString::fromLatin1(name), svg);
        EXPECT_TRUE(KTImageUtils::thumbnailFromImageAtPath(path, 256).isNull());
        EXPECT_TRUE(KTImageUtils::imageFromPath(path).isNull());
        EXPECT_TRUE(KTImageUtils::imageFromRawQuick(path).isNull());
        EXPECT_TRUE(KTImageUtils::jpegImageCoveringSide(path, 256).isNull());
        const std::unique_ptr<KTImageSource> source = KTImageUtils::newCGImageSourceFromPath(path);
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(source->newReader()->reader.read().isNull());
    }
    EXPECT_TRUE(KTImageUtils::newCGImageThumbnailFromImageSource(KTImageSource::fromData(small), 256,
                                                                 KTImageUtils::Transform::Upright)
                    .isNull());
    if (allocation.largest()) {
        EXPECT_LT(*allocation.largest(), std::size_t(64) << 20);
    }
}

// A BMP stored top-down, as Windows tools write it, decodes upright at its true height in every
// layout, and its properties give that size; a hostile one of 118 bytes declaring 16384 x 16384
// pixels (whose negative height the reader gave, and the decode then went unjudged: 1 GB) is
// refused before anything is allocated for it.
TEST_F(KTImageUtilsTest, TopDownBmpsDecodeUprightAndAHostileOneIsRefused)
{
    const QImage quadrants = makeQuadrantImage({12, 8});
    const QImage corner = makeWhiteCornerImage({12, 8});
    const struct
    {
        const char *name;
        QImage image;
        KTBmpKind kind;
    } cases[] = {
        {"rgb24.bmp", quadrants, KTBmpKind::Rgb24},
        {"palette8.bmp", quadrants, KTBmpKind::Palette8},
        {"mono1.bmp", corner, KTBmpKind::Mono1},
        {"argb32.bmp", quadrants, KTBmpKind::Argb32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), makeTopDownBmp(c.image, c.kind));
        const QImage full = KTImageUtils::imageFromPath(path);
        ASSERT_EQ(full.size(), QSize(12, 8));
        for (const QPoint at : {QPoint(3, 2), QPoint(9, 2), QPoint(3, 6), QPoint(9, 6)})
            EXPECT_TRUE(isNear(full.pixelColor(at), c.image.pixelColor(at))) << at.x() << "," << at.y();
        const QImage thumbnail = KTImageUtils::thumbnailFromImageAtPath(path, 6);
        ASSERT_EQ(thumbnail.size(), QSize(6, 4));
        EXPECT_TRUE(isNear(topLeftColour(thumbnail), topLeftColour(c.image)));
        EXPECT_EQ(KTImageUtils::imageSizeFromMetadata(KTImageUtils::metadataDictionaryFromPath(path)),
                  QSizeF(12, 8));
    }

    KTImageUtils::raiseImageAllocationLimit();
    const QString hostile = write(QStringLiteral("hostile.bmp"), makeHostileTopDownBmp({16384, 16384}));
    KTLargestAllocation allocation;
    EXPECT_TRUE(KTImageUtils::thumbnailFromImageAtPath(hostile, 256).isNull());
    EXPECT_TRUE(KTImageUtils::imageFromPath(hostile).isNull());
    EXPECT_TRUE(KTImageUtils::imageFromRawQuick(hostile).isNull());
    if (allocation.largest()) {
        EXPECT_LT(*allocation.largest(), std::size_t(64) << 20);
    }
}

// A PNG whose orientation is in its eXIf chunk (which Qt's PNG reader does not read) is turned by
// it in its thumbnails and at its full size, and its properties give that orientation.
TEST_F(KTImageUtilsTest, APngsExifOrientationIsHonoured)
{
    const QString path =
        write(QStringLiteral("turned.png"), makePngWithExifOrientation(makeQuadrantImage({60, 40}), 6));
    const QImage thumbnail = KTImageUtils::thumbnailFromImageAtPath(path, 30);
    EXPECT_EQ(thumbnail.size(), QSize(20, 30));
    EXPECT_TRUE(isNear(topLeftColour(thumbnail), kQuadrantBottomLeft));
    for (const QImage &full : {KTImageUtils::imageFromPath(path), KTImageUtils::imageFromRawQuick(path)}) {
        EXPECT_EQ(full.size(), QSize(40, 60));
        EXPECT_TRUE(isNear(topLeftColour(full), kQuadrantBottomLeft));
    }
    const QVariantMap metadata = KTImageUtils::metadataDictionaryFromPath(path);
    EXPECT_EQ(KTImageUtils::imageOrientationFromMetadata(metadata), 6);
    EXPECT_EQ(KTImageUtils::imageSizeConsideringOrientationFromMetadata(metadata), QSizeF(40, 60));
}

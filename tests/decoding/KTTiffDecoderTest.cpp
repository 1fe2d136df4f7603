#include "KTTiffDecoder.h"

#include "KTDecodingFixtures.h"
#include "KTHostileJpegFixtures.h"
#include "KTHostileRasterFixtures.h"
#include "KTImageBytes.h"
#include "KTImageHeader.h"
#include "KTImageSource.h"
#include "KTImageUtils.h"
#include "KTThumbnailOf.h"

#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Kind = KTTiffLayout::Kind;

/// A picture with every grey level and colour a layout can show: quadrants of four colours, a
/// gradient band across them, and alpha falling to the right.
QImage layoutPicture(QSize size)
{
    QImage picture = makeQuadrantImage(size).convertToFormat(QImage::Format_ARGB32);
    for (int y = size.height() / 3; y < size.height() / 2; ++y) {
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgba(x * 255 / size.width(), 255 - y * 4 % 256, (x * y) % 256, 255));
    }
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            picture.setPixel(x, y,
                             qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), 255 - x * 200 / size.width()));
        }
    }
    return picture;
}

} // namespace

// Every common layout reads as Qt's TIFF reader reads it, upright by its orientation tag: 1-bit
// pages of both polarities in G3, G4 and PackBits, grey of 2 to 16 bits, palettes, RGB and RGBA of
// 8 and 16 bits in every lossless compression, CMYK, YCbCr coded as JPEG or subsampled, one strip,
// tiles and planes. Its thumbnail is its whole picture scaled down.
TEST(KTTiffDecoderTest, LayoutsReadAsQtsReaderReadsThem)
{
    const QImage picture = layoutPicture({96, 64});
    const auto layout = [](Kind kind, int bits, quint16 compression) {
        KTTiffLayout l;
        l.kind = kind;
        l.bits = bits;
        l.compression = compression;
        return l;
    };
    KTTiffLayout oneStrip = layout(Kind::Rgb, 8, 50000);
    oneStrip.rowsPerStrip = 0;
    KTTiffLayout tiled = layout(Kind::Rgb, 8, 8);
    tiled.tile = QSize(32, 32);
    KTTiffLayout planar = layout(Kind::Rgb, 8, 5);
    planar.planar = true;
    KTTiffLayout turned = layout(Kind::Rgb, 8, 5);
    turned.orientation = 6;
    KTTiffLayout mirrored = layout(Kind::Rgb, 8, 1);
    mirrored.orientation = 2;
    KTTiffLayout jpeg = layout(Kind::YCbCrJpeg, 8, 7);
    const struct
    {
        const char *name;
        QByteArray bytes;
        int tolerance;
    } cases[] = {
        {"min-is-white-g4", makeTiffLayout(picture, layout(Kind::MinIsWhite, 1, 4)), 0},
        {"min-is-white-g3", makeTiffLayout(picture, layout(Kind::MinIsWhite, 1, 3)), 0},
        {"min-is-black-packbits", makeTiffLayout(picture, layout(Kind::MinIsBlack, 1, 32773)), 0},
        {"grey-2", makeTiffLayout(picture, layout(Kind::MinIsBlack, 2, 5)), 0},
        {"grey-4-white", makeTiffLayout(picture, layout(Kind::MinIsWhite, 4, 5)), 0},
        {"grey-8", makeTiffLayout(picture, layout(Kind::MinIsBlack, 8, 5)), 0},
        {"grey-16", makeTiffLayout(picture, layout(Kind::MinIsBlack, 16, 8)), 0},
        {"palette-4", makeTiffLayout(picture, layout(Kind::Palette, 4, 32773)), 0},
        {"palette-8", makeTiffLayout(picture, layout(Kind::Palette, 8, 5)), 0},
        {"rgb-8", makeTiffLayout(picture, layout(Kind::Rgb, 8, 1)), 0},
        {"rgb-8-lzw", makeTiffLayout(picture, layout(Kind::Rgb, 8, 5)), 0},
        {"rgb-8-deflate", makeTiffLayout(picture, layout(Kind::Rgb, 8, 8)), 0},
        {"rgb-8-zstd", makeTiffLayout(picture, layout(Kind::Rgb, 8, 50000)), 0},
        {"rgb-8-packbits", makeTiffLayout(picture, layout(Kind::Rgb, 8, 32773)), 0},
        {"rgb-16", makeTiffLayout(picture, layout(Kind::Rgb, 16, 8)), 0},
        // Qt's reader premultiplies the alpha, and loses a level or two of the colours with it.
        {"rgba-8", makeTiffLayout(picture, layout(Kind::Rgba, 8, 5)), 2},
        {"rgba-16", makeTiffLayout(picture, layout(Kind::Rgba, 16, 50000)), 0},
        {"cmyk", makeTiffLayout(picture, layout(Kind::Cmyk, 8, 5)), 0},
        {"ycbcr-jpeg", makeTiffLayout(picture, jpeg), 0},
        {"ycbcr-2x2", makeYCbCrTiff({96, 64}, 2, 2), 0},
        {"one-strip", makeTiffLayout(picture, oneStrip), 0},
        {"tiled", makeTiffLayout(picture, tiled), 0},
        {"planar", makeTiffLayout(picture, planar), 0},
        {"orientation-6", makeTiffLayout(picture, turned), 0},
        {"orientation-2", makeTiffLayout(picture, mirrored), 0},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".tif"));
        ASSERT_TRUE(writeFileBytes(path, c.bytes));
        QImageReader reader(path, "tiff");
        reader.setAutoTransform(true);
        const QImage expected = reader.read();
        ASSERT_FALSE(expected.isNull()) << qPrintable(reader.errorString());
        const QImage whole = KTImageUtils::imageFromPath(path);
        ASSERT_EQ(whole.size(), expected.size());
        EXPECT_LE(largestChannelDifference(whole, expected, QImage::Format_ARGB32), c.tolerance);
        const QImage thumbnail = thumbnailOf(path, 48);
        const QImage scaled = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                  .scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ASSERT_EQ(std::max(thumbnail.width(), thumbnail.height()), 48);
        EXPECT_LE(largestChannelDifference(thumbnail, scaled, QImage::Format_ARGB32), 8);
    }
}

// A picture of a few KB whose one ZSTD strip holds far more than it (a white RGBA page, or four
// coloured quadrants) is reduced as its rows come for a thumbnail: the right colours in each part,
// the picture never held whole (its 70 MB in RGBA), nor its strip beside it. Whole, it is the
// picture.
TEST(KTTiffDecoderTest, AThumbnailOfOneLargeStripIsReducedAsItsRowsCome)
{
    QTemporaryDir dir;
    const QString white = dir.filePath(QStringLiteral("white.tif"));
    ASSERT_TRUE(writeFileBytes(white, makeOneStripZstdTiff({4400, 4000})));
    const QImage thumbnail = thumbnailOf(white, 300);
    ASSERT_EQ(thumbnail.size(), QSize(300, 273));
    EXPECT_EQ(thumbnail.convertToFormat(QImage::Format_ARGB32).pixel(150, 136), qRgba(255, 255, 255, 255));
    const QImage whole = KTImageUtils::imageFromPath(white);
    ASSERT_EQ(whole.size(), QSize(4400, 4000));
    EXPECT_EQ(whole.pixel(4399, 3999), qRgba(255, 255, 255, 255));

    KTTiffLayout oneStrip;
    oneStrip.kind = Kind::Rgba;
    oneStrip.compression = 50000;
    oneStrip.rowsPerStrip = 0;
    const QString quadrants = dir.filePath(QStringLiteral("quadrants.tif"));
    ASSERT_TRUE(writeFileBytes(quadrants, makeTiffLayout(makeQuadrantImage({4400, 4000}), oneStrip)));
    const QImage reduced = thumbnailOf(quadrants, 220).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(reduced.size(), QSize(220, 200));
    EXPECT_EQ(reduced.pixel(50, 50), kQuadrantTopLeft.rgba());
    EXPECT_EQ(reduced.pixel(170, 50), kQuadrantTopRight.rgba());
    EXPECT_EQ(reduced.pixel(50, 150), kQuadrantBottomLeft.rgba());
    EXPECT_EQ(reduced.pixel(170, 150), kQuadrantBottomRight.rgba());
}

// A TIFF whose samples are floating-point numbers is no photo any reader here shows: its decode
// fails with an error, at every size, instead of giving a blank picture; so does one whose tiles
// are larger than a decode may allocate. A tiled TIFF whose tiles reach past the image is decoded,
// its pixels in place.
TEST(KTTiffDecoderTest, FloatSamplesFailAndTilesPastTheImageDecode)
{
    QTemporaryDir dir;
    const QImage picture = makeQuadrantImage({40, 30});
    KTTiffLayout floatGrey;
    floatGrey.kind = Kind::FloatGrey;
    const QString floating = dir.filePath(QStringLiteral("float.tif"));
    ASSERT_TRUE(writeFileBytes(floating, makeTiffLayout(picture, floatGrey)));
    EXPECT_TRUE(KTImageUtils::imageFromPath(floating).isNull());
    EXPECT_TRUE(thumbnailOf(floating, 16).isNull());
    const KTImageBytes bytes(floating);
    const KTTiffDecoder::Decoded decoded =
        KTTiffDecoder::decode(bytes, KTImageHeader::read(bytes), QSize(), KTImageFileCheck::DecodeUse::Whole);
    EXPECT_TRUE(decoded.image.isNull());
    EXPECT_FALSE(decoded.error.isEmpty());

    // Tiles of 768 MB each: refused before one is allocated.
    const QString huge = dir.filePath(QStringLiteral("huge-tiles.tif"));
    ASSERT_TRUE(writeFileBytes(huge, makeTiffWithHugeTiles()));
    EXPECT_TRUE(KTImageUtils::imageFromPath(huge).isNull());
    EXPECT_TRUE(thumbnailOf(huge, 16).isNull());

    KTTiffLayout tiled;
    tiled.tile = QSize(64, 64);
    const QString tiles = dir.filePath(QStringLiteral("tiled.tif"));
    ASSERT_TRUE(writeFileBytes(tiles, makeTiffLayout(picture, tiled)));
    const QImage whole = KTImageUtils::imageFromPath(tiles);
    ASSERT_EQ(whole.size(), picture.size());
    EXPECT_EQ(largestChannelDifference(whole, picture, QImage::Format_ARGB32), 0);
}

// The decoder keeps the limits the check judges a TIFF by, whoever asks for a decode: a strip
// coded as a progressive JPEG of 99 scans over 8000 x 8000 pixels in 64 KB is not handed to
// libtiff's JPEG codec (0.6 to 2.7 s for every thumbnail); a white RGBA tile of 8192 x 8192 in
// 8 KB, whose tile and band of rows in 32 bits take 512 MB beside the picture, is refused before
// either is allocated. A tile of 4096 x 4096 decodes, white.
TEST(KTTiffDecoderTest, JpegStripsAndHugeTilesAreHeldToTheLimitsTheCheckJudges)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *refusal; // empty when it decodes
    } cases[] = {
        {"scans.tif",
         makeTiffOfJpeg(
             makeHostileJpeg({{8000, 8000}, KTJpegEntropy::Huffman, KTJpegColours::Grey, 99, 64000}),
             {8000, 8000}, 1),
         "scans"},
        {"huge-tile.tif", makeTiffOfHugeZstdTiles({8192, 8192}, {8192, 8192}, 4), "512 MB"},
        {"tile.tif", makeTiffOfHugeZstdTiles({4096, 4096}, {4096, 4096}, 3), ""},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFileBytes(path, c.bytes));
        const KTImageBytes bytes(path);
        const KTTiffDecoder::Decoded decoded = KTTiffDecoder::decode(
            bytes, KTImageHeader::read(bytes), {300, 300}, KTImageFileCheck::DecodeUse::Scaled);
        EXPECT_TRUE(decoded.error.contains(QLatin1String(c.refusal))) << qPrintable(decoded.error);
        const QImage thumbnail = thumbnailOf(path, 300);
        EXPECT_EQ(thumbnail.isNull(), *c.refusal != 0);
        if (!thumbnail.isNull()) {
            EXPECT_EQ(thumbnail.size(), QSize(300, 300));
            EXPECT_EQ(thumbnail.convertToFormat(QImage::Format_ARGB32).pixel(150, 150), qRgb(255, 255, 255));
        }
    }
}

#include "KTImageFileCheck.h"

#include "KTDecodingFixtures.h"
#include "KTHostileJpegFixtures.h"
#include "KTHostileRasterFixtures.h"
#include "KTFormatFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Problem = KTImageFileCheck::Problem;

/// A file written under `name` and the problem its check finds.
struct FileCase
{
    const char *name;
    QByteArray bytes;
    Problem problem;
};

/// Writes each case's file and checks it.
void expectProblems(std::initializer_list<FileCase> cases)
{
    QTemporaryDir dir;
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFileBytes(path, c.bytes));
        EXPECT_EQ(KTImageFileCheck::problemAtPath(path), c.problem);
    }
}

} // namespace

// The check reads a header as the file's decoder reads it (libtiff's first directory, libjpeg's
// header read), so what only the decoder takes or passes over declares the size that is judged:
// a TIFF tag given twice (the first counts) or of a signed type, stray bytes or a segment shorter
// than its length field before a JPEG's frame. Hundreds of megapixels in under 1 KB are damaged;
// so are 400 megapixels of arithmetic-coded JPEG in 405 bytes. What the decoders read as it is
// passes: a JPEG-compressed TIFF whose compression is an SSHORT, uncompressed YCbCr TIFFs whose
// chroma is subsampled 4 x 2 or 4 x 4 (its stored bytes are libtiff's count), the quirks around a
// true size, and a white G4 page of 420 megapixels in 3 KB. A JPEG is held to 1,024 coefficients
// a byte, one a sample of every component (a progressive one of three full-resolution components,
// 8190 x 8190 in 64 KB, holds 402 MB of coefficient buffers for any decode), and a progressive JPEG
// to the scans a decode reads, also the JPEG strips of a TIFF, which libtiff decodes (99 scans over
// 8000 x 8000 in 64 KB, more than 100 in a strip of 512 x 512), while the strips and tiles libtiff
// writes, and a strip of libjpeg's own progression, pass. A progressive JPEG whose coefficient buffers alone
// pass the decoding limit cannot even be read for a thumbnail; neither can a TIFF whose tile and band of rows
// in 32 bits pass the limit of a file of its size (a white RGBA tile of 8192 x 8192 in 8 KB, 512 MB beside
// the picture).
TEST(KTImageFileCheckTest, HeadersAreJudgedAsTheirDecodersReadThem)
{
    using Coding = KTJpegCoding;
    using Quirk = KTJpegQuirk;
    const auto jpegTiff = [](QSize size, int scans, int trailerBytes = 0) {
        return makeTiffOfJpeg(
            makeHostileJpeg({size, KTJpegEntropy::Huffman, KTJpegColours::Grey, scans, trailerBytes}), size,
            1);
    };
    KTTiffLayout jpegStrips;
    jpegStrips.kind = KTTiffLayout::Kind::YCbCrJpeg;
    jpegStrips.compression = 7;
    KTTiffLayout jpegTiles = jpegStrips;
    jpegTiles.tile = QSize(32, 32);
    expectProblems({
        {"tag-twice.dng",
         makeTiffClaimingSize({14876704, 24}, 7, KTTiffKind::Dng, 0, KTTiffQuirk::WidthTwice),
         Problem::DeclaresMoreThanItHolds},
        {"signed-size.tif",
         makeTiffClaimingSize({14876704, 24}, 7, KTTiffKind::Tiff, 0, KTTiffQuirk::SignedSize),
         Problem::DeclaresMoreThanItHolds},
        {"stray-bytes.jpg",
         makeJpegClaimingSize({8187, 8187}, 0, Coding::Baseline, Quirk::StrayBytesBeforeFrame),
         Problem::DeclaresMoreThanItHolds},
        {"empty-segment.jpg",
         makeJpegClaimingSize({8187, 8187}, 0, Coding::Progressive, Quirk::EmptySegmentBeforeFrame),
         Problem::DeclaresMoreThanItHolds},
        {"arithmetic.jpg", makeJpegClaimingSize({20000, 20000}, 0, Coding::ArithmeticProgressive),
         Problem::DeclaresMoreThanItHolds},
        {"signed-compression.tif",
         makeTiffClaimingSize({128, 96}, 7, KTTiffKind::Tiff, 0, KTTiffQuirk::SignedCompression),
         Problem::None},
        {"ycbcr-4x2.tif", makeYCbCrTiff({128, 96}, 4, 2), Problem::None},
        {"ycbcr-4x4.tif", makeYCbCrTiff({128, 96}, 4, 4), Problem::None},
        {"stray-bytes-16.jpg",
         makeJpegClaimingSize({16, 16}, 0, Coding::Baseline, Quirk::StrayBytesBeforeFrame), Problem::None},
        {"empty-segment-16.jpg",
         makeJpegClaimingSize({16, 16}, 0, Coding::Progressive, Quirk::EmptySegmentBeforeFrame),
         Problem::None},
        {"arithmetic-16.jpg", makeJpegClaimingSize({16, 16}, 0, Coding::ArithmeticProgressive),
         Problem::None},
        // Arithmetic-coded grey, a coefficient a pixel: 32000 x 32000 in 15.6 KB (2 GB of
        // coefficient buffers for any decode), then 4000 x 4000 in as many bytes.
        {"arithmetic-grey.jpg",
         makeHostileJpeg({{32000, 32000}, KTJpegEntropy::Arithmetic, KTJpegColours::Grey, 0, 15600}),
         Problem::DeclaresMoreThanItHolds},
        {"arithmetic-grey-4000.jpg",
         makeHostileJpeg({{4000, 4000}, KTJpegEntropy::Arithmetic, KTJpegColours::Grey, 0, 15600}),
         Problem::None},
        // Progressive JPEGs of empty scans: 1,600 in 16 KB, 99 over 8000 x 8000 in 64 KB (more
        // passes over its blocks than its bytes justify), and the most a decode reads.
        {"scans-1600.jpg", makeHostileJpeg({{4000, 4000}, KTJpegEntropy::Huffman, KTJpegColours::Grey, 1600}),
         Problem::TooManyScans},
        {"scans-99.jpg",
         makeHostileJpeg({{8000, 8000}, KTJpegEntropy::Huffman, KTJpegColours::Grey, 99, 64000}),
         Problem::TooManyScans},
        {"scans-100.jpg", makeHostileJpeg({{512, 512}, KTJpegEntropy::Huffman, KTJpegColours::Grey, 100}),
         Problem::None},
        {"page.tif", makeBilevelTiff({20480, 20480}, 4), Problem::None},
        // 3.2 GB of coefficient buffers, with the bytes the rule asks of 2.4 billion coefficients.
        {"progressive.jpg", makeJpegClaimingSize({40000, 40000}, 2400 << 10, Coding::Progressive),
         Problem::TooLargeToDecode},
        // Three components at full resolution, then chroma subsampled 2 x 2, in 64 KB.
        {"full-chroma.jpg",
         makeHostileJpeg({{8190, 8190}, KTJpegEntropy::Huffman, KTJpegColours::YCbCr, 0, 65300}),
         Problem::DeclaresMoreThanItHolds},
        {"subsampled-chroma.jpg", makeJpegClaimingSize({6680, 6680}, 65000, Coding::Progressive),
         Problem::None},
        {"strip-scans-99.tif", jpegTiff({8000, 8000}, 99, 64000), Problem::TooManyScans},
        {"strip-scans-101.tif", jpegTiff({512, 512}, 101), Problem::TooManyScans},
        {"strip-scans-own.tif", jpegTiff({512, 512}, 0), Problem::None},
        {"jpeg-strips.tif", makeTiffLayout(makeQuadrantImage({96, 64}), jpegStrips), Problem::None},
        {"jpeg-tiles.tif", makeTiffLayout(makeQuadrantImage({96, 64}), jpegTiles), Problem::None},
        {"zstd-tile-rgba.tif", makeTiffOfHugeZstdTiles({8192, 8192}, {8192, 8192}, 4),
         Problem::DeclaresMoreThanItHolds},
        {"zstd-tile-rgb.tif", makeTiffOfHugeZstdTiles({4096, 4096}, {4096, 4096}, 3), Problem::None},
    });
}

// A file that no decoder here shows is listed at import as holding no image data, rather than
// imported as a photo that stays blank: a TIFF of floating-point samples, one whose tiles of 768 MB
// each are more than a decode may allocate, and an animated WebP. A tiled TIFF whose tiles reach
// past the image, a lossless WebP and a white RGBA TIFF in one ZSTD strip of 1.6 GB are decoded,
// and pass.
TEST(KTImageFileCheckTest, LayoutsNoDecoderShowsHoldNoImageData)
{
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(QColor(200, 120, 40, 180));
    KTTiffLayout floatGrey;
    floatGrey.kind = KTTiffLayout::Kind::FloatGrey;
    KTTiffLayout tiled;
    tiled.tile = QSize(64, 64);
    expectProblems({
        {"float.tif", makeTiffLayout(picture, floatGrey), Problem::NoImageData},
        {"animated.webp", makeAnimatedWebP(picture), Problem::NoImageData},
        {"tiled.tif", makeTiffLayout(picture, tiled), Problem::None},
        {"huge-tiles.tif", makeTiffWithHugeTiles(), Problem::NoImageData},
        {"lossless.webp", makeLosslessWebP(picture), Problem::None},
        {"one-strip.tif", makeOneStripZstdTiff({20480, 20480}), Problem::None},
    });
}

// Only the photo formats are judged as images: an SVG drawing under a JPEG's or a PNG's name
// (which Qt's readers would render by its content) is no photo. A BMP stored top-down is read at
// the height its decoder reads, the absolute one: the four layouts Windows tools write pass, and
// one of 118 bytes declaring 16384 x 16384 is judged by the rule of any uncompressed image.
TEST(KTImageFileCheckTest, OnlyPhotoFormatsAreImagesAndTopDownBmpsAreReadAtTheirTrueHeight)
{
    const QImage picture = makeQuadrantImage({12, 8});
    const QImage twoColours = makeWhiteCornerImage({12, 8});
    expectProblems({
        {"drawing.jpg", makeSvg({30000, 30000}), Problem::NotAPhoto},
        {"drawing.png", makeSvg({256, 256}), Problem::NotAPhoto},
        {"rgb24.bmp", makeTopDownBmp(picture, KTBmpKind::Rgb24), Problem::None},
        {"palette8.bmp", makeTopDownBmp(picture, KTBmpKind::Palette8), Problem::None},
        {"mono1.bmp", makeTopDownBmp(twoColours, KTBmpKind::Mono1), Problem::None},
        {"argb32.bmp", makeTopDownBmp(picture, KTBmpKind::Argb32), Problem::None},
        {"hostile.bmp", makeHostileTopDownBmp({16384, 16384}), Problem::DeclaresMoreThanItHolds},
    });
    EXPECT_FALSE(KTImageFileCheck::reason(Problem::NotAPhoto).isEmpty());
}

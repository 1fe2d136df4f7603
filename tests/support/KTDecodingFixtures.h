#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

struct jpeg_compress_struct;

/// Builders of small image files for the decoding tests and benchmarks: camera-like JPEGs with
/// an EXIF orientation (and optionally an EXIF thumbnail), and DNG files written by hand as
/// little-endian TIFF with an optional preview in IFD0 and the CFA data in a SubIFD.
/// Threading: plain functions without shared state.

/// The colours of the four quadrants of makeQuadrantImage(), so a test can tell how a decoded
/// image was turned: top-left, top-right, bottom-left, bottom-right.
extern const QColor kQuadrantTopLeft;
extern const QColor kQuadrantTopRight;
extern const QColor kQuadrantBottomLeft;
extern const QColor kQuadrantBottomRight;

/// An RGB image whose four quadrants have the four kQuadrant colours.
QImage makeQuadrantImage(QSize size);

/// A camera-like picture: smooth gradients with fine detail, so JPEG sizes and decode times
/// resemble a photograph's rather than a flat test card's.
QImage makePhotoLikeImage(QSize size);

/// JPEG bytes of `image` with an EXIF block holding `orientation` (1 to 8; 0 writes no EXIF)
/// and, when `exifThumbnail` is not null, that image as the EXIF (IFD1) thumbnail.
QByteArray makeJpegWithExif(const QImage &image, int orientation, int quality = 90,
                            const QImage &exifThumbnail = QImage());

/// JPEG bytes of `image` with no colour profile and an EXIF block that says Adobe RGB as a camera
/// set to it writes it: ColorSpace uncalibrated (65535) and the interoperability index "R03".
QByteArray makeJpegTaggedAdobeRgbInExif(const QImage &image, int quality = 92);
/// The same with the time the photo was taken (EXIF DateTimeOriginal `taken`: "2024:05:01 10:20:30") and
/// the camera's make and model.
QByteArray makeDatedJpegTaggedAdobeRgbInExif(const QImage &image, const char *taken, int quality = 92);

enum class KTDngPreview
{
    None,
    Bitmap, // uncompressed 8-bit RGB strip
    Jpeg,   // a JPEG stream as the strip (compression 7)
};

struct KTDngOptions
{
    QSize rawSize{64, 64};
    KTDngPreview preview = KTDngPreview::Jpeg;
    QSize previewSize{64, 64};
    int orientation = 1;
    QImage previewImage; // drawn as quadrants of previewSize when null
};

/// A DNG file with Make/Model, DNGVersion and the orientation in IFD0 and 16-bit RGGB CFA data
/// of `rawSize`: in a SubIFD below the preview, or as IFD0's own image when there is no preview.
QByteArray makeDng(const KTDngOptions &options);

/// PNG bytes of `image` as Qt writes them: signature, IHDR, image data, IEND.
QByteArray makePng(const QImage &image);
/// An indexed image of `size` with the colour table {zero, one} (and `otherColours` entries
/// after them): its left half index 0, its top right quadrant index 1, its bottom right quadrant
/// a checkerboard of single pixels of both, starting with index 0 at its top left. Format_Mono is
/// written by Qt as a 1-bit palette PNG, Format_Indexed8 as an 8-bit one.
QImage makeTwoColourIndexedImage(QSize size, QImage::Format format, QRgb zero, QRgb one,
                                 int otherColours = 0);
/// One PNG chunk: the length of `data`, `type`, `data` and their CRC-32.
QByteArray makePngChunk(const QByteArray &type, const QByteArray &data);
/// A PNG of 16 x 16 pixels whose header claims `claimed` pixels (8-bit RGBA), with the image data
/// of the 16 x 16 one.
QByteArray makePngClaimingSize(QSize claimed);
/// A PNG of 16 x 16 pixels whose iTXt chunk, after the image data, claims 1.4 GB and holds 400
/// bytes, where the file ends; `beforeImageData` puts that chunk right after IHDR instead.
QByteArray makePngWithLyingChunk(bool beforeImageData = false);

enum class KTTiffKind
{
    Tiff,
    Dng, // with the Make, Model and DNG version of a DNG
};

/// How a hand-written TIFF directory bends the format, as fuzzed files do.
enum class KTTiffQuirk
{
    None,
    /// ImageWidth given twice: the claimed width first (the one libtiff takes), then 16.
    WidthTwice,
    /// ImageWidth and ImageLength as SLONG, a signed type that libtiff reads as it reads LONG.
    SignedSize,
    /// Compression as SSHORT.
    SignedCompression,
};

/// A TIFF of a few hundred bytes whose first directory declares `claimed` 8-bit RGB pixels coded
/// as `compression`: 7 (JPEG) has a 16 x 16 JPEG as its only strip, like the fuzzed DNG that took
/// 10 s and 2.4 GB to read (a JPEG of makeQuadrantImage(`claimed`) when that is at most 256 x
/// 256: a whole image); any other compression has `dataBytes` zero bytes as its strip. LibRaw
/// refuses a DNG wider than 64,000 pixels and leaves it to Qt's TIFF reader.
QByteArray makeTiffClaimingSize(QSize claimed, quint16 compression, KTTiffKind kind, int dataBytes = 0,
                                KTTiffQuirk quirk = KTTiffQuirk::None);
/// A DNG whose CFA data, its first directory's own image, declares `claimed` 16-bit pixels coded
/// as lossless JPEG and holds 2,000 bytes of them: LibRaw opens it, and would develop every pixel.
QByteArray makeDngClaimingRawSize(QSize claimed);

/// A TIFF of `size` pixels whose one strip is the JPEG `jpeg` of that size (compression 7): grey when
/// `components` is 1, else YCbCr with its chroma subsampled 2 x 2 as libjpeg codes it.
QByteArray makeTiffOfJpeg(const QByteArray &jpeg, QSize size, int components);
/// A DNG of about 8 KB whose RAW data, its first directory's own image, declares 256 x 256 16-bit
/// pixels (within the rule of bytes against pixels), in one tile whose lossless JPEG declares
/// 65535 x 65535: LibRaw decodes every row that JPEG declares, for a minute or more, before it
/// gives up on the tile.
QByteArray makeDngWithRunawayLosslessTile();
/// The same DNG whose tile's lossless JPEG of two components declares `frame` (columns of two
/// samples x rows): {128, 256} is what the tile holds, and decodes at once (a flat picture).
QByteArray makeDngWithLosslessTile(QSize frame);

enum class KTJpegCoding
{
    Baseline,
    Progressive,
    ArithmeticProgressive,
};

/// How a JPEG's segments before its frame bend the format; libjpeg reads past both.
enum class KTJpegQuirk
{
    None,
    /// Three bytes that belong to no segment right before the frame header.
    StrayBytesBeforeFrame,
    /// An APP15 segment of length 0 (less than its own length field) right before it.
    EmptySegmentBeforeFrame,
};

/// A 16 x 16 JPEG whose frame header claims `claimed` pixels, with `trailerBytes` zero bytes
/// after its end marker. A decoder fills what its data leaves out of the claimed picture.
QByteArray makeJpegClaimingSize(QSize claimed, int trailerBytes = 0,
                                KTJpegCoding coding = KTJpegCoding::Baseline,
                                KTJpegQuirk quirk = KTJpegQuirk::None);

/// A white page of `size` pixels at 1 bit a pixel (WhiteIsZero) in one strip coded as CCITT G4
/// (4) or ZSTD (50000): a few KB for hundreds of megapixels, as a fax coder or ZSTD writes it.
QByteArray makeBilevelTiff(QSize size, quint16 compression);
/// A white 1-bit grey PNG of `size` pixels at Deflate's best: 51 KB for 20000 x 21000.
QByteArray makeBilevelPng(QSize size);
/// A flat white PNG of `size` in `colourType` (0 grey, 2 RGB, 4 grey and alpha, 6 RGBA) and
/// `bitDepth`, deflated as densely as zlib deflates: 250 KB for 16000 x 16000 8-bit grey pixels.
QByteArray makeFlatPng(QSize size, int colourType, int bitDepth);
/// An 8-bit BMP of `size` pixels coded as RLE8: `rows` rows of runs, then the end-of-bitmap code
/// that leaves every other pixel at colour 0. 5 KB for 16000 x 16000 and 32 rows.
QByteArray makeRle8Bmp(QSize size, int rows);
/// An uncompressed YCbCr TIFF of makeQuadrantImage(`size`), its chroma subsampled `horizontal` x
/// `vertical` (1, 2 or 4 each; `size` a multiple of them) as the TIFF format packs it.
QByteArray makeYCbCrTiff(QSize size, int horizontal, int vertical);

/// Writes `bytes` to `path`; false when the file could not be written.
bool writeFileBytes(const QString &path, const QByteArray &bytes);

/// The largest difference of a channel between two pictures of the same size, both converted to
/// `format` first (a premultiplied one gives a transparent pixel no colour).
int largestChannelDifference(const QImage &a, const QImage &b, QImage::Format format);

/// Whether `marker` starts a JPEG frame; C4 (DHT), C8 (JPG) and CC (DAC) share the range but start none.
bool isJpegFrameMarker(uchar marker);

/// JPEG bytes of a `size` picture written by libjpeg with `components` samples a pixel in
/// `colourSpace`: `setUp` sets the compressor's parameters after its defaults (quality,
/// progression, coding), `fillRow` fills the samples of row `y`.
QByteArray encodeWithLibjpeg(QSize size, int components, int colourSpace,
                             const std::function<void(jpeg_compress_struct &)> &setUp,
                             const std::function<void(int y, uchar *samples)> &fillRow);

/// ZSTD (level 19) of `rows` repetitions of `row`, compressed as a stream a row at a time.
QByteArray zstdOfRepeatedRow(const QByteArray &row, quint32 rows);

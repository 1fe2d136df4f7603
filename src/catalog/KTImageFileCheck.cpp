#include "KTImageFileCheck.h"

#include "KTFileName.h"
#include "KTPathImageReader.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

quint32 bigEndian32(const uchar *bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
           quint32(bytes[3]);
}

enum class JpegData
{
    NotJpeg,
    Complete,
    EndsEarly,
    NoFrame, // whole, but a scan or the end comes before any frame header: nothing to decode
};

// The start-of-frame markers; C4 (DHT), C8 (JPG) and CC (DAC) share the range but start none.
bool isFrameMarker(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

/// Walks the segments of JPEG bytes and the compressed data of their scans up to the end marker.
/// A file whose segments up to the first scan are whole and that ends with the end marker is whole
/// without reading its compressed data. Malformed bytes that are not a cut count as complete: the
/// decoder judges them.
JpegData jpegData(const uchar *bytes, qint64 size)
{
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return JpegData::NotJpeg;
    const bool endsWithEndMarker = size >= 4 && bytes[size - 2] == 0xFF && bytes[size - 1] == 0xD9;
    qint64 offset = 2;
    bool scanned = false;
    bool framed = false;
    for (;;) {
        if (scanned) {
            // Compressed data: 0xFF is followed by 0x00 (a stuffed byte), a restart marker or fill,
            // or it starts the next segment.
            const auto *found =
                static_cast<const uchar *>(std::memchr(bytes + offset, 0xFF, size_t(size - offset)));
            if (!found || found + 1 >= bytes + size)
                return JpegData::EndsEarly;
            offset = found - bytes;
            const uchar next = bytes[offset + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                offset += 2;
                continue;
            }
            if (next == 0xFF) {
                ++offset;
                continue;
            }
            scanned = false;
        }
        if (offset + 2 > size)
            return JpegData::EndsEarly;
        if (bytes[offset] != 0xFF)
            return JpegData::Complete;
        uchar marker = bytes[offset + 1];
        while (marker == 0xFF) {
            if (++offset + 2 > size)
                return JpegData::EndsEarly;
            marker = bytes[offset + 1];
        }
        offset += 2;
        if (marker == 0xD9)
            return framed ? JpegData::Complete : JpegData::NoFrame;
        framed = framed || isFrameMarker(marker);
        // Markers without a segment: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (offset + 2 > size)
            return JpegData::EndsEarly;
        const qint64 length = (qint64(bytes[offset]) << 8) | bytes[offset + 1];
        if (length < 2)
            return JpegData::Complete;
        if (offset + length > size)
            return JpegData::EndsEarly;
        offset += length;
        if (marker == 0xDA) {
            if (!framed)
                return JpegData::NoFrame;
            if (endsWithEndMarker)
                return JpegData::Complete;
            scanned = true;
        }
    }
}

// The most bytes of stored pixels (width x height x bits a pixel / 8) that one byte of a file
// can hold, by compression: the densest any encoder packs a flat picture, doubled.
constexpr double kUncompressedDensity = 2 * 1.0; // twice: chroma stored at a quarter (YCbCr 4:2:0)
constexpr double kPackBitsDensity = 2 * 64.0;    // a run of 128 bytes in 2
constexpr double kDeflateDensity = 2 * 1032.0;   // 258 bytes in a 1-bit length and a 1-bit distance
constexpr double kLzwDensity = 2 * 4096 / 1.5;   // a 12-bit code for a string of at most 4,096 bytes
constexpr double kOtherDensity = 2 * 32768.0;    // ZSTD: a block of 128 KiB repeating one byte in 4
// JPEG with Huffman coding, in pixels: each 8 x 8 block of the first component takes at least a
// 1-bit code for its DC value, 512 pixels a byte; doubled.
constexpr double kJpegPixelsPerByte = 2 * 512.0;

/// What a header declares of the image a reader would decode.
struct DeclaredImage
{
    double pixels = 0;          // width x height
    double leastBytes = 0;      // the fewest bytes of a file that can hold them
    bool decodedScaled = false; // a JPEG: its thumbnails decode it scaled down
};

quint16 bigEndian16(const uchar *bytes)
{
    return quint16((bytes[0] << 8) | bytes[1]);
}

quint16 littleEndian16(const uchar *bytes)
{
    return quint16(bytes[0] | (bytes[1] << 8));
}

quint32 littleEndian32(const uchar *bytes)
{
    return quint32(bytes[0]) | (quint32(bytes[1]) << 8) | (quint32(bytes[2]) << 16) |
           (quint32(bytes[3]) << 24);
}

/// The frame of a JPEG: the first start-of-frame segment before the first scan, as libjpeg reads
/// it. None when there is no frame or its size is not given in it.
std::optional<DeclaredImage> jpegImage(const uchar *bytes, qint64 size)
{
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;
    qint64 offset = 2;
    while (offset + 4 <= size && bytes[offset] == 0xFF) {
        const uchar marker = bytes[offset + 1];
        if (marker == 0xFF) { // fill
            ++offset;
            continue;
        }
        offset += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        const qint64 length = bigEndian16(bytes + offset);
        if (length < 2)
            return std::nullopt;
        if (isFrameMarker(marker)) {
            if (length < 8 || offset + 8 > size)
                return std::nullopt;
            const double height = bigEndian16(bytes + offset + 3);
            const double width = bigEndian16(bytes + offset + 5);
            if (width == 0 || height == 0)
                return std::nullopt;
            DeclaredImage image;
            image.pixels = width * height;
            image.decodedScaled = true;
            // C9 to CB and CD to CF: arithmetic coding, whose flat blocks take a small fraction of
            // a bit (libjpeg codes a flat 96-megapixel picture in 128 bytes): no bound.
            const bool arithmetic = marker >= 0xC9;
            image.leastBytes = arithmetic ? 0 : image.pixels / kJpegPixelsPerByte;
            return image;
        }
        offset += length;
    }
    return std::nullopt;
}

/// The header of a PNG.
std::optional<DeclaredImage> pngImage(const uchar *bytes, qint64 size)
{
    if (size < 8 + 8 + 13 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0 ||
        std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const double width = bigEndian32(bytes + 16);
    const double height = bigEndian32(bytes + 20);
    const int depth = bytes[24];
    int channels = 1;
    switch (bytes[25]) {
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        break;
    }
    DeclaredImage image;
    image.pixels = width * height;
    // Each row starts with its filter byte.
    image.leastBytes = height * (std::ceil(width * channels * std::max(depth, 1) / 8) + 1) / kDeflateDensity;
    return image;
}

/// The first directory of a TIFF or BigTIFF file: the image Qt's reader decodes.
std::optional<DeclaredImage> tiffImage(const uchar *bytes, qint64 size)
{
    if (size < 8)
        return std::nullopt;
    const bool little = bytes[0] == 'I' && bytes[1] == 'I';
    if (!little && !(bytes[0] == 'M' && bytes[1] == 'M'))
        return std::nullopt;
    const auto number = [&](qint64 at, int length) -> quint64 {
        quint64 value = 0;
        for (int i = 0; i < length; ++i)
            value |= quint64(bytes[at + (little ? i : length - 1 - i)]) << (8 * i);
        return value;
    };
    const quint64 magic = number(2, 2);
    const bool big = magic == 43;
    if (magic != 42 && !(big && size >= 16 && number(4, 2) == 8))
        return std::nullopt;
    // Entry: tag, type, count and a value or the offset of the values.
    const int countLength = big ? 8 : 2;
    const int offsetLength = big ? 8 : 4;
    const qint64 entryLength = big ? 20 : 12;
    const quint64 directory = big ? number(8, 8) : number(4, 4);
    if (directory > quint64(size) || qint64(directory) + countLength > size)
        return std::nullopt;
    const quint64 entries = number(qint64(directory), countLength);
    quint64 width = 0, height = 0, bitsPerSample = 1, samplesPerPixel = 1, compression = 1;
    for (quint64 i = 0; i < entries; ++i) {
        const qint64 entry = qint64(directory) + countLength + qint64(i) * entryLength;
        if (entry + entryLength > size)
            break;
        const quint64 tag = number(entry, 2);
        const quint64 type = number(entry + 2, 2);
        const quint64 count = number(entry + 4, offsetLength);
        // The first value of a BYTE, SHORT, LONG or LONG8 field.
        const int valueLength = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (valueLength == 0 || count == 0)
            continue;
        qint64 at = entry + 4 + offsetLength;
        if (count > quint64(offsetLength / valueLength)) {
            const quint64 offset = number(at, offsetLength);
            if (offset > quint64(size - valueLength))
                continue;
            at = qint64(offset);
        }
        const quint64 value = number(at, valueLength);
        switch (tag) {
        case 256:
            width = value;
            break;
        case 257:
            height = value;
            break;
        case 258:
            bitsPerSample = value;
            break;
        case 259:
            compression = value;
            break;
        case 277:
            samplesPerPixel = value;
            break;
        default:
            break;
        }
    }
    if (width == 0 || height == 0)
        return std::nullopt;
    DeclaredImage image;
    image.pixels = double(width) * double(height);
    const double storedBytes = image.pixels * double(samplesPerPixel) * double(bitsPerSample) / 8;
    switch (compression) {
    case 1:
        image.leastBytes = storedBytes / kUncompressedDensity;
        break;
    case 32773:
        image.leastBytes = storedBytes / kPackBitsDensity;
        break;
    case 5:
        image.leastBytes = storedBytes / kLzwDensity;
        break;
    case 8:
    case 32946:
        image.leastBytes = storedBytes / kDeflateDensity;
        break;
    case 6:     // JPEG as TIFF 6.0 first had it
    case 7:     // JPEG
    case 34892: // lossy DNG
        image.leastBytes = image.pixels / kJpegPixelsPerByte;
        break;
    default:
        image.leastBytes = storedBytes / kOtherDensity;
        break;
    }
    return image;
}

/// The logical screen of a GIF, which Qt's reader allocates.
std::optional<DeclaredImage> gifImage(const uchar *bytes, qint64 size)
{
    if (size < 10 || (std::memcmp(bytes, "GIF87a", 6) != 0 && std::memcmp(bytes, "GIF89a", 6) != 0))
        return std::nullopt;
    DeclaredImage image;
    image.pixels = double(littleEndian16(bytes + 6)) * littleEndian16(bytes + 8);
    image.leastBytes = image.pixels / kLzwDensity;
    return image;
}

/// The header of a BMP.
std::optional<DeclaredImage> bmpImage(const uchar *bytes, qint64 size)
{
    if (size < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    const quint32 headerSize = littleEndian32(bytes + 14);
    double width = 0, height = 0;
    int bitsPerPixel = 0;
    quint32 compression = 0;
    if (headerSize == 12) { // OS/2
        width = littleEndian16(bytes + 18);
        height = littleEndian16(bytes + 20);
        bitsPerPixel = littleEndian16(bytes + 24);
    } else if (headerSize >= 40 && size >= 34) {
        width = std::abs(double(qint32(littleEndian32(bytes + 18))));
        height = std::abs(double(qint32(littleEndian32(bytes + 22))));
        bitsPerPixel = littleEndian16(bytes + 28);
        compression = littleEndian32(bytes + 30);
    } else {
        return std::nullopt;
    }
    DeclaredImage image;
    image.pixels = width * height;
    const double storedBytes = std::ceil(width * std::max(bitsPerPixel, 1) / 32) * 4 * height;
    // Uncompressed (0, and the bit fields 3 and 6), else RLE (whose end-of-bitmap code leaves the
    // rest out), JPEG or PNG.
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    image.leastBytes = storedBytes / (uncompressed ? kUncompressedDensity : kOtherDensity);
    return image;
}

/// The canvas of a WebP, judged by its size alone (see the class comment).
std::optional<DeclaredImage> webpImage(const uchar *bytes, qint64 size)
{
    if (size < 30 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WEBP", 4) != 0)
        return std::nullopt;
    const uchar *chunk = bytes + 12;
    const uchar *data = chunk + 8;
    double width = 0, height = 0;
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        width = 1 + double(data[4] | (data[5] << 8) | (data[6] << 16));
        height = 1 + double(data[7] | (data[8] << 8) | (data[9] << 16));
    } else if (std::memcmp(chunk, "VP8L", 4) == 0) {
        const quint32 bits = littleEndian32(data + 1);
        width = 1 + double(bits & 0x3fff);
        height = 1 + double((bits >> 14) & 0x3fff);
    } else if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        width = littleEndian16(data + 6) & 0x3fff;
        height = littleEndian16(data + 8) & 0x3fff;
    } else {
        return std::nullopt;
    }
    DeclaredImage image;
    image.pixels = width * height;
    return image;
}

KTImageFileCheck::Problem judged(const DeclaredImage &image, double bytes)
{
    if (image.leastBytes > bytes)
        return KTImageFileCheck::Problem::DeclaresMoreThanItHolds;
    if (!image.decodedScaled && image.pixels > KTImageFileCheck::kMostPixels)
        return KTImageFileCheck::Problem::TooManyPixels;
    return KTImageFileCheck::Problem::None;
}

/// The bytes of the file at `path`, mapped where it can be (so that only the pages looked at are
/// read), else read into `read`; null for an empty file or one that cannot be opened.
const uchar *fileBytes(QFile &file, QByteArray &read)
{
    const qint64 size = file.size();
    if (size <= 0)
        return nullptr;
    if (const uchar *mapped = file.map(0, size))
        return mapped;
    read = file.readAll();
    return read.size() == size ? reinterpret_cast<const uchar *>(read.constData()) : nullptr;
}

/// Bytes of the smallest decode of the image `reader` is set on: a JPEG decodes its thumbnails at
/// an eighth of its size at the least, every other format at its full size.
double smallestDecodeBytes(QImageReader &reader)
{
    const QSize stored = reader.size();
    if (!stored.isValid())
        return 0;
    const QSize decoded =
        reader.format() == "jpeg" ? QSize((stored.width() + 7) / 8, (stored.height() + 7) / 8) : stored;
    const QImage::Format format = reader.imageFormat();
    const int bitsPerPixel =
        format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    return double(decoded.width()) * double(decoded.height()) * std::max(bitsPerPixel, 8) / 8;
}

} // namespace

KTImageFileCheck::PngChunks KTImageFileCheck::pngChunks(const uchar *bytes, qint64 size)
{
    static constexpr uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < qint64(sizeof kSignature) || std::memcmp(bytes, kSignature, sizeof kSignature) != 0)
        return PngChunks::NotPng;
    qint64 offset = sizeof kSignature;
    // Length and type; the data and a four-byte CRC follow.
    while (offset + 8 <= size) {
        const quint32 length = bigEndian32(bytes + offset);
        // The format's own bound on a chunk, then what is left of the file.
        if (length > 0x7fffffffu || qint64(length) + 12 > size - offset)
            return PngChunks::Overrun;
        if (std::memcmp(bytes + offset + 4, "IEND", 4) == 0)
            return PngChunks::Complete;
        offset += qint64(length) + 12;
    }
    return PngChunks::EndsEarly;
}

KTImageFileCheck::Problem KTImageFileCheck::problemAtPath(const QString &path)
{
    const std::unique_ptr<QFile> file = KTFileName::openForReading(path);
    if (!file)
        return Problem::None;
    const qint64 size = file->size();
    QByteArray read;
    const uchar *bytes = fileBytes(*file, read);
    Problem declared = Problem::None;
    if (bytes) {
        const PngChunks chunks = pngChunks(bytes, size);
        if (chunks == PngChunks::EndsEarly || chunks == PngChunks::Overrun)
            return Problem::DataEndsEarly;
        if (chunks == PngChunks::NotPng) {
            const JpegData jpeg = jpegData(bytes, size);
            if (jpeg == JpegData::EndsEarly)
                return Problem::DataEndsEarly;
            if (jpeg == JpegData::NoFrame)
                return Problem::NoImageData;
        }
        declared = declaredSizeProblem(bytes, size);
    }
    KTPathImageReader image(path);
    if (smallestDecodeBytes(image.reader()) > double(kDecodeAllocationLimitMB) * 1024 * 1024)
        return Problem::TooLargeToDecode;
    return declared;
}

KTImageFileCheck::Problem KTImageFileCheck::declaredSizeProblemAtPath(const QString &path)
{
    const std::unique_ptr<QFile> file = KTFileName::openForReading(path);
    if (!file)
        return Problem::None;
    QByteArray read;
    const uchar *bytes = fileBytes(*file, read);
    return bytes ? declaredSizeProblem(bytes, file->size()) : Problem::None;
}

KTImageFileCheck::Problem KTImageFileCheck::declaredSizeProblem(const uchar *bytes, qint64 size)
{
    if (!bytes || size <= 0)
        return Problem::None;
    for (const auto declared : {jpegImage, pngImage, tiffImage, gifImage, bmpImage, webpImage}) {
        if (const std::optional<DeclaredImage> image = declared(bytes, size))
            return judged(*image, double(size));
    }
    return Problem::None;
}

KTImageFileCheck::Problem KTImageFileCheck::rawDataProblem(double pixels, qint64 fileBytes,
                                                           double pixelsPerByte)
{
    DeclaredImage image;
    image.pixels = pixels;
    image.leastBytes = pixels / pixelsPerByte;
    return judged(image, double(fileBytes));
}

QString KTImageFileCheck::reason(Problem problem)
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::DataEndsEarly:
        return tr("Damaged: the image data ends early.");
    case Problem::NoImageData:
        return tr("Damaged: the file holds no image data.");
    case Problem::TooLargeToDecode:
        return tr("Its size exceeds the 2 GiB decoding limit.");
    case Problem::DeclaresMoreThanItHolds:
        return tr("Damaged: the file is far too short for the image it declares.");
    case Problem::TooManyPixels:
        return tr("Its size exceeds 420 megapixels, more than any camera takes.");
    }
    return {};
}

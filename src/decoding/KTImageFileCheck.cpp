#include "KTImageFileCheck.h"

#include "KTDecoderCalls.h"
#include "KTImageBytes.h"
#include "KTImageHeader.h"
#include "KTJpegScans.h"
#include "KTTiffClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

quint32 bigEndian32(const uchar *bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
           quint32(bytes[3]);
}

/// Reads the bytes of a file a window at a time, for walks that move forward through them.
class Window
{
public:
    explicit Window(const KTImageBytes &bytes) : m_bytes(bytes) {}

    qint64 size() const { return m_bytes.size(); }
    /// The bytes from `offset` on, at least `length` of them unless the bytes end first; `available`
    /// says how many there are. Valid until the next call.
    const uchar *at(qint64 offset, qint64 length, qint64 *available)
    {
        if (offset < m_start || offset + length > m_start + m_window.size()) {
            m_start = offset;
            m_window = m_bytes.read(offset, std::max<qint64>(length, kWindowBytes));
        }
        *available = m_start + m_window.size() - offset;
        return reinterpret_cast<const uchar *>(m_window.constData()) + (offset - m_start);
    }
    /// Whether `length` bytes from `offset` on can be read; `into` points at them.
    bool has(qint64 offset, qint64 length, const uchar **into)
    {
        qint64 available = 0;
        *into = at(offset, length, &available);
        return available >= length;
    }

private:
    static constexpr qint64 kWindowBytes = 64 * 1024;
    const KTImageBytes &m_bytes;
    QByteArray m_window;
    qint64 m_start = 0;
};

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
JpegData jpegData(Window &window)
{
    const qint64 size = window.size();
    const uchar *bytes = nullptr;
    if (!window.has(0, 2, &bytes) || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return JpegData::NotJpeg;
    const uchar *last = nullptr;
    const bool endsWithEndMarker =
        size >= 4 && window.has(size - 2, 2, &last) && last[0] == 0xFF && last[1] == 0xD9;
    qint64 offset = 2;
    bool scanned = false;
    bool framed = false;
    for (;;) {
        if (scanned) {
            // Compressed data: 0xFF is followed by 0x00 (a stuffed byte), a restart marker or fill,
            // or it starts the next segment.
            qint64 available = 0;
            const uchar *data = window.at(offset, 2, &available);
            if (available < 2)
                return JpegData::EndsEarly;
            const auto *found = static_cast<const uchar *>(std::memchr(data, 0xFF, size_t(available - 1)));
            if (!found) {
                offset += available - 1;
                continue;
            }
            offset += found - data;
            const uchar next = found[1];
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
        if (!window.has(offset, 2, &bytes))
            return JpegData::EndsEarly;
        if (bytes[0] != 0xFF)
            return JpegData::Complete;
        uchar marker = bytes[1];
        while (marker == 0xFF) {
            if (!window.has(++offset, 2, &bytes))
                return JpegData::EndsEarly;
            marker = bytes[1];
        }
        offset += 2;
        if (marker == 0xD9)
            return framed ? JpegData::Complete : JpegData::NoFrame;
        framed = framed || isFrameMarker(marker);
        // Markers without a segment: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (!window.has(offset, 2, &bytes))
            return JpegData::EndsEarly;
        const qint64 length = (qint64(bytes[0]) << 8) | bytes[1];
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

// The most bytes of stored pixels (KTImageHeader::storedBytes) that one byte of a file can hold,
// by compression: the densest any encoder packs a flat picture, doubled.
constexpr double kUncompressedDensity = 2 * 1.0;
constexpr double kPackBitsDensity = 2 * 64.0;  // a run of 128 bytes in 2
constexpr double kDeflateDensity = 2 * 1032.0; // 258 bytes in a 1-bit length and a 1-bit distance
constexpr double kLzwDensity = 2 * 4096 / 1.5; // a 12-bit code for a string of at most 4,096 bytes
constexpr double kOtherDensity = 2 * 32768.0;  // ZSTD: a block of 128 KiB repeating one byte in 4
// JPEG with Huffman coding, in coefficients (one a sample of every component): each 8 x 8 block of
// every component takes at least a 1-bit code for its DC value, 512 coefficients a byte; doubled.
// Counting only the pixels let a progressive JPEG of 64 KB whose three components are at full
// resolution declare 67 megapixels, and hold 402 MB of coefficient buffers for any decode.
constexpr double kJpegCoefficientsPerByte = 2 * 512.0;
// JPEG with arithmetic coding, in coefficients (one a sample of every component): a flat picture
// has no useful bound (libjpeg codes 96 flat megapixels in 128 bytes), but no camera writes it and
// a photograph recoded so holds about 5 coefficients a byte, a flat one (sky, a defocused frame)
// about 50. 1,024 is twenty times that, and keeps the densest file of 64 KB to 67 million
// coefficients, decoded within a second (a grey progressive one of 15.6 KB declaring 32000 x 32000
// took 2 GB of coefficient buffers for every thumbnail).
constexpr double kJpegArithmeticCoefficientsPerByte = 1024.0;

/// The fewest bytes of a file that can hold the pixels `header` declares; 0 where no bound holds.
double leastBytes(const KTImageHeader &header)
{
    switch (header.coding()) {
    case KTImageHeader::Coding::Unbounded:
        return 0;
    case KTImageHeader::Coding::Uncompressed:
        return header.storedBytes() / kUncompressedDensity;
    case KTImageHeader::Coding::PackBits:
        return header.storedBytes() / kPackBitsDensity;
    case KTImageHeader::Coding::Lzw:
        return header.storedBytes() / kLzwDensity;
    case KTImageHeader::Coding::Deflate:
        return header.storedBytes() / kDeflateDensity;
    case KTImageHeader::Coding::JpegHuffman:
        return header.storedBytes() / kJpegCoefficientsPerByte;
    case KTImageHeader::Coding::JpegArithmetic:
        return header.storedBytes() / kJpegArithmeticCoefficientsPerByte;
    case KTImageHeader::Coding::Other:
        return header.storedBytes() / kOtherDensity;
    }
    return 0;
}

KTImageFileCheck::Problem judged(double pixels, double leastBytes, bool decodedScaled, double bytes)
{
    if (leastBytes > bytes)
        return KTImageFileCheck::Problem::DeclaresMoreThanItHolds;
    if (!decodedScaled && pixels > KTImageFileCheck::kMostPixels)
        return KTImageFileCheck::Problem::TooManyPixels;
    return KTImageFileCheck::Problem::None;
}

} // namespace

double KTImageFileCheck::smallestDecodeBytes(const KTImageHeader &header)
{
    const QSize stored = header.size();
    if (!stored.isValid())
        return 0;
    switch (header.format()) {
    case KTImageHeader::Format::Jpeg:
        return decodeBytes(header, QSize((stored.width() + 7) / 8, (stored.height() + 7) / 8),
                           header.decodedFormat(), DecodeUse::Scaled);
    case KTImageHeader::Format::Tiff:
        return std::min(decodeBytes(header, stored, header.decodedFormat(), DecodeUse::Scaled),
                        kMostConvertedBytes) +
               header.bufferBytes();
    case KTImageHeader::Format::WebP:
        return imageBytes(stored, QImage::Format_RGB32);
    case KTImageHeader::Format::Gif:
        // A byte a pixel, scaled from its colour table (KTGifDecoder).
        return decodeBytes(header, stored, QImage::Format_Indexed8, DecodeUse::Scaled);
    default:
        return decodeBytes(header, stored, header.decodedFormat(), DecodeUse::Scaled);
    }
}

KTImageFileCheck::PngChunks KTImageFileCheck::pngChunks(const KTImageBytes &bytes)
{
    static constexpr uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Window window(bytes);
    const qint64 size = window.size();
    const uchar *at = nullptr;
    if (!window.has(0, sizeof kSignature, &at) || std::memcmp(at, kSignature, sizeof kSignature) != 0)
        return PngChunks::NotPng;
    qint64 offset = sizeof kSignature;
    // Length and type; the data and a four-byte CRC follow.
    while (offset + 8 <= size) {
        if (!window.has(offset, 8, &at))
            return PngChunks::EndsEarly;
        const quint32 length = bigEndian32(at);
        // The format's own bound on a chunk, then what is left of the file.
        if (length > 0x7fffffffu || qint64(length) + 12 > size - offset)
            return PngChunks::Overrun;
        if (std::memcmp(at + 4, "IEND", 4) == 0)
            return PngChunks::Complete;
        offset += qint64(length) + 12;
    }
    return PngChunks::EndsEarly;
}

KTImageFileCheck::Problem KTImageFileCheck::problemAtPath(const QString &path)
{
    const KTImageBytes bytes(path);
    if (!bytes.isOpen() || bytes.size() <= 0)
        return Problem::None;
    const PngChunks chunks = pngChunks(bytes);
    if (chunks == PngChunks::EndsEarly || chunks == PngChunks::Overrun)
        return Problem::DataEndsEarly;
    if (chunks == PngChunks::NotPng) {
        Window window(bytes);
        const JpegData jpeg = jpegData(window);
        if (jpeg == JpegData::EndsEarly)
            return Problem::DataEndsEarly;
        if (jpeg == JpegData::NoFrame)
            return Problem::NoImageData;
    }
    const KTImageHeader header = KTImageHeader::read(bytes);
    if (header.format() == KTImageHeader::Format::Other)
        return Problem::NotAPhoto;
    if (!header.isReadable() || !header.isDecodable())
        return Problem::NoImageData;
    // libtiff decodes a TIFF's JPEG strips or tiles with no point where it can be stopped: they are
    // walked as a progressive JPEG is (KTTiffDecoder walks them again before it decodes them).
    const KTJpegScans::Walk jpegStrips =
        header.format() == KTImageHeader::Format::Tiff &&
                header.coding() == KTImageHeader::Coding::JpegHuffman
            ? KTTiffClient(bytes, KTImageHeader::kMostTiffAllocation).jpegScans()
            : KTJpegScans::Walk();
    const double smallest = smallestDecodeBytes(header) + jpegStrips.coefficientBytes;
    if (smallest > kDecodeAllocationLimitBytes)
        return Problem::TooLargeToDecode;
    if (smallest > decodeLimitBytes(header.fileBytes()))
        return Problem::DeclaresMoreThanItHolds;
    const Problem declared = declaredSizeProblem(header);
    if (declared != Problem::None)
        return declared;
    // Only a JPEG decoded through coefficient buffers reads more than one scan.
    if (jpegStrips.passesLimits || (header.format() == KTImageHeader::Format::Jpeg &&
                                    header.coefficientBytes() > 0 && KTJpegScans::passLimits(bytes)))
        return Problem::TooManyScans;
    return Problem::None;
}

KTImageFileCheck::Problem KTImageFileCheck::importedFileProblem(const QString &path, FileKind kind)
{
    switch (KTImageHeader::formatOf(KTImageBytes(path))) {
    case KTImageHeader::Format::Tiff:
    case KTImageHeader::Format::Png:
    case KTImageHeader::Format::Gif:
    case KTImageHeader::Format::Bmp:
    case KTImageHeader::Format::WebP:
        return KTDecoderCalls::fileProblem(path, kind);
    case KTImageHeader::Format::Jpeg:
    case KTImageHeader::Format::Other:
    case KTImageHeader::Format::Unknown:
        break;
    }
    return importedFileProblemInThisProcess(path, kind);
}

KTImageFileCheck::Problem KTImageFileCheck::importedFileProblemInThisProcess(const QString &path,
                                                                             FileKind kind)
{
    return kind == FileKind::Raw ? declaredSizeProblemAtPath(path) : problemAtPath(path);
}

KTImageFileCheck::Problem KTImageFileCheck::declaredSizeProblemAtPath(const QString &path)
{
    const KTImageBytes bytes(path);
    const KTImageHeader header = KTImageHeader::read(bytes);
    if (header.format() == KTImageHeader::Format::Tiff &&
        KTTiffClient(bytes, KTImageHeader::kMostTiffAllocation).losslessFramesOverrunTheirStrips())
        return Problem::DeclaresMoreThanItHolds;
    return declaredSizeProblem(header);
}

KTImageFileCheck::Problem KTImageFileCheck::declaredSizeProblem(const KTImageHeader &header)
{
    if (!header.isReadable() || !header.size().isValid())
        return Problem::None;
    return judged(header.pixels(), leastBytes(header), header.decodesScaled(), double(header.fileBytes()));
}

KTImageFileCheck::Problem KTImageFileCheck::rawDataProblem(double pixels, qint64 fileBytes,
                                                           double pixelsPerByte)
{
    return judged(pixels, pixels / pixelsPerByte, false, double(fileBytes));
}

double KTImageFileCheck::decodeLimitBytes(qint64 fileBytes)
{
    return fileBytes <= kSmallFileBytes ? kLeastDecodeLimitBytes : kDecodeAllocationLimitBytes;
}

int KTImageFileCheck::decodeLimitMB(qint64 fileBytes)
{
    return int(decodeLimitBytes(fileBytes) / (1024 * 1024));
}

bool KTImageFileCheck::scalingConverts(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
        return false;
    default:
        return true;
    }
}

double KTImageFileCheck::imageBytes(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return 0;
    const int bitsPerPixel =
        format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are padded to 32 bits.
    return std::ceil(double(size.width()) * bitsPerPixel / 32) * 4 * size.height();
}

double KTImageFileCheck::decodeBytes(const KTImageHeader &header, QSize decoded, QImage::Format format,
                                     DecodeUse use)
{
    const double image = imageBytes(decoded, format);
    double bytes = image + header.coefficientBytes();
    // A JPEG is decoded by libjpeg from its bytes, read into memory, and a GIF by KTGifDecoder.
    if (header.format() == KTImageHeader::Format::Jpeg || header.format() == KTImageHeader::Format::Gif)
        bytes += double(header.fileBytes());
    if (use == DecodeUse::Scaled) {
        if (scalingConverts(format))
            bytes += std::min(imageBytes(decoded, QImage::Format_ARGB32_Premultiplied), kMostConvertedBytes);
        return bytes;
    }
    if (use == DecodeUse::WholeTurned)
        bytes += image;
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        bytes += imageBytes(decoded, QImage::Format_ARGB32_Premultiplied);
    return bytes;
}

QString KTImageFileCheck::reason(Problem problem)
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::NotAPhoto:
        return tr("Not a photo: its content is of none of the photo formats (JPEG, TIFF, PNG, GIF, "
                  "BMP, WebP).");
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
    case Problem::TooManyScans:
        return tr("Damaged: the image is coded in far more scans than any encoder writes.");
    case Problem::Undecodable:
        return tr("Damaged: no picture could be decoded from it.");
    case Problem::TookTooLongToDecode:
        return tr("Unreadable: it took too long to decode.");
    case Problem::DecoderFailed:
        return tr("Unreadable: its decoder failed.");
    }
    return {};
}

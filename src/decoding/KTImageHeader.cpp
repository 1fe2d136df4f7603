#include "KTImageHeader.h"

#include "KTImageBytes.h"
#include "KTJpegErrors.h"
#include "KTPathImageReader.h"
#include "KTTiffClient.h"
#include "KTTiffDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include <tiffio.h>

namespace {

quint16 littleEndian16(const uchar *bytes)
{
    return quint16(bytes[0] | (bytes[1] << 8));
}

quint32 littleEndian32(const uchar *bytes)
{
    return quint32(bytes[0]) | (quint32(bytes[1]) << 8) | (quint32(bytes[2]) << 16) |
           (quint32(bytes[3]) << 24);
}

/// What a header read gives; see KTImageHeader.
struct Declared
{
    bool readable = true;
    bool decodable = true;
    QSize size;
    KTImageHeader::Coding coding = KTImageHeader::Coding::Unbounded;
    double storedBytes = 0;
    QImage::Format decodedFormat = QImage::Format_Invalid;
    double coefficientBytes = 0;
    double bufferBytes = 0;
};

// ---- JPEG: libjpeg's header read over the bytes --------------------------------------------------

/// A libjpeg source that reads the bytes where libjpeg asks for them: the segments it skips are
/// never read.
struct JpegSource
{
    jpeg_source_mgr manager; // first: libjpeg sees the source through it
    const KTImageBytes *bytes;
    qint64 offset; // of the next read
    JOCTET buffer[4096];
};

void initSource(j_decompress_ptr) {}

void termSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<JpegSource *>(info->src);
    qint64 count = source->bytes->read(source->offset, reinterpret_cast<char *>(source->buffer),
                                       qint64(sizeof source->buffer));
    if (count <= 0) {
        // The end of the data ends the image, as libjpeg's own sources end it.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
    } else {
        source->offset += count;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = size_t(count);
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    auto *source = reinterpret_cast<JpegSource *>(info->src);
    if (count <= 0)
        return;
    if (size_t(count) <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= size_t(count);
        return;
    }
    source->offset += qint64(count) - qint64(source->manager.bytes_in_buffer);
    source->manager.bytes_in_buffer = 0;
}

/// What libjpeg's header read gives.
struct JpegFacts
{
    QSize size;
    bool arithmetic = false;
    bool grey = false;
    double coefficients = 0;   // of every component
    double bufferedBlocks = 0; // of the whole-image buffers, 0 for a single-scan sequential JPEG
};

/// The part libjpeg may leave by a long jump: it holds no object with a destructor and writes
/// only through the pointers it is given. False when libjpeg refuses the header.
bool readJpegFacts(jpeg_decompress_struct *info, KTJpegErrors *errors, JpegSource *source, JpegFacts *facts)
{
    errors->install(info);
    if (setjmp(errors->jump)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    source->manager.init_source = initSource;
    source->manager.fill_input_buffer = fillInputBuffer;
    source->manager.skip_input_data = skipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = termSource;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    info->src = &source->manager;
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(info);
        return false;
    }
    facts->size = QSize(int(info->image_width), int(info->image_height));
    facts->arithmetic = info->arith_code;
    facts->grey = info->jpeg_color_space == JCS_GRAYSCALE;
    // A progressive JPEG, or one whose first scan does not hold every component, is decoded
    // through coefficient buffers of the whole image (libjpeg's jdcoefct.c), at any output scale.
    const bool buffered = info->progressive_mode || info->comps_in_scan < info->num_components;
    for (int i = 0; i < info->num_components; ++i) {
        const jpeg_component_info &component = info->comp_info[i];
        facts->coefficients += 64.0 * component.width_in_blocks * component.height_in_blocks;
        if (buffered) {
            const auto roundedUp = [](double blocks, int factor) {
                return std::ceil(blocks / factor) * factor;
            };
            facts->bufferedBlocks += roundedUp(component.width_in_blocks, component.h_samp_factor) *
                                     roundedUp(component.height_in_blocks, component.v_samp_factor);
        }
    }
    jpeg_destroy_decompress(info);
    return true;
}

Declared readJpeg(const KTImageBytes &bytes)
{
    jpeg_decompress_struct info = {};
    KTJpegErrors errors = {};
    auto source = std::make_unique<JpegSource>();
    source->bytes = &bytes;
    source->offset = 0;
    JpegFacts facts;
    Declared declared;
    declared.readable = readJpegFacts(&info, &errors, source.get(), &facts);
    if (!declared.readable)
        return declared;
    declared.size = facts.size;
    declared.coding =
        facts.arithmetic ? KTImageHeader::Coding::JpegArithmetic : KTImageHeader::Coding::JpegHuffman;
    declared.storedBytes = facts.coefficients;
    declared.decodedFormat = facts.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    declared.coefficientBytes = facts.bufferedBlocks * sizeof(JBLOCK);
    return declared;
}

// ---- TIFF: libtiff's first directory over the bytes ----------------------------------------------

KTImageHeader::Coding tiffCoding(quint16 compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return KTImageHeader::Coding::Uncompressed;
    case COMPRESSION_PACKBITS:
        return KTImageHeader::Coding::PackBits;
    case COMPRESSION_LZW:
        return KTImageHeader::Coding::Lzw;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return KTImageHeader::Coding::Deflate;
    case COMPRESSION_OJPEG: // JPEG as TIFF 6.0 first had it
    case COMPRESSION_JPEG:
    case 34892: // lossy DNG
        return KTImageHeader::Coding::JpegHuffman;
    default:
        return KTImageHeader::Coding::Other;
    }
}

Declared readTiff(const KTImageBytes &bytes)
{
    // The decoder's own open, within its limit (KTTiffDecoder).
    const KTTiffClient client(bytes, KTImageHeader::kMostTiffAllocation);
    TIFF *tiff = client.tiff();
    Declared declared;
    declared.readable = false;
    if (!tiff)
        return declared;
    uint32_t width = 0, height = 0;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1 && width > 0 && height > 0 &&
        width <= uint32_t(INT_MAX) && height <= uint32_t(INT_MAX)) {
        declared.readable = true;
        declared.size = QSize(int(width), int(height));
        uint16_t compression = COMPRESSION_NONE, bitsPerSample = 1, samplesPerPixel = 1,
                 planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
        // Floating-point and complex samples, tiles larger than a decode may allocate, and a
        // layout libtiff's RGBA interface refuses, are decoded by no reader here.
        uint16_t sampleFormat = SAMPLEFORMAT_UINT;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
        char message[1024] = {};
        declared.decodable =
            sampleFormat != SAMPLEFORMAT_IEEEFP && sampleFormat != SAMPLEFORMAT_COMPLEXINT &&
            sampleFormat != SAMPLEFORMAT_COMPLEXIEEEFP && TIFFRGBAImageOK(tiff, message) == 1 &&
            (!TIFFIsTiled(tiff) || TIFFTileSize64(tiff) <= uint64_t(KTImageHeader::kMostTiffAllocation));
        declared.coding = tiffCoding(compression);
        // libtiff's own count of the stored bytes, subsampled chroma included; of one plane when
        // the samples are stored in planes of their own.
        declared.storedBytes = double(TIFFVStripSize64(tiff, height));
        if (planar == PLANARCONFIG_SEPARATE)
            declared.storedBytes *= samplesPerPixel;
        if (declared.storedBytes <= 0)
            declared.storedBytes = double(width) * height * samplesPerPixel * bitsPerSample / 8;
        declared.bufferBytes = KTTiffDecoder::bufferBytes(client);
    }
    return declared;
}

// ---- The others: Qt's reader ---------------------------------------------------------------------

/// The stored bytes of a PNG from its header (the chunk libpng reads first): each row starts with
/// its filter byte.
double pngStoredBytes(const KTImageBytes &bytes, QSize size)
{
    const QByteArray head = bytes.read(0, 8 + 8 + 13);
    if (head.size() < 8 + 8 + 13 || std::memcmp(head.constData() + 12, "IHDR", 4) != 0)
        return 0;
    const auto *header = reinterpret_cast<const uchar *>(head.constData()) + 16;
    const int depth = std::max<int>(header[8], 1);
    int channels = 1;
    switch (header[9]) {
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
    return double(size.height()) * (std::ceil(double(size.width()) * channels * depth / 8) + 1);
}

/// The stored bytes and the coding of a BMP from its file and information headers.
void bmpLayout(const KTImageBytes &bytes, QSize size, KTImageHeader::Coding &coding, double &storedBytes)
{
    const QByteArray head = bytes.read(0, 34);
    if (head.size() < 26)
        return;
    const auto *header = reinterpret_cast<const uchar *>(head.constData());
    int bitsPerPixel = 0;
    quint32 compression = 0;
    const quint32 headerSize = littleEndian32(header + 14);
    if (headerSize == 12) { // OS/2
        bitsPerPixel = littleEndian16(header + 24);
    } else if (headerSize >= 40 && head.size() >= 34) {
        bitsPerPixel = littleEndian16(header + 28);
        compression = littleEndian32(header + 30);
    } else {
        return;
    }
    storedBytes = std::ceil(double(size.width()) * std::max(bitsPerPixel, 1) / 32) * 4 * size.height();
    // Uncompressed (0, and the bit fields 3 and 6), else RLE (whose end-of-bitmap code leaves the
    // rest out), JPEG or PNG.
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    coding = uncompressed ? KTImageHeader::Coding::Uncompressed : KTImageHeader::Coding::Other;
}

/// Whether a WebP's extended header (VP8X) flags an animation.
bool isAnimatedWebP(const KTImageBytes &bytes)
{
    const QByteArray head = bytes.read(0, 21);
    return head.size() == 21 && std::memcmp(head.constData() + 12, "VP8X", 4) == 0 &&
           (uchar(head[20]) & 0x02);
}

/// The orientation in EXIF data laid out as TIFF (a PNG's eXIf chunk): the first directory's
/// Orientation tag, 0 when there is none or it is out of range.
int exifOrientation(const QByteArray &exif)
{
    const auto *b = reinterpret_cast<const uchar *>(exif.constData());
    const qint64 size = exif.size();
    if (size < 8 || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')))
        return 0;
    const bool little = b[0] == 'I';
    const auto u16 = [b, little](qint64 at) {
        return little ? littleEndian16(b + at) : quint16((b[at] << 8) | b[at + 1]);
    };
    const auto u32 = [b, little](qint64 at) {
        return little ? littleEndian32(b + at)
                      : (quint32(b[at]) << 24) | (quint32(b[at + 1]) << 16) | (quint32(b[at + 2]) << 8) |
                            quint32(b[at + 3]);
    };
    if (u16(2) != 42)
        return 0;
    const qint64 directory = u32(4);
    if (directory + 2 > size)
        return 0;
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        const qint64 entry = directory + 2 + qint64(i) * 12;
        if (entry + 12 > size)
            return 0;
        // Orientation, one SHORT held in the entry itself.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3 && u32(entry + 4) >= 1) {
            const int orientation = u16(entry + 8);
            return orientation >= 1 && orientation <= 8 ? orientation : 0;
        }
    }
    return 0;
}

/// The orientation of a PNG's eXIf chunk, wherever it is before the end chunk; 0 without one.
/// Only the chunks' headers are read, and the eXIf chunk itself.
int exifOrientationOfPng(const KTImageBytes &bytes)
{
    // No EXIF of an orientation's use is larger; a longer chunk is not read.
    constexpr quint32 kMostExifBytes = 64 * 1024;
    qint64 offset = 8;
    char head[8];
    while (offset + 8 <= bytes.size() && bytes.read(offset, head, 8) == 8) {
        const quint32 length = (quint32(uchar(head[0])) << 24) | (quint32(uchar(head[1])) << 16) |
                               (quint32(uchar(head[2])) << 8) | quint32(uchar(head[3]));
        if (std::memcmp(head + 4, "IEND", 4) == 0 || length > 0x7fffffffu)
            return 0;
        if (std::memcmp(head + 4, "eXIf", 4) == 0)
            return length <= kMostExifBytes ? exifOrientation(bytes.read(offset + 8, length)) : 0;
        offset += qint64(length) + 12;
    }
    return 0;
}

/// Whether a PNG has an iCCP or sRGB chunk, which come before its image data. Only the chunks'
/// headers are read, up to the first image data.
bool statesColours(const KTImageBytes &bytes)
{
    qint64 offset = 8;
    char head[8];
    while (offset + 8 <= bytes.size() && bytes.read(offset, head, 8) == 8) {
        const quint32 length = (quint32(uchar(head[0])) << 24) | (quint32(uchar(head[1])) << 16) |
                               (quint32(uchar(head[2])) << 8) | quint32(uchar(head[3]));
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0 ||
            length > 0x7fffffffu)
            return false;
        if (std::memcmp(head + 4, "iCCP", 4) == 0 || std::memcmp(head + 4, "sRGB", 4) == 0)
            return true;
        offset += qint64(length) + 12;
    }
    return false;
}

} // namespace

KTImageHeader::Format KTImageHeader::formatOf(const KTImageBytes &bytes)
{
    if (!bytes.isOpen() || bytes.size() <= 0)
        return Format::Unknown;
    const QByteArray head = bytes.read(0, 16);
    const auto starts = [&head](const char *magic, int length, int at = 0) {
        return head.size() >= at + length && std::memcmp(head.constData() + at, magic, size_t(length)) == 0;
    };
    if (starts("\xff\xd8", 2))
        return Format::Jpeg;
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return Format::Png;
    if (starts("II", 2) || starts("MM", 2)) {
        const auto *b = reinterpret_cast<const uchar *>(head.constData());
        const int magic = head.size() >= 4 ? (starts("II", 2) ? b[2] | (b[3] << 8) : (b[2] << 8) | b[3]) : 0;
        if (magic == 42 || magic == 43)
            return Format::Tiff;
    }
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return Format::Gif;
    if (starts("BM", 2))
        return Format::Bmp;
    if (starts("RIFF", 4) && starts("WEBP", 4, 8))
        return Format::WebP;
    return Format::Other;
}

QByteArray KTImageHeader::readerFormat(Format format)
{
    switch (format) {
    case Format::Jpeg:
        return QByteArrayLiteral("jpeg");
    case Format::Tiff:
        return QByteArrayLiteral("tiff");
    case Format::Png:
        return QByteArrayLiteral("png");
    case Format::Gif:
        return QByteArrayLiteral("gif");
    case Format::Bmp:
        return QByteArrayLiteral("bmp");
    case Format::WebP:
        return QByteArrayLiteral("webp");
    case Format::Unknown:
    case Format::Other:
        break;
    }
    return {};
}

KTImageHeader KTImageHeader::read(const KTImageBytes &bytes)
{
    KTImageHeader header;
    header.m_fileBytes = bytes.size();
    if (!bytes.isOpen() || bytes.size() <= 0)
        return header;
    header.m_format = formatOf(bytes);
    Declared declared;
    if (header.m_format == Format::Jpeg) {
        declared = readJpeg(bytes);
    } else if (header.m_format == Format::Other) {
        // No photo: no reader is asked about it (an SVG reader would parse the whole drawing).
    } else {
        // Qt's reader decodes every other format: its header read gives the size, and the format
        // it decodes into. It is pinned to the format the content is of.
        QBuffer buffer;
        std::unique_ptr<KTPathImageReader> pathReader;
        QImageReader memoryReader;
        QImageReader *reader = &memoryReader;
        if (bytes.isInMemory()) {
            buffer.setData(bytes.data());
            buffer.open(QIODevice::ReadOnly);
            memoryReader.setDevice(&buffer);
        } else {
            pathReader = std::make_unique<KTPathImageReader>(bytes.path());
            reader = &pathReader->reader();
        }
        reader->setFormat(readerFormat(header.m_format));
        reader->setAutoDetectImageFormat(false);
        QSize size = reader->size();
        // Qt's BMP reader gives a top-down image's height as stored, negative, and decodes it
        // upright at its absolute height.
        if (header.m_format == Format::Bmp && size.width() > 0 && size.height() < 0 &&
            size.height() > INT_MIN)
            size.setHeight(-size.height());
        const QImage::Format decodedFormat = reader->imageFormat();
        if (header.m_format == Format::Tiff) {
            declared = readTiff(bytes);
        } else {
            declared.readable = size.isValid();
            // An animated WebP is decoded by no reader here (KTWebPDecoder).
            declared.decodable = !(header.m_format == Format::WebP && isAnimatedWebP(bytes));
            declared.size = size;
        }
        declared.decodedFormat = decodedFormat;
        switch (header.m_format) {
        case Format::Png:
            declared.coding = Coding::Deflate;
            declared.storedBytes = pngStoredBytes(bytes, size);
            header.m_pngOrientation = exifOrientationOfPng(bytes);
            header.m_pngStatesColours = statesColours(bytes);
            break;
        case Format::Gif:
            // Qt's reader's size, the image KTGifDecoder decodes the first picture into (the
            // logical screen, or the part of a vast one up to the picture), a byte a pixel before
            // LZW.
            declared.coding = Coding::Lzw;
            declared.storedBytes = double(size.width()) * size.height();
            break;
        case Format::Bmp:
            bmpLayout(bytes, size, declared.coding, declared.storedBytes);
            break;
        default:
            break;
        }
    }
    header.m_readable = declared.readable;
    header.m_decodable = declared.decodable;
    header.m_size = declared.readable ? declared.size : QSize();
    header.m_coding = declared.coding;
    header.m_storedBytes = declared.storedBytes;
    header.m_decodedFormat = declared.decodedFormat;
    header.m_coefficientBytes = declared.coefficientBytes;
    header.m_bufferBytes = declared.bufferBytes;
    return header;
}

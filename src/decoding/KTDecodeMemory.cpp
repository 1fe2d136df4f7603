#include "KTDecodeMemory.h"

#include "KTImageBytes.h"
#include "KTImageFileCheck.h"
#include "KTImageHeader.h"
#include "KTJpegDecoder.h"
#include "KTSaveNResize.h"

#include <QByteArray>
#include <QSize>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

/// What the first bytes of a picture declare, as far as its memory goes.
struct Declared
{
    double width = 0;
    double height = 0;
    /// Bytes a pixel of the picture its decoder gives (the widest it may give where the header read
    /// here leaves that open).
    double pixelBytes = 4;
    /// The same for a thumbnail's decode, where its decoder gives another format; 0: pixelBytes.
    double thumbnailPixelBytes = 0;
    /// What its decode holds beside its pictures whatever the size asked: a TIFF's strip or tile and
    /// a band of its rows, a progressive JPEG's coefficients.
    double bufferBytes = 0;
    /// A TIFF is reduced as its rows come, a picture in its own format past kMostConvertedBytes.
    bool reducesAsItDecodes = false;
    /// libwebp decodes a lossless picture whole at any size asked.
    bool decodesWhole = false;

    double pixels() const { return width * height; }
};

quint32 littleEndian16(const uchar *at)
{
    return quint32(at[0]) | quint32(at[1]) << 8;
}

quint32 littleEndian24(const uchar *at)
{
    return littleEndian16(at) | quint32(at[2]) << 16;
}

quint32 littleEndian32(const uchar *at)
{
    return littleEndian24(at) | quint32(at[3]) << 24;
}

quint32 bigEndian32(const uchar *at)
{
    return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | quint32(at[3]);
}

const uchar *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const uchar *>(data.constData());
}

std::optional<Declared> readPng(const QByteArray &head)
{
    // The signature, then IHDR: width, height, bit depth.
    if (head.size() < 26 || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    const uchar *at = bytesOf(head);
    Declared declared;
    declared.width = bigEndian32(at + 16);
    declared.height = bigEndian32(at + 20);
    // Qt's reader gives grey and a colour table a bit a pixel (1-bit) or a byte, colours and alpha 32
    // bits, and 16-bit samples twice as many bytes.
    const bool oneSample = at[25] == 0 || at[25] == 3;
    const int depth = at[24];
    declared.pixelBytes = oneSample ? (depth == 1 ? 1.0 / 8 : depth > 8 ? 2 : 1) : depth > 8 ? 8 : 4;
    return declared;
}

/// The side of a GIF's logical screen of `screen` pixels that its decoder decodes when its first
/// picture reaches `pictureEnd` with `picture` pixels: Qt's reader (whose size KTGifDecoder keeps)
/// ends it at the picture's far edge where the screen is more than ten times the picture and 200
/// pixels; taken here only at twice that, so that a rounding there never counts the side short.
double gifSide(double screen, double picture, double pictureEnd)
{
    return screen > 20 * std::max(picture, 200.0) ? std::min(screen, pictureEnd) : screen;
}

std::optional<Declared> readGif(const KTImageBytes &bytes)
{
    // The screen, then the blocks up to the first picture's descriptor, within the first bytes.
    constexpr qint64 kMostHeaderBytes = 1 << 20;
    const QByteArray head = bytes.read(0, kMostHeaderBytes);
    if (head.size() < 13)
        return std::nullopt;
    const uchar *at = bytesOf(head);
    Declared declared;
    declared.width = littleEndian16(at + 6);
    declared.height = littleEndian16(at + 8);
    // Whole in 32 bits; a byte a pixel for a thumbnail, scaled from its colour table (KTGifDecoder).
    declared.pixelBytes = 4;
    declared.thumbnailPixelBytes = 1;
    qsizetype offset = 13 + ((at[10] & 0x80) ? 3 * (2 << (at[10] & 7)) : 0);
    while (offset < head.size() && at[offset] == 0x21) {
        // An extension: its label, then sub-blocks up to an empty one.
        offset += 2;
        while (offset < head.size() && at[offset] != 0)
            offset += 1 + at[offset];
        ++offset;
    }
    if (offset + 9 < head.size() && at[offset] == 0x2C) {
        const double left = littleEndian16(at + offset + 1);
        const double top = littleEndian16(at + offset + 3);
        const double width = littleEndian16(at + offset + 5);
        const double height = littleEndian16(at + offset + 7);
        declared.width = gifSide(declared.width, width, left + width);
        declared.height = gifSide(declared.height, height, top + height);
    }
    return declared;
}

std::optional<Declared> readBmp(const QByteArray &head)
{
    if (head.size() < 26)
        return std::nullopt;
    const uchar *at = bytesOf(head);
    Declared declared;
    quint32 bits = 32;
    if (littleEndian32(at + 14) == 12) {
        declared.width = littleEndian16(at + 18);
        declared.height = littleEndian16(at + 20);
        bits = littleEndian16(at + 24);
    } else {
        // Signed: a negative height is a picture stored from the top.
        declared.width = std::abs(double(qint32(littleEndian32(at + 18))));
        declared.height = std::abs(double(qint32(littleEndian32(at + 22))));
        bits = head.size() >= 30 ? littleEndian16(at + 28) : 32;
    }
    // Qt's reader gives a picture of a colour table a byte a pixel, any other 32 bits.
    declared.pixelBytes = bits <= 8 ? 1 : 4;
    return declared;
}

std::optional<Declared> readWebP(const QByteArray &head)
{
    if (head.size() < 30)
        return std::nullopt;
    const uchar *at = bytesOf(head);
    const QByteArray chunk = head.mid(12, 4);
    Declared declared;
    if (chunk == "VP8X") {
        declared.width = littleEndian24(at + 24) + 1.0;
        declared.height = littleEndian24(at + 27) + 1.0;
        declared.decodesWhole = true;
    } else if (chunk == "VP8L") {
        const quint32 bits = littleEndian32(at + 21);
        declared.width = (bits & 0x3FFF) + 1.0;
        declared.height = ((bits >> 14) & 0x3FFF) + 1.0;
        declared.decodesWhole = true;
    } else if (chunk == "VP8 ") {
        declared.width = littleEndian16(at + 26) & 0x3FFF;
        declared.height = littleEndian16(at + 28) & 0x3FFF;
    } else {
        return std::nullopt;
    }
    return declared;
}

/// The tags of a TIFF's first directory that its memory depends on, each the largest value any of
/// its entries gives (a tag given twice, or of a signed type, counts at its largest).
class TiffDirectory
{
public:
    explicit TiffDirectory(const KTImageBytes &bytes) : m_bytes(bytes) {}

    bool read()
    {
        const QByteArray head = m_bytes.read(0, 16);
        if (head.size() < 8)
            return false;
        m_little = head.startsWith("II");
        if (!m_little && !head.startsWith("MM"))
            return false;
        const quint64 version = number(head.constData() + 2, 2);
        m_big = version == 43;
        if (version != 42 && !m_big)
            return false;
        const quint64 first = m_big ? (head.size() < 16 ? 0 : number(head.constData() + 8, 8))
                                    : number(head.constData() + 4, 4);
        const int countBytes = m_big ? 8 : 2;
        const int entryBytes = m_big ? 20 : 12;
        if (first == 0 || !isWithin(first))
            return false;
        const QByteArray countField = m_bytes.read(qint64(first), countBytes);
        if (countField.size() < countBytes)
            return false;
        const quint64 count = std::min<quint64>(number(countField.constData(), countBytes), 4096);
        const QByteArray entries = m_bytes.read(qint64(first) + countBytes, qint64(count) * entryBytes);
        for (qint64 at = 0; at + entryBytes <= entries.size(); at += entryBytes)
            readEntry(entries.constData() + at);
        return true;
    }

    /// Whether a tag was given more than once: which of its values libtiff takes is not known here.
    bool hasRepeatedTags() const { return m_repeated; }

    bool has(quint16 tag) const
    {
        return std::any_of(std::begin(m_tags), std::begin(m_tags) + m_tagCount,
                           [tag](const Tag &known) { return known.tag == tag; });
    }

    double value(quint16 tag) const
    {
        for (const Tag &known : m_tags) {
            if (known.tag == tag)
                return known.value;
        }
        return 0;
    }

private:
    struct Tag
    {
        quint16 tag;
        double value;
    };

    bool isWithin(quint64 offset) const { return offset < quint64(std::max<qint64>(m_bytes.size(), 0)); }

    quint64 number(const char *at, int size) const
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            const quint64 byte = uchar(at[m_little ? size - 1 - i : i]);
            value = value << 8 | byte;
        }
        return value;
    }

    void readEntry(const char *entry)
    {
        static constexpr quint16 kTags[] = {256, 257, 258, 259, 262, 277, 278, 284, 322, 323};
        const auto tag = quint16(number(entry, 2));
        if (std::find(std::begin(kTags), std::end(kTags), tag) == std::end(kTags))
            return;
        const quint64 type = number(entry + 2, 2);
        // BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG, LONG8, SLONG8, IFD8; anything else declares no size.
        int size = 0;
        switch (type) {
        case 1:
        case 6:
            size = 1;
            break;
        case 3:
        case 8:
            size = 2;
            break;
        case 4:
        case 9:
        case 13:
            size = 4;
            break;
        case 16:
        case 17:
        case 18:
            size = 8;
            break;
        default:
            return;
        }
        const int countSize = m_big ? 8 : 4;
        const quint64 count = std::min<quint64>(number(entry + 4, countSize), 8);
        const char *field = entry + 4 + countSize;
        const int fieldSize = m_big ? 8 : 4;
        QByteArray values;
        if (count * size <= quint64(fieldSize))
            values = QByteArray(field, fieldSize);
        else if (const quint64 offset = number(field, fieldSize); isWithin(offset))
            values = m_bytes.read(qint64(offset), qint64(count) * size);
        double largest = 0;
        for (qint64 i = 0; (i + 1) * size <= values.size() && quint64(i) < count; ++i)
            largest = std::max(largest, double(number(values.constData() + i * size, size)));
        for (Tag &known : m_tags) {
            if (known.tag == tag) {
                known.value = std::max(known.value, largest);
                m_repeated = true;
                return;
            }
        }
        if (m_tagCount < int(std::size(m_tags)))
            m_tags[m_tagCount++] = {tag, largest};
    }

    const KTImageBytes &m_bytes;
    bool m_little = true;
    bool m_big = false;
    Tag m_tags[10] = {};
    int m_tagCount = 0;
    bool m_repeated = false;
};

std::optional<Declared> readTiff(const KTImageBytes &bytes)
{
    TiffDirectory directory(bytes);
    if (!directory.read())
        return std::nullopt;
    Declared declared;
    declared.width = directory.value(256);
    declared.height = directory.value(257);
    declared.reducesAsItDecodes = true;
    const double bits = std::max(directory.value(258), 1.0);
    const double samples = std::max(directory.value(277), 1.0);
    const double photometric = directory.value(262);
    const bool tiled = directory.value(322) > 0 && directory.value(323) > 0;
    // As KTTiffDecoder reads it: a row at a time when its layout allows, into a picture of its own
    // format; else through libtiff's RGBA interface, a band of rows in 32 bits at a time. A tag given
    // twice counts as the costliest layout.
    const bool planar = directory.value(284) > 1 && samples > 1;
    const bool byRows = !directory.hasRepeatedTags() && directory.has(262) && !tiled && !planar &&
                        (photometric <= 3 || photometric == 5 || photometric == 6);
    if (!byRows)
        declared.pixelBytes = directory.hasRepeatedTags() ? 8 : 4;
    else if (photometric <= 1)
        declared.pixelBytes = bits == 1 ? 1.0 / 8 : bits > 8 ? 2 : 1;
    else if (photometric == 3)
        declared.pixelBytes = 1;
    else
        declared.pixelBytes = bits > 8 ? 8 : 4;
    if (!byRows) {
        const double bandRows = tiled                      ? directory.value(323)
                                : directory.value(278) > 0 ? std::min(directory.value(278), declared.height)
                                                           : declared.height;
        const double across = tiled ? directory.value(322) : declared.width;
        // libtiff's buffer of a strip or tile of each plane (which it keeps to kMostTiffAllocation),
        // and the band of rows in 32 bits across the picture.
        const double planes = planar ? std::min(samples, 4.0) : 1;
        const double sampleBytes = bits * (planar ? 1 : samples) / 8;
        declared.bufferBytes =
            std::min(across * bandRows * sampleBytes, double(KTImageHeader::kMostTiffAllocation)) * planes +
            declared.width * bandRows * 4;
    }
    // JPEG strips or tiles (new and old style) may be progressive: their coefficients.
    const double compression = directory.value(259);
    if (compression == 6 || compression == 7)
        declared.bufferBytes += declared.pixels() * samples * sizeof(short);
    return declared;
}

std::optional<Declared> readDeclared(const KTImageBytes &bytes, KTImageHeader::Format format)
{
    const QByteArray head = bytes.read(0, 32);
    switch (format) {
    case KTImageHeader::Format::Png:
        return readPng(head);
    case KTImageHeader::Format::Gif:
        return readGif(bytes);
    case KTImageHeader::Format::Bmp:
        return readBmp(head);
    case KTImageHeader::Format::WebP:
        return readWebP(head);
    case KTImageHeader::Format::Tiff:
        return readTiff(bytes);
    default:
        return std::nullopt;
    }
}

/// A JPEG as decodeJpeg decodes it (KTImageUtils): at the smallest DCT scale covering the size asked,
/// reduced to it, or whole.
double ofJpeg(const KTImageBytes &bytes, std::optional<double> maxPixelSize, bool turned, double limit)
{
    const KTImageHeader header = KTImageHeader::read(bytes);
    const QSize stored = header.size();
    if (!header.isReadable() || !stored.isValid())
        return limit;
    if (!maxPixelSize) {
        return KTImageFileCheck::decodeBytes(header, stored, header.decodedFormat(),
                                             turned ? KTImageFileCheck::DecodeUse::WholeTurned
                                                    : KTImageFileCheck::DecodeUse::Whole);
    }
    const QSize target = KTSaveNResize::boundedSize(stored, *maxPixelSize);
    const int eighths = KTJpegDecoder::scaleCovering(stored, target);
    const QSize decoded(KTJpegDecoder::scaledSide(stored.width(), eighths),
                        KTJpegDecoder::scaledSide(stored.height(), eighths));
    return KTImageFileCheck::decodeBytes(header, decoded, header.decodedFormat(),
                                         KTImageFileCheck::DecodeUse::Scaled) +
           KTImageFileCheck::imageBytes(target, QImage::Format_RGB32);
}

} // namespace

double KTDecodeMemory::ofHeaders(qint64 fileBytes)
{
    return std::min(double(std::max<qint64>(fileBytes, 0)) + kWorkingBytes,
                    KTImageFileCheck::decodeLimitBytes(fileBytes));
}

double KTDecodeMemory::ofRawPreview(qint64 fileBytes)
{
    // The file's bytes, and a bitmap preview within them twice more: unpacked and as a picture.
    return std::min(3 * double(std::max<qint64>(fileBytes, 0)) + kWorkingBytes,
                    KTImageFileCheck::decodeLimitBytes(fileBytes));
}

double KTDecodeMemory::ofRawDevelopment(qint64 fileBytes)
{
    return KTImageFileCheck::decodeLimitBytes(fileBytes);
}

double KTDecodeMemory::ofPicture(const KTImageBytes &bytes, std::optional<double> maxPixelSize, bool turned)
{
    const double fileBytes = double(std::max<qint64>(bytes.size(), 0));
    const double limit = KTImageFileCheck::decodeLimitBytes(bytes.size());
    if (!bytes.isOpen() || fileBytes <= 0)
        return std::min(kWorkingBytes, limit);
    const KTImageHeader::Format format = KTImageHeader::formatOf(bytes);
    if (format == KTImageHeader::Format::Jpeg)
        return std::min(ofJpeg(bytes, maxPixelSize, turned, limit) + kWorkingBytes, limit);
    const std::optional<Declared> declared = readDeclared(bytes, format);
    if (!declared || declared->pixels() <= 0)
        return limit;
    const double pixels = declared->pixels();
    const double whole = pixels * declared->pixelBytes;
    double bytesHeld = fileBytes + declared->bufferBytes + kWorkingBytes;
    if (maxPixelSize) {
        const double scale = std::min(1.0, *maxPixelSize / std::max(declared->width, declared->height));
        const double target =
            std::ceil(declared->width * scale + 1) * std::ceil(declared->height * scale + 1) * 4;
        const double decodedWhole =
            declared->thumbnailPixelBytes > 0 ? pixels * declared->thumbnailPixelBytes : whole;
        const double converted = std::min(pixels * 4, KTImageFileCheck::kMostConvertedBytes);
        // A picture reduced as its rows come holds the reduction's bands, the conversion among them.
        bytesHeld += (declared->reducesAsItDecodes
                          ? std::min(decodedWhole + converted, KTImageFileCheck::kMostConvertedBytes)
                          : decodedWhole + converted) +
                     target;
        if (declared->decodesWhole)
            bytesHeld += pixels * 4;
    } else {
        // The picture, the 32-bit picture shown, and its upright copy.
        bytesHeld += whole + pixels * 4 + (turned ? whole : 0);
        if (declared->decodesWhole)
            bytesHeld += pixels * 4;
    }
    return std::min(bytesHeld, limit);
}

QSize KTDecodeMemory::declaredSize(const KTImageBytes &bytes)
{
    if (!bytes.isOpen() || bytes.size() <= 0)
        return {};
    const KTImageHeader::Format format = KTImageHeader::formatOf(bytes);
    if (format == KTImageHeader::Format::Jpeg) {
        const KTImageHeader header = KTImageHeader::read(bytes);
        return header.isReadable() ? header.size() : QSize();
    }
    const std::optional<Declared> declared = readDeclared(bytes, format);
    if (!declared || !(declared->width >= 1 && declared->width <= INT_MAX) ||
        !(declared->height >= 1 && declared->height <= INT_MAX))
        return {};
    return QSize(int(declared->width), int(declared->height));
}

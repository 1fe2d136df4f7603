/*
 * Builds image files in memory for decoding tests: SVG text, a black image with a white top-left
 * quarter, top-down BMPs in four pixel layouts, a BMP whose header announces no pixel bytes, and a
 * PNG with an eXIf chunk placed after IHDR. The BMP builders share bmpHeaders() and bmpRowBytes().
 * These write little-endian headers and round each row up to a multiple of 4 bytes.
 */
#include "KTFormatFixtures.h"

#include "KTDecodingFixtures.h"

#include <QList>

#include <algorithm>

namespace {

// Low byte first, since BMP fields are little-endian.
void appendLittle16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xff)).append(char(value >> 8));
}

void appendLittle32(QByteArray &bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xff));
}

/// The file header and a BITMAPINFOHEADER (40 bytes) or BITMAPV5HEADER (124 bytes) of a top-down
/// BMP; `dataOffset` is where the pixels start, after the colour table.
QByteArray bmpHeaders(QSize size, int bitsPerPixel, quint32 compression, quint32 dataOffset,
                      quint32 fileBytes, int colours, bool v5)
{
    QByteArray bytes("BM");
    appendLittle32(bytes, fileBytes);
    appendLittle32(bytes, 0);
    appendLittle32(bytes, dataOffset);
    appendLittle32(bytes, v5 ? 124 : 40);
    appendLittle32(bytes, quint32(size.width()));
    // A negative height marks the rows as stored top-down. The cast stores its two's-complement
    // bits.
    appendLittle32(bytes, quint32(-size.height()));
    appendLittle16(bytes, 1);
    appendLittle16(bytes, quint16(bitsPerPixel));
    appendLittle32(bytes, compression);
    // The image size field counts the pixel bytes after dataOffset.
    appendLittle32(bytes, fileBytes - dataOffset);
    appendLittle32(bytes, 2835); // 72 dpi
    appendLittle32(bytes, 2835);
    appendLittle32(bytes, quint32(colours));
    appendLittle32(bytes, 0);
    if (v5) {
        // Red, green, blue and alpha masks, then the sRGB colour space and zeros up to 124 bytes.
        for (quint32 mask : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u})
            appendLittle32(bytes, mask);
        bytes.append("BGRs", 4);
        // 60 bytes of the info header are written so far: 40, plus 16 for the four masks, plus 4
        // for the colour space tag.
        bytes.append(QByteArray(124 - 60, '\0'));
    }
    return bytes;
}

int bmpRowBytes(int width, int bitsPerPixel)
{
    // Rounds each row up to whole 32-bit words. For 3 pixels at 24 bits, that is 72 bits, and (72
    // + 31) / 32 = 3 words gives 12 bytes.
    return (width * bitsPerPixel + 31) / 32 * 4;
}

} // namespace

QByteArray makeSvg(QSize size)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                          "<rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>")
        .arg(size.width())
        .arg(size.height())
        .toUtf8();
}

QImage makeWhiteCornerImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // White only where x and y are both in the top-left half. Odd sizes round the white
            // part down, so a width of 5 gives 2 white columns.
            const bool white = x < size.width() / 2 && y < size.height() / 2;
            image.setPixel(x, y, white ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }
    return image;
}

QByteArray makeTopDownBmp(const QImage &image, KTBmpKind kind)
{
    // Converting to ARGB32 gives every kind one pixel format to read from.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QList<QRgb> table;
    // The table lists distinct colours in first-seen order. Mono1 is resized to exactly 2 entries,
    // padding with black, and Palette8 gets at least 1 entry even for an empty image.
    if (kind == KTBmpKind::Palette8 || kind == KTBmpKind::Mono1) {
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                if (!table.contains(argb.pixel(x, y)))
                    table.append(argb.pixel(x, y));
            }
        }
        table.resize(kind == KTBmpKind::Mono1 ? 2 : std::max<qsizetype>(table.size(), 1), qRgb(0, 0, 0));
    }
    const int bits = kind == KTBmpKind::Rgb24      ? 24
                     : kind == KTBmpKind::Palette8 ? 8
                     : kind == KTBmpKind::Mono1    ? 1
                                                   : 32;
    const bool v5 = kind == KTBmpKind::Argb32;
    const int rowBytes = bmpRowBytes(argb.width(), bits);
    // The 14-byte file header, then the info header, then 4 bytes per table entry. For a 2-colour
    // Mono1 image the pixels start at 14 + 40 + 8 = 62.
    const quint32 dataOffset = 14 + (v5 ? 124 : 40) + quint32(table.size()) * 4;
    const quint32 fileBytes = dataOffset + quint32(rowBytes * argb.height());
    QByteArray bytes =
        bmpHeaders(argb.size(), bits, v5 ? 3 : 0, dataOffset, fileBytes, int(table.size()), v5);
    // Each table entry is stored blue, green, red, then a zero byte.
    for (QRgb colour : std::as_const(table)) {
        bytes.append(char(qBlue(colour)))
            .append(char(qGreen(colour)))
            .append(char(qRed(colour)))
            .append('\0');
    }
    // Top-down: the first row stored is the image's top row.
    for (int y = 0; y < argb.height(); ++y) {
        // Rows start zeroed, so padding bytes and Mono1 bits for table entry 0 stay zero.
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            switch (kind) {
            case KTBmpKind::Rgb24:
                row[x * 3] = char(qBlue(pixel));
                row[x * 3 + 1] = char(qGreen(pixel));
                row[x * 3 + 2] = char(qRed(pixel));
                break;
            case KTBmpKind::Argb32:
                row[x * 4] = char(qBlue(pixel));
                row[x * 4 + 1] = char(qGreen(pixel));
                row[x * 4 + 2] = char(qRed(pixel));
                row[x * 4 + 3] = char(qAlpha(pixel));
                break;
            case KTBmpKind::Palette8:
                row[x] = char(table.indexOf(pixel));
                break;
            case KTBmpKind::Mono1:
                // Fills bits from the most significant end, so pixel 9 sets bit 0x40 of byte 1.
                if (table.indexOf(pixel) == 1)
                    row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
                break;
            }
        }
        bytes.append(row);
    }
    return bytes;
}

QByteArray makeHostileTopDownBmp(QSize size)
{
    // The declared file size equals the pixel offset, so the header announces zero pixel bytes,
    // and nothing follows the 16-entry colour table of this 4-bit image.
    const quint32 dataOffset = 14 + 40 + 16 * 4;
    QByteArray bytes = bmpHeaders(size, 4, 0, dataOffset, dataOffset, 16, false);
    for (int i = 0; i < 16; ++i)
        appendLittle32(bytes, quint32(i * 0x111111));
    return bytes;
}

QByteArray makePngWithExifOrientation(const QImage &image, int orientation)
{
    // Big-endian TIFF: the header, then the first directory of one entry, Orientation as a SHORT.
    QByteArray exif("MM\0\x2a\0\0\0\x08", 8);
    exif.append("\0\x01", 2);
    exif.append("\x01\x12\0\x03\0\0\0\x01", 8);
    // The SHORT value fills the first two bytes of the entry's four-byte value field, with the
    // high byte zero.
    exif.append(char(0)).append(char(orientation)).append("\0\0", 2);
    // A zero next-directory offset ends the directory chain.
    exif.append(QByteArray(4, '\0'));
    const QByteArray png = makePng(image);
    // The signature and IHDR (8 + 25 bytes), then the eXIf chunk.
    constexpr int kHeaderEnd = 8 + 25;
    return png.left(kHeaderEnd) + makePngChunk("eXIf", exif) + png.mid(kHeaderEnd);
}

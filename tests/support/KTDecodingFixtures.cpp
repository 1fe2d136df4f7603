/*
 * Builds small image files byte by byte for decoding tests: JPEGs carrying hand-written EXIF APP1
 * blocks, little-endian TIFF and DNG files, PNG chunks, RLE8 BMPs, and deflated or ZSTD payloads,
 * plus a helper that compares decoded pictures. The TIFF writers all follow one order:
 * tiffHeader() leaves a zero first-IFD offset at byte 4, image data is appended right after the
 * header, appendIfd() writes a directory with its out-of-line values at the end of the buffer, and
 * putLE32 then patches byte 4 with IFD0's offset. A directory that another one points at (IFD1,
 * Exif, interoperability, SubIFD) must be appended first, because its offset is needed as a value.
 * JPEG payloads come from Qt's writer or from libjpeg through encodeWithLibjpeg. Every function
 * builds fresh buffers and shares no mutable state.
 */
#include "KTDecodingFixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>
#include <zstd.h>

// In every pair of quadrant colours, at least one channel differs by 210 or more (top-right and
// bottom-left: blue 20 against 230), so each quadrant can still be told apart after lossy coding.
const QColor kQuadrantTopLeft(230, 20, 20);
const QColor kQuadrantTopRight(20, 200, 20);
const QColor kQuadrantBottomLeft(20, 20, 230);
const QColor kQuadrantBottomRight(240, 240, 240);

namespace {

// Codes written into a directory entry's type slot. Each builder below fills `value` with items of
// that type's size: 1 byte for BYTE and ASCII, 2 for SHORT and SSHORT, 4 for LONG and SLONG, 8 for
// SRATIONAL. Type 5 is written as a bare number at asShotNeutral.
enum TiffType : quint16
{
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kSShort = 8,
    kSLong = 9,
    kSRational = 10,
};

// One directory entry before layout; appendIfd decides from value.size() whether it sits inline in
// the 4-byte slot or out of line, so `value` must already hold exactly `count` items.
struct TiffEntry
{
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray value; // little-endian, `count` items of `type`
};

// Low byte first, matching the "II" order tiffHeader declares: 0x1234 appends 0x34 then 0x12.
void appendLE16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

// The same order for 32 bits: 0x01020304 appends 04 03 02 01.
void appendLE32(QByteArray &out, quint32 v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((v >> shift) & 0xff));
}

// Overwrites four bytes in place, so `at` + 3 must already exist; used to patch the header's
// first-IFD offset at byte 4 once IFD0 is written.
void putLE32(QByteArray &out, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xff);
}

// `count` is the number of values, not bytes; two shorts make 4 bytes and still fit inline.
TiffEntry shorts(quint16 tag, std::initializer_list<quint16> values)
{
    TiffEntry e{tag, kShort, quint32(values.size()), {}};
    for (quint16 v : values)
        appendLE16(e.value, v);
    return e;
}

// Each long takes 4 bytes, so a single long is inline and two or more go out of line.
TiffEntry longs(quint16 tag, std::initializer_list<quint32> values)
{
    TiffEntry e{tag, kLong, quint32(values.size()), {}};
    for (quint32 v : values)
        appendLE32(e.value, v);
    return e;
}

// Up to four bytes fit in the entry itself.
TiffEntry bytes(quint16 tag, std::initializer_list<quint8> values)
{
    TiffEntry e{tag, kByte, quint32(values.size()), {}};
    for (quint8 v : values)
        e.value.append(char(v));
    return e;
}

// The terminating NUL is stored and counted, so "R03" has count 4 and sits inline while "Camera"
// has count 7 and goes out of line.
TiffEntry ascii(quint16 tag, const char *text)
{
    QByteArray value(text);
    value.append('\0');
    return TiffEntry{tag, kAscii, quint32(value.size()), value};
}

// Each item is two 32-bit words, numerator then denominator, so even one rational (8 bytes) goes
// out of line; negative numbers keep their two's-complement bits through the cast.
TiffEntry srationals(quint16 tag, std::initializer_list<std::pair<qint32, qint32>> values)
{
    TiffEntry e{tag, kSRational, quint32(values.size()), {}};
    for (const auto &[num, den] : values) {
        appendLE32(e.value, quint32(num));
        appendLE32(e.value, quint32(den));
    }
    return e;
}

/// Appends an IFD at the (even) end of `file`, its long values right after it; returns its offset.
/// Offsets are relative to the start of `file`, which must begin with the TIFF header.
quint32 appendIfd(QByteArray &file, std::vector<TiffEntry> entries, quint32 nextIfd = 0)
{
    // Stable: a tag given twice keeps the order it was given in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.tag < b.tag; });
    // Directories start on an even offset: after an odd-length JPEG or string, one pad byte is
    // added first.
    if (file.size() % 2)
        file.append('\0');
    const quint32 ifdOffset = quint32(file.size());
    // Values start right after the directory: 2 bytes of count, 12 per entry and 4 for the
    // next-IFD link. Three entries at offset 100 put the values at 100 + 2 + 36 + 4 = 142.
    quint32 valuesOffset = ifdOffset + 2 + 12 * quint32(entries.size()) + 4;
    // Out-of-line values collect here and are appended after the link, so the offsets computed
    // from valuesOffset point at them.
    QByteArray values;
    appendLE16(file, quint16(entries.size()));
    for (const TiffEntry &e : entries) {
        appendLE16(file, e.tag);
        appendLE16(file, e.type);
        appendLE32(file, e.count);
        // A value of four bytes or less sits left-justified in the offset slot, zero-padded.
        if (e.value.size() <= 4) {
            QByteArray inline4 = e.value;
            inline4.resize(4, '\0');
            file.append(inline4);
        } else {
            // The slot holds this value's absolute offset in `file`, counted from the TIFF header.
            appendLE32(file, valuesOffset + quint32(values.size()));
            values.append(e.value);
            // Each out-of-line value starts on an even offset, so an odd-length value gets a pad
            // byte after it.
            if (values.size() % 2)
                values.append('\0');
        }
    }
    // Zero ends the chain; makeJpegWithExif passes IFD1's offset here to link IFD0 to it.
    appendLE32(file, nextIfd);
    file.append(values);
    return ifdOffset;
}

QByteArray tiffHeader()
{
    // The little-endian mark and the magic 42 ('*'), then a zero first-IFD offset that callers
    // overwrite with putLE32(…, 4, …).
    QByteArray header("II*\0", 4);
    appendLE32(header, 0); // first IFD, patched once it is written
    return header;
}

// Converting to RGB888 first gives Qt's JPEG writer three 8-bit channels, whatever the format of
// `image`.
QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image.convertToFormat(QImage::Format_RGB888));
    return data;
}

/// JPEG bytes of `image` coded progressively, with Huffman or arithmetic coding, by libjpeg.
QByteArray encodeJpegAs(const QImage &image, KTJpegCoding coding)
{
    // Rows are copied straight from RGB888 scanlines, so the three-bytes-a-pixel layout matches
    // the 3 components and JCS_RGB passed below.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    return encodeWithLibjpeg(
        rgb.size(), 3, JCS_RGB,
        [coding](jpeg_compress_struct &info) {
            // Quality 90 with tables forced to baseline; jpeg_simple_progression replaces the
            // single scan with libjpeg's standard progressive script, and only
            // ArithmeticProgressive switches the entropy coder to arithmetic.
            jpeg_set_quality(&info, 90, TRUE);
            jpeg_simple_progression(&info);
            info.arith_code = coding == KTJpegCoding::ArithmeticProgressive ? TRUE : FALSE;
        },
        [&rgb](int y, uchar *samples) {
            // Copies width × 3 bytes, the pixel data of the row without any scanline padding.
            std::copy_n(rgb.constScanLine(y), std::size_t(rgb.width()) * 3, samples);
        });
}

} // namespace

// Odd sizes give the extra column and row to the right and bottom quadrants: for 5 × 3, halfW is 2
// and halfH is 1, so top-left is 2 × 1 and bottom-right is 3 × 2; the four rectangles together
// cover every pixel.
QImage makeQuadrantImage(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    const int halfW = size.width() / 2;
    const int halfH = size.height() / 2;
    QPainter painter(&image);
    painter.fillRect(0, 0, halfW, halfH, kQuadrantTopLeft);
    painter.fillRect(halfW, 0, size.width() - halfW, halfH, kQuadrantTopRight);
    painter.fillRect(0, halfH, halfW, size.height() - halfH, kQuadrantBottomLeft);
    painter.fillRect(halfW, halfH, size.width() - halfW, size.height() - halfH, kQuadrantBottomRight);
    return image;
}

QImage makePhotoLikeImage(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            // Broad gradients plus a fine texture: what a JPEG encoder meets in a photograph.
            const int texture = int((x * 7 + y * 13) % 23) - 11;
            // (x·7 + y·13) % 23 lies in 0..22, so the texture runs from -11 to 11 (x = 1, y = 1
            // gives 20 - 11 = 9). Red ramps across the width and green down the height (x = 32 of
            // 64 gives 127 before texture), and clamping stops the texture from wrapping at either
            // end.
            row[3 * x] = uchar(std::clamp(x * 255 / size.width() + texture, 0, 255));
            row[3 * x + 1] = uchar(std::clamp(y * 255 / size.height() + texture, 0, 255));
            // Blue swings up to 60 around 128 in diagonal sine bands.
            row[3 * x + 2] =
                uchar(std::clamp(128 + int(60 * std::sin(x * 0.01 + y * 0.02)) + texture, 0, 255));
        }
    }
    return image;
}

QByteArray makeJpegWithExif(const QImage &image, int orientation, int quality, const QImage &exifThumbnail)
{
    QByteArray jpeg = encodeJpeg(image, quality);
    // With neither an orientation nor a thumbnail, Qt's bytes come back untouched, with no EXIF
    // block at all.
    if (orientation == 0 && exifThumbnail.isNull())
        return jpeg;

    QByteArray tiff = tiffHeader();
    quint32 ifd1 = 0;
    // The thumbnail JPEG is written into the TIFF before any directory so that its offset is
    // known. IFD1 then records compression 6 and the thumbnail's offset and byte length, all
    // relative to the TIFF header.
    if (!exifThumbnail.isNull()) {
        const QByteArray thumb = encodeJpeg(exifThumbnail, 80);
        const quint32 thumbOffset = quint32(tiff.size());
        tiff.append(thumb);
        ifd1 = appendIfd(tiff, {shorts(0x0103, {6}), longs(0x0201, {thumbOffset}),
                                longs(0x0202, {quint32(thumb.size())})});
    }
    std::vector<TiffEntry> ifd0{ascii(0x010f, "Vireotest"), ascii(0x0110, "Camera")};
    // An orientation of 0 or below writes no orientation entry, but a thumbnail still produces an
    // EXIF block with the make and model.
    if (orientation > 0)
        ifd0.push_back(shorts(0x0112, {quint16(orientation)}));
    // IFD0 is appended last, with IFD1 as its next directory (0 without a thumbnail), and its
    // offset is patched into the header.
    putLE32(tiff, 4, appendIfd(tiff, ifd0, ifd1));

    QByteArray app1("\xff\xe1", 2);
    // The six-byte Exif identifier precedes the TIFF data; the TIFF offsets count from the "II"
    // header, not from the identifier.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The big-endian segment length counts the payload and its own two bytes but not the marker: a
    // 100-byte payload gives 102, written 0x00 0x66. It must fit in 16 bits, which bounds how
    // large the thumbnail can be.
    const int length = payload.size() + 2;
    app1.append(char(length >> 8));
    app1.append(char(length & 0xff));
    app1.append(payload);
    // Right after SOI, ahead of Qt's JFIF APP0: readers look for EXIF in any APPn position.
    jpeg.insert(2, app1);
    return jpeg;
}

QByteArray makeJpegTaggedAdobeRgbInExif(const QImage &image, int quality)
{
    QImage untagged = image;
    // Clearing the colour space leaves the writer no profile of `image` to store, so the EXIF tags
    // below are the file's only colour information.
    untagged.setColorSpace(QColorSpace());
    QByteArray jpeg = encodeJpeg(untagged, quality);
    // As a camera set to Adobe RGB writes it: ColorSpace uncalibrated, interoperability index R03.
    QByteArray tiff = tiffHeader();
    // The chain is built bottom up: the interoperability directory first, then the Exif directory
    // pointing at it, then IFD0 pointing at the Exif directory, because each pointer needs its
    // target's offset.
    const quint32 interoperability = appendIfd(tiff, {ascii(0x0001, "R03")});
    // 0xFFFF is the uncalibrated value 65535 that the header describes.
    const quint32 exif = appendIfd(tiff, {shorts(0xA001, {0xFFFF}), longs(0xA005, {interoperability})});
    putLE32(tiff, 4, appendIfd(tiff, {ascii(0x010f, "Vireotest"), longs(0x8769, {exif})}));
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    // The same APP1 framing as makeJpegWithExif: the length is the payload plus its two length
    // bytes.
    app1.append(char((payload.size() + 2) >> 8));
    app1.append(char((payload.size() + 2) & 0xff));
    app1.append(payload);
    // Offset 2 puts the segment right after the SOI marker.
    jpeg.insert(2, app1);
    return jpeg;
}

QByteArray makeDatedJpegTaggedAdobeRgbInExif(const QImage &image, const char *taken, int quality)
{
    QImage untagged = image;
    untagged.setColorSpace(QColorSpace());
    QByteArray jpeg = encodeJpeg(untagged, quality);
    QByteArray tiff = tiffHeader();
    const quint32 interoperability = appendIfd(tiff, {ascii(0x0001, "R03")});
    // `taken` is stored with its NUL, so a 19-character date has count 20 and goes out of line.
    const quint32 exif =
        appendIfd(tiff, {ascii(0x9003, taken), shorts(0xA001, {0xFFFF}), longs(0xA005, {interoperability})});
    // Unlike the undated variant, IFD0 here also carries the model string.
    putLE32(tiff, 4,
            appendIfd(tiff, {ascii(0x010f, "Vireotest"), ascii(0x0110, "Camera"), longs(0x8769, {exif})}));
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    app1.append(char((payload.size() + 2) >> 8));
    app1.append(char((payload.size() + 2) & 0xff));
    app1.append(payload);
    jpeg.insert(2, app1);
    return jpeg;
}

QByteArray makeDng(const KTDngOptions &options)
{
    QByteArray file = tiffHeader();

    // CFA data: a flat mid-grey scene, slightly brighter towards the top-left corner.
    const int rw = options.rawSize.width();
    const int rh = options.rawSize.height();
    const quint32 rawOffset = quint32(file.size());
    // Values fall from 3000 at the top-left towards 1000: for 64 × 64, (0,0) gives 1000 +
    // 2000·128/128 = 3000 and (63,63) gives 1000 + 2000·2/128 = 1031. All stay below the 4095
    // written in rawEntries.
    for (int y = 0; y < rh; ++y) {
        for (int x = 0; x < rw; ++x)
            appendLE16(file, quint16(1000 + 2000 * (rw - x + rh - y) / (rw + rh)));
    }
    // Two bytes a sample, so 64 × 64 gives 8192 bytes.
    const quint32 rawBytes = quint32(file.size()) - rawOffset;

    // A given previewImage overrides previewSize; its own width and height then fill the preview
    // entries.
    const QImage preview = options.previewImage.isNull()
                               ? makeQuadrantImage(options.previewSize)
                               : options.previewImage.convertToFormat(QImage::Format_RGB888);
    QByteArray previewBytes;
    // Jpeg stores a whole JPEG stream as the strip, and Bitmap stores width × 3 bytes a row with
    // no padding. None leaves previewBytes empty, so previewOffset simply marks the end of the CFA
    // data.
    if (options.preview == KTDngPreview::Jpeg) {
        previewBytes = encodeJpeg(preview, 90);
    } else if (options.preview == KTDngPreview::Bitmap) {
        for (int y = 0; y < preview.height(); ++y)
            previewBytes.append(reinterpret_cast<const char *>(preview.constScanLine(y)),
                                preview.width() * 3);
    }
    const quint32 previewOffset = quint32(file.size());
    file.append(previewBytes);

    // The CFA directory describes 16-bit samples, one a pixel, in a single strip of `rh` rows,
    // with the 2 × 2 pattern 0,1,1,2 and 4095 as the largest value. Whether it becomes IFD0's own
    // image or a SubIFD depends on options.preview.
    const std::vector<TiffEntry> rawEntries{
        longs(0x00fe, {0}),         longs(0x0100, {quint32(rw)}), longs(0x0101, {quint32(rh)}),
        shorts(0x0102, {16}),       shorts(0x0103, {1}),          shorts(0x0106, {32803}),
        longs(0x0111, {rawOffset}), shorts(0x0115, {1}),          longs(0x0116, {quint32(rh)}),
        longs(0x0117, {rawBytes}),  shorts(0x828d, {2, 2}),       bytes(0x828e, {0, 1, 1, 2}),
        shorts(0xc61a, {0}),        longs(0xc61d, {4095})};

    // A neutral colour matrix and white balance keep the development independent of camera tables.
    TiffEntry asShotNeutral{0xc628, 5, 3, {}};
    // Type 5 is an unsigned rational written as numerator and denominator; three 1/1 values make
    // 24 bytes, stored out of line.
    for (int i = 0; i < 3; ++i) {
        appendLE32(asShotNeutral.value, 1);
        appendLE32(asShotNeutral.value, 1);
    }
    // The nine srationals at 0xc621 form the 3 × 3 identity matrix, row by row.
    std::vector<TiffEntry> ifd0{
        ascii(0x010f, "Vireotest"),
        ascii(0x0110, "DNG Camera"),
        shorts(0x0112, {quint16(options.orientation)}),
        bytes(0xc612, {1, 4, 0, 0}),
        ascii(0xc614, "Vireotest DNG Camera"),
        srationals(0xc621, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}),
        asShotNeutral};
    if (options.preview == KTDngPreview::None) {
        // Without a preview the CFA data is IFD0's own image, as some converters write it.
        ifd0.insert(ifd0.end(), rawEntries.begin(), rawEntries.end());
    } else {
        // The preview becomes IFD0's image with three 8-bit samples. Its 0x014a entry points at
        // the CFA directory, which appendIfd writes right here, before IFD0, so that its offset is
        // ready as the value.
        const bool jpeg = options.preview == KTDngPreview::Jpeg;
        ifd0.insert(ifd0.end(), {longs(0x00fe, {1}), longs(0x0100, {quint32(preview.width())}),
                                 longs(0x0101, {quint32(preview.height())}), shorts(0x0102, {8, 8, 8}),
                                 shorts(0x0103, {quint16(jpeg ? 7 : 1)}),
                                 shorts(0x0106, {quint16(jpeg ? 6 : 2)}), longs(0x0111, {previewOffset}),
                                 shorts(0x0115, {3}), longs(0x0116, {quint32(preview.height())}),
                                 longs(0x0117, {quint32(previewBytes.size())}),
                                 longs(0x014a, {appendIfd(file, rawEntries)})});
    }
    // In both branches IFD0 is written last, after any SubIFD, and its offset is patched into the
    // header.
    putLE32(file, 4, appendIfd(file, ifd0));
    return file;
}

// After the 8-byte signature, Qt's output starts with the 25-byte IHDR chunk that
// makePngClaimingSize and makePngWithLyingChunk cut at.
QByteArray makePng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return png;
}

QImage makeTwoColourIndexedImage(QSize size, QImage::Format format, QRgb zero, QRgb one, int otherColours)
{
    QImage image(size, format);
    QList<QRgb> table{zero, one};
    // The extra table entries are filler colours that no pixel uses.
    for (int i = 0; i < otherColours; ++i)
        table.append(qRgb(i, 255 - i, 128));
    image.setColorTable(table);
    const int halfWidth = size.width() / 2, halfHeight = size.height() / 2;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // For 4 × 4: columns 0–1 are index 0, rows 0–1 of columns 2–3 are index 1, and in the
            // bottom-right (2,2) has offsets summing to 0, so index 0, while (3,2) sums to 1, so
            // index 1.
            const int index = x < halfWidth    ? 0
                              : y < halfHeight ? 1
                                               : ((x - halfWidth) + (y - halfHeight)) % 2;
            // For an indexed format the value passed is a colour-table index, not a colour.
            image.setPixel(x, y, uint(index));
        }
    }
    return image;
}

QByteArray makePngChunk(const QByteArray &type, const QByteArray &data)
{
    // PNG stores lengths and CRCs big-endian, most significant byte first.
    const auto bigEndian32 = [](quint32 value) {
        const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return QByteArray(bytes, 4);
    };
    // CRC-32 computed bit by bit in reflected form over the type and data, but not the length,
    // starting from all ones and inverted at the end.
    quint32 crc = 0xffffffffu;
    for (const char byte : type + data) {
        crc ^= uchar(byte);
        // When the low bit is set, 0u - 1 is all ones and the polynomial is XORed in; otherwise
        // the mask is zero and the register only shifts.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(~crc);
}

QByteArray makePngClaimingSize(QSize claimed)
{
    const QByteArray png = makePng(makeQuadrantImage({16, 16}));
    // IHDR takes 4 length + 4 type + 13 data + 4 CRC = 25 bytes after the 8-byte signature, so the
    // rest of the file starts at 33.
    const qsizetype afterHeader = 8 + 25; // signature, IHDR
    QByteArray header(13, '\0');
    // Width then height, each big-endian: 300 becomes 00 00 01 2C. Bytes 10–12 stay zero.
    for (int i = 0; i < 4; ++i) {
        header[i] = char(quint32(claimed.width()) >> (24 - 8 * i));
        header[4 + i] = char(quint32(claimed.height()) >> (24 - 8 * i));
    }
    header[8] = 8; // bits per sample
    header[9] = 6; // RGBA
    // Only the header changes. The image data still codes 16 × 16 pixels in whatever layout Qt
    // chose, and the recomputed CRC keeps the new chunk itself well-formed.
    return png.left(8) + makePngChunk("IHDR", header) + png.mid(afterHeader);
}

QByteArray makePngWithLyingChunk(bool beforeImageData)
{
    const QByteArray png = makePng(makeQuadrantImage({16, 16}));
    const qsizetype afterHeader = 8 + 25;  // signature, IHDR
    // IEND is the last 12 bytes: zero length, type and CRC.
    const qsizetype end = png.size() - 12; // IEND
    // 0x5601bb69 bytes claimed, 400 there.
    const QByteArray lying = QByteArray("\x56\x01\xbb\x69iTXtXML:com.adobe.xmp", 25) + QByteArray(400, 'x');
    // The lying chunk replaces everything from the cut point on, including IEND. beforeImageData
    // cuts right after IHDR and drops the image data too; otherwise the cut falls just before
    // IEND. There is no CRC, because the file ends inside the claimed data.
    return png.left(beforeImageData ? afterHeader : end) + lying;
}

QByteArray makeTiffClaimingSize(QSize claimed, quint16 compression, KTTiffKind kind, int dataBytes,
                                KTTiffQuirk quirk)
{
    QByteArray file = tiffHeader();
    // A claimed size a JPEG strip can hold is what the strip holds.
    const QSize jpegSize = claimed.width() <= 256 && claimed.height() <= 256 ? claimed : QSize(16, 16);
    // For compression 7 the strip is a real JPEG of at most 256 × 256 pixels; any other
    // compression gets `dataBytes` zeros, so 0 gives an empty strip with a byte count of 0.
    const QByteArray strip =
        compression == 7 ? encodeJpeg(makeQuadrantImage(jpegSize), 90) : QByteArray(dataBytes, '\0');
    const quint32 stripOffset = quint32(file.size());
    file.append(strip);
    const auto width = quint32(claimed.width());
    const auto height = quint32(claimed.height());
    // Builds a LONG entry and only relabels its type, since SLONG has the same four-byte layout.
    const auto signedLong = [](quint16 tag, quint32 value) {
        TiffEntry entry = longs(tag, {value});
        entry.type = kSLong;
        return entry;
    };
    TiffEntry compressionEntry = shorts(0x0103, {compression});
    // SSHORT has SHORT's two-byte layout, so only the type changes.
    if (quirk == KTTiffQuirk::SignedCompression)
        compressionEntry.type = kSShort;
    const bool signedSize = quirk == KTTiffQuirk::SignedSize;
    std::vector<TiffEntry> ifd0{longs(0x00fe, {0}),
                                signedSize ? signedLong(0x0100, width) : longs(0x0100, {width}),
                                signedSize ? signedLong(0x0101, height) : longs(0x0101, {height}),
                                shorts(0x0102, {8, 8, 8}),
                                compressionEntry,
                                shorts(0x0106, {quint16(compression == 7 ? 6 : 2)}), // YCbCr, RGB
                                longs(0x0111, {stripOffset}),
                                shorts(0x0115, {3}),
                                longs(0x0116, {height}),
                                longs(0x0117, {quint32(strip.size())}),
                                shorts(0x011c, {1})};
    // After the claimed width, so that a reader taking the last one sees 16 pixels.
    if (quirk == KTTiffQuirk::WidthTwice)
        ifd0.push_back(longs(0x0100, {16}));
    // The DNG kind only adds identification entries; the image description is the same. With
    // WidthTwice, appendIfd's stable sort keeps the pushed width of 16 after the claimed one.
    if (kind == KTTiffKind::Dng) {
        ifd0.insert(ifd0.end(), {ascii(0x010f, "Vireotest"), ascii(0x0110, "Fuzzed"),
                                 bytes(0xc612, {1, 4, 0, 0}), ascii(0xc614, "Vireotest Fuzzed")});
    }
    putLE32(file, 4, appendIfd(file, ifd0));
    return file;
}

QByteArray makeTiffOfJpeg(const QByteArray &jpeg, QSize size, int components)
{
    QByteArray file = tiffHeader();
    const quint32 jpegOffset = quint32(file.size());
    file.append(jpeg);
    const auto width = quint32(size.width());
    const auto height = quint32(size.height());
    // One component means grey: a single 8-bit sample and photometric 1. Any other count is
    // written as three 8-bit samples with photometric 6, while samples-a-pixel takes `components`
    // as given.
    const bool grey = components == 1;
    std::vector<TiffEntry> ifd0{
        longs(0x00fe, {0}),          longs(0x0100, {width}),
        longs(0x0101, {height}),     grey ? shorts(0x0102, {8}) : shorts(0x0102, {8, 8, 8}),
        shorts(0x0103, {7}),         shorts(0x0106, {quint16(grey ? 1 : 6)}), // BlackIsZero, YCbCr
        longs(0x0111, {jpegOffset}), shorts(0x0115, {quint16(components)}),
        longs(0x0116, {height}),     longs(0x0117, {quint32(jpeg.size())}),
        shorts(0x011c, {1})};
    // The 2 × 2 subsampling entry is written only for colour.
    if (!grey)
        ifd0.push_back(shorts(0x0212, {2, 2}));
    putLE32(file, 4, appendIfd(file, ifd0));
    return file;
}

QByteArray makeDngWithRunawayLosslessTile()
{
    // 65535 is the largest side a JPEG frame header's 16-bit fields can hold.
    return makeDngWithLosslessTile({65535, 65535});
}

QByteArray makeDngWithLosslessTile(QSize frame)
{
    // A lossless JPEG (SOF3) of two 16-bit components declaring `frame`: a Huffman table of the one
    // 1-bit code of a difference of 0, a scan of both predicting from the left, then zeros.
    QByteArray ljpeg("\xff\xd8", 2);
    ljpeg.append(QByteArray("\xff\xc4\x00\x14\x00", 5) + char(1) + QByteArray(15, '\0') + char(0));
    ljpeg.append(QByteArray("\xff\xc3\x00\x0e\x10", 5));
    // The frame header stores height, then width, each as two big-endian bytes; only the low 16
    // bits of each side are kept.
    for (const int side : {frame.height(), frame.width()}) {
        ljpeg.append(char((side >> 8) & 0xff));
        ljpeg.append(char(side & 0xff));
    }
    ljpeg.append(QByteArray("\x02\x01\x11\x00\x02\x11\x00", 7));
    ljpeg.append(QByteArray("\xff\xda\x00\x0a\x02\x01\x00\x02\x00\x01\x00\x00", 12));
    // Enough bytes for the RAW data its 256 x 256 pixels declare (LibRaw's rule of 8 a byte).
    ljpeg.append(QByteArray(8300, '\0'));
    ljpeg.append("\xff\xd9", 2);

    // The tile sits right after the header. The directory declares 256 × 256 16-bit CFA pixels in
    // one 256 × 256 tile at tileOffset, with the whole lossless stream's length as its byte count
    // and 65535 as the largest value.
    QByteArray file = tiffHeader();
    const quint32 tileOffset = quint32(file.size());
    file.append(ljpeg);
    putLE32(
        file, 4,
        appendIfd(file,
                  {longs(0x00fe, {0}), longs(0x0100, {256}), longs(0x0101, {256}), shorts(0x0102, {16}),
                   shorts(0x0103, {7}), shorts(0x0106, {32803}), ascii(0x010f, "Vireotest"),
                   ascii(0x0110, "DNG Camera"), shorts(0x0115, {1}), longs(0x0142, {256}),
                   longs(0x0143, {256}), longs(0x0144, {tileOffset}), longs(0x0145, {quint32(ljpeg.size())}),
                   shorts(0x828d, {2, 2}), bytes(0x828e, {0, 1, 1, 2}), bytes(0xc612, {1, 4, 0, 0}),
                   ascii(0xc614, "Vireotest DNG Camera"), shorts(0xc61a, {0}), longs(0xc61d, {65535})}));
    return file;
}

QByteArray makeDngClaimingRawSize(QSize claimed)
{
    QByteArray file = tiffHeader();
    const quint32 dataOffset = quint32(file.size());
    // The strip always holds 2000 bytes of 0x10 whatever `claimed` is, so a large claim declares
    // far more pixels than the data can code.
    const QByteArray data(2000, '\x10');
    file.append(data);
    const auto width = quint32(claimed.width());
    const auto height = quint32(claimed.height());
    putLE32(
        file, 4,
        appendIfd(file, {longs(0x00fe, {0}), longs(0x0100, {width}), longs(0x0101, {height}),
                         shorts(0x0102, {16}), shorts(0x0103, {7}), shorts(0x0106, {32803}),
                         ascii(0x010f, "Vireotest"), ascii(0x0110, "DNG Camera"), longs(0x0111, {dataOffset}),
                         shorts(0x0115, {1}), longs(0x0116, {height}), longs(0x0117, {quint32(data.size())}),
                         shorts(0x828d, {2, 2}), bytes(0x828e, {0, 1, 1, 2}), bytes(0xc612, {1, 4, 0, 0}),
                         ascii(0xc614, "Vireotest DNG Camera"), shorts(0xc61a, {0}), longs(0xc61d, {4095})}));
    return file;
}

QByteArray makeJpegClaimingSize(QSize claimed, int trailerBytes, KTJpegCoding coding, KTJpegQuirk quirk)
{
    const QImage picture = makeQuadrantImage({16, 16});
    QByteArray jpeg =
        coding == KTJpegCoding::Baseline ? encodeJpeg(picture, 90) : encodeJpegAs(picture, coding);
    // The segments after SOI, up to the frame header: its height and width follow its length and
    // precision.
    qsizetype offset = 2;
    // Walks segments from just after SOI: each two-byte big-endian length counts itself, so the
    // next marker is at offset + 2 + length. The walk stops at the first frame marker, or when
    // fewer than ten bytes are left, which would not cover the frame header's bytes 5–8.
    while (offset + 9 < jpeg.size() && !isJpegFrameMarker(uchar(jpeg[offset + 1])))
        offset += 2 + ((uchar(jpeg[offset + 2]) << 8) | uchar(jpeg[offset + 3]));
    // With no frame header inside the data, an empty array is returned.
    if (offset + 9 >= jpeg.size())
        return {};
    // From the marker, the length is at +2, the precision at +4, the height at +5 and the width at
    // +7, both big-endian: claiming 300 × 200 writes 00 C8, then 01 2C.
    jpeg[offset + 5] = char(claimed.height() >> 8);
    jpeg[offset + 6] = char(claimed.height() & 0xff);
    jpeg[offset + 7] = char(claimed.width() >> 8);
    jpeg[offset + 8] = char(claimed.width() & 0xff);
    switch (quirk) {
    case KTJpegQuirk::None:
        break;
    case KTJpegQuirk::StrayBytesBeforeFrame:
        // Inserting at `offset` puts the bytes just before the frame marker; the header was
        // already patched, so the shift does not matter.
        jpeg.insert(offset, QByteArray("\x00\x11\x22", 3));
        break;
    case KTJpegQuirk::EmptySegmentBeforeFrame:
        // APP15 whose length (0) does not even count its own two bytes.
        jpeg.insert(offset, QByteArray("\xff\xef\x00\x00", 4));
        break;
    }
    // The trailer zeros come after the EOI marker.
    return jpeg + QByteArray(trailerBytes, '\0');
}

QByteArray makeBilevelTiff(QSize size, quint16 compression)
{
    const auto width = quint32(size.width());
    const auto height = quint32(size.height());
    // Bytes a row, rounded up: 17 pixels need 3.
    const qsizetype rowBytes = (qsizetype(width) + 7) / 8;
    QByteArray strip;
    if (compression == 4) {
        // CCITT G4 codes a white row below a white row as one vertical-mode code, a single 1 bit;
        // the end of the page is two EOL codes.
        strip = QByteArray(qsizetype((quint64(height) + 7) / 8), '\xff');
        // One set bit a row: 10 rows take two bytes, and shifting 0xff left by 8 - 2 leaves 0xC0
        // in the low byte, so only the top 2 bits of the last byte are set.
        if (height % 8)
            strip[strip.size() - 1] = char(0xff << (8 - height % 8));
        strip.append(QByteArray("\x00\x10\x01", 3));
    } else {
        // Any compression other than 4 gets ZSTD data of `height` all-zero rows; zero is white
        // under photometric 0.
        strip = zstdOfRepeatedRow(QByteArray(rowBytes, '\0'), height);
    }
    QByteArray file = tiffHeader();
    const quint32 stripOffset = quint32(file.size());
    file.append(strip);
    // One 1-bit sample a pixel, and the whole page in one strip.
    putLE32(file, 4,
            appendIfd(file, {longs(0x00fe, {0}), longs(0x0100, {width}), longs(0x0101, {height}),
                             shorts(0x0102, {1}), shorts(0x0103, {compression}), shorts(0x0106, {0}),
                             longs(0x0111, {stripOffset}), shorts(0x0115, {1}), longs(0x0116, {height}),
                             longs(0x0117, {quint32(strip.size())})}));
    return file;
}

QByteArray makeBilevelPng(QSize size)
{
    // Grey colour type at one bit a pixel, so every set bit is white.
    return makeFlatPng(size, 0, 1);
}

QByteArray makeFlatPng(QSize size, int colourType, int bitDepth)
{
    const auto bigEndian = [](quint32 value) {
        const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return QByteArray(bytes, 4);
    };
    // Width, height, bit depth, colour type, Deflate, adaptive filters, no interlace.
    const QByteArray header = bigEndian(quint32(size.width())) + bigEndian(quint32(size.height())) +
                              char(bitDepth) + char(colourType) + QByteArray("\x00\x00\x00", 3);
    // Samples a pixel by colour type: 2 gives 3, 4 gives 2, 6 gives 4, and 0 or any other value
    // gives 1.
    const int samples = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // Each row: filter 0 and white pixels (every bit set).
    QByteArray row(1 + int((qint64(size.width()) * samples * bitDepth + 7) / 8), '\xff');
    // A row is its bits rounded up to bytes plus the filter byte: 10 RGBA pixels at 8 bits give 40
    // + 1 = 41 bytes, and 10 pixels of 1-bit grey give 2 + 1 = 3.
    row[0] = 0;
    // Level 9 deflate, fed the same row buffer once for each row.
    z_stream stream = {};
    deflateInit(&stream, 9);
    QByteArray data;
    std::vector<uchar> out(1 << 16);
    // The loop runs height + 1 times; the extra pass feeds no input and sends Z_FINISH to close
    // the stream.
    for (int y = 0; y <= size.height(); ++y) {
        const bool last = y == size.height();
        stream.next_in = reinterpret_cast<Bytef *>(row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        // Output is drained in 64 KiB pieces; a completely filled buffer means deflate may hold
        // more, so the loop repeats until some space is left.
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            data.append(reinterpret_cast<const char *>(out.data()), qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // Signature, IHDR, one IDAT holding the whole stream, and an empty IEND, in that order.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + makePngChunk("IHDR", header) + makePngChunk("IDAT", data) +
           makePngChunk("IEND", {});
}

QByteArray makeRle8Bmp(QSize size, int rows)
{
    const auto appendLE = [](QByteArray &out, quint32 value, int length) {
        for (int i = 0; i < length; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
    };
    // The first rows in runs of 255 pixels of colour 1, each row ended by its code, then the end
    // of the bitmap.
    QByteArray pixels;
    // Only the first min(rows, height) rows get runs. Each run is a count of at most 255 followed
    // by colour index 1, so a 600-pixel row gives runs of 255, 255 and 90.
    for (int row = 0; row < std::min(rows, size.height()); ++row) {
        for (int left = size.width(); left > 0; left -= 255) {
            pixels.append(char(std::min(left, 255)));
            pixels.append('\x01');
        }
        pixels.append(QByteArray("\x00\x00", 2));
    }
    pixels.append(QByteArray("\x00\x01", 2));
    QByteArray palette;
    // 256 grey entries of four bytes: i · 0x010101 repeats i in the three colour bytes, and the
    // fourth byte is zero.
    for (int i = 0; i < 256; ++i)
        appendLE(palette, quint32(i) * 0x010101u, 4);
    constexpr int kHeaders = 14 + 40;
    QByteArray file("BM", 2);
    // File size: 14 + 40 = 54 bytes of headers, 1024 of palette, then the pixel codes.
    appendLE(file, quint32(kHeaders + palette.size() + pixels.size()), 4);
    appendLE(file, 0, 4);
    // Offset of the pixel codes: 54 + 1024 = 1078.
    appendLE(file, quint32(kHeaders + palette.size()), 4);
    appendLE(file, 40, 4);
    appendLE(file, quint32(size.width()), 4);
    // A positive height, which in BMP means the rows are stored bottom-up, so the coded rows form
    // the bottom of the picture.
    appendLE(file, quint32(size.height()), 4);
    appendLE(file, 1, 2);                      // planes
    appendLE(file, 8, 2);                      // bits a pixel
    appendLE(file, 1, 4);                      // RLE8
    appendLE(file, quint32(pixels.size()), 4); // image bytes
    appendLE(file, 2835, 4);
    appendLE(file, 2835, 4);
    // 256 colours in use, matching the palette written above.
    appendLE(file, 256, 4);
    appendLE(file, 0, 4);
    return file + palette + pixels;
}

QByteArray makeYCbCrTiff(QSize size, int horizontal, int vertical)
{
    const QImage picture = makeQuadrantImage(size);
    const auto width = quint32(size.width());
    const auto height = quint32(size.height());
    // Each block of horizontal x vertical pixels: its luma row by row, then the block's Cb and Cr
    // (ITU-R BT.601, the full range the default reference black and white give).
    QByteArray strip;
    // Blocks run left to right, top to bottom; the min clamps repeat the last column or row when
    // `size` is not a multiple of the block.
    for (int y = 0; y < size.height(); y += vertical) {
        for (int x = 0; x < size.width(); x += horizontal) {
            double cb = 0, cr = 0;
            for (int dy = 0; dy < vertical; ++dy) {
                for (int dx = 0; dx < horizontal; ++dx) {
                    const QColor c = picture.pixelColor(std::min(x + dx, size.width() - 1),
                                                        std::min(y + dy, size.height() - 1));
                    // BT.601 luma; for the top-left red (230, 20, 20) it is 68.77 + 11.74 + 2.28 =
                    // 82.79, stored as 83.
                    const double luma = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
                    strip.append(char(std::lround(luma)));
                    // Chroma is summed over the block, then averaged; for that red, Cb = (20 -
                    // 82.79)/1.772 = -35.43 and Cr = (230 - 82.79)/1.402 = 105.0.
                    cb += (c.blue() - luma) / 1.772;
                    cr += (c.red() - luma) / 1.402;
                }
            }
            const double n = horizontal * vertical;
            // Offset by 128, rounded and clamped to 0..255: that red gives Cb 93 and Cr 233.
            strip.append(char(std::clamp(std::lround(128 + cb / n), 0L, 255L)));
            strip.append(char(std::clamp(std::lround(128 + cr / n), 0L, 255L)));
        }
    }
    QByteArray file = tiffHeader();
    const quint32 stripOffset = quint32(file.size());
    file.append(strip);
    // Uncompressed, photometric 6, three chunky samples, and the subsampling pair exactly as
    // given.
    putLE32(file, 4,
            appendIfd(file, {longs(0x00fe, {0}), longs(0x0100, {width}), longs(0x0101, {height}),
                             shorts(0x0102, {8, 8, 8}), shorts(0x0103, {1}), shorts(0x0106, {6}),
                             longs(0x0111, {stripOffset}), shorts(0x0115, {3}), longs(0x0116, {height}),
                             longs(0x0117, {quint32(strip.size())}), shorts(0x011c, {1}),
                             shorts(0x0212, {quint16(horizontal), quint16(vertical)})}));
    return file;
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opens and every byte is written; an empty `bytes` writes an empty
    // file and still returns true. The file closes when `file` leaves scope.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool isJpegFrameMarker(uchar marker)
{
    // C2 (progressive) and C3 (lossless) count as frames here.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

QByteArray encodeWithLibjpeg(QSize size, int components, int colourSpace,
                             const std::function<void(jpeg_compress_struct &)> &setUp,
                             const std::function<void(int y, uchar *samples)> &fillRow)
{
    jpeg_compress_struct info = {};
    jpeg_error_mgr errors = {};
    // libjpeg's standard error manager ends the process on a fatal error rather than returning.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long length = 0;
    // libjpeg allocates and grows `buffer` itself; it is released with free only after its bytes
    // are copied below.
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = JDIMENSION(size.width());
    info.image_height = JDIMENSION(size.height());
    info.input_components = components;
    info.in_color_space = J_COLOR_SPACE(colourSpace);
    // The size, components and colour space must be set before jpeg_set_defaults, which reads
    // in_color_space; setUp runs afterwards, so its settings override the defaults.
    jpeg_set_defaults(&info);
    setUp(info);
    jpeg_start_compress(&info, TRUE);
    // One reusable row of width × components samples.
    std::vector<JSAMPLE> row(std::size_t(size.width()) * std::size_t(components));
    // Each jpeg_write_scanlines call advances next_scanline by one, so fillRow sees y from 0 to
    // height - 1 in order.
    while (info.next_scanline < info.image_height) {
        fillRow(int(info.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied into a QByteArray before the libjpeg buffer is freed.
    const QByteArray jpeg(reinterpret_cast<const char *>(buffer), qsizetype(length));
    std::free(buffer);
    return jpeg;
}

QByteArray zstdOfRepeatedRow(const QByteArray &row, quint32 rows)
{
    QByteArray compressed;
    ZSTD_CCtx *context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 19);
    // Output chunks of the size ZSTD recommends for streaming.
    std::vector<char> out(ZSTD_CStreamOutSize());
    // The loop makes rows + 1 passes: each of the first `rows` feeds `row` with ZSTD_e_continue,
    // and the last feeds nothing with ZSTD_e_end to close the frame.
    for (quint32 y = 0; y <= rows; ++y) {
        ZSTD_inBuffer in{row.constData(), y < rows ? std::size_t(row.size()) : 0, 0};
        const ZSTD_EndDirective end = y < rows ? ZSTD_e_continue : ZSTD_e_end;
        std::size_t left = 0;
        // For continue, the loop repeats until the row is consumed; for end, until
        // ZSTD_compressStream2 reports nothing left to flush. An error code also stops it, keeping
        // whatever was already written.
        do {
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            left = ZSTD_compressStream2(context, &output, &in, end);
            compressed.append(out.data(), qsizetype(output.pos));
        } while (ZSTD_isError(left) == 0 && (end == ZSTD_e_end ? left != 0 : in.pos < in.size));
    }
    ZSTD_freeCCtx(context);
    return compressed;
}

int largestChannelDifference(const QImage &a, const QImage &b, QImage::Format format)
{
    const QImage left = a.convertToFormat(format);
    const QImage right = b.convertToFormat(format);
    int largest = 0;
    // The loop covers `a`'s size, so `b` must be at least as large, as the header requires.
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
            // Alpha counts too: pixels (10, 20, 30, 255) and (12, 15, 30, 255) give 5.
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

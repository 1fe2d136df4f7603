/*
 * Builds GIF, TIFF and WebP files for tests, some through libtiff and libwebp, others assembled
 * byte by byte so that a few bytes declare a large picture, huge tiles or many directories. The
 * little-endian appenders feed RIFF chunks and TIFF directory entries. gifLzw turns a stream of
 * palette indices into GIF data sub-blocks, which gifFile wraps in a header and a colour table.
 * makeTiffLayout writes through libtiff into a temporary file and reads it back, while the Zstd
 * TIFF builders point every strip or tile at one shared compressed stream. Each builder uses only
 * its own locals.
 */
#include "KTHostileRasterFixtures.h"

#include "KTDecodingFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <vector>

#include <tiffio.h>
#include <webp/encode.h>

namespace {

// Writes the low 16 bits of `v`, low byte first; higher bits are dropped, so 0x12345 becomes the
// bytes 45 23.
void appendLE16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// Three bytes, low first, the width VP8X and ANMF use for their sizes minus one.
void appendLE24(QByteArray &out, quint32 v)
{
    appendLE16(out, v);
    out.append(char((v >> 16) & 0xff));
}

void appendLE32(QByteArray &out, quint32 v)
{
    appendLE16(out, v);
    appendLE16(out, v >> 16);
}

/// A RIFF chunk: its four-character type, its length, its data padded to an even length.
QByteArray riffChunk(const char *type, const QByteArray &data)
{
    // The length field counts the data alone, not the pad byte: 5 bytes of data give a chunk of 8
    // + 5 + 1 = 14 bytes.
    QByteArray chunk(type, 4);
    appendLE32(chunk, quint32(data.size()));
    chunk.append(data);
    if (data.size() % 2)
        chunk.append('\0');
    return chunk;
}

QByteArray riffWebP(const QByteArray &chunks)
{
    QByteArray file("RIFF", 4);
    // The RIFF size covers the "WEBP" tag and the chunks, not the eight bytes of "RIFF" and the
    // size field itself.
    appendLE32(file, quint32(4 + chunks.size()));
    file.append("WEBP", 4);
    file.append(chunks);
    return file;
}

/// The samples of one stored row of `picture` in `layout`, before packing: one value a sample.
std::vector<quint32> rowSamples(const QImage &picture, int y, const KTTiffLayout &layout)
{
    std::vector<quint32> samples;
    // The largest sample value of `bits`, capped at 16 bits: 255 for 8 bits, 15 for 4, 1 for 1.
    const int most = (1 << std::min(layout.bits, 16)) - 1;
    for (int x = 0; x < picture.width(); ++x) {
        const QRgb pixel = picture.pixel(x, y);
        const int grey = qGray(pixel);
        // Scaling from 0 to 255 rounds down: grey 128 at 4 bits gives 128 * 15 / 255 = 7, and at 1
        // bit only 255 gives 1.
        const auto scaled = [&](int value) { return quint32(value * most / 255); };
        switch (layout.kind) {
        case KTTiffLayout::Kind::MinIsWhite:
            samples.push_back(quint32(most) - scaled(grey));
            break;
        // Palette indices are the grey scaled to `bits`, so a grey ramp walks the colour map.
        case KTTiffLayout::Kind::MinIsBlack:
        case KTTiffLayout::Kind::Palette:
            samples.push_back(scaled(grey));
            break;
        case KTTiffLayout::Kind::Rgba:
            samples.insert(samples.end(), {scaled(qRed(pixel)), scaled(qGreen(pixel)), scaled(qBlue(pixel)),
                                           scaled(qAlpha(pixel))});
            break;
        // CMYK ignores `bits`: the inks are 255 minus red, green and blue, and black is the grey
        // capped at 40, values that fit 8-bit samples.
        case KTTiffLayout::Kind::Cmyk:
            samples.insert(samples.end(), {quint32(255 - qRed(pixel)), quint32(255 - qGreen(pixel)),
                                           quint32(255 - qBlue(pixel)), quint32(std::min(40, grey))});
            break;
        // Every other kind, Rgb and YCbCrJpeg among them, gives red, green and blue.
        default:
            samples.insert(samples.end(), {scaled(qRed(pixel)), scaled(qGreen(pixel)), scaled(qBlue(pixel))});
            break;
        }
    }
    return samples;
}

/// Packs samples of `bits` each, the first in the high bits, rows padded to bytes.
std::vector<uint8_t> packed(const std::vector<quint32> &samples, int bits)
{
    std::vector<uint8_t> bytes;
    // Eight bits keep each sample's low byte.
    if (bits == 8) {
        for (quint32 s : samples)
            bytes.push_back(uint8_t(s));
    } else if (bits == 16) {
        // Sixteen-bit samples go in the host's byte order.
        for (quint32 s : samples) {
            const auto value = uint16_t(s);
            const auto *raw = reinterpret_cast<const uint8_t *>(&value);
            bytes.insert(bytes.end(), raw, raw + 2);
        }
    } else {
        // Below eight bits each sample is shifted into its place, so `bits` must divide 8 for none
        // to straddle two bytes: at 4 bits sample 0 fills bits 7 to 4 and sample 1 bits 3 to 0,
        // and an odd count leaves the last low nibble zero.
        bytes.assign((samples.size() * std::size_t(bits) + 7) / 8, 0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::size_t bit = i * std::size_t(bits);
            bytes[bit / 8] |= uint8_t(samples[i] << (8 - bits - int(bit % 8)));
        }
    }
    return bytes;
}

/// A GIF's LZW codes of `count` indices (`indexAt(i)` each) of `minimumCodeSize` bits, in data
/// sub-blocks: a clear code first, no other, the table kept once it is full.
template <typename IndexAt> QByteArray gifLzw(qint64 count, int minimumCodeSize, const IndexAt &indexAt)
{
    // The GIF limit: codes never exceed 12 bits.
    constexpr int kMostCodes = 4096;
    // The clear code is 2 to the power of minimumCodeSize and end-of-information the code after
    // it; for a minimum size of 8 they are 256 and 257.
    const int clear = 1 << minimumCodeSize;
    // The code of each string followed by each index, 0 for none.
    std::vector<uint16_t> child(std::size_t(kMostCodes) * 256, 0);
    QByteArray codes;
    quint64 bits = 0;
    int bitCount = 0;
    int codeSize = minimumCodeSize + 1;
    // Packs codes least significant bit first, flushing whole bytes and keeping the remainder in
    // `bits`.
    const auto putCode = [&](int code) {
        bits |= quint64(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            codes.append(char(bits & 0xff));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    putCode(clear);
    // New strings are numbered from just past end-of-information: 258 for a minimum size of 8.
    int next = clear + 2;
    // A string is named by its code, and a single index is its own code, so the walk starts from
    // the first index.
    int string = count > 0 ? indexAt(0) : 0;
    for (qint64 i = 1; i < count; ++i) {
        const int index = indexAt(i);
        const std::size_t slot = std::size_t(string) * 256 + std::size_t(index);
        // Zero marks no entry, which no real entry can be since entries start at clear + 2.
        if (child[slot] != 0) {
            string = child[slot];
            continue;
        }
        // The longest known string ends here: its code goes out, and that string plus this index
        // becomes a new entry while the table has room.
        putCode(string);
        // Once 4096 entries exist no more are made and no clear is sent, so later codes stay 12
        // bits and reuse the full table.
        if (next < kMostCodes) {
            // With a minimum code size of 2, codes start at 3 bits and grow to 4 once entry 8 has
            // been made.
            child[slot] = uint16_t(next++);
            // The decoder makes each entry one code later, and widens its codes then.
            if (next - 1 == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        string = index;
    }
    // The last open string, then end-of-information, then any leftover bits padded with zeros to a
    // byte.
    putCode(string);
    putCode(clear + 1);
    if (bitCount > 0)
        codes.append(char(bits & 0xff));
    // The data starts with the minimum code size, then sub-blocks of at most 255 bytes, each
    // preceded by its length, and ends with an empty block.
    QByteArray blocks;
    blocks.append(char(minimumCodeSize));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        blocks.append(char(block.size()));
        blocks.append(block);
    }
    blocks.append('\0');
    return blocks;
}

/// A GIF of one picture of `lzw` codes at `frame` on a logical screen of `screen`.
/// One entry of a little-endian TIFF directory: its value itself, or the offset of its values.
struct DirectoryEntry
{
    // Type 3 is SHORT and 4 is LONG, as the TIFF standard numbers them.
    quint16 tag, type;
    quint32 count, value;
};

/// Appends a directory of `entries` (in the order of their tags) at the (even) end of `file`, whose
/// next directory is at `next`, and points the header at it when it is the first.
void appendDirectory(QByteArray &file, const std::vector<DirectoryEntry> &entries, quint32 next)
{
    // Directories start on an even offset, as TIFF requires.
    if (file.size() % 2)
        file.append('\0');
    const auto directory = quint32(file.size());
    // A zero first-directory offset in the header means none is linked yet; later calls leave it,
    // so further directories are reached only through `next`.
    if (file.mid(4, 4) == QByteArray(4, '\0')) {
        for (int i = 0; i < 4; ++i)
            file[4 + i] = char((directory >> (8 * i)) & 0xff);
    }
    appendLE16(file, quint32(entries.size()));
    for (const DirectoryEntry &e : entries) {
        appendLE16(file, e.tag);
        appendLE16(file, e.type);
        appendLE32(file, e.count);
        // A single SHORT sits in the first two bytes of the value field, so only its low 16 bits
        // are kept.
        appendLE32(file, e.type == 3 && e.count == 1 ? (e.value & 0xffff) : e.value);
    }
    appendLE32(file, next);
}

/// Appends 8 bits for each of `samples` samples at the (even) end of `file`; returns their offset.
quint32 appendBitsPerSample(QByteArray &file, int samples)
{
    // Written as an array of SHORTs elsewhere in the file, since more than two of them do not fit
    // in an entry's four value bytes.
    if (file.size() % 2)
        file.append('\0');
    const auto offset = quint32(file.size());
    for (int i = 0; i < samples; ++i)
        appendLE16(file, 8);
    return offset;
}

QByteArray gifFile(QSize screen, QRect frame, const QList<QRgb> &colours, bool interlaced, int transparent,
                   const QByteArray &lzw)
{
    QByteArray file("GIF89a", 6);
    appendLE16(file, quint32(screen.width()));
    appendLE16(file, quint32(screen.height()));
    file.append(char(0x80 | 7)); // a global table of 256 colours
    // The two zero bytes after the flags are the background index and the pixel aspect ratio.
    file.append('\0');
    file.append('\0');
    for (int i = 0; i < 256; ++i) {
        // Colours past the picture's table are padded with black, so the table always holds 256.
        const QRgb colour = i < colours.size() ? colours[i] : qRgb(0, 0, 0);
        file.append(char(qRed(colour)));
        file.append(char(qGreen(colour)));
        file.append(char(qBlue(colour)));
    }
    // A graphic control extension whose flags byte 1 marks `transparent` as the transparent index,
    // with no delay; a negative `transparent` writes none.
    if (transparent >= 0)
        file.append(QByteArray("\x21\xf9\x04\x01\x00\x00", 6) + char(transparent) + '\0');
    // The image descriptor: the frame's position and size on the screen, then 0x40 for interlacing
    // and no local table; 0x3B ends the file.
    file.append(char(0x2C));
    appendLE16(file, quint32(frame.left()));
    appendLE16(file, quint32(frame.top()));
    appendLE16(file, quint32(frame.width()));
    appendLE16(file, quint32(frame.height()));
    file.append(char(interlaced ? 0x40 : 0));
    file.append(lzw);
    file.append(char(0x3B));
    return file;
}

/// The LZW codes of `picture`'s indices, its rows in the order an interlaced picture or a plain one
/// stores them.
QByteArray gifLzwOf(const QImage &picture, bool interlaced)
{
    const int width = picture.width();
    const int height = picture.height();
    // The rows in the order the picture stores them.
    std::vector<int> order;
    // Interlaced rows go in four passes: for a height of 10 the order is 0, 8, 4, 2, 6, 1, 3, 5,
    // 7, 9.
    if (interlaced) {
        for (const auto &[start, step] :
             {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
            for (int y = start; y < height; y += step)
                order.push_back(y);
        }
    } else {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
    }
    // Each pixel is read as one byte of its scan line, so the picture must be 8-bit indexed; index
    // i is column i % width of the (i / width)-th stored row.
    return gifLzw(qint64(width) * height, 8, [&](qint64 i) {
        return int(picture.constScanLine(order[std::size_t(i / width)])[i % width]);
    });
}

} // namespace

// The screen is exactly the picture, and `transparent` names its transparent index when not
// negative.
QByteArray makeGif(const QImage &picture, bool interlaced, int transparent)
{
    return gifFile(picture.size(), picture.rect(), picture.colorTable(), interlaced, transparent,
                   gifLzwOf(picture, interlaced));
}

// Places the picture at `at` on a screen of `screen`, leaving the rest of the screen uncovered;
// never interlaced, without transparency.
QByteArray makeGifOnScreen(const QImage &picture, QSize screen, QPoint at)
{
    return gifFile(screen, QRect(at, picture.size()), picture.colorTable(), false, -1,
                   gifLzwOf(picture, false));
}

// Every pixel is index 1, white, at the smallest code size; each new string is one index longer
// than the last, so a flat picture takes few codes until the table is full, after which each code
// covers one of the longest strings the table holds.
QByteArray makeFlatGif(QSize size)
{
    const QByteArray lzw = gifLzw(qint64(size.width()) * size.height(), 2, [](qint64) { return 1; });
    return gifFile(size, QRect(QPoint(), size), {qRgb(0, 0, 0), qRgb(255, 255, 255)}, false, -1, lzw);
}

QByteArray makeTiffLayout(const QImage &source, const KTTiffLayout &layout)
{
    // Converted once, so every row is read from a single format.
    const QImage picture = source.convertToFormat(QImage::Format_ARGB32);
    // libtiff writes to a path here, so the file lives in a temporary directory that is removed
    // when the function returns, after the file has been read back.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("layout.tif")));
    TIFF *tiff = TIFFOpen(path.constData(), "w");
    if (!tiff)
        return {};
    const auto width = uint32_t(picture.width());
    const auto height = uint32_t(picture.height());
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(layout.orientation));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // One grey sample of `layout.bits` unless a case below changes `samples` or `bits`.
    int samples = 1;
    int bits = layout.bits;
    // Before the colour map, whose length libtiff takes from it.
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    switch (layout.kind) {
    case KTTiffLayout::Kind::MinIsWhite:
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        break;
    case KTTiffLayout::Kind::MinIsBlack:
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        break;
    case KTTiffLayout::Kind::FloatGrey:
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        bits = 32;
        break;
    case KTTiffLayout::Kind::Palette: {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // The map has 2 to the power of bits entries: red rises and green falls across them while
        // blue steps by 4099 modulo 65536, so neighbouring indices differ in colour.
        const int entries = 1 << bits;
        std::vector<uint16_t> red(std::size_t{1} << bits), green(red.size()), blue(red.size());
        for (int i = 0; i < entries; ++i) {
            red[std::size_t(i)] = uint16_t(i * 65535 / (entries - 1));
            green[std::size_t(i)] = uint16_t(65535 - i * 65535 / (entries - 1));
            blue[std::size_t(i)] = uint16_t((i * 4099) & 0xffff);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        break;
    }
    case KTTiffLayout::Kind::Rgb:
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        samples = 3;
        break;
    case KTTiffLayout::Kind::Rgba: {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        samples = 4;
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        break;
    }
    case KTTiffLayout::Kind::Cmyk:
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
        samples = 4;
        break;
    case KTTiffLayout::Kind::YCbCrJpeg:
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        samples = 3;
        break;
    }
    // Set again because FloatGrey changed `bits` to 32.
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    // FloatGrey rows become 4-byte floats of value / 255 in host byte order; every other kind is
    // packed at `bits`.
    const auto rowBytes = [&](const std::vector<quint32> &values) {
        if (layout.kind != KTTiffLayout::Kind::FloatGrey)
            return packed(values, bits);
        std::vector<uint8_t> bytes;
        for (quint32 v : values) {
            const float f = float(v) / 255.0f;
            const auto *raw = reinterpret_cast<const uint8_t *>(&f);
            bytes.insert(bytes.end(), raw, raw + 4);
        }
        return bytes;
    };
    // FloatGrey asks rowSamples for 8-bit values, the range the float conversion divides by 255.
    KTTiffLayout byteLayout = layout;
    if (layout.kind == KTTiffLayout::Kind::FloatGrey)
        byteLayout.bits = 8;
    bool written = true;
    // A valid tile size writes tiles; any other writes strips.
    if (layout.tile.isValid()) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(layout.tile.width()));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(layout.tile.height()));
        const int tileWidth = layout.tile.width();
        const int tileHeight = layout.tile.height();
        for (int ty = 0; written && ty < int(height); ty += tileHeight) {
            for (int tx = 0; written && tx < int(width); tx += tileWidth) {
                // A tile past the image's edge is padded with zeros.
                std::vector<uint8_t> tile;
                for (int y = ty; y < ty + tileHeight; ++y) {
                    std::vector<quint32> values;
                    if (y < int(height)) {
                        const std::vector<quint32> row = rowSamples(picture, y, byteLayout);
                        for (int x = tx; x < tx + tileWidth; ++x) {
                            // Each tile row holds tileWidth pixels of `samples` interleaved
                            // values, taken from the whole row's samples.
                            for (int s = 0; s < samples; ++s)
                                values.push_back(x < int(width) ? row[std::size_t(x * samples + s)] : 0);
                        }
                    } else {
                        values.assign(std::size_t(tileWidth * samples), 0);
                    }
                    const std::vector<uint8_t> bytes = rowBytes(values);
                    tile.insert(tile.end(), bytes.begin(), bytes.end());
                }
                // TIFFWriteTile returns -1 on failure, which ends both loops.
                written = TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0;
            }
        }
    } else {
        // A rowsPerStrip of 0 or less puts the whole image in one strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                     layout.rowsPerStrip > 0 ? uint32_t(layout.rowsPerStrip) : height);
        // Planes are written one after the other, each row by row.
        const int planes = layout.planar ? samples : 1;
        for (int s = 0; written && s < planes; ++s) {
            for (uint32_t y = 0; written && y < height; ++y) {
                std::vector<quint32> values = rowSamples(picture, int(y), byteLayout);
                // A separate plane keeps every samples-th value from s: for RGB, plane 1 takes
                // values 1, 4, 7 and so on, the greens.
                if (layout.planar) {
                    std::vector<quint32> plane;
                    for (std::size_t i = std::size_t(s); i < values.size(); i += std::size_t(samples))
                        plane.push_back(values[i]);
                    values = plane;
                }
                std::vector<uint8_t> bytes = rowBytes(values);
                // TIFFWriteScanline returns 1 on success; anything else ends both loops.
                written = TIFFWriteScanline(tiff, bytes.data(), y, uint16_t(s)) == 1;
            }
        }
    }
    // Closing writes the directory and flushes the file, so it comes before reading back; a failed
    // write gives an empty result.
    TIFFClose(tiff);
    if (!written)
        return {};
    QFile file(dir.filePath(QStringLiteral("layout.tif")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a small real tiled TIFF, then rewrites only its declared tile size, so the stored tiles
// stay those of 64 x 64 while the directory claims 16384 x 16384.
QByteArray makeTiffWithHugeTiles()
{
    KTTiffLayout tiled;
    tiled.tile = QSize(64, 64);
    tiled.compression = 8; // Deflate: no tile's byte count gives the lie away
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(30, 140, 220));
    QByteArray file = makeTiffLayout(picture, tiled);
    // The patching reads little-endian fields only, so a file not starting with "II" gives an
    // empty result.
    if (file.size() < 8 || !file.startsWith("II"))
        return {};
    // TileWidth (322) and TileLength (323) in the first directory, SHORT or LONG.
    const auto at16 = [&file](qsizetype at) {
        return quint32(uchar(file[at])) | quint32(uchar(file[at + 1])) << 8;
    };
    // The first directory's offset is the 32-bit value at byte 4, read as two 16-bit halves.
    const qsizetype directory = qsizetype(at16(4) | at16(6) << 16);
    const quint32 entries = at16(directory);
    for (quint32 i = 0; i < entries; ++i) {
        // Each entry is 12 bytes after the 2-byte count: tag, type, count, then the value at
        // offset 8.
        const qsizetype entry = directory + 2 + qsizetype(i) * 12;
        const quint32 tag = at16(entry);
        if (tag != 322 && tag != 323)
            continue;
        const quint32 value = 16384;
        // Clearing all four value bytes and writing 16384 into the low two makes the field read
        // 16384 whether libtiff stored it as SHORT or LONG.
        std::memset(file.data() + entry + 8, 0, 4);
        file[entry + 8] = char(value & 0xff);
        file[entry + 9] = char(value >> 8);
    }
    return file;
}

QByteArray makeOneStripZstdTiff(QSize size)
{
    const auto width = quint32(size.width());
    const auto height = quint32(size.height());
    // Each row is width * 4 bytes of 0xff, opaque white RGBA; decoded, the strip takes width *
    // height * 4 bytes, 400 MB for 10000 x 10000, while the file holds only the compressed stream.
    const QByteArray row(qsizetype(width) * 4, '\xff');
    const QByteArray strip = zstdOfRepeatedRow(row, height);

    // A little-endian TIFF: the header, the strip, the bits of its samples, then the directory.
    QByteArray file("II*\0", 4);
    appendLE32(file, 0);
    // The strip goes straight after the 8-byte header, at offset 8.
    const auto stripOffset = quint32(file.size());
    file.append(strip);
    const quint32 bitsOffset = appendBitsPerSample(file, 4);
    // Tags in ascending order, as TIFF requires: size, bits per sample, compression 50000
    // (libtiff's Zstd), RGB, the strip's offset, four samples, the whole image as one strip with
    // its byte count, interleaved samples, no predictor, and an unassociated alpha sample.
    appendDirectory(file,
                    {
                        {256, 4, 1, width},
                        {257, 4, 1, height},
                        {258, 3, 4, bitsOffset},
                        {259, 3, 1, 50000},
                        {262, 3, 1, 2},
                        {273, 4, 1, stripOffset},
                        {277, 3, 1, 4},
                        {278, 4, 1, height},
                        {279, 4, 1, quint32(strip.size())},
                        {284, 3, 1, 1},
                        {317, 3, 1, 1},
                        {338, 3, 1, 2},
                    },
                    0);
    return file;
}

QByteArray makeTiffOfHugeZstdTiles(QSize size, QSize tile, int samples, int directories)
{
    // One tile of compressed rows: tile.width * samples bytes of 0xff for each of tile.height
    // rows.
    const QByteArray stream =
        zstdOfRepeatedRow(QByteArray(qsizetype(tile.width()) * samples, '\xff'), quint32(tile.height()));
    // Tiles across times tiles down, each rounded up: 1000 x 1000 in 256 x 256 tiles gives 4 * 4 =
    // 16.
    const auto tiles = quint32(((size.width() + tile.width() - 1) / tile.width()) *
                               ((size.height() + tile.height() - 1) / tile.height()));
    // The header, the one stream every tile points at, the arrays the directories share, then the
    // directories one after the other.
    QByteArray file("II*\0", 4);
    appendLE32(file, 0);
    const auto streamOffset = quint32(file.size());
    file.append(stream);
    const quint32 bitsOffset = appendBitsPerSample(file, samples);
    const auto offsetsOffset = quint32(file.size());
    // Every tile's offset and byte count name the same stream, so the file grows by 8 bytes a tile
    // however large the tiles decode.
    for (quint32 i = 0; i < tiles; ++i)
        appendLE32(file, streamOffset);
    const auto countsOffset = quint32(file.size());
    for (quint32 i = 0; i < tiles; ++i)
        appendLE32(file, quint32(stream.size()));
    // For a single tile the offset and byte count are LONGs held in the entry itself rather than
    // arrays.
    std::vector<DirectoryEntry> entries{
        {256, 4, 1, quint32(size.width())},
        {257, 4, 1, quint32(size.height())},
        {258, 3, quint32(samples), bitsOffset},
        {259, 3, 1, 50000},
        {262, 3, 1, 2},
        {277, 3, 1, quint32(samples)},
        {284, 3, 1, 1},
        {322, 4, 1, quint32(tile.width())},
        {323, 4, 1, quint32(tile.height())},
        {324, 4, tiles, tiles == 1 ? streamOffset : offsetsOffset},
        {325, 4, tiles, tiles == 1 ? quint32(stream.size()) : countsOffset},
    };
    // With four samples the fourth is declared unassociated alpha.
    if (samples == 4)
        entries.push_back({338, 3, 1, 2});
    // 2 bytes of count, 12 per entry and 4 for the next offset: 138 bytes for 11 entries, 150 for
    // 12, both even.
    const auto directoryBytes = quint32(2 + 12 * entries.size() + 4);
    for (int i = 0; i < directories; ++i) {
        const bool last = i + 1 == directories;
        // Each directory links to where the next will be appended, the end of this one, which
        // starts at the current size rounded up to even; the last links to 0, and only the first
        // is named by the header.
        appendDirectory(file, entries, last ? 0 : quint32(file.size() + (file.size() % 2)) + directoryBytes);
    }
    return file;
}

QByteArray makeLosslessWebP(const QImage &picture)
{
    // RGBA8888 gives the byte order WebPEncodeLosslessRGBA reads.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    uint8_t *output = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.constBits(), rgba.width(), rgba.height(),
                                               int(rgba.bytesPerLine()), &output);
    // The bytes are copied before WebPFree releases the encoder's buffer.
    const QByteArray bytes(reinterpret_cast<const char *>(output), qsizetype(size));
    WebPFree(output);
    return bytes;
}

QByteArray makeFlatLosslessWebP(QSize size)
{
    // A VP8L bit stream, least significant bit first: no transform, no colour cache, and five
    // prefix codes of a single symbol each, so that every pixel takes no bits at all.
    QByteArray stream;
    quint64 bits = 0;
    int count = 0;
    const auto put = [&](quint32 value, int width) {
        bits |= quint64(value) << count;
        count += width;
        while (count >= 8) {
            stream.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    // 0x2f is the VP8L signature; width and height are stored minus one in 14 bits each, so sides
    // run from 1 to 16384.
    put(0x2f, 8);
    put(quint32(size.width() - 1), 14);
    put(quint32(size.height() - 1), 14);
    put(0, 1); // no alpha
    put(0, 3); // version
    put(0, 1); // no transform
    put(0, 1); // no colour cache
    put(0, 1); // no meta prefix codes
    for (int code = 0; code < 4; ++code) {
        // Green, red, blue, alpha: the single 8-bit symbol 255.
        put(1, 1);
        put(0, 1);
        put(1, 1);
        put(255, 8);
    }
    // Distance: the single 1-bit symbol 0.
    put(1, 1);
    // After the simple-code bit: 0 for one symbol, 0 for a 1-bit symbol, then the symbol 0.
    put(0, 1);
    put(0, 1);
    put(0, 1);
    // The stream is 91 bits, padded to 12 bytes, so the file is 32 bytes for a white picture of
    // any size up to 16384 x 16384.
    if (count > 0)
        stream.append(char(bits & 0xff));
    return riffWebP(riffChunk("VP8L", stream));
}

// Two identical frames, each a full-canvas copy of the still.
QByteArray makeAnimatedWebP(const QImage &picture)
{
    // The still's VP8L chunk, after the RIFF header, is each frame's data.
    const QByteArray still = makeLosslessWebP(picture);
    // Skips the 12 bytes of "RIFF", its size and "WEBP", keeping the chunks after them, their
    // headers included.
    const QByteArray frameData = still.mid(12);
    QByteArray header;
    header.append(char(0x02 | 0x10)); // animation, alpha
    // Three reserved bytes follow the flags, then the canvas width and height minus one in 24 bits
    // each.
    header.append(QByteArray(3, '\0'));
    appendLE24(header, quint32(picture.width() - 1));
    appendLE24(header, quint32(picture.height() - 1));
    QByteArray animation;
    appendLE32(animation, 0xffffffff); // background
    appendLE16(animation, 0);          // loop for ever
    QByteArray chunks = riffChunk("VP8X", header) + riffChunk("ANIM", animation);
    for (int frame = 0; frame < 2; ++frame) {
        QByteArray data;
        // Each frame: x and y offsets of 0, width and height minus one, a duration of 100 ms, and
        // a flags byte of 0 for alpha blending without disposal.
        appendLE24(data, 0);
        appendLE24(data, 0);
        appendLE24(data, quint32(picture.width() - 1));
        appendLE24(data, quint32(picture.height() - 1));
        appendLE24(data, 100);
        data.append('\0');
        data.append(frameData);
        chunks.append(riffChunk("ANMF", data));
    }
    return riffWebP(chunks);
}

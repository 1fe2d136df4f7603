/*
 * Decodes the first picture of a GIF into indices. decode reads the signature, the screen and its
 * global table, then walks the extension blocks before the first picture, keeping only the
 * transparent index, and reads that picture's header and table. It pads the table to 256 entries,
 * holds the decode to the limit before allocating, fills the canvas, and then decodeLzw unpacks
 * the codes from Reader's sub-blocks, with Rows giving each row's turn and every write clipped to
 * the canvas. Reader never fails a read: past the end it gives zeros and sets ended(), so callers
 * check ended() after a group of reads.
 */
#include "KTGifDecoder.h"

#include "KTImageBytes.h"
#include "KTImageHeader.h"
#include "KTSaveNResize.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

KTGifDecoder::Decoded failed(QString error)
{
    KTGifDecoder::Decoded decoded;
    decoded.error = std::move(error);
    return decoded;
}

/// Reads a GIF's bytes forward; reading past the end gives zeros and sets ended().
class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_bytes(reinterpret_cast<const uchar *>(bytes.constData())), m_size(bytes.size())
    {}

    bool ended() const { return m_ended; }
    uchar byte()
    {
        if (m_at >= m_size) {
            m_ended = true;
            return 0;
        }
        return m_bytes[m_at++];
    }
    int little16()
    {
        const int low = byte();
        // Two statements fix the order of the reads: the low byte comes first, so bytes 0x40 0x01
        // give 320.
        return low | (byte() << 8);
    }
    QList<QRgb> colourTable(int entries)
    {
        QList<QRgb> table;
        // A table cut off by the end of the data is shorter; decode pads it to 256.
        for (int i = 0; i < entries && !m_ended; ++i) {
            // Separate reads keep red, green, blue in order, since the order in which a call's
            // arguments are evaluated is unspecified.
            const int red = byte(), green = byte();
            table.append(qRgb(red, green, byte()));
        }
        return table;
    }
    /// Skips data sub-blocks up to the empty one that ends them.
    void skipSubBlocks()
    {
        // m_at may pass the end; the next byte() then sets ended and the loop stops.
        for (int length = byte(); length > 0 && !m_ended; length = byte())
            m_at += length;
    }
    /// The next data sub-block's bytes; empty at the block that ends them.
    const uchar *subBlock(int *length)
    {
        *length = byte();
        if (m_ended || *length == 0) {
            *length = 0;
            return nullptr;
        }
        const uchar *block = m_bytes + m_at;
        *length = int(std::min<qint64>(*length, m_size - m_at));
        m_at += *length;
        return block;
    }

private:
    const uchar *m_bytes;
    qint64 m_size;
    qint64 m_at = 0;
    bool m_ended = false;
};

/// The rows of a picture in the order its codes fill them: top to bottom, or in the four passes
/// of an interlaced picture.
class Rows
{
public:
    Rows(int height, bool interlaced) : m_height(height), m_interlaced(interlaced) {}

    int current() const { return m_row; }
    bool isDone() const { return m_row >= m_height; }
    void advance()
    {
        if (!m_interlaced) {
            ++m_row;
            return;
        }
        static constexpr int kStart[4] = {0, 4, 2, 1};
        static constexpr int kStep[4] = {8, 8, 4, 2};
        // Interlaced passes start at rows 0, 4, 2, 1 with steps 8, 8, 4, 2: a picture of 5 rows is
        // filled in the order 0, 4, 2, 1, 3.
        m_row += kStep[m_pass];
        // A loop, because a short picture may have no row in a pass: with 3 rows, pass 1 would
        // start at 4 and is skipped.
        while (m_row >= m_height && m_pass < 3) {
            ++m_pass;
            m_row = kStart[m_pass];
        }
        // Clamped so that isDone() holds after the last pass.
        if (m_row >= m_height)
            m_row = m_height;
    }

private:
    int m_height;
    bool m_interlaced;
    int m_row = 0;
    int m_pass = 0;
};

/// Decodes the LZW codes of a picture of `frame` at `origin` into the indices of `canvas`, clipped
/// to it. Stops at the end code, at the end of the data or at a code past the table.
void decodeLzw(Reader &reader, int minimumCodeSize, QRect frame, bool interlaced, QImage &canvas)
{
    constexpr int kMostCodes = 4096;
    // With a minimum code size of 2: clear is 4, end is 5, the first new entry is 6, and codes
    // start 3 bits wide.
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    // Each entry is its prefix code plus one last index; the roots below clear are single indices
    // of length 1.
    std::vector<uint16_t> prefix(kMostCodes, 0);
    std::vector<uint8_t> suffix(kMostCodes, 0);
    std::vector<uint16_t> length(kMostCodes, 1);
    for (int code = 0; code < clear; ++code)
        suffix[std::size_t(code)] = uint8_t(code);
    // A new entry is one longer than the previous one at most, so no string, nor the one extra
    // index added to it, goes past 4096.
    std::vector<uint8_t> string(kMostCodes);
    int codeSize = minimumCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    uint32_t bits = 0;
    int bitCount = 0;

    Rows rows(frame.height(), interlaced);
    int x = 0;
    // The canvas has the header's size, so the frame may lie partly or wholly outside it; the rows
    // are still walked to keep the cursor, but only the clipped part is written.
    const QRect clip = frame.intersected(canvas.rect());
    // Writes decoded indices at the cursor, a row's worth at a time.
    const auto put = [&](const uint8_t *indices, int count) {
        while (count > 0 && !rows.isDone()) {
            // x is the column within the frame, so a run stops at the frame row's end.
            const int run = std::min(count, frame.width() - x);
            const int y = frame.top() + rows.current();
            if (y >= clip.top() && y <= clip.bottom()) {
                // A frame at left 10 with x 0, a run of 100 and a clip ending at column 49 copies
                // 40 bytes to columns 10 to 49.
                const int from = std::max(frame.left() + x, clip.left());
                const int to = std::min(frame.left() + x + run, clip.right() + 1);
                if (from < to)
                    std::memcpy(canvas.scanLine(y) + from, indices + (from - frame.left() - x),
                                std::size_t(to - from));
            }
            indices += run;
            count -= run;
            x += run;
            if (x == frame.width()) {
                x = 0;
                rows.advance();
            }
        }
    };
    int blockLength = 0;
    const uchar *block = reader.subBlock(&blockLength);
    int blockAt = 0;
    while (!rows.isDone()) {
        // Codes are packed least significant bit first; each new byte goes above the bits held,
        // and sub-blocks join with no gap.
        while (bitCount < codeSize) {
            if (blockAt == blockLength) {
                block = reader.subBlock(&blockLength);
                blockAt = 0;
                // Data that ends before the end code leaves the rest of the canvas at its fill.
                if (!block)
                    return;
            }
            bits |= uint32_t(block[blockAt++]) << bitCount;
            bitCount += 8;
        }
        const int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        // The old entries are not wiped: next starts again, so each is written over before it can
        // be read.
        if (code == clear) {
            codeSize = minimumCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end)
            break;
        // The first code after a clear must be a root; it is written out and makes no entry.
        if (previous < 0) {
            if (code >= clear)
                break;
            const uint8_t index = uint8_t(code);
            put(&index, 1);
            previous = code;
            continue;
        }
        // A code past next is not known yet, and next itself can only be made while the table has
        // room.
        if (code > next || (code == next && next >= kMostCodes))
            break;
        // The string of `code`, or of the previous code and its own first index when it is the
        // entry about to be made.
        const int known = code < next ? code : previous;
        int count = length[std::size_t(known)];
        int walk = known;
        // The prefix chain yields the last index first, so the string is filled from its end.
        for (int i = count - 1; i >= 0; --i) {
            string[std::size_t(i)] = suffix[std::size_t(walk)];
            walk = prefix[std::size_t(walk)];
        }
        if (code == next)
            string[std::size_t(count++)] = string[0];
        put(string.data(), count);
        // A full table of 4096 makes no new entry; codes stay 12 bits until a clear.
        if (next < kMostCodes) {
            prefix[std::size_t(next)] = uint16_t(previous);
            suffix[std::size_t(next)] = string[0];
            // The new entry is the previous string followed by the first index of this one.
            length[std::size_t(next)] = uint16_t(length[std::size_t(previous)] + 1);
            ++next;
            // Codes widen when next reaches the power of two: 3 bits with next at 8 become 4.
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = code;
    }
}

} // namespace

KTGifDecoder::Decoded KTGifDecoder::decode(const KTImageBytes &bytes, const KTImageHeader &header,
                                           QSize scaledTo, KTImageFileCheck::DecodeUse use)
{
    const QByteArray data = bytes.isInMemory() ? bytes.data() : bytes.readAll();
    Reader reader(data);
    QByteArray signature;
    for (int i = 0; i < 6; ++i)
        signature.append(char(reader.byte()));
    if (signature != "GIF87a" && signature != "GIF89a")
        return failed(QStringLiteral("it is no GIF"));
    const int width = reader.little16();
    const int height = reader.little16();
    const int screenFlags = reader.byte();
    const int background = reader.byte();
    reader.byte(); // aspect ratio
    // ended() covers a header cut short.
    if (reader.ended() || width == 0 || height == 0)
        return failed(QStringLiteral("its screen has no size"));
    // The size the check judged, never more: of the screen, or of the part of it up to the picture.
    const QSize size = header.size();
    if (size.isEmpty())
        return failed(QStringLiteral("its header gives no size"));
    QList<QRgb> globalTable;
    if (screenFlags & 0x80)
        globalTable = reader.colourTable(2 << (screenFlags & 7));

    int transparent = -1;
    for (;;) {
        const int introducer = reader.byte();
        if (reader.ended() || introducer == 0x3B)
            return failed(QStringLiteral("it holds no picture"));
        if (introducer == 0x21) {
            const int label = reader.byte();
            if (label == 0xF9) {
                int blockLength = 0;
                const uchar *control = reader.subBlock(&blockLength);
                if (control && blockLength >= 4)
                    transparent = (control[0] & 1) ? control[3] : -1;
                // subBlock() took only the first sub-block; the rest up to the empty one are
                // skipped.
                if (control)
                    reader.skipSubBlocks();
            } else {
                reader.skipSubBlocks();
            }
            continue;
        }
        if (introducer != 0x2C)
            return failed(QStringLiteral("a block of an unknown kind comes before its first picture"));
        break;
    }
    const int left = reader.little16();
    const int top = reader.little16();
    const int frameWidth = reader.little16();
    const int frameHeight = reader.little16();
    const int frameFlags = reader.byte();
    // A picture's own table takes the place of the global one.
    QList<QRgb> table = (frameFlags & 0x80) ? reader.colourTable(2 << (frameFlags & 7)) : globalTable;
    const int minimumCodeSize = reader.byte();
    // Indices are single bytes, so the minimum code size is 1 to 8, making clear at most 256.
    if (reader.ended() || minimumCodeSize < 1 || minimumCodeSize > 8)
        return failed(QStringLiteral("its first picture has no data"));
    // With no table at all, indices 0 and 1 show black and white.
    if (table.isEmpty())
        table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    // Padded so that any byte-sized index, the transparent one included, has an entry.
    table.resize(256, qRgb(0, 0, 0));
    if (transparent >= 0)
        table[transparent] = qRgba(0, 0, 0, 0);

    // A scaled decode is counted as Scaled, whatever `use` says.
    const KTImageFileCheck::DecodeUse counted =
        scaledTo.isValid() ? KTImageFileCheck::DecodeUse::Scaled : use;
    if (KTImageFileCheck::decodeBytes(header, size, QImage::Format_Indexed8, counted) >
        KTImageFileCheck::decodeLimitBytes(data.size()))
        return failed(QStringLiteral("refused, a %1 x %2 image needs more than %3 MB")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(KTImageFileCheck::decodeLimitMB(data.size())));
    QImage canvas(size, QImage::Format_Indexed8);
    if (canvas.isNull())
        return failed(QStringLiteral("no memory for a %1 x %2 image").arg(size.width()).arg(size.height()));
    canvas.setColorTable(table);
    // Also what data that ends early leaves.
    canvas.fill(uint(transparent >= 0 ? transparent : (frameFlags & 0x80) ? 0 : background));
    // A frame with a side of zero decodes nothing: the canvas stays its fill.
    if (frameWidth > 0 && frameHeight > 0)
        decodeLzw(reader, minimumCodeSize, QRect(left, top, frameWidth, frameHeight), frameFlags & 0x40,
                  canvas);
    Decoded decoded;
    // scaledTo is bounded by the size, so a thumbnail is never larger than the picture.
    decoded.image = scaledTo.isValid() ? KTSaveNResize::scaled(canvas, scaledTo.boundedTo(size)) : canvas;
    return decoded;
}

#include "KTJpegScans.h"

#include "KTImageBytes.h"
#include "KTImageFileCheck.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

/// Reads a stretch of bytes forward a window at a time: a small one first, as the walk of a
/// sequential JPEG ends within its first segments, then larger ones.
class Reader
{
public:
    Reader(const KTImageBytes &bytes, qint64 begin, qint64 end)
        : m_bytes(bytes), m_end(end), m_start(begin), m_offset(begin)
    {}

    qint64 offset() const { return m_offset; }
    void skip(qint64 count) { m_offset += count; }
    /// The next byte, -1 at the end.
    int next()
    {
        if (!holds(m_offset) && !load(m_offset))
            return -1;
        return uchar(m_window.at(m_offset++ - m_start));
    }
    /// The offset of the next 0xFF from here on, -1 when there is none; the reader stays put.
    qint64 nextFF()
    {
        for (qint64 at = m_offset;;) {
            if (!holds(at) && !load(at))
                return -1;
            const char *from = m_window.constData() + (at - m_start);
            const auto *found =
                static_cast<const char *>(std::memchr(from, 0xFF, size_t(m_window.size() - (at - m_start))));
            if (found)
                return m_start + (found - m_window.constData());
            at = m_start + m_window.size();
        }
    }

private:
    static constexpr qint64 kFirstWindowBytes = 1024;
    static constexpr qint64 kMostWindowBytes = 256 * 1024;

    bool holds(qint64 at) const { return at >= m_start && at < m_start + m_window.size(); }
    /// Reads the window at `at`; false past the end.
    bool load(qint64 at)
    {
        m_start = at;
        m_window =
            at >= 0 && at < m_end ? m_bytes.read(at, std::min(m_windowBytes, m_end - at)) : QByteArray();
        m_windowBytes = std::min(m_windowBytes * 4, kMostWindowBytes);
        return !m_window.isEmpty();
    }

    const KTImageBytes &m_bytes;
    const qint64 m_end;
    QByteArray m_window;
    qint64 m_windowBytes = kFirstWindowBytes;
    qint64 m_start;
    qint64 m_offset;
};

// The start-of-frame markers; C4 (DHT), C8 (JPG) and CC (DAC) share the range but start none.
bool isFrameMarker(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isProgressiveFrameMarker(int marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

qint64 divideRoundingUp(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

/// What the walk of one stream found.
struct StreamWalk
{
    /// It has more than kMostScans scans.
    bool tooManyScans = false;
    double visits = 0;
    /// The blocks of every component of its frame.
    double blocks = 0;
    double coefficientBytes = 0;
    /// The bytes walked, from its start to where the walk ended.
    qint64 walked = 0;
};

/// Walks the JPEG `reader` reads, up to its end marker or its end, or until its visits pass
/// `mostVisits`.
StreamWalk walkStream(Reader &reader, double mostVisits)
{
    StreamWalk found;
    const qint64 begin = reader.offset();
    const auto ended = [&] {
        found.walked = reader.offset() - begin;
        return found;
    };
    if (reader.next() != 0xFF || reader.next() != 0xD8)
        return ended();
    // The blocks of each component of the frame, by its identifier.
    std::map<int, double> blocks;
    int components = 0;
    bool progressive = false;
    double bufferedBlocks = 0;
    int scans = 0;
    for (;;) {
        // Bytes before a marker are passed over, as libjpeg passes over them.
        const qint64 marker = reader.nextFF();
        if (marker < 0)
            return ended();
        reader.skip(marker - reader.offset() + 1);
        int code = reader.next();
        while (code == 0xFF)
            code = reader.next();
        if (code < 0 || code == 0xD9)
            return ended();
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        const int high = reader.next();
        const int low = reader.next();
        if (low < 0)
            return ended();
        // A length shorter than its own field stands for none, as libjpeg reads it.
        const qint64 end = reader.offset() + std::max(0, ((high << 8) | low) - 2);
        if (isFrameMarker(code)) {
            uchar frame[6];
            for (uchar &byte : frame)
                byte = uchar(std::max(reader.next(), 0));
            const qint64 height = (frame[1] << 8) | frame[2];
            const qint64 width = (frame[3] << 8) | frame[4];
            struct Component
            {
                int id, h, v;
            };
            Component read[255] = {};
            int hMax = 1, vMax = 1;
            components = frame[5];
            for (int i = 0; i < components; ++i) {
                read[i].id = reader.next();
                const int sampling = std::max(reader.next(), 0x11);
                read[i].h = std::max(1, sampling >> 4);
                read[i].v = std::max(1, sampling & 0x0F);
                reader.next();
                hMax = std::max(hMax, read[i].h);
                vMax = std::max(vMax, read[i].v);
            }
            progressive = isProgressiveFrameMarker(code);
            blocks.clear();
            found.blocks = 0;
            bufferedBlocks = 0;
            for (int i = 0; i < components; ++i) {
                const Component &c = read[i];
                const qint64 across = divideRoundingUp(width * c.h, hMax * 8);
                const qint64 down = divideRoundingUp(height * c.v, vMax * 8);
                blocks[c.id] = double(across) * double(down);
                found.blocks += double(across) * double(down);
                // libjpeg's whole-image buffers are rounded up to the component's sampling.
                bufferedBlocks +=
                    double(divideRoundingUp(across, c.h) * c.h) * double(divideRoundingUp(down, c.v) * c.v);
            }
        } else if (code == 0xDA) {
            if (blocks.empty())
                return ended();
            if (++scans > KTJpegScans::kMostScans) {
                found.tooManyScans = true;
                return ended();
            }
            const int count = reader.next();
            for (int i = 0; i < count; ++i) {
                const auto block = blocks.find(reader.next());
                if (block != blocks.end())
                    found.visits += block->second;
                reader.next();
            }
            if (found.visits > mostVisits)
                return ended();
            // A sequential JPEG whose first scan holds every component is decoded from that scan
            // alone; any other is decoded through coefficient buffers of its whole image.
            if (scans == 1 && !progressive && count >= components)
                return ended();
            found.coefficientBytes = bufferedBlocks * 64 * sizeof(short);
            // The coded data follows the header, up to the next marker: 0xFF followed by neither a
            // stuffed 0x00 nor a restart marker.
            reader.skip(end - reader.offset());
            for (;;) {
                const qint64 at = reader.nextFF();
                if (at < 0)
                    return ended();
                reader.skip(at - reader.offset() + 1);
                const int next = reader.next();
                if (next < 0)
                    return ended();
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                    continue;
                reader.skip(-2);
                break;
            }
            continue;
        }
        reader.skip(end - reader.offset());
    }
}

// The bytes each stream is charged against the file's: what its walk read, at least a byte, and
// for a stream at the offset of one already walked, the bytes of its entry in a TIFF's arrays of
// offsets and byte counts. The streams of a real file, which never overlap, are charged less than
// the file holds.
constexpr qint64 kLeastStreamBytes = 1;
constexpr qint64 kRepeatedStreamBytes = 8;

} // namespace

bool KTJpegScans::sequentialFitsTheApplication(double pixels, double blocks, qint64 fileBytes)
{
    return pixels <= KTImageFileCheck::kMostPixels &&
           blocks <= kLeastSequentialBlocksHere + kSequentialBlocksPerByteHere * double(fileBytes);
}

bool KTJpegScans::passLimits(const KTImageBytes &bytes)
{
    return walk(bytes).passesLimits;
}

KTJpegScans::Walk KTJpegScans::walk(const KTImageBytes &bytes)
{
    return walk(bytes, 1, [&bytes](qint64) { return Stream{0, bytes.size()}; });
}

KTJpegScans::Walk KTJpegScans::walk(const KTImageBytes &bytes, qint64 count,
                                    const std::function<Stream(qint64)> &streamAt)
{
    const qint64 size = bytes.size();
    const double mostVisits = mostBlockVisits(size);
    Walk result;
    double visits = 0;
    qint64 walked = 0;
    std::map<qint64, StreamWalk> walkedAt;
    for (qint64 i = 0; i < count; ++i) {
        const Stream stream = streamAt(i);
        const qint64 begin = std::clamp<qint64>(stream.offset, 0, size);
        StreamWalk found;
        if (const auto known = walkedAt.find(begin); known != walkedAt.end()) {
            found = known->second;
            walked += kRepeatedStreamBytes;
        } else {
            Reader reader(bytes, begin, begin + std::clamp<qint64>(stream.length, 0, size - begin));
            found = walkStream(reader, mostVisits - visits);
            walkedAt.emplace(begin, found);
            walked += std::max(found.walked, kLeastStreamBytes);
            result.blocks += found.blocks;
        }
        visits += found.visits;
        result.visits = visits;
        result.coefficientBytes = std::max(result.coefficientBytes, found.coefficientBytes);
        if (found.tooManyScans || visits > mostVisits || walked > size) {
            result.passesLimits = true;
            return result;
        }
    }
    return result;
}

#include "KTJpegScans.h"

#include "KTImageBytes.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

/// Reads bytes forward a window at a time.
class Reader
{
public:
    explicit Reader(const KTImageBytes &bytes) : m_bytes(bytes) {}

    qint64 offset() const { return m_offset; }
    void skip(qint64 count) { m_offset += count; }
    /// The next byte, -1 at the end.
    int next()
    {
        if (m_offset < m_start || m_offset >= m_start + m_window.size()) {
            m_start = m_offset;
            m_window = m_bytes.read(m_offset, kWindowBytes);
            if (m_window.isEmpty())
                return -1;
        }
        return uchar(m_window.at(m_offset++ - m_start));
    }
    /// The offset of the next 0xFF from here on, -1 when there is none; the reader stays put.
    qint64 nextFF()
    {
        for (qint64 at = m_offset;;) {
            if (at < m_start || at >= m_start + m_window.size()) {
                m_start = at;
                m_window = m_bytes.read(at, kWindowBytes);
                if (m_window.isEmpty())
                    return -1;
            }
            const char *from = m_window.constData() + (at - m_start);
            const auto *found =
                static_cast<const char *>(std::memchr(from, 0xFF, size_t(m_window.size() - (at - m_start))));
            if (found)
                return m_start + (found - m_window.constData());
            at = m_start + m_window.size();
        }
    }

private:
    static constexpr qint64 kWindowBytes = 256 * 1024;
    const KTImageBytes &m_bytes;
    QByteArray m_window;
    qint64 m_start = 0;
    qint64 m_offset = 0;
};

// The start-of-frame markers; C4 (DHT), C8 (JPG) and CC (DAC) share the range but start none.
bool isFrameMarker(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

int divideRoundingUp(qint64 a, qint64 b)
{
    return int((a + b - 1) / b);
}

} // namespace

bool KTJpegScans::passLimits(const KTImageBytes &bytes)
{
    Reader reader(bytes);
    if (reader.next() != 0xFF || reader.next() != 0xD8)
        return false;
    const double mostVisits = mostBlockVisits(bytes.size());
    // The blocks of each component of the frame, by its identifier.
    std::map<int, double> blocks;
    int scans = 0;
    double visits = 0;
    for (;;) {
        // Bytes before a marker are passed over, as libjpeg passes over them.
        const qint64 marker = reader.nextFF();
        if (marker < 0)
            return false;
        reader.skip(marker - reader.offset() + 1);
        int code = reader.next();
        while (code == 0xFF)
            code = reader.next();
        if (code < 0 || code == 0xD9)
            return false;
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        const int high = reader.next();
        const int low = reader.next();
        if (low < 0)
            return false;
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
            Component components[255] = {};
            int hMax = 1, vMax = 1;
            const int count = frame[5];
            for (int i = 0; i < count; ++i) {
                components[i].id = reader.next();
                const int sampling = std::max(reader.next(), 0x11);
                components[i].h = std::max(1, sampling >> 4);
                components[i].v = std::max(1, sampling & 0x0F);
                reader.next();
                hMax = std::max(hMax, components[i].h);
                vMax = std::max(vMax, components[i].v);
            }
            blocks.clear();
            for (int i = 0; i < count; ++i) {
                const Component &c = components[i];
                blocks[c.id] = double(divideRoundingUp(divideRoundingUp(width * c.h, hMax), 8)) *
                               divideRoundingUp(divideRoundingUp(height * c.v, vMax), 8);
            }
        } else if (code == 0xDA) {
            if (blocks.empty())
                return false;
            if (++scans > kMostScans)
                return true;
            const int count = reader.next();
            for (int i = 0; i < count; ++i) {
                const auto found = blocks.find(reader.next());
                if (found != blocks.end())
                    visits += found->second;
                reader.next();
            }
            if (visits > mostVisits)
                return true;
            // The coded data follows the header, up to the next marker: 0xFF followed by neither a
            // stuffed 0x00 nor a restart marker.
            reader.skip(end - reader.offset());
            for (;;) {
                const qint64 at = reader.nextFF();
                if (at < 0)
                    return false;
                reader.skip(at - reader.offset() + 1);
                const int next = reader.next();
                if (next < 0)
                    return false;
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

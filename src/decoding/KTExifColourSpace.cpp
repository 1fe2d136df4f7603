/*
 * Decides whether EXIF data laid out as TIFF says Adobe RGB. Tiff checks the byte-order mark and
 * the number 42, then reads 16- and 32-bit values in the file's byte order, giving 0 for any read
 * outside the data. isAdobeRgb follows the first directory to the EXIF directory and its
 * ColorSpace entry, and for "uncalibrated" goes on to the interoperability directory's index. A
 * zero offset or value stands for "absent" at every step, so damaged data ends in false.
 */
#include "KTExifColourSpace.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr quint16 kExifDirectoryTag = 0x8769;
constexpr quint16 kColorSpaceTag = 0xA001;
constexpr quint16 kInteroperabilityDirectoryTag = 0xA005;
constexpr quint16 kInteroperabilityIndexTag = 0x0001;
constexpr quint16 kColorSpaceUncalibrated = 0xFFFF;
constexpr quint16 kColorSpaceAdobeRgb = 2;
/// Entries read in one directory at most: cameras write a few dozen.
constexpr int kMostEntries = 512;

/// The TIFF structure of EXIF data, read with every offset checked.
class Tiff
{
public:
    Tiff(const uchar *data, qsizetype size) : m_data(data), m_size(size)
    {
        // Eight bytes hold the byte-order mark, the 42 and the first directory's offset (2 + 2 +
        // 4).
        m_valid = size >= 8 && ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'));
        m_little = m_valid && data[0] == 'I';
        // u16() reads in m_little's order, so m_little must be set before the 42 is checked.
        m_valid = m_valid && u16(2) == 42;
    }

    bool isValid() const { return m_valid; }
    quint32 firstDirectory() const { return u32(4); }

    /// The entry of `tag` in the directory at `offset`: its offset, or 0 when there is none.
    qsizetype entry(quint32 offset, quint16 tag) const
    {
        // Offset 0 is also what u32() gives past the end, so a pointer that could not be read
        // stops here.
        if (offset == 0 || qsizetype(offset) + 2 > m_size)
            return 0;
        // The cap keeps a damaged count (up to 65535) from looping long. Entries are 12 bytes
        // after the 2-byte count: a directory at 8 has its entries at 10, 22, 34 and so on.
        const int count = std::min<int>(u16(offset), kMostEntries);
        for (int i = 0; i < count; ++i) {
            const qsizetype at = qsizetype(offset) + 2 + qsizetype(i) * 12;
            if (at + 12 > m_size)
                return 0;
            if (u16(at) == tag)
                return at;
        }
        return 0;
    }

    quint16 u16(qsizetype at) const
    {
        if (at < 0 || at + 2 > m_size)
            return 0;
        const uchar *b = m_data + at;
        return m_little ? quint16(b[0] | (b[1] << 8)) : quint16((b[0] << 8) | b[1]);
    }
    quint32 u32(qsizetype at) const
    {
        if (at < 0 || at + 4 > m_size)
            return 0;
        const uchar *b = m_data + at;
        return m_little
                   ? quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24)
                   : (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    }
    const uchar *bytes(qsizetype at, qsizetype count) const
    {
        return at >= 0 && at + count <= m_size ? m_data + at : nullptr;
    }

private:
    const uchar *m_data;
    qsizetype m_size;
    bool m_valid = false;
    bool m_little = false;
};

} // namespace

bool KTExifColourSpace::isAdobeRgb(const uchar *data, qsizetype size)
{
    if (!data)
        return false;
    const Tiff tiff(data, size);
    if (!tiff.isValid())
        return false;
    const qsizetype exifPointer = tiff.entry(tiff.firstDirectory(), kExifDirectoryTag);
    if (!exifPointer)
        return false;
    // An entry's value field starts 8 bytes in, after tag (2), type (2) and count (4); here it
    // holds the EXIF directory's offset.
    const quint32 exif = tiff.u32(exifPointer + 8);
    const qsizetype colorSpace = tiff.entry(exif, kColorSpaceTag);
    if (!colorSpace)
        return false;
    // One SHORT, held in the entry itself.
    const quint16 value = tiff.u16(colorSpace + 8);
    if (value == kColorSpaceAdobeRgb)
        return true;
    // Only "uncalibrated" leads on to the interoperability index; any other value means not Adobe
    // RGB.
    if (value != kColorSpaceUncalibrated)
        return false;
    const qsizetype interoperabilityPointer = tiff.entry(exif, kInteroperabilityDirectoryTag);
    if (!interoperabilityPointer)
        return false;
    const qsizetype index = tiff.entry(tiff.u32(interoperabilityPointer + 8), kInteroperabilityIndexTag);
    // Four ASCII bytes ("R03" and its end), held in the entry itself.
    const uchar *text = index ? tiff.bytes(index + 8, 3) : nullptr;
    return text && std::memcmp(text, "R03", 3) == 0;
}

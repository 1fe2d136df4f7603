#include "KTExifColourSpace.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

/// EXIF laid out as TIFF in the byte order asked for: IFD0 points to an Exif directory holding
/// ColorSpace `colorSpace`, which points to an interoperability directory holding the index
/// `index` (no such directory for an empty index).
QByteArray exifOf(bool bigEndian, quint16 colorSpace, const QByteArray &index)
{
    QByteArray data;
    const auto u16 = [&](quint16 v) {
        data.append(char(bigEndian ? v >> 8 : v & 0xff));
        data.append(char(bigEndian ? v & 0xff : v >> 8));
    };
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            data.append(char(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
    };
    const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag);
        u16(type);
        u32(count);
        // A SHORT sits in the first two bytes of the value field.
        if (type == 3) {
            u16(quint16(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    const bool interoperability = !index.isEmpty();
    data.append(bigEndian ? "MM" : "II");
    u16(42);
    u32(8);
    u16(1); // IFD0 at 8
    entry(0x8769, 4, 1, 26);
    u32(0);
    u16(interoperability ? 2 : 1); // the Exif directory at 26
    entry(0xA001, 3, 1, colorSpace);
    if (interoperability)
        entry(0xA005, 4, 1, 26 + 2 + 24 + 4);
    u32(0);
    if (interoperability) {
        u16(1);
        u16(0x0001);
        u16(2);
        u32(4);
        data.append(index.leftJustified(4, '\0', true));
        u32(0);
    }
    return data;
}

bool saysAdobeRgb(const QByteArray &exif)
{
    return KTExifColourSpace::isAdobeRgb(reinterpret_cast<const uchar *>(exif.constData()), exif.size());
}

} // namespace

// A camera set to Adobe RGB says so with ColorSpace uncalibrated and the interoperability index
// R03 (or, on older models, ColorSpace 2), in either byte order; R98 or ColorSpace sRGB is no
// Adobe RGB, nor is uncalibrated alone.
TEST(KTExifColourSpaceTest, AdobeRgbIsReadFromTheColorSpaceAndTheInteroperabilityIndex)
{
    const struct
    {
        bool bigEndian;
        quint16 colorSpace;
        QByteArray index;
        bool adobe;
    } cases[] = {
        {false, 0xFFFF, "R03", true},  {true, 0xFFFF, "R03", true}, {false, 2, "", true},
        {false, 0xFFFF, "R98", false}, {false, 1, "R03", false},    {false, 0xFFFF, "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(saysAdobeRgb(exifOf(c.bigEndian, c.colorSpace, c.index)), c.adobe)
            << c.bigEndian << " " << c.colorSpace << " " << c.index.constData();
}

// The EXIF of a file is untrusted: cut short anywhere, or with its pointers and counts past its
// end, it reads as no Adobe RGB and nothing is read beyond it (the sanitizer build checks).
TEST(KTExifColourSpaceTest, DamagedExifReadsNothingPastItsEnd)
{
    const QByteArray whole = exifOf(false, 0xFFFF, "R03");
    const qsizetype needed = whole.indexOf("R03") + 3;
    for (qsizetype length = 0; length < needed; ++length) {
        // Each prefix in a buffer of its own, so that a read past it is a read past the buffer.
        const QByteArray prefix(whole.constData(), length);
        EXPECT_FALSE(saysAdobeRgb(prefix)) << length;
    }
    QByteArray farPointer = whole;
    farPointer[18] = char(0xff); // the Exif directory's offset
    EXPECT_FALSE(saysAdobeRgb(farPointer));
    // A directory that claims more entries than the data holds, none of them the one looked for.
    QByteArray manyEntries = whole;
    manyEntries[8] = char(0xff);
    manyEntries[9] = char(0xff);
    manyEntries[10] = 0;
    manyEntries[11] = 0;
    EXPECT_FALSE(saysAdobeRgb(manyEntries));
    EXPECT_FALSE(KTExifColourSpace::isAdobeRgb(nullptr, 100));
}

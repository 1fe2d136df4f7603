/*
 * Checks an ICC profile's header and tag table with bounded reads, and sorts it into Unreadable,
 * Tables or Shaper, filling in a shaper's matrix and tone curves. read() works in a fixed order:
 * length and signature, colour space, connection space, device class and version, then the tag
 * table, where one pass flags any tag past the end and any device-to-PCS or PCS-to-device table.
 * Only a grey or RGB profile with no input tables goes on to have its colorants and curves read,
 * through the find and readCurve lambdas over Bytes. Each verdict returns at once with its reason,
 * so the first check that fails names the profile.
 */
#include "KTIccProfile.h"

#include <algorithm>

namespace {

constexpr qsizetype kHeaderBytes = 128;
constexpr quint32 kTagEntryBytes = 12;

// Packs four characters big-endian into the number a profile stores, so a header field or tag
// signature read by u32() compares directly with signature("acsp").
constexpr quint32 signature(const char (&text)[5])
{
    return (quint32(quint8(text[0])) << 24) | (quint32(quint8(text[1])) << 16) |
           (quint32(quint8(text[2])) << 8) | quint32(quint8(text[3]));
}

/// The tags littleCMS converts by instead of the primaries and curves: a source's device-to-PCS
/// tables (A2B, and the floating-point D2B), a target's PCS-to-device ones.
constexpr quint32 kInputTables[] = {signature("A2B0"), signature("A2B1"), signature("A2B2"),
                                    signature("D2B0"), signature("D2B1"), signature("D2B2"),
                                    signature("D2B3")};
constexpr quint32 kOutputTables[] = {signature("B2A0"), signature("B2A1"), signature("B2A2"),
                                     signature("B2D0"), signature("B2D1"), signature("B2D2"),
                                     signature("B2D3")};
constexpr quint32 kColorants[] = {signature("rXYZ"), signature("gXYZ"), signature("bXYZ")};
constexpr quint32 kCurves[] = {signature("rTRC"), signature("gTRC"), signature("bTRC")};

/// The parameters of each ICC parametric function.
constexpr int kParametersOf[] = {1, 3, 4, 5, 7};

/// The profile's bytes, read big-endian with every offset checked.
class Bytes
{
public:
    Bytes(const uchar *data, qsizetype size) : m_data(data), m_size(size) {}

    qsizetype size() const { return m_size; }
    // u16, u32 and s15Fixed16 read without checks, so callers here test holds() first; at + count
    // is summed in 64 bits, so an offset and a size of up to 0xFFFFFFFF each cannot wrap to a
    // passing sum.
    bool holds(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at + count <= m_size; }
    quint16 u16(qsizetype at) const { return quint16((m_data[at] << 8) | m_data[at + 1]); }
    quint32 u32(qsizetype at) const
    {
        return (quint32(m_data[at]) << 24) | (quint32(m_data[at + 1]) << 16) |
               (quint32(m_data[at + 2]) << 8) | quint32(m_data[at + 3]);
    }
    // A signed 16.16 value: the bits 0x0000F6D6 read as 63190 / 65536 ≈ 0.9642.
    double s15Fixed16(qsizetype at) const { return double(qint32(u32(at))) / 65536.0; }

private:
    const uchar *m_data;
    qsizetype m_size;
};

struct Tag
{
    quint32 offset = 0;
    quint32 size = 0;
};

} // namespace

KTIccProfile KTIccProfile::read(const QByteArray &icc)
{
    KTIccProfile profile;
    // refuse and tables set the verdict and reason, then return the profile as filled so far, so
    // any check below can end read() with one return.
    const auto refuse = [&profile](const char *why) {
        profile.m_kind = Kind::Unreadable;
        profile.m_reason = QString::fromLatin1(why);
        return profile;
    };
    const auto tables = [&profile](const char *why) {
        profile.m_kind = Kind::Tables;
        profile.m_reason = QString::fromLatin1(why);
        return profile;
    };
    // The 128-byte header and the four-byte tag count must both be present: 132 bytes at least.
    if (icc.size() < kHeaderBytes + 4)
        return refuse("too short for a profile");
    const auto *data = reinterpret_cast<const uchar *>(icc.constData());
    const quint32 declared = Bytes(data, icc.size()).u32(0);
    // The first four bytes give the profile's own length; more than the array holds means the
    // profile was cut.
    if (declared > quint32(icc.size()))
        return refuse("a truncated profile");
    // The declared length bounds every later holds() check, so it too must cover the header and
    // the tag count.
    if (declared < kHeaderBytes + 4)
        return refuse("too short for a profile");
    // Whatever follows the length the profile declares is not the profile's.
    const Bytes bytes(data, declared);
    if (bytes.u32(36) != signature("acsp"))
        return refuse("no profile's signature");

    switch (bytes.u32(16)) {
    case signature("RGB "):
        profile.m_colours = Colours::Rgb;
        break;
    case signature("GRAY"):
        profile.m_colours = Colours::Grey;
        break;
    case signature("CMYK"):
        profile.m_colours = Colours::Cmyk;
        break;
    default:
        profile.m_colours = Colours::Other;
        break;
    }
    const quint32 pcs = bytes.u32(20);
    if (pcs != signature("XYZ ") && pcs != signature("Lab "))
        return refuse("no connection space of XYZ or Lab");
    // A device link, an abstract profile or a named colour list describes no picture's colours.
    const quint32 deviceClass = bytes.u32(12);
    if (deviceClass == signature("link") || deviceClass == signature("abst") ||
        deviceClass == signature("nmcl"))
        return refuse("no profile of a picture's colours");
    // Version 5 (iccMAX) is read by no engine here.
    if (bytes.u32(8) >> 24 >= 5)
        return tables("a profile of version 5");

    // The tag count follows the 128-byte header; the kMostTags cap keeps both scans of the table
    // bounded.
    const quint32 count = bytes.u32(kHeaderBytes);
    if (count > quint32(kMostTags))
        return refuse("more tags than a profile holds");
    // Each entry is 12 bytes (signature, offset, size), so 100 tags need bytes up to 1332.
    if (!bytes.holds(kHeaderBytes + 4, qint64(count) * kTagEntryBytes))
        return refuse("a truncated tag table");
    // Each tag wanted here, the last entry of a signature given twice, as littleCMS takes it.
    const auto find = [&](quint32 wanted) {
        // Starts as offset 0 and size 0, which readCurve (under 12 bytes) and the colorant check
        // (under 20) both reject, so a missing tag reads as absent.
        Tag found;
        for (quint32 i = 0; i < count; ++i) {
            // Entry i starts at 132 + 12i: the third (i = 2) at 156.
            const qsizetype at = kHeaderBytes + 4 + qsizetype(i) * kTagEntryBytes;
            if (bytes.u32(at) == wanted)
                found = {bytes.u32(at + 4), bytes.u32(at + 8)};
        }
        return found;
    };
    bool truncatedTag = false;
    bool inputTables = false;
    // One pass over every entry, not only the tags read below: any tag past the profile's end
    // makes it Unreadable, and the table flags are gathered for the verdicts after the loop.
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype at = kHeaderBytes + 4 + qsizetype(i) * kTagEntryBytes;
        const quint32 tag = bytes.u32(at);
        if (!bytes.holds(bytes.u32(at + 4), bytes.u32(at + 8)))
            truncatedTag = true;
        inputTables = inputTables || std::find(std::begin(kInputTables), std::end(kInputTables), tag) !=
                                         std::end(kInputTables);
        profile.m_outputTables =
            profile.m_outputTables ||
            std::find(std::begin(kOutputTables), std::end(kOutputTables), tag) != std::end(kOutputTables);
    }
    // Truncation is judged before colour space and tables, so a truncated CMYK profile reads as
    // Unreadable, not Tables.
    if (truncatedTag)
        return refuse("a tag past the profile's end");
    if (profile.m_colours == Colours::Cmyk)
        return tables("CMYK colours");
    if (profile.m_colours == Colours::Other)
        return tables("colours other than RGB, grey or CMYK");
    if (inputTables)
        return tables("colour tables");

    // The curve at `tag`: false when it is no curve of ours.
    const auto readCurve = [&](Tag tag, Curve &curve) {
        // A curve's 12-byte head (type, reserved, then count or function) must lie inside the
        // profile.
        if (tag.size < 12 || !bytes.holds(tag.offset, tag.size))
            return false;
        const quint32 type = bytes.u32(tag.offset);
        if (type == signature("curv")) {
            const quint32 entries = bytes.u32(tag.offset + 8);
            // The table must fit both the profile and the tag's own size: 1,000 entries need 12 +
            // 2,000 bytes.
            if (entries > kMostCurveEntries || !bytes.holds(tag.offset + 12, qint64(entries) * 2) ||
                12 + qint64(entries) * 2 > tag.size)
                return false;
            // Resets to function 0 with gamma 1.0, so a count of 0 leaves the identity; a single
            // entry of 0x0233 gives 563 / 256 ≈ 2.2.
            curve = Curve();
            if (entries == 1) {
                // A gamma, in 8.8 fixed point.
                curve.parameters[0] = bytes.u16(tag.offset + 12) / 256.0;
            } else if (entries > 1) {
                curve.function = -1;
                curve.table.resize(entries);
                for (quint32 j = 0; j < entries; ++j)
                    curve.table[j] = bytes.u16(tag.offset + 12 + qsizetype(j) * 2);
            }
            return true;
        }
        if (type == signature("para")) {
            // A 16-bit field; numbers above 4 have no entry in kParametersOf and are refused.
            const int function = bytes.u16(tag.offset + 8);
            if (function > 4)
                return false;
            // Function 3, for one, takes 5 parameters, so its tag needs 12 + 20 = 32 bytes.
            const int parameters = kParametersOf[function];
            if (12 + qint64(parameters) * 4 > tag.size)
                return false;
            curve = Curve();
            curve.function = function;
            for (int j = 0; j < parameters; ++j)
                curve.parameters[size_t(j)] = bytes.s15Fixed16(tag.offset + 12 + qsizetype(j) * 4);
            return true;
        }
        return false;
    };

    if (profile.m_colours == Colours::Grey) {
        // With Lab as its connection space, a grey curve gives L*, not the luminance.
        if (pcs != signature("XYZ "))
            return tables("a grey curve of lightness");
        Curve curve;
        if (!readCurve(find(signature("kTRC")), curve))
            return tables("no grey curve of at most 65,536 values");
        profile.m_curves = {curve, curve, curve};
        // D50, as the connection space's white.
        profile.m_toXyz = {{{0.9642, 0, 0}, {0, 1.0, 0}, {0, 0, 0.8249}}};
        profile.m_kind = Kind::Shaper;
        return profile;
    }
    // Column c holds the colorant's X, Y and Z from bytes 8, 12 and 16 of its 20-byte XYZ tag, and
    // that channel's curve is read in the same pass, so the first missing piece returns Tables.
    for (int c = 0; c < 3; ++c) {
        const Tag colorant = find(kColorants[c]);
        if (colorant.size < 20 || !bytes.holds(colorant.offset, 20) ||
            bytes.u32(colorant.offset) != signature("XYZ "))
            return tables("no primaries");
        for (int r = 0; r < 3; ++r)
            profile.m_toXyz[size_t(r)][size_t(c)] = bytes.s15Fixed16(colorant.offset + 8 + qsizetype(r) * 4);
        if (!readCurve(find(kCurves[c]), profile.m_curves[size_t(c)]))
            return tables("no tone curves of at most 65,536 values");
    }
    profile.m_kind = Kind::Shaper;
    return profile;
}

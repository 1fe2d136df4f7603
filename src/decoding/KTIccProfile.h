#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <vector>

/// What an ICC profile a file carries says, read by our own code at a small, fixed cost whatever
/// its bytes: the header, at most kMostTags tags of the table, and of a profile of primaries and
/// curves its three colorants and tone curves (or a grey profile's one curve), each curve a gamma,
/// a parametric curve or a table of at most kMostCurveEntries values. Nothing else of the profile
/// is read, so a file's profile never reaches a colour engine that could spend minutes on it (a
/// table of colours, a curve of thousands of segments): such a profile reads as Kind::Tables, and
/// is turned into a transform only where its cost can be stopped (a decoder process), or not at all.
///
/// Threading: a value; any thread.
class KTIccProfile
{
public:
    /// The most tags read in a profile's table (littleCMS reads no more either).
    static constexpr int kMostTags = 100;
    /// The most values of a tone curve's table.
    static constexpr quint32 kMostCurveEntries = 65536;

    /// The colours a profile describes.
    enum class Colours
    {
        Other,
        Rgb,
        Grey,
        Cmyk,
    };

    enum class Kind
    {
        /// No ICC profile that a colour engine would read: too short, its table or a tag past its
        /// end, its declared length past the bytes (a truncated profile), no profile's signature.
        Unreadable,
        /// Three primaries and three tone curves (RGB), or one tone curve (grey), of bounded size,
        /// with no table that littleCMS would convert by instead: converted here by tables of our
        /// own (KTColourTransform).
        Shaper,
        /// A profile littleCMS may read but that is not judged here: colour tables (A2B or D2B
        /// tags), CMYK, curves of more than kMostCurveEntries values, colours other than RGB, grey
        /// or CMYK.
        Tables,
    };

    /// A tone curve as the profile states it.
    struct Curve
    {
        /// ICC parametric function 0 to 4 (0: a gamma), or -1 for a table.
        int function = 0;
        /// The parameters of the function, as many as it takes (the gamma first).
        std::array<double, 7> parameters{1.0};
        /// The values of a table, each of 65535 the whole range; empty for a function. A table of
        /// no value is the identity (function 0 with gamma 1).
        std::vector<quint16> table;
    };

    using Matrix = std::array<std::array<double, 3>, 3>;

    /// Reads `icc`; a profile of Kind::Unreadable for bytes that are none.
    static KTIccProfile read(const QByteArray &icc);

    Colours colours() const { return m_colours; }
    Kind kind() const { return m_kind; }
    bool isShaper() const { return m_kind == Kind::Shaper; }
    /// Why a profile is not of Kind::Shaper, for a log line: "a truncated profile", "colour tables".
    const QString &reason() const { return m_reason; }

    /// A shaper's colorants, columns red, green and blue, in the profile's connection space (XYZ
    /// relative to D50). A grey profile's: D50's white on the diagonal, so that a grey value taken
    /// as three equal channels maps to the white's chromaticity, as littleCMS maps a grey profile.
    const Matrix &toXyz() const { return m_toXyz; }
    /// A shaper's tone curves, red, green and blue (a grey profile's one curve three times).
    const std::array<Curve, 3> &curves() const { return m_curves; }

    /// Whether a shaper describes its colours by a profile that littleCMS converts out of into
    /// tables too (the target of a transform reads its B2A tags, a source its A2B ones).
    bool hasOutputTables() const { return m_outputTables; }

private:
    Colours m_colours = Colours::Other;
    Kind m_kind = Kind::Unreadable;
    QString m_reason;
    Matrix m_toXyz{};
    std::array<Curve, 3> m_curves;
    bool m_outputTables = false;
};

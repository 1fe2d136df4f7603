#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/// Converts pixels from the colours of one ICC profile into those of another, with the relative
/// colorimetric rendering of littleCMS (which its perceptual rendering is for profiles without
/// perceptual tables), so that a picture converted here matches one converted by littleCMS's own
/// tools within a level.
///
/// Two profiles of three primaries and a tone curve each (every RGB working space: sRGB, Adobe RGB,
/// ProPhoto RGB, Display P3, and most display profiles) are converted by tables, a few times faster
/// than littleCMS: each sample's shares of the three linear results are looked up as three fields
/// packed into 64 bits, the three looked up for a pixel are added at once, and each field of the
/// sum is looked up in the target's curve, already rounded to 8 bits: about 1.6 ns a pixel on one
/// core. Where each result takes from two source channels at most (Adobe RGB into sRGB: the two
/// share their red and blue primaries), each result is looked up whole by its two samples, in
/// about 1 ns. Any other pair (a display profile with colour tables, made by a measuring device)
/// is converted by littleCMS, from a profile made of what was read of the source.
///
/// A file's profile is read by KTIccProfile, never by littleCMS: only primaries and curves of a
/// bounded size (and a grey profile's one curve, as three equal channels) make a transform, at a
/// cost of a few milliseconds whatever the profile's bytes. One of colour tables makes none.
///
/// Threading: immutable once made (the tables of 16-bit samples are made once, on first use); any
/// number of threads may convert with one transform at once.
class KTColourTransform
{
public:
    /// The transform from the colours of the ICC profile `source`, a file's, into those of
    /// `target`, the display's (an empty profile is sRGB). Null when `source` is no profile of
    /// primaries and curves (or grey) that KTIccProfile judges here, `whyNot` then saying why
    /// ("colour tables"); null too when `target` is no RGB profile that littleCMS reads, and when
    /// the transform moves no 8-bit colour by more than a level (checked on the ramps of the greys,
    /// primaries and secondaries and on a cube of 32,768 colours): another maker's sRGB profile,
    /// whose primaries differ from littleCMS's in their last digits, costs no conversion.
    static std::shared_ptr<const KTColourTransform> create(const QByteArray &source, const QByteArray &target,
                                                           QString *whyNot = nullptr);

    /// Whether `icc` is an RGB profile that littleCMS reads.
    static bool isRgbProfile(const QByteArray &icc);

    ~KTColourTransform();
    KTColourTransform(const KTColourTransform &) = delete;
    KTColourTransform &operator=(const KTColourTransform &) = delete;

    /// Converts `rows` rows of `width` 32-bit pixels (RGB32, or ARGB32 not premultiplied) in place,
    /// their alpha kept.
    void convertRows(uchar *bits, qsizetype bytesPerLine, int width, int rows) const;

    /// Converts `rows` rows of `width` 64-bit pixels (RGBX64, or RGBA64 not premultiplied) at
    /// `in`, read at their 16 bits, into 32-bit ones (RGB32, or ARGB32) at `out`, their alpha kept.
    void convertWideRows(const uchar *in, qsizetype inBytesPerLine, uchar *out, qsizetype outBytesPerLine,
                         int width, int rows) const;

    /// `image` converted into a picture of 8-bit colours (RGB32, or ARGB32 when it has alpha)
    /// whatever its format, 16-bit samples read at their 16 bits; an indexed picture keeps its
    /// indices and its colour table is converted; an 8-bit grey one becomes RGB32 through a table
    /// of its 256 greys. A large picture is converted in bands on several
    /// threads; blocks. The result keeps `image`'s metadata and colour space: the caller sets the
    /// target's. Null for a null image or no memory. A 32-bit picture nobody else holds is
    /// converted in place.
    QImage converted(QImage image) const;

    /// Whether the tables convert (else littleCMS does).
    bool isTabulated() const { return !m_lcms; }

private:
    struct Lcms;
    struct SourceCurves;
    using Shares = std::array<std::vector<uint64_t>, 3>;

    KTColourTransform();
    bool makeTables(const SourceCurves &source, const std::array<std::array<double, 3>, 3> &matrix,
                    const std::array<std::vector<double>, 3> &targetThresholds);
    void makePairTables(const SourceCurves &source, const std::array<std::array<double, 3>, 3> &matrix,
                        const std::array<std::vector<double>, 3> &thresholds);
    const Shares &wideShares() const;
    bool leavesColoursAsTheyAre() const;

    /// The shares of each 8-bit sample of red, green and blue: three fields of kFieldBits bits.
    Shares m_shares;
    /// Each target channel's 8-bit value of every sum of its field.
    std::array<std::vector<uint8_t>, 3> m_targetValues;
    /// A target channel's 8-bit value of every pair of samples of the two source channels it takes
    /// from (or of one and another it does not): 64 KB. Empty unless every channel takes from two
    /// at most; then m_convertByPairs converts by them.
    std::array<std::vector<uint8_t>, 3> m_pairTables;
    void (*m_convertByPairs)(const std::array<std::vector<uint8_t>, 3> &tables, uchar *bits,
                             qsizetype bytesPerLine, int width, int rows) = nullptr;
    /// The source's curves and the matrix, kept to make the 16-bit shares on first use.
    std::unique_ptr<SourceCurves> m_sourceCurves;
    std::array<std::array<double, 3>, 3> m_matrix{};
    mutable std::once_flag m_wideMade;
    mutable Shares m_wideShares;
    std::unique_ptr<Lcms> m_lcms;
};

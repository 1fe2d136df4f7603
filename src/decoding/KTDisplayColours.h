#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QImage>

#include <QString>

#include <memory>

class KTCmykTransform;
class KTColourTransform;

/// Which colours a decode gives.
enum class KTColours
{
    /// The file's own values, whatever its colour profile: what the signatures, the histogram and
    /// the clipped-exposure overlay read. A CMYK JPEG's, which no RGB picture holds, are converted
    /// through its profile into sRGB.
    File,
    /// The display's colours: what a view shows.
    Display,
};

/// The colours every picture is shown in: those of the display's ICC profile when the window system
/// publishes one, else sRGB. A picture decoded for display is converted into them once, where it is
/// decoded or cached, from its colour space: the one its file's profile gives (or its EXIF's Adobe
/// RGB), sRGB when it has none. A picture already in the display's colours (sRGB or untagged on an
/// sRGB display) is not touched: it costs nothing more.
///
/// A file's profile costs a small, fixed bound here: only primaries and curves (or a grey curve) of
/// a bounded size are judged in the application (KTIccProfile, KTColourTransform), in a few
/// milliseconds. A CMYK profile's tables are sampled in a decoder process, under its budget
/// (KTCmykTransform). Any other profile (colour tables, curves of many segments), or one whose
/// decoder ran past its budget, is not followed: its pictures are shown in their file's colours,
/// and the log says so once for each profile.
///
/// Threading: setDisplayProfile() on the main thread at start, before any picture is decoded for
/// display (in a decoder process, before a decode that asks for the display's colours);
/// everything else on any thread. A transform is made outside every lock: a decode that
/// needs one being made waits for that one alone, never one of another profile. The transforms made
/// are kept for the process, 32 of them (past that, those made are let go and made again when needed).
class KTDisplayColours
{
public:
    /// Sets the display's ICC profile; empty bytes, or a profile that is no RGB profile littleCMS
    /// reads, mean sRGB. Pictures converted before keep the colours they were converted into.
    static void setDisplayProfile(const QByteArray &icc);
    /// The display's profile; empty for sRGB.
    static QByteArray displayProfile();
    /// The colour space of the pictures converted for display (invalid for a display profile that
    /// Qt does not read, one with colour tables).
    static QColorSpace displaySpace();

    /// The transform from `space` (invalid: sRGB) into the display's colours; null when a picture
    /// in `space` is shown as it is, and when `space`'s profile is not judged here (logged once).
    /// Blocks while the same profile's transform is made on another thread.
    static std::shared_ptr<const KTColourTransform> transformFrom(const QColorSpace &space);

    /// The transform of a JPEG's CMYK pixels through its CMYK profile `icc`: into sRGB for
    /// KTColours::File, into the display's colours for KTColours::Display. Its table is made once
    /// for each profile and target, in a decoder process (blocks for it, at most its budget); null,
    /// logged once, when that fails or runs past its budget, when no decoder process can be
    /// started, and in a decoder process itself.
    static std::shared_ptr<const KTCmykTransform> cmykTransform(const QByteArray &icc, KTColours colours);

    /// Logs once for the profile `icc`, which cannot be read, that it is ignored and its picture
    /// shown as `shownAs` ("sRGB").
    static void tellIgnoredProfile(const QByteArray &icc, const QString &shownAs);

    /// While it lives, this thread's log lines of a profile name the picture `name` (a file's
    /// path): they otherwise name the profile by its own description.
    class PictureName
    {
    public:
        explicit PictureName(const QString &name);
        ~PictureName();
        PictureName(const PictureName &) = delete;
        PictureName &operator=(const PictureName &) = delete;

    private:
        QString m_before;
    };

    /// `image` in the display's colours: `image` itself when its colour space needs no conversion
    /// or when it was converted already (isConverted()); else converted (a picture nobody else holds
    /// in place, a large one in bands on several threads), 8 bits a sample (KTColourTransform),
    /// with the display's colour space and marked as converted. Blocks.
    static QImage converted(QImage image);
    /// Whether `image` was converted from other colours into the display's: its pixels are no
    /// longer the file's own.
    static bool isConverted(const QImage &image);
    /// Marks `image`, whose pixels a decoder converted, as converted into the display's colours
    /// and gives it their colour space.
    static void markConverted(QImage &image);
};

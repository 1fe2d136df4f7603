#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QImage>

#include <memory>

class KTColourTransform;

/// Which colours a decode gives.
enum class KTColours
{
    /// The file's own values, whatever its colour profile: what the signatures, the histogram and
    /// the clipped-exposure overlay read.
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
/// Threading: setDisplayProfile() on the main thread at start, before any picture is decoded for
/// display; everything else on any thread. The transforms made are kept for the process.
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
    /// in `space` is shown as it is, and when `space`'s profile cannot be read.
    static std::shared_ptr<const KTColourTransform> transformFrom(const QColorSpace &space);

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

#pragma once

#include "KTDisplayColours.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

/// Decodes every JPEG here with libjpeg-turbo, straight into the 32-bit image the viewer paints
/// (or an 8-bit grey image for a grey JPEG), whole or at a DCT scale of M/8, under limits that
/// libjpeg keeps while it decodes: what a header does not tell (how many scans follow, what
/// buffers they need) cannot cost long or pass the decoding limit. A decode stops with an error
/// past KTJpegScans' limits (the scans it reads, the passes over the image's blocks that the
/// file's bytes justify), when libjpeg's buffers of the whole image would pass what is left of
/// its memory limit (the decoding limit, or the less the caller reserved) beside the picture and
/// the bytes, or once the application ends (KTBackgroundWork::isEnding()).
///
/// Qt's reader decodes the same file in about 1.8 times the time: it has libjpeg give 24-bit lines
/// and converts each to 32 bits. The calling thread decodes the rows from the top in one pass, as
/// djpeg does. A large baseline JPEG (a picture of 1,024 rows or more, whole or scaled) is helped
/// by up to three threads where cores are free: a helper that runs while the decode does takes its
/// lower rows and skips to them (a skip decodes only the entropy of the rows it passes), so that
/// on an idle machine the whole takes about half the time of one thread's decode. The calling
/// thread never waits for a helper that gets no processor time: past the time a helper's rows
/// should take, it decodes those not begun itself. A CMYK or YCCK
/// JPEG is converted to RGB through its ICC profile, else as Qt's reader converts it (the Adobe
/// inverted CMYK that prepress tools write: each colour times black).
///
/// Threading: stateless; any thread. Blocks for the decode; its helpers run on a pool of their own,
/// and a helper still at work when the decode returns (skipping to rows it no longer has) holds its
/// own reference to the bytes and writes nothing.
class KTJpegDecoder
{
public:
    /// The stored (not turned upright) pixels of the JPEG `data`, whole; its colour
    /// space is the one of the file's ICC profile when that is an RGB or grey profile Qt reads,
    /// else Adobe RGB when its EXIF says so (KTExifColourSpace), else none (a profile that cannot
    /// be read is ignored, logged once). A CMYK picture with a profile is converted through it as
    /// its rows are decoded (KTDisplayColours::cmykTransform), into sRGB; one without, as Qt's
    /// reader converts it. With KTColours::Display the pixels are in the display's colours
    /// (KTDisplayColours), a colour picture's rows converted by the threads that decode them. Null when the
    /// data is no JPEG that libjpeg reads, in colours other than grey, RGB, YCbCr, CMYK or YCCK, when a limit
    /// stopped the decode, or when it fails; `error`, when given, then says why. A damaged but readable file
    /// decodes as far as its data goes. `memoryBytes`, when above 0 and below the decoding limit of
    /// `data`'s size, is the limit of the decode.
    static QImage decode(const QByteArray &data, QString *error = nullptr,
                         KTColours colours = KTColours::File, double memoryBytes = 0);
    /// The same at the scale `eighths`/8 (1 to 8) of the stored size, each side rounded up as
    /// libjpeg rounds it.
    static QImage decodeScaled(const QByteArray &data, int eighths, QString *error = nullptr,
                               KTColours colours = KTColours::File, double memoryBytes = 0);

    /// For tests: `starting` runs on the calling thread of a decode that asked for helpers, before
    /// it decodes its rows; `joined` on each helper once it has taken rows, before it decodes them.
    /// Empty functions: none. Set while no decode runs.
    static void setTestHooks(std::function<void()> starting, std::function<void()> joined);
    /// Blocks until no helper runs or waits to run; for tests.
    static void waitForHelpers();

    /// The side `eighths`/8 of `side` as libjpeg decodes it: rounded up.
    static int scaledSide(int side, int eighths) { return int((qint64(side) * eighths + 7) / 8); }
    /// The smallest scale M/8 whose decode of a JPEG of `stored` pixels covers `target` on both
    /// sides; 8 when none smaller does.
    static int scaleCovering(QSize stored, QSize target);
};

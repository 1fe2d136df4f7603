#pragma once

#include "KTImagePixelOverlays.h"

#include <QImage>
#include <QString>

#include <functional>

class KTImageLayerStack;
class KTImageMO;
class KTOverlayImageCache;
class QObject;

/// The overlays a viewer lays over its photo from the photo's full-size pixels in the file's own
/// colours, the clipped exposure pixels and the focus mask, in their layers of the viewer's stack:
/// their switches,
/// and when each is made. One asked for is made kDelay after the question, from the full-size
/// image the viewer has then, when it still shows the same file (paging quickly through images
/// computes nothing); the result goes into its layer unless the viewer shows another file by
/// then, hidden while its switch is off. A hidden viewer makes nothing: what it was asked for is
/// made once it is shown again. The overlays of the last files are kept (KTImagePixelOverlays).
///
/// Threading: main thread only. Overlays are computed on the global concurrent queue; results
/// and waits are dropped once the viewer is gone.
class KTPixelOverlayLayers
{
public:
    using Kind = KTImagePixelOverlays::Kind;

    /// The wait before an overlay is made, in seconds.
    static constexpr double kDelay = 0.2;

    /// What the overlays need from their viewer.
    struct Host
    {
        KTImageLayerStack &layers;
        /// The viewer: the computations' results come back while it lives.
        QObject *viewer;
        /// The record shown, for the length of a call; null: none.
        std::function<const KTImageMO *()> record;
        /// The path of the file shown; every result is compared with it.
        std::function<QString()> path;
        /// The full-size image shown, null until it is loaded.
        std::function<QImage()> image;
        /// Decodes the full-size picture of the file at a path in the file's own colours, for a
        /// shown image converted into the display's (KTDisplayColours::isConverted): the overlays
        /// read the file's values. Called off the main thread, so it must hold nothing of the viewer.
        std::function<QImage(const QString &path)> decodeInFileColours;
        /// Whether the viewer and its ancestors are shown.
        std::function<bool()> isShown;
        /// Runs `job` on the main thread after `seconds`, unless the viewer is gone by then.
        std::function<void(double seconds, std::function<void()> job)> schedule;
    };

    /// Caches holding `countLimit` overlays of each kind.
    KTPixelOverlayLayers(int countLimit, Host host);
    KTPixelOverlayLayers(const KTPixelOverlayLayers &) = delete;
    KTPixelOverlayLayers &operator=(const KTPixelOverlayLayers &) = delete;

    bool isSwitchedOn(Kind kind) const { return m_switchedOn[index(kind)]; }
    bool isAnySwitchedOn() const { return m_switchedOn[0] || m_switchedOn[1]; }
    /// Stores the switch; one switched off hides its layer at once, its contents and the caches
    /// staying (switched on again for the same file, it shows the cached overlay after the wait).
    /// The caller asks for an overlay switched on (display()).
    void setSwitchedOn(Kind kind, bool on);

    /// Asks for the overlay of `kind` of the file shown, switched on or not (a focus mask asked
    /// for while off is made, its layer staying hidden). Nothing without a record shown.
    void display(Kind kind);
    /// Asks for every overlay switched on (the full-size image arrived).
    void displaySwitchedOn();
    /// Asks for what was asked for while the viewer was hidden, and for the overlays switched on
    /// that have no contents: the viewer is shown again.
    void viewerDidUnhide();

    /// Another file is shown: the layers are hidden and emptied.
    void clear();
    /// The layers let go of their pictures (the viewer let go of its full-size image).
    void releaseContents();
    /// Drops the cached overlays made for `path` (its file changed).
    void forgetPath(const QString &path) { m_overlays.forgetPath(path); }
    const KTOverlayImageCache &cache(Kind kind) const { return m_overlays.cache(kind); }

private:
    static int index(Kind kind) { return kind == Kind::ExposurePixels ? 0 : 1; }
    void show(Kind kind, const QImage &overlay);

    Host m_host;
    KTImagePixelOverlays m_overlays;
    bool m_switchedOn[2] = {false, false};
    /// Asked for while the viewer was hidden: made when it is shown again.
    bool m_awaitsShow[2] = {false, false};
};

/*
 * Holds a switch and an awaits-show flag for each of the two kinds, at index 0 and 1, and drives
 * the viewer's layer stack through Host. display() checks the record and visibility, then
 * schedules a job that checks the path, image and visibility again before asking
 * KTImagePixelOverlays to compute. A result reaches show() only if the path still matches. Flags
 * set while the viewer is hidden are consumed by viewerDidUnhide(). kKinds lists both kinds for
 * the loops.
 */
#include "KTPixelOverlayLayers.h"

#include "KTFocusMaskDefaults.h"
#include "KTImageLayerStack.h"
#include "KTImageMO.h"
#include "KTUserDefaults.h"

#include <optional>
#include <utility>

namespace {

using Layer = KTImageLayerStack::Layer;

Layer layerOf(KTPixelOverlayLayers::Kind kind)
{
    // Any kind other than ExposurePixels maps to the focus mask layer.
    return kind == KTPixelOverlayLayers::Kind::ExposurePixels ? Layer::ExposurePixels : Layer::FocusMask;
}

constexpr KTPixelOverlayLayers::Kind kKinds[] = {KTPixelOverlayLayers::Kind::ExposurePixels,
                                                 KTPixelOverlayLayers::Kind::FocusMask};

} // namespace

KTPixelOverlayLayers::KTPixelOverlayLayers(int countLimit, Host host)
    : m_host(std::move(host)), m_overlays(countLimit)
{}

void KTPixelOverlayLayers::setSwitchedOn(Kind kind, bool on)
{
    // Switching on only stores the switch; switching off also hides the layer.
    m_switchedOn[index(kind)] = on;
    if (!on)
        m_host.layers.setHidden(layerOf(kind), true);
}

void KTPixelOverlayLayers::display(Kind kind)
{
    const KTImageMO *record = m_host.record();
    if (!record)
        return;
    // A hidden viewer makes its overlays when it is shown again (viewerDidUnhide()).
    if (!m_host.isShown()) {
        m_awaitsShow[index(kind)] = true;
        return;
    }
    const QString notedPath = m_host.path();
    const std::optional<quint64> fileNumber = record->imageID();
    // A record without a file number gives an empty ID string.
    const QString imageID = fileNumber ? QString::number(*fileNumber) : QString();
    // The path is noted now; if the file shown changes within kDelay, the job computes nothing.
    m_host.schedule(kDelay, [this, notedPath, imageID, kind] {
        // The overlay is made from the full-size image; a viewer that has none yet asks again
        // when the image arrives (displaySwitchedOn()).
        const QImage image = m_host.image();
        if (m_host.path() != notedPath || image.isNull())
            return;
        // The viewer may have been hidden during the wait.
        if (!m_host.isShown()) {
            m_awaitsShow[index(kind)] = true;
            return;
        }
        m_overlays.compute(kind, image, m_host.decodeInFileColours, notedPath, imageID, m_host.viewer,
                           [this, notedPath, kind](const QImage &result) {
                               // Checked again because the file shown may change while the overlay
                               // is computed.
                               if (m_host.path() == notedPath)
                                   show(kind, result);
                           });
    });
}

void KTPixelOverlayLayers::show(Kind kind, const QImage &overlay)
{
    const Layer target = layerOf(kind);
    m_host.layers.setContents(target, overlay);
    // An overlay made while its switch is off is stored but stays hidden.
    m_host.layers.setHidden(target, !isSwitchedOn(kind));
    // The opacity is read from the user defaults each time the mask is shown, so a changed setting
    // applies at the next show.
    if (kind == Kind::FocusMask)
        m_host.layers.setOpacity(Layer::FocusMask, KTUserDefaults::standardUserDefaults().floatForKey(
                                                       kFocusMaskOpacityDefaultsKey));
}

void KTPixelOverlayLayers::displaySwitchedOn()
{
    for (Kind kind : kKinds) {
        if (isSwitchedOn(kind))
            display(kind);
    }
}

void KTPixelOverlayLayers::viewerDidUnhide()
{
    for (Kind kind : kKinds) {
        // exchange reads and clears the flag together, so each wait is replayed once; the second
        // test catches switched-on layers that releaseContents emptied.
        if (std::exchange(m_awaitsShow[index(kind)], false) ||
            (isSwitchedOn(kind) && m_host.layers.layer(layerOf(kind)).contents.isNull()))
            display(kind);
    }
}

void KTPixelOverlayLayers::clear()
{
    for (Kind kind : kKinds) {
        m_host.layers.setHidden(layerOf(kind), true);
        m_host.layers.setContents(layerOf(kind), {});
    }
}

void KTPixelOverlayLayers::releaseContents()
{
    // Unlike clear(), the hidden state is kept; only the contents go, so viewerDidUnhide sees null
    // contents and asks again.
    for (Kind kind : kKinds)
        m_host.layers.setContents(layerOf(kind), {});
}

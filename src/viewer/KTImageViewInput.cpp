/*
 * Handles the viewer's input (pinch, drag, double click, wheel, zoom keys, pointer entering and
 * leaving, the context menu) and its hiding and showing. Most handlers turn an event into a change
 * of m_geometry or a zoom command, then notify about the visible geometry. m_pointer tracks the
 * pointer for the cursor and for the flag and reject buttons. Hiding cancels focused-region work
 * and lets go of full-size pictures; showing again redisplays the document's image and asks again
 * for the read-ahead and the overlays.
 */
#include "KTImageView.h"

#include "KTAnimations.h"
#include "KTBinding.h"
#include "KTDispatch.h"
#include "KTFocusMaskDefaults.h"
#include "KTFocusedRegionsManager.h"
#include "KTFullSizeImageCache.h"
#include "KTImageDocument.h"
#include "KTImageMO.h"
#include "KTImageSelectionView.h"
#include "KTLoadingBadge.h"
#include "KTImageStorage.h"
#include "KTMenuPresenter.h"
#include "KTObjectContext.h"
#include "KTOnOffButton.h"
#include "KTRecordDeletion.h"
#include "KTShareMenu.h"
#include "KTSharedPaths.h"
#include "KTSpinner.h"
#include "KTUserDefaults.h"
#include "KTViewAdditions.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

// The viewer's input: the mouse, the wheel, the pinch and the keys.

// ---- Events ----

void KTImageView::resizeEvent(QResizeEvent *event)
{
    KTDrawView::resizeEvent(event);
    // Called after the base handler has taken the new size.
    frameDidChange();
}

bool KTImageView::event(QEvent *event)
{
    // Only the zoom gesture is handled here; every other native gesture goes to the base class.
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture)
            return KTDrawView::event(event);
        // Accepted even when nothing changes below, so the pinch is never passed on.
        event->accept();
        // Until the photo's size is known the picture shown is a stand-in: nothing to pinch.
        if (!recordFileExists() || !isImageSizeKnown())
            return true;
        const auto target = m_geometry.pinchTarget(float(gesture->value()));
        // An empty target leaves the geometry and the fit flag as they are.
        if (!target)
            return true;
        if (*target != m_geometry.scale()) {
            // The backing scale is set before scaling, so the scaling uses the current device
            // pixel ratio; scaling about the point under the fingers keeps that point still.
            m_geometry.setBackingScale(devicePixelRatioF());
            m_geometry.scaleAboutViewPoint(*target, viewPoint(gesture->position()));
            m_geometry.adjustPosition();
            syncPresentation(KTAnimated::No);
            updateScalePercent();
            adjustImageLayerVisibility();
            notifyAboutVisibleGeometryChanges(KTAnimated::No);
        }
        // Reached for any pinch with a target, even one that did not change the scale, so it
        // always leaves fit-to-screen mode.
        setIsFitToScreen(false);
        return true;
    }
    return KTDrawView::event(event);
}

void KTImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        KTDrawView::mousePressEvent(event);
        return;
    }
    m_mouseDown = true;
    // The drag start; mouseMoveEvent measures each move from this point.
    m_lastDragPoint = event->position();
    m_pointer = event->position();
    updateCursor();
    event->accept();
}

void KTImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        KTDrawView::mouseDoubleClickEvent(event);
        return;
    }
    // doubleClickFits decides from the current fit state: either fit the image, or show actual
    // size keeping the clicked point still.
    if (m_geometry.doubleClickFits(m_isFitToScreen))
        fitToScreen();
    else
        actualSizeWithUnmovedPoint(viewPoint(event->position()), KTAnimated::Yes);
    event->accept();
}

void KTImageView::mouseMoveEvent(QMouseEvent *event)
{
    m_pointer = event->position();
    // Panning needs both the press seen by this view and the left button still held.
    if (m_mouseDown && (event->buttons() & Qt::LeftButton)) {
        const QPointF delta = event->position() - m_lastDragPoint;
        // Updated after each move, so each move applies only its own increment.
        m_lastDragPoint = event->position();
        // Widget y grows downward and the vector negates it: a 10-pixel drag down passes (0, -10).
        moveByVect(QPointF(delta.x(), -delta.y()), KTAnimated::No);
        notifyAboutVisibleGeometryChanges(KTAnimated::No);
    }
    updateCursor();
    adjustFlagButtonVisibility();
    adjustRejectButtonVisibility();
    event->accept();
}

void KTImageView::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the left button's release ends the drag.
    if (event->button() == Qt::LeftButton)
        m_mouseDown = false;
    updateCursor();
    KTDrawView::mouseReleaseEvent(event);
}

void KTImageView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // Either Ctrl or Alt makes the wheel zoom.
    const bool zoomModifier = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // The action depends on whether the event carries pixel deltas, on the modifier, on the
    // vertical angle delta and on whether it is momentum scrolling.
    const KTViewerGeometry::WheelAction action = KTViewerGeometry::wheelAction(
        !event->pixelDelta().isNull(), zoomModifier, event->angleDelta().y(), event->phase() == Qt::ScrollMomentum);
    switch (action) {
    case KTViewerGeometry::WheelAction::Ignore:
        return;
    case KTViewerGeometry::WheelAction::Pan:
        // The pan uses pixel deltas, with y negated as in a drag.
        moveByVect(QPointF(event->pixelDelta().x(), -event->pixelDelta().y()), KTAnimated::No);
        notifyAboutVisibleGeometryChanges(KTAnimated::No);
        return;
    case KTViewerGeometry::WheelAction::ZoomIn:
    case KTViewerGeometry::WheelAction::ZoomOut:
        wheelZoom(action, viewPoint(event->position()));
        return;
    }
}

void KTImageView::wheelZoom(KTViewerGeometry::WheelAction action, const QPointF &viewPoint)
{
    // When awaitImageSize takes the closure, the same zoom is replayed later with the same action
    // and point, and nothing zooms now.
    if (awaitImageSize([this, action, viewPoint] { wheelZoom(action, viewPoint); }))
        return;
    if (action == KTViewerGeometry::WheelAction::ZoomIn)
        zoomInWithUnmovedPoint(viewPoint, KTAnimated::No);
    else
        zoomOutWithUnmovedPoint(viewPoint, KTAnimated::No);
    // Run once after either zoom step.
    finishZoomCommand(KTAnimated::No);
}

void KTImageView::keyPressEvent(QKeyEvent *event)
{
    // The zoom keys, with or without Ctrl: "+" (or "=") in, "-" out, "0" fit, "1" actual size.
    // Arrow keys are left to the parent: they move between images in the review modes.
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_0:
        fitToScreen();
        break;
    case Qt::Key_1:
        actualSize();
        break;
    // Unhandled keys go to the base class and are not accepted here.
    default:
        KTDrawView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void KTImageView::enterEvent(QEnterEvent *event)
{
    // Recorded before the cursor and button updates, which read it.
    m_pointer = event->position();
    KTDrawView::enterEvent(event);
    updateCursor();
    adjustFlagButtonVisibility();
    adjustRejectButtonVisibility();
}

void KTImageView::leaveEvent(QEvent *event)
{
    // Reset so the visibility checks below see no pointer.
    m_pointer.reset();
    KTDrawView::leaveEvent(event);
    adjustFlagButtonVisibility();
    adjustRejectButtonVisibility();
}

void KTImageView::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu is owned here and deleted when the handler returns; with no menu the event is
    // ignored so a parent can take it.
    std::unique_ptr<QMenu> menu(menuForEvent(event->pos()));
    if (!menu) {
        event->ignore();
        return;
    }
    KTMenuPresenter::popUp(menu.get(), event->globalPos(), nullptr);
    event->accept();
}

void KTImageView::viewDidHide()
{
    // The base class runs first, then pending focused-region work is cancelled and full-size
    // pictures are let go.
    KTDrawView::viewDidHide();
    cancelObtainingFocusedRegions();
    releaseFullSizePictures();
}

void KTImageView::viewDidUnhide()
{
    KTDrawView::viewDidUnhide();
    reloadFocusedRegionsIfNeed();
    // What releaseFullSizePictures() let go of, or what arrived while the view was hidden.
    if (m_image.isNull() && m_document && !m_document->image().isNull())
        displayFullSizeImage(m_document->image());
    scheduleReadAhead();
    // What the overlays asked for while the view was hidden.
    m_pixelOverlays.viewerDidUnhide();
    // Run last, once the image and overlays have been requested again.
    adjustImageLayerVisibility();
}

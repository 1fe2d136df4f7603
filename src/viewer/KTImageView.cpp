/*
 * Shows one image record in stages (low-resolution preview, view-sized preview, full-size image)
 * as layers of m_layers, placed by m_geometry and painted at m_presentationFrame, which
 * syncPresentation moves or animates toward the geometry's container frame. showImage resets all
 * per-record state and takes the record's shared KTImageDocument, and followDocument routes that
 * document's load signals into the show and display methods. Zoom commands asked for before the
 * document's properties arrive wait in m_zoomsAwaitingProperties, and propertiesDidLoad runs them.
 * Delayed preview loads and read-ahead carry the record's uuid and m_previewGeneration, so a job
 * scheduled for an earlier record or stage does nothing.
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
#include "KTImageRelease.h"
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
#include "KTViewAdditions.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QVariantAnimation>

#include <cmath>

namespace {

/// A layer picture of one uniform colour: painted as a fill, whatever its size.
QImage uniformImage(const QColor &color)
{
    // Premultiplied ARGB keeps the colour's alpha, so a translucent veil stays translucent when
    // stretched over the layer.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

} // namespace

// Delegates with default-constructed services.
KTImageView::KTImageView(QWidget *parent) : KTImageView(KTImageViewServices{}, parent) {}

// The decode closure holds its own copy of m_services instead of this; the other closures read the
// view's current members each time they are called.
KTImageView::KTImageView(KTImageViewServices services, QWidget *parent)
    : KTDrawView(parent), m_services(std::move(services)),
      m_pixelOverlays(
          kOverlayCacheLimit,
          {m_layers, this, [this]() -> const KTImageMO * { return m_imageMO; }, [this] { return m_path; },
           [this] { return m_image; },
           [services = m_services](const QString &path) { return services.decode(path, KTColours::File); },
           [this] { return isShown(); },
           [this](double seconds, std::function<void()> job) { schedule(seconds, std::move(job)); }})
{
    // All setup that needs the members above runs in initialize.
    initialize();
}

KTImageView::~KTImageView()
{
    // File monitoring is stopped only if the record is still monitoring.
    stopObserving();
    if (m_imageMO && m_imageMO->isMonitoringFileSystem())
        m_imageMO->stopMonitoringFileSystem();
}

KTFullSizeImageCache &KTImageView::imageCache()
{
    // One cache owned by KTImageDocument, shared by every view.
    return KTImageDocument::imageCache();
}

void KTImageView::initialize()
{
    // Set before the selection view is made so that it starts hidden.
    m_selectable = false;

    // Shadow and TrashStatus paint the same veil colour; TrashStatus stays hidden until
    // adjustTrashStatusVisibility shows it for a rejected record.
    m_layers.setContents(Layer::Shadow, uniformImage(KTImageLayerStack::veilColor()));
    m_layers.setContents(Layer::TrashStatus, uniformImage(KTImageLayerStack::veilColor()));
    // These layers start hidden; the adjust and overlay methods reveal each one when its
    // conditions hold.
    for (Layer hidden : {Layer::InstantZoom, Layer::FocusPointLattice, Layer::TrashStatus,
                         Layer::ExposurePixels, Layer::FocusMask, Layer::Overlay})
        m_layers.setHidden(hidden, true);
    // The geometry starts from the widget's current size and pixel ratio, and the presentation
    // frame jumps straight to its container frame.
    m_geometry.setViewSize(size());
    m_geometry.setBackingScale(devicePixelRatioF());
    m_presentationFrame = m_geometry.containerFrame();

    m_selectionView = new KTImageSelectionView(this);
    // Mouse events pass through the selection view to this widget.
    m_selectionView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_selectionView->setGeometry(rect());
    m_selectionView->setVisible(m_selectable);

    bindPropertyToDefaultsKey(this, kShowsFocusMaskDefaultsKey);
    // The QPointer guard lets the observer outlive the view: after the view is destroyed the
    // notification does nothing.
    m_reloadFocusMaskObserver = KTNotificationCenter::defaultCenter().addObserver(
        kReloadFocusMaskNotificationName, nullptr,
        [guard = QPointer<KTImageView>(this)](const KTNotification &) {
            if (guard)
                guard->displayFocusMask();
        });
    // When the shown record is deleted, the view shows no record.
    m_imagesChangedObserver = observeRecordDeletion(
        this, [this]() -> const KTRecordRef<KTImageMO> & { return m_imageMO; },
        [this] { setImageMO(nullptr); });
    m_showsRejectedStatus = true;
    m_isFitToScreen = true;

    KTFocusedRegionsManager &regions = m_services.focusedRegions();
    // The focus pictures are sized to the image at fit scale, whatever the current zoom, and drive
    // this view's spinner when they start or finish work.
    m_focusPictures =
        new KTFocusPictures(regions,
                            {m_layers, [this] { return m_geometry.imageSize() * m_geometry.fitScale(); },
                             [this] { return !isHiddenOrHasHiddenAncestor(this); },
                             [this](bool started) { started ? showProgress() : hideProgress(); }},
                            this);
    // regions is a reference into m_services; the connection goes with this view, its context
    // object.
    connect(&regions, &KTFocusedRegionsManager::focusedRegionsVisibleChanged, this,
            [this, &regions] { setFocusedRegionsVisible(regions.isFocusedRegionsVisible()); });
    connect(&regions, &KTFocusedRegionsManager::focusPointLatticeVisibleChanged, this,
            [this, &regions] { setFocusPointLatticeVisible(regions.isFocusPointLatticeVisible()); });

    // Hidden until setProgressQueryCount reports a query in progress.
    m_progressIndicator = new KTSpinner(this);
    m_progressIndicator->resize(m_progressIndicator->sizeHint());
    m_progressIndicator->hide();

    // The catalogue is asked for each time it is needed, not fixed now.
    m_buttons = new KTImageDecisionButtons(this, [this] { return m_services.catalogue(); });
    adjustFlagButtonVisibility();
    adjustRejectButtonVisibility();
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Runs last, once every child that placeChildren positions exists.
    placeChildren();
}

// ---- The record ----

void KTImageView::setImageMO(KTImageMO *image)
{
    Q_ASSERT(isMainThread());
    // The same record is shown again only when its reference is gone, which resets the view.
    if (image == m_imageMO && !m_imageMO.isGone())
        return;
    showImage(image);
}

void KTImageView::showImage(KTImageMO *image)
{
    // Taken before any reset, so a zoom-locked view can place the same part on the new record.
    const KTVisibleGeometry previousGeometry = geometryInfo();

    // Teardown of the old record: its observers, its file monitoring, then every signal from its
    // document to this view.
    stopObserving();
    if (m_imageMO && m_imageMO->isMonitoringFileSystem())
        m_imageMO->stopMonitoringFileSystem();
    if (m_document)
        disconnect(m_document.get(), nullptr, this, nullptr);
    m_imageMO = image;
    // The document of the record every view of it shares; the one of the record shown before
    // goes with its last holder, and its requests with it.
    m_document = KTImageDocument::forImage(image, m_services);
    // Queued zooms belonged to the previous record's image size.
    m_zoomsAwaitingProperties.clear();
    if (image)
        image->startMonitoringFileSystem();

    m_lowResPreviewImage = QImage();
    setLayerContents(Layer::LowResPreview, {});
    adjustOverlayLayerVisibility();
    startObserving(image);
    m_path = image ? image->path() : QString();
    // The full-size image is handed to KTImageRelease instead of being dropped by assignment.
    KTImageRelease::release(m_image);
    setLayerContents(Layer::Image, {});
    m_previewImage = QImage();
    setLayerContents(Layer::Preview, {});
    adjustLayersBounds();

    // An empty uuid and path tell the focus pictures that no record is shown.
    m_focusPictures->setRecord(image ? image->uuid() : QString(), m_path);
    m_pixelOverlays.clear();

    // Invalidates every scheduled preview and read-ahead job captured for the previous record.
    ++m_previewGeneration;
    setLoadingViewVisible(false);
    // Runs after the stages are cleared, so whatever the document already holds fills the empty
    // layers.
    followDocument();
    // The records around the last one go; the record just shown has found its document among
    // those read ahead.
    m_readAheadImages.clear();
    m_readAheadDocuments.clear();

    // Fitted when in fit mode, when nothing was shown before, or when the zoom is not locked; only
    // a zoom-locked view coming from a shown image carries its geometry over.
    if (m_isFitToScreen || previousGeometry.isEmpty() || !m_isZoomLock) {
        fitToScreenWithAnimation(KTAnimated::No);
    } else {
        // Fitted until the part to keep is placed, once the image's size is known.
        if (!isImageSizeKnown())
            fitToScreenWithAnimation(KTAnimated::No);
        adjustGeometry(previousGeometry);
    }

    updateScalePercent();
    adjustImageLayerVisibility();
    adjustTrashStatusVisibility();
    m_buttons->setRecord(image);
    adjustFlagButtonVisibility();
    adjustRejectButtonVisibility();
    update();

    // Emitted after every layer, button and geometry step, so listeners see the new record fully
    // set up.
    emit imageMOChanged();
}

void KTImageView::followDocument()
{
    KTImageDocument *document = m_document.get();
    if (!document)
        return;
    // The properties bring the image's size, which replays the zooms waiting for it.
    connect(document, &KTImageDocument::propertiesLoaded, this, &KTImageView::propertiesDidLoad);
    // The file changed on disk: it is shown again from its first stage, as a record newly shown
    // (the part shown and the zoom kept when they are carried from record to record).
    connect(document, &KTImageDocument::fileDidChange, this, [this] {
        // Cached overlays for the path are dropped first so the changed file gets them computed
        // anew; showImage is called directly because setImageMO would skip the same record.
        m_pixelOverlays.forgetPath(m_path);
        showImage(m_imageMO);
    });
    connect(document, &KTImageDocument::lowResPreviewLoaded, this,
            [this] { showLowResPreviewImage(m_document->lowResPreview()); });
    connect(document, &KTImageDocument::previewLoaded, this,
            [this] { showPreviewImage(m_document->preview()); });
    connect(document, &KTImageDocument::imageLoaded, this,
            [this] { displayFullSizeImage(m_document->image()); });
    connect(document, &KTImageDocument::imageLoadingChanged, this,
            [this](bool loading) { setLoadingViewVisible(loading); });
    // What another view of the record loaded already shows at once.
    if (!document->image().isNull()) {
        displayFullSizeImage(document->image());
        return;
    }
    // A full-size image in the shared cache is loaded at once instead of after the usual delay.
    if (!m_path.isEmpty() && !KTImageDocument::imageCache().cachedFullSizeImageForPath(m_path).isNull()) {
        reloadImageAsync(Load::Now);
        return;
    }
    // The document's low-resolution preview is shown if it has one, else requested.
    if (!document->lowResPreview().isNull())
        showLowResPreviewImage(document->lowResPreview());
    else
        reloadLowResPreviewImage();
    if (!document->preview().isNull())
        showPreviewImage(document->preview());
    // Runs even when a preview was just shown, so a view-sized preview may follow.
    reloadPreviewImage();
    setLoadingViewVisible(document->isLoadingImage());
}

void KTImageView::propertiesDidLoad()
{
    // Taken before the bounds change, so the same part can be kept on the real size.
    const KTVisibleGeometry before = geometryInfo();
    adjustLayersBounds();
    // The queue is emptied before its commands run; any waiting command forces a fit, so the
    // replayed zooms start from a fitted geometry.
    std::vector<std::function<void()>> awaiting = std::exchange(m_zoomsAwaitingProperties, {});
    if (m_isFitToScreen || before.isEmpty() || !awaiting.empty())
        fitToScreenWithAnimation(KTAnimated::No);
    else
        // The part shown stays what it was on the picture shown so far.
        adjustGeometry(before);
    updateScalePercent();
    adjustImageLayerVisibility();
    // The zooms asked for meanwhile, now on the photo's own pixels.
    for (const std::function<void()> &command : awaiting)
        command();
    // Focused regions and the lattice depend on the properties that just arrived.
    reloadFocusedRegionsIfNeed();
    reloadFocusPointLatticeIfNeed();
    emit metadataChanged();
}

QVariantMap KTImageView::metadata() const
{
    // Empty when no record is shown.
    return m_document ? m_document->properties().metadata : QVariantMap();
}

void KTImageView::startObserving(KTImageMO *image)
{
    KTObjectContext *context = image ? image->context() : nullptr;
    // Only records of the main context are observed; for others the pick button is not adjusted
    // here either.
    if (!context || !context->isMainContext())
        return;
    m_recordObservers.push_back(
        context->observe(image, QStringLiteral("rejected"), [this](const KTValueChange &) {
            adjustTrashStatusVisibility();
            adjustRejectButtonVisibility();
        }));
    m_recordObservers.push_back(
        context->observe(image, QStringLiteral("originalFileExists"), [this](const KTValueChange &) {
            adjustOverlayLayerVisibility();
            adjustFlagButtonVisibility();
            adjustRejectButtonVisibility();
            fitToScreenAnimated(KTAnimated::No);
            // Once the file is found again, a stage still missing is requested.
            if (recordFileExists()) {
                if (m_lowResPreviewImage.isNull())
                    reloadLowResPreviewImage();
                if (m_previewImage.isNull())
                    reloadPreviewImage();
            }
        }));
    m_recordObservers.push_back(context->observe(
        image, QStringLiteral("picked"), [this](const KTValueChange &) { adjustFlagButtonVisibility(); }));
    // The pick button's visibility is set when observing starts.
    adjustFlagButtonVisibility();
}

void KTImageView::stopObserving()
{
    m_recordObservers.clear();
}

bool KTImageView::recordFileExists() const
{
    // An unknown file state counts as missing.
    return m_imageMO && m_imageMO->originalFileExists().value_or(false);
}

bool KTImageView::isImageSizeKnown() const
{
    // With no document there is nothing to wait for, so commands run at once.
    return !m_document || m_document->hasProperties();
}

// Returns true when the command was queued, and the caller must then stop; propertiesDidLoad runs
// it later.
bool KTImageView::awaitImageSize(std::function<void()> command)
{
    if (isImageSizeKnown())
        return false;
    m_zoomsAwaitingProperties.push_back(std::move(command));
    return true;
}

// ---- Stages ----

void KTImageView::adjustLayersBounds()
{
    // The properties' layer size comes first; the preview, then the low-resolution preview, fill
    // in only when it is empty and the properties are loaded. Example: no layer size, preview
    // 1600x1200, low-res 400x300 gives 1600x1200.
    QSizeF size = m_document ? m_document->properties().layerSize : QSizeF();
    // A file whose properties tell no size keeps the size its pictures gave it.
    for (const QImage *picture : {&m_previewImage, &m_lowResPreviewImage}) {
        if (size.isEmpty() && isImageSizeKnown() && !picture->isNull())
            size = picture->deviceIndependentSize();
    }
    setLayersBounds(size);
}

void KTImageView::setLayersBounds(const QSizeF &size)
{
    m_geometry.setImageSize(size);
    m_geometry.adjustPosition();
    syncPresentation(KTAnimated::No);
}

void KTImageView::adjustLayersBoundsFromImage(const QImage &image)
{
    // Pictures size the bounds only while no metadata is known.
    if (!metadata().isEmpty() || image.isNull())
        return;
    const QSizeF size = image.deviceIndependentSize();
    // Bounds only grow: with bounds 1600x1200 a 400x300 picture changes nothing, while 0x0 bounds
    // take 400x300 and a later 1600x1200 preview grows them again.
    if (size.isEmpty() || QRectF(QPointF(), m_geometry.imageSize()).contains(QRectF(QPointF(), size)))
        return;
    setLayersBounds(size);
    // With the size known this fits through fitToScreenAnimated, which sets fit mode and notifies;
    // otherwise only the geometry is fitted.
    if (isImageSizeKnown())
        fitToScreenAnimated(KTAnimated::No);
    else
        // A stand-in until the photo's size is known: fitted, the zoom mode and the views that
        // follow this one left as they are.
        fitToScreenWithAnimation(KTAnimated::No);
}

void KTImageView::reloadLowResPreviewImage()
{
    if (m_document)
        m_document->loadLowResPreview();
}

void KTImageView::showLowResPreviewImage(const QImage &image)
{
    // Null pictures never replace a stage already shown.
    if (image.isNull())
        return;
    m_lowResPreviewImage = image;
    setLayerContents(Layer::LowResPreview, image);
    adjustLayersBoundsFromImage(image);
}

void KTImageView::reloadPreviewImage()
{
    // Incremented before any early return, so a pending delayed load is dropped even when nothing
    // new is asked for.
    ++m_previewGeneration;
    if (!m_imageMO || m_path.isEmpty() || !m_document)
        return;
    // Previews are asked for at the view's longest side in widget units.
    const double size = std::max(width(), height());
    // Read ahead or kept in memory: painted at once, nothing to wait for.
    if (m_document->hasPreviewInMemory(size)) {
        m_document->loadPreview(size);
        return;
    }
    const QString uuid = m_imageMO->uuid();
    const quint64 generation = m_previewGeneration;
    // A record shown for less than the delay gets no view-sized preview.
    schedule(kPreviewDelay, [this, uuid, generation] {
        if (!m_imageMO || m_imageMO->uuid() != uuid || generation != m_previewGeneration || !m_document)
            return;
        m_document->loadPreview(std::max(width(), height()));
    });
}

void KTImageView::showPreviewImage(const QImage &image)
{
    if (image.isNull())
        return;
    m_previewImage = image;
    setLayerContents(Layer::Preview, image);
    // A new preview may cover less than the zoom now needs, so the full-size load is reconsidered.
    adjustImageLayerVisibility();
    adjustLayersBoundsFromImage(image);
    // The read-ahead is scheduled only once a preview is on screen.
    scheduleReadAhead();
}

void KTImageView::setReadAheadImages(const QList<KTImageMO *> &images)
{
    m_readAheadImages.clear();
    for (KTImageMO *image : images) {
        // Null records and the record shown now are skipped.
        if (image && image != m_imageMO)
            m_readAheadImages.emplace_back(image);
    }
    // A preview on screen already: the read-ahead waits for the preview's delay from now.
    if (!m_previewImage.isNull())
        scheduleReadAhead();
}

void KTImageView::scheduleReadAhead()
{
    if (m_readAheadImages.empty() || !m_imageMO)
        return;
    // Only for a record still shown after the preview's wait: fast steps read nothing ahead.
    const QString uuid = m_imageMO->uuid();
    const quint64 generation = m_previewGeneration;
    // Skipped if another record or another preview stage came meanwhile.
    schedule(kPreviewDelay, [this, uuid, generation] {
        if (m_imageMO && m_imageMO->uuid() == uuid && generation == m_previewGeneration)
            readAhead();
    });
}

void KTImageView::readAhead()
{
    // A hidden view reads nothing ahead.
    if (!isShown())
        return;
    const double size = std::max(width(), height());
    std::vector<std::shared_ptr<KTImageDocument>> documents;
    for (const KTRecordRef<KTImageMO> &image : m_readAheadImages) {
        // Gone records and records without a path are skipped.
        if (!image || image->path().isEmpty())
            continue;
        std::shared_ptr<KTImageDocument> document = KTImageDocument::forImage(image, m_services);
        // ReadAhead priority for previews of records that are not shown.
        document->loadPreview(size, KTImageDocument::Priority::ReadAhead);
        documents.push_back(std::move(document));
    }
    // Documents of records no longer around go, with their requests.
    m_readAheadDocuments = std::move(documents);
}

void KTImageView::adjustImageLayerVisibility()
{
    adjustImageLayerVisibility(Load::AfterDelay);
}

void KTImageView::adjustImageLayerVisibility(Load when)
{
    // Nothing to do once the full-size image is shown.
    if (!layer(Layer::Image).contents.isNull())
        return;
    // The exposure and focus-mask overlays are computed from the full-size image, which fit zoom
    // alone never loads; a hidden view loads it when it is shown again.
    if (m_pixelOverlays.isAnySwitchedOn()) {
        if (isShown())
            reloadImageAsync(when);
        return;
    }
    const double boundsWidth = m_geometry.imageSize().width();
    // Against a picture's size, any zoom seems covered by the preview.
    if (m_previewImage.isNull() || boundsWidth <= 0 || !isImageSizeKnown())
        return;
    // Example: a preview 2000 wide in bounds 6000 wide gives a ratio of about 0.33; any scale
    // above it loads the full-size image.
    const double ratio = m_previewImage.deviceIndependentSize().width() / boundsWidth;
    if (m_geometry.scale() > ratio)
        reloadImageAsync(when);
}

bool KTImageView::isLoadingFullSize() const
{
    return m_document && m_document->isLoadingImage();
}

void KTImageView::reloadImageAsync(Load when)
{
    if (m_document)
        m_document->loadImage(when);
}

void KTImageView::displayFullSizeImage(const QImage &image)
{
    // Null images never replace the one shown.
    if (image.isNull())
        return;
    // A view hidden meanwhile takes it from its document once shown again; the document lets go
    // of it unless a view shown takes it (on this turn of the loop: it tells every view now).
    if (!isShown()) {
        setLoadingViewVisible(false);
        // Scheduled with no delay so that the check runs after every view has been told of the
        // image.
        schedule(0, [this] {
            if (!isShown() && m_document)
                m_document->releaseImage();
        });
        return;
    }
    // KTImageRelease replaces the held image.
    KTImageRelease::replace(m_image, image);
    setLayerContents(Layer::Image, image);
    setLoadingViewVisible(false);
    // Overlays that were waiting for the full-size image are shown now.
    m_pixelOverlays.displaySwitchedOn();
}

void KTImageView::releaseFullSizePictures()
{
    // The documents read ahead may hold the full-size images of records another view showed
    // since; the read-ahead starts again once the view is shown.
    m_readAheadDocuments.clear();
    // The document lets go of its image even when this view holds none.
    if (m_document)
        m_document->releaseImage();
    // With no image held, the layer and the overlays are left as they are.
    if (m_image.isNull())
        return;
    KTImageRelease::release(m_image);
    setLayerContents(Layer::Image, {});
    m_pixelOverlays.releaseContents();
}

// ---- Geometry ----

bool KTImageView::isAnimating() const
{
    return m_frameAnimation && m_frameAnimation->state() == QAbstractAnimation::Running;
}

void KTImageView::syncPresentation(KTAnimated animated, KTAnimated buttons)
{
    const QRectF target = m_geometry.containerFrame();
    // Animated only when asked, animations are on, the frame actually moves and the widget is
    // visible; otherwise it jumps to the target.
    if (animated == KTAnimated::Yes && KTAnimations::isEnabled() && m_presentationFrame != target &&
        isVisible()) {
        // One animation is made lazily and reused for every zoom.
        if (!m_frameAnimation) {
            m_frameAnimation = new QVariantAnimation(this);
            connect(m_frameAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                m_presentationFrame = value.toRectF();
                update();
            });
        }
        // Stopping first makes the new animation start from the frame shown mid-way, so
        // interrupted zooms continue without a jump.
        m_frameAnimation->stop();
        m_frameAnimation->setStartValue(m_presentationFrame);
        m_frameAnimation->setEndValue(target);
        KTAnimations::start(m_frameAnimation, kZoomAnimationDuration);
    } else {
        if (m_frameAnimation)
            m_frameAnimation->stop();
        m_presentationFrame = target;
    }
    // The buttons follow with their own animation flag.
    updateFlagAndTrashButtonFrames(buttons);
    updateCursor();
    update();
}

void KTImageView::setIsFitToScreen(bool fit)
{
    // The notification is posted only on a real change of mode.
    if (fit == m_isFitToScreen)
        return;
    m_isFitToScreen = fit;
    KTNotificationCenter::defaultCenter().post(kZoomDidChangeNotification, this);
}

void KTImageView::updateScalePercent()
{
    // The zoom of a stand-in picture is no zoom of the photo: it is told once the size is known.
    if (!isImageSizeKnown())
        return;
    m_geometry.setBackingScale(devicePixelRatioF());
    // The percent reported follows the current pixel ratio, which is set just before.
    m_scalePercent = m_geometry.zoomPercent();
    emit scalePercentChanged();
    KTNotificationCenter::defaultCenter().post(kZoomDidChangeNotification, this);
}

void KTImageView::finishZoomCommand(KTAnimated animated)
{
    // Order: clamp the position, present it, leave fit mode, report the percent, maybe start the
    // full-size load, then post the new geometry.
    m_geometry.adjustPosition();
    syncPresentation(animated);
    setIsFitToScreen(false);
    updateScalePercent();
    adjustImageLayerVisibility();
    notifyAboutVisibleGeometryChanges(animated);
}

void KTImageView::setScale(double scale, KTAnimated animated)
{
    // The setters below move the geometry only; fit mode, percent and notifications are left to
    // their callers.
    m_geometry.setBackingScale(devicePixelRatioF());
    m_geometry.setScale(scale);
    syncPresentation(animated);
}

void KTImageView::setScaleWithUnmovedPoint(double scale, const QPointF &viewPoint, KTAnimated animated)
{
    m_geometry.setBackingScale(devicePixelRatioF());
    m_geometry.scaleAboutViewPoint(scale, viewPoint);
    syncPresentation(animated);
}

void KTImageView::fitToScreenWithAnimation(KTAnimated animated)
{
    m_geometry.setBackingScale(devicePixelRatioF());
    m_geometry.fit();
    syncPresentation(animated);
}

void KTImageView::fitToScreenAnimated(KTAnimated animated)
{
    // Without a record nothing is fitted.
    if (!m_imageMO)
        return;
    // Fitting is the same on any size: the zooms asked for before it are overtaken.
    m_zoomsAwaitingProperties.clear();
    fitToScreenWithAnimation(animated);
    setIsFitToScreen(true);
    updateScalePercent();
    adjustImageLayerVisibility();
    notifyAboutVisibleGeometryChanges(animated);
}

void KTImageView::actualSizeWithUnmovedPoint(const QPointF &viewPoint, KTAnimated animated)
{
    // The queued command calls this method again with the same point and animation.
    if (awaitImageSize([this, viewPoint, animated] { actualSizeWithUnmovedPoint(viewPoint, animated); }))
        return;
    m_geometry.setBackingScale(devicePixelRatioF());
    m_geometry.scaleAboutViewPoint(m_geometry.actualSizeScale(), viewPoint);
    finishZoomCommand(animated);
    // One jump to the camera's pixels, not a burst of steps to gather: the decode starts now.
    adjustImageLayerVisibility(Load::Now);
}

void KTImageView::actualSize()
{
    actualSizeWithUnmovedPoint(m_geometry.viewCenter(), KTAnimated::Yes);
}

void KTImageView::scale(double factor, KTAnimated animated)
{
    if (awaitImageSize([this, factor, animated] { scale(factor, animated); }))
        return;
    m_geometry.setBackingScale(devicePixelRatioF());
    // The zoom is taken about the view's centre.
    m_geometry.scaleAboutViewPoint(m_geometry.scaleForFactor(factor), m_geometry.viewCenter());
    finishZoomCommand(animated);
}

void KTImageView::zoomInWithUnmovedPoint(const QPointF &viewPoint, KTAnimated animated)
{
    // Zoom steps need the file; without a further step target the scale stays as it is.
    if (!recordFileExists())
        return;
    if (const auto target = m_geometry.zoomInTarget())
        setScaleWithUnmovedPoint(*target, viewPoint, animated);
}

void KTImageView::zoomOutWithUnmovedPoint(const QPointF &viewPoint, KTAnimated animated)
{
    if (!recordFileExists())
        return;
    if (const auto target = m_geometry.zoomOutTarget())
        setScaleWithUnmovedPoint(*target, viewPoint, animated);
}

void KTImageView::zoomIn()
{
    // finishZoomCommand runs after the step, so the view leaves fit mode and reports its geometry.
    if (awaitImageSize([this] { zoomIn(); }))
        return;
    zoomInWithUnmovedPoint(m_geometry.viewCenter(), KTAnimated::No);
    finishZoomCommand(KTAnimated::No);
}

void KTImageView::zoomOut()
{
    if (awaitImageSize([this] { zoomOut(); }))
        return;
    zoomOutWithUnmovedPoint(m_geometry.viewCenter(), KTAnimated::No);
    finishZoomCommand(KTAnimated::No);
}

void KTImageView::setPosition(const QPointF &position, KTAnimated animated)
{
    m_geometry.setPosition(position);
    syncPresentation(animated);
}

void KTImageView::adjustPositionAnimated(KTAnimated animated)
{
    m_geometry.adjustPosition();
    syncPresentation(animated);
}

void KTImageView::moveByVect(const QPointF &vector, KTAnimated animated)
{
    m_geometry.moveBy(vector);
    syncPresentation(animated);
}

void KTImageView::setAnchorPoint(const QPointF &anchorPoint)
{
    m_geometry.setAnchorPoint(anchorPoint);
    syncPresentation(KTAnimated::No);
}

void KTImageView::adjustGeometry(const KTVisibleGeometry &geometry)
{
    // A geometry carried from another view waits, like a zoom, for the image's size.
    if (awaitImageSize([this, geometry] { adjustGeometry(geometry); }))
        return;
    const KTAnimated animated = geometry.didAnimate ? KTAnimated::Yes : KTAnimated::No;
    // Fit mode ends even when the geometry turns out unchanged.
    setIsFitToScreen(false);
    m_geometry.setBackingScale(devicePixelRatioF());
    // When the geometry did not change only the buttons are placed again.
    if (m_geometry.adjustGeometry(geometry)) {
        syncPresentation(animated, animated);
        updateScalePercent();
        adjustImageLayerVisibility();
    } else {
        updateFlagAndTrashButtonFrames(animated);
    }
    updateCursor();
}

void KTImageView::notifyAboutVisibleGeometryChanges(KTAnimated animated)
{
    KTVisibleGeometry geometry = geometryInfo();
    // Receivers learn whether this change was animated, so they can follow in the same way.
    geometry.didAnimate = animated == KTAnimated::Yes;
    KTNotificationCenter::defaultCenter().post(kVisibleGeometryDidChange, this, geometry.toUserInfo());
    updateCursor();
}

void KTImageView::frameDidChange()
{
    m_geometry.setViewSize(size());
    m_geometry.setBackingScale(devicePixelRatioF());
    // A fitted view stays fitted whatever the zoom lock, which carries the zoom from one image to
    // the next and not across a change of the window's size; the new fit is reported, so the
    // zoom shown beside the view follows it.
    if (m_isFitToScreen) {
        fitToScreenWithAnimation(KTAnimated::No);
        if (m_imageMO)
            updateScalePercent();
    } else {
        adjustPositionAnimated(KTAnimated::No);
    }
    // The longest side may have changed, which changes the preview size asked for.
    reloadPreviewImage();
    placeChildren();
    update();
}

QRectF KTImageView::visibleImageRect() const
{
    // The painted frame in widget coordinates, cut to the widget's bounds.
    return m_geometry.toQt(m_presentationFrame).intersected(QRectF(rect()));
}

QPointF KTImageView::viewPoint(const QPointF &widgetPoint) const
{
    return m_geometry.fromQt(widgetPoint);
}

void KTImageView::updateCursor()
{
    // A hand cursor over the visible image, closed while the mouse is down; the default elsewhere.
    const bool overImage = m_pointer && visibleImageRect().contains(*m_pointer);
    if (overImage)
        setCursor(m_mouseDown ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    else
        unsetCursor();
}

// ---- Painting ----

double KTImageView::missingFileFontSize(const QString &text, double width, double height)
{
    return KTImageLayerStack::missingFileFontSize(text, width, height);
}

void KTImageView::drawInRect(QPainter &painter, const QRectF &)
{
    // The layers are told whether the frame is animating.
    m_layers.paint(painter, m_geometry.toQt(m_presentationFrame), size(), devicePixelRatioF(), isAnimating());
    // Records which record the last paint actually showed.
    m_shownImageMO = m_imageMO.get();
    emit painted();
}

void KTImageView::setLayerContents(Layer layer, const QImage &contents)
{
    m_layers.setContents(layer, contents);
}

bool KTImageView::isPaintingScaledCopy(Layer layer) const
{
    // Measured in device pixels of the painted frame.
    return m_layers.isPaintingScaledCopy(
        layer, (m_geometry.toQt(m_presentationFrame).size() * devicePixelRatioF()).toSize());
}

void KTImageView::setLayerHidden(Layer layer, bool hidden)
{
    m_layers.setHidden(layer, hidden);
}

void KTImageView::schedule(double seconds, std::function<void()> job)
{
    // The view is passed as context for the scheduled job.
    m_services.schedule(this, seconds, std::move(job));
}

void KTImageView::placeChildren()
{
    m_selectionView->setGeometry(rect());
    setCenter(m_progressIndicator, QRectF(rect()).center());
    // The loading badge is placed only once it has been made.
    if (m_loadingView)
        m_loadingView->place();
    updateFlagAndTrashButtonFrames(KTAnimated::No);
}

// ---- Overlays ----

void KTImageView::setShowsExposurePixels(bool shows)
{
    // Switching off only records the state; switching on also shows the overlay and may start the
    // full-size load.
    if (shows == showsExposurePixels())
        return;
    m_pixelOverlays.setSwitchedOn(PixelOverlay::ExposurePixels, shows);
    if (!shows)
        return;
    displayExposurePixels();
    adjustImageLayerVisibility();
}

void KTImageView::setShowsFocusMask(bool shows)
{
    if (shows == showsFocusMask())
        return;
    m_pixelOverlays.setSwitchedOn(PixelOverlay::FocusMask, shows);
    // Only the focus mask reports its change through a signal.
    emit showsFocusMaskChanged(shows);
    if (!shows)
        return;
    displayFocusMask();
    adjustImageLayerVisibility();
}

QString KTImageView::focusMaskCacheKeyForImageWithID(const QString &imageID)
{
    return KTImagePixelOverlays::focusMaskCacheKeyForImageWithID(imageID);
}

bool KTImageView::isShown() const
{
    return !isHiddenOrHasHiddenAncestor(this);
}

void KTImageView::setShowsRejectedStatus(bool shows)
{
    m_showsRejectedStatus = shows;
    adjustTrashStatusVisibility();
}

void KTImageView::adjustTrashStatusVisibility()
{
    // Shown only for a record known to be rejected while rejected status is shown; an unknown
    // state counts as not rejected.
    setLayerHidden(Layer::TrashStatus,
                   !(m_imageMO && m_imageMO->rejected().value_or(false) && m_showsRejectedStatus));
}

void KTImageView::adjustOverlayLayerVisibility()
{
    // Shown for a record whose file is missing or not yet known to exist.
    setLayerHidden(Layer::Overlay, !m_imageMO || recordFileExists());
    if (!layer(Layer::Overlay).hidden)
        update();
}

void KTImageView::setProgressQueryCount(quint64 count)
{
    // Nothing changes when the count stays the same.
    if (count == m_progressQueryCount)
        return;
    m_progressQueryCount = count;
    adjustProgressIndicatorVisibility();
}

void KTImageView::adjustProgressIndicatorVisibility()
{
    // Visible while any query is counted, raised above the other children.
    m_progressIndicator->setVisible(m_progressQueryCount > 0);
    if (m_progressQueryCount > 0)
        m_progressIndicator->raise();
}

QWidget *KTImageView::loadingView()
{
    // Made on first use, hidden, then placed with the other children.
    if (!m_loadingView) {
        m_loadingView = new KTLoadingBadge(this);
        m_loadingView->hide();
        placeChildren();
    }
    return m_loadingView;
}

bool KTImageView::isLoadingViewVisible() const
{
    return m_loadingView && !m_loadingView->isHidden();
}

void KTImageView::setLoadingViewVisible(bool visible)
{
    // Hiding never creates the badge.
    if (!visible && !m_loadingView)
        return;
    QWidget *badge = loadingView();
    badge->setVisible(visible);
    if (visible)
        badge->raise();
}

// ---- Buttons, selection and menu ----

void KTImageView::updateFlagAndTrashButtonFrames(KTAnimated animated)
{
    if (!m_buttons)
        return;
    // Both frames are computed in geometry coordinates from each button's size, then converted to
    // widget rectangles.
    m_buttons->place(m_geometry.toQt(m_geometry.flagButtonFrame(flagButton()->size())).toRect(),
                     m_geometry.toQt(m_geometry.rejectButtonFrame(rejectButton()->size())).toRect(),
                     animated);
}

bool KTImageView::isMouseAboveImage() const
{
    // The pointer must be over the painted image and inside the widget.
    return m_pointer && m_geometry.toQt(m_presentationFrame).contains(*m_pointer) &&
           QRectF(rect()).contains(*m_pointer);
}

void KTImageView::adjustFlagButtonVisibility()
{
    m_buttons->adjustFlagVisibility(isMouseAboveImage());
}

void KTImageView::adjustRejectButtonVisibility()
{
    m_buttons->adjustRejectVisibility(isMouseAboveImage());
}

void KTImageView::setShowPickRejectButtons(bool show)
{
    m_buttons->setSwitchedOn(show, isMouseAboveImage());
    update();
}

bool KTImageView::pickedAndRejectedButtonsEnabled() const
{
    return m_buttons->isEnabled();
}

void KTImageView::setPickedAndRejectedButtonsEnabled(bool enabled)
{
    m_buttons->setEnabled(enabled);
}

void KTImageView::setSelectable(bool selectable)
{
    m_selectable = selectable;
    m_selectionView->setVisible(selectable);
}

bool KTImageView::isSelected() const
{
    return m_selectionView->isSelected();
}

void KTImageView::setSelected(bool selected)
{
    m_selectionView->setSelected(selected);
    m_selectionView->update();
}

void KTImageView::deleteSimilarImagesAtSamePath()
{
    if (!m_imageMO)
        return;
    if (KTImageStorage *storage = m_services.catalogue())
        storage->moveImagesLocatedInSameFolderToTrashWithImage(m_imageMO);
}

QMenu *KTImageView::menuForEvent(const QPoint &position)
{
    // No menu outside the image's frame or without a record.
    if (!m_geometry.containerFrame().contains(viewPoint(position)) || !m_imageMO)
        return nullptr;
    auto *menu = new QMenu(this);
    // The paths are read when an item asks for them, from whatever the view shows then.
    const QPointer<KTImageView> weak(this);
    // An empty list once the view is gone.
    const auto shown = [weak] {
        return weak ? QList<KTImageMO *>{weak->m_imageMO.get()} : QList<KTImageMO *>();
    };
    KTShareMenu::addItems(menu,
                          {KTSharedPaths::producer(shown, KTPairedPaths::Include),
                           KTSharedPaths::producer(shown, KTPairedPaths::Exclude)},
                          KTShareMenu::PhotoManagers::Hidden);
    menu->addSeparator();
    QAction *rejectFolder = menu->addAction(tr("Reject All Photos at Same Location"));
    rejectFolder->setObjectName(QStringLiteral("deleteSimilarImagesAtSamePath"));
    connect(rejectFolder, &QAction::triggered, this, &KTImageView::deleteSimilarImagesAtSamePath);
    // Disabled when the record is already rejected.
    rejectFolder->setEnabled(!m_imageMO->rejected().value_or(false));
    KTShareManager::validateMenu(menu);
    return menu;
}

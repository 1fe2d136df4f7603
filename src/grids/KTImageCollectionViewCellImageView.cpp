/*
 * Shows one image record's thumbnail inside a grid cell, drawn fitted with a shadow, dimmed when
 * rejected, and veiled when the file is absent. It also carries four overlays, a spinner and a
 * context menu. setImageMO is the only entry point for a record: it drops the old record's
 * observation, monitoring, requests and quiet-period wait, bumps m_generation, and then starts
 * loading. Loading has two stages. The small thumbnail is asked for at once. The size-matched one
 * is asked for when KTThumbnailQuietPeriod fires, unless showCachedPreview finds it already cached
 * or being made. Both answers arrive through setImage, which feeds the drawn rectangle, the pixel
 * overlays and the spinner.
 */
#include "KTImageCollectionViewCellImageView.h"

#include "KTAbstractProgressIndicator.h"
#include "KTCatalogNotifications.h"
#include "KTColor.h"
#include "KTDispatch.h"
#include "KTEntitiesManager.h"
#include "KTExposurePixelsView.h"
#include "KTFocusedRegionsView.h"
#include "KTFocusPixelsView.h"
#include "KTFocusPointLatticeView.h"
#include "KTFont.h"
#include "KTGridServices.h"
#include "KTImageMO.h"
#include "KTImageRelease.h"
#include "KTImageStorage.h"
#include "KTLocalization.h"
#include "KTMenuPresenter.h"
#include "KTObjectContext.h"
#include "KTSharedPaths.h"
#include "KTShareMenu.h"
#include "KTThumbnailEntity.h"
#include "KTThumbnailPainting.h"
#include "KTThumbnailQuietPeriod.h"
#include "KTViewAdditions.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <cmath>

namespace {

// Side of the square spinner in points; resizeEvent centres a rectangle of this size in the view.
constexpr int kSpinnerSide = 16;
constexpr double kShadowBlur = 3.0;

// A null record, or one whose file existence is unknown, counts as missing, so the veil is drawn
// in both cases.
bool fileExists(const KTImageMO *record)
{
    return record && record->originalFileExists().value_or(false);
}

} // namespace

// The overlays and the spinner are children of this view, so Qt destroys them with it. The margins
// are the same on both axes.
KTImageCollectionViewCellImageView::KTImageCollectionViewCellImageView(QWidget *parent)
    : KTDrawView(parent), m_margins(kThumbnailMargin, kThumbnailMargin),
      m_progressIndicator(new KTAbstractProgressIndicator(this)),
      m_exposurePixelsView(new KTExposurePixelsView(this)), m_focusPixelsView(new KTFocusPixelsView(this)),
      m_focusedRegionsView(new KTFocusedRegionsView(this)),
      m_focusPointLatticeView(new KTFocusPointLatticeView(this))
{
    m_progressIndicator->setColor(KTPalette::kSecondaryText);
    m_progressIndicator->resize(kSpinnerSide, kSpinnerSide);
    m_progressIndicator->hide();
    // Every display switch starts off, so the overlays start hidden.
    for (QWidget *overlay :
         {static_cast<QWidget *>(m_exposurePixelsView), static_cast<QWidget *>(m_focusPixelsView),
          static_cast<QWidget *>(m_focusedRegionsView), static_cast<QWidget *>(m_focusPointLatticeView)})
        overlay->hide();
    // A record whose file changed on disk is bound again: its thumbnails are made anew.
    m_filesChangedObserver = KTNotificationCenter::defaultCenter().addObserver(
        KTImageFilesChangedInfo::name(), nullptr, [this](const KTNotification &notification) {
            // Only a notification listing the shown record's uuid matters. A gone record is
            // skipped because m_imageMO cannot be read then.
            if (!m_imageMO || m_imageMO.isGone() ||
                !KTImageFilesChangedInfo::uuids(notification.userInfo).contains(m_imageMO->uuid()))
                return;
            // The record is unbound and bound again, because setImageMO with the same live record
            // returns at its first check. This way every cached answer, request and flag is reset.
            KTImageMO *record = m_imageMO;
            setImageMO(nullptr);
            setImageMO(record);
        });
}

// Unbinding here ends the file monitoring, the observation, both requests and the quiet-period
// registration while the view still exists.
KTImageCollectionViewCellImageView::~KTImageCollectionViewCellImageView()
{
    setImageMO(nullptr);
}

void KTImageCollectionViewCellImageView::setImageMO(KTImageMO *record)
{
    Q_ASSERT(isMainThread());
    // The same record is ignored only while it is still alive. A gone record with an equal pointer
    // is rebound.
    if (record == m_imageMO && !m_imageMO.isGone())
        return;
    KTEntitiesManager &entities = KTGridServices::entitiesManager();
    // A deleted record has already ended its monitoring.
    if (m_imageMO && !m_imageMO->isDeleted())
        m_imageMO->stopMonitoringFileSystem();
    m_recordObservation.reset();
    // The old record's answers must never reach the new one.
    entities.cancelCallbackWithID(m_lowResCallbackID);
    entities.cancelCallbackWithID(m_callbackID);
    m_lowResCallbackID.reset();
    m_callbackID.reset();
    KTThumbnailQuietPeriod::shared().withdraw(this);
    // Callbacks capture the generation when they are made. After this increment, any answer still
    // on its way for the previous record fails its check even if cancellation did not reach it.
    ++m_generation;

    m_imageMO = record;
    // These two overlays read the record itself. The pixel overlays only get the thumbnail, later
    // in showImage.
    m_focusedRegionsView->setImageMO(record);
    m_focusPointLatticeView->setImageMO(record);
    if (record) {
        record->startMonitoringFileSystem();
        observeRecord();
    }
    // Without a record the view shows as not rejected.
    setRejected(record && record->rejected().value_or(false));
    m_lowResPreviewDidLoad = false;
    m_previewDidLoad = false;
    if (record) {
        // The old picture goes without being shown as gone: a cached thumbnail answers inside
        // the request, and a cell moved from one record to another then lays out once.
        m_image = QImage();
        // A hidden view's size may be waiting for its resize (a cell from the pool): it looks
        // at the cache once it is shown.
        if (!isVisible() || !showCachedPreview()) {
            // The small thumbnail is asked for first. Its callback fills the view only while
            // nothing else is shown.
            reloadLowResPreview();
            reloadPreview();
        }
    }
    // This runs when nothing arrived synchronously. It clears the overlays and turns the spinner
    // on when there is a record, or off when there is none.
    if (!record || m_image.isNull())
        showImage({}, {});
    update();
}

void KTImageCollectionViewCellImageView::observeRecord()
{
    KTObjectContext *context = m_imageMO->context();
    if (!context)
        return;
    // Only two keys are observed, so any change that is not "rejected" is taken to be the
    // file-existence key.
    const int rejected = m_imageMO->entity().propertyIndex(QStringLiteral("rejected"));
    m_recordObservation =
        context->observe(m_imageMO, {QStringLiteral("rejected"), QStringLiteral("originalFileExists")},
                         [this, rejected](const KTValueChange &change) {
                             if (change.property == rejected)
                                 setRejected(m_imageMO && m_imageMO->rejected().value_or(false));
                             else
                                 recordFileExistenceDidChange();
                         });
}

void KTImageCollectionViewCellImageView::recordFileExistenceDidChange()
{
    // The repaint comes first, since the veil depends on the new value. Requests are made only
    // when the file is present, and only for stages that have not loaded yet.
    update();
    if (fileExists(m_imageMO)) {
        reloadLowResPreviewIfNeed();
        reloadPreviewIfNeed();
    }
}

void KTImageCollectionViewCellImageView::setImage(const QImage &image, const QImage &inFileColours)
{
    Q_ASSERT_X(isMainThread(), "setImage", "Setting image must be performed on main thread");
    // Images are compared by cacheKey, so a shared copy of the shown image does nothing. A
    // different image with the same pixels still counts as new, and two null images count as the
    // same.
    const bool same = image.isNull() ? m_image.isNull() : image.cacheKey() == m_image.cacheKey();
    if (!same)
        showImage(image, inFileColours);
}

void KTImageCollectionViewCellImageView::showImage(const QImage &image, const QImage &inFileColours)
{
    // The picture let go of was made on a queue thread: freed here it would take that thread's
    // heap lock.
    KTImageRelease::replace(m_image, image);
    // The fitted rectangle depends on the image's size, so it is recomputed for each new image.
    setRectForDraw(calculateRectForDraw());
    // Clipping is a property of the file: the overlays read its own values.
    const QImage pixels = inFileColours.isNull() ? image : inFileColours;
    // Both pixel overlays get the same file-colour pixels.
    m_exposurePixelsView->setImage(pixels);
    m_focusPixelsView->setImage(pixels);
    updateSpinner();
    update();
}

void KTImageCollectionViewCellImageView::updateSpinner()
{
    // The spinner turns while a record's thumbnail is on its way; a view without a record shows
    // nothing at all.
    if (!m_image.isNull() || !m_imageMO) {
        // The spinner stops whenever an image is shown, or when there is no record to wait for.
        m_progressIndicator->stopAnimation();
        m_progressIndicator->hide();
    } else {
        m_progressIndicator->show();
        m_progressIndicator->startAnimation();
    }
}

QRectF KTImageCollectionViewCellImageView::calculateRectForDraw() const
{
    // Fits the image's size in points into the view's bounds with m_margins. A null image has an
    // empty size here.
    return thumbnailFitRect(m_image.deviceIndependentSize(), QRectF(rect()), m_margins);
}

void KTImageCollectionViewCellImageView::setRectForDraw(const QRectF &rect)
{
    // The signal fires only on a real change, so listeners are not woken by repeated layouts.
    if (rect == m_rectForDraw)
        return;
    m_rectForDraw = rect;
    emit rectForDrawChanged();
}

bool KTImageCollectionViewCellImageView::isFileMissing() const
{
    return !fileExists(m_imageMO);
}

void KTImageCollectionViewCellImageView::setShowsExposurePixels(bool shows)
{
    // Each overlay switch only shows or hides its overlay. Overlay geometry is set in resizeEvent
    // and its data in showImage and setImageMO, so a hidden overlay keeps its data.
    if (shows == m_showsExposurePixels)
        return;
    m_showsExposurePixels = shows;
    m_exposurePixelsView->setVisible(shows);
}

void KTImageCollectionViewCellImageView::setShowsFocusMask(bool shows)
{
    if (shows == m_showsFocusMask)
        return;
    m_showsFocusMask = shows;
    m_focusPixelsView->setVisible(shows);
}

void KTImageCollectionViewCellImageView::setFocusedRegionsVisible(bool visible)
{
    if (visible == m_focusedRegionsVisible)
        return;
    m_focusedRegionsVisible = visible;
    m_focusedRegionsView->setVisible(visible);
}

void KTImageCollectionViewCellImageView::setFocusPointLatticeVisible(bool visible)
{
    if (visible == m_focusPointLatticeVisible)
        return;
    m_focusPointLatticeVisible = visible;
    m_focusPointLatticeView->setVisible(visible);
}

void KTImageCollectionViewCellImageView::setShowsRejectedStatus(bool shows)
{
    if (shows == m_showsRejectedStatus)
        return;
    m_showsRejectedStatus = shows;
    update();
}

void KTImageCollectionViewCellImageView::setRejected(bool rejected)
{
    // Dimming also needs m_showsRejectedStatus (see drawInRect), so this flag alone changes
    // nothing on screen.
    if (rejected == m_rejected)
        return;
    m_rejected = rejected;
    update();
}

void KTImageCollectionViewCellImageView::reloadLowResPreview()
{
    KTEntitiesManager &entities = KTGridServices::entitiesManager();
    // At most one small request is pending: the old one is cancelled before the new one is made.
    entities.cancelCallbackWithID(m_lowResCallbackID);
    m_lowResCallbackID.reset();
    // A record without a path gets no small request.
    if (!m_imageMO || m_imageMO->path().isEmpty())
        return;
    const auto callback = [view = QPointer<KTImageCollectionViewCellImageView>(this),
                           generation = m_generation](const std::shared_ptr<KTThumbnailEntity> &entity) {
        // The answer is dropped when the view is destroyed (QPointer) or already shows another
        // record (generation).
        if (!view || view->m_generation != generation)
            return;
        // The request has answered, so there is nothing left to cancel later.
        view->m_lowResCallbackID.reset();
        // A null entity leaves m_lowResPreviewDidLoad false, so reloadLowResPreviewIfNeed asks
        // again.
        if (!entity)
            return;
        // A size-matched thumbnail that came first is never replaced by the small one.
        if (view->m_image.isNull())
            view->setImage(entity->image(), entity->imageInFileColours());
        // The flag is set even when a sized image was shown first, so this stage is not asked for
        // again.
        view->m_lowResPreviewDidLoad = true;
    };
    m_lowResCallbackID = entities.obtainEntityOfClass<KTThumbnailEntity>(
        m_imageMO->uuid(), m_imageMO->path(), {{kThumbnailSizeKey, kMinThumbnailSize}}, callback);
    // A request made while the view is hidden starts deactivated.
    adjustCallbackStatusWithID(m_lowResCallbackID);
}

void KTImageCollectionViewCellImageView::reloadPreview()
{
    // Any sized request already made is cancelled, because a new wait replaces it.
    KTGridServices::entitiesManager().cancelCallbackWithID(m_callbackID);
    m_callbackID.reset();
    KTThumbnailQuietPeriod &pause = KTThumbnailQuietPeriod::shared();
    // Without a record there is nothing to wait for, so the view leaves the quiet period.
    if (!m_imageMO) {
        pause.withdraw(this);
        return;
    }
    // The callback runs when the grids' pause ends. The QPointer drops it if the view is gone by
    // then.
    pause.wait(this, [view = QPointer<KTImageCollectionViewCellImageView>(this)] {
        if (view)
            view->reloadPreviewTimerAction();
    });
}

bool KTImageCollectionViewCellImageView::isPreviewTimerActive() const
{
    return KTThumbnailQuietPeriod::shared().isWaiting(this);
}

double KTImageCollectionViewCellImageView::previewSize() const
{
    // In device pixels, so that a 2x screen gets a thumbnail as sharp as its pixels.
    return std::max(width(), height()) * devicePixelRatioF();
}

bool KTImageCollectionViewCellImageView::showCachedPreview()
{
    // A pooled view that has not been sized yet (zero width or height) cannot match the cache, so
    // the caller falls back to requests.
    if (!m_imageMO || m_imageMO->path().isEmpty() || width() <= 0 || height() <= 0)
        return false;
    KTEntitiesManager &entities = KTGridServices::entitiesManager();
    // The entity class token is built once and reused for every cell.
    static const KTEntityClass thumbnail = KTEntityClass::of<KTThumbnailEntity>();
    const QVariantMap parameters{{kThumbnailSizeKey, previewSize()}};
    const auto entity = std::static_pointer_cast<KTThumbnailEntity>(
        entities.cachedEntityOfClass(thumbnail, m_imageMO->uuid(), parameters));
    const QImage image = entity ? entity->image() : QImage();
    if (image.isNull()) {
        // Being made already (the grid has the pages around the visible area made ahead): asking
        // now adds no work, so there is no pause to wait for.
        if (!m_callbackID && entities.isEntityInTheMaking(thumbnail, m_imageMO->uuid(), parameters)) {
            KTThumbnailQuietPeriod::shared().withdraw(this);
            if (m_image.isNull()) {
                // The cached small thumbnail covers the wait, but only while nothing is shown yet.
                const auto small = std::static_pointer_cast<KTThumbnailEntity>(entities.cachedEntityOfClass(
                    thumbnail, m_imageMO->uuid(), {{kThumbnailSizeKey, kMinThumbnailSize}}));
                if (small && !small->image().isNull()) {
                    setImage(small->image(), small->imageInFileColours());
                    m_lowResPreviewDidLoad = true;
                }
            }
            // The request is made at once, so the view joins the work already under way.
            reloadPreviewTimerAction();
            return true;
        }
        return false;
    }
    // The thumbnail of the view's size is already made: nothing to wait for, and the small one
    // is not needed any more.
    entities.cancelCallbackWithID(m_callbackID);
    m_callbackID.reset();
    entities.cancelCallbackWithID(m_lowResCallbackID);
    m_lowResCallbackID.reset();
    KTThumbnailQuietPeriod::shared().withdraw(this);
    setImage(image, entity->imageInFileColours());
    m_previewDidLoad = true;
    return true;
}

void KTImageCollectionViewCellImageView::reloadLowResPreviewIfNeed()
{
    // Asks only when the small thumbnail has not yet arrived for this record.
    if (!m_lowResPreviewDidLoad)
        reloadLowResPreview();
}

void KTImageCollectionViewCellImageView::reloadPreviewIfNeed()
{
    // Asks only when the sized thumbnail has not yet arrived, so a file that reappears does not
    // restart a finished stage.
    if (!m_previewDidLoad)
        reloadPreview();
}

void KTImageCollectionViewCellImageView::reloadPreviewTimerAction()
{
    // Without a path no request is made; the wait has simply ended.
    if (!m_imageMO || m_imageMO->path().isEmpty())
        return;
    KTEntitiesManager &entities = KTGridServices::entitiesManager();
    entities.cancelCallbackWithID(m_callbackID);
    m_callbackID.reset();
    // The size is read when the wait ends. A later resize goes through resizeEvent, which reloads
    // with the new size.
    const double size = previewSize();
    const auto callback = [view = QPointer<KTImageCollectionViewCellImageView>(this),
                           generation = m_generation](const std::shared_ptr<KTThumbnailEntity> &entity) {
        if (!view || view->m_generation != generation)
            return;
        view->m_callbackID.reset();
        if (!entity)
            return;
        const QImage image = entity->image();
        // An entity without an image is not shown, but it still marks the stage as loaded.
        if (!image.isNull())
            view->setImage(image, entity->imageInFileColours());
        view->m_previewDidLoad = true;
    };
    m_callbackID = entities.obtainEntityOfClass<KTThumbnailEntity>(m_imageMO->uuid(), m_imageMO->path(),
                                                                   {{kThumbnailSizeKey, size}}, callback);
    adjustCallbackStatusWithID(m_callbackID);
}

void KTImageCollectionViewCellImageView::adjustCallbackStatusWithID(
    const std::optional<KTEntitiesManagerCallbackID> &token)
{
    if (!token)
        return;
    KTEntitiesManager &entities = KTGridServices::entitiesManager();
    // The request is deactivated when the view or any ancestor is hidden; otherwise it is
    // activated.
    if (isHiddenOrHasHiddenAncestor(this))
        entities.deactivateCallbackWithID(token);
    else
        entities.activateCallbackWithID(token);
}

void KTImageCollectionViewCellImageView::viewDidHide()
{
    // Both pending requests follow the view's hidden state. Absent ids are skipped.
    adjustCallbackStatusWithID(m_lowResCallbackID);
    adjustCallbackStatusWithID(m_callbackID);
}

void KTImageCollectionViewCellImageView::viewDidUnhide()
{
    // If the cache has the sized thumbnail, showCachedPreview has already cancelled both requests,
    // so there is nothing left to adjust.
    if (!m_previewDidLoad && showCachedPreview())
        return;
    adjustCallbackStatusWithID(m_lowResCallbackID);
    adjustCallbackStatusWithID(m_callbackID);
}

void KTImageCollectionViewCellImageView::resizeEvent(QResizeEvent *event)
{
    KTDrawView::resizeEvent(event);
    // Each overlay covers the whole view.
    for (QWidget *overlay :
         {static_cast<QWidget *>(m_exposurePixelsView), static_cast<QWidget *>(m_focusPixelsView),
          static_cast<QWidget *>(m_focusedRegionsView), static_cast<QWidget *>(m_focusPointLatticeView)})
        overlay->setGeometry(rect());
    const QRect spinner(0, 0, kSpinnerSide, kSpinnerSide);
    // Centres the spinner. In a 120×90 view, rect().center() is (59,44) and the spinner's centre
    // is (7,7), so the spinner sits at (52,37).
    m_progressIndicator->setGeometry(spinner.translated(rect().center() - spinner.center()));
    setRectForDraw(calculateRectForDraw());
    // A new size means a new previewSize. The view uses the cache, or else starts a fresh wait
    // even if a sized image was already shown.
    if (!showCachedPreview())
        reloadPreview();
}

void KTImageCollectionViewCellImageView::drawInRect(QPainter &painter, const QRectF &)
{
    Q_ASSERT(isMainThread());
    // The thumbnail is drawn only when it and its fitted rectangle are non-empty; otherwise the
    // whole view is filled grey.
    if (!m_image.isNull() && m_image.width() > 0 && m_image.height() > 0 && !m_rectForDraw.isEmpty()) {
        // The shadow falls one point below the picture (y down here).
        drawThumbnailWithShadow(painter, m_image, m_rectForDraw, kShadowBlur, QPointF(0, 1),
                                m_rejected && m_showsRejectedStatus ? 0.5 : 1.0);
    } else {
        painter.fillRect(rect(), QColor(128, 128, 128));
    }

    // The veil goes over whatever was drawn, including the grey fill for a view without a record.
    if (isFileMissing()) {
        painter.fillRect(rect(), QColor(128, 128, 128, 128));
        const QString text = ktLocalizedString(QStringLiteral("Image is deleted or missing"));
        // The font scales with the view's width: a 283-wide view gets size 20 (283 / 14.15).
        const QFont font = ktFont(QStringLiteral("Helvetica"), width() / 14.15);
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The text box is centred, and TextDontClip lets text wider than the view run past its
        // edges instead of being cut.
        painter.drawText(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                         Qt::AlignCenter | Qt::TextDontClip, text);
    }
}

QImage KTImageCollectionViewCellImageView::imageForDragging() const
{
    if (m_rectForDraw.isEmpty() || m_image.isNull())
        return {};
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels: a 100×75 rectangle at ratio 2 gives 200×150.
    QImage result((m_rectForDraw.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The thumbnail is drawn alone at the origin, without shadow, dimming or veil.
    painter.drawImage(QRectF(QPointF(), m_rectForDraw.size()), m_image);
    return result;
}

QMenu *KTImageCollectionViewCellImageView::menuForEvent(const QPointF &position)
{
    // A click outside the drawn thumbnail, including the margins, gives no menu.
    if (!m_rectForDraw.contains(position))
        return nullptr;
    auto *menu = new QMenu;
    // The menu can outlive the view, so the lambdas hold a QPointer and see an empty list once the
    // view is gone.
    const QPointer<KTImageCollectionViewCellImageView> view(this);
    // The paths are read when an item asks for them, from whatever the view shows then.
    const auto shown = [view] {
        // The list is built when an item asks for it, so it holds whatever record the view shows
        // at that moment.
        return view ? QList<KTImageMO *>{view->m_imageMO.get()} : QList<KTImageMO *>();
    };
    KTShareMenu::addItems(menu,
                          {KTSharedPaths::producer(shown, KTPairedPaths::Include),
                           KTSharedPaths::producer(shown, KTPairedPaths::Exclude)},
                          KTShareMenu::PhotoManagers::Hidden);
    menu->addSeparator();
    QAction *reject = menu->addAction(tr("Reject All Photos at Same Location"));
    reject->setObjectName(QStringLiteral("deleteSimilarImagesAtSamePath"));
    // Runs now and again each time the menu is about to show, so the item is enabled only while a
    // record is shown and not yet rejected.
    const auto validateReject = [view, reject] {
        reject->setEnabled(view && view->m_imageMO && !view->m_imageMO->rejected().value_or(false));
    };
    validateReject();
    connect(menu, &QMenu::aboutToShow, reject, validateReject);
    // With this view as the connection's context, the action stops reaching the view once the view
    // is destroyed.
    connect(reject, &QAction::triggered, this,
            &KTImageCollectionViewCellImageView::deleteSimilarImagesAtSamePath);
    KTShareManager::validateMenu(menu);
    return menu;
}

bool KTImageCollectionViewCellImageView::popUpContextMenu(const QPointF &position,
                                                          const QPoint &globalPosition)
{
    QMenu *menu = menuForEvent(position);
    if (!menu)
        return false;
    KTMenuPresenter::popUp(menu, globalPosition, nullptr);
    // The menu is deleted once control returns to the event loop, not while the presenter may
    // still use it.
    menu->deleteLater();
    return true;
}

void KTImageCollectionViewCellImageView::contextMenuEvent(QContextMenuEvent *event)
{
    // An ignored event travels on to the parent widget.
    if (popUpContextMenu(event->pos(), event->globalPos()))
        event->accept();
    else
        event->ignore();
}

void KTImageCollectionViewCellImageView::deleteSimilarImagesAtSamePath()
{
    // The folder-wide action needs a record and an image storage; without either it does nothing.
    if (!m_imageMO)
        return;
    if (KTImageStorage *storage = KTGridServices::imageStorage())
        storage->moveImagesLocatedInSameFolderToTrashWithImage(m_imageMO);
}

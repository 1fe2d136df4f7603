/*
 * Drives the image mode. It registers a filter under m_filterID with the image storage, reloads
 * its list when the storage notifies under that ID, and keeps the selection as indexes into that
 * list. m_paths remembers the selected paths so that a reload can find them again. The screen's
 * signals and the two list views, the grid and the navigation strip, report changes through the
 * on... slots and the delegate methods. Most of these paths end in adjustSelectionFromView, which
 * brings the viewer, EXIF, info, rating and buttons in line with the selection.
 */
#include "KTImageModeController.h"

#include "KTAbstractButton.h"
#include "KTBadgeButton.h"
#include "KTColor.h"
#include "KTExifViewController.h"
#include "KTExportPopupViewController.h"
#include "KTGridScrollView.h"
#include "KTImageBrowserView.h"
#include "KTImageInfoView.h"
#include "KTImageMO.h"
#include "KTImageNavigationView.h"
#include "KTImageStorage.h"
#include "KTImageView.h"
#include "KTLevelIndicator.h"
#include "KTModeChrome.h"
#include "KTModeToolbar.h"
#include "KTMultipleLabelsView.h"
#include "KTPopoverManager.h"
#include "KTPopoverView.h"
#include "KTResizablePopUpButton.h"
#include "KTSegmentedView.h"
#include "KTSimpleBackgroundView.h"
#include "KTSingeImageInfoBar.h"
#include "KTUserDefaults.h"
#include "KTUtils.h"
#include "KTZoomSlider.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The tag of each sort pop-up item is its position here: tag 0 is creationDate and tag 4 is
// resolveDate. sortKeyForTag and tagForSortKey map in both directions.
const QStringList &sortKeysByTag()
{
    static const QStringList s_keys{QStringLiteral("creationDate"), QStringLiteral("modificationDate"),
                                    QStringLiteral("name"), QStringLiteral("size"),
                                    QStringLiteral("resolveDate")};
    return s_keys;
}

} // namespace

// Without its own filter the mode lists all images, through a predicate that accepts every record.
KTImageModeController::KTImageModeController(QObject *parent)
    : KTImageModeController(kAllImagesFilterID, KTPredicate::alwaysTrue(), parent)
{}

KTImageModeController::KTImageModeController(const QString &filterID, const KTPredicate &predicate,
                                             QObject *parent)
    : KTBaseUIModeController(parent), m_filterID(filterID), m_predicate(predicate),
      m_screen(new KTImageModeScreen(filterID, chrome(), selection(), this))
{
    // The screen exists already, since it is created in the initializer list. initialize reads its
    // browser view and the zoom slider.
    connectScreen();
    initialize();
}

KTImageModeController::~KTImageModeController()
{
    // The storage observer goes first, so that a notification can no longer mark the mode for
    // reload while its views are being destroyed.
    m_listObserver.reset();
    // The views call back into the mode: they go while it is still whole.
    chrome().destroyView();
}

// ---- Building ----

void KTImageModeController::connectScreen()
{
    KTImageModeScreen *screen = m_screen;
    using S = KTImageModeScreen;
    using M = KTImageModeController;
    connect(screen, &S::subModeClicked, this, &M::onSwitchUIMode);
    connect(screen, &S::sortKeyChosen, this, &M::onSwitchSortKey);
    connect(screen, &S::sortOrderClicked, this, &M::onSwitchSortOrder);
    connect(screen, &S::thumbnailZoomChanged, this, &M::onChangeZoom);
    connect(screen, &S::viewerZoomChosen, this, &M::onSwitchZoom);
    connect(screen, &S::zoomLockClicked, this, &M::onZoomLock);
    connect(screen, &S::previousImageClicked, this, &M::onPrevImage);
    connect(screen, &S::nextImageClicked, this, &M::onNextImage);
    connect(screen, &S::navigationBarClicked, this, &M::onShowNavigationBar);
    connect(screen, &S::flagClicked, this, &M::onFlag);
    connect(screen, &S::shareClicked, this, &M::onShare);
    connect(screen, &S::exportClicked, this, &M::onExport);
    // Both list views report selection changes and double-clicks to this mode as their delegate.
    for (KTImageListView *list : {static_cast<KTImageListView *>(screen->imageBrowserView()),
                                  static_cast<KTImageListView *>(screen->navigationStrip())})
        list->setDelegate(this);
}

void KTImageModeController::initialize()
{
    KTBaseUIModeController::initialize();
    m_screen->imageBrowserView()->setZoomValue(imageListZoom());
    zoomSlider()->setDoubleValue(imageListZoom());
    // The grid and the slider start at the stored list zoom, and zoom lock starts on.
    setIsZoomLock(true);
}

void KTImageModeController::registerDefaults()
{
    KTBaseUIModeController::registerDefaults();
    // Unless the user defaults hold another value, the mode starts in the List sub-mode.
    userDefaults().registerDefaults({{defaultsKeyPathForKey(QStringLiteral("UIMode")), kUIModeList}});
}

QVariantMap KTImageModeController::imagesFilter() const
{
    // The storage filters this mode's list by the predicate and sorts it by the current sort
    // descriptors.
    return {
        {kFilterPredicateKey, QVariant::fromValue(m_predicate)},
        {kFilterSortDescriptorsKey, QVariant::fromValue(imagesSortDescriptors())},
        {kShouldApplyPredicateAfterFetch, true},
    };
}

// ---- Set-up ----

void KTImageModeController::setImageStorage(KTImageStorage *storage)
{
    KTImageStorage *previous = imageStorage();
    // Setting the same storage again does nothing, so its filter is never registered twice.
    if (storage == previous)
        return;
    // The old storage stops notifying this mode and forgets its filter before the switch.
    m_listObserver.reset();
    if (previous)
        previous->removeFilterWithID(m_filterID);
    KTBaseUIModeController::setImageStorage(storage);
    observeNotificationsFromImageStorage(storage);
    if (storage)
        storage->setFilter(imagesFilter(), m_filterID);
}

void KTImageModeController::observeNotificationsFromImageStorage(KTImageStorage *storage)
{
    if (!storage)
        return;
    m_listObserver = KTNotificationCenter::defaultCenter().addObserver(
        m_filterID, storage, [self = QPointer<KTImageModeController>(this)](const KTNotification &) {
            if (self)
                self->setNeedsReload();
        });
}

void KTImageModeController::setLoadingThumbnailsQueue(KTOperationQueue *queue)
{
    KTBaseUIModeController::setLoadingThumbnailsQueue(queue);
    m_screen->setLoadingThumbnailsQueue(queue);
}

// ---- List ----

void KTImageModeController::reload()
{
    KTBaseUIModeController::reload();
    reloadImagesList();
}

void KTImageModeController::reloadImagesList()
{
    KTImageStorage *storage = imageStorage();
    // Without a storage the list empties.
    const QList<KTImageMO *> list =
        storage ? storage->imagesFilteredByFilterWithID(m_filterID) : QList<KTImageMO *>();
    setImages(list);
    // The positions are those of the mode's own list, read where it keeps it; the catalogue's
    // list knows where each of its paths is, as long as it is this list.
    m_paths.setImages([this] { return selection().images(); },
                      [this](const QList<KTImageMO *> &images, const QString &path) {
                          KTImageStorage *storage = imageStorage();
                          return storage ? storage->positionOfPathInList(m_filterID, images, path)
                                         : std::nullopt;
                      });
    // A record may lack a path: it stays listed, but the selection cannot follow it by path.
    if (storage) {
        for (const KTImageMO *image : storage->keptImagesWithoutPathForFilterWithID(m_filterID))
            qWarning().noquote() << QStringLiteral(
                                        "Warning: image %1 of %2 has no path; it is listed without one.")
                                        .arg(image->uuid(), m_filterID);
    }
    // The lists reload after setImages so that they show the new list. The totals are computed
    // from the list as set.
    m_screen->reloadLists();
    const QList<KTImageMO *> shown = images();
    m_screen->showTotals(shown.size(), totalSize(shown));
    // adjustUI checks the selection against the new list before listeners hear of the change.
    adjustUI();
    notifyImagesListDidChange();
}

qint64 KTImageModeController::totalSize(const QList<KTImageMO *> &list) const
{
    // The catalogue keeps the total of the list the mode just took from it, which is the mode's
    // while none of its records was deleted since.
    KTImageStorage *storage = imageStorage();
    // The kept total is used only when the counts match. For example, 120 kept and 120 listed
    // returns the kept total; 119 kept against 120 listed falls back to the sum below.
    if (storage && storage->keptCountForFilterWithID(m_filterID) == list.size()) {
        if (const std::optional<qint64> kept = storage->keptTotalSizeForFilterWithID(m_filterID))
            return *kept;
    }
    qint64 bytes = 0;
    // An image without a known size counts as 0 bytes.
    for (const KTImageMO *image : list)
        bytes += qint64(image->size().value_or(0));
    return bytes;
}

void KTImageModeController::clearImagesList()
{
    setImages({});
    m_paths.clear();
    m_screen->showTotals(0, 0);
    m_screen->reloadLists();
    // With no images left, no image is active, so the rating shows 0.
    if (KTLevelIndicator *rating = chrome().ratingIndicator())
        rating->setIntegerValue(0);
}

void KTImageModeController::setEmptyMessage(const QString &message)
{
    m_screen->imageBrowserView()->setEmptyMessage(message);
}

QList<KTImageMO *> KTImageModeController::selectedImages()
{
    QList<KTImageMO *> selected;
    // Images are collected in the order the enumeration gives; its flags are ignored.
    enumerateSelectedImagesUsingBlock([&](KTImageMO *image, bool, bool &) { selected.append(image); });
    return selected;
}

// ---- Selection ----

void KTImageModeController::updateSelectedImagesPaths()
{
    // Records the paths of the selected and active indexes against the current list. It is called
    // after every selection change, so that a later reload can restore the selection.
    m_paths.remember(images(), {selectedImagesIndexes(), activeImageIndex()});
}

void KTImageModeController::validateSelection()
{
    // 1-2. Find the remembered paths in the new list; none found keeps the indexes as they were.
    const KTPathSelection::Selection found = m_paths.findRemembered();
    if (!found.indexes.empty()) {
        setSelectedImagesIndexes(found.indexes);
        setActiveImageIndex(found.active);
    }
    // 3-4. Clipped to the list, falling back to the first image; an empty list has no selection.
    const KTPathSelection::Selection clipped =
        KTPathSelection::clipped({selectedImagesIndexes(), activeImageIndex()}, images().size());
    setSelectedImagesIndexes(clipped.indexes);
    setActiveImageIndex(clipped.active);
    // 5.
    updateSelectedImagesPaths();
}

void KTImageModeController::setSelectedImages(const QList<KTImageMO *> &images, KTImageMO *activeImage,
                                              bool selectOnlyFirstImage)
{
    std::set<qsizetype> indexes;
    // Images that are not in the list, and so have no index, are dropped.
    for (KTImageMO *image : images) {
        if (const std::optional<qsizetype> index = m_paths.indexOf(image))
            indexes.insert(*index);
    }
    std::optional<qsizetype> active = m_paths.indexOf(activeImage);
    // std::set keeps its indexes sorted, so only the lowest index survives. For example, images at
    // indexes 7 and 3 leave only 3, which also becomes the active index.
    if (selectOnlyFirstImage && !indexes.empty()) {
        active = *indexes.begin();
        indexes = {*active};
    }
    setSelectedImagesIndexes(indexes);
    setActiveImageIndex(active);
    updateSelectedImagesPaths();
    // A null sender makes both lists scroll to the selection.
    adjustSelectionFromView(nullptr);
}

void KTImageModeController::adjustSelectionFromView(QObject *sender)
{
    validateSelection();
    const QString mode = UIMode();
    // The lists show the mode's selection (they share it); the one the user did not act on
    // scrolls to it.
    if (mode == kUIModeList) {
        if (sender != m_screen->imageBrowserView())
            m_screen->imageBrowserView()->scrollSelectedCellToVisible();
    } else if (mode == kUIModeImage) {
        // In the Image sub-mode the viewer follows the active image.
        showImageInViewer(activeImageMO());
        if (sender != m_screen->navigationStrip())
            m_screen->navigationStrip()->scrollSelectedCellToVisible();
    }
    updateExifView();
    updateInfoView();
    adjustRatingIndicatorState();
    adjustFlagImageButtonState();
    adjustShareButtonState();
}

void KTImageModeController::storeSelectionFromImageListView(KTImageListView *view)
{
    // The view's selection and active index become the mode's own, and their paths are then
    // remembered.
    setSelectedImagesIndexes(view->selection());
    setActiveImageIndex(view->activeIndex());
    updateSelectedImagesPaths();
}

void KTImageModeController::selectSingleImage(qsizetype index)
{
    // One image becomes both the whole selection and the active image.
    setSelectedImagesIndexes({index});
    setActiveImageIndex(index);
    updateSelectedImagesPaths();
    adjustSelectionFromView(nullptr);
}

void KTImageModeController::onNextImage(QObject *)
{
    const qsizetype count = images().size();
    if (count == 0)
        return;
    const std::optional<qsizetype> active = activeImageIndex();
    // With no active image, or the last one active, the selection wraps to 0. For example, with 5
    // images and index 4 active, it goes to 0.
    selectSingleImage(!active || *active + 1 >= count ? 0 : *active + 1);
}

void KTImageModeController::onPrevImage(QObject *)
{
    const qsizetype count = images().size();
    if (count == 0)
        return;
    const std::optional<qsizetype> active = activeImageIndex();
    // With no active image, the first one active, or an index past the list, the selection wraps
    // to the last image. For example, with 5 images and index 0 active, it goes to 4.
    selectSingleImage(!active || *active <= 0 || *active > count ? count - 1 : *active - 1);
}

void KTImageModeController::registerActions()
{
    KTBaseUIModeController::registerActions();
    const auto subMode = [this](KTModeCommand command, const QString &title, const char *key,
                                const QString &mode) {
        // Each sub-mode command gets Ctrl plus its key. It is enabled only while the list has
        // images and is checked while its sub-mode is current.
        actions().add(command, {title,
                                {QKeySequence(QLatin1String("Ctrl+") + QLatin1String(key))},
                                [this, mode] { switchToUIMode(mode); },
                                [this] { return !images().isEmpty(); },
                                [this, mode] { return UIMode() == mode; }});
    };
    // Ctrl+1 shows the grid (List) and Ctrl+2 shows the single image.
    subMode(KTModeCommand::ShowGroups, tr("Grid"), "1", kUIModeList);
    subMode(KTModeCommand::ShowImage, tr("Single Image"), "2", kUIModeImage);
}

KTImageListView *KTImageModeController::listForKeys() const
{
    // Keys go to the list of the current sub-mode.
    return m_screen->listOf(UIMode());
}

bool KTImageModeController::canShowExposurePixels() const
{
    return UIMode() == kUIModeImage;
}

void KTImageModeController::restoreAppLastLaunchSelection()
{
    KTBaseUIModeController::restoreAppLastLaunchSelection();
    // The restored selection is remembered by path before the UI is adjusted to it.
    updateSelectedImagesPaths();
    adjustUI();
}

// ---- Delegate of the grid and the strip ----

void KTImageModeController::imageListViewSelectionDidChange(KTImageListView *view)
{
    storeSelectionFromImageListView(view);
    adjustSelectionFromView(view);
    adjustFlagImageButtonState();
    adjustShareButtonState();
}

void KTImageModeController::imageListViewCellWasDoubleClickedAtIndex(KTImageListView *, qsizetype)
{
    // A double-click opens the single image only from the grid. In the strip it does nothing.
    if (UIMode() != kUIModeList)
        return;
    setUIMode(kUIModeImage);
    adjustUI();
}

// ---- Sub-modes ----

void KTImageModeController::adjustUI()
{
    // An empty list can only show the grid.
    if (images().isEmpty())
        setUIMode(kUIModeList);
    adjustUIVisibleElements();
    validateUIVisibleElements();
    validateSelection();
    adjustSelectionFromView(nullptr);
}

void KTImageModeController::onSwitchUIMode(QObject *sender)
{
    QString mode;
    // Only the two sub-mode buttons are accepted. Any other sender, or none, logs a warning and
    // changes nothing.
    if (sender && sender == m_screen->imagesModeButton())
        mode = kUIModeList;
    else if (sender && sender == chrome().imageModeButton())
        mode = kUIModeImage;
    else {
        qWarning("Unexpected sender");
        return;
    }
    // The clicked button is shown pushed even when the mode is already current.
    static_cast<KTAbstractButton *>(sender)->setPushed(true);
    if (mode == UIMode())
        return;
    setUIMode(mode);
    adjustUI();
}

void KTImageModeController::onListMode(QObject *)
{
    // Behaves as if the grid button had been clicked.
    onSwitchUIMode(m_screen->imagesModeButton());
}

void KTImageModeController::onSpacePress()
{
    const QString mode = UIMode();
    // Space goes from Groups to Group and toggles between List and Image. Any other mode ignores
    // it, and the UI is left alone.
    if (mode == kUIModeGroups)
        setUIMode(kUIModeGroup);
    else if (mode == kUIModeList)
        setUIMode(kUIModeImage);
    else if (mode == kUIModeImage)
        setUIMode(kUIModeList);
    else
        return;
    adjustUI();
}

bool KTImageModeController::canSwitchToUIMode(const QString &mode) const
{
    // Compare and Group are never offered by this mode.
    return mode != kUIModeCompare && mode != kUIModeGroup;
}

bool KTImageModeController::navigationBarShouldBeShown() const
{
    return isNavigationBarVisible() && UIMode() == kUIModeImage;
}

bool KTImageModeController::exifPanelShouldBeShown() const
{
    KTImageStorage *storage = imageStorage();
    // Reads the storage directly rather than the mode's list. The panel is offered while the
    // storage holds any image under this filter.
    return storage && !storage->imagesFilteredByFilterWithID(m_filterID).isEmpty();
}

// ---- Zoom ----

void KTImageModeController::setImageListZoom(double zoom)
{
    KTBaseUIModeController::setImageListZoom(zoom);
    // The grid and the slider take the value read back through imageListZoom, not the argument as
    // passed.
    if (m_screen->imageBrowserView())
        m_screen->imageBrowserView()->setZoomValue(imageListZoom());
    if (KTZoomSlider *slider = zoomSlider())
        slider->setDoubleValue(imageListZoom());
}

void KTImageModeController::onChangeZoom(QObject *)
{
    // The slider changes thumbnail zoom only in the grid.
    if (UIMode() == kUIModeList)
        setImageListZoom(zoomSlider()->doubleValue());
}

void KTImageModeController::onZoomLock(QObject *)
{
    setIsZoomLock(m_screen->zoomLockButton()->isPushed());
}

// ---- Sorting ----

QString KTImageModeController::sortKeyForTag(int tag)
{
    // An unknown tag gives an empty key, which onSwitchSortKey ignores.
    return sortKeysByTag().value(tag);
}

int KTImageModeController::tagForSortKey(const QString &key)
{
    // An unknown key makes indexOf return -1, which is clamped to tag 0 (creationDate).
    return std::max(0, int(sortKeysByTag().indexOf(key)));
}

void KTImageModeController::onSwitchSortKey(QObject *)
{
    const QString key = sortKeyForTag(m_screen->switchSortKeyButton()->selectedTag());
    if (key.isEmpty() || key == sortKey())
        return;
    setSortKey(key);
    // The new sort reaches the list by registering the filter again under the same ID.
    if (KTImageStorage *storage = imageStorage())
        storage->setFilter(imagesFilter(), m_filterID);
}

void KTImageModeController::onSwitchSortOrder(QObject *)
{
    // A pushed button means descending; sortOrder() true means ascending.
    const bool ascending = !m_screen->switchSortOrderButton()->isPushed();
    if (ascending == sortOrder())
        return;
    setSortOrder(ascending);
    if (KTImageStorage *storage = imageStorage())
        storage->setFilter(imagesFilter(), m_filterID);
}

// ---- Visible elements ----

void KTImageModeController::adjustUIVisibleElements()
{
    KTBaseUIModeController::adjustUIVisibleElements();
    m_screen->showSubMode(UIMode());
}

void KTImageModeController::validateUIVisibleElements()
{
    KTBaseUIModeController::validateUIVisibleElements();
    const QString mode = UIMode();
    const bool image = mode == kUIModeImage;
    m_screen->showControlsOf(mode, tagForSortKey(sortKey()), !sortOrder(), isZoomLock());
    const bool hasImages = !images().isEmpty();
    setUIEnabled(hasImages);
    if (isViewShown()) {
        // The pixels and focus-mask buttons work only in the Image sub-mode.
        if (KTAbstractButton *pixels = showPixelsButton())
            pixels->setButtonEnabled(image);
        if (KTAbstractButton *focusMask = showFocusMaskButton())
            focusMask->setButtonEnabled(image);
        if (QWidget *foreground = chrome().foregroundView())
            foreground->setFocus();
    }
    // Sort order and export stay disabled while the list is empty.
    m_screen->switchSortOrderButton()->setButtonEnabled(hasImages);
    m_screen->exportButton()->setButtonEnabled(hasImages);
}

void KTImageModeController::setUIEnabled(bool enabled)
{
    m_screen->setListControlsEnabled(enabled);
}

void KTImageModeController::refresh()
{
    KTBaseUIModeController::refresh();
    // A hidden grid is laid out when it is shown again.
    if (!isViewShown())
        return;
    m_screen->backgroundView()->update();
    m_screen->imageBrowserView()->relayout();
}

void KTImageModeController::resetUI()
{
    // Returns to the grid with both panels hidden and asks for a reload.
    setUIMode(kUIModeList);
    setIsExifPanelVisible(false);
    setIsNavigationBarVisible(false);
    setNeedsReload();
}

// ---- Info and EXIF ----

void KTImageModeController::updateInfoView()
{
    m_screen->showActiveImage(activeImageMO());
}

void KTImageModeController::updateExifView()
{
    KTExifViewController *exif = exifViewController();
    if (!exif)
        return;
    exif->setImageMO(activeImageMO());
    const QScrollBar *scroller = m_screen->imageBrowserScrollView()->verticalScrollBar();
    // The EXIF view draws its shadow except in the grid while the grid's vertical scroll bar is
    // visible.
    exif->setDrawsShadow(!(UIMode() == kUIModeList && scroller && scroller->isVisible()));
}

// ---- Decisions and files ----

void KTImageModeController::deleteImagesInArray(const QList<KTImageMO *> &images)
{
    KTImageStorage *storage = imageStorage();
    // With an empty list or no storage, nothing is moved to the trash.
    if (!images.isEmpty() && storage)
        storage->moveImagesToSystemTrash(images);
}

void KTImageModeController::deleteAllImages()
{
    deleteImagesInArray(images());
}

KTExportPopupViewController *KTImageModeController::exportViewController()
{
    // The popup controller is created once and then reused.
    if (m_exportViewController)
        return m_exportViewController.get();
    // Every handler holds a QPointer. Once the mode is gone they give catalogue type 0 and an
    // empty share list, leave the move button enabled, and ignore closing.
    const QPointer<KTImageModeController> self(this);
    m_exportViewController = std::make_unique<KTExportPopupViewController>([self] {
        KTImageStorage *storage = self ? self->imageStorage() : nullptr;
        return storage ? storage->externalCatalogType() : 0;
    });
    m_exportViewController->setCloseHandler([self](int type) {
        if (!self)
            return;
        // Only the Move and Copy close types act; any other type closes without effect.
        if (type == KTExportPopupViewController::CloseMove)
            self->onMove(nullptr);
        else if (type == KTExportPopupViewController::CloseCopy)
            self->onCopy(nullptr);
    });
    m_exportViewController->setPathsToShareHandler([self]() -> std::optional<QStringList> {
        // Shares every image of the list, not only the selection, with paired paths included.
        return self ? KTSharedPaths::ofImages(self->images(), KTPairedPaths::Include) : QStringList();
    });
    m_exportViewController->setMoveButtonValidationHandler([self] {
        KTImageStorage *storage = self ? self->imageStorage() : nullptr;
        return !(storage && storage->hasExternalSources());
    });
    return m_exportViewController.get();
}

void KTImageModeController::onExport(QObject *sender)
{
    // The popover is anchored at the sending widget, or at the export button when the sender is
    // not a widget.
    auto *anchor = qobject_cast<QWidget *>(sender);
    if (!anchor)
        anchor = m_screen->exportButton();
    // The export button stays pushed while the popover is shown. The dismissal callback releases
    // it only if the button still exists.
    m_screen->exportButton()->setPushed(true);
    KTExportPopupViewController *content = exportViewController();
    content->reset();
    const QPointer<KTAbstractButton> button(m_screen->exportButton());
    KTPopoverManager::sharedManager().showPopoverView(content, anchor, KTPopoverManager::Below, -20.0,
                                                      [button] {
                                                          if (button)
                                                              button->setPushed(false);
                                                      });
}

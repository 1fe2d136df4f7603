/*
 * The base of the review modes: it ties a mode's viewer, lists, chrome buttons and EXIF panel to
 * one selection, one set of stored view settings and one table of commands. The constructor builds
 * these helpers. initialize() then, in order, observes zoom changes, registers and binds the
 * stored values, filters the root's and the viewer's events, builds the EXIF controller and
 * registers the commands. Keys reach the mode through that filter: ShortcutOverride revalidates
 * the commands, and an unhandled KeyPress goes to keyDownInView(), which tries the mode's commands
 * and then the list. A reload asked for while the view is hidden is only marked, and runs once the
 * view is shown or through reloadPostponed().
 */
#include "KTBaseUIModeController.h"

#include "KTAbstractButton.h"
#include "KTBadgeButton.h"
#include "KTBindingSource.h"
#include "KTBinding.h"
#include "KTButton.h"
#include "KTExifViewController.h"
#include "KTGridServices.h"
#include "KTImageExifView.h"
#include "KTImageInfoView.h"
#include "KTImageListView.h"
#include "KTImageMO.h"
#include "KTImageNavigationView.h"
#include "KTImageStorage.h"
#include "KTImageView.h"
#include "KTImageViewServices.h"
#include "KTKeyEquivalent.h"
#include "KTModeChrome.h"
#include "KTResizablePopUpButton.h"
#include "KTSortDescriptor.h"
#include "KTUserDefaults.h"
#include "KTZoomProtocol.h"
#include "KTZoomSlider.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace {

/// The on state of a toggle: a framework button's pushed state, else the control's own state.
bool senderState(QObject *sender)
{
    // qobject_cast returns null for a null or unrelated sender, so such a sender reads as off.
    if (auto *framework = qobject_cast<KTAbstractButton *>(sender))
        return framework->isPushed();
    if (auto *bitmap = qobject_cast<KTButton *>(sender))
        return bitmap->state() == 1;
    if (auto *platform = qobject_cast<QAbstractButton *>(sender))
        return platform->isChecked();
    if (auto *action = qobject_cast<QAction *>(sender))
        return action->isChecked();
    return false;
}

} // namespace

// m_selection is built from *m_imagesSelection, so m_imagesSelection must be declared before it:
// members are initialized in declaration order. The settings get a lambda rather than modeID()'s
// value, because a virtual called during base construction would reach this class's asserting
// modeID().
KTBaseUIModeController::KTBaseUIModeController(QObject *parent)
    : QObject(parent), m_imagesSelection(new KTSelectionModel(this)), m_selection(*m_imagesSelection, this),
      m_settings(new KTModeViewSettings([this] { return modeID(); }, this)), m_chrome(new KTModeChrome(this)),
      m_shareActions(new KTModeShareActions(*this)), m_actions(new KTModeActions(this))
{}

// The zoom observer goes first. Its QPointer still holds this object while the derived destructors
// run, so a zoom notification could otherwise reach a half-destroyed mode. The chrome's view is
// then destroyed before the EXIF controller.
KTBaseUIModeController::~KTBaseUIModeController()
{
    m_zoomObserver.reset();
    m_chrome->destroyView();
    m_exifViewController.reset();
}

KTUserDefaults &KTBaseUIModeController::userDefaults()
{
    return KTModeViewSettings::userDefaults();
}

void KTBaseUIModeController::setUserDefaults(KTUserDefaults *defaults)
{
    KTModeViewSettings::setUserDefaults(defaults);
}

// ---- Set-up ----

void KTBaseUIModeController::setModeButton(KTButton *button)
{
    // Setting the same button again neither re-stores it nor recomputes its badge.
    if (m_chrome->modeButton() == button)
        return;
    m_chrome->setModeButton(button);
    updateModeButtonBadge();
}

void KTBaseUIModeController::setShowFocusMaskButton(KTAbstractButton *button)
{
    m_chrome->setShowFocusMaskButton(button);
}

void KTBaseUIModeController::setImageStorage(KTImageStorage *storage)
{
    // With no view yet, only the pointer is kept. Otherwise each KTImageView under the view, at
    // any depth, is handed the new catalogue.
    m_imageStorage = storage;
    // The viewers decide through the catalogue of the records they show.
    for (KTImageView *viewer : view() ? view()->findChildren<KTImageView *>() : QList<KTImageView *>())
        viewer->setCatalogue(storage);
}

KTImageStorage *KTBaseUIModeController::imageStorage() const
{
    return m_imageStorage;
}

QString KTBaseUIModeController::modeID() const
{
    // Every concrete mode must override this. In a release build the assert is compiled out and an
    // empty identifier is returned.
    Q_ASSERT_X(false, "modeID",
               qPrintable(QStringLiteral("%1 should be implemented by inherited class.")
                              .arg(QString::fromLatin1(metaObject()->className()))));
    return {};
}

// ---- Sub-modes ----

void KTBaseUIModeController::setUIMode(const QString &mode)
{
    // An unchanged mode returns early: nothing is saved and the delegate is not told.
    if (mode == m_UIMode)
        return;
    m_UIMode = mode;
    // The new mode is stored before the info view, the commands and the delegate see it, so each
    // of them reads the mode just chosen.
    saveDefaultsValue(mode, KTModeViewSettings::kUIModeKey);
    if (KTImageInfoView *info = m_chrome->infoView())
        info->setUIMode(mode);
    validateActions();
    if (m_delegate)
        m_delegate->controllerDidChangeUIMode(this);
}

void KTBaseUIModeController::switchToUIMode(const QString &mode)
{
    setUIMode(mode);
    // setUIMode() alone does not lay the screen out again. The stored-value binding calls
    // setUIMode(), and this path adds adjustUI() for a switch made on screen.
    adjustUI();
}

// ---- Images and selection ----

void KTBaseUIModeController::enumerateSelectedImagesUsingBlock(
    const std::function<void(KTImageMO *image, bool isActive, bool &stop)> &block)
{
    m_selection.enumerateSelected(block);
}

void KTBaseUIModeController::selectAllImagesInGroup()
{
    if (KTImageListView *list = listForSelectionCommand(QStringLiteral("selectAllImagesInGroup"))) {
        list->selectAllImages();
        // After the list changes its selection here, the mode's own list handler is called so that
        // the selection state follows it.
        imageListViewSelectionDidChange(list);
    }
}

void KTBaseUIModeController::deselectAllImagesInGroup()
{
    if (KTImageListView *list = listForSelectionCommand(QStringLiteral("deselectAllImagesInGroup"))) {
        list->deselectAllImages();
        imageListViewSelectionDidChange(list);
    }
}

KTImageListView *KTBaseUIModeController::listForSelectionCommand(const QString &command) const
{
    // Compare mode has no list for these commands. A null list is logged and leaves the caller
    // doing nothing.
    KTImageListView *list = UIMode() == kUIModeCompare ? nullptr : listForKeys();
    if (!list)
        qWarning().noquote() << QStringLiteral("Unexpected UIMode %1 for %2").arg(UIMode(), command);
    return list;
}

void KTBaseUIModeController::notifyImagesListDidChange()
{
    validateActions();
    if (m_delegate)
        m_delegate->imagesListDidChange(this);
}

void KTBaseUIModeController::saveSelections()
{
    const QString className = QString::fromLatin1(metaObject()->className());
    KTUserDefaults &defaults = userDefaults();
    // Each index is stored under a key suffixed with the runtime class name, so every mode keeps
    // its own place. "No selection" is stored as -1.
    defaults.setObject(qint64(selectedGroupIndex().value_or(-1)),
                       QStringLiteral("kRestoredGroupIdx_") + className);
    defaults.synchronize();
    defaults.setObject(qint64(activeImageIndex().value_or(-1)),
                       QStringLiteral("kRestoredImageIdx_") + className);
    defaults.synchronize();
}

void KTBaseUIModeController::restoreAppLastLaunchSelection()
{
    const QString className = QString::fromLatin1(metaObject()->className());
    // Reads one stored index. A missing key gives 0, which is the first group or image. A value
    // that is not a number, or is negative (the -1 written for no selection), gives none.
    // Examples: absent → 0, -1 → nullopt, 3 → 3.
    const auto stored = [](const QVariant &value) -> std::optional<qsizetype> {
        if (!value.isValid())
            return 0;
        bool ok = false;
        const qint64 index = value.toLongLong(&ok);
        if (!ok || index < 0)
            return std::nullopt;
        return qsizetype(index);
    };
    KTUserDefaults &defaults = userDefaults();
    setSelectedGroupIndex(stored(defaults.objectForKey(QStringLiteral("kRestoredGroupIdx_") + className)));
    setActiveImageIndex(stored(defaults.objectForKey(QStringLiteral("kRestoredImageIdx_") + className)));
    // Only the restored active image is selected, alone.
    if (const std::optional<qsizetype> active = activeImageIndex())
        setSelectedImagesIndexes({*active});
}

// ---- Life cycle ----

void KTBaseUIModeController::initialize()
{
    // Must run on the main thread.
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    observeZoomChanging();
    // The defaults are registered before they are bound, so each binding finds its key registered.
    registerDefaults();
    bindDefaultsValues();
    QWidget *root = view();
    // In a release build a missing view skips the event filter and the command table, but the rest
    // still runs.
    Q_ASSERT_X(root, "initialize", "View is nil");
    if (root) {
        // Keys the focused widget leaves unhandled rise to the root and reach the mode there.
        root->installEventFilter(this);
        m_actions->attachTo(root);
    }
    if (KTImageView *viewer = imageView()) {
        viewer->setShowsPickedAndRejectedButtons(false);
        // The viewer's own Resize and Show events drive the deferred fit in eventFilter().
        viewer->installEventFilter(this);
    }
    KTImageViewServices services;
    services.entitiesManager = &KTGridServices::entitiesManager();
    m_exifViewController = std::make_unique<KTExifViewController>(services);
    // The controller's EXIF view is used only when the chrome has no panel of its own.
    if (!m_chrome->exifPanel())
        m_chrome->setExifPanel(m_exifViewController->exifView());
    registerActions();
    m_initialized = true;
}

void KTBaseUIModeController::bindDefaultsValues()
{
    using S = KTModeViewSettings;
    // The thumbnail zoom, the EXIF panel and the clipped-exposure overlay are shared by every
    // mode. The navigation bar, the sort, the zoom lock and the sub-mode are stored per mode.
    bindSharedDefault(S::kImageListZoomKey,
                      [this](const QVariant &value) { setImageListZoom(value.toDouble()); });
    bindPerModeDefault(S::kIsNavigationBarVisibleKey,
                       [this](const QVariant &value) { setIsNavigationBarVisible(value.toBool()); });
    bindSharedDefault(S::kIsExifPanelVisibleKey,
                      [this](const QVariant &value) { setIsExifPanelVisible(value.toBool()); });
    bindSharedDefault(S::kShowsExposurePixelsKey, [this](const QVariant &value) {
        // Compared first so that a value equal to the current one does not set it again.
        if (value.toBool() != showsExposurePixels())
            setShowsExposurePixels(value.toBool());
    });
    bindPerModeDefault(S::kSortKeyKey, [this](const QVariant &value) { setSortKey(value.toString()); });
    bindPerModeDefault(S::kSortOrderKey, [this](const QVariant &value) { setSortOrder(value.toBool()); });
    bindPerModeDefault(S::kIsZoomLockKey, [this](const QVariant &value) { setIsZoomLock(value.toBool()); });
    bindPerModeDefault(S::kUIModeKey, [this](const QVariant &value) { setUIMode(value.toString()); });
}

void KTBaseUIModeController::setNeedsReload()
{
    // The mark is set first and a reload is tried at once. If the mark survives (the view is
    // hidden), the subclass's postponed path takes over.
    m_isNeedReload = true;
    reloadIfNeed();
    if (m_isNeedReload)
        reloadPostponed();
}

void KTBaseUIModeController::reloadIfNeed()
{
    if (!isViewShown() || !m_isNeedReload)
        return;
    // The mark is cleared before reload(), so a setNeedsReload() made during the reload marks it
    // again instead of being lost.
    m_isNeedReload = false;
    reload();
}

bool KTBaseUIModeController::isViewShown() const
{
    QWidget *root = view();
    // Visible relative to its own window: a hidden ancestor makes this false, but a window that is
    // not yet shown does not.
    return root && root->isVisibleTo(root->window());
}

void KTBaseUIModeController::refresh()
{
    // A hidden mode skips the refresh. Its elements are brought up to date again when it is shown.
    if (!isViewShown())
        return;
    validateUIVisibleElements();
    adjustExifViewVisibility();
    updateInfoView();
    updateExifView();
}

bool KTBaseUIModeController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShowToParent:
        // Only the root's own ShowToParent counts: focus moves to the foreground view before the
        // subclass hook runs.
        if (watched == view()) {
            if (QWidget *foreground = m_chrome->foregroundView())
                foreground->setFocus();
            rootViewDidUnhide();
        }
        break;
    case QEvent::Resize:
    case QEvent::Show: {
        // A record given to a viewer that was not on screen was fitted to a size it never had;
        // zoom lock would keep that scale, so it is fitted again once the viewer is laid out.
        KTImageView *viewer = imageView();
        // The fit waits until the viewer is visible with a non-empty size. It is posted with a
        // zero timer so the current layout pass finishes first. The QPointer and the imageMO()
        // check cover a viewer deleted or emptied meanwhile.
        if (watched == viewer && m_viewerNeedsFit && viewer->isVisible() && !viewer->size().isEmpty()) {
            m_viewerNeedsFit = false;
            QTimer::singleShot(0, viewer, [viewer = QPointer<KTImageView>(viewer)] {
                if (viewer && viewer->imageMO())
                    viewer->fitToScreenAnimated(KTAnimated::No);
            });
        }
        break;
    }
    case QEvent::ShortcutOverride:
        // Sent before the shortcuts are matched, and only disabled actions are skipped: bring
        // them up to date with the selection as it is now.
        if (watched == view())
            validateActions();
        break;
    case QEvent::KeyPress:
        // A key the mode handles is accepted and consumed. Any other key goes on to the default
        // filtering.
        if (watched == view() && isViewShown() && keyDownInView(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool KTBaseUIModeController::performKeyEquivalent(const QKeyEvent &event)
{
    // Command shortcuts from outside reach a hidden mode as unhandled.
    return isViewShown() && m_actions->trigger(event);
}

bool KTBaseUIModeController::keyDownInView(const QKeyEvent &event)
{
    // A key of the mode that rose here unhandled (the shortcut did not fire: the focus was not
    // in the screen when it was pressed) still does what it says.
    if (m_actions->trigger(event))
        return true;
    // Fallback: a list that wants the key but lacks the focus performs it as if it had the focus.
    KTImageListView *list = listForKeys();
    // The list took the key already when it had the focus.
    if (!list || list->hasFocus() || !list->wantsKey(event))
        return false;
    return list->performKeyDown(event);
}

void KTBaseUIModeController::registerActions()
{
    using C = KTModeCommand;
    const auto ctrl = [](const char *keys) {
        return QKeySequence(QLatin1String("Ctrl+") + QLatin1String(keys));
    };
    // Nothing to act on without an image: no zoom, no overlay, nothing to copy.
    const auto hasImages = [this] { return !images().isEmpty(); };
    // The viewer commands need Image or Compare mode (canScale()) and at least one image.
    const auto inViewer = [this] { return canScale() && !images().isEmpty(); };
    // Selecting all or none makes no sense for Groups or Compare, so those commands are disabled
    // there.
    const auto selectable = [this] {
        const QString mode = UIMode();
        return !images().isEmpty() && mode != kUIModeGroups && mode != kUIModeCompare;
    };
    const auto zoomable = [this] { return canZoom() && !images().isEmpty(); };
    KTModeActions &a = *m_actions;
    // Each entry gives a title, its shortcuts, its handler and a predicate. Show Clipped Exposure
    // adds a second predicate that reports its on state.
    a.add(C::Copy, {tr("Copy"), {ctrl("C")}, [this] { copyImagesToPasteboard(); }, hasImages});
    a.add(C::SelectAll, {tr("Select All"), {ctrl("A")}, [this] { selectAllImagesInGroup(); }, selectable});
    a.add(C::DeselectAll,
          {tr("Deselect All"), {ctrl("D")}, [this] { deselectAllImagesInGroup(); }, selectable});
    // The Ctrl zoom commands follow canZoom(). The bare viewer keys below call
    // onZoomIn()/onZoomOut() and follow canScale().
    a.add(C::ZoomIn, {tr("Zoom In"), {ctrl("=")}, [this] { onZoomViewIn(nullptr); }, zoomable});
    a.add(C::ZoomOut, {tr("Zoom Out"), {ctrl("-")}, [this] { onZoomViewOut(nullptr); }, zoomable});
    a.add(C::FitToScreen, {tr("Fit to Screen"), {ctrl("0")}, [this] { onFit(nullptr); }, inViewer});
    a.add(C::ActualSize, {tr("Actual Size"), {ctrl("Alt+0")}, [this] { onActualSize(nullptr); }, inViewer});
    a.add(C::SwitchFitAndActualSize, {tr("Switch Between Fit and Actual Size"),
                                      {ctrl("Alt+F")},
                                      [this] { onFitOrActualSize(nullptr); },
                                      inViewer});
    a.add(C::ShowExposurePixels, {tr("Show Clipped Exposure"),
                                  {ctrl("E")},
                                  [this] { setExposurePixelsShown(!showsExposurePixels()); },
                                  [this] { return canShowExposurePixels() && !images().isEmpty(); },
                                  [this] { return showsExposurePixels(); }});
    a.add(C::Pick, {tr("Pick"), {ctrl("P")}, [this] { decide(KTDecision::TogglePick); }, hasImages});
    a.add(C::Reject, {tr("Reject"), {ctrl("R")}, [this] { rejectSelectedImages(); }, hasImages});

    // The keys of the screen. In the viewer "+", "-", "0" and "1" zoom as the README lists them,
    // before any control that would take a digit.
    const auto key = [](Qt::Key key) { return QKeySequence(key); };
    a.addKey(QStringLiteral("spaceKey"), {tr("Next View"), {key(Qt::Key_Space)}, [this] { onSpacePress(); }});
    a.addKey(QStringLiteral("listModeKey"), {tr("Grid"), {key(Qt::Key_G)}, [this] { onListMode(nullptr); }});
    a.addKey(QStringLiteral("actualSizeKey"),
             {tr("Actual Size"), {key(Qt::Key_D)}, [this] { onActualSize(nullptr); }});
    // Both Plus and Equal zoom in, so the key works with or without Shift on layouts where "+" is
    // shifted "=".
    a.addKey(
        QStringLiteral("viewerZoomInKey"),
        {tr("Zoom In"), {key(Qt::Key_Plus), key(Qt::Key_Equal)}, [this] { onZoomIn(nullptr); }, inViewer});
    a.addKey(QStringLiteral("viewerZoomOutKey"),
             {tr("Zoom Out"), {key(Qt::Key_Minus)}, [this] { onZoomOut(nullptr); }, inViewer});
    a.addKey(QStringLiteral("viewerFitKey"),
             {tr("Fit to Screen"), {key(Qt::Key_0)}, [this] { onFit(nullptr); }, inViewer});
    a.addKey(QStringLiteral("viewerActualSizeKey"),
             {tr("Actual Size"), {key(Qt::Key_1)}, [this] { onActualSize(nullptr); }, inViewer});
    // Validated once here, so the enabled states match the images the mode holds now.
    validateActions();
}

// ---- Hooks ----

void KTBaseUIModeController::onSpacePress()
{
    // The base Space handler only logs the press; modes give Space its meaning.
    qInfo().noquote()
        << QStringLiteral("%1: Space pressed.").arg(QString::fromLatin1(metaObject()->className()));
}

void KTBaseUIModeController::showImageInViewer(KTImageMO *image)
{
    KTImageView *viewer = imageView();
    if (!viewer)
        return;
    // The viewer fits a new record to its size: lay the screen out first, so a viewer that was
    // just shown has its size.
    if (view() && view()->isVisible())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    viewer->setImageMO(image);
    // A viewer that is not visible is marked, and eventFilter() fits it again once it has a real
    // size.
    m_viewerNeedsFit = image && !viewer->isVisible();
    // The previous and the next image of the list are read ahead for the arrow keys.
    if (const std::optional<qsizetype> active = activeImageIndex(); image && active) {
        const QList<KTImageMO *> list = m_selection.images();
        if (list.value(*active) == image)
            viewer->setReadAheadImages({list.value(*active - 1), list.value(*active + 1)});
    }
}

KTZoomProtocol *KTBaseUIModeController::viewForZooming() const
{
    return imageView();
}

// ---- Panels and zoom ----

void KTBaseUIModeController::onShowExifView(QObject *sender)
{
    // The new EXIF state comes from the control that sent the command.
    setIsExifPanelVisible(senderState(sender));
    adjustExifViewVisibility();
}

void KTBaseUIModeController::onShowExposurePixels(QObject *sender)
{
    // With no sender (a keyboard or menu path), the overlay is toggled.
    setExposurePixelsShown(sender ? senderState(sender) : !showsExposurePixels());
}

void KTBaseUIModeController::setExposurePixelsShown(bool shown)
{
    KTImageView *viewer = imageView();
    // Without a viewer only the setting changes.
    if (!viewer) {
        setShowsExposurePixels(shown);
        return;
    }
    viewer->setShowsExposurePixels(shown);
    // The stored setting is read back from the viewer after the change, so it follows the viewer's
    // actual state.
    setShowsExposurePixels(viewer->showsExposurePixels());
    validateUIVisibleElements();
}

bool KTBaseUIModeController::canScale() const
{
    const QString mode = UIMode();
    return mode == kUIModeImage || mode == kUIModeCompare;
}

bool KTBaseUIModeController::canZoomListView() const
{
    const QString mode = UIMode();
    return mode == kUIModeList || mode == kUIModeGroups;
}

void KTBaseUIModeController::onZoomIn(QObject *)
{
    if (KTZoomProtocol *zooming = viewForZooming())
        zooming->zoomIn();
}

void KTBaseUIModeController::onZoomOut(QObject *)
{
    if (KTZoomProtocol *zooming = viewForZooming())
        zooming->zoomOut();
}

void KTBaseUIModeController::onFit(QObject *)
{
    if (KTZoomProtocol *zooming = viewForZooming())
        zooming->fitToScreen();
}

void KTBaseUIModeController::onActualSize(QObject *)
{
    if (KTZoomProtocol *zooming = viewForZooming())
        zooming->actualSize();
}

void KTBaseUIModeController::onFitOrActualSize(QObject *)
{
    KTZoomProtocol *zooming = viewForZooming();
    if (!zooming)
        return;
    // Toggles between the two: a fitted view goes to actual size, anything else is fitted.
    if (zooming->isFitToScreen())
        onActualSize(nullptr);
    else
        onFit(nullptr);
}

void KTBaseUIModeController::zoomShortcutPressed(KTZoomDirection direction)
{
    const QString mode = UIMode();
    // In the list modes the zoom keys step the thumbnail size. onChangeZoom() runs only when the
    // chrome reports that the step moved.
    if (mode == kUIModeList || mode == kUIModeGroups) {
        if (m_chrome->stepThumbnailZoom(direction))
            onChangeZoom(nullptr);
        return;
    }
    if (direction == KTZoomDirection::In)
        onZoomIn(nullptr);
    else
        onZoomOut(nullptr);
}

void KTBaseUIModeController::onSwitchZoom(QObject *)
{
    KTZoomProtocol *zooming = viewForZooming();
    if (!zooming)
        return;
    using Kind = KTModeChrome::ZoomChoice::Kind;
    // A choice of any other kind leaves the zoom as it is.
    const KTModeChrome::ZoomChoice choice = m_chrome->chosenZoom();
    if (choice.kind == Kind::Scale)
        zooming->scale(choice.scale, KTAnimated::Yes);
    else if (choice.kind == Kind::ActualSize)
        onActualSize(nullptr);
    else if (choice.kind == Kind::Fit)
        onFit(nullptr);
}

void KTBaseUIModeController::validateSwitchZoomButtonState()
{
    if (KTZoomProtocol *zooming = viewForZooming())
        m_chrome->showZoom(*zooming);
}

void KTBaseUIModeController::observeZoomChanging()
{
    // A nullptr sender observes the notification from any object. The QPointer drops calls once
    // this mode is gone.
    m_zoomObserver = KTNotificationCenter::defaultCenter().addObserver(
        kZoomDidChangeNotification, nullptr,
        [self = QPointer<KTBaseUIModeController>(this)](const KTNotification &) {
            if (self)
                self->validateSwitchZoomButtonState();
        });
}

// ---- Decisions and files ----

QList<KTImageMO *> KTBaseUIModeController::imagesToDecide()
{
    QList<KTImageMO *> images;
    // In Compare mode only the active image is decided, whatever else is selected.
    if (UIMode() == kUIModeCompare) {
        if (KTImageMO *active = activeImageMO())
            images.append(active);
        return images;
    }
    enumerateSelectedImagesUsingBlock([&](KTImageMO *image, bool, bool &) { images.append(image); });
    return images;
}

KTDecisionResult KTBaseUIModeController::decide(KTDecision decision)
{
    if (!m_imageStorage)
        return {};
    // Without a catalogue nothing is decided and a default result is returned.
    return m_imageStorage->decide(decision, imagesToDecide(), activeImageMO());
}

void KTBaseUIModeController::onFlag(QObject *sender)
{
    // The button asks for the other state of the images, decided from their records: what it
    // shows may lag behind them.
    if (qobject_cast<KTAbstractButton *>(sender))
        decide(KTDecision::TogglePick);
}

bool KTBaseUIModeController::activeImagespicked() const
{
    // Reads what the flag button shows, not the images' records, and false when there is no
    // button.
    KTBadgeButton *flag = flagImagesButton();
    return flag && flag->isPushed();
}

void KTBaseUIModeController::copyImagesToPasteboard()
{
    if (KTImageListView *list = listForKeys())
        list->copySelectedImagesToPasteboard();
}

void KTBaseUIModeController::onCopy(QObject *)
{
    m_shareActions->transferImagesToFolder(KTModeShareActions::Transfer::Copy);
}

void KTBaseUIModeController::onMove(QObject *)
{
    m_shareActions->transferImagesToFolder(KTModeShareActions::Transfer::Move);
}

void KTBaseUIModeController::onShare(QObject *sender)
{
    m_shareActions->popUpShareMenu(qobject_cast<QWidget *>(sender));
}

// ---- Panels and toolbar ----

void KTBaseUIModeController::adjustUIVisibleElements()
{
    adjustExifViewVisibility();
    adjustNavigationViewVisibility();
    if (QWidget *zoom = m_chrome->zoomView()) {
        const QString mode = UIMode();
        zoom->setVisible(mode == kUIModeImage || mode == kUIModeCompare);
    }
}

void KTBaseUIModeController::validateUIVisibleElements()
{
    if (KTAbstractButton *pixels = showPixelsButton())
        pixels->setPushed(showsExposurePixels());
    if (KTAbstractButton *navigation = m_chrome->showNavigationBarButton())
        navigation->setPushed(isNavigationBarVisible());
    updateModeButtonBadge();
    if (KTImageView *viewer = imageView())
        viewer->setShowsExposurePixels(showsExposurePixels());
    if (KTAbstractButton *move = m_chrome->imagesMoveButton())
        move->setHidden(m_imageStorage && m_imageStorage->hasExternalSources());
    validateSwitchZoomButtonState();
    validateFlagAndShareButtons();
    validateActions();
}

void KTBaseUIModeController::adjustExifViewVisibility()
{
    // The panel needs both the mode's consent and the stored visibility. Otherwise it is hidden.
    if (exifPanelShouldBeShown() && isExifPanelVisible())
        showExifView();
    else
        hideExifView();
}

void KTBaseUIModeController::onShowNavigationBar(QObject *)
{
    KTAbstractButton *navigation = m_chrome->showNavigationBarButton();
    // With no navigation button the bar is stored as hidden.
    setIsNavigationBarVisible(navigation && navigation->isPushed());
    adjustNavigationViewVisibility();
}

void KTBaseUIModeController::validateFlagAndShareButtons()
{
    const bool any = !images().isEmpty();
    if (KTBadgeButton *flag = flagImagesButton())
        flag->setButtonEnabled(any);
    if (KTBadgeButton *share = shareButton())
        share->setButtonEnabled(any);
}

void KTBaseUIModeController::adjustShareButtonState()
{
    if (KTBadgeButton *share = shareButton())
        share->setBadgeString(m_selection.countBadge());
}

void KTBaseUIModeController::adjustFlagImageButtonState()
{
    KTBadgeButton *flag = flagImagesButton();
    if (!flag)
        return;
    flag->setBadgeString(m_selection.countBadge());
    // The flag's pushed state is bound to the active image's "picked" property, so it follows that
    // image's record.
    if (KTImageMO *active = activeImageMO())
        kt_bindStateToObject(flag, KTBindingSource(active), QStringLiteral("picked"));
}

void KTBaseUIModeController::updateModeButtonBadge()
{
    if (KTButton *button = m_chrome->modeButton())
        button->setBadge(modeButtonBadge());
}

// ---- Persisted view state ----

void KTBaseUIModeController::setIsZoomLock(bool zoomLock)
{
    m_settings->setIsZoomLock(zoomLock);
    if (KTImageView *viewer = imageView())
        viewer->setIsZoomLock(zoomLock);
}

// ---- KTImageListViewDelegate ----

bool KTBaseUIModeController::canImageListPerformKeyDownWithKeyEquivalent(const QString &keyEquivalent)
{
    // In Compare mode the list may not take "a" or "d", so those keys reach the mode. Every other
    // key, and every key in the other modes, is allowed.
    return !(UIMode() == kUIModeCompare &&
             (keyEquivalent == QLatin1String("a") || keyEquivalent == QLatin1String("d")));
}

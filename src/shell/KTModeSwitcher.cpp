/*
 * Owns the four review-mode controllers and decides which one is on screen. createModes() builds
 * them through the factory, stacks their hidden views in one grid cell and hands each the shared
 * toolbar buttons, queue, catalogue and delegate. A switch first captures the leaving mode's
 * selection as a Handover, then stores and persists the new UI mode and emits switched(). The
 * owner then calls showActiveMode(), which shows only the matching view, sets the toolbar's mode
 * buttons and gives the pending Handover to the new active mode once. The UI mode string is read
 * lazily from the user defaults and written back on every change.
 */
#include "KTModeSwitcher.h"

#include "KTSimilaritySearchCapability.h"
#include "KTTimeGroupingCapability.h"

#include "KTFilteredImageLists.h"
#include "KTImageInfoView.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTKeyEquivalent.h"
#include "KTMainMenu.h"
#include "KTMainToolbar.h"
#include "KTUserDefaults.h"

#include <QGridLayout>
#include <QHash>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

KTModeSwitcher::KTModeSwitcher(KTImageStorage *storage, QObject *parent) : QObject(parent), m_storage(storage)
{
    Q_ASSERT(storage);
}

KTModeSwitcher::~KTModeSwitcher()
{
    deleteModes();
}

void KTModeSwitcher::createModes(const ModeControllerFactory &factory, QGridLayout *container,
                                 KTMainToolbar *toolbar, KTOperationQueue *thumbnailQueue,
                                 KTBaseUIModeControllerDelegate *delegate)
{
    // These members must be set before any makeMode() call, because makeMode() reads the
    // container, toolbar, queue and delegate from them rather than from its arguments.
    m_container = container;
    m_toolbar = toolbar;
    m_thumbnailQueue = thumbnailQueue;
    m_delegate = delegate;
    m_allImagesModeController = makeMode(factory, kAllImagesUIMode, toolbar->allImagesModeButton());
    m_favoriteImagesModeController = makeMode(factory, kFavoritesUIMode, toolbar->favoritesModeButton());
    m_trashImagesController = makeMode(factory, kTrashUIMode, toolbar->trashModeButton());
    m_duplicatesImagesController = makeMode(factory, kDuplicatesUIMode, toolbar->duplicatesModeButton());
    // The catalogue searches and groups with the similar groups' settings from the start.
    if (auto *similar = dynamic_cast<KTSimilaritySearchCapability *>(m_duplicatesImagesController.get())) {
        m_storage->setAccuracyLevel(similar->accuracyLevel());
        m_storage->setTimeRange(similar->timeRange());
    }
}

void KTModeSwitcher::deleteModes()
{
    // The handover holds record handles of the session, so it goes before the modes that would
    // receive it.
    m_handover.reset();
    m_allImagesModeController.reset();
    m_duplicatesImagesController.reset();
    m_favoriteImagesModeController.reset();
    m_trashImagesController.reset();
}

std::unique_ptr<KTBaseUIModeController> KTModeSwitcher::makeMode(const ModeControllerFactory &factory,
                                                                 const QString &uiMode, KTButton *modeButton)
{
    // An empty factory or a null answer leaves the mode absent; every caller checks the unique_ptr
    // before use.
    std::unique_ptr<KTBaseUIModeController> controller = factory ? factory(uiMode) : nullptr;
    if (!controller)
        return nullptr;
    controller->setLoadingThumbnailsQueue(m_thumbnailQueue);
    if (QWidget *view = controller->view()) {
        view->hide();
        // Every view shares cell (0, 0) and starts hidden; adjustUIVisibleElements() later decides
        // which one is visible.
        m_container->addWidget(view, 0, 0);
    }
    controller->setShowPixelsButton(m_toolbar->showPixelsButton());
    controller->setShowFocusMaskButton(m_toolbar->showFocusMaskButton());
    controller->setImageStorage(m_storage);
    controller->setDelegate(m_delegate);
    controller->setModeButton(modeButton);
    // Passes the check that createModes() found in m_reviewCovered, so setReviewCoveredCheck()
    // only reaches modes made after it.
    controller->actions().setCoveredCheck(m_reviewCovered);
    return controller;
}

QString KTModeSwitcher::UIMode()
{
    // A null m_UIMode means the defaults have not been read yet; an empty stored value falls back
    // to "Duplicates" and is written back at once.
    if (m_UIMode.isNull()) {
        KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
        m_UIMode = defaults.stringForKey(kUIModeKey);
        if (m_UIMode.isEmpty()) {
            m_UIMode = kDuplicatesUIMode;
            defaults.setObject(m_UIMode, kUIModeKey);
            defaults.synchronize();
        }
    }
    return m_UIMode;
}

void KTModeSwitcher::setUIMode(const QString &mode)
{
    // Repeating the same non-null mode writes nothing, while a null mode is written every time, as
    // an empty QVariant. The next UIMode() call then reads the defaults again.
    if (mode == m_UIMode && !m_UIMode.isNull())
        return;
    m_UIMode = mode;
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    defaults.setObject(mode.isNull() ? QVariant() : QVariant(mode), kUIModeKey);
    defaults.synchronize();
}

void KTModeSwitcher::switchToUIMode(const QString &mode)
{
    // Captured before setUIMode(), because activeModeViewController() answers by the current mode
    // and would name the new mode afterwards.
    m_handover = handoverFromActiveController();
    setUIMode(mode);
    emit switched();
}

void KTModeSwitcher::onAllImages()
{
    switchToUIMode(kAllImagesUIMode);
}

void KTModeSwitcher::onDuplicates()
{
    switchToUIMode(kDuplicatesUIMode);
    // The extra adjustment runs after switched(), so it acts on the view the owner has just shown.
    if (m_duplicatesImagesController)
        m_duplicatesImagesController->adjustUIVisibleElements();
}

void KTModeSwitcher::onFavorites()
{
    switchToUIMode(kFavoritesUIMode);
}

void KTModeSwitcher::onTrash()
{
    switchToUIMode(kTrashUIMode);
}

void KTModeSwitcher::onResult()
{
    switchToUIMode(kLeftImagesUIMode);
}

void KTModeSwitcher::setUIModeWithTag(int tag)
{
    switch (tag) {
    case kDuplicatesModeTag:
        onDuplicates();
        break;
    case kAllImagesModeTag:
    case kFavoritesModeTag:
    case kTrashModeTag:
        // Each of these tags goes through uiModeForTag(); the all-images tag has no case there and
        // reaches "AllImages" through its default branch.
        switchToUIMode(uiModeForTag(tag));
        break;
    default:
        // An unknown tag stores a null mode. UIMode() then falls back to what the defaults give,
        // or to "Duplicates" when they give an empty string.
        switchToUIMode(QString());
    }
}

int KTModeSwitcher::tagForUIMode(const QString &mode)
{
    // Both "Groups" and "List" map to the same groups-view tag, so uiModeForTag() of that tag
    // answers "Groups" and never "List".
    static const QHash<QString, int> s_tags{
        {kDuplicatesUIMode, kDuplicatesModeTag}, {kAllImagesUIMode, kAllImagesModeTag},
        {kFavoritesUIMode, kFavoritesModeTag},   {kTrashUIMode, kTrashModeTag},
        {kUIModeGroups, kGroupsViewTag},         {kUIModeList, kGroupsViewTag},
        {kUIModeGroup, kGroupViewTag},           {kUIModeImage, kImageViewTag},
        {kUIModeCompare, kCompareViewTag},
    };
    return s_tags.value(mode, 0);
}

QString KTModeSwitcher::uiModeForTag(int tag)
{
    switch (tag) {
    case kDuplicatesModeTag:
        return kDuplicatesUIMode;
    case kFavoritesModeTag:
        return kFavoritesUIMode;
    case kTrashModeTag:
        return kTrashUIMode;
    case kGroupsViewTag:
        return kUIModeGroups;
    case kGroupViewTag:
        return kUIModeGroup;
    case kImageViewTag:
        return kUIModeImage;
    case kCompareViewTag:
        return kUIModeCompare;
    default:
        return kAllImagesUIMode;
    }
}

void KTModeSwitcher::showActiveMode()
{
    // Without sources the stored mode is replaced and persisted as "Sources", so the earlier mode
    // is not restored when sources arrive later.
    if (m_storage->sources().isEmpty())
        setUIMode(kSourcesUIMode);
    // Views are laid out before validation, so the handover reaches a mode whose view is already
    // shown.
    adjustUIVisibleElements();
    validateUIVisibleElements();
}

void KTModeSwitcher::validateUIVisibleElements()
{
    const QString mode = UIMode();
    if (m_toolbar) {
        const QList<QPair<KTModeButton *, QString>> buttons{
            {m_toolbar->duplicatesModeButton(), kDuplicatesUIMode},
            {m_toolbar->allImagesModeButton(), kAllImagesUIMode},
            {m_toolbar->favoritesModeButton(), kFavoritesUIMode},
            {m_toolbar->trashModeButton(), kTrashUIMode},
            {m_toolbar->resultModeButton(), kLeftImagesUIMode},
        };
        for (const auto &[button, buttonMode] : buttons)
            button->setState(buttonMode == mode ? 1 : 0);
    }
    // In "Sources" mode there is no active controller, so any pending handover stays until a real
    // mode shows.
    if (mode == kSourcesUIMode) {
        // The timeline shows under the sources window, with nothing to resolve.
        if (auto *timeline = dynamic_cast<KTTimeGroupingCapability *>(m_allImagesModeController.get())) {
            if (QWidget *button = timeline->rejectNotSelectedButton())
                button->setEnabled(false);
        }
    } else if (KTBaseUIModeController *active = activeModeViewController()) {
        // Handed over once: a later refresh of the buttons must not bring an old selection back.
        if (const std::optional<Handover> handover = std::exchange(m_handover, std::nullopt))
            active->setSelectedImages(handover->selected.records(), handover->active.get(),
                                      handover->selectOnlyFirstImage);
    }
}

void KTModeSwitcher::adjustUIVisibleElements()
{
    const QString mode = UIMode();
    KTBaseUIModeController *active = activeModeViewController();
    // The timeline counts as shown in both "AllImages" and "Sources" mode. In "Sources" mode
    // `active` is null, so the timeline is the only view left visible.
    const auto isShown = [&](KTBaseUIModeController *controller) {
        return controller == active || (controller == m_allImagesModeController.get() &&
                                        (mode == kAllImagesUIMode || mode == kSourcesUIMode));
    };
    const QList<KTBaseUIModeController *> controllers = viewControllers();
    // Hide first, so that two modes are never shown at once.
    for (KTBaseUIModeController *controller : controllers) {
        if (QWidget *view = controller->view(); view && !isShown(controller))
            view->hide();
    }
    for (KTBaseUIModeController *controller : controllers) {
        if (QWidget *view = controller->view(); view && isShown(controller))
            view->show();
    }
    // Every existing mode refreshes, hidden or not, after the visibility pass.
    for (KTBaseUIModeController *controller : controllers)
        controller->refresh();
}

KTBaseUIModeController *KTModeSwitcher::activeModeViewController()
{
    const QString mode = UIMode();
    if (mode == kAllImagesUIMode)
        return m_allImagesModeController.get();
    if (mode == kDuplicatesUIMode)
        return m_duplicatesImagesController.get();
    if (mode == kFavoritesUIMode)
        return m_favoriteImagesModeController.get();
    if (mode == kTrashUIMode)
        return m_trashImagesController.get();
    // "Sources", "LeftImages", a null mode and any unknown name all yield null. Callers such as
    // magnify() and performKeyEquivalent() then do nothing.
    return nullptr;
}

QList<KTBaseUIModeController *> KTModeSwitcher::viewControllers() const
{
    QList<KTBaseUIModeController *> controllers;
    for (KTBaseUIModeController *controller :
         {m_allImagesModeController.get(), m_favoriteImagesModeController.get(),
          m_trashImagesController.get(), m_duplicatesImagesController.get()}) {
        // Absent modes are skipped, so the list holds zero to four controllers in a fixed order:
        // timeline, picks, rejects, similar groups.
        if (controller)
            controllers.append(controller);
    }
    return controllers;
}

bool KTModeSwitcher::isGroupsMode(const KTBaseUIModeController *mode) const
{
    return mode && (mode == m_duplicatesImagesController.get() || mode == m_allImagesModeController.get());
}

bool KTModeSwitcher::isListMode(const KTBaseUIModeController *mode) const
{
    return mode && (mode == m_favoriteImagesModeController.get() || mode == m_trashImagesController.get());
}

quint64 KTModeSwitcher::filteredCount(const KTBaseUIModeController *mode) const
{
    if (!mode)
        return 0;
    // The catalogue keeps the mode's list current: its size costs nothing, where a count fetches.
    if (const std::optional<qsizetype> kept = m_storage->keptCountForFilterWithID(mode->imagesFilterID()))
        return quint64(*kept);
    const quint64 count = m_storage->countForImagesFilteredByFilterWithID(mode->imagesFilterID());
    return count == kFilteredCountNotFound ? 0 : count;
}

bool KTModeSwitcher::keyDown(const QKeyEvent &event)
{
    static const QList<QPair<QString, QString>> s_keys{
        {QStringLiteral("t"), kAllImagesUIMode},
        {QStringLiteral("s"), kDuplicatesUIMode},
        {QStringLiteral("p"), kFavoritesUIMode},
        {QStringLiteral("j"), kTrashUIMode},
    };
    for (const auto &[key, mode] : s_keys) {
        // The empty modifier set means only the bare key matches, so Shift+T or Cmd+S fall through
        // and the method returns false.
        if (equalsToKeyEquivalent(event, key, {})) {
            // "s" goes through onDuplicates() so the similar-groups mode adjusts its views, the
            // same as from the menu.
            if (mode == kDuplicatesUIMode)
                onDuplicates();
            else
                switchToUIMode(mode);
            return true;
        }
    }
    return false;
}

bool KTModeSwitcher::performKeyEquivalent(const QKeyEvent &event)
{
    KTBaseUIModeController *active = activeModeViewController();
    return active && active->performKeyEquivalent(event);
}

void KTModeSwitcher::magnify(double magnification)
{
    KTBaseUIModeController *active = activeModeViewController();
    // Gestures of 0.01 or less in size are ignored, as is a mode whose list cannot zoom.
    if (!active || !active->canZoomListView() || std::abs(magnification) <= 0.01)
        return;
    // Example: a zoom of 0.8 with a magnification of 0.6 gives 0.8 + 0.3 = 1.1, which is clamped
    // to 1.0; a magnification of -0.4 gives 0.6.
    active->setZoomValue(std::clamp(active->zoomValue() + 0.5 * magnification, 0.0, 1.0));
}

void KTModeSwitcher::setImageListZoom(double zoom, KTBaseUIModeController *controllerToExclude)
{
    for (KTBaseUIModeController *controller : viewControllers()) {
        // Modes already at `zoom` are not set again, so they receive no redundant setZoomValue()
        // call.
        if (controller != controllerToExclude && controller->zoomValue() != zoom)
            controller->setZoomValue(zoom);
    }
}

std::optional<KTModeSwitcher::Handover> KTModeSwitcher::handoverFromActiveController()
{
    KTBaseUIModeController *active = activeModeViewController();
    if (!active)
        return std::nullopt;
    // From a comparison only the image in front goes along; from a grid of groups only the
    // first image of the selected group.
    const bool compare = active->UIMode() == kUIModeCompare;
    QList<KTImageMO *> selected;
    active->enumerateSelectedImagesUsingBlock([&](KTImageMO *image, bool isActive, bool &) {
        if (!compare || isActive)
            selected.append(image);
    });
    Handover handover;
    // The flag is set only when a groups-capable mode is in its "Groups" sub-mode, so the
    // receiving mode is told to select just the first image.
    handover.selectOnlyFirstImage = isGroupsMode(active) && active->UIMode() == kUIModeGroups;
    handover.selected = selected;
    handover.active = active->activeImageMO();
    return handover;
}

void KTModeSwitcher::resetModes()
{
    // Dropping the handover keeps a selection from the previous session from reaching a mode in
    // the new one.
    m_handover.reset();
    for (KTBaseUIModeController *controller : viewControllers())
        controller->resetUI();
}

void KTModeSwitcher::forgetSessionRecords()
{
    m_handover.reset();
    // Only the active mode's info strip is cleared; the info strips of the hidden modes are left
    // as they are.
    clearInfoView(activeModeViewController());
}

void KTModeSwitcher::clearInfoView(KTBaseUIModeController *mode)
{
    if (!mode)
        return;
    if (KTImageInfoView *info = mode->infoView())
        info->setImageMO(nullptr);
}

void KTModeSwitcher::saveSelectionStateInActiveViewController()
{
    if (KTBaseUIModeController *active = activeModeViewController())
        active->saveSelections();
}

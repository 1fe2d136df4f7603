/*
 * Routes the main window's menu items and toolbar buttons to their commands. connectMenuBar wires
 * each command item to performMenuItem, which checks the item with validateMenuItem and, if
 * allowed, dispatches it in runMenuCommand, mostly to the active mode or the controller.
 * validateMenuItem is the single table that enables, checks and retitles items, and it refuses
 * most review commands while the review is covered. Menus are revalidated when they open and
 * re-enabled when they close, except Undo and Redo, which track the history. showModeActions
 * places the active mode's actions at placeholder positions recorded at connect time.
 */
#include "KTMainWindowCommands.h"

#include "KTAboutWindow.h"
#include "KTAbstractButton.h"
#include "KTAlert.h"
#include "KTFocusedRegionsManager.h"
#include "KTHelpPage.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMainMenu.h"
#include "KTMainWindowController.h"
#include "KTPreferencesWindowController.h"
#include "KTShareManager.h"
#include "KTShareMenu.h"
#include "KTSharedPaths.h"
#include "KTSimilaritySearchCapability.h"
#include "KTUndoManager.h"
#include "KTUserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <utility>

namespace {

/// The items that follow the undo history rather than their menu's opening.
bool followsUndoHistory(const QAction *item)
{
    const KTMenuCommand command = KTMainMenu::command(item);
    return command == KTMenuCommand::Undo || command == KTMenuCommand::Redo;
}

} // namespace

// Parented to the controller, so it is deleted with it; the storage pointer is taken once here.
KTMainWindowCommands::KTMainWindowCommands(KTMainWindowController &controller)
    : QObject(&controller), m_controller(controller), m_storage(controller.imageStorage())
{}

KTMainWindowCommands::~KTMainWindowCommands() = default;

KTModeSwitcher &KTMainWindowCommands::modes() const
{
    return m_controller.modeSwitcher();
}

void KTMainWindowCommands::connectMenuBar(QMenuBar *menuBar)
{
    m_menuBar = menuBar;
    for (QAction *item : KTMainMenu::commandItems(menuBar)) {
        // Items stay enabled while their menu is closed, so a shortcut can fire at any time;
        // performMenuItem re-checks the command when it is triggered.
        connect(item, &QAction::triggered, this, [this, item] { performMenuItem(item); });
        // Only these items are kept for validateUndoRedoItems, which updates them outside menu
        // opening.
        if (followsUndoHistory(item))
            m_historyItems.append(item);
    }
    for (QAction *menuItem : menuBar->actions()) {
        if (QMenu *menu = menuItem->menu()) {
            for (QAction *item : menu->actions()) {
                // Each mode-command item becomes a place with nothing shown yet; showModeActions
                // fills it in later.
                if (KTMainMenu::modeCommand(item))
                    m_places.push_back({menu, item, nullptr});
            }
            // Validation order on opening: the mode's own actions, then each command item, then
            // the share items.
            connect(menu, &QMenu::aboutToShow, this, [this, menu] {
                // The mode's actions are brought up to date by the mode itself.
                if (KTBaseUIModeController *active = modes().activeModeViewController())
                    active->validateActions();
                for (QAction *item : menu->actions()) {
                    if (KTMainMenu::command(item) != KTMenuCommand::None)
                        item->setEnabled(validateMenuItem(item));
                }
                KTShareManager::validateMenu(menu);
            });
            // Closed, every item takes keys again; a command checks itself when it runs. Undo and
            // Redo stay as the history says.
            connect(menu, &QMenu::aboutToHide, this, [menu] {
                for (QAction *item : menu->actions()) {
                    if (KTMainMenu::command(item) != KTMenuCommand::None && !followsUndoHistory(item))
                        item->setEnabled(true);
                }
            });
        }
    }
    // Built after the hooks above, so the share menu gets the same open and close handling.
    createSharingMenus(menuBar);
}

void KTMainWindowCommands::validateAllMenuItems()
{
    // Before connectMenuBar there are no items to check.
    if (!m_menuBar)
        return;
    for (QAction *item : KTMainMenu::commandItems(m_menuBar)) {
        // Every item is validated for its side effects (checks and titles), but only Undo and Redo
        // take the enabled result; the rest stay enabled until their menu opens.
        const bool mayRun = validateMenuItem(item);
        if (followsUndoHistory(item))
            item->setEnabled(mayRun);
    }
}

void KTMainWindowCommands::validateUndoRedoItems()
{
    // std::as_const keeps the range-for from detaching the shared list.
    for (QAction *item : std::as_const(m_historyItems))
        item->setEnabled(validateMenuItem(item));
}

void KTMainWindowCommands::onUndo()
{
    // Without an undo manager nothing is undone, but the buttons are still refreshed.
    if (KTUndoManager *undo = m_storage->undoManager())
        undo->undo();
    // This also reaches validateUndoRedoItems, so the toolbar and the menu items update together.
    m_controller.validateUndoRedoButtons();
}

void KTMainWindowCommands::onRedo()
{
    if (KTUndoManager *undo = m_storage->undoManager())
        undo->redo();
    m_controller.validateUndoRedoButtons();
}

void KTMainWindowCommands::toggleFullScreen()
{
    KTMainWindow *window = m_controller.window();
    // No window exists until the controller loads one.
    if (!window)
        return;
    if (window->isFullScreen())
        window->showNormal();
    else
        window->showFullScreen();
}

bool KTMainWindowCommands::validateMenuItem(QAction *item)
{
    using C = KTMenuCommand;
    // Whichever way the sources window was opened, nothing acts on the session it covers.
    const bool covered = m_controller.isReviewCovered();
    // May be null; only the Exif case reads it.
    KTBaseUIModeController *active = modes().activeModeViewController();
    switch (KTMainMenu::command(item)) {
    case C::CopyFavorites:
    case C::MoveFavorites:
        // Example: a filter that shows 0 picks disables both items, even when the review is not
        // covered.
        return !covered && modes().filteredCount(modes().favoriteImagesModeController()) > 0;
    case C::CopyArchived:
    case C::MoveArchived:
        return !covered && modes().filteredCount(modes().trashImagesController()) > 0;
    case C::ShowDuplicatesSearchSettings:
        // Its Apply searches the session again.
        return !covered;
    case C::StartNewSession: {
        // Open, the sources window comes back to the front; a session being started takes none.
        const KTSessionFlow &flow = m_controller.sessionFlow();
        // Any one of an existing new session, a count in progress or a pending start disables the
        // item.
        return !m_storage->newSession() && !flow.isCounting() && !flow.hasPendingSessionStart();
    }
    case C::ShowExifViewShortCut:
        // The check mark is set even when the item ends up disabled.
        item->setChecked(active && active->isExifPanelVisible());
        return !covered && m_controller.toolbar() &&
               m_controller.toolbar()->showExifButton()->isButtonEnabled();
    case C::SetUIMode:
        // Only the item whose tag matches the current mode is checked, giving radio-like
        // behaviour.
        item->setChecked(KTMainMenu::tag(item) == KTModeSwitcher::tagForUIMode(modes().UIMode()));
        return !covered;
    case C::ShowPreferencesWindow:
        // Disabled while the modal preferences window is already running.
        return !isPreferencesWindowVisible();
    case C::Undo:
    case C::Redo: {
        // "Undo Pick", "Redo Reject": the undo manager names its next steps.
        const KTUndoManager *undo = m_storage->undoManager();
        const bool isUndo = KTMainMenu::command(item) == C::Undo;
        // The title stays unchanged when there is no undo manager.
        if (undo)
            item->setText(isUndo ? undo->undoMenuItemTitle() : undo->redoMenuItemTitle());
        return !covered && undo && (isUndo ? undo->canUndo() : undo->canRedo());
    }
    default:
        // Every other command, Quit and Help included, stays allowed even while the review is
        // covered.
        return true;
    }
}

void KTMainWindowCommands::performMenuItem(QAction *item)
{
    // A refused command is dropped without any message.
    if (!validateMenuItem(item))
        return;
    runMenuCommand(item);
}

void KTMainWindowCommands::runMenuCommand(QAction *item)
{
    using C = KTMenuCommand;
    switch (KTMainMenu::command(item)) {
    case C::StartNewSession:
        m_controller.onStartNewSession();
        break;
    case C::ShowPreferencesWindow:
        onShowPreferencesWindow();
        break;
    case C::CloseWindow:
        if (KTMainWindow *window = m_controller.window())
            window->close();
        break;
    case C::Quit:
        m_controller.requestTermination();
        break;
    case C::Undo:
        onUndo();
        break;
    case C::Redo:
        onRedo();
        break;
    case C::SetUIMode:
        modes().setUIModeWithTag(KTMainMenu::tag(item));
        break;
    case C::ShowExifViewShortCut:
        onShowExifViewShortCut();
        break;
    case C::ToggleFullScreen:
        toggleFullScreen();
        break;
    case C::CopyFavorites:
        if (KTBaseUIModeController *picks = modes().favoriteImagesModeController())
            picks->onCopy(item);
        break;
    case C::CopyArchived:
        if (KTBaseUIModeController *rejects = modes().trashImagesController())
            rejects->onCopy(item);
        break;
    case C::MoveFavorites:
        onMoveFavorites(item);
        break;
    case C::MoveArchived:
        onMoveArchived(item);
        break;
    case C::ShowDuplicatesSearchSettings:
        // If the duplicates controller lacks the search capability, nothing happens.
        if (auto *similar =
                dynamic_cast<KTSimilaritySearchCapability *>(modes().duplicatesImagesController()))
            similar->onShowSearchSettings(item);
        break;
    case C::ShowQuickTips:
        m_controller.presentQuickTips();
        break;
    case C::Help:
        onHelp();
        break;
    case C::About:
        onAbout();
        break;
    case C::None:
        break;
    }
}

void KTMainWindowCommands::showModeActions(KTBaseUIModeController *active)
{
    // The menu pointer becomes null once its menu is destroyed, and such places are skipped.
    for (Place &place : m_places) {
        QMenu *menu = place.menu;
        if (!menu)
            continue;
        // Places are only recorded for items with a mode command, so the dereference always has a
        // value.
        QAction *wanted =
            active ? active->actions().action(*KTMainMenu::modeCommand(place.placeholder)) : nullptr;
        // Example: switching from mode A to mode B removes A's action and inserts B's before the
        // placeholder; if the action is unchanged, neither step runs.
        if (place.shown && place.shown != wanted)
            menu->removeAction(place.shown);
        // The place stays in the menu, hidden, and keeps the position of the mode's action.
        if (wanted && place.shown != wanted)
            menu->insertAction(place.placeholder, wanted);
        place.shown = wanted;
        // The placeholder shows only when no mode action fills the place and the item is not one
        // that hides in that case.
        place.placeholder->setVisible(!wanted && !KTMainMenu::hidesWithoutModeAction(place.placeholder));
    }
    // Runs after the actions are inserted, so the state shown is the state of the actions now in
    // the menus.
    if (active)
        active->validateActions();
}

void KTMainWindowCommands::onShowExifView(QObject *sender)
{
    if (KTBaseUIModeController *active = modes().activeModeViewController())
        active->onShowExifView(sender);
}

void KTMainWindowCommands::onShowExifViewShortCut()
{
    // The toolbar may be absent before the window loads.
    KTAbstractButton *button = m_controller.toolbar() ? m_controller.toolbar()->showExifButton() : nullptr;
    if (!button || !button->isButtonEnabled())
        return;
    // The button is toggled, then passed as the sender, just as a toolbar click passes it.
    button->setPushed(!button->isPushed());
    onShowExifView(button);
}

void KTMainWindowCommands::onShowExposurePixels(QObject *sender)
{
    if (KTBaseUIModeController *active = modes().activeModeViewController())
        active->onShowExposurePixels(sender);
}

void KTMainWindowCommands::askAboutMovingImages(KTBaseUIModeController *mode, QObject *sender)
{
    // A missing mode controller means no question and no move.
    if (!mode)
        return;
    KTAlert alert = KTAlert::withButtons(tr("Moving images to other location will remove them from their "
                                            "original locations and current session. Do you want to "
                                            "continue?"),
                                         {}, {tr("Yes"), tr("No")}, KTAlert::ButtonCodes::Classic);
    // No cancels the move.
    alert.cancelButton = 1;
    // Only Yes, the default return, starts the move.
    if (alert.run() == KTAlert::kDefaultReturn)
        mode->onMove(sender);
}

void KTMainWindowCommands::onMoveFavorites(QObject *sender)
{
    askAboutMovingImages(modes().favoriteImagesModeController(), sender);
}

void KTMainWindowCommands::onMoveArchived(QObject *sender)
{
    askAboutMovingImages(modes().trashImagesController(), sender);
}

void KTMainWindowCommands::onSyncExternalImagesStatuses()
{
    // The images to sync are those passing the timeline mode's filter.
    if (KTBaseUIModeController *timeline = modes().allImagesModeController())
        m_storage->syncImagesStatuses(m_storage->imagesFilteredByFilterWithID(timeline->imagesFilterID()));
}

void KTMainWindowCommands::onFocusRegions()
{
    KTFocusedRegionsManager &regions = KTFocusedRegionsManager::sharedManager();
    // The controller calls this on both press and release, so the overlay turns on and then off
    // again.
    regions.setFocusedRegionsVisible(!regions.isFocusedRegionsVisible());
}

void KTMainWindowCommands::onFocusPointLattice()
{
    KTFocusedRegionsManager &regions = KTFocusedRegionsManager::sharedManager();
    regions.setFocusPointLatticeVisible(!regions.isFocusPointLatticeVisible());
}

void KTMainWindowCommands::showFocusRegion(bool show)
{
    KTFocusedRegionsManager::sharedManager().setFocusedRegionsVisible(show);
}

void KTMainWindowCommands::onShowPreferencesWindow()
{
    // Created on first use and kept, so later runs reuse the same controller.
    if (!m_preferencesController)
        m_preferencesController = std::make_unique<KTPreferencesWindowController>(
            m_storage, KTUserDefaults::standardUserDefaults());
    m_preferencesController->runModal();
}

bool KTMainWindowCommands::isPreferencesWindowVisible() const
{
    // Stays false until the window has been opened once.
    return m_preferencesController && m_preferencesController->isRunningModal();
}

void KTMainWindowCommands::onAbout()
{
    KTAboutWindow::presentOver(m_controller.window());
}

void KTMainWindowCommands::onHelp()
{
    KTHelpPage::open();
}

QList<KTImageMO *> KTMainWindowCommands::selectedImagesFromActiveController()
{
    QList<KTImageMO *> images;
    if (KTBaseUIModeController *active = modes().activeModeViewController())
        active->enumerateSelectedImagesUsingBlock(
            [&](KTImageMO *image, bool, bool &) { images.append(image); });
    return images;
}

void KTMainWindowCommands::createSharingMenus(QMenuBar *menuBar)
{
    // A menu bar without a share menu gets no sharing items.
    QAction *shareItem = KTMainMenu::itemWithTag(menuBar, kShareMenuTag);
    if (!shareItem || !shareItem->menu())
        return;
    QMenu *menu = shareItem->menu();
    // The producers may call back after this object is gone; the guard then makes them return an
    // empty list.
    const QPointer<KTMainWindowCommands> self(this);
    // Nothing of a covered review is revealed, exported or shared: the items are off then.
    const auto selected = [self] {
        return self && !self->m_controller.isReviewCovered() ? self->selectedImagesFromActiveController()
                                                             : QList<KTImageMO *>();
    };
    // Three items are read below: reveal at 0, then export and share.
    const QList<QAction *> items =
        KTShareMenu::makeItems({KTSharedPaths::producer(selected, KTPairedPaths::Include),
                                KTSharedPaths::producer(selected, KTPairedPaths::Exclude)},
                               KTShareMenu::PhotoManagers::Offered, menu);
    // Reveal, a separator, export and share, a separator, then what the menu had.
    QAction *first = menu->actions().value(0);
    menu->insertAction(first, items.at(0));
    // Each insert goes before the same anchor, so the items come out in the order the inserts run.
    menu->insertSeparator(first);
    menu->insertActions(first, {items.at(1), items.at(2)});
    menu->insertSeparator(first);
}

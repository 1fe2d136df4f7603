/*
 * Runs a mode that shows groups of images in four sub-modes: the grid of groups, one group, a
 * single image and a comparison. It wires the screen's signals and its lists' delegate calls to
 * itself and loads the selected group's images into the base controller. Through
 * KTGroupImageSelection it keeps the image selection valid and remembered by path. adjustUI is the
 * central pass: it checks the sub-mode, then the controls, the group selection, the image
 * selection and last the views. Task start and finish notifications bracket a regrouping:
 * keepPlace records the images around the active one, and restorePlace shows the first of them
 * still listed.
 */
#include "KTGroupModeController.h"

#include "KTAbstractButton.h"
#include "KTBadgeButton.h"
#include "KTBinding.h"
#include "KTExifViewController.h"
#include "KTGroupModeScreen.h"
#include "KTImageCompareView.h"
#include "KTImageGroupNavigationView.h"
#include "KTImageGroupView.h"
#include "KTImageInfoView.h"
#include "KTImageMO.h"
#include "KTImageView.h"
#include "KTImagesGroupsView.h"
#include "KTInfoTextField.h"
#include "KTModeChrome.h"
#include "KTMultiBindingsController.h"
#include "KTMultipleLabelsView.h"
#include "KTSimpleBackgroundView.h"
#include "KTSingeImageInfoBar.h"
#include "KTTaskNotifications.h"
#include "KTTasksNotifier.h"
#include "KTTimeRangeControl.h"
#include "KTUserDefaults.h"
#include "KTUtils.h"
#include "KTZoomSlider.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

const QString kIsCompareZoomLockKey = QStringLiteral("isCompareZoomLock");
const QString kShowsFocusMaskKey = QStringLiteral("showsFocusMask");

} // namespace

// m_navigation and m_timeRangeControl are both given views that m_screen provides.
KTGroupModeController::KTGroupModeController(KTImagesGroupsView *groupsView, QObject *parent)
    : KTBaseUIModeController(parent),
      m_screen(new KTGroupModeScreen(groupsView, chrome(), selection(), this)),
      m_navigation(new KTGroupNavigation(
          *this, m_screen->containerView(), m_screen->animationContainerView(),
          [this](qsizetype index) { showGroupAtIndex(index); }, this)),
      m_timeRangeControl(new KTTimeRangeControl(m_screen->timeRangeButton(), settings(), this))
{
    connectScreen();
    m_timeRangeControl->setChosenHandler([this] { timeRangeWasChosen(); });
    connect(m_timeRangeControl, &KTTimeRangeControl::timeRangeChanged, this,
            [this] { handTimeRangeToCatalogue(); });
    // For the mode's whole life, whichever catalogue it shows.
    m_taskObserver = KTNotificationCenter::defaultCenter().addObserver(
        kTaskDidFinishNotification, nullptr,
        [self = QPointer<KTGroupModeController>(this)](const KTNotification &notification) {
            // The observer can fire until it is reset in the destructor. The QPointer drops any
            // call that arrives after the mode is gone.
            if (self)
                self->taskDidFinish(notification.userInfo.value(kTaskNameKey).toString());
        });
    m_taskStartObserver = KTNotificationCenter::defaultCenter().addObserver(
        kTaskDidStartNotification, nullptr,
        [self = QPointer<KTGroupModeController>(this)](const KTNotification &notification) {
            // A place is kept only for the tasks that keepsPlaceThrough accepts. taskDidFinish
            // restores it for the same names.
            if (self && self->keepsPlaceThrough(notification.userInfo.value(kTaskNameKey).toString()))
                self->keepPlace();
        });
}

KTGroupModeController::~KTGroupModeController()
{
    // The observers go first, so no notification reaches a mode that is being torn down.
    // Cancelling navigation stops further showGroupAtIndex calls.
    m_taskObserver.reset();
    m_taskStartObserver.reset();
    m_navigation->cancel();
    // The popover and the views call back into the mode: they go while it is still whole.
    delete m_timeRangeControl;
    chrome().destroyView();
}

void KTGroupModeController::connectScreen()
{
    KTGroupModeScreen *screen = m_screen;
    using S = KTGroupModeScreen;
    using M = KTGroupModeController;
    connect(screen, &S::subModeChosen, this, &M::switchToUIMode);
    connect(screen, &S::previousGroupClicked, this, &M::onPreviousGroup);
    connect(screen, &S::nextGroupClicked, this, &M::onNextGroup);
    connect(screen, &S::selectAllClicked, this, &M::onSelectAllButton);
    connect(screen, &S::timeRangeClicked, this, &M::onShowHideTimeRangePopover);
    connect(screen, &S::thumbnailZoomChanged, this, &M::onChangeZoom);
    connect(screen, &S::viewerZoomChosen, this, &M::onSwitchZoom);
    connect(screen, &S::zoomLockClicked, this, &M::onZoomLock);
    connect(screen, &S::navigationBarClicked, this, &M::onShowNavigationBar);
    connect(screen, &S::flagClicked, this, &M::onFlag);
    connect(screen, &S::shareClicked, this, &M::onShare);
    connect(screen, &S::compareSelectionChanged, this, &M::imageCompareViewDidChangeSelection);
    // The grid of groups takes its content from imagesForGroupAtIndex. Both image lists report to
    // imageListViewSelectionDidChange, which only accepts them through listsSelectedGroup.
    screen->groupsView()->setDataSource(this);
    screen->groupsView()->setDelegate(this);
    for (KTImageListView *list : {static_cast<KTImageListView *>(screen->groupView()),
                                  static_cast<KTImageListView *>(screen->groupNavigationView())})
        list->setDelegate(this);
}

// ---- Life cycle ----

void KTGroupModeController::initialize()
{
    KTBaseUIModeController::initialize();
    view()->setObjectName(modeID());
    // The mode starts with no group selected, so imagesForSelectedGroup is empty until a group is
    // chosen.
    setSelectedGroupIndex(std::nullopt);
    m_timeRangeControl->createPopover(timeRanges(), timeRangesStrings(), timeRangeDescription());
    m_screen->groupsView()->setZoomValue(imageListZoom());
    zoomSlider()->setDoubleValue(imageListZoom());
    m_screen->compareView()->setIsZoomLock(m_isCompareZoomLock);
    // The single viewer keeps its zoom from image to image after every start.
    setIsZoomLock(true);
}

void KTGroupModeController::registerDefaults()
{
    KTBaseUIModeController::registerDefaults();
    // The sub-mode starts on the grid of groups, and the compare zoom lock starts on.
    userDefaults().registerDefaults({
        {defaultsKeyPathForKey(QStringLiteral("UIMode")), kUIModeGroups},
        {defaultsKeyPathForKey(kIsCompareZoomLockKey), true},
    });
}

void KTGroupModeController::bindDefaultsValues()
{
    KTBaseUIModeController::bindDefaultsValues();
    // The compare zoom lock is stored per mode. The focus mask is read through the shared binding.
    bindPerModeDefault(kIsCompareZoomLockKey,
                       [this](const QVariant &value) { setIsCompareZoomLock(value.toBool()); });
    m_timeRangeControl->bindStoredRange();
    bindSharedDefault(kShowsFocusMaskKey,
                      [this](const QVariant &value) { setShowsFocusMask(value.toBool()); });
}

void KTGroupModeController::setIsCompareZoomLock(bool zoomLock)
{
    // The value is saved only when it changes. It is still passed to the compare view on every
    // call.
    if (zoomLock != m_isCompareZoomLock) {
        m_isCompareZoomLock = zoomLock;
        saveDefaultsValue(zoomLock, kIsCompareZoomLockKey);
    }
    if (m_screen->compareView())
        m_screen->compareView()->setIsZoomLock(zoomLock);
}

void KTGroupModeController::setShowsFocusMask(bool shows)
{
    if (shows == m_showsFocusMask)
        return;
    m_showsFocusMask = shows;
    // The flag is always kept. The group view hears of it only while exposure pixels can be shown.
    if (canShowExposurePixels() && m_screen->groupView())
        m_screen->groupView()->setShowsFocusMask(shows);
}

void KTGroupModeController::setLoadingThumbnailsQueue(KTOperationQueue *queue)
{
    KTBaseUIModeController::setLoadingThumbnailsQueue(queue);
    m_screen->setLoadingThumbnailsQueue(queue);
}

// ---- Groups ----

QList<KTImageMO *> KTGroupModeController::imagesForSelectedGroup() const
{
    const std::optional<qsizetype> index = selectedGroupIndex();
    // With no selected group the result is an empty list.
    return index ? imagesForGroup(*index) : QList<KTImageMO *>();
}

void KTGroupModeController::showGroupAtIndex(qsizetype index)
{
    // The order matters. The group is set and adjusted first. The selection is then validated as
    // another group's, so the remembered images are found alone or nothing is selected. Last, the
    // views follow with no sender, so every list scrolls.
    setSelectedGroupIndex(index);
    adjustGroupSelection();
    validateImagesSelectionAfterGroupSwitch();
    adjustImagesSelectionFromImageListView(nullptr);
}

// ---- Images of the selected group ----

void KTGroupModeController::reloadImagesForGroupWithIndex(std::optional<qsizetype> index)
{
    // An absent or out-of-range index loads an empty list.
    const QList<KTImageMO *> list =
        index && *index >= 0 && *index < groupCount() ? imagesForGroup(*index) : QList<KTImageMO *>();
    // The active photo that left is worked out only when the same group position is loaded again
    // while walking on through groups. Any other load clears it.
    m_activeImageLeft = walksOnThroughGroups() && index && index == m_loadedGroupIndex
                            ? activeImageLeftBy(list)
                            : std::nullopt;
    // The mark from selectGroupBeforeEmptiedLastGroup is used up by every load. On a match it
    // replaces the previous answer with lastGroupLeft.
    if (const auto before = std::exchange(m_groupBeforeEmptiedLastGroup, std::nullopt);
        index && before == index)
        m_activeImageLeft = ActiveImageLeft{.lastGroupLeft = true};
    // m_loadedGroupIndex records which group images() holds, for the comparison at the next load.
    m_loadedGroupIndex = index;
    setImages(list);
    // The base list and the path memory get the same list, so their indexes agree.
    m_imageSelection.setImages(list);
}

std::optional<KTGroupModeController::ActiveImageLeft>
KTGroupModeController::activeImageLeftBy(const QList<KTImageMO *> &list) const
{
    // The group at the same position loaded again: did its active photo leave the list?
    const QList<KTImageMO *> previous = images();
    const std::optional<qsizetype> active = activeImageIndex();
    // The active index belongs to the list loaded before, so it is checked against that list.
    if (!active || *active < 0 || *active >= previous.size())
        return std::nullopt;
    const QSet<const KTImageMO *> listed(list.cbegin(), list.cend());
    // The active photo is still listed, so nothing left.
    if (listed.contains(previous.at(*active)))
        return std::nullopt;
    ActiveImageLeft left;
    // The first photo after it that is still listed is the one the right arrow would have shown.
    for (qsizetype index = *active + 1; index < previous.size() && !left.next; ++index) {
        if (listed.contains(previous.at(index)))
            left.next = list.indexOf(previous.at(index));
    }
    // None of its photos listed there: its group left the list, and the position holds the next one.
    left.groupLeft = std::none_of(previous.cbegin(), previous.cend(),
                                  [&](const KTImageMO *image) { return listed.contains(image); });
    return left;
}

void KTGroupModeController::reloadImages()
{
    reloadImagesForGroupWithIndex(selectedGroupIndex());
    m_screen->reloadImageLists();
    updateExifView();
}

// ---- Image selection ----

void KTGroupModeController::setActiveImageIndex(std::optional<qsizetype> index)
{
    KTBaseUIModeController::setActiveImageIndex(index);
    // Every change of the active image refreshes the path memory, so a later rebuild finds the
    // same images again.
    updateSelectedImagesPaths();
    updateExifView();
}

void KTGroupModeController::updateSelectedImagesPaths()
{
    // The list on screen is used, so the indexes are read against the images they point to.
    m_imageSelection.remember(images(), {selectedImagesIndexes(), activeImageIndex()});
}

void KTGroupModeController::selectOnlyActiveImageIfNeed()
{
    const std::optional<qsizetype> active = activeImageIndex();
    // This acts only in compare mode. Called from setUIMode before the switch, it makes leaving
    // compare keep only the active image.
    if (UIMode() != kUIModeCompare || !active)
        return;
    setSelectedImagesIndexes({*active});
    updateSelectedImagesPaths();
}

void KTGroupModeController::validateImagesSelectionGroupChanged(bool groupChanged)
{
    const QString mode = UIMode();
    // Only the sub-modes that show one group's images are checked. The grid of groups is left as
    // it is.
    if (mode != kUIModeGroup && mode != kUIModeImage && mode != kUIModeCompare)
        return;
    // The photo on screen left the list (rejected): the view goes on to the photo the right arrow
    // would have shown. Its group gone, the same position holds the next group, entered on its
    // first photo as a move there gives; in the single image, the next photo of its group still
    // listed, else the next group's first one. Back at an earlier photo, the photographer's next
    // key (a pick, which toggles) acted on a photo they had already decided.
    const std::optional<ActiveImageLeft> left = std::exchange(m_activeImageLeft, std::nullopt);
    // A pending choice of a group in the list counts as a change of group.
    if (std::exchange(m_groupChosenInList, false))
        groupChanged = true;
    if (left && !groupChanged) {
        const std::optional<qsizetype> group = selectedGroupIndex();
        // Example: five photos are left in the group now shown. Index 4 becomes the selected and
        // active one, and validated below keeps it because it is remembered.
        if (left->lastGroupLeft && !images().isEmpty()) {
            // Past the end of the session the view steps back to the photo before the ones that
            // left, not to the other end (the rule below then keeps it).
            const qsizetype last = images().size() - 1;
            setSelectedImagesIndexes({last});
            setActiveImageIndex(last);
        } else if (left->groupLeft) {
            groupChanged = true;
        } else if (mode == kUIModeImage && left->next) {
            setSelectedImagesIndexes({*left->next});
            setActiveImageIndex(*left->next);
            updateSelectedImagesPaths();
            return;
        } else if (mode == kUIModeImage && group && *group + 1 < groupCount()) {
            showGroupAtIndex(*group + 1);
            return;
        }
    }
    using Change = KTGroupImageSelection::Change;
    // In compare mode the answer is a pair. Otherwise it is the remembered images, or the current
    // ones when none is found in the same group.
    const KTGroupImageSelection::Selection selection = m_imageSelection.validated(
        {selectedImagesIndexes(), activeImageIndex()}, images().size(),
        groupChanged ? Change::OtherGroup : Change::SameGroup, mode == kUIModeCompare);
    setSelectedImagesIndexes(selection.indexes);
    setActiveImageIndex(selection.active);
    updateSelectedImagesPaths();
}

bool KTGroupModeController::selectGroupBeforeEmptiedLastGroup()
{
    const qsizetype count = groupCount();
    const std::optional<qsizetype> index = selectedGroupIndex();
    // This acts only while walking on through groups, with groups listed, the selected index now
    // past the end and that index being the group that was loaded.
    if (!walksOnThroughGroups() || count == 0 || !index || *index < count || index != m_loadedGroupIndex)
        return false;
    // Only when the photos loaded there left the list, not when the groups were made anew.
    const QList<KTImageMO *> loaded = images();
    // With nothing loaded, there is nothing that could have left.
    if (loaded.isEmpty())
        return false;
    const QSet<const KTImageMO *> left(loaded.cbegin(), loaded.cend());
    // A loaded photo that is still listed anywhere means the groups were made anew, not emptied.
    // This walks every group.
    for (qsizetype group = 0; group < count; ++group) {
        for (const KTImageMO *image : imagesForGroup(group)) {
            if (left.contains(image))
                return false;
        }
    }
    // Example: four groups remain and the index was 4. Group 3 is selected and marked, so its next
    // load sets lastGroupLeft.
    setSelectedGroupIndex(count - 1);
    m_groupBeforeEmptiedLastGroup = count - 1;
    return true;
}

void KTGroupModeController::adjustImagesSelectionFromImageListView(QObject *sender)
{
    // While a reload is pending the lists are stale, so nothing is adjusted.
    if (isNeedReload())
        return;
    const QString mode = UIMode();
    // False while refresh or showChangedList runs, so the lists keep the scroll the user left.
    const bool scrolls = !m_doesNotScrollSelectionToVisible;
    // The lists show the mode's selection (they share it); the one the user did not act on
    // scrolls to it.
    if (mode == kUIModeGroup) {
        // sender is the list the user acted on, and that list is not scrolled.
        if (sender != m_screen->groupView() && scrolls)
            m_screen->groupView()->scrollSelectedCellToVisible();
    } else if (mode == kUIModeImage) {
        showImageInViewer(activeImageMO());
    } else if (mode == kUIModeCompare) {
        showImageInCompareView();
    }
    if (sender != m_screen->groupNavigationView() && scrolls)
        m_screen->groupNavigationView()->scrollSelectedCellToVisible();
    updateInfoView();
    adjustShareButtonState();
    adjustRatingIndicatorState();
    adjustFlagImageButtonState();
    adjustSelectAllButonState();
}

void KTGroupModeController::enumerateSelectedImagesUsingBlock(
    const std::function<void(KTImageMO *image, bool isActive, bool &stop)> &block)
{
    if (!block)
        return;
    // In the grid a selection means the whole selected group. Each of its images is passed with
    // isActive false.
    if (UIMode() != kUIModeGroups) {
        KTBaseUIModeController::enumerateSelectedImagesUsingBlock(block);
        return;
    }
    bool stop = false;
    for (KTImageMO *image : imagesForSelectedGroup()) {
        block(image, false, stop);
        if (stop)
            break;
    }
}

void KTGroupModeController::setSelectedImages(const QList<KTImageMO *> &images, KTImageMO *activeImage,
                                              bool selectOnlyFirstImage)
{
    // The first listed group that holds the active image, and its images.
    const qsizetype count = groupCount();
    std::optional<qsizetype> group;
    // A null activeImage skips the loop, so no group is found and nothing changes.
    for (qsizetype index = 0; index < count && activeImage; ++index) {
        if (imagesForGroup(index).contains(activeImage)) {
            group = index;
            break;
        }
    }
    if (!group)
        return;
    // The group is loaded before selectionOf because indexOf reads positions in the loaded list.
    reloadImagesForGroupWithIndex(group);
    const std::optional<KTGroupImageSelection::Selection> selection =
        m_imageSelection.selectionOf(images, activeImage, selectOnlyFirstImage);
    if (!selection) {
        qWarning().noquote() << activeImageAbsentMessage();
        return;
    }
    setSelectedGroupIndex(group);
    setSelectedImagesIndexes(selection->indexes);
    setActiveImageIndex(selection->active);
    // The choice came from the caller, not the list, so the next validation treats it as the same
    // group.
    m_groupChosenInList = false;
    validateGroupSelection();
    adjustUI();
}

void KTGroupModeController::restoreAppLastLaunchSelection()
{
    KTBaseUIModeController::restoreAppLastLaunchSelection();
    updateSelectedImagesPaths();
    adjustUI();
}

void KTGroupModeController::onSelectAllButton(QObject *)
{
    if (m_screen->selectAllButton()->isPushed())
        selectAllImagesInGroup();
    else
        deselectAllImagesInGroup();
}

// ---- The comparison view ----

void KTGroupModeController::showImageInCompareView()
{
    Q_ASSERT_X(UIMode() == kUIModeCompare, "showImageInCompareView", "The submode should be compare.");
    // A selection reset behind the mode's back (the end of a search or an import selects one
    // image) is made a pair again, so the view never keeps a pair from the list before.
    if (selectedImagesIndexes().size() != 2)
        validateImagesSelection();
    const std::set<qsizetype> &selection = selectedImagesIndexes();
    if (selection.size() != 2) {
        // Still no pair (the group has fewer than two images): the view is emptied.
        m_screen->compareView()->compareImage(nullptr, nullptr);
        return;
    }
    const auto pair = KTGroupImageSelection::comparedPair({selection, activeImageIndex()});
    Q_ASSERT_X(pair, "showImageInCompareView", "Invalid selection.");
    if (!pair)
        return;
    KTImageMO *first = imageAtIndex(pair->first);
    KTImageMO *second = imageAtIndex(pair->second);
    Q_ASSERT_X(first && second, "showImageInCompareView", "The images for comparing should not be nil.");
    if (first && second)
        m_screen->compareView()->compareImage(first, second);
}

void KTGroupModeController::imageCompareViewDidChangeSelection(KTImageCompareView *view)
{
    // Both images are looked up by path in the loaded group. The selected side becomes the active
    // image.
    const std::optional<qsizetype> a = m_imageSelection.indexOf(view->selectedImageView()->imageMO());
    const std::optional<qsizetype> b = m_imageSelection.indexOf(view->unselectedImageView()->imageMO());
    if (!a || !b) {
        // The view still shows images the group no longer lists: it shows the selection again.
        showImageInCompareView();
        return;
    }
    // Example: the selected side shows index 3 and the other index 1. The selection becomes {1,3}
    // with 3 active.
    setSelectedImagesIndexes({*a, *b});
    setActiveImageIndex(*a);
    updateSelectedImagesPaths();
    adjustRatingIndicatorState();
    adjustFlagImageButtonState();
    validateSwitchZoomButtonState();
}

// ---- Sub-modes and view rules ----

void KTGroupModeController::setUIMode(const QString &mode)
{
    // This runs before the base switch, while UIMode still names the old sub-mode.
    selectOnlyActiveImageIfNeed();
    KTBaseUIModeController::setUIMode(mode);
}

void KTGroupModeController::onSpacePress()
{
    const QString mode = UIMode();
    // Space opens the group from the grid or from the single image, and opens the single image
    // from the group. Compare ignores it and skips adjustUI.
    if (mode == kUIModeGroups || mode == kUIModeImage)
        setUIMode(kUIModeGroup);
    else if (mode == kUIModeGroup)
        setUIMode(kUIModeImage);
    else
        return;
    adjustUI();
}

void KTGroupModeController::validateUIMode()
{
    // Without groups only the grid makes sense.
    if (groupCount() == 0) {
        setUIMode(kUIModeGroups);
        return;
    }
    if (UIMode() == kUIModeCompare) {
        validateGroupSelection();
        // Compare needs two images, so a smaller group falls back to the single image.
        if (imagesForSelectedGroup().size() < 2)
            setUIMode(kUIModeImage);
    }
}

void KTGroupModeController::adjustUI()
{
    // The order matters. The sub-mode is settled first because the controls and the selection
    // rules depend on it. The group selection comes before the image selection, which reads that
    // group's images.
    validateUIMode();
    adjustUIVisibleElements();
    validateUIVisibleElements();
    validateGroupSelection();
    adjustGroupSelection();
    validateImagesSelection();
    adjustImagesSelectionFromImageListView(nullptr);
    updateInfoView();
}

void KTGroupModeController::adjustUIVisibleElements()
{
    KTBaseUIModeController::adjustUIVisibleElements();
    m_screen->showSubMode(UIMode());
    // The info bar of all groups is visible only while groups exist.
    setAllGroupsInfoBarEnabled(groupCount() > 0);
    adjustSelectAllButtonVisibility();
}

void KTGroupModeController::validateUIVisibleElements()
{
    KTBaseUIModeController::validateUIVisibleElements();
    const QString mode = UIMode();
    m_screen->showControlsOf(mode, imageListZoom(), isZoomLock());
    const bool shown = isViewShown();
    // The focus-mask button follows the pixels button's enabled state, and both are set only while
    // the view is shown.
    if (shown) {
        if (KTAbstractButton *pixels = showPixelsButton()) {
            pixels->setButtonEnabled(canShowExposurePixels());
            if (KTAbstractButton *focusMask = showFocusMaskButton())
                focusMask->setButtonEnabled(pixels->isButtonEnabled());
        }
    }
    setUIEnabled(groupCount() > 0);
    adjustExifViewVisibility();
    m_screen->setShowsExposurePixels(showsExposurePixels());
    // A reload re-checks the controls too: the grid stays where the user scrolled it.
    if (!m_doesNotScrollSelectionToVisible)
        m_screen->groupView()->scrollSelectedCellToVisible();
    if (shown) {
        if (QWidget *foreground = chrome().foregroundView())
            foreground->setFocus();
    }
    const bool canSwitch = canSwitchGroups();
    // Both arrows follow canSwitchGroups.
    m_screen->nextGroupButton()->setButtonEnabled(canSwitch);
    m_screen->prevGroupButton()->setButtonEnabled(canSwitch);
    validateCompareModeButton();
}

void KTGroupModeController::setAllGroupsInfoBarEnabled(bool enabled)
{
    m_screen->groupsInfo()->setVisible(enabled);
}

void KTGroupModeController::validateCompareModeButton()
{
    m_screen->compareViewModeButton()->setButtonEnabled(imagesForSelectedGroup().size() > 1);
}

void KTGroupModeController::adjustSelectAllButtonVisibility()
{
    const QString mode = UIMode();
    // Hidden in compare, in the grid, and for groups of fewer than two images.
    const bool hidden = mode == kUIModeCompare || mode == kUIModeGroups || images().size() < 2;
    m_screen->selectAllButton()->setHidden(hidden);
}

void KTGroupModeController::adjustSelectAllButonState()
{
    QSet<KTImageMO *> selected;
    // In the grid every image of the group is enumerated, so the button shows pushed there when
    // the loaded list holds exactly the group's distinct images.
    enumerateSelectedImagesUsingBlock([&](KTImageMO *image, bool, bool &) { selected.insert(image); });
    const QList<KTImageMO *> list = images();
    const QSet<KTImageMO *> all(list.begin(), list.end());
    m_screen->selectAllButton()->setPushed(all == selected);
}

bool KTGroupModeController::navigationBarShouldBeShown() const
{
    const QString mode = UIMode();
    // The navigation bar is only shown in the single image and in compare, and only when it is set
    // visible.
    return isNavigationBarVisible() && (mode == kUIModeImage || mode == kUIModeCompare);
}

void KTGroupModeController::showExifView()
{
    KTBaseUIModeController::showExifView();
    // The separator is drawn only in compare.
    m_screen->setDrawsExifSeparator(UIMode() == kUIModeCompare);
}

void KTGroupModeController::hideExifView()
{
    KTBaseUIModeController::hideExifView();
    m_screen->setDrawsExifSeparator(false);
}

QStringList KTGroupModeController::groupsInfoStrings() const
{
    const GroupsTotals totals = groupsTotals();
    // The totals of all groups come first, followed by the selected group's own lines.
    return QStringList{KTUtils::totalImagesString(totals.images, totals.bytes)} + selectedGroupInfoStrings();
}

void KTGroupModeController::updateInfoView()
{
    const QString mode = UIMode();
    if (mode == kUIModeGroup || mode == kUIModeImage) {
        m_screen->showActiveImage(activeImageMO());
    } else if (mode == kUIModeGroups) {
        const std::optional<qsizetype> selected = selectedGroupIndex();
        // Without groups the text is cleared. With a selected index out of range, the text is left
        // as it was.
        if (groupCount() == 0)
            infoView()->groupsInfoTextField()->setStringValue(QString());
        else if (selected && *selected >= 0 && *selected < groupCount())
            m_screen->groupsInfo()->setStrings(groupsInfoStrings());
    }
}

void KTGroupModeController::updateExifView()
{
    KTExifViewController *exif = exifViewController();
    const std::optional<qsizetype> active = activeImageIndex();
    const QList<KTImageMO *> list = images();
    // Without an active image inside the loaded list, the panel keeps what it shows.
    if (!exif || list.isEmpty() || !active || *active < 0 || *active >= list.size())
        return;
    // The same image is not set again, so the panel is not redrawn for nothing.
    if (exif->imageMO() == list.at(*active))
        return;
    exif->setImageMO(list.at(*active));
    exif->setDrawsShadow(true);
}

// ---- Buttons that follow the selection ----

void KTGroupModeController::adjustFlagImageButtonState()
{
    KTBadgeButton *flag = flagImagesButton();
    if (!flag)
        return;
    const QString mode = UIMode();
    if (mode == kUIModeGroups) {
        // Pushed while every image of the group is picked.
        QList<KTBindingSource> sources;
        for (KTImageMO *image : imagesForSelectedGroup())
            sources.append(KTBindingSource(image));
        // The controller is made once and bound again to the current group's images each time. The
        // flag follows its boolValue.
        if (!m_allPickedInGroup)
            m_allPickedInGroup = std::make_unique<KTMultiBindingsController>();
        m_allPickedInGroup->bindBoolValueToObjects(sources, QStringLiteral("picked"));
        kt_bindStateToObject(flag, KTBindingSource(m_allPickedInGroup.get()), QStringLiteral("boolValue"));
        flag->setBadgeString(selectedGroupBadge());
    } else {
        KTBaseUIModeController::adjustFlagImageButtonState();
    }
    // In compare the badge is cleared after the base controller or the group branch has set it.
    if (mode == kUIModeCompare)
        flag->setBadgeString(QString());
}

void KTGroupModeController::adjustShareButtonState()
{
    KTBadgeButton *share = shareButton();
    if (!share)
        return;
    const QString mode = UIMode();
    if (mode == kUIModeGroups)
        share->setBadgeString(selectedGroupBadge());
    else
        KTBaseUIModeController::adjustShareButtonState();
    if (mode == kUIModeCompare)
        share->setBadgeString(QString());
}

QString KTGroupModeController::selectedGroupBadge() const
{
    const QList<KTImageMO *> group = imagesForSelectedGroup();
    const QSet<KTImageMO *> distinct(group.begin(), group.end());
    // Duplicates count once, and a badge appears only for two or more. Example: [A,B,A] gives "2"
    // and [A] gives an empty string.
    return distinct.size() >= 2 ? QString::number(distinct.size()) : QString();
}

// ---- List life cycle ----

void KTGroupModeController::refresh()
{
    // Refreshing the controls leaves the grids where they are.
    const bool doesNotScroll = std::exchange(m_doesNotScrollSelectionToVisible, true);
    KTBaseUIModeController::refresh();
    // The previous value is put back, so a refresh inside another no-scroll pass stays no-scroll.
    m_doesNotScrollSelectionToVisible = doesNotScroll;
    if (m_screen->backgroundView())
        m_screen->backgroundView()->update();
}

void KTGroupModeController::resetUI()
{
    setUIMode(kUIModeGroups);
    setIsExifPanelVisible(false);
    setIsNavigationBarVisible(false);
    setNeedsReload();
}

void KTGroupModeController::reload()
{
    KTBaseUIModeController::reload();
    // The groups are rebuilt before the list is shown. A pending place is restored only after
    // that.
    reloadGrouppedImages();
    showChangedList();
    // A place kept through a regrouping that ended while the mode waited for this reload.
    if (std::exchange(m_placeAwaitsReload, false))
        restorePlace();
}

void KTGroupModeController::showChangedList()
{
    m_screen->reloadGroupsView();
    listDidChange();
    // A change of the list never scrolls the views.
    m_doesNotScrollSelectionToVisible = true;
    adjustUI();
    // This resets the flag to false instead of putting back the previous value.
    m_doesNotScrollSelectionToVisible = false;
}

void KTGroupModeController::taskDidFinish(const QString &taskName)
{
    // After the handler has returned, so the lists are current.
    if (keepsPlaceThrough(taskName))
        QTimer::singleShot(0, this, [this] { restorePlace(); });
    // The records of a cleared session are freed once every observer has heard of the end; a
    // mode on screen has rebuilt its list from the catalogue's notifications already.
    if (taskName == kCleanSessionTaskName && !isViewShown())
        letGoOfRecords();
}

// ---- The user's place through a regrouping ----

void KTGroupModeController::keepPlace()
{
    // The first place kept stays until restorePlace uses it. A nested task start does not
    // overwrite it.
    if (m_keptPlace)
        return;
    KeptPlace place;
    // Without a selected group the place falls back to group 0.
    place.groupIndex = selectedGroupIndex().value_or(0);
    // The selected group as it was loaded (a hidden mode may have rebuilt its list since).
    QList<KTImageMO *> group = images();
    if (group.isEmpty())
        group = imagesForSelectedGroup();
    std::optional<qsizetype> active = activeImageIndex();
    // In the grid of groups, the image Space would open the group on (the image rule's answer).
    if (UIMode() == kUIModeGroups) {
        using Change = KTGroupImageSelection::Change;
        active = m_imageSelection
                     .validated({selectedImagesIndexes(), active}, group.size(),
                                m_groupChosenInList ? Change::OtherGroup : Change::SameGroup, false)
                     .active;
    }
    // at is clamped into the group. An empty group gives 0.
    const qsizetype at =
        std::clamp<qsizetype>(active.value_or(0), 0, std::max<qsizetype>(group.size() - 1, 0));
    // Images are taken outward from at, nearest first. Example: size 5 and at 2 give 2, 1, 3, 0,
    // 4.
    for (qsizetype distance = 0; distance < group.size(); ++distance) {
        if (at - distance >= 0)
            place.images.append(group.at(at - distance));
        if (distance > 0 && at + distance < group.size())
            place.images.append(group.at(at + distance));
    }
    m_keptPlace = std::move(place);
}

void KTGroupModeController::restorePlace()
{
    if (!m_keptPlace)
        return;
    // Hidden, the mode rebuilds its list when it is shown again: the place follows that rebuild.
    if (isNeedReload()) {
        // reload calls restorePlace again after it has shown the rebuilt list.
        m_placeAwaitsReload = true;
        return;
    }
    // The place is used up here, so it is restored once.
    const KeptPlace place = *std::exchange(m_keptPlace, std::nullopt);
    const qsizetype count = groupCount();
    // Without groups the kept place is dropped.
    if (count == 0)
        return;
    // Where each listed image is: one walk over the list, not one per image looked for.
    QHash<const KTImageMO *, std::pair<qsizetype, qsizetype>> listed;
    // insert replaces an earlier entry, so an image listed in several groups maps to the last
    // group holding it.
    for (qsizetype group = 0; group < count; ++group) {
        const QList<KTImageMO *> images = imagesForGroup(group);
        for (qsizetype index = 0; index < images.size(); ++index)
            listed.insert(images.at(index), {group, index});
    }
    for (const KTRecordRef<KTImageMO> &kept : place.images) {
        const auto found = listed.constFind(kept.get());
        // A kept record that no longer resolves, or is no longer listed, is skipped.
        if (kept.get() && found != listed.constEnd()) {
            showPlace(found->first, found->second);
            return;
        }
    }
    // Nothing kept is listed. The same group position is shown on its first image, clamped to the
    // last group. Example: group 7 with 5 groups left shows group 4.
    showPlace(std::min(place.groupIndex, count - 1), 0);
}

void KTGroupModeController::showPlace(qsizetype group, qsizetype image)
{
    forgetSelectedGroup();
    setSelectedGroupIndex(group);
    // The group is loaded before the image index is set, so that index refers to the new list.
    reloadImagesForGroupWithIndex(group);
    setSelectedImagesIndexes({image});
    setActiveImageIndex(image);
    m_groupChosenInList = false;
    adjustUI();
}

void KTGroupModeController::letGoOfRecords()
{
    clearGroupList();
    setImages({});
    m_imageSelection.clear();
    setSelectedImagesIndexes({});
    setActiveImageIndex(std::nullopt);
    // The path memory is overwritten with the empty selection, so nothing of the freed records is
    // remembered.
    updateSelectedImagesPaths();
    m_screen->reloadGroupsView();
    m_screen->reloadImageLists();
    if (KTExifViewController *exif = exifViewController())
        exif->setImageMO(nullptr);
    // Every list now points at nothing, and the next showing rebuilds them.
    setNeedsReload();
}

// ---- Commands ----

void KTGroupModeController::copyImagesToPasteboard()
{
    if (UIMode() == kUIModeGroups)
        m_screen->groupsView()->copySelectedImagesToPasteboard();
    else
        KTBaseUIModeController::copyImagesToPasteboard();
}

void KTGroupModeController::onZoomLock(QObject *sender)
{
    auto *button = qobject_cast<KTAbstractButton *>(sender);
    // Only a button sender carries the pushed state, so any other sender is ignored.
    if (!button)
        return;
    const QString mode = UIMode();
    // The single image and compare keep separate locks. The other sub-modes ignore the button.
    if (mode == kUIModeImage)
        setIsZoomLock(button->isPushed());
    else if (mode == kUIModeCompare)
        setIsCompareZoomLock(button->isPushed());
}

void KTGroupModeController::onChangeZoom(QObject *)
{
    setImageListZoom(zoomSlider()->doubleValue());
    // After a zoom change the grid recenters on the selected group.
    m_screen->groupsView()->scrollSelectedGroupToCenter();
}

void KTGroupModeController::setZoomValue(double value)
{
    setImageListZoom(value);
    m_screen->groupsView()->scrollSelectedGroupToCenter();
}

void KTGroupModeController::setImageListZoom(double zoom)
{
    KTBaseUIModeController::setImageListZoom(zoom);
    // The groups view and the slider are updated only when present.
    if (m_screen->groupsView())
        m_screen->groupsView()->setZoomValue(imageListZoom());
    if (KTZoomSlider *slider = zoomSlider())
        slider->setDoubleValue(imageListZoom());
}

void KTGroupModeController::setExposurePixelsShown(bool shown)
{
    // Nothing changes while exposure pixels cannot be shown.
    if (!canShowExposurePixels())
        return;
    imageView()->setShowsExposurePixels(shown);
    m_screen->setShowsExposurePixels(shown);
    setShowsExposurePixels(shown);
    validateUIVisibleElements();
}

// ---- Actions and keys ----

void KTGroupModeController::registerActions()
{
    KTBaseUIModeController::registerActions();
    using C = KTModeCommand;
    const auto ctrl = [](const char *keys) {
        return QKeySequence(QLatin1String("Ctrl+") + QLatin1String(keys));
    };
    const auto subMode = [this](C command, const QString &title, const char *key, const QString &mode) {
        actions().add(command, {title,
                                {QKeySequence(QLatin1String("Ctrl+") + QLatin1String(key))},
                                [this, mode] { switchToUIMode(mode); },
                                [this, mode] {
                                    // A sub-mode is enabled when groups exist and the selected
                                    // group has one image, or two for compare. The last closure
                                    // reports the sub-mode in force.
                                    const qsizetype needed = mode == kUIModeCompare ? 2 : 1;
                                    return groupCount() > 0 && imagesForSelectedGroup().size() >= needed;
                                },
                                [this, mode] { return UIMode() == mode; }});
    };
    subMode(C::ShowGroups, tr("Grid"), "1", kUIModeGroups);
    subMode(C::ShowGroup, tr("Group"), "2", kUIModeGroup);
    subMode(C::ShowImage, tr("Single Image"), "3", kUIModeImage);
    subMode(C::ShowCompare, tr("Compare"), "4", kUIModeCompare);
    const auto switchable = [this] { return canSwitchGroups(); };
    actions().add(C::NextGroup,
                  {tr("Next Group"), {ctrl("]")}, [this] { onNextGroup(nullptr); }, switchable});
    actions().add(C::PreviousGroup,
                  {tr("Previous Group"), {ctrl("[")}, [this] { onPreviousGroup(nullptr); }, switchable});
}

// ---- Data sources and delegates ----

QList<KTImageMO *> KTGroupModeController::imagesForGroupAtIndex(qsizetype index, KTGrouppedImagesView *)
{
    return imagesForGroup(index);
}

void KTGroupModeController::imagesGroupsViewDoubleClickedInGroupAtIndex(KTImagesGroupsView *, qsizetype)
{
    switchToUIMode(kUIModeGroup);
}

bool KTGroupModeController::listsSelectedGroup(const KTImageListView *view) const
{
    // Only these two lists show the selected group's images.
    return view == m_screen->groupView() || view == m_screen->groupNavigationView();
}

void KTGroupModeController::imageListViewSelectionDidChange(KTImageListView *view)
{
    if (!listsSelectedGroup(view))
        return;
    // The list's selection becomes the mode's. The views then follow with this list as sender, so
    // it is not scrolled.
    setSelectedImagesIndexes(view->selection());
    setActiveImageIndex(view->activeIndex());
    updateSelectedImagesPaths();
    adjustImagesSelectionFromImageListView(view);
}

void KTGroupModeController::imageListViewCellWasDoubleClickedAtIndex(KTImageListView *view, qsizetype)
{
    // A double click in the group opens one selected image in the single image and two or more in
    // compare. In the navigation bar it only moves from the single image to compare.
    if (view == m_screen->groupView())
        switchToUIMode(selectedImagesIndexes().size() < 2 ? kUIModeImage : kUIModeCompare);
    else if (view == m_screen->groupNavigationView() && UIMode() == kUIModeImage)
        switchToUIMode(kUIModeCompare);
}

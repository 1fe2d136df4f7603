/*
 * The similar-images mode: it registers a list of grouped, unrejected images on the catalogue,
 * keeps its own sorted group list (m_groups) built from the catalogue's groups and that list, and
 * remembers the selected group by its identifier so the selection survives re-sorts and rebuilds.
 * The catalogue's notifications about that list, about its groups and about resolved groups either
 * patch m_groups in place, while the screen is shown and ordered, or mark the mode for reload. The
 * group commands (not similar, to trash, delete, resolve) act through the catalogue, which then
 * posts those notifications back. The accuracy control, the expert settings window and the time
 * range decide each search; a search started here keeps the user's place, and one that is
 * cancelled puts back the settings it replaced.
 */
#include "KTDuplicatesImagesModeController.h"

#include "KTAbstractButton.h"
#include "KTAccuracyPopoverWindowController.h"
#include "KTCatalogNotifications.h"
#include "KTDuplicatesSearchSettingsController.h"
#include "KTDuplicatesSeeker.h"
#include "KTFilteredImageLists.h"
#include "KTGroupModeScreen.h"
#include "KTImageGroupMO.h"
#include "KTImageGroupNavigationView.h"
#include "KTImageGroupView.h"
#include "KTImageMO.h"
#include "KTImagesGroupsView.h"
#include "KTImageStorage.h"
#include "KTImageView.h"
#include "KTModeChrome.h"
#include "KTModeToolbar.h"
#include "KTPredicate.h"
#include "KTProgressWindowController.h"
#include "KTResizablePopUpButton.h"
#include "KTResolveGroupViewController.h"
#include "KTSearchSettings.h"
#include "KTSimilarImagesGroupsView.h"
#include "KTSortDescriptor.h"
#include "KTTaskNotifications.h"
#include "KTTasksNotifier.h"
#include "KTTimeRangePopoverWindowController.h"
#include "KTUserDefaults.h"
#include "KTUtils.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

// Both the filter's key on the catalogue and the name of the notification the catalogue posts when
// that filtered list changes, so registering, removing and observing the list all use this one
// value.
const QString kGrouppedImagesFilterID = QStringLiteral("GrouppedImages");
// The prefix of this mode's per-mode defaults keys, which therefore read "Duplicates_sortKey",
// "Duplicates_accuracyLevel" and so on.
const QString kDuplicatesModeID = QStringLiteral("Duplicates");
/// The expert settings last applied, as a settings property list (the keys of a settings file).
const QString kManualSearchSettingsKey = QStringLiteral("manualSearchSettings");
// Per-mode defaults key of the time range. Its registered default is 0.0, which
// searchSettingsDescription() shows as "no time limit".
const QString kTimeRangeKey = QStringLiteral("timeRange");

// The sort pop-up's tags in order: tag 0 is "creationDate" and tag 3 is "size". sortKeyForTag()
// and tagForSortKey() map through this one list in both directions.
const QStringList &sortKeysByTag()
{
    static const QStringList s_keys{QStringLiteral("creationDate"), QStringLiteral("modificationDate"),
                                    QStringLiteral("name"), QStringLiteral("size")};
    return s_keys;
}

} // namespace

// The groups screen is built first, then the control strip on it, then the accuracy control on the
// strip's button and the settings. initialize() runs last because it reaches m_controls and
// m_accuracy through this class's overrides.
KTDuplicatesImagesModeController::KTDuplicatesImagesModeController(QObject *parent)
    : KTGroupModeController(new KTSimilarImagesGroupsView, parent),
      m_controls(new KTSimilarGroupsControls(screen(), this)),
      m_accuracy(new KTAccuracyControl(m_controls->accuracyButton(), settings(), this))
{
    using C = KTSimilarGroupsControls;
    using M = KTDuplicatesImagesModeController;
    // Each control of the strip runs its command; the accuracy button toggles the popover.
    connect(m_controls, &C::sortKeyChosen, this, &M::onSwitchSortKey);
    connect(m_controls, &C::sortOrderClicked, this, &M::onSwitchSortOrder);
    connect(m_controls, &C::accuracyClicked, m_accuracy, [this] { m_accuracy->showOrHide(); });
    connect(m_controls, &C::notSimilarClicked, this, &M::onNotDuplicate);
    connect(m_controls, &C::rejectClicked, this, &M::onToTrash);
    connect(m_controls, &C::deleteGroupClicked, this, &M::onDeleteGroup);
    connect(m_controls, &C::resolveClicked, this, &M::onResolveGroup);
    // The first handler runs when a level is chosen. It keeps the place and resets the selection,
    // loads that level's settings into the expert window, then starts the search at the new level.
    // The second only brings the window's settings in line with the level. The third opens the
    // expert window.
    m_accuracy->setHandlers(
        [this] {
            startSearchKeepingPlace();
            updateAccuracySettings();
            applySettingsWithAccuracy(m_accuracy->level());
        },
        [this] { updateAccuracySettings(); }, [this] { onShowSearchSettings(nullptr); });
    initialize();
}

KTDuplicatesImagesModeController::~KTDuplicatesImagesModeController()
{
    // The subscriptions end before anything else is torn down. During the destructor body the
    // QPointer guards in the callbacks are still non-null, so a late notification would otherwise
    // reach a half-destroyed mode.
    stopObservingNotificationsFromImageStorage();
    // The popover reports to the control, which calls back into the mode: it goes first.
    delete m_accuracy;
    // The views call back into the mode, so they are deleted here while the mode is still whole.
    chrome().destroyView();
}

QString KTDuplicatesImagesModeController::modeID() const
{
    return kDuplicatesModeID;
}

QString KTDuplicatesImagesModeController::imagesFilterID() const
{
    return kGrouppedImagesFilterID;
}

// ---- Set-up ----

void KTDuplicatesImagesModeController::initialize()
{
    // The base's set-up runs registerDefaults() and bindDefaultsValues() through this class's
    // overrides. So by the next lines the control already holds the stored level that the popover
    // and updateAccuracySettings() read.
    KTGroupModeController::initialize();
    screen().groupsView()->setEmptyMessage(tr("No Similar Images"));
    m_accuracy->createPopover();
    updateAccuracySettings();
}

void KTDuplicatesImagesModeController::registerActions()
{
    KTGroupModeController::registerActions();
    // Ctrl+Return resolves the selected group; the action is enabled only while canResolve()
    // answers true.
    actions().add(KTModeCommand::ResolveGroup, {tr("Resolve Group"),
                                                {QKeySequence(QStringLiteral("Ctrl+Return"))},
                                                [this] { onResolveGroup(nullptr); },
                                                [this] { return canResolve(); }});
}

void KTDuplicatesImagesModeController::registerDefaults()
{
    KTGroupModeController::registerDefaults();
    // A stored accuracy of 3 becomes preset index 2 in updateAccuracySettings(), the one that
    // comment names "normal". A time range of 0.0 means no time limit.
    userDefaults().registerDefaults({
        {defaultsKeyPathForKey(QStringLiteral("accuracyLevel")), 3},
        {defaultsKeyPathForKey(kTimeRangeKey), 0.0},
    });
}

void KTDuplicatesImagesModeController::bindDefaultsValues()
{
    KTGroupModeController::bindDefaultsValues();
    // Reads the stored accuracy level into the control and follows later changes of it.
    m_accuracy->bindStoredLevel();
}

// ---- Catalogue ----

QVariantMap KTDuplicatesImagesModeController::imagesFilter() const
{
    // An image is listed when it has a group and is not rejected. A rejected state of "unknown"
    // counts as not rejected, and objects that are not images are left out.
    const KTPredicate inGroup = KTPredicate::fromCallback([](const KTStoreObject &object) {
        const auto *image = dynamic_cast<const KTImageMO *>(&object);
        return image && image->group() && !image->rejected().value_or(false);
    });
    // The list is sorted by the mode's sort key and order; applySortChange() registers the filter
    // again so the catalogue keeps the new order.
    return {
        {kFilterPredicateKey, QVariant::fromValue(inGroup)},
        {kFilterSortDescriptorsKey, QVariant::fromValue(imagesSortDescriptors())},
        {kShouldApplyPredicateAfterFetch, true},
    };
}

void KTDuplicatesImagesModeController::setImageStorage(KTImageStorage *storage)
{
    // An unchanged catalogue returns at once, so the filter is not registered twice and the
    // observers are not rebuilt.
    KTImageStorage *previous = imageStorage();
    if (storage == previous)
        return;
    // The old catalogue's observers and filter are removed before the base stores the new one,
    // because imageStorage() answers the new catalogue from then on.
    stopObservingNotificationsFromImageStorage();
    if (previous)
        previous->removeFilterWithID(kGrouppedImagesFilterID);
    KTGroupModeController::setImageStorage(storage);
    observeNotificationsFromImageStorage(storage);
    if (storage)
        storage->setFilter(imagesFilter(), kGrouppedImagesFilterID);
    // The catalogue's own searches use the mode's time range too.
    handTimeRangeToCatalogue();
    // Custom settings applied before the last quit stay those of the searches to come.
    if (m_accuracy->level() == int(KTAccuracyPopoverWindowController::kManualLevel))
        giveSearchTheManualSettings();
}

void KTDuplicatesImagesModeController::observeNotificationsFromImageStorage(KTImageStorage *storage)
{
    if (!storage)
        return;
    KTNotificationCenter &center = KTNotificationCenter::defaultCenter();
    // A notification arriving after the mode is destroyed finds the QPointer null and does
    // nothing.
    const QPointer<KTDuplicatesImagesModeController> self(this);
    // Three subscriptions, each limited to this catalogue as sender: changes of the filtered list,
    // resolved groups and changed groups.
    m_listObserver =
        center.addObserver(kGrouppedImagesFilterID, storage, [self](const KTNotification &notification) {
            if (self)
                self->grouppedImagesListDidChange(notification.userInfo);
        });
    m_resolvedObserver = center.addObserver(KTImageGroupResolvedInfo::name(), storage,
                                            [self](const KTNotification &notification) {
                                                if (self)
                                                    self->groupWasResolved(notification);
                                            });
    m_groupsObserver = center.addObserver(KTImageGroupsDidChangeInfo::name(), storage,
                                          [self](const KTNotification &notification) {
                                              if (self)
                                                  self->groupsDidChange(notification.userInfo);
                                          });
}

void KTDuplicatesImagesModeController::stopObservingNotificationsFromImageStorage()
{
    // Called both before a catalogue switch and from the destructor.
    m_listObserver.reset();
    m_resolvedObserver.reset();
    m_groupsObserver.reset();
}

void KTDuplicatesImagesModeController::grouppedImagesListDidChange(const QVariantMap &userInfo)
{
    using Info = KTFilteredListChangedInfo;
    // A merge is patched into m_groups in place; when the patch cannot be made (updateImages()
    // false) the whole list is rebuilt later. Images that left or moved are both removed from
    // their old places.
    if (updatesInPlace() && Info::isMerge(userInfo)) {
        if (m_groups.updateImages(Info::joinedImages(userInfo),
                                  Info::leftImages(userInfo) + Info::movedImages(userInfo),
                                  listAfterChange()))
            showChangedList();
        else
            markNeedsReload();
        return;
    }
    // One change of the catalogue can post both notifications; the second finds nothing new.
    if (listInputsChanged())
        markNeedsReload();
}

void KTDuplicatesImagesModeController::groupsDidChange(const QVariantMap &userInfo)
{
    using Info = KTImageGroupsDidChangeInfo;
    if (updatesInPlace() && Info::namesGroups(userInfo)) {
        const qsizetype count = m_groups.size();
        // Groups are added and removed in place. The screen is redrawn only when the number of
        // groups changed; a change that keeps the count updates m_groups silently.
        if (!m_groups.updateGroups(Info::insertedGroups(userInfo), Info::deletedGroups(userInfo),
                                   listAfterChange()))
            markNeedsReload();
        else if (m_groups.size() != count)
            showChangedList();
        return;
    }
    if (listInputsChanged())
        markNeedsReload();
}

bool KTDuplicatesImagesModeController::updatesInPlace() const
{
    // In-place patches need a catalogue, a visible screen, no pending reload and an existing
    // order. Otherwise the full rebuild that follows covers the change.
    return imageStorage() && isViewShown() && !isNeedReload() && m_groups.hasOrder();
}

KTSimilarGroupList::ListAfterChange KTDuplicatesImagesModeController::listAfterChange() const
{
    KTImageStorage *storage = imageStorage();
    // The filter's sort descriptors (empty when the filter is not registered) and the catalogue's
    // kept count. The catalogue is not null-checked here: callers reach this only after
    // updatesInPlace() checked it.
    return {storage->filterForID(kGrouppedImagesFilterID)
                .value_or(QVariantMap())
                .value(kFilterSortDescriptorsKey)
                .value<QList<KTSortDescriptor>>(),
            storage->keptCountForFilterWithID(kGrouppedImagesFilterID)};
}

bool KTDuplicatesImagesModeController::listInputsChanged() const
{
    KTImageStorage *storage = imageStorage();
    // With no catalogue this always answers true, so a reload is marked.
    return !storage || m_groups.differsFrom(storage->groups(),
                                            storage->imagesFilteredByFilterWithID(kGrouppedImagesFilterID));
}

void KTDuplicatesImagesModeController::taskDidFinish(const QString &taskName)
{
    // The finished search settles the cancel watch first. It then falls through, so the base still
    // handles the task.
    if (taskName == kSearchDuplicatesTaskName)
        appliedSearchDidFinish();
    if (taskName == kLoadImagesTaskName) {
        // An import ends with the first group selected, after the handler has returned so the
        // lists are current; a place kept through its search belonged to the session before.
        dropKeptPlace();
        // The reset waits for the next turn of the event loop; the base is not told of this task.
        QTimer::singleShot(0, this, [this] { resetGroupsSelection(); });
        return;
    }
    KTGroupModeController::taskDidFinish(taskName);
}

bool KTDuplicatesImagesModeController::keepsPlaceThrough(const QString &taskName) const
{
    // Only this mode's duplicate search keeps the user's place; every other task does not.
    return taskName == kSearchDuplicatesTaskName;
}

QString KTDuplicatesImagesModeController::activeImageAbsentMessage() const
{
    return QStringLiteral("Error: Active image absent in selected group");
}

void KTDuplicatesImagesModeController::markNeedsReload()
{
    // While shown, setNeedsReload() reloads at once and clears the mark, so the method returns
    // here. Only a hidden mode goes on to the quiet rebuild below.
    setNeedsReload();
    if (!isNeedReload())
        return;
    // Hidden: a fresh full sort that touches neither the views nor the delegate, so the mode
    // button's badge counts the current groups.
    m_groups.forgetOrder();
    reloadGrouppedImagesShouldReloadGroupsView(false);
    updateModeButtonBadge();
}

void KTDuplicatesImagesModeController::rootViewDidUnhide()
{
    // Shown again: the groups are sorted afresh.
    if (m_groups.isOrderOutOfDate()) {
        m_groups.forgetOrder();
        markNeedsReload();
    }
    KTGroupModeController::rootViewDidUnhide();
}

// ---- The list ----

void KTDuplicatesImagesModeController::reloadGrouppedImages()
{
    // A list that is still ordered and whose catalogue inputs are unchanged is kept as it is.
    if (m_groups.hasOrder() && !listInputsChanged())
        return;
    reloadGrouppedImagesShouldReloadGroupsView(false);
}

void KTDuplicatesImagesModeController::reloadGrouppedImagesShouldReloadGroupsView(bool reloadView)
{
    KTImageStorage *storage = imageStorage();
    // Without a catalogue the list is rebuilt empty, which gives zero groups and an empty badge.
    m_groups.rebuild(storage ? storage->groups() : QList<KTImageGroupMO *>(),
                     storage ? storage->imagesFilteredByFilterWithID(kGrouppedImagesFilterID)
                             : QList<KTImageMO *>(),
                     {sortKey(), sortOrder()});
    // Only a shown rebuild reloads the groups view and runs listDidChange(); markNeedsReload()
    // passes false.
    if (reloadView) {
        screen().reloadGroupsView();
        listDidChange();
    }
}

KTImageGroupMO *KTDuplicatesImagesModeController::selectedGroupMO() const
{
    const std::optional<qsizetype> index = selectedGroupIndex();
    // Null for no index, a negative index or one past the end; with 3 groups, index 3 answers
    // null.
    if (!index || *index < 0 || *index >= m_groups.size())
        return nullptr;
    KTImageGroupMO *group = m_groups.groups().at(*index).group.get();
    // While the resolved message holds the list back, its resolved group is already deleted.
    return group && !group->isDeleted() ? group : nullptr;
}

// ---- Group selection ----

void KTDuplicatesImagesModeController::setSelectedGroupIndex(std::optional<qsizetype> index)
{
    // The base stores the index; the identifier then follows it, which may reset the image
    // selection.
    KTGroupModeController::setSelectedGroupIndex(index);
    updateSelectedGroupID();
}

void KTDuplicatesImagesModeController::updateSelectedGroupID()
{
    const QString previous = m_selectedGroupID;
    const std::optional<qsizetype> index = selectedGroupIndex();
    // An index out of range gives an empty identifier. That always resets the images to the first,
    // because the test below passes for an empty identifier.
    m_selectedGroupID =
        index && *index >= 0 && *index < m_groups.size() ? m_groups.groups().at(*index).groupID : QString();
    // Another group starts on its first image; the same group keeps its selection.
    if (m_selectedGroupID.isEmpty() || m_selectedGroupID != previous) {
        // Example: moving from group 2 to group 5 makes image 0 active and the only one selected;
        // selecting group 2 again keeps its selection.
        setActiveImageIndex(0);
        setSelectedImagesIndexes({0});
    }
}

// The base setter is called directly in steps 1 and 2, so the image selection is not reset midway;
// updateSelectedGroupID() runs once at the end. Example: group "x" was at index 4 of 5 and is
// gone, and 3 groups remain. indexOf finds nothing, 4 >= 3 gives the last index 2, and step 3
// takes group 2's identifier and resets its images. With no groups at all, step 2 sets index 0
// against a count of 0.
void KTDuplicatesImagesModeController::validateGroupSelection()
{
    const qsizetype count = m_groups.size();
    const auto last = [count]() -> std::optional<qsizetype> {
        return count > 0 ? std::optional<qsizetype>(count - 1) : std::nullopt;
    };
    // 1. The selected group at its new place; the position it had (or the last) when it is gone.
    if (!m_selectedGroupID.isEmpty()) {
        if (const std::optional<qsizetype> found = m_groups.indexOf(m_selectedGroupID))
            KTGroupModeController::setSelectedGroupIndex(*found);
        const std::optional<qsizetype> index = selectedGroupIndex();
        if (!index || *index >= count)
            KTGroupModeController::setSelectedGroupIndex(last());
    }
    // 2.
    const std::optional<qsizetype> index = selectedGroupIndex();
    if (!index)
        KTGroupModeController::setSelectedGroupIndex(0);
    else if (*index >= count || *index < 0)
        KTGroupModeController::setSelectedGroupIndex(last());
    // 3.
    updateSelectedGroupID();
}

void KTDuplicatesImagesModeController::adjustGroupSelection()
{
    // While a reload is pending, m_groups may not match the screen, so nothing is adjusted.
    if (isNeedReload())
        return;
    // Only the groups overview shows the group highlight; the other sub-modes just load the
    // group's images below.
    if (UIMode() == kUIModeGroups) {
        screen().groupsView()->setSelectedGroupIndex(selectedGroupIndex());
        if (!doesNotScrollSelectionToVisible())
            screen().groupsView()->scrollSelectedGroupToVisible();
    }
    reloadImages();
    updateInfoView();
    validateCompareModeButton();
    adjustSelectAllButtonVisibility();
    validateFlagAndShareButtons();
}

// The group first, then the paths of the selected images, then the image list's selection, each
// reading what the step before it set.
void KTDuplicatesImagesModeController::adjustSelection()
{
    adjustGroupSelection();
    updateSelectedImagesPaths();
    adjustImagesSelectionFromImageListView(nullptr);
}

void KTDuplicatesImagesModeController::resetGroupsSelection()
{
    // Clearing the identifier first makes group 0 count as a new group, so its first image becomes
    // the active one.
    m_selectedGroupID.clear();
    setSelectedGroupIndex(0);
    adjustSelection();
}

void KTDuplicatesImagesModeController::startSearchKeepingPlace()
{
    // keepPlace() runs while the old selection still stands. Setting index 0 stores group 0's
    // identifier, which is then cleared, so validateGroupSelection() skips its step 1 until the
    // new groups arrive.
    keepPlace();
    // The search replaces every group: the selection starts over until it has ended.
    setSelectedGroupIndex(0);
    m_selectedGroupID.clear();
}

void KTDuplicatesImagesModeController::imagesGroupsViewSelectionDidChange(KTImagesGroupsView *view)
{
    // The view's selection is taken as the mode's, then the screen and the flag and share buttons
    // follow it.
    setSelectedGroupIndex(view->selectedGroupIndex());
    adjustGroupSelection();
    adjustFlagImageButtonState();
    adjustShareButtonState();
}

void KTDuplicatesImagesModeController::imagesGroupsViewDoubleClickedInGroupAtIndex(KTImagesGroupsView *view,
                                                                                   qsizetype)
{
    // A double click opens the clicked group in the "Group" sub-mode.
    setSelectedGroupIndex(view->selectedGroupIndex());
    setUIMode(kUIModeGroup);
    adjustUI();
}

// ---- View rules ----

QStringList KTDuplicatesImagesModeController::selectedGroupInfoStrings() const
{
    const std::optional<qsizetype> index = selectedGroupIndex();
    if (!index || *index < 0 || *index >= m_groups.size())
        return {};
    // Two lines: the number of images in the group, and its stored size as a byte count.
    const KTSimilarGroupRecord &record = m_groups.groups().at(*index);
    const int count = int(record.images.size());
    return {count == 1 ? tr("Group of 1 similar image") : tr("Group of %n similar images", nullptr, count),
            KTUtils::stringFromByteCount(qint64(record.groupSize))};
}

QString KTDuplicatesImagesModeController::modeButtonBadge() const
{
    // Example: 42 groups show "42", 1000 or more show "999+", and no groups show no badge.
    const qsizetype count = m_groups.size();
    if (count == 0)
        return {};
    return count < 1000 ? QString::number(count) : QStringLiteral("999+");
}

void KTDuplicatesImagesModeController::adjustUIVisibleElements()
{
    KTGroupModeController::adjustUIVisibleElements();
    // The strip shows the controls of the sub-mode on screen.
    m_controls->showSubMode(UIMode());
}

void KTDuplicatesImagesModeController::validateUIVisibleElements()
{
    KTGroupModeController::validateUIVisibleElements();
    // An unknown stored key shows tag 0; the order button is pushed when the order is descending.
    m_controls->showSort(tagForSortKey(sortKey()), !sortOrder());
    // The group actions follow the list (and the resolved message).
    m_controls->setGroupActionsEnabled(!m_groups.isEmpty());
}

void KTDuplicatesImagesModeController::setUIEnabled(bool enabled)
{
    KTGroupModeController::setUIEnabled(enabled);
    // The sort pop-ups are enabled and disabled with the rest of the mode's controls.
    m_controls->setSortEnabled(enabled);
}

// ---- Resolution ----

void KTDuplicatesImagesModeController::resolveSelectedGroup()
{
    KTImageStorage *storage = imageStorage();
    // Nothing without a catalogue, or without a selected group that is still undeleted.
    if (KTImageGroupMO *group = selectedGroupMO(); group && storage)
        storage->resolveGroups({group});
}

bool KTDuplicatesImagesModeController::hasFlaggedImages() const
{
    const QList<KTImageMO *> list = images();
    // An image whose pick is unknown counts as not picked.
    return std::any_of(list.begin(), list.end(),
                       [](const KTImageMO *image) { return image->picked().value_or(false); });
}

void KTDuplicatesImagesModeController::deleteUnflaggedImagesAndResolve()
{
    KTImageStorage *storage = imageStorage();
    // The group is read once: rejecting its images rebuilds the list, after which the selection
    // may stand on another group.
    KTImageGroupMO *group = selectedGroupMO();
    if (!storage || !group)
        return;
    // Example: a group of 4 with 1 picked rejects the other 3 and resolves the group, which keeps
    // the pick.
    QList<KTImageMO *> unpicked;
    for (KTImageMO *image : images()) {
        if (!image->picked().value_or(false))
            unpicked.append(image);
    }
    storage->decide(KTDecision::Reject, unpicked);
    // Rejecting every image resolves the group already (and deletes it).
    if (!group->isDeleted())
        storage->resolveGroups({group});
}

void KTDuplicatesImagesModeController::onDeleteGroup(QObject *)
{
    KTImageStorage *storage = imageStorage();
    KTImageGroupMO *group = selectedGroupMO();
    if (!storage || !group)
        return;
    // In the groups overview with nothing picked, the whole group is deleted. In any other
    // sub-mode, or when something is picked, the unpicked images are rejected and the group
    // resolved.
    if (UIMode() == kUIModeGroups && !hasFlaggedImages())
        storage->deleteGroups({group});
    else
        deleteUnflaggedImagesAndResolve();
}

void KTDuplicatesImagesModeController::onNotDuplicate(QObject *)
{
    KTImageStorage *storage = imageStorage();
    if (!storage)
        return;
    QList<KTImageMO *> taken;
    // In "Compare" only the active image leaves its group; elsewhere every selected index that has
    // an image does.
    if (UIMode() == kUIModeCompare) {
        if (KTImageMO *active = activeImageMO())
            taken.append(active);
    } else {
        for (qsizetype index : selectedImagesIndexes()) {
            if (KTImageMO *image = imageAtIndex(index))
                taken.append(image);
        }
    }
    if (!taken.isEmpty())
        storage->deleteImagesFromGroups(taken);
}

void KTDuplicatesImagesModeController::groupWasResolved(const KTNotification &notification)
{
    // Only a resolution of the selected group, seen from inside a group while the screen is shown,
    // moves the user on.
    if (!isViewShown() || UIMode() == kUIModeGroups)
        return;
    KTImageGroupMO *resolved = KTImageGroupResolvedInfo::resolvedGroup(notification.userInfo);
    if (!resolved || resolved != selectedGroupMO())
        return;
    // The message only says what happened: from this moment the screen, the keys and the buttons
    // are the next group's, so a key pressed while it shows acts on the group the user sees.
    KTResolveGroupViewController::showInView(view(), {});
    // The list still holds the resolved group: it is deleted once this notification is heard,
    // and the rebuild that follows finds the selected group again by its identifier.
    const qsizetype count = m_groups.size();
    const std::optional<qsizetype> current = selectedGroupIndex();
    if (count < 2 || !current)
        return;
    // The next group, or the previous one when the resolved group was last. Example: 5 groups with
    // index 4 gives target 3, pushed from the top. A list of one group stays where it is.
    const qsizetype target = *current + 1 < count ? *current + 1 : *current - 1;
    // "Compare" cannot show a neighbour of one image: the mode shows it as one image instead.
    if (!isSwitchAvailableToGroupWithIndex(target)) {
        setUIMode(kUIModeImage);
        adjustUI();
    }
    switchToGroupAtIndex(target, target > *current ? KTGroupSwitchAnimation::PushFromBottom
                                                   : KTGroupSwitchAnimation::PushFromTop);
}

// ---- Sorting ----

QString KTDuplicatesImagesModeController::sortKeyForTag(int tag)
{
    // A tag past the list gives an empty key, which onSwitchSortKey() ignores.
    return sortKeysByTag().value(tag);
}

int KTDuplicatesImagesModeController::tagForSortKey(const QString &key)
{
    // An unknown key (indexOf -1) becomes tag 0.
    return std::max(0, int(sortKeysByTag().indexOf(key)));
}

void KTDuplicatesImagesModeController::applySortChange()
{
    // The kept order is dropped so the rebuild below sorts afresh. The rebuild follows the new
    // filter, and the validation finds the selected group at its new place by its identifier.
    m_groups.forgetOrder();
    // The catalogue keeps the filter's list in the new order.
    if (KTImageStorage *storage = imageStorage())
        storage->setFilter(imagesFilter(), kGrouppedImagesFilterID);
    reloadGrouppedImagesShouldReloadGroupsView(true);
    validateGroupSelection();
    adjustGroupSelection();
    validateImagesSelection();
    adjustImagesSelectionFromImageListView(nullptr);
}

void KTDuplicatesImagesModeController::onSwitchSortKey(QObject *)
{
    const QString key = sortKeyForTag(m_controls->switchSortKeyButton()->selectedTag());
    if (key.isEmpty() || key == sortKey())
        return;
    setSortKey(key);
    applySortChange();
}

void KTDuplicatesImagesModeController::onSwitchSortOrder(QObject *)
{
    // Pushed means descending; an unchanged order does nothing.
    const bool ascending = !m_controls->switchSortOrderButton()->isPushed();
    if (ascending == sortOrder())
        return;
    setSortOrder(ascending);
    applySortChange();
}

// ---- The search: accuracy, expert settings, time range ----

void KTDuplicatesImagesModeController::updateAccuracySettings()
{
    KTDuplicatesSearchSettingsController &window = KTDuplicatesSearchSettingsController::sharedController();
    const int level = m_accuracy->level();
    // At the manual level, settings stored from the last apply are shown in the window and given
    // to the search. When none are stored, or they cannot be read, the level's preset is loaded
    // instead.
    if (level == int(KTAccuracyPopoverWindowController::kManualLevel)) {
        const QVariantMap kept =
            userDefaults().dictionaryForKey(defaultsKeyPathForKey(kManualSearchSettingsKey));
        if (const std::unique_ptr<KTSearchSettings> settings =
                kept.isEmpty() ? nullptr : settingsFromPropertyList(kept)) {
            // The window shows the settings the groups were made with, and the search keeps them.
            window.setSearchSettings(*settings);
            giveSearchTheManualSettings();
            return;
        }
    }
    // Levels 1 to 5 are the presets "lowest" to "highest"; anything else is "normal".
    const int index = level >= 1 && level <= 5 ? level - 1 : 2;
    window.loadSettingsFromPath(presetPathForIndex(index));
}

void KTDuplicatesImagesModeController::giveSearchTheManualSettings()
{
    KTImageStorage *storage = imageStorage();
    // The seeker is looked up among the catalogue's children; nothing happens without a catalogue
    // or a seeker.
    if (auto *seeker = storage ? storage->findChild<KTDuplicatesSeeker *>() : nullptr)
        seeker->setManualSearchSettings(
            *KTDuplicatesSearchSettingsController::sharedController().searchSettingsPtr());
}

void KTDuplicatesImagesModeController::onShowSearchSettings(QObject *)
{
    KTDuplicatesSearchSettingsController::sharedController().showWindow(this);
}

void KTDuplicatesImagesModeController::applySettingsWithAccuracy(const QVariant &level)
{
    if (KTImageStorage *storage = imageStorage()) {
        // The catalogue's own searches (a file changed on disk) search as this one did.
        storage->setAccuracyLevel(level);
        storage->findImagesDuplicatesWithSimilarityLevel(level, timeRange());
    }
}

void KTDuplicatesImagesModeController::applySettings()
{
    if (!imageStorage())
        return;
    // The settings are noted before anything changes, so that a cancel can put them back.
    const KTSimilarGroupsSettings before = searchSettingsInForce();
    // The search reads the manual settings from its seeker: give it those of the window. They are
    // the mode's accuracy from now on, for a change of time range too, and after the next launch.
    giveSearchTheManualSettings();
    // The window's settings are saved per mode under "manualSearchSettings", which
    // updateAccuracySettings() reads at the next launch.
    saveDefaultsValue(
        KTDuplicatesSearchSettingsController::sharedController().searchSettingsPtr()->toPropertyList(),
        kManualSearchSettingsKey);
    m_accuracy->setLevel(int(KTAccuracyPopoverWindowController::kManualLevel));
    watchForCancel(before);
    startSearchKeepingPlace();
    applySettingsWithAccuracy(m_accuracy->level());
}

void KTDuplicatesImagesModeController::watchForCancel(const KTSimilarGroupsSettings &before)
{
    // The observer listens to a cancel from any sender and only marks the search. It removes
    // itself at the first cancel, and a new watch replaces any earlier one.
    m_appliedSearch = AppliedSearch{before, searchSettingsInForce(), false};
    m_cancelObserver = KTNotificationCenter::defaultCenter().addObserver(
        kProgressDidCancelNotification, nullptr, [this](const KTNotification &) {
            m_cancelObserver.reset();
            if (m_appliedSearch)
                m_appliedSearch->cancelled = true;
        });
}

void KTDuplicatesImagesModeController::appliedSearchDidFinish()
{
    m_cancelObserver.reset();
    // The pending search is taken out before any check, so each applied search is settled only
    // once.
    const std::optional<AppliedSearch> search = std::exchange(m_appliedSearch, std::nullopt);
    KTImageStorage *storage = imageStorage();
    if (!search || !search->cancelled || !storage)
        return;
    // A search the Cancel stopped leaves the groups of the settings before it, which are put back
    // (as the popovers of accuracy and time range put theirs back). Looked at once the search has
    // ended: one that landed as the user cancelled keeps its settings, those of its groups.
    const std::optional<KTSimilarGroupsSettings> noted =
        KTSimilarGroupsSettings::fromBytes(storage->similarGroupsSettings());
    // Settings the catalogue cannot read also count as different, so the earlier ones are put
    // back.
    if (!noted || *noted != search->applied)
        putBackSearchSettings(search->before);
}

KTSimilarGroupsSettings KTDuplicatesImagesModeController::searchSettingsInForce() const
{
    KTSimilarGroupsSettings settings;
    settings.level = KTSimilarGroupsSettings::searchLevel(m_accuracy->level());
    settings.timeRange = timeRange();
    if (settings.isManual()) {
        KTImageStorage *storage = imageStorage();
        const auto *seeker = storage ? storage->findChild<KTDuplicatesSeeker *>() : nullptr;
        // The seeker's manual settings are preferred; the window's are used when there is no
        // seeker.
        settings.manualSettings =
            seeker ? seeker->manualSearchSettings()
                   : *KTDuplicatesSearchSettingsController::sharedController().searchSettingsPtr();
    }
    return settings;
}

void KTDuplicatesImagesModeController::putBackSearchSettings(const KTSimilarGroupsSettings &settings)
{
    // The manual settings are saved before the level changes, because updateAccuracySettings()
    // reads them from the defaults at the manual level.
    if (settings.isManual())
        saveDefaultsValue(settings.manualSettings.toPropertyList(), kManualSearchSettingsKey);
    m_accuracy->setLevel(settings.level);
    // The expert window shows them, and at level 0 the search takes them.
    updateAccuracySettings();
    // Both the stored range and the popover's display are set.
    timeRangeControl().setTimeRange(settings.timeRange);
    timeRangeControl().showRange(settings.timeRange);
    if (KTImageStorage *storage = imageStorage())
        storage->setAccuracyLevel(settings.level);
    handTimeRangeToCatalogue();
}

QString KTDuplicatesImagesModeController::searchSettingsDescription() const
{
    const QString range =
        timeRange() > 0.0 && timeRangePopover() ? timeRangePopover()->timeRangeString() : QString();
    return range.isEmpty() ? tr("accuracy %1, no time limit").arg(m_accuracy->levelName())
                           : tr("accuracy %1, time range %2").arg(m_accuracy->levelName(), range);
}

// ---- Time range ----

QList<double> KTDuplicatesImagesModeController::timeRanges() const
{
    return KTTimeRangePopoverWindowController::defaultTimeRanges();
}

QStringList KTDuplicatesImagesModeController::timeRangesStrings() const
{
    return KTTimeRangePopoverWindowController::defaultTimeRangesStrings();
}

QString KTDuplicatesImagesModeController::timeRangeDescription() const
{
    return tr("Only photos, taken within selected time range will be analized for duplicates & similars.");
}

void KTDuplicatesImagesModeController::timeRangeWasChosen()
{
    // The search uses the current accuracy level with the newly chosen range.
    startSearchKeepingPlace();
    if (KTImageStorage *storage = imageStorage())
        storage->findImagesDuplicatesWithSimilarityLevel(m_accuracy->level(), timeRange());
}

void KTDuplicatesImagesModeController::handTimeRangeToCatalogue()
{
    // The catalogue's own searches use the same range.
    if (KTImageStorage *storage = imageStorage())
        storage->setTimeRange(timeRange());
}

void KTDuplicatesImagesModeController::resetTimeRange()
{
    // Back to 0.0, no time limit; neither the catalogue nor a search is told here.
    timeRangeControl().setTimeRange(0.0);
    timeRangeControl().showRange(0.0);
}

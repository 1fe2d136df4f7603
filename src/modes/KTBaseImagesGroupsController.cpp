#include "KTBaseImagesGroupsController.h"

#include "KTModeChrome.h"
#include "KTAbstractButton.h"
#include "KTGroupModeScreen.h"
#include "KTBindingSource.h"
#include "KTCatalogModel.h"
#include "KTCatalogNotifications.h"
#include "KTFilteredImageLists.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTModeToolbar.h"
#include "KTMultiBindingsController.h"
#include "KTTasksNotifier.h"
#include "KTTimeGroupMO.h"
#include "KTTimeLineImagesGroupsView.h"
#include "KTTimeRangePopoverWindowController.h"
#include "KTUndoManager.h"
#include "KTUserDefaults.h"
#include "KTUtils.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

const QString kTimeRangeKey = QStringLiteral("timeRange");

/// Which time of an image orders its time group.
enum class GroupTime
{
    ShootingTime,
    CreationDate,
};

/// The images of `group` that are not rejected, by `time` ascending as a sort descriptor orders
/// them (no time first, a tie by object id), each time read once as a number: the descriptor's
/// comparison of values took most of a rebuild of the timeline.
QList<KTImageMO *> unrejectedImagesSortedBy(const KTTimeGroupMO *group, GroupTime time)
{
    struct Keyed
    {
        qint64 time;
        KTObjectID id;
        KTImageMO *image;
    };
    std::vector<Keyed> keyed;
    for (KTImageMO *image : group->images()) {
        if (image->rejected().value_or(false))
            continue;
        const QDateTime stamp = time == GroupTime::ShootingTime ? image->timeStamp() : image->creationDate();
        keyed.push_back({stamp.isValid() ? stamp.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
                         image->objectID(), image});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return a.time != b.time ? a.time < b.time : a.id < b.id;
    });
    QList<KTImageMO *> images;
    images.reserve(qsizetype(keyed.size()));
    for (const Keyed &entry : keyed)
        images.append(entry.image);
    return images;
}

} // namespace

KTBaseImagesGroupsController::KTBaseImagesGroupsController(QObject *parent)
    : KTGroupModeController(new KTTimeLineImagesGroupsView, parent)
{
    m_rejectNotSelectedButton = KTModeToolbar::roundButton(
        QStringLiteral("reject"), tr("Reject the images of the group that are not picked"),
        KTAbstractButton::Momentary, screen().groupActionsLayout()->parentWidget());
    m_rejectNotSelectedButton->setObjectName(QStringLiteral("rejectNotSelectedButton"));
    connect(m_rejectNotSelectedButton, &KTControl::clicked, this,
            [this] { onRejectNotSelected(m_rejectNotSelectedButton); });
    screen().groupActionsLayout()->addWidget(m_rejectNotSelectedButton);
    screen().groupActionsLayout()->addSpacing(10);
    screen().timeRangeButton()->setToolTip(tr("Shots taken closer together than this share a group"));
    // Gathers a burst of changes; a mode shown meanwhile rebuilds as it is shown.
    m_hiddenBuild.setSingleShot(true);
    m_hiddenBuild.setInterval(250);
    m_hiddenBuild.callOnTimeout(this, [this] {
        if (isNeedReload() && !isViewShown())
            reloadGrouppedImages();
    });
}

KTBaseImagesGroupsController::~KTBaseImagesGroupsController()
{
    m_listObserver.reset();
    m_groupsObserver.reset();
    m_rejectNotSelectedButtonMultibindingsController.reset();
    chrome().destroyView();
}

QString KTBaseImagesGroupsController::imagesFilterID() const
{
    return QString::fromLatin1(metaObject()->className());
}

QVariantMap KTBaseImagesGroupsController::imagesFilter() const
{
    return {
        {kFilterPredicateKey, QVariant::fromValue(imagesFilterPredicate())},
        {kFilterSortDescriptorsKey, QVariant::fromValue(imagesSortDescriptors())},
        {kShouldApplyPredicateAfterFetch, true},
    };
}

void KTBaseImagesGroupsController::initialize()
{
    KTGroupModeController::initialize();
    screen().groupsView()->setEmptyMessage(tr("No Images"));
    // The group selected at the last quit.
    const QVariant stored = userDefaults().objectForKey(QStringLiteral("kRestoredGroupIdx_") +
                                                        QString::fromLatin1(metaObject()->className()));
    if (stored.isValid() && stored.toLongLong() >= 0)
        setSelectedGroupIndex(qsizetype(stored.toLongLong()));
}

void KTBaseImagesGroupsController::registerActions()
{
    KTGroupModeController::registerActions();
    actions().add(KTModeCommand::ResolveGroup, {tr("Reject Unselected"),
                                                {QKeySequence(QStringLiteral("Ctrl+Return"))},
                                                [this] { onRejectNotSelected(nullptr); },
                                                [this] { return canRejectNotSelected(); }});
}

bool KTBaseImagesGroupsController::keyDownInView(const QKeyEvent &event)
{
    // Groups of one shot are common in a timeline: the arrows walk on into the neighbouring group
    // instead of stopping at the end of each.
    const bool plain = (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const std::optional<qsizetype> group = selectedGroupIndex();
    const std::optional<qsizetype> active = activeImageIndex();
    if (UIMode() == kUIModeImage && plain && group && active) {
        if (event.key() == Qt::Key_Right && *active + 1 >= images().size() && *group + 1 < groupCount()) {
            switchToGroupAtIndex(*group + 1, KTGroupSwitchAnimation::PushFromBottom);
            return true;
        }
        if (event.key() == Qt::Key_Left && *active == 0 && *group > 0) {
            switchToGroupAtIndex(*group - 1, KTGroupSwitchAnimation::PushFromTop);
            // Stepping back lands on the previous group's last shot.
            const qsizetype last = images().size() - 1;
            setSelectedImagesIndexes({last});
            setActiveImageIndex(last);
            updateSelectedImagesPaths();
            adjustImagesSelectionFromImageListView(nullptr);
            return true;
        }
    }
    return KTGroupModeController::keyDownInView(event);
}

void KTBaseImagesGroupsController::registerDefaults()
{
    KTGroupModeController::registerDefaults();
    userDefaults().registerDefaults({{defaultsKeyPathForKey(kTimeRangeKey), 300.0}});
}

// ---- Catalogue ----

void KTBaseImagesGroupsController::setImageStorage(KTImageStorage *storage)
{
    KTImageStorage *previous = imageStorage();
    if (storage == previous)
        return;
    m_listObserver.reset();
    m_groupsObserver.reset();
    if (previous)
        previous->removeFilterWithID(imagesFilterID());
    KTGroupModeController::setImageStorage(storage);
    observeNotificationsFromImageStorage(storage);
    if (storage)
        storage->setFilter(imagesFilter(), imagesFilterID());
    handTimeRangeToCatalogue();
}

void KTBaseImagesGroupsController::observeNotificationsFromImageStorage(KTImageStorage *storage)
{
    if (!storage)
        return;
    KTNotificationCenter &center = KTNotificationCenter::defaultCenter();
    const QPointer<KTBaseImagesGroupsController> self(this);
    m_listObserver =
        center.addObserver(imagesFilterID(), storage, [self](const KTNotification &notification) {
            if (self)
                self->filteredListDidChange(notification.userInfo);
        });
    m_groupsObserver =
        center.addObserver(KTTimeGroupsDidChangeInfo::name(), storage, [self](const KTNotification &) {
            if (self)
                self->setNeedsReload();
        });
}

void KTBaseImagesGroupsController::filteredListDidChange(const QVariantMap &userInfo)
{
    using Info = KTFilteredListChangedInfo;
    // The photos an undo (or a redo) brings back into the list are the ones the user asked for
    // back: the view goes to them, wherever the reject had sent it.
    const KTUndoManager *history = imageStorage() ? imageStorage()->undoManager() : nullptr;
    const QList<KTImageMO *> broughtBack =
        Info::isMerge(userInfo) && history && (history->isUndoing() || history->isRedoing())
            ? Info::joinedImages(userInfo)
            : QList<KTImageMO *>();
    if (!isNeedReload() && isViewShown() && Info::isMerge(userInfo) &&
        Info::movedImages(userInfo).isEmpty() &&
        updateGroupsOfImages(Info::joinedImages(userInfo) + Info::leftImages(userInfo))) {
        showChangedList();
    } else {
        // Shown, the rebuild runs at once and replaces whatever the update left half done.
        setNeedsReload();
    }
    if (!broughtBack.isEmpty() && isViewShown() && !isNeedReload())
        showFirstImageOf(broughtBack);
}

void KTBaseImagesGroupsController::showFirstImageOf(const QList<KTImageMO *> &images)
{
    const QSet<const KTImageMO *> wanted(images.cbegin(), images.cend());
    for (const ListedGroup &group : std::as_const(m_groups)) {
        for (KTImageMO *image : group.images.records()) {
            if (wanted.contains(image)) {
                setSelectedImages({image}, image, false);
                return;
            }
        }
    }
}

// ---- The list ----

QList<KTImageMO *> KTBaseImagesGroupsController::imagesForGroup(qsizetype index) const
{
    return index >= 0 && index < m_groups.size() ? m_groups.at(index).images.records() : QList<KTImageMO *>();
}

KTBaseImagesGroupsController::ListedGroup
KTBaseImagesGroupsController::listedGroup(const KTTimeGroupMO &group)
{
    // The images without a shooting time go by creation date.
    ListedGroup listed;
    listed.timeGroup = group.objectID();
    listed.withoutTimeStamp = group.timestampIsAbsent().value_or(false);
    const QList<KTImageMO *> images = unrejectedImagesSortedBy(
        &group, listed.withoutTimeStamp ? GroupTime::CreationDate : GroupTime::ShootingTime);
    if (!images.isEmpty())
        listed.firstTimeStamp = images.constFirst()->timeStamp();
    for (const KTImageMO *image : images)
        listed.bytes += qint64(image->size().value_or(0));
    listed.count = images.size();
    listed.images = images;
    return listed;
}

void KTBaseImagesGroupsController::reloadPostponed()
{
    if (!m_hiddenBuild.isActive())
        m_hiddenBuild.start();
}

void KTBaseImagesGroupsController::reloadGrouppedImages()
{
    KTImageStorage *storage = imageStorage();
    if (!storage) {
        clearGroupList();
        return;
    }
    // 1. The catalogue keeps the filter's list current once asked for.
    const QList<KTImageMO *> listed = storage->imagesFilteredByFilterWithID(imagesFilterID());
    const QList<KTTimeGroupMO *> timeGroups = storage->timeGroups();
    const auto same = [](const auto &a, const auto &b) {
        return a.constData() == b.constData() && a.size() == b.size();
    };
    if (m_builtFrom && same(m_builtFrom->first, timeGroups) && same(m_builtFrom->second, listed))
        return;
    // 2. Each time group's images that are not rejected, in shooting order; the group of the
    // images without a shooting time, by creation date, is held back for the end.
    QList<ListedGroup> groups;
    std::optional<ListedGroup> withoutTimeStamp;
    for (const KTTimeGroupMO *group : timeGroups) {
        ListedGroup listed = listedGroup(*group);
        if (listed.withoutTimeStamp)
            withoutTimeStamp = std::move(listed);
        else if (listed.count > 0)
            groups.append(std::move(listed));
    }
    // 3-4. The groups by the shooting time of their first image.
    std::stable_sort(groups.begin(), groups.end(), [](const ListedGroup &a, const ListedGroup &b) {
        return a.firstTimeStamp < b.firstTimeStamp;
    });
    if (withoutTimeStamp && withoutTimeStamp->count > 0)
        groups.append(std::move(*withoutTimeStamp));
    m_groups = std::move(groups);
    m_builtFrom.emplace(timeGroups, listed);
    indexGroups();
}

bool KTBaseImagesGroupsController::updateGroupsOfImages(const QList<KTImageMO *> &images)
{
    // Changed in place, the list is no longer the one a build made of the catalogue's lists: a
    // failed update leaves it half done.
    m_builtFrom.reset();
    // Each time group once; a deleted image or group (a session cleared, a regrouping) leaves the
    // groups to a rebuild.
    QList<const KTTimeGroupMO *> touched;
    QSet<KTObjectID> seen;
    for (const KTImageMO *image : images) {
        const KTTimeGroupMO *group = image->timeGroup();
        if (image->isDeleted() || !group || group->isDeleted())
            return false;
        if (!seen.contains(group->objectID())) {
            seen.insert(group->objectID());
            touched.append(group);
        }
    }
    for (const KTTimeGroupMO *group : std::as_const(touched)) {
        if (!placeGroup(listedGroup(*group)))
            return false;
    }
    return true;
}

bool KTBaseImagesGroupsController::placeGroup(ListedGroup group)
{
    const qsizetype index = m_indexOfTimeGroup.value(group.timeGroup, -1);
    const bool endsWithoutTimeStamp = !m_groups.isEmpty() && m_groups.constLast().withoutTimeStamp;
    if (index >= 0 && m_groups.at(index).withoutTimeStamp != group.withoutTimeStamp)
        return false;
    if (index >= 0 && group.count == 0) {
        m_groups.removeAt(index);
    } else if (index >= 0 &&
               (group.withoutTimeStamp || group.firstTimeStamp == m_groups.at(index).firstTimeStamp)) {
        // The same first shooting time keeps the place a stable sort gave the group.
        m_groups[index] = std::move(group);
    } else if (group.withoutTimeStamp) {
        // The group of the images without a shooting time comes last; a second one is the
        // rebuild's to place.
        if (group.count == 0)
            return true;
        if (endsWithoutTimeStamp)
            return false;
        m_groups.append(std::move(group));
    } else {
        if (index >= 0)
            m_groups.removeAt(index);
        else if (group.count == 0)
            return true;
        // After the groups shot earlier; a tie is the rebuild's, whose stable sort keeps the
        // catalogue's order among equal times.
        const auto begin = m_groups.begin();
        const auto end = m_groups.end() - (endsWithoutTimeStamp ? 1 : 0);
        const auto at = std::upper_bound(
            begin, end, group.firstTimeStamp,
            [](const QDateTime &time, const ListedGroup &listed) { return time < listed.firstTimeStamp; });
        if (at != begin && !(std::prev(at)->firstTimeStamp < group.firstTimeStamp))
            return false;
        m_groups.insert(at, std::move(group));
    }
    indexGroups();
    return true;
}

void KTBaseImagesGroupsController::indexGroups()
{
    m_groupsTotals = {};
    m_indexOfTimeGroup.clear();
    m_indexOfTimeGroup.reserve(m_groups.size());
    for (qsizetype index = 0; index < m_groups.size(); ++index) {
        const ListedGroup &group = m_groups.at(index);
        m_groupsTotals.images += group.count;
        m_groupsTotals.bytes += group.bytes;
        m_indexOfTimeGroup.insert(group.timeGroup, index);
    }
}

void KTBaseImagesGroupsController::clearGroupList()
{
    m_builtFrom.reset();
    m_groups.clear();
    m_indexOfTimeGroup.clear();
    m_groupsTotals = {};
}

KTTimeLineImagesGroupsView *KTBaseImagesGroupsController::timeLineView() const
{
    return static_cast<KTTimeLineImagesGroupsView *>(screen().groupsView());
}

QWidget *KTBaseImagesGroupsController::rejectNotSelectedButton() const
{
    return m_rejectNotSelectedButton;
}

// ---- Selection ----

void KTBaseImagesGroupsController::validateGroupSelection()
{
    // The same position stays selected. When it is gone: the group before the last group when
    // the user emptied that one (never the other end of the session), else the first group.
    const qsizetype count = m_groups.size();
    const std::optional<qsizetype> index = selectedGroupIndex();
    if ((!index || *index < 0 || *index >= count) && !selectGroupBeforeEmptiedLastGroup())
        setSelectedGroupIndex(count > 0 ? std::optional<qsizetype>(0) : std::nullopt);
}

void KTBaseImagesGroupsController::adjustGroupSelection()
{
    // The group list shows the selection in every sub-mode.
    screen().groupsView()->setSelectedGroupIndex(selectedGroupIndex());
    if (!doesNotScrollSelectionToVisible())
        screen().groupsView()->scrollSelectedGroupToVisible();
    storeGroupSelection();
    adjustSelectAllButtonVisibility();
}

void KTBaseImagesGroupsController::storeGroupSelection()
{
    reloadImages();
    validateCompareModeButton();
    adjustShareButtonState();
    adjustFlagImageButtonState();
    adjustRejectNotSelectedButtonState();
    updateInfoView();
    validateFlagAndShareButtons();
}

void KTBaseImagesGroupsController::validateImagesSelectionAfterGroupSwitch()
{
    validateImagesSelectionGroupChanged(true);
}

void KTBaseImagesGroupsController::imagesGroupsViewSelectionDidChange(KTImagesGroupsView *view)
{
    // The group opens where a move to it starts, not at the image position of the group before:
    // the photographer's keys after Space went from a photo they did not expect (and wrapped).
    if (view->selectedGroupIndex() != selectedGroupIndex())
        groupWasChosenInList();
    setSelectedGroupIndex(view->selectedGroupIndex());
    storeGroupSelection();
}

void KTBaseImagesGroupsController::adjustRejectNotSelectedButtonState()
{
    if (!m_rejectNotSelectedButtonMultibindingsController) {
        m_rejectNotSelectedButtonMultibindingsController = std::make_unique<KTMultiBindingsController>();
        connect(m_rejectNotSelectedButtonMultibindingsController.get(),
                &KTMultiBindingsController::boolValueChanged, this, [this](bool allPicked) {
                    if (m_rejectNotSelectedButton)
                        m_rejectNotSelectedButton->setButtonEnabled(!allPicked);
                });
    }
    QList<KTBindingSource> sources;
    for (KTImageMO *image : imagesForSelectedGroup())
        sources.append(KTBindingSource(image));
    m_rejectNotSelectedButtonMultibindingsController->bindBoolValueToObjects(sources,
                                                                             QStringLiteral("picked"));
    // Enabled unless every image is picked (an empty group leaves it enabled).
    m_rejectNotSelectedButton->setButtonEnabled(
        !m_rejectNotSelectedButtonMultibindingsController->boolValue());
}

QString KTBaseImagesGroupsController::activeImageAbsentMessage() const
{
    return QStringLiteral("Error active image absent in groupped images.");
}

// ---- View rules ----

QStringList KTBaseImagesGroupsController::selectedGroupInfoStrings() const
{
    const QList<KTImageMO *> group = images();
    qint64 bytes = 0;
    for (const KTImageMO *image : group)
        bytes += qint64(image->size().value_or(0));
    const int count = int(group.size());
    return {count == 1 ? tr("Group of 1 image") : tr("Group of %n images", nullptr, count),
            KTUtils::stringFromByteCount(bytes)};
}

void KTBaseImagesGroupsController::setAllGroupsInfoBarEnabled(bool enabled)
{
    KTGroupModeController::setAllGroupsInfoBarEnabled(enabled);
    screen().timeRangeButton()->setButtonEnabled(enabled);
}

// ---- Time range ----

QList<double> KTBaseImagesGroupsController::timeRanges() const
{
    return {2, 10, 30, 60, 300, 600, 1200};
}

QStringList KTBaseImagesGroupsController::timeRangesStrings() const
{
    // Shown as written.
    return {QStringLiteral("2 sec"),  QStringLiteral("10 sec"), QStringLiteral("30 sec"),
            QStringLiteral("60 sec"), QStringLiteral("5 min"),  QStringLiteral("10 min"),
            QStringLiteral("20 min")};
}

QString KTBaseImagesGroupsController::timeRangeDescription() const
{
    return tr("If shooting interval of photos is less than selected time range, they will be put in the same "
              "group.");
}

bool KTBaseImagesGroupsController::keepsPlaceThrough(const QString &taskName) const
{
    return taskName == kGrouppingImagesByTimeTaskName;
}

void KTBaseImagesGroupsController::handTimeRangeToCatalogue()
{
    if (KTImageStorage *storage = imageStorage())
        storage->setTimeLineInterval(timeRange());
}

void KTBaseImagesGroupsController::timeRangeWasChosen()
{
    keepPlace();
    setSelectedGroupIndex(0);
    // The catalogue regroups in the background; its "timeGroupsDidChange" brings the reload.
    if (KTImageStorage *storage = imageStorage())
        storage->groupImagesByTimeInterval(timeRange());
}

KTAbstractButton *KTBaseImagesGroupsController::rejectNotSelectedButtonControl() const
{
    return m_rejectNotSelectedButton;
}

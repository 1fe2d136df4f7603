#pragma once

#include "KTAccuracyControl.h"
#include "KTDuplicatesSearchSettingsApplyDelegate.h"
#include "KTGroupModeController.h"
#include "KTRecordRef.h"
#include "KTSimilarGroupList.h"
#include "KTSimilarGroupsControls.h"
#include "KTSimilaritySearchCapability.h"

#include <QVariantMap>

#include <optional>

class KTAccuracyPopoverWindowController;
class KTImageGroupMO;

/// The similar-groups review mode (mode "Duplicates", filter "GrouppedImages"): the groups of
/// near-identical shots that the similarity search stored, each listed with its images that are
/// not rejected, in the mode's sort order.
///
/// Beside the parts of every group mode it owns the list of groups (KTSimilarGroupList), its own
/// toolbar controls (KTSimilarGroupsControls) and the accuracy of the search (KTAccuracyControl).
///
/// Order: the groups are sorted in full when a group appears that the last sort did not know (a
/// new search, the first list) and whenever the mode is shown again; while it is on screen each
/// group keeps its place through picks and rejects. The selected group is found again by its
/// identifier after every rebuild, or keeps its position (the last group when that is gone).
///
/// Resolution: when the group on screen is resolved (outside "Groups"), a message shows over the
/// mode while the neighbouring group slides in at once (shown in "Image" when "Compare" cannot
/// show it), so the keys and buttons act on the group the user sees.
///
/// Changes on screen cost the groups they touch: the filtered list's merge names the images that
/// joined, left or moved, the catalogue's groups notification the groups inserted and deleted, and
/// the list updates those groups in place; what it cannot be sure of, and every change while the
/// mode is hidden, rebuilds the whole list.
///
/// Accuracy and time range: the popovers rerun the similarity search with a new level or a new
/// time window; a cancelled search puts the previous level and range back. The expert settings
/// window applies its manual settings through applySettings().
///
/// Threading: main thread only.
class KTDuplicatesImagesModeController : public KTGroupModeController,
                                         public KTDuplicatesSearchSettingsApplyDelegate,
                                         public KTSimilaritySearchCapability
{
    Q_OBJECT
public:
    explicit KTDuplicatesImagesModeController(QObject *parent = nullptr);
    ~KTDuplicatesImagesModeController() override;

    QString modeID() const override;
    QString imagesFilterID() const override;
    /// Records whose group is set and that are not rejected, after the fetch; the mode's order.
    QVariantMap imagesFilter() const;
    /// Moves the observers and the filter from the previous catalogue to `storage`.
    void setImageStorage(KTImageStorage *storage) override;

    // ---- The list ----

    /// The listed groups in display order.
    const QList<KTSimilarGroupRecord> &grouppedImages() const { return m_groups.groups(); }
    QList<KTImageMO *> imagesForGroup(qsizetype index) const override { return m_groups.imagesOf(index); }
    /// The record of the selected group; null without one, and for a record already deleted.
    KTImageGroupMO *selectedGroupMO() const;
    QString selectedGroupID() const { return m_selectedGroupID; }
    /// Whether the last rebuild kept the previous order instead of sorting afresh.
    bool outOfDateSortOrder() const { return m_groups.isOrderOutOfDate(); }
    quint64 numberOfGrouppedImages() const { return m_groups.numberOfImages(); }
    quint64 sizeOfGrouppedImages() const { return m_groups.sizeOfImages(); }
    /// Rebuilds the list; with `reloadView` the group list reloads and the delegate is told.
    void reloadGrouppedImagesShouldReloadGroupsView(bool reloadView);

    // ---- Answers to the main window ----

    /// nil without a group, the count below 1000, "999+" from 1000 groups on.
    QString modeButtonBadge() const override;
    /// YES with a group listed.
    bool canResolve() const { return !m_groups.isEmpty(); }
    int accuracyLevel() const override { return m_accuracy->level(); }
    double timeRange() const override { return KTGroupModeController::timeRange(); }
    /// Loads the preset of accuracyLevel() ("normal" for a level outside 1 to 5) into the expert
    /// settings window; for the manual level (0) the settings last applied, kept across launches,
    /// which the search is also given.
    void updateAccuracySettings() override;
    /// The time range back to unlimited (a new session).
    void resetTimeRange() override;
    /// At level 0 the manual settings are the search's (those last applied).
    KTSimilarGroupsSettings searchSettingsInForce() const override;
    void putBackSearchSettings(const KTSimilarGroupsSettings &settings) override;
    QString searchSettingsDescription() const override;

    // ---- Commands ----

    /// The selected group is resolved: its images that are not picked are rejected.
    void onResolveGroup(QObject *) { resolveSelectedGroup(); }
    void onShowSearchSettings(QObject *sender) override;
    /// The expert settings window's Apply: a search with its manual settings, which become the
    /// mode's accuracy (level 0, "Custom") and are kept for the next launch. When the progress
    /// sheet's Cancel stops that search, the settings in force before are put back once it has
    /// ended, as the groups shown are theirs.
    void applySettings() override;
    /// Rejects the unpicked images of the selected group, then resolves it.
    void deleteUnflaggedImagesAndResolve();
    bool hasFlaggedImages() const;
    /// A search with `level` (0 or null: the manual settings) and the mode's time range.
    void applySettingsWithAccuracy(const QVariant &level);
    /// The catalogue's search takes the expert settings window's record as its manual settings.
    void giveSearchTheManualSettings();

    // ---- The parts of the mode's own ----

    /// The sort, accuracy and group action controls.
    KTSimilarGroupsControls &controls() const { return *m_controls; }
    /// The accuracy level, its popover and its button.
    KTAccuracyControl &accuracyControl() const { return *m_accuracy; }
    KTAccuracyPopoverWindowController *accuracyWindowController() const { return m_accuracy->popover(); }

    // ---- Delegates of the grids ----

    void imagesGroupsViewSelectionDidChange(KTImagesGroupsView *view) override;
    void imagesGroupsViewDoubleClickedInGroupAtIndex(KTImagesGroupsView *view, qsizetype groupIndex) override;
    void validateUIVisibleElements() override;
    void adjustUIVisibleElements() override;

public slots:
    /// Takes the selection (in "Compare" the active image) out of its group.
    void onNotDuplicate(QObject *sender);
    /// "Groups" with no pick in the group: the whole group is rejected and dropped; otherwise
    /// its unpicked images are rejected and it is resolved.
    void onDeleteGroup(QObject *sender);
    void onSwitchSortKey(QObject *sender);
    void onSwitchSortOrder(QObject *sender);

public:
    /// The sort key of a pop-up tag ("creationDate", "modificationDate", "name", "size"), and back
    /// (tag 0 for any other key).
    static QString sortKeyForTag(int tag);
    static int tagForSortKey(const QString &key);

protected:
    void initialize() override;
    /// The group actions, with "Resolve Group".
    void registerActions() override;
    void registerDefaults() override;
    void bindDefaultsValues() override;
    void rootViewDidUnhide() override;
    void setSelectedGroupIndex(std::optional<qsizetype> index) override;
    void setUIEnabled(bool enabled) override;

    qsizetype groupCount() const override { return m_groups.size(); }
    /// The list of a reload: kept as it is when the catalogue's lists are those it was built from
    /// and its order stands (a hidden mode rebuilt it at the change already).
    void reloadGrouppedImages() override;
    void validateGroupSelection() override;
    void adjustGroupSelection() override;
    void validateImagesSelectionAfterGroupSwitch() override { validateImagesSelection(); }
    QStringList selectedGroupInfoStrings() const override;
    void clearGroupList() override { m_groups.clear(); }
    GroupsTotals groupsTotals() const override
    {
        return {qint64(m_groups.numberOfImages()), qint64(m_groups.sizeOfImages())};
    }
    /// The end of an import selects the first group; a search keeps the user's place.
    void taskDidFinish(const QString &taskName) override;
    bool keepsPlaceThrough(const QString &taskName) const override;
    void forgetSelectedGroup() override { m_selectedGroupID.clear(); }
    QString activeImageAbsentMessage() const override;
    QList<double> timeRanges() const override;
    QStringList timeRangesStrings() const override;
    QString timeRangeDescription() const override;
    /// A search with the new time range, keeping the user's place.
    void timeRangeWasChosen() override;
    /// The catalogue's own searches (a file changed on disk, a new session's load) use the
    /// mode's time range.
    void handTimeRangeToCatalogue() override;

private:
    void observeNotificationsFromImageStorage(KTImageStorage *storage);
    void stopObservingNotificationsFromImageStorage();
    /// The filtered list changed: on screen, a merge updates the groups of its images in place
    /// when it can (KTSimilarGroupList); anything else rebuilds the list.
    void grouppedImagesListDidChange(const QVariantMap &userInfo);
    /// Group records were inserted or deleted: updated in place when the notification names them.
    void groupsDidChange(const QVariantMap &userInfo);
    /// Whether a change can be shown group by group: on screen, with a list in the kept order.
    bool updatesInPlace() const;
    /// The order and the size of the catalogue's list of grouped images now.
    KTSimilarGroupList::ListAfterChange listAfterChange() const;
    /// Whether the catalogue's lists the rebuild reads (the filtered list and the living group
    /// records) differ from those of the last rebuild.
    bool listInputsChanged() const;
    /// The group on screen was resolved ("ImageGroupHasBeenResolved"): the message shows over
    /// the mode while the next group (the previous one after the last) slides in at once, so the
    /// keys and buttons act on it; nothing is held back (in "Groups", or for a group not on
    /// screen, the list follows the catalogue as for any change).
    void groupWasResolved(const KTNotification &notification);
    /// Marks the mode for reload; a hidden mode rebuilds its list at once (for its badge).
    void markNeedsReload();
    void updateSelectedGroupID();
    void resetGroupsSelection();
    /// Before a search that the mode's own settings start: keeps the user's place (restored when
    /// the search ends) and drops the group selection while the search replaces the groups.
    void startSearchKeepingPlace();
    void adjustSelection();
    void resolveSelectedGroup();
    void applySortChange();
    /// Until the search that Apply started ends: the progress sheet's Cancel puts `before` back
    /// when the search ends without its groups (appliedSearchDidFinish()).
    void watchForCancel(const KTSimilarGroupsSettings &before);
    void appliedSearchDidFinish();

    // ---- The parts of its own (children of the mode) ----
    KTSimilarGroupsControls *m_controls;
    KTAccuracyControl *m_accuracy;

    // ---- State ----
    KTSimilarGroupList m_groups;
    QString m_selectedGroupID;
    KTObserverToken m_listObserver;
    KTObserverToken m_resolvedObserver;
    KTObserverToken m_groupsObserver;
    /// The search Apply started, until it ends: the settings before it and its own.
    struct AppliedSearch
    {
        KTSimilarGroupsSettings before;
        KTSimilarGroupsSettings applied;
        bool cancelled = false;
    };
    std::optional<AppliedSearch> m_appliedSearch;
    KTObserverToken m_cancelObserver;
};

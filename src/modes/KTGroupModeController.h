#pragma once

#include "KTBaseUIModeController.h"
#include "KTGroupImageSelection.h"
#include "KTGroupModeScreen.h"
#include "KTGroupNavigation.h"
#include "KTGrouppedImagesViewDataSource.h"
#include "KTImagesGroupsViewDelegate.h"
#include "KTRecordRef.h"
#include "KTTimeRangeControl.h"

#include <memory>
#include <optional>

class KTImageCompareView;
class KTImagesGroupsView;
class KTMultiBindingsController;
class KTTimeRangePopoverWindowController;

/// A group mode: the context of the similar groups or the time groups, over a list of groups
/// shown in four sub-modes ("Groups": every group; "Group": the images of the selected group;
/// "Image": one of them large over a thumbnail strip; "Compare": two of them side by side). It
/// owns its parts, each with one job: the screen (KTGroupModeScreen), the moves between groups
/// with their slide (KTGroupNavigation, KTGroupSwitch), the time range (KTTimeRangeControl) and
/// the rules of the selection inside the selected group (KTGroupImageSelection); the images and
/// the selection are the mode's one list and selection model, which the group grid and the strip
/// read. What stays here is what ties them together: which group and which images are selected,
/// what each sub-mode shows, the commands, and the answers to the group list.
///
/// The selection is kept twice: as indexes into the selected group's images (images()) and as
/// file paths. After every rebuild of the list the indexes are found again from the paths, so a
/// catalogue change keeps the images the user selected. In "Compare" exactly two images of the
/// group are selected, one of them active; the sub-mode leaves "Compare" (for "Image") before a
/// group with fewer than two images could be shown there.
///
/// A subclass supplies the groups (groupCount(), imagesForGroup(), reloadGrouppedImages()), its
/// group selection rule (validateGroupSelection(), adjustGroupSelection()), its own controls
/// (built in its constructor into the screen's layouts, then initialize()), and its ranges for
/// the time-range control.
///
/// Threading: main thread only.
class KTGroupModeController : public KTBaseUIModeController,
                              public KTGrouppedImagesViewDataSource,
                              public KTImagesGroupsViewDelegate
{
    Q_OBJECT
public:
    ~KTGroupModeController() override;

    /// The parts of the screen (for the subclasses, the tests and the screens tool).
    KTGroupModeScreen &screen() const { return *m_screen; }
    /// Also handed to the group list, the group grid and the strip.
    void setLoadingThumbnailsQueue(KTOperationQueue *queue) override;

    // ---- Groups ----

    qsizetype numberOfGroupsInList() const { return groupCount(); }
    /// The images of group `index` in display order; empty for an index out of range.
    virtual QList<KTImageMO *> imagesForGroup(qsizetype index) const = 0;
    /// imagesForGroup() of the selected group; empty without one.
    QList<KTImageMO *> imagesForSelectedGroup() const;
    /// Moving between the groups (see KTGroupNavigation).
    KTGroupNavigation &navigation() const { return *m_navigation; }
    /// YES with more than one group.
    bool canSwitchGroups() const { return m_navigation->canSwitch(); }
    /// Outside "Compare" always; in "Compare" only for a group of at least two images.
    bool isSwitchAvailableToGroupWithIndex(qsizetype index) const { return m_navigation->isAvailable(index); }
    /// Makes group `index` the selected group, loads it and its image selection, slides the
    /// content as `animation` says (immediately while animations are off or for None) and then
    /// calls `completion` once.
    void switchToGroupAtIndex(qsizetype index, KTGroupSwitchAnimation animation,
                              std::function<void()> completion = {})
    {
        m_navigation->switchTo(index, animation, std::move(completion));
    }
    /// True while a group switch slides.
    bool isSwitchingGroups() const { return m_navigation->isSwitching(); }
    /// The next group (the first after the last) and the previous one (the last before the
    /// first), sliding outside "Groups". In "Compare" a group that cannot be compared is refused
    /// with an alert and nothing changes.
    void onNextGroup(QObject *) { m_navigation->next(); }
    void onPreviousGroup(QObject *) { m_navigation->previous(); }

    // ---- Selection ----

    /// The image of the selected group at `index`, or null.
    KTImageMO *imageAtIndex(qsizetype index) const { return selection().imageAt(index); }
    /// In "Groups" every image of the selected group (none active); elsewhere the selection.
    void enumerateSelectedImagesUsingBlock(
        const std::function<void(KTImageMO *image, bool isActive, bool &stop)> &block) override;
    /// Selects `images` inside the first group that holds `activeImage`, which becomes active;
    /// with `selectOnlyFirstImage` the lowest of them alone. Nothing when no listed group holds
    /// the active image. Then the screen follows.
    void setSelectedImages(const QList<KTImageMO *> &images, KTImageMO *activeImage,
                           bool selectOnlyFirstImage) override;
    void restoreAppLastLaunchSelection() override;

    // ---- Answers to the main window ----

    bool exifPanelShouldBeShown() const override { return UIMode() != kUIModeGroups && groupCount() > 0; }
    void setZoomValue(double value) override;
    void setImageListZoom(double zoom) override;
    /// Seconds (see the modes).
    double timeRange() const { return m_timeRangeControl->timeRange(); }
    bool isCompareZoomLock() const { return m_isCompareZoomLock; }
    /// Stores it, and in any case hands it to the comparison view.
    void setIsCompareZoomLock(bool zoomLock);
    bool showsFocusMask() const { return m_showsFocusMask; }
    void setShowsFocusMask(bool shows);

    // ---- Commands ----

    /// "Groups": the group list copies its selected group; elsewhere the list of the sub-mode.
    void copyImagesToPasteboard() override;
    void refresh() override;
    /// For a new session: "Groups", no EXIF panel, no strip, and a reload.
    void resetUI() override;
    void adjustUIVisibleElements() override;
    void validateUIVisibleElements() override;
    /// Every viewer of the mode, and the group grid, in "Group", "Image" and "Compare".
    void setExposurePixelsShown(bool shown) override;

    // ---- Data sources and delegates of the grids ----

    qsizetype numberOfGroups(KTGrouppedImagesView *) override { return groupCount(); }
    QList<KTImageMO *> imagesForGroupAtIndex(qsizetype index, KTGrouppedImagesView *view) override;
    void imagesGroupsViewDoubleClickedInGroupAtIndex(KTImagesGroupsView *view, qsizetype groupIndex) override;
    void imageListViewSelectionDidChange(KTImageListView *view) override;
    void imageListViewCellWasDoubleClickedAtIndex(KTImageListView *view, qsizetype index) override;
    /// A click in the comparison view: the side clicked carries the active image.
    void imageCompareViewDidChangeSelection(KTImageCompareView *view);

    // ---- Time range ----

    /// The range, its popover and its button.
    KTTimeRangeControl &timeRangeControl() const { return *m_timeRangeControl; }
    /// Made once (at set-up); its range follows timeRange() when it is opened.
    KTTimeRangePopoverWindowController *timeRangePopover() const { return m_timeRangeControl->popover(); }

public slots:
    void onListMode(QObject *) override { switchToUIMode(kUIModeGroups); }
    void onNextImage(QObject *) { m_screen->sendArrowKeyToStrip(Qt::Key_Right); }
    void onPrevImage(QObject *) { m_screen->sendArrowKeyToStrip(Qt::Key_Left); }
    void onSelectAllButton(QObject *sender);
    /// Rejects the active image in "Compare", else the selection ("Groups": the whole group).
    void onToTrash(QObject *) { decide(KTDecision::Reject); }
    /// The zoom lock of the viewer in "Image", of the comparison view in "Compare".
    void onZoomLock(QObject *sender);
    void onChangeZoom(QObject *sender) override;
    /// Opens the time-range popover below its button, or closes it.
    void onShowHideTimeRangePopover(QObject *) { m_timeRangeControl->showOrHide(); }

protected:
    /// Builds the screen around `groupsView` (the mode's group list, adopted). The subclass adds
    /// its controls, then calls initialize().
    KTGroupModeController(KTImagesGroupsView *groupsView, QObject *parent);

    void initialize() override;
    /// The base's, the four sub-modes (Ctrl+1 to Ctrl+4) and next and previous group.
    void registerActions() override;
    /// The group grid in "Group", the strip in "Image" and "Compare".
    KTImageListView *listForKeys() const override { return m_screen->listOf(UIMode()); }
    void registerDefaults() override;
    void bindDefaultsValues() override;
    void reload() override;
    void setUIMode(const QString &mode) override;
    /// validateUIMode(), the visible elements, then the group and image selection pushed to the
    /// views, and the info texts.
    void adjustUI() override;
    void onSpacePress() override;
    bool navigationBarShouldBeShown() const override;
    bool canShowExposurePixels() const override { return UIMode() != kUIModeGroups; }
    KTZoomProtocol *viewForZooming() const override { return m_screen->viewerOf(UIMode()); }
    void updateExifView() override;
    void updateInfoView() override;
    void showExifView() override;
    void hideExifView() override;
    void adjustFlagImageButtonState() override;
    void adjustShareButtonState() override;
    void setActiveImageIndex(std::optional<qsizetype> index) override;

    // ---- What the subclass supplies ----

    /// The number of groups listed.
    virtual qsizetype groupCount() const = 0;
    /// Rebuilds the list of groups (without touching the views).
    virtual void reloadGrouppedImages() = 0;
    /// Finds the selected group again after the list changed.
    virtual void validateGroupSelection() = 0;
    /// Shows the group selection in the views and loads the selected group.
    virtual void adjustGroupSelection() = 0;
    /// The image rule after a group switch.
    virtual void validateImagesSelectionAfterGroupSwitch() = 0;
    /// The group and size texts of the groups bar for the selected group (the totals come first).
    virtual QStringList selectedGroupInfoStrings() const = 0;
    /// The images of every listed group and their bytes: kept with the list, so a group switch
    /// does not walk every image.
    struct GroupsTotals
    {
        qint64 images = 0;
        qint64 bytes = 0;
    };
    virtual GroupsTotals groupsTotals() const = 0;
    /// Empties the list of groups (the records of a cleared session are about to be freed).
    virtual void clearGroupList() = 0;
    /// A task of the bus ended (any sender). The end of "Clearing Session" makes a hidden mode let
    /// go of every record it holds (see letGoOfRecords()); the end of a task that regroups
    /// (keepsPlaceThrough()) brings back the user's place; a mode adds its own reactions.
    virtual void taskDidFinish(const QString &taskName);
    /// Whether the task `taskName` rebuilds this mode's groups, so that the user's place is kept
    /// through it (keepPlace() at its start, restorePlace() at its end).
    virtual bool keepsPlaceThrough(const QString &taskName) const = 0;
    /// Forgets what identifies the selected group beyond its position (the similar groups' group
    /// id), so that the group selected next counts as another group.
    virtual void forgetSelectedGroup() {}
    /// Whether the photos are walked through the groups as the right arrow walks them in the single
    /// image (the timeline): when the photo on screen leaves the list (rejected), the photo the
    /// right arrow would have shown follows it; past the last group, the photo before it in time.
    virtual bool walksOnThroughGroups() const { return false; }
    /// What setSelectedImages() logs when the active image's group does not hold it by path.
    virtual QString activeImageAbsentMessage() const = 0;
    /// The popover's ranges in seconds, their labels and the text under them.
    virtual QList<double> timeRanges() const = 0;
    virtual QStringList timeRangesStrings() const = 0;
    virtual QString timeRangeDescription() const = 0;
    /// The user chose a time range (stored already): the mode searches or regroups with it.
    virtual void timeRangeWasChosen() = 0;
    /// Gives the catalogue the mode's time range for the searches or regroupings it starts of its
    /// own (a file changed on disk, a new session's load), so they group as the mode shows; run
    /// whenever the range changes and when the mode gets its catalogue. Nothing in the base.
    virtual void handTimeRangeToCatalogue() {}
    /// Enables the sub-mode buttons and the zoom slider (a mode adds its own controls).
    virtual void setUIEnabled(bool enabled) { m_screen->setSubModesEnabled(enabled); }
    /// The texts of the groups bar shown or hidden with the list (a mode adds its own controls).
    virtual void setAllGroupsInfoBarEnabled(bool enabled);

    // ---- Shared rules ----

    /// The sub-mode the content allows: "Groups" without groups, "Image" for a "Compare" of a
    /// group with fewer than two images.
    void validateUIMode();
    /// Loads the selected group's images into images() and the path map, and reloads the group
    /// grid and the strip.
    void reloadImages();
    /// images() and the path map of group `index` (empty for an index out of range).
    void reloadImagesForGroupWithIndex(std::optional<qsizetype> index);
    /// The image rule: the remembered paths found again in the group; with `groupChanged` the
    /// found ones alone (possibly none); without, the previous indexes when none is found. Then
    /// clipped to the group, the first image when nothing is left, and the pair of "Compare".
    void validateImagesSelectionGroupChanged(bool groupChanged);
    void validateImagesSelection() { validateImagesSelectionGroupChanged(false); }
    /// The user chose another group in the list of groups: the image rule that next runs outside
    /// "Groups" takes it as a move to another group (its remembered images found alone, else its
    /// first image), so Space opens it where the next-group command would.
    void groupWasChosenInList() { m_groupChosenInList = true; }
    void updateSelectedImagesPaths();
    /// In "Compare": the selection shrinks to the active image.
    void selectOnlyActiveImageIfNeed();
    /// For a mode that walks on through the groups, once the list changed: when every photo of the
    /// group loaded last left the list (rejected) and its position fell off the end (it was the
    /// last group), selects the group before it, which the image rule enters on its last photo
    /// (the photo before them in time), and answers true. Otherwise changes nothing and answers
    /// false.
    bool selectGroupBeforeEmptiedLastGroup();
    /// Gives the selection to the views other than `sender` and refreshes the panels and buttons.
    void adjustImagesSelectionFromImageListView(QObject *sender);
    void showImageInCompareView();
    void validateCompareModeButton();
    void adjustSelectAllButtonVisibility();
    void adjustSelectAllButonState();
    /// The texts of the groups bar: totals, then selectedGroupInfoStrings().
    QStringList groupsInfoStrings() const;
    /// Tells the delegate the list changed.
    void listDidChange() { notifyImagesListDidChange(); }
    /// What follows a change of the list, rebuilt or updated in place: the group list, the
    /// delegate, and the screen, none of it scrolled.
    void showChangedList();
    /// Drops the list, the selected group's images and what the views show of them, and marks
    /// the mode for reload: a mode that is not shown would otherwise keep records that are freed.
    void letGoOfRecords();

    /// While a change of the list is shown, the views do not scroll to the selection.
    bool doesNotScrollSelectionToVisible() const { return m_doesNotScrollSelectionToVisible; }

    // ---- The user's place through a regrouping ----

    /// Notes where the user is before the groups are made again (a search, a regrouping): the
    /// image on screen ("Groups": the image of the selected group that Space would open it on), the
    /// other images of its group nearest first, and the group's position. A place kept already
    /// stays.
    void keepPlace();
    /// Once the groups are made again: the group that holds the image the user was on, else the
    /// one that holds the nearest image of its former group, else the group at the same position
    /// (or the last, on its first image); that image alone selected, in "Groups" too, so Space
    /// opens the group on it. A mode waiting for its reload restores it after the reload. Nothing
    /// without a kept place.
    void restorePlace();
    /// Forgets the kept place (an import starts the session over).
    void dropKeptPlace()
    {
        m_keptPlace.reset();
        m_placeAwaitsReload = false;
    }

private:
    void connectScreen();
    /// Whether `view` lists the selected group's images (the group grid and the strip).
    bool listsSelectedGroup(const KTImageListView *view) const;
    /// Makes group `index` the selected group and loads it with its image selection.
    void showGroupAtIndex(qsizetype index);
    /// The count of the selected group's images for a badge: two or more, else nothing.
    QString selectedGroupBadge() const;
    /// Selects group `group` with its image `image` alone.
    void showPlace(qsizetype group, qsizetype image);

    // ---- The parts (children of the mode) ----
    KTGroupModeScreen *m_screen;
    KTGroupNavigation *m_navigation;
    KTTimeRangeControl *m_timeRangeControl;

    /// What a load of the group at the position loaded last found of the photo that was active
    /// there, when it is no longer listed (rejected): the position of the first photo after it
    /// that still is, and whether none of the group's photos is (the group left the list); or
    /// that the last group left the list and the group before it is loaded in its place.
    struct ActiveImageLeft
    {
        std::optional<qsizetype> next;
        bool groupLeft = false;
        bool lastGroupLeft = false;
    };
    /// Compares `list`, about to be loaded at the same position, with the images loaded now.
    std::optional<ActiveImageLeft> activeImageLeftBy(const QList<KTImageMO *> &list) const;

    // ---- State ----
    KTGroupImageSelection m_imageSelection;
    /// The position whose images were loaded last, and what that load found when it loaded the
    /// same position again (read once by the image rule).
    std::optional<qsizetype> m_loadedGroupIndex;
    std::optional<ActiveImageLeft> m_activeImageLeft;
    /// The position of the group before an emptied last group, selected in its place, until that
    /// group is loaded.
    std::optional<qsizetype> m_groupBeforeEmptiedLastGroup;
    bool m_groupChosenInList = false;
    bool m_doesNotScrollSelectionToVisible = false;
    bool m_showsFocusMask = false;
    bool m_isCompareZoomLock = true;
    // Whether every image of the selected group is picked (the flag button in "Groups").
    std::unique_ptr<KTMultiBindingsController> m_allPickedInGroup;
    KTObserverToken m_taskObserver;
    KTObserverToken m_taskStartObserver;
    struct KeptPlace
    {
        /// The image the user was on first, then the others of its group by distance.
        QList<KTRecordRef<KTImageMO>> images;
        qsizetype groupIndex = 0;
    };
    std::optional<KeptPlace> m_keptPlace;
    bool m_placeAwaitsReload = false;
};

#pragma once

#include "KTImageListViewDataSource.h"

#include <QObject>
#include <QPointer>
#include <QString>

class KTAbstractButton;
class KTCompareImagesInfoBar;
class KTGridScrollView;
class KTImageCompareView;
class KTImageGroupNavigationView;
class KTImageGroupView;
class KTImageInfoViewsContainer;
class KTImageListView;
class KTImageMO;
class KTImagesGroupsView;
class KTModeChrome;
class KTModeSelection;
class KTModeToolbar;
class KTMultipleLabelsView;
class KTOperationQueue;
class KTSegmentedView;
class KTSimpleBackgroundView;
class KTSingeImageInfoBar;
class KTZoomProtocol;
class QHBoxLayout;
class QWidget;

/// The screen of a group mode: builds its widgets, holds them, lays out its content and shows
/// the parts of each sub-mode. Above the content an information bar (the groups' totals in
/// "Groups", the active image in "Group" and "Image", the two compared images in "Compare");
/// the content is the group list, the group grid, the viewer or the comparison view, on a stage
/// the group switch slides; under the toolbar the thumbnail strip of the group.
///
/// The screen registers its shared parts in the mode's chrome; its grid and strip show the mode's
/// list and one selection (they read them there, and nothing is copied); it reports its controls
/// through signals (with the control as sender) and decides nothing. A mode adds its own controls
/// to the layouts given here.
///
/// Threading: main thread only. The widgets belong to the chrome's root view, which the mode
/// deletes; the screen holds them weakly.
class KTGroupModeScreen : public QObject, public KTImageListViewDataSource
{
    Q_OBJECT
public:
    /// Builds the screen around `groupsView` (adopted) into `chrome`; its grid and strip show the
    /// images of `selection` (the selected group's) and the selection in them.
    KTGroupModeScreen(KTImagesGroupsView *groupsView, KTModeChrome &chrome, const KTModeSelection &selection,
                      QObject *parent = nullptr);
    ~KTGroupModeScreen() override;

    /// Hands the thumbnail queue to the group list, the group grid and the strip.
    void setLoadingThumbnailsQueue(KTOperationQueue *queue);

    // ---- Sub-modes ----

    /// Shows the parts of `mode` and hides the others, gives the keys to its list or viewer and
    /// lays the content out; a group list left stale while hidden reloads first.
    void showSubMode(const QString &mode);
    /// The list that takes the keys in `mode` (the group grid, or the strip under the viewers);
    /// null in "Groups".
    KTImageListView *listOf(const QString &mode) const;
    /// Where the zoom commands of `mode` go: the viewer or the comparison view; null elsewhere.
    KTZoomProtocol *viewerOf(const QString &mode) const;
    /// Reloads the group list, or, while it is hidden, when it is next shown.
    void reloadGroupsView();
    /// Moves the strip's selection as its arrow key `key` would.
    void sendArrowKeyToStrip(Qt::Key key);

    // ---- States of the parts ----

    /// The sub-mode buttons and the thumbnail zoom.
    void setSubModesEnabled(bool enabled);
    /// The controls of `mode` show their state: its sub-mode button pushed, the group list's
    /// thumbnail zoom `listZoom` in "Groups", the zoom lock of the viewer (`viewerZoomLock`) or
    /// of the comparison view.
    void showControlsOf(const QString &mode, double listZoom, bool viewerZoomLock);
    /// The information strip and bar describe `image` (the strip refreshes even for the record it
    /// shows).
    void showActiveImage(KTImageMO *image);
    /// The group grid and the strip list the selected group's images anew.
    void reloadImageLists();
    /// The clipped-exposure overlay of the comparison view and the group grid.
    void setShowsExposurePixels(bool shows);
    /// The line between the information bar and the EXIF panel (drawn in "Compare").
    void setDrawsExifSeparator(bool draws);

    // ---- The parts ----

    QWidget *rootView() const;
    KTImagesGroupsView *groupsView() const;
    KTGridScrollView *groupsScrollView() const;
    KTImageGroupView *groupView() const;
    KTGridScrollView *groupScrollView() const;
    KTImageGroupNavigationView *groupNavigationView() const;
    KTImageCompareView *compareView() const;
    KTSimpleBackgroundView *backgroundView() const;
    /// The stage the content slides on during a group switch, and the content.
    QWidget *containerView() const;
    QWidget *animationContainerView() const;
    KTAbstractButton *groupsModeButton() const;
    KTAbstractButton *groupModeButton() const;
    KTAbstractButton *compareViewModeButton() const;
    KTAbstractButton *zoomLockButton() const;
    KTAbstractButton *nextGroupButton() const;
    KTAbstractButton *prevGroupButton() const;
    KTAbstractButton *selectAllButton() const;
    KTAbstractButton *timeRangeButton() const;
    QWidget *groupsModeControls() const;
    QWidget *imageControlsView() const;
    KTImageInfoViewsContainer *infoViewsContainer() const;
    KTSingeImageInfoBar *singleImageInfoBar() const;
    KTCompareImagesInfoBar *compareImagesInfoBar() const;
    QWidget *groupsInfoBar() const;
    KTMultipleLabelsView *groupsInfo() const;
    KTModeToolbar *toolBar() const;

    // Where a mode puts its own controls: the controls of "Groups" (before the time range), the
    // group navigation row, and the group actions at the right.
    QHBoxLayout *groupsModeControlsLayout() const;
    QHBoxLayout *imageControlsLayout() const;
    QHBoxLayout *groupActionsLayout() const;

    // ---- KTImageListViewDataSource (the grid and the strip) ----

    qsizetype numberOfImages(KTImageListView *view) override;
    KTImageMO *imageMOAtIndex(qsizetype index, KTImageListView *view) override;

signals:
    void subModeChosen(const QString &mode);
    void previousGroupClicked(QObject *sender);
    void nextGroupClicked(QObject *sender);
    void selectAllClicked(QObject *sender);
    void timeRangeClicked(QObject *sender);
    void thumbnailZoomChanged(QObject *sender);
    void viewerZoomChosen(QObject *sender);
    void zoomLockClicked(QObject *sender);
    void navigationBarClicked(QObject *sender);
    void flagClicked(QObject *sender);
    void shareClicked(QObject *sender);
    /// A click in the comparison view made the other side the selected one.
    void compareSelectionChanged(KTImageCompareView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void buildToolBar(QWidget *root);
    void placeContent();
    void placeViewer();
    void reloadGroupsViewNow();

    KTModeChrome &m_chrome;
    const KTModeSelection &m_selection;
    bool m_groupsViewIsStale = false;

    QPointer<KTImagesGroupsView> m_groupsView;
    QPointer<KTGridScrollView> m_groupsScrollView;
    QPointer<KTImageGroupView> m_groupView;
    QPointer<KTGridScrollView> m_groupScrollView;
    QPointer<KTImageGroupNavigationView> m_groupNavigationView;
    QPointer<KTImageCompareView> m_compareView;
    QPointer<KTSimpleBackgroundView> m_backgroundView;
    QPointer<QWidget> m_containerView;
    QPointer<QWidget> m_animationContainerView;
    QPointer<KTSegmentedView> m_segmentedModeView;
    QPointer<KTAbstractButton> m_groupsModeButton;
    QPointer<KTAbstractButton> m_groupModeButton;
    QPointer<KTAbstractButton> m_compareViewModeButton;
    QPointer<KTAbstractButton> m_zoomLockButton;
    QPointer<KTAbstractButton> m_nextGroupButton;
    QPointer<KTAbstractButton> m_prevGroupButton;
    QPointer<KTAbstractButton> m_selectAllButton;
    QPointer<KTAbstractButton> m_timeRangeButton;
    QPointer<QWidget> m_groupsModeControls;
    QPointer<QWidget> m_imageControlsView;
    QPointer<QWidget> m_groupActions;
    QPointer<KTImageInfoViewsContainer> m_infoViewsContainer;
    QPointer<KTSingeImageInfoBar> m_singleImageInfoBar;
    QPointer<KTCompareImagesInfoBar> m_compareImagesInfoBar;
    QPointer<QWidget> m_groupsInfoBar;
    QPointer<KTMultipleLabelsView> m_groupsInfo;
    QPointer<KTModeToolbar> m_toolBar;
};

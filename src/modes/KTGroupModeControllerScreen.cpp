/*
 * Builds the screen of a group-based mode controller and keeps its layout and controls in step
 * with the active sub-mode. buildView creates the widgets once: info bars on top, a content area
 * placed by hand that holds the groups grid, the group grid and the two viewers, a bottom toolbar,
 * and a thumbnail strip. The shared parts are then handed to chrome(). Resize events caught by
 * eventFilter flow through placeContent and placeViewer to re-place that content. A sub-mode
 * change goes through setUIMode and then adjustUI, which runs a fixed sequence: settle the mode,
 * show or hide parts, sync the controls, fix the selections, then refresh the info texts. Two
 * flags are shared across methods: m_doesNotScrollSelectionToVisible stops the group grid from
 * scrolling during refreshes and list changes, and m_groupsViewIsStale defers reloading the hidden
 * groups list until "Groups" is shown.
 */
#include "KTGroupModeController.h"

#include "KTAbstractButton.h"
#include "KTAlert.h"
#include "KTAnimations.h"
#include "KTBadgeButton.h"
#include "KTBinding.h"
#include "KTColor.h"
#include "KTCompareImagesInfoBar.h"
#include "KTExifViewController.h"
#include "KTGridScrollView.h"
#include "KTImageCompareView.h"
#include "KTImageGroupNavigationView.h"
#include "KTImageGroupView.h"
#include "KTImageInfoView.h"
#include "KTImageInfoViewsContainer.h"
#include "KTInfoTextField.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTImageView.h"
#include "KTImagesGroupsView.h"
#include "KTLevelIndicator.h"
#include "KTModeChrome.h"
#include "KTModeToolbar.h"
#include "KTMultiBindingsController.h"
#include "KTMultipleLabelsView.h"
#include "KTResizablePopUpButton.h"
#include "KTSegmentedView.h"
#include "KTSimpleBackgroundView.h"
#include "KTTaskNotifications.h"
#include "KTTasksNotifier.h"
#include "KTSingeImageInfoBar.h"
#include "KTTimeRangePopoverWindowController.h"
#include "KTUIImageView.h"
#include "KTUserDefaults.h"
#include "KTUtils.h"
#include "KTZoomSlider.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

// The screen of the group modes: its parts and how they are built, where the content is placed,
// and what each sub-mode shows.

// ---- Building ----

void KTGroupModeController::buildView()
{
    // The root fills with the window colour, and the same palette is copied to the animation
    // container further down, so both show one background.
    auto *root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, KTPalette::kWindow);
    root->setPalette(palette);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The information bar over the content: the groups' totals in "Groups", the active image in
    // "Group" and "Image", the two compared images in "Compare".
    m_infoViewsContainer = new KTImageInfoViewsContainer(root);
    m_infoViewsContainer->setObjectName(QStringLiteral("infoViewsContainer"));
    // All three bars share this fixed height, because the container holds them in a single row.
    m_infoViewsContainer->setFixedHeight(KTSingeImageInfoBar::kHeight);
    auto *bars = new QHBoxLayout(m_infoViewsContainer);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);
    m_singleImageInfoBar = new KTSingeImageInfoBar(m_infoViewsContainer);
    m_singleImageInfoBar->setObjectName(QStringLiteral("singleImageInfoBar"));
    m_compareImagesInfoBar = new KTCompareImagesInfoBar(m_infoViewsContainer);
    m_compareImagesInfoBar->setObjectName(QStringLiteral("compareImagesInfoBar"));
    m_groupsInfoBar = new QWidget(m_infoViewsContainer);
    m_groupsInfoBar->setObjectName(QStringLiteral("groupsInfoBar"));
    auto *groupsRow = new QHBoxLayout(m_groupsInfoBar);
    groupsRow->setContentsMargins(0, 0, 0, 0);
    m_groupsInfo = new KTMultipleLabelsView(m_groupsInfoBar);
    m_groupsInfo->setObjectName(QStringLiteral("groupsInfo"));
    groupsRow->addWidget(m_groupsInfo, 1);
    // All three bars sit in one row, and adjustUIVisibleElements shows exactly one of them for
    // each of the four sub-modes.
    for (QWidget *bar : {static_cast<QWidget *>(m_singleImageInfoBar.data()),
                         static_cast<QWidget *>(m_compareImagesInfoBar.data()), m_groupsInfoBar.data()})
        bars->addWidget(bar);
    column->addWidget(m_infoViewsContainer);

    // Content: the group content (placed by hand, so the group switch can move it) and the EXIF
    // panel to its right.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_containerView = new QWidget(root);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    // The filter makes the animation container follow this widget's size on each resize, except
    // while groups are switching.
    m_containerView->installEventFilter(this);
    m_infoViewsContainer->setBackgroundView(m_containerView);
    // This child has no layout, so its geometry is set only by eventFilter; it parents both grids,
    // the viewer background and the info strip.
    m_animationContainerView = new QWidget(m_containerView);
    m_animationContainerView->setObjectName(QStringLiteral("animationContainerView"));
    m_animationContainerView->setAutoFillBackground(true);
    m_animationContainerView->setPalette(palette);
    m_animationContainerView->installEventFilter(this);

    // m_groupsView is not created in this method but is dereferenced here, so it must already
    // exist when buildView runs.
    m_groupsScrollView = new KTGridScrollView(Qt::Vertical, m_animationContainerView);
    m_groupsScrollView->setObjectName(QStringLiteral("groupsScrollView"));
    m_groupsView->setObjectName(QStringLiteral("groupsView"));
    m_groupsScrollView->setDocumentView(m_groupsView.data());
    m_groupScrollView = new KTGridScrollView(Qt::Vertical, m_animationContainerView);
    m_groupScrollView->setObjectName(QStringLiteral("groupScrollView"));
    // The group grid gets no parent until setDocumentView. It shares imagesSelectionModel() with
    // the thumbnail strip, so a selection made in one appears in the other.
    m_groupView = new KTImageGroupView;
    m_groupView->setSelectionModel(&imagesSelectionModel());
    m_groupView->setObjectName(QStringLiteral("groupView"));
    m_groupScrollView->setDocumentView(m_groupView.data());
    // Both viewers live on this background, and its own resize triggers placeViewer through the
    // event filter.
    m_backgroundView = new KTSimpleBackgroundView(m_animationContainerView);
    m_backgroundView->setObjectName(QStringLiteral("backgroundView"));
    m_backgroundView->setBackgroundColor(KTPalette::kWindow);
    m_backgroundView->installEventFilter(this);
    // Only chrome() keeps this viewer (see setImageView below); the rest of the class reaches it
    // through imageView().
    auto *imageView = new KTImageView(m_backgroundView);
    imageView->setObjectName(QStringLiteral("imageView"));
    m_compareView = new KTImageCompareView(m_backgroundView);
    m_compareView->setObjectName(QStringLiteral("compareView"));
    // The lambda forwards the compare view's selection change to this controller's handler of the
    // same name.
    connect(m_compareView, &KTImageCompareView::imageCompareViewDidChangeSelection, this,
            [this](KTImageCompareView *view) { imageCompareViewDidChangeSelection(view); });
    auto *infoView = new KTImageInfoView(m_animationContainerView);
    infoView->setObjectName(QStringLiteral("infoView"));
    row->addWidget(m_containerView, 1);
    column->addLayout(row, 1);

    // Bottom toolbar.
    m_toolBar = new KTModeToolbar(root);
    m_segmentedModeView = new KTSegmentedView(m_toolBar);
    m_segmentedModeView->setObjectName(QStringLiteral("segmentedModeView"));
    auto *subModesRow = new QHBoxLayout(m_segmentedModeView);
    subModesRow->setContentsMargins(0, 0, 0, 0);
    subModesRow->setSpacing(0);
    // The segment positions Left, Middle, Middle, Right match the order in which the loop below
    // adds the buttons to the row.
    m_groupsModeButton =
        KTModeToolbar::segmentButton(KTModeToolbar::Segment::Left, QStringLiteral("view_groups"),
                                     tr("All groups (G, Ctrl+1)"), m_segmentedModeView);
    m_groupModeButton =
        KTModeToolbar::segmentButton(KTModeToolbar::Segment::Middle, QStringLiteral("view_grid"),
                                     tr("The images of the group (Ctrl+2)"), m_segmentedModeView);
    auto *imageModeButton =
        KTModeToolbar::segmentButton(KTModeToolbar::Segment::Middle, QStringLiteral("view_single"),
                                     tr("One image (Space, Ctrl+3)"), m_segmentedModeView);
    m_compareViewModeButton =
        KTModeToolbar::segmentButton(KTModeToolbar::Segment::Right, QStringLiteral("view_compare"),
                                     tr("Two images side by side (Ctrl+4)"), m_segmentedModeView);
    // Each pair ties a button to its sub-mode name. The loop captures the name by value, so every
    // button passes its own mode when clicked.
    const QList<QPair<KTAbstractButton *, QString>> subModes{{m_groupsModeButton, kUIModeGroups},
                                                             {m_groupModeButton, kUIModeGroup},
                                                             {imageModeButton, kUIModeImage},
                                                             {m_compareViewModeButton, kUIModeCompare}};
    for (const auto &[button, mode] : subModes) {
        m_segmentedModeView->addSubview(button);
        subModesRow->addWidget(button);
        // A click goes through selectSubModeFromButton, which sets the mode and then runs the
        // whole adjustUI sequence.
        connect(button, &KTControl::clicked, this, [this, mode] { selectSubModeFromButton(mode); });
    }
    m_toolBar->leftLayout()->addWidget(m_segmentedModeView);
    m_toolBar->leftLayout()->addSpacing(6);

    // The controls of "Groups": the subclass puts its own before the time range.
    QHBoxLayout *groupsControlsRow = nullptr;
    // controlRow returns the container and writes its layout into groupsControlsRow.
    // groupsModeControlsLayout() later reads that same layout back, which is how a subclass adds
    // controls ahead of the time range button.
    m_groupsModeControls = KTModeToolbar::controlRow(m_toolBar, &groupsControlsRow);
    m_groupsModeControls->setObjectName(QStringLiteral("groupsModeControls"));
    m_timeRangeButton = new KTAbstractButton(m_groupsModeControls);
    m_timeRangeButton->setObjectName(QStringLiteral("timeRangeButton"));
    m_timeRangeButton->setNormalStateThreeImageName(QStringLiteral("dropdown"));
    m_timeRangeButton->setPushedStateThreeImageName(QStringLiteral("dropdown_on"));
    m_timeRangeButton->setPictogramPosition(KTAbstractButton::PictogramCentered);
    m_timeRangeButton->setBehavior(KTAbstractButton::Toggle);
    m_timeRangeButton->setFixedSize(76, 24);
    connect(m_timeRangeButton, &KTControl::clicked, this,
            [this] { onShowHideTimeRangePopover(m_timeRangeButton); });
    groupsControlsRow->addWidget(m_timeRangeButton);
    m_toolBar->leftLayout()->addWidget(m_groupsModeControls);

    // Centre: the thumbnail zoom in "Groups"; group navigation and selection in the other
    // sub-modes; the viewer's zoom in "Image" and "Compare".
    m_toolBar->centerLayout()->addWidget(
        chrome().makeThumbnailZoom(m_toolBar, [this](QObject *sender) { onChangeZoom(sender); }));

    QHBoxLayout *imageControlsRow = nullptr;
    // This row is visible in every sub-mode except "Groups".
    m_imageControlsView = KTModeToolbar::controlRow(m_toolBar, &imageControlsRow);
    m_imageControlsView->setObjectName(QStringLiteral("imageControlsView"));
    m_prevGroupButton =
        KTModeToolbar::roundButton(QStringLiteral("chevron_up"), tr("Previous group (Ctrl+[)"),
                                   KTAbstractButton::Momentary, m_imageControlsView);
    m_prevGroupButton->setObjectName(QStringLiteral("prevGroupButton"));
    connect(m_prevGroupButton, &KTControl::clicked, this, [this] { onPreviousGroup(m_prevGroupButton); });
    m_nextGroupButton = KTModeToolbar::roundButton(QStringLiteral("chevron_down"), tr("Next group (Ctrl+])"),
                                                   KTAbstractButton::Momentary, m_imageControlsView);
    m_nextGroupButton->setObjectName(QStringLiteral("nextGroupButton"));
    connect(m_nextGroupButton, &KTControl::clicked, this, [this] { onNextGroup(m_nextGroupButton); });
    // Only the words are translated; the leading space is added outside the translated text.
    m_selectAllButton =
        new KTAbstractButton(QStringLiteral(" %1").arg(tr("Select All")), m_imageControlsView);
    m_selectAllButton->setObjectName(QStringLiteral("selectAllButton"));
    m_selectAllButton->setBehavior(KTAbstractButton::Toggle);
    m_selectAllButton->setFixedHeight(24);
    m_selectAllButton->setMinimumWidth(84);
    connect(m_selectAllButton, &KTControl::clicked, this, [this] { onSelectAllButton(m_selectAllButton); });
    imageControlsRow->addWidget(m_prevGroupButton);
    imageControlsRow->addWidget(m_nextGroupButton);
    imageControlsRow->addWidget(m_selectAllButton);
    m_toolBar->centerLayout()->addWidget(m_imageControlsView);

    QHBoxLayout *imageModeRow = nullptr;
    QWidget *imageModeControls = KTModeToolbar::controlRow(m_toolBar, &imageModeRow);
    imageModeControls->setObjectName(QStringLiteral("imageModeControlsView"));
    // makeViewerZoom hands back its lock button through this pointer. It is kept in
    // m_zoomLockButton so that validateUIVisibleElements can show the lock state of whichever
    // viewer is active.
    KTAbstractButton *zoomLock = nullptr;
    QWidget *zoomView = chrome().makeViewerZoom(
        imageModeControls, [this](QObject *sender) { onSwitchZoom(sender); },
        [this](QObject *sender) { onZoomLock(sender); }, &zoomLock);
    m_zoomLockButton = zoomLock;
    imageModeRow->addWidget(zoomView);
    auto *navigationSwitch =
        KTModeToolbar::roundButton(QStringLiteral("filmstrip"), tr("Show the thumbnail strip"),
                                   KTAbstractButton::Toggle, imageModeControls);
    connect(navigationSwitch, &KTControl::clicked, this,
            [this, navigationSwitch] { onShowNavigationBar(navigationSwitch); });
    imageModeRow->addWidget(navigationSwitch);
    m_toolBar->centerLayout()->addWidget(imageModeControls);

    // Right: the mode's group actions, then rating, pick and share.
    m_groupActions = KTModeToolbar::controlRow(m_toolBar, nullptr);
    m_groupActions->setObjectName(QStringLiteral("groupActions"));
    m_toolBar->rightLayout()->addWidget(m_groupActions);
    // The decision buttons are added after m_groupActions, so the mode's own actions come first on
    // the right.
    chrome().addDecisionButtons(
        m_toolBar, [this](QObject *sender) { onFlag(sender); }, [this](QObject *sender) { onShare(sender); });
    column->addWidget(m_toolBar);

    // The thumbnail strip of the group under the toolbar in "Image" and "Compare".
    m_groupNavigationView = new KTImageGroupNavigationView;
    // The strip uses the same selection model as the group grid, so the two stay in step.
    m_groupNavigationView->setSelectionModel(&imagesSelectionModel());
    // The strip is for the mouse: the keys stay with the viewer above it, which hands them on.
    m_groupNavigationView->setFocusPolicy(Qt::NoFocus);
    chrome().addNavigationStrip(column, m_groupNavigationView);

    // The controller is the data source and delegate of all three lists, so they all draw from the
    // same image and group state.
    m_groupsView->setDataSource(this);
    m_groupsView->setDelegate(this);
    for (KTImageListView *list : {static_cast<KTImageListView *>(m_groupView.data()),
                                  static_cast<KTImageListView *>(m_groupNavigationView.data())}) {
        list->setDataSource(this);
        list->setDelegate(this);
    }

    // From here on, chrome() owns the shared parts. The foreground starts as the groups list,
    // which matches the "Groups" sub-mode.
    chrome().setView(root);
    chrome().setContainerView(m_containerView, row);
    chrome().setInfoBarContainer(m_infoViewsContainer);
    chrome().setBottomToolBar(m_toolBar);
    chrome().setImageView(imageView);
    chrome().setInfoView(infoView);
    chrome().setShowNavigationBarButton(navigationSwitch);
    chrome().setImageModeButton(imageModeButton);
    chrome().setImageModeControlsView(imageModeControls);
    chrome().setForegroundView(m_groupsView);
}

void KTGroupModeController::setLoadingThumbnailsQueue(KTOperationQueue *queue)
{
    // One queue serves the base class and all three lists, so their thumbnails all load through
    // it.
    KTBaseUIModeController::setLoadingThumbnailsQueue(queue);
    m_groupsView->setLoadingThumbnailsQueue(queue);
    m_groupView->setLoadingThumbnailsQueue(queue);
    m_groupNavigationView->setLoadingThumbnailsQueue(queue);
}

QHBoxLayout *KTGroupModeController::groupsModeControlsLayout() const
{
    // The cast relies on controlRow having installed a QHBoxLayout, and it is valid only after
    // buildView has created the row.
    return static_cast<QHBoxLayout *>(m_groupsModeControls->layout());
}

QHBoxLayout *KTGroupModeController::imageControlsLayout() const
{
    return static_cast<QHBoxLayout *>(m_imageControlsView->layout());
}

QHBoxLayout *KTGroupModeController::groupActionsLayout() const
{
    return static_cast<QHBoxLayout *>(m_groupActions->layout());
}

// ---- Placing the content ----

bool KTGroupModeController::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: during their destruction the watched views are no longer what they were.
    if (event->type() == QEvent::Resize) {
        // Resizes chain across three widgets: a resize of the container resizes the animation
        // container, whose resize runs placeContent, which resizes the background, whose resize
        // runs placeViewer. During a group switch the animation container keeps its geometry, so
        // the switch can move it freely.
        if (watched == m_containerView && !isSwitchingGroups())
            m_animationContainerView->setGeometry(m_containerView->rect());
        else if (watched == m_animationContainerView)
            placeContent();
        else if (watched == m_backgroundView)
            placeViewer();
    }
    // Resize events are observed but never consumed; every event still goes on to the base filter.
    return KTBaseUIModeController::eventFilter(watched, event);
}

void KTGroupModeController::placeContent()
{
    // Returns while the container is null, for example before buildView has run.
    if (!m_animationContainerView)
        return;
    // The information strip spans the bottom while it is shown; the grids take the rest. The
    // viewers' background reaches under the strip, whose bottom band stays transparent.
    const QRect area = m_animationContainerView->rect();
    KTImageInfoView *strip = infoView();
    const bool stripShown = strip && !strip->isHidden();
    const int stripHeight = stripShown ? int(KTImageInfoView::kHeight) : 0;
    // Example: an area 600 high with the strip shown at height h gives the grids a height of 600 −
    // h; if the area is shorter than h, the height clamps to 0.
    const QRect content(area.left(), area.top(), area.width(), std::max(0, area.height() - stripHeight));
    m_groupsScrollView->setGeometry(content);
    m_groupScrollView->setGeometry(content);
    m_backgroundView->setGeometry(area);
    if (stripShown) {
        // bottom() + 1 equals top + height, so for an area with top 0 and height 600 the strip
        // starts at y = 600 − h and ends exactly at the bottom edge.
        strip->setFrame(QRectF(area.left(), area.bottom() + 1 - stripHeight, area.width(), stripHeight));
        // The strip is raised above the grids and the background, which are its siblings and are
        // placed over the same area.
        strip->raise();
    }
    // Called directly because setGeometry with an unchanged rect sends no Resize event, yet the
    // strip's visibility may have changed the viewer's height.
    placeViewer();
}

void KTGroupModeController::placeViewer()
{
    const QRectF area = m_backgroundView->rect();
    KTImageInfoView *strip = infoView();
    const double stripHeight = strip && !strip->isHidden() ? KTImageInfoView::kHeight : 0.0;
    // The viewer shrinks by the strip height minus the transparent band, so the image extends
    // under that band. Example: area 600, strip h, band t gives 600 − (h − t).
    const double bottom = stripHeight > 0 ? stripHeight - kBackgroundTransparentAreaHeight : 0.0;
    imageView()->setGeometry(
        QRectF(area.left(), area.top(), area.width(), std::max(0.0, area.height() - bottom)).toRect());
    // The compare view always fills the whole background and ignores the strip.
    m_compareView->setGeometry(area.toRect());
}

// ---- Sub-modes and view rules ----

void KTGroupModeController::setUIMode(const QString &mode)
{
    // This runs before the base class switches modes, so it still sees the mode being left.
    selectOnlyActiveImageIfNeed();
    KTBaseUIModeController::setUIMode(mode);
}

void KTGroupModeController::selectSubModeFromButton(const QString &mode)
{
    setUIMode(mode);
    // Setting the mode alone does not update the screen; adjustUI redoes visibility, controls and
    // selections for the new mode.
    adjustUI();
}

void KTGroupModeController::onGroupsMode(QObject *)
{
    selectSubModeFromButton(kUIModeGroups);
}

void KTGroupModeController::onGroupMode(QObject *)
{
    selectSubModeFromButton(kUIModeGroup);
}

void KTGroupModeController::onImageViewMode(QObject *)
{
    selectSubModeFromButton(kUIModeImage);
}

void KTGroupModeController::onCompareViewMode(QObject *)
{
    selectSubModeFromButton(kUIModeCompare);
}

void KTGroupModeController::onListMode(QObject *sender)
{
    // The list mode maps to "Groups".
    onGroupsMode(sender);
}

void KTGroupModeController::onSpacePress()
{
    // Space moves from "Groups" or "Image" to "Group", and from "Group" to "Image". In "Compare"
    // it returns without changing anything, so adjustUI is skipped.
    const QString mode = UIMode();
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
    // With no groups, "Groups" is the only valid sub-mode, and the compare check is skipped.
    if (groupCount() == 0) {
        setUIMode(kUIModeGroups);
        return;
    }
    if (UIMode() == kUIModeCompare) {
        // The group selection is validated first, so imagesForSelectedGroup reads a valid group.
        // "Compare" needs at least two images; with fewer it falls back to "Image".
        validateGroupSelection();
        if (imagesForSelectedGroup().size() < 2)
            setUIMode(kUIModeImage);
    }
}

void KTGroupModeController::adjustUI()
{
    // The order matters. The mode is settled first, visibility depends on it, the controls read
    // that visibility, the selections follow, and the info view runs last so it reads the final
    // active image.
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
    const QString mode = UIMode();
    const bool groups = mode == kUIModeGroups;
    const bool group = mode == kUIModeGroup;
    const bool image = mode == kUIModeImage;
    const bool compare = mode == kUIModeCompare;
    // A reload that was deferred while the list was hidden runs here, before the grid becomes
    // visible.
    if (groups && m_groupsViewIsStale)
        reloadGroupsViewNow();
    m_groupsScrollView->setVisible(groups);
    m_groupsModeControls->setVisible(groups);
    m_groupScrollView->setVisible(group);
    chrome().showNavigationBarButton()->setVisible(image || compare);
    chrome().imageModeControlsView()->setVisible(image || compare);
    imageView()->setVisible(image);
    m_compareView->setVisible(compare);
    m_compareView->leftInfoView()->setVisible(compare);
    m_compareView->rightInfoView()->setVisible(compare);
    // The strip under the content describes the active image; in "Groups" the bar above the
    // list carries the groups' texts, so the strip would stay empty there.
    KTImageInfoView *strip = infoView();
    // Visible only in "Group" and "Image"; in "Compare" each compared image has its own info
    // views.
    strip->setVisible(group || image);
    // isHidden reflects the setVisible call just above even when the window itself is not shown,
    // so the strip gets the mode whenever it is meant to be visible.
    if (!strip->isHidden())
        strip->setUIMode(mode);
    m_imageControlsView->setVisible(!groups);
    chrome().zoomSliderView()->setVisible(groups);
    m_backgroundView->setVisible(image || compare);
    m_groupsInfoBar->setVisible(groups);
    m_singleImageInfoBar->setVisible(group || image);
    m_compareImagesInfoBar->setVisible(compare);
    // The keys go to the list on screen; in the viewers to the viewer, whose keys the mode hands
    // on to the strip (keyDownInView()), so a click on the photo keeps them working.
    if (groups)
        chrome().setForegroundView(m_groupsView);
    else if (group)
        chrome().setForegroundView(m_groupView);
    else if (image)
        chrome().setForegroundView(imageView());
    else
        chrome().setForegroundView(m_compareView->selectedImageView());
    // The groups' labels are hidden, not just disabled, when there are no groups.
    setAllGroupsInfoBarEnabled(groupCount() > 0);
    adjustSelectAllButtonVisibility();
    // Placing comes last because the strip's visibility, which decides the grid and viewer
    // heights, was only just set.
    placeContent();
}

void KTGroupModeController::validateUIModeButtons()
{
    const QString mode = UIMode();
    // When the mode is one of the four names, exactly one button ends up pushed.
    m_groupsModeButton->setPushed(mode == kUIModeGroups);
    m_groupModeButton->setPushed(mode == kUIModeGroup);
    chrome().imageModeButton()->setPushed(mode == kUIModeImage);
    m_compareViewModeButton->setPushed(mode == kUIModeCompare);
}

void KTGroupModeController::validateUIVisibleElements()
{
    KTBaseUIModeController::validateUIVisibleElements();
    validateUIModeButtons();
    const QString mode = UIMode();
    if (mode == kUIModeGroups)
        m_groupsView->setZoomValue(imageListZoom());
    else if (mode == kUIModeGroup)
        m_backgroundView->setGradientColor(m_groupView->gradientColor());
    else if (mode == kUIModeImage)
        m_zoomLockButton->setPushed(isZoomLock());
    else if (mode == kUIModeCompare)
        m_zoomLockButton->setPushed(m_compareView->isZoomLock());
    m_backgroundView->update();
    m_groupNavigationView->setCompareMode(mode == kUIModeCompare);
    const bool shown = isViewShown();
    if (shown) {
        // Either button may be absent. The focus-mask button simply follows the pixels button's
        // enabled state.
        if (KTAbstractButton *pixels = showPixelsButton()) {
            pixels->setButtonEnabled(canShowExposurePixels());
            if (KTAbstractButton *focusMask = showFocusMaskButton())
                focusMask->setButtonEnabled(pixels->isButtonEnabled());
        }
    }
    // With no groups, the sub-mode buttons and the zoom slider are disabled.
    const bool hasGroups = groupCount() > 0;
    setUIEnabled(hasGroups);
    adjustExifViewVisibility();
    m_compareView->leftImageView()->setShowsExposurePixels(showsExposurePixels());
    m_compareView->rightImageView()->setShowsExposurePixels(showsExposurePixels());
    m_groupView->setShowsExposurePixels(showsExposurePixels());
    // A reload re-checks the controls too: the grid stays where the user scrolled it.
    if (!m_doesNotScrollSelectionToVisible)
        m_groupView->scrollSelectedCellToVisible();
    if (shown) {
        // Focus moves to the foreground view only while the screen is shown, so a hidden mode does
        // not take the keys.
        if (QWidget *foreground = chrome().foregroundView())
            foreground->setFocus();
    }
    // Both group navigation buttons follow the same single condition.
    const bool canSwitch = canSwitchGroups();
    m_nextGroupButton->setButtonEnabled(canSwitch);
    m_prevGroupButton->setButtonEnabled(canSwitch);
    validateCompareModeButton();
}

void KTGroupModeController::setUIEnabled(bool enabled)
{
    m_segmentedModeView->setSubviewsEnabled(enabled);
    zoomSlider()->setEnabled(enabled);
}

void KTGroupModeController::setAllGroupsInfoBarEnabled(bool enabled)
{
    // Despite the name, this toggles the labels' visibility.
    m_groupsInfo->setVisible(enabled);
}

void KTGroupModeController::validateCompareModeButton()
{
    // The same rule as validateUIMode: "Compare" needs more than one image in the selected group.
    m_compareViewModeButton->setButtonEnabled(imagesForSelectedGroup().size() > 1);
}

void KTGroupModeController::adjustSelectAllButtonVisibility()
{
    const QString mode = UIMode();
    // Hidden in "Compare" and "Groups", and whenever the list holds fewer than two images; for
    // example, a single image hides it.
    const bool hidden = mode == kUIModeCompare || mode == kUIModeGroups || images().size() < 2;
    m_selectAllButton->setHidden(hidden);
}

void KTGroupModeController::adjustSelectAllButonState()
{
    QSet<KTImageMO *> selected;
    // Gathers every selected image; the button is pushed only when that set equals the set of all
    // images. An empty list with no selection also compares equal.
    enumerateSelectedImagesUsingBlock([&](KTImageMO *image, bool, bool &) { selected.insert(image); });
    const QList<KTImageMO *> list = images();
    const QSet<KTImageMO *> all(list.begin(), list.end());
    m_selectAllButton->setPushed(all == selected);
}

bool KTGroupModeController::exifPanelShouldBeShown() const
{
    // The EXIF panel is wanted in every sub-mode except "Groups", and only when groups exist.
    return UIMode() != kUIModeGroups && groupCount() > 0;
}

bool KTGroupModeController::navigationBarShouldBeShown() const
{
    const QString mode = UIMode();
    return isNavigationBarVisible() && (mode == kUIModeImage || mode == kUIModeCompare);
}

bool KTGroupModeController::canShowExposurePixels() const
{
    return UIMode() != kUIModeGroups;
}

bool KTGroupModeController::canZoomListView() const
{
    return UIMode() == kUIModeGroups;
}

void KTGroupModeController::showExifView()
{
    KTBaseUIModeController::showExifView();
    // The separator is drawn only in "Compare", and hideExifView always clears it.
    m_infoViewsContainer->setDrawsSeparator(UIMode() == kUIModeCompare);
    m_infoViewsContainer->update();
}

void KTGroupModeController::hideExifView()
{
    KTBaseUIModeController::hideExifView();
    m_infoViewsContainer->setDrawsSeparator(false);
    m_infoViewsContainer->update();
}

QStringList KTGroupModeController::groupsInfoStrings() const
{
    const GroupsTotals totals = groupsTotals();
    // The first line is the total count and size of all grouped images, followed by the selected
    // group's own lines.
    return QStringList{KTUtils::totalImagesString(totals.images, totals.bytes)} + selectedGroupInfoStrings();
}

void KTGroupModeController::updateInfoView()
{
    const QString mode = UIMode();
    if (mode == kUIModeGroup || mode == kUIModeImage) {
        KTImageMO *active = activeImageMO();
        // Cleared first, so the strip refreshes even for the record it shows.
        infoView()->setImageMO(nullptr);
        infoView()->setImageMO(active);
        m_singleImageInfoBar->setImageMO(active);
    } else if (mode == kUIModeGroups) {
        // With no groups the strip's text field is cleared. Otherwise the labels are rewritten
        // only when the selected index is in range; a missing or out-of-range selection leaves the
        // old texts.
        const std::optional<qsizetype> selected = selectedGroupIndex();
        if (groupCount() == 0)
            infoView()->groupsInfoTextField()->setStringValue(QString());
        else if (selected && *selected >= 0 && *selected < groupCount())
            m_groupsInfo->setStrings(groupsInfoStrings());
    }
}

void KTGroupModeController::updateExifView()
{
    KTExifViewController *exif = exifViewController();
    const std::optional<qsizetype> active = activeImageIndex();
    const QList<KTImageMO *> list = images();
    // Returns early when there is no EXIF controller, the list is empty, or the active index is
    // out of range; for example, an active index of 5 with 5 images.
    if (!exif || list.isEmpty() || !active || *active < 0 || *active >= list.size())
        return;
    // When the panel already shows this record, it returns before setImageMO and setDrawsShadow
    // are called again.
    if (exif->imageMO() == list.at(*active))
        return;
    exif->setImageMO(list.at(*active));
    exif->setDrawsShadow(true);
}

void KTGroupModeController::refresh()
{
    // Refreshing the controls leaves the grids where they are.
    const bool doesNotScroll = std::exchange(m_doesNotScrollSelectionToVisible, true);
    KTBaseUIModeController::refresh();
    m_doesNotScrollSelectionToVisible = doesNotScroll;
    if (m_backgroundView)
        m_backgroundView->update();
}

void KTGroupModeController::resetUI()
{
    // Only the state is reset here; the screen itself is rebuilt by the reload that setNeedsReload
    // asks for.
    setUIMode(kUIModeGroups);
    setIsExifPanelVisible(false);
    setIsNavigationBarVisible(false);
    setNeedsReload();
}

void KTGroupModeController::reload()
{
    KTBaseUIModeController::reload();
    // The base reload runs first, then the images are regrouped, and only then are the lists and
    // the screen refreshed from the new groups.
    reloadGrouppedImages();
    showChangedList();
}

void KTGroupModeController::showChangedList()
{
    reloadGroupsView();
    listDidChange();
    // A change of the list never scrolls the views.
    m_doesNotScrollSelectionToVisible = true;
    adjustUI();
    m_doesNotScrollSelectionToVisible = false;
}

void KTGroupModeController::reloadGroupsViewNow()
{
    // The stale flag is cleared before reloading, so a later adjustUIVisibleElements does not
    // reload the list a second time.
    m_groupsViewIsStale = false;
    m_groupsView->reloadData();
}

void KTGroupModeController::reloadGroupsView()
{
    // A hidden list lays out every group for nothing: it reloads when it is shown.
    if (m_groupsScrollView->isHidden()) {
        // The pending reload is picked up by adjustUIVisibleElements once "Groups" is shown.
        m_groupsViewIsStale = true;
        return;
    }
    reloadGroupsViewNow();
}

void KTGroupModeController::taskDidFinish(const QString &taskName)
{
    // The records of a cleared session are freed once every observer has heard of the end; a
    // mode on screen has rebuilt its list from the catalogue's notifications already.
    if (taskName == kCleanSessionTaskName && !isViewShown())
        letGoOfRecords();
}

void KTGroupModeController::letGoOfRecords()
{
    // Every reference to the records is dropped: the groups, images, paths, selection and active
    // index. The three lists then reload so they drop their cells, the EXIF panel releases its
    // record, and the next showing rebuilds everything.
    clearGroupList();
    setImages({});
    m_paths.clear();
    setSelectedImagesIndexes({});
    setActiveImageIndex(std::nullopt);
    updateSelectedImagesPaths();
    reloadGroupsView();
    m_groupView->reloadData();
    m_groupNavigationView->reloadData();
    if (KTExifViewController *exif = exifViewController())
        exif->setImageMO(nullptr);
    setNeedsReload();
}

void KTGroupModeController::listDidChange()
{
    // Only forwards to notifyImagesListDidChange.
    notifyImagesListDidChange();
}

// ---- Parts of the screen ----

KTImagesGroupsView *KTGroupModeController::groupsView() const
{
    // These accessors return the widgets created in buildView, so before it runs they return null.
    return m_groupsView;
}

KTGridScrollView *KTGroupModeController::groupsScrollView() const
{
    return m_groupsScrollView;
}

KTImageGroupView *KTGroupModeController::groupView() const
{
    return m_groupView;
}

KTGridScrollView *KTGroupModeController::groupScrollView() const
{
    return m_groupScrollView;
}

KTImageGroupNavigationView *KTGroupModeController::groupNavigationView() const
{
    return m_groupNavigationView;
}

KTImageCompareView *KTGroupModeController::compareView() const
{
    return m_compareView;
}

KTSimpleBackgroundView *KTGroupModeController::backgroundView() const
{
    return m_backgroundView;
}

QWidget *KTGroupModeController::animationContainerView() const
{
    return m_animationContainerView;
}

KTAbstractButton *KTGroupModeController::groupsModeButton() const
{
    return m_groupsModeButton;
}

KTAbstractButton *KTGroupModeController::groupModeButton() const
{
    return m_groupModeButton;
}

KTAbstractButton *KTGroupModeController::compareViewModeButton() const
{
    return m_compareViewModeButton;
}

KTAbstractButton *KTGroupModeController::zoomLockButton() const
{
    return m_zoomLockButton;
}

KTAbstractButton *KTGroupModeController::nextGroupButton() const
{
    return m_nextGroupButton;
}

KTAbstractButton *KTGroupModeController::prevGroupButton() const
{
    return m_prevGroupButton;
}

KTAbstractButton *KTGroupModeController::selectAllButton() const
{
    return m_selectAllButton;
}

KTAbstractButton *KTGroupModeController::timeRangeButton() const
{
    return m_timeRangeButton;
}

QWidget *KTGroupModeController::groupsModeControls() const
{
    return m_groupsModeControls;
}

QWidget *KTGroupModeController::imageControlsView() const
{
    return m_imageControlsView;
}

KTImageInfoViewsContainer *KTGroupModeController::infoViewsContainer() const
{
    return m_infoViewsContainer;
}

KTSingeImageInfoBar *KTGroupModeController::singleImageInfoBar() const
{
    return m_singleImageInfoBar;
}

KTCompareImagesInfoBar *KTGroupModeController::compareImagesInfoBar() const
{
    return m_compareImagesInfoBar;
}

QWidget *KTGroupModeController::groupsInfoBar() const
{
    return m_groupsInfoBar;
}

KTMultipleLabelsView *KTGroupModeController::groupsInfo() const
{
    return m_groupsInfo;
}

KTModeToolbar *KTGroupModeController::toolBar() const
{
    // The toolbar is also handed to chrome() as the bottom toolbar in buildView, so both reach the
    // same widget.
    return m_toolBar;
}

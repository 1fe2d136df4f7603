/*
 * Builds a group mode's screen and shows one of its four sub-modes at a time. The constructor
 * calls build(), which makes the information bars, the content stage and the toolbar, and
 * registers the shared parts with the chrome. showSubMode() sets which parts are visible and then
 * calls placeContent(). placeContent() is also called when eventFilter() sees the stage resized;
 * it lays out the grids, the background and the strip by hand, then places the viewers through
 * placeViewer(). Clicks are re-emitted as signals that carry the control, and the grid and strip
 * read their images from the selection through numberOfImages() and imageMOAtIndex().
 */
#include "KTGroupModeScreen.h"

#include "KTAbstractButton.h"
#include "KTBadgeButton.h"
#include "KTBaseUIModeController.h"
#include "KTColor.h"
#include "KTCompareImagesInfoBar.h"
#include "KTGridScrollView.h"
#include "KTImageCompareView.h"
#include "KTImageGroupNavigationView.h"
#include "KTImageGroupView.h"
#include "KTImageInfoView.h"
#include "KTImageInfoViewsContainer.h"
#include "KTImageView.h"
#include "KTImagesGroupsView.h"
#include "KTModeChrome.h"
#include "KTModeSelection.h"
#include "KTModeToolbar.h"
#include "KTMultipleLabelsView.h"
#include "KTSegmentedView.h"
#include "KTSimpleBackgroundView.h"
#include "KTSingeImageInfoBar.h"
#include "KTZoomSlider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

// The chrome and the selection are kept as references, so both must outlive the screen. Building
// in the constructor means every widget field is set before any other method can run.
KTGroupModeScreen::KTGroupModeScreen(KTImagesGroupsView *groupsView, KTModeChrome &chrome,
                                     const KTModeSelection &selection, QObject *parent)
    : QObject(parent), m_chrome(chrome), m_selection(selection), m_groupsView(groupsView)
{
    build();
}

// Nothing is deleted here: the widget fields are QPointer, which does not own what it points to.
KTGroupModeScreen::~KTGroupModeScreen() = default;

// ---- Building ----

void KTGroupModeScreen::build()
{
    // The root gets no parent here; build() hands it to the chrome through setView() at its end.
    auto *root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    // With auto-fill on, the root is painted in the window colour of this palette; the same
    // palette is reused for the animation container below.
    palette.setColor(QPalette::Window, KTPalette::kWindow);
    root->setPalette(palette);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The information bar over the content: the groups' totals in "Groups", the active image in
    // "Group" and "Image", the two compared images in "Compare".
    m_infoViewsContainer = new KTImageInfoViewsContainer(root);
    m_infoViewsContainer->setObjectName(QStringLiteral("infoViewsContainer"));
    // The container's height is fixed to the single-image bar's height, so switching between the
    // three bars never changes the column's layout.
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
    // All three bars share one row. For each of the four sub-modes, showSubMode() leaves exactly
    // one of them visible, so the visible bar takes the full width.
    for (QWidget *bar : {static_cast<QWidget *>(m_singleImageInfoBar.data()),
                         static_cast<QWidget *>(m_compareImagesInfoBar.data()), m_groupsInfoBar.data()})
        bars->addWidget(bar);
    column->addWidget(m_infoViewsContainer);

    // Content: the group content (placed by hand, so the group switch can move it) and the EXIF
    // panel to its right.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The container goes into the row layout. Its child, the animation container, has no layout,
    // so the children of that stage are sized only by placeContent().
    m_containerView = new QWidget(root);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_infoViewsContainer->setBackgroundView(m_containerView);
    m_animationContainerView = new QWidget(m_containerView);
    m_animationContainerView->setObjectName(QStringLiteral("animationContainerView"));
    m_animationContainerView->setAutoFillBackground(true);
    m_animationContainerView->setPalette(palette);
    // This filter routes the stage's resize events to eventFilter(), which lays the content out
    // again.
    m_animationContainerView->installEventFilter(this);

    // Both scroll views sit on the same stage and get the same rectangle in placeContent();
    // showSubMode() decides which one is visible.
    m_groupsScrollView = new KTGridScrollView(Qt::Vertical, m_animationContainerView);
    m_groupsScrollView->setObjectName(QStringLiteral("groupsScrollView"));
    m_groupsView->setObjectName(QStringLiteral("groupsView"));
    m_groupsScrollView->setDocumentView(m_groupsView.data());
    m_groupScrollView = new KTGridScrollView(Qt::Vertical, m_animationContainerView);
    m_groupScrollView->setObjectName(QStringLiteral("groupScrollView"));
    // The group grid is made without a parent; it is placed only through setDocumentView().
    m_groupView = new KTImageGroupView;
    // The grid and the strip are given the same selection model.
    m_groupView->setSelectionModel(&m_selection.model());
    m_groupView->setObjectName(QStringLiteral("groupView"));
    m_groupScrollView->setDocumentView(m_groupView.data());
    // The background covers the whole stage and carries the single-image viewer and the comparison
    // view. Its own resizes reach placeViewer() through the filter installed below.
    m_backgroundView = new KTSimpleBackgroundView(m_animationContainerView);
    m_backgroundView->setObjectName(QStringLiteral("backgroundView"));
    m_backgroundView->setBackgroundColor(KTPalette::kWindow);
    m_backgroundView->installEventFilter(this);
    // No field keeps the image viewer; after setImageView() the screen reaches it through
    // m_chrome.imageView().
    auto *imageView = new KTImageView(m_backgroundView);
    imageView->setObjectName(QStringLiteral("imageView"));
    m_compareView = new KTImageCompareView(m_backgroundView);
    m_compareView->setObjectName(QStringLiteral("compareView"));
    // The comparison view's selection change is passed on with the view itself, so the mode only
    // connects to the screen.
    connect(m_compareView, &KTImageCompareView::imageCompareViewDidChangeSelection, this,
            [this](KTImageCompareView *view) { emit compareSelectionChanged(view); });
    m_compareImagesInfoBar->setCompareView(m_compareView);
    // The information strip is a child of the stage, not of the background, so placeContent() can
    // lay it over the bottom of the full area.
    auto *infoView = new KTImageInfoView(m_animationContainerView);
    infoView->setObjectName(QStringLiteral("infoView"));
    infoView->startObservingImageView(imageView);
    row->addWidget(m_containerView, 1);
    column->addLayout(row, 1);

    m_chrome.setContainerView(m_containerView, row);
    m_chrome.setInfoBarContainer(m_infoViewsContainer);
    m_chrome.setImageView(imageView);
    m_chrome.setInfoView(infoView);
    // The toolbar is built after the content and added below the row, so the column runs from the
    // information bar to the content to the toolbar.
    buildToolBar(root);
    column->addWidget(m_toolBar);

    // The thumbnail strip of the group under the toolbar in "Image" and "Compare".
    m_groupNavigationView = new KTImageGroupNavigationView;
    m_groupNavigationView->setSelectionModel(&m_selection.model());
    // The strip is for the mouse: the keys stay with the viewer above it, which hands them on.
    m_groupNavigationView->setFocusPolicy(Qt::NoFocus);
    m_chrome.addNavigationStrip(column, m_groupNavigationView);
    // The screen is the data source of both lists, so each one counts and reads its images from
    // the same selection.
    for (KTImageListView *list : {static_cast<KTImageListView *>(m_groupView.data()),
                                  static_cast<KTImageListView *>(m_groupNavigationView.data())})
        list->setDataSource(this);
    // The group's own grids leave out the group mark of their thumbnails.
    m_groupNavigationView->setHideGroupsStatus(true);
    m_groupView->setHideGroupsStatus(true);

    // The toolbar's shadow is made once both are known: over the strip.
    m_chrome.setView(root);
    m_chrome.setBottomToolBar(m_toolBar);
    // The groups list has the keys at first; showSubMode() moves them to the list or viewer of
    // each sub-mode.
    m_chrome.setForegroundView(m_groupsView);
}

void KTGroupModeScreen::buildToolBar(QWidget *root)
{
    m_toolBar = new KTModeToolbar(root);
    m_segmentedModeView = new KTSegmentedView(m_toolBar);
    m_segmentedModeView->setObjectName(QStringLiteral("segmentedModeView"));
    auto *subModesRow = new QHBoxLayout(m_segmentedModeView);
    subModesRow->setContentsMargins(0, 0, 0, 0);
    subModesRow->setSpacing(0);
    // The four segment buttons run Left, Middle, Middle, Right, matching their order in the
    // segmented view.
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
    // Each button is paired with its sub-mode string. A click only emits subModeChosen(); the mode
    // must then call showSubMode() and showControlsOf() itself.
    const QList<QPair<KTAbstractButton *, QString>> subModes{{m_groupsModeButton, kUIModeGroups},
                                                             {m_groupModeButton, kUIModeGroup},
                                                             {imageModeButton, kUIModeImage},
                                                             {m_compareViewModeButton, kUIModeCompare}};
    for (const auto &[button, mode] : subModes) {
        m_segmentedModeView->addSubview(button);
        subModesRow->addWidget(button);
        // The lambda captures the mode string by value, so each button keeps emitting its own
        // mode.
        connect(button, &KTControl::clicked, this, [this, mode] { emit subModeChosen(mode); });
    }
    m_toolBar->leftLayout()->addWidget(m_segmentedModeView);
    m_toolBar->leftLayout()->addSpacing(6);

    // The controls of "Groups": a mode puts its own before the time range.
    QHBoxLayout *groupsControlsRow = nullptr;
    // controlRow() returns the container and writes its row layout through the out-pointer.
    // groupsModeControlsLayout() later gets the same layout back by casting the widget's layout()
    // to QHBoxLayout.
    m_groupsModeControls = KTModeToolbar::controlRow(m_toolBar, &groupsControlsRow);
    m_groupsModeControls->setObjectName(QStringLiteral("groupsModeControls"));
    m_timeRangeButton = new KTAbstractButton(m_groupsModeControls);
    m_timeRangeButton->setObjectName(QStringLiteral("timeRangeButton"));
    m_timeRangeButton->setNormalStateThreeImageName(QStringLiteral("dropdown"));
    m_timeRangeButton->setPushedStateThreeImageName(QStringLiteral("dropdown_on"));
    m_timeRangeButton->setPictogramPosition(KTAbstractButton::PictogramCentered);
    // As a toggle, the button stays pushed between clicks; its click is emitted with the button
    // itself as sender.
    m_timeRangeButton->setBehavior(KTAbstractButton::Toggle);
    m_timeRangeButton->setFixedSize(76, 24);
    connect(m_timeRangeButton, &KTControl::clicked, this,
            [this] { emit timeRangeClicked(m_timeRangeButton); });
    groupsControlsRow->addWidget(m_timeRangeButton);
    m_toolBar->leftLayout()->addWidget(m_groupsModeControls);

    // Centre: the thumbnail zoom in "Groups"; group navigation and selection in the other
    // sub-modes; the viewer's zoom in "Image" and "Compare".
    m_toolBar->centerLayout()->addWidget(m_chrome.makeThumbnailZoom(
        m_toolBar, [this](QObject *sender) { emit thumbnailZoomChanged(sender); }));
    // This is the slider of the thumbnail zoom made just above.
    KTZoomSlider *slider = m_chrome.zoomSlider();
    // The assertion runs only in debug builds; it checks that the slider's range matches the
    // constants used in code.
    Q_ASSERT_X(slider->minValue() == kMinZoomSliderValue && slider->maxValue() == kMaxZoomSliderValue,
               "buildToolBar", "Min or max zoom slider values differ from values defined in code");
    // The tick marks follow the groups view's number of zoom steps. The connection below uses the
    // slider as its context, so it ends when the slider is destroyed.
    slider->setNumberOfTickMarks(int(m_groupsView->numberOfZoomSteps()));
    connect(m_groupsView, &KTGrouppedImagesView::numberOfZoomStepsChanged, slider,
            [slider](qsizetype steps) { slider->setNumberOfTickMarks(int(steps)); });

    QHBoxLayout *imageControlsRow = nullptr;
    m_imageControlsView = KTModeToolbar::controlRow(m_toolBar, &imageControlsRow);
    m_imageControlsView->setObjectName(QStringLiteral("imageControlsView"));
    // Both group buttons are momentary: each click emits the button once as sender and leaves it
    // unpushed.
    m_prevGroupButton =
        KTModeToolbar::roundButton(QStringLiteral("chevron_up"), tr("Previous group (Ctrl+[)"),
                                   KTAbstractButton::Momentary, m_imageControlsView);
    m_prevGroupButton->setObjectName(QStringLiteral("prevGroupButton"));
    connect(m_prevGroupButton, &KTControl::clicked, this,
            [this] { emit previousGroupClicked(m_prevGroupButton); });
    m_nextGroupButton = KTModeToolbar::roundButton(QStringLiteral("chevron_down"), tr("Next group (Ctrl+])"),
                                                   KTAbstractButton::Momentary, m_imageControlsView);
    m_nextGroupButton->setObjectName(QStringLiteral("nextGroupButton"));
    connect(m_nextGroupButton, &KTControl::clicked, this,
            [this] { emit nextGroupClicked(m_nextGroupButton); });
    m_selectAllButton =
        new KTAbstractButton(QStringLiteral(" %1").arg(tr("Select All")), m_imageControlsView);
    m_selectAllButton->setObjectName(QStringLiteral("selectAllButton"));
    // Select All is a toggle, so its pushed state persists between clicks.
    m_selectAllButton->setBehavior(KTAbstractButton::Toggle);
    m_selectAllButton->setFixedHeight(24);
    m_selectAllButton->setMinimumWidth(84);
    connect(m_selectAllButton, &KTControl::clicked, this,
            [this] { emit selectAllClicked(m_selectAllButton); });
    imageControlsRow->addWidget(m_prevGroupButton);
    imageControlsRow->addWidget(m_nextGroupButton);
    imageControlsRow->addWidget(m_selectAllButton);
    m_toolBar->centerLayout()->addWidget(m_imageControlsView);

    QHBoxLayout *imageModeRow = nullptr;
    QWidget *imageModeControls = KTModeToolbar::controlRow(m_toolBar, &imageModeRow);
    imageModeControls->setObjectName(QStringLiteral("imageModeControlsView"));
    KTAbstractButton *zoomLock = nullptr;
    // makeViewerZoom() returns the zoom widget and writes its lock button through the out-pointer.
    // The button is kept so that showControlsOf() can push it.
    QWidget *zoomView = m_chrome.makeViewerZoom(
        imageModeControls, [this](QObject *sender) { emit viewerZoomChosen(sender); },
        [this](QObject *sender) { emit zoomLockClicked(sender); }, &zoomLock);
    m_zoomLockButton = zoomLock;
    imageModeRow->addWidget(zoomView);
    // No field keeps the strip switch; showSubMode() reaches it through
    // m_chrome.showNavigationBarButton().
    auto *navigationSwitch =
        KTModeToolbar::roundButton(QStringLiteral("filmstrip"), tr("Show the thumbnail strip"),
                                   KTAbstractButton::Toggle, imageModeControls);
    connect(navigationSwitch, &KTControl::clicked, this,
            [this, navigationSwitch] { emit navigationBarClicked(navigationSwitch); });
    imageModeRow->addWidget(navigationSwitch);
    m_toolBar->centerLayout()->addWidget(imageModeControls);

    // Right: the mode's group actions, then rating, pick and share.
    m_groupActions = KTModeToolbar::controlRow(m_toolBar, nullptr);
    m_groupActions->setObjectName(QStringLiteral("groupActions"));
    m_toolBar->rightLayout()->addWidget(m_groupActions);
    // The decision buttons are added after the group actions row, so a mode's actions stay to
    // their left.
    m_chrome.addDecisionButtons(
        m_toolBar, [this](QObject *sender) { emit flagClicked(sender); },
        [this](QObject *sender) { emit shareClicked(sender); });

    // The switch, the image-mode button and the image controls are registered with the chrome;
    // showSubMode() and showControlsOf() read them back from there.
    m_chrome.setShowNavigationBarButton(navigationSwitch);
    m_chrome.setImageModeButton(imageModeButton);
    m_chrome.setImageModeControlsView(imageModeControls);
}

// One queue serves the groups list, the group grid and the strip.
void KTGroupModeScreen::setLoadingThumbnailsQueue(KTOperationQueue *queue)
{
    m_groupsView->setLoadingThumbnailsQueue(queue);
    m_groupView->setLoadingThumbnailsQueue(queue);
    m_groupNavigationView->setLoadingThumbnailsQueue(queue);
}

QHBoxLayout *KTGroupModeScreen::groupsModeControlsLayout() const
{
    // The cast relies on controlRow() having installed a QHBoxLayout on the widget.
    return static_cast<QHBoxLayout *>(m_groupsModeControls->layout());
}

QHBoxLayout *KTGroupModeScreen::imageControlsLayout() const
{
    return static_cast<QHBoxLayout *>(m_imageControlsView->layout());
}

QHBoxLayout *KTGroupModeScreen::groupActionsLayout() const
{
    return static_cast<QHBoxLayout *>(m_groupActions->layout());
}

// ---- Placing the content ----

bool KTGroupModeScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: during their destruction the watched views are no longer what they were.
    if (event->type() == QEvent::Resize) {
        // The handler picks its target by the watched object: stage resizes re-place everything,
        // background resizes only the viewers.
        if (watched == m_animationContainerView)
            placeContent();
        else if (watched == m_backgroundView)
            placeViewer();
    }
    // The base class returns false, so the resize still reaches the watched widget.
    return QObject::eventFilter(watched, event);
}

void KTGroupModeScreen::placeContent()
{
    // The QPointer is null once the stage has been deleted, and then there is nothing to place.
    if (!m_animationContainerView)
        return;
    // The information strip spans the bottom while it is shown; the grids take the rest. The
    // viewers' background reaches under the strip, whose bottom band stays transparent.
    const QRect area = m_animationContainerView->rect();
    // The strip counts only while it is shown; showSubMode() shows it only in "Group" and "Image".
    KTImageInfoView *strip = m_chrome.infoView();
    const bool stripShown = strip && !strip->isHidden();
    const int stripHeight = stripShown ? int(KTImageInfoView::kHeight) : 0;
    // For example, a 600-pixel-high area with a 100-pixel strip gives the grids 500 pixels. The
    // max() clamps the height to 0 when the area is shorter than the strip.
    const QRect content(area.left(), area.top(), area.width(), std::max(0, area.height() - stripHeight));
    m_groupsScrollView->setGeometry(content);
    m_groupScrollView->setGeometry(content);
    // The background takes the full area, so the viewers can reach under the strip.
    m_backgroundView->setGeometry(area);
    if (stripShown) {
        // QRect::bottom() is top + height - 1, so the +1 puts the strip flush with the bottom
        // edge: with top 0 and height 600, bottom is 599 and the strip starts at y = 500.
        strip->setFrame(QRectF(area.left(), area.bottom() + 1 - stripHeight, area.width(), stripHeight));
        // The background was given the full area, so the strip is raised to stay above it.
        strip->raise();
    }
    // The viewers are placed last, because they depend on the background's new size.
    placeViewer();
}

void KTGroupModeScreen::placeViewer()
{
    // This is the background's local rectangle; both viewers are its children.
    const QRectF area = m_backgroundView->rect();
    KTImageInfoView *strip = m_chrome.infoView();
    const double stripHeight = strip && !strip->isHidden() ? KTImageInfoView::kHeight : 0.0;
    // The image viewer stops above the strip but extends into the strip's transparent bottom band.
    // With a 100-pixel strip and a 20-pixel band, a 600-pixel area leaves the viewer 520 pixels.
    const double bottom = stripHeight > 0 ? stripHeight - kBackgroundTransparentAreaHeight : 0.0;
    m_chrome.imageView()->setGeometry(
        QRectF(area.left(), area.top(), area.width(), std::max(0.0, area.height() - bottom)).toRect());
    // The comparison view always takes the whole background; the strip is hidden in "Compare".
    m_compareView->setGeometry(area.toRect());
}

// ---- Sub-modes ----

void KTGroupModeScreen::showSubMode(const QString &mode)
{
    // The mode is matched by exact string. Any mode other than the first three takes the last
    // branch of the keyboard choice below.
    const bool groups = mode == kUIModeGroups;
    const bool group = mode == kUIModeGroup;
    const bool image = mode == kUIModeImage;
    const bool compare = mode == kUIModeCompare;
    // A list marked stale while hidden reloads before it becomes visible; reloadGroupsViewNow()
    // clears the mark.
    if (groups && m_groupsViewIsStale)
        reloadGroupsViewNow();
    m_groupsScrollView->setVisible(groups);
    m_groupsModeControls->setVisible(groups);
    m_groupScrollView->setVisible(group);
    m_chrome.showNavigationBarButton()->setVisible(image || compare);
    m_chrome.imageModeControlsView()->setVisible(image || compare);
    m_chrome.imageView()->setVisible(image);
    m_compareView->setVisible(compare);
    m_compareView->leftInfoView()->setVisible(compare);
    m_compareView->rightInfoView()->setVisible(compare);
    // The strip under the content describes the active image; in "Groups" the bar above the
    // list carries the groups' texts, so the strip would stay empty there.
    KTImageInfoView *strip = m_chrome.infoView();
    // The strip's UI mode is updated only while it is visible.
    strip->setVisible(group || image);
    if (!strip->isHidden())
        strip->setUIMode(mode);
    // Group navigation shows in every sub-mode but "Groups", and the thumbnail zoom only in
    // "Groups".
    m_imageControlsView->setVisible(!groups);
    m_chrome.zoomSliderView()->setVisible(groups);
    m_backgroundView->setVisible(image || compare);
    m_groupsInfoBar->setVisible(groups);
    m_singleImageInfoBar->setVisible(group || image);
    m_compareImagesInfoBar->setVisible(compare);
    // The keys go to the list on screen; in the viewers to the viewer, whose keys the mode hands
    // on to the strip (keyDownInView()), so a click on the photo keeps them working.
    if (groups)
        m_chrome.setForegroundView(m_groupsView);
    else if (group)
        m_chrome.setForegroundView(m_groupView);
    else if (image)
        m_chrome.setForegroundView(m_chrome.imageView());
    else
        m_chrome.setForegroundView(m_compareView->selectedImageView());
    // Visibility changes alter the strip's height and so the grid and viewer sizes; the content is
    // therefore laid out again last.
    placeContent();
}

KTImageListView *KTGroupModeScreen::listOf(const QString &mode) const
{
    // In "Groups" there is no image list, so null is returned.
    if (mode == kUIModeGroup)
        return m_groupView;
    if (mode == kUIModeImage || mode == kUIModeCompare)
        return m_groupNavigationView;
    return nullptr;
}

KTZoomProtocol *KTGroupModeScreen::viewerOf(const QString &mode) const
{
    // The single-image viewer is reached through the chrome, where build() registered it.
    if (mode == kUIModeImage)
        return m_chrome.imageView();
    if (mode == kUIModeCompare)
        return m_compareView;
    return nullptr;
}

void KTGroupModeScreen::reloadGroupsView()
{
    // A hidden list lays out every group for nothing: it reloads when it is shown.
    if (m_groupsScrollView->isHidden()) {
        // The mark is read by showSubMode() when "Groups" is next shown.
        m_groupsViewIsStale = true;
        return;
    }
    reloadGroupsViewNow();
}

void KTGroupModeScreen::reloadGroupsViewNow()
{
    // The mark is cleared before the reload, so the list counts as fresh from this point on.
    m_groupsViewIsStale = false;
    m_groupsView->reloadData();
}

void KTGroupModeScreen::sendArrowKeyToStrip(Qt::Key key)
{
    // The strip moves its selection as for the arrow key itself, and reports it.
    const QKeyEvent event(QEvent::KeyPress, key, Qt::KeypadModifier);
    m_groupNavigationView->performKeyDown(event);
}

// Both lists get the same count, the size of the selection's image list, so the view argument is
// not needed.
qsizetype KTGroupModeScreen::numberOfImages(KTImageListView *)
{
    return m_selection.images().size();
}

KTImageMO *KTGroupModeScreen::imageMOAtIndex(qsizetype index, KTImageListView *)
{
    // Each index is looked up in the same selection that numberOfImages() counts.
    return m_selection.imageAt(index);
}

// ---- States of the parts ----

void KTGroupModeScreen::setSubModesEnabled(bool enabled)
{
    // The thumbnail zoom slider is switched along with the sub-mode buttons.
    m_segmentedModeView->setSubviewsEnabled(enabled);
    m_chrome.zoomSlider()->setEnabled(enabled);
}

void KTGroupModeScreen::showControlsOf(const QString &mode, double listZoom, bool viewerZoomLock)
{
    // For each of the four sub-modes, exactly one segment button ends up pushed.
    m_groupsModeButton->setPushed(mode == kUIModeGroups);
    m_groupModeButton->setPushed(mode == kUIModeGroup);
    m_chrome.imageModeButton()->setPushed(mode == kUIModeImage);
    m_compareViewModeButton->setPushed(mode == kUIModeCompare);
    if (mode == kUIModeGroups)
        m_groupsView->setZoomValue(listZoom);
    else if (mode == kUIModeGroup)
        m_backgroundView->setGradientColor(m_groupView->gradientColor());
    else if (mode == kUIModeImage)
        m_zoomLockButton->setPushed(viewerZoomLock);
    else if (mode == kUIModeCompare)
        m_zoomLockButton->setPushed(m_compareView->isZoomLock());
    m_backgroundView->update();
    // The strip is told whether it serves the comparison view.
    m_groupNavigationView->setCompareMode(mode == kUIModeCompare);
}

void KTGroupModeScreen::showActiveImage(KTImageMO *image)
{
    KTImageInfoView *strip = m_chrome.infoView();
    // Cleared first, so the strip refreshes even for the record it shows.
    strip->setImageMO(nullptr);
    strip->setImageMO(image);
    // The information bar above the content gets the same image as the strip.
    m_singleImageInfoBar->setImageMO(image);
}

void KTGroupModeScreen::reloadImageLists()
{
    // Both lists re-read their count and images from the selection through this screen.
    m_groupView->reloadData();
    m_groupNavigationView->reloadData();
    // The strip's group buttons are not used (the toolbar has them); the faces are kept clear so
    // the strip holds no record of another group.
    m_groupNavigationView->setPrevGroupImage(nullptr);
    m_groupNavigationView->setNextGroupImage(nullptr);
}

void KTGroupModeScreen::setShowsExposurePixels(bool shows)
{
    // The overlay reaches both compared images and the group grid, but neither the groups list nor
    // the strip.
    m_compareView->leftImageView()->setShowsExposurePixels(shows);
    m_compareView->rightImageView()->setShowsExposurePixels(shows);
    m_groupView->setShowsExposurePixels(shows);
}

void KTGroupModeScreen::setDrawsExifSeparator(bool draws)
{
    m_infoViewsContainer->setDrawsSeparator(draws);
    // The container is repainted so that the separator appears or disappears at once.
    m_infoViewsContainer->update();
}

// ---- The parts ----

QWidget *KTGroupModeScreen::rootView() const
{
    // The root is read from the chrome, which received it in build().
    return m_chrome.view();
}

KTImagesGroupsView *KTGroupModeScreen::groupsView() const
{
    // Like every accessor below, this one returns a QPointer's contents, so it gives null once its
    // widget has been deleted.
    return m_groupsView;
}

KTGridScrollView *KTGroupModeScreen::groupsScrollView() const
{
    return m_groupsScrollView;
}

KTImageGroupView *KTGroupModeScreen::groupView() const
{
    return m_groupView;
}

KTGridScrollView *KTGroupModeScreen::groupScrollView() const
{
    return m_groupScrollView;
}

KTImageGroupNavigationView *KTGroupModeScreen::groupNavigationView() const
{
    return m_groupNavigationView;
}

KTImageCompareView *KTGroupModeScreen::compareView() const
{
    return m_compareView;
}

KTSimpleBackgroundView *KTGroupModeScreen::backgroundView() const
{
    return m_backgroundView;
}

QWidget *KTGroupModeScreen::containerView() const
{
    return m_containerView;
}

QWidget *KTGroupModeScreen::animationContainerView() const
{
    return m_animationContainerView;
}

KTAbstractButton *KTGroupModeScreen::groupsModeButton() const
{
    return m_groupsModeButton;
}

KTAbstractButton *KTGroupModeScreen::groupModeButton() const
{
    return m_groupModeButton;
}

KTAbstractButton *KTGroupModeScreen::compareViewModeButton() const
{
    return m_compareViewModeButton;
}

KTAbstractButton *KTGroupModeScreen::zoomLockButton() const
{
    return m_zoomLockButton;
}

KTAbstractButton *KTGroupModeScreen::nextGroupButton() const
{
    return m_nextGroupButton;
}

KTAbstractButton *KTGroupModeScreen::prevGroupButton() const
{
    return m_prevGroupButton;
}

KTAbstractButton *KTGroupModeScreen::selectAllButton() const
{
    return m_selectAllButton;
}

KTAbstractButton *KTGroupModeScreen::timeRangeButton() const
{
    return m_timeRangeButton;
}

QWidget *KTGroupModeScreen::groupsModeControls() const
{
    return m_groupsModeControls;
}

QWidget *KTGroupModeScreen::imageControlsView() const
{
    return m_imageControlsView;
}

KTImageInfoViewsContainer *KTGroupModeScreen::infoViewsContainer() const
{
    return m_infoViewsContainer;
}

KTSingeImageInfoBar *KTGroupModeScreen::singleImageInfoBar() const
{
    return m_singleImageInfoBar;
}

KTCompareImagesInfoBar *KTGroupModeScreen::compareImagesInfoBar() const
{
    return m_compareImagesInfoBar;
}

QWidget *KTGroupModeScreen::groupsInfoBar() const
{
    return m_groupsInfoBar;
}

KTMultipleLabelsView *KTGroupModeScreen::groupsInfo() const
{
    return m_groupsInfo;
}

KTModeToolbar *KTGroupModeScreen::toolBar() const
{
    return m_toolBar;
}

/*
 * Builds the widget tree of a list mode once, in the constructor: a root column with an
 * information bar, a content cell where the thumbnail grid and a background view (holding the
 * viewer and its information strip) are stacked, the toolbar, and then the thumbnail strip that
 * the chrome inserts. The parts other code needs are registered in the shared chrome, and
 * showSubMode() and showControlsOf() read them back from there. Each control only re-emits a
 * signal with itself as sender. The grid and the strip share one selection model and use this
 * screen as data source, which reads every answer live from the mode's selection. An event filter
 * on the background view places the viewer by hand on every resize.
 */
#include "KTImageModeScreen.h"

#include "KTAbstractButton.h"
#include "KTBaseUIModeController.h"
#include "KTColor.h"
#include "KTGridScrollView.h"
#include "KTImageBrowserView.h"
#include "KTImageInfoView.h"
#include "KTImageMO.h"
#include "KTImageNavigationView.h"
#include "KTImageView.h"
#include "KTModeChrome.h"
#include "KTModeSelection.h"
#include "KTModeToolbar.h"
#include "KTMultipleLabelsView.h"
#include "KTResizablePopUpButton.h"
#include "KTSegmentedView.h"
#include "KTSimpleBackgroundView.h"
#include "KTSingeImageInfoBar.h"
#include "KTUtils.h"
#include "KTZoomSlider.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

/// When the grid scrolls its selection into view after the set-up.
constexpr int kInitialScrollDelayMs = 500;

} // namespace

KTImageModeScreen::KTImageModeScreen(const QString &name, KTModeChrome &chrome,
                                     const KTModeSelection &selection, QObject *parent)
    : QObject(parent), m_chrome(chrome), m_selection(selection)
{
    // Members are initialised in declaration order, and m_chrome and m_selection come first, so
    // both references are set before build() uses them.
    build(name);
}

KTImageModeScreen::~KTImageModeScreen() = default;

// ---- Building ----

void KTImageModeScreen::build(const QString &name)
{
    // The root has no parent here; it reaches the chrome through setView() further down, and the
    // mode deletes it, which is why every member below is a QPointer.
    auto *root = new QWidget;
    root->setObjectName(name);
    // Without autoFillBackground the Window colour set in the palette would not be painted behind
    // the children.
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, KTPalette::kWindow);
    root->setPalette(palette);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Information bar over the content: the active image's path, size and camera values, one
    // bar per sub-mode.
    auto *infoBarContainer = new QWidget(root);
    infoBarContainer->setObjectName(QStringLiteral("infoBarContainer"));
    infoBarContainer->setFixedHeight(KTSingeImageInfoBar::kHeight);
    auto *bars = new QHBoxLayout(infoBarContainer);
    bars->setContentsMargins(0, 0, 0, 0);
    m_allImagesInfoBar = new KTSingeImageInfoBar(infoBarContainer);
    m_allImagesInfoBar->setObjectName(QStringLiteral("allImagesInfoBar"));
    m_singleImageInfoBar = new KTSingeImageInfoBar(infoBarContainer);
    m_singleImageInfoBar->setObjectName(QStringLiteral("singleImageInfoBar"));
    // Both bars stretch equally, but showSubMode() always hides one of them, so the visible bar
    // takes the free width and the totals (stretch 0) keep their natural width at the right end.
    bars->addWidget(m_allImagesInfoBar, 1);
    bars->addWidget(m_singleImageInfoBar, 1);
    m_totalsInfo = new KTMultipleLabelsView(infoBarContainer);
    m_totalsInfo->setObjectName(QStringLiteral("totalsInfo"));
    bars->addWidget(m_totalsInfo, 0);
    column->addWidget(infoBarContainer);

    // Content: the grid or the viewer, and the EXIF panel to their right.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *container = new QWidget(root);
    container->setObjectName(QStringLiteral("containerView"));
    // The grid's scroll view and the background view share cell (0, 0), so they lie on top of each
    // other; showSubMode() hides whichever one the sub-mode does not use.
    auto *stack = new QGridLayout(container);
    stack->setContentsMargins(0, 0, 0, 0);
    m_imageBrowserScrollView = new KTGridScrollView(Qt::Vertical, container);
    m_imageBrowserView = new KTImageBrowserView;
    // The strip gets the same selection model (see the set-up of m_navigationStrip), so a
    // selection made in either view is the other's selection too.
    m_imageBrowserView->setSelectionModel(&m_selection.model());
    m_imageBrowserView->setObjectName(QStringLiteral("imageBrowserView"));
    m_imageBrowserScrollView->setDocumentView(m_imageBrowserView.data());
    stack->addWidget(m_imageBrowserScrollView, 0, 0);
    m_backgroundView = new KTSimpleBackgroundView(container);
    m_backgroundView->setObjectName(QStringLiteral("backgroundView"));
    m_backgroundView->setBackgroundColor(KTPalette::kWindow);
    // The viewer over its information strip, placed by hand (see placeViewer()).
    auto *imageView = new KTImageView(m_backgroundView);
    imageView->setObjectName(QStringLiteral("imageView"));
    auto *infoView = new KTImageInfoView(m_backgroundView);
    infoView->setObjectName(QStringLiteral("infoView"));
    infoView->startObservingImageView(imageView);
    m_backgroundView->installEventFilter(this);
    stack->addWidget(m_backgroundView, 0, 0);
    row->addWidget(container, 1);
    column->addLayout(row, 1);
    // The row goes to the chrome together with the container, so the chrome can add widgets beside
    // the content.
    m_chrome.setContainerView(container, row);
    m_chrome.setInfoBarContainer(infoBarContainer);
    m_chrome.setImageView(imageView);
    m_chrome.setInfoView(infoView);

    // Must come after the grid exists: buildToolBar() reads the grid's number of zoom steps and
    // connects to its change signal.
    buildToolBar(root);
    column->addWidget(m_toolBar);

    // The thumbnail strip under the toolbar in "Image".
    m_navigationStrip = new KTImageNavigationView;
    m_navigationStrip->setSelectionModel(&m_selection.model());
    // The strip is for the mouse: the keys stay with the viewer above it, which hands them on.
    m_navigationStrip->setFocusPolicy(Qt::NoFocus);
    // Called after the toolbar is added to the column, so the strip sits under the toolbar.
    m_chrome.addNavigationStrip(column, m_navigationStrip);
    // Both lists ask this screen for their count and their records, so they always show the same
    // images.
    for (KTImageListView *list : {static_cast<KTImageListView *>(m_imageBrowserView.data()),
                                  static_cast<KTImageListView *>(m_navigationStrip.data())})
        list->setDataSource(this);

    // The toolbar's shadow is made once both are known: over the strip.
    m_chrome.setView(root);
    m_chrome.setBottomToolBar(m_toolBar);
    // The grid takes the keys at first; showSubMode() moves them to the viewer in "Image".
    m_chrome.setForegroundView(m_imageBrowserView);
    // The single shot is tied to this screen, and the QPointer test covers a grid deleted before
    // it fires.
    QTimer::singleShot(kInitialScrollDelayMs, this, [this] {
        if (m_imageBrowserView)
            m_imageBrowserView->scrollSelectedCellToVisible();
    });
}

void KTImageModeScreen::buildToolBar(QWidget *root)
{
    m_toolBar = new KTModeToolbar(root);
    auto *subModes = new KTSegmentedView(m_toolBar);
    auto *subModesRow = new QHBoxLayout(subModes);
    subModesRow->setContentsMargins(0, 0, 0, 0);
    subModesRow->setSpacing(0);
    // The grid button is kept here, while the image button is registered in the chrome at the end
    // of buildToolBar(); showControlsOf() pushes each one from its own place.
    m_imagesModeButton =
        KTModeToolbar::segmentButton(KTModeToolbar::Segment::Left, QStringLiteral("view_grid"),
                                     tr("All images as thumbnails (G)"), subModes);
    auto *imageModeButton =
        KTModeToolbar::segmentButton(KTModeToolbar::Segment::Right, QStringLiteral("view_single"),
                                     tr("One image at a time (Space)"), subModes);
    for (KTAbstractButton *button : {m_imagesModeButton.data(), imageModeButton}) {
        subModes->addSubview(button);
        subModesRow->addWidget(button);
        // The clicked button is passed as sender, so the mode can tell the grid button from the
        // image button.
        connect(button, &KTControl::clicked, this, [this, button] { emit subModeClicked(button); });
    }
    m_toolBar->leftLayout()->addWidget(subModes);
    m_toolBar->leftLayout()->addSpacing(6);

    // The item order must match the tags of sortKeyForTag(): Date Created is tag 0 and Date
    // Decided is tag 4.
    m_switchSortKeyButton = KTModeToolbar::sortKeyPopUpButton(
        {tr("Date Created"), tr("Date Modified"), tr("Name"), tr("File Size"), tr("Date Decided")},
        tr("Sort by"), m_toolBar);
    connect(m_switchSortKeyButton, &KTControl::clicked, this,
            [this] { emit sortKeyChosen(m_switchSortKeyButton); });
    m_toolBar->leftLayout()->addWidget(m_switchSortKeyButton);
    m_switchSortOrderButton = KTModeToolbar::roundButton(QStringLiteral("sort_ascending"), tr("Sort order"),
                                                         KTAbstractButton::Toggle, m_toolBar);
    // Pushed means descending: showControlsOf() pushes this toggle for `descending`.
    m_switchSortOrderButton->setPushedPictogramName(QStringLiteral("sort_descending"));
    connect(m_switchSortOrderButton, &KTControl::clicked, this,
            [this] { emit sortOrderClicked(m_switchSortOrderButton); });
    m_toolBar->leftLayout()->addWidget(m_switchSortOrderButton);

    // Centre: the thumbnail zoom in "List", the viewer's zoom in "Image".
    m_toolBar->centerLayout()->addWidget(m_chrome.makeThumbnailZoom(
        m_toolBar, [this](QObject *sender) { emit thumbnailZoomChanged(sender); }));
    KTZoomSlider *slider = m_chrome.zoomSlider();
    // Only checked in debug builds; the slider's range comes from the chrome and must equal the
    // constants the mode uses.
    Q_ASSERT_X(slider->minValue() == kMinZoomSliderValue && slider->maxValue() == kMaxZoomSliderValue,
               "buildToolBar", "Min or max zoom slider values differ from values defined in code");
    // One tick per zoom step of the grid, updated whenever the grid reports a new count.
    slider->setNumberOfTickMarks(int(m_imageBrowserView->numberOfZoomSteps()));
    connect(m_imageBrowserView, &KTImageBrowserView::numberOfZoomStepsChanged, slider,
            [slider](qsizetype steps) { slider->setNumberOfTickMarks(int(steps)); });

    auto *imageControls = new QWidget(m_toolBar);
    imageControls->setObjectName(QStringLiteral("imageModeControlsView"));
    auto *imageControlsRow = new QHBoxLayout(imageControls);
    imageControlsRow->setContentsMargins(0, 0, 0, 0);
    imageControlsRow->setSpacing(6);
    // makeViewerZoom() returns the zoom lock through this out parameter; it is stored weakly in
    // m_zoomLockButton.
    KTAbstractButton *zoomLock = nullptr;
    QWidget *zoomView = m_chrome.makeViewerZoom(
        imageControls, [this](QObject *sender) { emit viewerZoomChosen(sender); },
        [this](QObject *sender) { emit zoomLockClicked(sender); }, &zoomLock);
    m_zoomLockButton = zoomLock;
    // Previous and next image, wrapping at the ends.
    m_selectPreviousButton =
        KTModeToolbar::roundButton(QStringLiteral("chevron_left"), tr("Previous image (Left arrow)"),
                                   KTAbstractButton::Momentary, imageControls);
    connect(m_selectPreviousButton, &KTControl::clicked, this,
            [this] { emit previousImageClicked(m_selectPreviousButton); });
    m_selectNextButton =
        KTModeToolbar::roundButton(QStringLiteral("chevron_right"), tr("Next image (Right arrow)"),
                                   KTAbstractButton::Momentary, imageControls);
    connect(m_selectNextButton, &KTControl::clicked, this,
            [this] { emit nextImageClicked(m_selectNextButton); });
    imageControlsRow->addWidget(m_selectPreviousButton);
    imageControlsRow->addWidget(m_selectNextButton);
    imageControlsRow->addSpacing(6);
    imageControlsRow->addWidget(zoomView);
    auto *navigationSwitch = KTModeToolbar::roundButton(
        QStringLiteral("filmstrip"), tr("Show the thumbnail strip"), KTAbstractButton::Toggle, imageControls);
    connect(navigationSwitch, &KTControl::clicked, this,
            [this, navigationSwitch] { emit navigationBarClicked(navigationSwitch); });
    imageControlsRow->addWidget(navigationSwitch);
    m_toolBar->centerLayout()->addWidget(imageControls);

    // Right: rating, pick, share, export; the concrete modes add their own after these.
    m_chrome.addDecisionButtons(
        m_toolBar, [this](QObject *sender) { emit flagClicked(sender); },
        [this](QObject *sender) { emit shareClicked(sender); });
    m_exportButton =
        KTModeToolbar::roundButton(QStringLiteral("export"), tr("Move, copy or export the images"),
                                   KTAbstractButton::Momentary, m_toolBar);
    // The object name lets the export button be found by name in the widget tree.
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    connect(m_exportButton, &KTControl::clicked, this, [this] { emit exportClicked(m_exportButton); });
    m_toolBar->rightLayout()->addWidget(m_exportButton);

    // These three parts are kept only in the chrome; showSubMode() and showControlsOf() read them
    // back from it.
    m_chrome.setShowNavigationBarButton(navigationSwitch);
    m_chrome.setImageModeButton(imageModeButton);
    m_chrome.setImageModeControlsView(imageControls);
}

void KTImageModeScreen::setLoadingThumbnailsQueue(KTOperationQueue *queue)
{
    // The grid and the strip load their thumbnails through the same queue.
    m_imageBrowserView->setLoadingThumbnailsQueue(queue);
    m_navigationStrip->setLoadingThumbnailsQueue(queue);
}

// ---- Placing the viewer ----

bool KTImageModeScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: during its destruction the background view is no longer one.
    if (event->type() == QEvent::Resize && watched == m_backgroundView)
        placeViewer();
    // The event is passed on unchanged, so the background view still gets its own resize handling.
    return QObject::eventFilter(watched, event);
}

void KTImageModeScreen::placeViewer()
{
    // The strip spans the bottom; the viewer takes the rest down to the strip's transparent band.
    const QRectF area = m_backgroundView->rect();
    // For example, with a 500-pixel area, a 60-pixel strip and a 20-pixel transparent band, the
    // strip gets y 440 to 500 and the viewer 0 to 460, so the viewer runs 20 pixels under the
    // strip; when the area is shorter than the strip, std::max keeps the viewer's height at 0.
    const double strip = KTImageInfoView::kHeight;
    m_chrome.infoView()->setFrame(QRectF(area.left(), area.bottom() - strip, area.width(), strip));
    m_chrome.imageView()->setGeometry(
        QRectF(area.left(), area.top(), area.width(),
               std::max(0.0, area.height() - strip + kBackgroundTransparentAreaHeight))
            .toRect());
}

// ---- Sub-modes ----

void KTImageModeScreen::showSubMode(const QString &mode)
{
    const bool image = mode == kUIModeImage;
    KTImageView *viewer = m_chrome.imageView();
    // In "Image" the grid, its zoom slider and the list's info bar go away and the viewer, its
    // controls, the strip switch and the single-image bar appear; in "List" it is the other way
    // round.
    m_imageBrowserScrollView->setHidden(image);
    m_chrome.zoomSliderView()->setHidden(image);
    m_allImagesInfoBar->setHidden(image);
    m_singleImageInfoBar->setHidden(!image);
    m_chrome.imageModeControlsView()->setHidden(!image);
    viewer->setHidden(!image);
    m_chrome.showNavigationBarButton()->setHidden(!image);
    // The background view follows the viewer, so in "List" the grid is the only visible content in
    // the shared cell.
    m_backgroundView->setHidden(viewer->isHidden());
    // The keys go to the grid, or to the viewer, whose keys the mode hands on to the strip
    // (keyDownInView()): a click on the photo keeps them working.
    m_chrome.setForegroundView(image ? static_cast<QWidget *>(viewer) : m_imageBrowserView);
}

KTImageListView *KTImageModeScreen::listOf(const QString &mode) const
{
    // Any mode other than "List" or "Image" gets null, so callers must test the result.
    if (mode == kUIModeList)
        return m_imageBrowserView;
    if (mode == kUIModeImage)
        return m_navigationStrip;
    return nullptr;
}

void KTImageModeScreen::reloadLists()
{
    m_imageBrowserView->reloadData();
    m_navigationStrip->reloadData();
}

qsizetype KTImageModeScreen::numberOfImages(KTImageListView *)
{
    // Nothing is cached: after the selection's images change, reloadLists() is what makes the
    // views ask again.
    return m_selection.images().size();
}

KTImageMO *KTImageModeScreen::imageMOAtIndex(qsizetype index, KTImageListView *)
{
    // The view is ignored, so the grid and the strip get the same record at each index.
    return m_selection.imageAt(index);
}

// ---- States of the parts ----

void KTImageModeScreen::showControlsOf(const QString &mode, int sortTag, bool descending, bool zoomLock)
{
    const bool image = mode == kUIModeImage;
    m_imagesModeButton->setPushed(mode == kUIModeList);
    m_chrome.imageModeButton()->setPushed(image);
    m_switchSortKeyButton->selectItemWithTag(sortTag);
    m_switchSortOrderButton->setPushed(descending);
    // The zoom lock is updated only in "Image"; in "List" it keeps its last state.
    if (image)
        m_zoomLockButton->setPushed(zoomLock);
}

void KTImageModeScreen::setListControlsEnabled(bool enabled)
{
    m_imagesModeButton->setButtonEnabled(enabled);
    m_chrome.imageModeButton()->setButtonEnabled(enabled);
    m_switchSortKeyButton->setButtonEnabled(enabled);
    m_switchSortOrderButton->setButtonEnabled(enabled);
    // The slider is a plain widget, so it is switched with setEnabled() rather than
    // setButtonEnabled().
    m_chrome.zoomSlider()->setEnabled(enabled);
}

void KTImageModeScreen::showActiveImage(KTImageMO *image)
{
    KTImageInfoView *strip = m_chrome.infoView();
    // Cleared first, so the strip refreshes even for the record it shows.
    strip->setImageMO(nullptr);
    strip->setImageMO(image);
    // Both bars get the image although only one is visible, so a sub-mode switch shows the current
    // image without another call.
    m_allImagesInfoBar->setImageMO(image);
    m_singleImageInfoBar->setImageMO(image);
}

void KTImageModeScreen::showTotals(qsizetype count, qint64 bytes)
{
    // With no images the label shows nothing, and `bytes` is not used.
    if (count == 0) {
        m_totalsInfo->setStrings({});
        return;
    }
    m_totalsInfo->setStrings({KTUtils::totalImagesString(count, bytes)});
}

// ---- The parts ----

KTImageBrowserView *KTImageModeScreen::imageBrowserView() const
{
    // Like every accessor below, this returns null once the widget has been destroyed, because the
    // member is a QPointer.
    return m_imageBrowserView;
}

KTGridScrollView *KTImageModeScreen::imageBrowserScrollView() const
{
    return m_imageBrowserScrollView;
}

KTImageNavigationView *KTImageModeScreen::navigationStrip() const
{
    return m_navigationStrip;
}

KTSimpleBackgroundView *KTImageModeScreen::backgroundView() const
{
    return m_backgroundView;
}

KTAbstractButton *KTImageModeScreen::imagesModeButton() const
{
    return m_imagesModeButton;
}

KTAbstractButton *KTImageModeScreen::switchSortOrderButton() const
{
    return m_switchSortOrderButton;
}

KTResizablePopUpButton *KTImageModeScreen::switchSortKeyButton() const
{
    return m_switchSortKeyButton;
}

KTAbstractButton *KTImageModeScreen::zoomLockButton() const
{
    return m_zoomLockButton;
}

KTAbstractButton *KTImageModeScreen::exportButton() const
{
    return m_exportButton;
}

KTModeToolbar *KTImageModeScreen::toolBar() const
{
    return m_toolBar;
}

KTSingeImageInfoBar *KTImageModeScreen::allImagesInfoBar() const
{
    return m_allImagesInfoBar;
}

KTSingeImageInfoBar *KTImageModeScreen::singleImageInfoBar() const
{
    return m_singleImageInfoBar;
}

KTMultipleLabelsView *KTImageModeScreen::totalsInfo() const
{
    return m_totalsInfo;
}

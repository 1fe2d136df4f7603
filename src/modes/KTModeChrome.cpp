/*
 * Holds weak pointers to the widgets that make up a review mode's screen. It also builds the
 * shared controls (rating, pick and share, thumbnail zoom slider, viewer zoom pop-up with its
 * lock, thumbnail strip) and registers each one as it makes it. The builders forward a control's
 * clicks to the mode's callbacks, passing the control itself as sender. The zoom pop-up's item
 * tags are translated to and from ZoomChoice and the viewer's zoom percent, and the EXIF panel is
 * moved in and out of the content row. The rating indicator follows the active image through a
 * binding object parented to it. Once both the root view and the bottom toolbar are set, a shadow
 * widget is created and an event filter on both keeps it under the toolbar.
 */
#include "KTModeChrome.h"

#include "KTAbstractButton.h"
#include "KTBadgeButton.h"
#include "KTBindingSource.h"
#include "KTButton.h"
#include "KTGridScrollView.h"
#include "KTImageInfoView.h"
#include "KTImageMO.h"
#include "KTImageNavigationView.h"
#include "KTImageView.h"
#include "KTLevelIndicator.h"
#include "KTLevelIndicatorCell.h"
#include "KTModeToolbar.h"
#include "KTNamedImages.h"
#include "KTResizablePopUpButton.h"
#include "KTZoomProtocol.h"
#include "KTZoomSlider.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {

// Tags of the viewer's zoom pop-up's items (KTModeToolbar::zoomPopUpButton()).
enum ZoomTag
{
    // chosenZoom() and showZoom() map these tags both ways; any other tag reads as no choice.
    kZoom50 = 0,
    kZoomActualSize = 1,
    kZoom200 = 2,
    kZoom400 = 3,
    kZoomFit = 4,
};

/// An image stretched over the whole widget along both axes; lets the mouse through.
class StretchedImageView : public QWidget
{
public:
    StretchedImageView(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image)
    {
        // Clicks on the shadow fall through to whatever lies under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Device-independent height, rounded up: an image 7 pixels tall at ratio 2 is 3.5 tall and
    // gives 4.
    int imageHeight() const { return int(std::ceil(m_image.deviceIndependentSize().height())); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fills the whole rect, so the image stretches to the geometry that
        // placeBottomToolBarShadow() sets.
        painter.drawImage(rect(), m_image);
    }

private:
    QImage m_image;
};

} // namespace

KTModeChrome::KTModeChrome(QObject *parent) : QObject(parent) {}

KTModeChrome::~KTModeChrome()
{
    // Deletes the root view and its parts along with the chrome.
    destroyView();
}

void KTModeChrome::setView(QWidget *view)
{
    m_view = view;
    // The shadow is made by whichever of setView() and setBottomToolBar() completes the pair, so
    // they may be called in either order.
    setUpBottomToolBarShadow();
}

void KTModeChrome::setContainerView(QWidget *view, QBoxLayout *contentRow)
{
    m_containerView = view;
    // The row is kept as a plain pointer and must outlive its use by the EXIF panel methods.
    m_contentRow = contentRow;
}

void KTModeChrome::setBottomToolBar(QWidget *toolBar)
{
    m_bottomToolBar = toolBar;
    setUpBottomToolBarShadow();
}

void KTModeChrome::setNavigationView(KTImageNavigationView *view, QWidget *scrollView)
{
    m_navigationView = view;
    m_navigationScrollView = scrollView;
}

void KTModeChrome::setZoomSlider(KTZoomSlider *slider, QWidget *sliderView)
{
    m_zoomSlider = slider;
    m_zoomSliderView = sliderView;
}

void KTModeChrome::setRatingIndicator(KTLevelIndicator *indicator)
{
    m_ratingIndicator = indicator;
    if (!indicator)
        return;
    // Dots, with a 2x "rate" image for the inactive ones.
    indicator->cell()->setDisplayDots(true);
    indicator->setInactiveDotsImage(KTNamedImages::shared().image(QStringLiteral("rate"), 2.0));
}

void KTModeChrome::setSwitchZoomButton(KTResizablePopUpButton *button, QWidget *zoomView)
{
    m_switchZoomButton = button;
    m_zoomView = zoomView;
}

// ---- Accessors ----

QWidget *KTModeChrome::view() const
{
    // Every member here is a QPointer, so each accessor returns null once its widget has been
    // deleted.
    return m_view;
}

QWidget *KTModeChrome::foregroundView() const
{
    return m_foregroundView;
}

QWidget *KTModeChrome::containerView() const
{
    return m_containerView;
}

QWidget *KTModeChrome::bottomToolBar() const
{
    return m_bottomToolBar;
}

QWidget *KTModeChrome::bottomToolBarShadow() const
{
    return m_bottomToolBarShadow;
}

QWidget *KTModeChrome::infoBarContainer() const
{
    return m_infoBarContainer;
}

KTImageView *KTModeChrome::imageView() const
{
    return m_imageView;
}

KTImageInfoView *KTModeChrome::infoView() const
{
    return m_infoView;
}

QWidget *KTModeChrome::exifPanel() const
{
    return m_exifPanel;
}

KTImageNavigationView *KTModeChrome::navigationView() const
{
    return m_navigationView;
}

QWidget *KTModeChrome::navigationScrollView() const
{
    return m_navigationScrollView;
}

KTAbstractButton *KTModeChrome::showNavigationBarButton() const
{
    return m_showNavigationBarButton;
}

KTZoomSlider *KTModeChrome::zoomSlider() const
{
    return m_zoomSlider;
}

QWidget *KTModeChrome::zoomSliderView() const
{
    return m_zoomSliderView;
}

KTAbstractButton *KTModeChrome::imageModeButton() const
{
    return m_imageModeButton;
}

QWidget *KTModeChrome::imageModeControlsView() const
{
    return m_imageModeControlsView;
}

KTLevelIndicator *KTModeChrome::ratingIndicator() const
{
    return m_ratingIndicator;
}

KTBadgeButton *KTModeChrome::shareButton() const
{
    return m_shareButton;
}

KTBadgeButton *KTModeChrome::flagImagesButton() const
{
    return m_flagImagesButton;
}

KTResizablePopUpButton *KTModeChrome::switchZoomButton() const
{
    return m_switchZoomButton;
}

QWidget *KTModeChrome::zoomView() const
{
    return m_zoomView;
}

KTAbstractButton *KTModeChrome::imagesCopyButton() const
{
    return m_imagesCopyButton;
}

KTAbstractButton *KTModeChrome::imagesMoveButton() const
{
    return m_imagesMoveButton;
}

KTButton *KTModeChrome::modeButton() const
{
    return m_modeButton;
}

KTAbstractButton *KTModeChrome::showPixelsButton() const
{
    return m_showPixelsButton;
}

KTAbstractButton *KTModeChrome::showFocusMaskButton() const
{
    return m_showFocusMaskButton;
}

void KTModeChrome::setForegroundView(QWidget *view)
{
    m_foregroundView = view;
}

void KTModeChrome::setInfoBarContainer(QWidget *container)
{
    m_infoBarContainer = container;
}

void KTModeChrome::setImageView(KTImageView *view)
{
    m_imageView = view;
}

void KTModeChrome::setInfoView(KTImageInfoView *view)
{
    m_infoView = view;
}

void KTModeChrome::setExifPanel(QWidget *panel)
{
    m_exifPanel = panel;
}

void KTModeChrome::setShowNavigationBarButton(KTAbstractButton *button)
{
    m_showNavigationBarButton = button;
}

void KTModeChrome::setImageModeButton(KTAbstractButton *button)
{
    m_imageModeButton = button;
}

void KTModeChrome::setImageModeControlsView(QWidget *view)
{
    m_imageModeControlsView = view;
}

void KTModeChrome::setShareButton(KTBadgeButton *button)
{
    m_shareButton = button;
}

void KTModeChrome::setFlagImagesButton(KTBadgeButton *button)
{
    m_flagImagesButton = button;
}

void KTModeChrome::setImagesCopyButton(KTAbstractButton *button)
{
    m_imagesCopyButton = button;
}

void KTModeChrome::setImagesMoveButton(KTAbstractButton *button)
{
    m_imagesMoveButton = button;
}

void KTModeChrome::setModeButton(KTButton *button)
{
    m_modeButton = button;
}

void KTModeChrome::setShowPixelsButton(KTAbstractButton *button)
{
    m_showPixelsButton = button;
}

void KTModeChrome::setShowFocusMaskButton(KTAbstractButton *button)
{
    m_showFocusMaskButton = button;
}

// ---- Builders ----

void KTModeChrome::addDecisionButtons(KTModeToolbar *toolBar, std::function<void(QObject *sender)> onFlag,
                                      std::function<void(QObject *sender)> onShare)
{
    // Parented to the toolbar, so it goes with the toolbar.
    auto *rating = new KTLevelIndicator(toolBar);
    rating->setObjectName(QStringLiteral("ratingIndicator"));
    // A click on the rating leaves the keys with the mode's list: digits and arrows would
    // otherwise rate.
    rating->setFocusPolicy(Qt::NoFocus);
    toolBar->rightLayout()->addWidget(rating);
    auto *flag = KTModeToolbar::badgeButton(QStringLiteral("flag"), tr("Pick (Ctrl+P)"),
                                            KTAbstractButton::Toggle, toolBar);
    flag->setObjectName(QStringLiteral("flagImagesButton"));
    // The connection uses this chrome as context, so it ends when either the button or the chrome
    // is destroyed.
    QObject::connect(flag, &KTControl::clicked, this, [flag, onFlag = std::move(onFlag)] { onFlag(flag); });
    toolBar->rightLayout()->addWidget(flag);
    auto *share =
        KTModeToolbar::badgeButton(QStringLiteral("share"), tr("Show in File Manager, Export, Share"),
                                   KTAbstractButton::Momentary, toolBar);
    share->setObjectName(QStringLiteral("shareButton"));
    QObject::connect(share, &KTControl::clicked, this,
                     [share, onShare = std::move(onShare)] { onShare(share); });
    toolBar->rightLayout()->addWidget(share);
    // Registered last, after each control is in the toolbar, so the accessors return them from
    // here on.
    setRatingIndicator(rating);
    setFlagImagesButton(flag);
    setShareButton(share);
}

QWidget *KTModeChrome::makeThumbnailZoom(QWidget *parent, std::function<void(QObject *sender)> onChange)
{
    KTZoomSlider *slider = nullptr;
    // zoomSliderView() hands the slider back through the out parameter; the connection below uses
    // it.
    QWidget *view = KTModeToolbar::zoomSliderView(parent, &slider);
    QObject::connect(slider, &KTZoomSlider::doubleValueChanged, this,
                     [slider, onChange = std::move(onChange)] { onChange(slider); });
    setZoomSlider(slider, view);
    return view;
}

QWidget *KTModeChrome::makeViewerZoom(QWidget *parent, std::function<void(QObject *sender)> onSwitch,
                                      std::function<void(QObject *sender)> onLock,
                                      KTAbstractButton **zoomLockButton)
{
    QHBoxLayout *row = nullptr;
    // controlRow() hands back the row's layout, and both buttons are added to it in order.
    QWidget *view = KTModeToolbar::controlRow(parent, &row);
    KTResizablePopUpButton *zoomButton = KTModeToolbar::zoomPopUpButton(view);
    QObject::connect(zoomButton, &KTControl::clicked, this,
                     [zoomButton, onSwitch = std::move(onSwitch)] { onSwitch(zoomButton); });
    row->addWidget(zoomButton);
    auto *lock = KTModeToolbar::roundButton(
        QStringLiteral("zoom_lock"), tr("Keep the zoom from image to image"), KTAbstractButton::Toggle, view);
    lock->setObjectName(QStringLiteral("zoomLockButton"));
    QObject::connect(lock, &KTControl::clicked, this, [lock, onLock = std::move(onLock)] { onLock(lock); });
    row->addWidget(lock);
    setSwitchZoomButton(zoomButton, view);
    // The out parameter may be null. The lock button is not registered in the chrome, so this is
    // the only way to reach it.
    if (zoomLockButton)
        *zoomLockButton = lock;
    return view;
}

QWidget *KTModeChrome::addNavigationStrip(QBoxLayout *column, KTImageNavigationView *strip)
{
    // Thumbnails of about 70 points with their margins.
    constexpr int kNavigationStripHeight = 92;
    // Parented to the column's widget before the layout takes it.
    auto *scrollView = new KTGridScrollView(Qt::Horizontal, column->parentWidget());
    scrollView->setObjectName(QStringLiteral("navigationScrollView"));
    scrollView->setFixedHeight(kNavigationStripHeight);
    strip->setObjectName(QStringLiteral("navigationView"));
    // The strip becomes the scrolled content, and only the scroll view goes into the column.
    scrollView->setDocumentView(strip);
    column->addWidget(scrollView);
    setNavigationView(strip, scrollView);
    return scrollView;
}

// ---- Zoom ----

KTModeChrome::ZoomChoice KTModeChrome::chosenZoom() const
{
    using Kind = ZoomChoice::Kind;
    // Without a pop-up the choice is None, with scale 1.0.
    if (!m_switchZoomButton)
        return {};
    // Example: the item tagged 2 (kZoom200) gives Scale with 2.0.
    switch (m_switchZoomButton->selectedTag()) {
    case kZoom50:
        return {Kind::Scale, 0.5};
    case kZoomActualSize:
        return {Kind::ActualSize};
    case kZoom200:
        return {Kind::Scale, 2.0};
    case kZoom400:
        return {Kind::Scale, 4.0};
    case kZoomFit:
        return {Kind::Fit};
    default:
        return {};
    }
}

void KTModeChrome::showZoom(const KTZoomProtocol &zooming)
{
    KTResizablePopUpButton *button = m_switchZoomButton;
    if (!button)
        return;
    // Fit is checked before the percent, so fit to screen shows its own item whatever the percent
    // would be.
    if (zooming.isFitToScreen()) {
        button->selectItemWithTag(kZoomFit);
        return;
    }
    const std::optional<int> percent = zooming.zoomPercentFigure();
    // With no known percent, the pop-up keeps whatever it showed before.
    if (!percent)
        return;
    const int p = *percent;
    switch (p) {
    case 400:
        button->selectItemWithTag(kZoom400);
        return;
    case 200:
        button->selectItemWithTag(kZoom200);
        return;
    case 100:
        button->selectItemWithTag(kZoomActualSize);
        return;
    case 50:
        button->selectItemWithTag(kZoom50);
        return;
    default:
        // Example: 150 selects no item and sets the title to the translated "Zoom" followed by
        // "150%".
        button->unselectAllItems();
        button->setTitle(QStringLiteral("%1 %2%").arg(tr("Zoom")).arg(p));
        return;
    }
}

bool KTModeChrome::stepThumbnailZoom(KTZoomDirection direction)
{
    KTZoomSlider *slider = m_zoomSlider;
    if (!slider || !slider->isEnabled())
        return false;
    // A slider with fewer than two ticks has no step.
    const int ticks = slider->numberOfTickMarks();
    if (ticks < 2)
        return false;
    // Example: a range of 0 to 100 with 5 ticks gives a step of 25, so In moves a slider at 50 to
    // 75.
    const double step = (slider->maxValue() - slider->minValue()) / (ticks - 1);
    slider->setDoubleValue(slider->doubleValue() + (direction == KTZoomDirection::In ? step : -step));
    return true;
}

// ---- Panels ----

void KTModeChrome::showExifPanel()
{
    // indexOf() >= 0 means the panel is already in the row, so it is never added twice.
    if (!m_exifPanel || !m_contentRow || m_contentRow->indexOf(m_exifPanel) >= 0)
        return;
    // Added at the row's end, to the right of the container.
    m_contentRow->addWidget(m_exifPanel);
    m_exifPanel->show();
}

void KTModeChrome::hideExifPanel()
{
    if (!m_exifPanel)
        return;
    // Leaves the layout only if it is in it, so calling this twice, or before showExifPanel(), is
    // harmless.
    if (m_contentRow && m_contentRow->indexOf(m_exifPanel) >= 0)
        m_contentRow->removeWidget(m_exifPanel);
    // A panel never shown is hidden too: it fills itself once shown, not at every image.
    m_exifPanel->hide();
}

bool KTModeChrome::isExifPanelShown() const
{
    return m_exifPanel && m_contentRow && m_contentRow->indexOf(m_exifPanel) >= 0;
}

void KTModeChrome::setNavigationStripShown(bool shown)
{
    // Does nothing for a mode without a strip.
    if (m_navigationScrollView)
        m_navigationScrollView->setVisible(shown);
}

void KTModeChrome::bindRating(KTImageMO *active)
{
    if (!m_ratingIndicator)
        return;
    // Deleting the previous binding object, found by its name among the indicator's direct
    // children, stops it from following the old image.
    delete m_ratingIndicator->findChild<QObject *>(QStringLiteral("ratingBinding"),
                                                   Qt::FindDirectChildrenOnly);
    // Resets first, so the indicator shows 0 when there is no image or the image has no rating.
    m_ratingIndicator->setIntegerValue(0);
    const KTBindingSource source(active);
    const QString key = QStringLiteral("rating");
    if (!active || !source.hasKey(key))
        return;
    // The QPointer lets apply do nothing if the indicator is deleted while the observation lives.
    QPointer<KTLevelIndicator> indicator(m_ratingIndicator);
    const auto apply = [indicator, source, key] {
        if (indicator)
            indicator->setIntegerValue(source.value(key).toInt());
    };
    apply();
    // The watch object keeps the observation alive. Parented to the indicator under the name
    // above, it dies with the indicator and is found again by the next bindRating().
    if (std::unique_ptr<QObject> watch = source.observe(key, apply)) {
        watch->setObjectName(QStringLiteral("ratingBinding"));
        watch.release()->setParent(m_ratingIndicator);
    }
}

void KTModeChrome::destroyView()
{
    if (m_view) {
        // Stops watching the view first, so events the view sends while it is torn down no longer
        // reach eventFilter().
        m_view->removeEventFilter(this);
        // Deleting nulls m_view, so a second call does nothing.
        delete m_view.data();
    }
}

// ---- The toolbar's shadow ----

void KTModeChrome::setUpBottomToolBarShadow()
{
    // Runs only once both widgets are known, and makes the shadow only once.
    if (!m_bottomToolBar || !m_view || m_bottomToolBarShadow)
        return;
    const QImage shadow = KTNamedImages::shared().image(QStringLiteral("bottom_toolbar_shadow"), 2.0);
    // Without the image there is no shadow and no event filters.
    if (shadow.isNull())
        return;
    // A child of the root view, so destroyView() deletes it too.
    auto *shadowView = new StretchedImageView(shadow, m_view);
    shadowView->setObjectName(QStringLiteral("bottomToolBarShadow"));
    m_bottomToolBarShadow = shadowView;
    // Both are watched: the toolbar for its own size and visibility, the view for its width.
    m_bottomToolBar->installEventFilter(this);
    m_view->installEventFilter(this);
    placeBottomToolBarShadow();
}

void KTModeChrome::placeBottomToolBarShadow()
{
    if (!m_bottomToolBarShadow || !m_bottomToolBar || !m_view)
        return;
    // Full width, right under the toolbar, above whatever lies there.
    const QPoint below = m_bottomToolBar->mapTo(m_view, QPoint(0, m_bottomToolBar->height()));
    const auto *shadow = static_cast<StretchedImageView *>(m_bottomToolBarShadow.data());
    m_bottomToolBarShadow->setGeometry(0, below.y(), m_view->width(), shadow->imageHeight());
    // The shadow is shown or hidden along with the toolbar.
    m_bottomToolBarShadow->setVisible(m_bottomToolBar->isVisible());
    // Raised above its siblings so it lies over the content beneath the toolbar.
    m_bottomToolBarShadow->raise();
}

bool KTModeChrome::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Hide:
        // Any of these four events from either watched widget places the shadow again.
        if (watched == m_bottomToolBar || watched == m_view)
            placeBottomToolBarShadow();
        break;
    default:
        break;
    }
    // Returns the base result and never consumes the event, so the watched widgets still handle
    // it.
    return QObject::eventFilter(watched, event);
}

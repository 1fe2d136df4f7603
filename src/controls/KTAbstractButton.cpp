/*
 * Draws and sizes a push-style button from named three-part background images, an optional
 * pictogram and a title, and tracks its pushed and default states. The class-wide font and text
 * offset live in file statics that the constructor copies, so they must be set before buttons are
 * made. Setters store a value, call updateGeometry() when sizeHint() reads that value, and call
 * update() to repaint. sizeHint() and paintEvent() lay the pictogram and title out from the same
 * caps, gap and padding constants. While showsPushed() holds, the pushed images and pushed
 * pictogram replace the normal ones, if they are set.
 */
#include "KTAbstractButton.h"

#include "KTColor.h"
#include "KTFont.h"
#include "KTNamedImages.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Only the constructor reads this; offsets are y-up, so (0, 1) lifts titles one pixel.
QPointF s_defaultTextOffset(0, 1);
// Empty means the application font's family (see defaultFont()).
QString s_defaultFontName;
double s_defaultFontSize = 13;

// kPadding is the least width sizeHint() reserves on each side, kGap the space between pictogram
// and title, and kDefaultHeight the height used when the centre image has none.
constexpr double kPadding = 8;
constexpr double kGap = 4;
constexpr double kDefaultHeight = 24;
/// The corner of the push buttons' body ("btn"), which the default fill and the focus ring follow.
constexpr double kFocusRadius = 4;
// The ring is stroked centred on an inset rectangle, so this whole width stays inside the button.
constexpr double kFocusRingWidth = 2;

} // namespace

KTAbstractButton::KTAbstractButton(QWidget *parent) : KTAbstractButton(QString(), parent) {}

KTAbstractButton::KTAbstractButton(const QString &title, QWidget *parent)
    : KTControl(parent), m_title(title), m_fontColor(KTPalette::kText), m_textOffset(s_defaultTextOffset)
{
    // The font is copied once here, so a later setDefaultFontName or setDefaultFontSize leaves
    // this button's font unchanged.
    setFont(defaultFont());
    // Both backgrounds are set here, so a button made with no further setup still has a normal and
    // a pushed look.
    setNormalStateThreeImageName(QStringLiteral("btn"));
    setPushedStateImageWithImageNames(QStringLiteral("btn_left_on"), QStringLiteral("btn_center_on"),
                                      QStringLiteral("btn_right_on"));
}

void KTAbstractButton::setDefaultTextOffset(const QPointF &offset)
{
    // This affects only buttons constructed after the call.
    s_defaultTextOffset = offset;
}

QPointF KTAbstractButton::defaultTextOffset()
{
    return s_defaultTextOffset;
}

void KTAbstractButton::setDefaultFontName(const QString &name)
{
    s_defaultFontName = name;
}

void KTAbstractButton::setDefaultFontSize(double size)
{
    s_defaultFontSize = size;
}

QFont KTAbstractButton::defaultFont()
{
    return ktFont(s_defaultFontName.isEmpty() ? QApplication::font().family() : s_defaultFontName,
                  s_defaultFontSize);
}

void KTAbstractButton::setTitle(const QString &title)
{
    // Skipping an equal title avoids a needless relayout and repaint.
    if (title == m_title)
        return;
    m_title = title;
    // The title's width feeds sizeHint(), so layouts must ask for it again.
    updateGeometry();
    update();
}

void KTAbstractButton::setPushed(bool pushed)
{
    // pushedChanged fires only on a real change, so a listener that calls setPushed back does not
    // loop.
    if (pushed == m_pushed)
        return;
    m_pushed = pushed;
    update();
    emit pushedChanged(pushed);
}

void KTAbstractButton::setNormalStateImageWithImageNames(const QString &left, const QString &center,
                                                         const QString &right)
{
    m_normalImages = {left, center, right};
    updateGeometry();
    update();
}

void KTAbstractButton::setPushedStateImageWithImageNames(const QString &left, const QString &center,
                                                         const QString &right)
{
    // There is no updateGeometry() here because sizeHint() reads only the normal images, so the
    // pushed images never change the size.
    m_pushedImages = {left, center, right};
    update();
}

void KTAbstractButton::setNormalStateThreeImageName(const QString &base)
{
    const KTThreePartNames names = KTThreePartNames::fromBase(base);
    setNormalStateImageWithImageNames(names.left, names.center, names.right);
}

void KTAbstractButton::setPushedStateThreeImageName(const QString &base)
{
    const KTThreePartNames names = KTThreePartNames::fromBase(base);
    setPushedStateImageWithImageNames(names.left, names.center, names.right);
}

void KTAbstractButton::setFontColor(const QColor &color)
{
    m_fontColor = color;
    update();
}

void KTAbstractButton::setSelectedFontColor(const QColor &color)
{
    m_selectedFontColor = color;
    update();
}

void KTAbstractButton::setTextOffset(const QPointF &offset)
{
    m_textOffset = offset;
    update();
}

QImage KTAbstractButton::namedPictogram(const QString &name) const
{
    // The ratio is clamped to at least 1, so a screen reporting less still gets full-resolution
    // images.
    return KTNamedImages::shared().image(name, std::max<qreal>(devicePixelRatioF(), 1.0));
}

void KTAbstractButton::setPictogramName(const QString &name)
{
    m_pictogramName = name;
    // The name is kept even when the lookup yields a null image.
    setPictogram(namedPictogram(name));
}

void KTAbstractButton::setPushedPictogramName(const QString &name)
{
    m_pushedPictogramName = name;
    setPushedPictogram(namedPictogram(name));
}

void KTAbstractButton::setPictogram(const QImage &image)
{
    m_pictogram = image;
    updateGeometry();
    update();
}

void KTAbstractButton::setPushedPictogram(const QImage &image)
{
    m_pushedPictogram = image;
    updateGeometry();
    update();
}

void KTAbstractButton::setPictogramOffset(const QPointF &offset)
{
    m_pictogramOffset = offset;
    // Offsets move only the drawing; sizeHint() ignores them, so no relayout is needed.
    update();
}

void KTAbstractButton::setPictogramPosition(int position)
{
    m_pictogramPosition = position;
    updateGeometry();
    update();
}

QSizeF KTAbstractButton::pictogramSize(const QImage &image) const
{
    // deviceIndependentSize() divides the pixel size by the image's own ratio, so a 32-pixel image
    // at ratio 2 counts as 16.
    return image.isNull() ? QSizeF() : image.deviceIndependentSize();
}

QSize KTAbstractButton::sizeHint() const
{
    const KTNamedImages &images = KTNamedImages::shared();
    // Each side keeps the padding or its cap, whichever is wider, plus a little air.
    const double sides = std::max(kPadding, images.naturalSize(m_normalImages.left).width()) +
                         std::max(kPadding, images.naturalSize(m_normalImages.right).width()) + kGap;
    double height = images.naturalSize(m_normalImages.center).height();
    // The negated test also catches NaN, so a centre image with no usable height falls back to 24.
    if (!(height > 0))
        height = kDefaultHeight;
    const QSizeF text =
        m_title.isEmpty() ? QSizeF() : QFontMetricsF(font()).size(Qt::TextSingleLine, m_title);
    // Both pictograms are measured, so the button keeps one size when the pushed one shows.
    QSizeF picture = pictogramSize(m_pictogram).expandedTo(pictogramSize(m_pushedPictogram));
    double content = 0;
    switch (m_pictogramPosition) {
    case PictogramLeft:
    case PictogramRight:
        // Example: caps 6 wide give sides = max(8,6)+max(8,6)+4 = 20. A 16-wide pictogram and a
        // 40-wide title give content = 16+40+4 = 60, so the width is ceil(80) = 80.
        content = picture.width() + text.width() + (picture.isEmpty() || text.isEmpty() ? 0 : kGap);
        break;
    default:
        content = std::max(picture.width(), text.width());
        if (m_pictogramPosition == PictogramAbove || m_pictogramPosition == PictogramBelow)
            height = std::max(height, picture.height() + text.height() + kGap + 4);
        break;
    }
    // The width is never less than the height, so a pictogram-only button is at least square.
    const double width = std::max(height, std::ceil(content + sides));
    return QSize(int(width), int(std::ceil(height)));
}

QSize KTAbstractButton::minimumSizeHint() const
{
    // This stops layouts from shrinking the button below its natural size.
    return sizeHint();
}

void KTAbstractButton::setDefault(bool isDefault)
{
    if (m_default == isDefault)
        return;
    m_default = isDefault;
    update();
}

void KTAbstractButton::activate()
{
    // Momentary and PopUp leave the state to the owner here.
    if (m_behavior == Toggle)
        setPushed(!m_pushed);
}

void KTAbstractButton::mousePressEvent(QMouseEvent *event)
{
    // The base handler runs first; pushed is set only if the button then reports itself down.
    KTControl::mousePressEvent(event);
    if (m_behavior == PopUp && isDown())
        setPushed(true);
}

void KTAbstractButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // paintOpacity() scales everything drawn below: background, fill, ring and title alike.
    painter.setOpacity(paintOpacity());
    const qreal ratio = devicePixelRatioF();
    const QRectF bounds = rect();
    const bool pushedLook = showsPushed();

    // Pushed images are used only when set; otherwise the normal images serve for both looks.
    const KTThreePartNames &background =
        pushedLook && !m_pushedImages.isEmpty() ? m_pushedImages : m_normalImages;
    if (isHovered() && !pushedLook && isEnabled() && isButtonEnabled()) {
        // Hover lightens the background's own pixels only, whatever its shape.
        QImage layer = threePartImage(background, bounds.size(), ratio);
        if (!layer.isNull()) {
            QPainter lighten(&layer);
            lighten.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            // SourceAtop keeps the layer's alpha, so the white at 16/255 tints only the pixels the
            // background already covers.
            lighten.fillRect(bounds, QColor(255, 255, 255, 16));
        }
        painter.drawImage(bounds.topLeft(), layer);
    } else {
        drawThreePartImage(painter, bounds, background, ratio);
    }
    // The default button and the focused one must read at a glance on the window grey: a filled
    // light body and a ring, in the text grey (or the window grey on the light body).
    const bool filledAsDefault = m_default && !pushedLook && isEnabled() && isButtonEnabled();
    // The half-pixel inset puts a 1-pixel outline on whole pixels.
    const QRectF body = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    if (filledAsDefault) {
        painter.setPen(QPen(KTPalette::kLine, 1.0));
        // Hover lightens the filled body by 10 percent, standing in for the white tint that plain
        // buttons get.
        painter.setBrush(isHovered() ? KTPalette::kText.lighter(110) : KTPalette::kText);
        painter.drawRoundedRect(body, kFocusRadius, kFocusRadius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(filledAsDefault ? KTPalette::kWindow : KTPalette::kText, kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        // The inset is 1.5, or 2.5 on a filled body. The 2-wide stroke then covers 0.5 to 2.5 from
        // the edge, or 1.5 to 3.5, which leaves fill between it and the body outline at 0.5.
        const double inset = 0.5 + kFocusRingWidth / 2 + (filledAsDefault ? 1 : 0);
        painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), kFocusRadius - 1,
                                kFocusRadius - 1);
    }

    const QImage picture = pushedLook && !m_pushedPictogram.isNull() ? m_pushedPictogram : m_pictogram;
    const QSizeF pictureSize = pictogramSize(picture);
    const QFontMetricsF metrics(font());
    const QSizeF textSize =
        m_title.isEmpty() ? QSizeF() : QSizeF(metrics.horizontalAdvance(m_title), metrics.height());

    // Lay the pictogram and the title out as one group centred between the caps (a drop-down's
    // right cap is wider: it holds the chevron).
    QRectF pictureRect(QPointF(), pictureSize);
    QRectF textRect(QPointF(), textSize);
    const KTNamedImages &images = KTNamedImages::shared();
    const double leftCap = images.naturalSize(m_normalImages.left).width();
    const double rightCap = images.naturalSize(m_normalImages.right).width();
    // Example: caps 6 and 20 wide on a 100-wide button put the centre at x = (6+100-20)/2 = 43,
    // not 50.
    const QPointF middle((leftCap + bounds.width() - rightCap) / 2, bounds.center().y());
    // The gap is added only when both a pictogram and a title are present.
    const bool both = !pictureSize.isEmpty() && !textSize.isEmpty();
    switch (m_pictogramPosition) {
    case PictogramLeft:
    case PictogramRight: {
        const double total = pictureSize.width() + textSize.width() + (both ? kGap : 0);
        // The group spans total/2 either side of the centre, with picture and title at opposite
        // ends and each centred vertically.
        const double start = middle.x() - total / 2;
        const bool pictureFirst = m_pictogramPosition == PictogramLeft;
        pictureRect.moveTopLeft({pictureFirst ? start : start + total - pictureSize.width(),
                                 middle.y() - pictureSize.height() / 2});
        textRect.moveTopLeft(
            {pictureFirst ? start + total - textSize.width() : start, middle.y() - textSize.height() / 2});
        break;
    }
    case PictogramAbove:
    case PictogramBelow: {
        const double total = pictureSize.height() + textSize.height() + (both ? kGap : 0);
        const double top = middle.y() - total / 2;
        const bool pictureFirst = m_pictogramPosition == PictogramAbove;
        pictureRect.moveTopLeft(
            {middle.x() - pictureSize.width() / 2, pictureFirst ? top : top + total - pictureSize.height()});
        textRect.moveTopLeft(
            {middle.x() - textSize.width() / 2, pictureFirst ? top + total - textSize.height() : top});
        break;
    }
    default:
        // PictogramCentered, and any other value, places both on the same centre point.
        pictureRect.moveCenter(middle);
        textRect.moveCenter(middle);
        break;
    }

    if (!picture.isNull()) {
        // y is subtracted because offsets are y-up, and rounding puts the image on whole pixels so
        // it is not resampled.
        const QPointF at(std::round(pictureRect.left() + m_pictogramOffset.x()),
                         std::round(pictureRect.top() - m_pictogramOffset.y()));
        painter.drawImage(at, picture);
    }
    if (!m_title.isEmpty()) {
        // A filled default body always gets the panel grey. The selected colour applies while
        // pushed, but only if it is valid.
        const QColor color = filledAsDefault                               ? KTPalette::kPanel
                             : pushedLook && m_selectedFontColor.isValid() ? m_selectedFontColor
                                                                           : m_fontColor;
        const QPointF origin(std::round(textRect.left() + m_textOffset.x()),
                             std::round(textRect.top() - m_textOffset.y()) + metrics.ascent());
        painter.setFont(font());
        if (!filledAsDefault) {
            // A half-transparent black copy one pixel down and right forms a shadow; the light
            // filled body skips it.
            painter.setPen(QColor(0, 0, 0, 128));
            painter.drawText(origin + QPointF(1, 1), m_title);
        }
        painter.setPen(color);
        painter.drawText(origin, m_title);
    }
}

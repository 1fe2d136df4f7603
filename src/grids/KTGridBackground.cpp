/*
 * Paints the backdrop of grids and group lists in layers over the dirty rectangle: the pattern
 * tile, then the colour, then the side gradient band, each skipped when unset. It also draws a
 * centred empty-state message, which is suppressed when the view or any of its ancestors carries
 * kEmptyMessageHiddenProperty.
 */
#include "KTGridBackground.h"

#include "KTFont.h"
#include "KTNamedImages.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

void KTGridBackground::draw(QPainter &painter, const QRectF &dirty, const QRectF &bounds,
                            qreal devicePixelRatio) const
{
    // The layers are painted in order, so an opaque colour covers the pattern beneath it.
    if (!pattern.isEmpty()) {
        const QImage tile = KTNamedImages::shared().image(pattern, devicePixelRatio);
        if (!tile.isNull())
            painter.fillRect(dirty, QBrush(tile));
    }
    if (color.isValid())
        painter.fillRect(dirty, color);
    if (gradient.isValid() && bounds.width() > 0) {
        // The band spans bounds rather than dirty, so a partial repaint lines up with the rest. It
        // is opaque at both edges and clear at the middle.
        QLinearGradient band(bounds.left(), 0, bounds.right(), 0);
        QColor clear = gradient;
        clear.setAlpha(0);
        band.setColorAt(0, gradient);
        band.setColorAt(0.5, clear);
        band.setColorAt(1, gradient);
        painter.fillRect(dirty, band);
    }
}

void KTGridBackground::drawEmptyMessage(QPainter &painter, const QRectF &bounds, const QString &message,
                                        const QWidget *view)
{
    if (message.isEmpty())
        return;
    // The walk climbs parent widgets up to the top level, and one ancestor set to true is enough
    // to skip the message.
    for (const QWidget *widget = view; widget; widget = widget->parentWidget()) {
        if (widget->property(kEmptyMessageHiddenProperty).toBool())
            return;
    }
    const QFont font = ktFont(QStringLiteral("Helvetica"), 32);
    const QRectF limit(0, 0, bounds.width() * 0.3, bounds.height() * 0.3);
    // Text wraps within 30 % of bounds. The measured size is then centred on the middle of bounds.
    const QRectF size = QFontMetricsF(font).boundingRect(limit, Qt::TextWordWrap, message);
    QRectF target(QPointF(), size.size());
    target.moveCenter(bounds.center());
    painter.setFont(font);
    painter.setPen(QColor(83, 83, 83));
    painter.drawText(target, Qt::AlignCenter | Qt::TextWordWrap, message);
}

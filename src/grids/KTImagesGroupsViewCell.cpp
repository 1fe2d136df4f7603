/*
 * Draws one row of a group grid and routes the buttons of its image cells. The row paints its own
 * border and selection highlight over what the base class draws. cellAtIndex() therefore hides and
 * clears each child cell's own selection and active state. Drawing uses y-up coordinates, which
 * the up lambda and KTGridGeometry::flipped turn into the widget's y-down ones.
 */
#include "KTImagesGroupsViewCell.h"

#include "KTColor.h"
#include "KTGridServices.h"
#include "KTImageCollectionViewCell.h"
#include "KTImageListView.h"
#include "KTImageStorage.h"

#include <QPainter>
#include <QPainterPath>

KTImagesGroupsViewCell::KTImagesGroupsViewCell(QWidget *parent)
    : KTGrouppedImagesCellView(parent), m_selectionColor(ktColor(255, 162, 0))
{}

void KTImagesGroupsViewCell::setSelected(bool selected)
{
    // An unchanged state returns early, so no repaint is queued.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QRectF KTImagesGroupsViewCell::selectionRect() const
{
    return QRectF(0, 0, width(), height());
}

KTImageCollectionViewCell *KTImagesGroupsViewCell::cellAtIndex(qsizetype index)
{
    KTImageCollectionViewCell *cell = KTGrouppedImagesCellView::cellAtIndex(index);
    if (cell) {
        // The row shows selection as a whole, so child cells are kept from showing one of their
        // own.
        cell->setHideSelection(true);
        cell->setIsSelected(false);
        cell->setIsActive(false);
    }
    return cell;
}

unsigned KTImagesGroupsViewCell::cellTypeForIndex(qsizetype index) const
{
    // The base type's bits are kept and the two list flags are ORed on.
    return KTGrouppedImagesCellView::cellTypeForIndex(index) | KTImageCollectionViewCell::GroupOrBrowserList |
           KTImageCollectionViewCell::SelectableList;
}

void KTImagesGroupsViewCell::onTrashClicked(KTImageCollectionViewCell *cell)
{
    // The rows' reject button only rejects: a row shows no rejected image to take back.
    if (KTImageMO *record = cell->imageMO())
        KTImageListView::decide(KTDecision::Reject, {record}, record);
}

void KTImagesGroupsViewCell::onFlagClicked(KTImageCollectionViewCell *cell)
{
    if (KTImageMO *record = cell->imageMO())
        KTImageListView::decide(KTDecision::TogglePick, {record}, record);
}

void KTImagesGroupsViewCell::drawInRect(QPainter &painter, const QRectF &dirty)
{
    KTGrouppedImagesCellView::drawInRect(painter, dirty);
    const double h = height();
    const auto up = [h](double x, double y) { return QPointF(x, h - y); };
    if (!m_cellBordersHidden) {
        const QRectF b(0, 0, width(), height());
        QPainterPath border;
        // Half-pixel insets put the 1-pixel pen on whole pixels. On screen the path runs down the
        // left side, along the bottom and up the right side, leaving the top open.
        border.moveTo(up(b.left() + 0.5, b.bottom()));
        border.lineTo(up(b.left() + 0.5, 0.5));
        border.lineTo(up(b.right() - 0.5, 0.5));
        border.lineTo(up(b.right() - 0.5, b.bottom()));
        // Only the top cell closes its top edge; every other row's top is the bottom line of the
        // row above.
        if (isTopCell())
            border.lineTo(up(b.left() + 0.5, b.bottom() - 0.5));
        painter.setPen(QPen(borderColor(), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }
    if (m_selected) {
        const QRectF selection = KTGridGeometry::flipped(selectionRect(), h);
        // The fill comes first, then the outline, inset by half a pixel so it lies inside the
        // rectangle.
        painter.fillRect(selection, QColor(49, 49, 49));
        painter.setPen(QPen(m_selectionColor, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(selection.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

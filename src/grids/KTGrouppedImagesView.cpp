/*
 * Lays out one row widget per group of image records, stacked in a y-up document with the first
 * group at the top, and binds only rows meeting the visible rectangle. reloadData caches each
 * group's image count from the data source, and adjustSize turns counts into row frames and the
 * view height. layoutGroupsCellsInNewVisibleRect returns rows that left view to a pool and binds
 * pooled or new rows to groups that came in. Bounds changes lay out again and prefetch thumbnails
 * around the visible area; frame changes resize while keeping the visible amount.
 */
#include "KTGrouppedImagesView.h"

#include "KTColor.h"
#include "KTDispatch.h"
#include "KTGrouppedImagesCellView.h"
#include "KTGrouppedImagesViewDataSource.h"
#include "KTScrollHost.h"
#include "KTThumbnailQuietPeriod.h"
#include "KTViewAdditions.h"

#include <QPainter>
#include <QScopedValueRollback>
#include <QSet>

#include <algorithm>
#include <cmath>

KTGrouppedImagesView::KTGrouppedImagesView(QWidget *parent) : KTDrawView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Opaque, so that scrolling moves the pixels already drawn and paints only what comes in.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_background.color = KTPalette::kPanel;
}

KTGrouppedImagesView::~KTGrouppedImagesView() = default;

void KTGrouppedImagesView::setDataSource(KTGrouppedImagesViewDataSource *dataSource)
{
    m_dataSource.set(dataSource);
}

void KTGrouppedImagesView::setBackground(const KTGridBackground &background)
{
    m_background = background;
    update();
}

void KTGrouppedImagesView::setEmptyMessage(const QString &message)
{
    m_emptyMessage = message;
    update();
}

qsizetype KTGrouppedImagesView::numberOfGroups()
{
    KTGrouppedImagesViewDataSource *source = m_dataSource.get();
    // Negative counts from the source read as 0; without a data source there are no groups.
    return source ? std::max<qsizetype>(source->numberOfGroups(this), 0) : 0;
}

QList<KTImageMO *> KTGrouppedImagesView::imagesForGroupAtIndex(qsizetype index)
{
    KTGrouppedImagesViewDataSource *source = m_dataSource.get();
    return source ? source->imagesForGroupAtIndex(index, this) : QList<KTImageMO *>();
}

QRectF KTGrouppedImagesView::visibleArea() const
{
    // Empty without a scroll host, which makes the row width 0 in adjustSize.
    return m_scrollHost ? m_scrollHost->documentVisibleRect() : QRectF();
}

KTGrouppedImagesCellView *KTGrouppedImagesView::newCell()
{
    return new KTGrouppedImagesCellView(this);
}

KTGroupRowLayout KTGrouppedImagesView::rowLayoutForGroupAtIndex(qsizetype) const
{
    return KTGrouppedImagesCellView::defaultLayout();
}

void KTGrouppedImagesView::prepareRow(KTGrouppedImagesCellView *, qsizetype) {}

void KTGrouppedImagesView::resetCell(KTGrouppedImagesCellView *row)
{
    // A pooled row is hidden, unbound and emptied, so it keeps nothing of its previous group.
    row->hide();
    row->setDataSource(nullptr);
    row->reloadRow(0);
    row->setVisibleArea({});
}

void KTGrouppedImagesView::reloadData()
{
    Q_ASSERT(isMainThread());
    // Every bound row goes back to the pool before the counts are taken again.
    for (KTGrouppedImagesCellView *row : std::as_const(m_visibleRows)) {
        resetCell(row);
        m_pool.append(row);
    }
    m_visibleRows.clear();
    const qsizetype groups = numberOfGroups();
    m_counts.assign(std::size_t(groups), 0);
    for (qsizetype index = 0; index < groups; ++index)
        m_counts[std::size_t(index)] = imagesForGroupAtIndex(index).size();
    adjustUI();
}

void KTGrouppedImagesView::adjustUI()
{
    // Frames and height come first, then the widget takes that size; a hidden view skips the row
    // layout, which viewDidUnhide catches up on.
    adjustSize();
    resizeToViewSize();
    if (!isHiddenOrHasHiddenAncestor(this))
        layoutGroupsCellsInNewVisibleRect(visibleArea());
    update();
}

void KTGrouppedImagesView::resizeToViewSize()
{
    const QSize size = m_viewSize.toSize();
    if (!size.isEmpty() && size != this->size())
        resize(size);
}

void KTGrouppedImagesView::adjustSize()
{
    const QRectF visible = visibleArea();
    const double left = m_lowLeftMargins.width();
    const double bottom = m_lowLeftMargins.height();
    const double right = m_topRightMargins.width();
    const double top = m_topRightMargins.height();
    const double space = m_intergroupSpace;
    m_rowWidth = std::max(0.0, visible.width() - (left + right));

    std::vector<double> heights(m_counts.size());
    double total = 0;
    for (std::size_t index = 0; index < m_counts.size(); ++index) {
        heights[index] = KTGridGeometry::groupRow(rowLayoutForGroupAtIndex(qsizetype(index)), m_rowWidth,
                                                  m_counts[index], m_zoomValue)
                             .viewSize.height();
        total += heights[index];
    }
    // Example: top 20, bottom 5, space 8, row heights 100 and 60 give 5 + 20 + 160 + 16 = 201,
    // raised to a visible height of 300.
    double height = m_counts.empty() ? 0 : bottom + top + total + double(m_counts.size()) * space;
    height = std::max(height, visible.height());

    m_frames.clear();
    m_frames.reserve(m_counts.size());
    // Rows go downward from below the top margin and half a space: with the numbers above, y
    // starts at 276, the first frame spans 176 to 276 and the second 108 to 168, so a short list
    // sits at the top.
    double y = height - top - space / 2;
    for (double rowHeight : heights) {
        y -= rowHeight;
        m_frames.emplace_back(left, y, m_rowWidth, rowHeight);
        y -= space;
    }
    // Zoom steps are measured from group 0's layout and announced only on change.
    const qsizetype steps = KTGridGeometry::groupRowZoomSteps(rowLayoutForGroupAtIndex(0), m_rowWidth);
    if (steps != m_numberOfZoomSteps) {
        m_numberOfZoomSteps = steps;
        emit numberOfZoomStepsChanged(steps);
    }
    m_viewSize = QSizeF(visible.width(), height);
    // The next layout then relayouts every kept row, since frames and width were recomputed.
    m_shouldLayoutAllGroupsCells = true;
}

KTGrouppedImagesCellView *KTGrouppedImagesView::takeRow()
{
    // Reuses the last pooled row; a new one is counted in m_rowsMade and stays hidden until
    // placeRow shows it.
    if (!m_pool.isEmpty())
        return m_pool.takeLast();
    ++m_rowsMade;
    KTGrouppedImagesCellView *row = newCell();
    row->hide();
    return row;
}

std::vector<qsizetype> KTGrouppedImagesView::indexesOfGroupsWhatVisibleInRect(const QRectF &rect) const
{
    std::vector<qsizetype> indexes;
    if (rect.isEmpty() || m_frames.empty())
        return indexes;
    // Frames run down from the top: the first frame whose bottom lies below the rectangle's top
    // starts the range.
    const auto first = std::partition_point(m_frames.begin(), m_frames.end(), [&rect](const QRectF &frame) {
        return frame.y() >= rect.bottom();
    });
    for (auto it = first; it != m_frames.end() && it->bottom() > rect.y(); ++it)
        if (it->intersects(rect))
            indexes.push_back(qsizetype(it - m_frames.begin()));
    return indexes;
}

QRectF KTGrouppedImagesView::frameForCellAtIndex(qsizetype index) const
{
    return index >= 0 && index < qsizetype(m_frames.size()) ? m_frames[std::size_t(index)] : QRectF();
}

KTGrouppedImagesCellView *KTGrouppedImagesView::cellAtIndex(qsizetype index) const
{
    return m_visibleRows.value(index);
}

void KTGrouppedImagesView::placeRow(KTGrouppedImagesCellView *row, const QRectF &visible)
{
    const QRectF frame = frameForCellAtIndex(row->groupIndex());
    // Frames are in y-up coordinates, so they are flipped against the view height for Qt geometry,
    // which is set only when it differs.
    const QRect qtFrame = KTGridGeometry::flipped(frame, height()).toRect();
    if (row->geometry() != qtFrame)
        row->setGeometry(qtFrame);
    // The visible part in the row's own coordinates (y up from its bottom edge).
    const QRectF part = visible.intersected(frame).translated(-frame.topLeft());
    row->layoutCellsInNewVisibleRect(part);
    row->show();
}

void KTGrouppedImagesView::layoutGroupsCellsInNewVisibleRect(const QRectF &rect)
{
    Q_ASSERT(isMainThread());
    // The flag is consumed here, so the full relayout happens once after each adjustSize.
    const bool relayoutAll = m_shouldLayoutAllGroupsCells;
    m_shouldLayoutAllGroupsCells = false;
    // Asked for before the cells are bound, so that each cell joins the work for its picture
    // instead of waiting for the pause.
    prefetchAround(rect);

    // Rows that neither the new nor the previous rectangle meets go back to the pool.
    for (auto it = m_visibleRows.begin(); it != m_visibleRows.end();) {
        const qsizetype group = it.key();
        const QRectF frame = frameForCellAtIndex(group);
        // After adjustSize the previous area no longer counts, so only rows meeting the new
        // rectangle stay; an empty rectangle or a group no longer below numberOfCells() frees the
        // row.
        const bool stays = group < numberOfCells() && !rect.isEmpty() &&
                           (frame.intersects(rect) || (!relayoutAll && frame.intersects(m_laidOutArea)));
        if (stays) {
            ++it;
            continue;
        }
        resetCell(it.value());
        m_pool.append(it.value());
        it = m_visibleRows.erase(it);
    }
    if (relayoutAll)
        for (KTGrouppedImagesCellView *row : std::as_const(m_visibleRows)) {
            row->setZoomValue(m_zoomValue);
            row->setRowLayout(rowLayoutForGroupAtIndex(row->groupIndex()));
            // Cells stay bound where their record stays visible, as they do while scrolling.
            row->relayoutRow(m_rowWidth);
        }

    for (qsizetype group : indexesOfGroupsWhatVisibleInRect(rect)) {
        if (m_visibleRows.contains(group))
            continue;
        KTGrouppedImagesCellView *row = takeRow();
        // Each new row is fully configured before prepareRow and reloadRow, so a subclass sees its
        // group index, zoom and layout in place.
        row->setTopCell(group == 0);
        row->setLoadingThumbnailsQueue(m_loadingThumbnailsQueue);
        row->setGroupIndex(group);
        row->setDataSource(this);
        row->setZoomValue(m_zoomValue);
        row->setRowLayout(rowLayoutForGroupAtIndex(group));
        prepareRow(row, group);
        row->reloadRow(m_rowWidth);
        m_visibleRows.insert(group, row);
    }
    // Every bound row, kept or new, is moved to its frame and given its visible part; the
    // rectangle is kept for the next stay test.
    for (KTGrouppedImagesCellView *row : std::as_const(m_visibleRows))
        placeRow(row, rect);
    m_laidOutArea = rect;
}

void KTGrouppedImagesView::prefetchAround(const QRectF &visible)
{
    // No visible area, no frames or a hidden view leave nothing to prefetch, and pending work is
    // cleared.
    if (visible.isEmpty() || m_frames.empty() || isHiddenOrHasHiddenAncestor(this)) {
        m_prefetcher.clear();
        return;
    }
    // Direction changes only when y moves, so a layout at the same position keeps the last
    // direction.
    if (visible.y() != m_lastVisibleY)
        m_scrollDirection = visible.y() < m_lastVisibleY ? -1 : 1;
    m_lastVisibleY = visible.y();
    QList<KTImageMO *> records;
    QSet<qsizetype> listed;
    double side = 0;
    for (const QRectF &page : KTThumbnailPrefetcher::pagesAround(visible, m_scrollDirection)) {
        for (qsizetype group : indexesOfGroupsWhatVisibleInRect(page)) {
            if (listed.contains(group))
                continue;
            listed.insert(group);
            const QList<KTImageMO *> images = imagesForGroupAtIndex(group);
            // One picture side, from the first non-empty group met, serves every record; example:
            // a cell size of 120.6 at a device pixel ratio of 2 gives 240 pixels.
            if (side == 0 && !images.isEmpty())
                side = KTGridGeometry::groupRow(rowLayoutForGroupAtIndex(group), m_rowWidth, images.size(),
                                                m_zoomValue)
                           .cellSize;
            records.append(images);
        }
    }
    // The side a cell's picture gets: its frame rounded down to whole points.
    m_prefetcher.prefetch(records, std::floor(side) * devicePixelRatioF());
}

void KTGrouppedImagesView::viewDidHide()
{
    KTDrawView::viewDidHide();
    m_prefetcher.clear();
}

void KTGrouppedImagesView::setZoomValue(double zoom)
{
    if (zoom == m_zoomValue)
        return;
    m_zoomValue = zoom;
    adjustUI();
}

void KTGrouppedImagesView::clipViewBoundsDidChange()
{
    // The cells ask for their sized thumbnails once the scroll pauses.
    KTThumbnailQuietPeriod::shared().restart();
    // Layout waits while clipViewFrameDidChange defers it, and the stored visible amount is kept
    // while adjustVisibleAmount scrolls.
    if (!m_defersLayout && !isHiddenOrHasHiddenAncestor(this))
        layoutGroupsCellsInNewVisibleRect(visibleArea());
    if (!m_doesNotUpdateVisibleAmount)
        updateVisibleAmount();
}

void KTGrouppedImagesView::clipViewFrameDidChange()
{
    if (isHiddenOrHasHiddenAncestor(this))
        return;
    {
        // The rows are laid out once, where the list ends up: laid out at the passing position of
        // the new height first, the groups shown would leave and come back, each cell rebound.
        const QScopedValueRollback defer(m_defersLayout, true);
        adjustSize();
        resizeToViewSize();
        if (!m_doesNotUpdateVisibleAmount)
            adjustVisibleAmount();
    }
    // The single layout at the final position, after the deferral ends.
    layoutGroupsCellsInNewVisibleRect(visibleArea());
    update();
}

void KTGrouppedImagesView::updateVisibleAmount()
{
    // Records the scroll position relative to the view height, for adjustVisibleAmount to restore
    // after a resize.
    m_visibleAmount = KTGridGeometry::visibleAmount(visibleArea(), height());
}

void KTGrouppedImagesView::adjustVisibleAmount()
{
    if (!m_scrollHost)
        return;
    // Set during the scroll so the bounds change it causes does not overwrite the stored amount;
    // without a derivable y nothing scrolls.
    m_doesNotUpdateVisibleAmount = true;
    const QRectF visible = visibleArea();
    if (const std::optional<double> y =
            KTGridGeometry::scrollYForVisibleAmount(m_visibleAmount, visible, height()))
        m_scrollHost->scrollToPoint(QPointF(visible.x(), *y));
    m_doesNotUpdateVisibleAmount = false;
}

void KTGrouppedImagesView::viewDidUnhide()
{
    KTDrawView::viewDidUnhide();
    adjustUI();
}

void KTGrouppedImagesView::drawInRect(QPainter &painter, const QRectF &dirty)
{
    m_background.draw(painter, dirty, QRectF(rect()), devicePixelRatioF());
    // The empty message is drawn over the background only when there are no cells.
    if (numberOfCells() == 0)
        KTGridBackground::drawEmptyMessage(painter, QRectF(rect()), m_emptyMessage, this);
}

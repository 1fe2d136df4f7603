/*
 * Lays out a flat grid of image cells borrowed from a pool that every grid shares. A visible cell
 * is known by its record's path and also by its index, and the two maps must be cleared together.
 * reloadData() drops all cells and recomputes the geometry. layoutCellsInNewVisibleRect() then
 * keeps cells still on screen, lends the leaving ones to new indexes and returns the rest to the
 * pool. Frames are computed with y up and flipped to Qt's y-down only when a widget is placed.
 * Overlay switches are pushed onto each cell as it is handed out, and onto visible cells when they
 * change.
 */
#include "KTImageCollectionView.h"

#include "KTColor.h"
#include "KTDispatch.h"
#include "KTFocusedRegionsManager.h"
#include "KTGridServices.h"
#include "KTImageCollectionViewCell.h"
#include "KTImageCollectionViewCellMouseEventHandlingView.h"
#include "KTImageCollectionViewCellRootView.h"
#include "KTImageCollectionViewCellsManager.h"
#include "KTImageMO.h"
#include "KTLocalization.h"

#include <QCursor>
#include <QPainter>

namespace {

// Used by the keep-or-leave test below; only a non-empty overlap counts, so an empty previous area
// keeps nothing by itself.
bool intersects(const QRectF &a, const QRectF &b)
{
    return a.intersects(b);
}

} // namespace

// Starts from the manager's current switches and follows its later changes; the setters ignore
// repeated values, so a signal carrying the current value does nothing.
KTImageCollectionView::KTImageCollectionView(QWidget *parent) : KTDrawView(parent)
{
    KTFocusedRegionsManager &regions = KTGridServices::focusedRegionsManager();
    m_focusedRegionsVisible = regions.isFocusedRegionsVisible();
    m_focusPointLatticeVisible = regions.isFocusPointLatticeVisible();
    m_focusedRegionsConnection = connect(&regions, &KTFocusedRegionsManager::focusedRegionsVisibleChanged,
                                         this, &KTImageCollectionView::setFocusedRegionsVisible);
    m_latticeConnection = connect(&regions, &KTFocusedRegionsManager::focusPointLatticeVisibleChanged, this,
                                  &KTImageCollectionView::setFocusPointLatticeVisible);
}

KTImageCollectionView::~KTImageCollectionView()
{
    // The cells outlive every grid: take them out before the widget tree goes.
    KTImageCollectionViewCellsManager::sharedManager().releaseCellsOfView(this);
    m_visibleCells.clear();
    m_cellsByIndex.clear();
}

// Only stores the margins in the geometry; they take effect at the next adjustSize().
void KTImageCollectionView::setLowLeftMargins(const QSizeF &margins)
{
    m_geometry.leftMargin = margins.width();
    m_geometry.bottomMargin = margins.height();
}

void KTImageCollectionView::setTopRightMargins(const QSizeF &margins)
{
    m_geometry.rightMargin = margins.width();
    m_geometry.topMargin = margins.height();
}

void KTImageCollectionView::setIntercellSpace(const QSizeF &space)
{
    m_geometry.horizontalSpace = space.width();
    m_geometry.verticalSpace = space.height();
}

// Each background setter repaints at once; the cells are not touched.
void KTImageCollectionView::setBackgroundColor(const QColor &color)
{
    m_background.color = color;
    update();
}

void KTImageCollectionView::setBackgroundPattern(const QString &name)
{
    m_background.pattern = name;
    update();
}

void KTImageCollectionView::setGradientColor(const QColor &color)
{
    m_background.gradient = color;
    update();
}

// Built lazily from the view's name and cached: once built, a later change of name does not change
// it, and with no name the message stays empty.
QString KTImageCollectionView::emptyMessage() const
{
    if (m_emptyMessage.isEmpty() && !m_name.isEmpty())
        m_emptyMessage = ktLocalizedString(QStringLiteral("%1 is empty")).arg(m_name);
    return m_emptyMessage;
}

// Keeps the geometry's visible size in step with the area; the frames are recomputed only by
// adjustSize().
void KTImageCollectionView::setVisibleArea(const QRectF &area)
{
    m_visibleArea = area;
    m_geometry.visibleWidth = area.width();
    m_geometry.visibleHeight = area.height();
}

// This version counts no images, so reloadData() leaves a grid of zero cells.
qsizetype KTImageCollectionView::calculateNumberOfCells()
{
    return 0;
}

KTImageMO *KTImageCollectionView::imageMOAtIndex(qsizetype)
{
    return nullptr;
}

// The cell side asked of the geometry; this version asks for the minimum.
double KTImageCollectionView::calculateProposedCellSize()
{
    return m_minimumCellSize;
}

// The visible size is refreshed first because adjust() lays the grid out against it.
void KTImageCollectionView::adjustSize()
{
    m_geometry.visibleWidth = m_visibleArea.width();
    m_geometry.visibleHeight = m_visibleArea.height();
    m_geometry.adjust(calculateProposedCellSize());
}

// Unbinding ends each cell's record observation before it is hidden into the shared pool; both
// maps are emptied so no path or index still names a returned cell.
void KTImageCollectionView::dropAllCells()
{
    KTImageCollectionViewCellsManager &pool = KTImageCollectionViewCellsManager::sharedManager();
    for (KTImageCollectionViewCell *cell : std::as_const(m_visibleCells)) {
        cell->setImageMO(nullptr);
        pool.hideCell(cell);
    }
    m_visibleCells.clear();
    m_cellsByIndex.clear();
}

// Erases the index entry only while it still names this cell: after a relayout another cell may
// already hold that index, and erasing it would lose that cell's entry.
void KTImageCollectionView::forgetIndexOfCell(KTImageCollectionViewCell *cell)
{
    const auto it = m_cellsByIndex.find(qsizetype(cell->index()));
    if (it != m_cellsByIndex.end() && it.value() == cell)
        m_cellsByIndex.erase(it);
}

// Cells go first so none keeps a record of the old data; a negative count is read as zero. This
// method places no cells.
void KTImageCollectionView::reloadData()
{
    Q_ASSERT_X(isMainThread(), "reloadData", "Should be main thread");
    dropAllCells();
    m_geometry.numberOfCells = std::max<qsizetype>(calculateNumberOfCells(), 0);
    adjustSize();
    update();
}

// Focused regions and the focus-point lattice show only where both the shared switch and this
// view's own gate allow them.
void KTImageCollectionView::pushOverlaySwitches(KTImageCollectionViewCell *cell) const
{
    cell->setHideGroupsStatus(m_hideGroupsStatus);
    cell->setShowsExposurePixels(m_showsExposurePixels);
    cell->setShowsFocusMask(m_showsFocusMask);
    cell->setFocusedRegionsVisible(m_focusedRegionsVisible && showsFocusedRegions());
    cell->setFocusPointLatticeVisible(m_focusPointLatticeVisible && showsFocusPointLattice());
}

// None while the geometry has no rows or columns; every caller treats null as nothing to show.
KTImageCollectionViewCell *KTImageCollectionView::cell()
{
    if (m_geometry.numberOfRows == 0 || m_geometry.numberOfColumns == 0)
        return nullptr;
    KTImageCollectionViewCell *result = nullptr;
    if (!m_leavingCells.empty()) {
        // A cell that left the visible area in this layout, already attached and shown here:
        // binding moves it from its old record to the new one, and cellAtIndex() gives it its
        // type in one step.
        result = m_leavingCells.back();
        m_leavingCells.pop_back();
    } else {
        result = KTImageCollectionViewCellsManager::sharedManager().cell();
        // A pooled cell may still carry the type it had in another grid, so it starts as a plain
        // grid cell.
        result->setCellType(KTImageCollectionViewCell::PlainGridCell);
    }
    // Buttons and overlay switches are set at every hand-out, whichever source the cell came from.
    result->setPickedAndRejectButtonsEnabled(true);
    pushOverlaySwitches(result);
    return result;
}

KTImageCollectionViewCell *KTImageCollectionView::cellForImageMO(KTImageMO *record)
{
    return bindCellForImageMO(record, std::nullopt);
}

// The path is the key, so a path has at most one visible cell in this view. With an index the new
// cell is placed before it is bound; cellForImageMO() passes none, and its cell keeps whatever
// frame it had.
KTImageCollectionViewCell *KTImageCollectionView::bindCellForImageMO(KTImageMO *record,
                                                                     std::optional<qsizetype> index)
{
    Q_ASSERT_X(isMainThread(), "cellForImageMO", "The thread for cellForImageMO: should be main");
    if (!record || record->path().isEmpty())
        return nullptr;
    const QString path = record->path();
    if (KTImageCollectionViewCell *existing = m_visibleCells.value(path)) {
        // The cell may have let go of a deleted record of the same path.
        existing->setImageMO(record);
        return existing;
    }
    KTImageCollectionViewCell *made = cell();
    if (!made)
        return nullptr;
    // Attaches the cell to this view when it comes from the pool.
    prepareCell(made);
    // Placed first, the cell's repaints for the new record fall where the scroll has already
    // exposed the view, and Qt drops them, instead of each view queueing its own at its old
    // place.
    if (index)
        placeCell(made, *index);
    made->setImageMO(record);
    m_visibleCells.insert(path, made);
    return made;
}

// Runs once per attachment: a cell whose root already sits in this view keeps its delegate and
// queue, so a queue set later reaches only cells attached after it.
void KTImageCollectionView::prepareCell(KTImageCollectionViewCell *cell)
{
    QWidget *root = cell->rootView();
    if (root->parentWidget() == this)
        return;
    cell->setDelegate(this);
    root->setParent(this);
    cell->setLoadPreviewsQueue(m_loadingThumbnailsQueue);
}

// Binding by path may return a cell that showed another index. Its old index entry is dropped
// before the new one is added, so the index map never lists one cell twice.
KTImageCollectionViewCell *KTImageCollectionView::cellAtIndex(qsizetype index)
{
    if (m_geometry.numberOfColumns == 0 || index < 0)
        return nullptr;
    KTImageCollectionViewCell *result = bindCellForImageMO(imageMOAtIndex(index), index);
    if (!result)
        return nullptr;
    if (qsizetype(result->index()) != index)
        forgetIndexOfCell(result);
    result->setIndex(unsigned(index));
    m_cellsByIndex.insert(index, result);
    // The type is set last because the bound cell may be a leaving one that still carries the type
    // of its old place.
    result->setCellType(cellTypeForIndex(index));
    return result;
}

// With 4 columns: index 0 is FirstColumn and FirstRow, 2 is FirstRow only, 4 is FirstColumn only,
// and 5 is neither.
unsigned KTImageCollectionView::cellTypeForIndex(qsizetype index) const
{
    unsigned type = KTImageCollectionViewCell::PlainGridCell;
    if (m_geometry.numberOfColumns > 0 && index % m_geometry.numberOfColumns == 0)
        type |= KTImageCollectionViewCell::FirstColumn;
    if (index < m_geometry.numberOfColumns)
        type |= KTImageCollectionViewCell::FirstRow;
    return type;
}

// Frames are y up, measured from the view's height; qtFrameForCellAtIndex() gives the same frame
// in Qt's y-down coordinates.
QRectF KTImageCollectionView::frameForCellAtIndex(qsizetype index) const
{
    return m_geometry.frameForCellAtIndex(index, height());
}

std::vector<qsizetype> KTImageCollectionView::indexesOfCellsThatIntersectRect(const QRectF &rect) const
{
    return m_geometry.indexesOfCellsThatIntersectRect(rect);
}

QRectF KTImageCollectionView::qtFrameForCellAtIndex(qsizetype index) const
{
    return KTGridGeometry::flipped(frameForCellAtIndex(index), height());
}

void KTImageCollectionView::layoutCellsInNewVisibleRect(const QRectF &rect)
{
    Q_ASSERT_X(isMainThread(), "layoutCellsInNewVisibleRect",
               "The thread for layoutCellsInNewVisibleRect should be main");
    const QRectF previous = m_visibleArea;
    // A cell still in the previous rectangle survives this layout; after a change of geometry it
    // moves to its index's new frame. The others keep their record and stay shown until the new
    // indexes have taken what they need (cell() hands them out first): hiding a cell and showing
    // it again costs more than binding it.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        KTImageCollectionViewCell *cell = it.value();
        const auto index = qsizetype(cell->index());
        const QRectF frame = frameForCellAtIndex(index);
        // An empty rect drops every cell, as does an index beyond the count after a reload.
        if (!rect.isEmpty() && index < m_geometry.numberOfCells &&
            (intersects(frame, previous) || intersects(frame, rect))) {
            placeCell(cell, index);
            ++it;
            continue;
        }
        // Freeing its index entry lets the loop below see that index as unshown and bind it again.
        forgetIndexOfCell(cell);
        m_leavingCells.push_back(cell);
        it = m_visibleCells.erase(it);
    }

    const QRectF bounds(0, 0, width(), height());
    // Nothing is added when the new rect lies outside the view; every leaving cell then goes back
    // to the pool below.
    if (rect.intersects(bounds)) {
        // The cursor is read once; a cell counts as hovered only while the view itself is under
        // the mouse.
        const QPointF mouse = mapFromGlobal(QCursor::pos());
        for (qsizetype index : indexesOfCellsThatIntersectRect(rect)) {
            // A cell already showing this index keeps its record and state; only its type may
            // change with the columns. New ones are set up.
            KTImageCollectionViewCell *cell = m_cellsByIndex.value(index);
            if (cell) {
                cell->setCellType(cellTypeForIndex(index));
            } else {
                cell = cellAtIndex(index);
                if (!cell)
                    continue;
                placeCell(cell, index);
            }
            QWidget *root = cell->rootView();
            root->show();
            cell->mouseEventHandlingView()->setMouseInBounds(QRectF(root->geometry()).contains(mouse) &&
                                                             underMouse());
        }
    }
    // What no new index took goes back to the pool.
    KTImageCollectionViewCellsManager &pool = KTImageCollectionViewCellsManager::sharedManager();
    for (KTImageCollectionViewCell *cell : m_leavingCells) {
        cell->setImageMO(nullptr);
        pool.hideCell(cell);
    }
    m_leavingCells.clear();
    m_visibleArea = rect;
}

// Rounds the y-up frame, flips it to y-down and applies it only when it differs, sparing the root
// view a resize event and the relayout that event triggers.
void KTImageCollectionView::placeCell(KTImageCollectionViewCell *cell, qsizetype index)
{
    const QRect frame =
        KTGridGeometry::flipped(KTGridGeometry::roundRect(frameForCellAtIndex(index)), height()).toRect();
    QWidget *root = cell->rootView();
    if (root->geometry() != frame)
        root->setGeometry(frame);
}

// Visits only the cells bound by path, in the hash's order; setting the flag stops the walk after
// the current cell.
void KTImageCollectionView::enumerateVisibleCellsUsingBlock(
    const std::function<void(KTImageCollectionViewCell *, bool &)> &block)
{
    bool stop = false;
    for (KTImageCollectionViewCell *cell : std::as_const(m_visibleCells)) {
        block(cell, stop);
        if (stop)
            break;
    }
}

// Only visible cells are updated here; a pooled cell gets the switch from pushOverlaySwitches()
// when it is handed out.
void KTImageCollectionView::setShowsExposurePixels(bool shows)
{
    if (shows == m_showsExposurePixels)
        return;
    m_showsExposurePixels = shows;
    for (KTImageCollectionViewCell *cell : std::as_const(m_visibleCells))
        cell->setShowsExposurePixels(shows);
}

void KTImageCollectionView::setShowsFocusMask(bool shows)
{
    if (shows == m_showsFocusMask)
        return;
    m_showsFocusMask = shows;
    for (KTImageCollectionViewCell *cell : std::as_const(m_visibleCells))
        cell->setShowsFocusMask(shows);
}

// Also the target of the manager's signal; the view's own showsFocusedRegions() gate still applies
// per cell.
void KTImageCollectionView::setFocusedRegionsVisible(bool visible)
{
    if (visible == m_focusedRegionsVisible)
        return;
    m_focusedRegionsVisible = visible;
    for (KTImageCollectionViewCell *cell : std::as_const(m_visibleCells))
        cell->setFocusedRegionsVisible(visible && showsFocusedRegions());
}

void KTImageCollectionView::setFocusPointLatticeVisible(bool visible)
{
    if (visible == m_focusPointLatticeVisible)
        return;
    m_focusPointLatticeVisible = visible;
    for (KTImageCollectionViewCell *cell : std::as_const(m_visibleCells))
        cell->setFocusPointLatticeVisible(visible && showsFocusPointLattice());
}

// Base handlers only warn; a cell's click reaches here through the delegate set in prepareCell().
void KTImageCollectionView::onTrashClicked(KTImageCollectionViewCell *)
{
    qWarning("%s should be subclassed", "onTrashClicked:");
}

void KTImageCollectionView::onFlagClicked(KTImageCollectionViewCell *)
{
    qWarning("%s should be subclassed", "onFlagClicked:");
}

// Repaints on unhide so the background and the empty message are drawn again.
void KTImageCollectionView::viewDidUnhide()
{
    KTDrawView::viewDidUnhide();
    update();
}

// Only the background and, with no cells, the message are drawn here; the thumbnails are the
// cells' root views, child widgets of this view.
void KTImageCollectionView::drawInRect(QPainter &painter, const QRectF &dirty)
{
    m_background.draw(painter, dirty, QRectF(rect()), devicePixelRatioF());
    if (numberOfCells() == 0)
        KTGridBackground::drawEmptyMessage(painter, QRectF(rect()), emptyMessage(), this);
}

/*
 * Lays out a data source's image records as a grid of KTImageCollectionViewCell inside a scroll
 * host. It keeps their selection in a KTSelectionModel, either one it owns or one shared with
 * other views. Selection changes from keys, clicks and code all go through sel(), then
 * validateSelection, then updateSelection. updateSelection announces the change to the model and
 * reapplies the state to visible cells through cellAtIndex. In compare mode the selection is kept
 * as exactly two cells, one of them active. The view also prefetches thumbnails for the pages
 * around the visible area, drags or copies the selected files, and forwards pick, reject and trash
 * actions to KTImageStorage.
 */
#include "KTImageListView.h"

#include "KTColor.h"
#include "KTDispatch.h"
#include "KTFileName.h"
#include "KTGridDragSource.h"
#include "KTGridKeys.h"
#include "KTGridServices.h"
#include "KTImageCollectionViewCell.h"
#include "KTImageCollectionViewCellImageView.h"
#include "KTImageCollectionViewCellMouseEventHandlingView.h"
#include "KTImageListViewDataSource.h"
#include "KTImageListViewDelegate.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTKeyEquivalent.h"
#include "KTScrollHost.h"
#include "KTThumbnailQuietPeriod.h"
#include "KTViewAdditions.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <cmath>

namespace {

const QString kCopiedFilesType = QStringLiteral("x-special/gnome-copied-files");

} // namespace

// setSelectionModel(nullptr) falls back to m_ownModel, so the owned model must exist before that
// call.
KTImageListView::KTImageListView(QWidget *parent) : KTImageCollectionView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Opaque, so that scrolling moves the pixels already drawn and paints only what comes in.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackgroundColor(KTPalette::kPanel);
    m_ownModel = new KTSelectionModel(this);
    setSelectionModel(nullptr);
}

KTImageListView::~KTImageListView() = default;

void KTImageListView::setSelectionModel(KTSelectionModel *model)
{
    if (!model)
        model = m_ownModel;
    // Setting the current model again keeps the connection as it is.
    if (model == m_model)
        return;
    // The old model's changes stop reaching this view before it switches.
    disconnect(m_modelConnection);
    m_model = model;
    // What another view or the owner changed shows here at once; this list shows its own changes
    // as it makes them.
    m_modelConnection = connect(model, &KTSelectionModel::changed, this, [this](QObject *origin) {
        // Changes that this view announced itself are skipped, because updateSelection already
        // refreshes the cells.
        if (origin != this)
            refreshSelectedCells();
    });
    // Visible cells show the new model's state at once.
    refreshSelectedCells();
}

void KTImageListView::setDataSource(KTImageListViewDataSource *dataSource)
{
    m_dataSource.set(dataSource);
}

void KTImageListView::setDelegate(KTImageListViewDelegate *delegate)
{
    m_delegate.set(delegate);
}

qsizetype KTImageListView::calculateNumberOfCells()
{
    KTImageListViewDataSource *source = m_dataSource.get();
    // A negative count from the source is treated as zero cells.
    return source ? std::max<qsizetype>(source->numberOfImages(this), 0) : 0;
}

KTImageMO *KTImageListView::imageMOAtIndex(qsizetype index)
{
    KTImageListViewDataSource *source = m_dataSource.get();
    // Returns null for a missing source or an index out of range.
    if (!source || index < 0 || index >= numberOfCells())
        return nullptr;
    return source->imageMOAtIndex(index, this);
}

KTImageCollectionViewCell *KTImageListView::cellAtIndex(qsizetype index)
{
    // The base class returns null for an index without a cell. Every returned cell has selection,
    // active state and button switches reapplied, so calling this refreshes a cell.
    KTImageCollectionViewCell *cell = KTImageCollectionView::cellAtIndex(index);
    if (!cell)
        return nullptr;
    cell->setIsSelected(sel().contains(index));
    cell->setIsActive(sel().active() == index);
    cell->setShowsTrashStatus(m_showsRejectedStatus);
    // A cell that comes into view takes the list's current button switches.
    cell->setShowPickRejectButtons(m_showPickRejectButtons);
    cell->setPickedAndRejectButtonsEnabled(m_pickedAndRejectButtonsEnabled);
    return cell;
}

unsigned KTImageListView::cellTypeForIndex(qsizetype index) const
{
    // Every cell of this view also carries the SelectableList type bit.
    return KTImageCollectionView::cellTypeForIndex(index) | KTImageCollectionViewCell::SelectableList;
}

void KTImageListView::reloadData()
{
    // The pressed record may no longer be listed after a reload, so it is forgotten.
    m_activeImageMO = nullptr;
    KTImageCollectionView::reloadData();
    // The selection is checked against the new cell count before layout.
    validateSelection();
    relayout();
}

QList<KTImageMO *> KTImageListView::selectedImages()
{
    QList<KTImageMO *> images;
    // Indexes that no longer map to a record are skipped, so the list can be shorter than the
    // selection.
    for (qsizetype index : sel().indexes())
        if (KTImageMO *record = imageMOAtIndex(index))
            images.append(record);
    return images;
}

// ---- Layout inside the scroll view ----

QRectF KTImageListView::documentVisibleRect() const
{
    // Without a scroll host, the view's own bounds count as the visible area.
    if (KTScrollHost *host = scrollHost())
        return host->documentVisibleRect();
    return QRectF(0, 0, width(), height());
}

void KTImageListView::relayout()
{
    const QSize size = viewSize().toSize();
    // An empty computed size never shrinks the view.
    if (size != this->size() && !size.isEmpty())
        resize(size);
    if (!isHiddenOrHasHiddenAncestor(this)) {
        // Asked for before the cells are bound, so that each cell joins the work for its picture
        // instead of waiting for the pause.
        prefetchAroundVisibleRect();
        layoutCellsInNewVisibleRect(documentVisibleRect());
    }
    update();
}

// Collects the records of the pages around the visible area, ahead in the scroll direction, and
// hands them to the prefetcher with the side floor(cellSize) × ratio: 150.7 at ratio 2 gives 300.
void KTImageListView::prefetchAroundVisibleRect()
{
    // With no scroll host, a hidden view or no columns, nothing is prefetched and earlier
    // prefetches are dropped.
    if (!scrollHost() || isHiddenOrHasHiddenAncestor(this) || numberOfColumns() == 0) {
        m_prefetcher.clear();
        return;
    }
    const QRectF visible = documentVisibleRect();
    // The direction changes only when y moves, so a still view keeps the last one: from y=400 to
    // 250 gives -1.
    if (visible.y() != m_lastVisibleY)
        m_scrollDirection = visible.y() < m_lastVisibleY ? -1 : 1;
    m_lastVisibleY = visible.y();
    QList<KTImageMO *> records;
    QSet<qsizetype> listed;
    for (const QRectF &page : KTThumbnailPrefetcher::pagesAround(visible, m_scrollDirection)) {
        for (qsizetype index : indexesOfCellsThatIntersectRect(page)) {
            // Pages can overlap, so each index is listed once.
            if (listed.contains(index))
                continue;
            listed.insert(index);
            if (KTImageMO *record = imageMOAtIndex(index))
                records.append(record);
        }
    }
    // The side a cell's picture gets: its frame rounded down to whole points.
    m_prefetcher.prefetch(records, std::floor(cellSize()) * devicePixelRatioF());
}

void KTImageListView::viewDidHide()
{
    KTImageCollectionView::viewDidHide();
    // A hidden list drops its prefetches along with the base class's hide work.
    m_prefetcher.clear();
}

void KTImageListView::layoutCells()
{
    // The visible area is set first, then the view is resized to its content, then cells are
    // placed for the new size.
    setVisibleArea(documentVisibleRect());
    adjustSize();
    relayout();
}

void KTImageListView::clipViewBoundsDidChange()
{
    // The cells ask for their sized thumbnails once the scroll pauses.
    KTThumbnailQuietPeriod::shared().restart();
    // Cells are laid out only while the list can be seen. The prefetch comes first so cells find
    // their pictures already in the making.
    if (!isHiddenOrHasHiddenAncestor(this)) {
        prefetchAroundVisibleRect();
        layoutCellsInNewVisibleRect(documentVisibleRect());
    }
    // While adjustVisibleAmount scrolls, the saved amount is kept, not recomputed from the
    // intermediate scroll position.
    if (!m_doesNotUpdateVisibleAmount)
        updateVisibleAmount();
}

void KTImageListView::clipViewFrameDidChange()
{
    // A hidden list skips layout; viewDidUnhide lays it out when it shows again.
    if (isHiddenOrHasHiddenAncestor(this))
        return;
    // Layout comes first so that height() is the new one when the saved amount is turned back into
    // a scroll position.
    layoutCells();
    adjustVisibleAmount();
}

void KTImageListView::viewDidUnhide()
{
    KTImageCollectionView::viewDidUnhide();
    layoutCells();
}

void KTImageListView::updateVisibleAmount()
{
    // Records where the visible area lies relative to the list's height, for adjustVisibleAmount
    // to restore.
    m_visibleAmount = KTGridGeometry::visibleAmount(documentVisibleRect(), height());
}

void KTImageListView::adjustVisibleAmount()
{
    KTScrollHost *host = scrollHost();
    if (!host)
        return;
    // Brackets the scroll so the bounds change it causes leaves m_visibleAmount unchanged.
    m_doesNotUpdateVisibleAmount = true;
    const QRectF visible = documentVisibleRect();
    // When the geometry gives no position, the list stays where it is.
    if (const std::optional<double> y =
            KTGridGeometry::scrollYForVisibleAmount(m_visibleAmount, visible, height()))
        host->scrollToPoint(QPointF(visible.x(), *y));
    m_doesNotUpdateVisibleAmount = false;
}

void KTImageListView::scrollCellToVisibleAtIndex(qsizetype index)
{
    scrollCellToVisibleAtIndex(index, Qt::Vertical);
}

void KTImageListView::scrollCellToVisibleAtIndex(qsizetype index, Qt::Orientation orientation)
{
    KTScrollHost *host = scrollHost();
    // An index without a record, or a list without a scroll host, does not scroll.
    if (!host || !imageMOAtIndex(index))
        return;
    QRectF frame = frameForCellAtIndex(index);
    // A cell without a frame is replaced by the first cell's frame.
    if (frame.isNull())
        frame = frameForCellAtIndex(0);
    const QRectF bounds = host->documentVisibleRect();
    if (bounds.contains(frame))
        return;
    // The least scroll along `orientation` that shows the whole cell.
    if (orientation == Qt::Vertical) {
        // Example: visible 100–400 and a cell at 450–570 scrolls to y=270. A cell at y=40 above
        // the view scrolls to 40.
        const double y = bounds.y() > frame.y() ? frame.y() : frame.bottom() - bounds.height();
        host->scrollToPoint(QPointF(bounds.x(), std::round(y)));
    } else {
        // The same rule along x: the cell's left edge when it lies to the left, otherwise its
        // right edge aligned with the right of the view.
        const double x = bounds.x() > frame.x() ? frame.x() : frame.right() - bounds.width();
        host->scrollToPoint(QPointF(std::round(x), bounds.y()));
    }
}

// ---- Selection ----

void KTImageListView::selectIndexes(const std::set<qsizetype> &indexes, std::optional<qsizetype> activeIndex)
{
    sel().set(indexes, activeIndex);
    // The new selection is checked against the cell count before it is announced.
    validateSelection();
    updateSelection();
}

std::optional<qsizetype> KTImageListView::selectedCellIndex() const
{
    const std::optional<qsizetype> active = sel().active();
    // The active index counts only while it is also selected.
    return active && sel().contains(*active) ? active : std::nullopt;
}

void KTImageListView::scrollSelectedCellToVisible()
{
    if (const std::optional<qsizetype> index = selectedCellIndex())
        scrollCellToVisibleAtIndex(*index);
}

bool KTImageListView::validateSelection()
{
    const qsizetype n = numberOfCells();
    // Compare mode has its own pair rule. Otherwise the selection model checks the indexes against
    // the count.
    const bool changed = m_compareMode ? validateComparedPair(n) : sel().validate(n);
    if (changed)
        updateSelection();
    return changed;
}

bool KTImageListView::validateComparedPair(qsizetype n)
{
    // The index set is edited in place. The active index is a copy, written back by setActive
    // below.
    std::set<qsizetype> &selected = sel().mutableIndexes();
    std::optional<qsizetype> active = sel().active();
    bool changed = false;
    // With fewer than two cells no pair exists, so everything is cleared.
    if (n < 2) {
        changed = !selected.empty() || active.has_value();
        selected.clear();
        active.reset();
    } else {
        // Removes indexes at or past n: with n=4, {1,3,5,6} becomes {1,3}.
        const auto tooLarge = selected.lower_bound(n);
        if (tooLarge != selected.end()) {
            selected.erase(tooLarge, selected.end());
            changed = true;
        }
        if (active && !selected.count(*active)) {
            active.reset();
            changed = true;
        }
        // An empty selection becomes the first two cells, with cell 0 active.
        if (selected.empty()) {
            selected = {0, 1};
            active = 0;
            changed = true;
        } else if (selected.size() == 1) {
            // One index is paired with 0, or with 1 when it is 0 itself: {4} becomes {0,4} with 4
            // active.
            const qsizetype only = *selected.begin();
            active = only;
            selected.insert(only == 0 ? 1 : 0);
            changed = true;
        } else if (selected.size() == 2) {
            if (!active) {
                active = *selected.begin();
                changed = true;
            }
        } else {
            // Three or more are cut to the active index and the smallest other one. {1,3,4} with 3
            // active becomes {1,3}; with 1 active it becomes {1,3}.
            if (!active)
                active = *selected.begin();
            const qsizetype other =
                *selected.begin() != *active ? *selected.begin() : *std::next(selected.begin());
            selected = {*active, other};
            changed = true;
        }
    }
    // Any change clears the anchor, so a later range selection does not start from an index that
    // was dropped.
    sel().setActive(active);
    if (changed)
        sel().setAnchor(std::nullopt);
    return changed;
}

void KTImageListView::updateSelection()
{
    // The model tells other views; this view refreshes its own cells directly.
    m_model->announce(this);
    refreshSelectedCells();
}

void KTImageListView::refreshSelectedCells()
{
    // A hidden list has no visible cells; cellAtIndex applies the state when cells appear.
    if (isHiddenOrHasHiddenAncestor(this))
        return;
    for (qsizetype index : indexesOfCellsThatIntersectRect(documentVisibleRect()))
        cellAtIndex(index);
}

void KTImageListView::informDelegateAboutChangedSelection()
{
    if (KTImageListViewDelegate *delegate = m_delegate.get())
        delegate->imageListViewSelectionDidChange(this);
}

void KTImageListView::selectAllImages()
{
    sel().selectAll(numberOfCells());
    updateSelection();
}

void KTImageListView::deselectAllImages()
{
    sel().deselectAll(numberOfCells());
    updateSelection();
}

void KTImageListView::finishMove(std::optional<qsizetype> indexToShow)
{
    // Without an index to show, neither the view nor the delegate is told.
    if (!indexToShow)
        return;
    scrollCellToVisibleAtIndex(*indexToShow);
    updateSelection();
    informDelegateAboutChangedSelection();
}

void KTImageListView::moveInCompareMode(Qt::KeyboardModifiers modifiers, qsizetype steps, qsizetype direction)
{
    const qsizetype n = numberOfCells();
    if (n < 2)
        return;
    // A selection that is not a pair with an active index is repaired first.
    if (!sel().active() || sel().indexes().size() != 2)
        validateSelection();
    const qsizetype a = *sel().active();
    // a is the active cell, b is the other one of the pair.
    const qsizetype b = *sel().first() == a ? *sel().last() : *sel().first();
    // With the command modifier the active cell moves; otherwise the other one moves and a stays.
    const bool command = modifiers.testFlag(kCommandModifier);
    qsizetype moving = command ? a : b;
    const qsizetype fixed = command ? b : a;
    // The ends skip the fixed cell: with n=5 and fixed=0, the range is 1–4.
    const qsizetype smallest = fixed == 0 ? 1 : 0;
    const qsizetype largest = fixed == n - 1 ? n - 2 : n - 1;
    for (qsizetype step = 0; step < steps; ++step) {
        qsizetype candidate = moving + direction;
        // A step never lands on the fixed cell; it jumps over it.
        if (candidate == fixed)
            candidate += direction;
        // Example: n=5, fixed=2, moving=4, one step right wraps to 0. From 3, three steps right
        // stop at 4.
        if (candidate < 0 || candidate >= n) {
            // A single step wraps around; a longer one stops at the end.
            const bool towardsStart = direction < 0;
            if (steps == 1)
                moving = towardsStart ? largest : smallest;
            else
                moving = towardsStart ? smallest : largest;
            break;
        }
        moving = candidate;
    }
    Q_ASSERT_X(moving != fixed, "selectLeftWithEvent", "Unexpected situation.");
    // With command the moved cell becomes active; otherwise a stays active.
    if (command)
        sel().set({moving, b}, moving);
    else
        sel().set({a, moving}, a);
    finishMove(moving);
}

void KTImageListView::selectLeftWithModifiers(Qt::KeyboardModifiers modifiers, qsizetype steps)
{
    moveSelection(modifiers, steps, -1);
}

void KTImageListView::selectRightWithModifiers(Qt::KeyboardModifiers modifiers, qsizetype steps)
{
    moveSelection(modifiers, steps, +1);
}

void KTImageListView::moveSelection(Qt::KeyboardModifiers modifiers, qsizetype steps, qsizetype direction)
{
    if (m_compareMode) {
        moveInCompareMode(modifiers, steps, direction);
        return;
    }
    // The selection model returns the index to scroll to. Without one the change is still
    // announced.
    const std::optional<qsizetype> show = sel().move(numberOfCells(), modifiers, steps, direction);
    if (show)
        finishMove(show);
    else
        updateSelection();
}

void KTImageListView::updateSelectionForClickedIndex(qsizetype clicked, Qt::KeyboardModifiers modifiers)
{
    if (m_compareMode) {
        if (sel().indexes().size() != 2)
            validateSelection();
        // In compare mode a click replaces the active cell. With 2 active and 5 the other:
        // clicking 7 gives {7,5}, clicking 5 gives {5,2}, both with the clicked cell active.
        // Clicking 2 changes nothing.
        if (sel().indexes().size() == 2 && sel().active()) {
            const qsizetype a = *sel().active();
            const qsizetype b = *sel().first() == a ? *sel().last() : *sel().first();
            if (clicked != a)
                sel().set({clicked, clicked == b ? a : b}, clicked);
        }
        // After repair this only fails with fewer than two cells.
        if (sel().indexes().size() != 2)
            qWarning("Invalid selection for compare mode.");
        sel().setAnchor(std::nullopt);
        validateSelection();
    } else {
        sel().click(numberOfCells(), clicked, modifiers);
    }
    updateSelection();
    // The clicked cell is scrolled into view even when the selection did not change.
    scrollCellToVisibleAtIndex(clicked);
}

void KTImageListView::mouseClickedInCell(KTImageCollectionViewCell *cell, Qt::KeyboardModifiers modifiers)
{
    // The delegate hears about the selection after it has been updated.
    updateSelectionForClickedIndex(qsizetype(cell->index()), modifiers);
    informDelegateAboutChangedSelection();
}

void KTImageListView::mouseDoubleClickedInCell(KTImageCollectionViewCell *cell,
                                               Qt::KeyboardModifiers modifiers)
{
    // The double click selects first, then tells the delegate which cell was double-clicked.
    updateSelectionForClickedIndex(qsizetype(cell->index()), modifiers);
    if (KTImageListViewDelegate *delegate = m_delegate.get())
        delegate->imageListViewCellWasDoubleClickedAtIndex(this, qsizetype(cell->index()));
}

// ---- Keys ----

bool KTImageListView::wantsKey(const QKeyEvent &event)
{
    // Decides which keys this list claims, through the shortcut override in event(), before
    // application shortcuts see them.
    switch (gridKeyForEvent(event)) {
    case KTGridKey::None:
        return false;
    case KTGridKey::CommandKey: {
        const QString key = keyEquivalent(event);
        // Of the command combinations, only "a" and "d" are claimed, and only when the delegate
        // allows them.
        if (key != QLatin1String("a") && key != QLatin1String("d"))
            return false;
        KTImageListViewDelegate *delegate = m_delegate.get();
        return delegate && delegate->canImageListPerformKeyDownWithKeyEquivalent(key);
    }
    default:
        return true;
    }
}

bool KTImageListView::performKeyDown(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = keyEquivalentModifiers(event.modifiers());
    switch (gridKeyForEvent(event)) {
    case KTGridKey::Left:
        selectLeftWithModifiers(modifiers, 1);
        return true;
    case KTGridKey::Up:
        // Up and Down move a whole row, with at least one step when there are no columns.
        selectLeftWithModifiers(modifiers, std::max<qsizetype>(numberOfColumns(), 1));
        return true;
    case KTGridKey::Right:
        selectRightWithModifiers(modifiers, 1);
        return true;
    case KTGridKey::Down:
        selectRightWithModifiers(modifiers, std::max<qsizetype>(numberOfColumns(), 1));
        return true;
    case KTGridKey::DeleteToTrash:
        deleteSelectedImagesToTrash();
        return true;
    case KTGridKey::DeleteToSystemTrash:
        deleteSelectedImagesToSystemTrash();
        return true;
    case KTGridKey::CommandKey: {
        KTImageListViewDelegate *delegate = m_delegate.get();
        const QString key = keyEquivalent(event);
        // The delegate is asked again here, since a key press can arrive without going through
        // wantsKey.
        if (!delegate || !delegate->canImageListPerformKeyDownWithKeyEquivalent(key))
            return false;
        if (key == QLatin1String("a"))
            selectAllImages();
        else if (key == QLatin1String("d"))
            deselectAllImages();
        informDelegateAboutChangedSelection();
        return true;
    }
    case KTGridKey::None:
        break;
    }
    return false;
}

bool KTImageListView::event(QEvent *event)
{
    // Keys wantsKey accepts are claimed here, so they arrive as key presses.
    if (claimShortcutOverride(event, [this](const QKeyEvent &key) { return wantsKey(key); }))
        return true;
    return KTImageCollectionView::event(event);
}

void KTImageListView::keyPressEvent(QKeyEvent *event)
{
    if (performKeyDown(*event))
        event->accept();
    else
        KTImageCollectionView::keyPressEvent(event);
}

// ---- Mouse and drag out ----

void KTImageListView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // Each press ends any drag prepared by an earlier press.
    m_drag.disarm();
    if (event->button() != Qt::LeftButton)
        return;
    KTImageCollectionViewCell *cell =
        KTImageCollectionViewCellMouseEventHandlingView::cellAt(this, event->position());
    if (!cell)
        return;
    // The pressed record decides which file a compare-mode drag or copy carries.
    m_activeImageMO = cell->imageMO();
    mouseClickedInCell(cell, keyEquivalentModifiers(event->modifiers()));
    // The drag is prepared after the click has updated the selection.
    m_drag.arm(this, cell, event->position());
}

void KTImageListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    m_drag.disarm();
    if (event->button() != Qt::LeftButton)
        return;
    if (KTImageCollectionViewCell *cell =
            KTImageCollectionViewCellMouseEventHandlingView::cellAt(this, event->position())) {
        m_activeImageMO = cell->imageMO();
        mouseDoubleClickedInCell(cell, keyEquivalentModifiers(event->modifiers()));
    }
}

void KTImageListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.disarm();
    KTImageCollectionView::mouseReleaseEvent(event);
}

void KTImageListView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without the left button, or before the drag should start, do nothing.
    if (!(event->buttons() & Qt::LeftButton) || !m_drag.shouldStart(event->position()))
        return;
    std::unique_ptr<QMimeData> data = mimeDataForDrag();
    // The drag picture is made for the number of URLs actually dragged.
    const QImage picture = m_drag.picture(data->urls().size());
    beginDraggingSession(std::move(data), picture, m_drag.hotSpot());
}

void KTImageListView::beginDraggingSession(std::unique_ptr<QMimeData> data, const QImage &picture,
                                           const QPoint &hotSpot)
{
    KTGridDragSource::exec(this, std::move(data), picture, hotSpot);
}

QList<QUrl> KTImageListView::selectedImagesURLs()
{
    QList<QUrl> urls;
    // Compare mode gives one file: the pressed record while it is in the pair, otherwise the
    // active cell's record.
    if (m_compareMode) {
        // The image last pressed counts only while it is one of the pair on screen.
        KTImageMO *record = nullptr;
        for (KTImageMO *selected : selectedImages())
            if (selected == m_activeImageMO)
                record = selected;
        if (!record && sel().active())
            record = imageMOAtIndex(*sel().active());
        return fileURLsOfImages(record ? QList<KTImageMO *>{record} : QList<KTImageMO *>{});
    }
    return fileURLsOfImages(selectedImages());
}

QList<QUrl> KTImageListView::fileURLsOfImages(const QList<KTImageMO *> &images)
{
    QList<QUrl> urls;
    // Records without a path are skipped.
    for (KTImageMO *record : images)
        if (record && !record->path().isEmpty())
            urls.append(KTFileName::url(record->path()));
    return urls;
}

std::unique_ptr<QMimeData> KTImageListView::mimeDataForDrag()
{
    return mimeDataForFiles(selectedImagesURLs(), FilesUse::Drag);
}

std::unique_ptr<QMimeData> KTImageListView::mimeDataForFiles(const QList<QUrl> &urls, FilesUse use)
{
    auto data = std::make_unique<QMimeData>();
    // An empty list gives empty mime data.
    if (urls.isEmpty())
        return data;
    data->setUrls(urls);
    if (use == FilesUse::Clipboard) {
        // File managers of the desktop paste files from this list.
        QByteArray copied("copy");
        // For two files the data is "copy", then each encoded URL on its own line.
        for (const QUrl &url : urls)
            copied += '\n' + url.toEncoded();
        data->setData(kCopiedFilesType, copied);
    }
    return data;
}

qsizetype KTImageListView::addSelectedImagesToPasteboard(QClipboard *clipboard)
{
    const QList<QUrl> urls = selectedImagesURLs();
    // Qt's clipboard takes ownership of the released mime data.
    if (!urls.isEmpty() && clipboard)
        clipboard->setMimeData(mimeDataForFiles(urls, FilesUse::Clipboard).release());
    // The count is returned even when there is no clipboard to put the URLs on.
    return urls.size();
}

qsizetype KTImageListView::copySelectedImagesToPasteboard()
{
    return addSelectedImagesToPasteboard(QGuiApplication::clipboard());
}

bool KTImageListView::isDragDistance(const QPointF &delta)
{
    // The straight-line distance must exceed the threshold: a move of (3,4) counts as 5.
    return std::hypot(delta.x(), delta.y()) > kDragThreshold;
}

QImage KTImageListView::dragPicture(const QImage &image, qsizetype count)
{
    // Only two or more images get the count badge.
    return count >= 2 ? addBadge(QString::number(count), image) : image;
}

QImage KTImageListView::addBadge(const QString &text, const QImage &image)
{
    // A transparent copy of the image's size and ratio is made, with the image drawn on top.
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(image.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(), image);

    // Laid out with y up from the picture's lower edge, as the badge is described; `up` turns a
    // height above the lower edge into Qt's y.
    const QSizeF size = image.deviceIndependentSize();
    const auto up = [&size](double y) { return size.height() - y; };
    const QFontMetricsF metrics(painter.font());
    const double textWidth = metrics.horizontalAdvance(text);
    const double textHeight = metrics.height();
    // The pill is textHeight+6 high and at least textWidth+6 wide. With text 20 wide and 16 high:
    // r=11 and e=4.
    const double r = (textHeight + 6) * 0.5;
    const double e = std::max(0.0, textWidth + 6 - 2 * r);
    // The centres of the pill's right and left arcs sit 2 points in from the right edge and 2
    // points up from the lower edge. On a 64-point picture, with e=4, they are at (51,51) and
    // (47,51).
    const QPointF right(size.width() - 2 - r, up(r + 2));
    const QPointF left(right.x() - e, right.y());
    QPainterPath pill;
    // The path starts at the bottom of the right arc and sweeps up the right side. It runs left
    // along the top, down the left arc, and closes along the bottom.
    pill.moveTo(right.x(), right.y() + r);
    pill.arcTo(QRectF(right.x() - r, right.y() - r, 2 * r, 2 * r), -90, 180);
    pill.lineTo(left.x(), left.y() - r);
    pill.arcTo(QRectF(left.x() - r, left.y() - r, 2 * r, 2 * r), 90, 180);
    pill.closeSubpath();
    painter.setPen(QPen(Qt::white, 1.0));
    painter.setBrush(Qt::red);
    painter.drawPath(pill);
    painter.setPen(Qt::white);
    // The text box is centred on the pill. In the example it is (39,43), 20×16, around the centre
    // (49,51).
    const QPointF origin(right.x() - e * 0.5 - textWidth * 0.5, up(r + 2 - textHeight * 0.5) - textHeight);
    painter.drawText(QRectF(origin, QSizeF(textWidth, textHeight)), Qt::AlignCenter, text);
    return result;
}

// ---- Actions ----

void KTImageListView::decide(KTDecision decision, const QList<KTImageMO *> &images, KTImageMO *deciding)
{
    // Without image storage, decisions are dropped.
    if (KTImageStorage *storage = KTGridServices::imageStorage())
        storage->decide(decision, images, deciding);
}

void KTImageListView::onTrashClicked(KTImageCollectionViewCell *cell)
{
    KTImageMO *record = cell->imageMO();
    if (!record)
        return;
    // The reject toggle acts on the images of the click, with the clicked record deciding.
    decide(KTDecision::ToggleReject, imagesOfCellClick(cell), record);
}

void KTImageListView::onFlagClicked(KTImageCollectionViewCell *cell)
{
    if (KTImageMO *record = cell->imageMO())
        decide(KTDecision::TogglePick, imagesOfCellClick(cell), record);
}

QList<KTImageMO *> KTImageListView::imagesOfCellClick(KTImageCollectionViewCell *cell)
{
    // A button of a selected cell acts on the whole selection, the cell's image deciding.
    QList<KTImageMO *> images{cell->imageMO()};
    // In compare mode a button acts only on its own cell.
    if (!m_compareMode && sel().contains(qsizetype(cell->index())))
        images.append(selectedImages());
    return images;
}

void KTImageListView::deleteSelectedImagesToTrash()
{
    // Trashing needs an active cell with a record; that record decides for the whole selection.
    KTImageMO *active = sel().active() ? imageMOAtIndex(*sel().active()) : nullptr;
    if (!active)
        return;
    decide(KTDecision::ToggleReject, selectedImages(), active);
}

void KTImageListView::deleteSelectedImagesToSystemTrash()
{
    const QList<KTImageMO *> images = selectedImages();
    // Nothing is asked of the storage when the selection is empty.
    if (KTImageStorage *storage = KTGridServices::imageStorage(); storage && !images.isEmpty())
        storage->moveImagesToSystemTrash(images);
}

void KTImageListView::putBackSelectedImages()
{
    // Restore passes no deciding record.
    decide(KTDecision::Restore, selectedImages());
}

void KTImageListView::setShowPickRejectButtons(bool shows)
{
    if (shows == m_showPickRejectButtons)
        return;
    m_showPickRejectButtons = shows;
    // Visible cells are updated now; cells that appear later get the switch from cellAtIndex.
    for (qsizetype index : indexesOfCellsThatIntersectRect(documentVisibleRect()))
        if (KTImageCollectionViewCell *cell = cellAtIndex(index))
            cell->setShowPickRejectButtons(shows);
}

void KTImageListView::setPickedAndRejectButtonsEnabled(bool enabled)
{
    if (enabled == m_pickedAndRejectButtonsEnabled)
        return;
    m_pickedAndRejectButtonsEnabled = enabled;
    // Like the button switch above: visible cells now, later ones through cellAtIndex.
    for (qsizetype index : indexesOfCellsThatIntersectRect(documentVisibleRect()))
        if (KTImageCollectionViewCell *cell = cellAtIndex(index))
            cell->setPickedAndRejectButtonsEnabled(enabled);
}

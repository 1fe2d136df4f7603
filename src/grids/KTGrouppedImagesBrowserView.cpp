/*
 * Shows groups of image records as stacked rows and adds selection, keyboard and mouse handling,
 * dragging, and reject or pick decisions on top of the base grouped view. reloadData flattens
 * every group into one list of records. For each group it keeps a (location, length) range, for
 * each flat index its group, and a mark for groups that open a new day. All selection, navigation
 * and delegate calls use these flat indexes, and pushSelection turns them into row-local indexes
 * for each bound row whenever the base view prepares or lays out rows. Up and Down become a count
 * of flat steps, run through the same left and right moves as the arrow keys.
 */
#include "KTGrouppedImagesBrowserView.h"

#include "KTDispatch.h"
#include "KTGridKeys.h"
#include "KTGridServices.h"
#include "KTGrouppedImagesBrowserViewCell.h"
#include "KTGrouppedImagesBrowserViewDelegate.h"
#include "KTImageCollectionViewCell.h"
#include "KTImageCollectionViewCellImageView.h"
#include "KTImageCollectionViewCellMouseEventHandlingView.h"
#include "KTImageCollectionViewCellRootView.h"
#include "KTImageListView.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTKeyEquivalent.h"
#include "KTScrollHost.h"
#include "KTTimeLineImagesGroupsView.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <cmath>

namespace {

// With no index (negative), the message is printed as is, so its format specifier reads no
// argument; otherwise the index fills the message's %ld.
void logBadIndex(const char *message, qsizetype index = -1)
{
    if (index < 0)
        qWarning("%s", message);
    else
        qWarning(message, static_cast<long>(index));
}

} // namespace

KTGrouppedImagesBrowserView::KTGrouppedImagesBrowserView(QWidget *parent) : KTGrouppedImagesView(parent) {}

KTGrouppedImagesBrowserView::~KTGrouppedImagesBrowserView() = default;

void KTGrouppedImagesBrowserView::setDelegate(KTGrouppedImagesBrowserViewDelegate *delegate)
{
    m_delegate.set(delegate);
}

void KTGrouppedImagesBrowserView::setShowDateTitles(bool show)
{
    // Equal values are skipped; otherwise a full reload is needed because both the day sections
    // and every row's layout depend on this flag.
    if (show == m_showDateTitles)
        return;
    m_showDateTitles = show;
    reloadData();
}

KTGrouppedImagesCellView *KTGrouppedImagesBrowserView::newCell()
{
    return new KTGrouppedImagesBrowserViewCell(this);
}

bool KTGrouppedImagesBrowserView::showsDaySectionForGroupAtIndex(qsizetype index) const
{
    // False whenever date titles are off or the index is outside the day-section list, so callers
    // may pass any group index.
    return m_showDateTitles && index >= 0 && index < qsizetype(m_daySections.size()) &&
           m_daySections[std::size_t(index)];
}

KTGroupRowLayout KTGrouppedImagesBrowserView::rowLayoutForGroupAtIndex(qsizetype index) const
{
    return KTGrouppedImagesBrowserViewCell::browserLayout(m_showDateTitles,
                                                          showsDaySectionForGroupAtIndex(index));
}

qsizetype KTGrouppedImagesBrowserView::numberOfColumns() const
{
    // Columns are measured from group 0's layout with a single cell at the current row width and
    // zoom; 0 with no groups, which gridPositionOfIndex treats as a failure.
    if (m_ranges.empty())
        return 0;
    return KTGridGeometry::groupRow(rowLayoutForGroupAtIndex(0), rowWidth(), 1, zoomValue()).numberOfColumns;
}

void KTGrouppedImagesBrowserView::reloadData()
{
    // The three flat tables are rebuilt together, since each flat index is looked up in them side
    // by side.
    m_allImages.clear();
    m_ranges.clear();
    m_groupsIndexesForImages.clear();
    const qsizetype groups = numberOfGroups();
    for (qsizetype group = 0; group < groups; ++group) {
        const QList<KTImageMO *> images = imagesForGroupAtIndex(group);
        // An empty group is only logged; it still gets a zero-length range, so group numbers stay
        // aligned with the data source.
        if (images.isEmpty())
            logBadIndex("Error: Group %ld is empty.", group);
        // Example: groups of 3, 0 and 2 images give ranges (0,3), (3,0), (3,2) and the group table
        // [0,0,0,2,2].
        m_ranges.emplace_back(m_allImages.size(), images.size());
        m_allImages.append(makeRecordRefs(images));
        m_groupsIndexesForImages.insert(m_groupsIndexesForImages.end(), std::size_t(images.size()), group);
    }

    // A day band opens each group whose day differs from the last image of the group before.
    m_daySections.assign(m_ranges.size(), false);
    for (std::size_t group = 0; group < m_ranges.size(); ++group) {
        const auto [location, length] = m_ranges[group];
        // The reference is the timestamp of the group's first non-null record; a later record on
        // another day is only logged and ends the scan, so the first day stays the reference.
        QDateTime reference;
        for (qsizetype index = location; index < location + length; ++index) {
            KTImageMO *record = m_allImages.at(index);
            if (!record)
                continue;
            if (!reference.isValid()) {
                reference = record->timeStamp();
            } else if (!KTTimeLineImagesGroupsView::isSameDay(reference, record->timeStamp())) {
                qWarning("Error: Images in group should be captured at one day");
                break;
            }
        }
        // A group without any non-null record gets no day section.
        if (!reference.isValid())
            continue;
        if (group == 0) {
            m_daySections[group] = true;
            continue;
        }
        // An empty previous group, or a null last record in it, counts as another day, so the band
        // is shown.
        const auto [previousLocation, previousLength] = m_ranges[group - 1];
        const KTImageMO *previousLast =
            previousLength > 0 ? m_allImages.at(previousLocation + previousLength - 1) : nullptr;
        m_daySections[group] =
            !previousLast || !KTTimeLineImagesGroupsView::isSameDay(reference, previousLast->timeStamp());
    }

    // Runs only after the tables above exist: the base reload sizes rows through
    // rowLayoutForGroupAtIndex and binds them through prepareRow, which read the day sections and
    // ranges. The selection is then checked against the new image count and pushed to the rows.
    KTGrouppedImagesView::reloadData();
    validateSelection();
    adjustSelection();
    scrollSelectedCellToVisible();
    update();
}

void KTGrouppedImagesBrowserView::prepareRow(KTGrouppedImagesCellView *row, qsizetype index)
{
    // Called by the base view for each newly bound row before it loads its cells; a row of another
    // cell class is left alone.
    auto *browserRow = qobject_cast<KTGrouppedImagesBrowserViewCell *>(row);
    if (!browserRow)
        return;
    browserRow->setShowsRejectedStatus(m_showsRejectedStatus);
    browserRow->setShowDateTitle(m_showDateTitles);
    browserRow->setShowDaySection(showsDaySectionForGroupAtIndex(index));
    pushSelection(browserRow);
}

void KTGrouppedImagesBrowserView::layoutGroupsCellsInNewVisibleRect(const QRectF &rect)
{
    KTGrouppedImagesView::layoutGroupsCellsInNewVisibleRect(rect);
    // Rows kept from the previous layout are not prepared again, so the selection is pushed to
    // every visible row here.
    adjustSelection();
}

void KTGrouppedImagesBrowserView::pushSelection(KTGrouppedImagesBrowserViewCell *row) const
{
    const qsizetype group = row->groupIndex();
    if (group >= qsizetype(m_ranges.size())) {
        qWarning("Error: Incosistency between indexesRanges and idx.");
        return;
    }
    // Only selected indexes inside the row's range are passed on, made row-local, and the active
    // index only if it falls inside. Example: range (5,3), selection {2,5,7,9}, active 7 give
    // {0,2} with active 2.
    const auto [location, length] = m_ranges[std::size_t(group)];
    std::set<qsizetype> inRow;
    const std::set<qsizetype> &selected = m_selection.indexes();
    // The set is ordered, so lower_bound starts at the range's beginning and each insert goes at
    // the end.
    for (auto it = selected.lower_bound(location); it != selected.end() && *it < location + length; ++it)
        inRow.insert(inRow.end(), *it - location);
    const std::optional<qsizetype> active = m_selection.active();
    row->setSelectedCellsIndexes(inRow, active && *active >= location && *active < location + length
                                            ? std::optional<qsizetype>(*active - location)
                                            : std::nullopt);
}

void KTGrouppedImagesBrowserView::adjustSelection()
{
    for (KTGrouppedImagesCellView *row : visibleCells())
        if (auto *browserRow = qobject_cast<KTGrouppedImagesBrowserViewCell *>(row))
            pushSelection(browserRow);
}

bool KTGrouppedImagesBrowserView::validateSelection()
{
    // Reports whether checking against the current image count changed the selection; only a
    // change is pushed to the rows.
    const bool changed = m_selection.validate(m_allImages.size());
    if (changed)
        adjustSelection();
    return changed;
}

void KTGrouppedImagesBrowserView::informDelegateAboutChangedSelection()
{
    if (KTGrouppedImagesBrowserViewDelegate *delegate = m_delegate.get())
        delegate->selectionDidChange(this);
}

void KTGrouppedImagesBrowserView::selectIndexes(const std::set<qsizetype> &indexes,
                                                std::optional<qsizetype> active)
{
    m_selection.set(indexes, active);
    validateSelection();
    adjustSelection();
}

void KTGrouppedImagesBrowserView::selectAllImages()
{
    m_selection.selectAll(m_allImages.size());
    adjustSelection();
}

void KTGrouppedImagesBrowserView::deselectAllImages()
{
    m_selection.deselectAll(m_allImages.size());
    adjustSelection();
}

QList<KTImageMO *> KTGrouppedImagesBrowserView::selectedImages() const
{
    QList<KTImageMO *> images;
    // Ascending flat order, as the index set is ordered; indexes without a record are skipped, and
    // out-of-range ones are also logged by imageMOAtIndex.
    for (qsizetype index : m_selection.indexes())
        if (KTImageMO *record = imageMOAtIndex(index))
            images.append(record);
    return images;
}

KTImageMO *KTGrouppedImagesBrowserView::imageMOAtIndex(qsizetype flatIndex) const
{
    if (flatIndex < 0 || flatIndex >= m_allImages.size()) {
        logBadIndex("Error: Invalid index %ld", flatIndex);
        return nullptr;
    }
    return m_allImages.at(flatIndex);
}

std::optional<qsizetype> KTGrouppedImagesBrowserView::groupOfIndex(qsizetype flatIndex) const
{
    // Out-of-range indexes give nothing without a log; callers decide whether to warn.
    if (flatIndex < 0 || flatIndex >= qsizetype(m_groupsIndexesForImages.size()))
        return std::nullopt;
    return m_groupsIndexesForImages[std::size_t(flatIndex)];
}

QRectF KTGrouppedImagesBrowserView::frameForImageCellAtIndex(qsizetype flatIndex) const
{
    const std::optional<qsizetype> group = groupOfIndex(flatIndex);
    if (!group) {
        logBadIndex("Error: Invalid index %ld", flatIndex);
        return {};
    }
    const auto [location, length] = m_ranges[std::size_t(*group)];
    // Measured from the rows' geometry, so an image of a row not on screen has its frame too.
    const KTGroupRowLayout layout = rowLayoutForGroupAtIndex(*group);
    const KTGridGeometry row = KTGridGeometry::groupRow(layout, rowWidth(), length, zoomValue());
    const QRectF frame = frameForCellAtIndex(*group);
    // The whole group is laid out as one row of length cells. The row's height less the layout's
    // additionalOffset goes to the cell geometry, and the result is moved to the row frame's
    // top-left corner. An invalid index gives a null rect.
    return row.frameForCellAtIndex(flatIndex - location, frame.height() - layout.additionalOffset)
        .translated(frame.topLeft());
}

void KTGrouppedImagesBrowserView::scrollCellToVisibleAtIndex(qsizetype flatIndex)
{
    KTScrollHost *host = scrollHost();
    if (!host || !groupOfIndex(flatIndex))
        return;
    // A null frame, as for a bad index, falls back to the first image's frame.
    QRectF frame = frameForImageCellAtIndex(flatIndex);
    if (frame.isNull())
        frame = frameForImageCellAtIndex(0);
    const QRectF visible = visibleArea();
    if (visible.contains(frame))
        return;
    // In the view's y-up coordinates, a frame reaching below the visible rectangle scrolls down to
    // its y; otherwise the visible top meets the frame's top edge. Example: visible y 100, height
    // 300, frame y 450, height 80 give y = 530 - 300 = 230. x is kept and y rounded.
    const double y = visible.y() > frame.y() ? frame.y() : frame.bottom() - visible.height();
    host->scrollToPoint(QPointF(visible.x(), std::round(y)));
}

void KTGrouppedImagesBrowserView::scrollSelectedCellToVisible()
{
    // Nothing happens while onTrashClicked holds the flag, or without an active index.
    if (!m_doesNotScrollSelectedCellToVisible && m_selection.active())
        scrollCellToVisibleAtIndex(*m_selection.active());
}

std::optional<qsizetype> KTGrouppedImagesBrowserView::nonEmptyGroupFrom(qsizetype group,
                                                                        qsizetype direction) const
{
    const qsizetype groups = qsizetype(m_ranges.size());
    for (qsizetype step = 1; step < groups; ++step) {
        // Visits every other group once, wrapping round, so the start group is never returned.
        // Nothing is returned with one group or when all others are empty. The double modulo keeps
        // the result non-negative: group 0, direction -1, 4 groups give ((-1 % 4) + 4) % 4 = 3.
        const qsizetype candidate = ((group + direction * step) % groups + groups) % groups;
        if (m_ranges[std::size_t(candidate)].second > 0)
            return candidate;
    }
    return std::nullopt;
}

std::optional<KTGrouppedImagesBrowserView::GridPosition>
KTGrouppedImagesBrowserView::gridPositionOfIndex(qsizetype flatIndex) const
{
    const std::optional<qsizetype> group = groupOfIndex(flatIndex);
    const qsizetype columns = numberOfColumns();
    if (!group || columns == 0) {
        qWarning("Error: Inconsistency between index and groupsIndexesForImages.");
        return std::nullopt;
    }
    const auto [location, length] = m_ranges[std::size_t(*group)];
    // Column and row count from the group's first image. Example: location 10, 4 columns, flat
    // index 17 give offset 7, column 3, row 1.
    return GridPosition{*group,
                        location,
                        length,
                        columns,
                        (flatIndex - location) % columns,
                        (flatIndex - location) / columns};
}

std::optional<qsizetype> KTGrouppedImagesBrowserView::indexOfImageUpperImageAtIndex(qsizetype flatIndex) const
{
    const std::optional<GridPosition> at = gridPositionOfIndex(flatIndex);
    if (!at)
        return std::nullopt;
    if (at->row > 0)
        return at->location + at->columns * (at->row - 1) + at->column;
    // Into the last row of the group above (round to the last group), passing empty groups.
    const std::optional<qsizetype> target = nonEmptyGroupFrom(at->group, -1);
    if (!target)
        return std::nullopt;
    const auto [location, length] = m_ranges[std::size_t(*target)];
    // Last row of the target group; a shorter last row is clamped to its final image. Example:
    // length 10, 4 columns give lastRow 2; column 3 gives k 11, past the end, so k = 8 + 9 % 4 =
    // 9.
    const qsizetype lastRow = (length + at->columns - 1) / at->columns - 1;
    qsizetype k = at->columns * lastRow + at->column;
    if (k >= length)
        k = at->columns * lastRow + (length - 1) % at->columns;
    return location + k;
}

std::optional<qsizetype> KTGrouppedImagesBrowserView::indexOfImageUnderImageAtIndex(qsizetype flatIndex) const
{
    const std::optional<GridPosition> at = gridPositionOfIndex(flatIndex);
    if (!at)
        return std::nullopt;
    // Rows is length over columns rounded up; a next row inside the group is clamped the same way
    // to the group's last image.
    const qsizetype rows = (at->length + at->columns - 1) / at->columns;
    if (at->row + 1 < rows) {
        qsizetype k = at->columns * (at->row + 1) + at->column;
        if (k >= at->length)
            k = at->columns * (at->row + 1) + (at->length - 1) % at->columns;
        return at->location + k;
    }
    // Into the first row of the group below (round to the first group), passing empty groups.
    const std::optional<qsizetype> target = nonEmptyGroupFrom(at->group, +1);
    if (!target)
        return std::nullopt;
    const auto [location, length] = m_ranges[std::size_t(*target)];
    // The column is kept when the target group is long enough; otherwise length is below columns,
    // so (length - 1) % columns is its last image. Example: column 3 into a group of 2 lands on
    // location + 1.
    return location + (at->column < length ? at->column : (length - 1) % at->columns);
}

void KTGrouppedImagesBrowserView::finishMove(std::optional<qsizetype> indexToShow)
{
    // Rows are always updated, but the cell is scrolled to and the delegate told only when the
    // move returned an index.
    adjustSelection();
    if (!indexToShow)
        return;
    scrollCellToVisibleAtIndex(*indexToShow);
    informDelegateAboutChangedSelection();
}

void KTGrouppedImagesBrowserView::moveSelection(Qt::KeyboardModifiers modifiers, qsizetype steps,
                                                qsizetype direction)
{
    finishMove(m_selection.move(m_allImages.size(), modifiers, steps, direction));
}

void KTGrouppedImagesBrowserView::selectLeftWithModifiers(Qt::KeyboardModifiers modifiers, qsizetype steps)
{
    moveSelection(modifiers, steps, -1);
}

void KTGrouppedImagesBrowserView::selectRightWithModifiers(Qt::KeyboardModifiers modifiers, qsizetype steps)
{
    moveSelection(modifiers, steps, +1);
}

bool KTGrouppedImagesBrowserView::wantsKey(const QKeyEvent &event) const
{
    // Among command keys only the a and d equivalents are wanted; every other grid key except None
    // is.
    switch (gridKeyForEvent(event)) {
    case KTGridKey::None:
        return false;
    case KTGridKey::CommandKey: {
        const QString key = keyEquivalent(event);
        return key == QLatin1String("a") || key == QLatin1String("d");
    }
    default:
        return true;
    }
}

bool KTGrouppedImagesBrowserView::performKeyDown(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = keyEquivalentModifiers(event.modifiers());
    const qsizetype count = m_allImages.size();
    // Kept at least 1, so a vertical move never asks for zero steps when no column count can be
    // measured.
    const qsizetype columns = std::max<qsizetype>(numberOfColumns(), 1);
    // A plain Up or Down starts from the selection's edge; only a Shift run goes on from its anchor.
    const std::optional<qsizetype> anchor =
        modifiers.testFlag(Qt::ShiftModifier) ? m_selection.anchor() : std::optional<qsizetype>();
    switch (gridKeyForEvent(event)) {
    case KTGridKey::Left:
        selectLeftWithModifiers(modifiers, 1);
        return true;
    case KTGridKey::Up: {
        // Example: 4 columns, reference 6 in a group starting at 0, upper 2 give 4 steps left.
        // With no upper neighbour the step is one row of columns.
        const std::optional<qsizetype> reference = anchor ? anchor : m_selection.first();
        const std::optional<qsizetype> upper =
            reference ? indexOfImageUpperImageAtIndex(*reference) : std::nullopt;
        // Round from the first group to the last, the step runs to the first image instead.
        const qsizetype steps = !upper ? columns : (*upper < *reference ? *reference - *upper : count);
        selectLeftWithModifiers(modifiers, steps);
        return true;
    }
    case KTGridKey::Right:
        selectRightWithModifiers(modifiers, 1);
        return true;
    case KTGridKey::Down: {
        // Mirror of Up from the last selected index: a neighbour below gives under - reference
        // steps right, a wrap to the first group gives count steps, and no neighbour gives
        // columns.
        const std::optional<qsizetype> reference = anchor ? anchor : m_selection.last();
        const std::optional<qsizetype> under =
            reference ? indexOfImageUnderImageAtIndex(*reference) : std::nullopt;
        const qsizetype steps = !under ? columns : (*under > *reference ? *under - *reference : count);
        selectRightWithModifiers(modifiers, steps);
        return true;
    }
    case KTGridKey::DeleteToTrash:
        deleteSelectedImagesToTrash();
        return true;
    case KTGridKey::DeleteToSystemTrash:
        deleteSelectedImagesToSystemTrash();
        return true;
    case KTGridKey::CommandKey: {
        const QString key = keyEquivalent(event);
        // Other command keys fall through to the base handler; the delegate is told only after
        // select or deselect all.
        if (key == QLatin1String("a"))
            selectAllImages();
        else if (key == QLatin1String("d"))
            deselectAllImages();
        else
            return false;
        informDelegateAboutChangedSelection();
        return true;
    }
    case KTGridKey::None:
        break;
    }
    return false;
}

bool KTGrouppedImagesBrowserView::event(QEvent *event)
{
    // When claimShortcutOverride takes the event for a key that wantsKey accepts, it is answered
    // here and the base handler does not see it.
    if (claimShortcutOverride(event, [this](const QKeyEvent &key) { return wantsKey(key); }))
        return true;
    return KTGrouppedImagesView::event(event);
}

void KTGrouppedImagesBrowserView::keyPressEvent(QKeyEvent *event)
{
    if (performKeyDown(*event))
        event->accept();
    else
        KTGrouppedImagesView::keyPressEvent(event);
}

std::optional<qsizetype>
KTGrouppedImagesBrowserView::flatIndexOfCell(const KTImageCollectionViewCell *cell) const
{
    const auto fail = [](const char *message) {
        qWarning("%s", message);
        qWarning("Error: Could not evaluate index of clicked cell.");
        return std::optional<qsizetype>();
    };
    // The cell must sit in a browser row, found as its root view's parent widget; the row's range
    // location plus the cell's index gives the flat index. Each failure logs two warnings and
    // returns nothing.
    auto *row = qobject_cast<KTGrouppedImagesBrowserViewCell *>(cell->rootView()->parentWidget());
    if (!row)
        return fail("Error: cell container should be KTGrouppedImagesBrowserViewCell");
    if (row->groupIndex() >= qsizetype(m_ranges.size()))
        return fail("Error: group index is about of range");
    const auto [location, length] = m_ranges[std::size_t(row->groupIndex())];
    if (qsizetype(cell->index()) >= length)
        return fail("Error: inconsistency");
    return location + qsizetype(cell->index());
}

std::optional<qsizetype>
KTGrouppedImagesBrowserView::updateSelectionForClickedCell(KTImageCollectionViewCell *cell,
                                                           Qt::KeyboardModifiers modifiers)
{
    const std::optional<qsizetype> flat = flatIndexOfCell(cell);
    if (!flat)
        return std::nullopt;
    // Updates the selection, pushes it and scrolls the cell into view; returning the flat index
    // lets callers tell a resolved click from a failed one.
    m_selection.click(m_allImages.size(), *flat, modifiers);
    adjustSelection();
    scrollCellToVisibleAtIndex(*flat);
    return flat;
}

void KTGrouppedImagesBrowserView::mouseClickedInCell(KTImageCollectionViewCell *cell,
                                                     Qt::KeyboardModifiers modifiers)
{
    // The delegate hears of a click only when the cell's index could be resolved.
    if (updateSelectionForClickedCell(cell, modifiers))
        informDelegateAboutChangedSelection();
}

void KTGrouppedImagesBrowserView::mouseDoubleClickedInCell(KTImageCollectionViewCell *cell,
                                                           Qt::KeyboardModifiers modifiers)
{
    const std::optional<qsizetype> flat = updateSelectionForClickedCell(cell, modifiers);
    // Every index this view hands out is flat, the double-clicked one too.
    if (KTGrouppedImagesBrowserViewDelegate *delegate = m_delegate.get(); delegate && flat)
        delegate->doubleClickedImageAtIndex(*flat, this);
}

void KTGrouppedImagesBrowserView::mousePressEvent(QMouseEvent *event)
{
    // Focus is taken for any button, and a drag armed by an earlier press is dropped before
    // anything else.
    setFocus(Qt::MouseFocusReason);
    m_drag.disarm();
    if (event->button() != Qt::LeftButton)
        return;
    KTImageCollectionViewCell *cell =
        KTImageCollectionViewCellMouseEventHandlingView::cellAt(this, event->position());
    if (!cell)
        return;
    mouseClickedInCell(cell, keyEquivalentModifiers(event->modifiers()));
    // Armed only after the click has updated the selection, which mouseMoveEvent reads for the
    // dragged file list.
    m_drag.arm(this, cell, event->position());
}

void KTGrouppedImagesBrowserView::mouseDoubleClickEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // A double click never starts a drag.
    m_drag.disarm();
    if (event->button() != Qt::LeftButton)
        return;
    if (KTImageCollectionViewCell *cell =
            KTImageCollectionViewCellMouseEventHandlingView::cellAt(this, event->position()))
        mouseDoubleClickedInCell(cell, keyEquivalentModifiers(event->modifiers()));
}

void KTGrouppedImagesBrowserView::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.disarm();
    KTGrouppedImagesView::mouseReleaseEvent(event);
}

void KTGrouppedImagesBrowserView::mouseMoveEvent(QMouseEvent *event)
{
    // The drag starts only while the left button is held and the armed drag agrees for this
    // position; it carries the files of all selected images and a picture made for their count.
    if (!(event->buttons() & Qt::LeftButton) || !m_drag.shouldStart(event->position()))
        return;
    const QList<QUrl> urls = KTImageListView::fileURLsOfImages(selectedImages());
    const QImage picture = m_drag.picture(urls.size());
    beginDraggingSession(KTImageListView::mimeDataForFiles(urls, KTImageListView::FilesUse::Drag), picture,
                         m_drag.hotSpot());
}

void KTGrouppedImagesBrowserView::beginDraggingSession(std::unique_ptr<QMimeData> data, const QImage &picture,
                                                       const QPoint &hotSpot)
{
    KTGridDragSource::exec(this, std::move(data), picture, hotSpot);
}

void KTGrouppedImagesBrowserView::putSelectedImagesToTrash(bool rejected)
{
    // true rejects the selected images, false restores them.
    KTImageListView::decide(rejected ? KTDecision::Reject : KTDecision::Restore, selectedImages());
}

void KTGrouppedImagesBrowserView::deleteSelectedImagesToTrash()
{
    const std::optional<qsizetype> active = m_selection.active();
    // The active image's state decides for the whole selection: not rejected, or unknown, rejects
    // all; rejected restores all. Nothing happens without an active image in range.
    KTImageMO *record = active && *active < m_allImages.size() ? m_allImages.at(*active) : nullptr;
    if (record)
        putSelectedImagesToTrash(!record->rejected().value_or(false));
}

void KTGrouppedImagesBrowserView::deleteSelectedImagesToSystemTrash()
{
    const QList<KTImageMO *> images = selectedImages();
    // Needs an image storage service and at least one selected image.
    if (KTImageStorage *storage = KTGridServices::imageStorage(); storage && !images.isEmpty())
        storage->moveImagesToSystemTrash(images);
}

void KTGrouppedImagesBrowserView::onTrashClicked(KTImageCollectionViewCell *cell)
{
    // The clicked image always takes part, plus the whole selection when the clicked cell is
    // selected; the clicked record is also passed on its own.
    KTImageMO *record = cell->imageMO();
    if (!record)
        return;
    // Held while decide runs, so any reloadData it leads to does not scroll to the active cell.
    m_doesNotScrollSelectedCellToVisible = true;
    QList<KTImageMO *> images{record};
    if (cell->isSelected())
        images.append(selectedImages());
    KTImageListView::decide(KTDecision::ToggleReject, images, record);
    m_doesNotScrollSelectedCellToVisible = false;
}

void KTGrouppedImagesBrowserView::onFlagClicked(KTImageCollectionViewCell *cell)
{
    // Gathers images as onTrashClicked does and toggles the pick state, without holding back
    // scrolling.
    KTImageMO *record = cell->imageMO();
    if (!record)
        return;
    QList<KTImageMO *> images{record};
    if (cell->isSelected())
        images.append(selectedImages());
    KTImageListView::decide(KTDecision::TogglePick, images, record);
}

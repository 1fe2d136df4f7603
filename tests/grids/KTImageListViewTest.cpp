/*
 * Tests KTImageListView's keyboard, mouse, scrolling, drag, clipboard and catalogue behaviour, and
 * the layout and buttons of KTImageGroupNavigationView. Each test makes image records through a
 * KTGridTestSession and puts them in a KTTestListSource, which serves as both data source and
 * delegate. Most tests show the list in a KTGridScrollView through ShownList, so cells exist
 * before anything is checked. The table tests reset the selection with selectIndexes before each
 * case, drive performKeyDown or updateSelectionForClickedIndex, and compare selection() and
 * activeIndex(). Mouse tests send events at cell centres, and the scroll-host test uses
 * FakeScrollHost to set the visible rectangle directly.
 */
#include "KTImageListView.h"

#include "KTAbstractButton.h"
#include "KTGridScrollView.h"
#include "KTGridTestSession.h"
#include "KTImageCollectionViewCell.h"
#include "KTImageCollectionViewCellImageView.h"
#include "KTImageCollectionViewCellMouseEventHandlingView.h"
#include "KTImageCollectionViewCellNumberField.h"
#include "KTImageCollectionViewCellRootView.h"
#include "KTImageCollectionViewCellsManager.h"
#include "KTImageCollectionViewImageFlagStatusView.h"
#include "KTImageGroupNavigationView.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTEntitiesManager.h"
#include "KTThumbnailEntity.h"
#include "KTScrollHost.h"
#include "KTTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Indexes = std::set<qsizetype>;

/// A list in a shown scroll view, with `source` as data source and delegate.
template <class List = KTImageListView> struct ShownList
{
    // The data source and delegate are set before the list enters the scroll view. The list is
    // loaded and laid out only after the scroll view has its size and is shown, so the first
    // layout sees that size. The 480 by 340 default is what KeyTable relies on for three columns.
    explicit ShownList(KTTestListSource &source, QSize size = QSize(480, 340))
    {
        list = new List;
        list->setDataSource(&source);
        list->setDelegate(&source);
        scroll.setDocumentView(list);
        scroll.resize(size);
        scroll.show();
        list->reloadData();
        list->layoutCells();
    }
    // Declared before `list`; `list` is only a raw pointer to the widget handed to `scroll` as its
    // document view.
    KTGridScrollView scroll;
    List *list = nullptr;
};

/// A list that keeps the drags it would start.
class DragRecordingList : public KTImageListView
{
public:
    // One drag as beginDraggingSession received it: the URLs from its mime data and the picture
    // that would follow the pointer.
    struct Drag
    {
        QList<QUrl> urls;
        QImage picture;
    };
    std::vector<Drag> drags;

protected:
    // Stores the drag and returns without doing anything else, so tests can count drags and
    // inspect them. The hot-spot point is ignored.
    void beginDraggingSession(std::unique_ptr<QMimeData> data, const QImage &picture, const QPoint &) override
    {
        drags.push_back({data->urls(), picture});
    }
};

/// A scroll view stand-in: the visible part is whatever the test says, and scrolling moves it.
struct FakeScrollHost : KTScrollHost
{
    // Whatever rectangle the test last assigned to `visible`; the list reads it as its visible
    // part.
    QRectF documentVisibleRect() const override { return visible; }
    // Each scroll is logged, so a test can tell from `scrolls.size()` whether a call scrolled. The
    // visible rectangle then moves to the new origin and keeps its size, so the next layout sees
    // the scrolled position.
    void scrollToPoint(const QPointF &origin) override
    {
        scrolls.append(origin);
        visible.moveTo(origin);
    }
    QRectF visible;
    QList<QPointF> scrolls;
};

// A key press carrying only a key code and modifiers, which is all that performKeyDown and
// wantsKey are given here.
QKeyEvent key(int code, Qt::KeyboardModifiers modifiers = {})
{
    return QKeyEvent(QEvent::KeyPress, code, modifiers);
}

// Press, release and double-click report the left button as the trigger, while a move reports
// none. `buttons` is the held state the caller passes, so moves can still carry Qt::LeftButton.
// sendEvent delivers synchronously, so the list has acted on the event before this returns.
void sendMouse(QWidget *widget, QEvent::Type type, const QPointF &position, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = {})
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

// The centre of a cell in the list widget's own coordinates, which is where mouse events must land
// to hit it.
QPointF centreOfCell(KTImageListView *list, qsizetype index)
{
    return list->qtFrameForCellAtIndex(index).center();
}

} // namespace

// Five images in three columns unless a case says otherwise; each case starts from its selection
// and presses its keys in order.
TEST(KTImageListViewTest, KeyTable)
{
    // The eight records are made once; each case takes the first `count` of them into a fresh
    // source.
    KTGridTestSession session;
    const QList<KTImageMO *> records = session.addRecords(8);
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // `expectedActive` is std::nullopt where no image may be active afterwards, as with an empty
    // list.
    struct Case
    {
        const char *name;
        qsizetype count;
        bool compare;
        Indexes selection;
        qsizetype active;
        std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
        Indexes expected;
        std::optional<qsizetype> expectedActive;
    };
    // With three columns and five images, row 0 holds 0 to 2 and row 1 holds 3 and 4. Up from 4
    // therefore gives 4 minus 3, which is 1, and Down from 0 gives 3. With Shift the anchor stays
    // at the active index 1 while the far end moves, so three Shift+Right presses give {1, 2, 3,
    // 4}. In compare mode with {2, 5} and 2 active, Right moves the other image to 6. Ctrl+Right
    // moves the active image to 3. With {4, 5} and 4 active, Ctrl+Right skips over 5 and lands on
    // 6.
    const Case cases[] = {
        {"left wraps to the last", 5, false, {0}, 0, {{Qt::Key_Left, {}}}, {4}, 4},
        {"up in the first row stays", 5, false, {0}, 0, {{Qt::Key_Up, {}}}, {0}, 0},
        {"up a row", 5, false, {4}, 4, {{Qt::Key_Up, {}}}, {1}, 1},
        {"right wraps to the first", 5, false, {4}, 4, {{Qt::Key_Right, {}}}, {0}, 0},
        {"down in the last row stays", 5, false, {4}, 4, {{Qt::Key_Down, {}}}, {4}, 4},
        {"down a row", 5, false, {0}, 0, {{Qt::Key_Down, {}}}, {3}, 3},
        {"shift right three times",
         5,
         false,
         {1},
         1,
         {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}},
         {1, 2, 3, 4},
         1},
        {"then shift left gives one back",
         5,
         false,
         {1},
         1,
         {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Left, shift}},
         {1, 2, 3},
         1},
        {"shift right at the end changes nothing",
         5,
         false,
         {1},
         1,
         {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}},
         {1, 2, 3, 4},
         1},
        {"shift right then left returns",
         5,
         false,
         {2},
         2,
         {{Qt::Key_Right, shift}, {Qt::Key_Left, shift}},
         {2},
         2},
        {"ctrl right cycles the active image", 6, false, {1, 3, 5}, 5, {{Qt::Key_Right, ctrl}}, {1, 3, 5}, 1},
        {"ctrl left cycles back", 6, false, {1, 3, 5}, 1, {{Qt::Key_Left, ctrl}}, {1, 3, 5}, 5},
        {"ctrl d keeps the active image", 5, false, {1, 2, 3}, 2, {{Qt::Key_D, ctrl}}, {2}, 2},
        {"ctrl a selects all", 5, false, {3}, 3, {{Qt::Key_A, ctrl}}, {0, 1, 2, 3, 4}, 3},
        {"compare: right moves the other", 8, true, {2, 5}, 2, {{Qt::Key_Right, {}}}, {2, 6}, 2},
        {"compare: ctrl right moves the active", 8, true, {2, 5}, 2, {{Qt::Key_Right, ctrl}}, {3, 5}, 3},
        {"compare: the active jumps the other", 8, true, {4, 5}, 4, {{Qt::Key_Right, ctrl}}, {5, 6}, 6},
        {"compare: one image, nothing", 1, true, {0}, 0, {{Qt::Key_Right, {}}}, {}, std::nullopt},
        {"empty list", 0, false, {}, 0, {{Qt::Key_Right, {}}, {Qt::Key_Up, {}}}, {}, std::nullopt},
        {"empty list: ctrl a", 0, false, {}, 0, {{Qt::Key_A, ctrl}}, {}, std::nullopt},
        {"empty list: ctrl d", 0, false, {}, 0, {{Qt::Key_D, ctrl}}, {}, std::nullopt},
    };
    // A new source and a new shown list for every case, so no selection or compare mode carries
    // from one case into the next.
    for (const Case &c : cases) {
        KTTestListSource source;
        source.images = records.mid(0, c.count);
        ShownList shown(source);
        KTImageListView *list = shown.list;
        // The geometry in the cases assumes three columns; an empty list has no columns to check.
        ASSERT_EQ(c.count == 0 || list->numberOfColumns() == 3, true) << c.name;
        list->setCompareMode(c.compare);
        list->selectIndexes(c.selection, c.active);
        for (const auto &[code, modifiers] : c.keys) {
            const QKeyEvent event = key(code, modifiers);
            // Every key in every case must be claimed, even on an empty list and on a single image
            // in compare mode, where it changes nothing.
            EXPECT_TRUE(list->performKeyDown(event)) << c.name;
        }
        EXPECT_EQ(list->selection(), c.expected) << c.name;
        EXPECT_EQ(list->activeIndex(), c.expectedActive) << c.name;
    }
}

// Delete, and the shifted forms that go to the system trash: the shifted Delete must not be taken
// for the plain one.
TEST(KTImageListViewTest, DeleteKeysRejectOrTrashTheSelection)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addRecords(4);
    ShownList shown(source);
    KTImageListView *list = shown.list;
    // The scripted presenter records each alert shown and answers with the values queued through
    // answer().
    auto alerts = KTScriptedAlertPresenter::install();

    // The Ctrl+Shift forms of Delete and Backspace ask for confirmation before using the system
    // trash. Plain Delete rejects the selection and asks nothing.
    const struct
    {
        Qt::Key code;
        Qt::KeyboardModifiers modifiers;
        bool toSystemTrash;
    } cases[] = {
        {Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, true},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, true},
        {Qt::Key_Delete, {}, false},
    };
    for (const auto &c : cases) {
        // Selection {1, 2} with 2 active is restored before each case, because plain Delete
        // changes the images' state.
        list->selectIndexes({1, 2}, 2);
        alerts->answer(0); // "Cancel" if the catalogue asks
        // The alert count before the key, so only an alert caused by this key is counted.
        const std::size_t asked = alerts->shown().size();
        EXPECT_TRUE(list->performKeyDown(key(c.code, c.modifiers)));
        EXPECT_EQ(alerts->shown().size(), asked + (c.toSystemTrash ? 1 : 0)) << c.code;
        // The trash cases are cancelled, so images 1 and 2 stay unrejected through them. Only the
        // last, plain Delete, leaves both rejected.
        EXPECT_EQ(source.images[1]->rejected().value_or(false), !c.toSystemTrash) << c.code;
        EXPECT_EQ(source.images[2]->rejected().value_or(false), !c.toSystemTrash) << c.code;
    }
    // Delete again: the active image is rejected, so the selection comes back.
    source.images[1]->setRejected(false);
    EXPECT_TRUE(list->performKeyDown(key(Qt::Key_Delete)));
    EXPECT_FALSE(source.images[1]->rejected().value_or(false));
    EXPECT_FALSE(source.images[2]->rejected().value_or(false));
    // Backspace without modifiers is not a list key.
    EXPECT_FALSE(list->performKeyDown(key(Qt::Key_Backspace)));
}

TEST(KTImageListViewTest, ARefusedCtrlKeyDoesNothingAndIsNotClaimed)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addRecords(5);
    // The delegate refuses Ctrl+A and Ctrl+D by their key letters.
    source.refusedKeys = {QStringLiteral("a"), QStringLiteral("d")};
    ShownList shown(source);
    KTImageListView *list = shown.list;
    list->selectIndexes({1}, 1);
    // A refused key is neither wanted nor performed. The selection and the delegate's
    // selection-change count stay untouched, so the key can go elsewhere.
    EXPECT_FALSE(list->wantsKey(key(Qt::Key_A, Qt::ControlModifier)));
    EXPECT_FALSE(list->performKeyDown(key(Qt::Key_A, Qt::ControlModifier)));
    EXPECT_EQ(list->selection(), Indexes{1});
    EXPECT_EQ(source.selectionChanges, 0);
    // Ctrl+C is never a list key, while the arrows stay wanted despite the refusals.
    EXPECT_FALSE(list->wantsKey(key(Qt::Key_C, Qt::ControlModifier)));
    EXPECT_TRUE(list->wantsKey(key(Qt::Key_Right)));
}

// The window's menu shortcuts and the list's keys: the list takes its own keys while it has the
// focus, and leaves the others (and the ones its delegate refuses) to the menu.
TEST(KTImageListViewTest, TheListClaimsItsKeysBeforeTheMenuShortcuts)
{
    // A real window with QActions, so the keys go through Qt's shortcut handling as they would
    // under a menu bar.
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addRecords(5);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *scroll = new KTGridScrollView(Qt::Vertical, &window);
    auto *list = new KTImageListView;
    list->setDataSource(&source);
    list->setDelegate(&source);
    scroll->setDocumentView(list);
    layout->addWidget(scroll);
    int selectAllMenu = 0, nextImageMenu = 0, copyMenu = 0;
    // Each shortcut counts its own triggers; a count of zero means the list kept the key.
    const auto addShortcut = [&](const QKeySequence &sequence, int &counter) {
        auto *action = new QAction(&window);
        action->setShortcut(sequence);
        QObject::connect(action, &QAction::triggered, [&counter] { ++counter; });
        window.addAction(action);
    };
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), selectAllMenu);
    addShortcut(QKeySequence(Qt::Key_Right), nextImageMenu);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), copyMenu);
    window.resize(480, 340);
    window.show();
    // Window shortcuts fire only in the active window, so the test waits for activation before
    // clicking keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list->reloadData();
    list->setFocus();
    list->selectIndexes({1}, 1);

    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    // All five images are selected and the menu's Ctrl+A never fired.
    EXPECT_EQ(list->selection().size(), 5u);
    EXPECT_EQ(selectAllMenu, 0);
    QTest::keyClick(list, Qt::Key_Right); // from the last selected image, round to the first
    EXPECT_EQ(list->selection(), Indexes{0});
    EXPECT_EQ(nextImageMenu, 0);
    // The list does not claim Ctrl+C, so the window's copy shortcut receives it.
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copyMenu, 1);

    // Once the delegate refuses "a", Ctrl+A falls through to the menu and the selection stays {0}.
    source.refusedKeys = {QStringLiteral("a")};
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selectAllMenu, 1);
    EXPECT_EQ(list->selection(), Indexes{0});
}

TEST(KTImageListViewTest, ClickTable)
{
    // All cases share one shown list; each case sets its compare mode and selection first and then
    // applies a click without any mouse events.
    KTGridTestSession session;
    const QList<KTImageMO *> records = session.addRecords(8);
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // `clicked` is the cell index clicked and `modifiers` the keys held during the click.
    const struct
    {
        const char *name;
        bool compare;
        Indexes selection;
        qsizetype active;
        qsizetype clicked;
        Qt::KeyboardModifiers modifiers;
        Indexes expected;
        qsizetype expectedActive;
    } cases[] = {
        {"plain click selects only it", false, {1, 2}, 1, 4, {}, {4}, 4},
        {"plain click on a selected one activates it", false, {1, 3}, 1, 3, {}, {1, 3}, 3},
        {"shift selects the range", false, {1, 6}, 1, 4, shift, {1, 2, 3, 4}, 1},
        {"shift extends backwards", false, {5}, 5, 2, shift, {2, 3, 4, 5}, 5},
        {"ctrl adds", false, {1}, 1, 3, ctrl, {1, 3}, 1},
        {"ctrl removes the active one", false, {1, 3}, 1, 1, ctrl, {3}, 3},
        {"ctrl removes the last one", false, {4}, 4, 4, ctrl, {0}, 0},
        {"shift and ctrl add the range", false, {0, 6}, 0, 2, shift | ctrl, {0, 1, 2, 6}, 0},
        {"compare: the other becomes active", true, {2, 5}, 2, 5, {}, {2, 5}, 5},
        {"compare: a third takes the active's place", true, {2, 5}, 2, 7, {}, {5, 7}, 7},
        {"compare: the active stays", true, {2, 5}, 2, 2, shift, {2, 5}, 2},
    };
    KTTestListSource source;
    source.images = records;
    ShownList shown(source);
    for (const auto &c : cases) {
        shown.list->setCompareMode(c.compare);
        shown.list->selectIndexes(c.selection, c.active);
        shown.list->updateSelectionForClickedIndex(c.clicked, c.modifiers);
        EXPECT_EQ(shown.list->selection(), c.expected) << c.name;
        EXPECT_EQ(shown.list->activeIndex(), c.expectedActive) << c.name;
    }
}

TEST(KTImageListViewTest, MouseClicksSelectAndADoubleClickReportsWithoutASelectionMessage)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addRecords(6);
    ShownList shown(source);
    KTImageListView *list = shown.list;
    list->selectIndexes({0}, 0);

    // A Shift click at cell 4 with 0 selected selects 0 to 4 and tells the delegate once.
    sendMouse(list, QEvent::MouseButtonPress, centreOfCell(list, 4), Qt::LeftButton, Qt::ShiftModifier);
    sendMouse(list, QEvent::MouseButtonRelease, centreOfCell(list, 4), Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(list->selection(), (Indexes{0, 1, 2, 3, 4}));
    EXPECT_EQ(source.selectionChanges, 1);
    EXPECT_EQ(list->activeImageMO(), source.images[4]);
    // Focus can only be checked when the window is active; on a headless run the window may not
    // be.
    EXPECT_TRUE(list->hasFocus() || !list->isActiveWindow());

    // A double-click on an already-selected cell makes it active and reports its index once. It
    // sends no further selection-change message.
    sendMouse(list, QEvent::MouseButtonDblClick, centreOfCell(list, 2), Qt::LeftButton);
    EXPECT_EQ(list->activeIndex(), 2);
    EXPECT_EQ(source.doubleClicks, QList<qsizetype>{2});
    EXPECT_EQ(source.selectionChanges, 1);

    // A press between cells changes nothing.
    sendMouse(list, QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton);
    EXPECT_EQ(source.selectionChanges, 1);
}

TEST(KTImageListViewTest, AReloadToFewerImagesKeepsOneActiveImage)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addRecords(8);
    ShownList shown(source);
    // After the reload only four images remain, so 6 and 7 are gone. The active 7 is replaced by
    // the remaining selected image 2, which leaves exactly one active image.
    shown.list->selectIndexes({2, 6, 7}, 7);
    source.images = source.images.mid(0, 4);
    shown.list->reloadData();
    EXPECT_EQ(shown.list->selection(), Indexes{2});
    EXPECT_EQ(shown.list->activeIndex(), 2);
}

// 20,000 images scrolled from the top to the bottom a page at a time: only the cells of the visible
// rows (and the previous step's) exist, and after the first pages no cell is made any more.
TEST(KTImageListViewTest, OnlyVisibleCellsExistWhileScrollingTwentyThousandImages)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addRecords(20000);
    ShownList shown(source, QSize(800, 600));
    KTImageListView *list = shown.list;
    // The cell pool is shared; the number of cells in use must always match the cells the list
    // shows.
    KTImageCollectionViewCellsManager &pool = KTImageCollectionViewCellsManager::sharedManager();
    const qsizetype columns = list->numberOfColumns();
    // Rows that can be at least partly visible in 600 points. With a 150-point cell that is
    // ceil(4) plus 1, which is 5, allowing for partial rows at both edges. Twice this bound below
    // leaves room for the previous step's cells.
    const qsizetype visibleRows = qsizetype(std::ceil(600.0 / list->cellSize())) + 1;
    QScrollBar *bar = shown.scroll.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    unsigned allocatedAfterWarmUp = 0;
    int step = 0;
    // The scroll value advances by a page and is clamped to the maximum, so the last step lands
    // exactly on the end and the loop then stops.
    for (int value = 0;; value = std::min(value + bar->pageStep(), bar->maximum()), ++step) {
        bar->setValue(value);
        EXPECT_EQ(pool.numberOfCellsInUse(), unsigned(list->visibleCells().size()));
        EXPECT_LE(qsizetype(list->visibleCells().size()), 2 * visibleRows * columns) << value;
        // After two pages of warm-up the pool's allocation count is recorded; every later page
        // must reuse cells rather than allocate new ones.
        if (step == 2)
            allocatedAfterWarmUp = pool.numberOfAllocatedCells();
        if (value == bar->maximum())
            break;
    }
    // More than 100 pages, so the reuse check covers a long scroll.
    EXPECT_GT(step, 100);
    EXPECT_EQ(pool.numberOfAllocatedCells(), allocatedAfterWarmUp);
    // At rest, one more layout leaves exactly the cells on screen.
    list->clipViewBoundsDidChange();
    const std::vector<qsizetype> onScreen =
        list->indexesOfCellsThatIntersectRect(shown.scroll.documentVisibleRect());
    EXPECT_EQ(qsizetype(list->visibleCells().size()), qsizetype(onScreen.size()));
    EXPECT_EQ(onScreen.back(), 19999);
}

// Paging through a list: while the page in view is looked at, the pages around it are made
// ahead, so the next page shows every cell's sized thumbnail the moment it is scrolled to, with
// no pause to wait for; a page far away gets nothing made.
TEST(KTImageListViewTest, ThePageAheadShowsItsSizedThumbnailsTheMomentItIsScrolledTo)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addImages(160);
    ShownList shown(source, QSize(800, 600));
    KTImageListView *list = shown.list;
    QScrollBar *bar = shown.scroll.verticalScrollBar();
    // The first page's thumbnails are finished before the check, so only work done ahead for the
    // next page is being tested.
    session.waitForThumbnailWork();
    ASSERT_FALSE(list->visibleCells().isEmpty());
    const KTImageCollectionViewCellImageView *view = list->visibleCells().cbegin().value()->imageView();
    // The thumbnail size key is the image view's larger side in device pixels. A 140 by 100 view
    // at ratio 2 gives 280.
    const QVariantMap sized{
        {kThumbnailSizeKey, std::max(view->width(), view->height()) * view->devicePixelRatioF()}};
    // True when the entity cache already holds this record's thumbnail at that size.
    const auto made = [&](const KTImageMO *record) {
        return bool(session.entities().entitiesCache().objectForKey(KTEntitiesManager::keyForEntityOfClass(
            KTEntityClass::of<KTThumbnailEntity>(), record->uuid(), sized)));
    };
    // The last of 160 images is far from the first page, so nothing has been made for it.
    EXPECT_FALSE(made(source.images.last()));

    // No waiting after the scroll: the cells now on screen must already show their loaded
    // previews, with no preview timer still pending.
    bar->setValue(bar->pageStep());
    const std::vector<qsizetype> onScreen =
        list->indexesOfCellsThatIntersectRect(shown.scroll.documentVisibleRect());
    ASSERT_FALSE(onScreen.empty());
    EXPECT_GT(onScreen.front(), 0);
    int shownCells = 0;
    // visibleCells can hold cells outside the visible rectangle; only the ones on screen are
    // checked.
    for (KTImageCollectionViewCell *cell : list->visibleCells()) {
        if (std::find(onScreen.begin(), onScreen.end(), qsizetype(cell->index())) == onScreen.end())
            continue;
        ++shownCells;
        EXPECT_TRUE(cell->imageView()->previewDidLoad()) << cell->index();
        EXPECT_FALSE(cell->imageView()->isPreviewTimerActive()) << cell->index();
    }
    // Every on-screen index had a cell, so none were missing from the check.
    EXPECT_EQ(shownCells, int(onScreen.size()));
}

// A scroll step hands the cells that left the view to the indexes that came in, moving them from
// one record to another: each shows its new record's number, picture and state, in both
// directions and by rows and pages.
TEST(KTImageListViewTest, CellsMovedByAScrollShowTheirNewRecord)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addRecords(400);
    // Every third image is picked and every fifth rejected, so index 15 is both and index 1
    // neither.
    for (qsizetype i = 0; i < source.images.size(); ++i) {
        source.images[i]->setPicked(i % 3 == 0);
        source.images[i]->setRejected(i % 5 == 0);
    }
    // The flags are stored before the list loads, so the cells read them from the start.
    session.storage().processPendingChanges();
    ShownList shown(source, QSize(800, 600));
    KTImageListView *list = shown.list;
    QScrollBar *bar = shown.scroll.verticalScrollBar();
    const int row = int(list->cellSize());
    // A page at a time downwards, then a row at a time back up from the end, so cells are reused
    // in both directions.
    std::vector<int> values;
    for (int value = 0; value < bar->maximum(); value += bar->pageStep())
        values.push_back(value);
    for (int value = bar->maximum(); value > 0; value -= row)
        values.push_back(value);
    for (int value : values) {
        bar->setValue(value);
        ASSERT_FALSE(list->visibleCells().isEmpty()) << value;
        for (KTImageCollectionViewCell *cell : list->visibleCells()) {
            const qsizetype index = qsizetype(cell->index());
            // value() gives nullptr for an index outside the list, so a cell with a wrong index
            // fails the check.
            const KTImageMO *record = source.images.value(index);
            ASSERT_EQ(cell->imageMO(), record) << value;
            // The number field is one-based: index 0 shows "1".
            EXPECT_EQ(cell->cellNumberField()->text(), QString::number(index + 1)) << value;
            EXPECT_EQ(cell->imageView()->imageMO(), record) << value;
            EXPECT_FALSE(cell->imageView()->image().isNull()) << index;
            EXPECT_EQ(cell->imageView()->isRejected(), index % 5 == 0) << index;
            EXPECT_EQ(cell->flagStatusView()->isVisible(), index % 3 == 0) << index;
        }
    }
}

TEST(KTImageListViewTest, ScrollingRulesThroughTheScrollHost)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addRecords(60);
    FakeScrollHost host;
    // Not in a scroll view; the host alone decides the visible part and records scrolls.
    KTImageListView list;
    list.setDataSource(&source);
    list.setScrollHost(&host);
    // A width of 456 fits three 150-point columns, so 60 images make 20 rows. The list is then
    // 3004 points high, as the next assertion checks.
    host.visible = QRectF(0, 0, 456, 300);
    list.layoutCells();
    list.reloadData();
    const double height = list.height();
    ASSERT_EQ(height, 20 * 150 + 4); // 3 columns of 150, 20 rows
    host.visible.moveTop(height - 300);
    list.clipViewBoundsDidChange();

    // A cell below the visible part: the least scroll that shows it whole.
    list.scrollCellToVisibleAtIndex(10);
    ASSERT_EQ(host.scrolls.size(), 1);
    EXPECT_TRUE(host.visible.contains(list.frameForCellAtIndex(10)));
    EXPECT_EQ(host.visible.y(), list.frameForCellAtIndex(10).y());
    // Already visible: no scroll.
    list.scrollCellToVisibleAtIndex(9);
    EXPECT_EQ(host.scrolls.size(), 1);

    // The visible centre stays at the same fraction of the height when the width changes.
    host.visible.moveTop(height / 2 - 150);
    list.clipViewBoundsDidChange();
    EXPECT_DOUBLE_EQ(list.visibleAmount(), 0.5);
    // Two columns need more rows, so layoutCells makes the list taller. adjustVisibleAmount then
    // scrolls to keep the centre at half the new height, within 1%.
    host.visible.setWidth(310); // two columns: twice as high
    list.layoutCells();
    list.adjustVisibleAmount();
    EXPECT_NEAR(host.visible.center().y() / list.height(), 0.5, 0.01);

    // At the top end the position is left as it is.
    host.visible.moveTop(list.height() - 300);
    list.clipViewBoundsDidChange();
    const qsizetype scrolls = host.scrolls.size();
    host.visible.setWidth(456);
    list.layoutCells();
    list.adjustVisibleAmount();
    EXPECT_EQ(host.scrolls.size(), scrolls);
}

TEST(KTImageListViewTest, DraggingOutCarriesTheSelectedFilesWithACountBadge)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addImages(4);
    // Thumbnails are cached so that the drag pictures have images to draw.
    session.cacheThumbnails(source.images);
    ShownList<DragRecordingList> shown(source);
    DragRecordingList *list = shown.list;
    list->selectIndexes({0, 1, 3}, 0);

    const QPointF start = centreOfCell(list, 1);
    // A press on a cell that is already selected keeps the whole selection, so the drag carries
    // all three images.
    sendMouse(list, QEvent::MouseButtonPress, start, Qt::LeftButton);
    EXPECT_EQ(list->selection(), (Indexes{0, 1, 3}));
    // A move of (3, 4) is exactly 5 points and starts nothing. (3, 4.1) is about 5.08 points and
    // starts the drag, so the distance must exceed 5.
    sendMouse(list, QEvent::MouseMove, start + QPointF(3, 4), Qt::LeftButton); // exactly 5 points
    EXPECT_TRUE(list->drags.empty());
    sendMouse(list, QEvent::MouseMove, start + QPointF(3, 4.1), Qt::LeftButton);
    ASSERT_EQ(list->drags.size(), 1u);
    // The URLs follow index order, not the order in which the images were pressed.
    const QList<QUrl> expected{QUrl::fromLocalFile(source.images[0]->path()),
                               QUrl::fromLocalFile(source.images[1]->path()),
                               QUrl::fromLocalFile(source.images[3]->path())};
    EXPECT_EQ(list->drags[0].urls, expected);
    // The red pill sits at the lower right of the picture.
    const QImage &picture = list->drags[0].picture;
    // The pixel 9 points from the right and 11 from the bottom is scaled to device pixels and must
    // be strongly red.
    const QColor corner = picture.pixelColor(int(picture.width() - 9 * picture.devicePixelRatio()),
                                             int(picture.height() - 11 * picture.devicePixelRatio()));
    EXPECT_GT(corner.red(), 200);
    EXPECT_LT(corner.green(), 80);
    // One press, one drag.
    sendMouse(list, QEvent::MouseMove, start + QPointF(30, 30), Qt::LeftButton);
    EXPECT_EQ(list->drags.size(), 1u);
    sendMouse(list, QEvent::MouseButtonRelease, start + QPointF(30, 30), Qt::NoButton);

    // A single image goes without a badge.
    sendMouse(list, QEvent::MouseButtonPress, centreOfCell(list, 2), Qt::LeftButton);
    sendMouse(list, QEvent::MouseMove, centreOfCell(list, 2) + QPointF(10, 0), Qt::LeftButton);
    ASSERT_EQ(list->drags.size(), 2u);
    EXPECT_EQ(list->drags[1].urls, QList<QUrl>{QUrl::fromLocalFile(source.images[2]->path())});
    // visibleCells is keyed by the image's path.
    const KTImageCollectionViewCell *cell = list->visibleCells().value(source.images[2]->path());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(list->drags[1].picture, cell->imageView()->imageForDragging());
}

TEST(KTImageListViewTest, CopyPutsFilesOnTheClipboardForFileManagers)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addRecords(5);
    ShownList shown(source);
    KTImageListView *list = shown.list;
    list->selectIndexes({1, 3}, 3);
    // Returns the number of images copied.
    EXPECT_EQ(list->copySelectedImagesToPasteboard(), 2);
    // Besides the URL list, the clipboard gets the GNOME copied-files format. It is "copy", then
    // each encoded URL, each after a newline, with no trailing newline.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(source.images[1]->path()),
                                         QUrl::fromLocalFile(source.images[3]->path())}));
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\n" + QUrl::fromLocalFile(source.images[1]->path()).toEncoded() + "\n" +
                  QUrl::fromLocalFile(source.images[3]->path()).toEncoded());

    // Compare mode: the image last pressed, only while it is one of the pair shown.
    list->setCompareMode(true);
    // In compare mode the press on cell 3 makes it the image last pressed, and only its URL is
    // reported.
    list->selectIndexes({1, 3}, 1);
    sendMouse(list, QEvent::MouseButtonPress, centreOfCell(list, 3), Qt::LeftButton);
    sendMouse(list, QEvent::MouseButtonRelease, centreOfCell(list, 3), Qt::NoButton);
    EXPECT_EQ(list->selectedImagesURLs(), QList<QUrl>{QUrl::fromLocalFile(source.images[3]->path())});
    // The keys move the pair on: the pressed image is no longer shown, so the active one goes.
    list->selectIndexes({0, 4}, 4);
    EXPECT_EQ(list->selectedImagesURLs(), QList<QUrl>{QUrl::fromLocalFile(source.images[4]->path())});
}

TEST(KTImageListViewTest, PickAndRejectButtonsReachTheCatalogue)
{
    KTGridTestSession session;
    KTTestListSource source;
    source.images = session.addRecords(5);
    ShownList shown(source);
    KTImageListView *list = shown.list;
    // The cell that currently shows the image at `index`, looked up by path.
    const auto cellOf = [&](qsizetype index) {
        return list->visibleCells().value(source.images[index]->path());
    };
    // An unset flag counts as false.
    const auto rejected = [&](qsizetype index) { return source.images[index]->rejected().value_or(false); };
    const auto picked = [&](qsizetype index) { return source.images[index]->picked().value_or(false); };
    list->selectIndexes({0, 1, 2}, 0);

    // An unselected thumbnail: only its own image, whatever the selection.
    list->onTrashClicked(cellOf(4));
    EXPECT_TRUE(rejected(4));
    EXPECT_FALSE(rejected(0));
    // A selected one: the whole selection, led by its own state.
    list->onTrashClicked(cellOf(1));
    EXPECT_TRUE(rejected(0) && rejected(1) && rejected(2));
    list->onTrashClicked(cellOf(1));
    EXPECT_FALSE(rejected(0) || rejected(1) || rejected(2));

    // A flag click on selected cell 2 picks 0 to 2. A click on unselected cell 3 picks only 3, and
    // 0 stays picked.
    cellOf(2)->flagButton()->click();
    EXPECT_TRUE(picked(0) && picked(1) && picked(2));
    EXPECT_FALSE(picked(3));
    cellOf(3)->flagButton()->click();
    EXPECT_TRUE(picked(3));
    EXPECT_TRUE(picked(0));

    // Putting back with nothing rejected first, then with image 0 rejected. The second call leaves
    // its flag set to false rather than unset.
    list->putBackSelectedImages();
    source.images[0]->setRejected(true);
    list->putBackSelectedImages();
    EXPECT_EQ(source.images[0]->rejected(), false);

    // The system trash, confirmed: the files go and so do their records.
    auto alerts = KTScriptedAlertPresenter::install();
    QStringList recycled;
    // The recycler records each path and reports success; the second parameter is not used.
    session.storage().setFileRecycler([&](const QString &path, QString *) {
        recycled.append(path);
        return true;
    });
    // With 3 and 4 selected, the system-trash path is exercised for two images.
    list->selectIndexes({3, 4}, 3);
    list->deleteSelectedImagesToSystemTrash();
    // Deletion finishes asynchronously, so the test waits until both records report deleted.
    ASSERT_TRUE(waitUntil([&] { return source.images[3]->isDeleted() && source.images[4]->isDeleted(); }));
    EXPECT_EQ(recycled, (QStringList{source.images[3]->path(), source.images[4]->path()}));
}

TEST(KTImageGroupNavigationViewTest, ButtonsAroundTheLineEnabledByTheNeighbouringGroups)
{
    KTGridTestSession session;
    KTTestListSource source;
    // Two records from other groups, used as the previous and next groups' images. The strip shows
    // three of its own.
    const QList<KTImageMO *> neighbours = session.addRecords(2, QStringLiteral("NB_"));
    source.images = session.addRecords(3);
    KTGridScrollView scroll(Qt::Horizontal);
    auto *strip = new KTImageGroupNavigationView;
    auto *previous = new KTAbstractButton;
    auto *next = new KTAbstractButton;
    // The buttons have a fixed size, so their placement next to the cells can be checked.
    previous->resize(80, 90);
    next->resize(80, 90);
    strip->setPreviousGroupButton(previous);
    strip->setNextGroupButton(next);
    strip->setDataSource(&source);
    scroll.setDocumentView(strip);
    scroll.resize(900, 130);

    // No cells: the buttons are neither added nor moved.
    KTTestListSource empty;
    strip->setDataSource(&empty);
    scroll.show();
    strip->reloadData();
    EXPECT_EQ(previous->parentWidget(), nullptr);

    // With cells, the buttons become children of the strip, the previous one left of the first
    // cell and the next one right of the last.
    strip->setDataSource(&source);
    strip->reloadData();
    ASSERT_EQ(previous->parentWidget(), strip);
    const QRectF first = strip->qtFrameForCellAtIndex(0);
    const QRectF last = strip->qtFrameForCellAtIndex(2);
    EXPECT_LT(previous->geometry().right(), first.left());
    EXPECT_GT(next->geometry().left(), last.right());
    // The line with its buttons is centred, the offset a whole number of points.
    EXPECT_EQ(strip->firstCellOffset(), std::floor(strip->firstCellOffset()));
    // The left margin of the previous button and the right margin of the next one match within 32
    // points. The minus 1 is there because QRect::right() is one less than left plus width.
    EXPECT_NEAR(previous->geometry().left() - 0.0, strip->width() - next->geometry().right() - 1, 32.0);

    // At the first group there is no previous one; at the last no next one.
    strip->setPrevGroupImage(nullptr);
    strip->setNextGroupImage(neighbours[1]);
    EXPECT_FALSE(previous->isButtonEnabled());
    EXPECT_TRUE(next->isButtonEnabled());
    strip->setPrevGroupImage(neighbours[0]);
    strip->setNextGroupImage(nullptr);
    EXPECT_TRUE(previous->isButtonEnabled());
    EXPECT_FALSE(next->isButtonEnabled());
    EXPECT_FALSE(previous->pictogram().isNull());

    // Compare mode: the compare colours on every thumbnail.
    strip->setCompareMode(true);
    strip->reloadData();
    for (KTImageCollectionViewCell *cell : strip->visibleCells())
        EXPECT_EQ(cell->cellType(), unsigned(KTImageCollectionViewCell::NavigationCell |
                                             KTImageCollectionViewCell::SelectableList |
                                             KTImageCollectionViewCell::CompareColors));
}

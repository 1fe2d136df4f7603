#include "KTSheetWindow.h"

#include "KTWindow.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

/// A widget that takes the keyboard focus and lists the keys it is given.
class KeyRecorder : public QWidget
{
public:
    KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

} // namespace

// A sheet shown and hidden before the window manager mapped it can still be activated by the
// window system afterwards, with the keys sent to it while the system's focus stays on the
// window below. The window gets back the activation, its focused widget the keys and its
// shortcuts fire.
TEST(KTSheetWindowTest, AnActivationThatLandsOnTheHiddenSheetGoesBackToItsWindow)
{
    KTWindow window;
    auto *recorder = new KeyRecorder;
    auto *layout = new QVBoxLayout(window.contentView());
    layout->addWidget(recorder);
    int quits = 0;
    auto *quit = new QAction(&window);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quit, &QAction::triggered, [&quits] { ++quits; });
    window.addAction(quit);
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    recorder->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), recorder);

    KTSheetWindow sheet;
    sheet.resize(300, 100);
    sheet.beginSheet(&window);
    sheet.endSheet();
    ASSERT_FALSE(sheet.isVisible());

    // The window system's late activation of the hidden sheet.
    QApplication::setActiveWindow(&sheet);
    ASSERT_EQ(QApplication::activeWindow(), &sheet);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&sheet, &right);
    EXPECT_EQ(recorder->keys, QList<int>{Qt::Key_Right});

    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), recorder);
    QTest::keyClick(&sheet, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);

    // A sheet on screen keeps its activation and its keys.
    recorder->keys.clear();
    sheet.beginSheet(&window);
    QApplication::setActiveWindow(&sheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &sheet);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(&sheet, &left);
    EXPECT_TRUE(recorder->keys.isEmpty());
    sheet.endSheet();
}

// The window system can go on sending keys to the sheet's window after the sheet went, while the
// application's activation is back on the window below: they reach that window's focused widget,
// never the control focused in the sheet (Space pressed the progress's Cancel button, and the
// group the user meant to open stayed shut).
TEST(KTSheetWindowTest, KeysTheWindowSystemSendsToTheHiddenSheetReachTheWindowBelow)
{
    KTWindow window;
    auto *recorder = new KeyRecorder;
    (new QVBoxLayout(window.contentView()))->addWidget(recorder);
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    recorder->setFocus();

    KTSheetWindow sheet;
    auto *control = new KeyRecorder;
    (new QVBoxLayout(&sheet))->addWidget(control);
    sheet.resize(300, 100);
    sheet.beginSheet(&window);
    QApplication::setActiveWindow(&sheet);
    control->setFocus();
    ASSERT_EQ(sheet.focusWidget(), control);
    sheet.endSheet();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &window);

    QTest::keyClick(sheet.windowHandle(), Qt::Key_Space);
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Right);
    EXPECT_TRUE(control->keys.isEmpty());
    EXPECT_EQ(recorder->keys, (QList<int>{Qt::Key_Space, Qt::Key_Right}));

    // On screen, the sheet's control has its keys.
    recorder->keys.clear();
    sheet.beginSheet(&window);
    QApplication::setActiveWindow(&sheet);
    control->setFocus();
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(control->keys, QList<int>{Qt::Key_Space});
    EXPECT_TRUE(recorder->keys.isEmpty());
    sheet.endSheet();
}

// A key typed the moment a sheet goes reaches the window it blocked, its shortcuts included (Redo
// is the menu's), whatever order the window system's focus events come in: the sheet's late
// activation after it went, or none yet, with the key brought to the sheet's window (where Qt's
// focus still was) or to the window itself (where the window manager and the X server had put it).
// Ctrl+Shift+Z once went nowhere: Qt's focus stayed on the hidden sheet, and the window's shortcuts
// answer only in the active window.
TEST(KTSheetWindowTest, KeyAfterSheetCloses)
{
    KTWindow window;
    auto *recorder = new KeyRecorder;
    (new QVBoxLayout(window.contentView()))->addWidget(recorder);
    int redos = 0;
    auto *redo = new QAction(&window);
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QObject::connect(redo, &QAction::triggered, [&redos] { ++redos; });
    window.addAction(redo);
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    KTSheetWindow sheet;
    auto *control = new KeyRecorder;
    (new QVBoxLayout(&sheet))->addWidget(control);
    sheet.resize(300, 100);

    enum class Activation
    {
        TheWindowLast,
        TheHiddenSheetLast,
        NoneYet
    };
    enum class KeysTo
    {
        TheWindow,
        TheSheet
    };
    const struct
    {
        const char *name;
        Activation activation;
        KeysTo keysTo;
    } cases[] = {
        {"the window activated last, keys to it", Activation::TheWindowLast, KeysTo::TheWindow},
        {"the hidden sheet activated last, keys to the window", Activation::TheHiddenSheetLast,
         KeysTo::TheWindow},
        {"the hidden sheet activated last, keys to the sheet", Activation::TheHiddenSheetLast,
         KeysTo::TheSheet},
        {"no window activated yet, keys to the window", Activation::NoneYet, KeysTo::TheWindow},
        {"no window activated yet, keys to the sheet", Activation::NoneYet, KeysTo::TheSheet},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QApplication::setActiveWindow(&window);
        recorder->setFocus();
        sheet.beginSheet(&window);
        QApplication::setActiveWindow(&sheet);
        control->setFocus();
        sheet.endSheet();
        // The focus events that follow the sheet's end, as the window system orders them; no event
        // loop turns before the keys.
        if (row.activation == Activation::TheWindowLast)
            QApplication::setActiveWindow(&window);
        else if (row.activation == Activation::TheHiddenSheetLast)
            QApplication::setActiveWindow(&sheet);
        else if (row.activation == Activation::NoneYet)
            QApplication::setActiveWindow(nullptr);
        redos = 0;
        recorder->keys.clear();
        // Handed in one go, as the window system's events of one turn of the event loop.
        QWindow *keysTo = row.keysTo == KeysTo::TheSheet ? sheet.windowHandle() : window.windowHandle();
        for (const auto &[key, modifiers] : {std::pair{Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
                                             std::pair{Qt::Key_Right, Qt::KeyboardModifiers()}}) {
            qt_handleKeyEvent(keysTo, QEvent::KeyPress, key, modifiers);
            qt_handleKeyEvent(keysTo, QEvent::KeyRelease, key, modifiers);
        }
        EXPECT_EQ(redos, 1) << "the window's shortcut did not answer";
        EXPECT_EQ(recorder->keys, QList<int>{Qt::Key_Right});
        EXPECT_TRUE(control->keys.isEmpty());
        EXPECT_EQ(QApplication::activeWindow(), &window);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &window);
    }
}

// A window shown over the presenting one (the sources window at a launch) that was active when
// the sheet began gets the activation and the keys back, not the window below.
TEST(KTSheetWindowTest, TheWindowActiveWhenTheSheetBeganGetsTheActivationBack)
{
    KTWindow window;
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    KTWindow over;
    auto *recorder = new KeyRecorder;
    (new QVBoxLayout(over.contentView()))->addWidget(recorder);
    over.resize(500, 300);
    over.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&over));
    QApplication::setActiveWindow(&over);
    recorder->setFocus();

    KTSheetWindow sheet;
    sheet.resize(300, 100);
    sheet.beginSheet(&window);
    sheet.endSheet();
    QApplication::setActiveWindow(&sheet);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&sheet, &enter);
    EXPECT_EQ(recorder->keys, QList<int>{Qt::Key_Return});
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &over);

    // Once that window is gone, the presenting window is the one.
    over.hide();
    sheet.beginSheet(&window);
    sheet.endSheet();
    QApplication::setActiveWindow(&sheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);
}

// A dialog kept above the window (the search settings, whose Apply starts the task the sheet shows)
// is moved down below the sheet when the sheet would cover its top; another one, lower down, a
// dialog of another window and a frameless one laid over the window's content (the sources window,
// which has no title bar to uncover) stay where they are.
TEST(KTSheetWindowTest, ADialogWhoseTopTheSheetWouldCoverMovesBelowIt)
{
    KTWindow window;
    window.setGeometry(100, 100, 900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto dialogOver = [](QWidget *parent, QRect geometry, Qt::WindowFlags flags = Qt::Dialog) {
        auto dialog = std::make_unique<QWidget>(nullptr, flags);
        dialog->setGeometry(geometry);
        dialog->winId();
        dialog->windowHandle()->setTransientParent(parent->windowHandle());
        dialog->show();
        return dialog;
    };
    const std::unique_ptr<QWidget> covered = dialogOver(&window, {400, 150, 300, 400});
    const std::unique_ptr<QWidget> lower = dialogOver(&window, {400, 600, 300, 100});
    QWidget other;
    other.setGeometry(1100, 100, 200, 200);
    other.show();
    const std::unique_ptr<QWidget> elsewhere = dialogOver(&other, {1100, 150, 150, 100});
    const QPoint contentTop = window.mapToGlobal(QPoint(0, int(window.sheetTopY())));
    // Short enough that the screen's bottom would not hold it where it is.
    const QRect content(contentTop, QSize(window.width(), 300));
    const std::unique_ptr<QWidget> laidOver =
        dialogOver(&window, content, Qt::Dialog | Qt::FramelessWindowHint);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(covered.get()));
    const int left = covered->frameGeometry().left();

    KTSheetWindow sheet;
    sheet.resize(400, 120);
    sheet.beginSheet(&window);
    EXPECT_GT(covered->frameGeometry().top(), sheet.frameGeometry().bottom());
    EXPECT_EQ(covered->frameGeometry().left(), left);
    EXPECT_EQ(lower->geometry(), QRect(400, 600, 300, 100));
    EXPECT_EQ(elsewhere->geometry(), QRect(1100, 150, 150, 100));
    EXPECT_EQ(laidOver->geometry(), content);
    sheet.endSheet();
}

#include "KTEndToEndTest.h"

#include "KTAbstractButton.h"
#include "KTBaseUIModeController.h"
#include "KTImageSourcesWindow.h"
#include "KTImageSourcesWindowController.h"
#include "KTMainToolbar.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTProgressWindowController.h"
#include "KTTasksNotifier.h"
#include "KTWindowSystem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenuBar>

namespace {

class KTWindowManagerTest : public KTEndToEndTest
{
};

} // namespace

// Under a real window system with a window manager: a click on the main window's menu bar leaves
// the sources window above the main window, New Session brings it to the front, and Quit answers
// from it. The test starts Xvfb and openbox itself and runs the application there in a process of
// its own; without them (or xdotool and xprop, which click and look) it is skipped.
TEST_F(KTWindowManagerTest, TheSourcesWindowStaysAboveTheMainWindow)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    QWidget *sourcesWindow = sources().window();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sourcesWindow; }));
    ASSERT_TRUE(waitUntil([&] { return xIsAbove(sourcesWindow, &window()); }));

    // The File menu's title on the main window's menu bar, clicked, then closed again. The manager
    // makes the main window active and raises it in one go: once the server says it is active,
    // the stacking is the one the click left.
    QMenuBar *menuBar = mainWindow().menuBar();
    const QRect file = menuBar->actionGeometry(menuBar->actions().first());
    xClickAt(menuBar->mapToGlobal(file.center()));
    ASSERT_TRUE(waitUntil([&] { return menuBar->actions().first()->menu()->isVisible(); }));
    xKey(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !menuBar->actions().first()->menu()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return xActiveWindowId() == quint64(window().winId()); }));
    EXPECT_TRUE(xIsAbove(sourcesWindow, &window())) << "the sources window went behind the main window";
    EXPECT_TRUE(mainWindow().isImageSourcesWindowVisible());

    // New Session on the toolbar brings it back to the front and gives it the keyboard.
    KTAbstractButton *newSession = mainWindow().toolbar()->newSessionButton();
    ASSERT_TRUE(newSession->isEnabled());
    xClickAt(newSession->mapToGlobal(newSession->rect().center()));
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sourcesWindow; }));
    EXPECT_TRUE(waitUntil([&] { return xIsAbove(sourcesWindow, &window()); }));

    // Quit answers in the sources window.
    xKey(QStringLiteral("ctrl+q"));
    EXPECT_TRUE(waitUntil([&] { return seams->terminations() == 1; }));
}

// Under a real window system: the session is started with the Return key in the sources window,
// and once it has loaded, the photographer's first key acts on the main window without a click
// (after Start the sources window goes and the progress sheet comes and goes over the main
// window; the keyboard must end up there, for the application as for the window manager).
TEST_F(KTWindowManagerTest, TheFirstKeyAfterStartActsWithoutAClick)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 3, 2, 11);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    ASSERT_NO_FATAL_FAILURE(addFoldersInSourcesWindow({card}));
    const int loads = tasks.count(kTaskDidFinishNotification, kLoadImagesTaskName);
    ASSERT_NO_FATAL_FAILURE(activateSourcesWindow());
    xKey(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTaskEnd(kLoadImagesTaskName, loads + 1));
    ASSERT_TRUE(waitUntilIdle()) << "no window of the application has the keyboard after Start";
    EXPECT_EQ(QApplication::activeWindow(), &window());

    xKey(QStringLiteral("ctrl+3"));
    EXPECT_TRUE(waitUntil([&] { return activeMode().UIMode() == kUIModeImage; }))
        << "the first key after Start went nowhere";
}

// Under a real window system: Qt hands the window manager's activation of a window blocked by a
// sheet on to the sheet, and when the sheet goes before the manager moved the keyboard to it, the
// keyboard stays on the window with no event to say so. A sheet shown and ended in one turn stands
// for that: the application's record of its active window is mended from the window system's, and
// the window's shortcuts answer the next key. So too when the manager activated the sheet before it
// went while the application heard nothing of it (a main thread kept busy under load): the focus
// then falls back from the sheet to no window until the manager gives it to the window again.
TEST_F(KTWindowManagerTest, AWindowThatKeptTheKeyboardIsActiveAgainWhenASheetEnds)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 2, 1, 7);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    KTProgressWindowController *progress = mainWindow().progressWindowController();
    const quint64 sheet = quint64(progress->window()->winId());
    const struct
    {
        const char *when;
        bool managerActivatesTheSheet;
        const char *key;
        QString mode;
    } cases[] = {
        {"a sheet of one turn", false, "ctrl+3", kUIModeImage},
        {"a sheet the manager activated", true, "ctrl+1", kUIModeGroups},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.when);
        ASSERT_TRUE(waitUntil([&] {
            return xActiveWindowId() == quint64(window().winId()) &&
                   QApplication::activeWindow() == &window();
        }));

        // The record lost while the window system keeps the keyboard on the main window.
        QApplication::setActiveWindow(nullptr);
        progress->beginProgressSheetWithTitle(QStringLiteral("Validating"));
        if (row.managerActivatesTheSheet) {
            // Without turning the event loop: the application hears of nothing meanwhile.
            QElapsedTimer clock;
            clock.start();
            while (xActiveWindowId() != sheet && clock.elapsed() < 30000) {
            }
            ASSERT_EQ(xActiveWindowId(), sheet) << "the window manager did not activate the sheet";
        }
        progress->stopProgressSheet();
        EXPECT_EQ(QApplication::activeWindow(), &window());

        // The keys reach the window once the X server sends them there again: under load the
        // manager may take a while to move the focus back from the sheet that has gone.
        ASSERT_TRUE(waitUntil([&] { return xInputFocusId() == quint64(window().winId()); }))
            << qPrintable(keyboardReport());
        xKey(QString::fromLatin1(row.key));
        EXPECT_TRUE(waitUntil([&] { return activeMode().UIMode() == row.mode; }))
            << "the main window's shortcuts did not answer after the sheet\n"
            << qPrintable(keyboardReport());
    }
}

// Under a real window system: a sheet that begins over the window that has the keyboard takes the
// keyboard at once, before the window manager moves the focus to it (until then the window's keys
// would reach no window: the sheet blocks it, and Qt records no active window while it asks the
// manager to activate the sheet), and Quit answers there.
TEST_F(KTWindowManagerTest, ASheetTakesTheKeyboardWhenItBeginsAndQuitAnswersThere)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 2, 1, 5);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window(); }));
    ASSERT_TRUE(waitUntil([&] { return xActiveWindowId() == quint64(window().winId()); }));

    KTProgressWindowController *progress = mainWindow().progressWindowController();
    progress->beginProgressSheetWithTitle(QStringLiteral("Validating"));
    EXPECT_EQ(QApplication::activeWindow(), progress->window());

    xKey(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(waitUntil([&] { return seams->terminations() == 1; }))
        << "Quit did not answer under the sheet";
    EXPECT_TRUE(endAsTheProgramDoes(std::chrono::seconds(30)));
}

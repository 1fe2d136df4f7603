#include "KTMoveCutShortTest.h"

#include "KTAnalysisGate.h"
#include "KTDuplicatesSeeker.h"
#include "KTImageSourcesWindow.h"
#include "KTImageSourcesWindowController.h"
#include "KTImageStorage.h"
#include "KTMainWindowController.h"
#include "KTNotificationCenter.h"
#include "KTProgressWindowController.h"
#include "KTSheetWindow.h"
#include "KTWindowSystem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

/// A key a photographer presses, in xdotool's name, at moments (milliseconds) after the work began.
struct KeysAtMoments
{
    const char *key;
    std::vector<int> moments;
};

void PrintTo(const KeysAtMoments &row, std::ostream *out)
{
    *out << row.key << " at";
    for (const int moment : row.moments)
        *out << ' ' << moment << " ms";
}

std::string rowName(const ::testing::TestParamInfo<KeysAtMoments> &info)
{
    return std::string(info.param.key) + "At" + std::to_string(info.param.moments.front()) + "ms";
}

/// Counts the times a window is shown.
class ShowCounter : public QObject
{
public:
    explicit ShowCounter(QWidget *window) { window->installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return QObject::eventFilter(watched, event);
    }
};

/// The progress sheet is up and has the application's keyboard. (The window manager may keep its
/// focus on the window the sheet blocks, whose keys then go nowhere.)
bool sheetHasTheKeyboard(const KTProgressWindowController &progress)
{
    return progress.isSheetShown() && QApplication::activeWindow() == progress.window();
}

/// Presses the keys a row names with real key events, each at its moment after `clock` started
/// (`beforeEach` runs first, with the key's place in the row), and answers how many of them the
/// progress sheet had the keyboard for.
int pressAtMoments(const KeysAtMoments &row, const QElapsedTimer &clock, KTProgressWindowController &progress,
                   const std::function<void(std::size_t key)> &beforeEach = {})
{
    int onTheSheet = 0;
    for (std::size_t key = 0; key < row.moments.size(); ++key) {
        // The user's pace, not a wait for the application.
        (void)waitUntil([&] { return clock.elapsed() >= row.moments[key]; }, std::chrono::seconds(10));
        if (beforeEach)
            beforeEach(key);
        if (sheetHasTheKeyboard(progress))
            ++onTheSheet;
        xKey(QString::fromLatin1(row.key));
    }
    return onTheSheet;
}

class KTSpaceOnTheProgressSheetTest : public KTMoveCutShortTest,
                                      public ::testing::WithParamInterface<KeysAtMoments>
{
protected:
    /// Counts the Cancels of the progress sheet, the user's or not.
    int cancels = 0;
    KTObserverToken cancelObserver = KTNotificationCenter::defaultCenter().addObserver(
        kProgressDidCancelNotification, nullptr, [this](const KTNotification &) { ++cancels; });
};

} // namespace

// Under a real window system, the keys of the review pressed in the first second of an import that
// replaces a session (the sheet shows the clearing of the old one, then the load): the sheet that
// takes the keyboard as it begins lets none of them press its Cancel. The import's analysis waits
// until the keys have been pressed, so the import outlasts them on any machine, and the last key is
// pressed on the sheet (waiting for it on a slow machine). Every photo is imported and the sources
// window stays closed over the new session.
TEST_P(KTSpaceOnTheProgressSheetTest, AnImportGoesOnWhateverKeysThePhotographerPresses)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString earlier = folder(QStringLiteral("Earlier"));
    KTSessionPhotos::writeBursts(earlier, 2, 1, 5);
    const QString shoot = folder(QStringLiteral("Shoot"));
    const int photos = int(KTSessionPhotos::writeBursts(shoot, 20, 30, 61).size());
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({earlier}));
    auto *seeker = catalogue().findChild<KTDuplicatesSeeker *>();
    ASSERT_NE(seeker, nullptr);
    KTAnalysisGate gate(*seeker);

    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    ASSERT_NO_FATAL_FAILURE(addFoldersInSourcesWindow({shoot}));
    ASSERT_NO_FATAL_FAILURE(activateSourcesWindow());
    ASSERT_TRUE(waitUntilTheManagerActivates(*sources().window()));
    const int loads = tasks.count(kTaskDidFinishNotification, kLoadImagesTaskName);
    ShowCounter sourcesShown(sources().window());
    KTProgressWindowController &progress = *mainWindow().progressWindowController();

    QElapsedTimer clock;
    xKey(QStringLiteral("Return"));
    clock.start();
    const std::size_t last = GetParam().moments.size() - 1;
    const int onTheSheet = pressAtMoments(GetParam(), clock, progress, [&](std::size_t key) {
        // However slow the machine, the sheet comes: the last key is pressed on it.
        if (key == last) {
            EXPECT_TRUE(waitUntil([&] { return sheetHasTheKeyboard(progress); }))
                << "the sheet never had the keyboard\n"
                << qPrintable(keyboardReport());
        }
    });
    const bool importedBeforeTheLastKey =
        tasks.count(kTaskDidFinishNotification, kLoadImagesTaskName) > loads;
    gate.open();
    ASSERT_TRUE(waitForTaskEnd(kLoadImagesTaskName, loads + 1, std::chrono::seconds(600)));
    ASSERT_TRUE(waitUntilIdle());
    const qint64 imported = clock.elapsed();

    EXPECT_FALSE(importedBeforeTheLastKey) << "the import was over before the last key";
    EXPECT_GT(onTheSheet, 0);
    EXPECT_EQ(cancels, 0) << "a key pressed Cancel";
    EXPECT_EQ(catalogue().images().size(), photos);
    EXPECT_FALSE(mainWindow().isImageSourcesWindowVisible());
    EXPECT_EQ(sourcesShown.shows, 0) << "the sources window came back over the session";
    EXPECT_FALSE(progress.isSheetShown());
    report(QStringLiteral("%1 pressed %2 times in the first second of an import of %3 photos (%4 on the "
                          "progress sheet, %5 photos held at the analysis), imported in %6 ms")
               .arg(QString::fromLatin1(GetParam().key))
               .arg(GetParam().moments.size())
               .arg(photos)
               .arg(onTheSheet)
               .arg(gate.held())
               .arg(imported));
    ASSERT_TRUE(quit());
}

// Under a real window system, the keys of the review pressed in the first second of a move of the
// picks into a slow folder: none of them stops the move. Every photo is moved, and no result tells
// of a Cancel the user never chose.
TEST_P(KTSpaceOnTheProgressSheetTest, AMoveGoesOnWhateverKeysThePhotographerPresses)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QMap<QString, QByteArray> photos = writePhotos();
    const int total = int(photos.size());
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
    ASSERT_EQ(catalogue().images().size(), total);
    ASSERT_NO_FATAL_FAILURE(pickEveryPhoto());
    KTFileGate gate;
    catalogue().setFileTransfer(gate.transfer());
    ASSERT_TRUE(waitUntilTheManagerActivates(window()));
    const std::size_t alertsBefore = alerts->shown().size();

    QElapsedTimer clock;
    ASSERT_NO_FATAL_FAILURE(startMovePicks());
    clock.start();
    KTProgressWindowController &progress = *mainWindow().progressWindowController();
    ASSERT_TRUE(waitUntil([&] { return sheetHasTheKeyboard(progress); })) << qPrintable(keyboardReport());
    // The folder takes a photo for each key.
    const int onTheSheet = pressAtMoments(GetParam(), clock, progress, [&](std::size_t) { gate.allow(1); });
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !progress.isSheetShown(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(waitUntilIdle());

    EXPECT_EQ(onTheSheet, int(GetParam().moments.size()));
    EXPECT_EQ(cancels, 0) << "a key pressed Cancel";
    EXPECT_FALSE(catalogue().isCurrentTaskCanceled());
    EXPECT_EQ(filesIn(selects()).size(), total);
    EXPECT_TRUE(filesIn(card()).isEmpty());
    // The question before the move, and no result after it: one that went as asked is not told.
    const std::vector<KTAlert> shown = alerts->shown();
    EXPECT_EQ(shown.size(), alertsBefore + 1)
        << "the move told: "
        << (shown.empty() ? std::string()
                          : (shown.back().messageText + u' ' + shown.back().informativeText).toStdString());
    EXPECT_FALSE(mainWindow().isImageSourcesWindowVisible());
    report(QStringLiteral("%1 pressed %2 times in the first second of a move of %3 photos into a slow "
                          "folder: %4 moved")
               .arg(QString::fromLatin1(GetParam().key))
               .arg(onTheSheet)
               .arg(total)
               .arg(filesIn(selects()).size()));
    ASSERT_TRUE(quit());
}

INSTANTIATE_TEST_SUITE_P(Keys, KTSpaceOnTheProgressSheetTest,
                         ::testing::Values(KeysAtMoments{"space", {100, 300, 600, 1000}},
                                           KeysAtMoments{"space", {450, 800}},
                                           KeysAtMoments{"Return", {100, 400, 900}},
                                           KeysAtMoments{"Right", {200, 500, 1000}},
                                           KeysAtMoments{"Down", {150, 700}}),
                         rowName);

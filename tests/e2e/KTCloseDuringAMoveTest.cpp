#include "KTMoveCutShortTest.h"

#include "KTAlert.h"
#include "KTFilesManager.h"
#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTModeShareActions.h"
#include "KTProgressWindowController.h"
#include "KTQuestionOnScreen.h"
#include "KTWindowSystem.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <functional>
#include <memory>
#include <ostream>

namespace {

/// The picks of a session of photos in "Card" moved or copied into "Selects" under a real window
/// system, and the application asked to end while the job runs.
class KTCloseDuringAMoveTest : public KTMoveCutShortTest
{
protected:
    using Operation = KTTransferReport::Operation;

    /// Picks mode, then Copy Picks (Ctrl+Shift+C) into the selects; a copy asks nothing first.
    void startCopyPicks()
    {
        KTModeShareActions::setFolderPanel(
            [](QWidget *, qsizetype, bool, std::function<void(const QString &)> done) { done(selects()); });
        press(Qt::Key_P);
        ASSERT_EQ(mainWindow().UIMode(), kFavoritesUIMode);
        press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    }

    /// Waits until the progress sheet over the window has the keyboard, in the application and
    /// for the window manager.
    void waitUntilTheSheetHasTheKeyboard()
    {
        QWidget *sheet = mainWindow().progressWindowController()->window();
        ASSERT_TRUE(waitUntilItHasTheKeyboard(*sheet)) << "the progress sheet never had the keyboard";
    }

    /// Checks that the application waits for the job, its window and the sheet on screen with a
    /// note that says so.
    void checkTheEndWaits(const char *asked)
    {
        ASSERT_TRUE(waitUntil([&] {
            return seams->terminations() > 0 || mainWindow().isEndWaitingForTransfers();
        })) << asked
            << " did not reach the application";
        drainMainQueue();
        const KTProgressWindowController &progress = *mainWindow().progressWindowController();
        EXPECT_EQ(seams->terminations(), 0) << "the application ended in the middle of the job";
        EXPECT_TRUE(window().isVisible()) << "the window left while the job ran";
        EXPECT_TRUE(progress.isSheetShown());
        EXPECT_EQ(progress.note(), KTMainWindowController::endWaitsForTransfersNote())
            << "the sheet does not say that the application waits";
    }

    /// The next start: it tells `expected`, its session holds exactly the photos in the card and
    /// its store keeps nothing more to tell; a move leaves each photo in one place, a copy leaves
    /// every photo in the card and a copy of each in the selects.
    void checkTheNextStart(const KTTransferReport &expected, const QMap<QString, QByteArray> &photos)
    {
        ASSERT_NO_FATAL_FAILURE(launchAndCheckWhatTheNextStartTells(expected));
        ASSERT_TRUE(quit());
        if (expected.operation == Operation::Move) {
            checkTheStoreFollowsTheFiles(photos);
            return;
        }
        const Stored stored = readStore();
        EXPECT_EQ(stored.imagePaths, filesIn(card()));
        EXPECT_EQ(stored.journalEntries, 0) << "the store still keeps a copy to tell";
        for (const QString &path : filesIn(card()))
            EXPECT_EQ(contentsOf(QDir(selects()).filePath(QFileInfo(path).fileName())), contentsOf(path))
                << "no whole copy of " << qPrintable(path);
    }

    static QByteArray contentsOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

/// How the window manager is asked to close the application's window.
enum class Closing
{
    /// A click on the close button of the window's title bar: the manager closes the window.
    TitleBarButton,
    /// Alt+F4, the manager's close key, where the keyboard is: on the progress sheet.
    CloseKeyOnTheSheet,
};

struct CloseCase
{
    const char *name;
    KTTransferReport::Operation operation;
    Closing closing;
};

void PrintTo(const CloseCase &variant, std::ostream *out)
{
    *out << variant.name;
}

class KTWindowCloseDuringAMoveTest : public KTCloseDuringAMoveTest,
                                     public ::testing::WithParamInterface<CloseCase>
{
protected:
    /// The photos let through before the close.
    static constexpr int kBeforeTheClose = 3;

    /// Where openbox draws the close button of `window`'s title bar: the last square of the bar,
    /// at its right end.
    static QPoint titleBarCloseButton(const QWidget &window)
    {
        const QRect frame = window.frameGeometry();
        const int bar = window.geometry().top() - frame.top();
        return {frame.right() - bar / 2, frame.top() + bar / 2};
    }
};

} // namespace

// Under a real window system, the window manager closes the window while the picks move or copy
// into a slow folder: the window stays, the progress sheet on it with the note, until the job has
// run to its end; then the program ends, its store holding exactly the photos whose files stayed,
// and the next start says how the job ended. Before, the manager's close met a window the sheet
// blocked (or the sheet itself) and went nowhere: the job ended and the application stayed open.
TEST_P(KTWindowCloseDuringAMoveTest, TheEndWaitsForTheJobAndTheNextStartTellsIt)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const CloseCase &variant = GetParam();
    const QMap<QString, QByteArray> photos = writePhotos();
    const int total = int(photos.size());
    KTTransferReport expected;
    expected.operation = variant.operation;
    expected.folder = selects();
    expected.total = total;
    expected.transferred = total;

    if (launchNumber() == 2) {
        checkTheNextStart(expected, photos);
        return;
    }

    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
    ASSERT_EQ(catalogue().images().size(), total);
    ASSERT_NO_FATAL_FAILURE(pickEveryPhoto());
    KTFileGate gate;
    catalogue().setFileTransfer(gate.transfer());
    if (variant.operation == Operation::Move)
        ASSERT_NO_FATAL_FAILURE(startMovePicks());
    else
        ASSERT_NO_FATAL_FAILURE(startCopyPicks());
    gate.allow(kBeforeTheClose);
    ASSERT_TRUE(waitUntil([&] { return gate.landed() == kBeforeTheClose && gate.isHolding(); }));
    ASSERT_NO_FATAL_FAILURE(waitUntilTheSheetHasTheKeyboard());

    if (variant.closing == Closing::TitleBarButton)
        xClickAt(titleBarCloseButton(window()));
    else
        xKey(QStringLiteral("alt+F4"));
    ASSERT_NO_FATAL_FAILURE(checkTheEndWaits("the window manager's close"));

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return seams->terminations() == 1; }, std::chrono::seconds(120)))
        << "the program did not end after the job";
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(filesIn(selects()).size(), total);
    ASSERT_TRUE(endAsTheProgramDoes(std::chrono::seconds(60)));

    // The store alone holds the photos that stayed, and the job for the next start to tell.
    const Stored stored = readStore();
    EXPECT_EQ(stored.imagePaths, filesIn(card()));
    EXPECT_EQ(stored.journalEntries, 1);
    EXPECT_TRUE(launchAgain());
}

INSTANTIATE_TEST_SUITE_P(
    Closings, KTWindowCloseDuringAMoveTest,
    ::testing::Values(
        CloseCase{"MoveClosedByTheTitleBar", KTTransferReport::Operation::Move, Closing::TitleBarButton},
        CloseCase{"MoveClosedByAltF4", KTTransferReport::Operation::Move, Closing::CloseKeyOnTheSheet},
        CloseCase{"CopyClosedByTheTitleBar", KTTransferReport::Operation::Copy, Closing::TitleBarButton},
        CloseCase{"CopyClosedByAltF4", KTTransferReport::Operation::Copy, Closing::CloseKeyOnTheSheet}),
    [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

// Under a real window system, Ctrl+Q while the copy of the picks asks about a name already taken
// in the destination: the question keeps the keyboard and takes its answer, the quit is kept (the
// sheet under the question says that the application quits once the copy ends), the copy goes on
// as answered (under a unique name) to its end, and then the program ends; the next start tells
// the copy. Before, the key went nowhere and the application stayed open after the copy.
TEST_F(KTCloseDuringAMoveTest, CtrlQAtTheNameQuestionIsKeptUntilTheJobEnds)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    // The card keeps its photos through a copy: they are the session at both starts.
    const QMap<QString, QByteArray> photos = writePhotos();
    const QStringList session = filesIn(card());
    const int total = int(session.size());
    // A file of the name of one photo waits in the destination.
    const QString taken = QFileInfo(session.last()).fileName();
    KTTransferReport expected;
    expected.operation = Operation::Copy;
    expected.folder = selects();
    expected.total = total;
    expected.transferred = total;
    expected.renamed = {
        {taken, QFileInfo(KTFilesManager::uniqueNameCandidate(selects(), taken, 1)).fileName()}};

    if (launchNumber() == 2) {
        checkTheNextStart(expected, photos);
        return;
    }

    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
    ASSERT_NO_FATAL_FAILURE(pickEveryPhoto());
    ASSERT_TRUE(QFile::copy(QDir(card()).filePath(taken), QDir(selects()).filePath(taken)));
    // The real question of the name taken; every other alert has its scripted answer.
    const auto question = std::make_shared<KTQuestionOnScreen>(
        alerts, [](const KTAlert &alert) { return alert.showsSuppressionButton; },
        [this](QMessageBox &box) {
            ASSERT_TRUE(waitUntilItHasTheKeyboard(box)) << "the question never had the keyboard";
            xKey(QStringLiteral("ctrl+q"));
            checkTheEndWaits("Ctrl+Q at the question");
            EXPECT_TRUE(box.isVisible()) << "the quit took the question away";
            QAbstractButton *unique = nullptr;
            for (QAbstractButton *button : box.buttons()) {
                if (button->text() == KTFilesManager::tr("Use unique names"))
                    unique = button;
            }
            ASSERT_NE(unique, nullptr);
            xClickAt(unique->mapToGlobal(unique->rect().center()));
        });
    const std::shared_ptr<KTAlertPresenter> scripted = KTAlertPresenter::install(question);
    ASSERT_NO_FATAL_FAILURE(startCopyPicks());

    ASSERT_TRUE(waitUntil([&] { return seams->terminations() == 1; }, std::chrono::seconds(120)))
        << "the program did not end after the copy";
    KTAlertPresenter::install(scripted);
    EXPECT_EQ(question->asked(), 1);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(filesIn(selects()).size(), total + 1);
    ASSERT_TRUE(endAsTheProgramDoes(std::chrono::seconds(60)));

    const Stored stored = readStore();
    EXPECT_EQ(stored.imagePaths, filesIn(card()));
    EXPECT_EQ(stored.journalEntries, 1);
    EXPECT_TRUE(launchAgain());
}

#include "KTMoveCutShortTest.h"

#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTProgressWindowController.h"
#include "KTWindowSystem.h"
#include "KTAbstractButton.h"

namespace {

class KTMoveCutShortByQuitTest : public KTMoveCutShortTest, public ::testing::WithParamInterface<bool>
{
protected:
    /// The user chooses Cancel in the progress sheet after Ctrl+Q, or lets the move run to its end.
    static bool cancels() { return GetParam(); }
    /// The photos let through before Ctrl+Q.
    static constexpr int kBeforeTheQuit = 3;
};

} // namespace

// Under a real window system, Ctrl+Q while the picks move into a slow folder: the window stays, the
// progress sheet on it with a note, until the move has ended as the user chooses (stopped after the
// photo under way by Cancel in the sheet, or run to its end); then the program ends, its store
// holding exactly the photos whose files stayed. The next start says how many photos moved where
// and that the others stayed in the session, and its session holds those others, each where its
// file is.
TEST_P(KTMoveCutShortByQuitTest, MoveCutShortByCtrlQEndsAsTheUserChoosesAndTheNextStartTellsIt)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QMap<QString, QByteArray> photos = writePhotos();
    const int total = int(photos.size());
    // Stopped: the photos let through before Ctrl+Q and the one under way then.
    const int moved = cancels() ? kBeforeTheQuit + 1 : total;
    KTTransferReport expected;
    expected.operation = KTTransferReport::Operation::Move;
    expected.folder = selects();
    expected.total = total;
    expected.transferred = moved;
    expected.cancelled = total - moved;

    if (launchNumber() == 2) {
        ASSERT_NO_FATAL_FAILURE(launchAndCheckWhatTheNextStartTells(expected));
        ASSERT_TRUE(quit());
        checkTheStoreFollowsTheFiles(photos);
        return;
    }

    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
    ASSERT_EQ(catalogue().images().size(), total);
    ASSERT_NO_FATAL_FAILURE(pickEveryPhoto());
    KTFileGate gate;
    catalogue().setFileTransfer(gate.transfer());
    ASSERT_NO_FATAL_FAILURE(startMovePicks());
    gate.allow(kBeforeTheQuit);
    ASSERT_TRUE(waitUntil([&] { return gate.landed() == kBeforeTheQuit && gate.isHolding(); }));
    // Each photo has left the session with its file.
    ASSERT_TRUE(waitUntil([&] { return catalogue().images().size() == total - kBeforeTheQuit; }));

    // Ctrl+Q where the keyboard is: on the progress sheet over the window.
    KTProgressWindowController &progress = *mainWindow().progressWindowController();
    QWidget *sheet = progress.window();
    ASSERT_TRUE(waitUntilItHasTheKeyboard(*sheet)) << "the progress sheet never had the keyboard";
    xKey(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(waitUntil([&] {
        return seams->terminations() > 0 || mainWindow().isEndWaitingForTransfers();
    })) << "Ctrl+Q did not reach the application";
    drainMainQueue();
    EXPECT_EQ(seams->terminations(), 0) << "the application ended in the middle of the move";
    EXPECT_TRUE(window().isVisible()) << "the window left while the move ran";
    EXPECT_TRUE(progress.isSheetShown());
    EXPECT_FALSE(progress.note().isEmpty()) << "the sheet does not say that the application waits";
    if (cancels()) {
        KTAbstractButton *cancel = progress.cancelButton();
        ASSERT_TRUE(cancel->isVisible());
        xClickAt(cancel->mapToGlobal(cancel->rect().center()));
        ASSERT_TRUE(waitUntil([&] { return catalogue().isCurrentTaskCanceled(); }))
            << "Cancel did not stop the move";
    }
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return seams->terminations() == 1; }, std::chrono::seconds(120)))
        << "the program did not end after the move";
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(filesIn(selects()).size(), moved);
    ASSERT_TRUE(endAsTheProgramDoes(std::chrono::seconds(60)));

    // The store alone holds the photos that stayed, and the move for the next start to tell.
    const Stored stored = readStore();
    EXPECT_EQ(stored.imagePaths, filesIn(card()));
    EXPECT_EQ(stored.journalEntries, 1);
    report(QStringLiteral("Ctrl+Q during a move of %1 photos, %2: %3 moved, %4 stayed")
               .arg(total)
               .arg(cancels() ? QStringLiteral("then Cancel") : QStringLiteral("let run to its end"))
               .arg(moved)
               .arg(total - moved));
    EXPECT_TRUE(launchAgain());
}

INSTANTIATE_TEST_SUITE_P(Choices, KTMoveCutShortByQuitTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Cancelled") : std::string("RunToItsEnd");
                         });

#include "KTMoveCutShortTest.h"

#include "KTAlert.h"
#include "KTImageStorage.h"
#include "KTImageTrasher.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTProgressWindowController.h"
#include "KTTransferResult.h"
#include "KTWorkspace.h"

#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

/// The rejects of a session of photos in "Card" (every other photo) moved to the Trash, and what
/// the store, the card and the Trash hold after.
class KTTrashOfRejectsTest : public KTMoveCutShortTest
{
protected:
    static QString trashedFiles() { return KTWorkspace::homeTrashPath() + QStringLiteral("/files"); }
    /// The photos of the session, on the card or in the Trash (written once per home).
    static int writeSession() { return int(writePhotos().size() + filesIn(trashedFiles()).size()); }
    /// The photos the session rejects: every other one, the first among them.
    static int rejectsOf(int photos) { return (photos + 1) / 2; }

    /// Rejects every other photo of the session, one at a time in the timeline's single image.
    void rejectEveryOtherPhoto()
    {
        press(Qt::Key_T);
        press(Qt::Key_3, Qt::ControlModifier);
        const qsizetype photos = catalogue().images().size();
        for (qsizetype i = 0; i < photos; ++i) {
            if (i > 0)
                press(Qt::Key_Right);
            if (i % 2 == 0)
                press(Qt::Key_R, Qt::ControlModifier);
        }
        ASSERT_EQ(rejectedNames().size(), rejectsOf(int(photos)));
        ASSERT_TRUE(waitUntilIdle());
    }

    /// Rejects mode, every reject selected, Move to Trash (Ctrl+Shift+Delete), its question
    /// answered Ok.
    void startTrashingTheRejects()
    {
        press(Qt::Key_J);
        ASSERT_EQ(mainWindow().UIMode(), kTrashUIMode);
        alerts->answer(KTAlert::kDefaultReturn);
        press(Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    }
};

/// When the kill comes, counted in the files of the trash.
enum class Moment
{
    /// Half of the rejects' files are in the Trash; the next one is about to go.
    MidWay,
    /// Every file is in the Trash and every record has left the session; none of that is in the
    /// store yet.
    AfterTheLastFile,
};

/// Set in the process that runs the session and is killed: the moment, as a number.
const char kMomentVariable[] = "VS_TRASH_KILLED_AT";

class KTTrashCutShortTest : public KTTrashOfRejectsTest, public ::testing::WithParamInterface<Moment>
{
protected:
    /// The rejects in the Trash when the kill came.
    static int trashedAt(Moment moment, int rejects)
    {
        return moment == Moment::MidWay ? rejects / 2 : rejects;
    }

    /// The session of the killed process: the rejects moved to the Trash, the kill at `moment`.
    /// From the first file on, no write reaches the store (as when the kill comes before the
    /// prompt save), so the store holds what it held as the trash began.
    void runTheSessionUntilTheKill(Moment moment)
    {
        ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
        ASSERT_NO_FATAL_FAILURE(rejectEveryOtherPhoto());
        // The store holds the session and its rejects as the trash begins.
        ASSERT_TRUE(waitUntil([&] { return !catalogue().hasChanges(); }));
        const int half = trashedAt(Moment::MidWay, int(rejectedNames().size()));
        auto held = std::make_shared<std::atomic<bool>>(false);
        catalogue().setStoreRecordWriteHook([held](qsizetype) { return !held->load(); });
        auto files = std::make_shared<std::atomic<int>>(0);
        catalogue().setFileRecycler([moment, half, held, files](const QString &path, QString *error) {
            held->store(true);
            if (moment == Moment::MidWay && ++*files == half + 1)
                killThisProcess();
            return KTWorkspace::sharedWorkspace().recycle(path, error);
        });
        ASSERT_NO_FATAL_FAILURE(startTrashingTheRejects());
        ASSERT_TRUE(waitUntil([&] { return rejectedNames().isEmpty(); }));
        ASSERT_TRUE(waitUntilIdle());
        if (moment == Moment::AfterTheLastFile)
            killThisProcess();
    }
};

} // namespace

// The program is killed (SIGKILL) while it moves the rejects of its session to the Trash, before
// the store holds what the trash did: midway, and once every file has gone and every record has
// left the session. The next start says how many photos went to the Trash and that the others stay
// in the session; its store then holds exactly the photos still on the card, none naming a missing
// file, and the rejects the trash did not reach are still rejected.
TEST_P(KTTrashCutShortTest, TrashCutShortByAKillIsSettledAndToldAtTheNextStart)
{
    const Moment moment = GetParam();
    const int photos = writeSession();
    const int rejects = rejectsOf(photos);
    const int trashed = trashedAt(moment, rejects);

    if (qEnvironmentVariableIsSet(kMomentVariable)) {
        ASSERT_NO_FATAL_FAILURE(runTheSessionUntilTheKill(moment));
        ADD_FAILURE() << "the trash ended without the kill";
        return;
    }
    if (launchNumber() == 2) {
        KTTransferReport expected;
        expected.operation = KTTransferReport::Operation::Trash;
        expected.total = rejects;
        expected.transferred = trashed;
        expected.cutShort = true;
        ASSERT_NO_FATAL_FAILURE(launchAndCheckWhatTheNextStartTells(expected));
        EXPECT_EQ(rejectedNames().size(), rejects - trashed);
        ASSERT_TRUE(quit());
        return;
    }

    // The session runs in a process of its own over this home, and dies there.
    ASSERT_NO_FATAL_FAILURE(runInAProcessThatIsKilled(kMomentVariable, QString::number(int(moment))));
    ASSERT_EQ(filesIn(trashedFiles()).size(), trashed);
    ASSERT_EQ(filesIn(card()).size(), photos - trashed);
    const Stored killed = readStore();
    report(QStringLiteral("killed with %1 of %2 rejects in the Trash: the store held %3 images and %4 "
                          "journal entries")
               .arg(trashed)
               .arg(rejects)
               .arg(killed.imagePaths.size())
               .arg(killed.journalEntries));

    EXPECT_TRUE(launchAgain());
    const Stored stored = readStore();
    EXPECT_EQ(stored.imagePaths, filesIn(card())) << "the store does not hold exactly the photos on the card";
    EXPECT_EQ(stored.journalEntries, 0) << "the store still keeps a trash to tell";
}

INSTANTIATE_TEST_SUITE_P(Moments, KTTrashCutShortTest,
                         ::testing::Values(Moment::MidWay, Moment::AfterTheLastFile),
                         [](const ::testing::TestParamInfo<Moment> &info) {
                             return std::string(info.param == Moment::MidWay ? "MidWay" : "AfterTheLastFile");
                         });

namespace {

/// Holds each file of a trash until the test lets them all through; `refused` is refused then.
class KTRecyclerGate
{
public:
    explicit KTRecyclerGate(QString refused) : m_state(std::make_shared<State>())
    {
        m_state->refused = refused;
    }
    /// Lets every file through: a job never waits for a gate that has gone.
    ~KTRecyclerGate() { open(); }
    KTRecyclerGate(const KTRecyclerGate &) = delete;
    KTRecyclerGate &operator=(const KTRecyclerGate &) = delete;

    KTImageTrasher::Recycler recycler() const
    {
        return [state = m_state](const QString &path, QString *error) {
            {
                std::unique_lock lock(state->mutex);
                state->holding = true;
                state->changed.wait(lock, [&] { return state->open; });
            }
            if (QFileInfo(path).fileName() == state->refused) {
                *error = QStringLiteral("refused");
                return false;
            }
            return KTWorkspace::sharedWorkspace().recycle(path, error);
        };
    }
    void open()
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    bool isHolding() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->holding;
    }

private:
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool open = false;
        QString refused;
    };
    std::shared_ptr<State> m_state;
};

/// Whether a file of the trash is refused (its failure is then kept for the next start).
class KTTrashQuitTest : public KTTrashOfRejectsTest, public ::testing::WithParamInterface<bool>
{
protected:
    static bool aFileIsRefused() { return GetParam(); }
};

} // namespace

// Ctrl+Q while the rejects go to the Trash: the window stays until the trash has ended, then the
// program ends, its store holding exactly the photos still on the card. A file the trash could not
// take is not told in an alert the end would cut short: the next start tells it, with the count of
// the photos that went; a trash that took every file leaves nothing to tell.
TEST_P(KTTrashQuitTest, CtrlQDuringATrashEndsOnceTheTrashHasEnded)
{
    const int photos = writeSession();
    const int rejects = rejectsOf(photos);
    KTTransferReport expected;
    expected.operation = KTTransferReport::Operation::Trash;
    expected.total = rejects;
    expected.transferred = aFileIsRefused() ? rejects - 1 : rejects;
    if (aFileIsRefused())
        expected.failures = QStringList{QStringLiteral("1 image could not be moved to the trash: refused")};

    if (launchNumber() == 2) {
        ASSERT_NO_FATAL_FAILURE(launch());
        if (aFileIsRefused()) {
            ASSERT_TRUE(waitUntil([&] { return !alerts->shown().empty(); })) << "the next start said nothing";
        }
        ASSERT_TRUE(waitUntilIdle());
        const std::vector<KTAlert> shown = alerts->shown();
        ASSERT_EQ(shown.size(), aFileIsRefused() ? 1u : 0u);
        if (aFileIsRefused()) {
            EXPECT_EQ(shown[0].messageText, KTTransferResult::nextStartMessage(expected));
            EXPECT_EQ(shown[0].informativeText, KTTransferResult::nextStartAlert(expected).informativeText)
                << shown[0].informativeText.toStdString();
        }
        ASSERT_TRUE(quit());
        const Stored stored = readStore();
        EXPECT_EQ(stored.imagePaths, filesIn(card()));
        EXPECT_EQ(stored.journalEntries, 0) << "the store still keeps a trash to tell";
        return;
    }

    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
    ASSERT_NO_FATAL_FAILURE(rejectEveryOtherPhoto());
    QStringList rejected = rejectedNames();
    KTRecyclerGate gate(aFileIsRefused() ? rejected.last() : QString());
    catalogue().setFileRecycler(gate.recycler());
    ASSERT_NO_FATAL_FAILURE(startTrashingTheRejects());
    ASSERT_TRUE(waitUntil([&] { return gate.isHolding(); }));

    press(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] {
        return seams->terminations() > 0 || mainWindow().isEndWaitingForTransfers();
    })) << "Ctrl+Q did not reach the application";
    drainMainQueue();
    EXPECT_EQ(seams->terminations(), 0) << "the application ended in the middle of the trash";
    EXPECT_TRUE(window().isVisible()) << "the window left while the trash ran";
    // A trash has no progress of its own: a sheet says what the end waits for.
    const KTProgressWindowController &progress = *mainWindow().progressWindowController();
    EXPECT_TRUE(waitUntil([&] { return progress.isSheetShown(); })) << "nothing says that the end waits";
    EXPECT_EQ(progress.note(), KTMainWindowController::endWaitsForTrashNote());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return seams->terminations() == 1; }))
        << "the program did not end after the trash";
    EXPECT_EQ(alerts->shown().size(), 1u)
        << "an alert came after the question: " << qPrintable(alerts->shown().back().messageText);
    EXPECT_EQ(filesIn(trashedFiles()).size(), expected.transferred);
    ASSERT_TRUE(endAsTheProgramDoes(std::chrono::seconds(60)));

    const Stored stored = readStore();
    EXPECT_EQ(stored.imagePaths, filesIn(card()));
    EXPECT_EQ(stored.journalEntries, aFileIsRefused() ? 1 : 0);
    EXPECT_TRUE(launchAgain());
}

INSTANTIATE_TEST_SUITE_P(Files, KTTrashQuitTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("OneRefused") : std::string("AllTaken");
                         });

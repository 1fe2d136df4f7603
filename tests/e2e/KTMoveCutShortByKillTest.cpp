#include "KTMoveCutShortTest.h"

#include "KTCatalogModel.h"
#include "KTDispatch.h"
#include "KTFilesManager.h"
#include "KTImageStorage.h"
#include "KTObjectContext.h"
#include "KTStoreObject.h"
#include "KTTasksNotifier.h"

#include <atomic>

namespace {

/// When the kill comes, counted in the files of the move.
enum class Moment
{
    /// The move has noted itself in the store, and touches its first file.
    BeforeAnyFile,
    /// Half of the photos have moved and the store holds it; the next file is about to be touched.
    MidWay,
    /// The file after the first half has landed; its record has not left the session yet.
    BetweenALandingAndItsSave,
    /// Every file has landed and every record has left the store; the job's end is not in it yet.
    AfterTheLastFile,
};

/// Set in the process that runs the session and is killed: the moment, as a number.
const char kMomentVariable[] = "VS_MOVE_KILLED_AT";

class KTMoveCutShortByKillTest : public KTMoveCutShortTest, public ::testing::WithParamInterface<Moment>
{
protected:
    /// The photos moved when the kill came.
    static int movedAt(Moment moment, int total)
    {
        switch (moment) {
        case Moment::BeforeAnyFile:
            return 0;
        case Moment::MidWay:
            return total / 2;
        case Moment::BetweenALandingAndItsSave:
            return total / 2 + 1;
        case Moment::AfterTheLastFile:
            break;
        }
        return total;
    }

    /// The session of the killed process: every photo picked and moved, the kill at `moment`.
    void runTheSessionUntilTheKill(Moment moment, int total)
    {
        ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
        ASSERT_NO_FATAL_FAILURE(pickEveryPhoto());
        const int half = total / 2;
        auto files = std::make_shared<std::atomic<int>>(0);
        catalogue().setFileTransfer(
            [moment, half, files](KTImageMover::Operation, const QString &source, const QString &folder,
                                  const std::function<QString(quint64)> &candidates, QString *error) {
                const int file = ++*files;
                if (moment == Moment::BeforeAnyFile)
                    killThisProcess();
                if (moment == Moment::MidWay && file == half + 1) {
                    // Everything before this file is in the store.
                    runOnMainSync([] { KTImageStorage::sharedStorage()->saveChangesOrReturnError(); });
                    killThisProcess();
                }
                const QString landed = KTFilesManager::moveFileToFreeName(source, folder, candidates, error);
                if (moment == Moment::BetweenALandingAndItsSave && file == half + 1)
                    killThisProcess();
                return landed;
            });
        // The last record leaves the main context with the save of its file's job step; the job's
        // end comes to the main thread after the job posted here.
        KTObservationToken lastRecord;
        if (moment == Moment::AfterTheLastFile) {
            auto deleted = std::make_shared<int>(0);
            lastRecord = catalogue().managedObjectContext()->addObjectsDidChangeObserver(
                [deleted, total](const KTObjectsDidChange &change) {
                    for (const KTStoreObject *object : change.deleted)
                        *deleted += object->entity().name() == kImageEntityName;
                    if (*deleted == total) {
                        postToMain([] {
                            KTImageStorage::sharedStorage()->saveChangesOrReturnError();
                            killThisProcess();
                        });
                    }
                });
        }
        ASSERT_NO_FATAL_FAILURE(startMovePicks());
        ASSERT_TRUE(waitForTaskEnd(kMovingItemsTaskName));
    }
};

} // namespace

// The program is killed (SIGKILL) during a move of every photo of its session into a folder: before
// it touched a file, midway with the store holding what moved, between a file's landing and its
// record's leaving, and after the last file. Each photo is whole in exactly one place; the next
// start says how many photos moved to which folder and that the others stayed in the session, and
// its store then holds exactly the photos whose files did not move, none naming a missing file.
TEST_P(KTMoveCutShortByKillTest, MoveCutShortByAKillIsSettledAndToldAtTheNextStart)
{
    const Moment moment = GetParam();
    const QMap<QString, QByteArray> photos = writePhotos();
    const int total = int(photos.size());
    const int moved = movedAt(moment, total);

    if (qEnvironmentVariableIsSet(kMomentVariable)) {
        ASSERT_NO_FATAL_FAILURE(runTheSessionUntilTheKill(moment, total));
        ADD_FAILURE() << "the move ended without the kill";
        return;
    }
    if (launchNumber() == 2) {
        KTTransferReport expected;
        expected.operation = KTTransferReport::Operation::Move;
        expected.folder = selects();
        expected.total = total;
        expected.transferred = moved;
        expected.cutShort = true;
        ASSERT_NO_FATAL_FAILURE(launchAndCheckWhatTheNextStartTells(expected));
        ASSERT_TRUE(quit());
        return;
    }

    // The session runs in a process of its own over this home, and dies there.
    ASSERT_NO_FATAL_FAILURE(runInAProcessThatIsKilled(kMomentVariable, QString::number(int(moment))));
    EXPECT_EQ(filesIn(selects()).size(), moved);
    const Stored killed = readStore();
    report(QStringLiteral("killed with %1 of %2 photos moved: the store held %3 images and %4 journal "
                          "entries")
               .arg(moved)
               .arg(total)
               .arg(killed.imagePaths.size())
               .arg(killed.journalEntries));

    EXPECT_TRUE(launchAgain());
    checkTheStoreFollowsTheFiles(photos);
}

namespace {

std::string momentName(const ::testing::TestParamInfo<Moment> &info)
{
    switch (info.param) {
    case Moment::BeforeAnyFile:
        return "BeforeAnyFile";
    case Moment::MidWay:
        return "MidWay";
    case Moment::BetweenALandingAndItsSave:
        return "BetweenALandingAndItsSave";
    case Moment::AfterTheLastFile:
        break;
    }
    return "AfterTheLastFile";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Moments, KTMoveCutShortByKillTest,
                         ::testing::Values(Moment::BeforeAnyFile, Moment::MidWay,
                                           Moment::BetweenALandingAndItsSave, Moment::AfterTheLastFile),
                         momentName);

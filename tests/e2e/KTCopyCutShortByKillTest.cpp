#include "KTMoveCutShortTest.h"

#include "KTAlert.h"
#include "KTDispatch.h"
#include "KTFilesManager.h"
#include "KTImageStorage.h"
#include "KTTasksNotifier.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>

namespace {

/// When the kill comes, counted in the files of the copy.
enum class Moment
{
    /// The copy has noted itself in the store, and touches its first file.
    BeforeAnyFile,
    /// The first copy has landed.
    AfterTheFirstFile,
    /// The store holds the copy as it was after half of the photos; two more have landed since.
    TwoFilesAfterASave,
    /// The last copy has landed; the job's end is not in the store.
    AfterTheLastFile,
};

/// Set in the process that runs the session and is killed: the moment, as a number.
const char kMomentVariable[] = "VS_COPY_KILLED_AT";

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                                          : QByteArray();
}

class KTCopyCutShortByKillTest : public KTMoveCutShortTest, public ::testing::WithParamInterface<Moment>
{
protected:
    /// The photo that the selects hold before the copy, under its own name and with its bytes.
    static QString photoThereBefore()
    {
        return QDir(selects()).filePath(QFileInfo(filesIn(card()).first()).fileName());
    }

    /// The whole copies of the photos in the selects (not the file there before): each file there
    /// that holds a photo's bytes. Fails the test for a file that holds none.
    static int copiesInSelects()
    {
        QSet<QByteArray> photos;
        for (const QString &path : filesIn(card()))
            photos.insert(digestOf(path));
        int copies = 0;
        for (const QString &path : filesIn(selects())) {
            if (path == photoThereBefore())
                continue;
            EXPECT_TRUE(photos.contains(digestOf(path)))
                << qPrintable(path) << " is no whole copy of a photo";
            ++copies;
        }
        return copies;
    }

    /// The session of the killed process: every photo picked and copied, the kill at `moment`.
    void runTheSessionUntilTheKill(Moment moment, int total)
    {
        ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
        ASSERT_NO_FATAL_FAILURE(pickEveryPhoto());
        const int half = total / 2;
        auto files = std::make_shared<std::atomic<int>>(0);
        catalogue().setFileTransfer([moment, half, total, files](
                                        KTImageMover::Operation, const QString &source, const QString &folder,
                                        const std::function<QString(quint64)> &candidates, QString *error) {
            const int file = ++*files;
            if (moment == Moment::BeforeAnyFile)
                killThisProcess();
            if (moment == Moment::TwoFilesAfterASave && file == half + 1) {
                // Everything before this file is in the store.
                runOnMainSync([] { KTImageStorage::sharedStorage()->saveChangesOrReturnError(); });
            }
            const QString landed = KTFilesManager::copyFileToFreeName(source, folder, candidates, error);
            if ((moment == Moment::AfterTheFirstFile && file == 1) ||
                (moment == Moment::TwoFilesAfterASave && file == half + 2) ||
                (moment == Moment::AfterTheLastFile && file == total))
                killThisProcess();
            return landed;
        });
        // The photo there before: its name is taken, and every such name goes to a unique one.
        alerts->answer(KTAlert::kOtherReturn, true);
        ASSERT_NO_FATAL_FAILURE(startCopyPicks());
        ASSERT_TRUE(waitForTaskEnd(kCopyItemsTaskName));
    }
};

} // namespace

// The program is killed (SIGKILL) during a copy of every photo of its session into a folder that
// already holds one of them: before it touched a file, after the first copy, two copies after the
// store was last written, and after the last copy. The next start says that as many photos were
// copied as the folder holds whole copies of (not the one there before), and the session keeps
// every photo.
TEST_P(KTCopyCutShortByKillTest, CopyCutShortByAKillIsToldByTheCopiesThere)
{
    const Moment moment = GetParam();
    writePhotos();
    // The card's photos: the selects may hold copies under other names.
    const int total = int(filesIn(card()).size());

    if (qEnvironmentVariableIsSet(kMomentVariable)) {
        ASSERT_NO_FATAL_FAILURE(runTheSessionUntilTheKill(moment, total));
        ADD_FAILURE() << "the copy ended without the kill";
        return;
    }
    if (launchNumber() == 2) {
        KTTransferReport expected;
        expected.operation = KTTransferReport::Operation::Copy;
        expected.folder = selects();
        expected.total = total;
        expected.transferred = copiesInSelects();
        expected.cutShort = true;
        report(QStringLiteral("the next start tells %1 photos copied of %2")
                   .arg(expected.transferred)
                   .arg(total));
        ASSERT_NO_FATAL_FAILURE(launchAndCheckWhatTheNextStartTells(expected));
        ASSERT_TRUE(quit());
        return;
    }

    ASSERT_TRUE(QFile::copy(filesIn(card()).first(), photoThereBefore()));
    // The session runs in a process of its own over this home, and dies there.
    ASSERT_NO_FATAL_FAILURE(runInAProcessThatIsKilled(kMomentVariable, QString::number(int(moment))));
    const int copied = copiesInSelects();
    switch (moment) {
    case Moment::BeforeAnyFile:
        EXPECT_EQ(copied, 0);
        break;
    case Moment::AfterTheFirstFile:
        EXPECT_EQ(copied, 1);
        break;
    case Moment::TwoFilesAfterASave:
        EXPECT_EQ(copied, total / 2 + 2);
        break;
    case Moment::AfterTheLastFile:
        EXPECT_EQ(copied, total);
        break;
    }
    EXPECT_EQ(digestOf(photoThereBefore()), digestOf(filesIn(card()).first()))
        << "the photo there before changed";
    EXPECT_TRUE(launchAgain());
}

namespace {

std::string momentName(const ::testing::TestParamInfo<Moment> &info)
{
    switch (info.param) {
    case Moment::BeforeAnyFile:
        return "BeforeAnyFile";
    case Moment::AfterTheFirstFile:
        return "AfterTheFirstFile";
    case Moment::TwoFilesAfterASave:
        return "TwoFilesAfterASave";
    case Moment::AfterTheLastFile:
        break;
    }
    return "AfterTheLastFile";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Moments, KTCopyCutShortByKillTest,
                         ::testing::Values(Moment::BeforeAnyFile, Moment::AfterTheFirstFile,
                                           Moment::TwoFilesAfterASave, Moment::AfterTheLastFile),
                         momentName);

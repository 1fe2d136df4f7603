#include "KTImageMover.h"

#include "KTCancelablePerformer.h"
#include "KTCatalogModel.h"
#include "KTDispatch.h"
#include "KTFileExistenceMonitor.h"
#include "KTFilesManager.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTObjectContext.h"
#include "KTSessionFixtures.h"
#include "KTTaskRecorder.h"
#include "KTTasksNotifier.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"
#include "KTTransferJournal.h"
#include "KTTransferMO.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace {

/// A main context with images whose files live in "from", a destination folder "to", and a mover
/// that counts its undo-stack clearings.
struct MoverFixture
{
    QTemporaryDir dir;
    std::shared_ptr<KTObjectContext> context =
        KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
    QObject sender;
    KTTaskRecorder tasks{&sender};
    int undoClearings = 0;
    KTImageMover mover{context, &sender, [this] { ++undoClearings; }};

    MoverFixture()
    {
        QDir(dir.path()).mkdir("from");
        QDir(dir.path()).mkdir("to");
    }
    QString from(const QString &name) const { return dir.filePath("from/" + name); }
    QString to(const QString &name) const { return dir.filePath("to/" + name); }

    /// An image record for "from/<name>" (the file is written when `content` is set), with an
    /// optional JPEG twin.
    KTImageMO *addImage(const QString &name, const QByteArray &content, const QString &jpegName = {})
    {
        return addImageAt(from(name), content, jpegName.isEmpty() ? QString() : from(jpegName));
    }
    /// The same for a file anywhere (its folder is made).
    KTImageMO *addImageAt(const QString &path, const QByteArray &content, const QString &jpegPath = {})
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!content.isNull())
            writeFile(path, content);
        auto *image = context->insert<KTImageMO>(kImageEntityName);
        image->setPath(path);
        if (!jpegPath.isEmpty()) {
            writeFile(jpegPath, content + " jpeg");
            image->setDuplicateImagePath(jpegPath);
        }
        return image;
    }
    bool waitForTask(const QString &name)
    {
        return waitUntil(
            [&] { return tasks.count(kTaskDidFinishNotification, name) == 1 && undoClearings == 1; });
    }
    QStringList destinationFiles() const { return QDir(to(QString())).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST(KTImageMoverTest, CopiesTakeTheNextFreeNumberedNameAndKeepTheRecords)
{
    MoverFixture f;
    KTImageMO *raw = f.addImage("IMG_0001.CR2", "raw", "IMG_0001.JPG");
    KTImageMO *plain = f.addImage("a.b.png", "png");
    writeFile(f.to("IMG_0001.CR2"), "taken");
    writeFile(f.to("IMG_0001 2.CR2"), "taken too");
    writeFile(f.to("a.b.png"), "taken");
    f.context->save();

    f.mover.copyImages({raw, plain}, f.to(QString()));
    ASSERT_TRUE(f.waitForTask(kCopyItemsTaskName));
    // The pair keeps one stem: its JPEG takes the RAW's suffix although its own plain name is free.
    EXPECT_EQ(f.destinationFiles(), (QStringList{"IMG_0001 2.CR2", "IMG_0001 3.CR2", "IMG_0001 3.JPG",
                                                 "IMG_0001.CR2", "a.b 2.png", "a.b.png"}));
    EXPECT_EQ(readFile(f.to("IMG_0001 3.CR2")), "raw");
    EXPECT_EQ(readFile(f.to("IMG_0001.CR2")), "taken");
    EXPECT_EQ(readFile(f.to("IMG_0001 3.JPG")), "raw jpeg");
    EXPECT_EQ(readFile(f.to("a.b 2.png")), "png");
    EXPECT_FALSE(raw->isDeleted());
    EXPECT_EQ(raw->path(), f.from("IMG_0001.CR2"));
    EXPECT_FALSE(f.context->hasChanges());
    EXPECT_EQ(f.tasks.trail(),
              (QStringList{"TaskDidStart:Copying Images", "TaskStepsDidCalculate", "StepDidExecute",
                           "StepDidExecute", "TaskDidFinish:Copying Images"}));
}

TEST(KTImageMoverTest, MovingDeletesTheRecordsOfMovedFilesOnlyAndLogsFailures)
{
    MoverFixture f;
    KTImageMO *pair = f.addImage("IMG_0002.CR2", "raw", "IMG_0002.JPG");
    KTImageMO *missing = f.addImage("gone.jpg", QByteArray());
    KTImageMO *clash = f.addImage("IMG_0003.jpg", "third");
    writeFile(f.to("IMG_0002.JPG"), "taken");
    writeFile(f.to("IMG_0003.jpg"), "taken");
    f.context->save();

    KTLogCapture log;
    f.mover.moveImages({pair, missing, clash}, f.to(QString()));
    ASSERT_TRUE(f.waitForTask(kMovingItemsTaskName));
    EXPECT_TRUE(pair->isDeleted());
    EXPECT_TRUE(clash->isDeleted());
    EXPECT_FALSE(missing->isDeleted());
    // Only the JPEG's name was taken; the RAW follows it to " 2".
    EXPECT_EQ(readFile(f.to("IMG_0002 2.CR2")), "raw");
    EXPECT_EQ(readFile(f.to("IMG_0002 2.JPG")), "raw jpeg");
    EXPECT_FALSE(QFileInfo::exists(f.to("IMG_0002.CR2")));
    EXPECT_EQ(readFile(f.to("IMG_0003 2.jpg")), "third");
    EXPECT_EQ(readFile(f.to("IMG_0003.jpg")), "taken");
    EXPECT_TRUE(QDir(f.from(QString())).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(log.contains("Error: failed to move " + f.from("gone.jpg")));
    EXPECT_TRUE(log.contains("No such file or directory"));
    EXPECT_EQ(f.tasks.count("StepDidExecute", QString()), 3);
}

TEST(KTImageMoverTest, APairLandsUnderTheFirstSuffixFreeForBothFiles)
{
    MoverFixture f;
    KTImageMO *pair = f.addImage("P.CR2", "raw", "P.JPG");
    writeFile(f.to("P.CR2"), "taken");
    writeFile(f.to("P 2.JPG"), "taken");
    f.context->save();

    f.mover.moveImages({pair}, f.to(QString()));
    ASSERT_TRUE(f.waitForTask(kMovingItemsTaskName));
    EXPECT_EQ(f.destinationFiles(), (QStringList{"P 2.JPG", "P 3.CR2", "P 3.JPG", "P.CR2"}));
    EXPECT_EQ(readFile(f.to("P 3.CR2")), "raw");
    EXPECT_EQ(readFile(f.to("P 3.JPG")), "raw jpeg");
    EXPECT_TRUE(pair->isDeleted());
}

// When a file of a pair cannot move, the pair is never split silently: no file is lost and the
// log names both paths.
TEST(KTImageMoverTest, APairWhoseJPEGCannotFollowIsReportedWithBothPaths)
{
    struct Case
    {
        const char *name;
        bool move;
        /// The file that refuses to move or copy.
        const char *failing;
        /// Moves back into the source folder fail as well.
        bool sourceRefuses;
        const char *log;
        bool recordDeleted;
        QStringList sourceFiles;
        QStringList destinationFiles;
    };
    const Case cases[] = {
        {"move: the RAW is put back",
         true,
         ".JPG",
         false,
         "was put back beside it",
         false,
         {"P.CR2", "P.JPG"},
         {}},
        {"move: the RAW cannot return",
         true,
         ".JPG",
         true,
         "the JPEG stays where it was",
         true,
         {"P.JPG"},
         {"P.CR2"}},
        {"copy: the RAW's copy stays",
         false,
         ".JPG",
         false,
         "but failed to copy its JPEG",
         false,
         {"P.CR2", "P.JPG"},
         {"P.CR2"}},
        {"move: the RAW fails, its JPEG stays with it",
         true,
         ".CR2",
         false,
         "Error: failed to move",
         false,
         {"P.CR2", "P.JPG"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MoverFixture f;
        KTImageMO *pair = f.addImage("P.CR2", "raw", "P.JPG");
        f.context->save();
        const QString sourceFolder = QFileInfo(f.from("P.CR2")).absolutePath();
        f.mover.setFileTransfer([&](KTImageMover::Operation operation, const QString &source,
                                    const QString &folder, const std::function<QString(quint64)> &candidates,
                                    QString *error) {
            if (source.endsWith(c.failing) || (c.sourceRefuses && folder == sourceFolder)) {
                *error = "Input/output error";
                return QString();
            }
            return operation == KTImageMover::Operation::Move
                       ? KTFilesManager::moveFileToFreeName(source, folder, candidates, error)
                       : KTFilesManager::copyFileToFreeName(source, folder, candidates, error);
        });

        KTLogCapture log;
        if (c.move)
            f.mover.moveImages({pair}, f.to(QString()));
        else
            f.mover.copyImages({pair}, f.to(QString()));
        ASSERT_TRUE(f.waitForTask(c.move ? kMovingItemsTaskName : kCopyItemsTaskName));
        EXPECT_TRUE(log.contains(c.log)) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains(f.from("P.CR2")));
        if (QLatin1String(c.failing) == ".JPG") {
            EXPECT_TRUE(log.contains(f.from("P.JPG")));
        }
        EXPECT_EQ(pair->isDeleted(), c.recordDeleted);
        EXPECT_EQ(QDir(sourceFolder).entryList(QDir::Files, QDir::Name), c.sourceFiles);
        EXPECT_EQ(f.destinationFiles(), c.destinationFiles);
        if (!c.recordDeleted) {
            EXPECT_EQ(readFile(pair->path()), "raw");
        }
    }
}

TEST(KTImageMoverTest, APairWhoseJPEGIsMissingMovesItsRAWAlone)
{
    MoverFixture f;
    KTImageMO *pair = f.addImage("P.CR2", "raw", "P.JPG");
    QFile::remove(f.from("P.JPG"));
    f.context->save();

    KTLogCapture log;
    f.mover.moveImages({pair}, f.to(QString()));
    ASSERT_TRUE(f.waitForTask(kMovingItemsTaskName));
    EXPECT_EQ(f.destinationFiles(), QStringList{"P.CR2"});
    EXPECT_TRUE(pair->isDeleted());
    EXPECT_TRUE(
        log.contains("Warning: the JPEG " + f.from("P.JPG") + " of " + f.from("P.CR2") + " is missing"));
}

TEST(KTImageMoverTest, ARecordDeletedBeforeTheWorkReachesItIsSkipped)
{
    MoverFixture f;
    KTImageMO *kept = f.addImage("kept.jpg", "kept");
    KTImageMO *removed = f.addImage("removed.jpg", "removed");
    f.context->save();

    KTLogCapture log;
    f.mover.moveImages({removed, kept}, f.to(QString()));
    // The job reads its records from the main context through the main thread, so this delete
    // lands before it looks at either record.
    f.context->deleteObject(removed);
    ASSERT_TRUE(f.waitForTask(kMovingItemsTaskName));
    EXPECT_TRUE(kept->isDeleted());
    EXPECT_EQ(f.destinationFiles(), QStringList{"kept.jpg"});
    EXPECT_EQ(readFile(f.from("removed.jpg")), "removed");
    EXPECT_TRUE(log.contains("was deleted before it could be handled; skipped"));
    EXPECT_EQ(f.tasks.count("StepDidExecute", QString()), 2);
}

TEST(KTImageMoverTest, ADestinationThatIsNoFolderDoesNothing)
{
    MoverFixture f;
    KTImageMO *image = f.addImage("x.jpg", "x");
    writeFile(f.to("file"), "a file");
    KTLogCapture log;
    for (const QString &destination : {f.to("file"), f.to("missing")}) {
        f.mover.moveImages({image}, destination);
        EXPECT_TRUE(
            log.contains("Dest path to move is not a folder or folder doesn't exist: " + destination));
    }
    drainMainQueue();
    EXPECT_TRUE(f.tasks.events().empty());
    EXPECT_EQ(f.undoClearings, 0);
    EXPECT_EQ(readFile(f.from("x.jpg")), "x");
}

TEST(KTImageMoverTest, UniqueNameCandidates)
{
    EXPECT_EQ(KTImageMover::uniqueNameCandidate("/d", "IMG_0001.CR2", 0), "/d/IMG_0001.CR2");
    EXPECT_EQ(KTImageMover::uniqueNameCandidate("/d", "IMG_0001.CR2", 1), "/d/IMG_0001 2.CR2");
    EXPECT_EQ(KTImageMover::uniqueNameCandidate("/d", "IMG_0001.CR2", 2), "/d/IMG_0001 3.CR2");
    EXPECT_EQ(KTImageMover::uniqueNameCandidate("/d", "README", 1), "/d/README 2");
    EXPECT_TRUE(KTImageMover::uniqueNameCandidate("/d", "README", 100000).isEmpty());
}

// A second copy into one folder asks about each taken name: replace the file there, take the
// first free "_<n>" name, or stop the rest of the job; an answer for all is asked once. The
// report counts what landed, what replaced a file and what the cancel left, and names each file
// given another name and each failed file with its reason.
TEST(KTImageMoverTest, TakenNamesFollowTheAnswersToTheConflictQuestion)
{
    using Choice = KTFilesManager::ConflictChoice;
    const struct
    {
        const char *scenario;
        KTImageMover::Operation operation;
        std::vector<KTFilesManager::ConflictDecision> answers;
        QStringList expectedFiles;
        int transferred;
        int cancelled;
        int asked;
        int replaced;
        QList<KTTransferReport::Renamed> renamed;
    } cases[] = {
        {"copy: replace, unique, cancel",
         KTImageMover::Operation::Copy,
         {{Choice::Replace, false}, {Choice::UseUniqueNames, false}, {Choice::Cancel, false}},
         {"a.jpg=a", "b.jpg=old b", "b_1.jpg=b", "c.jpg=old c", "c_1.jpg=old c1"},
         2,
         2,
         3,
         1,
         {{"b.jpg", "b_1.jpg"}}},
        {"copy: unique names for all",
         KTImageMover::Operation::Copy,
         {{Choice::UseUniqueNames, true}},
         {"a.jpg=old a", "a_1.jpg=a", "b.jpg=old b", "b_1.jpg=b", "c.jpg=old c", "c_1.jpg=old c1",
          "c_2.jpg=c", "d.jpg=d"},
         4,
         0,
         1,
         0,
         {{"a.jpg", "a_1.jpg"}, {"b.jpg", "b_1.jpg"}, {"c.jpg", "c_2.jpg"}}},
        {"move: replace all",
         KTImageMover::Operation::Move,
         {{Choice::Replace, true}},
         {"a.jpg=a", "b.jpg=b", "c.jpg=c", "c_1.jpg=old c1", "d.jpg=d"},
         4,
         0,
         1,
         3,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        MoverFixture f;
        QList<KTImageMO *> images;
        for (const char *name : {"a", "b", "c", "d"})
            images.append(f.addImage(QString::fromLatin1(name) + ".jpg", name));
        for (const char *taken : {"a", "b", "c"})
            writeFile(f.to(QString::fromLatin1(taken) + ".jpg"), QByteArray("old ") + taken);
        writeFile(f.to("c_1.jpg"), "old c1");
        f.context->save();

        QStringList asked;
        std::size_t next = 0;
        f.mover.setConflictQuestion([&](const QString &source, KTFilesManager::ExistingFile) {
            EXPECT_TRUE(isMainThread());
            asked.append(QFileInfo(source).fileName());
            return next < c.answers.size() ? c.answers[next++] : KTFilesManager::ConflictDecision{};
        });
        std::optional<KTImageMover::Report> report;
        f.mover.setReportHandler([&](const KTImageMover::Report &r) { report = r; });
        if (c.operation == KTImageMover::Operation::Move)
            f.mover.moveImages(images, f.to(QString()));
        else
            f.mover.copyImages(images, f.to(QString()));
        ASSERT_TRUE(waitUntil([&] { return report.has_value(); }));

        QStringList files;
        for (const QString &name : f.destinationFiles())
            files.append(name + "=" + QString::fromUtf8(readFile(f.to(name))));
        EXPECT_EQ(files, c.expectedFiles);
        EXPECT_EQ(asked.size(), c.asked);
        EXPECT_EQ(asked.value(0), QStringLiteral("a.jpg"));
        EXPECT_EQ(report->transferred, c.transferred);
        EXPECT_EQ(report->cancelled, c.cancelled);
        EXPECT_EQ(report->replaced, c.replaced) << "the summary says how many files were replaced";
        EXPECT_EQ(report->renamed, c.renamed) << "the summary names the files given another name";
        EXPECT_EQ(report->total, 4);
        EXPECT_TRUE(report->failures.isEmpty()) << report->failures.join('\n').toStdString();
        EXPECT_EQ(report->folder, f.to(QString()).chopped(1));
        EXPECT_EQ(f.tasks.count("StepDidExecute", QString()), 4) << "the progress still counts every image";
        if (c.operation == KTImageMover::Operation::Move) {
            for (KTImageMO *image : images)
                EXPECT_TRUE(image->isDeleted());
        }
    }
}

// While the conflict question waits, the photo already moved has left its old path and its record
// has left the catalogue, though the job has not ended; a pass of the file-existence monitor then
// (the question's event loop turns) counts the photo whose name is taken and the one not reached
// yet as moving, not missing. Cancelled there, every record names where its file is: the moved
// photo is in the destination, the other two keep their files where they were, and the next pass
// finds both there.
TEST(KTImageMoverTest, APhotoMovedBeforeTheQuestionCountsAsMovingNotMissing)
{
    MoverFixture f;
    KTImageMO *moved = f.addImage("a.jpg", "a");
    KTImageMO *clashing = f.addImage("b.jpg", "b");
    KTImageMO *notReached = f.addImage("c.jpg", "c");
    const QList<KTImageMO *> images{moved, clashing, notReached};
    writeFile(f.to("b.jpg"), "taken");
    f.context->save();
    KTFileExistenceMonitor monitor(std::chrono::hours(1));
    QSignalSpy delivered(&monitor, &KTFileExistenceMonitor::passDelivered);
    for (KTImageMO *image : images)
        monitor.addRecord(image);
    ASSERT_TRUE(waitUntil([&] { return delivered.count() == 1; }));
    for (KTImageMO *image : images)
        ASSERT_EQ(image->originalFileExists(), true);

    std::vector<std::optional<bool>> existsAtQuestion;
    bool movedFileLeft = false;
    bool movedRecordLeft = false;
    f.mover.setConflictQuestion([&](const QString &, KTFilesManager::ExistingFile) {
        movedFileLeft = !QFileInfo::exists(f.from("a.jpg")) && readFile(f.to("a.jpg")) == "a";
        movedRecordLeft = moved->isDeleted();
        monitor.checkNow();
        EXPECT_TRUE(waitUntil([&] { return delivered.count() == 2; }));
        for (KTImageMO *image : images)
            existsAtQuestion.push_back(image->originalFileExists());
        return KTFilesManager::ConflictDecision{KTFilesManager::ConflictChoice::Cancel, false};
    });
    std::optional<KTImageMover::Report> report;
    f.mover.setReportHandler([&](const KTImageMover::Report &r) { report = r; });
    f.mover.moveImages(images, f.to(QString()));
    ASSERT_TRUE(waitUntil([&] { return report.has_value(); }));
    ASSERT_TRUE(movedFileLeft);
    EXPECT_TRUE(movedRecordLeft) << "the record of the photo moved stays in the catalogue until the job ends";
    EXPECT_EQ(existsAtQuestion, (std::vector<std::optional<bool>>{true, true, true}))
        << "a photo on its way shows as deleted or missing";

    EXPECT_EQ(report->transferred, 1);
    EXPECT_EQ(report->cancelled, 2);
    EXPECT_TRUE(moved->isDeleted());
    EXPECT_EQ(readFile(f.to("a.jpg")), "a");
    EXPECT_EQ(readFile(f.to("b.jpg")), "taken");
    EXPECT_FALSE(QFileInfo::exists(f.to("c.jpg")));
    for (KTImageMO *image : {clashing, notReached}) {
        EXPECT_FALSE(image->isDeleted());
        EXPECT_TRUE(QFileInfo::exists(image->path())) << image->path().toStdString();
    }
    EXPECT_EQ(clashing->path(), f.from("b.jpg"));
    EXPECT_EQ(notReached->path(), f.from("c.jpg"));
    monitor.checkNow();
    ASSERT_TRUE(waitUntil([&] { return delivered.count() == 3; }));
    EXPECT_EQ(clashing->originalFileExists(), true);
    EXPECT_EQ(notReached->originalFileExists(), true);
}

TEST(KTImageMoverTest, ReportNamesEachFileThatFailedAndWhy)
{
    MoverFixture f;
    KTImageMO *missing = f.addImage("gone.jpg", QByteArray());
    KTImageMO *fine = f.addImage("fine.jpg", "fine");
    KTImageMO *pair = f.addImage("P.CR2", "raw", "P.JPG");
    f.context->save();
    std::optional<KTImageMover::Report> report;
    f.mover.setReportHandler([&](const KTImageMover::Report &r) { report = r; });
    f.mover.copyImages({missing, fine, pair}, f.to(QString()));
    ASSERT_TRUE(waitUntil([&] { return report.has_value(); }));
    EXPECT_EQ(report->operation, KTImageMover::Operation::Copy);
    EXPECT_EQ(report->transferred, 2);
    EXPECT_EQ(report->failures, QStringList{"gone.jpg: No such file or directory"});
    EXPECT_EQ(f.destinationFiles(), (QStringList{"P.CR2", "P.JPG", "fine.jpg"}));
}

TEST(KTImageMoverTest, UnderscoredUniqueNameCandidates)
{
    EXPECT_EQ(KTFilesManager::uniqueNameCandidate("/d", "IMG_0001.CR2", 0), "/d/IMG_0001.CR2");
    EXPECT_EQ(KTFilesManager::uniqueNameCandidate("/d", "IMG_0001.CR2", 1), "/d/IMG_0001_1.CR2");
    EXPECT_EQ(KTFilesManager::uniqueNameCandidate("/d", "a.b.png", 2), "/d/a.b_2.png");
    EXPECT_EQ(KTFilesManager::uniqueNameCandidate("/d", "README", 1), "/d/README_1");
}

// A similar group the move leaves with one image is dissolved, as after a trash; one it leaves
// with two keeps them; a copy leaves every group as it was.
TEST(KTImageMoverTest, MovingOutOfASimilarGroupDissolvesTheGroupOfOneItLeaves)
{
    MoverFixture f;
    const auto group = [&](const QList<KTImageMO *> &images) {
        auto *made = f.context->insert<KTImageGroupMO>(kImageGroupEntityName);
        made->addImages(images);
        return made;
    };
    KTImageMO *a1 = f.addImage("a1.jpg", "a1");
    KTImageMO *a2 = f.addImage("a2.jpg", "a2");
    KTImageMO *a3 = f.addImage("a3.jpg", "a3");
    KTImageMO *b1 = f.addImage("b1.jpg", "b1");
    KTImageMO *b2 = f.addImage("b2.jpg", "b2");
    KTImageMO *b3 = f.addImage("b3.jpg", "b3");
    KTImageGroupMO *left = group({a1, a2, a3});
    KTImageGroupMO *kept = group({b1, b2, b3});
    f.context->save();

    f.mover.copyImages({a1, a2}, f.to(QString()));
    ASSERT_TRUE(f.waitForTask(kCopyItemsTaskName));
    EXPECT_EQ(left->images().size(), 3);

    f.mover.moveImages({a1, a2, b1}, f.to(QString()));
    ASSERT_TRUE(waitUntil([&] {
        return f.tasks.count(kTaskDidFinishNotification, kMovingItemsTaskName) == 1 && f.undoClearings == 2;
    }));
    EXPECT_TRUE(left->isDeleted());
    EXPECT_EQ(a3->group(), nullptr);
    EXPECT_FALSE(kept->isDeleted());
    EXPECT_EQ(b2->group(), kept);
    EXPECT_EQ(kept->images().size(), 2);
}

namespace {

/// A file transfer that does what the file manager does, after `before` has run for the file.
KTImageMover::FileTransfer transferAfter(std::function<void(const QString &source)> before)
{
    return [before = std::move(before)](KTImageMover::Operation operation, const QString &source,
                                        const QString &folder,
                                        const std::function<QString(quint64)> &candidates, QString *error) {
        before(source);
        return operation == KTImageMover::Operation::Move
                   ? KTFilesManager::moveFileToFreeName(source, folder, candidates, error)
                   : KTFilesManager::copyFileToFreeName(source, folder, candidates, error);
    };
}

} // namespace

// Cancel in the progress stops a move or a copy after the file under way: it lands, the images not
// reached stay as they were and count as cancelled, and the next job is not stopped by it.
TEST(KTImageMoverTest, ACancelStopsTheJobAfterTheFileUnderWay)
{
    for (const auto operation : {KTImageMover::Operation::Move, KTImageMover::Operation::Copy}) {
        const bool moving = operation == KTImageMover::Operation::Move;
        SCOPED_TRACE(moving ? "move" : "copy");
        MoverFixture f;
        QList<KTImageMO *> images;
        for (const char *name : {"a", "b", "c", "d"})
            images.append(f.addImage(QString::fromLatin1(name) + ".jpg", name));
        f.context->save();
        const auto flag = std::make_shared<KTCancelFlag>();
        flag->setCanceled(true); // left from an earlier job: the new one lowers it
        f.mover.setCancelFlag(flag);
        f.mover.setFileTransfer(transferAfter([&](const QString &source) {
            if (source.endsWith("b.jpg"))
                flag->setCanceled(true);
        }));
        std::optional<KTImageMover::Report> report;
        f.mover.setReportHandler([&](const KTImageMover::Report &r) { report = r; });
        if (moving)
            f.mover.moveImages(images, f.to(QString()));
        else
            f.mover.copyImages(images, f.to(QString()));
        ASSERT_TRUE(waitUntil([&] { return report.has_value(); }));

        EXPECT_EQ(report->transferred, 2);
        EXPECT_EQ(report->cancelled, 2);
        EXPECT_TRUE(report->failures.isEmpty());
        EXPECT_EQ(f.destinationFiles(), (QStringList{"a.jpg", "b.jpg"}));
        for (qsizetype i = 0; i < images.size(); ++i)
            EXPECT_EQ(images[i]->isDeleted(), moving && i < 2) << i;
        EXPECT_TRUE(QFileInfo::exists(f.from("c.jpg")));
        EXPECT_TRUE(QFileInfo::exists(f.from("d.jpg")));
        ASSERT_FALSE(f.tasks.events().empty());
        EXPECT_TRUE(KTTaskDidStartInfo::isCancelable(f.tasks.events().front().userInfo));
        EXPECT_FALSE(flag->isCanceled()) << "the cancel of this job would stop the next task";
    }
}

// Before a move touches a file its journal is in the store: the writer is asked while every file
// is still in place, with the job's report and the records whose files are there. When the store
// cannot be written the move touches nothing and says why for each image; a copy, which changes no
// record, goes on. A job whose report is told leaves no journal behind.
TEST(KTImageMoverTest, AMoveTouchesNoFileBeforeItsJournalIsInTheStore)
{
    const struct
    {
        const char *scenario;
        KTImageMover::Operation operation;
        bool written;
        int transferred;
        QStringList failures;
    } cases[] = {
        {"move, the store written", KTImageMover::Operation::Move, true, 2, {}},
        {"move, the store not written",
         KTImageMover::Operation::Move,
         false,
         0,
         {"a.jpg: the session could not be saved, so nothing was moved",
          "b.jpg: the session could not be saved, so nothing was moved"}},
        {"copy, the store not written", KTImageMover::Operation::Copy, false, 2, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        const bool moving = c.operation == KTImageMover::Operation::Move;
        MoverFixture f;
        KTImageMO *a = f.addImage("a.jpg", "a");
        KTImageMO *b = f.addImage("b.jpg", "b");
        f.addImage("gone.jpg", QByteArray()); // not in the job
        f.context->save();
        int writes = 0;
        std::optional<KTTransferReport> noted;
        QList<KTTransferMO::Tracked> tracked;
        bool filesInPlace = false;
        f.mover.setStoreWriter([&] {
            // The main context holds what the store is to hold: read on the main thread.
            runOnMainSync([&] {
                if (++writes > 1)
                    return;
                const auto journal = f.context->fetchAs<KTTransferMO>({kTransferEntityName, {}, {}});
                if (journal.size() == 1) {
                    noted = journal.first()->report();
                    tracked = journal.first()->tracked();
                }
                filesInPlace = QFileInfo::exists(f.from("a.jpg")) && QFileInfo::exists(f.from("b.jpg"));
            });
            return c.written;
        });
        std::optional<KTImageMover::Report> report;
        bool endedAfterTheReport = false;
        f.mover.setReportHandler([&](const KTImageMover::Report &r) { report = r; });
        f.mover.setEndHandler([&] { endedAfterTheReport = report.has_value(); });
        if (moving)
            f.mover.moveImages({a, b}, f.to(QString()));
        else
            f.mover.copyImages({a, b}, f.to(QString()));
        ASSERT_TRUE(waitUntil([&] { return endedAfterTheReport; }));

        ASSERT_TRUE(noted.has_value());
        EXPECT_EQ(noted->operation, c.operation);
        EXPECT_EQ(noted->folder, f.to(QString()).chopped(1));
        EXPECT_EQ(noted->total, 2);
        EXPECT_EQ(noted->transferred, 0);
        EXPECT_TRUE(filesInPlace) << "a file was touched before the journal was written";
        if (moving) {
            EXPECT_EQ(tracked, (QList<KTTransferMO::Tracked>{{a->objectID().row, f.from("a.jpg")},
                                                             {b->objectID().row, f.from("b.jpg")}}));
        }
        EXPECT_EQ(writes, 2) << "the journal, then the job's end";
        EXPECT_EQ(report->transferred, c.transferred);
        EXPECT_EQ(report->failures, c.failures);
        EXPECT_EQ(f.destinationFiles().size(), c.transferred);
        EXPECT_EQ(a->isDeleted(), moving && c.transferred > 0);
        EXPECT_EQ(f.context->count({kTransferEntityName, {}, {}}), 0) << "a told job left its journal";
    }
}

// A job that ends while its report is held back (the application is ending) hands nothing to the
// window: its journal stays in the main context, ended, with the whole report, for the next start.
TEST(KTImageMoverTest, AReportHeldBackStaysInTheJournalForTheNextStart)
{
    MoverFixture f;
    KTImageMO *a = f.addImage("a.jpg", "a");
    KTImageMO *b = f.addImage("b.jpg", "b");
    writeFile(f.to("b.jpg"), "taken");
    f.context->save();
    bool reported = false;
    bool ended = false;
    f.mover.setReportHandler([&](const KTImageMover::Report &) { reported = true; });
    f.mover.setReportHeldBack([] { return true; });
    f.mover.setEndHandler([&] { ended = true; });
    f.mover.moveImages({a, b}, f.to(QString()));
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(reported);

    KTTransferReport expected;
    expected.operation = KTImageMover::Operation::Move;
    expected.folder = f.to(QString()).chopped(1);
    expected.total = 2;
    expected.transferred = 2;
    expected.renamed = {{"b.jpg", "b 2.jpg"}};
    EXPECT_EQ(KTTransferJournal::reportsToTell(*f.context), QList<KTTransferReport>{expected});
    EXPECT_TRUE(a->isDeleted());
    EXPECT_TRUE(b->isDeleted());
}

namespace {

/// The hidden temporary copies in `folder`, by name.
std::string temporaryCopies(const QString &folder)
{
    QStringList copies;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (KTFilesManager::isTemporaryCopyName(name))
            copies.append(name);
    }
    return copies.join(QLatin1Char(' ')).toStdString();
}

/// A new folder on another file system than `than`, where a move has to copy; empty when this
/// machine offers none.
std::unique_ptr<QTemporaryDir> folderOnAnotherFileSystem(const QString &than)
{
    struct stat here = {};
    if (::stat(QFile::encodeName(than).constData(), &here) != 0)
        return nullptr;
    for (const QString &candidate : {QStringLiteral("/dev/shm"), QStringLiteral("/run/shm")}) {
        struct stat there = {};
        if (::stat(QFile::encodeName(candidate).constData(), &there) != 0 || there.st_dev == here.st_dev)
            continue;
        auto folder = std::make_unique<QTemporaryDir>(candidate + QStringLiteral("/vireoscope-test-XXXXXX"));
        if (folder->isValid())
            return folder;
    }
    return nullptr;
}

/// A run of the application (the helper) with `arguments`; what it said, or what went wrong.
std::string runApplication(const QStringList &arguments)
{
    QProcess run;
    run.start(QStringLiteral(KT_FILE_TRANSFER_HELPER), arguments);
    if (!run.waitForFinished(120000))
        return "no end";
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return "ended with " + std::to_string(run.exitCode()) + ": " +
               run.readAllStandardError().toStdString();
    return run.readAllStandardOutput().trimmed().toStdString();
}

} // namespace

// A run killed while its copy is half written leaves the hidden temporary in the user's folder (the
// photo itself stays whole where it was); the next move or copy into that folder, or the next start,
// removes it, and nothing else that looks like it.
TEST(KTImageMoverInterruptedTest, AKilledCopyLeavesATemporaryUntilTheNextJobOrStartRemovesIt)
{
    const struct
    {
        const char *name;
        const char *operation;
        const char *cleanup;
    } cases[] = {
        {"move across file systems, then a move into the folder", "move", "move"},
        {"move across file systems, then a start", "move", "start"},
        {"copy, then a copy into the folder", "copy", "copy"},
        {"copy, then a start", "copy", "start"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("Selects"));
        ASSERT_TRUE(QDir().mkpath(destination));
        std::unique_ptr<QTemporaryDir> elsewhere;
        QString sources = dir.filePath(QStringLiteral("Card"));
        if (QByteArray(c.operation) == "move") {
            elsewhere = folderOnAnotherFileSystem(dir.path());
            if (!elsewhere) {
                std::cout << "Not checked on this machine: " << c.name << ": no second file system\n";
                continue;
            }
            sources = elsewhere->path();
        }
        ASSERT_TRUE(QDir().mkpath(sources));
        QByteArray photo(4 << 20, '\0');
        for (int i = 0; i < photo.size(); ++i)
            photo[i] = char(i * 31 + i / 4096);
        const QString first = sources + QStringLiteral("/IMG_0001.CR2");
        writeFile(first, photo);

        QProcess killed;
        killed.start(QStringLiteral(KT_FILE_TRANSFER_HELPER),
                     {QStringLiteral("killed"), QString::fromLatin1(c.operation), first, destination});
        QByteArray said;
        while (!said.contains('\n') && killed.waitForReadyRead(120000))
            said += killed.readAllStandardOutput();
        ASSERT_EQ(said.trimmed(), QByteArray("mid-copy")) << killed.readAllStandardError().toStdString();
        killed.kill();
        ASSERT_TRUE(killed.waitForFinished());

        EXPECT_EQ(readFile(first), photo);
        const std::string left = temporaryCopies(destination);
        ASSERT_EQ(left.size(), 23u) << left;
        EXPECT_EQ(QFileInfo(destination + QLatin1Char('/') + QString::fromStdString(left)).size(), 1 << 20);
        EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/IMG_0001.CR2")));
        // Look-alikes that are not the program's temporaries stay.
        writeFile(destination + QStringLiteral("/.vireoscope-copy-notes.txt"), "mine");
        writeFile(destination + QStringLiteral("/vireoscope-copy-ABC123"), "mine too");
        ASSERT_TRUE(QFile::link(first, destination + QStringLiteral("/.vireoscope-copy-Link01")));

        if (QByteArray(c.cleanup) == "start") {
            EXPECT_EQ(runApplication({QStringLiteral("start")}), "removed 1");
        } else {
            const QString second = sources + QStringLiteral("/IMG_0002.CR2");
            writeFile(second, "second photo");
            EXPECT_EQ(runApplication(
                          {QStringLiteral("plain"), QString::fromLatin1(c.cleanup), second, destination}),
                      "landed 1");
            EXPECT_EQ(readFile(destination + QStringLiteral("/IMG_0002.CR2")), "second photo");
        }
        EXPECT_EQ(temporaryCopies(destination), ".vireoscope-copy-Link01"); // the link only
        EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/.vireoscope-copy-notes.txt")));
        EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/vireoscope-copy-ABC123")));
        EXPECT_EQ(readFile(first), photo);
    }
}

// A write that fails midway (here the process may write no file beyond 1 MiB) fails that image's
// job and leaves no temporary behind; a failed move keeps the photo where it was.
TEST(KTImageMoverTest, ACopyThatFailsMidwayLeavesNoTemporary)
{
    for (const char *operation : {"copy", "move"}) {
        SCOPED_TRACE(operation);
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("Selects"));
        ASSERT_TRUE(QDir().mkpath(destination));
        // A move within one file system is a rename, which writes nothing.
        std::unique_ptr<QTemporaryDir> elsewhere = folderOnAnotherFileSystem(dir.path());
        if (QByteArray(operation) == "move" && !elsewhere) {
            std::cout << "Not checked on this machine: move: no second file system\n";
            continue;
        }
        const QString sources = elsewhere ? elsewhere->path() : dir.path();
        const QString photo = sources + QStringLiteral("/IMG_0001.CR2");
        writeFile(photo, QByteArray(3 << 20, 'x'));

        EXPECT_EQ(
            runApplication({QStringLiteral("refused"), QString::fromLatin1(operation), photo, destination}),
            "failed: IMG_0001.CR2: File too large");
        EXPECT_EQ(QDir(destination).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        EXPECT_EQ(QFileInfo(photo).size(), 3 << 20);
    }
}

namespace {

/// The MD5 digests of every file under `folder`, by path.
QMap<QString, QByteArray> digestsUnder(const QString &folder)
{
    QMap<QString, QByteArray> digests;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        digests.insert(path, QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5).toHex());
    }
    return digests;
}

/// The contents of `before` that are nowhere under `folder` any more.
QStringList contentsLost(const QMap<QString, QByteArray> &before, const QString &folder)
{
    const QList<QByteArray> after = digestsUnder(folder).values();
    QStringList lost;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.value()))
            lost.append(it.key());
    }
    return lost;
}

} // namespace

// Picks moved or copied into a folder that already holds some of them: Coast's own picks (a.jpg, b.jpg
// and the pair P) are there already, so they are neither moved nor copied and stay where they are, in
// the session; a pick of another folder named like one of them (Dup's a.jpg) and a pair whose JPEG
// is named like one (from's b.CR2 + b.jpg), and two picks of one name from two folders (c.jpg) never
// take the place of a photo of the job, whatever the answer to the name question: they land under
// unique names. No content is lost, and the report counts what was already there, what landed and
// under which names, and replaced nothing.
TEST(KTImageMoverTest, MoveIntoAFolderThatHoldsPicksLosesNoPhoto)
{
    using Choice = KTFilesManager::ConflictChoice;
    using Existing = KTFilesManager::ExistingFile;
    const struct
    {
        const char *scenario;
        KTImageMover::Operation operation;
        /// The answer to every question; none: no question (numbered names).
        std::optional<KTFilesManager::ConflictDecision> answer;
        std::vector<Existing> asked;
        QList<KTTransferReport::Renamed> renamed;
    } cases[] = {
        {"move, replace for all",
         KTImageMover::Operation::Move,
         KTFilesManager::ConflictDecision{Choice::Replace, true},
         {Existing::PhotoOfTheJob},
         {{"a.jpg", "a_1.jpg"}, {"c.jpg", "c_1.jpg"}, {"b.CR2", "b_1.CR2"}}},
        {"move, unique names one by one",
         KTImageMover::Operation::Move,
         KTFilesManager::ConflictDecision{Choice::UseUniqueNames, false},
         {Existing::PhotoOfTheJob, Existing::PhotoOfTheJob, Existing::PhotoOfTheJob},
         {{"a.jpg", "a_1.jpg"}, {"c.jpg", "c_1.jpg"}, {"b.CR2", "b_1.CR2"}}},
        {"move, no question",
         KTImageMover::Operation::Move,
         std::nullopt,
         {},
         {{"a.jpg", "a 2.jpg"}, {"c.jpg", "c 2.jpg"}, {"b.CR2", "b 2.CR2"}}},
        {"copy, replace for all",
         KTImageMover::Operation::Copy,
         KTFilesManager::ConflictDecision{Choice::Replace, true},
         {Existing::PhotoOfTheJob},
         {{"a.jpg", "a_1.jpg"}, {"c.jpg", "c_1.jpg"}, {"b.CR2", "b_1.CR2"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        const bool moving = c.operation == KTImageMover::Operation::Move;
        MoverFixture f;
        const QString dup = f.dir.filePath("Dup/");
        // The destination, "to", is Coast.
        KTImageMO *dupA = f.addImageAt(dup + "a.jpg", "Dup's a");
        KTImageMO *coastA = f.addImageAt(f.to("a.jpg"), "Coast's a");
        KTImageMO *fromC = f.addImage("c.jpg", "from's c");
        KTImageMO *dupC = f.addImageAt(dup + "c.jpg", "Dup's c");
        KTImageMO *coastB = f.addImageAt(f.to("b.jpg"), "Coast's b");
        KTImageMO *pairB = f.addImage("b.CR2", "from's b", "b.jpg");
        KTImageMO *coastPair = f.addImageAt(f.to("P.CR2"), "Coast's P", f.to("P.JPG"));
        f.context->save();
        const QList<KTImageMO *> picks{dupA, coastA, fromC, dupC, coastB, pairB, coastPair};
        const QMap<QString, QByteArray> before = digestsUnder(f.dir.path());

        std::vector<Existing> asked;
        if (c.answer) {
            f.mover.setConflictQuestion([&](const QString &, Existing existing) {
                asked.push_back(existing);
                return *c.answer;
            });
        }
        std::optional<KTImageMover::Report> report;
        f.mover.setReportHandler([&](const KTImageMover::Report &r) { report = r; });
        if (moving)
            f.mover.moveImages(picks, f.to(QString()));
        else
            f.mover.copyImages(picks, f.to(QString()));
        ASSERT_TRUE(waitUntil([&] { return report.has_value(); }));

        EXPECT_EQ(contentsLost(before, f.dir.path()), QStringList()) << "a photo was lost";
        EXPECT_EQ(asked, c.asked) << "the question does not say the file there is a photo of the job";
        EXPECT_EQ(report->total, 7);
        EXPECT_EQ(report->alreadyThere, 3);
        EXPECT_EQ(report->transferred, 4);
        EXPECT_EQ(report->replaced, 0);
        EXPECT_EQ(report->renamed, c.renamed);
        EXPECT_TRUE(report->failures.isEmpty()) << report->failures.join('\n').toStdString();
        EXPECT_EQ(f.tasks.count("StepDidExecute", QString()), 7);
        for (KTImageMO *pick : {coastA, coastB, coastPair}) {
            EXPECT_FALSE(pick->isDeleted()) << "a pick already there left the session";
            EXPECT_TRUE(QFileInfo::exists(pick->path()));
        }
        EXPECT_EQ(readFile(f.to("a.jpg")), "Coast's a");
        EXPECT_EQ(readFile(f.to("b.jpg")), "Coast's b");
        EXPECT_EQ(readFile(f.to("P.CR2")), "Coast's P");
        EXPECT_EQ(readFile(f.to("P.JPG")), "Coast's P jpeg");
        EXPECT_EQ(readFile(f.to("c.jpg")), "from's c");
        const QString numbered = c.renamed.first().to.mid(1).chopped(4); // "_1" or " 2"
        EXPECT_EQ(readFile(f.to("a" + numbered + ".jpg")), "Dup's a");
        EXPECT_EQ(readFile(f.to("c" + numbered + ".jpg")), "Dup's c");
        EXPECT_EQ(readFile(f.to("b" + numbered + ".CR2")), "from's b");
        EXPECT_EQ(readFile(f.to("b" + numbered + ".jpg")), "from's b jpeg");
        for (KTImageMO *pick : {dupA, fromC, dupC, pairB})
            EXPECT_EQ(pick->isDeleted(), moving);
    }
}

// A photo of the session outside the job whose name a moved or copied photo takes, the user choosing
// Replace: the question says it is a photo of the session (asked even after a Replace for all given
// at a question about a plain file); the job notes it in the store before its file is replaced, and
// its record leaves the session with the landing (its similar group of one is dissolved); the report
// counts it among the files replaced.
TEST(KTImageMoverTest, APhotoOfTheSessionReplacedLeavesTheSession)
{
    using Choice = KTFilesManager::ConflictChoice;
    using Existing = KTFilesManager::ExistingFile;
    for (const auto operation : {KTImageMover::Operation::Move, KTImageMover::Operation::Copy}) {
        const bool moving = operation == KTImageMover::Operation::Move;
        SCOPED_TRACE(moving ? "move" : "copy");
        MoverFixture f;
        writeFile(f.to("plain.jpg"), "not in the session");
        KTImageMO *replaced = f.addImageAt(f.to("s.jpg"), "session s");
        KTImageMO *beside = f.addImageAt(f.to("t.jpg"), "session t");
        f.context->insert<KTImageGroupMO>(kImageGroupEntityName)->addImages({replaced, beside});
        KTImageMO *plain = f.addImage("plain.jpg", "from plain");
        KTImageMO *landing = f.addImage("s.jpg", "from s");
        f.context->save();
        const std::optional<quint64> fileNumber = KTFilesManager::fileNumberForPath(f.to("s.jpg"));
        ASSERT_TRUE(fileNumber.has_value());

        std::vector<Existing> asked;
        f.mover.setConflictQuestion([&](const QString &, Existing existing) {
            asked.push_back(existing);
            return KTFilesManager::ConflictDecision{Choice::Replace, true};
        });
        QList<KTTransferMO::ReplacedPhoto> notedBeforeTheReplace;
        f.mover.setStoreWriter([&] {
            runOnMainSync([&] {
                const auto journal = f.context->fetchAs<KTTransferMO>({kTransferEntityName, {}, {}});
                if (journal.size() == 1 && readFile(f.to("s.jpg")) == "session s")
                    notedBeforeTheReplace += journal.first()->replacedPhotos();
            });
            return true;
        });
        std::optional<KTImageMover::Report> report;
        f.mover.setReportHandler([&](const KTImageMover::Report &r) { report = r; });
        if (moving)
            f.mover.moveImages({plain, landing}, f.to(QString()));
        else
            f.mover.copyImages({plain, landing}, f.to(QString()));
        ASSERT_TRUE(waitUntil([&] { return report.has_value(); }));

        EXPECT_EQ(asked, (std::vector<Existing>{Existing::Other, Existing::PhotoOfTheSession}));
        EXPECT_EQ(notedBeforeTheReplace, (QList<KTTransferMO::ReplacedPhoto>{
                                             {replaced->objectID().row, f.to("s.jpg"), *fileNumber}}));
        EXPECT_EQ(readFile(f.to("plain.jpg")), "from plain");
        EXPECT_EQ(readFile(f.to("s.jpg")), "from s");
        EXPECT_TRUE(replaced->isDeleted()) << "the record names a file that holds another photo";
        EXPECT_FALSE(beside->isDeleted());
        EXPECT_EQ(beside->group(), nullptr) << "a similar group of one is left";
        EXPECT_EQ(landing->isDeleted(), moving);
        EXPECT_EQ(report->transferred, 2);
        EXPECT_EQ(report->replaced, 2);
        EXPECT_EQ(report->replacedSessionPhotos, 1);
    }
}

// A job cut short after it replaced the file of a photo of the session: at the next start the photo's
// record leaves the session when its path holds another file (or none), and stays when the file
// there is still the one noted (the job never reached it).
TEST(KTImageMoverTest, APhotoOfTheSessionReplacedByAJobCutShortLeavesTheSession)
{
    MoverFixture f;
    KTImageMO *replaced = f.addImageAt(f.to("s.jpg"), "session s");
    KTImageMO *notReached = f.addImageAt(f.to("t.jpg"), "session t");
    KTImageMO *moved = f.addImage("s.jpg", "from s");
    f.context->save();
    KTTransferReport report;
    report.operation = KTTransferReport::Operation::Move;
    report.folder = f.to(QString()).chopped(1);
    report.total = 1;
    KTTransferMO *job = KTTransferJournal::begin(*f.context, report, {moved});
    job->setReplacedPhotos(
        {{replaced->objectID().row, f.to("s.jpg"), *KTFilesManager::fileNumberForPath(f.to("s.jpg"))},
         {notReached->objectID().row, f.to("t.jpg"), *KTFilesManager::fileNumberForPath(f.to("t.jpg"))}});
    ASSERT_EQ(::rename(QFile::encodeName(f.from("s.jpg")).constData(),
                       QFile::encodeName(f.to("s.jpg")).constData()),
              0);

    KTTransferJournal::settleJobsCutShort(*f.context);
    EXPECT_TRUE(replaced->isDeleted());
    EXPECT_FALSE(notReached->isDeleted());
    EXPECT_TRUE(moved->isDeleted());
    report.transferred = 1;
    report.cutShort = true;
    EXPECT_EQ(KTTransferJournal::reportsToTell(*f.context), QList<KTTransferReport>{report});
}

// A copy cut short (a kill, a crash) is counted at the next start in its folder, whatever count its
// journal had reached: the whole copies there under a photo's name or a numbered one, a file there
// before that the copy replaced included; not a file that was there before it began (even of the
// same name and bytes), a file of another size, or a hidden temporary.
TEST(KTImageMoverTest, ACopyCutShortIsCountedInItsFolder)
{
    MoverFixture f;
    QList<KTImageMO *> images;
    for (const char *name : {"a", "b", "c", "d", "e", "f"})
        images.append(f.addImage(QString::fromLatin1(name) + ".jpg", QByteArray(4, name[0])));
    writeFile(f.to("a.jpg"), "aaaa");   // there before, the very bytes of a.jpg
    writeFile(f.to("e.jpg"), "EEEE");   // there before, replaced by the copy
    writeFile(f.to("f 2.jpg"), "ffff"); // there before
    f.context->save();
    KTTransferReport report;
    report.operation = KTTransferReport::Operation::Copy;
    report.folder = f.to(QString()).chopped(1);
    report.total = int(images.size());
    KTTransferMO *job = KTTransferJournal::begin(*f.context, report, images);
    report.transferred = 1; // as far as the journal got
    job->setReport(report);

    writeFile(f.to("a_1.jpg"), "aaaa");
    writeFile(f.to("b.jpg"), "bbbb");
    writeFile(f.to("c 2.jpg"), "cc"); // not c.jpg's size
    writeFile(f.to(".vireoscope-copy-Ab12Cd"), "dddd");
    writeFile(f.to(".e.jpg"), "eeee");
    ASSERT_EQ(
        ::rename(QFile::encodeName(f.to(".e.jpg")).constData(), QFile::encodeName(f.to("e.jpg")).constData()),
        0);

    KTTransferJournal::settleJobsCutShort(*f.context);
    report.transferred = 3;
    report.cutShort = true;
    EXPECT_EQ(KTTransferJournal::reportsToTell(*f.context), QList<KTTransferReport>{report});
}

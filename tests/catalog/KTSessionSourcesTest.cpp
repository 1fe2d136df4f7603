/*
 * Tests how a session's sources are recorded, validated and cleared through KTImageStorage and
 * KTSessionSources. The fixture builds a storage over two folders in a temporary directory, takes
 * its main object context and records task notifications. Tests start asynchronous work, wait for
 * that task's finish notification, then drain the main queue before checking records in the
 * context. Validation cases change the disk under a recorded source and expect
 * hasInvalidSourcesInContext to notice. The replug tests vary the volume identity, either with a
 * loop-mounted drive or with a lookup set by the test.
 */
#include "KTSessionSources.h"

#include "KTCatalogModel.h"
#include "KTFolderMO.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTLoopDrive.h"
#include "KTObjectContext.h"
#include "KTOperationQueue.h"
#include "KTSessionFixtures.h"
#include "KTSourceBookmarks.h"
#include "KTTaskRecorder.h"
#include "KTTasksNotifier.h"
#include "KTTestSupport.h"
#include "KTTimeGroupMO.h"
#include "KTUndoManager.h"
#include "KTUserDefaults.h"
#include "KTVolumeIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// An ASSERT failing here returns from this helper only, not from the calling test, which goes on.
// WriteOnly truncates a file already at the path.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

// EXPECT rather than ASSERT because gtest's ASSERT can only be used in functions returning void.
// mkpath also succeeds when the folder already exists.
QString makeFolder(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
}

// Sorting by path gives tests a fixed index for each record. An absolute folder such as
// /tmp/…/Trip comes before "node-1", because '/' sorts before letters.
QList<KTFolderMO *> sourcesOf(KTObjectContext &context)
{
    return context.fetchAs<KTFolderMO>({kFolderEntityName, {}, {KTSortDescriptor(kFolderPathValueKey)}});
}

class SessionSources : public ::testing::Test
{
public:
    // Members are built in declaration order, so dir exists before storage takes its paths, and
    // storage before context and tasks use it.
    SessionSources()
        : storage({dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("old"))}),
          context(storage.managedObjectContext()), tasks(&storage)
    {}
    // The bookmark store is reached through static calls, so it outlives each fixture and is
    // forgotten here.
    ~SessionSources() override { KTSourceBookmarks::forgetBookmarks(); }

    // Tests ASSERT on this, so a finish that never comes within waitUntil stops the test rather
    // than letting it check a state the task has not reached.
    bool waitForTask(const QString &name)
    {
        return waitUntil([&] { return tasks.count(kTaskDidFinishNotification, name) > 0; });
    }
    // Inserts the record directly, without addSourcesForPaths. The bookmark is taken from the
    // folder as it is now, so later changes on disk can be told apart. The source ID defaults to a
    // null string.
    KTFolderMO *folderSource(const QString &path, const QString &sourceID = QString())
    {
        auto *source = context->insert<KTFolderMO>(kFolderEntityName);
        source->setPath(path);
        source->setType(kFolderTypeFileSystem);
        source->setSourceID(sourceID);
        source->setBookmark(KTSourceBookmarks::bookmarkForPath(path));
        return source;
    }

    // Declaration order matters: storage is built from dir's paths, and destruction runs in
    // reverse.
    QTemporaryDir dir;
    KTRecordingErrorSeams errors;
    KTImageStorage storage;
    std::shared_ptr<KTObjectContext> context;
    KTTaskRecorder tasks;
};

} // namespace

TEST_F(SessionSources, StartingASessionRecordsEachFolderOnceAndEachCatalogue)
{
    const QString folder = makeFolder(dir, "Trip");
    const QString library = dir.filePath("Catalog.lrcat");
    writeFile(library, "catalogue");
    const QVariantMap present{{"nodeId", "node-1"},
                              {"importSource", kFolderTypeLightroom3},
                              {"mediaSource", library},
                              {"importSourceName", "Trip"}};
    const QVariantMap missing{
        {"nodeId", "node-2"}, {"importSource", kFolderTypeiPhoto}, {"mediaSource", "/nowhere"}};
    int resets = 0;
    QStringList watched;
    KTSessionHooks hooks;
    hooks.resetImagesSyncing = [&] { ++resets; };
    hooks.addExternalSourcePath = [&](const QString &path) { watched.append(path); };
    storage.setSessionHooks(hooks);

    // Four paths and two nodes: the repeated folder is recorded once, and "Pictures" and "" give
    // no record. Both nodes are recorded, even the one whose media source does not exist, so three
    // records result.
    storage.addSourcesForPaths({folder, folder, "Pictures", ""}, {present, missing});
    ASSERT_TRUE(waitForTask(kAddSourcesTaskName));

    // An empty catalogue needs no clearing task.
    EXPECT_EQ(tasks.trail(), (QStringList{"TaskDidStart:Adding Sources", "TaskDidFinish:Adding Sources"}));
    // The reset hook runs once per call, not once per source.
    EXPECT_EQ(resets, 1);
    // Every node's media source is handed to the hook, the missing one included, in the order
    // given.
    EXPECT_EQ(watched, (QStringList{library, "/nowhere"}));
    EXPECT_EQ(storage.externalApplicationImages(), (QVariantList{present, missing}));
    const QList<KTFolderMO *> sources = sourcesOf(*context);
    ASSERT_EQ(sources.size(), 3);
    const KTFolderMO *trip = sources[0];
    EXPECT_EQ(trip->path(), folder);
    EXPECT_EQ(trip->type(), kFolderTypeFileSystem);
    // The folder is given a generated source ID.
    EXPECT_FALSE(trip->sourceID().isEmpty());
    EXPECT_TRUE(trip->addedDate().isValid());
    EXPECT_FALSE(trip->bookmark().isEmpty());
    EXPECT_EQ(trip->bookmark(), KTSourceBookmarks::bookmarkForPath(folder));
    // The same bookmark is also kept in the security bookmarks dictionary, keyed by the folder's
    // path.
    EXPECT_EQ(KTSourceBookmarks::securityBookmarksDictionary().value(folder).toByteArray(), trip->bookmark());
    EXPECT_EQ(sources[1]->path(), QStringLiteral("node-1"));
    EXPECT_EQ(sources[1]->type(), kFolderTypeLightroom3);
    EXPECT_EQ(sources[1]->mediaSource(), library);
    EXPECT_FALSE(sources[1]->sourceID().isEmpty());
    // Catalogue records carry no bookmark.
    EXPECT_TRUE(sources[1]->bookmark().isNull());
    EXPECT_EQ(sources[2]->path(), QStringLiteral("node-2"));
    // The node whose media source is missing gets a null ID, while the present one gets an ID.
    EXPECT_TRUE(sources[2]->sourceID().isNull());
}

TEST_F(SessionSources, FolderAndNodeNamesWithWildcardsAreSourcesOfTheirOwn)
{
    // Looked up as patterns, "a?b" and "a*b" would match "axb" and never be recorded.
    const QStringList folders{makeFolder(dir, "axb"), makeFolder(dir, "a?b"), makeFolder(dir, "a*b")};
    const QVariantMap plain{{"nodeId", "lib/x"}, {"importSource", kFolderTypeAperture}};
    const QVariantMap star{{"nodeId", "lib/*"}, {"importSource", kFolderTypeAperture}};

    // Each name must be matched exactly, so three folders and two nodes give five records.
    storage.addSourcesForPaths(folders, {plain, star});
    ASSERT_TRUE(waitForTask(kAddSourcesTaskName));

    QStringList paths;
    for (const KTFolderMO *source : sourcesOf(*context))
        paths.append(source->path());
    EXPECT_EQ(paths,
              (QStringList{dir.filePath("a*b"), dir.filePath("a?b"), dir.filePath("axb"), "lib/*", "lib/x"}));
}

TEST_F(SessionSources, ValidationFindsFoldersAndCataloguesThatAreNoLongerWhatWasRecorded)
{
    // One validation scenario: its name for the trace, how to set it up, and the expected answer.
    struct Case
    {
        const char *name;
        // Makes one source in the context, then changes the disk under it.
        std::function<void(KTObjectContext &, const QTemporaryDir &)> prepare;
        bool invalid;
    };
    // Same as the fixture's folderSource, but taking the case's own context. The bookmark is taken
    // before prepare changes the disk.
    auto folder = [](KTObjectContext &context, const QString &path) {
        auto *source = context.insert<KTFolderMO>(kFolderEntityName);
        source->setPath(path);
        source->setType(kFolderTypeFileSystem);
        source->setBookmark(KTSourceBookmarks::bookmarkForPath(path));
        return source;
    };
    // A catalogue record whose path is the node name and whose media source and ID are chosen per
    // case.
    auto catalogue = [](KTObjectContext &context, const QString &mediaSource, const QString &sourceID) {
        auto *source = context.insert<KTFolderMO>(kFolderEntityName);
        source->setPath(QStringLiteral("node"));
        source->setType(kFolderTypeiPhoto);
        source->setMediaSource(mediaSource);
        source->setSourceID(sourceID);
        return source;
    };
    // A library folder "Lib" whose marker "Lib/.Lib" is made by `marker`.
    auto library = [catalogue](std::function<void(const QString &markerPath)> marker,
                               const QString &sourceID) {
        // Returns a prepare function. The catalogue's media source is the Lib folder itself, and
        // the marker, if any, is made after the record.
        return [=](KTObjectContext &context, const QTemporaryDir &dir) {
            const QString path = makeFolder(dir, "Lib");
            catalogue(context, path, sourceID);
            if (marker)
                marker(path + "/.Lib");
        };
    };
    // Folder cases are invalid once the folder at the path is not the bookmarked one. Catalogue
    // cases are invalid once the media source is gone. Library markers must be small regular files
    // holding exactly the source's ID. An absent marker, or a catalogue with no media source at
    // all, is not checked.
    const Case cases[] = {
        {"unchanged folder",
         [&](KTObjectContext &c, const QTemporaryDir &d) { folder(c, makeFolder(d, "A")); }, false},
        {"deleted folder",
         [&](KTObjectContext &c, const QTemporaryDir &d) {
             folder(c, makeFolder(d, "A"));
             // Removing the folder alone is enough to make the source invalid.
             QDir(d.filePath("A")).removeRecursively();
         },
         true},
        {"folder replaced by a file",
         [&](KTObjectContext &c, const QTemporaryDir &d) {
             folder(c, makeFolder(d, "A"));
             QDir(d.filePath("A")).removeRecursively();
             writeFile(d.filePath("A"), "file");
         },
         true},
        {"folder moved away and another made in its place",
         [&](KTObjectContext &c, const QTemporaryDir &d) {
             folder(c, makeFolder(d, "A"));
             // The new "A" has the same path but is another folder, so the bookmark no longer
             // matches.
             ASSERT_TRUE(QDir(d.path()).rename("A", "A-moved"));
             makeFolder(d, "A");
         },
         true},
        {"folder recorded without a bookmark, still a folder",
         [&](KTObjectContext &c, const QTemporaryDir &d) {
             // With an empty bookmark there is nothing to compare, so a folder at the path is
             // enough even though it was replaced.
             folder(c, makeFolder(d, "A"))->setBookmark({});
             ASSERT_TRUE(QDir(d.path()).rename("A", "A-moved"));
             makeFolder(d, "A");
         },
         false},
        {"catalogue without media source",
         [&](KTObjectContext &c, const QTemporaryDir &) { catalogue(c, {}, {}); }, false},
        {"catalogue whose media source is gone",
         [&](KTObjectContext &c, const QTemporaryDir &d) { catalogue(c, d.filePath("gone.lrcat"), "ID"); },
         true},
        {"library without marker", library({}, "ID"), false},
        {"marker holding the source's id", library([](const QString &p) { writeFile(p, "ID"); }, "ID"),
         false},
        {"marker holding another id", library([](const QString &p) { writeFile(p, "OTHER"); }, "ID"), true},
        {"marker but no id", library([](const QString &p) { writeFile(p, "ID"); }, {}), true},
        {"FIFO in the marker's place",
         library([](const QString &p) { ::mkfifo(QFile::encodeName(p), 0600); }, "ID"), true},
        {"folder in the marker's place", library([](const QString &p) { QDir().mkpath(p); }, "ID"), true},
        {"link in the marker's place",
         library(
             [](const QString &p) {
                 writeFile(p + "-target", "ID");
                 QFile::link(p + "-target", p);
             },
             "ID"),
         true},
        {"file too large for a marker",
         library([](const QString &p) { writeFile(p, "ID" + QByteArray(5000, ' ')); }, "ID"), true},
    };
    // Each case gets its own directory and a fresh main context, so records from earlier cases
    // never add up.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        auto caseContext = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
        EXPECT_FALSE(KTSessionSources::hasInvalidSourcesInContext(*caseContext)); // empty
        c.prepare(*caseContext, caseDir);
        // 5002 bytes already counts as too large, and a link or FIFO fails even when the content
        // would match.
        EXPECT_EQ(KTSessionSources::hasInvalidSourcesInContext(*caseContext), c.invalid);
    }
}

TEST_F(SessionSources, ValidatingReportsAReplacedFolderWhenTheTaskEnds)
{
    // The folder is recorded while it is still the original, so the first validation finds it
    // unchanged.
    folderSource(makeFolder(dir, "A"));
    drainMainQueue();

    storage.validate();
    ASSERT_TRUE(waitForTask(kValidateTaskName));
    // Validation reports exactly a start and a finish. The start is not marked cancelable, and the
    // result travels in the finish's user info.
    ASSERT_EQ(tasks.events().size(), 2u);
    EXPECT_FALSE(tasks.events()[0].userInfo.contains(kTaskCancelableStateKey));
    EXPECT_EQ(tasks.events()[1].userInfo.value(kHasInvalidSourcesKey), QVariant(false));

    ASSERT_TRUE(QDir(dir.path()).rename("A", "A-moved"));
    makeFolder(dir, "A");
    // Cleared so that events().back() is the second run's finish.
    tasks.clear();
    storage.validate();
    ASSERT_TRUE(waitForTask(kValidateTaskName));
    EXPECT_EQ(tasks.events().back().userInfo.value(kHasInvalidSourcesKey), QVariant(true));
}

TEST_F(SessionSources, ClearingAnEmptyCatalogueReportsNoTaskButForgetsBookmarks)
{
    // Seeds one stored bookmark so the test can show that clearing removes the whole dictionary
    // even with no records.
    KTUserDefaults::standardUserDefaults().setObject(QVariantMap{{"/x", QByteArray("id")}},
                                                     kSecurityBookmarksDictionary);
    int finderResets = 0;
    int seekerResets = 0;
    KTSessionHooks hooks;
    hooks.resetSimilarFinder = [&] { ++finderResets; };
    hooks.resetDuplicatesSeeker = [&] { ++seekerResets; };
    storage.setSessionHooks(hooks);

    bool done = false;
    storage.cleanSessionWithCompletionBlock([&] { done = true; });
    // The completion is queued rather than called in place, so done is still false right after the
    // call.
    EXPECT_FALSE(done); // queued, not called in place
    ASSERT_TRUE(waitUntil([&] { return done; }));
    drainMainQueue();

    // With nothing to clear, no task is announced.
    EXPECT_TRUE(tasks.events().empty());
    EXPECT_FALSE(KTUserDefaults::standardUserDefaults().hasStoredValue(kSecurityBookmarksDictionary));
    // The similar finder is reset even on an empty catalogue, but the duplicates seeker is not.
    EXPECT_EQ(finderResets, 1);
    EXPECT_EQ(seekerResets, 0);
}

TEST_F(SessionSources, ClearingRemovesEveryRecordAfterTheQueuedWorkAndKeepsTheFiles)
{
    const QString folder = makeFolder(dir, "Trip");
    const QString photo = folder + "/photo.jpg";
    writeFile(photo, "pixels");
    KTFolderMO *source = folderSource(folder, "ID-1");
    auto *image = context->insert<KTImageMO>(kImageEntityName);
    image->setPath(photo);
    image->setFolder(source);
    // The image is linked to a folder, an image group and a time group, so the clearing has all
    // four entities to remove.
    context->insert<KTImageGroupMO>(kImageGroupEntityName)->addImages({image});
    image->setTimeGroup(context->insert<KTTimeGroupMO>(kTimeGroupEntityName));
    drainMainQueue();

    // Work on the shared queue runs until cancelled; the clearing must wait for it.
    std::atomic<bool> workEnded{false};
    std::atomic<bool> workStarted{false};
    // The block only ends once cancelled, so workEnded being true after the clearing's finish
    // shows the queued work was cancelled and had ended by then.
    KTOperationQueue::sharedQueue().addOperationWithBlock([&](const KTOperation &operation) {
        workStarted = true;
        while (!operation.isCancelled())
            QThread::msleep(1);
        workEnded = true;
    });
    // Waits until the work is running, so the clearing starts with the queue busy.
    ASSERT_TRUE(waitUntil([&] { return workStarted.load(); }));
    // Atomic counters, since the hooks may be called off the main thread.
    std::atomic<int> hashResets{0};
    std::atomic<int> seekerResets{0};
    KTSessionHooks hooks;
    hooks.cleanHashes = [&] { ++hashResets; };
    hooks.resetDuplicatesSeeker = [&] { ++seekerResets; };
    storage.setSessionHooks(hooks);

    // The completion goes on with work on another thread that announces a task of its own (a new
    // session's sources are recorded so), here run to its end before the completion returns: the
    // clearing's end is still heard first, so the chain never takes the clearing for the outer task.
    int finishesSeenByCompletion = -1;
    // Copied by value into the thread, so the thread holds its own sender.
    const KTTaskSender sender(&storage);
    storage.cleanSessionWithCompletionBlock([&] {
        // Expected to be 0: the completion runs before the clearing's finish is recorded.
        finishesSeenByCompletion = tasks.count(kTaskDidFinishNotification, kCleanSessionTaskName);
        std::thread next([sender] {
            KTTasksNotifier::sharedNotifier().taskDidStart(kAddSourcesTaskName, sender);
            KTTasksNotifier::sharedNotifier().taskDidFinish(kAddSourcesTaskName, sender);
        });
        // Joined, so both add-sources notifications are sent before the completion returns. The
        // trail still lists the clearing's finish before them.
        next.join();
    });
    ASSERT_TRUE(waitForTask(kCleanSessionTaskName));
    drainMainQueue();

    EXPECT_TRUE(workEnded);
    EXPECT_EQ(finishesSeenByCompletion, 0);
    EXPECT_EQ(tasks.trail(), (QStringList{"TaskDidStart:Clearing Session", "TaskDidFinish:Clearing Session",
                                          "TaskDidStart:Adding Sources", "TaskDidFinish:Adding Sources"}));
    EXPECT_EQ(hashResets, 1);
    EXPECT_EQ(seekerResets, 1);
    // Every record of all four entities is gone.
    for (const QString &entity :
         {kImageEntityName, kFolderEntityName, kImageGroupEntityName, kTimeGroupEntityName})
        EXPECT_EQ(context->count({entity, {}, {}}), 0) << entity.toStdString();
    // Only records are removed; the photo on disk stays.
    EXPECT_TRUE(QFileInfo::exists(photo));
}

// Undo after a clearing must not bring a record of the cleared session back.
TEST_F(SessionSources, ClearingForgetsTheUndoHistoryOfTheClearedSession)
{
    auto *image = context->insert<KTImageMO>(kImageEntityName);
    image->setPath(dir.filePath("photo.jpg"));
    image->setFolder(folderSource(makeFolder(dir, "Trip")));
    auto *group = context->insert<KTImageGroupMO>(kImageGroupEntityName);
    group->addImages({image});
    drainMainQueue();
    // Empties the undo stack, so the group's deletion is the only undoable step.
    storage.cleanUndoStack();
    storage.deleteGroups({group});
    drainMainQueue();
    ASSERT_TRUE(storage.undoManager()->canUndo());

    storage.cleanSession();
    ASSERT_TRUE(waitForTask(kCleanSessionTaskName));
    drainMainQueue();
    // Clearing also empties the undo history, so the undo call below finds nothing to undo.
    EXPECT_FALSE(storage.undoManager()->canUndo());
    storage.undoManager()->undo();
    drainMainQueue();
    // Neither the deleted group nor its image comes back after the undo.
    for (const QString &entity : {kImageEntityName, kImageGroupEntityName})
        EXPECT_EQ(context->count({entity, {}, {}}), 0) << entity.toStdString();
}

TEST_F(SessionSources, ClearingDeletesOnlyMarkersThatHoldTheirSourcesId)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &markerPath)> make;
        bool deleted;
    };
    // Only a small regular file holding exactly the source's ID is deleted. A link, a FIFO, a
    // folder, other text, or a large file starting with the ID all stay.
    const Case cases[] = {
        {"marker holding the id", [](const QString &p) { writeFile(p, "ID"); }, true},
        {"user's file", [](const QString &p) { writeFile(p, "my notes"); }, false},
        {"user's folder", [](const QString &p) { QDir().mkpath(p); }, false},
        {"link to a file holding the id",
         [](const QString &p) {
             writeFile(p + "-target", "ID");
             QFile::link(p + "-target", p);
         },
         false},
        {"FIFO", [](const QString &p) { ::mkfifo(QFile::encodeName(p), 0600); }, false},
        {"large file starting with the id",
         [](const QString &p) { writeFile(p, "ID" + QByteArray(5000, '\n')); }, false},
    };
    QStringList markers;
    int index = 0;
    for (const Case &c : cases) {
        const QString folder = makeFolder(dir, QStringLiteral("Source%1").arg(index++));
        // The marker sits in the folder under the folder's own name with a dot in front, e.g.
        // Source0/.Source0.
        const QString marker = folder + "/." + QFileInfo(folder).fileName();
        c.make(marker);
        // Every source records "ID", so the markers differ only in what they are.
        folderSource(folder, "ID");
        markers.append(marker);
    }
    drainMainQueue();

    storage.cleanSession();
    ASSERT_TRUE(waitForTask(kCleanSessionTaskName));

    for (qsizetype i = 0; i < markers.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        struct stat info;
        // lstat looks at the link itself, not its target, and does not open a FIFO.
        const bool exists = ::lstat(QFile::encodeName(markers[i]).constData(), &info) == 0;
        EXPECT_EQ(exists, !cases[i].deleted);
    }
    // Case 3 is the link: its target file is left alone as well.
    EXPECT_TRUE(QFileInfo::exists(markers[3] + "-target"));
    EXPECT_EQ(context->count({kFolderEntityName, {}, {}}), 0);
}

namespace {

/// Whether the folder source recorded at `path` validates.
bool validates(KTObjectContext &context)
{
    // Every record in the context is checked. Callers here keep one folder per context, so the
    // answer is about that folder.
    return !KTSessionSources::hasInvalidSourcesInContext(context);
}

// Like the fixture's folderSource, but usable outside the fixture. The bookmark is taken from the
// folder and volume as they are when this is called.
KTFolderMO *recordFolder(KTObjectContext &context, const QString &path)
{
    auto *source = context.insert<KTFolderMO>(kFolderEntityName);
    source->setPath(path);
    source->setType(kFolderTypeFileSystem);
    source->setBookmark(KTSourceBookmarks::bookmarkForPath(path));
    return source;
}

/// Restores the system's volume lookup when it goes.
struct VolumeLookupScope
{
    ~VolumeLookupScope() { KTVolumeIdentity::setLookup({}); }
};

} // namespace

// A card plugged in again gets the next free device node: the folder on it is the same folder. Another
// card with the same label and folder name, or the folder made again, is not.
TEST(SessionSourcesReplug, AFolderOnADrivePluggedInAgainValidatesAndAReplacedOneDoesNot)
{
    QTemporaryDir dir;
    // The drive is backed by files under dir and carries the label CARD.
    KTLoopDrive card(dir.path(), QStringLiteral("CARD"));
    const QString mountPoint = dir.filePath(QStringLiteral("media/CARD"));
    if (!card.plugIn(mountPoint))
        GTEST_SKIP() << "no loop mount on this machine: " << card.whyUnavailable().toStdString();
    const QString folder = mountPoint + QStringLiteral("/DCIM");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
    // Recorded while the card is mounted at mountPoint.
    const QByteArray recorded = recordFolder(*context, folder)->bookmark();
    const QString firstDevice = card.device();
    // The file system's own UUID, from the block-device database.
    EXPECT_TRUE(recorded.contains(" uuid=")) << recorded.toStdString();
    EXPECT_TRUE(validates(*context));

    ASSERT_TRUE(card.unplug());
    // With the card unplugged, the folder cannot be reached, so the source is invalid.
    EXPECT_FALSE(validates(*context)); // not connected
    ASSERT_TRUE(card.plugIn(mountPoint)) << card.whyUnavailable().toStdString();
    // The same card, under another device node, must still validate.
    ASSERT_NE(card.device(), firstDevice);
    EXPECT_TRUE(validates(*context));

    // The desktop may mount it elsewhere: the folder there is still the one recorded.
    const QString otherMountPoint = dir.filePath(QStringLiteral("media/CARD1"));
    ASSERT_TRUE(card.unplug());
    ASSERT_TRUE(card.plugIn(otherMountPoint)) << card.whyUnavailable().toStdString();
    // isSameFolder compares the bookmarks directly, because the recorded path is not where the
    // card is mounted now.
    EXPECT_TRUE(KTSourceBookmarks::isSameFolder(
        recorded, KTSourceBookmarks::bookmarkForPath(otherMountPoint + QStringLiteral("/DCIM"))));

    // Another card of the same make: same label, same folder, made first on a fresh file system.
    ASSERT_TRUE(card.unplug());
    {
        QTemporaryDir otherImages;
        // A fresh file system with the same label, mounted at the same point, with a DCIM folder
        // made at the same path. The source must still fail to validate.
        KTLoopDrive twin(otherImages.path(), QStringLiteral("CARD"));
        ASSERT_TRUE(twin.plugIn(mountPoint)) << twin.whyUnavailable().toStdString();
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_FALSE(validates(*context));
        ASSERT_TRUE(twin.unplug());
    }

    ASSERT_TRUE(card.plugIn(mountPoint)) << card.whyUnavailable().toStdString();
    EXPECT_TRUE(validates(*context));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(folder));
    // Removing DCIM and making it again on the same card gives another folder, so the source is
    // invalid.
    EXPECT_FALSE(validates(*context));
}

// The same rules with the volume's identity told by the test, for machines without loop mounts; and
// the bookmarks that earlier versions stored (device, inode and birth time) keep validating.
TEST(SessionSourcesReplug, TheFileSystemsIdentityDecidesNotItsDeviceNumber)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("DCIM"));
    ASSERT_TRUE(QDir().mkpath(folder));
    VolumeLookupScope restore;
    // The lookup ignores both arguments and answers the given UUID and label, with major 8 and the
    // given minor.
    const auto volume = [](const char *uuid, const char *label, quint32 minor) {
        return [=](quint32, quint32) {
            KTVolumeIdentity identity;
            identity.uuid = QString::fromLatin1(uuid);
            identity.label = QString::fromLatin1(label);
            identity.deviceMajor = 8;
            identity.deviceMinor = minor;
            return identity;
        };
    };
    // A UUID on both sides decides alone. Without one, a label carries the folder across nodes.
    // With neither, or with no UUID this time, the device number decides: 17 against 17 matches,
    // 17 against 33 does not.
    const struct
    {
        const char *name;
        KTVolumeIdentity::Lookup recorded;
        KTVolumeIdentity::Lookup now;
        bool valid;
    } cases[] = {
        {"unchanged", volume("4f1c-aa", "CARD", 17), volume("4f1c-aa", "CARD", 17), true},
        {"plugged in again under another device node", volume("4f1c-aa", "CARD", 17),
         volume("4f1c-aa", "CARD", 33), true},
        {"another card under the old device node", volume("4f1c-aa", "CARD", 17),
         volume("77d0-bb", "CARD", 17), false},
        {"labelled, without a UUID, under another node", volume("", "CARD", 17), volume("", "CARD", 33),
         true},
        {"no UUID found this time: the device number decides", volume("4f1c-aa", "CARD", 17),
         volume("", "", 17), true},
        {"neither UUID nor label, another node", volume("", "", 17), volume("", "", 33), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
        // The bookmark is taken under the recorded identity, then validated under the current one.
        KTVolumeIdentity::setLookup(c.recorded);
        recordFolder(*context, folder);
        KTVolumeIdentity::setLookup(c.now);
        EXPECT_EQ(validates(*context), c.valid);
    }

    // A folder made again at the same path, on the same volume.
    KTVolumeIdentity::setLookup(volume("4f1c-aa", "CARD", 17));
    auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
    recordFolder(*context, folder);
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("DCIM"), QStringLiteral("DCIM-old")));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Same path and same volume, but a folder made again, so the source is invalid.
    EXPECT_FALSE(validates(*context));

    // What earlier versions stored.
    KTVolumeIdentity::setLookup({});
    struct statx info = {};
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(folder).constData(), 0, STATX_INO | STATX_BTIME, &info), 0);
    // Builds the stored form from the folder's own device, inode and, if known, birth time, e.g.
    // "folder-identity 1 dev=8:17 ino=…".
    QByteArray earlier = "folder-identity 1 dev=" + QByteArray::number(info.stx_dev_major) + ':' +
                         QByteArray::number(info.stx_dev_minor) +
                         " ino=" + QByteArray::number(quint64(info.stx_ino));
    // Birth time is added only when statx reports it in the mask.
    if (info.stx_mask & STATX_BTIME)
        earlier += " btime=" + QByteArray::number(qint64(info.stx_btime.tv_sec)) + '.' +
                   QByteArray::number(info.stx_btime.tv_nsec);
    auto stored = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
    recordFolder(*stored, folder)->setBookmark(earlier);
    EXPECT_TRUE(validates(*stored));
    // The folder recorded is removed and the older DCIM is moved back to its path. The inode
    // differs, so the stored form no longer validates.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("DCIM-old"), QStringLiteral("DCIM")));
    EXPECT_FALSE(validates(*stored));
}

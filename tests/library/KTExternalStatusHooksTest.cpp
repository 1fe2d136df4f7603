/*
 * Checks that the external-status hooks send catalogue-session work through the catalogue itself.
 * Before any test body runs, the fixture's constructor saves and clears the installed sync, turns
 * on both the pick and the reject sync defaults, fakes which applications are running, and
 * installs the hooks on a fresh image storage. startSession reads the fixture catalogue, finds its
 * "Family" node, adds that node's images list as a source, and waits for the single folder record
 * that addImage then uses as the parent of new image records. trash and rejects let a test drive
 * trashing through scripted alerts and read the reject collection back from the catalogue's
 * database. The destructor clears the watched paths and puts the earlier sync back, so the next
 * test starts from the same state.
 */
#include "KTExternalStatusHooks.h"

#include "KTAlert.h"
#include "KTCatalogFixtures.h"
#include "KTCatalogModel.h"
#include "KTCatalogReader.h"
#include "KTExternalImagesManager.h"
#include "KTExternalStatusBridge.h"
#include "KTExternalStatusFlows.h"
#include "KTFolderMO.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTObjectContext.h"
#include "KTTaskRecorder.h"
#include "KTTasksNotifier.h"
#include "KTTestSupport.h"
#include "KTUndoManager.h"
#include "KTUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// A catalogue session over the Lightroom fixture's "Family" collection, started through the
/// catalogue with the hooks installed.
class ExternalStatusHooks : public ::testing::Test
{
public:
    ExternalStatusHooks()
    {
        // install(nullptr) returns the sync that was installed before, and the destructor puts it
        // back. The hooks then install their own flows, which the first test checks through
        // installed().
        previousSync = KTExternalStatusSync::install(nullptr);
        KTUserDefaults::standardUserDefaults().setBool(true, kLightroomSyncOptionPicksKey);
        KTUserDefaults::standardUserDefaults().setBool(true, kLightroomSyncOptionRejectsKey);
        // The running check answers from the `running` list, so a test marks an application as
        // running just by adding its bundle ID, as the lock test does.
        manager.setApplicationRunningCheck(
            [this](const QString &bundleID) { return running.contains(bundleID); });
        manager.setBusyTimeoutMs(50);
        // The hooks are installed last, after the defaults, the running check and the timeout are
        // in place.
        flows = KTExternalStatusHooks::install(storage, manager);
    }
    ~ExternalStatusHooks() override
    {
        // The watched paths live in the process's defaults; leave none for the next catalogue.
        storage.resetImagesSyncing();
        // Restores the sync saved at construction, so other tests see whatever was installed
        // before this fixture.
        KTExternalStatusSync::install(previousSync);
    }

    // If the catalogue has no "Family" node or its list cannot be read, the ASSERT_* macros end
    // only this helper, not the calling test, and source stays null.
    void startSession()
    {
        KTCatalogReader reader(catalog);
        const auto nodes = reader.nodes();
        const auto family = std::find_if(nodes.nodes.cbegin(), nodes.nodes.cend(),
                                         [](const KTCatalogNode &node) { return node.name == "Family"; });
        ASSERT_NE(family, nodes.nodes.cend());
        const auto list = reader.imagesListForNode(family->identifier);
        ASSERT_TRUE(list.ok);
        imagesList = list.imagesList;
        // The source is added with no paths and one images list. The folder record is polled for
        // rather than read at once, and the wait also proves exactly one folder exists.
        storage.addSourcesForPaths({}, {list.imagesList});
        ASSERT_TRUE(waitUntil([&] { return context()->count({kFolderEntityName, {}, {}}) == 1; }));
        // addImage parents every record to this folder, so startSession must run before any
        // addImage.
        source = context()->fetchAs<KTFolderMO>({kFolderEntityName, {}, {}}).first();
    }
    // Inserts a record only into the context; no file is written. The path is named after the GUID
    // inside the temporary directory, so "101" gives <dir>/101.jpg.
    KTImageMO *addImage(const QString &guid)
    {
        auto *image = context()->insert<KTImageMO>(kImageEntityName);
        image->setFolder(source);
        image->setExternalGUID(guid);
        image->setPath(dir.filePath(guid + ".jpg"));
        return image;
    }
    std::shared_ptr<KTObjectContext> context() { return storage.managedObjectContext(); }
    QString rejects()
    {
        // Joins the image ids of the collection named 'Vireoscope Rejects' with group_concat, so a
        // single reject of image 101 reads back as "101".
        return KTCatalogFixtures::scalar(
                   catalog, "SELECT group_concat(ci.image) FROM AgLibraryCollectionImage ci JOIN "
                            "AgLibraryCollection c ON c.id_local = ci.collection WHERE c.name = "
                            "'Vireoscope Rejects'")
            .toString();
    }
    /// Trashes through the catalogue, answering its question with Ok; returns the alerts' titles.
    QStringList trash(const QList<KTImageMO *> &images)
    {
        // Two Ok answers are queued, one for the question and one for any report that follows. The
        // returned titles let a test see which alerts appeared: last() for the report, size() to
        // count them.
        auto alerts = KTScriptedAlertPresenter::install();
        alerts->answer(KTAlert::kDefaultReturn);
        alerts->answer(KTAlert::kDefaultReturn);
        bool done = false;
        // The completion sets done and waitUntil polls for it. A timeout records a failure, but
        // the titles shown so far are still returned.
        storage.moveImagesToSystemTrash(images, [&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        QStringList titles;
        for (const KTAlert &alert : alerts->shown())
            titles.append(alert.messageText);
        return titles;
    }

    // Member order matters: dir is built first, so storage and catalog can place their files
    // inside it, and both go away with the temporary directory.
    QTemporaryDir dir;
    KTImageStorage storage{{dir.filePath("support"), dir.filePath("legacy")}};
    QString catalog = KTCatalogFixtures::createLightroomCatalog(dir.path());
    KTExternalImagesManager manager;
    QStringList running;
    // Holds the sync that was installed before the fixture, so the destructor can restore it.
    std::shared_ptr<KTExternalStatusSync> previousSync;
    // Holds the flows the hooks installed, which the first test compares with
    // KTExternalStatusSync::installed().
    std::shared_ptr<KTExternalStatusFlows> flows;
    KTFolderMO *source = nullptr;
    QVariantMap imagesList;
};

} // namespace

TEST_F(ExternalStatusHooks, ANewCatalogueSessionIsTheOnlyWatchedPath)
{
    // An empty older catalogue file is created and watched, so one path is already watched before
    // the session starts.
    QFile(dir.filePath("older.lrcat")).open(QIODevice::WriteOnly);
    storage.addExternalSourcePath(dir.filePath("older.lrcat"));
    EXPECT_EQ(storage.externalStatus().numberOfWatchedPaths(), 1);
    // Starting the session replaces that path rather than adding to it: only the fixture catalogue
    // is listed, and the count stays at 1, not 2.
    startSession();
    EXPECT_EQ(storage.externalStatus().externalSourcesPaths(), QStringList{catalog});
    EXPECT_EQ(storage.externalStatus().numberOfWatchedPaths(), 1);
    EXPECT_EQ(KTExternalStatusSync::installed(), flows);
}

// A catalogue image is trashed by its reject in the catalogue. While the catalogue cannot be
// written, the image is reported and stays in the session with its decision.
TEST_F(ExternalStatusHooks, CatalogueImagesStayInTheSessionUntilTheirRejectIsWritten)
{
    startSession();
    KTImageMO *image = addImage("101");
    // The catalogue's application is listed as running and a .lock file sits beside the catalogue.
    // The file's bytes are kept to prove afterwards that nothing was written.
    running = {"com.adobe.Lightroom5"};
    QFile(catalog + ".lock").open(QIODevice::WriteOnly);
    const QByteArray before = KTCatalogFixtures::fileBytes(catalog);

    // The last alert is the report. The record stays undeleted and the catalogue file is byte for
    // byte the same.
    EXPECT_EQ(trash({image}).last(), "Some images could not be trashed.");
    EXPECT_FALSE(image->isDeleted());
    EXPECT_EQ(KTCatalogFixtures::fileBytes(catalog), before);

    // With the lock gone and the application still listed as running, the same trash shows only
    // the question, deletes the record and writes 101 into the reject collection.
    QFile::remove(catalog + ".lock");
    EXPECT_EQ(trash({image}).size(), 1); // only the question
    EXPECT_TRUE(image->isDeleted());
    EXPECT_EQ(rejects(), "101");
}

// The import hands the images that the catalogue rejects to the catalogue's own reject, and the
// snapshot then holds the imported state.
TEST_F(ExternalStatusHooks, ImportRejectsThroughTheCatalogue)
{
    startSession();
    KTImageMO *image = addImage("102");
    KTImageMO *other = addImage("103");
    // Both images' statuses are stored before the catalogue is edited, so the import sees the
    // inserted reject as a change made in the catalogue.
    storage.storeImageStatuses({image, other});
    // Collection 700 is created by hand and holds only image 102, so only `image` turns rejected
    // and 103 keeps no decision.
    KTCatalogFixtures::execute(catalog,
                               "INSERT INTO AgLibraryCollection (id_local, name, creationId) VALUES (700, "
                               "'Vireoscope Rejects', 'com.adobe.ag.library.collection');"
                               "INSERT INTO AgLibraryCollectionImage (collection, image) VALUES (700, 102);");
    // The undo stack is cleared first, so canUndo() afterwards shows that the import itself
    // registered no undo action.
    storage.cleanUndoStack();
    EXPECT_EQ(awaitCompletion<bool>([&](auto done) {
                  storage.importImagesStatuses({image, other}, done);
              }),
              true);
    EXPECT_EQ(image->rejected(), true);
    EXPECT_TRUE(image->resolveDate().isValid());
    EXPECT_EQ(other->rejected(), std::nullopt);
    // No status changes remain: the stored statuses now match what was imported.
    EXPECT_FALSE(storage.hasStatusChanges());
    EXPECT_FALSE(storage.undoManager()->canUndo());
}

// The whole road of a catalogue session: its images load with their identifiers and a snapshot,
// a pick in the session marks the image, and the write pass carries the pick to the catalogue.
TEST_F(ExternalStatusHooks, APickInACatalogueSessionReachesTheCatalogue)
{
    startSession();
    // Every listed path gets a real 8×8 grey JPEG, with its directory created first, so each image
    // exists as a readable file when loadImages runs.
    for (const QVariant &item : imagesList.value("imagesArray").toList()) {
        const QString path = item.toMap().value("path").toString();
        QDir().mkpath(QFileInfo(path).path());
        QImage pixels(8, 8, QImage::Format_RGB32);
        pixels.fill(Qt::gray);
        ASSERT_TRUE(pixels.save(path, "JPG"));
    }
    KTTaskRecorder tasks(&storage);
    storage.loadImages();
    // The recorder counts the load task's finish notification. drainMainQueue then runs the queued
    // main-thread work, so images() holds the three Family images.
    ASSERT_TRUE(waitUntil([&] { return tasks.count(kTaskDidFinishNotification, kLoadImagesTaskName) == 1; }));
    drainMainQueue();
    const QList<KTImageMO *> images = storage.images();
    ASSERT_EQ(images.size(), 3);
    // Freshly loaded images carry no status change.
    EXPECT_FALSE(storage.hasStatusChanges());

    KTImageMO *image = images.first();
    // The pick is processed before the bitmask and the change flags are read.
    image->setPicked(true);
    storage.processPendingChanges();
    // Marked for the write pass, and as not written yet.
    EXPECT_EQ(image->syncStatusBitmask(), 32 | 128);
    EXPECT_TRUE(storage.hasStatusChanges());
    EXPECT_TRUE(storage.externalStatus().hasUnwrittenDecisions());

    // Writes the statuses of all images, with false as the second argument; the completion's bool
    // must be true.
    EXPECT_EQ(
        awaitCompletion<bool>([&](auto done) { storage.syncImagesStatuses(storage.images(), false, done); }),
        true);
    // The pick collection then holds exactly this image's GUID. The bitmask drops back to 32 with
    // the 128 gone, and neither changes nor unwritten decisions remain.
    EXPECT_EQ(KTCatalogFixtures::scalar(catalog,
                                        "SELECT group_concat(ci.image) FROM AgLibraryCollectionImage ci JOIN "
                                        "AgLibraryCollection c ON c.id_local = ci.collection WHERE c.name = "
                                        "'Vireoscope Picks'")
                  .toString(),
              image->externalGUID());
    EXPECT_FALSE(storage.hasStatusChanges());
    EXPECT_EQ(image->syncStatusBitmask(), 32);
    EXPECT_FALSE(storage.externalStatus().hasUnwrittenDecisions());
}

#include "KTImageStorage.h"

#include "KTAlert.h"
#include "KTSessionFixtures.h"
#include "KTSmallDisk.h"
#include "KTCatalogModel.h"
#include "KTCatalogStore.h"
#include "KTMigrationWindowPresenter.h"
#include "KTDispatch.h"
#include "KTFolderMO.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTObjectContext.h"
#include "KTRecordRef.h"
#include "KTTasksNotifier.h"
#include "KTTransferJournal.h"
#include "KTTransferMO.h"
#include "KTNotificationCenter.h"
#include "KTSqliteDatabase.h"
#include "KTTestSupport.h"
#include "KTUndoManager.h"
#include "KTUserDefaults.h"
#include "KTWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <limits>

namespace {

// Shows nothing: turns the event loop until the catalogue ends the modal session.
class RecordingMigrationWindow : public KTMigrationWindowPresenter
{
public:
    void runModal(const std::function<void(std::function<void()> endModal)> &start) override
    {
        ++shown;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        start([ended] {
            ended->store(true);
            postToMain([] {}); // wakes the loop below
        });
        while (!ended->load())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    int shown = 0;
};

class ImageStorage : public ::testing::Test
{
public:
    ImageStorage()
    {
        migrationWindow = std::make_shared<RecordingMigrationWindow>();
        previousWindow = KTMigrationWindowPresenter::install(migrationWindow);
    }
    ~ImageStorage() override { KTMigrationWindowPresenter::install(previousWindow); }

    KTImageStorage::Locations locations() const
    {
        return {dir.filePath(QStringLiteral("com.brontwell.vireoscope")),
                dir.filePath(QStringLiteral("com.brontwell.vireoscope_1.0.0"))};
    }
    QString storePath() const { return locations().applicationFilesDirectoryPath + "/Vireoscope.storedata"; }
    QString legacyStorePath() const
    {
        return locations().oldApplicationFilesDirectoryPath + "/Halvard.storedata";
    }

    // Writes a store of `images` images at `path` and returns its description.
    static QStringList writeStore(const QString &path, int images)
    {
        QDir().mkpath(QFileInfo(path).path());
        KTCatalogStore store(KTCatalogModel::sharedModel());
        EXPECT_TRUE(store.open(path, KTCatalogStore::Access::ReadWrite));
        auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
        fillCatalog(*context, images);
        context->setSaveHandler([&](const KTChangeSet &changes, QString *) { return store.save(changes); });
        EXPECT_TRUE(context->save());
        return describeCatalog(*context);
    }

    static void writeGarbage(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x7f'));
    }

    QTemporaryDir dir;
    KTRecordingErrorSeams errors;
    std::shared_ptr<RecordingMigrationWindow> migrationWindow;
    std::shared_ptr<KTMigrationWindowPresenter> previousWindow;
};

} // namespace

TEST_F(ImageStorage, FirstStartMakesTheFolderAndAnEmptyStore)
{
    KTImageStorage storage(locations());
    ASSERT_NE(storage.managedObjectContext(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(storePath()));
    EXPECT_EQ(storage.managedObjectContext()->count({kImageEntityName, {}, {}}), 0);
    EXPECT_TRUE(errors.presented().empty());
    EXPECT_FALSE(storage.hasChanges());
    EXPECT_NE(storage.undoManager(), nullptr);
}

TEST_F(ImageStorage, AStoreThatCannotBeOpenedIsReportedAndEndsTheApplication)
{
    struct Case
    {
        const char *name;
        std::function<void(ImageStorage &)> prepare;
        int firstCode;
    };
    const Case cases[] = {
        {"file in place of the folder",
         [](ImageStorage &t) {
             QFile file(t.locations().applicationFilesDirectoryPath);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         101},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        KTRecordingErrorSeams seams;
        c.prepare(*this);
        KTLogCapture log;
        KTImageStorage storage(locations());

        EXPECT_EQ(storage.managedObjectContext(), nullptr);
        ASSERT_EQ(seams.presented().size(), 2u);
        EXPECT_EQ(seams.presented()[0].code, c.firstCode);
        if (c.firstCode == 101) {
            EXPECT_EQ(seams.presented()[0].localizedDescription,
                      QStringLiteral("Expected a folder to store application data, found a file (%1).")
                          .arg(locations().applicationFilesDirectoryPath));
        }
        const KTError &last = seams.presented()[1];
        EXPECT_EQ(last.domain, QStringLiteral("YOUR_ERROR_DOMAIN"));
        EXPECT_EQ(last.code, 9999);
        EXPECT_EQ(last.localizedDescription, QStringLiteral("Failed to initialize the store"));
        EXPECT_EQ(last.userInfo.value("NSLocalizedFailureReason"),
                  QVariant(QStringLiteral("There was an error building up the data file.")));
        EXPECT_TRUE(log.contains(QStringLiteral("Error: Could not initialize persistent store coordinator")));
        EXPECT_EQ(seams.terminations(), 1);

        // Without a main context every method is harmless, and nothing is opened again.
        KTError error;
        EXPECT_FALSE(storage.saveChangesOrReturnError(&error));
        EXPECT_FALSE(storage.hasChanges());
        EXPECT_EQ(storage.undoManager(), nullptr);
        storage.cleanUndoStack();
        storage.processPendingChanges();
        storage.autosaveTimerAction();
        storage.waitForStoreWrites();
        EXPECT_EQ(seams.presented().size(), 2u);
    }
}

TEST_F(ImageStorage, ProceedMigratesTheLegacySessionAndRemovesItsFolder)
{
    const QStringList legacySession = writeStore(legacyStorePath(), 25);
    auto alerts = KTScriptedAlertPresenter::install();
    alerts->answer(KTAlert::kFirstButtonReturn);
    {
        KTImageStorage storage(locations());
        ASSERT_NE(storage.managedObjectContext(), nullptr);
        EXPECT_EQ(describeCatalog(*storage.managedObjectContext()), legacySession);
    }
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText,
              QStringLiteral(
                  "Vireoscope needs to update your session to 1.1.0 version. It may take a long time, do "
                  "you wish to proceed or to start new session?"));
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{"Proceed", "New Session"}));
    EXPECT_EQ(migrationWindow->shown, 1);
    EXPECT_FALSE(QFileInfo::exists(locations().oldApplicationFilesDirectoryPath));

    // The next start finds the migrated session and asks nothing.
    KTImageStorage again(locations());
    EXPECT_EQ(describeCatalog(*again.managedObjectContext()), legacySession);
    EXPECT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(errors.presented().empty());
}

TEST_F(ImageStorage, NewSessionLeavesTheLegacySessionBehind)
{
    writeStore(legacyStorePath(), 5);
    auto alerts = KTScriptedAlertPresenter::install();
    alerts->answer(KTAlert::kFirstButtonReturn + 1);
    KTImageStorage storage(locations());
    ASSERT_NE(storage.managedObjectContext(), nullptr);
    EXPECT_EQ(storage.managedObjectContext()->count({kImageEntityName, {}, {}}), 0);
    EXPECT_EQ(migrationWindow->shown, 0);
    EXPECT_FALSE(QFileInfo::exists(locations().oldApplicationFilesDirectoryPath));
}

TEST_F(ImageStorage, UnreadableLegacyStoreKeepsItsFolderAndEndsTheApplication)
{
    writeGarbage(legacyStorePath());
    auto alerts = KTScriptedAlertPresenter::install();
    alerts->answer(KTAlert::kFirstButtonReturn);
    KTImageStorage storage(locations());
    EXPECT_EQ(storage.managedObjectContext(), nullptr);
    EXPECT_EQ(migrationWindow->shown, 1);
    EXPECT_TRUE(QFileInfo::exists(legacyStorePath()));
    EXPECT_FALSE(QFileInfo::exists(storePath()));
    ASSERT_EQ(errors.presented().size(), 2u);
    EXPECT_EQ(errors.presented()[0].domain, kCatalogStoreErrorDomain);
    EXPECT_EQ(errors.terminations(), 1);
}

namespace {

// The images of a session with their folders and the sizes of their groups, by path: what the
// user sees of it, whatever the record ids.
QStringList sessionImages(KTObjectContext &context)
{
    QStringList lines;
    for (KTImageMO *image : context.fetchAs<KTImageMO>({kImageEntityName, {}, {}}))
        lines.append(
            QStringLiteral("%1 in %2, group of %3")
                .arg(image->path(), image->folder() ? image->folder()->path() : QStringLiteral("nil"))
                .arg(image->group() ? image->group()->images().size() : 0));
    lines.sort();
    return lines;
}

} // namespace

// The first image and the folder it belongs to of a saved session carry an id of every range a
// damaged or hostile file may hold. Ids the store could have written (any positive 64-bit id) are
// kept as they are; one it never gives (zero or below) is given a free id, with a warning, and
// the image's link to its folder follows. The session opens whole, from its store and through the
// legacy migration alike, new records get sound ids, and the repaired ids are written back.
TEST_F(ImageStorage, EveryRecordOpensWhateverItsId)
{
    const struct
    {
        const char *name;
        qint64 row;
        bool kept;
    } cases[] = {
        {"negative", -1, false},
        {"zero", 0, false},
        {"smallest 64-bit", std::numeric_limits<qint64>::min(), false},
        {"largest 64-bit", std::numeric_limits<qint64>::max(), true},
        {"just above 2^53", (qint64(1) << 53) + 1, true},
        {"400,000,000", 400000000, true},
    };
    const int imageEntity = KTCatalogModel::sharedModel()->entity(kImageEntityName)->index();
    for (const auto &c : cases) {
        for (const bool legacy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (legacy ? ", legacy store" : ", store"));
            QDir(dir.path()).removeRecursively();
            QDir().mkpath(dir.path());
            const QString path = legacy ? legacyStorePath() : storePath();
            writeStore(path, 3);
            QStringList saved;
            {
                KTCatalogStore store(KTCatalogModel::sharedModel());
                std::vector<KTRecordValues> records;
                ASSERT_TRUE(store.open(path, KTCatalogStore::Access::ReadOnly));
                ASSERT_TRUE(store.readAllRecords(&records));
                auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
                context->loadStoredObjects(std::move(records));
                saved = sessionImages(*context);
            }
            {
                KTSqliteDatabase db;
                ASSERT_TRUE(db.open(path, KTSqliteDatabase::Mode::ReadWrite));
                for (const QString &statement :
                     {QStringLiteral("UPDATE Image SET Z_PK = %1 WHERE Z_PK = 1"),
                      QStringLiteral("UPDATE Folder SET Z_PK = %1 WHERE Z_PK = 1"),
                      QStringLiteral("UPDATE Image SET folder = %1 WHERE folder = 1")})
                    ASSERT_TRUE(db.execute(statement.arg(c.row))) << db.lastError().toStdString();
            }
            auto alerts = KTScriptedAlertPresenter::install();
            alerts->answer(KTAlert::kFirstButtonReturn);
            KTRecordingErrorSeams seams;
            {
                KTLogCapture log;
                KTImageStorage storage(locations());
                auto context = storage.managedObjectContext();
                ASSERT_NE(context, nullptr);
                EXPECT_TRUE(seams.presented().empty());
                EXPECT_EQ(sessionImages(*context), saved);
                EXPECT_EQ(context->count({kFolderEntityName, {}, {}}), 4);
                EXPECT_EQ(context->objectWithId({imageEntity, c.row}) != nullptr, c.kept);
                EXPECT_EQ(log.contains(QStringLiteral("Warning: ")), !c.kept);
                fillCatalog(*context, 2);
                for (KTImageMO *image : context->fetchAs<KTImageMO>({kImageEntityName, {}, {}}))
                    EXPECT_GT(image->objectID().row, 0);
                saved = sessionImages(*context);
                ASSERT_EQ(saved.size(), 5);
                ASSERT_TRUE(storage.saveChangesOrReturnError());
            }
            KTLogCapture log;
            KTImageStorage again(locations());
            ASSERT_NE(again.managedObjectContext(), nullptr);
            EXPECT_EQ(sessionImages(*again.managedObjectContext()), saved);
            EXPECT_FALSE(log.contains(QStringLiteral("Warning: ")));
            EXPECT_TRUE(seams.presented().empty());
        }
    }
}

TEST_F(ImageStorage, SavedSessionComesBackAndSavesWithoutChangesTouchNothing)
{
    QStringList saved;
    {
        KTImageStorage storage(locations());
        auto context = storage.managedObjectContext();
        fillCatalog(*context, 200);
        EXPECT_TRUE(storage.hasChanges());
        KTError error;
        ASSERT_TRUE(storage.saveChangesOrReturnError(&error)) << error.localizedDescription.toStdString();
        EXPECT_FALSE(storage.hasChanges());
        saved = describeCatalog(*context);

        qsizetype written = 0;
        storage.setStoreRecordWriteHook([&written](qsizetype) {
            ++written;
            return true;
        });
        EXPECT_TRUE(storage.saveChangesOrReturnError());
        EXPECT_EQ(written, 0);
    }
    KTImageStorage again(locations());
    EXPECT_EQ(describeCatalog(*again.managedObjectContext()), saved);
    // The file-existence flag lives in the record object only: read from the store, never checked.
    auto images = again.managedObjectContext()->fetchAs<KTImageMO>({kImageEntityName, {}, {}});
    EXPECT_EQ(images.first()->originalFileExists(), std::nullopt);
}

TEST_F(ImageStorage, FailedWriteKeepsTheChangesForTheNextSave)
{
    QStringList expected;
    {
        KTImageStorage storage(locations());
        auto context = storage.managedObjectContext();
        fillCatalog(*context, 20);
        storage.setStoreRecordWriteHook([](qsizetype written) { return written < 3; });
        KTError error;
        EXPECT_FALSE(storage.saveChangesOrReturnError(&error));
        EXPECT_FALSE(error.localizedDescription.isEmpty());
        EXPECT_FALSE(context->hasChanges());
        EXPECT_TRUE(storage.hasChanges()); // the writer still holds them

        context->fetchAs<KTImageMO>({kImageEntityName, {}, {}}).first()->setPicked(true);
        storage.setStoreRecordWriteHook({});
        ASSERT_TRUE(storage.saveChangesOrReturnError(&error));
        EXPECT_FALSE(storage.hasChanges());
        expected = describeCatalog(*context);
    }
    KTImageStorage again(locations());
    EXPECT_EQ(describeCatalog(*again.managedObjectContext()), expected);
}

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeContents(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The store files whose names begin with `prefix` in `folder`.
QStringList filesStartingWith(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files, QDir::Name);
}

qsizetype storedImages(KTImageStorage &storage)
{
    return storage.managedObjectContext()->count({kImageEntityName, {}, {}});
}

} // namespace

// A store that is not a store, cut short, or with a damaged page is moved aside whole, the user is
// told in plain words where it went, and a new session works at once (it saves and opens again).
TEST_F(ImageStorage, BrokenStoreIsMovedAsideAndANewSessionStartsAtOnce)
{
    const struct
    {
        const char *name;
        std::function<void(const QString &)> damage;
    } cases[] = {
        {"garbage", [](const QString &path) { writeGarbage(path); }},
        {"empty of its header", [](const QString &path) { writeContents(path, QByteArray(100, '\0')); }},
        {"truncated",
         [](const QString &path) {
             writeStore(path, 200);
             const QByteArray whole = contentsOf(path);
             writeContents(path, whole.left(whole.size() / 2));
         }},
        {"a bit flipped in a page",
         [](const QString &path) {
             writeStore(path, 200);
             QByteArray bytes = contentsOf(path);
             const int pageSize = (quint8(bytes[16]) << 8) | quint8(bytes[17]);
             ASSERT_GT(bytes.size(), 3 * pageSize);
             // The kind of the third page: no page of a sound file has this one.
             bytes[2 * pageSize] = char(bytes[2 * pageSize] ^ 0x80);
             writeContents(path, bytes);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(locations().applicationFilesDirectoryPath);
        c.damage(storePath());
        const QByteArray broken = contentsOf(storePath());
        auto alerts = KTScriptedAlertPresenter::install();
        KTRecordingErrorSeams seams;
        {
            KTImageStorage storage(locations());
            ASSERT_NE(storage.managedObjectContext(), nullptr);
            EXPECT_EQ(storedImages(storage), 0);
            EXPECT_EQ(seams.terminations(), 0);
            EXPECT_TRUE(seams.presented().empty());

            const QStringList aside = filesStartingWith(locations().applicationFilesDirectoryPath,
                                                        QStringLiteral("Vireoscope.storedata.broken-"));
            ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
            const QString asidePath = QDir(locations().applicationFilesDirectoryPath).filePath(aside[0]);
            EXPECT_EQ(contentsOf(asidePath), broken);
            ASSERT_EQ(alerts->shown().size(), 1u);
            EXPECT_EQ(alerts->shown()[0].messageText,
                      QStringLiteral("Your previous session could not be opened."));
            EXPECT_TRUE(alerts->shown()[0].informativeText.contains(asidePath));
            EXPECT_TRUE(alerts->shown()[0].informativeText.contains(QStringLiteral("No photo was touched")));

            fillCatalog(*storage.managedObjectContext(), 3);
            ASSERT_TRUE(storage.saveChangesOrReturnError());
        }
        KTImageStorage again(locations());
        ASSERT_NE(again.managedObjectContext(), nullptr);
        EXPECT_EQ(storedImages(again), 3);
        EXPECT_EQ(alerts->shown().size(), 1u);
    }
}

// A store that is sound but not this program's to use (a newer version's, one on a read-only
// disk) is not set aside: the user is told why in plain words, the application ends, and the file
// is left exactly as it was.
TEST_F(ImageStorage, BrokenStoreOfAnotherKindIsToldAndLeftAsItIs)
{
    KTSmallDisk disk(4 * 1024 * 1024);
    const struct
    {
        const char *name;
        QString root;
        std::function<void(const QString &store, KTSmallDisk &disk)> prepare;
        QString said;
    } cases[] = {
        {"newer version", dir.path(),
         [](const QString &store, KTSmallDisk &) {
             writeStore(store, 5);
             KTSqliteDatabase db;
             ASSERT_TRUE(db.open(store, KTSqliteDatabase::Mode::ReadWrite));
             ASSERT_TRUE(db.execute(QStringLiteral("PRAGMA user_version = 99")));
         },
         QStringLiteral("newer version")},
        {"read-only disk", disk.path(),
         [](const QString &store, KTSmallDisk &disk) {
             writeStore(store, 5);
             ASSERT_TRUE(disk.setReadOnly(true));
         },
         QStringLiteral("read-only")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root == disk.path() && !disk.isMounted()) {
            std::cout << "Skipped the read-only disk: " << disk.error().toStdString() << std::endl;
            continue;
        }
        const KTImageStorage::Locations where{c.root + QStringLiteral("/app"),
                                              c.root + QStringLiteral("/old")};
        const QString store = where.applicationFilesDirectoryPath + QStringLiteral("/Vireoscope.storedata");
        c.prepare(store, disk);
        const QByteArray before = contentsOf(store);
        const QStringList filesBefore = QDir(where.applicationFilesDirectoryPath).entryList(QDir::Files);
        auto alerts = KTScriptedAlertPresenter::install();
        KTRecordingErrorSeams seams;
        KTImageStorage storage(where);
        EXPECT_EQ(storage.managedObjectContext(), nullptr);
        EXPECT_EQ(seams.terminations(), 1);
        EXPECT_TRUE(seams.presented().empty()); // one alert in plain words, no technical one
        ASSERT_EQ(alerts->shown().size(), 1u);
        EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("Vireoscope cannot open your session."));
        EXPECT_TRUE(alerts->shown()[0].informativeText.contains(c.said))
            << alerts->shown()[0].informativeText.toStdString();
        EXPECT_EQ(contentsOf(store), before);
        EXPECT_EQ(QDir(where.applicationFilesDirectoryPath).entryList(QDir::Files), filesBefore);
    }
}

// After its journal is folded (as at quit and at a new session), the store file alone is the whole
// session: a copy of that one file opens whole. A copy taken while the session still had its
// journal holds nothing, and opening it says that the last session's images are missing.
TEST_F(ImageStorage, BrokenStoreWithoutItsJournalOpensAsItsFileAndSaysSo)
{
    for (const bool folded : {true, false}) {
        SCOPED_TRACE(folded ? "folded" : "with its journal");
        QDir(dir.path()).removeRecursively();
        QByteArray fileAlone;
        {
            KTImageStorage storage(locations());
            fillCatalog(*storage.managedObjectContext(), 20);
            ASSERT_TRUE(storage.saveChangesOrReturnError());
            if (folded) {
                ASSERT_TRUE(storage.checkpointStore());
            }
            fileAlone = contentsOf(storePath());
        }
        // The file as a backup of it alone brings it back: its journal is gone.
        QFile::remove(storePath() + QStringLiteral("-wal"));
        QFile::remove(storePath() + QStringLiteral("-shm"));
        writeContents(storePath(), fileAlone);

        auto alerts = KTScriptedAlertPresenter::install();
        KTImageStorage again(locations());
        ASSERT_NE(again.managedObjectContext(), nullptr);
        EXPECT_EQ(storedImages(again), folded ? 20 : 0);
        if (folded) {
            EXPECT_TRUE(alerts->shown().empty());
        } else {
            ASSERT_EQ(alerts->shown().size(), 1u);
            EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("Your last session was not found."));
            EXPECT_TRUE(alerts->shown()[0].informativeText.contains(QStringLiteral("had 20 images")))
                << alerts->shown()[0].informativeText.toStdString();
        }
    }
}

// A session the user emptied (every photo trashed or moved) is no lost session at the next start,
// even when the process dies right after the write that emptied the store: the count of images the
// next start compares the store with is on disk before that write commits, not up to a second later
// with the settings' next write.
TEST_F(ImageStorage, AnEmptiedSessionIsNoLostSessionWhenTheProcessDiesRightAfterItsWrite)
{
    const QString settings = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Vireoscope"), QStringLiteral("Vireoscope"))
                                 .fileName();
    // What the next start reads: the settings file as it is on disk now.
    const auto countOnDisk = [&] {
        return KTUserDefaults(settings)
            .dictionaryForKey(QStringLiteral("KTStoredSessionImages"))
            .value(storePath(), -1)
            .toLongLong();
    };
    {
        KTImageStorage storage(locations());
        auto context = storage.managedObjectContext();
        fillCatalog(*context, 20);
        ASSERT_TRUE(storage.saveChangesOrReturnError());
        ASSERT_TRUE(KTUserDefaults::standardUserDefaults().flush());
        ASSERT_EQ(countOnDisk(), 20);
        for (KTImageMO *image : context->fetchAs<KTImageMO>({kImageEntityName, {}, {}}))
            context->deleteObject(image);
        ASSERT_TRUE(storage.saveChangesOrReturnError());
        // The process dies here: nothing more of it reaches the disk.
        EXPECT_EQ(countOnDisk(), 0);
    }
    auto alerts = KTScriptedAlertPresenter::install();
    KTImageStorage again(locations());
    ASSERT_NE(again.managedObjectContext(), nullptr);
    EXPECT_EQ(storedImages(again), 0);
    EXPECT_TRUE(alerts->shown().empty());
}

// With saving started, every change of the main context reaches the disk by itself, a burst of
// changes in one write: no save call, no autosave tick.
TEST_F(ImageStorage, ChangesReachTheStoreWithoutASaveAndABurstIsOneWrite)
{
    KTImageStorage storage(locations());
    auto context = storage.managedObjectContext();
    fillCatalog(*context, 30);
    ASSERT_TRUE(storage.saveChangesOrReturnError());
    storage.startAutosaving();
    std::atomic<int> transactions = 0;
    storage.setStoreRecordWriteHook([&transactions](qsizetype written) {
        if (written == 0)
            ++transactions;
        return true;
    });
    const auto images = context->fetchAs<KTImageMO>({kImageEntityName, {}, {}});
    for (int i = 0; i < 10; ++i) {
        images[i]->setRejected(true);
        QCoreApplication::processEvents();
    }
    const QStringList expected = describeCatalog(*context);
    const auto onDisk = [&] {
        KTCatalogStore reader(KTCatalogModel::sharedModel());
        std::vector<KTRecordValues> records;
        if (!reader.open(storePath(), KTCatalogStore::Access::ReadOnly) || !reader.readAllRecords(&records))
            return QStringList();
        auto copy = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
        copy->loadStoredObjects(std::move(records));
        return describeCatalog(*copy);
    };
    ASSERT_NE(onDisk(), expected);
    ASSERT_TRUE(waitUntil([&] { return onDisk() == expected; }, std::chrono::seconds(60)));
    EXPECT_LT(transactions.load(), 10) << "every change was written on its own";
    storage.waitForStoreWrites();
    EXPECT_FALSE(storage.hasChanges());
}

// A full disk fails the write: the catalogue says so (with the reason), keeps every change and
// writes it by itself once there is room again, then says that the session is saved again.
TEST_F(ImageStorage, SaveFailOnAFullDiskIsToldAndKeptAndWrittenOnceThereIsRoom)
{
    KTSmallDisk disk(2 * 1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "no disk of its own: " << disk.error().toStdString();
    const KTImageStorage::Locations where{disk.path() + QStringLiteral("/app"),
                                          disk.path() + QStringLiteral("/old")};
    const QString store = where.applicationFilesDirectoryPath + QStringLiteral("/Vireoscope.storedata");
    QStringList expected;
    {
        KTImageStorage storage(where);
        auto context = storage.managedObjectContext();
        fillCatalog(*context, 20);
        ASSERT_TRUE(storage.saveChangesOrReturnError());
        storage.startAutosaving();
        QSignalSpy failed(&storage, &KTImageStorage::saveFailed);
        QSignalSpy recovered(&storage, &KTImageStorage::saveRecovered);

        ASSERT_TRUE(disk.fill());
        // Enough changes that the journal needs new pages.
        fillCatalog(*context, 200);
        const auto images = context->fetchAs<KTImageMO>({kImageEntityName, {}, {}});
        for (int i = 0; i < 5; ++i)
            images[i]->setPicked(true);
        ASSERT_TRUE(failed.wait(60000));
        EXPECT_EQ(KTCatalogStore::failureOf(storage.saveFailure()), KTCatalogStore::Failure::DiskFull)
            << storage.saveFailure().localizedDescription.toStdString();
        EXPECT_EQ(KTImageStorage::describeSaveFailure(storage.saveFailure()),
                  QStringLiteral("the disk is full"));
        EXPECT_TRUE(storage.hasChanges());
        EXPECT_GE(storage.unsavedDecisionCount(), 5);

        disk.makeRoom();
        ASSERT_TRUE(recovered.wait(60000));
        EXPECT_TRUE(storage.saveFailure().isNull());
        EXPECT_FALSE(storage.hasChanges());
        EXPECT_EQ(storage.unsavedDecisionCount(), 0);
        expected = describeCatalog(*context);
    }
    KTImageStorage again(where);
    EXPECT_EQ(describeCatalog(*again.managedObjectContext()), expected);
}

TEST_F(ImageStorage, AutosaveWritesEditsAndIdleTicksWriteNothing)
{
    KTImageStorage storage(locations());
    storage.startAutosaving();
    ASSERT_NE(storage.autosaveTimer(), nullptr);
    EXPECT_EQ(storage.autosaveTimer()->interval(), 60000);
    EXPECT_TRUE(storage.autosaveTimer()->isActive());

    std::atomic<qsizetype> written = 0;
    storage.setStoreRecordWriteHook([&written](qsizetype) {
        ++written;
        return true;
    });
    fillCatalog(*storage.managedObjectContext(), 10);
    KTLogCapture log;
    storage.autosaveTimerAction();
    storage.waitForStoreWrites();
    EXPECT_TRUE(log.contains(QStringLiteral("Perform autosaving.")));
    EXPECT_GT(written.load(), 0);
    EXPECT_FALSE(storage.hasChanges());

    written = 0;
    storage.autosaveTimerAction();
    storage.autosaveTimerAction();
    storage.waitForStoreWrites();
    EXPECT_EQ(written.load(), 0);
}

TEST_F(ImageStorage, UndoBringsBackAPickAndADeletedGroupWithItsImages)
{
    QString groupID;
    {
        KTImageStorage storage(locations());
        auto context = storage.managedObjectContext();
        fillCatalog(*context, 7);
        ASSERT_TRUE(storage.saveChangesOrReturnError());
        storage.cleanUndoStack();
        auto images = context->fetchAs<KTImageMO>({kImageEntityName, {}, {}});
        KTImageGroupMO *group = images[0]->group();
        ASSERT_NE(group, nullptr);
        groupID = group->groupID();
        const QList<KTImageMO *> members = group->images();
        ASSERT_EQ(members.size(), 3);

        images[1]->setPicked(true);
        drainMainQueue();
        context->deleteObject(group);
        drainMainQueue();
        EXPECT_EQ(images[0]->group(), nullptr);

        KTUndoManager *undo = storage.undoManager();
        undo->undo();
        ASSERT_NE(images[0]->group(), nullptr);
        EXPECT_EQ(images[0]->group()->groupID(), groupID);
        EXPECT_EQ(images[0]->group()->images(), members);
        undo->undo();
        EXPECT_EQ(images[1]->picked(), std::nullopt);
        undo->redo();
        EXPECT_EQ(images[1]->picked(), std::optional<bool>(true));
        ASSERT_TRUE(storage.saveChangesOrReturnError());
    }
    KTImageStorage again(locations());
    auto groups = again.managedObjectContext()->fetchAs<KTImageGroupMO>({kImageGroupEntityName, {}, {}});
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0]->groupID(), groupID);
    EXPECT_EQ(groups[0]->images().size(), 3);
}

// The Edit menu and the toolbar's undo and redo buttons follow these signals alone: each change of
// what can be undone or redone, and of the names shown, is announced once, when it happens.
TEST_F(ImageStorage, UndoSignalsFollowAPickItsUndoAndItsRedo)
{
    KTImageStorage storage(locations());
    auto context = storage.managedObjectContext();
    fillCatalog(*context, 2);
    drainMainQueue();
    storage.cleanUndoStack();
    KTUndoManager *undo = storage.undoManager();
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(undo->undoMenuItemTitle(), QStringLiteral("Undo"));
    QSignalSpy canUndo(undo, &KTUndoManager::canUndoChanged);
    QSignalSpy canRedo(undo, &KTUndoManager::canRedoChanged);
    QSignalSpy undoName(undo, &KTUndoManager::undoActionNameChanged);
    QSignalSpy redoName(undo, &KTUndoManager::redoActionNameChanged);
    const auto values = [](const QSignalSpy &spy) {
        QVariantList seen;
        for (const QVariantList &arguments : spy)
            seen.append(arguments.at(0));
        return seen;
    };

    KTImageMO *image = context->fetchAs<KTImageMO>({kImageEntityName, {}, {}}).first();
    const std::optional<bool> before = image->picked();
    const bool pick = !before.value_or(false);
    image->setPicked(pick);
    undo->setActionName(QStringLiteral("Pick"));
    image->setTouchTime(QDateTime::currentDateTime()); // the same event: one step, one signal
    EXPECT_EQ(values(canUndo), QVariantList{true});
    EXPECT_EQ(values(undoName), QVariantList{QStringLiteral("Pick")});
    EXPECT_EQ(undo->undoMenuItemTitle(), QStringLiteral("Undo Pick"));
    drainMainQueue(); // the event's group closes; nothing a menu shows changes
    EXPECT_EQ(canUndo.count(), 1);

    undo->undo();
    EXPECT_EQ(image->picked(), before);
    EXPECT_EQ(values(canUndo), (QVariantList{true, false}));
    EXPECT_EQ(values(canRedo), QVariantList{true});
    EXPECT_EQ(values(undoName), (QVariantList{QStringLiteral("Pick"), QString()}));
    EXPECT_EQ(values(redoName), QVariantList{QStringLiteral("Pick")});
    EXPECT_EQ(undo->redoMenuItemTitle(), QStringLiteral("Redo Pick"));

    undo->redo();
    EXPECT_EQ(image->picked(), std::optional<bool>(pick));
    EXPECT_EQ(values(canUndo), (QVariantList{true, false, true}));
    EXPECT_EQ(values(canRedo), (QVariantList{true, false}));
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Pick"));
    EXPECT_TRUE(undo->redoActionName().isEmpty());

    storage.cleanUndoStack();
    EXPECT_EQ(values(canUndo), (QVariantList{true, false, true, false}));
    EXPECT_EQ(canRedo.count(), 2);
}

// A new session must not keep the last one's records: once every observer has heard the end of
// "Clearing Session" (and could still read the cleared records until then), they are freed, and
// the store still learns that they are gone. A holder between a change and its reload holds the
// free off until it lets go; a handle answers null from the delete on.
TEST_F(ImageStorage, ClearingFreesTheClearedRecordsAfterItsEndIsHeard)
{
    for (const bool holdsTheFree : {false, true}) {
        SCOPED_TRACE(holdsTheFree);
        {
            KTImageStorage storage(locations());
            auto context = storage.managedObjectContext();
            fillCatalog(*context, 30);
            ASSERT_TRUE(storage.saveChangesOrReturnError());
            KTImageMO *image = context->fetchAs<KTImageMO>({kImageEntityName, {}, {}}).first();
            const KTRecordRef<KTImageMO> handle(image);
            const std::size_t held = context->heldObjectCount();
            ASSERT_GT(held, 30u);

            QString pathHeardAtTheEnd;
            std::size_t heldAtTheEnd = 0;
            bool finished = false;
            const KTObserverToken token = KTNotificationCenter::defaultCenter().addObserver(
                KTTaskDidFinishInfo::name(), &storage, [&](const KTNotification &notification) {
                    if (KTTaskDidFinishInfo::taskName(notification.userInfo) != kCleanSessionTaskName)
                        return;
                    finished = true;
                    heldAtTheEnd = context->heldObjectCount();
                    pathHeardAtTheEnd = image->path();
                });
            std::shared_ptr<void> hold = holdsTheFree ? storage.holdClearedRecords() : nullptr;
            storage.cleanSession();
            ASSERT_TRUE(waitUntil([&] { return finished; }));
            EXPECT_EQ(heldAtTheEnd, held);
            EXPECT_FALSE(pathHeardAtTheEnd.isEmpty());
            EXPECT_EQ(handle.get(), nullptr);
            drainMainQueue();
            if (holdsTheFree) {
                EXPECT_EQ(context->heldObjectCount(), held);
                hold.reset();
                EXPECT_EQ(context->heldObjectCount(), held) << "freed under whoever dropped the hold";
                drainMainQueue();
            }
            EXPECT_EQ(context->heldObjectCount(), 0u);
            EXPECT_TRUE(handle.isGone());
            EXPECT_TRUE(storage.images().isEmpty());
            ASSERT_TRUE(storage.saveChangesOrReturnError());
        }
        KTImageStorage again(locations());
        EXPECT_EQ(again.managedObjectContext()->heldObjectCount(), 0u);
    }
}

// A store that a kill left in the middle of a move keeps the move's journal: the next opening looks
// at the files of the records the move noted. A record whose delete reached the store, or whose file
// has left its path for a folder that is there, was moved (the second leaves the session now, and
// its similar group of one is dissolved); a record whose file is still in place, whose folder is
// away (a drive not there), or that the move never noted (its file was missing already) stays. The
// move is then told with those counts, after a copy that ended as the application quit; once told,
// the journal is forgotten.
TEST_F(ImageStorage, AMoveCutShortIsSettledWhenTheStoreOpens)
{
    const QString card = dir.filePath(QStringLiteral("Card"));
    const QString away = dir.filePath(QStringLiteral("Drive"));
    const QString selects = dir.filePath(QStringLiteral("Selects"));
    for (const QString &folder : {card, away, selects})
        QDir().mkpath(folder);
    const auto photo = [&](const QString &folder, const QString &name) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("photo") == 5);
        return path;
    };
    const auto moveToSelects = [&](const QString &path) {
        ASSERT_TRUE(QFile::rename(path, QDir(selects).filePath(QFileInfo(path).fileName())));
    };
    KTTransferReport copy;
    copy.operation = KTTransferReport::Operation::Copy;
    copy.folder = selects;
    copy.total = 4;
    copy.transferred = 3;
    copy.cancelled = 1;
    {
        KTImageStorage storage(locations());
        auto context = storage.managedObjectContext();
        ASSERT_NE(context, nullptr);
        QMap<QString, KTImageMO *> images;
        for (const QString name : {"deleted", "landed", "stayed", "missing", "grouped"}) {
            auto *image = context->insert<KTImageMO>(kImageEntityName);
            image->setPath(name == QLatin1String("missing")
                               ? QDir(card).filePath(name + QStringLiteral(".jpg"))
                               : photo(card, name + QStringLiteral(".jpg")));
            images.insert(name, image);
        }
        auto *onTheDrive = context->insert<KTImageMO>(kImageEntityName);
        onTheDrive->setPath(photo(away, QStringLiteral("away.jpg")));
        images.insert(QStringLiteral("away"), onTheDrive);
        auto *group = context->insert<KTImageGroupMO>(kImageGroupEntityName);
        group->addImages({images[QStringLiteral("stayed")], images[QStringLiteral("grouped")]});

        KTTransferMO *told = KTTransferJournal::begin(*context, copy, {});
        told->setEnded(true);
        KTTransferReport move;
        move.operation = KTTransferReport::Operation::Move;
        move.folder = selects;
        move.total = int(images.size());
        KTTransferJournal::begin(*context, move, images.values());
        ASSERT_TRUE(storage.saveChangesOrReturnError());

        // What the move did before the kill: three files left, one record's delete was stored, and
        // the drive went away.
        for (const char *name : {"deleted", "landed", "grouped"})
            moveToSelects(images[QLatin1String(name)]->path());
        context->deleteObject(images[QStringLiteral("deleted")]);
        ASSERT_TRUE(storage.saveChangesOrReturnError());
    }
    ASSERT_TRUE(QDir().rename(away, dir.filePath(QStringLiteral("Unplugged"))));

    KTImageStorage next(locations());
    auto context = next.managedObjectContext();
    ASSERT_NE(context, nullptr);
    QStringList stayed;
    for (const KTImageMO *image : context->fetchAs<KTImageMO>({kImageEntityName, {}, {}})) {
        stayed.append(QFileInfo(image->path()).completeBaseName());
        if (stayed.last() == QLatin1String("stayed")) {
            EXPECT_EQ(image->group(), nullptr) << "a similar group of one is left";
        }
    }
    stayed.sort();
    EXPECT_EQ(stayed, (QStringList{"away", "missing", "stayed"}));
    EXPECT_EQ(context->count({kImageGroupEntityName, {}, {}}), 0);
    EXPECT_EQ(next.undoManager()->canUndo(), false) << "the settling is no step to undo";

    KTTransferReport settled;
    settled.operation = KTTransferReport::Operation::Move;
    settled.folder = selects;
    settled.total = 6;
    settled.transferred = 3;
    settled.cutShort = true;
    EXPECT_EQ(next.transferReportsToTell(), (QList<KTTransferReport>{copy, settled}));

    // The settled session is in the store at once, and the journal goes once told.
    next.waitForStoreWrites();
    {
        KTImageStorage reopened(locations());
        EXPECT_EQ(reopened.managedObjectContext()->count({kImageEntityName, {}, {}}), 3);
        EXPECT_EQ(reopened.transferReportsToTell(), (QList<KTTransferReport>{copy, settled}));
    }
    next.forgetToldTransferReports();
    EXPECT_TRUE(next.transferReportsToTell().isEmpty());
    next.waitForStoreWrites();
    KTImageStorage told(locations());
    EXPECT_TRUE(told.transferReportsToTell().isEmpty());
    EXPECT_EQ(told.managedObjectContext()->count({kImageEntityName, {}, {}}), 3);
}

// A trash that the application did not outlive: its files went to the Trash while their records'
// deletes never reached the store (every write fails from the first file on, as after a kill). The
// next opening looks at the files of the images the trash took on. A record whose file has left
// its path while its folder is there went to the Trash and leaves the session now (its similar
// group of one is dissolved); one whose file is still in place, whose folder is gone (a drive that
// is away), or whose file was missing before the trash began stays. The trash is then told with
// those counts.
TEST_F(ImageStorage, ATrashCutShortIsSettledWhenTheStoreOpens)
{
    enum class Fate
    {
        Trashed,
        TrashedFromADriveNowAway,
        NotReached,
        MissingBefore,
    };
    const struct
    {
        const char *name;
        Fate fate;
        bool stays;
    } photos[] = {
        {"trashed.jpg", Fate::Trashed, false},
        {"pair.dng", Fate::Trashed, false}, // with its JPEG
        {"away.jpg", Fate::TrashedFromADriveNowAway, true},
        {"reached-never.jpg", Fate::NotReached, true},
        {"missing.jpg", Fate::MissingBefore, true},
    };
    const QString card = dir.filePath(QStringLiteral("Card"));
    const QString drive = dir.filePath(QStringLiteral("Drive"));
    const QString trash = dir.filePath(QStringLiteral("Trash"));
    for (const QString &folder : {card, drive, trash})
        QDir().mkpath(folder);
    const auto write = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("photo") == 5);
    };
    {
        KTImageStorage storage(locations());
        auto context = storage.managedObjectContext();
        ASSERT_NE(context, nullptr);
        QList<KTImageMO *> rejects;
        for (const auto &photo : photos) {
            const QString name = QString::fromLatin1(photo.name);
            auto *image = context->insert<KTImageMO>(kImageEntityName);
            image->setPath(QDir(photo.fate == Fate::TrashedFromADriveNowAway ? drive : card).filePath(name));
            image->setRejected(true);
            if (photo.fate != Fate::MissingBefore)
                write(image->path());
            if (name == QLatin1String("pair.dng")) {
                image->setDuplicateImagePath(QDir(card).filePath(QStringLiteral("pair.jpg")));
                write(image->duplicateImagePath());
            }
            rejects.append(image);
        }
        auto *kept = context->insert<KTImageMO>(kImageEntityName);
        kept->setPath(QDir(card).filePath(QStringLiteral("kept.jpg")));
        write(kept->path());
        auto *group = context->insert<KTImageGroupMO>(kImageGroupEntityName);
        group->addImages({rejects.first(), kept});
        ASSERT_TRUE(storage.saveChangesOrReturnError());

        // From the first file on, nothing reaches the store: what a kill leaves.
        auto cutShort = std::make_shared<std::atomic<bool>>(false);
        storage.setStoreRecordWriteHook([cutShort](qsizetype) { return !cutShort->load(); });
        storage.setFileRecycler([cutShort, trash](const QString &path, QString *error) {
            cutShort->store(true);
            if (path.contains(QLatin1String("reached-never"))) {
                *error = QStringLiteral("the trash ended before it");
                return false;
            }
            return QFile::rename(path, QDir(trash).filePath(QFileInfo(path).fileName()));
        });
        auto alerts = KTScriptedAlertPresenter::install();
        alerts->answer(KTAlert::kDefaultReturn);
        bool done = false;
        storage.moveImagesToSystemTrash(rejects, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_TRUE(cutShort->load());
        storage.waitForStoreWrites();
    }
    ASSERT_TRUE(QDir().rename(drive, dir.filePath(QStringLiteral("Unplugged"))));

    KTImageStorage next(locations());
    auto context = next.managedObjectContext();
    ASSERT_NE(context, nullptr);
    QStringList stayed;
    for (const KTImageMO *image : context->fetchAs<KTImageMO>({kImageEntityName, {}, {}})) {
        stayed.append(QFileInfo(image->path()).fileName());
        EXPECT_EQ(image->group(), nullptr) << "a similar group of one is left";
    }
    stayed.sort();
    QStringList expected{QStringLiteral("kept.jpg")};
    for (const auto &photo : photos) {
        if (photo.stays)
            expected.append(QString::fromLatin1(photo.name));
    }
    expected.sort();
    EXPECT_EQ(stayed, expected) << qPrintable(stayed.join(QStringLiteral(", ")));
    EXPECT_EQ(context->count({kImageGroupEntityName, {}, {}}), 0);
    EXPECT_FALSE(next.undoManager()->canUndo()) << "the settling is no step to undo";

    KTTransferReport settled;
    settled.operation = KTTransferReport::Operation::Trash;
    settled.total = int(std::size(photos));
    settled.transferred = 2;
    settled.cutShort = true;
    EXPECT_EQ(next.transferReportsToTell(), QList<KTTransferReport>{settled});

    // The settled session is in the store at once.
    next.waitForStoreWrites();
    KTImageStorage reopened(locations());
    EXPECT_EQ(reopened.managedObjectContext()->count({kImageEntityName, {}, {}}), expected.size());
}

// A trash killed between the trash information of a file and the file's move into the desktop's
// Trash: the next start removes that information, which names a file still where it was, and keeps
// the information of the file that went before it.
TEST_F(ImageStorage, ATrashCutShortLeavesNoTrashInformationWithoutItsFile)
{
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    const QString trashInfo = dir.filePath(QStringLiteral("data/Trash/info/"));
    {
        KTImageStorage storage(locations());
        auto context = storage.managedObjectContext();
        ASSERT_NE(context, nullptr);
        QList<KTImageMO *> rejects;
        for (const char *name : {"went.jpg", "stayed.jpg"}) {
            auto *image = context->insert<KTImageMO>(kImageEntityName);
            image->setPath(dir.filePath(QLatin1String(name)));
            image->setRejected(true);
            QFile file(image->path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("photo") == 5);
            rejects.append(image);
        }
        ASSERT_TRUE(storage.saveChangesOrReturnError());

        // The first file goes whole; at the second the process dies once its information is written.
        auto cutShort = std::make_shared<std::atomic<bool>>(false);
        storage.setStoreRecordWriteHook([cutShort](qsizetype) { return !cutShort->load(); });
        storage.setFileRecycler([cutShort](const QString &path, QString *error) {
            cutShort->store(true);
            QString trashed;
            if (!KTWorkspace::sharedWorkspace().recycle(path, error, &trashed))
                return false;
            if (path.endsWith(QLatin1String("stayed.jpg")) && QFile::rename(trashed, path)) {
                *error = QStringLiteral("the process ended here");
                return false;
            }
            return true;
        });
        auto alerts = KTScriptedAlertPresenter::install();
        alerts->answer(KTAlert::kDefaultReturn);
        bool done = false;
        storage.moveImagesToSystemTrash(rejects, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        storage.waitForStoreWrites();
    }
    ASSERT_TRUE(QFileInfo::exists(trashInfo + QStringLiteral("stayed.jpg.trashinfo")));

    KTImageStorage next(locations());
    ASSERT_NE(next.managedObjectContext(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(trashInfo + QStringLiteral("stayed.jpg.trashinfo")))
        << "the information of a file that never reached the Trash";
    EXPECT_TRUE(QFileInfo::exists(trashInfo + QStringLiteral("went.jpg.trashinfo")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("stayed.jpg"))));
    qputenv("XDG_DATA_HOME", dataHome);
}

// A trash that cannot note itself in the store (every write fails, as on a full disk) touches no
// file: every record stays, none counts as trashed, and the alert says why.
TEST_F(ImageStorage, ATrashThatCannotBeNotedInTheStoreTouchesNoFile)
{
    KTImageStorage storage(locations());
    auto context = storage.managedObjectContext();
    ASSERT_NE(context, nullptr);
    QList<KTImageMO *> rejects;
    for (const char *name : {"a.jpg", "b.jpg"}) {
        auto *image = context->insert<KTImageMO>(kImageEntityName);
        image->setPath(dir.filePath(QLatin1String(name)));
        QFile file(image->path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("photo") == 5);
        rejects.append(image);
    }
    ASSERT_TRUE(storage.saveChangesOrReturnError());
    storage.setStoreRecordWriteHook([](qsizetype) { return false; });
    auto recycled = std::make_shared<std::atomic<int>>(0);
    storage.setFileRecycler([recycled](const QString &, QString *) {
        ++*recycled;
        return true;
    });
    auto alerts = KTScriptedAlertPresenter::install();
    alerts->answer(KTAlert::kDefaultReturn);

    bool done = false;
    storage.moveImagesToSystemTrash(rejects, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_EQ(recycled->load(), 0);
    for (const KTImageMO *image : rejects)
        EXPECT_FALSE(image->isDeleted());
    EXPECT_EQ(context->count({kTransferEntityName, {}, {}}), 0) << "the refused trash is still noted";
    const std::vector<KTAlert> shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].messageText, QStringLiteral("Some images could not be trashed."));
    EXPECT_EQ(shown[1].informativeText,
              QStringLiteral("The session could not be saved, so no image was moved to the trash."));
}

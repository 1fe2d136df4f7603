#include "KTImageFileChanges.h"

#include "KTCatalogNotifications.h"
#include "KTImageDecisions.h"
#include "KTFileExistenceMonitor.h"
#include "KTFilesManager.h"
#include "KTFormatFixtures.h"
#include "KTImageFileCheck.h"
#include "KTImageFixtures.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"
#include "KTTaskRecorder.h"
#include "KTTasksNotifier.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"
#include "KTTimeGroupMO.h"
#include "KTUndoManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <sys/stat.h>
#include <utime.h>

namespace {

/// A session of three photos shot a minute apart, imported into a catalogue in a temporary
/// folder, with the session hooks that forget what was made from a file recorded.
class ImageFileChanges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(card());
        for (int i = 0; i < 3; ++i) {
            const QString time = QStringLiteral("2023:04:05 10:0%1:00").arg(i);
            ASSERT_TRUE(writeJpegWithExif(photo(i), {{"Exif.Photo.DateTimeOriginal", time.toStdString()}},
                                          QSize(64, 48)));
        }
        KTSessionHooks hooks = storage.sessionHooks();
        hooks.forgetImageFilesOnDisk = [this](const QStringList &uuids, const QStringList &) {
            forgottenOnDisk += uuids;
            // On the reading queue, just before the files are read.
            if (beforeReading)
                beforeReading();
        };
        hooks.forgetImageFilesInMemory = [this](const QStringList &uuids, const QStringList &) {
            forgottenInMemory += uuids;
        };
        storage.setSessionHooks(hooks);
        storage.setTimeLineInterval(120);
        ASSERT_TRUE(waitForTask(kAddSourcesTaskName, [&] { storage.addSourcesForPaths({card()}, {}); }));
        ASSERT_TRUE(waitForTask(kLoadImagesTaskName, [&] { storage.loadImages(); }));
        ASSERT_EQ(storage.images().size(), 3);
        QSignalSpy watched(&storage.fileChanges(), &KTImageFileChanges::foldersWatched);
        storage.fileChanges().updateWatchedFolders();
        // The watches are added off the main thread.
        ASSERT_TRUE(waitUntil([&] { return watched.count() > 0; }));
        ASSERT_EQ(storage.fileChanges().watchedFolders(), QStringList{card()});
    }

    QString card() const { return dir.filePath(QStringLiteral("card")); }
    QString photo(int i) const { return QDir(card()).filePath(QStringLiteral("IMG_%1.JPG").arg(i)); }
    KTImageMO *record(int i)
    {
        for (KTImageMO *image : storage.images()) {
            if (image->path() == photo(i))
                return image;
        }
        return nullptr;
    }
    bool waitForTask(const QString &name, const std::function<void()> &start)
    {
        const int before = tasks.count(kTaskDidFinishNotification, name);
        start();
        const bool done = waitUntil([&] { return tasks.count(kTaskDidFinishNotification, name) > before; });
        drainMainQueue();
        return done;
    }

    QTemporaryDir dir;
    KTImageStorage storage{{dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("old"))}};
    KTTaskRecorder tasks{&storage};
    QStringList forgottenOnDisk;
    QStringList forgottenInMemory;
    /// Runs on the reading queue before each read of changed files; set before a change only.
    std::function<void()> beforeReading;
};

/// Writes `bytes` over the file at `path` as an editor saves: in place (truncated and written), or
/// into a new file renamed over the old name.
enum class Saving
{
    InPlace,
    RenamedOver,
};

bool save(const QString &path, const QByteArray &bytes, Saving saving)
{
    const QString target = saving == Saving::InPlace ? path : path + QStringLiteral(".saving");
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return saving == Saving::InPlace || std::rename(QFile::encodeName(target), QFile::encodeName(path)) == 0;
}

} // namespace

// A photo of the session changed on disk while nobody shows it (another photo saved over it in place
// or renamed over it, or only its time touched): the folder watcher sees it, the record takes the
// file's new size, times and file number, what was made from the old file is forgotten before the
// views hear "ImageFilesChanged", and the time groups are made again.
TEST_F(ImageFileChanges, ChangedOnDiskPhotoIsReadAgainWhenItsFolderChanges)
{
    // Other photos, shot on other days.
    const auto photoShotAt = [this](const char *time) {
        const QString other = dir.filePath(QStringLiteral("other.jpg"));
        EXPECT_TRUE(writeJpegWithExif(other, {{"Exif.Photo.DateTimeOriginal", time}}, QSize(96, 80)));
        QFile file(other);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    const QByteArray june = photoShotAt("2021:06:07 08:09:10");
    const QByteArray january = photoShotAt("2022:01:02 03:04:05");

    struct Case
    {
        const char *how;
        int photo;
        std::function<bool(const QString &path)> change;
        QDate shot;
    };
    const Case cases[] = {
        {"in place", 0, [&](const QString &path) { return save(path, june, Saving::InPlace); }, QDate(2021, 6, 7)},
        {"renamed over", 1, [&](const QString &path) { return save(path, january, Saving::RenamedOver); },
         QDate(2022, 1, 2)},
        {"time touched", 2,
         [](const QString &path) {
             const utimbuf times{1000000000, 1000000000};
             return ::utime(QFile::encodeName(path).constData(), &times) == 0;
         },
         QDate(2023, 4, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        KTImageMO *image = record(c.photo);
        ASSERT_NE(image, nullptr);
        const QString uuid = image->uuid();
        QStringList told;
        const KTObserverToken observer = KTNotificationCenter::defaultCenter().addObserver(
            KTImageFilesChangedInfo::name(), &storage, [&](const KTNotification &notification) {
                told += KTImageFilesChangedInfo::uuids(notification.userInfo);
                // Forgotten before the views hear of it.
                EXPECT_TRUE(forgottenOnDisk.contains(uuid));
                EXPECT_TRUE(forgottenInMemory.contains(uuid));
            });
        QSignalSpy reloaded(&storage.fileChanges(), &KTImageFileChanges::imagesReloaded);
        const int groupings = tasks.count(kTaskDidFinishNotification, kGrouppingImagesByTimeTaskName);
        ASSERT_TRUE(c.change(photo(c.photo)));
        ASSERT_TRUE(reloaded.wait(10000));
        EXPECT_EQ(told, QStringList{uuid});
        const QVariantMap file = KTFilesManager::fileAttributesAtPath(photo(c.photo));
        EXPECT_EQ(image->size(), file.value(QLatin1String(kFileSizeKey)).toULongLong());
        EXPECT_EQ(image->modificationDate(), file.value(QLatin1String(kFileModificationDateKey)).toDateTime());
        EXPECT_EQ(image->imageID(), file.value(QLatin1String(kFileSystemFileNumberKey)).toULongLong());
        EXPECT_EQ(image->timeStamp().date(), c.shot);
        // The time groups are made again: a photo shot on another day stands alone.
        if (c.shot != QDate(2023, 4, 5)) {
            EXPECT_TRUE(waitUntil([&] {
                return image->timeGroup() && image->timeGroup()->images() == QList<KTImageMO *>{image};
            }));
        }
        ASSERT_TRUE(waitUntil(
            [&] { return tasks.count(kTaskDidFinishNotification, kGrouppingImagesByTimeTaskName) > groupings; }));
        drainMainQueue();
        forgottenOnDisk.clear();
        forgottenInMemory.clear();
    }
}

// The file of a photo that a view shows is compared with its record at each of the monitor's
// passes: a file saved over it is told, one that stays as it was is not, nor one of a record that
// never knew its file's size and time.
TEST_F(ImageFileChanges, ChangedOnDiskPhotoShownInAViewIsToldByTheMonitor)
{
    KTFileExistenceMonitor monitor(std::chrono::milliseconds(20));
    KTImageMO *changed = record(0);
    KTImageMO *unchanged = record(1);
    ASSERT_NE(changed, nullptr);
    ASSERT_NE(unchanged, nullptr);
    monitor.addRecord(changed);
    monitor.addRecord(unchanged);
    QSignalSpy passes(&monitor, &KTFileExistenceMonitor::passDelivered);
    QSignalSpy told(&monitor, &KTFileExistenceMonitor::imageFilesChanged);
    ASSERT_TRUE(passes.wait(10000));
    EXPECT_EQ(told.count(), 0);

    QImage picture(80, 60, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(writePictureWithExif(photo(0), picture, {}));
    ASSERT_TRUE(told.wait(10000));
    EXPECT_EQ(told.takeFirst().at(0).value<QList<KTImageMO *>>(), QList<KTImageMO *>{changed});

    // A record without a size and a time knows nothing to compare.
    changed->setSize(std::nullopt);
    ASSERT_TRUE(passes.wait(10000));
    ASSERT_TRUE(passes.wait(10000));
    EXPECT_EQ(told.count(), 0);
    monitor.removeRecord(changed);
    monitor.removeRecord(unchanged);
}

// A photo read again after it changed on disk is no undo step, whatever the user's history holds:
// with none, Undo stays off; the user's pick of that very photo still undoes (its pick alone, not
// the file's new size) and, once undone, still redoes.
TEST_F(ImageFileChanges, ChangedOnDiskPhotoIsNoUndoStepAndTheUsersStepsStay)
{
    enum class History
    {
        None,
        PickToUndo,
        PickToRedo,
    };
    const struct
    {
        const char *name;
        History history;
    } cases[] = {
        {"no step", History::None}, {"a pick", History::PickToUndo}, {"a pick undone", History::PickToRedo}};
    KTUndoManager &undo = *storage.undoManager();
    KTImageMO *image = record(0);
    ASSERT_NE(image, nullptr);
    int width = 80;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        storage.cleanUndoStack();
        if (row.history != History::None) {
            storage.decide(KTDecision::Pick, {image}, image);
            drainMainQueue();
            ASSERT_TRUE(undo.canUndo());
        }
        if (row.history == History::PickToRedo)
            undo.undo();
        const bool picked = image->picked().value_or(false);

        // Another picture saved over it, of a size of its own.
        QImage picture(width += 16, 60, QImage::Format_RGB32);
        picture.fill(QColor(20, 30, width));
        QSignalSpy reloaded(&storage.fileChanges(), &KTImageFileChanges::imagesReloaded);
        const int groupings = tasks.count(kTaskDidFinishNotification, kGrouppingImagesByTimeTaskName);
        ASSERT_TRUE(writePictureWithExif(photo(0), picture, {}));
        ASSERT_TRUE(reloaded.wait(10000));
        ASSERT_TRUE(waitUntil([&] {
            return tasks.count(kTaskDidFinishNotification, kGrouppingImagesByTimeTaskName) > groupings;
        }));
        drainMainQueue();
        const quint64 size = QFileInfo(photo(0)).size();
        ASSERT_EQ(image->size(), size);

        EXPECT_EQ(undo.canUndo(), row.history == History::PickToUndo);
        EXPECT_EQ(undo.canRedo(), row.history == History::PickToRedo);
        EXPECT_EQ(image->picked().value_or(false), picked);
        if (undo.canUndo()) {
            EXPECT_EQ(undo.undoActionName().toStdString(), "Pick");
            undo.undo();
            EXPECT_FALSE(image->picked().value_or(false));
        } else if (undo.canRedo()) {
            EXPECT_EQ(undo.redoActionName().toStdString(), "Pick");
            undo.redo();
            EXPECT_TRUE(image->picked().value_or(false));
        }
        EXPECT_EQ(image->size(), size) << "the record went out of step with the file";
        storage.decide(KTDecision::Unpick, {image}, image);
        drainMainQueue();
    }
}

// A photo saved over in place by a program that truncates it first and writes it afterwards: the
// truncation is seen and read on its own (a file of nothing), before or while the write lands. The
// record ends with the whole new file (its size, shooting day and time group), however the reads
// and the write interleave.
TEST_F(ImageFileChanges, PhotoTruncatedThenWrittenIsReadWholeAfterTheReadOfTheEmptyFile)
{
    const auto photoShotOn = [this](int day) {
        const QString other = dir.filePath(QStringLiteral("other.jpg"));
        const std::string time =
            QStringLiteral("2021:06:%1 08:09:10").arg(day, 2, 10, QLatin1Char('0')).toStdString();
        EXPECT_TRUE(writeJpegWithExif(other, {{"Exif.Photo.DateTimeOriginal", time}}, QSize(96, 80)));
        QFile file(other);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    const struct
    {
        const char *name;
        /// The write lands while the read of the empty file is under way, else after it.
        bool writtenDuringTheRead;
    } cases[] = {{"written after the empty file was read", false}, {"written during that read", true}};
    int day = 1;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        KTImageMO *image = record(0);
        ASSERT_NE(image, nullptr);
        const QByteArray bytes = photoShotOn(++day);
        std::promise<void> release;
        const std::shared_future<void> gate = release.get_future().share();
        std::atomic<bool> reading = false;
        if (row.writtenDuringTheRead) {
            beforeReading = [&reading, gate] {
                reading = true;
                gate.wait();
            };
        }

        QFile file(photo(0));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.flush();
        if (row.writtenDuringTheRead) {
            ASSERT_TRUE(waitUntil([&] { return reading.load(); })) << "the truncation was not seen";
            // What the existence monitor asks too once it sees the new file.
            ASSERT_EQ(file.write(bytes), bytes.size());
            file.close();
            storage.fileChanges().reloadImages({image});
            release.set_value();
        } else {
            ASSERT_TRUE(waitUntil([&] { return image->size() == 0u; })) << "the empty file was not read";
            ASSERT_EQ(file.write(bytes), bytes.size());
            file.close();
            release.set_value();
        }

        EXPECT_TRUE(waitUntil([&] {
            return image->size() == quint64(bytes.size()) &&
                   image->timeStamp().date() == QDate(2021, 6, day) && image->timeGroup() &&
                   image->timeGroup()->images() == QList<KTImageMO *>{image};
        })) << "size "
            << image->size().value_or(0) << ", shot "
            << image->timeStamp().toString(Qt::ISODate).toStdString();
        beforeReading = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return tasks.count(kTaskDidStartNotification, kGrouppingImagesByTimeTaskName) ==
                   tasks.count(kTaskDidFinishNotification, kGrouppingImagesByTimeTaskName);
        }));
        drainMainQueue();
    }
}

// A file written over an imported photo is judged as an import judges it: a hostile BMP of 118
// bytes declaring 16384 x 16384 pixels, and an SVG drawing, each under the photo's name, are
// listed in the missing-images sheet with why (they were read again as photos, and the BMP decoded
// whole in 1 GB); the records stay, with their new file's values, and the photo beside them is
// not listed.
TEST_F(ImageFileChanges, AFileWrittenOverAPhotoIsJudgedAsAtImportAndListed)
{
    QList<KTBrokenImage> listed;
    const KTObserverToken observer = KTNotificationCenter::defaultCenter().addObserver(
        KTFailedToLoadSomeImagesInfo::name(), &storage, [&](const KTNotification &notification) {
            listed += KTFailedToLoadSomeImagesInfo::brokenImages(notification.userInfo);
        });
    ASSERT_TRUE(save(photo(0), makeHostileTopDownBmp({16384, 16384}), Saving::InPlace));
    ASSERT_TRUE(save(photo(1), makeSvg({30000, 30000}), Saving::RenamedOver));
    ASSERT_TRUE(save(photo(2), readFile(photo(2)), Saving::RenamedOver));
    QSignalSpy reloaded(&storage.fileChanges(), &KTImageFileChanges::imagesReloaded);
    storage.fileChanges().reloadImages({record(0), record(1), record(2)});
    ASSERT_TRUE(reloaded.wait(10000));
    drainMainQueue();

    EXPECT_EQ(reloaded.first().first().toInt(), 3);
    EXPECT_EQ(listed, (QList<KTBrokenImage>{
                          {"IMG_0.JPG", "Damaged: the file is far too short for the image it declares.",
                           KTBrokenImage::Kind::Image, photo(0)},
                          {"IMG_1.JPG", KTImageFileCheck::reason(KTImageFileCheck::Problem::NotAPhoto),
                           KTBrokenImage::Kind::Image, photo(1)}}));
    EXPECT_EQ(storage.images().size(), 3);
    ASSERT_NE(record(0), nullptr);
    EXPECT_EQ(record(0)->size(), quint64(118));
}

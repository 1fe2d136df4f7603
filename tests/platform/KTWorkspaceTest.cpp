/*
 * Exercises KTWorkspace's move-to-trash by letting recycle() fill a throwaway home trash, found
 * through XDG_DATA_HOME, which DataHome points into a temporary folder, and then reading that
 * trash's files/ and info/ folders directly. The tests cover unique names and the written
 * information, failures that leave the file where it was, trashing to the top of another file
 * system's mount, the order in which information files appear (watched with inotify), and
 * removeInformationWithoutFile() clearing what an interrupted trash left behind. Every test but
 * the mount one scopes its DataHome inside the test, so the variable is reset before the next test
 * runs.
 */
#include "KTWorkspace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <utime.h>
#include <unistd.h>

namespace {

// A failing ASSERT here returns only from this helper, not from the test that called it, so the
// caller goes on with a file that may not exist.
void writeFile(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("contents");
}

// Gives an empty string when the file cannot be opened, so a missing information file fails the
// caller's startsWith/contains checks instead of stopping the test.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Maps "<trash>/files/<name>" to its "<trash>/info/<name>.trashinfo"; for example
// ".../Trash/files/a b%.tar.gz" gives ".../Trash/files/../info/a b%.tar.gz.trashinfo", which
// resolves because files/ and info/ are siblings.
QString infoPathOf(const QString &trashedPath)
{
    const QFileInfo trashed(trashedPath);
    return trashed.dir().absolutePath() + "/../info/" + trashed.fileName() + ".trashinfo";
}

// Points XDG_DATA_HOME elsewhere while it lives.
class DataHome
{
public:
    // Reads the old value before overwriting it, so the destructor can put it back when the scope
    // ends.
    explicit DataHome(const QString &path) : m_previous(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", path.toLocal8Bit());
    }
    ~DataHome() { qputenv("XDG_DATA_HOME", m_previous); }

private:
    QByteArray m_previous;
};

} // namespace

TEST(KTWorkspaceTest, RecycledFilesGoToTheHomeTrashUnderUniqueNamesWithTheirOrigin)
{
    QTemporaryDir dir;
    DataHome home(dir.filePath("data"));
    // The space and the percent sign make the Path line's percent-encoding visible, and the double
    // extension shows where a clashing name gets its number.
    const QString first = dir.filePath("a b%.tar.gz");
    writeFile(first);
    QDir().mkpath(dir.filePath("sub"));
    const QString second = dir.filePath("sub/a b%.tar.gz");
    writeFile(second);
    // Only the folder tree is made, with no files in it, to show that a folder is trashed together
    // with its contents.
    QDir().mkpath(dir.filePath("folder/inner"));

    QString error;
    QString firstTrashed;
    QString secondTrashed;
    QString folderTrashed;
    ASSERT_TRUE(KTWorkspace::sharedWorkspace().recycle(first, &error, &firstTrashed)) << error.toStdString();
    ASSERT_TRUE(KTWorkspace::sharedWorkspace().recycle(second, &error, &secondTrashed))
        << error.toStdString();
    ASSERT_TRUE(KTWorkspace::sharedWorkspace().recycle(dir.filePath("folder"), &error, &folderTrashed));

    const QString files = dir.filePath("data/Trash/files/");
    EXPECT_EQ(firstTrashed, files + "a b%.tar.gz");
    // The second file of the same name gets " 2" before the whole ".tar.gz", not before the last
    // ".gz".
    EXPECT_EQ(secondTrashed, files + "a b% 2.tar.gz");
    EXPECT_EQ(folderTrashed, files + "folder");
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(QFileInfo::exists(folderTrashed + "/inner"));

    const QString info = readAll(infoPathOf(secondTrashed));
    // Everything but '/' is encoded, so the space becomes %20 and the '%' becomes %25 in the
    // expected Path line.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(second, "/"));
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + encoded + "\nDeletionDate=")) << info.toStdString();
    // The date ends the file and has no time zone part: seconds, then a newline, then the end.
    EXPECT_TRUE(QRegularExpression("DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")
                    .match(info)
                    .hasMatch());
    EXPECT_TRUE(QFileInfo::exists(infoPathOf(firstTrashed)));
}

TEST(KTWorkspaceTest, AFileThatCannotBeTrashedStaysWhereItIs)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("photo.jpg");
    writeFile(file);
    QString error;

    {
        DataHome home(dir.filePath("data"));
        // A path that does not exist fails, and the message names the path.
        EXPECT_FALSE(KTWorkspace::sharedWorkspace().recycle(dir.filePath("missing.jpg"), &error));
        EXPECT_TRUE(error.contains("missing.jpg")) << error.toStdString();
        // An empty path fails as well; only the return value is checked, not the message.
        EXPECT_FALSE(KTWorkspace::sharedWorkspace().recycle(QString(), &error));
    }
    {
        // A home trash that is a file cannot take anything; the file is not deleted instead.
        QDir().mkpath(dir.filePath("broken"));
        // A regular file sits where the trash folder should be, so neither files/ nor info/ can be
        // made under it.
        writeFile(dir.filePath("broken/Trash"));
        DataHome home(dir.filePath("broken"));
        error.clear();
        EXPECT_FALSE(KTWorkspace::sharedWorkspace().recycle(file, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(file));
    }
}

TEST(KTWorkspaceTest, AFileOnAnotherFileSystemGoesToTheTrashOfItsMount)
{
    struct stat tmpInfo;
    struct stat shmInfo;
    // Skips unless /dev/shm exists, is on a different device from the temporary folder, and can be
    // written to; otherwise a second mount is not available to test.
    if (::stat("/dev/shm", &shmInfo) != 0 || ::stat(QFile::encodeName(QDir::tempPath()), &tmpInfo) != 0 ||
        shmInfo.st_dev == tmpInfo.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    QTemporaryDir dir(QStringLiteral("/dev/shm/vireoscope-trash-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("photo.jpg");
    writeFile(file);

    // The per-user trash at the top of the mount is named with the real user id, for example
    // "/dev/shm/.Trash-1000" for uid 1000.
    const QString trash = QStringLiteral("/dev/shm/.Trash-%1").arg(::getuid());
    // Noted so the cleanup at the end removes the trash folder only when this test created it.
    const bool trashExisted = QFileInfo::exists(trash);

    QString error;
    QString trashed;
    ASSERT_TRUE(KTWorkspace::sharedWorkspace().recycle(file, &error, &trashed)) << error.toStdString();

    EXPECT_TRUE(trashed.startsWith(trash + "/files/")) << trashed.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    // Paths in a mount's trash are relative to the mount's top folder.
    const QString info = readAll(infoPathOf(trashed));
    // The temporary folder lies directly under /dev/shm, so the path relative to the mount is just
    // that folder's name followed by "/photo.jpg".
    EXPECT_TRUE(info.contains("\nPath=" + QFileInfo(dir.path()).fileName() + "/photo.jpg\n"))
        << info.toStdString();
    QFile::remove(infoPathOf(trashed));
    QFile::remove(trashed);
    if (!trashExisted)
        QDir(trash).removeRecursively();
}

// The information file of a trashed file never shows under its name before it is whole: it is
// linked in written, not created and then written, so a process killed in between leaves no empty
// "<name>.trashinfo" (which no file manager, nor any later start, would account for).
TEST(KTWorkspaceTest, TheTrashInformationAppearsWholeUnderItsName)
{
    QTemporaryDir dir;
    DataHome home(dir.filePath("data"));
    writeFile(dir.filePath("first.jpg"));
    // This first recycle creates info/ before the watch is added, because inotify_add_watch needs
    // an existing folder.
    ASSERT_TRUE(KTWorkspace::sharedWorkspace().recycle(dir.filePath("first.jpg")));
    const QString info = dir.filePath("data/Trash/info");

    // Non-blocking, so the read loop below ends once the queued events are drained instead of
    // waiting for more.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, QFile::encodeName(info).constData(),
                                  IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
              0);
    // The same name twice, so the second trash must pick the numbered name "photo 2.jpg".
    for (const char *name : {"photo.jpg", "photo.jpg"}) {
        writeFile(dir.filePath(name));
        QString error;
        ASSERT_TRUE(KTWorkspace::sharedWorkspace().recycle(dir.filePath(name), &error))
            << error.toStdString();
    }

    QStringList written;
    QStringList named;
    alignas(inotify_event) char buffer[4096];
    // read() returns -1 once the queue is empty; each buffer holds whole events, each a header
    // followed by len bytes of name.
    for (ssize_t length; (length = ::read(watcher, buffer, sizeof buffer)) > 0;) {
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // Events for names not ending in ".trashinfo", such as a temporary file written before
            // it is linked under its name, are ignored.
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            if (!name.endsWith(".trashinfo"))
                continue;
            // A write or close-after-write on the final name counts as written late; a create or
            // move-in counts as the moment the name appeared.
            if (event->mask & (IN_MODIFY | IN_CLOSE_WRITE))
                written.append(name);
            else
                named.append(name);
        }
    }
    ::close(watcher);
    // Exactly one naming event per information file, in trash order; a second event for the same
    // name would mean it was first made and then replaced.
    EXPECT_EQ(named, (QStringList{"photo.jpg.trashinfo", "photo 2.jpg.trashinfo"}));
    EXPECT_TRUE(written.isEmpty()) << "written after it was named: " << written.join(", ").toStdString();
    // Nothing else is left beside the information files.
    EXPECT_EQ(QDir(info).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"first.jpg.trashinfo", "photo 2.jpg.trashinfo", "photo.jpg.trashinfo"}));
    for (const QString &name : {QStringLiteral("photo.jpg"), QStringLiteral("photo 2.jpg")})
        EXPECT_TRUE(readAll(info + "/" + name + ".trashinfo").startsWith("[Trash Info]\nPath="))
            << name.toStdString();
}

// A trash cut short between the information and the file (a kill, a crash) leaves a
// "<name>.trashinfo" without its file; the next start removes those this program wrote for the
// files its trash was taking, from the time that trash began: whole, or empty as an earlier
// version left them. Entries of other programs, of other files and of earlier trashes stay, as do
// those whose file arrived.
TEST(KTWorkspaceTest, InformationWithoutItsFileIsRemovedOnlyWhenThisTrashWroteIt)
{
    enum class Left
    {
        FileNeverArrived,
        FileArrived,
        EmptyInformation,
        AnotherFilesInformation,
    };
    // Each row trashes a photo, reshapes what that trash left, and states whether the cleanup
    // should remove the information file.
    const struct
    {
        const char *name;
        Left left;
        /// The trash began this many seconds after the information was written.
        int trashBeganLater;
        bool removed;
    } cases[] = {
        {"the file never arrived", Left::FileNeverArrived, 0, true},
        {"the file arrived", Left::FileArrived, 0, false},
        {"left empty", Left::EmptyInformation, 0, true},
        {"of another file of that name", Left::AnotherFilesInformation, 0, false},
        {"the file never arrived, an earlier trash", Left::FileNeverArrived, 5, false},
        {"left empty, an earlier trash", Left::EmptyInformation, 5, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        DataHome home(dir.filePath("data"));
        const QString photo = dir.filePath("shot 1.jpg");
        writeFile(photo);
        const QDateTime began = QDateTime::currentDateTime();
        QString trashed;
        ASSERT_TRUE(KTWorkspace::sharedWorkspace().recycle(photo, nullptr, &trashed));
        const QString info = infoPathOf(trashed);
        // FileNeverArrived moves the trashed file back, leaving information without its file;
        // EmptyInformation does the same and truncates the information to zero bytes;
        // AnotherFilesInformation deletes the trashed file but rewrites the information to name a
        // different original path.
        switch (row.left) {
        case Left::FileNeverArrived:
            ASSERT_TRUE(QFile::rename(trashed, photo));
            break;
        case Left::FileArrived:
            break;
        case Left::EmptyInformation: {
            ASSERT_TRUE(QFile::rename(trashed, photo));
            QFile file(info);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            break;
        }
        case Left::AnotherFilesInformation: {
            QFile::remove(trashed);
            QFile file(info);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[Trash Info]\nPath=/elsewhere/shot%201.jpg\nDeletionDate=" +
                       began.toString("yyyy-MM-ddThh:mm:ss").toLatin1() + "\n");
            break;
        }
        }
        // Sets the information's times an hour back, and the call below passes a start 5 seconds
        // after began, so the information predates the trash and is left alone.
        if (row.trashBeganLater) {
            // The information of an earlier trash: written before this one began.
            const utimbuf earlier{::time(nullptr) - 3600, ::time(nullptr) - 3600};
            ::utime(QFile::encodeName(info).constData(), &earlier);
        }
        // Passes the files this trash was taking; the result is the number of information files it
        // removed, 1 or 0 per row here.
        const int removed = KTWorkspace::removeInformationWithoutFile(
            {photo}, row.trashBeganLater ? began.addSecs(row.trashBeganLater) : began);
        EXPECT_EQ(removed, row.removed ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(info), !row.removed);
    }
}

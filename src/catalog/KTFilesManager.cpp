/*
 * Manages where the application keeps its files, and copies and moves images on disk. Cache
 * folders under the per-user data folder are made on first request, and their paths are kept in
 * members that are read under m_mutex. Per-image cache files are named after the image's inode
 * number. The attribute readers turn statx results and image metadata into QVariantMaps keyed by
 * the shared attribute keys. Each copy is first written to a hidden, locked temporary file in the
 * target folder and then renamed, either over the destination or onto the first free candidate
 * name, so a half-written file never carries a real name. askAboutExistingFile asks about name
 * clashes, and askUserToReplaceFileAtPath carries out the answer.
 */
#include "KTFilesManager.h"

#include "KTAlert.h"
#include "KTBundleIdentifier.h"
#include "KTDictionaryExif.h"
#include "KTFileName.h"
#include "KTImageProperties.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    // Turns an errno value into the standard library's text for it, used for every error string
    // this file reports.
    return QString::fromStdString(std::generic_category().message(error));
}

QString userDataFolder()
{
    // The writable per-user data location Qt reports; the application folder is made inside it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QDateTime dateFromTimestamp(const statx_timestamp &stamp)
{
    // Whole milliseconds since the epoch, with the sub-millisecond part dropped: tv_sec 2 and
    // tv_nsec 999999999 give 2000 + 999 = 2999 ms.
    return QDateTime::fromMSecsSinceEpoch(stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000);
}

/// Asks for what fileAttributesAtPath and fileCreationDate read; false when the file cannot be
/// examined.
bool examine(const QString &path, struct statx &info)
{
    // Basic stats plus birth time; the kernel clears STATX_BTIME in stx_mask when the file system
    // cannot supply it.
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    // An empty path fails without a system call. Flags 0 follow symbolic links, so a link reports
    // its target's attributes.
    return !path.isEmpty() && ::statx(AT_FDCWD, KTFileName::encode(path).constData(), 0, mask, &info) == 0;
}

/// The birth time where the file system records one (many Linux ones do not), else the
/// modification time.
QDateTime creationDate(const struct statx &info)
{
    // A birth time of zero seconds is treated as not recorded, as well as one the mask leaves out.
    const bool hasBirthTime = (info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec != 0;
    return dateFromTimestamp(hasBirthTime ? info.stx_btime : info.stx_mtime);
}

bool isNilPath(const QString &source, const QString &destination)
{
    // Both helpers that take this check log the fault and do nothing for an empty path rather than
    // pass it to a system call.
    if (source.isEmpty()) {
        qCritical("Nil source path for copying/moving image");
        return true;
    }
    if (destination.isEmpty()) {
        qCritical("Nil destination path for copying/moving image");
        return true;
    }
    return false;
}

/// Closes a descriptor when it goes out of scope.
class FileDescriptor
{
public:
    // Takes ownership of fd; a negative value, such as a failed open's -1, is held and never
    // closed.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    /// Closes now and reports the error of close, which is where some file systems report a
    /// failed write.
    int close()
    {
        // After this the destructor sees -1 and does not close the descriptor a second time.
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// The hidden name every temporary copy starts with; isTemporaryCopyName and the leftover sweep
// look for exactly this prefix.
constexpr char kTemporaryCopyPrefix[] = ".vireoscope-copy-";
// mkostemp's six random characters.
constexpr int kTemporaryCopyRandomLength = 6;

/// When this process started, on the coarse clock that file times are taken from: a file whose
/// status changed before it cannot be one of this process's copies.
const struct timespec kProcessStart = [] {
    // Evaluated once, at static initialisation, before any copy of this process can exist.
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}();

bool isBefore(const struct timespec &a, const struct timespec &b)
{
    // Strict order on seconds, then nanoseconds; equal times are not before one another, so a file
    // changed in the very tick the process started is kept by the sweep.
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

/// Copies `source` into a new hidden file in `folder`, with the source's permissions and times.
/// Returns the file's path, or an empty string with `error` set; no temporary is left on failure.
/// The file is locked while it is written, so that no sweep of leftovers takes it meanwhile.
QString copyToTemporaryFile(const QString &source, const QString &folder, QString *error)
{
    // Read-only, and closed by the wrapper on every return below.
    FileDescriptor in(::open(KTFileName::encode(source).constData(), O_RDONLY | O_CLOEXEC));
    struct stat sourceStat = {};
    // Either a failed open or a failed fstat leaves errno set for the message.
    if (in.get() < 0 || ::fstat(in.get(), &sourceStat) != 0) {
        *error = errnoText(errno);
        return {};
    }
    // Any non-regular file, such as a directory, FIFO or device, is refused with the EISDIR text,
    // before anything is created in the folder.
    if (!S_ISREG(sourceStat.st_mode)) {
        *error = errnoText(EISDIR);
        return {};
    }

    // Allocated before the file is made: nothing between its making and the loop may throw.
    std::vector<char> buffer(1 << 20);
    // The six X's are the template mkostemp overwrites in place in this buffer, so tempName holds
    // the real name once the call returns.
    QByteArray tempName = KTFileName::encode(folder + QLatin1Char('/') + QLatin1String(kTemporaryCopyPrefix) +
                                             QString(kTemporaryCopyRandomLength, QLatin1Char('X')));
    // mkostemp creates the file exclusively, with owner-only permissions until fchmod below. The
    // source's mode is not used at creation.
    FileDescriptor out(::mkostemp(tempName.data(), O_CLOEXEC));
    if (out.get() < 0) {
        *error = errnoText(errno);
        return {};
    }
    ::flock(out.get(), LOCK_EX | LOCK_NB);

    // The first errno met by read, write, fchmod, futimens, fsync or close; later steps run only
    // while it is still zero.
    int failure = 0;
    for (;;) {
        // Reads up to 1 MiB at a time; a read cut short by a signal is retried.
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failure = errno;
            break;
        }
        if (got == 0)
            break;
        // write may take less than asked, so the rest of the chunk is offered again until all got
        // bytes are out: for 1 MiB read and 600 KiB written, the next call writes the remaining
        // 424 KiB.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out.get(), buffer.data() + written, size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                failure = errno;
                break;
            }
            written += put;
        }
        if (failure)
            break;
    }
    // Keeps the permission bits, including set-id and sticky bits, and drops the file-type bits of
    // st_mode.
    if (!failure && ::fchmod(out.get(), sourceStat.st_mode & 07777) != 0)
        failure = errno;
    // Access time, then modification time, as futimens expects. This runs after the data is
    // written, since the writes would otherwise update the modification time again.
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (!failure && ::futimens(out.get(), times) != 0)
        failure = errno;
    // The copy may replace the only other copy of the image: make it durable before the rename.
    if (!failure && ::fsync(out.get()) != 0)
        failure = errno;
    // The close error counts only when no earlier step failed, so the first cause is the one
    // reported.
    const int closeFailure = out.close();
    if (!failure)
        failure = closeFailure;
    // On any failure the partly written temporary is removed by name, so nothing named with the
    // prefix stays behind from this process.
    if (failure) {
        ::unlink(tempName.constData());
        *error = errnoText(failure);
        return {};
    }
    // The caller must rename or remove this file; it stays locked only until its descriptor closed
    // above.
    return KTFileName::decode(tempName);
}

/// Moves `from` to `to` unless something exists at `to`; returns 0 or the errno (EEXIST when
/// taken).
int renameWithoutOverwriting(const QString &from, const QString &to)
{
    const QByteArray fromName = KTFileName::encode(from);
    const QByteArray toName = KTFileName::encode(to);
    // With RENAME_NOREPLACE the kernel refuses with EEXIST when to is taken, in one step, with no
    // window for another file to appear between check and move.
    if (::renameat2(AT_FDCWD, fromName.constData(), AT_FDCWD, toName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the flag is not supported; any other errno, EEXIST included, is
    // returned as the answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot rename without replacing; a hard link cannot replace either.
    if (::link(fromName.constData(), toName.constData()) != 0)
        return errno;
    ::unlink(fromName.constData());
    return 0;
}

bool isSameFile(const QString &a, const QString &b)
{
    struct stat first = {};
    struct stat second = {};
    // Same device and same inode mean one file, whatever the paths, hard links included.
    if (::stat(KTFileName::encode(a).constData(), &first) == 0 &&
        ::stat(KTFileName::encode(b).constData(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // Only when either stat fails are the canonical paths compared; a path that does not exist has
    // an empty canonical path and so never matches.
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

KTFilesManager &KTFilesManager::sharedManager()
{
    // A function-local static, made once on first call; C++ makes that first construction safe
    // when several threads call at once.
    static KTFilesManager s_manager;
    return s_manager;
}

QString KTFilesManager::applicationFilesDirectoryPath()
{
    std::lock_guard lock(m_mutex);
    // Computed once, then served from the member; the folder itself is not created here.
    if (m_applicationFilesDirectoryPath.isEmpty())
        m_applicationFilesDirectoryPath =
            userDataFolder() + QLatin1Char('/') + QLatin1String(kBundleIdentifier);
    return m_applicationFilesDirectoryPath;
}

QString KTFilesManager::oldApplicationFilesDirectoryPath() const
{
    // The folder name of an earlier layout, the bundle identifier with a _1.0.0 suffix; it is only
    // computed, never created or cached.
    return userDataFolder() + QStringLiteral("/%1_1.0.0").arg(QLatin1String(kBundleIdentifier));
}

QString KTFilesManager::cachedDirectory(QString &cache, const char *name)
{
    std::lock_guard lock(m_mutex);
    // The first call makes the folder and caches the path whether or not mkdir succeeded; later
    // calls return the cached path without looking at the disk.
    if (cache.isEmpty())
        cache = createDirectoryAtApplicationsDirectoryPath(QLatin1String(name));
    return cache;
}

QString KTFilesManager::thumbnailsDirectoryPath()
{
    return cachedDirectory(m_thumbnailsDirectoryPath, "Thumbnails");
}

QString KTFilesManager::thumbnailsLargeDirectoryPath()
{
    return cachedDirectory(m_thumbnailsLargeDirectoryPath, "ThumbnailsLarge");
}

QString KTFilesManager::thumbnailsSmallDirectoryPath()
{
    return cachedDirectory(m_thumbnailsSmallDirectoryPath, "ThumbnailsSmall");
}

QString KTFilesManager::hashesDirectoryPath()
{
    return cachedDirectory(m_hashesDirectoryPath, "Hashes");
}

QString KTFilesManager::focusMaskPixelsDirectoryPath()
{
    return cachedDirectory(m_focusMaskPixelsDirectoryPath, "FocusMaksPixels");
}

QString KTFilesManager::focusedRegionsDirectoryPath()
{
    return cachedDirectory(m_focusedRegionsDirectoryPath, "FocusedRegions");
}

QString KTFilesManager::entitiesDirectoryPath()
{
    std::lock_guard lock(m_mutex);
    // Entity files are written long after the folder was first asked for; something may have
    // removed it meanwhile.
    if (!m_entitiesDirectoryPath.isEmpty() && !QFileInfo(m_entitiesDirectoryPath).isDir())
        m_entitiesDirectoryPath.clear();
    // Once the stale path is cleared, cachedDirectory makes the folder again and caches the path
    // anew.
    return cachedDirectory(m_entitiesDirectoryPath, "Entities");
}

QString KTFilesManager::imagesSimilarityLevelsDataFilePath()
{
    std::lock_guard lock(m_mutex);
    // Cached like the folder paths; the data file itself is neither created nor checked here.
    if (m_imagesSimilarityLevelsDataFilePath.isEmpty())
        m_imagesSimilarityLevelsDataFilePath =
            applicationFilesDirectoryPath() + QStringLiteral("/ImagesSimilarityLevels.data");
    return m_imagesSimilarityLevelsDataFilePath;
}

QString KTFilesManager::createDirectoryAtApplicationsDirectoryPath(const QString &name)
{
    const QString path = applicationFilesDirectoryPath() + QLatin1Char('/') + name;
    // Only the last path level is made, mode 0777 reduced by the process umask. An existing folder
    // is left untouched.
    if (!QFileInfo(path).isDir()) {
        // The session store creates the application-support folder; the cache folders live in it
        // and are not made without it. Errors surface when something writes into the folder.
        ::mkdir(KTFileName::encode(path).constData(), 0777);
    }
    return path;
}

std::optional<quint64> KTFilesManager::fileNumberForPath(const QString &path)
{
    struct stat info = {};
    // stat follows symbolic links, so a link maps to its target's inode; an empty or missing path
    // gives no number.
    if (path.isEmpty() || ::stat(KTFileName::encode(path).constData(), &info) != 0)
        return std::nullopt;
    // The inode number, which stays the same across renames within one file system and so keys the
    // caches below.
    return quint64(info.st_ino);
}

QString KTFilesManager::pathForFileNumber(const QString &folder, const QString &path)
{
    const std::optional<quint64> number = fileNumberForPath(path);
    if (!number)
        return {};
    // For an image with inode 1234 and folder /data/Thumbnails this gives /data/Thumbnails/1234. A
    // file that cannot be examined gives an empty path, not a path in the folder.
    return folder + QLatin1Char('/') + QString::number(*number);
}

QString KTFilesManager::thumbnailPathForImageAtPath(const QString &path)
{
    return pathForFileNumber(thumbnailsDirectoryPath(), path);
}

QString KTFilesManager::thumbnailLargePathForImageAtPath(const QString &path)
{
    return pathForFileNumber(thumbnailsLargeDirectoryPath(), path);
}

QString KTFilesManager::thumbnailSmallPathForImageAtPath(const QString &path,
                                                         const QVariantMap &fileAttributes)
{
    // A map made by fileAttributesAtPath already carries the inode, so the stat in
    // pathForFileNumber is skipped; otherwise the path is examined.
    const QVariant number = fileAttributes.value(QLatin1String(kFileSystemFileNumberKey));
    if (number.isValid())
        return thumbnailsSmallDirectoryPath() + QLatin1Char('/') + QString::number(number.toULongLong());
    return pathForFileNumber(thumbnailsSmallDirectoryPath(), path);
}

QString KTFilesManager::hashPathForImageAtPath(const QString &path)
{
    return pathForFileNumber(hashesDirectoryPath(), path);
}

QString KTFilesManager::lowResImagePathFromPath(const QString &path)
{
    // Keyed by the file name, not the inode, so two images with the same name in different folders
    // map to the same path.
    return thumbnailsSmallDirectoryPath() + QLatin1Char('/') + QFileInfo(path).fileName();
}

QString KTFilesManager::focusedRegionsCachePathForImageWidthUIID(const QString &uuid)
{
    // The uuid is appended as a file name, unchanged.
    return focusedRegionsDirectoryPath() + QLatin1Char('/') + uuid;
}

bool KTFilesManager::deleteAndRecreateImageFoldersWithError(QString *error)
{
    std::lock_guard lock(m_mutex);
    // One failed folder does not stop the others from being removed; only the message for the last
    // failure stays in error.
    bool failed = false;
    // Each getter first creates a folder that was never asked for, as the removal expects one.
    const QString folders[] = {thumbnailsDirectoryPath(), thumbnailsLargeDirectoryPath(),
                               thumbnailsSmallDirectoryPath(), hashesDirectoryPath(),
                               entitiesDirectoryPath()};
    for (const QString &folder : folders) {
        QDir dir(folder);
        // A missing folder needs no removal and does not count as a failure.
        if (!dir.exists())
            continue;
        if (!dir.removeRecursively()) {
            failed = true;
            if (error)
                *error = tr("Could not remove the folder %1").arg(folder);
        }
    }
    // Clearing the cached paths makes the next getter call create each folder again, which is the
    // recreating half of this method.
    m_hashesDirectoryPath.clear();
    m_thumbnailsDirectoryPath.clear();
    m_thumbnailsLargeDirectoryPath.clear();
    m_thumbnailsSmallDirectoryPath.clear();
    m_entitiesDirectoryPath.clear();
    return !failed;
}

QVariantMap KTFilesManager::fileAttributesAtPath(const QString &path)
{
    struct statx info = {};
    // An empty map means the file could not be examined; imageAttributesAtPath relies on that.
    if (!examine(path, info))
        return {};
    // Four keys: modification date, size in bytes, creation date (birth time or modification time,
    // as creationDate picks) and inode number.
    return {
        {QLatin1String(kFileModificationDateKey), dateFromTimestamp(info.stx_mtime)},
        {QLatin1String(kFileSizeKey), quint64(info.stx_size)},
        {QLatin1String(kFileCreationDateKey), creationDate(info)},
        {QLatin1String(kFileSystemFileNumberKey), quint64(info.stx_ino)},
    };
}

QDateTime KTFilesManager::fileCreationDate(const QString &path)
{
    struct statx info = {};
    // An invalid QDateTime stands for a file that could not be examined.
    return examine(path, info) ? creationDate(info) : QDateTime();
}

QVariantMap KTFilesManager::imageAttributesAtPath(const QString &path)
{
    const QVariantMap file = fileAttributesAtPath(path);
    if (file.isEmpty())
        return {};
    // An unreadable, truncated or foreign file gives no properties, and so the file keys alone.
    const QVariantMap properties = KTImageProperties::propertiesAtPath(path);
    // The capture date from the image's metadata, if any; it is preferred below over the file
    // system's creation date.
    const QDateTime shot = KTDictionaryExif::creationDate(properties);

    // The inode is not copied over; the three file keys and the raw flag are always present, and
    // the keys below are added only when the metadata has them.
    QVariantMap attributes{
        {QLatin1String(kFileModificationDateKey), file.value(QLatin1String(kFileModificationDateKey))},
        {QLatin1String(kFileSizeKey), file.value(QLatin1String(kFileSizeKey))},
        {QLatin1String(kFileCreationDateKey),
         shot.isValid() ? QVariant(shot) : file.value(QLatin1String(kFileCreationDateKey))},
        {QLatin1String(kImageIsRawKey), KTImageProperties::isRawPath(path)},
    };
    // An exposure time is added only when the metadata yields one; an empty optional leaves the
    // key out.
    if (const std::optional<double> exposure = KTDictionaryExif::exposureTime(properties))
        attributes.insert(QLatin1String(kExposureTimeImageAttributeKey), *exposure);
    const QDateTime timeStamp = KTDictionaryExif::timeStamp(properties);
    if (timeStamp.isValid())
        attributes.insert(QLatin1String(kTimeStampImageAttributeKey), timeStamp);
    const QString maker = KTDictionaryExif::cameraMaker(properties);
    if (!maker.isEmpty())
        attributes.insert(QLatin1String(kCameraMakerAttributeKey), maker);
    const QString model = KTDictionaryExif::cameraModel(properties);
    if (!model.isEmpty())
        attributes.insert(QLatin1String(kCameraModelAttributeKey), model);
    return attributes;
}

KTFilesManager::ConflictDecision KTFilesManager::askAboutExistingFile(const QString &source, Landing landing,
                                                                      ExistingFile existing)
{
    // The alert runs modally, which this asserts happens on the application's main thread.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    KTAlert alert;
    const QString name = KTFileName::displayName(QFileInfo(source).fileName());
    const bool copying = landing == Landing::Copying;
    // Each clash kind gets its own wording, one phrasing for copying and one for moving.
    switch (existing) {
    case ExistingFile::Other:
        alert.messageText =
            copying
                ? tr("An item named \"%1\"  already exists in this location. Do you want to replace it with "
                     "the one you’re copying?")
                      .arg(name)
                : tr("An item named \"%1\"  already exists in this location. Do you want to replace it with "
                     "the one you’re moving?")
                      .arg(name);
        break;
    case ExistingFile::PhotoOfTheSession:
        alert.messageText = copying
                                ? tr("An item named \"%1\" already exists there, and it is a photo of this "
                                     "session. Do you want to replace it with the one you’re copying?")
                                      .arg(name)
                                : tr("An item named \"%1\" already exists there, and it is a photo of this "
                                     "session. Do you want to replace it with the one you’re moving?")
                                      .arg(name);
        alert.informativeText = tr("A photo that is replaced leaves the session.");
        break;
    case ExistingFile::PhotoOfTheJob:
        alert.messageText = copying ? tr("An item named \"%1\" already exists there, and it is one of the "
                                         "photos you’re copying.")
                                          .arg(name)
                                    : tr("An item named \"%1\" already exists there, and it is one of the "
                                         "photos you’re moving.")
                                          .arg(name);
        alert.informativeText =
            copying
                ? tr("It cannot be replaced by another photo of the same copy. Do you want to copy this one "
                     "there under a unique name?")
                : tr("It cannot be replaced by another photo of the same move. Do you want to move this one "
                     "there under a unique name?");
        break;
    }
    // A photo of the same job cannot be replaced, so its alert offers only Cancel and unique
    // names.
    const bool replaceable = existing != ExistingFile::PhotoOfTheJob;
    alert.buttons = replaceable ? QStringList{tr("Cancel"), tr("Replace"), tr("Use unique names")}
                                : QStringList{tr("Cancel"), tr("Use unique names")};
    alert.buttonCodes = KTAlert::ButtonCodes::Classic;
    // Cancel is always the first button, which the classic codes report as kDefaultReturn.
    alert.cancelButton = 0;
    alert.showsSuppressionButton = true;
    alert.suppressionButtonTitle = tr("Apply to all");

    const KTAlertResponse response = KTAlertPresenter::shared().runModal(alert);
    // With classic codes the buttons map in order to default, alternate and other returns: for the
    // three-button alert Cancel, Replace and Use unique names; for the two-button one Cancel and
    // Use unique names.
    switch (response.returnCode) {
    case KTAlert::kAlternateReturn:
        return {replaceable ? ConflictChoice::Replace : ConflictChoice::UseUniqueNames,
                response.suppressionChecked};
    case KTAlert::kOtherReturn:
        if (replaceable)
            return {ConflictChoice::UseUniqueNames, response.suppressionChecked};
        break;
    case KTAlert::kDefaultReturn:
        // Cancelling ignores the Apply to all box, so it never applies to the later clashes.
        return {ConflictChoice::Cancel, false};
    default:
        break;
    }
    // Any other return code, including kOtherReturn from the two-button alert, counts as no
    // answer.
    return {ConflictChoice::NoAnswer, false};
}

KTFilesManager::ConflictAnswer KTFilesManager::askUserToReplaceFileAtPath(const QString &destination,
                                                                          const QString &source)
{
    // The file operation is done here, before the answer is returned, so the caller only learns
    // whether to keep asking.
    const ConflictDecision decision = askAboutExistingFile(source);
    switch (decision.choice) {
    case ConflictChoice::Cancel:
        return ConflictAnswer::Cancel;
    case ConflictChoice::Replace:
        replaceFileAtPath(destination, source);
        // Apply to all turns a single choice into one that covers the rest of the job; without it
        // the next clash is asked about again.
        return decision.appliesToAll ? ConflictAnswer::ReplaceAll : ConflictAnswer::AskAgain;
    case ConflictChoice::UseUniqueNames:
        copyFileWithUniqueNameAtPath(source, destination);
        return decision.appliesToAll ? ConflictAnswer::UseUniqueNamesAll : ConflictAnswer::AskAgain;
    case ConflictChoice::NoAnswer:
        break;
    }
    // No answer is treated like a single choice: nothing is copied and the next clash is asked
    // about.
    return ConflictAnswer::AskAgain;
}

QString KTFilesManager::uniqueNameCandidate(const QString &folder, const QString &fileName, quint64 attempt)
{
    if (attempt == 0)
        return folder + QLatin1Char('/') + fileName;
    const QFileInfo info(fileName);
    // Only the part after the last dot is kept as the extension: IMG.tar.gz at attempt 2 gives
    // IMG.tar_2.gz, and README at attempt 1 gives README_1.
    QString name = info.completeBaseName() + QLatin1Char('_') + QString::number(attempt);
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return folder + QLatin1Char('/') + name;
}

bool KTFilesManager::copyFileReplacing(const QString &source, const QString &destination, QString *error)
{
    QString reason;
    // The temporary is made in the destination's folder, so the rename below stays on one file
    // system and replaces the destination in a single step.
    const QString temporary = copyToTemporaryFile(source, QFileInfo(destination).absolutePath(), &reason);
    if (!temporary.isEmpty()) {
        if (::rename(KTFileName::encode(temporary).constData(), KTFileName::encode(destination).constData()) ==
            0)
            return true;
        // The rename's errno is read before unlink can change it.
        reason = errnoText(errno);
        ::unlink(KTFileName::encode(temporary).constData());
    }
    if (error)
        *error = reason;
    return false;
}

bool KTFilesManager::moveFileReplacing(const QString &source, const QString &destination, QString *error)
{
    // A rename within one file system moves the file and replaces any destination in one step.
    if (::rename(KTFileName::encode(source).constData(), KTFileName::encode(destination).constData()) == 0)
        return true;
    // Only a move across file systems (EXDEV) falls back to copying; any other error ends here.
    if (errno != EXDEV) {
        if (error)
            *error = errnoText(errno);
        return false;
    }
    // A failed copy leaves the source and destination as they were, and error is already set by
    // the copy.
    if (!copyFileReplacing(source, destination, error))
        return false;
    if (::unlink(KTFileName::encode(source).constData()) == 0)
        return true;
    // The copy has replaced the old file already; the original stays too, and the caller keeps
    // its record.
    if (error)
        *error = errnoText(errno);
    return false;
}

void KTFilesManager::replaceFileAtPath(const QString &destination, const QString &source)
{
    if (isNilPath(source, destination))
        return;
    // Replacing a file with itself would only risk it.
    if (isSameFile(source, destination)) {
        qInfo().noquote() << "Not replacing" << destination << "with itself";
        return;
    }
    QString error;
    const QString temporary = copyToTemporaryFile(source, QFileInfo(destination).absolutePath(), &error);
    if (temporary.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Failed to copy/move file with error %1").arg(error);
        return;
    }
    // rename replaces an existing destination in one step; on failure the temporary is removed and
    // the destination keeps its old contents.
    if (::rename(KTFileName::encode(temporary).constData(), KTFileName::encode(destination).constData()) != 0) {
        const int failure = errno;
        ::unlink(KTFileName::encode(temporary).constData());
        qWarning().noquote()
            << QStringLiteral("Failed to copy/move file with error %1").arg(errnoText(failure));
    }
}

void KTFilesManager::copyFileWithUniqueNameAtPath(const QString &source, const QString &destination)
{
    if (isNilPath(source, destination))
        return;
    const QFileInfo sourceInfo(source);
    // Candidates live beside the destination, so the temporary, made in the same folder, renames
    // without crossing file systems.
    const QString folder = QFileInfo(destination).absolutePath();
    // The destination itself, then <base>_1.<ext>, <base>_2.<ext>... taking the first name that
    // is free when the copy lands there, so a file that appeared meanwhile is never clobbered.
    QString lastCandidate;
    // The last name tried is recorded for the failure message; this generator never returns empty,
    // so trying stops only at a free name or an error other than EEXIST.
    const auto candidates = [&](quint64 n) {
        lastCandidate = n == 0 ? destination : uniqueNameCandidate(folder, sourceInfo.fileName(), n);
        return lastCandidate;
    };
    QString error;
    if (!copyFileToFreeName(source, folder, candidates, &error).isEmpty())
        return;
    // A failure on the destination itself is logged without a path; a later candidate is named in
    // the message.
    if (lastCandidate.isEmpty() || lastCandidate == destination)
        qWarning().noquote() << QStringLiteral("Failed to copy/move file with error %1").arg(error);
    else
        qWarning().noquote() << QStringLiteral(
                                    "Failed to copy/move file with error %1, \n destination path %2")
                                    .arg(error, lastCandidate);
}

namespace {

/// Renames `from` to the first free candidate; returns the name, or an empty string with
/// `failure` set to the errno (EEXIST when every candidate was taken).
QString renameToFreeName(const QString &from, const KTFilesManager::FreeNameCandidates &candidates,
                         int *failure)
{
    // Tries candidates 0, 1, 2 and on in order; a taken name moves on to the next number, any
    // other error stops at once.
    for (quint64 n = 0;; ++n) {
        const QString candidate = candidates(n);
        // An empty candidate is the generator's way to end the search; it is reported as EEXIST,
        // as though every name had been taken.
        if (candidate.isEmpty()) {
            *failure = EEXIST;
            return {};
        }
        *failure = renameWithoutOverwriting(from, candidate);
        if (*failure == 0)
            return candidate;
        if (*failure != EEXIST)
            return {};
    }
}

} // namespace

QString KTFilesManager::copyFileToFreeName(const QString &source, const QString &folder,
                                           const FreeNameCandidates &candidates, QString *error)
{
    QString reason;
    QString landed;
    // The temporary is made in folder, so a candidate on another file system makes
    // renameToFreeName fail with EXDEV.
    const QString temporary = copyToTemporaryFile(source, folder, &reason);
    if (!temporary.isEmpty()) {
        int failure = 0;
        landed = renameToFreeName(temporary, candidates, &failure);
        // When no name was free or the rename failed, the temporary is removed so only the source
        // remains.
        if (landed.isEmpty()) {
            reason = errnoText(failure);
            ::unlink(KTFileName::encode(temporary).constData());
        }
    }
    if (landed.isEmpty() && error)
        *error = reason;
    return landed;
}

QString KTFilesManager::moveFileToFreeName(const QString &source, const QString &folder,
                                           const FreeNameCandidates &candidates, QString *error)
{
    int failure = 0;
    // Tries a plain rename first, which keeps the same inode and needs no copy.
    QString landed = renameToFreeName(source, candidates, &failure);
    QString reason = landed.isEmpty() ? errnoText(failure) : QString();
    // Only a move across file systems falls back to copying; EEXIST from a generator that ran out,
    // or any other error, ends the move.
    if (landed.isEmpty() && failure == EXDEV) {
        landed = copyFileToFreeName(source, folder, candidates, &reason);
        // The copy's data is synced, but its name is only durable once its folder is: until then a
        // crash could keep the source's removal and lose the copy's entry.
        if (!landed.isEmpty()) {
            FileDescriptor directory(::open(KTFileName::encode(QFileInfo(landed).absolutePath()).constData(),
                                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (directory.get() < 0 || ::fsync(directory.get()) != 0) {
                reason = errnoText(errno);
                ::unlink(KTFileName::encode(landed).constData());
                landed.clear();
            }
        }
        // The source is removed only after the copy's entry is durable. If removal fails the copy
        // is removed as well, so the image is not left under two names.
        if (!landed.isEmpty() && ::unlink(KTFileName::encode(source).constData()) != 0) {
            reason = errnoText(errno);
            ::unlink(KTFileName::encode(landed).constData());
            landed.clear();
        }
    }
    if (landed.isEmpty() && error)
        *error = reason;
    return landed;
}

bool KTFilesManager::isTemporaryCopyName(const QString &fileName)
{
    const QLatin1String prefix(kTemporaryCopyPrefix);
    // The name must be the prefix and exactly six more characters, as mkostemp produces: the
    // prefix plus a1B2c3 passes, and the prefix plus abc is too short.
    if (fileName.size() != prefix.size() + kTemporaryCopyRandomLength || !fileName.startsWith(prefix))
        return false;
    // Each of the six characters must be an ASCII letter or digit; the range check keeps
    // std::isalnum to values it accepts.
    return std::all_of(fileName.cbegin() + prefix.size(), fileName.cend(),
                       [](QChar c) { return c.unicode() < 128 && std::isalnum(c.unicode()); });
}

int KTFilesManager::removeLeftoverTemporaryCopies(const QString &folder)
{
    // The wildcard filter is only a first pass; symbolic links are left out, and each name is
    // checked exactly below.
    const QStringList names =
        QDir(folder).entryList({QLatin1String(kTemporaryCopyPrefix) + QLatin1Char('*')},
                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    int removed = 0;
    for (const QString &name : names) {
        if (!isTemporaryCopyName(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray encoded = KTFileName::encode(path);
        struct stat info = {};
        // Skips anything that is not a regular file, not owned by the effective user, or changed
        // at or after this process started, so copies made by this process are never taken.
        if (::lstat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || !isBefore(info.st_ctim, kProcessStart))
            continue;
        // A copy under way holds its file locked; a lock cannot outlive the process that took it.
        FileDescriptor file(::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened = {};
        // A lock held by another process means its copy is still being written. The fstat check
        // makes sure the file opened is the one lstat examined, not one put in its place
        // meanwhile.
        if (file.get() < 0 || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
            ::fstat(file.get(), &opened) != 0 || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev)
            continue;
        // The file is removed while the lock is held; the lock goes when the descriptor closes at
        // the end of the loop pass.
        if (::unlink(encoded.constData()) != 0) {
            qWarning().noquote() << QStringLiteral("Warning: the leftover copy %1 cannot be removed: %2")
                                        .arg(path, errnoText(errno));
            continue;
        }
        qInfo().noquote() << "Removed" << path << "left behind by a copy or move that did not end";
        ++removed;
    }
    // Counts only the files actually removed; skipped and failed ones are left out.
    return removed;
}

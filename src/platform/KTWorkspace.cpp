#include "KTWorkspace.h"

#include "KTFileName.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool statPath(const QString &path, struct stat *info)
{
    return ::lstat(KTFileName::encode(path).constData(), info) == 0;
}

// Creates `path` and its missing parents with mode 0700, as the trash folders must be private.
bool makePrivateFolder(const QString &path)
{
    struct stat info;
    if (::stat(KTFileName::encode(path).constData(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makePrivateFolder(parent))
        return false;
    return ::mkdir(KTFileName::encode(path).constData(), 0700) == 0 || errno == EEXIST;
}

// The folder at the top of the mount that holds `path`: the last ancestor on the same device.
QString mountTop(const QString &path, dev_t device)
{
    QString top = QFileInfo(path).absolutePath();
    while (top != QLatin1String("/")) {
        const QString parent = QFileInfo(top).path();
        struct stat info;
        if (!statPath(parent, &info) || info.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

struct Trash
{
    QString folder;
    // Empty for the home trash, whose info files hold absolute paths; the mount's top folder
    // otherwise, to which the info files' paths are relative.
    QString top;
};

// The trash on the same file system as a file on `device`, made when missing; empty when there
// is none that may be used.
Trash trashForDevice(const QString &path, dev_t device, QString *reason)
{
    const QString home = KTWorkspace::homeTrashPath();
    const QString homeParent = QFileInfo(home).path();
    struct stat homeInfo;
    if (makePrivateFolder(homeParent) && statPath(homeParent, &homeInfo) && homeInfo.st_dev == device) {
        if (makePrivateFolder(home + QStringLiteral("/files")) &&
            makePrivateFolder(home + QStringLiteral("/info")))
            return {home, {}};
        *reason = QStringLiteral("the trash folder %1 cannot be made").arg(home);
        return {};
    }

    const QString top = mountTop(path, device);
    const QString uid = QString::number(::getuid());
    // An administrator's shared .Trash counts only when it is a real sticky folder.
    const QString shared = top + QStringLiteral("/.Trash");
    struct stat sharedInfo;
    if (statPath(shared, &sharedInfo) && S_ISDIR(sharedInfo.st_mode) && (sharedInfo.st_mode & S_ISVTX)) {
        const QString folder = shared + QLatin1Char('/') + uid;
        if (makePrivateFolder(folder + QStringLiteral("/files")) &&
            makePrivateFolder(folder + QStringLiteral("/info")))
            return {folder, top};
    }
    const QString own = top + QStringLiteral("/.Trash-") + uid;
    struct stat ownInfo;
    const bool exists = statPath(own, &ownInfo);
    if (exists && (!S_ISDIR(ownInfo.st_mode) || ownInfo.st_uid != ::getuid())) {
        *reason = QStringLiteral("%1 is not a trash folder of this user").arg(own);
        return {};
    }
    if (makePrivateFolder(own + QStringLiteral("/files")) && makePrivateFolder(own + QStringLiteral("/info")))
        return {own, top};
    *reason = QStringLiteral("no trash can be made on the file system of %1").arg(path);
    return {};
}

QString trashInfoText(const QString &originalPath, const QString &top)
{
    QString path = originalPath;
    if (!top.isEmpty())
        path = top == QLatin1String("/") ? path.mid(1) : path.mid(top.size() + 1);
    // The path's own bytes, percent-encoded, so a name that is not UTF-8 is restored as it was.
    const QByteArray encoded = KTFileName::encode(path).toPercentEncoding("/");
    return QStringLiteral("[Trash Info]\nPath=%1\nDeletionDate=%2\n")
        .arg(QString::fromLatin1(encoded),
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
}

// The names a file called `fileName` may take in a trash: the name itself, then "<base> 2<ext>"...
QString candidateName(const QString &fileName, int attempt)
{
    if (attempt == 1)
        return fileName;
    const QString suffix = QFileInfo(fileName).completeSuffix();
    const QString base = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size() - 1);
    return QStringLiteral("%1 %2%3").arg(base).arg(attempt).arg(suffix.isEmpty() ? QString()
                                                                                 : QLatin1Char('.') + suffix);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// The information file written whole under a name of its own, then linked under its real name:
// nothing named "*.trashinfo" ever holds less than all of it. An unnamed file where the file system
// has them (nothing is left when the process dies before the link), else a hidden temporary one.
class InfoDraft
{
public:
    InfoDraft(const QString &infoFolder, QByteArray text)
        : m_folder(KTFileName::encode(infoFolder)), m_text(std::move(text))
    {}
    ~InfoDraft() { discard(); }
    InfoDraft(const InfoDraft &) = delete;
    InfoDraft &operator=(const InfoDraft &) = delete;

    /// Gives the information the name `infoPath` unless that name is taken (EEXIST); 0 or an errno.
    int linkAs(const QByteArray &infoPath)
    {
        if (m_fd < 0 && !write(true))
            return errno;
        if (m_temporaryPath.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, infoPath.constData(), AT_SYMLINK_FOLLOW) == 0)
                return 0;
            if (errno == EEXIST)
                return EEXIST;
            // No way to name it here (no /proc): a named draft instead.
            discard();
            if (!write(false))
                return errno;
        }
        if (::link(m_temporaryPath.constData(), infoPath.constData()) == 0)
            return 0;
        if (errno != EPERM && errno != EOPNOTSUPP)
            return errno;
        // A file system without hard links: a rename that never replaces.
        if (::renameat2(AT_FDCWD, m_temporaryPath.constData(), AT_FDCWD, infoPath.constData(),
                        RENAME_NOREPLACE) == 0) {
            m_temporaryPath.clear();
            return 0;
        }
        if (errno != EINVAL)
            return errno;
        // Nor such a rename: created under its name, then written (a process that dies in between
        // leaves it empty; removeInformationWithoutFile() knows such a file).
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        const bool written = writeAll(fd, m_text);
        const bool closed = ::close(fd) == 0;
        if (written && closed)
            return 0;
        ::unlink(infoPath.constData());
        return EIO;
    }

private:
    bool write(bool unnamed)
    {
        m_fd = unnamed ? ::open(m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
        if (m_fd < 0) {
            QByteArray path = m_folder + "/." + QByteArray::number(::getpid()) + "-XXXXXX" + kDraftSuffix;
            m_fd = ::mkostemps(path.data(), int(qstrlen(kDraftSuffix)), O_CLOEXEC);
            if (m_fd < 0)
                return false;
            m_temporaryPath = path;
        }
        return writeAll(m_fd, m_text);
    }
    void discard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_temporaryPath.isEmpty())
            ::unlink(m_temporaryPath.constData());
        m_temporaryPath.clear();
    }

    static constexpr char kDraftSuffix[] = ".trashinfo-draft";
    QByteArray m_folder;
    QByteArray m_text;
    int m_fd = -1;
    QByteArray m_temporaryPath;
};

// Claims "<name>.trashinfo" (then "<base> 2<ext>"...) with an exclusive link of the information
// written whole beforehand, so two callers never pick one name and no name is seen half written;
// returns the claimed name, empty when none could be claimed.
QString claimInfoFile(const Trash &trash, const QString &originalPath, QString *reason)
{
    const QString fileName = QFileInfo(originalPath).fileName();
    InfoDraft draft(trash.folder + QStringLiteral("/info"), trashInfoText(originalPath, trash.top).toUtf8());
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString name = candidateName(fileName, attempt);
        struct stat existing;
        if (statPath(trash.folder + QStringLiteral("/files/") + name, &existing))
            continue;
        const int error = draft.linkAs(KTFileName::encode(trash.folder + QStringLiteral("/info/") + name +
                                                          QStringLiteral(".trashinfo")));
        if (error == EEXIST)
            continue;
        if (error != 0) {
            *reason = QStringLiteral("the trash information cannot be written: %1").arg(errnoText(error));
            return {};
        }
        return name;
    }
    *reason = QStringLiteral("no free name in the trash");
    return {};
}

// The trashes that may hold what was trashed from `path`'s file system, without making any.
QStringList existingTrashesFor(const QString &path, QStringList *tops)
{
    QString existing = path;
    struct stat info;
    while (!statPath(existing, &info)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return {};
        existing = parent;
    }
    QStringList trashes;
    const QString home = KTWorkspace::homeTrashPath();
    struct stat homeInfo;
    if (statPath(QFileInfo(home).path(), &homeInfo) && homeInfo.st_dev == info.st_dev) {
        trashes.append(home);
        tops->append(QString());
        return trashes;
    }
    const QString top = mountTop(existing, info.st_dev);
    const QString uid = QString::number(::getuid());
    for (const QString &folder :
         {top + QStringLiteral("/.Trash/") + uid, top + QStringLiteral("/.Trash-") + uid}) {
        struct stat folderInfo;
        if (statPath(folder + QStringLiteral("/info"), &folderInfo) && S_ISDIR(folderInfo.st_mode)) {
            trashes.append(folder);
            tops->append(top);
        }
    }
    return trashes;
}

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

} // namespace

KTWorkspace &KTWorkspace::sharedWorkspace()
{
    static KTWorkspace s_workspace;
    return s_workspace;
}

QString KTWorkspace::homeTrashPath()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome) + QStringLiteral("/Trash");
}

bool KTWorkspace::recycle(const QString &path, QString *error, QString *trashedPath)
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1 cannot be moved to the trash: %2").arg(path, reason);
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no path"));
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat info;
    if (!statPath(absolute, &info))
        return fail(errnoText(errno));

    QString reason;
    const Trash trash = trashForDevice(absolute, info.st_dev, &reason);
    if (trash.folder.isEmpty())
        return fail(reason);
    if (absolute == trash.folder || trash.folder.startsWith(absolute + QLatin1Char('/')))
        return fail(QStringLiteral("it holds the trash"));

    const QString name = claimInfoFile(trash, absolute, &reason);
    if (name.isEmpty())
        return fail(reason);
    const QString destination = trash.folder + QStringLiteral("/files/") + name;
    // A rename never crosses file systems (EXDEV), so the file is moved whole or not at all; it
    // never replaces what another program put under the claimed name meanwhile either.
    const QByteArray from = KTFileName::encode(absolute);
    const QByteArray to = KTFileName::encode(destination);
    int renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (renamed != 0 && errno == EINVAL) // a file system without RENAME_NOREPLACE
        renamed = ::rename(from.constData(), to.constData());
    if (renamed != 0) {
        const int renameError = errno;
        ::unlink(KTFileName::encode(trash.folder + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"))
                     .constData());
        return fail(errnoText(renameError));
    }
    if (trashedPath)
        *trashedPath = destination;
    return true;
}

int KTWorkspace::removeInformationWithoutFile(const QStringList &originalPaths, const QDateTime &since)
{
    int removed = 0;
    const QDateTime from = since.addMSecs(-since.time().msec());
    for (const QString &original : originalPaths) {
        const QString absolute = QDir::cleanPath(QFileInfo(original).absoluteFilePath());
        const QString fileName = QFileInfo(absolute).fileName();
        if (fileName.isEmpty())
            continue;
        QStringList tops;
        const QStringList trashes = existingTrashesFor(absolute, &tops);
        for (int t = 0; t < trashes.size(); ++t) {
            const QString infoFolder = trashes[t] + QStringLiteral("/info/");
            // The text this program writes for that path, but for the date.
            const QString expected = trashInfoText(absolute, tops[t]);
            const QString head = expected.left(expected.indexOf(QLatin1String("DeletionDate=")));
            for (int attempt = 1;; ++attempt) {
                const QString name = candidateName(fileName, attempt);
                const QString infoPath = infoFolder + name + QStringLiteral(".trashinfo");
                struct stat info;
                struct stat file;
                const bool hasInfo = statPath(infoPath, &info);
                const bool hasFile = statPath(trashes[t] + QStringLiteral("/files/") + name, &file);
                // The names are claimed in order: past the first free one, nothing is ours.
                if (!hasInfo && !hasFile)
                    break;
                if (!hasInfo || hasFile)
                    continue;
                const QString text = QString::fromUtf8(readSmallFile(infoPath));
                bool ours = false;
                if (text.isEmpty()) {
                    // Left half made by an earlier version, killed between its creation and its write.
                    ours = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec) >= from;
                } else if (text.startsWith(head)) {
                    const QDateTime deleted =
                        QDateTime::fromString(text.mid(head.size() + int(qstrlen("DeletionDate="))).trimmed(),
                                              QStringLiteral("yyyy-MM-ddThh:mm:ss"));
                    ours = deleted.isValid() && deleted >= from;
                }
                if (ours && ::unlink(KTFileName::encode(infoPath).constData()) == 0)
                    ++removed;
            }
        }
    }
    return removed;
}

#include "KTSourceBookmarks.h"

#include "KTFileName.h"
#include "KTUserDefaults.h"
#include "KTVolumeIdentity.h"

#include <QFile>
#include <QHash>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QByteArray kIdentityName = QByteArrayLiteral("folder-identity");

/// The fields of a bookmark ("dev", "ino", "btime", "uuid", "label"); nothing when it is not one
/// this class makes.
std::optional<QHash<QByteArray, QByteArray>> identityFields(const QByteArray &bookmark)
{
    const QList<QByteArray> words = bookmark.split(' ');
    if (words.size() < 3 || words[0] != kIdentityName)
        return std::nullopt;
    QHash<QByteArray, QByteArray> fields;
    for (qsizetype i = 2; i < words.size(); ++i) {
        const qsizetype equals = words[i].indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        fields.insert(words[i].left(equals), QByteArray::fromPercentEncoding(words[i].mid(equals + 1)));
    }
    if (!fields.contains("ino") || !fields.contains("dev"))
        return std::nullopt;
    return fields;
}

} // namespace

QByteArray KTSourceBookmarks::bookmarkForPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    struct statx info = {};
    if (::statx(AT_FDCWD, KTFileName::encode(path).constData(), AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME,
                &info) != 0)
        return {};
    const std::optional<KTVolumeIdentity> volume = KTVolumeIdentity::forPath(path);
    const quint32 deviceMajor = volume ? volume->deviceMajor : info.stx_dev_major;
    const quint32 deviceMinor = volume ? volume->deviceMinor : info.stx_dev_minor;
    QByteArray identity = kIdentityName + " 2 dev=" + QByteArray::number(deviceMajor) + ':' +
                          QByteArray::number(deviceMinor) +
                          " ino=" + QByteArray::number(quint64(info.stx_ino));
    // File systems without birth times give an identity of device and inode only.
    if (info.stx_mask & STATX_BTIME)
        identity += " btime=" + QByteArray::number(qint64(info.stx_btime.tv_sec)) + '.' +
                    QByteArray::number(info.stx_btime.tv_nsec);
    // Percent-encoded, so that a label's spaces cannot split the record.
    if (volume && !volume->uuid.isEmpty())
        identity += " uuid=" + volume->uuid.toUtf8().toPercentEncoding();
    if (volume && !volume->label.isEmpty())
        identity += " label=" + volume->label.toUtf8().toPercentEncoding();
    return identity;
}

bool KTSourceBookmarks::isSameFolder(const QByteArray &stored, const QByteArray &fresh)
{
    const auto a = identityFields(stored);
    const auto b = identityFields(fresh);
    if (!a || !b)
        return stored == fresh;
    if (a->value("ino") != b->value("ino"))
        return false;
    if (a->contains("btime") && b->contains("btime") && a->value("btime") != b->value("btime"))
        return false;
    // The strongest mark of the file system that both bookmarks hold decides: a lookup that found
    // no UUID this time (the database not ready yet) falls back to what both have.
    for (const char *key : {"uuid", "label"}) {
        if (a->contains(key) && b->contains(key))
            return a->value(key) == b->value(key);
    }
    return a->value("dev") == b->value("dev");
}

QVariantMap KTSourceBookmarks::securityBookmarksDictionary()
{
    return KTUserDefaults::standardUserDefaults().dictionaryForKey(kSecurityBookmarksDictionary);
}

void KTSourceBookmarks::saveBookmarkForPath(const QString &path)
{
    const QByteArray bookmark = bookmarkForPath(path);
    if (bookmark.isNull())
        return;
    QVariantMap bookmarks = securityBookmarksDictionary();
    bookmarks.insert(path, bookmark);
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    defaults.setObject(bookmarks, kSecurityBookmarksDictionary);
    defaults.synchronize();
}

void KTSourceBookmarks::forgetBookmarks()
{
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(kSecurityBookmarksDictionary);
    defaults.synchronize();
}

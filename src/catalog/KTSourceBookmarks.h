#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

/// The user default holding the bookmark of every folder source ever added, by path.
inline const QString kSecurityBookmarksDictionary = QStringLiteral("SecurityBookmarksDictionary");

/// Bookmarks of folder sources. There is no sandbox on Linux, so a bookmark is a stable identity
/// of the folder: its file system's (KTVolumeIdentity: UUID and label, and the device number it is
/// mounted from) and its own within it, inode and (where the file system keeps it) birth time. The
/// inode alone would not do, as a folder deleted and made again under the same path often gets the
/// same number; the device number alone would not either, as a drive plugged in again gets
/// another. Starting and stopping access to a bookmarked folder have nothing to do here.
///
/// Two bookmarks name the same folder (isSameFolder) when inode and birth time agree and so does
/// the file system: by UUID when both bookmarks know it, else by label when both know it, else by
/// device number. A folder therefore stays itself when its drive comes back under another device
/// node or mount point, and one made again at the same path does not. Bookmarks made before the
/// file system's UUID was kept (device, inode and birth time only) compare by device number.
///
/// Threading: any thread. The default is read, changed and written back without a lock, as
/// sources are added by one task at a time.
class KTSourceBookmarks
{
public:
    /// The identity of what is at `path` (links followed); null when `path` is empty or nothing
    /// can be read there.
    static QByteArray bookmarkForPath(const QString &path);
    /// Whether two bookmarks name the same folder (see above); bookmarks of a form this class
    /// does not make compare byte for byte.
    static bool isSameFolder(const QByteArray &stored, const QByteArray &fresh);
    /// A copy of the "SecurityBookmarksDictionary" default; empty when absent.
    static QVariantMap securityBookmarksDictionary();
    /// Adds the bookmark of `path` to the default and writes the defaults to disk; nothing when
    /// no bookmark can be made.
    static void saveBookmarkForPath(const QString &path);
    /// Forgets every bookmark (removes the default) and writes the defaults to disk.
    static void forgetBookmarks();
};

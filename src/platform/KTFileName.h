#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

class QIODevice;
struct stat;

/// File names as the file system holds them: bytes, which are mostly but not always UTF-8 (a
/// camera card or an old archive may name a photo in Latin-1). Qt's own conversion
/// (QFile::encodeName) turns each undecodable byte into U+FFFD and can never find the file again,
/// so the program holds a path as a QString in which each such byte stands as one character of a
/// private range, U+F780 to U+F7FF (byte 0x80 to 0xFF), and converts it back to the very bytes
/// wherever it meets the file system.
///
/// The form survives everything a QString goes through (UTF-8 in the catalogue's store, the
/// settings, a property list), so a path read from the store still names the file. A name that
/// is valid UTF-8 is held as Qt holds it; genuine characters of the private range are themselves
/// held as their bytes, so every byte string has exactly one form.
///
/// Qt's file classes (QFile, QFileInfo, QDir, QImageReader with a file name, QUrl::fromLocalFile)
/// convert with their own codec: a path with an undecodable byte must reach the file system
/// through encode(), open() or the stat helpers here instead. isPlain() tells the paths Qt can
/// take as they are. The opens and stats here take a file handed to the process under its path
/// (KTHandedFile) instead of the file system's.
///
/// Threading: stateless; any thread.
class KTFileName
{
public:
    /// The first character of the range that stands for the bytes 0x80 to 0xFF.
    static constexpr char16_t kByteBase = 0xF700;

    /// The path of the file-system name `bytes`.
    static QString decode(const QByteArray &bytes);
    /// The bytes of the file-system name `path`.
    static QByteArray encode(const QString &path);
    /// True when `path` holds no undecodable byte: Qt's file classes may take it.
    static bool isPlain(const QString &path);
    /// What a person reads: each undecodable byte shown as U+FFFD, as the desktop's file manager
    /// shows it.
    static QString displayName(const QString &path);

    /// The file URL of `path` with its bytes percent-encoded (QUrl::fromLocalFile would encode
    /// U+FFFD in place of an undecodable byte). Empty for an empty path.
    static QUrl url(const QString &path);
    /// The path of a file URL, its percent-encoded bytes taken as they are; empty for a URL that
    /// is not a local file.
    static QString fromUrl(const QUrl &url);
    /// `path` made absolute against the process's current folder, as the file system names that
    /// folder (QDir::currentPath() loses its undecodable bytes), and cleaned of "." and "..".
    static QString absolutePath(const QString &path);

    /// stat() of the path's bytes; false when it fails (errno tells why).
    static bool stat(const QString &path, struct stat *info);
    static bool exists(const QString &path);
    static bool isFile(const QString &path);
    static bool isDirectory(const QString &path);
    /// A regular file this process may read.
    static bool isReadableFile(const QString &path);
    /// A file opened for reading on the path's bytes, as a device of its own position (any reader
    /// taking a QIODevice reads it, KTFileDevice); null, with errno set, when it cannot be opened.
    static std::unique_ptr<QIODevice> openForReading(const QString &path);
    /// A close-on-exec descriptor open for reading on the path's bytes (the caller closes it);
    /// -1, with errno set, when it cannot be opened. It never waits on the other end of a FIFO,
    /// and a terminal it opens does not become the process's.
    static int openDescriptor(const QString &path);
};

/*
 * Converts between file-system bytes and QStrings. Valid UTF-8 decodes to its characters; any
 * other byte from 0x80 to 0xFF, and each byte of a genuine U+F780 to U+F7FF, becomes U+F700 plus
 * that byte, and encode() turns it back into the byte. The file helpers encode the path on the way
 * to the system calls, and they try a handed-in file (KTHandedFile) before the file system.
 */
#include "KTFileName.h"

#include "KTFileDevice.h"
#include "KTHandedFile.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0xF780 to 0xF7FF are the characters that stand for the bytes 0x80 to 0xFF.
constexpr char16_t kFirstByteChar = KTFileName::kByteBase + 0x80;
constexpr char16_t kLastByteChar = KTFileName::kByteBase + 0xFF;

bool standsForByte(char16_t c)
{
    return c >= kFirstByteChar && c <= kLastByteChar;
}

/// The length of the well-formed UTF-8 sequence at `at` (2 to 4) and its code point, or 0 when
/// the bytes there form none (a stray continuation byte, an overlong form, a surrogate, a code
/// point past U+10FFFF or a sequence cut short).
int sequenceAt(const QByteArray &bytes, qsizetype at, char32_t *codePoint)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(at);
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // C0 and C1 are left out as leads, since they could only start an overlong two-byte form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const uchar next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        // E2 82 AC builds 0x02, then 0x82, then 0x20AC, the euro sign; that is at least 0x800, so
        // it is accepted.
        value = (value << 6) | (next & 0x3F);
    }
    // E0 80 80 builds 0, which is under 0x800 and so overlong; ED A0 80 builds 0xD800, a
    // surrogate.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

} // namespace

QString KTFileName::decode(const QByteArray &bytes)
{
    QString path;
    path.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const uchar lead = uchar(bytes[at]);
        if (lead < 0x80) {
            path.append(QChar(lead));
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        const int length = sequenceAt(bytes, at, &codePoint);
        // A genuine character of the byte range is held as its bytes, so that no two byte
        // strings share a form.
        if (length == 0 || (codePoint >= kFirstByteChar && codePoint <= kLastByteChar)) {
            path.append(QChar(char16_t(kByteBase + lead)));
            ++at;
            continue;
        }
        path.append(QString::fromUcs4(&codePoint, 1));
        at += length;
    }
    return path;
}

QByteArray KTFileName::encode(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype runStart = 0;
    // Runs of ordinary characters go through toUtf8 together, so a surrogate pair is never split.
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            bytes.append(QStringView(path).mid(runStart, end - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        if (!standsForByte(c))
            continue;
        flushRun(i);
        // U+F7E9 minus kByteBase gives the byte 0xE9.
        bytes.append(char(c - kByteBase));
        runStart = i + 1;
    }
    flushRun(path.size());
    return bytes;
}

bool KTFileName::isPlain(const QString &path)
{
    return std::none_of(path.cbegin(), path.cend(), [](QChar c) { return standsForByte(c.unicode()); });
}

QString KTFileName::displayName(const QString &path)
{
    if (isPlain(path))
        return path;
    QString shown = path;
    for (QChar &c : shown) {
        if (standsForByte(c.unicode()))
            c = QChar::ReplacementCharacter;
    }
    return shown;
}

QUrl KTFileName::url(const QString &path)
{
    if (path.isEmpty())
        return {};
    if (isPlain(path))
        return QUrl::fromLocalFile(path);
    // toPercentEncoding keeps '/' and the unreserved bytes and percent-encodes the rest, so the
    // byte E9 travels as %E9.
    return QUrl::fromEncoded("file://" + encode(path).toPercentEncoding("/"));
}

QString KTFileName::fromUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // FullyEncoded keeps the percent escapes, so the raw bytes are recovered before decode; %E9
    // gives U+F7E9.
    return decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString KTFileName::absolutePath(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles from PATH_MAX
    // until the path fits; any other failure falls back to Qt's lossy current path.
    QByteArray current(PATH_MAX, '\0');
    while (!::getcwd(current.data(), size_t(current.size()))) {
        if (errno != ERANGE)
            return QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + path);
        current.resize(current.size() * 2);
    }
    // Drops the bytes after the terminating NUL.
    current.truncate(qsizetype(std::strlen(current.constData())));
    return QDir::cleanPath(decode(current) + QLatin1Char('/') + path);
}

bool KTFileName::stat(const QString &path, struct stat *info)
{
    if (path.isEmpty())
        return false;
    // A handed-in file is statted through a duplicate of its descriptor, which is closed right
    // after.
    const int handed = KTHandedFile::duplicate(path);
    if (handed < 0)
        return ::stat(encode(path).constData(), info) == 0;
    const bool statted = ::fstat(handed, info) == 0;
    ::close(handed);
    return statted;
}

bool KTFileName::exists(const QString &path)
{
    struct stat info = {};
    return stat(path, &info);
}

bool KTFileName::isFile(const QString &path)
{
    struct stat info = {};
    return stat(path, &info) && S_ISREG(info.st_mode);
}

bool KTFileName::isDirectory(const QString &path)
{
    struct stat info = {};
    return stat(path, &info) && S_ISDIR(info.st_mode);
}

bool KTFileName::isReadableFile(const QString &path)
{
    if (!isFile(path))
        return false;
    // A file handed in was opened for reading.
    return KTHandedFile::isHanded(path) || ::access(encode(path).constData(), R_OK) == 0;
}

int KTFileName::openDescriptor(const QString &path)
{
    // An empty path fails as a missing file would, with ENOENT.
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    const int handed = KTHandedFile::duplicate(path);
    if (handed >= 0)
        return handed;
    return ::open(encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

std::unique_ptr<QIODevice> KTFileName::openForReading(const QString &path)
{
    // The descriptor is owned from here; the device takes it over and closes it when it is
    // destroyed.
    KTFileDescriptor fd(openDescriptor(path));
    if (!fd.isValid())
        return nullptr;
    return std::make_unique<KTFileDevice>(std::move(fd));
}

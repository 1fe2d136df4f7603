/*
 * Mounts a tmpfs of a chosen size on a fresh temporary folder, so that a test can fill it or
 * remount it read-only, and unmounts it and removes the folder when destroyed. The constructor
 * leaves m_mounted false and records why in m_error when either mkdtemp or mount fails; fill and
 * setReadOnly then refuse by returning false. The filler file is the only thing fill and makeRoom
 * touch.
 */
#include "KTSmallDisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString fillerPath(const QString &disk)
{
    return QDir(disk).filePath(QStringLiteral("filler"));
}

} // namespace

KTSmallDisk::KTSmallDisk(qint64 bytes)
{
    // mkdtemp replaces the trailing XXXXXX in place, so after the call pattern holds the path of
    // the folder it made.
    QByteArray pattern = QDir::temp().filePath(QStringLiteral("vs-small-disk-XXXXXX")).toLocal8Bit();
    if (!::mkdtemp(pattern.data())) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Set before mounting, so that the destructor removes the folder even when the mount is
    // refused.
    m_path = QString::fromLocal8Bit(pattern);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", pattern.constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error = QStringLiteral("mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

KTSmallDisk::~KTSmallDisk()
{
    if (m_mounted)
        ::umount2(m_path.toLocal8Bit().constData(), MNT_DETACH);
    if (!m_path.isEmpty())
        QDir().rmdir(m_path);
}

bool KTSmallDisk::fill()
{
    if (!m_mounted)
        return false;
    const int fd = ::open(fillerPath(m_path).toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(64 * 1024, '\0');
    // Down to single bytes, so that not even a small write finds room.
    for (qsizetype size = block.size(); size > 0; size /= 2) {
        // Each size is written until a write falls short or fails, then halved: 65536, 32768, …
        // down to 1.
        while (::write(fd, block.constData(), size_t(size)) == size) {
        }
    }
    ::close(fd);
    // True only when errno is left at ENOSPC, that is, writing stopped because the file system was
    // full rather than for another error.
    return errno == ENOSPC;
}

void KTSmallDisk::makeRoom()
{
    QFile::remove(fillerPath(m_path));
}

bool KTSmallDisk::setReadOnly(bool readOnly)
{
    if (!m_mounted)
        return false;
    // MS_REMOUNT changes the flags of the existing mount; without MS_RDONLY it becomes writable
    // again.
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", m_path.toLocal8Bit().constData(), "tmpfs", flags, nullptr) == 0;
}

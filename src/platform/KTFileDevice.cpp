/*
 * Reads through pread at QIODevice's own pos(), so the offset shared by copies of the descriptor
 * never moves.
 */
#include "KTFileDevice.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

KTFileDevice::KTFileDevice(KTFileDescriptor fd) : m_fd(std::move(fd))
{
    QIODevice::open(QIODevice::ReadOnly);
}

qint64 KTFileDevice::size() const
{
    struct stat info = {};
    return ::fstat(m_fd.get(), &info) == 0 ? qint64(info.st_size) : 0;
}

qint64 KTFileDevice::readData(char *data, qint64 maxSize)
{
    for (;;) {
        const ssize_t read = ::pread(m_fd.get(), data, size_t(maxSize), off_t(pos()));
        if (read >= 0)
            return read;
        // A read cut by a signal is retried; any other failure returns -1.
        if (errno != EINTR)
            return -1;
    }
}

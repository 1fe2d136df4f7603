/*
 * Reads an image's bytes by offset, either from a regular file opened once and read with pread, or
 * from a QByteArray in memory, behind one interface. The size is fixed when the object is made,
 * and every read is clamped to it.
 */
#include "KTImageBytes.h"

#include "KTFileName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

KTImageBytes::KTImageBytes(const QString &path) : m_path(path)
{
    if (path.isEmpty())
        return;
    m_fd = KTFileName::openDescriptor(path);
    struct stat info = {};
    // A directory, device or pipe is closed and left unopened, so the size below is only ever a
    // regular file's length.
    if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_size = m_fd >= 0 ? qint64(info.st_size) : 0;
}

KTImageBytes::KTImageBytes(const QByteArray &data) : m_data(data), m_inMemory(true), m_size(data.size()) {}

KTImageBytes::~KTImageBytes()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 KTImageBytes::read(qint64 offset, char *into, qint64 length) const
{
    if (offset < 0 || length <= 0)
        return 0;
    if (m_inMemory) {
        // Clamped to what lies past offset: with 10 bytes, offset 8 and length 5 copy 2, and an
        // offset past the end copies none.
        const qint64 count = std::min(length, m_size - std::min(offset, m_size));
        if (count > 0)
            std::memcpy(into, m_data.constData() + offset, size_t(count));
        return count;
    }
    if (m_fd < 0)
        return 0;
    qint64 done = 0;
    // pread may return fewer bytes than asked, so it loops: an interrupted call is retried, end of
    // file returns what was read, and an error discards even a partial read by returning 0.
    while (done < length) {
        const ssize_t count = ::pread(m_fd, into + done, size_t(length - done), off_t(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? 0 : done;
        done += count;
    }
    return done;
}

QByteArray KTImageBytes::read(qint64 offset, qint64 length) const
{
    if (m_inMemory) {
        if (offset < 0 || offset >= m_size || length <= 0)
            return {};
        return m_data.mid(offset, length);
    }
    // The buffer is sized to what the opening size leaves after offset, then cut to what the read
    // actually brought back.
    QByteArray bytes(qsizetype(std::clamp<qint64>(length, 0, std::max<qint64>(0, m_size - offset))),
                     Qt::Uninitialized);
    bytes.truncate(qsizetype(read(offset, bytes.data(), bytes.size())));
    return bytes;
}

QByteArray KTImageBytes::readAll() const
{
    if (m_inMemory)
        return m_data;
    QByteArray bytes = read(0, m_size);
    return bytes.size() == m_size ? bytes : QByteArray();
}

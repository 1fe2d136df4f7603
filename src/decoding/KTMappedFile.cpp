/*
 * Maps a file read-only under a fault guard, or reads it whole when no guard can cover the
 * mapping. data() points into whichever holds the bytes, and the destructor drops the guard before
 * it unmaps.
 */
#include "KTMappedFile.h"

#include "KTFileName.h"
#include "KTImageBytes.h"
#include "KTMappedFileGuard.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

KTMappedFile::KTMappedFile(const QString &path)
{
    const int fd = KTFileName::openDescriptor(path);
    if (fd < 0)
        return;
    struct stat info = {};
    // Special files and empty ones stay unopened, since a zero-length mapping fails.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return;
    }
    m_size = qint64(info.st_size);
    void *mapped = ::mmap(nullptr, size_t(m_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped != MAP_FAILED) {
        m_guard = std::make_unique<KTMappedFileGuard>(mapped, size_t(m_size));
        if (m_guard->isGuarding()) {
            m_mapping = mapped;
            m_data = static_cast<const uchar *>(mapped);
            return;
        }
        m_guard.reset();
        ::munmap(mapped, size_t(m_size));
    }
    // Read instead: a file cut short meanwhile reads as nothing.
    m_read = KTImageBytes(path).readAll();
    m_size = m_read.size();
    if (!m_read.isEmpty())
        m_data = reinterpret_cast<const uchar *>(m_read.constData());
}

KTMappedFile::~KTMappedFile()
{
    m_guard.reset();
    if (m_mapping)
        ::munmap(m_mapping, size_t(m_size));
}

bool KTMappedFile::hasFaulted() const
{
    return m_guard && m_guard->hasFaulted();
}

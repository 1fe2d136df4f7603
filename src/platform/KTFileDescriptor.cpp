/*
 * Closes a replaced descriptor and duplicates one; resetting to the descriptor already held leaves
 * it open.
 */
#include "KTFileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

void KTFileDescriptor::reset(int fd)
{
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

KTFileDescriptor KTFileDescriptor::duplicate() const
{
    return KTFileDescriptor(m_fd >= 0 ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1);
}

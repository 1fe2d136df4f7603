/*
 * Keeps the one handed-in path and descriptor in globals guarded by a mutex. An atomic flag lets
 * lookups skip the mutex while nothing is handed in.
 */
#include "KTHandedFile.h"

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::mutex s_lock;
QString s_path;
int s_fd = -1;
// Lets the application's own opens, where nothing is ever handed in, pass without the lock.
std::atomic<bool> s_anyHanded{false};

} // namespace

KTHandedFile::KTHandedFile(const QString &path, int fd)
{
    const std::lock_guard lock(s_lock);
    // A new hand-in replaces the previous one and closes its descriptor.
    if (s_fd >= 0)
        ::close(s_fd);
    s_path = path;
    s_fd = fd;
    s_anyHanded.store(fd >= 0);
}

KTHandedFile::~KTHandedFile()
{
    const std::lock_guard lock(s_lock);
    if (s_fd >= 0)
        ::close(s_fd);
    s_fd = -1;
    s_path.clear();
    s_anyHanded.store(false);
}

int KTHandedFile::duplicate(const QString &path)
{
    if (!s_anyHanded.load() || path.isEmpty())
        return -1;
    const std::lock_guard lock(s_lock);
    if (s_fd < 0 || path != s_path)
        return -1;
    // The duplicate is made under the lock, so the destructor cannot close the descriptor in
    // between.
    return ::fcntl(s_fd, F_DUPFD_CLOEXEC, 0);
}

bool KTHandedFile::isHanded(const QString &path)
{
    if (!s_anyHanded.load() || path.isEmpty())
        return false;
    const std::lock_guard lock(s_lock);
    return s_fd >= 0 && path == s_path;
}

/*
 * Watches paths with Linux inotify from one background thread and hands their changes to the main
 * thread. addPath stats a path, adds a kernel watch and records the path's serial, size and link
 * count in m_entries under a recursive mutex. The first successful add starts the thread. The
 * thread polls the inotify descriptor and an eventfd. For each event, readEvents turns the mask
 * into kinds with changesOf, keeps the kinds the entry subscribed to, merges them per entry and
 * posts one main-queue job per entry. deliver checks path and serial again, then reports each kind
 * in kKinds order.
 */
#include "VDKQueue.h"

#include "KTDispatch.h"
#include "KTFileName.h"
#include "KTNotificationCenter.h"

#include <QFile>
#include <QPointer>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One mask for every watch: the kernel keeps one watch per inode, shared by every path that
// names it, so the kinds each path wants are filtered here rather than in the kernel.
constexpr uint32_t kInotifyMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF |
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Pairs a subscription flag with the notification name under which that kind is delivered.
struct Kind
{
    quint32 flag;
    const char *name;
};

// Delivery order of the kinds of one event.
constexpr Kind kKinds[] = {
    {kVDKQueueNotifyAboutRename, VDKQueueRenameNotification},
    {kVDKQueueNotifyAboutWrite, VDKQueueWriteNotification},
    {kVDKQueueNotifyAboutDelete, VDKQueueDeleteNotification},
    {kVDKQueueNotifyAboutAttributeChange, VDKQueueAttributeChangeNotification},
    {kVDKQueueNotifyAboutSizeIncrease, VDKQueueSizeIncreaseNotification},
    {kVDKQueueNotifyAboutLinkCountChange, VDKQueueLinkCountChangeNotification},
    {kVDKQueueNotifyAboutAccessRevocation, VDKQueueAccessRevocationNotification},
    {kVDKQueueNotifyAboutEntryChange, VDKQueueEntryChangeNotification},
};

/// Why the kernel refused to open or watch a path, as the log says it.
QString reasonWhyUnwatchable(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("it does not exist");
    case ENOTDIR:
        return QStringLiteral("a part of its path is not a folder");
    case EACCES:
    case EPERM:
        return QStringLiteral("no permission to read it");
    case ENOSPC:
        // inotify's word for its own limit, not a full disk.
        return QStringLiteral("the user's limit of watches is reached (fs.inotify.max_user_watches)");
    case EMFILE:
        return QStringLiteral("out of file descriptors, or the user's limit of watchers is reached "
                              "(fs.inotify.max_user_instances)");
    case ENFILE:
        return QStringLiteral("the system is out of file descriptors");
    default:
        return QString::fromStdString(std::generic_category().message(error));
    }
}

} // namespace

VDKQueue::VDKQueue(QObject *parent) : QObject(parent)
{
    // Non-blocking so that readEvents' read returns at once when nothing is pending; close-on-exec
    // keeps the descriptors out of child processes.
    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd >= 0)
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // m_wakeFd is still -1 when inotify_init1 failed, so that failure's errno is kept as well;
    // when only eventfd failed, the inotify descriptor is closed so isValid() is false in both
    // cases.
    if (m_wakeFd < 0)
        m_startError = errno;
    if (m_wakeFd < 0 && m_inotifyFd >= 0) {
        ::close(m_inotifyFd);
        m_inotifyFd = -1;
    }
}

VDKQueue::~VDKQueue()
{
    if (m_thread.joinable()) {
        // The thread exists only after a successful addPath, which needs both descriptors, so the
        // eventfd is open; making it readable ends watcherThread's poll loop.
        const uint64_t one = 1;
        // An eventfd write of 1 cannot fail short of a counter overflow.
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    // Runs after the join, so no readEvents can race it, and before the inotify descriptor closes,
    // so the kernel watches are removed through it.
    removeAllPaths();
    if (m_inotifyFd >= 0 && ::close(m_inotifyFd) != 0)
        qWarning("VDKQueue watcherThread: Couldn't close main kqueue (%d)", errno);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool VDKQueue::addPath(const QString &path, quint32 notifyingAbout)
{
    if (path.isEmpty())
        return false;
    std::lock_guard lock(m_mutex);
    // A path already watched keeps its first subscription flags and serial.
    if (m_entries.contains(path))
        return true;

    const QByteArray name = KTFileName::encode(path);
    struct stat info = {};
    int watch = -1;
    if (!isValid()) {
        qWarning().noquote() << QStringLiteral("VDKQueue cannot watch %1: the watcher could not start (%2).")
                                    .arg(path, reasonWhyUnwatchable(m_startError));
        return false;
    }
    // The stat gives the folder flag and the starting size and link count that changesOf compares
    // against; if it fails, watch stays -1 and stat's errno is logged.
    if (::stat(name.constData(), &info) == 0)
        watch = ::inotify_add_watch(m_inotifyFd, name.constData(), kInotifyMask);
    if (watch < 0) {
        qWarning().noquote()
            << QStringLiteral("VDKQueue cannot watch %1: %2.").arg(path, reasonWhyUnwatchable(errno));
        return false;
    }
    PathEntry entry;
    entry.path = path;
    entry.watchDescriptor = watch;
    entry.subscriptionFlags = notifyingAbout;
    // A path removed and added again gets a new serial, so deliver drops changes still queued for
    // the old entry.
    entry.serial = m_nextSerial++;
    entry.isDirectory = S_ISDIR(info.st_mode);
    entry.size = info.st_size;
    entry.linkCount = info.st_nlink;
    m_entries.insert(path, entry);

    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { watcherThread(); });
        ::pthread_setname_np(m_thread.native_handle(), "VDKQueue");
    }
    return true;
}

void VDKQueue::removeEntry(const QString &path)
{
    // Caller holds m_mutex.
    const auto found = m_entries.find(path);
    if (found == m_entries.end())
        return;
    const int watch = found->watchDescriptor;
    m_entries.erase(found);
    // -1 means the kernel already dropped this watch (IN_IGNORED); otherwise it is removed only
    // when no remaining entry shares it.
    if (watch < 0)
        return;
    for (const PathEntry &other : std::as_const(m_entries)) {
        if (other.watchDescriptor == watch)
            return;
    }
    ::inotify_rm_watch(m_inotifyFd, watch);
}

void VDKQueue::removePath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    removeEntry(path);
}

void VDKQueue::removeAllPaths()
{
    std::lock_guard lock(m_mutex);
    // Keys are copied first because removeEntry erases from m_entries during the loop.
    const QList<QString> paths = m_entries.keys();
    for (const QString &path : paths)
        removeEntry(path);
}

int VDKQueue::numberOfWatchedPaths() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

void VDKQueue::watcherThread()
{
    // Slot 0 receives the kernel's events; slot 1 receives the destructor's wake-up.
    pollfd fds[2] = {{m_inotifyFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            qWarning("Error in VDKQueue watcherThread: poll failed (%d)", errno);
            return;
        }
        // The wake-up wins: the thread exits without reading events still pending.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN)
            readEvents();
    }
}

// Translates one inotify mask into VDKQueue kinds, with m_mutex held by readEvents. For the
// watched item itself, IN_MODIFY gives a write, plus a size increase when stat shows more bytes
// than last recorded. For example, with 100 bytes recorded and 140 now, both kinds are reported
// and 140 becomes the new size.
quint32 VDKQueue::changesOf(PathEntry &entry, quint32 mask, bool aboutChild)
{
    quint32 flags = 0;
    if (aboutChild) {
        // Only the entries of a folder count as a change of it: not writes to them or their
        // attributes.
        if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
            flags |= kVDKQueueNotifyAboutWrite;
            // A subfolder's ".." is a link to its parent, so a folder entry coming or going also
            // reports a link-count change.
            if (mask & IN_ISDIR)
                flags |= kVDKQueueNotifyAboutLinkCountChange;
        }
        // Writes to the entries and their attributes are a kind of their own, for who asks.
        if (mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE))
            flags |= kVDKQueueNotifyAboutEntryChange;
        return flags;
    }
    if (mask & IN_MOVE_SELF)
        flags |= kVDKQueueNotifyAboutRename;
    if (mask & IN_DELETE_SELF)
        flags |= kVDKQueueNotifyAboutDelete;
    // The kernel sends IN_UNMOUNT even though kInotifyMask does not ask for it.
    if (mask & IN_UNMOUNT)
        flags |= kVDKQueueNotifyAboutAccessRevocation;
    if (mask & (IN_MODIFY | IN_ATTRIB)) {
        struct stat info = {};
        const bool known = ::stat(KTFileName::encode(entry.path).constData(), &info) == 0;
        if (mask & IN_MODIFY) {
            flags |= kVDKQueueNotifyAboutWrite;
            if (known && info.st_size > entry.size)
                flags |= kVDKQueueNotifyAboutSizeIncrease;
        }
        if (mask & IN_ATTRIB) {
            // The kernel reports a new link count as an attribute change; tell them apart. A file
            // that is gone lost its last link.
            if (!known || quint64(info.st_nlink) != entry.linkCount)
                flags |= kVDKQueueNotifyAboutLinkCountChange;
            else
                flags |= kVDKQueueNotifyAboutAttributeChange;
        }
        if (known) {
            entry.size = info.st_size;
            entry.linkCount = info.st_nlink;
        }
    }
    return flags;
}

void VDKQueue::readEvents()
{
    // Aligned so the cast at each offset is valid; one read drains up to 16 KiB of events.
    alignas(inotify_event) char buffer[16 * 1024];
    const ssize_t length = ::read(m_inotifyFd, buffer, sizeof buffer);
    // With the non-blocking descriptor, an empty queue gives -1, and events wait for the next
    // poll.
    if (length <= 0)
        return;

    struct Change
    {
        QString path;
        std::uint64_t serial;
        quint32 flags;
    };
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_mutex);
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            // Each event is a fixed header followed by `len` bytes of name, so the next one starts
            // after both.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // Every entry that shares the watch gets the event, each filtered by its own
            // subscription.
            for (PathEntry &entry : m_entries) {
                if (event->wd < 0 || entry.watchDescriptor != event->wd)
                    continue;
                const quint32 flags = changesOf(entry, event->mask, event->len > 0) & entry.subscriptionFlags;
                // Marked after changesOf so the entry still gets this event's kinds; removeEntry
                // then skips inotify_rm_watch.
                if (event->mask & IN_IGNORED)
                    entry.watchDescriptor = -1; // The kernel dropped the watch (deleted or unmounted).
                if (!flags)
                    continue;
                // Events for one entry in the same read merge into one change with their flags
                // OR-ed together, e.g. IN_MODIFY then IN_ATTRIB give write plus attribute change.
                auto same = std::find_if(changes.begin(), changes.end(),
                                         [&](const Change &c) { return c.serial == entry.serial; });
                if (same == changes.end())
                    changes.push_back({entry.path, entry.serial, flags});
                else
                    same->flags |= flags;
            }
        }
    }
    // Posted after the lock is released; the QPointer skips jobs that run after the watcher is
    // destroyed.
    for (const Change &change : changes) {
        postToMain([self = QPointer<VDKQueue>(this), change] {
            if (self)
                self->deliver(change.path, change.serial, change.flags);
        });
    }
}

void VDKQueue::deliver(const QString &path, std::uint64_t serial, quint32 flags)
{
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.constFind(path);
        // A path removed since the read, or removed and added again under a new serial, drops the
        // change.
        if (found == m_entries.cend() || found->serial != serial)
            return;
    }
    const QPointer<VDKQueue> self(this);
    // Kinds go out in kKinds order whatever order the events came in: rename before write, and so
    // on.
    for (const Kind &kind : kKinds) {
        if (!(flags & kind.flag))
            continue;
        const QString name = QLatin1String(kind.name);
        if (m_delegate)
            m_delegate->VDKQueue(this, name, path);
        // The delegate may have destroyed the watcher.
        if (!self)
            return;
        // Without a delegate, or with alwaysPostNotifications set, each kind also goes to the
        // default notification centre.
        if (!m_delegate || m_alwaysPostNotifications)
            KTNotificationCenter::defaultCenter().post(name, this, VDKQueueNotificationInfo::userInfo(path));
    }
}

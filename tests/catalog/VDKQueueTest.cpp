/*
 * Drives the VDKQueue file watcher against real files in temporary folders. Each test registers
 * paths, changes them on disk, and checks which notification names reach a recording delegate or
 * the default notification center. WatcherFixture pairs a watcher with a sentinel file, and its
 * settle() waits until every earlier event has arrived, so a test can assert that nothing arrived
 * as well as that something did. Other tests cover a delegate that removes paths or destroys the
 * watcher during a delivery, duplicate and missing paths, and the watcher thread's lifetime
 * counted through /proc. The last test checks the reason logged for a path that cannot be watched,
 * including a descriptor limit lowered by NoFreeDescriptor.
 */
#include "VDKQueue.h"

#include "KTNotificationCenter.h"
#include "KTTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// One delegate callback. Deliveries are kept in arrival order so tests can compare the sequence of
// names for a path.
struct Delivery
{
    QString path;
    QString name;
};

// Records every delivery in order and can then run a hook set by the test. The hook lets a test
// act on the queue from inside the callback, for example to remove a path or destroy the watcher.
class RecordingDelegate : public VDKQueueDelegate
{
public:
    void VDKQueue(::VDKQueue *queue, const QString &receivedNotification, const QString &forPath) override
    {
        // The delivery is recorded before the hook runs, so it still counts when the hook destroys
        // the queue.
        deliveries.push_back({forPath, receivedNotification});
        if (onDelivery)
            onDelivery(queue, forPath);
    }

    // Keeps only one path's names, in order, and returns an empty list when nothing arrived for
    // it. Paths compare as exact strings, so a hard link's second name is a separate path.
    QStringList namesFor(const QString &path) const
    {
        QStringList names;
        for (const Delivery &d : deliveries) {
            if (d.path == path)
                names.append(d.name);
        }
        return names;
    }

    std::vector<Delivery> deliveries;
    // Empty by default. When set, it runs for every delivery, the sentinel's included, so a hook
    // has to skip the paths it does not care about.
    std::function<void(::VDKQueue *, const QString &)> onDelivery;
};

// Counts this process's threads named VDKQueue by reading /proc/self/task/<tid>/comm for each
// task. A task whose comm file cannot be opened is not counted, and the result is 0 when /proc has
// no such folder.
int watcherThreadCount()
{
    int count = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        // comm holds the thread name followed by a newline, so it is trimmed before the
        // comparison.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "VDKQueue")
            ++count;
    }
    return count;
}

// Append mode creates the file if needed. A failing ASSERT here returns only from this helper and
// does not stop the calling test.
void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Two names of one file share the kernel's watch, so one change of it is read once for both.
void writeWithTwoNames(const QString &file, const QString &link)
{
    append(file, "x");
    // link() fails when the second name already exists, so each caller needs a fresh name.
    ASSERT_EQ(::link(QFile::encodeName(file), QFile::encodeName(link)), 0);
}

// A watcher with a sentinel file: the kernel queues events in order, so once a write to the
// sentinel has been delivered, every change made before it has been delivered too.
class WatcherFixture
{
public:
    // Each fixture has its own temporary folder. The sentinel is written before it is watched
    // because addPath refuses paths that do not exist, as a later test shows.
    WatcherFixture()
    {
        m_sentinel = m_dir.filePath(QStringLiteral("sentinel"));
        append(m_sentinel, "s");
        watcher.setDelegate(&delegate);
        EXPECT_TRUE(watcher.addPath(m_sentinel, kVDKQueueNotifyAboutWrite));
    }

    // Counts the sentinel's deliveries, writes to it again and polls until the count grows. Tests
    // call this after a change and only then check what arrived, so an empty result means the
    // change produced no delivery. A waitUntil timeout fails the test here.
    void settle()
    {
        const qsizetype before = delegate.namesFor(m_sentinel).size();
        append(m_sentinel, "s");
        ASSERT_TRUE(waitUntil([&] { return delegate.namesFor(m_sentinel).size() > before; }));
    }

    // Paths stay inside the fixture's own folder, so consecutive cases never see each other's
    // files.
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    // Members are destroyed in reverse order, so the watcher goes first, before the delegate it
    // points to and the folder that holds its paths.
    QTemporaryDir m_dir;
    RecordingDelegate delegate;
    VDKQueue watcher;

private:
    QString m_sentinel;
};

// Notification names as QStrings, so they compare directly with what namesFor returns.
const QString kRename = QLatin1String(VDKQueueRenameNotification);
const QString kWrite = QLatin1String(VDKQueueWriteNotification);
const QString kDelete = QLatin1String(VDKQueueDeleteNotification);
const QString kAttributes = QLatin1String(VDKQueueAttributeChangeNotification);
const QString kSizeIncrease = QLatin1String(VDKQueueSizeIncreaseNotification);
const QString kLinkCount = QLatin1String(VDKQueueLinkCountChangeNotification);

} // namespace

// Each case gets a fresh fixture and file, subscribes with its own mask, makes one change, and
// expects exactly the listed names in that order. An append under the default mask yields write
// then size increase. The writes-only mask keeps just write, and shrinking a file yields write
// alone.
TEST(VDKQueueTest, WatchedFileReportsEachKindOfChange)
{
    struct Case
    {
        const char *name;
        quint32 subscription;
        std::function<void(const QString &)> change;
        QStringList expected;
    };
    // Rename and delete change where the path points, but their deliveries still arrive under the
    // name that was added.
    const Case cases[] = {
        {"append, writes only",
         kVDKQueueNotifyAboutWrite,
         [](const QString &p) { append(p, "more"); },
         {kWrite}},
        {"append",
         kVDKQueueNotifyDefault,
         [](const QString &p) { append(p, "more"); },
         {kWrite, kSizeIncrease}},
        {"shrink", kVDKQueueNotifyDefault, [](const QString &p) { QFile::resize(p, 1); }, {kWrite}},
        {"chmod",
         kVDKQueueNotifyDefault,
         [](const QString &p) { QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner); },
         {kAttributes}},
        {"hard link",
         kVDKQueueNotifyDefault,
         [](const QString &p) { ASSERT_EQ(::link(QFile::encodeName(p), QFile::encodeName(p + ".link")), 0); },
         {kLinkCount}},
        {"rename",
         kVDKQueueNotifyDefault,
         [](const QString &p) { QFile::rename(p, p + ".moved"); },
         {kRename}},
        {"delete", kVDKQueueNotifyAboutDelete, [](const QString &p) { QFile::remove(p); }, {kDelete}},
    };
    for (const auto &c : cases) {
        WatcherFixture fixture;
        const QString file = fixture.path("watched.jpg");
        append(file, "content");
        ASSERT_TRUE(fixture.watcher.addPath(file, c.subscription));
        // The change runs before settle, so its events come before the sentinel write and have all
        // arrived by the time settle returns.
        c.change(file);
        fixture.settle();
        EXPECT_EQ(fixture.delegate.namesFor(file), c.expected) << c.name;
    }
}

// A folder's watch sees changes to its list of entries, not to their contents. Creating a file is
// a write. Creating a subfolder is a write plus a link-count change, because of the subfolder's
// ".." entry. Renaming inside the folder is a write, and moving or deleting the folder itself
// reports rename and delete.
TEST(VDKQueueTest, WatchedFolderReportsChangesOfItsEntries)
{
    WatcherFixture fixture;
    const QString folder = fixture.path("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    append(folder + "/existing.jpg", "x");
    ASSERT_TRUE(fixture.watcher.addPath(folder));

    // Writing into an entry is no change of the folder.
    append(folder + "/existing.jpg", "more");
    fixture.settle();
    // Because settle has run, an empty list here means the append really produced nothing for the
    // folder.
    EXPECT_TRUE(fixture.delegate.namesFor(folder).isEmpty());

    append(folder + "/new.jpg", "x");
    fixture.settle();
    EXPECT_TRUE(fixture.delegate.namesFor(folder).contains(kWrite));
    // Clearing between steps lets each following check see only that step's own names.
    fixture.delegate.deliveries.clear();

    ASSERT_TRUE(QDir(folder).mkdir("sub"));
    fixture.settle();
    EXPECT_EQ(fixture.delegate.namesFor(folder), (QStringList{kWrite, kLinkCount}));
    fixture.delegate.deliveries.clear();

    ASSERT_TRUE(QFile::rename(folder + "/new.jpg", folder + "/renamed.jpg"));
    fixture.settle();
    EXPECT_EQ(fixture.delegate.namesFor(folder), QStringList{kWrite});
    fixture.delegate.deliveries.clear();

    const QString moved = fixture.path("moved");
    ASSERT_TRUE(QDir().rename(folder, moved));
    fixture.settle();
    // The delivery keeps the path as it was added, so the moved folder still reports under its old
    // name.
    EXPECT_EQ(fixture.delegate.namesFor(folder), QStringList{kRename});
    fixture.delegate.deliveries.clear();

    ASSERT_TRUE(QDir(moved).removeRecursively());
    fixture.settle();
    // removeRecursively deletes the entries first, and each deletion changes the folder, so the
    // check only requires that delete is present.
    EXPECT_TRUE(fixture.delegate.namesFor(folder).contains(kDelete));
}

// Three cases of delegate and flag. With a delegate and no flag, only the delegate hears the
// change. With the flag, both the delegate and the center hear it. With no delegate, the
// notification goes to the default center. A posted notification carries the watcher as its object
// and the path under "path".
TEST(VDKQueueTest, NotificationsArePostedWithoutADelegateOrWhenAlwaysAsked)
{
    struct Case
    {
        bool delegate;
        bool alwaysPost;
        bool delegateCalled;
        bool posted;
    };
    const Case cases[] = {{true, false, true, false}, {true, true, true, true}, {false, false, false, true}};
    for (const auto &c : cases) {
        WatcherFixture fixture;
        const QString file = fixture.path("watched.jpg");
        append(file, "x");
        ASSERT_TRUE(fixture.watcher.addPath(file, kVDKQueueNotifyAboutWrite));
        std::vector<KTNotification> posted;
        KTObserverToken token = KTNotificationCenter::defaultCenter().addObserver(
            kWrite, &fixture.watcher, [&](const KTNotification &n) { posted.push_back(n); });
        RecordingDelegate other;
        // The fixture's own delegate is swapped out, so settle cannot be used in this loop.
        fixture.watcher.setDelegate(c.delegate ? &other : nullptr);
        fixture.watcher.setAlwaysPostNotifications(c.alwaysPost);

        append(file, "more");
        // The test waits for either outlet, since with no delegate there is no recorded delivery
        // to count.
        ASSERT_TRUE(waitUntil([&] { return !other.deliveries.empty() || !posted.empty(); }));
        // Anything still queued on the main queue for this change is handled before the counts are
        // taken.
        drainMainQueue();
        EXPECT_EQ(other.namesFor(file), c.delegateCalled ? QStringList{kWrite} : QStringList{});
        ASSERT_EQ(posted.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(posted.front().object, &fixture.watcher);
            EXPECT_EQ(posted.front().userInfo, (QVariantMap{{"path", file}}));
        }
        // The fixture's delegate is restored before `other`, declared after the fixture, goes out
        // of scope, so the watcher never keeps a pointer to a destroyed delegate.
        fixture.watcher.setDelegate(&fixture.delegate);
    }
}

// One change of a file watched under two names yields both deliveries at once: removing the
// second name while handling the first leaves its delivery in flight.
TEST(VDKQueueTest, ARemovedPathIsNotReportedEvenWithItsEventInFlight)
{
    WatcherFixture fixture;
    const QString file = fixture.path("a.jpg");
    const QString link = fixture.path("b.jpg");
    writeWithTwoNames(file, link);
    ASSERT_TRUE(fixture.watcher.addPath(file, kVDKQueueNotifyAboutWrite));
    ASSERT_TRUE(fixture.watcher.addPath(link, kVDKQueueNotifyAboutWrite));
    QString removed;
    // The hook acts only on the first delivery that is not the sentinel's. It removes whichever
    // name was not delivered yet, whose event has already been read.
    fixture.delegate.onDelivery = [&](::VDKQueue *queue, const QString &path) {
        if (!removed.isEmpty() || path == fixture.path("sentinel"))
            return;
        // Either order of the two deliveries is accepted; removed is always the other name.
        removed = path == file ? link : file;
        queue->removePath(removed);
    };

    append(file, "more");
    fixture.settle();
    ASSERT_FALSE(removed.isEmpty());
    // The removed name gets nothing, although its event was read together with the kept name's.
    EXPECT_TRUE(fixture.delegate.namesFor(removed).isEmpty());
    const QString kept = removed == file ? link : file;
    EXPECT_EQ(fixture.delegate.namesFor(kept), QStringList{kWrite});

    // The kept path still has its watch.
    append(file, "again");
    fixture.settle();
    EXPECT_EQ(fixture.delegate.namesFor(kept), (QStringList{kWrite, kWrite}));
    // Two paths remain watched: the sentinel and kept.
    EXPECT_EQ(fixture.watcher.numberOfWatchedPaths(), 2);
}

// The thread starts with the first addPath. Destroying the watcher inside the first delivery has
// to drop the second delivery of the same event and end the thread.
TEST(VDKQueueTest, DestroyingTheWatcherFromItsOwnDeliveryDropsTheRestAndEndsTheThread)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.jpg");
    const QString link = dir.filePath("b.jpg");
    writeWithTwoNames(file, link);
    RecordingDelegate delegate;
    auto watcher = std::make_unique<VDKQueue>();
    EXPECT_EQ(watcherThreadCount(), 0); // no thread before the first path
    watcher->setDelegate(&delegate);
    ASSERT_TRUE(watcher->addPath(file));
    ASSERT_TRUE(watcher->addPath(link));
    EXPECT_EQ(watcherThreadCount(), 1);
    // Resetting here destroys the queue while its own delivery is still running.
    delegate.onDelivery = [&](::VDKQueue *, const QString &) { watcher.reset(); };

    append(file, "more");
    ASSERT_TRUE(waitUntil([&] { return watcher == nullptr; }));
    drainMainQueue();
    // Both names share one event, so a second delivery would have followed had the rest not been
    // dropped.
    EXPECT_EQ(delegate.deliveries.size(), 1u);
    EXPECT_EQ(watcherThreadCount(), 0);
}

// Re-adding a path with another mask keeps one entry. Missing and empty paths are refused and
// nothing is added. Removing an unwatched path is accepted. Once the watcher is gone, no watcher
// thread is left.
TEST(VDKQueueTest, AddingKeepsOneEntryPerPathAndRefusesMissingPaths)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.jpg");
    append(file, "x");
    {
        VDKQueue watcher;
        ASSERT_TRUE(watcher.isValid());
        EXPECT_TRUE(watcher.addPath(file));
        EXPECT_TRUE(watcher.addPath(file, kVDKQueueNotifyAboutWrite));
        EXPECT_EQ(watcher.numberOfWatchedPaths(), 1);

        EXPECT_FALSE(watcher.addPath(dir.filePath("missing.jpg")));
        EXPECT_FALSE(watcher.addPath(QString()));
        EXPECT_EQ(watcher.numberOfWatchedPaths(), 1);

        watcher.removePath(dir.filePath("missing.jpg"));
        watcher.removeAllPaths();
        EXPECT_EQ(watcher.numberOfWatchedPaths(), 0);
    }
    EXPECT_EQ(watcherThreadCount(), 0);
}

namespace {

/// Opens no more file descriptors while it lives: the soft limit is the lowest number free.
class NoFreeDescriptor
{
public:
    // dup(0) returns the lowest free descriptor, which is closed again and then set as the soft
    // limit, so the next open fails. Example: with descriptors 0 to 9 in use, dup returns 10, the
    // limit becomes 10, and the next open fails with EMFILE.
    NoFreeDescriptor()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_previous);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit none = m_previous;
        none.rlim_cur = rlim_t(lowestFree);
        // A failed dup returns -1, so the limit is applied only when a positive number was found
        // and setrlimit accepted it. isSet reports whether that happened.
        m_set = lowestFree > 0 && ::setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
    // The destructor restores the saved limit, so the rest of the process can open files again.
    ~NoFreeDescriptor() { ::setrlimit(RLIMIT_NOFILE, &m_previous); }
    NoFreeDescriptor(const NoFreeDescriptor &) = delete;
    NoFreeDescriptor &operator=(const NoFreeDescriptor &) = delete;
    bool isSet() const { return m_set; }

private:
    rlimit m_previous{};
    bool m_set = false;
};

} // namespace

// A path that cannot be watched is logged with the reason the system gave: gone, a file where a
// folder was expected, shut to the user, or a watcher that could not start for want of file
// descriptors. (A missing folder once read as a descriptor limit.) As root no permission shuts a
// folder.
TEST(VDKQueueTest, APathThatCannotBeWatchedIsLoggedWithTheTrueReason)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.jpg");
    append(file, "x");
    ASSERT_TRUE(QDir(dir.path()).mkpath("private"));
    const struct
    {
        const char *name;
        QString path;
        const char *reason;
        bool runs;
    } cases[] = {
        {"a folder that is gone", dir.filePath("Card/DCIM"), ": it does not exist.", true},
        {"a path under a file", file + "/DCIM", ": a part of its path is not a folder.", true},
        {"a folder shut to the user", dir.filePath("private/DCIM"), ": no permission to read it.",
         ::geteuid() != 0},
    };
    ::chmod(QFile::encodeName(dir.filePath("private")).constData(), 0);
    VDKQueue watcher;
    ASSERT_TRUE(watcher.isValid());
    for (const auto &c : cases) {
        if (!c.runs)
            continue;
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so the comparison sees only the message from this case's
        // addPath.
        KTLogCapture log;
        EXPECT_FALSE(watcher.addPath(c.path));
        EXPECT_EQ(log.lines().join('\n'), "VDKQueue cannot watch " + c.path + c.reason);
    }
    ::chmod(QFile::encodeName(dir.filePath("private")).constData(), 0700);
    EXPECT_EQ(watcher.numberOfWatchedPaths(), 0);

    // The watcher is built while no descriptor is free and outlives the limit. Its addPath, run
    // once descriptors are free again, still reports the failed start.
    std::unique_ptr<VDKQueue> starved;
    {
        NoFreeDescriptor limit;
        ASSERT_TRUE(limit.isSet());
        starved = std::make_unique<VDKQueue>();
    }
    EXPECT_FALSE(starved->isValid());
    KTLogCapture log;
    EXPECT_FALSE(starved->addPath(dir.path()));
    EXPECT_EQ(log.lines().join('\n'),
              "VDKQueue cannot watch " + dir.path() +
                  ": the watcher could not start (out of file descriptors, or the user's "
                  "limit of watchers is reached (fs.inotify.max_user_instances)).");
}

#include "KTPixelMemory.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Block
{
    void *address = nullptr;
    size_t capacity = 0;
    /// When it was given back, for idle blocks.
    Clock::time_point since;
};

/// The blocks of the pictures, the idle ones oldest first, and the thread that gives memory back.
/// Made once and never destroyed: pictures may let go of their blocks during the program's exit.
class Pool
{
public:
    static Pool &shared()
    {
        static Pool *pool = new Pool;
        return *pool;
    }

    /// An idle block of at least `bytes` and at most a quarter more (a larger one would keep its
    /// extra pages out of use for the picture's life), else a new one; nothing without memory.
    std::optional<Block> take(size_t bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            noteUse();
            auto best = m_idle.end();
            for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
                if (it->capacity >= bytes && it->capacity - bytes <= bytes / 4 &&
                    (best == m_idle.end() || it->capacity < best->capacity))
                    best = it;
            }
            if (best != m_idle.end()) {
                const Block block = *best;
                m_idle.erase(best);
                m_idleBytes -= block.capacity;
                m_liveBytes += block.capacity;
                m_live.insert(block.address);
                return block;
            }
        }
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        const size_t capacity = (bytes + page - 1) / page * page;
        void *address = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (address == MAP_FAILED)
            return std::nullopt;
        std::lock_guard lock(m_mutex);
        m_liveBytes += capacity;
        m_live.insert(address);
        return Block{address, capacity, {}};
    }

    void give(Block block)
    {
        std::lock_guard lock(m_mutex);
        noteUse();
        m_liveBytes -= block.capacity;
        m_live.erase(block.address);
        block.since = Clock::now();
        m_idle.push_back(block);
        m_idleBytes += block.capacity;
        while (m_idleBytes > size_t(KTPixelMemory::kIdleLimitBytes)) {
            m_idleBytes -= m_idle.front().capacity;
            m_unmapping.push_back(m_idle.front());
            m_idle.erase(m_idle.begin());
        }
        m_wake.notify_one();
    }

    void releaseIdle()
    {
        std::lock_guard lock(m_mutex);
        for (const Block &block : m_idle)
            m_unmapping.push_back(block);
        m_idle.clear();
        m_idleBytes = 0;
        startThread();
        m_wake.notify_one();
    }

    size_t idleBytes()
    {
        std::lock_guard lock(m_mutex);
        return m_idleBytes;
    }

    size_t liveBytes()
    {
        std::lock_guard lock(m_mutex);
        return m_liveBytes;
    }

    bool isLive(const void *address)
    {
        std::lock_guard lock(m_mutex);
        return m_live.contains(address);
    }

    void noteLargeRelease()
    {
        std::lock_guard lock(m_mutex);
        m_heapTrimWanted = true;
        startThread();
        m_wake.notify_one();
    }

private:
    /// With the lock held: the pool is in use, so no rest now; the thread is started.
    void noteUse()
    {
        m_lastUse = Clock::now();
        m_trimmed = false;
        startThread();
        m_wake.notify_one();
    }

    void startThread()
    {
        if (m_started)
            return;
        m_started = true;
        std::thread thread([this] { run(); });
        ::pthread_setname_np(thread.native_handle(), "picture memory");
        thread.detach();
    }

    /// Gives back the blocks past the limit at once, the idle ones after their rest, and the
    /// allocator's free memory once the pool has been at rest.
    void run()
    {
        const auto rest = std::chrono::milliseconds(KTPixelMemory::kRestMilliseconds);
        std::unique_lock lock(m_mutex);
        for (;;) {
            std::optional<Clock::time_point> due;
            if (!m_idle.empty())
                due = m_idle.front().since + rest;
            if (!m_trimmed)
                due = std::min(due.value_or(Clock::time_point::max()), m_lastUse + rest);
            if (m_heapTrimWanted)
                due = std::min(due.value_or(Clock::time_point::max()), m_lastTrim + rest);
            if (m_unmapping.empty()) {
                if (due)
                    m_wake.wait_until(lock, *due);
                else
                    m_wake.wait(lock);
            }
            const Clock::time_point now = Clock::now();
            std::vector<Block> unmapping = std::move(m_unmapping);
            m_unmapping.clear();
            while (!m_idle.empty() && m_idle.front().since + rest <= now) {
                m_idleBytes -= m_idle.front().capacity;
                unmapping.push_back(m_idle.front());
                m_idle.erase(m_idle.begin());
            }
            const bool trim =
                (!m_trimmed && m_lastUse + rest <= now) || (m_heapTrimWanted && m_lastTrim + rest <= now);
            if (trim) {
                // A trim while the pool is in use leaves the trim at its rest to come.
                m_trimmed = m_lastUse + rest <= now;
                m_heapTrimWanted = false;
                m_lastTrim = now;
            }
            lock.unlock();
            // Unmapping a photo's memory takes milliseconds: never under the lock.
            for (const Block &block : unmapping)
                ::munmap(block.address, block.capacity);
            if (trim)
                ::malloc_trim(0);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Block> m_idle;
    std::vector<Block> m_unmapping;
    /// The addresses of the blocks that pictures hold.
    std::unordered_set<const void *> m_live;
    size_t m_idleBytes = 0;
    size_t m_liveBytes = 0;
    Clock::time_point m_lastUse;
    bool m_trimmed = true;
    /// A large picture was freed since the last trim; its neighbours in the heaps may be free
    /// now too.
    bool m_heapTrimWanted = false;
    Clock::time_point m_lastTrim;
    bool m_started = false;
};

void giveBack(void *info)
{
    auto *block = static_cast<Block *>(info);
    Pool::shared().give(*block);
    delete block;
}

} // namespace

QImage KTPixelMemory::newImage(QSize size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.isEmpty() || depth <= 0)
        return QImage(size, format);
    // Each row starts on 32 bits, as QImage's own rows do.
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    const qint64 bytes = bytesPerLine * size.height();
    if (bytes < kSmallestPooledBytes || bytes > kLargestPooledBytes ||
        bytesPerLine > std::numeric_limits<int>::max())
        return QImage(size, format);
    const std::optional<Block> block = Pool::shared().take(size_t(bytes));
    if (!block)
        return QImage(size, format);
    return QImage(static_cast<uchar *>(block->address), size.width(), size.height(), qsizetype(bytesPerLine),
                  format, giveBack, new Block(*block));
}

bool KTPixelMemory::isPooled(const QImage &image)
{
    return !image.isNull() && Pool::shared().isLive(image.constBits());
}

qsizetype KTPixelMemory::idleBytes()
{
    return qsizetype(Pool::shared().idleBytes());
}

qsizetype KTPixelMemory::liveBytes()
{
    return qsizetype(Pool::shared().liveBytes());
}

void KTPixelMemory::releaseIdle()
{
    Pool::shared().releaseIdle();
}

void KTPixelMemory::noteLargeRelease()
{
    Pool::shared().noteLargeRelease();
}

void KTPixelMemory::returnLargeAllocations()
{
    // Setting the threshold also stops glibc from raising it as large blocks are freed.
    ::mallopt(M_MMAP_THRESHOLD, kReturnedAllocationBytes);
    // A free never shrinks a heap on the freeing thread (a system call under the heap's lock, on
    // the main thread a wait for the kernel): the pool's thread trims the heaps (malloc_trim)
    // after large pictures go and at its rests.
    ::mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

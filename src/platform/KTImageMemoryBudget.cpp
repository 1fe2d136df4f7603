/*
 * Keeps pictures in a least-recently-used list under one byte limit, with a hash from key to list
 * position so that a lookup, a removal or a move to the front needs no search. insert() and
 * image() put an entry at the front; evict() trims from the back while the total passes the limit,
 * leaving at least the newest entry. Entries taken out under the lock are spliced into a local
 * list and handed to KTImageRelease only after the lock is gone.
 */
#include "KTImageMemoryBudget.h"

#include "KTImageRelease.h"

#include <atomic>

KTImageMemoryBudget &KTImageMemoryBudget::overlays()
{
    // A function-local static: made on first use, and its construction is thread-safe by the
    // language.
    static KTImageMemoryBudget budget(kOverlaysLimit);
    return budget;
}

KTImageMemoryBudget::KTImageMemoryBudget(int64_t limitBytes) : m_limit(limitBytes) {}

quint64 KTImageMemoryBudget::newKey()
{
    static std::atomic<quint64> next{1};
    // Only uniqueness matters, so relaxed order is enough; counting from 1 keeps 0 out of the
    // keys.
    return next.fetch_add(1, std::memory_order_relaxed);
}

void KTImageMemoryBudget::insert(quint64 key, const QImage &image)
{
    if (image.isNull()) {
        remove(key);
        return;
    }
    // Pictures are released outside the lock: freeing a large one takes a while.
    std::list<Entry> dropped;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_index.constFind(key);
        if (found != m_index.cend()) {
            m_total -= found.value()->bytes;
            dropped.splice(dropped.end(), m_entries, found.value());
            m_index.erase(found);
        }
        // The size is read once here and subtracted back when the entry leaves, so m_total always
        // equals the sum of the listed entries' bytes even if the image is later detached
        // elsewhere.
        m_entries.push_front(Entry{key, image, image.sizeInBytes()});
        m_index.insert(key, m_entries.begin());
        m_total += m_entries.front().bytes;
        evict(dropped);
    }
    release(dropped);
}

QImage KTImageMemoryBudget::image(quint64 key)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_index.constFind(key);
    if (found == m_index.cend())
        return {};
    // A splice within the same list moves the node without invalidating its iterator, so m_index
    // needs no update.
    m_entries.splice(m_entries.begin(), m_entries, found.value());
    return m_entries.front().image;
}

bool KTImageMemoryBudget::contains(quint64 key) const
{
    std::lock_guard lock(m_mutex);
    return m_index.contains(key);
}

void KTImageMemoryBudget::remove(quint64 key)
{
    std::list<Entry> dropped;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_index.constFind(key);
        if (found == m_index.cend())
            return;
        m_total -= found.value()->bytes;
        dropped.splice(dropped.end(), m_entries, found.value());
        m_index.erase(found);
    }
    release(dropped);
}

int64_t KTImageMemoryBudget::totalBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

int KTImageMemoryBudget::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

int64_t KTImageMemoryBudget::limit() const
{
    std::lock_guard lock(m_mutex);
    return m_limit;
}

void KTImageMemoryBudget::setLimit(int64_t limitBytes)
{
    std::list<Entry> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_limit = limitBytes;
        evict(dropped);
    }
    release(dropped);
}

void KTImageMemoryBudget::release(std::list<Entry> &dropped)
{
    for (Entry &entry : dropped)
        KTImageRelease::release(entry.image);
}

void KTImageMemoryBudget::evict(std::list<Entry> &dropped)
{
    // The size check keeps the newest entry even when it alone passes the limit: with 128 MB, a
    // lone 200 MB picture stays, and the next insert drops it from the back.
    while (m_entries.size() > 1 && m_total > m_limit) {
        m_total -= m_entries.back().bytes;
        m_index.remove(m_entries.back().key);
        dropped.splice(dropped.end(), m_entries, std::prev(m_entries.end()));
    }
}

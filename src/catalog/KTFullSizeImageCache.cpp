/*
 * A mutex-guarded least-recently-used cache of decoded images keyed by path. m_keys holds the
 * paths, most recent first, and m_cache holds the images; each public call edits both under the
 * lock. Evicted images are gathered into a local vector and handed to release() only after the
 * lock is dropped. evict() walks from the least recent end and skips the kept path and any image
 * whose pixels are shared with a copy outside the cache, so those stay and still count toward the
 * limits.
 */
#include "KTFullSizeImageCache.h"

#include "KTImageRelease.h"

#include <algorithm>

KTFullSizeImageCache::KTFullSizeImageCache(qint64 limit, std::optional<qint64> byteLimit)
    : m_limit(limit), m_byteLimit(byteLimit)
{
    // Room for `limit` paths up front; the vector only grows past that while views hold images.
    if (m_limit > 0)
        m_keys.reserve(size_t(m_limit));
}

qint64 KTFullSizeImageCache::bytes()
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void KTFullSizeImageCache::cacheFullSizeImage(const QImage &image, const QString &path)
{
    if (image.isNull() || path.isEmpty() || m_limit <= 0)
        return;
    std::vector<QImage> evicted;
    {
        std::lock_guard lock(m_mutex);
        if (m_cache.contains(path))
            return;
        m_keys.insert(m_keys.begin(), path);
        m_cache.insert(path, image);
        m_bytes += image.sizeInBytes();
        // The new image already counts in m_keys and m_bytes, so nothing is incoming; it is the
        // kept path, so it stays even when it alone passes the byte limit. E.g. with a limit of 3
        // and A, B, C cached, adding D makes 4 > 3, and C leaves unless a view holds it.
        evict(0, 0, path, evicted);
    }
    release(evicted);
}

QImage KTFullSizeImageCache::cachedFullSizeImageForPath(const QString &path)
{
    std::vector<QImage> evicted;
    QImage found;
    {
        std::lock_guard lock(m_mutex);
        // The most recent one stays, however large, as at its insertion.
        evict(0, 0, m_keys.empty() ? QString() : m_keys.front(), evicted);
        const auto at = std::find(m_keys.begin(), m_keys.end(), path);
        if (at != m_keys.end()) {
            // Moves the found path to the front and shifts the newer ones back a place: for [A, B,
            // C] and C it gives [C, A, B].
            std::rotate(m_keys.begin(), at, at + 1);
            found = m_cache.value(path);
        }
    }
    release(evicted);
    return found;
}

void KTFullSizeImageCache::removeImageForPath(const QString &path)
{
    std::vector<QImage> evicted;
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find(m_keys.begin(), m_keys.end(), path);
        if (found == m_keys.end())
            return;
        m_keys.erase(found);
        // The taken image is released outside the lock like an eviction, whether or not a view
        // still holds it.
        evicted.push_back(m_cache.take(path));
        m_bytes -= evicted.back().sizeInBytes();
    }
    release(evicted);
}

void KTFullSizeImageCache::makeRoomFor(qint64 bytes)
{
    std::vector<QImage> evicted;
    {
        std::lock_guard lock(m_mutex);
        // Counting one incoming image frees a slot under the count limit too, and no path is kept,
        // so even the most recent image may leave.
        evict(std::max<qint64>(bytes, 0), 1, QString(), evicted);
    }
    release(evicted);
}

void KTFullSizeImageCache::evict(qint64 incomingBytes, int incomingImages, const QString &kept,
                                 std::vector<QImage> &evicted)
{
    const auto over = [&] {
        // Checked again after each eviction. E.g. with a limit of 5, 5 paths and 1 incoming image,
        // 6 > 5 and one image leaves.
        return qint64(m_keys.size()) + incomingImages > m_limit ||
               (m_byteLimit && m_bytes + incomingBytes > *m_byteLimit);
    };
    // Oldest first; a picture a view holds stays (its pixels would not be freed) and counts.
    for (auto it = m_keys.end(); it != m_keys.begin() && over();) {
        --it;
        const auto image = m_cache.constFind(*it);
        // A skipped image keeps its place and the walk goes on to newer paths, so a held old image
        // can let a newer free one leave.
        if (*it == kept || !image->isDetached())
            continue;
        m_bytes -= image->sizeInBytes();
        evicted.push_back(*image);
        m_cache.erase(image);
        // erase returns the next newer position, which the following --it steps back from, so no
        // path is visited twice.
        it = m_keys.erase(it);
    }
}

void KTFullSizeImageCache::release(std::vector<QImage> &evicted)
{
    // An evicted photo's pixels are freed off the caller's thread, often the main one.
    for (QImage &gone : evicted)
        KTImageRelease::release(gone);
}

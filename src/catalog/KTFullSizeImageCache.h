#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

/// Keeps the last few decoded full-size images by file path, so stepping back and forth in the
/// viewer does not decode them again. Least recently used images leave first.
///
/// The limits count every full-size picture alive, not only those the cache alone keeps: a picture
/// that a view still holds (a copy of the image outside the cache) stays in the cache and counts,
/// and only pictures nobody else holds leave. So the views' pictures and the cache's together stay
/// within the limits, unless the views alone hold more.
///
/// Threading: every method may be called from any thread; calls never interleave.
class KTFullSizeImageCache
{
public:
    /// A cache holding at most `limit` images; a limit of 0 or less holds none. With a `byteLimit`
    /// the images also leave, least recently used first, while their pixels pass it (the most
    /// recent one stays, however large): five photos of a high-resolution camera would otherwise
    /// hold a gigabyte.
    explicit KTFullSizeImageCache(qint64 limit, std::optional<qint64> byteLimit = std::nullopt);

    qint64 limit() const { return m_limit; }
    /// The bytes of pixels held, with those that views hold too.
    qint64 bytes();

    /// Stores `image` under `path` as the most recently used, evicting the least recently used
    /// ones that nobody else holds while the cache is over its limits. A path already cached keeps
    /// its first image and its place; a null image or an empty path is ignored.
    void cacheFullSizeImage(const QImage &image, const QString &path);

    /// The image cached under `path`, which becomes the most recently used; a null image when
    /// none is. Evicts what views let go of meanwhile while the cache is over its limits.
    QImage cachedFullSizeImageForPath(const QString &path);

    /// Forgets the image cached under `path` (its file changed); nothing when none is.
    void removeImageForPath(const QString &path);

    /// Evicts as an image of `bytes` about to be stored would: a decode asks before it allocates,
    /// so that the memory of the picture leaving can be that of the new one.
    void makeRoomFor(qint64 bytes);

private:
    /// With the lock held: moves into `evicted`, least recently used first, the images nobody else
    /// holds (but `kept`) while the cache with `incoming` more bytes and images passes a limit.
    void evict(qint64 incomingBytes, int incomingImages, const QString &kept, std::vector<QImage> &evicted);
    /// Lets go of evicted images, large ones off the calling thread; the lock is not held.
    static void release(std::vector<QImage> &evicted);

    const qint64 m_limit;
    const std::optional<qint64> m_byteLimit;
    qint64 m_bytes = 0;
    std::mutex m_mutex;
    QHash<QString, QImage> m_cache;
    /// The cached paths, most recently used first; exactly the keys of m_cache.
    std::vector<QString> m_keys;
};

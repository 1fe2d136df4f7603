/*
 * Keeps a small copy of each file's first decode, keyed by path, so that its smallest thumbnail
 * entity can be served later without decoding the file again. keep scales the copy and records the
 * file's size and modification time. takeJPEGData hands each copy out once, as JPEG, and only
 * while the file still matches. One mutex guards the entries, their insertion order and the byte
 * total, which are kept in step; past kByteLimit the oldest entries go first.
 */
#include "KTFirstThumbnailStore.h"

#include "KTFileName.h"
#include "KTSaveNResize.h"
#include "KTThumbnailEntity.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace {

/// The size and modification time of the file at `path`; false when it cannot be examined.
bool fileState(const QString &path, qint64 *size, QDateTime *modified)
{
    // Whole milliseconds since the epoch: tv_sec 10 and tv_nsec 2,500,000 give 10,002.
    struct stat info = {};
    if (!KTFileName::stat(path, &info))
        return false;
    *size = info.st_size;
    *modified = QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
    return true;
}

} // namespace

namespace {

// The quality of every thumbnail entity's data.
constexpr int kJPEGQuality = 100;

int64_t bytesOf(const QImage &image)
{
    return int64_t(image.sizeInBytes());
}

} // namespace

KTFirstThumbnailStore &KTFirstThumbnailStore::sharedStore()
{
    static KTFirstThumbnailStore store;
    return store;
}

void KTFirstThumbnailStore::keep(const QString &path, const QImage &decoded, bool isWhole)
{
    if (decoded.isNull())
        return;
    const int longest = std::max(decoded.width(), decoded.height());
    // A partial decode smaller than the thumbnail cannot give it; a whole image that small is kept
    // at its own size.
    if (!isWhole && longest < kMinThumbnailSize)
        return;
    QImage thumbnail = decoded;
    // Only larger images shrink, so that their longest side becomes kMinThumbnailSize; each side
    // is rounded and kept at least 1 pixel.
    if (longest > kMinThumbnailSize) {
        const double scale = kMinThumbnailSize / longest;
        thumbnail =
            KTSaveNResize::scaled(decoded, QSize(std::max(1, int(std::lround(decoded.width() * scale))),
                                                 std::max(1, int(std::lround(decoded.height() * scale)))));
    }
    Entry entry{thumbnail, 0, {}};
    // Examined before taking the lock; on failure the size stays 0 and the time null, so
    // takeJPEGData never serves the entry.
    fileState(path, &entry.fileSize, &entry.modified);
    std::lock_guard lock(m_lock);
    // A path decoded again replaces its entry, so the byte total and the order list count each
    // path once.
    if (auto found = m_entries.find(path); found != m_entries.end()) {
        m_bytes -= bytesOf(found->thumbnail);
        m_entries.erase(found);
        m_order.erase(std::find(m_order.begin(), m_order.end(), path));
    }
    m_bytes += bytesOf(entry.thumbnail);
    m_entries.insert(path, std::move(entry));
    m_order.push_back(path);
    // A thumbnail larger than the limit on its own is dropped as well.
    while (m_bytes > kByteLimit && !m_order.empty())
        dropOldest();
}

QByteArray KTFirstThumbnailStore::takeJPEGData(const QString &path, double size)
{
    if (size != kMinThumbnailSize)
        return {};
    Entry entry;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_entries.find(path);
        if (found == m_entries.end())
            return {};
        // Taken out before the file is checked, so a stale entry is dropped too and each entry is
        // served at most once.
        entry = std::move(found.value());
        m_entries.erase(found);
        m_order.erase(std::find(m_order.begin(), m_order.end(), path));
        m_bytes -= bytesOf(entry.thumbnail);
    }
    qint64 fileSize = 0;
    QDateTime modified;
    // A file changed since its first decode has another thumbnail.
    if (!fileState(path, &fileSize, &modified) || fileSize != entry.fileSize || modified != entry.modified)
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJPEGQuality);
    return writer.write(entry.thumbnail) ? data : QByteArray();
}

void KTFirstThumbnailStore::clear()
{
    std::lock_guard lock(m_lock);
    m_entries.clear();
    m_order.clear();
    m_bytes = 0;
}

int KTFirstThumbnailStore::count() const
{
    std::lock_guard lock(m_lock);
    return int(m_entries.size());
}

// Runs under m_lock, and only while m_order is not empty.
void KTFirstThumbnailStore::dropOldest()
{
    const QString oldest = m_order.front();
    m_order.pop_front();
    if (auto found = m_entries.find(oldest); found != m_entries.end()) {
        m_bytes -= bytesOf(found->thumbnail);
        m_entries.erase(found);
    }
}

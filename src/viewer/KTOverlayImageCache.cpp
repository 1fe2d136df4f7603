/*
 * Keeps a most-recent-first list of entries, each holding the key, the path and a key into the
 * shared overlays memory budget, which holds the pixels. A hit moves to the front; an insert goes
 * to the front and trims from the back beyond the count limit. Each entry leaving the list also
 * leaves the budget, so the budget keeps no picture that no entry can reach. One mutex guards the
 * list for every method except the destructor.
 */
#include "KTOverlayImageCache.h"

#include "KTImageMemoryBudget.h"

#include <algorithm>

KTOverlayImageCache::~KTOverlayImageCache()
{
    // Removes the entries' pictures from the shared budget as the cache goes away.
    for (const Entry &entry : m_entries)
        KTImageMemoryBudget::overlays().remove(entry.budgetKey);
}

int KTOverlayImageCache::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

QImage KTOverlayImageCache::image(const QString &key, const QString &path)
{
    if (key.isEmpty())
        return {};
    std::lock_guard lock(m_mutex);
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    // A different path is a miss, but the entry stays for its own path.
    if (it == m_entries.end() || it->path != path)
        return {};
    QImage image = KTImageMemoryBudget::overlays().image(it->budgetKey);
    // The budget dropped the picture: the entry is erased, so later lookups miss at once.
    if (image.isNull()) {
        m_entries.erase(it);
        return {};
    }
    // splice moves the hit to the front without copying it.
    m_entries.splice(m_entries.begin(), m_entries, it);
    return image;
}

void KTOverlayImageCache::insert(const QString &key, const QString &path, const QImage &image)
{
    // A limit of zero or less stores nothing.
    if (key.isEmpty() || image.isNull() || m_countLimit <= 0)
        return;
    KTImageMemoryBudget &budget = KTImageMemoryBudget::overlays();
    std::lock_guard lock(m_mutex);
    // Any entry under the same key leaves both the list and the budget before the new one is
    // added.
    m_entries.remove_if([&](const Entry &e) {
        if (e.key != key)
            return false;
        budget.remove(e.budgetKey);
        return true;
    });
    m_entries.push_front({key, path, KTImageMemoryBudget::newKey()});
    budget.insert(m_entries.front().budgetKey, image);
    // With a limit of 3, a fourth entry makes the size 4, so the back entry is removed.
    while (int(m_entries.size()) > m_countLimit) {
        budget.remove(m_entries.back().budgetKey);
        m_entries.pop_back();
    }
}

void KTOverlayImageCache::removePath(const QString &path)
{
    KTImageMemoryBudget &budget = KTImageMemoryBudget::overlays();
    std::lock_guard lock(m_mutex);
    m_entries.remove_if([&](const Entry &e) {
        if (e.path != path)
            return false;
        budget.remove(e.budgetKey);
        return true;
    });
}

#include "KTThumbnailPrefetcher.h"

#include "KTDispatch.h"
#include "KTEntitiesManager.h"
#include "KTGridServices.h"
#include "KTImageMO.h"
#include "KTThumbnailEntity.h"
#include "KTThumbnailEntityHelper.h"

#include <QSet>

#include <algorithm>

KTThumbnailPrefetcher::~KTThumbnailPrefetcher()
{
    clear();
}

qsizetype KTThumbnailPrefetcher::budgetFor(double size)
{
    // A thumbnail in the cache costs its pixels (32 bits, a 3:2 picture) and its JPEG data.
    const double side = KTThumbnailEntityHelper::apropriateSizeForSize(size);
    const double cost = side * side * 2.0 / 3.0 * 4.5;
    return std::max<qsizetype>(1, qsizetype(double(kBudgetBytes) / cost));
}

QList<QRectF> KTThumbnailPrefetcher::pagesAround(const QRectF &visible, int direction)
{
    const double page = visible.height() * (direction < 0 ? -1.0 : 1.0);
    return {visible, visible.translated(0, page), visible.translated(0, -page),
            visible.translated(0, 2 * page)};
}

void KTThumbnailPrefetcher::clear()
{
    Q_ASSERT(isMainThread());
    // Tokens belong to the manager they were asked of; one replaced meanwhile (a test's scope
    // ended) may be gone with its operations.
    if (m_manager && m_manager == &KTGridServices::entitiesManager()) {
        for (const auto &token : std::as_const(m_tokens))
            m_manager->cancelCallbackWithID(token);
    }
    m_tokens.clear();
    m_records.clear();
    m_manager = nullptr;
}

void KTThumbnailPrefetcher::prefetch(const QList<KTImageMO *> &records, double size)
{
    Q_ASSERT(isMainThread());
    KTEntitiesManager &manager = KTGridServices::entitiesManager();
    const qsizetype wanted = std::min(records.size(), budgetFor(size));
    const QList<KTImageMO *> kept = records.first(wanted);
    if (&manager == m_manager && size == m_size && kept == m_records)
        return;
    if (&manager != m_manager || KTThumbnailEntityHelper::apropriateSizeForSize(size) !=
                                     KTThumbnailEntityHelper::apropriateSizeForSize(m_size))
        clear();
    m_manager = &manager;
    m_size = size;
    m_records = kept;

    QSet<const KTImageMO *> listed(kept.cbegin(), kept.cend());
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        manager.cancelCallbackWithID(it.value());
        it = m_tokens.erase(it);
    }
    static const KTEntityClass thumbnail = KTEntityClass::of<KTThumbnailEntity>();
    const QVariantMap parameters{{kThumbnailSizeKey, size}};
    for (KTImageMO *record : kept) {
        if (!record || m_tokens.contains(record))
            continue;
        const QString path = record->path();
        m_tokens.insert(record, path.isEmpty() ? std::nullopt
                                               : manager.prefetchEntityOfClass(thumbnail, record->uuid(),
                                                                               path, parameters));
    }
}

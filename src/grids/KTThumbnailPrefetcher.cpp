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
        for (const Request &request : std::as_const(m_tokens))
            m_manager->cancelCallbackWithID(request.token);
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
    // The held list leaves out the records gone since it was given, so it never equals a list
    // of records made since, wherever they lie; the request of a record gone is withdrawn.
    // Compared element by element: QList's own comparison hands memcmp a null pointer for an empty
    // list that never held anything.
    const QList<KTImageMO *> held = m_records.records();
    if (&manager == m_manager && size == m_size && m_tokens.size() == kept.size() &&
        std::equal(kept.begin(), kept.end(), held.begin(), held.end()))
        return;
    if (&manager != m_manager || KTThumbnailEntityHelper::apropriateSizeForSize(size) !=
                                     KTThumbnailEntityHelper::apropriateSizeForSize(m_size))
        clear();
    m_manager = &manager;
    m_size = size;
    m_records = kept;

    QSet<KTObjectID> listed;
    listed.reserve(kept.size());
    for (const KTImageMO *record : kept) {
        if (record)
            listed.insert(record->objectID());
    }
    // The requests of records no longer listed go, and those of records gone (their ids may be
    // given again, to records of another store).
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (listed.contains(it.key()) && it->record) {
            ++it;
            continue;
        }
        manager.cancelCallbackWithID(it->token);
        it = m_tokens.erase(it);
    }
    static const KTEntityClass thumbnail = KTEntityClass::of<KTThumbnailEntity>();
    const QVariantMap parameters{{kThumbnailSizeKey, size}};
    for (KTImageMO *record : kept) {
        if (!record)
            continue;
        const auto held = m_tokens.constFind(record->objectID());
        if (held != m_tokens.constEnd() && held->record == record)
            continue;
        if (held != m_tokens.constEnd())
            manager.cancelCallbackWithID(held->token);
        const QString path = record->path();
        m_tokens.insert(record->objectID(),
                        {record, path.isEmpty() ? std::nullopt
                                                : manager.prefetchEntityOfClass(thumbnail, record->uuid(),
                                                                                path, parameters)});
    }
}

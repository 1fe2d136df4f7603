#pragma once

#include "KTEntitiesManagerCallbackID.h"
#include "KTObjectID.h"
#include "KTRecordRef.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

class KTEntitiesManager;
class KTImageMO;

/// Has the size-matched thumbnails of the records around a grid's visible area made ahead, so
/// that the grid's cells find them in the memory cache as they come into view and show them at
/// once (see KTImageCollectionViewCellImageView). The grid hands over, after each layout, the
/// records it wants in the order it wants them: the page in view first, then the pages around it.
/// The work runs below every thumbnail on screen; records that leave the list are withdrawn,
/// which cancels their work unless a view waits for it too.
///
/// Memory: the thumbnails asked for at once stay within kBudgetBytes of the entities cache, so
/// the pages ahead never push the page in view out of it.
///
/// The records listed are held through their handles and known by their ids: one deleted or
/// freed meanwhile (an image trashed, a session cleared) is never taken for a record made since,
/// and its work is withdrawn with the next list.
///
/// Threading: main thread only.
class KTThumbnailPrefetcher
{
public:
    /// The part of the entities cache that one grid's pages ahead may take.
    static constexpr int64_t kBudgetBytes = 40'000'000;

    KTThumbnailPrefetcher() = default;
    /// Withdraws everything still asked for.
    ~KTThumbnailPrefetcher();
    KTThumbnailPrefetcher(const KTThumbnailPrefetcher &) = delete;
    KTThumbnailPrefetcher &operator=(const KTThumbnailPrefetcher &) = delete;

    /// Wants the thumbnails of `size` (device pixels, as a cell asks) of `records`, in their
    /// order, as many as the budget holds; withdraws those of records no longer listed.
    void prefetch(const QList<KTImageMO *> &records, double size);
    /// Withdraws everything (the grid was hidden or emptied).
    void clear();

    /// How many thumbnails of `size` the budget holds.
    static qsizetype budgetFor(double size);
    /// The pages a grid wants, in order: `visible` itself, the next page in the direction of the
    /// scroll (`direction` -1: towards lower y, as y grows upwards that is down the list; +1: up),
    /// the page behind and the second page ahead.
    static QList<QRectF> pagesAround(const QRectF &visible, int direction);
    /// The records asked for now (tests).
    qsizetype count() const { return m_tokens.size(); }

private:
    struct Request
    {
        KTRecordRef<KTImageMO> record;
        /// None when the thumbnail was cached.
        std::optional<KTEntitiesManagerCallbackID> token;
    };

    KTEntitiesManager *m_manager = nullptr;
    double m_size = 0;
    KTRecordList<KTImageMO> m_records;
    // By record id: the request made for the record.
    QHash<KTObjectID, Request> m_tokens;
};

/*
 * Keeps, for each registered filter, a lazily fetched list of image records in the filter's sort
 * order, and keeps it current by merging change sets into it instead of fetching again. setFilter
 * stores the filter's predicate and sort descriptors, fetches at once and posts.
 * imagesFilteredByFilterWithID fetches on first read. validateFilteredImages applies added,
 * deleted and updated records to each fetched list and posts a notification, named by the filter
 * ID, saying what joined, left and moved. Each list gives every member an ascending order label,
 * so a member's position is found by binary search; beside it sit lookups by path, the members
 * without a path, and the summed file size.
 */
#include "KTFilteredImageLists.h"

#include "KTCatalogModel.h"
#include "KTCatalogNotifications.h"
#include "KTDispatch.h"
#include "KTImageMO.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"

#include <QDebug>

#include <algorithm>

namespace {

// The gap between the order labels of neighbouring members: a record joining between two members
// takes a label in their gap (about 32 times in a row at one place before the labels are dealt
// anew), one joining beyond an end a gap further out. The first label leaves room below it for as
// many records as above.
constexpr quint64 kLabelGap = quint64(1) << 32;
// At full gaps, 2^62 / 2^32 = 2^30 records fit below the first label.
constexpr quint64 kFirstLabel = quint64(1) << 62;

} // namespace

// m_sender is passed as the sender of every notification this object posts.
KTFilteredImageLists::KTFilteredImageLists(QObject *sender) : m_sender(sender) {}

KTFilteredImageLists::~KTFilteredImageLists() = default;

// The context is held weakly: once it is gone, fetches fail with a warning and the lists are
// dropped.
void KTFilteredImageLists::setContext(std::weak_ptr<KTObjectContext> context)
{
    m_context = std::move(context);
}

// Replaces, after a warning, any filter already under this ID and discards its list; the new list
// is fetched at once and a notification is posted for the ID. A null ID returns after the assert.
// The predicate is optional: a filter without one fetches every image and validation passes it
// over.
void KTFilteredImageLists::setFilter(const QVariantMap &filter, const QString &filterID)
{
    Q_ASSERT(isMainThread());
    Q_ASSERT_X(!filterID.isNull() && !filter.isEmpty(), "setFilter", "Filter and its id should not be nil.");
    if (filterID.isNull())
        return;
    if (m_filters.count(filterID))
        qWarning().noquote() << QStringLiteral("Warning: Filter with id: %1 already setted.").arg(filterID);
    Entry entry;
    entry.filter = filter;
    const QVariant predicate = filter.value(kFilterPredicateKey);
    if (predicate.canConvert<KTPredicate>())
        entry.predicate = predicate.value<KTPredicate>();
    entry.sortDescriptors = filter.value(kFilterSortDescriptorsKey).value<QList<KTSortDescriptor>>();
    // When set, the predicate runs in memory on the fetched records instead of in the store; see
    // obtainImagesFilteredByFilterWithID.
    entry.applyPredicateAfterFetch = filter.value(kShouldApplyPredicateAfterFetch).toBool();
    m_filters[filterID] = std::move(entry);
    cleanFilteredImagesForFilterWithID(filterID);
}

// The filter map exactly as given to setFilter; nullopt for an unknown ID.
std::optional<QVariantMap> KTFilteredImageLists::filterForID(const QString &filterID) const
{
    const auto it = m_filters.find(filterID);
    if (it == m_filters.end())
        return std::nullopt;
    return it->second.filter;
}

// Drops the list with the filter; no notification is posted.
void KTFilteredImageLists::removeFilterWithID(const QString &filterID)
{
    Q_ASSERT_X(!filterID.isNull(), "removeFilterWithID", "Filter id should not be nil.");
    m_filters.erase(filterID);
}

// Always posts for a known ID, even when the fetch fails and the list stays unset; an unknown ID
// does nothing.
void KTFilteredImageLists::cleanFilteredImagesForFilterWithID(const QString &filterID)
{
    Q_ASSERT_X(!filterID.isNull(), "cleanFilteredImagesForFilterWithID", "Filter id should not be nil.");
    const auto it = m_filters.find(filterID);
    if (it == m_filters.end())
        return;
    it->second.list.reset();
    reloadImagesFilteredByFilterWithID(filterID);
    post(filterID);
}

// Gives an empty list both for an unknown ID and for a failed fetch, as for a filter that matches
// nothing. The QList returned shares data with the stored list, which positionOfPathInList relies
// on.
QList<KTImageMO *> KTFilteredImageLists::imagesFilteredByFilterWithID(const QString &filterID)
{
    Q_ASSERT_X(!filterID.isNull(), "imagesFilteredByFilterWithID", "Filter id should not be nil.");
    auto it = m_filters.find(filterID);
    if (it == m_filters.end())
        return {};
    if (!it->second.list)
        reloadImagesFilteredByFilterWithID(filterID);
    return it->second.list ? it->second.list->images : QList<KTImageMO *>();
}

// A failed fetch leaves the filter without a list, so the next read tries again and validation
// skips the filter meanwhile.
void KTFilteredImageLists::reloadImagesFilteredByFilterWithID(const QString &filterID)
{
    const auto it = m_filters.find(filterID);
    if (it == m_filters.end())
        return;
    std::optional<QList<KTImageMO *>> images = obtainImagesFilteredByFilterWithID(filterID);
    if (!images) {
        it->second.list.reset();
        return;
    }
    storeList(it->second, std::move(*images));
}

// Gives nullopt only for an unknown ID or a vanished context; an empty list is a valid result.
std::optional<QList<KTImageMO *>>
KTFilteredImageLists::obtainImagesFilteredByFilterWithID(const QString &filterID)
{
    Q_ASSERT(isMainThread());
    const auto it = m_filters.find(filterID);
    Q_ASSERT_X(it != m_filters.end(), "obtainImagesFilteredByFilterWithID",
               qPrintable(QStringLiteral("The filter with ID: %1 should be added.").arg(filterID)));
    if (it == m_filters.end())
        return std::nullopt;
    const Entry &entry = it->second;
    const std::shared_ptr<KTObjectContext> context = m_context.lock();
    if (!context) {
        qWarning().noquote() << QStringLiteral(
                                    "Error: %1. During obtaining filtered images for filter with id: %2")
                                    .arg(QStringLiteral("no managed object context"), filterID);
        return std::nullopt;
    }
    KTFetchRequest request{kImageEntityName, {}, entry.sortDescriptors};
    // With applyPredicateAfterFetch, the store returns every image in sort order and the predicate
    // is evaluated here on each record; removeIf keeps that order.
    if (entry.predicate && !entry.applyPredicateAfterFetch)
        request.predicate = *entry.predicate;
    QList<KTImageMO *> images = context->fetchAs<KTImageMO>(request);
    if (entry.predicate && entry.applyPredicateAfterFetch) {
        const KTPredicate &predicate = *entry.predicate;
        images.removeIf([&](const KTImageMO *image) { return !predicate.evaluate(*image); });
    }
    return images;
}

// Gives nullopt when no list has been fetched, which is distinct from an empty list.
std::optional<qsizetype> KTFilteredImageLists::keptCountForFilterWithID(const QString &filterID) const
{
    const auto it = m_filters.find(filterID);
    if (it == m_filters.end() || !it->second.list)
        return std::nullopt;
    return it->second.list->images.size();
}

// Answers only for the list the caller holds. When `images` no longer shares data with the stored
// list, because a merge replaced it, nullopt tells the caller to read again. -1 means no member
// holds the path now; since `paths` may keep stale entries, both membership and the current path
// are checked.
std::optional<qsizetype> KTFilteredImageLists::positionOfPathInList(const QString &filterID,
                                                                    const QList<KTImageMO *> &images,
                                                                    const QString &path) const
{
    const auto it = m_filters.find(filterID);
    if (it == m_filters.end() || !it->second.list)
        return std::nullopt;
    const List &list = *it->second.list;
    if (list.images.constData() != images.constData() || list.images.size() != images.size())
        return std::nullopt;
    const KTImageMO *holder = list.paths.value(path);
    if (!holder || !list.labels.contains(holder) || holder->path() != path)
        return -1;
    return list.positionOf(holder);
}

// The sum of the members' sizes as noted, with a missing size counting as 0; note and forget keep
// it current.
std::optional<qint64> KTFilteredImageLists::keptTotalSizeForFilterWithID(const QString &filterID) const
{
    const auto it = m_filters.find(filterID);
    if (it == m_filters.end() || !it->second.list)
        return std::nullopt;
    return it->second.list->totalSize;
}

// Sorting the positions returns the pathless members in list order, at a cost that follows their
// number rather than the list's length.
QList<KTImageMO *> KTFilteredImageLists::keptImagesWithoutPathForFilterWithID(const QString &filterID) const
{
    const auto it = m_filters.find(filterID);
    if (it == m_filters.end() || !it->second.list)
        return {};
    const List &list = *it->second.list;
    std::vector<qsizetype> positions;
    positions.reserve(std::size_t(list.pathless.size()));
    for (const KTImageMO *image : list.pathless)
        positions.push_back(list.positionOf(image));
    std::sort(positions.begin(), positions.end());
    QList<KTImageMO *> images;
    images.reserve(qsizetype(positions.size()));
    for (const qsizetype position : positions)
        images.append(list.images.at(position));
    return images;
}

// Counts in the store with the predicate and without sort; no list is read or changed. Gives
// kFilteredCountNotFound for an unknown ID or a vanished context.
quint64 KTFilteredImageLists::countForImagesFilteredByFilterWithID(const QString &filterID)
{
    Q_ASSERT(isMainThread());
    const auto it = m_filters.find(filterID);
    Q_ASSERT_X(it != m_filters.end(), "countForImagesFilteredByFilterWithID",
               qPrintable(QStringLiteral("The filter with ID: %1 should be added.").arg(filterID)));
    const std::shared_ptr<KTObjectContext> context = m_context.lock();
    if (it == m_filters.end() || !context) {
        qWarning().noquote() << QStringLiteral(
                                    "Failed to fetch number of entities with filter ID %1. Got error %2")
                                    .arg(filterID, QStringLiteral("no managed object context"));
        return kFilteredCountNotFound;
    }
    KTFetchRequest request{kImageEntityName, {}, {}};
    if (it->second.predicate)
        request.predicate = *it->second.predicate;
    return quint64(context->count(request));
}

// Each filter gets its own merge and notification; filters without a fetched list or without a
// predicate are passed over.
void KTFilteredImageLists::validateFilteredImages(const QList<KTImageMO *> &added,
                                                  const QList<KTImageMO *> &deleted,
                                                  const QList<KTImageMO *> &updated)
{
    // A notification's observer may register or remove filters: walk a copy of the identifiers.
    for (const QString &filterID : filterIDs())
        validateImagesFilteredByFilterWithID(filterID, added, deleted, updated);
}

// Returns true only when the list changed and a notification was posted. A deleted member leaves.
// An updated record leaves when the predicate fails, joins when it newly holds, and otherwise may
// move. An added record joins when the predicate holds. Records with a null path are skipped,
// except that an updated member keeps its place and has its size noted again.
bool KTFilteredImageLists::validateImagesFilteredByFilterWithID(const QString &filterID,
                                                                const QList<KTImageMO *> &added,
                                                                const QList<KTImageMO *> &deleted,
                                                                const QList<KTImageMO *> &updated)
{
    Q_ASSERT(isMainThread());
    if (filterID.isNull()) {
        qWarning().noquote() << "Error: filter id should not be nil";
        return false;
    }
    const auto it = m_filters.find(filterID);
    if (it == m_filters.end()) {
        qWarning().noquote() << QStringLiteral("Warning: filter for id %1 does not specified.").arg(filterID);
        return false;
    }
    Entry &entry = it->second;
    if (!entry.predicate) {
        qWarning().noquote()
            << QStringLiteral("Warning: predicate for filter with id %1 does not specified").arg(filterID);
        return false;
    }
    // Merging into a list that was never fetched would make a partial list; the first read
    // fetches it whole instead.
    if (!entry.list)
        return false;
    List &list = *entry.list;
    const KTPredicate &predicate = *entry.predicate;
    const QList<KTSortDescriptor> &sorts = entry.sortDescriptors;

    QList<KTImageMO *> additions;
    QList<KTImageMO *> removals;
    QSet<const KTImageMO *> removalSet;
    QList<KTImageMO *> stayingUpdates;

    // removals keeps first-seen order without duplicates, so a record both deleted and updated is
    // removed once.
    const auto remove = [&](KTImageMO *image) {
        if (!removalSet.contains(image)) {
            removalSet.insert(image);
            removals.append(image);
        }
    };
    // The member of the list that holds `path` now, or null.
    const auto holderOf = [&](const QString &path) -> const KTImageMO * {
        const KTImageMO *holder = list.paths.value(path);
        if (holder && list.labels.contains(holder) && holder->path() == path)
            return holder;
        return nullptr;
    };

    // Deletions are handled first, so the updated and added passes can see which members are
    // leaving.
    for (KTImageMO *image : deleted) {
        if (image->path().isNull()) {
            qWarning().noquote() << "Error: Image path should not be nil";
            continue;
        }
        if (list.labels.contains(image))
            remove(image);
    }
    for (KTImageMO *image : updated) {
        const QString path = image->path();
        if (path.isNull()) {
            qWarning().noquote() << "Error: image path should not be nil.";
            // The member stays without its predicate being checked; noting a null path puts it in
            // pathless without indexing any path.
            if (list.labels.contains(image) && !removalSet.contains(image))
                list.note(image, path);
            continue;
        }
        const bool holds = predicate.evaluate(*image);
        const bool member = list.labels.contains(image);
        if (!holds) {
            if (member)
                remove(image);
        } else if (member) {
            stayingUpdates.append(image);
            // A member's path and size are noted whether or not the list changes.
            if (!removalSet.contains(image))
                list.note(image, path);
        } else if (const KTImageMO *holder = holderOf(path); holder && !removalSet.contains(holder)) {
            // Another member that stays still holds this path, so the record is not added and no
            // two staying members share a path.
            qWarning().noquote() << QStringLiteral("Error: Inconsistency in filter with ID %1").arg(filterID);
        } else {
            additions.append(image);
        }
    }
    for (KTImageMO *image : added) {
        const QString path = image->path();
        if (path.isNull()) {
            qWarning().noquote() << "Warning: image path should not be nil";
            continue;
        }
        // A path held by a member that stays blocks the join, while a path held by a leaving
        // member is free.
        if (list.labels.contains(image) || !predicate.evaluate(*image))
            continue;
        if (const KTImageMO *holder = holderOf(path); holder && !removalSet.contains(holder))
            continue;
        additions.append(image);
    }

    // An updated member stays where it is when it is still in order with both neighbours that
    // stay (a removed record between them may have hidden the disorder); the list is sorted
    // exactly when every adjacent pair is, and only pairs with an updated member can have
    // changed. Otherwise every updated member is taken out and sorted back in, so a run of
    // members that changed together (a whole group) lands where a fetch puts it. A member's place
    // is found from its order label, whatever its sort values became: the cost follows the
    // records changed, not the length of the list.
    std::vector<qsizetype> updatedPositions;
    updatedPositions.reserve(std::size_t(stayingUpdates.size()));
    for (KTImageMO *image : std::as_const(stayingUpdates))
        updatedPositions.push_back(list.positionOf(image));
    std::sort(updatedPositions.begin(), updatedPositions.end());
    bool moves = false;
    const qsizetype count = list.images.size();
    for (const qsizetype i : updatedPositions) {
        const KTImageMO *image = list.images.at(i);
        // Leaving neighbours are stepped over, because they will not be adjacent afterwards.
        // Example: with A, X, B and A leaving, X is compared with the member before A.
        qsizetype before = i - 1;
        while (before >= 0 && removalSet.contains(list.images.at(before)))
            --before;
        qsizetype after = i + 1;
        while (after < count && removalSet.contains(list.images.at(after)))
            ++after;
        // One out-of-order pair is enough, since every staying update is then re-sorted; the loop
        // stops there.
        if ((before >= 0 && KTSortDescriptor::compareObjects(sorts, list.images.at(before), image) > 0) ||
            (after < count && KTSortDescriptor::compareObjects(sorts, image, list.images.at(after)) > 0)) {
            moves = true;
            break;
        }
    }
    // Nothing joins, leaves or moves, so the list stays; note may already have refreshed sizes and
    // paths of staying members.
    if (additions.isEmpty() && removals.isEmpty() && !moves)
        return false;

    // skipped holds the list positions the kept records step over: leaving records, plus the
    // updated ones when they move. A record both removed and updated appears twice, hence the
    // dedup.
    std::vector<qsizetype> skipped;
    skipped.reserve(std::size_t(removals.size() + (moves ? stayingUpdates.size() : 0)));
    for (KTImageMO *image : std::as_const(removals))
        skipped.push_back(list.positionOf(image));
    QList<KTStoreObject *> incoming;
    incoming.reserve(additions.size() + (moves ? stayingUpdates.size() : 0));
    for (KTImageMO *image : additions)
        incoming.append(image);
    if (moves) {
        skipped.insert(skipped.end(), updatedPositions.begin(), updatedPositions.end());
        for (KTImageMO *image : stayingUpdates) {
            if (!removalSet.contains(image))
                incoming.append(image);
        }
    }
    std::sort(skipped.begin(), skipped.end());
    skipped.erase(std::unique(skipped.begin(), skipped.end()), skipped.end());
    // Sorting incoming lets each binary search start where the previous one ended.
    KTSortDescriptor::sortObjects(incoming, sorts);

    // Each incoming record goes after every kept record (one that neither leaves nor moves) that
    // sorts before or with it, so on equal order the record already in the list comes first. The
    // incoming records are sorted, so each search starts where the previous one ended. The kept
    // records are read in place: the k-th of them lies after the skipped positions before it.
    const qsizetype keptCount = count - qsizetype(skipped.size());
    // Example: with skipped {1, 3}, k = 1 maps to list index 2 and k = 2 to index 4. Each call
    // walks skipped, so it costs the number of skipped positions.
    const auto keptAt = [&](qsizetype k) {
        qsizetype i = k;
        for (const qsizetype position : skipped) {
            if (position > i)
                break;
            ++i;
        }
        return i;
    };
    std::vector<qsizetype> places;
    places.reserve(std::size_t(incoming.size()));
    qsizetype low = 0;
    // places[j] is the number of kept records that sort before or with incoming record j (an upper
    // bound); because incoming is sorted, low never decreases.
    for (KTStoreObject *object : std::as_const(incoming)) {
        qsizetype high = keptCount;
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (KTSortDescriptor::compareObjects(sorts, object, list.images.at(keptAt(middle))) < 0)
                high = middle;
            else
                low = middle + 1;
        }
        places.push_back(low);
    }

    // The new list: the kept records a block at a time, each run of incoming records at its place
    // with labels in the gap between its neighbours (beyond the ends, a gap further out).
    QList<KTImageMO *> merged(keptCount + incoming.size());
    std::vector<quint64> order;
    order.reserve(std::size_t(merged.size()));
    bool relabel = false;
    {
        KTImageMO **images = merged.data();
        KTImageMO *const *from = list.images.constData();
        qsizetype start = 0; // in the list
        qsizetype next = 0;  // in the incoming records
        std::size_t skip = 0;
        // Copies the kept records of the list up to position `end`.
        const auto copyUpTo = [&](qsizetype end) {
            while (start < end) {
                qsizetype stop = end;
                if (skip < skipped.size() && skipped[skip] < end)
                    stop = skipped[skip];
                images = std::copy(from + start, from + stop, images);
                order.insert(order.end(), list.order.begin() + start, list.order.begin() + stop);
                start = stop;
                // A skipped position exactly at start is stepped over; skipped is ascending and
                // unique, so skip advances once per position.
                if (start < end && skip < skipped.size() && skipped[skip] == start) {
                    ++start;
                    ++skip;
                }
            }
        };
        while (next < incoming.size()) {
            const qsizetype place = places[std::size_t(next)];
            // Copies the kept records before the one at place, or, past the last kept record, all
            // the rest.
            copyUpTo(place < keptCount ? keptAt(place) : count);
            // A run is the incoming records that share one place; they are labelled together, so
            // they divide one gap.
            qsizetype run = next;
            while (run < incoming.size() && places[std::size_t(run)] == place)
                ++run;
            const quint64 size = quint64(run - next);
            const bool atEnd = place == keptCount;
            const bool atStart = order.empty();
            // before is the label just written (the kept record before the run) and after is the
            // label of the kept record that follows it; 0 stands for no neighbour.
            const quint64 before = atStart ? 0 : order.back();
            const quint64 after = atEnd ? 0 : list.order[std::size_t(keptAt(place))];
            quint64 first = 0;
            quint64 step = kLabelGap;
            // With no kept record, labels start at kFirstLabel. Past the end they go a gap apart.
            // Before the first kept record, if there is room, the run ends a gap below it.
            // Otherwise the run divides the gap: before 2^62, after 2^62 + 2^32 and one record
            // give step 2^31 and label 2^62 + 2^31. A step of 0 means no room, and the labels are
            // dealt anew after the merge.
            if (atStart && atEnd)
                first = kFirstLabel;
            else if (atEnd)
                first = before + kLabelGap;
            else if (atStart && after > kLabelGap * (size + 1))
                first = after - kLabelGap * size;
            else {
                step = (after - before) / (size + 1);
                first = before + step;
                relabel = relabel || step == 0;
            }
            for (qsizetype i = next; i < run; ++i) {
                *images++ = static_cast<KTImageMO *>(incoming.at(i));
                order.push_back(first + step * quint64(i - next));
            }
            next = run;
        }
        // Copies the kept records after the last run, or all of them when nothing came in.
        copyUpTo(count);
    }

    // Re-sorted members can land exactly where they were; then the list and labels stay unchanged
    // and nothing is posted.
    if (additions.isEmpty() && removals.isEmpty() && merged == list.images)
        return false;

    // forget clears a path entry only while it still points at the leaving record, so a path an
    // addition takes over stays indexed to the addition.
    for (KTImageMO *image : std::as_const(removals)) {
        list.labels.remove(image);
        list.forget(image);
    }
    for (KTImageMO *image : std::as_const(additions))
        list.note(image, image->path());
    list.images = std::move(merged);
    list.order = std::move(order);
    // After a zero step every member is labelled anew. Otherwise only incoming records get labels:
    // incoming record i lands at merged index places[i] + i, the kept records before it plus the
    // incoming ones before it. Moved members overwrite their old labels.
    if (relabel) {
        list.relabel();
    } else {
        for (qsizetype i = 0; i < incoming.size(); ++i)
            list.labels.insert(static_cast<const KTImageMO *>(incoming.at(i)),
                               list.order[std::size_t(places[std::size_t(i)] + i)]);
    }
    // moved lists every staying updated member that was re-sorted, whether or not its place
    // changed.
    QList<KTImageMO *> moved;
    if (moves) {
        for (KTImageMO *image : std::as_const(stayingUpdates)) {
            if (!removalSet.contains(image))
                moved.append(image);
        }
    }
    post(filterID, KTFilteredListChangedInfo::userInfo(additions, removals, moved));
    return true;
}

// Binary search for the member's label in the ascending order vector; labels must be unique and
// ascending, which the labelling keeps. A non-member gets the default label and a meaningless
// position, so only members are passed.
qsizetype KTFilteredImageLists::List::positionOf(const KTImageMO *image) const
{
    const auto it = std::lower_bound(order.cbegin(), order.cend(), labels.value(image));
    return it - order.cbegin();
}

// May be called again for a member. The path entry is overwritten, and an empty but non-null path
// is still indexed. Pathless membership follows the path, with null or empty counting as pathless.
// totalSize moves by the difference: noted 100, now 150, it grows by 50. The entry for an old path
// is not removed when the path changes.
void KTFilteredImageLists::List::note(const KTImageMO *image, const QString &path)
{
    if (!path.isNull())
        paths.insert(path, image);
    if (path.isEmpty())
        pathless.insert(image);
    else
        pathless.remove(image);
    const auto size = qint64(image->size().value_or(0));
    qint64 &noted = sizes[image];
    totalSize += size - noted;
    noted = size;
}

// Removes the path entry only while it still points at this record, since another member may have
// taken the path. Taking the noted size out of sizes subtracts exactly what note added.
void KTFilteredImageLists::List::forget(const KTImageMO *image)
{
    const auto pathIt = paths.constFind(image->path());
    if (pathIt != paths.cend() && pathIt.value() == image)
        paths.erase(pathIt);
    pathless.remove(image);
    totalSize -= sizes.take(image);
}

// Deals labels from kFirstLabel, a gap apart, in list order: 1000 members end at kFirstLabel + 999
// × 2^32. All labels are cleared first, so non-members lose theirs.
void KTFilteredImageLists::List::relabel()
{
    labels.clear();
    labels.reserve(images.size());
    order.resize(std::size_t(images.size()));
    for (qsizetype i = 0; i < images.size(); ++i) {
        order[std::size_t(i)] = kFirstLabel + quint64(i) * kLabelGap;
        labels.insert(images.at(i), order[std::size_t(i)]);
    }
}

// A snapshot of the IDs, so callers may change m_filters while walking it.
QStringList KTFilteredImageLists::filterIDs() const
{
    QStringList ids;
    ids.reserve(qsizetype(m_filters.size()));
    for (const auto &[filterID, entry] : m_filters)
        ids.append(filterID);
    return ids;
}

// Labels are dealt before the notes, and the fetched order is taken as sorted without a check.
void KTFilteredImageLists::storeList(Entry &entry, QList<KTImageMO *> images)
{
    List list;
    list.images = std::move(images);
    list.relabel();
    list.paths.reserve(list.images.size());
    list.sizes.reserve(list.images.size());
    for (KTImageMO *image : std::as_const(list.images))
        list.note(image, image->path());
    entry.list = std::move(list);
}

// The notification's name is the filter ID, so observers subscribe per filter.
void KTFilteredImageLists::post(const QString &filterID, const QVariantMap &userInfo)
{
    KTNotificationCenter::defaultCenter().post(filterID, m_sender.data(), userInfo);
}

#include "KTSimilarGroupList.h"

#include "KTImageGroupMO.h"
#include "KTImageMO.h"

#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

const QString kSizeKey = QStringLiteral("size");

} // namespace

void KTSimilarGroupList::rebuild(const QList<KTImageGroupMO *> &groups, const QList<KTImageMO *> &grouped,
                                 const Order &order)
{
    // 1. A group the last full sort did not know makes the whole list sorted afresh.
    bool fullSort = !m_sortOrder.has_value() && !groups.isEmpty();
    if (m_sortOrder) {
        for (const KTImageGroupMO *group : groups) {
            if (!m_sortOrder->contains(group->groupID())) {
                fullSort = true;
                break;
            }
        }
    }
    // 2-5. Each group's images that are not rejected, in the mode's order: the catalogue keeps
    // the filter's list of every grouped image sorted by the mode's descriptors, so each group
    // takes its images in that order. The rejected test is made again here: inside a change that
    // is still being delivered (a resolution's notice) the list has not caught up yet.
    QHash<KTImageGroupMO *, qsizetype> recordOfGroup;
    recordOfGroup.reserve(groups.size());
    QList<KTSimilarGroupRecord> records;
    records.reserve(groups.size());
    m_sizeOfImages = 0;
    m_numberOfImages = 0;
    for (KTImageMO *image : grouped) {
        KTImageGroupMO *group = image->group();
        if (!group || group->isDeleted() || image->isDeleted() || image->rejected().value_or(false))
            continue;
        auto found = recordOfGroup.find(group);
        if (found == recordOfGroup.end()) {
            found = recordOfGroup.insert(group, records.size());
            KTSimilarGroupRecord record;
            record.group = group;
            record.groupID = group->groupID();
            records.append(std::move(record));
        }
        KTSimilarGroupRecord &record = records[*found];
        record.images.append(image);
        const quint64 size = image->size().value_or(0);
        record.groupSize += size;
        m_sizeOfImages += size;
        ++m_numberOfImages;
    }

    // 6-7. The order: the one of the last full sort, or a full sort by the first images (by the
    // group sizes for "size"). The catalogue's list is sorted by the mode's descriptors (object
    // id last), so the records, made in the order of their first images there, are already in
    // the order of a sort by their first images: no record is compared, nor read again (the sort
    // of 4,200 groups by their first images took 60 ms of the main thread).
    std::vector<qsizetype> positions(std::size_t(records.size()));
    std::iota(positions.begin(), positions.end(), 0);
    if (fullSort || !m_sortOrder) {
        if (order.sortKey == kSizeKey) {
            const bool ascending = order.ascending;
            std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
                const quint64 sa = records.at(a).groupSize;
                const quint64 sb = records.at(b).groupSize;
                return ascending ? sa < sb : sa > sb;
            });
        }
        QHash<QString, qsizetype> sortOrder;
        sortOrder.reserve(records.size());
        for (qsizetype position = 0; position < qsizetype(positions.size()); ++position) {
            KTSimilarGroupRecord &record = records[positions[std::size_t(position)]];
            record.place = position;
            sortOrder.insert(record.groupID, position);
        }
        m_sortOrder = std::move(sortOrder);
        m_orderOutOfDate = false;
    } else {
        for (KTSimilarGroupRecord &record : records)
            record.place = m_sortOrder->value(record.groupID);
        std::stable_sort(positions.begin(), positions.end(),
                         [&](qsizetype a, qsizetype b) { return records.at(a).place < records.at(b).place; });
        m_orderOutOfDate = true;
    }
    QList<KTSimilarGroupRecord> sorted;
    sorted.reserve(records.size());
    for (qsizetype index : positions)
        sorted.append(std::move(records[index]));
    m_groups = std::move(sorted);
    m_lastGrouped = grouped;
    m_lastLivingGroups = livingGroups(groups);
}

bool KTSimilarGroupList::updateImages(const QList<KTImageMO *> &joined, const QList<KTImageMO *> &listed,
                                      const ListAfterChange &list)
{
    if (!m_sortOrder)
        return false;
    // The groups to make again, each once: the images' groups now, and the listed groups that
    // held them (a group just resolved or deleted is named by its images' resolvedGroupID).
    QList<std::pair<QString, KTImageGroupMO *>> touched;
    QSet<QString> seen;
    const auto touch = [&](const QString &groupID, KTImageGroupMO *group) {
        if (!seen.contains(groupID)) {
            seen.insert(groupID);
            touched.append({groupID, group});
        }
    };
    for (KTImageMO *image : joined) {
        if (image->isDeleted())
            return false;
        if (KTImageGroupMO *group = image->group())
            touch(group->groupID(), group);
    }
    for (KTImageMO *image : listed) {
        if (image->isDeleted())
            return false;
        KTImageGroupMO *group = image->group();
        if (group)
            touch(group->groupID(), group);
        std::optional<qsizetype> holder;
        for (const QString &groupID : {group ? group->groupID() : QString(), image->resolvedGroupID()}) {
            const std::optional<qsizetype> index = indexOf(groupID);
            if (index && m_groups.at(*index).images.records().contains(image)) {
                holder = index;
                break;
            }
        }
        if (!holder)
            return false;
        const KTSimilarGroupRecord &record = m_groups.at(*holder);
        touch(record.groupID, record.group.get());
    }
    for (const auto &[groupID, group] : std::as_const(touched)) {
        if (!place(groupID,
                   group && !group->isDeleted() ? recordOf(group, list.descriptors) : KTSimilarGroupRecord()))
            return false;
    }
    m_orderOutOfDate = true;
    return countAgrees(list);
}

bool KTSimilarGroupList::updateGroups(const QList<KTImageGroupMO *> &inserted,
                                      const QList<KTImageGroupMO *> &deleted, const ListAfterChange &list)
{
    if (!m_sortOrder)
        return false;
    // A deleted group's images left the list with their link to it, and the list's update took
    // its record out; images that went to another group at once leave the count short.
    for (KTImageGroupMO *group : deleted) {
        if (!place(group->groupID(), KTSimilarGroupRecord()))
            return false;
    }
    for (KTImageGroupMO *group : inserted) {
        // A group the last full sort did not know, listed or not, has the list sorted afresh.
        const QString groupID = group->groupID();
        if (!m_sortOrder->contains(groupID))
            return false;
        if (!group->isDeleted() && !place(groupID, recordOf(group, list.descriptors)))
            return false;
    }
    if (!inserted.isEmpty() || !deleted.isEmpty())
        m_orderOutOfDate = true;
    return countAgrees(list);
}

KTSimilarGroupRecord KTSimilarGroupList::recordOf(KTImageGroupMO *group,
                                                  const QList<KTSortDescriptor> &descriptors)
{
    QList<KTStoreObject *> images;
    for (KTImageMO *image : group->images()) {
        if (!image->isDeleted() && !image->rejected().value_or(false))
            images.append(image);
    }
    KTSortDescriptor::sortObjects(images, descriptors);
    KTSimilarGroupRecord record;
    record.group = group;
    record.groupID = group->groupID();
    for (KTStoreObject *object : std::as_const(images)) {
        auto *image = static_cast<KTImageMO *>(object);
        record.images.append(image);
        record.groupSize += image->size().value_or(0);
    }
    return record;
}

bool KTSimilarGroupList::place(const QString &groupID, KTSimilarGroupRecord record)
{
    const std::optional<qsizetype> index = indexOf(groupID);
    if (index) {
        const KTSimilarGroupRecord &old = m_groups.at(*index);
        m_numberOfImages -= quint64(old.images.size());
        m_sizeOfImages -= old.groupSize;
    }
    const qsizetype count = record.images.size();
    if (count == 0) {
        if (index)
            m_groups.removeAt(*index);
        return true;
    }
    const auto place = m_sortOrder->constFind(groupID);
    if (place == m_sortOrder->constEnd())
        return false;
    record.place = *place;
    m_numberOfImages += quint64(count);
    m_sizeOfImages += record.groupSize;
    if (index) {
        m_groups[*index] = std::move(record);
    } else {
        const auto at = std::lower_bound(
            m_groups.begin(), m_groups.end(), record.place,
            [](const KTSimilarGroupRecord &listed, qsizetype value) { return listed.place < value; });
        m_groups.insert(at, std::move(record));
    }
    return true;
}

bool KTSimilarGroupList::countAgrees(const ListAfterChange &list) const
{
    return list.count && quint64(*list.count) == m_numberOfImages;
}

bool KTSimilarGroupList::differsFrom(const QList<KTImageGroupMO *> &groups,
                                     const QList<KTImageMO *> &grouped) const
{
    // The kept list answers the catalogue's list itself until some record goes; then it is a list
    // of its own, and the mode rebuilds.
    const QList<KTImageMO *> last = m_lastGrouped.records();
    if (grouped.constData() != last.constData() || grouped.size() != last.size())
        return true;
    return livingGroups(groups) != m_lastLivingGroups;
}

std::vector<KTObjectID> KTSimilarGroupList::livingGroups(const QList<KTImageGroupMO *> &groups)
{
    std::vector<KTObjectID> living;
    for (KTImageGroupMO *group : groups) {
        if (!group->isDeleted())
            living.push_back(group->objectID());
    }
    std::sort(living.begin(), living.end());
    return living;
}

void KTSimilarGroupList::clear()
{
    m_groups.clear();
    m_lastGrouped.clear();
    m_lastLivingGroups.clear();
    m_numberOfImages = 0;
    m_sizeOfImages = 0;
}

QList<KTImageMO *> KTSimilarGroupList::imagesOf(qsizetype index) const
{
    if (index < 0 || index >= m_groups.size())
        return {};
    return m_groups.at(index).images.records();
}

std::optional<qsizetype> KTSimilarGroupList::indexOf(const QString &groupID) const
{
    // The list ascends by the places of the last full sort, which holds every listed group.
    if (groupID.isEmpty() || !m_sortOrder)
        return std::nullopt;
    const auto place = m_sortOrder->constFind(groupID);
    if (place == m_sortOrder->constEnd())
        return std::nullopt;
    const auto at = std::lower_bound(
        m_groups.cbegin(), m_groups.cend(), *place,
        [](const KTSimilarGroupRecord &listed, qsizetype value) { return listed.place < value; });
    if (at == m_groups.cend() || at->place != *place)
        return std::nullopt;
    return qsizetype(at - m_groups.cbegin());
}

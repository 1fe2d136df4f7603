#include "KTSimilarGroupList.h"

#include "KTImageGroupMO.h"
#include "KTImageMO.h"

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
    // group sizes for "size").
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
        } else {
            std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
                return KTSortDescriptor::compareObjects(order.descriptors,
                                                        records.at(a).images.records().constFirst(),
                                                        records.at(b).images.records().constFirst()) < 0;
            });
        }
        QHash<QString, qsizetype> sortOrder;
        sortOrder.reserve(records.size());
        for (qsizetype position = 0; position < qsizetype(positions.size()); ++position)
            sortOrder.insert(records.at(positions[std::size_t(position)]).groupID, position);
        m_sortOrder = std::move(sortOrder);
        m_orderOutOfDate = false;
    } else {
        std::vector<qsizetype> stored(std::size_t(records.size()));
        for (qsizetype index = 0; index < records.size(); ++index)
            stored[std::size_t(index)] = m_sortOrder->value(records.at(index).groupID);
        std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
            return stored[std::size_t(a)] < stored[std::size_t(b)];
        });
        m_orderOutOfDate = true;
    }
    QList<KTSimilarGroupRecord> sorted;
    sorted.reserve(records.size());
    for (qsizetype index : positions)
        sorted.append(std::move(records[index]));
    m_groups = std::move(sorted);
    m_lastGrouped = grouped;
    m_lastLivingGroups = livingGroups(groups);

    // 8.
    m_indexOfGroupID.clear();
    m_indexOfGroupID.reserve(m_groups.size());
    for (qsizetype position = 0; position < m_groups.size(); ++position)
        m_indexOfGroupID.insert(m_groups.at(position).groupID, position);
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
    m_indexOfGroupID.clear();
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
    const auto found = m_indexOfGroupID.constFind(groupID);
    if (found == m_indexOfGroupID.constEnd())
        return std::nullopt;
    return *found;
}

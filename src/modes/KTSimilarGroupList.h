#pragma once

#include "KTRecordRef.h"
#include "KTSortDescriptor.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

class KTImageGroupMO;
class KTImageMO;

/// One listed similar group: its images that are not rejected in the mode's order ("Images"),
/// its record ("Group") and the bytes of those images ("GroupSize").
struct KTSimilarGroupRecord
{
    KTRecordList<KTImageMO> images;
    KTRecordRef<KTImageGroupMO> group;
    quint64 groupSize = 0;
    /// The record's groupID, read once.
    QString groupID;
};

/// The list of similar groups the similar-groups mode shows, built from the catalogue's groups and
/// its sorted list of grouped images, with its totals and the position of each group by its
/// identifier.
///
/// Order: the groups are sorted in full (by their first image, or by their size for "size") when
/// the list has no order yet, when a group appears that the last full sort did not know, and after
/// forgetOrder(); otherwise every group keeps the place the last full sort gave it.
///
/// Threading: a plain value of one mode; main thread, like the records it reads.
class KTSimilarGroupList
{
public:
    /// How a full sort orders the groups.
    struct Order
    {
        QString sortKey;
        bool ascending = true;
        /// For any key but "size": the descriptors comparing the groups' first images.
        QList<KTSortDescriptor> descriptors;
    };

    /// Rebuilds the list from the catalogue's `groups` and `grouped`, the images of every group in
    /// the mode's order (the ones deleted or rejected meanwhile are left out).
    void rebuild(const QList<KTImageGroupMO *> &groups, const QList<KTImageMO *> &grouped,
                 const Order &order);
    /// Whether the catalogue's lists differ from those of the last rebuild (`grouped` compared by
    /// identity: a copy shares the catalogue's list until the catalogue changes it).
    bool differsFrom(const QList<KTImageGroupMO *> &groups, const QList<KTImageMO *> &grouped) const;
    /// The next rebuild sorts in full.
    void forgetOrder() { m_sortOrder.reset(); }
    void clear();

    const QList<KTSimilarGroupRecord> &groups() const { return m_groups; }
    qsizetype size() const { return m_groups.size(); }
    bool isEmpty() const { return m_groups.isEmpty(); }
    /// The images of group `index`; empty for an index out of range.
    QList<KTImageMO *> imagesOf(qsizetype index) const;
    /// The position of the group `groupID`, if listed.
    std::optional<qsizetype> indexOf(const QString &groupID) const;
    /// Whether the last rebuild kept the order of an earlier full sort.
    bool isOrderOutOfDate() const { return m_orderOutOfDate; }
    quint64 numberOfImages() const { return m_numberOfImages; }
    quint64 sizeOfImages() const { return m_sizeOfImages; }

private:
    static std::vector<KTObjectID> livingGroups(const QList<KTImageGroupMO *> &groups);

    QList<KTSimilarGroupRecord> m_groups;
    // What the list was built from: the catalogue's list (compared by identity) and the ids of
    // the living groups.
    KTRecordList<KTImageMO> m_lastGrouped;
    std::vector<KTObjectID> m_lastLivingGroups;
    QHash<QString, qsizetype> m_indexOfGroupID;
    // The position of each group in the last full sort.
    std::optional<QHash<QString, qsizetype>> m_sortOrder;
    bool m_orderOutOfDate = false;
    quint64 m_numberOfImages = 0;
    quint64 m_sizeOfImages = 0;
};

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
    /// The group's place in the order of the last full sort: the list ascends by it.
    qsizetype place = 0;
};

/// The list of similar groups the similar-groups mode shows, built from the catalogue's groups and
/// its sorted list of grouped images, with its totals and the position of each group by its
/// identifier.
///
/// Order: the groups are sorted in full (by their first image, or by their size for "size") when
/// the list has no order yet, when a group appears that the last full sort did not know, and after
/// forgetOrder(); otherwise every group keeps the place the last full sort gave it. A full sort by
/// the first images compares no records: the groups come in that order from the catalogue's list.
///
/// Updates: a change can be applied group by group instead of by a rebuild, from the images it
/// made join, leave or move in the catalogue's list and the group records it inserted and
/// deleted. Only those images' groups are made again and put back at their places, as a rebuild in
/// the kept order would; an update answers false when it cannot be sure to (a group the last full
/// sort did not know, a deleted image, an image whose listed group cannot be found, a count of
/// listed images that then differs from the catalogue's list), and the list is then to be rebuilt.
///
/// Threading: a plain value of one mode; main thread, like the records it reads.
class KTSimilarGroupList
{
public:
    /// How a full sort orders the groups: by their sizes for "size", else by their first images
    /// in the mode's order.
    struct Order
    {
        QString sortKey;
        bool ascending = true;
    };

    /// Rebuilds the list from the catalogue's `groups` and `grouped`, the images of every group in
    /// the mode's order (the ones deleted or rejected meanwhile are left out): the catalogue's
    /// list sorted by the mode's descriptors, whose order a full sort by the first images keeps.
    void rebuild(const QList<KTImageGroupMO *> &groups, const QList<KTImageMO *> &grouped,
                 const Order &order);
    /// Whether the catalogue's lists differ from those of the last rebuild (`grouped` compared by
    /// identity: a copy shares the catalogue's list until the catalogue changes it).
    bool differsFrom(const QList<KTImageGroupMO *> &groups, const QList<KTImageMO *> &grouped) const;
    /// The next rebuild sorts in full.
    void forgetOrder() { m_sortOrder.reset(); }
    /// Whether the list has an order to keep (updates need one).
    bool hasOrder() const { return m_sortOrder.has_value(); }

    /// The catalogue's list after a change: its order (the filter's descriptors) and its size.
    struct ListAfterChange
    {
        QList<KTSortDescriptor> descriptors;
        std::optional<qsizetype> count;
    };
    /// Makes the groups of `joined` images (not listed before) and of `listed` ones (that left the
    /// list or moved in it) again and puts them in their places. False when it cannot be sure to
    /// (the list may be left half done: rebuild it).
    bool updateImages(const QList<KTImageMO *> &joined, const QList<KTImageMO *> &listed,
                      const ListAfterChange &list);
    /// The same for the group records a change inserted and deleted.
    bool updateGroups(const QList<KTImageGroupMO *> &inserted, const QList<KTImageGroupMO *> &deleted,
                      const ListAfterChange &list);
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
    /// The group's images that are not rejected, in the order of `descriptors`.
    static KTSimilarGroupRecord recordOf(KTImageGroupMO *group, const QList<KTSortDescriptor> &descriptors);
    /// Replaces, inserts or (for a record without images) removes the group `groupID`. False for
    /// a group the last full sort did not know.
    bool place(const QString &groupID, KTSimilarGroupRecord record);
    /// Whether the listed images are exactly as many as the catalogue's list holds.
    bool countAgrees(const ListAfterChange &list) const;

    QList<KTSimilarGroupRecord> m_groups;
    // What the list was built from: the catalogue's list (compared by identity) and the ids of
    // the living groups.
    KTRecordList<KTImageMO> m_lastGrouped;
    std::vector<KTObjectID> m_lastLivingGroups;
    // The position of each group in the last full sort.
    std::optional<QHash<QString, qsizetype>> m_sortOrder;
    bool m_orderOutOfDate = false;
    quint64 m_numberOfImages = 0;
    quint64 m_sizeOfImages = 0;
};

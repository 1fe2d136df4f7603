#pragma once

#include "KTRecordRef.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <set>

class KTImageMO;

/// The selection of a review mode kept a second time, by file path, so that it outlives every
/// rebuild of the mode's list: the position of each listed image's path, and the paths of the
/// images selected and active when the selection last changed. After a rebuild the positions are
/// found again from the paths. An image without a path is listed but cannot be found again.
/// A list given with a locator (the catalogue's filtered list it came from) finds a path's
/// position at the cost of one look-up; otherwise the positions are mapped once per list.
///
/// The list is kept through the records' handles, or read from the holder that keeps it so (the
/// mode's own list, KTModeSelection): a record deleted or freed since it was given (an image
/// trashed, a session cleared) has left it, and the positions are those of the live records,
/// mapped again once some record went.
///
/// Threading: a plain value of one mode; main thread, like the records it reads.
class KTPathSelection
{
public:
    /// Indexes into the list and the active one (none: no active image).
    struct Selection
    {
        std::set<qsizetype> indexes;
        std::optional<qsizetype> active;
    };

    /// Finds the position of `path` in `images` without a map: -1 when the path is not listed,
    /// nothing when it cannot tell for that list.
    using Locator =
        std::function<std::optional<qsizetype>(const QList<KTImageMO *> &images, const QString &path)>;

    /// Answers the live records of the list its holder keeps, in display order.
    using Source = std::function<QList<KTImageMO *>()>;

    /// The positions of the paths of `images` (the list in display order, kept through handles).
    /// With a locator they are asked of it, and the map is made only when it cannot tell (or the
    /// map is asked for).
    void setImages(const QList<KTImageMO *> &images, Locator locator = {});
    /// The same for the list a holder keeps through handles, read from `source` when a position is
    /// asked for (nothing is copied); the holder gives it again whenever it takes another list.
    void setImages(Source source, Locator locator);
    void clear();
    const QHash<QString, qsizetype> &pathToIndexMap() const;
    /// The position of `image` by its path; none for null, a record without a path or one not listed.
    std::optional<qsizetype> indexOf(const KTImageMO *image) const;

    /// Remembers the paths of the indexes of `selection` inside `images`, and of the active one.
    void remember(const QList<KTImageMO *> &images, const Selection &selection);
    const QSet<QString> &selectedPaths() const { return m_selectedPaths; }
    QString activePath() const { return m_activePath; }

    /// The remembered paths found in the list: their positions, and the active one's (the lowest
    /// of them when the active path is not among them).
    Selection findRemembered() const;
    /// `selection` inside a list of `count` images: positions past the end dropped, the first
    /// image when none is left, the lowest selected one active when the active one is not
    /// selected. Nothing (no active image) for an empty list.
    static Selection clipped(const Selection &selection, qsizetype count);

private:
    std::optional<qsizetype> indexOfPath(const QString &path) const;
    /// The live records of the list.
    QList<KTImageMO *> images() const;
    void makeMap() const;
    bool isMapCurrent() const;

    KTRecordList<KTImageMO> m_images;
    Source m_source;
    Locator m_locator;
    mutable QHash<QString, qsizetype> m_pathToIndex;
    mutable bool m_mapMade = true;
    // The records' lifetime epoch (KTStoreObject::lifetimeEpoch()) the map was made at: a record
    // deleted, brought back or freed since may have moved the positions.
    mutable quint64 m_mapEpoch = 0;
    QSet<QString> m_selectedPaths;
    QString m_activePath;
};

#pragma once

#include "KTRecordRef.h"
#include "KTSelectionModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <set>

class KTImageMO;

/// The list a review mode shows and the selection in it: the image records in display order
/// (kept through their handles), the selected positions and the active (focused) one, and, in
/// the group modes, the selected group. Positions past the end of the list are skipped: a list
/// may shrink under its selection, and the mode finds the selection again after a rebuild.
///
/// The positions live in the mode's one selection model, which the mode's lists (its grid and
/// the strip under its viewer) share: whatever changes them, every view shows it, and nothing
/// is copied from one to the other.
///
/// Threading: main thread, like the records and the model.
class KTModeSelection
{
public:
    /// Over `model`, which must outlive it; changes made here are announced as made by `origin`.
    KTModeSelection(KTSelectionModel &model, QObject *origin);

    /// The live records, in display order.
    QList<KTImageMO *> images() const;
    void setImages(const QList<KTImageMO *> &images);
    /// The record at `index`, or null past the end.
    KTImageMO *imageAt(qsizetype index) const;

    const std::set<qsizetype> &indexes() const { return m_model.selection().indexes(); }
    void setIndexes(const std::set<qsizetype> &indexes);
    std::optional<qsizetype> activeIndex() const { return m_model.selection().active(); }
    void setActiveIndex(std::optional<qsizetype> index);
    KTSelectionModel &model() const { return m_model; }
    std::optional<qsizetype> groupIndex() const { return m_groupIndex; }
    void setGroupIndex(std::optional<qsizetype> index) { m_groupIndex = index; }

    /// The record at the active index, or null (none, past the end, empty list).
    KTImageMO *activeImage() const;
    /// Calls `block` with each selected record in ascending position order, `isActive` true for
    /// the active one, until it sets `stop`; positions past the end are skipped.
    void
    enumerateSelected(const std::function<void(KTImageMO *image, bool isActive, bool &stop)> &block) const;
    /// The selected records, in position order.
    QList<KTImageMO *> selectedImages() const;
    /// The number of selected positions inside the list.
    qsizetype selectedCount() const;
    /// What a button shows for the selection: the count for two or more, else nothing.
    QString countBadge() const;

private:
    KTRecordList<KTImageMO> m_images;
    KTSelectionModel &m_model;
    QObject *m_origin;
    std::optional<qsizetype> m_groupIndex;
};

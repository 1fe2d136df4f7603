#pragma once

#include "KTImageSelection.h"

#include <QObject>

#include <optional>
#include <set>

/// The one selection of a list of images that several views show and a review mode acts on: a
/// mode's group grid and its strip under the viewer, a list and its strip. The views read and
/// change it in place and announce what they changed; every view that shows it, and the mode,
/// observe it (changed()), so no view keeps a copy of its own to be kept equal by hand.
///
/// Threading: main thread only.
class KTSelectionModel : public QObject
{
    Q_OBJECT
public:
    /// Empty: no image selected, none active.
    explicit KTSelectionModel(QObject *parent = nullptr);
    ~KTSelectionModel() override;

    const KTImageSelection &selection() const { return m_selection; }
    /// For a change in place; announce() it when done.
    KTImageSelection &mutableSelection() { return m_selection; }
    /// Emits changed(origin) when the selected indexes or the active one differ from what was
    /// last announced (the anchor of a Shift run is no change).
    void announce(QObject *origin);
    /// Replaces the selection and announces it.
    void set(const std::set<qsizetype> &indexes, std::optional<qsizetype> active, QObject *origin);

signals:
    /// The selection changed; `origin` is who changed it (a view, a mode, or null).
    void changed(QObject *origin);

private:
    KTImageSelection m_selection;
    std::set<qsizetype> m_announcedIndexes;
    std::optional<qsizetype> m_announcedActive;
};

#pragma once

#include "KTPathSelection.h"

#include <QList>

#include <optional>
#include <utility>

class KTImageMO;

/// The rules of the selection inside a group mode's selected group, and its memory by path: after
/// the list is rebuilt, or another group is shown, the remembered images are found again; the
/// selection stays inside the group, never empty while the group is not; "Compare" shows a pair.
/// The mode applies what the rules answer to its one selection.
///
/// Threading: a plain value of one mode; main thread, like the records it reads.
class KTGroupImageSelection
{
public:
    using Selection = KTPathSelection::Selection;

    /// The selected group's images, in display order (none: no group).
    void setImages(const QList<KTImageMO *> &images) { m_paths.setImages(images); }
    void clear() { m_paths.clear(); }
    /// The position of `image` in the group by its path; none when the group does not list it.
    std::optional<qsizetype> indexOf(const KTImageMO *image) const { return m_paths.indexOf(image); }
    /// Remembers `selection` of `images` by path.
    void remember(const QList<KTImageMO *> &images, const Selection &selection)
    {
        m_paths.remember(images, selection);
    }
    const KTPathSelection &paths() const { return m_paths; }

    /// What follows a change of the group's list: the remembered images found again (after a
    /// switch to another group the ones found alone, possibly none; otherwise `current` when none
    /// is found), inside the `count` images of the group, the first one when nothing is left, and
    /// while `comparing` the pair of the active image and the lowest other one (of the selection
    /// when it has more than two, else of the group).
    enum class Change
    {
        SameGroup,
        OtherGroup,
    };
    Selection validated(const Selection &current, qsizetype count, Change change, bool comparing) const;
    /// The listed ones of `images` with `active` active (the lowest of them alone with
    /// `onlyFirst`); none when the group does not list `active`.
    std::optional<Selection> selectionOf(const QList<KTImageMO *> &images, const KTImageMO *active,
                                         bool onlyFirst) const;
    /// The pair "Compare" shows for `selection`: the active image, then the other one; none unless
    /// exactly two are selected, the active one among them.
    static std::optional<std::pair<qsizetype, qsizetype>> comparedPair(const Selection &selection);

private:
    KTPathSelection m_paths;
};

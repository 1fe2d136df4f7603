/*
 * Applies the selection rules of a group mode on top of m_paths, a KTPathSelection that remembers
 * images by path. validated settles a selection after the group's list changes, selectionOf builds
 * one from given images, and comparedPair picks the pair that "Compare" shows. Indexes are kept in
 * order, so begin() is the lowest one.
 */
#include "KTGroupImageSelection.h"

#include <iterator>

KTGroupImageSelection::Selection KTGroupImageSelection::validated(const Selection &current, qsizetype count,
                                                                  Change change, bool comparing) const
{
    const Selection found = m_paths.findRemembered();
    // After a switch to another group, what memory finds is taken even when it is empty. In the
    // same group, current is used only when nothing remembered is found.
    const bool takesFound = change == Change::OtherGroup || !found.indexes.empty();
    Selection selection = KTPathSelection::clipped(takesFound ? found : current, count);
    if (!comparing || !selection.active)
        return selection;
    // Comparing needs at least two images in the group, so the index filled in below always
    // exists.
    Q_ASSERT(count >= 2);
    const qsizetype active = *selection.active;
    if (selection.indexes.size() == 1) {
        // One image is selected: it is paired with index 0, or with index 1 when it is 0 itself.
        // For example, active 3 gives {3,0} and active 0 gives {0,1}.
        selection.indexes = {active, active == 0 ? 1 : 0};
    } else if (selection.indexes.size() > 2) {
        // The partner is the lowest selected index other than the active one. For example, {1,4,6}
        // with active 1 gives 4, and with active 6 gives 1.
        const qsizetype other = *selection.indexes.begin() == active ? *std::next(selection.indexes.begin())
                                                                     : *selection.indexes.begin();
        selection.indexes = {active, other};
    }
    return selection;
}

std::optional<KTGroupImageSelection::Selection>
KTGroupImageSelection::selectionOf(const QList<KTImageMO *> &images, const KTImageMO *active,
                                   bool onlyFirst) const
{
    const std::optional<qsizetype> activeIndex = m_paths.indexOf(active);
    if (!activeIndex)
        return std::nullopt;
    // The given images of the group; the others are skipped.
    Selection selection{{}, activeIndex};
    for (const KTImageMO *image : images) {
        if (const std::optional<qsizetype> index = m_paths.indexOf(image))
            selection.indexes.insert(*index);
    }
    // The lowest listed index becomes the only selected one and the active one. When none of the
    // images is listed, the active index found by path stays and the set stays empty.
    if (onlyFirst && !selection.indexes.empty()) {
        selection.active = *selection.indexes.begin();
        selection.indexes = {*selection.active};
    }
    return selection;
}

std::optional<std::pair<qsizetype, qsizetype>> KTGroupImageSelection::comparedPair(const Selection &selection)
{
    const std::optional<qsizetype> active = selection.active;
    if (selection.indexes.size() != 2 || !active || !selection.indexes.contains(*active))
        return std::nullopt;
    // The set is ordered, so the partner is whichever end is not the active index.
    const qsizetype other =
        *selection.indexes.begin() == *active ? *selection.indexes.rbegin() : *selection.indexes.begin();
    return std::make_pair(*active, other);
}

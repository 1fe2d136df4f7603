/*
 * Tests for KTGroupImageSelection, which maps a selection of positions onto a group's image list.
 * For validated, each case remembers positions against one of two four-image groups, hands the
 * selection the group's list with setImages, and compares the result's positions and active index.
 * A second test covers selectionOf, which filters a handed-over set of images down to the listed
 * ones, and comparedPair, which accepts only a two-image selection holding its active index.
 */
#include "KTGroupImageSelection.h"

#include "KTImageMO.h"
#include "KTListsFixtures.h"

#include <gtest/gtest.h>

namespace {

using Selection = KTGroupImageSelection::Selection;
using Change = KTGroupImageSelection::Change;

/// A group of `count` images with their paths.
QList<KTImageMO *> makeGroup(KTListsSession &session, int count, const QString &prefix)
{
    QList<KTImageMO *> group;
    // Each image is named prefix plus its index, "g0".."g3" or "e0".."e3", so the two groups in a
    // case never share a name.
    for (int i = 0; i < count; ++i)
        group.append(session.addImage(prefix + QString::number(i)));
    return group;
}

// What the selection becomes after the group's list changed: the remembered images found again,
// else the selection as it was (the same group) or nothing (another group), inside the group, and
// in "Compare" the pair of the active image and the lowest other one.
TEST(KTGroupImageSelectionTest, ListChangesKeepTheRememberedImagesInsideTheGroupAndComparePairs)
{
    struct Case
    {
        const char *name;
        Selection remembered;       // of the old list
        bool rememberedIsElsewhere; // the remembered images left the group
        Selection current;
        Change change;
        bool comparing;
        Selection expected;
    };
    // In the last row the remembered {1, 2, 3} with 3 active keeps 3 and the lowest other
    // position, 1, giving {1, 3}. In the row before it, 0 is active, so its partner is 1.
    const Case cases[] = {
        {"found again", {{1, 3}, 3}, false, {{0}, 0}, Change::SameGroup, false, {{1, 3}, 3}},
        {"gone, same group keeps the positions",
         {{1}, 1},
         true,
         {{2, 9}, 9},
         Change::SameGroup,
         false,
         {{2}, 2}},
        {"gone, other group starts on the first",
         {{1}, 1},
         true,
         {{2}, 2},
         Change::OtherGroup,
         false,
         {{0}, 0}},
        {"compare completes a single image", {{2}, 2}, false, {}, Change::SameGroup, true, {{0, 2}, 2}},
        {"compare completes the first image", {{0}, 0}, false, {}, Change::SameGroup, true, {{0, 1}, 0}},
        {"compare keeps the active and the lowest other",
         {{1, 2, 3}, 3},
         false,
         {},
         Change::SameGroup,
         true,
         {{1, 3}, 3}},
    };
    for (const Case &c : cases) {
        // A fresh session per case, so no case sees images added by the one before it.
        KTListsSession session;
        const QList<KTImageMO *> group = makeGroup(session, 4, QStringLiteral("g"));
        const QList<KTImageMO *> elsewhere = makeGroup(session, 4, QStringLiteral("e"));
        KTGroupImageSelection selection;
        // Remembering against the "e" group leaves none of the remembered images in the list
        // handed over next.
        selection.remember(c.rememberedIsElsewhere ? elsewhere : group, c.remembered);
        selection.setImages(group);
        const Selection result = selection.validated(c.current, group.size(), c.change, c.comparing);
        EXPECT_EQ(result.indexes, c.expected.indexes) << c.name;
        EXPECT_EQ(result.active, c.expected.active) << c.name;
    }
}

TEST(KTGroupImageSelectionTest, ImagesToSelectAreTheListedOnesAroundAListedActiveImage)
{
    KTListsSession session;
    const QList<KTImageMO *> group = makeGroup(session, 4, QStringLiteral("g"));
    KTImageMO *stranger = session.addImage(QStringLiteral("stranger"));
    KTGroupImageSelection selection;
    selection.setImages(group);

    // The stranger is dropped and group[3] stays active, leaving positions {1, 3}.
    const std::optional<Selection> some =
        selection.selectionOf({group[3], stranger, group[1]}, group[3], false);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->indexes, (std::set<qsizetype>{1, 3}));
    EXPECT_EQ(some->active, 3);
    // With the flag set, only the lowest listed position remains and it becomes active, although
    // group[3] was named active.
    const std::optional<Selection> first = selection.selectionOf({group[3], group[1]}, group[3], true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->indexes, (std::set<qsizetype>{1}));
    EXPECT_EQ(first->active, 1);
    EXPECT_FALSE(selection.selectionOf({group[0]}, stranger, false))
        << "the active image is not in the group";

    // The pair comes back as (active, other).
    EXPECT_EQ(KTGroupImageSelection::comparedPair({{1, 3}, 3}), std::make_pair(qsizetype(3), qsizetype(1)));
    EXPECT_FALSE(KTGroupImageSelection::comparedPair({{1, 2, 3}, 3})) << "more than a pair";
    EXPECT_FALSE(KTGroupImageSelection::comparedPair({{1, 2}, 3})) << "the active one outside the pair";
}

} // namespace

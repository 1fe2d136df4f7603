#include "KTPathSelection.h"

#include "KTImageMO.h"
#include "KTListsFixtures.h"
#include "KTObjectContext.h"
#include "KTRecordRef.h"

#include <gtest/gtest.h>

namespace {

using Selection = KTPathSelection::Selection;

QList<KTImageMO *> makeList(KTListsSession &session, int count)
{
    QList<KTImageMO *> images;
    for (int i = 0; i < count; ++i)
        images.append(session.addImage(QStringLiteral("p") + QString::number(i)));
    return images;
}

/// Deletes `image` and frees it, as the end of a session's clearing does.
void deleteAndFree(KTListsSession &session, KTImageMO *image)
{
    const KTRecordRef<KTImageMO> ref(image);
    session.context->deleteObject(image);
    session.process();
    ASSERT_GE(session.context->releaseDeletedObjects(), 1u);
    ASSERT_TRUE(ref.isGone());
}

} // namespace

// A record of the list freed before the positions are asked for (a mode hidden while its images
// were trashed or its session cleared keeps its list until it is shown again): the positions are
// those of the live records, and nothing reads the freed one, however the list was given.
TEST(KTPathSelectionTest, ARecordFreedWhileListedLeavesTheList)
{
    enum class Given
    {
        WithALocatorThatCannotTell, // mapped on the first question, after the free
        MappedAtOnce,               // mapped before the free, mapped again after it
        ReadFromItsHolder,          // the holder keeps the list through handles
    };
    for (Given given : {Given::WithALocatorThatCannotTell, Given::MappedAtOnce, Given::ReadFromItsHolder}) {
        SCOPED_TRACE(int(given));
        KTListsSession session;
        const QList<KTImageMO *> images = makeList(session, 4);
        const QString gone = images[1]->path();
        const KTPathSelection::Locator cannotTell = [](const QList<KTImageMO *> &, const QString &) {
            return std::optional<qsizetype>();
        };
        const KTRecordList<KTImageMO> holder(images);
        KTPathSelection paths;
        switch (given) {
        case Given::WithALocatorThatCannotTell:
            paths.setImages(images, cannotTell);
            break;
        case Given::MappedAtOnce:
            paths.setImages(images);
            EXPECT_EQ(paths.indexOf(images[3]), 3);
            break;
        case Given::ReadFromItsHolder:
            paths.setImages([&] { return holder.records(); }, cannotTell);
            break;
        }
        paths.remember(images, {{1, 3}, 3});

        deleteAndFree(session, images[1]);

        EXPECT_EQ(paths.indexOf(images[3]), 2);
        EXPECT_EQ(paths.pathToIndexMap().size(), 3);
        EXPECT_FALSE(paths.pathToIndexMap().contains(gone));
        const Selection found = paths.findRemembered();
        EXPECT_EQ(found.indexes, std::set<qsizetype>{2});
        EXPECT_EQ(found.active, 2);
        paths.clear();
        EXPECT_FALSE(paths.indexOf(images[3]));
    }
}

// The locator is handed the list it was given, the very QList, while no record of it goes (so
// that the catalogue recognises its own list), also when records of other lists go.
TEST(KTPathSelectionTest, TheLocatorIsHandedTheListItWasGiven)
{
    KTListsSession session;
    const QList<KTImageMO *> images = makeList(session, 2);
    KTImageMO *stranger = session.addImage(QStringLiteral("stranger"));
    int recognised = 0;
    KTPathSelection paths;
    paths.setImages(images,
                    [&](const QList<KTImageMO *> &list, const QString &path) -> std::optional<qsizetype> {
                        if (list.constData() != images.constData())
                            return std::nullopt;
                        ++recognised;
                        return path == images[1]->path() ? 1 : -1;
                    });
    EXPECT_EQ(paths.indexOf(images[1]), 1);
    deleteAndFree(session, stranger);
    EXPECT_EQ(paths.indexOf(images[1]), 1);
    EXPECT_EQ(recognised, 2);
}

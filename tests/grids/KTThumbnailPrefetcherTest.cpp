#include "KTThumbnailPrefetcher.h"

#include "KTCatalogModel.h"
#include "KTEntitiesManager.h"
#include "KTGridTestSession.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTObjectContext.h"
#include "KTRecordRef.h"
#include "KTThumbnailEntity.h"

#include <gtest/gtest.h>

namespace {

constexpr double kSize = 200;

/// Three photos whose thumbnail work waits until the session opens it, and a prefetcher.
struct KTThumbnailPrefetcherTest : ::testing::Test
{
    bool isMadeAhead(const QString &uuid) const
    {
        return session.entities().isEntityInTheMaking(KTEntityClass::of<KTThumbnailEntity>(), uuid,
                                                      {{kThumbnailSizeKey, kSize}});
    }
    /// Deletes and frees `record`, as the end of a session's clearing does.
    void deleteAndFree(KTImageMO *record)
    {
        const KTRecordRef<KTImageMO> ref(record);
        context->deleteObject(record);
        context->processPendingChanges();
        ASSERT_GE(context->releaseDeletedObjects(), 1u);
        ASSERT_TRUE(ref.isGone());
    }

    KTGridTestSession session{KTGridTestSession::Thumbnails::Gated};
    const std::shared_ptr<KTObjectContext> context = session.storage().managedObjectContext();
    const QList<KTImageMO *> records = session.addImages(3);
    KTThumbnailPrefetcher prefetcher;
};

} // namespace

// The records asked for are those of the list given last: a record that leaves it has its work
// withdrawn, one that joins it is asked for, and the same list given again asks for nothing new.
TEST_F(KTThumbnailPrefetcherTest, FollowsTheListGivenLast)
{
    prefetcher.prefetch({records[0], records[1]}, kSize);
    EXPECT_EQ(prefetcher.count(), 2);
    EXPECT_TRUE(isMadeAhead(records[0]->uuid()));
    EXPECT_TRUE(isMadeAhead(records[1]->uuid()));

    prefetcher.prefetch({records[1], records[2]}, kSize);
    EXPECT_EQ(prefetcher.count(), 2);
    EXPECT_FALSE(isMadeAhead(records[0]->uuid()));
    EXPECT_TRUE(isMadeAhead(records[1]->uuid()));
    EXPECT_TRUE(isMadeAhead(records[2]->uuid()));
    const qsizetype operations = session.entities().operations().size();
    prefetcher.prefetch({records[1], records[2]}, kSize);
    EXPECT_EQ(session.entities().operations().size(), operations);

    prefetcher.clear();
    EXPECT_EQ(prefetcher.count(), 0);
    EXPECT_FALSE(isMadeAhead(records[1]->uuid()));
    EXPECT_FALSE(isMadeAhead(records[2]->uuid()));
}

// A listed record freed while the rest of the list stays: its work is withdrawn with the next
// list, though that list is what the prefetcher still holds of the records it was given.
TEST_F(KTThumbnailPrefetcherTest, TheWorkOfARecordFreedIsWithdrawnWithTheNextList)
{
    prefetcher.prefetch({records[0], records[1]}, kSize);
    const QString freedUuid = records[0]->uuid();
    deleteAndFree(records[0]);

    prefetcher.prefetch({records[1]}, kSize);
    EXPECT_EQ(prefetcher.count(), 1);
    EXPECT_FALSE(isMadeAhead(freedUuid));
    EXPECT_TRUE(isMadeAhead(records[1]->uuid()));
}

// A record freed while the prefetcher still lists it (an image trashed, a session cleared) is
// never taken for a record made since, even one made where the freed one lay: the new record's
// thumbnail is made ahead and the freed one's work is withdrawn. Here the session is cleared and
// its photo taken in again, its new record made right after the free: an allocator that gives
// freed memory out again at once (glibc's, in a release build) places it where the freed one
// lay, and a prefetcher that kept the records' addresses took it for the freed one and asked for
// nothing. AddressSanitizer's allocator holds freed memory back, so there the new record lies
// elsewhere and the test checks the rest.
TEST_F(KTThumbnailPrefetcherTest, ARecordFreedWhileListedIsNeverTakenForARecordMadeSince)
{
    prefetcher.prefetch({records[0], records[1]}, kSize);
    ASSERT_EQ(prefetcher.count(), 2);

    const QString freedUuid = records[0]->uuid();
    const QString path = records[0]->path();
    const void *const freedAddress = records[0];
    deleteAndFree(records[0]);
    auto *made = context->insert<KTImageMO>(kImageEntityName);
    made->setPath(path);
    session.storage().processPendingChanges();
    ASSERT_NE(made->uuid(), freedUuid);
    EXPECT_TRUE(isMadeAhead(freedUuid)); // nothing withdrew it yet
    SCOPED_TRACE(static_cast<const void *>(made) == freedAddress
                     ? "the new record lies where the freed one lay"
                     : "the new record lies elsewhere");

    // The same places of the list as before, the first now the new record.
    prefetcher.prefetch({made, records[1]}, kSize);
    EXPECT_EQ(prefetcher.count(), 2);
    EXPECT_TRUE(isMadeAhead(made->uuid()));
    EXPECT_TRUE(isMadeAhead(records[1]->uuid()));
    EXPECT_FALSE(isMadeAhead(freedUuid));
}

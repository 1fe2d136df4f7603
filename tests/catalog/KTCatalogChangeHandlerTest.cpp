/*
 * Tests how the catalogue's change handler turns each processed batch of context changes into
 * notifications: which names are posted and in what order, which payload keys and typed readers
 * each one carries, how the cached image and source lists are rebuilt, and how decisions on images
 * of external-catalogue sources set sync-status bits outside the undo history. Each test builds a
 * KTListsSession, edits objects through its context and then calls process() so the handler sees
 * the batch. A KTNotificationRecorder attached to the catalogue captures names, payloads and
 * posting threads from then on. It is attached after any setup batch whose notifications must not
 * count.
 */
#include "KTCatalogChangeHandler.h"

#include "KTCatalogModel.h"
#include "KTFolderMO.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTListsFixtures.h"
#include "KTObjectContext.h"
#include "KTTestSupport.h"
#include "KTTimeGroupMO.h"
#include "KTUndoManager.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Gives a payload's keys in alphabetical order, so the expectations below can list them that way.
QStringList keysOf(const QVariantMap &map)
{
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

} // namespace

TEST(KTCatalogChangeHandlerTest, InsertPostsImagesAndSourcesChangesThenTheLists)
{
    KTListsSession session;
    // Installing a filter makes its ID ("All") one of the names posted once the lists are rebuilt.
    session.lists().setFilter(makeFilter(KTPredicate::alwaysTrue(), {}), QStringLiteral("All"));
    // Recording starts only now, so installing the filter is not captured; only the insert batch
    // below is.
    KTNotificationRecorder recorder(&session.catalogue);
    KTFolderMO *folder = session.addFolder();
    KTImageMO *image = session.addImage(QStringLiteral("a"), folder);
    session.process();

    // The order is fixed: the list change first, then images, then sources, and each installed
    // filter's ID last.
    EXPECT_EQ(recorder.names(),
              (QStringList{"imagesListDidChange", "ImagesChanged", "SourcesChanged", "All"}));
    EXPECT_TRUE(recorder.allOnMainThread());
    const QVariantMap changed = recorder.userInfo(QStringLiteral("ImagesChanged"));
    // All four keys are present even when a list is empty, so a reader never has to tell a missing
    // key from no change.
    EXPECT_EQ(keysOf(changed),
              (QStringList{"AddedSources", "AdedImages", "DeletedImages", "DeletedSources"}));
    EXPECT_EQ(KTImagesChangedInfo::addedImages(changed), QList<KTImageMO *>{image});
    EXPECT_TRUE(KTImagesChangedInfo::deletedImages(changed).isEmpty());
    EXPECT_EQ(KTImagesChangedInfo::addedSources(changed), QList<KTFolderMO *>{folder});
    EXPECT_EQ(KTSourcesChangedInfo::addedSources(recorder.userInfo(QStringLiteral("SourcesChanged"))),
              QList<KTFolderMO *>{folder});
    EXPECT_EQ(keysOf(recorder.userInfo(QStringLiteral("SourcesChanged"))),
              (QStringList{"AddedSources", "DeletedSources"}));
    // The list-change payload carries this single key and nothing else.
    EXPECT_EQ(recorder.userInfo(QStringLiteral("imagesListDidChange")),
              (QVariantMap{{QStringLiteral("cleanImageListKey"), true}}));
    EXPECT_TRUE(
        KTImagesListDidChangeInfo::cleanImageList(recorder.userInfo(QStringLiteral("imagesListDidChange"))));
}

TEST(KTCatalogChangeHandlerTest, DeletingASourceWithItsImagesPostsInOrderOnce)
{
    KTListsSession session;
    KTFolderMO *folder = session.addFolder();
    KTImageMO *a = session.addImage(QStringLiteral("a"), folder);
    KTImageMO *b = session.addImage(QStringLiteral("b"), folder);
    // The images and folder are committed before recording starts, so only the deletion batch is
    // captured.
    session.process();
    session.lists().setFilter(makeFilter(KTPredicate::alwaysTrue(), {}), QStringLiteral("All"));
    KTNotificationRecorder recorder(&session.catalogue);

    session.context->deleteObject(a);
    session.context->deleteObject(b);
    // The folder goes last, in the same batch as its images, so a single round of notifications
    // reports both deletions.
    session.context->deleteObject(folder);
    session.process();
    EXPECT_EQ(recorder.names(),
              (QStringList{"imagesListDidChange", "ImagesChanged", "SourcesChanged", "All"}));
    const QVariantMap changed = recorder.userInfo(QStringLiteral("ImagesChanged"));
    // Deleted images are reported in the order they were deleted.
    EXPECT_EQ(KTImagesChangedInfo::deletedImages(changed), (QList<KTImageMO *>{a, b}));
    EXPECT_EQ(KTImagesChangedInfo::deletedSources(changed), QList<KTFolderMO *>{folder});
    EXPECT_EQ(KTSourcesChangedInfo::deletedSources(recorder.userInfo(QStringLiteral("SourcesChanged"))),
              QList<KTFolderMO *>{folder});
    // The filter's list no longer holds the deleted images once the batch has been processed.
    EXPECT_TRUE(session.lists().imagesFilteredByFilterWithID(QStringLiteral("All")).isEmpty());
}

TEST(KTCatalogChangeHandlerTest, UpdatesAndGroupChangesPostTheirOwnNotificationsOnly)
{
    KTListsSession session;
    KTImageMO *image = session.addImage(QStringLiteral("a"));
    session.process();
    KTNotificationRecorder recorder(&session.catalogue);

    // A group insert touches no image or source, so only the group notification is expected.
    auto *group = session.context->insert<KTImageGroupMO>(kImageGroupEntityName);
    session.process();
    EXPECT_EQ(recorder.names(), QStringList{"imageGroupsDidChange"});
    // The groups inserted and deleted are named, for the lists that follow them group by group.
    QVariantMap groups = recorder.userInfo(QStringLiteral("imageGroupsDidChange"));
    // namesGroups tells an observer that the inserted and deleted lists below are filled in.
    EXPECT_TRUE(KTImageGroupsDidChangeInfo::namesGroups(groups));
    EXPECT_EQ(KTImageGroupsDidChangeInfo::insertedGroups(groups), QList<KTImageGroupMO *>{group});
    EXPECT_TRUE(KTImageGroupsDidChangeInfo::deletedGroups(groups).isEmpty());
    // Cleared so that this payload is read from the deletion batch alone.
    recorder.clear();
    session.context->deleteObject(group);
    session.process();
    groups = recorder.userInfo(QStringLiteral("imageGroupsDidChange"));
    EXPECT_TRUE(KTImageGroupsDidChangeInfo::insertedGroups(groups).isEmpty());
    EXPECT_EQ(KTImageGroupsDidChangeInfo::deletedGroups(groups), QList<KTImageGroupMO *>{group});

    recorder.clear();
    // Time groups post under their own name, separate from image groups.
    session.context->insert<KTTimeGroupMO>(kTimeGroupEntityName);
    session.process();
    EXPECT_EQ(recorder.names(), QStringList{"timeGroupsDidChange"});

    recorder.clear();
    // A plain attribute edit posts ImagesUpdated alone: no list, images or sources notification.
    image->setName(QStringLiteral("b"));
    session.process();
    EXPECT_EQ(recorder.names(), QStringList{"ImagesUpdated"});
    EXPECT_EQ(KTImagesUpdatedInfo::updatedImages(recorder.userInfo(QStringLiteral("ImagesUpdated"))),
              QList<KTImageMO *>{image});
}

// An observer written against another shape of a payload (uuid strings instead of records, a
// number instead of a group) reads nothing rather than garbage.
TEST(KTCatalogChangeHandlerTest, TypedReadersAnswerEmptyForAPayloadOfAnotherShape)
{
    // Each key holds a value of the wrong type: strings where records are expected, plain numbers,
    // a lone string, and an integer for the group.
    const QVariantMap foreign{{kDeletedImagesKey, QStringList{QStringLiteral("uuid")}},
                              {kAddedSourcesKey, QVariantList{1, 2}},
                              {kUpdatedImagesKey, QStringLiteral("x")},
                              {kResolvedGroupKey, 7}};
    EXPECT_TRUE(KTImagesChangedInfo::deletedImages(foreign).isEmpty());
    EXPECT_TRUE(KTImagesChangedInfo::addedImages(foreign).isEmpty());
    EXPECT_TRUE(KTSourcesChangedInfo::addedSources(foreign).isEmpty());
    EXPECT_TRUE(KTImagesUpdatedInfo::updatedImages(foreign).isEmpty());
    // An integer where a group record is expected reads as no group.
    EXPECT_EQ(KTImageGroupResolvedInfo::resolvedGroup(foreign), nullptr);
    // An empty payload reads as a list that was not rebuilt clean.
    EXPECT_FALSE(KTImagesListDidChangeInfo::cleanImageList({}));
    // A groups notification without its names says nothing of which groups changed.
    EXPECT_FALSE(KTImageGroupsDidChangeInfo::namesGroups({}));
}

TEST(KTCatalogChangeHandlerTest, CachedListsAreDroppedOnInsertAndOnADifferentSetting)
{
    KTListsSession session;
    KTFolderMO *older = session.addFolder();
    older->setAddedDate(QDateTime::fromSecsSinceEpoch(10));
    KTFolderMO *newer = session.addFolder();
    newer->setAddedDate(QDateTime::fromSecsSinceEpoch(20));
    KTImageMO *a = session.addImage(QStringLiteral("a"));
    KTImageMO *b = session.addImage(QStringLiteral("b"));
    session.process();

    KTCatalogChangeHandler &handler = *session.handler;
    // With no sort set, images are ordered by name, descending.
    EXPECT_EQ(handler.images(), (QList<KTImageMO *>{b, a})); // by name, descending by default
    // Sources are ordered by added date, oldest first: 10 comes before 20.
    EXPECT_EQ(handler.sources(), (QList<KTFolderMO *>{older, newer}));
    KTImageMO *c = session.addImage(QStringLiteral("c"));
    session.process();
    // The insert drops the cached list, so the next call rebuilds it with the new image.
    EXPECT_EQ(handler.images(), (QList<KTImageMO *>{c, b, a}));

    KTNotificationRecorder recorder(&session.catalogue);
    // Both setters repeat the defaults, descending by name, so neither drops the lists or posts
    // anything.
    handler.setSortImagesAscending(false);
    handler.setImagesSortDescriptionKey(kImageNameValueKey);
    EXPECT_TRUE(recorder.names().isEmpty());
    handler.setSortImagesAscending(true);
    const KTPredicate notB = KTKeyPath(kImageNameValueKey) != QStringLiteral("b");
    // A real change of order, then a new filter: two rebuilds. The filter set again below is equal
    // to the current one and posts nothing, so the count stays at 2.
    handler.setImagesFilter(notB);
    handler.setImagesFilter(notB);
    EXPECT_EQ(recorder.count(QStringLiteral("imagesListDidChange")), 2);
    // Ascending by name with "b" filtered out.
    EXPECT_EQ(handler.images(), (QList<KTImageMO *>{a, c}));
}

// The change handler runs on the main thread inside the child's save, so a background job sees
// the lists and notifications current when save() returns.
TEST(KTCatalogChangeHandlerTest, ChildSavePostsOnTheMainThreadBeforeItReturns)
{
    KTListsSession session;
    KTImageMO *image = session.addImage(QStringLiteral("a"));
    session.process();
    session.lists().setFilter(makeFilter(KTKeyPath(kImagePickedValueKey) == true, {}),
                              QStringLiteral("Picked"));
    KTNotificationRecorder recorder(&session.catalogue);
    // Atomic because the observer and the reading lambda below may run on different threads.
    std::atomic<int> picksPosted{0};
    KTObserverToken token = KTNotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Picked"), &session.catalogue, [&](const KTNotification &) { ++picksPosted; });

    auto child = KTObjectContext::makeChildContext(session.context);
    // -1 means the child's block has not run yet; waitUntil polls for it.
    std::atomic<int> postedWhenSaved{-1};
    // The child context runs the block on its own queue, away from the main thread.
    child->perform([&] {
        child->objectWithIdAs<KTImageMO>(image->objectID())->setPicked(true);
        child->save();
        // Read right after save() returns: a value of 1 shows the filter notification was posted
        // before save() came back.
        postedWhenSaved = picksPosted.load();
    });
    ASSERT_TRUE(waitUntil([&] { return postedWhenSaved.load() >= 0; }));
    EXPECT_EQ(postedWhenSaved.load(), 1);
    // Here the filter's ID is posted before the update notification.
    EXPECT_EQ(recorder.names(), (QStringList{"Picked", "ImagesUpdated"}));
    EXPECT_TRUE(recorder.allOnMainThread());
    EXPECT_EQ(session.lists().imagesFilteredByFilterWithID(QStringLiteral("Picked")),
              QList<KTImageMO *>{image});
}

// One row of the sync-bit table: which folder type the image gets, what edit is made, and what is
// expected afterwards.
struct SyncBitCase
{
    const char *name;
    // True puts the image in a Lightroom 5 folder and gives it an external GUID; false uses a
    // file-system folder and no GUID.
    bool catalogueImage; // of an external-catalogue source, with an externalGUID
    // Applied in one batch after setup, with the undo history empty.
    std::function<void(KTImageMO *)> edit;
    qint64 bitmask;    // afterwards, from 4 (a bit that is not ours)
    int updatedRounds; // "ImagesUpdated" notifications of the change
};

class SyncBits : public ::testing::TestWithParam<SyncBitCase>
{
};

TEST_P(SyncBits, DecisionsOnCatalogueImagesSetTheirBitOutsideTheUndoHistory)
{
    const SyncBitCase &c = GetParam();
    KTListsSession session;
    KTUndoManager undo(session.context);
    // The folder type alone decides whether the image belongs to an external catalogue.
    KTFolderMO *folder = session.addFolder(c.catalogueImage ? kFolderTypeLightroom5 : kFolderTypeFileSystem);
    KTImageMO *image = session.addImage(QStringLiteral("a"), folder);
    if (c.catalogueImage)
        image->setExternalGUID(QStringLiteral("GUID-1"));
    // Bit 4 is preset so the test can show that existing bits are kept and only added to.
    image->setSyncStatusBitmask(4);
    session.process();
    // The setup edits are cleared from undo, so the edit below is the only action that can be
    // undone.
    undo.removeAllActions();
    KTNotificationRecorder recorder(&session.catalogue);

    c.edit(image);
    session.process();
    // Catalogue cases expect new bits; the other two cases expect the preset 4 unchanged.
    EXPECT_EQ(image->syncStatusBitmask(), std::optional<qint64>(c.bitmask));
    EXPECT_EQ(recorder.count(QStringLiteral("ImagesUpdated")), c.updatedRounds);
    // Undoing the decision reverts it and leaves the mark.
    undo.undo();
    session.process();
    // The bits stay the same after undo, so setting them was never recorded as an undoable action.
    EXPECT_EQ(image->syncStatusBitmask(), std::optional<qint64>(c.bitmask));
    // The one undo used up the history: the bit update added no action of its own.
    EXPECT_FALSE(undo.canUndo());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncBits,
    ::testing::Values(
        // Each decision's bit comes with its bit of "not written to the catalogue yet".
        SyncBitCase{"Reject", true, [](KTImageMO *i) { i->setRejected(true); }, 4 | 16 | 64, 2},
        SyncBitCase{"PickFromNilToNo", true, [](KTImageMO *i) { i->setPicked(false); }, 4 | 32 | 128, 2},
        SyncBitCase{"PickAndReject", true,
                    [](KTImageMO *i) {
                        // Both decisions in one batch set both pairs of bits, and still take only
                        // two update rounds.
                        i->setPicked(true);
                        i->setRejected(false);
                    },
                    4 | 16 | 32 | 64 | 128, 2},
        SyncBitCase{"OtherAttribute", true, [](KTImageMO *i) { i->setName(QStringLiteral("b")); }, 4, 1},
        SyncBitCase{"FolderImage", false, [](KTImageMO *i) { i->setRejected(true); }, 4, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KTCatalogChangeHandlerTest, MarkedImagesGoToTheSyncQueueAndAMissingRecordIsLogged)
{
    KTListsSession session;
    KTFolderMO *folder = session.addFolder(kFolderTypeAperture);
    KTImageMO *image = session.addImage(QStringLiteral("a"), folder);
    image->setExternalGUID(QStringLiteral("GUID-1"));
    session.process();
    QList<KTImageMO *> queued;
    // The queue callback collects every image the tracker hands over.
    session.handler->syncStatusTracker().setSyncQueue(
        [&](const QList<KTImageMO *> &images) { queued += images; });

    image->setPicked(true);
    session.process();
    // A decision on a catalogue image with a GUID hands that image to the queue.
    EXPECT_EQ(queued, QList<KTImageMO *>{image});

    // An image that joins a catalogue source was never recorded: logged, recorded, not marked.
    KTImageMO *joining = session.addImage(QStringLiteral("j"), session.addFolder());
    // Processed first so the image is stored under a plain folder before it moves into the
    // catalogue source.
    session.process();
    // The capture starts now, so only messages from the batch below are seen.
    KTLogCapture log;
    // Move, GUID and decision all arrive in one batch, so no sync parameters were recorded for
    // this image beforehand.
    joining->setFolder(folder);
    joining->setExternalGUID(QStringLiteral("GUID-2"));
    joining->setRejected(true);
    session.process();
    EXPECT_TRUE(log.contains(QStringLiteral("Error: Autosync parameters for image %1 should be initialized.")
                                 .arg(joining->path())));
    EXPECT_TRUE(session.handler->syncStatusTracker().hasAutosyncParameters(joining->uuid()));
    // value_or(0) also accepts a bitmask that was never set at all.
    EXPECT_EQ(joining->syncStatusBitmask().value_or(0), 0);
}

TEST(KTCatalogChangeHandlerTest, TheCatalogueObservesItsMainContext)
{
    QTemporaryDir dir;
    // Given two folder paths, "app" and "old", both under the temporary folder.
    KTImageStorage storage({dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("old"))});
    // Stops here if the store could not open, since everything below uses its context.
    ASSERT_TRUE(storage.managedObjectContext());
    storage.setFilter(makeFilter(KTKeyPath(kImageRejectedValueKey) == true, {}, false),
                      QStringLiteral("Rejected"));
    KTNotificationRecorder recorder(&storage);
    auto *image = storage.managedObjectContext()->insert<KTImageMO>(kImageEntityName);
    image->setPath(QStringLiteral("/photos/a.CR2"));
    image->setRejected(true);
    storage.processPendingChanges();
    // No folder was inserted, so no SourcesChanged is posted.
    EXPECT_EQ(recorder.names(), (QStringList{"imagesListDidChange", "ImagesChanged", "Rejected"}));
    EXPECT_EQ(storage.imagesFilteredByFilterWithID(QStringLiteral("Rejected")), QList<KTImageMO *>{image});
    EXPECT_EQ(storage.countForImagesFilteredByFilterWithID(QStringLiteral("Rejected")), 1u);
    EXPECT_EQ(storage.images(), QList<KTImageMO *>{image});
}

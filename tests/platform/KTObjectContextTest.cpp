/*
 * Tests of an object context: a main context that holds albums and photos, coalesces its change
 * reports, calls key observers, records undo steps and hands its changes to a save handler, and
 * child contexts that run jobs off the main thread and save back into it. The MainContext fixture
 * builds two albums and three photos linked to the first album, saves them, and only then adds an
 * observer that logs each report as a string of the form "+[inserted] ~[updated] -[deleted]". A
 * child's job runs on another thread, so most child tests set an atomic at the end of the job and
 * poll it with waitUntil. Edits that must reach the main context are checked on the main thread
 * after that wait.
 */
#include "KTObjectContext.h"

#include "KTDispatch.h"
#include "KTStoreObject.h"
#include "KTTestObjectModel.h"
#include "KTTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A main context with two saved albums and three saved photos, and a log of its change reports.
struct MainContext : ::testing::Test
{
    // The logs are cleared here and not in the field initialisers because
    // ChangeReportsFollowTheCoalescingRules calls SetUp again for each case, each time on a new
    // context.
    void SetUp() override
    {
        reports.clear();
        photos.clear();
        context = KTObjectContext::makeMainContext(testObjectModel());
        album1 = context->insertObject(kAlbum);
        album1->setValue("title", "one");
        album2 = context->insertObject(kAlbum);
        album2->setValue("title", "two");
        for (const char *name : {"p1", "p2", "p3"}) {
            KTStoreObject *photo = context->insertObject(kPhoto);
            photo->setValue("name", name);
            photo->setRelatedObject("album", album1);
            photos.append(photo);
        }
        EXPECT_TRUE(context->save());
        // Registered after the save, so the setup's inserts never appear in the log and the tests
        // see only their own edits.
        token = context->addObjectsDidChangeObserver(
            [this](const KTObjectsDidChange &change) { reports.append(describe(change)); });
    }

    // Photos have a "name" property and albums do not, so albums are shown by "title"; album1
    // reads as "one" and its photos as "p1", "p2", "p3".
    static QString names(const QList<KTStoreObject *> &objects)
    {
        QStringList result;
        for (KTStoreObject *object : objects)
            result.append(
                object->value(object->entity().propertyIndex("name") >= 0 ? "name" : "title").toString());
        return result.join(QLatin1Char(','));
    }
    // Example: inserting p4 and changing p1's rank gives "+[p4] ~[p1] -[]"; empty groups stay as
    // "[]".
    static QString describe(const KTObjectsDidChange &change)
    {
        return QStringLiteral("+[%1] ~[%2] -[%3]")
            .arg(names(change.inserted), names(change.updated), names(change.deleted));
    }

    // The shared main context the fixture's records live in; a new SetUp replaces it.
    std::shared_ptr<KTObjectContext> context;
    KTStoreObject *album1 = nullptr;
    KTStoreObject *album2 = nullptr;
    // Holds p1, p2, p3 in insertion order, all linked to album1; tests compare related lists
    // against it.
    QList<KTStoreObject *> photos;
    QStringList reports;
    // Keeps the logging observer registered; other tests stop observers by resetting their tokens.
    KTObservationToken token;
};

} // namespace

// Each case gets a fresh context, makes its edits, and flushes them with processPendingChanges. An
// insert later updated is reported only as an insert. A photo updated and then deleted shows only
// as deleted, with its album "one" updated for the lost member. An insert then deleted, an equal
// value, or a transient value such as "shown" gives no report at all.
TEST_F(MainContext, ChangeReportsFollowTheCoalescingRules)
{
    const struct
    {
        const char *scenario;
        std::function<void(MainContext &)> edit;
        // An empty string stands for no report, turned into an empty list in the check below.
        const char *expected; // empty: no report at all
    } cases[] = {
        {"inserted then updated",
         [](MainContext &t) {
             KTStoreObject *p = t.context->insertObject(kPhoto);
             p->setValue("name", "new");
             p->setValue("rank", qint64(1));
         },
         "+[new] ~[] -[]"},
        {"updated then deleted",
         [](MainContext &t) {
             t.photos[0]->setValue("rank", qint64(3));
             t.context->deleteObject(t.photos[0]);
         },
         "+[] ~[one] -[p1]"},
        {"inserted then deleted",
         [](MainContext &t) { t.context->deleteObject(t.context->insertObject(kPhoto)); }, ""},
        {"equal value", [](MainContext &t) { t.photos[1]->setValue("name", "p2"); }, ""},
        {"transient value", [](MainContext &t) { t.photos[1]->setValue("shown", true); }, ""},
        {"relationship change updates both sides and the old target",
         [](MainContext &t) { t.photos[1]->setRelatedObject("album", t.album2); }, "+[] ~[p2,one,two] -[]"},
        {"deleting an album nullifies its photos", [](MainContext &t) { t.context->deleteObject(t.album1); },
         "+[] ~[p1,p2,p3] -[one]"},
        {"deleting a photo updates its album", [](MainContext &t) { t.context->deleteObject(t.photos[2]); },
         "+[] ~[one] -[p3]"},
    };
    for (const auto &c : cases) {
        // Rebuilds the fixture, so the previous case's edits and reports cannot leak into this
        // one.
        SetUp();
        c.edit(*this);
        context->processPendingChanges();
        EXPECT_EQ(reports, c.expected[0] ? QStringList{QString::fromLatin1(c.expected)} : QStringList())
            << c.scenario;
    }
}

// Deleting album1 first nullifies the photos' links; the deleted photo keeps its values but
// lookups and counts skip it, so three photos count as two.
TEST_F(MainContext, DeletedRecordStaysReadableAndIsNoLongerFound)
{
    KTStoreObject *photo = photos[0];
    const KTObjectID id = photo->objectID();
    context->deleteObject(album1);
    context->deleteObject(photo);

    EXPECT_TRUE(photo->isDeleted());
    EXPECT_EQ(photo->value("name").toString(), QStringLiteral("p1"));
    EXPECT_EQ(context->objectWithId(id), nullptr);
    // A row that was never used finds nothing either.
    EXPECT_EQ(context->objectWithId(KTObjectID{id.entity, 999}), nullptr);
    EXPECT_EQ(context->count({kPhoto, {}, {}}), 2);
    // Nullify, no cascade: the other photos stay, without album.
    EXPECT_EQ(photos[1]->relatedObject("album"), nullptr);
    // The deleted album keeps its last to-many value, so it still lists the photos that no longer
    // point at it.
    EXPECT_TRUE(album1->relatedObjects("photos").contains(photos[1])); // its last value
    EXPECT_TRUE(album2->relatedObjects("photos").isEmpty());
}

// Three edits in one event make no report until the main queue runs, then one report with the
// insert and both updates; a change of "flag" counts as an update.
TEST_F(MainContext, ReportsAreCoalescedUntilTheEndOfTheEvent)
{
    photos[0]->setValue("rank", qint64(1));
    KTStoreObject *inserted = context->insertObject(kPhoto);
    inserted->setValue("name", "p4");
    photos[1]->setValue("flag", false);
    EXPECT_TRUE(reports.isEmpty());
    drainMainQueue();
    EXPECT_EQ(reports, QStringList{"+[p4] ~[p1,p2] -[]"});
}

// The second observer edits p2 while p1's report is delivered; that edit arrives as a second
// report instead of joining the first.
TEST_F(MainContext, EditsMadeByAnObserverAreDeliveredInFurtherRounds)
{
    auto chained = context->addObjectsDidChangeObserver([this](const KTObjectsDidChange &change) {
        if (change.updated.contains(photos[0]))
            photos[1]->setValue("rank", qint64(7));
    });
    photos[0]->setValue("rank", qint64(1));
    context->processPendingChanges();
    EXPECT_EQ(reports, (QStringList{"+[] ~[p1] -[]", "+[] ~[p2] -[]"}));
}

// The observer edits p1 on every report, so rounds never settle; the context stops after 100
// reports and logs a message that mentions "rounds".
TEST_F(MainContext, AnObserverThatAlwaysEditsIsStoppedAndLogged)
{
    qint64 rank = 0;
    auto restless = context->addObjectsDidChangeObserver(
        [&](const KTObjectsDidChange &) { photos[0]->setValue("rank", ++rank); });
    KTLogCapture log;
    photos[0]->setValue("rank", qint64(-1));
    context->processPendingChanges();
    EXPECT_EQ(reports.size(), 100);
    EXPECT_TRUE(log.contains("rounds"));
    // The observer is dropped before the queue is drained, so the edit left by its last round
    // finds no one to edit again.
    restless.reset();
    drainMainQueue();
}

// Key observers are called as soon as the value changes, before any report. The equal name is
// silent, the transient "shown" is heard, and moving p1 to album2 is heard on album2's "photos".
TEST_F(MainContext, KeyObserversFireOnRealChangesOnly)
{
    QStringList heard;
    auto onName = context->observe(photos[0], "name", [&](const KTValueChange &change) {
        heard.append(change.oldValue.toString() + "->" + change.newValue.toString());
    });
    auto onShown = context->observe(photos[0], "shown", [&](const KTValueChange &change) {
        heard.append("shown=" + change.newValue.toString());
    });
    auto onPhotos =
        context->observe(album2, "photos", [&](const KTValueChange &) { heard.append("album2.photos"); });
    // One registration for several keys hears each of them, and says which.
    auto onTwo = context->observe(photos[1], QStringList{"name", "rank"}, [&](const KTValueChange &change) {
        heard.append("two." + photos[1]->entity().property(change.property).name);
    });

    photos[0]->setValue("name", "p1"); // equal: silent
    photos[0]->setValue("name", "renamed");
    photos[0]->setValue("shown", true); // transient: heard, yet no update
    photos[0]->setRelatedObject("album", album2);
    // After this reset the rename to "again" is not heard.
    onName.reset();
    photos[0]->setValue("name", "again");
    photos[1]->setValue("rank", qint64(7));
    // onTwo listens to "name" and "rank" only, so "shown" on p2 is not heard.
    photos[1]->setValue("shown", true);
    photos[1]->setValue("name", "second");
    onTwo.reset();
    photos[1]->setValue("name", "silent");

    EXPECT_EQ(heard, (QStringList{"p1->renamed", "shown=true", "album2.photos", "two.rank", "two.name"}));
    context->processPendingChanges();
    // The names read current values, so the report shows p1 as "again" and p2 as "silent", with
    // both albums updated by the move.
    EXPECT_EQ(reports, QStringList{"+[] ~[again,silent,one,two] -[]"});
}

// Only stored changes are recorded: the transient "shown" makes no step. Registration is disabled
// twice, so one enable still leaves it off and the rank change to 4 is lost too. Deleting album1
// records an "update album" for each of its three photos, nullified, then the delete; the insert
// comes last.
TEST_F(MainContext, UndoRecorderSeesEveryStoredChangeWhileRegistrationIsOn)
{
    QStringList steps;
    context->setUndoRecorder([&](const KTRecordedChange &change) {
        const char *kinds[] = {"insert", "update", "delete"};
        QString step = QString::fromLatin1(kinds[int(change.kind)]);
        // Inserts and deletes come with no property, so only updates name one.
        if (change.property >= 0)
            step += " " + change.object->entity().property(change.property).name;
        steps.append(step);
    });
    photos[0]->setValue("rank", qint64(2));
    photos[0]->setValue("shown", true);
    context->disableUndoRegistration();
    context->disableUndoRegistration();
    photos[0]->setValue("rank", qint64(3));
    context->enableUndoRegistration();
    EXPECT_FALSE(context->isUndoRegistrationEnabled());
    photos[0]->setValue("rank", qint64(4));
    context->enableUndoRegistration();
    context->deleteObject(album1);
    context->insertObject(kAlbum);

    EXPECT_EQ(steps, (QStringList{"update rank", "update album", "update album", "update album", "delete",
                                  "insert"}));
}

// The recorded steps are played from last to first with registration off, so the replay records
// nothing. Undeleting album1 and restoring each old value relinks the three photos and clears p1's
// rank again.
TEST_F(MainContext, ReplayingTheRecordedStepsBackwardsUndoesADelete)
{
    std::vector<KTRecordedChange> steps;
    context->setUndoRecorder([&](const KTRecordedChange &change) { steps.push_back(change); });
    std::vector<KTChangeSet> written;
    context->setSaveHandler([&](const KTChangeSet &changes, QString *) {
        written.push_back(changes);
        return true;
    });
    photos[0]->setValue("rank", qint64(4));
    context->deleteObject(album1);
    // After this save album1 is gone from the store, so the second save must write it as an
    // insert.
    context->save(); // the delete reached the store
    reports.clear();

    context->disableUndoRegistration();
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->kind == KTRecordedChange::Kind::Deleted)
            context->undeleteObject(step->object);
        else if (step->kind == KTRecordedChange::Kind::Updated)
            step->object->setValue(step->property, step->oldValue);
    }
    context->enableUndoRegistration();
    context->save();

    EXPECT_FALSE(album1->isDeleted());
    EXPECT_EQ(context->objectWithId(album1->objectID()), album1);
    EXPECT_EQ(album1->relatedObjects("photos"), photos);
    // p1 had no rank before the test, so the restored old value is an empty QVariant.
    EXPECT_EQ(photos[0]->value("rank"), QVariant());
    // The whole replay arrives as one report: album "one" back as an insert and all three photos
    // updated.
    EXPECT_EQ(reports, QStringList{"+[one] ~[p1,p2,p3] -[]"});
    ASSERT_EQ(written.size(), 2u);
    ASSERT_EQ(written[1].inserted.size(), 1u); // deleted in the store, so inserted again
    EXPECT_EQ(written[1].inserted[0].objectID, album1->objectID());
    EXPECT_EQ(written[1].updated.size(), 3u);
}

// The handler always writes an error text and returns accept, so the first real save fails and the
// second, with the same changes, succeeds.
TEST_F(MainContext, SaveHandsOnlyTheChangedKeysToTheWriterAndKeepsThemOnFailure)
{
    std::vector<KTChangeSet> written;
    bool accept = false;
    context->setSaveHandler([&](const KTChangeSet &changes, QString *error) {
        written.push_back(changes);
        *error = QStringLiteral("disk full");
        return accept;
    });
    EXPECT_FALSE(context->hasChanges());
    // With nothing changed, save succeeds without calling the handler.
    EXPECT_TRUE(context->save()); // nothing to write: the writer is not called
    EXPECT_TRUE(written.empty());

    photos[0]->setValue("rank", qint64(9));
    photos[0]->setValue("shown", true);
    context->deleteObject(photos[1]);
    KTStoreObject *inserted = context->insertObject(kPhoto);
    inserted->setValue("name", "p4");
    // A photo inserted and deleted before any save has nothing to write.
    context->deleteObject(context->insertObject(kPhoto));

    QString error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(error, QStringLiteral("disk full"));
    // The failed save keeps every change, so the next save hands the same changes over again.
    EXPECT_TRUE(context->hasChanges());
    accept = true;
    EXPECT_TRUE(context->save());
    EXPECT_FALSE(context->hasChanges());

    ASSERT_EQ(written.size(), 2u);
    // Only the changed stored keys go out: p4's insert carries just "name", p1's update just
    // "rank", as "shown" is transient, and p2 is one delete.
    const KTChangeSet &changes = written.back();
    const KTEntityDescription &photo = *testObjectModel()->entity(kPhoto);
    ASSERT_EQ(changes.inserted.size(), 1u);
    EXPECT_EQ(changes.inserted[0].objectID, inserted->objectID());
    ASSERT_EQ(changes.inserted[0].values.size(), 1u);
    EXPECT_EQ(changes.inserted[0].values[0].property, photo.propertyIndex("name"));
    // The album lost a member too, but to-many sides are not written.
    ASSERT_EQ(changes.updated.size(), 1u);
    ASSERT_EQ(changes.updated[0].values.size(), 1u);
    EXPECT_EQ(changes.updated[0].values[0].property, photo.propertyIndex("rank"));
    EXPECT_EQ(changes.updated[0].values[0].value.toLongLong(), 9);
    EXPECT_EQ(changes.deleted, std::vector<KTObjectID>{photos[1]->objectID()});
}

// Freed deleted records leave nothing behind that could reach them (lookups, fetches, key
// observations, a child's copy), and their deletes still reach the store with the next save.
TEST_F(MainContext, ReleasedDeletedRecordsAreFreedAndTheirDeletesStillSaved)
{
    // The freed-records test.
    std::vector<KTChangeSet> written;
    context->setSaveHandler([&](const KTChangeSet &changes, QString *) {
        written.push_back(changes);
        return true;
    });
    const std::size_t held = context->heldObjectCount();
    const KTObjectID savedPhoto = photos[0]->objectID();
    const KTObjectID savedAlbum = album2->objectID();
    int heard = 0;
    KTObservationToken observation =
        context->observe(photos[0], QStringLiteral("name"), [&](const KTValueChange &) { ++heard; });
    context->deleteObject(photos[0]);
    context->deleteObject(album2);
    context->deleteObject(context->insertObject(kPhoto)); // never saved: nothing to write for it
    // A deleted record stays held until released; the new photo adds one.
    EXPECT_EQ(context->heldObjectCount(), held + 1);

    // Three are freed: p1, album2 and the never-saved photo, leaving held + 1 - 3 records.
    EXPECT_EQ(context->releaseDeletedObjects(), 3u);
    EXPECT_EQ(context->heldObjectCount(), held - 2);
    EXPECT_EQ(reports.size(), 1); // the deletes were reported before the records went
    EXPECT_EQ(context->objectWithId(savedPhoto), nullptr);
    EXPECT_EQ(context->count({kPhoto, {}, {}}), 2);
    observation.reset();
    // The observation of the freed photo never fires, even when its token is reset.
    EXPECT_EQ(heard, 0);

    // A child made after the release copies from the main context and finds neither the freed
    // photo nor more than two photos.
    auto child = KTObjectContext::makeChildContext(context);
    std::atomic<bool> childFoundIt{true};
    std::atomic<int> childPhotos{0};
    child->perform([&] {
        childFoundIt = child->objectWithId(savedPhoto) != nullptr;
        childPhotos = int(child->count({kPhoto, {}, {}}));
    });
    // childPhotos stays 0 until the job runs, so a count above zero means the job is done.
    ASSERT_TRUE(waitUntil([&] { return childPhotos > 0; }));
    EXPECT_FALSE(childFoundIt);
    EXPECT_EQ(childPhotos, 2);

    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(context->save());
    ASSERT_EQ(written.size(), 1u);
    // The deletes of the two saved records are written in the order they were deleted; the
    // never-saved photo writes nothing.
    EXPECT_EQ(written[0].deleted, (std::vector<KTObjectID>{savedPhoto, savedAlbum}));
    EXPECT_TRUE(written[0].inserted.empty());
    // Nothing is left to free after the save.
    EXPECT_EQ(context->releaseDeletedObjects(), 0u);
}

// Records loaded from the store are neither a change nor a report; the album link is given as an
// object ID and resolves to album2 on both sides.
TEST_F(MainContext, LoadedRecordsAreNoChange)
{
    const KTEntityDescription &photo = *testObjectModel()->entity(kPhoto);
    const KTObjectID id{photo.index(), 500};
    context->loadStoredObjects(
        {KTRecordValues{id,
                        {{photo.propertyIndex("name"), QString("stored")},
                         {photo.propertyIndex("album"), QVariant::fromValue(album2->objectID())}}}});
    drainMainQueue();
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_FALSE(context->hasChanges());
    KTStoreObject *loaded = context->objectWithId(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->relatedObject("album"), album2);
    EXPECT_EQ(album2->relatedObjects("photos"), QList<KTStoreObject *>{loaded});
    // New ids continue after the loaded ones.
    EXPECT_GT(context->insertObject(kPhoto)->objectID().row, 500);
}

// The child sees the main context's unsaved insert and its unsaved rank, but not its unsaved
// delete of p3.
TEST_F(MainContext, ChildSeesUnsavedParentStateAndItsOwnEditsOnly)
{
    KTStoreObject *unsaved = context->insertObject(kPhoto);
    unsaved->setValue("name", "unsaved");
    photos[0]->setValue("rank", qint64(5));
    const KTObjectID unsavedId = unsaved->objectID();
    const KTObjectID deletedId = photos[2]->objectID();
    context->deleteObject(photos[2]);

    auto child = KTObjectContext::makeChildContext(context);
    std::atomic<bool> done{false};
    QString seen;
    child->perform([&] {
        KTStoreObject *copy = child->objectWithId(unsavedId);
        QStringList names;
        // Sorted by name, so the order is p1, p2, unsaved; p2 and the new photo have no rank and
        // print nothing after the colon.
        for (KTStoreObject *photo : child->fetch({kPhoto, {}, {KTSortDescriptor("name")}}))
            names.append(photo->value("name").toString() + ":" + photo->value("rank").toString());
        seen = QStringLiteral("%1 %2 %3")
                   .arg(copy ? copy->value("name").toString() : "none", names.join(','),
                        child->objectWithId(deletedId) ? "deleted-found" : "deleted-gone");
        // Renames only the child's copy; the main record keeps "unsaved", as checked below.
        copy->setValue("name", "child-renamed");
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(seen, QStringLiteral("unsaved p1:5,p2:,unsaved: deleted-gone"));
    EXPECT_EQ(unsaved->value("name").toString(), QStringLiteral("unsaved")); // the child edits its copy
}

// The child moves p1 to album2 and inserts a photo there while the main thread sets p1's flag. The
// save merges key by key, so p1 keeps both the flag and the new album.
TEST_F(MainContext, ChildSaveMergesPerKeyAndReportsBeforeItReturns)
{
    auto child = KTObjectContext::makeChildContext(context);
    const KTObjectID photoId = photos[0]->objectID();
    const KTObjectID album2Id = album2->objectID();
    std::atomic<int> step{0};
    KTObjectID insertedId;
    QStringList reportsAtSaveReturn;

    child->perform([&] {
        KTStoreObject *photo = child->objectWithId(photoId);
        photo->setRelatedObject("album", child->objectWithId(album2Id));
        KTStoreObject *inserted = child->insertObject(kPhoto);
        inserted->setValue("name", "from-child");
        inserted->setValue("shown", true);
        inserted->setRelatedObject("album", child->objectWithId(album2Id));
        insertedId = inserted->objectID();
        step = 1;
    });
    ASSERT_TRUE(waitUntil([&] { return step.load() == 1; }));
    // The user decides while the job holds its copy.
    photos[0]->setValue("flag", true);
    context->processPendingChanges();
    reports.clear();

    child->perform([&] {
        EXPECT_TRUE(child->save());
        // Run on the main thread right after save returns; the log already holds the merge's
        // report, so the report comes before save returns.
        runOnMainSync([&] { reportsAtSaveReturn = reports; });
        step = 2;
    });
    ASSERT_TRUE(waitUntil([&] { return step.load() == 2; }));

    EXPECT_EQ(photos[0]->value("flag"), QVariant(true));
    EXPECT_EQ(photos[0]->relatedObject("album"), album2);
    KTStoreObject *inserted = context->objectWithId(insertedId);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->value("shown"), QVariant(true));
    EXPECT_EQ(album2->relatedObjects("photos"), (QList<KTStoreObject *>{photos[0], inserted}));
    // p1 moved from album "one" to "two", so both albums are reported as updated.
    EXPECT_EQ(reportsAtSaveReturn, QStringList{"+[from-child] ~[p1,one,two] -[]"});
}

// A large save of a background job reaches the main context in slices, with the main thread's
// loop turning between them: several reports, each inserted photo arriving after the album it
// links to (inserted by the same save), every record and link there when the save returns.
TEST_F(MainContext, ALargeChildSaveArrivesInSlicesWithTheMainLoopTurningBetween)
{
    // 200 albums with 100 photos each make 20200 inserted records in one save.
    constexpr int kAlbums = 200;
    constexpr int kPhotosPerAlbum = 100;
    auto child = KTObjectContext::makeChildContext(context);
    int sliceReports = 0;
    int arrived = 0;
    int photosWithoutAlbum = 0;
    bool loopTurned = false;
    bool reportAfterATurn = false;
    const KTObservationToken watch =
        context->addObjectsDidChangeObserver([&](const KTObjectsDidChange &change) {
            // The first report queues a timer; a report that comes after the timer has run proves
            // the loop turned between two slices.
            if (++sliceReports == 1)
                QTimer::singleShot(0, [&] { loopTurned = true; });
            else if (loopTurned)
                reportAfterATurn = true;
            arrived += int(change.inserted.size());
            // A photo arriving before its album would have no album link in its report and would
            // be counted here.
            for (KTStoreObject *object : change.inserted)
                if (object->entity().name() == kPhoto && !object->relatedObject("album"))
                    ++photosWithoutAlbum;
        });
    std::atomic<bool> saved{false};
    int arrivedWhenSaved = 0;
    child->perform([&] {
        for (int a = 0; a < kAlbums; ++a) {
            KTStoreObject *album = child->insertObject(kAlbum);
            album->setValue("title", QStringLiteral("album %1").arg(a));
            for (int p = 0; p < kPhotosPerAlbum; ++p) {
                KTStoreObject *photo = child->insertObject(kPhoto);
                photo->setValue("name", QStringLiteral("photo %1.%2").arg(a).arg(p));
                photo->setRelatedObject("album", album);
            }
        }
        EXPECT_TRUE(child->save());
        runOnMainSync([&] { arrivedWhenSaved = arrived; });
        saved = true;
    });
    ASSERT_TRUE(waitUntil([&] { return saved.load(); }));

    EXPECT_GT(sliceReports, 1);
    EXPECT_TRUE(reportAfterATurn);
    EXPECT_EQ(arrivedWhenSaved, kAlbums * (kPhotosPerAlbum + 1));
    EXPECT_EQ(photosWithoutAlbum, 0);
    int linked = 0;
    for (KTStoreObject *album : context->fetch({kAlbum, {}, {}}))
        linked += int(album->relatedObjects("photos").size());
    // Every new photo is linked, plus the fixture's three photos in album1: 20003 in all.
    EXPECT_EQ(linked, kAlbums * kPhotosPerAlbum + int(photos.size()));
}

// The main context deletes p1 and album2 and changes p3's rank while the child holds edits of its
// own. On save, p1 stays deleted and the child's rename of it is dropped and logged; p2's new rank
// arrives; the child's delete of p3 wins over the main rank; the new photo loses its link to the
// deleted album2.
TEST_F(MainContext, ParentDeletesWinOverChildChanges)
{
    auto child = KTObjectContext::makeChildContext(context);
    const KTObjectID p1 = photos[0]->objectID(), p2 = photos[1]->objectID(), p3 = photos[2]->objectID();
    const KTObjectID a2 = album2->objectID();
    std::atomic<int> step{0};
    KTObjectID insertedId;
    child->perform([&] {
        child->objectWithId(p1)->setValue("name", "child-edit");
        child->objectWithId(p2)->setValue("rank", qint64(2));
        child->deleteObject(child->objectWithId(p3));
        KTStoreObject *inserted = child->insertObject(kPhoto);
        inserted->setRelatedObject("album", child->objectWithId(a2));
        insertedId = inserted->objectID();
        step = 1;
    });
    ASSERT_TRUE(waitUntil([&] { return step.load() == 1; }));
    context->deleteObject(photos[0]);
    context->deleteObject(album2);
    photos[2]->setValue("rank", qint64(3));

    KTLogCapture log;
    child->perform([&] {
        EXPECT_TRUE(child->save());
        step = 2;
    });
    ASSERT_TRUE(waitUntil([&] { return step.load() == 2; }));

    EXPECT_EQ(context->objectWithId(p1), nullptr);
    EXPECT_EQ(photos[0]->value("name").toString(), QStringLiteral("p1"));
    EXPECT_EQ(photos[1]->value("rank").toLongLong(), 2);
    EXPECT_EQ(context->objectWithId(p3), nullptr); // the child's delete wins over the main edit
    KTStoreObject *inserted = context->objectWithId(insertedId);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->relatedObject("album"), nullptr);
    EXPECT_TRUE(log.contains("dropped a child's change of record " + p1.toString()));
}

TEST_F(MainContext, ChildDeleteOfAnAlbumDoesNotOverwriteTheParentsLinks)
{
    // The child deletes album1 after copying p1; the main context meanwhile moves p2 to album2.
    // The save must delete album1 without pushing stale "album = nil" values for its photos.
    auto child = KTObjectContext::makeChildContext(context);
    const KTObjectID p1 = photos[0]->objectID(), a1 = album1->objectID();
    std::atomic<int> step{0};
    child->perform([&] {
        KTStoreObject *photo = child->objectWithId(p1);
        // Deleting the album in the child nullifies the link of the photo copied before it.
        child->deleteObject(child->objectWithId(a1));
        EXPECT_EQ(photo->relatedObject("album"), nullptr);
        step = 1;
    });
    ASSERT_TRUE(waitUntil([&] { return step.load() == 1; }));
    photos[1]->setRelatedObject("album", album2);
    child->perform([&] {
        // A photo copied after the delete does not see the deleted album either.
        EXPECT_EQ(child->objectWithId(photos[2]->objectID())->relatedObject("album"), nullptr);
        EXPECT_TRUE(child->save());
        step = 2;
    });
    ASSERT_TRUE(waitUntil([&] { return step.load() == 2; }));
    EXPECT_TRUE(album1->isDeleted());
    EXPECT_EQ(photos[0]->relatedObject("album"), nullptr);
    // p2's move to album2, made in the main context after the child copied album1, survives the
    // child's save.
    EXPECT_EQ(photos[1]->relatedObject("album"), album2);
}

// A plain thread, not the main one, runs performAndWait on the child, and the job counts the
// parent's three photos.
TEST_F(MainContext, PerformAndWaitFromAWorkerReadsTheParent)
{
    auto child = KTObjectContext::makeChildContext(context);
    std::atomic<qsizetype> counted{-1};
    std::thread worker([&] { child->performAndWait([&] { counted = child->count({kPhoto, {}, {}}); }); });
    // The main thread waits for the count before joining the worker.
    EXPECT_TRUE(waitUntil([&] { return counted.load() >= 0; }));
    worker.join();
    EXPECT_EQ(counted.load(), 3);
}

TEST(KTObjectContextDeathTest, MainContextAssertsTheMainThread)
{
#ifdef QT_NO_DEBUG
    // Without assertions there is nothing to die of, so the test is skipped.
    GTEST_SKIP() << "assertions are compiled out";
#endif
    auto context = KTObjectContext::makeMainContext(testObjectModel());
    // Using the main context from another thread must abort with this message.
    EXPECT_DEATH(std::thread([&] { context->insertObject(kPhoto); }).join(),
                 "Managed object context should be used only on main thread.");
}

// Several jobs save ranks, inserts and deletes while the main thread flags photos and deletes a
// few: no race, no deadlock, and no decision of the main thread is lost.
TEST(KTObjectContextConcurrencyTest, ChildrenSaveWhileMainEdits)
{
    // Four children each run 20 rounds over 400 photos; the main thread flags photos 0 to 379 and
    // deletes photos 380 to 399.
    constexpr int kPhotos = 400, kChildren = 4, kRounds = 20, kDeletedFrom = 380;
    auto context = KTObjectContext::makeMainContext(testObjectModel());
    QList<KTStoreObject *> photos;
    for (int i = 0; i < kPhotos; ++i) {
        KTStoreObject *photo = context->insertObject(kPhoto);
        photo->setValue("name", QStringLiteral("p%1").arg(i));
        photo->setValue("rank", qint64(i));
        photos.append(photo);
    }
    ASSERT_TRUE(context->save());
    int reported = 0;
    auto token = context->addObjectsDidChangeObserver([&](const KTObjectsDidChange &) { ++reported; });

    std::atomic<int> finished{0};
    for (int c = 0; c < kChildren; ++c) {
        auto child = KTObjectContext::makeChildContext(context);
        // The lambda holds the child's shared pointer, so the child lives until its job ends.
        child->perform([child, c, &finished] {
            KTStoreObject *previous = nullptr;
            for (int round = 0; round < kRounds; ++round) {
                const QList<KTStoreObject *> found = child->fetch({kPhoto, KTKeyPath("name").like("p*"), {}});
                for (KTStoreObject *photo : found) {
                    // Example: "p13" gives 13, and 13 % 4 is 1, so only child 1 ranks that photo;
                    // each photo has exactly one owner.
                    if (photo->value("name").toString().mid(1).toInt() % kChildren == c)
                        photo->setValue("rank", qint64(1000 + round));
                }
                // Each round deletes the photo inserted the round before, so one "c" photo per
                // child is left at the end.
                if (previous)
                    child->deleteObject(previous);
                previous = child->insertObject(kPhoto);
                previous->setValue("name", QStringLiteral("c%1-%2").arg(c).arg(round));
                EXPECT_TRUE(child->save());
            }
            ++finished;
        });
    }
    int next = 0;
    const bool done = waitUntil(
        [&] {
            // Runs once, when next is 190, because next moves on in the same call; the delete then
            // happens while the children are still saving.
            if (next == kDeletedFrom / 2)
                for (int i = kDeletedFrom; i < kPhotos; ++i)
                    context->deleteObject(photos[i]);
            // One photo is flagged per poll, so main edits are spread over the children's saves.
            if (next < kDeletedFrom)
                photos[next++]->setValue("flag", true);
            return finished.load() == kChildren && next == kDeletedFrom;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(done);
    context->processPendingChanges();

    EXPECT_GT(reported, 0);
    EXPECT_EQ(context->count({kPhoto, KTKeyPath("name").like("c*"), {}}), kChildren);
    for (int i = 0; i < kDeletedFrom; ++i) {
        EXPECT_EQ(photos[i]->value("flag"), QVariant(true)) << i;
        // The last round is 19, so every remaining photo ends with rank 1019 beside its
        // main-thread flag.
        EXPECT_EQ(photos[i]->value("rank").toLongLong(), 1000 + kRounds - 1) << i;
    }
    EXPECT_EQ(context->count({kPhoto, KTKeyPath("name").like("p*"), {}}), kDeletedFrom);
    drainMainQueue();
}

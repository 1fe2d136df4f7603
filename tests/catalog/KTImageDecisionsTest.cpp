/*
 * Tests how image storage decides the fate of images and similarity groups: resolving, deleting
 * and rejecting groups, taking images out of groups, restoring images of ended groups, undo, and
 * moving files to the system trash with confirmations and error reports. Each fixture test gets a
 * fresh temporary folder, a storage built over two paths in it, and that storage's object context,
 * and it records the identifier of every group announced as resolved, in order. Tests insert image
 * and group records straight into the context, answer questions through a scripted alert
 * presenter, and let asynchronous work finish with waitUntil or drainMainQueue before checking
 * records, files and the resolved list.
 */
#include "KTImageDecisions.h"

#include "KTAlert.h"
#include "KTCatalogModel.h"
#include "KTFileName.h"
#include "KTFolderMO.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTLoopDrive.h"
#include "KTPredicate.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"
#include "KTSessionFixtures.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"
#include "KTUndoManager.h"
#include "KTWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <functional>
#include <optional>

#include <unistd.h>

namespace {

// Members are built in declaration order, so dir exists before storage asks it for paths, and
// context is read from storage after storage is built.
class ImageDecisions : public ::testing::Test
{
public:
    ImageDecisions()
        : storage({dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("old"))}),
          context(storage.managedObjectContext())
    {
        // The lambda captures this; the token is declared last, so it is destroyed first, before
        // the list and the storage the lambda refers to.
        resolutions = KTNotificationCenter::defaultCenter().addObserver(
            kImageGroupHasBeenResolvedNotification, &storage, [this](const KTNotification &notification) {
                // A null or already deleted group is recorded as "dead", so a test expecting real
                // identifiers fails if the notice came too late.
                auto *group = KTImageGroupResolvedInfo::resolvedGroup(notification.userInfo);
                // The group is still alive while observers hear of it.
                resolved.append(group && !group->isDeleted() ? group->groupID() : QStringLiteral("dead"));
            });
    }

    // Inserts an image record; an empty optional leaves picked or rejected undecided, which
    // differs from an explicit false.
    KTImageMO *image(const QString &name, std::optional<bool> picked = {}, std::optional<bool> rejected = {})
    {
        auto *record = context->insert<KTImageMO>(kImageEntityName);
        // Relative names land in the temporary folder and absolute ones stay as given: "a.jpg"
        // becomes <dir>/a.jpg, "/photos/trip/a.jpg" is kept.
        record->setPath(name.startsWith('/') ? name : dir.filePath(name));
        // QFileInfo::baseName stops at the first dot, so "picked-rejected.jpg" gives
        // "picked-rejected".
        record->setName(QFileInfo(name).baseName());
        record->setPicked(picked);
        record->setRejected(rejected);
        return record;
    }
    // Images are added in the order given; later checks of images() compare against that order.
    KTImageGroupMO *group(const QString &id, const QList<KTImageMO *> &images)
    {
        auto *record = context->insert<KTImageGroupMO>(kImageGroupEntityName);
        record->setGroupID(id);
        record->addImages(images);
        return record;
    }
    // Writes the six bytes "pixels" into the temporary folder and returns the full path; a failed
    // open is only an expectation, so the path is returned anyway.
    QString writeFile(const QString &name)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("pixels");
        return file.fileName();
    }
    QTemporaryDir dir;
    KTRecordingErrorSeams errors;
    KTImageStorage storage;
    // Shared with storage; tests insert records through it and count them after a session is
    // cleared.
    std::shared_ptr<KTObjectContext> context;
    // Group identifiers in the order the resolved notices arrived, filled by the observer in the
    // constructor.
    QStringList resolved;
    KTObserverToken resolutions;
};

// Unset and false both read as false; a test that must tell undecided from false checks has_value
// instead.
bool isTrue(std::optional<bool> value)
{
    return value.value_or(false);
}

} // namespace

// Resolving keeps a picked image, but picking does not undo an existing reject; undecided and
// unpicked images are rejected.
TEST_F(ImageDecisions, ResolvingKeepsPickedImagesAndRejectsTheRest)
{
    KTImageMO *picked = image("picked.jpg", true);
    KTImageMO *pickedRejected = image("picked-rejected.jpg", true, true);
    KTImageMO *undecided = image("undecided.jpg");
    KTImageMO *unpicked = image("unpicked.jpg", false);
    KTImageGroupMO *mixed = group("mixed", {picked, pickedRejected, undecided, unpicked});
    KTImageMO *allPicked1 = image("all1.jpg", true);
    KTImageMO *allPicked2 = image("all2.jpg", true);
    KTImageGroupMO *allPicked = group("all-picked", {allPicked1, allPicked2});

    // Both groups in one call; the notices must come in the order the groups were passed.
    storage.resolveGroups({mixed, allPicked});

    EXPECT_EQ(resolved, (QStringList{"mixed", "all-picked"}));
    EXPECT_TRUE(mixed->isDeleted());
    EXPECT_TRUE(allPicked->isDeleted());
    EXPECT_FALSE(isTrue(picked->rejected()));
    EXPECT_TRUE(isTrue(picked->picked()));
    EXPECT_TRUE(isTrue(pickedRejected->rejected()));
    EXPECT_TRUE(isTrue(undecided->rejected()));
    EXPECT_TRUE(isTrue(unpicked->rejected()));
    EXPECT_FALSE(isTrue(allPicked1->rejected()));
    // Every member of both groups, picked ones included, gets a resolve date.
    for (KTImageMO *record : {picked, pickedRejected, undecided, unpicked, allPicked1, allPicked2})
        EXPECT_TRUE(record->resolveDate().isValid()) << record->path().toStdString();
}

// A review mode may still hold a group that was resolved meanwhile: its record is deleted but
// keeps its last images. Resolving, deleting or ungrouping through it again must not decide for
// those images a second time.
TEST_F(ImageDecisions, GroupOperationsIgnoreDeletedRecords)
{
    KTImageMO *picked = image("picked.jpg", true);
    KTImageMO *kept = image("kept.jpg");
    KTImageGroupMO *gone = group("gone", {picked, kept});
    storage.resolveGroups({gone});
    ASSERT_TRUE(gone->isDeleted());
    // Reverses by hand what the first resolve did to kept, so any second decision through the
    // deleted group would show.
    kept->setRejected(false);
    kept->setResolveDate({});
    resolved.clear();

    // Both operations go through a group record that is already deleted; neither may post a notice
    // nor touch its members.
    storage.resolveGroups({gone});
    storage.deleteGroups({gone});
    EXPECT_TRUE(resolved.isEmpty());
    EXPECT_FALSE(isTrue(kept->rejected()));
    EXPECT_FALSE(isTrue(picked->rejected()));
    EXPECT_FALSE(kept->resolveDate().isValid());

    KTImageMO *removed = image("removed.jpg");
    KTImageGroupMO *still = group("still", {removed, image("other.jpg")});
    // The image record is deleted before it is taken out of its group, so the call must skip it:
    // no resolve date, and "still" keeps its group.
    context->deleteObject(removed);
    storage.deleteImagesFromGroups({removed});
    EXPECT_FALSE(removed->resolveDate().isValid());
    EXPECT_FALSE(still->isDeleted());
}

// Unlike resolving, deleting rejects picked images as well, leaves their picked flag set, and
// posts no resolved notice.
TEST_F(ImageDecisions, DeletingGroupsRejectsPickedImagesTooWithoutResolutionNotice)
{
    KTImageMO *picked = image("picked.jpg", true);
    KTImageMO *other = image("other.jpg");
    KTImageGroupMO *doomed = group("doomed", {picked, other});

    storage.deleteGroups({doomed});

    EXPECT_TRUE(doomed->isDeleted());
    EXPECT_TRUE(resolved.isEmpty());
    EXPECT_TRUE(isTrue(picked->rejected()));
    EXPECT_TRUE(isTrue(picked->picked()));
    EXPECT_TRUE(isTrue(other->rejected()));
}

// Rejecting here is the catalogue reject, not the system trash; a group settles only when no
// unrejected image is left in it.
TEST_F(ImageDecisions, RejectingSettlesOnlyGroupsWithoutUnrejectedImages)
{
    // A day back, so a restamp by the reject would differ from it.
    const QDateTime earlier = QDateTime::currentDateTime().addDays(-1);
    KTImageMO *alreadyRejected = image("old.jpg", {}, true);
    alreadyRejected->setResolveDate(earlier);
    KTImageMO *rejectedMember = image("rejected.jpg", {}, true);
    KTImageMO *last = image("last.jpg");
    KTImageGroupMO *settling = group("settling", {rejectedMember, last});
    KTImageMO *first = image("first.jpg");
    KTImageMO *remaining = image("remaining.jpg");
    KTImageGroupMO *staying = group("staying", {first, remaining});

    // settling: its last unrejected image is rejected, so it is resolved; staying: remaining is
    // still unrejected, so it lives on.
    storage.moveImagesToTrash({alreadyRejected, rejectedMember, last, first});

    // An image already rejected keeps its old resolve date.
    EXPECT_EQ(alreadyRejected->resolveDate(), earlier);
    EXPECT_TRUE(isTrue(last->rejected()));
    EXPECT_TRUE(last->resolveDate().isValid());
    EXPECT_EQ(resolved, (QStringList{"settling"}));
    EXPECT_TRUE(settling->isDeleted());
    EXPECT_FALSE(staying->isDeleted());
    EXPECT_FALSE(isTrue(remaining->rejected()));
}

TEST_F(ImageDecisions, TakingImagesOutOfGroupsResolvesSettledGroupsAndDissolvesGroupsOfOne)
{
    // A group left with two images stays; one left with rejected images only is resolved; one
    // left with a single unrejected image is no group any more, and that image stays undecided.
    KTImageMO *a = image("a.jpg");
    KTImageMO *b = image("b.jpg");
    KTImageMO *c = image("c.jpg");
    KTImageGroupMO *keepsTwo = group("keeps-two", {a, b, c});
    KTImageMO *rejected = image("rejected.jpg", {}, true);
    KTImageMO *unrejected = image("unrejected.jpg");
    KTImageGroupMO *settles = group("settles", {rejected, unrejected});
    KTImageMO *leaving = image("leaving.jpg");
    KTImageMO *left = image("left.jpg");
    KTImageGroupMO *pair = group("pair", {leaving, left});

    // keeps-two drops to b and c and stays; settles is left with rejected.jpg only; pair is left
    // with one image.
    storage.deleteImagesFromGroups({a, unrejected, leaving});

    EXPECT_EQ(a->group(), nullptr);
    // The image taken out is decided by getting a resolve date, without being rejected.
    EXPECT_TRUE(a->resolveDate().isValid());
    EXPECT_FALSE(isTrue(a->rejected()));
    EXPECT_FALSE(keepsTwo->isDeleted());
    EXPECT_EQ(keepsTwo->images(), (QList<KTImageMO *>{b, c}));
    // Only settles is announced; the pair ending as a group of one posts no resolved notice.
    EXPECT_EQ(resolved, (QStringList{"settles"}));
    EXPECT_TRUE(settles->isDeleted());
    EXPECT_FALSE(isTrue(unrejected->rejected()));
    EXPECT_TRUE(pair->isDeleted());
    EXPECT_EQ(left->group(), nullptr);
    EXPECT_FALSE(isTrue(left->rejected()));
    // The image left alone stays undecided: no reject and no resolve date.
    EXPECT_FALSE(left->resolveDate().isValid());
    EXPECT_EQ(storage.groups(), QList<KTImageGroupMO *>{keepsTwo});
}

// However one image of a pair leaves the catalogue, the other is not listed as a similar "group"
// of one: it keeps its decision (picked or not) and leaves the group, which ends unresolved.
TEST_F(ImageDecisions, RemovingOneImageOfAPairLeavesNoGroupOfOne)
{
    // Two ways an image leaves the catalogue, each run with the other image picked and unpicked,
    // four rounds in all.
    const struct
    {
        const char *way;
        std::function<void(KTImageStorage &, KTImageMO *)> remove;
    } ways[] = {
        {"trash",
         [](KTImageStorage &catalogue, KTImageMO *image) {
             // Trashing to the system trash finishes later; done is set by the completion and
             // waitUntil polls for it.
             bool done = false;
             catalogue.moveImagesToSystemTrash({image}, [&] { done = true; });
             // A failed ASSERT here returns only from the lambda; the round then goes on to its
             // expectations.
             ASSERT_TRUE(waitUntil([&] { return done; }));
         }},
        {"record deleted",
         [](KTImageStorage &catalogue, KTImageMO *image) { catalogue.deleteImagesFromDB({image}); }},
    };
    // Accepts every path without touching any file, so these rounds need no real files on disk.
    storage.setFileRecycler([](const QString &, QString *) { return true; });
    auto alerts = KTScriptedAlertPresenter::install();
    for (const auto &way : ways) {
        for (const bool pickedLeft : {false, true}) {
            SCOPED_TRACE(std::string(way.way) + (pickedLeft ? ", the other picked" : ""));
            KTImageMO *removed = image("removed.jpg");
            KTImageMO *other = image("other.jpg", pickedLeft ? std::optional<bool>(true) : std::nullopt);
            KTImageGroupMO *pair = group("pair", {removed, other});
            // Queued work from building the records runs first, and only then is the resolved list
            // cleared, so only the removal's notices are counted.
            drainMainQueue();
            resolved.clear();
            // Answers the trash question with its default button, which confirms.
            alerts->answer(KTAlert::kDefaultReturn);

            way.remove(storage, removed);

            EXPECT_TRUE(removed->isDeleted());
            EXPECT_TRUE(pair->isDeleted());
            EXPECT_TRUE(storage.groups().isEmpty());
            EXPECT_EQ(other->group(), nullptr);
            EXPECT_FALSE(isTrue(other->rejected()));
            EXPECT_EQ(isTrue(other->picked()), pickedLeft);
            EXPECT_TRUE(resolved.isEmpty());
            // Removes the leftover image so the next round starts with no records from this one.
            context->deleteObject(other);
            drainMainQueue();
        }
    }
}

// A resolved (or deleted) group comes back when one of its images is undecided again: restored
// from the rejects or unpicked. It holds again every image it held that has no group now, each
// with its own decision, under its old identifier.
TEST_F(ImageDecisions, RestoringAnImageOfAnEndedGroupBringsTheGroupBack)
{
    // A group ended by resolving leaves its picked image unrejected; a group ended by deleting
    // rejects it too, as checked at the end of each round.
    const struct
    {
        const char *how;
        bool deleteInsteadOfResolve;
    } endings[] = {{"resolved", false}, {"deleted", true}};
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.how);
        KTImageMO *pick = image("pick.jpg", true);
        KTImageMO *b = image("b.jpg");
        KTImageMO *c = image("c.jpg");
        KTImageGroupMO *similar = group("similar", {pick, b, c});
        if (ending.deleteInsteadOfResolve)
            storage.deleteGroups({similar});
        else
            storage.resolveGroups({similar});
        ASSERT_TRUE(similar->isDeleted());
        ASSERT_TRUE(isTrue(b->rejected()));

        // As the rejects' Restore does it.
        b->setRejected(false);
        // The storage reacts to the changed decision only when pending changes are processed.
        storage.processPendingChanges();

        // The group comes back under its old identifier with all three images in their old order,
        // each keeping its decision: c stays rejected.
        ASSERT_EQ(storage.groups().size(), 1);
        KTImageGroupMO *back = storage.groups().first();
        EXPECT_EQ(back->groupID(), QStringLiteral("similar"));
        EXPECT_EQ(back->images(), (QList<KTImageMO *>{pick, b, c}));
        EXPECT_FALSE(isTrue(b->rejected()));
        EXPECT_TRUE(isTrue(c->rejected()));
        EXPECT_EQ(isTrue(pick->rejected()), ending.deleteInsteadOfResolve);
        EXPECT_TRUE(isTrue(pick->picked()));

        // Restoring a second image of it changes the group no further; it can be resolved again.
        c->setRejected(false);
        // A second restore finds the group already back and adds nothing: still one group of
        // three.
        storage.processPendingChanges();
        EXPECT_EQ(storage.groups(), QList<KTImageGroupMO *>{back});
        EXPECT_EQ(back->images().size(), 3);
        storage.resolveGroups({back});
        EXPECT_TRUE(storage.groups().isEmpty());
        // Resolving again records the group identifier on its images, here "similar".
        EXPECT_EQ(c->resolvedGroupID(), QStringLiteral("similar"));
        // Clears the records so the second ending reuses the same names and identifier from an
        // empty catalogue.
        for (KTImageMO *record : {pick, b, c})
            context->deleteObject(record);
        drainMainQueue();
    }
}

TEST_F(ImageDecisions, RestoringAnImageWhoseCompanionsAreGoneMakesNoGroup)
{
    KTImageMO *a = image("a.jpg");
    KTImageMO *b = image("b.jpg");
    KTImageGroupMO *pair = group("pair", {a, b});
    // a and b both get rejected, then a's record goes, so b is the only image of the old group
    // left.
    storage.resolveGroups({pair});
    storage.deleteImagesFromDB({a});

    b->setRejected(false);
    storage.processPendingChanges();

    EXPECT_TRUE(storage.groups().isEmpty());
    EXPECT_EQ(b->group(), nullptr);
    // Without companions b also loses the identifier of the ended group.
    EXPECT_TRUE(b->resolvedGroupID().isEmpty());
}

// The restore and the group it brings back are one step for undo.
TEST_F(ImageDecisions, UndoingARestoreEndsTheGroupItBroughtBack)
{
    KTImageMO *a = image("a.jpg");
    KTImageMO *b = image("b.jpg");
    KTImageGroupMO *pair = group("pair", {a, b});
    storage.resolveGroups({pair});
    // Drains and empties the undo stack so the first undo below reverts the restore and nothing
    // before it.
    drainMainQueue();
    storage.cleanUndoStack();

    a->setRejected(false);
    storage.processPendingChanges();
    ASSERT_EQ(storage.groups().size(), 1);
    drainMainQueue();
    // One undo reverses the restore and the group it brought back together.
    storage.undoManager()->undo();
    storage.processPendingChanges();

    EXPECT_TRUE(isTrue(a->rejected()));
    EXPECT_TRUE(storage.groups().isEmpty());
    EXPECT_EQ(a->group(), nullptr);
    // a is rejected again and keeps the identifier of the ended group, so a later restore could
    // bring it back.
    EXPECT_EQ(a->resolvedGroupID(), QStringLiteral("pair"));

    storage.undoManager()->redo();
    storage.processPendingChanges();
    // Redo brings the group back again.
    EXPECT_EQ(storage.groups().size(), 1);
}

TEST_F(ImageDecisions, PickRejectAndResolveCanBeUndone)
{
    KTImageMO *a = image("a.jpg");
    KTImageMO *b = image("b.jpg");
    KTImageGroupMO *similar = group("similar", {a, b});
    // The queue is drained after each change and before each undo, and the stack is emptied once
    // the records are built.
    drainMainQueue();
    storage.cleanUndoStack();
    KTUndoManager &undo = *storage.undoManager();

    a->setPicked(true);
    drainMainQueue();
    undo.undo();
    // Undo returns a to undecided, not to an explicit false; isTrue could not tell those apart.
    EXPECT_FALSE(a->picked().has_value());

    storage.moveImagesToTrash({b});
    drainMainQueue();
    undo.undo();
    EXPECT_FALSE(isTrue(b->rejected()));
    // Undoing the reject clears the resolve date as well.
    EXPECT_FALSE(b->resolveDate().isValid());

    a->setPicked(true);
    drainMainQueue();
    storage.resolveGroups({similar});
    EXPECT_TRUE(similar->isDeleted());
    drainMainQueue();
    undo.undo();
    // Undoing the resolve brings the deleted group back with both members and their decisions.
    EXPECT_FALSE(similar->isDeleted());
    EXPECT_EQ(a->group(), similar);
    EXPECT_EQ(b->group(), similar);
    EXPECT_FALSE(isTrue(b->rejected()));
    EXPECT_TRUE(isTrue(a->picked()));
}

// Only images listed by the current filter and sitting directly in the folder count: not sub, not
// the look-alike "/photos/tripx", not the filtered-out e.jpg.
TEST_F(ImageDecisions, RejectingAFolderAsksAndCountsOnlyListedImagesOfThatExactFolder)
{
    KTImageMO *a = image("/photos/trip/a.jpg");
    KTImageMO *b = image("/photos/trip/b.cr2");
    KTImageMO *sub = image("/photos/trip/sub/c.jpg");
    KTImageMO *elsewhere = image("/photos/tripx/d.jpg");
    KTImageMO *unlisted = image("/photos/trip/e.jpg");
    // Filters e.jpg out of the listed images, so it is in the folder but not counted.
    storage.changeHandler().setImagesFilter(KTKeyPath("path") != QStringLiteral("/photos/trip/e.jpg"));
    auto alerts = KTScriptedAlertPresenter::install();

    // The alternate return is the "No" button, as the button mapping checked at the end shows;
    // nothing may change.
    alerts->answer(KTAlert::kAlternateReturn);
    storage.moveImagesLocatedInSameFolderToTrashWithImage(a);
    EXPECT_FALSE(isTrue(a->rejected()));

    alerts->answer(KTAlert::kDefaultReturn);
    // Asked through b, an image of the same folder: a.jpg and b.cr2 make the count of 2.
    storage.moveImagesLocatedInSameFolderToTrashWithImage(b);
    EXPECT_TRUE(isTrue(a->rejected()));
    EXPECT_TRUE(isTrue(b->rejected()));
    EXPECT_FALSE(isTrue(sub->rejected()));
    EXPECT_FALSE(isTrue(elsewhere->rejected()));
    EXPECT_FALSE(isTrue(unlisted->rejected()));

    const std::vector<KTAlert> shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    // The second question, the one answered Yes.
    const KTAlert &alert = shown[1];
    EXPECT_EQ(alert.messageText, QStringLiteral("2 photos in \"/photos/trip\" will be rejected."));
    EXPECT_EQ(alert.informativeText, QStringLiteral("Are you sure?"));
    EXPECT_EQ(alert.buttons, (QStringList{"Yes", "No"}));
    EXPECT_EQ(alert.returnCodeForButton(0), KTAlert::kDefaultReturn);
    EXPECT_EQ(alert.returnCodeForButton(1), KTAlert::kAlternateReturn);
    EXPECT_EQ(alert.cancelButton, 1) << "Escape does not answer No";
}

// The questions count in the singular for one image and in the plural for more.
TEST_F(ImageDecisions, QuestionsCountOneImageInTheSingular)
{
    // Every question is answered No, so no case changes records and each count comes from the same
    // catalogue.
    auto alerts = KTScriptedAlertPresenter::install();
    KTImageMO *one = image("/photos/one/a.jpg");
    KTImageMO *a = image("/photos/two/a.jpg");
    KTImageMO *b = image("/photos/two/b.jpg");
    KTImageMO *cafe = image(KTFileName::decode("/photos/caf\xe9/a.jpg"));
    const struct
    {
        std::function<void()> ask;
        const char *question;
    } cases[] = {
        {[&] { storage.moveImagesToSystemTrash({one}); },
         "1 image will be moved to the Trash. Are you sure?"},
        {[&] {
             storage.moveImagesToSystemTrash({a, b});
         },
         "2 images will be moved to the Trash. Are you sure?"},
        {[&] { storage.moveImagesLocatedInSameFolderToTrashWithImage(one); },
         "1 photo in \"/photos/one\" will be rejected."},
        {[&] { storage.moveImagesLocatedInSameFolderToTrashWithImage(a); },
         "2 photos in \"/photos/two\" will be rejected."},
        // A folder named in Latin-1 on an old card, drawn as the file manager draws it.
        {[&] { storage.moveImagesLocatedInSameFolderToTrashWithImage(cafe); },
         "1 photo in \"/photos/caf\uFFFD\" will be rejected."},
    };
    // The trash questions hold "Are you sure?" in the message itself; the folder questions keep it
    // in the informative text.
    for (const auto &c : cases) {
        alerts->answer(KTAlert::kAlternateReturn);
        c.ask();
        // Each case must show a question; the last one shown is the one just asked.
        ASSERT_FALSE(alerts->shown().empty());
        EXPECT_EQ(alerts->shown().back().messageText, QString::fromUtf8(c.question));
    }
}

// A raw file with its duplicate JPEG moves as two files; an image with an external GUID is not
// moved but handed to the session hook to be rejected in its own catalogue.
TEST_F(ImageDecisions, TrashingMovesBothFilesOfAPairAndRejectsCatalogueImagesInTheirCatalogue)
{
    // Passes just the file name, so the record's path is the written file in the temporary folder.
    KTImageMO *pair = image(QFileInfo(writeFile("pair.cr2")).fileName());
    pair->setDuplicateImagePath(writeFile("pair.jpg"));
    KTImageMO *single = image(QFileInfo(writeFile("single.jpg")).fileName());
    KTImageMO *external = image("/catalogue/masters/e.jpg");
    external->setExternalGUID(QStringLiteral("GUID-1"));
    KTImageMO *kept = image("kept.jpg");
    KTImageGroupMO *similar = group("similar", {pair, kept});
    KTSessionHooks hooks;
    QList<KTImageMO *> markedRejected;
    hooks.markImagesAsRejected = [&](const QList<KTImageMO *> &images) {
        // The hook runs with undo registration switched off.
        EXPECT_FALSE(storage.undoManager()->isUndoRegistrationEnabled());
        markedRejected += images;
        // No image is returned to the caller.
        return QSet<KTImageMO *>{};
    };
    storage.setSessionHooks(hooks);
    auto alerts = KTScriptedAlertPresenter::install();
    alerts->answer(KTAlert::kDefaultReturn);
    // Gives the undo stack an entry, so the check after trashing shows that trashing clears it.
    kept->setRejected(true);
    drainMainQueue();
    ASSERT_TRUE(storage.undoManager()->canUndo());

    bool done = false;
    storage.moveImagesToSystemTrash({pair, single, external}, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));

    // Files land in the home trash's files folder; they are removed from there after the check so
    // runs do not pile them up.
    const QString trash = KTWorkspace::homeTrashPath() + QStringLiteral("/files/");
    for (const char *name : {"pair.cr2", "pair.jpg", "single.jpg"}) {
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(name))) << name;
        EXPECT_TRUE(QFileInfo::exists(trash + name)) << name;
        QFile::remove(trash + name);
    }
    // Only the external image reaches the hook; its record is deleted along with the others.
    EXPECT_EQ(markedRejected, QList<KTImageMO *>{external});
    for (KTImageMO *record : {pair, single, external})
        EXPECT_TRUE(record->isDeleted());
    EXPECT_FALSE(kept->isDeleted());
    // Holds as its remaining image, kept, was rejected before the trash.
    EXPECT_TRUE(similar->isDeleted()); // settled: its remaining image is rejected
    EXPECT_EQ(resolved, (QStringList{"similar"}));
    // Trashing cannot be undone, so the stack is cleared.
    EXPECT_FALSE(storage.undoManager()->canUndo());
    const std::vector<KTAlert> shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, QStringLiteral("3 images will be moved to the Trash. Are you sure?"));
    EXPECT_EQ(shown[0].buttons, (QStringList{"Ok", "Cancel"}));
    EXPECT_EQ(shown[0].returnCodeForButton(1), KTAlert::kAlternateReturn);
}

// Refuses every path containing "locked": locked.jpg and the JPEG twin of pair.cr2.
TEST_F(ImageDecisions, FilesThatCannotBeTrashedKeepTheirRecordsAndAreReportedOnce)
{
    for (const char *name : {"locked.jpg", "pair.cr2", "locked-twin.jpg", "free.jpg"})
        writeFile(QString::fromLatin1(name));
    KTImageMO *locked = image("locked.jpg");
    KTImageMO *pairWithLockedJpeg = image("pair.cr2");
    pairWithLockedJpeg->setDuplicateImagePath(dir.filePath("locked-twin.jpg"));
    KTImageMO *movable = image("free.jpg");
    KTImageMO *external = image("/catalogue/e.jpg");
    external->setExternalGUID(QStringLiteral("GUID-2")); // no status bridge installed
    QStringList recycled;
    // Records each path it is handed, so the order and single try of every file can be checked.
    storage.setFileRecycler([&](const QString &path, QString *error) {
        recycled.append(QFileInfo(path).fileName());
        if (path.contains("locked")) {
            *error = QStringLiteral("refused");
            return false;
        }
        return true;
    });
    auto alerts = KTScriptedAlertPresenter::install();
    alerts->answer(KTAlert::kDefaultReturn);
    KTLogCapture log;

    bool done = false;
    // With the twin refused, the pair keeps its record, though its raw file was accepted.
    storage.moveImagesToSystemTrash({locked, pairWithLockedJpeg, movable, external}, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));

    // Each file is tried once, a raw file before its twin; the external image is never handed to
    // the recycler.
    EXPECT_EQ(recycled, (QStringList{"locked.jpg", "pair.cr2", "locked-twin.jpg", "free.jpg"}));
    EXPECT_FALSE(locked->isDeleted());
    EXPECT_FALSE(pairWithLockedJpeg->isDeleted());
    EXPECT_FALSE(external->isDeleted());
    EXPECT_TRUE(movable->isDeleted());
    // The refusal text is written to the log as well as shown.
    EXPECT_TRUE(log.contains(QStringLiteral("refused")));
    const std::vector<KTAlert> shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    const KTAlert &failure = shown[1];
    EXPECT_EQ(failure.messageText, QStringLiteral("Some images could not be trashed."));
    // Counts per image: locked and the pair make 2, the external image 1; "The first" carries the
    // text of the first refusal.
    EXPECT_EQ(failure.informativeText,
              QStringLiteral("1 image could not be marked as rejected in its catalog.\n2 images could not be "
                             "moved to the trash. The first: refused"));
    EXPECT_EQ(failure.buttons, QStringList{"OK"});
}

// Each reason why a file stays out of the trash is named as it is, with the desktop's own trash at
// work: a file already gone is missing (not a matter of permissions), a card whose write-protect
// switch is on is read-only.
TEST(ImageDecisionsTrueReason, EachFileThatCannotBeTrashedIsToldForItsOwnReason)
{
    // Builds its own storage and context the same way the fixture does, with no resolved-notice
    // observer.
    QTemporaryDir dir;
    KTRecordingErrorSeams errors;
    KTImageStorage storage({dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("old"))});
    std::shared_ptr<KTObjectContext> context = storage.managedObjectContext();
    // Inserts an already rejected record at an absolute path.
    const auto reject = [&](const QString &path) {
        auto *record = context->insert<KTImageMO>(kImageEntityName);
        record->setPath(path);
        record->setRejected(true);
        return record;
    };
    // Installs a presenter answering Yes, trashes, waits, and expects two alerts: the question and
    // the failure report.
    const auto trash = [&](const QList<KTImageMO *> &images) {
        auto alerts = KTScriptedAlertPresenter::install();
        alerts->answer(KTAlert::kDefaultReturn);
        bool done = false;
        storage.moveImagesToSystemTrash(images, [&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        const std::vector<KTAlert> shown = alerts->shown();
        EXPECT_EQ(shown.size(), 2u);
        // Joins the failure's message and informative text with " | ", or gives an empty string
        // when the alert count is off, so the comparison fails plainly.
        return shown.size() == 2 ? (shown[1].messageText + " | " + shown[1].informativeText).toStdString()
                                 : std::string();
    };

    // Gone before the trash: moved away in the file manager, or deleted.
    const QString gone = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    ::writeFile(gone, "pixels");
    // Its file is removed below, after the record exists, as if moved away outside the app.
    KTImageMO *missing = reject(gone);
    const QString pairRaw = dir.filePath(QStringLiteral("IMG_0002.CR2"));
    ::writeFile(pairRaw, "raw");
    KTImageMO *pair = reject(pairRaw);
    // The raw file exists but its twin does not; the pair still counts as one missing image,
    // giving "2 images" with missing.
    pair->setDuplicateImagePath(dir.filePath(QStringLiteral("IMG_0002.JPG"))); // never there
    ASSERT_TRUE(QFile::remove(gone));
    EXPECT_EQ(trash({missing, pair}),
              "Some images could not be trashed. | The files of 2 images are missing: they were moved, "
              "renamed or deleted outside Vireoscope, or their drive is not connected.");
    // Missing files leave their records alone.
    EXPECT_FALSE(missing->isDeleted());
    EXPECT_FALSE(pair->isDeleted());

    // A folder the user may not change (root may change any).
    if (::geteuid() != 0) {
        const QString locked = dir.filePath(QStringLiteral("Locked"));
        QDir().mkpath(locked);
        ::writeFile(locked + QStringLiteral("/IMG_0003.JPG"), "pixels");
        // Takes write permission from the folder, so no file can be moved out of it.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(trash({reject(locked + QStringLiteral("/IMG_0003.JPG"))}),
                  "Some images could not be trashed. | You have not permissions for move some images to "
                  "system trash. Update perminissions and try again.");
        // Gives the permission back so the temporary folder can be removed.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        std::cout << "Not checked on this machine: no permission: root may change any folder\n";
    }

    // A loop-mounted drive made inside the temporary folder; mounting may not work on every
    // machine.
    KTLoopDrive card(dir.path(), QStringLiteral("CARD"));
    const QString mountPoint = dir.filePath(QStringLiteral("media/CARD"));
    // The file is written while the card is writable, then the card is remounted read-only.
    if (card.plugIn(mountPoint)) {
        ::writeFile(mountPoint + QStringLiteral("/IMG_0004.JPG"), "pixels");
        ASSERT_TRUE(card.unplug());
        ASSERT_TRUE(card.plugIn(mountPoint, KTLoopDrive::Access::ReadOnly))
            << card.whyUnavailable().toStdString();
        KTImageMO *onCard = reject(mountPoint + QStringLiteral("/IMG_0004.JPG"));
        EXPECT_EQ(trash({onCard}),
                  "Some images could not be trashed. | 1 image is on a disk that is read-only.");
        // The refused file stays on the card.
        EXPECT_TRUE(QFileInfo::exists(mountPoint + QStringLiteral("/IMG_0004.JPG")));
        // Unmounts before the temporary folder is removed.
        ASSERT_TRUE(card.unplug());
    } else {
        std::cout << "Not checked on this machine: read-only card: " << card.whyUnavailable().toStdString()
                  << "\n";
    }
}

// A new session cleared and freed the records while their files were still being trashed.
TEST_F(ImageDecisions, TrashFinishingAfterTheSessionWasClearedTouchesNoFreedRecord)
{
    KTImageMO *photo = image("photo.jpg");
    // The image gets a folder record and is saved.
    photo->setFolder(context->insert<KTFolderMO>(kFolderEntityName));
    ASSERT_TRUE(context->save());
    // Atomics because the recycler runs off the test thread: if it ran on it, its busy wait would
    // stop waitUntil from ever seeing recycling set.
    std::atomic<bool> recycling = false;
    std::atomic<bool> release = false;
    // Blocks the trash inside the recycler until the test releases it.
    storage.setFileRecycler([&](const QString &, QString *) {
        recycling = true;
        while (!release)
            QThread::yieldCurrentThread();
        return true;
    });
    auto alerts = KTScriptedAlertPresenter::install();
    alerts->answer(KTAlert::kDefaultReturn);
    bool done = false;
    storage.moveImagesToSystemTrash({photo}, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return recycling.load(); }));

    bool cleared = false;
    // Clears the session while the recycler is still blocked.
    storage.cleanSessionWithCompletionBlock([&] { cleared = true; });
    ASSERT_TRUE(waitUntil([&] { return cleared; }));
    // Waits until every image record is gone from the context.
    ASSERT_TRUE(waitUntil([&] { return context->count({kImageEntityName, {}, {}}) == 0; }));
    drainMainQueue();

    // Lets the trash finish after its records were freed; the completion must still run.
    release = true;
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Finishing the trash must not bring back or save any image record.
    EXPECT_EQ(context->count({kImageEntityName, {}, {}}), 0);
}

TEST_F(ImageDecisions, CancellingOrAnEmptyTrashChangesNoFileOrRecord)
{
    const QString path = writeFile("photo.jpg");
    KTImageMO *photo = image("photo.jpg");
    photo->setRejected(true);
    drainMainQueue();
    auto alerts = KTScriptedAlertPresenter::install();

    // No: the completion is never called, the file stays and the earlier reject can still be
    // undone.
    alerts->answer(KTAlert::kAlternateReturn);
    bool done = false;
    storage.moveImagesToSystemTrash({photo}, [&] { done = true; });
    drainMainQueue();
    EXPECT_FALSE(done);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(photo->isDeleted());
    EXPECT_TRUE(storage.undoManager()->canUndo());

    // An empty set asks nothing and still clears the undo stack.
    storage.moveImagesToSystemTrash({}, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The one alert is the question from the cancelled call.
    EXPECT_EQ(alerts->shown().size(), 1u);
    EXPECT_FALSE(storage.undoManager()->canUndo());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(ImageDecisions, DeletingRecordsKeepsFilesSettlesGroupsAndClearsUndo)
{
    const QString path = writeFile("gone.jpg");
    KTImageMO *gone = image("gone.jpg");
    KTImageMO *rejected = image("rejected.jpg", {}, true);
    KTImageGroupMO *similar = group("similar", {gone, rejected});
    drainMainQueue();

    // Deletes only the record: the file stays, the group is settled since its other image is
    // rejected, and undo is cleared.
    storage.deleteImagesFromDB({gone});

    EXPECT_TRUE(gone->isDeleted());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(similar->isDeleted());
    EXPECT_FALSE(storage.undoManager()->canUndo());
}

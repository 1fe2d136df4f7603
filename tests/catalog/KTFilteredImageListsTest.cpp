/*
 * Tests KTFilteredImageLists, which keeps one sorted image list per registered filter ID and
 * merges catalog changes into those lists. Each test builds a KTListsSession or MergeSession,
 * registers filters with setFilter, edits records and calls process() so the edits reach the
 * lists. It then compares the kept lists with expected names, with a fresh fetch through
 * obtainImagesFilteredByFilterWithID, and with the notifications recorded under each filter ID.
 * The helpers also check what a list keeps beside its order: path positions, total size and
 * members without a path.
 */
#include "KTFilteredImageLists.h"

#include "KTCatalogModel.h"
#include "KTCatalogNotifications.h"
#include "KTFolderMO.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTListsFixtures.h"
#include "KTObjectContext.h"
#include "KTTestSupport.h"
#include "KTTimeGroupMO.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// A fixed UTC instant, so resolve dates and timestamps are the same on every run; cases add
// seconds to it to make dates that sort in a chosen order.
const QDateTime kBase = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);

// Names in list order, so comparisons and failure messages read as short string lists.
QStringList namesOf(const QList<KTImageMO *> &images)
{
    QStringList names;
    for (const KTImageMO *image : images)
        names.append(image->name());
    return names;
}

// What a list keeps beside its order (each path's position, the total size, the members without
// a path) is what its records say now.
void expectKeptFactsMatchRecords(KTFilteredImageLists &lists, const QString &filterID, const QString &when)
{
    // The kept list is read once, so every position asked for below refers to this same list
    // object.
    const QList<KTImageMO *> kept = lists.imagesFilteredByFilterWithID(filterID);
    qint64 total = 0;
    QList<KTImageMO *> pathless;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        KTImageMO *image = kept.at(i);
        // An image without a size adds zero, so the kept total must treat a missing size as 0.
        total += qint64(image->size().value_or(0));
        // Pathless members get no position check; they are gathered in list order, and the kept
        // pathless list must match that order.
        if (image->path().isEmpty()) {
            pathless.append(image);
            continue;
        }
        // ASSERT only leaves this helper, so callers check HasFatalFailure to stop early.
        ASSERT_EQ(lists.positionOfPathInList(filterID, kept, image->path()), i)
            << qPrintable(filterID) << " after " << qPrintable(when) << ": " << qPrintable(image->path());
    }
    EXPECT_EQ(lists.keptTotalSizeForFilterWithID(filterID), total)
        << qPrintable(filterID) << " after " << qPrintable(when);
    EXPECT_EQ(lists.keptImagesWithoutPathForFilterWithID(filterID), pathless)
        << qPrintable(filterID) << " after " << qPrintable(when);
    // A path that no member holds gives -1, not an empty optional.
    EXPECT_EQ(lists.positionOfPathInList(filterID, kept, QStringLiteral("/nowhere/x.CR2")), -1);
    // Positions are answered for the kept list only, not for a list of the same records.
    const QList<KTImageMO *> copy(kept.cbegin(), kept.cend());
    // A path is needed for the query; an empty list or a pathless first member skips the check.
    if (!kept.isEmpty() && !kept.first()->path().isEmpty()) {
        // Asking with any list other than the kept one gives an empty optional rather than an
        // index.
        EXPECT_EQ(lists.positionOfPathInList(filterID, copy, kept.first()->path()), std::nullopt);
    }
}

// Every registered list equals a fresh fetch with its filter.
void expectListsMatchFetches(KTFilteredImageLists &lists, const QString &when)
{
    // Walks every filter ID registered so far, including those that reviewModeFilters added.
    for (const QString &filterID : lists.filterIDs()) {
        const QList<KTImageMO *> kept = lists.imagesFilteredByFilterWithID(filterID);
        // value() assumes the fetch succeeds for each registered ID.
        const QList<KTImageMO *> fetched = lists.obtainImagesFilteredByFilterWithID(filterID).value();
        // ASSERT, so the fact checks below never run on a list that already differs from the
        // fetch.
        ASSERT_EQ(kept, fetched) << qPrintable(filterID) << " after " << qPrintable(when)
                                 << "\nkept:    " << qPrintable(namesOf(kept).join(','))
                                 << "\nfetched: " << qPrintable(namesOf(fetched).join(','));
        expectKeptFactsMatchRecords(lists, filterID, when);
    }
}

// Images "a" to "e" of one folder; "b", "c" and "d" form a group. "Active" lists the images that
// are not rejected by name; "Resolved" lists every image by resolve date, then name.
struct MergeSession : KTListsSession
{
    // Builds the shared fixture; every case starts from this same state.
    MergeSession()
    {
        folder = addFolder();
        group = context->insert<KTImageGroupMO>(kImageGroupEntityName);
        for (const char *name : {"a", "b", "c", "d", "e"}) {
            KTImageMO *image = addImage(QLatin1String(name), folder);
            images.insert(QLatin1String(name), image);
        }
        for (const char *name : {"b", "c", "d"})
            images[QLatin1String(name)]->setGroup(group);
        // The records are processed before any filter is registered, so each list starts from a
        // fetch and not from merges.
        process();
        // "!= true" lets both nil and false pass, which is why setting rejected from nil to false
        // changes nothing.
        lists().setFilter(
            makeFilter(KTKeyPath(kImageRejectedValueKey) != true, {KTSortDescriptor(kImageNameValueKey)}),
            QStringLiteral("Active"));
        // No image has a resolve date at first, so "Resolved" starts in name order; the cases show
        // that undated images sort before dated ones.
        lists().setFilter(makeFilter(KTPredicate::alwaysTrue(), {KTSortDescriptor(kImageResolveDateValueKey),
                                                                 KTSortDescriptor(kImageNameValueKey)}),
                          QStringLiteral("Resolved"));
    }
    // Returns nullptr for a name that was never added, because QHash::value falls back to a
    // default value.
    KTImageMO *operator[](const char *name) { return images.value(QLatin1String(name)); }

    KTFolderMO *folder = nullptr;
    KTImageGroupMO *group = nullptr;
    QHash<QString, KTImageMO *> images;
};

struct MergeCase
{
    // Also names the generated test, so it must stay a valid identifier.
    const char *name;
    // Applied to a fresh session; the test calls process() afterwards, so every edit in it lands
    // in a single merge.
    std::function<void(MergeSession &)> edit;
    QStringList active;   // names in "Active" afterwards
    // Counts notifications posted under the filter ID "Active"; a single merge should post at most
    // once.
    int activePosts;      // notifications of "Active" for the change
    QStringList resolved; // names in "Resolved" afterwards
    int resolvedPosts;
    // What the last notification of "Active" names: "+" joined, "-" left, "~" moved.
    const char *activeChange = "";
};

// Joined records come first, then left, then moved, whatever the order of the edits; for example,
// "RejectAndRenameInOneChangeLeavesOnce" gives "+aa -b ~dd".
QString changeOf(const QVariantMap &userInfo)
{
    QStringList change;
    for (const KTImageMO *image : KTFilteredListChangedInfo::joinedImages(userInfo))
        change.append(QLatin1Char('+') + image->name());
    for (const KTImageMO *image : KTFilteredListChangedInfo::leftImages(userInfo))
        change.append(QLatin1Char('-') + image->name());
    for (const KTImageMO *image : KTFilteredListChangedInfo::movedImages(userInfo))
        change.append(QLatin1Char('~') + image->name());
    return change.join(QLatin1Char(' '));
}

// One row per kind of change. The expected lists and post counts are for both filters after a
// single process().
const MergeCase kMergeCases[] = {
    {"InsertGoesInOrder",
     [](MergeSession &s) { s.addImage(QStringLiteral("c2"), s.folder); },
     {"a", "b", "c", "c2", "d", "e"},
     1,
     {"a", "b", "c", "c2", "d", "e"},
     1,
     "+c2"},
    {"DeleteLeaves",
     [](MergeSession &s) { s.context->deleteObject(s["c"]); },
     {"a", "b", "d", "e"},
     1,
     {"a", "b", "d", "e"},
     1,
     "-c"},
    {"UpdateThatKeepsOrderPostsNothing",
     [](MergeSession &s) {
         // The size and the name change together, and "c1" still sorts between "b" and "d", so
         // neither list moves or posts.
         s["c"]->setSize(42);
         s["c"]->setName(QStringLiteral("c1"));
     },
     {"a", "b", "c1", "d", "e"},
     0,
     {"a", "b", "c1", "d", "e"},
     0},
    {"RenameToTheEndMoves",
     [](MergeSession &s) { s["a"]->setName(QStringLiteral("z")); },
     {"b", "c", "d", "e", "z"},
     1,
     {"b", "c", "d", "e", "z"},
     1,
     "~z"},
    {"ResolveDateOnAWholeGroupMovesItUnderAResolveDateSort",
     [](MergeSession &s) {
         // Only b, c and d get a date. The undated a and e stay first under "Resolved", so the
         // group moves behind them, while "Active" sorts by name and stays put.
         for (KTImageMO *image : s.group->images())
             image->setResolveDate(kBase);
     },
     {"a", "b", "c", "d", "e"},
     0,
     {"a", "e", "b", "c", "d"},
     1},
    {"ResolveDatesInReverseOrderSortEachMemberBack",
     [](MergeSession &s) {
         // Dates set in reverse of the names, so under "Resolved" the group reads d, c, b after
         // the undated a and e.
         s["b"]->setResolveDate(kBase.addSecs(3));
         s["c"]->setResolveDate(kBase.addSecs(2));
         s["d"]->setResolveDate(kBase.addSecs(1));
     },
     {"a", "b", "c", "d", "e"},
     0,
     {"a", "e", "d", "c", "b"},
     1},
    {"RejectLeavesTheFilter",
     [](MergeSession &s) { s["b"]->setRejected(true); },
     {"a", "c", "d", "e"},
     1,
     {"a", "b", "c", "d", "e"},
     0,
     "-b"},
    {"RejectAndRenameInOneChangeLeavesOnce",
     [](MergeSession &s) {
         // Three edits in one merge give a single post that names all three. In "Resolved", b
         // stays because its predicate always holds, while "dd" moves and "aa" joins.
         s["b"]->setRejected(true);
         s["a"]->setName(QStringLiteral("dd"));
         s.addImage(QStringLiteral("aa"), s.folder);
     },
     {"aa", "c", "d", "dd", "e"},
     1,
     {"aa", "b", "c", "d", "dd", "e"},
     1,
     "+aa -b ~dd"},
    {"NilToNoIsNoChangeOfMembership",
     [](MergeSession &s) { s["b"]->setRejected(false); },
     {"a", "b", "c", "d", "e"},
     0,
     {"a", "b", "c", "d", "e"},
     0},
    {"PathChangeKeepsOneEntry",
     [](MergeSession &s) { s["c"]->setPath(QStringLiteral("/elsewhere/c.CR2")); },
     {"a", "b", "c", "d", "e"},
     0,
     {"a", "b", "c", "d", "e"},
     0},
};

// No state of its own; each case's data comes from GetParam.
class FilteredListsMerge : public ::testing::TestWithParam<MergeCase>
{
};

} // namespace

// Each case checks the list contents, one post per change, the change named in the post, and
// equality with a fresh fetch.
TEST_P(FilteredListsMerge, ListEqualsAFreshFetchAndPostsOncePerChange)
{
    const MergeCase &c = GetParam();
    // The recorder is created after the session, so posts from registering the filters in the
    // constructor are not counted.
    MergeSession session;
    KTNotificationRecorder recorder(&session.catalogue);
    c.edit(session);
    session.process();
    EXPECT_EQ(namesOf(session.lists().imagesFilteredByFilterWithID(QStringLiteral("Active"))), c.active);
    EXPECT_EQ(namesOf(session.lists().imagesFilteredByFilterWithID(QStringLiteral("Resolved"))), c.resolved);
    EXPECT_EQ(recorder.count(QStringLiteral("Active")), c.activePosts);
    EXPECT_EQ(recorder.count(QStringLiteral("Resolved")), c.resolvedPosts);
    const QVariantMap change = recorder.userInfo(QStringLiteral("Active"));
    // A post made by a merge is flagged as a merge; with no post, the empty user info must not
    // read as one.
    EXPECT_EQ(KTFilteredListChangedInfo::isMerge(change), c.activePosts > 0);
    EXPECT_EQ(changeOf(change), QLatin1String(c.activeChange));
    expectListsMatchFetches(session.lists(), QLatin1String(c.name));
}

// The name generator uses each case's name as the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Cases, FilteredListsMerge, ::testing::ValuesIn(kMergeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A record that leaves and enters again keeps the list in order; an image unrejected after the
// list was fetched comes back at its place.
TEST(KTFilteredImageListsTest, RecordLeavingAndEnteringReturnsToItsPlace)
{
    // c is rejected, then set back to nil in a second merge; because nil passes "!= true", c must
    // come back between b and d.
    MergeSession session;
    session["c"]->setRejected(true);
    session.process();
    session["c"]->setRejected(std::nullopt);
    session.process();
    EXPECT_EQ(namesOf(session.lists().imagesFilteredByFilterWithID(QStringLiteral("Active"))),
              (QStringList{"a", "b", "c", "d", "e"}));
}

TEST(KTFilteredImageListsTest, NilBooleansCountAsNoForEveryModeFilter)
{
    // A plain session, so the only image is the one added here.
    KTListsSession session;
    KTFolderMO *folder = session.addFolder();
    auto *group = session.context->insert<KTImageGroupMO>(kImageGroupEntityName);
    auto *timeGroup = session.context->insert<KTTimeGroupMO>(kTimeGroupEntityName);
    // Rejected and picked are left unset. The image is in a group and a time group, so the
    // "Grouped" and "Timeline" expectations below are checked with both set.
    KTImageMO *unset = session.addImage(QStringLiteral("unset"), folder);
    unset->setGroup(group);
    unset->setTimeGroup(timeGroup);
    session.process();
    // Registered after process(), so each mode list starts from a fetch.
    for (const auto &[filterID, filter] : reviewModeFilters())
        session.lists().setFilter(filter, filterID);

    struct Expectation
    {
        const char *filterID;
        bool member;
    };
    const Expectation expectations[] = {
        {"All", true}, {"Rejected", false}, {"Picked", false}, {"Grouped", true}, {"Timeline", true}};
    for (const Expectation &e : expectations)
        EXPECT_EQ(session.lists().imagesFilteredByFilterWithID(QLatin1String(e.filterID)).contains(unset),
                  e.member)
            << e.filterID;

    // NO is no different from nil: nothing moves, nothing is posted.
    KTNotificationRecorder recorder(&session.catalogue);
    unset->setRejected(false);
    unset->setPicked(false);
    session.process();
    for (const Expectation &e : expectations) {
        EXPECT_EQ(session.lists().imagesFilteredByFilterWithID(QLatin1String(e.filterID)).contains(unset),
                  e.member)
            << e.filterID;
        EXPECT_EQ(recorder.count(QLatin1String(e.filterID)), 0) << e.filterID;
    }
}

TEST(KTFilteredImageListsTest, RecordsWithoutPathAreSkippedWithTheirLogLine)
{
    MergeSession session;
    KTLogCapture log;
    // Inserted straight into the context with only a name, so this record has no path.
    KTImageMO *pathless = session.context->insert<KTImageMO>(kImageEntityName);
    pathless->setName(QStringLiteral("b2"));
    session.process();
    // Each stage expects its own exact log text; the three messages differ in case and
    // punctuation, so the strings must match as written.
    EXPECT_TRUE(log.contains(QStringLiteral("Warning: image path should not be nil")));

    // c loses its path and is renamed in the same merge.
    session["c"]->setPath(QString());
    session["c"]->setName(QStringLiteral("zz"));
    session.process();
    EXPECT_TRUE(log.contains(QStringLiteral("Error: image path should not be nil.")));

    // Still listed, without a path.
    EXPECT_EQ(session.lists().keptImagesWithoutPathForFilterWithID(QStringLiteral("Active")),
              QList<KTImageMO *>{session["c"]});

    // Deleting the pathless record logs a third message, and the record must not appear in
    // "Active".
    session.context->deleteObject(pathless);
    session.process();
    EXPECT_TRUE(log.contains(QStringLiteral("Error: Image path should not be nil")));
    EXPECT_FALSE(session.lists().imagesFilteredByFilterWithID(QStringLiteral("Active")).contains(pathless));
}

// Paths identify records: a second record with a path the list holds is not taken in.
TEST(KTFilteredImageListsTest, UpdatedRecordWithAPathTheListHoldsIsAnInconsistency)
{
    MergeSession session;
    KTImageMO *twin = session.addImage(QStringLiteral("twin"), session.folder);
    // Starts rejected, so it is outside "Active" while its path is still its own.
    twin->setRejected(true);
    session.process();
    // Captured only after the first merge, so only the lines from the conflicting merge are seen.
    KTLogCapture log;
    // Taking c's path and being unrejected in one merge makes twin try to join "Active" with a
    // path the list already holds; the list logs this and leaves twin out.
    twin->setPath(session["c"]->path());
    twin->setRejected(false);
    session.process();
    EXPECT_TRUE(log.contains(QStringLiteral("Error: Inconsistency in filter with ID Active")));
    EXPECT_FALSE(session.lists().imagesFilteredByFilterWithID(QStringLiteral("Active")).contains(twin));
}

TEST(KTFilteredImageListsTest, RegisteringPostsOnceWithTheListFetchedAndAgainWhenReplaced)
{
    MergeSession session;
    KTNotificationRecorder recorder(&session.catalogue);
    // Stays -1 unless the observer runs.
    qsizetype seen = -1;
    // The observer reads the list inside the callback, which shows the new list is already in
    // place when the notification is posted.
    KTObserverToken token = KTNotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Picks"), &session.catalogue, [&](const KTNotification &) {
            seen = session.lists().imagesFilteredByFilterWithID(QStringLiteral("Picks")).size();
        });
    // Only a is picked, so the first "Picks" list should hold one image.
    session["a"]->setPicked(true);
    session.process();
    // Drops posts from the pick edit, so only registration posts are counted below.
    recorder.clear();

    const QVariantMap picks = makeFilter(KTKeyPath(kImagePickedValueKey) == true, {});
    session.lists().setFilter(picks, QStringLiteral("Picks"));
    EXPECT_EQ(recorder.names(), QStringList{"Picks"});
    // The list seen inside the callback already held the one picked image.
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(KTFilteredListChangedInfo::isMerge(recorder.userInfo(QStringLiteral("Picks"))))
        << "a list fetched anew names no change";

    KTLogCapture log;
    // Registering the same ID again logs a warning, replaces the filter and posts once more with a
    // list fetched under the new filter; alwaysTrue gives all five images.
    session.lists().setFilter(makeFilter(KTPredicate::alwaysTrue(), {}), QStringLiteral("Picks"));
    EXPECT_TRUE(log.contains(QStringLiteral("Warning: Filter with id: Picks already setted.")));
    EXPECT_EQ(recorder.count(QStringLiteral("Picks")), 2);
    EXPECT_EQ(seen, 5);
    EXPECT_TRUE(session.lists().filterForID(QStringLiteral("Picks")).has_value());

    // Removing a filter posts nothing, so the count stays at 2.
    session.lists().removeFilterWithID(QStringLiteral("Picks"));
    EXPECT_FALSE(session.lists().filterForID(QStringLiteral("Picks")).has_value());
    EXPECT_EQ(recorder.count(QStringLiteral("Picks")), 2);
}

TEST(KTFilteredImageListsTest, CountOfAStoreEvaluablePredicateEqualsTheListLength)
{
    MergeSession session;
    session["a"]->setRejected(true);
    session["d"]->setRejected(true);
    session.process();
    // countForImagesFilteredByFilterWithID returns an unsigned count, hence the 2u.
    session.lists().setFilter(makeFilter(KTKeyPath(kImageRejectedValueKey) == true, {}, false),
                              QStringLiteral("Rejected"));
    EXPECT_EQ(session.lists().countForImagesFilteredByFilterWithID(QStringLiteral("Rejected")), 2u);
    EXPECT_EQ(session.lists().imagesFilteredByFilterWithID(QStringLiteral("Rejected")).size(), 2);
    // The kept list's size follows the merges without a fetch.
    EXPECT_EQ(session.lists().keptCountForFilterWithID(QStringLiteral("Rejected")), 2);
    session["a"]->setRejected(false);
    session.process();
    EXPECT_EQ(session.lists().keptCountForFilterWithID(QStringLiteral("Rejected")), 1);
    EXPECT_EQ(session.lists().countForImagesFilteredByFilterWithID(QStringLiteral("Rejected")), 1u);
    // An unregistered ID gives an empty optional rather than 0.
    EXPECT_EQ(session.lists().keptCountForFilterWithID(QStringLiteral("Unknown")), std::nullopt);
}

TEST(KTFilteredImageListsTest, MergeGuardsLogAndPostNothing)
{
    MergeSession session;
    // Only sort descriptors, with no predicate key, so validation fails on the predicate.
    session.lists().setFilter({{kFilterSortDescriptorsKey, QVariant::fromValue(QList<KTSortDescriptor>{})}},
                              QStringLiteral("NoPredicate"));
    KTNotificationRecorder recorder(&session.catalogue);
    KTLogCapture log;
    const QList<KTImageMO *> some{session["a"]};
    // An empty ID, an unknown ID and a filter without a predicate each return false and log their
    // own line, and none of them posts.
    EXPECT_FALSE(session.lists().validateImagesFilteredByFilterWithID(QString(), some, {}, {}));
    EXPECT_FALSE(
        session.lists().validateImagesFilteredByFilterWithID(QStringLiteral("Unknown"), some, {}, {}));
    EXPECT_FALSE(
        session.lists().validateImagesFilteredByFilterWithID(QStringLiteral("NoPredicate"), some, {}, {}));
    EXPECT_TRUE(log.contains(QStringLiteral("Error: filter id should not be nil")));
    EXPECT_TRUE(log.contains(QStringLiteral("Warning: filter for id Unknown does not specified.")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Warning: predicate for filter with id NoPredicate does not specified")));
    EXPECT_TRUE(recorder.names().isEmpty());
}

// Thousands of random edits, on the main thread and through child contexts' saves: after each
// one every registered list is what a fresh fetch gives.
TEST(KTFilteredImageListsTest, RandomEditsKeepEveryListEqualToAFreshFetch)
{
    KTListsSession session;
    // A fixed seed, so a failing step can be replayed with the same edits.
    std::mt19937 random(20261210);
    // Uniform enough for a test: values from 0 to n-1, taken modulo n.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Two folders of different types, so populate takes the GUID branch for some images.
    std::vector<KTFolderMO *> folders{session.addFolder(), session.addFolder(kFolderTypeLightroom5)};
    std::vector<KTImageGroupMO *> groups;
    std::vector<KTTimeGroupMO *> timeGroups;
    for (int i = 0; i < 8; ++i)
        groups.push_back(session.context->insert<KTImageGroupMO>(kImageGroupEntityName));
    for (int i = 0; i < 4; ++i)
        timeGroups.push_back(session.context->insert<KTTimeGroupMO>(kTimeGroupEntityName));
    // Few distinct names and dates, so that many records tie on their sort keys.
    const auto randomName = [&] { return QStringLiteral("IMG_%1").arg(pick(40)); };
    // A date is nil one time in four, else one of 20 seconds after kBase, so many dates tie.
    const auto randomDate = [&] { return pick(4) == 0 ? QDateTime() : kBase.addSecs(pick(20)); };
    // Each of nil, true and false has probability one third: 0 gives nil, 1 gives true, 2 gives
    // false.
    const auto randomFlag = [&] {
        const int v = pick(3);
        return v == 0 ? std::optional<bool>() : std::optional<bool>(v == 1);
    };
    const auto populate = [&](KTImageMO *image) {
        image->setRejected(randomFlag());
        image->setPicked(randomFlag());
        image->setResolveDate(randomDate());
        image->setTimeStamp(randomDate());
        if (pick(2))
            image->setGroup(groups[std::size_t(pick(int(groups.size())))]);
        image->setTimeGroup(timeGroups[std::size_t(pick(int(timeGroups.size())))]);
        // External GUIDs are set only for images outside file-system folders, numbered by
        // session.created.
        if (image->folder() && image->folder()->type() != kFolderTypeFileSystem)
            image->setExternalGUID(QStringLiteral("GUID-%1").arg(session.created));
    };
    for (int i = 0; i < 60; ++i)
        populate(session.addImage(randomName(), folders[std::size_t(pick(2))]));
    session.process();
    for (const auto &[filterID, filter] : reviewModeFilters())
        session.lists().setFilter(filter, filterID);

    // All images in the main context, with no predicate and no sort; edits and deletes draw from
    // this pool.
    const auto liveImages = [&] { return session.context->fetchAs<KTImageMO>({kImageEntityName, {}, {}}); };
    int renamed = 0;
    // One random edit of `image` (in whichever context it belongs to).
    const auto edit = [&](KTImageMO *image, int kind) {
        switch (kind) {
        case 0:
            image->setPicked(randomFlag());
            break;
        case 1:
            image->setRejected(randomFlag());
            image->setResolveDate(randomDate());
            break;
        case 2:
            image->setName(randomName());
            break;
        case 3:
            // The group is looked up in the image's own context, so an image edited in a child
            // context gets that context's group object; it is nil one time in three.
            image->setGroup(pick(3) == 0 ? nullptr
                                         : static_cast<KTImageGroupMO *>(image->context()->objectWithId(
                                               groups[std::size_t(pick(int(groups.size())))]->objectID())));
            break;
        case 4:
            image->setTimeStamp(randomDate());
            break;
        case 5:
            image->setSize(quint64(pick(1000)));
            break;
        default:
            // The counter makes every new path unique, so no two records share a path.
            image->setPath(QStringLiteral("/renamed/%1.CR2").arg(++renamed));
            break;
        }
    };

    for (int step = 0; step < 2000; ++step) {
        const int action = pick(12);
        QList<KTImageMO *> images = liveImages();
        // Keeps at least 20 images, so the later actions always have records to draw from.
        if (action == 0 || images.size() < 20) {
            populate(session.addImage(randomName(), folders[std::size_t(pick(2))]));
        } else if (action == 1) {
            session.context->deleteObject(images[pick(int(images.size()))]);
        } else if (action == 2) {
            // A whole group resolved at once, as the similar-groups mode does.
            const QDateTime date = randomDate();
            // Every member gets one date, and about half are also rejected.
            for (KTImageMO *image : groups[std::size_t(pick(int(groups.size())))]->images()) {
                image->setResolveDate(date);
                if (pick(2))
                    image->setRejected(true);
            }
        } else if (action == 3) {
            // A background job edits, inserts and deletes in a child context and saves.
            QList<KTObjectID> ids;
            // Six ids drawn with replacement from the live images; the first five are edited and
            // the sixth is deleted.
            for (int k = 0; k < 6; ++k)
                ids.append(images[pick(int(images.size()))]->objectID());
            const int insertName = pick(40);
            auto child = KTObjectContext::makeChildContext(session.context);
            // Set inside the child's block, and waitUntil polls it until the save is done.
            std::atomic<bool> done{false};
            std::vector<int> kinds;
            for (int k = 0; k < 6; ++k)
                kinds.push_back(pick(7));
            child->perform([&] {
                for (int k = 0; k < 5; ++k)
                    edit(child->objectWithIdAs<KTImageMO>(ids[k]), kinds[std::size_t(k)]);
                child->deleteObject(child->objectWithId(ids[5]));
                auto *inserted = child->insert<KTImageMO>(kImageEntityName);
                inserted->setName(QStringLiteral("IMG_%1").arg(insertName));
                // Unique per step, so the inserted record never shares a path with another.
                inserted->setPath(QStringLiteral("/child/%1.CR2").arg(step));
                inserted->setPicked(true);
                child->save();
                done = true;
            });
            ASSERT_TRUE(waitUntil([&] { return done.load(); }));
            // The child context is released before the main context processes the saved changes.
            child.reset();
        } else {
            // Actions 4 to 11 each make one edit in the main context, so single edits are the most
            // common step.
            edit(images[pick(int(images.size()))], pick(7));
        }
        session.process();
        expectListsMatchFetches(session.lists(), QStringLiteral("step %1 (action %2)").arg(step).arg(action));
        // The helper's ASSERT only leaves the helper, so this stops the run at the first mismatch.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A list finds its members' places by order labels with gaps between them. Records joining one
// after another at one place (more than the gap can take, so the labels are dealt anew), at the
// front and at the end, then leaving and coming back: the list stays what a fresh fetch gives.
TEST(KTFilteredImageListsTest, ManyRecordsJoiningAtOnePlaceOrAtTheEndsKeepTheListInOrder)
{
    KTListsSession session;
    // Added without a folder; M_a and M_z bound the middle place.
    KTImageMO *first = session.addImage(QStringLiteral("M_a"));
    KTImageMO *last = session.addImage(QStringLiteral("M_z"));
    for (KTImageMO *image : {first, last})
        image->setPicked(true);
    session.process();
    session.lists().setFilter(
        makeFilter(KTKeyPath(kImagePickedValueKey) == true, {KTSortDescriptor(kImageNameValueKey)}),
        QStringLiteral("Picked"));

    QList<KTImageMO *> joined;
    // Inserts 80 records at each place. "M_m" repeats the same name between M_a and M_z, "A_999"
    // and lower each sort before the last, and "Z_000" and up each sort after it.
    const struct
    {
        const char *where;
        std::function<QString(int)> name;
    } places[] = {
        {"between two members, each after the one before", [](int) { return QStringLiteral("M_m"); }},
        {"at the front, each before the one before",
         [](int i) { return QStringLiteral("A_%1").arg(999 - i, 3, 10, QLatin1Char('0')); }},
        {"at the end, each after the one before",
         [](int i) { return QStringLiteral("Z_%1").arg(i, 3, 10, QLatin1Char('0')); }},
    };
    for (const auto &place : places) {
        for (int i = 0; i < 80; ++i) {
            KTImageMO *image = session.addImage(place.name(i));
            image->setPicked(true);
            joined.append(image);
            // One merge per insert, so every join is checked against a fresh fetch on its own.
            session.process();
            expectListsMatchFetches(session.lists(), QString::fromLatin1(place.where));
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
    // Every third leaves, then comes back: each is found at its place.
    for (const bool picked : {false, true}) {
        // Indexes 0, 3 and so on up to 237: 80 of the 240 joined records leave in one merge and
        // come back in the next.
        for (qsizetype i = 0; i < joined.size(); i += 3)
            joined[i]->setPicked(picked);
        session.process();
        expectListsMatchFetches(session.lists(), picked ? QStringLiteral("back") : QStringLiteral("left"));
    }
    // 2 bounding records plus 240 joined gives 242.
    EXPECT_EQ(session.lists().imagesFilteredByFilterWithID(QStringLiteral("Picked")).size(),
              2 + joined.size());
}

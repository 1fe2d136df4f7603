#include "KTShellFixture.h"

#include "KTCatalogFixtures.h"
#include "KTExternalStatusBridge.h"
#include "KTExternalStatusFlows.h"
#include "KTImageFixtures.h"
#include "KTBrokenImagesWindowController.h"
#include "KTCatalogNotifications.h"
#include "KTImageInfoView.h"
#include "KTImageSourcesWindow.h"
#include "KTImageSourcesWindowController.h"
#include "KTProgressWindowController.h"
#include "KTSButton.h"
#include "KTSessionStartNote.h"
#include "KTTaskRecorder.h"
#include "KTTasksNotifier.h"
#include "KTUndoManager.h"
#include "KTUserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {

class ChainWorld : public KTShellWorld
{
public:
    /// Posts a task's start or end on the bus, as the catalogue does, and delivers it.
    void start(const QString &name, QObject *sender = nullptr)
    {
        KTTasksNotifier::sharedNotifier().taskDidStart(name, sender ? sender : storage.get());
        drainMainQueue();
    }
    void finish(const QString &name, const QVariantMap &userInfo = {}, QObject *sender = nullptr)
    {
        KTTasksNotifier::sharedNotifier().taskDidFinish(name, sender ? sender : storage.get(), userInfo);
        drainMainQueue();
    }
    /// Waits until the chain has no running task and the catalogue's task of `name` has ended
    /// `count` times.
    bool waitForChain(KTTaskRecorder &tasks, const QString &name, int count = 1, int seconds = 120)
    {
        const bool ended = waitUntil(
            [&] {
                return tasks.count(kTaskDidFinishNotification, name) >= count && window().tasks().isEmpty();
            },
            std::chrono::seconds(seconds));
        drainMainQueue();
        return ended;
    }
};

class KTSessionChainTest : public ::testing::Test, public ChainWorld
{
};

class CatalogueWorld : public ChainWorld
{
};

class KTExternalQuestionTest : public ::testing::Test, public CatalogueWorld
{
};

/// A similarity search that holds its first run at a gate until the test opens it.
struct KTGatedSearch
{
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
    bool reached = false;
    int runs = 0;

    void install(KTImageStorage &storage)
    {
        KTImageStorage::DuplicatesSearch search;
        search.find = [](const QVariant &, double) {};
        search.findInContext = [this](const QVariant &, double, KTObjectContext &) {
            std::unique_lock lock(mutex);
            ++runs;
            reached = true;
            condition.wait(lock, [this] { return open; });
        };
        search.reset = [] {};
        storage.setDuplicatesSearch(std::move(search));
    }
    bool hasReached()
    {
        std::lock_guard lock(mutex);
        return reached;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        condition.notify_all();
    }
    ~KTGatedSearch() { release(); }
};

/// The count of a start's images held at a gate until the test opens it. The gate is shared with
/// the count, which may outlive the test's hold on it.
class KTGatedCount
{
public:
    KTSessionFlow::ImageCounter counter() const
    {
        return [gate = m_gate](const QStringList &folders, const std::function<bool()> &isCancelled) {
            std::unique_lock lock(gate->mutex);
            gate->condition.wait(lock, [&gate] { return gate->open; });
            return KTSessionFlow::countSourcesForSources(folders, isCancelled);
        };
    }
    void release()
    {
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->open = true;
        }
        m_gate->condition.notify_all();
    }
    ~KTGatedCount() { release(); }

private:
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool open = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

QString folderWithPhotos(const QString &parent, const QString &name, int count)
{
    const QString folder = QDir(parent).filePath(name);
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(writeJpegWithExif(QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i))));
    return folder;
}

} // namespace

TEST_F(KTSessionChainTest, OnlyTheEndOfTheOutermostTaskActs)
{
    addImage(addFolderSource(), QStringLiteral("a"));
    process();
    launchAndSettle();
    storage->setNewSession(true);

    // The similarity search, which the catalogue owns, sends the nested tasks.
    QObject seeker(storage.get());
    start(kLoadImagesTaskName);
    start(kSearchDuplicatesTaskName, &seeker);
    start(QStringLiteral("Analyzing Images"), &seeker);
    EXPECT_EQ(window().tasks(),
              (QStringList{kLoadImagesTaskName, kSearchDuplicatesTaskName, "Analyzing Images"}));
    finish(QStringLiteral("Analyzing Images"), {}, &seeker);
    finish(kSearchDuplicatesTaskName, {}, &seeker);
    EXPECT_TRUE(storage->newSession());
    EXPECT_EQ(window().tasks(), QStringList{kLoadImagesTaskName});

    finish(kLoadImagesTaskName);
    EXPECT_FALSE(storage->newSession());
    EXPECT_TRUE(window().tasks().isEmpty());

    // The end of a clearing takes the cleared records out of the active mode's info strip.
    KTImageInfoView *info = mode(window().UIMode())->infoView();
    info->setImageMO(storage->images().value(0));
    ASSERT_NE(info->imageMO(), nullptr);
    start(kCleanSessionTaskName);
    finish(kCleanSessionTaskName);
    EXPECT_EQ(info->imageMO(), nullptr);

    // A finish out of order is logged and still pops the stack.
    KTLogCapture log;
    start(kValidateTaskName);
    finish(kDeleteSourcesTaskName);
    EXPECT_TRUE(
        log.contains("The finished task Deleting Sources should be equal to last started task Validating"));
    EXPECT_TRUE(window().tasks().isEmpty());
}

TEST(KTSessionChainTableTest, TheEndOfAValidationLeadsOn)
{
    const struct
    {
        const char *name;
        bool hasSources;
        bool invalid;
        int answer;
        int alerts;
        int terminations;
        bool newSessionAfter;
        bool sourcesWindow;
    } cases[] = {
        // First, so that its main window is the process's first: the sheet's order on the bus is
        // set when the first one is made.
        {"invalid, new session", true, true, KTAlert::kDefaultReturn, 1, 0, true, true},
        // No sources: the new-session flow, even when the sources were reported invalid.
        {"no sources", false, true, KTAlert::kDefaultReturn, 0, 0, true, true},
        {"valid sources", true, false, KTAlert::kDefaultReturn, 0, 0, false, false},
        {"invalid, close", true, true, KTAlert::kAlternateReturn, 1, 1, true, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ChainWorld world;
        if (row.hasSources)
            world.addFolderSource();
        world.launchAndSettle();
        world.storage->setNewSession(true);
        world.alerts->shown.clear();
        // The alert never shows over the progress sheet of the validation that led to it.
        QStringList sheetUnderTheAlert{QStringLiteral("not asked")};
        world.alerts->answer([&](const KTAlert &) {
            sheetUnderTheAlert = world.window().progressWindowController()->tasks();
            return row.answer;
        });
        world.start(kValidateTaskName);
        world.finish(kValidateTaskName, KTTaskDidFinishInfo::validated(row.invalid));
        EXPECT_EQ(int(world.alerts->shown.size()), row.alerts);
        if (row.alerts) {
            EXPECT_EQ(sheetUnderTheAlert, QStringList{});
        }
        if (row.alerts) {
            const KTAlert &alert = world.alerts->shown.front();
            EXPECT_EQ(alert.messageText,
                      "Some of picture sources are unavailable." + QString(69, ' ') +
                          "Please connect your external devices and relaunch Vireoscope or "
                          "start New Session.");
            EXPECT_EQ(alert.buttons, (QStringList{"New session", "Close"}));
        }
        EXPECT_EQ(world.seams.terminations(), row.terminations);
        EXPECT_EQ(world.storage->newSession(), row.newSessionAfter);
        EXPECT_EQ(world.window().isImageSourcesWindowVisible(), row.sourcesWindow);
    }
}

TEST(KTExternalQuestionTableTest, ChangesInTheCatalogueAreAskedAboutByCase)
{
    const struct
    {
        const char *type;
        bool newSession;
        QString message;
        QString informative;
        QStringList buttons;
        /// The button Escape answers: No on the question of the catalogue's changes.
        int cancelButton = -1;
    } cases[] = {
        {"Lightroom5",
         true,
         "We found images in your collections: Vireoscope Picks and Vireoscope Rejects. These are the images "
         "from your previous session and it is highly recommended to move them to a different place. Would "
         "you "
         "like Vireoscope to clean up those collections now, or launch a session with those images included.",
         {},
         {"Launch Session", "Clean Up Now"}},
        {"iPhoto",
         true,
         "You have flagged and trashed images in your catalog. Vireoscope can move \"Flagged\" images to "
         "Picks "
         "View, and \"Trashed\" images to Rejects View. Alternatively Vireoscope can ignore your catalog "
         "flags and "
         "import these and other images together. What would you like to do?",
         {},
         {"Move to Picks & Rejects", "Ignore Flags & Import All"}},
        {"Lightroom5",
         false,
         "It looks like you've made changes in your Lightroom 5 catalog.",
         "Do you want to sync these changes with Vireoscope?",
         {"Yes, Sync", "No, Don't Sync"},
         1},
        {"Aperture",
         false,
         "It looks like you've made changes in your Aperture library.",
         "Do you want to sync these changes with Vireoscope?",
         {"Yes, Sync", "No, Don't Sync"},
         1},
    };
    for (const auto &row : cases) {
        for (const int answer : {KTAlert::kFirstButtonReturn, KTAlert::kFirstButtonReturn + 1}) {
            SCOPED_TRACE(
                QStringLiteral("%1 %2 %3").arg(row.type).arg(row.newSession).arg(answer).toStdString());
            CatalogueWorld world;
            const QList<KTImageMO *> images = world.catalogueSession(QString::fromLatin1(row.type));
            world.launchAndSettle();
            world.alerts->shown.clear();
            world.storage->setNewSession(row.newSession);
            world.pickInCatalogue(QString::fromLatin1(row.type));

            world.alerts->answer(answer);
            bool done = false;
            world.writeBack().checkExternalImagesForUpdatesAndShowAlert([&done] { done = true; });
            ASSERT_TRUE(waitUntil([&] { return done; }));
            const std::vector<KTAlert> &shown = world.alerts->shown;
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown.front().messageText, row.message);
            EXPECT_EQ(shown.front().informativeText, row.informative);
            EXPECT_EQ(shown.front().buttons, row.buttons);
            EXPECT_EQ(shown.front().cancelButton, row.cancelButton);
            if (answer == KTAlert::kFirstButtonReturn) {
                // The catalogue's flags win.
                EXPECT_EQ(images.at(1)->picked(), true);
            } else {
                // The session's state wins, and is written to the catalogue at once.
                EXPECT_NE(images.at(1)->picked(), true);
                EXPECT_FALSE(world.storage->externalStatus().hasUnwrittenDecisions());
                const QString flagged = QByteArray(row.type) == "Lightroom5"
                                            ? "SELECT count(*) FROM AgLibraryCollectionImage WHERE "
                                              "collection = 700 AND image = 102"
                                            : "SELECT isFlagged FROM RKVersion WHERE uuid = 'V02'";
                EXPECT_EQ(KTCatalogFixtures::scalar(world.catalog, flagged).toInt(), 0);
            }
        }
    }
}

TEST_F(KTExternalQuestionTest, AnUnchangedCatalogueImportsWithoutAsking)
{
    const QList<KTImageMO *> images = catalogueSession(kFolderTypeLightroom5);
    images.first()->setPicked(true);
    process();
    launchAndSettle();
    alerts->shown.clear();
    bool done = false;
    writeBack().checkExternalImagesForUpdatesAndShowAlert([&done] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(alerts->shown.empty());
    // The session is as the catalogue is: nothing changed, nothing to write.
    EXPECT_TRUE(images.at(1)->syncStatusBitmask().value_or(0) == 0);
}

// A new session started while a load runs must not clear the catalogue under it: the load is
// cancelled, and the new sources are added once the chain has ended.
TEST_F(KTSessionChainTest, ANewSessionWaitsForTheRunningLoadToEnd)
{
    KTGatedSearch search;
    search.install(*storage);
    const QString first = folderWithPhotos(dir.path(), QStringLiteral("First"), 4);
    const QString second = folderWithPhotos(dir.path(), QStringLiteral("Second"), 3);
    launchAndSettle();
    // The set-up opened the sources window; the sessions start here without it.
    window().closeImageSourcesWindow();
    KTTaskRecorder tasks(storage.get());

    KTSessionFlow::Sources sources;
    sources.folders = {first};
    ASSERT_EQ(startSession(sources), KTSessionFlow::StartOutcome::Started);
    ASSERT_TRUE(waitUntil([&] { return search.hasReached(); }));

    sources.folders = {second};
    ASSERT_EQ(startSession(sources), KTSessionFlow::StartOutcome::Started);
    EXPECT_TRUE(flow().hasPendingSessionStart());
    EXPECT_TRUE(storage->isCurrentTaskCanceled());
    search.release();
    ASSERT_TRUE(waitForChain(tasks, kLoadImagesTaskName, 2));

    EXPECT_FALSE(flow().hasPendingSessionStart());
    ASSERT_EQ(storage->sources().size(), 1);
    EXPECT_EQ(storage->sources().first()->path(), second);
    ASSERT_EQ(storage->images().size(), 3);
    for (KTImageMO *image : storage->images()) {
        ASSERT_NE(image->folder(), nullptr) << qPrintable(image->path());
        EXPECT_EQ(image->folder()->path(), second);
    }
    // The cancelled load's clearing did not open the sources window over the new session, and
    // the new session's search (which found no group) led on to the timeline.
    EXPECT_FALSE(window().isImageSourcesWindowVisible());
    EXPECT_EQ(window().UIMode(), "AllImages");
    EXPECT_EQ(search.runs, 2);
}

// The check of the session restored at launch, under way or falling due while a new session counts
// its images (a folder handed over at start, Start pressed at once), is of a session on its way
// out: when the start goes through its answer is never given, and the new session loads without a
// word about the old one's folder that has gone; when the disk refuses the start, the session
// stays, and its check runs then and tells of the folder.
TEST(KTSessionChainTableTest, TheCheckOfASessionBeingReplacedWaitsForTheStart)
{
    const QString refused = QStringLiteral("Vireoscope requires at least");
    const QString unavailable = QStringLiteral("Some of picture sources are unavailable.");
    const struct
    {
        const char *name;
        bool checkUnderWay;
        qint64 freeBytes;
        QStringList alerts;
        int checks;
        int images;
        bool sourcesWindow;
    } cases[] = {
        {"a check under way, the start goes through", true, qint64(1) << 40, {}, 1, 2, false},
        {"a check falling due, the start goes through", false, qint64(1) << 40, {}, 0, 2, false},
        // "New session" on the alert opens the sources window.
        {"a check under way, the disk refuses the start", true, 0, {refused, unavailable}, 2, 0, true},
        {"a check falling due, the disk refuses the start", false, 0, {refused, unavailable}, 1, 0, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ChainWorld world;
        const QString gone = world.dir.filePath(QStringLiteral("Gone"));
        world.addFolderSource(gone);
        ASSERT_TRUE(QDir(gone).removeRecursively());
        const QString card = folderWithPhotos(world.dir.path(), QStringLiteral("Card"), 2);
        KTTaskRecorder tasks(world.storage.get());
        world.launch();

        KTGatedCount count;
        world.flow().setImageCounter(count.counter());
        world.flow().setFreeDiskSpace([&row](const QString &) { return row.freeBytes; });
        std::optional<KTSessionFlow::StartOutcome> outcome;
        KTSessionFlow::Sources sources;
        sources.folders = {card};
        // The launch's check falls due at 0.8 s.
        if (row.checkUnderWay)
            world.timers.advance(1000);
        world.flow().startSessionWithSources(
            sources, [&outcome](KTSessionFlow::StartOutcome answer) { outcome = answer; });
        if (row.checkUnderWay) {
            ASSERT_TRUE(
                waitUntil([&] { return tasks.count(kTaskDidFinishNotification, kValidateTaskName) == 1; }));
            drainMainQueue();
        } else {
            world.timers.advance(1000);
        }
        count.release();
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        if (*outcome == KTSessionFlow::StartOutcome::Started) {
            ASSERT_TRUE(world.waitForChain(tasks, kLoadImagesTaskName));
        } else {
            ASSERT_TRUE(world.waitForChain(tasks, kValidateTaskName, row.checks));
        }

        QStringList shown;
        for (const QString &message : world.alerts->messages())
            shown.append(message.left(message.startsWith(refused) ? refused.size() : unavailable.size()));
        EXPECT_EQ(shown, row.alerts);
        EXPECT_EQ(tasks.count(kTaskDidStartNotification, kValidateTaskName), row.checks);
        EXPECT_EQ(world.storage->images().size(), row.images);
        EXPECT_EQ(world.window().isImageSourcesWindowVisible(), row.sourcesWindow);
    }
}

// Reports that come while the missing-images sheet is up join its list: every file of both is
// shown, each once with its latest reason (a file of two folders under one name twice), and the
// count follows. OK puts the list away: the next report opens a sheet with its own files alone.
TEST_F(KTSessionChainTest, SheetKeepsEveryFailureUntilItIsDismissed)
{
    addFolderSource();
    launchAndSettle();
    using Kind = KTBrokenImage::Kind;
    const KTBrokenImage a{"a.jpg", "gone", Kind::Image, "/card/a.jpg"};
    const KTBrokenImage b{"b.jpg", "unreadable", Kind::Image, "/card/b.jpg"};
    const KTBrokenImage aKilled{"a.jpg", "its decoder failed", Kind::Image, "/card/a.jpg"};
    const KTBrokenImage otherA{"a.jpg", "unreadable", Kind::Image, "/other/a.jpg"};
    const KTBrokenImage shut{"card", "shut", Kind::Folder, "/card"};
    const auto report = [&](const QList<KTBrokenImage> &list) {
        KTNotificationCenter::defaultCenter().post(KTFailedToLoadSomeImagesInfo::name(), storage.get(),
                                                   KTFailedToLoadSomeImagesInfo::userInfo(list));
        drainMainQueue();
    };
    report({a, b});
    KTBrokenImagesWindowController *sheet = window().currentBrokenImagesWindowController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isSheetShown());
    EXPECT_EQ(sheet->brokenImages(), (QList<KTBrokenImage>{a, b}));
    report({aKilled, otherA, shut, b});
    EXPECT_EQ(window().currentBrokenImagesWindowController(), sheet);
    EXPECT_TRUE(sheet->isSheetShown());
    EXPECT_EQ(sheet->brokenImages(), (QList<KTBrokenImage>{aKilled, b, otherA, shut}));
    EXPECT_EQ(sheet->imagesCountLabel()->text(), QStringLiteral("3 total images, 1 folder"));

    sheet->onOKButton();
    EXPECT_EQ(window().currentBrokenImagesWindowController(), nullptr);
    report({b});
    ASSERT_NE(window().currentBrokenImagesWindowController(), nullptr);
    EXPECT_EQ(window().currentBrokenImagesWindowController()->brokenImages(), QList<KTBrokenImage>{b});
}

// A load cancelled from the progress sheet clears the half-made session and gives the sources
// window back with the folders the user had chosen, ready to start again.
TEST_F(KTSessionChainTest, ACancelledLoadReturnsToTheSourcesWindowWithTheChosenFolders)
{
    KTGatedSearch search;
    search.install(*storage);
    const QString first = folderWithPhotos(dir.path(), QStringLiteral("First"), 2);
    const QString second = folderWithPhotos(dir.path(), QStringLiteral("Second"), 2);
    launchAndSettle();
    KTImageSourcesWindowController &sources = *window().imageSourcesController();
    ASSERT_TRUE(window().isImageSourcesWindowVisible());
    KTTaskRecorder tasks(storage.get());
    sources.addPaths({first, second});
    sources.onStartSession();
    ASSERT_TRUE(waitUntil([&] { return search.hasReached(); }));
    EXPECT_FALSE(window().isImageSourcesWindowVisible());

    window().progressWindowController()->onCancel();
    search.release();
    ASSERT_TRUE(waitForChain(tasks, kCleanSessionTaskName));
    ASSERT_TRUE(window().isImageSourcesWindowVisible());
    EXPECT_EQ(sources.imageSources(), (QStringList{first, second}));
    EXPECT_TRUE(sources.window()->startSessionButton()->isButtonEnabled());
    EXPECT_TRUE(storage->sources().isEmpty());
}

// A Cancel that comes once the load has done its work (a click as its last step ends) stops
// nothing, and the flag it leaves up does not take the next session back to the sources window:
// the clearing of the new session leads on to its load, and the sources stay closed over it.
TEST_F(KTSessionChainTest, ALateCancelLeavesTheNextSessionToItsLoad)
{
    const QString first = folderWithPhotos(dir.path(), QStringLiteral("First"), 2);
    const QString second = folderWithPhotos(dir.path(), QStringLiteral("Second"), 3);
    launchAndSettle();
    KTImageSourcesWindowController &sources = *window().imageSourcesController();
    KTTaskRecorder tasks(storage.get());
    sources.addPaths({first});
    sources.onStartSession();
    ASSERT_TRUE(waitForChain(tasks, kLoadImagesTaskName));
    ASSERT_EQ(storage->images().size(), 2);
    storage->cancelCurrentTask();

    window().onStartNewSession();
    ASSERT_TRUE(window().isImageSourcesWindowVisible());
    sources.addPaths({second});
    sources.onStartSession();
    ASSERT_TRUE(waitForChain(tasks, kLoadImagesTaskName, 2));
    EXPECT_EQ(tasks.count(kTaskDidFinishNotification, kCleanSessionTaskName), 1);
    EXPECT_FALSE(window().isImageSourcesWindowVisible());
    EXPECT_EQ(storage->images().size(), 3);
}

// A session whose import never ended (the application quit, killed or crashed during it) is named
// at the next start, whichever mode it left stored, and each answer leads on: Import Again imports
// the recorded folders, or opens the catalogue again in the sources window (its image lists were
// not kept); New Session forgets the import and opens the sources window. A session whose import
// ended is validated without a word. The start after asks again only while the import neither
// ended nor was given up.
TEST(KTUnfinishedImportTableTest, TheNextStartNamesItAndEachAnswerLeadsOn)
{
    const int importAgain = KTAlert::kFirstButtonReturn;
    const int newSession = KTAlert::kFirstButtonReturn + 1;
    const struct
    {
        const char *name;
        bool catalogue;
        bool pending;
        QString storedMode;
        int answer;
        bool imports;
        bool opensSources;
        bool asksAgain;
    } cases[] = {
        {"folders, Import Again", false, true, {}, importAgain, true, false, false},
        {"folders left in the sources mode, Import Again", false, true, kSourcesUIMode, importAgain, true,
         false, false},
        {"folders, New Session", false, true, {}, newSession, false, true, false},
        {"a catalogue, Import Again", true, true, {}, importAgain, false, true, true},
        {"a catalogue, New Session", true, true, {}, newSession, false, true, false},
        {"an import that ended", false, false, {}, importAgain, false, false, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ChainWorld world;
        const QString photos = folderWithPhotos(world.dir.path(), QStringLiteral("Card"), 2);
        KTFolderMO *source = row.catalogue
                                 ? world.addCatalogueSource(kFolderTypeLightroom5,
                                                            world.dir.filePath(QStringLiteral("c.lrcat")))
                                 : world.addFolderSource(photos);
        source->setImportPending(row.pending);
        if (!row.storedMode.isEmpty())
            KTUserDefaults::standardUserDefaults().setObject(row.storedMode, kUIModeKey);
        // As the run that was cut short left the store.
        ASSERT_TRUE(world.storage->saveChangesOrReturnError());
        world.alerts->answer(row.answer);
        KTTaskRecorder tasks(world.storage.get());
        world.launch();
        world.timers.advance(1000);
        drainMainQueue();

        if (row.pending) {
            // (The sources window may name a catalogue it cannot open after the question.)
            ASSERT_FALSE(world.alerts->shown.empty());
            EXPECT_EQ(world.alerts->messages().first(), KTSessionFlow::unfinishedImportMessage());
            if (!row.catalogue) {
                EXPECT_EQ(world.alerts->shown.size(), 1u)
                    << world.alerts->messages().join('\n').toStdString();
            }
            EXPECT_TRUE(world.alerts->shown[0].informativeText.contains(
                row.catalogue ? QStringLiteral("c.lrcat") : QStringLiteral("Card")))
                << world.alerts->shown[0].informativeText.toStdString();
            EXPECT_EQ(tasks.count(kTaskDidStartNotification, kValidateTaskName), 0);
        } else {
            EXPECT_TRUE(world.alerts->shown.empty());
            EXPECT_TRUE(
                waitUntil([&] { return tasks.count(kTaskDidFinishNotification, kValidateTaskName) == 1; }));
        }
        if (row.imports) {
            ASSERT_TRUE(world.waitForChain(tasks, kLoadImagesTaskName));
            EXPECT_EQ(world.storage->images().size(), 2);
            EXPECT_FALSE(world.storage->hasUnfinishedImport());
            EXPECT_EQ(world.window().UIMode(), kDuplicatesUIMode);
        } else {
            EXPECT_EQ(tasks.count(kTaskDidStartNotification, kLoadImagesTaskName), 0);
            EXPECT_EQ(world.storage->hasUnfinishedImport(), row.asksAgain);
        }
        EXPECT_EQ(world.window().isImageSourcesWindowVisible(), row.opensSources);

        // The user quits from where the answer led (the quit saves); the next start.
        ASSERT_TRUE(world.waitForChain(tasks, kLoadImagesTaskName, row.imports ? 1 : 0));
        ASSERT_TRUE(world.storage->saveChangesOrReturnError());
        const qsizetype shown = world.alerts->messages().size();
        world.launchNext();
        world.timers.advance(1000);
        drainMainQueue();
        EXPECT_EQ(world.alerts->messages().mid(shown).contains(KTSessionFlow::unfinishedImportMessage()),
                  row.asksAgain);
        if (row.answer == newSession) {
            EXPECT_TRUE(world.storage->sources().isEmpty());
            EXPECT_TRUE(world.window().isImageSourcesWindowVisible());
        }
    }
}

// A decision the user makes as a restored session opens, before the check of its sources begins
// (0.8 s after the window) or while it runs, is still the step Undo takes back once the check has
// ended and forgotten the history; what came before the launch is not.
TEST(KTSessionChainTableTest, UndoSurvivesValidation)
{
    const struct
    {
        const char *name;
        int rejectAtMs;
    } cases[] = {
        {"a reject before the check begins", 500},
        {"a reject once the check is asked for, before its end is heard", 800},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ChainWorld world;
        KTFolderMO *source = world.addFolderSource();
        KTImageMO *rejected = world.addImage(source, QStringLiteral("a"));
        KTImageMO *pickedBefore = world.addImage(source, QStringLiteral("b"));
        world.process();
        // A step of the run before the window (a migration's, an import's): not the user's to undo.
        world.storage->decide(KTDecision::Pick, {pickedBefore});
        KTUndoManager *undo = world.storage->undoManager();
        ASSERT_TRUE(undo->canUndo());
        KTTaskRecorder tasks(world.storage.get());
        world.launch();
        drainMainQueue();
        ASSERT_FALSE(undo->canUndo()) << "the launch kept what came before it";

        world.timers.advance(row.rejectAtMs);
        world.storage->decide(KTDecision::Reject, {rejected}, rejected);
        EXPECT_EQ(tasks.count(kTaskDidFinishNotification, kValidateTaskName), 0);
        world.timers.advance(1000);
        ASSERT_TRUE(world.waitForChain(tasks, kValidateTaskName));

        ASSERT_TRUE(undo->canUndo()) << "the end of the check forgot the user's reject";
        EXPECT_EQ(undo->undoMenuItemTitle().toStdString(), "Undo Reject");
        undo->undo();
        EXPECT_FALSE(rejected->rejected().value_or(false));
        EXPECT_FALSE(undo->canUndo());
        EXPECT_TRUE(pickedBefore->picked().value_or(false));
    }
}

// A new session the last run did not outlive (killed while the old session was cleared, its
// folders noted beside the store) is told at the next start whatever the store holds: the old
// session still whole, or nothing, as the clearing left it. The question comes in place of the
// sources window an empty store opens, says what the window shows, and both answers lead on:
// Import Again imports the folders noted, New Session opens the sources window. The note goes.
TEST(KTSessionChainTableTest, NewSessionCutShortWhenEmpty)
{
    const int importAgain = KTAlert::kFirstButtonReturn;
    const int newSession = KTAlert::kFirstButtonReturn + 1;
    const struct
    {
        const char *name;
        bool oldSessionLeft;
        int answer;
        const char *told;
    } cases[] = {
        {"an emptied store, Import Again", false, importAgain, "so no photos show"},
        {"an emptied store, New Session", false, newSession, "so no photos show"},
        {"the old session left, Import Again", true, importAgain,
         "so the photos shown are those of the session before it"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ChainWorld world;
        const QString noted = folderWithPhotos(world.dir.path(), QStringLiteral("Shoot"), 2);
        if (row.oldSessionLeft)
            world.addImage(
                world.addFolderSource(folderWithPhotos(world.dir.path(), QStringLiteral("Old"), 0)),
                QStringLiteral("old"));
        world.process();
        ASSERT_TRUE(world.storage->saveChangesOrReturnError());
        const KTSessionStartNote note(world.storage->storePath());
        ASSERT_TRUE(note.write({{noted}, {}}));

        bool sourcesWindowUnderTheQuestion = true;
        world.alerts->answer([&](const KTAlert &) {
            sourcesWindowUnderTheQuestion = world.window().isImageSourcesWindowVisible();
            return row.answer;
        });
        KTTaskRecorder tasks(world.storage.get());
        world.launch();
        world.timers.advance(1000);
        drainMainQueue();

        ASSERT_EQ(world.alerts->messages(), QStringList{KTSessionFlow::unfinishedImportMessage()})
            << "the start did not tell of the new session";
        const QString told = world.alerts->shown[0].informativeText;
        EXPECT_TRUE(told.contains(QStringLiteral("Shoot"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QString::fromUtf8(row.told))) << told.toStdString();
        EXPECT_EQ(world.alerts->shown[0].buttons, (QStringList{"Import Again", "New Session"}));
        EXPECT_FALSE(sourcesWindowUnderTheQuestion) << "the sources window came up before the question";
        if (row.answer == importAgain) {
            ASSERT_TRUE(world.waitForChain(tasks, kLoadImagesTaskName));
            EXPECT_FALSE(note.read().has_value()) << "the next start would ask again";
            QStringList session;
            for (const KTImageMO *image : world.storage->images())
                session.append(QFileInfo(image->path()).dir().dirName());
            EXPECT_EQ(session, (QStringList{"Shoot", "Shoot"}));
            EXPECT_FALSE(world.window().isImageSourcesWindowVisible());
        } else {
            EXPECT_TRUE(world.window().isImageSourcesWindowVisible());
            EXPECT_EQ(tasks.count(kTaskDidStartNotification, kAddSourcesTaskName), 0);
            EXPECT_FALSE(note.read().has_value()) << "the next start would ask again";
        }
    }
}

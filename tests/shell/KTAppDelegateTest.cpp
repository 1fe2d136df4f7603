/*
 * Tests KTAppDelegate's launch and later starts: seeding defaults only where no value is stored,
 * holding handed-over paths until the window exists, naming paths the sources window cannot take
 * along with the reason, the launch's look and settings, drops on a running session, reopening a
 * closed window, and quitting. DelegateWorld builds a main window controller over the shell
 * world's storage and hands it to a delegate, and the fixture and table tests drive that delegate
 * through its application callbacks. Several tests call applicationDidBecomeActive() first,
 * because a minimised application takes no paths.
 */
#include "KTAppDelegate.h"

#include "KTCatalogFixtures.h"

#include "KTAbstractButton.h"
#include "KTExternalImagesManager.h"
#include "KTFileName.h"
#include "KTImageSourcesWindowController.h"
#include "KTImageStorage.h"
#include "KTShareManager.h"
#include "KTShellFixture.h"
#include "KTTaskRecorder.h"
#include "KTTasksNotifier.h"
#include "KTUserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The controller is made in the constructor and given to the delegate before any test calls a
// delegate method, so every callback has a window controller to pass paths to.
class DelegateWorld : public KTShellWorld
{
public:
    DelegateWorld()
    {
        controller = std::make_unique<KTMainWindowController>(storage.get());
        delegate.setMainWindowController(controller.get());
    }
    // mkpath succeeds when the folder already exists, so calling this again with the same name
    // only returns the same absolute path, as the drop test relies on.
    QString folder(const QString &name)
    {
        QDir(dir.path()).mkpath(name);
        return dir.filePath(name);
    }
    // Writes a single byte, so the entry exists and is a regular file.
    QString file(const QString &name)
    {
        writeFile(dir.filePath(name), "x");
        return dir.filePath(name);
    }
    // A failing ASSERT returns only from this helper, leaving the caller to go on without the
    // file.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    KTAppDelegate delegate;
};

// Makes the world's members, such as dir, controller and delegate, directly reachable from TEST_F
// bodies.
class KTAppDelegateTest : public ::testing::Test, public DelegateWorld
{
};

} // namespace

TEST(KTAppDelegateSeedTest, SeedingWritesOnlyAbsentKeys)
{
    QTemporaryDir dir;
    KTUserDefaults defaults(dir.filePath("d.ini"));
    // A value stored before seeding, here false, must survive the seeding.
    defaults.setBool(false, kLightroomSyncOptionRejectsKey);

    // The picks key has no value, so seeding stores true; the RAW-and-JPEG key gets a stored
    // false.
    KTAppDelegate::seedLaunchDefaults(defaults);
    EXPECT_TRUE(defaults.hasStoredValue(kLightroomSyncOptionPicksKey));
    EXPECT_TRUE(defaults.boolForKey(kLightroomSyncOptionPicksKey));
    EXPECT_FALSE(defaults.boolForKey(kLightroomSyncOptionRejectsKey));
    EXPECT_TRUE(defaults.hasStoredValue(KTImageStorage::kShowRAWandJPEGAsOneFileOptionKey));
    EXPECT_FALSE(defaults.boolForKey(KTImageStorage::kShowRAWandJPEGAsOneFileOptionKey));

    // A user's later choice survives the next launch.
    defaults.setBool(true, KTImageStorage::kShowRAWandJPEGAsOneFileOptionKey);
    defaults.setBool(false, kLightroomSyncOptionPicksKey);
    // Seeding again leaves both changed values as they are, because each key now has a stored
    // value.
    KTAppDelegate::seedLaunchDefaults(defaults);
    EXPECT_TRUE(defaults.boolForKey(KTImageStorage::kShowRAWandJPEGAsOneFileOptionKey));
    EXPECT_FALSE(defaults.boolForKey(kLightroomSyncOptionPicksKey));
}

// Before the window is made, the paths handed to the application wait for it, each photo as its
// folder (once for several photos of one folder), every other path as it is: the sources window
// decides what it takes and names the rest. Minimised, the application takes none.
TEST(KTAppDelegateTableTest, OpenedPathsWaitForTheWindowWhole)
{
    // Each row lists names relative to the world's folder in the order they are handed over,
    // whether the application stays active, and the paths expected to wait for the window.
    const struct
    {
        const char *name;
        QStringList order;
        bool active;
        QStringList expected;
    } cases[] = {
        {"one folder", {"A"}, true, {"A"}},
        {"a file, a missing path, a catalogue and folders",
         {"B", "notes.txt", "Library.LRCAT", "missing", "A"},
         true,
         {"B", "notes.txt", "Library.LRCAT", "missing", "A"}},
        {"a photo", {"Shoot/a.jpg"}, true, {"Shoot"}},
        {"photos of one folder, the folder too, and a missing photo",
         {"Shoot/a.jpg", "B", "Shoot/b.CR2", "Shoot", "Shoot/gone.jpg"},
         true,
         {"Shoot", "B", "Shoot/gone.jpg"}},
        {"a photo whose name is not UTF-8", {KTFileName::decode("Shoot/caf\xe9.jpg")}, true, {"Shoot"}},
        {"while minimised", {"A"}, false, {}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        DelegateWorld world;
        world.folder("A");
        world.folder("B");
        world.folder("Shoot");
        world.file("Shoot/a.jpg");
        world.file("Shoot/b.CR2");
        // Named by the file system's bytes, which Qt's file classes cannot take.
        const QByteArray latin1 =
            KTFileName::encode(world.dir.filePath(KTFileName::decode("Shoot/caf\xe9.jpg")));
        // Created with the raw encoded bytes through open(2), since that name cannot be handled by
        // Qt's file classes.
        const int fd = ::open(latin1.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        world.file("notes.txt");
        world.file("Library.LRCAT");
        QStringList paths;
        for (const QString &name : row.order)
            paths.append(world.dir.filePath(name));
        QStringList expected;
        for (const QString &name : row.expected)
            expected.append(world.dir.filePath(name));
        // Becoming active, and minimising only for the last row, before the paths are opened: with
        // no window made yet, openFiles() only queues them on the controller.
        world.delegate.applicationDidBecomeActive();
        if (!row.active)
            world.delegate.applicationDidMinimize();
        world.delegate.openFiles(paths);
        // A photo stands for its folder, and that folder appears once at its first position even
        // when it is also given on its own; a missing photo stays as its own path.
        EXPECT_EQ(world.controller->pathsToLoadAfterLaunch(), expected);
    }
}

// Whatever the application is handed and cannot use is named with the reason, at the first start
// as at a second one while the sources window is open; what it can use joins the window.
TEST_F(KTAppDelegateTest, PathsTheSourcesWindowCannotTakeAreNamedWithTheReason)
{
    const QString shoot = folder("Shoot");
    const QString notes = file("notes.txt");
    const QString missing = dir.filePath("missing");
    // The controller's deferred work runs on the fake timers, so nothing happens until advance()
    // is called.
    controller->setScheduler(timers.scheduler());
    delegate.setLaunchPaths({missing, notes, shoot});
    delegate.applicationDidFinishLaunching();
    // One second of fake time lets the deferred loading open the sources window with what it can
    // take.
    timers.advance(1000);
    ASSERT_TRUE(window().isImageSourcesWindowVisible());
    EXPECT_EQ(window().imageSourcesController()->imageSources(), QStringList{shoot});
    ASSERT_EQ(alerts->shown.size(), 1u);
    // Both unusable paths are counted in one alert, and its details give one reason per line in
    // the order they were handed over.
    EXPECT_EQ(alerts->shown.front().messageText, "These 2 items cannot be added to the sources.");
    EXPECT_EQ(
        alerts->shown.front().informativeText,
        QStringLiteral("“%1” does not exist.\n“%2” is neither a folder nor a catalog.").arg(missing, notes));

    // A second start hands over a catalogue of a Lightroom the sync cannot write.
    const QString six = KTCatalogFixtures::createLightroomCatalog(dir.path(), 1234, "Six.lrcat", "0600008");
    alerts->shown.clear();
    // Empties the sources list so that only what the second start brings can be checked.
    window().imageSourcesController()->reset();
    // handOff() is the path of a second start; the catalogue version is one the sync cannot write,
    // so it is named with an alert rather than added.
    delegate.handOff({six});
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown.front().messageText, "Your version of Lightroom catalog is not supported.");
    EXPECT_TRUE(alerts->shown.front().informativeText.contains(six));
    EXPECT_TRUE(alerts->shown.front().informativeText.contains("Lightroom 6"));
}

TEST_F(KTAppDelegateTest, TheLaunchSetsTheLookSeedsTheDefaultsAndOpensTheGivenFolders)
{
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    // Removes the stored value so that the launch's own seeding shows up in the check below.
    defaults.removeObjectForKey(KTImageStorage::kShowRAWandJPEGAsOneFileOptionKey);
    const QString photos = folder("Photos");
    delegate.setLaunchPaths({photos});
    delegate.applicationDidFinishLaunching();

    // Right after the launch the application takes drops on its icon.
    EXPECT_TRUE(delegate.canHandleDragOnIcon());
    EXPECT_TRUE(window().isWindowLoaded());
    EXPECT_TRUE(window().window()->isVisible());
    EXPECT_EQ(window().pathsToLoadAfterLaunch(), QStringList{photos});
    EXPECT_EQ(KTAbstractButton::defaultFont().family(), "Helvetica");
    EXPECT_EQ(KTAbstractButton::defaultTextOffset(), QPointF(0, 1));
    EXPECT_EQ(KTShareManager::excludedExportItems(),
              (QStringList{kKTExportToPhotoshop, kKTExportToPhotoshopElements, kKTExportToAperture,
                           kKTExportToIPhoto, kKTExportToLightroom}));
    EXPECT_TRUE(defaults.hasStoredValue(KTImageStorage::kShowRAWandJPEGAsOneFileOptionKey));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    // Minimised, the application takes no paths until it is active again.
    emit window().window()->miniaturized();
    // Minimised, drops on the icon are refused until applicationDidBecomeActive() runs again.
    EXPECT_FALSE(delegate.canHandleDragOnIcon());
    delegate.applicationDidBecomeActive();
    EXPECT_TRUE(delegate.canHandleDragOnIcon());
}

// Once the window exists, a drop goes to the sources flow: with rejects waiting, the question
// comes first; while a task runs the drop is ignored.
TEST_F(KTAppDelegateTest, ADropOnARunningSessionAsksAboutTheRejectsFirst)
{
    // Three rejected images, so the question reports three.
    KTFolderMO *source = addFolderSource();
    for (int i = 0; i < 3; ++i)
        addImage(source, QStringLiteral("IMG_%1").arg(i))->setRejected(true);
    process();
    launchAndSettle();
    delegate.applicationDidBecomeActive();

    // While this task runs, the drop below shows no alert and is ignored; drainMainQueue()
    // delivers the start notice first.
    KTTasksNotifier::sharedNotifier().taskDidStart(kDeleteSourcesTaskName, storage.get());
    drainMainQueue();
    delegate.openFiles({folder("Dropped")});
    EXPECT_TRUE(alerts->shown.empty());
    KTTasksNotifier::sharedNotifier().taskDidFinish(kDeleteSourcesTaskName, storage.get());
    drainMainQueue();

    // With this answer the question is shown and the sources window stays closed.
    alerts->answer(KTAlert::kOtherReturn);
    delegate.openFiles({folder("Dropped")});
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_TRUE(alerts->shown.front().messageText.startsWith("There are 3 images in the Rejects."));
    EXPECT_FALSE(window().isImageSourcesWindowVisible());

    // Keeping the rejects opens the sources window with the dropped folder.
    alerts->answer(KTAlert::kAlternateReturn);
    // With this answer the rejects are kept: the sources window opens with the dropped folder and
    // the trash mode is never asked to move anything to the system trash.
    delegate.openFiles({folder("Dropped")});
    ASSERT_TRUE(window().isImageSourcesWindowVisible());
    EXPECT_EQ(window().imageSourcesController()->imageSources(), QStringList{folder("Dropped")});
    EXPECT_EQ(mode("Trash")->count("onMoveToSystemTrash"), 0);
}

TEST_F(KTAppDelegateTest, AnotherStartShowsTheClosedWindowAgain)
{
    launchAndSettle();
    window().window()->hide();
    // Even an empty hand-off shows the hidden window again.
    delegate.handOff({});
    EXPECT_TRUE(window().window()->isVisible());
}

TEST_F(KTAppDelegateTest, QuitAsksTheWindowAndStoresTheSelection)
{
    catalogueSession(kFolderTypeLightroom5);
    // Selects the mode whose selections the quit is expected to save.
    KTUserDefaults::standardUserDefaults().setObject(QStringLiteral("Duplicates"), kUIModeKey);
    launchAndSettle();
    storage->images().first()->setPicked(true);
    process();
    // The catalogue's application runs: the user cancels, the application stays.
    manager.setApplicationRunningCheck([](const QString &) { return true; });
    // A lock file beside the catalogue, together with the running check, makes the quit ask the
    // user first.
    writeFile(catalog + ".lock", {});
    // This answer cancels: there is no termination and the selection is not saved.
    alerts->answer(KTAlert::kFirstButtonReturn + 1);
    delegate.terminate();
    EXPECT_EQ(seams.terminations(), 0);
    EXPECT_EQ(mode("Duplicates")->count("saveSelections"), 0);

    // This answer goes on: the application terminates once and saves the selection once.
    alerts->answer(KTAlert::kFirstButtonReturn + 2);
    delegate.terminate();
    EXPECT_EQ(seams.terminations(), 1);
    EXPECT_EQ(mode("Duplicates")->count("saveSelections"), 1);
}

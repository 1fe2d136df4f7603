/*
 * Tests KTShareManager's reveal, export and share menu items, and KTDesktopEntry's reading of
 * desktop entry files, without touching the real desktop. The ShareManager fixture installs a
 * FakeSystem through KTShareSystem::install and puts the previous system back afterwards.
 * FakeSystem records each request and answers according to flags the tests set. Path blocks count
 * their calls, so tests can check that paths are asked for only when an item is triggered, not
 * when its menu is built. Menus are compared by the object names of their visible actions, with
 * separators written as "--". The last tests write desktop entries into temporary folders and
 * check editor discovery, Exec expansion and byte-exact file names.
 */
#include "KTDesktopEntry.h"
#include "KTFileName.h"
#include "KTShareManager.h"
#include "KTShareMenu.h"
#include "KTShareSystem.h"
#include "KTTestFiles.h"
#include "KTTestSupport.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// Records what the manager asks of the desktop; starts nothing.
class FakeSystem : public KTShareSystem
{
public:
    // Records the paths and calls done before returning, so a fallback such as opening the folder
    // has already run when trigger returns.
    void showItemsInFileManager(const QStringList &paths, std::function<void(bool)> done) override
    {
        revealed.append(paths);
        done(fileManagerAnswers);
    }
    bool openFolder(const QString &folder) override
    {
        openedFolders.append(folder);
        return programsStart;
    }
    QList<KTDesktopEntry> imageEditors() override
    {
        ++editorLookups;
        return editors;
    }
    // Only Lightroom can have an application, and only when hasLightroom is set; every other
    // export target reports none.
    std::optional<KTDesktopEntry> applicationForExportTarget(const QString &id) override
    {
        if (id == kKTExportToLightroom && hasLightroom)
            return KTDesktopEntry{"lr.desktop", "Lightroom", "lr %F"};
        return std::nullopt;
    }
    bool openWithApplication(const KTDesktopEntry &application, const QStringList &paths) override
    {
        // Logged as id:path1,path2, so one string shows which application received which paths in
        // a single launch.
        launched.append(application.id + ":" + paths.join(","));
        return programsStart;
    }
    bool canSendEmail() override { return email; }
    bool sendEmail(const QStringList &paths) override
    {
        mailed.append(paths);
        return programsStart;
    }

    // Passed to done. False makes the manager fall back to opening the first path's folder.
    bool fileManagerAnswers = true;
    /// Whether the programs the manager starts (a file manager for a folder, an editor, e-mail) start.
    bool programsStart = true;
    bool hasLightroom = false;
    bool email = true;
    int editorLookups = 0;
    // Two editors, in this order. The menus below are expected to list them in the order returned.
    QList<KTDesktopEntry> editors{{"darktable.desktop", "darktable", "darktable %U"},
                                  {"gimp.desktop", "GNU Image Manipulation Program", "gimp %U"}};
    QStringList revealed, openedFolders, launched, mailed;
};

class ShareManager : public ::testing::Test
{
protected:
    // install returns the system it replaces. The destructor installs that one again, so later
    // tests see the original.
    ShareManager() { previous = KTShareSystem::install(system); }
    ~ShareManager() override { KTShareSystem::install(previous); }

    /// A paths block that counts how often it is asked.
    KTShareManager::PathsHandler paths()
    {
        // Always the same two paths, one JPEG and one RAW. pathRequests counts each call.
        return [this] {
            ++pathRequests;
            return QStringList{"/photos/a.jpg", "/photos/b.CR2"};
        };
    }
    // Object names of the visible actions in the item's submenu, in order, with separators as
    // "--". Hidden actions leave no trace. The item must have a submenu.
    static QStringList visibleEntries(QAction *item)
    {
        QStringList result;
        for (QAction *entry : item->menu()->actions()) {
            if (entry->isVisible())
                result.append(entry->isSeparator() ? QStringLiteral("--") : entry->objectName());
        }
        return result;
    }

    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::shared_ptr<KTShareSystem> previous;
    int pathRequests = 0;
};

} // namespace

// With Lightroom present, the menu shows Lightroom, a separator, then the two editors. The other
// named targets are in the menu but hidden: five targets plus one separator plus two editors makes
// 8 actions.
TEST_F(ShareManager, ExportListsTargetsThisDesktopHasThenItsEditorsAndAsksForPathsOnlyWhenUsed)
{
    system->hasLightroom = true;
    std::unique_ptr<QAction> item(
        KTShareManager::exportMenuItemWithImagesPaths(paths(), [] { return true; }));
    EXPECT_EQ(visibleEntries(item.get()),
              (QStringList{"KTExportToLightroom", "--", "darktable.desktop", "gimp.desktop"}));
    EXPECT_EQ(item->menu()->actions().size(), 8) << "the five named targets are all present";
    // Building the menu did not call the paths block.
    EXPECT_EQ(pathRequests, 0);

    // Triggering an editor asks for the paths once and launches gimp with both paths in one call.
    KTShareManager::itemWithIdentifier(item.get(), "gimp.desktop")->trigger();
    EXPECT_EQ(pathRequests, 1);
    EXPECT_EQ(system->launched, QStringList{"gimp.desktop:/photos/a.jpg,/photos/b.CR2"});
    // Hiding Lightroom leaves the separator visible above the editors.
    KTShareManager::hideExportItems({kKTExportToLightroom}, item.get());
    EXPECT_EQ(visibleEntries(item.get()), (QStringList{"--", "darktable.desktop", "gimp.desktop"}));

    // An editor id can export. Photoshop has no application in FakeSystem, so it can neither be
    // checked nor performed. A Vividor product link yields no item.
    EXPECT_TRUE(KTShareManager::canPerformExportWithExportItem("darktable.desktop"));
    EXPECT_FALSE(KTShareManager::canPerformExportWithExportItem(kKTExportToPhotoshop));
    EXPECT_FALSE(KTShareManager::performExportWithExportItem(kKTExportToPhotoshop, {"/photos/a.jpg"}));
    EXPECT_EQ(KTShareManager::linksToProductMenuItemWithExportItemIDs({kKTExportToVividor}), nullptr);
}

// excludeExportItems changes state that later menus share, so the previous list is saved here and
// restored at the end.
TEST_F(ShareManager, ExcludedTargetsAreLeftOutOfLaterMenus)
{
    const QStringList before = KTShareManager::excludedExportItems();
    KTShareManager::excludeExportItems({kKTExportToPhotoshop, kKTExportToPhotoshopElements,
                                        kKTExportToAperture, kKTExportToIPhoto, kKTExportToLightroom});
    system->hasLightroom = true;
    std::unique_ptr<QAction> item(KTShareManager::exportMenuItemWithImagesPaths(paths(), {}));
    // With all five targets excluded, only the two editors remain, so there are 2 actions.
    EXPECT_EQ(item->menu()->actions().size(), 2) << "no separator without targets above the editors";
    EXPECT_EQ(KTShareManager::itemWithIdentifier(item.get(), kKTExportToLightroom), nullptr);
    KTShareManager::excludeExportItems(before);
}

// The item's own block enables it according to the selection. The configured block gates only the
// listed identifiers, and one with no item may be listed. It is run again when the submenu is
// about to show.
TEST_F(ShareManager, ValidationBlocksEnableTheItemsAsTheirMenusOpen)
{
    bool selection = false;
    bool gimpAllowed = true;
    std::unique_ptr<QAction> item(
        KTShareManager::exportMenuItemWithImagesPaths(paths(), [&] { return selection; }));
    KTShareManager::configureValidationHandler([&] { return gimpAllowed; }, {"gimp.desktop", "unknown"},
                                               item.get());
    QMenu host;
    // Placed in a host menu so validateMenu reaches the item through the host's actions.
    host.addAction(item.get());

    KTShareManager::validateMenu(&host);
    EXPECT_FALSE(item->isEnabled());
    selection = true;
    KTShareManager::validate(item.get());
    EXPECT_TRUE(item->isEnabled());

    gimpAllowed = false;
    // Emitting aboutToShow runs the per-entry checks without showing a menu. Only gimp is listed,
    // so darktable stays enabled.
    emit item->menu()->aboutToShow();
    EXPECT_FALSE(KTShareManager::itemWithIdentifier(item.get(), "gimp.desktop")->isEnabled());
    EXPECT_TRUE(KTShareManager::itemWithIdentifier(item.get(), "darktable.desktop")->isEnabled());
}

// Reveal first asks the file manager to show the paths. If the file manager answers false, the
// first path's folder is opened instead: /photos/a.jpg gives /photos.
TEST_F(ShareManager, ShowInFileManagerFallsBackToTheFolder)
{
    std::unique_ptr<QAction> item(KTShareManager::showInFinderMenuItemWithImagesPaths(paths(), {}));
    EXPECT_EQ(item->text(), "Show in File Manager");
    item->trigger();
    EXPECT_EQ(system->revealed, (QStringList{"/photos/a.jpg", "/photos/b.CR2"}));
    EXPECT_TRUE(system->openedFolders.isEmpty());
    system->fileManagerAnswers = false;
    item->trigger();
    EXPECT_EQ(system->openedFolders, QStringList{"/photos"});
}

// Where the desktop cannot start the program an item hands the photos to, an alert says so in
// plain words, naming what could not be started; started, the items say nothing.
TEST_F(ShareManager, ItemsWhoseProgramCannotBeStartedSaySo)
{
    const auto alerts = KTScriptedAlertPresenter::install();
    std::unique_ptr<QAction> reveal(KTShareManager::showInFinderMenuItemWithImagesPaths(paths(), {}));
    std::unique_ptr<QAction> exported(KTShareManager::exportMenuItemWithImagesPaths(paths(), {}));
    std::unique_ptr<QAction> shared(KTShareManager::shareMenuItemWithImagesPaths(paths(), {}));
    const struct
    {
        const char *item;
        QAction *action;
        QString message;
        QString informative;
    } cases[] = {
        {"Show in File Manager", reveal.get(), "No file manager could be started.",
         "The desktop has no file manager that shows /photos/a.jpg or opens its folder."},
        {"Export to an editor", KTShareManager::itemWithIdentifier(exported.get(), "darktable.desktop"),
         "darktable could not be started.", "It may no longer be installed. No photo was opened in it."},
        {"Share: Open in an editor", KTShareManager::itemWithIdentifier(shared.get(), "gimp.desktop"),
         "GNU Image Manipulation Program could not be started.",
         "It may no longer be installed. No photo was opened in it."},
        {"Share: Email", KTShareManager::itemWithIdentifier(shared.get(), kKTShareServiceEmail),
         "No e-mail program could be started.", "No message was opened with the photos attached."},
    };
    // With no file manager answering, reveal falls back to the folder. That fails too because
    // programsStart is false, so its alert comes after both tries.
    system->fileManagerAnswers = false;
    system->programsStart = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_NE(c.action, nullptr);
        const std::size_t before = alerts->shown().size();
        c.action->trigger();
        // Each trigger adds exactly one alert.
        ASSERT_EQ(alerts->shown().size(), before + 1);
        const KTAlert alert = alerts->shown().back();
        EXPECT_EQ(alert.messageText, c.message);
        EXPECT_EQ(alert.informativeText, c.informative);
        EXPECT_EQ(alert.buttons, QStringList{"OK"});
    }
    EXPECT_EQ(system->openedFolders, QStringList{"/photos"}) << "the folder was tried first";

    // Once programs start, triggering adds no alerts, and the total stays at the four from the
    // first loop.
    system->programsStart = true;
    for (const auto &c : cases)
        c.action->trigger();
    EXPECT_EQ(alerts->shown().size(), std::size(cases));
}

// Share hands the selected photos on as this desktop can: by e-mail when it can send it, and to each
// of its image editors, all the photos at once; with neither it is off, whatever is selected.
TEST_F(ShareManager, ShareOffersEmailAndTheDesktopsImageEditors)
{
    // Of the ordered services, only e-mail gets a visible entry; Flickr, Facebook and Twitter show
    // nothing.
    KTShareManager::configureShareMenuItemsOrderWithServices(
        {kKTShareServiceFlickr, kKTShareServiceFacebook, kKTShareServiceTwitter, kKTShareServiceEmail});
    std::unique_ptr<QAction> item(KTShareManager::shareMenuItemWithImagesPaths(paths(), {}));
    EXPECT_EQ(visibleEntries(item.get()),
              (QStringList{kKTShareServiceEmail, "--", "darktable.desktop", "gimp.desktop"}));
    // An editor entry's title is "Open in " followed by the application name.
    EXPECT_EQ(KTShareManager::itemWithIdentifier(item.get(), "gimp.desktop")->text(),
              "Open in GNU Image Manipulation Program");
    KTShareManager::itemWithIdentifier(item.get(), kKTShareServiceEmail)->trigger();
    EXPECT_EQ(system->mailed, (QStringList{"/photos/a.jpg", "/photos/b.CR2"}));

    // Without e-mail, the editors appear with no separator above them.
    system->email = false;
    std::unique_ptr<QAction> editors(KTShareManager::shareMenuItemWithImagesPaths(paths(), [] { return true; }));
    EXPECT_EQ(visibleEntries(editors.get()), (QStringList{"darktable.desktop", "gimp.desktop"}));
    KTShareManager::validate(editors.get());
    EXPECT_TRUE(editors->isEnabled());
    KTShareManager::itemWithIdentifier(editors.get(), "gimp.desktop")->trigger();
    EXPECT_EQ(system->launched, QStringList{"gimp.desktop:/photos/a.jpg,/photos/b.CR2"});

    // With no editors and no e-mail, the submenu is empty and stays disabled even when the enable
    // block returns true.
    system->editors.clear();
    std::unique_ptr<QAction> none(KTShareManager::shareMenuItemWithImagesPaths(paths(), [] { return true; }));
    EXPECT_TRUE(none->menu()->actions().isEmpty());
    EXPECT_FALSE(none->isEnabled());
    KTShareManager::validate(none.get());
    EXPECT_FALSE(none->isEnabled()) << "an empty Share submenu was enabled";
}

// One rule for every menu that hands images to the desktop: reveal and share want a path, export
// exactly one; the photo managers' entries want a path, or are hidden in a menu about one image.
TEST_F(ShareManager, ShareMenuItemsFollowOneRuleInEveryMenu)
{
    system->hasLightroom = true;
    struct Case
    {
        // The number of paths returned by the first and second blocks given to addItems.
        int withPairs;
        int withoutPairs;
        KTShareMenu::PhotoManagers managers;
        bool reveal, exportOne, lightroomVisible, lightroomEnabled;
    };
    using M = KTShareMenu::PhotoManagers;
    const Case cases[] = {
        {2, 1, M::Offered, true, true, true, true},    // one RAW+JPEG pair
        {2, 2, M::Offered, true, false, true, true},   // two images: no editor, the managers take them
        {0, 0, M::Offered, false, false, true, false}, // files gone
        {1, 1, M::Hidden, true, true, false, false},   // one image's context menu
        {0, 0, M::Hidden, false, false, false, false},
    };
    for (const Case &c : cases) {
        // Makes a paths block that returns count names, /photos/0.jpg upward.
        const auto list = [](int count) {
            return [count] {
                QStringList paths;
                for (int i = 0; i < count; ++i)
                    paths.append(QStringLiteral("/photos/%1.jpg").arg(i));
                return paths;
            };
        };
        QMenu menu;
        const QList<QAction *> items =
            KTShareMenu::addItems(&menu, {list(c.withPairs), list(c.withoutPairs)}, c.managers);
        // Three items, reveal, export and share, are added to the menu and returned in the menu's
        // order.
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(menu.actions(), items);
        QAction *lightroom = KTShareManager::itemWithIdentifier(items.at(1), kKTExportToLightroom);
        ASSERT_NE(lightroom, nullptr);
        // Validating the export submenu sets Lightroom's state from the paths in this case.
        KTShareManager::validateMenu(items.at(1)->menu());
        const std::string scenario = QStringLiteral("%1/%2 paths, managers %3")
                                         .arg(c.withPairs)
                                         .arg(c.withoutPairs)
                                         .arg(int(c.managers))
                                         .toStdString();
        // Reveal and share follow the same rule, so both are compared with c.reveal.
        EXPECT_EQ(items.at(0)->isEnabled(), c.reveal) << scenario;
        EXPECT_EQ(items.at(1)->isEnabled(), c.exportOne) << scenario;
        EXPECT_EQ(items.at(2)->isEnabled(), c.reveal) << scenario;
        EXPECT_EQ(lightroom->isVisible(), c.lightroomVisible) << scenario;
        // A hidden entry's enabled state is not checked.
        if (c.lightroomVisible) {
            EXPECT_EQ(lightroom->isEnabled(), c.lightroomEnabled) << scenario;
        }
    }
}

// Only two of the entries written here qualify. The home viewer shadows the system entry with the
// same id, and the entry in a subfolder gets the id kde-raw.desktop. The text-only, NoDisplay,
// vireoscope and missing-TryExec entries are all dropped.
TEST(KTDesktopEntryTest, EditorsAreTheVisibleApplicationsOpeningJpegOrRawFiles)
{
    QTemporaryDir home;
    QTemporaryDir system;
    const auto entry = [](const QString &folder, const QString &name, const QString &body) {
        const QString path = folder + "/applications/" + name;
        QDir().mkpath(QFileInfo(path).path());
        // Each file gets the group header and Type=Application, and body supplies the rest.
        writeFile(path, ("[Desktop Entry]\nType=Application\n" + body).toUtf8());
    };
    entry(home.path(), "viewer.desktop", "Name=Viewer\nExec=viewer %f\nMimeType=image/jpeg;image/png;\n");
    entry(system.path(), "viewer.desktop", "Name=Hidden twin\nExec=other %f\nMimeType=image/jpeg;\n");
    entry(system.path(), "kde/raw.desktop",
          "Name=Raw Lab\nExec=\"raw lab\" --open %F\nMimeType=image/x-canon-cr2;\n");
    entry(system.path(), "text.desktop", "Name=Text\nExec=edit %f\nMimeType=text/plain;\n");
    entry(system.path(), "quiet.desktop",
          "Name=Quiet\nExec=quiet %f\nNoDisplay=true\nMimeType=image/jpeg;\n");
    entry(system.path(), "self.desktop", "Name=Self\nExec=/usr/bin/vireoscope %F\nMimeType=image/jpeg;\n");
    entry(system.path(), "gone.desktop",
          "Name=Gone\nTryExec=/no/such/program\nExec=gone %f\nMimeType=image/jpeg;\n");

    const QList<KTDesktopEntry> editors = KTDesktopEntry::applicationsForMimeTypes(
        ktImageEditorMimeTypes(), {home.path(), system.path()}, {"vireoscope"});
    QStringList found;
    for (const KTDesktopEntry &editor : editors)
        found.append(editor.id + "=" + editor.name);
    EXPECT_EQ(found, (QStringList{"kde-raw.desktop=Raw Lab", "viewer.desktop=Viewer"}));
}

// %F puts all paths in one command, and %f runs one command per path. %U turns paths into file
// URLs, so a space becomes %20. %c inserts the name, and %i inserts --icon and the icon. %% gives
// a literal %, and %d here expands like %F. Quoted arguments keep their spaces and escaped quotes.
TEST(KTDesktopEntryTest, ExecFieldCodesExpandToCommands)
{
    struct Case
    {
        QString exec;
        QList<QStringList> commands;
    };
    const QStringList two{"/p/a b.jpg", "/p/c.jpg"};
    const Case cases[] = {
        {"editor %F", {{"editor", "/p/a b.jpg", "/p/c.jpg"}}},
        {"editor --single %f", {{"editor", "--single", "/p/a b.jpg"}, {"editor", "--single", "/p/c.jpg"}}},
        {"editor %U", {{"editor", "file:///p/a%20b.jpg", "file:///p/c.jpg"}}},
        {"\"/opt/my editor/run\" --title=%c %i %%x %F",
         {{"/opt/my editor/run", "--title=Ed", "--icon", "ed-icon", "%x", "/p/a b.jpg", "/p/c.jpg"}}},
        {"editor %d", {{"editor", "/p/a b.jpg", "/p/c.jpg"}}},
        {"editor \"quoted \\\"arg\\\"\" %F", {{"editor", "quoted \"arg\"", "/p/a b.jpg", "/p/c.jpg"}}},
    };
    for (const Case &c : cases) {
        KTDesktopEntry entry;
        entry.name = "Ed";
        entry.icon = "ed-icon";
        entry.exec = c.exec;
        EXPECT_EQ(entry.commandsForPaths(two), c.commands) << c.exec.toStdString();
    }
}

// A photo named in Latin-1 (é as the byte E9) reaches an editor as its own bytes: the file URL
// percent-encodes the byte, and the path is passed as the file system has it.
TEST(KTDesktopEntryTest, FileNameBytesReachTheEditorAsTheyAre)
{
    // decode maps the raw bytes to a QString that encode turns back into the same bytes.
    const QString path = KTFileName::decode("/p/caf\xe9.jpg");
    KTDesktopEntry entry;
    entry.exec = "editor %U";
    // The URL percent-encodes the single byte E9, not a UTF-8 sequence.
    EXPECT_EQ(entry.commandsForPaths({path}), (QList<QStringList>{{"editor", "file:///p/caf%E9.jpg"}}));
    entry.exec = "editor %f";
    const QList<QStringList> commands = entry.commandsForPaths({path});
    ASSERT_EQ(commands.size(), 1);
    // The argument is compared as bytes after encode, since the QString holds the name in decoded
    // form.
    EXPECT_EQ(KTFileName::encode(commands[0].value(1)), QByteArray("/p/caf\xe9.jpg"));
}

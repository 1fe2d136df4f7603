/*
 * Supports the end-to-end tests: it launches the application once per process, drives it as a user
 * would (keys, clicks, menus, the sources window), waits until it settles, and reads back what it
 * shows and stores. SetUp puts scripted alerts and open panels, recording error seams and a
 * quick-tips closer in place for each test. Because launch() refuses a second launch in one
 * process, SetUp sends any later test to a child process that runs only that test. A test calls
 * launch() or launchWithNewSession() first; the other helpers then read the shared main window
 * controller and image storage through mainWindow() and catalogue(). KTSessionPhotos writes the
 * photos that the sessions open.
 */
#include "KTEndToEndTest.h"

#include "KTAnimations.h"
#include "KTApplicationStart.h"
#include "KTBaseUIModeController.h"
#include "KTBurstFixture.h"
#include "KTEntitiesManager.h"
#include "KTExternalStatusFlows.h"
#include "KTImageFixtures.h"
#include "KTImageMO.h"
#include "KTImageSourcesWindow.h"
#include "KTImageSourcesWindowController.h"
#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTProgressWindowController.h"
#include "KTScriptedOpenPanel.h"
#include "KTThumbnailEntity.h"
#include "KTTasksNotifier.h"
#include "KTTipsWindow.h"
#include "KTUserDefaults.h"
#include "KTWindowSystem.h"
#include "KTWindowWalk.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <utility>

namespace {

/// The environment variable that tells a process which launch of the application it runs.
const char kLaunchVariable[] = "VS_E2E_LAUNCH";
/// Set in a process started to run one test alone, so it never starts another.
const char kAloneVariable[] = "VS_E2E_ALONE";
/// Begins a line of a test's report (report()).
const char kReportMark[] = "[ REPORT   ]";

// Set by launch() and never cleared, so every test that SetUp meets after the first launch in this
// process runs in a child process.
bool s_launchedInThisProcess = false;

// Gives "Suite.Name", the form that --gtest_filter matches; it must be called while a test runs,
// since gtest has no current test info otherwise.
QString currentTestName()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
}

QString fileName(const KTImageMO *image)
{
    return QFileInfo(image->path()).fileName();
}

} // namespace

/// Closes the quick tips with Escape whenever they show, as a user who has seen them does. They
/// run a modal loop of their own, so the key is sent from inside it.
class KTEndToEndTest::QuickTipsCloser : public QObject
{
public:
    // Filters the whole application, so it sees the Show event of a tips window wherever that
    // window is created.
    QuickTipsCloser() { qApp->installEventFilter(this); }
    ~QuickTipsCloser() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *tips = qobject_cast<KTTipsWindow *>(watched)) {
                // Each show is counted, and quickTipsShown() reads the count.
                ++shown;
                // With tips as the context object, Qt drops the queued call if the tips are
                // destroyed before it runs.
                QTimer::singleShot(0, tips, [tips] { QTest::keyClick(tips, Qt::Key_Escape); });
            }
        }
        // Never consumes an event, so the tips still receive their Show.
        return QObject::eventFilter(watched, event);
    }
};

KTEndToEndTest::KTEndToEndTest() = default;

KTEndToEndTest::~KTEndToEndTest() = default;

void KTEndToEndTest::SetUp()
{
    if (s_launchedInThisProcess) {
        // The application of an earlier test still lives here (as it would until its process
        // ends): this test runs in a process of its own, with a home of its own.
        ASSERT_TRUE(qEnvironmentVariableIsEmpty(kAloneVariable));
        // The launch variable is removed so that the child's launchNumber() gives 1 and it runs a
        // first launch.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("VS_TEST_HOME"));
        environment.remove(QString::fromLatin1(kLaunchVariable));
        // TearDown returns at once on this flag, since no application was started in this process.
        m_ranElsewhere = true;
        // A fatal failure, like the skip, keeps the test's body from running here.
        ASSERT_TRUE(runInNewProcess(environment));
        GTEST_SKIP() << "ran in a process of its own";
    }
    // Each test runs without animations; alerts and folder panels are answered by scripted
    // presenters, and the seams record terminations, which quit() counts.
    KTAnimations::setEnabled(false);
    alerts = KTScriptedAlertPresenter::install();
    panels = KTScriptedOpenPanelPresenter::install();
    seams = std::make_unique<KTRecordingErrorSeams>();
    m_quickTipsCloser = std::make_unique<QuickTipsCloser>();
}

void KTEndToEndTest::TearDown()
{
    if (m_ranElsewhere)
        return;
    // The application ends while the seams are still there, as it would at the process's end.
    waitUntilIdle(std::chrono::seconds(30));
    // Destroying the start ends the application; the drain then runs what its end posted.
    m_start.reset();
    drainMainQueue();
}

// ---- Launch and quit ----

void KTEndToEndTest::launch(const QStringList &arguments)
{
    ASSERT_FALSE(s_launchedInThisProcess) << "the application is launched once per process";
    // Set before the launch is tried, so later tests in this process go to a child process even if
    // this launch fails.
    s_launchedInThisProcess = true;
    m_start = std::make_unique<KTApplicationStart>(arguments);
    // A true result means the arguments went to an instance already running in this home, and no
    // application would start here.
    ASSERT_FALSE(m_start->handOffToRunningInstance()) << "another instance runs in this home";
    m_start->launch();
    ASSERT_TRUE(waitUntil([&] { return mainWindow().window() && window().isVisible(); }));
}

void KTEndToEndTest::launchWithNewSession(const QStringList &folders)
{
    // Order matters: a launch without arguments shows the sources window, folders are added
    // through the scripted panel, and then Return starts the session.
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    ASSERT_NO_FATAL_FAILURE(addFoldersInSourcesWindow(folders));
    ASSERT_NO_FATAL_FAILURE(startSessionAndWait());
}

int KTEndToEndTest::launchNumber()
{
    // Any value other than 2, including unset or empty, counts as the first launch.
    return qEnvironmentVariableIntValue(kLaunchVariable) == 2 ? 2 : 1;
}

bool KTEndToEndTest::quit()
{
    // The end is detected by the seams' termination count rising past this value; if no
    // termination comes in time, quit() returns false and leaves the application running.
    const int before = seams->terminations();
    press(Qt::Key_Q, Qt::ControlModifier);
    if (!waitUntil([&] { return seams->terminations() > before; }))
        return false;
    drainMainQueue();
    // The process would end here: its socket for later starts goes with it, and its settings are
    // written as the application's end writes them.
    m_start.reset();
    // The settings are flushed by hand because this process goes on living.
    KTUserDefaults::standardUserDefaults().flush();
    return true;
}

bool KTEndToEndTest::endAsTheProgramDoes(std::chrono::milliseconds limit)
{
    // Returns whatever finish reports; the start is reset and the settings flushed either way.
    const bool ended = KTApplicationStart::finish(limit);
    m_start.reset();
    KTUserDefaults::standardUserDefaults().flush();
    return ended;
}

bool KTEndToEndTest::launchAgain()
{
    // The same test runs again in a child process with this home and launch number 2, so its body
    // can branch on launchNumber() to check what the first launch left on disk.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VS_TEST_HOME"), home());
    environment.insert(QString::fromLatin1(kLaunchVariable), QStringLiteral("2"));
    return runInNewProcess(environment);
}

bool KTEndToEndTest::runInNewProcess(const QProcessEnvironment &environment)
{
    // The alone marker makes SetUp in the child fail rather than start yet another process.
    QProcessEnvironment alone = environment;
    alone.insert(QString::fromLatin1(kAloneVariable), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(alone);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this same test binary, filtered to the current test.
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=") + currentTestName()});
    // The process runs a whole launch; this one waits, as an ended application would.
    const bool finished = process.waitForStarted() && process.waitForFinished(240000);
    // A crash or a nonzero exit code also fails.
    const bool passed = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // The channels are merged, so this holds stderr as well, and all of it appears in the failure
    // message.
    const QByteArray output = process.readAll();
    if (!passed) {
        ADD_FAILURE() << "The new process of " << qPrintable(currentTestName()) << " failed:\n"
                      << output.toStdString();
    }
    // What it reported reaches the output of this run, failed or not.
    for (const QByteArray &line : output.split('\n')) {
        // Only lines that begin with the report mark are forwarded, whether the child passed or
        // not.
        if (line.startsWith(kReportMark))
            std::cout << line.toStdString() << std::endl;
    }
    return passed;
}

void KTEndToEndTest::report(const QString &line)
{
    std::cout << kReportMark << ' ' << qPrintable(line) << std::endl;
}

QString KTEndToEndTest::home()
{
    // The home is the parent of XDG_CONFIG_HOME: "/tmp/h/.config" gives "/tmp/h".
    return QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/.."));
}

QString KTEndToEndTest::folder(const QString &name)
{
    const QString path = QDir(home()).filePath(name);
    // Parents are created as needed, and the path is returned even when mkpath fails.
    QDir().mkpath(path);
    return path;
}

bool KTEndToEndTest::saveAgainInPlace(const QString &path)
{
    QFile file(path);
    // Writes the same bytes back so that only the file's write time changes; returns false if
    // either open fails or the write comes up short.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// ---- The application ----

KTMainWindowController &KTEndToEndTest::mainWindow() const
{
    // Dereferences the shared controller, so a test must launch the application before it calls
    // any of these accessors.
    return *KTMainWindowController::sharedController();
}

KTMainWindow &KTEndToEndTest::window() const
{
    return *mainWindow().window();
}

KTImageStorage &KTEndToEndTest::catalogue() const
{
    return *KTImageStorage::sharedStorage();
}

KTImageSourcesWindowController &KTEndToEndTest::sources() const
{
    return *mainWindow().imageSourcesController();
}

KTBaseUIModeController &KTEndToEndTest::activeMode() const
{
    KTBaseUIModeController *mode = mainWindow().activeModeViewController();
    // A missing mode is recorded with the current UI mode named in the message.
    EXPECT_NE(mode, nullptr) << "no mode on screen in " << qPrintable(mainWindow().UIMode());
    return *mode;
}

// ---- What a user does ----

void KTEndToEndTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Keys go through KTWindowWalk to the main window controller, not to a particular widget.
    KTWindowWalk::press(mainWindow(), key, modifiers);
}

void KTEndToEndTest::click(QWidget *widget)
{
    // The assertion ends only this helper, not the test calling it.
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible()) << qPrintable(widget->objectName());
    EXPECT_TRUE(widget->isEnabled()) << qPrintable(widget->objectName());
    // Clicks the widget's centre, then processes events once so its direct effects have happened
    // before this returns.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    QCoreApplication::processEvents();
}

void KTEndToEndTest::doubleClick(QWidget *widget, QPoint position)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, position);
    QCoreApplication::processEvents();
}

void KTEndToEndTest::activateSourcesWindow()
{
    ASSERT_TRUE(mainWindow().isImageSourcesWindowVisible());
    QWidget *sourcesWindow = sources().window();
    sourcesWindow->activateWindow();
    // Its shortcuts answer once the platform has made it the active window.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sourcesWindow; }))
        << qPrintable(keyboardReport());
}

void KTEndToEndTest::addFoldersInSourcesWindow(const QStringList &folders)
{
    activateSourcesWindow();
    // Ctrl+O goes straight to the sources window, and the scripted panel must already be showing
    // when keyClick returns.
    QTest::keyClick(sources().window(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(panels->isShowing()) << "Ctrl+O opened no folder panel";
    panels->answer(folders);
    QCoreApplication::processEvents();
}

void KTEndToEndTest::startSessionAndWait()
{
    // Load-task ends are counted before Start, so the wait below needs one more end, not merely
    // any end.
    const int loads = tasks.count(kTaskDidFinishNotification, kLoadImagesTaskName);
    activateSourcesWindow();
    QTest::keyClick(sources().window(), Qt::Key_Return);
    // A catalogue's image lists are read first, under the sources window.
    ASSERT_TRUE(waitUntil([&] { return !mainWindow().isImageSourcesWindowVisible(); }))
        << "Start did not start the session";
    ASSERT_TRUE(waitForTaskEnd(kLoadImagesTaskName, loads + 1));
    ASSERT_TRUE(waitUntilIdle());
}

namespace {

/// The menu bar's item of `command` and its menu; nulls when there is none.
std::pair<QAction *, QMenu *> findMenuItem(const QMenuBar *menuBar, KTMenuCommand command)
{
    // Looks only one level deep, in each menu of the bar, and the first matching item wins.
    for (QAction *menuItem : menuBar->actions()) {
        if (!menuItem->menu())
            continue;
        for (QAction *candidate : menuItem->menu()->actions()) {
            if (KTMainMenu::command(candidate) == command)
                return {candidate, menuItem->menu()};
        }
    }
    return {nullptr, nullptr};
}

} // namespace

QAction *KTEndToEndTest::menuItem(KTMenuCommand command) const
{
    QAction *item = findMenuItem(mainWindow().menuBar(), command).first;
    EXPECT_NE(item, nullptr) << "no menu item for command " << int(command);
    return item;
}

bool KTEndToEndTest::chooseMenuItem(KTMenuCommand command)
{
    const auto [item, menu] = findMenuItem(mainWindow().menuBar(), command);
    EXPECT_NE(item, nullptr) << "no menu item for command " << int(command);
    if (!item)
        return false;
    QWidget *activeBefore = QApplication::activeWindow();
    // The menu pops up at the main window's top-left corner, so the item is validated as it is
    // when the menu opens.
    menu->popup(window().mapToGlobal(QPoint(0, 0)));
    if (!waitUntil([&] { return menu->isVisible(); }))
        return false;
    // An off item is not clicked: the menu is closed with Escape and the result is false, meaning
    // nothing was chosen.
    const bool enabled = item->isEnabled() && item->isVisible();
    if (enabled)
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    else
        QTest::keyClick(menu, Qt::Key_Escape);
    // The result of this wait is not checked; the events processed next let the chosen command
    // run.
    waitUntil([&] { return !menu->isVisible(); });
    QCoreApplication::processEvents();
    // A window manager gives the window back its focus once the menu closes; the offscreen
    // platform leaves the hidden menu active.
    if (activeBefore && activeBefore->isVisible() && QApplication::activeWindow() == menu) {
        activeBefore->activateWindow();
        waitUntil([&] { return QApplication::activeWindow() == activeBefore; });
    }
    return enabled;
}

QImage KTEndToEndTest::smallThumbnail(KTImageMO *record)
{
    bool arrived = false;
    QImage picture;
    const auto token = KTEntitiesManager::sharedManager().obtainEntityOfClass<KTThumbnailEntity>(
        record->uuid(), record->path(), {{kThumbnailSizeKey, kMinThumbnailSize}},
        [&](const std::shared_ptr<KTThumbnailEntity> &entity) {
            // A null entity yields a null image; arrived is set either way, so the wait ends when
            // a thumbnail fails as well.
            picture = entity ? entity->image() : QImage();
            arrived = true;
        });
    (void)token;
    // If the callback does not come in time, a null image is returned.
    waitUntil([&] { return arrived; });
    return picture;
}

int KTEndToEndTest::quickTipsShown() const
{
    // Gives 0 when no closer exists.
    return m_quickTipsCloser ? m_quickTipsCloser->shown : 0;
}

bool KTEndToEndTest::nextGroupUntilItHolds(const QString &name, int limit)
{
    // A check comes before each press: with limit 2 the sequence is check, press, check, press,
    // check, press, and it returns false without checking after the last press.
    for (int i = 0; i <= limit; ++i) {
        if (selectedNames().contains(name))
            return true;
        press(Qt::Key_BracketRight, Qt::ControlModifier);
    }
    return false;
}

// ---- Waiting ----

bool KTEndToEndTest::waitForTaskEnd(const QString &name, int times, std::chrono::milliseconds timeout)
{
    // Uses >= so that ends counted before the call also satisfy the wait.
    return waitUntil([&] { return tasks.count(kTaskDidFinishNotification, name) >= times; }, timeout);
}

bool KTEndToEndTest::waitUntilIdle(std::chrono::milliseconds timeout)
{
    // With no application running, there is nothing to wait for.
    if (!m_start)
        return true;
    // The progress sheet has gone, a window has become active again (the application's return to
    // the active state checks the session's sources), and the checks and writes of an external
    // catalogue (which run beside the tasks) have ended.
    const auto isIdle = [&] {
        const QWidget *active = QApplication::activeWindow();
        const auto flows =
            std::dynamic_pointer_cast<KTExternalStatusFlows>(KTExternalStatusSync::installed());
        return mainWindow().tasks().isEmpty() && !mainWindow().progressWindowController()->isSheetShown() &&
               active && active->isVisible() && !(flows && flows->hasPendingWork());
    };
    // Posted work may start the next step (a task, a sheet): idle is when draining changes nothing.
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        // Each round waits only for the time still left out of the single timeout.
        const auto left = timeout - std::chrono::milliseconds(elapsed.elapsed());
        if (left.count() <= 0 || !waitUntil(isIdle, left)) {
            // What kept it busy, for the failure that follows.
            const QWidget *active = QApplication::activeWindow();
            const auto flows =
                std::dynamic_pointer_cast<KTExternalStatusFlows>(KTExternalStatusSync::installed());
            std::cerr << "Not idle: tasks [" << qPrintable(mainWindow().tasks().join(QStringLiteral(", ")))
                      << "], sheet "
                      << (mainWindow().progressWindowController()->isSheetShown() ? "shown" : "hidden")
                      << ", active window "
                      << (active ? qPrintable(active->objectName() + QLatin1Char(' ') +
                                              QString::fromLatin1(active->metaObject()->className()))
                                 : "none")
                      << (active && !active->isVisible() ? " (hidden)" : "") << ", catalogue flows "
                      << (flows && flows->hasPendingWork() ? "pending" : "done") << std::endl;
            return false;
        }
        // Draining can start new work, such as a task or a sheet, so idle is checked again and the
        // loop repeats when it no longer holds.
        drainMainQueue();
        if (isIdle())
            return true;
    }
}

bool KTEndToEndTest::waitUntilTransfersEnded(std::chrono::milliseconds timeout)
{
    // The full timeout applies again to waitUntilIdle below, so the whole wait can last up to
    // twice the timeout.
    if (!waitUntil([&] { return !catalogue().hasTransferUnderWay(); }, timeout)) {
        std::cerr << "A move, a copy or a trash is still under way" << std::endl;
        return false;
    }
    return waitUntilIdle(timeout);
}

// ---- Looking ----

KTImageMO *KTEndToEndTest::image(const QString &name) const
{
    const QList<KTImageMO *> images = catalogue().images();
    // Matches by file name alone, and the first match in catalogue order is returned.
    const auto found = std::find_if(images.begin(), images.end(),
                                    [&](const KTImageMO *image) { return fileName(image) == name; });
    return found == images.end() ? nullptr : *found;
}

QStringList KTEndToEndTest::namesOfImages(const std::function<bool(const KTImageMO &)> &test) const
{
    QStringList names;
    for (const KTImageMO *image : catalogue().images()) {
        if (test(*image))
            names.append(fileName(image));
    }
    // Sorted, so comparisons between calls do not depend on catalogue order.
    names.sort();
    return names;
}

QStringList KTEndToEndTest::pickedNames() const
{
    // A photo with no pick decision counts as not picked.
    return namesOfImages([](const KTImageMO &image) { return image.picked().value_or(false); });
}

QStringList KTEndToEndTest::rejectedNames() const
{
    return namesOfImages([](const KTImageMO &image) { return image.rejected().value_or(false); });
}

QStringList KTEndToEndTest::selectedNames() const
{
    QStringList names;
    QString active;
    // The active image comes first and the rest follow sorted: with b and c selected and c active,
    // the result is ["c", "b"].
    activeMode().enumerateSelectedImagesUsingBlock([&](KTImageMO *image, bool isActive, bool &) {
        if (isActive)
            active = fileName(image);
        else
            names.append(fileName(image));
    });
    names.sort();
    if (!active.isEmpty())
        names.prepend(active);
    return names;
}

// ---- Photos ----

KTBurstFixtureOptions KTSessionPhotos::burstOptions(int scenes, int singles, unsigned seed)
{
    KTBurstFixtureOptions options;
    // Small 96×64 photos with no look-alikes or same-spot shots; scenes, singles and seed come
    // from the caller.
    options.width = 96;
    options.height = 64;
    options.scenes = scenes;
    options.singles = singles;
    options.lookAlikes = 0;
    options.sameSpots = 0;
    options.seed = seed;
    return options;
}

QStringList KTSessionPhotos::writeBursts(const QString &folder, int scenes, int singles, unsigned seed)
{
    return writePhotos(makeBurstFixture(burstOptions(scenes, singles, seed)), folder);
}

QStringList KTSessionPhotos::writePhotos(const std::vector<KTBurstPhoto> &photos, const QString &folder)
{
    QStringList paths;
    for (const QString &path : writeBurstFixture(photos, folder)) {
        // An empty path is recorded as a failure but is still appended, so the count matches the
        // fixture.
        EXPECT_FALSE(path.isEmpty());
        paths.append(path);
    }
    return paths;
}

QStringList KTSessionPhotos::writeRawJpegPair(const QString &folder, const QString &baseName,
                                              const std::string &shot)
{
    const QString raw = QDir(folder).filePath(baseName + QStringLiteral(".dng"));
    const QString jpeg = QDir(folder).filePath(baseName + QStringLiteral(".jpg"));
    KTTinyDngFields fields;
    fields.dateTimeOriginal = shot;
    EXPECT_TRUE(writeTinyDng(raw, fields));
    // The JPEG carries the same make, model and shot time as the DNG written beside it under the
    // same base name.
    EXPECT_TRUE(writeJpegWithExif(jpeg, {{"Exif.Image.Make", fields.make},
                                         {"Exif.Image.Model", fields.model},
                                         {"Exif.Photo.DateTimeOriginal", shot}}));
    return {raw, jpeg};
}

void KTSessionPhotos::writeJpegs(const QStringList &paths)
{
    // Photos of the burst fixture, cycled: bursts shot 1 s apart, and single shots.
    const KTBurstFixtureOptions defaults;
    const std::vector<KTBurstPhoto> photos =
        makeBurstFixture(burstOptions(defaults.scenes, defaults.singles, defaults.seed));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Photos are cycled: with 10 fixture photos, path 12 uses photo 2 with its shot time moved
        // one day later (12 / 10 = 1).
        const KTBurstPhoto &photo = photos[std::size_t(i) % photos.size()];
        // Each path's parent folder is created before the photo is written.
        QDir().mkpath(QFileInfo(paths[i]).path());
        const QDateTime shot = photo.shotTime.addDays(i / qsizetype(photos.size()));
        EXPECT_TRUE(
            writePictureWithExif(paths[i], photo.image,
                                 {{"Exif.Photo.DateTimeOriginal",
                                   shot.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString()}}));
    }
}

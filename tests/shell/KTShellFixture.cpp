/*
 * Test fixtures for the shell tests: an alert presenter that answers from a queue of scripted
 * functions, a scheduler whose delayed jobs run only when the test moves a virtual clock, and a
 * world that builds a catalogue and main window in a temporary folder. The world's constructor
 * resets shared user defaults, turns animations off, and installs the alerts and the fake
 * mode-controller factory. Its destructor undoes this once the session's work has ended. launch()
 * hands the controller the manual scheduler, so the set-up's delayed steps wait for
 * timers.advance(). launchNext() tears down the controller and storage and rebuilds both over the
 * same folders. Helpers insert folder and image records and edit the fixture catalogue database
 * directly.
 */
#include "KTShellFixture.h"

#include "KTAnimations.h"
#include "KTCatalogFixtures.h"
#include "KTExternalStatusFlows.h"
#include "KTExternalStatusHooks.h"
#include "KTExternalStatusSync.h"
#include "KTImageFixtures.h"
#include "KTTaskRecorder.h"
#include "KTTasksNotifier.h"
#include "KTTipsWindow.h"
#include "KTUserDefaults.h"

#include <QDir>
#include <QTest>

#include <algorithm>

KTAnsweringAlertPresenter::KTAnsweringAlertPresenter()
{
    // Installed by the owner (install() needs the shared pointer).
}

KTAnsweringAlertPresenter::~KTAnsweringAlertPresenter() = default;

void KTAnsweringAlertPresenter::answer(int returnCode)
{
    // Wraps the fixed code as an Answer, so both overloads feed one queue that is consumed first
    // in, first out.
    m_answers.push_back([returnCode](const KTAlert &) { return returnCode; });
}

void KTAnsweringAlertPresenter::answer(Answer answer)
{
    m_answers.push_back(std::move(answer));
}

KTAlertResponse KTAnsweringAlertPresenter::runModal(const KTAlert &alert)
{
    // The alert is recorded before it is answered, so shown also holds alerts answered by the
    // default.
    shown.push_back(alert);
    KTAlertResponse response;
    if (m_answers.empty()) {
        // With nothing scripted, the first button's return code answers.
        response.returnCode = alert.returnCodeForButton(0);
    } else {
        // Moved out before pop_front(), which would destroy it.
        const Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        response.returnCode = answer(alert);
    }
    return response;
}

QStringList KTAnsweringAlertPresenter::messages() const
{
    QStringList texts;
    for (const KTAlert &alert : shown)
        texts.append(alert.messageText);
    return texts;
}

KTMainWindowController::Scheduler KTManualScheduler::scheduler()
{
    // Captures this, so the scheduler must outlive any controller holding this callback. m_order
    // breaks ties, so jobs due at the same time run in the order they were scheduled.
    return [this](int milliseconds, QObject *context, std::function<void()> job) {
        m_jobs.push_back({m_now + milliseconds, m_order++, context, std::move(job)});
    };
}

void KTManualScheduler::advance(int milliseconds)
{
    // Example: now 0, a job due at 100 and one due at 50; advance(100) runs the 50 job first. If
    // that job schedules another 30 ms on, the new job is due at 80 and still runs in this call,
    // because the earliest job is searched for again on each pass.
    const int until = m_now + milliseconds;
    for (;;) {
        const auto next = std::min_element(m_jobs.begin(), m_jobs.end(), [](const Job &a, const Job &b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == m_jobs.end() || next->due > until)
            break;
        // Taken out and erased before it runs, since the job may push new jobs and invalidate the
        // iterator.
        Job job = std::move(*next);
        m_jobs.erase(next);
        // The clock stands at the job's due time, so jobs it schedules count from there.
        m_now = job.due;
        // The QPointer goes null once the context is destroyed; such a job is dropped without
        // running.
        if (job.context)
            job.job();
    }
    // The clock always ends at until, even when no job fell due.
    m_now = until;
}

KTShellWorld::KTShellWorld()
{
    KTAnimations::setEnabled(false);
    // The standard defaults are shared by every world, so these keys are reset here whatever an
    // earlier test left in them.
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    defaults.setBool(false, kKTShowTipsKey);
    defaults.removeObjectForKey(kUIModeKey);
    defaults.setBool(true, kLightroomSyncOptionPicksKey);
    defaults.setBool(true, kLightroomSyncOptionRejectsKey);
    defaults.setBool(false, QStringLiteral("kShowRAWandJPEGAsOneFileOption"));
    // The presenter that was replaced is kept so the destructor can put it back.
    m_previousAlerts = KTAlertPresenter::install(alerts);
    KTMainWindowController::setModeControllerFactory(&KTFakeModeController::make);
    storage = std::make_unique<KTImageStorage>(KTImageStorage::Locations{
        dir.filePath(QStringLiteral("support")), dir.filePath(QStringLiteral("legacy"))});
    manager.setBusyTimeoutMs(50);
}

KTShellWorld::~KTShellWorld()
{
    // The controller goes before the storage it was made over. The flows' syncing is reset and the
    // previous sync restored while the storage still exists.
    waitForSessionWork();
    controller.reset();
    if (m_flowsInstalled) {
        storage->resetImagesSyncing();
        KTExternalStatusSync::install(m_previousSync);
    }
    storage.reset();
    KTMainWindowController::setModeControllerFactory({});
    KTAlertPresenter::install(m_previousAlerts);
    // Runs what is still queued on the main thread, so none of it reaches the next test.
    drainMainQueue();
}

void KTShellWorld::launch()
{
    // A test may make the controller itself (to give it paths first); launch() then reuses that
    // controller.
    if (!controller)
        controller = std::make_unique<KTMainWindowController>(storage.get());
    controller->setScheduler(timers.scheduler());
    controller->showWindow();
}

void KTShellWorld::launchAndSettle()
{
    launch();
    settleLaunch();
}

void KTShellWorld::settleLaunch()
{
    KTTaskRecorder tasks(storage.get());
    // The set-up's delayed steps: the sources window or the validation of the sources.
    timers.advance(1000);
    // Only a catalogue with sources runs the launch's validation, so only then is its end awaited.
    if (!storage->sources().isEmpty()) {
        EXPECT_TRUE(
            waitUntil([&] { return tasks.count(kTaskDidFinishNotification, kValidateTaskName) == 1; }));
    }
    drainMainQueue();
    settleExternalFlows();
}

void KTShellWorld::relaunch()
{
    launchNext();
    settleLaunch();
}

void KTShellWorld::waitForSessionWork()
{
    // What the session started (a check of its sources, a load) ends within this world, not in the
    // next one's.
    if (controller) {
        EXPECT_TRUE(waitUntil([&] { return !controller->sessionFlow().hasWorkUnderWay(); }))
            << "the session's work did not end; running: "
            << controller->sessionFlow().tasks().join(QStringLiteral(", ")).toStdString();
    }
    drainMainQueue();
}

void KTShellWorld::launchNext()
{
    waitForSessionWork();
    storage->waitForStoreWrites();
    controller.reset();
    storage.reset();
    drainMainQueue();
    storage = std::make_unique<KTImageStorage>(KTImageStorage::Locations{
        dir.filePath(QStringLiteral("support")), dir.filePath(QStringLiteral("legacy"))});
    if (m_flowsInstalled)
        flows = KTExternalStatusHooks::install(*storage, manager);
    launch();
}

KTSessionFlow::StartOutcome KTShellWorld::startSession(const KTSessionFlow::Sources &sources)
{
    std::optional<KTSessionFlow::StartOutcome> outcome;
    flow().startSessionWithSources(sources,
                                   [&outcome](KTSessionFlow::StartOutcome answer) { outcome = answer; });
    EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    // If the wait times out, the result reads as Cancelled.
    return outcome.value_or(KTSessionFlow::StartOutcome::Cancelled);
}

void KTShellWorld::settleExternalFlows()
{
    if (!flows)
        return;
    const QList<KTImageMO *> images = storage->imagesFromExternalSources();
    if (images.isEmpty())
        return;
    for (int round = 0; round < 2; ++round) {
        bool checked = false;
        // Each round asks for a change check of every external image and waits for its completion
        // callback before draining the main queue.
        flows->imagesUpdatedInExternalCatalogFromImages(
            images, [&checked](const KTExternalStatusFlows::ChangeCheck &) { checked = true; });
        EXPECT_TRUE(waitUntil([&] { return checked; }));
        drainMainQueue();
    }
    // A flow's completion may start the next (the write of decisions left unwritten).
    EXPECT_TRUE(waitUntil([&] { return !flows->hasPendingWork(); }));
    drainMainQueue();
}

KTFolderMO *KTShellWorld::addFolderSource(QString path)
{
    if (path.isEmpty()) {
        // Static across worlds, so generated names keep counting ("Photos 1", "Photos 2", ...)
        // even in a new temporary folder.
        static int s_folders = 0;
        path = dir.filePath(QStringLiteral("Photos %1").arg(++s_folders));
    }
    QDir().mkpath(path);
    auto *folder = context()->insert<KTFolderMO>(kFolderEntityName);
    folder->setType(kFolderTypeFileSystem);
    folder->setPath(path);
    process();
    return folder;
}

KTFolderMO *KTShellWorld::addCatalogueSource(const QString &type, const QString &mediaSource)
{
    auto *folder = context()->insert<KTFolderMO>(kFolderEntityName);
    folder->setType(type);
    folder->setPath(mediaSource + QStringLiteral("#node"));
    folder->setMediaSource(mediaSource);
    process();
    return folder;
}

KTImageMO *KTShellWorld::addImage(KTFolderMO *folder, const QString &name, bool writeFile)
{
    // A file-system folder holds its image files under its own path. A catalogue source has no
    // folder on disk, so its files go in the fixture's folder.
    const QString base = folder->type() == kFolderTypeFileSystem ? folder->path() : dir.path();
    const QString path = QDir(base).filePath(name + QStringLiteral(".jpg"));
    if (writeFile) {
        EXPECT_TRUE(writeJpegWithExif(path));
    }
    auto *image = context()->insert<KTImageMO>(kImageEntityName);
    image->setFolder(folder);
    image->setPath(path);
    image->setName(name);
    // With writeFile false, no file is written and the record says the original is missing.
    image->setOriginalFileExists(writeFile);
    // Pending changes are not processed here; callers such as catalogueSession() call process()
    // after adding.
    return image;
}

bool KTShellWorld::saveAndContinue(KTCatalogWriteBack::Ending ending)
{
    // Shared, so the callback still writes to live storage if it fires after the wait gives up. A
    // timeout reads as false.
    auto answer = std::make_shared<std::optional<bool>>();
    writeBack().saveChangesAndContinue([answer](bool shouldContinue) { *answer = shouldContinue; },
                                       KTCatalogWriteBack::Asking::WhileTheApplicationRuns, ending);
    EXPECT_TRUE(waitUntil([&] { return answer->has_value(); }));
    return answer->value_or(false);
}

void KTShellWorld::process()
{
    storage->processPendingChanges();
}

QList<KTImageMO *> KTShellWorld::catalogueSession(const QString &type)
{
    installExternalFlows();
    QString mediaSource;
    QStringList ids;
    if (type == kFolderTypeLightroom5 || type == kFolderTypeLightroom4) {
        catalog = KTCatalogFixtures::createLightroomCatalog(
            dir.path(), 1234, QStringLiteral("Lightroom Catalog.lrcat"),
            type == kFolderTypeLightroom4 ? QStringLiteral("0400020") : QStringLiteral("0500025"));
        mediaSource = catalog;
        // The second id in each list (102, V02) is the one pickInCatalogue() marks.
        ids = QStringList{"101", "102", "103"};
    } else {
        const QString library = KTCatalogFixtures::createAppleLibrary(dir.path(), type);
        catalog = KTCatalogFixtures::appleDatabasePath(library);
        mediaSource = KTCatalogFixtures::appleMediaSource(library);
        ids = QStringList{"V01", "V02", "V03"};
    }
    KTFolderMO *source = addCatalogueSource(type, mediaSource);
    QList<KTImageMO *> images;
    for (const QString &id : ids) {
        KTImageMO *image = addImage(source, id);
        image->setExternalGUID(id);
        images.append(image);
    }
    process();
    // Stored after process(), so the snapshot covers the records just inserted.
    storage->storeImageStatuses(images);
    return images;
}

void KTShellWorld::pickInCatalogue(const QString &type)
{
    if (type == kFolderTypeLightroom5) {
        // Puts image 102 in a new collection in the Lightroom catalogue; the other branch flags
        // version V02 in the Apple library database.
        KTCatalogFixtures::execute(catalog,
                                   "INSERT INTO AgLibraryCollection (id_local, name, creationId) VALUES "
                                   "(700, 'Vireoscope Picks', 'com.adobe.ag.library.collection');"
                                   "INSERT INTO AgLibraryCollectionImage (collection, image) VALUES "
                                   "(700, 102);");
    } else {
        KTCatalogFixtures::execute(catalog, "UPDATE RKVersion SET isFlagged = 1 WHERE uuid = 'V02';");
    }
}

void KTShellWorld::installExternalFlows()
{
    // The previous sync is saved only on the first call. A later call (as launchNext() makes)
    // therefore cannot overwrite it with the null just installed. The flows are rebuilt on every
    // call over the current storage.
    if (!m_flowsInstalled) {
        m_previousSync = KTExternalStatusSync::install(nullptr);
        m_flowsInstalled = true;
    }
    flows = KTExternalStatusHooks::install(*storage, manager);
}

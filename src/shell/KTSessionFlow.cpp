#include "KTSessionFlow.h"

#include "KTAlert.h"
#include "KTBackgroundWork.h"
#include "KTCatalogModel.h"
#include "KTDispatch.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTFolderMO.h"
#include "KTImageImporter.h"
#include "KTImageStorage.h"
#include "KTSessionSources.h"
#include "KTSimilarFinder.h"
#include "KTTasksNotifier.h"
#include "KTTransferResult.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStorageInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <dirent.h>

namespace {

/// The share of the free disk space a session may take for its signatures.
constexpr double kDiskSpaceShare = 0.95;

void assertMainThread()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
}

qint64 fileSystemFreeSpace(const QString &path)
{
    // A folder not made yet lies on the file system of its nearest existing parent.
    QFileInfo info(QDir::cleanPath(path));
    while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath())
        info = QFileInfo(info.absolutePath());
    const QStorageInfo storage(info.absoluteFilePath());
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

} // namespace

/// One start's count: what it counts for, and the flag its walk stops at.
struct KTSessionFlow::Count
{
    KTSessionFlow::Sources sources;
    std::function<void(StartOutcome)> done;
    std::atomic<bool> cancelled{false};
};

KTSessionFlow::KTSessionFlow(KTImageStorage *storage, QObject *parent)
    : QObject(parent), m_storage(storage), m_freeDiskSpace(fileSystemFreeSpace),
      m_imageCounter([](const QStringList &folders, const std::function<bool()> &isCancelled) {
          return countSourcesForSources(folders, isCancelled);
      })
{
    Q_ASSERT(storage);
    KTNotificationCenter &center = KTNotificationCenter::defaultCenter();
    const QPointer<KTSessionFlow> self(this);
    m_observers.push_back(
        center.addObserver(KTTaskDidFinishInfo::name(), nullptr, [self](const KTNotification &notification) {
            if (self)
                self->imageStorageTaskDidFinish(notification);
        }));
    m_observers.push_back(
        center.addObserver(KTTaskDidStartInfo::name(), nullptr, [self](const KTNotification &notification) {
            if (self)
                self->imageStorageTaskDidStart(notification);
        }));

    // A load that was cancelled or found nothing clears the session through this handler, so
    // that a session start waiting for the load knows when the clearing is done.
    m_storage->setCleanSessionHandler([self](std::function<void()> completion) {
        if (!self) {
            if (completion)
                completion();
            return;
        }
        ++self->m_clearingsInFlight;
        // The load asks for the clearing as it ends, cancelled or with no images: which one is
        // known now, not once the clearing has ended (a Cancel may come in between, or none at all
        // while the flag of an earlier one is still up).
        const bool afterCancelledLoad = self->m_storage->isCurrentTaskCanceled();
        const int clearingsStarted = self->m_clearingsStarted;
        self->m_storage->cleanSessionWithCompletionBlock(
            [self, afterCancelledLoad, clearingsStarted, completion = std::move(completion)] {
                if (self) {
                    --self->m_clearingsInFlight;
                    // Runs as the end of "Clearing Session" is posted, before it is heard and once
                    // its start has been; an empty session is cleared without the task.
                    self->m_clearingAfterCancelledLoad =
                        afterCancelledLoad && self->m_clearingsStarted != clearingsStarted;
                }
                if (completion)
                    completion();
                if (self)
                    self->startPendingSessionIfIdle();
            });
    });
}

KTSessionFlow::~KTSessionFlow()
{
    m_observers.clear();
    m_storage->setCleanSessionHandler({});
    if (m_count)
        m_count->cancelled = true;
}

// ---- The task chain ----

bool KTSessionFlow::isOwnTask(const KTNotification &notification) const
{
    // The bus is the process's: a catalogue that went (its work may end after it) or another one
    // posts there too. The count is this flow's own step before a start, not a task of the session.
    for (const QObject *sender = notification.object; sender; sender = sender->parent()) {
        if (sender == m_storage)
            return true;
    }
    return false;
}

void KTSessionFlow::imageStorageTaskDidStart(const KTNotification &notification)
{
    if (!isOwnTask(notification))
        return;
    const QString name = KTTaskDidStartInfo::taskName(notification.userInfo);
    m_tasks.append(name);
    if (name == kCleanSessionTaskName)
        ++m_clearingsStarted;
}

void KTSessionFlow::imageStorageTaskDidFinish(const KTNotification &notification)
{
    if (!isOwnTask(notification))
        return;
    const QString name = KTTaskDidFinishInfo::taskName(notification.userInfo);
    if (name == kValidateTaskName && m_validationsInFlight > 0)
        --m_validationsInFlight;
    const QString last = m_tasks.isEmpty() ? QString() : m_tasks.last();
    if (name != last) {
        qWarning().noquote()
            << QStringLiteral("The finished task %1 should be equal to last started task %2").arg(name, last);
    }
    if (!m_tasks.isEmpty())
        m_tasks.removeLast();
    // Nested tasks (the search's phases inside the load) end before the task that runs them;
    // only the end of the outermost one moves the session on.
    if (!m_tasks.isEmpty())
        return;
    // Set as the clearing of a cancelled load ends: the end heard next is that clearing's, or the
    // load's own when the clearing overtook it on the bus.
    const bool clearedACancelledLoad = std::exchange(m_clearingAfterCancelledLoad, false);

    // A newer session waits for this chain: none of the old session's steps is taken.
    if (m_pendingSessionStart) {
        cleanUndoStack();
        startPendingSessionIfIdle();
        return;
    }

    if (name == kAddSourcesTaskName) {
        startSession();
    } else if (name == kLoadImagesTaskName) {
        // The new session has begun, or has been given up with the user's knowledge.
        KTSessionStartNote(m_storage->storePath()).remove();
        // What came before the load (the old session, the new one's sources) is not the user's to
        // undo; a step of the user's made while it ran is.
        cleanUndoStack(std::exchange(m_loadHistoryMark, std::nullopt));
        if (m_storage->hasExternalSources() && !m_storage->isCurrentTaskCanceled() &&
            m_steps.checkExternalCatalogue)
            m_steps.checkExternalCatalogue();
        m_storage->setNewSession(false);
        if (clearedACancelledLoad) {
            if (m_steps.sessionCleared)
                m_steps.sessionCleared();
            if (m_steps.reopenSources)
                m_steps.reopenSources();
        }
    } else if (name == kValidateTaskName) {
        // What came before the check was asked for goes; a decision the user made since, while
        // it ran or before it began, stays undoable.
        cleanUndoStack(m_validationHistoryMark);
        // A start counts its images meanwhile: the session checked may be on its way out, so its
        // check is answered only once that start has not gone through.
        if (m_count) {
            m_validationWaits = true;
            return;
        }
        if (m_storage->sources().isEmpty()) {
            if (m_steps.startNewSession)
                m_steps.startNewSession();
            return;
        }
        if (KTTaskDidFinishInfo::hasInvalidSources(notification.userInfo).value_or(false)) {
            if (m_steps.showInvalidSourcesAlert)
                m_steps.showInvalidSourcesAlert();
        } else {
            m_storage->setNewSession(false);
            if (m_storage->hasExternalSources() && !m_storage->isCurrentTaskCanceled() &&
                m_steps.checkExternalCatalogue)
                m_steps.checkExternalCatalogue();
        }
    } else if (name == kCleanSessionTaskName) {
        cleanUndoStack();
        // The cleared records must not be handed to a view again.
        if (m_steps.sessionCleared)
            m_steps.sessionCleared();
        // A cancelled load leaves no session: the user chooses the sources again. Any other
        // clearing (the start of a new session) leads on to its load.
        if (clearedACancelledLoad && m_steps.reopenSources)
            m_steps.reopenSources();
    }
}

void KTSessionFlow::validateSources(std::optional<KTUndoManager::Mark> askedAt)
{
    assertMainThread();
    m_validationHistoryMark = askedAt ? askedAt : historyMark();
    // A session on its way replaces the one there: the load reads the new sources itself. While
    // its images are counted the check waits, to run only if the start does not go through.
    if (m_storage->newSession() || m_pendingSessionStart)
        return;
    if (m_count) {
        m_validationWaits = true;
        return;
    }
    // Without its store the catalogue checks nothing, and no end would come.
    if (!m_storage->managedObjectContext())
        return;
    ++m_validationsInFlight;
    m_storage->validate();
}

bool KTSessionFlow::hasWorkUnderWay() const
{
    return isSessionBusy() || m_count || m_pendingSessionStart;
}

bool KTSessionFlow::isSessionBusy() const
{
    return !m_tasks.isEmpty() || m_clearingsInFlight > 0 || m_validationsInFlight > 0;
}

void KTSessionFlow::startSession()
{
    if (m_storage->sources().isEmpty())
        return;
    if (m_steps.prepareLoad)
        m_steps.prepareLoad();
    // The sources, waiting for their import, reach the disk before it begins: an import cut short
    // by a kill or a crash is then known at the next start.
    m_storage->saveSoon();
    m_loadHistoryMark = historyMark();
    m_storage->loadImages();
}

void KTSessionFlow::cleanUndoStack(std::optional<KTUndoManager::Mark> before)
{
    if (before) {
        if (KTUndoManager *undo = m_storage->undoManager())
            undo->removeActionsBefore(*before);
        return;
    }
    if (m_steps.cleanUndoStack)
        m_steps.cleanUndoStack();
    else
        m_storage->cleanUndoStack();
}

std::optional<KTUndoManager::Mark> KTSessionFlow::historyMark() const
{
    const KTUndoManager *undo = m_storage->undoManager();
    return undo ? std::optional(undo->mark()) : std::nullopt;
}

// ---- An import that never ended ----

QString KTSessionFlow::unfinishedImportMessage()
{
    return tr("The last import did not finish.");
}

void KTSessionFlow::askAboutTheUnfinishedImport()
{
    assertMainThread();
    QStringList folders;
    QStringList catalogues;
    for (const KTFolderMO *source : m_storage->sources()) {
        if (source->type() == kFolderTypeFileSystem)
            folders.append(source->path());
        else if (const QString catalogue = KTSessionSources::catalogueOfSource(*source); !catalogue.isEmpty())
            catalogues.append(catalogue);
    }
    if (!askToImportAgain(folders, catalogues, UnderTheQuestion::TheUnfinishedSession)) {
        // The choice ends the question: the next start does not ask it again.
        m_storage->forgetUnfinishedImport();
        if (m_steps.startNewSession)
            m_steps.startNewSession();
        return;
    }
    if (!catalogues.isEmpty()) {
        if (m_steps.showSourcesWithPaths)
            m_steps.showSourcesWithPaths(catalogues);
        return;
    }
    // The sources are in the store: the load takes them up as "Adding Sources" left them.
    m_storage->setNewSession(true);
    startSession();
}

std::optional<KTSessionStartNote::Sources> KTSessionFlow::newSessionCutShort()
{
    assertMainThread();
    if (!m_storage->managedObjectContext())
        return std::nullopt;
    const KTSessionStartNote note(m_storage->storePath());
    std::optional<KTSessionStartNote::Sources> noted = note.read();
    if (!noted)
        return std::nullopt;
    // Its sources reached the store, waiting for their import: the question about an import that
    // did not finish tells of them.
    if (m_storage->hasUnfinishedImport() || (noted->folders.isEmpty() && noted->catalogues.isEmpty())) {
        note.remove();
        return std::nullopt;
    }
    return noted;
}

void KTSessionFlow::askAboutTheNewSessionCutShort(const KTSessionStartNote::Sources &noted)
{
    assertMainThread();
    qWarning().noquote() << "Warning: the last new session was cut short before its import; its sources:"
                         << (noted.folders + noted.catalogues).join(QStringLiteral(", "));
    const bool again = askToImportAgain(noted.folders, noted.catalogues,
                                        m_storage->images().isEmpty() ? UnderTheQuestion::NoPhotos
                                                                      : UnderTheQuestion::TheSessionBefore);
    // Answered either way: the next start does not ask again.
    KTSessionStartNote(m_storage->storePath()).remove();
    if (!again) {
        if (m_steps.startNewSession)
            m_steps.startNewSession();
        return;
    }
    if (!noted.catalogues.isEmpty()) {
        if (m_steps.showSourcesWithPaths)
            m_steps.showSourcesWithPaths(noted.catalogues);
        return;
    }
    // The start the user made before: the session there (the old one, or what its clearing left)
    // is replaced by the folders noted, without the count and the questions it passed then.
    Sources sources;
    sources.folders = noted.folders;
    startCheckedSession(sources);
}

bool KTSessionFlow::askToImportAgain(const QStringList &folders, const QStringList &catalogues,
                                     UnderTheQuestion shown)
{
    qWarning().noquote() << "Warning: the last import of the session did not finish; its sources:"
                         << (folders + catalogues).join(QStringLiteral(", "));
    return importAgainQuestion(folders, catalogues, shown).run() == KTAlert::kFirstButtonReturn;
}

KTAlert KTSessionFlow::importAgainQuestion(const QStringList &folders, const QStringList &catalogues,
                                           UnderTheQuestion shown)
{
    const auto quoted = [](const QString &path) {
        return QStringLiteral("“%1”").arg(KTFileName::displayName(QDir::toNativeSeparators(path)));
    };
    QString what;
    QString choices;
    if (!catalogues.isEmpty()) {
        what = tr("the catalog %1").arg(quoted(catalogues.first()));
        choices = tr("Choose Import Again to open the catalog in the sources window and import its photos "
                     "again, or New Session to choose other photos.");
    } else {
        what = folders.size() == 1 ? tr("the folder %1").arg(quoted(folders.first()))
                                   : tr("%n folders", nullptr, int(folders.size()));
        choices = folders.size() == 1
                      ? tr("Choose Import Again to import the folder now, or New Session to choose other "
                           "folders.")
                      : tr("Choose Import Again to import the folders now, or New Session to choose other "
                           "folders.");
    }
    // Said of what the window shows under the question.
    QString told;
    switch (shown) {
    case UnderTheQuestion::TheUnfinishedSession:
        told = tr("Vireoscope ended before it had imported the photos of %1, so this session does not show "
                  "them.")
                   .arg(what);
        break;
    case UnderTheQuestion::TheSessionBefore:
        told = tr("Vireoscope ended while it started a new session of %1, before it had imported its photos, "
                  "so the photos shown are those of the session before it.")
                   .arg(what);
        break;
    case UnderTheQuestion::NoPhotos:
        told = tr("Vireoscope ended while it started a new session of %1, before it had imported its photos, "
                  "so no photos show.")
                   .arg(what);
        break;
    }
    return KTAlert::withButtons(unfinishedImportMessage(),
                                told + QLatin1Char(' ') + choices + QLatin1Char(' ') +
                                    tr("No photo was touched."),
                                {tr("Import Again"), tr("New Session")});
}

// ---- A move or copy the last run could not tell ----

void KTSessionFlow::tellTheTransfersNotShown()
{
    assertMainThread();
    const QList<KTTransferReport> reports = m_storage->transferReportsToTell();
    if (reports.isEmpty())
        return;
    // Forgotten before the first alert: whatever ends the application during one, none is told twice.
    m_storage->forgetToldTransferReports();
    for (const KTTransferReport &report : reports) {
        const KTAlert alert = KTTransferResult::nextStartAlert(report);
        qInfo().noquote() << alert.messageText << alert.informativeText;
        alert.run();
    }
}

// ---- Starting a session ----

void KTSessionFlow::startSessionWithSources(const Sources &sources, std::function<void(StartOutcome)> done)
{
    assertMainThread();
    const QPointer<KTSessionFlow> self(this);
    if (m_count) {
        // One start at a time: the first one's answer decides.
        postToMain([self, done] {
            if (self && done)
                done(StartOutcome::Refused);
        });
        return;
    }
    auto count = std::make_shared<Count>();
    count->sources = sources;
    count->done = std::move(done);
    m_count = count;
    // Walking a large tree or a network folder takes long: it runs off the main thread, under the
    // progress sheet, and the user may cancel it.
    KTTasksNotifier::sharedNotifier().taskDidStart(kCountingImagesTaskName, this,
                                                   KTTaskDidStartInfo::cancelable());
    QThreadPool::globalInstance()->start([self, count, counter = m_imageCounter] {
        // A folder that cannot be read would be imported as none, the session empty without a word.
        const QStringList refusals = refusedFolders(count->sources.folders);
        // The end of the application stops the walk too: Qt's pool is waited for at the end.
        const qint64 images =
            refusals.isEmpty()
                ? count->sources.externalItemsCount +
                      counter(count->sources.folders,
                              [count] { return count->cancelled.load() || KTBackgroundWork::isEnding(); })
                : 0;
        postToMain([self, count, images, refusals] {
            if (self)
                self->countDidEnd(count, images, refusals);
        });
    });
}

QStringList KTSessionFlow::refusedFolders(const QStringList &paths)
{
    QStringList refusals;
    for (const QString &path : paths) {
        const QString shown = KTFileName::displayName(QDir::toNativeSeparators(path));
        // Opening it tells what the import would meet, root or not: its permissions, a drive
        // gone, a name the system cannot take.
        DIR *folder = ::opendir(KTFileName::encode(path).constData());
        if (folder) {
            ::closedir(folder);
            continue;
        }
        const int error = errno;
        if (error == ENOENT)
            refusals.append(tr("“%1” does not exist.").arg(shown));
        else if (error == ENOTDIR)
            refusals.append(tr("“%1” is not a folder.").arg(shown));
        else
            refusals.append(tr("“%1” cannot be read: %2.")
                                .arg(shown, QString::fromStdString(std::generic_category().message(error))));
    }
    return refusals;
}

void KTSessionFlow::countDidEnd(const std::shared_ptr<Count> &count, qint64 images,
                                const QStringList &refusals)
{
    // A cancelled start has answered already.
    if (count != m_count || count->cancelled)
        return;
    KTTasksNotifier::sharedNotifier().taskDidFinish(kCountingImagesTaskName, this);
    if (!refusals.isEmpty()) {
        const bool one = refusals.size() == 1;
        KTAlert::withButtons(
            one ? tr("A folder of the new session cannot be imported.")
                : tr("%n folders of the new session cannot be imported.", nullptr, int(refusals.size())),
            refusals.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                (one ? tr("Nothing was imported. Connect the drive it is on or give yourself access to "
                          "it, or remove it from the sources, then start again.")
                     : tr("Nothing was imported. Connect the drives they are on or give yourself access "
                          "to them, or remove them from the sources, then start again.")),
            {tr("OK")})
            .run();
        endCount(StartOutcome::Refused);
        return;
    }
    if (!validateRequiredDiskSpaceForItemsCount(images)) {
        endCount(StartOutcome::Refused);
        return;
    }
    m_count.reset();
    m_validationWaits = false;
    startCheckedSession(count->sources);
    if (count->done)
        count->done(StartOutcome::Started);
}

void KTSessionFlow::startCheckedSession(const Sources &sources)
{
    // Noted before anything of the old session goes, until the new one's import has ended.
    QStringList catalogues;
    for (const QVariant &images : sources.externalApplicationSources) {
        if (const QString catalogue = KTSessionSources::catalogueOfImages(images.toMap());
            !catalogue.isEmpty())
            catalogues.append(catalogue);
    }
    catalogues.removeDuplicates();
    // Without its store the catalogue keeps no session to come back to.
    if (m_storage->managedObjectContext())
        KTSessionStartNote(m_storage->storePath()).write({sources.folders, catalogues});
    if (m_steps.willAddSources)
        m_steps.willAddSources(sources);
    m_storage->setFindDuplicatesForAddedImages(sources.shouldGenerateThumbnails);
    if (isSessionBusy()) {
        // Clearing the session under a running load would leave it inserting images whose
        // sources are gone: the load is cancelled and the new sources wait for the chain's end.
        // So too for a check of the sources asked for before its start is heard: its end, were
        // it to come within the new session, would be taken for the new session's.
        m_pendingSessionStart = sources;
        if (m_tasks.contains(kLoadImagesTaskName))
            m_storage->cancelCurrentTask();
    } else {
        addSessionSources(sources);
    }
}

void KTSessionFlow::cancelCurrentTask()
{
    assertMainThread();
    if (!m_count)
        return;
    m_count->cancelled = true;
    KTTasksNotifier::sharedNotifier().taskDidFinish(kCountingImagesTaskName, this);
    endCount(StartOutcome::Cancelled);
}

void KTSessionFlow::endCount(StartOutcome outcome)
{
    const std::shared_ptr<Count> count = std::exchange(m_count, nullptr);
    if (count && count->done)
        count->done(outcome);
    // The session stays: the check that waited for the start runs now.
    if (std::exchange(m_validationWaits, false))
        validateSources(m_validationHistoryMark);
}

void KTSessionFlow::addSessionSources(const Sources &sources)
{
    m_storage->addSourcesForPaths(sources.folders, sources.externalApplicationSources);
    m_storage->setNewSession(true);
}

void KTSessionFlow::startPendingSessionIfIdle()
{
    if (!m_pendingSessionStart || isSessionBusy())
        return;
    const Sources sources = *m_pendingSessionStart;
    m_pendingSessionStart.reset();
    addSessionSources(sources);
}

qint64 KTSessionFlow::countSourcesForSources(const QStringList &paths,
                                             const std::function<bool()> &isCancelled)
{
    QSet<QString> images;
    for (const QString &path : paths) {
        if (isCancelled && isCancelled())
            break;
        for (const QString &image : KTImageImporter::imagePathsInFolder(path, isCancelled))
            images.insert(image);
    }
    return images.size();
}

bool KTSessionFlow::validateRequiredDiskSpaceForItemsCount(qint64 count)
{
    // The signatures go to the cache folder, so its file system is the one that must have room.
    const QString hashes = KTFilesManager::sharedManager().hashesDirectoryPath();
    const qint64 free = std::max<qint64>(m_freeDiskSpace ? m_freeDiskSpace(hashes) : 0, 0);
    const qint64 needed = KTSimilarFinder::neededSizeInBytesOnDisk(hashes, count);
    if (double(needed) <= kDiskSpaceShare * double(free))
        return true;
    // Megabytes of 1,000,000 bytes, rounded up so the figure never understates the need.
    const qint64 megabytes = (needed + 999'999) / 1'000'000;
    KTAlert::withButtons(
        tr("Vireoscope requires at least %1 free space on your hard disk. To proceed, please free "
           "up additional space or select fewer images to process.")
            .arg(QStringLiteral("%1 MB").arg(megabytes)),
        {}, {tr("OK")})
        .run();
    return false;
}

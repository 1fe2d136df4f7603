#include "KTImageStorage.h"

#include "KTAlert.h"
#include "KTBundleIdentifier.h"
#include "KTCatalogModel.h"
#include "KTCatalogStore.h"
#include "KTConcurrentQueue.h"
#include "KTMigrationWindowPresenter.h"
#include "KTDispatch.h"
#include "KTExternalStatusBridge.h"
#include "KTFilesManager.h"
#include "KTFolderMO.h"
#include "KTImageDecisions.h"
#include "KTImageGroupMO.h"
#include "KTImageFileChanges.h"
#include "KTImageMO.h"
#include "KTNonUndoableChanges.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"
#include "KTOperationQueue.h"
#include "KTRecordRef.h"
#include "KTSerialQueue.h"
#include "KTSessionSources.h"
#include "KTSimilarSearchMO.h"
#include "KTSourceBookmarks.h"
#include "KTTasksNotifier.h"
#include "KTTimeGroupMO.h"
#include "KTTransferJournal.h"
#include "KTTransferMO.h"
#include "KTUndoManager.h"
#include "KTUserDefaults.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int kAutosaveIntervalMs = 60 * 1000;
// A change reaches the disk within a second: the save waits this long for the rest of a burst
// of keys, leaving the write the remainder.
constexpr int kPromptSaveDelayMs = 400;
// A failed write is tried again this often until it succeeds.
constexpr int kSaveRetryIntervalMs = 5 * 1000;
/// How many images each store held after its last write (by the store's path), kept with the
/// settings: a store found empty while this says otherwise lost its journal.
const QString kStoredSessionImagesKey = QStringLiteral("KTStoredSessionImages");
const QStringList kDecisionProperties{QStringLiteral("picked"), QStringLiteral("rejected")};
constexpr int kStoreInitializationErrorCode = 9999;
constexpr int kNotAFolderErrorCode = 101;
const QString kFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");

void presentError(const KTError &error)
{
    KTErrorPresenter::shared().presentError(error);
}

} // namespace

KTImageStorage *KTImageStorage::sharedStorage()
{
    static KTImageStorage *s_storage = nullptr;
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        Q_ASSERT_X(isMainThread(), "KTImageStorage", "The catalogue is made on the main thread.");
        KTFilesManager &files = KTFilesManager::sharedManager();
        // Lives as long as the process.
        s_storage = new KTImageStorage(
            Locations{files.applicationFilesDirectoryPath(), files.oldApplicationFilesDirectoryPath()});
    });
    return s_storage;
}

KTImageStorage::KTImageStorage(Locations locations, QObject *parent)
    : KTCancelablePerformer(parent), m_locations(std::move(locations))
{
#ifdef __GLIBC__
    // A session's large blocks (lists and change sets of every record) come and go with it. By
    // default the allocator raises its threshold for mapping blocks each time such a block is
    // freed, so the next session's blocks come out of the heap instead and the heap keeps the
    // peak of two sessions. A fixed threshold maps them, and freeing them returns them.
    static const bool s_thresholdFixed = mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024) != 0;
    Q_UNUSED(s_thresholdFixed)
#endif
    managedObjectContext();
    setUpExternalCatalogueStatus();
    m_fileChanges = new KTImageFileChanges(*this);
}

KTImageStorage::~KTImageStorage()
{
    if (m_context)
        m_context->setSaveHandler({});
    m_writerQueue.reset();
}

QString KTImageStorage::storePath() const
{
    return m_locations.applicationFilesDirectoryPath + QLatin1Char('/') + kStoreFileName;
}

QString KTImageStorage::oldStorePath() const
{
    return m_locations.oldApplicationFilesDirectoryPath + QLatin1Char('/') + kLegacyStoreFileName;
}

std::shared_ptr<const KTObjectModel> KTImageStorage::managedObjectModel() const
{
    return KTCatalogModel::sharedModel();
}

std::shared_ptr<KTObjectContext> KTImageStorage::managedObjectContext()
{
    Q_ASSERT_X(isMainThread(), "KTImageStorage",
               "Managed object context should be used only on main thread.");
    std::lock_guard lock(m_storeMutex);
    if (!m_openAttempted) {
        // Set first: an event handled in the modal loops of the opening may ask again, and the
        // store is opened (or given up) once.
        m_openAttempted = true;
        if (!openPersistentStore()) {
            qWarning().noquote() << "Error: Could not initialize persistent store coordinator";
            KTApplicationTerminator::shared().terminate(1);
            // The store's own failure has been told in plain words already.
            if (!m_storeFailurePresented)
                presentError(
                    KTError{kCatalogErrorDomain,
                            kStoreInitializationErrorCode,
                            tr("Failed to initialize the store"),
                            {{kFailureReasonKey, tr("There was an error building up the data file.")}}});
        }
    }
    return m_context;
}

bool KTImageStorage::prepareApplicationFilesDirectory()
{
    const QString folder = m_locations.applicationFilesDirectoryPath;
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        presentError(
            KTError{kCatalogErrorDomain,
                    kNotAFolderErrorCode,
                    tr("Expected a folder to store application data, found a file (%1).").arg(folder),
                    {}});
        return false;
    }
    if (!info.exists() && !QDir().mkpath(folder)) {
        presentError(
            KTError{kCatalogStoreErrorDomain, 0, tr("The folder %1 could not be created.").arg(folder), {}});
        return false;
    }
    return true;
}

bool KTImageStorage::openPersistentStore()
{
    if (!prepareApplicationFilesDirectory())
        return false;

    KTError error;
    bool legacyHandled = false;
    if (QFileInfo::exists(oldStorePath())) {
        KTAlert question;
        question.messageText =
            tr("Vireoscope needs to update your session to 1.1.0 version. It may take a long "
               "time, do you wish to proceed or to start new session?");
        question.buttons = QStringList{tr("Proceed"), tr("New Session")};
        question.buttonCodes = KTAlert::ButtonCodes::Added;
        const bool proceed =
            KTAlertPresenter::shared().runModal(question).returnCode == question.returnCodeForButton(0);
        if (proceed && !migrateLegacyStore(&error)) {
            presentError(error);
            return false;
        }
        legacyHandled = true;
    }

    const bool storeExisted = QFileInfo::exists(storePath());
    std::unique_ptr<KTCatalogStore> store;
    std::vector<KTRecordValues> records;
    if (!openAndReadStore(&store, &records, &error)) {
        // A damaged store is set aside whole and the user starts afresh at once; any other
        // failure (a file that may not be read or written, a full disk, a newer version) is the
        // user's to mend, so the file is left as it is.
        if (KTCatalogStore::failureOf(error) != KTCatalogStore::Failure::Damaged) {
            presentStoreFailure(error);
            return false;
        }
        qWarning().noquote() << "Error: the session store is damaged:" << error.localizedDescription;
        const QString brokenPath = moveBrokenStoreAside();
        KTError freshError;
        if (brokenPath.isEmpty() || !openAndReadStore(&store, &records, &freshError)) {
            presentStoreFailure(brokenPath.isEmpty() ? error : freshError);
            return false;
        }
        rememberStoredImages(0);
        KTAlert alert = KTAlert::withButtons(
            tr("Your previous session could not be opened."),
            tr("Its file was damaged, so it has been moved aside to “%1”. A new, empty session starts "
               "now. No photo was touched: add your folders again to review them.")
                .arg(QDir::toNativeSeparators(brokenPath)),
            {tr("OK")});
        alert.style = KTAlert::Style::Critical;
        alert.run();
    } else if (storeExisted) {
        const int imageEntity = managedObjectModel()->entity(kImageEntityName)->index();
        const KTEntityDescription &folder = *managedObjectModel()->entity(kFolderEntityName);
        const int importPending = folder.propertyIndex(kFolderImportPendingValueKey);
        const bool unfinishedImport =
            std::any_of(records.begin(), records.end(), [&](const KTRecordValues &record) {
                return record.objectID.entity == folder.index() &&
                       std::any_of(record.values.begin(), record.values.end(),
                                   [&](const KTPropertyValue &value) {
                                       return value.property == importPending && value.value.toBool();
                                   });
            });
        const qsizetype storedImages =
            std::count_if(records.begin(), records.end(), [&](const KTRecordValues &record) {
                return record.objectID.entity == imageEntity;
            });
        // A store whose import never ended holds a new session, not a lost one: the main window
        // says so (hasUnfinishedImport()). One that keeps a move in its journal may have lost its
        // images to the move: the next start tells that (transferReportsToTell()).
        const int transferEntity = managedObjectModel()->entity(kTransferEntityName)->index();
        const bool movedAway = std::any_of(records.begin(), records.end(), [&](const KTRecordValues &record) {
            return record.objectID.entity == transferEntity;
        });
        if (!unfinishedImport && !movedAway)
            checkForALostSession(storedImages);
    }
    if (legacyHandled) {
        // Migrated or set aside for a new session: either way the question is not asked again.
        QDir(m_locations.oldApplicationFilesDirectoryPath).removeRecursively();
    }
    makeMainContext(std::move(store), std::move(records));
    settleTransfersCutShort();
    return true;
}

bool KTImageStorage::openAndReadStore(std::unique_ptr<KTCatalogStore> *store,
                                      std::vector<KTRecordValues> *records, KTError *error)
{
    *store = std::make_unique<KTCatalogStore>(managedObjectModel());
    records->clear();
    if ((*store)->open(storePath(), KTCatalogStore::Access::ReadWrite, error) &&
        (*store)->readAllRecords(records, error))
        return true;
    store->reset();
    records->clear();
    return false;
}

QString KTImageStorage::moveBrokenStoreAside()
{
    const QString path = storePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString broken = path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFileInfo::exists(broken) || QFileInfo::exists(broken + QStringLiteral("-wal")); ++n)
        broken = path + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    // The side files go first: a journal left beside a new store of the old name would be read
    // into it.
    for (const QString &side : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + side) && !QFile::rename(path + side, broken + side)) {
            qWarning().noquote() << "Error: the damaged store's" << side << "file could not be moved aside";
            return {};
        }
    }
    if (QFileInfo::exists(path) && !QFile::rename(path, broken)) {
        qWarning().noquote() << "Error: the damaged store could not be moved aside to" << broken;
        return {};
    }
    qWarning().noquote() << "The damaged session store was moved aside to" << broken;
    return broken;
}

void KTImageStorage::presentStoreFailure(const KTError &error)
{
    m_storeFailurePresented = true;
    const QString file = QDir::toNativeSeparators(storePath());
    QString what;
    switch (KTCatalogStore::failureOf(error)) {
    case KTCatalogStore::Failure::NewerVersion:
        what = tr("The session file “%1” was saved by a newer version of Vireoscope, which this version "
                  "cannot read. Start the newer version, or move the file away to begin a new session.")
                   .arg(file);
        break;
    case KTCatalogStore::Failure::ReadOnly:
        what = tr("The session file “%1” or its folder is read-only, so Vireoscope could not save your "
                  "decisions in it. Make both writable, then start Vireoscope again.")
                   .arg(file);
        break;
    case KTCatalogStore::Failure::DiskFull:
        what = tr("The disk that holds “%1” is full. Free some space on it, then start Vireoscope again.")
                   .arg(file);
        break;
    case KTCatalogStore::Failure::InputOutput:
        what = tr("The disk reported an error while Vireoscope read “%1”. Check the disk, then start "
                  "Vireoscope again.")
                   .arg(file);
        break;
    default:
        what = tr("The session file “%1” cannot be opened or read. Check that you may read and write it "
                  "and its folder, then start Vireoscope again.")
                   .arg(file);
        break;
    }
    qWarning().noquote() << "Error: the session store cannot be used:" << error.localizedDescription;
    KTAlert alert = KTAlert::withButtons(
        tr("Vireoscope cannot open your session."),
        what + QLatin1Char('\n') + tr("The file was left as it is, and no photo was touched."), {tr("Quit")});
    alert.style = KTAlert::Style::Critical;
    alert.run();
}

void KTImageStorage::checkForALostSession(qsizetype storedImages)
{
    const qint64 lastImages = KTUserDefaults::standardUserDefaults()
                                  .dictionaryForKey(kStoredSessionImagesKey)
                                  .value(storePath())
                                  .toLongLong();
    if (storedImages > 0 || lastImages <= 0)
        return;
    rememberStoredImages(0);
    qWarning().noquote() << "Warning: the session store holds no images; the last session had" << lastImages;
    const int count = int(std::min<qint64>(lastImages, std::numeric_limits<int>::max()));
    const QString had = count == 1 ? tr("your last session had 1 image")
                                   : tr("your last session had %n images", nullptr, count);
    KTAlert alert = KTAlert::withButtons(
        tr("Your last session was not found."),
        tr("The session file “%1” holds no images, although %2. Its journal file (“%3”) was removed, or the "
           "file "
           "was restored from a copy made while Vireoscope ran. A new session starts; no photo was touched.")
            .arg(QDir::toNativeSeparators(storePath()), had,
                 QFileInfo(storePath()).fileName() + QStringLiteral("-wal")),
        {tr("OK")});
    alert.run();
}

bool KTImageStorage::migrateLegacyStore(KTError *error)
{
    struct Migration
    {
        std::atomic<bool> done{false};
        bool ok = false;
        KTError error;
    };
    auto migration = std::make_shared<Migration>();
    const QString from = oldStorePath();
    const QString to = storePath();
    auto model = managedObjectModel();
    KTMigrationWindowPresenter::shared().runModal([=](std::function<void()> endModal) {
        KTConcurrentQueue::global().async([=] {
            migration->ok = KTCatalogStore::migrateStore(from, to, model, &migration->error);
            migration->done.store(true);
            endModal();
        });
    });
    // The window's session may end before the job (it cannot be closed by the user, but a
    // presenter may return early): turn the event loop until the job is over.
    while (!migration->done.load()) {
        QEventLoop slice;
        QTimer::singleShot(1000, &slice, &QEventLoop::quit);
        slice.exec();
    }
    if (!migration->ok && error)
        *error = migration->error;
    return migration->ok;
}

void KTImageStorage::makeMainContext(std::unique_ptr<KTCatalogStore> store,
                                     std::vector<KTRecordValues> records)
{
    m_context = KTObjectContext::makeMainContext(managedObjectModel());
    m_context->loadStoredObjects(std::move(records));
    m_undoManager = std::make_unique<KTUndoManager>(m_context);
    m_store = std::move(store);
    // A write that empties the store (every photo trashed or moved) has the count the next start
    // compares with on disk before it commits, not with the settings' next write up to a second
    // later: a process that died in between left an emptied session taken for a lost one.
    m_store->setBeforeCommitHook([this] {
        m_imagesInWrite = m_store->storedRecordCount(kImageEntityName);
        if (m_imagesInWrite == 0 && rememberStoredImages(0))
            KTUserDefaults::standardUserDefaults().flush();
    });
    m_writerQueue =
        std::make_unique<KTSerialQueue>(QLatin1String(kBundleIdentifier) + QStringLiteral(".store"));
    m_context->setSaveHandler([this](KTChangeSet changes, QString *) {
        // The changes move to the writer, as into a base context (moved, not copied: an import's
        // save hands over every new record); they reach the disk with the next write, and stay
        // with the writer until a write succeeds.
        const quint64 save = ++m_handedSaves;
        m_writerQueue->async([this, changes = std::move(changes), save] {
            m_store->addChanges(changes);
            m_writerHandedSaves = save;
        });
        return true;
    });
    m_changeHandler->attach(m_context);
    // An image undecided again (restored, unpicked, undone elsewhere) after a decision ended its
    // similar group brings the group back, whatever view or sync made the change.
    m_regroupObservation = m_context->addObjectsDidChangeObserver([this](const KTObjectsDidChange &change) {
        QList<KTImageMO *> updated;
        for (KTStoreObject *object : change.updated) {
            if (object->entity().name() == kImageEntityName)
                updated.append(static_cast<KTImageMO *>(object));
        }
        if (!updated.isEmpty())
            KTImageDecisions(*m_context, this, m_undoManager.get()).regroupUndecidedImages(updated);
    });
    // TODO: the sources' bookmarks are restored here, before anything else sees the context,
    // once that part exists.
}

void KTImageStorage::cleanUndoStack()
{
    if (m_undoManager)
        m_undoManager->removeAllActions();
}

void KTImageStorage::processPendingChanges()
{
    if (m_context)
        m_context->processPendingChanges();
}

bool KTImageStorage::saveContext(KTObjectContext *context, KTError *error)
{
    if (!context) {
        if (error)
            *error = KTError{
                kCatalogErrorDomain, kStoreInitializationErrorCode, tr("Failed to initialize the store"), {}};
        return false;
    }
    if (!context->hasChanges())
        return true;
    QString message;
    if (context->save(&message))
        return true;
    if (error)
        *error = KTError{kCatalogErrorDomain, 0, message, {}};
    return false;
}

bool KTImageStorage::saveChangesOrReturnError(KTError *error)
{
    Q_ASSERT(isMainThread());
    if (!saveContext(m_context.get(), error))
        return false;
    bool written = false;
    KTError writeError;
    m_writerQueue->sync([&] { written = writeHandedChanges(&writeError); });
    storeWriteDidEnd(written, writeError);
    if (!written && error)
        *error = writeError;
    return written;
}

qsizetype KTImageStorage::unsavedDecisionCount()
{
    Q_ASSERT(isMainThread());
    if (!m_context)
        return 0;
    // Handed to the writer first, the main context's changes are counted in one place.
    saveContext(m_context.get());
    qsizetype count = 0;
    m_writerQueue->sync([&] { count = m_store->pendingRecordCount(kImageEntityName, kDecisionProperties); });
    return count;
}

bool KTImageStorage::checkpointStore(KTError *error)
{
    Q_ASSERT(isMainThread());
    if (!m_writerQueue)
        return false;
    bool folded = false;
    m_writerQueue->sync([&] { folded = m_store->checkpoint(error); });
    return folded;
}

void KTImageStorage::saveSoon()
{
    Q_ASSERT(isMainThread());
    if (m_promptSaveTimer)
        m_promptSaveTimer->stop();
    if (!m_context)
        return;
    KTError error;
    if (!saveContext(m_context.get(), &error)) {
        qWarning().noquote() << "The session could not be saved:" << error.localizedDescription;
        return;
    }
    queueStoreWrite();
}

bool KTImageStorage::rememberStoredImages(qint64 images)
{
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    QVariantMap stores = defaults.dictionaryForKey(kStoredSessionImagesKey);
    const QString path = storePath();
    if (stores.contains(path) && stores.value(path).toLongLong() == images)
        return false;
    stores.insert(path, images);
    defaults.setObject(stores, kStoredSessionImagesKey);
    return true;
}

void KTImageStorage::saveAndFoldJournalSoon()
{
    saveSoon();
    if (!m_writerQueue)
        return;
    m_writerQueue->async([this] {
        KTError error;
        if (!m_store->hasPendingChanges() && !m_store->checkpoint(&error))
            qWarning().noquote() << "Warning:" << error.localizedDescription;
    });
}

QString KTImageStorage::describeSaveFailure(const KTError &error)
{
    switch (KTCatalogStore::failureOf(error)) {
    case KTCatalogStore::Failure::None:
        return {};
    case KTCatalogStore::Failure::DiskFull:
        return tr("the disk is full");
    case KTCatalogStore::Failure::ReadOnly:
        return tr("the session file or its folder is read-only");
    case KTCatalogStore::Failure::CannotOpen:
        return tr("the session file cannot be opened");
    case KTCatalogStore::Failure::InputOutput:
        return tr("the disk reported an error");
    case KTCatalogStore::Failure::Damaged:
        return tr("the session file is damaged");
    case KTCatalogStore::Failure::NewerVersion:
    case KTCatalogStore::Failure::Other:
        break;
    }
    return error.localizedDescription;
}

bool KTImageStorage::writeHandedChanges(KTError *error)
{
    const quint64 through = m_writerHandedSaves;
    m_imagesInWrite.reset();
    if (!m_store->writePendingChanges(error))
        return false;
    m_writtenSaves.store(through);
    // In the order of the writes: a count noted on the main thread could follow a later write's.
    // The count the write took before its commit is the store's now (none: nothing was written).
    const qint64 images = m_imagesInWrite.value_or(m_store->storedRecordCount(kImageEntityName));
    if (images >= 0)
        rememberStoredImages(images);
    return true;
}

void KTImageStorage::storeWriteDidEnd(bool written, const KTError &error)
{
    Q_ASSERT(isMainThread());
    if (!written) {
        qWarning().noquote() << "Error: the session store could not be written; it is tried again:"
                             << error.localizedDescription;
        m_saveFailure = error;
        if (m_saveRetryTimer)
            m_saveRetryTimer->start();
        emit saveFailed(error);
        return;
    }
    if (m_saveFailure.isNull())
        return;
    qInfo().noquote() << "The session store is written again.";
    m_saveFailure = {};
    if (m_saveRetryTimer)
        m_saveRetryTimer->stop();
    emit saveRecovered();
}

bool KTImageStorage::hasChanges()
{
    Q_ASSERT(isMainThread());
    return m_context && (m_context->hasChanges() || m_handedSaves != m_writtenSaves.load());
}

void KTImageStorage::queueStoreWrite()
{
    if (!m_writerQueue)
        return;
    m_writerQueue->async([this, self = QPointer<KTImageStorage>(this)] {
        KTError error;
        const bool written = writeHandedChanges(&error);
        postToMain([self, written, error] {
            if (self)
                self->storeWriteDidEnd(written, error);
        });
    });
}

void KTImageStorage::startAutosaving()
{
    Q_ASSERT(isMainThread());
    if (m_autosaveTimer)
        return;
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setInterval(kAutosaveIntervalMs);
    connect(m_autosaveTimer, &QTimer::timeout, this, &KTImageStorage::autosaveTimerAction);
    m_autosaveTimer->start();

    // One timer for a burst: started by the first change and not pushed back by the next ones,
    // so that a steady stream of keys is still written every kPromptSaveDelayMs.
    m_promptSaveTimer = new QTimer(this);
    m_promptSaveTimer->setSingleShot(true);
    m_promptSaveTimer->setInterval(kPromptSaveDelayMs);
    connect(m_promptSaveTimer, &QTimer::timeout, this, &KTImageStorage::saveSoon);
    m_saveRetryTimer = new QTimer(this);
    m_saveRetryTimer->setSingleShot(true);
    m_saveRetryTimer->setInterval(kSaveRetryIntervalMs);
    connect(m_saveRetryTimer, &QTimer::timeout, this, &KTImageStorage::saveSoon);
    if (m_context) {
        m_promptSaveObservation = m_context->addObjectsDidChangeObserver([this](const KTObjectsDidChange &) {
            if (!m_promptSaveTimer->isActive())
                m_promptSaveTimer->start();
        });
    }
}

void KTImageStorage::autosaveTimerAction()
{
    qInfo().noquote() << "Perform autosaving.";
    if (m_context && saveContext(m_context.get()))
        queueStoreWrite();
}

void KTImageStorage::setStoreRecordWriteHook(std::function<bool(qsizetype)> hook)
{
    if (!m_writerQueue)
        return;
    m_writerQueue->async([this, hook = std::move(hook)] { m_store->setRecordWriteHook(hook); });
}

void KTImageStorage::waitForStoreWrites()
{
    if (m_writerQueue)
        m_writerQueue->waitUntilIdle();
}

// ---- Filtered lists and change notifications ----

// ---- Sources, validation and session clearing ----

void KTImageStorage::setSessionHooks(KTSessionHooks hooks)
{
    Q_ASSERT(isMainThread());
    m_sessionHooks = std::move(hooks);
}

void KTImageStorage::addSourcesForPaths(const QStringList &paths,
                                        const QVariantList &externalApplicationSources)
{
    Q_ASSERT(isMainThread());
    if (m_sessionHooks.resetImagesSyncing)
        m_sessionHooks.resetImagesSyncing();
    if (!m_context)
        return;
    QPointer<KTImageStorage> self(this);
    cleanSessionWithCompletionBlock([self, paths, sources = externalApplicationSources] {
        if (!self || !self->m_context)
            return;
        self->m_externalApplicationImages = sources;
        if (self->m_sessionHooks.addExternalSourcePath)
            for (const QVariant &source : sources)
                self->m_sessionHooks.addExternalSourcePath(
                    source.toMap().value(kFolderMediaSourceValueKey).toString());
        QStringList kept;
        for (const QString &path : paths)
            if (path.startsWith(QLatin1Char('/')))
                kept.append(path);
        auto child = KTObjectContext::makeChildContext(self->m_context);
        child->perform([sender = KTTaskSender(self.data()), child = child.get(), kept, sources] {
            recordSourcesInContext(kept, sources, *child, sender);
        });
    });
}

void KTImageStorage::addSourcesForPaths(const QStringList &paths,
                                        const QVariantList &externalApplicationImages,
                                        KTObjectContext &context)
{
    recordSourcesInContext(paths, externalApplicationImages, context, this);
}

void KTImageStorage::recordSourcesInContext(const QStringList &paths,
                                            const QVariantList &externalApplicationImages,
                                            KTObjectContext &context, const KTTaskSender &sender)
{
    KTTasksNotifier &notifier = KTTasksNotifier::sharedNotifier();
    notifier.taskDidStart(kAddSourcesTaskName, sender);
    KTSessionSources::recordSources(paths, externalApplicationImages, context);
    saveContext(&context);
    notifier.taskDidFinish(kAddSourcesTaskName, sender);
}

bool KTImageStorage::hasUnfinishedImport()
{
    Q_ASSERT(isMainThread());
    const QList<KTFolderMO *> all = sources();
    return std::any_of(all.begin(), all.end(),
                       [](const KTFolderMO *source) { return source->isImportPending(); });
}

void KTImageStorage::forgetUnfinishedImport()
{
    Q_ASSERT(isMainThread());
    if (!m_context)
        return;
    bool forgot = false;
    {
        const KTNonUndoableChanges notTheUsers(m_context.get());
        for (KTFolderMO *source : sources()) {
            if (source->isImportPending()) {
                removeSource(source, DeleteImageFiles::No, {});
                forgot = true;
            }
        }
    }
    if (forgot)
        saveSoon();
}

void KTImageStorage::validate()
{
    Q_ASSERT(isMainThread());
    if (!m_context)
        return;
    auto child = KTObjectContext::makeChildContext(m_context);
    child->perform([sender = KTTaskSender(this), child = child.get()] {
        KTTasksNotifier &notifier = KTTasksNotifier::sharedNotifier();
        notifier.taskDidStart(kValidateTaskName, sender);
        const bool invalid = KTSessionSources::hasInvalidSourcesInContext(*child);
        notifier.taskDidFinish(kValidateTaskName, sender, KTTaskDidFinishInfo::validated(invalid));
    });
}

void KTImageStorage::deleteSource(KTFolderMO *source, DeleteImageFiles deleteImageFiles)
{
    removeSource(source, deleteImageFiles, m_sessionHooks.deleteHashForImagePath);
}

void KTImageStorage::removeSource(KTFolderMO *source, DeleteImageFiles deleteImageFiles,
                                  const std::function<void(const QString &)> &deleteHashForImagePath)
{
    for (KTImageMO *image : source->images())
        if (image->folder())
            removeImage(image, deleteImageFiles, deleteHashForImagePath);
    KTSessionSources::removeMarkerOfSource(*source);
    KTObjectContext *context = source->context();
    context->deleteObject(source);
    context->processPendingChanges();
}

void KTImageStorage::cleanSessionWithCompletionBlock(std::function<void()> completion)
{
    Q_ASSERT(isMainThread());
    KTSourceBookmarks::forgetBookmarks();
    // The next session's failures are its own: a file of this one failing there is told again.
    m_toldBrokenImages.clear();
    if (m_sessionHooks.resetSimilarFinder)
        m_sessionHooks.resetSimilarFinder();
    if (!m_context || (m_context->count({kImageEntityName, {}, {}}) == 0 &&
                       m_context->count({kFolderEntityName, {}, {}}) == 0)) {
        if (completion)
            postToMain(std::move(completion));
        return;
    }
    auto child = KTObjectContext::makeChildContext(m_context);
    child->perform([self = QPointer<KTImageStorage>(this), sender = KTTaskSender(this), child = child.get(),
                    hooks = m_sessionHooks, completion = std::move(completion)] {
        if (hooks.resetDuplicatesSeeker)
            hooks.resetDuplicatesSeeker();
        if (hooks.cleanHashes)
            hooks.cleanHashes();
        KTTasksNotifier &notifier = KTTasksNotifier::sharedNotifier();
        notifier.taskDidStart(kCleanSessionTaskName, sender);
        cleanSessionInContext(*child);
        saveContext(child);
        // The history speaks of records that are gone: an undo would bring back a deleted group
        // of the cleared session.
        runOnMainSync([self] {
            if (self)
                self->cleanUndoStack();
        });
        // The end in one job of the main thread, so nothing can come between its steps.
        postToMain([self, sender, completion] {
            // The cleared session reaches the disk at once, and its journal is folded into the
            // store file: the file alone is the (empty) session again.
            if (self)
                self->saveAndFoldJournalSoon();
            // The end is queued before anything the completion starts (the new session's sources
            // are recorded on another thread, which announces its own task): the chain hears the
            // clearing end before that task begins, never after it has ended. The completion still
            // runs before the end is heard.
            KTTasksNotifier::sharedNotifier().taskDidFinish(kCleanSessionTaskName, sender);
            if (completion)
                completion();
            // Queued right after the end, so every observer has heard it (and let go of the
            // cleared records) before they are freed.
            postToMain([self] {
                if (self)
                    self->releaseClearedRecords();
            });
        });
    });
}

void KTImageStorage::releaseClearedRecords()
{
    Q_ASSERT(isMainThread());
    if (!m_context)
        return;
    if (m_clearedRecordsHolds > 0) {
        m_releaseWanted = true;
        return;
    }
    m_releaseWanted = false;
    // The history may point at the records; the clearing forgot it already, and anything recorded
    // since belongs to a session that is being replaced.
    cleanUndoStack();
    m_context->releaseDeletedObjects();
#ifdef __GLIBC__
    // The session's records were made and copied on several threads, so their memory lies in
    // several of the allocator's arenas: give the free pages back now rather than keep each
    // arena's share resident until it happens to be used again.
    malloc_trim(0);
#endif
}

std::shared_ptr<void> KTImageStorage::holdClearedRecords()
{
    Q_ASSERT(isMainThread());
    ++m_clearedRecordsHolds;
    return std::shared_ptr<void>(nullptr, [self = QPointer<KTImageStorage>(this)](void *) {
        if (!self || --self->m_clearedRecordsHolds > 0 || !self->m_releaseWanted)
            return;
        // Not from inside whatever dropped the hold: it may still be using the records.
        postToMain([self] {
            if (self && self->m_releaseWanted)
                self->releaseClearedRecords();
        });
    });
}

void KTImageStorage::cleanSessionInContext(KTObjectContext &context)
{
    KTOperationQueue &operations = KTOperationQueue::sharedQueue();
    operations.cancelAllOperations();
    operations.waitUntilAllOperationsAreFinished();

    const QList<KTFolderMO *> sources = context.fetchAs<KTFolderMO>({kFolderEntityName, {}, {}});
    QString error;
    if (!KTFilesManager::sharedManager().deleteAndRecreateImageFoldersWithError(&error))
        qWarning().noquote() << QStringLiteral("Error deleting files %1").arg(error);
    for (KTFolderMO *source : sources)
        removeSource(source, DeleteImageFiles::No, {});
    for (KTStoreObject *group : context.fetch({kImageGroupEntityName, {}, {}}))
        context.deleteObject(group);
    for (KTStoreObject *group : context.fetch({kTimeGroupEntityName, {}, {}}))
        context.deleteObject(group);
    // The old session's moves and copies go with it, told or not.
    for (KTStoreObject *job : context.fetch({kTransferEntityName, {}, {}}))
        context.deleteObject(job);
    for (KTStoreObject *note : context.fetch({kSimilarSearchEntityName, {}, {}}))
        context.deleteObject(note);
    context.processPendingChanges();
}

// ---- Pick, reject, resolve and trash ----

KTDecisionResult KTImageStorage::decide(KTDecision decision, const QList<KTImageMO *> &images,
                                        KTImageMO *active)
{
    Q_ASSERT(isMainThread());
    if (!m_context)
        return {};
    return KTImageDecisions(*m_context, this, m_undoManager.get()).decide(decision, images, active);
}

void KTImageStorage::resolveGroups(const QList<KTImageGroupMO *> &groups)
{
    if (m_context)
        KTImageDecisions(*m_context, this, m_undoManager.get()).resolveGroups(groups);
}

void KTImageStorage::deleteGroups(const QList<KTImageGroupMO *> &groups)
{
    if (m_context)
        KTImageDecisions(*m_context, this, m_undoManager.get()).deleteGroups(groups);
}

void KTImageStorage::moveImagesToTrash(const QList<KTImageMO *> &images)
{
    if (m_context)
        decide(KTDecision::Reject, images);
}

void KTImageStorage::moveImagesLocatedInSameFolderToTrashWithImage(KTImageMO *image)
{
    if (!m_context)
        return;
    KTImageDecisions(*m_context, this, m_undoManager.get())
        .moveImagesLocatedInSameFolderToTrashWithImage(image, images());
}

void KTImageStorage::moveImagesToSystemTrash(const QList<KTImageMO *> &images,
                                             std::function<void()> completion)
{
    Q_ASSERT(isMainThread());
    if (!m_context)
        return;
    // The files are trashed on another thread, after a question whose event loop runs on: a new
    // session may clear and free the records meanwhile, so they are held through handles.
    const KTRecordList<KTImageMO> held(images);
    if (!images.isEmpty()) {
        KTAlert question;
        const int count = int(images.size());
        question.messageText =
            count == 1 ? tr("1 image will be moved to the Trash. Are you sure?")
                       : tr("%n images will be moved to the Trash. Are you sure?", nullptr, count);
        question.buttons = {tr("Ok"), tr("Cancel")};
        question.buttonCodes = KTAlert::ButtonCodes::Classic;
        question.cancelButton = 1;
        if (KTAlertPresenter::shared().runModal(question).returnCode != KTAlert::kDefaultReturn)
            return;
    }
    const QList<KTImageMO *> asked = held.records();
    const QPointer<KTImageStorage> self(this);
    // What the main thread keeps of the job: its note in the store, and the images trashed so far.
    struct Trash
    {
        std::optional<KTObjectID> journal;
        int total = 0;
        int trashed = 0;
    };
    auto trash = std::make_shared<Trash>();
    trash->total = int(std::count_if(asked.begin(), asked.end(),
                                     [](const KTImageMO *image) { return image->externalGUID().isNull(); }));
    KTImageTrasher trasher(m_fileRecycler, m_sessionHooks.markImagesAsRejected);
    trasher.setJobNote([self, trash](const QList<KTTransferMO::Tracked> &inPlace) {
        bool noted = false;
        runOnMainSync([&] {
            if (!self || !self->m_context)
                return;
            // Bookkeeping, not a step the user could undo.
            const KTNonUndoableChanges bookkeeping(self->m_context.get());
            KTTransferReport report;
            report.operation = KTTransferReport::Operation::Trash;
            report.total = trash->total;
            trash->journal =
                KTTransferJournal::beginWithFilesInPlace(*self->m_context, report, inPlace)->objectID();
            noted = true;
        });
        return noted && writeStoreAndWait(self);
    });
    // Each record leaves as its files go, in a change the prompt save writes: the store never
    // names a file long after it went to the trash (the note covers the moments between).
    trasher.setImagesLeftHandler([self, trash](const QList<KTImageMO *> &images) {
        if (!self || !self->m_context)
            return;
        trash->trashed += int(std::count_if(images.begin(), images.end(), [](const KTImageMO *image) {
            return image->externalGUID().isNull();
        }));
        // What the files did, not a step the user could undo: the trash clears the history.
        const KTNonUndoableChanges trashed(self->m_context.get());
        KTImageDecisions(*self->m_context, self).deleteTrashedImages(images);
    });
    ++m_transfersUnderWay;
    ++m_trashesUnderWay;
    auto finish = [self, trash, completion = std::move(completion)](const KTImageTrasher::Failures &failed) {
        if (!self)
            return;
        --self->m_transfersUnderWay;
        --self->m_trashesUnderWay;
        // A trash that ends as the application quits keeps its failures for the next start to
        // tell; one that ended whole has nothing to tell.
        bool kept = false;
        if (trash->journal && self->m_context) {
            if (auto *job = self->m_context->objectWithIdAs<KTTransferMO>(*trash->journal)) {
                const KTNonUndoableChanges bookkeeping(self->m_context.get());
                kept = self->m_transferReportsHeld && !failed.isEmpty();
                if (kept) {
                    KTTransferReport report = job->report();
                    report.transferred = trash->trashed;
                    report.failures = KTImageTrasher::explanation(failed).split(QLatin1Char('\n'));
                    job->setReport(report);
                    job->setTracked({});
                    job->setEnded(true);
                } else {
                    self->m_context->deleteObject(job);
                }
            }
            // The end reaches the store before anything is told: a trash told is never told again.
            self->saveSoon();
        }
        if (!failed.isEmpty() && !kept) {
            KTAlert alert;
            alert.messageText = tr("Some images could not be trashed.");
            alert.informativeText = KTImageTrasher::explanation(failed);
            alert.buttons = {tr("OK")};
            alert.buttonCodes = KTAlert::ButtonCodes::Classic;
            KTAlertPresenter::shared().runModal(alert);
        }
        if (!self)
            return;
        self->cleanUndoStack();
        if (completion)
            completion();
        if (self)
            emit self->transferDidEnd();
    };
    m_undoManager->disableUndoRegistration();
    trasher.deleteImagesOrReturnImagesWhichCouldNotBeDeleted(asked, std::move(finish));
    m_undoManager->enableUndoRegistration();
}

void KTImageStorage::deleteImagesFromDB(const QList<KTImageMO *> &images)
{
    if (!m_context || images.isEmpty())
        return;
    KTImageDecisions(*m_context, this, m_undoManager.get()).deleteImagesFromDB(images);
    cleanUndoStack();
}

void KTImageStorage::deleteImagesFromGroups(const QList<KTImageMO *> &images)
{
    if (m_context)
        KTImageDecisions(*m_context, this, m_undoManager.get()).deleteImagesFromGroups(images);
}

void KTImageStorage::deleteImage(KTImageMO *image, DeleteImageFiles deleteImageFiles)
{
    removeImage(image, deleteImageFiles, m_sessionHooks.deleteHashForImagePath);
}

void KTImageStorage::removeImage(KTImageMO *image, DeleteImageFiles deleteImageFiles,
                                 const std::function<void(const QString &)> &deleteHashForImagePath)
{
    if (deleteImageFiles == DeleteImageFiles::Yes && deleteHashForImagePath)
        deleteHashForImagePath(image->path());
    image->context()->deleteObject(image);
}

void KTImageStorage::validateUpdatedGroups(const QSet<KTImageGroupMO *> &groups)
{
    if (m_context)
        KTImageDecisions(*m_context, this, m_undoManager.get()).validateUpdatedGroups(groups);
}

// ---- Import, similarity search, time groups, moving and copying ----

#include "KTImageImporter.h"
#include "KTImageMover.h"
#include "KTNotificationCenter.h"
#include "KTTasksNotifier.h"
#include "KTTimeGrouper.h"
#include "KTUserDefaults.h"

#include <QPointer>

const QString KTImageStorage::kNoImagesParsedNotificationName = kNoImagesParsedNotification;
const QString KTImageStorage::kNoSimilarGroupsFoundNotificationName = kNoSimilarGroupsFoundNotification;
const QString KTImageStorage::kShowRAWandJPEGAsOneFileOptionKey =
    QStringLiteral("kShowRAWandJPEGAsOneFileOption");

bool KTImageStorage::showsRawAndJPEGAsOneFile()
{
    return KTUserDefaults::standardUserDefaults().boolForKey(kShowRAWandJPEGAsOneFileOptionKey);
}

void KTImageStorage::setShowsRawAndJPEGAsOneFile(bool oneFile)
{
    KTUserDefaults::standardUserDefaults().setBool(oneFile, kShowRAWandJPEGAsOneFileOptionKey);
}

void KTImageStorage::setDuplicatesSearch(DuplicatesSearch search)
{
    m_duplicatesSearch = std::move(search);
}

void KTImageStorage::resetDuplicatesSearch()
{
    if (m_duplicatesSearch.reset)
        m_duplicatesSearch.reset();
}

void KTImageStorage::setCleanSessionHandler(std::function<void(std::function<void()> completion)> handler)
{
    m_cleanSession = std::move(handler);
}

void KTImageStorage::setStoreImageStatusesHandler(
    std::function<void(const QList<KTImageMO *> &images)> handler)
{
    m_storeImageStatuses = std::move(handler);
}

void KTImageStorage::loadImages()
{
    Q_ASSERT(isMainThread());
    const std::shared_ptr<KTObjectContext> context = managedObjectContext();
    if (!context)
        return;
    KTImageImporter::Settings settings;
    settings.pairing = showsRawAndJPEGAsOneFile() ? KTRawJpegPairing::OneFile : KTRawJpegPairing::Separate;
    settings.findDuplicatesForAddedImages = m_findDuplicatesForAddedImages;
    settings.accuracyLevel = m_accuracyLevel;
    settings.timeRange = timeRange();
    settings.timeLineInterval = m_timeLineInterval;

    // The hooks outlive neither the catalogue nor a later change of its handlers: each one goes
    // through a guarded pointer to the catalogue and reads the handler when it runs.
    const QPointer<KTImageStorage> self(this);
    KTImageImporter::Hooks hooks;
    hooks.findSimilars = m_duplicatesSearch.findInContext;
    hooks.storeImageStatuses = m_storeImageStatuses;
    hooks.cleanSession = [self](std::function<void()> completion) {
        if (self && self->m_cleanSession)
            self->m_cleanSession(std::move(completion));
        else if (self)
            self->cleanSessionWithCompletionBlock(std::move(completion));
        else if (completion)
            completion();
    };
    hooks.noImagesParsed = [self] {
        if (self)
            KTNotificationCenter::defaultCenter().post(KTNoImagesParsedInfo::name(), self.data());
    };
    hooks.noSimilarGroupsFound = [self] {
        if (self)
            KTNotificationCenter::defaultCenter().post(KTNoSimilarGroupsFoundInfo::name(), self.data());
    };
    hooks.failedToLoadImages = [self](const QList<KTBrokenImage> &brokenImages) {
        if (self)
            self->reportBrokenImages(brokenImages);
    };
    hooks.externalApplicationImagesLoaded = [self] {
        if (self)
            self->m_externalApplicationImages.clear();
    };
    KTImageImporter importer(this, this, std::move(settings), std::move(hooks));
    QList<QVariantMap> sources;
    for (const QVariant &source : std::as_const(m_externalApplicationImages))
        sources.append(source.toMap());
    importer.setExternalApplicationImages(sources);
    importer.loadImages(context);
}

void KTImageStorage::reportBrokenImages(const QList<KTBrokenImage> &brokenImages)
{
    Q_ASSERT(isMainThread());
    QList<KTBrokenImage> untold;
    for (const KTBrokenImage &image : brokenImages) {
        QString &told = m_toldBrokenImages[image.identity()];
        if (told == image.reason)
            continue;
        told = image.reason;
        untold.append(image);
    }
    if (!untold.isEmpty())
        KTNotificationCenter::defaultCenter().post(KTFailedToLoadSomeImagesInfo::name(), this,
                                                   KTFailedToLoadSomeImagesInfo::userInfo(untold));
}

void KTImageStorage::forgetBrokenImagesTold(const QStringList &paths)
{
    Q_ASSERT(isMainThread());
    for (const QString &path : paths)
        m_toldBrokenImages.remove(KTBrokenImage{{}, {}, KTBrokenImage::Kind::Image, path}.identity());
}

void KTImageStorage::findImagesDuplicatesWithSimilarityLevel(const QVariant &accuracyLevel, double timeRange)
{
    Q_ASSERT(isMainThread());
    if (!m_duplicatesSearch.find) {
        qInfo() << "The similarity search is not connected: no similar groups are searched";
        return;
    }
    m_duplicatesSearch.find(accuracyLevel, timeRange);
}

void KTImageStorage::groupImagesByTimeInterval(double interval)
{
    Q_ASSERT(isMainThread());
    if (const std::shared_ptr<KTObjectContext> context = managedObjectContext())
        KTTimeGrouper::groupImagesByTimeInterval(interval, context, this);
}

void KTImageStorage::groupImagesByTimeInterval(double interval, KTObjectContext &context)
{
    KTTimeGrouper::groupImagesByTimeInterval(interval, context, this);
}

void KTImageStorage::moveImages(const QList<KTImageMO *> &images, const QString &destinationFolderPath,
                                KTImageMover::ReportHandler report)
{
    performTaskWithName(kMovingItemsTaskName, images, destinationFolderPath, std::move(report));
}

void KTImageStorage::copyImages(const QList<KTImageMO *> &images, const QString &destinationFolderPath,
                                KTImageMover::ReportHandler report)
{
    performTaskWithName(kCopyItemsTaskName, images, destinationFolderPath, std::move(report));
}

void KTImageStorage::performTaskWithName(const QString &taskName, const QList<KTImageMO *> &images,
                                         const QString &destinationFolderPath,
                                         KTImageMover::ReportHandler report)
{
    Q_ASSERT(isMainThread());
    const std::shared_ptr<KTObjectContext> context = managedObjectContext();
    if (!context)
        return;
    const QPointer<KTImageStorage> self(this);
    KTImageMover mover(context, this, [self] {
        if (self)
            self->cleanUndoStack();
    });
    const auto landing =
        taskName == kCopyItemsTaskName ? KTFilesManager::Landing::Copying : KTFilesManager::Landing::Moving;
    mover.setConflictQuestion([landing](const QString &source, KTFilesManager::ExistingFile existing) {
        return KTFilesManager::askAboutExistingFile(source, landing, existing);
    });
    mover.setReportHandler(std::move(report));
    mover.setReportHeldBack([self] { return self && self->m_transferReportsHeld; });
    mover.setEndHandler([self] {
        if (!self)
            return;
        --self->m_transfersUnderWay;
        emit self->transferDidEnd();
    });
    mover.setCancelFlag(cancelFlag());
    mover.setStoreWriter([self] { return writeStoreAndWait(self); });
    mover.setFileTransfer(m_fileTransfer);
    if (mover.performTaskWithName(taskName, images, destinationFolderPath))
        ++m_transfersUnderWay;
}

QList<KTTransferReport> KTImageStorage::transferReportsToTell()
{
    Q_ASSERT(isMainThread());
    return m_context ? KTTransferJournal::reportsToTell(*m_context) : QList<KTTransferReport>();
}

void KTImageStorage::forgetToldTransferReports()
{
    Q_ASSERT(isMainThread());
    if (!m_context)
        return;
    {
        // Bookkeeping, not a step the user could undo.
        const KTNonUndoableChanges bookkeeping(m_context.get());
        KTTransferJournal::forgetToldJobs(*m_context);
    }
    saveSoon();
}

// ---- The note of the similarity search ----

QByteArray KTImageStorage::similarGroupsSettings()
{
    Q_ASSERT(isMainThread());
    const KTSimilarSearchMO *note = m_context ? KTSimilarSearchMO::find(*m_context) : nullptr;
    return note ? note->groupsSettings() : QByteArray();
}

bool KTImageStorage::isSimilarSearchUnderWay()
{
    Q_ASSERT(isMainThread());
    const KTSimilarSearchMO *note = m_context ? KTSimilarSearchMO::find(*m_context) : nullptr;
    return note && note->isUnderWay() && !m_similarSearchBegunThisRun;
}

void KTImageStorage::noteSimilarGroupsSettings(const QByteArray &settings)
{
    Q_ASSERT(isMainThread());
    if (!m_context)
        return;
    // Bookkeeping, not a step the user could undo.
    const KTNonUndoableChanges bookkeeping(m_context.get());
    KTSimilarSearchMO *note = KTSimilarSearchMO::findOrInsert(*m_context);
    note->setGroupsSettings(settings);
    note->setUnderWay(false);
}

void KTImageStorage::forgetSimilarSearchUnderWay()
{
    Q_ASSERT(isMainThread());
    KTSimilarSearchMO *note = m_context ? KTSimilarSearchMO::find(*m_context) : nullptr;
    if (!note || !note->isUnderWay())
        return;
    const KTNonUndoableChanges bookkeeping(m_context.get());
    note->setUnderWay(false);
}

bool KTImageStorage::noteSimilarSearchUnderWay(const QPointer<KTImageStorage> &storage)
{
    Q_ASSERT(!isMainThread());
    bool noted = false;
    runOnMainSync([&] {
        if (!storage || !storage->m_context)
            return;
        storage->m_similarSearchBegunThisRun = true;
        const KTNonUndoableChanges bookkeeping(storage->m_context.get());
        KTSimilarSearchMO::findOrInsert(*storage->m_context)->setUnderWay(true);
        noted = true;
    });
    return noted && writeStoreAndWait(storage);
}

void KTImageStorage::settleTransfersCutShort()
{
    {
        // Bookkeeping of what the files show, not a step the user could undo.
        const KTNonUndoableChanges bookkeeping(m_context.get());
        KTImageTrasher::removeTrashInformationOfJobsCutShort(*m_context);
        const QSet<KTImageGroupMO *> groups = KTTransferJournal::settleJobsCutShort(*m_context);
        if (!groups.isEmpty())
            KTImageDecisions(*m_context, this).validateUpdatedGroups(groups);
    }
    if (!m_context->hasChanges())
        return;
    // The settled session reaches the disk now: the records of the files the move took are gone
    // from it whatever happens next.
    if (saveContext(m_context.get()))
        queueStoreWrite();
}

bool KTImageStorage::writeStoreAndWait(const QPointer<KTImageStorage> &storage)
{
    Q_ASSERT(!isMainThread());
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<bool> written;
    };
    const auto wait = std::make_shared<Wait>();
    bool queued = false;
    runOnMainSync([&] {
        if (!storage || !storage->m_context || !storage->m_writerQueue ||
            !saveContext(storage->m_context.get()))
            return;
        const quint64 ticket = storage->m_handedSaves;
        storage->queueStoreWrite();
        // The writer runs its jobs in order: this one runs after the write just queued.
        storage->m_writerQueue->async([wait, ticket, written = &storage->m_writtenSaves] {
            const std::lock_guard<std::mutex> lock(wait->mutex);
            wait->written = written->load() >= ticket;
            wait->done.notify_all();
        });
        queued = true;
    });
    if (!queued)
        return false;
    std::unique_lock<std::mutex> lock(wait->mutex);
    wait->done.wait(lock, [&] { return wait->written.has_value(); });
    return *wait->written;
}

// ---- External catalogue status ----

void KTImageStorage::setUpExternalCatalogueStatus()
{
    m_externalStatus = std::make_unique<KTExternalStatusBridge>(
        m_context, m_undoManager.get(), [this] { return externalStatusImagesList(); },
        KTUserDefaults::standardUserDefaults());
    if (m_context)
        m_externalStatus->setUp();
    setStoreImageStatusesHandler(m_externalStatus->imageStatusesStorer());
}

QList<KTImageMO *> KTImageStorage::externalStatusImagesList()
{
    return m_context ? images() : QList<KTImageMO *>{};
}

void KTImageStorage::storeImageStatuses(const QList<KTImageMO *> &images)
{
    m_externalStatus->storeImageStatuses(images);
}

bool KTImageStorage::hasStatusChanges() const
{
    return m_externalStatus->hasChanges();
}

bool KTImageStorage::hasExternalSources() const
{
    return m_externalStatus->hasExternalSources();
}

QList<KTImageMO *> KTImageStorage::imagesFromExternalSources() const
{
    return m_externalStatus->imagesFromExternalSources();
}

int KTImageStorage::externalCatalogType() const
{
    return m_externalStatus->externalCatalogType();
}

bool KTImageStorage::isExternalAppRunning() const
{
    return m_externalStatus->isExternalAppRunning();
}

QString KTImageStorage::runningExternalAppName() const
{
    return m_externalStatus->runningExternalAppName();
}

void KTImageStorage::syncImagesStatuses(const QList<KTImageMO *> &images,
                                        std::function<void(bool succeeded)> completion)
{
    m_externalStatus->syncImagesStatuses(images, std::move(completion));
}

void KTImageStorage::syncImagesStatuses(const QList<KTImageMO *> &images, bool importStatuses,
                                        std::function<void(bool succeeded)> completion)
{
    m_externalStatus->syncImagesStatuses(images, importStatuses, std::move(completion));
}

void KTImageStorage::importImagesStatuses(const QList<KTImageMO *> &images,
                                          std::function<void(bool succeeded)> completion)
{
    m_externalStatus->importImagesStatuses(images, std::move(completion));
}

void KTImageStorage::overwriteImagesStatusesFromHalvard(const QList<KTImageMO *> &images)
{
    m_externalStatus->overwriteImagesStatusesFromHalvard(images);
}

void KTImageStorage::addExternalSourcePath(const QString &path)
{
    m_externalStatus->addExternalSourcePath(path);
}

void KTImageStorage::resetImagesSyncing()
{
    m_externalStatus->resetImagesSyncing();
}

/*
 * Keeps a pick/reject snapshot of the session's images and answers whether anything has changed
 * since it. Finds the images of sources that are not plain folders, and hands the status flows to
 * the installed KTExternalStatusSync with undo registration turned off. The snapshot lives in a
 * shared Snapshot guarded by its mutex, so a storer used on another thread, or a completion that
 * runs later, can still write it after the bridge is gone. Successful sync and import flows
 * refresh the snapshot before the caller's completion runs. The external catalogue paths are
 * mirrored in the user defaults and watched for writes by a watcher created on first use.
 */
#include "KTExternalStatusBridge.h"

#include "KTCatalogModel.h"
#include "KTDispatch.h"
#include "KTExternalStatusSync.h"
#include "KTFolderMO.h"
#include "KTImageMO.h"
#include "KTObjectContext.h"
#include "KTSyncStatusTracker.h"
#include "KTUndoManager.h"
#include "KTUserDefaults.h"
#include "VDKQueue.h"

#include <QDebug>

#include <algorithm>

KTExternalStatusBridge::KTExternalStatusBridge(std::shared_ptr<KTObjectContext> context,
                                               KTUndoManager *undoManager, ImagesList imagesList,
                                               KTUserDefaults &defaults)
    : m_context(std::move(context)), m_undoManager(undoManager), m_imagesList(std::move(imagesList)),
      m_defaults(defaults)
{}

KTExternalStatusBridge::~KTExternalStatusBridge() = default;

void KTExternalStatusBridge::setUp()
{
    Q_ASSERT(isMainThread());
    // The snapshot is taken only when the session has at least one folder. The path list is then
    // loaded before it is watched, because startWatchingAllExternalSourcePaths watches whatever
    // list is held at that moment.
    if (m_context && m_context->count({kFolderEntityName, {}, {}}) > 0)
        storeImageStatuses(m_context->fetchAs<KTImageMO>({kImageEntityName, {}, {}}));
    loadExternalSourcesPaths();
    startWatchingAllExternalSourcePaths();
}

void KTExternalStatusBridge::Snapshot::store(const QList<KTImageMO *> &images)
{
    // Read the records on their own thread, then swap the result in.
    QHash<QString, Status> statuses;
    statuses.reserve(images.size());
    for (const KTImageMO *image : images)
        statuses.insert(image->uuid(),
                        Status{image->picked().value_or(false), image->rejected().value_or(false)});
    // The hash is built before the lock is taken, so the mutex is held only for the swap. The
    // previous contents move into `statuses`, which is destroyed after the lock is released, so
    // freeing them happens outside the lock too.
    const std::lock_guard lock(mutex);
    imageStatusesOnStartSession.swap(statuses);
}

void KTExternalStatusBridge::storeImageStatuses(const QList<KTImageMO *> &images)
{
    m_snapshot->store(images);
}

std::function<void(const QList<KTImageMO *> &)> KTExternalStatusBridge::imageStatusesStorer() const
{
    // Captures the shared snapshot and not the bridge, so the function keeps the snapshot alive
    // and stays callable after the bridge is destroyed.
    return [snapshot = m_snapshot](const QList<KTImageMO *> &images) { snapshot->store(images); };
}

bool KTExternalStatusBridge::hasChanges() const
{
    Q_ASSERT(isMainThread());
    // Only images of the current list are compared: one missing from the snapshot counts as a
    // change, while a snapshot entry whose image left the list does not. Unset decisions read as
    // false on both sides, so an image stored unset and still unset shows no change.
    const QList<KTImageMO *> images = m_imagesList ? m_imagesList() : QList<KTImageMO *>{};
    const std::lock_guard lock(m_snapshot->mutex);
    const QHash<QString, Status> &statuses = m_snapshot->imageStatusesOnStartSession;
    for (const KTImageMO *image : images) {
        const auto entry = statuses.constFind(image->uuid());
        if (entry == statuses.cend() || entry->rejected != image->rejected().value_or(false) ||
            entry->picked != image->picked().value_or(false))
            return true;
    }
    return false;
}

bool KTExternalStatusBridge::hasUnwrittenDecisions() const
{
    const QList<KTImageMO *> images = imagesFromExternalSources();
    return std::any_of(images.cbegin(), images.cend(), &KTSyncStatusTracker::hasUnwrittenDecision);
}

bool KTExternalStatusBridge::hasExternalSources() const
{
    Q_ASSERT(isMainThread());
    if (!m_context)
        return false;
    // Fetches every folder and returns at the first whose type is not the plain file-system type;
    // with no folders, or only plain ones, the answer is false.
    for (const KTFolderMO *folder : m_context->fetchAs<KTFolderMO>({kFolderEntityName, {}, {}})) {
        if (folder->type() != kFolderTypeFileSystem)
            return true;
    }
    return false;
}

QList<KTImageMO *> KTExternalStatusBridge::imagesFromExternalSources() const
{
    Q_ASSERT(isMainThread());
    QList<KTImageMO *> images;
    if (!m_context)
        return images;
    // The predicate keeps only folders whose type is not like the plain file-system type; their
    // images are appended folder by folder in fetch order.
    const QList<KTFolderMO *> folders = m_context->fetchAs<KTFolderMO>(
        {kFolderEntityName, !KTKeyPath(kFolderTypeValueKey).like(kFolderTypeFileSystem), {}});
    for (const KTFolderMO *folder : folders)
        images.append(folder->images());
    return images;
}

QList<KTImageMO *> KTExternalStatusBridge::externalImagesFromImages(const QList<KTImageMO *> &images)
{
    QList<KTImageMO *> external;
    for (KTImageMO *image : images) {
        if (!image->externalGUID().isNull())
            external.append(image);
    }
    return external;
}

KTImageMO *KTExternalStatusBridge::lastImage() const
{
    // The catalogue-kind and running-app queries ask the installed sync about this one image only;
    // with an empty list or no list function there is none, and they return their empty answer.
    const QList<KTImageMO *> images = m_imagesList ? m_imagesList() : QList<KTImageMO *>{};
    return images.isEmpty() ? nullptr : images.last();
}

int KTExternalStatusBridge::externalCatalogType() const
{
    Q_ASSERT(isMainThread());
    const auto sync = KTExternalStatusSync::installed();
    KTImageMO *image = lastImage();
    return sync && image ? sync->externalCatalogTypeFromImageMO(image) : 0;
}

bool KTExternalStatusBridge::isExternalAppRunning() const
{
    Q_ASSERT(isMainThread());
    // Checked first so that a session of plain folders never reaches the sync, even when one is
    // installed and images are listed.
    if (!hasExternalSources())
        return false;
    const auto sync = KTExternalStatusSync::installed();
    KTImageMO *image = lastImage();
    return sync && image && sync->isExternalAppRunningForImage(image);
}

QString KTExternalStatusBridge::runningExternalAppName() const
{
    Q_ASSERT(isMainThread());
    if (!hasExternalSources())
        return {};
    const auto sync = KTExternalStatusSync::installed();
    KTImageMO *image = lastImage();
    return sync && image ? sync->runningExternalAppNameForImage(image) : QString();
}

template <typename Call> bool KTExternalStatusBridge::forward(const char *operation, Call call)
{
    Q_ASSERT(isMainThread());
    const auto sync = KTExternalStatusSync::installed();
    // Without an installed sync or an undo manager nothing is called and false is returned, so
    // each caller decides how to report the failure.
    if (!sync || !m_undoManager) {
        qWarning().noquote()
            << QStringLiteral("%1: no external catalogue sync is available").arg(QLatin1String(operation));
        return false;
    }
    // Statuses written by a sync are not the user's edits, so they never become undo steps.
    m_undoManager->disableUndoRegistration();
    const bool result = call(*sync);
    // Registration is switched back on as soon as the call returns, so only what the call does
    // synchronously runs with it off.
    m_undoManager->enableUndoRegistration();
    return result;
}

KTExternalStatusBridge::Completion
KTExternalStatusBridge::storingImageStatusesOnSuccess(const QList<KTImageMO *> &images,
                                                      Completion completion) const
{
    // The records may be deleted (and freed) before the flow ends: keep their ids.
    std::vector<KTObjectID> ids;
    ids.reserve(size_t(images.size()));
    for (const KTImageMO *image : images)
        ids.push_back(image->objectID());
    // The context is held weakly so the pending completion does not keep it alive; when it is
    // gone, or the flow failed, the snapshot is left as it was.
    return [ids = std::move(ids), context = std::weak_ptr<KTObjectContext>(m_context), snapshot = m_snapshot,
            completion = std::move(completion)](bool succeeded) {
        const std::shared_ptr<KTObjectContext> live = context.lock();
        if (succeeded && live) {
            QList<KTImageMO *> images;
            for (const KTObjectID &id : ids) {
                // Ids whose records no longer exist are skipped, so the snapshot covers only the
                // surviving records.
                if (auto *image = live->objectWithIdAs<KTImageMO>(id))
                    images.append(image);
            }
            snapshot->store(images);
        }
        // The caller's completion runs in every case, after any snapshot update, so on success it
        // already sees the refreshed snapshot.
        if (completion)
            completion(succeeded);
    };
}

void KTExternalStatusBridge::syncImagesStatuses(const QList<KTImageMO *> &images, Completion completion)
{
    const bool started = forward("syncImagesStatuses", [&](KTExternalStatusSync &sync) {
        sync.syncImagesStatuses(images, completion);
        return true;
    });
    // When no flow was started the completion still runs, with false, but posted to the main
    // thread so it never runs inside this call, just as on the asynchronous path.
    if (!started && completion)
        postToMain([completion] { completion(false); });
}

void KTExternalStatusBridge::syncImagesStatuses(const QList<KTImageMO *> &images, bool importStatuses,
                                                Completion completion)
{
    Q_UNUSED(importStatuses)
    syncImagesStatuses(images, storingImageStatusesOnSuccess(images, std::move(completion)));
}

void KTExternalStatusBridge::importImagesStatuses(const QList<KTImageMO *> &images, Completion completion)
{
    Completion storing = storingImageStatusesOnSuccess(images, std::move(completion));
    const bool started = forward("importImagesStatuses", [&](KTExternalStatusSync &sync) {
        sync.importImagesStatuses(images, storing);
        return true;
    });
    // On failure the wrapped completion runs with false: it leaves the snapshot alone and passes
    // false on to the caller's completion.
    if (!started)
        postToMain([storing] { storing(false); });
}

void KTExternalStatusBridge::overwriteImagesStatusesFromHalvard(const QList<KTImageMO *> &images)
{
    // The snapshot is replaced only when the sync was actually called; without one it stays as it
    // was.
    if (forward("overwriteImagesStatusesFromHalvard", [&](KTExternalStatusSync &sync) {
            sync.overwriteImagesStatusesFromHalvard(images);
            return true;
        }))
        storeImageStatuses(images);
}

void KTExternalStatusBridge::loadExternalSourcesPaths()
{
    // Without a stored value the list already in memory is kept, so before any save it stays
    // empty.
    if (m_defaults.hasStoredValue(kMediaSourcesDefaultsKey))
        m_externalSourcesPaths = m_defaults.stringArrayForKey(kMediaSourcesDefaultsKey);
}

void KTExternalStatusBridge::saveExternalSourcesPaths()
{
    m_defaults.setObject(m_externalSourcesPaths, kMediaSourcesDefaultsKey);
    m_defaults.synchronize();
}

VDKQueue &KTExternalStatusBridge::watcher()
{
    // Catalogue writes are watched but not acted on: statuses are synchronised only when the
    // main window asks, so the watcher has no delegate.
    if (!m_fileWatcher)
        m_fileWatcher = std::make_unique<VDKQueue>();
    return *m_fileWatcher;
}

void KTExternalStatusBridge::startWatchingAllExternalSourcePaths()
{
    for (const QString &path : std::as_const(m_externalSourcesPaths))
        watcher().addPath(path, kVDKQueueNotifyAboutWrite);
}

void KTExternalStatusBridge::addExternalSourcePath(const QString &path)
{
    // Duplicates return before anything is watched or saved, so this method never watches a path
    // twice.
    if (m_externalSourcesPaths.contains(path))
        return;
    m_externalSourcesPaths.append(path);
    watcher().addPath(path, kVDKQueueNotifyAboutWrite);
    saveExternalSourcesPaths();
}

void KTExternalStatusBridge::resetImagesSyncing()
{
    // Only an existing watcher is cleared, and it is kept for later paths. The empty list is also
    // written to the defaults, so the next loadExternalSourcesPaths finds it empty rather than the
    // old list.
    if (m_fileWatcher)
        m_fileWatcher->removeAllPaths();
    m_externalSourcesPaths = {};
    saveExternalSourcesPaths();
}

int KTExternalStatusBridge::numberOfWatchedPaths() const
{
    return m_fileWatcher ? m_fileWatcher->numberOfWatchedPaths() : 0;
}

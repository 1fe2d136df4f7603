/*
 * Hands an image's focused-regions storage to handlers on the main thread: from the memory cache,
 * else from a load operation when the storage file exists, else from a build operation that
 * computes it from the image. Each image has at most one reusable load and one reusable build
 * registered, and later requests join them. Their completion caches the storage unless the image
 * was forgotten meanwhile, which a per-image counter detects. Deleted images lose their operations
 * and files, and the two overlay switches exclude each other and retune pending priorities.
 */
#include "KTFocusedRegionsManager.h"

#include "KTCatalogNotifications.h"
#include "KTCreateFocusedRegionsStorageOperation.h"
#include "KTDispatch.h"
#include "KTFilesManager.h"
#include "KTImageMO.h"
#include "KTLoadFocusedRegionsStorageFromFileOperation.h"
#include "KTOperationQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

// A cancelled operation is never handed to a new request, even one that started before the
// cancel and so still delivers: a cancelled build stops short of its regions, and a cancelled
// load may be taken off the queue before it runs.
template <typename Operation> bool isReusable(const std::shared_ptr<Operation> &operation)
{
    // Anything else makes the caller queue a fresh operation.
    return operation && operation->willDeliver() && !operation->queueOperation()->isCancelled();
}

} // namespace

KTFocusedRegionsManager &KTFocusedRegionsManager::sharedManager()
{
    Q_ASSERT(isMainThread());
    // Never deleted, so the observer's captured this stays valid.
    static auto *manager = new KTFocusedRegionsManager(KTOperationQueue::sharedQueue());
    return *manager;
}

KTFocusedRegionsManager::KTFocusedRegionsManager(KTOperationQueue &queue, QObject *parent)
    : QObject(parent), m_queue(queue)
{
    m_imagesChangedObserver = KTNotificationCenter::defaultCenter().addObserver(
        KTImagesChangedInfo::name(), nullptr, [this](const KTNotification &notification) {
            imagesDidChange(KTImagesChangedInfo::deletedImages(notification.userInfo));
        });
}

KTFocusedRegionsManager::~KTFocusedRegionsManager() = default;

std::optional<KTCallbackID> KTFocusedRegionsManager::obtainFocusedRegionStorage(Handler handler,
                                                                                const QString &imageUuid,
                                                                                const QString &imagePath)
{
    Q_ASSERT(isMainThread());
    // A hit calls the handler at once with shouldCache false, the storage being cached already,
    // and gives no token.
    if (std::shared_ptr<KTFocusedRegionsStorage> cached = m_cache.objectForKey(imageUuid)) {
        if (handler)
            handler(cached, false);
        return std::nullopt;
    }
    std::shared_ptr<KTFocusedRegionsStorageOperation> operation =
        QFileInfo::exists(focusedRegionsStoragePathForImageMO(imageUuid))
            ? loadFocusedRegionsFromFileOperationForImageMO(imageUuid)
            : createFocusedRegionsStorageOperationForImageMO(imageUuid, imagePath);
    // The token carries the operation itself, so it can still withdraw its handler after a newer
    // operation is registered for the image.
    const QString identifier = operation->addHandler(std::move(handler));
    return KTCallbackID{identifier, imageUuid, operation};
}

void KTFocusedRegionsManager::cancelObtaining(const std::optional<KTCallbackID> &token)
{
    Q_ASSERT(isMainThread());
    if (token && token->operation)
        token->operation->removeHandlerWithID(token->callbackID);
}

KTFocusedRegionsManager::Handler KTFocusedRegionsManager::cachingHandler(const QString &imageUuid)
{
    // The forget count is captured now; value() gives 0 for an image never forgotten. An operation
    // made at count 0 that delivers after forgetImage raised it to 1 caches nothing. The QPointer
    // turns the handler into a no-op once the manager is gone.
    return [self = QPointer(this), imageUuid, forgotten = m_forgotten.value(imageUuid)](
               const std::shared_ptr<KTFocusedRegionsStorage> &storage, bool shouldCache) {
        if (self && shouldCache && storage && self->m_forgotten.value(imageUuid) == forgotten)
            self->m_cache.setObject(imageUuid, storage);
    };
}

void KTFocusedRegionsManager::forgetImage(const QString &imageUuid)
{
    Q_ASSERT(isMainThread());
    ++m_forgotten[imageUuid];
    m_cache.removeObjectForKey(imageUuid);
    // Removed entries keep later requests from joining the old operations, which still deliver to
    // their own handlers.
    m_loadFromDiskOperations.remove(imageUuid);
    m_createOperations.remove(imageUuid);
}

std::shared_ptr<KTFocusedRegionsStorageOperation>
KTFocusedRegionsManager::loadFocusedRegionsFromFileOperationForImageMO(const QString &imageUuid)
{
    auto operation = m_loadFromDiskOperations.value(imageUuid);
    if (isReusable(operation))
        return operation;
    operation = KTLoadFocusedRegionsStorageFromFileOperation::initWithPath(
        focusedRegionsStoragePathForImageMO(imageUuid));
    operation->setCompletionHandler(cachingHandler(imageUuid));
    m_loadFromDiskOperations.insert(imageUuid, operation);
    m_queue.addOperation(operation->queueOperation());
    return operation;
}

std::shared_ptr<KTFocusedRegionsStorageOperation>
KTFocusedRegionsManager::createFocusedRegionsStorageOperationForImageMO(const QString &imageUuid,
                                                                        const QString &imagePath)
{
    auto operation = m_createOperations.value(imageUuid);
    if (isReusable(operation))
        return operation;
    operation = KTCreateFocusedRegionsStorageOperation::initWithImageAtPath(
        imagePath, focusedRegionsStoragePathForImageMO(imageUuid));
    operation->setCompletionHandler(cachingHandler(imageUuid));
    // A cancelled build deletes its file only while no newer build for the image is registered:
    // that one writes the same path.
    operation->setHasNewerOperation([self = QPointer(this), imageUuid, weak = std::weak_ptr(operation)] {
        // Weak, so the operation does not own itself. With the manager gone this reports no newer
        // build; an entry removed by forgetImage reads as null, which differs from the operation.
        return self && self->m_createOperations.value(imageUuid) != weak.lock();
    });
    m_createOperations.insert(imageUuid, operation);
    m_queue.addOperation(operation->queueOperation());
    return operation;
}

void KTFocusedRegionsManager::setFocusedRegionsVisible(bool visible)
{
    Q_ASSERT(isMainThread());
    if (visible == m_focusedRegionsVisible)
        return;
    m_focusedRegionsVisible = visible;
    emit focusedRegionsVisibleChanged(visible);
    // Turning one overlay on turns the other off; the nested call gets false and so does not call
    // back here.
    if (visible)
        setFocusPointLatticeVisible(false);
    adjustFocusedRegionsOperationsPriority();
}

void KTFocusedRegionsManager::setFocusPointLatticeVisible(bool visible)
{
    Q_ASSERT(isMainThread());
    if (visible == m_focusPointLatticeVisible)
        return;
    m_focusPointLatticeVisible = visible;
    emit focusPointLatticeVisibleChanged(visible);
    if (visible)
        setFocusedRegionsVisible(false);
    adjustFocusedRegionsOperationsPriority();
}

void KTFocusedRegionsManager::adjustFocusedRegionsOperationsPriority()
{
    // The dictionaries hold every operation that can still be waiting: an entry is replaced
    // only once its operation has delivered or was cancelled (a cancelled one that started still
    // delivers to the handlers it has, but its priority no longer matters).
    for (const auto &operation : std::as_const(m_loadFromDiskOperations)) {
        // Only operations still due to deliver have their priority reset.
        if (operation->willDeliver())
            operation->setDefaultQueuePriorityIfNeed();
    }
    for (const auto &operation : std::as_const(m_createOperations)) {
        if (operation->willDeliver())
            operation->setDefaultQueuePriorityIfNeed();
    }
}

void KTFocusedRegionsManager::deleteStoragesForImages(const QStringList &imageUuids)
{
    Q_ASSERT(isMainThread());
    for (const QString &uuid : imageUuids) {
        // Cancelled entries stay in the maps; isReusable rejects them, so the next request queues
        // a new operation.
        if (auto load = m_loadFromDiskOperations.value(uuid))
            load->queueOperation()->cancel();
        if (auto create = m_createOperations.value(uuid))
            create->queueOperation()->cancel();
        const QString path = focusedRegionsStoragePathForImageMO(uuid);
        if (QFileInfo::exists(path))
            QFile::remove(path);
    }
}

void KTFocusedRegionsManager::imagesDidChange(const QList<KTImageMO *> &deletedImages)
{
    QStringList uuids;
    for (const KTImageMO *image : deletedImages) {
        const QString uuid = image->uuid();
        // Images with an empty uuid are skipped.
        if (!uuid.isEmpty())
            uuids.append(uuid);
    }
    if (!uuids.isEmpty())
        deleteStoragesForImages(uuids);
}

QString KTFocusedRegionsManager::focusedRegionsStoragePathForImageMO(const QString &imageUuid)
{
    return KTFilesManager::sharedManager().focusedRegionsCachePathForImageWidthUIID(imageUuid);
}

#include "KTEntitiesManager.h"

#include "KTDispatch.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTOperationQueue.h"
#include "KTThumbnailEntity.h"
#include "KTThumbnailEntityHelper.h"

#include <QHash>
#include <QSet>
#include <QStringBuilder>

#include <mutex>

#include <unistd.h>

namespace {

/// The last step of the thumbnail ladder that a view may ask for (a side of 24,300 pixels).
constexpr double kLargestThumbnailSize = 24300;

/// The images whose files changed, and how often; only ever grows, by one entry per changed image.
struct FileGenerations
{
    std::mutex mutex;
    QHash<QString, quint64> generations;
};

FileGenerations &fileGenerations()
{
    static FileGenerations s_generations;
    return s_generations;
}

/// The entity files this process wrote and has not deleted since, by path: the operations of
/// entities on file are queued ahead of those to make, and the main thread cannot look at the
/// files (a lookup waited up to 90 ms on a disk busy with the writes of other entities).
struct WrittenFiles
{
    std::mutex mutex;
    QSet<QString> paths;
};

WrittenFiles &writtenFiles()
{
    static WrittenFiles s_files;
    return s_files;
}

bool isWritten(const QString &path)
{
    WrittenFiles &files = writtenFiles();
    const std::lock_guard lock(files.mutex);
    return files.paths.contains(path);
}

} // namespace

KTEntitiesManager &KTEntitiesManager::sharedManager()
{
    Q_ASSERT(isMainThread());
    static KTEntitiesManager manager(KTOperationQueue::sharedQueue());
    return manager;
}

KTEntitiesManager::KTEntitiesManager(KTOperationQueue &queue) : m_queue(queue) {}

KTEntitiesManager::~KTEntitiesManager() = default;

std::optional<KTEntitiesManagerCallbackID>
KTEntitiesManager::obtainEntityOfClass(const KTEntityClass &entityClass, const QString &imageUuid,
                                       const QString &imagePath, const QVariantMap &parameters,
                                       Callback callback)
{
    Q_ASSERT(isMainThread());
    const QString key = keyForEntityOfClass(entityClass, imageUuid, parameters);
    if (std::shared_ptr<KTEntity> cached = m_entitiesCache.objectForKey(key)) {
        if (callback)
            callback(cached);
        return std::nullopt;
    }
    const auto operation = operationFor(key, entityClass, imageUuid, imagePath, parameters);
    return KTEntitiesManagerCallbackID{key, operation->addCallback(std::move(callback))};
}

std::optional<KTEntitiesManagerCallbackID>
KTEntitiesManager::prefetchEntityOfClass(const KTEntityClass &entityClass, const QString &imageUuid,
                                         const QString &imagePath, const QVariantMap &parameters)
{
    Q_ASSERT(isMainThread());
    const QString key = keyForEntityOfClass(entityClass, imageUuid, parameters);
    if (m_entitiesCache.contains(key))
        return std::nullopt;
    const auto operation = operationFor(key, entityClass, imageUuid, imagePath, parameters);
    return KTEntitiesManagerCallbackID{key, operation->addCallback({}, KTObtainEntityOperation::Want::Soon)};
}

std::shared_ptr<KTEntity> KTEntitiesManager::cachedEntityOfClass(const KTEntityClass &entityClass,
                                                                 const QString &imageUuid,
                                                                 const QVariantMap &parameters)
{
    Q_ASSERT(isMainThread());
    return m_entitiesCache.objectForKey(keyForEntityOfClass(entityClass, imageUuid, parameters));
}

bool KTEntitiesManager::isEntityInTheMaking(const KTEntityClass &entityClass, const QString &imageUuid,
                                            const QVariantMap &parameters) const
{
    Q_ASSERT(isMainThread());
    const std::shared_ptr<KTObtainEntityOperation> operation =
        m_operations.value(keyForEntityOfClass(entityClass, imageUuid, parameters));
    return operation && !operation->hasDelivered() && !operation->isCancelled();
}

std::shared_ptr<KTObtainEntityOperation> KTEntitiesManager::operationFor(const QString &key,
                                                                         const KTEntityClass &entityClass,
                                                                         const QString &imageUuid,
                                                                         const QString &imagePath,
                                                                         const QVariantMap &parameters)
{
    std::shared_ptr<KTObtainEntityOperation> operation = m_operations.value(key);
    // A run that has delivered, or was cancelled before it started, will never call back.
    if (operation && !operation->hasDelivered() && !operation->isCancelled())
        return operation;
    const QString entityPath = pathForEntityOfClass(entityClass, imageUuid, parameters);
    operation = KTObtainEntityOperation::initWithImageAtPath(imagePath, entityPath, entityClass, parameters,
                                                             isWritten(entityPath));
    operation->setImageFileCheck([imageUuid, generation = imageFileGeneration(imageUuid)] {
        return imageFileGeneration(imageUuid) == generation;
    });
    operation->setFileQueue(&m_queue);
    operation->setFileWrittenCallback([](const QString &path) {
        WrittenFiles &files = writtenFiles();
        const std::lock_guard lock(files.mutex);
        files.paths.insert(path);
    });
    operation->setCompletionCallback([alive = std::weak_ptr(m_alive), this, key,
                                      made = operation.get()](const std::shared_ptr<KTEntity> &entity) {
        if (!entity || !alive.lock())
            return;
        // An operation forgotten meanwhile (its image's file changed) keeps nothing.
        const auto it = m_operations.constFind(key);
        if (it != m_operations.cend() && it->get() == made)
            m_entitiesCache.setObject(key, entity, entity->cost());
    });
    // Keys carry the record's uuid, new every session: an operation kept after its end would
    // never be asked for again.
    operation->setEndCallback([alive = std::weak_ptr(m_alive), this, key, ended = operation.get()] {
        if (!alive.lock())
            return;
        const auto it = m_operations.constFind(key);
        if (it != m_operations.cend() && it->get() == ended)
            m_operations.erase(it);
    });
    m_operations.insert(key, operation);
    m_queue.addOperation(operation->queueOperation());
    return operation;
}

void KTEntitiesManager::forgetEntitiesOfImage(const QString &imageUuid)
{
    Q_ASSERT(isMainThread());
    if (imageUuid.isEmpty())
        return;
    const QString prefix = imageUuid + QLatin1Char('_');
    m_entitiesCache.removeObjectsWithKeyPrefix(prefix);
    for (auto it = m_operations.begin(); it != m_operations.end();) {
        if (it.key().startsWith(prefix))
            it = m_operations.erase(it);
        else
            ++it;
    }
}

quint64 KTEntitiesManager::imageFileGeneration(const QString &imageUuid)
{
    FileGenerations &files = fileGenerations();
    const std::lock_guard lock(files.mutex);
    return files.generations.value(imageUuid);
}

void KTEntitiesManager::deleteEntityFilesOfImage(const QString &imageUuid)
{
    if (imageUuid.isEmpty())
        return;
    {
        // Before the files go: an operation that writes after this sees the change and removes
        // its file again.
        FileGenerations &files = fileGenerations();
        const std::lock_guard lock(files.mutex);
        ++files.generations[imageUuid];
    }
    const KTEntityClass &thumbnail = KTEntityClass::of<KTThumbnailEntity>();
    // Every size of the ladder a request can round up to.
    for (double size = kMinThumbnailSize; size <= kLargestThumbnailSize;
         size = KTThumbnailEntityHelper::apropriateSizeForSize(size + 1)) {
        const QString path = pathForEntityOfClass(thumbnail, imageUuid, {{kThumbnailSizeKey, size}});
        ::unlink(KTFileName::encode(path).constData());
        WrittenFiles &files = writtenFiles();
        const std::lock_guard lock(files.mutex);
        files.paths.remove(path);
    }
}

void KTEntitiesManager::cancelCallbackWithID(const std::optional<KTEntitiesManagerCallbackID> &token)
{
    if (auto operation = operationForID(token))
        operation->removeCallbackWithID(token->callbackID);
}

void KTEntitiesManager::activateCallbackWithID(const std::optional<KTEntitiesManagerCallbackID> &token)
{
    if (auto operation = operationForID(token))
        operation->activateCallbackWithID(token->callbackID);
}

void KTEntitiesManager::deactivateCallbackWithID(const std::optional<KTEntitiesManagerCallbackID> &token)
{
    if (auto operation = operationForID(token))
        operation->deactivateCallbackWithID(token->callbackID);
}

QString KTEntitiesManager::keyForEntityOfClass(const KTEntityClass &entityClass, const QString &imageUuid,
                                               const QVariantMap &parameters)
{
    // Built in one allocation: every cell asks for two keys each time it is bound.
    const QString suffix = entityClass.pathSuffix ? entityClass.pathSuffix(parameters) : QString();
    if (suffix.isEmpty())
        return imageUuid % QLatin1Char('_') % entityClass.name;
    return imageUuid % QLatin1Char('_') % entityClass.name % QLatin1Char('_') % suffix;
}

QString KTEntitiesManager::pathForEntityOfClass(const KTEntityClass &entityClass, const QString &imageUuid,
                                                const QVariantMap &parameters)
{
    return KTFilesManager::sharedManager().entitiesDirectoryPath() + QLatin1Char('/') +
           keyForEntityOfClass(entityClass, imageUuid, parameters);
}

std::shared_ptr<KTObtainEntityOperation>
KTEntitiesManager::operationForID(const std::optional<KTEntitiesManagerCallbackID> &token) const
{
    Q_ASSERT(isMainThread());
    if (!token)
        return nullptr;
    return m_operations.value(token->operationKey);
}

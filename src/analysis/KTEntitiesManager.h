#pragma once

#include "KTEntitiesManagerCallbackID.h"
#include "KTEntity.h"
#include "KTMemoryCache.h"
#include "KTObtainEntityOperation.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class KTOperationQueue;

/// Hands entities (thumbnails) to the views through callbacks: from its memory cache, else from
/// the entity's file in the "Entities" folder, else made from the image and written there (after
/// the callbacks have it: see KTObtainEntityOperation). At most one operation per entity key is
/// pending; every view asking for that entity joins it, and an operation is forgotten as soon as
/// it is over, or cancelled when the last view waiting for it withdraws before it started. A
/// grid also has the entities of the pages around its visible area made ahead (prefetch), so that
/// its cells find them in the cache when they come into view.
///
/// Images are given as plain values, the record's uuid and file path, so that callers need not
/// hand over catalogue records.
///
/// Memory: the cache holds at most 100,000,000 bytes of thumbnails (JPEG data and decoded
/// pixels) and kDefaultCountLimit entities; smallest-size thumbnails cost nothing and are bounded
/// by the count alone.
///
/// Threading: main thread only. Work runs on the operation queue; callbacks always run on the
/// main thread, later, except for a cache hit, which calls back before obtainEntityOfClass
/// returns. The main thread never waits on an operation.
class KTEntitiesManager
{
public:
    using Callback = KTObtainEntityOperation::Callback;
    static constexpr int64_t kTotalCostLimit = 100'000'000;
    static constexpr int kDefaultCountLimit = 2000;

    static KTEntitiesManager &sharedManager();

    /// A manager whose operations run on `queue` (tests give their own).
    explicit KTEntitiesManager(KTOperationQueue &queue);
    /// Pending operations still run and call their callbacks, but touch no manager.
    ~KTEntitiesManager();
    KTEntitiesManager(const KTEntitiesManager &) = delete;
    KTEntitiesManager &operator=(const KTEntitiesManager &) = delete;

    /// Asks for the entity of `entityClass` for the image (`imageUuid`, `imagePath`) and
    /// `parameters`. On a cache hit calls `callback` at once and returns nullopt; otherwise
    /// returns the token of the callback, which is called once on the main thread with the entity,
    /// or with null when neither file nor image gives one (nothing is then cached or written).
    std::optional<KTEntitiesManagerCallbackID>
    obtainEntityOfClass(const KTEntityClass &entityClass, const QString &imageUuid, const QString &imagePath,
                        const QVariantMap &parameters, Callback callback);

    /// Has the entity made (or loaded from its file) ahead of a view that will soon show it, at a
    /// priority below every view on screen, and kept in the memory cache once delivered. Returns
    /// the token to withdraw it with (which cancels the work when nobody else waits for it), or
    /// nullopt when the entity is already cached.
    std::optional<KTEntitiesManagerCallbackID> prefetchEntityOfClass(const KTEntityClass &entityClass,
                                                                     const QString &imageUuid,
                                                                     const QString &imagePath,
                                                                     const QVariantMap &parameters);

    /// The entity in the memory cache, or null; asks for nothing.
    std::shared_ptr<KTEntity> cachedEntityOfClass(const KTEntityClass &entityClass, const QString &imageUuid,
                                                  const QVariantMap &parameters);

    /// True while an operation for the entity is queued or running (a prefetch, or another
    /// view's request): asking for it now adds no work.
    bool isEntityInTheMaking(const KTEntityClass &entityClass, const QString &imageUuid,
                             const QVariantMap &parameters) const;

    /// The same with the entity already cast to `Entity`.
    template <typename Entity>
    std::optional<KTEntitiesManagerCallbackID>
    obtainEntityOfClass(const QString &imageUuid, const QString &imagePath, const QVariantMap &parameters,
                        std::function<void(const std::shared_ptr<Entity> &)> callback)
    {
        return obtainEntityOfClass(KTEntityClass::of<Entity>(), imageUuid, imagePath, parameters,
                                   [callback = std::move(callback)](const std::shared_ptr<KTEntity> &entity) {
                                       if (callback)
                                           callback(std::static_pointer_cast<Entity>(entity));
                                   });
    }

    // A withdrawn callback is never called. A token whose key now belongs to a newer operation,
    // or that is empty, is ignored.
    void cancelCallbackWithID(const std::optional<KTEntitiesManagerCallbackID> &token);
    void activateCallbackWithID(const std::optional<KTEntitiesManagerCallbackID> &token);
    void deactivateCallbackWithID(const std::optional<KTEntitiesManagerCallbackID> &token);

    /// "<uuid>_<class name>", followed by "_<suffix>" when the class's suffix is not empty.
    static QString keyForEntityOfClass(const KTEntityClass &entityClass, const QString &imageUuid,
                                       const QVariantMap &parameters);
    /// The entity file: the entities folder plus the key.
    static QString pathForEntityOfClass(const KTEntityClass &entityClass, const QString &imageUuid,
                                        const QVariantMap &parameters);

    /// Forgets the entities of the image `imageUuid`, whose file changed: those in memory, and the
    /// operations at work for them, which deliver to the callbacks they have but leave nothing in
    /// memory; the next request makes them anew (see deleteEntityFilesOfImage for the files).
    void forgetEntitiesOfImage(const QString &imageUuid);
    /// Deletes the thumbnail files of the image `imageUuid` at every ladder size, its file having
    /// changed: an entity made from the old file and written after this leaves no file either.
    /// Any thread.
    static void deleteEntityFilesOfImage(const QString &imageUuid);
    /// How many times the entity files of `imageUuid` were deleted for a change of its file. Any
    /// thread.
    static quint64 imageFileGeneration(const QString &imageUuid);

    /// The operation under the token's key; null for an empty token or an unknown key.
    std::shared_ptr<KTObtainEntityOperation>
    operationForID(const std::optional<KTEntitiesManagerCallbackID> &token) const;

    KTMemoryCache<KTEntity> &entitiesCache() { return m_entitiesCache; }
    /// Entity key to the operation at work for it; an operation leaves once it has delivered or
    /// was cancelled before it ran, so the map holds only pending work.
    const QHash<QString, std::shared_ptr<KTObtainEntityOperation>> &operations() const
    {
        return m_operations;
    }

private:
    /// The operation at work for `key`, made and queued when there is none.
    std::shared_ptr<KTObtainEntityOperation> operationFor(const QString &key,
                                                          const KTEntityClass &entityClass,
                                                          const QString &imageUuid, const QString &imagePath,
                                                          const QVariantMap &parameters);

    KTOperationQueue &m_queue;
    QHash<QString, std::shared_ptr<KTObtainEntityOperation>> m_operations;
    KTMemoryCache<KTEntity> m_entitiesCache{kTotalCostLimit, kDefaultCountLimit};
    // Completions hold it weakly: an operation that delivers after the manager is gone
    // touches nothing of it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

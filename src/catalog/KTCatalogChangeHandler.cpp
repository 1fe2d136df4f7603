/*
 * Keeps lazily fetched lists of images, sources, image groups and time groups from an object
 * context, and turns the context's change reports into notifications posted in the sender's name.
 * A list is fetched on its first read and dropped whenever a change, a new sort key, a new
 * direction or a new filter could make it stale, so the next read fetches it again. Each change
 * report also goes to the filtered-images helper and, while the context lives, to the sync
 * tracker. attach() must come before any read: until then every list reads as empty.
 */
#include "KTCatalogChangeHandler.h"

#include "KTCatalogModel.h"
#include "KTDispatch.h"
#include "KTFolderMO.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"
#include "KTTimeGroupMO.h"

namespace {

// The cached list, fetched first when there is none. Without a context it stays nil, so the
// next read tries again.
template <typename T>
QList<T *> cachedList(std::optional<QList<T *>> &cache, const std::weak_ptr<KTObjectContext> &weakContext,
                      const KTFetchRequest &request)
{
    // Only an absent cache triggers a fetch; a fetch that found nothing is cached as an empty list
    // and is not repeated until something drops it.
    if (!cache) {
        const std::shared_ptr<KTObjectContext> context = weakContext.lock();
        // An expired or never-attached context returns empty without filling the cache, so the
        // next read tries again.
        if (!context)
            return {};
        cache = context->fetchAs<T>(request);
    }
    return *cache;
}

} // namespace

KTCatalogChangeHandler::KTCatalogChangeHandler(QObject *sender)
    : m_sender(sender), m_filtered(sender), m_imagesSortKey(kImageNameValueKey)
{}

KTCatalogChangeHandler::~KTCatalogChangeHandler() = default;

void KTCatalogChangeHandler::attach(const std::shared_ptr<KTObjectContext> &context)
{
    Q_ASSERT(isMainThread());
    m_context = context;
    m_filtered.setContext(context);
    // The sync tracker starts from every image whose external GUID is set, before any change
    // report reaches it.
    m_syncTracker.updateAutosyncParametersForImages(context->fetchAs<KTImageMO>(
        {kImageEntityName, KTKeyPath(kImageExternalGUIDValueKey).isNotNil(), {}}));
    m_observation = context->addObjectsDidChangeObserver(
        [this](const KTObjectsDidChange &change) { managedObjectContextObjectsDidChange(change); });
}

QList<KTImageMO *> KTCatalogChangeHandler::images()
{
    Q_ASSERT(isMainThread());
    const KTSortOrder order = m_sortImagesAscending ? KTSortOrder::Ascending : KTSortOrder::Descending;
    return cachedList(m_images, m_context,
                      {kImageEntityName,
                       m_imagesFilter.value_or(KTPredicate()),
                       {KTSortDescriptor(m_imagesSortKey, order)}});
}

QList<KTFolderMO *> KTCatalogChangeHandler::sources()
{
    Q_ASSERT(isMainThread());
    return cachedList(m_sources, m_context,
                      {kFolderEntityName, {}, {KTSortDescriptor(kFolderAddedDateValueKey)}});
}

QList<KTImageGroupMO *> KTCatalogChangeHandler::groups()
{
    Q_ASSERT(isMainThread());
    return cachedList(m_groups, m_context, {kImageGroupEntityName, {}, {}});
}

QList<KTTimeGroupMO *> KTCatalogChangeHandler::timeGroups()
{
    Q_ASSERT(isMainThread());
    return cachedList(m_timeGroups, m_context, {kTimeGroupEntityName, {}, {}});
}

void KTCatalogChangeHandler::setImagesSortDescriptionKey(const QString &key)
{
    // Only a real change drops the list and posts, so setting the same key twice posts once.
    if (key == m_imagesSortKey)
        return;
    m_imagesSortKey = key;
    cleanImagesList();
}

void KTCatalogChangeHandler::setSortImagesAscending(bool ascending)
{
    if (ascending == m_sortImagesAscending)
        return;
    m_sortImagesAscending = ascending;
    cleanImagesList();
}

void KTCatalogChangeHandler::setImagesFilter(const std::optional<KTPredicate> &filter)
{
    // Two filters count as the same when both are absent, or both are present and isSameAs()
    // agrees; absent against present is always a change.
    const bool same =
        filter.has_value() == m_imagesFilter.has_value() && (!filter || filter->isSameAs(*m_imagesFilter));
    if (same)
        return;
    m_imagesFilter = filter;
    cleanImagesList();
}

void KTCatalogChangeHandler::cleanImagesList()
{
    // The cache goes before the post, so an observer that calls images() in response gets a fresh
    // fetch with the new order or filter.
    m_images.reset();
    post(KTImagesListDidChangeInfo::name(), KTImagesListDidChangeInfo::userInfo());
}

void KTCatalogChangeHandler::cleanGroups()
{
    m_groups.reset();
    post(KTImageGroupsDidChangeInfo::name());
}

void KTCatalogChangeHandler::cleanGroups(const QList<KTImageGroupMO *> &inserted,
                                         const QList<KTImageGroupMO *> &deleted)
{
    m_groups.reset();
    post(KTImageGroupsDidChangeInfo::name(), KTImageGroupsDidChangeInfo::userInfo(inserted, deleted));
}

void KTCatalogChangeHandler::cleanTimeGroups()
{
    m_timeGroups.reset();
    post(KTTimeGroupsDidChangeInfo::name());
}

void KTCatalogChangeHandler::managedObjectContextObjectsDidChange(const KTObjectsDidChange &change)
{
    Q_ASSERT(isMainThread());
    QList<KTImageMO *> addedImages;
    QList<KTImageMO *> deletedImages;
    QList<KTFolderMO *> addedSources;
    QList<KTFolderMO *> deletedSources;
    QList<KTImageGroupMO *> insertedGroups;
    QList<KTImageGroupMO *> deletedGroups;
    bool timeGroupsChanged = false;
    // Buckets objects by entity name; time groups only raise a flag, since their cache is dropped
    // whole, and other entities are ignored.
    const auto sort = [&](const QList<KTStoreObject *> &objects, QList<KTImageMO *> &images,
                          QList<KTFolderMO *> &sources, QList<KTImageGroupMO *> &groups) {
        for (KTStoreObject *object : objects) {
            const QString &entity = object->entity().name();
            if (entity == kImageEntityName)
                images.append(static_cast<KTImageMO *>(object));
            else if (entity == kFolderEntityName)
                sources.append(static_cast<KTFolderMO *>(object));
            else if (entity == kImageGroupEntityName)
                groups.append(static_cast<KTImageGroupMO *>(object));
            else if (entity == kTimeGroupEntityName)
                timeGroupsChanged = true;
        }
    };
    // Deleted and inserted objects go to separate lists, so one report can both drop and add
    // images.
    sort(change.deleted, deletedImages, deletedSources, deletedGroups);
    sort(change.inserted, addedImages, addedSources, insertedGroups);

    if (!addedImages.isEmpty() || !deletedImages.isEmpty()) {
        // The images notification also carries the added and deleted sources, even when no source
        // changed.
        cleanImagesList();
        post(KTImagesChangedInfo::name(),
             KTImagesChangedInfo::userInfo(addedImages, deletedImages, addedSources, deletedSources));
    }
    if (!addedSources.isEmpty() || !deletedSources.isEmpty()) {
        m_sources.reset();
        post(KTSourcesChangedInfo::name(), KTSourcesChangedInfo::userInfo(addedSources, deletedSources));
    }

    // Only updated images matter here; updates to sources or groups leave their caches as they
    // are.
    QList<KTImageMO *> updatedImages;
    for (KTStoreObject *object : change.updated) {
        if (object->entity().name() == kImageEntityName)
            updatedImages.append(static_cast<KTImageMO *>(object));
    }

    // Runs on every report, even one with all three lists empty.
    m_filtered.validateFilteredImages(addedImages, deletedImages, updatedImages);

    if (!insertedGroups.isEmpty() || !deletedGroups.isEmpty())
        cleanGroups(insertedGroups, deletedGroups);
    if (timeGroupsChanged)
        cleanTimeGroups();

    // A context that has gone skips the tracker but still lets the notifications below be posted.
    if (const std::shared_ptr<KTObjectContext> context = m_context.lock())
        m_syncTracker.trackChange(*context, addedImages, deletedImages, updatedImages);

    // Updated images are posted last, after every cache this report affects has been dropped.
    if (!updatedImages.isEmpty())
        post(KTImagesUpdatedInfo::name(), KTImagesUpdatedInfo::userInfo(updatedImages));
}

void KTCatalogChangeHandler::post(const QString &name, const QVariantMap &userInfo)
{
    KTNotificationCenter::defaultCenter().post(name, m_sender.data(), userInfo);
}

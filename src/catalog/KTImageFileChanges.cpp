#include "KTImageFileChanges.h"

#include "KTCatalogModel.h"
#include "KTCatalogNotifications.h"
#include "KTDispatch.h"
#include "KTFileExistenceMonitor.h"
#include "KTDecodeFailure.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTImageFileCheck.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTNonUndoableChanges.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"
#include "KTRecordRef.h"
#include "KTSerialQueue.h"
#include "KTTaskNotifications.h"
#include "KTTasksNotifier.h"

#include <QFileInfo>
#include <QPointer>

#include <utility>
#include <vector>

namespace {

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QString();
}

struct Checked
{
    KTRecordRef<KTImageMO> record;
    QString path;
    KTFileState state;
};

struct Reloaded
{
    KTRecordRef<KTImageMO> record;
    QString uuid;
    QString path;
    QVariantMap attributes;
    std::optional<quint64> fileNumber;
    /// Why the new file cannot be shown, as the import tells it; empty when it can.
    QString problem;
};

} // namespace

KTImageFileChanges::KTImageFileChanges(KTImageStorage &storage)
    : QObject(&storage), m_storage(storage),
      m_queue(std::make_unique<KTSerialQueue>(QStringLiteral("image file changes")))
{
    Q_ASSERT(isMainThread());
    connect(&KTFileExistenceMonitor::sharedMonitor(), &KTFileExistenceMonitor::imageFilesChanged, this,
            [this](const QList<KTImageMO *> &images) {
                QList<KTImageMO *> ours;
                for (KTImageMO *image : images) {
                    if (isOfThisCatalogue(image))
                        ours.append(image);
                }
                reloadImages(ours);
            });
    m_imagesObserver = KTNotificationCenter::defaultCenter().addObserver(
        kImagesDidChangeNotification, &storage, [this](const KTNotification &) { scheduleWatchUpdate(); });
    m_groupingObserver = KTNotificationCenter::defaultCenter().addObserver(
        KTTaskDidFinishInfo::name(), &storage, [this](const KTNotification &notification) {
            if (KTTaskDidFinishInfo::taskName(notification.userInfo) != kGrouppingImagesByTimeTaskName ||
                !std::exchange(m_searchAfterGrouping, false))
                return;
            m_storage.findImagesDuplicatesWithSimilarityLevel(m_storage.accuracyLevel(), m_storage.timeRange());
        });
    m_folderTimer.setSingleShot(true);
    m_folderTimer.setInterval(kFolderSettleMs);
    m_folderTimer.callOnTimeout(this, [this] { checkChangedFolders(); });
    m_watchTimer.setSingleShot(true);
    m_watchTimer.setInterval(kWatchUpdateMs);
    m_watchTimer.callOnTimeout(this, [this] { updateWatchedFolders(); });
    // A session the store opened with is watched too, not only images imported from now on.
    scheduleWatchUpdate();
}

KTImageFileChanges::~KTImageFileChanges()
{
    if (m_watcher)
        m_watcher->setDelegate(nullptr);
}

bool KTImageFileChanges::isOfThisCatalogue(const KTImageMO *image) const
{
    return image && !image->isDeleted() && image->context() == m_storage.managedObjectContext().get();
}

// ---- The folder watcher ----

void KTImageFileChanges::scheduleWatchUpdate()
{
    // One update for the many changes of a load, however many slices it arrives in; not pushed
    // back by later changes.
    if (!m_watchTimer.isActive())
        m_watchTimer.start();
}

void KTImageFileChanges::updateWatchedFolders()
{
    Q_ASSERT(isMainThread());
    m_watchTimer.stop();
    // Only the paths are read here (the records are the main thread's); their folders are worked
    // out and watched on the file queue, where a busy disk held the watches up to 70 ms. Unsorted:
    // the order does not matter here, and the sorted list would be made for nothing.
    QStringList paths;
    for (const KTImageMO *image :
         m_storage.managedObjectContext()->fetchAs<KTImageMO>({kImageEntityName, {}, {}}))
        paths.append(image->path());
    if (!m_watcher) {
        m_watcher = std::make_unique<::VDKQueue>();
        m_watcher->setDelegate(this);
    }
    // The queue runs one update at a time, in order, and owns what is watched; the main thread
    // hears of it after.
    m_queue->async([self = QPointer(this), paths = std::move(paths), watcher = m_watcher.get(),
                    watched = m_queueWatchedFolders]() mutable {
        QSet<QString> folders;
        for (const QString &path : std::as_const(paths)) {
            const QString folder = folderOf(path);
            if (!folder.isEmpty())
                folders.insert(folder);
        }
        for (const QString &folder : std::as_const(*watched)) {
            if (!folders.contains(folder))
                watcher->removePath(folder);
        }
        QSet<QString> now;
        for (const QString &folder : std::as_const(folders)) {
            // A file renamed over another is an entry of the folder written; a file saved in
            // place, or one whose time was touched, an entry changed.
            if (watched->contains(folder) ||
                watcher->addPath(folder, kVDKQueueNotifyAboutWrite | kVDKQueueNotifyAboutEntryChange))
                now.insert(folder);
        }
        *watched = now;
        postToMain([self, now] {
            if (!self)
                return;
            self->m_watchedFolders = now;
            emit self->foldersWatched();
        });
    });
}

QStringList KTImageFileChanges::watchedFolders() const
{
    QStringList folders(m_watchedFolders.cbegin(), m_watchedFolders.cend());
    folders.sort();
    return folders;
}

void KTImageFileChanges::VDKQueue(::VDKQueue *, const QString &, const QString &path)
{
    if (!m_watchedFolders.contains(path))
        return;
    m_changedFolders.insert(path);
    if (!m_folderTimer.isActive())
        m_folderTimer.start();
}

void KTImageFileChanges::checkChangedFolders()
{
    const QSet<QString> folders = std::exchange(m_changedFolders, {});
    QList<KTImageMO *> images;
    for (KTImageMO *image : m_storage.images()) {
        if (folders.contains(folderOf(image->path())))
            images.append(image);
    }
    checkImages(images);
}

// ---- Checking and reading again ----

void KTImageFileChanges::checkImages(const QList<KTImageMO *> &images)
{
    Q_ASSERT(isMainThread());
    std::vector<Checked> checked;
    for (KTImageMO *image : images) {
        if (isOfThisCatalogue(image) && !image->path().isEmpty())
            checked.push_back({image, image->path(), {}});
    }
    if (checked.empty())
        return;
    m_queue->async([self = QPointer(this), checked = std::move(checked)]() mutable {
        for (Checked &entry : checked)
            entry.state = KTFileExistenceMonitor::fileState(entry.path);
        postToMain([self, checked = std::move(checked)] {
            if (!self)
                return;
            QList<KTImageMO *> changed;
            for (const Checked &entry : checked) {
                KTImageMO *image = entry.record.get();
                if (image && image->path() == entry.path && entry.state.exists &&
                    KTFileExistenceMonitor::fileDiffers(*image, entry.state))
                    changed.append(image);
            }
            self->reloadImages(changed);
        });
    });
}

void KTImageFileChanges::reloadImages(const QList<KTImageMO *> &images)
{
    Q_ASSERT(isMainThread());
    std::vector<Reloaded> reloaded;
    QStringList uuids;
    QStringList paths;
    for (KTImageMO *image : images) {
        if (!isOfThisCatalogue(image) || image->path().isEmpty() || image->uuid().isEmpty() ||
            m_reloading.contains(image->uuid()))
            continue;
        m_reloading.insert(image->uuid());
        reloaded.push_back({image, image->uuid(), image->path(), {}, {}});
        uuids.append(image->uuid());
        paths.append(image->path());
    }
    if (reloaded.empty())
        return;
    const KTSessionHooks hooks = m_storage.sessionHooks();
    m_queue->async([self = QPointer(this), reloaded = std::move(reloaded), hooks, uuids, paths]() mutable {
        // What was made from the old files goes before the records change: a view that asks for
        // a thumbnail after hearing of the change must not find the old one.
        if (hooks.forgetImageFilesOnDisk)
            hooks.forgetImageFilesOnDisk(uuids, paths);
        for (Reloaded &entry : reloaded) {
            KTDecodeFailure failure;
            entry.attributes = KTFilesManager::imageAttributesAtPath(entry.path);
            entry.fileNumber = KTFilesManager::fileNumberForPath(entry.path);
            // The new file is judged as an import judges it.
            if (failure.problem() != KTImageFileCheck::Problem::None)
                entry.problem = KTImageFileCheck::reason(failure.problem());
            else if (!entry.attributes.isEmpty())
                entry.problem = KTImageFileCheck::reason(KTImageFileCheck::importedFileProblem(
                    entry.path, entry.attributes.value(QLatin1String(kImageIsRawKey)).toBool()
                                    ? KTImageFileCheck::FileKind::Raw
                                    : KTImageFileCheck::FileKind::Image));
        }
        postToMain([self, reloaded = std::move(reloaded), hooks] {
            if (!self)
                return;
            QStringList changedUuids;
            QStringList changedPaths;
            QList<KTBrokenImage> unreadable;
            bool undecided = false;
            // The file changed on disk, not by the user's hand: nothing to undo, and the user's own
            // undo and redo steps stay.
            const KTNonUndoableChanges fromDisk(self->m_storage.managedObjectContext().get());
            for (const Reloaded &entry : reloaded) {
                self->m_reloading.remove(entry.uuid);
                KTImageMO *image = entry.record.get();
                // A file gone meanwhile is the existence monitor's; a record moved is another file.
                if (!image || image->isDeleted() || image->path() != entry.path || entry.attributes.isEmpty())
                    continue;
                image->addImageAttributesFromDictionary(entry.attributes);
                image->setImageID(entry.fileNumber);
                // The record stays, with the user's decisions; its views show no picture, and no
                // decode reads more of the file than its headers (KTImageSource's refusal).
                if (!entry.problem.isEmpty())
                    unreadable.append({KTFileName::displayName(QFileInfo(entry.path).fileName()),
                                       entry.problem, KTBrokenImage::Kind::Image, entry.path});
                changedUuids.append(entry.uuid);
                changedPaths.append(entry.path);
                undecided = undecided || !(image->picked().value_or(false) || image->rejected().value_or(false));
            }
            if (changedUuids.isEmpty())
                return;
            if (hooks.forgetImageFilesInMemory)
                hooks.forgetImageFilesInMemory(changedUuids, changedPaths);
            KTImageStorage &storage = self->m_storage;
            // A new file: whatever was told of the old one, its own failure is told.
            storage.forgetBrokenImagesTold(changedPaths);
            KTNotificationCenter::defaultCenter().post(KTImageFilesChangedInfo::name(), &storage,
                                                       KTImageFilesChangedInfo::userInfo(changedUuids, changedPaths));
            // Listed in the missing-images sheet, as an import lists a file it cannot read.
            storage.reportBrokenImages(unreadable);
            // The shooting time may be another: the time groups are made again; and the picture
            // another, so its similar group is searched again (only undecided images are searched),
            // once the grouping has ended: the window follows one task inside another, not two
            // side by side.
            self->m_searchAfterGrouping = self->m_searchAfterGrouping || undecided;
            storage.groupImagesByTimeInterval(storage.timeLineInterval());
            emit self->imagesReloaded(int(changedUuids.size()));
        });
    });
}

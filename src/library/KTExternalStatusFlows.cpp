/*
 * Connects session image records to the external-catalogue manager. Each asynchronous flow (write
 * pass, import, change check) takes a Snapshot of its records, which holds their plain values and
 * their object ids. It runs one manager operation on a serial queue and applies the result on the
 * main thread to the records that still exist. Results are applied inside a KTNonUndoableChanges
 * scope and then flushed with processPendingChanges(), so they are not recorded as user edits. The
 * import for Lightroom records chains into the write pass, while mark/unmark and the trash
 * hand-off call the manager synchronously on the caller's thread.
 */
#include "KTExternalStatusFlows.h"

#include "KTExternalImagesManager.h"
#include "KTFolderMO.h"
#include "KTImageMO.h"
#include "KTNonUndoableChanges.h"
#include "KTObjectContext.h"
#include "KTSerialQueue.h"
#include "KTDispatch.h"

#include <QDebug>
#include <QTimeZone>

namespace {

// Index i of the result is record i, which the bitmask and state lists returned by the manager
// rely on; records are dereferenced, so none may be null.
std::vector<KTExternalImage> externalImages(const QList<KTImageMO *> &images)
{
    std::vector<KTExternalImage> values;
    values.reserve(size_t(images.size()));
    for (const KTImageMO *image : images)
        values.push_back(KTExternalStatusFlows::externalImageFromImageMO(*image));
    return values;
}

// The bitmasks must be index-for-index with the records; only a record whose stored mask differs
// is set, and a record without a mask counts as 0.
void storeSyncStatusBitmasks(const QList<KTImageMO *> &images, const std::vector<quint64> &bitmasks)
{
    Q_ASSERT(bitmasks.size() == size_t(images.size()));
    for (qsizetype index = 0; index < images.size(); ++index) {
        KTImageMO *image = images[index];
        const qint64 bits = qint64(bitmasks[size_t(index)]);
        if (image->syncStatusBitmask().value_or(0) != bits)
            image->setSyncStatusBitmask(bits);
    }
}

// A null context (records without one, or a context already freed) makes this a no-op.
void processPendingChanges(KTObjectContext *context)
{
    if (context)
        context->processPendingChanges();
}

// Only Failed is logged: Busy and ApplicationRunning are expected skips whose bits stay for a
// later pass.
void logFailure(const char *flow, const KTCatalogOutcome &outcome)
{
    if (outcome.status == KTCatalogStatus::Failed)
        qWarning().noquote()
            << QStringLiteral("%1 failed: %2").arg(QLatin1String(flow), outcome.errorMessage);
}

// Posting to the main thread means a completion never runs inside the call that started the flow.
void later(std::function<void()> job)
{
    postToMain(std::move(job));
}

// A flow over no image answers at once, on a later turn, with an empty outcome.
template <typename Completion>
bool answeredForNoImages(const QList<KTImageMO *> &images, const Completion &completion)
{
    if (!images.isEmpty())
        return false;
    // The completion receives a value-initialized outcome; returning true tells the caller to
    // start nothing.
    if (completion)
        later([completion] { completion({}); });
    return true;
}

} // namespace

/// The records of one flow: their values for the queue, and their ids for finding them again on
/// the main thread (a record may be deleted, and freed, while the queue works).
struct KTExternalStatusFlows::Snapshot
{
    // The context is taken from the first record only, so all records are expected to share it;
    // without one, the weak pointer stays empty and resolve() yields only nulls.
    explicit Snapshot(const QList<KTImageMO *> &images) : values(externalImages(images))
    {
        ids.reserve(size_t(images.size()));
        for (const KTImageMO *image : images)
            ids.push_back(image->objectID());
        if (!images.isEmpty() && images.first()->context())
            context = images.first()->context()->shared_from_this();
    }

    /// The records still alive, index for index with the values; null for the others.
    QList<KTImageMO *> resolve() const
    {
        QList<KTImageMO *> images;
        // The context is locked once for the whole lookup so it cannot be freed midway; once it is
        // gone, every entry is null.
        const std::shared_ptr<KTObjectContext> live = context.lock();
        images.reserve(qsizetype(ids.size()));
        for (const KTObjectID &id : ids)
            images.append(live ? live->objectWithIdAs<KTImageMO>(id) : nullptr);
        return images;
    }
    // The temporary lock is released on return, so the pointer is only good while other owners
    // keep the context, and is null once it is gone.
    KTObjectContext *liveContext() const { return context.lock().get(); }

    // Held weakly so that a queued flow does not keep the context alive.
    std::weak_ptr<KTObjectContext> context;
    std::vector<KTObjectID> ids;
    std::vector<KTExternalImage> values;
};

// One serial queue per instance, so flows run one at a time in the order they were started; queued
// jobs capture the manager by address, so it must outlive every flow started here.
KTExternalStatusFlows::KTExternalStatusFlows(const KTExternalImagesManager &manager)
    : m_manager(manager), m_queue(std::make_unique<KTSerialQueue>(QStringLiteral("external catalogues")))
{}

KTExternalStatusFlows::~KTExternalStatusFlows() = default;

template <typename Result>
void KTExternalStatusFlows::run(const std::vector<KTExternalImage> &values,
                                Result (KTExternalImagesManager::*work)(const std::vector<KTExternalImage> &)
                                    const,
                                std::function<void(const Result &)> apply)
{
    // Counted on the calling thread before queuing, so the count is above zero from the moment a
    // flow exists until its apply has run.
    ++*m_pendingFlows;
    m_queue->async([manager = &m_manager, values, work, apply = std::move(apply),
                    alive = std::weak_ptr<bool>(m_alive), pending = std::weak_ptr<int>(m_pendingFlows)] {
        // Runs on the queue's thread, where the manager's blocking database work stays off the
        // main thread; `values` is the job's own copy.
        Result result = (manager->*work)(values);
        postToMain([alive, pending, apply, result = std::move(result)] {
            // Once this object is destroyed, its m_alive pointer expires and the result is dropped
            // without calling `apply`.
            if (!alive.lock())
                return;
            apply(result);
            // After `apply`, so that a flow it chains keeps the count above zero.
            if (const std::shared_ptr<int> count = pending.lock())
                --*count;
        });
    });
}

// Records without a folder get an empty source type and media source, which the manager's grouping
// leaves out.
KTExternalImage KTExternalStatusFlows::externalImageFromImageMO(const KTImageMO &image)
{
    KTExternalImage value;
    value.externalGUID = image.externalGUID();
    if (const KTFolderMO *folder = image.folder()) {
        value.sourceType = folder->type();
        value.mediaSource = folder->mediaSource();
    }
    value.picked = image.picked();
    value.rejected = image.rejected();
    value.syncStatusBitmask = quint64(image.syncStatusBitmask().value_or(0));
    const QDateTime touchTime = image.touchTime();
    if (touchTime.isValid()) {
        // touchTime is stored as seconds since 2001-01-01 00:00 UTC: a touch at 2001-01-01
        // 00:01:30 UTC gives 90.0; an invalid time leaves the value's default.
        static const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        value.touchTime = double(kReferenceDate.msecsTo(touchTime)) / 1000.0;
    }
    return value;
}

// Reduces the outcome to succeeded(); an empty list answers false on a later turn.
void KTExternalStatusFlows::syncImagesStatuses(const QList<KTImageMO *> &images, Completion completion)
{
    if (images.isEmpty()) {
        if (completion)
            later([completion] { completion(false); });
        return;
    }
    syncImagesStatusesWithOutcome(images, [completion](const KTCatalogOutcome &outcome) {
        if (completion)
            completion(outcome.succeeded());
    });
}

void KTExternalStatusFlows::syncImagesStatusesWithOutcome(const QList<KTImageMO *> &images,
                                                          OutcomeCompletion completion)
{
    if (answeredForNoImages(images, completion))
        return;
    // Shared because the apply closure is copied into queue jobs, and it must still find the
    // values and ids after this call returns.
    auto snapshot = std::make_shared<const Snapshot>(images);
    run<KTCatalogWriteResult>(snapshot->values, &KTExternalImagesManager::syncImagesStatuses,
                              [snapshot, completion](const KTCatalogWriteResult &result) {
                                  applyWritePass(*snapshot, result);
                                  if (completion)
                                      completion(result);
                              });
}

// Applies what the pass changed relative to what it wrote, not its raw masks, onto the record's
// current mask, so bits set on the record while the pass ran are kept.
void KTExternalStatusFlows::applyWritePass(const Snapshot &snapshot, const KTCatalogWriteResult &result)
{
    // May be null when the context is gone; resolve() then gives only nulls and the loop skips
    // every record.
    KTObjectContext *context = snapshot.liveContext();
    // Statuses a flow writes are not the user's edits.
    const KTNonUndoableChanges notTheUsers(context);
    const QList<KTImageMO *> records = snapshot.resolve();
    for (qsizetype index = 0; index < records.size(); ++index) {
        KTImageMO *image = records[index];
        if (!image)
            continue;
        const KTExternalImage &written = snapshot.values[size_t(index)];
        // The result's masks are index-for-index with the snapshot values.
        const quint64 after = result.syncStatusBitmasks[size_t(index)];
        // Example: written 48 (16 reject + 32 pick) and returned 0 give cleared 48 and added 0; if
        // the pick changed meanwhile, cleared drops to 16, so a current 48 becomes 32 and the pick
        // waits for the next pass.
        quint64 cleared = written.syncStatusBitmask & ~after;
        const quint64 added = after & ~written.syncStatusBitmask;
        // A decision changed while the pass ran is not the one written: its bit stays for the
        // next pass.
        if (image->rejected().value_or(false) != written.isRejected())
            cleared &= ~(kSyncStatusRejectBit | kSyncStatusRejectUnwrittenBit);
        if (image->picked().value_or(false) != written.isPicked())
            cleared &= ~(kSyncStatusPickBit | kSyncStatusPickUnwrittenBit);
        const quint64 current = quint64(image->syncStatusBitmask().value_or(0));
        const quint64 next = (current & ~cleared) | added;
        if (next != current)
            image->setSyncStatusBitmask(qint64(next));
    }
    // Logged after the bits are stored; a failed write returns the bits it was given, so nothing
    // is cleared.
    logFailure("The write pass", result);
    processPendingChanges(context);
}

// Any record whose folder type contains "Lightroom" sends the whole list down the Lightroom path,
// which also runs the write pass for the changed records; an empty list answers false on a later
// turn.
void KTExternalStatusFlows::importImagesStatuses(const QList<KTImageMO *> &images, Completion completion)
{
    const auto done = [completion](const KTCatalogOutcome &outcome) {
        if (completion)
            completion(outcome.succeeded());
    };
    if (images.isEmpty()) {
        later([done] { done({}); });
        return;
    }
    if (lightroomImagesInArray(images).isEmpty())
        importIPhotoOrAppertureImageStatuses(images, done);
    else
        importLightroomImagesStatuses(images, done);
}

// The completion is called without a null test, so it must be set; it receives the read outcome
// and the records the import changed.
void KTExternalStatusFlows::importStatuses(const QList<KTImageMO *> &images, ImportCompletion completion)
{
    using Rejection = KTImportChange::Rejection;
    if (images.isEmpty()) {
        later([completion] { completion({}, {}); });
        return;
    }
    auto snapshot = std::make_shared<const Snapshot>(images);
    run<KTCatalogReadResult>(
        snapshot->values, &KTExternalImagesManager::readImagesStatuses,
        [this, snapshot, completion](const KTCatalogReadResult &read) {
            // On a failed read the completion gets an empty change list and no record is touched.
            if (!read.succeeded()) {
                // An unreadable catalogue is not one without decisions: keep the session's.
                logFailure("The import", read);
                completion(read, {});
                return;
            }
            KTObjectContext *context = snapshot->liveContext();
            QList<KTImageMO *> changed;
            {
                const KTNonUndoableChanges notTheUsers(context);
                const QList<KTImageMO *> records = snapshot->resolve();
                QList<KTImageMO *> rejects;
                for (qsizetype index = 0; index < records.size(); ++index) {
                    KTImageMO *image = records[index];
                    const KTExternalImage &value = snapshot->values[size_t(index)];
                    // Folder images in the list have no catalogue state to take.
                    if (!image || value.externalGUID.isEmpty())
                        continue;
                    // read.states is index-for-index with the snapshot values.
                    const KTImportChange change =
                        KTExternalImagesManager::importChange(value, read.states[size_t(index)]);
                    if (!change.isChanged)
                        continue;
                    // Only a pick value the change carries and that differs from the record's is
                    // set.
                    if (change.picked && image->picked() != change.picked)
                        image->setPicked(change.picked);
                    // Rejects are not set here: they are collected and handed to the trash in one
                    // call after the loop; without a connected trash they stay unrejected and only
                    // a warning is logged.
                    if (change.rejection == Rejection::Clear &&
                        image->rejected() != std::optional<bool>(false))
                        image->setRejected(false);
                    else if (change.rejection == Rejection::Reject)
                        rejects.append(image);
                    // The added bits mark decisions the write pass must still carry to the
                    // catalogue.
                    if (change.syncBitsToAdd != 0)
                        image->setSyncStatusBitmask(
                            qint64(quint64(image->syncStatusBitmask().value_or(0)) | change.syncBitsToAdd));
                    changed.append(image);
                }
                if (!rejects.isEmpty()) {
                    if (m_moveImagesToTrash)
                        m_moveImagesToTrash(rejects);
                    else
                        qWarning().noquote()
                            << QStringLiteral("The import could not reject %1 images: no trash is connected")
                                   .arg(rejects.size());
                }
                if (!changed.isEmpty())
                    processPendingChanges(context);
            }
            // Called after the scope closes, so work the completion starts is outside the
            // non-undoable changes.
            completion(read, changed);
        });
}

void KTExternalStatusFlows::importLightroomImagesStatuses(const QList<KTImageMO *> &images,
                                                          OutcomeCompletion completion)
{
    // The caller receives the import's outcome, never the write pass's; a failed write pass is
    // only logged by applyWritePass().
    importStatuses(
        images, [this, completion](const KTCatalogOutcome &outcome, const QList<KTImageMO *> &changed) {
            // The write pass makes the catalogue's collections and flags match what the import decided;
            // when it cannot run, the bits keep the work for the next pass.
            if (changed.isEmpty()) {
                if (completion)
                    completion(outcome);
                return;
            }
            syncImagesStatusesWithOutcome(changed, [outcome, completion](const KTCatalogOutcome &) {
                if (completion)
                    completion(outcome);
            });
        });
}

void KTExternalStatusFlows::importIPhotoOrAppertureImageStatuses(const QList<KTImageMO *> &images,
                                                                 OutcomeCompletion completion)
{
    // No write pass follows for iPhoto and Aperture records; the changed list is ignored.
    importStatuses(images, [completion](const KTCatalogOutcome &outcome, const QList<KTImageMO *> &) {
        if (completion)
            completion(outcome);
    });
}

void KTExternalStatusFlows::imagesUpdatedInExternalCatalogFromImages(const QList<KTImageMO *> &images,
                                                                     ChangeCheckCompletion completion)
{
    // When any Lightroom record is present, only the Lightroom records are checked and the others
    // are left out of this call.
    const QList<KTImageMO *> lightroomImages = lightroomImagesInArray(images);
    if (lightroomImages.isEmpty())
        imagesUpdatedInIPhotoOrApperture(images, std::move(completion));
    else
        imagesUpdatedInLightroomFromImages(lightroomImages, std::move(completion));
}

void KTExternalStatusFlows::imagesUpdatedInLightroomFromImages(const QList<KTImageMO *> &images,
                                                               ChangeCheckCompletion completion)
{
    // Filtered here too, so a direct call with mixed records checks only its Lightroom ones.
    checkForChanges(lightroomImagesInArray(images), std::move(completion));
}

void KTExternalStatusFlows::imagesUpdatedInIPhotoOrApperture(const QList<KTImageMO *> &images,
                                                             ChangeCheckCompletion completion)
{
    checkForChanges(images, std::move(completion));
}

void KTExternalStatusFlows::checkForChanges(const QList<KTImageMO *> &images,
                                            ChangeCheckCompletion completion)
{
    if (answeredForNoImages(images, completion))
        return;
    auto snapshot = std::make_shared<const Snapshot>(images);
    run<KTCatalogChangeResult>(snapshot->values,
                               &KTExternalImagesManager::imagesUpdatedInExternalCatalogFromImages,
                               [snapshot, completion](const KTCatalogChangeResult &result) {
                                   ChangeCheck check;
                                   check.outcome = result;
                                   if (!result.succeeded()) {
                                       // Nothing is known, so nothing is deleted.
                                       logFailure("The change check", result);
                                   } else {
                                       const QList<KTImageMO *> records = snapshot->resolve();
                                       // The indexes are positions in the snapshot; records
                                       // deleted or freed while the check ran resolve to null and
                                       // are skipped.
                                       for (int index : result.changedIndexes) {
                                           if (KTImageMO *image = records[index])
                                               check.changedImages.append(image);
                                       }
                                       bool deleted = false;
                                       // Images gone from the catalogue are not the user's deletes.
                                       const KTNonUndoableChanges notTheUsers(snapshot->liveContext());
                                       // Deletion uses each record's own context, inside the
                                       // non-undoable scope, and changes are flushed only when
                                       // something was deleted.
                                       for (int index : result.removedIndexes) {
                                           if (KTImageMO *image = records[index]) {
                                               image->context()->deleteObject(image);
                                               deleted = true;
                                           }
                                       }
                                       if (deleted)
                                           processPendingChanges(snapshot->liveContext());
                                   }
                                   if (completion)
                                       completion(check);
                               });
}

// Marks both decisions, written and unwritten, on every record so the next write pass rewrites
// them; no catalogue is read or written here.
void KTExternalStatusFlows::overwriteImagesStatusesFromHalvard(const QList<KTImageMO *> &images)
{
    for (KTImageMO *image : images)
        image->setSyncStatusBitmask(qint64(quint64(image->syncStatusBitmask().value_or(0)) |
                                           kSyncStatusRejectBit | kSyncStatusPickBit |
                                           kSyncStatusRejectUnwrittenBit | kSyncStatusPickUnwrittenBit));
}

QSet<KTImageMO *>
KTExternalStatusFlows::rejectImagesOrReturnImagesWhichCouldNotBeRejected(const QList<KTImageMO *> &images)
{
    // One write per catalogue, so that a busy or broken catalogue fails only its own images and
    // the busy test is made for each catalogue, not only for the list's last image.
    QSet<KTImageMO *> rejected;
    // Records with no identifier or source type, or with a "fileSystem" source, fall in no batch
    // and so always end up among the failures.
    for (const KTExternalImagesManager::Batch &batch :
         KTExternalImagesManager::imagesGUIDsFromImages(externalImages(images))) {
        QList<KTImageMO *> batchImages;
        // A batch's indexes point into `images`, since both lists come from the same records in
        // the same order.
        for (int index : batch.indexes)
            batchImages.append(images[index]);
        // Each batch is written synchronously on this thread, and a batch counts only as a whole.
        if (markImagesAsRejected(batchImages).succeeded())
            rejected.unite(QSet<KTImageMO *>(batchImages.cbegin(), batchImages.cend()));
    }
    QSet<KTImageMO *> failures;
    for (KTImageMO *image : images) {
        if (!rejected.contains(image))
            failures.insert(image);
    }
    return failures;
}

KTCatalogOutcome KTExternalStatusFlows::markImagesAsRejected(const QList<KTImageMO *> &images)
{
    return setSyncFlag(kSyncStatusRejectBit, images, true);
}

KTCatalogOutcome KTExternalStatusFlows::unmarkImagesAsRejected(const QList<KTImageMO *> &images)
{
    return setSyncFlag(kSyncStatusRejectBit, images, false);
}

KTCatalogOutcome KTExternalStatusFlows::markImagesAsPicked(const QList<KTImageMO *> &images)
{
    return setSyncFlag(kSyncStatusPickBit, images, true);
}

KTCatalogOutcome KTExternalStatusFlows::unmarkImagesAsPicked(const QList<KTImageMO *> &images)
{
    return setSyncFlag(kSyncStatusPickBit, images, false);
}

// Synchronous on the caller's thread; an empty list returns a default outcome without calling the
// manager.
KTCatalogOutcome KTExternalStatusFlows::setSyncFlag(quint64 bit, const QList<KTImageMO *> &images,
                                                    bool flagged)
{
    if (images.isEmpty())
        return {};
    const KTCatalogWriteResult result = m_manager.setSyncFlag(bit, externalImages(images), flagged);
    // Stored even when the write fails: the manager then returns the masks unchanged, so the
    // records keep their pending bits.
    storeSyncStatusBitmasks(images, result.syncStatusBitmasks);
    logFailure("A catalogue write", result);
    return result;
}

// The match is case-sensitive on the folder's type; records without a folder are never counted as
// Lightroom.
QList<KTImageMO *> KTExternalStatusFlows::lightroomImagesInArray(const QList<KTImageMO *> &images)
{
    QList<KTImageMO *> lightroomImages;
    for (KTImageMO *image : images) {
        const KTFolderMO *folder = image->folder();
        if (folder && folder->type().contains(QLatin1String("Lightroom")))
            lightroomImages.append(image);
    }
    return lightroomImages;
}

int KTExternalStatusFlows::externalCatalogTypeFromImageMO(const KTImageMO *image) const
{
    // A null record gives 0; otherwise the manager's catalogue kind as an int.
    return image ? int(KTExternalImagesManager::externalCatalogTypeFromImageMO(
                       externalImageFromImageMO(*image)))
                 : 0;
}

bool KTExternalStatusFlows::isExternalAppRunningForImage(const KTImageMO *image) const
{
    // A null record counts as not running.
    return image && m_manager.isExternalAppRunningForImage(externalImageFromImageMO(*image));
}

QString KTExternalStatusFlows::runningExternalAppNameForImage(const KTImageMO *image) const
{
    // A null record gives an empty name.
    return image ? m_manager.runningExternalAppNameForImage(externalImageFromImageMO(*image)) : QString();
}

/*
 * Trashes a batch of catalogue images. On the main thread it splits off images with an external
 * GUID, asks markRejected about them and hands back the ones it wrote; it marks the rest as moving
 * and copies their paths into value records. A job on the global concurrent queue writes the
 * journal note, passes each image's main path and JPEG path to the recycler, and posts the index
 * of each image whose files are all gone back to the main thread. There a shared Job batches those
 * indexes into one imagesLeft call. A final post hands back what remains, ends the move of every
 * record still alive and runs completion with the failures.
 */
#include "KTImageTrasher.h"

#include "KTBackgroundWork.h"
#include "KTCatalogModel.h"
#include "KTConcurrentQueue.h"
#include "KTDispatch.h"
#include "KTFileName.h"
#include "KTImageMO.h"
#include "KTObjectContext.h"
#include "KTRecordRef.h"
#include "KTTransferJournal.h"
#include "KTWorkspace.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

KTImageTrasher::KTImageTrasher(Recycler recycler, MarkRejected markRejected)
    : m_recycler(std::move(recycler)), m_markRejected(std::move(markRejected))
{
    // An empty recycler falls back to the shared workspace's recycle, so the background job always
    // has a callable to run.
    if (!m_recycler)
        m_recycler = [](const QString &path, QString *error) {
            return KTWorkspace::sharedWorkspace().recycle(path, error);
        };
}

namespace {

/// What keeps the file at `path` from the trash, looked at after the recycler refused it.
KTImageTrasher::Failure failureOf(const QString &path)
{
    using Failure = KTImageTrasher::Failure;
    const QByteArray file = KTFileName::encode(path);
    struct stat info;
    // lstat does not follow links, so a dangling symlink still counts as present. ENOENT or
    // ENOTDIR means the path or one of its folders is gone; any other lstat error falls through to
    // the folder checks.
    if (::lstat(file.constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return Failure::Missing;
    // The remaining checks look at the containing folder, because moving a file out of it changes
    // the folder, not the file.
    const QByteArray folder = KTFileName::encode(QFileInfo(path).absolutePath());
    struct statvfs volume;
    // When statvfs itself fails, read-only is not decided and the next check runs.
    if (::statvfs(folder.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return Failure::ReadOnlyDisk;
    // Read-only is tested first, so a read-only volume is reported as such. Only EACCES or EPERM
    // count as a refusal; any other error ends as Other.
    if (::access(folder.constData(), W_OK) != 0 && (errno == EACCES || errno == EPERM))
        return Failure::NotPermitted;
    return Failure::Other;
}

/// The files of one image of a job, read on the main thread and handed on by value.
struct ImageFiles
{
    /// A key of the failures only: never read off the main thread.
    KTImageMO *image = nullptr;
    // The record's row from its object ID, written to the journal as the tracked row.
    qint64 row = 0;
    QString path;
    // Empty when the image has no paired JPEG; the recycle loop skips empty paths.
    QString jpegPath;
};

/// What the main thread keeps of one job: the images whose files go to the trash, by their index
/// in the job, and those whose files have gone but that were not handed back yet.
struct Job
{
    KTImageTrasher::ImagesLeft imagesLeft;
    // Record refs, not raw pointers: get() gives null once a record is gone, so hand-back and
    // endMove skip images deleted meanwhile.
    std::vector<KTRecordRef<KTImageMO>> images;
    // Indexes into images, pushed by noteGone and drained by handBackGone.
    std::vector<std::size_t> gone;
    // True while a handBackGone is queued on the main thread, so a burst of noteGone calls posts
    // only one.
    bool handingBackPosted = false;
};

/// Main thread: hands back the images whose files have gone since the last time.
void handBackGone(Job &job)
{
    // Cleared first, so a noteGone that runs after this posts a fresh hand-back rather than
    // relying on this one.
    job.handingBackPosted = false;
    QList<KTImageMO *> images;
    // std::exchange empties gone before anything is handed back, so each index is handed back at
    // most once, even if imagesLeft re-enters.
    for (const std::size_t index : std::exchange(job.gone, {})) {
        if (KTImageMO *image = job.images[index].get())
            images.append(image);
    }
    // imagesLeft is the handler copied when the job began, so a handler set later does not reach
    // this job.
    if (!images.isEmpty() && job.imagesLeft)
        job.imagesLeft(images);
}

/// Main thread: the files of the image at `index` have gone. The images whose files go before the
/// main queue comes to the hand-back are handed back together.
void noteGone(const std::shared_ptr<Job> &job, std::size_t index)
{
    job->gone.push_back(index);
    // Example: three images go before the main queue reaches the post; the first call posts, the
    // next two only push, and one hand-back delivers all three.
    if (std::exchange(job->handingBackPosted, true))
        return;
    // The lambda holds the shared Job, keeping it alive until the hand-back has run.
    postToMain([job] { handBackGone(*job); });
}

} // namespace

QString KTImageTrasher::explanation(const Failures &failures)
{
    // One count per Failure kind; each image is counted once, since failures.images is keyed by
    // image.
    QHash<Failure, int> counts;
    for (const Failure failure : failures.images)
        ++counts[failure];
    QStringList sentences;
    // value gives 0 for an absent kind, so its sentence is skipped; a count of one has its own
    // sentence instead of %n.
    if (const int n = counts.value(Failure::Missing))
        sentences.append(n == 1
                             ? tr("The file of 1 image is missing: it was moved, renamed or deleted outside "
                                  "Vireoscope, or its drive is not connected.")
                             : tr("The files of %n images are missing: they were moved, renamed or deleted "
                                  "outside Vireoscope, or their drive is not connected.",
                                  nullptr, n));
    if (const int n = counts.value(Failure::ReadOnlyDisk))
        sentences.append(n == 1 ? tr("1 image is on a disk that is read-only.")
                                : tr("%n images are on a disk that is read-only.", nullptr, n));
    // This sentence is the same whatever the count.
    if (counts.value(Failure::NotPermitted))
        sentences.append(tr("You have not permissions for move some images to system trash. Update "
                            "perminissions and try again."));
    if (const int n = counts.value(Failure::CatalogueNotWritten))
        sentences.append(n == 1
                             ? tr("1 image could not be marked as rejected in its catalog.")
                             : tr("%n images could not be marked as rejected in their catalog.", nullptr, n));
    if (counts.value(Failure::SessionNotSaved))
        sentences.append(tr("The session could not be saved, so no image was moved to the trash."));
    // otherReason is the recycler's error for the first image of kind Other; with several images
    // it names only that one.
    if (const int n = counts.value(Failure::Other))
        sentences.append(n == 1 ? tr("1 image could not be moved to the trash: %1").arg(failures.otherReason)
                                : tr("%n images could not be moved to the trash. The first: %1", nullptr, n)
                                      .arg(failures.otherReason));
    // Sentences follow the order of the checks above; no failures give an empty string.
    return sentences.join(QLatin1Char('\n'));
}

void KTImageTrasher::removeTrashInformationOfJobsCutShort(KTObjectContext &context)
{
    // The image entity's index is needed to build object IDs from the tracked rows.
    const int imageEntity = context.model().entity(kImageEntityName)->index();
    for (const KTTransferMO *job : context.fetchAs<KTTransferMO>({kTransferEntityName, {}, {}})) {
        // Only trash jobs that never ended are looked at.
        if (job->isEnded() || job->report().operation != KTTransferReport::Operation::Trash)
            continue;
        QStringList paths;
        for (const KTTransferMO::Tracked &tracked : job->tracked()) {
            paths.append(tracked.path);
            // Its paired JPEG went to the trash with it.
            const auto *image = context.objectWithIdAs<KTImageMO>({imageEntity, tracked.row});
            // The JPEG is added only while the record still names the tracked path, so a record
            // now pointing elsewhere adds no unrelated file.
            if (image && image->path() == tracked.path && !image->duplicateImagePath().isEmpty())
                paths.append(image->duplicateImagePath());
        }
        // A nonzero count of removed entries is only logged; the journals themselves are left
        // alone here.
        if (const int removed = KTWorkspace::removeInformationWithoutFile(paths, job->startDate()))
            qWarning().noquote() << QStringLiteral(
                                        "Warning: a trash that did not end left trash information for "
                                        "files that never reached the Trash; removed: %1")
                                        .arg(removed);
    }
}

void KTImageTrasher::deleteImagesOrReturnImagesWhichCouldNotBeDeleted(
    const QList<KTImageMO *> &images, std::function<void(Failures failed)> completion)
{
    // Records are read and beginMove is called here, so this must run on the main thread.
    Q_ASSERT(isMainThread());
    QList<KTImageMO *> external;
    Failures failed;
    auto job = std::make_shared<Job>();
    // The handler is copied, so a later setImagesLeftHandler does not change a job already begun.
    job->imagesLeft = m_imagesLeft;
    std::vector<ImageFiles> files;
    for (KTImageMO *image : images) {
        // A non-null external GUID marks an image of an external catalogue: its files are never
        // passed to the recycler.
        if (!image->externalGUID().isNull()) {
            external.append(image);
            continue;
        }
        // Its file leaves the path its record names before the record leaves the session.
        image->beginMove();
        // job->images and files are filled in the same order, so the background loop's index also
        // addresses job->images.
        job->images.emplace_back(image);
        // The paths are read now on the main thread; the background job sees only these copies.
        files.push_back({image, image->objectID().row, image->path(), image->duplicateImagePath()});
    }
    if (!external.isEmpty()) {
        QSet<KTImageMO *> notRejected;
        if (m_markRejected) {
            // markRejected runs synchronously on the main thread, before any file work starts.
            notRejected = m_markRejected(external);
        } else {
            qWarning().noquote()
                << "Images of an external catalogue cannot be trashed without its status bridge.";
            // With no bridge, every external image fails as CatalogueNotWritten.
            notRejected = QSet<KTImageMO *>(external.cbegin(), external.cend());
        }
        QList<KTImageMO *> rejected;
        for (KTImageMO *image : std::as_const(external)) {
            if (notRejected.contains(image))
                failed.images.insert(image, Failure::CatalogueNotWritten);
            else
                rejected.append(image);
        }
        // Rejected external images are handed back within this call, so before completion.
        if (!rejected.isEmpty() && m_imagesLeft)
            m_imagesLeft(rejected);
    }
    // With no file to trash, as for an empty list, completion is still posted rather than called
    // here, so callers always see it arrive later.
    if (files.empty()) {
        postToMain([completion = std::move(completion), failed] { completion(failed); });
        return;
    }
    // The recycler and note are captured by value, so a setter called after this does not reach
    // the running job; mutable lets the job fill its copy of failed.
    KTConcurrentQueue::global().async([recycler = m_recycler, note = m_jobNote, files = std::move(files), job,
                                       completion = std::move(completion), failed]() mutable {
        QList<KTTransferMO::Tracked> records;
        for (const ImageFiles &image : files)
            records.append({image.row, image.path});
        // The note reaches the disk before any file is touched: a job the application does not
        // outlive is then known to the next start, which settles it.
        if (note && !note(KTTransferJournal::filesInPlace(records))) {
            qWarning().noquote() << "Error: the trash did not begin: the session could not be saved";
            for (const ImageFiles &image : files)
                failed.images.insert(image.image, Failure::SessionNotSaved);
            // Clearing files skips the loop; the final post still runs and reports SessionNotSaved
            // for every image.
            files.clear();
        }
        for (std::size_t index = 0; index < files.size(); ++index) {
            // Checked before each image. The return skips the final post, so neither completion
            // nor endMove runs for this job.
            if (KTBackgroundWork::isEnding()) {
                qWarning().noquote() << QStringLiteral(
                                            "Warning: the trash stopped as the application ended; %1 "
                                            "images were not reached")
                                            .arg(files.size() - index);
                return;
            }
            const ImageFiles &image = files[index];
            bool gone = true;
            // The main path comes first, then the JPEG; both are tried even when the main file
            // stays.
            for (const QString &path : {image.path, image.jpegPath}) {
                if (path.isEmpty())
                    continue;
                QString error;
                if (recycler(path, &error))
                    continue;
                gone = false;
                qWarning().noquote() << error;
                // Only the first failing path of an image decides its Failure; a later failing
                // path is only logged.
                if (failed.images.contains(image.image))
                    continue;
                const Failure failure = failureOf(path);
                failed.images.insert(image.image, failure);
                // Only the first image of kind Other keeps its reason.
                if (failure == Failure::Other && failed.otherReason.isEmpty())
                    failed.otherReason = error;
            }
            // gone needs every non-empty path recycled; an image whose JPEG stayed is not handed
            // back, even when its main file went.
            if (gone)
                postToMain([job, index] { noteGone(job, index); });
        }
        postToMain([job, completion = std::move(completion), failed] {
            // Drains any gone indexes still waiting, before the records' moves end and completion
            // runs.
            handBackGone(*job);
            // The images that stayed name their files where they are again.
            for (const KTRecordRef<KTImageMO> &record : job->images) {
                // Records already removed give null and are skipped; the rest end their move.
                if (KTImageMO *image = record.get())
                    image->endMove();
            }
            completion(failed);
        });
    });
}

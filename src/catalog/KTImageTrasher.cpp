#include "KTImageTrasher.h"

#include "KTConcurrentQueue.h"
#include "KTDispatch.h"
#include "KTFileName.h"
#include "KTImageMO.h"
#include "KTWorkspace.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

KTImageTrasher::KTImageTrasher(Recycler recycler, MarkRejected markRejected)
    : m_recycler(std::move(recycler)), m_markRejected(std::move(markRejected))
{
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
    if (::lstat(file.constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return Failure::Missing;
    const QByteArray folder = KTFileName::encode(QFileInfo(path).absolutePath());
    struct statvfs volume;
    if (::statvfs(folder.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return Failure::ReadOnlyDisk;
    if (::access(folder.constData(), W_OK) != 0 && (errno == EACCES || errno == EPERM))
        return Failure::NotPermitted;
    return Failure::Other;
}

} // namespace

QString KTImageTrasher::explanation(const Failures &failures)
{
    QHash<Failure, int> counts;
    for (const Failure failure : failures.images)
        ++counts[failure];
    QStringList sentences;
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
    if (counts.value(Failure::NotPermitted))
        sentences.append(tr("You have not permissions for move some images to system trash. Update "
                            "perminissions and try again."));
    if (const int n = counts.value(Failure::CatalogueNotWritten))
        sentences.append(n == 1
                             ? tr("1 image could not be marked as rejected in its catalog.")
                             : tr("%n images could not be marked as rejected in their catalog.", nullptr, n));
    if (const int n = counts.value(Failure::Other))
        sentences.append(n == 1 ? tr("1 image could not be moved to the trash: %1").arg(failures.otherReason)
                                : tr("%n images could not be moved to the trash. The first: %1", nullptr, n)
                                      .arg(failures.otherReason));
    return sentences.join(QLatin1Char('\n'));
}

void KTImageTrasher::deleteImagesOrReturnImagesWhichCouldNotBeDeleted(
    const QList<KTImageMO *> &images, std::function<void(Failures failed)> completion)
{
    Q_ASSERT(isMainThread());
    QList<KTImageMO *> external;
    Failures failed;
    // Files are read here, on the main thread that owns the records, and handed on by value.
    std::vector<std::pair<KTImageMO *, QString>> files;
    for (KTImageMO *image : images) {
        if (!image->externalGUID().isNull()) {
            external.append(image);
            continue;
        }
        for (const QString &path : {image->path(), image->duplicateImagePath()})
            if (!path.isEmpty())
                files.emplace_back(image, path);
    }
    if (!external.isEmpty()) {
        QSet<KTImageMO *> notRejected;
        if (m_markRejected) {
            notRejected = m_markRejected(external);
        } else {
            qWarning().noquote()
                << "Images of an external catalogue cannot be trashed without its status bridge.";
            notRejected = QSet<KTImageMO *>(external.cbegin(), external.cend());
        }
        for (KTImageMO *image : std::as_const(notRejected))
            failed.images.insert(image, Failure::CatalogueNotWritten);
    }
    if (files.empty()) {
        postToMain([completion = std::move(completion), failed] { completion(failed); });
        return;
    }
    KTConcurrentQueue::global().async([recycler = m_recycler, files = std::move(files),
                                       completion = std::move(completion), failed]() mutable {
        for (const auto &[image, path] : files) {
            QString error;
            if (recycler(path, &error))
                continue;
            qWarning().noquote() << error;
            if (failed.images.contains(image))
                continue;
            const Failure failure = failureOf(path);
            failed.images.insert(image, failure);
            if (failure == Failure::Other && failed.otherReason.isEmpty())
                failed.otherReason = error;
        }
        postToMain([completion = std::move(completion), failed] { completion(failed); });
    });
}

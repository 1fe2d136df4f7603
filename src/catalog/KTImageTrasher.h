#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class KTImageMO;

/// The trash hand-off of the catalogue: images of external catalogues are marked as rejected in
/// their catalogue (their files stay; they count as trashed once the reject is written); the
/// files of every other image, `path` and the paired JPEG at `duplicateImagePath`, are moved to
/// the trash. The file work runs on the global concurrent queue, so trashing many files never
/// holds up the main thread.
///
/// Threading: main thread only. deleteImagesOrReturnImagesWhichCouldNotBeDeleted() returns at
/// once; `completion` runs later on the main thread with the images whose trashing failed, and
/// why: a file that fails is looked at again, so that a missing file is told from a refused one.
class KTImageTrasher
{
    Q_DECLARE_TR_FUNCTIONS(KTImageTrasher)

public:
    /// Why an image stays: what was found once its trashing failed.
    enum class Failure
    {
        /// A file of the image is no longer where the record says (moved, renamed or deleted
        /// outside the application, or its drive is not connected).
        Missing,
        /// Its folder lies on a file system mounted read-only.
        ReadOnlyDisk,
        /// The user may not change its folder.
        NotPermitted,
        /// An image of an external catalogue whose reject could not be written there.
        CatalogueNotWritten,
        /// Anything else (no usable trash, for one): the reason is kept.
        Other,
    };
    /// The images that stay, each with why (the first file that failed decides).
    struct Failures
    {
        QHash<KTImageMO *, Failure> images;
        /// The reason the recycler gave for the first image of kind Other.
        QString otherReason;

        bool isEmpty() const { return images.isEmpty(); }
        bool contains(KTImageMO *image) const { return images.contains(image); }
    };
    /// The informative text of the alert that tells of `failures`: one sentence per kind, in the
    /// order of the enum.
    static QString explanation(const Failures &failures);

    /// Moves one file to the trash; false with a reason when it stays. Runs off the main thread.
    using Recycler = std::function<bool(const QString &path, QString *error)>;
    /// Returns the images whose reject could not be written; they count as failed.
    using MarkRejected = std::function<QSet<KTImageMO *>(const QList<KTImageMO *> &images)>;

    /// `recycler` empty: the desktop trash (KTWorkspace). `markRejected` empty: external images
    /// cannot be trashed and are reported as failed (logged).
    KTImageTrasher(Recycler recycler, MarkRejected markRejected);

    /// Hands `images` (records of the main context) over; calls `markRejected` at once with the
    /// external ones, then trashes the files of the others. Every failure is logged with its
    /// reason. An empty list completes with no failure.
    void deleteImagesOrReturnImagesWhichCouldNotBeDeleted(const QList<KTImageMO *> &images,
                                                          std::function<void(Failures failed)> completion);

private:
    Recycler m_recycler;
    MarkRejected m_markRejected;
};

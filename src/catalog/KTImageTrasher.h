#pragma once

#include "KTTransferMO.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class KTImageMO;
class KTObjectContext;

/// The trash hand-off of the catalogue: images of external catalogues are marked as rejected in
/// their catalogue (their files stay; they count as trashed once the reject is written); the
/// files of every other image, `path` and the paired JPEG at `duplicateImagePath`, are moved to
/// the trash. The file work runs on the global concurrent queue, so trashing many files never
/// holds up the main thread.
///
/// Before it touches a file the job may note itself where the next start finds it (setJobNote():
/// the session store's journal), and each image is handed back as its files have gone
/// (setImagesLeftHandler()), so that its record leaves the session then, not after the last file:
/// a job the application does not outlive leaves the store naming only files the next start can
/// account for. Until the job ends its images count as moving, not missing (KTImageMO::beginMove).
///
/// Threading: main thread only. deleteImagesOrReturnImagesWhichCouldNotBeDeleted() returns at
/// once; `completion` runs later on the main thread with the images whose trashing failed, and
/// why: a file that fails is looked at again, so that a missing file is told from a refused one.
/// Once the application has begun to end (KTBackgroundWork::isEnding()) no further file is
/// touched and nothing more is handed back.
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
        /// The job could not note itself in the session store, so it touched no file.
        SessionNotSaved,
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

    /// Called on the work's queue before the first file is touched, with the records of the
    /// images whose files go to the trash (row and main path) whose file is at its path now: notes
    /// the job and returns once the note is on disk. False when it could not be written: then no
    /// file is touched and every such image stays (Failure::SessionNotSaved). Empty: no note.
    using JobNote = std::function<bool(const QList<KTTransferMO::Tracked> &inPlace)>;
    void setJobNote(JobNote note) { m_jobNote = std::move(note); }
    /// Runs on the main thread with images that have left, for their records to leave the
    /// session: the external ones marked rejected, within the call that hands them over; then
    /// every image whose files have all gone to the trash, soon after they went (the images that
    /// went meanwhile together), always before `completion`. Empty: nothing is handed back.
    using ImagesLeft = std::function<void(const QList<KTImageMO *> &images)>;
    void setImagesLeftHandler(ImagesLeft handler) { m_imagesLeft = std::move(handler); }

    /// Hands `images` (records of the main context) over; calls `markRejected` at once with the
    /// external ones, then trashes the files of the others. Every failure is logged with its
    /// reason. An empty list completes with no failure.
    void deleteImagesOrReturnImagesWhichCouldNotBeDeleted(const QList<KTImageMO *> &images,
                                                          std::function<void(Failures failed)> completion);

    /// At the start that settles the trashes of `context` (the main context, just read from the
    /// store) that never reached their end: removes the trash information they wrote for files
    /// that never reached the desktop's trash (KTWorkspace::removeInformationWithoutFile), before
    /// their journals are settled. Reads the trashes' folders.
    static void removeTrashInformationOfJobsCutShort(KTObjectContext &context);

private:
    Recycler m_recycler;
    MarkRejected m_markRejected;
    JobNote m_jobNote;
    ImagesLeft m_imagesLeft;
};

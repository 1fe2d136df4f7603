#pragma once

#include "KTFilesManager.h"
#include "KTTransferReport.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class KTCancelFlag;
class KTImageMO;
class KTObjectContext;
class QObject;

/// The user default listing the folders that moves and copies have written into since the
/// application last started (an array of paths).
inline const QString kTransferFoldersDefaultsKey = QStringLiteral("KTMoveAndCopyFolders");

/// Moves or copies image files (a RAW+JPEG pair's JPEG travels with its RAW) into a folder, as a
/// background task ("Moving Images" / "Copying Images", cancelable when a cancel flag is set). A
/// copied image stays in the catalogue; a moved image's record is deleted once its main file has
/// moved, in a save into the main context made before the next file is touched (the catalogue's
/// prompt save takes it to the store within the second). Until its file moves a record counts as
/// moving, not missing (KTImageMO::beginMove).
///
/// Before it touches a file the job notes itself in the store (KTTransferJournal; with a store
/// writer, a move waits until the note is on disk and touches nothing when it cannot be written),
/// so that a job the application does not outlive is settled and told at the next start. When the
/// job ends its note goes with the report, or, when the report is held back (the application is
/// ending), stays with the whole report for the next start to tell.
///
/// A photo of the job whose files are in the destination already (the folder they are in is the
/// destination, by any path) is neither moved nor copied: it stays where it is (in the session)
/// and is counted as already there.
///
/// A file whose name is taken in the destination is the conflict question's (setConflictQuestion):
/// replace the file there, land under the first free "<base>_<n>.<ext>", or cancel the rest of
/// the job; an answer "for all" settles every later conflict of the job. Without a question a
/// taken name becomes "<base> 2.<ext>", then " 3" and so on. Names are claimed by a rename that
/// never replaces (unless the answer was to replace), so a file that appears at the destination
/// while the work runs is left alone. The question is told what holds the name. A file of the job
/// (a photo of it already there, or one that has landed) is never replaced: whatever the answer,
/// the file landing there takes a unique name, so no photo of the job is lost. A photo of the
/// session outside the job may be replaced: it is noted in the job's journal first, and its
/// record leaves the session with the landing (the report counts it). A RAW+JPEG pair lands
/// under one suffix: both names must be free for it, so the pair keeps its shared stem. When the
/// pair's JPEG cannot follow a moved RAW, the RAW is put back and the record stays (the pair is
/// never split across folders unless the RAW cannot return either); the log line names both
/// paths. Every failure is logged with the paths and the error text and listed in the job's
/// report. A raised cancel flag stops the job after the file under way: the images not reached
/// count as cancelled.
///
/// A copy is made under a hidden temporary name and renamed into place (KTFilesManager), and
/// removed on every failure. A process killed in the middle leaves its temporary behind: a job
/// removes such leftovers from its destination before it writes there, and the next start removes
/// them from every folder the last run wrote into (removeLeftoversOfEarlierRuns()).
///
/// Seam: KTImageStorage's moveImages/copyImages/performTaskWithName forward here with its main
/// context, itself as the task sender and its cleanUndoStack:
///     KTImageMover(managedObjectContext(), this, [this] { cleanUndoStack(); }).moveImages(images, folder);
///
/// Threading: construct and call on the main thread; the calls return at once. The file work
/// runs on a child context's queue; the conflict question, the child's saves into the main
/// context, the undo-stack clearing and the end of the journal run on the main thread (the queue
/// waits for them), the report and the end handler after them. The mover may be destroyed while
/// work runs.
class KTImageMover
{
public:
    /// `cleanUndoStack` runs on the main thread after each task (moved records must not come back
    /// through undo); it may be empty. `sender` is held weakly.
    KTImageMover(std::shared_ptr<KTObjectContext> mainContext, QObject *sender,
                 std::function<void()> cleanUndoStack);

    using Operation = KTTransferReport::Operation;
    /// What one job did, for the window to tell the user.
    using Report = KTTransferReport;
    /// Runs on the main thread once a job has saved its changes, unless its report was held back.
    using ReportHandler = std::function<void(const Report &report)>;
    void setReportHandler(ReportHandler handler) { m_reportHandler = std::move(handler); }
    /// Asked on the main thread as a job ends: true keeps its report in the store for the next
    /// start instead of handing it to the report handler. Empty: never held back.
    void setReportHeldBack(std::function<bool()> heldBack) { m_reportHeldBack = std::move(heldBack); }
    /// Runs on the main thread after the report (held back or not) of each job that started.
    void setEndHandler(std::function<void()> ended) { m_endHandler = std::move(ended); }
    /// The flag the job polls before each image (the progress sheet's Cancel raises it; a job
    /// lowers it as it starts and as it ends). Null: not cancelable.
    void setCancelFlag(std::shared_ptr<KTCancelFlag> flag) { m_cancelFlag = std::move(flag); }
    /// Called on the work's queue once the job's note is in the main context: saves the main
    /// context and returns once the store holds it, false when the store could not be written.
    /// Empty: nothing is written (a main context without a store).
    using StoreWriter = std::function<bool()>;
    void setStoreWriter(StoreWriter writer) { m_storeWriter = std::move(writer); }

    /// Asked on the main thread (the work waits for the answer) when a file's name is taken in
    /// the destination; `source` is the file that would land there, `existing` what holds its
    /// name. Empty: no question, the numbered names.
    using ConflictQuestion = std::function<KTFilesManager::ConflictDecision(
        const QString &source, KTFilesManager::ExistingFile existing)>;
    void setConflictQuestion(ConflictQuestion question) { m_conflictQuestion = std::move(question); }

    /// Images of the main context, moved into `destinationFolderPath`.
    bool moveImages(const QList<KTImageMO *> &images, const QString &destinationFolderPath);
    bool copyImages(const QList<KTImageMO *> &images, const QString &destinationFolderPath);
    /// The shared worker. A destination that is not an existing folder is logged and nothing
    /// happens (no task is announced, no handler runs): false. A task name other than the two
    /// above does no file work but still reports one step per image. Records deleted before the
    /// work reaches them are skipped (logged).
    bool performTaskWithName(const QString &taskName, const QList<KTImageMO *> &images,
                             const QString &destinationFolderPath);

    /// How one file lands in the destination under the first free candidate: the path used, or
    /// empty with `error` set. KTFilesManager::moveFileToFreeName / copyFileToFreeName unless a
    /// test replaced it. Called on the work's queue.
    using FileTransfer =
        std::function<QString(Operation operation, const QString &source, const QString &folder,
                              const std::function<QString(quint64)> &candidates, QString *error)>;
    /// Test seam; an empty function restores the file manager's operations.
    void setFileTransfer(FileTransfer transfer) { m_fileTransfer = std::move(transfer); }

    /// Removes the temporary copies that the last run of the application left behind, in every
    /// folder its moves and copies wrote into, and forgets those folders. Main thread; returns at
    /// once: the folders are read on a background queue, and `done` (may be empty) runs on the main
    /// thread with the number of files removed.
    static void removeLeftoversOfEarlierRuns(std::function<void(int removed)> done = {});

    /// "<folder>/<name>" at attempt 0, then "<folder>/<base> 2.<ext>", " 3"... (the base is the
    /// name without its last extension); empty after the last attempt.
    static QString uniqueNameCandidate(const QString &folder, const QString &fileName, quint64 attempt);

private:
    std::shared_ptr<KTObjectContext> m_mainContext;
    QPointer<QObject> m_sender;
    std::function<void()> m_cleanUndoStack;
    FileTransfer m_fileTransfer;
    ReportHandler m_reportHandler;
    std::function<bool()> m_reportHeldBack;
    std::function<void()> m_endHandler;
    std::shared_ptr<KTCancelFlag> m_cancelFlag;
    StoreWriter m_storeWriter;
    ConflictQuestion m_conflictQuestion;
};

#pragma once

#include "KTAlert.h"
#include "KTCancelTaskProtocol.h"
#include "KTNotificationCenter.h"
#include "KTSessionStartNote.h"
#include "KTUndoManager.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KTImageStorage;

/// Takes a session forward by the catalogue's tasks. It follows the task bus, keeps the stack of
/// running task names, and when the outermost task ends takes the session's next step: the image
/// load after "Adding Sources", the external-catalogue question after a load or a validation, the
/// unavailable-sources alert, the sources window after a cancelled load. Only the tasks of its own
/// catalogue count (those the catalogue sends, or an object it owns such as the similarity
/// search): a task of another catalogue, or one whose sender has gone by the time it is heard,
/// is not this session's, and its late end leads nowhere. It also starts new sessions: it counts
/// the images of the chosen folders off the main thread under the progress sheet ("Counting
/// images", cancelable), checks the disk space their signatures need, and hands the sources to
/// the catalogue, waiting first for running tasks, clearings and the check of the sources it asked
/// for to end, so that a session is never cleared under a load and no task of the session it
/// replaces ends within the new one. A session whose import never ended is named to the user, who
/// may import it again (askAboutTheUnfinishedImport()).
///
/// It holds no widgets: the steps that touch the window are the owner's (setSteps()), which keeps
/// the chain testable on its own.
///
/// Threading: main thread only. The count runs on the global thread pool and reports through the
/// main queue; a count whose start was cancelled reports to nobody.
class KTSessionFlow : public QObject, public KTCancelTaskProtocol
{
    Q_OBJECT
public:
    /// The sources of a new session as the sources window hands them over.
    struct Sources
    {
        QStringList folders;
        /// One catalogue image list per chosen catalogue node.
        QVariantList externalApplicationSources;
        /// Images of the chosen catalogue node.
        qint64 externalItemsCount = 0;
        /// Run the similarity search over the loaded images.
        bool shouldGenerateThumbnails = true;
    };
    enum class StartOutcome
    {
        /// The catalogue has the sources (or will have them once the running tasks end).
        Started,
        /// Too little disk space, or a folder that is gone or cannot be read: the user was told,
        /// nothing changed.
        Refused,
        /// The user cancelled the count: nothing changed.
        Cancelled,
    };

    /// The steps of the chain that belong to the window. Each may be empty.
    struct Steps
    {
        /// "Adding Sources" ended with sources: the modes start over before the load.
        std::function<void()> prepareLoad;
        /// The end of a load or a validation raises the external catalogue's question.
        std::function<void()> checkExternalCatalogue;
        std::function<void()> showInvalidSourcesAlert;
        /// A validation found no sources: the new-session flow.
        std::function<void()> startNewSession;
        /// A cancelled load's clearing ended: back to the sources window.
        std::function<void()> reopenSources;
        /// The sources window with these folders or catalogues.
        std::function<void(const QStringList &paths)> showSourcesWithPaths;
        /// A clearing ended: whatever still shows the cleared records lets go of them.
        std::function<void()> sessionCleared;
        /// The catalogue's undo steps are forgotten (after a load, a validation, a clearing).
        std::function<void()> cleanUndoStack;
        /// A start passed its checks: the window lets go of the old session's work.
        std::function<void(const Sources &sources)> willAddSources;
    };

    /// The free bytes of the file system that holds `path`; a negative answer means unknown.
    using FreeDiskSpace = std::function<qint64(const QString &path)>;
    /// Counts the images under the folders; runs on a pool thread and may stop early once
    /// `isCancelled` answers true.
    using ImageCounter =
        std::function<qint64(const QStringList &folders, const std::function<bool()> &isCancelled)>;

    /// Over `storage`, which must outlive it. It follows the bus and installs the catalogue's
    /// clearing handler at once.
    explicit KTSessionFlow(KTImageStorage *storage, QObject *parent = nullptr);
    ~KTSessionFlow() override;

    void setSteps(Steps steps) { m_steps = std::move(steps); }
    /// Where the disk-space check learns the free bytes; the file system's figure by default.
    void setFreeDiskSpace(FreeDiskSpace freeDiskSpace) { m_freeDiskSpace = std::move(freeDiskSpace); }
    /// The count behind the disk-space check; countSourcesForSources() by default.
    void setImageCounter(ImageCounter counter) { m_imageCounter = std::move(counter); }

    // ---- The task chain ----

    /// The names of the running tasks, outermost first.
    QStringList tasks() const { return m_tasks; }
    /// Has the catalogue check that its sources still exist ("Validating"), whose end raises the
    /// unavailable-sources alert or the external catalogue's question. The check counts as running
    /// from now on, before the bus tells its start: a new session's sources wait for its end. The
    /// check is only ever of the session there: none is made while a new session is on its way,
    /// and while a start counts its images the check (or the answer of one under way) waits for
    /// it, to run only if the start is cancelled or refused. Its end forgets the undo steps
    /// recorded before `askedAt` (the history's mark when the check was asked for; now when none
    /// is given), never a step of the user's made since.
    void validateSources(std::optional<KTUndoManager::Mark> askedAt = std::nullopt);
    /// True while a task of the catalogue runs, or one the flow asked for has not ended (a check of
    /// the sources, a clearing), or a start is counting or waiting.
    bool hasWorkUnderWay() const;
    void imageStorageTaskDidStart(const KTNotification &notification);
    /// Pops the task and, when it was the outermost, takes the session's next step.
    void imageStorageTaskDidFinish(const KTNotification &notification);
    /// "Adding Sources" ended: the window's prepareLoad, a write of the sources to the store
    /// (queued, not waited for), then the load of the new sources, whose end forgets the undo
    /// steps recorded before it began.
    void startSession();

    // ---- An import that never ended ----

    /// The session's import never ended (KTImageStorage::hasUnfinishedImport(): the application
    /// was quit, killed or crashed during it), so the session lacks its images: the user is told
    /// and chooses. "Import Again" takes the import up again over the recorded folders, or, for
    /// a catalogue session (whose image lists were not kept), opens the sources window with the
    /// catalogue; "New Session" forgets the unfinished import and opens the sources window.
    /// Nothing is taken up without asking, so a file that ends the import cannot end every later
    /// start too: until an import ends or the user chooses New Session, each start asks again.
    void askAboutTheUnfinishedImport();
    /// The question's message, for whoever must recognise it.
    static QString unfinishedImportMessage();
    /// What the window shows under the question about an import that did not finish.
    enum class UnderTheQuestion
    {
        /// The session whose import did not finish, without the photos it lacks.
        TheUnfinishedSession,
        /// The session a new session was to replace (or what its clearing left of it).
        TheSessionBefore,
        /// No photo: the clearing of the session a new session was to replace had emptied it.
        NoPhotos,
    };
    /// The question about an import of `folders` or `catalogues` that did not finish, saying what
    /// the window shows under it; its buttons are Import Again and New Session.
    static KTAlert importAgainQuestion(const QStringList &folders, const QStringList &catalogues,
                                       UnderTheQuestion shown);
    /// The sources of a new session that the last run did not outlive before they reached the
    /// store (KTSessionStartNote: a kill while the old session was cleared); nullopt when there is
    /// none, or when they did reach it (askAboutTheUnfinishedImport() tells of them then; the note
    /// goes).
    std::optional<KTSessionStartNote::Sources> newSessionCutShort();
    /// Tells of that new session as of an import that did not finish, with the same choices:
    /// "Import Again" starts it again over the session there, without the count and the questions
    /// it passed before (a catalogue session opens the sources window with its catalogue); "New
    /// Session" opens the new-session flow. Either answer forgets the note.
    void askAboutTheNewSessionCutShort(const KTSessionStartNote::Sources &noted);

    // ---- A move or copy the last run could not tell ----

    /// Tells each move or copy whose result the last run could not show (KTImageStorage::
    /// transferReportsToTell(): the application ended first, by a quit that waited for it, a kill
    /// or a crash): how many images went to which folder and that the others stayed in the
    /// session. Each is told once: the reports are forgotten as they are shown.
    void tellTheTransfersNotShown();

    // ---- Starting a session ----

    /// Starts a session of `sources`: checks off the main thread that every folder can be read
    /// (refusedFolders(); the user is told of those that cannot, and nothing starts), counts the
    /// images, checks the disk space, lets the window prepare and hands the sources to the
    /// catalogue. While a task runs,
    /// the new sources wait until it has ended (a running load is cancelled first). `done` runs
    /// once, on a later turn of the event loop, unless the flow goes first. A start while another
    /// is counting is refused at once.
    void startSessionWithSources(const Sources &sources, std::function<void(StartOutcome)> done);
    /// True while the images of a start are counted.
    bool isCounting() const { return m_count != nullptr; }
    /// True while a session start waits for running tasks to end.
    bool hasPendingSessionStart() const { return m_pendingSessionStart.has_value(); }
    /// The number of image files under `paths` that a load would import (hidden files and
    /// folders left out; an image reached through two paths counts once). Stops early, with what
    /// it found, once `isCancelled` answers true. Blocks while it walks: call it off the main
    /// thread.
    static qint64 countSourcesForSources(const QStringList &paths,
                                         const std::function<bool()> &isCancelled = {});
    /// Why folders of `paths` cannot be imported (gone, not a folder, shut), a sentence naming
    /// each; empty when all can. Blocks on the file system: call it off the main thread.
    static QStringList refusedFolders(const QStringList &paths);
    /// True when the file system of the signature cache has room for `count` signatures (with
    /// 5 % to spare); otherwise tells the user and answers false.
    bool validateRequiredDiskSpaceForItemsCount(qint64 count);

    /// KTCancelTaskProtocol: the progress sheet's Cancel during the count withdraws the start.
    void cancelCurrentTask() override;

private:
    struct Count;

    void countDidEnd(const std::shared_ptr<Count> &count, qint64 images, const QStringList &refusals);
    /// A start that passed its checks: notes it, then hands the sources to the catalogue, or keeps
    /// them until the running tasks have ended.
    void startCheckedSession(const Sources &sources);
    /// The question about an import that did not finish, for these sources; true for Import Again.
    bool askToImportAgain(const QStringList &folders, const QStringList &catalogues, UnderTheQuestion shown);
    void endCount(StartOutcome outcome);
    void startPendingSessionIfIdle();
    /// Whether the task a notification tells of is one of this flow's catalogue.
    bool isOwnTask(const KTNotification &notification) const;
    /// Tasks run, or asked for and not ended: a new session's sources wait.
    bool isSessionBusy() const;
    void addSessionSources(const Sources &sources);
    /// Forgets the undo steps recorded before `before`, or every step without it.
    void cleanUndoStack(std::optional<KTUndoManager::Mark> before = std::nullopt);
    /// The undo history's mark now; nullopt without a history.
    std::optional<KTUndoManager::Mark> historyMark() const;

    KTImageStorage *m_storage;
    Steps m_steps;
    FreeDiskSpace m_freeDiskSpace;
    ImageCounter m_imageCounter;
    QStringList m_tasks;
    std::shared_ptr<Count> m_count;
    std::optional<Sources> m_pendingSessionStart;
    /// Session clearings started by a load (cancelled, or without images) not yet done.
    int m_clearingsInFlight = 0;
    /// The clearing whose end comes next is that of a load the user cancelled.
    bool m_clearingAfterCancelledLoad = false;
    /// "Clearing Session" tasks started so far.
    int m_clearingsStarted = 0;
    /// Checks of the sources asked for whose end has not been heard.
    int m_validationsInFlight = 0;
    /// A check of the sources waits for the outcome of the start being counted.
    bool m_validationWaits = false;
    /// The history's marks when the check of the sources and the load were asked for: their ends
    /// forget only what came before.
    std::optional<KTUndoManager::Mark> m_validationHistoryMark;
    std::optional<KTUndoManager::Mark> m_loadHistoryMark;
    std::vector<KTObserverToken> m_observers;
};

/*
 * Keeps the session and its external catalogue in step. The change check runs through the
 * installed flows and ends in a question that leads to an import or an overwrite. Every save
 * before an ending goes through saveChangesAndContinue(), which saves, waits until the catalogue's
 * application is closed, then writes back. The terminate reply, the window close and quit() each
 * wrap that path with their own state flags. Every asynchronous callback holds a QPointer to this
 * object, so once the object is gone it does nothing more than run `done`, and some callbacks not
 * even that.
 */
#include "KTCatalogWriteBack.h"

#include "KTAlert.h"
#include "KTError.h"
#include "KTExternalStatusBridge.h"
#include "KTExternalImagesManager.h"
#include "KTFileName.h"
#include "KTFolderMO.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTProgressWindowController.h"
#include "KTRecordRef.h"
#include "KTSessionSources.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <optional>

namespace {

// A refusal that is not an error carries no message of its own.
QString failureReason(const KTCatalogOutcome &outcome)
{
    // A message carried by the outcome wins over the status. Done and Failed without a message
    // fall through to the generic reason.
    if (!outcome.errorMessage.isEmpty())
        return outcome.errorMessage;
    switch (outcome.status) {
    case KTCatalogStatus::ApplicationRunning:
        return QStringLiteral("its application is running");
    case KTCatalogStatus::Busy:
        return QStringLiteral("it is locked by another program");
    case KTCatalogStatus::Done:
    case KTCatalogStatus::Failed:
        break;
    }
    return QStringLiteral("no reason given");
}

// dynamic_pointer_cast yields an empty pointer when nothing is installed or when the installed
// sync is not a KTExternalStatusFlows. Callers then skip the check, or fall back to the storage's
// own sync.
std::shared_ptr<KTExternalStatusFlows> installedFlows()
{
    return std::dynamic_pointer_cast<KTExternalStatusFlows>(KTExternalStatusSync::installed());
}

/// "the Lightroom 5 catalog “/Photos/Catalog.lrcat”": the catalogue of the session, for the user.
QString catalogueOfTheSession(KTImageStorage &storage)
{
    const KTExternalCatalogType type = KTExternalCatalogType(storage.externalCatalogType());
    const QString appName = KTExternalImagesManager::appNameFromExternalCatalogType(type);
    QString path;
    // The first source that names a catalogue gives the path, and later sources are not read. With
    // no such source the sentence names only the application, for example "the Lightroom 5
    // catalog".
    for (const KTFolderMO *source : storage.sources()) {
        path = KTSessionSources::catalogueOfSource(*source);
        if (!path.isEmpty())
            break;
    }
    // Only iPhoto and Aperture are called libraries; every other type is called a catalog.
    const bool isLibrary = type == KTExternalCatalogType::IPhoto || type == KTExternalCatalogType::Aperture;
    path = KTFileName::displayName(QDir::toNativeSeparators(path));
    if (isLibrary)
        return path.isEmpty() ? KTCatalogWriteBack::tr("the %1 library").arg(appName)
                              : KTCatalogWriteBack::tr("the %1 library “%2”").arg(appName, path);
    return path.isEmpty() ? KTCatalogWriteBack::tr("the %1 catalog").arg(appName)
                          : KTCatalogWriteBack::tr("the %1 catalog “%2”").arg(appName, path);
}

/// Why a write did not reach the catalogue, for the user.
QString reasonForTheUser(const KTCatalogOutcome &outcome, const QString &appName)
{
    // Done yields an empty string, and so does Failed without a message. writeBackImagesStatuses()
    // removes empty reasons before it joins the details.
    switch (outcome.status) {
    case KTCatalogStatus::ApplicationRunning:
        return KTCatalogWriteBack::tr("%1 is running with it open.").arg(appName);
    case KTCatalogStatus::Busy:
        return KTCatalogWriteBack::tr("Another program holds it locked.");
    case KTCatalogStatus::Failed:
        return outcome.errorMessage;
    case KTCatalogStatus::Done:
        break;
    }
    return {};
}

} // namespace

KTCatalogWriteBack::KTCatalogWriteBack(KTImageStorage *storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{
    Q_ASSERT(storage);
}

KTCatalogWriteBack::~KTCatalogWriteBack() = default;

// ---- The check ----

void KTCatalogWriteBack::checkExternalImagesForUpdatesAndShowAlert(const std::function<void()> &done)
{
    const std::shared_ptr<KTExternalStatusFlows> flows = installedFlows();
    // With nothing installed, `done` still runs, so whatever the caller chained after the check
    // goes on.
    if (!flows) {
        qWarning() << "Warning: no external catalogue flows are installed; the catalogue is not checked";
        if (done)
            done();
        return;
    }
    // The question depends on whether the session is new as the check begins: a load's end
    // clears the flag right after starting it.
    const bool newSession = m_storage->newSession();
    // The check answers later, off this call. When this object has gone by then, only `done` runs.
    const QPointer<KTCatalogWriteBack> self(this);
    flows->imagesUpdatedInExternalCatalogFromImages(
        m_storage->imagesFromExternalSources(),
        [self, newSession, done](const KTExternalStatusFlows::ChangeCheck &check) {
            if (self)
                self->externalImagesCheckDidEnd(check, newSession, done);
            else if (done)
                done();
        });
}

void KTCatalogWriteBack::externalImagesCheckDidEnd(const KTExternalStatusFlows::ChangeCheck &check,
                                                   bool newSession, const std::function<void()> &done)
{
    // Decisions that an earlier write could not deliver are written now, once the catalogue's
    // own changes have been taken or refused.
    const QPointer<KTCatalogWriteBack> self(this);
    // The flag passed in is ignored. Unwritten decisions are written with Ending::Nothing, so a
    // failed write only informs the user and cannot cancel anything.
    const auto finished = [self, done](bool) {
        if (self && self->m_storage->externalStatus().hasUnwrittenDecisions()) {
            self->writeBackImagesStatuses(Asking::WhileTheApplicationRuns, Ending::Nothing, [done](bool) {
                if (done)
                    done();
            });
            return;
        }
        if (done)
            done();
    };
    // Nothing is known of a catalogue that could not be read: neither import nor ask.
    if (!check.outcome.succeeded()) {
        // No question is asked and nothing is imported, but `finished` still writes the waiting
        // decisions.
        qWarning().noquote() << "Warning: the external catalogue could not be checked:"
                             << failureReason(check.outcome);
        finished(false);
        return;
    }
    // Kept through the question below: its event loop may see the records deleted or freed.
    const KTRecordList<KTImageMO> updated(check.changedImages);
    // With no changes there is no question, yet the statuses of all external images are still
    // imported.
    if (updated.isEmpty()) {
        // The change check may have dropped records the catalogue no longer holds.
        m_storage->importImagesStatuses(m_storage->imagesFromExternalSources(), finished);
        return;
    }

    const KTExternalImagesManager &manager = KTExternalImagesManager::sharedManager();
    const int type = m_storage->externalCatalogType();
    KTAlert alert;
    // Types 1 and 2 in a new session are asked about the manager's two named collections. Other
    // new sessions are asked about flags. A session already under way is asked whether to sync.
    if (newSession && (type == 1 || type == 2)) {
        alert = KTAlert::withButtons(
            tr("We found images in your collections: %1 and %2. These are the images from your previous "
               "session and it is highly recommended to move them to a different place. Would you like "
               "Vireoscope to clean up those collections now, or launch a session with those images "
               "included.")
                .arg(manager.selectedCollectionName(), manager.rejectedCollectionName()),
            {}, {tr("Launch Session"), tr("Clean Up Now")});
    } else if (newSession) {
        // Used as it stands, not translated.
        alert = KTAlert::withButtons(
            QStringLiteral(
                "You have flagged and trashed images in your catalog. Vireoscope can move "
                "\"Flagged\" images to Picks View, and \"Trashed\" images to Rejects View. "
                "Alternatively Vireoscope can ignore your catalog flags and import these and other "
                "images together. What would you like to do?"),
            {}, {tr("Move to Picks & Rejects"), tr("Ignore Flags & Import All")});
    } else {
        const bool lightroom = type == 1 || type == 2;
        const QString appName =
            KTExternalImagesManager::appNameFromExternalCatalogType(KTExternalCatalogType(type));
        const QString message = tr("It looks like you've made changes in your %1 %2.")
                                    .arg(appName, lightroom ? tr("catalog") : tr("library"));
        alert = KTAlert::withButtons(tr(message.toUtf8().constData()),
                                     tr("Do you want to sync these changes with Vireoscope?"),
                                     {tr("Yes, Sync"), tr("No, Don't Sync")});
        // Escape answers No, as on every question with one.
        alert.cancelButton = 1;
    }
    // The first button (Launch Session, Move to Picks & Rejects, or Yes, Sync) imports the changed
    // statuses, and `finished` runs when the import ends. Any other answer, including Escape on
    // the sync question, overwrites them through overwriteImagesStatusesFromHalvard and finishes
    // at once.
    if (alert.run() == KTAlert::kFirstButtonReturn) {
        m_storage->importImagesStatuses(updated.records(), finished);
    } else {
        m_storage->overwriteImagesStatusesFromHalvard(updated.records());
        finished(true);
    }
}

// ---- Saving ----

bool KTCatalogWriteBack::saveChangesOrReturnError(KTError *error)
{
    // Returns the storage save's own result. The write-back runs afterwards with an empty
    // callback, and any failure is shown by its own alert.
    const bool saved = m_storage->saveChangesOrReturnError(error);
    if (m_storage->hasExternalSources())
        writeBackImagesStatuses(Asking::WhileTheApplicationRuns, Ending::Nothing, [](bool) {});
    return saved;
}

void KTCatalogWriteBack::writeBackImagesStatuses(Asking asking, Ending ending,
                                                 const std::function<void(bool)> &done)
{
    // The catalogue is written off the main thread; the sheet shows that the quit or the new
    // session waits for it.
    KTProgressWindowController &sheet = KTProgressWindowController::sharedController();
    // The sheet appears only when the controller has a window to present on. The same captured
    // flag decides whether it is stopped, so begin and stop always pair.
    const bool showsSheet = sheet.presentingWindow() != nullptr;
    if (showsSheet)
        sheet.beginProgressSheetWithTitle(QStringLiteral("Writing Picks and Rejects"));
    const QPointer<KTCatalogWriteBack> self(this);
    const auto written = [self, asking, ending, done, showsSheet](const KTCatalogOutcome &outcome) {
        if (showsSheet)
            KTProgressWindowController::sharedController().stopProgressSheet();
        // The sheet is stopped even when this object is gone, but `done` is then never called.
        if (!self)
            return;
        KTImageStorage &storage = *self->m_storage;
        // Statuses are stored only after a successful write. The session is saved in both cases.
        if (outcome.succeeded())
            storage.storeImageStatuses(storage.imagesFromExternalSources());
        // The write pass clears the sync bits of what it wrote. Unsaved, the bits of the first
        // save would come back at the next launch and write stale decisions over the catalogue.
        KTError error;
        if (!storage.saveChangesOrReturnError(&error))
            qWarning().noquote() << "Warning: the session could not be saved after the write-back:"
                                 << error.localizedDescription;
        if (!outcome.succeeded()) {
            // The decisions keep their bits in the saved session; the next end of the session and
            // the next start write them.
            const QString appName = KTExternalImagesManager::appNameFromExternalCatalogType(
                KTExternalCatalogType(storage.externalCatalogType()));
            const QString message =
                tr("Your picks and rejects could not be written to %1.").arg(catalogueOfTheSession(storage));
            // Only a new session offers the choice between keeping and replacing. Ending::Nothing
            // and Ending::Application show a plain OK alert, and Asking::Never logs in every
            // ending.
            const bool replaced = ending == Ending::Session;
            QStringList details{reasonForTheUser(outcome, appName),
                                replaced
                                    ? tr("They are kept in this session, and written when it ends or when "
                                         "Vireoscope starts next. A new session started now leaves them "
                                         "unwritten.")
                                    : tr("They are kept in this session and written to it when the session "
                                         "ends or when Vireoscope starts next.")};
            // Drops the empty reason of a Failed outcome without a message, so the joined details
            // start with the kept-decisions sentence.
            details.removeAll(QString());
            if (asking == Asking::Never) {
                qWarning().noquote() << "Warning:" << message << details.join(QLatin1Char(' '));
            } else if (replaced) {
                // The new session would clear the only copy of these decisions.
                const int answer = KTAlert::withButtons(message, details.join(QLatin1Char('\n')),
                                                        {tr("Keep This Session"), tr("Start New Session")})
                                       .run();
                // Keep This Session reports false, so the caller gives up the new session. Start
                // New Session is logged and reaches done(true).
                if (answer == KTAlert::kFirstButtonReturn) {
                    done(false);
                    return;
                }
                qWarning().noquote() << "Warning: a new session leaves the decisions not written to"
                                     << catalogueOfTheSession(storage) << "behind";
            } else {
                KTAlert::withButtons(message, details.join(QLatin1Char('\n')), {tr("OK")}).run();
            }
        }
        done(true);
    };
    const QList<KTImageMO *> images = m_storage->imagesFromExternalSources();
    // Installed flows deliver a full outcome. The storage fallback only reports success or
    // failure, mapped to Done or Failed with no message, so the user sees no specific reason.
    if (const std::shared_ptr<KTExternalStatusFlows> flows = installedFlows()) {
        flows->syncImagesStatusesWithOutcome(images, written);
        return;
    }
    m_storage->syncImagesStatuses(images, [written](bool succeeded) {
        written({succeeded ? KTCatalogStatus::Done : KTCatalogStatus::Failed, {}});
    });
}

void KTCatalogWriteBack::saveChangesAndContinue(const ContinueAction &then, Asking asking, Ending ending)
{
    // Only the end of the application uses the retrying save, which can cancel the action. Other
    // endings log a failed save and carry on.
    if (ending == Ending::Application) {
        if (!saveBeforeTheEnd(asking)) {
            then(false);
            return;
        }
    } else {
        KTError error;
        if (!m_storage->saveChangesOrReturnError(&error))
            qWarning().noquote() << "Warning: the session could not be saved:" << error.localizedDescription;
    }
    // With no external sources, or nothing changed and nothing waiting, `then(true)` runs before
    // this call returns. windowShouldClose() relies on that synchronous answer.
    if (!m_storage->hasExternalSources() ||
        (!m_storage->hasStatusChanges() && !m_storage->externalStatus().hasUnwrittenDecisions())) {
        then(true);
        return;
    }
    writeBackWhenTheCatalogueIsFree(then, asking, ending);
}

bool KTCatalogWriteBack::saveBeforeTheEnd(Asking asking)
{
    // The loop leaves only by returning. For Asking::Never, a failure on attempt 1 continues; a
    // failure on attempt 2 is logged as lost and returns true, so the ending still proceeds.
    for (int attempt = 1;; ++attempt) {
        KTError error;
        if (m_storage->saveChangesOrReturnError(&error)) {
            // The store file alone then holds the session: a copy of it is a whole backup.
            KTError foldError;
            // A failed checkpoint is only a warning, because the save itself has already
            // succeeded.
            if (!m_storage->checkpointStore(&foldError))
                qWarning().noquote() << "Warning:" << foldError.localizedDescription;
            return true;
        }
        const qsizetype unsaved = m_storage->unsavedDecisionCount();
        const QString reason = KTImageStorage::describeSaveFailure(error);
        if (asking == Asking::Never) {
            // Nobody is there to answer: one more try, then the loss is logged loudly.
            if (attempt < 2)
                continue;
            qCritical().noquote()
                << QStringLiteral("Error: the session could not be saved before the end (%1); %2 decisions "
                                  "made since the last save are lost. %3")
                       .arg(reason)
                       .arg(unsaved)
                       .arg(error.localizedDescription);
            return true;
        }
        // The folder holding the store is shown so the user knows where to free space or grant
        // write access.
        const QString folder = QDir::toNativeSeparators(QFileInfo(m_storage->storePath()).absolutePath());
        // %n lets the translation pick its plural; one decision has its own sentence.
        const QString loses = unsaved == 1 ? tr("Quitting now loses 1 decision made since the last save.")
                                           : tr("Quitting now loses %n decisions made since the last save.",
                                                nullptr, int(unsaved));
        KTAlert alert = KTAlert::withButtons(tr("Your latest decisions could not be saved."),
                                             tr("Vireoscope could not write the session, because %1. %2 Free "
                                                "some space or make “%3” writable, "
                                                "then choose Retry.")
                                                 .arg(reason, loses, folder),
                                             {tr("Retry"), tr("Quit Without Saving"), tr("Cancel")});
        alert.style = KTAlert::Style::Critical;
        // Escape answers Cancel, the third button, which returns false and keeps the application
        // running.
        alert.cancelButton = 2;
        const int answer = alert.run();
        if (answer == KTAlert::kFirstButtonReturn)
            continue;
        // The second button, Quit Without Saving, logs the unsaved count and lets the ending
        // proceed.
        if (answer == KTAlert::kFirstButtonReturn + 1) {
            qCritical().noquote() << QStringLiteral("The user quit without saving %1 decisions (%2).")
                                         .arg(unsaved)
                                         .arg(error.localizedDescription);
            return true;
        }
        return false;
    }
}

void KTCatalogWriteBack::writeBackWhenTheCatalogueIsFree(const ContinueAction &then, Asking asking,
                                                         Ending ending)
{
    // The loop asks again after Try Again, and after any answer besides Cancel and Don't Save,
    // until the application is no longer running.
    for (;;) {
        if (!m_storage->isExternalAppRunning()) {
            writeBackImagesStatuses(asking, ending, then);
            return;
        }
        // Without a user to ask, the ending goes on at once and no write is attempted.
        if (asking == Asking::Never) {
            // The decisions keep their sync bits in the saved session: the next write-back
            // carries them over.
            qWarning().noquote() << "Warning: the picks and rejects are not written back while"
                                 << m_storage->runningExternalAppName() << "runs";
            then(true);
            return;
        }
        const QString appName = m_storage->runningExternalAppName();
        KTAlert alert = KTAlert::withButtons(tr("Attention! We can't save changes when %1 is running. "
                                                "Please close %1 to avoid losing progress.")
                                                 .arg(appName),
                                             {}, {tr("Try Again"), tr("Cancel"), tr("Don't Save")});
        // Escape answers Cancel, which gives up the action. Don't Save goes on without writing.
        alert.cancelButton = 1;
        const int answer = alert.run();
        if (answer == KTAlert::kFirstButtonReturn + 1) {
            then(false);
            return;
        }
        if (answer == KTAlert::kFirstButtonReturn + 2) {
            then(true);
            return;
        }
    }
}

void KTCatalogWriteBack::saveChangesAndReplyToTerminate(const std::function<void(TerminateReply)> &reply)
{
    // The reply may come before this call returns (nothing to write, or a cancelled save) or after
    // the write-back.
    saveChangesAndContinue(
        [reply](bool shouldContinue) {
            reply(shouldContinue ? TerminateReply::TerminateNow : TerminateReply::TerminateCancel);
        },
        Asking::WhileTheApplicationRuns, Ending::Application);
}

bool KTCatalogWriteBack::windowShouldClose(const std::function<void()> &closeAgain)
{
    // The approval set by the delayed answer is consumed by the one close it triggered, so any
    // later close saves again.
    if (m_closeApproved) {
        m_closeApproved = false;
        return true;
    }
    // A close requested while the save for an earlier close is still pending is refused, and no
    // second save starts.
    if (m_savingForClose)
        return false;
    m_savingForClose = true;
    // The answer may come at once (nothing to write) or after the write-back; in the second case
    // the window closes again once it allows.
    struct Answer
    {
        bool inCall = true;
        std::optional<bool> shouldClose;
    };
    // Shared between this call and the callback. While inCall is set, the answer is only recorded
    // and returned below. Later, the callback clears m_savingForClose and, if allowed, closes
    // again.
    const auto answer = std::make_shared<Answer>();
    const QPointer<KTCatalogWriteBack> self(this);
    saveChangesAndContinue(
        [self, answer, closeAgain](bool shouldContinue) {
            if (answer->inCall) {
                answer->shouldClose = shouldContinue;
                return;
            }
            if (!self)
                return;
            self->m_savingForClose = false;
            if (shouldContinue) {
                self->m_closeApproved = true;
                closeAgain();
            }
        },
        Asking::WhileTheApplicationRuns, Ending::Application);
    answer->inCall = false;
    // No answer yet means the write-back is still running. m_savingForClose stays set until the
    // callback clears it.
    if (!answer->shouldClose)
        return false;
    m_savingForClose = false;
    return *answer->shouldClose;
}

// ---- The way out ----

void KTCatalogWriteBack::quit(Asking asking)
{
    // Must be called on the application's thread. m_quitting makes a second quit during the save a
    // no-op.
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    if (m_quitting)
        return;
    m_quitting = true;
    const QPointer<KTCatalogWriteBack> self(this);
    saveChangesAndContinue(
        [self](bool shouldContinue) {
            if (!self)
                return;
            if (!shouldContinue) {
                // Only a cancelled save clears the flag. After a successful save it stays set
                // while the application ends.
                self->m_quitting = false;
                return;
            }
            // willTerminate runs before the terminator, so the active mode stores its selection
            // while everything still exists.
            if (self->m_willTerminate)
                self->m_willTerminate();
            KTApplicationTerminator::shared().terminate(0);
        },
        asking, Ending::Application);
}

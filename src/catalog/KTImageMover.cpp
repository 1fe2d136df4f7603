#include "KTImageMover.h"

#include "KTCancelablePerformer.h"
#include "KTConcurrentQueue.h"
#include "KTDispatch.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTImageDecisions.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTObjectContext.h"
#include "KTRecordRef.h"
#include "KTTasksNotifier.h"
#include "KTTransferJournal.h"
#include "KTTransferMO.h"
#include "KTUserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QtDebug>

#include <optional>
#include <vector>

#include <sys/stat.h>

namespace {

// Far beyond any real clash; only stops a folder that refuses every name from looping forever.
constexpr quint64 kMaxNameAttempts = 10000;

using Operation = KTImageMover::Operation;

/// Something (a file, a folder, a link, even a dangling one) already has that name.
bool nameIsTaken(const QString &path)
{
    struct stat info = {};
    return ::lstat(KTFileName::encode(path).constData(), &info) == 0;
}

QString verb(Operation operation)
{
    return operation == Operation::Move ? QStringLiteral("move") : QStringLiteral("copy");
}

using Choice = KTFilesManager::ConflictChoice;
/// How a taken name is changed: the candidate for attempt n (0: the name itself).
using Naming = QString (*)(const QString &folder, const QString &fileName, quint64 attempt);

enum class Outcome
{
    Landed,
    Failed,
    Cancelled
};

/// Moves or copies the files of one record into the destination folder; everything it cannot do
/// is logged here and listed in failures().
class FileLanding
{
public:
    FileLanding(Operation operation, QString folder, KTImageMover::FileTransfer transfer,
                KTImageMover::ConflictQuestion question)
        : m_operation(operation), m_folder(std::move(folder)), m_transfer(std::move(transfer)),
          m_question(std::move(question))
    {}

    bool isCancelled() const { return m_cancelled; }
    const QStringList &failures() const { return m_failures; }
    /// Images whose files took the place of files of their names, as the conflict question chose.
    int replacedImages() const { return m_replacedImages; }
    /// Images whose main file landed under another name.
    const QList<KTTransferReport::Renamed> &renamed() const { return m_renamed; }

    /// One file under its first free name, or the name the conflict question chose.
    Outcome transferFile(const QString &path)
    {
        const QString fileName = QFileInfo(path).fileName();
        const QString target = m_folder + QLatin1Char('/') + fileName;
        Naming naming = &KTImageMover::uniqueNameCandidate;
        QString error;
        QString landed;
        if (m_question && nameIsTaken(target)) {
            const std::optional<Choice> choice = resolve(path);
            if (!choice)
                return Outcome::Cancelled;
            if (*choice == Choice::Replace) {
                if (replaceFile(path, target, &error)) {
                    ++m_replacedImages;
                    return Outcome::Landed;
                }
                logFailure(path, error);
                return Outcome::Failed;
            }
            naming = &KTFilesManager::uniqueNameCandidate;
        }
        landed = land(m_operation, path, m_folder, candidates(naming, fileName), &error);
        if (landed.isEmpty()) {
            logFailure(path, error);
            return Outcome::Failed;
        }
        noteName(fileName, landed);
        return Outcome::Landed;
    }

    /// A RAW and its JPEG under one suffix. Landed when the RAW has left (a move) or been copied;
    /// Failed when it is still where it was, with its JPEG beside it.
    Outcome transferPair(const QString &raw, const QString &jpeg)
    {
        if (!nameIsTaken(jpeg)) {
            qWarning().noquote()
                << QStringLiteral("Warning: the JPEG %1 of %2 is missing; the RAW goes alone").arg(jpeg, raw);
            return transferFile(raw);
        }
        const QString rawName = QFileInfo(raw).fileName();
        const QString jpegName = QFileInfo(jpeg).fileName();
        Naming naming = &KTImageMover::uniqueNameCandidate;
        bool replacing = false;
        if (m_question) {
            const bool rawTaken = nameIsTaken(naming(m_folder, rawName, 0));
            if (rawTaken || nameIsTaken(naming(m_folder, jpegName, 0))) {
                const std::optional<Choice> choice = resolve(rawTaken ? raw : jpeg);
                if (!choice)
                    return Outcome::Cancelled;
                replacing = *choice == Choice::Replace;
                naming = &KTFilesManager::uniqueNameCandidate;
            }
        }
        QString error;
        QString rawLanded;
        QString jpegTarget;
        if (replacing) {
            const QString rawTarget = naming(m_folder, rawName, 0);
            jpegTarget = naming(m_folder, jpegName, 0);
            if (replaceFile(raw, rawTarget, &error))
                rawLanded = rawTarget;
        } else {
            for (quint64 n = 0;; ++n) {
                const QString rawTarget = naming(m_folder, rawName, n);
                jpegTarget = naming(m_folder, jpegName, n);
                if (rawTarget.isEmpty() || jpegTarget.isEmpty()) {
                    error = QStringLiteral("no free name for the pair");
                    break;
                }
                if (nameIsTaken(rawTarget) || nameIsTaken(jpegTarget))
                    continue;
                rawLanded = land(m_operation, raw, m_folder, exactly(rawTarget), &error);
                // A failure with the name now taken lost a race for it; any other failure is final.
                if (!rawLanded.isEmpty() || !nameIsTaken(rawTarget))
                    break;
            }
        }
        if (rawLanded.isEmpty()) {
            logFailure(raw, error);
            return Outcome::Failed;
        }
        // The image counts as landed with its RAW: as replacing or under another name, once.
        const auto landed = [&] {
            if (replacing)
                ++m_replacedImages;
            else
                noteName(rawName, rawLanded);
            return Outcome::Landed;
        };

        QString jpegLanded;
        if (replacing) {
            if (replaceFile(jpeg, jpegTarget, &error))
                jpegLanded = jpegTarget;
        } else {
            jpegLanded = land(m_operation, jpeg, m_folder, exactly(jpegTarget), &error);
            if (jpegLanded.isEmpty() && nameIsTaken(jpegTarget)) {
                // Something took the JPEG's name after it was checked: a name of its own beats a
                // split pair across folders.
                jpegLanded = land(m_operation, jpeg, m_folder, candidates(naming, jpegName), &error);
                if (!jpegLanded.isEmpty())
                    qWarning().noquote()
                        << QStringLiteral("Warning: %1 was taken meanwhile; the JPEG of %2 is %3")
                               .arg(jpegTarget, rawLanded, jpegLanded);
            }
        }
        if (!jpegLanded.isEmpty())
            return landed();

        noteFailure(jpeg, error);
        if (m_operation == Operation::Copy) {
            qWarning().noquote() << QStringLiteral(
                                        "Error: copied %1 to %2 but failed to copy its JPEG %3: %4")
                                        .arg(raw, rawLanded, jpeg, error);
            return landed();
        }
        // Put the RAW back beside its JPEG, so the record still names both files where they are.
        QString backError;
        const QString back =
            land(Operation::Move, rawLanded, QFileInfo(raw).absolutePath(), exactly(raw), &backError);
        if (!back.isEmpty()) {
            qWarning().noquote()
                << QStringLiteral("Error: failed to move %1 into %2: %3; its RAW %4 was put back beside it")
                       .arg(jpeg, m_folder, error, raw);
            return Outcome::Failed;
        }
        qWarning().noquote()
            << QStringLiteral("Error: moved %1 to %2 but failed to move its JPEG %3: %4; the JPEG stays "
                              "where it was (moving the RAW back failed: %5)")
                   .arg(raw, rawLanded, jpeg, error, backError);
        return landed();
    }

private:
    static std::function<QString(quint64)> exactly(const QString &path)
    {
        return [path](quint64 n) { return n == 0 ? path : QString(); };
    }

    std::function<QString(quint64)> candidates(Naming naming, const QString &fileName) const
    {
        return [naming, folder = m_folder, fileName](quint64 n) { return naming(folder, fileName, n); };
    }

    /// The conflict question's choice for `source`, asked on the main thread unless an earlier
    /// answer applies to all; nothing when the user cancelled (the rest of the job stops).
    std::optional<Choice> resolve(const QString &source)
    {
        if (m_choiceForAll)
            return m_choiceForAll;
        KTFilesManager::ConflictDecision decision;
        runOnMainSync([&] { decision = m_question(source); });
        if (decision.choice == Choice::Cancel || decision.choice == Choice::NoAnswer) {
            m_cancelled = true;
            return std::nullopt;
        }
        if (decision.appliesToAll)
            m_choiceForAll = decision.choice;
        return decision.choice;
    }

    bool replaceFile(const QString &source, const QString &target, QString *error) const
    {
        return m_operation == Operation::Move ? KTFilesManager::moveFileReplacing(source, target, error)
                                              : KTFilesManager::copyFileReplacing(source, target, error);
    }

    /// Notes a main file that landed under another name than its own.
    void noteName(const QString &fileName, const QString &landed)
    {
        const QString landedName = QFileInfo(landed).fileName();
        if (landedName != fileName)
            m_renamed.append({KTFileName::displayName(fileName), KTFileName::displayName(landedName)});
    }

    QString land(Operation operation, const QString &source, const QString &folder,
                 const std::function<QString(quint64)> &candidates, QString *error) const
    {
        if (m_transfer)
            return m_transfer(operation, source, folder, candidates, error);
        return operation == Operation::Move
                   ? KTFilesManager::moveFileToFreeName(source, folder, candidates, error)
                   : KTFilesManager::copyFileToFreeName(source, folder, candidates, error);
    }

    void noteFailure(const QString &path, const QString &error)
    {
        m_failures.append(QStringLiteral("%1: %2").arg(KTFileName::displayName(QFileInfo(path).fileName()), error));
    }

    void logFailure(const QString &path, const QString &error)
    {
        noteFailure(path, error);
        qWarning().noquote() << QStringLiteral("Error: failed to %1 %2 into %3: %4")
                                    .arg(verb(m_operation), path, m_folder, error);
    }

    Operation m_operation;
    QString m_folder;
    KTImageMover::FileTransfer m_transfer;
    KTImageMover::ConflictQuestion m_question;
    std::optional<Choice> m_choiceForAll;
    bool m_cancelled = false;
    QStringList m_failures;
    int m_replacedImages = 0;
    QList<KTTransferReport::Renamed> m_renamed;
};

} // namespace

KTImageMover::KTImageMover(std::shared_ptr<KTObjectContext> mainContext, QObject *sender,
                           std::function<void()> cleanUndoStack)
    : m_mainContext(std::move(mainContext)), m_sender(sender), m_cleanUndoStack(std::move(cleanUndoStack))
{}

bool KTImageMover::moveImages(const QList<KTImageMO *> &images, const QString &destinationFolderPath)
{
    return performTaskWithName(kMovingItemsTaskName, images, destinationFolderPath);
}

bool KTImageMover::copyImages(const QList<KTImageMO *> &images, const QString &destinationFolderPath)
{
    return performTaskWithName(kCopyItemsTaskName, images, destinationFolderPath);
}

QString KTImageMover::uniqueNameCandidate(const QString &folder, const QString &fileName, quint64 attempt)
{
    if (attempt >= kMaxNameAttempts)
        return {};
    if (attempt == 0)
        return folder + QLatin1Char('/') + fileName;
    const QFileInfo info(fileName);
    QString name = info.completeBaseName() + QLatin1Char(' ') + QString::number(attempt + 1);
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return folder + QLatin1Char('/') + name;
}

void KTImageMover::removeLeftoversOfEarlierRuns(std::function<void(int removed)> done)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    const QStringList folders = defaults.stringArrayForKey(kTransferFoldersDefaultsKey);
    defaults.removeObjectForKey(kTransferFoldersDefaultsKey);
    KTConcurrentQueue::global().async([folders, done = std::move(done)] {
        int removed = 0;
        for (const QString &folder : folders)
            removed += KTFilesManager::removeLeftoverTemporaryCopies(folder);
        if (done)
            postToMain([done, removed] { done(removed); });
    });
}

bool KTImageMover::performTaskWithName(const QString &taskName, const QList<KTImageMO *> &images,
                                       const QString &destinationFolderPath)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    const QFileInfo destination(destinationFolderPath);
    if (!destination.isDir()) {
        qWarning().noquote() << QStringLiteral(
                                    "Dest path to move is not a folder or folder doesn't exist: %1")
                                    .arg(destinationFolderPath);
        return false;
    }
    const QString folder = QDir::cleanPath(destination.absoluteFilePath());
    std::vector<KTObjectID> ids;
    ids.reserve(size_t(images.size()));
    for (const KTImageMO *image : images)
        ids.push_back(image->objectID());
    const bool moving = taskName == kMovingItemsTaskName;
    // Until its file has moved, a record of the job still names the path its file is leaving:
    // the records count as moving, not missing, until the job ends.
    std::vector<KTRecordRef<KTImageMO>> marked;
    if (moving) {
        marked.reserve(size_t(images.size()));
        for (KTImageMO *image : images) {
            image->beginMove();
            marked.emplace_back(image);
        }
    }

    // Another task name does no file work (it still reports its steps).
    std::optional<FileLanding> landing;
    if (moving)
        landing.emplace(Operation::Move, folder, m_fileTransfer, m_conflictQuestion);
    else if (taskName == kCopyItemsTaskName)
        landing.emplace(Operation::Copy, folder, m_fileTransfer, m_conflictQuestion);
    // Noted before anything is written there, so that a start after a process killed in the middle
    // of this job finds the temporary it left.
    if (landing) {
        KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
        QStringList folders = defaults.stringArrayForKey(kTransferFoldersDefaultsKey);
        if (!folders.contains(folder)) {
            folders.append(folder);
            defaults.setObject(folders, kTransferFoldersDefaultsKey);
        }
    }
    if (m_cancelFlag)
        m_cancelFlag->setCanceled(false);
    KTImageMover::Report report;
    report.operation = moving ? Operation::Move : Operation::Copy;
    report.folder = folder;
    report.total = int(ids.size());
    auto child = KTObjectContext::makeChildContext(m_mainContext);
    child->perform([child = child.get(), mainContext = m_mainContext, ids = std::move(ids),
                    marked = std::move(marked), taskName, moving, landing = std::move(landing),
                    sender = KTTaskSender(m_sender), cleanUndoStack = m_cleanUndoStack,
                    reportHandler = m_reportHandler, heldBack = m_reportHeldBack, ended = m_endHandler,
                    cancelFlag = m_cancelFlag, storeWriter = m_storeWriter,
                    report = std::move(report)]() mutable {
        KTTasksNotifier &notifier = KTTasksNotifier::sharedNotifier();
        if (landing) {
            KTUserDefaults::standardUserDefaults().flush();
            KTFilesManager::removeLeftoverTemporaryCopies(report.folder);
        }
        notifier.taskDidStart(taskName, sender,
                              cancelFlag ? KTTaskDidStartInfo::cancelable() : QVariantMap());
        notifier.numberOfTaskStepsDidCalculate(qulonglong(ids.size()), sender);

        // The job's note reaches the store before any file is touched: a job the application does
        // not outlive is then known to the next start, which settles it.
        std::optional<KTObjectID> journalID;
        QString refusal;
        if (landing) {
            QList<KTImageMO *> records;
            for (const KTObjectID &id : ids) {
                if (auto *image = child->objectWithIdAs<KTImageMO>(id))
                    records.append(image);
            }
            journalID = KTTransferJournal::begin(*child, report, records)->objectID();
            QString error;
            const bool noted = child->save(&error) && (!storeWriter || storeWriter());
            if (!noted && moving) {
                refusal = QStringLiteral("the session could not be saved, so nothing was moved");
                qWarning().noquote() << QStringLiteral("Error: the move to %1 did not begin: %2")
                                            .arg(report.folder, error.isEmpty() ? refusal : error);
            }
        }

        QStringList refused;
        for (const KTObjectID &id : ids) {
            auto *image = child->objectWithIdAs<KTImageMO>(id);
            if (!image) {
                qWarning().noquote() << QStringLiteral(
                                            "Warning: image %1 was deleted before it could be handled; "
                                            "skipped")
                                            .arg(id.toString());
            } else if (!refusal.isEmpty()) {
                refused.append(QStringLiteral("%1: %2").arg(
                    KTFileName::displayName(QFileInfo(image->path()).fileName()), refusal));
            } else if (landing && (landing->isCancelled() || (cancelFlag && cancelFlag->isCanceled()))) {
                ++report.cancelled;
            } else if (landing) {
                const QString jpegPath = image->duplicateImagePath();
                const Outcome outcome = jpegPath.isEmpty() ? landing->transferFile(image->path())
                                                           : landing->transferPair(image->path(), jpegPath);
                if (outcome == Outcome::Cancelled)
                    ++report.cancelled;
                if (outcome == Outcome::Landed) {
                    ++report.transferred;
                    std::optional<KTObjectID> group;
                    if (moving) {
                        if (const KTImageGroupMO *imageGroup = image->group())
                            group = imageGroup->objectID();
                        // The record leaves with its file, before the next file is touched.
                        child->deleteObject(image);
                    } else if (auto *journal = child->objectWithIdAs<KTTransferMO>(*journalID)) {
                        journal->setReport(report);
                    }
                    QString error;
                    if (!child->save(&error))
                        qWarning().noquote() << QStringLiteral("Warning: %1 could not save its changes: %2")
                                                    .arg(taskName, error);
                    // A similar group the move left with one image (or only rejects) is dissolved
                    // (resolved) as after a trash, with the same save.
                    if (group) {
                        runOnMainSync([&] {
                            if (auto *left = mainContext->objectWithIdAs<KTImageGroupMO>(*group))
                                KTImageDecisions(*mainContext, sender.object()).validateUpdatedGroups({left});
                        });
                    }
                }
            }
            notifier.stepsDidExecute(1, sender);
        }
        if (landing) {
            report.failures = refused + landing->failures();
            report.replaced = landing->replacedImages();
            report.renamed = landing->renamed();
        }
        QString error;
        if (!child->save(&error))
            qWarning().noquote()
                << QStringLiteral("Warning: %1 could not save its changes: %2").arg(taskName, error);
        bool told = true;
        runOnMainSync([&] {
            // The note goes as its report is told; an application that ends now keeps it, whole,
            // for the next start to tell.
            told = !(heldBack && heldBack());
            if (journalID) {
                if (auto *journal = mainContext->objectWithIdAs<KTTransferMO>(*journalID)) {
                    if (told) {
                        mainContext->deleteObject(journal);
                    } else {
                        journal->setReport(report);
                        journal->setEnded(true);
                    }
                }
            }
            if (cleanUndoStack)
                cleanUndoStack();
            // A Cancel of this job must not stop the tasks that follow it.
            if (cancelFlag)
                cancelFlag->setCanceled(false);
            // The records of files that stayed name them where they are again. (A deleted one
            // answers null and needs no end: its delete came with a child's save, which the undo
            // history never holds, so it cannot come back.)
            for (const KTRecordRef<KTImageMO> &record : marked) {
                if (KTImageMO *image = record.get())
                    image->endMove();
            }
        });
        // The end reaches the store before the report shows: a report seen is never told again.
        if (journalID && storeWriter)
            storeWriter();
        notifier.taskDidFinish(taskName, sender);
        postToMain([reportHandler, report, told, landing = landing.has_value(), ended] {
            if (landing && told && reportHandler)
                reportHandler(report);
            if (ended)
                ended();
        });
    });
    return true;
}

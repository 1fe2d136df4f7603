#include "KTImageMover.h"

#include "KTCancelablePerformer.h"
#include "KTConcurrentQueue.h"
#include "KTDispatch.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTCatalogModel.h"
#include "KTImageDecisions.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTObjectContext.h"
#include "KTRecordRef.h"
#include "KTTasksNotifier.h"
#include "KTTransferJournal.h"
#include "KTTransferMO.h"
#include "KTUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QtDebug>

#include <map>
#include <optional>
#include <utility>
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

/// A file's identity on its file system, whatever path names it.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    auto operator<=>(const FileIdentity &) const = default;
};

/// What `path` names (a link itself, not what it points to); none when nothing does.
std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat info = {};
    if (::lstat(KTFileName::encode(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

/// The folder `path` leads to, through links.
std::optional<FileIdentity> folderIdentityOf(const QString &path)
{
    struct stat info = {};
    if (::stat(KTFileName::encode(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

using ExistingFile = KTFilesManager::ExistingFile;

/// A file of a photo in the destination folder: of a photo of the session (its record and the
/// path the record names it by), or of the job (a photo of it already there, or one that landed).
struct Occupant
{
    std::optional<KTObjectID> record;
    QString path;
    bool ofTheJob = false;
};

/// A photo of the session as the job begins: its record and files, and whether the job takes it.
struct SessionPhoto
{
    KTObjectID record;
    QString path;
    QString jpegPath;
    bool ofTheJob = false;
};

/// The photos whose files are in the destination folder (found by the folder's identity, so any
/// path that leads there counts): each file by its identity, and the photos of the job that are
/// there already, a RAW+JPEG pair with both files.
struct PhotosThere
{
    std::map<FileIdentity, Occupant> files;
    QSet<KTObjectID> ofTheJob;
};

PhotosThere photosIn(const QString &folder, const std::vector<SessionPhoto> &photos)
{
    PhotosThere there;
    const std::optional<FileIdentity> destination = folderIdentityOf(folder);
    if (!destination)
        return there;
    QHash<QString, bool> isDestination;
    const auto inDestination = [&](const QString &path) {
        const QString parent = QFileInfo(path).absolutePath();
        auto known = isDestination.constFind(parent);
        if (known == isDestination.cend())
            known = isDestination.insert(parent, folderIdentityOf(parent) == destination);
        return *known;
    };
    const auto note = [&](const SessionPhoto &photo, const QString &path) {
        const std::optional<FileIdentity> identity = inDestination(path) ? identityOf(path) : std::nullopt;
        if (identity)
            there.files[*identity] = Occupant{photo.record, path, photo.ofTheJob};
        return identity.has_value();
    };
    for (const SessionPhoto &photo : photos) {
        const bool file = note(photo, photo.path);
        const bool jpeg = photo.jpegPath.isEmpty() || note(photo, photo.jpegPath) ||
                          (inDestination(photo.jpegPath) && !nameIsTaken(photo.jpegPath));
        if (photo.ofTheJob && file && jpeg)
            there.ofTheJob.insert(photo.record);
    }
    return there;
}

/// What a taken name in the destination holds.
struct Existing
{
    ExistingFile kind = ExistingFile::Other;
    /// A photo of the session outside the job: its record, and the path by which it names the file.
    std::optional<KTObjectID> record;
    QString recordPath;
    quint64 fileNumber = 0;
};

/// How much a question about `kind` must say: a photo of the job before a photo of the session
/// before any other file.
int weight(ExistingFile kind)
{
    switch (kind) {
    case ExistingFile::PhotoOfTheJob:
        return 2;
    case ExistingFile::PhotoOfTheSession:
        return 1;
    case ExistingFile::Other:
        break;
    }
    return 0;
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

    /// The files of photos in the destination as the job begins; each file that lands joins them
    /// as a file of the job. A file of the job is never replaced: a name it holds makes the file
    /// landing there take a unique name.
    void setFilesThere(std::map<FileIdentity, Occupant> files) { m_filesThere = std::move(files); }
    /// Asked before the file of a photo of the session (outside the job) is replaced, with its
    /// record, the path the record names and the file's number: false keeps the file (the
    /// landing fails).
    using BeforeReplacing =
        std::function<bool(const KTObjectID &record, const QString &path, quint64 fileNumber)>;
    void setBeforeReplacing(BeforeReplacing before) { m_beforeReplacing = std::move(before); }
    /// The records of the photos of the session whose files were replaced since the last call.
    QList<KTObjectID> takeReplacedPhotos() { return std::exchange(m_replacedPhotos, {}); }

    /// One file under its first free name, or the name the conflict question chose.
    Outcome transferFile(const QString &path)
    {
        const QString fileName = QFileInfo(path).fileName();
        const QString target = m_folder + QLatin1Char('/') + fileName;
        Naming naming = &KTImageMover::uniqueNameCandidate;
        QString error;
        QString landed;
        if (m_question && nameIsTaken(target)) {
            const Existing existing = existingAt(target);
            const std::optional<Choice> choice = resolve(path, existing.kind);
            if (!choice)
                return Outcome::Cancelled;
            if (*choice == Choice::Replace && existing.kind != ExistingFile::PhotoOfTheJob) {
                if (replaceWith(path, target, existing, &error)) {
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
        noteLanded(landed);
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
        Existing rawExisting;
        Existing jpegExisting;
        if (m_question) {
            const bool rawTaken = nameIsTaken(naming(m_folder, rawName, 0));
            const bool jpegTaken = nameIsTaken(naming(m_folder, jpegName, 0));
            if (rawTaken || jpegTaken) {
                rawExisting = existingAt(naming(m_folder, rawName, 0));
                jpegExisting = existingAt(naming(m_folder, jpegName, 0));
                // The question is about the file whose name holds the most.
                const bool aboutJpeg =
                    !rawTaken || (jpegTaken && weight(jpegExisting.kind) > weight(rawExisting.kind));
                const ExistingFile kind = aboutJpeg ? jpegExisting.kind : rawExisting.kind;
                const std::optional<Choice> choice = resolve(aboutJpeg ? jpeg : raw, kind);
                if (!choice)
                    return Outcome::Cancelled;
                replacing = *choice == Choice::Replace && rawExisting.kind != ExistingFile::PhotoOfTheJob &&
                            jpegExisting.kind != ExistingFile::PhotoOfTheJob;
                naming = &KTFilesManager::uniqueNameCandidate;
            }
        }
        QString error;
        QString rawLanded;
        QString jpegTarget;
        if (replacing) {
            const QString rawTarget = naming(m_folder, rawName, 0);
            jpegTarget = naming(m_folder, jpegName, 0);
            if (replaceWith(raw, rawTarget, rawExisting, &error))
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
        noteLanded(rawLanded);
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
            if (replaceWith(jpeg, jpegTarget, jpegExisting, &error))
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
        if (!jpegLanded.isEmpty()) {
            noteLanded(jpegLanded);
            return landed();
        }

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

    /// The conflict question's choice for `source`, whose name holds a file of `existing`,
    /// asked on the main thread unless an earlier answer applies to all; nothing when the user
    /// cancelled (the rest of the job stops). A Replace for all given at a question about a plain
    /// file does not answer for a photo of the session: that question is asked.
    std::optional<Choice> resolve(const QString &source, ExistingFile existing)
    {
        if (m_choiceForAll &&
            !(*m_choiceForAll == Choice::Replace && existing == ExistingFile::PhotoOfTheSession &&
              weight(existing) > weight(m_choiceForAllAsked)))
            return m_choiceForAll;
        KTFilesManager::ConflictDecision decision;
        runOnMainSync([&] { decision = m_question(source, existing); });
        if (decision.choice == Choice::Cancel || decision.choice == Choice::NoAnswer) {
            m_cancelled = true;
            return std::nullopt;
        }
        if (decision.appliesToAll) {
            m_choiceForAll = decision.choice;
            m_choiceForAllAsked = existing;
        }
        return decision.choice;
    }

    /// What the taken name `target` holds.
    Existing existingAt(const QString &target) const
    {
        const std::optional<FileIdentity> identity = identityOf(target);
        if (!identity)
            return {};
        const auto there = m_filesThere.find(*identity);
        if (there == m_filesThere.end())
            return {ExistingFile::Other, std::nullopt, {}, identity->inode};
        if (there->second.ofTheJob)
            return {ExistingFile::PhotoOfTheJob, std::nullopt, {}, identity->inode};
        return {ExistingFile::PhotoOfTheSession, there->second.record, there->second.path, identity->inode};
    }

    void noteLanded(const QString &path)
    {
        if (const std::optional<FileIdentity> identity = identityOf(path))
            m_filesThere[*identity] = Occupant{std::nullopt, path, true};
    }

    /// `source` onto `target`, which holds `existing`: a photo of the session there leaves it.
    bool replaceWith(const QString &source, const QString &target, const Existing &existing, QString *error)
    {
        const bool sessionPhoto = existing.kind == ExistingFile::PhotoOfTheSession && existing.record;
        if (sessionPhoto && m_beforeReplacing &&
            !m_beforeReplacing(*existing.record, existing.recordPath, existing.fileNumber)) {
            *error = QStringLiteral("the session could not be saved, so the photo there was not replaced");
            return false;
        }
        const bool replaced = m_operation == Operation::Move
                                  ? KTFilesManager::moveFileReplacing(source, target, error)
                                  : KTFilesManager::copyFileReplacing(source, target, error);
        if (!replaced)
            return false;
        if (sessionPhoto && !m_replacedPhotos.contains(*existing.record))
            m_replacedPhotos.append(*existing.record);
        noteLanded(target);
        return true;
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
    /// What the question that gave m_choiceForAll was about.
    ExistingFile m_choiceForAllAsked = ExistingFile::Other;
    bool m_cancelled = false;
    QStringList m_failures;
    int m_replacedImages = 0;
    QList<KTTransferReport::Renamed> m_renamed;
    std::map<FileIdentity, Occupant> m_filesThere;
    BeforeReplacing m_beforeReplacing;
    QList<KTObjectID> m_replacedPhotos;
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
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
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
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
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
    // The session's photos as the job begins: the job finds those in the destination by their
    // files (on its queue) and never replaces one of its own.
    std::vector<SessionPhoto> sessionPhotos;
    if (landing) {
        const QSet<KTObjectID> job(ids.begin(), ids.end());
        const QList<KTImageMO *> all = m_mainContext->fetchAs<KTImageMO>({kImageEntityName, {}, {}});
        sessionPhotos.reserve(size_t(all.size()));
        for (const KTImageMO *image : all)
            sessionPhotos.push_back({image->objectID(), image->path(), image->duplicateImagePath(),
                                     job.contains(image->objectID())});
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
                    cancelFlag = m_cancelFlag, storeWriter = m_storeWriter, report = std::move(report),
                    sessionPhotos = std::move(sessionPhotos)]() mutable {
        KTTasksNotifier &notifier = KTTasksNotifier::sharedNotifier();
        PhotosThere there;
        if (landing) {
            KTUserDefaults::standardUserDefaults().flush();
            KTFilesManager::removeLeftoverTemporaryCopies(report.folder);
            there = photosIn(report.folder, sessionPhotos);
            landing->setFilesThere(std::move(there.files));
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
                auto *image = child->objectWithIdAs<KTImageMO>(id);
                if (image && !there.ofTheJob.contains(id))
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

        if (landing && journalID) {
            // The photo of the session about to be replaced is noted in the store first: if the job
            // does not end, the next start finds its record naming another file and lets it go.
            landing->setBeforeReplacing(
                [&](const KTObjectID &record, const QString &path, quint64 fileNumber) {
                    auto *journal = child->objectWithIdAs<KTTransferMO>(*journalID);
                    if (!journal)
                        return false;
                    QList<KTTransferMO::ReplacedPhoto> photos = journal->replacedPhotos();
                    photos.append({record.row, path, fileNumber});
                    journal->setReplacedPhotos(photos);
                    return child->save() && (!storeWriter || storeWriter());
                });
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
            } else if (landing && there.ofTheJob.contains(id)) {
                // Its files are where the job would put them: nothing to do, and nothing of the
                // job may replace them.
                ++report.alreadyThere;
            } else if (landing && (landing->isCancelled() || (cancelFlag && cancelFlag->isCanceled()))) {
                ++report.cancelled;
            } else if (landing) {
                const QString jpegPath = image->duplicateImagePath();
                const Outcome outcome = jpegPath.isEmpty() ? landing->transferFile(image->path())
                                                           : landing->transferPair(image->path(), jpegPath);
                if (outcome == Outcome::Cancelled)
                    ++report.cancelled;
                std::vector<KTObjectID> groups;
                const auto leaves = [&](KTImageMO *record) {
                    if (const KTImageGroupMO *imageGroup = record->group())
                        groups.push_back(imageGroup->objectID());
                    child->deleteObject(record);
                };
                // A photo of the session whose file another took the place of is gone: its record
                // leaves with the landing.
                const QList<KTObjectID> replaced = landing->takeReplacedPhotos();
                for (const KTObjectID &photo : replaced) {
                    if (auto *record = child->objectWithIdAs<KTImageMO>(photo)) {
                        leaves(record);
                        ++report.replacedSessionPhotos;
                    }
                }
                if (outcome == Outcome::Landed) {
                    ++report.transferred;
                    if (moving) {
                        // The record leaves with its file, before the next file is touched.
                        leaves(image);
                    } else if (auto *journal = child->objectWithIdAs<KTTransferMO>(*journalID)) {
                        journal->setReport(report);
                    }
                }
                if (outcome == Outcome::Landed || !replaced.isEmpty()) {
                    QString error;
                    if (!child->save(&error))
                        qWarning().noquote() << QStringLiteral("Warning: %1 could not save its changes: %2")
                                                    .arg(taskName, error);
                }
                // A similar group the move left with one image (or only rejects) is dissolved
                // (resolved) as after a trash, with the same save.
                if (!groups.empty()) {
                    runOnMainSync([&] {
                        QSet<KTImageGroupMO *> left;
                        for (const KTObjectID &group : groups) {
                            if (auto *remaining = mainContext->objectWithIdAs<KTImageGroupMO>(group))
                                left.insert(remaining);
                        }
                        if (!left.isEmpty())
                            KTImageDecisions(*mainContext, sender.object()).validateUpdatedGroups(left);
                    });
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

#include "KTTransferJournal.h"

#include "KTCatalogModel.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTObjectContext.h"
#include "KTTransferMO.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace {

/// Something has that name (a file, a folder, a link, even a dangling one).
bool nameIsTaken(const QString &path)
{
    struct stat info = {};
    return ::lstat(KTFileName::encode(path).constData(), &info) == 0;
}

bool isFolder(const QString &path)
{
    struct stat info = {};
    return ::stat(KTFileName::encode(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// The names of the files and links in `folder` (none when it cannot be read).
QStringList namesIn(const QString &folder)
{
    QStringList names;
    const std::unique_ptr<DIR, int (*)(DIR *)> stream(::opendir(KTFileName::encode(folder).constData()),
                                                      &::closedir);
    if (!stream)
        return names;
    while (const dirent *entry = ::readdir(stream.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(KTFileName::decode(name));
    }
    return names;
}

/// The names of the files that a file named `name` in a job's folder may be the copy of: the
/// name itself and, for a name numbered after its base as the mover numbers a taken name
/// ("IMG_0001 2.CR2", "IMG_0001_1.CR2"), the name without the number.
QStringList originsOf(const QString &name)
{
    static const QRegularExpression numbered(QStringLiteral("^(.+)[ _][0-9]+$"));
    QStringList origins{name};
    const QFileInfo info(name);
    const QRegularExpressionMatch match = numbered.match(info.completeBaseName());
    if (match.hasMatch())
        origins.append(info.suffix().isEmpty() ? match.captured(1)
                                               : match.captured(1) + QLatin1Char('.') + info.suffix());
    return origins;
}

/// The regular file (not a link) at `path`; false when there is none.
bool regularFile(const QString &path, struct stat *info)
{
    return ::lstat(KTFileName::encode(path).constData(), info) == 0 && S_ISREG(info->st_mode);
}

/// How many of `files` have a whole copy in `folder`: a file under the name of one of them, or
/// under a numbered name of it, that was not there as the copy began (its name was free, or named
/// another file), and that has the size of the file copied. A copy is written under a hidden
/// name and renamed into place once whole, so a name is never a half-written copy. Each file in
/// the folder counts for one copy only.
int copiesIn(const QString &folder, const QList<KTTransferMO::CopiedFile> &files,
             const QHash<QString, quint64> &namesBefore)
{
    QHash<QString, QStringList> byOrigin;
    QStringList names = namesIn(folder);
    names.sort();
    for (const QString &name : std::as_const(names)) {
        if (KTFilesManager::isTemporaryCopyName(name))
            continue;
        for (const QString &origin : originsOf(name))
            byOrigin[origin].append(name);
    }
    QSet<QString> counted;
    int copies = 0;
    for (const KTTransferMO::CopiedFile &file : files) {
        for (const QString &name : byOrigin.value(QFileInfo(file.path).fileName())) {
            struct stat info = {};
            if (counted.contains(name) || !regularFile(folder + QLatin1Char('/') + name, &info))
                continue;
            const auto before = namesBefore.constFind(name);
            if ((before != namesBefore.cend() && *before == quint64(info.st_ino)) ||
                info.st_size != file.size)
                continue;
            counted.insert(name);
            ++copies;
            break;
        }
    }
    return copies;
}

QList<KTTransferMO *> jobsOf(KTObjectContext &context)
{
    QList<KTTransferMO *> jobs = context.fetchAs<KTTransferMO>({kTransferEntityName, {}, {}});
    std::stable_sort(jobs.begin(), jobs.end(), [](const KTTransferMO *a, const KTTransferMO *b) {
        return a->objectID() < b->objectID();
    });
    return jobs;
}

} // namespace

KTTransferMO *KTTransferJournal::begin(KTObjectContext &context, const KTTransferReport &report,
                                       const QList<KTImageMO *> &images)
{
    if (report.operation == KTTransferReport::Operation::Copy) {
        KTTransferMO *job = beginWithFilesInPlace(context, report, {});
        QList<KTTransferMO::CopiedFile> files;
        QSet<QString> names;
        for (const KTImageMO *image : images) {
            struct stat info = {};
            if (::stat(KTFileName::encode(image->path()).constData(), &info) != 0)
                continue; // a file that is not there is not copied
            files.append({image->path(), qint64(info.st_size)});
            names.insert(QFileInfo(image->path()).fileName());
        }
        QHash<QString, quint64> before;
        for (const QString &name : namesIn(report.folder)) {
            const QStringList origins = originsOf(name);
            struct stat info = {};
            if (std::any_of(origins.begin(), origins.end(),
                            [&](const QString &origin) { return names.contains(origin); }) &&
                ::lstat(KTFileName::encode(report.folder + QLatin1Char('/') + name).constData(), &info) == 0)
                before.insert(name, quint64(info.st_ino));
        }
        job->setCopiedFiles(files);
        job->setNamesBefore(before);
        return job;
    }
    QList<KTTransferMO::Tracked> records;
    for (const KTImageMO *image : images)
        records.append({image->objectID().row, image->path()});
    return beginWithFilesInPlace(context, report, filesInPlace(records));
}

KTTransferMO *KTTransferJournal::beginWithFilesInPlace(KTObjectContext &context,
                                                       const KTTransferReport &report,
                                                       const QList<KTTransferMO::Tracked> &inPlace)
{
    auto *job = context.insert<KTTransferMO>(kTransferEntityName);
    job->setStartDate(QDateTime::currentDateTime());
    job->setReport(report);
    if (report.operation != KTTransferReport::Operation::Copy)
        job->setTracked(inPlace);
    return job;
}

QList<KTTransferMO::Tracked> KTTransferJournal::filesInPlace(const QList<KTTransferMO::Tracked> &records)
{
    QList<KTTransferMO::Tracked> inPlace;
    for (const KTTransferMO::Tracked &record : records) {
        if (nameIsTaken(record.path))
            inPlace.append(record);
    }
    return inPlace;
}

QSet<KTImageGroupMO *> KTTransferJournal::settleJobsCutShort(KTObjectContext &context)
{
    QSet<KTImageGroupMO *> groups;
    const int imageEntity = context.model().entity(kImageEntityName)->index();
    for (KTTransferMO *job : jobsOf(context)) {
        if (job->isEnded())
            continue;
        KTTransferReport report = job->report();
        report.cutShort = true;
        // A photo of the session whose file the job replaced: its record named another photo now.
        for (const KTTransferMO::ReplacedPhoto &replaced : job->replacedPhotos()) {
            auto *image = context.objectWithIdAs<KTImageMO>({imageEntity, replaced.row});
            struct stat info = {};
            const bool there = ::lstat(KTFileName::encode(replaced.path).constData(), &info) == 0;
            if (!image || (image->path() != replaced.path && image->duplicateImagePath() != replaced.path) ||
                (there && quint64(info.st_ino) == replaced.fileNumber) ||
                (!there && !isFolder(QFileInfo(replaced.path).absolutePath())))
                continue;
            qWarning().noquote() << QStringLiteral(
                                        "Warning: %1 was replaced by a move or copy that did not end; "
                                        "its record leaves the session now")
                                        .arg(replaced.path);
            if (KTImageGroupMO *group = image->group())
                groups.insert(group);
            context.deleteObject(image);
        }
        job->setReplacedPhotos({});
        const bool trash = report.operation == KTTransferReport::Operation::Trash;
        if (report.operation == KTTransferReport::Operation::Move || trash) {
            // The Trash is the desktop's, wherever the file's drive keeps it: only the file's own
            // folder is looked at.
            const bool destinationThere = trash || isFolder(report.folder);
            int moved = 0;
            for (const KTTransferMO::Tracked &tracked : job->tracked()) {
                auto *image = context.objectWithIdAs<KTImageMO>({imageEntity, tracked.row});
                if (!image || image->path() != tracked.path) {
                    ++moved; // its delete reached the store
                    continue;
                }
                const bool left = !nameIsTaken(tracked.path) && destinationThere &&
                                  isFolder(QFileInfo(tracked.path).absolutePath());
                if (!left)
                    continue;
                qWarning().noquote()
                    << (trash
                            ? QStringLiteral(
                                  "Warning: %1 was moved to the Trash by a trash that did not end; "
                                  "its record leaves the session now")
                                  .arg(tracked.path)
                            : QStringLiteral("Warning: %1 was moved into %2 by a move that did not end; its "
                                             "record leaves the session now")
                                  .arg(tracked.path, report.folder));
                if (KTImageGroupMO *group = image->group())
                    groups.insert(group);
                context.deleteObject(image);
                ++moved;
            }
            report.transferred = moved;
            qWarning().noquote() << QStringLiteral(
                                        "Warning: a move of %1 images to %2 did not end: %3 moved, %4 "
                                        "stayed in the session")
                                        .arg(report.total)
                                        .arg(trash ? QStringLiteral("the Trash") : report.folder)
                                        .arg(moved)
                                        .arg(report.total - moved);
        } else {
            // What the folder holds: the count the journal had reached may be older than the last
            // copies (it reaches the store with the session's next save).
            if (isFolder(report.folder))
                report.transferred = copiesIn(report.folder, job->copiedFiles(), job->namesBefore());
            qWarning().noquote() << QStringLiteral(
                                        "Warning: a copy of %1 images to %2 did not end: %3 copied")
                                        .arg(report.total)
                                        .arg(report.folder)
                                        .arg(report.transferred);
        }
        job->setReport(report);
        job->setTracked({});
        job->setCopiedFiles({});
        job->setNamesBefore({});
        job->setEnded(true);
    }
    return groups;
}

QList<KTTransferReport> KTTransferJournal::reportsToTell(KTObjectContext &context)
{
    QList<KTTransferReport> reports;
    for (const KTTransferMO *job : jobsOf(context)) {
        if (job->isEnded())
            reports.append(job->report());
    }
    return reports;
}

void KTTransferJournal::forgetToldJobs(KTObjectContext &context)
{
    for (KTTransferMO *job : jobsOf(context)) {
        if (job->isEnded())
            context.deleteObject(job);
    }
}

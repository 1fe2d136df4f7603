#include "KTTransferJournal.h"

#include "KTCatalogModel.h"
#include "KTFileName.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTObjectContext.h"
#include "KTTransferMO.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>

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
    QList<KTTransferMO::Tracked> records;
    if (report.operation != KTTransferReport::Operation::Copy) {
        for (const KTImageMO *image : images)
            records.append({image->objectID().row, image->path()});
    }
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
            qWarning().noquote() << QStringLiteral(
                                        "Warning: a copy of %1 images to %2 did not end: %3 copied")
                                        .arg(report.total)
                                        .arg(report.folder)
                                        .arg(report.transferred);
        }
        job->setReport(report);
        job->setTracked({});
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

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
    auto *job = context.insert<KTTransferMO>(kTransferEntityName);
    job->setStartDate(QDateTime::currentDateTime());
    job->setReport(report);
    if (report.operation == KTTransferReport::Operation::Move) {
        QList<KTTransferMO::Tracked> tracked;
        for (const KTImageMO *image : images) {
            if (nameIsTaken(image->path()))
                tracked.append({image->objectID().row, image->path()});
        }
        job->setTracked(tracked);
    }
    return job;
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
        if (report.operation == KTTransferReport::Operation::Move) {
            const bool destinationThere = isFolder(report.folder);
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
                    << QStringLiteral("Warning: %1 was moved into %2 by a move that did not end; its record "
                                      "leaves the session now")
                           .arg(tracked.path, report.folder);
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
                                        .arg(report.folder)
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

/*
 * Rebuilds a catalogue's time groups from scratch: every existing group is deleted, images with a
 * valid time stamp are sorted by time and cut into runs, and images without one go into a single
 * group flagged as absent. Two shots share a run when joinsPreviousShot accepts the pair of
 * neighbours, so a long run may span much more than the interval. One entry rebuilds and saves on
 * a child context's queue; the other rebuilds in the caller's context without saving. Both
 * announce the task to the shared notifier before and after.
 */
#include "KTTimeGrouper.h"

#include "KTCatalogModel.h"
#include "KTDateDay.h"
#include "KTImageMO.h"
#include "KTObjectContext.h"
#include "KTTasksNotifier.h"
#include "KTTimeGroupMO.h"

#include <QObject>
#include <QPointer>
#include <QtDebug>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

/// Exact equality in practice: the relative test only matters below the smallest normal double,
/// and 0 never equals a non-zero value.
bool doublesEqual(double a, double b)
{
    if (a == b)
        return true;
    // Equal values returned above; zero against non-zero, or any difference of at least DBL_MIN,
    // is then never equal.
    const double difference = std::fabs(a - b);
    if (a == 0.0 || b == 0.0 || difference < DBL_MIN)
        return false;
    return difference / (std::fabs(a) + std::fabs(b)) < DBL_MIN;
}

double secondsSince1970(const QDateTime &date)
{
    // Milliseconds turned into seconds, keeping the fraction: 1500 ms gives 1.5.
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

struct Shot
{
    KTImageMO *image;
    QDateTime timeStamp;
    // Milliseconds cached once per shot for the sort comparator.
    qint64 msecs;
    double exposure;
};

} // namespace

bool KTTimeGrouper::joinsPreviousShot(const QDateTime &previousTimeStamp, double previousExposure,
                                      const QDateTime &timeStamp, double exposure, double interval)
{
    const double previousSeconds = secondsSince1970(previousTimeStamp);
    const double seconds = secondsSince1970(timeStamp);
    if (doublesEqual(previousSeconds, seconds) && doublesEqual(previousExposure, exposure))
        return true;
    // Equal times make the previous shot the earlier one.
    const bool previousIsEarlier = previousSeconds <= seconds;
    const double earlierSeconds = previousIsEarlier ? previousSeconds : seconds;
    const double earlierExposure = previousIsEarlier ? previousExposure : exposure;
    const double laterSeconds = previousIsEarlier ? seconds : previousSeconds;
    // E.g. earlier at 10.0 s with 0.5 s exposure, later at 12.0 s: gap is |0.5 + 10.0 - 12.0| =
    // 1.5, joining when interval is 2. The absolute value means an exposure of 5 s gives |5 + 10 -
    // 12| = 3.
    const double gap = std::fabs(earlierExposure + earlierSeconds - laterSeconds);
    // Even a gap within the interval starts a new run when the two shots fall on different days.
    return gap <= interval && day(timeStamp) == day(previousTimeStamp);
}

void KTTimeGrouper::groupImagesByTimeInterval(double interval,
                                              const std::shared_ptr<KTObjectContext> &mainContext,
                                              const KTTaskSender &sender)
{
    Q_ASSERT(mainContext && mainContext->isMainContext());
    auto child = KTObjectContext::makeChildContext(mainContext);
    child->perform([interval, child = child.get(), sender] {
        KTTasksNotifier &notifier = KTTasksNotifier::sharedNotifier();
        notifier.taskDidStart(kGrouppingImagesByTimeTaskName, sender);
        regroup(interval, *child);
        QString error;
        if (!child->save(&error))
            qWarning().noquote() << "Warning: time groups were not saved:" << error;
        // The task ends once its groups are in the main context (the save returns then): what
        // follows its end (a search, the modes finding the user's place again) sees them.
        notifier.taskDidFinish(kGrouppingImagesByTimeTaskName, sender);
    });
}

// Runs on the caller's thread and leaves saving to the caller.
void KTTimeGrouper::groupImagesByTimeInterval(double interval, KTObjectContext &context,
                                              const KTTaskSender &sender)
{
    KTTasksNotifier &notifier = KTTasksNotifier::sharedNotifier();
    notifier.taskDidStart(kGrouppingImagesByTimeTaskName, sender);
    regroup(interval, context);
    notifier.taskDidFinish(kGrouppingImagesByTimeTaskName, sender);
}

void KTTimeGrouper::regroup(double interval, KTObjectContext &context)
{
    // Old groups go first, so every image is without a group before reassignment.
    for (KTStoreObject *group : context.fetch({kTimeGroupEntityName, {}, {}}))
        context.deleteObject(group);

    // Fetched in object-id order; the stable sort below keeps that order among equal time
    // stamps, so the partition never depends on hashing or memory.
    const QList<KTImageMO *> images = context.fetchAs<KTImageMO>({kImageEntityName, {}, {}});
    std::vector<Shot> shots;
    QList<KTImageMO *> withoutTimeStamp;
    shots.reserve(size_t(images.size()));
    for (KTImageMO *image : images) {
        if (image->timeGroup())
            qWarning().noquote() << QStringLiteral(
                                        "Error: image at path %1 has time group after cleaning time groups.")
                                        .arg(image->path());
        const QDateTime timeStamp = image->timeStamp();
        // An invalid time stamp cannot be ordered, so that image goes to the absent group.
        if (timeStamp.isValid())
            shots.push_back(
                {image, timeStamp, timeStamp.toMSecsSinceEpoch(), image->exposureTime().value_or(0.0)});
        else
            withoutTimeStamp.append(image);
    }
    std::stable_sort(shots.begin(), shots.end(),
                     [](const Shot &a, const Shot &b) { return a.msecs < b.msecs; });

    KTTimeGroupMO *group = nullptr;
    const Shot *previous = nullptr;
    for (const Shot &shot : shots) {
        // The first shot, or one that does not join its neighbour, opens a new group; `previous`
        // is always the shot just placed.
        if (!previous || !joinsPreviousShot(previous->timeStamp, previous->exposure, shot.timeStamp,
                                            shot.exposure, interval))
            group = context.insert<KTTimeGroupMO>(kTimeGroupEntityName);
        shot.image->setTimeGroup(group);
        previous = &shot;
    }

    // The absent group is made only when some image lacks a time stamp.
    if (!withoutTimeStamp.isEmpty()) {
        auto *absent = context.insert<KTTimeGroupMO>(kTimeGroupEntityName);
        absent->addImages(withoutTimeStamp);
        absent->setTimestampIsAbsent(true);
    }
}

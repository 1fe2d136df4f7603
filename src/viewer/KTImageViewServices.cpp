/*
 * Each accessor returns the injected service when it is set, else a process-wide default. A
 * default-constructed struct therefore uses the shared managers and storage, the quick RAW decode,
 * a single-shot QTimer and the global concurrent queue.
 */
#include "KTImageViewServices.h"

#include "KTConcurrentQueue.h"
#include "KTDispatch.h"
#include "KTEntitiesManager.h"
#include "KTFocusedRegionsManager.h"
#include "KTImageStorage.h"
#include "KTImageUtils.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

KTEntitiesManager &KTImageViewServices::entities() const
{
    return entitiesManager ? *entitiesManager : KTEntitiesManager::sharedManager();
}

KTFocusedRegionsManager &KTImageViewServices::focusedRegions() const
{
    return focusedRegionsManager ? *focusedRegionsManager : KTFocusedRegionsManager::sharedManager();
}

KTImageStorage *KTImageViewServices::catalogue() const
{
    return storage ? storage : KTImageStorage::sharedStorage();
}

QImage KTImageViewServices::decode(const QString &path, KTColours colours) const
{
    return decoder ? decoder(path, colours) : KTImageUtils::imageFromRawQuick(path, colours);
}

void KTImageViewServices::schedule(QObject *receiver, double seconds, std::function<void()> job) const
{
    if (scheduler) {
        scheduler(receiver, seconds, std::move(job));
        return;
    }
    // Seconds become rounded milliseconds: 0.2 gives 200, 0.0004 gives 0. The receiver is the
    // timer's context object, so the job is dropped if the receiver is destroyed first.
    QTimer::singleShot(int(std::lround(seconds * 1000)), receiver, std::move(job));
}

void KTImageViewServices::runInBackground(std::function<void()> work, std::function<void()> then) const
{
    if (worker) {
        worker(std::move(work), std::move(then));
        return;
    }
    // `then` is posted only after `work` returns, so it always follows it; the lambda is mutable
    // so that `then` can be moved out.
    KTConcurrentQueue::global().async([work = std::move(work), then = std::move(then)]() mutable {
        work();
        postToMain(std::move(then));
    });
}

/*
 * Runs operations on a thread pool, taking the highest priority first. Work below Normal priority
 * counts as made ahead: it may start only while fewer than width minus one ahead operations run
 * and the held places and bytes stay under kAheadLimit and kAheadBytesLimit. Each ahead operation
 * gets a KTAheadPlace that counts against those limits until its last shared copy is destroyed.
 * Runners are pool tasks that loop, each taking the best pending operation until none may start. A
 * shared Gate lets places and operations reach the queue and see that it is gone. The pool's width
 * follows the processors the process may use, halved while the application is inactive, unless it
 * was set explicitly.
 */
#include "KTOperationQueue.h"

#include "KTBackgroundWork.h"
#include "KTDispatch.h"

#include <QGuiApplication>

#include <sched.h>
#include <unistd.h>

namespace {

/// Work below this priority when it is taken is work made ahead of the views.
bool isAhead(KTOperation::Priority priority)
{
    // Example: anything lower than Normal is ahead; Normal and higher may start whenever a runner
    // is free.
    return priority < KTOperation::Priority::Normal;
}

} // namespace

/// The queue of the places, while it lives: a place given back after its queue went has nothing
/// to tell.
struct KTAheadPlace::Gate
{
    // The mutex guards queue; the queue's destructor clears it under this lock, so a place
    // released afterwards never calls a destroyed queue.
    std::mutex mutex;
    KTOperationQueue *queue = nullptr;
};

KTAheadPlace::~KTAheadPlace()
{
    std::lock_guard lock(m_gate->mutex);
    // m_bytes stays 0 unless holdBytes took effect, so release returns exactly what was held.
    if (m_gate->queue)
        m_gate->queue->releaseAheadPlace(m_bytes);
}

void KTAheadPlace::holdBytes(qint64 bytes)
{
    std::lock_guard lock(m_gate->mutex);
    // Bytes are held at most once per place. Example: holdBytes(5 MB) then holdBytes(8 MB) counts
    // 5 MB, and 5 MB is returned on release; zero or negative bytes are ignored.
    if (m_gate->queue && m_bytes == 0 && bytes > 0) {
        m_bytes = bytes;
        m_gate->queue->holdAheadBytes(bytes);
    }
}

KTOperation::KTOperation(Body body) : m_body(std::move(body)) {}

void KTOperation::setQueuePriority(Priority priority)
{
    // exchange gives the previous priority and sets the new one in one step, so two concurrent
    // setters each see a distinct old value.
    const Priority old = m_priority.exchange(priority);
    // Work made ahead that a view now waits for may start at once, past the places held.
    if (!isAhead(priority) && isAhead(old)) {
        // The gate is weak: before the operation is added, or once the gate is destroyed, nothing
        // is woken.
        if (const std::shared_ptr<KTAheadPlace::Gate> gate = m_gate.lock()) {
            std::lock_guard lock(gate->mutex);
            if (gate->queue)
                gate->queue->startRunners();
        }
    }
}

bool KTOperation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void KTOperation::waitUntilFinished()
{
    Q_ASSERT_X(!isMainThread(), "KTOperation::waitUntilFinished",
               "The main thread never waits on background work.");
    std::unique_lock lock(m_mutex);
    m_finishedCondition.wait(lock, [this] { return m_finished; });
}

void KTOperation::run()
{
    // A cancelled operation skips its body but still runs its completion.
    if (!m_cancelled && m_body)
        m_body(*this);
    if (m_completion)
        m_completion();
    // m_finished is set only after the completion, so a waiter sees the completion's effects.
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_finishedCondition.notify_all();
}

KTOperationQueue &KTOperationQueue::sharedQueue()
{
    // Made once and never deleted; it is moved to the application's thread so its
    // applicationStateChanged slot runs there.
    static KTOperationQueue *queue = [] {
        auto *q = new KTOperationQueue;
        if (auto *app = QCoreApplication::instance(); app && q->thread() != app->thread())
            q->moveToThread(app->thread());
        return q;
    }();
    return *queue;
}

KTOperationQueue::KTOperationQueue(QObject *parent)
    : QObject(parent), m_gate(std::make_shared<KTAheadPlace::Gate>())
{
    m_gate->queue = this;
    m_pool.setObjectName(QStringLiteral("KTOperationQueue"));
    // Registers the pool with the background work, which calls cancelAllOperations through this
    // callback.
    KTBackgroundWork::addPool(&m_pool, [this] { cancelAllOperations(); });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_activityConnection = connect(app, &QGuiApplication::applicationStateChanged, this,
                                       [this] { adaptForAppActiveStatus(); });
    }
    // Sets the initial width now rather than waiting for a state change.
    adaptForAppActiveStatus();
}

KTOperationQueue::~KTOperationQueue()
{
    {
        std::lock_guard lock(m_gate->mutex);
        // Cleared before anything else, so places released while the pool drains find no queue and
        // touch none of its members.
        m_gate->queue = nullptr;
    }
    prepareForDeleting();
    KTBackgroundWork::removePool(&m_pool);
    // Waits for the runners, each of which uses this queue.
    m_pool.waitForDone();
}

void KTOperationQueue::prepareForDeleting()
{
    disconnect(m_activityConnection);
}

int KTOperationQueue::widthFor(int processors, bool applicationActive)
{
    // Example: 8 processors while inactive give 4; 1 processor while inactive gives 0, clamped to
    // 1.
    int n = processors;
    if (!applicationActive)
        n /= 2;
    return n < 1 ? 1 : n;
}

void KTOperationQueue::setMaxConcurrentOperationCount(int count)
{
    // Once the width is set explicitly, application state changes no longer change it.
    m_explicitWidth = true;
    m_pool.setMaxThreadCount(count < 1 ? 1 : count);
    startRunners();
}

void KTOperationQueue::adaptForAppActiveStatus()
{
    if (m_explicitWidth)
        return;
    // The processors the process may run on: held to two cores, eight threads would each hold a
    // photo's decode half done while they wait for the two.
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t affinity;
    CPU_ZERO(&affinity);
    // The affinity count replaces the online count whenever sched_getaffinity succeeds.
    if (sched_getaffinity(0, sizeof(affinity), &affinity) == 0)
        processors = CPU_COUNT(&affinity);
    bool active = true;
    // An application without a GUI is treated as always active.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    m_pool.setMaxThreadCount(widthFor(processors > 0 ? int(processors) : 1, active));
    startRunners();
}

void KTOperationQueue::addOperation(std::shared_ptr<KTOperation> operation)
{
    // The gate is set before the operation is pending, so a priority change made after adding it
    // reaches the queue.
    operation->m_gate = m_gate;
    {
        std::lock_guard lock(m_mutex);
        m_operations.insert(operation);
        m_pending.push_back(operation);
    }
    startRunners();
}

void KTOperationQueue::startRunners()
{
    std::lock_guard lock(m_mutex);
    // One runner per operation that may start, up to the width; each takes whichever waiting
    // operation has the highest priority when it is free, so priority changes made while waiting
    // take effect.
    const int width = m_pool.maxThreadCount();
    // Example: a width of 4 lets 3 ahead operations run; a width of 1 still lets 1 run.
    const int aheadWidth = std::max(1, width - 1);
    const bool aheadMayStart =
        m_runningAhead < aheadWidth && m_aheadPlaces < kAheadLimit && m_aheadBytes < kAheadBytesLimit;
    // m_runners counts runners started and not yet returned; only the free slots get new ones.
    const int free = width - m_runners;
    int startable = 0;
    for (auto it = m_pending.begin(); it != m_pending.end() && startable < free; ++it) {
        // Counts operations a runner could take now; ahead ones count only while ahead work may
        // start. takeNextPending checks again, and a runner that finds nothing simply returns.
        if ((*it)->isCancelled() || !isAhead((*it)->queuePriority()) || aheadMayStart)
            ++startable;
    }
    for (int wanted = startable; wanted > 0; --wanted) {
        ++m_runners;
        // Each runner captures this; the destructor waits for the pool before the queue goes.
        m_pool.start([this] { run(); });
    }
}

void KTOperationQueue::run()
{
    for (;;) {
        std::shared_ptr<KTOperation> next;
        bool ahead = false;
        {
            std::lock_guard lock(m_mutex);
            next = takeNextPending(ahead);
            if (!next) {
                // The last runner to return wakes waitUntilNothingRuns.
                if (--m_runners == 0)
                    m_idle.notify_all();
                return;
            }
        }
        // Runs outside the lock, so other runners can take work meanwhile.
        next->run();
        finished(next, ahead);
    }
}

std::shared_ptr<KTOperation> KTOperationQueue::takeNextPending(bool &ahead)
{
    const int aheadWidth = std::max(1, m_pool.maxThreadCount() - 1);
    const bool aheadMayStart =
        m_runningAhead < aheadWidth && m_aheadPlaces < kAheadLimit && m_aheadBytes < kAheadBytesLimit;
    auto best = m_pending.end();
    // Each priority read once: the main thread may change it meanwhile.
    KTOperation::Priority bestPriority = KTOperation::Priority::VeryLow;
    bool cancelled = false;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // A cancelled operation only runs its completion: taking it first frees its place at once.
        if ((*it)->isCancelled()) {
            best = it;
            cancelled = true;
            // The first cancelled operation is taken without looking at the rest.
            break;
        }
        const KTOperation::Priority priority = (*it)->queuePriority();
        if (isAhead(priority) && !aheadMayStart)
            continue;
        // Strict greater keeps the earliest of equal priority, so work of one priority starts in
        // the order it was added.
        if (best == m_pending.end() || priority > bestPriority) {
            best = it;
            bestPriority = priority;
        }
    }
    if (best == m_pending.end())
        return nullptr;
    std::shared_ptr<KTOperation> next = std::move(*best);
    m_pending.erase(best);
    // A cancelled operation takes no ahead slot, whatever its priority.
    ahead = !cancelled && isAhead(bestPriority);
    if (ahead) {
        ++m_runningAhead;
        ++m_aheadPlaces;
        m_mostAheadPlaces = std::max(m_mostAheadPlaces, m_aheadPlaces);
        // The place shares the gate and is given back when its last shared copy dies, which can be
        // after the operation finished if that copy is kept elsewhere.
        next->m_aheadPlace = std::shared_ptr<KTAheadPlace>(new KTAheadPlace(m_gate));
    }
    return next;
}

std::shared_ptr<KTOperation> KTOperationQueue::addOperationWithBlock(KTOperation::Body body,
                                                                     KTOperation::Priority priority)
{
    auto operation = std::make_shared<KTOperation>(std::move(body));
    operation->setQueuePriority(priority);
    addOperation(operation);
    return operation;
}

void KTOperationQueue::finished(const std::shared_ptr<KTOperation> &operation, bool ranAhead)
{
    {
        std::lock_guard lock(m_mutex);
        // m_runningAhead drops as soon as the run ends; m_aheadPlaces drops only when the place is
        // released.
        if (ranAhead)
            --m_runningAhead;
    }
    // Outside the lock: the last copy of the place gives it back, which takes the lock.
    operation->m_aheadPlace.reset();
    std::lock_guard lock(m_mutex);
    m_operations.erase(operation);
    // Wakes waitUntilAllOperationsAreFinished once no added operation is left.
    if (m_operations.empty())
        m_idle.notify_all();
}

void KTOperationQueue::releaseAheadPlace(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        // A freed place may let held-back ahead work start, hence startRunners after the lock is
        // let go.
        --m_aheadPlaces;
        m_aheadBytes -= bytes;
    }
    startRunners();
}

void KTOperationQueue::holdAheadBytes(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_aheadBytes += bytes;
}

int KTOperationQueue::aheadPlaces() const
{
    std::lock_guard lock(m_mutex);
    return m_aheadPlaces;
}

qint64 KTOperationQueue::aheadBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_aheadBytes;
}

int KTOperationQueue::mostAheadPlaces() const
{
    std::lock_guard lock(m_mutex);
    return m_mostAheadPlaces;
}

void KTOperationQueue::cancelAllOperations()
{
    {
        std::lock_guard lock(m_mutex);
        for (const auto &operation : m_operations)
            operation->cancel();
    }
    // Work made ahead held back runs its completion now.
    startRunners();
}

void KTOperationQueue::waitUntilAllOperationsAreFinished()
{
    Q_ASSERT_X(!isMainThread(), "KTOperationQueue::waitUntilAllOperationsAreFinished",
               "The main thread never waits on background work.");
    std::unique_lock lock(m_mutex);
    // Waits until every added operation has finished, including those still pending.
    m_idle.wait(lock, [this] { return m_operations.empty(); });
}

void KTOperationQueue::waitUntilNothingRuns()
{
    Q_ASSERT_X(!isMainThread(), "KTOperationQueue::waitUntilNothingRuns",
               "The main thread never waits on background work.");
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_runners == 0; });
}

int KTOperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_operations.size());
}

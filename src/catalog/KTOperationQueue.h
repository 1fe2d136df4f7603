#pragma once

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

class KTOperationQueue;

/// The place a piece of work made ahead of the views holds in its queue (see KTOperationQueue):
/// taken when the work starts, given back when the last copy goes. A body that hands its result
/// to the main thread keeps a copy with the result, so the place is held until the main thread
/// has taken it.
///
/// Threading: any thread; the last copy may go on any thread.
class KTAheadPlace
{
public:
    ~KTAheadPlace();
    KTAheadPlace(const KTAheadPlace &) = delete;
    KTAheadPlace &operator=(const KTAheadPlace &) = delete;

    /// Counts `bytes` of result against the queue's byte limit while the place is held (set once).
    void holdBytes(qint64 bytes);

private:
    friend class KTOperationQueue;
    friend class KTOperation;
    struct Gate;
    explicit KTAheadPlace(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    std::shared_ptr<Gate> m_gate;
    std::atomic<qint64> m_bytes{0};
};

/// One unit of work for a KTOperationQueue. The body receives the operation so it can poll
/// isCancelled() between steps.
///
/// Completion: the completion block runs exactly once for every operation that was added to a
/// queue, on a pool thread, after the body returned or was skipped, also when the operation was
/// cancelled (check isCancelled() inside it). A cancelled operation that had not started never
/// runs its body.
class KTOperation
{
public:
    enum class Priority
    {
        VeryLow = -8,
        Low = -4,
        Normal = 0,
        High = 4,
        VeryHigh = 8
    };
    using Body = std::function<void(const KTOperation &)>;

    explicit KTOperation(Body body);

    /// Raises the cancel flag; a running body decides where to stop.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const;

    /// Set before the operation is added to a queue.
    void setCompletionBlock(std::function<void()> block) { m_completion = std::move(block); }
    /// May change while the operation waits in a queue: the queue starts the waiting operation
    /// of highest priority at the moment a thread frees up (the earliest added on a tie), after
    /// any cancelled one, which only runs its completion.
    void setQueuePriority(Priority priority);
    Priority queuePriority() const { return m_priority; }

    /// Blocks until the operation has finished. Never on the main thread.
    void waitUntilFinished();

    /// While the body runs: its place as work made ahead of the views (a priority below Normal
    /// when it started), null for other work. Keep the copy as long as the result waits for the
    /// main thread.
    std::shared_ptr<KTAheadPlace> aheadPlace() const { return m_aheadPlace; }

private:
    friend class KTOperationQueue;
    void run();

    Body m_body;
    std::function<void()> m_completion;
    std::atomic<Priority> m_priority{Priority::Normal};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_finishedCondition;
    bool m_finished = false;
    std::shared_ptr<KTAheadPlace> m_aheadPlace;
    /// The queue's gate, to have a raised priority start the operation at once.
    std::weak_ptr<KTAheadPlace::Gate> m_gate;
};

/// The shared background operation queue on which thumbnail entities and focused regions are
/// computed. Its width follows the processors the process may run on (its affinity, so a
/// program held to two cores runs two at once): all of them while the application is active,
/// half of them (at least one) while it is not.
///
/// Work made ahead of the views (a priority below Normal when it is taken: the pages around a
/// grid, views hidden, files written) is bounded by what the main thread takes: it runs on at
/// most all threads but one, so that work a view waits for always finds one free; and it starts
/// only while fewer than kAheadLimit places (KTAheadPlace) and kAheadBytesLimit bytes of results
/// are held, each result holding its place until the main thread has taken it. On a busy machine,
/// where the main thread gets little time, the work ahead waits in the queue instead of piling up
/// results in memory.
///
/// Threading: every method may be called from any thread, except the waits, which block and so
/// must never be called on the main thread. Width changes apply to operations not yet started.
class KTOperationQueue : public QObject
{
    Q_OBJECT
public:
    /// The shared queue, made once on first call from any thread.
    static KTOperationQueue &sharedQueue();

    explicit KTOperationQueue(QObject *parent = nullptr);
    ~KTOperationQueue() override;

    /// Results of work made ahead held at most (see KTAheadPlace), in count and in bytes.
    static constexpr int kAheadLimit = 16;
    static constexpr qint64 kAheadBytesLimit = 32'000'000;

    void addOperation(std::shared_ptr<KTOperation> operation);
    std::shared_ptr<KTOperation>
    addOperationWithBlock(KTOperation::Body body,
                          KTOperation::Priority priority = KTOperation::Priority::Normal);

    /// Cancels every operation added and not yet finished.
    void cancelAllOperations();
    /// Blocks until every operation added so far has finished, completion blocks included.
    void waitUntilAllOperationsAreFinished();
    /// Blocks until no operation runs and none may start: the queue is empty, or all it holds is
    /// work made ahead waiting for the main thread to take the results it has.
    void waitUntilNothingRuns();

    int operationCount() const;
    /// The places of work made ahead held now, and their bytes.
    int aheadPlaces() const;
    qint64 aheadBytes() const;
    /// The most places of work made ahead held at once so far (tests).
    int mostAheadPlaces() const;
    int maxConcurrentOperationCount() const { return m_pool.maxThreadCount(); }
    /// A width set here is kept: the queue stops following the application's activity.
    void setMaxConcurrentOperationCount(int count);

    /// Sets the width from the processor count and whether the application is active, unless a
    /// width was set explicitly.
    void adaptForAppActiveStatus();
    /// The width rule: `processors`, halved (rounded down) when not active, at least 1.
    static int widthFor(int processors, bool applicationActive);

    /// Stops following the application's activity; the destructor calls it first.
    void prepareForDeleting();

private:
    friend class KTAheadPlace;
    friend class KTOperation;
    void finished(const std::shared_ptr<KTOperation> &operation, bool ranAhead);
    /// With the lock held: the waiting operation to start now, or null when none may start.
    std::shared_ptr<KTOperation> takeNextPending(bool &ahead);
    /// Starts threads for the operations that may start now.
    void startRunners();
    void run();
    void releaseAheadPlace(qint64 bytes);
    void holdAheadBytes(qint64 bytes);

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::unordered_set<std::shared_ptr<KTOperation>> m_operations;
    // Added and not yet started, in the order of adding.
    std::deque<std::shared_ptr<KTOperation>> m_pending;
    // The pool tasks taking operations, and those of them running work made ahead.
    int m_runners = 0;
    int m_runningAhead = 0;
    int m_aheadPlaces = 0;
    int m_mostAheadPlaces = 0;
    qint64 m_aheadBytes = 0;
    std::shared_ptr<KTAheadPlace::Gate> m_gate;
    QMetaObject::Connection m_activityConnection;
    QThreadPool m_pool;
    std::atomic<bool> m_explicitWidth{false};
};

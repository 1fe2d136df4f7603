#pragma once

#include "KTGridServices.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

class KTEntitiesManager;
class KTFocusedRegionsManager;
class KTImageMO;
class KTImageStorage;
class KTOperationQueue;
class QScrollBar;

/// A catalogue of `count` image records for the grid benchmarks: each record's file exists (a
/// small JPEG) and its 100-point thumbnail already sits in the entities cache, so binding a cell
/// shows a picture at once. The grids' services point at it while it lives.
class KTGridBenchSession
{
public:
    explicit KTGridBenchSession(int count);
    ~KTGridBenchSession();

    /// One session of `count` images shared by the benchmarks of a program: the one of the
    /// previous call, or a new one (the previous one is dropped first, so that a program that
    /// walks through the sizes holds one session at a time).
    static KTGridBenchSession &shared(int count);

    const QList<KTImageMO *> &images() const { return m_images; }
    KTImageStorage &storage() const { return *m_storage; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<KTImageStorage> m_storage;
    std::unique_ptr<KTOperationQueue> m_queue;
    std::unique_ptr<KTEntitiesManager> m_entities;
    std::unique_ptr<KTFocusedRegionsManager> m_focusedRegions;
    std::unique_ptr<KTGridServices::Scope> m_scope;
    QList<KTImageMO *> m_images;
};

/// The session sizes of the benchmarks that grow with the session: 1,000, 5,000, 20,000 and
/// 100,000 images, as the argument "images" (use with ->Apply).
void sessionSizes(benchmark::internal::Benchmark *benchmark);

/// The CPU time of the calling thread: the main thread's own work, whatever else the machine
/// runs meanwhile (a shared machine's load stretches wall time, not this).
struct KTThreadClock
{
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<KTThreadClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

/// What the kernel counted for the calling thread (getrusage of the thread): its user and system
/// time, its page faults and the times it was made to give up the processor.
struct KTThreadUsage
{
    std::chrono::nanoseconds user{0};
    std::chrono::nanoseconds system{0};
    long minorFaults = 0;
    long majorFaults = 0;
    long involuntarySwitches = 0;

    static KTThreadUsage now();
    KTThreadUsage operator-(const KTThreadUsage &before) const;
};

/// Main-thread times of single steps, reported as the median, the 99th percentile and the worst
/// (milliseconds) in the benchmark's counters, with the number of steps over 16 ms (a frame) and,
/// for the worst step, how much of it the kernel spent (system time, page faults): a rare long
/// step of kernel time is the machine's memory management, not the step's own work.
class KTStepTimes
{
public:
    using Clock = KTThreadClock;

    void add(Clock::duration duration, const KTThreadUsage &usage = {})
    {
        m_steps.push_back({duration, usage});
    }
    /// Runs `step`, adds its time and returns it.
    Clock::duration time(const std::function<void()> &step);
    void report(benchmark::State &state, const char *prefix = "") const;

private:
    struct Step
    {
        Clock::duration duration;
        KTThreadUsage usage;
    };
    std::vector<Step> m_steps;
};

/// Times `step` in each iteration as main-thread time; between steps the event loop turns
/// (untimed), as it does between frames. Reports the times in the state's counters.
void measureSteps(benchmark::State &state, KTStepTimes &times, const std::function<void()> &step);

/// Scrolls `bar` by `distance` in each iteration, back and forth between its ends, and paints what
/// changed. `layoutTimes`, when given, gets the time up to the paint.
void measureScrollSteps(benchmark::State &state, QScrollBar *bar, int distance,
                        KTStepTimes *layoutTimes = nullptr);

#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

/// A clock the test moves by hand: scheduled jobs run only in advance(), in the order of their
/// due times, and never for a receiver that is gone.
class KTScriptedClock
{
public:
    /// Runs `job` once the clock has moved `seconds` on, unless `receiver` is gone by then.
    using Scheduler = std::function<void(QObject *receiver, double seconds, std::function<void()> job)>;

    KTScriptedClock() = default;
    KTScriptedClock(const KTScriptedClock &) = delete;
    KTScriptedClock &operator=(const KTScriptedClock &) = delete;

    /// The clock's scheduler; it must not outlive the clock.
    Scheduler scheduler();
    /// Moves the clock and runs every job due by then (jobs scheduled meanwhile included).
    void advance(double seconds);
    int pendingCount() const { return int(m_jobs.size()); }

private:
    struct Job
    {
        double due;
        quint64 order;
        QPointer<QObject> receiver;
        std::function<void()> run;
    };
    double m_now = 0;
    quint64 m_nextOrder = 0;
    std::vector<Job> m_jobs;
};

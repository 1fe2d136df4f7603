/*
 * Keeps scheduled jobs in an unordered vector; advance() repeatedly runs the earliest one due by
 * its target time, ties going to the one scheduled first, until none is left due.
 */
#include "KTScriptedClock.h"

#include <algorithm>
#include <utility>

KTScriptedClock::Scheduler KTScriptedClock::scheduler()
{
    return [this](QObject *receiver, double seconds, std::function<void()> job) {
        m_jobs.push_back({m_now + seconds, m_nextOrder++, receiver, std::move(job)});
    };
}

void KTScriptedClock::advance(double seconds)
{
    const double until = m_now + seconds;
    // A tolerance, so that 0.1 + 0.1 + 0.1 reaches a job due at 0.3.
    constexpr double kEpsilon = 1e-9;
    for (;;) {
        auto next = std::min_element(m_jobs.begin(), m_jobs.end(), [](const Job &a, const Job &b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == m_jobs.end() || next->due > until + kEpsilon)
            break;
        Job job = std::move(*next);
        m_jobs.erase(next);
        // The clock is at each job's due time while it runs, so a job it schedules is due from
        // there, not from the target.
        m_now = std::max(m_now, job.due);
        if (job.receiver)
            job.run();
    }
    m_now = until;
}

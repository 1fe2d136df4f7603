#include "KTThumbnailQuietPeriod.h"

#include "KTDispatch.h"

KTThumbnailQuietPeriod &KTThumbnailQuietPeriod::shared()
{
    Q_ASSERT(isMainThread());
    static KTThumbnailQuietPeriod *period = new KTThumbnailQuietPeriod;
    return *period;
}

KTThumbnailQuietPeriod::KTThumbnailQuietPeriod()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &KTThumbnailQuietPeriod::timerFired);
}

void KTThumbnailQuietPeriod::wait(const void *waiter, std::function<void()> ask)
{
    Q_ASSERT(isMainThread());
    withdraw(waiter);
    m_index.insert(waiter, m_waiters.insert(m_waiters.end(), Waiter{waiter, std::move(ask)}));
    restart();
}

void KTThumbnailQuietPeriod::withdraw(const void *waiter)
{
    const auto it = m_index.constFind(waiter);
    if (it == m_index.cend())
        return;
    m_waiters.erase(it.value());
    m_index.erase(it);
}

void KTThumbnailQuietPeriod::restart()
{
    if (m_waiters.empty())
        return;
    // A deadline moved rather than a timer restarted: a scroll restarts the pause at every step,
    // and each restart of a timer would unregister and register it.
    m_due = Clock::now() + kPause;
    if (!m_timer.isActive())
        m_timer.start(kPause);
}

void KTThumbnailQuietPeriod::timerFired()
{
    if (!m_due)
        return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_due - Clock::now());
    if (left.count() > 0) {
        m_timer.start(left);
        return;
    }
    m_due.reset();
    // An ask may make others wait (a cell rebinding): they wait for the next pause.
    std::list<Waiter> due;
    due.swap(m_waiters);
    m_index.clear();
    for (Waiter &waiter : due)
        waiter.ask();
}

#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <list>
#include <optional>

/// The pause the grids' cells wait for before they ask for their size-matched thumbnails: every
/// cell bound or resized while the user scrolls asks once the grids have been still for 0.3 s,
/// all of them at once, in the order they began to wait. A scroll step, a new record or a new
/// size restarts the pause, so a scroll through a large session asks for nothing on the pages
/// that only fly by. One timer serves every cell.
///
/// Threading: main thread only; the asks run on the main thread from the timer.
class KTThumbnailQuietPeriod : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPause{300};

    static KTThumbnailQuietPeriod &shared();

    /// `waiter` waits (again, at the end of the line when it already did) and the pause starts
    /// over; `ask` runs when the pause ends, unless withdrawn before.
    void wait(const void *waiter, std::function<void()> ask);
    /// `waiter` no longer waits; unknown waiters are ignored.
    void withdraw(const void *waiter);
    bool isWaiting(const void *waiter) const { return m_index.contains(waiter); }
    /// Starts the pause over (a scroll step), when anyone waits.
    void restart();

private:
    KTThumbnailQuietPeriod();
    void timerFired();

    using Clock = std::chrono::steady_clock;
    struct Waiter
    {
        const void *waiter;
        std::function<void()> ask;
    };
    std::list<Waiter> m_waiters;
    QHash<const void *, std::list<Waiter>::iterator> m_index;
    std::optional<Clock::time_point> m_due;
    QTimer m_timer;
};

#include "KTBenchEvents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

bool turnEventLoopUntil(const std::function<bool()> &condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    // Wakes the blocking wait below, for a deadline or a condition that no event announces.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(5);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return condition();
}

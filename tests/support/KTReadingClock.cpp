/*
 * Installs this clock's scheduler in KTTabFocusGuard on construction and puts the previous one
 * back on destruction.
 */
#include "KTReadingClock.h"

#include <chrono>

KTReadingClock::KTReadingClock() : m_previous(KTTabFocusGuard::setScheduler(scheduler())) {}

KTReadingClock::~KTReadingClock()
{
    KTTabFocusGuard::setScheduler(std::move(m_previous));
}

double KTReadingClock::readingTime()
{
    return std::chrono::duration<double>(KTTabFocusGuard::kReadingTime).count();
}

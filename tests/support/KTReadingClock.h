#pragma once

#include "KTScriptedClock.h"
#include "KTTabFocusGuard.h"

/// For as long as it lives, the questions, notices and sheets of the program (KTTabFocusGuard) are
/// read on this clock, which the test moves by hand: a window's buttons take keys once advance()
/// has passed the reading time since the window got the keyboard, and never before.
///
/// Threading: main thread.
class KTReadingClock : public KTScriptedClock
{
public:
    KTReadingClock();
    ~KTReadingClock();

    /// The reading time, in the clock's seconds.
    static double readingTime();

private:
    KTTabFocusGuard::Scheduler m_previous;
};

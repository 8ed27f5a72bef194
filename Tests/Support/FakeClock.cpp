/*
 * Swaps itself in as the clock and moves time only on request.
 */
#include "Tests/Support/FakeClock.h"

FakeClock::FakeClock() : m_Previous(SetClock(this))
{
}

FakeClock::~FakeClock()
{
    SetClock(m_Previous);
}

void FakeClock::Sleep(double seconds)
{
    m_Sleeps.push_back(seconds);
    Advance(seconds);
}

void FakeClock::Advance(double seconds)
{
    // Adding 0.5 before truncation rounds to the nearest nanosecond; zero or negative steps change
    // nothing.
    if (seconds > 0)
        m_Now += uint64_t(seconds * 1e9 + 0.5);
}

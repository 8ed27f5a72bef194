#pragma once
// HostEngineClock: makes the host's clock the engine's Clock, so that the
// engine's time (GetClock(), and through it the time since start-up) is the
// time the display link ticks in: virtual in headless runs and tests, real in
// a window.
#include "Kits/Host/HostClock.h"
#include "Runtime/Core/Time/Clock.h"

class HostEngineClock final : public Clock
{
public:
    /// Installs itself with SetClock for its lifetime (main thread, while no
    /// other thread waits on the clock); the host clock must outlive it.
    explicit HostEngineClock(HostClock& hostClock);
    /// Puts back the clock that was installed before.
    ~HostEngineClock() override;
    HostEngineClock(const HostEngineClock&) = delete;
    HostEngineClock& operator=(const HostEngineClock&) = delete;

    uint64_t NowNanoseconds() override { return m_HostClock.NowNanoseconds(); }
    void Sleep(double seconds) override { m_HostClock.Sleep(seconds); }

private:
    HostClock& m_HostClock;
    Clock* m_Previous;
};

#include "Runtime/Platform/HostEngineClock.h"

HostEngineClock::HostEngineClock(HostClock& hostClock)
    : m_HostClock(hostClock),
      m_Previous(SetClock(this)),
      m_SleepsInRealTime(dynamic_cast<HostSystemClock*>(&hostClock) || dynamic_cast<HostVirtualClock*>(&hostClock))
{
}

void HostEngineClock::SleepUntilWoken(double seconds, ClockWakeup& wakeup)
{
    if (m_SleepsInRealTime)
        wakeup.WaitFor(seconds);
    else
        Clock::SleepUntilWoken(seconds, wakeup);
}

HostEngineClock::~HostEngineClock()
{
    SetClock(m_Previous);
}

/*
 * Swaps the engine's clock for an object's lifetime; nested instances must end in reverse order.
 */
#include "Runtime/Platform/HostEngineClock.h"

HostEngineClock::HostEngineClock(HostClock& hostClock) : m_HostClock(hostClock), m_Previous(SetClock(this))
{
}

HostEngineClock::~HostEngineClock()
{
    SetClock(m_Previous);
}

#pragma once
#include <cstdint>
#include <vector>

#include "Runtime/Core/Time/Clock.h"

/// A clock that never sleeps: Sleep() records the request and advances the
/// time by it. Installs itself for its lifetime.
class FakeClock : public Clock
{
public:
    FakeClock();
    ~FakeClock() override;

    uint64_t NowNanoseconds() override { return m_Now; }
    void Sleep(double seconds) override;

    void Advance(double seconds);
    /// Every Sleep() request, in order.
    const std::vector<double>& Sleeps() const { return m_Sleeps; }
    double ElapsedSeconds() const { return double(m_Now - m_Start) * 1e-9; }

private:
    Clock* m_Previous;
    uint64_t m_Start = 1'000'000'000;
    uint64_t m_Now = 1'000'000'000;
    std::vector<double> m_Sleeps;
};

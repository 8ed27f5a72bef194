#pragma once
// HostClock: the time the host's run loop and display link go by. A window
// run uses the system's monotonic clock; a headless run (and every test)
// uses HostVirtualClock, which stands still until the display link ticks,
// so a run of N ticks sees exactly the same times on every machine.
#include <atomic>
#include <cstdint>

class HostClock
{
public:
    virtual ~HostClock() = default;
    /// Monotonic time in nanoseconds since an arbitrary origin. Any thread.
    virtual uint64_t NowNanoseconds() = 0;
    /// Blocks the calling thread for that many seconds of real time (a
    /// non-positive or NaN request returns at once). Any thread.
    virtual void Sleep(double seconds) = 0;
};

/// CLOCK_MONOTONIC and nanosleep.
class HostSystemClock final : public HostClock
{
public:
    uint64_t NowNanoseconds() override;
    void Sleep(double seconds) override;
};

/// Time counted in whole display refreshes of 1/60 s. The count is an
/// integer, so time never drifts: the time is origin + round(count * 10^9 /
/// 60) ns, rounding halves up; 20 refreshes (10 ticks at frame interval 2)
/// are exactly 333333333 ns. Sleep still blocks for real, so a background
/// thread that polls every 0.1 s neither spins nor waits for a tick that its
/// own progress would have to cause.
class HostVirtualClock final : public HostClock
{
public:
    static constexpr uint64_t kRefreshesPerSecond = 60;

    explicit HostVirtualClock(uint64_t originNanoseconds = 0) : m_Origin(originNanoseconds) {}

    uint64_t NowNanoseconds() override;
    void Sleep(double seconds) override;

    /// Moves time on by that many refreshes (main thread; readers on other
    /// threads see either the old or the new time).
    void AdvanceRefreshes(uint64_t refreshes) { m_Refreshes.fetch_add(refreshes, std::memory_order_acq_rel); }
    uint64_t Refreshes() const { return m_Refreshes.load(std::memory_order_acquire); }

    /// round(refreshes * 10^9 / 60) without overflow for any count.
    static uint64_t RefreshesToNanoseconds(uint64_t refreshes);

private:
    uint64_t m_Origin;
    std::atomic<uint64_t> m_Refreshes{0};
};

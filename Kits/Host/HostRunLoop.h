#pragma once
// HostRunLoop: the main thread's queue of work. Work queued from any thread
// runs on the loop's thread at its next turn, never during the turn that is
// running when it was queued; so a block that queues another (or "perform
// after delay 0") always lets the current turn finish first.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Kits/Host/HostClock.h"

class HostRunLoop
{
public:
    using Block = std::function<void()>;

    /// The loop belongs to the constructing thread; its clock times delays.
    explicit HostRunLoop(HostClock& clock);
    HostRunLoop(const HostRunLoop&) = delete;
    HostRunLoop& operator=(const HostRunLoop&) = delete;

    HostClock& GetClock() { return m_Clock; }

    /// Queues a block for the next turn. Any thread. Blocks run in the order
    /// queued, so each thread's blocks run in that thread's order.
    void Dispatch(Block block);
    /// Runs the block on the first turn that starts at least `seconds` of the
    /// loop's clock from now; 0 or less means the next turn, like Dispatch.
    /// Blocks due on the same turn run in the order of their due times, then
    /// in the order queued. Any thread.
    void PerformAfterDelay(double seconds, Block block);

    /// One turn on the loop's thread: every block dispatched before the turn
    /// began, in order, then every delayed block due by then. Returns how many
    /// ran. A nested call (from inside a block) runs nothing and returns 0.
    size_t RunTurn();
    /// Blocks the loop's thread, for real, until work is queued, Wake() is
    /// called or the loop's clock reaches the deadline (nanoseconds of the
    /// clock), whichever comes first. Returns at once when work is waiting.
    void WaitForWork(uint64_t deadlineNanoseconds);
    /// Ends a WaitForWork early. Any thread.
    void Wake();

    /// Whether a turn started now would run something.
    bool HasWorkDue();
    /// True on the thread the loop belongs to.
    bool IsLoopThread() const { return std::this_thread::get_id() == m_Thread; }

private:
    struct Delayed
    {
        uint64_t due;
        uint64_t sequence;
        Block block;
    };
    bool HasWorkDueLocked(uint64_t now) const;

    HostClock& m_Clock;
    std::thread::id m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_WorkArrived;
    std::vector<Block> m_Queued;
    std::vector<Delayed> m_Delayed;
    uint64_t m_NextSequence = 0;
    bool m_WakeRequested = false;
    bool m_InTurn = false;  // loop thread only
};

/// The run loop of the running application (null when none runs). The
/// application installs its loop before any other thread may dispatch to it
/// and removes it after they stopped.
HostRunLoop* HostGetMainRunLoop();
void HostSetMainRunLoop(HostRunLoop* loop);
/// Dispatch to the main run loop from any thread; false (and the block is
/// dropped) when no main run loop is installed.
bool HostDispatchToMain(HostRunLoop::Block block);

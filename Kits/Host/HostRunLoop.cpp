/*
 * Holds blocks in two lists, one for the next turn and one for later times, and runs them in
 * turns. A turn moves the ready blocks out under the mutex and calls them without it, so a block
 * can queue more work. Between turns the loop's thread can sleep until work is due, a deadline
 * passes or a wake is requested. One atomic pointer tells other threads which loop is the main
 * one.
 */
#include "Kits/Host/HostRunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

HostRunLoop::HostRunLoop(HostClock& clock) : m_Clock(clock), m_Thread(std::this_thread::get_id())
{
}

void HostRunLoop::Dispatch(Block block)
{
    {
        std::scoped_lock lock(m_Mutex);
        m_Queued.push_back(std::move(block));
    }
    m_WorkArrived.notify_one();
}

void HostRunLoop::PerformAfterDelay(double seconds, Block block)
{
    // The negated test also sends NaN to the next turn.
    if (!(seconds > 0))
    {
        Dispatch(std::move(block));
        return;
    }
    constexpr double kLongestDelaySeconds = 1e9;  // keeps the conversion defined
    // Rounded up so that a block never runs early: a tenth of a nanosecond becomes 1, not 0.
    const uint64_t delay = uint64_t(std::ceil(std::min(seconds, kLongestDelaySeconds) * 1e9));
    const uint64_t due = m_Clock.NowNanoseconds() + delay;
    {
        std::scoped_lock lock(m_Mutex);
        m_Delayed.push_back(Delayed{due, m_NextSequence++, std::move(block)});
    }
    m_WorkArrived.notify_one();
}

size_t HostRunLoop::RunTurn()
{
    if (m_InTurn)
        return 0;
    m_InTurn = true;
    struct TurnEnd
    {
        bool& inTurn;
        ~TurnEnd() { inTurn = false; }
    } turnEnd{m_InTurn};
    // Read once, so every delayed block is judged against the same moment, however long the turn
    // takes.
    const uint64_t now = m_Clock.NowNanoseconds();
    std::vector<Block> queued;
    std::vector<Delayed> due;
    {
        std::scoped_lock lock(m_Mutex);
        queued.swap(m_Queued);
        auto notDue = std::stable_partition(m_Delayed.begin(), m_Delayed.end(),
                                            [now](const Delayed& delayed) { return delayed.due <= now; });
        due.assign(std::make_move_iterator(m_Delayed.begin()), std::make_move_iterator(notDue));
        m_Delayed.erase(m_Delayed.begin(), notDue);
    }
    // The list is in queueing order: a block queued for 300 ms before one for 200 ms must move
    // behind it.
    std::sort(due.begin(), due.end(), [](const Delayed& a, const Delayed& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    // Whatever these blocks queue lands in the emptied queues: the next turn.
    for (Block& block : queued)
        block();
    for (Delayed& delayed : due)
        delayed.block();
    return queued.size() + due.size();
}

// The caller holds m_Mutex, which cannot be locked twice by one thread.
bool HostRunLoop::HasWorkDueLocked(uint64_t now) const
{
    if (!m_Queued.empty())
        return true;
    for (const Delayed& delayed : m_Delayed)
        if (delayed.due <= now)
            return true;
    return false;
}

bool HostRunLoop::HasWorkDue()
{
    const uint64_t now = m_Clock.NowNanoseconds();
    std::scoped_lock lock(m_Mutex);
    return HasWorkDueLocked(now);
}

void HostRunLoop::WaitForWork(uint64_t deadlineNanoseconds)
{
    std::unique_lock lock(m_Mutex);
    for (;;)
    {
        const uint64_t now = m_Clock.NowNanoseconds();
        if (m_WakeRequested || HasWorkDueLocked(now) || now >= deadlineNanoseconds)
            break;
        uint64_t wait = deadlineNanoseconds - now;
        // No block is due here, so the subtraction cannot wrap. At now 1000, with deadline 5000
        // and a block due at 3000, the wait is 2000.
        for (const Delayed& delayed : m_Delayed)
            wait = std::min(wait, delayed.due - now);
        // The wait is in real time and may also end for no reason, so the loop checks its own
        // clock again.
        m_WorkArrived.wait_for(lock, std::chrono::nanoseconds(wait));
    }
    // Cleared whatever ended the wait; a Wake() made before the wait ends it at once, and several
    // count as one.
    m_WakeRequested = false;
}

void HostRunLoop::Wake()
{
    {
        std::scoped_lock lock(m_Mutex);
        m_WakeRequested = true;
    }
    m_WorkArrived.notify_one();
}

namespace
{
// The release store and acquire load make a thread that sees the pointer also see the loop fully
// constructed.
std::atomic<HostRunLoop*> s_MainRunLoop{nullptr};
}

HostRunLoop* HostGetMainRunLoop()
{
    return s_MainRunLoop.load(std::memory_order_acquire);
}

void HostSetMainRunLoop(HostRunLoop* loop)
{
    s_MainRunLoop.store(loop, std::memory_order_release);
}

bool HostDispatchToMain(HostRunLoop::Block block)
{
    HostRunLoop* loop = HostGetMainRunLoop();
    if (!loop)
        return false;
    loop->Dispatch(std::move(block));
    return true;
}

#include "Runtime/Core/Memory/HeapMutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr int kSpinCount = 100;

void FutexWait(std::atomic<uint32_t>& word, uint32_t value)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
}  // namespace

void HeapMutex::LockContended()
{
    // Heap operations are short: a holder usually lets go within the spin.
    bool taken = false;
    for (int spin = 0; spin < kSpinCount && !taken; ++spin)
    {
        __builtin_ia32_pause();
        uint32_t expected = kFree;
        taken = m_State.load(std::memory_order_relaxed) == kFree &&
                m_State.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }
    // Announce a sleeper; whoever finds the lock free takes it marked so,
    // since other sleepers may remain.
    if (!taken)
        while (m_State.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree)
            FutexWait(m_State, kHeldWithSleepers);
    m_Owner.store(CurrentThread(), std::memory_order_relaxed);
    m_Depth = 1;
}

void HeapMutex::WakeOne()
{
    FutexWake(m_State);
}

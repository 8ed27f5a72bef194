/*
 * Checks that the mutex can be locked repeatedly by its owner, keeps other threads out, works with
 * standard guards and protects a plain counter. What a lock answers depends on who asks, so the
 * questions are put both from the test thread and, through a helper, from a short-lived second
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
// Runs fn on another thread and returns its answer.
template <typename Fn>
bool OnOtherThread(Fn fn)
{
    bool answer = false;
    std::thread other([&] { answer = fn(); });
    // The join makes the other thread's write visible here, so a plain bool is enough.
    other.join();
    return answer;
}
}  // namespace

TEST(Mutex, IsRecursiveAndExcludesOtherThreads)
{
    Mutex mutex;
    mutex.Lock();
    mutex.Lock();  // would deadlock if the mutex were not recursive
    // A successful try is a hold of its own, the third, and needs its own unlock below.
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_FALSE(mutex.IsLockedElsewhere()) << "the owner's own hold does not count";

    EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(); }));
    EXPECT_TRUE(OnOtherThread([&] { return mutex.IsLockedElsewhere(); }));

    mutex.Unlock();
    mutex.Unlock();
    EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(); })) << "still held once";
    mutex.Unlock();

    EXPECT_TRUE(OnOtherThread([&] {
        // Ownership belongs to the thread, so a successful try must be undone here, before that
        // thread ends.
        const bool acquired = mutex.TryLock();
        if (acquired)
            mutex.Unlock();
        return acquired;
    }));
    EXPECT_FALSE(mutex.IsLockedElsewhere());
}

TEST(Mutex, WorksWithStandardLockGuards)
{
    Mutex mutex;
    {
        std::scoped_lock lock(mutex);
        // A second hold by the same thread; both guards let go at the closing brace.
        MutexLock nested(mutex);
        EXPECT_TRUE(OnOtherThread([&] { return mutex.IsLockedElsewhere(); }));
    }
    EXPECT_FALSE(OnOtherThread([&] { return mutex.IsLockedElsewhere(); }));
}

TEST(MutexStress, EngineThreadsCountUnderARecursiveLock)
{
    constexpr int kThreads = 8;
    constexpr int kIterations = 20000;
    struct Shared
    {
        Mutex mutex;
        long counter = 0;  // guarded by mutex
    } shared;

    std::vector<Thread> threads(kThreads);
    for (Thread& thread : threads)
    {
        thread.Run(
            [](void* data) {
                Shared& s = *static_cast<Shared*>(data);
                for (int i = 0; i < kIterations; ++i)
                {
                    MutexLock outer(s.mutex);
                    MutexLock inner(s.mutex);
                    // The increment is not atomic, so a lapse in exclusion could lose updates and
                    // leave the total below 8 * 20000 = 160000.
                    ++s.counter;
                }
                return 0;
            },
            &shared);
    }
    // The threads end by themselves, so no quit signal is sent; they must be joined before the
    // shared struct is read or destroyed.
    for (Thread& thread : threads)
        thread.WaitForExit(false);
    EXPECT_EQ(shared.counter, long(kThreads) * kIterations);
}

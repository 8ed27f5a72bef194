// Collections stop every attached thread by a signal and resume it by
// another. A thread stopped while it runs native code must come back with
// the signal mask it had: a thread left with the stop signal blocked can
// never be stopped again, and the next collection waits for it for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <pthread.h>

#include <mono/metadata/mono-gc.h>

#include "Runtime/Mono/ScriptingThreads.h"

namespace
{
bool SameSignals(const sigset_t& a, const sigset_t& b)
{
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&a, signal) != sigismember(&b, signal))
            return false;
    return true;
}

TEST(CollectionStopStress, ThreadsStoppedWhileRunningKeepTheirSignalMask)
{
    constexpr int kCollections = 200;
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &before), 0);

    std::atomic<bool> collecting{true};
    std::thread collector([&] {
        ScriptingThreadAttachScope attach;
        EXPECT_TRUE(attach.IsAttached());
        for (int i = 0; attach.IsAttached() && i < kCollections; ++i)
            mono_gc_collect(0);
        collecting = false;
    });

    // The main thread is attached; it runs native code that takes no
    // runtime lock, so each collection has to stop it where it runs.
    int changed = 0;
    while (collecting)
    {
        for (int i = 0; i < 64; ++i)
            std::free(std::malloc(size_t(16 + i)));
        sigset_t now;
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &now), 0);
        if (!SameSignals(now, before))
        {
            ++changed;
            // Let the collector's next stop signal in, so that it can end.
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
    }
    collector.join();
    EXPECT_EQ(changed, 0) << "collections left the main thread with other signals blocked";
}
}  // namespace

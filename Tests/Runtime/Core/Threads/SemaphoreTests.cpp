#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Runtime/Core/Threads/Semaphore.h"

TEST(Semaphore, CountsSignalsAndWakesAWaiter)
{
    Semaphore semaphore;
    semaphore.Signal();
    semaphore.Signal();
    semaphore.WaitForSignal();
    semaphore.WaitForSignal();  // both signals were counted

    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        semaphore.WaitForSignal();
        woke = true;
    });
    EXPECT_FALSE(woke.load());
    semaphore.Signal();
    waiter.join();
    EXPECT_TRUE(woke.load());
}

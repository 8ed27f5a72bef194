#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "Runtime/Core/Threads/Semaphore.h"
#include "Tests/Support/LogCapture.h"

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

namespace
{
// A platform whose one chosen call fails with a chosen error number; the
// others do what the system's do.
enum class FailingCall
{
    Open,
    Close,
    Wait,
    Post
};
FailingCall s_FailingCall;
int s_ForcedErrno;

int FailOr(FailingCall call, int (*real)(sem_t*), sem_t* semaphore)
{
    if (call != s_FailingCall)
        return real(semaphore);
    errno = s_ForcedErrno;
    return -1;
}

int OpenReal(sem_t* semaphore)
{
    return sem_init(semaphore, 0, 0);
}

const SemaphorePlatform kFailingPlatform = {
    [](sem_t* s) { return FailOr(FailingCall::Open, OpenReal, s); },
    [](sem_t* s) { return FailOr(FailingCall::Close, sem_destroy, s); },
    [](sem_t* s) { return FailOr(FailingCall::Wait, sem_wait, s); },
    [](sem_t* s) { return FailOr(FailingCall::Post, sem_post, s); },
};
}  // namespace

TEST(Semaphore, AFailingPlatformCallIsLoggedAndTheCallerGoesOn)
{
    struct Case
    {
        FailingCall call;
        int error;
        const char* expected;
    };
    const Case cases[] = {
        {FailingCall::Open, ENOSYS, "Failed to open a semaphore (errno:38)\n"},
        {FailingCall::Close, EBUSY, "Failed to close a semaphore (errno:16)\n"},
        {FailingCall::Wait, EINVAL, "Failed to wait on a semaphore (errno:22)\n"},
        {FailingCall::Post, EOVERFLOW, "Failed to post to a semaphore (errno:75)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        s_FailingCall = c.call;
        s_ForcedErrno = c.error;
        SetSemaphorePlatformForTests(&kFailingPlatform);
        LogCapture log;
        {
            Semaphore semaphore;
            // A failed post leaves the count at 0, so the wait is skipped
            // then; a failed wait, or one on a semaphore that never opened,
            // returns without blocking.
            semaphore.Signal();
            if (c.call != FailingCall::Post)
                semaphore.WaitForSignal();
        }
        SetSemaphorePlatformForTests(nullptr);
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.expected);
        EXPECT_EQ(entries[0].type, LogType_Error);
    }
}

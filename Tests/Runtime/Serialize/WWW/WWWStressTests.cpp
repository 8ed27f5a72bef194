/*
 * Makes eight threads retain and release one request at the same time, in repeated rounds, and
 * checks through the shared destruction counter that each round deletes its request exactly once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Tests/Runtime/Serialize/WWW/FakeWWW.h"

namespace
{
TEST(WWWReferencesStress, ReleasesFromSeveralThreadsDeleteTheRequestOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    constexpr int kPairsPerThread = 2000;
    for (int round = 0; round < kRounds; ++round)
    {
        const int destroyedBefore = FakeWWW::s_Destroyed.load();
        FakeWWW* request = new FakeWWW();
        // Each thread owns one reference and drops it last, so whichever
        // thread finishes last deletes the request.
        for (int i = 0; i < kThreads; ++i)
            request->Retain();
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([request, &go] {
                // Waiting for go lets the loops overlap; otherwise early threads could finish
                // before later ones exist.
                while (!go.load())
                    std::this_thread::yield();
                for (int k = 0; k < kPairsPerThread; ++k)
                {
                    request->Retain();
                    request->Release();
                }
                request->Release();
            });
        // Safe to give up here because the threads' references were all taken before any thread
        // started.
        request->Release();  // the creator's reference goes while they run
        go.store(true);
        for (std::thread& thread : threads)
            thread.join();
        // Read only after the joins; by then the request is gone, so just the counter may be
        // consulted.
        ASSERT_EQ(FakeWWW::s_Destroyed.load(), destroyedBefore + 1) << "round " << round;
    }
}
}  // namespace

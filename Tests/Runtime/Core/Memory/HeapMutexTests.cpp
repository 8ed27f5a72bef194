/*
 * Checks a recursive heap lock first with two threads whose order is controlled, then under load
 * from eight threads, and last through a heap allocator that all eight share. The small tests take
 * the lock twice on one thread and use a second thread to see whether it is really held. The
 * stress tests look for damage instead: lost increments of a plain counter, or blocks whose fill
 * bytes have changed. Threads are joined before the results are read, so the final checks see
 * finished work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Runtime/Core/Memory/DynamicHeapAllocator.h"
#include "Runtime/Core/Memory/HeapMutex.h"
#include "Runtime/Core/Memory/LowLevelAllocator.h"

namespace
{
TEST(HeapMutex, TheOwnerReentersAndOthersWaitForTheLastRelease)
{
    HeapMutex mutex;
    // Atomic because the other thread reads it while the owner may be writing. Set before the last
    // Unlock, it proves that the waiter got in after that point and not after the first one.
    std::atomic<bool> released{false};
    std::atomic<bool> otherEntered{false};
    mutex.Lock();
    mutex.Lock();
    EXPECT_TRUE(mutex.IsHeldByCallingThread());

    std::thread other([&] {
        EXPECT_FALSE(mutex.IsHeldByCallingThread());
        mutex.Lock();
        EXPECT_TRUE(released.load());  // only after the owner's last release
        otherEntered = true;
        mutex.Unlock();
    });
    mutex.Unlock();
    // Gives the waiter time to get in wrongly while one hold remains. With a correct lock the
    // length of this sleep cannot make the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherEntered.load());
    EXPECT_TRUE(mutex.IsHeldByCallingThread());
    released = true;
    mutex.Unlock();
    other.join();
    EXPECT_TRUE(otherEntered.load());
    EXPECT_FALSE(mutex.IsHeldByCallingThread());
}

TEST(HeapMutex, TryLockReentersForTheOwnerAndRefusesOthersWithoutTakingAnything)
{
    HeapMutex mutex;
    ASSERT_TRUE(mutex.TryLock());
    ASSERT_TRUE(mutex.TryLock());  // recursive: two releases are needed
    // Each attempt needs a fresh thread, because the calling thread would simply re-enter. The
    // join also makes the plain bool ready to read.
    const auto tryFromAnotherThread = [&] {
        bool taken = false;
        std::thread other([&] {
            taken = mutex.TryLock();
            if (taken)
                mutex.Unlock();
        });
        other.join();
        return taken;
    };
    EXPECT_FALSE(tryFromAnotherThread());
    EXPECT_TRUE(mutex.IsHeldByCallingThread());
    // Two holds were taken, so this release leaves one and returns false; the next attempt from
    // outside must still be refused.
    EXPECT_FALSE(mutex.Release());  // the inner release keeps the lock
    EXPECT_FALSE(tryFromAnotherThread());
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsHeldByCallingThread());
    EXPECT_TRUE(tryFromAnotherThread());
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
}

// Long enough holds that waiters go to sleep, not only spin.
TEST(HeapMutexStress, EightThreadsCountUnderTheLock)
{
    HeapMutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                mutex.Lock();
                mutex.Lock();
                // Read and write are split around an occasional yield, so a second thread inside
                // the lock would overwrite increments and the total would fall short of 160000.
                const long seen = counter;
                if (i % 1000 == 0)
                    std::this_thread::yield();
                counter = seen + 1;
                mutex.Unlock();
                mutex.Unlock();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8 * 20000);
}

// Small pools, so that threads create and release pools and make large
// allocations while others use the heap.
TEST(DynamicHeapAllocatorStress, EightThreadsShareOneLockedHeap)
{
    DynamicHeapAllocator<LowLevelAllocator> heap(64 * 1024, 0, true, "stress");
    std::atomic<int> corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(1234 + t);
            std::uniform_int_distribution<int> size(1, 20000);
            struct Live
            {
                unsigned char* pointer;
                int size;
                unsigned char fill;
            };
            std::vector<Live> live;
            for (int i = 0; i < 20000; ++i)
            {
                // Below 64 live blocks about two steps in three allocate; at 64 a step must
                // release, and with none it must allocate.
                if (live.size() < 64 && (live.empty() || random() % 3 != 0))
                {
                    // One block in eight may reach 20000 bytes, a large share of a 64 KiB pool;
                    // the others stay within 300.
                    const int bytes = random() % 8 == 0 ? size(random) : 1 + int(random() % 300);
                    auto* pointer = static_cast<unsigned char*>(heap.Allocate(size_t(bytes), 16));
                    const unsigned char fill = static_cast<unsigned char>(random());
                    std::memset(pointer, fill, size_t(bytes));
                    live.push_back({pointer, bytes, fill});
                }
                else
                {
                    const size_t index = random() % live.size();
                    const Live block = live[index];
                    // Fills the hole with the last entry, so removal needs no shifting; the copy
                    // in block must be taken first.
                    live[index] = live.back();
                    live.pop_back();
                    for (int b = 0; b < block.size; ++b)
                        if (block.pointer[b] != block.fill)
                        {
                            ++corrupted;
                            break;
                        }
                    heap.Deallocate(block.pointer);
                }
            }
            for (const Live& block : live)
                heap.Deallocate(block.pointer);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_TRUE(heap.VerifyHeap());
    // These totals can be absolute because the heap is local to the test and each thread released
    // its remaining blocks. Zero reserved bytes means that emptied pools were given back too.
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
    EXPECT_EQ(heap.GetPoolCount(), 0);
    EXPECT_EQ(heap.GetLargeAllocationCount(), 0);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
}
}  // namespace

#pragma once
// A pool heap: requests are served from TLSF pools taken from the system in
// large pieces; requests of a quarter pool or more go straight to the system
// heap as large allocations. The most recently successful pool is tried first.
#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/HeapMutex.h"

struct LowLevelAllocator;

template <class LLAlloc>
class DynamicHeapAllocator : public BaseAllocator
{
public:
    /// Requests whose adjusted size is below smallRequestThreshold use a pool
    /// list of their own. With useLocking every operation holds the mutex;
    /// without it the caller promises one thread (lists are still locked).
    DynamicHeapAllocator(size_t poolSize, size_t smallRequestThreshold, bool useLocking, const char* name);
    ~DynamicHeapAllocator() override;

    void* Allocate(size_t size, int alignment) override;
    void* Reallocate(void* pointer, size_t size, int alignment) override;
    void Deallocate(void* pointer) override;
    /// True for any address inside a pool, and for a large block's user pointer.
    bool Contains(const void* pointer) override;
    /// Checks every pool; false when a pool is inconsistent.
    bool VerifyHeap() override;
    void CountFreeBlocksBySize(int* counters, int count) override;
    void CountUsedBlocksBySize(int* counters, int count) override;
    /// Used bytes plus the fixed overhead of every live block.
    size_t GetUsedBytesWithOverhead() const override;
    size_t GetPtrSize(const void* pointer) const override;
    void* PassPointer(void* pointer) override { return pointer; }

    int GetPoolCount();
    int GetLargeAllocationCount();

    /// The request a block of this raw size takes from a pool: raised to the
    /// second-level granularity so that freed blocks are reused whole.
    static size_t RoundRequest(size_t request);

private:
    struct Pool
    {
        Pool* next;
        Pool* previous;
        void* tlsf;
        char* memory;
        size_t size;
        int allocationCount;
        size_t usedBytes;
    };
    struct LargeAllocation
    {
        LargeAllocation* next;
        char* raw;
        void* user;
        size_t size;
    };

    Pool* CreatePool(int list, size_t request);
    /// Unlinks the pool from whichever list holds it and frees it.
    void DestroyPool(Pool* pool);
    void MoveToFront(int list, Pool* pool);
    Pool* FindPool(const void* raw);
    // The paths off the common case, kept out of line; the ...AndUnlock ones
    // are entered with the lock held (when locking is on) and release it.
    __attribute__((noinline)) void* AllocateSlowAndUnlock(size_t size, int alignment, size_t rawRequest, int list);
    char* AllocateSlow(size_t size, int alignment, size_t request, int list);
    __attribute__((noinline)) void DestroyPoolAndUnlock(Pool* pool);
    __attribute__((noinline)) void DeallocateLargeAndUnlock(char* raw);
    __attribute__((noinline)) void* AllocateContended(size_t size, int alignment);
    __attribute__((noinline)) void DeallocateContended(void* pointer);
    __attribute__((noinline)) void* WakeOneAndReturn(void* user);
    char* AllocateLarge(size_t size, size_t request, LargeAllocation*& outRecord);
    void DeallocateLarge(char* raw);
    void CountAllocation(size_t size);
    void CountRelease(size_t size);
    void CountBlocks(int* counters, int count, bool used);
    /// List changes lock by themselves only when operations do not.
    bool ListsNeedLock() const { return !m_UseLocking; }

    size_t m_PoolSize;
    size_t m_LargeRequestSize;  // a quarter pool: from here on, the system heap
    size_t m_SmallRequestThreshold;
    bool m_UseLocking;
    HeapMutex m_Mutex;
    Pool* m_Pools[2] = {nullptr, nullptr};
    LargeAllocation* m_LargeAllocations = nullptr;
};

extern template class DynamicHeapAllocator<LowLevelAllocator>;

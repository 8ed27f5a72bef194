#pragma once
// Template bodies of DynamicHeapAllocator. Only the allocator's own .cpp and
// tests that plug in another low-level policy include this.
#include <algorithm>
#include <cstring>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/BlockHeader.h"
#include "Runtime/Core/Memory/DynamicHeapAllocator.h"
#include "Runtime/Core/Memory/Tlsf.h"
#include "Runtime/Core/Memory/TlsfImpl.h"
#include "Runtime/Core/Threads/ThreadUtility.h"

namespace DynamicHeapDetail
{
// Written with ^ so that the compiler folds it to a single bsr.
inline int FloorLog2(size_t value)
{
    return 63 ^ __builtin_clzll(value);
}
}  // namespace DynamicHeapDetail

template <class LLAlloc>
size_t DynamicHeapAllocator<LLAlloc>::RoundRequest(size_t request)
{
    if (request < 33)
        return request;
    const size_t step = size_t(1) << (DynamicHeapDetail::FloorLog2(request) - 5);
    return (request + step - 1) & ~(step - 1);
}

namespace DynamicHeapDetail
{
// For a raw request that a pool may serve: the TLSF payload size that
// tlsf_allocate would make of RoundRequest (raw) and the list it would
// search, in one pass. Rounding to the list granularity (shift) leaves the
// request on a list boundary, so that list is the one to search; a request
// rounded up to the next power of two lands on its first list by the same
// formula. An index past the last list (2^30 bytes and more; it stays far
// below 2^32 for any size) means no pool can serve it. Below 128 the
// granularity is TLSF's 4 bytes, which is what RoundRequest's finer steps
// come to once TLSF aligns them. raw is never 0 (the header alone is 8).
inline uint32_t PoolRequest(size_t raw, uint32_t& outAdjusted)
{
    const int shift = std::max(FloorLog2(raw) - TlsfDetail::kSecondLevelShift, 2);
    const size_t step = size_t(1) << shift;
    const size_t adjusted = std::max((raw + step - 1) & ~(step - 1), size_t(kTlsfMinimumBlockSize));
    outAdjusted = uint32_t(adjusted);
    return (uint32_t(shift - 2) << TlsfDetail::kSecondLevelShift) + uint32_t(adjusted >> shift);
}
}  // namespace DynamicHeapDetail

template <class LLAlloc>
DynamicHeapAllocator<LLAlloc>::DynamicHeapAllocator(size_t poolSize, size_t smallRequestThreshold, bool useLocking,
                                                    const char* name)
    : BaseAllocator(name), m_PoolSize(poolSize), m_LargeRequestSize(poolSize / 4),
      m_SmallRequestThreshold(smallRequestThreshold), m_UseLocking(useLocking)
{
}

template <class LLAlloc>
DynamicHeapAllocator<LLAlloc>::~DynamicHeapAllocator()
{
    OptionalHeapLock lock(m_Mutex, true);
    for (int list = 0; list < 2; ++list)
        while (m_Pools[list] != nullptr)
            DestroyPool(m_Pools[list]);
    while (m_LargeAllocations != nullptr)
    {
        LargeAllocation* record = m_LargeAllocations;
        m_LargeAllocations = record->next;
        LLAlloc::Free(record->raw);
        LLAlloc::Free(record);
    }
}

// --- Pools ---

template <class LLAlloc>
typename DynamicHeapAllocator<LLAlloc>::Pool* DynamicHeapAllocator<LLAlloc>::CreatePool(int list, size_t request)
{
    // Halve the pool until the system gives it, but never below twice the
    // request: a pool that small is no better than a large allocation.
    size_t size = m_PoolSize;
    char* memory = nullptr;
    while (size > 2 * request)
    {
        memory = static_cast<char*>(LLAlloc::Malloc(size));
        if (memory != nullptr)
            break;
        size /= 2;
    }
    if (memory == nullptr)
        return nullptr;
    Pool* pool = static_cast<Pool*>(LLAlloc::Malloc(sizeof(Pool)));
    void* tlsf = pool != nullptr ? tlsf_create(memory, size) : nullptr;
    if (tlsf == nullptr)
    {
        LLAlloc::Free(pool);
        UnpoisonMemory(memory, size);
        LLAlloc::Free(memory);
        return nullptr;
    }
    *pool = Pool{nullptr, nullptr, tlsf, memory, size, 0, 0};

    OptionalHeapLock lock(m_Mutex, ListsNeedLock());
    Add(m_ReservedBytes, size);
    pool->next = m_Pools[list];
    if (pool->next)
        pool->next->previous = pool;
    m_Pools[list] = pool;
    return pool;
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::DestroyPool(Pool* pool)
{
    OptionalHeapLock lock(m_Mutex, ListsNeedLock());
    if (pool->previous)
        pool->previous->next = pool->next;
    else
        m_Pools[m_Pools[0] == pool ? 0 : 1] = pool->next;
    if (pool->next)
        pool->next->previous = pool->previous;
    Subtract(m_ReservedBytes, pool->size);
    tlsf_discard(pool->tlsf);
    UnpoisonMemory(pool->memory, pool->size);
    LLAlloc::Free(pool->memory);
    LLAlloc::Free(pool);
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::MoveToFront(int list, Pool* pool)
{
    if (m_Pools[list] == pool)
        return;
    OptionalHeapLock lock(m_Mutex, ListsNeedLock());
    pool->previous->next = pool->next;
    if (pool->next)
        pool->next->previous = pool->previous;
    pool->previous = nullptr;
    pool->next = m_Pools[list];
    m_Pools[list]->previous = pool;
    m_Pools[list] = pool;
}

// The second list first: with a threshold of 0 it is the only one in use.
template <class LLAlloc>
inline typename DynamicHeapAllocator<LLAlloc>::Pool* DynamicHeapAllocator<LLAlloc>::FindPool(const void* raw)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    for (Pool* pool = m_Pools[1]; pool != nullptr; pool = pool->next)
        if (address - reinterpret_cast<uintptr_t>(pool->memory) < pool->size)
            return pool;
    for (Pool* pool = m_Pools[0]; pool != nullptr; pool = pool->next)
        if (address - reinterpret_cast<uintptr_t>(pool->memory) < pool->size)
            return pool;
    return nullptr;
}

template <class LLAlloc>
char* DynamicHeapAllocator<LLAlloc>::AllocateLarge(size_t size, size_t request, LargeAllocation*& outRecord)
{
    LargeAllocation* record = static_cast<LargeAllocation*>(LLAlloc::Malloc(sizeof(LargeAllocation)));
    char* raw = record != nullptr ? static_cast<char*>(LLAlloc::Malloc(request)) : nullptr;
    if (raw == nullptr)
    {
        LLAlloc::Free(record);
        PrintConsole("%s", kHeapLargeAllocationFailed);
        return nullptr;
    }
    OptionalHeapLock lock(m_Mutex, ListsNeedLock());
    *record = LargeAllocation{m_LargeAllocations, raw, nullptr, size};
    m_LargeAllocations = record;
    Add(m_ReservedBytes, size);
    outRecord = record;
    return raw;
}

// --- Allocation ---

// The counters are relaxed atomics (see BaseAllocator) changed under the
// lock; each is loaded and stored once. Every block carries the same
// overhead, so that counter is not kept: it is the block count times it.
template <class LLAlloc>
inline void DynamicHeapAllocator<LLAlloc>::CountAllocation(size_t size)
{
    const size_t used = m_UsedBytes.load(std::memory_order_relaxed) + size;
    m_UsedBytes.store(used, std::memory_order_relaxed);
    if (used > m_PeakUsedBytes.load(std::memory_order_relaxed))
        m_PeakUsedBytes.store(used, std::memory_order_relaxed);
    m_AllocationCount.store(m_AllocationCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

template <class LLAlloc>
inline void DynamicHeapAllocator<LLAlloc>::CountRelease(size_t size)
{
    m_UsedBytes.store(m_UsedBytes.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
    m_AllocationCount.store(m_AllocationCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

// The common case inline: the front pool of the list has room. Everything
// else (the other pools, a new pool, a large allocation) is AllocateSlow.
template <class LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::Allocate(size_t size, int alignment)
{
    const size_t rawRequest = BlockRawRequest(size, alignment);
    if (__builtin_expect(rawRequest == 0, 0))
        return nullptr;
    // A threshold of 0 (the usual setting) leaves the first list unused.
    const int list = m_SmallRequestThreshold != 0 && RoundRequest(rawRequest) < m_SmallRequestThreshold ? 0 : 1;

    // The common case makes no calls, so it needs no saved registers: a
    // wait for the lock, a wake-up and every slow path are tail calls.
    if (m_UseLocking && __builtin_expect(!m_Mutex.TryLock(), 0))
        return AllocateContended(size, alignment);
    Pool* pool = m_Pools[list];
    if (__builtin_expect(pool != nullptr && size < m_LargeRequestSize, 1))
    {
        uint32_t adjusted;
        const uint32_t index = DynamicHeapDetail::PoolRequest(rawRequest, adjusted);
        char* raw = static_cast<char*>(
            TlsfDetail::AllocateSearched(static_cast<TlsfDetail::Control*>(pool->tlsf), adjusted, index));
        if (__builtin_expect(raw != nullptr, 1))
        {
            ++pool->allocationCount;
            pool->usedBytes += size;
            char* user = WriteBlockHeader(raw, size, alignment);
            CountAllocation(size);
            PoisonBlockSlack(raw, VORNA_ADDRESS_SANITIZER ? tlsf_block_size(raw) : 0, user, size);
            if (m_UseLocking && __builtin_expect(m_Mutex.Release(), 0))
                return WakeOneAndReturn(user);
            return user;
        }
    }
    return AllocateSlowAndUnlock(size, alignment, rawRequest, list);
}

// Another thread holds the lock: wait for it, then take the ordinary path,
// whose own locking is then a recursive one.
template <class LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::AllocateContended(size_t size, int alignment)
{
    m_Mutex.Lock();
    void* user = Allocate(size, alignment);
    m_Mutex.Unlock();
    return user;
}

template <class LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::WakeOneAndReturn(void* user)
{
    m_Mutex.WakeOne();
    return user;
}

template <class LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::AllocateSlowAndUnlock(size_t size, int alignment, size_t rawRequest, int list)
{
    char* user = AllocateSlow(size, alignment, RoundRequest(rawRequest), list);
    if (m_UseLocking)
        m_Mutex.Unlock();
    return user;
}

// Called under the lock (when locking is on) once the front pool of the list
// could not serve the request, or was never asked.
template <class LLAlloc>
char* DynamicHeapAllocator<LLAlloc>::AllocateSlow(size_t size, int alignment, size_t request, int list)
{
    char* raw = nullptr;
    size_t rawBytes = 0;
    LargeAllocation* record = nullptr;
    if (size < m_LargeRequestSize)
    {
        Pool* pool = nullptr;
        for (Pool* other = m_Pools[list] ? m_Pools[list]->next : nullptr; other != nullptr; other = other->next)
        {
            raw = static_cast<char*>(tlsf_allocate(other->tlsf, request));
            if (raw != nullptr)
            {
                pool = other;
                MoveToFront(list, pool);
                break;
            }
        }
        if (raw == nullptr)
        {
            pool = CreatePool(list, request);
            if (pool != nullptr)
                raw = static_cast<char*>(tlsf_allocate(pool->tlsf, request));
        }
        if (raw != nullptr)
        {
            ++pool->allocationCount;
            pool->usedBytes += size;
            if constexpr (VORNA_ADDRESS_SANITIZER)
                rawBytes = tlsf_block_size(raw);
        }
    }
    if (raw == nullptr)
    {
        raw = AllocateLarge(size, request, record);
        if (raw == nullptr)
            return nullptr;
        rawBytes = request;
    }

    char* user = WriteBlockHeader(raw, size, alignment);
    if (record != nullptr)
        record->user = user;
    CountAllocation(size);
    PoisonBlockSlack(raw, rawBytes, user, size);
    return user;
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::Deallocate(void* pointer)
{
    if (pointer == nullptr)
        return;
    if (m_UseLocking && __builtin_expect(!m_Mutex.TryLock(), 0))
        return DeallocateContended(pointer);
    // Under the lock: without a pad, the word before the header is the TLSF
    // size word, which releasing the block in front of this one rewrites.
    const size_t size = BlockSize(pointer);
    char* raw = BlockRaw(pointer);
    CountRelease(size);
    Pool* pool = FindPool(raw);
    if (__builtin_expect(pool == nullptr, 0))
        return DeallocateLargeAndUnlock(raw);
    --pool->allocationCount;
    pool->usedBytes -= size;
    TlsfDetail::Release(static_cast<TlsfDetail::Control*>(pool->tlsf), raw);
    if (__builtin_expect(pool->allocationCount == 0, 0))
        return DestroyPoolAndUnlock(pool);
    if (m_UseLocking && __builtin_expect(m_Mutex.Release(), 0))
        m_Mutex.WakeOne();
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::DeallocateContended(void* pointer)
{
    m_Mutex.Lock();
    Deallocate(pointer);
    m_Mutex.Unlock();
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::DestroyPoolAndUnlock(Pool* pool)
{
    DestroyPool(pool);
    if (m_UseLocking)
        m_Mutex.Unlock();
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::DeallocateLargeAndUnlock(char* raw)
{
    DeallocateLarge(raw);
    if (m_UseLocking)
        m_Mutex.Unlock();
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::DeallocateLarge(char* raw)
{
    OptionalHeapLock listLock(m_Mutex, ListsNeedLock());
    for (LargeAllocation** link = &m_LargeAllocations; *link != nullptr; link = &(*link)->next)
    {
        LargeAllocation* record = *link;
        if (record->raw != raw)
            continue;
        *link = record->next;
        Subtract(m_ReservedBytes, record->size);
        LLAlloc::Free(record->raw);
        LLAlloc::Free(record);
        return;
    }
    LogError(kHeapLargeRecordMissing);
}

template <class LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::Reallocate(void* pointer, size_t size, int alignment)
{
    if (pointer == nullptr)
        return Allocate(size, alignment);
    const size_t rawRequest = BlockRawRequest(size, alignment);
    if (rawRequest == 0)
        return nullptr;

    OptionalHeapLock lock(m_Mutex, m_UseLocking);
    const size_t oldSize = BlockSize(pointer);
    char* oldRaw = BlockRaw(pointer);
    const size_t oldOffset = size_t(static_cast<char*>(pointer) - oldRaw);

    if (Pool* pool = FindPool(oldRaw))
    {
        CountRelease(oldSize);
        pool->usedBytes -= oldSize;
        // The pool keeps the raw bytes, so the user's bytes sit at the old
        // offset from the (possibly moved) raw address until they are moved.
        // A smaller alignment asks for a shorter block: it must still reach
        // past those bytes, or the pool would cut them off.
        const size_t keptBytes = std::min(oldSize, size);
        const size_t resizeBytes = std::max(rawRequest, oldOffset + keptBytes);
        char* raw = static_cast<char*>(tlsf_resize(pool->tlsf, oldRaw, resizeBytes));
        if (raw != nullptr)
        {
            UnpoisonMemory(raw, tlsf_block_size(raw));
            const size_t newOffset = BlockPad(reinterpret_cast<uintptr_t>(raw), alignment) + kBlockHeaderBytes;
            if (newOffset != oldOffset)
                std::memmove(raw + newOffset, raw + oldOffset, keptBytes);
            char* user = WriteBlockHeader(raw, size, alignment);
            CountAllocation(size);
            pool->usedBytes += size;
            PoisonBlockSlack(raw, tlsf_block_size(raw), user, size);
            return user;
        }
        CountAllocation(oldSize);
        pool->usedBytes += oldSize;
    }

    void* moved = Allocate(size, alignment);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, pointer, std::min(oldSize, size));
    Deallocate(pointer);
    return moved;
}

// --- Queries ---

template <class LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::Contains(const void* pointer)
{
    OptionalHeapLock lock(m_Mutex, m_UseLocking || !CurrentThreadIsMainThread());
    if (FindPool(pointer) != nullptr)
        return true;
    for (LargeAllocation* record = m_LargeAllocations; record != nullptr; record = record->next)
        if (record->user == pointer)
            return true;
    return false;
}

template <class LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::VerifyHeap()
{
    OptionalHeapLock lock(m_Mutex, true);
    bool consistent = true;
    for (int list = 0; list < 2; ++list)
        for (Pool* pool = m_Pools[list]; pool != nullptr; pool = pool->next)
        {
            consistent = tlsf_verify(pool->tlsf) == 0 && consistent;
            tlsf_walk_pool(pool->tlsf, [](void*, size_t, bool, void*) {}, nullptr);
        }
    return consistent;
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::CountBlocks(int* counters, int count, bool used)
{
    struct Context
    {
        int* counters;
        int count;
        bool used;
    } context{counters, count, used};
    for (int list = 0; list < 2; ++list)
        for (Pool* pool = m_Pools[list]; pool != nullptr; pool = pool->next)
            tlsf_walk_pool(
                pool->tlsf,
                [](void*, size_t size, bool blockUsed, void* user) {
                    Context& c = *static_cast<Context*>(user);
                    if (blockUsed == c.used)
                        ++c.counters[std::min(DynamicHeapDetail::FloorLog2(size), c.count - 1)];
                },
                &context);
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::CountFreeBlocksBySize(int* counters, int count)
{
    OptionalHeapLock lock(m_Mutex, true);
    std::fill(counters, counters + count, 0);
    CountBlocks(counters, count, false);
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::CountUsedBlocksBySize(int* counters, int count)
{
    OptionalHeapLock lock(m_Mutex, true);
    CountBlocks(counters, count, true);
}

template <class LLAlloc>
size_t DynamicHeapAllocator<LLAlloc>::GetUsedBytesWithOverhead() const
{
    return m_UsedBytes.load(std::memory_order_relaxed) +
           size_t(m_AllocationCount.load(std::memory_order_relaxed)) * kBlockOverheadBytes;
}

template <class LLAlloc>
size_t DynamicHeapAllocator<LLAlloc>::GetPtrSize(const void* pointer) const
{
    return BlockSize(pointer);
}

template <class LLAlloc>
int DynamicHeapAllocator<LLAlloc>::GetPoolCount()
{
    OptionalHeapLock lock(m_Mutex, true);
    int count = 0;
    for (int list = 0; list < 2; ++list)
        for (Pool* pool = m_Pools[list]; pool != nullptr; pool = pool->next)
            ++count;
    return count;
}

template <class LLAlloc>
int DynamicHeapAllocator<LLAlloc>::GetLargeAllocationCount()
{
    OptionalHeapLock lock(m_Mutex, true);
    int count = 0;
    for (LargeAllocation* record = m_LargeAllocations; record != nullptr; record = record->next)
        ++count;
    return count;
}

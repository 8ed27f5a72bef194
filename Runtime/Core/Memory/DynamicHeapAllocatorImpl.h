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
#include "Runtime/Core/Threads/ThreadUtility.h"

namespace DynamicHeapDetail
{
inline int FloorLog2(size_t value)
{
    return 63 - __builtin_clzll(value);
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

template <class LLAlloc>
DynamicHeapAllocator<LLAlloc>::DynamicHeapAllocator(size_t poolSize, size_t smallRequestThreshold, bool useLocking,
                                                    const char* name)
    : BaseAllocator(name), m_PoolSize(poolSize), m_SmallRequestThreshold(smallRequestThreshold),
      m_UseLocking(useLocking)
{
}

template <class LLAlloc>
DynamicHeapAllocator<LLAlloc>::~DynamicHeapAllocator()
{
    OptionalHeapLock lock(m_Mutex, true);
    for (int list = 0; list < 2; ++list)
        while (m_Pools[list] != nullptr)
            DestroyPool(list, m_Pools[list]);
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
void DynamicHeapAllocator<LLAlloc>::DestroyPool(int list, Pool* pool)
{
    OptionalHeapLock lock(m_Mutex, ListsNeedLock());
    if (pool->previous)
        pool->previous->next = pool->next;
    else
        m_Pools[list] = pool->next;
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

template <class LLAlloc>
typename DynamicHeapAllocator<LLAlloc>::Pool* DynamicHeapAllocator<LLAlloc>::FindPool(const void* raw, int& outList)
{
    const char* address = static_cast<const char*>(raw);
    for (int list = 0; list < 2; ++list)
        for (Pool* pool = m_Pools[list]; pool != nullptr; pool = pool->next)
            if (address >= pool->memory && address < pool->memory + pool->size)
            {
                outList = list;
                return pool;
            }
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

template <class LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::Allocate(size_t size, int alignment)
{
    const size_t rawRequest = BlockRawRequest(size, alignment);
    if (rawRequest == 0)
        return nullptr;
    const size_t request = RoundRequest(rawRequest);
    const int list = request < m_SmallRequestThreshold ? 0 : 1;

    OptionalHeapLock lock(m_Mutex, m_UseLocking);
    char* raw = nullptr;
    size_t rawBytes = 0;
    LargeAllocation* record = nullptr;
    if (size < m_PoolSize / 4)
    {
        Pool* pool = m_Pools[list];
        if (pool != nullptr)
            raw = static_cast<char*>(tlsf_allocate(pool->tlsf, request));
        for (Pool* other = pool ? pool->next : nullptr; raw == nullptr && other != nullptr; other = other->next)
        {
            raw = static_cast<char*>(tlsf_allocate(other->tlsf, request));
            if (raw != nullptr)
            {
                pool = other;
                MoveToFront(list, pool);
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
    AddUsed(size, kBlockOverheadBytes);
    PoisonBlockSlack(raw, rawBytes, user, size);
    return user;
}

template <class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::Deallocate(void* pointer)
{
    if (pointer == nullptr)
        return;
    OptionalHeapLock lock(m_Mutex, m_UseLocking);
    const size_t size = BlockSize(pointer);
    char* raw = BlockRaw(pointer);
    RemoveUsed(size, kBlockOverheadBytes);

    int list = 0;
    if (Pool* pool = FindPool(raw, list))
    {
        --pool->allocationCount;
        pool->usedBytes -= size;
        tlsf_release(pool->tlsf, raw);
        if (pool->allocationCount == 0)
            DestroyPool(list, pool);
        return;
    }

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

    int list = 0;
    if (Pool* pool = FindPool(oldRaw, list))
    {
        RemoveUsed(oldSize, kBlockOverheadBytes);
        pool->usedBytes -= oldSize;
        // The pool keeps the raw bytes, so the user's bytes sit at the old
        // offset from the (possibly moved) raw address.
        char* raw = static_cast<char*>(tlsf_resize(pool->tlsf, oldRaw, rawRequest));
        if (raw != nullptr)
        {
            UnpoisonMemory(raw, tlsf_block_size(raw));
            const size_t newOffset = BlockPad(reinterpret_cast<uintptr_t>(raw), alignment) + kBlockHeaderBytes;
            if (newOffset != oldOffset)
                std::memmove(raw + newOffset, raw + oldOffset, std::min(oldSize, size));
            char* user = WriteBlockHeader(raw, size, alignment);
            AddUsed(size, kBlockOverheadBytes);
            pool->usedBytes += size;
            PoisonBlockSlack(raw, tlsf_block_size(raw), user, size);
            return user;
        }
        AddUsed(oldSize, kBlockOverheadBytes);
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
    int list = 0;
    if (FindPool(pointer, list) != nullptr)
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

#include "Runtime/Core/Containers/MemoryPool.h"

#include <cstring>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Core/Strings/StringUtility.h"

namespace
{
// The link of a free block is read and written with memcpy, so that it never
// aliases the types the pool's users store in the same bytes.
inline void* NextOf(void* block)
{
    void* next;
    memcpy(&next, block, sizeof next);
    return next;
}
inline void SetNext(void* block, void* next)
{
    memcpy(block, &next, sizeof next);
}

size_t DeclaredBlockSize(size_t blockSize)
{
    return blockSize < kMemoryPoolMinimumBlockSize ? kMemoryPoolMinimumBlockSize : blockSize;
}

// Whole pointers apart: a free block holds its link, and the callers' nodes
// (which hold pointers) stay aligned.
size_t BlockStride(size_t blockSize)
{
    const size_t unit = sizeof(void*);
    return (DeclaredBlockSize(blockSize) + unit - 1) / unit * unit;
}

// The registered pools, destroyed with every pool in them at shut-down.
dynamic_array<MemoryPool*>* s_RegisteredPools = nullptr;

void CreateRegisteredPools()
{
    void* memory = GetMemoryManager().AllocateMemory(sizeof(dynamic_array<MemoryPool*>), 16, kMemPoolAlloc, 0,
                                                     __FILE__, __LINE__);
    if (memory)
        s_RegisteredPools = new (memory) dynamic_array<MemoryPool*>(kMemPoolAlloc);
}

void DestroyRegisteredPools()
{
    dynamic_array<MemoryPool*>* pools = s_RegisteredPools;
    if (!pools)
        return;
    s_RegisteredPools = nullptr;
    for (MemoryPool* pool : *pools)
        delete pool;
    pools->~dynamic_array<MemoryPool*>();
    GetMemoryManager().FreeMemory(pools, kMemPoolAlloc);
}

[[maybe_unused]] const int s_RegisteredPoolsPair =
    RegisterStartupShutdownPair(0, CreateRegisteredPools, DestroyRegisteredPools, 0);
}  // namespace

MemoryPool::MemoryPool(bool, const char*, size_t blockSize, size_t bubbleSize, int label)
    : m_BlockSize(DeclaredBlockSize(blockSize)),
      m_BlockStride(BlockStride(blockSize)),
      m_BubbleSize(bubbleSize),
      m_BlocksPerBubble(bubbleSize / BlockStride(blockSize)),
      m_Label(label),
      m_Bubbles(label)
{
}

MemoryPool::~MemoryPool()
{
    DeallocateAll();
}

bool MemoryPool::AddBubble()
{
    if (!m_AllowGrowing || m_BlocksPerBubble == 0)
        return false;
    char* bubble = static_cast<char*>(
        GetMemoryManager().AllocateMemory(m_BubbleSize, 16, m_Label, 0, __FILE__, __LINE__));
    if (!bubble)
        return false;
    m_Bubbles.PushBack(bubble);
    // Chain the new blocks in address order, the old free list behind them.
    for (size_t i = 0; i + 1 < m_BlocksPerBubble; ++i)
        SetNext(bubble + i * m_BlockStride, bubble + (i + 1) * m_BlockStride);
    SetNext(bubble + (m_BlocksPerBubble - 1) * m_BlockStride, m_FreeList);
    m_FreeList = bubble;
    return true;
}

void* MemoryPool::Allocate(size_t requestedBytes)
{
    if (requestedBytes > m_BlockSize)
    {
        LogError(FormatString(kMemoryPoolRequestTooLarge, int(requestedBytes), int(m_BlockSize)));
        return nullptr;
    }
    if (!m_FreeList && !AddBubble())
    {
        LogError(kMemoryPoolOutOfMemory);
        return nullptr;
    }
    void* block = m_FreeList;
    m_FreeList = NextOf(block);
    return block;
}

void MemoryPool::Deallocate(void* block)
{
    if (!block)
        return;
    SetNext(block, m_FreeList);
    m_FreeList = block;
}

void MemoryPool::DeallocateAll()
{
    for (void* bubble : m_Bubbles)
        GetMemoryManager().FreeMemory(bubble, m_Label);
    m_Bubbles.Clear();
    m_FreeList = nullptr;
}

void MemoryPool::Register()
{
    if (s_RegisteredPools)
        s_RegisteredPools->PushBack(this);
}

#pragma once
// MemoryPool: fixed-size blocks for the many small same-sized allocations of
// one owner, taken from the memory manager in "bubbles" and recycled through
// a free list. No lock: one owner serialises its use.
#include <cstddef>

#include "Runtime/Core/Containers/dynamic_array.h"

/// The smallest block: a free block holds the pointer to the next one.
constexpr size_t kMemoryPoolMinimumBlockSize = sizeof(void*);

class MemoryPool
{
public:
    /// Block sizes are rounded up to a multiple of kMemoryPoolMinimumBlockSize,
    /// so every block can hold the free-list link and pointer-aligned data.
    /// threadCheck and name are accepted for callers' bookkeeping only.
    MemoryPool(bool threadCheck, const char* name, size_t blockSize, size_t bubbleSize, int label);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    /// A block of at least requestedBytes, or null (logged) when requestedBytes
    /// exceeds the block size or no bubble could be had.
    void* Allocate(size_t requestedBytes);
    void* Allocate() { return Allocate(m_BlockSize); }
    /// Returns a block to the free list; null is ignored.
    void Deallocate(void* block);
    /// Releases every bubble; every block handed out becomes invalid.
    void DeallocateAll();

    /// Appends the pool to the process-wide list, whose shut-down destroys it.
    void Register();

    /// Stops the pool from taking new bubbles.
    void SetAllowGrowing(bool allow) { m_AllowGrowing = allow; }

    size_t GetBlockSize() const { return m_BlockSize; }
    size_t GetBubbleSize() const { return m_BubbleSize; }
    size_t GetBlocksPerBubble() const { return m_BlocksPerBubble; }
    size_t GetBubbleCount() const { return m_Bubbles.size(); }

private:
    bool AddBubble();

    size_t m_BlockSize;
    size_t m_BubbleSize;
    size_t m_BlocksPerBubble;
    int m_Label;
    dynamic_array<void*> m_Bubbles;
    void* m_FreeList = nullptr;
    bool m_AllowGrowing = true;
};

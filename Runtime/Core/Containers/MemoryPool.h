#pragma once
// MemoryPool: fixed-size blocks for the many small same-sized allocations of
// one owner, taken from the memory manager in "bubbles" and recycled through
// a free list. No lock: one owner serialises its use.
#include <cstddef>

#include "Runtime/Core/Containers/dynamic_array.h"

/// The smallest block size a pool reports and accepts requests up to.
constexpr size_t kMemoryPoolMinimumBlockSize = 4;

class MemoryPool
{
public:
    /// The pool keeps the block size it was given (at least
    /// kMemoryPoolMinimumBlockSize) for its size check and its messages; only
    /// the distance between blocks is rounded up to a multiple of the pointer
    /// size, so that every block holds the free-list link and is pointer-aligned.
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
    /// Bytes from one block of a bubble to the next.
    size_t GetBlockStride() const { return m_BlockStride; }
    size_t GetBubbleSize() const { return m_BubbleSize; }
    size_t GetBlocksPerBubble() const { return m_BlocksPerBubble; }
    size_t GetBubbleCount() const { return m_Bubbles.size(); }

private:
    bool AddBubble();

    size_t m_BlockSize;
    size_t m_BlockStride;
    size_t m_BubbleSize;
    size_t m_BlocksPerBubble;
    int m_Label;
    dynamic_array<void*> m_Bubbles;
    void* m_FreeList = nullptr;
    bool m_AllowGrowing = true;
};

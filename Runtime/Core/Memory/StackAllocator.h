#pragma once
// A per-thread LIFO allocator over one block, for temporary memory. Each
// allocation is a bump of the top; releasing the top gives its space back at
// once, releasing any other allocation only marks it, and its space returns
// when everything above it is gone. What does not fit in the block goes to
// the TempOverflow label, and so does everything after it until that has
// been released. No lock: an instance belongs to one thread.
#include <cstdint>

#include "Runtime/Core/Memory/BaseAllocator.h"

class StackAllocator : public BaseAllocator
{
public:
    /// The header stored just before every user pointer.
    struct Header
    {
        char* previous;          // user pointer of the allocation below; null for the first
        uint32_t startDistance;  // user pointer - start of the reservation
        uint32_t sizeField;      // (size << 1) | freed
    };
    /// Sizes travel in the header's 31 bits; larger requests are refused.
    static constexpr size_t kMaxAllocationSize = (size_t(1) << 31) - 1;

    StackAllocator(size_t blockSize, const char* name);
    ~StackAllocator() override;

    void* Allocate(size_t size, int alignment) override;
    void* Reallocate(void* pointer, size_t size, int alignment) override;
    void Deallocate(void* pointer) override;
    /// The top, any address inside the block while something lives, or one
    /// of the overflowed allocations at the top of the stack.
    bool Contains(const void* pointer) override;
    /// Contains without the quick test for the top.
    bool ContainsSlow(const void* pointer) const;

    size_t GetUsedBytes() const override;
    size_t GetUsedBytesWithOverhead() const override;
    size_t GetPtrSize(const void* pointer) const override;

    bool IsEmpty() const { return m_Top == nullptr; }
    const char* GetBlock() const { return m_Block; }
    size_t GetBlockSize() const { return m_BlockSize; }

private:
    bool InBlock(const void* pointer) const;
    char* TopEnd() const;
    void PopTop();
    void RelinkAfterMove(char* oldPointer, char* newPointer);

    char* m_Block;
    size_t m_BlockSize;
    char* m_Top = nullptr;
    char* m_TopEnd;  // end of the top allocation's bytes; the block start when empty
};

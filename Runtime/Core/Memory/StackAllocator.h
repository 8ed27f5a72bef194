#pragma once
// A per-thread LIFO allocator over one block, for temporary memory. Each
// allocation is a bump of the top; releasing the top gives its space back at
// once, releasing any other allocation only marks it, and its space returns
// when everything above it is gone. What does not fit in the block goes to
// the TempOverflow label, and so does everything after it until that has
// been released. No lock: an instance belongs to one thread.
//
// The common cases (a bump that fits, releasing an in-block top whose
// predecessor is live) are inline; overflow, out-of-order releases and the
// chain of marked allocations under a released top are out of line.
#include <cstdint>

#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/PoisonMemory.h"

class StackAllocator final : public BaseAllocator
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
    bool Contains(const void* pointer) override { return pointer == m_Top || ContainsSlow(pointer); }
    /// Contains without the quick test for the top.
    bool ContainsSlow(const void* pointer) const;

    size_t GetUsedBytes() const override;
    size_t GetUsedBytesWithOverhead() const override;
    size_t GetPtrSize(const void* pointer) const override;

    bool IsEmpty() const { return m_Top == nullptr; }
    const char* GetBlock() const { return m_Block; }
    size_t GetBlockSize() const { return m_BlockSize; }

private:
    static uintptr_t AlignUp(uintptr_t value, size_t alignment)
    {
        return (value + alignment - 1) & ~uintptr_t(alignment - 1);
    }
    // Headers lie in poisoned memory under AddressSanitizer.
    VORNA_NO_SANITIZE_ADDRESS static Header ReadHeader(const void* user)
    {
        Header header;
        __builtin_memcpy(&header, static_cast<const char*>(user) - sizeof(header), sizeof(header));
        return header;
    }
    // Field by field: one wide store read back by a narrow load stalls.
    VORNA_NO_SANITIZE_ADDRESS static void WriteHeader(void* user, const Header& header)
    {
        auto* target = reinterpret_cast<Header*>(static_cast<char*>(user) - sizeof(header));
        __builtin_memcpy(&target->previous, &header.previous, sizeof(header.previous));
        __builtin_memcpy(&target->startDistance, &header.startDistance, sizeof(header.startDistance));
        __builtin_memcpy(&target->sizeField, &header.sizeField, sizeof(header.sizeField));
    }
    VORNA_NO_SANITIZE_ADDRESS static uint32_t ReadSizeField(const void* user)
    {
        uint32_t field;
        __builtin_memcpy(&field, static_cast<const char*>(user) - sizeof(uint32_t), sizeof(field));
        return field;
    }

    bool InBlock(const void* pointer) const
    {
        return reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(m_Block) < m_BlockSize;
    }
    void* AllocateOverflow(size_t size, int alignment);
    void DeallocateSlow(void* pointer);
    void PopTop();
    void PopFreed();
    void RelinkAfterMove(char* oldPointer, char* newPointer);

    char* m_Block;
    size_t m_BlockSize;
    char* m_BlockEnd;
    char* m_Top = nullptr;
    // Where the next reservation in the block may begin: the end of the top
    // allocation's bytes, the block start when empty, and the block end while
    // the top has overflowed (so that everything after it overflows too).
    char* m_TopEnd;
};

inline void* StackAllocator::Allocate(size_t size, int alignment)
{
    const uintptr_t start = AlignUp(reinterpret_cast<uintptr_t>(m_TopEnd), size_t(alignment));
    const size_t headerSpace = AlignUp(sizeof(Header), size_t(alignment));
    const size_t total = AlignUp(size + headerSpace, size_t(alignment));
    // The fit is strict; m_TopEnd never lies outside the block, so the sum
    // cannot wrap.
    if (__builtin_expect(size > kMaxAllocationSize || start + total >= reinterpret_cast<uintptr_t>(m_BlockEnd), 0))
        return AllocateOverflow(size, alignment);
    char* user = reinterpret_cast<char*>(start + headerSpace);
    WriteHeader(user, Header{m_Top, uint32_t(headerSpace), uint32_t(size << 1)});
    UnpoisonMemory(user, size);
    m_Top = user;
    m_TopEnd = user + size;
    return user;
}

inline void StackAllocator::Deallocate(void* pointer)
{
    // An overflowed allocation's user pointer never lies in the block (its
    // heap block is disjoint from the block and the block's own prefix), so
    // testing the top itself tells an in-block top; null fails it too.
    char* top = m_Top;
    if (__builtin_expect(pointer != top || !InBlock(top), 0))
        return DeallocateSlow(pointer);
    // Read through the caller's pointer (equal to the top): the next release
    // then need not wait for this one's loads.
    const Header header = ReadHeader(pointer);
    PoisonMemory(pointer, header.sizeField >> 1);
    // Below an in-block allocation everything is in the block too.
    char* below = header.previous;
    m_Top = below;
    if (below == nullptr)
    {
        m_TopEnd = m_Block;
        return;
    }
    const uint32_t belowField = ReadSizeField(below);
    m_TopEnd = below + (belowField >> 1);
    if (__builtin_expect((belowField & 1) != 0, 0))
        PopFreed();
}

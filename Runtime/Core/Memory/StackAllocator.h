#pragma once
// A per-thread LIFO allocator over one block, for temporary memory. Each
// allocation is a bump of the top; releasing the top gives its space back at
// once, releasing any other allocation only marks it, and its space returns
// when everything above it is gone. What does not fit in the block goes to
// the TempOverflow label, and so does everything after it until that has
// been released. No lock: an instance belongs to one thread.
//
// The common cases are inline: a bump at a multiple of 16 that fits, and
// releasing an in-block top while every allocation on the stack is live and
// began at the 16-aligned end of the one below. Other alignments, overflow,
// out-of-order releases and the chain of marked allocations under a released
// top are out of line. Alignments are powers of two.
#include <cstdint>

#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/PoisonMemory.h"

class StackAllocator final : public BaseAllocator
{
public:
    /// The header stored just before every user pointer. In memory, the
    /// previous link carries kOffBlockTop when the allocation below is an
    /// overflowed one, and is kOffBlockTop alone for the first allocation;
    /// ReadHeader gives the plain pointer (null for the first).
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
    bool Contains(const void* pointer) override
    {
        return reinterpret_cast<uintptr_t>(pointer) == m_TopWord || ContainsSlow(pointer);
    }
    /// Contains without the quick test for the top.
    bool ContainsSlow(const void* pointer) const;

    size_t GetUsedBytes() const override;
    size_t GetUsedBytesWithOverhead() const override;
    size_t GetPtrSize(const void* pointer) const override;

    bool IsEmpty() const { return m_TopWord == kOffBlockTop; }
    const char* GetBlock() const { return m_Block; }
    size_t GetBlockSize() const { return m_BlockSize; }

private:
    // Set in the top word (and in stored previous links) when that top is
    // not an allocation in the block: alone it means the stack is empty,
    // with a pointer it marks an overflowed allocation. No user-space
    // address has this bit, so a released pointer equal to the top word is
    // an in-block top, and null never is.
    static constexpr uintptr_t kOffBlockTop = uintptr_t(1) << 63;
    static_assert(sizeof(void*) == 8 && sizeof(Header) == 16, "the header is two 8-byte words");

    static uintptr_t AlignUp(uintptr_t value, size_t alignment)
    {
        return (value + alignment - 1) & ~uintptr_t(alignment - 1);
    }
    static char* PointerOf(uintptr_t word) { return reinterpret_cast<char*>(word & ~kOffBlockTop); }
    // Headers lie in poisoned memory under AddressSanitizer.
    VORNA_NO_SANITIZE_ADDRESS static Header ReadHeader(const void* user)
    {
        Header header;
        __builtin_memcpy(&header, static_cast<const char*>(user) - sizeof(header), sizeof(header));
        header.previous = PointerOf(reinterpret_cast<uintptr_t>(header.previous));
        return header;
    }
    VORNA_NO_SANITIZE_ADDRESS static uintptr_t ReadPreviousWord(const void* user)
    {
        uintptr_t word;
        __builtin_memcpy(&word, static_cast<const char*>(user) - sizeof(Header), sizeof(word));
        return word;
    }
    VORNA_NO_SANITIZE_ADDRESS static uint32_t ReadSizeField(const void* user)
    {
        uint32_t field;
        __builtin_memcpy(&field, static_cast<const char*>(user) - sizeof(uint32_t), sizeof(field));
        return field;
    }
    // Two stores: the previous word, then the distance and the size field
    // together.
    VORNA_NO_SANITIZE_ADDRESS static void WritePreviousWord(void* user, uintptr_t word)
    {
        __builtin_memcpy(static_cast<char*>(user) - sizeof(Header), &word, sizeof(word));
    }
    VORNA_NO_SANITIZE_ADDRESS static void WriteFields(void* user, uint32_t startDistance, uint32_t sizeField)
    {
        const uint64_t fields = uint64_t(startDistance) | (uint64_t(sizeField) << 32);
        __builtin_memcpy(static_cast<char*>(user) - sizeof(fields), &fields, sizeof(fields));
    }
    static void WriteHeader(void* user, uintptr_t previousWord, uint32_t startDistance, uint32_t sizeField)
    {
        WritePreviousWord(user, previousWord);
        WriteFields(user, startDistance, sizeField);
    }
    VORNA_NO_SANITIZE_ADDRESS static void WriteSizeField(void* user, uint32_t field)
    {
        __builtin_memcpy(static_cast<char*>(user) - sizeof(uint32_t), &field, sizeof(field));
    }
    bool InBlock(const void* pointer) const
    {
        return reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(m_Block) < m_BlockSize;
    }
    char* Top() const { return PointerOf(m_TopWord); }
    // An in-block allocation whose release cannot simply put the next start
    // back at its own start, 16 bytes below it: its reservation began past
    // the 16-aligned end of the allocation below (a wider alignment), or off
    // a multiple of 16 (a smaller one). Below 16 a reservation that begins
    // at a multiple of 16 leaves no gap to that end.
    static bool IsIrregular(const char* user, size_t startDistance)
    {
        return startDistance != 16 || (reinterpret_cast<uintptr_t>(user) & 15) != 0;
    }
    // The end of the top allocation's bytes; the block start when empty and
    // the block end while the top has overflowed.
    uintptr_t TopEnd() const;
    void* AllocateAnyAlignment(size_t size, int alignment);
    void* AllocateOverflow(size_t size, int alignment);
    void DeallocateSlow(void* pointer);
    void FinishRelease();
    void PopTop();
    void RelinkAfterMove(char* oldPointer, char* newPointer);

    char* m_Block;
    size_t m_BlockSize;
    // The top allocation's user pointer, or kOffBlockTop as described above.
    uintptr_t m_TopWord = kOffBlockTop;
    // Between the two words a release writes, so that the compiler does not
    // pair their stores into one vector store that the next bump's load of
    // m_Next must wait for.
    char* m_BlockEnd;
    // The top end raised to a multiple of 16: where a reservation at a
    // multiple of 16 begins. The block end while the top has overflowed, so
    // that everything after it overflows too.
    uintptr_t m_Next;
    // Allocations marked freed but still on the stack, plus the irregular
    // ones in the block: while any exist, releases take the long way.
    size_t m_SlowReleaseCount = 0;
};

inline void* StackAllocator::Allocate(size_t size, int alignment)
{
    if (__builtin_expect((alignment & 15) != 0, 0))
        return AllocateAnyAlignment(size, alignment);
    const bool irregular = alignment != 16;
    uintptr_t start = m_Next;
    if (irregular)
        start = AlignUp(start, size_t(alignment));
    const size_t headerSpace = AlignUp(sizeof(Header), size_t(alignment));
    const size_t total = AlignUp(size + headerSpace, size_t(alignment));
    // The fit is strict; m_Next never lies beyond the block end, so the sum
    // cannot wrap.
    if (__builtin_expect(size > kMaxAllocationSize || start + total >= reinterpret_cast<uintptr_t>(m_BlockEnd), 0))
        return AllocateOverflow(size, alignment);
    char* user = reinterpret_cast<char*>(start + headerSpace);
    // The new top word between the header's two stores keeps the compiler
    // from pairing them into one vector store, which costs more here.
    WritePreviousWord(user, m_TopWord);
    m_TopWord = reinterpret_cast<uintptr_t>(user);
    WriteFields(user, uint32_t(headerSpace), uint32_t(size << 1));
    UnpoisonMemory(user, size);
    m_Next = start + AlignUp(headerSpace + size, 16);
    if (irregular)
        ++m_SlowReleaseCount;
    return user;
}

inline void StackAllocator::Deallocate(void* pointer)
{
    const bool isInBlockTop = reinterpret_cast<uintptr_t>(pointer) == m_TopWord;
    // Knowing the two equal, the compiler would read the header through the
    // top it loaded, and each release would wait for the previous one's
    // header load; through the caller's pointer the releases overlap.
    asm("" : "+r"(pointer));
    if (__builtin_expect(!isInBlockTop || m_SlowReleaseCount != 0, 0))
        return DeallocateSlow(pointer);
    // Its reservation began 16 bytes below it, at the 16-aligned end of the
    // allocation below, where the next one may begin again.
    PoisonMemory(pointer, ReadSizeField(pointer) >> 1);
    m_TopWord = ReadPreviousWord(pointer);
    m_Next = reinterpret_cast<uintptr_t>(pointer) - 16;
}

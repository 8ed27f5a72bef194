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
//
// The quick paths move one word, m_Next. The top word (which allocation is
// on top) is kept in memory at m_Next, where the previous link of the
// next allocation's header goes: a bump finds its previous link already in
// place, and releasing a top that began at the 16-aligned end of the one
// below only moves m_Next back onto its header, whose previous link is the
// new top word.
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
        return reinterpret_cast<uintptr_t>(pointer) == TopWord() || ContainsSlow(pointer);
    }
    /// Contains without the quick test for the top.
    bool ContainsSlow(const void* pointer) const;

    size_t GetUsedBytes() const override;
    size_t GetUsedBytesWithOverhead() const override;
    size_t GetPtrSize(const void* pointer) const override;

    bool IsEmpty() const { return TopWord() == kOffBlockTop; }
    const char* GetBlock() const { return m_Block; }
    size_t GetBlockSize() const { return m_BlockSize; }

private:
    // Set in the top word (and in stored previous links) when that top is
    // not an allocation in the block: alone it means the stack is empty,
    // with a pointer it marks an overflowed allocation. No user-space
    // address has this bit, so a released pointer equal to the top word is
    // an in-block top, and null never is.
    static constexpr uintptr_t kOffBlockTop = uintptr_t(1) << 63;
    // Past the block's end: room for the top word at m_Next however far a
    // smaller alignment left it past the end, and while the top overflowed.
    static constexpr size_t kTopWordRoom = 32;
    static_assert(sizeof(void*) == 8 && sizeof(Header) == 16, "the header is two 8-byte words");

    static uintptr_t AlignUp(uintptr_t value, size_t alignment)
    {
        return (value + alignment - 1) & ~uintptr_t(alignment - 1);
    }
    static char* PointerOf(uintptr_t word) { return reinterpret_cast<char*>(word & ~kOffBlockTop); }
    // Headers and the top word lie in poisoned memory under
    // AddressSanitizer.
    VORNA_NO_SANITIZE_ADDRESS static uintptr_t ReadWord(uintptr_t address)
    {
        uintptr_t word;
        __builtin_memcpy(&word, reinterpret_cast<const void*>(address), sizeof(word));
        return word;
    }
    VORNA_NO_SANITIZE_ADDRESS static void WriteWord(uintptr_t address, uintptr_t word)
    {
        __builtin_memcpy(reinterpret_cast<void*>(address), &word, sizeof(word));
    }
    VORNA_NO_SANITIZE_ADDRESS static Header ReadHeader(const void* user)
    {
        Header header;
        __builtin_memcpy(&header, static_cast<const char*>(user) - sizeof(header), sizeof(header));
        header.previous = PointerOf(reinterpret_cast<uintptr_t>(header.previous));
        return header;
    }
    static uintptr_t ReadPreviousWord(const void* user)
    {
        return ReadWord(reinterpret_cast<uintptr_t>(user) - sizeof(Header));
    }
    VORNA_NO_SANITIZE_ADDRESS static uint32_t ReadSizeField(const void* user)
    {
        uint32_t field;
        __builtin_memcpy(&field, static_cast<const char*>(user) - sizeof(uint32_t), sizeof(field));
        return field;
    }
    static void WritePreviousWord(void* user, uintptr_t word)
    {
        WriteWord(reinterpret_cast<uintptr_t>(user) - sizeof(Header), word);
    }
    // The distance and the size field, in one store.
    static void WriteFields(void* user, uint32_t startDistance, uint32_t sizeField)
    {
        WriteWord(reinterpret_cast<uintptr_t>(user) - sizeof(uint64_t),
                  uintptr_t(startDistance) | (uintptr_t(sizeField) << 32));
    }
    VORNA_NO_SANITIZE_ADDRESS static void WriteSizeField(void* user, uint32_t field)
    {
        __builtin_memcpy(static_cast<char*>(user) - sizeof(uint32_t), &field, sizeof(field));
    }

    bool InBlock(const void* pointer) const
    {
        return reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(m_Block) < m_BlockSize;
    }
    uintptr_t TopWord() const { return ReadWord(m_Next); }
    char* Top() const { return PointerOf(TopWord()); }
    // An in-block allocation whose release cannot simply put m_Next back at
    // its own start, 16 bytes below it: its reservation began past the
    // 16-aligned end of the allocation below (a wider alignment), or off a
    // multiple of 16 (a smaller one). Below 16 a reservation that begins at
    // a multiple of 16 leaves no gap to that end.
    static bool IsIrregular(const char* user, size_t startDistance)
    {
        return startDistance != 16 || (reinterpret_cast<uintptr_t>(user) & 15) != 0;
    }
    // The end of the top allocation's bytes; the block start when empty and
    // the block end while the top has overflowed.
    uintptr_t TopEnd() const;
    // Makes the word the top: m_Next follows from it, and the word is
    // stored there.
    void SetTop(uintptr_t word);
    // Cold, so that the inline paths keep their registers around the calls.
    [[gnu::cold]] void* AllocateAnyAlignment(size_t size, int alignment);
    [[gnu::cold]] void* AllocateOverflow(size_t size, int alignment);
    [[gnu::cold]] void DeallocateSlow(void* pointer);
    void PopTop();
    void RelinkAfterMove(char* oldPointer, char* newPointer);
    void WidenReservationAbove(char* shrunk);

    char* m_Block;
    size_t m_BlockSize;
    char* m_BlockEnd;
    // Where a reservation at a multiple of 16 begins: the top end raised to a
    // multiple of 16, the block start when empty, and the block end while the
    // top has overflowed (so that everything after it overflows too). The top
    // word is stored here.
    uintptr_t m_Next;
    // Allocations marked freed but still on the stack, plus the irregular
    // ones in the block: while any exist, releases take the long way.
    size_t m_SlowReleaseCount = 0;
    // Holds the top word, with m_Next pointing here, when there is no block.
    uintptr_t m_NoBlockTopWord = kOffBlockTop;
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
    // The fit is strict; m_Next never lies far beyond the block end, so the
    // sum cannot wrap.
    if (__builtin_expect(size > kMaxAllocationSize || start + total >= reinterpret_cast<uintptr_t>(m_BlockEnd), 0))
        return AllocateOverflow(size, alignment);
    char* user = reinterpret_cast<char*>(start + headerSpace);
    // At 16 the reservation begins at m_Next, where the previous link is.
    if (irregular)
        WritePreviousWord(user, TopWord());
    WriteFields(user, uint32_t(headerSpace), uint32_t(size << 1));
    UnpoisonMemory(user, size);
    const uintptr_t next = start + AlignUp(headerSpace + size, 16);
    WriteWord(next, reinterpret_cast<uintptr_t>(user));
    m_Next = next;
    if (irregular)
        ++m_SlowReleaseCount;
    return user;
}

inline void StackAllocator::Deallocate(void* pointer)
{
    const bool isInBlockTop = reinterpret_cast<uintptr_t>(pointer) == TopWord();
    // Knowing the two equal, the compiler might compute from the top word it
    // loaded, and each release would wait for the previous one's loads;
    // through the caller's pointer the releases overlap.
    asm("" : "+r"(pointer));
    if (__builtin_expect(!isInBlockTop || m_SlowReleaseCount != 0, 0))
        return DeallocateSlow(pointer);
    // Its reservation began 16 bytes below it, at the 16-aligned end of the
    // allocation below, and its previous link there is the new top word.
    PoisonMemory(pointer, ReadSizeField(pointer) >> 1);
    m_Next = reinterpret_cast<uintptr_t>(pointer) - sizeof(Header);
}

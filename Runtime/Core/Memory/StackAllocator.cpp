/*
 * Keeps a stack of allocations linked downwards through their headers, and handles the cases the
 * inline paths hand over: small alignments, overflow, and releases that are out of order or
 * irregular. Pushes and pops here go through SetTop, which derives m_Next from the top word and
 * the header, so a header must be complete before its allocation becomes the top. Overflowed
 * allocations lie above all in-block ones, and the searches rely on that order.
 */
#include "Runtime/Core/Memory/StackAllocator.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Memory/LowLevelAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/PoisonMemory.h"

// Inside the block, headers and everything not handed out are poisoned for
// AddressSanitizer; the header accessors are therefore unsanitized.

namespace
{
// A 100-byte allocation holds 200 in the field, and 201 once it is marked freed.
inline size_t SizeOf(const StackAllocator::Header& header)
{
    return header.sizeField >> 1;
}
inline bool IsFreed(const StackAllocator::Header& header)
{
    return (header.sizeField & 1) != 0;
}
}  // namespace

// When the size plus the spare room would wrap, or the system allocation fails, the block size is
// 0: InBlock is then false for every pointer and requests go to AllocateOverflow. The initializers
// depend on the members' declaration order.
StackAllocator::StackAllocator(size_t blockSize, const char* name)
    : BaseAllocator(name),
      m_Block(blockSize <= SIZE_MAX - kTopWordRoom
                  ? static_cast<char*>(LowLevelAllocator::Malloc(blockSize + kTopWordRoom))
                  : nullptr),
      m_BlockSize(m_Block != nullptr ? blockSize : 0), m_BlockEnd(m_Block + m_BlockSize)
{
    Add(m_ReservedBytes, m_BlockSize);
    if (m_Block != nullptr)
        PoisonMemory(m_Block, m_BlockSize + kTopWordRoom);
    SetTop(kOffBlockTop);
}

StackAllocator::~StackAllocator()
{
    // Pops live allocations as well as marked ones, so that the heap blocks of overflowed ones are
    // released.
    while (!IsEmpty())
        PopTop();
    if (m_Block != nullptr)
        UnpoisonMemory(m_Block, m_BlockSize + kTopWordRoom);
    LowLevelAllocator::Free(m_Block);
}

// With a 16-aligned block, a top of 100 bytes at offset 16 ends at 116 and puts m_Next at 128. An
// overflowed top puts m_Next at the block end, where the strict fit test of the next request
// fails.
void StackAllocator::SetTop(uintptr_t word)
{
    if (m_Block == nullptr)
        m_Next = reinterpret_cast<uintptr_t>(&m_NoBlockTopWord);
    else if (word == kOffBlockTop)
        m_Next = AlignUp(reinterpret_cast<uintptr_t>(m_Block), 16);
    else if ((word & kOffBlockTop) != 0)
        m_Next = reinterpret_cast<uintptr_t>(m_BlockEnd);
    else
        m_Next = AlignUp(word + (ReadSizeField(PointerOf(word)) >> 1), 16);
    WriteWord(m_Next, word);
}

uintptr_t StackAllocator::TopEnd() const
{
    const uintptr_t word = TopWord();
    if (word == kOffBlockTop)
        return reinterpret_cast<uintptr_t>(m_Block);
    if ((word & kOffBlockTop) != 0)
        return reinterpret_cast<uintptr_t>(m_BlockEnd);
    return word + (ReadSizeField(PointerOf(word)) >> 1);
}

// With the top ending at offset 116, 10 bytes at alignment 8 start at 120 instead of 128, and the
// user pointer is 136. That is no multiple of 16, so the allocation counts as irregular.
void* StackAllocator::AllocateAnyAlignment(size_t size, int alignment)
{
    // The exact top end: a smaller alignment may begin before the next
    // multiple of 16.
    const uintptr_t start = AlignUp(TopEnd(), size_t(alignment));
    const size_t headerSpace = AlignUp(sizeof(Header), size_t(alignment));
    const size_t total = AlignUp(size + headerSpace, size_t(alignment));
    if (size > kMaxAllocationSize || start + total >= reinterpret_cast<uintptr_t>(m_BlockEnd))
        return AllocateOverflow(size, alignment);
    char* user = reinterpret_cast<char*>(start + headerSpace);
    // The top word is read before the header, which may cover it.
    WritePreviousWord(user, TopWord());
    WriteFields(user, uint32_t(headerSpace), uint32_t(size << 1));
    UnpoisonMemory(user, size);
    SetTop(reinterpret_cast<uintptr_t>(user));
    if (IsIrregular(user, headerSpace))
        ++m_SlowReleaseCount;
    return user;
}

// Returns null with the stack unchanged when the size is over the limit or the heap gives nothing.
// The stored distance leads PopTop and Reallocate back to the heap block's start. The slow count
// stays as it is: the flag in the top word already keeps Deallocate off its quick path.
void* StackAllocator::AllocateOverflow(size_t size, int alignment)
{
    if (size > kMaxAllocationSize)
        return nullptr;
    // Only called when the request does not fit in the block.
    const size_t headerSpace = AlignUp(sizeof(Header), size_t(alignment));
    const size_t total = AlignUp(size + headerSpace, size_t(alignment));
    char* heapStart = static_cast<char*>(GetMemoryManager().AllocateMemory(total, alignment, kMemTempOverflow, 0));
    if (heapStart == nullptr)
        return nullptr;
    char* user = heapStart + headerSpace;
    WritePreviousWord(user, TopWord());
    WriteFields(user, uint32_t(headerSpace), uint32_t(size << 1));
    SetTop(reinterpret_cast<uintptr_t>(user) | kOffBlockTop);
    return user;
}

// Needs a non-empty stack. An allocation both marked freed and irregular was counted twice, so it
// comes off the count twice. The previous word keeps its flag, which tells SetTop whether the new
// top is in the block.
void StackAllocator::PopTop()
{
    const uintptr_t word = TopWord();
    char* top = PointerOf(word);
    const Header header = ReadHeader(top);
    const uintptr_t below = ReadPreviousWord(top);  // before an overflowed header is freed
    if (IsFreed(header))
        --m_SlowReleaseCount;
    if ((word & kOffBlockTop) == 0)
    {
        if (IsIrregular(top, header.startDistance))
            --m_SlowReleaseCount;
        PoisonMemory(top, SizeOf(header));
    }
    else
        GetMemoryManager().FreeMemory(top - header.startDistance, kMemTempOverflow);
    SetTop(below);
}

// With A, B and C pushed in that order, releasing B only marks it; releasing C then pops C and B,
// and A is the top again.
void StackAllocator::DeallocateSlow(void* pointer)
{
    if (pointer == nullptr)
        return;
    if (pointer != Top())
    {
        const uint32_t field = ReadSizeField(pointer);
        // A repeated mark must not be counted, since PopTop takes it off the count only once.
        if ((field & 1) == 0)
        {
            WriteSizeField(pointer, field | 1);
            ++m_SlowReleaseCount;
        }
        if (InBlock(pointer))
            PoisonMemory(pointer, field >> 1);
        return;
    }
    PopTop();
    while (m_SlowReleaseCount != 0 && !IsEmpty() && IsFreed(ReadHeader(Top())))
        PopTop();
}

bool StackAllocator::ContainsSlow(const void* pointer) const
{
    if (IsEmpty())
        return false;
    if (InBlock(pointer))
        return true;
    for (const char* allocation = Top(); allocation != nullptr && !InBlock(allocation);
         allocation = ReadHeader(allocation).previous)
    {
        if (allocation == pointer)
            return true;
    }
    return false;
}

// The old address is linked in one place: the top word, or the previous word of the allocation
// directly above. The walk stops there, before it would read the old header, whose heap block may
// be gone. m_Next stays at the block end.
void StackAllocator::RelinkAfterMove(char* oldPointer, char* newPointer)
{
    // Only overflowed allocations move, and their words carry the flag.
    const uintptr_t oldWord = reinterpret_cast<uintptr_t>(oldPointer) | kOffBlockTop;
    const uintptr_t newWord = reinterpret_cast<uintptr_t>(newPointer) | kOffBlockTop;
    if (TopWord() == oldWord)
    {
        WriteWord(m_Next, newWord);
        return;
    }
    for (char* allocation = Top(); allocation != nullptr; allocation = ReadHeader(allocation).previous)
    {
        if (ReadPreviousWord(allocation) == oldWord)
        {
            WritePreviousWord(allocation, newWord);
            return;
        }
    }
}

// Below the top, an allocation shrank past a multiple of 16. The one
// directly above it no longer begins at the 16-aligned end of it, so its
// release must not simply put m_Next back at its own start: its reservation
// is widened down to that end, which makes it irregular (counted).
void StackAllocator::WidenReservationAbove(char* shrunk)
{
    for (char* allocation = Top(); allocation != nullptr;)
    {
        const Header header = ReadHeader(allocation);
        if (header.previous != shrunk)
        {
            allocation = header.previous;
            continue;
        }
        // Irregular allocations are counted already, and overflowed ones do not begin at this end.
        // If the allocation at offset 16 shrinks from 100 to 40 bytes, its aligned end drops from
        // 128 to 64, and the one above, at 144, gets a distance of 80 instead of 16.
        if (InBlock(allocation) && !IsIrregular(allocation, header.startDistance))
        {
            const uintptr_t end = AlignUp(reinterpret_cast<uintptr_t>(shrunk) + SizeOf(ReadHeader(shrunk)), 16);
            WriteFields(allocation, uint32_t(reinterpret_cast<uintptr_t>(allocation) - end), header.sizeField);
            ++m_SlowReleaseCount;
        }
        return;
    }
}

void* StackAllocator::Reallocate(void* pointer, size_t size, int alignment)
{
    if (pointer == nullptr)
        return Allocate(size, alignment);
    if (size > kMaxAllocationSize)
        return nullptr;
    char* user = static_cast<char*>(pointer);
    const Header header = ReadHeader(user);
    const size_t oldSize = SizeOf(header);
    const uint32_t sizeField = uint32_t(size << 1) | (header.sizeField & 1);

    if (InBlock(user) && reinterpret_cast<uintptr_t>(user) % size_t(alignment) == 0)
    {
        // Signed, because rounding the top end up can pass the block end. In a 1024-byte block
        // with the top ending at 116, alignment 16 leaves a room of 896, so the top may grow by at
        // most 895 bytes.
        const intptr_t room = intptr_t(reinterpret_cast<uintptr_t>(m_Block) + m_BlockSize) -
                              intptr_t(AlignUp(TopEnd(), size_t(alignment)));
        const bool isTop = user == Top();
        if (size <= oldSize || (isTop && intptr_t(size - oldSize) < room))
        {
            // Comes first because SetTop and WidenReservationAbove read the new size from the
            // header.
            WriteSizeField(user, sizeField);
            if (isTop)
                SetTop(reinterpret_cast<uintptr_t>(user));
            else if (AlignUp(reinterpret_cast<uintptr_t>(user) + size, 16) !=
                     AlignUp(reinterpret_cast<uintptr_t>(user) + oldSize, 16))
                WidenReservationAbove(user);
            if (size < oldSize)
                PoisonMemory(user + size, oldSize - size);
            else
                UnpoisonMemory(user, size);
            return user;
        }
    }
    else if (!InBlock(user) && header.startDistance % size_t(alignment) == 0)
    {
        // An overflowed allocation moves with its heap block. Its user bytes
        // keep their distance from the block's start, so a larger alignment
        // than that distance allows takes a fresh allocation instead.
        char* start = user - header.startDistance;
        const size_t total = AlignUp(size + header.startDistance, size_t(alignment));
        char* moved = static_cast<char*>(
            GetMemoryManager().ReallocateMemory(start, total, alignment, kMemTempOverflow, 0));
        if (moved == nullptr)
            return nullptr;
        char* movedUser = moved + header.startDistance;
        // The previous link and the distance came along with the block's bytes; only the size is
        // out of date.
        WriteSizeField(movedUser, sizeField);
        RelinkAfterMove(user, movedUser);
        return movedUser;
    }

    void* fresh = Allocate(size, alignment);
    if (fresh == nullptr)
        return nullptr;
    // The copy precedes the release, which may poison the old bytes. The fresh allocation lies
    // above the old one, so Deallocate only marks the old one, and its space returns after the
    // fresh one is released.
    std::memcpy(fresh, user, std::min(oldSize, size));
    Deallocate(user);
    return fresh;
}

// Walks the whole stack, overflowed allocations included, and skips marked ones although their
// space is not back yet.
size_t StackAllocator::GetUsedBytes() const
{
    size_t used = 0;
    for (const char* allocation = Top(); allocation != nullptr;)
    {
        const Header header = ReadHeader(allocation);
        if (!IsFreed(header))
            used += SizeOf(header);
        allocation = header.previous;
    }
    return used;
}

// Adds 16 header bytes for each live allocation; alignment padding is left out.
size_t StackAllocator::GetUsedBytesWithOverhead() const
{
    size_t used = 0;
    for (const char* allocation = Top(); allocation != nullptr;)
    {
        const Header header = ReadHeader(allocation);
        if (!IsFreed(header))
            used += SizeOf(header) + sizeof(Header);
        allocation = header.previous;
    }
    return used;
}

size_t StackAllocator::GetPtrSize(const void* pointer) const
{
    return SizeOf(ReadHeader(pointer));
}

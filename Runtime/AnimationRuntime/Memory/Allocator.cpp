/*
 * Carves aligned pieces out of larger memory by moving a cursor forward, or passes requests
 * straight to the engine's memory manager. The chained kind comes here only when its inline bump
 * fails; it then links a new block and continues there. Neither cursor moves on failure to place a
 * piece in existing memory.
 */
#include "Runtime/AnimationRuntime/Memory/Allocator.h"

#include <cstdint>
#include <new>

#include "Runtime/Core/Memory/MemoryManager.h"

namespace kelvora::memory
{
namespace
{
constexpr uintptr_t kDataAlignment = 16;

// Needs a power of two: 0x1009 at 16 gives 0x1010. Near the top of the address range the sum wraps
// to a small value, which callers detect as a piece below the cursor.
uintptr_t RoundUp(uintptr_t value, uintptr_t align) { return (value + align - 1) & ~(align - 1); }

bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }
}  // namespace

// --- ChainedAllocator ---

ChainedAllocator::Block* ChainedAllocator::NewBlock(size_t capacity)
{
    if (capacity > SIZE_MAX - kBlockOverhead)
        return nullptr;
    void* memory = GetMemoryManager().AllocateMemory(capacity + kBlockOverhead, int(kDataAlignment), kMemAnimation,
                                                     0, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    Block* block = new (memory) Block;
    block->next = nullptr;
    // With 64-bit pointers the head takes 24 bytes, so data start at offset 32 and use 8 of the 15
    // slack bytes.
    block->start = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(memory) + sizeof(Block), kDataAlignment));
    block->capacity = capacity;
    return block;
}

void ChainedAllocator::Append(Block* block)
{
    if (m_Current)
        m_Current->next = block;
    else
        m_First = block;
    m_Current = block;
    m_Cursor = block->start;
}

void* ChainedAllocator::AllocateInNewBlock(size_t size, size_t align)
{
    if (!IsPowerOfTwo(align))
        return nullptr;
    if (!m_Current)
    {
        Block* first = NewBlock(m_BlockSize);
        if (!first)
            return nullptr;
        Append(first);
    }
    // The fit is checked exactly: a block reserved for a constant of n bytes
    // holds exactly n, and a piece never passes its block's end.
    const uintptr_t end = reinterpret_cast<uintptr_t>(m_Current->start) + m_Current->capacity;
    uintptr_t piece = RoundUp(reinterpret_cast<uintptr_t>(m_Cursor), align);
    // The end test comes before the subtraction, which would wrap if the piece lay past the end.
    // An exact fit passes.
    if (piece < reinterpret_cast<uintptr_t>(m_Cursor) || piece > end || size > end - piece)
    {
        // A fresh block's data start at 16; a stricter alignment needs slack.
        const size_t slack = align > kDataAlignment ? align - kDataAlignment : 0;
        if (size > SIZE_MAX - slack)
            return nullptr;
        // At alignment 64 the slack is 48, the furthest a 16-aligned start can lie from the next
        // boundary, so the piece below fits without another check.
        const size_t needed = size + slack;
        Block* block = NewBlock(needed > m_BlockSize ? needed : m_BlockSize);
        if (!block)
            return nullptr;
        Append(block);
        piece = RoundUp(reinterpret_cast<uintptr_t>(m_Cursor), align);
    }
    m_Cursor = reinterpret_cast<uint8_t*>(piece + size);
    return reinterpret_cast<void*>(piece);
}

void ChainedAllocator::Reserve(size_t size)
{
    if (size == 0)
        return;
    Block* block = NewBlock(m_Current ? (size > m_BlockSize ? size : m_BlockSize) : size);
    // A failed block is ignored because a later allocation can still make its own.
    if (block)
        Append(block);
}

void ChainedAllocator::Reset()
{
    for (Block* block = m_First; block;)
    {
        // Read before the free, since the head lies inside the released memory.
        Block* next = block->next;
        GetMemoryManager().FreeMemory(block, kMemAnimation);
        block = next;
    }
    // Clearing these makes a repeated reset harmless, including the destructor's.
    m_First = m_Current = nullptr;
    m_Cursor = nullptr;
}

// --- InPlaceAllocator ---

void* InPlaceAllocator::Allocate(size_t size, size_t align)
{
    if (!IsPowerOfTwo(align))
        return nullptr;
    const uintptr_t end = reinterpret_cast<uintptr_t>(m_Base) + m_Size;
    // Aligns the address, not the offset: a buffer starting 4 bytes past a 16-byte boundary loses
    // 12 bytes to a first piece aligned to 16.
    const uintptr_t piece = RoundUp(reinterpret_cast<uintptr_t>(m_Cursor), align);
    if (piece < reinterpret_cast<uintptr_t>(m_Cursor) || piece > end || size > end - piece)
        return nullptr;
    m_Cursor = reinterpret_cast<uint8_t*>(piece + size);
    return reinterpret_cast<void*>(piece);
}

// --- KelvoraAllocator ---

void* KelvoraAllocator::Allocate(size_t size, size_t align)
{
    return GetMemoryManager().AllocateMemory(size, int(align), m_Label, 0, __FILE__, __LINE__);
}

void KelvoraAllocator::Deallocate(void* pointer)
{
    GetMemoryManager().FreeMemory(pointer, m_Label);
}
}  // namespace kelvora::memory

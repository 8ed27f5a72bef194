/*
 * Splits a byte position into a block index and an offset, and allocates a block on the first
 * write that reaches it. One of the two reserve calls must come first; it decides whether a write
 * past the array is refused or makes the array grow. Growing copies the block addresses, not the
 * blocks, so pointers into written data stay valid.
 */
#include "Runtime/Serialize/WebStream/PayloadBlocks.h"

#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"

namespace
{
constexpr size_t kFirstGrowingSlots = 16;
}

PayloadBlocks::~PayloadBlocks()
{
    // Blocks are freed through the current array alone. The outgrown arrays hold copies of the
    // same addresses, so walking them too would free blocks twice.
    MemoryManager& memory = GetMemoryManager();
    uint8_t** slots = Slots();
    if (slots)
    {
        const size_t count = SlotCount();
        for (size_t i = 0; i < count; ++i)
            memory.FreeMemory(slots[i], kMemFile);
        memory.FreeMemory(slots, kMemFile);
    }
    for (uint8_t** old : m_Outgrown)
        memory.FreeMemory(old, kMemFile);
}

bool PayloadBlocks::AllocateSlots(size_t count)
{
    uint8_t** fresh = static_cast<uint8_t**>(GetMemoryManager().AllocateMemory(
        count * sizeof(uint8_t*), alignof(uint8_t*), kMemFile, kAllocateOptionReturnNullIfOutOfMemory));
    if (!fresh)
        return false;
    // A null slot is how Write and ForEachPiece recognise a block that does not exist yet.
    std::memset(fresh, 0, count * sizeof(uint8_t*));
    uint8_t** old = Slots();
    const size_t oldCount = SlotCount();
    if (old)
    {
        std::memcpy(fresh, old, oldCount * sizeof(uint8_t*));
        m_Outgrown.push_back(old);
    }
    // The array is stored before its larger count, so a reader that checks the count first, as
    // ForEachPiece does, never pairs the new count with the old array.
    m_Slots.store(fresh, std::memory_order_release);
    m_SlotCount.store(count, std::memory_order_release);
    return true;
}

bool PayloadBlocks::Reserve(size_t size)
{
    if (IsReserved())
        return true;
    if (!AllocateSlots(size / kBlockSize + 1))
    {
        PrintConsole(kWebStreamBlockArrayAllocationFailed, int(size));
        return false;
    }
    return true;
}

bool PayloadBlocks::ReserveGrowing()
{
    if (IsReserved())
        return true;
    m_Growing = true;
    if (!AllocateSlots(kFirstGrowingSlots))
    {
        PrintConsole(kWebStreamBlockArrayAllocationFailed, int(kFirstGrowingSlots * kBlockSize));
        return false;
    }
    return true;
}

bool PayloadBlocks::Write(size_t position, const uint8_t* bytes, size_t length)
{
    while (length > 0)
    {
        const size_t index = position / kBlockSize;
        const size_t within = position % kBlockSize;
        if (index >= SlotCount())
        {
            if (!m_Growing || index >= kMaxSlotCount)
                return false;
            // With 16 slots and index 40 the count goes to 32, then 64. Doubling 32768 gives
            // 65536, which is cut to the 41944 slots of kMaxSlotCount.
            size_t count = SlotCount() * 2;
            while (count <= index)
                count *= 2;
            if (count > kMaxSlotCount)
                count = kMaxSlotCount;
            if (!AllocateSlots(count))
            {
                PrintConsole(kWebStreamBlockArrayAllocationFailed, int(count * kBlockSize));
                return false;
            }
        }
        uint8_t** slots = Slots();
        if (!slots[index])
        {
            slots[index] = static_cast<uint8_t*>(
                GetMemoryManager().AllocateMemory(kBlockSize, 16, kMemFile, kAllocateOptionReturnNullIfOutOfMemory));
            if (!slots[index])
            {
                PrintConsole(kWebStreamBlockAllocationFailed, int(kBlockSize));
                return false;
            }
            ++m_Allocated;
        }
        // 300 bytes at position 102300 become 100 bytes at the end of block 0 and 200 at the start
        // of block 1.
        const size_t piece = length < kBlockSize - within ? length : kBlockSize - within;
        std::memcpy(slots[index] + within, bytes, piece);
        bytes += piece;
        position += piece;
        length -= piece;
    }
    return true;
}

bool PayloadBlocks::Read(size_t position, uint8_t* out, size_t length) const
{
    return ForEachPiece(position, length, [&out](const uint8_t* piece, size_t n) {
        std::memcpy(out, piece, n);
        out += n;
    });
}

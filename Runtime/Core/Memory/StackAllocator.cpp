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
inline size_t SizeOf(const StackAllocator::Header& header)
{
    return header.sizeField >> 1;
}
inline bool IsFreed(const StackAllocator::Header& header)
{
    return (header.sizeField & 1) != 0;
}
}  // namespace

StackAllocator::StackAllocator(size_t blockSize, const char* name)
    : BaseAllocator(name), m_Block(static_cast<char*>(LowLevelAllocator::Malloc(blockSize))),
      m_BlockSize(m_Block != nullptr ? blockSize : 0), m_BlockEnd(m_Block + m_BlockSize), m_TopEnd(m_Block)
{
    Add(m_ReservedBytes, m_BlockSize);
    PoisonMemory(m_Block, m_BlockSize);
}

StackAllocator::~StackAllocator()
{
    while (m_Top != nullptr)
        PopTop();
    UnpoisonMemory(m_Block, m_BlockSize);
    LowLevelAllocator::Free(m_Block);
}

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
    WriteHeader(user, Header{m_Top, uint32_t(headerSpace), uint32_t(size << 1)});
    m_Top = user;
    m_TopEnd = m_BlockEnd;
    return user;
}

void StackAllocator::PopTop()
{
    const Header header = ReadHeader(m_Top);
    char* start = m_Top - header.startDistance;
    if (InBlock(start))
        PoisonMemory(m_Top, SizeOf(header));
    else
        GetMemoryManager().FreeMemory(start, kMemTempOverflow);
    m_Top = header.previous;
    if (m_Top == nullptr)
        m_TopEnd = m_Block;
    else
        m_TopEnd = InBlock(m_Top) ? m_Top + SizeOf(ReadHeader(m_Top)) : m_BlockEnd;
}

void StackAllocator::PopFreed()
{
    while (m_Top != nullptr && IsFreed(ReadHeader(m_Top)))
        PopTop();
}

void StackAllocator::DeallocateSlow(void* pointer)
{
    if (pointer == nullptr)
        return;
    if (pointer != m_Top)
    {
        Header header = ReadHeader(pointer);
        header.sizeField |= 1;
        WriteHeader(pointer, header);
        if (InBlock(pointer))
            PoisonMemory(pointer, SizeOf(header));
        return;
    }
    PopTop();
    PopFreed();
}

bool StackAllocator::ContainsSlow(const void* pointer) const
{
    if (m_Top == nullptr)
        return false;
    if (InBlock(pointer))
        return true;
    for (const char* allocation = m_Top; allocation != nullptr && !InBlock(allocation);
         allocation = ReadHeader(allocation).previous)
    {
        if (allocation == pointer)
            return true;
    }
    return false;
}

void StackAllocator::RelinkAfterMove(char* oldPointer, char* newPointer)
{
    if (m_Top == oldPointer)
    {
        m_Top = newPointer;
        return;
    }
    for (char* allocation = m_Top; allocation != nullptr;)
    {
        Header header = ReadHeader(allocation);
        if (header.previous == oldPointer)
        {
            header.previous = newPointer;
            WriteHeader(allocation, header);
            return;
        }
        allocation = header.previous;
    }
}

void* StackAllocator::Reallocate(void* pointer, size_t size, int alignment)
{
    if (pointer == nullptr)
        return Allocate(size, alignment);
    if (size > kMaxAllocationSize)
        return nullptr;
    char* user = static_cast<char*>(pointer);
    Header header = ReadHeader(user);
    const size_t oldSize = SizeOf(header);

    if (InBlock(user) && reinterpret_cast<uintptr_t>(user) % size_t(alignment) == 0)
    {
        const intptr_t room = intptr_t(reinterpret_cast<uintptr_t>(m_Block) + m_BlockSize) -
                              intptr_t(AlignUp(reinterpret_cast<uintptr_t>(m_TopEnd), size_t(alignment)));
        if (size <= oldSize || (user == m_Top && intptr_t(size - oldSize) < room))
        {
            header.sizeField = uint32_t(size << 1) | (header.sizeField & 1);
            WriteHeader(user, header);
            if (user == m_Top)
                m_TopEnd = user + size;
            if (size < oldSize)
                PoisonMemory(user + size, oldSize - size);
            else
                UnpoisonMemory(user, size);
            return user;
        }
    }
    else if (!InBlock(user))
    {
        // An overflowed allocation moves with its heap block.
        char* start = user - header.startDistance;
        const size_t total = AlignUp(size + header.startDistance, size_t(alignment));
        char* moved = static_cast<char*>(
            GetMemoryManager().ReallocateMemory(start, total, alignment, kMemTempOverflow, 0));
        if (moved == nullptr)
            return nullptr;
        char* movedUser = moved + header.startDistance;
        header.sizeField = uint32_t(size << 1) | (header.sizeField & 1);
        WriteHeader(movedUser, header);
        RelinkAfterMove(user, movedUser);
        return movedUser;
    }

    void* fresh = Allocate(size, alignment);
    if (fresh == nullptr)
        return nullptr;
    std::memcpy(fresh, user, std::min(oldSize, size));
    Deallocate(user);
    return fresh;
}

size_t StackAllocator::GetUsedBytes() const
{
    size_t used = 0;
    for (const char* allocation = m_Top; allocation != nullptr;)
    {
        const Header header = ReadHeader(allocation);
        if (!IsFreed(header))
            used += SizeOf(header);
        allocation = header.previous;
    }
    return used;
}

size_t StackAllocator::GetUsedBytesWithOverhead() const
{
    size_t used = 0;
    for (const char* allocation = m_Top; allocation != nullptr;)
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

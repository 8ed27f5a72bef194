/*
 * Gives allocators a name, a number and relaxed atomic counters, plus default answers for the
 * virtual operations that a derived allocator need not support.
 */
#include "Runtime/Core/Memory/BaseAllocator.h"

namespace
{
// Identifiers start at 16; the numbers below are reserved.
std::atomic<int> s_NextIdentifier{16};
}  // namespace

// The atomic increment gives allocators built on different threads distinct numbers: the first
// gets 16, the next 17.
BaseAllocator::BaseAllocator(const char* name)
    : m_Name(name), m_Identifier(s_NextIdentifier.fetch_add(1, std::memory_order_relaxed))
{
}

void* BaseAllocator::Reallocate(void*, size_t, int)
{
    // Null without touching the block, so the caller still owns the old memory.
    return nullptr;
}
bool BaseAllocator::ServesCallingThread()
{
    return true;
}
bool BaseAllocator::VerifyHeap()
{
    return true;
}
bool BaseAllocator::AlwaysValid()
{
    return true;
}
size_t BaseAllocator::GetUsedBytes() const
{
    return m_UsedBytes.load(std::memory_order_relaxed);
}
size_t BaseAllocator::GetUsedBytesWithOverhead() const
{
    // Two separate loads, so the sum can mix moments while another thread updates the counters.
    return m_UsedBytes.load(std::memory_order_relaxed) + m_OverheadBytes.load(std::memory_order_relaxed);
}
size_t BaseAllocator::GetReservedBytes() const
{
    return m_ReservedBytes.load(std::memory_order_relaxed);
}
size_t BaseAllocator::GetPeakUsedBytes() const
{
    return m_PeakUsedBytes.load(std::memory_order_relaxed);
}
void BaseAllocator::CountFreeBlocksBySize(int*, int)
{
}
void BaseAllocator::CountUsedBlocksBySize(int*, int)
{
}
size_t BaseAllocator::GetPtrSize(const void*) const
{
    return 0;
}
void* BaseAllocator::PassPointer(void*)
{
    return nullptr;
}
const char* BaseAllocator::GetName() const
{
    return m_Name;
}
void BaseAllocator::ThreadInitialize(StackAllocator*)
{
}
void BaseAllocator::ThreadCleanup()
{
}
void BaseAllocator::FrameMaintenance(int)
{
}


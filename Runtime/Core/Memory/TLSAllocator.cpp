/*
 * Forwards allocator calls to the calling thread's stack allocator, found through a thread-local
 * pointer. ThreadInitialize sets that pointer and enters the allocator in a slot array;
 * ThreadCleanup undoes both and destroys the allocator. Calls about a pointer look only at the
 * calling thread's stack, while the byte totals add up the allocators in the slots.
 */
#include "Runtime/Core/Memory/TLSAllocator.h"

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/StackAllocator.h"

namespace
{
// The calling thread's stack allocator, shared by every TLSAllocator.
thread_local StackAllocator* t_ThreadAllocator = nullptr;
std::atomic<int> s_InstanceCount{0};
}  // namespace

template <class T>
TLSAllocator<T>::TLSAllocator(const char* name) : BaseAllocator(name)
{
    // fetch_add returns the count before this instance. A second instance is logged but still
    // built; it shares the thread pointers with the first and has slots of its own.
    if (s_InstanceCount.fetch_add(1) > 0)
        LogError(kTlsAllocatorSecondInstance);
}

template <class T>
TLSAllocator<T>::~TLSAllocator()
{
    s_InstanceCount.fetch_sub(1);
}

template <class T>
T* TLSAllocator<T>::GetThreadAllocator()
{
    return t_ThreadAllocator;
}

template <class T>
void* TLSAllocator<T>::Allocate(size_t size, int alignment)
{
    T* allocator = t_ThreadAllocator;
    return allocator != nullptr ? allocator->Allocate(size, alignment) : nullptr;
}

template <class T>
void* TLSAllocator<T>::Reallocate(void* pointer, size_t size, int alignment)
{
    T* allocator = t_ThreadAllocator;
    if (allocator == nullptr || !allocator->Contains(pointer))
        return nullptr;
    return allocator->Reallocate(pointer, size, alignment);
}

// Unlike TryDeallocate, this makes no ownership test: the pointer must come from this thread's
// allocator. Without an allocator the call does nothing.
template <class T>
void TLSAllocator<T>::Deallocate(void* pointer)
{
    if (T* allocator = t_ThreadAllocator)
        allocator->Deallocate(pointer);
}

template <class T>
bool TLSAllocator<T>::TryDeallocate(void* pointer)
{
    T* allocator = t_ThreadAllocator;
    if (allocator == nullptr || !allocator->Contains(pointer))
        return false;
    allocator->Deallocate(pointer);
    return true;
}

template <class T>
bool TLSAllocator<T>::Contains(const void* pointer)
{
    T* allocator = t_ThreadAllocator;
    return allocator != nullptr && allocator->Contains(pointer);
}

template <class T>
bool TLSAllocator<T>::ServesCallingThread()
{
    return t_ThreadAllocator != nullptr;
}

template <class T>
size_t TLSAllocator<T>::GetUsedBytes() const
{
    size_t total = 0;
    // The acquire load pairs with the exchange in ThreadInitialize, so an allocator found in a
    // slot is seen fully constructed.
    for (const auto& slot : m_Slots)
        if (T* allocator = slot.load(std::memory_order_acquire))
            total += allocator->GetUsedBytes();
    return total;
}

template <class T>
size_t TLSAllocator<T>::GetUsedBytesWithOverhead() const
{
    size_t total = 0;
    for (const auto& slot : m_Slots)
        if (T* allocator = slot.load(std::memory_order_acquire))
            total += allocator->GetUsedBytesWithOverhead();
    return total;
}

template <class T>
size_t TLSAllocator<T>::GetReservedBytes() const
{
    size_t total = 0;
    for (const auto& slot : m_Slots)
        if (T* allocator = slot.load(std::memory_order_acquire))
            total += allocator->GetReservedBytes();
    return total;
}

template <class T>
size_t TLSAllocator<T>::GetPtrSize(const void* pointer) const
{
    T* allocator = t_ThreadAllocator;
    return allocator != nullptr ? allocator->GetPtrSize(pointer) : 0;
}

template <class T>
void TLSAllocator<T>::ThreadInitialize(StackAllocator* allocator)
{
    t_ThreadAllocator = allocator;
    for (auto& slot : m_Slots)
    {
        // Set anew for each slot, because a failed exchange overwrites it with the slot's
        // occupant.
        T* expected = nullptr;
        if (slot.compare_exchange_strong(expected, allocator, std::memory_order_acq_rel))
            return;
    }
}

template <class T>
void TLSAllocator<T>::ThreadCleanup()
{
    T* allocator = t_ThreadAllocator;
    if (allocator == nullptr)
        return;
    // Cleared first, so that calls made on this thread while the destructor runs find no
    // allocator.
    t_ThreadAllocator = nullptr;
    for (auto& slot : m_Slots)
    {
        T* expected = allocator;
        if (slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
            break;
    }
    // The destructor pops what is left on the stack. The object's own memory is then freed under
    // kMemManager, so it must have been allocated with that label.
    allocator->~T();
    GetMemoryManager().FreeMemory(allocator, kMemManager);
}

// The member templates are defined in this source file, so the specialization that other files
// link against has to be instantiated here.
template class TLSAllocator<StackAllocator>;

#pragma once
// The record constructors the creating functions share: one record or n
// elements from the caller's allocator, constructed with their defaults.
#include <cstdint>
#include <new>
#include <type_traits>

#include "Runtime/AnimationRuntime/Memory/Allocator.h"

namespace kelvora::record_allocation
{
/// One default T; null when the allocator has none.
template <class T>
T* NewRecord(memory::Allocator& allocator)
{
    static_assert(std::is_trivially_destructible_v<T>, "records are released with their allocator, never destroyed");
    void* memory = allocator.Allocate(sizeof(T), alignof(T));
    return memory ? new (memory) T() : nullptr;
}

/// count default Ts (pointers null, numbers 0); null for 0 or no memory.
template <class T>
T* NewArray(memory::Allocator& allocator, uint32_t count)
{
    static_assert(std::is_trivially_destructible_v<T>, "records are released with their allocator, never destroyed");
    if (count == 0)
        return nullptr;
    T* items = static_cast<T*>(allocator.Allocate(sizeof(T) * size_t(count), alignof(T)));
    if (items)
        for (uint32_t i = 0; i < count; ++i)
            new (items + i) T();
    return items;
}
}  // namespace kelvora::record_allocation

// Global new and delete go through the memory manager under the NewDelete
// label. Every replaceable form is defined here, sized and nothrow ones
// included, so that no form falls back to a runtime's own heap (a sanitizer's
// sized delete, say) for a block that came from ours. The aligned forms are
// left to the runtime: they always pair with each other, and the system-heap
// allocator behind NewDelete does not honour alignments above 16.
#include <new>

#include "Runtime/Core/Memory/MemoryManager.h"

void* operator new(size_t size)
{
    void* pointer = GlobalOperatorNew(size);
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}

void* operator new[](size_t size)
{
    void* pointer = GlobalOperatorNewArray(size);
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return GlobalOperatorNew(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return GlobalOperatorNewArray(size);
}

void operator delete(void* pointer) noexcept
{
    OperatorDelete(pointer);
}

void operator delete[](void* pointer) noexcept
{
    OperatorDelete(pointer);
}

void operator delete(void* pointer, size_t) noexcept
{
    OperatorDelete(pointer);
}

void operator delete[](void* pointer, size_t) noexcept
{
    OperatorDelete(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    OperatorDelete(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    OperatorDelete(pointer);
}

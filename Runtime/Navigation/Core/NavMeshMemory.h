#pragma once
// Every block the navigation core holds comes from here, under the
// navigation memory label. Core objects are aligned to 16, arrays to 4.
#include <cstddef>

struct NavMeshAllocatorHooks
{
    void* (*allocate)(size_t size, int alignment);
    void* (*reallocate)(void* block, size_t size, int alignment);
    void (*release)(void* block);
};

/// Null restores the engine allocator. Tests install counting hooks.
void NavMeshSetAllocatorHooks(const NavMeshAllocatorHooks* hooks);

void* NavMeshAllocate(size_t size, int alignment);
void* NavMeshReallocate(void* block, size_t size, int alignment);
/// Null is ignored.
void NavMeshFree(void* block);

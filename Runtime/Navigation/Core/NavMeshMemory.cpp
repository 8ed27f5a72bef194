/*
 * Routes the navigation core's allocations through a table of three functions, by default the
 * engine's memory manager under the navigation label. That default returns null when memory runs
 * out, so callers must check.
 */
#include "Runtime/Navigation/Core/NavMeshMemory.h"

#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
void* EngineAllocate(size_t size, int alignment)
{
    return GetMemoryManager().AllocateMemory(size, alignment, kMemNavigation,
                                             kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
}

void* EngineReallocate(void* block, size_t size, int alignment)
{
    return GetMemoryManager().ReallocateMemory(block, size, alignment, kMemNavigation,
                                               kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
}

void EngineFree(void* block)
{
    GetMemoryManager().FreeMemory(block, kMemNavigation);
}

const NavMeshAllocatorHooks kEngineHooks = {EngineAllocate, EngineReallocate, EngineFree};
const NavMeshAllocatorHooks* g_Hooks = &kEngineHooks;
}

void NavMeshSetAllocatorHooks(const NavMeshAllocatorHooks* hooks)
{
    // Blocks already handed out are affected too: they would be freed by the new hooks, so switch
    // only while none are held.
    g_Hooks = hooks ? hooks : &kEngineHooks;
}

void* NavMeshAllocate(size_t size, int alignment)
{
    return g_Hooks->allocate(size, alignment);
}

void* NavMeshReallocate(void* block, size_t size, int alignment)
{
    return g_Hooks->reallocate(block, size, alignment);
}

void NavMeshFree(void* block)
{
    if (block)
        g_Hooks->release(block);
}

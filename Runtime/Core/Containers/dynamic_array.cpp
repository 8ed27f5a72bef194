/*
 * Routes dynamic_array's growth and release to the memory manager, treating owned and borrowed
 * buffers differently.
 */
#include "Runtime/Core/Containers/dynamic_array.h"

#include "Runtime/Core/Memory/MemoryManager.h"

namespace dynamic_array_detail
{
void* Reallocate(void* data, bool owned, size_t bytesToKeep, size_t newBytes, size_t alignment, int label)
{
    MemoryManager& manager = GetMemoryManager();
    // An array with no buffer counts as owned, so its first growth arrives here with null data.
    if (owned)
        return manager.ReallocateMemory(data, newBytes, int(alignment), label, 0, __FILE__, __LINE__);
    // Borrowed memory is copied but never freed, since it belongs to someone else.
    void* fresh = manager.AllocateMemory(newBytes, int(alignment), label, 0, __FILE__, __LINE__);
    if (fresh && data && bytesToKeep)
        memcpy(fresh, data, bytesToKeep < newBytes ? bytesToKeep : newBytes);
    return fresh;
}

void Free(void* data, int label)
{
    if (data)
        GetMemoryManager().FreeMemory(data, label);
}
}  // namespace dynamic_array_detail

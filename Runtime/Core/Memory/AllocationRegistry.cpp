/*
 * Maps each registered key to its size, owner and source position, and keeps a running byte total.
 * Registering, unregistering and reading the total take the same mutex, so the map and the total
 * change together. The map's nodes come from the memory manager under the profiler label.
 */
#include <map>
#include <new>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace
{
struct AllocationRecord
{
    size_t size;
    const void* ownerKey;
    const char* file;
    int line;
};

// The map's nodes are accounted to the memory profiler.
template <class T>
struct ProfilerAllocator
{
    using value_type = T;
    ProfilerAllocator() = default;
    template <class U>
    ProfilerAllocator(const ProfilerAllocator<U>&)
    {
    }
    T* allocate(size_t count)
    {
        void* memory = GetMemoryManager().AllocateMemory(count * sizeof(T), alignof(T), kMemMemoryProfiler, 0,
                                                         __FILE__, __LINE__);
        // Standard containers expect allocate to throw on failure; a null return would be used as
        // a node.
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* pointer, size_t) { GetMemoryManager().FreeMemory(pointer, kMemMemoryProfiler); }
    template <class U>
    bool operator==(const ProfilerAllocator<U>&) const
    {
        // The allocator holds no state, so memory from one instance can be freed through another.
        return true;
    }
};

using RegistryMap = std::map<const void*, AllocationRecord, std::less<const void*>,
                             ProfilerAllocator<std::pair<const void* const, AllocationRecord>>>;

struct Registry
{
    Mutex mutex;
    RegistryMap* records = nullptr;  // created on first use
    size_t totalBytes = 0;
};

// Never destroyed: blocks may be unregistered by other static destructors.
Registry& GetRegistry()
{
    // Placement new into raw static storage registers no destructor to run at exit, so the mutex
    // stays usable during static destruction.
    alignas(Registry) static unsigned char s_Storage[sizeof(Registry)];
    static Registry* const s_Registry = new (s_Storage) Registry();
    return *s_Registry;
}

// Made by a static initialiser, so that its mutex exists before any thread.
[[maybe_unused]] Registry& s_RegistryAtStartup = GetRegistry();
}  // namespace

void RegisterAllocation(const void* key, size_t size, const void* ownerKey, const char* file, int line)
{
    Registry& registry = GetRegistry();
    MutexLock lock(registry.mutex);
    if (registry.records == nullptr)
        registry.records = new RegistryMap();
    // A null owner falls back to the key itself. try_emplace leaves an existing record untouched,
    // so a duplicate is logged and not counted: 64 bytes and then 32 under one key leave the total
    // at 64.
    const auto [position, inserted] =
        registry.records->try_emplace(key, AllocationRecord{size, ownerKey != nullptr ? ownerKey : key, file, line});
    if (!inserted)
    {
        const AllocationRecord& existing = position->second;
        LogError(FormatLogText(kAllocationAlreadyRegistered, key, existing.file, existing.line, int(existing.size),
                               file, line, int(size)));
        return;
    }
    registry.totalBytes += size;
}

void UnregisterAllocation(const void* key)
{
    if (key == nullptr)
        return;
    Registry& registry = GetRegistry();
    MutexLock lock(registry.mutex);
    if (registry.records == nullptr)
        return;
    const auto position = registry.records->find(key);
    if (position == registry.records->end())
        return;
    // The size is subtracted first, because erase destroys the record that holds it.
    registry.totalBytes -= position->second.size;
    registry.records->erase(position);
}

size_t GetRegisteredAllocationBytes()
{
    Registry& registry = GetRegistry();
    MutexLock lock(registry.mutex);
    return registry.totalBytes;
}

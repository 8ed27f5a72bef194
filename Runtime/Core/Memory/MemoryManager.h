#pragma once
// The process-wide router from memory labels to allocators.
//
// It exists before any other engine code runs (static storage, no heap) and
// serves every allocation from a fallback heap until the main thread's first
// ThreadInitializeTempAllocator installs the real allocators. From then on:
//   TempAlloc              the calling thread's stack allocator
//   StaticString           the fallback heap "ALLOC_FALLBACK"
//   NewDelete              "IOS new_delete" (the system heap)
//   BaseObject             "ALLOC_GAMEOBJECT"
//   graphics labels        "ALLOC_GFX" (DynamicGeometry, VertexData,
//                          ImmediateGeometry, Geometry, BatchedGeometry, Texture)
//   profiler labels        "ALLOC_PROFILER" (Profiler, MemoryProfiler,
//                          MemoryProfilerString)
//   every other label      "ALLOC_DEFAULT"
// A failed allocation is reported with a memory overview before null is
// returned, unless the caller asked for silence.
//
// Thread notes: any thread may allocate and release. Installation and
// tear-down run on the main thread while no other engine thread runs.
#include <cstddef>

#include "Runtime/Core/Memory/MemoryLabels.h"

class BaseAllocator;
template <class T>
class TLSAllocator;
class StackAllocator;

/// AllocateMemory option: the caller handles null; no report.
constexpr int kAllocateOptionReturnNullIfOutOfMemory = 1;

class MemoryManager
{
public:
    static constexpr int kMaxAllocators = 16;
    /// The fallback heap's pool size.
    static constexpr size_t kFallbackPoolSize = 1024 * 1024;

    MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    /// alignment is raised to a multiple of 16.
    void* AllocateMemory(size_t size, int alignment, int label, int options = 0, const char* file = "",
                         int line = 0);
    /// The form behind the engine's labelled new; flag is ignored.
    void* AllocateWithLabel(size_t size, int label, int flag, int alignment, const char* file, int line);
    /// Null is ignored. A block released under the wrong label finds its owner.
    void FreeMemory(void* pointer, int label);
    /// A null pointer allocates. On failure returns null; the old block stays.
    void* ReallocateMemory(void* pointer, size_t size, int alignment, int label, int options = 0,
                           const char* file = "", int line = 0);
    /// Releases a block through whichever allocator owns it; a block nobody
    /// owns goes to the system heap while the allocators are installed.
    void FreeMemoryUnlabeled(void* pointer);

    BaseAllocator* GetAllocatorForLabel(int label) const;
    BaseAllocator* FindAllocatorOwningPointer(const void* pointer);

    /// Routes a label to another allocator and returns the previous one
    /// (tools and tests use it to inject an allocator). label: 0 to 92.
    BaseAllocator* SetAllocatorForLabel(int label, BaseAllocator* allocator);

    void ThreadInitializeTempAllocator(size_t size);
    void ThreadCleanupAllocators();
    /// Passes value to FrameMaintenance of the temporary allocator and of
    /// every registered allocator.
    void CallAllocatorsHook(int value);

    /// Prints and logs the out-of-memory text; the caller then returns null.
    void ReportOutOfMemory(size_t size, int alignment, int label, int line, const char* file);
    /// Appends the overview to the zero-terminated text in buffer (truncated
    /// to capacity).
    void PrintMemoryOverview(char* buffer, size_t capacity);

    bool IsInstalled() const { return m_Installed; }
    bool IsReady() const { return m_Ready; }
    int GetAllocatorCount() const { return m_AllocatorCount; }
    BaseAllocator* GetAllocator(int index) const { return m_Allocators[index]; }
    BaseAllocator* GetFallbackAllocator() const { return m_FallbackAllocator; }
    TLSAllocator<StackAllocator>* GetTempAllocator() const { return m_TempAllocator; }

private:
    void InstallAllocators();
    void RegisterAllocator(BaseAllocator* allocator);

    TLSAllocator<StackAllocator>* m_TempAllocator = nullptr;
    BaseAllocator* m_FallbackAllocator = nullptr;
    BaseAllocator* m_Allocators[kMaxAllocators] = {};
    int m_AllocatorCount = 0;
    bool m_Installed = false;
    bool m_Ready = false;
    BaseAllocator* m_LabelTable[kMemLabelCount] = {};
};

/// The manager; the first call constructs it in static storage.
MemoryManager& GetMemoryManager();

// --- Entry points of global new and delete ---
void* GlobalOperatorNew(size_t size);
void* GlobalOperatorNewArray(size_t size);
void OperatorDelete(void* pointer);
void FreeMemoryWithLabel(void* pointer);

// --- The allocation registry ---
// Memory tracked by key (usually an address) for accounting, for example by
// the graphics device.

/// A key registered twice logs an error and keeps the first record.
void RegisterAllocation(const void* key, size_t size, const void* ownerKey, const char* file, int line);
/// A zero or unknown key is ignored.
void UnregisterAllocation(const void* key);
/// Bytes of all registered records.
size_t GetRegisteredAllocationBytes();

#include "Runtime/Core/Memory/MemoryManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/DynamicHeapAllocator.h"
#include "Runtime/Core/Memory/IphoneNewLabelAllocator.h"
#include "Runtime/Core/Memory/LowLevelAllocator.h"
#include "Runtime/Core/Memory/StackAllocator.h"
#include "Runtime/Core/Memory/TLSAllocator.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Memory/VornaDefaultAllocator.h"
#include "Runtime/Core/Threads/ThreadUtility.h"

// --- Static region ---
// The manager and every allocator it creates live here, so that the first
// allocation of the first static initialiser needs no heap. Objects are
// handed out front to back and never returned.

namespace
{
using FallbackAllocator = DynamicHeapAllocator<LowLevelAllocator>;
using DefaultAllocator = VornaDefaultAllocator<LowLevelAllocator>;
using TempAllocator = TLSAllocator<StackAllocator>;

constexpr size_t kRegionAlignment = 64;
constexpr size_t RegionSlot(size_t bytes)
{
    return (bytes + kRegionAlignment - 1) & ~(kRegionAlignment - 1);
}
constexpr size_t kDefaultAllocatorCount = 4;  // default, game objects, graphics, profiler
constexpr size_t kStaticRegionSize = RegionSlot(sizeof(MemoryManager)) + RegionSlot(sizeof(FallbackAllocator)) +
                                     RegionSlot(sizeof(TempAllocator)) +
                                     kDefaultAllocatorCount * RegionSlot(sizeof(DefaultAllocator)) +
                                     RegionSlot(sizeof(IphoneNewLabelAllocator));

alignas(kRegionAlignment) unsigned char s_StaticRegion[kStaticRegionSize];
size_t s_StaticRegionUsed = 0;

template <class T, class... Arguments>
T* CreateInStaticRegion(Arguments... arguments)
{
    static_assert(alignof(T) <= kRegionAlignment);
    const size_t slot = RegionSlot(sizeof(T));
    if (s_StaticRegionUsed + slot > kStaticRegionSize)
        return nullptr;
    void* memory = s_StaticRegion + s_StaticRegionUsed;
    s_StaticRegionUsed += slot;
    return new (memory) T(arguments...);
}

inline int RaiseAlignment(int alignment)
{
    return alignment < 1 ? 16 : ((alignment - 1) | 15) + 1;
}

// Drops a report made while the same thread is already reporting: building
// and logging the report may allocate, and that allocation may fail too.
thread_local bool t_ReportingOutOfMemory = false;

// A zero-terminated text in a fixed buffer; appends are truncated.
[[gnu::format(printf, 3, 4)]] void AppendText(char* buffer, size_t capacity, const char* format, ...)
{
    const size_t length = std::strlen(buffer);
    if (length + 1 >= capacity)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer + length, capacity - length, format, arguments);
    va_end(arguments);
}
}  // namespace

MemoryManager& GetMemoryManager()
{
    static MemoryManager* const s_Manager = CreateInStaticRegion<MemoryManager>();
    return *s_Manager;
}

MemoryManager::MemoryManager()
{
    m_FallbackAllocator = CreateInStaticRegion<FallbackAllocator>(kFallbackPoolSize, size_t(0), true, "ALLOC_FALLBACK");
    std::fill(std::begin(m_LabelTable), std::end(m_LabelTable), m_FallbackAllocator);
}

// --- Installation and threads ---

void MemoryManager::RegisterAllocator(BaseAllocator* allocator)
{
    if (allocator != nullptr && m_AllocatorCount < kMaxAllocators)
        m_Allocators[m_AllocatorCount++] = allocator;
}

void MemoryManager::InstallAllocators()
{
    m_TempAllocator = CreateInStaticRegion<TempAllocator>("ALLOC_TEMP_THREAD");

    BaseAllocator* defaultAllocator = CreateInStaticRegion<DefaultAllocator>("ALLOC_DEFAULT");
    RegisterAllocator(defaultAllocator);
    std::fill(std::begin(m_LabelTable), std::end(m_LabelTable), defaultAllocator);
    m_LabelTable[kMemTempAlloc] = m_TempAllocator;
    m_LabelTable[kMemStaticString] = m_FallbackAllocator;

    BaseAllocator* newDelete = CreateInStaticRegion<IphoneNewLabelAllocator>("IOS new_delete");
    RegisterAllocator(newDelete);
    m_LabelTable[kMemNewDelete] = newDelete;

    BaseAllocator* gameObjects = CreateInStaticRegion<DefaultAllocator>("ALLOC_GAMEOBJECT");
    BaseAllocator* graphics = CreateInStaticRegion<DefaultAllocator>("ALLOC_GFX");
    BaseAllocator* profiler = CreateInStaticRegion<DefaultAllocator>("ALLOC_PROFILER");
    RegisterAllocator(gameObjects);
    RegisterAllocator(graphics);
    RegisterAllocator(profiler);
    for (MemoryLabel label : {kMemDynamicGeometry, kMemVertexData, kMemImmediateGeometry, kMemGeometry,
                              kMemBatchedGeometry, kMemTexture})
        m_LabelTable[label] = graphics;
    m_LabelTable[kMemBaseObject] = gameObjects;
    for (MemoryLabel label : {kMemProfiler, kMemMemoryProfiler, kMemMemoryProfilerString})
        m_LabelTable[label] = profiler;

    m_Installed = true;
    m_Ready = true;
}

void MemoryManager::ThreadInitializeTempAllocator(size_t size)
{
    size_t defaultSize = kThreadTempAllocatorSize;
    if (CurrentThreadIsMainThread() && !m_Installed)
    {
        InstallAllocators();
        defaultSize = kMainThreadTempAllocatorSize;
    }
    if (m_TempAllocator == nullptr || TempAllocator::GetThreadAllocator() != nullptr)
        return;  // nothing installed yet, or this thread already has its stack

    void* memory = AllocateMemory(sizeof(StackAllocator), 16, kMemManager, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    StackAllocator* stack = new (memory) StackAllocator(size != 0 ? size : defaultSize, "ALLOC_TEMP_THREAD");
    m_TempAllocator->ThreadInitialize(stack);
}

void MemoryManager::ThreadCleanupAllocators()
{
    for (int i = 0; i < m_AllocatorCount; ++i)
        m_Allocators[i]->ThreadCleanup();
    if (m_TempAllocator != nullptr)
        m_TempAllocator->ThreadCleanup();
    if (!CurrentThreadIsMainThread())
        return;

    // Shut-down: every label returns to the fallback heap. Blocks of the
    // destroyed allocators are no longer anybody's and are left alone.
    m_TempAllocator = nullptr;
    m_Ready = false;
    for (int i = 0; i < m_AllocatorCount; ++i)
    {
        m_Allocators[i]->~BaseAllocator();
        m_Allocators[i] = nullptr;
    }
    m_AllocatorCount = 0;
    std::fill(std::begin(m_LabelTable), std::end(m_LabelTable), m_FallbackAllocator);
}

void MemoryManager::CallAllocatorsHook(int value)
{
    if (m_TempAllocator != nullptr)
        m_TempAllocator->FrameMaintenance(value);
    for (int i = 0; i < m_AllocatorCount; ++i)
        m_Allocators[i]->FrameMaintenance(value);
}

// --- Routing ---

BaseAllocator* MemoryManager::GetAllocatorForLabel(int label) const
{
    // Labels above the table would be custom labels; none is ever defined.
    if (label < 0 || label >= kMemLabelCount)
        return nullptr;
    return m_LabelTable[label];
}

BaseAllocator* MemoryManager::SetAllocatorForLabel(int label, BaseAllocator* allocator)
{
    if (label < 0 || label >= kMemLabelCount)
        return nullptr;
    BaseAllocator* previous = m_LabelTable[label];
    m_LabelTable[label] = allocator;
    return previous;
}

BaseAllocator* MemoryManager::FindAllocatorOwningPointer(const void* pointer)
{
    if (m_TempAllocator != nullptr && m_TempAllocator->Contains(pointer))
        return m_TempAllocator;
    for (int i = 0; i < m_AllocatorCount; ++i)
    {
        BaseAllocator* allocator = m_Allocators[i];
        if (allocator->ServesCallingThread() && allocator->Contains(pointer))
            return allocator;
    }
    // The fallback heap is asked like every other allocator: taking it as the
    // owner of last resort would hand it foreign memory and corrupt a pool.
    if (m_FallbackAllocator->Contains(pointer))
        return m_FallbackAllocator;
    return nullptr;
}

void* MemoryManager::AllocateMemory(size_t size, int alignment, int label, int options, const char* file, int line)
{
    alignment = RaiseAlignment(alignment);
    if (!m_Ready)
        return m_FallbackAllocator->Allocate(size, alignment);

    if (label == kMemTempAlloc)
    {
        if (void* pointer = m_TempAllocator->Allocate(size, alignment))
            return pointer;
        label = kMemDefault;  // this thread has no stack allocator
    }
    BaseAllocator* allocator = GetAllocatorForLabel(label);
    void* pointer = allocator != nullptr ? allocator->Allocate(size, alignment) : nullptr;
    if (pointer != nullptr || (options & kAllocateOptionReturnNullIfOutOfMemory) != 0)
        return pointer;
    ReportOutOfMemory(size, alignment, label, line, file);
    return nullptr;
}

void* MemoryManager::AllocateWithLabel(size_t size, int label, int, int alignment, const char* file, int line)
{
    return AllocateMemory(size, alignment, label, 0, file, line);
}

void MemoryManager::FreeMemory(void* pointer, int label)
{
    if (pointer == nullptr)
        return;
    if (m_Ready)
    {
        if (label == kMemTempAlloc)
        {
            if (m_TempAllocator->TryDeallocate(pointer))
                return;
        }
        else if (BaseAllocator* allocator = GetAllocatorForLabel(label); allocator && allocator->Contains(pointer))
        {
            allocator->Deallocate(pointer);
            return;
        }
    }
    FreeMemoryUnlabeled(pointer);
}

void MemoryManager::FreeMemoryUnlabeled(void* pointer)
{
    if (pointer == nullptr)
        return;
    if (BaseAllocator* owner = FindAllocatorOwningPointer(pointer))
        owner->Deallocate(pointer);
    else if (m_Ready)
        std::free(pointer);  // memory some other library took from the system heap
}

void* MemoryManager::ReallocateMemory(void* pointer, size_t size, int alignment, int label, int options,
                                      const char* file, int line)
{
    if (pointer == nullptr)
        return AllocateMemory(size, alignment, label, options, file, line);
    alignment = RaiseAlignment(alignment);
    if (!m_Ready)
        return m_FallbackAllocator->Reallocate(pointer, size, alignment);

    if (label == kMemTempAlloc)
    {
        if (void* moved = m_TempAllocator->Reallocate(pointer, size, alignment))
            return moved;
        label = kMemDefault;
    }

    BaseAllocator* allocator = GetAllocatorForLabel(label);
    if (allocator != nullptr && allocator->Contains(pointer))
    {
        if (void* moved = allocator->Reallocate(pointer, size, alignment))
            return moved;
        if ((options & kAllocateOptionReturnNullIfOutOfMemory) == 0)
            ReportOutOfMemory(size, alignment, label, line, file);
        return nullptr;
    }

    // The block belongs to another allocator: move it to this label's.
    void* moved = AllocateMemory(size, alignment, label, options, file, line);
    if (moved == nullptr)
        return nullptr;
    BaseAllocator* owner = FindAllocatorOwningPointer(pointer);
    const size_t oldSize = owner != nullptr ? owner->GetPtrSize(pointer) : 0;
    std::memcpy(moved, pointer, std::min(oldSize, size));
    FreeMemoryUnlabeled(pointer);
    return moved;
}

// --- Reports ---

void MemoryManager::PrintMemoryOverview(char* buffer, size_t capacity)
{
    AppendText(buffer, capacity, "%s", kMemoryOverviewHeader);
    for (int i = 0; i < m_AllocatorCount; ++i)
    {
        const BaseAllocator* allocator = m_Allocators[i];
        AppendText(buffer, capacity, kMemoryOverviewLine, allocator->GetName(), allocator->GetUsedBytes(),
                   allocator->GetPeakUsedBytes(), allocator->GetReservedBytes());
    }
}

void MemoryManager::ReportOutOfMemory(size_t size, int alignment, int label, int line, const char* file)
{
    if (t_ReportingOutOfMemory)
        return;
    t_ReportingOutOfMemory = true;

    const char* labelName = GetMemoryLabelName(label);
    char text[4096] = "";
    AppendText(text, sizeof(text), "%s", kOutOfMemoryHeader);
    AppendText(text, sizeof(text), kOutOfMemoryRequest, size, alignment,
               labelName != nullptr ? labelName : kOutOfMemoryCustomLabel);
    AppendText(text, sizeof(text), kOutOfMemoryLocation, line, file != nullptr ? file : "");
    PrintMemoryOverview(text, sizeof(text));

    PrintConsole("%s", text);
    ReportLogMessage(text, 0, "", __LINE__, kLogModeOutOfMemory);
    t_ReportingOutOfMemory = false;
}

// --- Free-function forms ---

void ThreadInitializeTempAllocator(size_t size)
{
    GetMemoryManager().ThreadInitializeTempAllocator(size);
}

void ThreadCleanupAllocators()
{
    GetMemoryManager().ThreadCleanupAllocators();
}

void* GlobalOperatorNew(size_t size)
{
    return GetMemoryManager().AllocateMemory(size != 0 ? size : 4, 16, kMemNewDelete, 0, "Overloaded New", 0);
}

void* GlobalOperatorNewArray(size_t size)
{
    return GetMemoryManager().AllocateMemory(size != 0 ? size : 4, 16, kMemNewDelete, 0, "Overloaded New[]", 0);
}

void OperatorDelete(void* pointer)
{
    GetMemoryManager().FreeMemory(pointer, kMemNewDelete);
}

void FreeMemoryWithLabel(void* pointer)
{
    GetMemoryManager().FreeMemory(pointer, kMemNewDelete);
}

// --- Global new and delete ---
// Global new and delete go through the memory manager under the NewDelete
// label. Every replaceable form is defined here, sized and nothrow ones
// included, so that no form falls back to a runtime's own heap (a sanitizer's
// sized delete, say) for a block that came from ours. The aligned forms are
// left to the runtime: they always pair with each other, and the system-heap
// allocator behind NewDelete does not honour alignments above 16.
// They live in this file on purpose: a binary that uses the manager links
// this object, and a regular definition here overrides the runtime's (or a
// sanitizer's) shared-library one. In a file of their own they would never
// be pulled out of the static library once a sanitizer had defined them.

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

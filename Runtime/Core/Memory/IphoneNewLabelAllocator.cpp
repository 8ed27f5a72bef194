#include "Runtime/Core/Memory/IphoneNewLabelAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>  // malloc_usable_size

IphoneNewLabelAllocator::IphoneNewLabelAllocator(const char* name) : BaseAllocator(name)
{
}

namespace
{
// The ownership bitmap knows 16-byte-aligned addresses; glibc's malloc always
// gives those on x86_64, a sanitizer's malloc need not.
void* AllocateAligned(size_t size)
{
    void* pointer = std::malloc(size);
    if (pointer == nullptr || (reinterpret_cast<uintptr_t>(pointer) & 15) == 0)
        return pointer;
    std::free(pointer);
    return std::aligned_alloc(16, (size + 15) & ~size_t(15));
}
}  // namespace

void* IphoneNewLabelAllocator::Allocate(size_t size, int)
{
    void* pointer = AllocateAligned(size);
    if (pointer == nullptr)
        return nullptr;
    MutexLock lock(m_Mutex);
    if (!m_Bitmap.Insert(pointer))
    {
        std::free(pointer);
        return nullptr;
    }
    return pointer;
}

void* IphoneNewLabelAllocator::Reallocate(void* pointer, size_t size, int alignment)
{
    if (pointer == nullptr)
        return Allocate(size, alignment);
    MutexLock lock(m_Mutex);
    void* moved = std::realloc(pointer, size);
    if (moved == nullptr)
        return nullptr;
    if ((reinterpret_cast<uintptr_t>(moved) & 15) != 0)
    {
        void* aligned = AllocateAligned(size);
        if (aligned == nullptr)
        {
            // FIXME: the system heap has already moved the block; only
            // reachable with a sanitizer's malloc that hands out 8-byte
            // alignment, and then out of memory.
            std::free(moved);
            m_Bitmap.Remove(pointer);
            return nullptr;
        }
        std::memcpy(aligned, moved, size);
        std::free(moved);
        moved = aligned;
    }
    if (moved != pointer)
    {
        m_Bitmap.Remove(pointer);
        if (!m_Bitmap.Insert(moved))
        {
            std::free(moved);
            return nullptr;
        }
    }
    return moved;
}

void IphoneNewLabelAllocator::Deallocate(void* pointer)
{
    if (pointer == nullptr)
        return;
    {
        MutexLock lock(m_Mutex);
        m_Bitmap.Remove(pointer);
    }
    std::free(pointer);
}

bool IphoneNewLabelAllocator::Contains(const void* pointer)
{
    MutexLock lock(m_Mutex);
    return m_Bitmap.Contains(pointer);
}

size_t IphoneNewLabelAllocator::GetSystemBlockSize(const void* pointer)
{
    return Contains(pointer) ? malloc_usable_size(const_cast<void*>(pointer)) : 0;
}

size_t IphoneNewLabelAllocator::GetPtrSize(const void* pointer) const
{
    // The system heap remembers only the usable size, which is at least the
    // requested one; a reallocation to another label copies that much.
    return malloc_usable_size(const_cast<void*>(pointer));
}

#include "Runtime/Core/Memory/IphoneNewLabelAllocator.h"

#include <algorithm>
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
    // Move the block through a fresh allocation: the system heap's realloc
    // may hand back an address the bitmap cannot hold (see AllocateAligned),
    // and the old block must stay valid when no new one can be had.
    void* moved = AllocateAligned(size);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, pointer, std::min(size, malloc_usable_size(pointer)));
    MutexLock lock(m_Mutex);
    if (!m_Bitmap.Insert(moved))
    {
        std::free(moved);
        return nullptr;
    }
    m_Bitmap.Remove(pointer);
    std::free(pointer);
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

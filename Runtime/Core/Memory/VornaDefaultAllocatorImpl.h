#pragma once
// Template bodies of VornaDefaultAllocator. Only the allocator's own .cpp and
// tests that plug in another low-level policy include this.
#include <algorithm>
#include <cstring>

#include "Runtime/Core/Memory/BlockHeader.h"
#include "Runtime/Core/Memory/VornaDefaultAllocator.h"

template <class LLAlloc>
VornaDefaultAllocator<LLAlloc>::VornaDefaultAllocator(const char* name) : BaseAllocator(name)
{
}

template <class LLAlloc>
VornaDefaultAllocator<LLAlloc>::~VornaDefaultAllocator() = default;

template <class LLAlloc>
bool VornaDefaultAllocator<LLAlloc>::Register(void* user, size_t size)
{
    MutexLock lock(m_Mutex);
    const size_t tablesBefore = m_Bitmap.TableBytes();
    if (!m_Bitmap.Insert(user))
        return false;
    AddUsed(size, kBlockOverheadBytes);
    Add(m_OverheadBytes, m_Bitmap.TableBytes() - tablesBefore);
    Add(m_ReservedBytes, size + kBlockOverheadBytes);
    return true;
}

template <class LLAlloc>
void VornaDefaultAllocator<LLAlloc>::Unregister(void* user, size_t size)
{
    MutexLock lock(m_Mutex);
    const size_t tablesBefore = m_Bitmap.TableBytes();
    m_Bitmap.Remove(user);
    RemoveUsed(size, kBlockOverheadBytes);
    Subtract(m_OverheadBytes, tablesBefore - m_Bitmap.TableBytes());
    Subtract(m_ReservedBytes, size + kBlockOverheadBytes);
}

template <class LLAlloc>
void* VornaDefaultAllocator<LLAlloc>::Allocate(size_t size, int alignment)
{
    // The bitmap knows 16-byte-aligned addresses only.
    alignment = std::max(alignment, 16);
    const size_t rawBytes = BlockRawRequest(size, alignment);
    void* raw = rawBytes != 0 ? LLAlloc::Malloc(rawBytes) : nullptr;
    if (raw == nullptr)
        return nullptr;
    char* user = WriteBlockHeader(raw, size, alignment);
    if (!Register(user, size))
    {
        LLAlloc::Free(raw);
        return nullptr;
    }
    PoisonBlockSlack(raw, rawBytes, user, size);
    return user;
}

template <class LLAlloc>
void VornaDefaultAllocator<LLAlloc>::Deallocate(void* pointer)
{
    if (pointer == nullptr)
        return;
    const size_t size = BlockSize(pointer);
    char* raw = BlockRaw(pointer);
    Unregister(pointer, size);
    LLAlloc::Free(raw);
}

template <class LLAlloc>
void* VornaDefaultAllocator<LLAlloc>::Reallocate(void* pointer, size_t size, int alignment)
{
    if (pointer == nullptr)
        return Allocate(size, alignment);
    alignment = std::max(alignment, 16);
    const size_t oldSize = BlockSize(pointer);
    char* oldRaw = BlockRaw(pointer);
    const size_t oldPad = size_t(static_cast<char*>(pointer) - oldRaw) - kBlockHeaderBytes;
    const size_t rawBytes = BlockRawRequest(size, alignment);
    if (rawBytes == 0)
        return nullptr;

    // The system heap copies the raw block's first bytes only, and the kept
    // user bytes still sit at the old pad until they are moved down: a
    // smaller alignment must not cut them off.
    const size_t keptBytes = std::min(oldSize, size);
    const size_t reallocBytes = std::max(rawBytes, oldPad + kBlockHeaderBytes + keptBytes);

    Unregister(pointer, oldSize);
    // The system heap copies the whole raw block, header and padding included.
    UnpoisonMemory(oldRaw, oldPad + kBlockHeaderBytes + oldSize);
    char* raw = static_cast<char*>(LLAlloc::Realloc(oldRaw, reallocBytes));
    if (raw == nullptr)
    {
        // The system heap keeps the old block; it stays ours, unchanged.
        Register(pointer, oldSize);
        PoisonMemory(oldRaw, oldPad + kBlockHeaderBytes);
        return nullptr;
    }
    const size_t newPad = BlockPad(reinterpret_cast<uintptr_t>(raw), alignment);
    if (newPad != oldPad)
        std::memmove(raw + newPad + kBlockHeaderBytes, raw + oldPad + kBlockHeaderBytes, keptBytes);
    char* user = WriteBlockHeader(raw, size, alignment);
    if (!Register(user, size))
    {
        // Only when a bitmap table cannot be had: the old block is gone by
        // now, so this is reported like any failed allocation.
        LLAlloc::Free(raw);
        return nullptr;
    }
    PoisonBlockSlack(raw, reallocBytes, user, size);
    return user;
}

template <class LLAlloc>
bool VornaDefaultAllocator<LLAlloc>::Contains(const void* pointer)
{
    MutexLock lock(m_Mutex);
    return m_Bitmap.Contains(pointer);
}

template <class LLAlloc>
size_t VornaDefaultAllocator<LLAlloc>::GetPtrSize(const void* pointer) const
{
    return BlockSize(pointer);
}

#pragma once
// Where the GL ES device accounts for texture memory: the allocation
// registry, under a key made from the texture's GL name. Buffer keys carry
// the two top bits (name | 0xC0000000), so a texture and a buffer of the same
// name never share a record.
#include <cstdint>

#include "Runtime/Core/Memory/MemoryManager.h"

inline const void* GLESTextureMemoryKey(uint32_t glName)
{
    return reinterpret_cast<const void*>(uintptr_t(glName));
}

/// Forgets the texture's record; one never registered is ignored.
inline void UnregisterGLESTextureMemory(uint32_t glName)
{
    UnregisterAllocation(GLESTextureMemoryKey(glName));
}

#pragma once
// Where the GL ES device accounts for the GL storage it makes: each record
// goes to the allocation registry under its key, and into the GL ES layer's
// video-memory total that GfxDevice::GetUsedVideoMemoryBytes reports.
// Texture keys are the texture's GL name; buffer keys carry the two top bits
// (name | 0xC0000000), so a texture and a buffer of the same name never share
// a record. Main thread only.
#include <cstdint>

inline const void* GLESTextureMemoryKey(uint32_t glName)
{
    return reinterpret_cast<const void*>(uintptr_t(glName));
}

/// Records bytes under key; a key recorded again replaces its record.
void RecordGLESVideoMemory(const void* key, uint64_t bytes, const void* owner);
/// Forgets the key's record; one never recorded is ignored.
void ForgetGLESVideoMemory(const void* key);
/// Bytes of every record still held.
uint64_t GetGLESVideoMemoryBytes();
/// Forgets every record: GL names are only meaningful in the context of the
/// device that made them, and a new device starts its own count.
void ForgetAllGLESVideoMemory();

/// Forgets the texture's record; one never registered is ignored.
inline void UnregisterGLESTextureMemory(uint32_t glName)
{
    ForgetGLESVideoMemory(GLESTextureMemoryKey(glName));
}

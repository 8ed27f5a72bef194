#pragma once
// The texture-id map: which native (GL) texture name stands behind each
// TextureID. One map serves the whole process, whichever device is current;
// the device fills it when it creates a texture, the shell when it wraps the
// display's buffers or points a blit texture at a texture it owns.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "Runtime/GfxDevice/TextureID.h"

class TextureIdMap
{
public:
    /// Keys the map keeps for itself (a hashed map's empty and deleted
    /// markers); they never hold an entry.
    static constexpr int32_t kEmptyKey = -1;
    static constexpr int32_t kDeletedKey = -2;

    /// The native name behind id; 0 when the id has none.
    uint32_t Find(TextureID id) const;
    /// Inserts or replaces the entry of id. A native name of 0 removes it, so
    /// that "no entry" and "no name" read the same. False (and nothing stored)
    /// for a reserved key or the null id.
    bool Update(TextureID id, uint32_t nativeName);
    void Remove(TextureID id);
    size_t Size() const { return m_Names.size(); }
    void Clear() { m_Names.clear(); }

private:
    std::unordered_map<int32_t, uint32_t> m_Names;
};

/// The process's one map.
TextureIdMap& GetTextureIdMap();

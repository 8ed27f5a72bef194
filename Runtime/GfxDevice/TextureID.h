#pragma once
// TextureID: the 32-bit id the graphics device hands out for every texture.
// Ids come from one process-wide counter and are never reused, so a stale id
// can only miss in the texture-id map, never reach another texture.
#include <cstdint>

struct TextureID
{
    int32_t m_ID = 0;  // 0: no texture; -1 and -2 are reserved by the texture-id map

    constexpr TextureID() = default;
    constexpr explicit TextureID(int32_t id) : m_ID(id) {}

    constexpr bool IsValid() const { return m_ID != 0; }
    constexpr bool operator==(const TextureID&) const = default;
};

#pragma once
// The key of a loaded font face: a family name and FontStyle bits. Keys
// order by name (byte-wise), then by style.
#include <cstdint>
#include <string>
#include <utility>

struct FontFaceKey
{
    std::string family;  // as FreeType reports it, or as a font names it
    uint32_t style = 0;  // FontStyle bits: 1 bold, 2 italic

    FontFaceKey() = default;
    FontFaceKey(std::string familyName, uint32_t styleBits) : family(std::move(familyName)), style(styleBits) {}

    friend bool operator<(const FontFaceKey& a, const FontFaceKey& b)
    {
        // std::string compares through char_traits<char>, which orders the
        // bytes as unsigned values.
        const int byName = a.family.compare(b.family);
        if (byName != 0)
            return byName < 0;
        return a.style < b.style;
    }
    friend bool operator==(const FontFaceKey& a, const FontFaceKey& b)
    {
        return a.style == b.style && a.family == b.family;
    }
};

/// FreeType's face style flags (1 italic, 2 bold) as FontStyle bits (1 bold,
/// 2 italic): the two bits swap places.
inline uint32_t FontStyleFromFreeTypeStyle(uint64_t freeTypeStyleFlags)
{
    return ((freeTypeStyleFlags & 2u) ? 1u : 0u) | ((freeTypeStyleFlags & 1u) ? 2u : 0u);
}

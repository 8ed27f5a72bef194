#pragma once
// Stored forms shared by the light and the render settings: a colour whose
// channels carry the hide flag, and a layer mask whose bits carry the hide
// and layer-mask flags. Include only from files that implement field walks.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"

/// "ColorRGBA" with "r", "g", "b", "a" each "float", meta flag 1.
struct StoredColor
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    StoredColor() = default;
    explicit StoredColor(const ColorRGBAf& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
    ColorRGBAf Get() const { return ColorRGBAf(r, g, b, a); }

    static const char* GetTypeString() { return "ColorRGBA"; }
    static constexpr bool kHoldsNoReferences = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r", 1);
        transfer.Transfer(g, "g", 1);
        transfer.Transfer(b, "b", 1);
        transfer.Transfer(a, "a", 1);
    }
};

/// "BitField" with "m_Bits" "unsigned int", meta flags 0x400001.
struct StoredLayerMask
{
    uint32_t m_Bits = 0;

    static const char* GetTypeString() { return "BitField"; }
    static constexpr bool kHoldsNoReferences = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Bits, "m_Bits", 0x400001u);
    }
};

/// The meta flag of fields an editor animates.
inline constexpr uint32_t kMetaLightAnimatable = 0x800;
/// The colour node shown on one line.
inline constexpr uint32_t kMetaColorOnOneLine = 0x200000;
/// A field the editor never shows but tools keep.
inline constexpr uint32_t kMetaLightmapperOnly = 0x800000;

#pragma once
// GradientNEW: up to eight colour keys and up to eight alpha keys over the
// time range 0 to 1, stored as bytes and 16-bit fractions of 65535 and
// evaluated in integer arithmetic. The two key lists share the eight colour
// slots (r, g, b for colour key i, a for alpha key i) but are sorted and
// counted independently.
#include <cstdint>

#include "Runtime/Math/Color.h"

struct GradientColorKey
{
    ColorRGBAf color;  // alpha ignored
    float time = 0.0f;
};

struct GradientAlphaKey
{
    float alpha = 1.0f;
    float time = 0.0f;
};

/// A gradient flattened for the particle system's hot loop.
struct OptimizedGradient
{
    ColorRGBA32 colors[16];
    uint32_t times[16] = {};        // 0 to 65535, ascending
    uint32_t reciprocals[16] = {};  // entry m ≥ 1: 2^24 / (times[m] - times[m-1], or 1) + 1; entry 0 unused
    uint32_t keyCount = 0;          // at most 16
};

class GradientNEW
{
public:
    static constexpr int kMaxKeys = 8;

    /// Two opaque white colour keys and two opaque alpha keys, at 0 and 1.
    GradientNEW();

    /// Uses the first eight keys; fewer than two are completed to two.
    void SetColorKeys(const GradientColorKey* keys, int count);
    void SetAlphaKeys(const GradientAlphaKey* keys, int count);
    void SetKeys(const GradientColorKey* colorKeys, int colorCount, const GradientAlphaKey* alphaKeys, int alphaCount);

    ColorRGBA32 Evaluate(float time) const;
    void InitializeOptimized(OptimizedGradient& out) const;

    /// The loader's entry: takes the stored fields as read from a serialized
    /// file ("key0".."key7", "ctime0".."ctime7", "atime0".."atime7",
    /// "m_NumColorKeys", "m_NumAlphaKeys"). Counts above 8 are clamped to 8,
    /// so nothing reads past the slots; counts below 2 are repaired as the
    /// setters do.
    void SetFromStream(const ColorRGBA32 keys[kMaxKeys], const uint16_t colorTimes[kMaxKeys],
                       const uint16_t alphaTimes[kMaxKeys], uint8_t numColorKeys, uint8_t numAlphaKeys);

    // The stored fields, in serialized order.
    const ColorRGBA32& GetKey(int slot) const { return m_Keys[slot]; }
    uint16_t GetColorTime(int index) const { return m_ColorTimes[index]; }
    uint16_t GetAlphaTime(int index) const { return m_AlphaTimes[index]; }
    int GetNumColorKeys() const { return m_NumColorKeys; }
    int GetNumAlphaKeys() const { return m_NumAlphaKeys; }
    // The stored fields by reference, for the writer's field walk.
    const uint16_t& GetColorTimeRef(int index) const { return m_ColorTimes[index]; }
    const uint16_t& GetAlphaTimeRef(int index) const { return m_AlphaTimes[index]; }
    const uint8_t& GetNumColorKeysRef() const { return m_NumColorKeys; }
    const uint8_t& GetNumAlphaKeysRef() const { return m_NumAlphaKeys; }

private:
    void RepairColorKeys();
    void RepairAlphaKeys();

    ColorRGBA32 m_Keys[kMaxKeys];         // "key0".."key7"
    uint16_t m_ColorTimes[kMaxKeys] = {};  // "ctime0".."ctime7": time · 65535
    uint16_t m_AlphaTimes[kMaxKeys] = {};  // "atime0".."atime7": time · 65535
    uint8_t m_NumColorKeys = 2;           // "m_NumColorKeys": 2 to 8
    uint8_t m_NumAlphaKeys = 2;           // "m_NumAlphaKeys": 2 to 8
};

namespace Gradient
{
/// The colour at a time; times outside 0 to 1 evaluate as 0 and 1.
ColorRGBA32 Evaluate(const GradientNEW& gradient, float time);
}  // namespace Gradient

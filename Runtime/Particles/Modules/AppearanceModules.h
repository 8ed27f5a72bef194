#pragma once
// The colour, size and rotation modules, over normalized age or over speed.
// The by-speed modules map a speed range onto the curve's 0..1; their
// consistency checks keep that range at least 0.001 wide.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Particles/MinMaxCurve.h"
#include "Runtime/Particles/MinMaxGradient.h"
#include "Runtime/Particles/Modules/ParticleSystemModule.h"

class ParticleBuffer;
struct ParticleSystemSettings;
struct ParticleSystemRuntimeState;

/// The module constants of the per-particle randoms.
inline constexpr uint32_t kColorRandomConstant = 0x591BC05Cu;
inline constexpr uint32_t kColorBySpeedRandomConstant = 0x40EB95E4u;
inline constexpr uint32_t kSizeRandomConstant = 0x8D2C8431u;
inline constexpr uint32_t kSizeBySpeedRandomConstant = 0xF3857F6Fu;
inline constexpr uint32_t kRotationRandomConstant = 0x6AED452Eu;
inline constexpr uint32_t kRotationBySpeedRandomConstant = 0xDEC4AEA1u;
inline constexpr uint32_t kSheetFrameRandomConstant = 0x13740583u;
inline constexpr uint32_t kSheetRowRandomConstant = 0xAF502044u;

/// The colour of a gradient's lookup table at t (16-bit keys, integer
/// blending; white for a table of fewer than two entries), and the
/// product (c × (g + 1)) >> 8 per channel (white keeps c, black gives 0).
inline ColorRGBA32 EvaluateGradientTable(const OptimizedGradient& table, float t)
{
    const uint32_t n = std::min<uint32_t>(table.keyCount, 16u);
    if (n < 2)
        return ColorRGBA32(255, 255, 255, 255);
    const float u = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    uint32_t key = uint32_t(u * 65535.0f + 0.5f);
    key = std::clamp(key, table.times[0], table.times[n - 1]);
    // The first segment whose end is not below key, counted without
    // branches: random ages would mispredict a search that stops early.
    uint32_t i = 0;
    for (uint32_t k = 1; k + 1 < n; ++k)
        i += table.times[k] < key ? 1u : 0u;
    const uint32_t f = ((key - table.times[i]) * table.reciprocals[i + 1]) >> 16;
    // LerpColor two channels per word: a + floor((b - a)·f / 256) is
    // floor((a·(256 - f) + b·f) / 256), whose terms stay positive and below
    // 2^16 in each 16-bit lane, so the bytes are the same.
    uint32_t a;
    uint32_t b;
    std::memcpy(&a, &table.colors[i], 4);
    std::memcpy(&b, &table.colors[i + 1], 4);
    const uint32_t g = 256u - f;
    const uint32_t low = (((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    const uint32_t high = (((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u;
    const uint32_t word = low | high;
    ColorRGBA32 result;
    std::memcpy(&result, &word, 4);
    return result;
}

inline ColorRGBA32 MultiplyColor(ColorRGBA32 c, ColorRGBA32 g)
{
    auto channel = [](uint32_t a, uint32_t b) { return uint8_t((a * (b + 1u)) >> 8); };
    return ColorRGBA32(channel(c.r, g.r), channel(c.g, g.g), channel(c.b, g.b), channel(c.a, g.a));
}

class ColorModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(ColorModule)
public:
    ColorModule() : ParticleSystemModule(false) {}
    /// colors[first, end) times the gradient at each particle's age.
    void Update(const ParticleBuffer& buffer, ColorRGBA32* colors, size_t first, size_t end) const;

    MinMaxGradient m_Gradient;  // "gradient"
};

class ColorBySpeedModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(ColorBySpeedModule)
public:
    ColorBySpeedModule() : ParticleSystemModule(false) {}
    /// colors[first, end) times the gradient at each particle's speed.
    void Update(const ParticleBuffer& buffer, ColorRGBA32* colors, size_t first, size_t end) const;
    /// range.x becomes at most range.y - 0.001.
    void CheckConsistency();

    MinMaxGradient m_Gradient;             // "gradient"
    Vector2f m_Range = Vector2f(0.0f, 1.0f);  // "range": speeds mapped to 0 and 1
};

class SizeModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(SizeModule)
public:
    SizeModule() : ParticleSystemModule(false) {}
    /// sizes[first, end) times max(curve, 0) at each particle's age.
    void Update(const ParticleBuffer& buffer, float* sizes, size_t first, size_t end) const;

    MinMaxCurve m_Curve;  // "curve"
};

class SizeBySpeedModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(SizeBySpeedModule)
public:
    SizeBySpeedModule() : ParticleSystemModule(false) {}
    void Update(const ParticleBuffer& buffer, float* sizes, size_t first, size_t end) const;
    /// range.x becomes at most range.y - 0.001.
    void CheckConsistency();

    MinMaxCurve m_Curve;                      // "curve"
    Vector2f m_Range = Vector2f(0.0f, 1.0f);  // "range"
};

class RotationModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(RotationModule)
public:
    RotationModule() : ParticleSystemModule(false) {}
    /// angularVelocity[first, end) += the curve at each particle's age;
    /// nothing without angular velocities.
    void Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                ParticleBuffer& buffer, size_t first, size_t end) const;
    /// The closed form: rotation += S × the curve's integral to each
    /// particle's age, over the whole buffer.
    void UpdateProcedural(const ParticleSystemRuntimeState& state, ParticleBuffer& buffer) const;

    MinMaxCurve m_Curve;  // "curve": radians per second
};

class RotationBySpeedModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(RotationBySpeedModule)
public:
    RotationBySpeedModule() : ParticleSystemModule(false) {}
    /// angularVelocity[first, end) += the curve at each particle's speed.
    void Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                ParticleBuffer& buffer, size_t first, size_t end) const;
    /// range.y becomes at least range.x + 0.001 (the other end than the
    /// colour and size modules move).
    void CheckConsistency();

    MinMaxCurve m_Curve;                      // "curve"
    Vector2f m_Range = Vector2f(0.0f, 1.0f);  // "range"
};

/// UVModule: the texture-sheet animation, a frame over normalized age
/// across the whole sheet or along one row.
class UVModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(UVModule)
public:
    enum AnimationType : int32_t
    {
        kWholeSheet = 0,
        kSingleRow = 1,
    };

    UVModule() : ParticleSystemModule(false) {}

    /// The type into [0, 1]; tiles below 2 become 1; cycles truncated, below
    /// 2 becoming 1; the row into [0, tilesY - 1]; the frame curve's scalar
    /// into [0, 1] and its caches rebuilt.
    void CheckConsistency();
    /// sheetFrames[first, end): each particle's frame as a fraction of the
    /// sheet, in [0, 1).
    void Update(const ParticleBuffer& buffer, float* sheetFrames, size_t first, size_t end) const;
    void GetTiles(int& outTilesX, int& outTilesY) const
    {
        outTilesX = m_TilesX;
        outTilesY = m_TilesY;
    }

    MinMaxCurve m_FrameOverTime;         // "frameOverTime"
    int32_t m_TilesX = 1;                // "tilesX"
    int32_t m_TilesY = 1;                // "tilesY"
    int32_t m_AnimationType = kWholeSheet;  // "animationType"
    int32_t m_RowIndex = 0;              // "rowIndex"
    float m_Cycles = 1.0f;               // "cycles": whole runs over a particle's life
    bool m_RandomRow = true;             // "randomRow"
};

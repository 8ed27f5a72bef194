#pragma once
// The colour, size and rotation modules, over normalized age or over speed.
// The by-speed modules map a speed range onto the curve's 0..1; their
// consistency checks keep that range at least 0.001 wide.
#include "Runtime/Math/Vector2.h"
#include "Runtime/Particles/MinMaxCurve.h"
#include "Runtime/Particles/MinMaxGradient.h"
#include "Runtime/Particles/Modules/ParticleSystemModule.h"

class ColorModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(ColorModule)
public:
    ColorModule() : ParticleSystemModule(false) {}

    MinMaxGradient m_Gradient;  // "gradient"
};

class ColorBySpeedModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(ColorBySpeedModule)
public:
    ColorBySpeedModule() : ParticleSystemModule(false) {}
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

    MinMaxCurve m_Curve;  // "curve"
};

class SizeBySpeedModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(SizeBySpeedModule)
public:
    SizeBySpeedModule() : ParticleSystemModule(false) {}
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

    MinMaxCurve m_Curve;  // "curve": radians per second
};

class RotationBySpeedModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(RotationBySpeedModule)
public:
    RotationBySpeedModule() : ParticleSystemModule(false) {}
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

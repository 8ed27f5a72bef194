#pragma once
// The modules that act on particle motion: a velocity over lifetime, a
// force over lifetime, the scene's wind zones, and a speed limit. Their
// updates and bounds are the particle modules'.
#include "Runtime/Particles/MinMaxCurve.h"
#include "Runtime/Particles/Modules/ParticleSystemModule.h"
#include "Runtime/Particles/ParticleRandom.h"

class VelocityModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(VelocityModule)
public:
    VelocityModule() : ParticleSystemModule(false) {}

    MinMaxCurve m_X;               // "x"
    MinMaxCurve m_Y;               // "y"
    MinMaxCurve m_Z;               // "z"
    bool m_InWorldSpace = false;   // "inWorldSpace"
};

class ForceModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(ForceModule)
public:
    ForceModule() : ParticleSystemModule(false) {}
    ParticleRandom& GetRandom() { return m_Random; }

    MinMaxCurve m_X;                   // "x"
    MinMaxCurve m_Y;                   // "y"
    MinMaxCurve m_Z;                   // "z"
    bool m_InWorldSpace = false;       // "inWorldSpace"
    bool m_RandomizePerFrame = false;  // "randomizePerFrame"

private:
    ParticleRandom m_Random;  // not stored, never reseeded; only per-frame randomisation draws
};

class ExternalForcesModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(ExternalForcesModule)
public:
    ExternalForcesModule() : ParticleSystemModule(false) {}

    float m_Multiplier = 1.0f;  // "multiplier"
};

class ClampVelocityModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(ClampVelocityModule)
public:
    ClampVelocityModule() : ParticleSystemModule(false) {}

    /// "dampen" into [0, 1]; the four scalars not negative and their caches
    /// rebuilt.
    void CheckConsistency();

    MinMaxCurve m_X;              // "x"
    MinMaxCurve m_Y;              // "y"
    MinMaxCurve m_Z;              // "z"
    MinMaxCurve m_Magnitude;      // "magnitude"
    bool m_SeparateAxis = false;  // "separateAxis"
    bool m_InWorldSpace = false;  // "inWorldSpace"
    float m_Dampen = 1.0f;        // "dampen": the share of the excess speed removed
};

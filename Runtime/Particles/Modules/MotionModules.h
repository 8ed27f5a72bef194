#pragma once
// The modules that act on particle motion: a velocity over lifetime, a
// force over lifetime, the scene's wind zones, and a speed limit. Their
// updates and bounds are the particle modules'.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Particles/MinMaxCurve.h"
#include "Runtime/Particles/Modules/ParticleSystemModule.h"
#include "Runtime/Particles/ParticleRandom.h"

struct ParticleSystemSettings;
struct ParticleSystemRuntimeState;
class ParticleBuffer;

/// The module constants of the per-particle axis randoms.
inline constexpr uint32_t kVelocityRandomConstant = 0xE0FBD834u;
inline constexpr uint32_t kForceRandomConstant = 0x12460F3Bu;
inline constexpr uint32_t kClampVelocityRandomConstant = 0x13371337u;

/// One wind zone as the scene has it this frame.
struct ParticleWindZone
{
    Vector3f position;
    Vector3f zAxis;  // the third column of its local-to-world matrix, scale included
    int32_t mode = 0;  // 0 directional, 1 spherical
    float radius = 0.0f;
    float mainStrength = 0.0f;
    float pulseMagnitude = 0.0f;
    float pulseFrequency = 0.0f;
};

/// The scene's wind zones in creation order. The wind zones live a layer
/// above the particles, which install a source; without one there is no
/// wind. Main thread only.
class ParticleWindZoneSource
{
public:
    virtual ~ParticleWindZoneSource() = default;
    virtual void GetWindZones(dynamic_array<ParticleWindZone>& outZones) = 0;
};
void SetParticleWindZoneSource(ParticleWindZoneSource* source);
/// main × (1 + magnitude × (cos a + cos 0.05a + cos 0.375a) × 0.333), with
/// a = time × π × frequency: a zone's strength at a time since the level loaded.
float PulsedWindStrength(float mainStrength, float pulseMagnitude, float pulseFrequency, float time);
ParticleWindZoneSource* GetParticleWindZoneSource();

class VelocityModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(VelocityModule)
public:
    VelocityModule() : ParticleSystemModule(false) {}
    /// moduleVelocity[first, end) += the curves at each particle's age.
    void Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                ParticleBuffer& buffer, size_t first, size_t end) const;
    /// The closed form over the whole buffer: position += S × the curves'
    /// integral to each particle's age, moduleVelocity += the curves there.
    void UpdateProcedural(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                          ParticleBuffer& buffer) const;
    /// L × the integral's range per axis; a world-space module's box is
    /// brought into the emitter's space.
    void CalculateBounds(MinMaxAABB& outBox, const Matrix4x4f& localToWorld, float longestLifetime) const;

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
    /// velocity[first, end) += dt × the curves at each particle's age.
    void Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                ParticleBuffer& buffer, size_t first, size_t end, float dt);
    /// The closed form: position += S² × the double integral, velocity +=
    /// S × the integral, at each particle's age.
    void UpdateProcedural(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                          ParticleBuffer& buffer) const;
    /// L² × the double integral's range per axis, as the velocity's.
    void CalculateBounds(MinMaxAABB& outBox, const Matrix4x4f& localToWorld, float longestLifetime) const;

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
    /// Main thread, before the jobs: the wind zones into the state's
    /// snapshot, each with its pulsed strength now.
    static void PrepareWindZones(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state);
    static void ReleaseWindZones(ParticleSystemRuntimeState& state);
    /// velocity[first, end) += dt × the snapshot's winds; spherical zones
    /// only where they touch the state's bounds.
    void Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                ParticleBuffer& buffer, size_t first, size_t end, float dt) const;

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
    /// velocity[first, end) so that the total speed (or each axis) keeps
    /// to the limit, the excess damped by "dampen".
    void Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                ParticleBuffer& buffer, size_t first, size_t end) const;

    MinMaxCurve m_X;              // "x"
    MinMaxCurve m_Y;              // "y"
    MinMaxCurve m_Z;              // "z"
    MinMaxCurve m_Magnitude;      // "magnitude"
    bool m_SeparateAxis = false;  // "separateAxis"
    bool m_InWorldSpace = false;  // "inWorldSpace"
    float m_Dampen = 1.0f;        // "dampen": the share of the excess speed removed
};

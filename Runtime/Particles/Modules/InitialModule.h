#pragma once
// InitialModule: the start values of new particles (lifetime, speed,
// colour, size, rotation), the gravity factor, the inherited emitter
// velocity and the particle limit; EmissionModule: how many particles an
// update emits, from a rate over time or distance and up to four bursts.
// Emission counting and particle initialisation are the simulation's.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Particles/MinMaxCurve.h"
#include "Runtime/Particles/MinMaxGradient.h"
#include "Runtime/Particles/Modules/ParticleSystemModule.h"
#include "Runtime/Particles/ParticleRandom.h"

struct ParticleSystemSettings;
struct ParticleSystemRuntimeState;
struct ParticleEmissionRequest;
class ParticleBuffer;

class InitialModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(InitialModule)
public:
    InitialModule() : ParticleSystemModule(true) {}

    /// Start lifetime scalar into [0.05, 100000], start size scalar not
    /// negative, both caches rebuilt; a limit below 1 becomes 0.
    void CheckConsistency();
    /// Seeds the generator with "randomSeed", or the shared counter's next
    /// value when that is 0.
    void ResetSeed(const ParticleSystemSettings& settings);
    ParticleRandom& GetRandom() { return m_Random; }

    /// Initialises particles [first, count) of the buffer, which the caller
    /// has resized: position the translation of emitter, direction its +z,
    /// the start values at normalized time t / "lengthInSec", two draws each.
    void StartParticles(const ParticleSystemSettings& settings, ParticleBuffer& buffer, const Matrix4x4f& emitter,
                        size_t first, float t);
    /// Appends the request's particles that are still alive after its age
    /// and their spread; a particle that is not created still takes its
    /// first draw.
    void StartParticlesFromRequest(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                                   ParticleBuffer& buffer, const ParticleEmissionRequest& request);
    /// The physics gravity read when the update was prepared (zero without
    /// a physics module) times "gravityModifier", in the simulation's space.
    Vector3f GetGravity(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state) const;
    /// One step's own work on [first, end): gravity into the velocities
    /// (unless the change is below 1e-4 in length), the module velocities
    /// and angular velocities cleared for the later modules.
    void Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                ParticleBuffer& buffer, size_t first, size_t end, float dt) const;

    MinMaxCurve m_StartLifetime;       // "startLifetime", seconds
    MinMaxCurve m_StartSpeed;          // "startSpeed"
    MinMaxGradient m_StartColor;       // "startColor"
    MinMaxCurve m_StartSize;           // "startSize"
    MinMaxCurve m_StartRotation;       // "startRotation", radians
    float m_GravityModifier = 0.0f;    // "gravityModifier": factor on the physics gravity
    float m_InheritVelocity = 0.0f;    // "inheritVelocity": fraction of the emitter's velocity
    int32_t m_MaxNumParticles = 1000;  // "maxNumParticles"

private:
    ParticleRandom m_Random;  // not stored; seeded with 0 until ResetSeed
};

/// The emission module's running state, in the system's state record.
struct ParticleEmissionState
{
    float interval = 0.0f;  // 1 / the last counted amount (1 when that was below 1e-4)
    float carry = 0.0f;     // fractional particles not yet emitted, in [0, 1)
};

class EmissionModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(EmissionModule)
public:
    static constexpr int kMaxBursts = 4;
    enum Type : int32_t
    {
        kEmitOverTime = 0,
        kEmitOverDistance = 1,
    };

    EmissionModule() : ParticleSystemModule(true) {}

    /// The rate scalar not negative and its caches rebuilt; the used burst
    /// times not negative.
    void CheckConsistency();
    /// "m_BurstCount" is kept as stored; only the first four slots exist.
    int GetUsedBurstCount() const { return m_BurstCount < kMaxBursts ? int(m_BurstCount) : kMaxBursts; }
    /// Emission over distance is type 1 alone; every other stored value
    /// counts over time, here and in the simulation alike.
    bool EmitsOverDistance() const { return m_Type == kEmitOverDistance; }

    /// How many particles the cycle window (t0, t1) emits: the rate's
    /// amount (over time, or over dt times the emitter's speed) added to the
    /// carry, whose whole part is emitted, plus the bursts in the window
    /// (over time only). A window that wrapped (t1 < t0) counts up to the
    /// cycle length L and again from 0. outSpreadCount receives the rate's
    /// part, whose particles the step spreads over its length.
    int ComputeEmissionCount(ParticleEmissionState& state, const Vector3f& emitterVelocity, float t0, float t1,
                             float dt, float length, int& outSpreadCount) const;
    /// The counts of the used bursts with lo <= time < hi.
    int CountBursts(float lo, float hi) const;

    int32_t m_Type = kEmitOverTime;  // "m_Type"
    MinMaxCurve m_Rate;              // "rate": per second, or per unit moved
    // Together in memory; stored as the four counts, then the four times.
    float m_BurstTime[kMaxBursts] = {0.0f, 0.0f, 0.0f, 0.0f};  // "time0".."time3", seconds in the cycle
    uint16_t m_BurstParticleCount[kMaxBursts] = {30, 30, 30, 30};  // "cnt0".."cnt3"
    uint8_t m_BurstCount = 0;  // "m_BurstCount": bursts in use
};

/// An emission the closed-form simulation records instead of emitting.
struct ParticleEmissionRequest
{
    float time = 0.0f;            // seconds within the cycle, for the curves
    float age = 0.0f;             // seconds the whole request has aged
    float spreadOffset = 0.0f;
    float spreadInterval = 0.0f;  // seconds
    int32_t count = 0;
    int32_t spreadCount = 0;      // the first spreadCount particles are spread back over the elapsed time
};

/*
 * Fills in the start values of new particles, applies gravity at each step, and works out how many
 * particles a time window emits. New particles come either straight from a buffer range the caller
 * has grown, or from a recorded request that has already aged; both paths evaluate the start
 * curves with draws from the module's one generator and write the same per-particle arrays. The
 * number and order of draws therefore decide what later particles look like. Emission counting
 * keeps its fractional remainder in a state record the caller passes in, so the same record must
 * come back on the next call.
 */
#include "Runtime/Particles/Modules/InitialModule.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleCurveTransfers.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void InitialModule::Transfer(TransferFunction& transfer)
{
    // The initial module always runs, so it is always stored enabled.
    m_Enabled = true;
    TransferEnabled(transfer);
    transfer.Transfer(m_StartLifetime, "startLifetime");
    transfer.Transfer(m_StartSpeed, "startSpeed");
    transfer.Transfer(m_StartColor, "startColor");
    transfer.Transfer(m_StartSize, "startSize");
    transfer.Transfer(m_StartRotation, "startRotation");
    transfer.Transfer(m_GravityModifier, "gravityModifier");
    transfer.Transfer(m_InheritVelocity, "inheritVelocity");
    transfer.Transfer(m_MaxNumParticles, "maxNumParticles");
}

void InitialModule::CheckConsistency()
{
    // Only the scalars are clamped; the keys stay as stored. A NaN scalar
    // takes the lower bound.
    const float lifetime = m_StartLifetime.GetScalar();
    m_StartLifetime.SetScalar(lifetime >= 0.05f ? std::min(lifetime, 100000.0f) : 0.05f);
    m_StartSize.SetScalar(std::max(m_StartSize.GetScalar(), 0.0f));
    // The scalars must be final before this: an optimized curve is read from its caches without
    // applying the scalar again, so a later change of the scalar would not show until the next
    // rebuild.
    m_StartLifetime.BuildCurves();
    m_StartSize.BuildCurves();
    if (m_MaxNumParticles < 1)
        m_MaxNumParticles = 0;
}

void InitialModule::ResetSeed(const ParticleSystemSettings& settings)
{
    m_Random.SetSeed(NextParticleSeed(settings.randomSeed));
}

namespace
{
/// The start values one draw gives: the colour from bits 15 to 22 of the
/// draw, and one unit random, from the same draw, for size, lifetime and
/// rotation alike.
struct StartValues
{
    ColorRGBA32 color;
    float size;
    float lifetime;
    float rotation;
};

StartValues EvaluateStartValues(const InitialModule& module, float nt, uint32_t drawn)
{
    const float u = UnitRandom(drawn);
    StartValues values;
    // The shift and mask give the gradient a value from 0 to 255; a draw of 0x00018000 gives 3.
    values.color = module.m_StartColor.Evaluate(nt, (drawn >> 15) & 0xFFu);
    values.size = module.m_StartSize.Evaluate(nt, u);
    values.lifetime = module.m_StartLifetime.Evaluate(nt, u);
    values.rotation = module.m_StartRotation.Evaluate(nt, u);
    return values;
}

void InitialiseParticle(ParticleBuffer& buffer, size_t i, const Matrix4x4f& emitter, const StartValues& values,
                        float lifetime, uint32_t seed)
{
    buffer.position[i] = emitter.GetPosition();
    // Only the emitter's +z direction is written here; the start speed is not applied.
    buffer.velocity[i] = emitter.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f));
    buffer.moduleVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
    buffer.lifetime[i] = lifetime;
    // The full lifetime is kept beside the remaining one because the normalized age is derived
    // from both: 5 seconds at the start with 3.5 left gives 0.3.
    buffer.startLifetime[i] = std::max(values.lifetime, 0.0f);
    buffer.size[i] = std::max(values.size, 0.0f);
    buffer.rotation[i] = values.rotation;
    if (buffer.HasAngularVelocity())
        buffer.angularVelocity[i] = 0.0f;
    buffer.color[i] = values.color;
    buffer.seed[i] = seed;
    if (buffer.HasRotationAxis())
        buffer.rotationAxis[i] = Vector3f(0.0f, 0.0f, 1.0f);
    for (int k = 0; k < buffer.GetSubEmitterAccumulatorCount(); ++k)
        buffer.subEmitterAccumulator[k][i] = 0.0f;
}
}  // namespace

void InitialModule::StartParticles(const ParticleSystemSettings& settings, ParticleBuffer& buffer,
                                   const Matrix4x4f& emitter, size_t first, float t)
{
    const float nt = t / settings.lengthInSec;
    for (size_t i = first; i < buffer.GetParticleCount(); ++i)
    {
        const StartValues values = EvaluateStartValues(*this, nt, m_Random.Get());
        // A second draw, stored with the particle; the modules derive their own per-particle
        // randoms from it by adding a constant.
        const uint32_t seed = m_Random.Get();
        InitialiseParticle(buffer, i, emitter, values, std::max(values.lifetime, 0.0f), seed);
    }
}

void InitialModule::StartParticlesFromRequest(const ParticleSystemSettings& settings,
                                              const ParticleSystemRuntimeState& state, ParticleBuffer& buffer,
                                              const ParticleEmissionRequest& request)
{
    // When the system moves with its transform, particles live in the emitter's space, so identity
    // starts them at its origin facing +z; otherwise they start at the emitter's world placement.
    Matrix4x4f emitter;
    if (settings.moveWithTransform)
        emitter.SetIdentity();
    else
        emitter = state.localToWorld;
    const float nt = request.time / settings.lengthInSec;
    // Room for all at once (the buffer does not grow by doubling), then cut
    // to the survivors.
    size_t end = buffer.GetParticleCount();
    buffer.Resize(end + size_t(std::max(request.count, 0)));
    for (int32_t k = 0; k < request.count; ++k)
    {
        const StartValues values = EvaluateStartValues(*this, nt, m_Random.Get());
        // With offset 0.5 and interval 0.1, particle 2 is 0.25 seconds older than the request;
        // particles from spreadCount on share the request's age.
        const float extra = k < request.spreadCount ? (float(k) + request.spreadOffset) * request.spreadInterval : 0.0f;
        const float remaining = std::max(values.lifetime, 0.0f) - request.age - extra;
        // Exactly 0 seconds left still creates the particle. A skipped one leaves no gap, since
        // end advances only for survivors.
        if (remaining < 0.0f)
            continue;
        const uint32_t seed = m_Random.Get();
        InitialiseParticle(buffer, end++, emitter, values, remaining, seed);
    }
    buffer.Resize(end);
}

Vector3f InitialModule::GetGravity(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state) const
{
    const Vector3f gravity = state.worldGravity * m_GravityModifier;
    return settings.moveWithTransform ? state.worldToLocal.MultiplyVector3(gravity) : gravity;
}

void InitialModule::Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                           ParticleBuffer& buffer, size_t first, size_t end, float dt) const
{
    // 1e-4 squared is the float 0x322BCC76: changes below it are noise from
    // very short steps and would only wear the velocities down by rounding.
    const Vector3f dv = GetGravity(settings, state) * dt;
    Vector3f* velocity = buffer.velocity.data();
    Vector3f* moduleVelocity = buffer.moduleVelocity.data();
    // A skipped change is dropped, not saved up: gravity of 9.81 over a step of 0.00001 seconds
    // gives 0.0000981 and leaves the velocities alone. The module velocities are cleared either
    // way.
    if (SqrMagnitude(dv) >= 1e-4f * 1e-4f)
    {
        for (size_t i = first; i < end; ++i)
        {
            velocity[i] += dv;
            moduleVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
        }
    }
    else
    {
        for (size_t i = first; i < end; ++i)
            moduleVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
    }
    if (buffer.HasAngularVelocity())
        for (size_t i = first; i < end; ++i)
            buffer.angularVelocity[i] = 0.0f;
}

template <class TransferFunction>
void EmissionModule::Transfer(TransferFunction& transfer)
{
    static const char* const kCountNames[kMaxBursts] = {"cnt0", "cnt1", "cnt2", "cnt3"};
    static const char* const kTimeNames[kMaxBursts] = {"time0", "time1", "time2", "time3"};
    TransferEnabled(transfer);
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_Rate, "rate");
    for (int i = 0; i < kMaxBursts; ++i)
        transfer.Transfer(m_BurstParticleCount[i], kCountNames[i]);
    for (int i = 0; i < kMaxBursts; ++i)
        transfer.Transfer(m_BurstTime[i], kTimeNames[i]);
    transfer.Transfer(m_BurstCount, "m_BurstCount");
}

void EmissionModule::CheckConsistency()
{
    m_Rate.SetScalar(std::max(m_Rate.GetScalar(), 0.0f));
    m_Rate.BuildCurves();
    for (int i = 0; i < GetUsedBurstCount(); ++i)
        m_BurstTime[i] = std::max(m_BurstTime[i], 0.0f);
}

// The half-open range lets adjoining windows share an edge without firing a burst twice: a burst
// at 0.5 belongs to [0.5, 1), not to [0, 0.5).
int EmissionModule::CountBursts(float lo, float hi) const
{
    int count = 0;
    for (int i = 0; i < GetUsedBurstCount(); ++i)
        if (lo <= m_BurstTime[i] && m_BurstTime[i] < hi)
            count += m_BurstParticleCount[i];
    return count;
}

int EmissionModule::ComputeEmissionCount(ParticleEmissionState& state, const Vector3f& emitterVelocity, float t0,
                                         float t1, float dt, float length, int& outSpreadCount) const
{
    // The rate reads its upper curve or constant (random input 1), at the
    // end of each part of the window.
    auto rate = [this](float t) { return std::max(m_Rate.Evaluate(t, 1.0f), 0.0f); };
    const bool overDistance = EmitsOverDistance();
    // Time before the cycle's start emits nothing: a window from -0.1 to 0.1 counts as 0 to 0.1.
    // Equal ends are an empty window, not a full cycle.
    const float a = std::max(t0, 0.0f);
    const float b = std::max(t1, 0.0f);
    // For a wrapped window of 4.9 to 0.1 in a cycle of 5 at a constant rate of 10, the last branch
    // adds 1 for the new cycle and 1 for the end of the old one.
    float amount;
    if (overDistance)
        amount = rate(t1 / length) * dt * Magnitude(emitterVelocity);
    else if (b >= a)
        amount = rate(b / length) * (b - a);
    else
        amount = rate(b / length) * b + rate(1.0f) * (length - a);

    // An amount of 4 gives an interval of 0.25; the fallback of 1 avoids dividing by zero when
    // nothing is emitted.
    state.interval = amount >= 1e-4f ? 1.0f / amount : 1.0f;
    // The carry lets low rates emit at all: 0.7 carried plus 0.6 makes 1.3, so one particle is
    // emitted and about 0.3 stays for the next call.
    state.carry += amount;
    // A rate beyond any buffer's reach is cut where an int still holds it.
    const float whole = std::min(std::trunc(state.carry), 1.0e9f);
    state.carry -= whole;
    int count = int(whole);
    // Taken before the bursts are added, so they are not spread: 3 from the rate and a burst of 30
    // return 33 with a spread count of 3.
    outSpreadCount = count;
    if (!overDistance)
    {
        // The extra 1e-4 lets a burst placed exactly at the cycle's end fire.
        if (b >= a)
            count += CountBursts(a, b);
        else
            count += CountBursts(0.0f, b) + CountBursts(a, length + 1e-4f);
    }
    return count;
}

// The Transfer templates are defined in this source file, so their instantiations have to be made
// here for other files to link against.
VORNA_INSTANTIATE_TRANSFER(InitialModule);
VORNA_INSTANTIATE_TRANSFER(EmissionModule);

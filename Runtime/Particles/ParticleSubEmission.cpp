/*
 * Works out where and how many particles a parent particle spawns in its sub-emitters, and packs
 * each batch into one record. For a collision or death, EmitEventSubEmissions calls
 * EmitSubEmitterParticles for each record of that kind; the batch then goes straight to the
 * sub-emitter or into the parent's queue, depending on state.updateInJob.
 * ComputeSubEmitterOrientation separately turns a velocity into a rotation.
 */
#include "Runtime/Particles/ParticleSubEmission.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystem.h"

namespace
{
constexpr float kEventWindow = 0.0001f;
constexpr float kEventLimit = 1.0f;
constexpr float kMinOrientedSpeed = 0.00001f;
}  // namespace

Matrix4x4f ComputeSubEmitterOrientation(const Vector3f& velocity)
{
    Matrix4x4f m;
    m.SetIdentity();
    const float length = Magnitude(velocity);
    // The negated comparison also catches a NaN length, which would otherwise reach the division.
    if (!(length > kMinOrientedSpeed))
        return m;
    const Vector3f forward = velocity / length;
    const float w = std::fabs(forward.z);
    // The hint leaves the z axis as forward nears it. Forward (0, 0, 1) gives w = 1 and hint +y,
    // so right is +x and up is +y; forward (1, 0, 0) gives w = 0 and hint +z, so right is +y and
    // up is +z.
    const Vector3f hint = Vector3f(0.0f, 0.0f, 1.0f) * (1.0f - w) + Vector3f(0.0f, 1.0f, 0.0f) * w;
    Vector3f right = Cross(hint, forward);
    const float rightLength = Magnitude(right);
    if (!(rightLength > 0.0f))
        return m;  // only a direction along the hint itself, which the blend never gives
    right = right / rightLength;
    const Vector3f up = Cross(forward, right);
    const Vector3f axes[3] = {right, up, forward};
    for (int column = 0; column < 3; ++column)
    {
        m.Get(0, column) = axes[column].x;
        m.Get(1, column) = axes[column].y;
        m.Get(2, column) = axes[column].z;
    }
    return m;
}

void EmitSubEmitterParticles(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state,
                             const ParticleBuffer& buffer, const SubEmitterData& record, int kind, int index,
                             size_t i, float t0, float dt, float limit, ParticleEmissionState& emission)
{
    if (record.system == nullptr)
        return;
    Vector3f position = buffer.position[i];
    Vector3f velocity = buffer.velocity[i] + buffer.moduleVelocity[i];
    if (settings.moveWithTransform)
    {
        // With moveWithTransform the buffer is in local space, but the spawn record is in world
        // space.
        position = state.localToWorld.MultiplyPoint3(position);
        velocity = state.localToWorld.MultiplyVector3(velocity);
    }
    int spread = 0;
    const int count = record.emission.ComputeEmissionCount(emission, velocity, t0, std::min(t0 + dt, limit), dt,
                                                           limit, spread);
    if (count <= 0)
        return;
    QueuedSubEmission spawn;
    // Copied after the count, so the record carries the state as ComputeEmissionCount left it.
    spawn.emission = emission;
    spawn.position = position;
    spawn.velocity = velocity;
    spawn.kind = kind;
    spawn.index = index;
    spawn.count = count;
    spawn.spreadCount = spread;
    spawn.step = dt;
    spawn.time = t0;
    spawn.age = 0.0f;
    if (!state.updateInJob)
    {
        record.system->EmitQueuedSubEmission(spawn, true);
        return;
    }
    // The queue was sized on the main thread; a job never grows it.
    if (state.queuedSubEmissions.size() < state.queuedSubEmissionCapacity)
        state.queuedSubEmissions.PushBack(spawn);
}

void EmitEventSubEmissions(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state,
                           const ParticleBuffer& buffer, int kind, size_t i)
{
    for (int j = 0; j < state.subEmitterDataCount[kind]; ++j)
    {
        // A new state for each record keeps one event's emission carry out of the next.
        ParticleEmissionState fresh;
        EmitSubEmitterParticles(settings, state, buffer, state.subEmitterData[kind][j], kind, j, i, 0.0f,
                                kEventWindow, kEventLimit, fresh);
    }
}

void KillParticleWithSubEmissions(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state,
                                  ParticleBuffer& buffer, size_t i, size_t& count)
{
    // The spawns read slot i, so they must come before the copy overwrites it. With count 5 and i
    // = 1, particle 4 lands in slot 1 and count becomes 4, so a loop has to look at slot 1 again.
    // count must be at least 1, because count - 1 is unsigned and would wrap.
    EmitEventSubEmissions(settings, state, buffer, SubModule::kDeath, i);
    buffer.Copy(i, count - 1);
    --count;
}

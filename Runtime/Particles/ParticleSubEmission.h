#pragma once
// What carries a parent particle's spawn into a sub-emitter: the count from
// the sub-emitter's emission settings, queued inside a job or emitted at
// once, and the removal of a dead particle with its death spawns.
#include <cstddef>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Particles/ParticleSystemState.h"

class ParticleBuffer;

/// Counts what particle i spawns in the record's sub-emitter over the
/// window (t0, min(t0 + dt, limit)) and, when that is at least one, emits it
/// into the sub-emitter's staging buffer (an update outside a job) or
/// appends it to the parent's queue while the queue has room (inside a job;
/// a full queue drops it). emission is the count's running state.
void EmitSubEmitterParticles(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state,
                             const ParticleBuffer& buffer, const SubEmitterData& record, int kind, int index,
                             size_t i, float t0, float dt, float limit, ParticleEmissionState& emission);
/// The collision or death spawns of particle i: every record of the kind,
/// with the bursts at time 0 of its emission settings.
void EmitEventSubEmissions(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state,
                           const ParticleBuffer& buffer, int kind, size_t i);
/// Particle i's death spawns, then the last particle copied over it; count
/// is the running particle count, lowered by one.
void KillParticleWithSubEmissions(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state,
                                  ParticleBuffer& buffer, size_t i, size_t& count);
/// The rotation that turns +z into the direction of velocity, its up hint
/// blending from +z towards +y as the direction nears the z axis; the
/// identity for a velocity not longer than 0.00001.
Matrix4x4f ComputeSubEmitterOrientation(const Vector3f& velocity);

#pragma once
// A particle system's stored main settings and its run-time state.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Particles/Modules/InitialModule.h"

class ParticleSystem;

/// The stored settings, in stored order; Clamp runs after every transfer.
struct ParticleSystemSettings
{
    float lengthInSec = 5.0f;       // "lengthInSec": the cycle, 0.1 to 100000 s
    float startDelay = 0.0f;        // "startDelay"
    float speed = 1.0f;             // "speed": playback rate
    uint32_t randomSeed = 0;        // "randomSeed": 0 takes the shared seed counter's next value
    bool looping = true;            // "looping"
    bool prewarm = false;           // "prewarm": only together with looping
    bool playOnAwake = true;        // "playOnAwake"
    bool moveWithTransform = true;  // "moveWithTransform": simulate in the transform's local space

    /// "lengthInSec" into [0.1, 100000] (NaN gives 0.1); "startDelay" and
    /// "speed" that are not above 0 become 0.
    void Clamp();
};

/// One wind zone as the external-forces module sees it this frame, taken on
/// the main thread so that no worker reads scene components.
struct ParticleWindZoneSnapshot
{
    Vector3f position;
    Vector3f direction;  // the zone's z axis, not normalized
    int32_t mode = 0;    // 0 directional, 1 spherical
    float radius = 0.0f;
    float strength = 0.0f;
};

/// normal·x + distance = 0 on the plane.
struct ParticleCollisionPlane
{
    Vector3f normal;
    float distance = 0.0f;
};

/// The label of the per-frame sub-emitter data and of the queued
/// sub-emissions, which are rebuilt and released every frame.
inline constexpr int kParticleSubEmitterDataLabel = kMemParticles;

/// One sub-emitter of a parent for one update. The emission settings are
/// the parent's own copy: the parent's job evaluates their curves while the
/// sub-emitter's job may evaluate its own (curve caches are not shared
/// across threads).
struct SubEmitterData
{
    EmissionModule emission;
    ParticleSystem* system = nullptr;
    float startDelay = 0.0f;    // birth only
    float emissionSpan = 0.0f;  // birth only: "lengthInSec", or the largest float when it loops
};

/// A spawn counted inside a job, replayed into the sub-emitter on the main
/// thread after the job.
struct QueuedSubEmission
{
    ParticleEmissionState emission;
    Vector3f position;  // world space
    Vector3f velocity;  // world space
    int32_t kind = 0;   // 0 birth, 1 collision, 2 death
    int32_t index = 0;  // position in the kind's resolved list
    int32_t count = 0;
    int32_t spreadCount = 0;
    float step = 0.0f;
    float time = 0.0f;
    float age = 0.0f;   // grows with the parent's steps after the spawn
};

inline constexpr int kSubEmitterKinds = 3;
inline constexpr int kSubEmittersPerKind = 2;
/// The queue never holds more records than this, whatever the estimate.
inline constexpr size_t kMaxQueuedSubEmissions = 1024;

/// Not stored.
struct ParticleSystemRuntimeState
{
    static Matrix4x4f IdentityMatrix()
    {
        Matrix4x4f m;
        m.SetIdentity();
        return m;
    }

    float pendingTime = 0.0f;       // time handed to the system, not yet consumed by whole steps
    float delayRemaining = 0.0f;    // start delay still to wait
    bool playing = false;
    bool stopped = true;            // the next Play restarts from the beginning
    bool stopEmitting = false;      // no new particles; stops once they are gone
    int32_t rayBudget = 0;          // ray casts the collision module may make in this update
    int32_t nextRayStart = 0;       // where the budgeted casts resume
    bool isSubEmitter = false;      // another system feeds this one
    bool updateInJob = false;
    bool supportsProcedural = true; // the settings allow the closed-form simulation
    bool proceduralBlocked = false; // the closed-form simulation is not allowed for now
    bool culled = false;            // a procedural system cleared while invisible
    double cullTime = 0.0;          // the time manager's time when it was culled
    int32_t cycleCount = 0;
    Matrix4x4f localToWorld = IdentityMatrix();  // world position and rotation, no scale
    Matrix4x4f worldToLocal = IdentityMatrix();  // its inverse, set on first use
    Vector3f emitterVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f emitterScale = Vector3f(1.0f, 1.0f, 1.0f);
    /// The physics world's gravity, read on the main thread when the update
    /// is prepared: the update's job must not read the physics manager while
    /// scripts may set it.
    Vector3f worldGravity = Vector3f(0.0f, 0.0f, 0.0f);
    MinMaxAABB bounds{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)};  // simulation space
    float cycleTime = 0.0f;         // 0 to "lengthInSec"
    dynamic_array<ParticleWindZoneSnapshot> windZones{kMemParticles};
    dynamic_array<ParticleCollisionPlane> collisionPlanes{kMemParticles};
    dynamic_array<ParticleEmissionRequest> emissionRequests{kMemDynamicArray};
    ParticleEmissionState emissionState;
    /// The resolved sub-emitters of each kind, built by the preparation and
    /// released by the finishing step (or a reset).
    SubEmitterData subEmitterData[kSubEmitterKinds][kSubEmittersPerKind];
    int32_t subEmitterDataCount[kSubEmitterKinds] = {0, 0, 0};
    dynamic_array<QueuedSubEmission> queuedSubEmissions{kParticleSubEmitterDataLabel};
    size_t queuedSubEmissionCapacity = 0;  // records the queue takes this update

    void ReleaseSubEmitterData()
    {
        // Only the slots the last set-up filled hold copies: a fresh record
        // builds a whole emission module, too dear for every slot twice a
        // frame in every system.
        for (int kind = 0; kind < kSubEmitterKinds; ++kind)
        {
            for (int j = 0; j < subEmitterDataCount[kind]; ++j)
                subEmitterData[kind][j] = SubEmitterData();
            subEmitterDataCount[kind] = 0;
        }
        queuedSubEmissions.Clear();
        queuedSubEmissionCapacity = 0;
    }
};

/// The matrix that brings a module's vectors into simulation space: the
/// state's localToWorld for a local module in a world simulation, worldToLocal
/// for a world module in a local one. False (outMatrix untouched) when the
/// spaces agree and nothing is converted.
inline bool GetModuleToSimulationMatrix(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                                        bool inWorldSpace, Matrix4x4f& outMatrix)
{
    if (settings.moveWithTransform != inWorldSpace)
        return false;
    outMatrix = inWorldSpace ? state.worldToLocal : state.localToWorld;
    return true;
}

/// The same with its inverse; identities when nothing is converted.
inline bool GetModuleToSimulationMatrices(const ParticleSystemSettings& settings,
                                          const ParticleSystemRuntimeState& state, bool inWorldSpace,
                                          Matrix4x4f& outMatrix, Matrix4x4f& outInverse)
{
    if (settings.moveWithTransform != inWorldSpace)
    {
        outMatrix.SetIdentity();
        outInverse.SetIdentity();
        return false;
    }
    outMatrix = inWorldSpace ? state.worldToLocal : state.localToWorld;
    outInverse = inWorldSpace ? state.localToWorld : state.worldToLocal;
    return true;
}

// A parent system's sub-emitters for one update: their records, the spawns
// a job queues and their replay on the main thread.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "Runtime/Particles/ParticleSubEmission.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Player/TimeManager.h"

namespace
{
// EmitQueuedSubEmission skips its catch-up for steps of this length or shorter: the loop there
// subtracts the step from an age, so a zero step would never end it.
constexpr float kMinSubStep = 0.0001f;
}  // namespace

// Rebuilds the per-kind records from the resolved sub-emitters and returns their total, which
// PrepareUpdate uses to size the spawn queue. It also writes to the run-time state of each
// sub-emitter it finds.
int ParticleSystem::SetupSubEmitterData()
{
    ParticleSystemRuntimeState& state = *m_State;
    state.ReleaseSubEmitterData();
    if (!m_SubModule->GetEnabled())
        return 0;
    int total = 0;
    for (int kind = 0; kind < kSubEmitterKinds; ++kind)
    {
        ParticleSystem* systems[SubModule::kEmittersPerKind];
        const int count = m_SubModule->GetEmitters(kind, systems);
        for (int j = 0; j < count; ++j)
        {
            ParticleSystem& sub = *systems[j];
            SubEmitterData& record = state.subEmitterData[kind][j];
            record.emission = sub.m_EmissionModule;
            record.system = &sub;
            if (kind == SubModule::kBirth)
            {
                record.startDelay = sub.m_Settings->startDelay;
                record.emissionSpan = sub.m_Settings->looping ? FLT_MAX : sub.m_Settings->lengthInSec;
            }
            ParticleSystemRuntimeState& subState = *sub.m_State;
            // A fed system must not emit by itself: with this flag UpdateSteps skips its own
            // emission, and the particles come from the parent's spawns.
            subState.stopEmitting = true;
            subState.proceduralBlocked = true;
            subState.isSubEmitter = true;
        }
        state.subEmitterDataCount[kind] = count;
        total += count;
    }
    return total;
}

// Runs on the sub-emitter, not on the parent that queued the spawn. The world-space spawn is first
// brought into this system's simulation space; with intoStaging the particles wait for
// MergeStagingBuffer and get no catch-up steps here.
void ParticleSystem::EmitQueuedSubEmission(const QueuedSubEmission& spawn, bool intoStaging)
{
    if (spawn.count < 1)
        return;
    const ParticleSystemSettings& settings = *m_Settings;
    const ParticleSystemRuntimeState& state = *m_State;
    Matrix4x4f emitter = ComputeSubEmitterOrientation(spawn.velocity);
    emitter.Get(0, 3) = spawn.position.x;
    emitter.Get(1, 3) = spawn.position.y;
    emitter.Get(2, 3) = spawn.position.z;
    Vector3f velocity = spawn.velocity;
    if (settings.moveWithTransform)
    {
        Matrix4x4f local;
        MultiplyMatrices4x4(state.worldToLocal, emitter, local);
        emitter = local;
        velocity = state.worldToLocal.MultiplyVector3(velocity);
    }
    float time = spawn.time;
    if (settings.looping)
        time = std::fmod(time, settings.lengthInSec);

    ParticleBuffer& buffer = intoStaging ? m_StagingParticles : m_Particles;
    const size_t old = buffer.GetParticleCount();
    const size_t limit = size_t(std::max(m_InitialModule.m_MaxNumParticles, 0));
    // With a limit of 100, 95 particles and a count of 10, newCount is 100 and five start. A full
    // buffer returns below, before Resize could cut it down.
    const size_t newCount = std::min(limit, old + size_t(spawn.count));
    if (newCount <= old)
        return;
    buffer.Resize(newCount);
    StartNewParticles(buffer, old, emitter, velocity, spawn.step, time, spawn.spreadCount, 0.0f, spawn.emission);
    if (old == 0)
        StartAsSubEmitter();
    if (intoStaging)
        return;
    // The parent's steps since the spawn: the new particles catch up.
    const TimeManager* timeManager = GetTimeManager();
    const float h = timeManager ? timeManager->GetFixedDeltaTime() : 0.02f;
    if (!(h > kMinSubStep))
        return;
    // Whole steps only: an age of 0.05 with a step of 0.02 runs two steps and leaves 0.01
    // unsimulated.
    for (float age = spawn.age; age >= h; age -= h)
    {
        // SimulateStep starts at old, so earlier particles are not aged again; once the count is
        // back at old, every new one has died.
        if (m_Particles.GetParticleCount() <= old)
            break;
        SimulateStep(old, h);
    }
}

void ParticleSystem::ProcessQueuedSubEmissions()
{
    ParticleSystemRuntimeState& state = *m_State;
    ParticleSystem* targets[kSubEmitterKinds][SubModule::kEmittersPerKind] = {};
    int counts[kSubEmitterKinds];
    for (int kind = 0; kind < kSubEmitterKinds; ++kind)
        counts[kind] = m_SubModule->GetEmitters(kind, targets[kind]);
    // A copy: a target that is this system itself (or that feeds it back)
    // must not see the queue change under the walk.
    const dynamic_array<QueuedSubEmission> queue(std::move(state.queuedSubEmissions));
    for (const QueuedSubEmission& spawn : queue)
    {
        if (spawn.kind < 0 || spawn.kind >= kSubEmitterKinds || spawn.index < 0 || spawn.index >= counts[spawn.kind])
            continue;
        targets[spawn.kind][spawn.index]->EmitQueuedSubEmission(spawn, false);
    }
    // Whatever reached this queue during the walk is dropped, so a system that feeds itself cannot
    // prolong the replay.
    state.queuedSubEmissions.Clear();
}

// Adds up the running particle count after each expected step, for one sub-emitter. Ten particles,
// three steps and no emission give 10 + 30 + 5 = 45.
size_t ParticleSystem::EstimateSubEmissionCapacity(float t, bool fixedStep) const
{
    const ParticleSystemRuntimeState& state = *m_State;
    const ParticleSystemSettings& settings = *m_Settings;
    const float scaled = t * std::max(0.0f, settings.speed);
    const float h = GetStepLength(scaled, fixedStep);
    const size_t particles = GetParticleCount();
    // The negated comparison also catches NaN, and a zero step must not reach the loop below,
    // which it would never finish.
    if (h > scaled || !(h >= 0.00001f))
        return particles + 5;
    // Counting changes the emission state, so it works on a copy and Update later counts from the
    // real one.
    ParticleEmissionState scratch = state.emissionState;
    const float length = settings.lengthInSec;
    float time = state.cycleTime;
    size_t running = particles;
    size_t sum = 0;
    for (float pending = state.pendingTime + scaled; pending >= h; pending -= h)
    {
        const float from = time;
        time += h;
        if (settings.looping)
        {
            if (time > length)
                time -= length;
        }
        else
        {
            time = std::min(time, length);
        }
        int spread = 0;
        // Deaths are not subtracted, so the running count never shrinks and the estimate leans
        // high.
        running += size_t(std::max(0, m_EmissionModule.ComputeEmissionCount(scratch, state.emitterVelocity, from,
                                                                            time, h, length, spread)));
        sum += running;
        // The queue never takes more than its limit: counting on changes nothing.
        if (running + sum >= kMaxQueuedSubEmissions)
            break;
    }
    return running + sum + 5;
}

// The per-system update: a frame's delta into whole steps that emit, age,
// move and kill particles; the closed-form path of fast-forwards; the bounds.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Particles/ParticleMessages.h"
#include "Runtime/Particles/ParticleSubEmission.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/TimeManager.h"

namespace
{
// GetStepLength splits a longer variable delta into equal steps no longer than this.
constexpr float kMaxStepLength = 0.03f;
// Update does nothing for a step below this, which covers a zero delta.
constexpr float kMinStepLength = 0.00001f;
/// The start-speed random's module constant.
constexpr uint32_t kStartSpeedRandomConstant = 0x96AA4DE3u;

float FixedTimestep()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetFixedDeltaTime() : 0.02f;
}
}  // namespace

// A fixed step ignores t. Otherwise t is divided evenly: 0.1 / 0.03 rounds up to 4, so the step is
// 0.025 and no remainder is left over.
float ParticleSystem::GetStepLength(float t, bool fixedStep)
{
    if (fixedStep)
        return FixedTimestep();
    if (t <= kMaxStepLength)
        return t;
    return t / std::ceil(t / kMaxStepLength);
}

void ParticleSystem::MergeStagingBuffer()
{
    const size_t staged = m_StagingParticles.GetParticleCount();
    if (staged == 0)
        return;
    // The old count is taken before Resize, because it is where the staged particles are written.
    const size_t at = m_Particles.GetParticleCount();
    m_Particles.Resize(at + staged);
    m_Particles.Append(m_StagingParticles, at, m_Particles.HasRotationAxis(),
                       m_Particles.GetSubEmitterAccumulatorCount() > 0);
    m_StagingParticles.Resize(0);
}

// Gathers what the steps will read from outside the system (transform, gravity, renderer settings,
// collision planes, wind zones), so that Update can run in a job afterwards. The sub-emitter
// records must exist before the queue is sized, as their number scales its capacity.
void ParticleSystem::PrepareUpdate(float t, bool fixedStep)
{
    ParticleSystemRuntimeState& state = *m_State;
    Vorna::GameObject* gameObject = GetGameObject();
    if (Transform* transform = gameObject ? gameObject->GetTransform() : nullptr)
    {
        // Read before SetTR overwrites it: the emitter's velocity comes from the distance between
        // the two positions.
        const Vector3f oldPosition = state.localToWorld.GetPosition();
        Vector3f position;
        Quaternionf rotation;
        transform->GetPositionAndRotation(position, rotation);
        state.localToWorld.SetTR(position, rotation);
        InvertMatrix4x4Affine(state.localToWorld, state.worldToLocal);
        state.emitterScale = transform->GetLossyScale();
        // Moving 1 unit in 0.02 s gives 50 units per second. A tiny t would blow the quotient up,
        // so the previous velocity is kept then; a local simulation uses zero because its
        // particles already follow the transform.
        if (state.playing && t > 0.0001f)
            state.emitterVelocity =
                m_Settings->moveWithTransform ? Vector3f(0.0f, 0.0f, 0.0f) : (position - oldPosition) / t;
    }
    MergeStagingBuffer();
    IPhysics* physics = GetPhysicsModule();
    state.worldGravity = physics ? physics->GetGravity() : Vector3f(0.0f, 0.0f, 0.0f);
    PrepareRendererSettings();
    if (m_PreparedRenderMode == kParticleRenderMesh)
        ParticleSystemRenderer::EnableRotationAxes(*this, true);

    // Both buffers get the array, since staged particles are later appended to the main buffer.
    // AgeAndIntegrate turns particles only when it is present.
    if ((m_RotationModule->GetEnabled() || m_RotationBySpeedModule->GetEnabled()) &&
        !m_Particles.HasAngularVelocity())
    {
        m_Particles.EnableAngularVelocity();
        m_StagingParticles.EnableAngularVelocity();
    }
    // Counts the references that are set, by instance id and without resolving them.
    int birthEmitters = 0;
    for (const PPtr<ParticleSystem>& reference : m_SubModule->m_SubEmitters[SubModule::kBirth])
        if (reference.GetInstanceId() != 0)
            ++birthEmitters;
    if (m_SubModule->GetEnabled() && birthEmitters > 0)
    {
        m_Particles.SetSubEmitterAccumulatorCount(birthEmitters);
        m_StagingParticles.SetSubEmitterAccumulatorCount(birthEmitters);
    }
    const int subEmitters = SetupSubEmitterData();
    if (state.updateInJob)
    {
        state.queuedSubEmissions.Clear();
        const size_t estimate = subEmitters > 0 ? EstimateSubEmissionCapacity(t, fixedStep) : 0;
        // Two sub-emitters with an estimate of 300 reserve 600 records; six would need 1800 and
        // are cut to 1024. Limiting the estimate first keeps the product small.
        const size_t capacity =
            std::min(kMaxQueuedSubEmissions, size_t(subEmitters) * std::min(estimate, kMaxQueuedSubEmissions));
        // The job appends without growing the queue: what finds no room is dropped.
        state.queuedSubEmissionCapacity = state.queuedSubEmissions.Reserve(capacity) ? capacity : 0;
    }
    if (m_CollisionModule->GetEnabled())
        CollisionModule::PreparePlanes(*m_CollisionModule, *m_Settings, state);
    if (m_ExternalForcesModule->GetEnabled())
        ExternalForcesModule::PrepareWindZones(*m_Settings, state);
}

// Turns the delta into pending time and spends it in whole steps. On the procedural path the steps
// only record and age emission requests, and the particles are then rebuilt from them; the bounds
// come last, from the final particles.
void ParticleSystem::Update(float t, bool fixedStep, bool procedural, int rays)
{
    ParticleSystemRuntimeState& state = *m_State;
    state.rayBudget = rays;
    const float scaled = t * std::max(0.0f, m_Settings->speed);
    const float h = GetStepLength(scaled, fixedStep);
    // Written as a negation so that NaN also returns. The bounds are then left as they were.
    if (!(h >= kMinStepLength))
        return;
    if (state.playing)
    {
        // Time that does not fill a step stays for the next update: 0.05 pending with a step of
        // 0.02 runs two steps and keeps 0.01.
        state.pendingTime += scaled;
        if (m_EmissionModule.EmitsOverDistance() && m_EmissionModule.GetEnabled() && !state.stopEmitting)
        {
            // Distance emission counts once per update, before the steps.
            const float length = m_Settings->lengthInSec;
            // In a looping cycle of 5 s, a cycle time of 4.9 with 0.3 pending ends at 0.2; without
            // looping it stops at 5.
            float to = state.cycleTime + state.pendingTime;
            to = m_Settings->looping ? std::fmod(to, length) : std::min(to, length);
            int spread = 0;
            const int count = m_EmissionModule.ComputeEmissionCount(state.emissionState, state.emitterVelocity,
                                                                    state.cycleTime, to, scaled, length, spread);
            EmitBatch(to, scaled, spread, count, 0.0f);
        }
        UpdateSteps(h, procedural);
        if (procedural)
            BuildProceduralParticles();
    }
    UpdateBounds();
}

// Called at the start of a step, so spawns already queued grow older by it while those the step
// itself queues do not. EmitQueuedSubEmission later turns that age into catch-up steps.
void ParticleSystem::AdvanceCycleTime(float h)
{
    ParticleSystemRuntimeState& state = *m_State;
    const float length = m_Settings->lengthInSec;
    state.cycleTime += h;
    for (QueuedSubEmission& spawn : state.queuedSubEmissions)
        spawn.age += h;
    if (m_Settings->looping)
    {
        // A time exactly at the length does not wrap yet. With a length of 5, 4.99 plus 0.02
        // becomes 0.01 and the cycle count goes up by one.
        if (state.cycleTime > length)
        {
            state.cycleTime -= length;
            ++state.cycleCount;
        }
    }
    else
    {
        state.cycleTime = std::min(state.cycleTime, length);
    }
}

void ParticleSystem::UpdateSteps(float h, bool procedural)
{
    ParticleSystemRuntimeState& state = *m_State;
    if (state.delayRemaining > 0.0f)
    {
        // Both results need the value from before the subtraction: 0.05 pending against a delay of
        // 0.03 leaves 0.02 to simulate and no delay.
        const float pending = state.pendingTime;
        state.pendingTime = std::max(0.0f, pending - state.delayRemaining);
        state.delayRemaining = std::max(0.0f, state.delayRemaining - pending);
    }
    if (state.pendingTime < h)
        return;
    const bool emitsOverTime = m_EmissionModule.GetEnabled() && !m_EmissionModule.EmitsOverDistance();
    // The number of steps that follow the first one: 0.05 pending with a step of 0.02 gives 1, so
    // remaining is 1 and then 0. StartNewParticles uses it to place particles of a moving emitter.
    const float steps = std::floor(state.pendingTime / h) - 1.0f;
    for (int j = 0; state.pendingTime >= h; ++j)
    {
        // Taken before the advance, so from and to enclose this step; from is the larger one when
        // a looping cycle wraps.
        const float from = state.cycleTime;
        AdvanceCycleTime(h);
        const float to = state.cycleTime;
        const float remaining = steps - float(j);
        // Set before the emission below, so the step that reaches the end of a non-looping cycle
        // emits nothing over time, while existing particles are still simulated.
        if (!m_Settings->looping && state.cycleTime >= m_Settings->lengthInSec)
        {
            state.stopped = true;
            state.stopEmitting = true;
        }
        if (procedural)
        {
            // Ageing comes before emission on both paths: a request queued in this step keeps age
            // 0 until the next one, and new particles get their share of the step in
            // StartNewParticles instead.
            for (ParticleEmissionRequest& request : state.emissionRequests)
                request.age += h;
        }
        else
        {
            SimulateStep(0, h);
        }
        if (emitsOverTime && !state.stopEmitting)
        {
            int spread = 0;
            const int count = m_EmissionModule.ComputeEmissionCount(state.emissionState, state.emitterVelocity, from,
                                                                    to, h, m_Settings->lengthInSec, spread);
            if (procedural)
                QueueEmissionRequest(to, h, spread, count);
            else
                EmitBatch(to, h, spread, count, remaining);
        }
        state.pendingTime -= h;
        // Particles staged during this step join the main buffer now, so the next step simulates
        // them too.
        MergeStagingBuffer();
        // The external-forces module looks its wind zones up by the bounds.
        if (!procedural && state.pendingTime >= h && m_ExternalForcesModule->GetEnabled())
            UpdateBounds();
    }
}

// Works on [first, end) only, so it serves a whole step as well as a single new particle with a
// partial dt. The order matters: the clamp follows the velocity and force modules and so sees what
// they have done.
void ParticleSystem::UpdateModules(ParticleBuffer& buffer, size_t first, size_t end, float dt)
{
    const ParticleSystemSettings& settings = *m_Settings;
    const ParticleSystemRuntimeState& state = *m_State;
    m_InitialModule.Update(settings, state, buffer, first, end, dt);
    if (m_RotationModule->GetEnabled())
        m_RotationModule->Update(settings, state, buffer, first, end);
    if (m_VelocityModule->GetEnabled())
        m_VelocityModule->Update(settings, state, buffer, first, end);
    if (m_ForceModule->GetEnabled())
        m_ForceModule->Update(settings, state, buffer, first, end, dt);
    if (m_ExternalForcesModule->GetEnabled())
        m_ExternalForcesModule->Update(settings, state, buffer, first, end, dt);
    if (m_ClampVelocityModule->GetEnabled())
        m_ClampVelocityModule->Update(settings, state, buffer, first, end);
    // Last: it reads the speed this step's velocity passes left.
    if (m_RotationBySpeedModule->GetEnabled())
        m_RotationBySpeedModule->Update(settings, state, buffer, first, end);
}

// The count is passed by reference and shrinks with the kill; the buffer keeps its size until the
// caller resizes it, so loops must test against the count.
void ParticleSystem::KillParticle(ParticleBuffer& buffer, size_t i, size_t& count)
{
    KillParticleWithSubEmissions(*m_Settings, *m_State, buffer, i, count);
}

// Runs after AgeAndIntegrate has resized the buffer, so the particle count read here leaves out
// those that died in this step.
void ParticleSystem::UpdateLateModules(size_t first, float dt)
{
    if (m_SubModule->GetEnabled())
        SubModule::UpdateBirth(*m_Settings, *m_State, m_Particles, first, m_Particles.GetParticleCount(), dt);
    if (m_CollisionModule->GetEnabled())
        m_CollisionModule->Update(*m_Settings, *m_State, m_Particles, first, dt);
}

void ParticleSystem::AgeAndIntegrate(size_t first, float dt)
{
    // One pass: a survivor moves as soon as it is known to survive, and the
    // particle copied into a dead one's place is examined (and moved) in
    // its turn, so every survivor moves once, as after a separate pass.
    ParticleBuffer& p = m_Particles;
    size_t count = p.GetParticleCount();
    const bool spins = p.HasAngularVelocity();
    for (size_t i = first; i < count;)
    {
        float& lifetime = p.lifetime[i];
        lifetime -= dt;
        // Strictly below: a lifetime of exactly 0 lives through this step.
        if (lifetime < 0.0f)
        {
            // No increment after a kill: with i at 2 and five particles, the count becomes 4 and
            // slot 2 is looked at again with the particle moved into it.
            KillParticle(p, i, count);
            continue;
        }
        // A particle travels by its own velocity plus the part the modules keep separately in
        // moduleVelocity.
        p.position[i] += dt * (p.velocity[i] + p.moduleVelocity[i]);
        if (spins)
            p.rotation[i] += dt * p.angularVelocity[i];
        ++i;
    }
    // Cuts off the slots behind the survivors, which the kills have emptied.
    p.Resize(count);
}

// One step for the particles from first on: modules set the velocities, integration uses them, and
// birth sub-emitters and collision see the moved survivors. UpdateSteps passes 0; a sub-emission's
// catch-up passes the index of its first new particle.
void ParticleSystem::SimulateStep(size_t first, float dt)
{
    UpdateModules(m_Particles, first, m_Particles.GetParticleCount(), dt);
    AgeAndIntegrate(first, dt);
    UpdateLateModules(first, dt);
}

void ParticleSystem::EmitBatch(float time, float step, int spreadCount, int count, float remaining)
{
    if (count <= 0)
        return;
    const size_t old = m_Particles.GetParticleCount();
    const size_t limit = size_t(std::max(m_InitialModule.m_MaxNumParticles, 0));
    const size_t newCount = std::min(limit, old + size_t(count));
    // If the maximum was lowered below the present count, Resize cuts the buffer: a limit of 50
    // with 80 particles gives newCount 50 and first 50, so nothing starts and no index passes the
    // end.
    const size_t first = std::min(old, newCount);
    m_Particles.Resize(newCount);
    // A local simulation emits around its own origin; a world simulation needs the transform's
    // position and rotation.
    Matrix4x4f emitter;
    if (m_Settings->moveWithTransform)
        emitter.SetIdentity();
    else
        emitter = m_State->localToWorld;
    StartNewParticles(m_Particles, first, emitter, m_State->emitterVelocity, step, time, spreadCount, remaining,
                      m_State->emissionState);
}

// Starts the particles from first to the end of the buffer, which the caller has already enlarged.
// Each one is then advanced on its own by the part of the step it has already lived, and may die
// within it.
void ParticleSystem::StartNewParticles(ParticleBuffer& buffer, size_t first, const Matrix4x4f& emitter,
                                       const Vector3f& emitterVelocity, float step, float time, int spreadCount,
                                       float remaining, const ParticleEmissionState& emission)
{
    m_InitialModule.StartParticles(*m_Settings, buffer, emitter, first, time);
    if (m_ShapeModule.GetEnabled())
        m_ShapeModule.StartParticles(*m_Settings, *m_State, buffer, emitter, first, time);

    const float nt = time / m_Settings->lengthInSec;
    const Vector3f inherited = emitterVelocity * m_InitialModule.m_InheritVelocity;
    size_t count = buffer.GetParticleCount();
    for (size_t i = first; i < count; ++i)
    {
        // The random value depends only on the particle's seed and the constant, so
        // BuildProceduralParticles finds the same speed for the same seed.
        const float speed = m_InitialModule.m_StartSpeed.Evaluate(nt, ParticleUnitRandom(buffer.seed[i], kStartSpeedRandomConstant));
        buffer.velocity[i] = buffer.velocity[i] * speed + inherited;
    }

    // Rate particles are spread back over the step they were counted in;
    // the emission matrix is the transform at the end of the update, so a
    // moving emitter leaves each behind by its share of the steps to come.
    for (size_t i = first; i < count;)
    {
        // The first spreadCount particles are spread over the step. With a carry of 0.5 and an
        // interval of 0.25 the fractions are 0.125, 0.375 and so on; the rest get 0 and start at
        // the step's end.
        const size_t k = i - first;
        float f = 0.0f;
        if (k < size_t(std::max(spreadCount, 0)))
            f = std::clamp((float(k) + emission.carry) * emission.interval, 0.0f, 1.0f);
        const float age = f * step;
        // Modules run before the move below, so the velocity it uses already includes their effect
        // over this particle's age.
        UpdateModules(buffer, i, i + 1, age);
        // With f at 0.5, one step remaining, a step of 0.02 and an emitter speed of 10, the
        // particle is set back by 10 * 0.03 = 0.3.
        buffer.position[i] -= emitterVelocity * ((f + remaining) * step);
        buffer.lifetime[i] -= age;
        // A lifetime shorter than the particle's share of the step ends here; the particle that
        // takes the slot is then handled with the same k.
        if (buffer.lifetime[i] < 0.0f)
        {
            KillParticle(buffer, i, count);
            continue;
        }
        buffer.position[i] += (buffer.velocity[i] + buffer.moduleVelocity[i]) * (f * step);
        if (buffer.HasAngularVelocity())
            buffer.rotation[i] += buffer.angularVelocity[i] * (f * step);
        if (m_SubModule->GetEnabled())
            SubModule::UpdateBirth(*m_Settings, *m_State, buffer, i, i + 1, age);
        ++i;
    }
    buffer.Resize(count);
}

// --- The closed form ---

void ParticleSystem::QueueEmissionRequest(float time, float step, int spreadCount, int count)
{
    dynamic_array<ParticleEmissionRequest>& requests = m_State->emissionRequests;
    // Summed in 64 bits so that adding many 32-bit counts cannot overflow.
    int64_t pending = 0;
    for (const ParticleEmissionRequest& request : requests)
        pending += request.count;
    // With a maximum of 100, 90 already requested and a count of 30, the new request gets 10. A
    // zero or negative count adds nothing and returns below.
    const int64_t allowed = std::min<int64_t>(m_InitialModule.m_MaxNumParticles, pending + count);
    if (allowed <= pending)
        return;
    ParticleEmissionRequest request;
    request.time = time;
    request.age = 0.0f;
    request.spreadOffset = m_State->emissionState.carry;
    // The interval is a fraction of a step; multiplied by the step it becomes seconds, which
    // BuildProceduralParticles adds to the request's age.
    request.spreadInterval = m_State->emissionState.interval * step;
    request.count = int32_t(allowed - pending);
    request.spreadCount = spreadCount;
    requests.PushBack(request);
}

void ParticleSystem::BuildProceduralParticles()
{
    ParticleBuffer& p = m_Particles;
    // Nothing is carried over from the previous build: each particle is computed anew from its
    // request and age, so the cost does not depend on how many steps were skipped.
    p.Resize(0);
    dynamic_array<ParticleEmissionRequest>& requests = m_State->emissionRequests;
    const Vector3f g = m_InitialModule.GetGravity(*m_Settings, *m_State);
    for (size_t r = 0; r < requests.size();)
    {
        const ParticleEmissionRequest request = requests[r];
        const size_t first = p.GetParticleCount();
        m_InitialModule.StartParticlesFromRequest(*m_Settings, *m_State, p, request);
        if (m_ShapeModule.GetEnabled())
        {
            Matrix4x4f emitter;
            if (m_Settings->moveWithTransform)
                emitter.SetIdentity();
            else
                emitter = m_State->localToWorld;
            m_ShapeModule.StartParticles(*m_Settings, *m_State, p, emitter, first, request.time);
        }
        const size_t end = p.GetParticleCount();
        // A request that yields no particles is dropped by moving the last one into its place. The
        // index stays, because the moved request has not been handled yet; the order of requests
        // is not kept.
        if (end == first)
        {
            requests[r] = requests.back();
            requests.PopBack();
            continue;
        }
        const float nt = request.time / m_Settings->lengthInSec;
        for (size_t i = first; i < end; ++i)
        {
            const size_t t = i - first;
            const float speed =
                m_InitialModule.m_StartSpeed.Evaluate(nt, ParticleUnitRandom(p.seed[i], kStartSpeedRandomConstant));
            p.velocity[i] = p.velocity[i] * speed + m_State->emitterVelocity * m_InitialModule.m_InheritVelocity;
            // With a request age of 0.04, an offset of 0.5 and an interval of 0.005, the second
            // particle is 0.04 + 1.5 * 0.005 = 0.0475 s old.
            const float age = t < size_t(std::max(request.spreadCount, 0))
                                  ? request.age + (float(t) + request.spreadOffset) * request.spreadInterval
                                  : request.age;
            // The position must use the start velocity, so it comes before the velocity update. A
            // speed of 5 against a gravity of -10 for 2 s gives 10 - 20 = -10, and a velocity of
            // -15.
            p.position[i] += age * p.velocity[i] + (0.5f * age * age) * g;
            p.velocity[i] += age * g;
        }
        ++r;
    }
    // These run once over the whole buffer, after each request's particles have their start
    // values.
    if (m_RotationModule->GetEnabled())
        m_RotationModule->UpdateProcedural(*m_State, p);
    if (m_VelocityModule->GetEnabled())
        m_VelocityModule->UpdateProcedural(*m_Settings, *m_State, p);
    if (m_ForceModule->GetEnabled())
        m_ForceModule->UpdateProcedural(*m_Settings, *m_State, p);
}

// --- Fast-forward ---

float ParticleSystem::LongestSubEmitterChain(float a) const
{
    // The path starts with this system, so a sub-emitter that refers back to it is skipped.
    dynamic_array<const ParticleSystem*> path(kMemTempAlloc);
    path.PushBack(this);
    return LongestSubEmitterChain(a, path);
}

// Depth-first search for the longest sum of maximum lifetimes, where a is the sum so far.
// Lifetimes of 2, 3 and 1 along a chain give 6.
float ParticleSystem::LongestSubEmitterChain(float a, dynamic_array<const ParticleSystem*>& path) const
{
    float longest = a;
    for (const auto& kind : m_SubModule->m_SubEmitters)
        for (const PPtr<ParticleSystem>& reference : kind)
        {
            const ParticleSystem* sub = reference.Dereference();
            // Only systems on the current chain are skipped, which ends cycles. PopBack below lets
            // a system shared by two branches count in both.
            if (!sub || std::find(path.begin(), path.end(), sub) != path.end())
                continue;
            const float b = a + sub->m_InitialModule.m_StartLifetime.GetRange().second;
            path.PushBack(sub);
            longest = std::max({longest, b, sub->LongestSubEmitterChain(b, path)});
            path.PopBack();
        }
    return longest;
}

// Finds the last stretch of t that can still affect living particles, so only that window has to
// be simulated. It sets the cycle time and emission carry for the window's start; on false
// outWindow is not written.
bool ParticleSystem::ComputeFastForward(float t, float& outWindow)
{
    ParticleSystemRuntimeState& state = *m_State;
    const ParticleSystemSettings& settings = *m_Settings;
    const float h = FixedTimestep();
    const float length = settings.lengthInSec;
    const float longestLifetime = m_InitialModule.m_StartLifetime.GetRange().second;
    // All particles of a non-looping system are gone by then: a length of 5 and a longest lifetime
    // of 2 give 7, so a t of 8 has nothing to show.
    if (!settings.looping && longestLifetime + length < t)
        return false;
    float lifetime = longestLifetime;
    if (m_SubModule->GetEnabled())
        lifetime = std::max(lifetime, LongestSubEmitterChain(longestLifetime));

    // The part of t that is no whole step goes into the window: with t at 10.01, a step of 0.02
    // and a lifetime of 2, the window is 2.01 and starts at 8.
    const float f = std::fmod(t, h);
    float window = lifetime + f;
    float start = t - window;
    float span;
    float sign = 1.0f;
    if (!settings.prewarm)
    {
        // Without prewarm nothing exists before time 0: a t of 1 with a lifetime of 3 gives a
        // window of 1 starting at 0.
        window = std::min(window, t);
        start = std::max(0.0f, start);
        span = start;
    }
    else
    {
        span = std::fabs(start);
        sign = start < 0.0f ? -1.0f : 1.0f;
        // Into the cycle, as adding the cycle length until it is not
        // negative would, but without adding it where the sum no longer
        // changes (a start far below 0 would never get there).
        if (start < 0.0f)
        {
            // With a length of 5, a start of -2 becomes 3. An exact multiple such as -5 comes out
            // as 5 and is set to 0.
            start = std::fmod(start, length) + length;
            if (start >= length)
                start = 0.0f;
        }
    }
    state.cycleTime = std::fmod(start, length);

    // If adding a step no longer changes the value at either end, the counting loop below would
    // never advance.
    if (!(start + h > start) || !((start + span) + h > start + span))
    {
        LogError(kParticlePrewarmPrecision, GetInstanceId());
        return false;
    }

    // The carry the steps before the window would have left, counted
    // without emitting anything.
    ParticleEmissionState scratch;
    float carry = 0.0f;
    if (start + 0.0001f < start + span)
    {
        int spread = 0;
        for (float s = start; s + h + 0.0001f < start + span; s += h)
            m_EmissionModule.ComputeEmissionCount(scratch, Vector3f(0.0f, 0.0f, 0.0f), std::fmod(s, length),
                                                  std::fmod(s + h, length), h, length, spread);
        carry = scratch.carry;
    }
    // A carry of 0.3 becomes 0.3001, or 0.7001 when the window began before time 0.
    state.emissionState.carry = (sign > 0.0f ? carry : 1.0f - carry) + 0.0001f;
    outWindow = window;
    return true;
}

// --- Bounds and finishing ---

void ParticleSystem::UpdateBounds()
{
    ParticleSystemRuntimeState& state = *m_State;
    const ParticleBuffer& p = m_Particles;
    if (p.GetParticleCount() == 0)
    {
        // Without particles the bounds are a single point at the origin, not an inverted empty
        // box.
        state.bounds = MinMaxAABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
        return;
    }
    // A job reads the renderer's settings as the preparation found them.
    if (!state.updateInJob)
        PrepareRendererSettings();
    MinMaxAABB box;
    if (IsProceduralFor(m_PreparedRenderMode))
    {
        // The closed form is bounded by its extremes rather than by the present particles: with a
        // longest lifetime of 2 and speeds from 1 to 5, the box reaches from the origin to 10
        // along z.
        const float longest = m_InitialModule.m_StartLifetime.GetRange().second;
        const std::pair<float, float> speeds = m_InitialModule.m_StartSpeed.GetRange();
        box = MinMaxAABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
        box.Encapsulate(Vector3f(0.0f, 0.0f, longest * speeds.first));
        box.Encapsulate(Vector3f(0.0f, 0.0f, longest * speeds.second));
        if (m_ShapeModule.GetEnabled())
            m_ShapeModule.CalculateBounds(box, state.emitterScale, longest * speeds.first, longest * speeds.second);
        // Gravity widens the box only towards its own side: -10 on y over 2 s gives -20, which
        // lowers the minimum and leaves the maximum.
        const Vector3f d = (0.5f * longest * longest) * m_InitialModule.GetGravity(*m_Settings, state);
        box.m_Max += Vector3f(std::max(d.x, 0.0f), std::max(d.y, 0.0f), std::max(d.z, 0.0f));
        box.m_Min += Vector3f(std::min(d.x, 0.0f), std::min(d.y, 0.0f), std::min(d.z, 0.0f));
        // Each module's reach adds to both ends: the particles' travels add.
        MinMaxAABB reach;
        if (m_VelocityModule->GetEnabled())
        {
            m_VelocityModule->CalculateBounds(reach, state.localToWorld, longest);
            box.m_Min += reach.m_Min;
            box.m_Max += reach.m_Max;
        }
        if (m_ForceModule->GetEnabled())
        {
            m_ForceModule->CalculateBounds(reach, state.localToWorld, longest);
            box.m_Min += reach.m_Min;
            box.m_Max += reach.m_Max;
        }
    }
    else
    {
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
            box.Encapsulate(p.position[i]);
        // Stretched quads reach back from each particle along its velocity.
        if (m_PreparedRenderMode == kParticleRenderStretched)
            for (size_t i = 0; i < p.GetParticleCount(); ++i)
            {
                const Vector3f v = p.velocity[i] + p.moduleVelocity[i];
                const float speedSquared = SqrMagnitude(v);
                // Nearly still particles are left out, as the division by the speed below would
                // fail at zero. For a speed of 4, scales of 0.1 and 2 and a size of 0.5, the quad
                // reaches back 0.4 + 1 = 1.4.
                if (speedSquared > 0.00001f)
                    box.Encapsulate(p.position[i] - v * (m_PreparedVelocityScale + m_PreparedLengthScale * p.size[i] /
                                                                                       std::sqrt(speedSquared)));
            }
    }
    // Positions are only centres, so the box grows by the largest size the start value and the
    // enabled size modules allow: a size of 2 gives 1.42 on each side.
    float padding = m_InitialModule.m_StartSize.GetRange().second * 0.71f;
    if (m_SizeModule->GetEnabled())
        padding *= m_SizeModule->m_Curve.GetRange().second;
    if (m_SizeBySpeedModule->GetEnabled())
        padding *= m_SizeBySpeedModule->m_Curve.GetRange().second;
    // A curve with a negative maximum would otherwise shrink the box.
    padding = std::max(padding, 0.0f);
    box.m_Min -= Vector3f(padding, padding, padding);
    box.m_Max += Vector3f(padding, padding, padding);
    state.bounds = box;
}

// Copies the stored colours and sizes of [first, end) and lets the modules change the copies, so
// the particles keep their own values and a later evaluation starts from them again.
void ParticleSystem::EvaluateRenderAttributes(ParticleRenderAttributes& attributes, size_t first, size_t end)
{
    const ParticleBuffer& p = m_Particles;
    end = std::min(end, p.GetParticleCount());
    if (first >= end)
        return;
    for (size_t i = first; i < end; ++i)
    {
        attributes.colors[i] = p.color[i];
        attributes.sizes[i] = p.size[i];
    }
    if (m_ColorModule->GetEnabled())
        m_ColorModule->Update(p, attributes.colors, first, end);
    if (m_ColorBySpeedModule->GetEnabled())
        m_ColorBySpeedModule->Update(p, attributes.colors, first, end);
    if (m_SizeModule->GetEnabled())
        m_SizeModule->Update(p, attributes.sizes, first, end);
    if (m_SizeBySpeedModule->GetEnabled())
        m_SizeBySpeedModule->Update(p, attributes.sizes, first, end);
    if (m_UVModule->GetEnabled())
    {
        if (!attributes.sheetFrames)
        {
            // The renderer's storage of one draw: it releases the frames
            // with the other attribute arrays.
            const size_t capacity = std::max(attributes.sheetFrameCapacity, end);
            attributes.sheetFrames = static_cast<float*>(
                GetMemoryManager().AllocateMemory(capacity * sizeof(float), 16, kMemParticles));
            attributes.sheetFrameCapacity = capacity;
            std::fill(attributes.sheetFrames, attributes.sheetFrames + first, 0.0f);
        }
        m_UVModule->Update(p, attributes.sheetFrames, first, end);
    }
    else if (attributes.sheetFrames)
    {
        // Frames left in an existing array are cleared when the module is off, so no old value is
        // drawn.
        std::fill(attributes.sheetFrames + first, attributes.sheetFrames + end, 0.0f);
    }
}

// The queue is replayed first because ReleaseSubEmitterData clears it. Staged particles are merged
// before the renderer collects its bounds.
void ParticleSystem::FinishUpdate()
{
    if (!m_State->queuedSubEmissions.empty())
        ProcessQueuedSubEmissions();
    m_State->ReleaseSubEmitterData();
    CollisionModule::ReleasePlanes(*m_State);
    ExternalForcesModule::ReleaseWindZones(*m_State);
    MergeStagingBuffer();
    if (ParticleSystemRenderer* renderer = FindRenderer())
    {
        MinMaxAABB bounds;
        renderer->CollectBounds(*this, bounds, true);
        renderer->SetLocalBounds(AABB(bounds));
    }
}

// Copies the renderer's settings so that bounds computed in a job need not touch the renderer.
// Without a renderer the mode is -1 and both scales are 0.
void ParticleSystem::PrepareRendererSettings()
{
    const ParticleSystemRenderer* renderer = FindRenderer();
    m_PreparedRenderMode = renderer ? renderer->GetRenderMode() : -1;
    m_PreparedVelocityScale = renderer ? renderer->GetSettings().velocityScale : 0.0f;
    m_PreparedLengthScale = renderer ? renderer->GetSettings().lengthScale : 0.0f;
}

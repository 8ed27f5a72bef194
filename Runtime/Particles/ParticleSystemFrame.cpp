// The frame's particle update: every listed system prepared on the main
// thread, one job each on the scheduler, the finishing steps after the
// jobs, and the frame's world-collision rays shared among the systems.
#include <algorithm>

#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/TimeManager.h"

namespace
{
constexpr float kMinFrameDelta = 0.0001f;
constexpr int kLowCollisionQuality = 2;
/// A low-quality system casts in one frame out of this many plus one.
constexpr int kLowQualityCountdown = 4;

/// The frame's jobs. A group id of -1 is a group the scheduler could not
/// open (or no scheduler): its systems were updated inline.
struct FrameJobs
{
    bool running = false;
    int rayGroup = -1;
    int otherGroup = -1;
};
FrameJobs s_Frame;

int32_t UpdateJob(void* data)
{
    ParticleSystem& system = *static_cast<ParticleSystem*>(data);
    system.Update(system.m_JobDeltaTime, false, false, system.m_RayBudget);
    return 0;
}

bool IsSystemActive(ParticleSystem& system)
{
    Vorna::GameObject* gameObject = system.GetGameObject();
    return gameObject && gameObject->IsActive();
}

int CurrentRaycastBudget()
{
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().particleRaycastBudget : QualitySetting().particleRaycastBudget;
}

/// Shares the frame's rays: high quality casts for every particle, medium
/// and low share the quality level's budget evenly, the rest in list order.
void DistributeRayBudget(std::span<ParticleSystem* const> systems)
{
    auto takesPart = [](ParticleSystem& system) {
        const CollisionModule& collision = system.GetCollisionModule();
        return IsSystemActive(system) && collision.GetEnabled() && collision.m_Type != CollisionModule::kPlanes &&
               system.m_CollisionCountdown == 0;
    };
    auto isSharing = [&takesPart](ParticleSystem& system) {
        return system.GetCollisionModule().m_Quality >= 1 && takesPart(system);
    };
    int sharing = 0;
    for (ParticleSystem* system : systems)
    {
        const CollisionModule& collision = system->GetCollisionModule();
        const int quality = collision.m_Quality;
        if (quality != system->m_LastCollisionQuality)
        {
            system->m_CollisionCountdownReload = system->m_CollisionCountdown =
                quality == kLowCollisionQuality ? kLowQualityCountdown : 0;
            system->m_LastCollisionQuality = quality;
        }
        system->m_RayBudget = 0;
        if (!takesPart(*system))
            continue;
        if (quality == 0)
            system->m_RayBudget = int(system->GetParticleCount());
        else
            ++sharing;
    }
    if (sharing >= 1)
    {
        int budget = CurrentRaycastBudget();
        const int share = std::max(0, budget / sharing);
        for (ParticleSystem* system : systems)
            if (isSharing(*system))
            {
                system->m_RayBudget = std::min(share, int(system->GetParticleCount()));
                budget = std::max(0, budget - system->m_RayBudget);
            }
        for (ParticleSystem* system : systems)
            if (isSharing(*system))
            {
                const int more = std::max(0, std::min(budget, int(system->GetParticleCount()) - system->m_RayBudget));
                system->m_RayBudget += more;
                budget -= more;
            }
    }
    for (ParticleSystem* system : systems)
        system->m_CollisionCountdown =
            system->m_CollisionCountdown == 0 ? system->m_CollisionCountdownReload : system->m_CollisionCountdown - 1;
}

/// Opens a group for count jobs; -1 when there is no scheduler or no free
/// group (the scheduler has logged that).
int BeginGroup(JobScheduler* scheduler, int count)
{
    return scheduler ? scheduler->BeginGroup(count) : -1;
}

void WaitForGroup(JobScheduler* scheduler, int& group)
{
    if (scheduler && group >= 0)
        scheduler->WaitForGroup(group);
    group = -1;
}
}  // namespace

bool ParticleSystem::AreJobsRunning()
{
    return s_Frame.running;
}

void ParticleSystem::BeginUpdateAll()
{
    const TimeManager* time = GetTimeManager();
    BeginUpdateAll(time ? time->GetDeltaTime() : 0.0f);
}

void ParticleSystem::BeginUpdateAll(float deltaTime)
{
    if (!(deltaTime >= kMinFrameDelta))
        return;
    // A second begin without a sync would lose the first frame's groups.
    SyncJobs();
    for (size_t i = 0; i < GetActiveList().size();)
    {
        ParticleSystem& system = *GetActiveList()[i];
        if (!IsSystemActive(system))
        {
            RemoveFromActiveList(system);  // the last system moved into i
            continue;
        }
        system.m_State->updateInJob = true;
        system.PrepareUpdate(deltaTime, false);
        ++i;
    }
    s_Frame.running = true;
    const std::span<ParticleSystem* const> systems = GetActiveList();
    DistributeRayBudget(systems);

    int withRays = 0;
    for (ParticleSystem* system : systems)
        if (system->m_RayBudget > 0)
            ++withRays;
    JobScheduler* scheduler = GetJobScheduler();
    s_Frame.rayGroup = BeginGroup(scheduler, withRays);
    s_Frame.otherGroup = BeginGroup(scheduler, int(systems.size()) - withRays);
    for (ParticleSystem* system : systems)
    {
        system->m_JobDeltaTime = deltaTime;
        const int group = system->m_RayBudget >= 1 ? s_Frame.rayGroup : s_Frame.otherGroup;
        // Without a group the system updates here, on the main thread,
        // rather than being finished without an update.
        if (group < 0 || !scheduler->SubmitJob(group, &UpdateJob, system, nullptr))
            UpdateJob(system);
    }
    // The ray casts finish before the late behaviours run.
    WaitForGroup(scheduler, s_Frame.rayGroup);
}

void ParticleSystem::SyncJobs()
{
    if (!s_Frame.running)
        return;
    WaitForGroup(GetJobScheduler(), s_Frame.otherGroup);
    // No job runs any more: a system changed while the others finish (a
    // sub-emitter starting) must not finish the frame a second time.
    s_Frame.running = false;
    // By index: finishing may start sub-emitters, which join the list.
    for (size_t i = 0; i < GetActiveList().size(); ++i)
    {
        ParticleSystem& system = *GetActiveList()[i];
        system.m_State->updateInJob = false;
        system.FinishUpdate();
    }
}

void ParticleSystem::FinishJobsBeforeChange()
{
    // Scripts may call in during the late behaviours, while this frame's
    // jobs still write the particles; those finish first. Jobs themselves
    // never play, clear or simulate a system.
    if (s_Frame.running && CurrentThreadIsMainThread())
        SyncJobs();
}

void ParticleSystem::EndUpdateAll()
{
    SyncJobs();
    // By index: a message's receiver may destroy systems.
    for (size_t i = 0; i < GetActiveList().size(); ++i)
    {
        ParticleSystem& system = *GetActiveList()[i];
        if (!IsSystemActive(system) || !system.GetCollisionModule().m_CollisionMessages)
            continue;
        ParticleCollisionEventLists& events = system.GetParticles().collisionEvents;
        events.SwapLists();
        events.SendMessages(system);
    }
    for (size_t i = 0; i < GetActiveList().size();)
    {
        ParticleSystem& system = *GetActiveList()[i];
        ParticleSystemRuntimeState& state = system.GetState();
        if (system.GetParticleCount() == 0 && state.playing && state.stopEmitting)
        {
            state.playing = false;
            RemoveFromActiveList(system);
            continue;
        }
        ++i;
    }
}

void InstallParticleFrameEntries()
{
    PlayerLoopHooks& loop = GetPlayerLoopHooks();
    loop.beginParticleSystemUpdate = [] { ParticleSystem::BeginUpdateAll(); };
    loop.endParticleSystemUpdate = &ParticleSystem::EndUpdateAll;
    GetCameraPipelineHooks().syncParticleJobs = &ParticleSystem::SyncJobs;
    SetLevelParticleUpdate([] { ParticleSystem::BeginUpdateAll(); }, &ParticleSystem::EndUpdateAll);
}

void UninstallParticleFrameEntries()
{
    PlayerLoopHooks& loop = GetPlayerLoopHooks();
    loop.beginParticleSystemUpdate = nullptr;
    if (loop.endParticleSystemUpdate == &ParticleSystem::EndUpdateAll)
        loop.endParticleSystemUpdate = nullptr;
    if (GetCameraPipelineHooks().syncParticleJobs == &ParticleSystem::SyncJobs)
        GetCameraPipelineHooks().syncParticleJobs = nullptr;
    SetLevelParticleUpdate(nullptr, nullptr);
}

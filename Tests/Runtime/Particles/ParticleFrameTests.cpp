// The frame's particle update: preparation, the two job groups, the sync,
// the end of the frame, the ray budget, and the entries the frame's callers
// reach it through.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Supplies gravity alone: the mesh calls return null or do nothing. The value is constant here,
// and a subclass below overrides it to watch who asks and to change it between frames.
class GravityOnlyPhysics : public IPhysics
{
public:
    Vector3f GetGravity() override { return Vector3f(0.0f, -9.81f, 0.0f); }
    PhysicsMemoryStream* CookMeshToNewStream(const Mesh&, PhysicsMeshKind) override { return nullptr; }
    PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind, PhysicsMemoryStream&) override { return nullptr; }
    void DeleteMemoryStream(PhysicsMemoryStream*) override {}
    PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh&, PhysicsMeshKind, const Matrix4x4f&, int) override
    {
        return nullptr;
    }
    void ReleaseNxTriangleMesh(PhysicsKitMesh*) override {}
    void ReleaseNxConvexMesh(PhysicsKitMesh*) override {}
};

/// n live particles along x, each with 100 s to live.
void FillBuffer(ParticleBuffer& p, size_t n)
{
    p.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        p.position[i] = Vector3f(float(i), 0.0f, 0.0f);
        p.velocity[i] = Vector3f(0.0f, 1.0f, 0.0f);
        p.moduleVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
        p.rotation[i] = 0.0f;
        p.size[i] = 1.0f;
        p.color[i] = ColorRGBA32(255, 255, 255, 255);
        p.seed[i] = uint32_t(i);
        p.lifetime[i] = p.startLifetime[i] = 100.0f;
    }
}

void FillParticles(ParticleSystem& system, size_t n)
{
    FillBuffer(system.GetParticles(), n);
}

// Quality 0 gets a ray for each particle, 1 shares the frame's budget and 2 casts only on every
// fifth frame, as the tests below expect. The module is set to world collision, the kind the ray
// budget applies to.
void CollideWithTheWorld(ParticleSystem& system, int quality)
{
    CollisionModule& collision = system.GetCollisionModule();
    collision.SetEnabled(true);
    collision.m_Type = CollisionModule::kWorld;
    collision.m_Quality = quality;
}

// Adds a QualitySettings object, which carries the ray budget, to the base fixture and offers
// helpers for playing systems. No job scheduler is created here: a test that wants one picks its
// own number of workers, and the others run without.
class ParticleFrameTest : public ParticleObjectTest
{
protected:
    std::vector<ClassBinding> MoreClassBindings() override { return {GetQualitySettingsClassBinding()}; }

    void SetUp() override
    {
        ParticleObjectTest::SetUp();
        auto* quality = static_cast<QualitySettings*>(
            CreateObjectFromCode(QualitySettings::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        quality->Reset();
        SetManagerByIndex(kQualitySettingsSlot, quality);
        m_Quality = quality;
    }

    void TearDown() override
    {
        // The order matters: a test that stopped between begin and end may leave jobs running, and
        // these may still use the scheduler, the quality settings and the physics module until the
        // sync returns.
        ParticleSystem::SyncJobs();
        DestroyJobScheduler();
        SetManagerByIndex(kQualitySettingsSlot, nullptr);
        SetPhysicsModule(nullptr);
        ParticleObjectTest::TearDown();
    }

    void SetRaycastBudget(int budget)
    {
        m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())].particleRaycastBudget = budget;
    }

    /// Listed and playing, not emitting, with n particles.
    ParticleSystem* MakeListedSystem(const char* name, size_t n = 0)
    {
        // Play mode is off while the system is built and on again before Play. Play comes after
        // the modules are off and the particles are in, so the system joins the list with exactly
        // n particles.
        SetPlayModeActive(false);
        ParticleSystem* system = MakeSystem(name);
        SetPlayModeActive(true);
        system->GetShapeModule().SetEnabled(false);
        system->GetEmissionModule().SetEnabled(false);
        FillParticles(*system, n);
        system->Play(true);
        return system;
    }

    /// One frame of dt: begin and end.
    static void RunFrame(float dt = 0.02f)
    {
        // There is no explicit sync between the two calls, so the end itself has to wait for the
        // jobs.
        ParticleSystem::BeginUpdateAll(dt);
        ParticleSystem::EndUpdateAll();
    }

    QualitySettings* m_Quality = nullptr;
};

TEST_F(ParticleFrameTest, ATinyDeltaStartsNothingAndTheSyncAfterItDoesNothing)
{
    CreateJobScheduler(2);
    ParticleSystem* system = MakeListedSystem("fire", 3);
    FillBuffer(system->GetStagingParticles(), 2);
    system->GetGameObject()->GetTransform()->SetPosition(Vector3f(5, 0, 0));
    // A step of 0.00005 s is too small to count as a frame. The staged particles and the moved
    // transform would reveal a preparation, the lifetimes and the cycle time an update.
    ParticleSystem::BeginUpdateAll(0.00005f);
    EXPECT_FALSE(ParticleSystem::AreJobsRunning());
    // Not prepared: neither the transform taken nor the staging merged.
    EXPECT_EQ(system->GetState().localToWorld.GetPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(system->GetStagingParticles().GetParticleCount(), 2u);
    // Not finished either.
    ParticleSystem::SyncJobs();
    EXPECT_EQ(system->GetStagingParticles().GetParticleCount(), 2u);
    EXPECT_EQ(system->GetParticleCount(), 3u);
    EXPECT_EQ(system->GetParticles().lifetime[0], 100.0f);
    EXPECT_EQ(system->GetState().cycleTime, 0.0f);
    // A real frame prepares, updates and finishes.
    RunFrame(0.02f);
    EXPECT_EQ(system->GetState().localToWorld.GetPosition(), Vector3f(5, 0, 0));
    EXPECT_EQ(system->GetParticleCount(), 5u);
    EXPECT_FLOAT_EQ(system->GetParticles().lifetime[0], 99.98f);
    EXPECT_FALSE(ParticleSystem::AreJobsRunning());
}

TEST_F(ParticleFrameTest, AnInactiveSystemLeavesTheListAndTheOneMovedIntoItsPlaceIsUpdated)
{
    for (int workers : {0, 2})
    {
        SCOPED_TRACE(workers);
        CreateJobScheduler(workers);
        // Listed while its game object is inactive, in first place.
        ParticleSystem* first = MakeListedSystem("first", 1);
        first->GetGameObject()->Deactivate(0);
        ASSERT_EQ(first->GetActiveListIndex(), -1);
        // Deactivating took the system off the list, so it is put back by hand to get an inactive
        // system in first place, the state the preparation has to clean up.
        ParticleSystem::AddToActiveList(*first);
        ParticleSystem* second = MakeListedSystem("second", 1);
        ParticleSystem* third = MakeListedSystem("third", 1);
        ASSERT_EQ(first->GetActiveListIndex(), 0);
        ASSERT_EQ(third->GetActiveListIndex(), 2);
        RunFrame(0.02f);
        // Removing the first entry moves the last into its slot: first, second, third becomes
        // third, second. The loop has to look at index 0 again, or third would miss this frame;
        // its cycle time of 0.02 shows that it did not.
        EXPECT_EQ(first->GetActiveListIndex(), -1);
        EXPECT_EQ(third->GetActiveListIndex(), 0);
        EXPECT_EQ(second->GetActiveListIndex(), 1);
        EXPECT_NEAR(third->GetState().cycleTime, 0.02f, 1e-6f);
        EXPECT_NEAR(second->GetState().cycleTime, 0.02f, 1e-6f);
        EXPECT_EQ(first->GetState().cycleTime, 0.0f);
        // The list has to be empty again before the second pass, which expects its own first
        // system at index 0.
        for (ParticleSystem* system : {first, second, third})
            DestroyObjectHighLevel(system->GetGameObject());
        DestroyJobScheduler();
    }
}

TEST_F(ParticleFrameTest, TheRayBudgetIsSharedEvenlyThenInListOrder)
{
    struct Case
    {
        const char* name;
        int budget;
        std::vector<int> qualities;  // -1: no world collision
        std::vector<size_t> particles;
        std::vector<int> rays;
    };
    // Two medium systems start from 256 / 2 = 128 each; the second needs only 50, and its spare 78
    // go to the first: 206. A high system gets all 300 despite the budget of 256, and the medium
    // one still gets its 50. With 10 for two systems, each starts from 5, and the 2 left over by
    // the one with three particles make 7. One ray shared by two rounds down to 0 each, so the
    // remainder goes to the first in the list.
    const std::vector<Case> cases = {
        {"two medium", 256, {1, 1}, {300, 50}, {206, 50}},
        {"high takes its count", 256, {0, 1}, {300, 50}, {300, 50}},
        {"a system without world collision takes none", 10, {-1, 1, 1}, {50, 50, 3}, {0, 7, 3}},
        {"a budget too small to share", 1, {1, 1}, {20, 20}, {1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetRaycastBudget(c.budget);
        std::vector<ParticleSystem*> systems;
        for (size_t i = 0; i < c.qualities.size(); ++i)
        {
            ParticleSystem* system = MakeListedSystem(("s" + std::to_string(i)).c_str(), c.particles[i]);
            if (c.qualities[i] >= 0)
                CollideWithTheWorld(*system, c.qualities[i]);
            systems.push_back(system);
        }
        ParticleSystem::BeginUpdateAll(0.02f);
        for (size_t i = 0; i < systems.size(); ++i)
        {
            EXPECT_EQ(systems[i]->m_RayBudget, c.rays[i]) << i;
            EXPECT_EQ(systems[i]->GetState().rayBudget, c.rays[i]) << i;  // what its update received
        }
        ParticleSystem::EndUpdateAll();
        for (ParticleSystem* system : systems)
            DestroyObjectHighLevel(system->GetGameObject());
    }
}

TEST_F(ParticleFrameTest, LowQualityCastsEveryFifthFrameUntilItTurnsHigh)
{
    // A budget of 100 covers the ten particles of both systems, so it is no limit here and only
    // the five-frame rhythm decides.
    SetRaycastBudget(100);
    ParticleSystem* low = MakeListedSystem("low", 10);
    CollideWithTheWorld(*low, 2);
    ParticleSystem* medium = MakeListedSystem("medium", 10);
    CollideWithTheWorld(*medium, 1);
    std::vector<int> lowFrames;
    for (int frame = 1; frame <= 16; ++frame)
    {
        // The change comes between casts, after frame 10 and before 15, so rays at 13 show that
        // high quality does not wait for the count to run out.
        if (frame == 13)
            low->GetCollisionModule().m_Quality = 0;
        ParticleSystem::BeginUpdateAll(0.02f);
        if (low->m_RayBudget > 0)
            lowFrames.push_back(frame);
        EXPECT_EQ(medium->m_RayBudget, 10) << frame;  // every frame
        ParticleSystem::EndUpdateAll();
    }
    // 5 and 10 at low quality; high from frame 13 on, at once.
    EXPECT_EQ(lowFrames, (std::vector<int>{5, 10, 13, 14, 15, 16}));
}

TEST_F(ParticleFrameTest, TheRayGroupIsDoneWhenTheBeginReturns)
{
    for (int workers : {0, 2})
    {
        SCOPED_TRACE(workers);
        CreateJobScheduler(workers);
        ParticleSystem* casting = MakeListedSystem("casting", 50);
        // High quality with 50 particles puts this system in the ray group, which the begin waits
        // for. The other system has no world collision, and its job may still run when the begin
        // returns.
        CollideWithTheWorld(*casting, 0);
        ParticleSystem* quiet = MakeListedSystem("quiet", 50);
        ParticleSystem::BeginUpdateAll(0.02f);
        // True even with no workers, when the jobs have already run: it tells that a frame still
        // awaits its sync, not that a thread is busy.
        EXPECT_TRUE(ParticleSystem::AreJobsRunning());
        EXPECT_NEAR(casting->GetState().cycleTime, 0.02f, 1e-6f);
        EXPECT_EQ(casting->GetState().rayBudget, 50);
        if (workers == 0)
            // Without workers every job ran at its submission.
            EXPECT_NEAR(quiet->GetState().cycleTime, 0.02f, 1e-6f);
        ParticleSystem::SyncJobs();
        EXPECT_FALSE(ParticleSystem::AreJobsRunning());
        EXPECT_NEAR(quiet->GetState().cycleTime, 0.02f, 1e-6f);
        EXPECT_FALSE(quiet->GetState().updateInJob);
        ParticleSystem::EndUpdateAll();
        DestroyObjectHighLevel(casting->GetGameObject());
        DestroyObjectHighLevel(quiet->GetGameObject());
        DestroyJobScheduler();
    }
}

TEST_F(ParticleFrameTest, WithoutAFreeJobGroupTheSystemsUpdateOnTheMainThread)
{
    CreateJobScheduler(0);
    JobScheduler& scheduler = *GetJobScheduler();
    std::vector<int> taken;
    // Takes up all the scheduler's groups, so that the frame's own requests fail. The two messages
    // counted below are one for each of the frame's two groups.
    for (int i = 0; i < scheduler.GetGroupCount(); ++i)
        taken.push_back(scheduler.BeginGroup(0));
    ParticleSystem* system = MakeListedSystem("fire", 5);
    {
        LogCapture log;
        RunFrame(0.02f);
        EXPECT_EQ(log.Count(kJobSchedulerTooManyGroups), 2);
    }
    EXPECT_NEAR(system->GetState().cycleTime, 0.02f, 1e-6f);
    EXPECT_FLOAT_EQ(system->GetParticles().lifetime[0], 99.98f);
    for (int group : taken)
        scheduler.WaitForGroup(group);
    // With groups free again the frame runs as jobs.
    RunFrame(0.02f);
    EXPECT_NEAR(system->GetState().cycleTime, 0.04f, 1e-6f);
}

TEST_F(ParticleFrameTest, TheEndStopsAndDelistsASystemWhoseLastParticleDied)
{
    ParticleSystem* system = MakeListedSystem("fire", 2);
    // The first frame kills particle 0 and leaves particle 1 with 0.01 s, so the second frame
    // empties the buffer.
    system->GetParticles().lifetime[0] = 0.01f;
    system->GetParticles().lifetime[1] = 0.03f;
    // Emission is marked as stopped, so that an empty buffer means the system is finished and not
    // waiting to emit more.
    system->GetState().stopEmitting = true;
    RunFrame(0.02f);
    EXPECT_EQ(system->GetParticleCount(), 1u);
    EXPECT_EQ(system->GetActiveListIndex(), 0);
    RunFrame(0.02f);
    EXPECT_EQ(system->GetParticleCount(), 0u);
    EXPECT_EQ(system->GetActiveListIndex(), -1);
    EXPECT_FALSE(system->GetState().playing);
    // No longer prepared.
    system->GetGameObject()->GetTransform()->SetPosition(Vector3f(1, 2, 3));
    RunFrame(0.02f);
    EXPECT_EQ(system->GetState().localToWorld.GetPosition(), Vector3f(0, 0, 0));
}

TEST_F(ParticleFrameTest, DeactivatingOrDestroyingWaitsForTheJobsFirst)
{
    CreateJobScheduler(2);
    // Enough particles that the job is still running when the main thread
    // acts on the system.
    ParticleSystem* deactivated = MakeListedSystem("deactivated", 0);
    deactivated->GetInitialModule().m_MaxNumParticles = 200000;
    FillParticles(*deactivated, 200000);
    ParticleSystem* destroyed = MakeListedSystem("destroyed", 0);
    destroyed->GetInitialModule().m_MaxNumParticles = 200000;
    FillParticles(*destroyed, 200000);
    ParticleSystem::BeginUpdateAll(0.02f);
    deactivated->GetGameObject()->Deactivate(0);
    EXPECT_FALSE(ParticleSystem::AreJobsRunning());
    EXPECT_EQ(deactivated->GetActiveListIndex(), -1);
    // The last particle has taken its step, so the job ran to its end and was not abandoned
    // half-way.
    EXPECT_FLOAT_EQ(deactivated->GetParticles().lifetime[199999], 99.98f);
    // No EndUpdateAll comes first: the deactivation already synced the previous frame, so a new
    // one can begin.
    ParticleSystem::BeginUpdateAll(0.02f);
    DestroySingleObject(destroyed);
    EXPECT_FALSE(ParticleSystem::AreJobsRunning());
    EXPECT_TRUE(ParticleSystem::GetActiveList().empty());
    // Both are idempotent.
    deactivated->Deactivate(0);
    EXPECT_EQ(deactivated->GetActiveListIndex(), -1);
}

TEST_F(ParticleFrameTest, PlayClearAndSimulateWaitForTheJobsFirst)
{
    CreateJobScheduler(2);
    // Enough particles that the job still runs when the main thread calls.
    ParticleSystem* system = MakeListedSystem("busy", 0);
    system->GetInitialModule().m_MaxNumParticles = 200000;
    FillParticles(*system, 200000);

    ParticleSystem::BeginUpdateAll(0.02f);
    system->Play(true);
    EXPECT_FALSE(ParticleSystem::AreJobsRunning());
    EXPECT_FLOAT_EQ(system->GetParticles().lifetime[199999], 99.98f) << "the frame's step was finished";
    ParticleSystem::EndUpdateAll();

    ParticleSystem::BeginUpdateAll(0.02f);
    system->Simulate(0.5f, false);
    EXPECT_FALSE(ParticleSystem::AreJobsRunning());
    const float simulated = system->GetParticles().lifetime[199999];
    // Two frames bring the lifetime to 99.96 and the simulated 0.5 s to about 99.46; the bound of
    // 99.56 leaves room for how Simulate divides its time. A value near 99.96 would mean that the
    // simulation's steps were lost.
    EXPECT_LT(simulated, 99.96f - 0.4f) << "the frame's step, then the simulation";
    ParticleSystem::EndUpdateAll();
    EXPECT_EQ(system->GetParticles().lifetime[199999], simulated) << "no job wrote after the simulation";

    system->Play(true);
    ParticleSystem::BeginUpdateAll(0.02f);
    system->Clear(true);
    EXPECT_FALSE(ParticleSystem::AreJobsRunning());
    EXPECT_EQ(system->GetParticleCount(), 0u);
    ParticleSystem::EndUpdateAll();
    EXPECT_EQ(system->GetParticleCount(), 0u) << "the job did not write into the cleared buffer";
}

/// Records which threads asked for the gravity.
class ThreadRecordingPhysics : public GravityOnlyPhysics
{
public:
    Vector3f GetGravity() override
    {
        if (!CurrentThreadIsMainThread())
            offMainThread.fetch_add(1);
        return gravity;
    }
    std::atomic<int> offMainThread{0};
    // A plain value, written by the main thread while jobs may be running. The test relies on the
    // jobs using what was read at the begin instead of asking here.
    Vector3f gravity = Vector3f(0.0f, -9.81f, 0.0f);
};

TEST_F(ParticleFrameTest, TheJobsUseTheGravityReadWhenTheFrameBegan)
{
    ThreadRecordingPhysics physics;
    SetPhysicsModule(&physics);
    CreateJobScheduler(2);
    std::vector<ParticleSystem*> systems;
    for (int i = 0; i < 8; ++i)
    {
        ParticleSystem* system = MakeListedSystem(("falling" + std::to_string(i)).c_str(), 1000);
        system->GetInitialModule().m_GravityModifier = 1.0f;
        systems.push_back(system);
    }
    ParticleSystem::BeginUpdateAll(0.02f);
    // A script setting the gravity during the late behaviours reaches the
    // next frame, not this one's jobs.
    physics.gravity = Vector3f(0.0f, -100.0f, 0.0f);
    ParticleSystem::SyncJobs();
    ParticleSystem::EndUpdateAll();
    EXPECT_EQ(physics.offMainThread.load(), 0) << "the physics module was read on a job thread";
    // The first frame gives 1 - 9.81 × 0.02 = 0.8038; with the new gravity the second subtracts
    // another 2 and gives about -1.196.
    for (ParticleSystem* system : systems)
        EXPECT_NEAR(system->GetParticles().velocity[999].y, 1.0f - 9.81f * 0.02f, 1e-4f);
    RunFrame(0.02f);
    for (ParticleSystem* system : systems)
        EXPECT_NEAR(system->GetParticles().velocity[999].y, 1.0f - 9.81f * 0.02f - 100.0f * 0.02f, 1e-3f);
    // The object lives on this test's stack, and TearDown clears the module only after it is gone,
    // so it is unregistered here.
    SetPhysicsModule(nullptr);
}

TEST_F(ParticleFrameTest, TheFrameIsReachedFromTheLoopThePipelineAndTheLevelLoader)
{
    // The class set-up installed the entries.
    const PlayerLoopHooks& loop = GetPlayerLoopHooks();
    // The begin entry takes no delta, unlike BeginUpdateAll, so it is a function of its own and is
    // only checked for being set. The other two are the system's functions themselves.
    ASSERT_NE(loop.beginParticleSystemUpdate, nullptr);
    EXPECT_EQ(loop.endParticleSystemUpdate, &ParticleSystem::EndUpdateAll);
    EXPECT_EQ(GetCameraPipelineHooks().syncParticleJobs, &ParticleSystem::SyncJobs);

    // The loop's begin reads the time manager's delta: none here, so it
    // starts nothing.
    ParticleSystem* system = MakeListedSystem("fire", 1);
    loop.beginParticleSystemUpdate();
    EXPECT_FALSE(ParticleSystem::AreJobsRunning());
    // The pipeline's sync finishes a frame begun elsewhere.
    ParticleSystem::BeginUpdateAll(0.02f);
    system->GetStagingParticles().Resize(0);
    GetCameraPipelineHooks().syncParticleJobs();
    EXPECT_FALSE(ParticleSystem::AreJobsRunning());
    // The level loader's end of its update without time stops a finished
    // system.
    system->GetParticles().Resize(0);
    system->GetState().stopEmitting = true;
    LevelLoadingHooks defaults;
    defaults.BeginUpdateAllParticleSystems();
    defaults.EndUpdateAllParticleSystems();
    EXPECT_EQ(system->GetActiveListIndex(), -1);

    // The clean-up removes them again.
    UninstallParticleFrameEntries();
    EXPECT_EQ(GetPlayerLoopHooks().beginParticleSystemUpdate, nullptr);
    EXPECT_EQ(GetPlayerLoopHooks().endParticleSystemUpdate, nullptr);
    EXPECT_EQ(GetCameraPipelineHooks().syncParticleJobs, nullptr);
    // Puts the entries back, because the hook tables are global and outlive this test.
    InstallParticleFrameEntries();
}

// --- Threads ---

/// 50 systems of about 200 particles each, gravity on, emitting, run for
/// frames on the given workers; every system's buffer as bytes.
std::vector<std::vector<uint8_t>> RunManySystems(ParticleFrameTest& test, int workers,
                                                 ParticleSystem* (*make)(ParticleFrameTest&, int))
{
    CreateJobScheduler(workers);
    GravityOnlyPhysics physics;
    SetPhysicsModule(&physics);
    std::vector<ParticleSystem*> systems;
    for (int i = 0; i < 50; ++i)
        systems.push_back(make(test, i));
    for (int frame = 0; frame < 30; ++frame)
    {
        ParticleSystem::BeginUpdateAll(1.0f / 30.0f);
        ParticleSystem::EndUpdateAll();
    }
    std::vector<std::vector<uint8_t>> bytes;
    for (ParticleSystem* system : systems)
    {
        const ParticleBuffer& p = system->GetParticles();
        const size_t n = p.GetParticleCount();
        std::vector<uint8_t> out;
        // Collects raw bytes, not values within a tolerance: a single differing bit fails the
        // comparison. Copying each array only up to the particle count leaves unused capacity out.
        auto add = [&out](const void* data, size_t size) {
            const auto* b = static_cast<const uint8_t*>(data);
            out.insert(out.end(), b, b + size);
        };
        add(p.position.data(), n * sizeof(Vector3f));
        add(p.velocity.data(), n * sizeof(Vector3f));
        add(p.lifetime.data(), n * sizeof(float));
        add(p.startLifetime.data(), n * sizeof(float));
        add(p.size.data(), n * sizeof(float));
        add(p.color.data(), n * sizeof(ColorRGBA32));
        add(p.seed.data(), n * sizeof(uint32_t));
        add(&system->GetState().bounds, sizeof(MinMaxAABB));
        bytes.push_back(std::move(out));
        DestroyObjectHighLevel(system->GetGameObject());
    }
    SetPhysicsModule(nullptr);
    DestroyJobScheduler();
    return bytes;
}

// Builds the systems for the threading test. MakeEmitting is public, so that a lambda without
// captures, which converts to the function pointer RunManySystems takes, can call it through a
// fixture reference.
class ParticleFrameStress : public ParticleFrameTest
{
public:
    ParticleSystem* MakeEmitting(int index)
    {
        SetPlayModeActive(false);
        ParticleSystem* system = MakeSystem(("s" + std::to_string(index)).c_str());
        SetPlayModeActive(true);
        system->GetShapeModule().SetEnabled(false);
        system->GetSettings().randomSeed = uint32_t(index + 1);
        // Reseeding follows the seed just written, so that the module's draws depend on the index,
        // which is the same in both runs.
        system->GetInitialModule().ResetSeed(system->GetSettings());
        system->GetInitialModule().m_GravityModifier = 0.5f;
        system->GetInitialModule().m_StartLifetime.m_Scalar = 2.0f;
        system->GetInitialModule().m_StartLifetime.BuildCurves();
        system->GetEmissionModule().m_Rate.m_Scalar = 100.0f;
        system->GetEmissionModule().m_Rate.BuildCurves();
        FillParticles(*system, 200);
        // Lifetimes run from 0 to 1.99 s. In the one second of thirty frames about 100 of these
        // die, while the rate of 100 per second adds about as many with 2 s to live, so births and
        // deaths both happen and the count stays near 200.
        for (size_t i = 0; i < 200; ++i)
            system->GetParticles().lifetime[i] = 0.01f * float(i);
        system->Play(true);
        return system;
    }
};

TEST_F(ParticleFrameStress, ManySystemsOnWorkersGiveTheBytesOfARunWithoutWorkers)
{
    auto make = [](ParticleFrameTest& test, int i) { return static_cast<ParticleFrameStress&>(test).MakeEmitting(i); };
    const std::vector<std::vector<uint8_t>> inline_ = RunManySystems(*this, 0, make);
    // Both runs have to start from the same seed counter; otherwise seeds taken from it would
    // differ in the second run, and the bytes with them.
    ResetParticleSeedCounter();
    const std::vector<std::vector<uint8_t>> threaded = RunManySystems(*this, 2, make);
    ASSERT_EQ(inline_.size(), 50u);
    ASSERT_EQ(threaded.size(), 50u);
    for (size_t i = 0; i < 50; ++i)
    {
        // At 44 bytes per particle plus the bounds, 7200 bytes need more than 160 particles, so
        // two empty or nearly empty buffers cannot pass as equal.
        EXPECT_GT(inline_[i].size(), 150u * 48u) << i;
        EXPECT_TRUE(inline_[i] == threaded[i]) << "system " << i;
    }
}
}  // namespace

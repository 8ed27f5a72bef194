// The collision module: bounces off planes, the world through a stand-in
// ray-cast service (the casting windows of the ray budget, the plane cache
// and its keys against a Python MurmurHash64A model).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Core/Collision/CollisionCache.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/QualitySettings.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"

namespace
{
void SetConstant(MinMaxCurve& curve, float value)
{
    curve.m_MinMaxState = kMinMaxCurveScalar;
    curve.m_Scalar = value;
    curve.BuildCurves();
}

/// A ground at y = groundY for every segment that crosses it downwards; it
/// records what it was asked.
class GroundRaycast : public IRaycast
{
public:
    int IntersectSegments(const RaycastSegment* segments, int count, RaycastSegmentHit* outHits, int layerMask,
                          bool staticOnly) override
    {
        std::vector<int> indices;
        int hits = 0;
        for (int s = 0; s < count; ++s)
        {
            // Records the caller's own number for the segment, which the tests read as the
            // particle index. The hit below refers to the position s within this batch instead.
            indices.push_back(segments[s].index);
            const Vector3f a = segments[s].start, b = segments[s].end;
            // A segment that starts exactly on the ground does not hit, while one that ends on it
            // does. The strict first test also keeps the divisor below above zero.
            if (a.y > groundY && b.y <= groundY)
            {
                // The share of the path before the ground: from 0.05 to -0.05 it is 0.5.
                const float f = (a.y - groundY) / (a.y - b.y);
                // Hits are packed from the front without gaps for the misses, so the returned
                // count tells how many entries are valid and segmentIndex leads back to the
                // segment.
                RaycastSegmentHit& hit = outHits[hits++];
                hit.segmentIndex = s;
                hit.point = a + (b - a) * f;
                hit.normal = Vector3f(0, 1, 0);
                hit.colliderInstanceId = 41;
                hit.rigidbodyInstanceId = 41;
            }
        }
        calls.push_back(indices);
        lastLayerMask = layerMask;
        lastStaticOnly = staticOnly;
        return hits;
    }
    bool Raycast(const Vector3f&, const Vector3f&, float, int, RaycastModuleHit&) override { return false; }

    float groundY = 0.0f;
    // One list per batch call, so the tests can check both how many calls were made and which
    // particles were cast.
    std::vector<std::vector<int>> calls;
    int lastLayerMask = 0;
    bool lastStaticOnly = false;
};

class CollisionModuleTest : public ParticleObjectTest
{
protected:
    // SetUp creates the quality settings by class id, which needs the class to be registered.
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
        // Running particle jobs are waited for before the scheduler goes away and the ray-cast
        // service and the quality settings are unregistered. The order matters, as jobs may still
        // need them.
        ParticleSystem::SyncJobs();
        DestroyJobScheduler();
        SetRaycastModule(nullptr);
        SetManagerByIndex(kQualitySettingsSlot, nullptr);
        SetPlayModeActive(true);
        ParticleObjectTest::TearDown();
    }

    /// Playing, not emitting, no shape, listed.
    ParticleSystem* MakeSystem(const char* name)
    {
        // Play mode is off only while the object is made. Shape and emission are then switched
        // off, so the particles a test places are the only ones in the system.
        SetPlayModeActive(false);
        ParticleSystem* system = ParticleObjectTest::MakeSystem(name);
        SetPlayModeActive(true);
        system->GetShapeModule().SetEnabled(false);
        system->GetEmissionModule().SetEnabled(false);
        ParticleSystemRuntimeState& state = system->GetState();
        state.playing = true;
        state.stopped = false;
        system->GetCollisionModule().SetEnabled(true);
        return system;
    }

    static void Place(ParticleBuffer& p, size_t i, const Vector3f& position, const Vector3f& velocity, float life,
                      float startLifetime)
    {
        // Grows the buffer but does not shrink it, and fills in particle i only. Particles should
        // be placed in rising order without gaps, or those in between keep whatever the resize
        // left in them.
        if (p.GetParticleCount() <= i)
            p.Resize(i + 1);
        p.position[i] = position;
        p.velocity[i] = velocity;
        p.moduleVelocity[i] = Vector3f(0, 0, 0);
        p.rotation[i] = 0.0f;
        p.size[i] = 1.0f;
        p.color[i] = ColorRGBA32(255, 255, 255, 255);
        p.seed[i] = uint32_t(i);
        p.lifetime[i] = life;
        p.startLifetime[i] = startLifetime;
    }

    /// One update on this thread with a ray budget.
    static void Step(ParticleSystem& system, float dt, int rays)
    {
        // The three calls belong together in this order: preparing collects the collision planes,
        // the update uses them, and finishing releases them again.
        system.PrepareUpdate(dt, false);
        system.Update(dt, false, false, rays);
        system.FinishUpdate();
    }

    void SetRaycastBudget(int budget)
    {
        // Changes the current quality level, which counts for updates through BeginUpdateAll. Step
        // is handed its number of rays directly instead.
        m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())].particleRaycastBudget = budget;
    }

    QualitySettings* m_Quality = nullptr;
};

TEST_F(CollisionModuleTest, AParticleBouncesOffAGroundPlane)
{
    struct Case
    {
        const char* name;
        float bounce, dampen, minKillSpeed, energyLoss;
        Vector3f velocity;  // before: the particle falls onto the ground
        float life;
        bool survives;
        Vector3f after;     // the velocity after the step
        float lifeAfter;
    };
    // At speed 10 a step of 0.01 covers 0.1, so a particle starting at 0.05 would end at -0.05 and
    // has to cross the ground.
    const float dt = 0.01f;
    // Dampen 0.5 halves the speed from 10 to 5. Dampen 0.9 leaves 1, below the kill speed of 2. An
    // energy loss of 0.25 of the start lifetime 4 costs one second: 3 - 0.01 - 1 = 1.99 survives,
    // while 0.5 - 0.01 - 1 is below zero and the particle dies.
    const Case cases[] = {
        {"bounce 1, dampen 0", 1.0f, 0.0f, 0.0f, 0.0f, Vector3f(0, -10, 0), 4.0f, true, Vector3f(0, 10, 0), 4.0f - dt},
        {"bounce 0 keeps the horizontal speed", 0.0f, 0.0f, 0.0f, 0.0f, Vector3f(3, -10, 0), 4.0f, true,
         Vector3f(3, 0, 0), 4.0f - dt},
        {"dampen 0.5", 1.0f, 0.5f, 0.0f, 0.0f, Vector3f(0, -10, 0), 4.0f, true, Vector3f(0, 5, 0), 4.0f - dt},
        {"too slow after the hit dies", 1.0f, 0.9f, 2.0f, 0.0f, Vector3f(0, -10, 0), 4.0f, false, Vector3f(), 0.0f},
        {"energy loss takes a second per hit", 1.0f, 0.0f, 0.0f, 0.25f, Vector3f(0, -10, 0), 3.0f, true,
         Vector3f(0, 10, 0), 3.0f - dt - 1.0f},
        {"half a second left dies at the hit", 1.0f, 0.0f, 0.0f, 0.25f, Vector3f(0, -10, 0), 0.5f, false, Vector3f(),
         0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystem* system = MakeSystem("rain");
        Vorna::GameObject* ground = MakeGameObject("ground");
        CollisionModule& collision = system->GetCollisionModule();
        collision.m_Type = CollisionModule::kPlanes;
        // The ground object is not moved or turned, so its up axis gives the plane y = 0 facing
        // upwards.
        collision.m_Planes[0] = PPtr<Transform>(ground->GetTransform());
        collision.m_Bounce = c.bounce;
        collision.m_Dampen = c.dampen;
        collision.m_MinKillSpeed = c.minKillSpeed;
        collision.m_EnergyLossOnCollision = c.energyLoss;
        // Messages are switched on so that the empty event list below says something about planes
        // and is not just the result of a disabled option.
        collision.m_CollisionMessages = true;
        // A start lifetime of 4: the energy loss of 0.25 is one second.
        Place(system->GetParticles(), 0, Vector3f(0, 0.05f, 0), c.velocity, c.life, 4.0f);
        // No rays are granted: planes are tested directly and do not draw on the ray budget.
        Step(*system, dt, 0);
        // Has to stop the test on failure, because particle 0 is read afterwards.
        ASSERT_EQ(system->GetParticleCount(), c.survives ? 1u : 0u);
        // Planes of type 0 have no collider: no event.
        EXPECT_TRUE(system->GetParticles().collisionEvents.GetCurrent().empty());
        if (!c.survives)
            continue;
        const ParticleBuffer& p = system->GetParticles();
        EXPECT_NEAR(p.velocity[0].x, c.after.x, 1e-4f);
        EXPECT_NEAR(p.velocity[0].y, c.after.y, 1e-4f);
        EXPECT_NEAR(p.lifetime[0], c.lifeAfter, 1e-5f);
        EXPECT_GE(p.position[0].y, 0.0f) << "back above the ground";
    }
}

TEST_F(CollisionModuleTest, PlanesComeFromTheTransformsUpAxisAndMovingAwayIsNoHit)
{
    ParticleSystem* system = MakeSystem("rain");
    CollisionModule& collision = system->GetCollisionModule();
    // A wall at x = 2 facing -x, given by a transform turned about z, in
    // the second slot with the first empty.
    Vorna::GameObject* wall = MakeGameObject("wall");
    wall->GetTransform()->SetPosition(Vector3f(2, 0, 0));
    // A turn of +90° about z, which takes the up axis (0, 1, 0) to (-1, 0, 0).
    wall->GetTransform()->SetRotation(Quaternionf(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)));
    collision.m_Planes[1] = PPtr<Transform>(wall->GetTransform());
    ParticleBuffer& p = system->GetParticles();
    // One step would take it from 1.95 to 2.05, through the wall.
    Place(p, 0, Vector3f(1.95f, 0, 0), Vector3f(10, 0, 0), 4.0f, 4.0f);
    // Within the radius but leaving at 0.1: it flies on.
    Place(p, 1, Vector3f(2.0f - 0.1f, 5, 0), Vector3f(-0.1f, 0, 0), 4.0f, 4.0f);
    // The calls of Step are written out here, because the collected planes can only be looked at
    // between preparing and finishing.
    system->PrepareUpdate(0.01f, false);
    // The empty first slot is skipped and not kept as a gap, so the wall is the only entry.
    ASSERT_EQ(system->GetState().collisionPlanes.size(), 1u);
    // Copied, since the list is emptied once the update is finished.
    const ParticleCollisionPlane plane = system->GetState().collisionPlanes[0];
    EXPECT_NEAR(plane.normal.x, -1.0f, 1e-6f);
    // The distance is the offset in normal · point + distance = 0: at x = 2 that is -2 + 2.
    EXPECT_NEAR(plane.distance, 2.0f, 1e-5f);
    system->Update(0.01f, false, false, 0);
    system->FinishUpdate();
    EXPECT_TRUE(system->GetState().collisionPlanes.empty()) << "released after the update";
    EXPECT_NEAR(p.velocity[0].x, -10.0f, 1e-4f);
    EXPECT_NEAR(p.velocity[1].x, -0.1f, 1e-6f);
}

TEST_F(CollisionModuleTest, CollisionAndDeathSubEmittersFireAtTheHitAndTheKill)
{
    ParticleSystem* system = MakeSystem("rain");
    Vorna::GameObject* ground = MakeGameObject("ground");
    CollisionModule& collision = system->GetCollisionModule();
    collision.m_Planes[0] = PPtr<Transform>(ground->GetTransform());
    collision.m_MinKillSpeed = 100.0f;  // every hit kills
    SetPlayModeActive(false);
    // The children come from the base class's MakeSystem, so they have neither collision switched
    // on nor the playing state set by hand.
    ParticleSystem* splash = ParticleObjectTest::MakeSystem("splash");
    ParticleSystem* mist = ParticleObjectTest::MakeSystem("mist");
    SetPlayModeActive(true);
    for (ParticleSystem* child : {splash, mist})
    {
        child->GetShapeModule().SetEnabled(false);
        // With no steady rate and a single burst at time 0, a child emits exactly one burst for
        // each time it is triggered.
        SetConstant(child->GetEmissionModule().m_Rate, 0.0f);
        child->GetEmissionModule().m_BurstCount = 1;
        child->GetEmissionModule().m_BurstTime[0] = 0.0f;
    }
    // Bursts of 3 and 2 keep the two kinds of trigger apart. Two particles hit and die, so the
    // splash must hold 6 and the mist 4; a trigger that is missed or fired twice would change
    // these sums.
    splash->GetEmissionModule().m_BurstParticleCount[0] = 3;
    mist->GetEmissionModule().m_BurstParticleCount[0] = 2;
    SubModule& sub = system->GetSubModule();
    sub.SetEnabled(true);
    sub.m_SubEmitters[SubModule::kCollision][0] = PPtr<ParticleSystem>(splash);
    sub.m_SubEmitters[SubModule::kDeath][0] = PPtr<ParticleSystem>(mist);
    ParticleBuffer& p = system->GetParticles();
    Place(p, 0, Vector3f(0, 0.05f, 0), Vector3f(0, -10, 0), 4.0f, 4.0f);
    Place(p, 1, Vector3f(0, 3, 0), Vector3f(0, -1, 0), 4.0f, 4.0f);  // in the air
    Place(p, 2, Vector3f(1, 0.05f, 0), Vector3f(0, -10, 0), 4.0f, 4.0f);
    Step(*system, 0.01f, 0);
    EXPECT_EQ(system->GetParticleCount(), 1u);
    // Particle 1 fell by 1 · 0.01 from 3 to 2.99 and is now found at index 0. Indices do not
    // survive a kill.
    EXPECT_NEAR(p.position[0].y, 2.99f, 1e-5f) << "the one in the air took the place of the killed";
    // New particles may still be waiting in the staging buffer or may already have been moved to
    // the live one, so both are counted.
    EXPECT_EQ(splash->GetStagingParticles().GetParticleCount() + splash->GetParticleCount(), 6u);
    EXPECT_EQ(mist->GetStagingParticles().GetParticleCount() + mist->GetParticleCount(), 4u);
}

TEST_F(CollisionModuleTest, WithoutARaycastServiceTheWorldStopsNothing)
{
    ParticleSystem* system = MakeSystem("rain");
    system->GetCollisionModule().m_Type = CollisionModule::kWorld;
    Place(system->GetParticles(), 0, Vector3f(0, 0.05f, 0), Vector3f(0, -10, 0), 4.0f, 4.0f);
    // Ten rays are granted, so it is the missing service and not the budget that lets the particle
    // fall through, from 0.05 to -0.05.
    Step(*system, 0.01f, 10);
    EXPECT_NEAR(system->GetParticles().velocity[0].y, -10.0f, 1e-6f);
    EXPECT_NEAR(system->GetParticles().position[0].y, -0.05f, 1e-6f);
}

TEST_F(CollisionModuleTest, QualityZeroCastsEveryPathExactlyAndRecordsItsEvents)
{
    GroundRaycast ground;
    SetRaycastModule(&ground);
    ParticleSystem* system = MakeSystem("rain");
    CollisionModule& collision = system->GetCollisionModule();
    collision.m_Type = CollisionModule::kWorld;
    collision.m_CollisionMessages = true;
    // A mask with a gap in its bits, to see that it reaches the service unchanged.
    collision.m_CollidesWith.m_Bits = 0x5;
    system->GetSettings().moveWithTransform = false;
    ParticleBuffer& p = system->GetParticles();
    Place(p, 0, Vector3f(0, 0.05f, 0), Vector3f(2, -10, 0), 4.0f, 4.0f);
    // Falls from 1 to 0.9 and so does not reach the ground. Its ray is cast all the same, but it
    // must cause neither a bounce nor an event.
    Place(p, 1, Vector3f(5, 1, 0), Vector3f(0, -10, 0), 4.0f, 4.0f);
    Step(*system, 0.01f, 2);
    ASSERT_EQ(ground.calls.size(), 1u);
    // Both paths go out in a single batch, in particle order.
    EXPECT_EQ(ground.calls[0], (std::vector<int>{0, 1}));
    EXPECT_FALSE(ground.lastStaticOnly);
    EXPECT_EQ(ground.lastLayerMask, 0x5);
    // The path from y 0.05 to -0.05 reflected at the ground.
    EXPECT_NEAR(p.position[0].y, 0.05f, 1e-4f);
    EXPECT_NEAR(p.velocity[0].y, 10.0f, 1e-4f);
    EXPECT_NEAR(p.velocity[0].x, 2.0f, 1e-4f);
    EXPECT_NEAR(p.velocity[1].y, -10.0f, 1e-6f);
    const auto& events = p.collisionEvents.GetCurrent();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].intersection.y, 0.0f, 1e-4f);
    EXPECT_NEAR(events[0].velocity.y, -10.0f, 1e-5f) << "the velocity before the hit";
    EXPECT_EQ(events[0].normal, Vector3f(0, 1, 0));
    EXPECT_EQ(events[0].colliderInstanceId, 41);
    // Two rays were granted and two were cast, so nothing is left over.
    EXPECT_EQ(system->GetState().rayBudget, 0);
}

TEST_F(CollisionModuleTest, TheRayBudgetWalksThroughTheParticlesFrameByFrame)
{
    GroundRaycast ground;
    // The ground is far below the particles, so no ray hits and the test only looks at which ones
    // are cast.
    ground.groundY = -1000.0f;
    SetRaycastModule(&ground);
    SetRaycastBudget(100);
    CreateJobScheduler(0);
    ParticleSystem* system = MakeSystem("rain");
    CollisionModule& collision = system->GetCollisionModule();
    collision.m_Type = CollisionModule::kWorld;
    collision.m_Quality = 1;
    for (size_t i = 0; i < 1000; ++i)
        Place(system->GetParticles(), i, Vector3f(float(i), 0, 0), Vector3f(0, 0, 1), 100.0f, 100.0f);
    // The system has to be in the active list, because BeginUpdateAll is not told which system to
    // update.
    ParticleSystem::AddToActiveList(*system);
    // Ten frames of 100 rays go once through the 1000 particles; the eleventh shows that the
    // window starts again at particle 0.
    for (int frame = 0; frame < 11; ++frame)
    {
        SCOPED_TRACE(frame);
        // Cleared for each frame, so that the single call expected below is this frame's.
        ground.calls.clear();
        ParticleSystem::BeginUpdateAll(0.02f);
        ParticleSystem::EndUpdateAll();
        ASSERT_EQ(ground.calls.size(), 1u);
        const std::vector<int>& cast = ground.calls[0];
        const int first = (frame % 10) * 100;
        ASSERT_EQ(cast.size(), 100u);
        EXPECT_EQ(cast.front(), first);
        EXPECT_EQ(cast.back(), first + 99);
        EXPECT_TRUE(ground.lastStaticOnly) << "the cached qualities see static colliders only";
    }
}

TEST_F(CollisionModuleTest, TwoParticlesInOneCellShareTheFirstOnesPlane)
{
    GroundRaycast ground;
    SetRaycastModule(&ground);
    ParticleSystem* system = MakeSystem("rain");
    CollisionModule& collision = system->GetCollisionModule();
    collision.m_Type = CollisionModule::kWorld;
    collision.m_Quality = 1;
    ParticleBuffer& p = system->GetParticles();
    // Both start in the cell (0, 0, 0) of voxel 0.5 (y cells are 2 tall)
    // and fall mainly along -y.
    Place(p, 0, Vector3f(0.1f, 0.1f, 0.1f), Vector3f(0.5f, -10, 0), 4.0f, 4.0f);
    Place(p, 1, Vector3f(0.3f, 0.15f, 0.2f), Vector3f(0, -10, 0.5f), 4.0f, 4.0f);
    // A single ray for two particles: the first one casts it and stores the plane it finds, and
    // the second has to make do with the cache.
    Step(*system, 0.02f, 1);
    ASSERT_EQ(ground.calls.size(), 1u);
    EXPECT_EQ(ground.calls[0], std::vector<int>{0});
    EXPECT_EQ(collision.GetPlaneCache().Size(), 1u);
    EXPECT_GT(p.velocity[0].y, 0.0f);
    EXPECT_GT(p.velocity[1].y, 0.0f) << "the second took the cached plane";
    // From 0.15 a fall of 0.2 would end at -0.05; reflected at the ground that is 0.05.
    EXPECT_NEAR(p.position[1].y, 0.05f, 1e-4f);
    // Another cell finds nothing: it keeps falling.
    Place(p, 1, Vector3f(0.7f, 0.15f, 0.2f), Vector3f(0, -10, 0), 4.0f, 4.0f);
    // At x = 0.7 the particle is in the next cell of width 0.5, which has no plane stored, and
    // without rays it cannot look for one.
    Step(*system, 0.02f, 0);
    EXPECT_LT(p.velocity[1].y, 0.0f);
}

TEST_F(CollisionModuleTest, ALocalSystemThatMovedConvertsItsCachedWorldPlane)
{
    GroundRaycast ground;
    SetRaycastModule(&ground);
    ParticleSystem* system = MakeSystem("rain");
    CollisionModule& collision = system->GetCollisionModule();
    collision.m_Type = CollisionModule::kWorld;
    collision.m_Quality = 1;
    ParticleBuffer& p = system->GetParticles();
    Place(p, 0, Vector3f(0.1f, 0.2f, 0.1f), Vector3f(0, -10, 0), 4.0f, 4.0f);
    // Casts the one ray that puts the ground plane into the cache while the system is still at the
    // origin.
    Step(*system, 0.02f, 1);
    ASSERT_EQ(collision.GetPlaneCache().Size(), 1u);
    // The system rises by 0.5: the ground is now at local y -0.5. A particle
    // starting in the same world cell takes the plane from the cache.
    system->GetGameObject()->GetTransform()->SetPosition(Vector3f(0, 0.5f, 0));
    // Local y -0.4 is 0.1 in the world and so lies in the cell used before. This only works if the
    // key is made from the world position and the plane found is brought back into local space.
    Place(p, 0, Vector3f(0.1f, -0.4f, 0.1f), Vector3f(0, -10, 0), 4.0f, 4.0f);
    Step(*system, 0.02f, 0);
    EXPECT_GT(p.velocity[0].y, 0.0f);
    EXPECT_NEAR(p.position[0].y, -0.4f, 1e-4f) << "from -0.4 to -0.6, reflected at local -0.5";
}

TEST_F(CollisionModuleTest, AVoxelSizeNotAboveZeroCountsAsTheDefault)
{
    for (float stored : {0.0f, -2.0f})
    {
        CollisionModule module;
        module.m_VoxelSize = stored;
        EXPECT_EQ(module.GetEffectiveVoxelSize(), 0.5f);
        module.CheckConsistency();
        // The default is put in only when the value is used; the consistency check does not
        // overwrite what was stored.
        EXPECT_EQ(module.m_VoxelSize, stored) << "the stored value stays";
    }
    GroundRaycast ground;
    SetRaycastModule(&ground);
    ParticleSystem* system = MakeSystem("rain");
    CollisionModule& collision = system->GetCollisionModule();
    collision.m_Type = CollisionModule::kWorld;
    collision.m_Quality = 1;
    // A whole step with a voxel size of 0: the particle has to cast, store its plane and bounce as
    // with the default size.
    collision.m_VoxelSize = 0.0f;
    Place(system->GetParticles(), 0, Vector3f(0.1f, 0.1f, 0.1f), Vector3f(0, -10, 0), 4.0f, 4.0f);
    Step(*system, 0.02f, 1);
    EXPECT_GT(system->GetParticles().velocity[0].y, 0.0f);
}

TEST_F(CollisionModuleTest, CacheKeysMatchAMurmurHashModel)
{
    struct Case
    {
        Vector3f point, direction;
        float voxel;
    };
    // The points include negative coordinates, where rounding down and cutting off differ: -0.0001
    // is in cell -1, not 0. The directions include equal largest components, such as (2, 1, -2)
    // and (-1, 1, 1), and a zero vector, so the choice of the main axis must settle ties as the
    // model does.
    const Case cases[] = {
        {Vector3f(0.1f, 0.1f, 0.1f), Vector3f(0, -1, 0), 0.5f},
        {Vector3f(-3.7f, 12.25f, 8.0f), Vector3f(2, 1, -2), 0.5f},
        {Vector3f(100.5f, -0.01f, -55.0f), Vector3f(0.1f, 0.2f, -0.3f), 1.25f},
        {Vector3f(7, 7, 7), Vector3f(-1, 1, 1), 0.1f},
        {Vector3f(-0.0001f, 3, 0.49f), Vector3f(0, 0, 0), 0.5f},
    };
    std::vector<std::string> input;
    for (const Case& c : cases)
    {
        char line[256];
        std::snprintf(line, sizeof line, "cachekey %.9g %.9g %.9g %.9g %.9g %.9g %.9g", c.point.x, c.point.y,
                      c.point.z, c.direction.x, c.direction.y, c.direction.z, c.voxel);
        input.push_back(line);
    }
    const std::vector<std::string> expected = RunModuleOracle(input);
    ASSERT_EQ(expected.size(), std::size(cases));
    CollisionCache cache;
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        SCOPED_TRACE(k);
        const uint64_t key = cache.ComputeKey(cases[k].point, cases[k].direction, cases[k].voxel);
        // Compared as decimal text, because a 64-bit key does not fit exactly into the doubles
        // that ParseNumbers returns.
        EXPECT_EQ(std::to_string(key), expected[k]);
    }
}
}  // namespace

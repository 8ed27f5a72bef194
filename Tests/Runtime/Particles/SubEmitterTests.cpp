// Sub-emitters: the resolved lists, the birth window, death bursts, the
// spawn's orientation, silenced sub-emitters and the job-side queue, each in
// job mode (queued, replayed after the jobs) and immediate mode alike.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Particles/ParticleSubEmission.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"

namespace
{
// Fills a parent particle system by hand, points its sub-emitter slots at child systems, steps the
// parent and counts what the children receive. The fixture hides the two delivery paths: in job
// mode spawns are queued and replayed when the frame ends, in immediate mode they go straight into
// the child's staging buffer. A test that covers both calls BeginMode, builds its systems, calls
// Advance and finishes with EndMode; TearDown cleans up if a fatal assertion leaves early. The
// queue-capacity test calls PrepareUpdate, Update and FinishUpdate itself, so that it can look at
// the queue between those stages.
void SetConstant(MinMaxCurve& curve, float value)
{
    curve.m_MinMaxState = kMinMaxCurveScalar;
    curve.m_Scalar = value;
    // The build comes last so that it works from the state and scalar just written.
    curve.BuildCurves();
}

enum class Mode
{
    kJob,        // the frame's jobs on two workers: spawns queued and replayed
    kImmediate,  // SimulateNow: spawns straight into the staging buffer
};

const char* ModeName(Mode mode)
{
    return mode == Mode::kJob ? "job" : "immediate";
}

class SubEmitterTest : public ParticleObjectTest
{
protected:
    // Running jobs are synced before the scheduler they run on is destroyed. Play mode is switched
    // back on for the next test, and the base class tears down last because the jobs may still use
    // its objects.
    void TearDown() override
    {
        ParticleSystem::SyncJobs();
        DestroyJobScheduler();
        SetPlayModeActive(true);
        ParticleObjectTest::TearDown();
    }

    /// Not playing, not listed, no shape, a fixed seed.
    ParticleSystem* MakeQuietSystem(const char* name)
    {
        // Play mode is off only while the system is made, which keeps it from starting or joining
        // the active list by itself. It goes back on at once because the tests step their systems
        // in play mode.
        SetPlayModeActive(false);
        ParticleSystem* system = MakeSystem(name);
        SetPlayModeActive(true);
        system->GetShapeModule().SetEnabled(false);
        system->GetSettings().randomSeed = 11;
        // The seed is applied after randomSeed is stored; the other way round, the module would
        // start from the old seed and runs would differ.
        system->GetInitialModule().ResetSeed(system->GetSettings());
        return system;
    }

    /// A playing parent that emits nothing itself, holding n particles at
    /// the origin moving at velocity, each with lifetime left of life.
    ParticleSystem* MakeParent(size_t n, float life, float startLifetime, const Vector3f& velocity)
    {
        ParticleSystem* parent = MakeQuietSystem("parent");
        // With its own emission off, a change in the parent's particle count can only come from
        // deaths, so the expected spawn counts stay exact.
        parent->GetEmissionModule().SetEnabled(false);
        ParticleBuffer& p = parent->GetParticles();
        // After the resize the loop writes the attributes of each new particle, so the update does
        // not depend on what Resize leaves in them. A particle's age is startLifetime minus
        // lifetime: life 5 of 5 is newborn, life 0.01 of 1 is about to die.
        p.Resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            p.position[i] = Vector3f(0.0f, 0.0f, 0.0f);
            p.velocity[i] = velocity;
            p.moduleVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
            p.rotation[i] = 0.0f;
            p.size[i] = 1.0f;
            p.color[i] = ColorRGBA32(255, 255, 255, 255);
            p.seed[i] = uint32_t(i);
            p.lifetime[i] = life;
            p.startLifetime[i] = startLifetime;
        }
        ParticleSystemRuntimeState& state = parent->GetState();
        // The play state is set by hand instead of through Play, so the hand-filled particles are
        // what the first step sees.
        state.playing = true;
        state.stopped = false;
        state.stopEmitting = false;
        parent->GetSubModule().SetEnabled(true);
        return parent;
    }

    /// A sub-emitter whose particles live long: emission by rate and one
    /// burst at time 0.
    ParticleSystem* MakeChild(const char* name, float rate, int burst)
    {
        ParticleSystem* child = MakeQuietSystem(name);
        // A lifetime of 100 outlasts the longest run here (300 frames of 0.02, or 6 seconds), so
        // received particles do not expire and the child's count is the total spawned.
        SetConstant(child->GetInitialModule().m_StartLifetime, 100.0f);
        EmissionModule& emission = child->GetEmissionModule();
        SetConstant(emission.m_Rate, rate);
        // A burst of 0 leaves no burst entry at all. The count is also clamped at 0 before the
        // cast, because a negative int would wrap to a large uint16_t.
        emission.m_BurstCount = burst > 0 ? 1 : 0;
        emission.m_BurstTime[0] = 0.0f;
        emission.m_BurstParticleCount[0] = uint16_t(std::max(burst, 0));
        return child;
    }

    // Steps the parent once by dt. Only the parent is put on the active list here, so a child may
    // still hold its new particles in staging afterwards; Received counts them there as well. In
    // job mode the queued spawns reach the child by the end of EndUpdateAll.
    void Advance(Mode mode, ParticleSystem& parent, float dt)
    {
        if (mode == Mode::kImmediate)
        {
            parent.SimulateNow(dt, false, false);
            return;
        }
        ParticleSystem::AddToActiveList(parent);
        ParticleSystem::BeginUpdateAll(dt);
        ParticleSystem::EndUpdateAll();
    }

    // Creates the scheduler for job mode and does nothing for immediate mode. Pair it with EndMode
    // inside a loop over the modes, or the immediate pass would run with a scheduler left over
    // from the job pass.
    void BeginMode(Mode mode)
    {
        if (mode == Mode::kJob)
            CreateJobScheduler(2);
    }
    void EndMode(Mode mode)
    {
        if (mode == Mode::kJob)
            DestroyJobScheduler();
    }

    /// What the system has been given, staged or merged.
    static size_t Received(ParticleSystem& system)
    {
        return system.GetParticleCount() + system.GetStagingParticles().GetParticleCount();
    }
};

const Mode kModes[] = {Mode::kJob, Mode::kImmediate};

// Only slot 1 is filled, and slot 0 stays empty. The resolved list closes the gap, so the child
// becomes entry 0, and the queue and the accumulators must use that list index rather than the
// slot number.
TEST_F(SubEmitterTest, ALoneSecondReferenceIsEntryZeroOfItsKind)
{
    for (Mode mode : kModes)
    {
        SCOPED_TRACE(ModeName(mode));
        BeginMode(mode);
        ParticleSystem* child = MakeChild("child", 50.0f, 0);
        ParticleSystem* parent = MakeParent(4, 10.0f, 10.0f, Vector3f(0, 0, 1));
        SubModule& sub = parent->GetSubModule();
        sub.m_SubEmitters[SubModule::kBirth][1] = PPtr<ParticleSystem>(child);
        EXPECT_EQ(sub.CountSubEmitters(SubModule::kBirth), 1);
        EXPECT_EQ(sub.CountSubEmitters(SubModule::kDeath), 0);
        EXPECT_EQ(sub.CountSubEmitters(3), 0);
        ParticleSystem* birth[2] = {};
        ASSERT_EQ(sub.GetBirthEmitters(birth), 1);
        EXPECT_EQ(birth[0], child);

        if (mode == Mode::kJob)
        {
            // No workers' results replayed yet: look at the queue itself.
            DestroyJobScheduler();
            // With no workers the jobs have run by the time BeginUpdateAll returns, so the queue
            // can be read without racing a worker. The replay waits for EndUpdateAll, which is why
            // the checks sit between the two calls.
            CreateJobScheduler(0);
            ParticleSystem::AddToActiveList(*parent);
            ParticleSystem::BeginUpdateAll(0.1f);
            const ParticleSystemRuntimeState& state = parent->GetState();
            EXPECT_EQ(state.subEmitterDataCount[SubModule::kBirth], 1);
            ASSERT_FALSE(state.queuedSubEmissions.empty());
            for (const QueuedSubEmission& spawn : state.queuedSubEmissions)
            {
                EXPECT_EQ(spawn.kind, SubModule::kBirth);
                EXPECT_EQ(spawn.index, 0);
            }
            ParticleSystem::EndUpdateAll();
        }
        else
        {
            Advance(mode, *parent, 0.1f);
        }
        // Accumulators are counted per resolved birth emitter: one child gives 1, although it sits
        // in the second slot.
        EXPECT_EQ(parent->GetParticles().GetSubEmitterAccumulatorCount(), 1);
        EXPECT_GT(Received(*child), 0u);
        EndMode(mode);
    }
}

// The window is measured in the parent particle's age. It opens at the child's start delay of 1
// and closes at 1 + 2 = 3 for a single cycle. A looping child goes on until the parent dies at 5,
// so at rate 100 the totals are 2 * 100 = 200 and 4 * 100 = 400.
TEST_F(SubEmitterTest, ABirthSubEmitterSpawnsWithinItsCycleOrForLifeWhenItLoops)
{
    struct Case
    {
        const char* name;
        bool looping;
        float firstAge, lastAge;  // the ages between which spawns happen
        size_t total;             // rate 100 over that span
    };
    const Case cases[] = {
        {"delay 1, length 2", false, 1.0f, 3.0f, 200},
        {"looping", true, 1.0f, 5.0f, 400},
    };
    const float dt = 0.02f;
    for (Mode mode : kModes)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(ModeName(mode)) + ", " + c.name);
            BeginMode(mode);
            ParticleSystem* child = MakeChild("child", 100.0f, 0);
            child->GetSettings().startDelay = 1.0f;
            child->GetSettings().lengthInSec = 2.0f;
            child->GetSettings().looping = c.looping;
            ParticleSystem* parent = MakeParent(1, 5.0f, 5.0f, Vector3f(0, 0, 1));
            parent->GetSubModule().m_SubEmitters[SubModule::kBirth][0] = PPtr<ParticleSystem>(child);
            // These start values lie far outside the expected ages, so a run in which nothing
            // spawns fails both age checks.
            float firstSpawn = FLT_MAX, lastSpawn = -1.0f;
            size_t before = 0;
            // 300 frames of 0.02 cover 6 seconds, one more than the parent lives, so spawns after
            // its death would show up too.
            for (int frame = 0; frame < 300; ++frame)
            {
                // This is the age before the step. A spawn is therefore dated to the start of the
                // step it happened in, one reason the age checks allow two steps of slack.
                const float age = frame * dt;
                Advance(mode, *parent, dt);
                const size_t now = Received(*child);
                if (now > before)
                {
                    firstSpawn = std::min(firstSpawn, age);
                    lastSpawn = std::max(lastSpawn, age);
                }
                before = now;
            }
            EXPECT_NEAR(firstSpawn, c.firstAge, 2.0f * dt);
            EXPECT_NEAR(lastSpawn, c.lastAge, 2.0f * dt);
            // A step that straddles the start delay or the parent's death
            // spawns nothing: at most one step's worth either end.
            EXPECT_NEAR(double(before), double(c.total), 2.0 * 100.0 * dt + 0.5);
            // The slack goes one way only. With 2 spawns a step the tolerance above is 4.5, so 196
            // to 200 pass for the single cycle, but 201 does not.
            EXPECT_LE(before, c.total);
            EndMode(mode);
        }
}

// Each parent has 0.01 left and the step is 0.02, so all three die in the first one. The child's
// rate of 10 adds nothing to a death: burst 10 gives 3 * 10 = 30 particles and burst 0 gives none.
// The second child's burst of 2 gives 3 * 2 = 6 in both cases.
TEST_F(SubEmitterTest, DeathSubEmittersFireTheirBurstsAtTimeZeroOncePerDyingParticle)
{
    struct Case
    {
        const char* name;
        int burst;
        size_t perParent;
    };
    const Case cases[] = {{"one burst of 10 and rate 10", 10, 10}, {"burst count 0", 0, 0}};
    for (Mode mode : kModes)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(ModeName(mode)) + ", " + c.name);
            BeginMode(mode);
            ParticleSystem* child = MakeChild("child", 10.0f, c.burst);
            ParticleSystem* parent = MakeParent(3, 0.01f, 1.0f, Vector3f(0, 2, 0));
            parent->GetSubModule().m_SubEmitters[SubModule::kDeath][0] = PPtr<ParticleSystem>(child);
            // A second system in the kind's second slot fires as well.
            ParticleSystem* other = MakeChild("other", 0.0f, 2);
            parent->GetSubModule().m_SubEmitters[SubModule::kDeath][1] = PPtr<ParticleSystem>(other);
            Advance(mode, *parent, 0.02f);
            EXPECT_EQ(parent->GetParticleCount(), 0u);
            EXPECT_EQ(Received(*child), 3 * c.perParent);
            EXPECT_EQ(Received(*other), 6u);
            // Nothing more once the parents are gone.
            Advance(mode, *parent, 0.02f);
            EXPECT_EQ(Received(*child), 3 * c.perParent);
            EndMode(mode);
        }
}

// Checks the orientation matrix by itself first, then its effect on real spawns. Column 2 is
// forward and follows the velocity; column 1 is up. At rest, or below a speed of 1e-5, forward
// falls back to +z, since so short a vector gives no usable direction. Along +x and -y the
// expected up is +z instead of +y.
TEST_F(SubEmitterTest, TheSpawnIsOrientedAlongTheParentsMotion)
{
    struct Case
    {
        const char* name;
        Vector3f velocity;
        Vector3f forward, up;
    };
    const Case cases[] = {
        {"at rest", Vector3f(0, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 1, 0)},
        {"slower than 1e-5", Vector3f(0, 0.000005f, 0), Vector3f(0, 0, 1), Vector3f(0, 1, 0)},
        {"along +z", Vector3f(0, 0, 3), Vector3f(0, 0, 1), Vector3f(0, 1, 0)},
        {"along +x", Vector3f(2, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)},
        {"along -y", Vector3f(0, -4, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Matrix4x4f m = ComputeSubEmitterOrientation(c.velocity);
        for (int r = 0; r < 3; ++r)
        {
            // Taking the address of x and indexing by r walks the vector's components in step with
            // the matrix rows.
            EXPECT_NEAR(m.Get(r, 2), (&c.forward.x)[r], 1e-6f);
            EXPECT_NEAR(m.Get(r, 1), (&c.up.x)[r], 1e-6f);
        }
        // A rotation: the axes stay unit and at right angles.
        EXPECT_NEAR(Dot(m.GetAxisX(), m.GetAxisY()), 0.0f, 1e-6f);
        EXPECT_NEAR(Magnitude(m.GetAxisX()), 1.0f, 1e-6f);
        // A triple product of +1 also rules out a mirrored basis. For +x motion the axes are x =
        // (0,1,0), y = (0,0,1) and z = (1,0,0), and x cross y gives z.
        EXPECT_NEAR(Dot(Cross(m.GetAxisX(), m.GetAxisY()), m.GetAxisZ()), 1.0f, 1e-6f);
    }
    // Through a spawn: the sub-particles leave along the parent's motion,
    // from its position.
    for (Mode mode : kModes)
    {
        SCOPED_TRACE(ModeName(mode));
        BeginMode(mode);
        ParticleSystem* child = MakeChild("child", 0.0f, 4);
        // The parent dies within the 0.005 step, after moving at most 3 * 0.005 = 0.015 along x.
        // Its y and z stay at 2 and 3, so those are compared closely, while the x position is left
        // unchecked.
        ParticleSystem* parent = MakeParent(1, 0.001f, 1.0f, Vector3f(3, 0, 0));
        parent->GetParticles().position[0] = Vector3f(1, 2, 3);
        parent->GetSubModule().m_SubEmitters[SubModule::kDeath][0] = PPtr<ParticleSystem>(child);
        Advance(mode, *parent, 0.005f);
        // The four particles may be merged already or still staged, depending on the path, so the
        // test reads whichever buffer holds them.
        ParticleBuffer& got = child->GetParticleCount() > 0 ? child->GetParticles() : child->GetStagingParticles();
        ASSERT_EQ(got.GetParticleCount(), 4u);
        for (size_t i = 0; i < 4; ++i)
        {
            const Vector3f v = got.velocity[i];
            EXPECT_NEAR(v.y, 0.0f, 1e-4f);
            EXPECT_NEAR(v.z, 0.0f, 1e-4f);
            EXPECT_GT(v.x, 0.0f);
            EXPECT_NEAR(got.position[i].y, 2.0f, 1e-4f);
            EXPECT_NEAR(got.position[i].z, 3.0f, 1e-4f);
        }
        EndMode(mode);
    }
}

// Being referenced is enough to silence a child. It sits in the collision slot and this setup
// gives the parent nothing to hit, so no spawn is involved; one parent step sets the flags. Play
// must then leave it stopped, and a second of simulation at rate 100 with a burst of 5 must yield
// nothing.
TEST_F(SubEmitterTest, PlayLeavesASystemUsedAsSubEmitterSilent)
{
    for (Mode mode : kModes)
    {
        SCOPED_TRACE(ModeName(mode));
        BeginMode(mode);
        ParticleSystem* child = MakeChild("child", 100.0f, 5);
        ParticleSystem* parent = MakeParent(1, 10.0f, 10.0f, Vector3f(0, 1, 0));
        parent->GetSubModule().m_SubEmitters[SubModule::kCollision][0] = PPtr<ParticleSystem>(child);
        Advance(mode, *parent, 0.02f);
        const ParticleSystemRuntimeState& state = child->GetState();
        EXPECT_TRUE(state.isSubEmitter);
        EXPECT_TRUE(state.stopEmitting);
        EXPECT_TRUE(state.proceduralBlocked);
        child->Play(true);
        EXPECT_FALSE(child->GetState().playing);
        child->SimulateNow(1.0f, false, false);
        EXPECT_EQ(child->GetParticleCount(), 0u);
        EndMode(mode);
    }
}

// PrepareUpdate reserves the queue before the job runs, so it has to estimate how many parent
// particles could spawn. That estimate is multiplied by the number of sub-emitters and capped: 3
// parents give 2 * (3 + 5) = 16, while 1000 give 2 * 1005 = 2010, cut to 1024.
TEST_F(SubEmitterTest, TheQueueHoldsTheEstimateTimesTheSubEmittersAtMost1024AndDropsTheRest)
{
    struct Case
    {
        const char* name;
        size_t parents;
        float delta;
        bool fixed;
        float rate;   // the parent's own emission
        size_t capacity;
    };
    // A step longer than the delta estimates the count + 5; otherwise the
    // steps' running totals: rate 100 over two steps of 0.025 emit 2 and 3,
    // so 2 + 2 = 4 and 4 + 3 = 7, giving 7 + (4 + 7) + 5 = 23.
    const Case cases[] = {
        {"h > t, two sub-emitters", 3, 0.01f, true, 0.0f, 2 * (3 + 5)},
        {"walked steps, two sub-emitters", 2, 0.05f, false, 100.0f, 2 * 23},
        {"capped", 1000, 0.01f, true, 0.0f, 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystem* child = MakeChild("child", 0.0f, 1);
        // The child's particle limit is raised well above 1024, so the queue and not the child
        // decides how many arrive.
        child->GetInitialModule().m_MaxNumParticles = 5000;
        ParticleSystem* parent = MakeParent(c.parents, 0.001f, 1.0f, Vector3f(0, 1, 0));
        parent->GetEmissionModule().SetEnabled(c.rate > 0.0f);
        SetConstant(parent->GetEmissionModule().m_Rate, c.rate);
        parent->GetSubModule().m_SubEmitters[SubModule::kDeath][0] = PPtr<ParticleSystem>(child);
        // The same child in both slots counts as two sub-emitters, so each death asks for two
        // records.
        parent->GetSubModule().m_SubEmitters[SubModule::kDeath][1] = PPtr<ParticleSystem>(child);
        // This is a copy. The estimate steps through the parent's emission, which moves the carry,
        // and a carry left changed would make the real update emit the wrong number.
        const ParticleEmissionState before = parent->GetState().emissionState;
        ParticleSystemRuntimeState& state = parent->GetState();
        // Set by hand because no scheduler is involved; the queue is only used on the job path. It
        // is cleared again before FinishUpdate, which replays the records on this thread.
        state.updateInJob = true;
        parent->PrepareUpdate(c.delta, c.fixed);
        EXPECT_EQ(state.queuedSubEmissionCapacity, c.capacity);
        EXPECT_EQ(state.emissionState.carry, before.carry) << "the estimate restores the emission state";
        if (c.parents == 1000)
        {
            // 2000 deaths, 1024 records: the rest are dropped silently.
            parent->Update(0.02f, false, false, 0);
            EXPECT_EQ(state.queuedSubEmissions.size(), 1024u);
            state.updateInJob = false;
            parent->FinishUpdate();
            // Each record carries a burst of one particle, so the number received equals the
            // number of records kept.
            EXPECT_EQ(Received(*child), 1024u);
            EXPECT_TRUE(state.queuedSubEmissions.empty());
        }
        else
        {
            state.updateInJob = false;
            parent->FinishUpdate();
        }
    }
}

// Parents and their shared children in one frame on two workers: each
// parent's job counts with its own copy of the children's emission settings
// while the children's own jobs evaluate theirs.
class SubEmitterStress : public SubEmitterTest
{
};

// The children are listed and playing as well, so their jobs run beside those of the eight parents
// that spawn into them. TearDown destroys the scheduler.
TEST_F(SubEmitterStress, ParentsAndChildrenUpdateTogetherOnTwoWorkers)
{
    CreateJobScheduler(2);
    std::vector<ParticleSystem*> children;
    for (int c = 0; c < 2; ++c)
    {
        ParticleSystem* child = MakeChild(c == 0 ? "smoke" : "sparks", 50.0f, 3);
        // The child's rate is a curve, whose evaluation reads its cache.
        MinMaxCurve& rate = child->GetEmissionModule().m_Rate;
        rate.m_MinMaxState = kMinMaxCurveCurve;
        rate.m_Scalar = 50.0f;
        rate.BuildCurves();
        child->GetState().playing = true;
        ParticleSystem::AddToActiveList(*child);
        children.push_back(child);
    }
    std::vector<ParticleSystem*> parents;
    for (int k = 0; k < 8; ++k)
    {
        // Remaining lives run from 0.05 to 0.12, so the parents' deaths fall in different frames.
        // All of them end well before the 12 * 0.02 = 0.24 seconds simulated.
        ParticleSystem* parent = MakeParent(20, 0.05f + 0.01f * float(k), 1.0f, Vector3f(0, 0, 1));
        SubModule& sub = parent->GetSubModule();
        sub.m_SubEmitters[SubModule::kBirth][0] = PPtr<ParticleSystem>(children[0]);
        sub.m_SubEmitters[SubModule::kDeath][0] = PPtr<ParticleSystem>(children[1]);
        ParticleSystem::AddToActiveList(*parent);
        parents.push_back(parent);
    }
    for (int frame = 0; frame < 12; ++frame)
    {
        ParticleSystem::BeginUpdateAll(0.02f);
        ParticleSystem::EndUpdateAll();
    }
    // Every parent particle died within the frames, each giving its death
    // burst of 3; birth spawns came on top of them.
    EXPECT_EQ(children[1]->GetParticleCount(), 8u * 20u * 3u);
    EXPECT_GT(children[0]->GetParticleCount(), 0u);
    for (ParticleSystem* parent : parents)
        EXPECT_EQ(parent->GetParticleCount(), 0u);
}
}  // namespace

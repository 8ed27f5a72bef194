// The per-system simulation: steps, emission counts, start values, the
// closed form, gravity, playing and fast-forwarding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Particles/ParticleMessages.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Drives particle systems by hand and compares their state with worked numbers, with a second
// model reached through RunSimulationOracle, or with another run. Many tests take a system from
// MakeQuietSystem, set its modules, call StartPlaying and then Update, which keeps the active list
// and waking out of the result; the tests of playing go through Play, Simulate or FinishLoad.
// Tests that need gravity install this stub through ScopedPhysics; its other calls return null or
// do nothing. The play mode flag is shared state: MakeQuietSystem turns it off and on again, and
// TearDown leaves it on.
class GravityPhysics : public IPhysics
{
public:
    explicit GravityPhysics(const Vector3f& g) : gravity(g) {}
    Vector3f GetGravity() override { return gravity; }
    PhysicsMemoryStream* CookMeshToNewStream(const Mesh&, PhysicsMeshKind) override { return nullptr; }
    PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind, PhysicsMemoryStream&) override { return nullptr; }
    void DeleteMemoryStream(PhysicsMemoryStream*) override {}
    PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh&, PhysicsMeshKind, const Matrix4x4f&, int) override
    {
        return nullptr;
    }
    void ReleaseNxTriangleMesh(PhysicsKitMesh*) override {}
    void ReleaseNxConvexMesh(PhysicsKitMesh*) override {}

    Vector3f gravity;
};

/// Installs a physics module for the scope.
class ScopedPhysics
{
public:
    // The module is handed over by address, so it must live as long as it is installed. The
    // destructor sets null rather than an earlier module, so two of these scopes must not be
    // nested.
    explicit ScopedPhysics(const Vector3f& g) : m_Physics(g) { SetPhysicsModule(&m_Physics); }
    ~ScopedPhysics() { SetPhysicsModule(nullptr); }

private:
    GravityPhysics m_Physics;
};

// Gives the raw bits of a float, for comparisons stricter than ==: 0.0 and -0.0 count as
// different, and a NaN equals itself when its bits match. The copy through memcpy avoids reading a
// float through an integer pointer, which the language does not allow.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Turns a curve into a constant. BuildCurves comes last because it has to see the new state and
// scalar; the tests that edit a curve's fields directly also end with that call.
void SetConstant(MinMaxCurve& curve, float value)
{
    curve.m_MinMaxState = kMinMaxCurveScalar;
    curve.m_Scalar = value;
    curve.BuildCurves();
}

class ParticleSimulationTest : public ParticleObjectTest
{
protected:
    // Play mode is on again before the base fixture tears down, whatever state a test left it in.
    void TearDown() override
    {
        SetPlayModeActive(true);
        ParticleObjectTest::TearDown();
    }

    /// A system on an active game object that did not play on waking: not
    /// listed, stopped, no particles; emission, shape and seed as set here.
    ParticleSystem* MakeQuietSystem(const char* name = "fire")
    {
        // With play mode off, waking seeds the system but does not start it, so it comes back
        // stopped and unlisted. The flag goes back on at once, since the tests themselves run in
        // play mode.
        SetPlayModeActive(false);
        ParticleSystem* system = MakeSystem(name);
        SetPlayModeActive(true);
        // The shape module's placement is not part of these tests.
        system->GetShapeModule().SetEnabled(false);
        system->GetSettings().randomSeed = 7;
        // Waking has already seeded the module from the old settings. Without this reset the new
        // seed of 7 would sit in the settings while the draws went on from the old one.
        system->GetInitialModule().ResetSeed(system->GetSettings());
        return system;
    }

    /// Playing without the list or a delay: updates go straight in.
    static void StartPlaying(ParticleSystem& system)
    {
        // Sets just these three flags. Cycle time, delay and particles stay as the test left them,
        // and the system stays off the active list, so it advances only when the test calls it
        // directly.
        system.GetState().playing = true;
        system.GetState().stopped = false;
        system.GetState().stopEmitting = false;
    }

    /// How many steps an update ran: the cycle time it moved, in steps.
    static int StepsRun(float cycleBefore, const ParticleSystem& system, float h)
    {
        // Rounds to the nearest whole step, because summed floats miss an exact multiple by a
        // little: 0.0999999 s in steps of 0.025 s still counts as 4. The result holds only while
        // the cycle has not wrapped, since a wrap takes the cycle time back.
        return int(std::lround((system.GetState().cycleTime - cycleBefore) / h));
    }
};

// --- Steps ---

TEST_F(ParticleSimulationTest, AFrameRunsWholeEqualStepsAndKeepsTheRestPending)
{
    struct Case
    {
        const char* name;
        float delta;
        float speed;
        bool fixed;
        float stepLength;
        int steps;
        float pending;
    };
    // The delta is scaled by the speed before it is cut into steps: 0.1 s at speed 0.5 is 0.05 s,
    // so two steps of 0.025 s. Steps that are not fixed divide the frame evenly and leave nothing
    // over, while a fixed step of 0.02 s fits into 0.05 s twice and leaves 0.01 s pending.
    const Case cases[] = {
        {"0.1 s at speed 1", 0.1f, 1.0f, false, 0.025f, 4, 0.0f},
        {"0.03 s", 0.03f, 1.0f, false, 0.03f, 1, 0.0f},
        {"0.05 s in fixed steps of 0.02", 0.05f, 1.0f, true, 0.02f, 2, 0.01f},
        {"0.1 s at speed 0.5", 0.1f, 0.5f, false, 0.025f, 2, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystem* system = MakeQuietSystem();
        system->GetSettings().speed = c.speed;
        StartPlaying(*system);
        // GetStepLength is given the scaled delta, whereas Update below takes the raw one and
        // applies the speed itself.
        EXPECT_FLOAT_EQ(ParticleSystem::GetStepLength(c.delta * c.speed, c.fixed), c.stepLength);
        system->Update(c.delta, c.fixed, false, 0);
        EXPECT_EQ(StepsRun(0.0f, *system, c.stepLength), c.steps);
        EXPECT_NEAR(system->GetState().pendingTime, c.pending, 1e-6f);
    }
}

TEST_F(ParticleSimulationTest, SpeedZeroChangesNothingNotEvenTheBounds)
{
    ParticleSystem* system = MakeQuietSystem();
    SetConstant(system->GetEmissionModule().m_Rate, 100.0f);
    StartPlaying(*system);
    system->Update(0.1f, false, false, 0);
    ASSERT_GT(system->GetParticleCount(), 0u);
    // A box that is planted here and not computed from the particles, so an update that still
    // recalculated the bounds would replace it and be noticed.
    const MinMaxAABB stale(Vector3f(-7, -7, -7), Vector3f(7, 7, 7));
    system->GetState().bounds = stale;
    const float cycle = system->GetState().cycleTime;
    const float pending = system->GetState().pendingTime;
    const size_t count = system->GetParticleCount();
    const float lifetime = system->GetParticles().lifetime[0];
    system->GetSettings().speed = 0.0f;
    system->Update(0.5f, false, false, 0);
    // Exact comparison is meant here: at speed 0 the values must be untouched, not merely close.
    EXPECT_EQ(system->GetState().cycleTime, cycle);
    EXPECT_EQ(system->GetState().pendingTime, pending);
    EXPECT_EQ(system->GetParticleCount(), count);
    EXPECT_EQ(system->GetParticles().lifetime[0], lifetime);
    EXPECT_EQ(system->GetState().bounds.m_Min, stale.m_Min);
    EXPECT_EQ(system->GetState().bounds.m_Max, stale.m_Max);
}

TEST_F(ParticleSimulationTest, TheStartDelayHoldsTheStepsBack)
{
    ParticleSystem* system = MakeQuietSystem();
    StartPlaying(*system);
    // Two frames of 0.4 s use up 0.8 s of the delay and leave 0.2 s. The third frame spends those
    // 0.2 s first, which leaves its other 0.2 s for the simulation.
    system->GetState().delayRemaining = 1.0f;
    const float h = ParticleSystem::GetStepLength(0.4f, false);
    system->Update(0.4f, false, false, 0);
    system->Update(0.4f, false, false, 0);
    EXPECT_EQ(system->GetState().cycleTime, 0.0f);
    EXPECT_EQ(system->GetParticleCount(), 0u);
    EXPECT_NEAR(system->GetState().delayRemaining, 0.2f, 1e-6f);
    // The third frame has 0.2 s left after the delay: about 7 steps, what
    // the float sums leave short of a step staying pending.
    system->Update(0.4f, false, false, 0);
    EXPECT_EQ(system->GetState().delayRemaining, 0.0f);
    EXPECT_GE(StepsRun(0.0f, *system, h), 6);
    // However the last step rounds, cycle time and pending time together must account for the 0.2
    // s left after the delay, so no time is lost or counted twice.
    EXPECT_NEAR(system->GetState().cycleTime + system->GetState().pendingTime, 0.2f, 1e-5f);
    EXPECT_LT(system->GetState().pendingTime, h);
}

TEST_F(ParticleSimulationTest, ANonLoopingSystemStopsEmittingAtItsEndAndLeavesWithItsLastParticle)
{
    ParticleSystem* system = MakeQuietSystem();
    system->GetSettings().lengthInSec = 2.0f;
    system->GetSettings().looping = false;
    SetConstant(system->GetEmissionModule().m_Rate, 10.0f);
    SetConstant(system->GetInitialModule().m_StartLifetime, 0.45f);
    system->Play(true);
    // Index 0 shows that this is the first system on the list. The loop below relies on the index
    // turning negative once the system is taken off.
    ASSERT_EQ(system->GetActiveListIndex(), 0);
    int frame = 0;
    size_t lastCount = 0;
    // Set when the branch for the end of the cycle has been entered. Without it the test could
    // pass even if the cycle time never reached 2 s.
    bool sawEnd = false;
    // Frames of 0.1 s: emission ends with the frame that reaches 2 s.
    for (; frame < 40 && system->GetActiveListIndex() >= 0; ++frame)
    {
        // Taken before the update, so after the loop it holds the count from just before the final
        // frame. That it is above 0 shows that the system stayed listed until its last particles
        // went, and left in that same frame.
        lastCount = system->GetParticleCount();
        // The two calls belong together: the state is read only after EndUpdateAll, when no update
        // job should be running any more.
        ParticleSystem::BeginUpdateAll(0.1f);
        ParticleSystem::EndUpdateAll();
        const ParticleSystemRuntimeState& state = system->GetState();
        // A system that does not loop keeps its cycle time at or past its length instead of
        // wrapping, so this branch stays taken for the rest of the loop.
        if (state.cycleTime >= 2.0f)
        {
            EXPECT_TRUE(state.stopEmitting);
            EXPECT_TRUE(state.stopped);
            sawEnd = true;
        }
        else
        {
            EXPECT_FALSE(state.stopEmitting) << "frame " << frame;
        }
        // Listed exactly while particles are left or emission goes on.
        EXPECT_EQ(system->GetActiveListIndex() >= 0, system->GetParticleCount() > 0 || !state.stopEmitting);
    }
    EXPECT_TRUE(sawEnd);
    EXPECT_GT(lastCount, 0u);
    EXPECT_EQ(system->GetParticleCount(), 0u);
    EXPECT_FALSE(system->GetState().playing);
    // 2 s of emission, then the last particles' 0.45 s: the 25th frame
    // (give or take one for where the float sums land).
    EXPECT_NEAR(frame, 25, 1);
}

TEST_F(ParticleSimulationTest, ALoopingSystemWrapsOncePerStepAndCountsCycles)
{
    ParticleSystem* system = MakeQuietSystem();
    system->GetSettings().lengthInSec = 0.1f;
    StartPlaying(*system);
    system->GetState().cycleTime = 0.09f;
    // Two steps of 0.025 s: the first passes the end and wraps.
    system->Update(0.05f, false, false, 0);
    EXPECT_EQ(system->GetState().cycleCount, 1);
    // 0.09 + 0.025 = 0.115 passes the end at 0.1 and wraps to 0.015; the second step brings it to
    // 0.04.
    EXPECT_NEAR(system->GetState().cycleTime, 0.04f, 1e-5f);
    // Steps of 0.03 s over 0.3 s: three more wraps.
    system->Update(0.3f, false, false, 0);
    // 0.04 + 0.3 = 0.34 s is three lengths of 0.1 s and 0.04 s over, so the count goes from 1 to 4
    // and the cycle stands where it did before.
    EXPECT_EQ(system->GetState().cycleCount, 4);
    EXPECT_NEAR(system->GetState().cycleTime + system->GetState().pendingTime, 0.04f, 1e-4f);
    EXPECT_FALSE(system->GetState().stopEmitting);
}

TEST_F(ParticleSimulationTest, ALifetimeOfZeroSurvivesAndTheLastParticleFillsAKilledOnesPlace)
{
    ParticleSystem* system = MakeQuietSystem();
    ParticleBuffer& p = system->GetParticles();
    p.Resize(3);
    // With a step of 0.1 s the first ends at exactly 0 and lives, the second falls to -0.001 and
    // is removed, and the third keeps 0.2. The boundary is therefore below zero, not at zero.
    const float lifetimes[] = {0.1f, 0.099f, 0.3f};
    for (size_t i = 0; i < 3; ++i)
    {
        p.position[i] = p.velocity[i] = p.moduleVelocity[i] = Vector3f(0, 0, 0);
        p.rotation[i] = p.size[i] = 0.0f;
        p.color[i] = ColorRGBA32(0, 0, 0, 0);
        // The seeds 1, 2 and 3 act as name tags: after the step they tell which particle sits at
        // which index.
        p.seed[i] = uint32_t(i + 1);
        p.lifetime[i] = p.startLifetime[i] = lifetimes[i];
    }
    // Calls one step directly, with no emission and no frame logic around it, so the buffer
    // changes only through ageing and removal.
    system->SimulateStep(0, 0.1f);
    ASSERT_EQ(p.GetParticleCount(), 2u);
    EXPECT_EQ(p.seed[0], 1u);
    EXPECT_EQ(p.lifetime[0], 0.0f);  // exactly 0: alive
    // The third took the second's index and was aged in the same pass.
    EXPECT_EQ(p.seed[1], 3u);
    EXPECT_FLOAT_EQ(p.lifetime[1], 0.2f);
}

TEST_F(ParticleSimulationTest, AFullBufferDropsBurstsInsteadOfDelayingThem)
{
    ParticleSystem* system = MakeQuietSystem();
    system->GetInitialModule().m_MaxNumParticles = 10;
    EmissionModule& emission = system->GetEmissionModule();
    SetConstant(emission.m_Rate, 0.0f);
    // 30 particles at 0 s and 5 at 0.05 s meet room for 10. With the rate at 0 the bursts are the
    // one source, so any particle that turned up late would have to be a delayed one.
    emission.m_BurstCount = 2;
    emission.m_BurstTime[0] = 0.0f;
    emission.m_BurstParticleCount[0] = 30;
    emission.m_BurstTime[1] = 0.05f;
    emission.m_BurstParticleCount[1] = 5;
    SetConstant(system->GetInitialModule().m_StartLifetime, 0.1f);
    StartPlaying(*system);
    system->Update(0.025f, false, false, 0);  // [0, 0.025): 30 cut to 10
    EXPECT_EQ(system->GetParticleCount(), 10u);
    system->Update(0.025f, false, false, 0);
    system->Update(0.025f, false, false, 0);  // [0.05, 0.075): full, 5 dropped
    EXPECT_EQ(system->GetParticleCount(), 10u);
    // The first ten die after 0.1 s; nothing was kept for later.
    for (int i = 0; i < 4; ++i)
        system->Update(0.025f, false, false, 0);
    // Seven frames of 0.025 s make 0.175 s, well past the 0.1 s life of the first ten. If the 20
    // or the 5 surplus particles had been queued, they would have filled the freed places by now.
    EXPECT_EQ(system->GetParticleCount(), 0u);
}

TEST_F(ParticleSimulationTest, RateParticlesAreSpreadOverTheirStepAndBurstParticlesAreNot)
{
    ParticleSystem* system = MakeQuietSystem();
    EmissionModule& emission = system->GetEmissionModule();
    SetConstant(emission.m_Rate, 200.0f);  // 4 in a step of 0.02 s
    emission.m_BurstCount = 1;
    emission.m_BurstTime[0] = 0.0f;
    emission.m_BurstParticleCount[0] = 2;
    SetConstant(system->GetInitialModule().m_StartLifetime, 1.0f);
    StartPlaying(*system);
    system->Update(0.02f, false, false, 0);
    const ParticleBuffer& p = system->GetParticles();
    // Four from the rate and two from the burst. The rate's particles come first in the buffer,
    // and the expected ages below depend on that order.
    ASSERT_EQ(p.GetParticleCount(), 6u);
    // Interval 1/4: ages 0, 1/4, 2/4 and 3/4 of the step; the bursts' 0.
    const float ages[] = {0.0f, 0.005f, 0.01f, 0.015f, 0.0f, 0.0f};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(p.startLifetime[i] - p.lifetime[i], ages[i], 1e-6f) << i;
        // Each moved by its age at the start speed of 1 along +z.
        EXPECT_NEAR(p.position[i].z, ages[i], 1e-6f) << i;
    }
}

TEST_F(ParticleSimulationTest, AMovingWorldSpaceSystemEmitsBehindItsTransform)
{
    ParticleSystem* system = MakeQuietSystem();
    // In world space a particle stays where it was born, so the emitter's path during the frame
    // shows in the positions.
    system->GetSettings().moveWithTransform = false;
    SetConstant(system->GetEmissionModule().m_Rate, 20.0f);  // half a particle per step
    // Without a start speed the particles do not move by themselves, and their x is purely the
    // place of birth.
    SetConstant(system->GetInitialModule().m_StartSpeed, 0.0f);
    StartPlaying(*system);
    // 1 m along x in 0.1 s: 10 m/s, over four steps of 0.025 s.
    system->GetGameObject()->GetTransform()->SetPosition(Vector3f(1, 0, 0));
    // The emitter's velocity is worked out here from the move since the last known position, 1 m /
    // 0.1 s = 10 m/s. It has to happen before Update, whose steps use it to place new particles
    // back along the path.
    system->PrepareUpdate(0.1f, false);
    EXPECT_NEAR(system->GetState().emitterVelocity.x, 10.0f, 1e-4f);
    system->Update(0.1f, false, false, 0);
    const ParticleBuffer& p = system->GetParticles();
    ASSERT_EQ(p.GetParticleCount(), 2u);
    // The second step's particle (age fraction 0, two steps to come) and
    // the fourth's (none to come): 10 × (0 + remaining) × 0.025 behind.
    EXPECT_NEAR(p.position[0].x, 1.0f - 10.0f * 2.0f * 0.025f, 1e-5f);
    EXPECT_NEAR(p.position[1].x, 1.0f, 1e-5f);
}

// --- Emission counts ---

TEST_F(ParticleSimulationTest, EmissionCountsMatchTheModel)
{
    struct Burst
    {
        float time;
        int count;
    };
    // The inputs come first, then the expected results. The count covers rate and burst particles
    // together, while the spread counts only those from the rate, which are the ones distributed
    // over the step.
    struct Case
    {
        const char* name;
        float rate, t0, t1, dt, length, carry;
        int type;
        std::vector<Burst> bursts;
        int count, spread;
        // The interval is one over the amount the rate gives in the window, without the carry: 4 ×
        // 0.5 = 2 gives 0.5, and 2 × 0.25 = 0.5 gives 2, also when 0.5 was carried in. An amount
        // of 0 gives 1 instead of a division by zero.
        float carryAfter, interval;
    };
    // A rate of 2 over 0.25 s is half a particle, so nothing is emitted and 0.5 is carried; the
    // next window makes it a whole one. In the wrap from 4.9 to 0.1 the bursts at 4.95, 5.0 and
    // 0.05 add up to 10 + 100 + 1 = 111, while the one at 0.1 belongs to the next window. At rest,
    // emission by distance gives nothing, and its burst at 0.5 does not fire either.
    const std::vector<Case> cases = {
        {"rate 4 over (0.5, 1.0)", 4, 0.5f, 1.0f, 0.5f, 5, 0, 0, {}, 2, 2, 0.0f, 0.5f},
        {"rate 2 over 0.25 s", 2, 0.0f, 0.25f, 0.25f, 5, 0, 0, {}, 0, 0, 0.5f, 2.0f},
        {"rate 2 over the next 0.25 s", 2, 0.25f, 0.5f, 0.25f, 5, 0.5f, 0, {}, 1, 1, 0.0f, 2.0f},
        {"a burst at 0 fires in the window from 0", 0, 0.0f, 0.1f, 0.1f, 5, 0, 0, {{0.0f, 30}}, 30, 0, 0.0f, 1.0f},
        {"and not in the next", 0, 0.1f, 0.2f, 0.1f, 5, 0, 0, {{0.0f, 30}}, 0, 0, 0.0f, 1.0f},
        {"a burst at the end of the cycle waits for a wrap", 0, 4.9f, 5.0f, 0.1f, 5, 0, 0, {{5.0f, 7}}, 0, 0, 0.0f,
         1.0f},
        {"the wrap fires both parts' bursts", 0, 4.9f, 0.1f, 0.2f, 5, 0, 0,
         {{0.05f, 1}, {4.95f, 10}, {5.0f, 100}, {0.1f, 1000}}, 111, 0, 0.0f, 1.0f},
        {"distance at rest", 50, 0.0f, 1.0f, 1.0f, 5, 0, 1, {{0.5f, 9}}, 0, 0, 0.0f, 1.0f},
        {"a type of 2 counts over time", 4, 0.5f, 1.0f, 0.5f, 5, 0, 2, {}, 2, 2, 0.0f, 0.5f},
    };
    std::vector<std::string> input;
    for (const Case& c : cases)
    {
        // The model reads the values by position, so their order here is part of its input format;
        // the bursts follow as pairs of time and count joined by a comma.
        std::string line = "count " + std::to_string(c.rate) + " " + std::to_string(c.t0) + " " +
                           std::to_string(c.t1) + " " + std::to_string(c.dt) + " " + std::to_string(c.length) + " " +
                           std::to_string(c.carry) + " " + std::to_string(c.type);
        for (const Burst& b : c.bursts)
            line += " " + std::to_string(b.time) + "," + std::to_string(b.count);
        input.push_back(line);
    }
    // The whole set goes to the model in one run, which answers with one line per input. The size
    // check guards the lookups by index that follow.
    const std::vector<std::string> model = RunSimulationOracle(input);
    ASSERT_EQ(model.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EmissionModule emission;
        SetConstant(emission.m_Rate, c.rate);
        emission.m_Type = c.type;
        emission.m_BurstCount = uint8_t(c.bursts.size());
        for (size_t b = 0; b < c.bursts.size(); ++b)
        {
            emission.m_BurstTime[b] = c.bursts[b].time;
            emission.m_BurstParticleCount[b] = uint16_t(c.bursts[b].count);
        }
        ParticleEmissionState state;
        state.carry = c.carry;
        // Starts at a value no count can have, so a call that failed to write the spread would not
        // pass as 0.
        int spread = -1;
        const int count = emission.ComputeEmissionCount(state, Vector3f(0, 0, 0), c.t0, c.t1, c.dt, c.length, spread);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(spread, c.spread);
        EXPECT_NEAR(state.carry, c.carryAfter, 1e-6f);
        EXPECT_FLOAT_EQ(state.interval, c.interval);
        // The four numbers are count, spread, new carry and interval, in that order. The
        // hand-written values above and the model must both agree with the code, so an error in
        // one of them shows.
        const std::vector<double> expected = ParseNumbers(model[i]);
        ASSERT_EQ(expected.size(), 4u);
        EXPECT_EQ(count, int(expected[0]));
        EXPECT_EQ(spread, int(expected[1]));
        EXPECT_NEAR(state.carry, expected[2], 1e-6);
        EXPECT_NEAR(state.interval, expected[3], 1e-6 * std::fabs(expected[3]));
    }
}

TEST_F(ParticleSimulationTest, AWrapReadsTheRateAtTheEndOfEachPart)
{
    EmissionModule emission;
    // Rate 10 at the cycle's start rising to 30 at its end.
    emission.m_Rate.m_MinMaxState = kMinMaxCurveCurve;
    // The scalar multiplies the curve, so at 1 the key values are the rates themselves.
    emission.m_Rate.m_Scalar = 1.0f;
    emission.m_Rate.m_MaxCurve = AnimationCurve();
    Keyframe start(0.0f, 10.0f), end(1.0f, 30.0f);
    start.inSlope = start.outSlope = end.inSlope = end.outSlope = 20.0f;
    emission.m_Rate.m_MaxCurve.AddKey(start);
    emission.m_Rate.m_MaxCurve.AddKey(end);
    emission.m_Rate.BuildCurves();
    ParticleEmissionState state;
    int spread = 0;
    const int count = emission.ComputeEmissionCount(state, Vector3f(0, 0, 0), 4.9f, 0.1f, 0.2f, 5.0f, spread);
    // rate(0.02) × 0.1 + rate(1) × 0.1 = 10.4 × 0.1 + 30 × 0.1.
    const float amount = emission.m_Rate.Evaluate(0.02f, 1.0f) * 0.1f + 30.0f * (5.0f - 4.9f);
    EXPECT_NEAR(emission.m_Rate.Evaluate(0.02f, 1.0f), 10.4f, 1e-4f);
    EXPECT_EQ(count, int(amount));
    EXPECT_EQ(spread, 4);
    EXPECT_NEAR(state.carry, amount - 4.0f, 1e-5f);
}

TEST_F(ParticleSimulationTest, TheBurstCountSelectsSlots)
{
    struct Case
    {
        uint8_t burstCount;
        int expected;
    };
    // Four slots exist: a stored count above 4 reads all four.
    const Case cases[] = {{0, 0}, {1, 1}, {3, 111}, {4, 1111}, {9, 1111}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.burstCount));
        EmissionModule emission;
        // Each slot adds a digit of its own, so the sum tells which slots were read: 111 means the
        // first three and not the fourth.
        const uint16_t counts[] = {1, 10, 100, 1000};
        for (int i = 0; i < 4; ++i)
        {
            emission.m_BurstTime[i] = 0.1f * float(i);
            emission.m_BurstParticleCount[i] = counts[i];
        }
        emission.m_BurstCount = c.burstCount;
        // The window from 0 to 1 contains all four burst times, 0 to 0.3, so only the stored count
        // decides what is added.
        EXPECT_EQ(emission.CountBursts(0.0f, 1.0f), c.expected);
        EXPECT_EQ(emission.m_BurstCount, c.burstCount);  // the stored byte stays
    }
}

// --- Start values ---

TEST_F(ParticleSimulationTest, StartValuesFollowTheDrawsOfAPythonModel)
{
    ParticleSystem* system = MakeQuietSystem();
    InitialModule& initial = system->GetInitialModule();
    // Random sizes and speeds between two constants, colours between two.
    initial.m_StartSize.m_MinMaxState = kMinMaxCurveTwoConstants;
    initial.m_StartSize.m_MinCurve = AnimationCurve();
    initial.m_StartSize.m_MinCurve.AddKey(Keyframe(0.0f, 0.0f));
    initial.m_StartSize.m_MaxCurve = AnimationCurve();
    initial.m_StartSize.m_MaxCurve.AddKey(Keyframe(0.0f, 1.0f));
    initial.m_StartSize.BuildCurves();
    // Copies the finished size curve, two constants 0 and 1, and raises its scalar, so speeds are
    // drawn between 0 and 4. The copy needs its own BuildCurves after the change.
    initial.m_StartSpeed = initial.m_StartSize;
    initial.m_StartSpeed.m_Scalar = 4.0f;
    initial.m_StartSpeed.BuildCurves();
    initial.m_StartColor.m_MinMaxState = kMinMaxGradientTwoColors;
    initial.m_StartColor.m_MinColor = ColorRGBA32(0, 0, 0, 0);
    initial.m_StartColor.m_MaxColor = ColorRGBA32(255, 255, 255, 255);
    SetConstant(initial.m_StartLifetime, 5.0f);
    // 400 per second over one step of 0.03 s is 12 particles, the number asked of the model below.
    SetConstant(system->GetEmissionModule().m_Rate, 400.0f);
    StartPlaying(*system);
    system->Update(0.03f, false, false, 0);  // one step, 12 particles
    const ParticleBuffer& p = system->GetParticles();
    ASSERT_EQ(p.GetParticleCount(), 12u);

    // The 7 is the seed that MakeQuietSystem sets. Both sides must start from it, or the sequences
    // have nothing in common.
    const std::vector<std::string> model = RunSimulationOracle({"draws 7 12"});
    ASSERT_EQ(model.size(), 12u);
    // 0.03 s out of 5 s is 0.006. The curves hold constants, so the draw alone decides the value
    // and the exact time matters little.
    const float nt = 0.03f / 5.0f;
    for (size_t i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        const std::vector<double> m = ParseNumbers(model[i]);
        ASSERT_EQ(m.size(), 4u);
        // The columns are the colour byte, the bits of the size draw, the particle's seed and the
        // bits of the speed draw. Floats travel as integers so that no digits are lost in text,
        // and a double holds each 32-bit value exactly.
        const uint32_t byte = uint32_t(m[0]);
        float u, speedU;
        const uint32_t uBits = uint32_t(m[1]), speedBits = uint32_t(m[3]);
        std::memcpy(&u, &uBits, sizeof u);
        std::memcpy(&speedU, &speedBits, sizeof speedU);
        EXPECT_EQ(p.seed[i], uint32_t(m[2]));
        // Bits are compared because the draw must be the very same one; a near miss would mean a
        // different sequence.
        EXPECT_EQ(FloatBits(p.size[i]), FloatBits(initial.m_StartSize.Evaluate(nt, u)));
        const ColorRGBA32 expected = initial.m_StartColor.Evaluate(nt, byte);
        EXPECT_EQ(p.color[i].r, expected.r);
        EXPECT_EQ(p.color[i].a, expected.a);
        // Bits 15 to 22 are the colour byte and the top of u's 23 bits.
        EXPECT_EQ(uint32_t(u * 8388607.0f + 0.5f) >> 15, byte);
        // With the shape module off, the start speed goes along +z, so this component is the speed
        // that was drawn.
        EXPECT_NEAR(p.velocity[i].z, initial.m_StartSpeed.Evaluate(nt, speedU), 1e-6f);
    }
}

TEST_F(ParticleSimulationTest, TwoSystemsWithOneSeedGiveTheSameParticlesBitForBit)
{
    // Both get the seed 7 from MakeQuietSystem, and nothing in the loop below differs between them
    // but the object itself.
    ParticleSystem* systems[2] = {MakeQuietSystem("a"), MakeQuietSystem("b")};
    for (ParticleSystem* system : systems)
    {
        SetConstant(system->GetEmissionModule().m_Rate, 300.0f);
        system->GetInitialModule().m_StartSize.m_MinMaxState = kMinMaxCurveTwoConstants;
        system->GetInitialModule().m_StartSize.BuildCurves();
        StartPlaying(*system);
        for (int frame = 0; frame < 5; ++frame)
            system->Update(0.05f, false, false, 0);
    }
    const ParticleBuffer& a = systems[0]->GetParticles();
    const ParticleBuffer& b = systems[1]->GetParticles();
    // 300 per second over five frames of 0.05 s is up to 75 particles. The lower bound keeps the
    // comparison from passing on empty or nearly empty buffers.
    ASSERT_GT(a.GetParticleCount(), 50u);
    ASSERT_EQ(a.GetParticleCount(), b.GetParticleCount());
    const size_t n = a.GetParticleCount();
    // Comparing memory is stricter than comparing values and covers the live particles only: the
    // size is the particle count times the element, not the capacity of the array.
    EXPECT_EQ(std::memcmp(a.position.data(), b.position.data(), n * sizeof(Vector3f)), 0);
    EXPECT_EQ(std::memcmp(a.velocity.data(), b.velocity.data(), n * sizeof(Vector3f)), 0);
    EXPECT_EQ(std::memcmp(a.lifetime.data(), b.lifetime.data(), n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.size.data(), b.size.data(), n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.seed.data(), b.seed.data(), n * sizeof(uint32_t)), 0);
    EXPECT_EQ(std::memcmp(a.color.data(), b.color.data(), n * sizeof(ColorRGBA32)), 0);
}

// --- Requests and the closed form ---

TEST_F(ParticleSimulationTest, ARequestCreatesOnlyItsLiveParticles)
{
    ParticleSystem* system = MakeQuietSystem();
    SetConstant(system->GetInitialModule().m_StartLifetime, 0.5f);
    ParticleEmissionRequest request;
    request.count = 4;
    request.spreadCount = 2;
    request.spreadOffset = 0.5f;
    request.spreadInterval = 0.25f;
    request.age = 0.25f;
    system->GetInitialModule().StartParticlesFromRequest(system->GetSettings(), system->GetState(),
                                                         system->GetParticles(), request);
    const ParticleBuffer& p = system->GetParticles();
    // The first spread particle is 0.25 + 0.5 × 0.25 = 0.375 s old and has 0.125 s left. The
    // second is one interval older, 0.625 s, which is past its life of 0.5 s, so it is not
    // created. The other two have just the request's age and keep 0.25 s.
    ASSERT_EQ(p.GetParticleCount(), 3u);
    const float lifetimes[] = {0.125f, 0.25f, 0.25f};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(p.lifetime[i], lifetimes[i]);
        EXPECT_EQ(p.startLifetime[i], 0.5f);
    }
}

TEST_F(ParticleSimulationTest, ARequestThatYieldsNoParticleIsRemoved)
{
    ParticleSystem* system = MakeQuietSystem();
    // With the module off, the requests are the one source of particles.
    system->GetEmissionModule().SetEnabled(false);
    SetConstant(system->GetInitialModule().m_StartLifetime, 0.5f);
    ParticleEmissionRequest over, live;
    over.count = 3;
    // 0.6 s is already past the lifetime of 0.5 s, so this request can give no particle, while the
    // other, 0.1 s old, still gives both of its own.
    over.age = 0.6f;
    live.count = 2;
    live.age = 0.1f;
    // Marks this request, so the one left in the list can be recognised after the update.
    live.time = 1.0f;
    system->GetState().emissionRequests.PushBack(over);
    system->GetState().emissionRequests.PushBack(live);
    StartPlaying(*system);
    system->Update(0.02f, true, true, 0);
    // A request that still yields particles stays listed after it has been used; only the outlived
    // one goes.
    ASSERT_EQ(system->GetState().emissionRequests.size(), 1u);
    EXPECT_EQ(system->GetState().emissionRequests[0].time, 1.0f);
    EXPECT_EQ(system->GetParticleCount(), 2u);
}

TEST_F(ParticleSimulationTest, TheClosedFormMatchesAFineStepReference)
{
    ScopedPhysics physics(Vector3f(0.0f, -9.81f, 0.0f));
    ParticleSystem* system = MakeQuietSystem();
    InitialModule& initial = system->GetInitialModule();
    initial.m_GravityModifier = 1.0f;
    SetConstant(initial.m_StartSpeed, 5.0f);
    SetConstant(initial.m_StartLifetime, 3.0f);
    SetConstant(system->GetEmissionModule().m_Rate, 10.0f);
    system->GetState().proceduralBlocked = false;
    StartPlaying(*system);
    // 1.2 s at 10 per second gives about 12 particles of different ages. None dies, since each
    // lives for 3 s, so the test samples the curve from birth to over a second.
    system->SimulateNow(1.2f, true, true);
    const ParticleBuffer& p = system->GetParticles();
    ASSERT_GE(p.GetParticleCount(), 10u);

    std::vector<std::string> input;
    // The age is the one input that changes from line to line. After it come the start velocity
    // along z and the gravity along y, the same values the system was given above.
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
        input.push_back("fine " + std::to_string(double(p.startLifetime[i] - p.lifetime[i])) + " 0 0 5 0 -9.81 0");
    const std::vector<std::string> reference = RunSimulationOracle(input);
    ASSERT_EQ(reference.size(), p.GetParticleCount());
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
    {
        SCOPED_TRACE(i);
        const double age = double(p.startLifetime[i]) - double(p.lifetime[i]);
        const std::vector<double> fine = ParseNumbers(reference[i]);
        ASSERT_EQ(fine.size(), 3u);
        // Plain motion under constant gravity: at an age of 1 s that is y = -4.905 and z = 5, with
        // nothing along x.
        const double exact[3] = {0.0, -0.5 * 9.81 * age * age, 5.0 * age};
        const Vector3f& at = p.position[i];
        const double got[3] = {at.x, at.y, at.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            // The reference is itself a sum of small steps and carries their error, so it gets the
            // wider tolerance; the exact formula is held to 1e-5.
            EXPECT_NEAR(got[axis], fine[size_t(axis)], 1e-3);
            EXPECT_NEAR(got[axis], exact[axis], 1e-5);
        }
        EXPECT_NEAR(p.velocity[i].y, -9.81 * age, 1e-5);
    }
}

// --- Gravity ---

TEST_F(ParticleSimulationTest, GravityComesFromPhysicsScaledAndInSimulationSpace)
{
    ParticleSystem* system = MakeQuietSystem();
    InitialModule& initial = system->GetInitialModule();
    initial.m_GravityModifier = 1.0f;
    ParticleBuffer& p = system->GetParticles();
    p.Resize(1);
    p.velocity[0] = Vector3f(1, 2, 3);
    // No physics module: no gravity.
    EXPECT_EQ(initial.GetGravity(system->GetSettings(), system->GetState()), Vector3f(0, 0, 0));
    initial.Update(system->GetSettings(), system->GetState(), p, 0, 1, 1.0f);
    EXPECT_EQ(p.velocity[0], Vector3f(1, 2, 3));

    ScopedPhysics physics(Vector3f(0.0f, -9.81f, 0.0f));
    // The gravity is read when the update is prepared, not by the step.
    initial.Update(system->GetSettings(), system->GetState(), p, 0, 1, 0.5f);
    EXPECT_EQ(p.velocity[0], Vector3f(1, 2, 3));
    // A delta of 0 moves no time but still stores the gravity, which the calls to Update below
    // then use.
    system->PrepareUpdate(0.0f, false);
    // A change below 1e-4 in length (9.81e-6 here) is left out.
    initial.Update(system->GetSettings(), system->GetState(), p, 0, 1, 1e-6f);
    EXPECT_EQ(p.velocity[0], Vector3f(1, 2, 3));
    initial.Update(system->GetSettings(), system->GetState(), p, 0, 1, 0.5f);
    // 9.81 × 0.5 = 4.905, so y falls from 2 to -2.905.
    EXPECT_NEAR(p.velocity[0].y, 2.0f - 4.905f, 1e-5f);
    // Modifier 0: never.
    initial.m_GravityModifier = 0.0f;
    p.velocity[0] = Vector3f(1, 2, 3);
    initial.Update(system->GetSettings(), system->GetState(), p, 0, 1, 10.0f);
    EXPECT_EQ(p.velocity[0], Vector3f(1, 2, 3));

    // A system turned a quarter about z, moving with its transform: gravity
    // is turned into its local space, where it runs along x.
    initial.m_GravityModifier = 2.0f;
    system->GetGameObject()->GetTransform()->SetRotation(EulerToQuaternion(Vector3f(0, 0, float(M_PI / 2))));
    // Needed again after the turn: the matrix and the gravity kept in the state still belong to
    // the old rotation until the update is prepared anew.
    system->PrepareUpdate(0.0f, false);
    const Vector3f local = initial.GetGravity(system->GetSettings(), system->GetState());
    // The modifier of 2 doubles 9.81 to 19.62 before the direction is turned. Only the direction
    // changes, so the full length shows up on the local x axis, whose sign is left open below.
    const Vector3f expected = system->GetState().worldToLocal.MultiplyVector3(Vector3f(0, -19.62f, 0));
    EXPECT_NEAR(local.x, expected.x, 1e-5f);
    EXPECT_NEAR(local.y, expected.y, 1e-5f);
    EXPECT_NEAR(std::fabs(local.x), 19.62f, 1e-4f);
    // Simulated in world space, the same system gets the gravity unturned, and the result is exact
    // because no matrix is applied.
    system->GetSettings().moveWithTransform = false;
    const Vector3f world = initial.GetGravity(system->GetSettings(), system->GetState());
    EXPECT_EQ(world, Vector3f(0, -19.62f, 0));
}

// --- Playing ---

TEST_F(ParticleSimulationTest, WakingPlaysOnAwakeOnlyWhenLoadedOntoAnActiveObject)
{
    ParticleSystem* system = MakeQuietSystem();
    // Changed from the 7 set by MakeQuietSystem, so the check below can tell a new seeding from
    // the old one.
    system->GetSettings().randomSeed = 9;
    system->FinishLoad(kFinishLoadCreatedFromCode);
    EXPECT_EQ(system->GetInitialModule().GetRandom().x, 9u);  // seeded in every mode
    EXPECT_FALSE(system->GetState().playing);
    EXPECT_EQ(system->GetActiveListIndex(), -1);
    // The same object wakes a second time, now as loaded. The mode passed in is the one
    // difference, so it alone decides that the system plays.
    system->FinishLoad(kFinishLoadLoaded);
    EXPECT_TRUE(system->GetState().playing);
    EXPECT_EQ(system->GetActiveListIndex(), 0);

    // Out of play mode it is only seeded.
    ParticleSystem* editing = MakeQuietSystem("editing");
    SetPlayModeActive(false);
    editing->FinishLoad(kFinishLoadLoaded);
    SetPlayModeActive(true);
    EXPECT_FALSE(editing->GetState().playing);
    EXPECT_EQ(editing->GetActiveListIndex(), -1);
}

TEST_F(ParticleSimulationTest, PrewarmActsOnlyOnALoopingSystemAndSkipsTheDelay)
{
    struct Case
    {
        bool looping;
        bool expectParticles;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}})
    {
        SCOPED_TRACE(c.looping);
        ParticleSystem* system = MakeQuietSystem();
        system->GetSettings().prewarm = true;
        system->GetSettings().looping = c.looping;
        // The delay of 3 s is dropped for both systems, although only the looping one is filled in
        // advance.
        system->GetSettings().startDelay = 3.0f;
        SetConstant(system->GetEmissionModule().m_Rate, 10.0f);
        SetConstant(system->GetInitialModule().m_StartLifetime, 2.0f);
        system->Play(true);
        const ParticleSystemRuntimeState& state = system->GetState();
        EXPECT_TRUE(state.playing);
        EXPECT_EQ(system->GetActiveListIndex() >= 0, true);
        // A prewarmed system stands at the start of a cycle, as if it had been looping for some
        // time, and not at the end of the time it simulated.
        EXPECT_EQ(state.cycleTime, 0.0f);
        EXPECT_EQ(state.delayRemaining, 0.0f);
        if (c.expectParticles)
            // Full: 2 s of emission at 10 per second.
            EXPECT_NEAR(double(system->GetParticleCount()), 20.0, 1.0);
        else
            EXPECT_EQ(system->GetParticleCount(), 0u);
        // Each pass makes another system, so this one leaves the list before the next is started.
        ParticleSystem::RemoveFromActiveList(*system);
    }
}

TEST_F(ParticleSimulationTest, PlayDoesNothingForASubEmitterOrAnInactiveObject)
{
    ParticleSystem* sub = MakeQuietSystem("sub");
    // A system marked like this is not started by Play; StartAsSubEmitter is the call that sets it
    // going.
    sub->GetState().isSubEmitter = true;
    sub->Play(true);
    EXPECT_FALSE(sub->GetState().playing);
    EXPECT_EQ(sub->GetActiveListIndex(), -1);
    ParticleSystem* asleep = MakeQuietSystem("asleep");
    asleep->GetGameObject()->Deactivate(0);
    asleep->Play(true);
    EXPECT_FALSE(asleep->GetState().playing);
    EXPECT_EQ(asleep->GetActiveListIndex(), -1);
}

TEST_F(ParticleSimulationTest, ClearStopsOnlyASystemThatStoppedEmitting)
{
    for (bool stopEmitting : {false, true})
    {
        SCOPED_TRACE(stopEmitting);
        ParticleSystem* system = MakeQuietSystem();
        SetConstant(system->GetEmissionModule().m_Rate, 20.0f);
        system->Play(true);
        system->Update(0.5f, false, false, 0);
        // Planted by hand so that Clear has something to remove in the staging buffer as well;
        // otherwise the check on it could pass without any work done.
        system->GetStagingParticles().Resize(2);
        ASSERT_GT(system->GetParticleCount(), 0u);
        system->GetState().stopEmitting = stopEmitting;
        system->Clear(true);
        EXPECT_EQ(system->GetParticleCount(), 0u);
        EXPECT_EQ(system->GetStagingParticles().GetParticleCount(), 0u);
        // While emission goes on, Clear only empties the system, and it keeps playing and stays
        // listed. Once emission has stopped, an empty system has nothing left to do, so it is
        // stopped and taken off the list.
        EXPECT_EQ(system->GetState().playing, !stopEmitting);
        EXPECT_EQ(system->GetActiveListIndex() >= 0, !stopEmitting);
        EXPECT_EQ(system->GetState().bounds.m_Max, Vector3f(0, 0, 0));
        ParticleSystem::RemoveFromActiveList(*system);
    }
}

TEST_F(ParticleSimulationTest, SimulateWithoutRestartPausesWhereItGotTo)
{
    ParticleSystem* system = MakeQuietSystem();
    SetConstant(system->GetEmissionModule().m_Rate, 20.0f);
    system->Play(true);
    system->Simulate(0.5f, false);
    EXPECT_FALSE(system->GetState().playing);
    // Not playing and yet not stopped is the paused state. Stopped would mean that the next Play
    // starts over.
    EXPECT_FALSE(system->GetState().stopped);
    EXPECT_EQ(system->GetActiveListIndex(), -1);
    // In fixed steps of 0.02 s.
    const float reached = system->GetState().cycleTime + system->GetState().pendingTime;
    EXPECT_NEAR(reached, 0.5f, 1e-5f);
    // 20 per second over 0.5 s makes 10 particles, with one either way for rounding at the last
    // step.
    EXPECT_NEAR(double(system->GetParticleCount()), 10.0, 1.0);
    // Play goes on from there.
    system->Play(true);
    // Equal to the bit: Play must neither reset nor advance the time that Simulate reached.
    EXPECT_EQ(system->GetState().cycleTime + system->GetState().pendingTime, reached);
    EXPECT_EQ(system->GetActiveListIndex(), 0);
}

TEST_F(ParticleSimulationTest, AStartedSubEmitterPlaysWithoutEmitting)
{
    ParticleSystem* sub = MakeQuietSystem("sub");
    sub->StartAsSubEmitter();
    EXPECT_TRUE(sub->GetState().playing);
    // Playing and listed means that its particles are updated, while its own emission stays off.
    EXPECT_TRUE(sub->GetState().stopEmitting);
    EXPECT_EQ(sub->GetActiveListIndex(), 0);
}

// --- Fast-forward ---

TEST_F(ParticleSimulationTest, FastForwardingBeyondEveryLifeLeavesNothing)
{
    ParticleSystem* system = MakeQuietSystem();
    system->GetSettings().looping = false;
    system->GetSettings().lengthInSec = 2.0f;
    SetConstant(system->GetInitialModule().m_StartLifetime, 1.5f);
    SetConstant(system->GetEmissionModule().m_Rate, 50.0f);
    float window = -1.0f;
    // Emission ends at 2 s and the last particle dies at 3.5 s, so at 3.6 s nothing can be alive.
    // The function says so by returning false, and there is no window to simulate.
    EXPECT_FALSE(system->ComputeFastForward(3.6f, window));
    system->Simulate(3.6f, true);
    EXPECT_EQ(system->GetParticleCount(), 0u);
    EXPECT_TRUE(system->GetState().stopped);
    EXPECT_FALSE(system->GetState().playing);
    EXPECT_EQ(system->GetActiveListIndex(), -1);
    // Just inside D plus the lifetime, the window is the longest life.
    ASSERT_TRUE(system->ComputeFastForward(3.4f, window));
    // The window is the longest life plus the part of 3.4 s that does not fill a fixed step. The
    // remainder is taken with fmod because 3.4 and 0.02 are not exact as floats, and it may land
    // near 0 or near a whole step.
    EXPECT_NEAR(window - std::fmod(3.4f, 0.02f), 1.5f, 1e-5f);
    // The call also moves the cycle time to where the window begins, so simulating the window from
    // there ends at 3.4 s.
    EXPECT_NEAR(system->GetState().cycleTime, 3.4f - window, 1e-5f);
    // What the last 0.1 s of emission left, 1.4 s old and more.
    system->Simulate(3.4f, true);
    // Of the emission only what was born after 3.4 - 1.5 = 1.9 s is still alive. Up to the end at
    // 2 s that is 0.1 s at 50 per second, so 5 particles. The limit of 1.38 s below allows for one
    // step of 0.02 s.
    EXPECT_NEAR(double(system->GetParticleCount()), 5.0, 1.0);
    for (size_t i = 0; i < system->GetParticleCount(); ++i)
        EXPECT_GE(system->GetParticles().startLifetime[i] - system->GetParticles().lifetime[i], 1.38f);
}

TEST_F(ParticleSimulationTest, APrewarmTooLongForItsStepIsLoggedAndLeftCleared)
{
    struct Case
    {
        float duration;
        float lifetimeKey;  // times the largest scalar, 100000
    };
    // A million seconds of life, where a step of 0.02 s no longer moves a
    // float; and 1e8 s against the shortest cycle, which no sum of cycles
    // brings back to 0.
    for (const Case& c : {Case{100000.0f, 10.0f}, Case{0.1f, 1000.0f}})
    {
        SCOPED_TRACE(c.duration);
        ParticleSystem* system = MakeQuietSystem();
        // The key times the scalar gives the lifetime: 10 × 100000 = 1e6 s, where neighbouring
        // floats are 0.0625 apart and adding 0.02 is rounded away. The other, 1000 × 100000 = 1e8
        // s, has floats 8 s apart against a cycle of 0.1 s.
        system->GetSettings().lengthInSec = c.duration;
        system->GetSettings().prewarm = true;
        MinMaxCurve& lifetime = system->GetInitialModule().m_StartLifetime;
        lifetime.m_MinMaxState = kMinMaxCurveCurve;
        lifetime.m_Scalar = 100000.0f;
        lifetime.m_MaxCurve = AnimationCurve();
        // Two equal keys make the lifetime the same at each point of the cycle; the curve is used
        // because a plain constant could not go beyond the largest scalar.
        lifetime.m_MaxCurve.AddKey(Keyframe(0.0f, c.lifetimeKey));
        lifetime.m_MaxCurve.AddKey(Keyframe(1.0f, c.lifetimeKey));
        lifetime.BuildCurves();
        // Starts after the set-up, so the count below covers what Simulate logs and nothing before
        // it.
        LogCapture log;
        system->Simulate(0.0f, true);  // the prewarm that Play runs
        ASSERT_EQ(log.Count(kParticlePrewarmPrecision), 1);
        for (const LogCapture::Entry& entry : log.Entries())
            if (entry.message.find(kParticlePrewarmPrecision) != std::string::npos)
                EXPECT_EQ(entry.type, LogType_Error);
        // The failed prewarm leaves no half-simulated state behind: the buffer is empty, and the
        // system is stopped and off the list.
        EXPECT_EQ(system->GetParticleCount(), 0u);
        EXPECT_TRUE(system->GetState().stopped);
        EXPECT_FALSE(system->GetState().playing);
        EXPECT_EQ(system->GetActiveListIndex(), -1);
    }
}

// --- Sub-emitter chains ---

TEST_F(ParticleSimulationTest, ASubEmitterChainEndsAtASystemAlreadyOnIt)
{
    ParticleSystem* a = MakeQuietSystem("a");
    ParticleSystem* b = MakeQuietSystem("b");
    ParticleSystem* c = MakeQuietSystem("c");
    SetConstant(a->GetInitialModule().m_StartLifetime, 1.0f);
    SetConstant(b->GetInitialModule().m_StartLifetime, 2.0f);
    SetConstant(c->GetInitialModule().m_StartLifetime, 4.0f);
    // a -> b, b -> a (a cycle) and b -> b (itself), a -> c at death.
    a->GetSubModule().m_SubEmitters[SubModule::kBirth][0] = PPtr<ParticleSystem>(b);
    b->GetSubModule().m_SubEmitters[SubModule::kBirth][0] = PPtr<ParticleSystem>(a);
    b->GetSubModule().m_SubEmitters[SubModule::kCollision][1] = PPtr<ParticleSystem>(b);
    // The argument is the system's own longest life, to which the chain is added: 1 + 2 = 3. The
    // link back from the second system leads to one already on the path and ends there, or the
    // search would not come to an end.
    EXPECT_FLOAT_EQ(a->LongestSubEmitterChain(1.0f), 3.0f);
    EXPECT_FLOAT_EQ(b->LongestSubEmitterChain(2.0f), 3.0f);
    a->GetSubModule().m_SubEmitters[SubModule::kDeath][0] = PPtr<ParticleSystem>(c);
    // The branches are compared, not added up: 1 + 4 = 5 through the new link beats 1 + 2 = 3
    // through the old one.
    EXPECT_FLOAT_EQ(a->LongestSubEmitterChain(1.0f), 5.0f);
    // From b: b -> a -> c.
    EXPECT_FLOAT_EQ(b->LongestSubEmitterChain(2.0f), 7.0f);
    // The fast-forward window takes the chain when the module is on.
    a->GetSubModule().SetEnabled(true);
    a->GetSettings().looping = false;
    float window = 0.0f;
    ASSERT_TRUE(a->ComputeFastForward(5.5f, window));
    // 5 s is the whole chain. With the first system's own life alone the window would be 1 s, and
    // particles of its sub-emitters that are still alive would be missed.
    EXPECT_NEAR(window - std::fmod(5.5f, 0.02f), 5.0f, 1e-5f);
}
}  // namespace

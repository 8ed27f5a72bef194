// The velocity, force, wind and limit passes over a small buffer: spaces,
// the curve cases, the per-particle randoms against a Python model, the
// wind zones through a fake source and the limit's damping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Particles/Modules/MotionModules.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Runtime/Player/TimeManager.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"

namespace
{
// Bundles the arguments the module passes take: settings, runtime state and a buffer of n
// particles. The particles start at rest at the origin, so whatever a pass writes into velocity or
// moduleVelocity is its own contribution. Settings and state keep their defaults until a test
// changes them.
struct MotionRun
{
    ParticleBuffer buffer;
    ParticleSystemSettings settings;
    ParticleSystemRuntimeState state;

    explicit MotionRun(size_t n, float startLifetime = 4.0f, float age = 0.0f)
    {
        buffer.Resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            buffer.position[i] = Vector3f(0.0f, 0.0f, 0.0f);
            buffer.velocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
            buffer.moduleVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
            // Seeds run 1000, 8919, 16838 and so on. They depend on the index alone, so two runs
            // of the same length hold the same seeds and draw the same per-particle randoms.
            buffer.seed[i] = uint32_t(1000u + 7919u * uint32_t(i));
            buffer.startLifetime[i] = startLifetime;
            buffer.lifetime[i] = startLifetime - age;
        }
    }
};

void SetConstant(MinMaxCurve& curve, float value)
{
    curve.m_MinMaxState = kMinMaxCurveScalar;
    curve.m_Scalar = value;
    curve.BuildCurves();
}

// Describes the range lo to hi as two flat curves scaled by the scalar hi: the upper sits at 1,
// the lower at lo / hi. For 0 and 10 the scalar is 10 and the curves are 1 and 0. Because of the
// division, hi must not be zero.
void SetTwoConstants(MinMaxCurve& curve, float lo, float hi)
{
    curve.m_MinMaxState = kMinMaxCurveTwoConstants;
    curve.m_Scalar = hi;
    curve.m_MaxCurve = AnimationCurve();
    curve.m_MaxCurve.AddKey(Keyframe(0.0f, 1.0f));
    curve.m_MaxCurve.AddKey(Keyframe(1.0f, 1.0f));
    curve.m_MinCurve = AnimationCurve();
    curve.m_MinCurve.AddKey(Keyframe(0.0f, lo / hi));
    curve.m_MinCurve.AddKey(Keyframe(1.0f, lo / hi));
    curve.BuildCurvesAfterRead();
}

uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

void ExpectNear(const Vector3f& a, const Vector3f& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Installs itself as the global wind zone source for its own lifetime and clears the slot when
// destroyed, so no pointer to a dead fake remains. Two alive at once would conflict, since the
// first destructor empties the slot for both.
class FakeWindZones : public ParticleWindZoneSource
{
public:
    FakeWindZones() { SetParticleWindZoneSource(this); }
    ~FakeWindZones() override { SetParticleWindZoneSource(nullptr); }
    void GetWindZones(dynamic_array<ParticleWindZone>& out) override
    {
        for (const ParticleWindZone& zone : zones)
            out.push_back(zone);
    }
    std::vector<ParticleWindZone> zones;
};

ParticleWindZone Spherical(const Vector3f& at, float radius, float strength)
{
    ParticleWindZone zone;
    zone.position = at;
    zone.zAxis = Vector3f(0.0f, 0.0f, 1.0f);
    zone.mode = 1;
    zone.radius = radius;
    zone.mainStrength = strength;
    return zone;
}
}  // namespace

TEST(MotionModules, VelocityInLocalSpaceTurnsWithAWorldSystem)
{
    VelocityModule velocity;
    SetConstant(velocity.m_X, 1.0f);
    SetConstant(velocity.m_Y, 0.0f);
    SetConstant(velocity.m_Z, 0.0f);
    MotionRun run(3);
    run.settings.moveWithTransform = false;  // world simulation
    // A quarter turn about y carries +x to -z, hence the expected (0, 0, -1). The translation of 4
    // must not show, because a velocity is turned as a direction; treated as a point it would give
    // x = 4.
    run.state.localToWorld.SetTR(Vector3f(4.0f, 0.0f, 0.0f),
                                 EulerToQuaternion(Vector3f(0.0f, 3.14159265f / 2.0f, 0.0f)));
    velocity.Update(run.settings, run.state, run.buffer, 0, 3);
    for (size_t i = 0; i < 3; ++i)
        ExpectNear(run.buffer.moduleVelocity[i], Vector3f(0.0f, 0.0f, -1.0f));
    // Module and simulation in the same space: no conversion.
    velocity.m_InWorldSpace = true;
    MotionRun same(1);
    same.settings.moveWithTransform = false;
    same.state.localToWorld = run.state.localToWorld;
    velocity.Update(same.settings, same.state, same.buffer, 0, 1);
    EXPECT_EQ(same.buffer.moduleVelocity[0], Vector3f(1.0f, 0.0f, 0.0f));
}

TEST(MotionModules, ForceAccumulatesAndRandomizesPerFrame)
{
    ForceModule force;
    SetConstant(force.m_X, 0.0f);
    SetConstant(force.m_Y, 0.0f);
    SetConstant(force.m_Z, 10.0f);
    MotionRun run(2);
    for (int step = 0; step < 10; ++step)
        force.Update(run.settings, run.state, run.buffer, 0, 2, 0.1f);
    ExpectNear(run.buffer.velocity[0], Vector3f(0.0f, 0.0f, 10.0f), 1e-4f);

    // Between 0 and 10, drawn anew each step: the same particle differs.
    ForceModule random;
    SetConstant(random.m_X, 0.0f);
    SetConstant(random.m_Y, 0.0f);
    SetTwoConstants(random.m_Z, 0.0f, 10.0f);
    random.m_RandomizePerFrame = true;
    std::vector<float> seen;
    for (int step = 0; step < 20; ++step)
    {
        // A fresh run each step gives the particle the same seed, 1000, and zero velocity, so
        // differing results can come only from the per-frame draw. With a step of 1 s the velocity
        // equals the drawn force.
        MotionRun one(1);
        random.Update(one.settings, one.state, one.buffer, 0, 1, 1.0f);
        const float z = one.buffer.velocity[0].z;
        EXPECT_GE(z, 0.0f);
        EXPECT_LE(z, 10.0f);
        seen.push_back(z);
    }
    // Sorting puts the extremes at both ends for the spread check and equal values side by side,
    // which std::unique needs because it compares neighbours only.
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(seen.back() - seen.front(), 5.0f);
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

// The per-particle randoms of the three modules: seed + K, three draws, as
// the Python model draws them.
TEST(MotionModules, TheAxisRandomsFollowTheModuleConstants)
{
    struct Case
    {
        const char* name;
        uint32_t constant;
    };
    const Case cases[] = {{"velocity", 0xE0FBD834u}, {"force", 0x12460F3Bu}, {"limit", 0x13371337u}};
    MotionRun run(4);
    std::vector<std::string> lines;
    for (const Case& c : cases)
        for (size_t i = 0; i < 4; ++i)
            lines.push_back("axisrandoms " + std::to_string(run.buffer.seed[i]) + " " + std::to_string(c.constant));
    const std::vector<std::string> model = RunModuleOracle(lines);
    ASSERT_EQ(model.size(), lines.size());
    // Two constants 0 and 1 on each axis read the axis random itself.
    VelocityModule velocity;
    ForceModule force;
    // With the lower end at 1e-30 and the upper at 1, the evaluated value is the random itself to
    // well within the 1e-6 tolerance.
    for (MinMaxCurve* curve : {&velocity.m_X, &velocity.m_Y, &velocity.m_Z, &force.m_X, &force.m_Y, &force.m_Z})
        SetTwoConstants(*curve, 1e-30f, 1.0f);
    MotionRun v(4), f(4);
    velocity.Update(v.settings, v.state, v.buffer, 0, 4);
    force.Update(f.settings, f.state, f.buffer, 0, 4, 1.0f);
    // The limit: per axis with zero limits and no damping left... reads the
    // randoms through a limit of two constants 0 and 1 against a large speed.
    ClampVelocityModule limit;
    limit.m_SeparateAxis = true;
    for (MinMaxCurve* curve : {&limit.m_X, &limit.m_Y, &limit.m_Z})
        SetTwoConstants(*curve, 1e-30f, 1.0f);
    MotionRun l(4);
    // A speed of 100 lies above any limit between 0 and 1, so each axis is cut down to its limit,
    // which is the random. This holds only if the default m_Dampen, left untouched here, removes
    // the whole excess.
    for (size_t i = 0; i < 4; ++i)
        l.buffer.velocity[i] = Vector3f(100.0f, 100.0f, 100.0f);
    limit.Update(l.settings, l.state, l.buffer, 0, 4);
    const ParticleBuffer* buffers[3] = {&v.buffer, &f.buffer, &l.buffer};
    for (int m = 0; m < 3; ++m)
        for (size_t i = 0; i < 4; ++i)
        {
            // The model prints each random as the decimal value of its float bit pattern. A double
            // holds any 32-bit integer exactly, so the cast back loses nothing before the bits are
            // copied into a float.
            const std::vector<double> bits = ParseNumbers(model[size_t(m) * 4 + i]);
            ASSERT_EQ(bits.size(), 3u);
            // The velocity pass writes moduleVelocity, while the force and limit passes change
            // velocity.
            const Vector3f got = m == 0 ? buffers[m]->moduleVelocity[i] : buffers[m]->velocity[i];
            for (int k = 0; k < 3; ++k)
            {
                float u;
                const uint32_t b = uint32_t(bits[size_t(k)]);
                std::memcpy(&u, &b, sizeof u);
                EXPECT_NEAR(got[k], u, 1e-6f) << cases[m].name << " particle " << i << " axis " << k;
            }
        }
}

TEST(MotionModules, WindZonesPullPushAndPulse)
{
    FakeWindZones wind;
    ExternalForcesModule module;
    const float dt = 0.1f;
    // The 0.75 expected at distance 5 fits 1 - (5 / 10)², which reaches zero at the radius. At the
    // centre there is no direction to pull in, and the result has to be zero and not NaN.
    struct Case
    {
        const char* name;
        Vector3f particle;
        Vector3f expected;
    };
    // Radius 10, strength 2 at the origin: at 5 the pull is 2 × 0.75 × dt.
    const Case cases[] = {
        {"at 5", Vector3f(5.0f, 0.0f, 0.0f), Vector3f(-2.0f * 0.75f * dt, 0.0f, 0.0f)},
        {"at 10", Vector3f(0.0f, 10.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)},
        {"beyond", Vector3f(0.0f, 0.0f, 12.0f), Vector3f(0.0f, 0.0f, 0.0f)},
        {"at the centre", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)},
    };
    wind.zones = {Spherical(Vector3f(0.0f, 0.0f, 0.0f), 10.0f, 2.0f)};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MotionRun run(1);
        run.settings.moveWithTransform = false;
        run.buffer.position[0] = c.particle;
        run.state.bounds = MinMaxAABB(c.particle, c.particle);
        // Stretching the bounds to the zone's centre keeps the zone from being rejected by them,
        // so the zeros at 10 and beyond come from the distance itself.
        run.state.bounds.Encapsulate(Vector3f(0.0f, 0.0f, 0.0f));
        // Fills state.windZones, which Update then reads, so it has to follow the setting of the
        // bounds and of the fake's zones.
        ExternalForcesModule::PrepareWindZones(run.settings, run.state);
        module.Update(run.settings, run.state, run.buffer, 0, 1, dt);
        ExpectNear(run.buffer.velocity[0], c.expected, 1e-6f);
    }
    // Bounds away from the zone: nobody is pulled, not even a particle in it.
    {
        MotionRun run(1);
        run.settings.moveWithTransform = false;
        run.buffer.position[0] = Vector3f(5.0f, 0.0f, 0.0f);
        // These bounds start at x = 50 while the zone ends at 10. The particle at 5 would be
        // pulled if its own position decided, so the result shows that the zones are chosen by the
        // system's bounds.
        run.state.bounds = MinMaxAABB(Vector3f(50.0f, 0.0f, 0.0f), Vector3f(60.0f, 1.0f, 1.0f));
        ExternalForcesModule::PrepareWindZones(run.settings, run.state);
        module.Update(run.settings, run.state, run.buffer, 0, 1, dt);
        EXPECT_EQ(run.buffer.velocity[0], Vector3f(0.0f, 0.0f, 0.0f));
        ExternalForcesModule::ReleaseWindZones(run.state);
        EXPECT_EQ(run.state.windZones.size(), 0u);
    }
    // Directional, its transform scaled by 2: twice the push; the multiplier too.
    {
        ParticleWindZone zone;
        zone.mode = 0;
        // The axis keeps its length of 2 and is not normalised: 2 × 3 × 0.5 × 0.1 = 0.3 along y.
        zone.zAxis = Vector3f(0.0f, 2.0f, 0.0f);
        zone.mainStrength = 3.0f;
        wind.zones = {zone};
        module.m_Multiplier = 0.5f;
        MotionRun run(2);
        run.settings.moveWithTransform = false;
        ExternalForcesModule::PrepareWindZones(run.settings, run.state);
        module.Update(run.settings, run.state, run.buffer, 0, 2, dt);
        ExpectNear(run.buffer.velocity[1], Vector3f(0.0f, 2.0f * 3.0f * 0.5f * dt, 0.0f), 1e-6f);
    }
    // The pulse with its 0.333, as numpy has it, at the time since the level loaded.
    {
        ParticleWindZone zone = Spherical(Vector3f(0.0f, 0.0f, 0.0f), 1.0f, 2.0f);
        zone.pulseMagnitude = 0.7f;
        zone.pulseFrequency = 1.3f;
        wind.zones = {zone};
        MotionRun run(1);
        ExternalForcesModule::PrepareWindZones(run.settings, run.state);
        const TimeManager* time = GetTimeManager();
        const double now = time ? time->GetTimeSinceLevelLoad() : 0.0;
        char line[128];
        std::snprintf(line, sizeof line, "pulse %.17g 1.3 0.7 2", now);
        const std::vector<std::string> model = RunModuleOracle({line});
        ASSERT_EQ(model.size(), 1u);
        ASSERT_EQ(run.state.windZones.size(), 1u);
        // PrepareWindZones stores the strength with the pulse already applied, so this checks the
        // time it used as well as the formula.
        EXPECT_NEAR(run.state.windZones[0].strength, std::stof(model[0]), 1e-6f);
        // Over time, against the same model.
        const float times[] = {0.0f, 0.37f, 1.5f, 12.25f, 101.0f};
        std::vector<std::string> lines;
        for (float t : times)
        {
            std::snprintf(line, sizeof line, "pulse %.9g 1.3 0.7 2", t);
            lines.push_back(line);
        }
        const std::vector<std::string> pulses = RunModuleOracle(lines);
        ASSERT_EQ(pulses.size(), std::size(times));
        for (size_t k = 0; k < std::size(times); ++k)
            EXPECT_NEAR(PulsedWindStrength(2.0f, 0.7f, 1.3f, times[k]), std::stof(pulses[k]), 2e-6f) << times[k];
    }
}

TEST(MotionModules, TheLimitDampsTheExcess)
{
    struct Case
    {
        float dampen;
        float speed;
    };
    // The speed is 8 against a limit of 5, an excess of 3. Dampen 1 removes all of it (5), 0.5
    // removes 1.5 (6.5) and 0 removes none (8).
    for (const Case& c : {Case{1.0f, 5.0f}, Case{0.5f, 6.5f}, Case{0.0f, 8.0f}})
    {
        ClampVelocityModule limit;
        SetConstant(limit.m_Magnitude, 5.0f);
        limit.m_Dampen = c.dampen;
        MotionRun run(1);
        // Own velocity plus module velocity make (0, 8, 0) together.
        run.buffer.velocity[0] = Vector3f(0.0f, 6.0f, 0.0f);
        run.buffer.moduleVelocity[0] = Vector3f(0.0f, 2.0f, 0.0f);
        limit.Update(run.settings, run.state, run.buffer, 0, 1);
        ExpectNear(run.buffer.velocity[0] + run.buffer.moduleVelocity[0], Vector3f(0.0f, c.speed, 0.0f));
    }
    // Per axis: (1, 5, 5) on (-3, 2, 0) gives (-1, 2, 0).
    {
        ClampVelocityModule limit;
        limit.m_SeparateAxis = true;
        SetConstant(limit.m_X, 1.0f);
        SetConstant(limit.m_Y, 5.0f);
        SetConstant(limit.m_Z, 5.0f);
        MotionRun run(1);
        // The limit applies to the size of each component and keeps its sign: -3 becomes -1, while
        // 2 stays because it is under 5.
        run.buffer.velocity[0] = Vector3f(-3.0f, 2.0f, 0.0f);
        limit.Update(run.settings, run.state, run.buffer, 0, 1);
        EXPECT_EQ(run.buffer.velocity[0], Vector3f(-1.0f, 2.0f, 0.0f));
    }
    // Nearly still: the total velocity becomes zero.
    {
        ClampVelocityModule limit;
        SetConstant(limit.m_Magnitude, 0.0f);
        MotionRun run(1);
        run.buffer.velocity[0] = Vector3f(0.000004f, 0.0f, 0.0f);
        // The total is 5e-6 long. Clearing the own velocity alone would leave 3e-6 in y, and the
        // exact comparison of the sum below would fail.
        run.buffer.moduleVelocity[0] = Vector3f(0.0f, 0.000003f, 0.0f);
        limit.Update(run.settings, run.state, run.buffer, 0, 1);
        EXPECT_EQ(run.buffer.velocity[0] + run.buffer.moduleVelocity[0], Vector3f(0.0f, 0.0f, 0.0f));
    }
}

// The velocity and force modules in closed form against a numpy fine-step
// reference, and the closed form's bounds over many random systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Particles/Modules/MotionModules.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"

namespace
{
/// A piecewise-linear curve through (time, value) keys: each key's slopes
/// are its two segments' slopes, so the Hermite segments are the lines.
AnimationCurve LinearCurve(const std::vector<std::pair<float, float>>& keys)
{
    // Needs at least two keys with strictly rising times: the slope divides by the time between
    // neighbours, and a single key would read past the end.
    AnimationCurve curve;
    for (size_t k = 0; k < keys.size(); ++k)
    {
        Keyframe key(keys[k].first, keys[k].second);
        auto slope = [&](size_t a, size_t b) {
            return (keys[b].second - keys[a].second) / (keys[b].first - keys[a].first);
        };
        // The first key has no segment before it and borrows the slope of the one after; the last
        // key does the reverse. Through (0, 1), (0.25, -2), (0.5, 3) the middle key gets slope -12
        // coming in and 20 going out.
        key.inSlope = k > 0 ? slope(k - 1, k) : slope(k, k + 1);
        key.outSlope = k + 1 < keys.size() ? slope(k, k + 1) : slope(k - 1, k);
        curve.AddKey(key);
    }
    return curve;
}

void SetCurve(MinMaxCurve& curve, const std::vector<std::pair<float, float>>& keys)
{
    curve.m_MinMaxState = kMinMaxCurveCurve;
    // A scale of 1 keeps the keys' values as they are, and equal minimum and maximum curves leave
    // no room for a random between them.
    curve.m_Scalar = 1.0f;
    curve.m_MaxCurve = LinearCurve(keys);
    curve.m_MinCurve = LinearCurve(keys);
    curve.BuildCurvesAfterRead();
}

void SetConstant(MinMaxCurve& curve, float value)
{
    curve.m_MinMaxState = kMinMaxCurveScalar;
    curve.m_Scalar = value;
    curve.BuildCurves();
}

std::string KeysText(const std::vector<std::pair<float, float>>& keys)
{
    std::string text;
    char pair[64];
    for (const auto& [t, v] : keys)
    {
        // Each pair starts with a space, so the text can be appended directly to a request's head.
        // Nine digits keep the floats exact for the reference.
        std::snprintf(pair, sizeof pair, " %.9g,%.9g", t, v);
        text += pair;
    }
    return text;
}
}  // namespace

// S·I for the velocity and S²·J, S·I for the force, with the two-segment
// caches (two keys) and with the piecewise forms (five keys).
TEST(ClosedFormModules, VelocityAndForceMatchAFineStepReference)
{
    const std::vector<std::vector<std::pair<float, float>>> curves = {
        {{0.0f, 0.0f}, {1.0f, 2.0f}},
        {{0.0f, 1.0f}, {0.25f, -2.0f}, {0.5f, 3.0f}, {0.75f, 0.5f}, {1.0f, 4.0f}},
    };
    const float life = 3.0f;
    // Ages from birth to the end of life. Age 1.5 is the normalized time 0.5, right on a key of
    // the five-key curve, and 2.2 falls between two keys, so both the sums over whole segments and
    // the part of a segment are covered.
    const float ages[] = {0.0f, 0.4f, 1.5f, 2.2f, 3.0f};
    for (const auto& keys : curves)
    {
        VelocityModule velocity;
        ForceModule force;
        SetCurve(velocity.m_X, keys);
        SetCurve(force.m_X, keys);
        for (MinMaxCurve* c : {&velocity.m_Y, &velocity.m_Z, &force.m_Y, &force.m_Z})
            SetConstant(*c, 0.0f);
        // Makes sure that both forms are really tested: the two-key curve must take the cached
        // form and the five-key curve must not.
        EXPECT_EQ(velocity.m_X.IsOptimized(), keys.size() == 2);

        ParticleSystemSettings settings;
        ParticleSystemRuntimeState state;
        // The two modules get a buffer each, because both add to the position and their results
        // could not be told apart in one.
        ParticleBuffer v;
        ParticleBuffer f;
        std::vector<std::string> lines;
        for (ParticleBuffer* b : {&v, &f})
        {
            b->Resize(std::size(ages));
            for (size_t i = 0; i < std::size(ages); ++i)
            {
                // Starting at rest in the origin, a particle's position and velocity afterwards
                // are exactly what the module added.
                b->position[i] = b->velocity[i] = b->moduleVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
                b->startLifetime[i] = life;
                b->lifetime[i] = life - ages[i];
                b->seed[i] = uint32_t(i);
            }
        }
        // Velocity and force requests alternate, so the answers for age i are at 2·i and 2·i + 1.
        for (float age : ages)
        {
            char head[96];
            std::snprintf(head, sizeof head, "fineint velocity %.9g %.9g", life, age);
            lines.push_back(head + KeysText(keys));
            std::snprintf(head, sizeof head, "fineint force %.9g %.9g", life, age);
            lines.push_back(head + KeysText(keys));
        }
        velocity.UpdateProcedural(settings, state, v);
        force.UpdateProcedural(settings, state, f);
        const std::vector<std::string> reference = RunModuleOracle(lines);
        ASSERT_EQ(reference.size(), lines.size());
        for (size_t i = 0; i < std::size(ages); ++i)
        {
            SCOPED_TRACE(std::to_string(keys.size()) + " keys, age " + std::to_string(ages[i]));
            const std::vector<double> vel = ParseNumbers(reference[2 * i]);
            const std::vector<double> acc = ParseNumbers(reference[2 * i + 1]);
            ASSERT_EQ(vel.size(), 1u);
            // The force answer holds the displacement first and then the velocity gained.
            ASSERT_EQ(acc.size(), 2u);
            // By hand for the two-key curve at age 3: the velocity 2t/3 integrates to t²/3 = 3. As
            // a force it gives the velocity t²/3 = 3 and the displacement t³/9 = 3. The tolerance
            // leaves room for the reference's finite steps.
            EXPECT_NEAR(v.position[i].x, vel[0], 1e-3);
            EXPECT_NEAR(f.position[i].x, acc[0], 1e-3);
            EXPECT_NEAR(f.velocity[i].x, acc[1], 1e-3);
            EXPECT_EQ(v.position[i].y, 0.0f);
            // The module velocity is the curve now, not accumulated.
            EXPECT_NEAR(v.moduleVelocity[i].x, velocity.m_X.Evaluate(ages[i] / life, 0.0f), 1e-6f);
        }
    }
}

namespace
{
// A physics service that only knows gravity. The mesh calls return null or do nothing, so it suits
// only tests that need no cooked meshes.
class GravityOnly : public IPhysics
{
public:
    explicit GravityOnly(const Vector3f& g) : gravity(g) {}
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

class ClosedFormBoundsTest : public ParticleObjectTest
{
protected:
    void TearDown() override
    {
        SetPlayModeActive(true);
        ParticleObjectTest::TearDown();
    }
};
}  // namespace

// Random shapes, start speeds, gravity, velocities and forces: after a
// closed-form update every particle lies inside the system's bounds.
TEST_F(ClosedFormBoundsTest, TheProceduralBoundsHoldEveryParticle)
{
    GravityOnly physics(Vector3f(0.0f, -9.81f, 0.0f));
    // The service lives on this function's stack, so it is unregistered again at the end, before
    // it goes out of scope.
    SetPhysicsModule(&physics);
    // A fixed seed makes a failing system number repeatable. All values come from this one
    // sequence, so a draw added or removed anywhere in the loop changes the systems that follow.
    std::mt19937 random(145);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const int shapes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9};
    size_t checked = 0;
    for (int n = 0; n < 500; ++n)
    {
        SCOPED_TRACE("system " + std::to_string(n));
        SetPlayModeActive(false);
        ParticleSystem* system = MakeSystem("random");
        SetPlayModeActive(true);
        // The seed has to be set before the two resets, because they take it from the settings.
        system->GetSettings().randomSeed = uint32_t(n + 1);
        system->GetInitialModule().ResetSeed(system->GetSettings());
        system->GetShapeModule().ResetSeed(system->GetSettings());
        InitialModule& initial = system->GetInitialModule();
        SetConstant(initial.m_StartLifetime, uniform(0.5f, 3.0f));
        SetConstant(initial.m_StartSpeed, uniform(-3.0f, 6.0f));
        SetConstant(initial.m_StartSize, uniform(0.0f, 0.5f));
        initial.m_GravityModifier = uniform(-1.0f, 1.0f);
        SetConstant(system->GetEmissionModule().m_Rate, 20.0f);

        ShapeModule& shape = system->GetShapeModule();
        shape.m_Type = shapes[random() % std::size(shapes)];
        shape.m_Radius = uniform(0.01f, 3.0f);
        shape.m_Angle = uniform(0.0f, 90.0f);
        shape.m_Length = uniform(0.0f, 4.0f);
        shape.m_BoxX = uniform(0.0f, 3.0f);
        shape.m_BoxY = uniform(0.0f, 3.0f);
        shape.m_BoxZ = uniform(0.0f, 3.0f);
        shape.m_RandomDirection = random() % 3 == 0;

        VelocityModule& velocity = system->GetVelocityModule();
        velocity.SetEnabled(random() % 2 == 0);
        ForceModule& force = system->GetForceModule();
        force.SetEnabled(random() % 2 == 0);
        for (MinMaxCurve* c : {&velocity.m_X, &velocity.m_Y, &velocity.m_Z, &force.m_X, &force.m_Y, &force.m_Z})
        {
            // An odd draw gives a constant and an even one a curve with three keys, so both the
            // cached and the piecewise integrals can be met, on each axis independently. The
            // curves are filled in even for a module that is switched off.
            if (random() % 2)
                SetConstant(*c, uniform(-4.0f, 4.0f));
            else
                SetCurve(*c, {{0.0f, uniform(-4.0f, 4.0f)}, {0.5f, uniform(-4.0f, 4.0f)}, {1.0f, uniform(-4.0f, 4.0f)}});
        }

        // Clears the block on the closed form, so that the simulation below is free to take that
        // path and to fill in the bounds that are checked.
        system->GetState().proceduralBlocked = false;
        system->GetState().playing = true;
        system->GetState().stopped = false;
        system->SimulateNow(uniform(0.3f, 4.0f), true, true);
        const MinMaxAABB box = system->GetState().bounds;
        const ParticleBuffer& p = system->GetParticles();
        for (size_t i = 0; i < p.GetParticleCount(); ++i, ++checked)
            for (int k = 0; k < 3; ++k)
            {
                // The slack grows with the coordinate, as float rounding does: 1e-4 near the
                // origin and 1e-3 at a distance of 9.
                const float slack = 1e-4f * (1.0f + std::fabs(p.position[i][k]));
                ASSERT_GE(p.position[i][k], box.m_Min[k] - slack) << "axis " << k << " shape " << shape.m_Type;
                ASSERT_LE(p.position[i][k], box.m_Max[k] + slack) << "axis " << k << " shape " << shape.m_Type;
            }
        // Each system goes away at the end of its round; otherwise 500 of them would pile up.
        DestroyObjectHighLevel(system->GetGameObject());
    }
    SetPhysicsModule(nullptr);
    // Guards against an empty pass: with too few living particles the loops above would check next
    // to nothing. It asks for more than ten per system on average.
    EXPECT_GT(checked, 5000u);
}

// The passes inside a step: a local-space velocity on a world system turned
// +90° about y moves the particle along -z for that step only; the limit
// sees this step's module velocity; the rotation passes run when enabled.
TEST_F(ClosedFormBoundsTest, TheStepRunsThePassesInOrder)
{
    SetPlayModeActive(false);
    ParticleSystem* system = MakeSystem("step");
    SetPlayModeActive(true);
    // The particles are simulated in world space, so the module's local velocity has to be turned
    // by the transform before it is used: +1 along x becomes -1 along z.
    system->GetSettings().moveWithTransform = false;
    system->GetGameObject()->GetTransform()->SetRotation(EulerToQuaternion(Vector3f(0.0f, 3.14159265f / 2.0f, 0.0f)));
    system->PrepareUpdate(0.0f, false);
    VelocityModule& velocity = system->GetVelocityModule();
    velocity.SetEnabled(true);
    SetConstant(velocity.m_X, 1.0f);
    SetConstant(velocity.m_Y, 0.0f);
    SetConstant(velocity.m_Z, 0.0f);
    ClampVelocityModule& limit = system->GetClampVelocityModule();
    limit.SetEnabled(true);
    SetConstant(limit.m_Magnitude, 0.5f);
    // A dampen of 1 takes away the whole excess over the limit in a single step, so the result can
    // be given exactly.
    limit.m_Dampen = 1.0f;
    RotationModule& rotation = system->GetRotationModule();
    rotation.SetEnabled(true);
    SetConstant(rotation.m_Curve, 2.0f);
    system->PrepareUpdate(0.0f, false);  // switches the angular velocities on

    ParticleBuffer& p = system->GetParticles();
    p.Resize(1);
    p.position[0] = p.velocity[0] = p.moduleVelocity[0] = Vector3f(0.0f, 0.0f, 0.0f);
    p.rotation[0] = 0.0f;
    p.lifetime[0] = p.startLifetime[0] = 10.0f;
    p.seed[0] = 9;
    // The angular velocity is read by index below, which needs the array to exist.
    ASSERT_TRUE(p.HasAngularVelocity());
    system->SimulateStep(0, 0.1f);
    // Module velocity (0, 0, -1), limited to a total of 0.5 by the own velocity.
    EXPECT_NEAR(p.moduleVelocity[0].z, -1.0f, 1e-5f);
    // The limit applies to the sum of both velocities but changes only the particle's own. The
    // module velocity stays at -1, so the own velocity must become +0.5 along z to leave -0.5.
    // Over 0.1 s that moves the particle by -0.05.
    EXPECT_NEAR(Magnitude(p.velocity[0] + p.moduleVelocity[0]), 0.5f, 1e-5f);
    EXPECT_NEAR(p.position[0].z, -0.05f, 1e-6f);
    EXPECT_NEAR(p.position[0].x, 0.0f, 1e-6f);
    EXPECT_EQ(p.angularVelocity[0], 2.0f);
    // The angular velocity set in this step is already used in it: 2 · 0.1 = 0.2. If the rotation
    // module ran after the integration, the angle would still be 0.
    EXPECT_NEAR(p.rotation[0], 0.2f, 1e-6f);
    // Without the velocity module the next step starts from no module velocity.
    velocity.SetEnabled(false);
    limit.SetEnabled(false);
    // Kept from before the step: the +0.5 along z that the limit left behind. With the module
    // velocity gone it carries the particle back from -0.05 to about 0.
    const Vector3f own = p.velocity[0];
    system->SimulateStep(0, 0.1f);
    EXPECT_EQ(p.moduleVelocity[0], Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(p.position[0].z, -0.05f + 0.1f * own.z, 1e-6f);
}

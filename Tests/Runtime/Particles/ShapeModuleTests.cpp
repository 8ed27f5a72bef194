// The shape module's placement and bounds: the shapes' distributions against
// scipy.stats, the cone and box directions, the emitter's scale and turn,
// and the rotation axis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Particles/Modules/ShapeModule.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"

namespace
{
struct ShapeRun
{
    ParticleBuffer buffer;
    ParticleSystemSettings settings;
    ParticleSystemRuntimeState state;
};

/// n particles as the initial module leaves them (at the emitter's origin,
/// moving along its forward axis at unit speed), then placed.
void Place(ShapeModule& shape, ShapeRun& run, size_t n, const Matrix4x4f& emitter, bool axes = false)
{
    ParticleBuffer& b = run.buffer;
    b.Resize(n);
    if (axes)
        b.EnableRotationAxis();
    for (size_t i = 0; i < n; ++i)
    {
        b.position[i] = emitter.GetPosition();
        b.velocity[i] = emitter.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f));
        b.color[i] = ColorRGBA32(255, 255, 255, 255);
    }
    shape.StartParticles(run.settings, run.state, b, emitter, 0, 0.0f);
}

Matrix4x4f Identity()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}

std::unique_ptr<ShapeModule> MakeShape(int type, uint32_t seed = 12345)
{
    auto shape = std::make_unique<ShapeModule>(nullptr);
    shape->m_Type = type;
    shape->GetRandom().SetSeed(seed);
    return shape;
}

std::string SampleLine(const std::string& head, const dynamic_array<Vector3f>& points)
{
    std::ostringstream line;
    line.precision(9);
    line << head;
    for (const Vector3f& p : points)
        line << ' ' << p.x << ' ' << p.y << ' ' << p.z;
    return line.str();
}

bool Inside(const MinMaxAABB& box, const Vector3f& p, float slack = 1e-4f)
{
    for (int k = 0; k < 3; ++k)
        if (p[k] < box.m_Min[k] - slack || p[k] > box.m_Max[k] + slack)
            return false;
    return true;
}
}  // namespace

// Positions and directions of each shape follow its distribution (scipy's
// Kolmogorov-Smirnov test at a fixed seed), and one step of travel stays in
// the shape's bounds.
TEST(ShapeModule, EachShapeSamplesItsDistributionInsideItsBounds)
{
    struct Case
    {
        int type;
        bool randomDirection;
        std::string positions;   // the oracle's name and parameters, empty for none
        std::string directions;
    };
    const std::vector<Case> cases = {
        {ShapeModule::kSphere, false, "ball 2", "sphere 1"},
        {ShapeModule::kSphereShell, false, "sphere 2", "sphere 1"},
        {ShapeModule::kCone, false, "disc 2", ""},
        {ShapeModule::kBox, false, "box 1.5 0.5 1", ""},
        {ShapeModule::kSphere, true, "ball 2", "sphere 1"},
        {ShapeModule::kBox, true, "box 1.5 0.5 1", "sphere 1"},
    };
    const size_t n = 4000;
    std::vector<std::string> lines;
    for (const Case& c : cases)
    {
        auto shape = MakeShape(c.type);
        shape->m_Radius = 2.0f;
        shape->m_BoxX = 3.0f;
        shape->m_BoxY = 1.0f;
        shape->m_BoxZ = 2.0f;
        shape->m_RandomDirection = c.randomDirection;
        ShapeRun run;
        Place(*shape, run, n, Identity());
        lines.push_back(SampleLine(c.positions, run.buffer.position));
        if (!c.directions.empty())
            lines.push_back(SampleLine(c.directions, run.buffer.velocity));
        // Travel of 1 to 3 s at unit speed.
        MinMaxAABB box;
        shape->CalculateBounds(box, run.state.emitterScale, 1.0f, 3.0f);
        for (size_t i = 0; i < n; ++i)
        {
            ASSERT_TRUE(Inside(box, run.buffer.position[i])) << "type " << c.type << " particle " << i;
            ASSERT_TRUE(Inside(box, run.buffer.position[i] + run.buffer.velocity[i] * 3.0f)) << "type " << c.type;
            ASSERT_TRUE(Inside(box, run.buffer.position[i] + run.buffer.velocity[i] * 1.0f)) << "type " << c.type;
            EXPECT_NEAR(Magnitude(run.buffer.velocity[i]), 1.0f, 1e-5f);
        }
    }
    const std::vector<std::string> p = RunModuleOracle(lines);
    ASSERT_EQ(p.size(), lines.size());
    for (size_t k = 0; k < p.size(); ++k)
        EXPECT_GT(std::stod(p[k]), 0.001) << lines[k].substr(0, 20);
}

TEST(ShapeModule, HemispheresConesAndTheBoxKeepTheirSides)
{
    // A flat box lies on the x axis and moves along +z.
    {
        auto shape = MakeShape(ShapeModule::kBox);
        shape->m_BoxX = 2.0f;
        shape->m_BoxY = 0.0f;
        shape->m_BoxZ = 0.0f;
        ShapeRun run;
        Place(*shape, run, 500, Identity());
        for (size_t i = 0; i < 500; ++i)
        {
            const Vector3f p = run.buffer.position[i];
            EXPECT_TRUE(p.x >= -1.0f && p.x <= 1.0f && p.y == 0.0f && p.z == 0.0f) << p.x;
            EXPECT_EQ(run.buffer.velocity[i], Vector3f(0.0f, 0.0f, 1.0f));
        }
    }
    // Hemispheres: never below the disc's plane.
    for (int type : {ShapeModule::kHemisphere, ShapeModule::kHemisphereShell})
    {
        auto shape = MakeShape(type);
        ShapeRun run;
        Place(*shape, run, 2000, Identity());
        for (size_t i = 0; i < 2000; ++i)
        {
            EXPECT_GE(run.buffer.position[i].z, 0.0f);
            EXPECT_GE(run.buffer.velocity[i].z, 0.0f);
        }
    }
    // Cone at 0: straight +z from anywhere on the disc.
    {
        auto shape = MakeShape(ShapeModule::kCone);
        shape->m_Angle = 0.0f;
        ShapeRun run;
        Place(*shape, run, 300, Identity());
        for (size_t i = 0; i < 300; ++i)
            EXPECT_EQ(run.buffer.velocity[i], Vector3f(0.0f, 0.0f, 1.0f));
    }
    // Cone shell at 90: the rim moves sideways, outward in the disc's plane.
    {
        auto shape = MakeShape(ShapeModule::kConeShell);
        shape->m_Angle = 90.0f;
        ShapeRun run;
        Place(*shape, run, 300, Identity());
        for (size_t i = 0; i < 300; ++i)
        {
            const Vector3f p = run.buffer.position[i];
            const Vector3f v = run.buffer.velocity[i];
            EXPECT_NEAR(v.z, 0.0f, 1e-6f);
            EXPECT_NEAR(Dot(v, p / Magnitude(p)), 1.0f, 1e-5f);
        }
    }
    // A random direction on a cone stays inside the cone of 25 degrees.
    for (int type : {ShapeModule::kCone, ShapeModule::kConeShell})
    {
        auto shape = MakeShape(type);
        shape->m_RandomDirection = true;
        ShapeRun run;
        Place(*shape, run, 2000, Identity());
        float widest = 0.0f;
        for (size_t i = 0; i < 2000; ++i)
            widest = std::max(widest, std::acos(std::min(1.0f, run.buffer.velocity[i].z)));
        EXPECT_LE(widest, 25.0f / 180.0f * 3.14159265f + 1e-4f);
        EXPECT_GT(widest, 20.0f / 180.0f * 3.14159265f);
    }
    // Cone volumes: inside the cone up to its length.
    {
        auto shape = MakeShape(ShapeModule::kConeVolume);
        shape->m_Length = 3.0f;
        ShapeRun run;
        Place(*shape, run, 1000, Identity());
        MinMaxAABB box;
        shape->CalculateBounds(box, Vector3f(1.0f, 1.0f, 1.0f), 0.0f, 0.0f);
        for (size_t i = 0; i < 1000; ++i)
            EXPECT_TRUE(Inside(box, run.buffer.position[i]));
    }
}

// The emitter's scale stretches positions only; its turn turns both.
TEST(ShapeModule, TheEmitterScaleStretchesPositionsAndItsTurnTurnsDirections)
{
    Matrix4x4f turn;
    turn.SetTR(Vector3f(5.0f, 0.0f, 0.0f), EulerToQuaternion(Vector3f(0.0f, 3.14159265f / 2.0f, 0.0f)));
    for (const bool turned : {false, true})
    {
        const Matrix4x4f emitter = turned ? turn : Identity();
        auto shape = MakeShape(ShapeModule::kSphereShell, 99);
        ShapeRun run;
        run.state.emitterScale = Vector3f(2.0f, 1.0f, 1.0f);
        Place(*shape, run, 1000, emitter);
        auto unscaled = MakeShape(ShapeModule::kSphereShell, 99);
        ShapeRun plain;
        Place(*unscaled, plain, 1000, Identity());
        for (size_t i = 0; i < 1000; ++i)
        {
            const Vector3f d = plain.buffer.velocity[i];
            const Vector3f p = plain.buffer.position[i];
            const Vector3f expectedP = emitter.MultiplyPoint3(Vector3f(2.0f * p.x, p.y, p.z));
            const Vector3f expectedD = emitter.MultiplyVector3(d);
            EXPECT_NEAR(Magnitude(run.buffer.position[i] - expectedP), 0.0f, 1e-5f);
            EXPECT_NEAR(Magnitude(run.buffer.velocity[i] - expectedD), 0.0f, 1e-5f);
        }
    }
}

TEST(ShapeModule, TheRotationAxisFallsBackToTheOffsetThenToUp)
{
    // A box moves along +z: cross((0,0,1), d) is zero, so the axis comes
    // from the offset; a particle at the centre gets (0, 1, 0).
    auto shape = MakeShape(ShapeModule::kBox);
    shape->m_BoxX = 4.0f;
    shape->m_BoxY = 0.0f;
    shape->m_BoxZ = 0.0f;
    ShapeRun run;
    Place(*shape, run, 200, Identity(), true);
    for (size_t i = 0; i < 200; ++i)
    {
        const float x = run.buffer.position[i].x;
        // |cross(z, (x, 0, 0))|² = x², above 0.01 past |x| > 0.1.
        const Vector3f expected = std::fabs(x) > 0.1f ? Vector3f(0.0f, x > 0.0f ? 1.0f : -1.0f, 0.0f)
                                                      : Vector3f(0.0f, 1.0f, 0.0f);
        EXPECT_EQ(run.buffer.rotationAxis[i], expected) << x;
    }
    // A wide cone: the axis is cross(z, d) normalised.
    auto cone = MakeShape(ShapeModule::kConeShell);
    cone->m_Angle = 60.0f;
    ShapeRun coneRun;
    Place(*cone, coneRun, 100, Identity(), true);
    for (size_t i = 0; i < 100; ++i)
    {
        const Vector3f a = Cross(Vector3f(0.0f, 0.0f, 1.0f), coneRun.buffer.velocity[i]);
        EXPECT_NEAR(Magnitude(coneRun.buffer.rotationAxis[i] - a / Magnitude(a)), 0.0f, 1e-5f);
    }
}

// The ball's radius is the cube root by the float 0x3EAAAAAB: a unit random
// of 1/8 gives exactly what powf with that exponent gives.
TEST(ShapeModule, TheBallRadiusUsesTheStoredThird)
{
    auto shape = MakeShape(ShapeModule::kSphere, 7);
    ShapeRun run;
    Place(*shape, run, 64, Identity());
    ParticleRandom model(7);
    uint32_t thirdBits = 0x3EAAAAABu;
    float third;
    std::memcpy(&third, &thirdBits, sizeof third);
    for (size_t i = 0; i < 64; ++i)
    {
        model.Get();
        model.Get();
        const float s = std::pow(UnitRandom(model.Get()), third);
        EXPECT_FLOAT_EQ(Magnitude(run.buffer.position[i]), s) << i;
    }
}

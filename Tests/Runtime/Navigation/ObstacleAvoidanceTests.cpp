// Velocity-sampling avoidance against a numpy model of the same pattern and
// penalty (nav_oracle.py avoid) over random scenes, and its edge cases.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <sstream>

#include "Runtime/Navigation/Core/ObstacleAvoidance.h"
#include "Tests/Runtime/Navigation/NavTestSupport.h"

// Pins the default weights and the sampling pattern each quality type selects. ForType changes the
// three pattern fields and leaves velBias at its default.
TEST(ObstacleAvoidance, DefaultsAndQualityTypes)
{
    const ObstacleAvoidanceParams p;
    // EXPECT_EQ compares floats exactly, so the expected values need the f suffix: 0.7 as a double
    // would not equal 0.7f.
    EXPECT_EQ(p.velBias, 0.7f);
    EXPECT_EQ(p.weightDesVel, 0.2f);
    EXPECT_EQ(p.weightCurVel, 0.1f);
    EXPECT_EQ(p.weightSide, 0.8f);
    EXPECT_EQ(p.weightToi, 1.0f);
    EXPECT_EQ(p.horizTime, 2.0f);
    // Row i holds adaptiveDivs, adaptiveRings and adaptiveDepth for type i. Types 4 and 5 give the
    // same triple as type 0.
    const int table[6][3] = {{7, 3, 3}, {5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}, {7, 3, 3}};
    for (int type = 0; type <= 5; ++type)
    {
        const ObstacleAvoidanceParams t = ObstacleAvoidanceParams::ForType(type);
        EXPECT_EQ(t.adaptiveDivs, table[type][0]) << type;
        EXPECT_EQ(t.adaptiveRings, table[type][1]) << type;
        EXPECT_EQ(t.adaptiveDepth, table[type][2]) << type;
        EXPECT_EQ(t.velBias, 0.7f);
    }
}

TEST(ObstacleAvoidance, NothingToAvoidAndNoSpeed)
{
    ObstacleAvoidanceQuery q;
    q.Reset();
    const float pos[3] = {0, 0, 0}, vel[3] = {1, 0, 0}, dvel[3] = {0.5f, 0.25f, 2};
    float nvel[3];
    EXPECT_EQ(q.SampleVelocityAdaptive(pos, 0.5f, 3.0f, vel, dvel, nvel, ObstacleAvoidanceParams()), 0);
    EXPECT_EQ(nvel[0], 0.5f);
    EXPECT_EQ(nvel[1], 0.25f);
    EXPECT_EQ(nvel[2], 2.0f);
    const float other[3] = {1, 0, 0};
    // With a circle present the empty-scene shortcut no longer applies, so the zero result below
    // comes from the tiny maximum speed.
    q.AddCircle(other, 0.5f, 0.5f, vel, dvel);
    EXPECT_EQ(q.SampleVelocityAdaptive(pos, 0.5f, 0.5e-5f, vel, dvel, nvel, ObstacleAvoidanceParams()), 0);
    // nvel still held 0.5 and 2 from the first call, so zeros show that it was written.
    EXPECT_EQ(nvel[0], 0.0f);
    EXPECT_EQ(nvel[2], 0.0f);
    // Eleven circles are offered in all. The query keeps 8 and drops the rest without failing.
    for (int i = 0; i < 10; ++i)
        q.AddCircle(other, 0.5f, 0.5f, vel, dvel);
    EXPECT_EQ(q.GetCircleCount(), 8);
}

TEST(ObstacleAvoidance, ChosenVelocityEqualsTheNumpyModel)
{
    // The seed repeats the scenes on one standard library. Another library's distributions may
    // draw other numbers, which does no harm because the model is sent the numbers actually drawn.
    std::mt19937 rng(1790);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), pos(-4.0f, 4.0f), rad(0.2f, 0.8f), w(0.0f, 1.0f);
    std::ostringstream in;
    // Nine significant digits carry a float through text unchanged, so both sides compute from
    // identical inputs.
    in.precision(9);
    std::vector<std::array<float, 3>> results;
    for (int scene = 0; scene < 300; ++scene)
    {
        ObstacleAvoidanceParams p;
        // Drawn as int and cast, since the standard distribution does not accept 8-bit types. The
        // ranges include 0 divisions and 0 rings.
        p.adaptiveDivs = uint8_t(std::uniform_int_distribution<int>(0, 40)(rng));
        p.adaptiveRings = uint8_t(std::uniform_int_distribution<int>(0, 6)(rng));
        p.adaptiveDepth = uint8_t(std::uniform_int_distribution<int>(1, 5)(rng));
        // Each fourth scene takes a preset instead, cycling through types 0 to 4: scene 16 gives
        // type 4, scene 20 type 0 again.
        if (scene % 4 == 0)
            p = ObstacleAvoidanceParams::ForType(scene / 4 % 5);
        const float a[3] = {0, 0, 0};
        const float vmax = 1.0f + 3.0f * w(rng);
        // Each component may reach vmax, so a diagonal velocity can be up to about 1.41 times the
        // maximum speed.
        const float vel[3] = {u(rng) * vmax, 0, u(rng) * vmax};
        const float dvel[3] = {u(rng) * vmax, 0, u(rng) * vmax};
        const float r = rad(rng);
        ObstacleAvoidanceQuery q;
        q.Reset();
        in << a[0] << " " << a[1] << " " << a[2] << " " << r << " " << vmax << " " << vel[0] << " " << vel[1] << " "
           << vel[2] << " " << dvel[0] << " " << dvel[1] << " " << dvel[2] << " " << p.velBias << " "
           << p.weightDesVel << " " << p.weightCurVel << " " << p.weightSide << " " << p.weightToi << " "
           << p.horizTime << " " << int(p.adaptiveDivs) << " " << int(p.adaptiveRings) << " "
           << int(p.adaptiveDepth);
        const int nc = std::uniform_int_distribution<int>(0, 5)(rng);
        in << " " << nc;
        for (int i = 0; i < nc; ++i)
        {
            // Now and then one overlapping or on top of the agent.
            const float s = i == 0 && scene % 7 == 0 ? 0.0f : (i == 1 && scene % 5 == 0 ? 0.2f : 1.0f);
            // A scale of 0.2 keeps the centre within 0.8 of the agent on each axis.
            const float cp[3] = {pos(rng) * s, 0, pos(rng) * s};
            const float cr = rad(rng), cw = w(rng);
            const float cv[3] = {u(rng), 0, u(rng)}, cd[3] = {u(rng), 0, u(rng)};
            q.AddCircle(cp, cr, cw, cv, cd);
            in << " " << cp[0] << " " << cp[1] << " " << cp[2] << " " << cr << " " << cw << " " << cv[0] << " "
               << cv[1] << " " << cv[2] << " " << cd[0] << " " << cd[1] << " " << cd[2];
        }
        const int ns = std::uniform_int_distribution<int>(0, 3)(rng);
        in << " " << ns;
        for (int i = 0; i < ns; ++i)
        {
            // Some walls pass through the agent's centre: they touch.
            float sp[3] = {pos(rng), 0, pos(rng)}, sq[3] = {pos(rng), 0, pos(rng)};
            if (i == 0 && scene % 3 == 0)
                sq[0] = -sp[0], sq[2] = -sp[2];
            q.AddSegment(sp, sq);
            in << " " << sp[0] << " " << sp[1] << " " << sp[2] << " " << sq[0] << " " << sq[1] << " " << sq[2];
        }
        in << "\n";
        float nvel[3];
        const int samples = q.SampleVelocityAdaptive(a, r, vmax, vel, dvel, nvel, p);
        results.push_back({nvel[0], nvel[2], float(samples)});
    }
    const std::vector<std::string> lines = RunNavOracle("avoid", "grid", "", in.str());
    // A failed oracle run yields no lines, so this stops before an empty loop could pass.
    ASSERT_EQ(lines.size(), results.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::istringstream line(lines[i]);
        float x = 0, z = 0;
        // If an earlier number on the line cannot be read, samples stays -1, which no sample count
        // equals.
        int samples = -1;
        line >> x >> z >> samples;
        EXPECT_NEAR(results[i][0], x, 1e-5f) << i;
        EXPECT_NEAR(results[i][1], z, 1e-5f) << i;
        // The velocity has a tolerance for rounding, but the count must match exactly: both sides
        // have to walk the same pattern.
        EXPECT_EQ(int(results[i][2]), samples) << i;
    }
}

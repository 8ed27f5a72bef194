#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "Runtime/Camera/LightProbes.h"
#include "Tests/Runtime/Camera/LightProbeFixtures.h"
#include "Tests/Runtime/Camera/NumpyOracle.h"

namespace
{
using LightProbeFixtures::Grid;
using LightProbeFixtures::GridCoefficient;

struct Query
{
    float sh[27];
    int cell = -1;
    Vector4f w;
    float t = 0.0f;
};

Query Sample(const LightProbes* probes, const Vector3f& p, int start = -1)
{
    Query q;
    q.cell = start;
    InterpolateLightProbes(probes, p, nullptr, q.sh, q.cell, q.w, q.t);
    return q;
}

// One cell with corner 3 at the origin and the identity matrix: the weights
// are (x, y, z, 1 - x - y - z).
Tetrahedron UnitCell(int n0, int n1, int n2, int n3)
{
    Tetrahedron t;
    t.indices[0] = 0, t.indices[1] = 1, t.indices[2] = 2, t.indices[3] = 3;
    t.neighbors[0] = n0, t.neighbors[1] = n1, t.neighbors[2] = n2, t.neighbors[3] = n3;
    t.matrix[0] = t.matrix[4] = t.matrix[8] = 1.0f;
    return t;
}

LightProbes UnitSet()
{
    LightProbes probes;
    probes.positions = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, 0)};
    probes.coefficients.resize(4);
    probes.hullRays.resize(4);
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 27; ++c)
            probes.coefficients[size_t(p)].sh[c] = float(p + 1);
    return probes;
}
}  // namespace

TEST(LightProbes, EmptyOrMissingSetGivesZerosIndexMinusOneAndNoWeights)
{
    LightProbes empty;
    const LightProbes* sets[] = {nullptr, &empty};
    for (const LightProbes* set : sets)
    {
        Query q;
        std::fill(q.sh, q.sh + 27, 7.0f);
        q.cell = 3;
        q.w = Vector4f(1, 1, 1, 1);
        InterpolateLightProbes(set, Vector3f(1, 2, 3), nullptr, q.sh, q.cell, q.w, q.t);
        EXPECT_EQ(q.cell, -1);
        for (float v : q.sh)
            EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(q.w.x, 0.0f);
        EXPECT_EQ(q.w.y, 0.0f);
        EXPECT_EQ(q.w.z, 0.0f);
        EXPECT_EQ(q.w.w, 0.0f);
    }
}

TEST(LightProbes, InsideTheMeshBlendingIsExactAndAtAProbeGivesItsCoefficients)
{
    LightProbes probes;
    Grid(probes, 3, 3, 3);
    // Every interior probe, reached from cell 0.
    for (int i = 1; i < 3; ++i)
        for (int j = 1; j < 3; ++j)
            for (int k = 1; k < 3; ++k)
            {
                const Vector3f p{float(i), float(j), float(k)};
                const Query q = Sample(&probes, p);
                ASSERT_GE(q.cell, 0);
                ASSERT_LT(q.cell, 6 * 27) << "ended in a hull cell";
                const int index = (k * 4 + j) * 4 + i;
                for (int c = 0; c < 27; ++c)
                    EXPECT_NEAR(q.sh[c], probes.coefficients[size_t(index)].sh[c], 1e-5f);
            }
    // Anywhere inside, blending reproduces the linear function the probes hold.
    const Vector3f points[] = {{0.3f, 0.7f, 0.2f}, {2.9f, 0.1f, 1.5f}, {1.25f, 2.5f, 2.75f}, {0.01f, 2.99f, 0.5f}};
    for (const Vector3f& p : points)
    {
        const Query q = Sample(&probes, p);
        EXPECT_GE(std::min({q.w.x, q.w.y, q.w.z, q.w.w}), -1e-6f);
        EXPECT_NEAR(q.w.x + q.w.y + q.w.z + q.w.w, 1.0f, 1e-5f);
        for (int c = 0; c < 27; ++c)
            EXPECT_NEAR(q.sh[c], GridCoefficient(p, c), 1e-4f) << p.x << " " << p.y << " " << p.z;
    }
}

TEST(LightProbes, FarOutsideEndsInAHullCellBlendingOneFace)
{
    LightProbes probes;
    Grid(probes, 2, 2, 2);
    const int inner = 6 * 8;
    const Vector3f points[] = {{1.3f, 0.6f, 40.0f}, {-25.0f, 1.1f, 0.9f}, {30.0f, 30.0f, 30.0f}, {0.5f, -60.0f, -3.0f}};
    for (const Vector3f& p : points)
    {
        const Query q = Sample(&probes, p);
        ASSERT_GE(q.cell, inner) << "not a hull cell";
        const Tetrahedron& cell = probes.tetrahedra[size_t(q.cell)];
        EXPECT_LT(cell.indices[3], 0);
        EXPECT_EQ(q.w.w, 0.0f);
        EXPECT_GE(std::min({q.w.x, q.w.y, q.w.z}), -1e-5f);
        EXPECT_NEAR(q.w.x + q.w.y + q.w.z, 1.0f, 1e-5f);
        EXPECT_GT(q.t, 0.0f);
        // The weights place p on the face moved out by t along the hull rays.
        const float w[3] = {q.w.x, q.w.y, q.w.z};
        Vector3f rebuilt(0, 0, 0);
        float expected[27] = {};
        for (int k = 0; k < 3; ++k)
        {
            const size_t v = size_t(cell.indices[k]);
            rebuilt += w[k] * (probes.positions[v] + q.t * probes.hullRays[v]);
            for (int c = 0; c < 27; ++c)
                expected[c] += w[k] * probes.coefficients[v].sh[c];
        }
        EXPECT_NEAR(rebuilt.x, p.x, 1e-2f * (1.0f + std::fabs(p.x)));
        EXPECT_NEAR(rebuilt.y, p.y, 1e-2f * (1.0f + std::fabs(p.y)));
        EXPECT_NEAR(rebuilt.z, p.z, 1e-2f * (1.0f + std::fabs(p.z)));
        for (int c = 0; c < 27; ++c)
            EXPECT_NEAR(q.sh[c], expected[c], 1e-4f);
    }
}

TEST(LightProbes, StartCellStaleIndexAndSmallMoves)
{
    // With every neighbour cut the walk ends where it starts.
    LightProbes cut = UnitSet();
    cut.tetrahedra = {UnitCell(-1, -1, -1, -1), UnitCell(-1, -1, -1, -1), UnitCell(-1, -1, -1, -1)};
    const Vector3f outside(5, 5, 5);
    EXPECT_EQ(Sample(&cut, outside, 2).cell, 2);
    EXPECT_EQ(Sample(&cut, outside, 3).cell, 0) << "an index past the cells starts at 0";
    EXPECT_EQ(Sample(&cut, outside, 1000).cell, 0);
    EXPECT_EQ(Sample(&cut, outside, -1).cell, 0);

    // A slow path through the grid: each query from the last cell found ends
    // in that cell or one of its neighbours.
    LightProbes probes;
    Grid(probes, 3, 3, 3);
    int cell = -1;
    for (int step = 0; step <= 300; ++step)
    {
        const float s = float(step) / 300.0f;
        const Vector3f p(0.2f + 2.6f * s, 0.4f + 2.1f * s * s, 2.8f - 2.5f * s);
        const int before = cell;
        const Query q = Sample(&probes, p, cell);
        cell = q.cell;
        if (before >= 0)
        {
            const int32_t* nb = probes.tetrahedra[size_t(before)].neighbors;
            EXPECT_TRUE(cell == before || cell == nb[0] || cell == nb[1] || cell == nb[2] || cell == nb[3])
                << "step " << step;
        }
        for (int c = 0; c < 27; ++c)
            ASSERT_NEAR(q.sh[c], GridCoefficient(p, c), 1e-4f);
    }
}

TEST(LightProbes, WalkEndsOnOscillationStepLimitAndBadNeighbours)
{
    LightProbes probes = UnitSet();
    const Vector3f outside(-1.0f, 0.2f, 0.2f);  // w0 < 0: every cell sends the walk on
    // 0 -> 1 -> 0: back where it was two steps earlier (a spare third cell
    // keeps the step limit from ending it first).
    probes.tetrahedra = {UnitCell(1, 1, 1, 1), UnitCell(0, 0, 0, 0), UnitCell(-1, -1, -1, -1)};
    EXPECT_EQ(Sample(&probes, outside, 0).cell, 0);
    // With only the two, the step limit ends on cell 1.
    probes.tetrahedra.pop_back();
    EXPECT_EQ(Sample(&probes, outside, 0).cell, 1);
    // A three-cycle never oscillates: the step limit (three cells) ends on the
    // last cell weighed.
    probes.tetrahedra = {UnitCell(1, 1, 1, 1), UnitCell(2, 2, 2, 2), UnitCell(0, 0, 0, 0)};
    const Query q = Sample(&probes, outside, 0);
    EXPECT_EQ(q.cell, 2);
    EXPECT_FLOAT_EQ(q.w.x, -1.0f);
    // A neighbour outside the cells ends the walk in the cell that named it.
    for (int bad : {-5, 2, 99})
    {
        probes.tetrahedra = {UnitCell(1, 1, 1, 1), UnitCell(bad, bad, bad, bad)};
        EXPECT_EQ(Sample(&probes, outside, 0).cell, 1) << bad;
    }
}

TEST(LightProbes, TiesGoToTheLaterCorner)
{
    LightProbes probes = UnitSet();
    probes.tetrahedra = {UnitCell(1, 2, 3, 4)};
    for (int k = 0; k < 4; ++k)
        probes.tetrahedra.push_back(UnitCell(-1, -1, -1, -1));
    struct Case
    {
        Vector3f p;  // weights (x, y, z, 1 - x - y - z)
        int expected;
    } cases[] = {
        {{-1.0f, -1.0f, 0.5f}, 2},   // w0 = w1
        {{-1.0f, 0.5f, -1.0f}, 3},   // w0 = w2
        {{0.5f, -1.0f, -1.0f}, 3},   // w1 = w2
        {{1.0f, 1.0f, -0.5f}, 4},    // w2 = w3
        {{-1.0f, 1.5f, 1.5f}, 4},    // w0 = w3
        {{-2.0f, 1.0f, 0.5f}, 1},    // w0 alone lowest
        {{1.0f, 1.0f, 1.0f}, 4},     // w3 alone lowest
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sample(&probes, c.p, 0).cell, c.expected) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(LightProbes, BadCornerIndicesLightNothing)
{
    for (int corner : {4, 1000, -7})
    {
        LightProbes probes = UnitSet();
        probes.tetrahedra = {UnitCell(-1, -1, -1, -1)};
        probes.tetrahedra[0].indices[1] = corner;
        const Query q = Sample(&probes, Vector3f(0.2f, 0.2f, 0.2f));
        EXPECT_EQ(q.cell, 0);
        for (float v : q.sh)
            EXPECT_EQ(v, 0.0f) << corner;
    }
    // A hull cell whose probe has no hull ray.
    LightProbes probes = UnitSet();
    probes.hullRays.resize(2);
    Tetrahedron hull;
    hull.indices[0] = 0, hull.indices[1] = 1, hull.indices[2] = 2, hull.indices[3] = -1;
    probes.tetrahedra = {hull};
    const Query q = Sample(&probes, Vector3f(3, 3, 3));
    for (float v : q.sh)
        EXPECT_EQ(v, 0.0f);
}

namespace
{
/// A cell as level data holds it: twenty little-endian 32-bit words (four
/// corners, four neighbours, twelve matrix floats).
Tetrahedron CellFromBytes(const uint8_t (&bytes)[80])
{
    uint32_t words[20];
    for (int i = 0; i < 20; ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                   uint32_t(bytes[4 * i + 3]) << 24;
    Tetrahedron cell;
    std::memcpy(cell.indices, words, 16);
    std::memcpy(cell.neighbors, words + 4, 16);
    std::memcpy(cell.matrix, words + 8, 48);
    return cell;
}
}  // namespace

// Cells that weigh nothing: a hull cell over three probes on one line (its
// face has no area at any distance), with the cubic and with the quadratic,
// and an inner cell whose stored matrix is what inverting a flat cell gives
// (infinities). None is divided by; each lights the position with the probe
// nearest it.
TEST(LightProbes, FlatCellsTakeTheNearestProbeAndNeverBlendNaN)
{
    LightProbes probes;
    probes.positions = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 0, 1)};
    probes.coefficients.resize(4);
    probes.hullRays.resize(4);  // all zero: the face stays on the line
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 27; ++c)
            probes.coefficients[size_t(p)].sh[c] = float(10 * (p + 1) + c);
    // Corners 0, 1, 2 and -1 (cubic) or -2 (quadratic); no neighbours; a
    // zero matrix.
    uint8_t hull[80] = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int k = 4; k < 8; ++k)
        std::memset(hull + 4 * k, 0xFF, 4);
    uint8_t quadraticHull[80];
    std::memcpy(quadraticHull, hull, 80);
    quadraticHull[12] = 0xFE;
    // Corners 0, 1, 2, 3; no neighbours; +infinity (0x7F800000) down the
    // diagonal of the inverse.
    uint8_t inner[80] = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    for (int k = 4; k < 8; ++k)
        std::memset(inner + 4 * k, 0xFF, 4);
    for (int k : {8, 12, 16})
        inner[4 * k + 2] = 0x80, inner[4 * k + 3] = 0x7F;
    struct Case
    {
        const char* name;
        const uint8_t (*cell)[80];
        Vector3f position;
        int nearest;  // the corner whose probe lights it
    };
    const Case cases[] = {
        {"hull cell, cubic", &hull, Vector3f(1.9f, 0.5f, 0.0f), 2},
        {"hull cell, quadratic", &quadraticHull, Vector3f(0.8f, 2.0f, 0.0f), 1},
        {"inner cell", &inner, Vector3f(0.1f, 0.1f, 0.8f), 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        probes.tetrahedra = {CellFromBytes(*c.cell)};
        const Query q = Sample(&probes, c.position);
        EXPECT_EQ(q.cell, 0);
        const float w[4] = {q.w.x, q.w.y, q.w.z, q.w.w};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(w[k], k == c.nearest ? 1.0f : 0.0f) << k;
        for (int i = 0; i < 27; ++i)
            EXPECT_EQ(q.sh[i], probes.coefficients[size_t(c.nearest)].sh[i]) << i;
    }
}

TEST(LightProbes, CubicRootMatchesNumpyRoots)
{
    // (A, B, C) for t^3 + A t^2 + B t + C, one real root (D >= 0) and three (D < 0).
    const double table[][3] = {
        {0, 0, 1},      {0, 0, -8},     {1, 1, 1},       {-2, 3, -5},   {0.5, 4, 10},   {3, 3, 1},
        {-3, 3, -1},    {0, -3, 2},     {0, -7, 6},      {-6, 11, -6},  {2, -5, -6},    {0, -1, 0},
        {-1.5, -2, 0.3}, {0.2, -10, 1}, {-0.3, 0.02, 0.0001}, {1e3, 1, -1}, {4, -20, 0.5}, {-0.01, -0.02, 0.0001},
    };
    std::ostringstream in;
    in.precision(17);
    for (const auto& r : table)
        in << r[0] << " " << r[1] << " " << r[2] << "\n";
    // For each row: the number of real roots, then them from largest to smallest.
    const std::string script = R"(
import sys, numpy as np
for line in sys.stdin:
    a, b, c = map(float, line.split())
    r = np.roots([1.0, a, b, c])
    real = sorted([x.real for x in r if abs(x.imag) <= 1e-7 * max(1.0, abs(x))], reverse=True)
    print(len(real), *['%.17g' % x for x in real])
)";
    const std::vector<double> out = RunNumpy("light_probe_cubic", script, in.str());
    ASSERT_FALSE(out.empty());
    size_t at = 0;
    for (const auto& r : table)
    {
        ASSERT_LT(at, out.size());
        const int count = int(out[at++]);
        ASSERT_GE(count, 1);
        const double t = LightProbeMath::CubicRoot(r[0], r[1], r[2]);
        const double tolerance = 1e-6 * (1.0 + std::fabs(out[at]));
        const double v = r[0] / 3, u = r[1] / 3 - v * v, h = v * v * v - v * r[1] / 2 + r[2] / 2;
        if (u * u * u + h * h < 0.0)
            EXPECT_NEAR(t, out[at], tolerance) << "three real roots: the largest " << r[0] << " " << r[1] << " " << r[2];
        else
        {
            bool found = false;
            for (int k = 0; k < count; ++k)
                found = found || std::fabs(t - out[at + size_t(k)]) < 1e-5 * (1.0 + std::fabs(out[at + size_t(k)]));
            EXPECT_TRUE(found) << t << " for " << r[0] << " " << r[1] << " " << r[2];
        }
        at += size_t(count);
        EXPECT_TRUE(std::isfinite(t));
    }
}

TEST(LightProbes, QuadraticRootBranches)
{
    struct Case
    {
        float a, b, c, expected;
    } cases[] = {
        {1.0f, -3.0f, 2.0f, 2.0f},           // (sqrt(D) - B) / 2A
        {2.0f, 0.0f, -8.0f, 2.0f},
        {-1.0f, 0.0f, 4.0f, -2.0f},
        {1.0f, 0.0f, 1.0f, 0.0f},            // D < 0: B
        {1.0f, 1.0f, 5.0f, 1.0f},            // D < 0: B
        {0.0f, 2.0f, -6.0f, 3.0f},           // linear: -C / B
        {0.000009f, 2.0f, -6.0f, 3.0f},      // |A| < 0.00001 counts as linear
        {-0.000009f, -4.0f, 2.0f, 0.5f},
        {0.0f, 0.000005f, 1.0f, 0.000005f},  // nothing to solve: B
        {0.0f, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LightProbeMath::QuadraticRoot(c.a, c.b, c.c), c.expected, 1e-5f) << c.a << " " << c.b << " " << c.c;
}

TEST(LightProbes, InstalledSetIsTheForwardSampler)
{
    LightProbes probes;
    Grid(probes, 2, 2, 2);
    SetLightProbes(&probes);
    EXPECT_EQ(GetLightProbes(), &probes);
    float sh[27];
    int cell = -1;
    const Vector3f p(0.5f, 1.5f, 0.25f);
    InterpolateLightProbes(p, cell, sh);
    EXPECT_GE(cell, 0);
    EXPECT_NEAR(sh[4], GridCoefficient(p, 4), 1e-4f);
    SetLightProbes(nullptr);
    InterpolateLightProbes(p, cell, sh);
    EXPECT_EQ(sh[4], 0.0f);
    EXPECT_EQ(GetLightProbes(), nullptr);
}

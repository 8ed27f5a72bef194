/*
 * Checks the vector helpers that build perpendicular vectors, step or interpolate towards a
 * target, and normalize extreme lengths. Most cases are small tables of inputs with results worked
 * out by hand; random unit vectors are used only for the perpendicular vector. That helper matters
 * beyond its own tests: the turns between opposite vectors are expected to use it as their axis,
 * so a change in its choice of direction also changes those results. Comparisons are exact where a
 * result must be the target itself or follow a given formula, and within a tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "MathTestSupport.h"

using namespace mathtest;

namespace
{
constexpr float kTolerance = 1e-5f;  // relative above 1, absolute below
constexpr float kPi = 3.14159265f;

// Angle in radians from 0 to π, whatever the lengths. Rounding can push the dot product of two
// unit vectors just past 1, where acos returns NaN, so it is clamped first.
float AngleBetween(const Vector3f& a, const Vector3f& b)
{
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, Dot(Normalize(a), Normalize(b)))));
}

TEST(Vector3, OrthoNormalVectorIsUnitAndPerpendicular)
{
    RandomInputs random(21);
    for (int i = 0; i < 100; ++i)
    {
        SCOPED_TRACE(i);
        const Vector3f n = Normalize(random.Vector(-1, 1));
        // Infinitely many unit vectors are perpendicular to n; this loop accepts any of them, and
        // the exact checks below settle which one is chosen.
        const Vector3f o = OrthoNormalVector(n);
        EXPECT_TRUE(Near(Magnitude(o), 1.0f, kTolerance));
        EXPECT_TRUE(Near(Dot(o, n), 0.0f, kTolerance));
    }
    // Both branches, including the axes.
    EXPECT_EQ(OrthoNormalVector(Vector3f(0, 0, 1)), Vector3f(0, -1, 0));
    // |z| is 0 here, so the second form applies: (-y, x, 0) = (0, 1, 0) with length 1.
    EXPECT_EQ(OrthoNormalVector(Vector3f(1, 0, 0)), Vector3f(0, 1, 0));
}

TEST(Vector3, OrthoNormalVectorDividesByTheLengthOfItsPlane)
{
    // (0, -z, y) / sqrt(y² + z²) when abs(z) > 0.70710677, else (-y, x, 0) / sqrt(x² + y²),
    // in single precision.
    RandomInputs random(22);
    for (int i = 0; i < 200; ++i)
    {
        const Vector3f n = Normalize(random.Vector(-1, 1));
        SCOPED_TRACE(::testing::Message() << n.x << " " << n.y << " " << n.z);
        Vector3f expected;
        // The choice keeps the divisor large. For a unit vector, y² + z² is at least 0.5 when this
        // holds and x² + y² is at least 0.5 when it does not, so the length never falls much below
        // 0.707.
        if (std::fabs(n.z) > 0.70710677f)
        {
            const float length = std::sqrt(n.y * n.y + n.z * n.z);
            expected = Vector3f(0.0f / length, -n.z / length, n.y / length);
        }
        else
        {
            const float length = std::sqrt(n.x * n.x + n.y * n.y);
            expected = Vector3f(-n.y / length, n.x / length, 0.0f / length);
        }
        const Vector3f actual = OrthoNormalVector(n);
        // Exact comparison: multiplying by a rounded 1 / length in place of dividing could differ
        // in the last bit.
        ASSERT_EQ(actual.x, expected.x);
        ASSERT_EQ(actual.y, expected.y);
        ASSERT_EQ(actual.z, expected.z);
    }
}

TEST(Vector3, OrthoNormalizeHandlesShortAndParallelInput)
{
    struct Case
    {
        const char* name;
        Vector3f u, v;
        // In the general case v loses its part along u, (3, 4, 0) - (3, 0, 0) = (0, 4, 0), and is
        // then normalized. A u too short to normalize becomes the x axis. When nothing of v is
        // left, it becomes the perpendicular that OrthoNormalVector picks for u: (0, -1, 0) for z
        // and (-1, 0, 0) for y.
        Vector3f expectedU, expectedV;
    } const cases[] = {
        {"general", {2, 0, 0}, {3, 4, 0}, {1, 0, 0}, {0, 1, 0}},
        {"short u", {0.000001f, 0, 0}, {0, 0, 5}, {1, 0, 0}, {0, 0, 1}},
        {"v along u", {0, 0, 3}, {0, 0, -2}, {0, 0, 1}, {0, -1, 0}},
        {"zero v", {0, 2, 0}, {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // OrthoNormalize overwrites both arguments, so it works on copies of the constant case.
        Vector3f u = c.u, v = c.v;
        OrthoNormalize(u, v);
        EXPECT_TRUE(VectorNear(u, c.expectedU, kTolerance));
        EXPECT_TRUE(VectorNear(v, c.expectedV, kTolerance));
    }
}

TEST(Vector3, MoveTowardsStopsAtTheTarget)
{
    const Vector3f current(1, 2, 3);
    const Vector3f target(4, 6, 3);  // distance 5
    struct Case
    {
        float maxDistance;
        // The offset to the target is (3, 4, 0), so a step of 2.5 covers half of it and lands on
        // (2.5, 4, 3).
        Vector3f expected;
    } const cases[] = {
        {5.0f, target},                  // exactly in reach
        {100.0f, target},                // overshoot is clamped
        {2.5f, {2.5f, 4.0f, 3.0f}},     // half way
        {0.0f, current},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.maxDistance);
        const Vector3f moved = MoveTowards(current, target, c.maxDistance);
        // Reaching the target must return it bit for bit, so a caller can detect arrival with ==.
        if (c.maxDistance >= 5.0f)
            EXPECT_EQ(moved, target);  // exactly the target, not a rounded step
        else
            EXPECT_TRUE(VectorNear(moved, c.expected, kTolerance));
    }
}

TEST(Vector3, RotateTowardsTurnsByAtMostTheMaximum)
{
    const Vector3f current(2, 0, 0);
    const Vector3f target(0, 0, 4);
    struct Case
    {
        const char* name;
        float maxRadians, maxMagnitude;
        // Angle and length are limited separately. The vectors are a quarter turn apart with
        // lengths 2 and 4, so a length step of 1 gives 3 whether or not the angle has reached its
        // target.
        float expectedAngle, expectedLength;
    } const cases[] = {
        {"partial turn and growth", 0.5f, 1.0f, 0.5f, 3.0f},
        {"overshooting angle stops at target direction", 10.0f, 1.0f, kPi / 2, 3.0f},
        {"overshooting length stops at target length", 0.5f, 10.0f, 0.5f, 4.0f},
        {"both overshoot: the target itself", 10.0f, 10.0f, kPi / 2, 4.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Vector3f result = RotateTowards(current, target, c.maxRadians, c.maxMagnitude);
        EXPECT_TRUE(Near(AngleBetween(current, result), c.expectedAngle, 1e-4f));
        EXPECT_TRUE(Near(Magnitude(result), c.expectedLength, kTolerance));
        EXPECT_TRUE(Near(result.y, 0.0f, kTolerance));  // stays in the plane of the two vectors
    }
    // With both limits out of reach the result is the target vector, not just one with the right
    // angle and length.
    EXPECT_TRUE(VectorNear(RotateTowards(current, target, 10.0f, 10.0f), target, 1e-5f));
    // Shrinking towards a shorter target.
    EXPECT_TRUE(Near(Magnitude(RotateTowards(Vector3f(0, 5, 0), Vector3f(1, 0, 0), 0.1f, 1.0f)), 4.0f, kTolerance));
}

TEST(Vector3, RotateTowardsOppositeVectorsTurnsAboutTheOrthoNormal)
{
    const Vector3f current(0, 0, 3);
    const Vector3f target(0, 0, -3);
    const float maxRadians = 0.3f;
    // The lengths are equal and the length step is 0, so only the direction changes.
    const Vector3f result = RotateTowards(current, target, maxRadians, 0.0f);
    Matrix3x3f expected;
    // Opposite vectors span no plane, so the axis is the perpendicular of the unit current vector,
    // here (0, -1, 0). Any other axis would give the same angle but fail the vector comparison.
    expected.SetAxisAngle(OrthoNormalVector(Vector3f(0, 0, 1)), maxRadians);
    EXPECT_TRUE(VectorNear(result, expected.MultiplyVector3(Vector3f(0, 0, 1)) * 3.0f, kTolerance));
    EXPECT_TRUE(Near(AngleBetween(current, result), maxRadians, 1e-4f));
}

TEST(Vector3, RotateTowardsFallsBackToMoveTowards)
{
    // A zero vector or aligned vectors have no rotation plane.
    EXPECT_EQ(RotateTowards(Vector3f(0, 0, 0), Vector3f(3, 4, 0), 1.0f, 1.0f), Vector3f(0.6f, 0.8f, 0));
    // Aligned vectors: a step of 2 along the distance of 4 gives x = 3, and the angle limit plays
    // no part.
    EXPECT_TRUE(VectorNear(RotateTowards(Vector3f(1, 0, 0), Vector3f(5, 0, 0), 1.0f, 2.0f), Vector3f(3, 0, 0), kTolerance));
    // A NaN length is not greater than the epsilon either: MoveTowards, which
    // cannot move towards a NaN target and keeps current.
    EXPECT_EQ(RotateTowards(Vector3f(1, 2, 0), Vector3f(NAN, 0, 0), 0.5f, 1.0f), Vector3f(1, 2, 0));
}

TEST(Vector3, SlerpInterpolatesDirectionAndLength)
{
    const Vector3f a(2, 0, 0);
    const Vector3f b(0, 4, 0);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(t);
        const Vector3f r = Slerp(a, b, t);
        // The length runs linearly from 2 to 4 while the direction turns at an even rate: t = 0.25
        // gives length 2.5 at 22.5 degrees. Interpolating the components instead would cut the
        // corner and come out shorter in between.
        EXPECT_TRUE(Near(Magnitude(r), 2.0f + 2.0f * t, kTolerance));
        EXPECT_TRUE(Near(AngleBetween(a, r), t * kPi / 2, 1e-4f));
    }
    // Opposite vectors turn through half a turn about OrthoNormalVector(a).
    const Vector3f half = Slerp(Vector3f(1, 0, 0), Vector3f(-1, 0, 0), 0.5f);
    // Half of a half turn is a quarter turn, about the axis (0, 1, 0) that OrthoNormalVector gives
    // for x.
    Matrix3x3f quarterTurn;
    quarterTurn.SetAxisAngle(OrthoNormalVector(Vector3f(1, 0, 0)), kPi / 2);
    EXPECT_TRUE(VectorNear(half, quarterTurn.MultiplyVector3(Vector3f(1, 0, 0)), kTolerance));
    EXPECT_TRUE(Near(Dot(half, Vector3f(1, 0, 0)), 0.0f, kTolerance));
    // Short or aligned vectors: straight-line interpolation.
    EXPECT_EQ(Slerp(Vector3f(0, 0, 0), Vector3f(0, 2, 0), 0.5f), Vector3f(0, 1, 0));
    // Aligned vectors have no rotation axis, but the straight line between them keeps the
    // direction anyway.
    EXPECT_TRUE(VectorNear(Slerp(Vector3f(1, 0, 0), Vector3f(3, 0, 0), 0.5f), Vector3f(2, 0, 0), kTolerance));
}

TEST(Vector3, NormalizeRobustOfTinyAndHugeVectors)
{
    struct Case
    {
        const char* name;
        Vector3f v;
        Vector3f expected;
        // Held in double because the length of the longest case, √2 · FLT_MAX, does not fit in a
        // float. Its inverse, about 2.1e-39, does fit, but only as a subnormal.
        double expectedInverseLength;
    } const cases[] = {
        {"zero", {0, 0, 0}, {0, 1, 0}, 0.0},
        {"below epsilon everywhere", {0.000009f, -0.000009f, 0.000001f}, {0, 1, 0}, 0.0},
        {"tiny component ignored", {0.000009f, 0, 2}, {0, 0, 1}, 0.5},
        {"huge", {1.8e38f, 2.4e38f, 0}, {0.6f, 0.8f, 0}, 1.0 / 3e38},
        {"huge negative major", {-FLT_MAX, 0, FLT_MAX}, {-0.70710677f, 0, 0.70710677f}, 1.0 / (std::sqrt(2.0) * FLT_MAX)},
        {"tiny but above epsilon", {0.00003f, 0.00004f, 0}, {0.6f, 0.8f, 0}, 1.0 / 0.00005},
        {"ties pick x before z", {-2, 1, 2}, {-2.0f / 3, 1.0f / 3, 2.0f / 3}, 1.0 / 3},
    };
    // Components below the epsilon count as zero, and if all of them do, the result is the
    // fallback (0, 1, 0) with inverse length 0. In the huge cases the squares overflow a float, so
    // the vector has to be scaled down before its length is taken: (1.8e38, 2.4e38, 0) has length
    // 3e38 and gives (0.6, 0.8, 0).
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No inverse length is negative, so a leftover -1 would show that the output was not
        // written.
        float inverseLength = -1.0f;
        const Vector3f n = NormalizeRobust(c.v, inverseLength);
        EXPECT_TRUE(VectorNear(n, c.expected, kTolerance));
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
        // The tolerance is relative, because a fixed one would accept any tiny value where about
        // 1e-39 is expected. It would be zero for the fallback cases, so they are compared
        // exactly.
        if (c.expectedInverseLength == 0.0)
            EXPECT_EQ(inverseLength, 0.0f);
        else
            EXPECT_NEAR(inverseLength, c.expectedInverseLength, 1e-5 * c.expectedInverseLength);
    }
}
}  // namespace

/*
 * Checks Euler, matrix, interpolation, look-rotation and from-to functions for quaternions, mostly
 * with GLM as the independent reference. Seeded random inputs go through the function under test
 * and, converted by ToGlm and FromGlm, through its GLM counterpart, and the two results are
 * compared within a tolerance. Two tests instead repeat a formula in single precision and demand
 * equal values, which fixes the order of operations as well. Hand-written cases cover gimbal lock,
 * degenerate and non-finite input, and the borders between branches, including what the outputs
 * hold after a failure. Each test seeds its own generator, so the tests do not depend on their
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtx/euler_angles.hpp>
#include <glm/gtx/quaternion.hpp>

#include "MathTestSupport.h"

using namespace mathtest;

namespace
{
// Tolerances against GLM, relative above 1 and absolute below (see Near()).
constexpr float kRotationTolerance = 1e-5f;
// Angles pass through asin/atan2 of float matrix elements.
constexpr float kAngleTolerance = 1e-4f;
// Also sizes the input array of the matrix conversion test, and half of it is the least number of
// cases the spherical slerp tests must reach.
constexpr int kRandomCases = 200;
constexpr float kPi = 3.14159265f;

// Distance between two angles on the circle, so whole turns do not count. For 0.1 and 2π - 0.1 the
// plain difference is about 6.08, and the smaller way round is 0.2. The extraction tests need this
// because the two libraries may report the same angle one turn apart.
float AngleDifference(float a, float b)
{
    const float d = std::fmod(std::fabs(a - b), 2.0f * kPi);
    return std::fmin(d, 2.0f * kPi - d);
}

TEST(Quaternion, EulerOrderIsYThenXThenZLikeGlm)
{
    RandomInputs random(11);
    for (int i = 0; i < kRandomCases; ++i)
    {
        SCOPED_TRACE(i);
        // Two turns either way, so angles outside a single turn are covered too.
        const Vector3f euler = random.Vector(-2 * kPi, 2 * kPi);
        // GLM takes the angles in the order of its name: y, x, z. The matrix is Y · X · Z, so a
        // vector is turned about z first and about y last.
        const glm::mat4 expected = glm::eulerAngleYXZ(euler.y, euler.x, euler.z);
        const Quaternionf q = EulerToQuaternion(euler);
        EXPECT_TRUE(RotationNear(q, FromGlm(glm::quat_cast(expected)), kRotationTolerance));
        Matrix4x4f m;
        QuaternionToMatrix(q, m);
        EXPECT_TRUE(MatrixNear(m, expected, kRotationTolerance));
    }
}

TEST(Quaternion, EulerExtractionMatchesGlmAndWrapsIntoOneTurn)
{
    RandomInputs random(12);
    for (int i = 0; i < kRandomCases; ++i)
    {
        SCOPED_TRACE(i);
        const Quaternionf q = random.Rotation();
        Vector3f euler;
        ASSERT_TRUE(QuaternionToEuler(q, euler));  // random rotations are not in gimbal lock
        for (int axis = 0; axis < 3; ++axis)
        {
            // The lower bound sits a little below zero because tiny negative angles are kept and
            // not wrapped; EulerWrapBandKeepsTinyNegativeAngles fixes that band.
            EXPECT_GE(euler[axis], -0.0001f);
            // The float nearest to 2π, since a negative angle just outside the band wraps to just
            // under a full turn.
            EXPECT_LE(euler[axis], 6.2831855f);
        }
        float y, x, z;
        // The outputs come in the order y, x, z as well; passing them as x, y, z would swap two
        // angles without a compile error.
        glm::extractEulerAngleYXZ(glm::mat4_cast(ToGlm(q)), y, x, z);
        EXPECT_LT(AngleDifference(euler.x, x), kAngleTolerance);
        EXPECT_LT(AngleDifference(euler.y, y), kAngleTolerance);
        EXPECT_LT(AngleDifference(euler.z, z), kAngleTolerance);
        // Rebuilding the rotation checks the three angles together, independent of the way GLM
        // extracts them.
        EXPECT_TRUE(RotationNear(EulerToQuaternion(euler), q, kAngleTolerance));
    }
}

TEST(Quaternion, EulerExtractionInGimbalLock)
{
    struct Case
    {
        const char* name;
        float xRadians;
        float expectedX;
    } const cases[] = {
        // m12 = 1 for -90 degrees about x: reported as three quarter turns.
        {"-90 about x", -kPi / 2, 4.712389f},
        {"+90 about x", kPi / 2, 1.5707964f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix3x3f pure;
        pure.SetAxisAngle(Vector3f(1, 0, 0), c.xRadians);
        // Starting values that match none of the expected angles show that the function writes all
        // three components even though it returns false.
        Vector3f euler(7, 7, 7);
        // False reports the lock but the angles are still usable: x is a quarter turn either way,
        // z is set to 0 and y takes the rest of the turn.
        EXPECT_FALSE(MatrixToEuler(pure, euler));
        EXPECT_FLOAT_EQ(euler.x, c.expectedX);
        EXPECT_EQ(euler.z, 0.0f);
        EXPECT_LT(AngleDifference(euler.y, 0.0f), kAngleTolerance);

        // With y and z turns added, the extracted angles still rebuild the rotation.
        const Quaternionf q = EulerToQuaternion(Vector3f(c.xRadians, 0.7f, 0.2f));
        // In lock the y and z turns share one axis, so y alone can carry both. For x = -90 degrees
        // they add up to 0.7 + 0.2 = 0.9; for +90 degrees they oppose each other and leave 0.7 -
        // 0.2 = 0.5.
        EXPECT_FALSE(QuaternionToEuler(q, euler));
        EXPECT_EQ(euler.z, 0.0f);
        EXPECT_TRUE(RotationNear(EulerToQuaternion(euler), q, kAngleTolerance));
    }
}

TEST(Quaternion, EulerWrapBandKeepsTinyNegativeAngles)
{
    struct Case
    {
        // -0.00005 lies within the band of 0.0001 below zero and stays negative, -0.5 lies outside
        // it and gains a full turn to become about 5.783, and 0.25 is already in range.
        float yRadians;
        float expectedY;
    } const cases[] = {{-0.00005f, -0.00005f}, {-0.5f, 2 * kPi - 0.5f}, {0.25f, 0.25f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.yRadians);
        Matrix3x3f m;
        m.SetAxisAngle(Vector3f(0, 1, 0), c.yRadians);
        Vector3f euler;
        EXPECT_TRUE(MatrixToEuler(m, euler));
        // The tolerance is far below 0.00005, so an angle snapped to zero would fail as well as
        // one wrapped to nearly 2π.
        EXPECT_TRUE(Near(euler.y, c.expectedY, 1e-6f));
    }
}

TEST(Quaternion, MatrixConversionsMatchGlm)
{
    RandomInputs random(13);
    // The last four slots hold the hand-picked half turns; the loop below must fill exactly the
    // ones before them.
    Quaternionf inputs[kRandomCases + 4];
    for (int i = 0; i < kRandomCases; ++i)
        inputs[i] = random.Rotation();
    // Half turns: trace -1, so the largest-diagonal branch runs for each axis.
    inputs[kRandomCases + 0] = Quaternionf(1, 0, 0, 0);
    inputs[kRandomCases + 1] = Quaternionf(0, 1, 0, 0);
    inputs[kRandomCases + 2] = Quaternionf(0, 0, 1, 0);
    // A half turn about the diagonal between x and y: the first two diagonal elements are both
    // about 0 and the third is about -1, so the choice of the largest is a near tie.
    inputs[kRandomCases + 3] = Quaternionf(0.70710677f, 0.70710677f, 0, 0);
    for (const Quaternionf& q : inputs)
    {
        SCOPED_TRACE(::testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
        Matrix3x3f m;
        QuaternionToMatrix(q, m);
        EXPECT_TRUE(MatrixNear(m, glm::mat3_cast(ToGlm(q)), kRotationTolerance));
        Quaternionf back;
        MatrixToQuaternion(m, back);
        // GLM converts the same matrix m, so this compares only the step from matrix to quaternion
        // and not the error already in m.
        EXPECT_TRUE(RotationNear(back, FromGlm(glm::quat_cast(ToGlm(m))), kRotationTolerance));
        // The round trip may return -q, which is the same rotation, so it is not compared
        // component by component.
        EXPECT_TRUE(RotationNear(back, q, kRotationTolerance));
        EXPECT_TRUE(Near(Magnitude(back), 1.0f, 1e-6f));
    }
}

TEST(Quaternion, RotateVectorMatchesGlm)
{
    RandomInputs random(14);
    for (int i = 0; i < kRandomCases; ++i)
    {
        SCOPED_TRACE(i);
        const Quaternionf q = random.Rotation();
        const Vector3f v = random.Vector(-10, 10);
        EXPECT_TRUE(VectorNear(RotateVectorByQuat(q, v), FromGlm(ToGlm(q) * ToGlm(v)), kRotationTolerance));
    }
}

TEST(Quaternion, SlerpMatchesGlmOnTheSphericalBranch)
{
    RandomInputs random(15);
    // The last two times lie outside 0 to 1: Slerp must extrapolate there and not clamp t.
    const float times[] = {0.0f, 0.25f, 0.5f, 0.9f, 1.0f, -0.5f, 1.5f};
    int sphericalCases = 0;
    for (int i = 0; i < kRandomCases; ++i)
    {
        const Quaternionf a = random.Rotation();
        const Quaternionf b = random.Rotation();
        // Pairs this close take the linear branch, which has its own test. The absolute value
        // counts because a negative dot product is flipped first. A dot of 0.95 is a 4D angle of
        // about 18.2 degrees, or rotations about 36.4 degrees apart.
        if (std::fabs(Dot(a, b)) >= 0.95f)
            continue;
        ++sphericalCases;
        for (float t : times)
        {
            SCOPED_TRACE(::testing::Message() << "case " << i << " t " << t);
            // GLM also takes the short way, so the results agree component-wise up to sign.
            EXPECT_TRUE(RotationNear(Slerp(a, b, t), FromGlm(glm::slerp(ToGlm(a), ToGlm(b), t)), kRotationTolerance));
        }
    }
    // Keeps the test from passing with nearly all pairs skipped: more than 100 of the 200 have to
    // reach the comparison.
    EXPECT_GT(sphericalCases, kRandomCases / 2);
}

TEST(Quaternion, SlerpSphericalBranchDividesTheWeightedSumBySine)
{
    // (q1 · sin((1 - t)θ) + q2 · sin(tθ)) / sin(θ) in single precision, q2
    // negated first when the 4D dot product is negative.
    RandomInputs random(17);
    int sphericalCases = 0;
    for (int i = 0; i < kRandomCases; ++i)
    {
        const Quaternionf a = random.Rotation();
        Quaternionf b = random.Rotation();
        float d = Dot(a, b);
        // Keeps the sign as drawn. Slerp gets this one and must do its own negation, while the
        // expected value uses the flipped b.
        const Quaternionf bIn = b;
        if (d < 0.0f)
        {
            b = -b;
            d = -d;
        }
        if (d >= 0.95f)
            continue;
        ++sphericalCases;
        // d is now at least 0 and below 0.95, so sin(angle) stays above about 0.31 and the
        // division below is well conditioned.
        const float angle = std::acos(d);
        for (float t : {0.1f, 0.5f, 0.8f, 1.3f})
        {
            SCOPED_TRACE(::testing::Message() << "case " << i << " t " << t);
            // Compared for equality, so the grouping matters: the weighted sum is formed first and
            // divided once. Dividing each weight by the sine before the sum could round
            // differently.
            const Quaternionf expected = (a * std::sin((1.0f - t) * angle) + b * std::sin(t * angle)) / std::sin(angle);
            const Quaternionf actual = Slerp(a, bIn, t);
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(actual[c], expected[c]) << "component " << c;
        }
    }
    EXPECT_GT(sphericalCases, kRandomCases / 2);
}

TEST(Quaternion, SlerpOfCloseRotationsInterpolatesLinearlyAndNormalizes)
{
    RandomInputs random(16);
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE(i);
        const Quaternionf a = random.Rotation();
        // Each Euler angle is at most 0.2, so the dot product, the w of the small extra rotation,
        // stays near cos(0.1)³ = 0.985 at worst. That is above the 0.95 border, as the assertion
        // below confirms.
        const Quaternionf b = Normalize(a * EulerToQuaternion(random.Vector(-0.2f, 0.2f)));
        ASSERT_GE(Dot(a, b), 0.95f);
        for (float t : {0.0f, 0.3f, 0.7f, 1.0f})
        {
            // glm::lerp accepts only t from 0 to 1, so this test does not extrapolate.
            const Quaternionf expected = FromGlm(glm::normalize(glm::lerp(ToGlm(a), ToGlm(b), t)));
            const Quaternionf result = Slerp(a, b, t);
            EXPECT_TRUE(RotationNear(result, expected, kRotationTolerance));
            // Close to the true slerp: nlerp drifts by less than a thousandth here.
            EXPECT_TRUE(RotationNear(result, FromGlm(glm::slerp(ToGlm(a), ToGlm(b), t)), 1e-3f));
        }
    }
}

TEST(Quaternion, SlerpEdgeCases)
{
    const Quaternionf q = Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    // q and -q: the second is negated first, so the result is q at any t.
    for (float t : {0.0f, 0.5f, 1.0f})
        EXPECT_TRUE(RotationNear(Slerp(q, -q, t), q, 1e-6f)) << t;
    // RotationNear accepts either sign, so the dot product settles that the result lies on the
    // side of the first argument and not of -q.
    const Quaternionf halfway = Slerp(q, -q, 0.5f);
    EXPECT_GT(Dot(halfway, q), 0.0f);

    // Exactly at d = 0.95 the linear-and-normalize branch runs.
    const Quaternionf identity = Quaternionf::Identity();
    const Quaternionf near(std::sqrt(1.0f - 0.95f * 0.95f), 0.0f, 0.0f, 0.95f);
    // The identity is (0, 0, 0, 1), so the dot product is just w and hits the border value
    // exactly. If it were off by one bit, the case would no longer test the border.
    ASSERT_EQ(Dot(identity, near), 0.95f);
    const Quaternionf linear = Normalize(identity + (near - identity) * 0.25f);
    // Exact equality fixes both the branch taken and the form a + (b - a) * t followed by one
    // normalization.
    EXPECT_EQ(Slerp(identity, near, 0.25f), linear);
}

TEST(Quaternion, LookRotationMatchesGlm)
{
    RandomInputs random(17);
    for (int i = 0; i < kRandomCases; ++i)
    {
        SCOPED_TRACE(i);
        // The view vector goes in with any length; only the GLM call needs it normalized
        // beforehand.
        const Vector3f view = random.Vector(-5, 5);
        const Vector3f up = random.Vector(-1, 1);
        Quaternionf q;
        ASSERT_TRUE(LookRotationToQuaternion(view, up, q));
        // quatLookAtLH builds the same basis: z = forward, x = up × z, y = z × x.
        const glm::quat expected = glm::quatLookAtLH(glm::normalize(ToGlm(view)), ToGlm(up));
        EXPECT_TRUE(RotationNear(q, FromGlm(expected), kRotationTolerance));
        // The convention in one line: the rotation carries +z onto the view direction.
        EXPECT_TRUE(VectorNear(RotateVectorByQuat(q, Vector3f(0, 0, 1)), Normalize(view), kRotationTolerance));
    }
}

// Without a usable forward and an up vector that is not parallel to it, the cross product gives no
// x axis. The matrix form then returns false and writes the identity, while the quaternion form
// returns false and leaves its output alone.
TEST(Quaternion, LookRotationWithDegenerateInputFails)
{
    struct Case
    {
        const char* name;
        Vector3f view;
        Vector3f up;
    } const cases[] = {
        {"zero forward", {0, 0, 0}, {0, 1, 0}},
        {"tiny forward", {0.000001f, 0, 0}, {0, 1, 0}},
        {"forward along up", {0, 3, 0}, {0, 1, 0}},
        {"forward against up", {0, -2, 0}, {0, 1, 0}},
        {"zero up", {0, 0, 1}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix3x3f m;
        // Prefilled with fives on the diagonal, so an identity afterwards must have been written
        // by the failing call.
        m.SetScale(Vector3f(5, 5, 5));
        EXPECT_FALSE(LookRotationToMatrix(c.view, c.up, m));
        Matrix3x3f identity;
        identity.SetIdentity();
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(m[i], identity[i]);

        // A value that differs from the identity, so the check tells an untouched output from one
        // reset to identity.
        const Quaternionf sentinel(0.5f, 0.5f, 0.5f, 0.5f);
        Quaternionf q = sentinel;
        EXPECT_FALSE(LookRotationToQuaternion(c.view, c.up, q));
        EXPECT_EQ(q, sentinel);
    }
}

TEST(Quaternion, LookRotationOfNonFiniteInputFailsTheOrthonormalityCheck)
{
    // The basis is not orthonormal, so the check fails: false, output untouched.
    struct Case
    {
        const char* name;
        Vector3f view;
        Vector3f up;
    } const cases[] = {
        {"NaN forward", {NAN, 0, 1}, {0, 1, 0}},
        {"NaN up", {0, 0, 1}, {0, NAN, 0}},
        {"infinite forward", {INFINITY, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix3x3f m;
        // The same prefill as in the degenerate cases but with the opposite outcome: here the
        // fives must survive, so callers cannot count on an identity after every failure.
        m.SetScale(Vector3f(5, 5, 5));
        EXPECT_FALSE(LookRotationToMatrix(c.view, c.up, m));
        // The diagonal of the nine elements is at indices 0, 4 and 8, the multiples of 4.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(m[i], i % 4 == 0 ? 5.0f : 0.0f) << i;

        const Quaternionf sentinel(0.5f, 0.5f, 0.5f, 0.5f);
        Quaternionf q = sentinel;
        EXPECT_FALSE(LookRotationToQuaternion(c.view, c.up, q));
        EXPECT_EQ(q, sentinel);
    }
}

TEST(Quaternion, FromToRotationMatrixIsTheFormulaOfTheGeneralBranch)
{
    // e = from · to, v = from × to, h = (1 - e)/(v · v); each element as
    // written, multiplied left to right in single precision.
    RandomInputs random(19);
    for (int i = 0; i < kRandomCases; ++i)
    {
        const Vector3f from = Normalize(random.Vector(-1, 1));
        const Vector3f to = Normalize(random.Vector(-1, 1));
        const float e = Dot(from, to);
        // Near-parallel and near-opposite pairs, within about 0.08 degrees, leave the general
        // branch. There v · v approaches 0 and the quotient h loses its precision.
        if (std::fabs(double(e)) > 0.999999)
            continue;
        SCOPED_TRACE(i);
        const Vector3f v = Cross(from, to);
        // For unit vectors v · v = 1 - e², so h equals 1 / (1 + e) up to rounding. Perpendicular
        // vectors give e = 0 and h = 1.
        const float h = (1.0f - e) / Dot(v, v);
        Matrix3x3f m;
        FromToRotation(from, to, m);
        // h * v.x * v.x is evaluated as (h * v.x) * v.x; forming v.x * v.x first could change the
        // last bit and fail the comparison.
        EXPECT_EQ(m.Get(0, 0), e + h * v.x * v.x);
        EXPECT_EQ(m.Get(1, 1), e + h * v.y * v.y);
        EXPECT_EQ(m.Get(2, 2), e + h * v.z * v.z);
        // The two elements of a mirrored pair share the product term and differ in the sign of one
        // component of v, which sets the direction of the turn.
        EXPECT_EQ(m.Get(0, 1), h * v.x * v.y - v.z);
        EXPECT_EQ(m.Get(1, 0), h * v.x * v.y + v.z);
        EXPECT_EQ(m.Get(0, 2), h * v.x * v.z + v.y);
        EXPECT_EQ(m.Get(2, 0), h * v.x * v.z - v.y);
        EXPECT_EQ(m.Get(1, 2), h * v.y * v.z - v.x);
        EXPECT_EQ(m.Get(2, 1), h * v.y * v.z + v.x);
    }
}

TEST(Quaternion, FromToMatchesGlmShortestArc)
{
    RandomInputs random(18);
    for (int i = 0; i < kRandomCases; ++i)
    {
        SCOPED_TRACE(i);
        const Vector3f from = random.Vector(-3, 3);
        const Vector3f to = random.Vector(-3, 3);
        const Quaternionf q = FromToQuaternion(from, to);
        // glm::rotation expects unit vectors, while FromToQuaternion is given the raw ones and has
        // to normalize them itself.
        const glm::quat expected = glm::rotation(glm::normalize(ToGlm(from)), glm::normalize(ToGlm(to)));
        EXPECT_TRUE(RotationNear(q, FromGlm(expected), kRotationTolerance));
        EXPECT_TRUE(VectorNear(RotateVectorByQuat(q, Normalize(from)), Normalize(to), kRotationTolerance));
    }
}

TEST(Quaternion, FromToOfParallelAndOppositeVectors)
{
    // Parallel: identity.
    EXPECT_EQ(FromToQuaternion(Vector3f(0, 2, 0), Vector3f(0, 5, 0)), Quaternionf::Identity());
    // A vector too short to normalize: identity.
    EXPECT_EQ(FromToQuaternion(Vector3f(0, 0.000001f, 0), Vector3f(1, 0, 0)), Quaternionf::Identity());

    // (1, 0, 0) to (-1, 0, 0): u = (0, 0, 1), w = (0, 1, 0): the half turn about y.
    Matrix3x3f m;
    FromToRotation(Vector3f(1, 0, 0), Vector3f(-1, 0, 0), m);
    // The matrix is diagonal, so the expected values read the same by rows and by columns.
    const float expected[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-7f) << i;

    // Opposite vectors in general: a half turn that maps from onto to.
    RandomInputs random(19);
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE(i);
        const Vector3f from = Normalize(random.Vector(-1, 1));
        // Any axis perpendicular to from gives a valid half turn, so the test checks w = cos(90
        // degrees) = 0 and the mapped vector but leaves the axis open.
        const Quaternionf q = FromToQuaternion(from, -from);
        EXPECT_TRUE(Near(q.w, 0.0f, 1e-5f));
        EXPECT_TRUE(VectorNear(RotateVectorByQuat(q, from), -from, kRotationTolerance));
    }
    // Opposite along z, through the first choice of u.
    const Quaternionf alongZ = FromToQuaternion(Vector3f(0, 0, 1), Vector3f(0, 0, -1));
    EXPECT_TRUE(VectorNear(RotateVectorByQuat(alongZ, Vector3f(0, 0, 1)), Vector3f(0, 0, -1), kRotationTolerance));
}
}  // namespace

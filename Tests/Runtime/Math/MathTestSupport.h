/*
 * Lets a test run the same input through the engine's math types and through GLM and compare the
 * results. Inputs drawn from RandomInputs pass through ToGlm, and the comparisons take the
 * engine's value first and the expected value second. The comparisons return an AssertionResult
 * instead of asserting, so the caller chooses EXPECT_TRUE or ASSERT_TRUE and the message names the
 * values that differ.
 */
#pragma once
// Helpers shared by the math tests: conversions to GLM (the oracle), seeded
// random inputs and element-wise comparisons with an explicit tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

namespace mathtest
{
// Both libraries store column-major with the same element order.
inline glm::mat4 ToGlm(const Matrix4x4f& m)
{
    glm::mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r[c][row] = m.Get(row, c);
    return r;
}
inline Matrix4x4f FromGlm(const glm::mat4& m)
{
    Matrix4x4f r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r.Get(row, c) = m[c][row];
    return r;
}
inline glm::mat3 ToGlm(const Matrix3x3f& m)
{
    glm::mat3 r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r[c][row] = m.Get(row, c);
    return r;
}
inline glm::vec3 ToGlm(const Vector3f& v) { return glm::vec3(v.x, v.y, v.z); }
inline Vector3f FromGlm(const glm::vec3& v) { return Vector3f(v.x, v.y, v.z); }
// The GLM constructor takes w first and Quaternionf takes it last; passing the four in the same
// order would compile and give another rotation.
inline glm::quat ToGlm(const Quaternionf& q) { return glm::quat(q.w, q.x, q.y, q.z); }
inline Quaternionf FromGlm(const glm::quat& q) { return Quaternionf(q.x, q.y, q.z, q.w); }

/// |actual - expected| ≤ tolerance · max(1, |expected|): relative for large
/// values, absolute below 1.
inline ::testing::AssertionResult Near(float actual, float expected, float tolerance)
{
    // With tolerance 0.001, an expected 200 allows a difference of 0.2, while an expected 0.01
    // still allows 0.001.
    const float bound = tolerance * std::fmax(1.0f, std::fabs(expected));
    // A NaN on either side makes this comparison false, so it is reported as a failure.
    if (std::fabs(actual - expected) <= bound)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " vs expected " << expected << " (bound " << bound << ")";
}

inline ::testing::AssertionResult MatrixNear(const Matrix4x4f& actual, const glm::mat4& expected, float tolerance)
{
    // Each element is held to a bound from its own expected value, so a large translation does not
    // loosen the check on small entries. The first mismatch, going column by column, ends the
    // search.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!Near(actual.Get(r, c), expected[c][r], tolerance))
                return ::testing::AssertionFailure() << "element (" << r << ", " << c << "): " << actual.Get(r, c)
                                                     << " vs expected " << expected[c][r];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MatrixNear(const Matrix3x3f& actual, const glm::mat3& expected, float tolerance)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (!Near(actual.Get(r, c), expected[c][r], tolerance))
                return ::testing::AssertionFailure() << "element (" << r << ", " << c << "): " << actual.Get(r, c)
                                                     << " vs expected " << expected[c][r];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorNear(const Vector3f& actual, const Vector3f& expected, float tolerance)
{
    // Components are judged one at a time, but the message prints both vectors whole.
    for (int i = 0; i < 3; ++i)
        if (!Near(actual[i], expected[i], tolerance))
            return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                                 << ") vs expected (" << expected.x << ", " << expected.y << ", "
                                                 << expected.z << ")";
    return ::testing::AssertionSuccess();
}

/// Same rotation: q and -q both pass.
inline ::testing::AssertionResult RotationNear(const Quaternionf& actual, const Quaternionf& expected, float tolerance)
{
    // A negative dot product means the two lie in opposite halves, so actual is flipped before
    // comparing. The message below prints it unflipped.
    const float sign = Dot(actual, expected) < 0.0f ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i)
        if (!Near(actual[i] * sign, expected[i], tolerance))
            return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", "
                                                 << actual.w << ") vs expected (" << expected.x << ", " << expected.y
                                                 << ", " << expected.z << ", " << expected.w << ")";
    return ::testing::AssertionSuccess();
}

/// Seeded inputs, so a failure repeats.
class RandomInputs
{
public:
    explicit RandomInputs(unsigned seed) : m_Engine(seed) {}
    // The distribution is built anew for each call, so only the engine carries state. low must not
    // exceed high.
    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_Engine); }
    Vector3f Vector(float low, float high) { return Vector3f(Uniform(low, high), Uniform(low, high), Uniform(low, high)); }
    Quaternionf Rotation()
    {
        for (;;)
        {
            const Quaternionf q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
            // Lengths of 0.1 or less are drawn again, because normalizing a quaternion near zero
            // would magnify rounding error or divide by zero. The number of draws per rotation
            // therefore varies.
            if (SqrMagnitude(q) > 0.01f)
                return Normalize(q);
        }
    }
    /// A well-conditioned affine matrix: T·R·S with scales in [0.5, 2].
    Matrix4x4f Affine()
    {
        Matrix4x4f m;
        Vector3f scale = Vector(0.5f, 2.0f);
        // About a quarter of the matrices are mirrored: one negative scale makes the determinant
        // negative, a case that positive scales and a rotation never produce.
        if (Uniform(0, 1) < 0.25f)
            scale.y = -scale.y;
        m.SetTRS(Vector(-10, 10), Rotation(), scale);
        return m;
    }
    /// A general matrix: a random affine matrix times a perspective projection.
    Matrix4x4f Projective()
    {
        Matrix4x4f projection;
        // The third argument stays at or below 1 and the fourth at or above 50, so the two can
        // never coincide.
        projection.SetPerspective(Uniform(30, 100), Uniform(0.5f, 2), Uniform(0.1f, 1), Uniform(50, 500));
        return projection * Affine();
    }

private:
    std::mt19937 m_Engine;
};
}  // namespace mathtest

// The math value types' native parts, called through their internal calls
// and checked against GLM.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/quaternion.hpp>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Core/Log/LogTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;

namespace
{
// Calls the engine's quaternion, vector, matrix and power-of-two internal calls through CallEngine
// and compares them with GLM or with numbers worked out by hand. Arguments are passed by address.
// The INTERNAL_CALL_ entries write their result through the last address, while the two Mathf
// calls return theirs. Small helpers wrap the quaternion calls used most and check that nothing
// was raised; others convert to GLM's types and compare each component within this tolerance.
// Exact equality is kept for results that must come out as fixed values, such as the identity.
constexpr float kTolerance = 1e-5f;

glm::quat ToGlm(const Quaternionf& q)
{
    // GLM's constructor takes w first, while the engine's type takes it last; passing the members
    // in their own order would give another rotation.
    return glm::quat(q.w, q.x, q.y, q.z);
}
glm::vec3 ToGlm(const Vector3f& v)
{
    return glm::vec3(v.x, v.y, v.z);
}

/// Equal as rotations: q and -q turn alike.
void ExpectSameRotation(const Quaternionf& actual, const glm::quat& expected, const char* what)
{
    // A negative dot product means the two lie on opposite sides, so the expected one is negated
    // first: (0, 0, 0, -1) against the identity gives -1 and then matches.
    const float sign = glm::dot(ToGlm(actual), expected) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x, sign * expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, sign * expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, sign * expected.z, kTolerance) << what;
    EXPECT_NEAR(actual.w, sign * expected.w, kTolerance) << what;
}

void ExpectNear(const Vector3f& actual, const glm::vec3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

Quaternionf AngleAxis(float degrees, Vector3f axis)
{
    Quaternionf result;
    // An EXPECT and not an ASSERT, which could not be used in a function that returns a value.
    // After a raised exception the test goes on with whatever the result holds.
    EXPECT_EQ(CallEngine("Quaternion", "INTERNAL_CALL_AngleAxis", nullptr, {&degrees, &axis, &result}).raised, "");
    return result;
}

Quaternionf LookRotation(Vector3f forward, Vector3f up)
{
    Quaternionf result;
    EXPECT_EQ(CallEngine("Quaternion", "INTERNAL_CALL_LookRotation", nullptr, {&forward, &up, &result}).raised, "");
    return result;
}

// Serves Slerp and Lerp, which take their arguments in the same order: start, end, time, result.
Quaternionf QuaternionCall(const char* method, Quaternionf a, Quaternionf b, float t)
{
    Quaternionf result;
    EXPECT_EQ(CallEngine("Quaternion", method, nullptr, {&a, &b, &t, &result}).raised, "");
    return result;
}
}  // namespace

class MathBindingTest : public BindingTest
{
};

TEST_F(MathBindingTest, AngleAxisMatchesGlmAndTreatsTheAxisLengthAsItsScale)
{
    struct Case
    {
        float degrees;
        Vector3f axis;
    } cases[] = {
        {90.0f, {0, 1, 0}}, {90.0f, {0, 2, 0}}, {-30.0f, {1, 0, 0}}, {270.0f, {1, 1, 1}}, {0.0f, {0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        // GLM needs a unit axis, so it is normalised on this side only; the engine gets the axis
        // as written, of length 2 in the second case.
        const glm::quat expected = glm::angleAxis(glm::radians(c.degrees), glm::normalize(ToGlm(c.axis)));
        ExpectSameRotation(AngleAxis(c.degrees, c.axis), expected, "AngleAxis");
    }
    // A zero axis has no direction and gives no rotation. It is kept out of the table because
    // normalising it for GLM would divide by zero.
    EXPECT_EQ(AngleAxis(90.0f, {0, 0, 0}), Quaternionf::Identity());
    EXPECT_EQ(AngleAxis(90.0f, {0, 2, 0}), AngleAxis(90.0f, {0, 1, 0}));
}

TEST_F(MathBindingTest, LookRotationFacesTheForwardVectorAndAZeroOneLogsAndGivesTheIdentity)
{
    // The forward vectors are of unit length, of length 3, oblique, and parallel to up.
    struct Case
    {
        Vector3f forward;
        Vector3f up;
    } cases[] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, -3}, {0, 1, 0}}, {{1, 2, 3}, {0, 1, 0}}, {{0, 1, 0}, {0, 1, 0}}};
    for (const Case& c : cases)
    {
        const Quaternionf q = LookRotation(c.forward, c.up);
        const glm::vec3 forward = glm::normalize(ToGlm(c.forward));
        // The rotation turns (0, 0, 1) onto the forward vector, also when the
        // up vector is parallel to it.
        ExpectNear(RotateVectorByQuat(q, Vector3f(0, 0, 1)), forward, "forward axis");
        // With forward along up, GLM's cross product vanishes and it has no usable answer, so that
        // case is checked by its forward axis alone. For (1, 2, 3) the dot product is about 0.53,
        // so it is compared in full.
        if (std::fabs(glm::dot(forward, ToGlm(c.up))) < 0.99f)
            ExpectSameRotation(q, glm::quatLookAtLH(forward, ToGlm(c.up)), "against GLM");
    }

    LogModes modes;
    EXPECT_EQ(LookRotation({0, 0, 0}, {0, 1, 0}), Quaternionf::Identity());
    // An assertion, since the next lines read the first entry.
    ASSERT_EQ(modes.Entries().size(), 1u);
    EXPECT_EQ(modes.Entries()[0].message, "Look rotation viewing vector is zero");
    EXPECT_EQ(modes.Entries()[0].mode, kLogModeLog);
}

TEST_F(MathBindingTest, InterpolationsClampTheirTimeAndLerpTakesTheShorterWay)
{
    // The two rotations are 90 degrees apart about one axis, so halfway between them is 55
    // degrees.
    const Quaternionf a = AngleAxis(10.0f, {0, 1, 0});
    const Quaternionf b = AngleAxis(100.0f, {0, 1, 0});
    for (const char* method : {"INTERNAL_CALL_Slerp", "INTERNAL_CALL_Lerp"})
    {
        struct Case
        {
            float t;
            float effective;
        } cases[] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.5f, 0.5f}};
        for (const Case& c : cases)
        {
            // The engine gets the raw time and GLM the clamped one, so 1.5 must end on b and -1 on
            // a.
            const glm::quat expected = glm::slerp(ToGlm(a), ToGlm(b), c.effective);
            const Quaternionf result = QuaternionCall(method, a, b, c.t);
            // At both ends the two methods must give the same rotation. Lerp's middle is checked
            // against the mean brought back to unit length; the plain mean of these two is only
            // about 0.92 long.
            if (std::string(method) == "INTERNAL_CALL_Slerp" || c.effective != 0.5f)
                ExpectSameRotation(result, expected, method);
            else
                ExpectSameRotation(result, glm::normalize(ToGlm(a) * 0.5f + ToGlm(b) * 0.5f), method);
        }
    }
    // Lerp towards -q is lerp towards q: the result is q, not zero.
    const Quaternionf q = AngleAxis(40.0f, {1, 0, 0});
    // The plain mean of q and -q is zero, so one of them has to be negated first. The components
    // are compared without allowing for the sign: the result must be q itself, with x about 0.34
    // and w about 0.94.
    const Quaternionf half = QuaternionCall("INTERNAL_CALL_Lerp", q, -q, 0.5f);
    EXPECT_NEAR(half.x, q.x, kTolerance);
    EXPECT_NEAR(half.w, q.w, kTolerance);

    // The lengths differ, 1 and 2, so the clamped ends check the length as well as the direction.
    Vector3f from(1, 0, 0), to(0, 0, 2);
    for (float t : {1.5f, -1.0f})
    {
        Vector3f result;
        CallEngine("Vector3", "INTERNAL_CALL_Slerp", nullptr, {&from, &to, &t, &result});
        ExpectNear(result, t > 1.0f ? ToGlm(to) : ToGlm(from), "Vector3 Slerp");
    }
}

TEST_F(MathBindingTest, InverseIsTheConjugateAndEulerAnglesRoundTrip)
{
    // Its squared length is 8, so a conjugate and a true inverse differ clearly.
    Quaternionf scaled(0.0f, 2.0f, 0.0f, 2.0f);
    Quaternionf inverse;
    CallEngine("Quaternion", "INTERNAL_CALL_Inverse", nullptr, {&scaled, &inverse});
    EXPECT_EQ(inverse, Quaternionf(0.0f, -2.0f, 0.0f, 2.0f));
    const glm::quat trueInverse = glm::inverse(ToGlm(scaled));
    // The true inverse has w = 2 / 8 = 0.25, while the engine's call keeps 2.
    EXPECT_GT(std::fabs(inverse.w - trueInverse.w), 0.1f) << "not divided by the squared length";

    Vector3f euler(0.3f, -0.7f, 1.1f);
    Quaternionf fromEuler;
    CallEngine("Quaternion", "INTERNAL_CALL_Internal_FromEulerRad", nullptr, {&euler, &fromEuler});
    // Z first, then X, then Y.
    const glm::quat expected = glm::angleAxis(euler.y, glm::vec3(0, 1, 0)) *
                               glm::angleAxis(euler.x, glm::vec3(1, 0, 0)) *
                               glm::angleAxis(euler.z, glm::vec3(0, 0, 1));
    ExpectSameRotation(fromEuler, expected, "FromEulerRad");
    // Twice the unit quaternion names the same rotation, so the angles must not depend on its
    // length.
    Quaternionf doubled = fromEuler * 2.0f;
    Vector3f back;
    CallEngine("Quaternion", "INTERNAL_CALL_Internal_ToEulerRad", nullptr, {&doubled, &back});
    // Angles come back in another range; they must name the same rotation.
    ExpectSameRotation(EulerToQuaternion(back), expected, "ToEulerRad of a non-unit quaternion");

    Vector3f from(1, 0, 0), to(0, 1, 0);
    Quaternionf turn;
    CallEngine("Quaternion", "INTERNAL_CALL_FromToRotation", nullptr, {&from, &to, &turn});
    // From x to y is a quarter turn about z, with z and w both about 0.707.
    ExpectSameRotation(turn, glm::rotation(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)), "FromToRotation");
}

TEST_F(MathBindingTest, MatrixInverseAndTrsMatchGlmAndASingularMatrixGivesZero)
{
    Vector3f position(1, 2, 3), scale(2, 0.5f, 1);
    // The axis is not of unit length; the call behind AngleAxis takes it as a direction.
    const Quaternionf rotation = AngleAxis(35.0f, {0.3f, 1.0f, -0.2f});
    Matrix4x4f trs;
    // The const_cast only fits the untyped argument list, which takes non-const addresses.
    CallEngine("Matrix4x4", "INTERNAL_CALL_TRS", nullptr, {&position, const_cast<Quaternionf*>(&rotation), &scale, &trs});
    const glm::mat4 expected = glm::translate(glm::mat4(1.0f), ToGlm(position)) * glm::mat4_cast(ToGlm(rotation)) *
                               glm::scale(glm::mat4(1.0f), ToGlm(scale));
    // Compared index by index, so the layout is checked too. GLM stores columns one after another,
    // which puts the position 1, 2, 3 at indices 12 to 14.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(trs.m_Data[i], glm::value_ptr(expected)[i], kTolerance) << i;

    Matrix4x4f inverse;
    CallEngine("Matrix4x4", "INTERNAL_CALL_Inverse", nullptr, {&trs, &inverse});
    const glm::mat4 expectedInverse = glm::inverse(expected);
    // The tolerance is ten times wider here, as inverting the engine's own matrix carries its
    // small errors along, and the scale of 0.5 doubles them.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(inverse.m_Data[i], glm::value_ptr(expectedInverse)[i], 1e-4f) << i;

    Matrix4x4f zero;
    Matrix4x4f zeroInverse;
    // A value that must be overwritten: a call that left the result alone would fail at index 0.
    zeroInverse.m_Data[0] = 7.0f;
    CallEngine("Matrix4x4", "INTERNAL_CALL_Inverse", nullptr, {&zero, &zeroInverse});
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(zeroInverse.m_Data[i], 0.0f) << i;
}

TEST_F(MathBindingTest, PowersOfTwoIn32BitArithmetic)
{
    // A value counts as a power when at most one of its bits is set, so 0 and the smallest int do
    // too. The next power wraps in 32 bits: after 1073741825, which is 2^30 + 1, comes 2^31, the
    // smallest int; -1 has all bits set, so the next power is 2^32, which leaves 0.
    struct Case
    {
        int value;
        bool isPower;
        int next;
    } cases[] = {
        {0, true, 0},
        {1, true, 1},
        {5, false, 8},
        {6, false, 8},
        {64, true, 64},
        {1073741825, false, std::numeric_limits<int>::min()},
        {std::numeric_limits<int>::min(), true, std::numeric_limits<int>::min()},
        {-1, false, 0},
    };
    for (const Case& c : cases)
    {
        int value = c.value;
        EXPECT_EQ(AsBool(CallEngine("Mathf", "IsPowerOfTwo", nullptr, {&value}).value), c.isPower) << c.value;
        EXPECT_EQ(AsInt(CallEngine("Mathf", "NextPowerOfTwo", nullptr, {&value}).value), c.next) << c.value;
    }
}

TEST_F(MathBindingTest, RotateTowardsTakesTheRadiansThenTheMagnitudeLimit)
{
    // Both limits are plain floats, so nothing but the result tells them apart; the first two
    // cases use the same vectors with the limits exchanged. In the last case the length goes from
    // 4 towards 3 but may change by 0.5 only, which leaves 3.5 along the target.
    struct Case
    {
        Vector3f current;
        Vector3f target;
        float maxRadians;
        float maxMagnitude;
        glm::vec3 expected;
    } cases[] = {
        // 45 degrees of the 90 towards the target, one unit of the four longer.
        {{1, 0, 0}, {0, 0, 5}, 0.78539816f, 1.0f, glm::angleAxis(0.78539816f, glm::vec3(0, -1, 0)) * glm::vec3(2, 0, 0)},
        // The limits swapped turn further and grow less.
        {{1, 0, 0}, {0, 0, 5}, 1.0f, 0.78539816f, glm::angleAxis(1.0f, glm::vec3(0, -1, 0)) * glm::vec3(1.78539816f, 0, 0)},
        // Limits past the target stop on it, shrinking as well as growing.
        {{1, 0, 0}, {0, 0, 5}, 3.0f, 10.0f, {0, 0, 5}},
        {{0, 4, 0}, {3, 0, 0}, 3.0f, 0.5f, {3.5f, 0, 0}},
    };
    // Not a const reference, because the addresses of its members are passed as arguments.
    for (Case& c : cases)
    {
        Vector3f result;
        ASSERT_EQ(CallEngine("Vector3", "INTERNAL_CALL_RotateTowards", nullptr,
                             {&c.current, &c.target, &c.maxRadians, &c.maxMagnitude, &result})
                      .raised,
                  "");
        ExpectNear(result, c.expected, "RotateTowards");
    }
}

TEST_F(MathBindingTest, DegenerateVectorsAndQuaternionsGiveTheIdentity)
{
    // One vector of each pair has no usable direction: the first is zero, and the second is a
    // millionth long.
    struct FromTo
    {
        Vector3f from;
        Vector3f to;
    } fromTo[] = {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0.000001f, 0}}};
    for (FromTo& c : fromTo)
    {
        // Starts as something other than the identity, so a call that wrote nothing would fail.
        Quaternionf turn(1, 2, 3, 4);
        CallEngine("Quaternion", "INTERNAL_CALL_FromToRotation", nullptr, {&c.from, &c.to, &turn});
        EXPECT_EQ(turn, Quaternionf::Identity());
    }
    // Too short to normalise: read as the identity, whose angles are zero.
    for (Quaternionf q : {Quaternionf(0, 0, 0, 0), Quaternionf(0.000001f, 0, 0, 0.000001f)})
    {
        // The sevens serve the same end: zero angles must have been written by the call.
        Vector3f euler(7, 7, 7);
        CallEngine("Quaternion", "INTERNAL_CALL_Internal_ToEulerRad", nullptr, {&q, &euler});
        ExpectNear(euler, glm::vec3(0), "ToEulerRad");
    }
}

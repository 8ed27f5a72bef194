// VornaEngine.Vector3, Quaternion, Matrix4x4 and Mathf: the parts of the
// value types that run natively. No handler here raises.
#include "Runtime/Bindings/MathBindings.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

// The handlers read and write managed values in place through these types, so a different size
// would make them touch memory beyond the value.
static_assert(sizeof(Vector3f) == 12 && sizeof(Quaternionf) == 16 && sizeof(Matrix4x4f) == 64,
              "the managed value types' layouts");

namespace
{
constexpr float kDirectionEpsilon = 0.00001f;
constexpr float kAxisEpsilon = 0.000001f;

/// Below 0 gives 0; NaN passes the second test and becomes 1.
float ClampInterpolation(float t)
{
    // std::fmin returns the operand that is a number; std::min(t, 1.0f) would let a NaN through.
    return t < 0.0f ? 0.0f : std::fmin(t, 1.0f);
}

Quaternionf NormalizedOrIdentity(const Quaternionf& q)
{
    const float length = Magnitude(q);
    // A quaternion too short to divide by becomes the identity; (0, 0, 0, 2) becomes (0, 0, 0, 1).
    return length < 0.00001f ? Quaternionf::Identity() : q / length;
}
}  // namespace

bool LookRotationOrTurnTowards(const Vector3f& direction, const Vector3f& up, Quaternionf& out)
{
    Quaternionf rotation = Quaternionf::Identity();
    // The attempt writes to a local, so a failed one leaves out untouched.
    if (LookRotationToQuaternion(direction, up, rotation))
    {
        out = rotation;
        return true;
    }
    const float length = Magnitude(direction);
    // Written as a negation so that a NaN length is refused too.
    if (!(length > kDirectionEpsilon))
        return false;
    Matrix3x3f turn;
    // The up vector plays no part here. For direction (0, 5, 0) with up (0, 1, 0), the division
    // gives (0, 1, 0), and (0, 0, 1) is turned onto that.
    FromToRotation(Vector3f(0.0f, 0.0f, 1.0f), direction / length, turn);
    MatrixToQuaternion(turn, out);
    return true;
}

void Vector3_INTERNAL_CALL_Slerp(Vector3f* from, Vector3f* to, float t, Vector3f* value)
{
    *value = Slerp(*from, *to, ClampInterpolation(t));
}

void Vector3_INTERNAL_CALL_RotateTowards(Vector3f* current, Vector3f* target, float maxRadiansDelta,
                                         float maxMagnitudeDelta, Vector3f* value)
{
    *value = RotateTowards(*current, *target, maxRadiansDelta, maxMagnitudeDelta);
}

void Quaternion_INTERNAL_CALL_AngleAxis(float angle, Vector3f* axis, Quaternionf* value)
{
    const float length = Magnitude(*axis);
    // A zero or NaN axis gives the identity.
    if (!(length > kAxisEpsilon))
    {
        *value = Quaternionf::Identity();
        return;
    }
    // The order of the single-precision steps is part of the result.
    const float half = ((angle / 360.0f) * 2.0f) * 3.1415927f * 0.5f;
    // Dividing by the length lets the axis have any length. For 180 degrees about (0, 2, 0), half
    // is about 1.5708, s is 0.5, and the result is close to (0, 1, 0, 0).
    const float s = std::sin(half) / length;
    *value = Quaternionf(axis->x * s, axis->y * s, axis->z * s, std::cos(half));
}

void Quaternion_INTERNAL_CALL_FromToRotation(Vector3f* fromDirection, Vector3f* toDirection, Quaternionf* value)
{
    *value = FromToQuaternion(*fromDirection, *toDirection);
}

void Quaternion_INTERNAL_CALL_LookRotation(Vector3f* forward, Vector3f* upwards, Quaternionf* value)
{
    Quaternionf rotation = Quaternionf::Identity();
    // On false the rotation is still the identity it started as, so the script gets that and a
    // logged message, not an exception.
    if (!LookRotationOrTurnTowards(*forward, *upwards, rotation))
        LogMessage(kLookRotationViewingVectorZero);
    *value = rotation;
}

void Quaternion_INTERNAL_CALL_Slerp(Quaternionf* from, Quaternionf* to, float t, Quaternionf* value)
{
    *value = Slerp(*from, *to, ClampInterpolation(t));
}

void Quaternion_INTERNAL_CALL_Lerp(Quaternionf* from, Quaternionf* to, float t, Quaternionf* value)
{
    t = ClampInterpolation(t);
    const Quaternionf a = *from;
    // A quaternion and its negation are the same rotation; flipping the sign makes the blend take
    // the shorter way.
    const Quaternionf b = Dot(a, *to) < 0.0f ? -*to : *to;
    // The straight blend shortens the quaternion: halfway from (0, 0, 0, 1) to (0, 0, 1, 0) the
    // length is about 0.707, hence the division below.
    const Quaternionf r(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w));
    *value = r / Magnitude(r);
}

// The conjugate is the inverse only for a unit quaternion; any other length is kept, not inverted.
void Quaternion_INTERNAL_CALL_Inverse(Quaternionf* rotation, Quaternionf* value)
{
    *value = Conjugate(*rotation);
}

void Quaternion_INTERNAL_CALL_Internal_ToEulerRad(Quaternionf* rotation, Vector3f* value)
{
    Vector3f euler;
    QuaternionToEuler(NormalizedOrIdentity(*rotation), euler);
    *value = euler;
}

void Quaternion_INTERNAL_CALL_Internal_FromEulerRad(Vector3f* euler, Quaternionf* value)
{
    *value = EulerToQuaternion(*euler);
}

// Managed matrices are not aligned as the engine's are: their sixteen
// floats cross as bytes.
void Matrix4x4_INTERNAL_CALL_Inverse(Matrix4x4f* m, Matrix4x4f* value)
{
    Matrix4x4f copy;
    std::memcpy(copy.m_Data, static_cast<const void*>(m), sizeof(copy.m_Data));
    Matrix4x4f inverse;
    // A matrix without an inverse yields a default-built matrix, whatever the failed attempt
    // wrote.
    if (!InvertMatrix4x4Full(copy, inverse))
        inverse = Matrix4x4f();
    // Written only once the inverse is complete, so m and value may be the same matrix.
    std::memcpy(static_cast<void*>(value), inverse.m_Data, sizeof(inverse.m_Data));
}

void Matrix4x4_INTERNAL_CALL_TRS(Vector3f* pos, Quaternionf* q, Vector3f* s, Matrix4x4f* value)
{
    Matrix4x4f matrix;
    matrix.SetTRS(*pos, *q, *s);
    std::memcpy(static_cast<void*>(value), matrix.m_Data, sizeof(matrix.m_Data));
}

ScriptingBool Mathf_IsPowerOfTwo(int32_t value)
{
    const uint32_t v = uint32_t(value);
    // Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
    // also answers true, as does the lowest int.
    return (v & (v - 1u)) == 0u ? 1 : 0;
}

int32_t Mathf_NextPowerOfTwo(int32_t value)
{
    // Subtracting first keeps a power of two as it is. The shifts then fill every bit below the
    // highest one: 5 becomes 4, then 7, and finally 8.
    uint32_t a = uint32_t(value) - 1u;
    a |= a >> 16;
    a |= a >> 8;
    a |= a >> 4;
    a |= a >> 2;
    a |= a >> 1;
    // Zero wraps round to 0, and values above 2^30 come out as the lowest int, since 2^31 does not
    // fit.
    return int32_t(a + 1u);
}

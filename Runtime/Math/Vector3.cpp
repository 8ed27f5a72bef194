/*
 * Builds perpendicular vectors, steps or interpolates between vectors, and normalizes.
 * RotateTowards and Slerp treat direction and length apart: they turn the unit direction with an
 * axis-angle matrix, then scale it to the new length. Where no rotation plane can be found they
 * fall back to straight-line movement, or take an axis from OrthoNormalVector when the vectors are
 * opposite.
 */
#include "Runtime/Math/Vector3.h"

#include <algorithm>

#include "Runtime/Math/Matrix3x3.h"

namespace
{
// Rotations by exactly or nearly opposite vectors have no defined plane;
// these thresholds on the cosine pick the fallbacks.
constexpr float kAlignedCosine = 0.99999f;
constexpr float kPi = 3.1415927f;
}  // namespace

Vector3f OrthoNormalVector(const Vector3f& n)
{
    constexpr float kOneOverSqrt2 = 0.70710677f;
    // The branch keeps the divisor at about 0.707 or more for a unit n. (0, 0, 1) gives (0, -1, 0)
    // here, while the x-y formula would divide by zero.
    if (std::fabs(n.z) > kOneOverSqrt2)
    {
        // Perpendicular in the y-z plane.
        const float length = std::sqrt(n.y * n.y + n.z * n.z);
        return Vector3f(0.0f, -n.z / length, n.y / length);
    }
    // Perpendicular in the x-y plane.
    const float length = std::sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y / length, n.x / length, 0.0f);
}

void OrthoNormalize(Vector3f& inOutU, Vector3f& inOutV)
{
    const float uLength = Magnitude(inOutU);
    if (uLength > kVector3Epsilon)
        inOutU /= uLength;
    else
        inOutU = Vector3f(1.0f, 0.0f, 0.0f);

    // Removes the part of v along u, which works only because u is already unit length. With u =
    // (1, 0, 0), v = (3, 4, 0) becomes (0, 4, 0), then (0, 1, 0).
    inOutV -= inOutU * Dot(inOutU, inOutV);
    const float vLength = Magnitude(inOutV);
    if (vLength < kVector3Epsilon)
        inOutV = OrthoNormalVector(inOutU);
    else
        inOutV /= vLength;
}

Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistance)
{
    const Vector3f delta = target - current;
    const float sqrDistance = SqrMagnitude(delta);
    // Returning target itself lets repeated steps arrive exactly, with no rounding left over.
    if (sqrDistance <= maxDistance * maxDistance)
        return target;
    const float distance = std::sqrt(sqrDistance);
    // Fails when maxDistance is even smaller than a tiny remaining distance; current then stays
    // put.
    if (distance > kVector3Epsilon)
        return current + delta / distance * maxDistance;
    return current;
}

Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadians, float maxMagnitude)
{
    const float currentLength = Magnitude(current);
    const float targetLength = Magnitude(target);
    // "Not greater than" rather than "at most": a NaN length has no rotation plane either.
    if (!(currentLength > kVector3Epsilon) || !(targetLength > kVector3Epsilon))
        return MoveTowards(current, target, maxMagnitude);

    const Vector3f currentDirection = current / currentLength;
    const Vector3f targetDirection = target / targetLength;
    const float cosine = Dot(currentDirection, targetDirection);
    // Nearly parallel directions, within about 0.26°, have a cross product too short to give a
    // reliable axis.
    if (cosine > kAlignedCosine)
        return MoveTowards(current, target, maxMagnitude);

    Matrix3x3f rotation;
    if (cosine < -kAlignedCosine)
    {
        rotation.SetAxisAngle(OrthoNormalVector(currentDirection), maxRadians);
    }
    else
    {
        // The smaller angle stops the turn at the target: 90° apart with maxRadians 0.5 turns 0.5,
        // with 2 it turns about 1.571.
        const float angle = std::min(std::acos(cosine), maxRadians);
        rotation.SetAxisAngle(Normalize(Cross(currentDirection, targetDirection)), angle);
    }

    const float delta = targetLength - currentLength;
    // Length changes independently of the turn: from 2 towards 5 with maxMagnitude 1 gives 3, from
    // 5 towards 2 gives 4.
    const float newLength =
        delta > 0.0f ? currentLength + std::min(delta, maxMagnitude) : currentLength - std::min(-delta, maxMagnitude);
    return rotation.MultiplyVector3(currentDirection) * newLength;
}

Vector3f Slerp(const Vector3f& a, const Vector3f& b, float t)
{
    const float aLength = Magnitude(a);
    const float bLength = Magnitude(b);
    if (aLength < kVector3Epsilon || bLength < kVector3Epsilon)
        return a * (1.0f - t) + b * t;
    const float cosine = Dot(a, b) / (aLength * bLength);
    if (cosine > kAlignedCosine)
        return a * (1.0f - t) + b * t;

    const float length = t * bLength + (1.0f - t) * aLength;
    const Vector3f aDirection = a / aLength;
    Matrix3x3f rotation;
    // Opposite vectors are a half turn apart, so t scales π about a perpendicular axis.
    if (cosine < -kAlignedCosine)
        rotation.SetAxisAngle(OrthoNormalVector(aDirection), t * kPi);
    else
        rotation.SetAxisAngle(Normalize(Cross(a, b)), t * std::acos(cosine));
    // Lengths 1 and 3 at 90° with t = 0.5 give a direction turned 45° and length 2.
    return rotation.MultiplyVector3(aDirection) * length;
}

Vector3f NormalizeRobust(const Vector3f& v, float& outInverseLength)
{
    float c[3] = {v.x, v.y, v.z};
    for (float& component : c)
    {
        if (std::fabs(component) < kVector3Epsilon)
            component = 0.0f;
    }
    if (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f)
    {
        outInverseLength = 0.0f;
        return Vector3f(0.0f, 1.0f, 0.0f);
    }

    const float ax = std::fabs(c[0]);
    const float ay = std::fabs(c[1]);
    const float az = std::fabs(c[2]);
    int major;
    // Ties go to x before y and y before z. The zero test above guarantees that the chosen
    // component is not zero.
    if (ax < ay)
        major = ay >= az ? 1 : 2;
    else
        major = ax >= az ? 0 : 2;

    // Dividing by the largest component first keeps the squares in range for
    // vectors near the float limits and keeps precision for tiny ones.
    const int minor0 = (major + 1) % 3;
    const int minor1 = (major + 2) % 3;
    // (3, 0, 4) has major 2, q0 = 0.75, q1 = 0 and r = 0.8, giving (0.6, 0, 0.8) and an inverse
    // length of 0.2.
    const float largest = std::fabs(c[major]);
    const float q0 = c[minor0] / largest;
    const float q1 = c[minor1] / largest;
    const float r = 1.0f / std::sqrt(1.0f + q0 * q0 + q1 * q1);

    Vector3f result;
    result[minor0] = q0 * r;
    result[minor1] = q1 * r;
    // The major ratio has magnitude 1, so r with its sign restored is the whole component.
    result[major] = c[major] < 0.0f ? -r : r;
    outInverseLength = r / largest;
    return result;
}

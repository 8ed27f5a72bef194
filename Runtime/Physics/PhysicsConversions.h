#pragma once
// Engine math to the kit's records and back; the two share their layouts'
// meaning (x, y, z; quaternions x, y, z imaginary, w real).
#include <cmath>

#include "Kits/Physics/PhysicsTypes.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

inline PhysicsVec3 ToKit(const Vector3f& v)
{
    return {v.x, v.y, v.z};
}
inline PhysicsQuat ToKit(const Quaternionf& q)
{
    return {q.x, q.y, q.z, q.w};
}
inline PhysicsPose ToKitPose(const Vector3f& position, const Quaternionf& rotation)
{
    return {ToKit(position), ToKit(rotation)};
}
inline Vector3f FromKit(const PhysicsVec3& v)
{
    return Vector3f(v.x, v.y, v.z);
}
inline Quaternionf FromKit(const PhysicsQuat& q)
{
    return Quaternionf(q.x, q.y, q.z, q.w);
}

inline bool IsFiniteVector(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool IsFiniteQuaternion(const Quaternionf& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

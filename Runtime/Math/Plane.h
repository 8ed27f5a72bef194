#pragma once
// Plane, sphere and ray: the small value types of the geometry functions.
#include "Runtime/Math/Vector3.h"

/// Points with n · p + d ≥ 0 are inside. Plane sets (frustums, box faces)
/// keep their normals pointing inwards.
struct Plane
{
    Vector3f m_Normal;
    float m_Distance = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(const Vector3f& normal, float distance) : m_Normal(normal), m_Distance(distance) {}
    constexpr Plane(float a, float b, float c, float d) : m_Normal(a, b, c), m_Distance(d) {}

    float GetDistanceToPoint(const Vector3f& p) const { return Dot(m_Normal, p) + m_Distance; }
};

struct Sphere
{
    Vector3f m_Center;
    float m_Radius = 0.0f;
};

struct Ray
{
    Vector3f m_Origin;
    Vector3f m_Direction;

    Vector3f GetPoint(float t) const { return m_Origin + m_Direction * t; }
};

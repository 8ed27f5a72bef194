#pragma once
// The 2D world's point and ray queries. The world is flat: the depth of a
// collider is the z of its Transform's world position, and a query's depth
// range keeps only colliders whose z lies within it. Triggers are seen only
// while the settings' "m_RaycastsHitTriggers" is on.
//
// Main thread only; the queries see the world as of the last step.
#include <cstddef>
#include <vector>

#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Physics2D/Box2DBridge.h"

class Collider2D;

/// One collider a ray or segment crosses: where, the surface normal there,
/// the share of the segment (or, for rays, of the distance) before it.
struct RaycastHit2D
{
    Vector2f point;
    Vector2f normal;
    float fraction = 0.0f;
    Collider2D* collider = nullptr;
};

/// Minimum and maximum depth made finite and ordered.
void NormalizeDepthRange(float& minDepth, float& maxDepth);

/// Collects, per collider, its nearest crossing of the segment.
class Raycast2DQuery : public b2RayCastCallback
{
public:
    Raycast2DQuery(int layerMask, float minDepth, float maxDepth, std::vector<RaycastHit2D>& hits)
        : m_LayerMask(layerMask), m_MinDepth(minDepth), m_MaxDepth(maxDepth), m_Hits(hits)
    {
    }
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override;

private:
    int m_LayerMask;
    float m_MinDepth;
    float m_MaxDepth;
    std::vector<RaycastHit2D>& m_Hits;
};

/// Collects each collider with a fixture containing the point, once.
class OverlapPointQuery2D : public b2QueryCallback
{
public:
    OverlapPointQuery2D(const Vector2f& point, int layerMask, float minDepth, float maxDepth,
                        std::vector<Collider2D*>& colliders)
        : m_Point(point), m_LayerMask(layerMask), m_MinDepth(minDepth), m_MaxDepth(maxDepth), m_Colliders(colliders)
    {
    }
    bool ReportFixture(b2Fixture* fixture) override;

private:
    Vector2f m_Point;
    int m_LayerMask;
    float m_MinDepth;
    float m_MaxDepth;
    std::vector<Collider2D*>& m_Colliders;
};

/// The colliders containing the point, by depth ascending.
size_t OverlapPointAll2D(const Vector2f& point, int layerMask, float minDepth, float maxDepth,
                         std::vector<Collider2D*>& out);
/// Colliders the start lies in (fraction 0, the normal back along the
/// segment), then every collider the segment crosses; by fraction.
size_t LinecastAll2D(const Vector2f& start, const Vector2f& end, int layerMask, float minDepth, float maxDepth,
                     std::vector<RaycastHit2D>& out);
/// The colliders a 3D ray passes through at their own depths, in the order
/// the ray meets them; fraction is t / distance (t for an infinite
/// distance).
size_t GetRayIntersectionAll2D(const Ray& ray, float distance, int layerMask, std::vector<RaycastHit2D>& out);
/// The first capacity hits of GetRayIntersectionAll2D into out.
size_t GetRayIntersectionNonAlloc2D(const Ray& ray, float distance, int layerMask, RaycastHit2D* out,
                                    size_t capacity);

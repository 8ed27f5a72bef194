/*
 * Answers point, segment and 3D ray questions about the flat Box2D world, each kind built on the
 * one before. A ray is projected to a segment, the segment first collects the colliders its start
 * lies in through the point query, and Box2D callbacks gather the rest. Fixtures pass one shared
 * filter for triggers, layer and depth before they count. The vector queries clear the caller's
 * list first, and static scratch lists serve the segment and ray steps, so these must not be
 * entered again from within a callback.
 */
#include "Runtime/Physics2D/Physics2DQueries.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"

namespace
{
// Compared with a squared length, so a segment of about 1.19e-7 or shorter counts as a point. This
// guards the division by the length and keeps a degenerate segment away from b2World::RayCast.
constexpr float kMinSegmentLengthSquared = 1.4210855e-14f;
constexpr float kParallelEpsilon = 0.000001f;
// Stands in for an infinite distance, because infinity times a direction component of 0 would give
// NaN.
constexpr float kInfiniteRaySearch = 100000.0f;

float DepthOf(Collider2D& collider)
{
    Vorna::GameObject* gameObject = collider.GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    return transform ? transform->GetPosition().z : 0.0f;
}

/// The collider of a fixture the query may report, else null.
Collider2D* FilteredCollider(b2Fixture* fixture, int layerMask, float minDepth, float maxDepth)
{
    if (fixture->IsSensor())
    {
        // Without a settings object, triggers are reported.
        const Physics2DSettings* settings = GetPhysics2DSettings();
        if (settings && !settings->m_RaycastsHitTriggers)
            return nullptr;
    }
    Collider2D* collider = Box2DBridge::GetUserData<Collider2D>(fixture);
    if (!collider)
        return nullptr;
    Vorna::GameObject* gameObject = collider->GetGameObject();
    if (!gameObject)
        return nullptr;
    const uint32_t layer = gameObject->GetLayer();
    // The range is tested first because shifting a 32-bit value by 32 or more is undefined. Layer
    // 5 tests mask bit 0x20.
    if (layer >= 32 || (uint32_t(layerMask) & (1u << layer)) == 0)
        return nullptr;
    const float depth = DepthOf(*collider);
    // Both ends are inclusive, and the negated form also drops a NaN depth, which the depth sort
    // relies on.
    if (!(depth >= minDepth && depth <= maxDepth))
        return nullptr;
    return collider;
}
}  // namespace

void NormalizeDepthRange(float& minDepth, float& maxDepth)
{
    if (minDepth == -std::numeric_limits<float>::infinity())
        minDepth = -FLT_MAX;
    if (maxDepth == std::numeric_limits<float>::infinity())
        maxDepth = FLT_MAX;
    // Callers may pass the limits in either order: (5, -5) becomes (-5, 5). The ray query needs
    // this when it travels towards negative z.
    if (!(minDepth < maxDepth))
        std::swap(minDepth, maxDepth);
}

float Raycast2DQuery::ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction)
{
    // Returning -1 tells Box2D to ignore this fixture and carry on with the segment unshortened.
    Collider2D* collider = FilteredCollider(fixture, m_LayerMask, m_MinDepth, m_MaxDepth);
    if (!collider)
        return -1.0f;
    const RaycastHit2D hit{Vector2f(point.x, point.y), Vector2f(normal.x, normal.y), fraction, collider};
    // Box2D reports fixtures in no set order and a collider may have several, so the smallest
    // fraction wins: 0.6 followed by 0.2 leaves 0.2. A collider already listed at fraction 0
    // because the start lies in it keeps that entry.
    auto found = std::find_if(m_Hits.begin(), m_Hits.end(),
                              [collider](const RaycastHit2D& h) { return h.collider == collider; });
    if (found == m_Hits.end())
        m_Hits.push_back(hit);
    else if (fraction < found->fraction)
        *found = hit;
    // Not clipped: every collider along the segment is found.
    return 1.0f;
}

bool OverlapPointQuery2D::ReportFixture(b2Fixture* fixture)
{
    Collider2D* collider = FilteredCollider(fixture, m_LayerMask, m_MinDepth, m_MaxDepth);
    // The tree query matches bounding boxes only, so TestPoint decides whether the shape really
    // contains the point. It runs last, after the cheaper tests.
    if (collider && std::find(m_Colliders.begin(), m_Colliders.end(), collider) == m_Colliders.end() &&
        fixture->TestPoint(b2Vec2(m_Point.x, m_Point.y)))
        m_Colliders.push_back(collider);
    // True keeps the query going to further fixtures.
    return true;
}

size_t OverlapPointAll2D(const Vector2f& point, int layerMask, float minDepth, float maxDepth,
                         std::vector<Collider2D*>& out)
{
    out.clear();
    b2World* world = GetPhysics2DWorld();
    if (!world)
        return 0;
    NormalizeDepthRange(minDepth, maxDepth);
    OverlapPointQuery2D query(point, layerMask, minDepth, maxDepth, out);
    b2AABB box;
    box.lowerBound.Set(point.x, point.y);
    box.upperBound = box.lowerBound;
    world->QueryAABB(&query, box);
    if (out.size() > 1)
    {
        // Each depth is read once and sorted with its collider. The stable sort leaves colliders
        // of equal depth in the order Box2D reported them.
        std::vector<std::pair<float, Collider2D*>> byDepth;
        byDepth.reserve(out.size());
        for (Collider2D* collider : out)
            byDepth.emplace_back(DepthOf(*collider), collider);
        std::stable_sort(byDepth.begin(), byDepth.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = byDepth[i].second;
    }
    return out.size();
}

size_t LinecastAll2D(const Vector2f& start, const Vector2f& end, int layerMask, float minDepth, float maxDepth,
                     std::vector<RaycastHit2D>& out)
{
    out.clear();
    b2World* world = GetPhysics2DWorld();
    if (!world)
        return 0;
    NormalizeDepthRange(minDepth, maxDepth);
    const Vector2f delta(end.x - start.x, end.y - start.y);
    const float lengthSquared = delta.x * delta.x + delta.y * delta.y;
    Vector2f back(0, 0);
    // From (0, 0) to (3, 4) the length is 5 and back is (-0.6, -0.8). A segment too short to have
    // a direction keeps (0, 0).
    if (lengthSquared > kMinSegmentLengthSquared)
    {
        const float length = std::sqrt(lengthSquared);
        back = Vector2f(-delta.x / length, -delta.y / length);
    }
    // Main thread only, and never re-entered from the callbacks: one
    // scratch list saves an allocation per query.
    static std::vector<Collider2D*> inside;
    // Box2D's ray cast does not report a circle or polygon that the ray starts inside, so those
    // colliders are found by the point query.
    OverlapPointAll2D(start, layerMask, minDepth, maxDepth, inside);
    for (Collider2D* collider : inside)
        out.push_back(RaycastHit2D{start, back, 0.0f, collider});
    if (lengthSquared > kMinSegmentLengthSquared)
    {
        // The query appends to the list that already holds the start hits, which lets it avoid
        // listing a collider twice.
        Raycast2DQuery query(layerMask, minDepth, maxDepth, out);
        world->RayCast(&query, b2Vec2(start.x, start.y), b2Vec2(end.x, end.y));
        std::sort(out.begin(), out.end(),
                  [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.fraction < b.fraction; });
    }
    return out.size();
}

size_t GetRayIntersectionAll2D(const Ray& ray, float distance, int layerMask, std::vector<RaycastHit2D>& out)
{
    out.clear();
    Vector3f direction = ray.m_Direction;
    const float length = Magnitude(direction);
    // A zero direction stays zero, so the z travel below is 0 and the query finds nothing.
    if (length > 0.0f)
        direction = direction / length;
    const bool infinite = distance == std::numeric_limits<float>::infinity();
    const float searchDistance = infinite ? kInfiniteRaySearch : distance;
    const Vector3f& origin = ray.m_Origin;
    const float z0 = origin.z;
    const float z1 = z0 + direction.z * searchDistance;
    // A ray that hardly changes depth cannot be placed against flat colliders. The negated test
    // also stops NaN.
    if (!(std::fabs(z1 - z0) >= kParallelEpsilon))
        return 0;
    const Vector3f far = origin + direction * searchDistance;
    // Scratch lists, as in LinecastAll2D.
    static std::vector<RaycastHit2D> candidates;
    struct Depth
    {
        float z;
        size_t candidate;
    };
    static std::vector<Depth> order;
    // For a ray straight along z this segment is a single point, and the start overlaps alone are
    // the candidates.
    LinecastAll2D(Vector2f(origin.x, origin.y), Vector2f(far.x, far.y), layerMask, z0, z1, candidates);
    order.clear();
    for (size_t i = 0; i < candidates.size(); ++i)
        order.push_back(Depth{DepthOf(*candidates[i].collider), i});
    // Front to back as the ray travels.
    const bool towardsPositiveZ = direction.z > 0.0f;
    std::sort(order.begin(), order.end(), [towardsPositiveZ](const Depth& a, const Depth& b) {
        return towardsPositiveZ ? a.z < b.z : a.z > b.z;
    });
    for (const Depth& entry : order)
    {
        const RaycastHit2D& candidate = candidates[entry.candidate];
        // The earlier test looks at the whole travel, this one at the direction: a z component of
        // 5e-7 over 100000 units travels 0.05 and passes there, but is skipped here.
        if (std::fabs(direction.z) < kParallelEpsilon)
            continue;
        // The distance at which the ray reaches the collider's depth. From z -10 along +z with
        // distance 20, a collider at z 0 gives t 10 and fraction 0.5. One at the origin's own
        // depth gives 0 and is dropped.
        const float t = (entry.z - origin.z) / direction.z;
        if (!(t > 0.0f))
            continue;
        const Vector2f point(origin.x + direction.x * t, origin.y + direction.y * t);
        // Crossing the projected segment does not mean the ray is over the collider at that depth,
        // so the exact point is tested.
        if (!candidate.collider->OverlapPoint(point))
            continue;
        out.push_back(RaycastHit2D{point, candidate.normal, infinite ? t : t / distance, candidate.collider});
    }
    return out.size();
}

size_t GetRayIntersectionNonAlloc2D(const Ray& ray, float distance, int layerMask, RaycastHit2D* out,
                                    size_t capacity)
{
    if (capacity == 0 || out == nullptr)
        return 0;
    std::vector<RaycastHit2D> hits;
    GetRayIntersectionAll2D(ray, distance, layerMask, hits);
    // The hits are already in ray order, so a short buffer keeps the nearest. The result counts
    // what was written, not what was found.
    const size_t count = std::min(hits.size(), capacity);
    std::copy_n(hits.begin(), count, out);
    return count;
}

size_t Physics2DManager::OverlapPointAll(const Vector2f& point, int layerMask, float minDepth, float maxDepth,
                                         std::vector<Collider2D*>& out) const
{
    return OverlapPointAll2D(point, layerMask, minDepth, maxDepth, out);
}

size_t Physics2DManager::LinecastAll(const Vector2f& start, const Vector2f& end, int layerMask, float minDepth,
                                     float maxDepth, std::vector<RaycastHit2D>& out) const
{
    return LinecastAll2D(start, end, layerMask, minDepth, maxDepth, out);
}

size_t Physics2DManager::GetRayIntersectionAll(const Ray& ray, float distance, int layerMask,
                                               std::vector<RaycastHit2D>& out) const
{
    return GetRayIntersectionAll2D(ray, distance, layerMask, out);
}

size_t Physics2DManager::GetRayIntersectionNonAlloc(const Ray& ray, float distance, int layerMask, RaycastHit2D* out,
                                                    size_t capacity) const
{
    return GetRayIntersectionNonAlloc2D(ray, distance, layerMask, out, capacity);
}

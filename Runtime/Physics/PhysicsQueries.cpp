// The scene queries: the closest hit along a ray, the colliders overlapping
// a sphere, and the segment batches of the ray-cast module.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsReports.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics/PhysicsSceneLock.h"
#include "Runtime/Physics/RaycastHit.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
using namespace PhysicsKit;

constexpr float kLargestFiniteFloat = std::numeric_limits<float>::max();
// The batch's bounds and boxes are widened by this on every side, so that
// segments lying in a face still meet it.
constexpr float kBoundsSlack = 0.00001f;
// Segments this short or shorter are points: they hit nothing.
constexpr float kShortestSegment = 0.000001f;
// A shape is cast only when the segment passes within this of its bounds
// (plus a part in 10,000 of the coordinates, for rounding far out). Convex
// casts stop short of a shape they graze: they report hits up to a
// centimetre or two outside its bounds, which all stay. Bullet's own ray
// traversal is tighter, a shape's bounds grown by the contact threshold
// (0.02).
constexpr float kCastSlack = 0.05f;
constexpr float kCastSlackPerMetre = 0.0001f;

thread_local int t_WriteDepth = 0;

/// The shape report of an overlap query: the exact test of each shape the
/// kit found near the sphere, appending the passing shapes' colliders.
class CollideShapesReport final : public PhysicsShapeReport
{
public:
    CollideShapesReport(const PhysicsSphere& sphere, std::vector<Collider*>& results)
        : m_Sphere(sphere), m_Results(results)
    {
    }
    bool onEvent(uint32_t count, const PhysicsShape* shapes) override
    {
        m_Results.reserve(m_Results.size() + count);
        for (uint32_t i = 0; i < count; ++i)
            if (shapes[i].checkOverlapSphere(m_Sphere))
                if (auto* collider = static_cast<Collider*>(shapes[i].getUserData()))
                    m_Results.push_back(collider);
        return true;
    }

private:
    PhysicsSphere m_Sphere;
    std::vector<Collider*>& m_Results;
};

int RigidbodyIdOr(const PhysicsShape& shape, int colliderId)
{
    const auto* body = static_cast<Rigidbody*>(shape.getActor().getUserData());
    return body ? body->GetInstanceId() : colliderId;
}

/// Temporary memory that goes back on every path.
template <class T>
struct TempBuffer
{
    explicit TempBuffer(size_t count)
        : data(static_cast<T*>(GetMemoryManager().AllocateMemory(sizeof(T) * count, alignof(T), kMemTempAlloc)))
    {
    }
    ~TempBuffer() { GetMemoryManager().FreeMemory(data, kMemTempAlloc); }
    TempBuffer(const TempBuffer&) = delete;
    TempBuffer& operator=(const TempBuffer&) = delete;
    T* data;
};

bool BoxesOverlap(const AABB& a, const AABB& b)
{
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(a.m_Center[axis] - b.m_Center[axis]) > a.m_Extent[axis] + b.m_Extent[axis])
            return false;
    return true;
}

/// Whether a segment (its midpoint and half its span) passes within pad of
/// a box whose own axes it already overlaps: the remaining separating axes,
/// the segment's direction crossed with each box axis. Written as
/// "separated when greater", so that bounds that are not finite keep the
/// shape.
bool SegmentNearBox(const Vector3f& middle, const Vector3f& half, const Vector3f& absHalf, const AABB& box,
                    float pad)
{
    const Vector3f m = middle - box.m_Center;
    const Vector3f e = box.m_Extent + Vector3f(pad, pad, pad);
    if (std::fabs(m.y * half.z - m.z * half.y) > e.y * absHalf.z + e.z * absHalf.y)
        return false;
    if (std::fabs(m.z * half.x - m.x * half.z) > e.x * absHalf.z + e.z * absHalf.x)
        return false;
    return !(std::fabs(m.x * half.y - m.y * half.x) > e.x * absHalf.y + e.y * absHalf.x);
}

float LargestMagnitude(const Vector3f& a, const Vector3f& b)
{
    float largest = 0;
    for (int axis = 0; axis < 3; ++axis)
        largest = std::max({largest, std::fabs(a[axis]), std::fabs(b[axis])});
    return largest;
}

/// A batch's working set, one allocation per call: the shapes the scene
/// query found, their widened boxes and solid colliders, and per axis a
/// 256-bit set of the shapes touching each of kBins slices of the batch's
/// bounds. The shapes a segment may meet are the three axes' sets over its
/// own box, intersected: a superset of the boxes it overlaps, found without
/// testing every box.
struct BatchScratch
{
    static constexpr int kBins = 32;
    static constexpr int kMaskWords = PhysXRaycast::kMaxBatchShapes / 64;

    PhysicsShape shapes[PhysXRaycast::kMaxBatchShapes];
    PhysicsBounds worldBounds[PhysXRaycast::kMaxBatchShapes];
    AABB boxes[PhysXRaycast::kMaxBatchShapes];
    void* userData[PhysXRaycast::kMaxBatchShapes];
    const Collider* colliders[PhysXRaycast::kMaxBatchShapes];
    float reach[PhysXRaycast::kMaxBatchShapes];
    uint64_t bins[3][kBins][kMaskWords];
    float origin[3], scale[3];

    void BeginBins(const MinMaxAABB& bounds)
    {
        std::memset(bins, 0, sizeof(bins));
        for (int axis = 0; axis < 3; ++axis)
        {
            origin[axis] = bounds.m_Min[axis];
            const float size = bounds.m_Max[axis] - bounds.m_Min[axis];
            scale[axis] = size > 0 ? float(kBins) / size : 0.0f;
        }
    }
    // Monotonic in x, so two overlapping ranges share at least one bin.
    int Bin(int axis, float x) const
    {
        const float f = (x - origin[axis]) * scale[axis];
        if (!(f >= 0))
            return 0;
        return f >= float(kBins) ? kBins - 1 : int(f);
    }
    // Ranges are padded beyond the exact tests' widening, so that rounding
    // between a box's two forms cannot drop a shape.
    static float Pad(float lo, float hi) { return 0.001f + 0.0001f * std::max(std::fabs(lo), std::fabs(hi)); }
    void AddToBins(uint32_t shape, const Vector3f& lo, const Vector3f& hi)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            int first = 0, last = kBins - 1;
            // A box that is not finite is near everything, as the exact
            // tests would treat it.
            if (std::isfinite(lo[axis]) && std::isfinite(hi[axis]))
            {
                const float pad = Pad(lo[axis], hi[axis]);
                first = Bin(axis, lo[axis] - pad);
                last = Bin(axis, hi[axis] + pad);
            }
            for (int bin = first; bin <= last; ++bin)
                bins[axis][bin][shape / 64] |= uint64_t(1) << (shape % 64);
        }
    }
    void Candidates(const Vector3f& lo, const Vector3f& hi, uint64_t (&out)[kMaskWords]) const
    {
        for (int word = 0; word < kMaskWords; ++word)
            out[word] = ~uint64_t(0);
        for (int axis = 0; axis < 3; ++axis)
        {
            uint64_t axisSet[kMaskWords] = {};
            const float pad = Pad(lo[axis], hi[axis]);
            const int first = Bin(axis, lo[axis] - pad), last = Bin(axis, hi[axis] + pad);
            for (int bin = first; bin <= last; ++bin)
                for (int word = 0; word < kMaskWords; ++word)
                    axisSet[word] |= bins[axis][bin][word];
            for (int word = 0; word < kMaskWords; ++word)
                out[word] &= axisSet[word];
        }
    }
};
}  // namespace

// --- The scene lock ---

void PhysicsSceneLock::lock_shared()
{
    std::unique_lock guard(m_Mutex);
    m_Changed.wait(guard, [this] { return !m_Writing && m_WaitingWriters == 0; });
    ++m_Readers;
}

void PhysicsSceneLock::unlock_shared()
{
    std::lock_guard guard(m_Mutex);
    if (--m_Readers == 0)
        m_Changed.notify_all();
}

void PhysicsSceneLock::lock()
{
    std::unique_lock guard(m_Mutex);
    ++m_WaitingWriters;
    m_Changed.wait(guard, [this] { return !m_Writing && m_Readers == 0; });
    --m_WaitingWriters;
    m_Writing = true;
}

void PhysicsSceneLock::unlock()
{
    std::lock_guard guard(m_Mutex);
    m_Writing = false;
    m_Changed.notify_all();
}

PhysicsSceneLock& GetPhysicsSceneLock()
{
    static PhysicsSceneLock lock;
    return lock;
}

PhysicsSceneWriteScope::PhysicsSceneWriteScope()
{
    if (t_WriteDepth++ == 0)
        GetPhysicsSceneLock().lock();
}

PhysicsSceneWriteScope::~PhysicsSceneWriteScope()
{
    if (--t_WriteDepth == 0)
        GetPhysicsSceneLock().unlock();
}

// --- PhysicsManager ---

bool PhysicsManager::Raycast(const Ray& ray, float maxDistance, RaycastHit& outHit, int layerMask)
{
    if (maxDistance == std::numeric_limits<float>::infinity())
        maxDistance = kLargestFiniteFloat;
    PhysicsScene scene = GetMainScene();
    if (scene.isNull())
        return false;
    PhysicsRaycastHit hit;
    const PhysicsRay kitRay{ToKit(ray.m_Origin), ToKit(ray.m_Direction)};
    const PhysicsShape shape = scene.raycastClosestShape(kitRay, kAllShapes, hit, uint32_t(layerMask), maxDistance,
                                                         kRaycastAll);
    if (shape.isNull())
        return false;
    outHit.point = FromKit(hit.worldImpact);
    outHit.normal = FromKit(hit.worldNormal);
    outHit.faceID = hit.faceID;
    outHit.distance = hit.distance;
    outHit.uv = Vector2f(hit.u, hit.v);
    outHit.collider = static_cast<Collider*>(shape.getUserData());
    return true;
}

const std::vector<Collider*>& PhysicsManager::OverlapSphere(const Vector3f& center, float radius, int layerMask)
{
    m_OverlapResults.clear();
    PhysicsScene scene = GetMainScene();
    if (scene.isNull())
        return m_OverlapResults;
    const PhysicsSphere sphere{ToKit(center), radius};
    CollideShapesReport report(sphere, m_OverlapResults);
    scene.overlapSphereShapes(sphere, kAllShapes, report, uint32_t(layerMask));
    return m_OverlapResults;
}

// --- PhysXRaycast ---

bool PhysXRaycast::Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, int layerMask,
                           RaycastModuleHit& outHit)
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    RaycastHit hit;
    if (!manager || !manager->Raycast(Ray{origin, direction}, maxDistance, hit, layerMask))
        return false;
    outHit.point = hit.point;
    outHit.normal = hit.normal;
    outHit.colliderInstanceId = hit.collider ? hit.collider->GetInstanceId() : 0;
    Rigidbody* body = hit.collider ? hit.collider->GetAttachedRigidbody() : nullptr;
    outHit.rigidbodyInstanceId = body ? body->GetInstanceId() : outHit.colliderInstanceId;
    return true;
}

int PhysXRaycast::IntersectSegments(const RaycastSegment* segments, int count, RaycastSegmentHit* outHits,
                                    int layerMask, bool staticOnly)
{
    if (count <= 0 || !segments || !outHits)
        return 0;
    MinMaxAABB bounds = ComputeSegmentsBounds(segments, size_t(count));
    const Vector3f slack(kBoundsSlack, kBoundsSlack, kBoundsSlack);
    bounds.m_Min -= slack;
    bounds.m_Max += slack;

    TempBuffer<BatchScratch> scratch(1);
    if (!scratch.data)
        return 0;
    BatchScratch& batch = *scratch.data;
    // Main-thread writers (moving bodies, stepping) hold the scene
    // exclusively; every read of the scene below happens under this.
    // (A batch run from inside a main-thread writer already holds it.)
    std::shared_lock sceneLock(GetPhysicsSceneLock(), std::defer_lock);
    if (t_WriteDepth == 0)
        sceneLock.lock();
    PhysicsScene scene = GetMainScene();
    if (scene.isNull())
        return 0;
    const PhysicsBounds query{ToKit(bounds.m_Min), ToKit(bounds.m_Max)};
    const uint32_t found = scene.overlapAABBShapes(query, staticOnly ? kStaticShapes : kAllShapes, kMaxBatchShapes,
                                                   batch.shapes, uint32_t(layerMask), batch.worldBounds,
                                                   batch.userData);
    if (found == 0)
        return 0;
    batch.BeginBins(bounds);
    for (uint32_t s = 0; s < found; ++s)
    {
        const PhysicsBounds& world = batch.worldBounds[s];
        const Vector3f lo = FromKit(world.min), hi = FromKit(world.max);
        batch.boxes[s] = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f + slack);
        batch.reach[s] = LargestMagnitude(lo, hi);
        batch.AddToBins(s, lo - slack, hi + slack);
        // Triggers and shapes without a collider never give a hit: they
        // are not cast at all.
        const auto* collider = static_cast<Collider*>(batch.userData[s]);
        batch.colliders[s] = collider && !collider->GetIsTrigger() ? collider : nullptr;
    }

    int hits = 0;
    uint64_t candidates[BatchScratch::kMaskWords];
    for (int i = 0; i < count; ++i)
    {
        const RaycastSegment& segment = segments[i];
        MinMaxAABB own(segment.start, segment.start);
        own.Encapsulate(segment.end);
        batch.Candidates(own.m_Min - slack, own.m_Max + slack, candidates);
        bool nearAny = false;
        for (int word = 0; word < BatchScratch::kMaskWords && !nearAny; ++word)
            for (uint64_t bits = candidates[word]; bits && !nearAny; bits &= bits - 1)
                nearAny = IntersectAnyBox(own, &batch.boxes[word * 64 + std::countr_zero(bits)], 1);
        if (!nearAny)
            continue;
        const Vector3f delta = segment.end - segment.start;
        const float length = Magnitude(delta);
        if (!(length > kShortestSegment))
            continue;
        const Vector3f direction = delta / length;
        const Vector3f half = delta * 0.5f;
        const Vector3f absHalf(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z));
        const AABB segmentBox(segment.start + half, absHalf + slack);
        const float segmentReach = LargestMagnitude(segment.start, segment.end);
        const PhysicsRay ray{ToKit(segment.start), ToKit(direction)};

        bool kept = false;
        float keptDistanceSquared = 0;
        RaycastSegmentHit best;
        uint32_t bestShape = 0;
        // Ascending bits keep the scene query's order, so that equally near
        // hits resolve as they always have: to the earlier shape.
        for (int word = 0; word < BatchScratch::kMaskWords; ++word)
            for (uint64_t bits = candidates[word]; bits; bits &= bits - 1)
            {
                const uint32_t s = uint32_t(word * 64 + std::countr_zero(bits));
                const Collider* collider = batch.colliders[s];
                if (!collider || !BoxesOverlap(segmentBox, batch.boxes[s]) ||
                    !SegmentNearBox(segmentBox.m_Center, half, absHalf, batch.boxes[s],
                                    kCastSlack + kCastSlackPerMetre * std::max(segmentReach, batch.reach[s])))
                    continue;
                PhysicsRaycastHit hit;
                bool didHit;
                {
                    std::lock_guard shapeLock(m_ShapeCastLock);
                    didHit = batch.shapes[s].raycast(ray, length, kRaycastImpact | kRaycastNormal, hit, true);
                }
                if (!didHit)
                    continue;
                const Vector3f point = FromKit(hit.worldImpact);
                const float distanceSquared = SqrMagnitude(point - segment.start);
                if (kept && distanceSquared >= keptDistanceSquared)
                    continue;
                kept = true;
                keptDistanceSquared = distanceSquared;
                best.segmentIndex = i;
                best.point = point;
                best.normal = FromKit(hit.worldNormal);
                best.colliderInstanceId = collider->GetInstanceId();
                bestShape = s;
            }
        if (!kept)
            continue;
        // Its body is looked up once, for the hit that stays.
        best.rigidbodyInstanceId = RigidbodyIdOr(batch.shapes[bestShape], best.colliderInstanceId);
        outHits[hits++] = best;
    }
    return hits;
}

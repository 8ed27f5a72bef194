// Scene and shape queries: closest ray hits, sphere and box overlaps, and
// the exact sphere test of one shape.
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsInternal.h"
#include "Kits/Physics/PhysicsKitMessages.h"

using namespace PhysicsKit;

namespace
{
/// Rays longer than this are cut to the scene's bounds before the cast.
constexpr float kLongRay = 1000.0f;

bool KindWanted(const ActorCore& actor, uint32_t shapesType)
{
    return (actor.dynamic ? shapesType & kDynamicShapes : shapesType & kStaticShapes) != 0;
}

/// The shapes a Bullet object stands for: a trigger object its one shape,
/// an actor's object its solid shapes.
template <class Visit>
void ForEachShapeOfObject(const btCollisionObject* object, Visit visit)
{
    if (ShapeCore* trigger = TriggerShapeOfObject(object))
    {
        visit(*trigger);
        return;
    }
    if (ActorCore* actor = ActorOfObject(object))
        for (ShapeCore* shape : actor->solid)
            visit(*shape);
}

/// Cuts [0, length] of the ray to the box; false when it misses the box.
bool ClipRay(const btVector3& origin, const btVector3& direction, const btVector3& min, const btVector3& max,
             float& inOutLength)
{
    float enter = 0, exit = inOutLength;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(direction[axis]) < 1e-12f)
        {
            if (origin[axis] < min[axis] || origin[axis] > max[axis])
                return false;
            continue;
        }
        float t0 = (min[axis] - origin[axis]) / direction[axis];
        float t1 = (max[axis] - origin[axis]) / direction[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        exit = std::min(exit, t1);
        if (enter > exit)
            return false;
    }
    inOutLength = exit;
    return true;
}

/// Closest hit of one Bullet shape, with the triangle it hit.
struct ShapeRayResult : btCollisionWorld::RayResultCallback
{
    btVector3 normal;
    bool normalInWorld = true;
    int triangle = 0;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        m_closestHitFraction = result.m_hitFraction;
        m_collisionObject = result.m_collisionObject;
        normal = result.m_hitNormalLocal;
        normalInWorld = normalInWorldSpace;
        triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : 0;
        return result.m_hitFraction;
    }
};

/// Where a shape sits in the world, read from Bullet's objects where they
/// hold it already (a trigger's object, a single-shape actor's body).
btTransform CastTransform(const ShapeCore& shape, const btCollisionObject*& outObject)
{
    if (shape.triggerObject)
    {
        outObject = shape.triggerObject.get();
        return outObject->getWorldTransform();
    }
    outObject = shape.actor->body.get();
    if (outObject->getCollisionShape() == shape.bt.get())
        return outObject->getWorldTransform();
    return ShapeWorldTransform(shape);
}

// --- Exact casts ---
//
// Bullet casts rays at convex shapes by iterating a convex cast to its
// tolerance: on spheres and capsules it stops millimetres short with normals
// degrees off, near a box's edges centimetres outside it, and a hull's
// margin pads it. Spheres, boxes, capsules and hulls have closed forms,
// solved here in the shape's frame and in double. A ray that starts inside a solid does not
// see its surface, as with Bullet's casts.

struct DVec
{
    double x = 0, y = 0, z = 0;
    DVec() = default;
    DVec(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
    explicit DVec(const btVector3& v) : x(v.x()), y(v.y()), z(v.z()) {}
    DVec operator+(const DVec& o) const { return {x + o.x, y + o.y, z + o.z}; }
    DVec operator-(const DVec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    DVec operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const DVec& o) const { return x * o.x + y * o.y + z * o.z; }
    DVec cross(const DVec& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    btVector3 bt() const { return btVector3(btScalar(x), btScalar(y), btScalar(z)); }
};

/// The first t >= 0 at which o + t d enters the sphere (centre, radius); the
/// origin lies outside it. False when the line passes it by or it lies behind.
bool EnterSphere(const DVec& o, const DVec& d, const DVec& centre, double radius, double& outT)
{
    const DVec m = o - centre;
    const double a = d.dot(d), b = m.dot(d), c = m.dot(m) - radius * radius;
    if (b >= 0)
        return false;
    const double discriminant = b * b - a * c;
    if (discriminant < 0)
        return false;
    // c / (-b + sqrt) is the smaller root without the cancellation of
    // (-b - sqrt) / a.
    outT = c / (-b + std::sqrt(discriminant));
    return true;
}

/// Ray against a sphere at the origin of the shape's frame.
bool CastSphereExactly(const DVec& o, const DVec& d, double radius, double& outT, DVec& outNormal)
{
    if (o.dot(o) <= radius * radius || !EnterSphere(o, d, DVec(), radius, outT) || outT > 1)
        return false;
    outNormal = o + d * outT;
    return true;
}

/// Ray against a capsule round the segment from -halfHeight to halfHeight
/// on `axis`: the earliest entry into its side or either cap's sphere (the
/// entry into a union of solids that the origin lies outside).
bool CastCapsuleExactly(const DVec& o, const DVec& d, int axis, double radius, double halfHeight, double& outT,
                        DVec& outNormal)
{
    auto onAxis = [&](double along) {
        DVec point;
        (axis == 0 ? point.x : axis == 1 ? point.y : point.z) = along;
        return point;
    };
    const DVec nearest = onAxis(std::clamp(o[axis], -halfHeight, halfHeight));
    if ((o - nearest).dot(o - nearest) <= radius * radius)
        return false;
    bool found = false;
    double best = 0;
    DVec bestNormal;
    // The side: the infinite cylinder, met where the segment spans.
    const DVec oSide = o - onAxis(o[axis]), dSide = d - onAxis(d[axis]);
    const double a = dSide.dot(dSide), b = oSide.dot(dSide), c = oSide.dot(oSide) - radius * radius;
    if (a > 0 && c > 0 && b < 0)
    {
        const double discriminant = b * b - a * c;
        if (discriminant >= 0)
        {
            const double t = c / (-b + std::sqrt(discriminant));
            const double along = o[axis] + d[axis] * t;
            if (along >= -halfHeight && along <= halfHeight)
            {
                found = true;
                best = t;
                bestNormal = oSide + dSide * t;
            }
        }
    }
    for (const double end : {-halfHeight, halfHeight})
    {
        const DVec centre = onAxis(end);
        double t;
        if (EnterSphere(o, d, centre, radius, t) && (!found || t < best))
        {
            found = true;
            best = t;
            bestNormal = o + d * t - centre;
        }
    }
    if (!found || best > 1)
        return false;
    outT = best;
    outNormal = bestNormal;
    return true;
}

/// Ray against a box of the half extents round the origin: the slabs of its
/// three axes; the normal is that of the face where it enters.
bool CastBoxExactly(const DVec& o, const DVec& d, const DVec& half, double& outT, DVec& outNormal)
{
    double enter = -1, exit = 1;
    int enterAxis = -1;
    double enterSign = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        const double origin = o[axis], along = d[axis], extent = half[axis];
        if (along == 0)
        {
            if (origin < -extent || origin > extent)
                return false;
            continue;
        }
        // The face the ray meets first on this axis, and the one it leaves by.
        const double nearFace = along > 0 ? -extent : extent;
        const double t0 = (nearFace - origin) / along, t1 = (-nearFace - origin) / along;
        if (t0 > enter)
        {
            enter = t0;
            enterAxis = axis;
            enterSign = along > 0 ? -1 : 1;
        }
        exit = std::min(exit, t1);
        if (enter > exit)
            return false;
    }
    if (enter < 0 || enterAxis < 0)
        return false;
    outT = enter;
    outNormal = DVec();
    (enterAxis == 0 ? outNormal.x : enterAxis == 1 ? outNormal.y : outNormal.z) = enterSign;
    return true;
}

/// Ray against a convex hull, clipped by the planes of its outward
/// triangles; the normal is that of the plane where it enters.
bool CastHullExactly(const DVec& o, const DVec& d, const ConvexMeshCore& hull, double& outT, DVec& outNormal)
{
    double enter = -1, exit = 1;
    DVec enterNormal;
    for (size_t i = 0; i + 2 < hull.triangles.size(); i += 3)
    {
        const DVec p0(hull.vertices[hull.triangles[i]]);
        const DVec p1(hull.vertices[hull.triangles[i + 1]]);
        const DVec p2(hull.vertices[hull.triangles[i + 2]]);
        DVec normal = (p1 - p0).cross(p2 - p0);
        const double length = std::sqrt(normal.dot(normal));
        if (!(length > 0))
            continue;
        normal = normal * (1 / length);
        const double outside = (o - p0).dot(normal); // > 0: the origin is outside the plane
        const double along = d.dot(normal);
        if (along == 0)
        {
            if (outside > 0)
                return false;
            continue;
        }
        const double t = -outside / along;
        if (along < 0)
        {
            if (t > enter)
            {
                enter = t;
                enterNormal = normal;
            }
        }
        else
            exit = std::min(exit, t);
        if (enter > exit)
            return false;
    }
    // No plane entered ahead of the origin: it starts inside.
    if (enter < 0)
        return false;
    outT = enter;
    outNormal = enterNormal;
    return true;
}

enum class ExactCast
{
    NotExact, // left to Bullet
    Miss,
    Hit,
};

ExactCast CastExactly(const ShapeCore& shape, const btTransform& world, const btVector3& from, const btVector3& to,
                      btScalar& outFraction, btVector3& outNormal)
{
    if (shape.type != kShapeSphere && shape.type != kShapeBox && shape.type != kShapeCapsule &&
        !(shape.type == kShapeConvex && shape.convex))
        return ExactCast::NotExact;
    // Into the shape's frame in double: far from the origin, float loses
    // the millimetres a small shape is made of.
    const btMatrix3x3& basis = world.getBasis();
    const DVec centre(world.getOrigin());
    auto toLocal = [&](const DVec& v) {
        return DVec(basis[0][0] * v.x + basis[1][0] * v.y + basis[2][0] * v.z,
                    basis[0][1] * v.x + basis[1][1] * v.y + basis[2][1] * v.z,
                    basis[0][2] * v.x + basis[1][2] * v.y + basis[2][2] * v.z);
    };
    const DVec o = toLocal(DVec(from) - centre), d = toLocal(DVec(to) - DVec(from));
    double t = 0;
    DVec normal;
    bool hit;
    if (shape.type == kShapeSphere)
        hit = CastSphereExactly(o, d, static_cast<const btSphereShape&>(*shape.bt).getRadius(), t, normal);
    else if (shape.type == kShapeBox)
        hit = CastBoxExactly(o, d, DVec(static_cast<const btBoxShape&>(*shape.bt).getHalfExtentsWithMargin()), t,
                             normal);
    else if (shape.type == kShapeCapsule)
    {
        const auto& capsule = static_cast<const btCapsuleShape&>(*shape.bt);
        hit = CastCapsuleExactly(o, d, capsule.getUpAxis(), capsule.getRadius(), capsule.getHalfHeight(), t, normal);
    }
    else
        hit = CastHullExactly(o, d, *shape.convex, t, normal);
    if (!hit)
        return ExactCast::Miss;
    const double length = std::sqrt(normal.dot(normal));
    if (!(length > 0))
        return ExactCast::Miss;
    outFraction = btScalar(t);
    outNormal = world.getBasis() * (normal * (1 / length)).bt();
    return ExactCast::Hit;
}

/// Casts a ray against one kit shape; fraction in [0, 1] of from..to (given
/// as transforms, made once per ray).
bool CastShapeAt(const ShapeCore& shape, const btCollisionObject* object, const btTransform& world,
                 const btTransform& from, const btTransform& to, btScalar& outFraction, btVector3& outNormal,
                 int& outTriangle)
{
    switch (CastExactly(shape, world, from.getOrigin(), to.getOrigin(), outFraction, outNormal))
    {
    case ExactCast::Hit: outTriangle = 0; return true;
    case ExactCast::Miss: return false;
    case ExactCast::NotExact: break;
    }
    ShapeRayResult result;
    btCollisionWorld::rayTestSingle(from, to, const_cast<btCollisionObject*>(object), shape.bt.get(), world, result);
    if (!result.hasHit())
        return false;
    outFraction = result.m_closestHitFraction;
    outNormal = result.normal;
    if (!result.normalInWorld)
        outNormal = world.getBasis() * outNormal;
    outNormal.safeNormalize();
    outTriangle = result.triangle;
    return true;
}

bool CastShape(const ShapeCore& shape, const btTransform& from, const btTransform& to, btScalar& outFraction,
               btVector3& outNormal, int& outTriangle)
{
    const btCollisionObject* object;
    const btTransform world = CastTransform(shape, object);
    return CastShapeAt(shape, object, world, from, to, outFraction, outNormal, outTriangle);
}

/// Barycentric (u, v) of a point in triangle `index` of a mesh (shape frame).
void MeshBarycentric(const ShapeCore& shape, int index, const btVector3& worldPoint, float& u, float& v)
{
    u = v = 0;
    if (!shape.mesh || index < 0 || size_t(index) * 3 + 2 >= shape.mesh->indices.size())
        return;
    const btVector3 local = ShapeWorldTransform(shape).invXform(worldPoint);
    const float* vertices = shape.mesh->vertices.data();
    const int32_t* tri = &shape.mesh->indices[size_t(index) * 3];
    const btVector3 p0(vertices[tri[0] * 3], vertices[tri[0] * 3 + 1], vertices[tri[0] * 3 + 2]);
    const btVector3 p1(vertices[tri[1] * 3], vertices[tri[1] * 3 + 1], vertices[tri[1] * 3 + 2]);
    const btVector3 p2(vertices[tri[2] * 3], vertices[tri[2] * 3 + 1], vertices[tri[2] * 3 + 2]);
    const btVector3 e1 = p1 - p0, e2 = p2 - p0, d = local - p0;
    const float d11 = e1.dot(e1), d12 = e1.dot(e2), d22 = e2.dot(e2);
    const float d1 = d.dot(e1), d2 = d.dot(e2);
    const float denominator = d11 * d22 - d12 * d12;
    if (std::fabs(denominator) < 1e-20f)
        return;
    u = (d22 * d1 - d12 * d2) / denominator;
    v = (d11 * d2 - d12 * d1) / denominator;
}

void FillHit(const ShapeCore& shape, const btVector3& origin, const btVector3& direction, float length,
             btScalar fraction, const btVector3& normal, int triangle, uint32_t hints, PhysicsRaycastHit& out)
{
    out = PhysicsRaycastHit{};
    static_cast<PhysicsHandle&>(out.shape) = shape.handle;
    out.distance = fraction * length;
    const btVector3 point = origin + direction * out.distance;
    out.worldImpact = FromBt(point);
    out.worldNormal = FromBt(normal);
    const bool meshLike = shape.type == kShapeTriangleMesh || shape.type == kShapeHeightField;
    if ((hints & kRaycastFaceIndex) && meshLike)
        out.faceID = uint32_t(triangle);
    if ((hints & kRaycastUV) && shape.type == kShapeTriangleMesh)
        MeshBarycentric(shape, triangle, point, out.u, out.v);
    out.flags = hints & (kRaycastShape | kRaycastImpact | kRaycastNormal | kRaycastFaceIndex | kRaycastDistance |
                         kRaycastUV);
}

bool ValidRay(PhysicsSDKCore* core, const PhysicsRay& ray, float maxDist, const char* function)
{
    const bool valid = IsFinite(ray.origin) && IsFinite(ray.direction) && !std::isnan(maxDist) && maxDist >= 0 &&
                       ToBt(ray.direction).length2() > 0;
    if (!valid)
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, function);
    return valid;
}

struct ClosestRayCallback : btBroadphaseRayCallback
{
    uint32_t shapesType = 0, groups = 0;
    btVector3 from, to;
    btTransform fromTransform, toTransform;
    const ShapeCore* best = nullptr;
    btScalar bestFraction = 1;
    btVector3 bestNormal;
    int bestTriangle = 0;

    bool process(const btBroadphaseProxy* proxy) override
    {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const ActorCore* actor = ActorOfObject(object);
        if (!actor || !KindWanted(*actor, shapesType))
            return true;
        ForEachShapeOfObject(object, [&](const ShapeCore& shape) {
            if ((shape.flags & kShapeDisableRaycasting) || !((groups >> shape.group) & 1))
                return;
            btScalar fraction;
            btVector3 normal;
            int triangle;
            if (CastShape(shape, fromTransform, toTransform, fraction, normal, triangle) && fraction < bestFraction)
            {
                best = &shape;
                bestFraction = fraction;
                bestNormal = normal;
                bestTriangle = triangle;
            }
        });
        return true;
    }
};

struct CollectCallback : btBroadphaseAabbCallback
{
    uint32_t shapesType = 0, groups = 0;
    btVector3 min, max;
    const btVector3* sphereCenter = nullptr;
    float sphereRadius = 0;
    std::vector<PhysicsShape> found;
    std::vector<PhysicsBounds>* foundBounds = nullptr;
    std::vector<void*>* foundUserData = nullptr;

    bool process(const btBroadphaseProxy* proxy) override
    {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const ActorCore* actor = ActorOfObject(object);
        if (!actor || !KindWanted(*actor, shapesType))
            return true;
        ForEachShapeOfObject(object, [&](const ShapeCore& shape) {
            if (!((groups >> shape.group) & 1))
                return;
            btVector3 shapeMin, shapeMax;
            shape.bt->getAabb(ShapeWorldTransform(shape), shapeMin, shapeMax);
            if (sphereCenter)
            {
                // The sphere against the shape's bounds.
                btVector3 closest = *sphereCenter;
                closest.setMax(shapeMin);
                closest.setMin(shapeMax);
                if ((closest - *sphereCenter).length2() > sphereRadius * sphereRadius)
                    return;
            }
            else if (!TestAabbAgainstAabb2(min, max, shapeMin, shapeMax))
                return;
            PhysicsShape handle;
            static_cast<PhysicsHandle&>(handle) = shape.handle;
            found.push_back(handle);
            if (foundBounds)
                foundBounds->push_back(PhysicsBounds{FromBt(shapeMin), FromBt(shapeMax)});
            if (foundUserData)
                foundUserData->push_back(shape.userData);
        });
        return true;
    }
};
} // namespace

PhysicsShape PhysicsScene::raycastClosestShape(const PhysicsRay& ray, uint32_t shapesType, PhysicsRaycastHit& outHit,
                                               uint32_t groups, float maxDist, uint32_t hintFlags) const
{
    PhysicsShape result;
    outHit = PhysicsRaycastHit{};
    SceneCore* scene = ResolveScene(*this, "raycastClosestShape");
    if (!scene || !ValidRay(core, ray, maxDist, "raycastClosestShape"))
        return result;
    const btVector3 origin = ToBt(ray.origin);
    const btVector3 direction = ToBt(ray.direction).normalized();
    // Single precision cannot square a ray of 3.4e38 metres: a long ray is
    // cut to the scene's bounds first (which also keeps its hit fraction
    // precise).
    float length = std::min(maxDist, kLargestRayLength);
    if (length > kLongRay)
    {
        btVector3 sceneMin, sceneMax;
        scene->broadphase->getBroadphaseAabb(sceneMin, sceneMax);
        const btVector3 slack(1, 1, 1);
        if (!ClipRay(origin, direction, sceneMin - slack, sceneMax + slack, length))
            return result;
    }
    if (length <= 0)
        return result;
    ClosestRayCallback callback;
    callback.shapesType = shapesType;
    callback.groups = groups;
    callback.from = origin;
    callback.to = origin + direction * length;
    callback.fromTransform = btTransform(btMatrix3x3::getIdentity(), callback.from);
    callback.toTransform = btTransform(btMatrix3x3::getIdentity(), callback.to);
    const btVector3 delta = callback.to - callback.from;
    for (int axis = 0; axis < 3; ++axis)
        callback.m_rayDirectionInverse[axis] = direction[axis] == 0 ? BT_LARGE_FLOAT : 1 / direction[axis];
    callback.m_signs[0] = callback.m_rayDirectionInverse[0] < 0;
    callback.m_signs[1] = callback.m_rayDirectionInverse[1] < 0;
    callback.m_signs[2] = callback.m_rayDirectionInverse[2] < 0;
    callback.m_lambda_max = direction.dot(delta);
    scene->broadphase->rayTest(callback.from, callback.to, callback);
    if (!callback.best)
        return result;
    FillHit(*callback.best, origin, direction, length, callback.bestFraction, callback.bestNormal,
            callback.bestTriangle, hintFlags, outHit);
    return outHit.shape;
}

uint32_t PhysicsScene::overlapSphereShapes(const PhysicsSphere& sphere, uint32_t shapesType,
                                           PhysicsShapeReport& report, uint32_t groups) const
{
    SceneCore* scene = ResolveScene(*this, "overlapSphereShapes");
    if (!scene)
        return 0;
    if (!IsFinite(sphere.center) || !std::isfinite(sphere.radius) || sphere.radius < 0)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "overlapSphereShapes");
        return 0;
    }
    const btVector3 center = ToBt(sphere.center);
    const btVector3 extent(sphere.radius, sphere.radius, sphere.radius);
    CollectCallback callback;
    callback.shapesType = shapesType;
    callback.groups = groups;
    callback.sphereCenter = &center;
    callback.sphereRadius = sphere.radius;
    scene->broadphase->aabbTest(center - extent, center + extent, callback);
    uint32_t reported = 0;
    for (size_t first = 0; first < callback.found.size(); first += kOverlapBatchSize)
    {
        const uint32_t count = uint32_t(std::min<size_t>(kOverlapBatchSize, callback.found.size() - first));
        reported += count;
        if (!report.onEvent(count, &callback.found[first]))
            break;
    }
    return reported;
}

uint32_t PhysicsScene::overlapAABBShapes(const PhysicsBounds& bounds, uint32_t shapesType, uint32_t maxShapes,
                                         PhysicsShape* outShapes, uint32_t groups, PhysicsBounds* outBounds,
                                         void** outUserData) const
{
    SceneCore* scene = ResolveScene(*this, "overlapAABBShapes");
    if (!scene)
        return 0;
    if (!IsFinite(bounds.min) || !IsFinite(bounds.max) || (maxShapes && !outShapes))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "overlapAABBShapes");
        return 0;
    }
    CollectCallback callback;
    callback.shapesType = shapesType;
    callback.groups = groups;
    callback.min = ToBt(bounds.min);
    callback.max = ToBt(bounds.max);
    // Room for a full answer up front: growing both lists shape by shape
    // was a large part of a batch query.
    const size_t expected = std::min<size_t>(maxShapes, 1024);
    callback.found.reserve(expected);
    std::vector<PhysicsBounds> shapeBounds;
    if (outBounds)
    {
        shapeBounds.reserve(expected);
        callback.foundBounds = &shapeBounds;
    }
    std::vector<void*> shapeUserData;
    if (outUserData)
    {
        shapeUserData.reserve(expected);
        callback.foundUserData = &shapeUserData;
    }
    scene->broadphase->aabbTest(callback.min, callback.max, callback);
    const uint32_t count = uint32_t(std::min<size_t>(maxShapes, callback.found.size()));
    std::copy(callback.found.begin(), callback.found.begin() + count, outShapes);
    if (outBounds)
        std::copy(shapeBounds.begin(), shapeBounds.begin() + count, outBounds);
    if (outUserData)
        std::copy(shapeUserData.begin(), shapeUserData.begin() + count, outUserData);
    return count;
}

// --- One shape ---

bool PhysicsShape::raycast(const PhysicsRay& ray, float maxDist, uint32_t hintFlags, PhysicsRaycastHit& outHit,
                           bool) const
{
    outHit = PhysicsRaycastHit{};
    ShapeCore* shape = ResolveShape(*this, "raycast");
    if (!shape || !ValidRay(core, ray, maxDist, "raycast"))
        return false;
    const btVector3 origin = ToBt(ray.origin);
    const btVector3 direction = ToBt(ray.direction).normalized();
    // One world transform serves the clipping box and the cast.
    const btCollisionObject* object;
    const btTransform world = CastTransform(*shape, object);
    btVector3 min, max;
    shape->bt->getAabb(world, min, max);
    const btVector3 slack(1, 1, 1);
    float length = std::min(maxDist, kLargestRayLength);
    if (!ClipRay(origin, direction, min - slack, max + slack, length) || length <= 0)
        return false;
    btScalar fraction;
    btVector3 normal;
    int triangle;
    if (!CastShapeAt(*shape, object, world, btTransform(btMatrix3x3::getIdentity(), origin),
                     btTransform(btMatrix3x3::getIdentity(), origin + direction * length), fraction, normal,
                     triangle))
        return false;
    // One shape: its closest hit is also its first.
    FillHit(*shape, origin, direction, length, fraction, normal, triangle, hintFlags, outHit);
    return true;
}

namespace
{
btVector3 ClosestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c)
{
    // Voronoi regions of the triangle (Ericson, Real-Time Collision Detection 5.1.5).
    const btVector3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const btVector3 bp = p - b;
    const float d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const btVector3 cp = p - c;
    const float d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float denominator = 1 / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}

struct SphereTriangleCallback : btTriangleCallback
{
    btVector3 center;
    float radius = 0;
    bool hit = false;
    void processTriangle(btVector3* triangle, int, int) override
    {
        if (!hit && (ClosestOnTriangle(center, triangle[0], triangle[1], triangle[2]) - center).length2() <=
                        radius * radius)
            hit = true;
    }
};
} // namespace

bool PhysicsShape::checkOverlapSphere(const PhysicsSphere& sphere) const
{
    ShapeCore* shape = ResolveShape(*this, "checkOverlapSphere");
    if (!shape)
        return false;
    if (!IsFinite(sphere.center) || !std::isfinite(sphere.radius) || sphere.radius < 0)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "checkOverlapSphere");
        return false;
    }
    const btTransform world = ShapeWorldTransform(*shape);
    if (shape->bt->isConvex())
    {
        btGjkEpaSolver2::sResults results;
        const btScalar distance = btGjkEpaSolver2::SignedDistance(ToBt(sphere.center), sphere.radius,
                                                                  static_cast<const btConvexShape*>(shape->bt.get()),
                                                                  world, results);
        return distance <= 0;
    }
    // Meshes and height fields: the triangles near the sphere, in the shape's frame.
    SphereTriangleCallback callback;
    callback.center = world.invXform(ToBt(sphere.center));
    callback.radius = sphere.radius;
    const btVector3 extent(sphere.radius, sphere.radius, sphere.radius);
    static_cast<btConcaveShape*>(shape->bt.get())
        ->processAllTriangles(&callback, callback.center - extent, callback.center + extent);
    return callback.hit;
}

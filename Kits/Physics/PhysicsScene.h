#pragma once
// PhysicsScene: one simulated world. Actors, materials, collision filtering,
// reports and queries belong to a scene.
#include <cstdint>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Kits/Physics/PhysicsTypes.h"

class PhysicsActor;
class PhysicsCloth;
struct PhysicsClothDesc;
class PhysicsJoint;
class PhysicsMaterial;
class PhysicsShapeReport;
class PhysicsTriggerReport;
class PhysicsContactReport;
class PhysicsUserNotify;
struct PhysicsActorDesc;
struct PhysicsRevoluteJointDesc;
struct PhysicsDistanceJointDesc;
struct PhysicsSixAxisJointDesc;
struct PhysicsMaterialDesc;

class PhysicsScene : public PhysicsHandle
{
public:
    void setGravity(const PhysicsVec3& gravity);
    PhysicsVec3 getGravity() const;
    /// method: kTimeStepVariable advances exactly the time simulate() gets, in
    /// ceil(dt / maxTimestep) equal steps, at most maxIterations of them;
    /// kTimeStepFixed steps maxTimestep at a time and keeps the rest.
    void setTiming(float maxTimestep, uint32_t maxIterations, uint32_t method);
    void getTiming(float& outMaxTimestep, uint32_t& outMaxIterations, uint32_t& outMethod) const;

    /// Steps the scene. A dt of 0 runs the narrow phase and builds the reports,
    /// and moves nothing.
    void simulate(float dt);
    /// Kept for the caller's flow; the kit has no command queue.
    void flushStream();
    /// Delivers the reports of the last simulate(); false when none was run.
    /// The kit steps synchronously, so blocking changes nothing.
    bool fetchResults(bool block = true);
    /// Brings world bounds up to date without stepping.
    void flushCaches();

    PhysicsActor createActor(const PhysicsActorDesc& desc);
    void releaseActor(PhysicsActor& actor);
    uint32_t getNbActors() const;
    /// The most actors the scene holds: createActor refuses (null, with an
    /// error) past it. Unlimited by default.
    void setMaxActors(uint32_t count);
    uint32_t getNbStaticShapes() const;
    uint32_t getNbDynamicShapes() const;
    uint32_t getNbJoints() const;

    // --- Joints (PhysicsJoint.cpp) ---
    /// Null, without a message, when the descriptor is invalid or names an
    /// actor of another scene or a released one.
    PhysicsJoint createJoint(const PhysicsRevoluteJointDesc& desc);
    PhysicsJoint createJoint(const PhysicsDistanceJointDesc& desc);
    PhysicsJoint createJoint(const PhysicsSixAxisJointDesc& desc);
    void releaseJoint(PhysicsJoint& joint);

    // --- Cloths (PhysicsCloth.cpp) ---
    /// Null (with an error) for an invalid descriptor.
    PhysicsCloth createCloth(const PhysicsClothDesc& desc);
    void releaseCloth(PhysicsCloth& cloth);
    uint32_t getNbCloths() const;
    /// The scene's cloths in creation order; index past the end: null.
    PhysicsCloth getCloth(uint32_t index) const;

    /// Null (with an error) for an invalid descriptor or a full table.
    PhysicsMaterial createMaterial(const PhysicsMaterialDesc& desc);
    /// Material 0 cannot be released; shapes with a released index use it.
    void releaseMaterial(PhysicsMaterial& material);
    /// Null for an index that holds no material.
    PhysicsMaterial getMaterialFromIndex(uint16_t index) const;
    /// One more than the highest index in use.
    uint16_t getHighestMaterialIndex() const;

    /// Contact events reported for actors of these two groups (symmetric).
    void setActorGroupPairFlags(uint16_t group0, uint16_t group1, uint32_t flags);
    uint32_t getActorGroupPairFlags(uint16_t group0, uint16_t group1) const;
    /// Whether shapes of the two groups collide (symmetric); all do at first.
    void setGroupCollisionFlag(uint32_t group0, uint32_t group1, bool collide);
    bool getGroupCollisionFlag(uint32_t group0, uint32_t group1) const;
    /// kPairIgnore: the two shapes never collide nor trigger. Lost when either
    /// shape is released.
    void setShapePairFlags(PhysicsShape& shape0, PhysicsShape& shape1, uint32_t flags);
    uint32_t getShapePairFlags(PhysicsShape& shape0, PhysicsShape& shape1) const;

    void setUserTriggerReport(PhysicsTriggerReport* report);
    PhysicsTriggerReport* getUserTriggerReport() const;
    void setUserContactReport(PhysicsContactReport* report);
    PhysicsContactReport* getUserContactReport() const;
    /// Told of broken joints and of actors waking and falling asleep.
    void setUserNotify(PhysicsUserNotify* notify);
    PhysicsUserNotify* getUserNotify() const;

    /// The closest shape along the ray within maxDist among the given shape
    /// kinds (kStaticShapes, kDynamicShapes, kAllShapes) whose group bit is in
    /// `groups`; shapes with kShapeDisableRaycasting are skipped. Null on a
    /// miss. A maxDist past the scene's bounds is cut to them.
    PhysicsShape raycastClosestShape(const PhysicsRay& ray, uint32_t shapesType, PhysicsRaycastHit& outHit,
                                     uint32_t groups = 0xFFFFFFFF, float maxDist = 3.4028235e38f,
                                     uint32_t hintFlags = PhysicsKit::kRaycastAll) const;
    /// Shapes whose world bounds overlap the sphere, handed to `report` in
    /// batches; returns how many were reported.
    uint32_t overlapSphereShapes(const PhysicsSphere& sphere, uint32_t shapesType, PhysicsShapeReport& report,
                                 uint32_t groups = 0xFFFFFFFF) const;
    /// Shapes whose world bounds overlap the box, at most maxShapes of them;
    /// returns how many were written. With outBounds, each shape's world
    /// bounds (as `PhysicsShape::getWorldBounds` gives them) go beside it;
    /// with outUserData, its user data (as `PhysicsShape::getUserData`), read
    /// in the same pass instead of one handle look-up per shape.
    uint32_t overlapAABBShapes(const PhysicsBounds& bounds, uint32_t shapesType, uint32_t maxShapes,
                               PhysicsShape* outShapes, uint32_t groups = 0xFFFFFFFF,
                               PhysicsBounds* outBounds = nullptr, void** outUserData = nullptr) const;
};

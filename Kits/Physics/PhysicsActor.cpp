/*
 * Carries out an actor handle's calls on top of Bullet: each call resolves the handle to an
 * ActorCore, checks its arguments, then updates that record and, where needed, the Bullet body.
 * Two frames run through the code: callers see the actor's pose, while the Bullet body sits at the
 * centre of mass, with body = actor * massLocal. Changes to shapes, mass frame, collision filter
 * or the kinematic flag go through RebuildActorCollision, which takes the body out of the world
 * and enters it again. Damping, sleep thresholds, move targets and continuous forces are only
 * stored here. Getters on a handle that does not resolve return an empty or zero value.
 */
#include "Kits/Physics/PhysicsActor.h"

#include <BulletCollision/CollisionShapes/btEmptyShape.h>

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsInternal.h"
#include "Kits/Physics/PhysicsKitMessages.h"
#include "Kits/Physics/PhysicsMass.h"

using namespace PhysicsKit;

// --- Shared inside the kit ---

btTransform ActorWorldTransform(const ActorCore& actor)
{
    // Undoes the massLocal factor: with the centre of mass at (0, 1, 0) and an unrotated body at
    // (5, 3, 0), the actor is at (5, 2, 0).
    return ComposeTransforms(actor.body->getWorldTransform(), actor.massLocalInverse);
}

// Triggers are collision objects of their own, so moving the body does not move them. Call this
// after the body has its new transform.
void SyncTriggerObjects(ActorCore& actor)
{
    for (ShapeCore* shape : actor.shapes)
        if (shape->triggerObject)
            shape->triggerObject->setWorldTransform(ShapeWorldTransform(*shape));
}

// The body carries the union over its solid shapes: groups 1 and 3 give groupBits 2 + 8 = 10.
// Triggers get a fresh collidesWith but add nothing to the body, so an actor with only triggers
// ends with both masks 0. Groups must stay below 32 for the shift.
void RefreshActorFilter(ActorCore& actor)
{
    actor.groupBits = 0;
    actor.collideMask = 0;
    for (ShapeCore* shape : actor.shapes)
    {
        shape->collidesWith = actor.scene->groupCollision[shape->group];
        if (shape->isSolid())
        {
            actor.groupBits |= 1u << shape->group;
            actor.collideMask |= shape->collidesWith;
        }
    }
}

namespace
{
// Compares exactly, without tolerance. A pose that is off by rounding only costs a compound
// wrapper in RebuildActorCollision; the result is still right.
bool IsIdentity(const btTransform& t)
{
    const btMatrix3x3& b = t.getBasis();
    return t.getOrigin() == btVector3(0, 0, 0) && b[0] == btVector3(1, 0, 0) && b[1] == btVector3(0, 1, 0) &&
           b[2] == btVector3(0, 0, 1);
}

/// Bullet's mass: a kinematic body is infinitely heavy to the solver.
void ApplyBulletMass(ActorCore& actor)
{
    btRigidBody& body = *actor.body;
    if (actor.isSimulated())
        body.setMassProps(actor.mass, actor.inertia);
    else
        body.setMassProps(0, btVector3(0, 0, 0));
    int flags = body.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    // Bullet's setMassProps marks a body of zero mass static. A kinematic actor has just been
    // given zero mass, so the static flag must come off here or Bullet would treat it as immovable
    // scenery.
    if (actor.dynamic)
    {
        flags &= ~btCollisionObject::CF_STATIC_OBJECT;
        flags = actor.isKinematic() ? flags | btCollisionObject::CF_KINEMATIC_OBJECT
                                    : flags & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    body.setCollisionFlags(flags);
    // Recomputes the world-space inverse inertia from the new values; Push reads it for impulses.
    body.updateInertiaTensor();
}

void ApplyBodyFlags(ActorCore& actor)
{
    btRigidBody& body = *actor.body;
    const uint32_t f = actor.bodyFlags;
    // A factor of 0 stops motion along that axis and 1 leaves it free.
    body.setLinearFactor(btVector3(f & kBodyFrozenPositionX ? 0 : 1, f & kBodyFrozenPositionY ? 0 : 1,
                                   f & kBodyFrozenPositionZ ? 0 : 1));
    body.setAngularFactor(btVector3(f & kBodyFrozenRotationX ? 0 : 1, f & kBodyFrozenRotationY ? 0 : 1,
                                    f & kBodyFrozenRotationZ ? 0 : 1));
    // Bullet's addRigidBody gives the world's gravity to any moving body without this flag, so
    // zeroing the gravity alone would be undone on the next rebuild.
    if (f & kBodyDisableGravity)
    {
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(btVector3(0, 0, 0));
    }
    else
    {
        body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(actor.scene->gravity);
    }
}

// Multiplies per axis: (3, 4, 5) with factor (1, 0, 1) gives (3, 0, 5).
btVector3 ZeroFrozen(const btVector3& v, const btVector3& factor)
{
    return v * factor;
}
} // namespace

void WakeActor(ActorCore& actor, float counter)
{
    if (!actor.dynamic)
        return;
    actor.sleeping = false;
    actor.wakeCounter = counter;
    // An awake body is kept from falling asleep by Bullet's own rule; sleep is tracked by the
    // actor's sleeping flag and wakeCounter instead.
    actor.body->forceActivationState(DISABLE_DEACTIVATION);
    actor.body->setDeactivationTime(0);
}

// Brings Bullet in line with the actor's current shapes, mass frame, filter and flags. It works
// for a body that is not in the world yet and leaves it in the world either way. The order
// matters: out of the world, new shape, mass and flags, in again, then activation state and
// triggers.
void RebuildActorCollision(ActorCore& actor)
{
    btDiscreteDynamicsWorld& world = *actor.scene->world;
    btRigidBody& body = *actor.body;
    if (actor.inWorld)
        world.removeRigidBody(&body);
    for (ShapeCore* shape : actor.shapes)
        if (shape->triggerObject)
        {
            // The world holds a bare pointer, so it must let go before reset destroys the object.
            world.removeCollisionObject(shape->triggerObject.get());
            shape->triggerObject.reset();
        }

    actor.solid.clear();
    for (ShapeCore* shape : actor.shapes)
        if (shape->isSolid())
            actor.solid.push_back(shape);

    // The old compound goes only after the body points at the new shape.
    std::unique_ptr<btCompoundShape> oldCompound = std::move(actor.compound);
    // Shape poses are relative to the actor, but Bullet places children relative to the centre of
    // mass. With that centre at (0, 1, 0), a shape at the actor's origin becomes a child at (0,
    // -1, 0).
    const btTransform toBody = actor.massLocal.inverse();
    // Three cases: no solid shape still needs some Bullet shape, so the empty one is used; a lone
    // shape that coincides with the body frame is used directly; all else needs a compound to hold
    // the offsets.
    if (actor.solid.empty())
        body.setCollisionShape(actor.empty.get());
    else if (actor.solid.size() == 1 &&
             IsIdentity(toBody * ToBt(actor.solid[0]->localPose) * actor.solid[0]->innerOffset))
        body.setCollisionShape(actor.solid[0]->bt.get());
    else
    {
        // The first argument turns on Bullet's bounding tree over the children: 9 shapes get one,
        // 8 are simply scanned.
        actor.compound = std::make_unique<btCompoundShape>(actor.solid.size() > 8, int(actor.solid.size()));
        for (ShapeCore* shape : actor.solid)
            actor.compound->addChildShape(toBody * ToBt(shape->localPose) * shape->innerOffset, shape->bt.get());
        body.setCollisionShape(actor.compound.get());
    }
    RefreshActorFilter(actor);
    actor.filterChanged = false;
    ApplyBulletMass(actor);
    // Comes after the mass, because Bullet turns gravity into a force using it, and before the
    // body is added, because adding reads the gravity flag.
    if (actor.dynamic)
        ApplyBodyFlags(actor);
    // Group and mask -1 have all bits set, so Bullet's plain mask test refuses no pair between
    // objects added this way.
    world.addRigidBody(&body, -1, -1);
    actor.inWorld = true;
    // Set after adding, since Bullet changes the activation state of static bodies as they enter.
    // A sleeping actor stays asleep through a rebuild, unless it is kinematic.
    if (actor.dynamic)
        body.forceActivationState(actor.sleeping && !actor.isKinematic() ? ISLAND_SLEEPING : DISABLE_DEACTIVATION);
    else
        body.forceActivationState(ISLAND_SLEEPING);

    for (ShapeCore* shape : actor.shapes)
    {
        if (!shape->isTrigger())
            continue;
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape->bt.get());
        object->setWorldTransform(ShapeWorldTransform(*shape));
        // Without contact response, overlaps are still detected but push nothing.
        object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                  btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK |
                                  (actor.dynamic ? btCollisionObject::CF_KINEMATIC_OBJECT
                                                 : btCollisionObject::CF_STATIC_OBJECT));
        // Leads from the Bullet object back to its shape, so the ShapeCore must outlive it.
        object->setUserPointer(shape);
        object->setUserIndex(kObjectTrigger);
        world.addCollisionObject(object.get(), -1, -1);
        object->forceActivationState(actor.dynamic ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
        // The shape now owns the object while the world keeps a bare pointer; whoever drops it
        // must first remove it from the world, as the start of this method and releaseShape do.
        shape->triggerObject = std::move(object);
    }
}

// However many filter changes were flagged since the last call, an actor is rebuilt at most once.
// The rebuild clears the actor's own flag; the scene's flag is cleared after the loop, because the
// loop reads it for each actor.
void ApplyFilterChanges(SceneCore& scene)
{
    // Bullet's broadphase asks the filter only when a pair first overlaps:
    // entering again drops the pairs the filter now refuses and finds the
    // ones it now admits.
    for (ActorCore* actor : scene.actors)
        if (scene.allFiltersChanged || actor->filterChanged)
            RebuildActorCollision(*actor);
    scene.allFiltersChanged = false;
}

/// A shape record from a valid descriptor; the caller rebuilds the actor.
ShapeCore* CreateShapeRecord(ActorCore& actor, const PhysicsShapeDesc& desc)
{
    PhysicsSDKCore* core = actor.handle.core;
    auto shape = std::make_unique<ShapeCore>();
    shape->actor = &actor;
    shape->type = desc.type;
    SetShapeLocalPose(*shape, desc.localPose);
    shape->flags = desc.shapeFlags;
    shape->group = desc.group;
    shape->materialIndex = uint16_t(desc.materialIndex);
    shape->density = desc.density;
    shape->userData = desc.userData;
    shape->dimensions = desc.dimensions;
    shape->radius = desc.radius;
    shape->height = desc.height;
    shape->meshFlags = desc.meshFlags;
    shape->heightScale = desc.heightScale;
    shape->rowScale = desc.rowScale;
    shape->columnScale = desc.columnScale;
    // Only the data that fits the shape's type is taken up, so the other pointers are not set
    // here.
    if (desc.type == kShapeWheel)
        shape->wheel.desc = desc.wheel;
    if (desc.type == kShapeConvex)
        shape->convex = core->convexMeshes.find(desc.convexMesh);
    if (desc.type == kShapeTriangleMesh)
        shape->mesh = core->triangleMeshes.find(desc.triangleMesh);
    if (desc.type == kShapeHeightField)
        shape->field = core->heightFields.find(desc.heightField);
    // The shape counts as one user of the shared mesh data. A lookup that found nothing leaves
    // null and takes no reference.
    if (shape->convex)
        shape->convex->references++;
    if (shape->mesh)
        shape->mesh->references++;
    if (shape->field)
        shape->field->references++;
    // Builds from the record, so dimensions, scales and mesh pointers must be filled in before
    // this.
    BuildBulletShape(*shape, core->parameters[kParamCollisionMargin]);
    shape->collidesWith = actor.scene->groupCollision[shape->group];
    shape->material = actor.scene->materialValues(shape->materialIndex);
    // The SDK's table takes ownership on the next line; the actor's list keeps only this bare
    // pointer.
    ShapeCore* raw = shape.get();
    core->shapes.add(core, std::move(shape));
    actor.shapes.push_back(raw);
    return raw;
}

/// Forgets the shape in the other shapes' ignore lists and the scene's
/// trigger pairs, then releases its record.
void DestroyShapeRecord(ShapeCore& shape)
{
    PhysicsSDKCore* core = shape.handle.core;
    // Ignore lists hold slot numbers, not pointers. One left behind in a partner, or in the
    // trigger pairs below, would refer to a shape that is gone. Partners that no longer exist are
    // skipped.
    for (uint32_t other : shape.ignoredSlots)
        if (ShapeCore* partner = core->shapes.at(other))
        {
            auto& list = partner->ignoredSlots;
            list.erase(std::remove(list.begin(), list.end(), shape.handle.slot), list.end());
        }
    const uint32_t slot = shape.handle.slot;
    std::erase_if(shape.actor->scene->triggering,
                  [slot](const std::pair<uint32_t, uint32_t>& pair) { return pair.first == slot || pair.second == slot; });
    // Comes after the trigger pairs, which are reached through the shape's actor. The table owns
    // the record, so the shape must not be touched once it is removed.
    ReleaseShapeRecord(shape);
    core->shapes.remove(shape.handle);
}

// Judges only the shape type. createShape combines it with isSimulated, so static and kinematic
// actors may carry these shapes.
bool MeshNeedsStaticActor(const PhysicsShapeDesc& desc)
{
    return desc.type == kShapeTriangleMesh || desc.type == kShapeHeightField;
}

// --- PhysicsActor ---

PhysicsScene PhysicsActor::getScene() const
{
    PhysicsScene scene;
    if (ActorCore* actor = ResolveActor(*this, "getScene"))
        static_cast<PhysicsHandle&>(scene) = actor->scene->handle;
    return scene;
}

bool PhysicsActor::isDynamic() const
{
    ActorCore* actor = ResolveActor(*this, "isDynamic");
    return actor && actor->dynamic;
}

void* PhysicsActor::getUserData() const
{
    ActorCore* actor = ResolveActor(*this, "getUserData");
    return actor ? actor->userData : nullptr;
}

void PhysicsActor::setUserData(void* userData)
{
    if (ActorCore* actor = ResolveActor(*this, "setUserData"))
        actor->userData = userData;
}

void PhysicsActor::setGroup(uint16_t group)
{
    // Only stored: the collision filter is built from the groups of the shapes, so no rebuild is
    // needed.
    if (ActorCore* actor = ResolveActor(*this, "setGroup"))
        actor->group = group;
}

uint16_t PhysicsActor::getGroup() const
{
    ActorCore* actor = ResolveActor(*this, "getGroup");
    return actor ? actor->group : 0;
}

PhysicsShape PhysicsActor::createShape(const PhysicsShapeDesc& desc)
{
    PhysicsShape result;
    ActorCore* actor = ResolveActor(*this, "createShape");
    if (!actor)
        return result;
    // All refusals come before the record is made, so a failed call changes nothing and returns an
    // empty handle.
    if (!desc.isValid())
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, "%s", PhysicsKitMessages::kInvalidShapeDesc);
        return result;
    }
    if (MeshNeedsStaticActor(desc) && actor->isSimulated())
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kMeshOnDynamicActor, "createShape");
        return result;
    }
    ShapeCore* shape = CreateShapeRecord(*actor, desc);
    RebuildActorCollision(*actor);
    static_cast<PhysicsHandle&>(result) = shape->handle;
    return result;
}

void PhysicsActor::releaseShape(PhysicsShape& handle)
{
    ActorCore* actor = ResolveActor(*this, "releaseShape");
    ShapeCore* shape = ResolveShape(handle, "releaseShape");
    if (!actor || !shape)
        return;
    // Both handles may be good and still not belong together; erasing a shape missing from this
    // actor's list would be undefined behaviour.
    if (shape->actor != actor)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidOperation, "%s", PhysicsKitMessages::kForeignShape);
        return;
    }
    // Taken off the list first, so that the rebuild below no longer sees it.
    actor->shapes.erase(std::find(actor->shapes.begin(), actor->shapes.end(), shape));
    // Bullet lets go of the shape (compound, trigger object) before it goes.
    std::unique_ptr<btCollisionShape> bt = std::move(shape->bt);
    // The rebuild only clears triggers of shapes still on the list, so this one is removed from
    // the world by hand. Both locals live until the method returns, past the rebuild that makes
    // the body drop the old shape.
    std::unique_ptr<btCollisionObject> trigger = std::move(shape->triggerObject);
    if (trigger)
        actor->scene->world->removeCollisionObject(trigger.get());
    RebuildActorCollision(*actor);
    DestroyShapeRecord(*shape);
    // Empties the caller's handle, since its shape no longer exists.
    handle = PhysicsShape();
}

uint32_t PhysicsActor::getNbShapes() const
{
    ActorCore* actor = ResolveActor(*this, "getNbShapes");
    return actor ? uint32_t(actor->shapes.size()) : 0;
}

// Indices follow the order of creation and move down when an earlier shape is released. An index
// past the end gives an empty handle and raises no error.
PhysicsShape PhysicsActor::getShape(uint32_t index) const
{
    PhysicsShape shape;
    ActorCore* actor = ResolveActor(*this, "getShape");
    if (actor && index < actor->shapes.size())
        static_cast<PhysicsHandle&>(shape) = actor->shapes[index]->handle;
    return shape;
}

// --- Poses ---

namespace
{
void SetActorPose(ActorCore& actor, const btTransform& pose)
{
    const btTransform bodyPose = pose * actor.massLocal;
    actor.body->setWorldTransform(bodyPose);
    // Without this Bullet would interpolate from the old place to the new one.
    actor.body->setInterpolationWorldTransform(bodyPose);
    // The callers have already checked their input, so this pose can serve as the last finite one.
    actor.lastFinite = bodyPose;
    SyncTriggerObjects(actor);
    if (actor.inWorld)
    {
        // Refreshes the bounds now, so the broadphase does not keep the old place until the next
        // step.
        actor.scene->world->updateSingleAabb(actor.body.get());
        for (ShapeCore* shape : actor.shapes)
            if (shape->triggerObject)
                actor.scene->world->updateSingleAabb(shape->triggerObject.get());
    }
    // Only a sleeping actor is woken; one that is awake keeps its current counter.
    if (actor.dynamic && actor.sleeping)
        WakeActor(actor, kDefaultWakeCounter);
}

// Takes the outcome of the caller's whole condition, not just finiteness: setMass also passes mass
// > 0. Returning it unchanged lets callers report and bail out in one expression.
bool CheckFinite(PhysicsSDKCore* core, bool finite, const char* function)
{
    if (!finite)
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, function);
    return finite;
}

// Gate for calls that make no sense on static actors. Kinematic actors pass, because they are
// dynamic too; a method that must exclude them checks for itself.
ActorCore* ResolveDynamic(const PhysicsHandle& handle, const char* function)
{
    ActorCore* actor = ResolveActor(handle, function);
    if (actor && !actor->dynamic)
    {
        VORNA_PHYSICS_ERROR(handle.core, kErrorInvalidOperation, PhysicsKitMessages::kWrongActorKind, function);
        return nullptr;
    }
    return actor;
}
} // namespace

// Takes effect at once, unlike moveGlobalPose, which only records a target.
void PhysicsActor::setGlobalPose(const PhysicsPose& pose)
{
    ActorCore* actor = ResolveActor(*this, "setGlobalPose");
    if (actor && CheckFinite(core, IsFinite(pose), "setGlobalPose"))
        SetActorPose(*actor, ToBt(pose));
}

PhysicsPose PhysicsActor::getGlobalPose() const
{
    ActorCore* actor = ResolveActor(*this, "getGlobalPose");
    return actor ? FromBt(ActorWorldTransform(*actor)) : PhysicsPose{};
}

void PhysicsActor::setGlobalPosition(const PhysicsVec3& position)
{
    ActorCore* actor = ResolveActor(*this, "setGlobalPosition");
    if (!actor || !CheckFinite(core, IsFinite(position), "setGlobalPosition"))
        return;
    // Starts from the present pose so the rotation is kept. The position is the actor's origin,
    // not its centre of mass.
    btTransform pose = ActorWorldTransform(*actor);
    pose.setOrigin(ToBt(position));
    SetActorPose(*actor, pose);
}

PhysicsVec3 PhysicsActor::getGlobalPosition() const
{
    ActorCore* actor = ResolveActor(*this, "getGlobalPosition");
    return actor ? FromBt(ActorWorldTransform(*actor).getOrigin()) : PhysicsVec3{};
}

// Turns the actor about its own origin, so an offset centre of mass swings to a new place.
void PhysicsActor::setGlobalOrientationQuat(const PhysicsQuat& rotation)
{
    ActorCore* actor = ResolveActor(*this, "setGlobalOrientationQuat");
    if (!actor || !CheckFinite(core, IsFinite(rotation), "setGlobalOrientationQuat"))
        return;
    btTransform pose = ActorWorldTransform(*actor);
    pose.setRotation(ToBt(rotation));
    SetActorPose(*actor, pose);
}

PhysicsQuat PhysicsActor::getGlobalOrientationQuat() const
{
    ActorCore* actor = ResolveActor(*this, "getGlobalOrientationQuat");
    return actor ? FromBt(ActorWorldTransform(*actor).getRotation()) : PhysicsQuat{};
}

namespace
{
// Nothing moves here; the body's transform is left as it is. A later target replaces an earlier
// one.
void SetTarget(ActorCore& actor, const btTransform& target)
{
    actor.target = target;
    actor.hasTarget = true;
}
} // namespace

void PhysicsActor::moveGlobalPose(const PhysicsPose& pose)
{
    ActorCore* actor = ResolveDynamic(*this, "moveGlobalPose");
    if (actor && CheckFinite(core, IsFinite(pose), "moveGlobalPose"))
        SetTarget(*actor, ToBt(pose));
}

void PhysicsActor::moveGlobalPosition(const PhysicsVec3& position)
{
    ActorCore* actor = ResolveDynamic(*this, "moveGlobalPosition");
    if (!actor || !CheckFinite(core, IsFinite(position), "moveGlobalPosition"))
        return;
    // Builds on a pending target if there is one, so moveGlobalPosition followed by
    // moveGlobalOrientationQuat gives one target with both. Starting from the current pose would
    // lose the first call.
    btTransform target = actor->hasTarget ? actor->target : ActorWorldTransform(*actor);
    target.setOrigin(ToBt(position));
    SetTarget(*actor, target);
}

void PhysicsActor::moveGlobalOrientationQuat(const PhysicsQuat& rotation)
{
    ActorCore* actor = ResolveDynamic(*this, "moveGlobalOrientationQuat");
    if (!actor || !CheckFinite(core, IsFinite(rotation), "moveGlobalOrientationQuat"))
        return;
    btTransform target = actor->hasTarget ? actor->target : ActorWorldTransform(*actor);
    target.setRotation(ToBt(rotation));
    SetTarget(*actor, target);
}

// --- Mass ---

namespace
{
/// A new frame for the centre of mass: the actor stays where it is.
void SetMassFrame(ActorCore& actor, const btTransform& massLocal)
{
    // Read before the frame changes, because it is worked out through the old frame. An unrotated
    // actor at (5, 0, 0) whose centre moves from its origin to (0, 1, 0) has its body moved to (5,
    // 1, 0) and still reports (5, 0, 0).
    const btTransform pose = ActorWorldTransform(actor);
    SetActorMassLocal(actor, massLocal);
    actor.body->setWorldTransform(pose * massLocal);
    actor.body->setInterpolationWorldTransform(pose * massLocal);
    // The children's offsets contain the inverse of the mass frame, so all of them have to be
    // computed again.
    RebuildActorCollision(actor);
}
} // namespace

void PhysicsActor::setMass(float mass)
{
    ActorCore* actor = ResolveDynamic(*this, "setMass");
    if (!actor || !CheckFinite(core, std::isfinite(mass) && mass > 0, "setMass"))
        return;
    // The inertia is not scaled along with the mass. For a kinematic actor the value is kept, and
    // Bullet receives it when the actor becomes simulated.
    actor->mass = mass;
    ApplyBulletMass(*actor);
}

float PhysicsActor::getMass() const
{
    ActorCore* actor = ResolveActor(*this, "getMass");
    return actor ? actor->mass : 0;
}

void PhysicsActor::setMassSpaceInertiaTensor(const PhysicsVec3& inertia)
{
    ActorCore* actor = ResolveDynamic(*this, "setMassSpaceInertiaTensor");
    // Zero is allowed: Bullet takes it as infinite inertia, so torque cannot turn the body about
    // that axis.
    if (!actor || !CheckFinite(core, IsFinite(inertia) && inertia.x >= 0 && inertia.y >= 0 && inertia.z >= 0,
                               "setMassSpaceInertiaTensor"))
        return;
    actor->inertia = ToBt(inertia);
    ApplyBulletMass(*actor);
}

PhysicsVec3 PhysicsActor::getMassSpaceInertiaTensor() const
{
    ActorCore* actor = ResolveActor(*this, "getMassSpaceInertiaTensor");
    return actor ? FromBt(actor->inertia) : PhysicsVec3{};
}

PhysicsMat33 PhysicsActor::getInertiaTensor() const
{
    PhysicsMat33 result;
    ActorCore* actor = ResolveActor(*this, "getInertiaTensor");
    if (!actor)
        return result;
    // The stored inertia is a diagonal along the principal axes; R * D * R^T expresses it along
    // the actor's axes. With D = (1, 2, 3) and a quarter turn about z the result is the diagonal
    // (2, 1, 3).
    const btMatrix3x3& r = actor->massLocal.getBasis();
    const btMatrix3x3 tensor = r.scaled(actor->inertia) * r.transpose();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            result.m[i][j] = tensor[i][j];
    return result;
}

void PhysicsActor::setCMassOffsetLocalPosition(const PhysicsVec3& position)
{
    ActorCore* actor = ResolveDynamic(*this, "setCMassOffsetLocalPosition");
    if (!actor || !CheckFinite(core, IsFinite(position), "setCMassOffsetLocalPosition"))
        return;
    // Keeps the frame's rotation, so the principal axes stay put. Mass and inertia are not
    // recomputed.
    btTransform frame = actor->massLocal;
    frame.setOrigin(ToBt(position));
    SetMassFrame(*actor, frame);
}

PhysicsVec3 PhysicsActor::getCMassLocalPosition() const
{
    ActorCore* actor = ResolveActor(*this, "getCMassLocalPosition");
    return actor ? FromBt(actor->massLocal.getOrigin()) : PhysicsVec3{};
}

PhysicsPose PhysicsActor::getCMassLocalPose() const
{
    ActorCore* actor = ResolveActor(*this, "getCMassLocalPose");
    return actor ? FromBt(actor->massLocal) : PhysicsPose{};
}

PhysicsVec3 PhysicsActor::getCMassGlobalPosition() const
{
    ActorCore* actor = ResolveActor(*this, "getCMassGlobalPosition");
    // The body's origin is the centre of mass, so no conversion is needed.
    return actor ? FromBt(actor->body->getWorldTransform().getOrigin()) : PhysicsVec3{};
}

bool PhysicsActor::updateMassFromShapes(float density, float totalMass)
{
    ActorCore* actor = ResolveDynamic(*this, "updateMassFromShapes");
    // Either argument may be 0, but not both.
    if (!actor || !CheckFinite(core, std::isfinite(density) && density >= 0 && std::isfinite(totalMass) &&
                                         totalMass >= 0 && (density > 0 || totalMass > 0),
                               "updateMassFromShapes"))
        return false;
    std::vector<PhysicsMassProperties> parts;
    // Triggers carry no mass, and a shape whose mass cannot be computed is left out.
    for (ShapeCore* shape : actor->shapes)
    {
        PhysicsMassProperties part;
        if (shape->isSolid() && ComputeShapeMass(*shape, part))
            parts.push_back(part);
    }
    PhysicsMassProperties total = CombineMass(parts);
    // Written as a negation so that NaN fails as well as 0. Nothing on the actor has changed yet
    // at this point.
    if (!(total.mass > 0))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidOperation, "%s", PhysicsKitMessages::kNoSolidShapes);
        return false;
    }
    // A given total mass wins over the density. If the parts add up to 4, a totalMass of 10 gives
    // scale 2.5 and mass 10; with totalMass 0 and density 3 the mass is 12. Inertia is linear in
    // mass, so the same scale fits it.
    const double scale = totalMass > 0 ? totalMass / total.mass : density;
    btMatrix3x3 tensor;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            tensor[i][j] = btScalar(total.inertia[i][j] * scale);
    // Principal axes: tensor = rotation * diagonal * rotation^T.
    btMatrix3x3 rotation;
    // Leaves the principal moments on the tensor's diagonal and the axes in rotation; the other
    // two arguments bound the remaining error and the number of steps.
    tensor.diagonalize(rotation, btScalar(1e-7), 32);
    actor->mass = float(total.mass * scale);
    actor->inertia = btVector3(tensor[0][0], tensor[1][1], tensor[2][2]);
    btQuaternion q;
    rotation.getRotation(q);
    // Comes last because the rebuild inside it hands the mass and inertia set above to Bullet.
    SetMassFrame(*actor, btTransform(q.normalized(), btVector3(btScalar(total.center[0]), btScalar(total.center[1]),
                                                               btScalar(total.center[2]))));
    return true;
}

// --- Body settings ---

void PhysicsActor::setLinearDamping(float damping)
{
    ActorCore* actor = ResolveDynamic(*this, "setLinearDamping");
    // Kept on the record and not passed to Bullet here; the same goes for angular damping.
    if (actor && CheckFinite(core, std::isfinite(damping) && damping >= 0, "setLinearDamping"))
        actor->linearDamping = damping;
}

float PhysicsActor::getLinearDamping() const
{
    ActorCore* actor = ResolveActor(*this, "getLinearDamping");
    return actor ? actor->linearDamping : 0;
}

void PhysicsActor::setAngularDamping(float damping)
{
    ActorCore* actor = ResolveDynamic(*this, "setAngularDamping");
    if (actor && CheckFinite(core, std::isfinite(damping) && damping >= 0, "setAngularDamping"))
        actor->angularDamping = damping;
}

float PhysicsActor::getAngularDamping() const
{
    ActorCore* actor = ResolveActor(*this, "getAngularDamping");
    return actor ? actor->angularDamping : 0;
}

namespace
{
// The marker for "use the scene's value" is let through whatever its number; anything else must be
// finite and not negative.
bool IsThreshold(float value)
{
    return value == kUseSceneValue || (std::isfinite(value) && value >= 0);
}
} // namespace

void PhysicsActor::setMaxAngularVelocity(float value)
{
    ActorCore* actor = ResolveDynamic(*this, "setMaxAngularVelocity");
    if (actor && CheckFinite(core, IsThreshold(value), "setMaxAngularVelocity"))
        actor->maxAngularVelocity = value;
}

float PhysicsActor::getMaxAngularVelocity() const
{
    ActorCore* actor = ResolveActor(*this, "getMaxAngularVelocity");
    // Returns what was stored, so it may be the marker kUseSceneValue rather than a speed.
    return actor ? actor->maxAngularVelocity : 0;
}

void PhysicsActor::setSleepLinearVelocity(float value)
{
    ActorCore* actor = ResolveDynamic(*this, "setSleepLinearVelocity");
    if (actor && CheckFinite(core, IsThreshold(value), "setSleepLinearVelocity"))
        actor->sleepLinearVelocity = value;
}

float PhysicsActor::getSleepLinearVelocity() const
{
    ActorCore* actor = ResolveActor(*this, "getSleepLinearVelocity");
    return actor ? actor->sleepLinearVelocity : 0;
}

void PhysicsActor::setSleepAngularVelocity(float value)
{
    ActorCore* actor = ResolveDynamic(*this, "setSleepAngularVelocity");
    if (actor && CheckFinite(core, IsThreshold(value), "setSleepAngularVelocity"))
        actor->sleepAngularVelocity = value;
}

float PhysicsActor::getSleepAngularVelocity() const
{
    ActorCore* actor = ResolveActor(*this, "getSleepAngularVelocity");
    return actor ? actor->sleepAngularVelocity : 0;
}

void PhysicsActor::setSolverIterationCount(uint32_t count)
{
    ActorCore* actor = ResolveDynamic(*this, "setSolverIterationCount");
    // Outside 1 to 255 the call reports an error and the old count stays.
    if (actor && CheckFinite(core, count >= 1 && count <= 255, "setSolverIterationCount"))
        actor->solverIterations = count;
}

uint32_t PhysicsActor::getSolverIterationCount() const
{
    ActorCore* actor = ResolveActor(*this, "getSolverIterationCount");
    return actor ? actor->solverIterations : 0;
}

namespace
{
void SetBodyFlags(ActorCore& actor, uint32_t flags)
{
    const uint32_t old = actor.bodyFlags;
    // Bits outside the known flags are dropped silently.
    actor.bodyFlags = flags & (kBodyDisableGravity | kBodyFrozen | kBodyKinematic);
    // The xor leaves only bits that changed, so raising a kinematic flag that is already set
    // causes no rebuild.
    if ((old ^ actor.bodyFlags) & kBodyKinematic)
    {
        // Bullet keeps kinematic bodies in another list: the body goes in again.
        actor.hasTarget = false;
        // A target or a sleep state from the old mode must not carry over. The rebuild applies the
        // body flags itself, which is why only the other branch calls ApplyBodyFlags.
        actor.sleeping = false;
        RebuildActorCollision(actor);
    }
    else
        ApplyBodyFlags(actor);
    btRigidBody& body = *actor.body;
    // Runs after the factors are updated, so speed along a newly frozen axis is cut off at once.
    body.setLinearVelocity(ZeroFrozen(body.getLinearVelocity(), body.getLinearFactor()));
    body.setAngularVelocity(ZeroFrozen(body.getAngularVelocity(), body.getAngularFactor()));
}
} // namespace

void PhysicsActor::raiseBodyFlag(uint32_t flag)
{
    if (ActorCore* actor = ResolveDynamic(*this, "raiseBodyFlag"))
        SetBodyFlags(*actor, actor->bodyFlags | flag);
}

void PhysicsActor::clearBodyFlag(uint32_t flag)
{
    if (ActorCore* actor = ResolveDynamic(*this, "clearBodyFlag"))
        SetBodyFlags(*actor, actor->bodyFlags & ~flag);
}

bool PhysicsActor::readBodyFlag(uint32_t flag) const
{
    ActorCore* actor = ResolveActor(*this, "readBodyFlag");
    // Given several bits, this is true when at least one of them is set.
    return actor && (actor->bodyFlags & flag) != 0;
}

bool PhysicsActor::saveBodyToDesc(PhysicsBodyDesc& out) const
{
    ActorCore* actor = ResolveDynamic(*this, "saveBodyToDesc");
    // On failure the caller's descriptor is left untouched.
    if (!actor)
        return false;
    out.massLocalPose = FromBt(actor->massLocal);
    out.massSpaceInertia = FromBt(actor->inertia);
    out.mass = actor->mass;
    out.linearVelocity = FromBt(actor->body->getLinearVelocity());
    out.angularVelocity = FromBt(actor->body->getAngularVelocity());
    // A counter of 0 is how the descriptor expresses sleep.
    out.wakeUpCounter = actor->sleeping ? 0 : actor->wakeCounter;
    out.linearDamping = actor->linearDamping;
    out.angularDamping = actor->angularDamping;
    out.maxAngularVelocity = actor->maxAngularVelocity;
    out.sleepLinearVelocity = actor->sleepLinearVelocity;
    out.sleepAngularVelocity = actor->sleepAngularVelocity;
    out.solverIterationCount = actor->solverIterations;
    out.flags = actor->bodyFlags;
    return true;
}

// --- Motion ---

void PhysicsActor::setLinearVelocity(const PhysicsVec3& velocity)
{
    ActorCore* actor = ResolveDynamic(*this, "setLinearVelocity");
    if (!actor || !CheckFinite(core, IsFinite(velocity), "setLinearVelocity"))
        return;
    // Frozen axes are cut before the velocity reaches Bullet. Even a zero velocity wakes a
    // sleeping actor.
    actor->body->setLinearVelocity(ZeroFrozen(ToBt(velocity), actor->body->getLinearFactor()));
    if (actor->sleeping)
        WakeActor(*actor, kDefaultWakeCounter);
}

PhysicsVec3 PhysicsActor::getLinearVelocity() const
{
    ActorCore* actor = ResolveActor(*this, "getLinearVelocity");
    // A static actor reports zero without an error, whereas the setter refuses it.
    return actor && actor->dynamic ? FromBt(actor->body->getLinearVelocity()) : PhysicsVec3{};
}

void PhysicsActor::setAngularVelocity(const PhysicsVec3& velocity)
{
    ActorCore* actor = ResolveDynamic(*this, "setAngularVelocity");
    if (!actor || !CheckFinite(core, IsFinite(velocity), "setAngularVelocity"))
        return;
    actor->body->setAngularVelocity(ZeroFrozen(ToBt(velocity), actor->body->getAngularFactor()));
    if (actor->sleeping)
        WakeActor(*actor, kDefaultWakeCounter);
}

PhysicsVec3 PhysicsActor::getAngularVelocity() const
{
    ActorCore* actor = ResolveActor(*this, "getAngularVelocity");
    return actor && actor->dynamic ? FromBt(actor->body->getAngularVelocity()) : PhysicsVec3{};
}

namespace
{
/// Force or torque in world space under a force mode. Continuous forces
/// accumulate until the next simulate(); the others change the velocity now.
void Push(ActorCore& actor, const btVector3& amount, const btVector3* position, bool torque, uint32_t mode,
          bool wakeUp, const char* function)
{
    PhysicsSDKCore* core = actor.handle.core;
    // Relies on kForceModeAcceleration being the highest mode value.
    if (mode > kForceModeAcceleration)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kUnknownForceMode, function, mode);
        return;
    }
    if (!std::isfinite(amount.x()) || !std::isfinite(amount.y()) || !std::isfinite(amount.z()) ||
        (position && (!std::isfinite(position->x()) || !std::isfinite(position->y()) || !std::isfinite(position->z()))))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, function);
        return;
    }
    // Kinematic actors ignore pushes without an error and are not woken, but bad arguments have
    // been reported by now.
    if (!actor.isSimulated())
        return;
    btRigidBody& body = *actor.body;
    btVector3 linear = torque ? btVector3(0, 0, 0) : amount;
    btVector3 angular = torque ? amount : btVector3(0, 0, 0);
    // A force off the centre of mass also turns the body, by lever arm cross force: (0, 10, 0)
    // applied 2 units along x gives torque (0, 0, 20). The position is in world space.
    if (position)
        angular = (*position - body.getCenterOfMassPosition()).cross(amount);
    switch (mode)
    {
    case kForceModeForce:
        actor.force += linear;
        actor.torque += angular;
        break;
    case kForceModeAcceleration:
        // Converted to a force so it can join the same sum: acceleration 3 on mass 2 adds 6.
        actor.force += linear * actor.mass;
        actor.torque += body.getInvInertiaTensorWorld().inverse() * angular;
        break;
    case kForceModeImpulse:
        // Impulse over mass is the change in speed: 10 on mass 5 adds 2. The factor keeps frozen
        // axes still.
        body.setLinearVelocity(body.getLinearVelocity() + linear * body.getInvMass() * body.getLinearFactor());
        body.setAngularVelocity(body.getAngularVelocity() +
                                body.getInvInertiaTensorWorld() * angular * body.getAngularFactor());
        break;
    case kForceModeVelocityChange:
    {
        // A plain torque in this mode is already a change of angular velocity. With a position,
        // angular is lever arm cross velocity change, so it is first multiplied by the mass to
        // make an angular impulse: arm 1, change 3 and mass 2 give 6, which the inverse inertia
        // then turns into a spin.
        btVector3 deltaOmega = angular;
        if (position)
            deltaOmega = body.getInvInertiaTensorWorld() * angular * actor.mass;
        body.setLinearVelocity(body.getLinearVelocity() + linear * body.getLinearFactor());
        body.setAngularVelocity(body.getAngularVelocity() + deltaOmega * body.getAngularFactor());
        break;
    }
    }
    // An actor that is already awake keeps its counter; a push does not extend it.
    if (wakeUp && actor.sleeping)
        WakeActor(actor, kDefaultWakeCounter);
}
} // namespace

void PhysicsActor::addForce(const PhysicsVec3& force, uint32_t mode, bool wakeUp)
{
    if (ActorCore* actor = ResolveDynamic(*this, "addForce"))
        Push(*actor, ToBt(force), nullptr, false, mode, wakeUp, "addForce");
}

void PhysicsActor::addLocalForce(const PhysicsVec3& force, uint32_t mode, bool wakeUp)
{
    if (ActorCore* actor = ResolveDynamic(*this, "addLocalForce"))
        Push(*actor, ActorWorldTransform(*actor).getBasis() * ToBt(force), nullptr, false, mode, wakeUp,
             "addLocalForce");
}

void PhysicsActor::addTorque(const PhysicsVec3& torque, uint32_t mode, bool wakeUp)
{
    if (ActorCore* actor = ResolveDynamic(*this, "addTorque"))
        Push(*actor, ToBt(torque), nullptr, true, mode, wakeUp, "addTorque");
}

void PhysicsActor::addLocalTorque(const PhysicsVec3& torque, uint32_t mode, bool wakeUp)
{
    if (ActorCore* actor = ResolveDynamic(*this, "addLocalTorque"))
        Push(*actor, ActorWorldTransform(*actor).getBasis() * ToBt(torque), nullptr, true, mode, wakeUp,
             "addLocalTorque");
}

void PhysicsActor::addForceAtPos(const PhysicsVec3& force, const PhysicsVec3& position, uint32_t mode, bool wakeUp)
{
    if (ActorCore* actor = ResolveDynamic(*this, "addForceAtPos"))
    {
        const btVector3 at = ToBt(position);
        Push(*actor, ToBt(force), &at, false, mode, wakeUp, "addForceAtPos");
    }
}

// --- Sleep ---

void PhysicsActor::wakeUp(float wakeCounterValue)
{
    ActorCore* actor = ResolveDynamic(*this, "wakeUp");
    // Sets the counter even when the actor is already awake, so unlike a push it can lengthen or
    // shorten the time left.
    if (actor && CheckFinite(core, std::isfinite(wakeCounterValue) && wakeCounterValue >= 0, "wakeUp"))
        WakeActor(*actor, wakeCounterValue);
}

void PhysicsActor::putToSleep()
{
    ActorCore* actor = ResolveDynamic(*this, "putToSleep");
    // A kinematic actor is left alone without an error.
    if (!actor || actor->isKinematic())
        return;
    actor->sleeping = true;
    actor->wakeCounter = 0;
    actor->body->setLinearVelocity(btVector3(0, 0, 0));
    actor->body->setAngularVelocity(btVector3(0, 0, 0));
    // Forces gathered before the sleep would otherwise act when the actor wakes.
    actor->force = actor->torque = btVector3(0, 0, 0);
    // The plain setter of Bullet refuses to leave DISABLE_DEACTIVATION, the state an awake actor
    // is in, so it has to be forced.
    actor->body->forceActivationState(ISLAND_SLEEPING);
}

bool PhysicsActor::isSleeping() const
{
    ActorCore* actor = ResolveActor(*this, "isSleeping");
    return actor && actor->sleeping;
}

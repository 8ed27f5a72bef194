// Character controllers: the collide-and-slide move over Bullet's convex
// sweeps, and the manager that owns the controllers.
#include "Kits/Physics/PhysicsController.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Kits/Physics/PhysicsInternal.h"

using namespace PhysicsKit;

namespace
{
bool IsFiniteDouble(const PhysicsExtendedVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// NaN and infinity fail along with zero and negatives; the setters and the descriptor check share
// this rule.
bool IsPositiveSize(float value)
{
    return std::isfinite(value) && value > 0;
}

bool IsNonNegative(float value)
{
    return std::isfinite(value) && value >= 0;
}

/// The live records behind a controller's handles, without the error a
/// stale handle would log: the scene may have gone before its controllers.
ActorCore* LiveActor(const PhysicsActor& actor)
{
    return actor.core ? actor.core->actors.find(actor) : nullptr;
}

ShapeCore* LiveShape(const PhysicsShape& shape)
{
    return shape.core ? shape.core->shapes.find(shape) : nullptr;
}

/// The closest hit of one sweep, among shapes the move may touch.
struct SweepHit
{
    bool hit = false;
    float fraction = 1;
    btVector3 point{0, 0, 0};
    btVector3 normal{0, 1, 0};
    ShapeCore* shape = nullptr;
};

/// One shape's closest hit; contacts that the motion leaves or only grazes
/// are not hits, so that a capsule resting against a surface can move away.
struct ShapeSweepResult : btCollisionWorld::ConvexResultCallback
{
    btVector3 direction;
    btVector3 normal{0, 1, 0};
    btVector3 point{0, 0, 0};
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorld) override
    {
        // Brought into world space first, because direction is a world vector.
        btVector3 n = result.m_hitNormalLocal;
        if (!normalInWorld && result.m_hitCollisionObject)
            n = result.m_hitCollisionObject->getWorldTransform().getBasis() * n;
        // A normal at right angles to the motion, or pointing along it, means grazing or leaving.
        // Returning the old fraction unchanged lets the search go on as if the contact had not
        // been there.
        if (n.safeNorm() < 1e-6f || n.normalized().dot(direction) > -1e-4f)
            return m_closestHitFraction;
        m_closestHitFraction = result.m_hitFraction;
        normal = n.normalized();
        point = result.m_hitPointLocal;
        return result.m_hitFraction;
    }
};

// Gathers the objects whose broadphase box overlaps the swept box. It filters nothing; sweep()
// drops the controller's own actor and the triggers.
struct CollectObjects : btBroadphaseAabbCallback
{
    std::vector<const btCollisionObject*>* objects = nullptr;
    bool process(const btBroadphaseProxy* proxy) override
    {
        objects->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};
} // namespace

/// One move of one controller: the sweeps and the hits they found.
struct ControllerMove
{
    PhysicsController& controller;
    SceneCore& scene;
    ActorCore* self;
    uint32_t groups;
    btCapsuleShape capsule;
    std::vector<const btCollisionObject*> candidates;
    /// Touched shapes in order, each once.
    std::vector<SweepHit> touched;

    // Bullet's capsule height excludes the round ends. Radius 0.5, skin 0.1 and height 1 give a
    // capsule 1 + 2 * 0.6 = 2.2 tall. The skin belongs to this sweep shape only and not to the
    // actor's shape.
    ControllerMove(PhysicsController& c, SceneCore& s, ActorCore* own, uint32_t activeGroups)
        : controller(c), scene(s), self(own), groups(activeGroups),
          capsule(c.m_Radius + c.m_SkinWidth, c.m_Height)
    {
    }

    /// Sweeps `length` and the contact gap beyond it, so that a surface
    /// the move ends against counts as touched.
    SweepHit sweep(const btVector3& from, const btVector3& direction, float length)
    {
        SweepHit best;
        // Direction has to be a unit vector, since length is measured along it.
        if (length <= 0)
            return best;
        const btVector3 to = from + direction * (length + kControllerContactGap);
        const btTransform start(btQuaternion::getIdentity(), from), end(btQuaternion::getIdentity(), to);
        btVector3 min0, max0, min1, max1;
        capsule.getAabb(start, min0, max0);
        capsule.getAabb(end, min1, max1);
        min0.setMin(min1);
        max0.setMax(max1);
        candidates.clear();
        CollectObjects collect;
        collect.objects = &candidates;
        scene.broadphase->aabbTest(min0, max0, collect);
        for (const btCollisionObject* object : candidates)
        {
            ActorCore* actor = ActorOfObject(object);
            if (!actor || actor == self || TriggerShapeOfObject(object))
                continue;
            for (ShapeCore* shape : actor->solid)
            {
                if (!((groups >> shape->group) & 1u) || !shape->bt)
                    continue;
                btVector3 shapeMin, shapeMax;
                const btTransform world = ShapeWorldTransform(*shape);
                shape->bt->getAabb(world, shapeMin, shapeMax);
                if (!TestAabbAgainstAabb2(min0, max0, shapeMin, shapeMax))
                    continue;
                ShapeSweepResult result;
                result.direction = direction;
                // Starting from the best fraction so far makes Bullet discard farther hits. On a
                // tie the shape found first is kept.
                result.m_closestHitFraction = best.fraction;
                btCollisionWorld::objectQuerySingle(&capsule, start, end, const_cast<btCollisionObject*>(object),
                                                    shape->bt.get(), world, result, 0);
                if (result.m_closestHitFraction < best.fraction)
                {
                    best.hit = true;
                    best.fraction = result.m_closestHitFraction;
                    best.normal = result.normal;
                    best.point = result.point;
                    best.shape = shape;
                }
            }
        }
        if (best.hit)
        {
            remember(best);
            // Converts to the requested length and stops one gap short of the surface. With a
            // length of 1, a gap of 0.01 and a fraction of 0.5, it is 0.5 * 1.01 - 0.01 = 0.495.
            // The clamp covers a surface nearer than the gap, which gives 0 and not a move
            // backwards.
            best.fraction = std::clamp(best.fraction * (length + kControllerContactGap) - kControllerContactGap,
                                       0.0f, length) / length;
        }
        return best;
    }

    // Keeps the first contact with each shape, so that a shape met in several passes is reported
    // to the callback once per move.
    void remember(const SweepHit& hit)
    {
        for (const SweepHit& known : touched)
            if (known.shape == hit.shape)
                return;
        touched.push_back(hit);
    }

    /// The touched surface's own normal under the contact: a capsule resting
    /// on an edge gets a tilted contact normal from a flat top.
    btVector3 surfaceNormal(const SweepHit& hit, const btVector3& centre) const
    {
        // Just past the contact, away from the capsule's axis: on an edge
        // that is the top the capsule is stepping onto.
        btVector3 toward(hit.point.x() - centre.x(), 0, hit.point.z() - centre.z());
        // A contact straight below the axis has no sideways direction, and normalizing it would
        // divide by almost zero.
        toward = toward.length2() > 1e-10f ? toward.normalized() * 0.01f : btVector3(0, 0, 0);
        const btVector3 from = hit.point + toward + btVector3(0, 0.05f, 0);
        const btVector3 to = from - btVector3(0, 0.1f, 0);
        btCollisionWorld::ClosestRayResultCallback result(from, to);
        const btCollisionObject* object = hit.shape->actor->body.get();
        btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                        btTransform(btQuaternion::getIdentity(), to),
                                        const_cast<btCollisionObject*>(object), hit.shape->bt.get(),
                                        ShapeWorldTransform(*hit.shape), result);
        // The ray may miss, for instance past the rim of a shape; the contact normal is then the
        // best available.
        if (!result.hasHit() || result.m_hitNormalWorld.length2() < 1e-10f)
            return hit.normal;
        return result.m_hitNormalWorld.normalized();
    }

    /// Whether a touch may be walked on; footY is the foot's height after
    /// the requested rise.
    bool walkable(const SweepHit& hit, float footY) const
    {
        if (hit.normal.y() < controller.m_SlopeLimit || hit.normal.y() <= 0)
            return false;
        // Constrained climbing also refuses a contact higher above the foot than the step offset,
        // however flat it is.
        if (controller.m_ClimbingMode == kClimbingConstrained &&
            hit.point.y() - footY > controller.m_StepOffset + kControllerContactGap)
            return false;
        return true;
    }

    /// The three passes from `start`; false when the down pass met a slope
    /// too steep after a step-up (the move is then run again without one).
    bool run(const btVector3& start, const btVector3& displacement, float lift, btVector3& outMoved,
             uint32_t& outFlags)
    {
        const btVector3 up(0, 1, 0);
        const float rise = std::max(0.0f, displacement.y());
        const float fall = std::max(0.0f, -displacement.y());
        // The bottom of the swept capsule, skin included: a centre at 2 with height 1, radius 0.5
        // and skin 0.1 puts it at 0.9.
        const float footY = start.y() - controller.m_Height * 0.5f - controller.m_Radius - controller.m_SkinWidth;
        // What the passes moved, kept apart from the start so that a small
        // move far from the origin is not lost to rounding.
        btVector3 moved(0, 0, 0);
        uint32_t flags = 0;

        // Up: the requested rise and the step offset.
        float lifted = 0;
        const float upLength = rise + lift;
        if (upLength > 0)
        {
            const SweepHit hit = sweep(start + moved, up, upLength);
            float travelled = upLength;
            if (hit.hit)
            {
                travelled = hit.fraction * upLength;
                // Hitting something with the step alone is not reported, since the caller did not
                // ask to go up.
                if (rise > 0)
                    flags |= kControllerCollisionUp;
            }
            moved += up * travelled;
            // How much of the step was gained, the rise being served first. A rise of 0.2 and a
            // lift of 0.3 stopped after 0.4 give 0.2. The down pass takes back exactly this much.
            lifted = std::max(0.0f, travelled - rise);
        }
        // The foot's height after the rise but without the step, so that climbing is measured from
        // where the controller stood and not from the raised position.
        const float baseY = footY + moved.y() - lifted;

        // Sideways: slide along what is in the way.
        btVector3 remaining(displacement.x(), 0, displacement.z());
        // Each round travels to the next obstacle and turns the rest of the motion along it.
        // Motion left when the rounds run out is dropped, which ends the back and forth in a tight
        // corner.
        for (uint32_t i = 0; i < kControllerSlideIterations && remaining.length2() > 1e-12f; ++i)
        {
            const float length = remaining.length();
            const btVector3 direction = remaining / length;
            const SweepHit hit = sweep(start + moved, direction, length);
            if (!hit.hit)
            {
                moved += remaining;
                break;
            }
            const float travelled = hit.fraction * length;
            moved += direction * travelled;
            btVector3 normal = hit.normal;
            // A walkable slope keeps its full normal, so the motion left gains height and follows
            // the ramp up. For a wall only the horizontal part of the normal is used.
            const bool wall = !walkable(hit, baseY);
            if (wall)
            {
                // A wall: slide along it without climbing.
                flags |= kControllerCollisionSides;
                normal.setY(0);
                // The normal had almost no horizontal part, so there is no direction to slide in
                // and the sideways pass ends.
                if (normal.length2() < 1e-8f)
                    break;
                normal.normalize();
            }
            const btVector3 rest = direction * (length - travelled);
            // Removes the part of the motion that goes into the surface. A rest of (1, 0, 0)
            // against the normal (-0.6, 0, 0.8) becomes (0.64, 0, 0.48).
            remaining = rest - normal * rest.dot(normal);
            if (wall)
                remaining.setY(0);
        }

        // Down: the requested fall and the step taken back.
        const float downLength = fall + lifted;
        if (downLength > 0)
        {
            SweepHit hit = sweep(start + moved, -up, downLength);
            if (!hit.hit)
                moved -= up * downLength;
            else
            {
                const float travelled = hit.fraction * downLength;
                moved -= up * travelled;
                // Standing is judged by the surface under the foot, not by
                // the contact normal: an edge within the step is stood on.
                SweepHit ground = hit;
                // Only the copy gets the surface's normal. The slide below still uses the contact
                // normal, which is the one that keeps the capsule clear of the shape.
                ground.normal = surfaceNormal(hit, start + moved);
                if (walkable(ground, baseY))
                    flags |= kControllerCollisionDown;
                else
                {
                    // The step must not bring the capsule onto a slope it could not walk up.
                    // move() starts again from the same place without the step.
                    if (lifted > 0)
                        return false;
                    // Too steep to stand on: the rest of the fall slides
                    // along it.
                    flags |= kControllerCollisionSides;
                    const btVector3 rest = -up * (downLength - travelled);
                    // With the contact normal (0.707, 0.707, 0) and 1 left to fall, the slide is
                    // (0.5, -0.5, 0). A level contact leaves nothing, so the capsule stays where
                    // it is.
                    const btVector3 slide = rest - hit.normal * rest.dot(hit.normal);
                    const float slideLength = slide.length();
                    if (slideLength > 1e-6f)
                    {
                        const btVector3 direction = slide / slideLength;
                        const SweepHit next = sweep(start + moved, direction, slideLength);
                        moved += direction * (next.hit ? next.fraction * slideLength : slideLength);
                        // The slide may end on ground that can be stood on, and then both the side
                        // and the down flag are set.
                        if (next.hit && walkable(next, baseY))
                            flags |= kControllerCollisionDown;
                    }
                }
            }
        }
        outMoved = moved;
        outFlags = flags;
        return true;
    }
};

// The slope limit is a cosine, hence the range from 0 to 1, and only Y is accepted as up because
// the passes in run() are written for it. Skin and step may be zero, radius and height may not.
bool PhysicsCapsuleControllerDesc::isValid() const
{
    return IsFiniteDouble(position) && upDirection == kControllerUpY && std::isfinite(slopeLimit) &&
           slopeLimit >= 0 && slopeLimit <= 1 && IsNonNegative(skinWidth) && IsNonNegative(stepOffset) &&
           interactionFlag <= kInteractionUseFilter && IsPositiveSize(radius) && IsPositiveSize(height) &&
           climbingMode <= kClimbingConstrained;
}

// --- PhysicsController ---

void PhysicsController::move(const PhysicsVec3& displacement, uint32_t activeGroups, float minDist,
                             uint32_t& outCollisionFlags, float)
{
    outCollisionFlags = 0;
    const btVector3 motion = ToBt(displacement);
    const float length = motion.length();
    if (!std::isfinite(length) || length <= 0 || length < minDist)
        return;
    ActorCore* self = LiveActor(m_Actor);
    SceneCore* scene = self ? self->scene : nullptr;
    const btVector3 start(float(m_Position.x), float(m_Position.y), float(m_Position.z));
    btVector3 moved = motion;
    uint32_t flags = 0;
    std::vector<SweepHit> touched;
    if (m_Collision && scene)
    {
        // The broadphase finds candidates by stored boxes, which are out of date after setPosition
        // or a reported change. The flag limits the refresh to the first move after one.
        if (m_SceneChanged)
        {
            scene->world->updateAabbs();
            m_SceneChanged = false;
        }
        // The step is tried for sideways motion only; a plain fall or jump has no ledge to pass
        // over.
        const bool sideways = motion.x() * motion.x() + motion.z() * motion.z() > 1e-12f;
        ControllerMove attempt(*this, *scene, self, activeGroups);
        if (!attempt.run(start, motion, sideways ? m_StepOffset : 0.0f, moved, flags))
        {
            // Contacts of the abandoned attempt must not reach the callback. The second run has no
            // lift and therefore succeeds.
            attempt.touched.clear();
            attempt.run(start, motion, 0.0f, moved, flags);
        }
        touched = std::move(attempt.touched);
    }
    // The position is accumulated in double and only the move itself is float, so small moves
    // still count far from the origin.
    m_Position.x += double(moved.x());
    m_Position.y += double(moved.y());
    m_Position.z += double(moved.z());
    if (self)
        m_Actor.moveGlobalPosition({float(m_Position.x), float(m_Position.y), float(m_Position.z)});
    outCollisionFlags = flags;

    if (!m_Callback)
        return;
    const PhysicsVec3 direction = FromBt(motion / length);
    for (const SweepHit& hit : touched)
    {
        PhysicsActor actor;
        static_cast<PhysicsHandle&>(actor) = hit.shape->actor->handle;
        // Shapes that belong to another controller of the same manager are reported as
        // controllers, the others as shapes.
        if (PhysicsController* other = m_Manager->findControllerOfActor(actor))
        {
            PhysicsControllersHit record;
            record.controller = this;
            record.other = other;
            m_Callback->onControllerHit(record);
            continue;
        }
        PhysicsControllerShapeHit record;
        record.controller = this;
        static_cast<PhysicsHandle&>(record.shape) = hit.shape->handle;
        record.worldPos = {double(hit.point.x()), double(hit.point.y()), double(hit.point.z())};
        record.worldNormal = FromBt(hit.normal);
        // Direction and length describe the motion requested, not the distance that was really
        // covered.
        record.dir = direction;
        record.length = length;
        m_Callback->onShapeHit(record);
    }
}

// Teleports without sweeping. The stored position changes even if the actor is already gone; false
// means just that the position was not finite, and then nothing has changed.
bool PhysicsController::setPosition(const PhysicsExtendedVec3& position)
{
    if (!IsFiniteDouble(position))
        return false;
    m_Position = position;
    if (LiveActor(m_Actor))
    {
        const PhysicsVec3 at{float(position.x), float(position.y), float(position.z)};
        m_Actor.setGlobalPosition(at);
        // A target left by an earlier move must not pull the actor back.
        m_Actor.moveGlobalPosition(at);
    }
    m_SceneChanged = true;
    return true;
}

// The stored value takes effect on the next move, which builds its capsule from it. The actor's
// shape is changed alongside, if it is still alive, so that the scene sees the same size. Nothing
// is swept here.
bool PhysicsController::setRadius(float radius)
{
    if (!IsPositiveSize(radius))
        return false;
    m_Radius = radius;
    if (LiveShape(m_Shape))
        m_Shape.setRadius(radius);
    return true;
}

bool PhysicsController::setHeight(float height)
{
    if (!IsPositiveSize(height))
        return false;
    m_Height = height;
    if (LiveShape(m_Shape))
        m_Shape.setHeight(height);
    return true;
}

// An invalid offset is ignored and the old one kept, without a report, unlike the setters that
// return false.
void PhysicsController::setStepOffset(float offset)
{
    if (IsNonNegative(offset))
        m_StepOffset = offset;
}

void PhysicsController::setCollision(bool enabled)
{
    m_Collision = enabled;
}

void PhysicsController::reportSceneChanged()
{
    m_SceneChanged = true;
}

// --- PhysicsControllerManager ---

PhysicsControllerManager* PhysicsControllerManager::create(PhysicsControllerAllocator* allocator)
{
    if (!allocator)
        return nullptr;
    // The manager lives in memory from the user's allocator, so it has to be ended with release()
    // and not with delete.
    void* memory = allocator->allocate(sizeof(PhysicsControllerManager), __FILE__, __LINE__);
    return memory ? new (memory) PhysicsControllerManager(allocator) : nullptr;
}

void PhysicsControllerManager::release(PhysicsControllerManager* manager)
{
    if (!manager)
        return;
    // Read before the destructor runs, since the member must not be used afterwards. The
    // destructor itself still needs it to free the controllers.
    PhysicsControllerAllocator* allocator = manager->m_Allocator;
    manager->~PhysicsControllerManager();
    allocator->release(manager);
}

PhysicsControllerManager::~PhysicsControllerManager()
{
    purgeControllers();
}

// Creates a kinematic capsule actor in the scene, then the controller that drives it. The manager
// owns the controller and returns a plain pointer, or null if the scene, the descriptor, the actor
// or the memory fails.
PhysicsController* PhysicsControllerManager::createController(PhysicsScene scene,
                                                              const PhysicsCapsuleControllerDesc& desc)
{
    SceneCore* sceneCore = ResolveScene(scene, "createController");
    if (!sceneCore)
        return nullptr;
    if (!desc.isValid())
    {
        VORNA_PHYSICS_ERROR(scene.core, kErrorInvalidParameter, "%s",
                            "createController: the capsule controller descriptor is invalid");
        return nullptr;
    }
    PhysicsBodyDesc body;
    // Kinematic, so that the actor follows the targets given by move() and is not carried off by
    // forces or contacts.
    body.flags = kBodyKinematic;
    PhysicsActorDesc actorDesc;
    actorDesc.body = &body;
    actorDesc.density = 1;
    actorDesc.globalPose.position = {float(desc.position.x), float(desc.position.y), float(desc.position.z)};
    PhysicsShapeDesc shape;
    shape.type = kShapeCapsule;
    // The plain radius, without the skin, which only the sweeps add.
    shape.radius = desc.radius;
    shape.height = desc.height;
    actorDesc.shapes.push_back(shape);
    PhysicsActor actor = scene.createActor(actorDesc);
    if (actor.isNull())
        return nullptr;

    void* memory = m_Allocator->allocateDebug(sizeof(PhysicsController), __FILE__, __LINE__, "PhysicsController", 0);
    if (!memory)
    {
        // The actor already exists at this point and would otherwise stay in the scene with no
        // controller.
        scene.releaseActor(actor);
        return nullptr;
    }
    auto* controller = new (memory) PhysicsController();
    controller->m_Manager = this;
    controller->m_Scene = scene;
    controller->m_Actor = actor;
    controller->m_Shape = actor.getShape(0);
    controller->m_Shape.setUserData(desc.userData);
    controller->m_Position = desc.position;
    controller->m_Callback = desc.callback;
    controller->m_UserData = desc.userData;
    controller->m_Radius = desc.radius;
    controller->m_Height = desc.height;
    controller->m_SlopeLimit = desc.slopeLimit;
    controller->m_SkinWidth = desc.skinWidth;
    controller->m_StepOffset = desc.stepOffset;
    controller->m_Interaction = desc.interactionFlag;
    controller->m_ClimbingMode = desc.climbingMode;
    m_Controllers.push_back(controller);
    return controller;
}

void PhysicsControllerManager::releaseController(PhysicsController& controller)
{
    // Compares addresses before touching the object, so a controller that is not in this manager's
    // list is ignored.
    auto it = std::find(m_Controllers.begin(), m_Controllers.end(), &controller);
    if (it == m_Controllers.end())
        return;
    m_Controllers.erase(it);
    // The actor is looked up first because that lookup is silent. If it is gone, the scene handle
    // is not resolved at all and no error is logged.
    if (LiveActor(controller.m_Actor) && ResolveScene(controller.m_Scene, "releaseController"))
        controller.m_Scene.releaseActor(controller.m_Actor);
    controller.~PhysicsController();
    m_Allocator->release(&controller);
}

void PhysicsControllerManager::purgeControllers()
{
    // Each call takes the last entry off the list, so the loop ends and no other entries have to
    // be shifted.
    while (!m_Controllers.empty())
        releaseController(*m_Controllers.back());
}

// A linear search by handle; null means that the actor belongs to none of this manager's
// controllers.
PhysicsController* PhysicsControllerManager::findControllerOfActor(const PhysicsActor& actor) const
{
    for (PhysicsController* controller : m_Controllers)
        if (controller->m_Actor == actor)
            return controller;
    return nullptr;
}

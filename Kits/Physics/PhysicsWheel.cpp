// Wheel shapes: the tyre functions, the per-sub-step suspension and tyre
// forces, and the wheel's settings.
#include "Kits/Physics/PhysicsWheel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Kits/Physics/PhysicsInternal.h"
#include "Kits/Physics/PhysicsKitMessages.h"

using namespace PhysicsKit;

namespace
{
/// Below this speed (m/s) a suspension or a rolling tyre counts as at rest.
constexpr float kWheelRestSpeed = 0.005f;

// The finiteness test turns away infinity, which the comparison alone would let through.
bool IsNonNegative(float value)
{
    return std::isfinite(value) && value >= 0;
}

/// The closest hit of the wheel's ray on one shape.
struct WheelRayResult : btCollisionWorld::RayResultCallback
{
    // Kept in whichever space Bullet reports it, with normalInWorld telling which; CastGround()
    // rotates a local one into the world.
    btVector3 normal{0, 1, 0};
    bool normalInWorld = true;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        m_closestHitFraction = result.m_hitFraction;
        // Must be set, because hasHit() looks at this pointer and not at the fraction.
        m_collisionObject = result.m_collisionObject;
        normal = result.m_hitNormalLocal;
        normalInWorld = normalInWorldSpace;
        // The returned fraction becomes the new limit of the ray, so Bullet drops farther hits on
        // the same shape.
        return result.m_hitFraction;
    }
};

struct CollectObjects : btBroadphaseAabbCallback
{
    std::vector<const btCollisionObject*>* objects = nullptr;
    bool process(const btBroadphaseProxy* proxy) override
    {
        // Objects are merely gathered here; the exact ray tests follow once the broadphase query
        // is over. Returning true keeps the query going.
        objects->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

struct GroundHit
{
    ShapeCore* shape = nullptr;
    // Measured along the ray, where 1 is its far end. A null shape means that nothing was hit.
    float fraction = 1;
    btVector3 normal{0, 1, 0};
};

/// The closest solid shape of another actor along from..to that the wheel's
/// group collides with.
GroundHit CastGround(SceneCore& scene, const ShapeCore& wheel, const btVector3& from, const btVector3& to,
                     std::vector<const btCollisionObject*>& scratch)
{
    // Narrows down in three stages: the broadphase by the ray's bounding box, then each shape's
    // own box, then the ray itself. The kit's shapes are tested one by one, rather than Bullet's
    // combined object, so that the hit names a shape and the shape filter can apply.
    GroundHit best;
    btVector3 min = from, max = from;
    min.setMin(to);
    max.setMax(to);
    scratch.clear();
    CollectObjects collect;
    collect.objects = &scratch;
    scene.broadphase->aabbTest(min, max, collect);
    const btTransform start(btQuaternion::getIdentity(), from), end(btQuaternion::getIdentity(), to);
    for (const btCollisionObject* object : scratch)
    {
        ActorCore* actor = ActorOfObject(object);
        // The wheel must not stand on its own chassis, and a trigger is no ground.
        if (!actor || actor == wheel.actor || TriggerShapeOfObject(object))
            continue;
        for (ShapeCore* shape : actor->solid)
        {
            if (!shape->bt || !ShapesMayCollide(wheel, *shape))
                continue;
            const btTransform world = ShapeWorldTransform(*shape);
            btVector3 shapeMin, shapeMax;
            shape->bt->getAabb(world, shapeMin, shapeMax);
            if (!TestAabbAgainstAabb2(min, max, shapeMin, shapeMax))
                continue;
            WheelRayResult result;
            // Starting from the best fraction so far means a farther shape cannot register a hit,
            // so the closest one wins in any order.
            result.m_closestHitFraction = best.fraction;
            btCollisionWorld::rayTestSingle(start, end, const_cast<btCollisionObject*>(object), shape->bt.get(), world,
                                            result);
            if (result.hasHit() && result.m_closestHitFraction < best.fraction)
            {
                best.shape = shape;
                best.fraction = result.m_closestHitFraction;
                best.normal = result.normalInWorld ? result.normal : world.getBasis() * result.normal;
                best.normal.safeNormalize();
            }
        }
    }
    return best;
}

/// 1 / (the actor's resistance to an impulse along `direction` at `offset`
/// from its centre of mass).
float EffectiveMass(const btRigidBody& body, const btVector3& offset, const btVector3& direction)
{
    // The inverse is 1/m plus the share from turning the body about its centre. A body of 1000 kg
    // pushed through its centre gives 1000; a turning share of 0.001 as well halves that to 500. A
    // body that cannot be moved gives 0.
    const btVector3 arm = offset.cross(direction);
    const float inverse = body.getInvMass() + arm.dot(body.getInvInertiaTensorWorld() * arm);
    return inverse > 0 ? 1.0f / inverse : 0.0f;
}

// Advances one wheel by a sub-step: the motor turns the axle, a ray finds the ground, spring and
// tyre forces act on the actor, the tyre's reaction acts on the axle, and the brake comes last.
// What it stores in the state serves getContact() and the next sub-step.
void StepWheel(SceneCore& scene, ShapeCore& wheel, float seconds, int wheelsInContact,
               std::vector<const btCollisionObject*>& scratch)
{
    WheelCore& state = wheel.wheel;
    const PhysicsWheelDesc& desc = state.desc;
    ActorCore& actor = *wheel.actor;
    btRigidBody& body = *actor.body;
    const btTransform pose = ActorWorldTransform(actor) * ToBt(wheel.localPose);
    const btMatrix3x3& basis = pose.getBasis();
    const btVector3 up = basis.getColumn(1);
    // Steering turns the rolling and side directions about the wheel's own y axis. The ray and the
    // spring keep using the unsteered up, which such a turn would not change.
    const btMatrix3x3 steered = basis * btMatrix3x3(btQuaternion(btVector3(0, 1, 0), desc.steerAngle));
    const btVector3 forward = steered.getColumn(2);
    const btVector3 across = steered.getColumn(0);
    const btVector3 origin = pose.getOrigin();
    // The ray runs from the wheel's origin to the bottom of the tyre at full extension: a radius
    // of 0.3 and a travel of 0.2 reach 0.5.
    const float reach = wheel.radius + desc.suspensionTravel;
    const float inverseWheelMass = desc.inverseWheelMass;

    // Here inverseWheelMass turns a torque directly into an angular acceleration of the axle.
    float axle = state.axleSpeed + desc.motorTorque * inverseWheelMass * seconds;
    const GroundHit ground = CastGround(scene, wheel, origin, origin - up * reach, scratch);
    // WheelsBeforeSubstep() counts these flags at the next sub-step to divide the actor's mass
    // among its wheels.
    state.hasContact = ground.shape != nullptr;
    if (ground.shape)
    {
        const float distance = ground.fraction * reach;
        const btVector3 point = origin - up * distance;
        const btVector3 normal = ground.normal;
        const btVector3 offset = point - body.getCenterOfMassPosition();
        btVector3 velocity = body.getVelocityInLocalPoint(offset);
        // Slip and damping need the speed relative to the ground, so a wheel standing at rest on a
        // moving platform shows no slip.
        if (ActorCore* other = ground.shape->actor; other->dynamic)
            velocity -= other->body->getVelocityInLocalPoint(point - other->body->getCenterOfMassPosition());

        // Suspension: compression from full extension.
        const float compression = reach - distance;
        // Positive while the body sinks towards the ground, so the damper then adds to the spring.
        const float compressionSpeed = -velocity.dot(up);
        state.compressionSpeed = compressionSpeed;
        // With a reach of 0.5 and a hit at 0.4 the compression is 0.1. A target of 0.25 over a
        // travel of 0.2 takes off 0.05, and a spring of 20000 pushes with 1000. The lower bound of
        // 0 keeps a rebounding damper from pulling the body to the ground.
        const float suspension =
            std::max(0.0f, desc.suspension.spring * (compression - desc.suspension.targetValue * desc.suspensionTravel) +
                               desc.suspension.damper * compressionSpeed);

        // Tyre: directions on the ground plane.
        btVector3 along = forward - normal * forward.dot(normal);
        btVector3 side = across - normal * across.dot(normal);
        // If the wheel's forward or side axis is almost parallel to the normal, its projection
        // vanishes and could not be normalized. The unprojected axes serve instead.
        if (along.length2() < 1e-10f || side.length2() < 1e-10f)
        {
            along = forward;
            side = across;
        }
        along.normalize();
        side.normalize();
        // Positive when the tread outruns the ground: an axle speed of 10 at radius 0.3 is 3 m/s,
        // and over ground passing at 2.5 the slip is 0.5, which drives the actor forward.
        const float longitudalSlip = axle * wheel.radius - velocity.dot(along);
        const float lateralSlip = velocity.dot(side);

        // The forces never take away more slip than there is in one step:
        // the actor's share of mass at the contact bounds them.
        const float share = float(std::max(1, wheelsInContact));
        // The sign is reversed because the side force has to work against the sideways motion.
        float lateral = -desc.lateralTireForceFunction.force(lateralSlip);
        const float lateralMass = EffectiveMass(body, offset, side) / share;
        // At a slip of 0.1, a mass share of 250 and a step of 0.02 the bound is 1250, just the
        // force that ends the slip in that step. A greater one would reverse it, and the wheel
        // would jitter from side to side.
        lateral = std::clamp(lateral, -std::fabs(lateralSlip) * lateralMass / seconds,
                             std::fabs(lateralSlip) * lateralMass / seconds);
        float longitudal = desc.longitudalTireForceFunction.force(longitudalSlip);
        const float alongMass = EffectiveMass(body, offset, along) / share;
        // Tells how much slip one unit of impulse removes, through the axle and through the body
        // together. Radius 0.3 with an inverse mass of 1 gives 0.09, a share of 250 adds 0.004, so
        // a slip of 0.5 over 0.02 s limits the force to about 266.
        const float slipResistance =
            wheel.radius * wheel.radius * inverseWheelMass + (alongMass > 0 ? 1.0f / alongMass : 0.0f);
        if (slipResistance > 0)
        {
            const float limit = std::fabs(longitudalSlip) / (seconds * slipResistance);
            longitudal = std::clamp(longitudal, -limit, limit);
        }

        if (actor.isSimulated())
            body.applyForce(up * suspension + along * longitudal + side * lateral, offset);
        // The ground's push on the tyre turns the axle the other way: a driving force slows it,
        // and the negative force of a dragging tyre spins it up.
        axle -= longitudal * wheel.radius * inverseWheelMass * seconds;

        state.contact.contactPoint = FromBt(point);
        state.contact.contactNormal = FromBt(normal);
        state.contact.longitudalDirection = FromBt(along);
        state.contact.lateralDirection = FromBt(side);
        state.contact.contactForce = suspension;
        state.contact.longitudalSlip = longitudalSlip;
        state.contact.lateralSlip = lateralSlip;
        // The distance from the wheel's origin down to the ground along the ray, at most the
        // reach.
        state.contact.contactPosition = distance;
        state.contact.otherShapeMaterialIndex = ground.shape->materialIndex;
        state.contactShape = ground.shape->handle;
    }
    else
        state.contactShape = PhysicsHandle{};

    // The brake stops the axle but never turns it back.
    const float braking = desc.brakeTorque * inverseWheelMass * seconds;
    // With a braking of 0.5 an axle speed of 2 becomes 1.5, -2 becomes -1.5, and 0.3 becomes 0.
    // Coming last, the brake also takes away what motor and tyre added in this sub-step.
    axle = std::fabs(axle) <= braking ? 0.0f : axle - std::copysign(braking, axle);
    state.axleSpeed = axle;
}

// A handle that does not resolve yields null without a second message from here. Callers need only
// test for null, whatever the reason.
ShapeCore* ResolveWheel(const PhysicsHandle& handle, const char* function)
{
    ShapeCore* shape = ResolveShape(handle, function);
    if (shape && shape->type != kShapeWheel)
    {
        VORNA_PHYSICS_ERROR(handle.core, kErrorInvalidOperation, "%s: the shape is not a wheel", function);
        return nullptr;
    }
    return shape;
}

/// Refuses a value that fails `valid`, with the kit's error.
bool Accept(const PhysicsHandle& handle, bool valid, const char* function)
{
    // Returns the verdict so that setters can chain it after the shape test. A bad handle then
    // stops before this point and does not log a second error.
    if (!valid)
        VORNA_PHYSICS_ERROR(handle.core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, function);
    return valid;
}

} // namespace

// --- Descriptors ---

bool PhysicsTireFunctionDesc::isValid() const
{
    // The strict order of the two slips keeps the division in force() away from zero.
    return IsNonNegative(extremumSlip) && IsNonNegative(extremumValue) && IsNonNegative(asymptoteSlip) &&
           IsNonNegative(asymptoteValue) && IsNonNegative(stiffnessFactor) && extremumSlip < asymptoteSlip;
}

// Gives a force with the sign of the slip. With an extremum of 100 at slip 1 and an asymptote of
// 50 at slip 2, a slip of 0.5 gives 100 * 0.5 * 1.5 = 75, a slip of 1.5 gives 75 on the way down,
// and anything from 2 on gives 50, each times the stiffness factor.
float PhysicsTireFunctionDesc::force(float slip) const
{
    const float magnitude = std::fabs(slip);
    float value;
    if (magnitude >= asymptoteSlip)
        value = asymptoteValue;
    else if (magnitude >= extremumSlip)
    {
        // Eased from the extremum to the asymptote, flat at both ends.
        const float u = (magnitude - extremumSlip) / (asymptoteSlip - extremumSlip);
        value = extremumValue + (asymptoteValue - extremumValue) * u * u * (3.0f - 2.0f * u);
    }
    else
    {
        // Rising from the origin, flat at the extremum.
        const float t = extremumSlip > 0 ? magnitude / extremumSlip : 1.0f;
        value = extremumValue * t * (2.0f - t);
    }
    return std::copysign(value * stiffnessFactor, slip);
}

bool PhysicsWheelDesc::isValid() const
{
    // The target is a fraction of the travel, hence its range of 0 to 1. Torque and steering angle
    // may be negative, for reverse and for the other side, while the inverse mass must exceed 0,
    // or the motor could not turn the axle.
    return IsNonNegative(suspensionTravel) && IsNonNegative(suspension.spring) && IsNonNegative(suspension.damper) &&
           std::isfinite(suspension.targetValue) && suspension.targetValue >= 0 && suspension.targetValue <= 1 &&
           longitudalTireForceFunction.isValid() && lateralTireForceFunction.isValid() &&
           std::isfinite(inverseWheelMass) && inverseWheelMass > 0 && (wheelFlags & ~kWheelFlagsKnown) == 0 &&
           std::isfinite(motorTorque) && IsNonNegative(brakeTorque) && std::isfinite(steerAngle);
}

// --- The step ---

void WheelsBeforeSubstep(SceneCore& scene, float seconds)
{
    // StepWheel() divides by the step length.
    if (seconds <= 0)
        return;
    std::vector<const btCollisionObject*> scratch;
    for (ActorCore* actor : scene.actors)
    {
        if (!actor->isSimulated())
            continue;
        // This sub-step's rays have not been cast yet, so the contacts counted are those of the
        // sub-step before. All wheels of an actor thus share its mass by the same number.
        int wheels = 0, touching = 0;
        bool driven = false;
        for (const ShapeCore* shape : actor->shapes)
            if (shape->type == kShapeWheel)
            {
                ++wheels;
                touching += shape->wheel.hasContact ? 1 : 0;
                driven = driven || shape->wheel.desc.motorTorque != 0;
            }
        if (wheels == 0)
            continue;
        // A driven wheel keeps its actor awake.
        if (actor->sleeping && !driven)
            continue;
        // Waking comes before the wheels are stepped, so the body is active again when their
        // forces reach it.
        if (actor->sleeping)
            WakeActor(*actor, kDefaultWakeCounter);
        bool moving = false;
        for (ShapeCore* shape : actor->shapes)
            if (shape->type == kShapeWheel)
            {
                // At least 1 is passed for a car that was in the air, whose wheels may land in
                // this very sub-step.
                StepWheel(scene, *shape, seconds, std::max(1, touching), scratch);
                const WheelCore& wheel = shape->wheel;
                // The stored compression speed is stale while the wheel is off the ground, so it
                // counts only with contact. The axle speed is multiplied by the radius to compare
                // metres per second with the threshold.
                moving = moving || (wheel.hasContact && std::fabs(wheel.compressionSpeed) > kWheelRestSpeed) ||
                         std::fabs(wheel.axleSpeed * shape->radius) > kWheelRestSpeed;
            }
        // A body on springs that still swing, or on turning wheels, is not
        // at rest whatever its speed: the sleep pass would freeze it there.
        if (moving)
            actor->wakeCounter = std::max(actor->wakeCounter, kDefaultWakeCounter);
    }
}

// --- PhysicsWheelShape ---

void PhysicsWheelShape::setSuspensionTravel(float travel)
{
    ShapeCore* shape = ResolveWheel(*this, "setSuspensionTravel");
    // The setters share this pattern: resolve the wheel, check the value, then store it. A refused
    // value logs an error and leaves the old setting in place.
    if (shape && Accept(*this, IsNonNegative(travel), "setSuspensionTravel"))
        shape->wheel.desc.suspensionTravel = travel;
}

float PhysicsWheelShape::getSuspensionTravel() const
{
    ShapeCore* shape = ResolveWheel(*this, "getSuspensionTravel");
    return shape ? shape->wheel.desc.suspensionTravel : 0;
}

void PhysicsWheelShape::setSuspension(const PhysicsSpringDesc& spring)
{
    ShapeCore* shape = ResolveWheel(*this, "setSuspension");
    // The same limits as PhysicsWheelDesc::isValid() sets for the spring, so a wheel cannot be
    // given afterwards what its descriptor would have been refused for.
    const bool valid = IsNonNegative(spring.spring) && IsNonNegative(spring.damper) &&
                       std::isfinite(spring.targetValue) && spring.targetValue >= 0 && spring.targetValue <= 1;
    if (shape && Accept(*this, valid, "setSuspension"))
        shape->wheel.desc.suspension = spring;
}

PhysicsSpringDesc PhysicsWheelShape::getSuspension() const
{
    ShapeCore* shape = ResolveWheel(*this, "getSuspension");
    return shape ? shape->wheel.desc.suspension : PhysicsSpringDesc{};
}

void PhysicsWheelShape::setLongitudalTireForceFunction(const PhysicsTireFunctionDesc& function)
{
    ShapeCore* shape = ResolveWheel(*this, "setLongitudalTireForceFunction");
    // The curve is checked and replaced as a whole, since its slips are only valid in relation to
    // each other.
    if (shape && Accept(*this, function.isValid(), "setLongitudalTireForceFunction"))
        shape->wheel.desc.longitudalTireForceFunction = function;
}

PhysicsTireFunctionDesc PhysicsWheelShape::getLongitudalTireForceFunction() const
{
    ShapeCore* shape = ResolveWheel(*this, "getLongitudalTireForceFunction");
    return shape ? shape->wheel.desc.longitudalTireForceFunction : PhysicsTireFunctionDesc{};
}

void PhysicsWheelShape::setLateralTireForceFunction(const PhysicsTireFunctionDesc& function)
{
    ShapeCore* shape = ResolveWheel(*this, "setLateralTireForceFunction");
    if (shape && Accept(*this, function.isValid(), "setLateralTireForceFunction"))
        shape->wheel.desc.lateralTireForceFunction = function;
}

PhysicsTireFunctionDesc PhysicsWheelShape::getLateralTireForceFunction() const
{
    ShapeCore* shape = ResolveWheel(*this, "getLateralTireForceFunction");
    return shape ? shape->wheel.desc.lateralTireForceFunction : PhysicsTireFunctionDesc{};
}

void PhysicsWheelShape::setInverseWheelMass(float inverseMass)
{
    ShapeCore* shape = ResolveWheel(*this, "setInverseWheelMass");
    if (shape && Accept(*this, std::isfinite(inverseMass) && inverseMass > 0, "setInverseWheelMass"))
        shape->wheel.desc.inverseWheelMass = inverseMass;
}

float PhysicsWheelShape::getInverseWheelMass() const
{
    ShapeCore* shape = ResolveWheel(*this, "getInverseWheelMass");
    return shape ? shape->wheel.desc.inverseWheelMass : 0;
}

void PhysicsWheelShape::setWheelFlags(uint32_t flags)
{
    ShapeCore* shape = ResolveWheel(*this, "setWheelFlags");
    // A single unknown bit refuses the whole set; the known ones are not picked out and stored.
    if (shape && Accept(*this, (flags & ~kWheelFlagsKnown) == 0, "setWheelFlags"))
        shape->wheel.desc.wheelFlags = flags;
}

uint32_t PhysicsWheelShape::getWheelFlags() const
{
    ShapeCore* shape = ResolveWheel(*this, "getWheelFlags");
    return shape ? shape->wheel.desc.wheelFlags : 0;
}

void PhysicsWheelShape::setMotorTorque(float torque)
{
    ShapeCore* shape = ResolveWheel(*this, "setMotorTorque");
    // No wake call is needed here: WheelsBeforeSubstep() wakes a sleeping actor as soon as it
    // finds a wheel with a torque other than 0.
    if (shape && Accept(*this, std::isfinite(torque), "setMotorTorque"))
        shape->wheel.desc.motorTorque = torque;
}

float PhysicsWheelShape::getMotorTorque() const
{
    ShapeCore* shape = ResolveWheel(*this, "getMotorTorque");
    return shape ? shape->wheel.desc.motorTorque : 0;
}

void PhysicsWheelShape::setBrakeTorque(float torque)
{
    ShapeCore* shape = ResolveWheel(*this, "setBrakeTorque");
    // A magnitude without direction, as StepWheel() takes the sign from the axle's own rotation.
    if (shape && Accept(*this, IsNonNegative(torque), "setBrakeTorque"))
        shape->wheel.desc.brakeTorque = torque;
}

float PhysicsWheelShape::getBrakeTorque() const
{
    ShapeCore* shape = ResolveWheel(*this, "getBrakeTorque");
    return shape ? shape->wheel.desc.brakeTorque : 0;
}

void PhysicsWheelShape::setSteerAngle(float angle)
{
    ShapeCore* shape = ResolveWheel(*this, "setSteerAngle");
    // In radians about the wheel's local y axis, and applied from the next sub-step on.
    if (shape && Accept(*this, std::isfinite(angle), "setSteerAngle"))
        shape->wheel.desc.steerAngle = angle;
}

float PhysicsWheelShape::getSteerAngle() const
{
    ShapeCore* shape = ResolveWheel(*this, "getSteerAngle");
    return shape ? shape->wheel.desc.steerAngle : 0;
}

void PhysicsWheelShape::setAxleSpeed(float speed)
{
    ShapeCore* shape = ResolveWheel(*this, "setAxleSpeed");
    // This is running state, not a setting: the next sub-step starts from it and then changes it
    // through motor, tyre and brake.
    if (shape && Accept(*this, std::isfinite(speed), "setAxleSpeed"))
        shape->wheel.axleSpeed = speed;
}

float PhysicsWheelShape::getAxleSpeed() const
{
    ShapeCore* shape = ResolveWheel(*this, "getAxleSpeed");
    return shape ? shape->wheel.axleSpeed : 0;
}

PhysicsShape PhysicsWheelShape::getContact(PhysicsWheelContactData& outContact) const
{
    PhysicsShape touched;
    ShapeCore* shape = ResolveWheel(*this, "getContact");
    // On a null result outContact is left as the caller passed it, so the returned handle must be
    // checked before the data is read.
    if (!shape || !shape->wheel.hasContact)
        return touched;
    // The touched shape may have been released since the step.
    if (!shape->handle.core->shapes.find(shape->wheel.contactShape))
        return touched;
    static_cast<PhysicsHandle&>(touched) = shape->wheel.contactShape;
    outContact = shape->wheel.contact;
    return touched;
}

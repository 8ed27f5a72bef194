// Joints over Bullet constraints: revolute joints on btHingeConstraint,
// six-axis joints on btGeneric6DofSpring2Constraint, and distance joints on
// a constraint of our own (Bullet has no distance range).
//
// Index:
//   --- Descriptor validity ---
//   --- Frames ---
//   --- The distance constraint ---
//   --- Building and applying ---
//   --- Steps: springs, breaks, projection ---
//   --- PhysicsScene / PhysicsJoint ---
#include "Kits/Physics/PhysicsJoint.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsInternal.h"

using namespace PhysicsKit;

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;
/// Bullet's Euler decomposition holds the middle (swing 1) axis inside
/// +-pi/2; a limit reaching it is held just short of the singularity.
constexpr float kMiddleAxisLimit = kHalfPi - 0.01f;

// The finite test comes first because infinity would pass v >= 0. Zero is accepted, so a spring,
// damper or force limit of 0 is a valid setting.
bool NonNegative(float v)
{
    return std::isfinite(v) && v >= 0;
}
bool Unit(float v)
{
    return std::isfinite(v) && v >= 0 && v <= 1;
}
bool NonZero(const PhysicsVec3& v)
{
    // The squared length is compared, so a vector counts as zero up to a length of about 1e-6.
    // This is what lets Normalized divide by the length of an axis later on.
    return v.x * v.x + v.y * v.y + v.z * v.z > 1e-12f;
}
bool ValidLimit(const PhysicsJointLimit& limit)
{
    return std::isfinite(limit.value) && Unit(limit.restitution) && std::isfinite(limit.hardness);
}
bool ValidSpring(const PhysicsSpring& spring)
{
    return NonNegative(spring.spring) && NonNegative(spring.damper) && std::isfinite(spring.targetValue);
}
bool ValidSoftLimit(const PhysicsSoftLimit& limit)
{
    return std::isfinite(limit.value) && Unit(limit.restitution) && NonNegative(limit.spring) &&
           NonNegative(limit.damping);
}
bool ValidDrive(const PhysicsJointDrive& drive)
{
    // The drive type is a set of bits, so both bits together form the highest accepted value. The
    // force limit must be finite here, unlike a joint's maxForce, which may be infinite.
    return drive.driveType <= (kDrivePosition | kDriveVelocity) && NonNegative(drive.spring) &&
           NonNegative(drive.damping) && NonNegative(drive.forceLimit);
}
bool ValidMotion(uint32_t motion)
{
    // This relies on kMotionFree being the highest motion value; a new motion placed after it
    // would be rejected here.
    return motion <= kMotionFree;
}
} // namespace

// --- Descriptor validity ---

bool PhysicsJointDesc::isCommonValid() const
{
    // Both sides need a usable axis and normal. The normal may be parallel to the axis, though:
    // ActorFrame then picks another one.
    for (int i = 0; i < 2; ++i)
        if (!IsFinite(localNormal[i]) || !IsFinite(localAxis[i]) || !IsFinite(localAnchor[i]) ||
            !NonZero(localNormal[i]) || !NonZero(localAxis[i]))
            return false;
    // NaN needs its own test because NaN <= 0 is false. Infinity passes, and a limit of exactly 0
    // is refused, so a joint that carries no load cannot count as overloaded.
    if (std::isnan(maxForce) || std::isnan(maxTorque) || maxForce <= 0 || maxTorque <= 0)
        return false;
    // A null actor stands for the world. One side may be the world, but a joint from the world to
    // itself has nothing to hold.
    if (actors[0].isNull() && actors[1].isNull())
        return false;
    return !(actors[0] == actors[1]);
}

bool PhysicsRevoluteJointDesc::isValid() const
{
    if (!isCommonValid() || !ValidLimit(low) || !ValidLimit(high) || !ValidSpring(spring))
        return false;
    if (!std::isfinite(motor.velTarget) || !NonNegative(motor.maxForce))
        return false;
    // Reversed limits matter only while the limit is switched on. Bullet reads low > high as no
    // limit, so letting them through would silently free the hinge.
    return !((flags & kRevoluteLimitEnabled) && low.value > high.value);
}

bool PhysicsDistanceJointDesc::isValid() const
{
    if (!isCommonValid() || !NonNegative(minDistance) || !NonNegative(maxDistance) || !ValidSpring(spring))
        return false;
    // With a single bound enabled the other value is ignored, so min 5 and max 2 are accepted
    // unless both flags are set.
    return !((flags & kDistanceMinEnabled) && (flags & kDistanceMaxEnabled) && minDistance > maxDistance);
}

bool PhysicsSixAxisJointDesc::isValid() const
{
    if (!isCommonValid())
        return false;
    for (uint32_t motion : {xMotion, yMotion, zMotion, swing1Motion, swing2Motion, twistMotion})
        if (!ValidMotion(motion))
            return false;
    // The soft limits are checked for finite, non-negative settings even on axes that are locked
    // or free. The range checks further down look only at limited axes.
    for (const PhysicsSoftLimit* limit : {&linearLimit, &swing1Limit, &swing2Limit, &twistLimitLow, &twistLimitHigh})
        if (!ValidSoftLimit(*limit))
            return false;
    for (const PhysicsJointDrive* drive : {&xDrive, &yDrive, &zDrive, &swingDrive, &twistDrive, &slerpDrive})
        if (!ValidDrive(*drive))
            return false;
    if (!IsFinite(drivePosition) || !IsFinite(driveOrientation) || !IsFinite(driveLinearVelocity) ||
        !IsFinite(driveAngularVelocity) || !NonNegative(projectionDistance) || !NonNegative(projectionAngle) ||
        !std::isfinite(gearRatio))
        return false;
    // The linear limit is used as the range [-value, value]. A negative value would turn it round,
    // which Bullet takes as a free axis and which std::clamp in SoftLimitSprings does not allow.
    if (linearLimit.value < 0 && (xMotion == kMotionLimited || yMotion == kMotionLimited || zMotion == kMotionLimited))
        return false;
    // Swing limits are cone half-angles.
    const auto swingOutside = [](uint32_t motion, const PhysicsSoftLimit& limit) {
        // The limit becomes the range [-value, value], so it must not be negative, and a
        // half-angle past pi has no meaning. A value of 3.5 is refused on a limited swing and
        // ignored on a locked or free one.
        return motion == kMotionLimited && (limit.value < 0 || limit.value > kPi);
    };
    if (swingOutside(swing1Motion, swing1Limit) || swingOutside(swing2Motion, swing2Limit))
        return false;
    // Twist has separate ends, so it may be lopsided, such as -0.5 to 2. Low must not exceed high,
    // for the same two reasons as with the linear limit.
    if (twistMotion == kMotionLimited &&
        (twistLimitLow.value < -kPi || twistLimitLow.value > kPi || twistLimitHigh.value < -kPi ||
         twistLimitHigh.value > kPi || twistLimitLow.value > twistLimitHigh.value))
        return false;
    // A cone wider than a half sphere about one axis only is not a cone.
    if ((swing1Motion == kMotionLimited && swing1Limit.value > kHalfPi && swing2Motion == kMotionFree) ||
        (swing2Motion == kMotionLimited && swing2Limit.value > kHalfPi && swing1Motion == kMotionFree))
        return false;
    // The slerp drive replaces the twist and swing drives on the three angular axes together
    // (ApplySixAxis), so none of them may be locked.
    if ((flags & kSixAxisSlerpDrive) &&
        (swing1Motion == kMotionLocked || swing2Motion == kMotionLocked || twistMotion == kMotionLocked))
        return false;
    return true;
}

// A JointCore has room for the three kinds of descriptor, but only the one matching its type is
// filled by StoreDesc. Shared settings such as actors, anchors and break limits must be read
// through here, or they may come from a descriptor that was not set.
const PhysicsJointDesc& JointCore::common() const
{
    if (type == kJointRevolute)
        return revolute;
    if (type == kJointDistance)
        return distance;
    return sixAxis;
}

namespace
{
// --- Frames ---

btVector3 Normalized(const PhysicsVec3& v)
{
    // The vector must not be zero. Callers pass an axis that isCommonValid has already checked.
    return ToBt(v).normalized();
}

/// The joint frame of side i in its actor's frame. Revolute: the axis is z
/// (Bullet's hinge axis), the normal x. Six-axis: the axis is x, the normal
/// y. The normal is made orthogonal to the axis.
btTransform ActorFrame(const PhysicsJointDesc& desc, int side, bool axisIsZ)
{
    const btVector3 axis = Normalized(desc.localAxis[side]);
    btVector3 normal = ToBt(desc.localNormal[side]);
    // Takes away the part of the normal that lies along the axis. With axis (0,0,1) and normal
    // (1,0,1) the dot product is 1, which leaves (1,0,0).
    normal -= axis * axis.dot(normal);
    // A normal parallel to the axis leaves next to nothing, and normalizing that would give a
    // meaningless direction. btPlaneSpace1 supplies some perpendicular instead, so the zero angle
    // of such a joint is arbitrary but the frame is sound.
    if (normal.length2() < 1e-12f)
    {
        btVector3 other;
        btPlaneSpace1(axis, normal, other);
    }
    normal.normalize();
    // Axis cross normal completes a right-handed frame in both layouts below. setValue takes its
    // numbers row by row, so each vector is spread over the rows to become a column.
    const btVector3 third = axis.cross(normal);
    btMatrix3x3 basis;
    if (axisIsZ)
        basis.setValue(normal.x(), third.x(), axis.x(), normal.y(), third.y(), axis.y(), normal.z(), third.z(),
                       axis.z());
    else
        basis.setValue(axis.x(), normal.x(), third.x(), axis.y(), normal.y(), third.y(), axis.z(), normal.z(),
                       third.z());
    return btTransform(basis, ToBt(desc.localAnchor[side]));
}

// The body that stands for a null actor, made on first use and shared by the joints of the scene.
// Its mass of 0 makes it immovable, and it rests at the identity pose, so frames given for the
// world side are plain world coordinates.
btRigidBody& WorldBody(SceneCore& scene)
{
    if (!scene.worldBody)
    {
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, nullptr);
        scene.worldBody = std::make_unique<btRigidBody>(info);
    }
    return *scene.worldBody;
}

btRigidBody& BodyOf(SceneCore& scene, ActorCore* actor)
{
    // Constraints keep references to the bodies returned here. The world body must therefore
    // outlive the joints that use it, and a constraint must not be stepped after its actor's body
    // is gone.
    return actor ? *actor->body : WorldBody(scene);
}

btTransform MassLocalOf(const ActorCore* actor)
{
    return actor ? actor->massLocal : btTransform::getIdentity();
}

/// The frame of side i in Bullet's body frame (the centre of mass).
btTransform BodyFrame(const JointCore& joint, int side, bool axisIsZ)
{
    // Descriptor frames are relative to the actor, while Bullet places a body at its centre of
    // mass. With the centre of mass at (0,1,0) and no turn, an anchor at (0,3,0) becomes (0,2,0).
    // The result goes stale when the mass frame changes, which JointsBeforeSubstep watches for.
    return MassLocalOf(joint.actors[side]).inverse() * ActorFrame(joint.common(), side, axisIsZ);
}

btVector3 BodyPoint(const JointCore& joint, int side)
{
    return MassLocalOf(joint.actors[side]).inverse() * ToBt(joint.common().localAnchor[side]);
}

// --- The distance constraint ---

/// One row along the line between the anchors while the distance is outside
/// the enabled bounds: the far bound only pulls, the near one only pushes.
/// With the spring on the row stays off and the spring acts instead
/// (JointsBeforeSubstep).
class DistanceConstraint final : public btTypedConstraint
{
public:
    // The base class wants a constraint type, and the point-to-point one is passed. Pivots, bounds
    // and flags are filled afterwards by ApplyDistance; until then no flag is set and the
    // constraint asks for no row.
    DistanceConstraint(btRigidBody& a, btRigidBody& b)
        : btTypedConstraint(POINT2POINT_CONSTRAINT_TYPE, a, b)
    {
    }

    // The anchors relative to each body's centre of mass, index 0 for body A and 1 for body B.
    btVector3 pivot[2];
    float minDistance = 0, maxDistance = 0;
    uint32_t flags = 0;

    // The solver calls this before getInfo2 to learn how many rows to reserve. The choice made
    // here is kept in m_Row, and both calls must agree on it, so getInfo2 does not decide again.
    void getInfo1(btConstraintInfo1* info) override
    {
        info->m_numConstraintRows = 0;
        info->nub = 6;
        m_Row = 0;
        if (flags & kDistanceSpringEnabled)
            return;
        Measure();
        // Coincident anchors give no direction to push or pull along, so the row stays off.
        if (m_Distance < 1e-6f)
            return;
        // Limits of 1 and 3 give a pulling row at distance 3.5, a pushing row at 0.8 and none at
        // 2. With both bounds equal the far one is tested first: at or beyond the length the row
        // pulls, below it the row pushes.
        if ((flags & kDistanceMaxEnabled) && m_Distance >= maxDistance)
            m_Row = 1;
        else if ((flags & kDistanceMinEnabled) && m_Distance <= minDistance)
            m_Row = -1;
        if (m_Row != 0)
        {
            info->m_numConstraintRows = 1;
            info->nub = 5;
        }
    }

    void getInfo2(btConstraintInfo2* info) override
    {
        if (m_Row == 0)
            return;
        const btVector3 n = m_Direction;
        const btVector3 rA = m_WorldA - m_rbA.getCenterOfMassPosition();
        const btVector3 rB = m_WorldB - m_rbB.getCenterOfMassPosition();
        // The lever arms run from each centre of mass to its anchor, so a bound acting off centre
        // also turns the body.
        const btVector3 angularA = rA.cross(n);
        const btVector3 angularB = rB.cross(n);
        // The row measures the speed of A towards B: the velocity of A's anchor along n minus that
        // of B's. Side B gets the negated terms so that the two bodies receive opposite impulses.
        for (int k = 0; k < 3; ++k)
        {
            info->m_J1linearAxis[k] = n[k];
            info->m_J1angularAxis[k] = angularA[k];
            info->m_J2linearAxis[k] = -n[k];
            info->m_J2angularAxis[k] = -angularB[k];
        }
        const float bound = m_Row > 0 ? maxDistance : minDistance;
        // The speed that would close a share erp of the error in one step. At 60 steps a second
        // and erp 0.2, a distance of 3.5 with max 3 gives 60 * 0.2 * 0.5 = 6 (A moves towards B),
        // and 0.8 with min 1 gives -2.4 (apart).
        info->m_constraintError[0] = info->fps * info->erp * (m_Distance - bound);
        // The far bound pulls A towards B (a positive impulse), the near one
        // pushes them apart.
        info->m_lowerLimit[0] = m_Row > 0 ? 0 : -SIMD_INFINITY;
        // The one-sided range is what makes this a bound and not a rod: bodies already moving back
        // inside are not held.
        info->m_upperLimit[0] = m_Row > 0 ? SIMD_INFINITY : 0;
    }

    // The base class requires both parameter functions. This constraint has no parameters of its
    // own and takes the error reduction from the solver's info.
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

    /// World anchors, the unit direction from A to B and the distance.
    void Measure()
    {
        // Works from the current body poses. getInfo1 calls it in the solver, and DistanceSpring
        // calls it directly, because getInfo1 returns before measuring while the spring is on.
        m_WorldA = m_rbA.getCenterOfMassTransform() * pivot[0];
        m_WorldB = m_rbB.getCenterOfMassTransform() * pivot[1];
        const btVector3 d = m_WorldB - m_WorldA;
        m_Distance = d.length();
        // The fixed direction avoids a division by zero for coincident anchors. DistanceSpring may
        // still use it, and then pushes them apart along x.
        m_Direction = m_Distance > 1e-6f ? d / m_Distance : btVector3(1, 0, 0);
    }
    btVector3 m_WorldA, m_WorldB, m_Direction;
    float m_Distance = 0;

private:
    // 1 while the far bound pulls, -1 while the near bound pushes, 0 when no row is wanted. Set by
    // getInfo1.
    int m_Row = 0;
};

// --- Building and applying ---

btScalar FreeLow(uint32_t motion, float lowValue)
{
    // Together with FreeHigh this encodes the motion in Bullet's terms: equal bounds lock the axis
    // and low above high frees it. With a limit of 2 the pair is 0 and 0 when locked, -2 and 2
    // when limited, 1 and -1 when free.
    return motion == kMotionLocked ? 0 : motion == kMotionLimited ? lowValue : 1;
}
btScalar FreeHigh(uint32_t motion, float highValue)
{
    return motion == kMotionLocked ? 0 : motion == kMotionLimited ? highValue : -1;
}

/// A soft limit (a spring above 0) leaves the axis free in Bullet: the kit's
/// own spring holds it outside the limit.
bool IsSoft(uint32_t motion, const PhysicsSoftLimit& limit)
{
    return motion == kMotionLimited && limit.spring > 0;
}

// Sets up one of the six axes, 0 to 2 linear and 3 to 5 angular. The position part of a drive
// becomes Bullet's spring towards the target, the velocity part its motor, and the two can run
// together. An unused part is switched off explicitly, since this also runs on joints that had
// another drive before.
void ApplyDrive(btGeneric6DofSpring2Constraint& c, int index, const PhysicsJointDrive& drive, float target,
                float targetVelocity)
{
    const bool position = (drive.driveType & kDrivePosition) != 0;
    const bool velocity = (drive.driveType & kDriveVelocity) != 0;
    c.enableSpring(index, position);
    if (position)
    {
        c.setStiffness(index, drive.spring);
        c.setDamping(index, drive.damping);
        c.setEquilibriumPoint(index, target);
    }
    c.enableMotor(index, velocity);
    if (velocity)
    {
        c.setTargetVelocity(index, targetVelocity);
        // Caps a very large limit at 1e30, so later arithmetic on it has room before a float
        // overflows.
        c.setMaxMotorForce(index, std::min(drive.forceLimit, 1e30f));
    }
}

void ApplySixAxis(JointCore& joint)
{
    auto& c = static_cast<btGeneric6DofSpring2Constraint&>(*joint.constraint);
    const PhysicsSixAxisJointDesc& d = joint.sixAxis;
    const float linear = d.linearLimit.value;
    const uint32_t linearMotions[3] = {d.xMotion, d.yMotion, d.zMotion};
    btVector3 lowLinear, highLinear;
    for (int i = 0; i < 3; ++i)
    {
        // The linear axes share one limit, so its spring decides for each limited axis. A locked
        // axis stays rigid whatever the spring is.
        const uint32_t motion = IsSoft(linearMotions[i], d.linearLimit) ? kMotionFree : linearMotions[i];
        lowLinear[i] = FreeLow(motion, -linear);
        highLinear[i] = FreeHigh(motion, linear);
        c.setBounce(i, d.linearLimit.restitution);
    }
    c.setLinearLowerLimit(lowLinear);
    c.setLinearUpperLimit(highLinear);

    // Twist has two limits, but the spring of the low one decides whether both ends are soft.
    // SoftLimitSprings makes the same test, and the two must match, or an axis would be held twice
    // or not at all.
    const uint32_t twist = IsSoft(d.twistMotion, d.twistLimitLow) ? kMotionFree : d.twistMotion;
    const uint32_t swing1 = IsSoft(d.swing1Motion, d.swing1Limit) ? kMotionFree : d.swing1Motion;
    const uint32_t swing2 = IsSoft(d.swing2Motion, d.swing2Limit) ? kMotionFree : d.swing2Motion;
    // Swing 1 is the middle of the three Euler angles. A limit of 2.0 is held at about 1.561,
    // while 1.0 passes unchanged.
    const float swing1Value = std::min(d.swing1Limit.value, kMiddleAxisLimit);
    // The angular order is twist, swing 1, swing 2, because ActorFrame puts the twist axis on x
    // and the normal on y for this joint. The bounce and drive indices 3, 4 and 5 follow the same
    // order.
    c.setAngularLowerLimit(btVector3(FreeLow(twist, d.twistLimitLow.value), FreeLow(swing1, -swing1Value),
                                     FreeLow(swing2, -d.swing2Limit.value)));
    c.setAngularUpperLimit(btVector3(FreeHigh(twist, d.twistLimitHigh.value), FreeHigh(swing1, swing1Value),
                                     FreeHigh(swing2, d.swing2Limit.value)));
    c.setBounce(3, d.twistLimitLow.restitution);
    c.setBounce(4, d.swing1Limit.restitution);
    c.setBounce(5, d.swing2Limit.restitution);

    const btVector3 position = ToBt(d.drivePosition);
    const btVector3 velocity = ToBt(d.driveLinearVelocity);
    const PhysicsJointDrive* linearDrives[3] = {&d.xDrive, &d.yDrive, &d.zDrive};
    for (int i = 0; i < 3; ++i)
        ApplyDrive(c, i, *linearDrives[i], position[i], velocity[i]);
    btVector3 euler;
    // Bullet drives each angular axis towards its own angle, so the target orientation is split
    // into x, y and z turns in the order the constraint uses to measure itself.
    btGeneric6DofSpring2Constraint::matrixToEulerXYZ(btMatrix3x3(ToBt(d.driveOrientation)), euler);
    const btVector3 angularVelocity = ToBt(d.driveAngularVelocity);
    const bool slerp = (d.flags & kSixAxisSlerpDrive) != 0;
    // The slerp drive gives the three axes the same stiffness and limits. Otherwise twist has its
    // own drive and the two swings share one.
    const PhysicsJointDrive* angularDrives[3] = {slerp ? &d.slerpDrive : &d.twistDrive,
                                                 slerp ? &d.slerpDrive : &d.swingDrive,
                                                 slerp ? &d.slerpDrive : &d.swingDrive};
    for (int i = 0; i < 3; ++i)
        ApplyDrive(c, 3 + i, *angularDrives[i], euler[i], angularVelocity[i]);
}

void ApplyRevolute(JointCore& joint)
{
    auto& hinge = static_cast<btHingeConstraint&>(*joint.constraint);
    const PhysicsRevoluteJointDesc& d = joint.revolute;
    // Bullet's hinge angle (side 0 against side 1, A against B) is ours.
    if (d.flags & kRevoluteLimitEnabled)
        hinge.setLimit(d.low.value, d.high.value, 0.9f, 0.3f, 1.0f);
    else
        hinge.setLimit(1, -1);
    // The motor impulse is set per step from its force (JointsBeforeSubstep).
    hinge.enableAngularMotor((d.flags & kRevoluteMotorEnabled) != 0, d.motor.velTarget, 0);
}

void ApplyDistance(JointCore& joint)
{
    auto& c = static_cast<DistanceConstraint&>(*joint.constraint);
    const PhysicsDistanceJointDesc& d = joint.distance;
    c.pivot[0] = BodyPoint(joint, 0);
    c.pivot[1] = BodyPoint(joint, 1);
    c.minDistance = d.minDistance;
    c.maxDistance = d.maxDistance;
    c.flags = d.flags;
}

/// The Bullet frames from the descriptor's frames and the actors' current
/// centres of mass.
void ApplyFrames(JointCore& joint)
{
    // Remembers the mass frames these Bullet frames were built from, so that JointsBeforeSubstep
    // can tell when they are out of date.
    for (int i = 0; i < 2; ++i)
        joint.builtMassLocal[i] = MassLocalOf(joint.actors[i]);
    if (joint.type == kJointRevolute)
        static_cast<btHingeConstraint&>(*joint.constraint).setFrames(BodyFrame(joint, 0, true),
                                                                     BodyFrame(joint, 1, true));
    else if (joint.type == kJointSixAxis)
        static_cast<btGeneric6DofSpring2Constraint&>(*joint.constraint)
            .setFrames(BodyFrame(joint, 0, false), BodyFrame(joint, 1, false));
    else
        ApplyDistance(joint);
}

/// Only a joint that can break pays for Bullet's force feedback.
bool CanBreak(const JointCore& joint)
{
    // Reaching kJointNoLimit in both settings means unbreakable. One lower value is enough to need
    // the feedback.
    const PhysicsJointDesc& common = joint.common();
    return common.maxForce < kJointNoLimit || common.maxTorque < kJointNoLimit;
}

// Brings the constraint in line with the stored descriptor, for a new joint as well as a changed
// one. Each call sets or clears every setting it covers, so running it again is harmless.
void ApplySettings(JointCore& joint)
{
    const bool breakable = CanBreak(joint);
    // The constraint keeps a plain pointer into the joint. That holds because the joint owns the
    // constraint and stays at one heap address.
    joint.constraint->setJointFeedback(breakable ? &joint.feedback : nullptr);
    joint.constraint->enableFeedback(breakable);
    ApplyFrames(joint);
    if (joint.type == kJointRevolute)
        ApplyRevolute(joint);
    else if (joint.type == kJointSixAxis)
        ApplySixAxis(joint);
    else
        ApplyDistance(joint);
}

// Scene, type, actors and descriptor must be in place already, since the bodies and frames are
// read from them. The constraint is not in the world yet; AddToWorld does that.
void BuildConstraint(JointCore& joint)
{
    btRigidBody& a = BodyOf(*joint.scene, joint.actors[0]);
    btRigidBody& b = BodyOf(*joint.scene, joint.actors[1]);
    if (joint.type == kJointRevolute)
        joint.constraint = std::make_unique<btHingeConstraint>(a, b, BodyFrame(joint, 0, true),
                                                               BodyFrame(joint, 1, true));
    else if (joint.type == kJointSixAxis)
        joint.constraint = std::make_unique<btGeneric6DofSpring2Constraint>(a, b, BodyFrame(joint, 0, false),
                                                                            BodyFrame(joint, 1, false));
    else
        joint.constraint = std::make_unique<DistanceConstraint>(a, b);
    ApplySettings(joint);
}

void AddToWorld(JointCore& joint)
{
    if (joint.inWorld)
        return;
    // Bodies joined by a joint do not collide with each other.
    joint.scene->world->addConstraint(joint.constraint.get(), true);
    joint.inWorld = true;
    // A sleeping body would not react to its new joint, so both sides are woken. Null entries are
    // the world.
    for (ActorCore* actor : joint.actors)
        if (actor && actor->isSimulated())
            WakeActor(*actor, kDefaultWakeCounter);
}

void RemoveFromWorld(JointCore& joint)
{
    if (!joint.inWorld)
        return;
    // The constraint is taken out but not destroyed, so a broken joint can still be read. The
    // bodies are woken because what held them up may be gone.
    joint.scene->world->removeConstraint(joint.constraint.get());
    joint.inWorld = false;
    for (ActorCore* actor : joint.actors)
        if (actor && actor->isSimulated())
            WakeActor(*actor, kDefaultWakeCounter);
}

/// The two actors a descriptor names, when both (or the world) are live
/// actors of this scene and at least one of them is simulated.
bool ResolveJointActors(SceneCore& scene, const PhysicsJointDesc& desc, ActorCore* (&outActors)[2])
{
    for (int i = 0; i < 2; ++i)
    {
        outActors[i] = nullptr;
        if (desc.actors[i].isNull())
            continue;
        // The handle must belong to the same SDK before its slot is looked up, or it could match
        // an unrelated actor there.
        if (desc.actors[i].core != scene.sdk)
            return false;
        outActors[i] = scene.sdk->actors.find(desc.actors[i]);
        if (!outActors[i] || outActors[i]->scene != &scene)
            return false;
    }
    // Two actors that are not dynamic would leave the joint nothing to move. The order of the
    // sides does not matter.
    return (outActors[0] && outActors[0]->dynamic) || (outActors[1] && outActors[1]->dynamic);
}

void StoreDesc(JointCore& joint, const PhysicsRevoluteJointDesc& desc)
{
    joint.revolute = desc;
}
void StoreDesc(JointCore& joint, const PhysicsDistanceJointDesc& desc)
{
    joint.distance = desc;
}
void StoreDesc(JointCore& joint, const PhysicsSixAxisJointDesc& desc)
{
    joint.sixAxis = desc;
}

template <class Desc>
PhysicsJoint CreateJoint(const PhysicsScene& sceneHandle, const Desc& desc)
{
    PhysicsJoint result;
    // Any failed check returns the empty handle before anything is built or registered.
    SceneCore* scene = ResolveScene(sceneHandle, "createJoint");
    ActorCore* actors[2];
    if (!scene || !desc.isValid() || !ResolveJointActors(*scene, desc, actors))
        return result;
    auto joint = std::make_unique<JointCore>();
    joint->scene = scene;
    joint->type = desc.getType();
    joint->actors[0] = actors[0];
    joint->actors[1] = actors[1];
    StoreDesc(*joint, desc);
    BuildConstraint(*joint);
    // The SDK's table takes over ownership in the next line and empties the unique_ptr. The raw
    // pointer stays good because the joint itself does not move; the scene's list holds it without
    // owning it.
    JointCore* raw = joint.get();
    static_cast<PhysicsHandle&>(result) = scene->sdk->joints.add(scene->sdk, std::move(joint));
    scene->joints.push_back(raw);
    AddToWorld(*raw);
    return result;
}

template <class Desc>
bool SaveJoint(const PhysicsJoint& handle, Desc& outDesc, const Desc& stored, uint32_t type)
{
    JointCore* joint = ResolveJoint(handle, "saveToDesc");
    // The type is tested before outDesc is written, so a failed save leaves the caller's
    // descriptor as it was.
    if (!joint || joint->type != type)
        return false;
    outDesc = stored;
    // The actors as they are now: a released actor shows as the world.
    for (int i = 0; i < 2; ++i)
        outDesc.actors[i] = PhysicsActor();
    for (int i = 0; i < 2; ++i)
        if (joint->actors[i])
            static_cast<PhysicsHandle&>(outDesc.actors[i]) = joint->actors[i]->handle;
    return true;
}

template <class Desc>
bool LoadJoint(const PhysicsJoint& handle, const Desc& desc)
{
    JointCore* joint = ResolveJoint(handle, "loadFromDesc");
    // A detached joint is refused because its constraint still refers to the body of an actor it
    // has lost. A joint broken by load may be changed, but loading does not put it back into the
    // world.
    if (!joint || joint->detached || joint->type != desc.getType() || !desc.isValid())
        return false;
    for (int i = 0; i < 2; ++i)
    {
        // A joint cannot be moved to other actors. Slot and generation are compared together, so a
        // handle to an earlier actor in a reused slot does not match, and a side on the world
        // needs a null handle. This runs before StoreDesc, so a refused load changes nothing.
        const bool same = joint->actors[i] ? desc.actors[i].core == joint->scene->sdk &&
                                                 desc.actors[i].slot == joint->actors[i]->handle.slot &&
                                                 desc.actors[i].generation == joint->actors[i]->handle.generation
                                           : desc.actors[i].isNull();
        if (!same)
            return false;
    }
    StoreDesc(*joint, desc);
    ApplySettings(*joint);
    // New settings would not show on sleeping bodies, so they are woken, but only while the joint
    // is still acting on them.
    if (joint->state == kJointStateSimulating)
        for (ActorCore* actor : joint->actors)
            if (actor && actor->isSimulated())
                WakeActor(*actor, kDefaultWakeCounter);
    return true;
}

// --- Steps: springs, breaks, projection ---

btVector3 VelocityAt(const btRigidBody& body, const btVector3& point)
{
    // Bullet expects the point relative to the centre of mass, in world axes. The result includes
    // the part that comes from spinning.
    return body.getVelocityInLocalPoint(point - body.getCenterOfMassPosition());
}

/// A spring that pulls the two anchors back into [min, max].
void DistanceSpring(JointCore& joint)
{
    auto& c = static_cast<DistanceConstraint&>(*joint.constraint);
    const PhysicsDistanceJointDesc& d = joint.distance;
    c.Measure();
    // Cleared before the early return, so TransmittedLoad does not count an earlier step's pull
    // once the anchors are back within bounds.
    joint.springForce = btVector3(0, 0, 0);
    float excess = 0;
    if ((d.flags & kDistanceMaxEnabled) && c.m_Distance > d.maxDistance)
        excess = c.m_Distance - d.maxDistance;
    else if ((d.flags & kDistanceMinEnabled) && c.m_Distance < d.minDistance)
        excess = c.m_Distance - d.minDistance;
    else
        return;
    btRigidBody& a = c.getRigidBodyA();
    btRigidBody& b = c.getRigidBodyB();
    // The rate at which the distance grows: positive while the anchors move apart, so the damper
    // then adds to the pull.
    const float approach = (VelocityAt(b, c.m_WorldB) - VelocityAt(a, c.m_WorldA)).dot(c.m_Direction);
    // Force on A along the direction to B.
    const btVector3 force = c.m_Direction * (d.spring.spring * excess + d.spring.damper * approach);
    // With spring 100, damper 0 and max 2, a distance of 2.5 pulls each anchor towards the other
    // with 50. With min 1 a distance of 0.8 gives an excess of -0.2, and the force of -20 pushes
    // them apart.
    a.applyForce(force, c.m_WorldA - a.getCenterOfMassPosition());
    b.applyForce(-force, c.m_WorldB - b.getCenterOfMassPosition());
    joint.springForce = force;
}

/// Soft six-axis limits: outside the limit a spring pulls the motion back.
void SoftLimitSprings(JointCore& joint)
{
    const PhysicsSixAxisJointDesc& d = joint.sixAxis;
    auto& c = static_cast<btGeneric6DofSpring2Constraint&>(*joint.constraint);
    btRigidBody& a = c.getRigidBodyA();
    btRigidBody& b = c.getRigidBodyB();
    // Most joints with hard limits leave here, before the transforms are worked out.
    const bool anyLinear = IsSoft(d.xMotion, d.linearLimit) || IsSoft(d.yMotion, d.linearLimit) ||
                           IsSoft(d.zMotion, d.linearLimit);
    const bool anyAngular = IsSoft(d.twistMotion, d.twistLimitLow) || IsSoft(d.swing1Motion, d.swing1Limit) ||
                            IsSoft(d.swing2Motion, d.swing2Limit);
    if (!anyLinear && !anyAngular)
        return;
    // The frames, angles and axes read below are cached in the constraint and would otherwise be
    // those of an earlier pose.
    c.calculateTransforms();
    const btTransform& frameA = c.getCalculatedTransformA();
    const btTransform& frameB = c.getCalculatedTransformB();
    const uint32_t linearMotions[3] = {d.xMotion, d.yMotion, d.zMotion};
    for (int i = 0; i < 3; ++i)
    {
        if (!IsSoft(linearMotions[i], d.linearLimit))
            continue;
        const float x = c.getRelativePivotPosition(i);
        const float bound = std::clamp(x, -d.linearLimit.value, d.linearLimit.value);
        // clamp returns a value inside the range unchanged, so the exact comparison is a reliable
        // test for being inside. Spring and damper both act only outside.
        if (x == bound)
            continue;
        const btVector3 axis = frameA.getBasis().getColumn(i);
        const float speed = (VelocityAt(b, frameB.getOrigin()) - VelocityAt(a, frameA.getOrigin())).dot(axis);
        // The offset and speed are those of B against A. With limit 1, spring 50, no damping and
        // an offset of 1.2, B gets -10 along the axis and A gets 10.
        const btVector3 force = axis * (-d.linearLimit.spring * (x - bound) - d.linearLimit.damping * speed);
        b.applyForce(force, frameB.getOrigin() - b.getCenterOfMassPosition());
        a.applyForce(-force, frameA.getOrigin() - a.getCenterOfMassPosition());
    }
    struct Angular
    {
        uint32_t motion;
        const PhysicsSoftLimit& limit;
        float low, high;
    };
    // The spring and damping of the low twist limit serve both ends of the twist. The swings are
    // symmetric about 0.
    const Angular angular[3] = {
        {d.twistMotion, d.twistLimitLow, d.twistLimitLow.value, d.twistLimitHigh.value},
        {d.swing1Motion, d.swing1Limit, -d.swing1Limit.value, d.swing1Limit.value},
        {d.swing2Motion, d.swing2Limit, -d.swing2Limit.value, d.swing2Limit.value},
    };
    for (int i = 0; i < 3; ++i)
    {
        if (!IsSoft(angular[i].motion, angular[i].limit))
            continue;
        const float angle = c.getAngle(i);
        // Low must not exceed high for clamp; isValid ensures this for limited axes, and IsSoft
        // lets no others through.
        const float bound = std::clamp(angle, angular[i].low, angular[i].high);
        if (angle == bound)
            continue;
        const btVector3 axis = c.getAxis(i);
        const float speed = (b.getAngularVelocity() - a.getAngularVelocity()).dot(axis);
        const btVector3 torque =
            axis * (-angular[i].limit.spring * (angle - bound) - angular[i].limit.damping * speed);
        b.applyTorque(torque);
        a.applyTorque(-torque);
    }
}

/// The angle of side 0 against side 1 about the hinge axis, right-handed.
float RevoluteAngle(const JointCore& joint)
{
    const auto& hinge = static_cast<const btHingeConstraint&>(*joint.constraint);
    // The frames are turned into world axes through the bodies' present poses, so the angle is
    // current without a solver step.
    const btMatrix3x3 a = hinge.getRigidBodyA().getCenterOfMassTransform().getBasis() * hinge.getAFrame().getBasis();
    const btMatrix3x3 b = hinge.getRigidBodyB().getCenterOfMassTransform().getBasis() * hinge.getBFrame().getBasis();
    const btVector3 axis = b.getColumn(2);
    const btVector3 normal0 = a.getColumn(0);
    const btVector3 normal1 = b.getColumn(0);
    // Measured from the normal of side 1 to that of side 0, from -pi to pi. About z, normals
    // (1,0,0) for side 1 and (0,1,0) for side 0 give atan2(1, 0), a quarter turn.
    return std::atan2(normal1.cross(normal0).dot(axis), normal1.dot(normal0));
}

void RevoluteSpring(JointCore& joint)
{
    const PhysicsRevoluteJointDesc& d = joint.revolute;
    auto& hinge = static_cast<btHingeConstraint&>(*joint.constraint);
    btRigidBody& a = hinge.getRigidBodyA();
    btRigidBody& b = hinge.getRigidBodyB();
    const btVector3 axis = b.getCenterOfMassTransform().getBasis() * hinge.getBFrame().getBasis().getColumn(2);
    float error = RevoluteAngle(joint) - d.spring.targetValue;
    // Wraps the error so that the spring takes the short way round. An angle of 3.0 with target
    // -3.0 differs by 6.0, which becomes about -0.283.
    error = std::remainder(error, 2 * kPi);
    const float speed = (a.getAngularVelocity() - b.getAngularVelocity()).dot(axis);
    // The error and speed are those of A against B, so A gets the restoring torque and B its
    // opposite. Swapping the two would drive the hinge away from its target.
    const btVector3 torque = axis * (-d.spring.spring * error - d.spring.damper * speed);
    a.applyTorque(torque);
    b.applyTorque(-torque);
}

bool IsOnlyWorld(const JointCore& joint, const btRigidBody& body)
{
    return &body == joint.scene->worldBody.get();
}

/// The force and the torque the joint passed on in the last step, taken on
/// its first moving body; the torque about the joint's anchor.
void TransmittedLoad(const JointCore& joint, float& outForce, float& outTorque)
{
    const btTypedConstraint& c = *joint.constraint;
    // The load is read on A unless A is the world or has no inverse mass, and then on B.
    const bool onA = !IsOnlyWorld(joint, c.getRigidBodyA()) && c.getRigidBodyA().getInvMass() > 0;
    const btRigidBody& body = onA ? c.getRigidBodyA() : c.getRigidBodyB();
    // DistanceSpring applied its force to A and the negative to B, hence the two signs.
    const btVector3 force = onA ? joint.feedback.m_appliedForceBodyA + joint.springForce
                                : joint.feedback.m_appliedForceBodyB - joint.springForce;
    const btVector3 torque = onA ? joint.feedback.m_appliedTorqueBodyA : joint.feedback.m_appliedTorqueBodyB;
    const btVector3 anchor = body.getCenterOfMassTransform() * BodyPoint(joint, onA ? 0 : 1);
    const btVector3 lever = anchor - body.getCenterOfMassPosition();
    outForce = force.length();
    // Bullet reports torque about the centre of mass. With lever (1,0,0) and force (0,10,0), a
    // pull at the anchor shows there as (0,0,10); taking off lever cross force leaves 0, so a
    // plain pull does not count against maxTorque.
    outTorque = (torque - lever.cross(force)).length();
}

/// Moves the second body (the first when the second is the world) back onto
/// the joint when a locked motion drifts further than the projection allows.
void Project(JointCore& joint)
{
    const PhysicsSixAxisJointDesc& d = joint.sixAxis;
    if (d.projectionMode == kProjectionNone)
        return;
    // Position is corrected only when the three linear axes are locked together, and orientation
    // only when the three angular ones are. A partly locked group is left to the solver.
    const bool linearLocked = d.xMotion == kMotionLocked && d.yMotion == kMotionLocked && d.zMotion == kMotionLocked;
    const bool angularLocked =
        d.twistMotion == kMotionLocked && d.swing1Motion == kMotionLocked && d.swing2Motion == kMotionLocked;
    if (!linearLocked && !angularLocked)
        return;
    auto& c = static_cast<btGeneric6DofSpring2Constraint&>(*joint.constraint);
    const int moved = joint.actors[1] && joint.actors[1]->isSimulated() ? 1 : 0;
    ActorCore* actor = joint.actors[moved];
    if (!actor || !actor->isSimulated())
        return;
    c.calculateTransforms();
    // Copied rather than referenced, so that the correction works from one fixed pair of frames.
    const btTransform fixedFrame = moved == 1 ? c.getCalculatedTransformA() : c.getCalculatedTransformB();
    const btTransform movingFrame = moved == 1 ? c.getCalculatedTransformB() : c.getCalculatedTransformA();
    btRigidBody& body = *actor->body;
    btTransform pose = body.getCenterOfMassTransform();
    bool changed = false;
    if (angularLocked)
    {
        // The world-space turn that carries the moving frame onto the fixed one. Its shortest
        // angle is compared, so the two quaternion signs of one rotation count the same.
        const btQuaternion error = fixedFrame.getRotation() * movingFrame.getRotation().inverse();
        if (error.getAngleShortestPath() > d.projectionAngle)
        {
            // Turn the body about its joint frame's origin.
            const btTransform turn(error, btVector3(0, 0, 0));
            const btVector3 pivot = movingFrame.getOrigin();
            pose.setBasis(turn.getBasis() * pose.getBasis());
            pose.setOrigin(pivot + turn.getBasis() * (pose.getOrigin() - pivot));
            changed = true;
        }
    }
    if (linearLocked)
    {
        // A turn above was about the moving frame's origin, which stays.
        const btVector3 drift = fixedFrame.getOrigin() - movingFrame.getOrigin();
        // Past the tolerance the whole drift is taken out, not just the excess: with a tolerance
        // of 0.1 a drift of 0.3 moves the body by 0.3, and one of 0.05 leaves it alone.
        if (drift.length() > d.projectionDistance)
        {
            pose.setOrigin(pose.getOrigin() + drift);
            changed = true;
        }
    }
    if (changed)
    {
        body.setCenterOfMassTransform(pose);
        // The interpolation pose is set as well, so that it does not keep the place from before
        // the jump.
        body.setInterpolationWorldTransform(pose);
    }
}

// Ends a joint for good. The constraint must leave the world first, since the last line destroys
// it with the joint, and the reference passed in is dead after that.
void ReleaseJointCore(JointCore& joint)
{
    SceneCore& scene = *joint.scene;
    RemoveFromWorld(joint);
    // Copied because the table entry, and the joint's own handle with it, goes away in the final
    // call.
    const PhysicsHandle handle = joint.handle;
    std::erase_if(scene.pendingBreaks, [&](const auto& record) { return record.first == handle; });
    // The joint must be in its scene's list; CreateJoint puts it there and only this function
    // takes it out.
    scene.joints.erase(std::find(scene.joints.begin(), scene.joints.end(), &joint));
    scene.sdk->joints.remove(handle);
}
} // namespace

// Runs ahead of the solver: it refreshes stale frames and adds the spring forces that the coming
// substep will use. Broken and detached joints are out of the world and are skipped.
void JointsBeforeSubstep(SceneCore& scene, float seconds)
{
    for (JointCore* joint : scene.joints)
    {
        if (!joint->inWorld)
            continue;
        // Bullet does not solve sleeping bodies, so without this reset the load of an earlier step
        // could be measured again.
        if (joint->constraint->getJointFeedback())
            joint->feedback = btJointFeedback();
        // A changed centre of mass moves Bullet's body frame, and the anchor would drift along
        // with it. One rebuild covers both sides, so the loop stops at the first difference.
        for (int i = 0; i < 2; ++i)
            if (joint->actors[i] && !(joint->actors[i]->massLocal == joint->builtMassLocal[i]))
            {
                ApplyFrames(*joint);
                break;
            }
        if (joint->type == kJointRevolute)
        {
            const PhysicsRevoluteJointDesc& d = joint->revolute;
            if (d.flags & kRevoluteMotorEnabled)
                static_cast<btHingeConstraint&>(*joint->constraint)
                    .setMaxMotorImpulse(std::min(d.motor.maxForce, 1e30f) * seconds);
            if (d.flags & kRevoluteSpringEnabled)
                RevoluteSpring(*joint);
        }
        else if (joint->type == kJointDistance && (joint->distance.flags & kDistanceSpringEnabled))
            DistanceSpring(*joint);
        else if (joint->type == kJointSixAxis)
            SoftLimitSprings(*joint);
    }
}

// Runs after the solver with the same substep length, when the feedback holds the load of that
// substep. Breaking removes a constraint from the world but not a joint from this list, so the
// loop stays valid.
void JointsAfterSubstep(SceneCore& scene, float seconds)
{
    for (JointCore* joint : scene.joints)
    {
        if (!joint->inWorld)
            continue;
        const PhysicsJointDesc& common = joint->common();
        // Without feedback both stay 0, and since the limits are above 0 such a joint cannot
        // break.
        float force = 0, torque = 0;
        if (joint->constraint->getJointFeedback())
            TransmittedLoad(*joint, force, torque);
        if (force > common.maxForce || torque > common.maxTorque)
        {
            // Past the limit the joint lets go at once; the report follows
            // at the fetch. The impulse is that of the exceeding load.
            RemoveFromWorld(*joint);
            joint->state = kJointStateBroken;
            // Force takes precedence when both limits are exceeded. A force of 500 against a limit
            // of 300, over 1/60 of a second, is reported as about 8.33.
            const float load = force > common.maxForce ? force : torque;
            scene.pendingBreaks.emplace_back(joint->handle, load * seconds);
            continue;
        }
        if (joint->type == kJointSixAxis)
            Project(*joint);
    }
}

void DeliverJointBreaks(SceneCore& scene)
{
    std::vector<std::pair<PhysicsHandle, float>> breaks;
    // The list is emptied before any callback runs, because a callback may release joints, and
    // ReleaseJointCore edits pendingBreaks.
    breaks.swap(scene.pendingBreaks);
    for (const auto& [handle, impulse] : breaks)
    {
        JointCore* joint = scene.sdk->joints.find(handle);
        // An earlier callback in this loop may have released the joint, so each record is looked
        // up again by handle.
        if (!joint)
            continue;
        // The callback returns true to have the joint released. It may have released the joint
        // itself, hence the second lookup. On false, or with no listener, the joint stays as a
        // broken one until it is released.
        if (scene.userNotify && scene.userNotify->onJointBreak(impulse, joint->common().userData))
            if (JointCore* still = scene.sdk->joints.find(handle))
                ReleaseJointCore(*still);
    }
}

// Cuts the joints of an actor that is going away. The joint objects survive as broken ones, so the
// user's handles still resolve, but their constraints keep a reference to the lost body; the
// detached mark keeps later calls from using it.
void DetachActorJoints(ActorCore& actor)
{
    for (JointCore* joint : actor.scene->joints)
        for (ActorCore*& side : joint->actors)
            if (side == &actor)
            {
                // Must come before the side is cleared, because RemoveFromWorld wakes the bodies
                // through these pointers. On a joint that is already out it does nothing.
                RemoveFromWorld(*joint);
                side = nullptr;
                joint->state = kJointStateBroken;
                joint->detached = true;
            }
}

void ReleaseSceneJoints(SceneCore& scene)
{
    // ReleaseJointCore shortens the list itself, so the loop takes the last joint until none is
    // left instead of iterating.
    while (!scene.joints.empty())
        ReleaseJointCore(*scene.joints.back());
    scene.pendingBreaks.clear();
}

// --- PhysicsScene / PhysicsJoint ---

PhysicsJoint PhysicsScene::createJoint(const PhysicsRevoluteJointDesc& desc)
{
    return CreateJoint(*this, desc);
}
PhysicsJoint PhysicsScene::createJoint(const PhysicsDistanceJointDesc& desc)
{
    return CreateJoint(*this, desc);
}
PhysicsJoint PhysicsScene::createJoint(const PhysicsSixAxisJointDesc& desc)
{
    return CreateJoint(*this, desc);
}

// On success the caller's handle is cleared. On failure it is left alone, and other copies of the
// handle simply stop resolving.
void PhysicsScene::releaseJoint(PhysicsJoint& handle)
{
    SceneCore* scene = ResolveScene(*this, "releaseJoint");
    JointCore* joint = ResolveJoint(handle, "releaseJoint");
    if (!scene || !joint)
        return;
    // Both handles may be good and still not belong together; the joint is then kept and an error
    // reported.
    if (joint->scene != scene)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidOperation, "%s", "releaseJoint: the joint belongs to another scene");
        return;
    }
    ReleaseJointCore(*joint);
    handle = PhysicsJoint();
}

PhysicsScene PhysicsJoint::getScene() const
{
    PhysicsScene scene;
    // A handle that does not resolve gives back an empty scene.
    if (JointCore* joint = ResolveJoint(*this, "getScene"))
        static_cast<PhysicsHandle&>(scene) = joint->scene->handle;
    return scene;
}

uint32_t PhysicsJoint::getType() const
{
    JointCore* joint = ResolveJoint(*this, "getType");
    return joint ? joint->type : 0;
}

uint32_t PhysicsJoint::getState() const
{
    JointCore* joint = ResolveJoint(*this, "getState");
    return joint ? joint->state : 0;
}

void* PhysicsJoint::getUserData() const
{
    JointCore* joint = ResolveJoint(*this, "getUserData");
    return joint ? joint->common().userData : nullptr;
}

void PhysicsJoint::setUserData(void* userData)
{
    // Written to the three descriptors so that common() finds it whatever the joint's type is.
    if (JointCore* joint = ResolveJoint(*this, "setUserData"))
    {
        joint->revolute.userData = userData;
        joint->distance.userData = userData;
        joint->sixAxis.userData = userData;
    }
}

void PhysicsJoint::getActors(PhysicsActor& outActor0, PhysicsActor& outActor1) const
{
    // Both outputs are cleared first, so a side on the world, a lost actor and a dead handle all
    // come back as null.
    outActor0 = outActor1 = PhysicsActor();
    JointCore* joint = ResolveJoint(*this, "getActors");
    if (!joint)
        return;
    if (joint->actors[0])
        static_cast<PhysicsHandle&>(outActor0) = joint->actors[0]->handle;
    if (joint->actors[1])
        static_cast<PhysicsHandle&>(outActor1) = joint->actors[1]->handle;
}

bool PhysicsJoint::saveToDesc(PhysicsRevoluteJointDesc& outDesc) const
{
    // Resolved here as well as in SaveJoint, because the stored descriptor passed along is a
    // reference into the joint and needs a live one.
    JointCore* joint = ResolveJoint(*this, "saveToDesc");
    return joint && SaveJoint(*this, outDesc, joint->revolute, kJointRevolute);
}
bool PhysicsJoint::saveToDesc(PhysicsDistanceJointDesc& outDesc) const
{
    JointCore* joint = ResolveJoint(*this, "saveToDesc");
    return joint && SaveJoint(*this, outDesc, joint->distance, kJointDistance);
}
bool PhysicsJoint::saveToDesc(PhysicsSixAxisJointDesc& outDesc) const
{
    JointCore* joint = ResolveJoint(*this, "saveToDesc");
    return joint && SaveJoint(*this, outDesc, joint->sixAxis, kJointSixAxis);
}

// The overload fixes the kind of descriptor, and LoadJoint refuses it when the joint is of another
// type.
bool PhysicsJoint::loadFromDesc(const PhysicsRevoluteJointDesc& desc)
{
    return LoadJoint(*this, desc);
}
bool PhysicsJoint::loadFromDesc(const PhysicsDistanceJointDesc& desc)
{
    return LoadJoint(*this, desc);
}
bool PhysicsJoint::loadFromDesc(const PhysicsSixAxisJointDesc& desc)
{
    return LoadJoint(*this, desc);
}

// Changes the drive target without a full descriptor, for an orientation that may be set often. A
// joint of another type, a detached one or a non-finite orientation leaves everything as it was.
void PhysicsJoint::setDriveOrientation(const PhysicsQuat& orientation)
{
    JointCore* joint = ResolveJoint(*this, "setDriveOrientation");
    if (!joint || joint->detached || joint->type != kJointSixAxis || !IsFinite(orientation))
        return;
    joint->sixAxis.driveOrientation = orientation;
    // Needed because Bullet holds the target as three angles, which are worked out from the
    // quaternion there. The frames are untouched.
    ApplySixAxis(*joint);
}

float PhysicsJoint::getAngle() const
{
    JointCore* joint = ResolveJoint(*this, "getAngle");
    // In radians from -pi to pi. A joint broken by load is still measured, since both bodies
    // exist; a detached one gives 0 because its constraint refers to a body it has lost.
    return joint && !joint->detached && joint->type == kJointRevolute ? RevoluteAngle(*joint) : 0;
}

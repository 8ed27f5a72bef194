#pragma once
// PhysicsJoint: a constraint between two actors of one scene, or between an
// actor and the fixed world (a null actor). Three kinds: revolute (one free
// axis with limits, motor and spring), distance (the anchors kept within a
// range, hard or through a spring) and six-axis (each of three linear and
// three angular motions locked, limited or free, with soft limits, drives
// and projection).
//
// Frames are given per side in the actor's frame (the world's frame for a
// null actor): an anchor, a primary axis and a normal orthogonal to it. A
// joint breaks when the force or the torque it transmits in a step exceeds
// its maximum: it stops acting, its state becomes kJointStateBroken, and the
// scene's user notify hears of it during the next fetch; a true answer
// releases it.
//
// Creation checks every value (isValid()); a descriptor that fails is
// refused without a message and createJoint() returns a null handle.
#include <cstdint>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsTypes.h"

namespace PhysicsKit
{
// --- Joint kinds ---
constexpr uint32_t kJointRevolute = 1;
constexpr uint32_t kJointDistance = 2;
constexpr uint32_t kJointSixAxis = 3;

// --- Joint states ---
constexpr uint32_t kJointStateSimulating = 1;
constexpr uint32_t kJointStateBroken = 2;

// --- Revolute flags ---
constexpr uint32_t kRevoluteLimitEnabled = 1;
constexpr uint32_t kRevoluteMotorEnabled = 2;
constexpr uint32_t kRevoluteSpringEnabled = 4;

// --- Distance flags ---
constexpr uint32_t kDistanceMaxEnabled = 1;
constexpr uint32_t kDistanceMinEnabled = 2;
constexpr uint32_t kDistanceSpringEnabled = 4;

// --- Six-axis motions, drive types and flags ---
constexpr uint32_t kMotionLocked = 0;
constexpr uint32_t kMotionLimited = 1;
constexpr uint32_t kMotionFree = 2;
constexpr uint32_t kDrivePosition = 1;
constexpr uint32_t kDriveVelocity = 2;
/// The slerp drive turns the three angular motions together.
constexpr uint32_t kSixAxisSlerpDrive = 1;
/// Projection modes: none, or moving the second body back (our own choice:
/// every non-zero mode projects).
constexpr uint32_t kProjectionNone = 0;

/// The largest finite float: "no break limit", "no force limit".
constexpr float kJointNoLimit = 3.4028235e38f;
} // namespace PhysicsKit

struct PhysicsJointLimit
{
    float value = 0;       // radians
    float restitution = 0; // 0..1
    float hardness = 1;    // kept
};

struct PhysicsSpring
{
    float spring = 0;      // stiffness, >= 0
    float damper = 0;      // >= 0
    float targetValue = 0; // radians for a revolute spring
};

struct PhysicsMotor
{
    float velTarget = 0; // radians per second
    float maxForce = 0;  // >= 0
    bool freeSpin = false;
};

/// A six-axis limit; with a spring above 0 it is soft: the motion is free
/// inside and pulled back by the spring outside.
struct PhysicsSoftLimit
{
    float value = 0; // metres or radians
    float restitution = 0;
    float spring = 0;
    float damping = 0;
};

struct PhysicsJointDrive
{
    uint32_t driveType = 0; // kDrivePosition | kDriveVelocity
    float spring = 0;
    float damping = 0;
    float forceLimit = PhysicsKit::kJointNoLimit;
};

/// What every joint kind shares. Side i: actors[i] (null: the world) and its
/// frame in that actor's frame.
struct PhysicsJointDesc
{
    PhysicsActor actors[2];
    PhysicsVec3 localNormal[2] = {{0, 1, 0}, {0, 1, 0}};
    PhysicsVec3 localAxis[2] = {{1, 0, 0}, {1, 0, 0}};
    PhysicsVec3 localAnchor[2];
    float maxForce = PhysicsKit::kJointNoLimit;
    float maxTorque = PhysicsKit::kJointNoLimit;
    void* userData = nullptr;

    uint32_t getType() const { return m_Type; }

protected:
    explicit PhysicsJointDesc(uint32_t type) : m_Type(type) {}
    /// The shared checks: finite frames, non-zero axes and normals, positive
    /// break values, two different actors of which at least one is not the
    /// world. (Whether the actors exist is checked at creation.)
    bool isCommonValid() const;

private:
    uint32_t m_Type;
};

struct PhysicsRevoluteJointDesc : PhysicsJointDesc
{
    PhysicsRevoluteJointDesc() : PhysicsJointDesc(PhysicsKit::kJointRevolute) {}
    PhysicsJointLimit low, high;
    PhysicsMotor motor;
    PhysicsSpring spring;
    uint32_t flags = 0; // kRevolute*

    bool isValid() const;
};

struct PhysicsDistanceJointDesc : PhysicsJointDesc
{
    PhysicsDistanceJointDesc() : PhysicsJointDesc(PhysicsKit::kJointDistance) {}
    float minDistance = 0;
    float maxDistance = 0;
    PhysicsSpring spring;
    uint32_t flags = 0; // kDistance*

    bool isValid() const;
};

/// Linear motions are along the side-0 frame's axis (x), normal (y) and
/// their cross product (z); twist turns about x, swing 1 about y, swing 2
/// about z.
struct PhysicsSixAxisJointDesc : PhysicsJointDesc
{
    PhysicsSixAxisJointDesc() : PhysicsJointDesc(PhysicsKit::kJointSixAxis) {}
    uint32_t xMotion = PhysicsKit::kMotionFree, yMotion = PhysicsKit::kMotionFree, zMotion = PhysicsKit::kMotionFree;
    uint32_t swing1Motion = PhysicsKit::kMotionFree, swing2Motion = PhysicsKit::kMotionFree,
             twistMotion = PhysicsKit::kMotionFree;
    PhysicsSoftLimit linearLimit;
    PhysicsSoftLimit swing1Limit, swing2Limit;
    PhysicsSoftLimit twistLimitLow, twistLimitHigh;
    PhysicsJointDrive xDrive, yDrive, zDrive;
    PhysicsJointDrive swingDrive, twistDrive, slerpDrive;
    PhysicsVec3 drivePosition;
    PhysicsQuat driveOrientation;
    PhysicsVec3 driveLinearVelocity;
    PhysicsVec3 driveAngularVelocity;
    uint32_t projectionMode = PhysicsKit::kProjectionNone;
    float projectionDistance = 0.1f;
    float projectionAngle = 0.0872f;
    float gearRatio = 1; // kept
    uint32_t flags = 0;  // kSixAxisSlerpDrive

    /// Beside the ranges of each value: a limited swing outside [0, pi], a
    /// limited twist outside [-pi, pi] or with low above high, a limited
    /// swing above pi/2 while the other swing is free, and the slerp drive
    /// with a locked angular motion are refused.
    bool isValid() const;
};

class PhysicsScene;

class PhysicsJoint : public PhysicsHandle
{
public:
    PhysicsScene getScene() const;
    /// kJointRevolute, kJointDistance or kJointSixAxis; 0 for a stale handle.
    uint32_t getType() const;
    /// kJointStateSimulating or kJointStateBroken (also after either actor
    /// was released); 0 for a stale handle.
    uint32_t getState() const;
    void* getUserData() const;
    void setUserData(void* userData);
    void getActors(PhysicsActor& outActor0, PhysicsActor& outActor1) const;

    /// The joint's settings; false when the descriptor is of another kind.
    bool saveToDesc(PhysicsRevoluteJointDesc& outDesc) const;
    bool saveToDesc(PhysicsDistanceJointDesc& outDesc) const;
    bool saveToDesc(PhysicsSixAxisJointDesc& outDesc) const;
    /// Applies new settings; the actors stay. False (and nothing changes)
    /// for another kind, other actors or an invalid descriptor.
    bool loadFromDesc(const PhysicsRevoluteJointDesc& desc);
    bool loadFromDesc(const PhysicsDistanceJointDesc& desc);
    bool loadFromDesc(const PhysicsSixAxisJointDesc& desc);

    /// Six-axis: the orientation the angular position drives aim for.
    void setDriveOrientation(const PhysicsQuat& orientation);
    /// Revolute: the current angle of side 0 against side 1 about the axis
    /// (right-handed about the axis), in [-pi, pi].
    float getAngle() const;
};

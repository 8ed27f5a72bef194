#pragma once
// PhysicsActor: a static or dynamic (possibly kinematic) actor and its
// shapes. A dynamic actor's body frame sits at its centre of mass, along its
// principal axes; the actor frame that poses are given in stays apart from it.
#include <cstdint>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsTypes.h"

class PhysicsScene;
class PhysicsShape;
struct PhysicsShapeDesc;
struct PhysicsBodyDesc;

class PhysicsActor : public PhysicsHandle
{
public:
    PhysicsScene getScene() const;
    bool isDynamic() const;
    void* getUserData() const;
    void setUserData(void* userData);
    /// Contact-report group.
    void setGroup(uint16_t group);
    uint16_t getGroup() const;

    PhysicsShape createShape(const PhysicsShapeDesc& desc);
    void releaseShape(PhysicsShape& shape);
    uint32_t getNbShapes() const;
    PhysicsShape getShape(uint32_t index) const;

    // --- Poses (actor frame) ---
    void setGlobalPose(const PhysicsPose& pose);
    PhysicsPose getGlobalPose() const;
    void setGlobalPosition(const PhysicsVec3& position);
    PhysicsVec3 getGlobalPosition() const;
    void setGlobalOrientationQuat(const PhysicsQuat& rotation);
    PhysicsQuat getGlobalOrientationQuat() const;
    /// Kinematic targets, reached by the end of the next simulate().
    void moveGlobalPose(const PhysicsPose& pose);
    void moveGlobalPosition(const PhysicsVec3& position);
    void moveGlobalOrientationQuat(const PhysicsQuat& rotation);

    // --- Mass ---
    void setMass(float mass);
    float getMass() const;
    void setMassSpaceInertiaTensor(const PhysicsVec3& inertia);
    PhysicsVec3 getMassSpaceInertiaTensor() const;
    /// The inertia tensor about the centre of mass, in the actor's frame.
    PhysicsMat33 getInertiaTensor() const;
    void setCMassOffsetLocalPosition(const PhysicsVec3& position);
    PhysicsVec3 getCMassLocalPosition() const;
    PhysicsPose getCMassLocalPose() const;
    PhysicsVec3 getCMassGlobalPosition() const;
    /// Mass, centre of mass and inertia from the solid (non-trigger) shapes;
    /// with totalMass > 0 scaled to it, else density times volume.
    bool updateMassFromShapes(float density, float totalMass);

    // --- Body settings ---
    void setLinearDamping(float damping);
    float getLinearDamping() const;
    void setAngularDamping(float damping);
    float getAngularDamping() const;
    /// kUseSceneValue: the SDK parameter.
    void setMaxAngularVelocity(float maxAngularVelocity);
    float getMaxAngularVelocity() const;
    void setSleepLinearVelocity(float threshold);
    float getSleepLinearVelocity() const;
    void setSleepAngularVelocity(float threshold);
    float getSleepAngularVelocity() const;
    void setSolverIterationCount(uint32_t count);
    uint32_t getSolverIterationCount() const;
    void raiseBodyFlag(uint32_t flag);
    void clearBodyFlag(uint32_t flag);
    bool readBodyFlag(uint32_t flag) const;
    /// Fills a body descriptor with the live state (the actor's scene moves).
    bool saveBodyToDesc(PhysicsBodyDesc& outDesc) const;

    // --- Motion (world space) ---
    void setLinearVelocity(const PhysicsVec3& velocity);
    PhysicsVec3 getLinearVelocity() const;
    void setAngularVelocity(const PhysicsVec3& velocity);
    PhysicsVec3 getAngularVelocity() const;
    /// mode: kForceMode*. Nothing for kinematic and static actors.
    void addForce(const PhysicsVec3& force, uint32_t mode = PhysicsKit::kForceModeForce, bool wakeUp = true);
    void addLocalForce(const PhysicsVec3& force, uint32_t mode = PhysicsKit::kForceModeForce, bool wakeUp = true);
    void addTorque(const PhysicsVec3& torque, uint32_t mode = PhysicsKit::kForceModeForce, bool wakeUp = true);
    void addLocalTorque(const PhysicsVec3& torque, uint32_t mode = PhysicsKit::kForceModeForce, bool wakeUp = true);
    void addForceAtPos(const PhysicsVec3& force, const PhysicsVec3& position,
                       uint32_t mode = PhysicsKit::kForceModeForce, bool wakeUp = true);

    // --- Sleep ---
    void wakeUp(float wakeCounterValue = PhysicsKit::kDefaultWakeCounter);
    void putToSleep();
    bool isSleeping() const;
};

#pragma once
// Wheel shapes (kShapeWheel): a ray-cast suspension with tyre friction on a
// dynamic actor. Each sub-step the wheel casts a ray from its shape's origin
// along its local -Y over radius + suspension travel; on a hit a
// spring-damper pushes the actor up along the wheel's Y at the contact, and
// the two tyre functions push it along and across the ground against the
// slip. The axle turns with the motor and brake torques and with the tyre's
// reaction, over the inverse wheel mass. A wheel shape has no collision
// volume of its own and adds nothing to its actor's mass.
//
// The wheel rolls along its local Z and turns about its local Y by the
// steering angle (radians). Slips are velocities: longitudinal = axle speed
// times radius minus the ground speed along the rolling direction, lateral =
// the ground speed across it.
#include <cstdint>

#include "Kits/Physics/PhysicsShape.h"
#include "Kits/Physics/PhysicsTypes.h"

namespace PhysicsKit
{
constexpr uint32_t kShapeWheel = 4;
/// Wheel flags: the slips are given as velocities (the kit's only way).
constexpr uint32_t kWheelInputLongitudalSlipVelocity = 2;
constexpr uint32_t kWheelInputLateralSlipVelocity = 4;
constexpr uint32_t kWheelFlagsKnown = 0xFF;
} // namespace PhysicsKit

/// A tyre function: force against slip, rising from (0, 0) to the extremum,
/// easing to the asymptote and constant beyond it, times stiffnessFactor.
struct PhysicsTireFunctionDesc
{
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffnessFactor = 1000000.0f;

    /// Finite, non-negative, and the extremum slip below the asymptote slip.
    bool isValid() const;
    /// The force for a slip of either sign (odd in the slip).
    float force(float slip) const;
};

struct PhysicsSpringDesc
{
    float spring = 0;
    float damper = 0;
    /// The spring's rest point, as a fraction of the travel from full
    /// extension (0) towards full compression (1).
    float targetValue = 0;
};

/// The wheel part of a shape descriptor.
struct PhysicsWheelDesc
{
    float suspensionTravel = 1.0f;
    PhysicsSpringDesc suspension;
    PhysicsTireFunctionDesc longitudalTireForceFunction;
    PhysicsTireFunctionDesc lateralTireForceFunction;
    float inverseWheelMass = 1.0f;
    uint32_t wheelFlags = 0;
    float motorTorque = 0;
    float brakeTorque = 0;
    float steerAngle = 0;

    bool isValid() const;
};

/// The ground contact of the last sub-step.
struct PhysicsWheelContactData
{
    PhysicsVec3 contactPoint;
    PhysicsVec3 contactNormal;
    PhysicsVec3 longitudalDirection;
    PhysicsVec3 lateralDirection;
    /// The suspension's push.
    float contactForce = 0;
    float longitudalSlip = 0;
    float lateralSlip = 0;
    /// Distance from the shape's origin to the contact along the ray.
    float contactPosition = 0;
    uint16_t otherShapeMaterialIndex = 0;
};

/// A PhysicsShape handle known to be a wheel; calls on a handle that is not
/// one log an error and do nothing (getters answer 0).
class PhysicsWheelShape : public PhysicsShape
{
public:
    PhysicsWheelShape() = default;
    explicit PhysicsWheelShape(const PhysicsShape& shape) : PhysicsShape(shape) {}

    void setSuspensionTravel(float travel);
    float getSuspensionTravel() const;
    void setSuspension(const PhysicsSpringDesc& spring);
    PhysicsSpringDesc getSuspension() const;
    void setLongitudalTireForceFunction(const PhysicsTireFunctionDesc& function);
    PhysicsTireFunctionDesc getLongitudalTireForceFunction() const;
    void setLateralTireForceFunction(const PhysicsTireFunctionDesc& function);
    PhysicsTireFunctionDesc getLateralTireForceFunction() const;
    void setInverseWheelMass(float inverseMass);
    float getInverseWheelMass() const;
    void setWheelFlags(uint32_t flags);
    uint32_t getWheelFlags() const;
    void setMotorTorque(float torque);
    float getMotorTorque() const;
    void setBrakeTorque(float torque);
    float getBrakeTorque() const;
    /// Radians about the wheel's Y.
    void setSteerAngle(float angle);
    float getSteerAngle() const;
    /// Radians per second.
    void setAxleSpeed(float speed);
    float getAxleSpeed() const;
    /// The touched shape and the contact; a null shape (and the record left
    /// as it was) in the air.
    PhysicsShape getContact(PhysicsWheelContactData& outContact) const;
};

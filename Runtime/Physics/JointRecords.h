#pragma once
// The value records of the joint components, with their stored forms.
// Angles are in degrees; the joints convert them for the kit.
#include <cstdint>

#include "Runtime/Serialize/Transfer/SerializeTraits.h"

/// A hinge's limits. The hardness values are not stored and stay 0.
struct JointLimits
{
    float min = 0;
    float minBounce = 0;
    float minHardness = 0;
    float max = 0;
    float maxBounce = 0;
    float maxHardness = 0;
};

struct JointSpring
{
    float spring = 0;         // spring constant
    float damper = 0;
    float targetPosition = 0; // degrees
};

struct JointMotor
{
    float targetVelocity = 0; // degrees per second
    float force = 0;          // the motor's maximum force
    int32_t freeSpin = 0;     // non-zero: the motor never brakes
};

struct SoftJointLimit
{
    float limit = 0; // degrees, or metres for a linear limit
    float bounciness = 0;
    float spring = 0;
    float damper = 0;
};

/// mode: 1 position, 2 velocity (bits, passed to the kit unchanged).
struct JointDrive
{
    int32_t mode = 0;
    float positionSpring = 0;
    float positionDamper = 0;
    float maximumForce = 3.4028235e38f;
};

inline constexpr uint32_t kJointMetaField = 2048;

template <>
struct SerializeTraits<JointLimits> : SerializeValueStructTraitsBase<JointLimits, 16, false>
{
    static const char* TypeName() { return "JointLimits"; }
    /// The stored order differs from the memory order.
    template <class TransferFunction>
    static void Transfer(JointLimits& limits, TransferFunction& transfer)
    {
        transfer.Transfer(limits.min, "min", kJointMetaField);
        transfer.Transfer(limits.max, "max", kJointMetaField);
        transfer.Transfer(limits.minBounce, "minBounce", kJointMetaField);
        transfer.Transfer(limits.maxBounce, "maxBounce", kJointMetaField);
    }
};

template <>
struct SerializeTraits<JointSpring> : SerializeValueStructTraitsBase<JointSpring, 12>
{
    static const char* TypeName() { return "JointSpring"; }
    template <class TransferFunction>
    static void Transfer(JointSpring& spring, TransferFunction& transfer)
    {
        transfer.Transfer(spring.spring, "spring", kJointMetaField);
        transfer.Transfer(spring.damper, "damper", kJointMetaField);
        transfer.Transfer(spring.targetPosition, "targetPosition", kJointMetaField);
    }
};

template <>
struct SerializeTraits<JointMotor> : SerializeValueStructTraitsBase<JointMotor, 12>
{
    static const char* TypeName() { return "JointMotor"; }
    template <class TransferFunction>
    static void Transfer(JointMotor& motor, TransferFunction& transfer)
    {
        transfer.Transfer(motor.targetVelocity, "targetVelocity", kJointMetaField);
        transfer.Transfer(motor.force, "force", 0);
        transfer.Transfer(motor.freeSpin, "freeSpin", 256);
    }
};

template <>
struct SerializeTraits<SoftJointLimit> : SerializeValueStructTraitsBase<SoftJointLimit, 16>
{
    static const char* TypeName() { return "SoftJointLimit"; }
    template <class TransferFunction>
    static void Transfer(SoftJointLimit& limit, TransferFunction& transfer)
    {
        transfer.Transfer(limit.limit, "limit", kJointMetaField);
        transfer.Transfer(limit.bounciness, "bounciness", kJointMetaField);
        transfer.Transfer(limit.spring, "spring", kJointMetaField);
        transfer.Transfer(limit.damper, "damper", kJointMetaField);
    }
};

template <>
struct SerializeTraits<JointDrive> : SerializeValueStructTraitsBase<JointDrive, 16, false>
{
    static const char* TypeName() { return "JointDrive"; }
    template <class TransferFunction>
    static void Transfer(JointDrive& drive, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(drive.mode, "mode", kJointMetaField);
        transfer.Transfer(drive.positionSpring, "positionSpring", kJointMetaField);
        transfer.Transfer(drive.positionDamper, "positionDamper", kJointMetaField);
        transfer.Transfer(drive.maximumForce, "maximumForce", kJointMetaField);
    }
};

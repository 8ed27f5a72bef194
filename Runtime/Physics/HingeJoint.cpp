/*
 * Turns limit, motor and spring settings given in degrees into a revolute kit joint. Create hands
 * FillDesc to the base class's creation to complete the descriptor; SetupAxes goes through a
 * separate base call for the frames and does not run FillDesc. Both bounds are clamped first and
 * ordered afterwards, so the kit gets low at or below high whatever order the settings have.
 */
#include "Runtime/Physics/HingeJoint.h"

#include <utility>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Physics/JointTransfer.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr float kLimitDegrees = 360.0f;

/// A bound held inside +-360 degrees; each correction is logged.
float ClampedBound(float degrees, int32_t context)
{
    if (degrees < -kLimitDegrees || degrees > kLimitDegrees)
    {
        LogError(kHingeJointLimitsOutOfBounds, context);
        // -400 becomes -360 and 725 becomes 360; a bound of exactly 360 passes without a message.
        return degrees < 0 ? -kLimitDegrees : kLimitDegrees;
    }
    return degrees;
}
}  // namespace

HingeJoint::HingeJoint(int memoryLabel) : Joint(memoryLabel) {}

HingeJoint::~HingeJoint()
{
    Cleanup();
}

template <class TransferFunction>
void HingeJoint::Transfer(TransferFunction& transfer)
{
    TransferFullBase(transfer);
    transfer.Transfer(m_UseSpring, "m_UseSpring");
    // A bool takes one byte; the padding puts the record after it back on the stream's alignment.
    transfer.Align();
    transfer.Transfer(m_Spring, "m_Spring");
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.Align();
    transfer.Transfer(m_Motor, "m_Motor");
    transfer.Transfer(m_UseLimits, "m_UseLimits");
    transfer.Align();
    transfer.Transfer(m_Limits, "m_Limits");
    TransferBreakValues(transfer);
}

VORNA_INSTANTIATE_TRANSFER(HingeJoint);
VORNA_JOINT_TRANSFER_ENTRIES(HingeJoint)

void HingeJoint::FillDesc(PhysicsRevoluteJointDesc& desc) const
{
    const int32_t context = GetInstanceId();
    desc.low = {JointDegreesToRadians(ClampedBound(m_Limits.min, context)), m_Limits.minBounce, m_Limits.minHardness};
    desc.high = {JointDegreesToRadians(ClampedBound(m_Limits.max, context)), m_Limits.maxBounce, m_Limits.maxHardness};
    // Whole records are swapped, so bounce and hardness stay with their bound: min 90 and max -30
    // give low -30 with maxBounce, high 90 with minBounce.
    if (desc.low.value > desc.high.value)
        std::swap(desc.low, desc.high);
    desc.motor.velTarget = JointDegreesToRadians(m_Motor.targetVelocity);
    desc.motor.maxForce = m_Motor.force;
    desc.motor.freeSpin = m_Motor.freeSpin != 0;
    desc.spring.spring = m_Spring.spring;
    desc.spring.damper = m_Spring.damper;
    desc.spring.targetValue = JointDegreesToRadians(m_Spring.targetPosition);
    // The values above are filled in even when unused; these bits tell the kit which of them
    // apply.
    desc.flags = (m_UseLimits ? PhysicsKit::kRevoluteLimitEnabled : 0) |
                 (m_UseMotor ? PhysicsKit::kRevoluteMotorEnabled : 0) |
                 (m_UseSpring ? PhysicsKit::kRevoluteSpringEnabled : 0);
}

void HingeJoint::Create()
{
    CreateKitJoint<PhysicsRevoluteJointDesc>([this](PhysicsRevoluteJointDesc& desc) { FillDesc(desc); });
}

void HingeJoint::SetupAxes(int flags)
{
    UpdateKitJointFrames<PhysicsRevoluteJointDesc>(flags);
}

ClassBinding GetHingeJointClassBinding()
{
    return BindClass<HingeJoint>();
}

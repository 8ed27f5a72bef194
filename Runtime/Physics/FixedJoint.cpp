/*
 * Holds two bodies rigidly together by giving a six-axis kit joint no free motion; creation,
 * frames and release come from Joint, and only the base values and break limits are serialized.
 */
#include "Runtime/Physics/FixedJoint.h"

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Physics/JointTransfer.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

FixedJoint::FixedJoint(int memoryLabel) : Joint(memoryLabel) {}

FixedJoint::~FixedJoint()
{
    // Joint's destructor calls this again and then finds an empty handle.
    Cleanup();
}

template <class TransferFunction>
void FixedJoint::Transfer(TransferFunction& transfer)
{
    TransferBodyOnlyBase(transfer);
    TransferBreakValues(transfer);
}

VORNA_INSTANTIATE_TRANSFER(FixedJoint);
VORNA_JOINT_TRANSFER_ENTRIES(FixedJoint)

void FixedJoint::Create()
{
    CreateKitJoint<PhysicsSixAxisJointDesc>([](PhysicsSixAxisJointDesc& desc) {
        using namespace PhysicsKit;
        // One motion left free would let the bodies move along or about it.
        desc.xMotion = desc.yMotion = desc.zMotion = kMotionLocked;
        desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kMotionLocked;
    });
}

void FixedJoint::SetupAxes(int flags)
{
    UpdateKitJointFrames<PhysicsSixAxisJointDesc>(flags);
}

ClassBinding GetFixedJointClassBinding()
{
    return BindClass<FixedJoint>();
}

/*
 * Turns the serialized settings of a six-axis joint into a kit joint description and creates or
 * updates the kit joint from it. Create collects the limits, drives and targets through
 * SetupD6Desc, has FinalizeJointDesc complete the description, and then either makes a joint or
 * loads the description into the existing one. Changes to the axes alone take a shorter path
 * through UpdateKitJointFrames. Angles are stored in degrees and converted to radians on the way
 * to the kit.
 */
#include "Runtime/Physics/ConfigurableJoint.h"

#include <utility>

#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Physics/JointTransfer.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
PhysicsSoftLimit AngularLimit(const SoftJointLimit& limit)
{
    // Only the limit itself is an angle: 90 degrees becomes about 1.5708, while bounciness, spring
    // and damper pass unchanged. The linear limit is a distance and so doesn't go through here.
    return {JointDegreesToRadians(limit.limit), limit.bounciness, limit.spring, limit.damper};
}

PhysicsJointDrive KitDrive(const JointDrive& drive)
{
    return {uint32_t(drive.mode), drive.positionSpring, drive.positionDamper, drive.maximumForce};
}
}  // namespace

ConfigurableJoint::ConfigurableJoint(int memoryLabel) : Joint(memoryLabel) {}

ConfigurableJoint::~ConfigurableJoint()
{
    Cleanup();
}

void ConfigurableJoint::Reset()
{
    // The base resets its own fields first; the values below cover what this class adds.
    Joint::Reset();
    m_XMotion = m_YMotion = m_ZMotion = 2;
    m_AngularXMotion = m_AngularYMotion = m_AngularZMotion = 2;
    m_LinearLimit = m_LowAngularXLimit = m_HighAngularXLimit = m_AngularYLimit = m_AngularZLimit = SoftJointLimit{};
    m_XDrive = m_YDrive = m_ZDrive = m_AngularYZDrive = m_AngularXDrive = m_SlerpDrive = JointDrive{};
    m_ProjectionMode = 0;
    m_ProjectionDistance = 0.1f;
    m_ProjectionAngle = 5;
    m_RotationDriveMode = 0;
    m_ConfiguredInWorldSpace = false;
    m_SwapBodies = false;
    m_TargetPosition = m_TargetVelocity = m_TargetAngularVelocity = Vector3f(0, 0, 0);
    m_TargetRotation = Quaternionf::Identity();
    m_SecondaryAxis = Vector3f(0, 1, 0);
}

template <class TransferFunction>
void ConfigurableJoint::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the serialized layout, with the shared joint fields first and
    // the break values last. Moving or inserting a field changes how binary data is read.
    TransferFullBase(transfer);
    transfer.Transfer(m_SecondaryAxis, "m_SecondaryAxis", kJointVectorMeta);
    transfer.Transfer(m_XMotion, "m_XMotion");
    transfer.Transfer(m_YMotion, "m_YMotion");
    transfer.Transfer(m_ZMotion, "m_ZMotion");
    transfer.Transfer(m_AngularXMotion, "m_AngularXMotion");
    transfer.Transfer(m_AngularYMotion, "m_AngularYMotion");
    transfer.Transfer(m_AngularZMotion, "m_AngularZMotion");
    transfer.Transfer(m_LinearLimit, "m_LinearLimit");
    transfer.Transfer(m_LowAngularXLimit, "m_LowAngularXLimit");
    transfer.Transfer(m_HighAngularXLimit, "m_HighAngularXLimit");
    transfer.Transfer(m_AngularYLimit, "m_AngularYLimit");
    transfer.Transfer(m_AngularZLimit, "m_AngularZLimit");
    transfer.Transfer(m_TargetPosition, "m_TargetPosition", kMetaVectorOnOneLine);
    transfer.Transfer(m_TargetVelocity, "m_TargetVelocity", kMetaVectorOnOneLine);
    transfer.Transfer(m_XDrive, "m_XDrive");
    transfer.Transfer(m_YDrive, "m_YDrive");
    transfer.Transfer(m_ZDrive, "m_ZDrive");
    transfer.Transfer(m_TargetRotation, "m_TargetRotation");
    transfer.Transfer(m_TargetAngularVelocity, "m_TargetAngularVelocity", kMetaVectorOnOneLine);
    transfer.Transfer(m_RotationDriveMode, "m_RotationDriveMode");
    transfer.Transfer(m_AngularXDrive, "m_AngularXDrive");
    transfer.Transfer(m_AngularYZDrive, "m_AngularYZDrive");
    transfer.Transfer(m_SlerpDrive, "m_SlerpDrive");
    transfer.Transfer(m_ProjectionMode, "m_ProjectionMode");
    transfer.Transfer(m_ProjectionDistance, "m_ProjectionDistance");
    transfer.Transfer(m_ProjectionAngle, "m_ProjectionAngle");
    transfer.Transfer(m_ConfiguredInWorldSpace, "m_ConfiguredInWorldSpace");
    transfer.Transfer(m_SwapBodies, "m_SwapBodies");
    // Pads after the two bools, so the break values that follow start aligned.
    transfer.Align();
    TransferBreakValues(transfer);
}

VORNA_INSTANTIATE_TRANSFER(ConfigurableJoint);
VORNA_JOINT_TRANSFER_ENTRIES(ConfigurableJoint)

void ConfigurableJoint::CalculateGlobalFrame(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal)
{
    // Works on copies, so the stored axes keep the values that were set even when the frame is
    // corrected.
    Vector3f axis = m_Axis;
    // The test is on the squared length, so an axis shorter than about 0.0032 counts as zero and x
    // is used, because it gives no usable direction.
    if (SqrMagnitude(axis) < 1e-5f)
        axis = Vector3f(1, 0, 0);
    Vector3f secondary = m_SecondaryAxis;
    // Makes both unit length and perpendicular, with the first axis keeping its direction: (2, 0,
    // 0) and (1, 1, 0) become (1, 0, 0) and (0, 1, 0).
    OrthoNormalize(axis, secondary);
    Transform* transform = OwnTransform();
    outAnchor = transform->TransformPoint(m_Anchor);
    // The flag affects the axes only. The anchor is taken as a local point in both cases and goes
    // through the transform above.
    if (m_ConfiguredInWorldSpace)
    {
        outAxis = axis;
        outNormal = secondary;
    }
    else
    {
        outAxis = transform->TransformDirection(axis);
        outNormal = transform->TransformDirection(secondary);
    }
}

void ConfigurableJoint::SetupD6Desc(PhysicsSixAxisJointDesc& desc) const
{
    desc.xMotion = uint32_t(m_XMotion);
    desc.yMotion = uint32_t(m_YMotion);
    desc.zMotion = uint32_t(m_ZMotion);
    desc.twistMotion = uint32_t(m_AngularXMotion);
    desc.swing1Motion = uint32_t(m_AngularYMotion);
    desc.swing2Motion = uint32_t(m_AngularZMotion);
    desc.linearLimit = {m_LinearLimit.limit, m_LinearLimit.bounciness, m_LinearLimit.spring, m_LinearLimit.damper};
    desc.twistLimitLow = AngularLimit(m_LowAngularXLimit);
    desc.twistLimitHigh = AngularLimit(m_HighAngularXLimit);
    // The kit gets its limits in rising order. A low limit of 30 and a high one of -10 degrees are
    // swapped to -10 and 30, and each limit's bounciness, spring and damper move along with its
    // angle.
    if (desc.twistLimitLow.value > desc.twistLimitHigh.value)
        std::swap(desc.twistLimitLow, desc.twistLimitHigh);
    desc.swing1Limit = AngularLimit(m_AngularYLimit);
    desc.swing2Limit = AngularLimit(m_AngularZLimit);
    desc.xDrive = KitDrive(m_XDrive);
    desc.yDrive = KitDrive(m_YDrive);
    desc.zDrive = KitDrive(m_ZDrive);
    // The kit splits rotation into twist about the joint's x axis and swing about the other two,
    // so the shared YZ drive feeds swing and the X drive feeds twist.
    desc.swingDrive = KitDrive(m_AngularYZDrive);
    desc.twistDrive = KitDrive(m_AngularXDrive);
    desc.slerpDrive = KitDrive(m_SlerpDrive);
    desc.projectionMode = uint32_t(m_ProjectionMode);
    desc.projectionDistance = m_ProjectionDistance;
    desc.projectionAngle = JointDegreesToRadians(m_ProjectionAngle);
    desc.drivePosition = ToKit(m_TargetPosition);
    desc.driveOrientation = ToKit(m_TargetRotation);
    desc.driveLinearVelocity = ToKit(m_TargetVelocity);
    desc.driveAngularVelocity = ToKit(m_TargetAngularVelocity);
    // Assigned, not or-ed, so flags that Create read from a running joint are replaced here.
    desc.flags = m_RotationDriveMode != 0 ? PhysicsKit::kSixAxisSlerpDrive : 0;
}

void ConfigurableJoint::Create()
{
    PhysicsSixAxisJointDesc desc;
    // Starts from what a simulating joint holds now, so description fields that the steps below
    // don't write keep their current values. SetupD6Desc must come after this, or the saved values
    // would overwrite the component's settings.
    if (HasKitJoint() && m_KitJoint.getState() == PhysicsKit::kJointStateSimulating)
        m_KitJoint.saveToDesc(desc);
    SetupD6Desc(desc);
    // On failure the method leaves before touching the kit, so an existing joint stays as it was.
    if (!FinalizeJointDesc(desc, OwnSide()))
        return;
    if (!HasKitJoint())
    {
        m_KitJoint = CreateKitJointInMainScene(desc);
        return;
    }
    m_KitJoint.loadFromDesc(desc);
    // Loading a description doesn't bring a broken joint back to work, so it is released and a new
    // one is made from the same description. The state is read after the load, and Cleanup must
    // come before the assignment, which would otherwise overwrite the old handle.
    if (m_KitJoint.getState() == PhysicsKit::kJointStateBroken)
    {
        Cleanup();
        m_KitJoint = CreateKitJointInMainScene(desc);
    }
}

void ConfigurableJoint::SetupAxes(int flags)
{
    // Refreshes just the joint's frames, in the six-axis description type that this joint was
    // created with, and leaves limits and drives alone.
    UpdateKitJointFrames<PhysicsSixAxisJointDesc>(flags);
}

void ConfigurableJoint::SetSecondaryAxis(const Vector3f& axis)
{
    // Stored before the update so that the frame is worked out from the new axis.
    m_SecondaryAxis = axis;
    UpdateKitJointFrames<PhysicsSixAxisJointDesc>(kAxes);
}

ClassBinding GetConfigurableJointClassBinding()
{
    return BindClass<ConfigurableJoint>();
}

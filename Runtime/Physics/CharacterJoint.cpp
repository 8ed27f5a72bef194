/*
 * Describes a limb joint to the kit's six-axis joint by turning stored degrees and axes into a kit
 * description and a drive target. Create passes FillDesc to the shared joint code, then sets the
 * target rotation from the Transform. CalculateGlobalFrame supplies the world frame and leaves
 * m_ConfigurationSpace behind. SetTargetRotation reads that value, so a target is expressed
 * against the frame computed last.
 */
#include "Runtime/Physics/CharacterJoint.h"

#include <algorithm>
#include <utility>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Physics/JointTransfer.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// The kit takes radians: a limit of 90 degrees becomes about 1.571. Bounciness, spring and damper
// pass unchanged.
PhysicsSoftLimit ToKitLimit(const SoftJointLimit& limit)
{
    return {JointDegreesToRadians(limit.limit), limit.bounciness, limit.spring, limit.damper};
}

void SetAngularMotionsLimited(PhysicsSixAxisJointDesc& desc)
{
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = PhysicsKit::kMotionLimited;
}
}  // namespace

CharacterJoint::CharacterJoint(int memoryLabel) : Joint(memoryLabel) {}

CharacterJoint::~CharacterJoint()
{
    Cleanup();
}

void CharacterJoint::CheckConsistency()
{
    // Each limit is clamped on its own, so a low twist above the high one survives here; FillDesc
    // puts the pair in order.
    Joint::CheckConsistency();
    m_LowTwistLimit.limit = std::clamp(m_LowTwistLimit.limit, -180.0f, 180.0f);
    m_HighTwistLimit.limit = std::clamp(m_HighTwistLimit.limit, -180.0f, 180.0f);
    m_Swing1Limit.limit = std::clamp(m_Swing1Limit.limit, 0.0f, 180.0f);
    m_Swing2Limit.limit = std::clamp(m_Swing2Limit.limit, 0.0f, 180.0f);
}

void CharacterJoint::Reset()
{
    Joint::Reset();
    m_RotationDriveSpring = 50;
    m_RotationDriveDamper = 5;
    m_RotationDriveMaximumForce = 20;
    m_LowTwistLimit = SoftJointLimit{-20, 0, 0, 0};
    m_HighTwistLimit = SoftJointLimit{70, 0, 0, 0};
    m_Swing1Limit = SoftJointLimit{40, 0, 0, 0};
    m_Swing2Limit = SoftJointLimit{0, 0, 0, 0};
}

template <class TransferFunction>
void CharacterJoint::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order in the stream, so moving one changes the layout of
    // stored data.
    TransferFullBase(transfer);
    transfer.Transfer(m_SwingAxis, "m_SwingAxis", kJointVectorMeta);
    transfer.Transfer(m_LowTwistLimit, "m_LowTwistLimit");
    transfer.Transfer(m_HighTwistLimit, "m_HighTwistLimit");
    transfer.Transfer(m_Swing1Limit, "m_Swing1Limit");
    transfer.Transfer(m_Swing2Limit, "m_Swing2Limit");
    TransferBreakValues(transfer);
}

VORNA_INSTANTIATE_TRANSFER(CharacterJoint);
VORNA_JOINT_TRANSFER_ENTRIES(CharacterJoint)

void CharacterJoint::CalculateGlobalFrame(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal)
{
    Vector3f axis = m_Axis;
    // The test is on the squared length, so an axis shorter than about 0.0032 counts as zero and x
    // is used instead.
    if (SqrMagnitude(axis) < 1e-5f)
        axis = Vector3f(1, 0, 0);
    Vector3f swing = m_SwingAxis;
    OrthoNormalize(axis, swing);
    Transform* transform = OwnTransform();
    outAnchor = transform->TransformPoint(m_Anchor);
    outAxis = transform->TransformDirection(axis);
    outNormal = transform->TransformDirection(swing);
    // The joint's frame against the body's rotation: drive targets given as
    // body rotations are turned into the joint's space with it.
    Matrix3x3f frame;
    frame.SetBasisTransposed(outAxis, outNormal, Cross(outAxis, outNormal));
    Quaternionf frameRotation;
    MatrixToQuaternion(frame, frameRotation);
    m_ConfigurationSpace = frameRotation * Inverse(transform->GetRotation());
}

void CharacterJoint::FillDesc(PhysicsSixAxisJointDesc& desc) const
{
    using namespace PhysicsKit;
    desc.xMotion = desc.yMotion = desc.zMotion = kMotionLocked;
    SetAngularMotionsLimited(desc);
    SoftJointLimit low = m_LowTwistLimit, high = m_HighTwistLimit;
    // Low 70 and high -20 reach the kit as -20 to 70, while the stored settings stay as entered.
    if (low.limit > high.limit)
        std::swap(low, high);
    desc.twistLimitLow = ToKitLimit(low);
    desc.twistLimitHigh = ToKitLimit(high);
    desc.swing1Limit = ToKitLimit(m_Swing1Limit);
    desc.swing2Limit = ToKitLimit(m_Swing2Limit);
    desc.driveAngularVelocity = ToKit(m_TargetAngularVelocity);
    desc.flags = kSixAxisSlerpDrive;
    // While the drive is off its type is 0, though spring, damper and force are still filled in.
    const PhysicsJointDrive drive{m_RotationDriveEnabled ? kDrivePosition : 0u, m_RotationDriveSpring,
                                  m_RotationDriveDamper, m_RotationDriveMaximumForce};
    desc.slerpDrive = desc.twistDrive = desc.swingDrive = drive;
}

void CharacterJoint::Create()
{
    // The kit joint has to exist first, because SetTargetRotation returns without storing anything
    // when there is none.
    CreateKitJoint<PhysicsSixAxisJointDesc>([this](PhysicsSixAxisJointDesc& desc) { FillDesc(desc); });
    if (Transform* transform = OwnTransform())
        SetTargetRotation(transform->GetRotation());
}

void CharacterJoint::SetupAxes(int flags)
{
    UpdateKitJointFrames<PhysicsSixAxisJointDesc>(flags, &SetAngularMotionsLimited);
}

void CharacterJoint::SetSwingAxis(const Vector3f& axis)
{
    m_SwingAxis = axis;
    SetupAxes(kAxes);
}

void CharacterJoint::SetTargetRotation(const Quaternionf& rotation)
{
    if (!HasKitJoint())
        return;
    // A near-zero quaternion can't be normalized by division, so identity stands in; (0, 0, 0, 2)
    // becomes (0, 0, 0, 1).
    const float length = Magnitude(rotation);
    m_TargetRotation = length < 1e-5f ? Quaternionf::Identity() : rotation / length;
    const Quaternionf& c = m_ConfigurationSpace;
    // Conjugating by c expresses the inverted target in joint space; an identity target stays
    // identity whatever c is.
    m_KitJoint.setDriveOrientation(ToKit(c * Inverse(m_TargetRotation) * Inverse(c)));
}

ClassBinding GetCharacterJointClassBinding()
{
    return BindClass<CharacterJoint>();
}

#pragma once
// CharacterJoint (class id 144): a ball-and-socket joint for limbs, over
// the kit's six-axis joint: linear motions locked, twist about the axis
// limited to a range and the two swings to cone limits. A rotation drive
// exists in its settings but nothing turns it on.
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Physics/Joint.h"
#include "Runtime/Physics/JointRecords.h"

class CharacterJoint : public Joint
{
    VORNA_OBJECT_CLASS(CharacterJoint, 144)
public:
    explicit CharacterJoint(int memoryLabel);
    ~CharacterJoint() override;

    /// After the Joint's: twist limits held to [-180, 180] degrees, swings
    /// to [0, 180], without a message.
    void CheckConsistency() override;
    /// After the Joint's: twist -20 / 70, swing 1 40, swing 2 0 degrees, the
    /// rotation drive 50 / 5 / 20.
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// The swing axis is the normal; also keeps the configured-space rotation.
    void CalculateGlobalFrame(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal) override;
    void Create() override;
    void SetupAxes(int flags) override;
    virtual void SetSwingAxis(const Vector3f& axis);
    /// With a kit joint: the normalized rotation becomes the target and the
    /// kit's drive orientation; without one nothing happens.
    void SetTargetRotation(const Quaternionf& rotation);

    void FillDesc(PhysicsSixAxisJointDesc& desc) const;

    bool m_RotationDriveEnabled = false;
    Quaternionf m_TargetRotation = Quaternionf::Identity();
    Vector3f m_TargetAngularVelocity = Vector3f(0, 0, 0);
    Quaternionf m_ConfigurationSpace = Quaternionf::Identity();
    Vector3f m_SwingAxis = Vector3f(0, 1, 0); // "m_SwingAxis", own Transform space
    float m_RotationDriveSpring = 0;
    float m_RotationDriveDamper = 0;
    float m_RotationDriveMaximumForce = 0;
    SoftJointLimit m_LowTwistLimit;  // "m_LowTwistLimit", degrees
    SoftJointLimit m_HighTwistLimit; // "m_HighTwistLimit"
    SoftJointLimit m_Swing1Limit;    // "m_Swing1Limit"
    SoftJointLimit m_Swing2Limit;    // "m_Swing2Limit"
};

ClassBinding GetCharacterJointClassBinding();

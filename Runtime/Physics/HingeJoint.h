#pragma once
// HingeJoint (class id 59): turns about one axis, with optional limits,
// motor and spring, over the kit's revolute joint. Its settings reach the
// kit at the next creation (load, activation, a new connected body).
#include "Runtime/Physics/Joint.h"
#include "Runtime/Physics/JointRecords.h"

class HingeJoint : public Joint
{
    VORNA_OBJECT_CLASS(HingeJoint, 59)
public:
    explicit HingeJoint(int memoryLabel);
    ~HingeJoint() override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Create() override;
    void SetupAxes(int flags) override;

    /// The class's part of the revolute descriptor: limits (clamped to
    /// +-360 degrees with an error each time), motor, spring and flags.
    void FillDesc(PhysicsRevoluteJointDesc& desc) const;

    JointLimits m_Limits; // "m_Limits", degrees
    JointSpring m_Spring; // "m_Spring"
    JointMotor m_Motor;   // "m_Motor"
    bool m_UseLimits = false; // "m_UseLimits"
    bool m_UseMotor = false;  // "m_UseMotor"
    bool m_UseSpring = false; // "m_UseSpring"
};

ClassBinding GetHingeJointClassBinding();

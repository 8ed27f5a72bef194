#pragma once
// ConfigurableJoint (class id 153): the kit's six-axis joint almost field
// for field. The own body may take the kit's second side (swapped bodies),
// and the axes may be world directions. A kit joint found broken when new
// settings are loaded is made again at once.
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Physics/Joint.h"
#include "Runtime/Physics/JointRecords.h"

class ConfigurableJoint : public Joint
{
    VORNA_OBJECT_CLASS(ConfigurableJoint, 153)
public:
    explicit ConfigurableJoint(int memoryLabel);
    ~ConfigurableJoint() override;

    /// After the Joint's: every motion free, limits and drives zero (drive
    /// force limits the largest float), projection 0.1 / 5 degrees.
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void CalculateGlobalFrame(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal) override;
    void Create() override;
    void SetupAxes(int flags) override;
    /// Stores the axis; while active, an existing kit joint gets new axes.
    virtual void SetSecondaryAxis(const Vector3f& axis);

    /// The class's part of the six-axis descriptor.
    void SetupD6Desc(PhysicsSixAxisJointDesc& desc) const;

    int32_t m_XMotion = 2, m_YMotion = 2, m_ZMotion = 2;                      // "m_XMotion" ...
    int32_t m_AngularXMotion = 2, m_AngularYMotion = 2, m_AngularZMotion = 2; // twist, swing 1, swing 2
    SoftJointLimit m_LinearLimit;        // "m_LinearLimit", metres
    SoftJointLimit m_LowAngularXLimit;   // degrees
    SoftJointLimit m_HighAngularXLimit;
    SoftJointLimit m_AngularYLimit;
    SoftJointLimit m_AngularZLimit;
    JointDrive m_XDrive, m_YDrive, m_ZDrive;
    JointDrive m_AngularYZDrive; // swing
    JointDrive m_AngularXDrive;  // twist
    JointDrive m_SlerpDrive;
    int32_t m_ProjectionMode = 0;
    float m_ProjectionDistance = 0.1f;
    float m_ProjectionAngle = 5; // degrees
    int32_t m_RotationDriveMode = 0; // 0: swing and twist drives; else the slerp drive
    bool m_ConfiguredInWorldSpace = false;
    bool m_SwapBodies = false;
    Vector3f m_TargetPosition = Vector3f(0, 0, 0);
    Quaternionf m_TargetRotation = Quaternionf::Identity();
    Vector3f m_TargetVelocity = Vector3f(0, 0, 0);
    Vector3f m_TargetAngularVelocity = Vector3f(0, 0, 0);
    Vector3f m_SecondaryAxis = Vector3f(0, 0, 0); // "m_SecondaryAxis"; Reset gives (0, 1, 0)

protected:
    int OwnSide() const override { return m_SwapBodies ? 1 : 0; }
};

ClassBinding GetConfigurableJointClassBinding();

#pragma once
// WheelCollider (class id 146): a vehicle wheel, whose kit shape is the
// kit's wheel shape (a ray-cast suspension with tyre friction, motor and
// brake torque and steering) on the actor of a Rigidbody on its own game
// object or up the hierarchy. Without a body it makes no shape at all.
//
// Motor torque, brake torque and the steering angle live only in the kit
// shape: they read 0 without one and are lost whenever it is made again.
// Every change that reaches the shape wakes the body.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/JointRecords.h"

struct ClassBinding;

/// A tyre's force against slip, five floats in this order.
struct WheelFrictionCurve
{
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffnessFactor = 1000000.0f;
};

/// The ground contact: the managed WheelHit's fields in their order.
struct WheelHit
{
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force = 0;
    float forwardSlip = 0;
    float sidewaysSlip = 0;
    Collider* collider = nullptr;
};

class WheelCollider : public Collider
{
    VORNA_OBJECT_CLASS(WheelCollider, 146)
public:
    /// The kit material (all coefficients 0) the scene keeps for wheels.
    static constexpr uint16_t kWheelMaterialIndex = 2;
    static constexpr uint32_t kWheelFlags = 6;
    static constexpr float kMinimumMass = 1e-5f;
    static constexpr float kWakeCounter = 0.4f;  // 0x3ECCCCCC

    explicit WheelCollider(int memoryLabel);

    void Reset() override;
    void ContextualReset() override;
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool SupportsMaterial() const override { return false; }
    void SetIsTrigger(bool trigger) override;
    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    bool ComputeShapePose(Transform& colliderTransform, Transform& bodyTransform, PhysicsPose& outPose) override;
    void SetShapeWorldPose() override;
    void TransformChanged(int changeFlags) override;

    void SetCenter(const Vector3f& center);
    void SetRadius(float radius);
    void SetSuspensionDistance(float distance);
    void SetSuspensionSpring(const JointSpring& spring);
    void SetForwardFriction(const WheelFrictionCurve& curve);
    void SetSidewaysFriction(const WheelFrictionCurve& curve);
    void SetMass(float mass);
    void SetMotorTorque(float torque);
    void SetBrakeTorque(float torque);
    /// Degrees; the kit takes radians.
    void SetSteerAngle(float degrees);

    const Vector3f& GetCenter() const { return m_Center; }
    float GetRadius() const { return m_Radius; }
    float GetSuspensionDistance() const { return m_SuspensionDistance; }
    const JointSpring& GetSuspensionSpring() const { return m_SuspensionSpring; }
    const WheelFrictionCurve& GetForwardFriction() const { return m_ForwardFriction; }
    const WheelFrictionCurve& GetSidewaysFriction() const { return m_SidewaysFriction; }
    float GetMass() const { return m_Mass; }
    float GetMotorTorque() const;
    float GetBrakeTorque() const;
    /// Degrees.
    float GetSteerAngle() const;
    /// Revolutions per minute of the axle.
    float GetRpm() const;
    /// False without a shape or a contact (the record is then untouched).
    bool GetGroundHit(WheelHit& outHit) const;

    /// The kit sizes from the lossy scale's Y: max(1e-5, |sy * value|).
    float GetKitRadius();
    float GetKitTravel();

private:
    /// The shape as the kit's wheel, woken after a change.
    void WakeBody();

    Vector3f m_Center = Vector3f(0, 0, 0);  // "m_Center"
    JointSpring m_SuspensionSpring;        // "m_SuspensionSpring"
    WheelFrictionCurve m_ForwardFriction;  // "m_ForwardFriction"
    WheelFrictionCurve m_SidewaysFriction; // "m_SidewaysFriction"
    float m_Radius = 0.0f;                 // "m_Radius", local units
    float m_SuspensionDistance = 0.0f;     // "m_SuspensionDistance", local units
    float m_Mass = 0.0f;                   // "m_Mass"
};

/// The class set-up registers the wheel's own transform handler.
ClassBinding GetWheelColliderClassBinding();
void RegisterWheelColliderMessageHandlers();

#pragma once
// RaycastCollider (class id 140): a line segment hanging down from its
// centre, as a kit capsule flagged as swept and so thin that it acts as a
// ray. It never weighs in its body's mass, its shape follows the transform
// without the re-attachment check of the other colliders, and a parent
// change does not re-create it.
//
// Main thread only.
#include "Runtime/Physics/Collider.h"

class RaycastCollider : public Collider
{
    VORNA_OBJECT_CLASS(RaycastCollider, 140)
public:
    /// The capsule's radius, chosen by m_IsTrigger when the shape is made.
    static constexpr float kTriggerRadius = 0.05f;  // 0x3D4CCCCD
    static constexpr float kSolidRadius = 1e-5f;    // 0x3727C5AC

    explicit RaycastCollider(int memoryLabel);

    void Reset() override;
    void ContextualReset() override;
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    bool ComputeShapePose(Transform& colliderTransform, Transform& bodyTransform, PhysicsPose& outPose) override;
    void SetShapeWorldPose() override;
    void TransformChanged(int changeFlags) override;

    void SetLength(float length);
    void SetCenter(const Vector3f& center);
    float GetLength() const { return m_Length; }
    const Vector3f& GetCenter() const { return m_Center; }
    /// max(1e-5, |sy * m_Length|).
    float GetKitLength();
    /// The capsule's world pose: halfway down the segment.
    void GetWorldPose(Vector3f& outPosition, Quaternionf& outRotation);

private:
    Vector3f m_Center = Vector3f(0, 0, 0);  // "m_Center", the segment's top
    float m_Length = 1.0f;                  // "m_Length", local units
};

/// The class set-up registers the class's own transform handler.
ClassBinding GetRaycastColliderClassBinding();

#pragma once
// The primitive colliders: box (65), sphere (135) and capsule (136). Each
// converts its stored size through the lossy world scale of its transform
// into kit sizes, keeps the shape's size and pose in place as they change,
// and builds a small continuous-collision skeleton. Where the shape lives,
// triggers, materials and layers are Collider's.
//
// Kit sizes: box half-sizes |s * size / 2| per axis, with no minimum; the
// sphere radius max(1e-5, |r * max|s||); the capsule's height always follows
// the Y scale and its radius the larger of the X and Z scales, whatever its
// direction.
//
// Main thread only.
#include "Runtime/Physics/Collider.h"

/// Sizes derived from scale are at least this (the float 0x3727C5AC).
inline constexpr float kMinimumKitSize = 1e-5f;

class BoxCollider : public Collider
{
    VORNA_OBJECT_CLASS(BoxCollider, 65)
public:
    static constexpr int kVersion = 2;

    explicit BoxCollider(int memoryLabel);

    void Reset() override;
    /// Fits the box to the game object's local bounds when it has any.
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
    bool CreateCCDSkeleton(float scale, CCDSkeleton& outSkeleton) override;

    void SetSize(const Vector3f& size);
    void SetCenter(const Vector3f& center);
    const Vector3f& GetSize() const { return m_Size; }
    const Vector3f& GetCenter() const { return m_Center; }
    Vector3f GetKitHalfSizes();

private:
    Vector3f m_Center = Vector3f(0, 0, 0);  // "m_Center", local space
    Vector3f m_Size = Vector3f(0, 0, 0);    // "m_Size", full edge lengths
};

class SphereCollider : public Collider
{
    VORNA_OBJECT_CLASS(SphereCollider, 135)
public:
    static constexpr int kVersion = 2;

    explicit SphereCollider(int memoryLabel);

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
    bool CreateCCDSkeleton(float scale, CCDSkeleton& outSkeleton) override;
    /// Centred on the world centre with the kit radius, however rotated.
    void GetBounds(Vector3f& outCenter, Vector3f& outExtents) override;

    void SetRadius(float radius);
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    const Vector3f& GetCenter() const { return m_Center; }
    float GetKitRadius();

private:
    float m_Radius = 0.5f;                  // "m_Radius", local units
    Vector3f m_Center = Vector3f(0, 0, 0);  // "m_Center"
};

class CapsuleCollider : public Collider
{
    VORNA_OBJECT_CLASS(CapsuleCollider, 136)
public:
    explicit CapsuleCollider(int memoryLabel);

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
    bool CreateCCDSkeleton(float scale, CCDSkeleton& outSkeleton) override;
    void GetBounds(Vector3f& outCenter, Vector3f& outExtents) override;

    void SetRadius(float radius);
    void SetHeight(float height);
    void SetCenter(const Vector3f& center);
    /// Stored only; takes effect at the next pose update.
    void SetDirection(int direction) { m_Direction = direction; }
    float GetRadius() const { return m_Radius; }
    float GetHeight() const { return m_Height; }
    int GetDirection() const { return m_Direction; }
    const Vector3f& GetCenter() const { return m_Center; }
    float GetKitRadius();
    float GetKitHeight();
    /// The shape's world pose: the centre in world space, the transform's
    /// rotation times the direction's.
    void GetWorldPose(Vector3f& outPosition, Quaternionf& outRotation);

    /// The rotation that lays the kit capsule's Y axis along a direction
    /// (0 X, 2 Z, anything else Y).
    static Quaternionf DirectionRotation(int direction);

private:
    float m_Radius = 0.5f;                  // "m_Radius"
    float m_Height = 1.0f;                  // "m_Height", total, caps included
    int32_t m_Direction = 1;                // "m_Direction": 0 X, 1 Y, 2 Z
    Vector3f m_Center = Vector3f(0, 0, 0);  // "m_Center"
};

/// The class set-up of the three (message handlers are Collider's).
ClassBinding GetBoxColliderClassBinding();
ClassBinding GetSphereColliderClassBinding();
ClassBinding GetCapsuleColliderClassBinding();

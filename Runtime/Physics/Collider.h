#pragma once
// Collider: the abstract component behind every collision shape (class id
// 56). A live collider owns at most one kit shape. The shape sits on the
// actor of the nearest active Rigidbody on its own game object or up the
// hierarchy, with a pose relative to that body, or, without one, on a
// static actor of its own. The kit shape's user data is the collider; an
// actor's is its Rigidbody (null for a static actor), so the attached body
// is always shape → actor → user data.
//
// Subclasses describe their shape (type, sizes) and hand the description to
// CreateShapeFromDesc, which finishes it: trigger flags, material, layer
// group, attachment, pose, mass refresh.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Physics/PhysicsManager.h"

class Rigidbody;
class Transform;
struct AABB;

/// A small closed triangle mesh around a shape's own centre, for continuous
/// collision. The kit sweeps no skeletons, so the collider keeps the mesh it
/// built for as long as the shape has one.
struct CCDSkeleton
{
    std::vector<Vector3f> vertices;
    std::vector<uint32_t> triangles;  // three indices per triangle
};

class Collider : public Vorna::Component
{
    VORNA_OBJECT_CLASS(Collider, 56)
public:
    /// The raycast collider's class: its shapes never weigh in the mass.
    static constexpr int kRaycastColliderClassId = 140;

    explicit Collider(int memoryLabel);
    /// Releases the shape.
    ~Collider() override;

    void FinishLoad(int mode) override;
    void SupportedMessagesDidChange(uint32_t mask) override;
    void Deactivate(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Operations subclasses may override ---
    /// Stores the flag; when it changes, releases the shape and makes it
    /// again when now enabled on an active game object.
    virtual void SetEnabled(bool enabled);
    virtual bool SupportsMaterial() const { return true; }
    virtual void SetIsTrigger(bool trigger);
    /// World bounds as centre and half-size.
    virtual void GetBounds(Vector3f& outCenter, Vector3f& outExtents);
    /// Releases any shape, describes the shape and calls CreateShapeFromDesc.
    virtual void Create(Rigidbody* ignoreBody) = 0;
    virtual void ScaleChanged() = 0;
    virtual void Cleanup();
    /// Cleanup, then Create, only when a shape exists.
    virtual void ReCreate();
    /// The shape's pose in the body's frame (no centre); false with an
    /// error for a non-finite result.
    virtual bool ComputeShapePose(Transform& colliderTransform, Transform& bodyTransform, PhysicsPose& outPose);
    /// The re-attachment check for the parenting bit.
    virtual void TransformChanged(int changeFlags);
    /// A static shape follows the transform's world pose.
    virtual void SetShapeWorldPose();
    /// The continuous-collision skeleton at scale times the kit sizes;
    /// false for none (the default).
    virtual bool CreateCCDSkeleton(float scale, CCDSkeleton& outSkeleton);

    // --- Shared operations ---
    /// Makes the shape when there is none, the game object is active and the
    /// collider enabled.
    PhysicsShape EnsureShape();
    void CreateIfActiveExcluding(Rigidbody* ignoreBody);
    /// The body the shape sits on; null without a shape or on a static actor.
    Rigidbody* GetAttachedRigidbody();
    /// The nearest active body on this game object or up the hierarchy,
    /// other than ignoreBody; null for none.
    Rigidbody* FindRigidbodyToAttach(Rigidbody* ignoreBody);
    /// Finishes a described shape; see the file's top.
    void CreateShapeFromDesc(PhysicsShapeDesc& desc, bool useMaterial, Rigidbody* ignoreBody);
    void UpdateRigidbodyMass();
    bool ComputeShapePoseWithCenter(Transform& colliderTransform, Transform& bodyTransform, const Vector3f& center,
                                    PhysicsPose& outPose);
    void SetShapeWorldPoseWithCenter(const Vector3f& center);
    /// inverse(body position and rotation) times the world pose; false with
    /// the error for a non-finite result.
    static bool RelativeToBody(Transform& bodyTransform, const Vector3f& position, const Quaternionf& rotation,
                               PhysicsPose& outPose);
    /// A static shape's actor moves to the pose: position, then rotation.
    void SetStaticActorPose(const Vector3f& position, const Quaternionf& rotation);
    /// The kit sizes follow this transform's lossy scale; (1, 1, 1) without
    /// a transform.
    Vector3f GetLossyScale();
    /// The "OnLayersChanged" handler: the shape's group follows the layer.
    void UpdateLayer();
    /// The common pose steps of the box, sphere, capsule and mesh colliders
    /// after the re-attachment check: local pose and mass refresh on a body,
    /// world pose when static, then ScaleChanged for the scale bit.
    void FollowTransform(int changeFlags, const Vector3f* center);
    /// The pose steps of the raycast and wheel colliders, which stay on the
    /// body they were made on: no re-attachment check and no mass refresh,
    /// only the local pose on a body, the world pose when static, then
    /// ScaleChanged for the scale bit.
    void FollowTransformOnItsBody(int changeFlags);
    /// Refused with an error for classes without material support.
    void SetMaterial(PhysicMaterialReference material);
    /// The kit index of the resolved material: 0 (the scene default) for
    /// none, 0xFFFF (which the kit refuses) for a material the kit refused.
    uint16_t GetMaterialIndex() const;
    /// Rebuilds the skeleton when a shape exists on a body with continuous
    /// collision; drops it otherwise.
    void UpdateCCDSkeleton();
    /// Null without a skeleton.
    const CCDSkeleton* GetCCDSkeleton() const { return m_HasCCDSkeleton ? &m_CCDSkeleton : nullptr; }

    PhysicsShape GetShape() const { return m_Shape; }
    /// False also for a shape of a kit that was cleaned up since.
    bool HasShape() const { return IsLiveKitHandle(m_Shape); }
    bool GetIsTrigger() const { return m_IsTrigger; }
    bool GetEnabled() const { return m_Enabled; }
    PhysicMaterialReference GetMaterial() const { return m_Material; }

    /// Bit set into transform-change flags when a collider's own centre moved.
    static constexpr int kCenterChanged = int(0x80000000u);

protected:
    PhysicMaterialReference m_Material;  // "m_Material"
    PhysicsShape m_Shape;
    CCDSkeleton m_CCDSkeleton;
    bool m_HasCCDSkeleton = false;
    bool m_IsTrigger = false;  // "m_IsTrigger"
    bool m_Enabled = true;     // "m_Enabled"
};

/// The collider classes' message handlers (class 56); the class set-up
/// registers them.
void RegisterColliderMessageHandlers();

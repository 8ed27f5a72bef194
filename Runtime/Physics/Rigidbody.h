#pragma once
// Rigidbody: the component that makes a game object a simulated body (class
// id 54). It owns one dynamic kit actor from its first load to its
// destruction: in the main scene while the game object is active, parked in
// the holding scene while it is not, so that velocities survive. Colliders
// on its game object and below put their shapes on this actor; the physics
// manager writes the actor's pose back into the transform after each step
// (parents first, by depth bucket) and interpolates between steps.
//
// Main thread only; no call reaches the kit while it simulates.
#include <cstdint>
#include <memory>

#include "Kits/Physics/PhysicsActor.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics/PhysicsList.h"
#include "Runtime/Physics/PhysicsManager.h"

/// The record of "OnAnimatorMoveBuiltin": an animator's root motion.
struct RootMotionRecord
{
    Vector3f deltaPosition;
    Quaternionf rotation;
    float gravityWeight = 0.0f;
    uint8_t applied = 0;
};

class Rigidbody : public Vorna::Component
{
    VORNA_OBJECT_CLASS(Rigidbody, 54)
public:
    /// Masses read from files are raised to this (float 0x33D6BF95).
    static constexpr float kMinimumMass = 1e-7f;

    explicit Rigidbody(int memoryLabel);
    ~Rigidbody() override;

    void FinishLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void SupportedMessagesDidChange(uint32_t mask) override;
    void Deactivate(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Settings ---
    void SetMass(float mass);
    float GetMass() const;
    void SetDrag(float drag);
    float GetDrag() const;
    void SetAngularDrag(float drag);
    float GetAngularDrag() const;
    void SetUseGravity(bool use);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetIsKinematic(bool kinematic);
    bool IsKinematic() const;
    void SetConstraints(int constraints);
    int GetConstraints() const;
    void SetFreezeRotation(bool freeze);
    void SetCollisionDetectionMode(int mode);
    int GetCollisionDetectionMode() const { return m_CollisionDetection; }
    void SetCenterOfMass(const Vector3f& center);
    Vector3f GetCenterOfMass() const;
    void SetInterpolation(int mode);
    int GetInterpolation() const { return m_Interpolate; }

    // --- Motion ---
    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    void AddForce(const Vector3f& force, int mode);
    void AddRelativeForce(const Vector3f& force, int mode);
    void AddTorque(const Vector3f& torque, int mode);
    void AddRelativeTorque(const Vector3f& torque, int mode);
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode);
    void AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode);
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void MovePosition(const Vector3f& position);
    void MoveRotation(const Quaternionf& rotation);
    bool IsSleeping() const;

    // --- Life cycle ---
    /// Makes sure the actor lives in the main scene (true) or the holding
    /// scene; a move carries the body's state over.
    void Create(bool intoMainScene);
    void SyncPoseFromTransform();
    void ReleaseActor(bool recreateColliders);
    void UpdateMassDistribution();
    void UpdateInterpolationRecord();
    void RegisterForWriteBack();
    void TransformChanged(int changeFlags);
    void ApplyRootMotion(RootMotionRecord& record);

    PhysicsActor GetActor() const { return m_Actor; }
    /// False also for an actor of a kit that was cleaned up since.
    bool HasActor() const { return IsLiveKitHandle(m_Actor); }
    bool IsInMainScene() const { return m_InMainScene; }
    bool IsTransformDriven() const { return m_TransformDriven; }
    bool HasAutomaticMass() const { return m_AutomaticMass; }
    InterpolationRecord* GetInterpolationRecord() const { return m_InterpolationRecord.get(); }
    PhysicsListNode<Rigidbody>& GetDepthBucketNode() { return m_DepthBucketNode; }

    // Serialized fields
    float m_Mass = 1.0f;           // "m_Mass"
    float m_Drag = 0.0f;           // "m_Drag"
    float m_AngularDrag = 0.05f;   // "m_AngularDrag"
    bool m_UseGravity = true;      // "m_UseGravity"
    bool m_IsKinematic = false;    // "m_IsKinematic"
    uint8_t m_Interpolate = 0;     // "m_Interpolate": 0 none, 1 interpolate, 2 extrapolate
    int32_t m_Constraints = 0;     // "m_Constraints"
    int32_t m_CollisionDetection = 0;  // "m_CollisionDetection"

private:
    void MarkSkip();

    PhysicsListNode<Rigidbody> m_DepthBucketNode;
    PhysicsActor m_Actor;
    bool m_InMainScene = false;
    bool m_AutomaticMass = true;
    int32_t m_AppliedCollisionDetection = 0;
    bool m_TransformDriven = false;
    std::unique_ptr<InterpolationRecord> m_InterpolationRecord;
};

void RegisterRigidbodyMessageHandlers();

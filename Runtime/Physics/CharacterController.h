#pragma once
// CharacterController (class id 143): a collider that moves a capsule by
// explicit displacement instead of by forces. Move asks the kit controller
// to slide the capsule, moves the transform after it, measures the velocity
// and sends "OnControllerColliderHit" for each shape the capsule touched.
// Root motion ("OnAnimatorMoveBuiltin") is moved the same way, with gravity
// added.
//
// The kit controller stands for the collider's shape: its actor's one shape
// is the Collider's kit shape. Every controller lives in the one kit
// controller manager that the physics class set-up creates.
//
// Main thread only; the hit report is process-wide, so moves never nest.
#include <cstdint>
#include <vector>

#include <mono/metadata/object-forward.h>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics/Collider.h"

class PhysicsController;
class PhysicsControllerManager;
struct ClassBinding;
struct RootMotionRecord;

/// What a hit report queued: the touched collider and the contact.
struct ControllerHitRecord
{
    Collider* collider = nullptr;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength = 0;
};

class CharacterController : public Collider
{
    VORNA_OBJECT_CLASS(CharacterController, 143)
public:
    static constexpr int kVersion = 2;
    static constexpr uint32_t kCollidedSides = 1;
    static constexpr uint32_t kCollidedAbove = 2;
    static constexpr uint32_t kCollidedBelow = 4;

    explicit CharacterController(int memoryLabel);
    ~CharacterController() override;

    void Reset() override;
    void ContextualReset() override;
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void SetIsTrigger(bool trigger) override;
    void GetBounds(Vector3f& outCenter, Vector3f& outExtents) override;
    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    void Cleanup() override;
    void TransformChanged(int changeFlags) override;

    /// Slides by the displacement; the collision flags (1 sides, 2 above,
    /// 4 below), 0 without a kit controller.
    uint32_t Move(const Vector3f& displacement);
    bool IsGrounded() const { return (m_CollisionFlags & kCollidedBelow) != 0; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    uint32_t GetCollisionFlags() const { return m_CollisionFlags; }
    float GetVerticalSpeed() const { return m_VerticalSpeed; }
    void SetRadius(float radius);
    void SetHeight(float height);
    float GetRadius() const { return m_Radius; }
    float GetHeight() const { return m_Height; }
    const Vector3f& GetCenter() const { return m_Center; }
    float GetSlopeLimit() const { return m_SlopeLimit; }
    float GetStepOffset() const { return m_StepOffset; }
    float GetSkinWidth() const { return m_SkinWidth; }
    float GetMinMoveDistance() const { return m_MinMoveDistance; }
    void SetCenter(const Vector3f& center) { m_Center = center; }
    void SetSlopeLimit(float degrees) { m_SlopeLimit = degrees; }
    void SetStepOffset(float offset) { m_StepOffset = offset; }
    void SetSkinWidth(float width) { m_SkinWidth = width; }
    void SetMinMoveDistance(float distance) { m_MinMoveDistance = distance; }
    void SetDetectCollisions(bool detect);
    bool GetDetectCollisions() const { return m_DetectCollisions; }

    /// The capsule in kit sizes from the transform's lossy scale: radius and
    /// cylinder height (the part between the caps).
    void GetScaledCapsule(float& outRadius, float& outCylinder);
    /// Null while there is none.
    PhysicsController* GetKitController() const { return LiveController(); }
    /// The "OnAnimatorMoveBuiltin" handler's work, while enabled.
    void ApplyRootMotion(RootMotionRecord& record);

private:
    Vector3f WorldCenter();
    /// m_Controller while the manager that made it lives; null otherwise.
    PhysicsController* LiveController() const;

    PhysicsController* m_Controller = nullptr;
    uint32_t m_ControllerGeneration = 0;
    float m_MinMoveDistance = 0.0f;  // "m_MinMoveDistance"
    float m_SkinWidth = 0.08f;       // "m_SkinWidth"
    float m_SlopeLimit = 45.0f;      // "m_SlopeLimit", degrees
    float m_StepOffset = 0.3f;       // "m_StepOffset"
    float m_Height = 2.0f;           // "m_Height", unscaled
    float m_Radius = 0.3f;           // "m_Radius", unscaled
    Vector3f m_Center = Vector3f(0, 0, 0);  // "m_Center"
    bool m_DetectCollisions = true;
    float m_VerticalSpeed = 0.0f;
    Vector3f m_Velocity = Vector3f(0, 0, 0);
    uint32_t m_CollisionFlags = 0;
};

/// The class set-up registers the root-motion handler.
ClassBinding GetCharacterControllerClassBinding();
void RegisterCharacterControllerMessageHandlers();

/// The process-wide controller manager and its allocator: made by the
/// physics class set-up after the scenes, released by its clean-up before
/// them. Null while there is none.
void CreateControllerManager();
void ReleaseControllerManager();
PhysicsControllerManager* GetControllerManager();
/// The managed ControllerColliderHit of a hit: {controller, collider, point,
/// normal, move direction, move length, 0}; null without the runtime.
MonoObject* CreateManagedControllerHit(CharacterController& controller, const ControllerHitRecord& hit);
/// The hits the process-wide report has queued and not yet handed out.
const std::vector<ControllerHitRecord>& GetQueuedControllerHits();

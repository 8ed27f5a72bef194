#pragma once
// Rigidbody2D (class 50): owns one Box2D body in the module's world. The
// colliders on its game object and below it hang their fixtures on that
// body; after each step its pose is written back into the Transform, and a
// Transform moved from outside moves the body. The body's user data is the
// Rigidbody2D.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics2D/Box2DBridge.h"

struct RigidbodyInterpolation2D;

/// What an animator hands over with "OnAnimatorMoveBuiltin".
struct AnimatorMove2D
{
    Vector3f deltaPosition;
    Quaternionf rotation;
    float gravityWeight = 0.0f;
    bool handled = false;
};

class Rigidbody2D : public Vorna::Component
{
    VORNA_OBJECT_CLASS(Rigidbody2D, 50)
public:
    static constexpr float kMinMass = 0.0001f;
    static constexpr float kMaxValue = 1000000.0f;
    /// The inertia per unit of mass of a body without fixtures.
    static constexpr float kInertiaPerMassWithoutFixtures = 10.0f;

    explicit Rigidbody2D(int memoryLabel) : Component(memoryLabel) {}
    ~Rigidbody2D() override;

    void FinishLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void Deactivate(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    b2Body* GetOrCreateBody();
    b2Body* GetBody() const { return m_Body; }
    /// Makes every collider on the body and every joint drop its Box2D
    /// part, then destroys the body and the interpolation entry.
    void DestroyBody();
    /// Keeps the fixtures' centre and ratio of inertia to mass, scaled to
    /// "m_Mass"; dynamic bodies only.
    void UpdateMassProperties();
    /// Creates or removes the interpolation entry as "m_Interpolate" says.
    void UpdateInterpolationEntry();

    void SetGravityScale(float scale);
    void SetIsKinematic(bool kinematic);
    void SetFixedAngle(bool fixedAngle);
    void SetSleepingMode(uint8_t mode);
    void SetMass(float mass);

    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    Vector2f GetVelocity() const;
    float GetAngularVelocityDegrees() const;
    bool IsSleeping() const;
    void AddForce(const Vector2f& force);

    /// The "OnTransformChanged" and "OnAnimatorMoveBuiltin" handlers.
    void TransformChanged(int flags);
    void AnimatorMove(AnimatorMove2D& move);

    RigidbodyInterpolation2D* GetInterpolation() const { return m_Interpolation; }

    float m_Mass = 1.0f;                 // "m_Mass"
    float m_LinearDrag = 0.0f;           // "m_LinearDrag"
    float m_AngularDrag = 0.05f;         // "m_AngularDrag"
    float m_GravityScale = 1.0f;         // "m_GravityScale"
    bool m_FixedAngle = false;           // "m_FixedAngle"
    bool m_IsKinematic = false;          // "m_IsKinematic"
    uint8_t m_Interpolate = 0;           // "m_Interpolate": 0 none, 1 interpolate, 2 extrapolate
    uint8_t m_SleepingMode = 1;          // "m_SleepingMode": 0 never, 1 starts awake, 2 starts asleep
    uint8_t m_CollisionDetection = 0;    // "m_CollisionDetection": 0 discrete, 1 continuous

private:
    b2Body* m_Body = nullptr;
    uint32_t m_BodyGeneration = 0;  // the world the body belongs to
    RigidbodyInterpolation2D* m_Interpolation = nullptr;
};

/// The game object's own Rigidbody2D when it is not excluded and active,
/// else the first such one up the Transform parents; null for none.
Rigidbody2D* FindAttachedRigidbody2D(Vorna::GameObject& gameObject, Rigidbody2D* excluded);

/// Euler z of a rotation, in radians.
float ZAngleOf(const Quaternionf& rotation);

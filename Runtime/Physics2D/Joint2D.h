#pragma once
// Joint2D (class 230, abstract) and its four kinds: SpringJoint2D (231),
// DistanceJoint2D (232), HingeJoint2D (233) and SliderJoint2D (234). Body A
// is the Rigidbody2D of the joint's own game object, body B the connected
// one or, without one, the module's ground body. Anchors are scaled by each
// side's lossy scale. The Box2D joint's user data is the component.
//
// Box2D 2.4.1 has no rope joint and gives distance joints a stiffness
// instead of a frequency (see Box2DBridge.h for how both are mapped).
//
// Main thread only.
#include <limits>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Physics2D/Box2DBridge.h"
#include "Runtime/Scene/Behaviour.h"

struct ClassBinding;
class Rigidbody2D;

class Joint2D : public Behaviour
{
    VORNA_OBJECT_CLASS(Joint2D, 230)
public:
    explicit Joint2D(int memoryLabel) : Behaviour(memoryLabel) {}
    ~Joint2D() override;

    void FinishLoad(int mode) override;
    void Reset() override;
    void Deactivate(int mode) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Builds the definition and hands it to CreateJoint.
    virtual void Create() = 0;
    /// Destroy, then Create when the game object is active and the joint
    /// enabled.
    virtual void ReCreate();
    void Destroy();
    virtual void SetAnchor(const Vector2f& anchor);
    virtual void SetConnectedAnchor(const Vector2f& anchor);

    b2Body* GetBodyA();
    b2Body* GetBodyB();
    b2Joint* GetJoint() const { return m_Joint; }

    bool m_CollideConnected = false;           // "m_CollideConnected"
    PPtr<Rigidbody2D> m_ConnectedRigidBody;    // "m_ConnectedRigidBody"
    Vector2f m_Anchor = Vector2f(0, 0);            // "m_Anchor"
    Vector2f m_ConnectedAnchor = Vector2f(0, 0);   // "m_ConnectedAnchor"

protected:
    void AddToManager() override;
    void RemoveFromManager() override;
    /// The common end of every Create: needs an active game object with a
    /// Rigidbody2D, and two different bodies.
    void CreateJoint(b2JointDef& def);
    bool GameObjectIsActive();
    /// The two local anchors, each scaled by its side's lossy scale.
    void ScaledAnchors(b2Vec2& outA, b2Vec2& outB);
    /// Anchors with a non-finite component become (0, 0).
    void MakeAnchorsFinite();

private:
    b2Joint* m_Joint = nullptr;
    uint32_t m_JointGeneration = 0;
};

class SpringJoint2D : public Joint2D
{
    VORNA_OBJECT_CLASS(SpringJoint2D, 231)
public:
    explicit SpringJoint2D(int memoryLabel) : Joint2D(memoryLabel) {}
    void Reset() override;
    void CheckConsistency() override;
    void Create() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    float m_Distance = 1.0f;      // "m_Distance"
    float m_DampingRatio = 0.0f;  // "m_DampingRatio"
    float m_Frequency = 10.0f;    // "m_Frequency"
};

class DistanceJoint2D : public Joint2D
{
    VORNA_OBJECT_CLASS(DistanceJoint2D, 232)
public:
    explicit DistanceJoint2D(int memoryLabel) : Joint2D(memoryLabel) {}
    void Reset() override;
    void CheckConsistency() override;
    void Create() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    float m_Distance = 1.0f;  // "m_Distance"
};

struct JointMotor2D
{
    float m_MotorSpeed = 0.0f;             // "m_MotorSpeed"
    float m_MaximumMotorForce = 10000.0f;  // "m_MaximumMotorForce"

    static const char* GetTypeString() { return "JointMotor2D"; }
    static constexpr bool kHoldsNoReferences = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct JointAngleLimit2D
{
    float m_LowerAngle = 0.0f;    // "m_LowerAngle"
    float m_UpperAngle = 359.0f;  // "m_UpperAngle"

    static const char* GetTypeString() { return "JointAngleLimit2D"; }
    static constexpr bool kHoldsNoReferences = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct JointTranslationLimits2D
{
    float m_LowerTranslation = 0.0f;  // "m_LowerTranslation"
    float m_UpperTranslation = 0.0f;  // "m_UpperTranslation"

    static const char* GetTypeString() { return "JointTranslationLimits2D"; }
    static constexpr bool kHoldsNoReferences = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// The hinge and slider keep the rest angle across re-creations.
class AngularJoint2D : public Joint2D
{
public:
    explicit AngularJoint2D(int memoryLabel) : Joint2D(memoryLabel) {}
    void ReCreate() override;
    /// The kept reference angle; +infinity: measure anew.
    float GetKeptReferenceAngle() const { return m_KeptReferenceAngle; }

protected:
    /// The kept angle, or body B's angle minus body A's.
    float ReferenceAngle(b2Body* bodyA, b2Body* bodyB) const;
    virtual float CurrentReferenceAngle(b2Joint& joint) const = 0;

    float m_KeptReferenceAngle = std::numeric_limits<float>::infinity();
};

class HingeJoint2D : public AngularJoint2D
{
    VORNA_OBJECT_CLASS(HingeJoint2D, 233)
public:
    explicit HingeJoint2D(int memoryLabel) : AngularJoint2D(memoryLabel) {}
    void Reset() override;
    void CheckConsistency() override;
    void Create() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool m_UseMotor = false;          // "m_UseMotor"
    JointMotor2D m_Motor;             // "m_Motor"
    bool m_UseLimits = false;         // "m_UseLimits"
    JointAngleLimit2D m_AngleLimits;  // "m_AngleLimits"

protected:
    float CurrentReferenceAngle(b2Joint& joint) const override;
};

class SliderJoint2D : public AngularJoint2D
{
    VORNA_OBJECT_CLASS(SliderJoint2D, 234)
public:
    explicit SliderJoint2D(int memoryLabel) : AngularJoint2D(memoryLabel) {}
    void Reset() override;
    void CheckConsistency() override;
    void Create() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    float m_Angle = 0.0f;                           // "m_Angle"
    bool m_UseMotor = false;                        // "m_UseMotor"
    JointMotor2D m_Motor;                           // "m_Motor"
    bool m_UseLimits = false;                       // "m_UseLimits"
    JointTranslationLimits2D m_TranslationLimits;   // "m_TranslationLimits"

protected:
    float CurrentReferenceAngle(b2Joint& joint) const override;
};

/// Degrees to radians as the joints convert them.
inline constexpr float kJointDegreesToRadians = 0.017453292f;
/// The largest angle a limit or the slider's angle may take.
inline constexpr float kMaxJointAngle = 359.9999f;  // 0x43B3FFFD

ClassBinding GetSpringJoint2DClassBinding();
ClassBinding GetDistanceJoint2DClassBinding();
ClassBinding GetHingeJoint2DClassBinding();
ClassBinding GetSliderJoint2DClassBinding();

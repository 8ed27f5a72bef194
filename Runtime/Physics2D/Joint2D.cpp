/*
 * Builds Box2D joints from the settings stored in joint components and takes them down again.
 * ReCreate is the hub: it destroys the present joint and, on an active object with the component
 * enabled, calls the class's Create, which fills a Box2D definition and passes it to
 * Joint2D::CreateJoint. That stores the joint together with the world's generation, which Destroy
 * compares before touching the pointer. CheckConsistency limits the stored settings, yet each
 * Create limits them again on its way to Box2D. Hinge and slider also carry their rest angle
 * across a rebuild through AngularJoint2D.
 */
#include "Runtime/Physics2D/Joint2D.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr uint32_t kMetaFlagsVector = 0x200000;
constexpr float kMinDistance = 0.005f;
constexpr float kMaxValue = 1000000.0f;

/// Into [low, high]; NaN takes the lower bound.
float Clamp(float value, float low, float high)
{
    // Infinity comes out as high, and minus infinity as low, so the result is finite whenever the
    // bounds are.
    return value >= low ? std::min(value, high) : low;
}

bool IsFinite(const Vector2f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// Without a game object or transform the scale is one, which leaves an anchor unchanged.
Vector3f LossyScaleOf(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    return transform ? transform->GetLossyScale() : Vector3f(1, 1, 1);
}

Rigidbody2D* OwnRigidbody(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject ? static_cast<Rigidbody2D*>(Vorna::QueryComponentImplementation(*gameObject, Rigidbody2D::kClassId))
                      : nullptr;
}
}  // namespace

// --- Joint2D ---

Joint2D::~Joint2D()
{
    // The Box2D joint holds this object's address in its user data and must not outlive it.
    Destroy();
}

template <class TransferFunction>
void Joint2D::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order of the data. The anchors are missing here because the
    // derived classes transfer them after this block.
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_CollideConnected, "m_CollideConnected");
    transfer.Align();
    transfer.Transfer(m_ConnectedRigidBody, "m_ConnectedRigidBody");
}

void Joint2D::FinishLoad(int mode)
{
    Behaviour::FinishLoad(mode);
    // Other load modes build nothing here; the joint then comes from AddToManager.
    if (mode == kFinishLoadCreatedFromCode)
        ReCreate();
}

void Joint2D::Reset()
{
    // Leaves the component without a joint; the defaults take effect at the next ReCreate.
    Behaviour::Reset();
    Destroy();
    m_ConnectedRigidBody = PPtr<Rigidbody2D>();
    m_CollideConnected = false;
    m_Anchor = Vector2f(0, 0);
    m_ConnectedAnchor = Vector2f(0, 0);
}

void Joint2D::Deactivate(int mode)
{
    Destroy();
    Behaviour::Deactivate(mode);
}

void Joint2D::AddToManager()
{
    ReCreate();
}

void Joint2D::RemoveFromManager()
{
    Destroy();
}

bool Joint2D::GameObjectIsActive()
{
    Vorna::GameObject* gameObject = GetGameObject();
    return gameObject && Vorna::IsGameObjectActive(*gameObject);
}

// Can be called repeatedly: the old joint goes first, so there is at most one. On an inactive
// object or disabled component it only destroys.
void Joint2D::ReCreate()
{
    Destroy();
    if (GameObjectIsActive() && GetEnabled())
        Create();
}

// Does nothing without a joint, so a second call is harmless. If the world is gone or has been
// replaced, the pointer is just dropped, since the memory behind it went too.
void Joint2D::Destroy()
{
    if (!m_Joint)
        return;
    b2World* world = GetPhysics2DWorld();
    // A joint of an earlier world went with it.
    if (world && m_JointGeneration == GetPhysics2DWorldGeneration())
        world->DestroyJoint(m_Joint);
    m_Joint = nullptr;
}

// Box2D fixes local anchors when a joint is made, so a live joint has to be rebuilt. Without one
// the value waits for the next Create.
void Joint2D::SetAnchor(const Vector2f& anchor)
{
    m_Anchor = anchor;
    if (m_Joint)
        ReCreate();
}

void Joint2D::SetConnectedAnchor(const Vector2f& anchor)
{
    m_ConnectedAnchor = anchor;
    if (m_Joint)
        ReCreate();
}

// Asking for the body may create it, so the Create methods can read angles and masses before the
// joint exists.
b2Body* Joint2D::GetBodyA()
{
    Rigidbody2D* own = OwnRigidbody(*this);
    return own ? own->GetOrCreateBody() : nullptr;
}

// With no connected body the joint is tied to the ground body, that is, to the world.
b2Body* Joint2D::GetBodyB()
{
    if (Rigidbody2D* connected = m_ConnectedRigidBody.Dereference())
        return connected->GetOrCreateBody();
    return GetPhysics2DGroundBody();
}

// Box2D bodies have no scale, so it is multiplied into the anchors: (2, 1) under scale (3, 0.5)
// becomes (6, 0.5). With no connected body the second anchor is used as it stands.
void Joint2D::ScaledAnchors(b2Vec2& outA, b2Vec2& outB)
{
    MakeAnchorsFinite();
    const Vector3f sA = LossyScaleOf(*this);
    Rigidbody2D* connected = m_ConnectedRigidBody.Dereference();
    const Vector3f sB = connected ? LossyScaleOf(*connected) : Vector3f(1, 1, 1);
    outA.Set(m_Anchor.x * sA.x, m_Anchor.y * sA.y);
    outB.Set(m_ConnectedAnchor.x * sB.x, m_ConnectedAnchor.y * sB.y);
}

// Changes the stored anchors, not copies. One bad coordinate resets both coordinates of that
// anchor.
void Joint2D::MakeAnchorsFinite()
{
    if (!IsFinite(m_Anchor))
        m_Anchor = Vector2f(0, 0);
    if (!IsFinite(m_ConnectedAnchor))
        m_ConnectedAnchor = Vector2f(0, 0);
}

// The shared last step of each Create. It overwrites m_Joint, so an earlier joint must be
// destroyed first, as ReCreate does. After an early return there is still no joint, and nothing is
// tried again until the next ReCreate.
void Joint2D::CreateJoint(b2JointDef& def)
{
    b2World* world = GetPhysics2DWorld();
    if (!world || !GameObjectIsActive() || !OwnRigidbody(*this))
        return;
    b2Body* bodyA = GetBodyA();
    b2Body* bodyB = GetBodyB();
    if (!bodyA || !bodyB)
        return;
    // Happens when the connected body is the object's own; Box2D asserts that a joint's two bodies
    // differ.
    if (bodyA == bodyB)
    {
        LogWarning(FormatLogText("Cannot create 2D joint on '%s' as it connects to itself.\n",
                                 GetGameObject()->GetName()),
                   GetInstanceId());
        return;
    }
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    def.bodyA = bodyA;
    def.bodyB = bodyB;
    def.collideConnected = m_CollideConnected;
    m_Joint = world->CreateJoint(&def);
    // Must be recorded together with the pointer, because Destroy trusts m_Joint only while the
    // generations match.
    m_JointGeneration = GetPhysics2DWorldGeneration();
}

// --- the stored blocks ---

template <class TransferFunction>
void JointMotor2D::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_MotorSpeed, "m_MotorSpeed");
    transfer.Transfer(m_MaximumMotorForce, "m_MaximumMotorForce");
}

template <class TransferFunction>
void JointAngleLimit2D::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_LowerAngle, "m_LowerAngle");
    transfer.Transfer(m_UpperAngle, "m_UpperAngle");
}

template <class TransferFunction>
void JointTranslationLimits2D::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_LowerTranslation, "m_LowerTranslation");
    transfer.Transfer(m_UpperTranslation, "m_UpperTranslation");
}

// Gives a class its four transfer entry points, all running the one Transfer template. Use it
// after the template's definition, which the instantiation needs.
#define VORNA_JOINT2D_TRANSFER_ENTRIES(Class)                                                          \
    VORNA_INSTANTIATE_TRANSFER(Class);                                                                \
    void Class::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }                 \
    void Class::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }                   \
    void Class::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }                   \
    void Class::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

// --- SpringJoint2D: Box2D's distance joint with a spring ---

template <class TransferFunction>
void SpringJoint2D::Transfer(TransferFunction& transfer)
{
    Joint2D::Transfer(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor", kMetaFlagsVector);
    transfer.Transfer(m_ConnectedAnchor, "m_ConnectedAnchor", kMetaFlagsVector);
    transfer.Transfer(m_Distance, "m_Distance");
    transfer.Transfer(m_DampingRatio, "m_DampingRatio");
    transfer.Transfer(m_Frequency, "m_Frequency");
}

VORNA_JOINT2D_TRANSFER_ENTRIES(SpringJoint2D)

void SpringJoint2D::Reset()
{
    Joint2D::Reset();
    m_Distance = 1.0f;
    m_DampingRatio = 0.0f;
    m_Frequency = 10.0f;
}

// Corrects the stored values themselves: a damping ratio of 3 becomes 1, a NaN frequency 0. Create
// repeats the limits for values set since.
void SpringJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    MakeAnchorsFinite();
    m_Distance = Clamp(m_Distance, kMinDistance, kMaxValue);
    m_Frequency = Clamp(m_Frequency, 0.0f, kMaxValue);
    m_DampingRatio = Clamp(m_DampingRatio, 0.0f, 1.0f);
}

void SpringJoint2D::Create()
{
    if (!GameObjectIsActive())
        return;
    b2DistanceJointDef def;
    ScaledAnchors(def.localAnchorA, def.localAnchorB);
    def.length = Clamp(m_Distance, kMinDistance, kMaxValue);
    const float frequency = Clamp(m_Frequency, 0.0f, kMaxValue);
    if (frequency > 0.0f)
    {
        // Wide open limits leave the spring as the only force along the joint.
        def.minLength = 0.0f;
        def.maxLength = FLT_MAX;
        // Stiffness depends on both masses. At 10 Hz with two bodies of mass 1, the effective mass
        // is 0.5 and the stiffness 0.5 * 62.83 * 62.83, about 1974. If a body is missing the
        // values stay unset, but CreateJoint then makes no joint either.
        b2Body* bodyA = GetBodyA();
        b2Body* bodyB = GetBodyB();
        if (bodyA && bodyB)
            b2LinearStiffness(def.stiffness, def.damping, frequency, Clamp(m_DampingRatio, 0.0f, 1.0f), bodyA, bodyB);
    }
    else
    {
        // No spring: the distance is held rigidly.
        def.minLength = def.length;
        def.maxLength = def.length;
        def.stiffness = 0.0f;
        def.damping = 0.0f;
    }
    CreateJoint(def);
}

// --- DistanceJoint2D: a rope, the bodies never farther apart than the distance ---

template <class TransferFunction>
void DistanceJoint2D::Transfer(TransferFunction& transfer)
{
    Joint2D::Transfer(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor", kMetaFlagsVector);
    transfer.Transfer(m_ConnectedAnchor, "m_ConnectedAnchor", kMetaFlagsVector);
    transfer.Transfer(m_Distance, "m_Distance");
}

VORNA_JOINT2D_TRANSFER_ENTRIES(DistanceJoint2D)

void DistanceJoint2D::Reset()
{
    Joint2D::Reset();
    m_Distance = 1.0f;
}

void DistanceJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    MakeAnchorsFinite();
    m_Distance = Clamp(m_Distance, kMinDistance, kMaxValue);
}

void DistanceJoint2D::Create()
{
    if (!GameObjectIsActive())
        return;
    b2DistanceJointDef def;
    ScaledAnchors(def.localAnchorA, def.localAnchorB);
    def.length = Clamp(m_Distance, kMinDistance, kMaxValue);
    // Zero stiffness and a lower limit of zero leave just the upper limit at work: with distance
    // 3, bodies 2 apart move freely and bodies 3.5 apart are drawn together.
    def.minLength = 0.0f;
    def.maxLength = def.length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    CreateJoint(def);
}

// --- the rest angle of the hinge and slider ---

void AngularJoint2D::ReCreate()
{
    // The angle has to be read before the base destroys the joint. Without it, a rebuild with the
    // bodies turned 30 degrees apart would take that pose as the new zero and shift the limits by
    // 30 degrees. Infinity marks that nothing was kept.
    if (b2Joint* joint = GetJoint(); joint && GameObjectIsActive() && GetEnabled())
        m_KeptReferenceAngle = CurrentReferenceAngle(*joint);
    else
        m_KeptReferenceAngle = std::numeric_limits<float>::infinity();
    Joint2D::ReCreate();
}

// A kept angle wins; otherwise the bodies' present pose becomes the rest pose. The zero for a
// missing body is never used by a joint, as CreateJoint refuses that case.
float AngularJoint2D::ReferenceAngle(b2Body* bodyA, b2Body* bodyB) const
{
    if (m_KeptReferenceAngle != std::numeric_limits<float>::infinity())
        return m_KeptReferenceAngle;
    return bodyA && bodyB ? bodyB->GetAngle() - bodyA->GetAngle() : 0.0f;
}

// --- HingeJoint2D: Box2D's revolute joint ---

template <class TransferFunction>
void HingeJoint2D::Transfer(TransferFunction& transfer)
{
    Joint2D::Transfer(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor", kMetaFlagsVector);
    transfer.Transfer(m_ConnectedAnchor, "m_ConnectedAnchor", kMetaFlagsVector);
    // Each flag is followed by an Align, so the block after it starts on an aligned offset; data
    // is read back by the same sequence.
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.Align();
    transfer.Transfer(m_Motor, "m_Motor");
    transfer.Transfer(m_UseLimits, "m_UseLimits");
    transfer.Align();
    transfer.Transfer(m_AngleLimits, "m_AngleLimits");
}

VORNA_JOINT2D_TRANSFER_ENTRIES(HingeJoint2D)

void HingeJoint2D::Reset()
{
    Joint2D::Reset();
    m_UseMotor = false;
    m_Motor = JointMotor2D();
    m_UseLimits = false;
    m_AngleLimits = JointAngleLimit2D();
}

void HingeJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    MakeAnchorsFinite();
    m_Motor.m_MotorSpeed = Clamp(m_Motor.m_MotorSpeed, -kMaxValue, kMaxValue);
    m_Motor.m_MaximumMotorForce = Clamp(m_Motor.m_MaximumMotorForce, 0.0f, kMaxValue);
    // The two limits are bounded separately and may stay reversed in storage; Create puts them in
    // order.
    m_AngleLimits.m_LowerAngle = Clamp(m_AngleLimits.m_LowerAngle, -kMaxJointAngle, kMaxJointAngle);
    m_AngleLimits.m_UpperAngle = Clamp(m_AngleLimits.m_UpperAngle, -kMaxJointAngle, kMaxJointAngle);
}

float HingeJoint2D::CurrentReferenceAngle(b2Joint& joint) const
{
    // The cast holds because this class's Create makes nothing but revolute joints.
    return static_cast<b2RevoluteJoint&>(joint).GetReferenceAngle();
}

void HingeJoint2D::Create()
{
    if (!GameObjectIsActive())
        return;
    b2RevoluteJointDef def;
    ScaledAnchors(def.localAnchorA, def.localAnchorB);
    def.enableMotor = m_UseMotor;
    // Clamping comes before the conversion, so the bounds apply to the value in its stored unit.
    def.motorSpeed = Clamp(m_Motor.m_MotorSpeed, -kMaxValue, kMaxValue) * kJointDegreesToRadians;
    def.maxMotorTorque = Clamp(m_Motor.m_MaximumMotorForce, 0.0f, kMaxValue);
    def.enableLimit = m_UseLimits;
    float lower = Clamp(m_AngleLimits.m_LowerAngle, -kMaxJointAngle, kMaxJointAngle) * kJointDegreesToRadians;
    float upper = Clamp(m_AngleLimits.m_UpperAngle, -kMaxJointAngle, kMaxJointAngle) * kJointDegreesToRadians;
    // Reversed limits mean the same range: 30 and -10 reach Box2D as -10 to 30. Only the local
    // copies are swapped.
    if (lower > upper)
        std::swap(lower, upper);
    def.lowerAngle = lower;
    def.upperAngle = upper;
    // Comes out as the kept angle when ReCreate replaced a live joint, so the limits go on
    // counting from the original pose.
    def.referenceAngle = ReferenceAngle(GetBodyA(), GetBodyB());
    CreateJoint(def);
}

// --- SliderJoint2D: Box2D's prismatic joint ---

template <class TransferFunction>
void SliderJoint2D::Transfer(TransferFunction& transfer)
{
    Joint2D::Transfer(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor", kMetaFlagsVector);
    transfer.Transfer(m_ConnectedAnchor, "m_ConnectedAnchor", kMetaFlagsVector);
    transfer.Transfer(m_Angle, "m_Angle");
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.Align();
    transfer.Transfer(m_Motor, "m_Motor");
    transfer.Transfer(m_UseLimits, "m_UseLimits");
    transfer.Align();
    transfer.Transfer(m_TranslationLimits, "m_TranslationLimits");
}

VORNA_JOINT2D_TRANSFER_ENTRIES(SliderJoint2D)

void SliderJoint2D::Reset()
{
    Joint2D::Reset();
    m_Angle = 0.0f;
    m_UseMotor = false;
    m_Motor = JointMotor2D();
    m_UseLimits = false;
    m_TranslationLimits = JointTranslationLimits2D();
}

void SliderJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    MakeAnchorsFinite();
    m_Motor.m_MotorSpeed = Clamp(m_Motor.m_MotorSpeed, -kMaxValue, kMaxValue);
    m_Motor.m_MaximumMotorForce = Clamp(m_Motor.m_MaximumMotorForce, 0.0f, kMaxValue);
    m_TranslationLimits.m_LowerTranslation = Clamp(m_TranslationLimits.m_LowerTranslation, -kMaxValue, kMaxValue);
    m_TranslationLimits.m_UpperTranslation = Clamp(m_TranslationLimits.m_UpperTranslation, -kMaxValue, kMaxValue);
    // Negative angles are cut to 0, not wrapped round: -90 becomes 0.
    m_Angle = Clamp(m_Angle, 0.0f, kMaxJointAngle);
}

float SliderJoint2D::CurrentReferenceAngle(b2Joint& joint) const
{
    // Create here makes only prismatic joints, which is what this cast depends on.
    return static_cast<b2PrismaticJoint&>(joint).GetReferenceAngle();
}

void SliderJoint2D::Create()
{
    if (!GameObjectIsActive())
        return;
    b2PrismaticJointDef def;
    ScaledAnchors(def.localAnchorA, def.localAnchorB);
    b2Body* bodyA = GetBodyA();
    b2Body* bodyB = GetBodyB();
    const float alpha = Clamp(m_Angle, 0.0f, kMaxJointAngle) * kJointDegreesToRadians;
    const float thetaA = bodyA ? bodyA->GetAngle() : 0.0f;
    // Box2D wants the axis in body A's frame, so A's rotation is subtracted and the world
    // direction depends on m_Angle alone. Angle 0 points down, (0, -1), and 90 points right, (1,
    // 0). With A turned by 90 degrees, angle 90 gives the local axis (0, -1), which A's rotation
    // takes back to (1, 0).
    def.localAxisA.Set(std::sin(alpha - thetaA), -std::cos(alpha - thetaA));
    def.referenceAngle = ReferenceAngle(bodyA, bodyB);
    def.enableLimit = m_UseLimits;
    def.lowerTranslation = Clamp(m_TranslationLimits.m_LowerTranslation, -kMaxValue, kMaxValue);
    def.upperTranslation = Clamp(m_TranslationLimits.m_UpperTranslation, -kMaxValue, kMaxValue);
    // Box2D asserts on reversed limits.
    if (def.lowerTranslation > def.upperTranslation)
        std::swap(def.lowerTranslation, def.upperTranslation);
    def.enableMotor = m_UseMotor;
    def.maxMotorForce = Clamp(m_Motor.m_MaximumMotorForce, 0.0f, kMaxValue);
    def.motorSpeed = Clamp(m_Motor.m_MotorSpeed, -kMaxValue, kMaxValue) * kJointDegreesToRadians;
    CreateJoint(def);
}

ClassBinding GetSpringJoint2DClassBinding()
{
    return BindClass<SpringJoint2D>();
}

ClassBinding GetDistanceJoint2DClassBinding()
{
    return BindClass<DistanceJoint2D>();
}

ClassBinding GetHingeJoint2DClassBinding()
{
    return BindClass<HingeJoint2D>();
}

ClassBinding GetSliderJoint2DClassBinding()
{
    return BindClass<SliderJoint2D>();
}

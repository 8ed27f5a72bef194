/*
 * Keeps a kit wheel shape in step with a wheel's serialized settings. Create builds the shape from
 * the members, and the setters store a value first and then, if a shape exists, change it in place
 * and wake the body. FinishLoad and ContextualReset go through those same setters, so loaded or
 * reset values reach a living shape too. Torques and steering bypass the members and are read back
 * from the shape, with units converted at that boundary.
 */
#include "Runtime/Physics/WheelCollider.h"

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsWheel.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/ObjectBounds.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

// The size of 20 is the five four-byte floats of the curve, transferred in their declaration
// order.
template <>
struct SerializeTraits<WheelFrictionCurve> : SerializeValueStructTraitsBase<WheelFrictionCurve, 20>
{
    static const char* TypeName() { return "WheelFrictionCurve"; }
    template <class TransferFunction>
    static void Transfer(WheelFrictionCurve& curve, TransferFunction& transfer)
    {
        transfer.Transfer(curve.extremumSlip, "extremumSlip", 2048);
        transfer.Transfer(curve.extremumValue, "extremumValue", 2048);
        transfer.Transfer(curve.asymptoteSlip, "asymptoteSlip", 2048);
        transfer.Transfer(curve.asymptoteValue, "asymptoteValue", 2048);
        transfer.Transfer(curve.stiffnessFactor, "stiffnessFactor", 2048);
    }
};

namespace
{
using namespace PhysicsKit;

constexpr uint32_t kMetaFlagsField = 2048;
constexpr uint32_t kMetaFlagsEnabled = 257;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// A reset's curves, for both directions.
constexpr WheelFrictionCurve kResetCurve{1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f};

PhysicsTireFunctionDesc ToKit(const WheelFrictionCurve& curve)
{
    PhysicsTireFunctionDesc f;
    f.extremumSlip = curve.extremumSlip;
    f.extremumValue = curve.extremumValue;
    f.asymptoteSlip = curve.asymptoteSlip;
    f.asymptoteValue = curve.asymptoteValue;
    f.stiffnessFactor = curve.stiffnessFactor;
    return f;
}

// Compares exactly, field by field, without a tolerance.
bool SameCurve(const WheelFrictionCurve& a, const WheelFrictionCurve& b)
{
    return a.extremumSlip == b.extremumSlip && a.extremumValue == b.extremumValue &&
           a.asymptoteSlip == b.asymptoteSlip && a.asymptoteValue == b.asymptoteValue &&
           a.stiffnessFactor == b.stiffnessFactor;
}

void OnTransformChangedHandler(Object& receiver, int, MessageData& data)
{
    // The cast holds because the handler is registered for WheelCollider's class id; the message's
    // integer carries the change flags.
    static_cast<WheelCollider&>(receiver).TransformChanged(data.GetInt());
}

void InitializeWheelColliderClass()
{
    RegisterWheelColliderMessageHandlers();
}
}  // namespace

void RegisterWheelColliderMessageHandlers()
{
    RegisterMessageHandler(WheelCollider::kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
}

WheelCollider::WheelCollider(int memoryLabel) : Collider(memoryLabel) {}

void WheelCollider::Reset()
{
    // Assigns the members directly and leaves any shape alone, unlike ContextualReset. The
    // friction curves take kResetCurve, whose values differ from the struct's own defaults.
    Collider::Reset();
    m_Center = Vector3f(0, 0, 0);
    m_SuspensionSpring = JointSpring{1.0f, 0.0f, 0.0f};
    m_ForwardFriction = kResetCurve;
    m_SidewaysFriction = kResetCurve;
    m_Radius = 1.0f;
    m_SuspensionDistance = 0.1f;
    m_Mass = 1.0f;
}

void WheelCollider::ContextualReset()
{
    Collider::ContextualReset();
    Vorna::GameObject* gameObject = GetGameObject();
    AABB bounds;
    // The wheel is fitted to the object's local bounds: an extent.y of 0.5 is half the height, so
    // it serves directly as radius 0.5 and gives a suspension distance of 0.05. Without bounds the
    // fixed values below apply.
    if (gameObject && GetGameObjectLocalBounds(*gameObject, bounds))
    {
        SetCenter(bounds.m_Center);
        SetRadius(bounds.m_Extent.y);
        SetSuspensionDistance(0.1f * bounds.m_Extent.y);
    }
    else
    {
        SetCenter(Vector3f(0, 0, 0));
        SetRadius(1.0f);
        SetSuspensionDistance(0.1f);
    }
    SetForwardFriction(kResetCurve);
    SetSidewaysFriction(kResetCurve);
}

template <class TransferFunction>
void WheelCollider::Transfer(TransferFunction& transfer)
{
    // Transfers the component part and then the wheel's own fields, including m_Enabled, by hand;
    // no trigger flag or material is listed here.
    TransferComponent(*this, transfer);
    transfer.Transfer(m_Center, "m_Center", kMetaVectorOnOneLine);
    transfer.Transfer(m_Radius, "m_Radius", kMetaFlagsField);
    transfer.Transfer(m_SuspensionDistance, "m_SuspensionDistance", kMetaFlagsField);
    transfer.Transfer(m_SuspensionSpring, "m_SuspensionSpring", kMetaFlagsField);
    transfer.Transfer(m_Mass, "m_Mass", kMetaFlagsField);
    transfer.Transfer(m_ForwardFriction, "m_ForwardFriction", 0);
    transfer.Transfer(m_SidewaysFriction, "m_SidewaysFriction", 0);
    transfer.Transfer(m_Enabled, "m_Enabled", kMetaFlagsEnabled);
    // The enabled flag is the last field, and aligning after it lets whatever follows start on a
    // boundary.
    transfer.Align();
}

VORNA_INSTANTIATE_TRANSFER(WheelCollider);

void WheelCollider::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void WheelCollider::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void WheelCollider::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void WheelCollider::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void WheelCollider::FinishLoad(int mode)
{
    // Passing each member to its own setter looks redundant but pushes the loaded values into the
    // existing shape without a call to Create, so these calls leave its torques and steering angle
    // alone. Without a shape there is nothing to push, as Create reads the members itself.
    if (HasShape())
    {
        SetCenter(m_Center);
        SetRadius(m_Radius);
        SetSuspensionDistance(m_SuspensionDistance);
        SetSuspensionSpring(m_SuspensionSpring);
        SetForwardFriction(m_ForwardFriction);
        SetSidewaysFriction(m_SidewaysFriction);
        SetMass(m_Mass);
    }
    Collider::FinishLoad(mode);
}

void WheelCollider::SetIsTrigger(bool)
{
    // The argument is ignored: a wheel is never a trigger, and Create forces the same value.
    m_IsTrigger = false;
}

float WheelCollider::GetKitRadius()
{
    // The absolute value handles mirrored objects: a Y scale of -2 with radius 0.5 gives 1. The
    // lower bound keeps a zero scale or radius from producing an empty size.
    return std::max(kMinimumKitSize, std::fabs(GetLossyScale().y * m_Radius));
}

float WheelCollider::GetKitTravel()
{
    return std::max(kMinimumKitSize, std::fabs(GetLossyScale().y * m_SuspensionDistance));
}

void WheelCollider::Create(Rigidbody* ignoreBody)
{
    // The old shape goes before anything can fail, so a wheel that finds no body ends up without a
    // shape rather than with an outdated one.
    Cleanup();
    PhysicsShapeDesc desc;
    desc.type = kShapeWheel;
    desc.radius = GetKitRadius();
    desc.wheel.suspensionTravel = GetKitTravel();
    desc.wheel.suspension = {m_SuspensionSpring.spring, m_SuspensionSpring.damper, m_SuspensionSpring.targetPosition};
    desc.wheel.longitudalTireForceFunction = ToKit(m_ForwardFriction);
    desc.wheel.lateralTireForceFunction = ToKit(m_SidewaysFriction);
    // The kit wants the inverse, so the mass is bounded before dividing: a mass of 0 counts as
    // 1e-5 and gives about 100000 instead of infinity.
    desc.wheel.inverseWheelMass = 1.0f / std::max(kMinimumMass, m_Mass);
    desc.wheel.wheelFlags = kWheelFlags;
    // Torques and steering start from zero at each creation, as no member holds earlier values;
    // callers have to set them again.
    desc.wheel.motorTorque = 0;
    desc.wheel.brakeTorque = 0;
    desc.wheel.steerAngle = 0;
    m_IsTrigger = false;
    // Checked before the shape is made, because the wheel acts on the actor of a Rigidbody and has
    // no use without one.
    if (!FindRigidbodyToAttach(ignoreBody))
    {
        LogError(kWheelColliderNeedsRigidbody, GetInstanceId());
        return;
    }
    CreateShapeFromDesc(desc, false, ignoreBody);
    // The wheels' own material: no friction of the kit's contacts.
    if (HasShape())
        m_Shape.setMaterial(kWheelMaterialIndex);
}

bool WheelCollider::ComputeShapePose(Transform& colliderTransform, Transform& bodyTransform, PhysicsPose& outPose)
{
    // Passes m_Center on, so the pose follows the wheel's offset as well as the transform.
    return ComputeShapePoseWithCenter(colliderTransform, bodyTransform, m_Center, outPose);
}

void WheelCollider::SetShapeWorldPose()
{
    SetShapeWorldPoseWithCenter(m_Center);
}

void WheelCollider::WakeBody()
{
    if (HasShape())
    {
        PhysicsActor actor = m_Shape.getActor();
        // Only a dynamic actor is woken. A sleeping body would otherwise not respond to the
        // changed wheel until something else disturbed it.
        if (actor.isDynamic())
            actor.wakeUp(kWakeCounter);
    }
}

void WheelCollider::ScaleChanged()
{
    if (!HasShape())
        return;
    // Radius and travel are both derived from the Y scale, so both are recomputed from the
    // unscaled members.
    m_Shape.setRadius(GetKitRadius());
    PhysicsWheelShape(m_Shape).setSuspensionTravel(GetKitTravel());
    WakeBody();
}

void WheelCollider::TransformChanged(int changeFlags)
{
    // No re-attachment check and no mass refresh: the wheel stays on the
    // body it was made on.
    if (!HasShape())
        return;
    FollowTransformOnItsBody(changeFlags);
    WakeBody();
}

// --- Setters ---

void WheelCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    // A new centre moves the shape just as a moved transform would, so it reuses that path by
    // reporting position and rotation as changed. Without a shape the call does nothing and the
    // centre waits for Create.
    TransformChanged(kPositionChanged | kRotationChanged);
}

void WheelCollider::SetRadius(float radius)
{
    m_Radius = radius;
    if (!HasShape())
        return;
    // Sends the scaled size, not the raw argument, which is in local units.
    m_Shape.setRadius(GetKitRadius());
    WakeBody();
}

void WheelCollider::SetSuspensionDistance(float distance)
{
    m_SuspensionDistance = distance;
    if (!HasShape())
        return;
    PhysicsWheelShape(m_Shape).setSuspensionTravel(GetKitTravel());
    WakeBody();
}

void WheelCollider::SetSuspensionSpring(const JointSpring& spring)
{
    m_SuspensionSpring = spring;
    if (!HasShape())
        return;
    PhysicsWheelShape(m_Shape).setSuspension({spring.spring, spring.damper, spring.targetPosition});
    WakeBody();
}

void WheelCollider::SetForwardFriction(const WheelFrictionCurve& curve)
{
    // An equal curve skips only the store; the shape is still updated below. FinishLoad depends on
    // this, since it passes the member itself.
    if (!SameCurve(curve, m_ForwardFriction))
        m_ForwardFriction = curve;
    if (!HasShape())
        return;
    PhysicsWheelShape(m_Shape).setLongitudalTireForceFunction(ToKit(m_ForwardFriction));
    WakeBody();
}

void WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& curve)
{
    // Works as in SetForwardFriction: the comparison guards the member, not the push to the shape.
    if (!SameCurve(curve, m_SidewaysFriction))
        m_SidewaysFriction = curve;
    if (!HasShape())
        return;
    PhysicsWheelShape(m_Shape).setLateralTireForceFunction(ToKit(m_SidewaysFriction));
    WakeBody();
}

void WheelCollider::SetMass(float mass)
{
    if (mass != m_Mass)
        m_Mass = std::max(kMinimumMass, mass);
    if (!HasShape())
        return;
    PhysicsWheelShape(m_Shape).setInverseWheelMass(1.0f / m_Mass);
    WakeBody();
}

void WheelCollider::SetMotorTorque(float torque)
{
    // Without a shape the torque is dropped, not remembered for a later one.
    if (!HasShape())
        return;
    PhysicsWheelShape(m_Shape).setMotorTorque(torque);
    WakeBody();
}

void WheelCollider::SetBrakeTorque(float torque)
{
    if (!HasShape())
        return;
    PhysicsWheelShape(m_Shape).setBrakeTorque(torque);
    WakeBody();
}

void WheelCollider::SetSteerAngle(float degrees)
{
    if (!HasShape())
        return;
    // Turns degrees into radians: 90 / 360 * 2 * pi is about 1.5708.
    PhysicsWheelShape(m_Shape).setSteerAngle(degrees / 360.0f * 2.0f * kPi);
    WakeBody();
}

// --- Getters ---

float WheelCollider::GetMotorTorque() const
{
    return HasShape() ? PhysicsWheelShape(m_Shape).getMotorTorque() : 0.0f;
}

float WheelCollider::GetBrakeTorque() const
{
    return HasShape() ? PhysicsWheelShape(m_Shape).getBrakeTorque() : 0.0f;
}

float WheelCollider::GetSteerAngle() const
{
    // The inverse of SetSteerAngle: 1.5708 * 0.5 / pi * 360 comes back as about 90, with float
    // rounding.
    return HasShape() ? PhysicsWheelShape(m_Shape).getSteerAngle() * 0.5f / kPi * 360.0f : 0.0f;
}

float WheelCollider::GetRpm() const
{
    // Axle speed is in radians per second, so dividing by a full turn and multiplying by 60 gives
    // rpm: 6.2831855 reads as 60.
    return HasShape() ? PhysicsWheelShape(m_Shape).getAxleSpeed() / kTwoPi * 60.0f : 0.0f;
}

bool WheelCollider::GetGroundHit(WheelHit& outHit) const
{
    if (!HasShape())
        return false;
    PhysicsWheelContactData contact;
    const PhysicsShape touched = PhysicsWheelShape(m_Shape).getContact(contact);
    // A null shape means the wheel touches nothing. Both early returns come before the first write
    // to outHit, so callers must check the result before using the record.
    if (touched.isNull())
        return false;
    outHit.point = FromKit(contact.contactPoint);
    outHit.normal = FromKit(contact.contactNormal);
    outHit.forwardDir = FromKit(contact.longitudalDirection);
    outHit.sidewaysDir = FromKit(contact.lateralDirection);
    outHit.force = contact.contactForce;
    outHit.forwardSlip = contact.longitudalSlip;
    outHit.sidewaysSlip = contact.lateralSlip;
    // Relies on the user data of the touched shape holding a Collider pointer, since the cast
    // cannot check it.
    outHit.collider = static_cast<Collider*>(touched.getUserData());
    return true;
}

ClassBinding GetWheelColliderClassBinding()
{
    // Passing the initializer here is what gets the transform handler registered; without it,
    // transform change messages would not reach TransformChanged through this handler.
    return BindClass<WheelCollider>(&InitializeWheelColliderClass);
}

/*
 * Ties a component's serialized anchors and axes to one kit joint and rules its life. FinishLoad
 * and SetConnectedBody call the derived class's Create, and FinalizeJointDesc fills the
 * descriptor's shared part: break limits, the two actors and, where needed, the frames.
 * SetupLocalFrames takes the anchors and one pair of directions in world space and expresses them
 * in each body's frame. The setters for anchors and axis store first and then call SetupAxes.
 * Cleanup releases the joint on deactivation, destruction, a change of actors or the loss of the
 * own body.
 */
#include "Runtime/Physics/Joint.h"

#include <cfloat>
#include <cmath>

#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/ObjectBounds.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
constexpr float kPi = 3.14159265358979f;

/// The kit takes the largest finite float for "no limit".
float FiniteLimit(float value)
{
    return std::isinf(value) && value > 0 ? FLT_MAX : value;
}

Rigidbody* OwnBody(Vorna::GameObject* gameObject)
{
    return gameObject ? static_cast<Rigidbody*>(Vorna::QueryComponentImplementation(*gameObject, Rigidbody::kClassId))
                      : nullptr;
}

/// The body's actor, in the main scene and at the transform's pose.
PhysicsActor ActorInMainScene(Rigidbody& body)
{
    // The actor is read last, as Create may have made a new one.
    body.Create(true);
    body.SyncPoseFromTransform();
    return body.GetActor();
}

bool SameActor(const PhysicsActor& a, const PhysicsActor& b)
{
    return a.isNull() ? b.isNull() : a == b;
}
}  // namespace

float JointDegreesToRadians(float degrees)
{
    // 180 gives 180 / 360 * 2 * pi, about 3.14159.
    return degrees / 360.0f * 2.0f * kPi;
}

PhysicsJoint CreateKitJointInMainScene(const PhysicsRevoluteJointDesc& desc)
{
    return GetPhysicsSDK() ? GetMainScene().createJoint(desc) : PhysicsJoint();
}
PhysicsJoint CreateKitJointInMainScene(const PhysicsDistanceJointDesc& desc)
{
    return GetPhysicsSDK() ? GetMainScene().createJoint(desc) : PhysicsJoint();
}
PhysicsJoint CreateKitJointInMainScene(const PhysicsSixAxisJointDesc& desc)
{
    return GetPhysicsSDK() ? GetMainScene().createJoint(desc) : PhysicsJoint();
}

Joint::Joint(int memoryLabel) : Component(memoryLabel) {}

Joint::~Joint()
{
    Cleanup();
}

bool Joint::HasKitJoint() const
{
    // A handle can be set and yet no longer live in the kit; both tests are needed before it is
    // used.
    return !m_KitJoint.isNull() && IsLiveKitHandle(m_KitJoint);
}

void Joint::FinishLoad(int mode)
{
    Component::FinishLoad(mode);
    if (IsActive())
        Create();
    else
        Cleanup();
}

void Joint::CheckConsistency()
{
    Component::CheckConsistency();
    Rigidbody* connected = GetConnectedBody();
    // A body cannot be joined to itself; id 0 connects the joint to the world instead.
    if (connected && connected == OwnBody(GetGameObject()))
        m_ConnectedBody.instanceId = 0;
}

void Joint::Reset()
{
    Component::Reset();
    AABB bounds;
    Vorna::GameObject* gameObject = GetGameObject();
    // The anchor goes to the top of the bounds, straight above the origin: centre y 0.5 and extent
    // y 1 give 1.5.
    if (gameObject && GetGameObjectLocalBounds(*gameObject, bounds))
        m_Anchor = Vector3f(0, bounds.m_Center.y + bounds.m_Extent.y, 0);
    else
        m_Anchor = Vector3f(0, 0, 0);
    m_ConnectedAnchor = Vector3f(0, 0, 0);
    m_AutoConfigureConnectedAnchor = true;
    m_Axis = Vector3f(1, 0, 0);
}

void Joint::Deactivate(int mode)
{
    Component::Deactivate(mode);
    Cleanup();
}

void Joint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    SetupAxes(kAxes);
}

void Joint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    SetupAxes(kAnchors);
}

void Joint::SetConnectedAnchor(const Vector3f& anchor)
{
    m_ConnectedAnchor = anchor;
    // With auto configuration on, the next computation of the frames overwrites this value.
    SetupAxes(kAnchors);
}

void Joint::SetAutoConfigureConnectedAnchor(bool autoConfigure)
{
    m_AutoConfigureConnectedAnchor = autoConfigure;
    SetupAxes(kAxes | kAnchors);
}

void Joint::SetConnectedBody(int32_t rigidbodyInstanceId)
{
    m_ConnectedBody.instanceId = rigidbodyInstanceId;
    if (IsActive())
        Create();
}

Rigidbody* Joint::GetConnectedBody() const
{
    if (m_ConnectedBody.instanceId == 0)
        return nullptr;
    // Resolved at each call: a body that is gone or an object of another class gives null, which
    // callers treat as the world.
    Object* object = ResolveInstanceId(m_ConnectedBody.instanceId);
    if (!object || !IsDerivedFrom(object->GetClassId(), Rigidbody::kClassId))
        return nullptr;
    return static_cast<Rigidbody*>(object);
}

Transform* Joint::OwnTransform()
{
    Vorna::GameObject* gameObject = GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

Transform* Joint::ActiveConnectedTransform()
{
    Rigidbody* body = GetConnectedBody();
    Vorna::GameObject* gameObject = body ? body->GetGameObject() : nullptr;
    if (!gameObject || !Vorna::IsGameObjectActive(*gameObject))
        return nullptr;
    return gameObject->GetTransform();
}

void Joint::CalculateGlobalFrame(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal)
{
    Vector3f axis = m_Axis;
    // A length below about 0.003 counts as no direction: (0, 0.001, 0) has the squared length 1e-6
    // and is replaced by the x axis.
    if (SqrMagnitude(axis) < 1e-5f)
        axis = Vector3f(1, 0, 0);
    // Axis (1, 0, 0) and anchor (0, 1, 0) give the normal (0, 0, 1). An anchor at the origin or
    // along the axis gives zero, left for OrthoNormalize to settle.
    Vector3f normal = Cross(axis, m_Anchor);
    OrthoNormalize(axis, normal);
    Transform* transform = OwnTransform();
    outAnchor = transform->TransformPoint(m_Anchor);
    outAxis = transform->TransformDirection(axis);
    outNormal = transform->TransformDirection(normal);
}

// Returns the anchor in world space but stores it in the connected body's space, or in world space
// without one. For unrotated, unscaled objects, the own one at (0, 5, 0) with anchor (0, 1, 0) and
// the connected one at (0, 2, 0), auto configuration stores (0, 4, 0) and returns (0, 6, 0).
Vector3f Joint::CalculateConnectedAnchor(bool autoConfigure)
{
    Rigidbody* body = GetConnectedBody();
    Vorna::GameObject* connectedObject = body ? body->GetGameObject() : nullptr;
    Transform* connected = connectedObject ? connectedObject->GetTransform() : nullptr;
    if (autoConfigure)
    {
        const Vector3f p = OwnTransform()->TransformPoint(m_Anchor);
        if (connected)
        {
            m_ConnectedAnchor = connected->InverseTransformPoint(p);
            return connected->TransformPoint(m_ConnectedAnchor);
        }
        m_ConnectedAnchor = p;
        return p;
    }
    return connected ? connected->TransformPoint(m_ConnectedAnchor) : m_ConnectedAnchor;
}

void Joint::SetupLocalFrames(PhysicsJointDesc& desc, int flags)
{
    Transform* own = OwnTransform();
    if (!own)
        return;
    Vector3f anchor, axis, normal;
    CalculateGlobalFrame(anchor, axis, normal);
    const Vector3f connectedAnchor = CalculateConnectedAnchor(m_AutoConfigureConnectedAnchor);
    // The second side's frame is in the connected body's frame only while
    // that body is the kit's second actor; a connected body whose game
    // object is inactive leaves the joint on the world, and the frame must
    // then be a world frame too.
    Transform* connected = ActiveConnectedTransform();
    const int s = OwnSide();
    const int c = 1 - s;
    if (flags & kAnchors)
    {
        // After the position only the rotation is undone, not the scale: kit frames carry none, so
        // anchor (0, 1, 0) under a scale of 2 becomes (0, 2, 0).
        desc.localAnchor[s] = ToKit(own->InverseTransformDirection(anchor - own->GetPosition()));
        desc.localAnchor[c] = ToKit(connected ? connected->InverseTransformDirection(connectedAnchor - connected->GetPosition())
                                              : connectedAnchor);
    }
    if (flags & kAxes)
    {
        desc.localNormal[s] = ToKit(own->InverseTransformDirection(normal));
        desc.localAxis[s] = ToKit(own->InverseTransformDirection(axis));
        desc.localNormal[c] = ToKit(connected ? connected->InverseTransformDirection(normal) : normal);
        desc.localAxis[c] = ToKit(connected ? connected->InverseTransformDirection(axis) : axis);
    }
}

bool Joint::FinalizeJointDesc(PhysicsJointDesc& desc, int ownSide)
{
    desc.maxForce = FiniteLimit(m_BreakForce);
    desc.maxTorque = FiniteLimit(m_BreakTorque);
    // Stored as an Object pointer, so a reader must cast back to Object first.
    desc.userData = static_cast<Object*>(this);
    Rigidbody* own = OwnBody(GetGameObject());
    if (!own || !GetPhysicsSDK())
    {
        // Without its Rigidbody (while components go) there is nothing to join.
        Cleanup();
        return false;
    }
    const int s = ownSide;
    bool actorChanged = false;
    const PhysicsActor ownActor = ActorInMainScene(*own);
    actorChanged |= !SameActor(desc.actors[s], ownActor);
    desc.actors[s] = ownActor;
    PhysicsActor connectedActor;
    Rigidbody* connected = GetConnectedBody();
    Vorna::GameObject* connectedObject = connected ? connected->GetGameObject() : nullptr;
    if (connectedObject && Vorna::IsGameObjectActive(*connectedObject))
        connectedActor = ActorInMainScene(*connected);
    actorChanged |= !SameActor(desc.actors[1 - s], connectedActor);
    desc.actors[1 - s] = connectedActor;
    // A kit joint belongs to its two actors; releasing it here also makes the test below set new
    // frames.
    if (actorChanged)
        Cleanup();
    // A living joint keeps its frames, since measuring again at the present poses could move the
    // place where the bodies are held.
    if (!m_FramesSet || !HasKitJoint())
    {
        SetupLocalFrames(desc, kAxes | kAnchors);
        m_FramesSet = true;
    }
    return true;
}

void Joint::Cleanup()
{
    if (HasKitJoint())
    {
        PhysicsScene scene = m_KitJoint.getScene();
        scene.releaseJoint(m_KitJoint);
    }
    // Also drops a handle that is no longer live, so a repeated call does nothing.
    m_KitJoint = PhysicsJoint();
}

ClassBinding GetJointClassBinding()
{
    // Abstract: no factory.
    return ClassBinding{Joint::kClassId, Joint::kClassName, int(sizeof(Joint)), nullptr, nullptr, nullptr, nullptr};
}

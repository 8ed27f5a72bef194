/*
 * Keeps a collider's kit shape in step with its component: built while the game object is active
 * and the collider enabled, released otherwise, and moved, regrouped or re-attached as messages
 * arrive. A subclass fills in a description and CreateShapeFromDesc either adds the shape to the
 * actor of the nearest active body or makes a static actor for it. Later calls learn which case
 * applies by asking the shape's actor whether it is dynamic, so no separate flag has to be kept in
 * step. The stored handle can outlast the kit it came from, which is why methods test that it is
 * live before using it. Creation and release run under a PhysicsSceneWriteScope.
 */
#include "Runtime/Physics/PhysicsSceneLock.h"
#include "Runtime/Physics/Collider.h"

#include <vector>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Physics/PhysicMaterialReferenceTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"


namespace
{
using namespace PhysicsKit;

constexpr uint32_t kMetaFlagsField = 2048;
constexpr uint32_t kMetaFlagsEnabled = 257;
constexpr int kCCDModeDynamic = 2;
// Every skeleton is built at half the shape's kit size.
constexpr float kCCDSkeletonScale = 0.5f;

Transform* TransformOf(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

bool IsActiveAndEnabled(Collider& collider)
{
    Vorna::GameObject* gameObject = collider.GetGameObject();
    return gameObject && Vorna::IsGameObjectActive(*gameObject) && collider.GetEnabled();
}

Rigidbody* ActiveBodyOn(Vorna::GameObject& gameObject, Rigidbody* ignoreBody)
{
    auto* body = static_cast<Rigidbody*>(Vorna::QueryComponentImplementation(gameObject, Rigidbody::kClassId));
    // An ignored body counts as no body at all, so the search in FindRigidbodyToAttach carries on
    // to the parents instead of stopping here.
    if (!body || body == ignoreBody)
        return nullptr;
    Vorna::GameObject* owner = body->GetGameObject();
    return owner && Vorna::IsGameObjectActive(*owner) ? body : nullptr;
}

/// inverse(body) * collider, of poses without scale; false (with the error)
/// when the result is not finite.
bool RelativePose(const Vector3f& bodyPosition, const Quaternionf& bodyRotation, const Vector3f& position,
                  const Quaternionf& rotation, PhysicsPose& outPose)
{
    // The collider's pose is expressed in the body's frame by undoing the body's rotation after
    // subtracting its position. With an unrotated body at (1, 0, 0) and a collider at (3, 0, 0)
    // the local position is (2, 0, 0). Scale takes no part, so the kit sizes must already include
    // it.
    const Quaternionf inverse = Inverse(bodyRotation);
    const Vector3f local = RotateVectorByQuat(inverse, position - bodyPosition);
    const Quaternionf localRotation = inverse * rotation;
    // outPose is written only after this test, so on failure the caller must not use it.
    if (!IsFiniteVector(local) || !IsFiniteQuaternion(localRotation))
    {
        LogError(kPhysicsInvalidParameter);
        return false;
    }
    outPose = ToKitPose(local, localRotation);
    return true;
}

void OnLayersChanged(Object& receiver, int, MessageData&)
{
    static_cast<Collider&>(receiver).UpdateLayer();
}

void OnForceRecreate(Object& receiver, int, MessageData&)
{
    // Calls Create rather than ReCreate, so an active, enabled collider that has no shape yet gets
    // one too.
    auto& collider = static_cast<Collider&>(receiver);
    if (IsActiveAndEnabled(collider))
        collider.Create(nullptr);
}

void OnTransformChangedHandler(Object& receiver, int, MessageData& data)
{
    // The message's integer holds the change flags. TransformChanged is virtual, so a subclass's
    // own pose steps run from this one handler.
    static_cast<Collider&>(receiver).TransformChanged(data.GetInt());
}
}  // namespace

void RegisterColliderMessageHandlers()
{
    RegisterMessageHandler(Collider::kClassId, kOnLayersChanged, &OnLayersChanged, 0);
    RegisterMessageHandler(Collider::kClassId, kForceRecreateCollider, &OnForceRecreate, 0);
    RegisterMessageHandler(Collider::kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
}

Collider::Collider(int memoryLabel) : Component(memoryLabel) {}

Collider::~Collider()
{
    // Virtual dispatch no longer reaches subclass overrides here, and the qualified name makes
    // that plain. A subclass that holds more than the base releases must free it in its own
    // destructor.
    Collider::Cleanup();
}

template <class TransferFunction>
void Collider::Transfer(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    // The field is left out for classes without material support, so the serialized layout depends
    // on the class. Changing what SupportsMaterial returns changes the layout of that class's
    // data.
    if (SupportsMaterial())
        transfer.Transfer(m_Material, "m_Material", kMetaFlagsField);
    transfer.Transfer(m_IsTrigger, "m_IsTrigger", kMetaFlagsField);
    transfer.Transfer(m_Enabled, "m_Enabled", kMetaFlagsEnabled);
    // Pads the stream after the two bools, so that what a subclass transfers next starts aligned.
    transfer.Align();
}

VORNA_INSTANTIATE_TRANSFER(Collider);

void Collider::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void Collider::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void Collider::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void Collider::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void Collider::FinishLoad(int mode)
{
    Component::FinishLoad(mode);
    // Loading can also hit a collider that already has a shape. If it is now inactive or disabled,
    // the shape goes; if not, the loaded material and trigger flag are pushed into the live shape,
    // and EnsureShape builds one only when there is none.
    if (!IsActiveAndEnabled(*this))
    {
        Cleanup();
        return;
    }
    if (HasShape())
    {
        if (SupportsMaterial())
            m_Shape.setMaterial(GetMaterialIndex());
        SetIsTrigger(m_IsTrigger);
    }
    EnsureShape();
}

void Collider::Deactivate(int mode)
{
    Component::Deactivate(mode);
    Cleanup();
}

void Collider::SupportedMessagesDidChange(uint32_t mask)
{
    if (!IsLiveKitHandle(m_Shape))
        return;
    PhysicsActor actor = m_Shape.getActor();
    // Only a static actor takes its group from this collider's messages. A dynamic actor belongs
    // to the Rigidbody and may carry shapes of several colliders, so it is left alone.
    if (!actor.isDynamic())
        actor.setGroup(ContactReportGroupForMask(mask));
}

void Collider::SetEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    // Stored before EnsureShape, which reads it through IsActiveAndEnabled: after disabling,
    // Cleanup has run and EnsureShape builds nothing.
    m_Enabled = enabled;
    Cleanup();
    EnsureShape();
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    if (!IsLiveKitHandle(m_Shape))
        return;
    for (uint32_t flag : {kShapeTriggerOnEnter, kShapeTriggerOnLeave, kShapeTriggerOnStay})
        m_Shape.setFlag(flag, trigger);
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    // Without a manager, triggers count as hit by raycasts. Raycasting is switched off only for a
    // trigger while the manager says triggers are not hit, and turning the trigger flag off
    // switches it on again.
    const bool hitsTriggers = !manager || manager->GetRaycastsHitTriggers();
    m_Shape.setFlag(kShapeDisableRaycasting, trigger && !hitsTriggers);
    // CreateShapeFromDesc leaves triggers out of its mass refresh, so a change of the flag has the
    // attached body work out its mass distribution again.
    UpdateRigidbodyMass();
}

void Collider::SetMaterial(PhysicMaterialReference material)
{
    if (!SupportsMaterial())
    {
        LogError(std::string(kColliderMaterialNotSupported) + GetClassName() + ".", GetInstanceId());
        return;
    }
    m_Material = material;
    if (IsLiveKitHandle(m_Shape))
        m_Shape.setMaterial(GetMaterialIndex());
}

void Collider::GetBounds(Vector3f& outCenter, Vector3f& outExtents)
{
    if (IsLiveKitHandle(m_Shape))
    {
        const PhysicsBounds bounds = m_Shape.getWorldBounds();
        const Vector3f lo = FromKit(bounds.min), hi = FromKit(bounds.max);
        // Turns the corners into centre and half-size: (-1, 0, 2) and (3, 4, 6) give centre (1, 2,
        // 4) and extents (2, 2, 2). Without a live shape the result is a zero-size box at the
        // transform's position.
        outCenter = (lo + hi) * 0.5f;
        outExtents = (hi - lo) * 0.5f;
        return;
    }
    Transform* transform = TransformOf(*this);
    outCenter = transform ? transform->GetPosition() : Vector3f(0, 0, 0);
    outExtents = Vector3f(0, 0, 0);
}

void Collider::Cleanup()
{
    // Segment batches on worker jobs read the scene meanwhile.
    PhysicsSceneWriteScope sceneWrite;
    if (m_Shape.isNull())
        return;
    // A handle from a kit that was cleaned up is not null but not live either. Nothing is released
    // for it, and only the fields below are reset.
    if (IsLiveKitHandle(m_Shape))
    {
        PhysicsActor actor = m_Shape.getActor();
        // On a dynamic actor only this shape goes, since the actor is the Rigidbody's. A static
        // actor was made for this one shape, so the whole actor is released.
        if (actor.isDynamic())
            actor.releaseShape(m_Shape);
        else
            GetMainScene().releaseActor(actor);
    }
    m_Shape = PhysicsShape{};
    m_CCDSkeleton = CCDSkeleton{};
    m_HasCCDSkeleton = false;
}

bool Collider::CreateCCDSkeleton(float, CCDSkeleton&)
{
    return false;
}

void Collider::UpdateCCDSkeleton()
{
    Rigidbody* body = GetAttachedRigidbody();
    m_CCDSkeleton = CCDSkeleton{};
    // The tests run left to right, so the skeleton is built only for an attached body whose
    // collision mode is not 0. The old mesh was dropped just before, so a body in mode 0 leaves
    // none behind.
    m_HasCCDSkeleton = body && body->m_CollisionDetection != 0 && CreateCCDSkeleton(kCCDSkeletonScale, m_CCDSkeleton);
}

uint16_t Collider::GetMaterialIndex() const
{
    const PhysicMaterial* material = ResolvePhysicMaterial(m_Material);
    if (!material)
        return kDefaultMaterialIndex;
    const int index = material->GetMaterialIndex();
    return index < 0 ? kInvalidMaterialIndex : uint16_t(index);
}

void Collider::ReCreate()
{
    if (!HasShape())
        return;
    Cleanup();
    Create(nullptr);
}

bool Collider::ComputeShapePose(Transform& colliderTransform, Transform& bodyTransform, PhysicsPose& outPose)
{
    // On the body's own game object the relative pose is the default one, with no rounding from
    // inverting and multiplying rotations.
    if (&colliderTransform == &bodyTransform)
    {
        outPose = PhysicsPose{};
        return true;
    }
    Vector3f bodyPosition, position;
    Quaternionf bodyRotation, rotation;
    bodyTransform.GetPositionAndRotation(bodyPosition, bodyRotation);
    colliderTransform.GetPositionAndRotation(position, rotation);
    return RelativePose(bodyPosition, bodyRotation, position, rotation, outPose);
}

bool Collider::ComputeShapePoseWithCenter(Transform& colliderTransform, Transform& bodyTransform,
                                          const Vector3f& center, PhysicsPose& outPose)
{
    Vector3f bodyPosition;
    Quaternionf bodyRotation;
    bodyTransform.GetPositionAndRotation(bodyPosition, bodyRotation);
    // There is no shortcut for a shared transform here: even on the body's own object the centre
    // shifts the shape away from the body's origin.
    return RelativePose(bodyPosition, bodyRotation, colliderTransform.TransformPoint(center),
                        colliderTransform.GetRotation(), outPose);
}

void Collider::TransformChanged(int changeFlags)
{
    // Scopes nest: ReCreate below reaches Cleanup, which opens another one, so
    // PhysicsSceneWriteScope must stay re-entrant on one thread.
    PhysicsSceneWriteScope sceneWrite;
    if (!HasShape() || !(changeFlags & kParentChanged))
        return;
    // Compares the body the shape sits on with the one it would get now. Reparenting within the
    // same body's hierarchy keeps the shape; moving from body A to body B, or out from under any
    // body, rebuilds it.
    if (GetAttachedRigidbody() != FindRigidbodyToAttach(nullptr))
        ReCreate();
}

void Collider::FollowTransform(int changeFlags, const Vector3f* center)
{
    PhysicsSceneWriteScope sceneWrite;
    if (!IsLiveKitHandle(m_Shape))
        return;
    PhysicsActor actor = m_Shape.getActor();
    Rigidbody* body = actor.isDynamic() ? static_cast<Rigidbody*>(actor.getUserData()) : nullptr;
    if (body)
    {
        Transform* own = TransformOf(*this);
        Transform* bodyTransform = TransformOf(*body);
        PhysicsPose pose;
        // If the pose is not finite, setLocalPose is skipped and the shape keeps its last local
        // pose.
        if (own && bodyTransform &&
            (center ? ComputeShapePoseWithCenter(*own, *bodyTransform, *center, pose)
                    : ComputeShapePose(*own, *bodyTransform, pose)))
            m_Shape.setLocalPose(pose);
        // A collider on the body's own object moves along with it, so a plain move leaves the mass
        // distribution as it was. A collider on a child object shifts relative to the body, and a
        // new centre or scale alters the distribution in both cases.
        if (body->GetGameObjectInstanceId() != GetGameObjectInstanceId() || (changeFlags & kCenterChanged) ||
            (changeFlags & kScaleChanged))
            UpdateRigidbodyMass();
    }
    else if (center)
        SetShapeWorldPoseWithCenter(*center);
    else
        SetShapeWorldPose();
    if (changeFlags & kScaleChanged)
        ScaleChanged();
}

void Collider::FollowTransformOnItsBody(int changeFlags)
{
    if (!HasShape())
        return;
    PhysicsActor actor = m_Shape.getActor();
    Rigidbody* body = actor.isDynamic() ? static_cast<Rigidbody*>(actor.getUserData()) : nullptr;
    Vorna::GameObject* own = GetGameObject();
    Vorna::GameObject* bodyObject = body ? body->GetGameObject() : nullptr;
    if (body && own && bodyObject && own->GetTransform() && bodyObject->GetTransform())
    {
        PhysicsPose pose;
        if (ComputeShapePose(*own->GetTransform(), *bodyObject->GetTransform(), pose))
            m_Shape.setLocalPose(pose);
    }
    else if (!body)
        SetShapeWorldPose();
    if (changeFlags & kScaleChanged)
        ScaleChanged();
}

bool Collider::RelativeToBody(Transform& bodyTransform, const Vector3f& position, const Quaternionf& rotation,
                              PhysicsPose& outPose)
{
    Vector3f bodyPosition;
    Quaternionf bodyRotation;
    bodyTransform.GetPositionAndRotation(bodyPosition, bodyRotation);
    return RelativePose(bodyPosition, bodyRotation, position, rotation, outPose);
}

void Collider::SetStaticActorPose(const Vector3f& position, const Quaternionf& rotation)
{
    PhysicsSceneWriteScope sceneWrite;
    if (!IsLiveKitHandle(m_Shape))
        return;
    // Both parts are checked before either is written, so a bad rotation can't leave the actor at
    // the new position with its old orientation.
    if (!IsFiniteVector(position) || !IsFiniteQuaternion(rotation))
    {
        LogError(kPhysicsInvalidParameter);
        return;
    }
    PhysicsActor actor = m_Shape.getActor();
    actor.setGlobalPosition(ToKit(position));
    actor.setGlobalOrientationQuat(ToKit(rotation));
}

Vector3f Collider::GetLossyScale()
{
    Transform* transform = TransformOf(*this);
    return transform ? transform->GetLossyScale() : Vector3f(1, 1, 1);
}

void Collider::SetShapeWorldPose()
{
    // A zero centre places the shape at the transform's own position.
    SetShapeWorldPoseWithCenter(Vector3f(0, 0, 0));
}

void Collider::SetShapeWorldPoseWithCenter(const Vector3f& center)
{
    PhysicsSceneWriteScope sceneWrite;
    Transform* transform = TransformOf(*this);
    if (!IsLiveKitHandle(m_Shape) || !transform)
        return;
    const Vector3f position = transform->TransformPoint(center);
    const Quaternionf rotation = transform->GetRotation();
    if (!IsFiniteVector(position) || !IsFiniteQuaternion(rotation))
    {
        LogError(kPhysicsInvalidParameter);
        return;
    }
    m_Shape.setGlobalPose(ToKitPose(position, rotation));
}

PhysicsShape Collider::EnsureShape()
{
    if (!HasShape() && IsActiveAndEnabled(*this))
        Create(nullptr);
    // The handle can still be null, for instance when the collider is disabled or creation failed,
    // so callers have to check it.
    return m_Shape;
}

void Collider::CreateIfActiveExcluding(Rigidbody* ignoreBody)
{
    if (IsActiveAndEnabled(*this))
        Create(ignoreBody);
}

Rigidbody* Collider::GetAttachedRigidbody()
{
    if (!IsLiveKitHandle(m_Shape))
        return nullptr;
    return static_cast<Rigidbody*>(m_Shape.getActor().getUserData());
}

Rigidbody* Collider::FindRigidbodyToAttach(Rigidbody* ignoreBody)
{
    Vorna::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return nullptr;
    // The own game object comes first, then the parents one by one. With active bodies on both
    // parent and grandparent the parent's wins; passing that body as ignoreBody yields the
    // grandparent's.
    if (Rigidbody* body = ActiveBodyOn(*gameObject, ignoreBody))
        return body;
    Transform* transform = gameObject->GetTransform();
    for (Transform* parent = transform ? transform->GetParent() : nullptr; parent; parent = parent->GetParent())
        if (Vorna::GameObject* owner = parent->GetGameObject())
            if (Rigidbody* body = ActiveBodyOn(*owner, ignoreBody))
                return body;
    return nullptr;
}

void Collider::CreateShapeFromDesc(PhysicsShapeDesc& desc, bool useMaterial, Rigidbody* ignoreBody)
{
    PhysicsSceneWriteScope sceneWrite;
    Vorna::GameObject* gameObject = GetGameObject();
    if (!GetPhysicsSDK() || !gameObject)
        return;
    if (m_IsTrigger)
    {
        desc.shapeFlags |= kShapeTriggerFlags;
        const PhysicsManager* manager = GetPhysicsManagerPtr();
        if (manager && !manager->GetRaycastsHitTriggers())
            desc.shapeFlags |= kShapeDisableRaycasting;
    }
    Rigidbody* body = FindRigidbodyToAttach(ignoreBody);
    // Lets code that gets a shape back from the kit find its collider.
    desc.userData = this;
    desc.materialIndex = useMaterial ? GetMaterialIndex() : kDefaultMaterialIndex;
    desc.group = gameObject->GetLayer();
    // Checked before the body or the scene is touched, so a refused description leaves no actor
    // behind.
    if (!desc.isValid())
    {
        LogError(kColliderIllegalParameters, GetInstanceId());
        return;
    }

    if (body)
    {
        // The kit sweeps no collision skeletons: the collider keeps the
        // one it builds, and the flag of mode 2 is kept on the shape.
        if (body->m_CollisionDetection == kCCDModeDynamic)
            desc.shapeFlags |= kShapeDynamicDynamicCCD;
        if (body->m_CollisionDetection != 0)
        {
            m_CCDSkeleton = CCDSkeleton{};
            m_HasCCDSkeleton = CreateCCDSkeleton(kCCDSkeletonScale, m_CCDSkeleton);
        }
        // The body may not have its actor yet, and the shape can only be created on one. HasActor
        // is asked afterwards because Create returns nothing that is checked here.
        body->Create(true);
        if (!body->HasActor())
        {
            LogError(kColliderCouldNotCreateActor, GetInstanceId());
            return;
        }
        PhysicsActor actor = body->GetActor();
        Transform* own = gameObject->GetTransform();
        Transform* bodyTransform = TransformOf(*body);
        PhysicsPose pose;
        // ComputeShapePose is virtual, so a subclass can add its own centre. If it fails, no shape
        // is made and m_Shape stays as it was.
        if (own && bodyTransform && ComputeShapePose(*own, *bodyTransform, pose))
        {
            desc.localPose = pose;
            m_Shape = actor.createShape(desc);
        }
        // Passes the actor's current mass back in, with zero density, so that the mass set on the
        // body is kept while the shapes determine how it is spread. The count guards against an
        // actor without shapes, as when the pose above failed.
        if (!m_IsTrigger && GetClassId() != kRaycastColliderClassId && actor.getNbShapes() > 0)
            actor.updateMassFromShapes(0.0f, actor.getMass());
        return;
    }

    Transform* transform = gameObject->GetTransform();
    if (transform)
    {
        Vector3f position;
        Quaternionf rotation;
        transform->GetPositionAndRotation(position, rotation);
        // Tested before createActor: with a NaN position an actor would otherwise be added and
        // then be left unplaced, as SetShapeWorldPose refuses such a pose.
        if (!IsFiniteVector(position) || !IsFiniteQuaternion(rotation))
        {
            LogError(kPhysicsInvalidParameter);
            return;
        }
    }
    PhysicsActorDesc actorDesc;
    actorDesc.shapes.push_back(desc);
    PhysicsActor actor = GetMainScene().createActor(actorDesc);
    if (actor.isNull())
    {
        LogError(kColliderCouldNotCreateActor, GetInstanceId());
        return;
    }
    // The description listed one shape, so index 0 is this collider's.
    m_Shape = actor.getShape(0);
    // The actor description carries no pose, so the shape is placed now. This needs m_Shape to be
    // set, and the virtual call lets a subclass apply its own centre.
    SetShapeWorldPose();
    // A new static actor has no contact report group from this collider yet, so the current
    // message mask is applied once by hand.
    SupportedMessagesDidChange(gameObject->GetSupportedMessages());
}

void Collider::UpdateRigidbodyMass()
{
    if (Rigidbody* body = GetAttachedRigidbody())
        body->UpdateMassDistribution();
}

void Collider::UpdateLayer()
{
    Vorna::GameObject* gameObject = GetGameObject();
    // Without a live shape nothing is lost, since CreateShapeFromDesc reads the layer again.
    if (IsLiveKitHandle(m_Shape) && gameObject)
        m_Shape.setGroup(gameObject->GetLayer());
}

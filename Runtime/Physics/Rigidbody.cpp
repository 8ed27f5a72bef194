/*
 * Ties a component's stored settings to an actor in the physics kit. FinishLoad creates the actor
 * in the main scene for an active game object or in a holding scene for an inactive one; Create
 * moves it between the two by saving its body, releasing it and making a new one. Setters store
 * the value and pass it on if an actor exists, while most getters ask the actor. Transform changes
 * flow into the kit through TransformChanged, and m_TransformDriven records whether a kinematic
 * body's target last came from there. Functions that change actors or poses open a scene write
 * scope, and these scopes nest.
 */
#include "Runtime/Physics/PhysicsSceneLock.h"
#include "Runtime/Physics/Rigidbody.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
using namespace PhysicsKit;

constexpr uint32_t kMetaFlagsField = 2048;
constexpr uint32_t kMetaFlagsConstraints = 4194305;
constexpr int kVersion = 2;
// Deactivation code of a game object that is being destroyed.
constexpr int kDeactivateForDestruction = 3;
// Kinematic notice bit: the kit pose is already right, only the target moves.
constexpr int kTargetOnly = 0x10;
constexpr float kExplosionEpsilon = 1e-5f;
// The part of the constraint mask that SetFreezeRotation switches as a whole.
constexpr uint32_t kRotationConstraints = kBodyFrozenRotationX | kBodyFrozenRotationY | kBodyFrozenRotationZ;

Transform* TransformOf(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

// The shape's user data holds its Collider and may be null, so callers check the result.
Collider* ColliderOf(const PhysicsShape& shape)
{
    return static_cast<Collider*>(shape.getUserData());
}

// Returns a copy of the list, so callers can clean up or re-create the colliders without walking
// the actor's shapes while they change.
std::vector<Collider*> CollidersOn(const PhysicsActor& actor)
{
    std::vector<Collider*> colliders;
    const uint32_t count = actor.getNbShapes();
    colliders.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        if (Collider* collider = ColliderOf(actor.getShape(i)))
            colliders.push_back(collider);
    return colliders;
}

/// The point of the body nearest to position and its squared distance:
/// the centre of mass without shapes, else the nearest point of the
/// shapes' world bounds.
Vector3f ClosestPoint(const PhysicsActor& actor, const Vector3f& position, float& outSquaredDistance)
{
    const uint32_t count = actor.getNbShapes();
    if (count == 0)
    {
        const Vector3f center = FromKit(actor.getCMassGlobalPosition());
        outSquaredDistance = SqrMagnitude(center - position);
        return center;
    }
    Vector3f best = position;
    // Starting at infinity lets the first shape win whatever its distance.
    outSquaredDistance = std::numeric_limits<float>::infinity();
    for (uint32_t i = 0; i < count; ++i)
    {
        const PhysicsBounds bounds = actor.getShape(i).getWorldBounds();
        // Clamping each axis gives the nearest point of the box: position (5, 0, 0) against bounds
        // from -1 to 1 gives (1, 0, 0) and a squared distance of 16. A position inside the bounds
        // is its own nearest point, at distance 0.
        const Vector3f clamped(std::clamp(position.x, bounds.min.x, bounds.max.x),
                               std::clamp(position.y, bounds.min.y, bounds.max.y),
                               std::clamp(position.z, bounds.min.z, bounds.max.z));
        const float squared = SqrMagnitude(clamped - position);
        if (squared < outSquaredDistance)
        {
            outSquaredDistance = squared;
            best = clamped;
        }
    }
    return best;
}

void OnTransformChangedHandler(Object& receiver, int, MessageData& data)
{
    static_cast<Rigidbody&>(receiver).TransformChanged(data.GetInt());
}

void OnAnimatorMoveHandler(Object& receiver, int, MessageData& data)
{
    // A message without a record is ignored.
    if (RootMotionRecord* record = data.GetPointer<RootMotionRecord>())
        static_cast<Rigidbody&>(receiver).ApplyRootMotion(*record);
}
}  // namespace

void RegisterRigidbodyMessageHandlers()
{
    RegisterMessageHandler(Rigidbody::kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
    RegisterMessageHandler(Rigidbody::kClassId, kOnAnimatorMoveBuiltin, &OnAnimatorMoveHandler, 0);
}

Rigidbody::Rigidbody(int memoryLabel) : Component(memoryLabel), m_DepthBucketNode(this) {}

Rigidbody::~Rigidbody()
{
    // Cleans up the attached colliders' shapes but does not rebuild them, since their body is
    // going away.
    ReleaseActor(false);
    m_DepthBucketNode.Unlink();
}

// Shared by reading, writing, remapping and the type tree, so the field order is the stored layout
// and must stay the same for all four.
template <class TransferFunction>
void Rigidbody::Transfer(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    transfer.SetVersion(kVersion);
    transfer.Transfer(m_Mass, "m_Mass", kMetaFlagsField);
    transfer.Transfer(m_Drag, "m_Drag", kMetaFlagsField);
    transfer.Transfer(m_AngularDrag, "m_AngularDrag", kMetaFlagsField);
    transfer.Transfer(m_UseGravity, "m_UseGravity", kMetaFlagsField);
    transfer.Transfer(m_IsKinematic, "m_IsKinematic");
    transfer.Transfer(m_Interpolate, "m_Interpolate");
    // The small fields before this can leave the stream unaligned, so it is realigned ahead of the
    // 32-bit constraints.
    transfer.Align();
    transfer.Transfer(m_Constraints, "m_Constraints", kMetaFlagsConstraints);
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
}

VORNA_INSTANTIATE_TRANSFER(Rigidbody);

void Rigidbody::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void Rigidbody::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void Rigidbody::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void Rigidbody::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Life cycle ---

void Rigidbody::Reset()
{
    Component::Reset();
    // With an actor the defaults go through the setters so that the kit follows; without one only
    // the fields change, and Create reads them later.
    if (HasActor())
    {
        SetMass(1.0f);
        SetAngularDrag(0.05f);
        SetDrag(0.0f);
        SetConstraints(0);
        SetIsKinematic(false);
        SetUseGravity(true);
        SetCollisionDetectionMode(0);
    }
    else
    {
        m_Mass = 1.0f;
        m_AngularDrag = 0.05f;
        m_Drag = 0.0f;
        m_Constraints = 0;
        m_IsKinematic = false;
        m_UseGravity = true;
        m_CollisionDetection = 0;
    }
    m_Interpolate = 0;
}

void Rigidbody::CheckConsistency()
{
    Component::CheckConsistency();
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // replaced by the minimum as well as zero and negative masses.
    if (!(m_Mass > kMinimumMass))
        m_Mass = kMinimumMass;
}

void Rigidbody::FinishLoad(int mode)
{
    Component::FinishLoad(mode);
    Vorna::GameObject* gameObject = GetGameObject();
    if (!gameObject || !GetPhysicsSDK())
        return;
    const bool active = Vorna::IsGameObjectActive(*gameObject);
    // Returns early if the actor already stands in the right scene, so a repeated load keeps it.
    Create(active);
    // A new actor takes its values from the fields, but one that already existed still carries its
    // old body state. Outside the loaded mode the stored settings are therefore pushed again.
    if (!(mode & kFinishLoadLoaded))
    {
        SetIsKinematic(m_IsKinematic);
        SetMass(m_Mass);
        SetDrag(m_Drag);
        SetAngularDrag(m_AngularDrag);
        SetUseGravity(m_UseGravity);
        SetCollisionDetectionMode(m_CollisionDetection);
        SetConstraints(m_Constraints);
    }
    UpdateInterpolationRecord();
    // Inactive bodies wait in the holding scene and get their pose when they are activated.
    if (active)
        SyncPoseFromTransform();
    if (!m_IsKinematic)
        m_TransformDriven = false;
    if (mode & kFinishLoadActivation)
        if (Transform* transform = gameObject->GetTransform())
        {
            // Sent after the actor exists and has its pose, so colliders that rebuild on this
            // message find the finished body.
            MessageData none;
            transform->SendMessageToHierarchy(kForceRecreateCollider, none);
        }
    // Comes after Create because registration needs an actor in the main scene.
    RegisterForWriteBack();
}

void Rigidbody::Create(bool intoMainScene)
{
    // Segment batches on worker jobs read the scene meanwhile.
    PhysicsSceneWriteScope sceneWrite;
    if (!GetPhysicsSDK())
        return;
    // Already in the wanted scene: nothing to do, and the colliders keep their shapes.
    if (HasActor() && m_InMainScene == intoMainScene)
        return;

    // Filled either from the old actor or from the stored settings, and handed over by pointer
    // when the new actor is made.
    PhysicsBodyDesc body;
    if (const PhysicsManager* manager = GetPhysicsManagerPtr())
        body.solverIterationCount = uint32_t(manager->GetSolverIterationCount());
    if (HasActor())
    {
        // The state must be saved before the release, which clears the handle. m_InMainScene still
        // names the old scene at this point, and ReleaseActor relies on that to release from the
        // right one.
        m_Actor.saveBodyToDesc(body);
        ReleaseActor(true);
    }
    else
    {
        // A provisional unit inertia; UpdateMassDistribution replaces it when the mass is worked
        // out from shapes.
        body.massSpaceInertia = {1, 1, 1};
        body.mass = m_Mass;
        body.linearDamping = m_Drag;
        body.angularDamping = m_AngularDrag;
        // The kit flag disables gravity, so the setting is inverted: gravity on, not kinematic and
        // no constraints give flags 0. The mask keeps stray constraint bits out of the other body
        // flags.
        body.flags = (m_UseGravity ? 0 : kBodyDisableGravity) | (m_IsKinematic ? kBodyKinematic : 0) |
                     (uint32_t(m_Constraints) & kBodyFrozen);
    }

    PhysicsActorDesc desc;
    desc.body = &body;
    desc.userData = this;
    PhysicsScene scene = intoMainScene ? GetMainScene() : GetHoldingScene();
    m_Actor = scene.createActor(desc);
    m_InMainScene = intoMainScene;
    // A new actor has no contact report group yet, so it is set from the messages the game object
    // handles now.
    if (HasActor() && intoMainScene)
        if (Vorna::GameObject* gameObject = GetGameObject())
            SupportedMessagesDidChange(gameObject->GetSupportedMessages());
    // Releasing the old actor dropped the interpolation record; this makes a new one if the body
    // is now in the main scene and interpolates.
    UpdateInterpolationRecord();
}

// Detaches the colliders, releases the actor and clears what depended on it. With
// recreateColliders the colliders are built again without this body, which has no actor at that
// moment.
void Rigidbody::ReleaseActor(bool recreateColliders)
{
    PhysicsSceneWriteScope sceneWrite;
    if (HasActor() && IsLiveKitHandle(m_Actor))
    {
        // Taken before any cleanup, because the same list is needed again after the actor is gone.
        const std::vector<Collider*> colliders = CollidersOn(m_Actor);
        for (Collider* collider : colliders)
            collider->Cleanup();
        PhysicsScene scene = m_InMainScene ? GetMainScene() : GetHoldingScene();
        scene.releaseActor(m_Actor);
        // Cleared before the colliders are rebuilt, so HasActor is already false for code they
        // reach.
        m_Actor = PhysicsActor{};
        if (recreateColliders)
            for (Collider* collider : colliders)
                collider->CreateIfActiveExcluding(this);
    }
    // Also reached when the handle is no longer live, in which case only this object's own state
    // is cleared.
    m_Actor = PhysicsActor{};
    m_InterpolationRecord.reset();
    // Marks the stored mode as applied, so setting that same mode again returns early without
    // re-creating the colliders.
    m_AppliedCollisionDetection = m_CollisionDetection;
    m_DepthBucketNode.Unlink();
}

void Rigidbody::Deactivate(int mode)
{
    Component::Deactivate(mode);
    // A body that is only switched off moves to the holding scene and keeps its body state for the
    // next activation. On destruction the move would be wasted work, as the destructor releases
    // the actor.
    if (mode != kDeactivateForDestruction)
        Create(false);
    m_DepthBucketNode.Unlink();
}

// Chooses the actor's contact report group from the message mask. Create calls this as well,
// because the group does not carry over to a new actor.
void Rigidbody::SupportedMessagesDidChange(uint32_t mask)
{
    if (HasActor())
        m_Actor.setGroup(ContactReportGroupForMask(mask));
}

void Rigidbody::SyncPoseFromTransform()
{
    Transform* transform = TransformOf(*this);
    if (!HasActor() || !transform)
        return;
    Vector3f position;
    Quaternionf rotation;
    transform->GetPositionAndRotation(position, rotation);
    // Checked before anything reaches the kit: a NaN or infinite pose is logged and the actor
    // keeps its last one.
    if (!IsFiniteVector(position) || !IsFiniteQuaternion(rotation))
    {
        LogError(kPhysicsInvalidParameter);
        return;
    }
    const PhysicsPose pose = ToKitPose(position, rotation);
    m_Actor.setGlobalPose(pose);
    if (IsKinematic())
    {
        // The move target is set to the same pose, so a kinematic body is not left with an older
        // target.
        m_Actor.moveGlobalPose(pose);
        m_TransformDriven = true;
    }
}

// Recomputes mass, centre of mass and inertia. One solid shape is enough to let the kit derive
// them from the shapes; a body with no shapes, or only triggers and raycast colliders, gets its
// centre of mass at the origin and unit inertia. Does nothing once SetCenterOfMass has turned
// automatic mass off.
void Rigidbody::UpdateMassDistribution()
{
    if (!m_AutomaticMass || !HasActor())
        return;
    const uint32_t count = m_Actor.getNbShapes();
    for (uint32_t i = 0; i < count; ++i)
    {
        const PhysicsShape shape = m_Actor.getShape(i);
        const Collider* collider = ColliderOf(shape);
        if ((shape.getFlags() & kShapeTriggerFlags) != 0 ||
            (collider && collider->GetClassId() == Collider::kRaycastColliderClassId))
            continue;
        // Density 0 with the total mass given: the shapes decide the distribution and m_Mass the
        // amount. The call covers the whole actor, so the loop ends at the first shape that
        // counts.
        m_Actor.updateMassFromShapes(0.0f, m_Mass);
        return;
    }
    m_Actor.setMass(m_Mass);
    m_Actor.setCMassOffsetLocalPosition({0, 0, 0});
    m_Actor.setMassSpaceInertiaTensor({1, 1, 1});
}

void Rigidbody::UpdateInterpolationRecord()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // The record exists only while all of these hold, so this is called again whenever the actor,
    // its scene or the mode may have changed.
    if (m_Interpolate != 0 && HasActor() && m_InMainScene && manager)
    {
        // An existing record is kept, so it is registered with the manager only once.
        if (!m_InterpolationRecord)
        {
            m_InterpolationRecord = std::make_unique<InterpolationRecord>(this);
            manager->AddInterpolatedBody(*m_InterpolationRecord);
        }
        return;
    }
    m_InterpolationRecord.reset();
}

void Rigidbody::RegisterForWriteBack()
{
    // Unlinked first, so a body is never in two buckets and one that no longer qualifies ends up
    // in none.
    m_DepthBucketNode.Unlink();
    PhysicsManager* manager = GetPhysicsManagerPtr();
    Transform* transform = TransformOf(*this);
    if (HasActor() && m_InMainScene && manager && transform)
        manager->AddToDepthBucket(transform->GetDepth(), m_DepthBucketNode);
}

// Carries a transform change into the kit. Only the changed part is written, so a position change
// leaves the simulated rotation alone. Dynamic bodies are placed directly; kinematic ones also get
// a new move target.
void Rigidbody::TransformChanged(int changeFlags)
{
    PhysicsSceneWriteScope sceneWrite;
    if (!HasActor())
        return;
    const bool kinematic = IsKinematic();
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    // While these messages are switched off, awake dynamic bodies ignore transform changes;
    // sleeping and kinematic ones still follow.
    if (manager && !manager->GetColliderTransformMessagesEnabled() && !kinematic && !m_Actor.isSleeping())
        return;
    Transform* transform = TransformOf(*this);
    if (!transform)
        return;

    const bool position = (changeFlags & kPositionChanged) != 0;
    const bool rotation = (changeFlags & kRotationChanged) != 0;
    // A scale change counts as both, because scaling a parent can shift its children, so the whole
    // pose is sent.
    const bool both = (position && rotation) || (changeFlags & kScaleChanged);
    if (!both && !position && !rotation)
        return;
    Vector3f worldPosition;
    Quaternionf worldRotation;
    transform->GetPositionAndRotation(worldPosition, worldRotation);
    if (!IsFiniteVector(worldPosition) || !IsFiniteQuaternion(worldRotation))
    {
        LogError(kPhysicsInvalidParameter);
        return;
    }
    const PhysicsPose pose = ToKitPose(worldPosition, worldRotation);
    const auto setPose = [&] {
        if (both)
            m_Actor.setGlobalPose(pose);
        else if (rotation)
            m_Actor.setGlobalOrientationQuat(pose.rotation);
        else
            m_Actor.setGlobalPosition(pose.position);
    };
    if (!kinematic)
    {
        setPose();
        // The body was placed from outside the simulation, so its interpolation record is told.
        MarkSkip();
        return;
    }
    // With the target-only bit the current pose stays untouched and just the target below is
    // updated.
    if (!(changeFlags & kTargetOnly))
        setPose();
    if (both)
        m_Actor.moveGlobalPose(pose);
    else if (rotation)
        m_Actor.moveGlobalOrientationQuat(pose.rotation);
    else
        m_Actor.moveGlobalPosition(pose.position);
    m_TransformDriven = true;
}

// Flags the interpolation record after a direct placement. Bodies without interpolation have no
// record and need nothing.
void Rigidbody::MarkSkip()
{
    if (m_InterpolationRecord)
        m_InterpolationRecord->skip = 1;
}

// --- Settings ---

void Rigidbody::SetMass(float mass)
{
    m_Mass = mass;
    if (!HasActor())
        return;
    // With automatic mass the inertia has to change along with the mass, so the whole distribution
    // is recomputed. After SetCenterOfMass only the mass itself is set.
    if (m_AutomaticMass)
        UpdateMassDistribution();
    else
        m_Actor.setMass(mass);
}

float Rigidbody::GetMass() const
{
    // Reads the kit's value; without an actor the result is 0, not the stored mass.
    return HasActor() ? m_Actor.getMass() : 0.0f;
}

void Rigidbody::SetDrag(float drag)
{
    m_Drag = drag;
    if (HasActor())
        m_Actor.setLinearDamping(drag);
}

float Rigidbody::GetDrag() const
{
    return HasActor() ? m_Actor.getLinearDamping() : 0.0f;
}

void Rigidbody::SetAngularDrag(float drag)
{
    m_AngularDrag = drag;
    if (HasActor())
        m_Actor.setAngularDamping(drag);
}

float Rigidbody::GetAngularDrag() const
{
    return HasActor() ? m_Actor.getAngularDamping() : 0.0f;
}

void Rigidbody::SetUseGravity(bool use)
{
    if (HasActor())
    {
        if (use)
        {
            m_Actor.clearBodyFlag(kBodyDisableGravity);
            // A sleeping body would stay where it is when gravity returns, so it is woken.
            // Switching gravity off needs no wake.
            m_Actor.wakeUp(kDefaultWakeCounter);
        }
        else
            m_Actor.raiseBodyFlag(kBodyDisableGravity);
    }
    m_UseGravity = use;
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
    if (HasActor())
    {
        if (kinematic)
            m_Actor.raiseBodyFlag(kBodyKinematic);
        else
            m_Actor.clearBodyFlag(kBodyKinematic);
    }
    m_IsKinematic = kinematic;
    // The flag is stored first, then the record is brought in line; the transform no longer counts
    // as the source of the target until it changes again.
    UpdateInterpolationRecord();
    m_TransformDriven = false;
}

bool Rigidbody::IsKinematic() const
{
    // The actor's flag decides when there is one; the stored value stands in before it is created.
    return HasActor() ? m_Actor.readBodyFlag(kBodyKinematic) : m_IsKinematic;
}

void Rigidbody::SetConstraints(int constraints)
{
    const uint32_t wanted = uint32_t(constraints) & kBodyFrozen;
    if (HasActor())
    {
        const uint32_t current = uint32_t(GetConstraints());
        // Wakes the body only if a frozen axis is released: going from X and Y to X alone wakes
        // it, while adding Z does not. The old flags must be read before they are cleared below.
        if (current & ~wanted)
            m_Actor.wakeUp(kDefaultWakeCounter);
        // Raising flags only adds bits, so all frozen bits are cleared first to let released ones
        // go.
        m_Actor.clearBodyFlag(kBodyFrozen);
        m_Actor.raiseBodyFlag(wanted);
    }
    m_Constraints = int32_t(wanted);
}

int Rigidbody::GetConstraints() const
{
    if (!HasActor())
        return 0;
    int constraints = 0;
    // Walks the frozen flags one bit at a time and relies on them being adjacent, from position X
    // up to rotation Z.
    for (uint32_t bit = kBodyFrozenPositionX; bit <= kBodyFrozenRotationZ; bit <<= 1)
        if (m_Actor.readBodyFlag(bit))
            constraints |= int(bit);
    return constraints;
}

void Rigidbody::SetFreezeRotation(bool freeze)
{
    const int constraints = GetConstraints();
    // Changes the three rotation bits together and keeps the frozen positions as they are.
    SetConstraints(freeze ? constraints | int(kRotationConstraints) : constraints & ~int(kRotationConstraints));
}

void Rigidbody::SetCollisionDetectionMode(int mode)
{
    // Compared with the applied mode rather than the stored one, because loading overwrites the
    // stored field without touching the shapes.
    if (mode == m_AppliedCollisionDetection)
        return;
    m_CollisionDetection = mode;
    // Updated before the colliders are re-created, so a nested call with the same mode returns at
    // once.
    m_AppliedCollisionDetection = mode;
    if (!HasActor())
        return;
    for (Collider* collider : CollidersOn(m_Actor))
        collider->ReCreate();
}

void Rigidbody::SetCenterOfMass(const Vector3f& center)
{
    if (HasActor())
        m_Actor.setCMassOffsetLocalPosition(ToKit(center));
    // From here on the mass distribution is the caller's: UpdateMassDistribution returns early and
    // shapes no longer move the centre of mass.
    m_AutomaticMass = false;
}

Vector3f Rigidbody::GetCenterOfMass() const
{
    return HasActor() ? FromKit(m_Actor.getCMassLocalPosition()) : Vector3f(0, 0, 0);
}

void Rigidbody::SetInterpolation(int mode)
{
    m_Interpolate = uint8_t(mode);
    UpdateInterpolationRecord();
}

// --- Motion ---

Vector3f Rigidbody::GetVelocity() const
{
    return HasActor() ? FromKit(m_Actor.getLinearVelocity()) : Vector3f(0, 0, 0);
}

void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    if (HasActor())
        m_Actor.setLinearVelocity(ToKit(velocity));
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    return HasActor() ? FromKit(m_Actor.getAngularVelocity()) : Vector3f(0, 0, 0);
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    if (HasActor())
        m_Actor.setAngularVelocity(ToKit(velocity));
}

void Rigidbody::AddForce(const Vector3f& force, int mode)
{
    // Forces are dropped for kinematic bodies, here and in the other force and torque methods.
    if (HasActor() && !IsKinematic())
        m_Actor.addForce(ToKit(force), uint32_t(mode), true);
}

void Rigidbody::AddRelativeForce(const Vector3f& force, int mode)
{
    if (HasActor() && !IsKinematic())
        m_Actor.addLocalForce(ToKit(force), uint32_t(mode), true);
}

void Rigidbody::AddTorque(const Vector3f& torque, int mode)
{
    if (HasActor() && !IsKinematic())
        m_Actor.addTorque(ToKit(torque), uint32_t(mode), true);
}

void Rigidbody::AddRelativeTorque(const Vector3f& torque, int mode)
{
    if (HasActor() && !IsKinematic())
        m_Actor.addLocalTorque(ToKit(torque), uint32_t(mode), true);
}

void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode)
{
    if (HasActor() && !IsKinematic())
        m_Actor.addForceAtPos(ToKit(force), ToKit(position), uint32_t(mode), true);
}

// Pushes the body away from a point, weakening with distance. The distance is measured from the
// real position, but the direction from a point lowered by upwardsModifier, which tilts the push
// upwards. With radius 10, force 100, no modifier and the nearest point 5 units away along X, the
// falloff is 0.5 and the force is 50 along X.
void Rigidbody::AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier,
                                  int mode)
{
    if (!HasActor())
        return;
    const Vector3f lowered(position.x, position.y - upwardsModifier, position.z);
    float squaredDistance = 0.0f;
    Vector3f closest = ClosestPoint(m_Actor, position, squaredDistance);
    if (upwardsModifier != 0.0f)
    {
        float ignored = 0.0f;
        // The point of application is looked up again from the lowered position; its distance is
        // discarded so that the modifier does not weaken the blast.
        closest = ClosestPoint(m_Actor, lowered, ignored);
    }
    // A radius of practically zero means no falloff, which also avoids the division. Beyond the
    // radius the clamp gives a force of 0.
    const float falloff =
        radius <= kExplosionEpsilon ? 1.0f : 1.0f - std::min(1.0f, std::max(0.0f, std::sqrt(squaredDistance) / radius));
    Vector3f direction = closest - lowered;
    const float length = Magnitude(direction);
    // If the lowered point lies inside the bounds there is no direction to normalise, so the push
    // goes straight up.
    direction = length > kExplosionEpsilon ? direction / length : Vector3f(0, 1, 0);
    AddForceAtPosition(direction * (force * falloff), closest, mode);
}

Vector3f Rigidbody::GetPosition() const
{
    return HasActor() ? FromKit(m_Actor.getGlobalPosition()) : Vector3f(0, 0, 0);
}

Quaternionf Rigidbody::GetRotation() const
{
    return HasActor() ? FromKit(m_Actor.getGlobalOrientationQuat()) : Quaternionf::Identity();
}

void Rigidbody::SetPosition(const Vector3f& position)
{
    PhysicsSceneWriteScope sceneWrite;
    if (!HasActor())
        return;
    if (IsKinematic())
    {
        m_Actor.setGlobalPosition(ToKit(position));
        // Pose and target are set together, so the kinematic body stays at the new position
        // instead of keeping an earlier target.
        m_Actor.moveGlobalPosition(ToKit(position));
        m_TransformDriven = false;
        return;
    }
    MarkSkip();
    m_Actor.setGlobalPosition(ToKit(position));
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    PhysicsSceneWriteScope sceneWrite;
    if (!HasActor())
        return;
    if (IsKinematic())
    {
        m_Actor.setGlobalOrientationQuat(ToKit(rotation));
        m_Actor.moveGlobalOrientationQuat(ToKit(rotation));
        m_TransformDriven = false;
        return;
    }
    MarkSkip();
    m_Actor.setGlobalOrientationQuat(ToKit(rotation));
}

// A kinematic body gets only a new target and keeps its current pose for now. A dynamic body is
// placed at once, but unlike SetPosition without flagging its interpolation record.
void Rigidbody::MovePosition(const Vector3f& position)
{
    PhysicsSceneWriteScope sceneWrite;
    if (!HasActor())
        return;
    if (IsKinematic())
    {
        m_Actor.moveGlobalPosition(ToKit(position));
        m_TransformDriven = false;
    }
    else
        m_Actor.setGlobalPosition(ToKit(position));
}

void Rigidbody::MoveRotation(const Quaternionf& rotation)
{
    PhysicsSceneWriteScope sceneWrite;
    if (!HasActor())
        return;
    if (IsKinematic())
    {
        m_Actor.moveGlobalOrientationQuat(ToKit(rotation));
        m_TransformDriven = false;
    }
    else
        m_Actor.setGlobalOrientationQuat(ToKit(rotation));
}

bool Rigidbody::IsSleeping() const
{
    return HasActor() && m_Actor.isSleeping();
}

// Applies an animation step to the body once per record. A kinematic body is placed directly; a
// dynamic one gets a velocity that covers the step, so the simulation still resolves its movement.
void Rigidbody::ApplyRootMotion(RootMotionRecord& record)
{
    if (!HasActor() || record.applied)
        return;
    if (IsKinematic())
    {
        SetPosition(FromKit(m_Actor.getGlobalPosition()) + record.deltaPosition);
        SetRotation(record.rotation);
    }
    else
    {
        const Quaternionf q = FromKit(m_Actor.getGlobalOrientationQuat());
        const Quaternionf inverse = Inverse(q);
        const TimeManager* time = GetTimeManager();
        // Turns the step into a velocity: 0.1 units at an inverse delta time of 50 is 5 units per
        // second. Without a time manager the animated velocity is 0.
        const float invDeltaTime = time ? time->GetInvDeltaTime() : 0.0f;
        const float w = record.gravityWeight;
        const Vector3f d = RotateVectorByQuat(inverse, record.deltaPosition * invDeltaTime);
        const Vector3f v = RotateVectorByQuat(inverse, FromKit(m_Actor.getLinearVelocity()));
        // In the body's own frame X and Z come from the animation, while Y blends with the current
        // velocity by the gravity weight: w 0.25, animated 4 and current -8 give 3 - 2 = 1. Weight
        // 1 keeps the body's own vertical speed.
        const Vector3f local(d.x, (1.0f - w) * d.y + w * v.y, d.z);
        if (!m_Actor.readBodyFlag(kBodyDisableGravity))
            if (const PhysicsManager* manager = GetPhysicsManagerPtr())
                AddForce(manager->GetGravity() * -(1.0f - w), int(kForceModeForce));
        // Rotated back with the orientation read at the start, so this belongs before the new
        // rotation is set.
        m_Actor.setLinearVelocity(ToKit(RotateVectorByQuat(q, local)));
        MoveRotation(record.rotation);
    }
    // Marks the record as used, so a later receiver of the same record skips it.
    record.applied = 1;
}

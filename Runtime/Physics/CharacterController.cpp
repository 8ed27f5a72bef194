/*
 * Drives a kit capsule controller for a game object and keeps the transform in step with it.
 * Create builds the capsule from the stored sizes and the transform's scale; Move runs the kit,
 * which queues hits in a report shared by all controllers, then sends those hits as messages and
 * finally stores flags and velocity and moves the transform. Root motion adds gravity and goes
 * through the same Move. The kit manager can be released while components live on, so the kit
 * pointer is used only after LiveController confirms that its manager still exists.
 */
#include "Runtime/Physics/CharacterController.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsController.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/ObjectBounds.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
using namespace PhysicsKit;

constexpr uint32_t kMetaFlagsField = 2048;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
// Deltas this short or shorter give no velocity scale of their own.
constexpr float kShortestDelta = 0.00001f;

/// The kit allocator of the controller manager: the C library's heap, not
/// the engine's.
class ControllerManagerAllocator final : public PhysicsControllerAllocator
{
public:
    // Every overload ends in malloc, so reallocate and release can hand any block to realloc and
    // free.
    void* allocate(size_t size, const char*, int) override { return std::malloc(size); }
    void* allocateDebug(size_t size, const char* file, int line, const char*, uint32_t) override
    {
        return allocate(size, file, line);
    }
    void* allocate(size_t size) override { return std::malloc(size); }
    void* allocate(size_t size, uint32_t) override { return allocate(size); }
    void* reallocate(void* block, size_t size) override { return std::realloc(block, size); }
    void release(void* block) override { std::free(block); }
    void check(void*) override {}
};

/// Every kit controller's hit report: it queues the hits of the running
/// move for Move to hand out.
class ControllerHitReport final : public PhysicsControllerHitReport
{
public:
    uint32_t onShapeHit(const PhysicsControllerShapeHit& hit) override
    {
        // Create stores the component as the kit controller's user data, which is what makes this
        // cast valid.
        auto* controller = hit.controller ? static_cast<CharacterController*>(hit.controller->getUserData()) : nullptr;
        Vorna::GameObject* gameObject = controller ? controller->GetGameObject() : nullptr;
        // Hits are recorded only for objects that handle the message, so the others pay nothing
        // for the queue.
        if (gameObject && gameObject->WillHandleMessage(kOnControllerColliderHit))
        {
            ControllerHitRecord record;
            record.collider = static_cast<Collider*>(hit.shape.getUserData());
            record.point = Vector3f(float(hit.worldPos.x), float(hit.worldPos.y), float(hit.worldPos.z));
            record.normal = Vector3f(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
            record.moveDirection = Vector3f(hit.dir.x, hit.dir.y, hit.dir.z);
            record.moveLength = hit.length;
            queued.push_back(record);
        }
        return kControllerActionNone;
    }
    // Contacts between two controllers leave no record in the queue.
    uint32_t onControllerHit(const PhysicsControllersHit&) override { return kControllerActionNone; }

    std::vector<ControllerHitRecord> queued;
    // True only while the kit's move runs; Move asserts on it because the queue is shared.
    bool moving = false;
};

struct ControllerManagerHolder
{
    ControllerManagerAllocator* allocator = nullptr;
    PhysicsControllerManager* manager = nullptr;
    /// Counts the managers made: a controller of an earlier one is gone.
    uint32_t generation = 0;
};

ControllerManagerHolder& Holder()
{
    static ControllerManagerHolder holder;
    return holder;
}

ControllerHitReport& HitReport()
{
    // Never deleted, so the callback pointer held by kit controllers stays valid during static
    // destruction.
    static ControllerHitReport* report = new ControllerHitReport;
    return *report;
}

Transform* TransformOf(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

PhysicsExtendedVec3 ToExtended(const Vector3f& v)
{
    return {double(v.x), double(v.y), double(v.z)};
}

// The kit keeps positions in double; narrowing to float happens here, on the way back to the
// engine.
Vector3f FromExtended(const PhysicsExtendedVec3& v)
{
    return Vector3f(float(v.x), float(v.y), float(v.z));
}

}  // namespace

// Builds the managed hit object for one record, or returns null when the scripting manager, the
// class or the new object is not available.
MonoObject* CreateManagedControllerHit(CharacterController& controller, const ControllerHitRecord& hit)
{
    ScriptingManager* manager = GetScriptingManager();
    MonoClass* klass = manager ? manager->GetCommonClasses().controllerColliderHit : nullptr;
    if (!klass)
        return nullptr;
    MonoObject* object = ScriptingNewObject(klass);
    if (!object)
        return nullptr;
    // Fields are looked up by name, and a name the class lacks is skipped silently, so a renamed
    // managed field would just keep its default.
    auto setReference = [&](const char* name, Object* value) {
        if (MonoClassField* field = mono_class_get_field_from_name(klass, name))
            SetScriptingObjectReferenceField(object, field, value ? ObjectToScriptingObject(value) : nullptr);
    };
    // Mono copies the field's bytes from the pointer, so the native type passed must match the
    // managed field's layout. The const_cast only satisfies the signature.
    auto setValue = [&](const char* name, const void* value) {
        if (MonoClassField* field = mono_class_get_field_from_name(klass, name))
            mono_field_set_value(object, field, const_cast<void*>(value));
    };
    setReference("m_Controller", &controller);
    setReference("m_Collider", hit.collider);
    setValue("m_Point", &hit.point);
    setValue("m_Normal", &hit.normal);
    setValue("m_MoveDirection", &hit.moveDirection);
    setValue("m_MoveLength", &hit.moveLength);
    const int32_t push = 0;
    setValue("m_Push", &push);
    return object;
}

namespace
{

void OnAnimatorMoveHandler(Object& receiver, int, MessageData& data)
{
    // A message without a record is ignored. The cast below relies on the handler being registered
    // for this class id alone.
    if (RootMotionRecord* record = data.GetPointer<RootMotionRecord>())
        static_cast<CharacterController&>(receiver).ApplyRootMotion(*record);
}

void InitializeCharacterControllerClass()
{
    RegisterCharacterControllerMessageHandlers();
}
}  // namespace

void RegisterCharacterControllerMessageHandlers()
{
    RegisterMessageHandler(CharacterController::kClassId, kOnAnimatorMoveBuiltin, &OnAnimatorMoveHandler,
                           kMessageParameterRootMotion);
}

// --- The controller manager ---

void CreateControllerManager()
{
    // Calling this while a manager exists changes nothing, so existing controllers keep their
    // generation.
    ControllerManagerHolder& holder = Holder();
    if (holder.manager)
        return;
    holder.allocator = new ControllerManagerAllocator;
    holder.manager = PhysicsControllerManager::create(holder.allocator);
    // A controller made under generation 1 no longer matches once a second manager raises this to
    // 2, so its stale pointer is never followed.
    holder.generation++;
}

void ReleaseControllerManager()
{
    ControllerManagerHolder& holder = Holder();
    // The manager goes before the allocator, because it was created with that allocator and needs
    // it to give back its memory.
    PhysicsControllerManager::release(holder.manager);
    holder.manager = nullptr;
    delete holder.allocator;
    holder.allocator = nullptr;
}

PhysicsControllerManager* GetControllerManager()
{
    return Holder().manager;
}

const std::vector<ControllerHitRecord>& GetQueuedControllerHits()
{
    return HitReport().queued;
}

// --- CharacterController ---

PhysicsController* CharacterController::LiveController() const
{
    const ControllerManagerHolder& holder = Holder();
    // Both tests are needed: the first covers a released manager, the second a newer one created
    // since. Null is also the answer when no controller was made.
    return holder.manager && m_ControllerGeneration == holder.generation ? m_Controller : nullptr;
}

CharacterController::CharacterController(int memoryLabel) : Collider(memoryLabel) {}

CharacterController::~CharacterController()
{
    CharacterController::Cleanup();
}

void CharacterController::Reset()
{
    Collider::Reset();
    m_MinMoveDistance = 0.0f;
    m_SkinWidth = 0.08f;
    m_SlopeLimit = 45.0f;
    m_StepOffset = 0.3f;
    m_Height = 2.0f;
    m_Radius = 0.3f;
    m_Center = Vector3f(0, 0, 0);
}

void CharacterController::ContextualReset()
{
    Collider::ContextualReset();
    Vorna::GameObject* gameObject = GetGameObject();
    AABB bounds;
    // The capsule is fitted symmetrically around the local origin, from the upper edges of the
    // bounds. Centre 0 with extents (0.5, 1, 0.4) gives radius 0.5 and height 2.
    if (gameObject && GetGameObjectLocalBounds(*gameObject, bounds))
    {
        SetRadius(std::max(bounds.m_Center.x + bounds.m_Extent.x, bounds.m_Center.z + bounds.m_Extent.z));
        SetHeight(2.0f * (bounds.m_Center.y + bounds.m_Extent.y));
        return;
    }
    // Without bounds the radius becomes 0.5, not the 0.3 that Reset sets.
    SetRadius(0.5f);
    SetHeight(2.0f);
}

// One template serves writing, reading, remapping and type trees, so the four can't drift apart.
// Changing a name or the order here changes the stored format. The collision switch, vertical
// speed and velocity are not stored.
template <class TransferFunction>
void CharacterController::Transfer(TransferFunction& transfer)
{
    // Of the base classes only the component's game object is stored.
    transfer.SetVersion(kVersion);
    TransferComponent(*this, transfer);
    transfer.Transfer(m_Height, "m_Height", kMetaFlagsField);
    transfer.Transfer(m_Radius, "m_Radius", kMetaFlagsField);
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit", kMetaFlagsField);
    transfer.Transfer(m_StepOffset, "m_StepOffset", kMetaFlagsField);
    transfer.Transfer(m_SkinWidth, "m_SkinWidth", kMetaFlagsField);
    transfer.Transfer(m_MinMoveDistance, "m_MinMoveDistance", 0);
    transfer.Transfer(m_Center, "m_Center", 0);
}

VORNA_INSTANTIATE_TRANSFER(CharacterController);

void CharacterController::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void CharacterController::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void CharacterController::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void CharacterController::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void CharacterController::FinishLoad(int mode)
{
    Vorna::GameObject* gameObject = GetGameObject();
    // An inactive object gets no capsule at load.
    if (gameObject && Vorna::IsGameObjectActive(*gameObject))
        Create(nullptr);
    Collider::FinishLoad(mode);
}

void CharacterController::SetIsTrigger(bool trigger)
{
    // A controller can't be a trigger: asking for it logs an error, and the flag ends up false
    // either way.
    if (trigger)
        LogError(kCharacterControllerNotTrigger, GetInstanceId());
    m_IsTrigger = false;
}

Vector3f CharacterController::WorldCenter()
{
    Transform* transform = TransformOf(*this);
    return transform ? transform->TransformPoint(m_Center) : m_Center;
}

// Splits the scaled height into a cylinder and two round caps, since the kit takes the cylinder
// alone. Height 2 and radius 0.3 at scale 1 give a cylinder of 2 - 0.6 = 1.4; at scale (2, 1, 1)
// the radius is 0.6 and the cylinder 0.8. Absolute values handle mirrored scales, and a height
// below the diameter ends at kMinimumKitSize.
void CharacterController::GetScaledCapsule(float& outRadius, float& outCylinder)
{
    const Vector3f s = GetLossyScale();
    const float across = std::max(std::fabs(s.x), std::fabs(s.z));
    outRadius = std::max(kMinimumKitSize, across * m_Radius);
    outCylinder = std::max(kMinimumKitSize, std::max(kMinimumKitSize, std::fabs(s.y * m_Height)) - 2.0f * across * m_Radius);
}

void CharacterController::GetBounds(Vector3f& outCenter, Vector3f& outExtents)
{
    if (!LiveController())
    {
        Collider::GetBounds(outCenter, outExtents);
        return;
    }
    float radius, cylinder;
    GetScaledCapsule(radius, cylinder);
    outCenter = WorldCenter();
    // The capsule stands along world Y whatever the transform's rotation. Half its height is half
    // the cylinder plus one cap: 0.7 + 0.3 = 1 for the default sizes.
    outExtents = Vector3f(radius, cylinder * 0.5f + radius, radius);
}

void CharacterController::Create(Rigidbody*)
{
    PhysicsControllerManager* manager = GetControllerManager();
    if (!manager)
        return;
    PhysicsCapsuleControllerDesc desc;
    desc.position = ToExtended(WorldCenter());
    desc.upDirection = kControllerUpY;
    // The kit takes the cosine of the angle: 45 degrees becomes about 0.707. Angles past 90 have a
    // negative cosine and are held at 0.
    desc.slopeLimit = std::max(0.0f, std::cos(m_SlopeLimit * kDegreesToRadians));
    desc.skinWidth = m_SkinWidth;
    desc.stepOffset = m_StepOffset;
    desc.callback = &HitReport();
    desc.interactionFlag = kInteractionUseFilter;
    desc.userData = this;
    // The descriptor's height receives the cylinder length, not m_Height.
    GetScaledCapsule(desc.radius, desc.height);
    desc.climbingMode = kClimbingConstrained;
    // Create also serves to rebuild. The old capsule goes before the new description is checked,
    // so illegal parameters leave the component without one. Its shape belonged to the released
    // controller and is cleared with it.
    if (LiveController())
    {
        manager->releaseController(*m_Controller);
        m_Controller = nullptr;
        m_Shape = PhysicsShape{};
    }
    if (!desc.isValid())
    {
        LogError(kColliderIllegalParameters, GetInstanceId());
        return;
    }
    m_Controller = manager->createController(GetMainScene(), desc);
    // Must be set before the check below, which would otherwise compare against the generation of
    // an earlier controller. That check then fails only if the kit returned null.
    m_ControllerGeneration = Holder().generation;
    if (!LiveController())
        return;
    m_Shape = m_Controller->getActor().getShape(0);
    // Hit reports read a shape's user data as its collider.
    m_Shape.setUserData(this);
    Vorna::GameObject* gameObject = GetGameObject();
    m_Shape.setGroup(gameObject ? gameObject->GetLayer() : 0);
    // The switch may have been set while no capsule existed, and a new kit controller knows
    // nothing of it.
    m_Controller->setCollision(m_DetectCollisions);
}

void CharacterController::Cleanup()
{
    // A controller of a manager released since went with it.
    if (LiveController())
        GetControllerManager()->releaseController(*m_Controller);
    // Cleared even when the controller was not live, so no stale pointer is left behind.
    m_Controller = nullptr;
    m_Shape = PhysicsShape{};
}

// Resizes the existing capsule in place instead of rebuilding it. Without a capsule nothing is
// lost, because Create reads the same fields later.
void CharacterController::ScaleChanged()
{
    if (!LiveController())
        return;
    float radius, cylinder;
    GetScaledCapsule(radius, cylinder);
    m_Controller->setRadius(radius);
    m_Controller->setHeight(cylinder);
}

void CharacterController::SetRadius(float radius)
{
    // Stored first, since ScaleChanged reads the field. A new radius changes the cylinder length
    // as well, so both sizes are sent to the kit.
    m_Radius = radius;
    ScaleChanged();
}

void CharacterController::SetHeight(float height)
{
    m_Height = height;
    ScaleChanged();
}

void CharacterController::SetDetectCollisions(bool detect)
{
    m_DetectCollisions = detect;
    if (LiveController())
        m_Controller->setCollision(detect);
}

void CharacterController::TransformChanged(int changeFlags)
{
    if (!LiveController())
        return;
    if (changeFlags & kScaleChanged)
        ScaleChanged();
    if (changeFlags & kPositionChanged)
    {
        // The capsule is placed directly, with no sweep and no hits, and any falling speed built
        // up before is dropped. Move suppresses this message for its own transform update, so this
        // runs for changes from elsewhere.
        m_Controller->setPosition(ToExtended(WorldCenter()));
        m_VerticalSpeed = 0.0f;
    }
}

// Sweeps the capsule by displacement, reports the hits and returns the kit's collision flags; 0
// without a capsule. Handlers run before the results are stored and may themselves move, disable
// or destroy the controller.
uint32_t CharacterController::Move(const Vector3f& displacement)
{
    if (!LiveController())
        return 0;
    ControllerHitReport& report = HitReport();
    assert(!report.moving && "character controller moves never run concurrently");
    // Taken before the sweep, as the starting point for the velocity.
    const Vector3f before = FromExtended(m_Controller->getPosition());
    m_Controller->reportSceneChanged();

    // With no physics manager, or a layer beyond the matrix, the capsule collides with every
    // group.
    uint32_t groups = 0xFFFFFFFFu;
    Vorna::GameObject* gameObject = GetGameObject();
    const uint32_t layer = gameObject ? gameObject->GetLayer() : 0;
    if (const PhysicsManager* physics = GetPhysicsManagerPtr())
    {
        const std::vector<uint32_t>& matrix = physics->GetLayerCollisionMatrix();
        if (layer < matrix.size())
            groups = matrix[layer];
    }
    uint32_t flags = 0;
    report.moving = true;
    // The kit calls onShapeHit during the move below, so the queue must be empty and the flag set
    // by then.
    report.queued.clear();
    m_Controller->move(ToKit(displacement), groups, m_MinMoveDistance, flags, 1.0f);
    report.moving = false;

    // Immediate destruction is barred while handlers run, because the loop still uses this object.
    // The previous value is restored rather than false, so a move nested in a handler does not
    // lift the outer ban.
    const bool wasDisallowed = IsDestroyImmediateDisallowed();
    SetDestroyImmediateDisallowed(true);
    std::vector<ControllerHitRecord> hits;
    // Taking the records out of the shared queue lets a handler call Move, which clears that
    // queue, without disturbing this loop.
    hits.swap(report.queued);
    for (ControllerHitRecord& hit : hits)
    {
        if (!gameObject)
            break;
        // The message points at the local record, so its data is valid only during the send.
        MessageData data = MessageData::Pointer(&hit, kMessageParameterControllerHit);
        data.scriptingObject = reinterpret_cast<ScriptingObject*>(CreateManagedControllerHit(*this, hit));
        Vorna::SendMessageToGameObject(*gameObject, kOnControllerColliderHit, data);
        if (!LiveController())
        {
            // A handler disabled or destroyed the controller: the move's
            // results are not stored.
            SetDestroyImmediateDisallowed(wasDisallowed);
            return flags;
        }
    }
    SetDestroyImmediateDisallowed(wasDisallowed);

    m_CollisionFlags = flags;
    // Landing ends a fall, but an upward speed is kept.
    if ((flags & kCollidedBelow) && m_VerticalSpeed < 0)
        m_VerticalSpeed = 0;
    // Read after the handlers, so the velocity also covers any movement they caused.
    const Vector3f after = FromExtended(m_Controller->getPosition());
    const TimeManager* time = GetTimeManager();
    const float delta = time ? time->GetDeltaTime() : 0.0f;
    // Moving 0.1 in a delta of 0.02 gives a velocity of 5. For a delta too short to divide by, the
    // displacement itself is stored.
    const float inverse = delta > kShortestDelta ? 1.0f / delta : 1.0f;
    m_Velocity = (after - before) * inverse;

    if (Transform* transform = TransformOf(*this))
    {
        // The transform follows the capsule without telling the capsule.
        const int message = kOnTransformChanged.messageId;
        // The switch applies to the whole class, so it is saved, turned off and put back.
        // Otherwise TransformChanged would reposition the capsule and zero m_VerticalSpeed after
        // every move.
        const bool receives = ClassReceivesMessage(kClassId, message);
        SetClassReceivesMessage(kClassId, message, false);
        // The inverse of WorldCenter: the object moves so that its local centre lands on the
        // capsule's position.
        transform->MoveLocalPointTo(m_Center, after);
        SetClassReceivesMessage(kClassId, message, receives);
    }
    return flags;
}

// Applies one frame of animated movement, with gravity blended into the vertical part. A disabled
// controller leaves the record untouched, including its applied mark.
void CharacterController::ApplyRootMotion(RootMotionRecord& record)
{
    if (!GetEnabled())
        return;
    const TimeManager* time = GetTimeManager();
    const float dt = time ? time->GetDeltaTime() : 0.0f;
    const PhysicsManager* physics = GetPhysicsManagerPtr();
    // The speed is updated before it is used, and it builds up even at weight 0. From rest with
    // gravity -9.81 and a delta of 0.02 it becomes -0.1962, a drop of about 0.0039 at full weight.
    m_VerticalSpeed += (physics ? physics->GetGravity().y : 0.0f) * dt;
    const float weight = std::clamp(record.gravityWeight, 0.0f, 1.0f);
    Vector3f displacement = record.deltaPosition;
    // Weight 1 takes the fall alone, 0 the animation's own vertical motion, and 0.5 half of each.
    displacement.y = m_VerticalSpeed * dt * weight + record.deltaPosition.y * (1.0f - weight);
    Move(displacement);
    // Looked up after Move, whose handlers may have changed the object. The rotation goes to the
    // transform alone, since the capsule stays upright.
    if (Transform* transform = TransformOf(*this))
        transform->SetRotation(record.rotation);
    // Set whether or not a capsule was there to move.
    record.applied = 1;
}

ClassBinding GetCharacterControllerClassBinding()
{
    // Passing the initializer ties registration of the root motion handler to the setup of the
    // class.
    return BindClass<CharacterController>(&InitializeCharacterControllerClass);
}

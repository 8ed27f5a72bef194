/*
 * Runs the 2D physics of the process: one Box2D world, built and torn down with the settings
 * class, and the player-loop steps that carry poses from its bodies to the Transforms. A fixed
 * update records the poses of interpolated bodies, steps the world, writes awake bodies to their
 * Transforms and then sends the listener's pending collision messages. A dynamic update writes
 * smoothed poses for display, and ResetInterpolations puts the bodies' own poses back. They share
 * the state behind State(), and without a world or manager the steps do nothing. The settings, the
 * material and the class registration live here too.
 */
#include "Runtime/Physics2D/Physics2DManager.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/EdgeCollider2D.h"
#include "Runtime/Physics2D/Joint2D.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr uint32_t kMetaFlagsField = 2048;
constexpr uint32_t kMetaFlagsVector = 0x200000;
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
const Vector2f kDefaultGravity(0.0f, -9.81f);  // y bits 0xC11CF5C3

/// The one world of the process and what belongs to it.
struct Physics2DModuleState
{
    // The manager is owned here, while the world is a raw pointer that CleanupPhysics2DModule
    // deletes. The ground body belongs to the world and must not outlive it.
    std::unique_ptr<Physics2DManager> manager;
    b2World* world = nullptr;
    b2Body* groundBody = nullptr;
    uint32_t generation = 0;
    CollisionListener2D listener;
    ContactFilter2D filter;
};

Physics2DModuleState& State()
{
    static Physics2DModuleState state;
    return state;
}

// Box2D has no depth, so z comes from the Transform, or is 0 without one.
Vector3f CurrentBodyPosition(const b2Body& body, Transform* transform)
{
    const b2Vec2& p = body.GetPosition();
    return Vector3f(p.x, p.y, transform ? transform->GetPosition().z : 0.0f);
}

Quaternionf CurrentBodyRotation(const b2Body& body)
{
    return EulerToQuaternion(Vector3f(0, 0, body.GetAngle()));
}

Transform* TransformOf(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

// The three hooks stay installed after CleanupPhysics2DModule, so each looks the manager up anew
// and does nothing once it is gone.
void HookResetInterpolations()
{
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->ResetInterpolations();
}
void HookFixedUpdate()
{
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->FixedUpdate();
}
void HookDynamicUpdate()
{
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->DynamicUpdate();
}

void InitializeSettingsClass()
{
    InitializePhysics2DModule();
}
void CleanupSettingsClass()
{
    CleanupPhysics2DModule();
}
void InitializeRigidbody2DClass()
{
    RegisterPhysics2DMessageHandlers();
}

// The module's classes in its registration order. Rows with a binding are
// the module's own (not in the engine's list).
struct ModuleClass2D
{
    int classId;
    ClassBinding (*binding)();
    int baseClassId;
};
const ModuleClass2D kModuleClasses[] = {
    {Physics2DSettings::kClassId, nullptr, 0},
    {Rigidbody2D::kClassId, nullptr, 0},
    {Collider2D::kClassId, nullptr, 0},
    {CircleCollider2D::kClassId, &GetCircleCollider2DClassBinding, Collider2D::kClassId},
    {BoxCollider2D::kClassId, &GetBoxCollider2DClassBinding, Collider2D::kClassId},
    {EdgeCollider2D::kClassId, &GetEdgeCollider2DClassBinding, Collider2D::kClassId},
    {PolygonColliderBase2D::kClassId, &GetPolygonColliderBase2DClassBinding, Collider2D::kClassId},
    {PolygonCollider2D::kClassId, &GetPolygonCollider2DClassBinding, PolygonColliderBase2D::kClassId},
    {Joint2D::kClassId, nullptr, 0},
    {SpringJoint2D::kClassId, &GetSpringJoint2DClassBinding, Joint2D::kClassId},
    {DistanceJoint2D::kClassId, &GetDistanceJoint2DClassBinding, Joint2D::kClassId},
    {HingeJoint2D::kClassId, &GetHingeJoint2DClassBinding, Joint2D::kClassId},
    {SliderJoint2D::kClassId, &GetSliderJoint2DClassBinding, Joint2D::kClassId},
    {PhysicsMaterial2D::kClassId, nullptr, 0},
};

// The ids sit in a static array because GetPhysics2DModuleClassIds hands out a span over them.
// Each call fills in the same values again.
const int* ModuleClassIds()
{
    static int ids[std::size(kModuleClasses)] = {};
    for (size_t i = 0; i < std::size(kModuleClasses); ++i)
        ids[i] = kModuleClasses[i].classId;
    return ids;
}

// Registers the base before the class itself by recursion. For PolygonCollider2D it goes to
// PolygonColliderBase2D and then to Collider2D, whose row has no binding and so ends the
// recursion. An id can therefore reach RegisterClass more than once, through a derived class and
// through its own turn.
void RegisterModuleClass(int classId)
{
    for (const ModuleClass2D& entry : kModuleClasses)
    {
        if (entry.classId != classId || !entry.binding)
            continue;
        // Classes register in id order: the polygon collider (60) comes
        // before its base (69), which must be known first.
        RegisterModuleClass(entry.baseClassId);
        // A binding without a factory is registered as abstract, which is what the last argument
        // says.
        const ClassBinding binding = entry.binding();
        RegisterClass(binding.classId, entry.baseClassId, binding.name, binding.instanceSize, binding.factory,
                      binding.factory == nullptr);
    }
}
}  // namespace

// --- PhysicsMaterial2D ---

void PhysicsMaterial2D::Reset()
{
    NamedObject::Reset();
    friction = 0.4f;
    bounciness = 0.0f;
}

void PhysicsMaterial2D::CheckConsistency()
{
    NamedObject::CheckConsistency();
    // NaN fails both comparisons and becomes 0 as well.
    friction = friction > 0.0f ? std::min(friction, kMaxFriction) : 0.0f;
    bounciness = bounciness > 0.0f ? std::min(bounciness, 1.0f) : 0.0f;
}

// The one field list behind writing, reading, reference remapping and type trees. The order of the
// calls is the stored layout, so moving a line changes what existing data means.
template <class TransferFunction>
void PhysicsMaterial2D::Transfer(TransferFunction& transfer)
{
    TransferNamedObject(*this, transfer);
    transfer.Transfer(friction, "friction", kMetaFlagsField);
    transfer.Transfer(bounciness, "bounciness", kMetaFlagsField);
}

VORNA_INSTANTIATE_TRANSFER(PhysicsMaterial2D);

void PhysicsMaterial2D::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }
void PhysicsMaterial2D::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }
void PhysicsMaterial2D::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }
void PhysicsMaterial2D::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

// --- Physics2DSettings ---

Physics2DSettings::Physics2DSettings(int memoryLabel)
    : GlobalGameManager(memoryLabel), m_Gravity(kDefaultGravity), m_LayerCollisionMatrix(kLayerCount, kAllLayers)
{
}

void Physics2DSettings::Reset()
{
    GlobalGameManager::Reset();
    m_Gravity = kDefaultGravity;
    m_VelocityIterations = 8;
    m_PositionIterations = 3;
    m_LayerCollisionMatrix.assign(kLayerCount, kAllLayers);
}

// Box2D's solver gets at least one iteration of each kind, whatever the data held: 0 or -4 becomes
// 1.
void Physics2DSettings::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    m_VelocityIterations = std::max(m_VelocityIterations, 1);
    m_PositionIterations = std::max(m_PositionIterations, 1);
}

// Loading fills in m_Gravity without touching the world, which was created with the default
// gravity. Going through SetGravity brings the two together.
void Physics2DSettings::FinishLoad(int mode)
{
    GlobalGameManager::FinishLoad(mode);
    SetGravity(m_Gravity);
}

template <class TransferFunction>
void Physics2DSettings::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields.
    transfer.Transfer(m_Gravity, "m_Gravity", kMetaFlagsVector);
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    transfer.Transfer(m_VelocityIterations, "m_VelocityIterations");
    transfer.Transfer(m_PositionIterations, "m_PositionIterations");
    transfer.Transfer(m_RaycastsHitTriggers, "m_RaycastsHitTriggers");
    // The padding is part of the layout and keeps the array that follows aligned. Reading and
    // writing run this same line, so they agree on it.
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix");
}

VORNA_INSTANTIATE_TRANSFER(Physics2DSettings);

void Physics2DSettings::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }
void Physics2DSettings::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }
void Physics2DSettings::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }
void Physics2DSettings::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

// Stores the value even without a world, in which case nothing else happens.
void Physics2DSettings::SetGravity(const Vector2f& gravity)
{
    m_Gravity = gravity;
    b2World* world = GetPhysics2DWorld();
    if (!world)
        return;
    world->SetGravity(b2Vec2(gravity.x, gravity.y));
    // Box2D does not apply gravity to sleeping bodies, so they would hang in place after a change.
    // Dynamic bodies that gravity affects are woken; with zero gravity there is nothing new to
    // pull them, and sleepers are left alone.
    if (gravity.x == 0.0f && gravity.y == 0.0f)
        return;
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody && body->GetGravityScale() != 0.0f)
            body->SetAwake(true);
}

bool Physics2DSettings::GetLayerCollides(uint32_t a, uint32_t b) const
{
    // The size is checked as well as the layer count, because loaded data can bring a matrix with
    // fewer rows. A layer out of range collides with nothing.
    if (a >= uint32_t(kLayerCount) || b >= uint32_t(kLayerCount) || a >= m_LayerCollisionMatrix.size())
        return false;
    // Row a is a bit mask over the other layers. With a = 3, b = 5 and row 3 equal to 0xFFFFFFDF,
    // bit 5 is clear and the result is false. Only row a is read, so both orders agree only while
    // the matrix is symmetric.
    return (m_LayerCollisionMatrix[a] >> b & 1u) != 0;
}

// --- ContactFilter2D ---

bool ContactFilter2D::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    Collider2D* a = Box2DBridge::GetUserData<Collider2D>(fixtureA);
    Collider2D* b = Box2DBridge::GetUserData<Collider2D>(fixtureB);
    if (!a || !b || !a->GetEnabled() || !b->GetEnabled())
        return false;
    Vorna::GameObject* objectA = a->GetGameObject();
    Vorna::GameObject* objectB = b->GetGameObject();
    if (!objectA || !objectB)
        return false;
    const Physics2DSettings* settings = GetPhysics2DSettings();
    // Without settings there is no matrix to ask, so the layers do not restrict anything.
    if (!settings)
        return true;
    return settings->GetLayerCollides(objectA->GetLayer(), objectB->GetLayer());
}

// --- Physics2DManager ---

Physics2DManager::Physics2DManager()
{
    dynamic_array<int> ids;
    // The collider class ids are collected at construction, so the collider classes must be known
    // by then for SetNotifications to reach them.
    FindAllDerivedClasses(Collider2D::kClassId, ids, true);
    m_ColliderClassIds.assign(ids.begin(), ids.end());
}

Physics2DManager::~Physics2DManager()
{
    // Entries belong to their rigid bodies: only unlink them.
    while (m_Interpolations.next != &m_Interpolations)
        m_Interpolations.next->Unlink();
}

// Inserts right after m_Interpolations, the sentinel of a circular list. The old first entry must
// be read before the sentinel's next is overwritten. In an empty list the sentinel is its own
// neighbour, so the same four lines work without a special case. The entry must not be linked
// already.
void Physics2DManager::LinkInterpolation(RigidbodyInterpolation2D& entry)
{
    entry.previous = &m_Interpolations;
    entry.next = m_Interpolations.next;
    m_Interpolations.next->previous = &entry;
    m_Interpolations.next = &entry;
}

// Switches the transform-changed message per class, not per object, so while it is off no collider
// of any game object gets it. Each call that turns it off must be paired with one that turns it on
// again with the same includeRigidbody.
void Physics2DManager::SetNotifications(bool enabled, bool includeRigidbody)
{
    m_NotificationsEnabled = enabled;
    const int message = kOnTransformChanged.messageId;
    for (int classId : m_ColliderClassIds)
        SetClassReceivesMessage(classId, message, enabled);
    if (includeRigidbody)
        SetClassReceivesMessage(Rigidbody2D::kClassId, message, enabled);
}

void Physics2DManager::FixedUpdate()
{
    b2World* world = GetPhysics2DWorld();
    if (!world)
        return;
    for (RigidbodyInterpolation2D* entry = m_Interpolations.next; entry != &m_Interpolations; entry = entry->next)
    {
        // Clearing skip lets the entry take part in DynamicUpdate again. The pose must be taken
        // before Step, since it is the start point of the blend; only mode 1 needs it.
        entry->skip = 0;
        Rigidbody2D* rigidbody = entry->body;
        if (rigidbody && rigidbody->GetBody() && rigidbody->m_Interpolate == 1)
        {
            entry->position = CurrentBodyPosition(*rigidbody->GetBody(), TransformOf(*rigidbody));
            entry->rotation = CurrentBodyRotation(*rigidbody->GetBody());
        }
    }

    const TimeManager* time = GetTimeManager();
    const Physics2DSettings* settings = GetPhysics2DSettings();
    // The fallbacks match the defaults of Physics2DSettings::Reset: 8 velocity and 3 position
    // iterations.
    world->Step(time ? time->GetFixedDeltaTime() : 0.02f, settings ? settings->m_VelocityIterations : 8,
                settings ? settings->m_PositionIterations : 3);

    // The poses written below come from the bodies themselves, so the colliders are not told of
    // them as if someone had moved the Transform.
    SetNotifications(false, false);
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
    {
        Rigidbody2D* rigidbody = Box2DBridge::GetUserData<Rigidbody2D>(body);
        // The ground body has no user data and drops out here, along with static and sleeping
        // bodies.
        if (!rigidbody || body->GetType() == b2_staticBody || !body->IsAwake())
            continue;
        Transform* transform = TransformOf(*rigidbody);
        if (!transform)
            continue;
        Vector3f position;
        Quaternionf rotation;
        // Reading the pose first keeps what Box2D does not know: depth and any tilt about x or y.
        // A Transform at z = 5 with its body at (1, 2) ends at (1, 2, 5).
        transform->GetPositionAndRotation(position, rotation);
        position.x = body->GetPosition().x;
        position.y = body->GetPosition().y;
        // The usual 2D pose turns about z only: its x and y angles are 0
        // without the round trip through Euler angles.
        Vector3f euler(0, 0, 0);
        if (rotation.x != 0.0f || rotation.y != 0.0f)
            QuaternionToEuler(rotation, euler);
        euler.z = body->GetAngle();
        transform->SetPositionAndRotationSafe(position, EulerToQuaternion(euler));
    }
    SetNotifications(true, false);

    // Messages go out after the Transforms are written, so scripts see the poses of this step. The
    // earlier value is saved and put back, so a ban already set by a caller outlasts this call.
    const bool disallowed = IsDestroyImmediateDisallowed();
    SetDestroyImmediateDisallowed(true);
    GetCollisionListener2D().SendPendingMessages();
    SetDestroyImmediateDisallowed(disallowed);
}

void Physics2DManager::DynamicUpdate()
{
    // Display poses must not feed back into the physics, so here the rigid bodies are silenced
    // along with the colliders.
    SetNotifications(false, true);
    const TimeManager* time = GetTimeManager();
    if (time)
    {
        float elapsed = 0.0f;
        const float tc =
            ComputeInterpolationFraction(time->GetCurTime(), time->GetFixedTime(), time->GetFixedDeltaTime(), elapsed);
        for (RigidbodyInterpolation2D* entry = m_Interpolations.next; entry != &m_Interpolations;
             entry = entry->next)
        {
            Rigidbody2D* rigidbody = entry->body;
            // An entry with skip set keeps its Transform as it is until the next FixedUpdate
            // clears the flag.
            if (entry->skip || !rigidbody || rigidbody->m_Interpolate == 0)
                continue;
            b2Body* body = rigidbody->GetBody();
            Transform* transform = TransformOf(*rigidbody);
            if (!body || !body->IsAwake() || !transform)
                continue;
            const Vector3f current = CurrentBodyPosition(*body, transform);
            const Quaternionf currentRotation = CurrentBodyRotation(*body);
            if (rigidbody->m_Interpolate == 1)
            {
                // Mode 1 shows a pose between the last two steps and so lags behind the body. From
                // x = 1 to x = 2 with tc = 0.5 it shows 1.5.
                const Vector3f position = entry->position * (1.0f - tc) + current * tc;
                transform->SetPositionAndRotationSafe(position, Slerp(entry->rotation, currentRotation, tc));
            }
            else
            {
                // Other nonzero modes run ahead of the body along its velocity: x = 2 with v.x = 3
                // and 0.01 s elapsed gives 2.03. The rotation is not extrapolated.
                const b2Vec2& v = body->GetLinearVelocity();
                const Vector3f position(current.x + v.x * elapsed, current.y + v.y * elapsed, current.z);
                transform->SetPositionAndRotationSafe(position, currentRotation);
            }
        }
    }
    SetNotifications(true, true);
}

// Undoes the poses DynamicUpdate wrote for display, so that the Transforms match the bodies again.
// It sends no notification, because the bodies have not moved.
void Physics2DManager::ResetInterpolations()
{
    for (RigidbodyInterpolation2D* entry = m_Interpolations.next; entry != &m_Interpolations; entry = entry->next)
    {
        Rigidbody2D* rigidbody = entry->body;
        b2Body* body = rigidbody ? rigidbody->GetBody() : nullptr;
        Transform* transform = rigidbody ? TransformOf(*rigidbody) : nullptr;
        if (!body || !body->IsAwake() || !transform)
            continue;
        transform->SetPositionAndRotationWithoutNotification(CurrentBodyPosition(*body, transform),
                                                             CurrentBodyRotation(*body));
    }
}

// With now = 10.03, lastFixedTime = 10.02 and a step of 0.02, outElapsed is 0.01 and the result
// 0.5. The result is held between 0 and 1, and is 0 for a step of 0 or less, but outElapsed is not
// clamped.
float ComputeInterpolationFraction(double now, double lastFixedTime, float fixedStep, float& outElapsed)
{
    // Subtracted in double first: frame and step times grow without bound
    // and lose their fraction as floats long before their difference does.
    outElapsed = float(now - lastFixedTime);
    const float t = fixedStep > 0.0f ? outElapsed / fixedStep : 0.0f;
    return t > 0.0f ? std::min(t, 1.0f) : 0.0f;
}

// --- Module state ---

b2World* GetPhysics2DWorld()
{
    return State().world;
}

uint32_t GetPhysics2DWorldGeneration()
{
    return State().generation;
}

b2Body* GetPhysics2DGroundBody()
{
    return State().groundBody;
}

Physics2DManager* GetPhysics2DManager()
{
    return State().manager.get();
}

Physics2DSettings* GetPhysics2DSettings()
{
    return GetManagerByIndexTyped<Physics2DSettings>(kPhysics2DSettingsSlot);
}

CollisionListener2D& GetCollisionListener2D()
{
    return State().listener;
}

// Does nothing while a world exists, so a repeated call is harmless. The ground body has no user
// data, which is how loops over the bodies tell it from a Rigidbody2D's.
void InitializePhysics2DModule()
{
    Physics2DModuleState& state = State();
    if (state.world)
        return;
    state.manager = std::make_unique<Physics2DManager>();
    SetPhysics2DModule(state.manager.get());

    state.world = new b2World(b2Vec2(kDefaultGravity.x, kDefaultGravity.y));
    // Each new world gets another number, so a Box2D pointer stored along with it can be
    // recognised as belonging to an earlier world.
    ++state.generation;
    state.world->SetContactListener(&state.listener);
    state.world->SetContactFilter(&state.filter);

    b2BodyDef ground;
    ground.type = b2_staticBody;
    ground.position.Set(0.0f, 0.0f);
    ground.angle = 0.0f;
    ground.allowSleep = true;
    ground.awake = true;
    ground.fixedRotation = false;
    ground.bullet = false;
    Box2DBridge::SetActive(ground, true);
    Box2DBridge::SetUserData(ground, nullptr);
    ground.gravityScale = 1.0f;
    state.groundBody = state.world->CreateBody(&ground);

    PlayerLoopCallbacks& callbacks = GetPlayerLoopCallbacks();
    callbacks.Physics2DResetInterpolations = &HookResetInterpolations;
    callbacks.Physics2DFixedUpdate = &HookFixedUpdate;
    callbacks.Physics2DDynamicUpdate = &HookDynamicUpdate;
}

void CleanupPhysics2DModule()
{
    Physics2DModuleState& state = State();
    if (state.world)
    {
        // Box2D destroys the bodies, fixtures and joints with the world, and
        // reports no contact ends on the way: the records go with it.
        b2World* world = state.world;
        // The pointers are cleared before the delete, so code that asks for the world during or
        // after it gets null.
        state.world = nullptr;
        state.groundBody = nullptr;
        delete world;
    }
    state.listener.Clear();
    // The shared module pointer is cleared only if it still names this manager, and before the
    // manager is destroyed, so it is not left dangling.
    if (GetPhysics2DModule() == state.manager.get())
        SetPhysics2DModule(nullptr);
    state.manager.reset();
}

// --- Classes ---

std::span<const ClassBinding> GetPhysics2DClassBindings()
{
    // Static, because the returned span only points at the array. The world's lifetime hangs on
    // the settings row, whose callbacks create and destroy the module.
    static const ClassBinding bindings[] = {
        BindClass<Physics2DSettings>(&InitializeSettingsClass, nullptr, &CleanupSettingsClass),
        BindClass<PhysicsMaterial2D>(),
        BindClass<Rigidbody2D>(&InitializeRigidbody2DClass),
        // Abstract: no factory.
        ClassBinding{Collider2D::kClassId, Collider2D::kClassName, int(sizeof(Collider2D)), nullptr, nullptr, nullptr,
                     nullptr},
    };
    return bindings;
}

std::span<const int> GetPhysics2DModuleClassIds()
{
    return {ModuleClassIds(), std::size(kModuleClasses)};
}

// Only hands over callbacks; the registration itself happens when RegisterModuleClass is called
// with the id. Rows without a binding are skipped, as the engine's list covers them.
void RegisterPhysics2DModuleClasses()
{
    for (const ModuleClass2D& entry : kModuleClasses)
    {
        if (!entry.binding)
            continue;
        const ClassBinding binding = entry.binding();
        RegisterClassCallbacks(binding.classId, &RegisterModuleClass, binding.initialize, binding.postInitialize,
                               binding.cleanup);
    }
}

#pragma once
// The spine of the 2D physics module: the project's Physics2DSettings
// (manager-table slot 16), the PhysicsMaterial2D asset, the layer filter,
// and the Physics2DManager that the player loop drives through IPhysics2D.
//
// The module starts with the class set-up of Physics2DSettings and ends with
// its clean-up: the manager is published, one Box2D world is made with its
// contact listener and filter and a static ground body that every collider
// without a rigid body hangs on; the clean-up destroys the world with all its
// bodies and withdraws the manager.
//
// Main thread only. Box2D calls the listener and filter synchronously inside
// b2World::Step and while fixtures and bodies are destroyed.
#include <cstdint>
#include <span>
#include <vector>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics2D/Box2DBridge.h"
#include "Runtime/Player/ModuleInterfaces.h"

struct ClassBinding;
struct Ray;
struct RaycastHit2D;
class Collider2D;
class Rigidbody2D;
class CollisionListener2D;

/// Friction 0.4 and bounciness 0 by default; both clamped by the
/// consistency check.
class PhysicsMaterial2D : public NamedObject
{
    VORNA_OBJECT_CLASS(PhysicsMaterial2D, 62)
public:
    static constexpr float kMaxFriction = 100000.0f;

    explicit PhysicsMaterial2D(int memoryLabel) : NamedObject(memoryLabel) {}
    void Reset() override;
    void CheckConsistency() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    float friction = 0.4f;    // "friction"
    float bounciness = 0.0f;  // "bounciness"
};

class Physics2DSettings : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(Physics2DSettings, 19)
public:
    static constexpr int kLayerCount = 32;

    explicit Physics2DSettings(int memoryLabel);
    /// Iterations 8 and 3, gravity (0, -9.81), every layer with every layer;
    /// the default material and the triggers flag stay.
    void Reset() override;
    /// Each iteration count at least 1.
    void CheckConsistency() override;
    /// Applies the stored gravity to the world.
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Stores it and sets it on the world; any value but exactly (0, 0)
    /// wakes every dynamic body whose gravity scale is not 0.
    void SetGravity(const Vector2f& gravity);
    const Vector2f& GetGravity() const { return m_Gravity; }
    /// Whether layer a's entry has bit b (false for layers from 32 on).
    bool GetLayerCollides(uint32_t a, uint32_t b) const;

    Vector2f m_Gravity;                             // "m_Gravity"
    PPtr<PhysicsMaterial2D> m_DefaultMaterial;      // "m_DefaultMaterial"
    int32_t m_VelocityIterations = 8;               // "m_VelocityIterations"
    int32_t m_PositionIterations = 3;               // "m_PositionIterations"
    bool m_RaycastsHitTriggers = true;              // "m_RaycastsHitTriggers"
    std::vector<uint32_t> m_LayerCollisionMatrix;   // "m_LayerCollisionMatrix"
};

/// One interpolated rigid body's pose at the last fixed step. The list is
/// circular with the manager's head node; skip is set when the body was moved
/// from outside and cleared by each fixed step.
struct RigidbodyInterpolation2D
{
    RigidbodyInterpolation2D* next = this;
    RigidbodyInterpolation2D* previous = this;
    Vector3f position = Vector3f(0, 0, 0);
    Quaternionf rotation = Quaternionf::Identity();
    Rigidbody2D* body = nullptr;
    int skip = 1;

    void Unlink()
    {
        previous->next = next;
        next->previous = previous;
        next = previous = this;
    }
};

/// Decides by the colliders' enabled flags and the settings' layer matrix;
/// only the entry of fixture A's layer is read.
class ContactFilter2D : public b2ContactFilter
{
public:
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
};

class Physics2DManager final : public IPhysics2D
{
public:
    Physics2DManager();
    ~Physics2DManager() override;

    void FixedUpdate() override;
    void DynamicUpdate() override;
    void ResetInterpolations() override;
    _MonoObject* CreateManagedCollision2D(const Collision2D& record) override;

    bool NotificationsEnabled() const { return m_NotificationsEnabled; }
    /// Links the entry at the head of the list.
    void LinkInterpolation(RigidbodyInterpolation2D& entry);
    const std::vector<int>& GetColliderClassIds() const { return m_ColliderClassIds; }

    /// The queries of Physics2DQueries.h.
    size_t OverlapPointAll(const Vector2f& point, int layerMask, float minDepth, float maxDepth,
                           std::vector<Collider2D*>& out) const;
    size_t LinecastAll(const Vector2f& start, const Vector2f& end, int layerMask, float minDepth, float maxDepth,
                       std::vector<RaycastHit2D>& out) const;
    size_t GetRayIntersectionAll(const Ray& ray, float distance, int layerMask, std::vector<RaycastHit2D>& out) const;
    size_t GetRayIntersectionNonAlloc(const Ray& ray, float distance, int layerMask, RaycastHit2D* out,
                                      size_t capacity) const;

private:
    void SetNotifications(bool enabled, bool includeRigidbody);

    std::vector<int> m_ColliderClassIds;
    bool m_NotificationsEnabled = true;
    RigidbodyInterpolation2D m_Interpolations;  // the head node
};

/// The interpolation's share tc of the last fixed step, in [0, 1], and the
/// time since that step (outElapsed), from the frame time and the last
/// fixed step's time.
float ComputeInterpolationFraction(double now, double lastFixedTime, float fixedStep, float& outElapsed);

b2World* GetPhysics2DWorld();
/// Counts the module's start-ups: bodies and fixtures made under an earlier
/// world went with it and must not be handed to the current one.
uint32_t GetPhysics2DWorldGeneration();
b2Body* GetPhysics2DGroundBody();
Physics2DManager* GetPhysics2DManager();
/// The manager in slot 16; null when it is empty or another class.
Physics2DSettings* GetPhysics2DSettings();
CollisionListener2D& GetCollisionListener2D();

/// Module start-up and shutdown (the settings class's set-up and clean-up).
void InitializePhysics2DModule();
void CleanupPhysics2DModule();

/// The classes of the engine's list: the settings, the material, the rigid
/// body and the abstract collider, for AddEngineClassBindings.
std::span<const ClassBinding> GetPhysics2DClassBindings();
/// The module's classes in its registration order.
std::span<const int> GetPhysics2DModuleClassIds();
/// Registers the module's classes the engine's list leaves out (the box,
/// circle, edge and polygon colliders and the four joints) in the module's
/// order; tests call it between
/// RegisterAllClasses and InitializeAllClasses.
void RegisterPhysics2DModuleClasses();
/// The message handlers of the rigid body and collider classes; run by the
/// classes' set-up, and by tests that rebuild the message tables.
void RegisterPhysics2DMessageHandlers();

/// The managed record for the receiver the record's flipped flag names
/// (ManagedCollision2D.cpp); null without the managed classes.
_MonoObject* CreateManagedCollision2DObject(const Collision2D& record);

#pragma once
// PhysicsManager: the project's physics settings and the owner of the
// physics kit (class id 55, manager-table slot 9).
//
// The kit objects are process-wide and outlive the manager instance: the
// class set-up (InitializePhysics) creates the SDK, the main scene (stepped
// every fixed step, holding every active collider and body), the holding
// scene (never stepped; bodies of inactive game objects park their actors
// there) and the empty secondary-scene slots, and installs the player-loop
// entries; the class clean-up releases them. When the SDK cannot be made,
// every operation that needs the kit does nothing.
//
// Some settings are not fields: the kit keeps them as SDK parameters, and
// the transfer reads and writes them there (bounce threshold negated, sleep
// velocities squared).
//
// The fixed step, the pose write-back and interpolation are in
// PhysicsFixedStep.cpp; the report queues and their dispatch in
// PhysicsReports.cpp.
//
// Main thread only; the kit allocator may be called from any thread the kit
// runs on.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Kits/Physics/PhysicsCallbacks.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics/PhysicsList.h"
#include "Runtime/Physics/PhysicsReports.h"

struct ClassBinding;
struct Ray;
struct RaycastHit;
class Collider;
class Rigidbody;
class PhysicsTriggerQueue;
class PhysicsContactQueue;

/// The stored reference to the default material: a PPtr<PhysicMaterial> by
/// instance id (the material class comes with its own code).
struct PhysicMaterialReference
{
    int32_t instanceId = 0;
};

/// What the physic material class does for the manager; null entries do
/// nothing. Installed by that class's set-up.
struct PhysicMaterialHooks
{
    /// The material writes its values into kit material 0 of the main scene.
    void (*applyAsDefault)(Object& material, PhysicsMaterial& kitMaterial) = nullptr;
    /// Every loaded material saves its kit material and releases it.
    void (*saveAndReleaseAll)(PhysicsScene& scene) = nullptr;
    /// Every material saved by saveAndReleaseAll gets a new kit material.
    void (*recreateAll)(PhysicsScene& scene) = nullptr;
};
void SetPhysicMaterialHooks(const PhysicMaterialHooks& hooks);

/// One per interpolating or extrapolating body, owned by the body.
struct InterpolationRecord
{
    explicit InterpolationRecord(Rigidbody* owner) : node(this), body(owner) {}
    PhysicsListNode<InterpolationRecord> node;
    Vector3f previousPosition = Vector3f(0, 0, 0);
    Quaternionf previousRotation = Quaternionf::Identity();
    Rigidbody* body;
    /// Non-zero: leave the body's transform alone until the next fixed step.
    int skip = 1;
};

/// The kit's output stream: errors (but code 206), assertions and prints
/// into the engine log.
class ErrorStream final : public PhysicsOutputStream
{
public:
    void reportError(uint32_t code, const char* message, const char* file, int line) override;
    int reportAssertViolation(const char* message, const char* file, int line) override;
    void print(const char* message) override;
};

/// The kit allocator: the engine allocator, 16-byte aligned, under the
/// physics label.
class NovodexAllocator final : public PhysicsAllocator
{
public:
    void* allocate(size_t size, const char* file, int line) override;
    void* reallocate(void* block, size_t size) override;
    void release(void* block) override;
};

class PhysicsManager : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(PhysicsManager, 55)
public:
    static constexpr int kDepthBucketCount = 64;
    static constexpr int kLayerCount = 32;

    /// Initial values; with a kit SDK also the kit parameters, the default
    /// material, the report objects and the collider-class list.
    explicit PhysicsManager(int memoryLabel);
    /// Removes the report objects; unlinks every list.
    ~PhysicsManager() override;

    /// Gravity, layer matrix and (when the manager is in its slot) the
    /// default material, onto the main scene.
    void FinishLoad(int mode) override;
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& gravity);
    bool GetRaycastsHitTriggers() const { return m_RaycastsHitTriggers; }
    int GetSolverIterationCount() const { return m_SolverIterationCount; }
    const std::vector<uint32_t>& GetLayerCollisionMatrix() const { return m_LayerCollisionMatrix; }
    PhysicMaterialReference GetDefaultMaterialReference() const { return m_DefaultMaterial; }

    /// Whether shapes of the two colliders may touch; an error and no change
    /// when either has no shape. Lost when either shape is re-created.
    void IgnoreCollision(Collider& a, Collider& b, bool ignore);
    /// Files the record under depth (63 for deeper, with an error), at the
    /// end of that bucket.
    void AddToDepthBucket(int depth, PhysicsListNode<Rigidbody>& record);
    /// Switches "OnTransformChanged" for every collider class on or off.
    void SetColliderTransformMessagesEnabled(bool enabled);
    bool GetColliderTransformMessagesEnabled() const { return m_ColliderTransformMessagesEnabled; }
    const std::vector<int>& GetColliderClasses() const { return m_ColliderClasses; }

    // --- The fixed step (PhysicsFixedStep.cpp) ---
    void FixedUpdate();
    void RestorePoses();
    void InterpolatePoses();
    void StepPaused();
    void UpdateSecondaryScenes();
    void AddInterpolatedBody(InterpolationRecord& record) { m_InterpolatedBodies.Append(record.node); }
    PhysicsList<InterpolationRecord>& GetInterpolatedBodies() { return m_InterpolatedBodies; }
    PhysicsList<Rigidbody>& GetDepthBucket(int depth) { return m_DepthBuckets[depth]; }
    float GetSmoothedFrameTime() const { return m_SmoothedFrameTime; }

    // --- Reports (PhysicsReports.cpp) ---
    void SetupReports();
    void RemoveReports();
    void ProcessReports();
    std::vector<TriggerEventRecord>& GetTriggerQueue() { return m_TriggerQueue; }
    std::vector<Collision>& GetContactQueue() { return m_ContactQueue; }
    std::vector<JointBreakRecord>& GetJointBreakQueue() { return m_JointBreakQueue; }

    // --- Scene queries (PhysicsQueries.cpp) ---
    /// The closest hit along a unit ray within maxDistance (+infinity is the
    /// largest float) among shapes whose layer is in layerMask; triggers
    /// only when "m_RaycastsHitTriggers" was set at their creation.
    bool Raycast(const Ray& ray, float maxDistance, RaycastHit& outHit, int layerMask);
    /// The colliders whose shapes overlap the sphere. The list is the
    /// manager's: the next overlap query replaces it.
    const std::vector<Collider*>& OverlapSphere(const Vector3f& center, float radius, int layerMask);

    /// Re-creates the main scene after a level unload left it empty.
    void RecreateEmptyScene();

    // Settings (serialized fields)
    Vector3f m_Gravity = Vector3f(0.0f, -9.81f, 0.0f);  // "m_Gravity"
    bool m_RaycastsHitTriggers = true;                  // "m_RaycastsHitTriggers"
    PhysicMaterialReference m_DefaultMaterial;          // "m_DefaultMaterial"
    int32_t m_SolverIterationCount = 6;                 // "m_SolverIterationCount", 1..100
    std::vector<uint32_t> m_LayerCollisionMatrix;       // "m_LayerCollisionMatrix"

private:
    void ApplyDefaultMaterial();
    void ApplyLayerMatrix();

    bool m_ColliderTransformMessagesEnabled = true;
    Object* m_AppliedDefaultMaterial = nullptr;
    std::vector<TriggerEventRecord> m_TriggerQueue;
    std::vector<Collision> m_ContactQueue;
    std::vector<Collision> m_SpareContacts;
    std::vector<JointBreakRecord> m_JointBreakQueue;
    std::vector<int> m_ColliderClasses;
    std::vector<Collider*> m_OverlapResults;
    PhysicsList<InterpolationRecord> m_InterpolatedBodies;
    float m_SmoothedFrameTime = 0.0f;
    PhysicsList<Rigidbody> m_DepthBuckets[kDepthBucketCount];
    std::unique_ptr<PhysicsTriggerReport> m_TriggerReport;
    std::unique_ptr<PhysicsContactReport> m_ContactReport;
    std::unique_ptr<PhysicsUserNotify> m_UserNotify;
};

/// Manager-table slot 9; null before the global managers exist.
PhysicsManager* GetPhysicsManagerPtr();
PhysicsManager& GetPhysicsManager();

// --- The process-wide kit objects (null handles when absent) ---
PhysicsSDK* GetPhysicsSDK();
PhysicsScene GetMainScene();
PhysicsScene GetHoldingScene();
/// The secondary-scene slots (skinned cloth); null handles are empty slots.
std::vector<PhysicsScene>& GetSecondaryScenes();
/// True when the handle belongs to the live SDK (objects made before a
/// clean-up are never touched after it).
bool IsLiveKitHandle(const PhysicsHandle& handle);

/// Secondary-scene slots for a device of that many processors: 1 below 2,
/// else 4 per processor but at most 32.
int SecondarySceneSlotCount(int processorCount);
/// The contact-report events the main scene gives a pair of actor groups.
uint32_t ActorGroupPairFlags(int group0, int group1);
/// The actor group for a game object's supported-messages mask: 2 with
/// "OnCollisionStay", 1 with "OnCollisionEnter" or "OnCollisionExit", else 0.
uint16_t ContactReportGroupForMask(uint32_t mask);

/// The class set-up and clean-up (the class binding's callbacks).
void InitializePhysics();
void CleanupPhysics();
/// The kit has no cooking library of its own to start; tests put a failing
/// start here to see the set-up's message. Null restores the default.
void SetPhysicsCookingStart(bool (*start)(PhysicsSDK& sdk, PhysicsOutputStream& output));

/// The library's class bindings, for AddEngineClassBindings.
std::span<const ClassBinding> GetPhysicsClassBindings();
const ClassBinding& GetPhysicsManagerClassBinding();

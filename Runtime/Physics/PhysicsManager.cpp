/*
 * Builds and tears down the process-wide physics kit and carries the manager's settings into it.
 * InitializePhysics makes the SDK and its scenes and installs small entries that pass player-loop
 * calls on to the manager if there is one. The manager then writes its settings to the SDK or the
 * main scene on construction, on reading and in FinishLoad. All of this shares one PhysicsWorld,
 * whose main scene is replaced when a level unload leaves it empty, so scene handles should be
 * fetched anew and not kept. The SDK has to exist before the manager is constructed, because the
 * constructor otherwise skips its kit set-up.
 */
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicsManager.h"

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsMaterial.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/Joint.h"
#include "Runtime/Physics/PhysicsClothScenes.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics/SpringJoint.h"
#include "Runtime/Physics/WheelCollider.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Physics/PhysicMaterialReferenceTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"


namespace
{
using namespace PhysicsKit;

constexpr uint32_t kMetaFlagsVector3AndReference = 2048;
constexpr uint32_t kMetaFlagsMatrix = 1;
constexpr int kPhysicMaterialClassId = 134;
// A kit error code the manager never logs.
constexpr uint32_t kDroppedKitErrorCode = 206;
constexpr int kKitAlignment = 16;
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
constexpr int kMaximumSecondaryScenes = 32;
constexpr int kSecondaryScenesPerProcessor = 4;
constexpr float kSceneMaxTimeStep = 1.0f / 60.0f;
constexpr uint32_t kSceneMaxIterations = 8;
constexpr float kMainSceneMaxTimeStep = 1.0f;
constexpr Vector3f kDefaultGravity(0.0f, -9.81f, 0.0f);
// The contact events of actor groups 0, 1 and 2: none; start and end;
// start, end and continued touch.
constexpr uint32_t kGroupEvents[3] = {0, kNotifyOnStartTouch | kNotifyOnEndTouch,
                                      kNotifyOnStartTouch | kNotifyOnEndTouch | kNotifyOnTouch};
constexpr uint32_t kFrictionlessMaterialFlags = 16;
constexpr float kMinPenetrationForPenalty = 0.01f;
// Kit parameters the construction sets; their meaning is the kit's.
constexpr float kKept8Value = 1.0f;
constexpr float kKept73Value = 0.01f;
constexpr float kKept98Value = 0.0f;
// Written for the kit-held settings when there is no kit.
constexpr float kMinPenetrationWithoutKit = 1.0f;
// Bounds applied when the solver iteration count is read.
constexpr int kMinSolverIterations = 1;
constexpr int kMaxSolverIterations = 100;

bool DefaultCookingStart(PhysicsSDK&, PhysicsOutputStream&)
{
    // Cooking is part of the kit's SDK: there is nothing else to start.
    return true;
}

// The SDK is given the addresses of errorStream and allocator, so this struct must stay in place
// for as long as sdk is set.
struct PhysicsWorld
{
    std::unique_ptr<PhysicsSDK> sdk;
    PhysicsScene mainScene;
    PhysicsScene holdingScene;
    std::vector<PhysicsScene> secondaryScenes;
    ErrorStream errorStream;
    NovodexAllocator allocator;
    bool (*cookingStart)(PhysicsSDK&, PhysicsOutputStream&) = &DefaultCookingStart;
    PhysicMaterialHooks materialHooks;
};

// Never destroyed: a program that ends without the class clean-up must not
// release kit objects through an allocator that is already gone.
PhysicsWorld& World()
{
    static PhysicsWorld* world = new PhysicsWorld;
    return *world;
}

PhysicsSceneDesc SceneDescriptor()
{
    PhysicsSceneDesc desc;
    // The holding scene keeps this zero gravity and the timing below; CreateScenes overrides both
    // for the main scene.
    desc.gravity = {0, 0, 0};
    desc.maxTimestep = kSceneMaxTimeStep;
    desc.maxIterations = kSceneMaxIterations;
    return desc;
}

// Friction and restitution stay at the descriptor's own defaults; only the anisotropy direction
// and the flags are set.
PhysicsMaterialDesc ZeroMaterialDesc(uint32_t flags)
{
    PhysicsMaterialDesc desc;
    desc.dirOfAnisotropy = {1, 0, 0};
    desc.flags = flags;
    return desc;
}

// Needs a live SDK. The main-scene handle and the secondary slots are overwritten without being
// released, so a caller that re-creates them must release the old ones first, as
// RecreateEmptyScene does.
void CreateScenes()
{
    PhysicsWorld& world = World();
    const PhysicsSceneDesc desc = SceneDescriptor();
    // Kept when only the main scene is re-created, since actors of inactive objects may be parked
    // in it.
    if (world.holdingScene.isNull())
        world.holdingScene = world.sdk->createScene(desc);
    world.mainScene = world.sdk->createScene(desc);
    PhysicsScene& scene = world.mainScene;
    scene.setGravity(ToKit(kDefaultGravity));
    scene.setTiming(kMainSceneMaxTimeStep, kSceneMaxIterations, kTimeStepVariable);
    world.secondaryScenes.assign(size_t(SecondarySceneSlotCount(GetProcessorCount())), PhysicsScene{});
    // Both orders of each pair are written, nine calls in all; the flags are the same either way
    // because ActorGroupPairFlags combines them with a bitwise or.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            scene.setActorGroupPairFlags(uint16_t(i), uint16_t(j), ActorGroupPairFlags(i, j));
    // Lasts only until ApplyLayerMatrix, which writes the pair 3, 3 again from the stored matrix.
    scene.setGroupCollisionFlag(3, 3, false);
    // Made straight after the scene, so on a re-creation they precede the materials that the
    // recreateAll hook brings back.
    scene.createMaterial(ZeroMaterialDesc(0));
    scene.createMaterial(ZeroMaterialDesc(kFrictionlessMaterialFlags));
}

// Empties the slots but keeps their number. A released slot is set to null, so a second call finds
// nothing to release.
void ReleaseSecondaryScenes()
{
    PhysicsWorld& world = World();
    for (PhysicsScene& scene : world.secondaryScenes)
        if (!scene.isNull())
        {
            world.sdk->releaseScene(scene);
            scene = PhysicsScene{};
        }
}

// --- Player-loop entries ---

void PhysicsFixedUpdateEntry()
{
    // The loop holds plain function pointers, so each entry looks the manager up at call time and
    // does nothing while there is none.
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->FixedUpdate();
}
void PhysicsRestorePosesEntry()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->RestorePoses();
}
void PhysicsInterpolateEntry()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->InterpolatePoses();
}
void PhysicsStepPausedEntry()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->StepPaused();
}
void PhysicsSecondaryScenesEntry()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->UpdateSecondaryScenes();
    // Outside the test, so the wait happens even when there is no manager.
    WaitSecondaryScenes();
}
void PhysicsLevelUnloaded()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->RecreateEmptyScene();
}

void InitializeColliderClass()
{
    RegisterColliderMessageHandlers();
}
void InitializeRigidbodyClass()
{
    RegisterRigidbodyMessageHandlers();
}

constexpr ClassBinding kPhysicsManagerBinding =
    BindClass<PhysicsManager>(&InitializePhysics, nullptr, &CleanupPhysics);
}  // namespace

// --- Process-wide objects ---

PhysicsSDK* GetPhysicsSDK()
{
    // Null when creation failed and after CleanupPhysics; callers test it before they touch the
    // kit.
    return World().sdk.get();
}
PhysicsScene GetMainScene()
{
    // A copy of the handle: one kept across RecreateEmptyScene would still name the released
    // scene.
    return World().mainScene;
}
PhysicsScene GetHoldingScene()
{
    return World().holdingScene;
}
std::vector<PhysicsScene>& GetSecondaryScenes()
{
    return World().secondaryScenes;
}
bool IsLiveKitHandle(const PhysicsHandle& handle)
{
    PhysicsSDK* sdk = GetPhysicsSDK();
    // The SDK test has to come first, since the last comparison dereferences it.
    return sdk && !handle.isNull() && handle.core == &sdk->core();
}
void SetPhysicMaterialHooks(const PhysicMaterialHooks& hooks)
{
    World().materialHooks = hooks;
}
void SetPhysicsCookingStart(bool (*start)(PhysicsSDK&, PhysicsOutputStream&))
{
    // InitializePhysics calls the start once, so a replacement has to be set before that.
    World().cookingStart = start ? start : &DefaultCookingStart;
}

int SecondarySceneSlotCount(int processorCount)
{
    // One processor, or a count of zero or less, gives 1 slot; 2 give 8, 4 give 16, and from 8
    // processors on the result stays at 32.
    if (processorCount < 2)
        return 1;
    return std::min(kSecondaryScenesPerProcessor * processorCount, kMaximumSecondaryScenes);
}

uint32_t ActorGroupPairFlags(int group0, int group1)
{
    // The more demanding group decides: groups 0 and 2 together report start, end and continued
    // touch, while 0 and 0 report nothing. Both arguments must be 0 to 2, as the table is indexed
    // unchecked.
    return kGroupEvents[group0] | kGroupEvents[group1];
}

uint16_t ContactReportGroupForMask(uint32_t mask)
{
    // Tested first because group 2 also reports start and end; a mask with both kinds of message
    // must end up there.
    if (mask & kSupportsCollisionStay)
        return 2;
    if (mask & kSupportsCollisionEnterExit)
        return 1;
    return 0;
}

// --- Kit callbacks ---

void ErrorStream::reportError(uint32_t code, const char* message, const char* file, int line)
{
    if (code == kDroppedKitErrorCode)
        return;
    ReportLogMessage(message, 0, file ? file : "", line, kLogModeError);
}

int ErrorStream::reportAssertViolation(const char* message, const char* file, int line)
{
    ReportLogMessage(message, 0, file ? file : "", line, kLogModeAssert);
    // Tells the kit to carry on after the assertion is logged.
    return kAssertContinue;
}

void ErrorStream::print(const char* message)
{
    ReportLogMessage(message, 0, "", 0, kLogModeLog);
}

void* NovodexAllocator::allocate(size_t size, const char*, int)
{
    // The block's name and line are ignored. The label must match the one used in reallocate and
    // release.
    return GetMemoryManager().AllocateMemory(size, kKitAlignment, kMemPhysics);
}

void* NovodexAllocator::reallocate(void* block, size_t size)
{
    return GetMemoryManager().ReallocateMemory(block, size, kKitAlignment, kMemPhysics);
}

void NovodexAllocator::release(void* block)
{
    GetMemoryManager().FreeMemory(block, kMemPhysics);
}

// --- Class set-up and clean-up ---

void InitializePhysics()
{
    // Lets data stored under m_BounceTreshold load into m_BounceThreshold, the name that Transfer
    // uses.
    RegisterFieldRenaming("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");

    PhysicsWorld& world = World();
    world.sdk = PhysicsSDK::create(kInterfaceVersion, &world.allocator, &world.errorStream);
    // A failure is only logged. The module and the loop entries below are set up regardless, and
    // the manager's methods test for the SDK themselves.
    if (!world.sdk)
        LogError(kPhysicsCouldNotLoad);
    // A failed cooking start is logged too, but the SDK is kept and the scenes are still created.
    if (world.sdk && !world.cookingStart(*world.sdk, world.errorStream))
        LogError(kPhysicsCookingCouldNotLoad);
    if (world.sdk)
    {
        world.sdk->setParameter(kParamKept98, kKept98Value);
        CreateScenes();
        CreateControllerManager();
    }

    CreatePhysicsModule();

    PlayerLoopCallbacks& loop = GetPlayerLoopCallbacks();
    loop.PhysicsFixedUpdate = &PhysicsFixedUpdateEntry;
    loop.PhysicsResetInterpolatedPoses = &PhysicsRestorePosesEntry;
    loop.PhysicsInterpolateBodies = &PhysicsInterpolateEntry;
    loop.PhysicsZeroTimeStep = &PhysicsStepPausedEntry;
    loop.PhysicsUpdateSecondaryScenes = &PhysicsSecondaryScenesEntry;
    // Removing first leaves a single registration even if the set-up runs more than once.
    CallbackArrayRemove(kAfterSceneUnloaded, &PhysicsLevelUnloaded);
    CallbackArrayAdd(kAfterSceneUnloaded, &PhysicsLevelUnloaded);
}

void CleanupPhysics()
{
    // Taken off first, so that an unload can no longer bring a new main scene into being during
    // the clean-up.
    CallbackArrayRemove(kAfterSceneUnloaded, &PhysicsLevelUnloaded);
    // Ahead of the SDK test, because the module is created even when the SDK is not.
    DestroyPhysicsModule();
    PhysicsWorld& world = World();
    if (!world.sdk)
        return;
    // What lives in the scenes goes before them: materials, report objects and controllers first,
    // then the scenes, and the SDK last because it does the releasing.
    if (world.materialHooks.saveAndReleaseAll)
        world.materialHooks.saveAndReleaseAll(world.mainScene);
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->RemoveReports();
    ReleaseControllerManager();
    ReleaseSecondaryScenes();
    world.secondaryScenes.clear();
    world.sdk->releaseScene(world.mainScene);
    world.sdk->releaseScene(world.holdingScene);
    world.mainScene = PhysicsScene{};
    world.holdingScene = PhysicsScene{};
    world.sdk.reset();
}

// --- The manager ---

PhysicsManager* GetPhysicsManagerPtr()
{
    return GetManagerByIndexTyped<PhysicsManager>(kPhysicsManagerSlot);
}

PhysicsManager& GetPhysicsManager()
{
    // Dereferenced without a test: only for callers that know the manager exists.
    return *GetPhysicsManagerPtr();
}

PhysicsManager::PhysicsManager(int memoryLabel) : GlobalGameManager(memoryLabel)
{
    // One full mask per layer, so that all layers collide. It needs no kit and is therefore set
    // before the SDK test.
    m_LayerCollisionMatrix.assign(kLayerCount, kAllLayers);
    PhysicsSDK* sdk = GetPhysicsSDK();
    if (!sdk)
        return;
    sdk->setParameter(kParamCollisionMargin, kMinPenetrationForPenalty);
    sdk->setParameter(kParamKept8, kKept8Value);
    sdk->setParameter(kParamKept73, kKept73Value);
    ApplyDefaultMaterial();
    SetupReports();
    // Taken once, here: a collider class registered later would be missing from the list and would
    // go on receiving transform messages during the write-back.
    dynamic_array<int> classes;
    FindAllDerivedClasses(Collider::kClassId, classes, true);
    m_ColliderClasses.assign(classes.begin(), classes.end());
}

PhysicsManager::~PhysicsManager()
{
    RemoveReports();
    // The nodes belong to the bodies, which may outlive the manager; once unlinked they no longer
    // point at list heads inside it.
    m_InterpolatedBodies.Clear();
    for (PhysicsList<Rigidbody>& bucket : m_DepthBuckets)
        bucket.Clear();
}

void PhysicsManager::Reset()
{
    GlobalGameManager::Reset();
    PhysicsSDK* sdk = GetPhysicsSDK();
    // Without the SDK the fields keep their current values.
    if (!sdk)
        return;
    // Only the fields change here; gravity and layers reach the scene in FinishLoad.
    m_Gravity = kDefaultGravity;
    m_LayerCollisionMatrix.assign(kLayerCount, kAllLayers);
    m_SolverIterationCount = 6;
    sdk->setParameter(kParamCollisionMargin, kMinPenetrationForPenalty);
}

void PhysicsManager::FinishLoad(int mode)
{
    GlobalGameManager::FinishLoad(mode);
    if (!GetPhysicsSDK())
        return;
    World().mainScene.setGravity(ToKit(m_Gravity));
    ApplyLayerMatrix();
    if (GetManagerFromTable(kPhysicsManagerSlot))
        ApplyDefaultMaterial();
}

void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    // Stored even without a kit, so that GetGravity and a later write still see the value.
    m_Gravity = gravity;
    if (GetPhysicsSDK())
        World().mainScene.setGravity(ToKit(gravity));
}

void PhysicsManager::ApplyLayerMatrix()
{
    // Only the upper triangle is read: entry min(i, j) decides. A stored
    // matrix shorter than the layer count lets the missing layers collide
    // with everything, as the initial matrix does.
    PhysicsScene& scene = World().mainScene;
    for (int i = 0; i < kLayerCount; ++i)
    {
        const uint32_t entry = size_t(i) < m_LayerCollisionMatrix.size() ? m_LayerCollisionMatrix[size_t(i)]
                                                                          : kAllLayers;
        // Bit j of entry i decides the pair. If bit 5 of entry 2 is clear, layers 2 and 5 pass
        // through each other, whatever bit 2 of entry 5 says. Starting at j = i also covers a
        // layer against itself, 528 pairs in all.
        for (int j = i; j < kLayerCount; ++j)
            scene.setGroupCollisionFlag(uint32_t(i), uint32_t(j), ((entry >> j) & 1u) != 0);
    }
}

void PhysicsManager::ApplyDefaultMaterial()
{
    PhysicsWorld& world = World();
    Object* object = ResolveInstanceId(m_DefaultMaterial.instanceId);
    // A reference to an object of another class counts as no material.
    if (object && !IsDerivedFrom(object->GetClassId(), kPhysicMaterialClassId))
        object = nullptr;
    m_AppliedDefaultMaterial = object;
    // The kit's default material is overwritten in place, not replaced, so its index stays the
    // same.
    PhysicsMaterial kitMaterial = world.mainScene.getMaterialFromIndex(kDefaultMaterialIndex);
    if (object && world.materialHooks.applyAsDefault)
    {
        world.materialHooks.applyAsDefault(*object, kitMaterial);
        return;
    }
    // Reached when no material resolves and also when no hook is installed: medium friction and no
    // bounce.
    PhysicsMaterialDesc desc;
    desc.dynamicFriction = 0.6f;
    desc.staticFriction = 0.6f;
    desc.restitution = 0.0f;
    desc.dirOfAnisotropy = {1, 0, 0};
    kitMaterial.loadFromDesc(desc);
}

// One body serves reading, writing and the type tree. Kit-held settings are first fetched into
// locals, then transferred, and only on reading put back, so a value the transfer leaves untouched
// returns to the kit unchanged. The order of the calls is the order of the stored fields.
template <class TransferFunction>
void PhysicsManager::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields.
    constexpr bool reading = TransferFunction::kIsReading;
    PhysicsSDK* sdk = GetPhysicsSDK();
    const auto kitValue = [sdk](uint32_t parameter, float withoutKit) {
        return sdk ? sdk->getParameter(parameter) : withoutKit;
    };

    transfer.Transfer(m_Gravity, "m_Gravity", kMetaFlagsVector3AndReference);
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial", kMetaFlagsVector3AndReference);

    // Stored values are in plain units, the kit's are not: a kit threshold of -2 is stored as 2,
    // and a kit sleep value of 0.0225 as a velocity of 0.15. The writes below reverse both
    // conversions.
    float bounceThreshold = -kitValue(kParamBounceThreshold, kDefaultBounceThreshold);
    float sleepVelocity = std::sqrt(kitValue(kParamSleepLinearVelocitySquared, kDefaultSleepLinearVelocitySquared));
    float sleepAngularVelocity =
        std::sqrt(kitValue(kParamSleepAngularVelocitySquared, kDefaultSleepAngularVelocitySquared));
    float maxAngularVelocity = kitValue(kParamMaxAngularVelocity, kDefaultMaxAngularVelocity);
    float minPenetration = kitValue(kParamCollisionMargin, kMinPenetrationWithoutKit);
    transfer.Transfer(bounceThreshold, "m_BounceThreshold");
    transfer.Transfer(sleepVelocity, "m_SleepVelocity");
    transfer.Transfer(sleepAngularVelocity, "m_SleepAngularVelocity");
    transfer.Transfer(maxAngularVelocity, "m_MaxAngularVelocity");
    transfer.Transfer(minPenetration, "m_MinPenetrationForPenalty");
    if constexpr (reading)
        if (sdk)
        {
            sdk->setParameter(kParamBounceThreshold, -bounceThreshold);
            sdk->setParameter(kParamSleepLinearVelocitySquared, sleepVelocity * sleepVelocity);
            sdk->setParameter(kParamSleepAngularVelocitySquared, sleepAngularVelocity * sleepAngularVelocity);
            sdk->setParameter(kParamMaxAngularVelocity, maxAngularVelocity);
            sdk->setParameter(kParamCollisionMargin, minPenetration);
        }

    // Goes through a local so that an out-of-range value never reaches the field: on reading, 0
    // becomes 1 and 250 becomes 100. Without the SDK the field is left as it was.
    int32_t solverIterations = m_SolverIterationCount;
    transfer.Transfer(solverIterations, "m_SolverIterationCount");
    if constexpr (reading)
        if (sdk)
            m_SolverIterationCount = std::clamp(solverIterations, kMinSolverIterations, kMaxSolverIterations);

    transfer.Transfer(m_RaycastsHitTriggers, "m_RaycastsHitTriggers");
    // The flag before this is a bool; aligning puts the matrix that follows back on a boundary.
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", kMetaFlagsMatrix);
}

VORNA_INSTANTIATE_TRANSFER(PhysicsManager);

void PhysicsManager::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void PhysicsManager::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void PhysicsManager::TransferRemap(PPtrRemapTransfer& transfer)
{
    // The only field that refers to another object, so the only one a remap has to visit. Name and
    // flags match those in Transfer.
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial", kMetaFlagsVector3AndReference);
}
void PhysicsManager::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void PhysicsManager::IgnoreCollision(Collider& a, Collider& b, bool ignore)
{
    if (!GetPhysicsSDK())
        return;
    PhysicsShape shapeA = a.GetShape();
    PhysicsShape shapeB = b.GetShape();
    // Covers both a collider without a shape and a shape left over from a released SDK.
    if (!IsLiveKitHandle(shapeA) || !IsLiveKitHandle(shapeB))
    {
        LogError(kPhysicsIgnoreCollisionFailed);
        return;
    }
    // Passing 0 clears the pair's flags, which lets the two collide again.
    World().mainScene.setShapePairFlags(shapeA, shapeB, ignore ? kPairIgnore : 0);
}

void PhysicsManager::AddToDepthBucket(int depth, PhysicsListNode<Rigidbody>& record)
{
    // Depth 62 is filed silently; 63 and beyond share the last bucket and log an error, and a
    // negative depth goes to bucket 0. Within the shared bucket parents are no longer sure to come
    // before children. Append unlinks first, so filing a record again moves it.
    if (depth >= kDepthBucketCount - 1)
    {
        LogError(kPhysicsTooDeepHierarchy);
        depth = kDepthBucketCount - 1;
    }
    m_DepthBuckets[std::max(depth, 0)].Append(record);
}

void PhysicsManager::SetColliderTransformMessagesEnabled(bool enabled)
{
    for (int classId : m_ColliderClasses)
        SetClassReceivesMessage(classId, kOnTransformChanged.messageId, enabled);
    // A plain flag, not a count: after two calls with false, a single call with true switches the
    // messages back on.
    m_ColliderTransformMessagesEnabled = enabled;
}

void PhysicsManager::RecreateEmptyScene()
{
    PhysicsWorld& world = World();
    if (!world.sdk)
        return;
    PhysicsScene& scene = world.mainScene;
    // Anything that survived the unload keeps the scene alive, since its kit objects would be lost
    // with it.
    if (scene.getNbActors() != 0 || scene.getNbStaticShapes() != 0 || scene.getNbJoints() != 0)
        return;
    // The materials have to be saved while the old scene still exists; recreateAll below builds
    // them again in the new one.
    if (world.materialHooks.saveAndReleaseAll)
        world.materialHooks.saveAndReleaseAll(scene);
    RemoveReports();
    ReleaseSecondaryScenes();
    world.sdk->releaseScene(scene);
    // scene is a reference to the world's handle, so from here on it names the new scene.
    CreateScenes();
    SetupReports();
    if (world.materialHooks.recreateAll)
        world.materialHooks.recreateAll(world.mainScene);
    // The new scene starts with default gravity, layers and material; this puts the project's
    // settings back on it.
    FinishLoad(kFinishLoadCreatedFromCode);
}

// --- Bindings ---

const ClassBinding& GetPhysicsManagerClassBinding()
{
    return kPhysicsManagerBinding;
}

std::span<const ClassBinding> GetPhysicsClassBindings()
{
    // Static because the returned span only points at the array. Being local, it is filled on the
    // first call, when the other binding functions are called.
    static const ClassBinding bindings[] = {
        kPhysicsManagerBinding,
        // Abstract: no factory.
        ClassBinding{Collider::kClassId, Collider::kClassName, int(sizeof(Collider)), nullptr,
                     &InitializeColliderClass, nullptr, nullptr},
        BindClass<Rigidbody>(&InitializeRigidbodyClass),
        GetMeshColliderClassBinding(),
        GetBoxColliderClassBinding(),
        GetSphereColliderClassBinding(),
        GetCharacterControllerClassBinding(),
        GetWheelColliderClassBinding(),
        // Joints
        GetJointClassBinding(),
        GetSpringJointClassBinding(),
    };
    return bindings;
}

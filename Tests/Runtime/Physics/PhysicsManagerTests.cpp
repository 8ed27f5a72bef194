/*
 * Checks how the physics manager sets up the kit: its scenes, materials, parameters, layer matrix,
 * callbacks and error output. The manager's fields are the stored source of the settings and the
 * kit scene holds a copy. Tests therefore change a field, call FinishLoad, Reset or a scene
 * rebuild, and read the scene back. The later tests take the SDK down and start it again with a
 * forced failure, which needs the manager, the SDK and the start hook handled in a fixed order.
 * The last ones check which physics classes are registered by the module and which by the player.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Kits/Physics/PhysicsMaterial.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace PhysicsKit;

// With one processor or none there is a single slot. From two on there are four per processor, up
// to 32: three give 12, while eight and nine both give 32.
TEST(PhysicsManagerSceneSetup, SecondarySlotsFollowTheProcessorCount)
{
    const struct
    {
        int processors, slots;
    } cases[] = {{0, 1}, {1, 1}, {2, 8}, {3, 12}, {8, 32}, {9, 32}, {16, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(SecondarySceneSlotCount(c.processors), c.slots) << c.processors << " processors";
}

// Group 2 includes what group 1 reports, so a mask with both the stay and the enter/exit bits
// gives 2. The velocity bit has no part in contacts and gives 0.
TEST(PhysicsManagerSceneSetup, ContactGroupsFollowTheCollisionMessages)
{
    const struct
    {
        uint32_t mask;
        uint16_t group;
    } cases[] = {{0, 0}, {kSupportsCollisionStay, 2}, {kSupportsCollisionEnterExit, 1},
                 {kSupportsCollisionStay | kSupportsCollisionEnterExit, 2}, {kSupportsVelocityChange, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ContactReportGroupForMask(c.mask), c.group) << c.mask;
}

class PhysicsManagerTest : public PhysicsWorldTest
{
};

TEST_F(PhysicsManagerTest, TheMainSceneIsSetUpForTheSteps)
{
    PhysicsScene scene = Main();
    ASSERT_FALSE(scene.isNull());
    ASSERT_FALSE(GetHoldingScene().isNull());
    EXPECT_FALSE(scene == GetHoldingScene());
    // Each simulate advances exactly the time it is given.
    float maxTimestep = 0;
    uint32_t iterations = 0, method = 0;
    scene.getTiming(maxTimestep, iterations, method);
    // The limit of 1 s lies well above a fixed step, and the variable method keeps the kit from
    // splitting or carrying over time.
    EXPECT_EQ(maxTimestep, 1.0f);
    EXPECT_EQ(iterations, 8u);
    EXPECT_EQ(method, kTimeStepVariable);
    // The list has its full size from the start and its entries are null, so code that uses a slot
    // must check it first.
    EXPECT_EQ(GetSecondaryScenes().size(), size_t(SecondarySceneSlotCount(GetProcessorCount())));
    for (const PhysicsScene& slot : GetSecondaryScenes())
        EXPECT_TRUE(slot.isNull());

    // Actor groups 0, 1, 2 report nothing; start and end; start, end and touch.
    const uint32_t events[3] = {0, 6, 14};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(scene.getActorGroupPairFlags(uint16_t(i), uint16_t(j)), events[i] | events[j]) << i << "," << j;

    // Gravity of the manager; every layer collides with every other.
    const PhysicsVec3 gravity = scene.getGravity();
    EXPECT_FLOAT_EQ(gravity.y, -9.81f);
    EXPECT_TRUE(scene.getGroupCollisionFlag(3, 3));
    EXPECT_TRUE(scene.getGroupCollisionFlag(0, 31));
}

TEST_F(PhysicsManagerTest, KitMaterialsZeroToTwo)
{
    PhysicsScene scene = Main();
    PhysicsMaterialDesc desc;
    // No "m_DefaultMaterial": friction 0.6 / 0.6, no bounce.
    scene.getMaterialFromIndex(0).saveToDesc(desc);
    EXPECT_FLOAT_EQ(desc.dynamicFriction, 0.6f);
    EXPECT_FLOAT_EQ(desc.staticFriction, 0.6f);
    EXPECT_EQ(desc.restitution, 0.0f);
    EXPECT_EQ(desc.dirOfAnisotropy.x, 1.0f);
    // Indexed by material number, so the entry for material 0 is not read in the loop below.
    const uint32_t flags[3] = {0, 0, 16};
    for (uint16_t index : {uint16_t(1), uint16_t(2)})
    {
        PhysicsMaterial material = scene.getMaterialFromIndex(index);
        ASSERT_FALSE(material.isNull()) << index;
        material.saveToDesc(desc);
        EXPECT_EQ(desc.dynamicFriction, 0.0f);
        EXPECT_EQ(desc.staticFriction, 0.0f);
        EXPECT_EQ(desc.restitution, 0.0f);
        EXPECT_EQ(desc.dynamicFrictionV, 0.0f);
        EXPECT_EQ(desc.staticFrictionV, 0.0f);
        EXPECT_EQ(desc.flags, flags[index]) << index;
    }
}

// These values are global to the SDK and not tied to a scene, so they are read from the SDK
// itself.
TEST_F(PhysicsManagerTest, ConstructionSetsTheKitParametersAndTheColliderClasses)
{
    EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(kParamCollisionMargin), 0.01f);
    EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(kParamKept8), 1.0f);
    EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(kParamKept73), 0.01f);
    // The abstract base is not listed; the linked box class is.
    const std::vector<int>& classes = Manager().GetColliderClasses();
    EXPECT_EQ(std::count(classes.begin(), classes.end(), Collider::kClassId), 0);
    EXPECT_EQ(std::count(classes.begin(), classes.end(), TestBoxCollider::kClassId), 1);
    EXPECT_NE(Main().getUserTriggerReport(), nullptr);
    EXPECT_NE(Main().getUserContactReport(), nullptr);
}

TEST_F(PhysicsManagerTest, ResetRestoresGravityMatrixAndSolverIterations)
{
    Manager().m_Gravity = Vector3f(1, 2, 3);
    // Three entries are fewer than the 32 layers, so the check after Reset covers the length of
    // the matrix as well as its bits.
    Manager().m_LayerCollisionMatrix.assign(3, 7u);
    Manager().m_SolverIterationCount = 40;
    Manager().m_RaycastsHitTriggers = false;
    GetPhysicsSDK()->setParameter(kParamCollisionMargin, 0.5f);
    Manager().Reset();
    EXPECT_EQ(Manager().m_Gravity.y, -9.81f);
    EXPECT_EQ(Manager().m_LayerCollisionMatrix, std::vector<uint32_t>(32, 0xFFFFFFFFu));
    EXPECT_EQ(Manager().m_SolverIterationCount, 6);
    EXPECT_FALSE(Manager().m_RaycastsHitTriggers);  // kept
    EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(kParamCollisionMargin), 0.01f);
}

// For layers i and j the bit of the higher layer in the entry of the lower one decides, and it
// holds for both directions.
TEST_F(PhysicsManagerTest, TheLayerMatrixReadsOnlyTheUpperTriangle)
{
    std::vector<uint32_t> matrix(32, 0xFFFFFFFFu);
    matrix[0] &= ~(1u << 5);  // entry 0 says layers 0 and 5 do not collide
    matrix[5] |= 1u;          // entry 5 says they do: it is never read
    matrix[7] &= ~(1u << 2);  // below the diagonal: never read either
    Manager().m_LayerCollisionMatrix = matrix;
    // Changing the field does not touch the scene. FinishLoad transfers the matrix.
    Manager().FinishLoad(kFinishLoadLoaded);
    EXPECT_FALSE(Main().getGroupCollisionFlag(0, 5));
    EXPECT_FALSE(Main().getGroupCollisionFlag(5, 0));
    // The pair 2 and 7 is read from bit 7 of entry 2, which is still set. The cleared bit 2 of
    // entry 7 has no effect.
    EXPECT_TRUE(Main().getGroupCollisionFlag(2, 7));
    EXPECT_TRUE(Main().getGroupCollisionFlag(0, 4));
}

TEST_F(PhysicsManagerTest, AShortStoredMatrixLetsTheMissingLayersCollide)
{
    // Bit 0 of entry 0 is clear, which stops layer 0 from colliding with itself: the diagonal
    // counts as part of the upper triangle. Entries 2 to 31 are missing and are taken as all ones.
    Manager().m_LayerCollisionMatrix = {0xFFFFFFFEu, 0xFFFFFFFFu};
    Manager().FinishLoad(kFinishLoadLoaded);
    EXPECT_FALSE(Main().getGroupCollisionFlag(0, 0));
    EXPECT_TRUE(Main().getGroupCollisionFlag(20, 31));
}

TEST_F(PhysicsManagerTest, IgnoreCollisionNeedsBothShapes)
{
    Vorna::GameObject* a = MakeObject("a");
    Vorna::GameObject* b = MakeObject("b", Vector3f(0, 3, 0));
    // The object is inactive, so its collider never gets a shape. That is the case IgnoreCollision
    // has to refuse.
    Vorna::GameObject* off = MakeObject("off", Vector3f(0, 6, 0), Quaternionf::Identity(), nullptr, false);
    TestBoxCollider* boxA = AddBox(*a);
    TestBoxCollider* boxB = AddBox(*b);
    TestBoxCollider* boxOff = AddBox(*off);
    ASSERT_TRUE(boxA->HasShape() && boxB->HasShape());
    ASSERT_FALSE(boxOff->HasShape());

    PhysicsShape shapeA = boxA->GetShape(), shapeB = boxB->GetShape();
    Manager().IgnoreCollision(*boxA, *boxB, true);
    EXPECT_EQ(Main().getShapePairFlags(shapeA, shapeB), kPairIgnore);
    Manager().IgnoreCollision(*boxA, *boxB, false);
    EXPECT_EQ(Main().getShapePairFlags(shapeA, shapeB), 0u);

    LogCapture log;
    Manager().IgnoreCollision(*boxA, *boxOff, true);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, kPhysicsIgnoreCollisionFailed);
    EXPECT_EQ(std::string(kPhysicsIgnoreCollisionFailed),
              "Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision");
    // The refused call must not alter other pairs, so the flags of the first two boxes are read
    // again.
    EXPECT_EQ(Main().getShapePairFlags(shapeA, shapeB), 0u);

    // The setting belongs to the two shapes: a re-created shape forgets it.
    Manager().IgnoreCollision(*boxA, *boxB, true);
    // Switching the collider off and on drops its shape and makes a new one. The old handle in
    // shapeB must not be used afterwards, so the new one is fetched.
    boxB->SetEnabled(false);
    boxB->SetEnabled(true);
    PhysicsShape remade = boxB->GetShape();
    EXPECT_EQ(Main().getShapePairFlags(shapeA, remade), 0u);
}

// The switch works on collider classes and not on single colliders. The Rigidbody class keeps its
// messages, as it is not in the manager's list.
TEST_F(PhysicsManagerTest, ColliderTransformMessagesSwitchForEveryColliderClass)
{
    Manager().SetColliderTransformMessagesEnabled(false);
    EXPECT_FALSE(Manager().GetColliderTransformMessagesEnabled());
    EXPECT_FALSE(ClassReceivesMessage(TestBoxCollider::kClassId, kOnTransformChanged.messageId));
    EXPECT_TRUE(ClassReceivesMessage(Rigidbody::kClassId, kOnTransformChanged.messageId));
    Manager().SetColliderTransformMessagesEnabled(true);
    EXPECT_TRUE(ClassReceivesMessage(TestBoxCollider::kClassId, kOnTransformChanged.messageId));
}

TEST_F(PhysicsManagerTest, ALevelUnloadThatEmptiesTheSceneRecreatesIt)
{
    // Gravity and matrix differ from the defaults and were not passed to the old scene. Finding
    // them in the new one shows that a rebuild reads the manager's fields.
    Manager().m_Gravity = Vector3f(0, -3, 0);
    Manager().m_LayerCollisionMatrix[1] &= ~(1u << 4);
    const PhysicsScene before = Main();
    const PhysicsScene holding = GetHoldingScene();

    // A static collider keeps the scene.
    Vorna::GameObject* ground = MakeObject("ground");
    AddBox(*ground);
    CallbackArrayInvoke(kAfterSceneUnloaded);
    EXPECT_TRUE(Main() == before);

    // Component 1 is the collider. Its object stays alive, so what counts for the rebuild is an
    // empty kit scene and not an empty level.
    DestroySingleObject(ground->GetComponentAt(1));
    ASSERT_EQ(Main().getNbStaticShapes(), 0u);
    CallbackArrayInvoke(kAfterSceneUnloaded);
    PhysicsScene after = Main();
    // Scene handles kept from before the unload no longer name the main scene and must be fetched
    // again. The holding scene stays the same.
    EXPECT_FALSE(after == before);
    EXPECT_TRUE(GetHoldingScene() == holding);
    EXPECT_NE(after.getUserTriggerReport(), nullptr);
    EXPECT_NE(after.getUserContactReport(), nullptr);
    EXPECT_EQ(after.getGravity().y, -3.0f);
    EXPECT_FALSE(after.getGroupCollisionFlag(1, 4));
    PhysicsMaterialDesc desc;
    after.getMaterialFromIndex(0).saveToDesc(desc);
    EXPECT_FLOAT_EQ(desc.dynamicFriction, 0.6f);
    after.getMaterialFromIndex(2).saveToDesc(desc);
    EXPECT_EQ(desc.flags, 16u);

    // The new scene reports: a trigger over a body reaches its script.
    Vorna::GameObject* zone = MakeObject("zone");
    AddBox(*zone, Vector3f(4, 4, 4), Vector3f(0, 0, 0), true);
    MessageRecorder* recorder = AddRecorder(*zone, 0);
    Vorna::GameObject* crate = MakeObject("crate");
    AddBody(*crate, 1.0f, false);
    AddBox(*crate);
    FixedSteps(1);
    EXPECT_EQ(recorder->received, std::vector<std::string>{"OnTriggerEnter crate"});
}

TEST_F(PhysicsManagerTest, ErrorStreamDropsCode206AndLogsTheRest)
{
    ErrorStream stream;
    LogCapture log;
    stream.reportError(206, "dropped", "kit.cpp", 10);
    EXPECT_TRUE(log.Entries().empty());
    stream.reportError(kErrorInvalidParameter, "bad value", "kit.cpp", 12);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "bad value");
    EXPECT_EQ(log.Entries()[0].type, LogType_Error);
    EXPECT_NE(log.ConsoleText().find("kit.cpp"), std::string::npos);
    // The return value tells the kit to carry on after a failed assertion, so the report is logged
    // without stopping the program.
    EXPECT_EQ(stream.reportAssertViolation("check", "kit.cpp", 13), kAssertContinue);
    EXPECT_EQ(log.Entries().back().type, LogType_Assert);
    stream.print("hello");
    EXPECT_EQ(log.Entries().back().type, LogType_Log);
}

TEST_F(PhysicsManagerTest, ADepthOf63OrMoreGoesToTheLastBucketWithTheError)
{
    const struct
    {
        int depth, bucket;
        bool error;
    } cases[] = {{0, 0, false}, {62, 62, false}, {63, 63, true}, {64, 63, true}, {500, 63, true}};
    for (const auto& c : cases)
    {
        // The record lives for one round and leaves its bucket when it is destroyed. That is why
        // bucket 63 holds one entry in each of the last three cases.
        PhysicsListNode<Rigidbody> record;
        LogCapture log;
        Manager().AddToDepthBucket(c.depth, record);
        EXPECT_EQ(Manager().GetDepthBucket(c.bucket).Count(), 1) << c.depth;
        EXPECT_EQ(log.Count(kPhysicsTooDeepHierarchy), c.error ? 1 : 0) << c.depth;
    }
    EXPECT_EQ(std::string(kPhysicsTooDeepHierarchy),
              "Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange");
}

TEST_F(PhysicsManagerTest, TheSetUpInstallsTheLoopEntriesAndTheUnloadCallback)
{
    const PlayerLoopCallbacks& loop = GetPlayerLoopCallbacks();
    EXPECT_NE(loop.PhysicsFixedUpdate, nullptr);
    EXPECT_NE(loop.PhysicsResetInterpolatedPoses, nullptr);
    EXPECT_NE(loop.PhysicsInterpolateBodies, nullptr);
    EXPECT_NE(loop.PhysicsZeroTimeStep, nullptr);
    EXPECT_NE(loop.PhysicsUpdateSecondaryScenes, nullptr);
    // A second registration would run the unload check twice, so the count must be exactly one.
    EXPECT_EQ(GetGlobalCallbacks().Count(kAfterSceneUnloaded), 1);
}

namespace
{
// A stream for an SDK made by the test itself. It drops all output, so none of it appears in the
// captured log.
class SilentStream : public PhysicsOutputStream
{
public:
    void reportError(uint32_t, const char*, const char*, int) override {}
    int reportAssertViolation(const char*, const char*, int) override { return 0; }
    void print(const char*) override {}
};

// Stands in for the cooking start and reports failure. It ignores its arguments, so the SDK itself
// is left as it was.
bool FailingCookingStart(PhysicsSDK&, PhysicsOutputStream&)
{
    return false;
}
}  // namespace

// Brings the set-up to a failed start and then calls the manager's operations. Each must return
// quietly, without moving anything or writing to the log.
TEST_F(PhysicsManagerTest, WithoutAnSDKEveryOperationDoesNothing)
{
    Vorna::GameObject* a = MakeObject("a");
    TestBoxCollider* boxA = AddBox(*a);
    // The collider's shape belongs to the kit scene, so it is destroyed before the SDK goes away.
    DestroySingleObject(boxA);
    MakeManager();
    CleanupPhysics();
    // The kit allows one SDK at a time: one held here makes the set-up fail.
    SilentStream silent;
    // Created with the silent stream, which is declared first and therefore outlives it.
    std::unique_ptr<PhysicsSDK> other = PhysicsSDK::create(kInterfaceVersion, nullptr, &silent);
    ASSERT_NE(other, nullptr);
    {
        LogCapture log;
        InitializePhysics();
        // The kit says why (through the manager's output stream), then the
        // manager's own line.
        ASSERT_FALSE(log.Entries().empty());
        EXPECT_EQ(log.Entries().back().message, "Couldn't load physics");
        EXPECT_EQ(log.Count("Couldn't load physics"), 1);
    }
    EXPECT_EQ(GetPhysicsSDK(), nullptr);
    EXPECT_TRUE(GetMainScene().isNull());

    LogCapture log;
    MakeManager();
    Vorna::GameObject* b = MakeObject("b", Vector3f(0, 5, 0));
    Rigidbody* body = AddBody(*b);
    TestBoxCollider* box = AddBox(*b);
    EXPECT_FALSE(body->HasActor());
    EXPECT_FALSE(box->HasShape());
    Manager().FixedUpdate();
    Manager().StepPaused();
    Manager().InterpolatePoses();
    // The same box without a shape is passed twice. With an SDK, a missing shape is reported, but
    // here the call must end before that check.
    Manager().IgnoreCollision(*box, *box, true);
    Manager().RecreateEmptyScene();
    EXPECT_EQ(b->GetTransform()->GetPosition().y, 5.0f);
    EXPECT_TRUE(log.Entries().empty());
    // Released before the fixture tears down, so that this SDK no longer blocks the creation of
    // another.
    other.reset();
}

TEST_F(PhysicsManagerTest, AFailedCookingStartLogsWithATrailingBlankAndKeepsTheSDK)
{
    MakeManager();
    // The slot is emptied before the manager is destroyed, so that it never holds a pointer to a
    // deleted object.
    SetManagerByIndex(kPhysicsManagerSlot, nullptr);
    DestroySingleObject(m_Manager);
    m_Manager = nullptr;
    CleanupPhysics();
    // The hook must be in place before InitializePhysics, which calls it during the start.
    SetPhysicsCookingStart(&FailingCookingStart);
    {
        LogCapture log;
        InitializePhysics();
        ASSERT_EQ(log.Entries().size(), 1u);
        // The trailing blank is the one difference from the line logged when no SDK can be made,
        // so it tells the two failures apart.
        EXPECT_EQ(log.Entries()[0].message, "Couldn't load physics ");
    }
    // The hook is global and would otherwise make later starts fail too.
    SetPhysicsCookingStart(nullptr);
    // Cooking is treated as optional here: its failure is logged, but the SDK and the main scene
    // remain usable.
    EXPECT_NE(GetPhysicsSDK(), nullptr);
    EXPECT_FALSE(GetMainScene().isNull());
    MakeManager();
}

TEST_F(PhysicsManagerTest, TheKitAllocatorHandsOutAlignedBlocksThatKeepTheirBytes)
{
    NovodexAllocator allocator;
    for (size_t size : {size_t(1), size_t(24), size_t(4096), size_t(100000)})
    {
        auto* block = static_cast<uint8_t*>(allocator.allocate(size, "kit.cpp", 1));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        // Multiplying by 7 gives a pattern that repeats after 256 bytes, so a block copied with a
        // small shift would be noticed. Byte 37, for example, holds 259 - 256 = 3.
        for (size_t i = 0; i < size; ++i)
            block[i] = uint8_t(i * 7);
        // The new size exceeds the old one for every row: 1 becomes 18 and 24 becomes 64. The old
        // pointer is not used after this call, and the one returned is released.
        auto* grown = static_cast<uint8_t*>(allocator.reallocate(block, size * 2 + 16));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 16, 0u);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(grown[i], uint8_t(i * 7)) << size;
        allocator.release(grown);
    }
}

// Repeats the bucket limit with real objects, so the depth comes from the hierarchy. The chain has
// 65 levels, numbered 0 to 64.
TEST_F(PhysicsManagerTest, ABodyNestedTooDeepIsFiledLastWithTheError)
{
    Vorna::GameObject* parent = nullptr;
    std::vector<Vorna::GameObject*> chain;
    for (int depth = 0; depth <= 64; ++depth)
    {
        parent = MakeObject("level" + std::to_string(depth), Vector3f(0, 0, 0), Quaternionf::Identity(), parent);
        chain.push_back(parent);
    }
    {
        LogCapture log;
        // Level 62 is the deepest that still gets its own bucket without the message.
        AddBody(*chain[62], 1.0f, false);
        EXPECT_EQ(log.Count(kPhysicsTooDeepHierarchy), 0);
    }
    LogCapture log;
    AddBody(*chain[64], 1.0f, false);
    EXPECT_EQ(log.Count(kPhysicsTooDeepHierarchy), 1);
    EXPECT_EQ(Manager().GetDepthBucket(62).Count(), 1);
    // Level 64 shares the last bucket, which is where deeper bodies go, so their order among each
    // other is no longer given by depth.
    EXPECT_EQ(Manager().GetDepthBucket(63).Count(), 1);
}

namespace
{
// Each class must have its number, name and direct base, and must be creatable. A wrong base would
// also change what IsDerivedFrom answers for it.
TEST_F(PhysicsManagerTest, TheModulesOwnClassesComeThroughItsInitialiser)
{
    const struct
    {
        int classId;
        const char* name;
        int baseClassId;
    } classes[] = {{75, "ConstantForce", 8}, {134, "PhysicMaterial", 130}, {136, "CapsuleCollider", 56},
                   {140, "RaycastCollider", 56}, {65, "BoxCollider", 56}, {135, "SphereCollider", 56}};
    for (const auto& c : classes)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ClassIdToName(c.classId), c.name);
        EXPECT_TRUE(IsDerivedFrom(c.classId, c.baseClassId));
        EXPECT_EQ(GetBaseClassId(c.classId), c.baseClassId);
        Object* object = CreateObjectFromCode(c.classId, 0, kMemBaseObject, 0);
        ASSERT_NE(object, nullptr);
        DestroySingleObject(object);
    }
    // The new collider classes receive the transform messages the manager
    // switches.
    const std::vector<int>& colliders = Manager().GetColliderClasses();
    // A count of one rules out both a missing class and a double entry, which would have the
    // message switch handle the class twice.
    for (int id : {65, 135, 136, 140})
        EXPECT_EQ(std::count(colliders.begin(), colliders.end(), id), 1) << id;
    // The module is published while the classes are set up.
    ASSERT_NE(GetPhysicsModule(), nullptr);
    Collision record;
    // The module must answer with null and not fail when there is no managed runtime to create the
    // object in.
    EXPECT_EQ(GetPhysicsModule()->CreateManagedCollision(record), nullptr) << "no managed runtime here";
    EXPECT_EQ(GetPhysicsModuleHooks().first, &RegisterPhysicsModuleClasses);
}

// Uses the harness without the physics fixture, so the module's initialiser is not run by it. Box
// and sphere, 65 and 135, are in the player's own list, while 75, 134, 136 and 140 are not.
TEST(PhysicsModuleClasses, ThePlayersRegistryHoldsOnlyTheListedOnes)
{
    PlayerLoopHarness harness;
    for (int id : {75, 134, 136, 140})
        EXPECT_FALSE(IsClassRegistered(id)) << id;
    for (int id : {54, 55, 56, 65, 135})
        EXPECT_TRUE(IsClassRegistered(id)) << id;
}
}  // namespace

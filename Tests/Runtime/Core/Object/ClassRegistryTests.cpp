/*
 * Exercises the class registry from its records and name lookup to derivation queries, lifecycle
 * callbacks and object creation. Expected values come from the raw class list, from literal ids
 * and from a separate ancestor walk, so that the registry is not compared with itself. Callback
 * tests share one trace string and must clear it before they act. Creation tests register a probe
 * class that asks, from a second thread, whether the registry lock is held, and then check each
 * creation mode for id, insertion and locking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using ClassRegistryTest = ObjectModelTest;

// Copies the result into a std::vector so that it can be compared directly with a literal list,
// order included.
std::vector<int> DerivedClasses(int base, bool onlyConcrete)
{
    dynamic_array<int> ids;
    FindAllDerivedClasses(base, ids, onlyConcrete);
    return std::vector<int>(ids.begin(), ids.end());
}

// Independent of the registry: the ancestors of a class, walked over the raw
// rows of the class list.
bool ListSaysDerived(const std::map<int, int>& baseOf, int classId, int baseId)
{
    // Both ids must be in the list: baseOf.at would throw for an unlisted start, and an
    // unregistered id derives from nothing, not even itself.
    if (!baseOf.count(classId) || !baseOf.count(baseId))
        return false;
    // The walk starts at the class itself, so a listed class counts as derived from itself. The
    // root has base -1, which ends the loop.
    for (int id = classId; id != -1; id = baseOf.at(id))
        if (id == baseId)
            return true;
    return false;
}
}  // namespace

TEST_F(ClassRegistryTest, EveryListedClassIsRegisteredWithItsBaseNameAndAbstractness)
{
    int registered = 0;
    for (int id = 0; id < kClassCount; ++id)
        registered += IsClassRegistered(id);
    EXPECT_EQ(registered, 83);
    for (const EngineClassEntry& entry : GetEngineClassList())
    {
        SCOPED_TRACE(entry.name);
        const ClassInfo* info = ClassIdToRtti(entry.classId);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, entry.name);
        // EXPECT_NE on two char pointers compares addresses, where EXPECT_STREQ above compares
        // text. Together they demand equal text in separate storage.
        EXPECT_NE(info->name, entry.name);  // copied at registration
        EXPECT_EQ(info->isAbstract, entry.isAbstract);
        EXPECT_EQ(info->base ? info->base->classId : -1, entry.baseClassId);
        EXPECT_EQ(StringToClassId(entry.name), entry.classId);
        // The root has no base record, yet GetBaseClassId answers 0 for it. Unregistered ids also
        // get 0, so a caller can't tell the cases apart by this value alone.
        EXPECT_EQ(GetBaseClassId(entry.classId), entry.baseClassId < 0 ? 0 : entry.baseClassId);
    }
}

TEST_F(ClassRegistryTest, BoundClassesHaveTheirSizeAndFactoryAndOthersHaveNone)
{
    EXPECT_EQ(ClassIdToRtti(EditorExtension::kClassId)->instanceSize, int(sizeof(EditorExtension)));
    EXPECT_NE(ClassIdToRtti(EditorExtension::kClassId)->factory, nullptr);
    EXPECT_EQ(ClassIdToRtti(NamedObject::kClassId)->instanceSize, int(sizeof(NamedObject)));
    EXPECT_EQ(ClassIdToRtti(NamedObject::kClassId)->factory, nullptr);  // abstract
    EXPECT_EQ(ClassIdToRtti(Object::kClassId)->factory, nullptr);
    // The camera's code is not linked into the core: listed, not creatable.
    EXPECT_EQ(ClassIdToRtti(20)->factory, nullptr);
    EXPECT_EQ(CreateObjectFromCode(20, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    for (const ClassBinding& binding : GetCoreClassBindings())
        EXPECT_STREQ(ClassIdToName(binding.classId), binding.name);
}

TEST_F(ClassRegistryTest, DerivationMatrixAgreesWithTheListForEveryPair)
{
    std::map<int, int> baseOf;
    for (const EngineClassEntry& entry : GetEngineClassList())
        baseOf[entry.classId] = entry.baseClassId;
    // Runs over all ids below kClassCount, not just the listed ones, so pairs with unregistered
    // ids must come out false too.
    for (int derived = 0; derived < kClassCount; ++derived)
        for (int base = 0; base < kClassCount; ++base)
            ASSERT_EQ(IsDerivedFrom(derived, base), ListSaysDerived(baseOf, derived, base)) << derived << " " << base;
}

TEST_F(ClassRegistryTest, IsDerivedFromCases)
{
    struct Case
    {
        int classId;
        int baseId;
        bool expected;
    };
    const Case kCases[] = {
        {65, 2, true},    // BoxCollider is a Component
        {2, 65, false},   // not the other way round
        {18, 18, true},   // a class derives from itself
        {7, 7, false},    // unregistered ids derive from nothing
        {7, 0, false},
        {1, 7, false},
        {131, 8, true},   // GUITexture → GUIElement → Behaviour
        {74, 130, true},  // AnimationClip → Motion → NamedObject
        {5, 9, true},     // TimeManager → GlobalGameManager → GameManager
        {136, 56, false}, // CapsuleCollider belongs to an optional module: not registered
        {-1, 0, false},
        {235, 0, false},
        {0, 235, false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(IsDerivedFrom(c.classId, c.baseId), c.expected) << c.classId << " from " << c.baseId;
}

TEST_F(ClassRegistryTest, FindAllDerivedClassesInAscendingIdOrder)
{
    // Class 56 is abstract, so it appears in its own result only when onlyConcrete is false.
    EXPECT_EQ(DerivedClasses(56, true), (std::vector<int>{64, 65, 135, 143, 146}));
    EXPECT_EQ(DerivedClasses(56, false), (std::vector<int>{56, 64, 65, 135, 143, 146}));
    EXPECT_EQ(DerivedClasses(27, true), (std::vector<int>{28, 84, 89}));
    EXPECT_EQ(DerivedClasses(3, false), (std::vector<int>{3, 29, 104, 127, 157, 196}));
    // Class 0 is the root, so asking for its descendants returns all 83 registered classes, itself
    // included.
    EXPECT_EQ(DerivedClasses(0, false).size(), 83u);
    EXPECT_TRUE(DerivedClasses(7, false).empty());
    EXPECT_TRUE(DerivedClasses(136, false).empty());
}

TEST_F(ClassRegistryTest, UnregisteredIdsAndNamesAnswerTheirNeutralValues)
{
    for (int id : {7, 136, -1, 235, 4096})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(ClassIdToRtti(id), nullptr);
        EXPECT_STREQ(ClassIdToName(id), "");
        EXPECT_EQ(GetBaseClassId(id), 0);
        EXPECT_EQ(CreateObjectFromCode(id, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    }
    EXPECT_EQ(StringToClassId("GameObject"), 1);
    // Name lookup is case sensitive and needs the whole name: neither a shortened nor a lengthened
    // "GameObject" matches.
    EXPECT_EQ(StringToClassId("gameobject"), -1);
    EXPECT_EQ(StringToClassId("GameObjec"), -1);
    EXPECT_EQ(StringToClassId("GameObjectX"), -1);
    EXPECT_EQ(StringToClassId("NetworkManager"), -1);
    EXPECT_EQ(StringToClassId(""), -1);
    EXPECT_EQ(StringToClassId(nullptr), -1);
}

TEST_F(ClassRegistryTest, DuplicateRegisterClassIsIgnored)
{
    // The second registration differs in base, name and abstractness, so a partial overwrite of
    // the record would show in one of the checks below.
    RegisterClass(18, 0, "Impostor", 4, nullptr, true);
    EXPECT_STREQ(ClassIdToName(18), "EditorExtension");
    EXPECT_EQ(StringToClassId("Impostor"), -1);
    EXPECT_FALSE(ClassIdToRtti(18)->isAbstract);
}

TEST_F(ClassRegistryTest, AClassRegisteredAfterInitializationHasARecordButNoMatrixBits)
{
    // The record, name lookup and base link work at once, but derivation queries read a matrix
    // that this class is not in. Even IsDerivedFrom(200, 200) is false, and FindAllDerivedClasses
    // leaves the class out.
    RegisterClass(200, 18, "LateClass", 8, nullptr, false);
    EXPECT_EQ(StringToClassId("LateClass"), 200);
    EXPECT_EQ(GetBaseClassId(200), 18);
    EXPECT_FALSE(IsDerivedFrom(200, 18));
    EXPECT_FALSE(IsDerivedFrom(200, 200));
    for (int id : DerivedClasses(18, false))
        EXPECT_NE(id, 200);
}

namespace
{
// The callbacks take no arguments, so they can only report through a string at namespace scope.
// Tests that read it clear it first.
std::string s_CallbackTrace;
void First()
{
    s_CallbackTrace += "first;";
}
void Second()
{
    s_CallbackTrace += "second;";
}
void InitA()
{
    s_CallbackTrace += "init:3;";
}
void InitB()
{
    s_CallbackTrace += "init:200;";
}
void PostB()
{
    s_CallbackTrace += "post:200;";
}
void CleanupA()
{
    s_CallbackTrace += "cleanup:3;";
}
void CleanupB()
{
    s_CallbackTrace += "cleanup:200;";
}
}  // namespace

TEST_F(ClassRegistryTest, DuplicateCallbackRegistrationLogsAndTheLaterOneRuns)
{
    CallClassCleanups();  // start from an empty callback table
    s_CallbackTrace.clear();
    LogCapture log;
    LogContextRecorder recorder;
    RegisterClassCallbacks(5, nullptr, First, nullptr, nullptr);
    EXPECT_TRUE(recorder.Entries().empty());
    RegisterClassCallbacks(5, nullptr, Second, nullptr, nullptr);
    const std::string expected = FormatString(kClassIdAlreadyRegistered, 5);
    // Spelling the text out pins the message itself; comparing only with the formatted constant
    // would let a changed wording pass.
    EXPECT_EQ(expected, "ClassID: 5 is already registered. ClassID's have to be unique");
    ASSERT_EQ(recorder.Entries().size(), 1u);
    EXPECT_EQ(recorder.Entries()[0].message, expected);
    EXPECT_EQ(recorder.Entries()[0].mode, 0x8011);
    CallClassInitializers();
    // Only the second callback runs: the later registration replaces the earlier one and is not
    // chained behind it.
    EXPECT_EQ(s_CallbackTrace, "second;");
}

TEST_F(ClassRegistryTest, CallbacksRunInAscendingClassIdAndCleanupsReleaseTheTable)
{
    CallClassCleanups();
    s_CallbackTrace.clear();
    // Id 200 is registered before id 3, so the ascending order in the trace can't come from
    // registration order. Class 3 has no post initializer, and the null entry is simply skipped.
    RegisterClassCallbacks(200, nullptr, InitB, PostB, CleanupB);
    RegisterClassCallbacks(3, nullptr, InitA, nullptr, CleanupA);
    CallClassInitializers();
    CallClassPostInitializers();
    CallClassCleanups();
    EXPECT_EQ(s_CallbackTrace, "init:3;init:200;post:200;cleanup:3;cleanup:200;");
    s_CallbackTrace.clear();
    CallClassInitializers();  // the table is gone
    EXPECT_EQ(s_CallbackTrace, "");
}

// --- CreateObjectFromCode ---

namespace
{
constexpr int kProbeClassId = 201;
// Starts at -1, meaning nobody asked; the probe then stores 1 if another thread finds the lock
// held, or 0 if it is free.
std::atomic<int> s_LockHeldDuringRegistration{-1};

// Records, when the registry caches its class id, whether the registry lock
// is held at that moment (asked from another thread, since the lock is
// recursive).
class LockProbe : public EditorExtension
{
public:
    explicit LockProbe(int label) : EditorExtension(label) {}
    int GetClassIdVirtual() const override
    {
        // Each call overwrites the stored answer. The join keeps the caller inside this function
        // until the answer is in, so it describes the lock as it is during the call.
        std::thread asker([] { s_LockHeldDuringRegistration = GetObjectRegistryMutex().IsLockedElsewhere(); });
        asker.join();
        return kProbeClassId;
    }
};
}  // namespace

TEST_F(ClassRegistryTest, CreateObjectFromCodeModes)
{
    // Registered after initialization, so the class has no derivation bits; creation works from
    // the record and its factory alone.
    RegisterClass(kProbeClassId, 18, "LockProbe", int(sizeof(LockProbe)), &ProduceObject<LockProbe>, false);
    struct Case
    {
        const char* name;
        int32_t instanceId;
        int mode;
        bool inserted;
        int lockHeld;  // -1: the class id is cached outside any registration lock question
    };
    // With a fresh id, modes 0 and 1 cache the class id under the lock and mode 2 does not. With a
    // given id the lock is free at that moment in all modes, and mode 1 alone leaves the object
    // out of the registry.
    const Case kCases[] = {
        {"fresh id, mode 0", 0, kCreateObjectDefault, true, 1},
        {"fresh id, mode 1", 0, kCreateObjectFromLoadingThread, true, 1},
        {"fresh id, mode 2", 0, kCreateObjectNoLock, true, 0},
        {"given id, mode 0", 40, kCreateObjectDefault, true, 0},
        {"given id, mode 1", 42, kCreateObjectFromLoadingThread, false, 0},
        {"given id, mode 2", 44, kCreateObjectNoLock, true, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Without this reset, an answer from the previous case could pass for the current one.
        s_LockHeldDuringRegistration = -1;
        Object* object = CreateObjectFromCode(kProbeClassId, c.instanceId, kMemBaseObject, c.mode);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetClassId(), kProbeClassId);
        EXPECT_EQ(object->GetMemoryLabel(), int(kMemBaseObject));
        if (c.instanceId != 0)
            EXPECT_EQ(object->GetInstanceId(), c.instanceId);
        else
            EXPECT_LT(object->GetInstanceId(), -10);
        EXPECT_EQ(FindLoadedObject(object->GetInstanceId()) == object, c.inserted);
        EXPECT_EQ(s_LockHeldDuringRegistration.load(), c.lockHeld);
        // An object that was never inserted is deleted directly; the others go through
        // DestroySingleObject.
        if (c.inserted)
            DestroySingleObject(object);
        else
            DeleteObject(object);
    }
}

TEST_F(ClassRegistryTest, ModeTwoInsertsWhileAnotherThreadHoldsTheLock)
{
    // Mode 2 is for callers inside a locked section; it must not take the lock
    // itself. Here another thread holds it: a locking insert would wait forever.
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        MutexLock lock(GetObjectRegistryMutex());
        locked = true;
        while (!release)
            std::this_thread::yield();
    });
    // Waits until the other thread really owns the lock; otherwise the creation could finish
    // before the lock is taken and prove nothing.
    while (!locked)
        std::this_thread::yield();
    Object* object = CreateObjectFromCode(EditorExtension::kClassId, 0, kMemBaseObject, kCreateObjectNoLock);
    // Reads the id without asserting yet. A failed ASSERT returns from the test, and destroying a
    // thread that is still joinable would terminate the process, so the checks come after the
    // join.
    const int32_t id = object ? object->GetInstanceId() : 0;
    release = true;
    holder.join();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(FindLoadedObject(id), object);
}

TEST_F(ClassRegistryTest, AbstractAndUnboundClassesCannotBeCreated)
{
    // Mixes abstract classes with classes that have no bound code; both lack a factory and give
    // null.
    for (int id : {0, 3, 6, 9, 130, 56, 20, 54})
        EXPECT_EQ(CreateObjectFromCode(id, 0, kMemBaseObject, kCreateObjectDefault), nullptr) << id;
    Object* object = CreateObjectFromCode(EditorExtension::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetClassName(), "EditorExtension");
    EXPECT_EQ(FindLoadedObject(object->GetInstanceId()), object);
}

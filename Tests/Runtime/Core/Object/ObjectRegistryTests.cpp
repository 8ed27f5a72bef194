/*
 * Checks the registry that maps instance ids to live objects, from handing out ids to destruction.
 * The tests create objects under a fresh run-time id, which is negative, or under a given positive
 * id as if read from a file, then look them up, search them by class and destroy them. Others
 * cover an object's packed fields, its allocator bit and the pinned handle of its managed wrapper.
 * Each test starts with new tables, which is why exact ids such as -12 can be expected.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using ObjectRegistryTest = ObjectModelTest;

// Counts CountedObject destructors across tests, so a test sets it to zero before the steps it
// measures.
int s_Destructions = 0;

class CountedObject : public EditorExtension
{
public:
    explicit CountedObject(int label) : EditorExtension(label) {}
    ~CountedObject() override { ++s_Destructions; }
};

class TestAsset : public NamedObject
{
public:
    explicit TestAsset(int label) : NamedObject(label) {}
};

// Keeps the order of the list, so a comparison checks the sorting as well as the content.
std::vector<int32_t> Ids(const dynamic_array<Object*>& objects)
{
    std::vector<int32_t> ids;
    for (Object* object : objects)
        ids.push_back(object->GetInstanceId());
    return ids;
}
}  // namespace

// --- Instance ids ---

TEST_F(ObjectRegistryTest, RunTimeIdsCountDownByTwoFromMinus12)
{
    EditorExtension* first = NewRegistered();
    EditorExtension* second = NewRegistered();
    EditorExtension* third = NewRegistered();
    EXPECT_EQ(first->GetInstanceId(), -12);
    EXPECT_EQ(second->GetInstanceId(), -14);
    EXPECT_EQ(third->GetInstanceId(), -16);
    EXPECT_EQ(first->GetClassId(), EditorExtension::kClassId);
    EXPECT_EQ(FindLoadedObject(-14), second);
    // A destroyed object's id is not handed out again.
    DestroySingleObject(third);
    // The counter goes on from -16 to -18 although -16 is free again, so a stale id cannot come to
    // name a newer object.
    EXPECT_EQ(NewRegistered()->GetInstanceId(), -18);
}

TEST_F(ObjectRegistryTest, ReserveLowInstanceIdsMovesRunTimeIdsBelowMinus10000Once)
{
    NewRegistered();
    ReserveLowInstanceIds();
    // The first object left the counter at -12; the reservation moves it to -10000, and the next
    // object takes the id two below.
    EXPECT_EQ(NewRegistered()->GetInstanceId(), -10002);
    for (int i = 0; i < 4; ++i)
        NewRegistered();  // counter now -10010
    // The counter is already past the reserved range, so this second call must leave it alone;
    // moving it back to -10000 would hand out -10002 again.
    ReserveLowInstanceIds();
    EXPECT_EQ(NewRegistered()->GetInstanceId(), -10012);
}

TEST_F(ObjectRegistryTest, IdsFromFilesArePositiveAndKeptAsGiven)
{
    Object* fromFile = CreateObjectFromCode(EditorExtension::kClassId, 2, kMemBaseObject, kCreateObjectDefault);
    Object* later = CreateObjectFromCode(EditorExtension::kClassId, 10002, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(fromFile->GetInstanceId(), 2);
    EXPECT_EQ(FindLoadedObject(2), fromFile);
    EXPECT_EQ(FindLoadedObject(10002), later);
    EXPECT_EQ(later->GetClassId(), EditorExtension::kClassId);
    // Given ids leave the run-time counter alone.
    EXPECT_EQ(NewRegistered()->GetInstanceId(), -12);
}

// --- The duplicate-id fault ---

TEST_F(ObjectRegistryTest, ADuplicateIdKeepsTheRegisteredObjectAndIsLogged)
{
    // The run-time pass expects -12, so nothing may take a run-time id before it. Each pass
    // destroys its own objects, which leaves the registry empty for the next.
    for (const bool runTime : {true, false})
    {
        SCOPED_TRACE(runTime ? "run-time id" : "id from a file");
        EditorExtension* registered =
            runTime ? NewRegistered()
                    : static_cast<EditorExtension*>(
                          CreateObjectFromCode(EditorExtension::kClassId, 8, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(registered, nullptr);
        const int32_t id = registered->GetInstanceId();
        ASSERT_EQ(id, runTime ? -12 : 8);

        LogCapture log;
        LogContextRecorder recorder;
        Object* duplicate = CreateObjectFromCode(EditorExtension::kClassId, id, kMemBaseObject, kCreateObjectDefault);
        // A refused registration still returns the new object, not null. No lookup leads to it and
        // TearDown walks just the map, so the test has to destroy it itself.
        ASSERT_NE(duplicate, nullptr);
        ASSERT_EQ(recorder.Entries().size(), 1u);
        EXPECT_EQ(recorder.Entries()[0].message, FormatString(kInstanceIdAlreadyRegistered, id));
        EXPECT_EQ(recorder.Entries()[0].context, id);
        EXPECT_EQ(log.Entries().at(0).type, LogType_Error);
        EXPECT_EQ(FindLoadedObject(id), registered);

        // Destroying the newcomer must not unregister the live object.
        DestroySingleObject(duplicate);
        EXPECT_EQ(FindLoadedObject(id), registered);
        EXPECT_EQ(registered->GetInstanceId(), id);
        EXPECT_FALSE(InsertObjectInRegistryLocked(*registered));  // the same object twice is refused too
        EXPECT_EQ(FindLoadedObject(id), registered);
        DestroySingleObject(registered);
        EXPECT_EQ(FindLoadedObject(id), nullptr);
    }
    EXPECT_TRUE(GetInstanceIdMap()->Validate());
}

// --- Lookup ---

TEST_F(ObjectRegistryTest, ResolveInstanceIdLoadsOnlyPositiveIdsThatAreNotLive)
{
    FakeLoader loader;
    loader.availableId = 6;
    SetObjectLoader(&loader);

    EXPECT_EQ(ResolveInstanceId(0), nullptr);
    EditorExtension* live = NewRegistered();
    // Saved now because the object cannot be asked for its id after its destruction.
    const int32_t liveId = live->GetInstanceId();
    EXPECT_EQ(ResolveInstanceId(liveId), live);
    DestroySingleObject(live);
    EXPECT_EQ(ResolveInstanceId(liveId), nullptr);
    EXPECT_TRUE(loader.loads.empty());  // gone run-time objects are not loaded

    Object* loaded = ResolveInstanceId(6);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetInstanceId(), 6);
    EXPECT_EQ(ResolveInstanceId(6), loaded);
    // The object is live, so the thread-safe form answers from the registry and has no need of
    // ReadObject.
    EXPECT_EQ(ResolveInstanceIdThreadSafe(6), loaded);
    EXPECT_EQ(loader.loads, std::vector<int32_t>{6});  // once: then it is live
    // A positive id that is not live is passed to the loader even if the loader cannot serve it,
    // so 8 joins the list although the result is null.
    EXPECT_EQ(ResolveInstanceId(8), nullptr);
    EXPECT_EQ(loader.loads, (std::vector<int32_t>{6, 8}));
    EXPECT_TRUE(loader.reads.empty());  // reading is for other threads
}

TEST_F(ObjectRegistryTest, IsInstanceIdAvailableAndDropAliveInstanceIds)
{
    FakeLoader loader;
    loader.availableId = 20;
    SetObjectLoader(&loader);
    EditorExtension* live = NewRegistered();
    // An id is available if its object is live or the loader offers it: 20 has no object yet but
    // is offered, 22 is neither, and -14 has not been handed out.
    EXPECT_TRUE(IsInstanceIdAvailable(live->GetInstanceId()));
    EXPECT_TRUE(IsInstanceIdAvailable(20));
    EXPECT_FALSE(IsInstanceIdAvailable(22));
    EXPECT_FALSE(IsInstanceIdAvailable(-14));

    int32_t ids[] = {live->GetInstanceId(), 20, -14, 0};
    // Works in place and zeroes the entries whose objects are live: {-12, 20, -14, 0} becomes {0,
    // 20, -14, 0}. Id 20 stays because being loadable does not make it alive.
    DropAliveInstanceIds(ids, 4);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 20);
    EXPECT_EQ(ids[2], -14);
}

TEST_F(ObjectRegistryTest, SerializedIdentifiersComeFromThePersistentManager)
{
    // The fixture has set no loader, and both directions then give a null result: a zero pair for
    // id 4, and id 0 for {3, 7}.
    const SerializedIdentifier none = InstanceIdToSerializedIdentifier(4);
    EXPECT_EQ(none.fileIndex, 0);
    EXPECT_EQ(none.localId, 0);
    EXPECT_EQ(SerializedIdentifierToInstanceId({3, 7}), 0);
}

TEST_F(ObjectRegistryTest, FindObjectsOfTypeWalksTheMapAndSortsByInstanceId)
{
    TestAsset* asset = NewObject<TestAsset>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*asset);                                                   // -12
    NewRegistered();                                                                        // -14
    CreateObjectFromCode(EditorExtension::kClassId, 4, kMemBaseObject, kCreateObjectDefault);  // 4
    CreateObjectFromCode(EditorExtension::kClassId, 2, kMemBaseObject, kCreateObjectDefault);  // 2

    dynamic_array<Object*> objects;
    EXPECT_EQ(FindObjectsOfType(Object::kClassId, &objects, true), 4);
    // The sort is by signed value, so run-time ids come before file ids: the creation order -12,
    // -14, 4, 2 becomes -14, -12, 2, 4.
    EXPECT_EQ(Ids(objects), (std::vector<int32_t>{-14, -12, 2, 4}));

    dynamic_array<int32_t> ids;
    EXPECT_EQ(FindInstanceIdsOfType(NamedObject::kClassId, &ids, true), 1);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], -12);
    // A search includes derived classes, so the TestAsset counts as an EditorExtension too. With a
    // null list the call just counts.
    EXPECT_EQ(FindInstanceIdsOfType(EditorExtension::kClassId, nullptr, false), 4);
    EXPECT_EQ(FindInstanceIdsOfType(56, nullptr, false), 0);

    dynamic_array<int32_t> unsortedIds;
    FindInstanceIdsOfType(Object::kClassId, &unsortedIds, false);
    // Without sorting the order is not fixed, so the ids are compared as a multiset, which would
    // still show an id reported twice.
    EXPECT_EQ(std::multiset<int32_t>(unsortedIds.begin(), unsortedIds.end()),
              (std::multiset<int32_t>{-14, -12, 2, 4}));
}

// --- Destruction ---

TEST_F(ObjectRegistryTest, DestroySingleObjectRunsTheDestructorAndReleasesTheMemory)
{
    BaseAllocator* allocator = GetMemoryManager().GetAllocatorForLabel(kMemBaseObject);
    // Taken before the object exists, so that equal usage at the end shows its whole block was
    // given back.
    const size_t before = allocator->GetUsedBytes();
    CountedObject* object = NewObject<CountedObject>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*object);
    const int32_t id = object->GetInstanceId();
    EXPECT_GT(allocator->GetUsedBytes(), before);

    s_Destructions = 0;
    DestroySingleObject(object);
    EXPECT_EQ(s_Destructions, 1);
    EXPECT_EQ(FindLoadedObject(id), nullptr);
    EXPECT_EQ(allocator->GetUsedBytes(), before);
    // Null is accepted and has no effect.
    DestroySingleObject(nullptr);
}

TEST_F(ObjectRegistryTest, APersistentObjectIsDetachedFromItsFileBeforeDestruction)
{
    FakeLoader loader;
    SetObjectLoader(&loader);
    EditorExtension* plain = NewRegistered();
    EditorExtension* persistent = NewRegistered();
    persistent->SetPersistentFlag(true);
    const int32_t persistentId = persistent->GetInstanceId();
    DestroySingleObject(plain);
    DestroySingleObject(persistent);
    // The loader hears of the persistent object alone; the plain one is destroyed without a call.
    // The id was read beforehand because the object is gone by now.
    ASSERT_EQ(loader.unpersisted.size(), 1u);
    EXPECT_EQ(loader.unpersisted[0], std::make_pair(persistentId, 1));
}

TEST_F(ObjectRegistryTest, UnregisteringAndDeletingInSeparatePasses)
{
    CountedObject* object = NewObject<CountedObject>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*object);
    const int32_t id = object->GetInstanceId();
    s_Destructions = 0;
    {
        // The mutex is held just while the object leaves the registry. The scope ends before the
        // deletion, so the destructor runs without this lock.
        MutexLock lock(GetObjectRegistryMutex());
        UnregisterObject(*object);
    }
    // Between the passes the object is alive but has lost its id and its map entry.
    // DeleteObjectNoUnregister must follow, since TearDown could not find the object any more.
    EXPECT_EQ(object->GetInstanceId(), 0);
    EXPECT_EQ(FindLoadedObject(id), nullptr);
    EXPECT_EQ(s_Destructions, 0);
    DeleteObjectNoUnregister(object);
    EXPECT_EQ(s_Destructions, 1);
}

TEST_F(ObjectRegistryTest, DestroyImmediateDisallowedFlag)
{
    EXPECT_FALSE(IsDestroyImmediateDisallowed());
    SetDestroyImmediateDisallowed(true);
    EXPECT_TRUE(IsDestroyImmediateDisallowed());
    // Switched off again so that the setting does not carry over into later tests.
    SetDestroyImmediateDisallowed(false);
    EXPECT_FALSE(IsDestroyImmediateDisallowed());
}

// --- The object's own fields ---

TEST_F(ObjectRegistryTest, FlagWordHoldsLabelHideFlagsPersistenceAndClassId)
{
    EditorExtension* object = NewObject<EditorExtension>(kMemTexture);
    EXPECT_EQ(object->GetMemoryLabel(), int(kMemTexture));
    // NewObject records the label at once, while the instance id and class id stay 0 until the
    // object is registered.
    EXPECT_EQ(object->GetInstanceId(), 0);
    EXPECT_EQ(object->GetClassId(), 0);  // cached only at registration
    EXPECT_EQ(object->GetHideFlags(), 0);
    EXPECT_FALSE(object->IsPersistent());

    object->SetHideFlags(0x1d);
    // Four bits are kept: 0x1d is binary 11101, and dropping the fifth bit leaves 1101, which is
    // 0xd. Without the mask the extra bit could spill into a neighbouring field.
    EXPECT_EQ(object->GetHideFlags(), 0xd);
    object->SetPersistentFlag(true);
    // Registration comes after the other fields are set, to show that writing the class id leaves
    // the label, hide flags and persistence as they were.
    AllocateInstanceIdAndInsert(*object);
    EXPECT_EQ(object->GetClassId(), EditorExtension::kClassId);
    EXPECT_EQ(object->GetMemoryLabel(), int(kMemTexture));
    EXPECT_EQ(object->GetHideFlags(), 0xd);
    EXPECT_TRUE(object->IsPersistent());
    object->SetPersistentFlag(false);
    // Clearing fields must not disturb their neighbours either, hence the class id check below.
    object->SetHideFlags(0);
    EXPECT_FALSE(object->IsPersistent());
    EXPECT_EQ(object->GetHideFlags(), 0);
    EXPECT_EQ(object->GetClassId(), EditorExtension::kClassId);
    EXPECT_STREQ(object->GetClassName(), "EditorExtension");
    EXPECT_STREQ(object->GetName(), "");
}

namespace
{
// An allocator over malloc whose PassPointer answer the test chooses.
class PassingAllocator : public BaseAllocator
{
public:
    explicit PassingAllocator(bool claim) : BaseAllocator("Passing"), m_Claim(claim) {}
    void* Allocate(size_t size, int alignment) override
    {
        // aligned_alloc expects a size that is a multiple of the alignment, so the size is rounded
        // up: 20 bytes at alignment 16 give 35 / 16 * 16 = 32.
        void* block = aligned_alloc(size_t(alignment), (size + alignment - 1) / alignment * alignment);
        blocks.insert(block);
        return block;
    }
    void Deallocate(void* pointer) override
    {
        // The set holds live blocks only, so an empty set means that every block came back through
        // this allocator.
        blocks.erase(pointer);
        free(pointer);
    }
    bool Contains(const void* pointer) override { return blocks.count(const_cast<void*>(pointer)) != 0; }
    // Returns the pointer to claim a block and null to disown it. Even when claiming, it answers
    // just for blocks it handed out itself.
    void* PassPointer(void* pointer) override { return m_Claim && Contains(pointer) ? pointer : nullptr; }
    std::set<void*> blocks;

private:
    bool m_Claim;
};
}  // namespace

TEST_F(ObjectRegistryTest, AllocatorBlockBitIsTheLabelsAllocatorsAnswer)
{
    for (const bool claim : {true, false})
    {
        SCOPED_TRACE(claim);
        PassingAllocator allocator(claim);
        BaseAllocator* previous = GetMemoryManager().SetAllocatorForLabel(kMemWebCam, &allocator);
        EditorExtension* object = NewObject<EditorExtension>(kMemWebCam);
        // Both passes allocate in the same way and differ in the PassPointer answer alone, so the
        // bit must come from that answer.
        EXPECT_EQ(object->IsInAllocatorBlock(), claim);
        EXPECT_EQ(object->GetMemoryLabel(), int(kMemWebCam));
        AllocateInstanceIdAndInsert(*object);
        DestroySingleObject(object);
        EXPECT_TRUE(allocator.blocks.empty());  // released under its own label
        // The allocator is local to this pass, so the previous one has to be put back before it
        // goes out of scope, or the label would keep a dangling pointer.
        GetMemoryManager().SetAllocatorForLabel(kMemWebCam, previous);
    }
}

namespace
{
// One recorded call, comparable as a whole so that a test can check the exact sequence. Fields
// that a call does not use are 0.
struct BindingCall
{
    std::string what;
    uintptr_t wrapper;
    uint32_t handle;
    bool operator==(const BindingCall&) const = default;
};

class RecordingBinding : public ScriptingObjectBinding
{
public:
    uint32_t NewPinnedHandle(ScriptingObject* wrapper) override
    {
        // The counter is raised before use, so the first handle is 101 and the next 102.
        calls.push_back({"new", uintptr_t(wrapper), ++lastHandle});
        return lastHandle;
    }
    void FreeHandle(uint32_t handle) override { calls.push_back({"free", 0, handle}); }
    void SetCachedPtr(ScriptingObject* wrapper, Object* object) override
    {
        // A null object means that the wrapper is being unbound, and is recorded as "clear".
        calls.push_back({object ? "set" : "clear", uintptr_t(wrapper), 0});
    }
    std::vector<BindingCall> calls;
    uint32_t lastHandle = 100;
};

// Turns a number into a wrapper pointer that must not be dereferenced; it works here because the
// recording binding just stores its value.
ScriptingObject* FakeWrapper(uintptr_t value)
{
    return reinterpret_cast<ScriptingObject*>(value);
}
}  // namespace

TEST_F(ObjectRegistryTest, ManagedWrapperIsPinnedAndUnboundOnRebindAndDestruction)
{
    RecordingBinding binding;
    FillCoreScriptingSlots(&binding, nullptr);
    EditorExtension* object = NewRegistered();

    object->SetCachedScriptingObject(FakeWrapper(0x1000));
    EXPECT_EQ(object->GetCachedScriptingObject(), FakeWrapper(0x1000));
    EXPECT_EQ(object->GetScriptingGCHandle(), 101u);
    object->SetCachedScriptingObject(FakeWrapper(0x1000));  // the same wrapper: no second handle
    object->SetCachedScriptingObject(FakeWrapper(0x2000));
    EXPECT_EQ(object->GetScriptingGCHandle(), 102u);
    // The binding is a local that is gone when TearDown runs, so the object has to be destroyed
    // while the binding can still take the calls.
    DestroySingleObject(object);

    // The old wrapper is cleared while its handle still pins it, then the handle is freed, and
    // just then is the new wrapper pinned. Binding makes no "set" call, and rebinding the same
    // wrapper adds nothing.
    const std::vector<BindingCall> expected = {
        {"new", 0x1000, 101}, {"clear", 0x1000, 0}, {"free", 0, 101},
        {"new", 0x2000, 102}, {"clear", 0x2000, 0}, {"free", 0, 102},
    };
    EXPECT_EQ(binding.calls, expected);
}

TEST_F(ObjectRegistryTest, UnbindingWithNullClearsBothFields)
{
    RecordingBinding binding;
    FillCoreScriptingSlots(&binding, nullptr);
    EditorExtension* object = NewRegistered();
    object->SetCachedScriptingObject(nullptr);  // nothing bound: nothing to do
    EXPECT_TRUE(binding.calls.empty());
    object->SetCachedScriptingObject(FakeWrapper(0x3000));
    object->SetCachedScriptingObject(nullptr);
    EXPECT_EQ(object->GetCachedScriptingObject(), nullptr);
    EXPECT_EQ(object->GetScriptingGCHandle(), 0u);
    // The three calls are "new" for the binding, then "clear" and "free" for the unbinding. With
    // both fields empty, the later destruction in TearDown has no wrapper left to release.
    EXPECT_EQ(binding.calls.size(), 3u);
}

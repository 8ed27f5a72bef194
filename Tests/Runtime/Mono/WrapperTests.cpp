// Managed wrappers of engine objects: the layout read from the engine
// assembly, binding and unbinding, the managed API's null test and
// equality, handle slots, and two threads binding one object.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptingThreads.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
Vorna::GameObject* NewGameObject()
{
    return static_cast<Vorna::GameObject*>(CreateObjectFromCode(Vorna::GameObject::kClassId, 0, kMemBaseObject, 0));
}

/// An unbound wrapper naming an instance id.
MonoObject* UnboundWrapper(int32_t instanceId)
{
    // Just the id is written here. No native object is linked to the wrapper, so whatever a test
    // finds out through it must come from the id.
    MonoObject* wrapper = ScriptingNewObject(mono_test::EngineClass("Object"));
    ScriptingObjectSetInstanceId(wrapper, instanceId);
    return wrapper;
}

/// Answers loads of one positive id with a given object, as the persistent
/// manager answers for an asset that lives in a file.
class OneObjectLoader : public ObjectLoader
{
public:
    // The object is borrowed: the test that made it destroys it, after the loader is out of use.
    OneObjectLoader(int32_t id, Object* object) : m_Id(id), m_Object(object) {}
    // A null answer stands for an id that cannot be loaded. It comes back for every other id, and
    // for m_Id itself when the loader was given a null object.
    Object* LoadObject(int32_t instanceId) override { return instanceId == m_Id ? m_Object : nullptr; }

private:
    int32_t m_Id;
    Object* m_Object;
};

/// Made out of line, so that no register of the test keeps the object.
[[gnu::noinline]] ScriptingGCHandle WeakHandleToNewObject(MonoClass* klass)
{
    // False turns off resurrection tracking, so the handle loses its target once the collector
    // finds the object unreachable, without waiting for a finalizer.
    return mono_gchandle_new_weakref(ScriptingNewObject(klass), false);
}

/// Keeps managed objects alive (and in place) for a test's lifetime.
class Holds
{
public:
    ~Holds()
    {
        for (ScriptingGCHandle handle : m_Handles)
            ScriptingGCHandleFree(handle);
    }
    // Hands its argument straight back, so a test can wrap the expression that makes the object.
    // The handle lasts until the Holds goes out of scope, not just until the end of the statement.
    MonoObject* operator()(MonoObject* object)
    {
        m_Handles.push_back(ScriptingGCHandleNew(object));
        return object;
    }

private:
    std::vector<ScriptingGCHandle> m_Handles;
};
}  // namespace

TEST(WrapperLayout, TheFieldOffsetsComeFromTheEngineAssembly)
{
    // Nothing in this test runs the verification, so it must already have succeeded by the time
    // the test starts.
    EXPECT_TRUE(IsWrapperLayoutVerified());
    MonoClass* object = mono_test::EngineClass("Object");
    // Mono counts a field's offset from the start of the object, header included, and the expected
    // constants have to be given in the same terms.
    EXPECT_EQ(mono_field_get_offset(mono_class_get_field_from_name(object, kWrapperInstanceIdField)),
              kExpectedWrapperInstanceIdOffset);
    EXPECT_EQ(mono_field_get_offset(mono_class_get_field_from_name(object, kWrapperCachedPtrField)),
              kExpectedWrapperCachedPtrOffset);

    // The managed side reads the same field the native side wrote.
    MonoObject* wrapper = UnboundWrapper(-4242);
    MonoMethod* getId = mono_class_get_method_from_name(object, "GetInstanceId", 0);
    MonoObject* exception = nullptr;
    // The managed method returns an int, and mono_runtime_invoke hands a value type back boxed.
    // That is why the result is unboxed below, and why an exception has to stop the test first.
    MonoObject* id = mono_runtime_invoke(getId, wrapper, nullptr, &exception);
    ASSERT_EQ(exception, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(mono_object_unbox(id)), -4242);
}

// The layout check is made to fail, then to succeed, around one and the same game object. This
// shows that a failed check stops the binding and leaves nothing on the object that would hinder a
// later one.
TEST(WrapperLayout, AnEngineAssemblyWithoutTheFieldsBindsNoWrapper)
{
    Vorna::GameObject* gameObject = NewGameObject();
    {
        LogCapture capture;
        // The bridge fixture has no VornaEngine.Object at all.
        EXPECT_FALSE(VerifyWrapperLayout(mono_test::BridgeImage()));
        // Stops the test when the count is wrong, because the next line reads the first entry.
        ASSERT_EQ(capture.Entries().size(), 1u);
        EXPECT_EQ(capture.Entries()[0].message, kWrapperLayoutInvalid);
    }
    // Asked for while the layout is invalid: the caller gets null, and the object must not
    // remember a half-made wrapper either.
    EXPECT_EQ(ObjectToScriptingObject(gameObject), nullptr);
    EXPECT_EQ(gameObject->GetCachedScriptingObject(), nullptr);
    // The verdict is shared by the whole process, so verifying the real engine image again is also
    // what lets later tests bind wrappers.
    EXPECT_TRUE(VerifyWrapperLayout(mono_test::Manager().GetScriptImages()[0]));
    EXPECT_NE(ObjectToScriptingObject(gameObject), nullptr);
    DestroySingleObject(gameObject);
}

TEST(Wrappers, AnObjectGetsOneWrapperBoundToIt)
{
    Vorna::GameObject* gameObject = NewGameObject();
    // The first request makes the wrapper and binds it. The lines below reach the same wrapper by
    // asking again, by instance id and through the object's GC handle, and check both fields that
    // tie it to the native side.
    MonoObject* wrapper = ObjectToScriptingObject(gameObject);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ObjectToScriptingObject(gameObject), wrapper);
    EXPECT_EQ(mono_object_get_class(wrapper), mono_test::EngineClass("GameObject"));
    EXPECT_EQ(ScriptingObjectGetCachedPtr(wrapper), gameObject);
    EXPECT_EQ(ScriptingObjectGetInstanceId(wrapper), gameObject->GetInstanceId());
    EXPECT_EQ(ResolveInstanceIdToScriptingObject(gameObject->GetInstanceId()), wrapper);
    EXPECT_EQ(mono_gchandle_get_target(gameObject->GetScriptingGCHandle()), wrapper);
    EXPECT_TRUE(IsScriptingObjectAlive(wrapper));

    // A collection moves nothing that a bound wrapper is.
    mono_gc_collect(mono_gc_max_generation());
    // Comparing with the raw pointer taken before the collection works only if the wrapper was
    // neither freed nor moved.
    EXPECT_EQ(ObjectToScriptingObject(gameObject), wrapper);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(wrapper), gameObject);
    DestroySingleObject(gameObject);
}

TEST(Wrappers, NullAScriptBehaviourAndUnknownIdsGetNoWrapper)
{
    auto* behaviour = static_cast<MonoBehaviour*>(
        CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    ASSERT_NE(behaviour, nullptr);
    // Its managed object is its script instance, which only the behaviour
    // makes, even though the class id has a managed class.
    ASSERT_NE(GetCommonScriptingClass(MonoBehaviour::kClassId), nullptr);
    EXPECT_EQ(ObjectToScriptingObject(behaviour), nullptr);
    EXPECT_EQ(behaviour->GetCachedScriptingObject(), nullptr);
    DestroySingleObject(behaviour);

    // Absent input gives an absent answer: a null object and ids that name nothing yield null, and
    // reading the fields of a null wrapper yields id 0 and a null pointer.
    EXPECT_EQ(ObjectToScriptingObject(nullptr), nullptr);
    EXPECT_EQ(ResolveInstanceIdToScriptingObject(0), nullptr);
    EXPECT_EQ(ResolveInstanceIdToScriptingObject(-987654), nullptr);
    EXPECT_EQ(ScriptingObjectGetInstanceId(nullptr), 0);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(nullptr), nullptr);
}

TEST(Wrappers, ADestroyedObjectsWrapperIsDeadAndEqualsNull)
{
    // Both wrappers are read after their native objects are gone, so the test keeps them alive
    // through handles of its own.
    Holds hold;
    Vorna::GameObject* first = NewGameObject();
    Vorna::GameObject* second = NewGameObject();
    MonoObject* a = hold(ObjectToScriptingObject(first));
    MonoObject* b = hold(ObjectToScriptingObject(second));
    // Copied now, because the native object cannot be asked for its id after it is destroyed.
    const int32_t firstId = first->GetInstanceId();
    EXPECT_FALSE(CompareBaseObjects(a, b));
    EXPECT_FALSE(CompareBaseObjects(a, nullptr));
    EXPECT_TRUE(CompareBaseObjects(a, a));
    // Two wrappers of one live object: the equality is the instance id's.
    MonoObject* copy = hold(UnboundWrapper(firstId));
    EXPECT_TRUE(CompareBaseObjects(a, copy));

    DestroySingleObject(first);
    // Destruction clears the pointer but leaves the id, so a dead wrapper can still tell which
    // object it stood for.
    EXPECT_EQ(ScriptingObjectGetCachedPtr(a), nullptr);
    EXPECT_EQ(ScriptingObjectGetInstanceId(a), firstId);
    EXPECT_FALSE(IsScriptingObjectAlive(a));
    // Null may stand on either side. A dead wrapper equals null both ways, yet still differs from
    // the wrapper of a live object.
    EXPECT_TRUE(CompareBaseObjects(a, nullptr));
    EXPECT_TRUE(CompareBaseObjects(nullptr, a));
    EXPECT_FALSE(CompareBaseObjects(a, b));

    DestroySingleObject(second);
    // Their ids differ, but both are dead now. Each counts as null, and so they equal one another.
    EXPECT_TRUE(CompareBaseObjects(a, b));
    EXPECT_TRUE(CompareBaseObjects(nullptr, nullptr));
}

TEST(Wrappers, AnUnboundWrapperIsAliveWhenItsIdStillLoads)
{
    Vorna::GameObject* asset = NewGameObject();
    auto* behaviour = static_cast<Object*>(
        CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    const struct
    {
        const char* what;
        // What the loader answers for kFileId in this case; null means that the id cannot be
        // loaded.
        Object* loaded;
        bool alive;
    } cases[] = {
        {"an asset that lives in a file loads again", asset, true},
        {"an id the files do not hold", nullptr, false},
        {"a script behaviour that lost its binding", behaviour, false},
    };
    constexpr int32_t kFileId = 424242;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The loader lives on the stack of one iteration. It has to be unset before the iteration
        // ends, or the engine would keep a pointer to a loader that is gone.
        OneObjectLoader loader(kFileId, c.loaded);
        SetObjectLoader(&loader);
        Holds hold;
        // The wrapper has an id but no cached pointer, so its life is decided by what the loader
        // returns for that id.
        MonoObject* wrapper = hold(UnboundWrapper(kFileId));
        EXPECT_EQ(IsScriptingObjectAlive(wrapper), c.alive);
        // Equality with null must give the exact opposite of the alive test, since managed code
        // sees a dead object as null.
        EXPECT_EQ(CompareBaseObjects(wrapper, nullptr), !c.alive);
        SetObjectLoader(nullptr);
    }
    DestroySingleObject(behaviour);
    DestroySingleObject(asset);
}

TEST(Wrappers, ABindKeepsTheWrapperThatCameFirst)
{
    Holds hold;
    Vorna::GameObject* gameObject = NewGameObject();
    // Both wrappers are made without being bound, which leaves the binding itself to the calls
    // below.
    MonoObject* first = hold(NewObjectForClassId(Vorna::GameObject::kClassId));
    MonoObject* second = hold(NewObjectForClassId(Vorna::GameObject::kClassId));
    EXPECT_EQ(BindScriptingObjectLocked(first, gameObject), first);
    // The second bind returns the wrapper already in place and not the one it was given, so a
    // caller has to go on with the returned pointer.
    EXPECT_EQ(BindScriptingObjectLocked(second, gameObject), first);
    // The wrapper that came too late is left untouched: no id and no pointer, so it cannot pass
    // for the object.
    EXPECT_EQ(ScriptingObjectGetInstanceId(second), 0);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(second), nullptr);
    EXPECT_EQ(BindScriptingObjectLocked(second, nullptr), nullptr);
    DestroySingleObject(gameObject);
}

TEST(Wrappers, BoxedBooleansAndSystemTypes)
{
    mono_bool yes = 1, no = 0;
    int32_t one = 1;
    EXPECT_TRUE(ScriptingObjectIsBoxedTrue(mono_value_box(mono_domain_get(), mono_get_boolean_class(), &yes)));
    EXPECT_FALSE(ScriptingObjectIsBoxedTrue(mono_value_box(mono_domain_get(), mono_get_boolean_class(), &no)));
    // A boxed int holding 1 is not a boxed true: the class of the box counts as well as its value.
    EXPECT_FALSE(ScriptingObjectIsBoxedTrue(mono_value_box(mono_domain_get(), mono_get_int32_class(), &one)));
    EXPECT_FALSE(ScriptingObjectIsBoxedTrue(nullptr));

    MonoObject* type = ScriptingClassToSystemType(mono_test::EngineClass("GameObject"));
    ASSERT_NE(type, nullptr);
    // Goes the other way, from the System.Type object back to its class, to show that the type
    // names the class it was made from.
    EXPECT_EQ(mono_class_from_mono_type(mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(type))),
              mono_test::EngineClass("GameObject"));
    EXPECT_EQ(ScriptingClassToSystemType(nullptr), nullptr);
    EXPECT_EQ(ScriptingNewObjectOrNull(nullptr), nullptr);
}

TEST(HandleSlots, ASlotMakesItsObjectOnceAndAgainAfterItWasCollected)
{
    MonoClass* owner = mono_test::BridgeClass("SlotOwner");
    MonoClassField* slotField = mono_class_get_field_from_name(owner, "slot");
    // Zero marks an empty slot. GetOrCreate writes a handle into it, which the test has to free.
    ScriptingGCHandle slot = 0;
    MonoObject* made = ScriptingObjectCache::GetOrCreate(&slot, owner);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(slot, 0u);
    EXPECT_EQ(ScriptingObjectCache::GetOrCreate(&slot, owner), made);
    void* stored = nullptr;
    mono_field_get_value(made, slotField, &stored);
    // The managed object stores the address of its slot, so the slot must stay where it is for as
    // long as the object may use it.
    EXPECT_EQ(stored, &slot);
    ScriptingGCHandleFree(slot);

    // A slot whose handle no longer has a target (a weak one, here) gets a
    // fresh object and a fresh handle.
    slot = WeakHandleToNewObject(owner);
    int churn = 100000;
    // Mono takes a value-type argument as a pointer to the value, hence the address of churn and
    // not churn itself.
    void* churnArguments[] = {&churn};
    mono_test::CallBridge("Heap", "Churn", churnArguments);
    // Up to three full collections, ending as soon as the weak handle has lost its target.
    for (int i = 0; i < 3 && ScriptingGCHandleGetTarget(slot); ++i)
        mono_gc_collect(mono_gc_max_generation());
    // A stale pointer left on the stack can keep the object alive. That says nothing about the
    // slot, so the test is skipped and not failed.
    if (ScriptingGCHandleGetTarget(slot))
        GTEST_SKIP() << "the collector kept the object (a conservative root)";
    // Kept aside because GetOrCreate overwrites the slot with the new handle.
    const ScriptingGCHandle dead = slot;
    MonoObject* remade = ScriptingObjectCache::GetOrCreate(&slot, owner);
    ASSERT_NE(remade, nullptr);
    EXPECT_NE(slot, dead);
    EXPECT_EQ(ScriptingGCHandleGetTarget(slot), remade);
    ScriptingGCHandleFree(slot);

    // Without a slot or without a class nothing is made, and an empty slot stays empty.
    EXPECT_EQ(ScriptingObjectCache::GetOrCreate(nullptr, owner), nullptr);
    ScriptingGCHandle empty = 0;
    EXPECT_EQ(ScriptingObjectCache::GetOrCreate(&empty, nullptr), nullptr);
    EXPECT_EQ(empty, 0u);
}

TEST(WrapperBindingStress, TwoThreadsBindingOneObjectEndWithOneWrapperBothReceive)
{
    constexpr int kObjects = 200;
    std::vector<Vorna::GameObject*> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.push_back(NewGameObject());

    struct Result
    {
        MonoObject* fresh[kObjects];
        MonoObject* bound[kObjects];
        ScriptingGCHandle held[kObjects];
    };
    // One result for each thread. Each thread writes only its own and the main thread reads them
    // after both joins, so they need no lock.
    std::vector<Result> results(2);
    std::barrier start(2);
    auto bind = [&](Result& result) {
        // A thread must be attached to the runtime before it may allocate or touch managed
        // objects, and it detaches again before it ends.
        EXPECT_NE(AttachScriptingThread(GetScriptingRootDomain()), nullptr);
        for (int i = 0; i < kObjects; ++i)
        {
            MonoObject* fresh = NewObjectForClassId(Vorna::GameObject::kClassId);
            // The losing wrapper must stay alive for the checks below.
            result.held[i] = ScriptingGCHandleNew(fresh);
            result.fresh[i] = fresh;
            // The threads line up at i = 0, 20, and so on up to 180, ten times in all. Without
            // this one could run far ahead, and the two would hardly ever compete for the same
            // object. The wrapper is made before the wait, so that the bind follows at once.
            if (i % 20 == 0)
                start.arrive_and_wait();
            // Keeps what the bind returned, which for the losing thread is the other thread's
            // wrapper.
            result.bound[i] = BindScriptingObjectLocked(fresh, objects[size_t(i)]);
        }
        EXPECT_TRUE(DetachScriptingThread());
    };
    // Both meet at the same barrier phases.
    static_assert(kObjects % 20 == 0);
    std::thread a(bind, std::ref(results[0]));
    std::thread b(bind, std::ref(results[1]));
    a.join();
    b.join();

    for (int i = 0; i < kObjects; ++i)
    {
        SCOPED_TRACE(i);
        MonoObject* bound = reinterpret_cast<MonoObject*>(objects[size_t(i)]->GetCachedScriptingObject());
        EXPECT_EQ(results[0].bound[i], bound);
        EXPECT_EQ(results[1].bound[i], bound);
        const bool firstWon = results[0].fresh[i] == bound;
        // The bound wrapper must be one of the two candidates. Otherwise there is no loser to look
        // at, and the test stops.
        ASSERT_TRUE(firstWon || results[1].fresh[i] == bound);
        MonoObject* loser = firstWon ? results[1].fresh[i] : results[0].fresh[i];
        EXPECT_EQ(ScriptingObjectGetInstanceId(loser), 0);
        EXPECT_EQ(ScriptingObjectGetCachedPtr(loser), nullptr);
        EXPECT_EQ(ScriptingObjectGetCachedPtr(bound), objects[size_t(i)]);
    }
    // The handles are freed only after all checks, because those compare raw pointers to the
    // wrappers and read the losers.
    for (Result& result : results)
        for (ScriptingGCHandle handle : result.held)
            ScriptingGCHandleFree(handle);
    for (Vorna::GameObject* object : objects)
        DestroySingleObject(object);
}

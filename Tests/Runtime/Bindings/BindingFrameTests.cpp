// The handler frame: the generated table against the engine assembly, the
// conversions of wrappers to engine objects, the creation frame behind a
// managed constructor, native-record owners, and strings and arrays.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingCreation.h"
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"

using namespace binding_test;

namespace
{
/// Answers loads of one positive id with a given object, as the persistent
/// manager answers for an asset that lives in a file.
class OneObjectLoader : public ObjectLoader
{
public:
    // The object is borrowed: the test that passes it in has to keep it alive while the loader is
    // installed, and destroy it itself.
    OneObjectLoader(int32_t id, Object* object) : m_Id(id), m_Object(object) {}
    Object* LoadObject(int32_t instanceId) override
    {
        // Any id but the one given, or a null object, is answered with null and not counted, so
        // loads counts successful answers only.
        if (instanceId != m_Id || !m_Object)
            return nullptr;
        ++loads;
        return m_Object;
    }
    int loads = 0;

private:
    int32_t m_Id;
    Object* m_Object;
};
}  // namespace

class ConversionTest : public BindingTest
{
};

TEST_F(ConversionTest, WrappersConvertToTheirObjectOrNullAndReferencesRaiseWithoutChangingAnything)
{
    // Each case goes through two paths: a direct conversion in C++, and a managed SetEnabled call
    // that reaches the handler through the runtime. A wrapper without an object has to give null
    // on the first and NullReferenceException on the second.
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    LightStandIn& live = Attach<LightStandIn>(gameObject);
    LightStandIn& doomed = Attach<LightStandIn>(gameObject);
    // The id is read and the wrapper made before the destruction, because the reference is dead
    // afterwards while the managed wrapper lives on and still names the object.
    const int32_t doomedId = doomed.GetInstanceId();
    MonoObject* doomedWrapper = Wrap(doomed);
    DestroySingleObject(&doomed);

    // An asset that was unloaded but lives on in its file: positive id.
    LightStandIn& onDisk = MakeObject<LightStandIn>();
    const int32_t diskId = 4242;
    // The object stays in memory but leaves the registry. The wrapper below names 4242, so the
    // conversion can reach this object only by asking the loader.
    UnregisterObject(onDisk);
    OneObjectLoader loader(diskId, &onDisk);
    SetObjectLoader(&loader);

    struct Case
    {
        const char* name;
        MonoObject* wrapper;
        Object* expected;
    } cases[] = {
        {"live", Wrap(live), &live},
        {"destroyed", doomedWrapper, nullptr},
        {"mistyped (a game object's id in a behaviour wrapper)",
         UnboundWrapper("Behaviour", gameObject.GetInstanceId()), nullptr},
        {"null", nullptr, nullptr},
        {"unloaded, positive id", UnboundWrapper("Behaviour", diskId), &onDisk},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptingObjectToObject<Behaviour>(c.wrapper), c.expected);
        // Read before the call, since the call turns the behaviour off; a behaviour that was off
        // from the start would otherwise pass the check without the handler doing anything.
        const bool wasEnabled = c.expected ? static_cast<Behaviour*>(c.expected)->GetEnabled() : false;
        // The runtime's invoke takes a value-type argument by address and an object argument as
        // the object itself, hence the address of the bool next to the plain wrapper.
        const std::string answer = ToUTF8(Call("SetEnabled", {c.wrapper, &g_ManagedFalse}));
        if (c.expected)
        {
            EXPECT_EQ(answer, "ok");
            EXPECT_FALSE(static_cast<Behaviour*>(c.expected)->GetEnabled());
            EXPECT_TRUE(wasEnabled);
        }
        else if (c.wrapper)
            EXPECT_EQ(answer, "NullReferenceException:");
        else  // the runtime refuses an instance call on null before the handler
            EXPECT_EQ(answer.rfind("NullReferenceException:", 0), 0u) << answer;
    }
    // A lower bound rather than an exact count: the conversion and the handler may each ask the
    // loader for the same id.
    EXPECT_GE(loader.loads, 1);
    EXPECT_TRUE(live.GetEnabled() == false);
    // The game object behind the mistyped wrapper is untouched.
    EXPECT_TRUE(gameObject.IsActive());
    EXPECT_EQ(FindLoadedObject(doomedId), nullptr);
    // The loader is a local of this test, so it has to be uninstalled before it goes out of scope.
    // The object was unregistered, and the fixture's clean-up goes by live ids, so it is destroyed
    // here by hand.
    SetObjectLoader(nullptr);
    DestroySingleObject(&onDisk);
}

TEST_F(ConversionTest, ClassTestsAnswerTheObjectForItsClassAndItsBasesOnly)
{
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    LightStandIn& light = Attach<LightStandIn>(gameObject);
    EXPECT_EQ(CastTo<Behaviour>(&light), &light);
    EXPECT_EQ(CastTo<Vorna::Component>(&light), &light);
    EXPECT_EQ(CastTo<Behaviour>(&gameObject), nullptr);
    // Cast up to Object first, so that the test starts from the common base and the answer has to
    // come from the object's own class.
    EXPECT_EQ(CastTo<Transform>(static_cast<Object*>(&light)), nullptr);
    EXPECT_EQ(CastTo<Behaviour>(nullptr), nullptr);
    EXPECT_EQ(CastToClassId(&light, LightStandIn::kClassId), &light);
    EXPECT_EQ(CastToClassId(&light, CameraStandIn::kClassId), nullptr);
}

TEST_F(ConversionTest, AWrapperOfTheWrongClassGivesNullThroughTheIdAndTheCachedPointerAlike)
{
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    Transform* transform = gameObject.GetTransform();
    ASSERT_NE(transform, nullptr);
    MonoObject* cached = Wrap(*transform);
    // The second case depends on this: without a cached pointer it would go through the instance
    // id and repeat the first case.
    ASSERT_EQ(ScriptingObjectGetCachedPtr(cached), transform);
    struct Case
    {
        const char* path;
        MonoObject* wrapper;
    } cases[] = {
        {"instance id", UnboundWrapper("Transform", transform->GetInstanceId())},
        {"cached pointer", cached},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ScriptingObjectToObject<Vorna::GameObject>(c.wrapper), nullptr);
        // This form takes the wanted class as a run-time id and returns the base type, so the
        // class check cannot come from the template argument.
        EXPECT_EQ(ScriptingObjectToObjectOfClass<Object>(c.wrapper, Vorna::GameObject::kClassId), nullptr);
        // The right class and its bases still come through.
        EXPECT_EQ(ScriptingObjectToObject<Transform>(c.wrapper), transform);
        EXPECT_EQ(ScriptingObjectToObject<Object>(c.wrapper), transform);
        try
        {
            // Called straight from C++, without a binding thunk around it, so the raise arrives as
            // a C++ exception that the test can catch and inspect.
            ScriptingObjectToReference<Vorna::GameObject>(c.wrapper);
            ADD_FAILURE() << "no exception";
        }
        catch (const ScriptingRaise& raise)
        {
            EXPECT_STREQ(raise.className, "NullReferenceException");
            EXPECT_EQ(raise.message, "");
        }
    }
}

TEST_F(ConversionTest, AnObjectReturnedTwiceHasOneWrapperAndAScriptBehaviourNeverAGenericOne)
{
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    LightStandIn& light = Attach<LightStandIn>(gameObject);
    // Asked twice within managed code, then compared by address from native code below: equal
    // pointers mean the very same wrapper, not just two that name one object.
    EXPECT_TRUE(AsBool(Call("BothGameObjectsAreOne", {Wrap(light)})));
    EXPECT_EQ(Call("GameObjectOf", {Wrap(light)}), Wrap(gameObject));

    ScriptBehaviourStandIn& script = Attach<ScriptBehaviourStandIn>(gameObject);
    // No managed instance is bound yet, so the answer is null; the next check shows that the
    // attempt left no wrapper behind on the object either.
    EXPECT_EQ(ObjectToScriptingObject(&script), nullptr);
    EXPECT_EQ(script.GetCachedScriptingObject(), nullptr);
    MonoObject* instance = BindScriptInstance(script, "Ticker");
    EXPECT_EQ(ObjectToScriptingObject(&script), instance);
}

// --- The creation frame ---

namespace
{
void CreateProbe(MonoObject* self, ScriptingBool fail)
{
    // The callback is the set-up step between Reset and FinishLoad. An empty string means success;
    // any other text makes the frame destroy the object and raise that text.
    CreateEngineObjectForWrapper<CreationProbe>(self, [&](CreationProbe& probe) {
        probe.steps.push_back("Setup");
        return fail ? std::string("Failed to create the probe because it was asked to fail.") : std::string();
    });
}

struct TestRecord
{
    // The constructor and destructor keep a count of living records, so a leak leaves it too high
    // and a second free too low.
    explicit TestRecord(int v) : value(v) { ++s_Alive; }
    ~TestRecord() { --s_Alive; }
    int value;
    static int s_Alive;
};
int TestRecord::s_Alive = 0;

void RecordInit(MonoObject* self, int32_t value)
{
    InitNativeRecord<TestRecord>(self, value);
}
void RecordCleanup(MonoObject* self)
{
    CleanupNativeRecord<TestRecord>(self);
}
int32_t RecordGetValue(MonoObject* self)
{
    // Reads through the raising accessor, so a record owner that was already cleaned up gives a
    // managed exception instead of a read through null.
    return NativeRecordOrRaise<TestRecord>(self).value;
}

struct RegisterFixtureCalls
{
    RegisterFixtureCalls()
    {
        // What is registered is the thunk instantiated for the handler, not the handler itself, so
        // these fixtures pass through the same frame as thunked engine calls. The names must match
        // the managed declarations exactly.
        mono_add_internal_call("BindingFixtures.Probe::Internal_Create",
                               reinterpret_cast<const void*>(&BindingThunk<&CreateProbe>::Call));
        mono_add_internal_call("BindingFixtures.Record::Init",
                               reinterpret_cast<const void*>(&BindingThunk<&RecordInit>::Call));
        mono_add_internal_call("BindingFixtures.Record::Cleanup",
                               reinterpret_cast<const void*>(&BindingThunk<&RecordCleanup>::Call));
        mono_add_internal_call("BindingFixtures.Record::GetValue",
                               reinterpret_cast<const void*>(&BindingThunk<&RecordGetValue>::Call));
    }
};

void RegisterOnce()
{
    // A function-local static, so the constructor runs on the first call only, however many tests
    // call this. Each test that uses Probe or Record calls it first, so the tests can run alone or
    // in any order.
    static RegisterFixtureCalls calls;
}
}  // namespace

class CreationFrameTest : public BindingTest
{
};

TEST_F(CreationFrameTest, TheConstructorsObjectHasARunTimeIdIsResetBeforeItWakesWithMode4AndIsBoundToTheWrapper)
{
    RegisterOnce();
    MonoObject* wrapper = Call("NewProbe");
    ASSERT_NE(wrapper, nullptr);
    const int32_t id = ScriptingObjectGetInstanceId(wrapper);
    // An id given at run time is negative and even, unlike the positive id of an asset in a file.
    EXPECT_LT(id, 0);
    EXPECT_EQ(id % 2, 0);
    auto* probe = dynamic_cast<CreationProbe*>(FindLoadedObject(id));
    ASSERT_NE(probe, nullptr);
    // The last step carries two facts: FinishLoad was given mode 4, and the wrapper was already
    // bound when it ran. Had the binding come later, the text would end in "unbound".
    EXPECT_EQ(probe->steps, (std::vector<std::string>{"Reset", "Setup", "FinishLoad 4 bound"}));
    EXPECT_EQ(ScriptingObjectGetCachedPtr(wrapper), probe);
    EXPECT_EQ(probe->GetCachedScriptingObject(), reinterpret_cast<ScriptingObject*>(wrapper));
}

TEST_F(CreationFrameTest, AFailingSetUpDestroysTheObjectAndRaisesItsText)
{
    RegisterOnce();
    // Compared with the count at the start instead of zero, so that probes from elsewhere do not
    // matter; a failed creation must leave the number as it was.
    const int before = FindInstanceIdsOfType(CreationProbe::kClassId, nullptr, false);
    EXPECT_EQ(ToUTF8(Call("MakeProbe", {&g_ManagedTrue})),
              "VornaException:Failed to create the probe because it was asked to fail.");
    EXPECT_EQ(FindInstanceIdsOfType(CreationProbe::kClassId, nullptr, false), before);
}

// --- Native-record owners ---

class RecordOwnerTest : public BindingTest
{
};

TEST_F(RecordOwnerTest, ARecordIsFreedOnceWhicheverReleaseComesSecond)
{
    RegisterOnce();
    // All later checks are relative to this: creating the record gives alive + 1, and any release
    // brings it back to alive, where further releases must leave it.
    const int alive = TestRecord::s_Alive;
    int value = 7;
    MonoObject* record = Call("NewRecord", {&value});
    // A pinned handle keeps the managed object alive and in place, since the raw pointer is used
    // across several calls that may allocate and collect.
    uint32_t handle = mono_gchandle_new(record, true);
    EXPECT_EQ(TestRecord::s_Alive, alive + 1);
    EXPECT_EQ(ToUTF8(Call("ValueOf", {record})), "7");

    // Dispose, then Cleanup again: the second finds a cleared field.
    Call("Dispose", {record});
    EXPECT_FALSE(AsBool(Call("HasRecord", {record})));
    EXPECT_EQ(TestRecord::s_Alive, alive);
    // A second delete would take the count to alive - 1, so an unchanged count shows that the
    // cleared field stopped it.
    Call("CleanupAgain", {record});
    EXPECT_EQ(TestRecord::s_Alive, alive);
    // Any other handler of a record owner without its record raises.
    EXPECT_EQ(ToUTF8(Call("ValueOf", {record})), "NullReferenceException:");
    mono_gchandle_free(handle);

    // Dispose, then the finaliser: freed once (the sanitizer sees a second free).
    Call("DisposeThenFinalise", {&value});
    Call("Collect");
    EXPECT_EQ(TestRecord::s_Alive, alive);
}

TEST_F(RecordOwnerTest, NullOwnersAndNullRecordsMakeCleanupDoNothing)
{
    // Called directly, with no managed frame around them: cleaning up, looking up and initialising
    // all have to accept a null owner without raising, and the last must not make a record.
    CleanupNativeRecord<TestRecord>(nullptr);
    EXPECT_EQ(NativeRecordOf<TestRecord>(nullptr), nullptr);
    EXPECT_EQ(InitNativeRecord<TestRecord>(nullptr, 1), nullptr);
}

// --- Strings and arrays ---

TEST_F(ConversionTest, ANullStringReadsAsEmptyTextAndAnArrayResultIsNeverNull)
{
    Vorna::GameObject& gameObject = MakeGameObject("Named");
    EXPECT_EQ(ToUTF8(Call("SetName", {Wrap(gameObject), nullptr})), "ok");
    // The null string reached the handler as empty text, so the old name "Named" is replaced and
    // not kept.
    EXPECT_STREQ(gameObject.GetName(), "");
    EXPECT_EQ(AsInt(Call("Layer", {nullptr})), -1);
    EXPECT_EQ(AsInt(Call("Hash", {nullptr})), 0);

    // No object of the type exists: an empty array of the type, not null.
    MonoArray* none = reinterpret_cast<MonoArray*>(Call("Find", {SystemType("Bystander")}));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(mono_array_length(none), 0u);
    // The length alone would not tell an array of a base type from the right one, so the element
    // class is compared with the script class that was asked for.
    EXPECT_EQ(mono_class_get_element_class(mono_object_get_class(reinterpret_cast<MonoObject*>(none))),
              ScriptClass("", "Bystander"));
}

// Animation events reaching script behaviours: the argument each parameter
// kind gets, refused signatures, every script called in component order,
// coroutines, inactive objects, the destruction guard, exceptions and the
// managed event's binding. (The dispatch lives in the legacy animation; it
// runs here over this program's runtime and fixture scripts.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

using behaviour_test::AddScript;
using behaviour_test::BehaviourWorld;
using behaviour_test::LifeCycleClass;
using behaviour_test::MakeGameObject;
using behaviour_test::MakeScript;
using behaviour_test::ReportsOf;
using Strings = std::vector<std::string>;

namespace
{
// What the native probe saw while a script's call was still running. The values are copied out
// because the dispatch clears the event's state before it returns.
struct Probed
{
    void* record = nullptr;
    AnimationState* state = nullptr;
    std::string function;
    float time = 0;
    bool destroyDisallowed = false;
    int calls = 0;
};
// Shared by the whole file because the probe is a plain C function that gets only the record. It
// must be reset before each measured call.
Probed s_Probed;

// A state pointer only compared, never followed.
AnimationState* FakeState() { return reinterpret_cast<AnimationState*>(uintptr_t(0x1000)); }

// Reads the managed event that the EventRecord script left in its static Kept field and returns
// its native pointer. Null means the event exists and was detached; the address 1 means that no
// event was kept, so a script that never ran cannot pass for a detached one.
void* KeptEventPointer()
{
    MonoClass* klass = LifeCycleClass("EventRecord");
    MonoClassField* kept = mono_class_get_field_from_name(klass, "Kept");
    MonoObject* event = nullptr;
    // Static fields belong to a class within a domain, hence the vtable of the current domain.
    mono_field_static_get_value(mono_class_vtable(mono_domain_get(), klass), kept, &event);
    if (!event)
        return reinterpret_cast<void*>(uintptr_t(1));
    // Preset to a value other than null, so only a null really read from m_Ptr satisfies the
    // caller.
    void* pointer = reinterpret_cast<void*>(uintptr_t(1));
    mono_field_get_value(event, mono_class_get_field_from_name(mono_object_get_class(event), "m_Ptr"), &pointer);
    return pointer;
}
}  // namespace

// C linkage and default visibility keep the plain name findable at run time. The record must point
// to an AnimationEvent, since the cast checks nothing.
extern "C" __attribute__((visibility("default"))) void AnimationEventProbe(void* record)
{
    const AnimationEvent& event = *static_cast<const AnimationEvent*>(record);
    s_Probed.record = record;
    s_Probed.state = event.stateSender;
    s_Probed.function = event.functionName;
    s_Probed.time = event.time;
    // Sampled here because the guard holds only for the duration of the call; the test looks again
    // after it returns.
    s_Probed.destroyDisallowed = IsDestroyImmediateDisallowed();
    ++s_Probed.calls;
}

namespace
{
class AnimationEventDispatch : public testing::Test
{
protected:
    // The probe's record outlives a test, so each one starts from a blank copy.
    void SetUp() override { s_Probed = Probed(); }
    // Fills each kind of parameter with a value of its own, so an argument taken from the wrong
    // field shows in the report: 2.5 for float, 2 for int, the text for string. The object
    // reference is left unset for the tests that need one.
    AnimationEvent Event()
    {
        AnimationEvent event;
        event.time = 0.75f;
        event.functionName = "Step";
        event.data = "left foot";
        event.floatParameter = 2.5f;
        event.intParameter = 2;
        return event;
    }
    BehaviourWorld world;
};
}  // namespace

TEST_F(AnimationEventDispatch, EachParameterKindGetsItsArgument)
{
    Vorna::GameObject* target = MakeGameObject("Target");
    const int targetTransform = target->GetTransform()->GetInstanceId();
    struct Case
    {
        const char* script;
        bool withObject;
        std::string expected;
    };
    // The int and the enum cases both draw on intParameter: its 2 arrives as the number in one and
    // as the member Third in the other. EventObject runs twice, with a reference and without, and
    // the latter must arrive as null.
    const Case kCases[] = {
        {"EventNone", false, "none"},
        {"EventFloat", false, "float 2.5"},
        {"EventInt", false, "int 2"},
        {"EventString", false, "string left foot"},
        {"EventEnum", false, "enum Third"},
        {"EventObject", true, "object " + std::to_string(targetTransform)},
        {"EventObject", false, "object null"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.script);
        Vorna::GameObject* holder = MakeGameObject();
        MonoBehaviour* behaviour = AddScript(*holder, MakeScript(c.script));
        AnimationEvent event = Event();
        if (c.withObject)
            event.objectReferenceParameter.SetInstanceId(targetTransform);
        // Drops whatever adding the script may have reported, so that only the event's own report
        // is compared.
        behaviour_test::ClearReports();
        EXPECT_TRUE(FireAnimationEvent(event, nullptr, *behaviour));
        EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), Strings{c.expected});
    }
}

TEST_F(AnimationEventDispatch, AnAnimationEventParameterSeesTheRecordAndTheFiringStateDuringTheCallOnly)
{
    Vorna::GameObject* holder = MakeGameObject();
    MonoBehaviour* behaviour = AddScript(*holder, MakeScript("EventRecord"));
    // The second pass fires without a state, so the null seen by the probe must come from the
    // argument and not from a leftover of the first pass.
    for (AnimationState* state : {FakeState(), static_cast<AnimationState*>(nullptr)})
    {
        SCOPED_TRACE(state ? "fired by a state" : "fired without one");
        // SetUp ran once for both passes; without this the call count would reach 2 in the second.
        s_Probed = Probed();
        AnimationEvent event = Event();
        // The guard has to be off beforehand, or finding it on inside the call would prove
        // nothing.
        ASSERT_FALSE(IsDestroyImmediateDisallowed());
        EXPECT_TRUE(FireAnimationEvent(event, state, *behaviour));
        EXPECT_EQ(s_Probed.calls, 1);
        // The addresses are equal: the script works on this very event and not on a copy, which is
        // why the pointer must be cut afterwards.
        EXPECT_EQ(s_Probed.record, &event);
        EXPECT_EQ(s_Probed.function, "Step");
        EXPECT_EQ(s_Probed.time, 0.75f);
        EXPECT_EQ(s_Probed.state, state);
        EXPECT_TRUE(s_Probed.destroyDisallowed);
        // Afterwards: the guard is back, the state cleared and the kept
        // managed event no longer reaches the record.
        EXPECT_FALSE(IsDestroyImmediateDisallowed());
        EXPECT_EQ(event.stateSender, nullptr);
        EXPECT_EQ(KeptEventPointer(), nullptr);
    }
}

TEST_F(AnimationEventDispatch, RefusedSignaturesAreLoggedAndTheOtherScriptsStillCalled)
{
    for (const char* refused : {"EventTwo", "EventVector"})
    {
        SCOPED_TRACE(refused);
        Vorna::GameObject* holder = MakeGameObject();
        // The refused script is added first, so the dispatch meets it before the good one and has
        // to carry on past it.
        MonoBehaviour* bad = AddScript(*holder, MakeScript(refused));
        MonoBehaviour* good = AddScript(*holder, MakeScript("EventInt"));
        AnimationEvent event = Event();
        behaviour_test::ClearReports();
        // Capturing starts after both scripts exist, so the single entry expected below comes from
        // the dispatch alone.
        LogContextCapture log;
        EXPECT_TRUE(FireAnimationEvent(event, nullptr, *good));
        EXPECT_TRUE(ReportsOf(bad->GetInstanceId()).empty());
        EXPECT_EQ(ReportsOf(good->GetInstanceId()), Strings{"int 2"});
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, std::string("Failed to call AnimationEvent Step of class ") + refused +
                                          ".\nThe function must have either 0 or 1 parameters and the parameter can "
                                          "only be: string, float, int, enum, Object and AnimationEvent.");
        // The message is attached to the refused script, although the event was fired through the
        // other one.
        EXPECT_EQ(entries[0].context, bad->GetInstanceId());
    }
}

TEST_F(AnimationEventDispatch, EveryScriptWithTheFunctionIsCalledInComponentOrder)
{
    Vorna::GameObject* holder = MakeGameObject();
    MonoBehaviour* first = AddScript(*holder, MakeScript("EventFloat"));
    MonoBehaviour* without = AddScript(*holder, MakeScript("Empty"));
    MonoBehaviour* second = AddScript(*holder, MakeScript("EventNone"));
    AnimationEvent event = Event();
    behaviour_test::ClearReports();
    // The behaviour passed in has no Step itself. It only leads to its object, whose scripts are
    // then searched, and the call still counts as delivered.
    EXPECT_TRUE(FireAnimationEvent(event, nullptr, *without));
    // The full list is read here, since ReportsOf picks out one script and would lose the order
    // between two.
    const auto& reports = behaviour_test::Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].instanceId, first->GetInstanceId());
    EXPECT_EQ(reports[1].instanceId, second->GetInstanceId());
}

TEST_F(AnimationEventDispatch, AnEnumeratorRunsAsACoroutineOfItsBehaviour)
{
    Vorna::GameObject* holder = MakeGameObject();
    MonoBehaviour* behaviour = AddScript(*holder, MakeScript("EventRoutine"));
    // A frame passes before the reports are cleared, which keeps anything the script reports on
    // starting out of the comparison.
    world.RunFrames(1);
    behaviour_test::ClearReports();
    AnimationEvent event = Event();
    EXPECT_TRUE(FireAnimationEvent(event, nullptr, *behaviour));
    // The routine runs up to its first yield inside the firing call; the next frame resumes it and
    // adds the second report.
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), Strings{"first"});
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"first", "second"}));
}

TEST_F(AnimationEventDispatch, InactiveObjectsAndExceptions)
{
    Vorna::GameObject* holder = MakeGameObject();
    MonoBehaviour* behaviour = AddScript(*holder, MakeScript("EventNone"));
    holder->SetActiveRecursively(false);
    AnimationEvent event = Event();
    behaviour_test::ClearReports();
    // False means that no script was called, here because the object is inactive.
    EXPECT_FALSE(FireAnimationEvent(event, nullptr, *behaviour));
    EXPECT_TRUE(ReportsOf(behaviour->GetInstanceId()).empty());

    Vorna::GameObject* thrower = MakeGameObject();
    MonoBehaviour* throwing = AddScript(*thrower, MakeScript("EventThrow"));
    MonoBehaviour* after = AddScript(*thrower, MakeScript("EventNone"));
    mono_test::ExceptionLogRecorder recorder;
    // An exception neither stops the scripts after the thrower nor turns the result to false. It
    // is logged once, with the thrower as context.
    EXPECT_TRUE(FireAnimationEvent(event, nullptr, *throwing));
    EXPECT_EQ(ReportsOf(throwing->GetInstanceId()), Strings{"throw"});
    EXPECT_EQ(ReportsOf(after->GetInstanceId()), Strings{"none"});
    const auto entries = recorder.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "InvalidOperationException: event failed");
    EXPECT_EQ(entries[0].context, throwing->GetInstanceId());
    // The guard must be lifted on the exception path too, or immediate destruction would stay
    // disallowed after the event.
    EXPECT_FALSE(IsDestroyImmediateDisallowed());
}

// Engine messages reaching script methods, methods called by name with one
// argument, and the notices scripts ask their game object for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/ScriptComponentLookup.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Support/LogCapture.h"

using behaviour_test::AddScript;
using behaviour_test::BehaviourWorld;
using behaviour_test::MakeGameObject;
using behaviour_test::MakeScript;
using behaviour_test::ReportsOf;
using Strings = std::vector<std::string>;

namespace
{
// mono_value_box copies the value into a new managed object of the current domain, so passing the
// address of the parameter is fine although it is gone when the function returns.
MonoObject* BoxInt(int32_t value)
{
    return mono_value_box(mono_domain_get(), mono_get_int32_class(), &value);
}

MonoObject* BoxShort(int16_t value)
{
    return mono_value_box(mono_domain_get(), mono_get_int16_class(), &value);
}

MonoObject* BoxFloat(float value)
{
    return mono_value_box(mono_domain_get(), mono_get_single_class(), &value);
}

// The cast up to MonoObject holds because a managed string starts with the common object header.
// The copy belongs to the collector, so nobody frees it.
MonoObject* String(const char* text)
{
    return reinterpret_cast<MonoObject*>(mono_string_new(mono_domain_get(), text));
}

/// The messages of the log's entries, in order.
Strings Messages(LogCapture& log)
{
    Strings out;
    for (const LogCapture::Entry& entry : log.Entries())
        out.push_back(entry.message);
    return out;
}

/// The program's object model has no message table of its own: the suite
/// gives the messages their ids and builds one with the script behaviours'
/// handler alone, before any script cache is made, and drops it after.
class MonoBehaviourMessageTest : public testing::Test
{
protected:
    // gtest runs this once, before the first fixture object exists. The BehaviourWorld member
    // below is made anew for each test, so the scripts of a test find the ids, the handlers and
    // the built table in place. Keep the order: ids, then the handlers, then the table built from
    // them.
    static void SetUpTestSuite()
    {
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        RegisterMonoBehaviourMessageHandlers();
        BuildMessageDispatchTable();
    }
    static void TearDownTestSuite() { ReleaseMessageHandler(); }

    BehaviourWorld world;
};

TEST_F(MonoBehaviourMessageTest, EngineMessagesReachScriptsWithTheirArgument)
{
    Vorna::GameObject* holder = MakeGameObject();
    MonoBehaviour* behaviour = AddScript(*holder, MakeScript("Messages"));
    const int id = behaviour->GetInstanceId();
    ASSERT_TRUE(IsMessageDispatchTableBuilt());
    // Captures by reference and builds fresh message data on each call, so both rounds send the
    // same four messages to the same game object and differ just in the behaviour's enabled flag.
    auto sendAll = [&] {
        // A null object does not stop the call: the method still runs and the script reports
        // "OnTriggerEnter False".
        MessageData trigger = MessageData::ObjectOf(nullptr, 56);
        SendMessageToGameObject(*holder, kOnTriggerEnter, trigger);
        SendMessageToGameObject(*holder, kOnWillRenderObject);
        MessageData layer = MessageData::Int(3);
        SendMessageToGameObject(*holder, kOnAnimatorIK, layer);
        MessageData force = MessageData::Float(2.5f);
        SendMessageToGameObject(*holder, kOnJointBreak, force);
    };
    // Drops what adding the script may have reported, so that the comparison below sees the four
    // sends and their order.
    behaviour_test::ClearReports();
    sendAll();
    EXPECT_EQ(ReportsOf(id),
              (Strings{"OnTriggerEnter False", "OnWillRenderObject", "OnAnimatorIK 3", "OnJointBreak 2.5"}));

    // Disabled: only the messages that are not reserved to enabled scripts.
    behaviour->SetEnabled(false);
    behaviour_test::ClearReports();
    sendAll();
    EXPECT_EQ(ReportsOf(id), (Strings{"OnTriggerEnter False", "OnJointBreak 2.5"}));
    // The answer follows the methods the script has, not whether a send would reach it now:
    // OnAnimatorIK was just withheld from this disabled behaviour and still counts as handled,
    // while OnCollisionStay has no method in this script.
    EXPECT_TRUE(behaviour->WillHandleMessage(kOnAnimatorIK.messageId));
    EXPECT_FALSE(behaviour->WillHandleMessage(kOnCollisionStay.messageId));
}

TEST_F(MonoBehaviourMessageTest, AManagedObjectOfTheWrongClassIsRefused)
{
    Vorna::GameObject* holder = MakeGameObject();
    const int id = AddScript(*holder, MakeScript("Messages"))->GetInstanceId();
    LogCapture log;
    behaviour_test::ClearReports();
    // The data is tagged as a controller hit but carries a managed string, so the mismatch can be
    // seen from the object's own class and not from the tag.
    MessageData hit{kMessageParameterControllerHit, 0, reinterpret_cast<ScriptingObject*>(String("not a hit"))};
    SendMessageToGameObject(*holder, kOnControllerColliderHit, hit);
    EXPECT_TRUE(ReportsOf(id).empty());
    // Filled in, the text reads "OnControllerColliderHit couldn't be called because the expected
    // parameter Collider doesn't match String." It must be the sole entry in the log.
    EXPECT_EQ(Messages(log),
              (Strings{FormatLogText(kMessageParameterMismatch, "OnControllerColliderHit", "Collider", "String")}));
    // Pins the wording itself: the check above formats its expectation from the same constant and
    // would follow any change to it.
    EXPECT_EQ(std::string(kMessageParameterMismatch),
              "%s couldn't be called because the expected parameter %s doesn't match %s.");
}

TEST_F(MonoBehaviourMessageTest, AMessageMethodReturningAnEnumeratorRunsAsACoroutine)
{
    Vorna::GameObject* holder = MakeGameObject();
    MonoBehaviour* behaviour = AddScript(*holder, MakeScript("Messages"));
    const int id = behaviour->GetInstanceId();
    // A frame goes by first, so that start-up work left pending by adding the script is done
    // before the reports are cleared.
    world.RunFrames(1);
    behaviour_test::ClearReports();
    MessageData level = MessageData::Int(4);
    SendMessageToGameObject(*holder, kOnLevelWasLoaded, level);
    // The enumerator is stepped once inside the send, which runs the method up to its first yield.
    // The part after the yield reports "Resumed" in the next frame.
    EXPECT_EQ(ReportsOf(id), (Strings{"OnLevelWasLoaded 4"}));
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(id), (Strings{"OnLevelWasLoaded 4", "Resumed"}));
}

TEST_F(MonoBehaviourMessageTest, TheSupportedMessageMaskFollowsTheScriptsMethods)
{
    const struct
    {
        const char* script;
        uint32_t mask;
    } cases[] = {
        {"NoPing", 0},
        {"Messages", kSupportsWillRenderObject | kSupportsAnimatorIK},
        {"CollisionMessages", kSupportsCollisionStay | kSupportsCollisionEnterExit | kSupportsAnimatorMove},
        {"RenderAndIK", kSupportsWillRenderObject | kSupportsAnimatorIK | kSupportsCollision2D},
    };
    // Fixes the bits by number, since the table above uses the names and would still pass if they
    // were renumbered.
    EXPECT_EQ(kSupportsCollisionStay, 1u);
    EXPECT_EQ(kSupportsCollisionEnterExit, 2u);
    EXPECT_EQ(kSupportsWillRenderObject, 16u);
    EXPECT_EQ(kSupportsAnimatorMove, 64u);
    EXPECT_EQ(kSupportsAnimatorIK, 128u);
    EXPECT_EQ(kSupportsCollision2D, 256u);
    uint32_t combined = 0;
    // One game object collects the scripts of the four cases, next to the separate holder that
    // each case gets for its own mask.
    Vorna::GameObject* all = MakeGameObject("All");
    for (const auto& each : cases)
    {
        Vorna::GameObject* holder = MakeGameObject();
        MonoBehaviour* behaviour = AddScript(*holder, MakeScript(each.script));
        EXPECT_EQ(behaviour->GetSupportedMessages(), each.mask) << each.script;
        AddScript(*all, MakeScript(each.script));
        combined |= each.mask;
    }
    // The union is 144 | 67 | 400 = 467. Masking with it before comparing asks that these bits are
    // present and lets the game object carry others as well.
    EXPECT_EQ(all->GetSupportedMessages() & combined, combined);
}

// The receiving method's parameter type decides the conversion. An int 3 arrives at a float
// parameter as 3, and 2.75 arrives at an int parameter as 2: the fraction is cut off, not rounded
// to 3.
TEST_F(MonoBehaviourMessageTest, NamedCallsConvertTheirArgument)
{
    Vorna::GameObject* holder = MakeGameObject();
    const int id = AddScript(*holder, MakeScript("Arguments"))->GetInstanceId();
    const struct
    {
        const char* method;
        MonoObject* argument;
        const char* received;
    } cases[] = {
        {"TakesFloat", BoxInt(3), "float 3"},
        {"TakesFloat", BoxFloat(1.5f), "float 1.5"},
        {"TakesInt", BoxFloat(2.75f), "int 2"},
        // No direct value: the runtime's binder, behind the reflection
        // helper, widens a 16-bit integer.
        {"TakesInt", BoxShort(5), "int 5"},
    };
    for (const auto& each : cases)
    {
        behaviour_test::ClearReports();
        // Made inside the loop, so a message logged in one case cannot be counted in the next.
        LogCapture log;
        EXPECT_TRUE(SendMessageToScripts(*holder, each.method, each.argument));
        EXPECT_EQ(ReportsOf(id), (Strings{each.received})) << each.method << " " << each.received;
        // A converted argument is an ordinary call: nothing may be logged about the type
        // difference.
        EXPECT_EQ(Messages(log), Strings{});
    }
}

TEST_F(MonoBehaviourMessageTest, ParameterCountsANamedCallCannotServeAreLogged)
{
    Vorna::GameObject* holder = MakeGameObject();
    const int id = AddScript(*holder, MakeScript("Arguments"))->GetInstanceId();
    const struct
    {
        const char* method;
        MonoObject* argument;
        // Both formatted parts are joined into one string because they arrive as a single log
        // entry, the first part ending in a line break.
        std::string error;
    } cases[] = {
        {"TakesTwo", BoxInt(1),
         FormatLogText(kFailedToCallFunction, "TakesTwo", "Arguments") +
             FormatLogText(kCallingWithOneParameter, "TakesTwo", 2)},
        {"TakesInt", nullptr,
         FormatLogText(kFailedToCallFunction, "TakesInt", "Arguments") +
             FormatLogText(kCallingWithNoParameters, "TakesInt", 1)},
    };
    // Spells out one full text, so that the format constants used on both sides of the comparison
    // are themselves checked.
    EXPECT_EQ(cases[0].error, "Failed to call function TakesTwo of class Arguments\n"
                              "Calling function TakesTwo with 1 parameter but the function requires 2.");
    for (const auto& each : cases)
    {
        behaviour_test::ClearReports();
        LogCapture log;
        SendMessageToScripts(*holder, each.method, each.argument);
        // The count is checked before the method is entered: TakesTwo with one argument and
        // TakesInt with none both leave no report.
        EXPECT_TRUE(ReportsOf(id).empty());
        EXPECT_EQ(Messages(log), (Strings{each.error}));
    }
}

TEST_F(MonoBehaviourMessageTest, ANamedMethodReturningAnEnumeratorRunsAsACoroutine)
{
    Vorna::GameObject* holder = MakeGameObject();
    const int id = AddScript(*holder, MakeScript("Arguments"))->GetInstanceId();
    world.RunFrames(1);
    behaviour_test::ClearReports();
    // A null argument stands for a call without parameters, which is what Routine takes. As with
    // engine messages, the enumerator's first step happens inside the send and the rest waits for
    // a later frame.
    EXPECT_TRUE(SendMessageToScripts(*holder, "Routine", nullptr));
    EXPECT_EQ(ReportsOf(id), (Strings{"Routine"}));
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(id), (Strings{"Routine", "Resumed"}));
}
}  // namespace

// The script message queue delivered to real scripts: queued texts reach
// the scripts' methods through the player loop, in each sender's order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/ScriptMessageQueue.h"
#include "Runtime/Player/PlayerLoopHooks.h"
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
// Messages go into the queue from the test, from other threads or from a script's own call, and
// stay there until a frame is run; the tests then compare what the scripts reported, looked up by
// instance id. The fixture puts the queue's delivery into the player loop's hook, so a frame of
// `world` is what moves a message from the queue to a script. s_Joined carries the outcome of
// MessageTestJoinSender, which a script calls during a delivery, back to the test that ran the
// frame.
bool s_Joined = false;
}

// A script's call: start a thread that sends a message and wait for it,
// bounded, so that a delivery holding the queue's lock fails the test
// instead of hanging it.
extern "C" __attribute__((visibility("default"))) void MessageTestJoinSender()
{
    // The future turns ready once the send has returned, which allows a wait with a time limit;
    // std::thread::join has none.
    std::packaged_task<void()> task([] { VornaSendMessage("Target", "Say", "from the thread"); });
    // Must come before the move below: a moved-from task has no shared state left to hand out a
    // future.
    std::future<void> done = task.get_future();
    std::thread sender(std::move(task));
    s_Joined = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // After a timeout the sender may still be blocked, so joining it would hang. It has to be
    // detached, because destroying a joinable std::thread ends the process.
    if (s_Joined)
        sender.join();
    else
        sender.detach();
}

namespace
{
std::string Format(const char* format, const char* a, const char* b = "")
{
    // A result longer than 511 characters is cut off. A format with a single placeholder simply
    // ignores `b`.
    char text[512];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Connects the queue to the player loop for the length of one test and empties it at both ends,
// since the queue outlives the fixture.
class ScriptMessageReceiverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GetPlayerLoopHooks().deliverQueuedMessages = &DeliverQueuedScriptMessages;
        DeliverQueuedScriptMessages();  // nothing left over from other tests
    }
    void TearDown() override
    {
        // Still runs with `world` alive, as members are destroyed after TearDown. A message that a
        // failed test left queued ends here and not in the next test.
        DeliverQueuedScriptMessages();
        GetPlayerLoopHooks().deliverQueuedMessages = nullptr;
    }

    BehaviourWorld world;
};

TEST_F(ScriptMessageReceiverTest, FourThreadsAreDeliveredInTheNextFrameInEachThreadsOrder)
{
    Vorna::GameObject* target = MakeGameObject("Target");
    const int id = AddScript(*target, MakeScript("Pinged"))->GetInstanceId();
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> senders;
    // Each text reads "thread:index", such as "2:24" for the last one of the third thread, so a
    // received text alone tells its sender and its place.
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                VornaSendMessage("Target", "Say", (std::to_string(t) + ":" + std::to_string(i)).c_str());
        });
    for (std::thread& sender : senders)
        sender.join();
    // All senders have been joined, so every message is queued by now; an empty report shows that
    // sending does not deliver.
    EXPECT_TRUE(ReportsOf(id).empty()) << "nothing before the frame";

    world.RunFrames(1);
    const Strings received = ReportsOf(id);
    ASSERT_EQ(received.size(), size_t(kThreads * kEach));
    // next[t] is the index expected next from thread t. Threads may interleave freely: "2:0",
    // "0:0", "2:1" passes, while "2:1" ahead of "2:0" fails.
    std::vector<int> next(kThreads, 0);
    for (const std::string& text : received)
    {
        int t = -1, i = -1;
        // A report carries the text in double quotes, hence the quote at the start of the pattern.
        ASSERT_EQ(std::sscanf(text.c_str(), "\"%d:%d\"", &t, &i), 2) << text;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[size_t(t)]++) << "thread " << t << " out of order";
    }
}

TEST_F(ScriptMessageReceiverTest, TextsAndMissingReceivers)
{
    Vorna::GameObject* target = MakeGameObject("Target");
    const int id = AddScript(*target, MakeScript("Pinged"))->GetInstanceId();
    LogCapture log;
    VornaSendMessage("Target", "Say", "");
    VornaSendMessage("Target", "Say", "text");
    VornaSendMessage("Target", "Nobody", "x");
    VornaSendMessage("Elsewhere", "Say", "x");
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(id), (Strings{"\"\"", "\"text\""})) << "an empty text arrives as \"\", not null";
    // The two errors are compared as one text, so they must also come in the order of the sends.
    EXPECT_EQ(log.ConsoleText(),
              Format(kSendMessageNoReceiver, "Target", "Nobody") + Format(kSendMessageObjectNotFound, "Elsewhere"));
}

/// The int 7 inside `arrays` nested one-element arrays: it sits at level
/// arrays + 1.
QueuedMessage NestedSeven(int arrays)
{
    QueuedMessage message;
    message.objectName = MessageString("Target");
    message.methodName = MessageString("Say");
    // `level` walks inward from the message's own argument. With arrays = 2 the argument becomes
    // an array, its item an array too, and that one's item the int: [[7]], with the 7 at level 3.
    MessageArgument* level = &message.argument;
    for (int depth = 0; depth < arrays; ++depth)
    {
        level->kind = kMessageArgumentArray;
        level->items = MessageArgumentArray(1);
        level = &level->items[0];
    }
    level->kind = kMessageArgumentInt;
    level->intValue = 7;
    return message;
}

TEST_F(ScriptMessageReceiverTest, ANestedArgumentEndsInNullAtTheEleventhLevel)
{
    Vorna::GameObject* target = MakeGameObject("Target");
    const int id = AddScript(*target, MakeScript("Pinged"))->GetInstanceId();
    const struct
    {
        int arrays;
        const char* received;
    } cases[] = {
        {9, "[[[[[[[[[Int32 7]]]]]]]]]"},    // level 10: still a value
        {10, "[[[[[[[[[[null]]]]]]]]]]"},    // level 11: null
        {11, "[[[[[[[[[[null]]]]]]]]]]"},    // the eleventh array itself is null
    };
    for (const auto& each : cases)
    {
        // All cases share one script, so without this the reports of earlier cases would still be
        // listed under its id.
        behaviour_test::ClearReports();
        QueuedMessage message = NestedSeven(each.arrays);
        // Pushed straight into the queue, because VornaSendMessage is given a plain text and
        // cannot carry a nested argument.
        GetMessageQueue().Push(1, &message);
        world.RunFrames(1);
        EXPECT_EQ(ReportsOf(id), (Strings{each.received})) << each.arrays << " arrays";
    }
}

TEST_F(ScriptMessageReceiverTest, AScriptMayJoinAThreadThatSendsAMessage)
{
    Vorna::GameObject* target = MakeGameObject("Target");
    const int joiner = AddScript(*target, MakeScript("JoinsSenderOnPing"))->GetInstanceId();
    const int sayer = AddScript(*target, MakeScript("Pinged"))->GetInstanceId();
    // The flag is static and would keep a true from an earlier run of this test.
    s_Joined = false;
    VornaSendMessage("Target", "Ping", "");
    world.RunFrames(1);
    ASSERT_TRUE(s_Joined) << "the sending thread was blocked by the delivery";
    EXPECT_EQ(ReportsOf(joiner), (Strings{"Ping", "Joined"}));
    // Pinged has Ping too; the thread's message waits for the next frame.
    EXPECT_EQ(ReportsOf(sayer), (Strings{"Ping"}));
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(sayer), (Strings{"Ping", "\"from the thread\""}));
}
}  // namespace

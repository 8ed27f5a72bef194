/*
 * Covers the route of a message from native code to a script: VornaSendMessage, called here from
 * several threads, only queues the names and the text, and DeliverQueuedScriptMessages later finds
 * the object and calls the installed receiver. RecordingReceiver stands at that end, keeping a
 * line per accepted call and running an optional hook in mid-delivery, through which tests send
 * from inside a script or wait for another thread. Queue and receiver are global, so the fixture
 * drains the one and uninstalls the other. The value types that carry the argument are tested
 * apart, without the queue.
 */
#include "Runtime/Platform/ScriptMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Platform/PlatformMessages.h"
#include "Tests/Runtime/Core/GameObject/GameObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// What a script receiver saw: "<object>.<method>(<argument>)".
class RecordingReceiver : public ScriptMessageReceiver
{
public:
    bool SendMessageToScripts(Vorna::GameObject& gameObject, const char* methodName,
                              const MessageArgument& argument) override
    {
        // False stands for an object without such a method, which the queue reports with
        // kSendMessageNoReceiver. The call is not recorded, so the list holds accepted messages
        // only.
        if (refuse == methodName)
            return false;
        calls.push_back(std::string(gameObject.GetName()) + "." + methodName + "(" + argument.text.CStr() + ")");
        // Runs after the line is recorded, so a message stands before whatever its hook causes.
        if (onCall)
            onCall(gameObject, methodName, argument);
        return true;
    }

    std::string refuse = "NoSuchMethod";
    std::vector<std::string> calls;
    // TearDown still delivers pending messages with the hook set, after the test body's locals are
    // gone. A hook that captures locals by reference must not touch them for a message left over
    // until then.
    std::function<void(Vorna::GameObject&, const char*, const MessageArgument&)> onCall;
};

std::string Format(const char* format, const char* a, const char* b = "")
{
    // A format with a single %s ignores b, as printf leaves surplus arguments unread. Results are
    // cut at 511 characters, so expected lines must stay within that.
    char line[512];
    std::snprintf(line, sizeof(line), format, a, b);
    return line;
}

class ScriptMessageQueueTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        InstallScriptMessageReceiver(&receiver);
        // Whatever an earlier test left behind is not this test's.
        DeliverQueuedScriptMessages();
        receiver.calls.clear();
    }
    void TearDown() override
    {
        // Drains while the receiver is still installed, then uninstalls it, because the member is
        // destroyed with the fixture and must not stay registered.
        DeliverQueuedScriptMessages();
        InstallScriptMessageReceiver(nullptr);
        GameObjectTest::TearDown();
    }

    RecordingReceiver receiver;
};
}  // namespace

// --- The argument model ---

TEST(MessageArgumentTest, StringsAndArraysCopyDeeply)
{
    struct Case
    {
        const char* text;
        int length;
        int expectedLength;
        const char* expected;
        bool storage;
    };
    // A length of -1 means measuring up to the NUL. Null text has nothing to read, so even a
    // length of 4 gives 0. The last two rows lie on either side of the 31 characters that fit
    // inside the object, and both count as having storage.
    const Case cases[] = {
        {"hello", -1, 5, "hello", true},   // measured to the NUL
        {"hello", 3, 3, "hel", true},      // an explicit length cuts
        {"", -1, 0, "", false},            // empty has no storage
        {nullptr, -1, 0, "", false},       // null is empty
        {nullptr, 4, 0, "", false},
        // The longest text kept inside the object, and the shortest that is not.
        {"com.example.fleet.carrier.deck1", -1, 31, "com.example.fleet.carrier.deck1", true},
        {"com.example.fleet.carrier.deck12", -1, 32, "com.example.fleet.carrier.deck12", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        const MessageString text(c.text, c.length);
        EXPECT_EQ(text.Length(), c.expectedLength);
        EXPECT_STREQ(text.CStr(), c.expected);
        EXPECT_EQ(text.HasStorage(), c.storage);
        const MessageString copy = text;
        EXPECT_STREQ(copy.CStr(), c.expected);
        // Different addresses show that the copy owns its characters, whether they lie inside the
        // object or apart from it.
        if (c.storage)
            EXPECT_NE(copy.CStr(), text.CStr());

        // A move leaves the source empty and the text intact, also when
        // it lived inside the source; so do assignments over a longer or
        // shorter text.
        MessageString source = copy;
        MessageString moved(std::move(source));
        EXPECT_STREQ(moved.CStr(), c.expected);
        EXPECT_EQ(moved.Length(), c.expectedLength);
        EXPECT_EQ(source.Length(), 0);
        EXPECT_STREQ(source.CStr(), "");
        // The target begins once with a text that fits inside the object and once with one that
        // does not, so assignment has to replace either kind of storage.
        for (const char* previous : {"x", "a text longer than the inline room of one"})
        {
            MessageString target(previous);
            MessageString again = moved;
            target = std::move(again);
            EXPECT_STREQ(target.CStr(), c.expected);
            target = text;
            EXPECT_STREQ(target.CStr(), c.expected);
            EXPECT_STREQ(again.CStr(), "");
        }
        std::vector<MessageString> grown;
        for (int i = 0; i < 20; ++i)
            grown.push_back(text);  // reallocations move every element
        for (const MessageString& element : grown)
            EXPECT_STREQ(element.CStr(), c.expected);
    }

    MessageArgumentArray fresh(2);
    EXPECT_EQ(fresh[0].kind, kMessageArgumentNone);
    EXPECT_EQ(fresh[1].text.Length(), 0);
    EXPECT_EQ(fresh[1].items.Count(), 0);
    EXPECT_EQ(MessageArgumentArray(0).Count(), 0);
    EXPECT_EQ(MessageArgumentArray(-3).Count(), 0);

    // Builds the tree ["inner", [7]]. The number lies one array deeper than the text, so a copy
    // that shared the inner array would show the 8 written to the original.
    MessageArgument nested;
    nested.kind = kMessageArgumentArray;
    nested.items = MessageArgumentArray(2);
    nested.items[0].kind = kMessageArgumentString;
    nested.items[0].text = MessageString("inner");
    nested.items[1].kind = kMessageArgumentArray;
    nested.items[1].items = MessageArgumentArray(1);
    nested.items[1].items[0].kind = kMessageArgumentInt;
    nested.items[1].items[0].intValue = 7;

    MessageArgument copy = nested;
    nested.items[0].text = MessageString("changed");
    nested.items[1].items[0].intValue = 8;
    EXPECT_STREQ(copy.items[0].text.CStr(), "inner");
    EXPECT_EQ(copy.items[1].items[0].intValue, 7);

    // Assigning to itself, or from an element nested inside, keeps the data.
    copy = copy;
    EXPECT_STREQ(copy.items[0].text.CStr(), "inner");
    // The right side is owned by the array being replaced, so its elements must be taken over
    // before the old ones are released. What remains is [7], hence a count of 1.
    copy.items = copy.items[1].items;
    ASSERT_EQ(copy.items.Count(), 1);
    EXPECT_EQ(copy.items[0].intValue, 7);
}

// --- Delivery ---

TEST_F(ScriptMessageQueueTest, MessagesArriveAtTheNextDeliveryInTheOrderSent)
{
    MakeGameObject("Ship");
    MakeGameObject("Harbour");
    VornaSendMessage("Ship", "Launch", "first");
    VornaSendMessage("Harbour", "Open", "gate");
    VornaSendMessage("Ship", "Launch", "second");
    VornaSendMessage("Ship", "Land", "");  // an empty text arrives as ""
    EXPECT_TRUE(receiver.calls.empty()) << "nothing is delivered at once";
    EXPECT_EQ(GetMessageQueue().PendingCount(), 4);

    DeliverQueuedScriptMessages();
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"Ship.Launch(first)", "Harbour.Open(gate)",
                                                        "Ship.Launch(second)", "Ship.Land()"}));
    EXPECT_EQ(GetMessageQueue().PendingCount(), 0);
    DeliverQueuedScriptMessages();
    EXPECT_EQ(receiver.calls.size(), 4u) << "delivered messages are gone";
}

TEST_F(ScriptMessageQueueTest, TheArgumentIsTheTextWithUnusedNumbers)
{
    MakeGameObject("Ship");
    MessageArgument seen;
    // Copies the argument out, because the checks run after the call it was passed to has ended.
    receiver.onCall = [&](Vorna::GameObject&, const char*, const MessageArgument& argument) { seen = argument; };
    VornaSendMessage("Ship", "Say", "ahoy");
    DeliverQueuedScriptMessages();
    EXPECT_EQ(seen.kind, kMessageArgumentString);
    EXPECT_EQ(seen.intValue, -1);
    EXPECT_EQ(seen.floatValue, -1.0f);
    EXPECT_STREQ(seen.text.CStr(), "ahoy");

    // A null message has nothing to measure and arrives as "".
    VornaSendMessage("Ship", "Say", nullptr);
    DeliverQueuedScriptMessages();
    EXPECT_EQ(seen.kind, kMessageArgumentString);
    EXPECT_STREQ(seen.text.CStr(), "");
}

TEST_F(ScriptMessageQueueTest, MissingObjectsAndReceiversAreReportedAndDropped)
{
    Vorna::GameObject* sleeping = MakeGameObject("Sleeping", false);
    MakeGameObject("Ship");
    LogCapture log;
    // Four of the five sends end as "not found" and one as "no receiver". Null names are treated
    // as empty ones. A message is tried once: "Later" exists at the second delivery, but its
    // message went with the first.
    VornaSendMessage("Nowhere", "Launch", "x");
    VornaSendMessage("Sleeping", "Wake", "x");  // inactive objects are not found
    VornaSendMessage("Ship", "NoSuchMethod", "x");
    VornaSendMessage(nullptr, nullptr, "x");
    VornaSendMessage("Later", "Launch", "x");
    DeliverQueuedScriptMessages();
    MakeGameObject("Later");  // made after the delivery: the message was dropped, not kept
    DeliverQueuedScriptMessages();

    EXPECT_TRUE(receiver.calls.empty());
    const std::string expected = Format(kSendMessageObjectNotFound, "Nowhere") +
                                 Format(kSendMessageObjectNotFound, "Sleeping") +
                                 Format(kSendMessageNoReceiver, "Ship", "NoSuchMethod") +
                                 Format(kSendMessageObjectNotFound, "") + Format(kSendMessageObjectNotFound, "Later");
    EXPECT_EQ(log.ConsoleText(), expected);
    // Spelled out, because the expected text above is built from the same constants and would
    // follow any change to them.
    EXPECT_EQ(std::string(kSendMessageObjectNotFound), "SendMessage: object %s not found!\n");
    EXPECT_EQ(std::string(kSendMessageNoReceiver), "SendMessage: object %s does not have receiver for function %s!\n");
    (void)sleeping;
}

TEST_F(ScriptMessageQueueTest, WithoutAReceiverEveryFoundObjectHasNoReceiver)
{
    InstallScriptMessageReceiver(nullptr);
    MakeGameObject("Ship");
    LogCapture log;
    VornaSendMessage("Ship", "Launch", "x");
    DeliverQueuedScriptMessages();
    EXPECT_EQ(log.ConsoleText(), Format(kSendMessageNoReceiver, "Ship", "Launch"));
}

TEST_F(ScriptMessageQueueTest, AScriptsOwnMessagesJoinThePassUnderWay)
{
    MakeGameObject("Ship");
    // Only First sends, so the echo does not cause another. It is queued while Second still waits
    // and so arrives after it, yet within the same pass.
    receiver.onCall = [](Vorna::GameObject&, const char* method, const MessageArgument&) {
        if (std::string(method) == "First")
            VornaSendMessage("Ship", "Echo", "from the script");
    };
    VornaSendMessage("Ship", "First", "a");
    VornaSendMessage("Ship", "Second", "b");
    DeliverQueuedScriptMessages();
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"Ship.First(a)", "Ship.Second(b)", "Ship.Echo(from the script)"}));
    EXPECT_EQ(GetMessageQueue().PendingCount(), 0);
}

TEST_F(ScriptMessageQueueTest, AScriptMayWaitForAThreadThatSendsAMessage)
{
    // The scripts run outside the queue's lock: a script that joins a thread
    // which sends a message would otherwise wait for ever. The join is
    // bounded, so a regression fails instead of hanging the suite.
    MakeGameObject("Ship");
    bool joined = false;
    receiver.onCall = [&](Vorna::GameObject&, const char* method, const MessageArgument&) {
        if (std::string(method) != "Wait")
            return;
        // std::thread has no timed join, so completion is watched through the task's future. The
        // task captures nothing and can outlive this function if detached; a thread neither joined
        // nor detached would terminate the process in its destructor.
        std::packaged_task<void()> task([] { VornaSendMessage("Ship", "FromThread", "t"); });
        std::future<void> done = task.get_future();
        std::thread sender(std::move(task));
        joined = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (joined)
            sender.join();
        else
            sender.detach();
    };
    VornaSendMessage("Ship", "Wait", "");
    DeliverQueuedScriptMessages();
    ASSERT_TRUE(joined) << "the sending thread was blocked by the delivery";
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"Ship.Wait()"}))
        << "another thread's message waits for the next frame";
    // Unlike a message the script sends itself, one from another thread does not extend the pass
    // under way, so it is still pending here and goes out with the second delivery.
    EXPECT_EQ(GetMessageQueue().PendingCount(), 1);
    DeliverQueuedScriptMessages();
    EXPECT_EQ(receiver.calls.back(), "Ship.FromThread(t)");
}

TEST_F(ScriptMessageQueueTest, FourThreadsKeepEachTheirOrder)
{
    MakeGameObject("Ship");
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // The text is a temporary that dies with the statement, so the queue has to take its
            // own copy.
            for (int i = 0; i < kPerThread; ++i)
                VornaSendMessage("Ship", "Count", (std::to_string(t) + ":" + std::to_string(i)).c_str());
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(receiver.calls.empty());
    DeliverQueuedScriptMessages();
    ASSERT_EQ(receiver.calls.size(), size_t(kThreads * kPerThread));
    // Holds the index expected next from each thread. Threads may interleave in any way, but
    // within one the indices must run from 0 to 49 without a gap.
    std::vector<int> next(kThreads, 0);
    for (const std::string& call : receiver.calls)
    {
        // "Ship.Count(t:i)"
        const size_t open = call.find('(');
        const size_t colon = call.find(':');
        const int thread = std::stoi(call.substr(open + 1, colon - open - 1));
        const int index = std::stoi(call.substr(colon + 1));
        EXPECT_EQ(index, next[thread]++) << "thread " << thread;
    }
}

// Senders on several threads while the main thread delivers frame after
// frame: every message arrives exactly once (run under ThreadSanitizer).
class ScriptMessageQueueStress : public ScriptMessageQueueTest
{
};

TEST_F(ScriptMessageQueueStress, SendersWhileTheMainThreadDelivers)
{
    MakeGameObject("Ship");
    constexpr int kThreads = 4;
    constexpr int kPerThread = 400;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                VornaSendMessage("Ship", "Tick", "x");
            // Counted down after the thread's last send, so once running reaches 0 the 1600
            // messages have been queued.
            running.fetch_sub(1);
        });
    while (running.load() > 0)
        DeliverQueuedScriptMessages();
    for (std::thread& thread : threads)
        thread.join();
    // The loop's last pass may have ended before the final messages were queued; this delivery
    // collects them.
    DeliverQueuedScriptMessages();
    EXPECT_EQ(receiver.calls.size(), size_t(kThreads * kPerThread));
}

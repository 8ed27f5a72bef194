// The web request, log, console, asynchronous-operation and text-asset
// handlers, driven from C#; web requests go to a loopback server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Classes/Vorna/WWWConnection.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Http/HttpSession.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Bindings/WebBindings.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Platform/ShellWWWConnections.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Serialize/WWW/WWW.h"
#include "Tests/Kits/Http/HttpTestServer.h"
#include "Tests/Runtime/Bindings/AppBindingTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace binding_test;
using namespace app_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
// Gives a managed string array in the order of the list. Texts({}) has length zero and is an array
// all the same, so a test can pass empty headers and null data in one call.
MonoArray* Texts(std::initializer_list<const char*> texts)
{
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_string_class(), texts.size());
    int i = 0;
    for (const char* text : texts)
        mono_array_setref(array, i++, NewString(text));
    return array;
}

// Copies by length, so zero bytes inside the string reach the managed array: "a=1&b=2" becomes
// seven elements.
MonoArray* Bytes(const std::string& bytes)
{
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_byte_class(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        mono_array_set(array, uint8_t, i, uint8_t(bytes[i]));
    return array;
}

std::string BytesOf(MonoObject* array)
{
    // A null array gets a text of its own, so that a test expecting an empty array fails when the
    // handler returns null.
    if (!array)
        return "<null>";
    // The length comes from the array header, not from a terminator. The body of /bytes begins
    // with a zero byte, which would otherwise end the string at once.
    auto* bytes = reinterpret_cast<MonoArray*>(array);
    return std::string(mono_array_addr(bytes, char, 0), mono_array_length(bytes));
}

// One server lasts for the whole suite, while run loop, settings and connections are set up anew
// for each test. Requests move on when a test pumps m_Loop, which RunToDone does.
class WWWBindingTest : public AppBindingTest
{
protected:
    static void SetUpTestSuite() { s_Server = new HttpTestServer(); }
    static void TearDownTestSuite()
    {
        delete s_Server;
        s_Server = nullptr;
    }
    void SetUp() override
    {
        AppBindingTest::SetUp();
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(s_Server->IsRunning());
        HostSetMainRunLoop(&m_Loop);
        SetMainHttpSettings(HttpSettings{});
        InstallShellWWWConnections();
    }
    void TearDown() override
    {
        // A test may have disposed of its request already, as
        // EveryHandlerRaisesOnceTheRequestIsDisposed has, so Dispose must bear a second call.
        for (MonoObject* request : m_Requests)
            AppCall("Dispose", {request});
        // Work left over from the disposals runs now, while the connections, the session and the
        // main run loop are still in place. They are taken down after it, the loop last.
        PumpRunLoopIdle(m_Loop);
        SetShellWWWConnections(nullptr);
        DestroyMainHttpSession();
        HostSetMainRunLoop(nullptr);
        AppBindingTest::TearDown();
    }
    // Records each request for TearDown. A null result is passed back but not recorded, since
    // Dispose has nothing to work on there.
    MonoObject* Start(const std::string& path, MonoArray* data, MonoArray* headers)
    {
        MonoObject* request = AppCall("NewWWW", {NewString(s_Server->Url(path).c_str()), data, headers});
        if (request)
            m_Requests.push_back(request);
        return request;
    }
    void RunToDone(MonoObject* request)
    {
        // IsDone is asked through the managed side between turns of the loop. A failed assertion
        // leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(PumpRunLoopUntil(m_Loop, [&] { return AsBool(AppCall("IsDone", {request})); }));
    }
    // Gives an empty string when the server has seen nothing, because back() on an empty list is
    // undefined. Call it after RunToDone, or it may still show the request before.
    std::string LastRequest()
    {
        const auto requests = s_Server->Requests();
        return requests.empty() ? std::string() : requests.back();
    }

    HostSystemClock m_Clock;
    // Built from m_Clock, so the clock has to be declared first: members are initialised in the
    // order of their declaration.
    HostRunLoop m_Loop{m_Clock};
    std::vector<MonoObject*> m_Requests;
    static HttpTestServer* s_Server;
};
HttpTestServer* WWWBindingTest::s_Server = nullptr;

TEST_F(WWWBindingTest, HeadersGoInPairsAndARepeatedNameSendsItsLastValue)
{
    // Three texts make one pair and a name without a value, and that last name is not sent.
    RunToDone(Start("/echo/odd", nullptr, Texts({"X-Fleet", "north", "X-Unpaired"})));
    EXPECT_THAT(LastRequest(), HasSubstr("[\"X-Fleet\", \"north\"]"));
    EXPECT_THAT(LastRequest(), Not(HasSubstr("X-Unpaired")));

    // Two pairs with the same name: the second value replaces the first, and the two are not
    // joined.
    RunToDone(Start("/echo/repeat", nullptr, Texts({"X-Fleet", "north", "X-Fleet", "south"})));
    EXPECT_THAT(LastRequest(), HasSubstr("[\"X-Fleet\", \"south\"]"));
    EXPECT_THAT(LastRequest(), Not(HasSubstr("north")));
}

TEST_F(WWWBindingTest, DataMakesAPostAndNoDataAGet)
{
    RunToDone(Start("/echo/post", Bytes("a=1&b=2"), Texts({})));
    EXPECT_THAT(LastRequest(), HasSubstr("\"method\": \"POST\""));
    EXPECT_THAT(LastRequest(), HasSubstr("\"body\": \"a=1&b=2\""));
    RunToDone(Start("/echo/get", nullptr, Texts({})));
    EXPECT_THAT(LastRequest(), HasSubstr("\"method\": \"GET\""));
}

TEST_F(WWWBindingTest, BytesAreEmptyWhileLoadingThenTheBodyAndTheErrorIsNullOnSuccess)
{
    // Nothing pumps the loop between Start and the next two checks, so the request is still
    // loading there.
    MonoObject* request = Start("/bytes?n=3000", nullptr, Texts({}));
    ASSERT_FALSE(AsBool(AppCall("IsDone", {request})));
    EXPECT_EQ(BytesOf(AppCall("Bytes", {request})), "");
    RunToDone(request);
    std::string expected(3000, '\0');
    // The pattern repeats every 251 bytes, out of step with blocks of a power of two: byte 256 is
    // 5, not 0, so a block lost or put in the wrong place shows.
    for (int i = 0; i < 3000; ++i)
        expected[size_t(i)] = char(i % 251);
    EXPECT_EQ(BytesOf(AppCall("Bytes", {request})), expected);
    EXPECT_EQ(AppCall("Error", {request}), nullptr);
    EXPECT_THAT(AppText("Headers", {request}), HasSubstr("Content-Length: 3000"));

    // A status of 404 still completes the request; the error text is made of the code and the
    // reason.
    MonoObject* missing = Start("/status/404", nullptr, Texts({}));
    RunToDone(missing);
    EXPECT_EQ(AppText("Error", {missing}), "404: not found");
}

TEST_F(WWWBindingTest, AHeaderThatCouldSmuggleALineFailsBeforeAnythingIsSent)
{
    // The server keeps its list for the whole suite, so the test compares counts and does not
    // expect an empty list.
    const size_t before = s_Server->Requests().size();
    MonoObject* request = Start("/echo/smuggle", nullptr, Texts({"X-Fleet", "north\r\nX-Injected: 1"}));
    {
        LogCapture quiet;
        RunToDone(request);
    }
    EXPECT_NE(AppCall("Error", {request}), nullptr);
    // Gives a request that was merely late the chance to reach the server before the count is
    // compared.
    PumpRunLoopIdle(m_Loop);
    EXPECT_EQ(s_Server->Requests().size(), before);
}

TEST_F(WWWBindingTest, EveryHandlerRaisesOnceTheRequestIsDisposed)
{
    MonoObject* request = Start("/echo", nullptr, Texts({}));
    RunToDone(request);
    // Read before Dispose, which sets the field to null.
    WWW* native = static_cast<WWW*>(*NativeRecordField(request));
    ASSERT_NE(native, nullptr);
    // This reference keeps the native object alive past Dispose, so that its state can be looked
    // at; the Release below gives it back.
    native->Retain();
    // A finished request is released, not aborted: its bytes stay.
    AppCall("Dispose", {request});
    EXPECT_EQ(*NativeRecordField(request), nullptr);
    EXPECT_TRUE(native->IsDone());
    EXPECT_NE(native->GetSize(), 0u);
    native->Release();

    // Five lines are expected: four calls that raise with this message, and a last one that gives
    // "ok".
    const std::string raised = std::string("NullReferenceException:") + kWWWAlreadyDisposed;
    EXPECT_EQ(AppText("AfterDisposal", {request}), raised + "\n" + raised + "\n" + raised + "\n" + raised + "\nok");
}

// The shell's connections, with each destroy's thread recorded.
ShellWWWConnections s_RealConnections;
// One entry for each destroy, in order. It outlives a test, so the test clears it before use.
std::vector<bool> s_DestroyedOnMainThread;
void RecordingDestroy(WWWConnectionHandle connection)
{
    s_DestroyedOnMainThread.push_back(CurrentThreadIsMainThread());
    s_RealConnections.destroy(connection);
}

TEST_F(WWWBindingTest, AFinaliserOnAnotherThreadLeavesTheLastReleaseToTheMainThread)
{
    // Taken before the recording table is installed; otherwise RecordingDestroy would forward to
    // itself without end.
    s_RealConnections = GetShellWWWConnections();
    ShellWWWConnections recording = s_RealConnections;
    recording.destroy = &RecordingDestroy;
    SetShellWWWConnections(&recording);
    s_DestroyedOnMainThread.clear();

    MonoObject* request = Start("/bytes?n=10", nullptr, Texts({}));
    RunToDone(request);
    // The thread below ends this request, so TearDown must not dispose of it again.
    m_Requests.clear();
    // As the finaliser thread would: DestroyWWW(false), off the main thread.
    std::thread finaliser([request] { WWW_DestroyWWW(request, 0); });
    // Joining first means that the list and the field are read after the thread has finished with
    // them.
    finaliser.join();
    EXPECT_EQ(*NativeRecordField(request), nullptr);
    EXPECT_TRUE(s_DestroyedOnMainThread.empty());

    // The main thread's next web-request call takes the connection down.
    MonoObject* next = Start("/bytes?n=10", nullptr, Texts({}));
    // Start alone has brought in the first entry: the connection released by the other thread goes
    // down before the second request has run.
    EXPECT_EQ(s_DestroyedOnMainThread, std::vector<bool>{true});
    RunToDone(next);
    AppCall("Dispose", {next});
    m_Requests.clear();
    EXPECT_EQ(s_DestroyedOnMainThread, (std::vector<bool>{true, true}));
}

// --- Logs and the console ---

using LogBindingTest = AppBindingTest;

TEST_F(LogBindingTest, DebugLevelsGiveTheirModesLineAndContext)
{
    Vorna::GameObject& ship = MakeGameObject("Ship");
    LogRecorder log;
    int32_t level = 0;
    // The percent signs must come out as they went in, which shows that the text is not used as a
    // format. The level goes by address, as runtime invocation takes value types.
    AppCall("Log", {&level, NewString("a log %s%n%x"), Wrap(ship)});
    level = 1;
    AppCall("Log", {&level, NewString("a warning"), nullptr});
    level = 2;
    AppCall("Log", {&level, NewString("an error"), nullptr});
    // Level 5 lies beyond the three used above and gets the same mode as an error.
    level = 5;
    AppCall("LogAtLevel", {&level, NewString("level five")});
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 4u);
    const std::pair<const char*, int> expected[] = {
        {"a log %s%n%x", 0x4400}, {"a warning", 0x4200}, {"an error", 0x4100}, {"level five", 0x4100}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(entries[i].message, expected[i].first);
        EXPECT_EQ(entries[i].mode, expected[i].second) << i;
        // The fixtures carry no symbols: their entries name no place.
        EXPECT_EQ(entries[i].line, 0);
        EXPECT_EQ(entries[i].file, "");
    }
    EXPECT_EQ(entries[0].context, ship.GetInstanceId());
    EXPECT_EQ(entries[1].context, 0);
}

TEST_F(LogBindingTest, TheLogWriterPrintsTextUnchangedAndNullNothing)
{
    LogCapture capture;
    AppCall("WriteToLog", {NewString("%s%n%x\n")});
    AppCall("WriteToLog", {nullptr});
    AppCall("DrawLine");
    // Nothing but the first call prints: no line end is added to its own, and neither null nor
    // DrawLine leaves a trace.
    EXPECT_EQ(capture.ConsoleText(), "%s%n%x\n");
}

TEST_F(LogBindingTest, DebugBuildReadsTheBuildSettings)
{
    const bool on[6] = {true, true, true, true, true, true};
    // Differs from the other set at index 4 alone, so that flag decides the answer.
    const bool off[6] = {true, true, true, true, false, true};
    build->SetFlags(on);
    EXPECT_TRUE(AsBool(AppCall("IsDebugBuild")));
    build->SetFlags(off);
    EXPECT_FALSE(AsBool(AppCall("IsDebugBuild")));
}

// --- Text assets ---

using TextAssetBindingTest = AppBindingTest;

TEST_F(TextAssetBindingTest, TheTextEndsAtItsFirstZeroByte)
{
    TextAsset& asset = MakeObject<TextAsset>();
    // The length is given because a plain literal would stop at the zero: 6 letters, the zero and
    // 5 letters make 12.
    asset.AssignScriptText(std::string("before\0after", 12));
    EXPECT_EQ(AppText("Text", {Wrap(asset)}), "before");
    asset.AssignScriptText("whole text");
    EXPECT_EQ(AppText("Text", {Wrap(asset)}), "whole text");
    EXPECT_EQ(AppText("Text", {UnboundWrapper("TextAsset", 0)}), "NullReferenceException:");
}
}  // namespace

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Classes/Vorna/ShellMessages.h"
#include "Classes/Vorna/WWWConnection.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Http/HttpMessages.h"
#include "Kits/Http/HttpSession.h"
#include "Runtime/Platform/PlatformWWW.h"
#include "Tests/Kits/Http/HttpTestServer.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
// What the engine request would receive, one short line per call.
class RecordingClient : public WWWConnectionClient
{
public:
    void OnResponse(int status, uint32_t expectedLength, const char* headerText) override
    {
        calls.push_back("response " + std::to_string(status) + " " + std::to_string(expectedLength));
        headers = headerText ? headerText : "(null)";
    }
    void OnHTTPError(int status, const std::string& statusText) override
    {
        calls.push_back("error " + std::to_string(status) + " " + statusText);
    }
    void OnProgress(uint32_t received, uint32_t expected) override
    {
        calls.push_back("progress " + std::to_string(received) + " " + std::to_string(expected));
    }
    void SetUploadProgress(int64_t written, int64_t expected) override
    {
        calls.push_back("upload " + std::to_string(written) + " " + std::to_string(expected));
    }
    void OnFailure(const char* text) override
    {
        calls.push_back("failure");
        failure = text;
        ended = true;
    }
    void OnFinished() override
    {
        calls.push_back("finished");
        ended = true;
    }
    int Count(const std::string& prefix) const
    {
        int count = 0;
        for (const std::string& call : calls)
            count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    std::vector<std::string> calls;
    std::string headers;
    std::string failure;
    bool ended = false;
};

class WWWConnectionTest : public ::testing::Test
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
        ASSERT_TRUE(s_Server->IsRunning());
        HostSetMainRunLoop(&m_Loop);
        SetMainHttpSettings(HttpSettings{});
    }
    void TearDown() override
    {
        for (VornaWWWConnectionDelegate* delegate : m_Delegates)
            VornaDestroyWWWConnection(delegate);
        DestroyMainHttpSession();
        SetMainHttpSettings(HttpSettings{});
        HostSetMainRunLoop(nullptr);
        SetWWWConnectionDelegateClassName(kWWWSelfSignedCertDelegateClassName);
        SetWWWRequestProviderClassName(kWWWRequestDefaultProviderClassName);
    }

    VornaWWWConnectionDelegate* Get(const std::string& url, RecordingClient& client, const WWWHeaders& headers = {})
    {
        VornaWWWConnectionDelegate* delegate = VornaStartWWWConnectionGet(&client, headers, url.c_str());
        if (delegate)
            m_Delegates.push_back(delegate);
        return delegate;
    }
    VornaWWWConnectionDelegate* Post(const std::string& url, RecordingClient& client, const void* body, int length)
    {
        VornaWWWConnectionDelegate* delegate = VornaStartWWWConnectionPost(&client, {}, url.c_str(), body, length);
        if (delegate)
            m_Delegates.push_back(delegate);
        return delegate;
    }
    // Until the connection ended one way or the other (a cancelled one ends
    // without telling the client).
    void RunToEnd(VornaWWWConnectionDelegate* delegate, RecordingClient& client)
    {
        ASSERT_TRUE(PumpRunLoopUntil(m_Loop, [&] {
            return client.ended || !delegate->GetConnection() || !delegate->GetConnection()->IsRunning();
        }));
        PumpRunLoopIdle(m_Loop);
    }
    std::string Url(const std::string& path) const { return s_Server->Url(path); }
    HttpTestServer& Server() { return *s_Server; }

    HostSystemClock m_Clock;
    HostRunLoop m_Loop{m_Clock};
    std::vector<VornaWWWConnectionDelegate*> m_Delegates;
    static HttpTestServer* s_Server;
};
HttpTestServer* WWWConnectionTest::s_Server = nullptr;

TEST_F(WWWConnectionTest, TheURLLosesItsCredentialsAndKeepsEverythingElse)
{
    const std::string port = std::to_string(Server().Port());
    RecordingClient client;
    VornaWWWConnectionDelegate* delegate =
        Get("http://ann:p%40ss@127.0.0.1:" + port + "/echo/a%20b?x=1&y=%2F#part%201", client);
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->GetUser(), "ann");
    EXPECT_EQ(delegate->GetPassword(), "p@ss");
    EXPECT_EQ(delegate->GetURL(), "http://127.0.0.1:" + port + "/echo/a%20b?x=1&y=%2F#part%201");
    EXPECT_STREQ(VornaGetWWWURL(delegate), delegate->GetURL().c_str());
    RunToEnd(delegate, client);
    ASSERT_EQ(client.calls.back(), "finished") << client.failure;
    // The server saw the path as encoded, with its query, and no password.
    const std::string body(reinterpret_cast<const char*>(VornaGetWWWData(delegate)), VornaGetWWWDataLength(delegate));
    EXPECT_THAT(body, HasSubstr("\"path\": \"/echo/a%20b?x=1&y=%2F\""));
    EXPECT_THAT(body, Not(HasSubstr("Authorization")));

    RecordingClient plain;
    VornaWWWConnectionDelegate* noUser = Get(Url("/echo?q"), plain);
    EXPECT_EQ(noUser->GetUser(), "");
    EXPECT_EQ(noUser->GetURL(), Url("/echo?q"));
}

TEST_F(WWWConnectionTest, HeaderTextIsOneLinePerHeaderInTheOrderReceived)
{
    RecordingClient ordered;
    VornaWWWConnectionDelegate* delegate = Get(Url("/ordered"), ordered);
    RunToEnd(delegate, ordered);
    EXPECT_THAT(ordered.headers, HasSubstr("X-Second: b\nX-First: a\nX-Third: c, d\n"));
    EXPECT_THAT(ordered.headers, HasSubstr("Content-Length: 2\n"));
    EXPECT_EQ(ordered.headers.back(), '\n');
    EXPECT_EQ(delegate->GetResponseHeader(), ordered.headers);
    EXPECT_EQ(delegate->GetStatus(), 200);

    RecordingClient bare;
    VornaWWWConnectionDelegate* none = Get(Url("/noheaders"), bare);
    RunToEnd(none, bare);
    EXPECT_EQ(bare.headers, "");
    EXPECT_EQ(bare.calls.front(), "response 200 0");
}

TEST_F(WWWConnectionTest, ANotFoundIsAnHttpErrorAndACancelWithoutFinish)
{
    RecordingClient client;
    VornaWWWConnectionDelegate* delegate = Get(Url("/status/404"), client);
    RunToEnd(delegate, client);
    EXPECT_THAT(client.calls, ElementsAre("error 404 not found", "response 404 10"));
    ASSERT_NE(delegate->GetConnection(), nullptr);
    EXPECT_FALSE(delegate->GetConnection()->IsRunning());
}

TEST_F(WWWConnectionTest, TheFirstBufferHoldsTheStatedLengthOr1024)
{
    RecordingClient unstated;
    VornaWWWConnectionDelegate* delegate = Get(Url("/nolength?n=100"), unstated);
    EXPECT_EQ(delegate->GetData(), nullptr);
    EXPECT_EQ(VornaGetWWWData(delegate), nullptr);
    RunToEnd(delegate, unstated);
    EXPECT_THAT(unstated.calls, ElementsAre("response 200 0", "progress 100 0", "finished"));
    ASSERT_NE(delegate->GetData(), nullptr);
    EXPECT_EQ(delegate->GetData()->capacity(), 1024u);
    EXPECT_EQ(delegate->GetEstimatedLength(), 0u);

    RecordingClient stated;
    VornaWWWConnectionDelegate* known = Get(Url("/bytes?n=3000"), stated);
    RunToEnd(known, stated);
    ASSERT_NE(known->GetData(), nullptr);
    EXPECT_EQ(known->GetData()->capacity(), 3000u);
    EXPECT_EQ(stated.calls.back(), "finished");
    EXPECT_EQ(stated.calls[stated.calls.size() - 2], "progress 3000 3000");
}

TEST_F(WWWConnectionTest, AStatedLengthPastSixteenMebibytesReservesThatMuchFirstAndGrowsAsBytesArrive)
{
    constexpr size_t kCap = 16 * 1024 * 1024;
    // A server that claims 4 GiB - 1 and sends 100 bytes: the claim must not
    // cost gigabytes before the first byte is kept.
    RecordingClient claimed;
    VornaWWWConnectionDelegate* lying = Get(Url("/claim?length=4294967295&n=100"), claimed);
    RunToEnd(lying, claimed);
    ASSERT_NE(lying->GetData(), nullptr);
    EXPECT_EQ(lying->GetEstimatedLength(), 4294967295u);
    EXPECT_EQ(lying->GetData()->size(), 100u);
    EXPECT_EQ(lying->GetData()->capacity(), kCap);
    EXPECT_EQ(claimed.Count("progress 100 4294967295"), 1);

    // A true length past the cap: everything arrives, in order.
    const size_t length = kCap + 1000;
    RecordingClient honest;
    VornaWWWConnectionDelegate* large = Get(Url("/bytes?n=" + std::to_string(length)), honest);
    RunToEnd(large, honest);
    ASSERT_EQ(honest.calls.back(), "finished") << honest.failure;
    ASSERT_NE(large->GetData(), nullptr);
    const std::vector<uint8_t>& data = *large->GetData();
    ASSERT_EQ(data.size(), length);
    EXPECT_GE(data.capacity(), length);
    size_t wrong = 0;
    for (size_t i = 0; i < length; ++i)
        wrong += data[i] != uint8_t(i % 251) ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(WWWConnectionTest, APostSendsACopyOfItsBodyWithItsLength)
{
    char body[] = "hello";
    RecordingClient client;
    VornaWWWConnectionDelegate* delegate = Post(Url("/echo"), client, body, 5);
    std::memset(body, 'X', sizeof(body) - 1);  // the connection must have its own copy
    RunToEnd(delegate, client);
    const std::string echo(reinterpret_cast<const char*>(VornaGetWWWData(delegate)), VornaGetWWWDataLength(delegate));
    EXPECT_THAT(echo, HasSubstr("\"method\": \"POST\""));
    EXPECT_THAT(echo, HasSubstr("\"body\": \"hello\""));
    EXPECT_THAT(echo, HasSubstr("[\"Content-Length\", \"5\"]"));
    EXPECT_EQ(client.Count("upload 5 5"), 1);

    RecordingClient empty;
    VornaWWWConnectionDelegate* nothing = Post(Url("/echo"), empty, "", 0);
    RunToEnd(nothing, empty);
    const std::string emptyEcho(reinterpret_cast<const char*>(VornaGetWWWData(nothing)),
                                VornaGetWWWDataLength(nothing));
    EXPECT_THAT(emptyEcho, HasSubstr("\"method\": \"POST\""));
    EXPECT_THAT(emptyEcho, HasSubstr("[\"Content-Length\", \"0\"]"));
}

TEST_F(WWWConnectionTest, AnAbortBeforeAnyDataTakesEffectWhenTheFirstDataArrive)
{
    RecordingClient client;
    VornaWWWConnectionDelegate* delegate = Get(Url("/bytes?n=8000000"), client);
    VornaShouldAbortWWW(delegate);
    EXPECT_TRUE(delegate->GetShouldAbort());
    EXPECT_TRUE(delegate->GetConnection()->IsRunning()) << "nothing happens before data arrive";
    RunToEnd(delegate, client);
    EXPECT_EQ(client.Count("response"), 1);
    EXPECT_EQ(client.Count("progress"), 1);
    EXPECT_FALSE(client.ended);
}

TEST_F(WWWConnectionTest, UnknownClassNamesAreRefused)
{
    struct Case
    {
        const char* delegateClass;
        const char* providerClass;
        const char* message;
    };
    const Case cases[] = {
        {"NSObject", kWWWRequestDefaultProviderClassName, kWWWMustSubclassDelegate},
        {kWWWConnectionDelegateClassName, "NSObject", kWWWMustImplementProvider},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        SetWWWConnectionDelegateClassName(c.delegateClass);
        SetWWWRequestProviderClassName(c.providerClass);
        LogCapture log;
        RecordingClient client;
        EXPECT_EQ(Get(Url("/echo"), client), nullptr);
        EXPECT_EQ(log.Count(c.message), 1);
    }
}

TEST_F(WWWConnectionTest, ASelfSignedServerFailsWithTheTlsErrorAndNothingArrives)
{
    ScratchFolder scratch;
    TlsTestServer tls(scratch.Path());
    ASSERT_TRUE(tls.IsRunning());
    RecordingClient client;
    VornaWWWConnectionDelegate* delegate = Get(tls.Url("/"), client);
    RunToEnd(delegate, client);
    EXPECT_THAT(client.calls, ElementsAre("failure"));
    EXPECT_THAT(client.failure, HasSubstr("SSL certificate problem: self-signed certificate"));
    EXPECT_EQ(VornaGetWWWDataLength(delegate), 0u);
}

TEST_F(WWWConnectionTest, TheURLsCredentialsAnswerOnlyItsOwnOrigin)
{
    const std::string port = std::to_string(Server().Port());
    const std::string own = "http://ann:pw@127.0.0.1:" + port;
    const std::string other = "http://localhost:" + port + "/basic?user=ann%26pass=pw";
    struct Case
    {
        const char* name;
        std::string url;
        bool allowBasic;
        std::vector<std::string> calls;
        const char* failure;
        int authorizedRequests;  // requests that reached the server with a password
    };
    const Case cases[] = {
        {"right password", own + "/basic?user=ann&pass=pw", true, {"response 200 7", "progress 7 7", "finished"}, "", 1},
        {"basic refused over plain http", own + "/basic?user=ann&pass=pw", false, {"failure"},
         kHttpBasicOverPlainHttpRefused, 0},
        {"rejected once, not resent", own + "/basic?user=ann&pass=other", true, {"failure"},
         kHttpAuthenticationCancelled, 1},
        {"another host challenges", own + "/redirect?to=" + other, true,
         {"error 401 unauthorized", "response 401 11"}, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetMainHttpSettings(HttpSettings{c.allowBasic});
        const size_t before = Server().Requests().size();
        RecordingClient client;
        VornaWWWConnectionDelegate* delegate = Get(c.url, client);
        RunToEnd(delegate, client);
        EXPECT_EQ(client.calls, c.calls);
        EXPECT_EQ(client.failure, c.failure);
        int authorized = 0;
        const std::vector<std::string> requests = Server().Requests();
        for (size_t i = before; i < requests.size(); ++i)
            authorized += requests[i].find("Authorization") != std::string::npos ? 1 : 0;
        EXPECT_EQ(authorized, c.authorizedRequests);
    }
}

// --- The platform's request over these connections ---

class PlatformWWWOverShellTest : public WWWConnectionTest
{
protected:
    void SetUp() override
    {
        WWWConnectionTest::SetUp();
        InstallShellWWWConnections();
    }
    void TearDown() override
    {
        for (WWW* request : m_Requests)
            request->Release();
        m_Requests.clear();
        SetShellWWWConnections(nullptr);
        WWWConnectionTest::TearDown();
    }
    iPhoneWWW& Make(const std::string& url, const char* body = nullptr, int length = 0)
    {
        WWW* request =
            CreatePlatformWWW(url.c_str(), reinterpret_cast<const uint8_t*>(body), length, {}, false, 0, 0);
        m_Requests.push_back(request);
        return static_cast<iPhoneWWW&>(*request);
    }
    void RunToDone(iPhoneWWW& request)
    {
        ASSERT_TRUE(PumpRunLoopUntil(m_Loop, [&] { return request.IsDone(); }));
    }
    std::vector<WWW*> m_Requests;
};

TEST_F(PlatformWWWOverShellTest, AZeroLengthPostIsSentAsAGet)
{
    iPhoneWWW& request = Make(Url("/echo"), "unused", 0);
    RunToDone(request);
    const std::string echo(reinterpret_cast<const char*>(request.GetData()), request.GetSize());
    EXPECT_THAT(echo, HasSubstr("\"method\": \"GET\""));
    EXPECT_EQ(request.GetError(), nullptr);
    EXPECT_EQ(request.GetUploadProgress(), 1.0f);
    EXPECT_EQ(request.GetUrl(), Url("/echo"));
}

TEST_F(PlatformWWWOverShellTest, ANotFoundIsDoneWithItsStatusText)
{
    iPhoneWWW& request = Make(Url("/status/404"));
    RunToDone(request);
    PumpRunLoopIdle(m_Loop);
    ASSERT_NE(request.GetError(), nullptr);
    EXPECT_EQ(std::string(request.GetError()), "404: not found");
    EXPECT_TRUE(request.IsResponseReceived());
    EXPECT_EQ(request.GetWebStream(), nullptr);
    EXPECT_THAT(request.GetResponseHeaders(), HasSubstr("Content-Length: 10\n"));
}

TEST_F(PlatformWWWOverShellTest, ARequestCancelledBeforeAnyDataNeverBecomesDone)
{
    iPhoneWWW& request = Make(Url("/bytes?n=8000000"));
    request.Cancel();
    auto* delegate = static_cast<VornaWWWConnectionDelegate*>(request.GetConnection());
    ASSERT_TRUE(PumpRunLoopUntil(m_Loop, [&] { return !delegate->GetConnection()->IsRunning(); }));
    PumpRunLoopIdle(m_Loop);
    EXPECT_FALSE(request.IsDone());
    EXPECT_FALSE(request.IsRequestDone());
    EXPECT_GT(request.GetPartialSize(), 0u);
}

class NoSleep : public WebStreamSleeper
{
public:
    void Sleep(double) override {}
};

TEST_F(PlatformWWWOverShellTest, AContainerIsDetectedAndFedAsItArrives)
{
    ScratchFolder scratch;
    const ChildRun made = RunChild("/usr/bin/python3", {VORNA_WEB_STREAM_FIXTURE_SCRIPT, scratch.Path()}, scratch.Path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string fixture = scratch.Join("raw_big.vweb");
    std::ifstream file(fixture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 480135u);

    for (bool stated : {true, false})
    {
        SCOPED_TRACE(stated ? "length stated" : "no length stated");
        iPhoneWWW& request = Make(Url("/file?path=" + fixture + (stated ? "" : "&nolength=1")));
        NoSleep noSleep;
        WebStream::Options options;
        options.sleeper = &noSleep;
        options.startThread = false;
        request.SetWebStreamOptions(options);
        ASSERT_TRUE(PumpRunLoopUntil(m_Loop, [&] { return request.GetWebStream() != nullptr || request.IsDone(); }));
        WebStream* stream = request.GetWebStream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(request.GetBytesFed(), request.GetPartialSize()) << "every byte so far is fed";
        // Decode as the bytes arrive, on this thread in place of the stream's.
        const auto decode = [&] {
            while (stream->RunDecodeStep() == WebStream::DecodeStep::Processed)
            {
            }
        };
        ASSERT_TRUE(PumpRunLoopUntil(m_Loop, [&] {
            decode();
            return stream->IsHeaderParsed() || request.IsDone();
        }));
        // The server's length, else the container's own.
        EXPECT_EQ(request.GetExpectedSize(), 480135u);
        ASSERT_TRUE(PumpRunLoopUntil(m_Loop, [&] {
            decode();
            return request.IsDone();
        }));
        while (stream->RunDecodeStep() != WebStream::DecodeStep::Ended)
        {
        }
        stream->Update();
        EXPECT_EQ(request.GetError(), nullptr);
        EXPECT_EQ(request.GetBytesFed(), 480135u);
        EXPECT_FALSE(stream->HasError()) << stream->GetError();
        EXPECT_TRUE(request.IsRequestDone());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.GetData()), request.GetSize()), bytes);
    }
}
}  // namespace

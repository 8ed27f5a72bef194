#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Http/HttpConnection.h"
#include "Kits/Http/HttpMessages.h"
#include "Kits/Http/HttpSession.h"
#include "Kits/Http/HttpURL.h"
#include "Tests/Kits/Http/HttpTestServer.h"
#include "Tests/Support/ScratchFolder.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
std::string Pattern(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

std::string Format(const char* format, const std::string& argument)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, argument.c_str());
    return text;
}

// Records every callback in order, as one short line each.
class Recorder : public HttpConnectionDelegate
{
public:
    void OnResponse(HttpConnection&, const HttpResponse& response) override
    {
        events.push_back("response " + std::to_string(response.status));
        responses.push_back(response);
    }
    void OnData(HttpConnection& connection, const uint8_t* bytes, size_t length) override
    {
        events.push_back("data");
        body.append(reinterpret_cast<const char*>(bytes), length);
        if (onData)
            onData(connection);
    }
    void OnBodySent(HttpConnection&, int64_t written, int64_t expected) override
    {
        events.push_back("sent " + std::to_string(written) + "/" + std::to_string(expected));
    }
    HttpChallengeReply OnAuthenticationChallenge(HttpConnection&, const HttpChallenge& challenge) override
    {
        events.push_back("challenge");
        challenges.push_back(challenge);
        return onChallenge ? onChallenge(challenge) : HttpChallengeReply{};
    }
    void OnFailure(HttpConnection&, const std::string& text) override
    {
        events.push_back("failure");
        failure = text;
        failed = true;
    }
    void OnFinished(HttpConnection&) override
    {
        events.push_back("finished");
        finished = true;
    }

    bool Ended() const { return finished || failed; }
    int Count(const std::string& prefix) const
    {
        int count = 0;
        for (const std::string& event : events)
            count += event.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    std::vector<std::string> events;
    std::vector<HttpResponse> responses;
    std::vector<HttpChallenge> challenges;
    std::string body;
    std::string failure;
    bool finished = false;
    bool failed = false;
    std::function<HttpChallengeReply(const HttpChallenge&)> onChallenge;
    std::function<void(HttpConnection&)> onData;
};

HttpRequest Get(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

HttpChallengeReply Credential(const std::string& user, const std::string& password)
{
    HttpChallengeReply reply;
    reply.kind = HttpChallengeReply::Kind::UseCredential;
    reply.user = user;
    reply.password = password;
    return reply;
}

class HttpConnectionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_Server = new HttpTestServer(); }
    static void TearDownTestSuite()
    {
        delete s_Server;
        s_Server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_Server->IsRunning()); }

    // Runs the request to its end (bounded); the connection stays alive for
    // inspection.
    std::unique_ptr<HttpConnection> Run(HttpRequest request, Recorder& recorder)
    {
        auto connection = HttpConnection::Start(m_Session, std::move(request), recorder);
        EXPECT_TRUE(PumpRunLoopUntil(m_Loop, [&] { return recorder.Ended(); }));
        return connection;
    }
    HttpTestServer& Server() { return *s_Server; }

    HostSystemClock m_Clock;
    HostRunLoop m_Loop{m_Clock};
    HttpSession m_Session{m_Loop};
    static HttpTestServer* s_Server;
};
HttpTestServer* HttpConnectionTest::s_Server = nullptr;

TEST_F(HttpConnectionTest, GetDeliversResponseThenBodyThenFinished)
{
    Recorder recorder;
    auto connection = Run(Get(Server().Url("/bytes?n=100000")), recorder);
    ASSERT_TRUE(recorder.finished) << recorder.failure;
    ASSERT_EQ(recorder.responses.size(), 1u);
    EXPECT_EQ(recorder.responses[0].status, 200);
    EXPECT_EQ(recorder.responses[0].expectedContentLength, 100000);
    EXPECT_EQ(recorder.responses[0].url, Server().Url("/bytes?n=100000"));
    EXPECT_EQ(recorder.body, Pattern(100000));
    EXPECT_EQ(recorder.events.front(), "response 200");
    EXPECT_EQ(recorder.events.back(), "finished");
    EXPECT_FALSE(connection->IsRunning());
    EXPECT_EQ(m_Session.GetActiveCount(), 0);
}

TEST_F(HttpConnectionTest, HeadersArriveInTheOrderReceived)
{
    Recorder recorder;
    auto connection = Run(Get(Server().Url("/ordered")), recorder);
    ASSERT_EQ(recorder.responses.size(), 1u);
    std::vector<std::string> names;
    for (const HttpHeaderField& field : recorder.responses[0].headers)
        if (field.name.rfind("X-", 0) == 0)
            names.push_back(field.name + "=" + field.value);
    EXPECT_THAT(names, ::testing::ElementsAre("X-Second=b", "X-First=a", "X-Third=c, d"));
}

TEST_F(HttpConnectionTest, ResponsesWithoutLengthOrWithoutHeaders)
{
    {
        Recorder recorder;
        auto connection = Run(Get(Server().Url("/nolength?n=3000")), recorder);
        ASSERT_EQ(recorder.responses.size(), 1u);
        EXPECT_EQ(recorder.responses[0].expectedContentLength, -1);
        EXPECT_EQ(recorder.body, Pattern(3000));
        EXPECT_TRUE(recorder.finished);
    }
    {
        Recorder recorder;
        auto connection = Run(Get(Server().Url("/noheaders")), recorder);
        ASSERT_EQ(recorder.responses.size(), 1u);
        EXPECT_TRUE(recorder.responses[0].headers.empty());
        EXPECT_EQ(recorder.body, "hello");
    }
}

TEST_F(HttpConnectionTest, RedirectsAreFollowedForHttpOnly)
{
    {
        Recorder recorder;
        auto connection = Run(Get(Server().Url("/redirect?to=/bytes%3Fn%3D10")), recorder);
        ASSERT_TRUE(recorder.finished) << recorder.failure;
        ASSERT_EQ(recorder.responses.size(), 1u);
        // The header text and status are the latest response's.
        EXPECT_EQ(recorder.responses[0].status, 200);
        EXPECT_EQ(recorder.responses[0].url, Server().Url("/bytes?n=10"));
        for (const HttpHeaderField& field : recorder.responses[0].headers)
            EXPECT_NE(field.name, "Location");
        EXPECT_EQ(recorder.body, Pattern(10));
        EXPECT_EQ(connection->CurrentURL(), Server().Url("/bytes?n=10"));
    }
    for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x"})
    {
        SCOPED_TRACE(target);
        Recorder recorder;
        auto connection = Run(Get(Server().Url(std::string("/redirect?to=") + target)), recorder);
        EXPECT_TRUE(recorder.failed);
        EXPECT_TRUE(recorder.responses.empty());
        EXPECT_TRUE(recorder.body.empty());
    }
}

TEST_F(HttpConnectionTest, APostSendsACopyOfItsBodyAndReportsItBeforeTheResponse)
{
    HttpRequest request = Get(Server().Url("/echo"));
    request.method = "POST";
    request.hasBody = true;
    const std::string body = Pattern(70000);
    request.body.assign(body.begin(), body.end());
    Recorder recorder;
    auto connection = Run(std::move(request), recorder);
    ASSERT_TRUE(recorder.finished) << recorder.failure;
    EXPECT_THAT(recorder.body, HasSubstr("\"method\": \"POST\""));
    EXPECT_THAT(recorder.body, HasSubstr("[\"Content-Length\", \"70000\"]"));
    EXPECT_THAT(recorder.body, Not(HasSubstr("Expect")));
    // Everything written is reported before the response arrives.
    const auto sentAll = std::find(recorder.events.begin(), recorder.events.end(), "sent 70000/70000");
    const auto response = std::find(recorder.events.begin(), recorder.events.end(), "response 200");
    ASSERT_NE(sentAll, recorder.events.end());
    EXPECT_LT(sentAll, response);

    HttpRequest empty = Get(Server().Url("/echo"));
    empty.method = "POST";
    empty.hasBody = true;
    Recorder emptyRecorder;
    auto emptyConnection = Run(std::move(empty), emptyRecorder);
    EXPECT_THAT(emptyRecorder.body, HasSubstr("\"method\": \"POST\""));
    EXPECT_THAT(emptyRecorder.body, HasSubstr("[\"Content-Length\", \"0\"]"));
}

TEST_F(HttpConnectionTest, RefusedHeadersFailOnALaterTurnAndNothingIsSent)
{
    struct Case
    {
        const char* name;
        std::string headerName;
        std::string headerValue;
        const char* format;
    };
    const Case cases[] = {
        {"CR LF in name", "X-A\r\nX-B", "v", kHttpHeaderNameRefused},
        {"LF in name", "X-A\nHost", "v", kHttpHeaderNameRefused},
        {"empty name", "", "v", kHttpHeaderNameRefused},
        {"colon in name", "X-A:B", "v", kHttpHeaderNameRefused},
        {"blank in name", "X A", "v", kHttpHeaderNameRefused},
        {"CR LF in value", "X-A", "v\r\nX-Injected: 1", kHttpHeaderValueRefused},
        {"LF in value", "X-A", "v\nw", kHttpHeaderValueRefused},
        {"CR in value", "X-A", "v\rw", kHttpHeaderValueRefused},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t before = Server().Requests().size();
        HttpRequest request = Get(Server().Url("/echo"));
        request.headers.push_back({"X-Good", "fine"});
        request.headers.push_back({c.headerName, c.headerValue});
        Recorder recorder;
        auto connection = HttpConnection::Start(m_Session, std::move(request), recorder);
        EXPECT_TRUE(recorder.events.empty()) << "no callback from inside Start";
        ASSERT_TRUE(PumpRunLoopUntil(m_Loop, [&] { return recorder.Ended(); }));
        EXPECT_THAT(recorder.events, ::testing::ElementsAre("failure"));
        EXPECT_EQ(recorder.failure.substr(0, 20), std::string(c.format).substr(0, 20));
        EXPECT_THAT(recorder.failure, HasSubstr("nothing was sent"));
        EXPECT_THAT(recorder.failure, Not(HasSubstr("\n")));

        // A good request afterwards is the only one the server saw.
        Recorder follower;
        auto next = Run(Get(Server().Url("/echo?after")), follower);
        ASSERT_TRUE(Server().WaitForRequests(before + 1));
        const std::vector<std::string> requests = Server().Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_THAT(requests.back(), HasSubstr("/echo?after"));
    }
    // The error names the header, escaped onto one line.
    EXPECT_EQ(CheckRequestHeaders({{"X-A\r\nB", "v"}}), Format(kHttpHeaderNameRefused, "X-A\\r\\nB"));
    EXPECT_EQ(CheckRequestHeaders({{"X-A", "v\n"}}), Format(kHttpHeaderValueRefused, "X-A"));
    EXPECT_EQ(CheckRequestHeaders({{"X-A", ""}, {"Content-Length", "0"}}), "");
}

TEST_F(HttpConnectionTest, AnUnsupportedURLOrMethodFailsWithoutAnyTransfer)
{
    const size_t before = Server().Requests().size();
    const std::string injected = Server().Url("/echo HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /echo");
    for (const std::string& url : {std::string("ftp://127.0.0.1/x"), std::string("file:///etc/passwd"),
                                   std::string("not a url"), injected})
    {
        SCOPED_TRACE(url);
        Recorder recorder;
        auto connection = Run(Get(url), recorder);
        EXPECT_THAT(recorder.events, ::testing::ElementsAre("failure"));
        EXPECT_EQ(recorder.failure, kHttpUnsupportedURL);
    }
    for (const char* method : {"GET /x HTTP/1.1\r\nX: y\r\n\r\nGET", "PO ST", ""})
    {
        SCOPED_TRACE(method);
        HttpRequest request = Get(Server().Url("/echo"));
        request.method = method;
        Recorder recorder;
        auto connection = Run(std::move(request), recorder);
        if (*method)
        {
            EXPECT_THAT(recorder.events, ::testing::ElementsAre("failure"));
            EXPECT_EQ(recorder.failure, kHttpMethodRefused);
        }
        else
            EXPECT_TRUE(recorder.finished) << "no method is a GET";
    }
    // Only the GET without a method reached the server.
    ASSERT_TRUE(Server().WaitForRequests(before + 1));
    EXPECT_EQ(Server().Requests().size(), before + 1);
}

TEST_F(HttpConnectionTest, CancelInsideACallbackEndsEveryCallback)
{
    Recorder recorder;
    recorder.onData = [](HttpConnection& connection) { connection.Cancel(); };
    auto connection = HttpConnection::Start(m_Session, Get(Server().Url("/bytes?n=8000000")), recorder);
    ASSERT_TRUE(PumpRunLoopUntil(m_Loop, [&] { return recorder.Count("data") > 0; }));
    PumpRunLoopIdle(m_Loop);
    EXPECT_EQ(recorder.Count("data"), 1);
    EXPECT_FALSE(recorder.Ended());
    EXPECT_FALSE(connection->IsRunning());
    EXPECT_EQ(m_Session.GetActiveCount(), 0);
}

TEST_F(HttpConnectionTest, DestroyingTheConnectionOrTheSessionMidTransferIsQuiet)
{
    Recorder recorder;
    recorder.onData = [&](HttpConnection&) {};
    std::unique_ptr<HttpConnection> connection;
    recorder.onData = [&](HttpConnection&) { connection.reset(); };
    connection = HttpConnection::Start(m_Session, Get(Server().Url("/bytes?n=8000000")), recorder);
    ASSERT_TRUE(PumpRunLoopUntil(m_Loop, [&] { return recorder.Count("data") > 0; }));
    PumpRunLoopIdle(m_Loop);
    EXPECT_EQ(recorder.Count("data"), 1);

    Recorder late;
    auto session = std::make_unique<HttpSession>(m_Loop);
    auto orphan = HttpConnection::Start(*session, Get(Server().Url("/bytes?n=8000000")), late);
    session.reset();
    PumpRunLoopIdle(m_Loop);
    EXPECT_TRUE(late.events.empty());
    EXPECT_FALSE(orphan->IsRunning());
    orphan->Cancel();
}

TEST_F(HttpConnectionTest, AUserAndPasswordInTheURLAreNeverSent)
{
    Recorder recorder;
    const std::string url = "http://someone:secret@127.0.0.1:" + std::to_string(Server().Port()) + "/echo";
    auto connection = Run(Get(url), recorder);
    ASSERT_TRUE(recorder.finished) << recorder.failure;
    EXPECT_THAT(recorder.body, Not(HasSubstr("Authorization")));
    EXPECT_EQ(recorder.responses[0].url, Server().Url("/echo"));
}

// --- Challenges ---

TEST_F(HttpConnectionTest, ChallengesAreAnsweredOnlyAsTheRulesAllow)
{
    const std::string basic = "/basic?user=ann&pass=pw";
    const std::string digest = "/digest?user=ann&pass=pw";
    struct Case
    {
        const char* name;
        std::string path;
        bool allowBasic;
        std::vector<HttpChallengeReply> replies;  // one per challenge
        int expectedStatus;                       // 0: the connection fails
        const char* expectedFailure;
        size_t expectedRequests;
        std::vector<int> failureCounts;  // previousFailureCount of each challenge
    };
    const Case cases[] = {
        {"basic over http refused", basic, false, {Credential("ann", "pw")}, 0, kHttpBasicOverPlainHttpRefused, 1, {0}},
        {"basic over http allowed", basic, true, {Credential("ann", "pw")}, 200, nullptr, 2, {0}},
        {"rejected credential is not resent", basic, true, {Credential("ann", "no"), Credential("ann", "no")}, 0,
         kHttpAuthenticationCancelled, 2, {0, 1}},
        {"a second credential may follow a rejected one", basic, true,
         {Credential("ann", "no"), Credential("ann", "pw")}, 200, nullptr, 3, {0, 1}},
        {"cancel", basic, true, {HttpChallengeReply{HttpChallengeReply::Kind::Cancel}}, 0,
         kHttpAuthenticationCancelled, 1, {0}},
        {"continue without", basic, true, {HttpChallengeReply{}}, 401, nullptr, 1, {0}},
        {"digest over http", digest, false, {Credential("ann", "pw")}, 200, nullptr, 0, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Session.SetSettings(HttpSettings{c.allowBasic});
        const size_t before = Server().Requests().size();
        Recorder recorder;
        size_t replyIndex = 0;
        recorder.onChallenge = [&](const HttpChallenge&) {
            return replyIndex < c.replies.size() ? c.replies[replyIndex++] : HttpChallengeReply{};
        };
        auto connection = Run(Get(Server().Url(c.path)), recorder);
        ASSERT_EQ(recorder.challenges.size(), c.failureCounts.size());
        for (size_t i = 0; i < c.failureCounts.size(); ++i)
            EXPECT_EQ(recorder.challenges[i].previousFailureCount, c.failureCounts[i]);
        const HttpProtectionSpace& space = recorder.challenges[0].space;
        EXPECT_EQ(space.scheme, "http");
        EXPECT_EQ(space.host, "127.0.0.1");
        EXPECT_EQ(space.port, Server().Port());
        EXPECT_EQ(space.realm, "vorna");
        EXPECT_EQ(space.method, c.path == digest ? HttpAuthMethod::Digest : HttpAuthMethod::Basic);
        if (c.expectedStatus == 0)
        {
            EXPECT_TRUE(recorder.failed);
            EXPECT_EQ(recorder.failure, c.expectedFailure);
            EXPECT_TRUE(recorder.responses.empty());
        }
        else
        {
            ASSERT_TRUE(recorder.finished) << recorder.failure;
            ASSERT_EQ(recorder.responses.size(), 1u);
            EXPECT_EQ(recorder.responses[0].status, c.expectedStatus);
            EXPECT_EQ(recorder.body, c.expectedStatus == 200 ? "welcome" : "who are you");
        }
        if (c.expectedRequests > 0)
        {
            // Every request the server saw, and which of them carried a password.
            ASSERT_TRUE(Server().WaitForRequests(before + c.expectedRequests));
            const std::vector<std::string> requests = Server().Requests();
            EXPECT_EQ(requests.size(), before + c.expectedRequests);
            EXPECT_THAT(requests[before], Not(HasSubstr("Authorization")));
        }
    }
    m_Session.SetSettings(HttpSettings{});
}

TEST_F(HttpConnectionTest, CredentialsDoNotFollowARedirectToAnotherHost)
{
    m_Session.SetSettings(HttpSettings{true});
    const std::string elsewhere = "http://localhost:" + std::to_string(Server().Port()) + "/echo";
    std::string encoded;
    for (char c : elsewhere)
        encoded += (c == ':' ? std::string("%3A") : c == '/' ? std::string("%2F") : std::string(1, c));
    Recorder recorder;
    recorder.onChallenge = [](const HttpChallenge&) { return Credential("ann", "pw"); };
    auto connection = Run(Get(Server().Url("/basic?user=ann&pass=pw&then=" + encoded)), recorder);
    ASSERT_TRUE(recorder.finished) << recorder.failure;
    ASSERT_EQ(recorder.responses.size(), 1u);
    EXPECT_EQ(recorder.responses[0].url, elsewhere);
    // The echo is what localhost received: no password went there.
    EXPECT_THAT(recorder.body, HasSubstr("\"path\": \"/echo\""));
    EXPECT_THAT(recorder.body, Not(HasSubstr("Authorization")));
    m_Session.SetSettings(HttpSettings{});
}

// --- TLS ---

TEST_F(HttpConnectionTest, ASelfSignedPeerIsRefused)
{
    ScratchFolder scratch;
    TlsTestServer tls(scratch.Path());
    ASSERT_TRUE(tls.IsRunning());
    Recorder recorder;
    auto connection = Run(Get(tls.Url("/")), recorder);
    EXPECT_THAT(recorder.events, ::testing::ElementsAre("failure"));
    EXPECT_THAT(recorder.failure, HasSubstr("SSL certificate problem"));
    EXPECT_THAT(recorder.failure, HasSubstr("self-signed certificate"));
}

// --- URLs and texts ---

TEST(HttpURL, PartsKeepTheirEncodingAndCredentialsAreDecoded)
{
    HttpURL url;
    ASSERT_TRUE(HttpURL::Parse("http://u%40s:p%3Ass@Host.example:8080/a%20b/c?x=1&y=%2F#frag%21", url));
    EXPECT_EQ(url.scheme, "http");
    EXPECT_EQ(url.user, "u@s");
    EXPECT_EQ(url.password, "p:ss");
    EXPECT_EQ(url.host, "Host.example");
    EXPECT_EQ(url.port, 8080);
    EXPECT_EQ(url.path, "/a%20b/c");
    EXPECT_EQ(url.query, "x=1&y=%2F");
    EXPECT_EQ(url.fragment, "frag%21");
    EXPECT_EQ(url.WithoutCredentials(), "http://Host.example:8080/a%20b/c?x=1&y=%2F#frag%21");

    struct Case
    {
        const char* text;
        const char* withoutCredentials;
        int effectivePort;
    };
    const Case cases[] = {
        {"https://example.org", "https://example.org/", 443},
        {"HTTP://a@example.org/../x", "http://example.org/../x", 80},
        {"http://[::1]:81/p", "http://[::1]:81/p", 81},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(HttpURL::Parse(c.text, url));
        EXPECT_EQ(url.WithoutCredentials(), c.withoutCredentials);
        EXPECT_EQ(url.EffectivePort(), c.effectivePort);
    }
    for (const char* bad : {"", "not a url", "http://"})
        EXPECT_FALSE(HttpURL::Parse(bad, url)) << bad;

    HttpURL a, b;
    ASSERT_TRUE(HttpURL::Parse("http://Example.org/x", a));
    ASSERT_TRUE(HttpURL::Parse("http://example.org:80/y", b));
    EXPECT_TRUE(a.SameOrigin(b));
    ASSERT_TRUE(HttpURL::Parse("https://example.org/x", b));
    EXPECT_FALSE(a.SameOrigin(b));
    ASSERT_TRUE(HttpURL::Parse("http://example.org:8080/x", b));
    EXPECT_FALSE(a.SameOrigin(b));
}

TEST(HttpStatusText, KnownCodesAndClasses)
{
    EXPECT_STREQ(HttpStatusText(404), "not found");
    EXPECT_STREQ(HttpStatusText(200), "no error");
    EXPECT_STREQ(HttpStatusText(299), kHttpStatusSuccess);
    EXPECT_STREQ(HttpStatusText(450), kHttpStatusClientError);
    EXPECT_STREQ(HttpStatusText(599), kHttpStatusServerError);
}
}  // namespace

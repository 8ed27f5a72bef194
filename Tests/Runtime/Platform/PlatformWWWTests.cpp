/*
 * Runs web requests against a fake table of connection functions and a clock set by hand, so
 * neither network nor real time is involved. Creating a request calls the table's get or post
 * function, which records what it was asked. The test then plays the connection by calling the
 * request's On... methods and reads back its progress, error and size. The table and the services
 * are installed globally, so they must be in place before a request is made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/PlatformWWW.h"
#include "Runtime/Platform/ShellWWWConnections.h"

namespace
{
// A stand-in for the shell's connections: each start records what it was
// asked, and the test plays the connection's part through the client.
struct FakeConnection
{
    // Points back at the request that started the connection and does not own it.
    WWWConnectionClient* client = nullptr;
    bool post = false;
    WWWHeaders headers;
    std::string url;
    std::string body;
    std::vector<uint8_t> data;
    int abortRequests = 0;
};

// Handles are the raw addresses of these objects. Holding them by unique_ptr keeps the addresses
// valid when the vector grows.
std::vector<std::unique_ptr<FakeConnection>> s_Connections;
// Kept at file scope because the table's lambdas must be plain function pointers and so cannot
// capture anything.
int s_Destroyed = 0;

WWWConnectionHandle StartGet(WWWConnectionClient* client, const WWWHeaders& headers, const char* url)
{
    auto connection = std::make_unique<FakeConnection>();
    connection->client = client;
    connection->headers = headers;
    connection->url = url;
    s_Connections.push_back(std::move(connection));
    return s_Connections.back().get();
}

WWWConnectionHandle StartPost(WWWConnectionClient* client, const WWWHeaders& headers, const char* url,
                              const void* body, int length)
{
    // Shares the recording with StartGet, then completes the entry just added, which is the last
    // one.
    WWWConnectionHandle handle = StartGet(client, headers, url);
    s_Connections.back()->post = true;
    // Copies by length, so a zero byte inside the body does not cut it short.
    s_Connections.back()->body.assign(static_cast<const char*>(body), size_t(length));
    return handle;
}

FakeConnection& Of(WWWConnectionHandle handle)
{
    return *static_cast<FakeConnection*>(handle);
}

// Entries are matched to the table's members by position. Destroying only counts: the
// FakeConnection stays in s_Connections until the next SetUp, so its record can still be read.
// With no data the pointer is null, and the size is 0.
const ShellWWWConnections kFakeConnections{
    &StartGet,
    &StartPost,
    [](WWWConnectionHandle) { ++s_Destroyed; },
    [](WWWConnectionHandle handle) -> const uint8_t* { return Of(handle).data.empty() ? nullptr : Of(handle).data.data(); },
    [](WWWConnectionHandle handle) { return Of(handle).data.size(); },
    [](WWWConnectionHandle handle) { return Of(handle).url.c_str(); },
    [](WWWConnectionHandle handle) { ++Of(handle).abortRequests; },
};

// The injected clock of the requests' start times and estimates.
class ManualServices : public WWWServices
{
public:
    double GetTimeSinceStartup() override { return now; }
    // Nothing is ever scheduled. The cleanup runs at once so that userData is still disposed of,
    // and false tells the caller that no call will come.
    bool CallDelayed(WWWDelayedFunction, Object*, float, void* userData, float, WWWDelayedCleanupFunction cleanup,
                     int) override
    {
        if (cleanup)
            cleanup(userData);
        return false;
    }
    void CancelCallDelayed(int32_t, WWWDelayedFunction, WWWDelayedPredicate, void*) override {}
    // In seconds; it moves only when a test sets it.
    double now = 0;
};

class PlatformWWWTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Connections.clear();
        s_Destroyed = 0;
        SetShellWWWConnections(&kFakeConnections);
        SetWWWServices(&m_Services);
    }
    void TearDown() override
    {
        // Gives up the one reference that Make took for each request, while the services are still
        // installed.
        for (WWW* request : m_Requests)
            request->Release();
        SetWWWServices(nullptr);
        SetShellWWWConnections(nullptr);
    }
    // The returned reference stays valid until TearDown, because m_Requests holds the request. The
    // downcast relies on CreatePlatformWWW creating an iPhoneWWW.
    iPhoneWWW& Make(const char* url, const char* body = nullptr, int length = 0, const WWWHeaders& headers = {})
    {
        WWW* request = CreatePlatformWWW(url, reinterpret_cast<const uint8_t*>(body), length, headers, false, 0, 0);
        m_Requests.push_back(request);
        return static_cast<iPhoneWWW&>(*request);
    }
    static void Arrive(iPhoneWWW& request, size_t count, uint32_t expected)
    {
        FakeConnection& connection = Of(request.GetConnection());
        for (size_t i = 0; i < count; ++i)
            connection.data.push_back(uint8_t(i));
        // Reports the total received so far, not the size of this piece, so the bytes must be
        // appended first.
        request.OnProgress(uint32_t(connection.data.size()), expected);
    }

    ManualServices m_Services;
    std::vector<WWW*> m_Requests;
};

TEST_F(PlatformWWWTest, ABodyMakesAPostAndNoBodyOrAnEmptyOneAGet)
{
    const WWWHeaders headers{{"X-Game", "1"}};
    m_Services.now = 7.5;
    iPhoneWWW& get = Make("http://example.org/a?b=1", nullptr, 0, headers);
    // A body pointer is given but its length is 0; the length decides.
    iPhoneWWW& empty = Make("http://example.org/empty", "ignored", 0, headers);
    iPhoneWWW& post = Make("http://example.org/post", "abc\0d", 5, headers);
    ASSERT_EQ(s_Connections.size(), 3u);
    EXPECT_FALSE(s_Connections[0]->post);
    EXPECT_EQ(s_Connections[0]->url, "http://example.org/a?b=1");
    EXPECT_EQ(s_Connections[0]->headers, headers);
    // The table was given the WWWConnectionClient part of the request, whose address may differ
    // from that of the whole object, hence the cast.
    EXPECT_EQ(s_Connections[0]->client, static_cast<WWWConnectionClient*>(&get));
    EXPECT_FALSE(s_Connections[1]->post) << "a zero-length POST goes out as a GET";
    EXPECT_TRUE(s_Connections[2]->post);
    // The explicit length 5 takes in the zero byte and the "d" after it.
    EXPECT_EQ(s_Connections[2]->body, std::string("abc\0d", 5));
    // The start time is read from the clock when the request is created.
    EXPECT_EQ(post.GetStartTime(), 7.5);
    EXPECT_EQ(post.GetUrl(), "http://example.org/post");
    EXPECT_FALSE(empty.IsDone());
    EXPECT_EQ(get.GetError(), nullptr);
}

TEST_F(PlatformWWWTest, AnHttpErrorIsDoneWithItsStatusAndNoContainer)
{
    iPhoneWWW& request = Make("http://example.org/missing");
    request.OnHTTPError(404, "not found");
    // No OnFinished follows: the error and the response are enough to make the request done, and
    // the header text is kept all the same.
    request.OnResponse(404, 0, "Content-Type: text/plain\n");
    EXPECT_TRUE(request.IsDone());
    EXPECT_TRUE(request.IsRequestDone());
    EXPECT_TRUE(request.IsResponseReceived());
    ASSERT_NE(request.GetError(), nullptr);
    EXPECT_STREQ(request.GetError(), "404: not found");
    EXPECT_EQ(request.GetResponseHeaders(), "Content-Type: text/plain\n");
    EXPECT_EQ(request.GetWebStream(), nullptr);
    EXPECT_FALSE(request.IsHeaderExamined()) << "the container is not fed";
}

TEST_F(PlatformWWWTest, UploadProgressIsTheBodySentUntilTheResponseArrives)
{
    iPhoneWWW& request = Make("http://example.org/post", "0123456789", 10);
    EXPECT_EQ(request.GetUploadProgress(), 0.0f);
    // The fraction comes from the two numbers reported, 250 / 1000 = 0.25, and not from the ten
    // bytes of the body.
    request.SetUploadProgress(250, 1000);
    EXPECT_FLOAT_EQ(request.GetUploadProgress(), 0.25f);
    request.SetUploadProgress(1000, 1000);
    EXPECT_FLOAT_EQ(request.GetUploadProgress(), 1.0f);
    request.SetUploadProgress(10, 0);  // nothing to divide by: unchanged
    EXPECT_FLOAT_EQ(request.GetUploadProgress(), 1.0f);

    iPhoneWWW& other = Make("http://example.org/post", "0123456789", 10);
    other.SetUploadProgress(1, 4);
    // Only a quarter was reported as sent, but a response puts the upload at 1.
    other.OnResponse(200, 0, nullptr);
    EXPECT_EQ(other.GetUploadProgress(), 1.0f);
    EXPECT_EQ(other.GetResponseHeaders(), "") << "a response that is no HTTP response has no header text";
}

TEST_F(PlatformWWWTest, DownloadProgressAndTimeLeft)
{
    struct Case
    {
        const char* name;
        uint32_t announced;
        size_t received;
        double secondsElapsed;
        float progress;
        double eta;
    };
    // Time left is the missing bytes divided by the average speed. In the first case 500 bytes in
    // 2 s make 250 per second, so the other 500 need 2 s. In the second, 0.05 s is raised to 0.1
    // s, giving 5000 per second and 0.1 s left. Progress is not capped at 1, as 150 / 100 = 1.5
    // shows. Without an announced length both answers are 0.
    const Case cases[] = {
        {"half way after 2 s", 1000, 500, 2.0, 0.5f, 2.0},
        {"elapsed counts as at least 0.1 s", 1000, 500, 0.05, 0.5f, 0.1},
        {"more than announced", 100, 150, 1.0, 1.5f, 0.0},
        {"no length announced", 0, 500, 3.0, 0.0f, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set back before each request is made, since elapsed time counts from its creation.
        m_Services.now = 10.0;
        iPhoneWWW& request = Make("http://example.org/file");
        request.OnResponse(200, c.announced, "");
        m_Services.now = 10.0 + c.secondsElapsed;
        Arrive(request, c.received, c.announced);
        EXPECT_FLOAT_EQ(request.GetProgress(), c.progress);
        EXPECT_NEAR(request.GetETA(), c.eta, 1e-9);
        EXPECT_EQ(request.GetExpectedSize(), c.announced);
        request.OnFinished();
        EXPECT_TRUE(request.IsDone());
        EXPECT_EQ(request.GetETA(), 0.0);
        // The size is what arrived, even when it differs from the announced length: 150 in the
        // third case.
        EXPECT_EQ(request.GetSize(), c.received);
    }
}

TEST_F(PlatformWWWTest, ACancelledRequestStaysNotDone)
{
    iPhoneWWW& request = Make("http://example.org/slow");
    // Cancelling only asks the connection to abort. The request gets neither an error nor the done
    // state from it, so code waiting for IsDone alone would keep waiting.
    request.Cancel();
    EXPECT_EQ(s_Connections[0]->abortRequests, 1);
    EXPECT_FALSE(request.IsDone());
    EXPECT_FALSE(request.IsRequestDone());
    EXPECT_EQ(request.GetError(), nullptr);

    iPhoneWWW& finished = Make("http://example.org/fast");
    finished.OnFinished();
    finished.Cancel();
    EXPECT_EQ(s_Connections[1]->abortRequests, 0) << "a done request has nothing to cancel";
}

TEST_F(PlatformWWWTest, FailuresAreDoneWithTheirText)
{
    iPhoneWWW& request = Make("https://example.org/");
    request.OnFailure("SSL certificate problem: self-signed certificate");
    EXPECT_TRUE(request.IsDone());
    // The text is passed on as it is, without the number that OnHTTPError puts in front.
    EXPECT_STREQ(request.GetError(), "SSL certificate problem: self-signed certificate");

    // With no table there is nothing to start a connection with. The request is still created, but
    // is done from the outset and carries an error.
    SetShellWWWConnections(nullptr);
    iPhoneWWW& unstarted = Make("http://example.org/");
    EXPECT_TRUE(unstarted.IsDone());
    EXPECT_STREQ(unstarted.GetError(), kWWWNoShellConnection);
    EXPECT_EQ(unstarted.GetSize(), 0u);
    // Without a connection the URL reads as empty, even though one was passed in.
    EXPECT_EQ(unstarted.GetUrl(), "");
}

TEST_F(PlatformWWWTest, TheLastReleaseDestroysTheConnection)
{
    // Made without the Make helper, because TearDown would release the request once more after it
    // is gone.
    WWW* request = CreatePlatformWWW("http://example.org/", nullptr, 0, {}, false, 0, 0);
    request->Retain();
    // Creation gave one reference and Retain a second, so this release leaves one and the
    // connection must survive.
    request->Release();
    EXPECT_EQ(s_Destroyed, 0);
    request->Release();
    EXPECT_EQ(s_Destroyed, 1);
}
}  // namespace

/*
 * Exercises requests without a network: recognising a container from its first bytes, feeding its
 * web stream, estimating the time left, waiting for completion and counting references. The
 * container tests push bytes in through Receive and then decode on the test's own thread, so the
 * state between arrival and decoding can be checked. The time and waiting tests put a
 * FakeWWWServices in place first, which supplies the clock and the queue of delayed calls.
 * Deletion is observed as a difference in a counter that keeps running across tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/Serialize/WWW/WWW.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Tests/Runtime/Serialize/WWW/FakeWWW.h"
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"

// The single definition of the counter that the other request tests also read. It is atomic
// because the stress test releases from several threads.
std::atomic<int> FakeWWW::s_Destroyed{0};

namespace
{
/// Releases a request when the scope ends.
struct RequestReference
{
    // Adopts the reference that a new request starts with and does not retain, so the one Release
    // in the destructor balances the creation.
    explicit RequestReference(FakeWWW* r) : request(r) {}
    ~RequestReference()
    {
        if (request)
            request->Release();
    }
    FakeWWW* operator->() const { return request; }
    FakeWWW* request;
};

/// Web streams decoded on the test's thread, when it says so.
WebStream::Options WithoutThread(InstantSleeper& sleeper)
{
    WebStream::Options options;
    options.sleeper = &sleeper;
    // Without a thread nothing is decoded until the test asks for it, which keeps the moment
    // between the last byte and the finished decode observable.
    options.startThread = false;
    return options;
}

// Runs steps until one reports something other than Processed, then does the per-frame Update
// once. Call it after the last byte has been fed; on a partly fed stream the loop would simply
// stop early.
void DecodeAll(WebStream& stream)
{
    while (stream.RunDecodeStep() == WebStream::DecodeStep::Processed)
    {
    }
    stream.Update();
}

// --- The container decision ---------------------------------------------------------

TEST(WWWContainer, TheFirstBytesDecideOnceWhetherTheDownloadIsAContainer)
{
    const std::vector<uint8_t> container = ReadFixtureBytes("web_v3");
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool examined;
        bool stream;
    };
    // An undecided download shows as examined == false. Five known bytes and a header cut off at
    // 30 bytes could still become a container, so the request waits for more, while "<html>" is
    // ruled out after six bytes. With 200 bytes the header is complete and the stream is created.
    const Case cases[] = {
        {"not a container (2)", {'<', 'h', 't', 'm', 'l', '>'}, true, false},
        {"five known bytes (1)", {'V', 'o', 'r', 'n', 'a'}, false, false},
        {"half a header (1)", std::vector<uint8_t>(container.begin(), container.begin() + 30), false, false},
        {"a whole header (0)", std::vector<uint8_t>(container.begin(), container.begin() + 200), true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstantSleeper sleeper;
        RequestReference request(new FakeWWW());
        request->SetWebStreamOptions(WithoutThread(sleeper));
        // The stream count is global, so only the difference from here on belongs to this case.
        const int streamsBefore = GetWebStreamCount();
        request->Receive(c.bytes.data(), c.bytes.size(), false);
        EXPECT_EQ(request->IsHeaderExamined(), c.examined);
        EXPECT_EQ(request->GetWebStream() != nullptr, c.stream);
        EXPECT_EQ(GetWebStreamCount() - streamsBefore, c.stream ? 1 : 0);
        // Whether Receive decides, waits or creates a stream, it must leave the lock as balanced
        // as it found it.
        EXPECT_EQ(request->LockDepth(), 0);
    }
}

TEST(WWWContainer, APlainDownloadStaysPlainWhateverFollows)
{
    const std::vector<uint8_t> container = ReadFixtureBytes("web_v3");
    RequestReference request(new FakeWWW());
    const int streamsBefore = GetWebStreamCount();
    // These six bytes settle the question before any container byte arrives.
    request->Receive("<html>", false);
    // Container bytes later in the body do not make it one.
    request->Receive(container.data(), container.size(), true);
    EXPECT_TRUE(request->IsHeaderExamined());
    EXPECT_EQ(request->GetWebStream(), nullptr);
    EXPECT_EQ(GetWebStreamCount(), streamsBefore);
    // Nothing may be fed to a stream when none was created, even though a whole container went
    // through Receive.
    EXPECT_EQ(request->GetBytesFed(), 0u);
    EXPECT_TRUE(request->IsRequestDone());
    EXPECT_EQ(request->GetWebStreamFileSize(), 0u);
}

TEST(WWWContainer, OneWebStreamIsFedEveryByteOnceInPieces)
{
    const std::vector<uint8_t> container = ReadFixtureBytes("web_v3");
    const WebStreamFixture& fixture = FindFixture("web_v3");
    InstantSleeper sleeper;
    RequestReference request(new FakeWWW());
    request->SetWebStreamOptions(WithoutThread(sleeper));
    const int streamsBefore = GetWebStreamCount();

    // Undecided for five bytes, then one stream for the rest of the download.
    request->Receive(container.data(), 5, false);
    EXPECT_FALSE(request->IsHeaderExamined());
    EXPECT_EQ(request->GetBytesFed(), 0u);
    WebStream* stream = nullptr;
    // Pieces end 700 bytes apart after the first five: a container of 1500 bytes would arrive up
    // to 705, 1405 and 1500. Only the piece that reaches the end carries the done flag.
    for (size_t position = 5; position < container.size();)
    {
        const size_t piece = std::min<size_t>(700, container.size() - position);
        request->Receive(container.data() + position, piece, position + piece == container.size());
        position += piece;
        if (request->GetWebStream())
        {
            // The first stream seen is kept so that later pieces can prove it was not replaced.
            if (!stream)
                stream = request->GetWebStream();
            EXPECT_EQ(request->GetWebStream(), stream);
            // Holds from the very piece that creates the stream, so the bytes received while
            // undecided, the first five included, are handed over too and not lost.
            EXPECT_EQ(request->GetBytesFed(), position);
        }
    }
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(GetWebStreamCount() - streamsBefore, 1);
    EXPECT_EQ(request->LockDepth(), 0);

    // Every byte reached the stream exactly once: it decodes to the fixture.
    DecodeAll(*stream);
    EXPECT_EQ(stream->GetError(), "");
    EXPECT_TRUE(request->IsRequestDone());
    EXPECT_EQ(ListedFiles(*stream), fixture.files);
    EXPECT_EQ(request->GetWebStreamFileSize(), fixture.completeFileSize);
    EXPECT_EQ(request->GetExpectedSize(), fixture.completeFileSize);
}

TEST(WWWContainer, TheRequestIsDoneWhenItsWebStreamIs)
{
    // The platform's flag says done as soon as the last byte arrived; the
    // request is done only once the container has been decoded.
    const std::vector<uint8_t> container = ReadFixtureBytes("raw_v3");
    InstantSleeper sleeper;
    RequestReference request(new FakeWWW());
    request->SetWebStreamOptions(WithoutThread(sleeper));
    request->Receive(container.data(), container.size(), true);
    ASSERT_NE(request->GetWebStream(), nullptr);
    EXPECT_TRUE(request->IsDone());
    // Bytes have arrived but no decode step has run yet, so the stream holds the request back.
    EXPECT_FALSE(request->IsRequestDone());
    DecodeAll(*request->GetWebStream());
    EXPECT_TRUE(request->IsRequestDone());
}

TEST(WWWContainer, ACachedRequestHandsItsUrlAndVersionToTheStream)
{
    // With no disk cache installed the stream decodes in memory instead, and
    // the request no longer counts as cached.
    const std::vector<uint8_t> container = ReadFixtureBytes("web_v3");
    InstantSleeper sleeper;
    RequestReference request(new FakeWWW("http://example.invalid/level.data?x=1", true, 3));
    request->SetWebStreamOptions(WithoutThread(sleeper));
    EXPECT_TRUE(request->IsCached());
    request->Receive(container.data(), container.size(), true);
    WebStream* stream = request->GetWebStream();
    ASSERT_NE(stream, nullptr);
    // The cache name is the whole URL, query string included.
    EXPECT_EQ(stream->GetCacheName(), "http://example.invalid/level.data?x=1");
    EXPECT_TRUE(request->IsCached());
    DecodeAll(*stream);
    EXPECT_EQ(stream->GetError(), "");
    EXPECT_TRUE(stream->IsDone());
    EXPECT_FALSE(request->IsCached());
    EXPECT_EQ(ListedFiles(*stream), FindFixture("web_v3").files);
}

// --- Time left ------------------------------------------------------------------------

TEST(WWWEta, TheAverageRateSinceTheStartGivesTheTimeLeft)
{
    // CalculateEta is given only the start time; it takes the current time from these services, so
    // they must exist before the call.
    FakeWWWServices services;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        int64_t downloaded;
        int64_t total;
        double start;
        double now;
        double eta;
    };
    // The time left is the remaining bytes divided by the average rate. In the first case 500
    // bytes in 2 s give 250 per second, so the other 500 take 2 s. A start ahead of now gives -1
    // s, which is also raised to 0.1 s. No bytes means no rate and an infinite wait. At 1200 of
    // 1000 bytes the plain formula would give -200 / 600, so the result is held at zero.
    const Case cases[] = {
        {"250 bytes per second", 500, 1000, 10.0, 12.0, 2.0},
        // 0.05 s counts as 0.1 s: 5,000 bytes per second.
        {"at least 0.1 s elapsed", 500, 1000, 10.0, 10.05, 0.1},
        {"a start ahead of now", 500, 1000, 10.0, 9.0, 0.1},
        {"nothing downloaded", 0, 1000, 10.0, 12.0, inf},
        {"more than announced", 1200, 1000, 10.0, 12.0, 0.0},
        {"no length announced", 500, 0, 10.0, 12.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        services.m_Now = c.now;
        EXPECT_DOUBLE_EQ(WWW::CalculateEta(c.downloaded, c.total, c.start), c.eta);
    }
}

// --- Waiting for completion ------------------------------------------------------------

struct WaitLog
{
    // Counted apart from the cleanups because a cancelled wait must run the cleanup but not the
    // callback.
    int callbacks = 0;
    int cleanups = 0;
    void* userData = nullptr;
};

// The user data given to CallWhenDone must be a WaitLog, since it comes back here as an untyped
// pointer.
void CountCallback(Object*, void* userData)
{
    static_cast<WaitLog*>(userData)->callbacks += 1;
}

void CountCleanup(void* userData)
{
    static_cast<WaitLog*>(userData)->cleanups += 1;
}

TEST(WWWCallWhenDone, TheWaitIsAnUpdatePassRepeatThatRunsOnceWhenDone)
{
    FakeWWWServices services;
    WaitLog log;
    RequestReference request(new FakeWWW());
    ASSERT_TRUE(WWW::CallWhenDone(request.request, &CountCallback, nullptr, &log, &CountCleanup));

    ASSERT_EQ(services.m_Calls.size(), 1u);
    // A copy, so the checks do not depend on the entry staying in the queue.
    const FakeWWWServices::Call call = services.m_Calls[0];
    EXPECT_EQ(call.mode, 10);
    EXPECT_EQ(call.repeatRateSeconds, -1.0f);
    EXPECT_EQ(call.delaySeconds, 0.0f);
    EXPECT_EQ(call.target, nullptr);
    EXPECT_NE(call.cleanup, nullptr);
    // The wait holds the request.
    EXPECT_EQ(request->GetReferenceCountForTesting(), 2);

    // Passes over an unfinished request must neither call back nor drop the entry from the queue.
    for (int pass = 0; pass < 3; ++pass)
        services.RunPass();
    EXPECT_EQ(log.callbacks, 0);
    EXPECT_EQ(services.m_Calls.size(), 1u);

    request->SetDone(true);
    // One pass does everything: it sees the request done, runs the callback and the cleanup,
    // leaves the queue and gives back the wait's reference, taking the count from 2 to 1.
    services.RunPass();
    EXPECT_EQ(log.callbacks, 1);
    EXPECT_EQ(log.cleanups, 1);
    EXPECT_TRUE(services.m_Calls.empty());
    EXPECT_EQ(request->GetReferenceCountForTesting(), 1);
    // Another pass over the still finished request shows that the callback cannot run twice.
    services.RunPass();
    EXPECT_EQ(log.callbacks, 1);
}

TEST(WWWCallWhenDone, ACancelledWaitReleasesTheRequestWithoutTheCallback)
{
    const int destroyedBefore = FakeWWW::s_Destroyed.load();
    // Declared outside the inner scope because the cleanup writes to it while the services are
    // being destroyed.
    WaitLog log;
    {
        FakeWWWServices services;
        // A plain pointer, since the test gives up its reference halfway. After the inner scope it
        // dangles and must not be used.
        FakeWWW* request = new FakeWWW();
        ASSERT_TRUE(WWW::CallWhenDone(request, &CountCallback, nullptr, &log, &CountCleanup));
        // The script drops its reference; the wait keeps the request alive.
        request->Release();
        EXPECT_EQ(FakeWWW::s_Destroyed.load(), destroyedBefore);
        services.RunPass();
    }
    // The queue's end cancelled the wait: the request went with it.
    EXPECT_EQ(log.callbacks, 0);
    // The cleanup runs on cancellation as well, so user data can be freed there whichever way the
    // wait ends.
    EXPECT_EQ(log.cleanups, 1);
    EXPECT_EQ(FakeWWW::s_Destroyed.load(), destroyedBefore + 1);
}

TEST(WWWCallWhenDone, WithoutADelayedCallQueueTheWaitEndsAtOnce)
{
    WaitLog log;
    RequestReference request(new FakeWWW());
    request->SetDone(true);
    // No FakeWWWServices exists here, so there is nowhere to queue the wait. Even for a finished
    // request the callback is not run; the false result reports that, and the cleanup has already
    // been called, so the caller must not free the user data again.
    EXPECT_FALSE(WWW::CallWhenDone(request.request, &CountCallback, nullptr, &log, &CountCleanup));
    EXPECT_EQ(log.callbacks, 0);
    EXPECT_EQ(log.cleanups, 1);
    EXPECT_EQ(request->GetReferenceCountForTesting(), 1);
}

// --- References -------------------------------------------------------------------------

TEST(WWWReferences, TheLastReleaseDeletesAndTheSlotIsCleared)
{
    const int destroyedBefore = FakeWWW::s_Destroyed.load();
    // Typed as the base class because ReleaseWWWReference works on a WWW pointer and sets that
    // very variable to null.
    WWW* slot = new FakeWWW();
    slot->Retain();
    // Takes the count from 2 back to 1, so the request must survive.
    slot->Release();
    EXPECT_EQ(FakeWWW::s_Destroyed.load(), destroyedBefore);
    ReleaseWWWReference(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(FakeWWW::s_Destroyed.load(), destroyedBefore + 1);
    ReleaseWWWReference(slot);  // an empty slot stays empty
    EXPECT_EQ(FakeWWW::s_Destroyed.load(), destroyedBefore + 1);
}

}  // namespace

/*
 * Runs WebStreams with their own decoding threads under contention: destroying one in mid-decode,
 * feeding from a second thread while updates run, and decoding several at once. Fixtures give the
 * input, and an InstantSleeper turns waits into yields so that the threads meet often. Feeder
 * threads are joined before their stream is let go.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"

namespace
{
// Leaves startThread at its default, so a WebStream built with these options starts its thread.
// Only the sleeper's address is kept, so the sleeper must outlive the stream.
WebStream::Options Threaded(WebStreamSleeper& sleeper)
{
    WebStream::Options options;
    options.sleeper = &sleeper;
    return options;
}

TEST(WebStreamStress, CancelAndDestroyWhileTheThreadDecodes)
{
    InstantSleeper sleeper;
    for (const char* name : {"web_big_nomarker", "raw_big", "web_big"})
    {
        const std::vector<uint8_t> bytes = ReadFixtureBytes(name);
        for (int round = 0; round < 24; ++round)
        {
            WebStream* stream = new WebStream(nullptr, 0, 0, Threaded(sleeper));
            stream->Retain();
            // Some rounds end the download, some leave it open.
            const size_t fed = round % 3 == 0 ? bytes.size() / 2 : bytes.size();
            stream->FeedDownloadedData(bytes.data(), fed, fed == bytes.size());
            // From 0 to 1150 yields, so the release meets the thread at a different point from
            // round to round.
            for (int i = 0; i < round * 50; ++i)
                std::this_thread::yield();
            if (round % 4 == 1)
                stream->Update();
            stream->Release();  // stops and joins the thread mid-decode
        }
    }
}

TEST(WebStreamStress, FeedingThreadDecodingThreadAndFrameUpdatesTogether)
{
    const WebStreamFixture& fixture = FindFixture("raw_big");
    const std::vector<uint8_t> bytes = ReadFixtureBytes("raw_big");
    InstantSleeper sleeper;
    for (int round = 0; round < 6; ++round)
    {
        StreamReference stream(new WebStream(nullptr, 0, fixture.crc, Threaded(sleeper)));
        std::thread feeder([&bytes, &stream, round] {
            // Pieces grow from 1000 to 40595 bytes and do not line up with chunks, so a chunk is
            // filled across several calls.
            const size_t piece = 1000 + size_t(round) * 7919;
            for (size_t at = 0; at < bytes.size(); at += piece)
            {
                const size_t n = std::min(piece, bytes.size() - at);
                stream->FeedDownloadedData(bytes.data() + at, n, at + n == bytes.size());
            }
        });
        // With an expected checksum IsDone stays false until the payload is complete, so the
        // updates overlap the whole feed.
        while (!stream->IsDone())
        {
            UpdateAllWebStreams();
            std::this_thread::yield();
        }
        // The lambda uses the stream by reference, so it has to finish before this round's stream
        // goes away.
        feeder.join();
        stream->WaitAndUpdate();
        EXPECT_EQ(stream->GetError(), "");
        EXPECT_EQ(ListedFiles(*stream.stream), fixture.files);
    }
}

TEST(WebStreamStress, ManyStreamsAtOnce)
{
    const std::vector<uint8_t> bytes = ReadFixtureBytes("web_v3");
    InstantSleeper sleeper;
    std::vector<WebStream*> streams;
    for (int i = 0; i < 8; ++i)
    {
        streams.push_back(new WebStream(nullptr, 0, 0, Threaded(sleeper)));
        streams.back()->Retain();
    }
    std::vector<std::thread> feeders;
    for (WebStream* stream : streams)
        feeders.emplace_back([stream, &bytes] { stream->FeedDownloadedData(bytes.data(), bytes.size(), true); });
    for (std::thread& feeder : feeders)
        feeder.join();
    for (WebStream* stream : streams)
    {
        stream->WaitAndUpdate();
        EXPECT_TRUE(stream->IsReady());
        stream->Release();
    }
}
}  // namespace

/*
 * Drives a WebStream by hand: the tests feed container bytes, run decode steps on their own thread
 * and call Update, then compare levels, readiness and errors with what those bytes should give.
 * The containers come from fixtures or are built in memory by StoredV1 and OneFilePayload. The
 * usual order is feed, decode, Update. The chunk tests look at how feeding and decoding pace each
 * other, and some of them let the stream run its own decoding thread. Sleepers are declared before
 * the streams that point at them, so they are destroyed after them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"

namespace
{
// With startThread off nothing decodes until a test calls RunDecodeStep, so the amount decoded at
// a given point is exact. With a crc of 0 a stream counts as done once it is ready; a real one
// holds that back until the end.
WebStream* ManualStream(WebStreamSleeper* sleeper, uint32_t crc = 0)
{
    WebStream::Options options;
    options.sleeper = sleeper;
    options.startThread = false;
    return new WebStream(nullptr, 0, crc, options);
}

// Stops on the first step that is not Processed, be it Waiting or Ended, so it can be called both
// in the middle of a download and after its last byte.
void DecodeWhatIsThere(WebStream& stream)
{
    while (stream.RunDecodeStep() == WebStream::DecodeStep::Processed)
    {
    }
}

/// A stored container of format version 1 (its payload is whatever
/// arrives) with the given level table and payload.
std::vector<uint8_t> StoredV1(uint32_t before, const std::vector<uint32_t>& levelEnds, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out;
    auto text = [&out](const char* s) { out.insert(out.end(), s, s + std::strlen(s) + 1); };
    auto u32 = [&out](uint32_t v) {
        // Highest byte first: 1000 becomes 00 00 03 E8.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    };
    // 33 fixed bytes plus 8 per level, so two levels give 49. The sum follows the writes below
    // field by field and has to change with them, since the payload starts right at this offset.
    const uint32_t headerSize = 9 + 4 + 2 + 2 + 4 + 4 + 4 + 4 + 8 * uint32_t(levelEnds.size());
    text("VornaRaw");
    u32(1);
    text("x");
    text("y");
    u32(0);
    u32(headerSize);
    u32(before);
    u32(uint32_t(levelEnds.size()));
    for (uint32_t end : levelEnds)
    {
        // A level is a pair of end offsets. A stored payload is not packed, so both are the same.
        u32(end);
        u32(end);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

/// A payload of size bytes whose directory lists one file [16, 16 + fileSize).
std::vector<uint8_t> OneFilePayload(size_t size, uint32_t fileSize)
{
    // The filler also serves as the listed file's content. The size has to be at least 14 for the
    // directory to fit, and 16 + fileSize for the whole file to be there.
    std::vector<uint8_t> payload(size, 0x5A);
    // One entry in 14 bytes: a count of 1, the name with its terminator, the offset 16, then the
    // size. For 900 the size bytes are 00 00 03 84.
    const uint8_t directory[] = {0, 0, 0, 1, 'a', 0, 0, 0, 0, 16, uint8_t(fileSize >> 24), uint8_t(fileSize >> 16),
                                 uint8_t(fileSize >> 8), uint8_t(fileSize)};
    std::memcpy(payload.data(), directory, sizeof directory);
    return payload;
}

TEST(WebStreamLevels, LevelsAndReadinessFollowTheDecodedBytes)
{
    // raw_big: three levels, two of them needed before streaming, payload in
    // several 128 KiB chunks. Before the download ends only full chunks are
    // decoded, so after n pieces of 128 KiB exactly n chunks are.
    const WebStreamFixture& fixture = FindFixture("raw_big");
    const std::vector<uint8_t> bytes = ReadFixtureBytes("raw_big");
    const uint32_t headerSize = fixture.fileSize - fixture.payloadSize;
    InstantSleeper sleeper;
    StreamReference stream(ManualStream(&sleeper));
    int lastLevels = 0;
    for (size_t fed = 0; fed < bytes.size();)
    {
        const size_t piece = std::min(WebStream::kChunkSize, bytes.size() - fed);
        // True for the final piece alone, which may be shorter than a chunk and can be decoded
        // only because the download has ended.
        const bool last = fed + piece == bytes.size();
        stream->FeedDownloadedData(bytes.data() + fed, piece, last);
        fed += piece;
        DecodeWhatIsThere(*stream.stream);
        stream->Update();

        // Relies on the first piece covering the whole header; with a shorter one this unsigned
        // subtraction would wrap.
        const uint64_t processed = fed - headerSize;
        ASSERT_EQ(stream->GetFileStream()->GetProcessedSize(), processed);
        int levels = 0;
        // Counts the leading levels whose end has been decoded, which is the number the stream has
        // to report.
        while (levels < int(fixture.levels.size()) && fixture.levels[size_t(levels)].uncompressedEnd <= processed)
            ++levels;
        SCOPED_TRACE(std::to_string(fed) + " bytes fed");
        EXPECT_EQ(stream->GetLevelsAvailable(), levels);
        EXPECT_EQ(stream->IsReady(), levels >= int(fixture.levelsBeforeStreaming));
        // No checksum is expected here, so being ready is enough to be done.
        EXPECT_EQ(stream->IsDone(), stream->IsReady());
        EXPECT_EQ(stream->IsInStreamList(), levels < int(fixture.levels.size()));
        if (levels != lastLevels)
        {
            // The directory was read again: a file is listed once all its
            // bytes are there, and left out until then.
            std::vector<FixtureFile> expected;
            for (const FixtureFile& file : fixture.files)
                if (file.offset + file.size <= processed)
                    expected.push_back(file);
            EXPECT_EQ(ListedFiles(*stream.stream), expected);
            lastLevels = levels;
        }
    }
    EXPECT_TRUE(stream->IsFinished());
    EXPECT_EQ(stream->GetLevelsAvailable(), 3);
}

TEST(WebStreamLevels, ACompressedStreamBecomesReadyAsItDecodes)
{
    const WebStreamFixture& fixture = FindFixture("web_big_nomarker");
    const std::vector<uint8_t> bytes = ReadFixtureBytes("web_big_nomarker");
    InstantSleeper sleeper;
    StreamReference stream(ManualStream(&sleeper));
    // One full chunk can be decoded before the download ends, but it unpacks to only part of the
    // payload, too little for the levels that are needed.
    stream->FeedDownloadedData(bytes.data(), WebStream::kChunkSize, false);
    DecodeWhatIsThere(*stream.stream);
    stream->Update();
    const uint64_t partly = stream->GetFileStream()->GetProcessedSize();
    EXPECT_GT(partly, 0u);
    EXPECT_LT(partly, fixture.payloadSize);
    EXPECT_FALSE(stream->IsReady());
    EXPECT_FALSE(stream->IsDone());
    // The rest goes in with one call and nobody decodes meanwhile, so it has to fit in the chunks
    // that may wait.
    stream->FeedDownloadedData(bytes.data() + WebStream::kChunkSize, bytes.size() - WebStream::kChunkSize, true);
    DecodeWhatIsThere(*stream.stream);
    stream->Update();
    EXPECT_TRUE(stream->IsReady());
    EXPECT_EQ(ListedFiles(*stream.stream), fixture.files);
}

TEST(WebStreamLevels, OneOfTwoLevelsMakesReadyWhenOneIsNeeded)
{
    // Level table (100, 1000), (300, 5000) with 3000 bytes decoded.
    const std::vector<uint8_t> payload = OneFilePayload(3000, 900);
    // Needing 0 levels or 1 gives the same outcome: 3000 decoded bytes pass the end at 1000 but
    // not the one at 5000, so one level is available.
    for (uint32_t before : {0u, 1u})
    {
        InstantSleeper sleeper;
        StreamReference stream(ManualStream(&sleeper));
        const std::vector<uint8_t> bytes = StoredV1(before, {1000, 5000}, payload);
        stream->FeedDownloadedData(bytes.data(), bytes.size(), true);
        DecodeWhatIsThere(*stream.stream);
        stream->Update();
        EXPECT_EQ(stream->GetError(), "");
        EXPECT_EQ(stream->GetLevelsAvailable(), 1);
        EXPECT_TRUE(stream->IsReady());
        EXPECT_TRUE(stream->IsInStreamList());  // the second level never came
    }
}

TEST(WebStreamLevels, AFinishedDownloadThatCannotBecomeReadyFails)
{
    // Two levels needed, but the payload ends before the second: waiting
    // would never end.
    InstantSleeper sleeper;
    StreamReference stream(ManualStream(&sleeper));
    // 3000 bytes reach the first level only, and the download is marked finished, so the second
    // can no longer come. The stream then has an error and also counts as done, so a caller
    // polling IsDone gets its answer.
    const std::vector<uint8_t> bytes = StoredV1(2, {1000, 5000}, OneFilePayload(3000, 900));
    stream->FeedDownloadedData(bytes.data(), bytes.size(), true);
    DecodeWhatIsThere(*stream.stream);
    stream->Update();
    EXPECT_EQ(stream->GetError(), kWebStreamBadFileLength);
    EXPECT_TRUE(stream->IsDone());
}

TEST(WebStreamLevels, AContainerWithoutLevelsIsReadyOnceFinished)
{
    InstantSleeper sleeper;
    StreamReference stream(ManualStream(&sleeper));
    // The header is 33 bytes with an empty level table, and the listed file covers [16, 24) of the
    // 64 payload bytes. With no level to wait for, the finished download makes the stream ready
    // and takes it off the stream list.
    const std::vector<uint8_t> bytes = StoredV1(0, {}, OneFilePayload(64, 8));
    stream->FeedDownloadedData(bytes.data(), bytes.size(), true);
    DecodeWhatIsThere(*stream.stream);
    stream->Update();
    EXPECT_TRUE(stream->IsReady());
    EXPECT_FALSE(stream->IsInStreamList());
    ASSERT_EQ(ListedFiles(*stream.stream).size(), 1u);
}

TEST(WebStreamLevels, WithAnExpectedCrcDoneWaitsForTheEnd)
{
    const WebStreamFixture& fixture = FindFixture("raw_big");
    const std::vector<uint8_t> bytes = ReadFixtureBytes("raw_big");
    InstantSleeper sleeper;
    StreamReference stream(ManualStream(&sleeper, fixture.crc));
    // Three chunks hold the two levels needed before streaming, but not yet the whole payload.
    // Ready and done part ways here, while without a checksum they change together.
    stream->FeedDownloadedData(bytes.data(), 3 * WebStream::kChunkSize, false);
    DecodeWhatIsThere(*stream.stream);
    stream->Update();
    EXPECT_TRUE(stream->IsReady());  // two levels are in
    EXPECT_FALSE(stream->IsDone());
    stream->FeedDownloadedData(bytes.data() + 3 * WebStream::kChunkSize, bytes.size() - 3 * WebStream::kChunkSize,
                               true);
    DecodeWhatIsThere(*stream.stream);
    stream->Update();
    EXPECT_TRUE(stream->IsDone());
    EXPECT_EQ(stream->GetError(), "");
}

// --- Chunks and back-pressure ---------------------------------------------------

/// Plays the decoding thread while the feeder waits: each wait records how
/// many chunks are outstanding and decodes one.
class DecodingSleeper : public WebStreamSleeper
{
public:
    // Called from inside FeedDownloadedData on the feeding thread, in place of a real wait. The
    // one decode step makes room for one chunk, so the feeder can go on after a single sleep.
    void Sleep(double seconds) override
    {
        EXPECT_EQ(seconds, WebStream::kChunkWaitSeconds);
        outstandingAtWait.push_back(stream->GetOutstandingChunks());
        EXPECT_EQ(stream->RunDecodeStep(), WebStream::DecodeStep::Processed);
    }
    // Has to be set before the first feed that may wait, because Sleep goes straight to it.
    WebStream* stream = nullptr;
    std::vector<int> outstandingAtWait;
};

TEST(WebStreamChunks, AtMostNineChunksWaitAndTheFeederSleepsInSteps)
{
    // A stored container of version 1 (no size: its blocks grow with the
    // data) of 14 chunks' payload, fed in one call.
    const std::vector<uint8_t> payload = OneFilePayload(14 * WebStream::kChunkSize, 1000);
    // The 33 header bytes push 14 chunks of payload into a 15th, partial chunk, so the feeder
    // waits 15 - 9 = 6 times.
    const std::vector<uint8_t> bytes = StoredV1(0, {}, payload);
    const size_t headerSize = bytes.size() - payload.size();
    const size_t chunks = (bytes.size() + WebStream::kChunkSize - 1) / WebStream::kChunkSize;
    DecodingSleeper sleeper;
    StreamReference stream(ManualStream(&sleeper));
    sleeper.stream = stream.stream;
    stream->FeedDownloadedData(bytes.data(), bytes.size(), false);
    // Each chunk past the 9th waited once, and each time 9 were waiting.
    EXPECT_EQ(sleeper.outstandingAtWait, std::vector<int>(chunks - 9, WebStream::kMaxWaitingChunks));
    EXPECT_EQ(stream->GetOutstandingChunks(), WebStream::kMaxWaitingChunks);
    // Six chunks are decoded by now and the header bytes do not count: 6 * 131072 - 33 = 786399.
    EXPECT_EQ(stream->GetBytesFed(), (chunks - 9) * WebStream::kChunkSize - headerSize);
    // An empty feed is enough to mark the end, and that lets the partial last chunk be decoded.
    stream->FeedDownloadedData(nullptr, 0, true);
    DecodeWhatIsThere(*stream.stream);
    EXPECT_EQ(stream->GetOutstandingChunks(), 0);
    EXPECT_EQ(stream->GetBytesFed(), payload.size());
    stream->Update();
    EXPECT_EQ(stream->GetError(), "");
    EXPECT_TRUE(stream->IsReady());
    // One block per 102,400 bytes that arrived, and no more.
    const PayloadBlocks& blocks = *stream->GetFileStream()->GetBlocks();
    // 1,835,008 bytes round up to 18 blocks of 102,400. The slot table may be larger than that,
    // but has to stay below 37 entries.
    EXPECT_EQ(blocks.AllocatedBlockCount(), (payload.size() + PayloadBlocks::kBlockSize - 1) / PayloadBlocks::kBlockSize);
    EXPECT_LT(blocks.SlotCount(), 2 * blocks.AllocatedBlockCount() + 1);
}

TEST(WebStreamChunks, AStoredContainerWithoutSizeReservesOnlyWhatArrives)
{
    for (const char* name : {"raw_v0", "raw_v1", "raw_v1_big"})
    {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = ReadFixtureBytes(name);
        const WebStreamFixture& fixture = FindFixture(name);
        InstantSleeper sleeper;
        StreamReference stream(ManualStream(&sleeper));
        stream->FeedDownloadedData(bytes.data(), bytes.size(), true);
        DecodeWhatIsThere(*stream.stream);
        // No Update comes first: the size and the blocks are settled by decoding alone. Once the
        // download has ended, the expected size is what arrived.
        EXPECT_EQ(stream->GetFileStream()->GetExpectedSize(), fixture.payloadSize);
        EXPECT_EQ(stream->GetFileStream()->GetBlocks()->SlotCount(), 16u);
        // One block more than the full ones, for the partial last block. This form fits payloads
        // that are not an exact multiple of the block size.
        EXPECT_EQ(stream->GetFileStream()->GetBlocks()->AllocatedBlockCount(),
                  fixture.payloadSize / PayloadBlocks::kBlockSize + 1);
    }
}

TEST(WebStreamChunks, OnlyFullChunksAreDecodedBeforeTheEnd)
{
    const std::vector<uint8_t> bytes = ReadFixtureBytes("raw_big");
    InstantSleeper sleeper;
    StreamReference stream(ManualStream(&sleeper));
    // One byte short of a chunk is left alone, and even the header stays unparsed. The single byte
    // fed next completes the chunk and gives exactly one step of work.
    stream->FeedDownloadedData(bytes.data(), WebStream::kChunkSize - 1, false);
    EXPECT_EQ(stream->RunDecodeStep(), WebStream::DecodeStep::Waiting);
    EXPECT_FALSE(stream->IsHeaderParsed());
    stream->FeedDownloadedData(bytes.data() + WebStream::kChunkSize - 1, 1, false);
    EXPECT_EQ(stream->RunDecodeStep(), WebStream::DecodeStep::Processed);
    EXPECT_TRUE(stream->IsHeaderParsed());
    EXPECT_EQ(stream->RunDecodeStep(), WebStream::DecodeStep::Waiting);
}

TEST(WebStreamChunks, TheDecodingThreadWaitsThroughTheSleeper)
{
    const WebStreamFixture& fixture = FindFixture("raw_big");
    const std::vector<uint8_t> bytes = ReadFixtureBytes("raw_big");
    InstantSleeper sleeper;
    WebStream::Options options;
    options.sleeper = &sleeper;
    StreamReference stream(new WebStream(nullptr, 0, 0, options));
    stream->FeedDownloadedData(bytes.data(), 1000, false);
    // Three sleeps show that the thread came back to the same 1000 bytes and still left them
    // undecoded.
    while (sleeper.Count() < 3)
        std::this_thread::yield();  // the thread looked at a partial chunk
    EXPECT_EQ(stream->GetBytesFed(), 0u);
    stream->FeedDownloadedData(bytes.data() + 1000, bytes.size() - 1000, true);
    stream->WaitAndUpdate();
    EXPECT_TRUE(stream->IsDone());
    EXPECT_EQ(stream->GetError(), "");
    EXPECT_EQ(ListedFiles(*stream.stream), fixture.files);
}

TEST(WebStreamChunks, ATruncatedDownloadEndsInAnErrorNotAHang)
{
    for (const char* name : {"web_big", "raw_big", "raw_v3"})
    {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = ReadFixtureBytes(name);
        // With the last third cut off, the final piece is still marked as the end, so the stream
        // can tell that nothing more comes and does not wait for the missing bytes.
        bytes.resize(bytes.size() * 2 / 3);
        const DecodeOutcome outcome = DecodeWithThread(bytes, 5000);
        EXPECT_TRUE(outcome.done);
        EXPECT_EQ(outcome.error, kWebStreamBadFileLength);
    }
}

TEST(WebStreamChunks, AFailedStreamStopsTheFeederWaiting)
{
    // The decoder fails on the header of the first chunk; the feeder then
    // gives up instead of waiting for room that never comes.
    std::vector<uint8_t> bytes(20 * WebStream::kChunkSize, 'x');
    InstantSleeper sleeper;
    WebStream::Options options;
    options.sleeper = &sleeper;
    StreamReference stream(new WebStream(nullptr, 0, 0, options));
    // Returning from this call is itself part of the check.
    stream->FeedDownloadedData(bytes.data(), bytes.size(), true);
    stream->WaitAndUpdate();
    EXPECT_TRUE(stream->IsDone());
    EXPECT_EQ(stream->GetError(), kWebStreamCantParseHeader);
}
}  // namespace

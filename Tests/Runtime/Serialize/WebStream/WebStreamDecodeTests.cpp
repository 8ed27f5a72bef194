#include <gtest/gtest.h>

#include <cstdio>
#include <zlib.h>

#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
std::vector<const WebStreamFixture*> Fixtures(bool good)
{
    std::vector<const WebStreamFixture*> out;
    for (const WebStreamFixture& fixture : AllFixtures())
        if (fixture.error.empty() == good)
            out.push_back(&fixture);
    return out;
}

std::string CrcMismatch(uint32_t expected, uint32_t computed)
{
    char text[256];
    std::snprintf(text, sizeof text, kWebStreamCrcMismatch, (unsigned long)expected, (unsigned long)computed);
    return text;
}

TEST(WebStreamDecode, EveryGoodFixtureDecodesWhateverThePieceSize)
{
    for (const WebStreamFixture* fixture : Fixtures(true))
    {
        const std::vector<uint8_t> bytes = ReadFixtureBytes(fixture->name);
        ASSERT_EQ(bytes.size(), fixture->fileSize) << fixture->name;
        for (size_t piece : {size_t(1), size_t(7), WebStream::kChunkSize, bytes.size()})
        {
            SCOPED_TRACE(fixture->name + " in pieces of " + std::to_string(piece));
            const DecodeOutcome outcome = DecodeWithoutThread(bytes, piece);
            EXPECT_EQ(outcome.error, "");
            EXPECT_TRUE(outcome.done);
            EXPECT_TRUE(outcome.ready);
            EXPECT_EQ(outcome.levelsAvailable, int(fixture->levels.size()));
            EXPECT_EQ(outcome.files, fixture->files);
        }
    }
}

TEST(WebStreamDecode, TheDecodingThreadGivesTheSameFiles)
{
    for (const char* name : {"web_v3", "raw_v2", "web_big", "raw_v1_big", "web_big_nomarker"})
    {
        SCOPED_TRACE(name);
        const WebStreamFixture& fixture = FindFixture(name);
        const std::vector<uint8_t> bytes = ReadFixtureBytes(name);
        for (size_t piece : {size_t(7000), bytes.size()})
        {
            const DecodeOutcome outcome = DecodeWithThread(bytes, piece, fixture.crc);
            EXPECT_EQ(outcome.error, "");
            EXPECT_TRUE(outcome.done);
            EXPECT_EQ(outcome.files, fixture.files);
        }
    }
}

TEST(WebStreamDecode, FaultyContainersGiveTheirErrorText)
{
    for (const WebStreamFixture* fixture : Fixtures(false))
    {
        const std::vector<uint8_t> bytes = ReadFixtureBytes(fixture->name);
        for (size_t piece : {size_t(7), bytes.size()})
        {
            SCOPED_TRACE(fixture->name + " in pieces of " + std::to_string(piece));
            LogCapture log;
            const DecodeOutcome outcome = DecodeWithoutThread(bytes, piece);
            EXPECT_EQ(outcome.error, fixture->error);
            EXPECT_TRUE(outcome.done);
            EXPECT_FALSE(outcome.ready);
            EXPECT_EQ(outcome.levelsAvailable, 0);
        }
    }
}

TEST(WebStreamDecode, CrcIsCheckedOverEveryFileOnlyWhenExpected)
{
    for (const char* name : {"web_v3", "raw_v0", "web_big", "raw_subfolders"})
    {
        SCOPED_TRACE(name);
        const WebStreamFixture& fixture = FindFixture(name);
        const std::vector<uint8_t> bytes = ReadFixtureBytes(name);
        EXPECT_EQ(DecodeWithoutThread(bytes, bytes.size(), fixture.crc).error, "");
        const DecodeOutcome wrong = DecodeWithoutThread(bytes, bytes.size(), fixture.crc ^ 0x80000001u);
        EXPECT_EQ(wrong.error, CrcMismatch(fixture.crc ^ 0x80000001u, fixture.crc));
        EXPECT_TRUE(wrong.done);
        // The files were all listed before the check failed.
        EXPECT_EQ(wrong.files, fixture.files);
    }
}

TEST(WebStreamDecode, TheCrcProvesIntegrityNotOrigin)
{
    // Anyone who changes a file can give the matching CRC: a tampered
    // container with a recomputed CRC is accepted, as it must be for a
    // checksum. Only damage in transit is caught.
    std::vector<uint8_t> bytes = ReadFixtureBytes("raw_v3");
    const WebStreamFixture& fixture = FindFixture("raw_v3");
    const uint32_t headerSize = fixture.fileSize - fixture.payloadSize;
    bytes[headerSize + fixture.files[0].offset] ^= 0xFF;
    uLong crc = crc32(0, nullptr, 0);
    for (const FixtureFile& file : fixture.files)
        crc = crc32(crc, bytes.data() + headerSize + file.offset, uInt(file.size));
    EXPECT_EQ(DecodeWithoutThread(bytes, bytes.size(), uint32_t(crc)).error, "");
    EXPECT_EQ(DecodeWithoutThread(bytes, bytes.size(), fixture.crc).error, CrcMismatch(fixture.crc, uint32_t(crc)));
}

TEST(WebStreamDecode, AStoredContainerLongerThanItsSizeLogsAndDropsThePiece)
{
    // raw_complete_too_small declares 10 bytes less than it holds.
    const std::vector<uint8_t> bytes = ReadFixtureBytes("raw_complete_too_small");
    const WebStreamFixture& fixture = FindFixture("raw_complete_too_small");
    LogCapture log;
    const DecodeOutcome outcome = DecodeWithoutThread(bytes, bytes.size());
    EXPECT_EQ(outcome.error, kWebStreamBadFileLength);
    const uint32_t headerSize = fixture.fileSize - fixture.payloadSize;
    char text[128];
    std::snprintf(text, sizeof text, kWebStreamProcessingMoreThanExpected, int(fixture.payloadSize),
                  int(fixture.completeFileSize - headerSize));
    EXPECT_EQ(log.Count(text), 1) << log.ConsoleText();
}

TEST(WebStreamDecode, EveryTruncationEndsInAnErrorOrAConsistentState)
{
    // Every cut of the small containers; the others (decoding each cut costs
    // a whole decode) at a stride that still lands everywhere in them.
    const std::vector<std::string> everyByte = {"web_v3", "raw_v1", "raw_v3", "raw_subfolders",
                                                "raw_entry_at_end"};
    for (const WebStreamFixture& fixture : AllFixtures())
    {
        if (!fixture.error.empty())
            continue;
        const std::vector<uint8_t> bytes = ReadFixtureBytes(fixture.name);
        bool full = false;
        for (const std::string& name : everyByte)
            full |= name == fixture.name;
        const size_t stride = full ? 1 : bytes.size() / 97 | 1;
        LogCapture log;
        for (size_t length = 0; length < bytes.size(); length += stride)
        {
            const std::string& name = fixture.name;
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(length));
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(length));
            const DecodeOutcome outcome = DecodeWithoutThread(cut, cut.size() ? cut.size() : 1);
            ASSERT_TRUE(outcome.done);
            if (!outcome.error.empty())
            {
                EXPECT_FALSE(outcome.ready);
                continue;
            }
            // A cut that leaves every byte the payload needs (the LZMA end
            // marker is not needed; nor is anything after a stored payload
            // without a size) must give the whole container.
            EXPECT_TRUE(outcome.ready);
            EXPECT_EQ(outcome.files, fixture.files);
        }
    }
}

TEST(WebStreamDecode, ADownloadWithoutAnyBytesFails)
{
    InstantSleeper sleeper;
    WebStream::Options options;
    options.sleeper = &sleeper;
    StreamReference stream(new WebStream(nullptr, 0, 0, options));
    stream->FeedDownloadedData(nullptr, 0, true);
    stream->WaitAndUpdate();
    EXPECT_TRUE(stream->IsDone());
    EXPECT_EQ(stream->GetError(), kWebStreamCantParseHeader);
}

TEST(WebStreamDecode, NotAContainerFailsWithTheHeaderText)
{
    const std::vector<uint8_t> bytes = ReadFixtureBytes("html");
    const DecodeOutcome outcome = DecodeWithThread(bytes, bytes.size());
    EXPECT_EQ(outcome.error, kWebStreamCantParseHeader);
    EXPECT_TRUE(outcome.done);
}
}  // namespace

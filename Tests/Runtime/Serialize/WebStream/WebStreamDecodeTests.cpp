#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <zlib.h>

#include "Runtime/Core/Log/Log.h"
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

// --- Cuts and flipped bytes --------------------------------------------------

// Where the sizes sit in a container's header.
struct HeaderLayout
{
    size_t headerSizeField = 0;
    uint32_t headerSize = 0;
    std::vector<size_t> levelFields;  // each the compressed end, then the uncompressed end
    size_t completeSizeField = 0;     // 0 below format version 2
};

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

void SetU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

size_t AfterText(const std::vector<uint8_t>& bytes, size_t at)
{
    while (bytes[at] != 0)
        ++at;
    return at + 1;
}

HeaderLayout LayoutOf(const std::vector<uint8_t>& bytes)
{
    HeaderLayout layout;
    size_t at = AfterText(bytes, 0);
    const uint32_t version = GetU32(bytes, at);
    at = AfterText(bytes, AfterText(bytes, at + 4));
    layout.headerSizeField = at + 4;
    layout.headerSize = GetU32(bytes, layout.headerSizeField);
    const uint32_t count = GetU32(bytes, at + 12);
    at += 16;
    for (uint32_t i = 0; i < count; ++i, at += 8)
        layout.levelFields.push_back(at);
    if (version >= 2)
        layout.completeSizeField = at;
    return layout;
}

// The texts a failed decoding may end with; the formatted ones by their
// fixed start.
bool IsKnownError(const std::string& error)
{
    for (const char* text : {kWebStreamCantParseHeader, kWebStreamDecompressionFailure, kWebStreamCantReadDirectory,
                             kWebStreamBadFileLength})
        if (error == text)
            return true;
    for (const char* start : {"Invalid Vorna Web File (LZMA header to short, got ",
                              "Invalid Vorna Web File (Couldn't Decode LZMA Header, Error ",
                              "Invalid Vorna Web File (Payload of ", "CRC Mismatch. Expected "})
        if (error.rfind(start, 0) == 0)
            return true;
    return false;
}

// A failed decoding: one known error, nothing ready and no level handed out.
// What a failed stream's directory still lists is never handed out (every
// user stops at the error); after a cut, which damages no byte it keeps, it
// must still be byte for byte a file of the container.
void ExpectCleanFailure(const DecodeOutcome& outcome, const WebStreamFixture& fixture, bool bytesIntact)
{
    EXPECT_TRUE(outcome.done);
    EXPECT_TRUE(IsKnownError(outcome.error)) << outcome.error;
    EXPECT_FALSE(outcome.ready);
    EXPECT_EQ(outcome.levelsAvailable, 0);
    if (!bytesIntact)
        return;
    for (const FixtureFile& listed : outcome.files)
        EXPECT_NE(std::find(fixture.files.begin(), fixture.files.end(), listed), fixture.files.end())
            << listed.name;
}

void ExpectWholeContainer(const DecodeOutcome& outcome, const WebStreamFixture& fixture)
{
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.done);
    EXPECT_TRUE(outcome.ready);
    EXPECT_EQ(outcome.levelsAvailable, int(fixture.levels.size()));
    EXPECT_EQ(outcome.files, fixture.files);
}

// Every cut of a stored container whose header is patched to agree with the
// cut: the whole file's size is the cut's, and no level ends past it. The
// size checks then pass and the cut lands in the header, the directory or a
// file, which the directory must refuse.
TEST(WebStreamDecode, EveryCutOfAStoredContainerWithItsSizesPatchedFailsAtTheDirectory)
{
    const WebStreamFixture& fixture = FindFixture("raw_tiny");
    const std::vector<uint8_t> bytes = ReadFixtureBytes("raw_tiny");
    const HeaderLayout layout = LayoutOf(bytes);
    ASSERT_NE(layout.completeSizeField, 0u);
    ASSERT_EQ(layout.levelFields.size(), 2u);
    for (size_t length = 0; length <= bytes.size(); ++length)
    {
        SCOPED_TRACE("cut at " + std::to_string(length));
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(length));
        if (length >= layout.headerSize)
        {
            const uint32_t payload = uint32_t(length) - layout.headerSize;
            SetU32(cut, layout.completeSizeField, uint32_t(length));
            for (size_t field : layout.levelFields)
                for (size_t at : {field, field + 4})
                    SetU32(cut, at, std::min(GetU32(cut, at), payload));
        }
        LogCapture log;
        const DecodeOutcome outcome = DecodeWithoutThread(cut, cut.empty() ? 1 : cut.size());
        EXPECT_TRUE(log.Entries().empty()) << log.ConsoleText();
        if (length == bytes.size())
        {
            ExpectWholeContainer(outcome, fixture);
            continue;
        }
        ExpectCleanFailure(outcome, fixture, true);
        EXPECT_EQ(outcome.error, length < layout.headerSize ? kWebStreamCantParseHeader : kWebStreamCantReadDirectory);
    }
}

// Every cut of an LZMA container, the whole file's size and the compressed
// level ends patched to the cut: the stream stops short of the size its own
// header declares, unless the cut only took the end marker.
TEST(WebStreamDecode, EveryCutOfAnLzmaContainerWithItsSizesPatchedFailsOrDecodesWhole)
{
    const WebStreamFixture& fixture = FindFixture("web_tiny");
    const std::vector<uint8_t> bytes = ReadFixtureBytes("web_tiny");
    const HeaderLayout layout = LayoutOf(bytes);
    ASSERT_NE(layout.completeSizeField, 0u);
    int whole = 0;
    for (size_t length = 0; length <= bytes.size(); ++length)
    {
        SCOPED_TRACE("cut at " + std::to_string(length));
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(length));
        if (length >= layout.headerSize)
        {
            SetU32(cut, layout.completeSizeField, uint32_t(length));
            for (size_t field : layout.levelFields)
                SetU32(cut, field, std::min(GetU32(cut, field), uint32_t(length) - layout.headerSize));
        }
        LogCapture log;
        const DecodeOutcome outcome = DecodeWithoutThread(cut, cut.empty() ? 1 : cut.size());
        EXPECT_TRUE(log.Entries().empty()) << log.ConsoleText();
        if (outcome.error.empty())
        {
            ExpectWholeContainer(outcome, fixture);
            ++whole;
            continue;
        }
        ExpectCleanFailure(outcome, fixture, true);
        const size_t stream = length < layout.headerSize ? 0 : length - layout.headerSize;
        if (length < layout.headerSize)
            EXPECT_EQ(outcome.error, kWebStreamCantParseHeader);
        else if (stream < 13)
            EXPECT_EQ(outcome.error, FormatLogText(kWebStreamLzmaHeaderTooShort, int(stream), 13));
        else
            EXPECT_EQ(outcome.error, kWebStreamBadFileLength);
    }
    // The whole file, and the cuts that take no more than the end marker.
    EXPECT_GE(whole, 1);
    EXPECT_LT(whole, 8);
}

// Every prefix of the decompressed payload, compressed again with every size
// agreeing with the prefix: the LZMA stream delivers all it declares, and
// the cut lands in the directory or in a file it lists.
TEST(WebStreamDecode, EveryCutOfAnLzmaPayloadWithAgreeingSizesFailsAtTheDirectory)
{
    const WebStreamFixture& fixture = FindFixture("web_tiny");
    std::ifstream in(std::string(VORNA_WEB_STREAM_FIXTURES) + "/web_tiny_payload_cuts.bin", std::ios::binary);
    const std::vector<uint8_t> all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t at = 0;
    uint32_t payload = 0;
    for (; at + 4 <= all.size(); ++payload)
    {
        SCOPED_TRACE("payload cut at " + std::to_string(payload));
        const uint32_t length = GetU32(all, at);
        ASSERT_LE(at + 4 + length, all.size());
        const std::vector<uint8_t> container(all.begin() + long(at + 4), all.begin() + long(at + 4 + length));
        at += 4 + length;
        LogCapture log;
        const DecodeOutcome outcome = DecodeWithoutThread(container, container.size());
        EXPECT_TRUE(log.Entries().empty()) << log.ConsoleText();
        if (payload == fixture.payloadSize)
        {
            ExpectWholeContainer(outcome, fixture);
            continue;
        }
        ExpectCleanFailure(outcome, fixture, true);
        EXPECT_EQ(outcome.error, kWebStreamCantReadDirectory);
    }
    EXPECT_EQ(at, all.size());
    EXPECT_EQ(payload, fixture.payloadSize + 1) << "one container per payload length";
}

// The byte ranges of the names in a stored container's directory, which no
// check covers: a name may change and the container still decode.
std::vector<std::pair<size_t, size_t>> StoredNameRanges(const std::vector<uint8_t>& bytes, uint32_t headerSize)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t at = headerSize;
    const uint32_t count = GetU32(bytes, at);
    at += 4;
    for (uint32_t i = 0; i < count; ++i)
    {
        const size_t end = AfterText(bytes, at);
        ranges.emplace_back(at, end - 1);
        at = end + 8;
    }
    return ranges;
}

// Single bytes flipped at seeded offsets all over each container, decoded
// with the container's CRC: either the decoding fails with one known error
// and hands out nothing, or every file comes out with its exact bytes (a
// flip in a stored name renames that file, nothing more).
TEST(WebStreamDecode, FlippedBytesFailCleanlyOrDecodeEveryFileExactly)
{
    std::mt19937 random(20261216);
    for (const char* name : {"raw_tiny", "web_tiny", "raw_v3", "web_v3", "web_nomarker", "raw_v1"})
    {
        const WebStreamFixture& fixture = FindFixture(name);
        const std::vector<uint8_t> bytes = ReadFixtureBytes(name);
        const HeaderLayout layout = LayoutOf(bytes);
        const bool stored = fixture.signature == "VornaRaw";
        const auto names = stored ? StoredNameRanges(bytes, layout.headerSize)
                                  : std::vector<std::pair<size_t, size_t>>();
        int failed = 0;
        for (int flip = 0; flip < 300; ++flip)
        {
            // The first half lands anywhere; the second in the header and
            // the directory, where one byte decides the most.
            const size_t span = flip < 150 ? bytes.size() : std::min(bytes.size(), size_t(layout.headerSize) + 96);
            const size_t offset = random() % span;
            const uint8_t mask = uint8_t(1 + random() % 255);
            SCOPED_TRACE(std::string(name) + " byte " + std::to_string(offset) + " xor " + std::to_string(mask));
            std::vector<uint8_t> flipped = bytes;
            flipped[offset] ^= mask;
            LogCapture log;
            const DecodeOutcome outcome = DecodeWithoutThread(flipped, flipped.size(), fixture.crc);
            // The decoder logs only a stored payload that runs past its size.
            for (const LogCapture::Entry& entry : log.Entries())
                EXPECT_EQ(entry.message.rfind("Processing more than expected, ", 0), 0u) << entry.message;
            if (!outcome.error.empty())
            {
                ExpectCleanFailure(outcome, fixture, false);
                ++failed;
                continue;
            }
            EXPECT_TRUE(outcome.done);
            EXPECT_TRUE(outcome.ready);
            ASSERT_EQ(outcome.files.size(), fixture.files.size());
            for (size_t i = 0; i < fixture.files.size(); ++i)
            {
                FixtureFile expected = fixture.files[i];
                if (stored && offset >= names[i].first && offset < names[i].second)
                    expected.name[offset - names[i].first] ^= char(mask);
                EXPECT_EQ(outcome.files[i], expected);
            }
        }
        // Most flips break something; the test would say nothing if none did.
        EXPECT_GT(failed, 100) << name;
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

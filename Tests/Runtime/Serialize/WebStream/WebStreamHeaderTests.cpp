#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Serialize/WebStream/Crc32.h"
#include "Runtime/Serialize/WebStream/WebStreamHeader.h"
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"

namespace
{
/// A header built field by field (big-endian), independent of the script.
struct HeaderBytes
{
    std::vector<uint8_t> bytes;
    HeaderBytes& Text(const char* s)
    {
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return *this;
    }
    HeaderBytes& U32(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(v >> shift));
        return *this;
    }
};

std::vector<uint8_t> Header(const char* signature, uint32_t version, uint32_t before, uint32_t count,
                            bool withTail = true)
{
    // Header size: 9 + 4 + 2 + 2 + 4 + 4 + 4 + 4 + 8 * count + tail.
    const uint32_t tail = withTail ? (version >= 2 ? 4 : 0) + (version >= 3 ? 4 : 0) : 0;
    const uint32_t size = uint32_t(std::strlen(signature) + 1) + 4 + 2 + 2 + 4 + 4 + 4 + 4 + 8 * count + tail;
    HeaderBytes h;
    h.Text(signature).U32(version).Text("a").Text("b").U32(77).U32(size).U32(before).U32(count);
    for (uint32_t i = 0; i < count; ++i)
        h.U32(100 * (i + 1)).U32(1000 * (i + 1));
    if (withTail && version >= 2)
        h.U32(4242);
    if (withTail && version >= 3)
        h.U32(0xDEADBEEF);
    return h.bytes;
}

TEST(WebStreamHeader, ParsesEveryFieldPerFormatVersion)
{
    struct Case
    {
        const char* signature;
        uint32_t version;
        bool compressed;
        uint32_t completeFileSize;
    };
    for (const Case& c : {Case{"VornaWeb", 0, true, 0}, Case{"VornaRaw", 1, false, 0}, Case{"VornaWeb", 2, true, 4242},
                          Case{"VornaRaw", 3, false, 4242}})
    {
        SCOPED_TRACE(std::string(c.signature) + " v" + std::to_string(c.version));
        const std::vector<uint8_t> bytes = Header(c.signature, c.version, 1, 2);
        WebStreamHeader header;
        ASSERT_EQ(ParseWebStreamHeader(bytes.data(), bytes.size(), header), WebStreamParseResult::Parsed);
        EXPECT_EQ(header.compressed, c.compressed);
        EXPECT_EQ(header.formatVersion, c.version);
        EXPECT_EQ(header.firstVersionText, "a");
        EXPECT_EQ(header.secondVersionText, "b");
        EXPECT_EQ(header.storedValue, 77u);
        EXPECT_EQ(header.headerSize, bytes.size());
        EXPECT_EQ(header.levelsBeforeStreaming, 1u);
        ASSERT_EQ(header.levels.size(), 2u);
        EXPECT_EQ(header.levels[1].compressedEnd, 200u);
        EXPECT_EQ(header.levels[1].uncompressedEnd, 2000u);
        EXPECT_EQ(header.completeFileSize, c.completeFileSize);
    }
}

TEST(WebStreamHeader, EveryShortPrefixAsksForMoreBytes)
{
    for (uint32_t version : {0u, 1u, 2u, 3u})
    {
        const std::vector<uint8_t> bytes = Header("VornaRaw", version, 1, 3);
        for (size_t length = 0; length < bytes.size(); ++length)
        {
            WebStreamHeader header;
            EXPECT_EQ(ParseWebStreamHeader(bytes.data(), length, header), WebStreamParseResult::NeedMoreBytes)
                << "version " << version << ", " << length << " bytes";
        }
    }
}

TEST(WebStreamHeader, VersionThreeNeedsItsExtraWord)
{
    // The header size claims the extra word, but the bytes end before it.
    std::vector<uint8_t> bytes = Header("VornaWeb", 3, 1, 1);
    bytes.erase(bytes.end() - 4, bytes.end());
    WebStreamHeader header;
    EXPECT_EQ(ParseWebStreamHeader(bytes.data(), bytes.size(), header), WebStreamParseResult::NeedMoreBytes);
    // Version 1 reads no size at all: the same bytes without tail parse.
    const std::vector<uint8_t> v1 = Header("VornaWeb", 1, 1, 1);
    ASSERT_EQ(ParseWebStreamHeader(v1.data(), v1.size(), header), WebStreamParseResult::Parsed);
    EXPECT_EQ(header.completeFileSize, 0u);
}

TEST(WebStreamHeader, AHeaderSizeShortOfItsLevelTableAsksForMoreBytes)
{
    // The size field understates the table by 12 bytes and the bytes end
    // there: the level pairs run past them, whatever follows the table.
    for (uint32_t version : {0u, 1u, 3u})
    {
        SCOPED_TRACE(version);
        std::vector<uint8_t> bytes = Header("VornaRaw", version, 1, 3);
        const uint32_t understated = uint32_t(bytes.size()) - 12;
        const size_t sizeAt = 9 + 4 + 2 + 2 + 4;
        for (int i = 0; i < 4; ++i)
            bytes[sizeAt + size_t(i)] = uint8_t(understated >> (24 - 8 * i));
        bytes.resize(understated);
        WebStreamHeader header;
        header.storedValue = 5;
        EXPECT_EQ(ParseWebStreamHeader(bytes.data(), bytes.size(), header), WebStreamParseResult::NeedMoreBytes);
        EXPECT_EQ(header.storedValue, 5u) << "nothing is written back";
    }
}

TEST(WebStreamHeader, RecognisesWhatIsNoContainer)
{
    const char* html = "<html><body>";
    WebStreamHeader header;
    EXPECT_EQ(ParseWebStreamHeader(reinterpret_cast<const uint8_t*>(html), std::strlen(html), header),
              WebStreamParseResult::NotAContainer);
    const std::vector<uint8_t> other = Header("VornaZip", 2, 1, 1);
    EXPECT_EQ(ParseWebStreamHeader(other.data(), other.size(), header), WebStreamParseResult::NotAContainer);
    // More levels needed before streaming than the table holds.
    const std::vector<uint8_t> levels = Header("VornaWeb", 2, 2, 1);
    EXPECT_EQ(ParseWebStreamHeader(levels.data(), levels.size(), header), WebStreamParseResult::NotAContainer);
    // A prefix of a signature may still become one.
    EXPECT_EQ(ParseWebStreamHeader(reinterpret_cast<const uint8_t*>("Vorna"), 5, header),
              WebStreamParseResult::NeedMoreBytes);
}

TEST(WebStreamHeader, AHugeLevelCountIsCheckedAgainstTheBytesFirst)
{
    std::vector<uint8_t> bytes = Header("VornaRaw", 2, 0, 0);
    // Patch the level count to 2^32 - 1 (the word before the complete size).
    for (size_t i = bytes.size() - 8; i < bytes.size() - 4; ++i)
        bytes[i] = 0xFF;
    WebStreamHeader header;
    EXPECT_EQ(ParseWebStreamHeader(bytes.data(), bytes.size(), header), WebStreamParseResult::NeedMoreBytes);
}

TEST(WebStreamHeader, FixtureHeadersMatchTheScript)
{
    for (const WebStreamFixture& fixture : AllFixtures())
    {
        SCOPED_TRACE(fixture.name);
        const std::vector<uint8_t> bytes = ReadFixtureBytes(fixture.name);
        WebStreamHeader header;
        ASSERT_EQ(ParseWebStreamHeader(bytes.data(), bytes.size(), header), WebStreamParseResult::Parsed);
        EXPECT_EQ(header.compressed, fixture.signature == "VornaWeb");
        EXPECT_EQ(header.formatVersion, fixture.formatVersion);
        EXPECT_EQ(header.levelsBeforeStreaming, fixture.levelsBeforeStreaming);
        EXPECT_EQ(header.completeFileSize, fixture.completeFileSize);
        ASSERT_EQ(header.levels.size(), fixture.levels.size());
        for (size_t i = 0; i < header.levels.size(); ++i)
        {
            EXPECT_EQ(header.levels[i].compressedEnd, fixture.levels[i].compressedEnd);
            EXPECT_EQ(header.levels[i].uncompressedEnd, fixture.levels[i].uncompressedEnd);
        }
    }
}

TEST(WebStreamCrc, IsZlibsCrc32AndChains)
{
    const uint8_t* digits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(~ComputeCRC32(0xFFFFFFFFu, digits, 9), 0xCBF43926u);  // the check value of CRC-32
    const uint32_t split = ComputeCRC32(ComputeCRC32(0xFFFFFFFFu, digits, 4), digits + 4, 5);
    EXPECT_EQ(~split, 0xCBF43926u);
    EXPECT_EQ(~ComputeCRC32(0xFFFFFFFFu, digits, 0), 0u);
}
}  // namespace

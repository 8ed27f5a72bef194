#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/Transfer/FileCacherRead.h"

#include "Runtime/Serialize/Transfer/CacheBlockReader.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Tests/Runtime/Serialize/Transfer/CacheTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
uint64_t ReadSized(CacheBlockReader& reader, size_t n)
{
    switch (n)
    {
    case 1: return reader.Read8();
    case 2: return reader.Read16();
    case 4: return reader.Read32();
    default: return reader.Read64();
    }
}

dynamic_array<uint8_t> Bytes(std::initializer_list<uint8_t> values)
{
    dynamic_array<uint8_t> bytes;
    bytes.Reserve(values.size());
    for (uint8_t v : values)
        bytes.PushBack(v);
    return bytes;
}

// Values of every size, placed so that they end before, at, and after each
// block edge, read back as the pattern says, in both directions of travel.
TEST(CacheBlockReader, ValuesStraddlingEveryBlockEdgeReadBack)
{
    ScratchFolder scratch;
    for (const PatternSource& source : MakePatternSources(scratch.Path()))
    {
        SCOPED_TRACE(source.name);
        LogCapture log;
        CacheBlockReader reader;
        reader.InitRead(*source.cacher, 0, source.length);
        for (size_t edge = source.blockSize; edge < source.length; edge += source.blockSize)
        {
            for (size_t n : {1, 2, 4, 8})
            {
                for (size_t position = edge - 9; position <= edge + 1; ++position)
                {
                    SCOPED_TRACE(testing::Message() << "edge " << edge << " size " << n << " at " << position);
                    reader.SetAbsolutePosition(position);
                    EXPECT_EQ(ReadSized(reader, n), PatternValue(position, n));
                    EXPECT_EQ(reader.GetAbsolutePosition(), position + n);
                }
            }
        }
        // Walk the whole source in 4-byte steps from an odd start, so every
        // edge is crossed by sequential reads without a seek.
        reader.SetAbsolutePosition(1);
        for (size_t position = 1; position + 4 <= source.length; position += 4)
            ASSERT_EQ(reader.Read32(), PatternValue(position, 4)) << "at " << position;
        reader.End();
        EXPECT_TRUE(log.Entries().empty());
    }
}

// Reads longer than a block, from several starts, match the source byte for
// byte; the last one ends exactly at the end of the source.
TEST(CacheBlockReader, LongReadsMatchTheSource)
{
    ScratchFolder scratch;
    for (const PatternSource& source : MakePatternSources(scratch.Path()))
    {
        SCOPED_TRACE(source.name);
        LogCapture log;
        const size_t bs = source.blockSize;
        const struct
        {
            size_t position, size;
        } reads[] = {{0, 3 * bs}, {3, 2 * bs + 5}, {bs - 1, bs + 2}, {7, source.length - 7}};
        for (const auto& r : reads)
        {
            SCOPED_TRACE(testing::Message() << r.position << "+" << r.size);
            CacheBlockReader reader;
            reader.InitRead(*source.cacher, 0, source.length);
            reader.SetAbsolutePosition(r.position);
            std::vector<uint8_t> got(r.size);
            reader.Read(got.data(), got.size());
            for (size_t i = 0; i < r.size; ++i)
                ASSERT_EQ(got[i], PatternByte(r.position + i)) << "byte " << i;
            // The cursor continues correctly after the direct read.
            if (r.position + r.size + 2 <= source.length)
            {
                EXPECT_EQ(reader.Read16(), PatternValue(r.position + r.size, 2));
            }
            reader.End();
        }
        EXPECT_TRUE(log.Entries().empty());
    }
}

// Past the end of the object's range: one report, then zeros for every
// later read of the same reader, including reads that would fit in the block.
TEST(CacheBlockReader, ReadPastTheEndReportsOnceThenYieldsZeros)
{
    ScratchFolder scratch;
    for (const PatternSource& source : MakePatternSources(scratch.Path()))
    {
        SCOPED_TRACE(source.name);
        LogCapture log;
        CacheBlockReader reader;
        const size_t start = source.length - 6;
        reader.InitRead(*source.cacher, start, 6);
        EXPECT_EQ(reader.Read32(), PatternValue(start, 4));
        EXPECT_EQ(reader.Read32(), 0u);  // 2 bytes left
        EXPECT_TRUE(reader.HasFailed());
        reader.SetAbsolutePosition(start);
        EXPECT_EQ(reader.Read16(), 0u);
        std::vector<uint8_t> big(3 * source.blockSize, 0xAB);
        reader.Read(big.data(), big.size());
        EXPECT_EQ(std::count(big.begin(), big.end(), 0), std::ptrdiff_t(big.size()));
        reader.End();

        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, CorruptionMessage(source.cacher->GetPathName(), source.length + 2, ">", source.length));
        EXPECT_EQ(entries[0].type, LogType_Error);
    }
}

// An object whose range ends inside a block that goes on (the next object's
// bytes follow): reading its values up to the end gives them all, and the
// first value past the end gives 0 and fails at that read, with its report,
// not only when End checks the final position.
TEST(CacheBlockReader, OneValuePastTheRangeInsideABlockFailsAtOnce)
{
    ScratchFolder scratch;
    for (const PatternSource& source : MakePatternSources(scratch.Path()))
    {
        // 16-byte ranges that end where the block goes on: in the block
        // InitRead locks, and in the block after it (reached by reading).
        for (const size_t begin : {source.blockSize + 40, source.blockSize - 8})
        {
            for (size_t n : {1, 2, 4, 8})
            {
                SCOPED_TRACE(testing::Message() << source.name << ", range at " << begin << ", " << n
                                                << "-byte values");
                const size_t size = 16;
                LogCapture log;
                CacheBlockReader reader;
                reader.InitRead(*source.cacher, begin, size);
                for (size_t position = begin; position < begin + size; position += n)
                    ASSERT_EQ(ReadSized(reader, n), PatternValue(position, n)) << "at " << position;
                EXPECT_FALSE(reader.HasFailed());
                EXPECT_TRUE(log.Entries().empty());

                EXPECT_EQ(ReadSized(reader, n), 0u);
                EXPECT_TRUE(reader.HasFailed());
                const auto entries = log.Entries();
                ASSERT_EQ(entries.size(), 1u);
                EXPECT_EQ(entries[0].message,
                          CorruptionMessage(source.cacher->GetPathName(), begin + size + n, ">", begin + size));
                // Later reads inside the range give zeros too, silently.
                reader.SetAbsolutePosition(begin);
                EXPECT_EQ(ReadSized(reader, n), 0u);
                reader.End();
                EXPECT_EQ(log.Entries().size(), 1u);
            }
        }
    }
}

// Consecutive objects of one source share the block the previous read ended
// in; each read still stops at its own range, and a failed read leaves the
// next one unharmed.
TEST(CacheBlockReader, AHeldBlockCarriesOverButNotTheRange)
{
    dynamic_array<uint8_t> bytes;
    bytes.Resize(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    MemoryCacheReader memory(bytes);
    RecordingReader cacher(memory);
    struct Case
    {
        size_t begin, size;
        bool readPastEnd;
        int locksAfter;  // locks taken so far, the held one included
    };
    // Block size 256: the second range starts in the block the first ended
    // in, the third crosses into block 1, the fourth starts there, the
    // fifth goes back to block 0.
    const Case cases[] = {
        {10, 30, false, 1}, {40, 30, true, 1}, {200, 100, false, 2}, {300, 20, false, 2}, {100, 8, false, 3},
    };
    CacheBlockReader::HeldBlock held;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.begin);
        LogCapture log;
        CacheBlockReader reader;
        reader.InitRead(cacher, c.begin, c.size, &held);
        for (size_t position = c.begin; position < c.begin + c.size; ++position)
            ASSERT_EQ(reader.Read8(), bytes[position]) << "at " << position;
        EXPECT_FALSE(reader.HasFailed());
        if (c.readPastEnd)
        {
            EXPECT_EQ(reader.Read8(), 0u);
            EXPECT_TRUE(reader.HasFailed());
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].message,
                      CorruptionMessage("MemoryStream", c.begin + c.size + 1, ">", c.begin + c.size));
        }
        else
            EXPECT_TRUE(log.Entries().empty());
        EXPECT_EQ(reader.EndAndHold(held), c.begin + c.size);
        EXPECT_EQ(cacher.locks, c.locksAfter);
        EXPECT_EQ(cacher.held, 1);
    }
    CacheBlockReader::ReleaseHeldBlock(cacher, held);
    EXPECT_EQ(cacher.held, 0);
    EXPECT_EQ(memory.GetLockCount(), 0);
}

TEST(CacheBlockReader, RangeChecksNameTheLimitThatWasCrossed)
{
    dynamic_array<uint8_t> bytes;
    bytes.Resize(1000);
    MemoryCacheReader cacher(bytes);
    struct Case
    {
        const char* name;
        size_t rangeBegin, rangeSize;
        size_t seek;  // absolute position to move to first
        size_t read;  // bytes read there
        std::string expected;
    };
    const Case cases[] = {
        {"past the range end", 300, 40, 336, 8, CorruptionMessage("MemoryStream", 344, ">", 340)},
        {"before the range", 300, 40, 200, 0, CorruptionMessage("MemoryStream", 200, "<", 300)},
        {"up to the range end", 300, 40, 336, 4, ""},
        // The range ends inside the second block it touches: that block's
        // window is cut to the range too, so the next object's bytes are
        // never read inline.
        {"past the range end in a later block", 200, 100, 290, 16, CorruptionMessage("MemoryStream", 306, ">", 300)},
        {"past the stream end", 900, 200, 996, 8, CorruptionMessage("MemoryStream", 1004, ">", 1000)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CacheBlockReader reader;
        reader.InitRead(cacher, c.rangeBegin, c.rangeSize);
        reader.SetAbsolutePosition(c.seek);
        std::vector<uint8_t> out(c.read + 1);
        reader.Read(out.data(), c.read);
        reader.End();
        const auto entries = log.Entries();
        if (c.expected.empty())
        {
            EXPECT_TRUE(entries.empty());
        }
        else
        {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, c.expected);
        }
    }
}

// A 4-byte read that ends exactly at the readable end is an inline copy; one
// byte further goes through the cacher.
TEST(CacheBlockReader, FastPathEndsExactlyAtTheReadableEnd)
{
    dynamic_array<uint8_t> bytes;
    bytes.Resize(600);
    MemoryCacheReader memory(bytes);
    RecordingReader cacher(memory);
    CacheBlockReader reader;
    reader.InitRead(cacher, 0, 600);
    EXPECT_EQ(cacher.locks, 1);

    reader.SetAbsolutePosition(252);
    reader.Read32();
    EXPECT_EQ(cacher.locks, 1);

    reader.SetAbsolutePosition(253);
    reader.Read32();
    EXPECT_EQ(cacher.locks, 2);
    EXPECT_EQ(cacher.held, 1);  // every move unlocks before it locks
    reader.End();
    EXPECT_EQ(cacher.held, 0);
}

// Whole blocks of a long read bypass the cache; a read that covers no whole
// block is copied through the blocks.
TEST(CacheBlockReader, OnlyWholeBlocksAreReadDirectly)
{
    dynamic_array<uint8_t> bytes;
    bytes.Resize(40000);
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("zeros.bin", std::string(40000, '\0'));
    FileCacherRead file(path, FileCacherRead::kSerializedFileBlockSize, 4);
    struct Case
    {
        size_t position, size;
        std::vector<RecordingReader::DirectReadCall> direct;
    };
    const Case cases[] = {
        {100, 10000, {}},  // 7068 from block 0, then 2932 from block 1
        {100, 20000, {{7168, 7168}}},
        {0, 3 * 7168, {{0, 3 * 7168}}},
        {7168, 7168 + 1, {{7168, 7168}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.position << "+" << c.size);
        RecordingReader cacher(file);
        CacheBlockReader reader;
        reader.InitRead(cacher, 0, 40000);
        reader.SetAbsolutePosition(c.position);
        std::vector<uint8_t> out(c.size);
        reader.Read(out.data(), out.size());
        EXPECT_EQ(reader.GetAbsolutePosition(), c.position + c.size);
        EXPECT_EQ(cacher.directReads, c.direct);
        reader.End();
    }
}

TEST(CacheBlockReader, AlignRoundsThePositionUpToFour)
{
    const dynamic_array<uint8_t> bytes = Bytes({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    MemoryCacheReader cacher(bytes);
    CacheBlockReader reader;
    reader.InitRead(cacher, 0, bytes.size());
    reader.Align();
    EXPECT_EQ(reader.GetAbsolutePosition(), 0u);
    reader.Read8();
    reader.Align();
    EXPECT_EQ(reader.GetAbsolutePosition(), 4u);
    EXPECT_EQ(reader.Read32(), 2u);
    reader.Skip(1);
    reader.Align();
    EXPECT_EQ(reader.GetAbsolutePosition(), 12u);
    EXPECT_FALSE(reader.HasFailed());
}

// Counts read from data are checked before anything is allocated for them.
TEST(CacheBlockReader, CountsBeyondTheRemainingBytesAreCorruption)
{
    dynamic_array<uint8_t> bytes;
    bytes.Resize(100);
    MemoryCacheReader cacher(bytes);
    struct Case
    {
        const char* name;
        uint64_t count;
        size_t elementBytes;
        bool accepted;
        std::string message;
    };
    const Case cases[] = {
        {"all remaining bytes", 96, 1, true, ""},
        {"24 ints", 24, 4, true, ""},
        {"25 ints", 25, 4, false, CorruptionMessage("MemoryStream", 104, ">", 100)},
        {"2^31 bytes", uint64_t(1) << 31, 1, false, CorruptionMessage("MemoryStream", 4 + (size_t(1) << 31), ">", 100)},
        {"zero-sized elements count as bytes", 97, 0, false, CorruptionMessage("MemoryStream", 101, ">", 100)},
        {"product overflows", ~uint64_t(0), 8, false, CorruptionMessage("MemoryStream", ~size_t(0), ">", 100)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CacheBlockReader reader;
        reader.InitRead(cacher, 0, 100);
        reader.Read32();
        EXPECT_EQ(reader.BytesRemaining(), 96u);
        EXPECT_EQ(reader.CheckCount(c.count, c.elementBytes), c.accepted);
        EXPECT_EQ(reader.HasFailed(), !c.accepted);
        const auto entries = log.Entries();
        if (c.accepted)
        {
            EXPECT_TRUE(entries.empty());
        }
        else
        {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, c.message);
            EXPECT_EQ(reader.BytesRemaining(), 0u);
        }
        reader.End();
    }
}

TEST(CacheBlockReader, ResourceImageDataMustLieInsideTheImage)
{
    dynamic_array<uint8_t> bytes;
    bytes.Resize(16);
    MemoryCacheReader cacher(bytes);
    const uint8_t imageBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ResourceImage image;
    image.data = imageBytes;
    image.size = sizeof(imageBytes);
    image.path = "level0.resS";

    LogCapture log;
    CacheBlockReader reader;
    reader.InitRead(cacher, 0, 16);
    EXPECT_EQ(reader.GetResourceImageData(0, 4), nullptr);
    reader.SetActiveResourceImage(&image);
    EXPECT_EQ(reader.GetResourceImageData(4, 4), imageBytes + 4);
    EXPECT_EQ(reader.GetResourceImageData(6, 4), nullptr);
    EXPECT_EQ(reader.GetResourceImageData(~size_t(0), 2), nullptr);  // silent: already failed
    reader.End();

    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, FormatLogText(kResourceImageCouldNotBeLoaded, "MemoryStream"));
    EXPECT_EQ(entries[1].message, CorruptionMessage("level0.resS", 10, ">", 8));
}

// Size first, then offset; the selection stays for the caller to clear.
// With nothing selected nothing is read and the record is left alone.
TEST(CacheBlockReader, StreamedResourceInfoIsSizeThenOffsetOfTheSelectedImage)
{
    const dynamic_array<uint8_t> bytes = Bytes({20, 0, 0, 0, 16, 0, 0, 0, 0xAB, 0, 0, 0});
    MemoryCacheReader cacher(bytes);
    ResourceImage streamed;  // streamed images are known by path only
    streamed.path = "level0.resS";
    const ResourceImage* images[kResourceImageCount] = {nullptr, nullptr, &streamed};

    LogCapture log;
    CacheBlockReader reader;
    reader.InitRead(cacher, 0, bytes.size());
    reader.SetResourceImages(images);
    StreamedResource resource;
    resource.offset = 7;
    resource.size = 9;
    resource.path = "untouched";
    EXPECT_FALSE(reader.ReadStreamedResourceInfo(resource));
    EXPECT_EQ(reader.GetAbsolutePosition(), 0u);
    EXPECT_EQ(resource.offset, 7u);
    EXPECT_EQ(resource.size, 9u);
    EXPECT_EQ(resource.path, "untouched");

    EXPECT_FALSE(reader.SelectResourceImage(kResourceImageRegular));  // the file has none there
    EXPECT_FALSE(reader.SelectResourceImage(kResourceImageCount));
    EXPECT_FALSE(reader.SelectResourceImage(-1));
    EXPECT_EQ(reader.GetActiveResourceImage(), nullptr);
    EXPECT_FALSE(reader.ReadStreamedResourceInfo(resource));

    ASSERT_TRUE(reader.SelectResourceImage(kResourceImageStreamed));
    ASSERT_TRUE(reader.ReadStreamedResourceInfo(resource));
    EXPECT_EQ(resource.size, 20u);
    EXPECT_EQ(resource.offset, 16u);
    EXPECT_EQ(resource.path, "level0.resS");
    EXPECT_EQ(reader.GetActiveResourceImage(), &streamed);
    EXPECT_EQ(reader.Read32(), 0xABu);
    EXPECT_EQ(reader.End(), bytes.size());
    EXPECT_TRUE(log.Entries().empty());
}
}  // namespace

/*
 * Checks what the block writer leaves in a dynamic_array when it writes through a memory-backed
 * cacher. InitWrite binds the writer to a cacher, writes and seeks then move one cursor across
 * 256-byte blocks, and CompleteWriting settles the final size, so the tests look at the array only
 * after it has returned. A recording wrapper shows which blocks are locked and released on the
 * way. The last two tests turn to the memory cacher itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Serialize/Transfer/CacheBlockReader.h"
#include "Runtime/Serialize/Transfer/CacheBlockWriter.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Tests/Runtime/Serialize/Transfer/CacheTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Values of every size written across the 256-byte block edges come back in
// little-endian order at the right offsets.
TEST(CacheBlockWriter, ValuesAcrossBlockEdgesLandLittleEndian)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    CacheBlockWriter writer;
    writer.InitWrite(cacher);
    // 1 + 2 + 4 + 8 = 15 bytes a round; 60 rounds cross three block edges at
    // every phase.
    for (int round = 0; round < 60; ++round)
    {
        writer.Write8(uint8_t(round));
        writer.Write16(uint16_t(0x0102 + round));
        writer.Write32(0x03040506u + uint32_t(round));
        writer.Write64(0x0708090A0B0C0D0Eull + uint64_t(round));
    }
    ASSERT_TRUE(writer.CompleteWriting());
    ASSERT_EQ(bytes.size(), 900u);
    EXPECT_EQ(bytes.capacity(), 900u);  // spare capacity is given back

    // Assembles a value from single bytes, lowest first, so the check does not depend on the byte
    // order of the host: bytes 02 01 give 0x0102.
    auto le = [&](size_t at, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= uint64_t(bytes[at + i]) << (8 * i);
        return v;
    };
    for (size_t round = 0; round < 60; ++round)
    {
        // Round 34 starts at 510, so its 16-bit value occupies bytes 511 and 512, one on each side
        // of the second block edge.
        const size_t at = round * 15;
        SCOPED_TRACE(at);
        EXPECT_EQ(le(at, 1), round);
        EXPECT_EQ(le(at + 1, 2), 0x0102 + round);
        EXPECT_EQ(le(at + 3, 4), 0x03040506u + round);
        EXPECT_EQ(le(at + 7, 8), 0x0708090A0B0C0D0Eull + round);
    }
}

// A 4-byte write that would end exactly at the block end takes the slow path
// and leaves the cursor in the next block.
TEST(CacheBlockWriter, WriteEndingAtTheBlockEndMovesToTheNextBlock)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter memory(bytes);
    RecordingWriter cacher(memory);
    CacheBlockWriter writer;
    writer.InitWrite(cacher);
    // From 248 the first write fills bytes 248 to 251 and the second fills 252 to 255, the last
    // four of block 0.
    writer.SetPosition(248);
    writer.Write32(1);  // ends at 252: inline
    EXPECT_EQ(cacher.lockedBlocks, std::vector<size_t>({0}));
    writer.Write32(2);  // ends at 256
    // The list only grows, so it shows the order of locking; the held count of 1 below proves that
    // block 0 was released when block 1 was taken.
    EXPECT_EQ(cacher.lockedBlocks, std::vector<size_t>({0, 1}));
    EXPECT_EQ(cacher.held, 1);
    EXPECT_EQ(writer.GetPosition(), 256u);
    ASSERT_TRUE(writer.CompleteWriting());
    EXPECT_EQ(cacher.held, 0);
    // Block 1 was locked but received no bytes, so the result must stop at 256 and not include any
    // of it.
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(bytes[252], 2);
}

TEST(CacheBlockWriter, LongWritesSeeksAndAlignRoundTrip)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    CacheBlockWriter writer;
    writer.InitWrite(cacher);
    // Longer than three blocks: written from offset 4, it ends at 1004 and so touches blocks 0 to
    // 3 in one call.
    std::vector<uint8_t> payload(1000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = PatternByte(i);
    writer.Write8(0xEE);
    writer.Align();  // three zero bytes
    writer.Write(payload.data(), payload.size());
    writer.Write8(0xDD);
    writer.Align();
    // 1 byte and 3 of padding, 1000 of payload, then 1 byte at 1004 and 3 more of padding.
    EXPECT_EQ(writer.GetPosition(), 1008u);
    writer.SetPosition(2);  // patch a byte of the padding
    writer.Write8(0x77);
    // The patch left the cursor at 3; it goes back to the end before completing, and the expected
    // size is again 1008.
    writer.SetPosition(1008);
    ASSERT_TRUE(writer.CompleteWriting());
    ASSERT_EQ(bytes.size(), 1008u);

    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 4);
    EXPECT_EQ(head, std::vector<uint8_t>({0xEE, 0, 0x77, 0}));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin() + 4));
    const std::vector<uint8_t> tail(bytes.begin() + 1004, bytes.end());
    EXPECT_EQ(tail, std::vector<uint8_t>({0xDD, 0, 0, 0}));

    // And the block reader reads back what the writer wrote.
    MemoryCacheReader source(bytes);
    CacheBlockReader reader;
    reader.InitRead(source, 0, bytes.size());
    EXPECT_EQ(reader.Read8(), 0xEE);
    // Skips from offset 1 to 4, over the padding that now holds 0x77, so the reader must not
    // require padding to be zero.
    reader.Align();
    std::vector<uint8_t> back(payload.size());
    reader.Read(back.data(), back.size());
    EXPECT_EQ(back, payload);
    reader.End();
}

TEST(MemoryCacheWriter, ThreeBytesOverAnEmptyArrayLeaveThreeBytes)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    CacheBlockWriter writer;
    writer.InitWrite(cacher);
    const uint8_t three[3] = {9, 8, 7};
    writer.Write(three, 3);
    EXPECT_TRUE(writer.CompleteWriting());
    // Far less than one block was written, so the array must be cut to the three bytes instead of
    // keeping a whole block.
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[2], 7);
    // Completing also has to release the block that the writer still held.
    EXPECT_EQ(cacher.GetLockCount(), 0);
}

TEST(MemoryCacheWriter, HasNoAddressOfMemory)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    LogCapture log;
    EXPECT_EQ(cacher.GetAddressOfMemory(), nullptr);
    const auto entries = log.Entries();
    // The unsupported query returns null and also logs exactly one error.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "GetAddressOfMemory called on CacheWriterBase which does not support it");
    EXPECT_EQ(entries[0].type, LogType_Error);
}
}  // namespace

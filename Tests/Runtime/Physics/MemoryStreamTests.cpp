// The cooked-mesh stream: growth, reads bounded by what can be read, and the
// module's stream slots.
#include "Runtime/Physics/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>


// Each case makes one store into an empty stream, so the capacity afterwards is the growth itself.
// The first growth is 4096 bytes for a store up to that size and twice the store above it: 10
// bytes give 4096, 5000 give 10000.
TEST(MemoryStream, GrowsByAPageOrTwiceTheStore)
{
    struct Case
    {
        const char* name;
        uint32_t storeBytes;
        uint32_t capacityAfter;
    };
    const Case cases[] = {
        {"a small store grows by 4096", 10, 4096},
        {"exactly 4096 still grows by 4096", 4096, 4096},
        {"a large store grows by twice itself", 5000, 10000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryStream stream;
        ASSERT_EQ(stream.GetCapacity(), 0u);
        std::vector<uint8_t> bytes(c.storeBytes, 0x5A);
        stream.storeBuffer(bytes.data(), c.storeBytes);
        EXPECT_EQ(stream.GetCapacity(), c.capacityAfter);
        EXPECT_EQ(stream.GetSize(), c.storeBytes);
        EXPECT_TRUE(stream.OwnsBuffer());
        std::vector<uint8_t> back(c.storeBytes);
        stream.readBuffer(back.data(), c.storeBytes);
        EXPECT_EQ(back, bytes);
    }
}

TEST(MemoryStream, KeepsWhatWasStoredAcrossGrowth)
{
    MemoryStream stream;
    // Each round stores 4 + 1 bytes, 15000 in all, so the buffer has to grow while it already
    // holds data, and a growth that lost or moved old bytes would break the reads below. The byte
    // wraps at 256: round 300 stores 44.
    for (uint32_t i = 0; i < 3000; ++i)
        stream.storeDword(i).storeByte(uint8_t(i));
    EXPECT_EQ(stream.GetSize(), 3000u * 5);
    for (uint32_t i = 0; i < 3000; ++i)
    {
        ASSERT_EQ(stream.readDword(), i);
        ASSERT_EQ(stream.readByte(), uint8_t(i));
    }
    EXPECT_EQ(stream.readByte(), 0) << "past the end";
}

TEST(MemoryStream, BorrowedBytesReadToTheirEndThenZero)
{
    uint8_t bytes[8];
    const uint32_t first = 0x11223344, second = 0xAABBCCDD;
    std::memcpy(bytes, &first, 4);
    std::memcpy(bytes + 4, &second, 4);
    // The stream works on the caller's array, which must therefore outlive it.
    MemoryStream stream(bytes, sizeof bytes);
    EXPECT_FALSE(stream.OwnsBuffer());
    EXPECT_EQ(stream.readDword(), first);
    EXPECT_EQ(stream.readDword(), second);
    EXPECT_EQ(stream.readDword(), 0u);
    EXPECT_EQ(stream.GetReadPosition(), 8u) << "a read past the end moves nothing";
}

TEST(MemoryStream, OwnedStreamReadsOnlyWhatWasWritten)
{
    // The buffer has 4096 bytes after one small store, but only four hold
    // data: the rest must never be handed out.
    MemoryStream stream;
    stream.storeDword(7);
    EXPECT_EQ(stream.readDword(), 7u);
    EXPECT_EQ(stream.readDword(), 0u);
    // With nothing left to read, a double comes back as zero just like a dword, and the position
    // stays at 4.
    EXPECT_EQ(stream.readDouble(), 0.0);
    EXPECT_EQ(stream.GetReadPosition(), 4u);
    EXPECT_EQ(stream.bytesLeftToRead(), 0u);
    // The sink starts with a 1 so that a copy of zero bytes would show as well.
    uint8_t sink[16] = {1};
    stream.readBuffer(sink, sizeof sink);
    EXPECT_EQ(sink[0], 1) << "nothing copied";
}

TEST(MemoryStream, ValuesRoundTripInDeviceOrder)
{
    MemoryStream stream;
    stream.storeByte(0xFE).storeWord(0xBEEF).storeDword(0xDEADBEEF).storeFloat(1.5f).storeDouble(-2.25);
    EXPECT_EQ(stream.GetSize(), 1u + 2 + 4 + 4 + 8);
    uint16_t word;
    // The word begins at offset 1, straight after the single byte: values are packed without
    // padding, 19 bytes for the five of them. Copying it out avoids an unaligned read.
    std::memcpy(&word, stream.GetBuffer() + 1, 2);
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(stream.readByte(), 0xFE);
    EXPECT_EQ(stream.readWord(), 0xBEEF);
    EXPECT_EQ(stream.readDword(), 0xDEADBEEFu);
    EXPECT_EQ(stream.readFloat(), 1.5f);
    EXPECT_EQ(stream.readDouble(), -2.25);
}

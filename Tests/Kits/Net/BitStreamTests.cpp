/*
 * Tests the bit-level packet stream and the string coding on top of it. A fixed mix of fields is
 * compared with reference bytes from OracleBytes, read back, and cut short at many lengths;
 * further tests check that a refused read leaves both the output and the read offset as they were.
 * The last test writes pseudo-random fields and compares the stream, bit by bit, with a plain list
 * of bits.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Kits/Net/BitStream.h"
#include "Kits/Net/StringCompressor.h"
#include "Tests/Kits/Net/NetOracle.h"

using NetKit::BitStream;
using NetKit::StringCompressor;

namespace
{
// The single bit and the 3-bit field put what follows off byte boundaries. Bits go in from the
// highest down: 1, then 101, then 0xAB and the top of 0x1234 give the bytes 0xDA 0xB1. ReadMixed
// must take the same fields in the same order and widths.
void WriteMixed(BitStream& out)
{
    out.WriteBit(true);
    out.WriteBits(5, 3);
    out.WriteUInt8(0xAB);
    out.WriteUInt16(0x1234);
    out.WriteUInt32(0xDEADBEEF);
    out.WriteDouble(1.5);
    out.WriteDouble(-1234.0625);
    out.WriteBytes("xyz", 3);
    const uint8_t two[] = {0x00, 0xFF};
    out.WriteLengthPrefixedBytes(two, 2);
    out.WriteBits(3, 2);
}

// Reads the mixed stream back; false at the first field that does not fit.
bool ReadMixed(BitStream& in)
{
    bool bit;
    uint64_t three;
    uint8_t byte;
    uint16_t half;
    uint32_t word;
    double a, b;
    char text[3];
    std::vector<uint8_t> prefixed;
    uint64_t two;
    // The chain stops at the first refused read, so the checks below run only when every variable
    // has been filled, and a truncated stream returns false without recording a failure.
    if (!in.ReadBit(bit) || !in.ReadBits(three, 3) || !in.ReadUInt8(byte) || !in.ReadUInt16(half) ||
        !in.ReadUInt32(word) || !in.ReadDouble(a) || !in.ReadDouble(b) || !in.ReadBytes(text, 3) ||
        !in.ReadLengthPrefixedBytes(prefixed, 16) || !in.ReadBits(two, 2))
        return false;
    EXPECT_TRUE(bit);
    EXPECT_EQ(three, 5u);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_EQ(half, 0x1234);
    EXPECT_EQ(word, 0xDEADBEEFu);
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, -1234.0625);
    EXPECT_EQ(std::string(text, 3), "xyz");
    EXPECT_EQ(prefixed, (std::vector<uint8_t>{0x00, 0xFF}));
    EXPECT_EQ(two, 3u);
    return true;
}
}  // namespace

TEST(BitStream, MixedFieldsMatchBitstringAndReadBack)
{
    BitStream stream;
    WriteMixed(stream);
    // A round trip alone would miss a mistake that writer and reader share, so the bytes are also
    // held against the reference. Hex strings make a mismatch readable.
    EXPECT_EQ(HexOf(stream.GetData(), stream.GetNumberOfBytesUsed()), HexOf(OracleBytes({"stream"})));
    BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed());
    EXPECT_TRUE(ReadMixed(in));
}

TEST(BitStream, EveryTruncationStopsAtAShortFieldWithoutMoving)
{
    BitStream full;
    WriteMixed(full);
    const size_t bytes = full.GetNumberOfBytesUsed();
    for (size_t cut = 0; cut + 1 < bytes; ++cut)
    {
        SCOPED_TRACE(cut);
        BitStream in(full.GetData(), cut);
        EXPECT_FALSE(ReadMixed(in));
        // A failed read may leave the offset after the last whole field, but never past the cut:
        // with 3 bytes kept, at most 24.
        EXPECT_LE(in.GetReadOffset(), cut * 8);
    }
}

TEST(BitStream, RefusesReadsPastTheEndAndKeepsItsPlace)
{
    const uint8_t data[] = {0x80, 0x01};
    BitStream in(data, 2);
    // 77 is a marker: 32 bits are asked of a 16-bit stream, and the refusal must leave both the
    // variable and the offset untouched, so that the 16-bit read after it still gets 0x8001.
    uint32_t word = 77;
    EXPECT_FALSE(in.ReadUInt32(word));
    EXPECT_EQ(word, 77u);
    EXPECT_EQ(in.GetReadOffset(), 0u);
    uint16_t half;
    ASSERT_TRUE(in.ReadUInt16(half));
    EXPECT_EQ(half, 0x8001);
    bool bit;
    EXPECT_FALSE(in.ReadBit(bit));
    uint64_t wide;
    EXPECT_FALSE(in.ReadBits(wide, 65));
}

TEST(BitStream, LengthPrefixedBytesRefuseLengthsBeyondTheLimitOrThePacket)
{
    struct Case
    {
        const char* name;
        uint32_t length;
        size_t bytesPresent;
        uint32_t maxLength;
        bool accepted;
    };
    // Each refusal has one cause. A length of 4 over a limit of 3 fails although the bytes are
    // there, and 5 fails because only 4 are. For 0xFFFFFFFF the limit is just as large, so only
    // the check against the packet can refuse it, and that check must not wrap: in 32 bits, adding
    // the 4 prefix bytes would give 3.
    const Case cases[] = {
        {"fits", 4, 4, 16, true},
        {"above the limit", 4, 4, 3, false},
        {"longer than the packet", 5, 4, 16, false},
        {"hostile length", 0xFFFFFFFF, 4, 0xFFFFFFFF, false},
        {"empty", 0, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitStream out;
        out.WriteUInt32(c.length);
        for (size_t i = 0; i < c.bytesPresent; ++i)
            out.WriteUInt8(uint8_t(i));
        BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
        std::vector<uint8_t> bytes = {9};
        EXPECT_EQ(in.ReadLengthPrefixedBytes(bytes, c.maxLength), c.accepted);
        if (!c.accepted)
        {
            EXPECT_EQ(bytes, std::vector<uint8_t>{9});
            // The length itself was readable, so an offset of 0 shows that a refusal also gives
            // back the 32 bits of the prefix.
            EXPECT_EQ(in.GetReadOffset(), 0u);
        }
    }
}

TEST(StringCompressor, LengthThenBytesRefusedAboveTheMaximum)
{
    BitStream out;
    out.WriteBit(true);  // unaligned on purpose
    StringCompressor::EncodeString("hello", 32, out);
    StringCompressor::EncodeString(std::string(40, 'x'), 32, out);  // truncated to 32 on the way out
    BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
    bool bit;
    ASSERT_TRUE(in.ReadBit(bit));
    std::string text;
    ASSERT_TRUE(StringCompressor::DecodeString(text, 32, in));
    EXPECT_EQ(text, "hello");
    const size_t before = in.GetReadOffset();
    // The second string holds 32 characters, one over this limit. The refusal must rewind to the
    // string's start and keep the old text, or the retry with 32 below would read from the wrong
    // place.
    EXPECT_FALSE(StringCompressor::DecodeString(text, 31, in));
    EXPECT_EQ(in.GetReadOffset(), before);
    EXPECT_EQ(text, "hello");
    ASSERT_TRUE(StringCompressor::DecodeString(text, 32, in));
    EXPECT_EQ(text, std::string(32, 'x'));

    // A length the packet does not hold.
    BitStream shortOut;
    shortOut.WriteUInt16(1000);
    shortOut.WriteBytes("ab", 2);
    BitStream shortIn(shortOut.GetData(), shortOut.GetNumberOfBytesUsed());
    // The limit is the largest 16-bit value, so the length of 1000 passes it and only the two
    // bytes present can cause the refusal.
    EXPECT_FALSE(StringCompressor::DecodeString(text, 65535, shortIn));
}

TEST(BitStream, FieldsOfEveryWidthMatchABitByBitModelAcrossResets)
{
    // A plain list of bits as the model; widths 1 to 64 at every offset,
    // and byte runs at odd offsets, written twice through one reset stream
    // (the second time over stale bytes).
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    // A xorshift generator with a fixed seed, so each run tests the same fields and a failure can
    // be repeated. The seed must not be zero, which the shifts would keep at zero.
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    BitStream stream;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        stream.Reset();
        std::vector<bool> model;
        struct Field
        {
            unsigned width;  // 0: a byte run
            uint64_t value;
            std::vector<uint8_t> bytes;
        };
        std::vector<Field> fields;
        for (int i = 0; i < 600; ++i)
        {
            // Widths run from 0 to 64. The braces evaluate left to right, so the order of the two
            // draws is fixed, and a value is drawn even for a byte run, which ignores it.
            Field field{unsigned(next() % 65), next(), {}};
            if (field.width == 0)
            {
                field.bytes.resize(next() % 20);
                for (uint8_t& byte : field.bytes)
                    byte = uint8_t(next());
                stream.WriteBytes(field.bytes.data(), field.bytes.size());
                for (uint8_t byte : field.bytes)
                    for (int bit = 7; bit >= 0; --bit)
                        model.push_back((byte >> bit) & 1);
            }
            else
            {
                // Drops bits above the width so that the value can be compared after reading:
                // width 3 keeps value & 7. A width of 64 is left out because shifting a 64-bit
                // value by 64 is undefined.
                if (field.width < 64)
                    field.value &= (uint64_t(1) << field.width) - 1;
                stream.WriteBits(field.value, field.width);
                for (int bit = int(field.width) - 1; bit >= 0; --bit)
                    model.push_back((field.value >> bit) & 1);
            }
            fields.push_back(std::move(field));
        }
        ASSERT_EQ(stream.GetNumberOfBitsUsed(), model.size());
        // Rounds up to whole bytes so that the padding is checked too: 13 bits in the model means
        // 16 compared, the last 3 expected to be zero. In the second round this catches bits left
        // over from the first. Bit 10 is found in byte 1, shifted right by 5.
        for (size_t bit = 0; bit < (model.size() + 7) / 8 * 8; ++bit)
        {
            const bool expected = bit < model.size() && model[bit];
            const bool actual = (stream.GetData()[bit / 8] >> (7 - bit % 8)) & 1;
            ASSERT_EQ(actual, expected) << "bit " << bit;
        }
        BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed());
        // No offsets are stored: every read starts where the one before ended, so a field that
        // consumed the wrong number of bits would upset those after it.
        for (const Field& field : fields)
        {
            if (field.width == 0)
            {
                std::vector<uint8_t> bytes(field.bytes.size());
                ASSERT_TRUE(in.ReadBytes(bytes.data(), bytes.size()));
                EXPECT_EQ(bytes, field.bytes);
            }
            else
            {
                uint64_t value;
                ASSERT_TRUE(in.ReadBits(value, field.width));
                EXPECT_EQ(value, field.value);
            }
        }
    }
}

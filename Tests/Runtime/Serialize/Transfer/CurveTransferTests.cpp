/*
 * Pins down the serialized form of animation curves and gradients: the exact bytes, the state
 * after reading good and damaged input, and the type tree. WriteField and ReadField pass one value
 * through the binary transfers over memory cachers. The Put helpers build byte streams by hand, so
 * reading can be checked without relying on the writer, and Dump turns a type tree into text that
 * can be searched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/CurveTransfers.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// A root with one field of each type under test; the order of the Transfer calls sets the order of
// the children in the generated tree.
struct CurveHolder
{
    AnimationCurve curve;
    GradientNEW gradient;

    static const char* GetTypeString() { return "CurveHolder"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "m_Curve");
        transfer.Transfer(gradient, "m_Gradient");
    }
};

// The writer has to be bound to the cacher before the transfer and completed after it; only then
// does the array have its final size. The bytes are copied out because the array is local.
template <class T>
std::vector<uint8_t> WriteField(T& value, const char* name)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0, BinaryWriteTransfer::kNoBuildTarget, nullptr);
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(value, name);
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Returns what End reports, which the tests compare with the length of the input to show that the
// whole stream was consumed.
template <class T>
size_t ReadField(const std::vector<uint8_t>& bytes, T& value, const char* name)
{
    dynamic_array<uint8_t> source;
    for (uint8_t b : bytes)
        source.PushBack(b);
    MemoryCacheReader cacher(source);
    BinaryReadTransfer transfer(0, nullptr);
    transfer.GetCachedReader().InitRead(cacher, 0, source.size());
    transfer.Transfer(value, name);
    return transfer.GetCachedReader().End();
}

// Writes the low byte first whatever the host order: 0x80000000 becomes 00 00 00 80.
void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
// Copies the bit pattern instead of converting the number, so 1.0f is stored as 0x3F800000, that
// is 00 00 80 3F.
void PutFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    Put32(out, bits);
}
void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

Keyframe Key(float time, float value, float inSlope, float outSlope)
{
    Keyframe key(time, value);
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    return key;
}

// Goes depth first with two spaces of indent per level. The version is printed only when it is not
// 1, so the expected texts show it just where a type has raised it.
void Dump(const TypeTree& node, int depth, std::string& out)
{
    out += std::string(size_t(depth) * 2, ' ') + node.m_Name.c_str() + " " + node.m_Type.c_str() + " size=" +
           std::to_string(node.m_ByteSize) + (node.m_Version != 1 ? " v=" + std::to_string(node.m_Version) : "") + "\n";
    for (const TypeTree& child : node.m_Children)
        Dump(child, depth + 1, out);
}
}  // namespace

TEST(CurveTransfer, CurveBytesAreCountKeysAndModes)
{
    AnimationCurve curve;
    curve.AddKey(Key(0.0f, 1.0f, 0.5f, -0.5f));
    curve.AddKey(Key(2.0f, 3.0f, 0.25f, 4.0f));
    curve.SetPreInfinity(2);   // repeat
    curve.SetPostInfinity(4);  // ping-pong

    std::vector<uint8_t> expected;
    // The stream is a count, then time, value, inSlope and outSlope for each key, then two modes:
    // 4 + 2 * 16 + 8 = 44 bytes.
    Put32(expected, 2);
    for (float f : {0.0f, 1.0f, 0.5f, -0.5f, 2.0f, 3.0f, 0.25f, 4.0f})
        PutFloat(expected, f);
    // The stream stores the internal modes, so they are taken from the curve and not assumed to
    // equal the 2 and 4 given to the setters.
    Put32(expected, uint32_t(curve.GetPreInfinityInternal()));
    Put32(expected, uint32_t(curve.GetPostInfinityInternal()));
    EXPECT_EQ(WriteField(curve, "m_Curve"), expected);

    AnimationCurve read;
    // This key and anything cached from it must be gone after the read. A leftover would show at
    // time 5, where the old curve gives 9.
    read.AddKey(Key(5.0f, 9.0f, 0, 0));
    EXPECT_EQ(read.Evaluate(5.0f), 9.0f);  // fills the cache before the read
    EXPECT_EQ(ReadField(expected, read, "m_Curve"), expected.size());
    ASSERT_EQ(read.GetKeyCount(), 2);
    EXPECT_EQ(read.GetPreInfinity(), curve.GetPreInfinity());
    EXPECT_EQ(read.GetPostInfinity(), curve.GetPostInfinity());
    // Samples before, inside and after the key range, so both infinity modes take part as well as
    // the keys.
    for (float t : {-3.3f, 0.0f, 0.7f, 1.9f, 5.0f, 7.25f})
        EXPECT_EQ(read.Evaluate(t), curve.Evaluate(t)) << "stale cache or lost key at " << t;
}

TEST(CurveTransfer, DamagedKeyOrderIsRepairedOnRead)
{
    std::vector<uint8_t> bytes;
    Put32(bytes, 4);
    // The four keys are 3 to 30, 1 to 10, NaN to 99 and 1 to 11, as time to value. The read must
    // drop the NaN time, sort the rest and drop the second key at time 1, which leaves 1 to 10 and
    // 3 to 30.
    for (float f : {3.0f, 30.0f, 0.0f, 0.0f, 1.0f, 10.0f, 0.0f, 0.0f, NAN, 99.0f, 0.0f, 0.0f, 1.0f, 11.0f, 0.0f, 0.0f})
        PutFloat(bytes, f);
    Put32(bytes, 2);
    Put32(bytes, 2);
    AnimationCurve curve;
    ReadField(bytes, curve, "m_Curve");
    ASSERT_EQ(curve.GetKeyCount(), 2);
    EXPECT_EQ(curve.GetKey(0).time, 1.0f);
    EXPECT_EQ(curve.GetKey(0).value, 10.0f) << "the first of two equal times is kept";
    EXPECT_EQ(curve.GetKey(1).time, 3.0f);
    EXPECT_TRUE(std::isfinite(curve.Evaluate(2.0f)));
}

TEST(CurveTransfer, HostileKeyCountIsCorruptionNotAnAllocation)
{
    std::vector<uint8_t> bytes;
    // At 16 bytes a key this count would need 32 GiB, while only 80 bytes follow. The reader must
    // reject it before it reserves memory, log the damage and leave the curve empty.
    Put32(bytes, 0x80000000u);
    for (int i = 0; i < 20; ++i)
        Put32(bytes, 0);
    LogCapture log;
    AnimationCurve curve;
    ReadField(bytes, curve, "m_Curve");
    EXPECT_EQ(curve.GetKeyCount(), 0);
    // A curve without keys must still be usable and evaluate to zero.
    EXPECT_EQ(curve.EvaluateClamp(1.0f), 0.0f);
    EXPECT_GE(log.Entries().size(), 1u);
}

TEST(CurveTransfer, GradientBytesAndRoundTrip)
{
    GradientNEW gradient;
    const GradientColorKey colors[] = {{ColorRGBAf(1, 0, 0, 1), 0.0f}, {ColorRGBAf(0, 1, 0, 1), 0.5f},
                                       {ColorRGBAf(0, 0, 1, 1), 1.0f}};
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    gradient.SetKeys(colors, 3, alphas, 2);

    const std::vector<uint8_t> bytes = WriteField(gradient, "m_Gradient");
    ASSERT_EQ(bytes.size(), 68u) << "32 + 16 + 16 + 2 bytes and 2 of alignment";
    std::vector<uint8_t> expected;
    // All eight slots of each table are stored however many keys are in use, so the size is fixed
    // at 66 bytes before alignment. Unused slots are compared too.
    for (int i = 0; i < 8; ++i)
        Put32(expected, gradient.GetKey(i).GetUInt32());
    for (int i = 0; i < 8; ++i)
        Put16(expected, gradient.GetColorTime(i));
    for (int i = 0; i < 8; ++i)
        Put16(expected, gradient.GetAlphaTime(i));
    // The color count, the alpha count and two zero bytes that bring 66 up to 68.
    expected.push_back(3);
    expected.push_back(2);
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(bytes, expected);

    GradientNEW read;
    EXPECT_EQ(ReadField(bytes, read, "m_Gradient"), 68u);
    EXPECT_EQ(read.GetNumColorKeys(), 3);
    EXPECT_EQ(read.GetNumAlphaKeys(), 2);
    for (float t : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f})
        EXPECT_EQ(read.Evaluate(t).GetUInt32(), gradient.Evaluate(t).GetUInt32()) << t;
}

TEST(CurveTransfer, StoredGradientCountsAreClampedAndRepaired)
{
    // The counts placed in the stream, and the counts the gradient must report after reading it.
    struct Case
    {
        uint8_t storedColors, storedAlphas;
        int colors, alphas;
    };
    // 200 and 9 exceed the eight slots and come down to 8, 0 and 1 are below the minimum and go up
    // to 2, and 8 and 2 are the limits themselves and stay.
    const Case cases[] = {{200, 9, 8, 8}, {0, 1, 2, 2}, {8, 2, 8, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.storedColors));
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 8; ++i)
            Put32(bytes, 0xff000000u | uint32_t(i * 30));
        // The times rise from 0 to 63000, which still fits in 16 bits, so only the counts are out
        // of range in this stream.
        for (int i = 0; i < 8; ++i)
            Put16(bytes, uint16_t(i * 9000));
        for (int i = 0; i < 8; ++i)
            Put16(bytes, uint16_t(i * 9000));
        bytes.push_back(c.storedColors);
        bytes.push_back(c.storedAlphas);
        bytes.push_back(0);
        bytes.push_back(0);
        GradientNEW gradient;
        ReadField(bytes, gradient, "m_Gradient");
        EXPECT_EQ(gradient.GetNumColorKeys(), c.colors);
        EXPECT_EQ(gradient.GetNumAlphaKeys(), c.alphas);
        gradient.Evaluate(0.99f);  // must stay within the slots (ASan)
    }
}

TEST(CurveTransfer, TypeTreeShapes)
{
    CurveHolder holder;
    TypeTree tree;
    GenerateTypeTree(holder, "CurveHolder", tree, 0);
    std::string dump;
    Dump(tree, 0, dump);
    // Size -1 marks a node of variable size, here the array and everything that contains it. A
    // Keyframe is four floats, hence 16. The text starts indented because the curve is a child of
    // the root.
    const std::string expectedCurve =
        "  m_Curve AnimationCurve size=-1 v=2\n"
        "    m_Curve vector size=-1\n"
        "      Array Array size=-1\n"
        "        size int size=4\n"
        "        data Keyframe size=16\n"
        "          time float size=4\n"
        "          value float size=4\n"
        "          inSlope float size=4\n"
        "          outSlope float size=4\n"
        "    m_PreInfinity int size=4\n"
        "    m_PostInfinity int size=4\n";
    // Searches for a part of the dump, and prints all of it on failure so that the difference can
    // be seen.
    EXPECT_NE(dump.find(expectedCurve), std::string::npos) << dump;
    // The tree reports 66, not the 68 bytes written, because the alignment padding is not part of
    // the type's size.
    EXPECT_NE(dump.find("  m_Gradient GradientNEW size=66\n    key0 ColorRGBA size=4\n      rgba unsigned int size=4\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("    ctime0 UInt16 size=2\n"), std::string::npos);
    EXPECT_NE(dump.find("    m_NumColorKeys UInt8 size=1\n    m_NumAlphaKeys UInt8 size=1\n"), std::string::npos);
}

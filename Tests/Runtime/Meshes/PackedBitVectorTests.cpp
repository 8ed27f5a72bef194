// Packed bit vectors in their three forms, and the compressed mesh's
// weights, normals, UV sizes and messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Meshes/PackedBitVector.h"
#include "Tests/Runtime/Meshes/MeshTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace MeshTesting;

namespace
{
// Reads all items of a float vector as single, tightly packed floats. The array starts out filled
// with -12345, so an item that the call does not write shows up as that number instead of a
// believable 0.
std::vector<float> Dequantized(const PackedBitVector& vector)
{
    std::vector<float> values(vector.m_NumItems, -12345.0f);
    vector.DequantizeFloats(values.data(), 1, sizeof(float), 0, -1);
    return values;
}

// Packs single floats. With adjust set, bits is only the starting point and the range of the
// values moves the size up or down; the test of bit sizes shows both ends of that.
PackedBitVector Quantized(const std::vector<float>& values, int bits, bool adjust = false)
{
    PackedBitVector vector;
    vector.QuantizeFloats(values.data(), 1, sizeof(float), values.size(), bits, adjust);
    return vector;
}

// The mask of one channel, to be joined with |; channel 3 gives 8.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}
}  // namespace

// Two bits count from 0 to 3, so over a range of 3 a step is exactly 1 and nothing is lost. Items
// fill a byte from its lowest bits: 0 + (1 << 2) + (2 << 4) + (3 << 6) = 228 = 0xE4.
TEST(PackedBitVector, FloatsZeroToThreeAtTwoBitsPackIntoOneByteAndReadBackExactly)
{
    const PackedBitVector vector = Quantized({0, 1, 2, 3}, 2);
    EXPECT_EQ(vector.m_Range, 3.0f);
    EXPECT_EQ(vector.m_Start, 0.0f);
    EXPECT_EQ(vector.m_NumItems, 4u);
    EXPECT_EQ(vector.m_BitSize, 2);
    EXPECT_EQ(vector.m_Data, std::vector<uint8_t>{0xE4});
    EXPECT_EQ(Dequantized(vector), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_TRUE(vector.IsConsistent(PackedBitVector::Form::Float));
}

// A range of 0 leaves nothing to divide by, so equal values need a case of their own: zeros are
// stored and the start alone carries the value.
TEST(PackedBitVector, EqualFloatsStoreZerosAndReadBackTheStart)
{
    for (bool adjust : {false, true})
    {
        SCOPED_TRACE(adjust);
        const PackedBitVector vector = Quantized({2.5f, 2.5f, 2.5f}, 8, adjust);
        EXPECT_EQ(vector.m_Range, 0.0f);
        EXPECT_EQ(vector.m_Start, 2.5f);
        // The adjusted size of a constant input, log2(0), is held at 1 bit.
        EXPECT_GE(vector.m_BitSize, 1);
        EXPECT_LE(vector.m_BitSize, 32);
        for (uint8_t byte : vector.m_Data)
            EXPECT_EQ(byte, 0);
        EXPECT_EQ(Dequantized(vector), (std::vector<float>{2.5f, 2.5f, 2.5f}));
    }
}

// Covers sizes that come in with the data, 0 and 33, and sizes that quantizing works out itself,
// which must end up from 1 to 32.
TEST(PackedBitVector, BitSizesOutsideOneToThirtyTwo)
{
    // Stored with 0 bits (a writer that did not clamp): every item is the start.
    PackedBitVector zero;
    zero.m_NumItems = 3;
    zero.m_Start = -4.0f;
    // The range is not 0, so the items equal the start because of the bit size alone. The top
    // quantum of 0 bits is 2^0 - 1 = 0, which could not serve as a divisor.
    zero.m_Range = 1.0f;
    EXPECT_TRUE(zero.IsConsistent(PackedBitVector::Form::Float));
    EXPECT_EQ(Dequantized(zero), (std::vector<float>{-4, -4, -4}));

    // Above 32 bits is refused and decodes nothing.
    PackedBitVector wide;
    wide.m_NumItems = 1;
    wide.m_BitSize = 33;
    // Five bytes hold 40 bits, enough for one item of 33, so the refusal is due to the size and
    // not to missing data.
    wide.m_Data.assign(5, 0xFF);
    EXPECT_FALSE(wide.IsConsistent(PackedBitVector::Form::Float));
    EXPECT_FALSE(wide.IsConsistent(PackedBitVector::Form::Integer));
    // The filler is still there, and so is the 7 below: a refused vector leaves the caller's
    // memory as it was.
    EXPECT_EQ(Dequantized(wide), std::vector<float>{-12345.0f});
    uint32_t loaded = 7;
    wide.LoadInts(&loaded);
    EXPECT_EQ(loaded, 7u);

    // The adjustment never leaves the range: a tiny range would take the
    // size below 1, a huge one past 32.
    EXPECT_EQ(Quantized({0.0f, 1e-30f}, 8, true).m_BitSize, 1);
    EXPECT_EQ(Quantized({0.0f, 1e30f}, 8, true).m_BitSize, 32);
    // 32 bits: the largest value is the top quantum, not one past it.
    const PackedBitVector full = Quantized({0.0f, 1.0f}, 32);
    uint32_t top;
    std::memcpy(&top, full.m_Data.data() + 4, 4);
    // A float cannot hold 2^32 - 1 and rounds it to 2^32, which no longer fits in 32 bits. The top
    // value therefore needs care, or the largest input could come back as the smallest. It is the
    // second item, hence byte 4.
    EXPECT_EQ(top, 0xFFFFFFFFu);
}

// Unlike a bit size of 33, short data is still decoded: bits that are there count, and missing
// ones read as 0. The first item gets its low 24 bits from the three bytes, giving 0x00FFFFFF, and
// the last lies wholly past them. The 9s show that each checked item was written.
TEST(PackedBitVector, ShortDataReadsAsZerosNotPastTheBytes)
{
    PackedBitVector vector;
    vector.m_NumItems = 64;
    vector.m_BitSize = 32;
    vector.m_Data.assign(3, 0xFF);  // far fewer than 256 bytes
    EXPECT_FALSE(vector.IsConsistent(PackedBitVector::Form::Integer));
    std::vector<uint32_t> values(64, 9);
    vector.LoadInts(values.data());
    EXPECT_EQ(values[0], 0x00FFFFFFu);
    EXPECT_EQ(values[63], 0u);
}

// The size is that of the largest value: 7 needs 3 bits. 5, 0 and 7 then pack to 5 + (0 << 3) + (7
// << 6) = 453 = 0x1C5, nine bits in two bytes, low byte first. If all are zero there are no bits
// and no bytes, and only m_NumItems says how many zeros to give back.
TEST(PackedBitVector, IntegersTakeTheBitsOfTheLargest)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> values;
        int bits;
        std::vector<uint8_t> data;
    };
    const Case kCases[] = {
        {"5 0 7", {5, 0, 7}, 3, {0xC5, 0x01}},
        {"largest", {0xFFFFFFFFu, 1}, 32, {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}},
        {"zeros", {0, 0}, 0, {}},
        {"none", {}, 0, {}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        PackedBitVector vector;
        vector.StoreInts(c.values.data(), c.values.size());
        EXPECT_EQ(vector.m_BitSize, c.bits);
        EXPECT_EQ(vector.m_NumItems, c.values.size());
        EXPECT_EQ(vector.m_Data, c.data);
        // Filled with 77, so the zeros of the 0-bit case must come from LoadInts.
        std::vector<uint32_t> back(c.values.size(), 77);
        vector.LoadInts(back.data());
        EXPECT_EQ(back, c.values);
    }
    // The 16-bit pair serves the index buffer.
    const uint16_t indices[] = {0, 65535, 300};
    PackedBitVector vector;
    vector.StoreInts(indices, 3);
    EXPECT_EQ(vector.m_BitSize, 16);
    uint16_t back[3] = {};
    vector.LoadInts(back);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 3), std::vector<uint16_t>(indices, indices + 3));
}

// Each quaternion takes one 32-bit word. The lowest two bits name the largest component and the
// third holds its sign, which leaves 29 bits for the rest.
TEST(PackedBitVector, QuaternionsKeepTheLargestComponentsIndexAndSign)
{
    const Quaternionf identity(0, 0, 0, 1);
    PackedBitVector vector;
    vector.StoreQuaternions(&identity, 1);
    ASSERT_EQ(vector.m_Data.size(), 4u);
    EXPECT_EQ(vector.m_Data[0] & 7, 3) << "index 3, sign 0";
    Quaternionf back;
    vector.LoadQuaternions(&back);
    EXPECT_NEAR(back.x, 0.0f, 1.0f / 511);
    EXPECT_NEAR(back.y, 0.0f, 1.0f / 511);
    EXPECT_NEAR(back.z, 0.0f, 1.0f / 511);
    EXPECT_NEAR(back.w, 1.0f, 1.0f / 511);

    // Negative largest components keep their sign; each quaternion takes 32 bits.
    const float h = std::sqrt(0.5f);
    // The second has two components of equal size and opposite sign and the third has four of
    // equal size, so either choice of the largest must decode to the same values. The sign matters
    // because q and -q are the same rotation, yet the components are compared one by one.
    const Quaternionf several[] = {{0.1f, -0.9f, 0.3f, 0.3f}, {h, 0, 0, -h}, {-0.5f, 0.5f, -0.5f, 0.5f}};
    vector.StoreQuaternions(several, 3);
    EXPECT_EQ(vector.m_Data.size(), 12u);
    EXPECT_TRUE(vector.IsConsistent(PackedBitVector::Form::Quaternion));
    Quaternionf decoded[3];
    vector.LoadQuaternions(decoded);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Decoded quaternions have unit length, so the input is brought to unit length before it
        // is compared.
        const float n = std::sqrt(several[i].x * several[i].x + several[i].y * several[i].y +
                                  several[i].z * several[i].z + several[i].w * several[i].w);
        EXPECT_NEAR(decoded[i].x, several[i].x / n, 4.0f / 511);
        EXPECT_NEAR(decoded[i].y, several[i].y / n, 4.0f / 511);
        EXPECT_NEAR(decoded[i].z, several[i].z / n, 4.0f / 511);
        EXPECT_NEAR(decoded[i].w, several[i].w / n, 4.0f / 511);
    }
}

// --- The compressed mesh ---

namespace
{
class CompressedMeshTest : public MeshTest
{
protected:
    // Writes through the cursors' strides, as the channels may lie interleaved. Positions are set
    // to zero because they are compressed along with the UVs and should not hold chance values.
    Mesh* MeshWithUVs(const std::vector<Vector2f>& uvs)
    {
        Mesh* mesh = NewMesh();
        mesh->ResizeVertices(uint32_t(uvs.size()), Bit(kShaderChannelVertex) | Bit(kShaderChannelTexCoord0),
                             DefaultStreamLayout, FloatChannelFormats);
        const ChannelCursor uv = mesh->GetChannelCursor(kShaderChannelTexCoord0);
        const ChannelCursor position = mesh->GetChannelCursor(kShaderChannelVertex);
        for (size_t i = 0; i < uvs.size(); ++i)
        {
            std::memcpy(uv.pointer + i * uv.stride, &uvs[i], 8);
            std::memset(position.pointer + i * position.stride, 0, 12);
        }
        return mesh;
    }
    // One vertex for each influence. Eight bind poses make bones 0 to 7 valid, which covers the 4
    // to 7 that Influence hands out.
    Mesh* SkinnedMesh(const std::vector<BoneInfluence>& skin)
    {
        Mesh* mesh = NewMesh();
        mesh->GetSkin().assign(skin.begin(), skin.end());
        FillSimpleVertices(*mesh, uint32_t(skin.size()), Bit(kShaderChannelVertex));
        for (int i = 0; i < 8; ++i)
            mesh->GetBindPose().PushBack(Matrix4x4f().SetIdentity());
        return mesh;
    }
};

// Takes at most four weights. Bones are numbered from 4 and are set even where the weight is 0, so
// a decoded bone index of 0 can only mean that the index was not stored.
BoneInfluence Influence(std::initializer_list<float> weights)
{
    BoneInfluence influence;
    int k = 0;
    for (float w : weights)
    {
        influence.weight[k] = w;
        influence.boneIndex[k] = k + 4;
        ++k;
    }
    return influence;
}

// Unpacks an integer vector so that tests can compare its values and not its bits.
std::vector<uint32_t> Ints(const PackedBitVector& vector)
{
    std::vector<uint32_t> values(vector.m_NumItems);
    vector.LoadInts(values.data());
    return values;
}
}  // namespace

// The smallest value is 0, so the range equals high. Both sizes fit 16 + log2(range): 16 + 2 = 18
// for 4 and 16 - 1 = 15 for 0.5. The step thus stays near 1 / 65536 whatever the range.
TEST_F(CompressedMeshTest, UVBitsFollowTheirRange)
{
    struct Case
    {
        float high;
        int bits;
    };
    for (const Case& c : {Case{4.0f, 18}, Case{0.5f, 15}})
    {
        SCOPED_TRACE(c.high);
        Mesh* mesh = MeshWithUVs({{0, 0}, {c.high, c.high / 2}});
        CompressedMesh compressed;
        compressed.FromMesh(*mesh, 1);
        EXPECT_EQ(compressed.m_UV.m_BitSize, c.bits);
        EXPECT_EQ(compressed.m_UV.m_NumItems, 4u);
    }
}

TEST_F(CompressedMeshTest, UV1WithoutUV0IsDroppedWithTheMessage)
{
    Mesh* mesh = NewMesh();
    mesh->ResizeVertices(2, Bit(kShaderChannelVertex) | Bit(kShaderChannelTexCoord1), DefaultStreamLayout,
                         FloatChannelFormats);
    mesh->FillNewVertexChannels(0, 2, mesh->GetAvailableChannels());
    LogCapture log;
    CompressedMesh compressed;
    compressed.FromMesh(*mesh, 2);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, kMeshCompressionUV1WithoutUV0);
    // Pins the wording letter for letter; the comparison above would follow a change of the
    // constant unnoticed.
    EXPECT_EQ(std::string(kMeshCompressionUV1WithoutUV0),
              "Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. UVs will be "
              "dropped.");
    EXPECT_TRUE(compressed.m_UV.IsEmpty());
    EXPECT_EQ(compressed.m_Vertices.m_NumItems, 6u) << "the rest is compressed";

    Mesh* back = NewMesh();
    // A record without UVs counts as consistent, so the mesh can be rebuilt with positions alone.
    ASSERT_EQ(compressed.FindInconsistency(), nullptr);
    ASSERT_TRUE(compressed.ToMesh(*back));
    EXPECT_EQ(back->GetAvailableChannels(), Bit(kShaderChannelVertex));
}

TEST_F(CompressedMeshTest, WeightsAreStoredInThirtyFirstsThatAddUpToOne)
{
    struct Case
    {
        const char* name;
        BoneInfluence influence;
        std::vector<uint32_t> weights;
        std::vector<uint32_t> bones;
        float decoded[4];
    };
    const Case kCases[] = {
        {"one bone", Influence({1, 0, 0, 0}), {31}, {4}, {1, 0, 0, 0}},
        {"two bones, the last raised", Influence({0.6f, 0.4f, 0, 0}), {18, 13}, {4, 5}, {18.0f / 31, 13.0f / 31, 0, 0}},
        {"four bones, the fourth implied",
         Influence({0.4f, 0.3f, 0.2f, 0.1f}),
         {12, 9, 6},
         {4, 5, 6, 7},
         {12.0f / 31, 9.0f / 31, 6.0f / 31, 4.0f / 31}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = SkinnedMesh({c.influence});
        CompressedMesh compressed;
        compressed.FromMesh(*mesh, 1);
        EXPECT_EQ(Ints(compressed.m_Weights), c.weights);
        EXPECT_EQ(Ints(compressed.m_BoneIndices), c.bones);

        Mesh* back = NewMesh();
        ASSERT_TRUE(compressed.ToMesh(*back));
        ASSERT_EQ(back->GetSkin().size(), 1u);
        const BoneInfluence& decoded = back->GetSkin()[0];
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(decoded.weight[k], c.decoded[k]) << k;
        for (size_t k = 0; k < c.bones.size(); ++k)
            EXPECT_EQ(decoded.boneIndex[k], int32_t(c.bones[k])) << k;
        // The source had bones 5 to 7 here with weight 0; they are not stored and come back as 0.
        for (size_t k = c.bones.size(); k < 4; ++k)
            EXPECT_EQ(decoded.boneIndex[k], 0) << k;
    }
}

// The two influences need four bones and one, five indices in all. The weights themselves stay
// complete, so the shortage only shows while the second vertex is decoded, and the skin of the
// first is cleared with it.
TEST_F(CompressedMeshTest, StoredWeightsNamingMissingBonesClearTheSkin)
{
    Mesh* mesh = SkinnedMesh({Influence({0.4f, 0.3f, 0.2f, 0.1f}), Influence({1, 0, 0, 0})});
    CompressedMesh compressed;
    compressed.FromMesh(*mesh, 1);
    // One bone index short of what the weights need.
    std::vector<uint32_t> bones = Ints(compressed.m_BoneIndices);
    bones.pop_back();
    compressed.m_BoneIndices.StoreInts(bones.data(), bones.size());
    Mesh* back = NewMesh();
    EXPECT_FALSE(compressed.ToMesh(*back));
    EXPECT_EQ(back->GetSkin().size(), 0u);
    EXPECT_EQ(back->GetVertexCount(), 2u) << "the rest of the geometry stays";
}

TEST_F(CompressedMeshTest, ANormalPastUnitLengthComesBackOnTheCircleWithNegativeZero)
{
    // Pairs at both ends of the range quantize exactly: x² + y² = 1.0082.
    Mesh* mesh = NewMesh();
    mesh->ResizeVertices(2, Bit(kShaderChannelVertex) | Bit(kShaderChannelNormal), DefaultStreamLayout,
                         FloatChannelFormats);
    // Both z values store sign 0: -0.0 is not greater than zero, and -0.1 is negative. The x and y
    // are the smallest and largest of their range, so quantizing does not bring them back below
    // unit length.
    const float normals[2][3] = {{0.71f, 0.71f, -0.0f}, {-0.71f, -0.71f, -0.1f}};
    const ChannelCursor cursor = mesh->GetChannelCursor(kShaderChannelNormal);
    for (int i = 0; i < 2; ++i)
    {
        std::memcpy(cursor.pointer + i * cursor.stride, normals[i], 12);
        std::memset(mesh->GetChannelCursor(kShaderChannelVertex).pointer + i * cursor.stride, 0, 12);
    }
    CompressedMesh compressed;
    compressed.FromMesh(*mesh, 3);
    EXPECT_EQ(Ints(compressed.m_NormalSigns), (std::vector<uint32_t>{0, 0}));
    Mesh* back = NewMesh();
    ASSERT_TRUE(compressed.ToMesh(*back));
    const ChannelCursor decoded = back->GetChannelCursor(kShaderChannelNormal);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        float n[3];
        std::memcpy(n, decoded.pointer + i * decoded.stride, 12);
        EXPECT_EQ(n[2], 0.0f);
        // -0.0 == 0.0 is true, so the comparison above cannot tell the two zeros apart and the
        // sign bit is looked at as well.
        EXPECT_TRUE(std::signbit(n[2])) << "z = -0 for sign 0";
        // z would be the root of 1 - 1.0082, a negative number and so NaN. Instead x and y are
        // scaled back to length 1, from 0.71 to about 0.7071, and z is zero.
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1], 1.0f, 1e-6f);
    }
}

TEST_F(CompressedMeshTest, InconsistentRecordsAreNamed)
{
    Mesh* mesh = NewMesh();
    FillSimpleVertices(*mesh, 4, Bit(kShaderChannelVertex) | Bit(kShaderChannelNormal) | Bit(kShaderChannelTexCoord0));
    CompressedMesh good;
    good.FromMesh(*mesh, 2);
    // The undamaged record must pass first, or the cases below would prove nothing.
    ASSERT_EQ(good.FindInconsistency(), nullptr);

    struct Case
    {
        const char* name;
        void (*damage)(CompressedMesh&);
    };
    // Four vertices give 12 position values, 4 normal signs and 8 UV values. Five positions are
    // not a multiple of three, 3 signs leave one normal without its own, and 12 UV values are
    // three for each vertex, which is no whole number of pairs. The UV bytes grow with the count,
    // rounded up by the + 7, so that only the count is at odds.
    const Case kCases[] = {
        {"bytes short", [](CompressedMesh& c) { c.m_Vertices.m_Data.pop_back(); }},
        {"bit size 33", [](CompressedMesh& c) { c.m_Triangles.m_BitSize = 33; }},
        {"positions not in threes", [](CompressedMesh& c) { c.m_Vertices.m_NumItems = 5; c.m_Vertices.m_Data.resize(13); }},
        {"a sign short", [](CompressedMesh& c) { c.m_NormalSigns.m_NumItems = 3; }},
        {"three UV sets' worth", [](CompressedMesh& c) { c.m_UV.m_NumItems = 12; c.m_UV.m_Data.resize((12 * c.m_UV.m_BitSize + 7) / 8); }},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that damage does not add up.
        CompressedMesh damaged = good;
        c.damage(damaged);
        EXPECT_NE(damaged.FindInconsistency(), nullptr);
    }
}

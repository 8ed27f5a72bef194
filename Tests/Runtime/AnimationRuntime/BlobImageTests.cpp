// The blob writer's routines for the record conventions: a 32-bit scalar, a
// float4 and an xform as offset-pointer targets open blocks of 4, 16 and 48
// bytes at their alignment; a counted array of 32-bit values is its count,
// then a slot to its element block, which sharing drops when an identical
// block came before.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/AnimationRuntime/Memory/RecordTransfer.h"

using kelvora::math::float4;
using kelvora::math::xform;

namespace
{
struct Targets
{
    OffsetPtr<uint32_t> m_Scalar;
    OffsetPtr<float4> m_Vector;
    OffsetPtr<xform> m_Transform;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Scalar, "m_Scalar");
        transfer.Transfer(m_Vector, "m_Vector");
        transfer.Transfer(m_Transform, "m_Transform");
    }
};

struct Arrays
{
    uint32_t m_ACount = 0;
    OffsetPtr<uint32_t> m_A;
    uint32_t m_BCount = 0;
    OffsetPtr<float> m_B;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        kelvora::TransferBlobArray(transfer, m_ACount, m_A, "m_A");
        kelvora::TransferBlobArray(transfer, m_BCount, m_B, "m_B");
    }
};

template <class T>
std::vector<uint8_t> Image(T& root, bool sharing, bool swap = false)
{
    dynamic_array<uint8_t> output;
    BlobWriteTransfer writer(output, kBlobBuildTargetRunningDevice);
    writer.SetSharing(sharing);
    writer.SetByteSwap(swap);
    writer.TransferRoot(root);
    return std::vector<uint8_t>(output.begin(), output.end());
}

int64_t Slot(const std::vector<uint8_t>& image, size_t at)
{
    int64_t distance;
    std::memcpy(&distance, image.data() + at, 8);
    return distance;
}
uint32_t Word(const std::vector<uint8_t>& image, size_t at)
{
    uint32_t word;
    std::memcpy(&word, image.data() + at, 4);
    return word;
}
float Float(const std::vector<uint8_t>& image, size_t at)
{
    float value;
    std::memcpy(&value, image.data() + at, 4);
    return value;
}
}  // namespace

TEST(KelvoraBlob, TargetsOpenBlocksOfTheirSizeAtTheirAlignment)
{
    uint32_t scalar = 0xa1b2c3d4u;
    float4 vector(1, 2, 3, 4);
    xform transform;
    transform.t = {5, 6, 7, 0};
    Targets root;
    root.m_Scalar.Set(&scalar);
    root.m_Vector.Set(&vector);
    root.m_Transform.Set(&transform);
    const std::vector<uint8_t> image = Image(root, false);
    // Root: three 8-byte slots (24 bytes). The scalar at 24 (4-aligned, 4
    // bytes), the float4 at 32 (16-aligned, 16 bytes), the xform at 48 (48).
    ASSERT_EQ(image.size(), 96u);
    EXPECT_EQ(Slot(image, 0), 24);
    EXPECT_EQ(Slot(image, 8), 32 - 8);
    EXPECT_EQ(Slot(image, 16), 48 - 16);
    EXPECT_EQ(Word(image, 24), 0xa1b2c3d4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Float(image, 32 + 4 * size_t(i)), float(i + 1));
    const float kTransform[12] = {5, 6, 7, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Float(image, 48 + 4 * size_t(i)), kTransform[i]) << i;

    // Read in place, the image is the record tree again.
    alignas(16) uint8_t copy[96];
    std::memcpy(copy, image.data(), image.size());
    const Targets& placed = *reinterpret_cast<const Targets*>(copy);
    EXPECT_EQ(*placed.m_Scalar, 0xa1b2c3d4u);
    EXPECT_EQ(*placed.m_Vector, vector);
    EXPECT_EQ(placed.m_Transform->t, transform.t);
    EXPECT_EQ(placed.m_Transform->s, float4(1, 1, 1, 1));

    // Swapping turns each 32-bit word around.
    const std::vector<uint8_t> swapped = Image(root, false, true);
    ASSERT_EQ(swapped.size(), 96u);
    EXPECT_EQ(Word(swapped, 24), 0xd4c3b2a1u);
}

TEST(KelvoraBlob, CountedArraysAndSharing)
{
    uint32_t a[3] = {1, 2, 3};
    float b[3];
    std::memcpy(b, a, sizeof a);  // the same bits as a
    Arrays root;
    root.m_ACount = 3;
    root.m_A.Set(a);
    root.m_BCount = 3;
    root.m_B.Set(b);

    // Root: count at 0, slot at 4, count at 12, slot at 16 (24 bytes); then
    // a's elements at 24 and b's at 36.
    const std::vector<uint8_t> plain = Image(root, false);
    ASSERT_EQ(plain.size(), 48u);
    EXPECT_EQ(Word(plain, 0), 3u);
    EXPECT_EQ(Slot(plain, 4), 24 - 4);
    EXPECT_EQ(Word(plain, 12), 3u);
    EXPECT_EQ(Slot(plain, 16), 36 - 16);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Word(plain, 24 + 4 * size_t(i)), a[i]);
        EXPECT_EQ(Word(plain, 36 + 4 * size_t(i)), a[i]);
    }

    // Sharing drops b's identical block and points back at a's.
    const std::vector<uint8_t> shared = Image(root, true);
    ASSERT_EQ(shared.size(), 36u);
    EXPECT_EQ(Slot(shared, 16), 24 - 16);

    // An empty array is a count of 0 and a null slot.
    Arrays empty;
    const std::vector<uint8_t> none = Image(empty, true);
    ASSERT_EQ(none.size(), 24u);
    EXPECT_EQ(Word(none, 0), 0u);
    EXPECT_EQ(Slot(none, 4), 0);
}

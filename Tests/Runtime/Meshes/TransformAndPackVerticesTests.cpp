// The 18 pack kernels against the generic path, the choice between them,
// and the bytes each writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/TransformAndPackVertices.h"

namespace
{
constexpr uint8_t kGuard = 0xCD;
// Wider than the 4 bytes that some kernels overrun, so a longer stray write still lands inside the
// buffer and is seen.
constexpr size_t kGuardBytes = 32;

// The channels of kernel group × 6 + words, in one interleaved stream.
uint32_t MaskForKernel(int kernel)
{
    // Kernel 17 is group 2 with 5 words: 0x01 | 0x1C | 0x02 | 0x20 = 0x3F, all six channels.
    // Kernel 8 is group 1 with 2 words: 0x01 | 0x08 | 0x02 = 0x0B.
    const int group = kernel / 6;
    const int words = kernel % 6;
    // The position in this table is the number of 4-byte words copied: colour (0x04) is one, UV0
    // (0x08) and UV1 (0x10) are two each, so 0x1C comes to five.
    constexpr uint32_t kWordMasks[] = {0, 0x04, 0x08, 0x0C, 0x18, 0x1C};
    uint32_t mask = 0x01 | kWordMasks[words];
    if (group >= 1)
        mask |= 0x02;
    // Group 2 has passed the test above as well, so its tangent comes with a normal.
    if (group == 2)
        mask |= 0x20;
    return mask;
}

int PackedBytes(uint32_t mask)
{
    return GetVertexStrideForChannels(mask);
}

// Wraps the array so that CursorsOf can return it by value.
struct Cursors
{
    ChannelCursor channels[kVertexChannelCount];
};

// The cursors point into data, so it must outlive them and not be reshaped while they are in use.
Cursors CursorsOf(const VertexData& data)
{
    Cursors cursors;
    for (int c = 0; c < kVertexChannelCount; ++c)
        cursors.channels[c] = data.GetChannelCursor(c);
    return cursors;
}

void FillRandom(VertexData& data, unsigned seed)
{
    // All words become floats in [-1, 1), colours included, so no NaN turns up when copied words
    // are later compared as floats.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (uint32_t i = 0; i + 4 <= data.GetDataSize(); i += 4)
    {
        const float v = value(random);
        std::memcpy(data.GetDataPtr() + i, &v, 4);
    }
}

/// Packs into a buffer of exactly the packed bytes plus room plus guard
/// bytes; answers the buffer.
std::vector<uint8_t> Pack(const Cursors& c, const Matrix4x4f& matrix, uint32_t count, bool generic, size_t packed)
{
    // packed only sizes the buffer and isn't passed on to the packing functions, so writing too
    // much shows up as changed guard bytes.
    std::vector<uint8_t> out(packed + kGuardBytes, kGuard);
    auto* destination = reinterpret_cast<uint32_t*>(out.data());
    const ChannelCursor* ch = c.channels;
    if (generic)
        TransformAndPackVerticesGeneric(ch[0], ch[1], ch[2], ch[3], ch[4], ch[5], destination, matrix, count);
    else
        TransformAndPackVertices(ch[0], ch[1], ch[2], ch[3], ch[4], ch[5], destination, matrix, count, false);
    return out;
}

// Turns the bit patterns into integers that rise with the float value, so their difference counts
// steps between representable floats. Negative patterns are mirrored: -0.0 (0x80000000) becomes 0,
// the same as +0.0, and the negative float nearest zero (0x80000001) becomes -1.
int32_t UlpDistance(float a, float b)
{
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    if (ia < 0)
        ia = int32_t(0x80000000u - uint32_t(ia));
    if (ib < 0)
        ib = int32_t(0x80000000u - uint32_t(ib));
    return std::abs(ia - ib);
}

// The 3×3 is the identity, whose first column has length exactly 1, so the generic path's division
// changes no bits and the outputs can be compared byte for byte.
Matrix4x4f Translation()
{
    Matrix4x4f m;
    m.SetIdentity();
    m.SetTranslate(Vector3f(3.25f, -7.5f, 100.125f));
    return m;
}

// A rotation about a skew axis (Rodrigues), with a translation.
Matrix4x4f Rotation()
{
    // The entries are rounded, so the first column's length can miss 1 by a little; this is why
    // the comparison under a rotation needs a tolerance.
    const float angle = 0.7f;
    const float length = std::sqrt(1.0f + 4.0f + 9.0f);
    const float x = 1.0f / length, y = 2.0f / length, z = 3.0f / length;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = t * x * x + c;
    m.Get(0, 1) = t * x * y - s * z;
    m.Get(0, 2) = t * x * z + s * y;
    m.Get(1, 0) = t * x * y + s * z;
    m.Get(1, 1) = t * y * y + c;
    m.Get(1, 2) = t * y * z - s * x;
    m.Get(2, 0) = t * x * z - s * y;
    m.Get(2, 1) = t * y * z + s * x;
    m.Get(2, 2) = t * z * z + c;
    m.Get(0, 3) = 1.5f;
    m.Get(1, 3) = -2.0f;
    m.Get(2, 3) = 0.25f;
    return m;
}
}  // namespace

TEST(TransformAndPackVertices, EveryKernelEqualsTheGenericPathAndWritesOnlyItsBytes)
{
    constexpr uint32_t kVertices = 7;
    for (int kernel = 0; kernel < kPackVertexKernelCount; ++kernel)
    {
        SCOPED_TRACE(kernel);
        const uint32_t mask = MaskForKernel(kernel);
        VertexData data;
        ASSERT_TRUE(data.Reshape(kVertices, mask, DefaultStreamLayout, FloatChannelFormats));
        FillRandom(data, unsigned(kernel) + 1);
        const Cursors cursors = CursorsOf(data);
        const ChannelCursor* ch = cursors.channels;
        // Confirms that the mask leads back to this kernel; otherwise the loop would test some
        // other path under this kernel's number.
        EXPECT_EQ(SelectPackVertexKernel(ch[1].IsValid(), ch[2].IsValid(), ch[3].IsValid(), ch[4].IsValid(),
                                         ch[5].IsValid(), false),
                  kernel);
        const size_t packed = size_t(PackedBytes(mask)) * kVertices;
        // For kernel 17 this is 12 + 12 + 4 * 5 + 16 = 60.
        EXPECT_EQ(PackedBytes(mask), 12 + (kernel >= 6 ? 12 : 0) + 4 * (kernel % 6) + (kernel >= 12 ? 16 : 0));

        // Under a translation the bits agree.
        const std::vector<uint8_t> vector = Pack(cursors, Translation(), kVertices, false, packed);
        const std::vector<uint8_t> generic = Pack(cursors, Translation(), kVertices, true, packed);
        EXPECT_EQ(std::memcmp(vector.data(), generic.data(), packed), 0);

        // Kernels 0 and 6 store the last position or normal whole: 4 bytes
        // past the packed vertices; the others write nothing past them.
        const size_t overrun = (kernel == 0 || kernel == 6) ? 4 : 0;
        for (size_t i = packed + overrun; i < vector.size(); ++i)
            ASSERT_EQ(vector[i], kGuard) << "byte " << i - packed << " past the vertices";
        for (size_t i = packed; i < generic.size(); ++i)
            ASSERT_EQ(generic[i], kGuard) << "the generic path wrote byte " << i - packed << " past the vertices";

        // Under a rotation they agree within 2 ulps (the generic path
        // divides the 3×3 by its first column's length).
        const std::vector<uint8_t> rotatedVector = Pack(cursors, Rotation(), kVertices, false, packed);
        const std::vector<uint8_t> rotatedGeneric = Pack(cursors, Rotation(), kVertices, true, packed);
        for (size_t i = 0; i < packed; i += 4)
        {
            float a, b;
            std::memcpy(&a, rotatedVector.data() + i, 4);
            std::memcpy(&b, rotatedGeneric.data() + i, 4);
            ASSERT_LE(UlpDistance(a, b), 2) << "float " << i / 4 << ": " << a << " against " << b;
        }

        // Tangent w is copied.
        if (kernel >= 12)
        {
            // The tangent comes last in a packed vertex, so w is its last float: bytes 36 to 39 of
            // the 40 in a vertex of kernel 12.
            const size_t stride = size_t(PackedBytes(mask));
            EXPECT_EQ(std::memcmp(rotatedVector.data() + stride - 4, ch[5].pointer + 12, 4), 0);
        }
    }
}

// The generic path divides the 3×3 by its first column's length, 2, which leaves the identity for
// the normal; the kernel applies the 3×3 as it is and doubles the normal. The test pins this
// difference, so making the two paths agree means changing it.
TEST(TransformAndPackVertices, AUniformScaleOfTwoKeepsUnitNormalsOnlyOnTheGenericPath)
{
    VertexData data;
    ASSERT_TRUE(data.Reshape(1, 0x03, DefaultStreamLayout, FloatChannelFormats));
    // The normal (0.6, 0, 0.8) has length 1, since 0.36 + 0.64 = 1.
    const float vertex[6] = {1, 2, 3, 0.6f, 0.0f, 0.8f};
    std::memcpy(data.GetDataPtr(), vertex, sizeof(vertex));
    Matrix4x4f scale;
    scale.SetIdentity();
    scale.SetScale(Vector3f(2, 2, 2));
    const Cursors cursors = CursorsOf(data);
    auto normalLength = [](const std::vector<uint8_t>& out) {
        float n[3];
        std::memcpy(n, out.data() + 12, sizeof(n));
        return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    };
    EXPECT_NEAR(normalLength(Pack(cursors, scale, 1, true, 24)), 1.0f, 1e-6f);
    EXPECT_NEAR(normalLength(Pack(cursors, scale, 1, false, 24)), 2.0f, 1e-6f);
}

TEST(TransformAndPackVertices, TheChannelsDecideThePathAndThePackedSize)
{
    struct Case
    {
        const char* name;
        uint32_t mask;
        int kernel;
        int bytes;
    };
    // A kernel of -1 stands for the generic path. The sizes follow from the channels: 0x15 packs
    // 12 + 4 + 8 = 24 bytes and 0x21 packs 12 + 16 = 28.
    const Case kCases[] = {
        {"colour and UV1 without UV0: generic", 0x15, -1, 24},
        {"a tangent without a normal: generic", 0x21, -1, 28},
        {"all six channels: kernel 17", 0x3F, 17, 60},
        {"position only: kernel 0", 0x01, 0, 12},
        {"position, normal, UV0: kernel 8", 0x0B, 8, 32},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        VertexData data;
        ASSERT_TRUE(data.Reshape(3, c.mask, DefaultStreamLayout, FloatChannelFormats));
        FillRandom(data, 3);
        const Cursors cursors = CursorsOf(data);
        const ChannelCursor* ch = cursors.channels;
        EXPECT_EQ(SelectPackVertexKernel(ch[1].IsValid(), ch[2].IsValid(), ch[3].IsValid(), ch[4].IsValid(),
                                         ch[5].IsValid(), false),
                  c.kernel);
        // The last argument overrides the channels: even a mask that has a kernel gets the generic
        // path.
        EXPECT_EQ(SelectPackVertexKernel(ch[1].IsValid(), ch[2].IsValid(), ch[3].IsValid(), ch[4].IsValid(),
                                         ch[5].IsValid(), true),
                  -1)
            << "forced";
        const size_t packed = size_t(c.bytes) * 3;
        const std::vector<uint8_t> out = Pack(cursors, Translation(), 3, false, packed);
        const size_t overrun = c.kernel == 0 ? 4 : 0;
        EXPECT_EQ(out[packed + overrun], kGuard);
        // On a little-endian machine this is the top byte of a float. 0xCD there would mean a
        // magnitude of at least 2^27, far beyond these values, so finding it would mean the byte
        // was not written.
        EXPECT_NE(out[packed - 1], kGuard);
        // The copied words come from their channels, in channel order.
        if (c.mask == 0x15)
        {
            // UV1 follows the colour directly, because the absent UV0 takes no room.
            EXPECT_EQ(std::memcmp(out.data() + 12, ch[2].pointer, 4), 0);
            EXPECT_EQ(std::memcmp(out.data() + 16, ch[4].pointer, 8), 0);
        }
    }
}

TEST(TransformAndPackVertices, ACountOfZeroWritesNothing)
{
    VertexData data;
    ASSERT_TRUE(data.Reshape(1, 0x3F, DefaultStreamLayout, FloatChannelFormats));
    const Cursors cursors = CursorsOf(data);
    for (bool generic : {false, true})
    {
        // With a packed size of 0 the buffer is guard bytes alone, so a write at its very start
        // shows too.
        const std::vector<uint8_t> out = Pack(cursors, Translation(), 0, generic, 0);
        for (uint8_t b : out)
            EXPECT_EQ(b, kGuard);
    }
    // Position only gets its own check because kernel 0 stores 4 bytes more than it packs for the
    // last vertex, and with a count of 0 there is no last vertex.
    VertexData positions;
    ASSERT_TRUE(positions.Reshape(1, 0x01, DefaultStreamLayout, FloatChannelFormats));
    const std::vector<uint8_t> out = Pack(CursorsOf(positions), Translation(), 0, false, 0);
    EXPECT_EQ(out[0], kGuard) << "kernel 0 stores nothing for no vertices";
}

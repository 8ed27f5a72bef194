// The 18 pack kernels are one template over (group, words): each loads the
// matrix once, handles one vertex per turn with no branch inside, and sums
// column 0·x + column 1·y + column 2·z (+ column 3) left to right, as the
// generic path does per component.
#include "Runtime/Meshes/TransformAndPackVertices.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "Runtime/Math/Matrix4x4.h"

namespace
{
#define VORNA_KERNEL_INLINE inline __attribute__((always_inline))

// Counted in bytes from the current position: with a stride of 32, for example, it reaches 16
// vertices ahead.
constexpr int kPrefetchDistance = 512;

// pshufd rather than shufps: it writes a new register, so no copy of v
// precedes each broadcast.
template <int kLane>
VORNA_KERNEL_INLINE __m128 Lane(__m128 v)
{
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(kLane, kLane, kLane, kLane)));
}

// c0·v.x + c1·v.y + c2·v.z, left to right.
VORNA_KERNEL_INLINE __m128 Rotate(__m128 c0, __m128 c1, __m128 c2, __m128 v)
{
    __m128 sum = _mm_mul_ps(c0, Lane<0>(v));
    // Float addition is not associative, so regrouping these sums could change the last bits
    // against the generic path's result.
    sum = _mm_add_ps(sum, _mm_mul_ps(c1, Lane<1>(v)));
    return _mm_add_ps(sum, _mm_mul_ps(c2, Lane<2>(v)));
}

// The loop stops on inequality, so end must lie a whole number of strides past position. Position,
// words and tangent all advance by the same stride. Within a vertex the stores must go in
// ascending output order: a whole-register store of a position or normal spills one float into the
// next channel's place, and that channel then writes over it.
template <int kGroup, int kWords>
void PackKernel(const uint8_t* position, const uint8_t* end, const uint8_t* words, const Matrix4x4f& matrix,
                uint32_t* destination, uint32_t stride, const uint8_t* tangent)
{
    // Output words per vertex: group 2 with 3 copied words gives 3 + 3 + 3 + 4 = 13, or 52 bytes.
    constexpr int kOutWords = 3 + (kGroup >= 1 ? 3 : 0) + kWords + (kGroup == 2 ? 4 : 0);
    const __m128 c0 = _mm_loadu_ps(matrix.GetPtr() + 0);
    const __m128 c1 = _mm_loadu_ps(matrix.GetPtr() + 4);
    const __m128 c2 = _mm_loadu_ps(matrix.GetPtr() + 8);
    const __m128 c3 = _mm_loadu_ps(matrix.GetPtr() + 12);
    // All bits set in lanes 0 to 2 and none in lane 3: it picks x, y, z from the rotated tangent
    // and w from the source.
    const __m128 keepXYZ = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    float* out = reinterpret_cast<float*>(destination);
    for (; position != end; position += stride, out += kOutWords)
    {
        // A prefetch is only a hint and does not fault, so it needs no bounds check when it points
        // past the last vertex.
        _mm_prefetch(reinterpret_cast<const char*>(position) + kPrefetchDistance, _MM_HINT_T0);
        // A 16-byte load takes 4 bytes past the position (the vertex data's
        // slack covers the last vertex); the fourth lane is never kept.
        const __m128 p = _mm_loadu_ps(reinterpret_cast<const float*>(position));
        // Stored whole: the next channel, the next vertex or the room the
        // destination keeps overwrites the fourth lane.
        _mm_storeu_ps(out, _mm_add_ps(Rotate(c0, c1, c2, p), c3));
        if constexpr (kGroup >= 1)
        {
            // The translation column c3 is left out, because a direction must not move with the
            // object.
            const __m128 n = _mm_loadu_ps(reinterpret_cast<const float*>(position + 12));
            _mm_storeu_ps(out + 3, Rotate(c0, c1, c2, n));
        }
        constexpr int kWordsAt = kGroup >= 1 ? 6 : 3;
        if constexpr (kWords > 0)
        {
            // Copied as raw bytes, so a colour word is never interpreted as a float. The size is a
            // compile-time constant.
            std::memcpy(out + kWordsAt, words, kWords * 4);
            words += stride;
        }
        if constexpr (kGroup == 2)
        {
            const __m128 t = _mm_loadu_ps(reinterpret_cast<const float*>(tangent));
            const __m128 rotated = Rotate(c0, c1, c2, t);
            // The handedness in w is copied as it is.
            _mm_storeu_ps(out + kWordsAt + kWords, _mm_or_ps(_mm_and_ps(keepXYZ, rotated), _mm_andnot_ps(keepXYZ, t)));
            tangent += stride;
        }
    }
}

float ReadFloat(const uint8_t* at, int index)
{
    float value;
    // memcpy reads the float without requiring alignment or breaking the aliasing rules on a byte
    // pointer.
    std::memcpy(&value, at + index * 4, 4);
    return value;
}

void WriteFloat(uint32_t* out, float value)
{
    std::memcpy(out, &value, 4);
}
}  // namespace

// Entry order is group × 6 + words, the number SelectPackVertexKernel computes; the two must
// change together.
const PackVertexKernel PackVertexKernels[kPackVertexKernelCount] = {
    &PackKernel<0, 0>, &PackKernel<0, 1>, &PackKernel<0, 2>, &PackKernel<0, 3>, &PackKernel<0, 4>, &PackKernel<0, 5>,
    &PackKernel<1, 0>, &PackKernel<1, 1>, &PackKernel<1, 2>, &PackKernel<1, 3>, &PackKernel<1, 4>, &PackKernel<1, 5>,
    &PackKernel<2, 0>, &PackKernel<2, 1>, &PackKernel<2, 2>, &PackKernel<2, 3>, &PackKernel<2, 4>, &PackKernel<2, 5>,
};

int SelectPackVertexKernel(bool normal, bool color, bool uv0, bool uv1, bool tangent, bool forceGeneric)
{
    if (forceGeneric || (tangent && !normal) || (color && uv1 && !uv0))
        return -1;
    const int group = !normal ? 0 : !tangent ? 1 : 2;
    // Colour is one word and each UV set two. Normal, colour and UV0 give group 1 and 3 words, so
    // kernel 1 × 6 + 3 = 9.
    const int words = (color ? 1 : 0) + (uv0 ? 2 : 0) + (uv1 ? 2 : 0);
    return group * 6 + words;
}

void TransformAndPackVertices(const ChannelCursor& position, const ChannelCursor& normal, const ChannelCursor& color,
                              const ChannelCursor& uv0, const ChannelCursor& uv1, const ChannelCursor& tangent,
                              uint32_t* destination, const Matrix4x4f& matrix, uint32_t vertexCount,
                              bool forceGeneric)
{
    const int kernel = SelectPackVertexKernel(normal.IsValid(), color.IsValid(), uv0.IsValid(), uv1.IsValid(),
                                              tangent.IsValid(), forceGeneric);
    if (kernel < 0)
    {
        TransformAndPackVerticesGeneric(position, normal, color, uv0, uv1, tangent, destination, matrix, vertexCount);
        return;
    }
    // The copied words start at the first valid channel in packing order, and the kernel takes the
    // rest as one run from there. With none valid the word count is 0 and the pointer is not read.
    const uint8_t* words = color.IsValid() ? color.pointer : uv0.IsValid() ? uv0.pointer : uv1.pointer;
    // Widened before multiplying, since a 32-bit product could wrap: 100,000,000 vertices of 48
    // bytes are 4.8 billion bytes. A count of 0 makes end equal the start, and the kernel writes
    // nothing.
    const uint8_t* end = position.pointer + size_t(vertexCount) * position.stride;
    PackVertexKernels[kernel](position.pointer, end, words, matrix, destination, position.stride, tangent.pointer);
}

void TransformAndPackVerticesGeneric(const ChannelCursor& position, const ChannelCursor& normal,
                                     const ChannelCursor& color, const ChannelCursor& uv0, const ChannelCursor& uv1,
                                     const ChannelCursor& tangent, uint32_t* destination, const Matrix4x4f& matrix,
                                     uint32_t vertexCount)
{
    const float* m = matrix.GetPtr();
    // Normals and tangents stay unit length under a uniform scale.
    const float columnLength = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    // Stored column by column, like m. All three columns are divided by the first one's length: a
    // uniform scale of 2 gives (2,0,0) / 2 = (1,0,0) and likewise for the others. A first column
    // of 1e-6 or shorter leaves the matrix undivided, which avoids dividing by almost zero.
    float n[9];
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            n[column * 3 + row] = columnLength > 1e-6f ? m[column * 4 + row] / columnLength : m[column * 4 + row];

    // Advances only for channels that are written, so an absent channel leaves no gap.
    uint32_t* out = destination;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const uint8_t* p = position.pointer + size_t(v) * position.stride;
        const float x = ReadFloat(p, 0), y = ReadFloat(p, 1), z = ReadFloat(p, 2);
        // Each component takes one row across the four columns: x uses m[0], m[4], m[8] and the
        // translation m[12].
        for (int row = 0; row < 3; ++row)
            WriteFloat(out++, m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row]);
        if (normal.IsValid())
        {
            const uint8_t* at = normal.pointer + size_t(v) * normal.stride;
            const float nx = ReadFloat(at, 0), ny = ReadFloat(at, 1), nz = ReadFloat(at, 2);
            for (int row = 0; row < 3; ++row)
                WriteFloat(out++, n[row] * nx + n[3 + row] * ny + n[6 + row] * nz);
        }
        if (color.IsValid())
            std::memcpy(out++, color.pointer + size_t(v) * color.stride, 4);
        if (uv0.IsValid())
        {
            std::memcpy(out, uv0.pointer + size_t(v) * uv0.stride, 8);
            out += 2;
        }
        if (uv1.IsValid())
        {
            std::memcpy(out, uv1.pointer + size_t(v) * uv1.stride, 8);
            out += 2;
        }
        if (tangent.IsValid())
        {
            const uint8_t* at = tangent.pointer + size_t(v) * tangent.stride;
            const float tx = ReadFloat(at, 0), ty = ReadFloat(at, 1), tz = ReadFloat(at, 2);
            for (int row = 0; row < 3; ++row)
                WriteFloat(out++, n[row] * tx + n[3 + row] * ty + n[6 + row] * tz);
            // The fourth tangent float is copied bit for bit, as the kernels keep it.
            std::memcpy(out++, at + 12, 4);
        }
    }
}

// SSE2 skinning kernels and their generic routines. One template per bone
// count, over the layout; the blended matrix is built once per vertex and
// applied to every channel. Each vertex's source channels are all loaded
// before anything of it is stored, and the last channel of a vertex is
// stored with exactly its bytes, so nothing is written past the last vertex.
#include "Runtime/Meshes/SkinningKernels.h"

#include <cstring>
#include <emmintrin.h>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/SkinJobRecord.h"

namespace
{
// Moves vertices by their bone matrices, with SSE2 for packed layouts or with scalar code for the
// strides and offsets in a SkinJobRecord. On the vector path Columns, Weighted and AddWeighted
// build a vertex's matrix and SkinOne applies it; BlendScalar and TransformScalar do the same on
// the scalar path. Influences run in step with the vertices, one entry each: a bare index for one
// bone, a struct of weights and indices for more. Bone indices are not checked here, so the caller
// must have made sure they fit the matrix array.
#define VORNA_KERNEL_INLINE inline __attribute__((always_inline))

// In bytes, so it reaches further in small vertices: about 21 vertices ahead at 12 bytes each,
// about 10 at 24.
constexpr int kPrefetchDistance = 256;

// Copies one lane into all four. The lane is a template argument because the shuffle takes its
// selector as a compile-time constant.
template <int kLane>
VORNA_KERNEL_INLINE __m128 Lane(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

// A matrix as four columns: c0 to c2 turn and scale, c3 is the translation.
struct Blended
{
    __m128 c0, c1, c2, c3;
};

// These are aligned loads, here and in the weighted versions: a matrix that is not on a 16-byte
// boundary would fault.
VORNA_KERNEL_INLINE Blended Columns(const Matrix4x4f& m)
{
    return {_mm_load_ps(m.m_Data + 0), _mm_load_ps(m.m_Data + 4), _mm_load_ps(m.m_Data + 8),
            _mm_load_ps(m.m_Data + 12)};
}

// acc + w · m, column by column.
VORNA_KERNEL_INLINE Blended AddWeighted(const Blended& acc, __m128 w, const Matrix4x4f& m)
{
    return {_mm_add_ps(acc.c0, _mm_mul_ps(w, _mm_load_ps(m.m_Data + 0))),
            _mm_add_ps(acc.c1, _mm_mul_ps(w, _mm_load_ps(m.m_Data + 4))),
            _mm_add_ps(acc.c2, _mm_mul_ps(w, _mm_load_ps(m.m_Data + 8))),
            _mm_add_ps(acc.c3, _mm_mul_ps(w, _mm_load_ps(m.m_Data + 12)))};
}

// Starts the sum with the first bone, which saves adding to zero. Weights are used as they are,
// without normalizing: translations 4 and 8 with weights 0.75 and 0.25 give 3 + 2 = 5.
VORNA_KERNEL_INLINE Blended Weighted(__m128 w, const Matrix4x4f& m)
{
    return {_mm_mul_ps(w, _mm_load_ps(m.m_Data + 0)), _mm_mul_ps(w, _mm_load_ps(m.m_Data + 4)),
            _mm_mul_ps(w, _mm_load_ps(m.m_Data + 8)), _mm_mul_ps(w, _mm_load_ps(m.m_Data + 12))};
}

// Unaligned, because channels start at offsets such as 12 that are not multiples of 16.
VORNA_KERNEL_INLINE __m128 Load4(const uint8_t* at)
{
    return _mm_loadu_ps(reinterpret_cast<const float*>(at));
}

// x, y, z, 0 without touching the 4 bytes after z.
VORNA_KERNEL_INLINE __m128 Load3(const uint8_t* at)
{
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
    return _mm_movelh_ps(xy, _mm_load_ss(reinterpret_cast<const float*>(at + 8)));
}

VORNA_KERNEL_INLINE void Store4(uint8_t* at, __m128 v)
{
    _mm_storeu_ps(reinterpret_cast<float*>(at), v);
}

// Writes exactly 12 bytes: x and y as one 8-byte store, then z, which the shuffle brings down to
// the lowest lane.
VORNA_KERNEL_INLINE void Store3(uint8_t* at, __m128 v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_castps_si128(v));
    _mm_store_ss(reinterpret_cast<float*>(at + 8), _mm_movehl_ps(v, v));
}

// Uses only the first three lanes of v. Whatever Load4 picked up in the fourth, such as part of
// the next channel, has no effect on the result.
VORNA_KERNEL_INLINE __m128 Rotate(const Blended& m, __m128 v)
{
    __m128 sum = _mm_mul_ps(m.c0, Lane<0>(v));
    sum = _mm_add_ps(sum, _mm_mul_ps(m.c1, Lane<1>(v)));
    return _mm_add_ps(sum, _mm_mul_ps(m.c2, Lane<2>(v)));
}

// Transforms one vertex of the layout from source to destination.
template <SkinVertexLayout kLayout>
VORNA_KERNEL_INLINE void SkinOne(const Blended& m, const uint8_t* source, uint8_t* destination)
{
    if constexpr (kLayout == kSkinLayoutP)
    {
        // Position is the last channel here, so it is read and written with exactly 12 bytes.
        Store3(destination, _mm_add_ps(Rotate(m, Load3(source)), m.c3));
    }
    else if constexpr (kLayout == kSkinLayoutPN)
    {
        const __m128 p = Load4(source);  // the fourth lane is the normal's x
        // Twelve bytes and no more, because on the last vertex nothing has to follow the normal.
        // It is loaded before the position is stored, as that store overwrites bytes 12 to 15, the
        // normal's x, when skinning in place.
        const __m128 n = Load3(source + 12);
        Store4(destination, _mm_add_ps(Rotate(m, p), m.c3));
        Store3(destination + 12, Rotate(m, n));
    }
    else
    {
        const __m128 p = Load4(source);
        const __m128 n = Load4(source + 12);  // the fourth lane is the tangent's x
        const __m128 t = Load4(source + 24);
        // The mask takes x, y and z from the rotated tangent and the fourth value from the source.
        // That value usually holds the sign of the bitangent and must not be transformed.
        const __m128 keepXYZ = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
        // Each 16-byte store runs into the next channel, which is stored after it.
        Store4(destination, _mm_add_ps(Rotate(m, p), m.c3));
        // Normals and tangents leave out c3, since directions do not move with a translation.
        // Their length is not restored afterwards.
        Store4(destination + 12, Rotate(m, n));
        Store4(destination + 24, _mm_or_ps(_mm_and_ps(keepXYZ, Rotate(m, t)), _mm_andnot_ps(keepXYZ, t)));
    }
}

VORNA_KERNEL_INLINE void Prefetch(const void* at)
{
    // A prefetch is only a hint and does not fault, so the kernels may pass addresses beyond the
    // end of their arrays.
    _mm_prefetch(static_cast<const char*>(at), _MM_HINT_T0);
}

// --- Generic ---

float Read(const uint8_t* at, int index)
{
    // The copy through memcpy allows any alignment and avoids reading bytes through a float
    // pointer.
    float value;
    std::memcpy(&value, at + index * 4, 4);
    return value;
}

void Write(uint8_t* at, int index, float value)
{
    std::memcpy(at + index * 4, &value, 4);
}

// Column by column, like m_Data: row r of column c is at c * 4 + r, so the translation is at 12 to
// 14.
struct ScalarMatrix
{
    float m[16];
};

// Builds the matrix of one vertex. kBones also selects how the influence array is read, so it must
// match the bonesPerVertex that the record was filled with.
template <int kBones>
ScalarMatrix BlendScalar(const SkinJobRecord& record, int vertex)
{
    ScalarMatrix out;
    if constexpr (kBones == 1)
    {
        // One bone per vertex has no weight: the entry is the index itself and the matrix is taken
        // over whole.
        const int32_t index = static_cast<const int32_t*>(record.influences)[vertex];
        std::memcpy(out.m, record.boneMatrices[index].m_Data, sizeof(out.m));
    }
    else
    {
        float weights[kBones];
        int32_t indices[kBones];
        if constexpr (kBones == 2)
        {
            const BoneInfluence2& influence = static_cast<const BoneInfluence2*>(record.influences)[vertex];
            std::memcpy(weights, influence.weight, sizeof(weights));
            std::memcpy(indices, influence.boneIndex, sizeof(indices));
        }
        else
        {
            const BoneInfluence& influence = static_cast<const BoneInfluence*>(record.influences)[vertex];
            std::memcpy(weights, influence.weight, sizeof(weights));
            std::memcpy(indices, influence.boneIndex, sizeof(indices));
        }
        // Each element is the weighted sum over the bones. Every index is used even when its
        // weight is zero, so unused slots must hold a valid index too.
        for (int e = 0; e < 16; ++e)
        {
            float sum = weights[0] * record.boneMatrices[indices[0]].m_Data[e];
            for (int k = 1; k < kBones; ++k)
                sum += weights[k] * record.boneMatrices[indices[k]].m_Data[e];
            out.m[e] = sum;
        }
    }
    return out;
}

// Reads x, y and z before writing, so source and destination may be the same. Row 1, for example,
// takes elements 1, 5 and 9, plus 13 if translate is set. That flag is for positions only. A
// fourth component is not touched.
void TransformScalar(const ScalarMatrix& m, const uint8_t* source, uint8_t* destination, bool translate)
{
    const float x = Read(source, 0), y = Read(source, 1), z = Read(source, 2);
    for (int row = 0; row < 3; ++row)
    {
        float value = m.m[row] * x + m.m[4 + row] * y + m.m[8 + row] * z;
        if (translate)
            value += m.m[12 + row];
        Write(destination, row, value);
    }
}
}  // namespace

// The end pointer lies one stride past the last vertex, and an empty range does nothing. With
// three 12-byte vertices, end is 36 bytes in: at the third, 24 + 12 is not below 36, so the matrix
// prefetch stays on the current index.
template <SkinVertexLayout kLayout>
void SkinVertices1Bone(const Matrix4x4f* bones, const uint8_t* source, const uint8_t* end, const void* influences,
                       uint8_t* destination)
{
    constexpr int kStride = SkinLayoutStride(kLayout);
    const int32_t* index = static_cast<const int32_t*>(influences);
    for (; source < end; source += kStride, destination += kStride, ++index)
    {
        Prefetch(source + kPrefetchDistance);
        // The next vertex's matrix, while this one is transformed; the
        // last vertex warms its own again rather than read past the array.
        Prefetch(&bones[index[source + kStride < end ? 1 : 0]]);
        SkinOne<kLayout>(Columns(bones[*index]), source, destination);
    }
}

// Blends two matrices for every vertex, with no shortcut for a zero weight, so both indices must
// be valid.
template <SkinVertexLayout kLayout>
void SkinVertices2Bones(const Matrix4x4f* bones, const uint8_t* source, const uint8_t* end, const void* influences,
                        uint8_t* destination)
{
    constexpr int kStride = SkinLayoutStride(kLayout);
    const BoneInfluence2* influence = static_cast<const BoneInfluence2*>(influences);
    for (; source < end; source += kStride, destination += kStride, ++influence)
    {
        Prefetch(source + kPrefetchDistance);
        const __m128 w0 = _mm_set1_ps(influence->weight[0]);
        const __m128 w1 = _mm_set1_ps(influence->weight[1]);
        const Blended m =
            AddWeighted(Weighted(w0, bones[influence->boneIndex[0]]), w1, bones[influence->boneIndex[1]]);
        SkinOne<kLayout>(m, source, destination);
    }
}

// Same scheme with four bones. The loop has no branch on the weights, which keeps the cost per
// vertex constant but requires all four indices to be valid.
template <SkinVertexLayout kLayout>
void SkinVertices4Bones(const Matrix4x4f* bones, const uint8_t* source, const uint8_t* end, const void* influences,
                        uint8_t* destination)
{
    constexpr int kStride = SkinLayoutStride(kLayout);
    const BoneInfluence* influence = static_cast<const BoneInfluence*>(influences);
    for (; source < end; source += kStride, destination += kStride, ++influence)
    {
        Prefetch(source + kPrefetchDistance);
        Prefetch(reinterpret_cast<const uint8_t*>(influence) + kPrefetchDistance);
        // All four weights come in with one unaligned load, and Lane then spreads each across a
        // register of its own.
        const __m128 w = _mm_loadu_ps(influence->weight);
        Blended m = Weighted(Lane<0>(w), bones[influence->boneIndex[0]]);
        m = AddWeighted(m, Lane<1>(w), bones[influence->boneIndex[1]]);
        m = AddWeighted(m, Lane<2>(w), bones[influence->boneIndex[2]]);
        m = AddWeighted(m, Lane<3>(w), bones[influence->boneIndex[3]]);
        SkinOne<kLayout>(m, source, destination);
    }
}

// The fallback for any stride and channel offsets, with the position at the start of the vertex.
// kChannels says which channels are skinned, while the record says where they lie.
template <int kBones, SkinVertexLayout kChannels>
void SkinVerticesGeneric(const SkinJobRecord& record)
{
    const uint8_t* source = static_cast<const uint8_t*>(record.source);
    uint8_t* destination = static_cast<uint8_t*>(record.destination);
    for (int v = 0; v < record.vertexCount; ++v)
    {
        // Widened before multiplying, so that large meshes do not overflow an int: 60 million
        // vertices of 40 bytes are 2.4 billion bytes.
        const uint8_t* from = source + size_t(v) * size_t(record.sourceStride);
        uint8_t* to = destination + size_t(v) * size_t(record.destinationStride);
        const ScalarMatrix m = BlendScalar<kBones>(record, v);
        // Every channel is read before any is written, so a destination
        // that is the source still works.
        float normal[3] = {};
        float tangent[4] = {};
        if constexpr (kChannels != kSkinLayoutP)
            std::memcpy(normal, from + record.normalOffset, sizeof(normal));
        // Tested at run time, not by layout, because a mesh can have tangents although only its
        // positions are skinned.
        if (record.hasTangents)
            std::memcpy(tangent, from + record.tangentOffset, sizeof(tangent));
        TransformScalar(m, from, to, true);
        if constexpr (kChannels != kSkinLayoutP)
            TransformScalar(m, reinterpret_cast<const uint8_t*>(normal), to + record.normalOffset, false);
        if constexpr (kChannels == kSkinLayoutPNT)
        {
            TransformScalar(m, reinterpret_cast<const uint8_t*>(tangent), to + record.tangentOffset, false);
            // TransformScalar writes three floats, so the tangent's fourth value is carried over
            // unchanged here.
            std::memcpy(to + record.tangentOffset + 12, &tangent[3], 4);
        }
        else if (record.hasTangents && kChannels == kSkinLayoutP)
        {
            // Tangents without normals are not skinned, but the destination
            // (often a freshly mapped buffer) must not keep garbage there.
            std::memcpy(to + record.tangentOffset, tangent, sizeof(tangent));
        }
    }
}

// The templates are defined in this source file, so other files can link only to the combinations
// instantiated here: three layouts with one, two or four bones. A new layout needs its own line
// below.
#define VORNA_INSTANTIATE_SKIN_KERNELS(Layout)                                                                   \
    template void SkinVertices1Bone<Layout>(const Matrix4x4f*, const uint8_t*, const uint8_t*, const void*,   \
                                            uint8_t*);                                                        \
    template void SkinVertices2Bones<Layout>(const Matrix4x4f*, const uint8_t*, const uint8_t*, const void*,  \
                                             uint8_t*);                                                       \
    template void SkinVertices4Bones<Layout>(const Matrix4x4f*, const uint8_t*, const uint8_t*, const void*,  \
                                             uint8_t*);                                                       \
    template void SkinVerticesGeneric<1, Layout>(const SkinJobRecord&);                                       \
    template void SkinVerticesGeneric<2, Layout>(const SkinJobRecord&);                                       \
    template void SkinVerticesGeneric<4, Layout>(const SkinJobRecord&)
VORNA_INSTANTIATE_SKIN_KERNELS(kSkinLayoutP);
VORNA_INSTANTIATE_SKIN_KERNELS(kSkinLayoutPN);
VORNA_INSTANTIATE_SKIN_KERNELS(kSkinLayoutPNT);

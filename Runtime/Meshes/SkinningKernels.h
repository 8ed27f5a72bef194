#pragma once
// The CPU skinning kernels. Per vertex the bone matrices are blended by the
// vertex's weights as given (not normalised; a 1-bone vertex takes its
// matrix unweighted), M = Σ w_k · bones[b_k], then
//   position' = c0·x + c1·y + c2·z + c3
//   normal'   = c0·nx + c1·ny + c2·nz          (not renormalised)
//   tangent'  = (c0·tx + c1·ty + c2·tz, tw)    (the handedness copied)
// with c0..c3 the columns of M, summed left to right.
//
// The vector kernels take the packed layouts only, alike in source and
// destination, and write exactly (end - source) / stride vertices.
#include <cstdint>

struct Matrix4x4f;
struct SkinJobRecord;

enum SkinVertexLayout
{
    kSkinLayoutP = 0,    // position: 12 bytes a vertex
    kSkinLayoutPN = 1,   // position, normal: 24
    kSkinLayoutPNT = 2,  // position, normal, tangent: 40
};

/// The stride of a packed layout.
constexpr int SkinLayoutStride(SkinVertexLayout layout)
{
    return layout == kSkinLayoutP ? 12 : layout == kSkinLayoutPN ? 24 : 40;
}

// Bone matrices 16-byte aligned; influences: int32_t indices (1 bone),
// BoneInfluence2 (2 bones), BoneInfluence (4 bones).
template <SkinVertexLayout kLayout>
void SkinVertices1Bone(const Matrix4x4f* bones, const uint8_t* source, const uint8_t* end, const void* influences,
                       uint8_t* destination);
template <SkinVertexLayout kLayout>
void SkinVertices2Bones(const Matrix4x4f* bones, const uint8_t* source, const uint8_t* end, const void* influences,
                        uint8_t* destination);
template <SkinVertexLayout kLayout>
void SkinVertices4Bones(const Matrix4x4f* bones, const uint8_t* source, const uint8_t* end, const void* influences,
                        uint8_t* destination);

/// Any stride and channel offsets, from the record; kBones 1, 2 or 4. With
/// normals, tangents are skinned when the record has them; without normals
/// only positions are skinned and tangents, when present, copied as they are.
template <int kBones, SkinVertexLayout kChannels>
void SkinVerticesGeneric(const SkinJobRecord& record);

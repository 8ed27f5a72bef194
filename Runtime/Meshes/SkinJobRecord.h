#pragma once
// The records of CPU skinning: one SkinJobRecord per deformed renderer
// (handed to the device's skinning batch), one SkinMatrixJobRecord per
// Animator skin-matrix job, and the bone influence forms the kernels read.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/BoneInfluence.h"

struct BlendShapeData;
struct GpuSkinningInfo;

/// One deformation. Zero it with InitSkinJobRecord before filling it.
struct SkinJobRecord
{
    int32_t bonesPerVertex;  // 1, 2 or 4; any other value skins nothing
    /// 4: BoneInfluence (16-byte aligned); 2: BoneInfluence2 (8-byte aligned);
    /// 1: int32_t bone indices. Null when not skinned. Indices must lie below
    /// boneCount: the kernels do not check them.
    const void* influences;
    int32_t boneCount;
    const void* source;  // first source vertex: position at byte 0
    void* destination;   // first destination vertex, laid out as the source
    int32_t sourceStride;
    int32_t destinationStride;
    int32_t normalOffset;   // bytes into a vertex
    int32_t tangentOffset;  // bytes into a vertex
    bool hasNormals;
    bool hasTangents;
    int32_t vertexCount;
    void* block;               // bone matrices and weights; ReleaseSkinJobBuffers frees it
    Matrix4x4f* boneMatrices;  // boneCount matrices inside the block, 16-byte aligned
    float* blendWeights;       // activeWeightCount weights inside the block
    int32_t activeWeightCount;  // weights of blend-shape channels 0 to count - 1
    const BlendShapeData* blendShapeData;
    bool skinOnGpu;  // the CPU code ignores both
    GpuSkinningInfo* gpuSkinningInfo;
};

/// One Animator skin-matrix job: output[i] = root × pose of node
/// skeletonIndices[i] × bindPoses[i]. The pose's type is the animation
/// module's.
struct SkinMatrixJobRecord
{
    const void* skeletonPose;
    const uint16_t* skeletonIndices;
    Matrix4x4f rootMatrix;
    int32_t boneCount;
    const float* bindPoses;  // boneCount matrices of 16 floats, or null
    Matrix4x4f* output;      // the matching SkinJobRecord's bone matrices
};

void InitSkinJobRecord(SkinJobRecord& record);
/// One block under "Skinning", 64-byte aligned, for the bone matrices
/// (bone count × 64 bytes) and then the weights (active weight count × 4);
/// none when both counts are 0. False when memory runs out.
bool AllocateSkinJobBuffers(SkinJobRecord& record);
/// Releases the block, if any, and forgets the pointers into it.
void ReleaseSkinJobBuffers(SkinJobRecord& record);

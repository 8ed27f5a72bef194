#pragma once
// The work the device's batching and CPU skinning hand to the mesh code,
// which lives in a library above the device: the skinning kernel run as a
// job, the clean-up after it, the copies of a mesh's indices into a batch,
// and the transforms of a mesh's or a sprite's vertices into a chunk. The mesh library installs its routines at start-up; tests
// install stand-ins. Every routine left null has the device's own default.
#include <cstdint>

#include "Runtime/Math/Color.h"

struct Matrix4x4f;
struct VertexBufferData;

/// One CPU skinning job as the mesh code describes it. The device copies the
/// record, and only ever sets outVertices (from GPU-skinning info that
/// provides a destination); the rest is the mesh code's own.
struct SkinMeshInfo
{
    const void* inVertices = nullptr;
    void* outVertices = nullptr;
    int vertexCount = 0;
    void* userData = nullptr;
};

/// Where a GPU-skinned mesh's vertices go. The GL ES device makes none
/// (CreateGpuSkinningInfo answers null), so every mesh skins on the CPU.
struct GpuSkinningInfo
{
    virtual ~GpuSkinningInfo() = default;
    /// The destination of the skinned vertices; null when it cannot be had.
    virtual void* AcquireDestination() = 0;
    /// Gives back what AcquireDestination handed out.
    virtual void ReleaseDestination() = 0;
};

/// The skinning kernel; runs on a job-scheduler worker, touching only its
/// own record and output. Default: nothing.
using SkinningJobFunction = void (*)(SkinMeshInfo& job);
/// Runs on the main thread after the job (or instead of it when it never
/// ran). Default: nothing.
using ReleaseSkinningJobFunction = void (*)(SkinMeshInfo& job);
/// Appends one mesh's indices at destination, which has room for room
/// indices; a strip becomes a triangle list. Answers the count written.
/// Default: lists are copied, strips turned into lists without their
/// degenerate triangles.
using BatchAppendIndicesFunction = uint32_t (*)(uint16_t* destination, uint32_t room, const uint16_t* indices,
                                                uint32_t count, bool isStrip);

/// Copies count indices into a static batch's chunk, each minus firstVertex
/// plus chunkFirstVertex (the mesh's place in the chunk); a strip becomes a
/// list. Answers the count written, at most room. Default: lists and strips
/// as for BatchAppendIndicesFunction, rebased.
using BatchCopyIndicesFunction = uint32_t (*)(uint16_t* destination, uint32_t room, const uint16_t* indices,
                                              uint32_t count, bool isStrip, uint32_t firstVertex,
                                              uint32_t chunkFirstVertex);
/// Copies vertexCount vertices of sourceStride bytes into the chunk's layout
/// of destStride bytes (channelMask: the chunk's channels). Default: each
/// vertex's first min(sourceStride, destStride) bytes.
using BatchCopyVerticesFunction = void (*)(uint8_t* destination, uint32_t destStride, const uint8_t* source,
                                           uint32_t sourceStride, uint32_t vertexCount, uint32_t channelMask);

/// Writes vertexCount vertices [firstVertex, firstVertex + vertexCount) of
/// vertices, transformed by matrix, packed in the chunk's layout of
/// channelMask (the channels in channel order). Answers the count written.
/// Default: the chunk's bytes for them are zeroed.
using BatchTransformVerticesFunction = uint32_t (*)(uint8_t* destination, const Matrix4x4f& matrix,
                                                    const VertexBufferData& vertices, uint32_t firstVertex,
                                                    uint32_t vertexCount, uint32_t channelMask);

/// A sprite's vertices are 20 bytes (position, texture coordinate); in the
/// chunk they take 24 (position, colour, texture coordinate: the channels of
/// kSpriteBatchChannelMask).
inline constexpr uint32_t kSpriteSourceVertexBytes = 20;
inline constexpr uint32_t kSpriteBatchVertexBytes = 24;
inline constexpr uint32_t kSpriteBatchChannelMask = 13;

/// Writes one sprite into the chunk: its vertexCount vertices at
/// spriteVertices, transformed by matrix (null: as they are) and given
/// color, at vertexDestination, and its indexCount indices plus baseVertex
/// at indexDestination. Default: the vertices zeroed, the indices rebased.
using BatchTransformSpriteFunction = void (*)(uint8_t* vertexDestination, uint16_t* indexDestination,
                                              const Matrix4x4f* matrix, const void* spriteVertices,
                                              uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                              ColorRGBA32 color, uint32_t baseVertex);

struct BatchingRoutines
{
    SkinningJobFunction skinningJob = nullptr;
    ReleaseSkinningJobFunction releaseSkinningJob = nullptr;
    BatchAppendIndicesFunction appendIndices = nullptr;
    BatchCopyIndicesFunction copyIndices = nullptr;
    BatchCopyVerticesFunction copyVertices = nullptr;
    BatchTransformVerticesFunction transformVertices = nullptr;
    BatchTransformSpriteFunction transformSprite = nullptr;
};

/// Installs the routines (copied); a default-made record removes them.
void InstallBatchingRoutines(const BatchingRoutines& routines);
const BatchingRoutines& GetBatchingRoutines();

/// The dynamic batch's index buffer holds this many 16-bit indices; a mesh
/// whose indices would pass it is refused.
inline constexpr uint32_t kDynamicBatchMaxIndices = 49152;

/// The indices a mesh of count indices adds to a triangle-list batch at most.
inline uint32_t BatchIndexCountBound(uint32_t count, bool isStrip)
{
    return isStrip ? (count >= 3 ? (count - 2) * 3 : 0) : count;
}

/*
 * Turns a mesh's source vertices into deformed ones: the blend shapes' deltas are added to a
 * scratch copy first, and the bone kernels then read that copy and write the destination.
 * DeformSkinnedMesh runs this chain and drops the stages a record has no use for. The packed
 * vector kernels are tried first, and the generic routines take the records they refuse. The
 * device reaches the same chain through two installed callbacks, one that deforms and one that
 * releases. A record's matrices and weights share one block, so its counts must be set before
 * AllocateSkinJobBuffers, and the block must last until the job has run.
 */
#include "Runtime/Meshes/CpuSkinning.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/BlendShapeData.h"
#include "Runtime/Meshes/SkinJobRecord.h"
#include "Runtime/Meshes/SkinningKernels.h"

namespace
{
// Serves for two quantities: a channel's own weight, and the share of a frame worked out from it.
// Anything at or below it costs no pass over the deltas.
constexpr float kMinBlendWeight = 0.0001f;
constexpr int kSkinBlockAlignment = 64;

// Negative counts or strides become 0 before the cast, since as size_t they would turn into huge
// sizes. Widening before the multiplication keeps large meshes from overflowing int.
size_t VertexBytes(const SkinJobRecord& record)
{
    return size_t(std::max(record.vertexCount, 0)) * size_t(std::max(record.sourceStride, 0));
}

// Goes through memcpy because the address is a byte offset into a vertex, with no float object or
// alignment promised there.
void AddVector(uint8_t* at, const Vector3f& delta, float weight)
{
    float value[3];
    std::memcpy(value, at, sizeof(value));
    value[0] += weight * delta.x;
    value[1] += weight * delta.y;
    value[2] += weight * delta.z;
    std::memcpy(at, value, sizeof(value));
}

/// The three delta forms: positions; positions and normals; positions,
/// normals and tangents (tangent w is left as it is).
template <bool kNormals, bool kTangents>
void AddBlendShapeDeltas(const BlendShapeVertex* deltas, uint32_t count, float weight, const SkinJobRecord& record,
                         uint8_t* destination)
{
    const uint32_t vertexCount = uint32_t(std::max(record.vertexCount, 0));
    for (uint32_t i = 0; i < count; ++i)
    {
        const BlendShapeVertex& delta = deltas[i];
        if (delta.index >= vertexCount)
            continue;  // a damaged shape must not write outside the vertices
        // Deltas are sparse: each names its vertex, so untouched vertices keep the bytes
        // ApplyBlendShapes copied from the source. With a stride of 24, index 3 lands at byte 72.
        uint8_t* vertex = destination + size_t(delta.index) * size_t(record.sourceStride);
        AddVector(vertex, delta.vertex, weight);
        if constexpr (kNormals)
            AddVector(vertex + record.normalOffset, delta.normal, weight);
        if constexpr (kTangents)
            AddVector(vertex + record.tangentOffset, delta.tangent, weight);
    }
}

// Warms the cache in 32-byte steps before a job's kernel runs.
void Touch(const void* begin, size_t bytes)
{
    // A prefetch is only a hint and changes no data, so the step and the callers' byte limits
    // affect speed, not results.
    const char* at = static_cast<const char*>(begin);
    for (size_t offset = 0; offset < bytes; offset += 32)
        __builtin_prefetch(at + offset);
}

// The kernels are templates on the layout, so the run-time layout is turned into a compile-time
// one here. kBones other than 1 or 2 takes the four-bone branch, and a layout other than P or PN
// takes PNT.
template <int kBones>
void RunKernel(SkinJobRecord& record, SkinVertexLayout layout)
{
    const uint8_t* source = static_cast<const uint8_t*>(record.source);
    const uint8_t* end = source + VertexBytes(record);
    uint8_t* destination = static_cast<uint8_t*>(record.destination);
    // A generic lambda, so that each kernel instantiation can be passed with one shared argument
    // list. The kernels get a source range and no strides, which is why SkinMeshJob checks the
    // strides beforehand.
    auto run = [&](auto kernel) { kernel(record.boneMatrices, source, end, record.influences, destination); };
    if constexpr (kBones == 1)
    {
        if (layout == kSkinLayoutP) run(&SkinVertices1Bone<kSkinLayoutP>);
        else if (layout == kSkinLayoutPN) run(&SkinVertices1Bone<kSkinLayoutPN>);
        else run(&SkinVertices1Bone<kSkinLayoutPNT>);
    }
    else if constexpr (kBones == 2)
    {
        if (layout == kSkinLayoutP) run(&SkinVertices2Bones<kSkinLayoutP>);
        else if (layout == kSkinLayoutPN) run(&SkinVertices2Bones<kSkinLayoutPN>);
        else run(&SkinVertices2Bones<kSkinLayoutPNT>);
    }
    else
    {
        if (layout == kSkinLayoutP) run(&SkinVertices4Bones<kSkinLayoutP>);
        else if (layout == kSkinLayoutPN) run(&SkinVertices4Bones<kSkinLayoutPN>);
        else run(&SkinVertices4Bones<kSkinLayoutPNT>);
    }
}

// Normals are tested first, so a record with tangents but no normals, which SkinMeshJob turns
// down, runs the position-only form.
template <int kBones>
void RunGeneric(SkinJobRecord& record)
{
    if (!record.hasNormals)
        SkinVerticesGeneric<kBones, kSkinLayoutP>(record);
    else if (record.hasTangents)
        SkinVerticesGeneric<kBones, kSkinLayoutPNT>(record);
    else
        SkinVerticesGeneric<kBones, kSkinLayoutPN>(record);
}

void RunDeviceSkinningJob(SkinMeshInfo& job)
{
    auto* original = static_cast<SkinJobRecord*>(job.userData);
    if (original == nullptr)
        return;
    // The job works on its own copy; the record itself stays for the
    // clean-up, which releases its block.
    SkinJobRecord record = *original;
    // The device's output address wins over the record's own; without one the record's destination
    // stands.
    if (job.outVertices != nullptr)
        record.destination = job.outVertices;
    DeformSkinnedMesh(record);
}

// Works on the record itself, not on the job's copy, so the pointers cleared after the release are
// the ones its owner sees.
void ReleaseDeviceSkinningJob(SkinMeshInfo& job)
{
    if (auto* record = static_cast<SkinJobRecord*>(job.userData))
        ReleaseSkinJobBuffers(*record);
}
}  // namespace

void InitSkinJobRecord(SkinJobRecord& record)
{
    record = SkinJobRecord{};
}

// Carves one allocation into the matrices followed by the weights; the matrices come first to get
// the block's 64-byte alignment. With 64-byte matrices, 2 bones and 3 weights need 2 * 64 + 3 * 4
// = 140 bytes, and the weights start at byte 128. The contents are left for the caller to fill.
// True with no block when both counts are zero or less; on failure the record's pointers stay as
// they were.
bool AllocateSkinJobBuffers(SkinJobRecord& record)
{
    const size_t boneBytes = size_t(std::max(record.boneCount, 0)) * sizeof(Matrix4x4f);
    const size_t size = size_t(std::max(record.activeWeightCount, 0)) * sizeof(float) + boneBytes;
    if (size == 0)
        return true;
    auto* block = static_cast<uint8_t*>(
        GetMemoryManager().AllocateMemory(size, kSkinBlockAlignment, kMemSkinning, 0, __FILE__, __LINE__));
    if (block == nullptr)
        return false;
    record.block = block;
    record.boneMatrices = record.boneCount > 0 ? reinterpret_cast<Matrix4x4f*>(block) : nullptr;
    record.blendWeights = record.activeWeightCount > 0 ? reinterpret_cast<float*>(block + boneBytes) : nullptr;
    return true;
}

// The two inner pointers lie inside the block, so they are cleared with it and not freed
// separately. A second call finds a null block and frees nothing.
void ReleaseSkinJobBuffers(SkinJobRecord& record)
{
    if (record.block != nullptr)
        GetMemoryManager().FreeMemory(record.block, kMemSkinning);
    record.block = nullptr;
    record.boneMatrices = nullptr;
    record.blendWeights = nullptr;
}

void ApplyBlendShapeFrame(const MeshBlendShape& shape, const BlendShapeData& data, float weight,
                          const SkinJobRecord& record, uint8_t* destination)
{
    // Written as a negated comparison so that a NaN weight is refused too. Negative weights end
    // here as well, which the frame interpolation in ApplyBlendShapes relies on.
    if (!(weight > kMinBlendWeight))
        return;
    weight = std::min(weight, 1.0f);
    // Compares the count with the room left after firstVertex, as adding the two could wrap. With
    // 100 deltas, a first of 90 and a count of 20 exceed the 10 left, and the frame is skipped.
    if (shape.firstVertex > data.vertices.size() || shape.vertexCount > data.vertices.size() - shape.firstVertex)
        return;
    const BlendShapeVertex* deltas = data.vertices.data() + shape.firstVertex;
    // A stream is changed only when both the mesh and the shape have it. Tangent deltas also need
    // normals on both sides; otherwise they are dropped.
    if (record.hasNormals && shape.hasNormals && record.hasTangents && shape.hasTangents)
        AddBlendShapeDeltas<true, true>(deltas, shape.vertexCount, weight, record, destination);
    else if (record.hasNormals && shape.hasNormals)
        AddBlendShapeDeltas<true, false>(deltas, shape.vertexCount, weight, record, destination);
    else
        AddBlendShapeDeltas<false, false>(deltas, shape.vertexCount, weight, record, destination);
}

void ApplyBlendShapes(const SkinJobRecord& record, uint8_t* destination)
{
    const size_t bytes = VertexBytes(record);
    // The copy comes before any early return, so the destination holds the complete source
    // vertices even when no shape is active.
    if (bytes != 0)
        std::memcpy(destination, record.source, bytes);
    const BlendShapeData* data = record.blendShapeData;
    if (data == nullptr || record.blendWeights == nullptr)
        return;
    // The lower of the two counts, so neither the weights nor the channels are read past their
    // end.
    const size_t channelCount = std::min(size_t(std::max(record.activeWeightCount, 0)), data->channels.size());
    for (size_t c = 0; c < channelCount; ++c)
    {
        const float w = record.blendWeights[c];
        if (!(w > kMinBlendWeight))
            continue;
        const MeshBlendShapeChannel& channel = data->channels[c];
        // A channel whose frames lie outside the arrays adds nothing.
        if (channel.frameCount <= 0 || channel.frameIndex < 0 ||
            size_t(channel.frameIndex) + size_t(channel.frameCount) > data->shapes.size() ||
            size_t(channel.frameIndex) + size_t(channel.frameCount) > data->fullWeights.size())
            continue;
        const int frameCount = channel.frameCount;
        const float* fullWeights = data->fullWeights.data() + channel.frameIndex;
        const MeshBlendShape* shapes = data->shapes.data() + channel.frameIndex;
        // Below the first frame the shape fades in from the undeformed mesh: with a first full
        // weight of 50, w = 20 applies that frame at 0.4. A single frame has no neighbour to blend
        // with and takes this path for larger weights too.
        if (w < fullWeights[0] || frameCount == 1)
        {
            ApplyBlendShapeFrame(shapes[0], *data, w / fullWeights[0], record, destination);
            continue;
        }
        // The first frame whose full weight reaches w; past the last, the
        // last one (applied in full, its weight clamped).
        int k = frameCount - 1;
        for (int f = 1; f < frameCount; ++f)
            if (fullWeights[f] >= w)
            {
                k = f;
                break;
            }
        // With full weights 50 and 100, w = 75 gives t = 0.5, half of each frame. At w = 120, t is
        // 1.4: the earlier frame's share of -0.4 is refused and the last one's is clamped to 1.
        const float t = (w - fullWeights[k - 1]) / (fullWeights[k] - fullWeights[k - 1]);
        ApplyBlendShapeFrame(shapes[k - 1], *data, 1.0f - t, record, destination);
        ApplyBlendShapeFrame(shapes[k], *data, t, record, destination);
    }
}

bool SkinMeshJob(SkinJobRecord& record)
{
    if (record.hasTangents && !record.hasNormals)
        return false;
    // Tangents imply normals from here on, because the check above has turned away the other case.
    const SkinVertexLayout layout = record.hasTangents ? kSkinLayoutPNT : record.hasNormals ? kSkinLayoutPN : kSkinLayoutP;
    // The kernels know only the packed layouts; anything else is the
    // generic routines' (a wrong stride would write past the destination).
    const int stride = SkinLayoutStride(layout);
    if (record.sourceStride != stride || record.destinationStride != stride ||
        (record.hasNormals && record.normalOffset != 12) || (record.hasTangents && record.tangentOffset != 24))
        return false;

    // The limits keep the warm-up short: at most 128 steps over the matrices and 16 over the
    // vertices, which start at the second one.
    Touch(record.boneMatrices, std::min(size_t(std::max(record.boneCount, 0)) * sizeof(Matrix4x4f), size_t(4096)));
    if (record.vertexCount > 1)
        Touch(static_cast<const uint8_t*>(record.source) + stride,
              std::min(size_t(record.vertexCount - 1) * size_t(stride), size_t(512)));

    switch (record.bonesPerVertex)
    {
        case 1: RunKernel<1>(record, layout); break;
        case 2: RunKernel<2>(record, layout); break;
        case 4: RunKernel<4>(record, layout); break;
        default: break;  // no other influence form exists: nothing is written
    }
    // True also for an influence count without a kernel, so the caller does not go on to the
    // generic routines.
    return true;
}

void SkinMeshJobGeneric(SkinJobRecord& record)
{
    switch (record.bonesPerVertex)
    {
        case 1: RunGeneric<1>(record); break;
        case 2: RunGeneric<2>(record); break;
        case 4: RunGeneric<4>(record); break;
        default: break;
    }
}

void DeformSkinnedMesh(SkinJobRecord& record)
{
    const size_t bytes = VertexBytes(record);
    // Nothing deforms this mesh, so source and destination share one layout and a plain copy is
    // the whole result.
    if (record.boneCount <= 0 && record.activeWeightCount <= 0)
    {
        if (bytes != 0)
            std::memcpy(record.destination, record.source, bytes);
        return;
    }

    MemoryManager& memory = GetMemoryManager();
    uint8_t* scratch = nullptr;
    const void* originalSource = record.source;
    if (record.activeWeightCount > 0)
    {
        // 16 bytes of slack, like a vertex data block, for the kernels'
        // whole-register loads.
        scratch = static_cast<uint8_t*>(memory.AllocateMemory(bytes + 16, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
        if (scratch == nullptr)
            return;  // reported by the memory manager
        // The shapes go into scratch because the mesh's own vertices may be read by other jobs at
        // the same time.
        ApplyBlendShapes(record, scratch);
        // Shapes without bones: the scratch already holds the final vertices, and no kernel has to
        // run.
        if (record.boneCount <= 0)
        {
            if (bytes != 0)
                std::memcpy(record.destination, scratch, bytes);
            memory.FreeMemory(scratch, kMemTempAlloc);
            return;
        }
        record.source = scratch;
    }

    // A refusal comes before the kernels write anything, so the generic routines start from an
    // untouched destination.
    if (!SkinMeshJob(record))
        SkinMeshJobGeneric(record);

    // The record outlives this call when the caller passed its own, and must not keep pointing at
    // the scratch freed next.
    record.source = originalSource;
    if (scratch != nullptr)
        memory.FreeMemory(scratch, kMemTempAlloc);
}

// The answer is 0 even when the scratch allocation failed, so it says nothing about the outcome.
int32_t DeformSkinnedMeshJob(void* record)
{
    DeformSkinnedMesh(*static_cast<SkinJobRecord*>(record));
    return 0;
}

SkinMeshInfo MakeSkinMeshInfo(SkinJobRecord& record)
{
    SkinMeshInfo info;
    info.inVertices = record.source;
    info.outVertices = record.destination;
    info.vertexCount = record.vertexCount;
    // The record's address, not a copy: both device callbacks cast it back to SkinJobRecord.
    info.userData = &record;
    return info;
}

void InstallSkinningRoutines()
{
    // Reads the current table, changes two entries and puts the whole back, so the remaining
    // routines survive.
    BatchingRoutines routines = GetBatchingRoutines();
    routines.skinningJob = &RunDeviceSkinningJob;
    routines.releaseSkinningJob = &ReleaseDeviceSkinningJob;
    InstallBatchingRoutines(routines);
}

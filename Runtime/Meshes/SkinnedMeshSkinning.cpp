// The per-frame skinning pass of skinned renderers, the preparation of one
// renderer's SkinJobRecord, its bone matrices (from Transforms or an
// Animator's skeleton) and the cloth hand-over.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EventList.h"
#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/MatrixKernels.h"
#include "Runtime/Meshes/CpuSkinning.h"
#include "Runtime/Meshes/SkinJobRecord.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerSettings.h"

// Turns visible skinned renderers into skinned vertices. SkinVisibleRenderers prepares a
// SkinJobRecord per renderer, lets jobs fill the bone matrices that come from an Animator, waits
// for them, and submits the records between the device's BeginSkinning and EndSkinning. Vertex
// streams mapped for the batch stay mapped until it has ended. SkinImmediately takes the same
// prepare and submit steps for one renderer, without jobs. In play mode, cloth renderers skin into
// their own array, which goes to the physics module and later to the vertex buffer through
// CopyClothOutputToBuffers.
MeshUserList<SkinnedMeshRenderer>& GetVisibleSkinnedRendererList();

namespace
{
// A blend shape weight at or below this counts as switched off when the active weights are
// counted.
constexpr float kMinBlendWeight = 0.0001f;
constexpr uint32_t kSkinnedStreamChannels = 0x23;  // Vertex, Normal, Tangent

/// Unmaps stream 0 of the renderer's buffer when the batch mapped it.
void UnmapAfterBatch(VBO* vbo, bool& mapped)
{
    // SubmitSkin sets the flag only after a mapping it keeps, so a stream that was never mapped,
    // or was already given back, is not unmapped here.
    if (mapped && vbo != nullptr)
        vbo->UnmapVertexStream(0);
    mapped = false;
}
}  // namespace

// --- The per-frame pass ---

void SkinnedMeshRenderer::SkinVisibleRenderers(bool mainPass, dynamic_array<SkinnedMeshRenderer*>* outPrepared)
{
    // The main pass may use the GPU and writes to vertex buffers. The cloth pass needs its result
    // in CPU memory, and removes only the root's position, so its vertices keep the world's
    // orientation and scale.
    const uint32_t options = mainPass ? kSkinAllowGpu : (kSkinToOwnArray | kSkinRootTranslationOnly);
    const bool playing = IsPlayModeActive();
    MeshUserList<SkinnedMeshRenderer>& list = GetVisibleSkinnedRendererList();
    const size_t count = list.GetCount();

    dynamic_array<SkinnedMeshRenderer*> renderers(kMemTempAlloc);
    dynamic_array<SkinJobRecord> records(kMemTempAlloc);
    dynamic_array<SkinMatrixJobRecord> matrixJobs(kMemTempAlloc);
    dynamic_array<size_t> matrixJobRecord(kMemTempAlloc);  // the record each matrix job fills
    // The entries start out as raw memory, so the loop below initializes each record and job
    // before using it. The arrays reach their full size here because jobs later hold pointers into
    // matrixJobs, which must not move.
    renderers.ResizeUninitialized(count);
    records.ResizeUninitialized(count);
    matrixJobs.ResizeUninitialized(count);
    matrixJobRecord.ResizeUninitialized(count);
    if (renderers.size() != count || records.size() != count || matrixJobs.size() != count ||
        matrixJobRecord.size() != count)
        return;  // out of memory, reported by the memory manager

    // Both counters advance only on success, so the first prepared entries of renderers and
    // records match each other, and a slot whose preparation failed is reused by the next
    // renderer.
    size_t prepared = 0;
    size_t jobs = 0;
    size_t lastGpu = SIZE_MAX;
    list.ForEach([&](SkinnedMeshRenderer& renderer) {
        if (prepared >= count)
            return;
        // Outside play mode a renderer with cloth counts as an ordinary one and is skinned by the
        // main pass. Each renderer therefore belongs to exactly one of the two passes.
        const bool usesCloth = renderer.m_Cloth != nullptr && playing;
        if (usesCloth == mainPass)
            return;
        SkinJobRecord& record = records[prepared];
        InitSkinJobRecord(record);
        SkinMatrixJobRecord& job = matrixJobs[jobs];
        job = SkinMatrixJobRecord{};
        if (!PrepareSkin(renderer, renderer.m_ChannelMask, options, record, &job))
            return;
        renderers[prepared] = &renderer;
        // A set skeletonPose marks a job that PrepareSkin filled in. Without it the matrices are
        // already computed, or the mesh has no bones, and the job slot stays free for the next
        // renderer.
        if (job.skeletonPose != nullptr)
        {
            matrixJobRecord[jobs] = prepared;
            ++jobs;
        }
        // Ends up as the index of the last GPU record, which SubmitSkin passes on to the device as
        // a flag. SIZE_MAX matches no index when there is none.
        if (record.skinOnGpu)
            lastGpu = prepared;
        ++prepared;
    });

    if (jobs > 0)
    {
        IAnimation* animation = GetAnimationModule();
        SkinMatricesTaskFunction task = animation ? animation->GetCalculateSkinMatricesTask() : nullptr;
        if (task != nullptr)
        {
            JobScheduler* scheduler = GetJobScheduler();
            const int group = scheduler ? scheduler->BeginGroup(int(jobs)) : -1;
            // A job the scheduler does not take, or any job when there is no group, runs right
            // here, so every matrix block is filled either way.
            for (size_t i = 0; i < jobs; ++i)
                if (group < 0 || !scheduler->SubmitJob(group, task, &matrixJobs[i], nullptr))
                    task(&matrixJobs[i]);
            // SubmitSkin reads the matrices, so all jobs must have finished before the batch
            // begins.
            if (group >= 0)
                scheduler->WaitForGroup(group);
        }
        else
        {
            // Nobody computes these matrices: the records would skin with
            // whatever the blocks held. They are dropped instead.
            for (size_t i = 0; i < jobs; ++i)
            {
                // A null renderer marks a dropped record. The later loops skip it, which also
                // keeps its buffers from being released twice.
                const size_t r = matrixJobRecord[i];
                ReleaseSkinJobBuffers(records[r]);
                renderers[r] = nullptr;
            }
        }
    }

    GfxDevice* device = GetGfxDevice();
    size_t live = 0;
    // Dropped records must not be counted in the batch size given to BeginSkinning: with 5
    // prepared and 2 dropped it is 3.
    for (size_t i = 0; i < prepared; ++i)
        live += renderers[i] != nullptr ? 1 : 0;
    if (live > 0 && device != nullptr)
    {
        const uint32_t fence = 0;  // these devices finish the batch in EndSkinning
        device->BeginSkinning(int(live));
        for (size_t i = 0; i < prepared; ++i)
            if (renderers[i] != nullptr)
                SubmitSkin(*renderers[i], records[i], i == lastGpu, fence, options);
        device->EndSkinning();
        // Only now is the batch done writing through the mapped pointers. Unmapping inside the
        // submit loop could pull the memory away from work still under way.
        for (size_t i = 0; i < prepared; ++i)
            if (renderers[i] != nullptr)
                UnmapAfterBatch(renderers[i]->m_VBO, renderers[i]->m_VertexStreamMapped);
    }
    else
    {
        // Without a device nothing is submitted, so the buffers that the records hold are released
        // here.
        for (size_t i = 0; i < prepared; ++i)
            if (renderers[i] != nullptr)
                ReleaseSkinJobBuffers(records[i]);
    }

    if (!mainPass)
    {
        // The cloth step takes the skinned vertices as its input, so it has to follow EndSkinning.
        for (size_t i = 0; i < prepared; ++i)
            if (renderers[i] != nullptr)
                UpdateCloth(*renderers[i], records[i]);
        if (outPrepared != nullptr)
            for (size_t i = 0; i < prepared; ++i)
                if (renderers[i] != nullptr)
                    outPrepared->push_back(renderers[i]);
    }
}

// --- Preparing one renderer ---

bool SkinnedMeshRenderer::PrepareSkinCommon(SkinnedMeshRenderer& renderer, uint32_t channelMask, uint32_t options,
                                            SkinJobRecord& record, SkinMatrixJobRecord* matrixJob)
{
    renderer.m_NeedsSkinning = false;
    Mesh* mesh = renderer.m_CachedMesh;
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0)
        return false;

    // The mesh's shape count and the weight array can differ in length, so only indices valid in
    // both are read. activeWeights becomes the last switched-on index plus one: weights 0, 0.5, 0,
    // 0.3, 0 give 4. The zeros in between stay, because the weights are copied as one leading run
    // in which the position names the shape.
    const int weightLimit = std::min(renderer.m_BlendShapeCount, int(renderer.m_BlendShapeWeights.size()));
    int activeWeights = 0;
    for (int i = 0; i < weightLimit; ++i)
        if (renderer.m_BlendShapeWeights[size_t(i)] > kMinBlendWeight)
            activeWeights = i + 1;

    const int boneCount = int(mesh->GetBindPose().size());
    bool skinned = false;
    bool blending = false;
    if (boneCount >= 1)
    {
        // Scripts set bone weights unchecked: a negative index would read
        // before the matrices just as a large one reads past them.
        if (mesh->GetMaxBoneIndex() >= boneCount || mesh->GetMinBoneIndex() < 0)
        {
            LogError(kBoneInfluencesMismatchText, renderer.GetInstanceId());
            return false;
        }
        skinned = !mesh->GetSkin().empty();
    }
    // A skinned mesh blends only while some weight is on. A mesh without skin blends whenever it
    // has shapes, even with all weights at zero, because PrepareVertexBuffer refuses a renderer
    // that neither skins nor blends.
    blending = skinned ? activeWeights > 0 : renderer.m_BlendShapeCount > 0;

    // Blend shapes are handled by the CPU path alone, so a renderer moves from GPU to CPU as soon
    // as one weight is switched on.
    const bool gpu = ShouldSkinOnGpu(renderer) && (options & kSkinAllowGpu) != 0 && skinned && !blending;

    mesh->EnsureColorChannel(channelMask);
    // The mask is taken after EnsureColorChannel so that it includes a channel added by that call.
    // PrepareVertexBuffer fills the buffer by this mask.
    renderer.m_ChannelMask = mesh->GetAvailableChannels();

    if (!PrepareVertexBuffer(renderer, skinned, blending, gpu, options))
        return false;

    const VertexData& vertexData = mesh->GetVertexData();
    const StreamInfo& stream = vertexData.GetStream(0);
    const uint32_t vertexCount = mesh->GetVertexCount();
    // Skinning reads float positions at the start of every stream-0 vertex.
    const ChannelInfo& position = vertexData.GetChannel(kShaderChannelVertex);
    // Three floats need a stride of at least 12 bytes. The range is computed in 64 bits so that
    // large counts cannot wrap: offset 0, stride 40 and 1000 vertices need 40000 bytes of vertex
    // data.
    if (!position.IsValid() || position.stream != 0 || position.offset != 0 || stream.stride < 12 ||
        uint64_t(stream.offset) + uint64_t(stream.stride) * vertexCount > vertexData.GetDataSize())
        return false;

    // AllocateSkinJobBuffers gets nothing but the record, so the counts have to be set first. From
    // the allocation on, every failing exit must release the buffers.
    record.boneCount = skinned ? boneCount : 0;
    record.activeWeightCount = blending ? activeWeights : 0;
    record.vertexCount = int32_t(vertexCount);
    record.skinOnGpu = gpu;
    if (!AllocateSkinJobBuffers(record))
        return false;

    if (skinned)
    {
        record.bonesPerVertex = renderer.GetBonesPerVertex();
        record.influences = mesh->GetBoneWeights(record.bonesPerVertex);
        Transform* root = renderer.GetRootBoneOrSelf();
        if (root == nullptr)
        {
            ReleaseSkinJobBuffers(record);
            return false;
        }
        // Skinned vertices come out relative to the root bone, not in world space.
        Matrix4x4f rootMatrix;
        if ((options & kSkinRootTranslationOnly) != 0)
        {
            rootMatrix.SetIdentity();
            const Vector3f p = root->GetPosition();
            // Elements 12 to 14 are the translation column. With the root at (2, 0, 5), a point at
            // (3, 1, 5) in the world comes out as (1, 1, 0), whatever the root's rotation.
            rootMatrix.m_Data[12] = -p.x;
            rootMatrix.m_Data[13] = -p.y;
            rootMatrix.m_Data[14] = -p.z;
        }
        else
            rootMatrix = root->GetWorldToLocalMatrixNoScale();

        bool fromJob = false;
        // With no bone Transforms the pose comes from the Animator's skeleton, and that work can
        // be put off to a job. Callers that pass no job get the matrices computed before this
        // function returns.
        if (matrixJob != nullptr && renderer.m_Bones.empty() && boneCount > 0)
        {
            if (renderer.m_BoundAnimator == nullptr && !BindToAnimator(renderer))
            {
                ReleaseSkinJobBuffers(record);
                return false;
            }
            IAnimation* animation = GetAnimationModule();
            const void* pose = animation && renderer.m_BoundAnimator
                                   ? animation->GetGlobalSkeletonPose(*renderer.m_BoundAnimator)
                                   : nullptr;
            // BindToAnimator leaves the index array empty when the bone hashes cannot be resolved.
            // The size test keeps the job from reading past it, and the direct path below then
            // fails cleanly through its own check.
            if (pose != nullptr && renderer.m_SkeletonIndices.size() >= size_t(boneCount))
            {
                matrixJob->skeletonPose = pose;
                matrixJob->skeletonIndices = renderer.m_SkeletonIndices.data();
                matrixJob->rootMatrix = rootMatrix;
                matrixJob->boneCount = boneCount;
                matrixJob->bindPoses = mesh->GetBindPose().empty() ? nullptr : mesh->GetBindPose().data()->GetPtr();
                // The job writes straight into the record's block, so the matrices are undefined
                // until it has run, and the record must not be released before that.
                matrixJob->output = record.boneMatrices;
                fromJob = true;
            }
        }
        if (!fromJob && !CalculateSkinMatrices(renderer, rootMatrix, record.boneMatrices, boneCount))
        {
            ReleaseSkinJobBuffers(record);
            return false;
        }
    }

    if (blending)
    {
        if (record.activeWeightCount > 0)
            std::memcpy(record.blendWeights, renderer.m_BlendShapeWeights.data(),
                        size_t(record.activeWeightCount) * sizeof(float));
        // The record only points at the mesh's blend shape data and vertex data, so the mesh must
        // stay unchanged until the batch has ended.
        record.blendShapeData = &mesh->GetBlendShapeData();
    }

    record.source = vertexData.GetDataPtr() + stream.offset;
    record.sourceStride = stream.stride;
    // Source and destination share one layout. SubmitSkin checks a mapped buffer against this
    // stride before anything is written.
    record.destinationStride = stream.stride;
    if ((stream.channelMask & ~kSkinnedStreamChannels) != 0)
    {
        char text[128];
        std::snprintf(text, sizeof(text), kSkinnedStreamLayoutFormat, static_cast<unsigned long>(stream.channelMask));
        LogError(text);
    }

    if (!gpu)
    {
        const ChannelInfo& normal = vertexData.GetChannel(kShaderChannelNormal);
        const ChannelInfo& tangent = vertexData.GetChannel(kShaderChannelTangent);
        record.hasNormals = normal.IsValid() && normal.stream == 0;
        record.hasTangents = tangent.IsValid() && tangent.stream == 0;
        // A channel counts only if it lies in stream 0, the one stream that skinning reads and
        // writes. Normals kept in another stream are left alone.
        record.normalOffset = record.hasNormals ? normal.offset : 0;
        record.tangentOffset = record.hasTangents ? tangent.offset : 0;
        if ((options & kSkinToOwnArray) != 0)
        {
            const size_t bytes = size_t(vertexCount) * stream.stride;
            renderer.m_OwnVertices.resize(bytes);
            // The size is compared after the resize to notice a failed allocation. The destination
            // points into this array, so it must not be resized again until skinning and the cloth
            // step are over.
            if (renderer.m_OwnVertices.size() != bytes)
            {
                ReleaseSkinJobBuffers(record);
                return false;
            }
            record.destination = renderer.m_OwnVertices.data();
        }
    }
    return true;
}

// Adds the GPU part to PrepareSkinCommon. On success the record holds buffers that the caller must
// submit or release.
bool SkinnedMeshRenderer::PrepareSkin(SkinnedMeshRenderer& renderer, uint32_t channelMask, uint32_t options,
                                      SkinJobRecord& record, SkinMatrixJobRecord* matrixJob)
{
    if (!PrepareSkinCommon(renderer, channelMask, options, record, matrixJob))
        return false;
    if (record.skinOnGpu)
    {
        GfxDevice* device = GetGfxDevice();
        // The device needs the vertex count again after a mesh change, or after
        // PrepareVertexBuffer deleted the buffer and reset m_GpuSourceGiven. The change flag is
        // cleared only after this test, since clearing it earlier would hide the change.
        if (device != nullptr && (!renderer.m_GpuSourceGiven || renderer.m_MeshChanged))
        {
            device->UpdateGpuSkinningInfo(renderer.m_GpuSkinningInfo, record.vertexCount);
            renderer.m_GpuSourceGiven = true;
        }
        record.gpuSkinningInfo = renderer.m_GpuSkinningInfo;
        renderer.m_MeshChanged = false;
    }
    return true;
}

// Makes the renderer's vertex buffer fit the chosen path and refills it when needed. A buffer that
// could not be created is not an error here: the cloth pass can do without one, and SubmitSkin
// checks before it maps.
bool SkinnedMeshRenderer::PrepareVertexBuffer(SkinnedMeshRenderer& renderer, bool skinned, bool blending, bool gpu,
                                              uint32_t options)
{
    if (!skinned && !blending)
        return false;
    GfxDevice* device = GetGfxDevice();
    Mesh* mesh = renderer.m_CachedMesh;
    if (device == nullptr || mesh == nullptr)
        return false;
    const bool createAllowed = (options & kSkinNoVertexBuffer) == 0;
    const bool cpuPath = blending || !gpu;
    bool created = false;
    if (!blending && renderer.m_VBO != nullptr)
    {
        // The mode of stream 0 tells which path the buffer was made for: static for the GPU,
        // anything else for the CPU. A renderer that changes path gets a new buffer, and the GPU
        // setup has to be given again.
        const bool dynamicStream = renderer.m_VBO->GetVertexStreamMode(0) != kStreamModeStatic;
        if (dynamicStream != cpuPath)
        {
            device->DeleteVBO(renderer.m_VBO);
            renderer.m_VBO = nullptr;
            renderer.m_GpuSourceGiven = false;
        }
    }
    if (renderer.m_VBO == nullptr && createAllowed)
    {
        renderer.m_VBO = device->CreateVBO();
        if (renderer.m_VBO != nullptr)
        {
            // The CPU path rewrites stream 0 every frame; the GPU path's
            // buffer is the device's output and is never mapped.
            renderer.m_VBO->SetVertexStreamMode(0, cpuPath ? kStreamModeStreaming : kStreamModeStatic);
            renderer.m_VBO->SetIndicesDynamic(false);
            created = true;
        }
    }
    VBO* vbo = renderer.m_VBO;
    if (vbo != nullptr)
    {
        // A lost vertex buffer matters only to the CPU path in this test. A new buffer is always
        // filled, because skinning rewrites stream 0 alone and the other data must come from the
        // mesh.
        bool refill = created || renderer.m_MeshChanged || (cpuPath && vbo->IsVertexBufferLost());
        if (!createAllowed && !created)
            refill = false;
        if (refill)
        {
            mesh->CopyToVBO(renderer.m_ChannelMask, *vbo);
            // On the GPU path the flag stays set, because PrepareSkin still has to see it to
            // update the device's skinning info.
            if (cpuPath)
                renderer.m_MeshChanged = false;
        }
    }
    return true;
}

// Hands one prepared record to the device, by GPU or CPU. It must run between BeginSkinning and
// EndSkinning, with the record's matrices already computed. Each early failure releases the
// record's buffers.
bool SkinnedMeshRenderer::SubmitSkin(SkinnedMeshRenderer& renderer, SkinJobRecord& record, bool lastGpuRecord,
                                     uint32_t fence, uint32_t options)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
    {
        ReleaseSkinJobBuffers(record);
        return false;
    }
    if (record.skinOnGpu)
    {
        // The matrices are released right after this call, so the device must have taken what it
        // needs by the time it returns.
        device->SetGpuSkinningBones(record.gpuSkinningInfo, record.boneCount, record.boneMatrices, lastGpuRecord);
        ReleaseSkinJobBuffers(record);
        Mesh* mesh = renderer.m_CachedMesh;
        device->SkinOnGpu(record.gpuSkinningInfo, mesh ? mesh->GetVBO() : nullptr, renderer.m_VBO);
        GfxDeviceStats& stats = device->GetFrameStats();
        // A GPU skinning step counts as one draw call over all vertices in the frame's statistics.
        stats.drawCalls += 1;
        stats.vertices += record.vertexCount;
        return true;
    }
    if (Mesh* mesh = renderer.m_CachedMesh)
        mesh->SetCPUFence(fence);
    if ((options & kSkinToOwnArray) == 0)
    {
        VertexStreamMapping mapping;
        VBO* vbo = renderer.m_VBO;
        if (vbo == nullptr || !vbo->MapVertexStream(mapping, 0))
        {
            ReleaseSkinJobBuffers(record);
            return false;
        }
        // The mapped stream must hold every vertex the record writes.
        if (mapping.buffer == nullptr || int(mapping.stride) != record.sourceStride ||
            mapping.vertexCount < uint32_t(std::max(record.vertexCount, 0)))
        {
            // The mapped flag is not set yet, so UnmapAfterBatch would not undo this mapping. It
            // has to be undone here.
            vbo->UnmapVertexStream(0);
            ReleaseSkinJobBuffers(record);
            return false;
        }
        record.destination = mapping.buffer;
        record.destinationStride = int32_t(mapping.stride);
        // From here on the stream stays mapped, and the caller unmaps it after EndSkinning.
        renderer.m_VertexStreamMapped = true;
    }
    if (record.destination == nullptr)
    {
        ReleaseSkinJobBuffers(record);
        return false;
    }
    return device->SkinMesh(MakeSkinMeshInfo(record), nullptr);
}

// Skins one renderer at once, as a batch of its own. Passing no matrix job makes PrepareSkin
// compute the matrices directly, so there is nothing to wait for. The result tells whether
// preparation succeeded.
bool SkinnedMeshRenderer::SkinImmediately(SkinnedMeshRenderer& renderer, uint32_t channelMask)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    const uint32_t fence = 0;
    device->BeginSkinning(1);
    SkinJobRecord record;
    InitSkinJobRecord(record);
    const bool prepared = PrepareSkin(renderer, channelMask, kSkinAllowGpu, record, nullptr);
    if (prepared)
        SubmitSkin(renderer, record, true, fence, kSkinAllowGpu);
    device->EndSkinning();
    UnmapAfterBatch(renderer.m_VBO, renderer.m_VertexStreamMapped);
    return prepared;
}

// --- Bone matrices ---

bool SkinnedMeshRenderer::GetBoneWorldMatrices(SkinnedMeshRenderer& renderer, Matrix4x4f* out, int count)
{
    Mesh* mesh = renderer.m_CachedMesh;
    // An empty bone list on a mesh with bind poses means that the bones exist only in an
    // Animator's skeleton. The binding is made on first use and kept until it is cleared.
    if (renderer.m_Bones.empty() && mesh != nullptr && !mesh->GetBindPose().empty())
    {
        if (renderer.m_BoundAnimator == nullptr && !BindToAnimator(renderer))
            return false;
        IAnimation* animation = GetAnimationModule();
        if (animation == nullptr || renderer.m_BoundAnimator == nullptr || count <= 0 ||
            renderer.m_SkeletonIndices.size() < size_t(count))
            return false;
        return animation->CalculateSkinMatrices(*renderer.m_BoundAnimator, renderer.m_SkeletonIndices.data(),
                                                size_t(count), out);
    }
    // Fewer bones than asked for is a failure, since the caller's matrices would stay partly
    // unset.
    if (count <= 0 || size_t(count) > renderer.m_Bones.size())
        return false;
    bool any = false;
    // A missing bone gets the identity matrix so that the block has no unset entries. The call
    // fails only when every bone is missing: 3 of 4 missing still gives a result.
    for (int i = 0; i < count; ++i)
    {
        if (Transform* bone = renderer.m_Bones[size_t(i)])
        {
            out[i] = bone->GetLocalToWorldMatrix();
            any = true;
        }
        else
            out[i].SetIdentity();
    }
    return any;
}

// Puts the given matrix in front of each bone's world matrix, without bind poses. The product
// replaces its own input in the array, so no second block is needed.
bool SkinnedMeshRenderer::GetBoneMatricesRelativeTo(SkinnedMeshRenderer& renderer, const Matrix4x4f& matrix,
                                                    Matrix4x4f* out, int count)
{
    if (!GetBoneWorldMatrices(renderer, out, count))
        return false;
    for (int i = 0; i < count; ++i)
        MultiplyMatrices4x4(matrix, out[i], out[i]);
    return true;
}

// Combines root, bone world matrix and bind pose for each bone: the bind pose takes a vertex into
// the bone's space, the bone takes it to the world, and rootMatrix brings it to the root. With
// fewer bind poses than bones they are left out altogether. The output array also holds the world
// matrices meanwhile.
bool SkinnedMeshRenderer::CalculateSkinMatrices(SkinnedMeshRenderer& renderer, const Matrix4x4f& rootMatrix,
                                                Matrix4x4f* out, int count)
{
    if (!GetBoneWorldMatrices(renderer, out, count))
        return false;
    Mesh* mesh = renderer.m_CachedMesh;
    if (mesh != nullptr && mesh->GetBindPose().size() >= size_t(count))
        MultiplyMatrixArrayWithBase4x4(rootMatrix, out->GetPtr(), mesh->GetBindPose().data()->GetPtr(),
                                       out->GetPtr(), size_t(count));
    else
        for (int i = 0; i < count; ++i)
            MultiplyMatrices4x4(rootMatrix, out[i], out[i]);
    return true;
}

// --- The Animator binding ---

bool SkinnedMeshRenderer::BindToAnimator(SkinnedMeshRenderer& renderer)
{
    // Ending the old binding first also removes its callback, so a renderer is never registered
    // with two Animators.
    ClearAnimatorBinding(renderer);
    Mesh* mesh = renderer.m_CachedMesh;
    if (mesh == nullptr)
        return false;
    const dynamic_array<uint32_t>& hashes = mesh->GetBoneNameHashes();
    // Hashes and bind poses run in parallel, one of each per bone. With unequal counts the
    // skeleton indices would not line up with the matrices.
    if (mesh->GetBindPose().size() != hashes.size())
    {
        LogError(kBonesBindposeMismatchText, mesh->GetInstanceId());
        return false;
    }
    Object* animator = nullptr;
    Vorna::GameObject* gameObject = renderer.GetGameObject();
    // The search starts at the renderer's own object and climbs through its parents, so the
    // nearest Animator wins.
    for (Transform* at = gameObject ? gameObject->GetTransform() : nullptr; at != nullptr && animator == nullptr;
         at = at->GetParent())
    {
        Vorna::GameObject* owner = at->GetGameObject();
        if (owner == nullptr)
            continue;
        for (int i = 0; i < owner->GetComponentCount(); ++i)
            if (IsDerivedFrom(owner->GetComponentClassIdAt(i), kAnimatorClassId))
            {
                animator = owner->GetComponentAt(i);
                break;
            }
    }
    IAnimation* animation = GetAnimationModule();
    if (animator == nullptr || animation == nullptr)
        return false;
    renderer.m_SkeletonIndices.resize(hashes.size());
    // Unresolved hashes still leave the renderer bound, with no indices. Users of the binding
    // compare the index count with the bone count and refuse, and the hierarchy is not searched
    // again every frame.
    if (!animation->BonePathHashesToIndices(*animator, hashes.data(), hashes.size(), renderer.m_SkeletonIndices.data()))
        renderer.m_SkeletonIndices.Clear();
    // ClearAnimatorBinding removes the callback by this same function and renderer pointer, so
    // both places must change together.
    EventListAddCallback(*animator, &AnimatorEventCallback, &renderer);
    renderer.m_BoundAnimator = animator;
    return true;
}

// The callback is removed while the Animator pointer is still held. Calling this without a binding
// is harmless and just empties the indices.
void SkinnedMeshRenderer::ClearAnimatorBinding(SkinnedMeshRenderer& renderer)
{
    if (renderer.m_BoundAnimator != nullptr)
        EventListRemoveCallback(*renderer.m_BoundAnimator, &AnimatorEventCallback, &renderer);
    renderer.m_SkeletonIndices.Clear();
    renderer.m_BoundAnimator = nullptr;
}

// The first argument is the renderer given to EventListAddCallback. After the binding is cleared,
// the next use that needs the skeleton looks for an Animator again.
void SkinnedMeshRenderer::AnimatorEventCallback(void* renderer, Object*, int eventCode)
{
    // Cleared bindings, and an Animator going away, end the binding: the
    // renderer must not keep a pointer to a destroyed Animator.
    if (eventCode == kEventAnimatorBindingsCleared || eventCode == kEventWillDestroy)
        ClearAnimatorBinding(*static_cast<SkinnedMeshRenderer*>(renderer));
}

// Cloth rules out the GPU because the cloth step reads the skinned vertices from CPU memory.
bool SkinnedMeshRenderer::ShouldSkinOnGpu(const SkinnedMeshRenderer& renderer)
{
    const PlayerSettings* settings = GetPlayerSettings();
    return renderer.m_Cloth == nullptr && renderer.m_GpuSkinningInfo != nullptr && settings != nullptr &&
           settings->gpuSkinning;
}

// --- Cloth ---

void SkinnedMeshRenderer::UpdateCloth(SkinnedMeshRenderer& renderer, const SkinJobRecord& record)
{
    IPhysics* physics = GetPhysicsModule();
    if (physics == nullptr || renderer.m_Cloth == nullptr || record.destination == nullptr)
        return;
    auto* vertices = static_cast<uint8_t*>(record.destination);
    // Normals and tangents are passed as pointers to the first vertex's channel, or null if
    // absent. All three are stepped by the same stride, since they are interleaved.
    physics->UpdateSkinnedCloth(renderer.m_Cloth, vertices, record.hasNormals ? vertices + record.normalOffset : nullptr,
                                record.hasTangents ? vertices + record.tangentOffset : nullptr,
                                record.destinationStride);
}

// Copies the cloth renderers' own arrays into their vertex buffers, and is meant for the list that
// the cloth pass fills. Entries without vertices or without a buffer are passed over.
void SkinnedMeshRenderer::CopyClothOutputToBuffers(const dynamic_array<SkinnedMeshRenderer*>& renderers)
{
    for (SkinnedMeshRenderer* renderer : renderers)
    {
        if (renderer == nullptr || renderer->m_OwnVertices.empty() || renderer->m_VBO == nullptr)
            continue;
        VertexStreamMapping mapping;
        if (!renderer->m_VBO->MapVertexStream(mapping, 0) || mapping.buffer == nullptr)
            continue;
        // The smaller of the two sizes limits the copy: 4000 bytes of vertices into room for 3200
        // copy 3200.
        const size_t room = size_t(mapping.stride) * mapping.vertexCount;
        std::memcpy(mapping.buffer, renderer->m_OwnVertices.data(), std::min(room, renderer->m_OwnVertices.size()));
        renderer->m_VBO->UnmapVertexStream(0);
    }
}

// --- The player loop's step ---

namespace
{
// Adapts the static method to the hook's plain function type. The player loop's step runs the main
// pass only.
void SkinVisibleRenderersStep()
{
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
}
}  // namespace

void InstallSkinningPass()
{
    GetPlayerLoopHooks().skinVisibleRenderers = &SkinVisibleRenderersStep;
}

// The hook is cleared only if it still holds this step, so a function installed by someone else
// later stays in place.
void RemoveSkinningPass()
{
    if (GetPlayerLoopHooks().skinVisibleRenderers == &SkinVisibleRenderersStep)
        GetPlayerLoopHooks().skinVisibleRenderers = nullptr;
}

// The GfxDevice base's batching, CPU skinning jobs and frame statistics,
// shared by every device.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/VBO.h"

namespace
{
// Table of replaceable routines shared by the skinning and batching code below, which looks an
// entry up at the moment of use. A null entry for indices, vertices or sprites selects a plain
// fallback from this file, while null skinning entries turn that step into a no-op. Batches follow
// one path: a Begin call opens m_Batch, mesh or sprite calls append to it, and the End call draws
// and passes the totals to m_Stats.
BatchingRoutines s_Routines;

double ClockSeconds()
{
    return double(GetClock().NowNanoseconds()) * 1e-9;
}

// Returns the number of indices written, which for a strip differs from the number read. The strip
// 0,1,2,3 becomes the triangles (0,1,2) and (1,3,2), so four indices turn into six.
uint32_t DefaultAppendIndices(uint16_t* destination, uint32_t room, const uint16_t* indices, uint32_t count,
                              bool isStrip)
{
    if (!isStrip)
    {
        // A list that exceeds the room is cut to fit rather than refused.
        const uint32_t written = std::min(count, room);
        std::memcpy(destination, indices, written * sizeof(uint16_t));
        return written;
    }
    uint32_t written = 0;
    // Testing i + 2 < count keeps strips of fewer than three indices out without unsigned
    // underflow, and the room test stops on a whole triangle.
    for (uint32_t i = 0; i + 2 < count && written + 3 <= room; ++i)
    {
        const uint16_t a = indices[i];
        const uint16_t b = indices[i + 1];
        const uint16_t c = indices[i + 2];
        // Repeated indices give a triangle without area, typically used to join strips. Skipping
        // it does not disturb the winding, because that follows the position i in the strip and
        // not the number of triangles written.
        if (a == b || b == c || a == c)
            continue;
        // Every other triangle of a strip is wound the other way round.
        destination[written++] = a;
        destination[written++] = (i & 1) == 0 ? b : c;
        destination[written++] = (i & 1) == 0 ? c : b;
    }
    return written;
}

// Entry point for the scheduler, also called directly when a job has to run inline. Without an
// installed routine the output vertices are left as they were.
int32_t RunSkinningJob(void* userData)
{
    SkinMeshInfo& job = *static_cast<SkinMeshInfo*>(userData);
    if (s_Routines.skinningJob != nullptr)
        s_Routines.skinningJob(job);
    return 0;
}

void ReleaseSkinningJob(SkinMeshInfo& job)
{
    if (s_Routines.releaseSkinningJob != nullptr)
        s_Routines.releaseSkinningJob(job);
}
}  // namespace

// Replaces the whole table by copy, so entries left null in the argument return to their
// fallbacks. Skinning jobs read the table when they run, so install before submitting them.
void InstallBatchingRoutines(const BatchingRoutines& routines)
{
    s_Routines = routines;
}

const BatchingRoutines& GetBatchingRoutines()
{
    return s_Routines;
}

// Dividing before multiplying drops incomplete quads: 7 quad indices give 7 / 4 * 2 = 2 triangles.
// A strip of 5 indices gives 3, degenerate triangles included, and the guards keep short strips
// from wrapping below zero.
uint32_t GetPrimitiveCount(uint32_t count, int primitiveType)
{
    switch (primitiveType)
    {
        case kPrimitiveTriangles: return count / 3;
        case kPrimitiveTriangleStrip: return count >= 2 ? count - 2 : 0;
        case kPrimitiveQuads: return count / 4 * 2;
        case kPrimitiveLines: return count / 2;
        case kPrimitiveLineStrip: return count >= 1 ? count - 1 : 0;
        case kPrimitivePoints: return count;
        default: return 0;
    }
}

// --- Skinning jobs ---

void GfxDevice::BeginSkinning(int expectedJobCount)
{
    // A negative group means that none is open, which SkinMesh and EndSkinning both test.
    m_SkinningGroup = -1;
    JobScheduler* scheduler = GetJobScheduler();
    // Without a free group the jobs run as they are submitted; the frame is
    // slower but every mesh is skinned.
    if (scheduler != nullptr && expectedJobCount > 0)
        m_SkinningGroup = scheduler->BeginGroup(expectedJobCount);
}

// Takes over the job's release whatever the result: a refused job is released here, an accepted
// one in EndSkinning. False is returned only when the GPU destination cannot be acquired.
bool GfxDevice::SkinMesh(const SkinMeshInfo& job, GpuSkinningInfo* gpuInfo)
{
    void* destination = nullptr;
    if (gpuInfo != nullptr)
    {
        destination = gpuInfo->AcquireDestination();
        if (destination == nullptr)
        {
            // The release routine takes a mutable job, hence the copy of the const argument.
            SkinMeshInfo refused = job;
            ReleaseSkinningJob(refused);
            return false;
        }
    }
    // The record holds its own copy of the job, and the scheduler is handed a pointer to that
    // copy. It therefore has to stay in place until EndSkinning has waited for the group.
    SkinningRecord& record = m_SkinningRecords.emplace_back();
    record.job = job;
    record.gpuInfo = gpuInfo;
    if (destination != nullptr)
        record.job.outVertices = destination;

    JobScheduler* scheduler = GetJobScheduler();
    // A missing group, a missing scheduler or a refused submission all end in running the job on
    // this thread before returning.
    if (m_SkinningGroup < 0 || scheduler == nullptr ||
        !scheduler->SubmitJob(m_SkinningGroup, &RunSkinningJob, &record.job, nullptr))
        RunSkinningJob(&record.job);
    return true;
}

// The order matters: wait first, since running jobs still use the records and write to the
// destinations, then hand back destinations and release jobs, and only then drop the records.
void GfxDevice::EndSkinning()
{
    if (m_SkinningGroup >= 0)
    {
        if (JobScheduler* scheduler = GetJobScheduler())
            scheduler->WaitForGroup(m_SkinningGroup);
        m_SkinningGroup = -1;
    }
    for (SkinningRecord& record : m_SkinningRecords)
    {
        if (record.gpuInfo != nullptr)
            record.gpuInfo->ReleaseDestination();
        ReleaseSkinningJob(record.job);
    }
    m_SkinningRecords.clear();
}

// --- Dynamic batching ---

void GfxDevice::CloseBatch()
{
    // Both End functions rewrite the primitive type to match the indices really stored before
    // coming here. Six indices from a converted strip thus count as 6 / 3 = 2 triangles, not as
    // the 4 a strip of six would give.
    m_Stats.batches += 1;
    m_Stats.batchedDrawCalls += m_Batch.meshCount;
    m_Stats.batchedTriangles += int(GetPrimitiveCount(m_Batch.indexCount, m_Batch.primitiveType));
    m_Stats.batchedVertices += int(m_Batch.vertexCount);
    m_Stats.batchTicks += int64_t(GetClock().NowNanoseconds() - m_Batch.startNanoseconds);
    m_Batch.active = false;
}

namespace
{
template <typename State>
void OpenBatch(State& batch, const ChannelBindings& channels, int primitiveType)
{
    batch.active = true;
    batch.primitiveType = primitiveType;
    batch.indexCount = 0;
    batch.vertexCount = 0;
    batch.meshCount = 0;
    // The inverted range lets the first mesh set both ends through min and max, and marks a batch
    // without meshes, as highest is then not above lowest.
    batch.lowestVertex = UINT32_MAX;
    batch.highestVertex = 0;
    batch.startNanoseconds = GetClock().NowNanoseconds();
    // Only the address is kept, so the caller's bindings must stay alive until the matching End
    // call has drawn.
    batch.channels = &channels;
}
}  // namespace

bool GfxDevice::BeginDynamicBatching(const ChannelBindings& channels, int primitiveType)
{
    // The index buffer is allocated on first use and then reused by later batches; resetting
    // indexCount is enough to start over.
    if (m_Batch.indices == nullptr)
        m_Batch.indices = std::make_unique<uint16_t[]>(kDynamicBatchMaxIndices);
    OpenBatch(m_Batch, channels, primitiveType);
    return true;
}

// Gathers indices only; the vertices stay in the buffer later given to EndDynamicBatching, so
// index values are not rebased. Returns the meshes accepted so far, and an unchanged count tells
// the caller that this one was refused.
int GfxDevice::DynamicBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                uint32_t indexCount)
{
    const bool isStrip = m_Batch.primitiveType == kPrimitiveTriangleStrip;
    const uint32_t room = kDynamicBatchMaxIndices - m_Batch.indexCount;
    // The check uses an upper bound for the converted strip, so a mesh is refused before anything
    // of the batch has changed.
    if (BatchIndexCountBound(indexCount, isStrip) > room)
    {
        LogError(kGfxBatchTooManyIndices);
        return m_Batch.meshCount;
    }
    m_Batch.vertexCount += vertexCount;
    m_Batch.lowestVertex = std::min(m_Batch.lowestVertex, firstVertex);
    // The end is exclusive. Meshes at 100 with 20 vertices and at 300 with 10 give the range 100
    // to 310, so the draw spans 210 vertices although vertexCount adds up to 30.
    m_Batch.highestVertex = std::max(m_Batch.highestVertex, firstVertex + vertexCount);
    if (indices != nullptr && indexCount > 0)
    {
        const BatchAppendIndicesFunction append =
            s_Routines.appendIndices != nullptr ? s_Routines.appendIndices : &DefaultAppendIndices;
        const uint32_t written =
            append(m_Batch.indices.get() + m_Batch.indexCount, room, indices, indexCount, isStrip);
        // Clamping keeps indexCount within the buffer even if an installed routine reports more
        // than the room it was given, so the next room subtraction cannot wrap.
        m_Batch.indexCount += std::min(written, room);
    }
    return ++m_Batch.meshCount;
}

void GfxDevice::EndDynamicBatching(VBO* vbo, const Matrix4x4f& matrix, int transformType)
{
    SetWorldMatrixAndType(matrix, transformType);
    // Strips were turned into triangle lists on the way in.
    if (m_Batch.primitiveType == kPrimitiveTriangleStrip)
        m_Batch.primitiveType = kPrimitiveTriangles;
    // An empty batch skips the draw but is still closed and counted.
    if (vbo != nullptr && m_Batch.channels != nullptr && m_Batch.indexCount > 0 &&
        m_Batch.highestVertex > m_Batch.lowestVertex)
        vbo->DrawCustomIndexed(*m_Batch.channels, m_Batch.indices.get(), m_Batch.indexCount, m_Batch.primitiveType,
                               m_Batch.lowestVertex, m_Batch.highestVertex - m_Batch.lowestVertex);
    CloseBatch();
}

// --- Static batching ---

namespace
{
uint32_t DefaultCopyIndices(uint16_t* destination, uint32_t room, const uint16_t* indices, uint32_t count,
                            bool isStrip, uint32_t firstVertex, uint32_t chunkFirstVertex)
{
    const uint32_t written = DefaultAppendIndices(destination, room, indices, count, isStrip);
    // Moves indices from the mesh's vertex range to its place in the chunk: index 105 of a mesh
    // starting at 100, placed at chunk vertex 40, becomes 105 - 100 + 40 = 45.
    for (uint32_t i = 0; i < written; ++i)
        destination[i] = uint16_t(destination[i] - firstVertex + chunkFirstVertex);
    return written;
}

void DefaultCopyVertices(uint8_t* destination, uint32_t destStride, const uint8_t* source, uint32_t sourceStride,
                         uint32_t vertexCount, uint32_t)
{
    // Copies the leading bytes common to both strides without rearranging channels. With a
    // destination stride of 32 and a source stride of 24, the last 8 bytes of each vertex are not
    // written.
    const uint32_t bytes = std::min(destStride, sourceStride);
    for (uint32_t v = 0; v < vertexCount; ++v)
        std::memcpy(destination + size_t(v) * destStride, source + size_t(v) * sourceStride, bytes);
}

// The dynamic buffer's primitive kind for a batch of the type; quads and
// strips are written as triangle lists.
int DynamicPrimitiveFor(int primitiveType)
{
    switch (primitiveType)
    {
        case kPrimitiveLines: return kDynamicLines;
        case kPrimitivePoints: return kDynamicPoints;
        default: return kDynamicTriangles;
    }
}
}  // namespace

// Borrows one chunk sized for the totals of the whole batch. When it returns false no chunk is
// held, and the mesh and sprite calls then add nothing.
bool GfxDevice::BeginStaticBatching(const ChannelBindings& channels, uint32_t channelMask, uint32_t vertexCount,
                                    uint32_t indexCount, int primitiveType)
{
    OpenBatch(m_Batch, channels, primitiveType);
    m_Batch.chunkLent = false;
    DynamicVBO* dynamic = GetDynamicVBO();
    if (dynamic == nullptr)
    {
        m_Batch.active = false;
        return false;
    }
    // Room is reserved for the converted form: 8 quad indices are 2 quads, or 12 triangle indices.
    const uint32_t expectedIndices = primitiveType == kPrimitiveQuads
                                         ? indexCount / 4 * 6
                                         : BatchIndexCountBound(indexCount, primitiveType == kPrimitiveTriangleStrip);
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!dynamic->GetChunk(channelMask, vertexCount, expectedIndices, DynamicPrimitiveFor(primitiveType), &vertices,
                           &indices))
    {
        m_Batch.active = false;
        return false;
    }
    m_Batch.chunkLent = true;
    m_Batch.chunkStride = uint32_t(GetVertexStrideForChannels(channelMask));
    m_Batch.chunkVertexRoom = vertexCount;
    // With no index memory the room is zero, so a mesh that brings indices is refused instead of
    // being written through a null pointer.
    m_Batch.chunkIndexRoom = indices != nullptr ? expectedIndices : 0;
    m_Batch.chunkVertices = static_cast<uint8_t*>(vertices);
    m_Batch.chunkIndices = static_cast<uint16_t*>(indices);
    m_Batch.channelMask = channelMask;
    return true;
}

// Appends one mesh to the chunk, converting and rebasing its indices and copying its vertices. As
// in DynamicBatchMesh, an unchanged return value means refusal.
int GfxDevice::StaticBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                               uint32_t indexCount, const void* vertices, uint32_t vertexStride)
{
    if (!m_Batch.chunkLent)
        return m_Batch.meshCount;
    const bool quads = m_Batch.primitiveType == kPrimitiveQuads;
    const bool isStrip = m_Batch.primitiveType == kPrimitiveTriangleStrip;
    const uint32_t listCount = quads ? indexCount / 4 * 6 : BatchIndexCountBound(indexCount, isStrip);
    // The used counts never exceed the room, so these subtractions cannot wrap, whereas adding the
    // new count to the used one could.
    if (vertexCount > m_Batch.chunkVertexRoom - m_Batch.vertexCount ||
        listCount > m_Batch.chunkIndexRoom - m_Batch.indexCount)
    {
        LogError(kGfxStaticBatchOverflow);
        return m_Batch.meshCount;
    }

    if (indices != nullptr && indexCount > 0)
    {
        // Each quad (a, b, c, d) becomes the triangles (a, b, c) and (a, c, d).
        std::unique_ptr<uint16_t[]> triangles;
        if (quads)
        {
            triangles = std::make_unique<uint16_t[]>(listCount);
            for (uint32_t q = 0; q < indexCount / 4; ++q)
            {
                const uint16_t* quad = indices + q * 4;
                uint16_t* out = triangles.get() + q * 6;
                out[0] = quad[0];
                out[1] = quad[1];
                out[2] = quad[2];
                out[3] = quad[0];
                out[4] = quad[2];
                out[5] = quad[3];
            }
            // From here the mesh is handled as a plain list. The temporary array is declared
            // outside this branch so that it outlives the copy below.
            indices = triangles.get();
            indexCount = listCount;
        }
        const BatchCopyIndicesFunction copy =
            s_Routines.copyIndices != nullptr ? s_Routines.copyIndices : &DefaultCopyIndices;
        const uint32_t room = m_Batch.chunkIndexRoom - m_Batch.indexCount;
        // The batch's vertexCount is still the chunk position of this mesh's first vertex, so it
        // may only be advanced after the indices and vertices are placed.
        const uint32_t written = copy(m_Batch.chunkIndices + m_Batch.indexCount, room, indices, indexCount,
                                      isStrip, firstVertex, m_Batch.vertexCount);
        m_Batch.indexCount += std::min(written, room);
    }
    if (vertices != nullptr && vertexCount > 0)
    {
        const BatchCopyVerticesFunction copy =
            s_Routines.copyVertices != nullptr ? s_Routines.copyVertices : &DefaultCopyVertices;
        copy(m_Batch.chunkVertices + size_t(m_Batch.vertexCount) * m_Batch.chunkStride, m_Batch.chunkStride,
             static_cast<const uint8_t*>(vertices) + size_t(firstVertex) * vertexStride, vertexStride, vertexCount,
             m_Batch.channelMask);
    }
    m_Batch.vertexCount += vertexCount;
    return ++m_Batch.meshCount;
}

int GfxDevice::StaticBatchMeshTransformed(const Matrix4x4f& matrix, const VertexBufferData& vertices,
                                          uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                          uint32_t indexCount)
{
    if (!m_Batch.chunkLent)
        return m_Batch.meshCount;
    const int before = m_Batch.meshCount;
    // Must be taken before StaticBatchMesh, which advances vertexCount past the space reserved for
    // this mesh.
    uint8_t* destination = m_Batch.chunkVertices + size_t(m_Batch.vertexCount) * m_Batch.chunkStride;
    // The indices (and the refusal of a mesh that does not fit) as for any
    // mesh; the vertices are written here.
    const int after = StaticBatchMesh(firstVertex, vertexCount, indices, indexCount, nullptr, 0);
    // An unchanged count means the mesh was refused, so destination is not reserved and must not
    // be written.
    if (after == before || vertexCount == 0)
        return after;
    if (s_Routines.transformVertices != nullptr)
        s_Routines.transformVertices(destination, matrix, vertices, firstVertex, vertexCount, m_Batch.channelMask);
    else
        std::memset(destination, 0, size_t(vertexCount) * m_Batch.chunkStride);
    return after;
}

// Returns the chunk with the counts really used, then draws it. The world matrix is set to
// identity first, so no per-object transform is applied to the chunk's vertices at draw time.
void GfxDevice::EndStaticBatching(int transformType)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    // The chunk holds triangles even for quads, and lists for strips.
    if (m_Batch.primitiveType == kPrimitiveQuads || m_Batch.primitiveType == kPrimitiveTriangleStrip)
        m_Batch.primitiveType = kPrimitiveTriangles;
    // Stays null when no chunk was lent, which skips both the release and the draw.
    DynamicVBO* dynamic = m_Batch.chunkLent ? GetDynamicVBO() : nullptr;
    if (dynamic != nullptr)
        dynamic->ReleaseChunk(m_Batch.vertexCount, m_Batch.indexCount);
    m_Batch.chunkLent = false;
    SetWorldMatrixAndType(identity, transformType);
    if (dynamic != nullptr && m_Batch.channels != nullptr && m_Batch.vertexCount > 0)
        dynamic->DrawChunk(*m_Batch.channels);
    CloseBatch();
}

namespace
{
// Fallback that zeroes the vertices and ignores matrix, source and colour. Sprite indices count
// from the sprite's own first vertex, so only the base is added: 0,1,2 at base 8 become 8,9,10.
void DefaultTransformSprite(uint8_t* vertexDestination, uint16_t* indexDestination, const Matrix4x4f*, const void*,
                            uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, ColorRGBA32,
                            uint32_t baseVertex)
{
    std::memset(vertexDestination, 0, size_t(vertexCount) * kSpriteBatchVertexBytes);
    if (indexDestination != nullptr && indices != nullptr)
        for (uint32_t i = 0; i < indexCount; ++i)
            indexDestination[i] = uint16_t(indices[i] + baseVertex);
}
}  // namespace

int GfxDevice::DynamicBatchSprite(const Matrix4x4f* matrix, const void* vertices, uint32_t vertexCount,
                                  const uint16_t* indices, uint32_t indexCount, ColorRGBA32 color)
{
    // Sprites are written in their own 24-byte layout only.
    if (!m_Batch.chunkLent || m_Batch.chunkStride != kSpriteBatchVertexBytes)
        return m_Batch.meshCount;
    // Without an index array the count is meaningless, and clearing it keeps it from failing the
    // room check or advancing indexCount.
    if (indices == nullptr)
        indexCount = 0;
    if (vertexCount > m_Batch.chunkVertexRoom - m_Batch.vertexCount ||
        indexCount > m_Batch.chunkIndexRoom - m_Batch.indexCount || (vertexCount > 0 && vertices == nullptr))
    {
        LogError(kGfxStaticBatchOverflow);
        return m_Batch.meshCount;
    }
    const BatchTransformSpriteFunction transform =
        s_Routines.transformSprite != nullptr ? s_Routines.transformSprite : &DefaultTransformSprite;
    uint16_t* indexDestination = m_Batch.chunkIndices != nullptr ? m_Batch.chunkIndices + m_Batch.indexCount : nullptr;
    // Vertex count doubles as the base for the sprite's indices, so it is advanced only after this
    // call.
    transform(m_Batch.chunkVertices + size_t(m_Batch.vertexCount) * kSpriteBatchVertexBytes, indexDestination,
              matrix, vertices, vertexCount, indexDestination != nullptr ? indices : nullptr, indexCount, color,
              m_Batch.vertexCount);
    m_Batch.vertexCount += vertexCount;
    if (indexDestination != nullptr)
        m_Batch.indexCount += indexCount;
    return ++m_Batch.meshCount;
}

// Records a batch that did not pass through m_Batch. It adds no time to batchTicks.
void GfxDevice::AddBatchingStats(int triangles, int vertices, int drawCalls)
{
    m_Stats.batches += 1;
    m_Stats.batchedDrawCalls += drawCalls;
    m_Stats.batchedTriangles += triangles;
    m_Stats.batchedVertices += vertices;
}

// --- Frame statistics ---

void GfxDevice::ResetFrameStats()
{
    m_Stats.ResetCounters();
}

// Calling this again before EndFrameStats restarts the interval, and the time since the first call
// is not added.
void GfxDevice::BeginFrameStats()
{
    m_StatsTimingActive = true;
    m_StatsStartSeconds = ClockSeconds();
}

void GfxDevice::EndFrameStats()
{
    // An End without a Begin adds nothing, and a second End does not count the same interval
    // twice.
    if (m_StatsTimingActive)
        m_StatsAccumulatedSeconds += ClockSeconds() - m_StatsStartSeconds;
    m_StatsTimingActive = false;
}

// There is a single slot, so a second save overwrites the first. A running interval's start time
// is not part of it.
void GfxDevice::SaveFrameStats()
{
    m_SavedStats.CopyCountersFrom(m_Stats);
    m_SavedStatsAccumulatedSeconds = m_StatsAccumulatedSeconds;
}

// Discards what was counted since SaveFrameStats, for both counters and accumulated time. The
// saved copy stays, so it can be restored again.
void GfxDevice::RestoreFrameStats()
{
    m_Stats.CopyCountersFrom(m_SavedStats);
    m_StatsAccumulatedSeconds = m_SavedStatsAccumulatedSeconds;
}

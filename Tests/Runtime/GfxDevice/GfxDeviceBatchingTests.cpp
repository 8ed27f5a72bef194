/*
 * Checks how a null graphics device gathers meshes into batches, keeps its frame counters and runs
 * skinning jobs, with no real rendering behind it. Batching tests add meshes between a Begin and
 * an End call, and the End call passes the merged result to a recording buffer, whose copies are
 * compared with lists worked out by hand. Skinning tests submit jobs between BeginSkinning and
 * EndSkinning and watch callbacks that note the thread, the output and the clean-up. The batching
 * routines and the job scheduler are shared by the whole process, so the fixtures put them back in
 * TearDown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The batching base only hands the bindings on.
const ChannelBindings& UnreadChannelBindings()
{
    // Gives callers a reference to pass without building a ChannelBindings. No such object lives
    // in these bytes, so code reached from these tests may hand the reference on but must not read
    // through it.
    alignas(8) static unsigned char s_Storage[8] = {};
    return *reinterpret_cast<const ChannelBindings*>(s_Storage);
}

// Keeps the indexed draws it is asked for.
class DrawRecordingVBO final : public VBO
{
public:
    // One recorded call, in the order the arguments arrive, because DrawCustomIndexed fills it by
    // position.
    struct Draw
    {
        std::vector<uint16_t> indices;
        int primitiveType;
        uint32_t firstVertex;
        uint32_t vertexCount;
    };
    void UpdateVertexData(const VertexBufferData&) override {}
    void UpdateIndexData(const IndexBufferData&) override {}
    void DrawVBO(const ChannelBindings&, uint32_t, uint32_t, int, uint32_t, uint32_t) override {}
    void DrawCustomIndexed(const ChannelBindings&, const uint16_t* indices, uint32_t indexCount, int primitiveType,
                           uint32_t firstVertex, uint32_t vertexCount) override
    {
        // Copies the indices, since the pointer belongs to the caller and may be reused for the
        // next batch. Entries pile up over the life of the object, so a second batch in the same
        // test is draws[1].
        draws.push_back({std::vector<uint16_t>(indices, indices + indexCount), primitiveType, firstVertex, vertexCount});
    }
    bool MapVertexStream(VertexStreamMapping&, int) override { return false; }
    void UnmapVertexStream(int) override {}
    bool IsVertexBufferLost() const override { return false; }
    size_t GetRetainedDataSize() const override { return 0; }

    std::vector<Draw> draws;
};

Matrix4x4f Identity()
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    return matrix;
}

class GfxDeviceBatching : public testing::Test
{
protected:
    // Installed routines outlive the test that set them. Putting back a default set keeps a custom
    // index routine from leaking into the next test.
    void TearDown() override { InstallBatchingRoutines(BatchingRoutines()); }
    // The framework builds a new fixture for each test, so the counters read by one test owe
    // nothing to another.
    GfxDeviceNull m_Device;
    LogCapture m_Log;
};
}  // namespace

TEST_F(GfxDeviceBatching, ADynamicBatchDrawsItsMeshesIndicesOverTheirVertexRange)
{
    DrawRecordingVBO vbo;
    const uint16_t first[6] = {10, 11, 12, 12, 11, 13};
    const uint16_t second[3] = {2, 3, 4};
    ASSERT_TRUE(m_Device.BeginDynamicBatching(UnreadChannelBindings(), kPrimitiveTriangles));
    EXPECT_EQ(m_Device.DynamicBatchMesh(10, 4, first, 6), 1);
    EXPECT_EQ(m_Device.DynamicBatchMesh(2, 3, second, 3), 2);
    // The vertex range is the union of both meshes, not the sum of their counts. The first covers
    // vertices 10 to 13 and the second 2 to 4, so the draw starts at 2 and spans 14 - 2 = 12
    // vertices, including the unused ones between. The indices stay as given, in submission order.
    m_Device.EndDynamicBatching(&vbo, Identity(), 0);
    ASSERT_EQ(vbo.draws.size(), 1u);
    EXPECT_EQ(vbo.draws[0].indices, (std::vector<uint16_t>{10, 11, 12, 12, 11, 13, 2, 3, 4}));
    EXPECT_EQ(vbo.draws[0].primitiveType, kPrimitiveTriangles);
    EXPECT_EQ(vbo.draws[0].firstVertex, 2u);
    EXPECT_EQ(vbo.draws[0].vertexCount, 12u);
    EXPECT_EQ(m_Device.GetFrameStats().batchedTriangles, 3);

    // Strips arrive as triangle lists, every other one turned round and the
    // degenerate joins dropped.
    const uint16_t strip[6] = {0, 1, 2, 3, 3, 4};
    ASSERT_TRUE(m_Device.BeginDynamicBatching(UnreadChannelBindings(), kPrimitiveTriangleStrip));
    // The six strip indices make four windows: 0 1 2 is kept, 1 2 3 is odd and becomes 1 3 2 to
    // keep its winding, and 2 3 3 and 3 3 4 repeat a vertex and vanish. The recorded type is
    // therefore triangles, although the batch was begun with strips.
    m_Device.DynamicBatchMesh(0, 5, strip, 6);
    m_Device.EndDynamicBatching(&vbo, Identity(), 0);
    ASSERT_EQ(vbo.draws.size(), 2u);
    EXPECT_EQ(vbo.draws[1].indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(vbo.draws[1].primitiveType, kPrimitiveTriangles);
}

TEST_F(GfxDeviceBatching, AMeshPastTheBatchBufferIsRefusedAndTheRestStillDraws)
{
    // Every triangle here is 1 1 1, yet the full count is expected in the draw: lists are taken as
    // they are, and only strips lose their degenerate triangles.
    std::vector<uint16_t> indices(kDynamicBatchMaxIndices, 1);
    DrawRecordingVBO vbo;
    ASSERT_TRUE(m_Device.BeginDynamicBatching(UnreadChannelBindings(), kPrimitiveTriangles));
    // Leaves room for exactly three indices. The return value is the number of meshes in the batch
    // so far, so a refused mesh shows as an unchanged count rather than as an error code.
    EXPECT_EQ(m_Device.DynamicBatchMesh(0, 3, indices.data(), kDynamicBatchMaxIndices - 3), 1);
    EXPECT_EQ(m_Device.DynamicBatchMesh(0, 3, indices.data(), 6), 1) << "6 more do not fit";
    EXPECT_TRUE(m_Log.Contains(kGfxBatchTooManyIndices));
    EXPECT_EQ(m_Device.DynamicBatchMesh(0, 3, indices.data(), 3), 2) << "3 more do";
    m_Device.EndDynamicBatching(&vbo, Identity(), 0);
    ASSERT_EQ(vbo.draws.size(), 1u);
    // An exactly full buffer also shows that the refused six indices left nothing behind.
    EXPECT_EQ(vbo.draws[0].indices.size(), size_t(kDynamicBatchMaxIndices));
    EXPECT_EQ(m_Device.GetFrameStats().batchedDrawCalls, 2);

    // A single mesh over the limit, and a strip whose list would pass it.
    m_Log.Clear();
    std::vector<uint16_t> large(kDynamicBatchMaxIndices + 1, 0);
    ASSERT_TRUE(m_Device.BeginDynamicBatching(UnreadChannelBindings(), kPrimitiveTriangleStrip));
    // A strip of n indices can give n - 2 triangles, so 16,387 needs 16,385 * 3 = 49,155 indices,
    // and 16,386 needs 49,152, which is the limit. All the indices are zero and every triangle is
    // degenerate, so the refusal shows that room is judged by the worst case, before any triangle
    // is dropped.
    EXPECT_EQ(m_Device.DynamicBatchMesh(0, 3, large.data(), 16387), 0);
    EXPECT_EQ(m_Device.DynamicBatchMesh(0, 3, large.data(), 16386), 1) << "16,384 triangles fill it exactly";
    EXPECT_EQ(m_Log.Count(kGfxBatchTooManyIndices), 1);
    // The accepted strip holds only degenerate triangles, so there is nothing to draw, and the
    // test relies on no call being made through the null buffer.
    m_Device.EndDynamicBatching(nullptr, Identity(), 0);
}

TEST_F(GfxDeviceBatching, TheMeshCodesIndexRoutineFillsTheBatch)
{
    BatchingRoutines routines;
    // Writes at the destination it is given and returns how many indices it wrote. The added 100
    // marks its work: a plain copy of 0, 1, 2 would not give the 100, 101, 102 expected below.
    routines.appendIndices = [](uint16_t* destination, uint32_t, const uint16_t* indices, uint32_t count,
                                bool) -> uint32_t {
        for (uint32_t i = 0; i < count; ++i)
            destination[i] = uint16_t(indices[i] + 100);
        return count;
    };
    InstallBatchingRoutines(routines);
    DrawRecordingVBO vbo;
    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_TRUE(m_Device.BeginDynamicBatching(UnreadChannelBindings(), kPrimitiveTriangles));
    m_Device.DynamicBatchMesh(100, 3, indices, 3);
    m_Device.EndDynamicBatching(&vbo, Identity(), 0);
    ASSERT_EQ(vbo.draws.size(), 1u);
    EXPECT_EQ(vbo.draws[0].indices, (std::vector<uint16_t>{100, 101, 102}));
}

TEST(GfxDeviceStats, ScreenMemoryCountsEverySampleOfTheBackAndDepthBuffers)
{
    GfxDeviceStats stats;
    EXPECT_EQ(stats.screenBytes, 49152);
    stats.SetScreenParams(1024, 768, -1, -1, -1, -1);
    EXPECT_EQ(stats.backBytesPerPixel, 4);
    EXPECT_EQ(stats.screenBytesPerPixel, 4);
    EXPECT_EQ(stats.depthBytesPerPixel, 4);
    EXPECT_EQ(stats.antiAliasing, 0);
    EXPECT_EQ(stats.screenBytes, 9437184);
    stats.SetScreenParams(1024, 768, -1, -1, -1, 4);
    // Back and depth are counted once per sample and the screen buffer once: 4 + 4 * (4 + 4) = 36
    // bytes a pixel, times 1024 * 768. The earlier call, with antiAliasing 0, counts as one sample
    // and gives 4 + 4 + 4 = 12.
    EXPECT_EQ(stats.screenBytes, 28311552);
    stats.SetScreenParams(1024, 768, 2, 3, 0, -1);
    EXPECT_EQ(stats.antiAliasing, 4) << "a negative count keeps the stored one";
    // Here back is 2 bytes, screen 3 and depth 0, and the four samples kept from the previous call
    // multiply only the back buffer.
    EXPECT_EQ(stats.screenBytes, 1024 * 768 * (3 + 4 * 2));
    // 64-bit: a 32,768-square screen of 16-byte pixels is 32 GiB.
    stats.SetScreenParams(32768, 32768, 4, 4, 4, 0);
    EXPECT_EQ(stats.screenBytes, int64_t(32768) * 32768 * 12);
}

TEST_F(GfxDeviceBatching, FrameStatisticsResetAndRoundTripTheCountersButKeepTheScreen)
{
    m_Device.GetFrameStats().SetScreenParams(1024, 768, -1, -1, -1, -1);
    // One call counts as one batch, made of 10 triangles, 30 vertices and 2 merged draw calls.
    m_Device.AddBatchingStats(10, 30, 2);
    m_Device.GetFrameStats().drawCalls = 7;
    m_Device.SaveFrameStats();
    m_Device.ResetFrameStats();
    // The reference is kept across the restore below, so the later checks also need the device to
    // update this same object in place.
    const GfxDeviceStats& stats = m_Device.GetFrameStats();
    EXPECT_EQ(stats.batches, 0);
    EXPECT_EQ(stats.drawCalls, 0);
    EXPECT_EQ(stats.screenBytes, 9437184);
    // Changes the screen between save and restore, so that a restore which also copied the screen
    // fields would bring back 1024 and be caught.
    m_Device.GetFrameStats().SetScreenParams(64, 64, -1, -1, -1, -1);
    m_Device.RestoreFrameStats();
    EXPECT_EQ(stats.batches, 1);
    EXPECT_EQ(stats.batchedDrawCalls, 2);
    EXPECT_EQ(stats.batchedTriangles, 10);
    EXPECT_EQ(stats.batchedVertices, 30);
    EXPECT_EQ(stats.drawCalls, 7);
    EXPECT_EQ(stats.screenWidth, 64) << "restoring counters leaves the screen as it is now";
}

// --- Skinning jobs ---

namespace
{
struct SkinningLog
{
    // Guards threads, which several workers may insert into at once.
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> skinned{0};
    std::atomic<int> started{0};
    // While false, jobs hold on after starting, so that a test can see a
    // worker take one before the main thread starts helping.
    std::atomic<bool> go{true};
    std::vector<int> released;  // main thread only
};
// The routines below are lambdas that capture nothing, so they reach the running test's log
// through this pointer. It is set before they are installed and must stay valid while any job can
// run.
SkinningLog* s_Log = nullptr;

// Lends one fixed destination and counts the calls. Built with null it plays a buffer that cannot
// be had, and that attempt still counts as acquired.
class TestGpuInfo final : public GpuSkinningInfo
{
public:
    explicit TestGpuInfo(void* destination) : m_Destination(destination) {}
    void* AcquireDestination() override
    {
        ++acquired;
        return m_Destination;
    }
    void ReleaseDestination() override { ++released; }
    int acquired = 0;
    int released = 0;

private:
    void* m_Destination;
};

class GfxDeviceSkinning : public testing::Test
{
protected:
    void SetUp() override
    {
        s_Log = &m_Log;
        BatchingRoutines routines;
        routines.skinningJob = [](SkinMeshInfo& job) {
            // Counted before the wait on go, so a test can see that a job has begun while it is
            // still held.
            s_Log->started.fetch_add(1);
            while (!s_Log->go.load())
                std::this_thread::yield();
            {
                std::lock_guard<std::mutex> lock(s_Log->mutex);
                s_Log->threads.insert(std::this_thread::get_id());
            }
            // Each job writes only its own output.
            if (job.outVertices != nullptr)
                *static_cast<int*>(job.outVertices) = job.vertexCount;
            // Counted last, so once skinned reaches the number of jobs their outputs have been
            // written too.
            s_Log->skinned.fetch_add(1);
        };
        routines.releaseSkinningJob = [](SkinMeshInfo& job) { s_Log->released.push_back(job.vertexCount); };
        InstallBatchingRoutines(routines);
    }
    void TearDown() override
    {
        InstallBatchingRoutines(BatchingRoutines());
        // The scheduler goes before s_Log is cleared, because a job on a worker reads that
        // pointer.
        DestroyJobScheduler();
        s_Log = nullptr;
    }
    static SkinMeshInfo Job(int vertexCount, int* output)
    {
        SkinMeshInfo job;
        job.vertexCount = vertexCount;
        job.outVertices = output;
        return job;
    }

    SkinningLog m_Log;
    GfxDeviceNull m_Device;
};
}  // namespace

TEST_F(GfxDeviceSkinning, JobsRunOnWorkersAndEndSkinningWaitsThenCleansUp)
{
    CreateJobScheduler();
    ASSERT_NE(GetJobScheduler(), nullptr);
    ASSERT_GT(GetJobScheduler()->GetWorkerCount(), 0) << "this test needs worker threads";
    constexpr int kJobs = 64;
    std::vector<int> outputs(kJobs, 0);
    // Must be set before the first job is submitted, or workers could run straight through, and
    // set back to true before EndSkinning, which would otherwise wait on jobs that never finish.
    m_Log.go = false;
    m_Device.BeginSkinning(kJobs);
    for (int i = 0; i < kJobs; ++i)
        EXPECT_TRUE(m_Device.SkinMesh(Job(i + 1, &outputs[i]), nullptr));
    // Only a worker can have started one: the main thread runs none before
    // it waits.
    while (m_Log.started.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(m_Log.released.empty()) << "clean-up waits for EndSkinning";
    m_Log.go = true;
    m_Device.EndSkinning();
    EXPECT_EQ(m_Log.skinned.load(), kJobs);
    for (int i = 0; i < kJobs; ++i)
        EXPECT_EQ(outputs[i], i + 1);
    ASSERT_EQ(m_Log.released.size(), size_t(kJobs));
    // Jobs carry the counts 1 to 64, so the first and last entries show clean-up following
    // submission order, whatever order the workers finished in.
    EXPECT_EQ(m_Log.released.front(), 1);
    EXPECT_EQ(m_Log.released.back(), kJobs);
    // The main thread may have helped while it waited, so its id is taken out first. What is left
    // must be at least one worker.
    m_Log.threads.erase(std::this_thread::get_id());
    EXPECT_FALSE(m_Log.threads.empty());

    // The next frame starts empty: nothing is cleaned up twice.
    m_Device.BeginSkinning(0);
    m_Device.EndSkinning();
    EXPECT_EQ(m_Log.released.size(), size_t(kJobs));
}

TEST_F(GfxDeviceSkinning, AGpuDestinationIsTakenForTheJobAndGivenBackAtTheEnd)
{
    CreateJobScheduler();
    int gpuOutput = 0;
    int callerOutput = 0;
    TestGpuInfo info(&gpuOutput);
    m_Device.BeginSkinning(1);
    // The acquired pointer replaces the job's own output, which is why callerOutput stays 0. The
    // info object must live until EndSkinning, which gives the destination back.
    EXPECT_TRUE(m_Device.SkinMesh(Job(5, &callerOutput), &info));
    m_Device.EndSkinning();
    EXPECT_EQ(gpuOutput, 5);
    EXPECT_EQ(callerOutput, 0);
    EXPECT_EQ(info.acquired, 1);
    EXPECT_EQ(info.released, 1);
    EXPECT_EQ(m_Log.released, std::vector<int>{5});
}

TEST_F(GfxDeviceSkinning, ARefusedDestinationAnswersFalseAndSubmitsNothing)
{
    CreateJobScheduler();
    int output = 0;
    TestGpuInfo refusing(nullptr);
    m_Device.BeginSkinning(1);
    EXPECT_FALSE(m_Device.SkinMesh(Job(3, &output), &refusing));
    EXPECT_EQ(m_Log.released, std::vector<int>{3}) << "the job is cleaned up at once";
    m_Device.EndSkinning();
    EXPECT_EQ(m_Log.skinned.load(), 0);
    EXPECT_EQ(output, 0);
    // A destination that was never obtained must not be released, so the counts differ here: one
    // attempt, no release.
    EXPECT_EQ(refusing.released, 0);
    EXPECT_EQ(m_Log.released.size(), 1u);
}

TEST_F(GfxDeviceSkinning, AnEmptyGroupChangesNothing)
{
    CreateJobScheduler();
    m_Device.BeginSkinning(0);
    m_Device.EndSkinning();
    // Announces four jobs and submits none. The group opened for them still has to be closed by
    // EndSkinning.
    m_Device.BeginSkinning(4);
    m_Device.EndSkinning();
    EXPECT_EQ(m_Log.skinned.load(), 0);
    EXPECT_TRUE(m_Log.released.empty());
    // Every group went back: the scheduler can still open all of them.
    std::vector<int> groups;
    // A group kept by either empty round would leave one too few, and an opening here would then
    // answer with a negative number.
    for (int i = 0; i < GetJobScheduler()->GetGroupCount(); ++i)
        groups.push_back(GetJobScheduler()->BeginGroup(1));
    for (int group : groups)
    {
        EXPECT_GE(group, 0);
        GetJobScheduler()->WaitForGroup(group);
    }
}

TEST_F(GfxDeviceSkinning, WithoutAFreeGroupTheJobsRunAtSubmission)
{
    CreateJobScheduler();
    JobScheduler& scheduler = *GetJobScheduler();
    std::vector<int> taken;
    // Uses up every group, so that BeginSkinning finds none to open.
    for (int i = 0; i < scheduler.GetGroupCount(); ++i)
        taken.push_back(scheduler.BeginGroup(1));
    LogCapture log;
    int output = 0;
    m_Device.BeginSkinning(2);
    EXPECT_TRUE(m_Device.SkinMesh(Job(9, &output), nullptr));
    EXPECT_EQ(output, 9) << "run inline, before SkinMesh returned";
    EXPECT_EQ(m_Log.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    m_Device.EndSkinning();
    EXPECT_EQ(m_Log.released, std::vector<int>{9});
    // The groups are handed back while the scheduler still exists. The reference to it must not be
    // used after DestroyJobScheduler below.
    for (int group : taken)
        scheduler.WaitForGroup(group);

    // No scheduler at all: the same.
    DestroyJobScheduler();
    m_Device.BeginSkinning(1);
    EXPECT_TRUE(m_Device.SkinMesh(Job(4, &output), nullptr));
    EXPECT_EQ(output, 4);
    m_Device.EndSkinning();
    EXPECT_EQ(m_Log.released, (std::vector<int>{9, 4}));
}

// --- Static batching ---

namespace
{
// Lends a chunk from vectors it keeps, and remembers what it was told.
class ChunkRecordingVBO final : public DynamicVBO
{
public:
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int primitiveType,
                  void** outVertices, void** outIndices) override
    {
        // These two and m_ChunkLent are inherited, not declared here, so this override has to keep
        // the base's record of the current chunk up to date itself.
        m_ChannelMask = channelMask;
        m_Stride = uint32_t(GetVertexStrideForChannels(channelMask));
        // The fill pattern makes any vertex or index left unwritten differ from the expected data.
        // Both vectors keep their contents after release, so a test can read them until the next
        // GetChunk.
        vertices.assign(size_t(maxVertices) * m_Stride, 0xEE);
        indices.assign(maxIndices, 0xEEEE);
        askedVertices = maxVertices;
        askedIndices = maxIndices;
        askedType = primitiveType;
        *outVertices = vertices.data();
        *outIndices = indices.data();
        m_ChunkLent = true;
        return true;
    }
    void ReleaseChunk(uint32_t vertexCount, uint32_t indexCount) override
    {
        m_ChunkLent = false;
        releasedVertices = vertexCount;
        releasedIndices = indexCount;
    }
    void DrawChunk(const ChannelBindings&) override { ++draws; }

    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t askedVertices = 0, askedIndices = 0, releasedVertices = 0, releasedIndices = 0;
    int askedType = -1;
    int draws = 0;
};

// Routes static batches into a chunk buffer that the test can inspect.
class ChunkDevice final : public GfxDeviceNull
{
public:
    DynamicVBO* GetDynamicVBO() override { return &chunk; }
    ChunkRecordingVBO chunk;
};
}  // namespace

TEST_F(GfxDeviceBatching, AStaticBatchOfQuadsWritesTrianglesRebasedOntoItsChunk)
{
    ChunkDevice device;
    constexpr uint32_t kPosition = 1;  // one float3 channel: 12 bytes
    // Two meshes: 8 vertices from vertex 4 of the first, 4 of the second.
    std::vector<float> first(12 * 3), second(4 * 3);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = float(i);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = float(100 + i);
    const uint16_t firstQuads[8] = {4, 5, 6, 7, 8, 9, 10, 11};
    const uint16_t secondQuad[4] = {0, 1, 2, 3};

    // Twelve quad indices are three quads, or six triangles, so 18 indices are requested instead
    // of 12.
    ASSERT_TRUE(device.BeginStaticBatching(UnreadChannelBindings(), kPosition, 12, 12, kPrimitiveQuads));
    EXPECT_EQ(device.chunk.askedVertices, 12u);
    EXPECT_EQ(device.chunk.askedIndices, 18u);
    EXPECT_EQ(device.chunk.askedType, kDynamicTriangles);
    // The vertex pointer is the start of the mesh, and the copy begins at vertex 4, 48 bytes in.
    // Indices lose the mesh's first vertex and gain the vertices already in the chunk: 4 to 11
    // become 0 to 7, and the second mesh's 0 to 3 become 8 to 11. Each quad a b c d is written as
    // a b c and a c d.
    EXPECT_EQ(device.StaticBatchMesh(4, 8, firstQuads, 8, first.data(), 12), 1);
    EXPECT_EQ(device.StaticBatchMesh(0, 4, secondQuad, 4, second.data(), 12), 2);
    // The chunk already holds its 12 vertices, so this mesh is turned away whole. The released
    // counts and statistics below stay at those of the two accepted meshes.
    EXPECT_EQ(device.StaticBatchMesh(0, 4, secondQuad, 4, second.data(), 12), 2) << "no room left";
    EXPECT_TRUE(m_Log.Contains(kGfxStaticBatchOverflow));
    device.EndStaticBatching(kNormalizeNormals);

    EXPECT_EQ(device.chunk.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}));
    std::vector<float> expected(first.begin() + 4 * 3, first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<float> written(12 * 3);
    std::memcpy(written.data(), device.chunk.vertices.data(), written.size() * sizeof(float));
    EXPECT_EQ(written, expected);
    EXPECT_EQ(device.chunk.releasedVertices, 12u);
    EXPECT_EQ(device.chunk.releasedIndices, 18u);
    EXPECT_EQ(device.chunk.draws, 1);
    EXPECT_EQ(device.GetFrameStats().batchedTriangles, 6);
    EXPECT_EQ(device.GetFrameStats().batchedDrawCalls, 2);
    EXPECT_EQ(device.GetFrameStats().batchedVertices, 12);
}

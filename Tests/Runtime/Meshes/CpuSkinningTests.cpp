// CPU skinning: the nine vector kernels against the generic routines and an
// Eigen reference, the bytes written, blend-shape frames, and the device's
// batch running the records as jobs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Meshes/BlendShapeData.h"
#include "Runtime/Meshes/CpuSkinning.h"
#include "Runtime/Meshes/SkinJobRecord.h"
#include "Runtime/Meshes/SkinningKernels.h"
#include "SkinningTestSupport.h"

using namespace skintest;

namespace
{
// Fills output buffers before a run; a byte that still holds it afterwards is taken as not
// written.
constexpr uint8_t kGuard = 0xCD;
constexpr size_t kGuardBytes = 64;

// Counts the steps between neighbouring floats from a to b by comparing their bits as integers.
// The bits of negative floats grow as the value falls, so they are mirrored to run below zero: -0
// (0x80000000) becomes 0, equal to +0, and the next one down, 0x80000001, becomes -1.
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

float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    float value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

/// Deforms into a buffer of the vertices plus guard bytes; generic runs
/// the generic routines alone.
std::vector<uint8_t> Deform(const SkinnedMesh& mesh, bool generic)
{
    // The guard bytes follow the last vertex, so a store wider than what is left of that vertex
    // shows up in them.
    std::vector<uint8_t> out(mesh.source.size() + kGuardBytes, kGuard);
    SkinJobRecord record = mesh.Record(out.data());
    if (generic)
        SkinMeshJobGeneric(record);
    else
        DeformSkinnedMesh(record);
    ReleaseSkinJobBuffers(record);
    return out;
}

/// Every channel of every vertex against the double-precision blend.
void ExpectMatchesEigen(const SkinnedMesh& mesh, const std::vector<uint8_t>& out)
{
    for (int v = 0; v < mesh.vertexCount; ++v)
    {
        const Eigen::Matrix4d m = mesh.Blend(v);
        const size_t base = size_t(v) * size_t(mesh.stride);
        const Eigen::Vector4d p(mesh.SourceFloat(v, 0, 0), mesh.SourceFloat(v, 0, 1), mesh.SourceFloat(v, 0, 2), 1.0);
        const Eigen::Vector4d position = m * p;
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(FloatAt(out, base + size_t(k) * 4), position(k), 1e-5) << "vertex " << v << " position " << k;
        if (mesh.normals)
        {
            const Eigen::Vector3d n(mesh.SourceFloat(v, 12, 0), mesh.SourceFloat(v, 12, 1), mesh.SourceFloat(v, 12, 2));
            // Directions take the upper 3x3 part, so the translation drops out. The expected
            // normal is neither renormalized nor put through an inverse transpose.
            const Eigen::Vector3d normal = m.topLeftCorner<3, 3>() * n;
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(FloatAt(out, base + 12 + size_t(k) * 4), normal(k), 1e-5) << "vertex " << v << " normal";
        }
        // Tangents without normals are left out, since the routines copy them unskinned; a test of
        // their own covers that.
        if (mesh.tangents && mesh.normals)
        {
            const int t = mesh.tangentOffset;
            const Eigen::Vector3d tv(mesh.SourceFloat(v, t, 0), mesh.SourceFloat(v, t, 1), mesh.SourceFloat(v, t, 2));
            const Eigen::Vector3d tangent = m.topLeftCorner<3, 3>() * tv;
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(FloatAt(out, base + size_t(t) + size_t(k) * 4), tangent(k), 1e-5) << "vertex " << v;
            EXPECT_EQ(FloatAt(out, base + size_t(t) + 12), mesh.SourceFloat(v, t, 3)) << "tangent w is copied";
        }
    }
}

struct KernelCase
{
    int bones;
    bool normals;
    bool tangents;
};
// Bone counts 1, 2 and 4 with positions alone, with normals, and with normals and tangents: nine
// combinations. Tangents without normals are absent because the vector kernels decline that
// layout.
constexpr KernelCase kKernelCases[] = {
    {1, false, false}, {1, true, false}, {1, true, true}, {2, false, false}, {2, true, false},
    {2, true, true},   {4, false, false}, {4, true, false}, {4, true, true},
};
}  // namespace

TEST(CpuSkinning, TheNineKernelsMatchTheGenericRoutinesAndEigen)
{
    for (const KernelCase& c : kKernelCases)
    {
        SCOPED_TRACE(testing::Message() << c.bones << " bones, normals " << c.normals << ", tangents " << c.tangents);
        // The odd count of 33 leaves a remainder for a kernel that takes vertices in pairs or
        // fours, and the last argument differs from case to case, for example 4 * 10 + 1 + 2 = 43.
        const SkinnedMesh mesh = MakeMesh(c.bones, c.normals, c.tangents, 33, unsigned(c.bones * 10 + c.normals + c.tangents * 2));
        {
            SkinJobRecord probe = mesh.Record(nullptr);
            std::vector<uint8_t> scratch(mesh.source.size());
            // SkinMeshJob deforms as well as reports, so an accepted record needs somewhere to
            // write.
            probe.destination = scratch.data();
            EXPECT_TRUE(SkinMeshJob(probe)) << "a packed layout takes a vector kernel";
            ReleaseSkinJobBuffers(probe);
        }
        const std::vector<uint8_t> vector = Deform(mesh, false);
        const std::vector<uint8_t> generic = Deform(mesh, true);
        // The kernels may round differently, so each float is allowed a distance of 4. The loop
        // stops at the vertices' size, as the guard bytes after them are not floats.
        for (size_t i = 0; i < mesh.source.size(); i += 4)
            ASSERT_LE(UlpDistance(FloatAt(vector, i), FloatAt(generic, i)), 4) << "float " << i / 4;
        // Agreement with the generic routines alone would miss a mistake made in both, so the
        // result is also held against the independent reference.
        ExpectMatchesEigen(mesh, vector);
        for (size_t i = mesh.source.size(); i < vector.size(); ++i)
            ASSERT_EQ(vector[i], kGuard) << "written past the last vertex";
    }
}

TEST(CpuSkinning, OneVertexWritesExactlyItsBytes)
{
    for (const KernelCase& c : kKernelCases)
    {
        SCOPED_TRACE(testing::Message() << c.bones << " bones, normals " << c.normals << ", tangents " << c.tangents);
        const SkinnedMesh mesh = MakeMesh(c.bones, c.normals, c.tangents, 1, 77);
        // Position 12 bytes, normal 12 and tangent 16 add up to vertex sizes of 12, 24 and 40.
        EXPECT_EQ(mesh.source.size(), size_t(c.tangents ? 40 : c.normals ? 24 : 12));
        const std::vector<uint8_t> out = Deform(mesh, false);
        for (size_t i = mesh.source.size(); i < out.size(); ++i)
            ASSERT_EQ(out[i], kGuard) << "byte " << i;
        // The last byte must have changed, so a kernel that stops short of the vertex fails as
        // well as one that runs past it.
        EXPECT_NE(out[mesh.source.size() - 1], kGuard);
        ExpectMatchesEigen(mesh, out);
    }
}

TEST(CpuSkinning, WeightsAreUsedAsGivenAndOneBoneIgnoresThem)
{
    // Two-bone weights of 0.25 and 0.25 on the identity shrink the position
    // to half; the 1-bone path takes the matrix unweighted.
    SkinnedMesh mesh = MakeMesh(2, false, false, 1, 5);
    for (Matrix4x4f& bone : mesh.bones)
        bone.SetIdentity();
    // The weights add up to 0.5 and are not scaled up to 1: x is 0.25 * 2 + 0.25 * 2 = 1 and z is
    // -6 * 0.5 = -3.
    mesh.influences2[0] = {{0.25f, 0.25f}, {0, 1}};
    const float position[3] = {2, 4, -6};
    std::memcpy(mesh.source.data(), position, sizeof(position));
    std::vector<uint8_t> out = Deform(mesh, false);
    EXPECT_EQ(FloatAt(out, 0), 1.0f);
    EXPECT_EQ(FloatAt(out, 8), -3.0f);

    mesh.bonesPerVertex = 1;
    mesh.influences1[0] = 3;
    // Bone 3 is the identity moved by 1 along x, so x becomes 2 + 1 = 3 and y stays 4; no weight
    // enters.
    mesh.bones[3].SetTranslate(Vector3f(1, 0, 0));
    out = Deform(mesh, false);
    EXPECT_EQ(FloatAt(out, 0), 3.0f);
    EXPECT_EQ(FloatAt(out, 4), 4.0f);
}

TEST(CpuSkinning, OtherLayoutsTakeTheGenericRoutinesWithTheirStrides)
{
    // 32-byte vertices with normals: no kernel fits, the generic routine
    // follows the stride and leaves the bytes between vertices alone.
    const SkinnedMesh mesh = MakeMesh(4, true, false, 9, 31, 32);
    // A null destination is enough here, because a declined record returns false without writing
    // anything.
    SkinJobRecord probe = mesh.Record(nullptr);
    EXPECT_FALSE(SkinMeshJob(probe));
    ReleaseSkinJobBuffers(probe);
    const std::vector<uint8_t> out = Deform(mesh, false);
    ExpectMatchesEigen(mesh, out);
    for (int v = 0; v < mesh.vertexCount; ++v)
        for (int b = 24; b < 32; ++b)
            EXPECT_EQ(out[size_t(v) * 32 + size_t(b)], kGuard);
}

TEST(CpuSkinning, TangentsWithoutNormalsAreCopiedNotLeftUnwritten)
{
    const SkinnedMesh mesh = MakeMesh(2, false, true, 6, 41);
    ASSERT_EQ(mesh.stride, 28);
    SkinJobRecord probe = mesh.Record(nullptr);
    EXPECT_FALSE(SkinMeshJob(probe)) << "the vector kernels decline";
    ReleaseSkinJobBuffers(probe);
    const std::vector<uint8_t> out = Deform(mesh, false);
    ExpectMatchesEigen(mesh, out);  // positions
    for (int v = 0; v < mesh.vertexCount; ++v)
        EXPECT_EQ(std::memcmp(out.data() + size_t(v) * 28 + 12, mesh.source.data() + size_t(v) * 28 + 12, 16), 0)
            << "vertex " << v << ": the tangent is the source's, unskinned";
}

TEST(CpuSkinning, NoBonesAndNoWeightsIsAByteCopyAndAnUnknownBoneCountWritesNothing)
{
    SkinnedMesh mesh = MakeMesh(4, true, true, 5, 51);
    std::vector<uint8_t> out(mesh.source.size() + kGuardBytes, kGuard);
    SkinJobRecord record = mesh.Record(out.data());
    // The block is released before the bone count is zeroed, and the run then needs no matrices:
    // without bones or weights the vertices are copied as they are.
    ReleaseSkinJobBuffers(record);
    record.boneCount = 0;
    DeformSkinnedMesh(record);
    EXPECT_EQ(std::memcmp(out.data(), mesh.source.data(), mesh.source.size()), 0);
    EXPECT_EQ(out[mesh.source.size()], kGuard);

    // Skinning covers 1, 2 and 4 bones per vertex. These other counts must leave the output
    // untouched on both the chosen and the generic path.
    for (int bonesPerVertex : {0, 3, 5})
    {
        mesh.bonesPerVertex = bonesPerVertex;
        std::vector<uint8_t> untouched(mesh.source.size(), kGuard);
        SkinJobRecord odd = mesh.Record(untouched.data());
        // Points at real influences, so the bone count per vertex is the only odd thing about the
        // record.
        odd.influences = mesh.influences4.data();
        DeformSkinnedMesh(odd);
        SkinMeshJobGeneric(odd);
        ReleaseSkinJobBuffers(odd);
        for (uint8_t b : untouched)
            ASSERT_EQ(b, kGuard) << bonesPerVertex << " bones per vertex";
    }

    // No vertices: nothing written on any path.
    mesh.bonesPerVertex = 4;
    // The record still asks for four bones per vertex, so the zero vertex count alone has to stop
    // the writes.
    mesh.vertexCount = 0;
    std::vector<uint8_t> none(kGuardBytes, kGuard);
    SkinJobRecord empty = mesh.Record(none.data());
    DeformSkinnedMesh(empty);
    ReleaseSkinJobBuffers(empty);
    for (uint8_t b : none)
        ASSERT_EQ(b, kGuard);
}

TEST(CpuSkinning, TheRecordsBlockHoldsTheMatricesThenTheWeights)
{
    SkinJobRecord record;
    InitSkinJobRecord(record);
    // Having nothing to allocate counts as success, so a false result can be kept for a real
    // failure.
    EXPECT_TRUE(AllocateSkinJobBuffers(record));
    EXPECT_EQ(record.block, nullptr) << "nothing for no bones and no weights";
    record.boneCount = 3;
    record.activeWeightCount = 2;
    ASSERT_TRUE(AllocateSkinJobBuffers(record));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record.block) % 64, 0u);
    EXPECT_EQ(static_cast<void*>(record.boneMatrices), record.block);
    // Each matrix is 16 floats, 64 bytes, so three matrices put the weights 192 bytes into the
    // block.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(record.blendWeights), static_cast<uint8_t*>(record.block) + 3 * 64);
    record.blendWeights[1] = 1.0f;  // inside the block (AddressSanitizer)
    ReleaseSkinJobBuffers(record);
    EXPECT_EQ(record.block, nullptr);
    EXPECT_EQ(record.boneMatrices, nullptr);
    ReleaseSkinJobBuffers(record);  // a second release does nothing
}

// --- Blend shapes ---

namespace
{
/// One PN vertex at the origin with normal (0, 0, 1); frame f moves the
/// position by (f + 1) along x and, with normals, the normal by (f + 1)
/// along y. One channel with the given full weights.
struct BlendFixture
{
    BlendShapeData shapes;
    std::vector<uint8_t> source = std::vector<uint8_t>(24, 0);
    std::vector<float> weights;

    // Each frame holds one offset, so frame f uses offset f. The normal delta is stored even when
    // normalDeltas is false; hasNormals alone then has to keep it out of the result.
    explicit BlendFixture(std::vector<float> fullWeights, bool normalDeltas = true)
    {
        const float normal = 1.0f;
        // Byte 20 is the normal's z: the normal starts at 12 and z lies 8 further.
        std::memcpy(source.data() + 20, &normal, 4);
        MeshBlendShapeChannel channel;
        channel.name.SetText("Shape");
        channel.frameIndex = 0;
        channel.frameCount = int32_t(fullWeights.size());
        shapes.channels.push_back(channel);
        for (size_t f = 0; f < fullWeights.size(); ++f)
        {
            BlendShapeVertex delta;
            delta.vertex = Vector3f(float(f + 1), 0, 0);
            delta.normal = Vector3f(0, float(f + 1), 0);
            delta.index = 0;
            shapes.vertices.push_back(delta);
            MeshBlendShape frame;
            frame.firstVertex = uint32_t(f);
            frame.vertexCount = 1;
            frame.hasNormals = normalDeltas;
            shapes.shapes.push_back(frame);
        }
        shapes.fullWeights = std::move(fullWeights);
    }

    /// (position x, normal y) after blending at weight, with no bones.
    std::pair<float, float> Apply(float weight)
    {
        std::vector<uint8_t> out(24 + kGuardBytes, kGuard);
        SkinJobRecord record;
        InitSkinJobRecord(record);
        record.source = source.data();
        record.destination = out.data();
        record.sourceStride = 24;
        record.destinationStride = 24;
        record.normalOffset = 12;
        record.hasNormals = true;
        record.vertexCount = 1;
        // Set before the allocation, which sizes the block from the bone and weight counts;
        // blendWeights has no storage until then.
        record.activeWeightCount = 1;
        record.blendShapeData = &shapes;
        EXPECT_TRUE(AllocateSkinJobBuffers(record));
        record.blendWeights[0] = weight;
        DeformSkinnedMesh(record);
        ReleaseSkinJobBuffers(record);
        EXPECT_EQ(out[24], kGuard);
        EXPECT_EQ(FloatAt(out, 20), 1.0f) << "the normal's z is untouched";
        return {FloatAt(out, 0), FloatAt(out, 16)};
    }
};
}  // namespace

TEST(CpuSkinning, BlendShapeFramesInterpolateByTheirFullWeights)
{
    // Frame f adds (f + 1) · its weight, so a result names the mix.
    struct Case
    {
        const char* name;
        std::vector<float> fullWeights;
        float weight;
        float expected;  // position x; the normal's y moves alike
    };
    // Between two frames the weight's position decides the mix: 75 lies (75 - 50) / (100 - 50) =
    // 0.5 of the way, so half of 1 plus half of 2 gives 1.5. Below the first frame the mix starts
    // from nothing, so 25 / 50 = 0.5 of frame 0; above the last it is held at that frame in full.
    // A weight of 0.0001 or less counts as off.
    const Case kCases[] = {
        {"one frame at 100, weight 150: clamped to full", {100}, 150, 1.0f},
        {"one frame at 100, weight 50: half", {100}, 50, 0.5f},
        {"frames at 50 and 100, weight 75: half of each", {50, 100}, 75, 0.5f * 1 + 0.5f * 2},
        {"frames at 50 and 100, weight 50: the first alone", {50, 100}, 50, 1.0f},
        {"frames at 50 and 100, weight 200: the second fully", {50, 100}, 200, 2.0f},
        {"frames at 50 and 100, weight 25: the first at half", {50, 100}, 25, 0.5f},
        {"weight 0.0001: nothing", {100}, 0.0001f, 0.0f},
        {"weight 0.00005: nothing", {100}, 0.00005f, 0.0f},
        {"a negative weight: nothing", {100}, -50, 0.0f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        BlendFixture fixture(c.fullWeights);
        const auto [x, normalY] = fixture.Apply(c.weight);
        EXPECT_FLOAT_EQ(x, c.expected);
        EXPECT_FLOAT_EQ(normalY, c.expected);
    }
}

TEST(CpuSkinning, AShapeWithoutNormalDeltasMovesPositionsOnly)
{
    BlendFixture fixture({100}, false);
    const auto [x, normalY] = fixture.Apply(100);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(normalY, 0.0f);
}

TEST(CpuSkinning, DamagedBlendShapesAddNothingOutsideTheirArrays)
{
    BlendFixture fixture({100});
    // Each kind of damage is undone before the next, so one range is tried at a time: the target
    // vertex, then a frame's offsets, then a channel's frames.
    fixture.shapes.vertices[0].index = 1;  // the mesh has one vertex
    EXPECT_EQ(fixture.Apply(100).first, 0.0f);
    fixture.shapes.vertices[0].index = 0;
    fixture.shapes.shapes[0].vertexCount = 2;  // past the offsets
    EXPECT_EQ(fixture.Apply(100).first, 0.0f);
    fixture.shapes.shapes[0].vertexCount = 1;
    fixture.shapes.channels[0].frameCount = 3;  // past the frames
    EXPECT_EQ(fixture.Apply(100).first, 0.0f);
}

TEST(CpuSkinning, BlendShapesAreAppliedBeforeTheBones)
{
    // A bone that translates by (0, 10, 0) after a frame that moves x by 1.
    BlendFixture fixture({100});
    std::vector<uint8_t> out(24, 0);
    SkinJobRecord record;
    InitSkinJobRecord(record);
    record.bonesPerVertex = 1;
    const int32_t boneIndex = 0;
    record.influences = &boneIndex;
    record.boneCount = 1;
    record.source = fixture.source.data();
    record.destination = out.data();
    record.sourceStride = record.destinationStride = 24;
    record.normalOffset = 12;
    record.hasNormals = true;
    record.vertexCount = 1;
    record.activeWeightCount = 1;
    record.blendShapeData = &fixture.shapes;
    ASSERT_TRUE(AllocateSkinJobBuffers(record));
    // The matrices live in the record's block, so they can be filled in only after the allocation.
    record.boneMatrices[0].SetIdentity();
    record.boneMatrices[0].SetTranslate(Vector3f(0, 10, 0));
    record.blendWeights[0] = 100;
    DeformSkinnedMesh(record);
    EXPECT_EQ(record.source, fixture.source.data()) << "the record's source is given back";
    ReleaseSkinJobBuffers(record);
    EXPECT_EQ(FloatAt(out, 0), 1.0f);
    EXPECT_EQ(FloatAt(out, 4), 10.0f);
    EXPECT_EQ(FloatAt(out, 16), 1.0f) << "the normal's delta, not translated";
}

// --- The device's batch ---

namespace
{
class CpuSkinningBatch : public testing::Test
{
protected:
    // The device reaches the skinning code through the installed routines, so they must be in
    // place before a batch begins.
    void SetUp() override { InstallSkinningRoutines(); }
    void TearDown() override
    {
        // A default set of routines replaces the installed one and the scheduler goes, so later
        // tests inherit neither. This also runs after a test that created no scheduler.
        InstallBatchingRoutines(BatchingRoutines());
        DestroyJobScheduler();
    }
    GfxDeviceNull m_Device;
};

/// Skins records of one shared mesh through the device's batch, rounds
/// times, and checks every output against a single synchronous run.
void SkinSharedMeshInBatches(GfxDevice& device, int records, int rounds)
{
    const SkinnedMesh mesh = MakeMesh(4, true, true, 200, 61);
    const std::vector<uint8_t> expected = Deform(mesh, false);
    for (int round = 0; round < rounds; ++round)
    {
        std::vector<std::vector<uint8_t>> outputs(size_t(records), std::vector<uint8_t>(mesh.source.size(), 0));
        std::vector<SkinJobRecord> jobs;
        // The batch keeps hold of the records themselves and clears their blocks at its end, so
        // the vector must not move them while it grows.
        jobs.reserve(size_t(records));
        device.BeginSkinning(records);
        for (int i = 0; i < records; ++i)
        {
            jobs.push_back(mesh.Record(outputs[size_t(i)].data()));
            ASSERT_TRUE(device.SkinMesh(MakeSkinMeshInfo(jobs.back()), nullptr));
        }
        // The jobs are finished when this returns; the outputs and records must stay alive until
        // then and are not read before.
        device.EndSkinning();
        for (int i = 0; i < records; ++i)
        {
            ASSERT_EQ(std::memcmp(outputs[size_t(i)].data(), expected.data(), mesh.source.size()), 0) << "record " << i;
            ASSERT_EQ(jobs[size_t(i)].block, nullptr) << "the batch's end released the block";
        }
    }
}
}  // namespace

TEST_F(CpuSkinningBatch, RecordsRunAsJobsAndTheirBlocksGoAtTheEnd)
{
    CreateJobScheduler();
    SkinSharedMeshInBatches(m_Device, 8, 1);
}

TEST_F(CpuSkinningBatch, AGpuDestinationReplacesTheRecordsOwn)
{
    class Destination final : public GpuSkinningInfo
    {
    public:
        explicit Destination(void* at) : m_At(at) {}
        // Hands out a plain buffer in place of device memory, so the test can read what the job
        // wrote.
        void* AcquireDestination() override { return m_At; }
        void ReleaseDestination() override {}

    private:
        void* m_At;
    };
    const SkinnedMesh mesh = MakeMesh(1, true, false, 4, 71);
    std::vector<uint8_t> own(mesh.source.size(), 0), gpu(mesh.source.size(), 0);
    Destination destination(gpu.data());
    SkinJobRecord record = mesh.Record(own.data());
    // No scheduler is created in this test, so the batch has to work without one.
    m_Device.BeginSkinning(1);
    ASSERT_TRUE(m_Device.SkinMesh(MakeSkinMeshInfo(record), &destination));
    m_Device.EndSkinning();
    EXPECT_EQ(record.destination, own.data()) << "the job worked on a copy";
    EXPECT_EQ(std::memcmp(gpu.data(), Deform(mesh, false).data(), gpu.size()), 0);
    EXPECT_EQ(own, std::vector<uint8_t>(own.size(), 0));
    EXPECT_EQ(record.block, nullptr);
}

// Many records of one shared mesh at once, with blend shapes (each job's
// own scratch block) and without; run under ThreadSanitizer by --tsan.
class CpuSkinningStress : public CpuSkinningBatch
{
};

TEST_F(CpuSkinningStress, ManyRecordsOfOneSharedMeshAtOnce)
{
    CreateJobScheduler();
    // Without a worker thread the jobs could not overlap, and the test would prove nothing about
    // sharing the mesh.
    ASSERT_GT(GetJobScheduler()->GetWorkerCount(), 0);
    SkinSharedMeshInBatches(m_Device, 64, 20);

    BlendFixture fixture({50, 100});
    std::vector<std::vector<uint8_t>> outputs(64, std::vector<uint8_t>(24 + kGuardBytes, kGuard));
    // Sized once, so the records handed to the batch stay where they are until its end.
    std::vector<SkinJobRecord> jobs(64);
    m_Device.BeginSkinning(64);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        SkinJobRecord& record = jobs[i];
        InitSkinJobRecord(record);
        record.source = fixture.source.data();
        record.destination = outputs[i].data();
        record.sourceStride = record.destinationStride = 24;
        record.normalOffset = 12;
        record.hasNormals = true;
        record.vertexCount = 1;
        record.activeWeightCount = 1;
        record.blendShapeData = &fixture.shapes;
        ASSERT_TRUE(AllocateSkinJobBuffers(record));
        record.blendWeights[0] = float(i % 4) * 25.0f + 25.0f;  // 25, 50, 75, 100
        ASSERT_TRUE(m_Device.SkinMesh(MakeSkinMeshInfo(record), nullptr));
    }
    m_Device.EndSkinning();
    // The frames lie at 50 and 100: weight 25 takes 25 / 50 = 0.5 of frame 0, 50 takes frame 0 in
    // full, 75 gives 0.5 * 1 + 0.5 * 2 = 1.5, and 100 takes frame 1 in full.
    const float kExpected[] = {0.5f, 1.0f, 1.5f, 2.0f};
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        EXPECT_FLOAT_EQ(FloatAt(outputs[i], 0), kExpected[i % 4]) << "record " << i;
        EXPECT_EQ(outputs[i][24], kGuard);
        EXPECT_EQ(jobs[i].block, nullptr);
    }
}

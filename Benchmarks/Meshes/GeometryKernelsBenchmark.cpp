// The skinning and pack kernels against their peers on the same seeded
// inputs: an Eigen loop that blends Matrix4f per vertex, and memcpy of the
// bytes the pack kernel writes (the bandwidth limit).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/SkinJobRecord.h"
#include "Runtime/Meshes/SkinningKernels.h"
#include "Runtime/Meshes/TransformAndPackVertices.h"
#include "Runtime/Meshes/VertexData.h"

namespace
{
constexpr int kVertices = 16384;
constexpr int kBones = 64;
// Bytes a vertex: 10 floats of 4 bytes. Floats 0 to 2 are the position, 3 to 5 the normal, 6 to 8
// the tangent and 9 a value carried along with it. The literal 10 in the code below has to agree.
constexpr int kPNTStride = 40;

// The bones are held twice, once in each library's matrix type, so that both cases blend the same
// numbers.
struct SkinInputs
{
    std::vector<Matrix4x4f> bones;
    // Eigen's fixed-size Matrix4f can need stricter alignment than a plain allocator is bound to
    // give, hence Eigen's own.
    std::vector<Eigen::Matrix4f, Eigen::aligned_allocator<Eigen::Matrix4f>> eigenBones;
    std::vector<BoneInfluence> influences;
    std::vector<float> source;  // PNT: 10 floats a vertex
};

const SkinInputs& GetSkinInputs()
{
    // Built once, on first use. The seed is fixed and all draws come from one engine, so adding or
    // reordering a draw changes every value after it.
    static const SkinInputs inputs = [] {
        SkinInputs in;
        std::mt19937 engine(71);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_real_distribution<float> weight(0.0f, 1.0f);
        // Both bounds are inclusive, so the index runs from 0 to 63 and stays inside the bone
        // arrays.
        std::uniform_int_distribution<int> bone(0, kBones - 1);
        for (int b = 0; b < kBones; ++b)
        {
            Matrix4x4f m;
            m.SetIdentity();
            // Only the upper three rows are random. The last stays 0, 0, 0, 1, which keeps the
            // matrix affine.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    m.Get(r, c) = unit(engine);
            in.bones.push_back(m);
            Eigen::Matrix4f e;
            // Copied by row and column, so the two types need not store their elements in the same
            // order.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    e(r, c) = m.Get(r, c);
            in.eigenBones.push_back(e);
        }
        for (int v = 0; v < kVertices; ++v)
        {
            BoneInfluence influence;
            for (int k = 0; k < 4; ++k)
            {
                // The four weights are drawn independently and not scaled to add up to one. Both
                // cases use them as they are, so the work stays equal.
                influence.weight[k] = weight(engine);
                influence.boneIndex[k] = bone(engine);
            }
            in.influences.push_back(influence);
        }
        in.source.resize(size_t(kVertices) * 10);
        for (float& f : in.source)
            f = unit(engine);
        return in;
    }();
    return inputs;
}

void SkinVorna(benchmark::State& state)
{
    const SkinInputs& in = GetSkinInputs();
    std::vector<float> out(in.source.size());
    const auto* source = reinterpret_cast<const uint8_t*>(in.source.data());
    for (auto _ : state)
    {
        // The kernel takes the start and end of the source, here 16384 x 40 = 655360 bytes apart.
        // The influences run parallel to it, one a vertex.
        SkinVertices4Bones<kSkinLayoutPNT>(in.bones.data(), source, source + size_t(kVertices) * kPNTStride,
                                           in.influences.data(), reinterpret_cast<uint8_t*>(out.data()));
        // This and the clobber below make the compiler treat the output as read, so the writes
        // cannot be dropped.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // An item is a vertex, so the reported rate compares directly with the other skinning case.
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void SkinEigen(benchmark::State& state)
{
    const SkinInputs& in = GetSkinInputs();
    std::vector<float> out(in.source.size());
    for (auto _ : state)
    {
        for (int v = 0; v < kVertices; ++v)
        {
            const BoneInfluence& influence = in.influences[size_t(v)];
            // The named matrix type makes Eigen evaluate the sum here. With auto it would stay an
            // expression and be computed again at each of its three uses below.
            const Eigen::Matrix4f m = influence.weight[0] * in.eigenBones[size_t(influence.boneIndex[0])] +
                                      influence.weight[1] * in.eigenBones[size_t(influence.boneIndex[1])] +
                                      influence.weight[2] * in.eigenBones[size_t(influence.boneIndex[2])] +
                                      influence.weight[3] * in.eigenBones[size_t(influence.boneIndex[3])];
            const float* s = in.source.data() + size_t(v) * 10;
            float* d = out.data() + size_t(v) * 10;
            // The maps are views of the output, so assigning to them writes straight into it.
            Eigen::Map<Eigen::Vector3f> position(d), normal(d + 3), tangent(d + 6);
            // A w of 1 brings in the blended translation. The directions below use only the 3 x 3
            // part, so they are not moved, and they are not normalized afterwards.
            position = (m * Eigen::Vector4f(s[0], s[1], s[2], 1.0f)).head<3>();
            normal = m.topLeftCorner<3, 3>() * Eigen::Map<const Eigen::Vector3f>(s + 3);
            tangent = m.topLeftCorner<3, 3>() * Eigen::Map<const Eigen::Vector3f>(s + 6);
            // The tenth float is not transformed.
            d[9] = s[9];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

// Position, normal and UV0 interleaved: kernel 8, 32 bytes a vertex.
struct PackInputs
{
    VertexData data;
    Matrix4x4f matrix;
};

const PackInputs& GetPackInputs()
{
    static PackInputs* inputs = [] {
        auto* in = new PackInputs;
        // The mask has three bits set, one for each channel. The function returns a reference and
        // cannot report failure, so it stops the process instead.
        if (!in->data.Reshape(kVertices, 0x0B, DefaultStreamLayout, FloatChannelFormats))
            std::abort();
        std::mt19937 engine(72);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        // Fills whole floats only; the bound keeps the last write inside the buffer. The memcpy
        // stores a float in byte storage without an aliasing or alignment problem.
        for (uint32_t i = 0; i + 4 <= in->data.GetDataSize(); i += 4)
        {
            const float f = unit(engine);
            std::memcpy(in->data.GetDataPtr() + i, &f, 4);
        }
        // The quaternion is close to unit length: 0.04 + 0.09 + 0.01 + 0.859 is about 0.999.
        in->matrix.SetTRS(Vector3f(1, 2, 3), Quaternionf(0.2f, 0.3f, 0.1f, 0.927f), Vector3f(1, 1, 1));
        return in;
    }();
    return *inputs;
}

// 12 bytes of position, 12 of normal and 8 of UV make 32 a vertex, 524288 in all.
constexpr size_t kPackedBytes = size_t(kVertices) * 32;

void PackVorna(benchmark::State& state)
{
    const PackInputs& in = GetPackInputs();
    std::vector<uint32_t> out(kPackedBytes / 4 + 1);  // 4 bytes of room
    const ChannelCursor position = in.data.GetChannelCursor(kShaderChannelVertex);
    const ChannelCursor normal = in.data.GetChannelCursor(kShaderChannelNormal);
    const ChannelCursor uv0 = in.data.GetChannelCursor(kShaderChannelTexCoord0);
    // Makes sure the case times the kernel it is meant to. When it does not match, the skip keeps
    // the loop below from running a single iteration.
    if (SelectPackVertexKernel(true, false, true, false, false, false) != 8)
        state.SkipWithError("not kernel 8");
    for (auto _ : state)
    {
        // The empty cursors stand for channels this layout does not have.
        TransformAndPackVertices(position, normal, {}, uv0, {}, {}, out.data(), in.matrix, kVertices, false);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPackedBytes));
}

void PackMemcpy(benchmark::State& state)
{
    const PackInputs& in = GetPackInputs();
    std::vector<uint32_t> out(kPackedBytes / 4 + 1);
    for (auto _ : state)
    {
        // Copies as many bytes as the kernel writes, from the same vertex data, so the two byte
        // rates can be compared.
        std::memcpy(out.data(), in.data.GetDataPtr(), kPackedBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPackedBytes));
}

struct Case
{
    const char* name;
    void (*function)(benchmark::State&);
};
const Case kCases[] = {
    {"Skin.4BonesPNT_16k/vorna", SkinVorna},
    {"Skin.4BonesPNT_16k/eigen", SkinEigen},
    {"Pack.PosNormalUV_16k/vorna", PackVorna},
    {"Pack.PosNormalUV_16k/memcpy", PackMemcpy},
};

// The variable exists for its initializer, which registers the cases before main runs. It stands
// after kCases because it reads that table.
const bool s_Registered = [] {
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark(c.name, c.function);
    return true;
}();
}  // namespace

// Quads.Billboard10k: 10,000 rotated billboards written as 52-byte quad
// vertices into memory by WriteParticleQuads (vorna), against a plain loop
// writing the same vertices from the same particles (loop).
//
// Sort.Depth5333: SortParticles by depth over one quad chunk's particles
// (vorna), against std::sort of index-key pairs followed by a gathering copy
// of every particle array (std). Both start from the same shuffled buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleGeometry.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"

namespace
{
constexpr size_t kBillboards = 10000;
constexpr size_t kSorted = 5333;

// The engine is seeded by the caller, so both sides of a comparison get identical particles within
// one build. The order in which the constructor arguments draw their numbers is up to the
// compiler, so another build may place them differently.
void Fill(ParticleBuffer& b, size_t n, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    b.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        // x and y lie within 10 units of the origin and z between -5 and -55. SortDepthStd relies
        // on this z range when it turns depth into an integer key.
        b.position[i] = Vector3f(unit(engine) * 20 - 10, unit(engine) * 20 - 10, -5 - unit(engine) * 50);
        b.velocity[i] = Vector3f(unit(engine), unit(engine), unit(engine));
        b.moduleVelocity[i] = Vector3f(0, 0, 0);
        b.rotation[i] = unit(engine) * 6.0f;
        b.size[i] = 0.5f + unit(engine);
        b.color[i] = ColorRGBA32(uint8_t(engine()), uint8_t(engine()), uint8_t(engine()), 255);
        b.seed[i] = engine();
        b.startLifetime[i] = 5.0f;
        b.lifetime[i] = 5.0f * unit(engine);
    }
}

// Everything both quad benchmarks read, built once outside the timed loop. The order in the
// constructor matters: the buffer is filled before the copies are taken, and the view is set
// before its inverse and the render parameters are derived from it.
struct QuadFixture
{
    QuadFixture()
    {
        Fill(buffer, kBillboards, 145);
        colors.assign(buffer.color.begin(), buffer.color.end());
        sizes.assign(buffer.size.begin(), buffer.size.end());
        // These are raw pointers into the fixture's own vectors. Resizing the vectors would
        // invalidate them, and a copied fixture would still point into the one it was copied from.
        attributes.colors = colors.data();
        attributes.sizes = sizes.data();
        view.SetTR(Vector3f(0.5f, -1.0f, 2.0f), EulerToQuaternion(Vector3f(0.2f, 0.4f, 0.0f)));
        InvertMatrix4x4Affine(view, inverseView);
        params.viewMatrix = view;
        ComputeParticleSizeLimit(params, false, 100.0f, 100.0f, 0.5f);
        ComputeParticlePlaneAndNormals(params, view, settings);
        // Four vertices per billboard: at 52 bytes each that makes 4 * 10,000 * 52 = 2,080,000
        // bytes. Both writers fill this same block from the start in every iteration.
        output.resize(4 * kBillboards * kParticleQuadVertexBytes);
    }
    ParticleBuffer buffer;
    std::vector<ColorRGBA32> colors;
    std::vector<float> sizes;
    ParticleRenderAttributes attributes;
    ParticleRendererSettings settings;
    ParticleRenderParams params;
    Matrix4x4f view, inverseView;
    std::vector<uint8_t> output;
};

void QuadsBillboardVorna(benchmark::State& state)
{
    QuadFixture f;
    for (auto _ : state)
    {
        WriteParticleQuads(f.output.data(), f.params, f.settings, f.buffer, f.attributes, 0, kBillboards, f.view,
                           f.inverseView, kParticleRenderBillboard);
        benchmark::DoNotOptimize(f.output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBillboards));
}

// The members add up to 12 + 12 + 4 + 8 + 16 = 52 bytes with a four-byte colour. The size has to
// equal kParticleQuadVertexBytes, because the loop steps through the output by this type while the
// buffer was sized by that constant.
struct PlainVertex
{
    float position[3];
    float normal[3];
    ColorRGBA32 color;
    float uv[2];
    float tangent[4];
};

void QuadsBillboardLoop(benchmark::State& state)
{
    QuadFixture f;
    // Matrices are read column by column: elements 12 to 14 hold the translation, and 0, 4 and 8
    // form the row that yields x.
    const float* m = f.view.m_Data;
    const float* v = f.inverseView.m_Data;
    const float weight = f.params.cornerNormalWeight;
    const Vector3f facing = f.params.facingNormal;
    const float factor = f.params.sizeFactor;
    const float offset = f.params.sizeOffset;
    // Listed in the same corner order as dir below: for an unrotated quad upper left, upper right,
    // lower right, lower left.
    static constexpr float kUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (auto _ : state)
    {
        auto* out = reinterpret_cast<PlainVertex*>(f.output.data());
        for (size_t i = 0; i < kBillboards; ++i, out += 4)
        {
            const Vector3f& q = f.buffer.position[i];
            const float px = m[0] * q.x + m[4] * q.y + m[8] * q.z + m[12];
            const float py = m[1] * q.x + m[5] * q.y + m[9] * q.z + m[13];
            const float pz = m[2] * q.x + m[6] * q.y + m[10] * q.z + m[14];
            // The size is capped by a limit that is linear in view depth. It is halved because the
            // corner directions run from -1 to 1: size 1 gives h = 0.5 and an edge of length 1.
            const float h = 0.5f * std::min(f.sizes[i], pz * factor + offset);
            const float c = std::cos(f.buffer.rotation[i]);
            const float s = std::sin(f.buffer.rotation[i]);
            // The four corners (-1, 1), (1, 1), (1, -1) and (-1, -1) turned clockwise by the
            // particle's angle in radians. At angle 0, c = 1 and s = 0 give those corners back; at
            // a quarter turn the first one becomes (1, 1).
            const float dir[4][2] = {{s - c, s + c}, {s + c, c - s}, {c - s, -s - c}, {-s - c, s - c}};
            for (int k = 0; k < 4; ++k)
            {
                PlainVertex& o = out[k];
                o.position[0] = px + dir[k][0] * h;
                o.position[1] = py + dir[k][1] * h;
                o.position[2] = pz;
                // Each normal leans from the facing normal towards its own corner. The corner
                // offset is taken out of view space by the first two columns of the inverse view;
                // its z is zero, so the third column drops out. With a weight of 0 all four
                // normals equal the facing normal. The result is not normalized here.
                const float dx = dir[k][0] * weight, dy = dir[k][1] * weight;
                o.normal[0] = facing.x + v[0] * dx + v[4] * dy;
                o.normal[1] = facing.y + v[1] * dx + v[5] * dy;
                o.normal[2] = facing.z + v[2] * dx + v[6] * dy;
                o.color = f.colors[i];
                o.uv[0] = kUV[k][0];
                o.uv[1] = kUV[k][1];
                o.tangent[0] = kUV[k][0];
                o.tangent[1] = kUV[k][1];
                o.tangent[2] = 0.0f;
                o.tangent[3] = 0.0f;
            }
        }
        benchmark::DoNotOptimize(f.output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBillboards));
}

// Holds an untouched shuffled source next to the working buffer that gets sorted, so that each
// iteration can start again from the same disorder.
struct SortFixture
{
    SortFixture() { Fill(source, kSorted, 7); }
    void Restore()
    {
        buffer.Resize(kSorted);
        buffer.Append(source, 0, false, false);
    }
    ParticleBuffer source;
    ParticleBuffer buffer;
};

void SortDepthVorna(benchmark::State& state)
{
    SortFixture f;
    Matrix4x4f view;
    // With an identity view, view depth is simply position.z, which is why SortDepthStd can build
    // its keys from z without a matrix.
    view.SetIdentity();
    for (auto _ : state)
    {
        // Restoring is kept out of the measured time, but it cannot be left out: from the second
        // iteration on the sort would otherwise be given data already in order.
        state.PauseTiming();
        f.Restore();
        state.ResumeTiming();
        SortParticles(view, f.buffer, kParticleSortByDepth, nullptr);
        benchmark::DoNotOptimize(f.buffer.position.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kSorted));
}

// Puts one particle array into sorted order: slot i receives the element whose old index is
// pairs[i].first. It goes through scratch because writing in place would overwrite elements that
// later slots still have to read. The array needs at least as many elements as there are pairs.
template <class T>
void Gather(dynamic_array<T>& array, std::vector<T>& scratch, const std::vector<std::pair<uint32_t, int32_t>>& pairs)
{
    scratch.resize(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        scratch[i] = array[pairs[i].first];
    std::copy(scratch.begin(), scratch.end(), array.begin());
}

void SortDepthStd(benchmark::State& state)
{
    SortFixture f;
    // The pairs and scratch vectors live outside the loop, so their memory is allocated at most in
    // the first iteration and reused afterwards.
    std::vector<std::pair<uint32_t, int32_t>> pairs(kSorted);
    std::vector<Vector3f> vectors;
    std::vector<float> floats;
    std::vector<ColorRGBA32> colors;
    std::vector<uint32_t> words;
    for (auto _ : state)
    {
        state.PauseTiming();
        f.Restore();
        state.ResumeTiming();
        ParticleBuffer& b = f.buffer;
        // Scaling by 40,000 maps z from -5 to -55 onto about -200,000 to -2,200,000, well inside
        // 32 bits. Depths closer than 1/40,000 of a unit can share a key.
        for (size_t i = 0; i < kSorted; ++i)
            pairs[i] = {uint32_t(i), int32_t(b.position[i].z * 40000.0f)};
        // Ascending keys put the most negative z first, so -55 comes before -5. std::sort is not
        // stable, so particles with equal keys may end up in either order.
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& c) { return a.second < c.second; });
        // All nine arrays that Fill writes are gathered with the same pairs. An array left out
        // would keep its old order and give particles each other's values; an array added to Fill
        // needs a line here as well.
        Gather(b.position, vectors, pairs);
        Gather(b.velocity, vectors, pairs);
        Gather(b.moduleVelocity, vectors, pairs);
        Gather(b.rotation, floats, pairs);
        Gather(b.size, floats, pairs);
        Gather(b.color, colors, pairs);
        Gather(b.seed, words, pairs);
        Gather(b.lifetime, floats, pairs);
        Gather(b.startLifetime, floats, pairs);
        benchmark::DoNotOptimize(b.position.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kSorted));
}
}  // namespace

BENCHMARK(QuadsBillboardVorna)->Name("Quads.Billboard10k/vorna");
BENCHMARK(QuadsBillboardLoop)->Name("Quads.Billboard10k/loop");
BENCHMARK(SortDepthVorna)->Name("Sort.Depth5333/vorna");
BENCHMARK(SortDepthStd)->Name("Sort.Depth5333/std");

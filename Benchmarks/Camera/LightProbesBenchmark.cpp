// LightProbes.Interpolate100k: 100,000 interpolations along a slow path
// through a 504-cell probe set (a 7 x 4 x 3 grid of cubes, six cells each),
// each query starting from the cell the last one found.
//
//   vorna  InterpolateLightProbes: the walk from the cached cell, the cell's
//          matrix weights and the 27-coefficient blend.
//   flat   the weights in the already known cell by one 3 x 3 solve of its
//          corner positions (Cramer's rule), then the same blend; no walk.
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/Camera/LightProbes.h"
#include "Tests/Runtime/Camera/LightProbeFixtures.h"

namespace
{
constexpr int kQueries = 100000;

struct PathSet
{
    LightProbes probes;
    std::vector<Vector3f> path;
    std::vector<int> cells;  // where each point lies, for the flat peer
    PathSet()
    {
        LightProbeFixtures::Grid(probes, 7, 4, 3, false);
        path.reserve(kQueries);
        for (int i = 0; i < kQueries; ++i)
        {
            const float s = float(i) / float(kQueries);
            path.emplace_back(0.1f + 6.8f * s, 0.2f + 3.6f * s * s, 2.9f - 2.8f * s);
        }
        int cell = -1;
        float sh[27];
        Vector4f w;
        float t;
        for (const Vector3f& p : path)
        {
            InterpolateLightProbes(&probes, p, nullptr, sh, cell, w, t);
            cells.push_back(cell);
        }
    }
};

const PathSet& Set()
{
    static const PathSet s_Set;
    return s_Set;
}

void InterpolateVorna(benchmark::State& state)
{
    const PathSet& set = Set();
    for (auto _ : state)
    {
        int cell = -1;
        float sh[27];
        Vector4f w;
        float t = 0.0f;
        float sum = 0.0f;
        for (const Vector3f& p : set.path)
        {
            InterpolateLightProbes(&set.probes, p, nullptr, sh, cell, w, t);
            sum += sh[4];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void InterpolateFlat(benchmark::State& state)
{
    const PathSet& set = Set();
    const LightProbes& probes = set.probes;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (size_t i = 0; i < set.path.size(); ++i)
        {
            const Tetrahedron& tet = probes.tetrahedra[size_t(set.cells[i])];
            const Vector3f& v3 = probes.positions[size_t(tet.indices[3])];
            const Vector3f a = probes.positions[size_t(tet.indices[0])] - v3;
            const Vector3f b = probes.positions[size_t(tet.indices[1])] - v3;
            const Vector3f c = probes.positions[size_t(tet.indices[2])] - v3;
            const Vector3f d = set.path[i] - v3;
            const float det = Dot(a, Cross(b, c));
            const float inv = 1.0f / det;
            const float w[4] = {Dot(d, Cross(b, c)) * inv, Dot(a, Cross(d, c)) * inv, Dot(a, Cross(b, d)) * inv, 0.0f};
            const float w3 = 1.0f - w[0] - w[1] - w[2];
            const float weights[4] = {w[0], w[1], w[2], w3};
            float sh[27] = {};
            for (int k = 0; k < 4; ++k)
            {
                const float* src = probes.coefficients[size_t(tet.indices[k])].sh;
                for (int j = 0; j < 27; ++j)
                    sh[j] += weights[k] * src[j];
            }
            sum += sh[4];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
}  // namespace

BENCHMARK(InterpolateVorna)->Name("LightProbes.Interpolate100k/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(InterpolateFlat)->Name("LightProbes.Interpolate100k/flat")->Unit(benchmark::kMillisecond);

// The strip builder and the vertex welder against meshoptimizer, on the same
// inputs made from fixed seeds. Strip cases report the strip's length.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Meshes/TriangleStrips.h"
#include "Runtime/Meshes/VertexWelding.h"

namespace
{
/// 128 x 256 quads: 65536 triangles over 33153 vertices.
constexpr uint32_t kGridColumns = 128;
constexpr uint32_t kGridRows = 256;

// Built once on the first call. Both strip cases fetch it before their loops, so its cost is not
// timed.
const std::vector<uint32_t>& GridTriangles()
{
    static const std::vector<uint32_t> indices = [] {
        std::vector<uint32_t> out;
        for (uint32_t y = 0; y < kGridRows; ++y)
            for (uint32_t x = 0; x < kGridColumns; ++x)
            {
                // A row holds 129 vertices, one more than its quads. For x = 0, y = 1 the corners
                // are a = 129, b = 130, c = 258 and d = 259. The two triangles cross their shared
                // edge b-c in opposite directions, so they wind the same way.
                const uint32_t a = y * (kGridColumns + 1) + x, b = a + 1, c = a + kGridColumns + 1, d = c + 1;
                out.insert(out.end(), {a, b, c, c, b, d});
            }
        return out;
    }();
    return indices;
}

void StripVorna(benchmark::State& state)
{
    const std::vector<uint32_t>& indices = GridTriangles();
    // Kept across the rounds, so storage grown in one round can serve the next.
    dynamic_array<uint32_t> strip;
    for (auto _ : state)
    {
        const bool built = BuildTriangleStrip(indices.data(), indices.size(), strip);
        benchmark::DoNotOptimize(built);
        benchmark::DoNotOptimize(strip.data());
    }
    state.counters["strip_indices"] = double(strip.size());
}

void StripMeshopt(benchmark::State& state)
{
    const std::vector<uint32_t>& indices = GridTriangles();
    const size_t vertexCount = size_t(kGridColumns + 1) * (kGridRows + 1);
    // meshoptimizer needs room for its worst case; the length really used is what the call
    // returns.
    std::vector<uint32_t> strip(meshopt_stripifyBound(indices.size()));
    size_t length = 0;
    for (auto _ : state)
    {
        // With a restart index of 0, separate runs are joined by degenerate triangles, and those
        // indices count towards the reported length.
        length = meshopt_stripify(strip.data(), indices.data(), indices.size(), vertexCount, 0);  // no restarts
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(strip.data());
    }
    state.counters["strip_indices"] = double(length);
}

/// 65536 positions of which a third repeat earlier ones, shuffled.
const std::vector<Vector3f>& WeldPositions()
{
    static const std::vector<Vector3f> positions = [] {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
        // 65,536 / 3 is 21,845, which leaves 43,691 positions drawn at random and 21,845 copies.
        const size_t total = 65536, unique = total - total / 3;
        std::vector<Vector3f> out;
        for (size_t i = 0; i < unique; ++i)
            out.push_back(Vector3f(coordinate(random), coordinate(random), coordinate(random)));
        // The remainder keeps the pick within the first 43,691 entries, so a copy is taken from an
        // original and not from another copy.
        while (out.size() < total)
            out.push_back(out[random() % unique]);
        // Spreads the copies through the array; without it they would all sit at the end.
        std::shuffle(out.begin(), out.end(), random);
        return out;
    }();
    return positions;
}

void WeldVorna(benchmark::State& state)
{
    const std::vector<Vector3f>& input = WeldPositions();
    dynamic_array<Vector3f> positions;
    // Left empty by this case, which welds bare positions and has no triangles to renumber.
    dynamic_array<uint16_t> indices;
    dynamic_array<uint16_t> remap;
    for (auto _ : state)
    {
        // Welding compacts in place: every round starts from the input.
        positions.ResizeUninitialized(input.size());
        // This copy is part of the timed round. The meshoptimizer case leaves its input untouched
        // and needs none.
        std::memcpy(positions.data(), input.data(), input.size() * sizeof(Vector3f));
        const bool merged = WeldVertices(positions, indices, remap);
        benchmark::DoNotOptimize(merged);
        benchmark::DoNotOptimize(remap.data());
    }
    // The array has shrunk to the survivors of the last round, so its size is the number kept.
    state.counters["vertices_kept"] = double(positions.size());
}

void WeldMeshopt(benchmark::State& state)
{
    const std::vector<Vector3f>& input = WeldPositions();
    std::vector<unsigned int> remap(input.size());
    size_t kept = 0;
    for (auto _ : state)
    {
        // The null index pointer means unindexed input, so the index count equals the vertex
        // count. Vertices are matched by their bytes, and only the remap table is made: no
        // positions are moved.
        kept = meshopt_generateVertexRemap(remap.data(), nullptr, input.size(), input.data(), input.size(),
                                           sizeof(Vector3f));
        benchmark::DoNotOptimize(remap.data());
    }
    state.counters["vertices_kept"] = double(kept);
}

struct Case
{
    const char* name;
    void (*function)(benchmark::State&);
};
const Case kCases[] = {
    {"Strip.Build64k/vorna", StripVorna},
    {"Strip.Build64k/meshopt", StripMeshopt},
    {"Weld.Positions64k/vorna", WeldVorna},
    {"Weld.Positions64k/meshopt", WeldMeshopt},
};

// Registers the table before main runs, every case in microseconds so that each pair reads side by
// side.
const bool s_Registered = [] {
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark(c.name, c.function)->Unit(benchmark::kMicrosecond);
    return true;
}();
}  // namespace

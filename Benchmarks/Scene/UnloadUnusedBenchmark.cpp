// UnloadUnused.Mark100k: one pass of the unused-asset collector over 100,000
// objects holding 200,000 references, every one of them reachable, so that
// nothing is destroyed and every iteration does the same work (vorna),
// against a plain breadth-first walk over an adjacency array of the same
// graph (bfs), the limit of any marking.
//
// The graph: 1,000 detached components (roots) and 99,000 assets, two
// references each. The assets form a binary tree over a random permutation
// (so that the walk jumps through memory the way loaded assets lie), the
// components point at its top, and references past the tree's leaves point
// at random assets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Benchmarks/Scene/SceneBenchmarkSupport.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Scene/UnloadUnusedAssets.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"

namespace
{
constexpr int kRoots = 1000;
constexpr int kAssets = 99000;
constexpr int kObjects = kRoots + kAssets;

class BenchMaterial : public EditorExtension
{
public:
    static constexpr int kClassId = 21;
    explicit BenchMaterial(int label) : EditorExtension(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
    void TransferRemap(PPtrRemapTransfer& transfer) override
    {
        transfer.Transfer(first, "m_First");
        transfer.Transfer(second, "m_Second");
    }
    PPtr<Object> first;
    PPtr<Object> second;
};

class BenchRenderer : public Vorna::Component
{
public:
    static constexpr int kClassId = 23;
    explicit BenchRenderer(int label) : Component(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
    void TransferRemap(PPtrRemapTransfer& transfer) override
    {
        transfer.Transfer(first, "m_First");
        transfer.Transfer(second, "m_Second");
    }
    PPtr<Object> first;
    PPtr<Object> second;
};

struct Graph
{
    std::vector<Object*> objects;      // roots first, then assets
    std::vector<uint32_t> edgeStart;   // kObjects + 1 offsets into edges
    std::vector<uint32_t> edges;       // object indices
};

const Graph& BenchGraph()
{
    static const Graph graph = [] {
        StartSceneBenchmarkEngine();
        std::mt19937 random(1234);
        std::vector<uint32_t> order(kAssets);
        for (int i = 0; i < kAssets; ++i)
            order[size_t(i)] = uint32_t(kRoots + i);
        std::shuffle(order.begin(), order.end(), random);
        std::uniform_int_distribution<uint32_t> anyAsset(kRoots, kObjects - 1);

        // targets[i]: the two object indices object i references.
        std::vector<std::pair<uint32_t, uint32_t>> targets(kObjects);
        for (int r = 0; r < kRoots; ++r)
            targets[size_t(r)] = {order[size_t(r)], anyAsset(random)};
        for (int k = 0; k < kAssets; ++k)
        {
            const size_t left = size_t(2 * k + 1), right = size_t(2 * k + 2);
            targets[order[size_t(k)]] = {left < order.size() ? order[left] : anyAsset(random),
                                         right < order.size() ? order[right] : anyAsset(random)};
        }

        Graph made;
        for (int i = 0; i < kObjects; ++i)
        {
            Object* object = i < kRoots ? static_cast<Object*>(NewObject<BenchRenderer>(kMemBaseObject))
                                        : static_cast<Object*>(NewObject<BenchMaterial>(kMemBaseObject));
            AllocateInstanceIdAndInsert(*object);
            made.objects.push_back(object);
        }
        made.edgeStart.push_back(0);
        for (int i = 0; i < kObjects; ++i)
        {
            const auto [a, b] = targets[size_t(i)];
            const PPtr<Object> first(made.objects[a]), second(made.objects[b]);
            if (i < kRoots)
            {
                static_cast<BenchRenderer*>(made.objects[size_t(i)])->first = first;
                static_cast<BenchRenderer*>(made.objects[size_t(i)])->second = second;
            }
            else
            {
                static_cast<BenchMaterial*>(made.objects[size_t(i)])->first = first;
                static_cast<BenchMaterial*>(made.objects[size_t(i)])->second = second;
            }
            made.edges.push_back(a);
            made.edges.push_back(b);
            made.edgeStart.push_back(uint32_t(made.edges.size()));
        }
        return made;
    }();
    return graph;
}

// The pass's own timing line of the last iteration, kept instead of printed.
char s_LastTimings[256];

int KeepTimingLine(int, const char* format, va_list args)
{
    if (std::strncmp(format, "Total:", 6) == 0)
        std::vsnprintf(s_LastTimings, sizeof s_LastTimings, format, args);
    return 0;
}

void MarkVorna(benchmark::State& state)
{
    const Graph& graph = BenchGraph();
    // Other cases of this binary keep their objects in the same registry;
    // flagged to survive, a pass leaves them in place.
    std::vector<Object*> others;
    GetInstanceIdMap()->ForEach([&](int32_t, Object* object) { others.push_back(object); });
    for (Object* object : others)
        object->SetHideFlags(object->GetHideFlags() | 4);
    for (Object* object : graph.objects)
        object->SetHideFlags(0);

    const size_t before = GetInstanceIdMap()->Size();
    SetConsolePrintHook(&KeepTimingLine);
    for (auto _ : state)
        UnloadUnusedAssets(false);
    SetConsolePrintHook(nullptr);
    // The steps of the last pass, as the pass reports them.
    double total = 0, find = 0, mapping = 0, mark = 0, deletion = 0;
    if (std::sscanf(s_LastTimings,
                    "Total: %lf ms (FindLiveObjects: %lf ms CreateObjectMapping: %lf ms MarkObjects: %lf ms  "
                    "DeleteObjects: %lf ms)",
                    &total, &find, &mapping, &mark, &deletion) == 5)
    {
        state.counters["find_ms"] = find;
        state.counters["mapping_ms"] = mapping;
        state.counters["mark_ms"] = mark;
        state.counters["delete_ms"] = deletion;
    }
    if (GetInstanceIdMap()->Size() != before)
        state.SkipWithError("the pass unloaded objects of a fully reachable graph");
    state.SetItemsProcessed(state.iterations() * int64_t(graph.edges.size()));
}

void MarkBfs(benchmark::State& state)
{
    const Graph& graph = BenchGraph();
    std::vector<uint8_t> visited(kObjects);
    std::vector<uint32_t> queue(kObjects);
    size_t reached = 0;
    for (auto _ : state)
    {
        std::fill(visited.begin(), visited.end(), 0);
        size_t head = 0, tail = 0;
        for (uint32_t root = 0; root < uint32_t(kRoots); ++root)
        {
            visited[root] = 1;
            queue[tail++] = root;
        }
        while (head < tail)
        {
            const uint32_t node = queue[head++];
            for (uint32_t e = graph.edgeStart[node]; e < graph.edgeStart[node + 1]; ++e)
            {
                const uint32_t next = graph.edges[e];
                if (!visited[next])
                {
                    visited[next] = 1;
                    queue[tail++] = next;
                }
            }
        }
        reached = tail;
        benchmark::DoNotOptimize(visited.data());
    }
    if (reached != size_t(kObjects))
        state.SkipWithError("the graph is not fully reachable");
    state.SetItemsProcessed(state.iterations() * int64_t(graph.edges.size()));
}
}  // namespace

BENCHMARK(MarkVorna)->Name("UnloadUnused.Mark100k/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(MarkBfs)->Name("UnloadUnused.Mark100k/bfs")->Unit(benchmark::kMillisecond);

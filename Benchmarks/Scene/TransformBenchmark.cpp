// Transform.WorldMatrices100k: 100,000 transforms in 12,500 chains of depth
// 8. Each iteration moves every root, then reads every world matrix (roots
// first, then each level below, in the order the transforms were made).
//   vorna  the transforms: the move invalidates each chain through the
//          change notice, the read fills the matrix caches and copies them out
//   naive  the same poses in flat arrays with a parent index per entry: each
//          local matrix is built from its pose exactly as the transform
//          builds it and multiplied onto its parent's output; no caches, no
//          notices, no links. This is the limit of the work itself.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Benchmarks/Scene/SceneBenchmarkSupport.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
constexpr int kChainDepth = 8;
constexpr int kTransforms = 100000;
constexpr int kChains = kTransforms / kChainDepth;

struct Pose
{
    Vector3f position;
    Quaternionf rotation;
};

// The seeded poses both variants start from, chain by chain, root first.
const std::vector<Pose>& Poses()
{
    static const std::vector<Pose> poses = [] {
        std::mt19937 random(20240612);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<Pose> all(kTransforms);
        for (Pose& pose : all)
        {
            pose.position = Vector3f(unit(random), unit(random), unit(random));
            pose.rotation = Normalize(Quaternionf(unit(random), unit(random), unit(random), unit(random) + 2.0f));
        }
        return all;
    }();
    return poses;
}

Vector3f RootPosition(int chain, int64_t iteration)
{
    return Poses()[size_t(chain) * kChainDepth].position + Vector3f(0.0f, float(iteration & 7) * 0.125f, 0.0f);
}

struct VornaScene
{
    std::vector<Transform*> transforms;  // chain by chain, root first
    std::vector<Matrix4x4f> worlds = std::vector<Matrix4x4f>(kTransforms);
};

VornaScene& Scene()
{
    static VornaScene* scene = [] {
        StartSceneBenchmarkEngine();
        auto* made = new VornaScene;
        made->transforms.reserve(kTransforms);
        for (int i = 0; i < kTransforms; ++i)
        {
            Transform* transform = NewObject<Transform>(kMemBaseObject);
            AllocateInstanceIdAndInsert(*transform);
            transform->Reset();
            if (i % kChainDepth != 0)
                transform->SetParent(made->transforms.back(), Transform::kDisableNotifications);
            transform->SetLocalPosition(Poses()[size_t(i)].position);
            transform->SetLocalRotation(Poses()[size_t(i)].rotation);
            made->transforms.push_back(transform);
        }
        return made;
    }();
    return *scene;
}

void WorldMatricesVorna(benchmark::State& state)
{
    VornaScene& scene = Scene();
    int64_t iteration = 0;
    for (auto _ : state)
    {
        for (int chain = 0; chain < kChains; ++chain)
            scene.transforms[size_t(chain) * kChainDepth]->SetLocalPosition(RootPosition(chain, iteration));
        for (int i = 0; i < kTransforms; ++i)
            scene.transforms[size_t(i)]->CalculateTransformMatrix(scene.worlds[size_t(i)]);
        benchmark::DoNotOptimize(scene.worlds.data());
        benchmark::ClobberMemory();
        ++iteration;
    }
    state.SetItemsProcessed(state.iterations() * kTransforms);
}

void WorldMatricesNaive(benchmark::State& state)
{
    std::vector<Pose> poses = Poses();
    std::vector<int> parents(kTransforms);
    for (int i = 0; i < kTransforms; ++i)
        parents[size_t(i)] = i % kChainDepth == 0 ? -1 : i - 1;
    std::vector<Matrix4x4f> worlds(kTransforms);
    int64_t iteration = 0;
    for (auto _ : state)
    {
        for (int chain = 0; chain < kChains; ++chain)
            poses[size_t(chain) * kChainDepth].position = RootPosition(chain, iteration);
        for (int i = 0; i < kTransforms; ++i)
        {
            Matrix4x4f local;
            local.SetTR(poses[size_t(i)].position, poses[size_t(i)].rotation);
            const int parent = parents[size_t(i)];
            if (parent < 0)
                worlds[size_t(i)] = local;
            else
                MultiplyMatrices4x4(worlds[size_t(parent)], local, worlds[size_t(i)]);
        }
        benchmark::DoNotOptimize(worlds.data());
        benchmark::ClobberMemory();
        ++iteration;
    }
    state.SetItemsProcessed(state.iterations() * kTransforms);
}
}  // namespace

BENCHMARK(WorldMatricesVorna)->Name("Transform.WorldMatrices100k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(WorldMatricesNaive)->Name("Transform.WorldMatrices100k/naive")->Unit(benchmark::kMicrosecond);

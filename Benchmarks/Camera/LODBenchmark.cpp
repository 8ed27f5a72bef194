// LOD.Masks10k: the per-camera level choice of 10,000 LOD groups of three
// levels each, spread over a 200 m square around a perspective camera.
//   vorna  LODGroupManager::ComputeLODMasks over the manager's entries
//   flat   the same distance and thresholds over plain arrays: the squared
//          camera distance against each group's squared switch distances,
//          one byte out per group. This is the limit of the work itself.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "BenchWorld.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

namespace
{
// Times the choice of one detail level per group, by the engine's manager and by a bare loop.
// Scene builds the groups once, feeding the manager and the plain arrays in the same order, so
// index i means the same group in each array. Both cases then run with the fixed camera kCamera
// and write a mask and a fade per group.
constexpr int kGroups = 10000;

struct LODScene
{
    LODGroupManager manager;
    std::vector<Vector3f> points;
    std::vector<float> distances;  // three per group
    std::vector<float> cull;       // squared largest distance
    bool ready = false;
};

LODScene& Scene()
{
    static LODScene* s = [] {
        auto* scene = new LODScene();
        if (!GetBenchWorld().ready)
            return scene;
        std::mt19937 random(94);
        std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
        std::uniform_real_distribution<float> size(0.5f, 4.0f);
        for (int i = 0; i < kGroups; ++i)
        {
            auto* group = static_cast<LODGroup*>(CreateObjectFromCode(LODGroup::kClassId, 0, kMemBaseObject, 0));
            for (float height : {0.6f, 0.3f, 0.1f})
            {
                LOD lod;
                lod.screenRelativeHeight = height;
                group->GetLODs().push_back(lod);
            }
            const Vector3f point(spread(random), 0.0f, spread(random));
            const float worldSize = size(random);
            scene->manager.AddLODGroup(*group, point, worldSize);
            scene->points.push_back(point);
            // Each level's switch distance is size / height, so falling heights give rising
            // distances. A group of size 3 gets 5, 10 and 30, and a squared limit of 900.
            for (float height : {0.6f, 0.3f, 0.1f})
                scene->distances.push_back(worldSize / height);
            scene->cull.push_back((worldSize / 0.1f) * (worldSize / 0.1f));
        }
        scene->ready = true;
        return scene;
    }();
    return *s;
}

const CameraLODParameters kCamera{Vector3f(3.0f, 2.0f, -7.0f), 60.0f, 5.0f, false};

void MasksVorna(benchmark::State& state)
{
    LODScene& scene = Scene();
    if (!scene.ready)
    {
        state.SkipWithError(("no world: " + GetBenchWorld().error).c_str());
        return;
    }
    std::vector<uint8_t> masks(size_t(scene.manager.GetEntryCount()));
    std::vector<float> fades(masks.size());
    for (auto _ : state)
    {
        scene.manager.ComputeLODMasks(kCamera, masks.data(), fades.data());
        // Makes the output buffer count as used and forces pending writes to memory, so the work
        // cannot be dropped by the optimiser.
        benchmark::DoNotOptimize(masks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGroups);
}

void MasksFlat(benchmark::State& state)
{
    LODScene& scene = Scene();
    if (!scene.ready)
    {
        state.SkipWithError(("no world: " + GetBenchWorld().error).c_str());
        return;
    }
    // Twice the tangent of half the field of view. For 60 degrees it is 1.155, so the squared
    // distance below is scaled by 1.333, and a camera 10 units away gives d2 = 133.3.
    const float s = 2.0f * float(std::tan(double(kCamera.lodFieldOfView / 360.0f * 2.0f * 3.1415927f * 0.5f)));
    std::vector<uint8_t> masks(size_t(kGroups) + 1);
    std::vector<float> fades(masks.size());
    for (auto _ : state)
    {
        for (int i = 0; i < kGroups; ++i)
        {
            const float d2 = SqrMagnitude(kCamera.lodPosition - scene.points[size_t(i)]) * (s * s);
            uint8_t mask = 0;
            // A group exactly at the limit passes here but fails the strict test of the last
            // level, so its mask stays 0.
            if (d2 <= scene.cull[size_t(i)])
                for (int level = 0; level < 3; ++level)
                {
                    const float distance = scene.distances[size_t(3 * i + level)];
                    // The distances rise, so the first match is the finest level allowed. With
                    // distances 5, 10 and 30, d2 = 133.3 fails 25 and 100 and passes 900, giving
                    // mask 4.
                    if (d2 < distance * distance)
                    {
                        mask = uint8_t(1u << level);
                        break;
                    }
                }
            // Group i writes to slot i + 1; slot 0 keeps its initial zero.
            masks[size_t(i) + 1] = mask;
            fades[size_t(i) + 1] = mask ? 1.0f : 0.0f;
        }
        benchmark::DoNotOptimize(masks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGroups);
}
}  // namespace

BENCHMARK(MasksVorna)->Name("LOD.Masks10k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(MasksFlat)->Name("LOD.Masks10k/flat")->Unit(benchmark::kMicrosecond);

// Lights.SelectForward1k: the forward light choice of 1,000 objects, each
// with the same 8 candidate lights (the frame's main directional light and 7
// point lights around the objects), pixel light count 2.
//
//   vorna  SelectForwardLights over the 1,000 objects' requests, as the
//          forward loop's preparation calls it, into one block buffer:
//          importance sort, main, pixel and vertex lights, the fades, the
//          shared light, the rest into the SH.
//   std    per object the importances into an array, std::sort of
//          (importance, light) pairs, the first lights copied into a plain
//          record. The floor of the sort the choice needs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "BenchWorld.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

namespace
{
constexpr int kObjects = 1000;
constexpr int kCandidates = 8;
constexpr int kPixelLights = 2;

/// A renderer that only answers its layer.
class BenchRenderer final : public BaseRenderer
{
public:
    BenchRenderer() : BaseRenderer(kRendererUnknown) {}
    void Render(int, const ChannelBindings&) override {}
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
};

struct SelectionScene
{
    ActiveLights lights;
    /// Every object's list, all candidates, each in its own place as light
    /// culling leaves them.
    std::vector<int32_t> indices;
    std::vector<VisibleNode> nodes;
    BenchRenderer renderer;
    bool ready = false;
};

Light* MakeLight(int type, const Vector3f& position, const ColorRGBAf& color, float range)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("selection light");
    auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
    transform->Reset();
    transform->FinishLoad(kFinishLoadCreatedFromCode);
    gameObject->AttachComponent(*transform);
    transform->SetPosition(position);
    auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
    light->Reset();
    light->SetType(type);
    light->SetRange(range);
    light->FinishLoad(kFinishLoadCreatedFromCode);
    gameObject->AttachComponent(*light);
    light->SetColor(color);
    // Never activated: the lights stay out of every other case's culling.
    light->UpdateTransformCache();
    return light;
}

void Build(SelectionScene& s)
{
    if (!GetBenchWorld().ready)
        return;
    std::mt19937 random(20261219);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> spread(-20.0f, 20.0f);
    s.lights.hasMainLight = 1;
    for (int i = 0; i < kCandidates; ++i)
    {
        const int type = i == 0 ? kLightDirectional : kLightPoint;
        const Vector3f position(spread(random), spread(random) * 0.25f, spread(random));
        Light* light = MakeLight(type, position, ColorRGBAf(unit(random), unit(random), unit(random), 1.0f),
                                 8.0f + 8.0f * unit(random));
        ActiveLight active;
        active.light = light;
        active.lightType = type;
        active.cullingMask = 0xFFFFFFFFu;
        active.visibleOnScreen = 1;
        active.UpdateSelectionInputs();
        s.lights.lights.push_back(active);
    }
    for (int k = 0; k < kObjects; ++k)
        for (int i = 0; i < kCandidates; ++i)
            s.indices.push_back(int32_t(i));
    s.lights.directionalCount = 1;
    s.lights.visiblePointCount = kCandidates - 1;
    for (int i = 0; i < kObjects; ++i)
    {
        VisibleNode node;
        const Vector3f p(spread(random), spread(random) * 0.25f, spread(random));
        node.worldMatrix.SetTranslate(p);
        node.worldAABB = AABB(p, Vector3f(0.5f, 0.5f, 0.5f));
        node.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
        node.invScale = 1.0f;
        node.renderer = &s.renderer;
        s.nodes.push_back(node);
    }
    s.ready = true;
}

SelectionScene& Scene()
{
    // Built in place: the nodes point at its renderer.
    static SelectionScene scene;
    static bool built = false;
    if (!built)
    {
        built = true;
        Build(scene);
    }
    return scene;
}

void SelectVorna(benchmark::State& state)
{
    SelectionScene& scene = Scene();
    if (!scene.ready)
    {
        state.SkipWithError(("no world: " + GetBenchWorld().error).c_str());
        return;
    }
    const ColorRGBAf ambient(0.2f, 0.2f, 0.2f, 1.0f);
    LightsBlockBuffer blocks;
    blocks.reserve(size_t(kObjects) * (sizeof(ForwardLightsBlock) + 8 * sizeof(void*)));
    std::vector<int32_t> starts(kObjects);
    // What the forward loop's preparation hands the selection: one request
    // per object, then one call for the queue.
    std::vector<ForwardLightsRequest> requests(kObjects);
    for (auto _ : state)
    {
        blocks.clear();
        // Light culling's per-frame share of the selection.
        for (ActiveLight& light : scene.lights.lights)
            light.UpdateSelectionInputs();
        for (int i = 0; i < kObjects; ++i)
        {
            ForwardLightsRequest& request = requests[size_t(i)];
            request.lightIndices = scene.indices.data() + size_t(i) * kCandidates;
            request.count = kCandidates;
            request.node = &scene.nodes[size_t(i)];
        }
        SelectForwardLights(blocks, starts.data(), requests.data(), requests.size(), scene.lights, false,
                            kPixelLights, ambient);
        benchmark::DoNotOptimize(blocks.data());
        benchmark::DoNotOptimize(starts.data());
    }
    const ForwardLightsBlock& last = ForwardLightsBlockAt(blocks, size_t(starts.back()));
    state.counters["pixel"] = double(last.pixelLightCount);
    state.counters["vertex"] = double(last.vertexLightCount);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

/// The peer's record: the most important lights, in order.
struct PlainLights
{
    const ActiveLight* lights[kPixelLights + 4];
    int32_t count;
};

void SelectStd(benchmark::State& state)
{
    SelectionScene& scene = Scene();
    if (!scene.ready)
    {
        state.SkipWithError(("no world: " + GetBenchWorld().error).c_str());
        return;
    }
    std::vector<PlainLights> records(kObjects);
    std::pair<float, const ActiveLight*> pairs[kCandidates];
    for (auto _ : state)
    {
        for (int i = 0; i < kObjects; ++i)
        {
            const Vector3f& center = scene.nodes[size_t(i)].worldAABB.m_Center;
            for (int k = 0; k < kCandidates; ++k)
            {
                const ActiveLight& active = scene.lights.lights[size_t(scene.indices[size_t(i * kCandidates + k)])];
                const Light& light = *active.light;
                const ColorRGBAf& c = light.GetColor();
                float importance = light.GetIntensity() * (0.3f * c.r + 0.59f * c.g + 0.11f * c.b);
                if (active.lightType != kLightDirectional)
                {
                    const Vector3f d = center - light.GetWorldPosition();
                    importance *= light.AttenuationAtSquaredDistance(Dot(d, d));
                }
                pairs[k] = {importance, &active};
            }
            std::sort(std::begin(pairs), std::end(pairs),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            PlainLights& record = records[size_t(i)];
            record.count = kPixelLights + 4;
            for (int k = 0; k < record.count; ++k)
                record.lights[k] = pairs[k].second;
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
}  // namespace

BENCHMARK(SelectVorna)->Name("Lights.SelectForward1k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(SelectStd)->Name("Lights.SelectForward1k/std")->Unit(benchmark::kMicrosecond);

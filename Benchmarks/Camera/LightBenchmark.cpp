// Lights.Cull256: one camera culls 256 point lights and 2 directional ones,
// then lists the lights of 1,000 visible objects.
//
//   vorna  CullLights over the light manager's list (frustum test of each
//          light's sphere, screen rectangles, shadow-range flags, the main
//          light), then CollectObjectLights for every object: the
//          directional lights, then per local light the box overlap and the
//          sphere test in the object's space, into one index list with
//          per-object offsets.
//   flat   the same sphere-frustum test over an array of spheres, then per
//          object the directional indices and a sphere-box overlap test
//          against each surviving sphere, into the same list. This is the
//          limit of the work itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "BenchWorld.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Intersection.h"

namespace
{
constexpr int kPointLights = 256;
constexpr int kDirectionalLights = 2;
constexpr int kObjects = 1000;
constexpr float kLightRange = 4.0f;

struct ObjectData
{
    Matrix4x4f world;
    AABB worldBounds;
    AABB localBounds;
};

/// Seeded positions in and around the camera's view (z 5 to 95).
std::vector<Vector3f> Positions(int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> depth(5.0f, 95.0f);
    std::uniform_real_distribution<float> side(-0.7f, 0.7f);
    std::vector<Vector3f> out;
    for (int i = 0; i < count; ++i)
    {
        const float z = depth(random);
        out.emplace_back(side(random) * z, side(random) * z, z);
    }
    return out;
}

const std::vector<ObjectData>& Objects()
{
    static const std::vector<ObjectData> objects = [] {
        std::vector<ObjectData> out;
        for (const Vector3f& p : Positions(kObjects, 20261218))
        {
            ObjectData object;
            object.world.SetTranslate(p);
            object.localBounds = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
            object.worldBounds = AABB(p, Vector3f(0.5f, 0.5f, 0.5f));
            out.push_back(object);
        }
        return out;
    }();
    return objects;
}

struct LightScene
{
    Camera* camera = nullptr;
    std::vector<Vorna::GameObject*> lights;
    bool ready = false;
};

Vorna::GameObject* MakeObject(const char* name, const Vector3f& position)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
    auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
    transform->Reset();
    transform->FinishLoad(kFinishLoadCreatedFromCode);
    gameObject->AttachComponent(*transform);
    transform->SetPosition(position);
    return gameObject;
}

/// Made once; the lights' objects stay inactive outside this case, so the
/// other cases' culling sees no lights.
LightScene& Scene()
{
    static LightScene scene = [] {
        LightScene s;
        if (!GetBenchWorld().ready || GetLightManagerPtr() == nullptr)
            return s;
        Vorna::GameObject* eye = MakeObject("light eye", Vector3f(0, 0, 0));
        s.camera = static_cast<Camera*>(CreateObjectFromCode(Camera::kClassId, 0, kMemBaseObject, 0));
        s.camera->Reset();
        s.camera->FinishLoad(kFinishLoadCreatedFromCode);
        eye->AttachComponent(*s.camera);
        s.camera->SetEnabled(false);  // never rendered: only its matrices are used
        eye->Activate();
        s.camera->SetAspect(1.0f);
        auto add = [&](const Vector3f& position, int type) {
            Vorna::GameObject* gameObject = MakeObject("bench light", position);
            auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
            light->Reset();
            light->SetType(type);
            light->SetRange(kLightRange);
            light->FinishLoad(kFinishLoadCreatedFromCode);
            gameObject->AttachComponent(*light);
            s.lights.push_back(gameObject);
        };
        for (int i = 0; i < kDirectionalLights; ++i)
            add(Vector3f(0, 10, 0), kLightDirectional);
        for (const Vector3f& p : Positions(kPointLights, 20261217))
            add(p, kLightPoint);
        s.ready = true;
        return s;
    }();
    return scene;
}

/// Activates the lights for the length of one case.
struct LightsOn
{
    explicit LightsOn(LightScene& scene) : m_Scene(scene)
    {
        for (Vorna::GameObject* gameObject : m_Scene.lights)
            gameObject->Activate();
    }
    ~LightsOn()
    {
        for (Vorna::GameObject* gameObject : m_Scene.lights)
            gameObject->Deactivate(0);
    }
    LightScene& m_Scene;
};

void LightsVorna(benchmark::State& state)
{
    LightScene& scene = Scene();
    if (!scene.ready)
    {
        state.SkipWithError(("no world: " + GetBenchWorld().error).c_str());
        return;
    }
    LightsOn on(scene);
    CullResults results;
    SceneCullingParameters& params = results.sceneCullParameters;
    scene.camera->CalculateCullingParameters(params);
    ShadowCullData shadow;
    CalculateShadowCullData(*scene.camera, scene.camera->GetPosition(), nullptr, 0, false, &params, shadow);
    const std::vector<ObjectData>& objects = Objects();
    results.lightIndices.Reserve(objects.size() * 8);
    results.lightIndexOffsets.ResizeUninitialized(objects.size() + 1);
    for (auto _ : state)
    {
        CullLights(params, shadow, results.activeLights);
        results.lightIndices.ClearKeepingMemory();
        for (size_t i = 0; i < objects.size(); ++i)
        {
            const ObjectData& object = objects[i];
            results.lightIndexOffsets[i] = int32_t(results.lightIndices.size());
            CollectObjectLights(results.activeLights, 1u, false, false, object.worldBounds, object.localBounds,
                                object.world, 1.0f, results.lightIndices);
        }
        results.lightIndexOffsets[objects.size()] = int32_t(results.lightIndices.size());
        benchmark::DoNotOptimize(results.lightIndices.data());
    }
    state.counters["active"] = double(results.activeLights.lights.size());
    state.counters["listed"] = double(results.lightIndices.size());
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void LightsFlat(benchmark::State& state)
{
    LightScene& scene = Scene();
    if (!scene.ready)
    {
        state.SkipWithError(("no world: " + GetBenchWorld().error).c_str());
        return;
    }
    SceneCullingParameters params;
    scene.camera->CalculateCullingParameters(params);
    std::vector<Sphere> spheres;
    for (const Vector3f& p : Positions(kPointLights, 20261217))
        spheres.push_back(Sphere{p, kLightRange});
    const std::vector<ObjectData>& objects = Objects();
    std::vector<int32_t> visible;
    std::vector<int32_t> indices;
    std::vector<int32_t> offsets(objects.size() + 1);
    indices.reserve(objects.size() * 8);
    visible.reserve(spheres.size());
    for (auto _ : state)
    {
        visible.clear();
        for (size_t i = 0; i < spheres.size(); ++i)
        {
            // The distance outside the planes the centre is behind, as the
            // engine measures it.
            float closest = -INFINITY;
            bool outside = false;
            for (int p = 0; p < params.cullingPlaneCount; ++p)
            {
                const float e = params.cullingPlanes[p].GetDistanceToPoint(spheres[i].m_Center);
                if (e < 0.0f)
                {
                    outside = true;
                    closest = std::max(closest, e);
                }
            }
            const float h = outside ? -closest : 0.0f;
            if (h < 2.0f * spheres[i].m_Radius)
                visible.push_back(int32_t(i));
        }
        indices.clear();
        for (size_t o = 0; o < objects.size(); ++o)
        {
            offsets[o] = int32_t(indices.size());
            for (int d = 0; d < kDirectionalLights; ++d)
                indices.push_back(d);
            for (int32_t light : visible)
                if (IntersectAABBSphere(objects[o].worldBounds, spheres[size_t(light)]))
                    indices.push_back(kDirectionalLights + light);
        }
        offsets[objects.size()] = int32_t(indices.size());
        benchmark::DoNotOptimize(indices.data());
        benchmark::DoNotOptimize(offsets.data());
    }
    state.counters["active"] = double(visible.size() + kDirectionalLights);
    state.counters["listed"] = double(indices.size());
    state.SetItemsProcessed(state.iterations() * kObjects);
}
}  // namespace

BENCHMARK(LightsVorna)->Name("Lights.Cull256/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(LightsFlat)->Name("Lights.Cull256/flat")->Unit(benchmark::kMicrosecond);

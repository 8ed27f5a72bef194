// Cull.Occlusion10k: 10,000 static mesh renderers over a 200 m square, the
// objects of an occlusion tome of 16 cells (a 4 x 4 grid of rooms, each
// joined to its neighbours by a gate that no portal closes). The camera
// stands in the first row of rooms looking across the grid, so every room
// is reached and the portal query answers what the frustum alone would.
//
//   vorna  PrepareCullResults and CullScene for the camera through the
//          occlusion data: the kit's portal flood and its frustum test of
//          the tome's objects, FilterVisibleNodes, one visible node with its
//          transform information per visible renderer, the scene's
//          visibility marks.
//   flat   the frustum loop over the same boxes, copying the matrix and box
//          of each visible one: the work's own limit.
// Both report the visible count, which must agree.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "BenchWorld.h"
#include "Kits/Occlusion/OcclusionKit.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Culling.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Camera/SceneSettings.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/Renderer.h"

namespace
{
// Compares culling through portal-based occlusion data with a plain frustum loop on one scene of
// static boxes. Scene builds the renderers, the tome and the camera once and stores them in
// s_Scene, which the stage's enter and leave callbacks read. The stage has to be selected before
// the engine case measures, since entering it installs the settings and loads the tome. The tome's
// objects, the settings' object list and the renderer list share one order, so index i names the
// same renderer in each.
constexpr int kRenderers = 10000;
constexpr int kGrid = 4;  // rooms per side
constexpr float kRoom = 50.0f;
// Centres the grid on the origin: -4 * 50 / 2 = -100, so the rooms cover -100 to 100 on x and z.
constexpr float kLow = -kGrid * kRoom / 2;

template <class T>
T* New()
{
    Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    return static_cast<T*>(object);
}

struct OcclusionScene
{
    std::vector<MeshRenderer*> renderers;
    // Kept for the scene's lifetime, because every entry to the stage loads these bytes again.
    std::vector<uint8_t> tome;
    SceneSettings* settings = nullptr;
    Camera* camera = nullptr;
    bool ready = false;
};
// Global because the stage callbacks take no arguments. It is set before the callbacks are
// registered, and stays set even when the world is not ready.
OcclusionScene* s_Scene = nullptr;

Occlusion::Box ToBox(const AABB& box)
{
    const Vector3f low = box.m_Center - box.m_Extent, high = box.m_Center + box.m_Extent;
    return {{low.x, low.y, low.z}, {high.x, high.y, high.z}};
}

// Boxes that merely touch count as overlapping, so an object on the wall between two rooms is
// listed in both cells.
bool Overlaps(const Occlusion::Box& a, const Occlusion::Box& b)
{
    for (int i = 0; i < 3; ++i)
        if (a.max[i] < b.min[i] || b.max[i] < a.min[i])
            return false;
    return true;
}

/// The rooms, the renderers' boxes as objects, a gate between neighbours.
std::vector<uint8_t> MakeTome(const std::vector<MeshRenderer*>& renderers)
{
    Occlusion::TomeDescription description;
    // The position in the renderer list becomes the object's user index, and Scene pushes the
    // renderers into the settings in the same order. Changing one order without the other would
    // pair boxes with the wrong renderers.
    for (size_t i = 0; i < renderers.size(); ++i)
        description.objects.push_back({int32_t(i), ToBox(renderers[i]->GetWorldAABB())});
    for (int row = 0; row < kGrid; ++row)
        for (int column = 0; column < kGrid; ++column)
        {
            Occlusion::CellDescription cell;
            // Cells are stored row by row. Row 1, column 2 is cell 6 and spans x 0 to 50 and z -50
            // to 0, with y -10 to 30 leaving room for the objects' heights.
            cell.box = {{kLow + column * kRoom, -10.0f, kLow + row * kRoom},
                        {kLow + (column + 1) * kRoom, 30.0f, kLow + (row + 1) * kRoom}};
            for (size_t i = 0; i < description.objects.size(); ++i)
                if (Overlaps(cell.box, description.objects[i].box))
                    cell.objects.push_back(int32_t(i));
            description.cells.push_back(cell);
        }
    // Gate user indices lie past the renderers and name no portal: open.
    int32_t user = kRenderers;
    for (int row = 0; row < kGrid; ++row)
        for (int column = 0; column < kGrid; ++column)
        {
            const int cell = row * kGrid + column;
            // Linking just to the next column and the next row creates each shared wall's gate
            // once, 24 in total. Cell 5 gets gates to 6 and 9, and cell 3 at the row's end gets
            // one, to 7.
            if (column + 1 < kGrid)
                description.gates.push_back({user++, cell, cell + 1});
            if (row + 1 < kGrid)
                description.gates.push_back({user++, cell, cell + kGrid});
        }
    return Occlusion::WriteTome(description);
}

void EnterOcclusionStage()
{
    OcclusionScene& scene = *s_Scene;
    // The settings are installed and loaded before the culling scene begins, so the rebuild below
    // runs with the tome in place.
    SetManagerByIndex(kSceneSettingsSlot, scene.settings);
    scene.settings->LoadOcclusionData(scene.tome.data(), scene.tome.size());
    scene.settings->FinishLoad(kFinishLoadLoaded);
    // The rebuild, as before a frame's first camera.
    GetCullingScene()->BeginCameraRender();
    GetCullingScene()->EndCameraRender();
}

void LeaveOcclusionStage()
{
    // Drops the tome but keeps the settings object, which the next entry loads again.
    s_Scene->settings->LoadOcclusionData(nullptr, 0);
    SetManagerByIndex(kSceneSettingsSlot, nullptr);
}

OcclusionScene& Scene()
{
    static OcclusionScene* made = [] {
        s_Scene = new OcclusionScene;
        BenchWorld& world = GetBenchWorld();
        if (!world.ready)
            return s_Scene;
        BenchStage& stage = world.stages[kBenchStageOcclusion];
        stage.windowSize = 640;
        stage.sceneHooks = true;

        Mesh* cube = New<Mesh>();
        std::vector<Vector3f> corners;
        for (int i = 0; i < 8; ++i)
            corners.emplace_back(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f);
        MeshScripting::SetVertices(*cube, corners.data(), corners.size());
        // Two triangles cover just the z = -0.5 side. That is enough here, as the cases cull the
        // boxes and draw nothing.
        const int32_t triangles[] = {0, 1, 2, 1, 3, 2};
        cube->SetIndicesFromInts(triangles, 6, 0, kMeshTriangles);

        std::mt19937 random(94);
        // Staying 1 unit inside the outer walls keeps a unit cube at any of these centres within
        // the grid: the furthest reaches 99.5 of 100. So no object is left without a cell.
        std::uniform_real_distribution<float> across(kLow + 1.0f, -kLow - 1.0f);
        std::uniform_real_distribution<float> height(0.0f, 4.0f);
        for (int i = 0; i < kRenderers; ++i)
        {
            Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("static");
            auto* transform = New<Transform>();
            gameObject->AttachComponent(*transform);
            transform->SetPosition(Vector3f(across(random), height(random), across(random)));
            auto* filter = New<MeshFilter>();
            gameObject->AttachComponent(*filter);
            auto* renderer = New<MeshRenderer>();
            gameObject->AttachComponent(*renderer);
            filter->SetSharedMesh(PPtr<Mesh>(cube));
            s_Scene->renderers.push_back(renderer);
            stage.sceneObjects.push_back(gameObject);
        }
        // The tome records world boxes, so it is written after the last renderer has its position
        // and mesh.
        s_Scene->tome = MakeTome(s_Scene->renderers);
        s_Scene->settings = New<SceneSettings>();
        for (MeshRenderer* renderer : s_Scene->renderers)
            s_Scene->settings->GetPVSObjects().PushBack(PPtr<Renderer>(renderer));

        Vorna::GameObject* cameraObject = Vorna::CreateGameObjectFromCode("occlusion camera");
        auto* cameraTransform = New<Transform>();
        cameraObject->AttachComponent(*cameraTransform);
        cameraTransform->SetPosition(Vector3f(0.0f, 2.0f, kLow + 5.0f));
        s_Scene->camera = static_cast<Camera*>(CreateObjectFromCode(Camera::kClassId, 0, kMemBaseObject, 0));
        s_Scene->camera->Reset();
        s_Scene->camera->FinishLoad(kFinishLoadCreatedFromCode);
        cameraObject->AttachComponent(*s_Scene->camera);
        cameraObject->Activate();
        s_Scene->camera->SetEnabled(false);
        stage.cameras.push_back(s_Scene->camera);
        stage.enter = EnterOcclusionStage;
        stage.leave = LeaveOcclusionStage;
        s_Scene->ready = true;
        return s_Scene;
    }();
    return *made;
}

void OcclusionVorna(benchmark::State& state)
{
    OcclusionScene& scene = Scene();
    if (!scene.ready)
    {
        state.SkipWithError(("no world: " + GetBenchWorld().error).c_str());
        return;
    }
    UseBenchStage(kBenchStageOcclusion);
    CullingScene& cullingScene = *GetCullingScene();
    // Without this check, a tome that failed to load would leave the case timing something other
    // than the occlusion path.
    if (cullingScene.GetOcclusionObjectCount() != kRenderers || cullingScene.GetOcclusionQuery() == nullptr)
    {
        state.SkipWithError("the scene did not take the occlusion data");
        return;
    }
    CameraCullingParameters params;
    params.camera = scene.camera;
    params.cullFlags = kCullFlagOcclusionCull;
    const int renderPath = scene.camera->GetRenderingPath();
    size_t visible = 0;
    bool usedOcclusion = true;
    for (auto _ : state)
    {
        cullingScene.NotifyInvisible();
        cullingScene.BeginCameraRender();
        // Constructed inside the loop, so setting up and freeing the results is part of the
        // measured time.
        CullResults results;
        PrepareCullResults(params, *scene.camera, renderPath, results);
        CullScene(results.sceneCullParameters, results);
        cullingScene.EndCameraRender();
        visible = results.visibleNodes.size();
        // One iteration without occlusion is enough to turn this false for good, and the run is
        // then reported as an error instead of a time.
        usedOcclusion = usedOcclusion && results.sceneCullParameters.useOcclusionCulling != 0;
        benchmark::DoNotOptimize(results.visibleNodes.data());
    }
    if (!usedOcclusion)
        state.SkipWithError("the camera stood in no cell");
    state.counters["visible"] = double(visible);
    state.SetItemsProcessed(state.iterations() * kRenderers);
}

void OcclusionFlat(benchmark::State& state)
{
    OcclusionScene& scene = Scene();
    if (!scene.ready)
    {
        state.SkipWithError(("no world: " + GetBenchWorld().error).c_str());
        return;
    }
    UseBenchStage(kBenchStageOcclusion);
    Plane planes[6];
    // The planes and the copied arrays are prepared outside the loop, so the timed part reads
    // contiguous data and touches no engine objects.
    FrustumPlanesFromMatrix(scene.camera->GetWorldToClipMatrix(), planes);
    std::vector<AABB> bounds;
    std::vector<Matrix4x4f> worlds;
    for (MeshRenderer* renderer : scene.renderers)
    {
        bounds.push_back(renderer->GetWorldAABB());
        worlds.push_back(renderer->GetWorldMatrix());
    }
    struct Visible
    {
        Matrix4x4f world;
        AABB bounds;
    };
    std::vector<Visible> visibles;
    // Room for the worst case, with clear keeping the capacity, means no push reallocates while
    // timed.
    visibles.reserve(kRenderers);
    for (auto _ : state)
    {
        visibles.clear();
        for (int i = 0; i < kRenderers; ++i)
            if (IntersectAABBPlanes(bounds[size_t(i)], planes, 6))
                visibles.push_back({worlds[size_t(i)], bounds[size_t(i)]});
        benchmark::DoNotOptimize(visibles.data());
        benchmark::ClobberMemory();
    }
    state.counters["visible"] = double(visibles.size());
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
}  // namespace

BENCHMARK(OcclusionVorna)->Name("Cull.Occlusion10k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(OcclusionFlat)->Name("Cull.Occlusion10k/flat")->Unit(benchmark::kMicrosecond);

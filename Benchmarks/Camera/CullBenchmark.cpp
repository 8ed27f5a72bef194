// Frame.Cull10k: 10,000 mesh renderers in chains of depth 4 under 2,500
// roots, half of the chains in front of the camera and half behind it, each
// renderer with one of four opaque unlit materials. Each frame moves an
// eighth of the roots, then culls for one camera and builds and sorts the
// opaque queue; nothing is drawn.
//
//   vorna  the engine's frame up to the first draw: the transforms' change
//          notices mark the renderers dirty, Camera::Cull refreshes the
//          scene's dirty bounds, culls the flat node arrays, marks
//          visibility, copies the transform information into the visible
//          nodes; then the camera's render loop builds its queues
//          (RenderLoop::PrepareFrame and BuildQueues: one entry per material
//          of each visible renderer, split into opaque and transparent), and
//          the opaque queue is prepared and sorted as the forward path does
//          before it draws (PrepareForwardQueue: sub-shader, usable passes
//          and the pass list, with its light selection, which here finds no
//          lights; then SortForwardPassItems). The transparent queue is
//          empty.
//   flat   the same poses in flat arrays with parent indices: world matrices
//          of the moved chains by a product loop, TransformAABB of their
//          boxes, the frustum test over every box, a copy of the matrix and
//          box of each visible entry, and std::sort of (distance, index)
//          keys. This is the limit of the work itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "BenchWorld.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderQueueSort.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
constexpr int kDepth = 4;
constexpr int kRoots = 2500;
constexpr int kRenderers = kRoots * kDepth;
constexpr int kMovedEvery = 8;  // an eighth of the roots per frame

struct Pose
{
    Vector3f position;
    Quaternionf rotation;
};

/// Seeded poses, chain by chain, root first. Even chains sit in front of
/// the camera (z 10 to 90), odd ones behind it.
const std::vector<Pose>& Poses()
{
    static const std::vector<Pose> poses = [] {
        std::mt19937 random(20261217);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<Pose> all(kRenderers);
        for (int i = 0; i < kRenderers; ++i)
        {
            Pose& pose = all[size_t(i)];
            if (i % kDepth == 0)
            {
                const int chain = i / kDepth;
                const float z = 50.0f + 40.0f * unit(random);
                pose.position = Vector3f(4.0f * unit(random), 4.0f * unit(random), chain % 2 == 0 ? z : -z);
            }
            else
                pose.position = Vector3f(0.5f * unit(random), 0.5f * unit(random), 0.5f * unit(random));
            pose.rotation = Normalize(Quaternionf(unit(random), unit(random), unit(random), unit(random) + 2.0f));
        }
        return all;
    }();
    return poses;
}

Vector3f RootPosition(int chain, int64_t frame)
{
    return Poses()[size_t(chain) * kDepth].position + Vector3f(0.0f, float(frame & 7) * 0.0625f, 0.0f);
}

/// The roots moved in a frame: every eighth, starting at frame mod 8.
bool MovedIn(int chain, int64_t frame)
{
    return chain % kMovedEvery == int(frame % kMovedEvery);
}

constexpr int kMaterials = 4;


const AABB kUnitBox(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));

/// One opaque queue entry: distance to the camera, then the node.
struct QueueEntry
{
    float distance;
    int node;
    bool operator<(const QueueEntry& other) const
    {
        return distance != other.distance ? distance < other.distance : node < other.node;
    }
};

struct VornaScene
{
    std::vector<Transform*> transforms;  // chain by chain, root first
    Camera* camera = nullptr;
    bool ready = false;
};

template <class T>
T* New()
{
    Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    return static_cast<T*>(object);
}

VornaScene& Scene()
{
    static VornaScene* scene = [] {
        auto* made = new VornaScene;
        BenchWorld& world = GetBenchWorld();
        if (!world.ready)
            return made;
        BenchStage& stage = world.stages[kBenchStageCull];
        stage.windowSize = 640;
        stage.sceneHooks = true;
        UseBenchStage(kBenchStageCull);

        Mesh* cube = New<Mesh>();
        std::vector<Vector3f> corners;
        for (int i = 0; i < 8; ++i)
            corners.emplace_back(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f);
        MeshScripting::SetVertices(*cube, corners.data(), corners.size());
        const int32_t triangles[] = {0, 1, 2, 1, 3, 2};
        cube->SetIndicesFromInts(triangles, 6, 0, kMeshTriangles);

        auto* shader = New<Shader>();
        shader->SetScript(kBenchUnlitShader);
        std::vector<Vorna::Material*> materials;
        for (int m = 0; m < kMaterials; ++m)
        {
            auto* material = New<Vorna::Material>();
            material->SetShader(shader);
            materials.push_back(material);
        }

        made->transforms.reserve(kRenderers);
        for (int i = 0; i < kRenderers; ++i)
        {
            Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("node");
            auto* transform = New<Transform>();
            gameObject->AttachComponent(*transform);
            if (i % kDepth != 0)
                transform->SetParent(made->transforms.back(), Transform::kDisableNotifications);
            else
                stage.sceneObjects.push_back(gameObject);  // the chain leaves the scene with its root
            transform->SetLocalPosition(Poses()[size_t(i)].position);
            transform->SetLocalRotation(Poses()[size_t(i)].rotation);
            auto* filter = New<MeshFilter>();
            gameObject->AttachComponent(*filter);
            auto* renderer = New<MeshRenderer>();
            gameObject->AttachComponent(*renderer);
            filter->SetSharedMesh(PPtr<Mesh>(cube));
            renderer->SetMaterialCount(1);
            renderer->SetMaterialPPtr(0, PPtr<Vorna::Material>(materials[size_t(i % kMaterials)]));
            made->transforms.push_back(transform);
        }
        for (Transform* transform : made->transforms)
            transform->GetGameObject()->Activate();
        Renderer::UpdatePendingSceneRegistrations();

        Vorna::GameObject* cameraObject = Vorna::CreateGameObjectFromCode("camera");
        cameraObject->AttachComponent(*New<Transform>());
        made->camera = static_cast<Camera*>(CreateObjectFromCode(Camera::kClassId, 0, kMemBaseObject, 0));
        made->camera->Reset();
        made->camera->FinishLoad(kFinishLoadCreatedFromCode);
        cameraObject->AttachComponent(*made->camera);
        cameraObject->Activate();
        stage.cameras.push_back(made->camera);
        made->ready = true;
        return made;
    }();
    return *scene;
}

void CullVorna(benchmark::State& state)
{
    VornaScene& scene = Scene();
    if (scene.ready)
        UseBenchStage(kBenchStageCull);
    if (!scene.ready || GetCullingScene()->GetNodeCount() != kRenderers)
    {
        state.SkipWithError("the renderers did not register");
        return;
    }
    CullingScene& cullingScene = *GetCullingScene();
    RenderLoop& loop = *scene.camera->GetRenderLoop();
    int64_t frame = 0;
    size_t visible = 0;
    size_t entries = 0;
    for (auto _ : state)
    {
        for (int chain = 0; chain < kRoots; ++chain)
            if (MovedIn(chain, frame))
                scene.transforms[size_t(chain) * kDepth]->SetLocalPosition(RootPosition(chain, frame));
        cullingScene.NotifyInvisible();
        cullingScene.BeginCameraRender();
        CullResults results;
        scene.camera->Cull(results);
        loop.PrepareFrame(results);
        loop.BuildQueues(results);
        PrepareForwardQueue(loop.GetOpaqueQueue(), loop.GetPreparation(), &results);
        SortForwardPassItems(loop.GetPreparation().items, loop.GetOpaqueQueue(), true);
        cullingScene.EndCameraRender();
        visible = results.visibleNodes.size();
        entries = loop.GetOpaqueQueue().size();
        benchmark::DoNotOptimize(loop.GetPreparation().items.data());
        ++frame;
    }
    state.counters["visible"] = double(visible);
    state.counters["entries"] = double(entries);
    state.SetItemsProcessed(state.iterations() * kRenderers);
}

void CullFlat(benchmark::State& state)
{
    // The camera the vorna case culls with, as planes.
    VornaScene& scene = Scene();
    if (!scene.ready)
    {
        state.SkipWithError(("no world: " + GetBenchWorld().error).c_str());
        return;
    }
    UseBenchStage(kBenchStageCull);
    Plane planes[6];
    FrustumPlanesFromMatrix(scene.camera->GetWorldToClipMatrix(), planes);
    const Vector3f eye = scene.camera->GetPosition();

    std::vector<Pose> poses = Poses();
    std::vector<int> parents(kRenderers);
    for (int i = 0; i < kRenderers; ++i)
        parents[size_t(i)] = i % kDepth == 0 ? -1 : i - 1;
    std::vector<Matrix4x4f> worlds(kRenderers);
    std::vector<AABB> bounds(kRenderers);
    auto update = [&](int first) {
        for (int i = first; i < first + kDepth; ++i)
        {
            Matrix4x4f local;
            local.SetTR(poses[size_t(i)].position, poses[size_t(i)].rotation);
            const int parent = parents[size_t(i)];
            if (parent < 0)
                worlds[size_t(i)] = local;
            else
                MultiplyMatrices4x4(worlds[size_t(parent)], local, worlds[size_t(i)]);
            TransformAABB(kUnitBox, worlds[size_t(i)], bounds[size_t(i)]);
        }
    };
    for (int chain = 0; chain < kRoots; ++chain)
        update(chain * kDepth);

    struct Visible
    {
        Matrix4x4f world;
        AABB bounds;
    };
    std::vector<Visible> visibles;
    visibles.reserve(kRenderers);
    std::vector<QueueEntry> queue;
    int64_t frame = 0;
    for (auto _ : state)
    {
        for (int chain = 0; chain < kRoots; ++chain)
            if (MovedIn(chain, frame))
            {
                poses[size_t(chain) * kDepth].position = RootPosition(chain, frame);
                update(chain * kDepth);
            }
        visibles.clear();
        for (int i = 0; i < kRenderers; ++i)
            if (IntersectAABBPlanes(bounds[size_t(i)], planes, 6))
                visibles.push_back({worlds[size_t(i)], bounds[size_t(i)]});
        queue.clear();
        for (size_t i = 0; i < visibles.size(); ++i)
            queue.push_back({SqrMagnitude(visibles[i].bounds.m_Center - eye), int(i)});
        std::sort(queue.begin(), queue.end());
        benchmark::DoNotOptimize(queue.data());
        benchmark::DoNotOptimize(visibles.data());
        ++frame;
    }
    state.counters["visible"] = double(visibles.size());
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
}  // namespace

BENCHMARK(CullVorna)->Name("Frame.Cull10k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(CullFlat)->Name("Frame.Cull10k/flat")->Unit(benchmark::kMicrosecond);

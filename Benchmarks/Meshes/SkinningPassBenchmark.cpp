// The per-frame skinning pass: 64 visible skinned renderers of 2,048
// vertices each (positions, normals and tangents, two bones a vertex) on a
// job scheduler of 4 workers, against the same preparation and deformation
// of every renderer one after another on one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Meshes/CpuSkinning.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SkinJobRecord.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"

namespace
{
// One pass covers 64 x 2,048 = 131,072 vertices, and both cases report that number as their items
// per iteration.
constexpr int kRenderers = 64;
constexpr uint32_t kVertices = 2048;
constexpr int kWorkers = 4;

// Creates an engine object by class ID and takes it through Reset and FinishLoad, as an object
// made from code. The cast is unchecked and relies on T's class being registered under
// T::kClassId, so GetScene registers the classes before its first use.
template <class T>
T* New()
{
    Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    return static_cast<T*>(object);
}

// The transform is attached and positioned before the game object is activated, so activation
// already finds it in place.
Transform* NewTransformed(const char* name, Vector3f position)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
    auto* transform = New<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetPosition(position);
    gameObject->Activate();
    return transform;
}

/// A strip of 2,048 vertices along x, weighted from bone 0 to bone 1.
Mesh* MakeMesh()
{
    auto* mesh = New<Mesh>();
    std::vector<Vector3f> positions(kVertices);
    std::vector<Vector3f> normals(kVertices, Vector3f(0, 0, 1));
    std::vector<Vector4f> tangents(kVertices, Vector4f(1, 0, 0, 1));
    // The loop writes only weights 0 and 1 and the second bone index. The first bone index and the
    // remaining slots keep the values that the vector's construction gives them.
    std::vector<BoneInfluence> influences(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i)
    {
        // Dividing by the count minus one makes t reach both ends: vertex 0 gives 0 and vertex
        // 2,047 gives 1. The two weights of a vertex therefore add up to 1.
        const float t = float(i) / float(kVertices - 1);
        // y alternates between 0 and 1, so three neighbouring vertices never lie on one line and
        // each triangle below has an area.
        positions[i] = Vector3f(t, float(i % 2), 0.0f);
        influences[i].weight[0] = 1.0f - t;
        influences[i].weight[1] = t;
        influences[i].boneIndex[1] = 1;
    }
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetNormals(normals.data(), normals.size());
    mesh->SetTangents(tangents.data(), tangents.size());
    std::vector<int32_t> triangles;
    // Each vertex but the last two starts a triangle, which makes 2,046 triangles and 6,138
    // indices.
    for (uint32_t i = 0; i + 2 < kVertices; ++i)
        triangles.insert(triangles.end(), {int32_t(i), int32_t(i + 1), int32_t(i + 2)});
    mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);
    mesh->SetBoneWeights(influences.data(), influences.size());
    Matrix4x4f poses[2];
    poses[0].SetIdentity();
    poses[1].SetIdentity();
    // Element 12 is the x translation of a column-major matrix. Bone 1's bind pose moves the mesh
    // by -1 along x, so the end of the strip at x = 1 lands on that bone's origin, which matches
    // the scene placing b1 one unit along x from b0.
    poses[1].m_Data[12] = -1.0f;
    mesh->SetBindposes(poses, 2);
    return mesh;
}

struct Scene
{
    std::vector<SkinnedMeshRenderer*> renderers;
};

// Builds the engine state and the renderers on the first call and hands the same scene to both
// cases. The order matters: device, registry tables and classes have to exist before any object is
// created, and the scheduler before the pass at the end.
Scene& GetScene()
{
    static Scene scene = [] {
        // Static, so that the list of bindings lives on after this initialiser returns.
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
            all.insert(all.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
            return all;
        }();
        SetGfxDevice(std::make_unique<GfxDeviceNull>());
        CreateObjectRegistryTables();
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
        InstallSkinningRoutines();
        CreateJobScheduler(kWorkers);

        Scene made;
        for (int r = 0; r < kRenderers; ++r)
        {
            Transform* self = NewTransformed("skinned", Vector3f(float(r), 0, 0));
            auto* renderer = New<SkinnedMeshRenderer>();
            self->GetGameObject()->AttachComponent(*renderer);
            renderer->SetMesh(MakeMesh());
            // Two bones a vertex, matching the two weights that MakeMesh fills in.
            renderer->SetQuality(2);
            dynamic_array<PPtr<Transform>> bones;
            bones.push_back(PPtr<Transform>(NewTransformed("b0", Vector3f(float(r), 0, 0))));
            // The second bone sits half a unit higher than its bind pose implies, so the strip is
            // really bent: its vertices rise from 0 at the first end to 0.5 at the other.
            bones.push_back(PPtr<Transform>(NewTransformed("b1", Vector3f(float(r) + 1.0f, 0.5f, 0))));
            renderer->SetBones(bones);
            renderer->HandleBecameVisible();  // as a camera's culling would
            made.renderers.push_back(renderer);
        }
        // The buffers are made by the first pass, not timed.
        SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
        return made;
    }();
    return scene;
}

void Vorna(benchmark::State& state)
{
    // Called for its side effect ahead of the loop, so building the scene is not timed.
    GetScene();
    for (auto _ : state)
        SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    state.SetItemsProcessed(state.iterations() * kRenderers * int64_t(kVertices));
}

// Does the work of the pass without the scheduler: each renderer is prepared, deformed and
// released before the next one starts, with a fresh record every time.
void Serial(benchmark::State& state)
{
    Scene& scene = GetScene();
    for (auto _ : state)
        for (SkinnedMeshRenderer* renderer : scene.renderers)
        {
            SkinJobRecord record;
            InitSkinJobRecord(record);
            if (!SkinnedMeshRenderer::PrepareSkinCommon(*renderer, renderer->GetChannelMask(), kSkinToOwnArray, record,
                                                        nullptr))
                state.SkipWithError("preparation failed");
            DeformSkinnedMesh(record);
            ReleaseSkinJobBuffers(record);
            // Makes the skinned output count as used, so the compiler cannot drop work whose
            // result nobody reads.
            benchmark::DoNotOptimize(renderer->GetOwnVertexArray().data());
        }
    state.SetItemsProcessed(state.iterations() * kRenderers * int64_t(kVertices));
}

// The initialiser of this constant registers the cases before main runs. Wall-clock time is used
// because the workers' share of the pass would not show in the calling thread's CPU time; the
// serial case uses the same clock so that the two compare.
const bool s_Registered = [] {
    benchmark::RegisterBenchmark("Skinning.Pass64x2k/vorna", &Vorna)->UseRealTime();
    benchmark::RegisterBenchmark("Skinning.Pass64x2k/serial", &Serial)->UseRealTime();
    return true;
}();
}  // namespace

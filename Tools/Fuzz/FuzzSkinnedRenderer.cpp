// Reads arbitrary bytes as the data of a skinned mesh renderer, then uses
// it the way a frame does: loading, bounds, the skin preparation and the
// deformation into its own array, the skinning pass with the renderer
// visible, baking and blend-shape weights.
//
// The renderer's fields come from the file: its bone list (references to
// live bones, to nothing and to ids that were never handed out), its
// weights, its quality and its mesh. The mesh it names is one of a few
// live meshes (bones with bind poses, bone weights with large and negative
// indices, blend shapes) or none. Nothing may crash or read outside the
// renderer's and the mesh's arrays.
//
// Inputs: byte 0 picks one of the renderers written in process (each with
// bones, a root bone, weights and one of the meshes), byte 1 cuts that many
// bytes off its end, and the rest is XORed over it; an input whose byte 0
// has bit 7 set is read whole instead.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Meshes/CpuSkinning.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SkinJobRecord.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::SilenceConsole;

template <class T>
T* New()
{
    Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    return static_cast<T*>(object);
}

Transform* NewTransformed(Vector3f position)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("bone");
    auto* transform = New<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetPosition(position);
    gameObject->Activate();
    return transform;
}

/// Eight vertices, two bind poses; influences as given.
Mesh* MakeMesh(int32_t lastBone, bool shapes)
{
    auto* mesh = New<Mesh>();
    std::vector<Vector3f> positions;
    for (int i = 0; i < 8; ++i)
        positions.emplace_back(float(i), float(i % 2), 0.0f);
    mesh->SetVertices(positions.data(), positions.size());
    std::vector<Vector3f> normals(8, Vector3f(0, 0, 1));
    mesh->SetNormals(normals.data(), normals.size());
    std::vector<int32_t> triangles = {0, 1, 2, 2, 3, 4, 4, 5, 6, 5, 6, 7};
    mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);
    std::vector<BoneInfluence> influences(8);
    for (int i = 0; i < 8; ++i)
    {
        influences[size_t(i)].weight[0] = 0.5f;
        influences[size_t(i)].weight[1] = 0.5f;
        influences[size_t(i)].boneIndex[1] = i == 7 ? lastBone : 1;
    }
    mesh->SetBoneWeights(influences.data(), influences.size());
    Matrix4x4f poses[2];
    poses[0].SetIdentity();
    poses[1].SetIdentity();
    mesh->SetBindposes(poses, 2);
    if (shapes)
    {
        BlendShapeData& data = mesh->GetBlendShapeData();
        MeshBlendShapeChannel channel;
        channel.name.SetText("shape");
        channel.frameCount = 1;
        MeshBlendShape shape;
        shape.vertexCount = 1;
        BlendShapeVertex delta;
        delta.vertex = Vector3f(0, 0, 1);
        data.vertices.push_back(delta);
        data.shapes.push_back(shape);
        data.fullWeights.push_back(100.0f);
        data.channels.push_back(channel);
        mesh->RefreshVertexFormat();
    }
    return mesh;
}

struct World
{
    std::vector<dynamic_array<uint8_t>> bases;
    Vorna::GameObject* host = nullptr;
};

World& GetWorld()
{
    static World* world = [] {
        SetConsolePrintHook(&SilenceConsole);
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
            all.insert(all.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
            return all;
        }();
        SetGfxDevice(std::make_unique<GfxDeviceNull>());
        CreateObjectRegistryTables(32);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
        InstallSkinningRoutines();

        auto* made = new World();
        Mesh* meshes[3] = {MakeMesh(1, false), MakeMesh(5, true), MakeMesh(-3, true)};
        Transform* bones[2] = {NewTransformed(Vector3f(0, 0, 0)), NewTransformed(Vector3f(1, 2, 0))};
        for (int m = 0; m < 4; ++m)
        {
            auto* renderer = New<SkinnedMeshRenderer>();
            renderer->SetMesh(m < 3 ? meshes[m] : nullptr);
            dynamic_array<PPtr<Transform>> list;
            for (int b = 0; b < 2 + m % 2; ++b)
                list.push_back(PPtr<Transform>(bones[b % 2]));
            renderer->SetBones(list);
            renderer->SetRootBone(PPtr<Transform>(bones[m % 2]));
            renderer->SetQuality(m == 2 ? 4 : 2);
            renderer->SetUpdateWhenOffscreen(m % 2 == 1);
            if (m >= 1 && m <= 2)
                renderer->SetBlendShapeWeight(0, 50.0f);
            made->bases.push_back(FuzzSupport::WriteBytes([&](BinaryWriteTransfer& t) { renderer->TransferWrite(t); }));
            DestroySingleObject(renderer);
        }
        made->host = Vorna::CreateGameObjectFromCode("host");
        made->host->AttachComponent(*New<Transform>());
        made->host->Activate();
        return made;
    }();
    return *world;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = GetWorld();
    if (size < 2)
        return 0;
    dynamic_array<uint8_t> bytes;
    if ((data[0] & 0x80) != 0)
        bytes.assign(data + 1, data + size);
    else
    {
        const dynamic_array<uint8_t>& base = world.bases[data[0] % world.bases.size()];
        const size_t cut = std::min<size_t>(data[1], base.size());
        bytes.assign(base.begin(), base.end() - long(cut));
        for (size_t i = 2; i < size && i - 2 < bytes.size(); ++i)
            bytes[i - 2] ^= data[i];
    }
    // The component's own game-object link is not the file's to set here.
    if (bytes.size() >= 8)
        std::memset(bytes.data(), 0, 8);

    auto* renderer =
        static_cast<SkinnedMeshRenderer*>(CreateObjectFromCode(SkinnedMeshRenderer::kClassId, 0, kMemBaseObject, 0));
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& t) { renderer->TransferRead(t); });
    world.host->AttachComponent(*renderer);
    renderer->FinishLoad(kFinishLoadLoaded);
    renderer->GetLocalAABB();
    renderer->GetWorldAABB();

    SkinJobRecord record;
    InitSkinJobRecord(record);
    if (SkinnedMeshRenderer::PrepareSkinCommon(*renderer, 1, kSkinToOwnArray, record, nullptr))
    {
        DeformSkinnedMesh(record);
        ReleaseSkinJobBuffers(record);
    }
    renderer->HandleBecameVisible();
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    Mesh* baked = New<Mesh>();
    renderer->BakeMesh(*baked);
    for (int i = -1; i < 3; ++i)
    {
        renderer->SetBlendShapeWeight(i, 10.0f);
        (void)renderer->GetBlendShapeWeight(i);
    }
    DestroySingleObject(baked);
    renderer->Deactivate(0);
    const int index = world.host->GetComponentIndex(*renderer);
    if (index >= 0)
        world.host->DetachComponentAt(index);
    DestroySingleObject(renderer);
    return 0;
}

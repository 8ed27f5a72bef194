/*
 * Builds the world a renderer test runs in and takes the place of the culling scene. SetUp
 * installs the device, then the object model, then the message handlers, and last the scene and
 * the batching routines; TearDown takes the scene away first and the device last. Renderers made
 * by MakeRenderer call into the recording scene to register and to report changes, while Cull
 * drives visibility the other way, from scene to renderer. Handlers on the mesh filter write what
 * arrives into a shared journal, so a test can compare nodes, log and journal after each step.
 */
#pragma once
// Renderer components over a fresh object model on the recording device
// (over the Null device), with the shader runtime (materials), the mesh and
// renderer classes, and a recording renderer scene that keeps its nodes,
// dirty list and lock, and logs each call.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/RendererScene.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

// A handle is an index into nodes and nothing more, so it is valid only until a removal moves the
// node; the renderer is told its new handle when that happens.
class RecordingRendererScene final : public RendererScene
{
public:
    struct Node
    {
        Renderer* renderer = nullptr;
        AABB bounds;
        int layer = 0;
        bool dirty = false;
        uint8_t willRender = 0;
        int lodIndex = 0;
        uint32_t lodMask = 0;
    };

    int AddRenderer(Renderer& renderer) override
    {
        log.push_back("Add");
        // A locked scene still logs the attempt but stores nothing, and -1 tells the renderer that
        // it has no node.
        if (locked)
            return -1;
        nodes.push_back(Node{&renderer});
        return int(nodes.size()) - 1;
    }
    // Removal fills the gap with the last node, so handles stay dense. With a, b, c at 0, 1, 2,
    // removing 0 puts c at 0 and leaves b at 1. A handle outside the list is logged and otherwise
    // ignored.
    void RemoveRenderer(int handle) override
    {
        log.push_back("Remove " + std::to_string(handle));
        if (handle < 0 || size_t(handle) >= nodes.size())
            return;
        nodes[size_t(handle)] = nodes.back();
        nodes.pop_back();
        // After pop_back this is false when the last node itself was removed, so no renderer is
        // renumbered in that case.
        if (size_t(handle) < nodes.size())
            nodes[size_t(handle)].renderer->SetSceneHandle(handle);
    }
    // at() makes a bad handle throw: -1 becomes a huge size_t, so using an unregistered renderer's
    // handle fails the test instead of reading stray memory.
    bool IsNodeDirty(int handle) override { return nodes.at(size_t(handle)).dirty; }
    void MarkNodeDirty(int handle) override
    {
        nodes.at(size_t(handle)).dirty = true;
        // Repeated marks are appended without a check, so the length of the list shows how often
        // renderers really called. Clearing a node's flag leaves its entry here.
        dirtyList.push_back(handle);
    }
    void SetNodeBounds(int handle, const AABB& bounds) override { nodes.at(size_t(handle)).bounds = bounds; }
    void ClearNodeDirty(int handle) override { nodes.at(size_t(handle)).dirty = false; }
    void SetNodeNeedsWillRenderObject(int handle, uint8_t value) override
    {
        nodes.at(size_t(handle)).willRender = value;
    }
    void SetNodeLayer(int handle, int layer) override { nodes.at(size_t(handle)).layer = layer; }
    void SetNodeLOD(int handle, int index, uint32_t mask) override
    {
        nodes.at(size_t(handle)).lodIndex = index;
        nodes.at(size_t(handle)).lodMask = mask;
    }
    void GetLODGroupIndexAndMask(LODGroup&, Renderer&, int& index, uint32_t& mask) override
    {
        // Fixed answers that don't touch the group, so a test may pass a made-up LODGroup pointer
        // and still recognise 3 and 5 in the node.
        index = 3;
        mask = 5;
    }
    void RemoveFromLODGroup(LODGroup&, Renderer&) override { log.push_back("RemoveFromLODGroup"); }

    /// A culling pass that sees the renderers in seen: visibility notices
    /// for those that changed.
    void Cull(const std::vector<Renderer*>& seen)
    {
        // Only registered renderers are considered: one that is in seen but has no node gets no
        // notice. The notices run inside this loop, so a handler must not add or remove nodes.
        for (Node& node : nodes)
        {
            const bool visible = std::find(seen.begin(), seen.end(), node.renderer) != seen.end();
            if (visible && !node.renderer->IsVisibleInScene())
                node.renderer->BecameVisible();
            else if (!visible && node.renderer->IsVisibleInScene())
                node.renderer->BecameInvisible();
        }
    }

    std::vector<Node> nodes;
    std::vector<int> dirtyList;
    std::vector<std::string> log;
    bool locked = false;
};

/// Messages the renderer sends to its game object, as seen by the mesh
/// filter beside it.
inline std::vector<std::string>& MessageJournal()
{
    // Being inside an inline function, this is one journal for the whole program. It outlives each
    // fixture, which is why SetUp clears it.
    static std::vector<std::string> journal;
    return journal;
}

class RendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        std::unique_ptr<RecordingGfxDevice> recording = MakeDevice(caps);
        // The pointer is kept before ownership moves into SetGfxDevice, and it is good until
        // TearDown sets the device to null.
        m_Device = recording.get();
        SetGfxDevice(std::move(recording));
        std::vector<ClassBinding> more(GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        more.insert(more.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
        // The hook gets the list before the object model starts, so classes added by a derived
        // fixture are bound along with the others.
        AddClassBindings(more);
        m_More = more;
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), m_More);
        // Messages as start-up gives them: ids, handlers, then the table.
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        for (const ClassBinding& binding : GetRendererClassBindings())
            if (binding.initialize)
                binding.initialize();
        // These handlers sit on the mesh filter because MakeRenderer puts one on each game object,
        // so a message sent by the renderer to its game object is seen there.
        RegisterMessageHandler(
            MeshFilter::kClassId, kOnBecameVisible,
            [](Object&, int, MessageData&) { MessageJournal().push_back("OnBecameVisible"); }, 0);
        RegisterMessageHandler(
            MeshFilter::kClassId, kOnBecameInvisible,
            [](Object&, int, MessageData&) { MessageJournal().push_back("OnBecameInvisible"); }, 0);
        BuildMessageDispatchTable();
        MessageJournal().clear();
        SetRendererScene(&scene);
        InstallMeshBatchingRoutines();
        // Calls made during set-up are dropped, so a test's device log begins with its own work.
        m_Device->ClearLog();
    }
    void TearDown() override
    {
        // With the scene pointer gone first, nothing torn down below reaches the recording scene;
        // the device goes last so that the earlier steps still have one.
        SetRendererScene(nullptr);
        StopShaderAssetObjectModel();
        Renderer::CleanupClass();
        ReleaseMessageHandler();
        // A default set of routines replaces the mesh ones, so they do not stay installed after
        // the fixture.
        InstallBatchingRoutines(BatchingRoutines());
        SetGfxDevice(nullptr);
    }

    /// Fixtures that need another recording device or more classes.
    virtual std::unique_ptr<RecordingGfxDevice> MakeDevice(const GraphicsCaps& caps)
    {
        return std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>(caps));
    }
    virtual void AddClassBindings(std::vector<ClassBinding>&) {}

    template <class T>
    T* New()
    {
        // Creation, Reset and FinishLoad belong together for an object made by code. Tests that
        // load from bytes call CreateObjectFromCode themselves to do without the defaults. The
        // cast below is unchecked, so T::kClassId must be the id of T.
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }

    /// An active game object with a transform, a mesh filter and a mesh
    /// renderer (with the mesh when given).
    MeshRenderer* MakeRenderer(Mesh* mesh = nullptr, Vector3f position = Vector3f(0, 0, 0))
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("thing");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* filter = New<MeshFilter>();
        gameObject->AttachComponent(*filter);
        auto* renderer = New<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        // All components are attached before activation, and the mesh comes after it, through the
        // filter as in normal use, not straight to the renderer.
        gameObject->Activate();
        if (mesh)
            filter->SetSharedMesh(PPtr<Mesh>(mesh));
        return renderer;
    }

    /// A mesh of count vertices on a line, triangles (0, 1, 2), (1, 2, 3) ...
    Mesh* MakeMesh(uint32_t vertexCount = 4, uint32_t subMeshes = 1)
    {
        auto* mesh = New<Mesh>();
        std::vector<Vector3f> positions;
        // The y value alternates, so four vertices are (0,0), (1,1), (2,0), (3,1) in the z = 0
        // plane and the triangles have area.
        for (uint32_t i = 0; i < vertexCount; ++i)
            positions.emplace_back(float(i), float(i % 2), 0.0f);
        MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
        mesh->SetSubMeshCount(subMeshes);
        for (uint32_t s = 0; s < subMeshes; ++s)
        {
            std::vector<int32_t> triangles;
            // Written as i + 2 so that fewer than three vertices give no triangle instead of
            // wrapping below zero. Four vertices give 0,1,2 and 1,2,3, the same for each sub-mesh.
            for (uint32_t i = 0; i + 2 < vertexCount; ++i)
                triangles.insert(triangles.end(), {int32_t(i), int32_t(i + 1), int32_t(i + 2)});
            mesh->SetIndicesFromInts(triangles.data(), triangles.size(), s, kMeshTriangles);
        }
        return mesh;
    }

    // Needs a renderer that sits on a game object with a transform, so not one that was loaded
    // through Read.
    static Transform& TransformOf(Renderer& renderer) { return *renderer.GetGameObject()->GetTransform(); }

    RecordingGfxDevice* m_Device = nullptr;
    RecordingRendererScene scene;

private:
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    std::vector<ClassBinding> m_More;
};

/*
 * Gives render loop tests a scene without a culling pass. The fixture builds shaders from text,
 * wraps them in materials and hands these to journalling renderers or to real mesh renderers. Each
 * renderer is then copied into a visible node of a cull result, from which a render loop builds
 * its queues. Journalling renderers write to one journal that the fixture owns, so a test can
 * compare the order of draws as a list of strings. Renderers must be fully set up before they are
 * added, since a node holds a copy of the transform data.
 */
#pragma once
// The render loop over hand-made cull results: cameras and mesh renderers
// on the recording device, materials with small fixed-function shaders, and
// renderers of an unknown kind that journal their draws.
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderQueueSort.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Shaders/ShaderRenderSettings.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"

/// A renderer that is no component: its draws go into a journal by name.
class JournalRenderer final : public BaseRenderer
{
public:
    JournalRenderer(std::vector<std::string>& journal, std::string name)
        : BaseRenderer(kRendererUnknown), m_Journal(journal), m_Name(std::move(name))
    {
        m_TransformInfo.worldMatrix.SetIdentity();
    }
    void Render(int subset, const ChannelBindings&) override
    {
        // Overwritten by each draw, so after a run it tells the state at the last one.
        stencilAllowedAtDraw = Pennaform::IsStencilAllowed();
        // Subset 0 logs the bare name and others add a suffix: "two" drawn with subset 1 gives
        // "two:1".
        m_Journal.push_back(m_Name + (subset != 0 ? ":" + std::to_string(subset) : ""));
    }
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return int(materials.size()); }
    PPtr<Material> GetMaterial(int index) const override { return materials[size_t(index)]; }
    int GetStaticBatchIndex() const override { return staticBatchIndex; }
    float GetSortingFudge() const override { return fudge; }

    void SetPosition(const Vector3f& position)
    {
        m_TransformInfo.worldMatrix.SetTranslate(position);
        m_TransformInfo.worldAABB = AABB(position, Vector3f(0.5f, 0.5f, 0.5f));
    }
    // The low half is the sorting layer and the high half the order: 0x00050002 reads back as
    // layer 2, order 5.
    void SetSortingWord(uint32_t word) { m_SortingKey = word; }

    std::vector<PPtr<Material>> materials;
    int staticBatchIndex = 0;
    float fudge = 0.0f;
    bool stencilAllowedAtDraw = false;

private:
    std::vector<std::string>& m_Journal;
    std::string m_Name;
};

class RenderLoopTest : public CameraTest
{
protected:
    void AddClassBindings(std::vector<ClassBinding>& bindings) override
    {
        bindings.insert(bindings.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        bindings.insert(bindings.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
    }
    void InitializeMoreClasses() override
    {
        for (const ClassBinding& binding : GetRendererClassBindings())
            if (binding.initialize)
                binding.initialize();
    }
    void SetUp() override
    {
        CameraTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // tested for here.
        if (HasFatalFailure())
            return;
        GetCameraPipelineHooks() = {};
        InstallMeshBatchingRoutines();
        GetRenderManager().SetWindowRect(Rectf(0, 0, 64, 64));
    }
    void TearDown() override
    {
        // The fixture owns these renderers itself; without this they would live on until its
        // destructor, after the base tear-down.
        m_Renderers.clear();
        CameraTest::TearDown();
        Renderer::CleanupClass();
        // Replaces the mesh routines that SetUp installed with default ones, so they do not stay
        // in place after the test.
        InstallBatchingRoutines(BatchingRoutines());
    }

    // A negative queue leaves the choice to the shader; 0 counts as a real queue, so a Transparent
    // shader with 0 lands in queue 0, not 3000.
    Material* NewMaterial(Shader* shader, int customQueue = -1)
    {
        auto* material = New<Material>();
        material->SetShader(shader);
        material->SetCustomRenderQueue(customQueue);
        return material;
    }
    Shader* NewShader(const std::string& text)
    {
        auto* shader = New<Shader>();
        shader->SetScript(text);
        return shader;
    }
    /// A shader of one sub-shader with passes of those light modes ("" for
    /// none) and sub-shader tags.
    Shader* PassShader(const std::string& name, const std::vector<std::string>& lightModes,
                       const std::string& tags = "")
    {
        // Name and tags are pasted in unescaped, so tags must carry their own quotes, as in
        // "Queue" = "Transparent".
        std::string text = "Shader \"" + name + "\" { SubShader { " + (tags.empty() ? "" : "Tags { " + tags + " } ");
        for (const std::string& mode : lightModes)
            text += "Pass { " + (mode.empty() ? std::string() : "Tags { \"LightMode\" = \"" + mode + "\" } ") +
                    "SetTexture [_MainTex] { combine texture } } ";
        return NewShader(text + "} }");
    }
    JournalRenderer& Journaled(const std::string& name, const std::vector<Material*>& materials,
                               Vector3f position = Vector3f(0, 0, 0))
    {
        // The list holds pointers, so returned references stay valid when it grows, until TearDown
        // clears it.
        m_Renderers.push_back(std::make_unique<JournalRenderer>(m_Journal, name));
        JournalRenderer& renderer = *m_Renderers.back();
        for (Material* material : materials)
            renderer.materials.push_back(PPtr<Material>(material));
        renderer.SetPosition(position);
        return renderer;
    }
    /// The renderer's visible node as culling copies it.
    static VisibleNode NodeOf(BaseRenderer& renderer)
    {
        VisibleNode node;
        static_cast<TransformInfo&>(node) = renderer.GetTransformInfo();
        node.renderer = &renderer;
        return node;
    }
    // Queue entries point at these nodes, so adding more after a build may reallocate the list and
    // leave them dangling; tests reserve room first.
    static void Add(CullResults& results, BaseRenderer& renderer) { results.visibleNodes.push_back(NodeOf(renderer)); }

    /// A mesh of count vertices on a line, triangles (0, 1, 2), (1, 2, 3) ...
    Mesh* MakeMesh(uint32_t vertexCount = 4)
    {
        auto* mesh = New<Mesh>();
        std::vector<Vector3f> positions;
        // Heights alternate between 0 and 1, so no triangle is flat: four vertices give (0,0),
        // (1,1), (2,0), (3,1).
        for (uint32_t i = 0; i < vertexCount; ++i)
            positions.emplace_back(float(i), float(i % 2), 0.0f);
        MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
        std::vector<int32_t> triangles;
        // Adding 2 to i, not subtracting it from the unsigned count, avoids wrap-around: fewer
        // than three vertices give no triangles.
        for (uint32_t i = 0; i + 2 < vertexCount; ++i)
            triangles.insert(triangles.end(), {int32_t(i), int32_t(i + 1), int32_t(i + 2)});
        mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);
        return mesh;
    }
    /// An active game object with a transform, a mesh filter and a mesh
    /// renderer with the mesh and material.
    MeshRenderer* MakeMeshRenderer(Mesh* mesh, Material* material, Vector3f position = Vector3f(0, 0, 0))
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("thing");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* filter = New<MeshFilter>();
        gameObject->AttachComponent(*filter);
        auto* renderer = New<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->Activate();
        filter->SetSharedMesh(PPtr<Mesh>(mesh));
        // The slot has to exist before material 0 is set.
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtr(0, PPtr<Material>(material));
        renderer->GetWorldAABB();
        return renderer;
    }

    // Declared before the renderers, which hold a reference to it, so it is destroyed after them.
    std::vector<std::string> m_Journal;
    std::vector<std::unique_ptr<JournalRenderer>> m_Renderers;
};

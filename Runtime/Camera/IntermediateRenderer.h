#pragma once
// Intermediate renderers: renderers without a game object. Code that wants
// one mesh drawn with one material at one matrix for a short time queues one
// and forgets it. The scene-wide list is culled and drawn by every camera
// that renders in the frame and emptied after the frame was presented; each
// camera's own list is culled and drawn by that camera only and emptied at
// the end of its render. Emptying a list destroys its renderers.
//
// The renderers' transform information is fixed when they are made, so
// culling and drawing never refresh it. Mesh renderers come from the
// "MeshIntermediateRenderer" pool. Main thread only.
#include <cstdint>

#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Meshes/MeshUsers.h"

class Camera;
class Mesh;
class MemoryPool;

class IntermediateRenderer : public BaseRenderer, public MeshIntermediateUser
{
public:
    explicit IntermediateRenderer(RendererType type) : BaseRenderer(type) {}
    /// Leaves the mesh's user list.
    ~IntermediateRenderer() override;

    void Initialize(const Matrix4x4f& matrix, const AABB& localAABB, PPtr<Material> material, int layer,
                    bool castShadows, bool receiveShadows);

    /// Fixed at initialisation.
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return 1; }
    PPtr<Material> GetMaterial(int) const override { return m_Material; }
    uint32_t GetLayerMask() const { return 1u << m_Layer; }
    void OnMeshChanged() override {}

    /// Copies the block in as the renderer's own properties.
    void SetPropertyBlock(const RendererPropertyBlock& block);

    /// Pool blocks are given back by the list, not by delete.
    virtual void Destroy() = 0;

protected:
    PPtr<Material> m_Material;
    int32_t m_Layer = 0;
};

class MeshIntermediateRenderer : public IntermediateRenderer
{
public:
    MeshIntermediateRenderer() : IntermediateRenderer(kRendererMeshIntermediate) {}

    /// Links into the mesh's user list and repairs the sub-mesh index
    /// against it (negative or past the last gives 0); without a mesh the
    /// index is kept as given.
    void Initialize(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localAABB, PPtr<Material> material, int layer,
                    bool castShadows, bool receiveShadows, int subMeshIndex);

    void Render(int subsetIndex, const ChannelBindings& channels) override;
    void OnMeshDeleted() override { m_Mesh = nullptr; }
    void Destroy() override;

    Mesh* GetMesh() const { return m_Mesh; }
    int GetSubMeshIndex() const { return m_SubMeshIndex; }

private:
    Mesh* m_Mesh = nullptr;
    int32_t m_SubMeshIndex = 0;
};

/// A list of intermediate renderers with the node and bounds arrays that
/// culling reads; it owns the renderers.
class IntermediateRenderers
{
public:
    IntermediateRenderers() = default;
    ~IntermediateRenderers() { Clear(0); }
    IntermediateRenderers(const IntermediateRenderers&) = delete;
    IntermediateRenderers& operator=(const IntermediateRenderers&) = delete;

    void Add(IntermediateRenderer& renderer, int layer);
    /// Destroys the renderers from start on and keeps the capacity.
    void Clear(size_t start = 0);

    const SceneNode* GetNodes() const { return m_Nodes.data(); }
    const AABB* GetBounds() const { return m_Bounds.data(); }
    size_t size() const { return m_Nodes.size(); }

private:
    dynamic_array<SceneNode> m_Nodes;
    dynamic_array<AABB> m_Bounds;
};

/// Queues a mesh drawn with one material: on the camera's list when a
/// camera is given, else on the scene-wide one (nothing without a renderer
/// scene). The caller must not delete the renderer.
MeshIntermediateRenderer* AddMeshIntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, PPtr<Material> material,
                                                      int layer, bool castShadows, bool receiveShadows,
                                                      int subMeshIndex, Camera* camera);

/// The scene-wide list (the renderer scene's); null without a scene.
IntermediateRenderers* GetSceneIntermediateRenderers();
/// The player loop's step after presentation.
void ClearSceneIntermediateRenderers();
/// The end of a camera's render.
void ClearCameraIntermediateRenderers(Camera& camera);

/// The "MeshIntermediateRenderer" pool and its "SpriteIntermediateRenderer"
/// sibling; made on first use when start-up has not made them.
MemoryPool* GetMeshIntermediateRendererPool();
void CreateIntermediateRendererPools();
void DestroyIntermediateRendererPools();

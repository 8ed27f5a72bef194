#pragma once
// MeshRenderer: draws the mesh its game object's MeshFilter names, material
// slot i drawing sub-mesh GetSubsetIndex(i). It keeps a resolved pointer to
// the mesh, listens to the mesh's change notices, takes its local bounds
// from the mesh, keeps a hidden scaled copy of the mesh under a non-uniform
// scale, and draws runs of mesh renderers that share a pass as static or
// dynamic batches (RenderMultiple).
//
// The mesh-drawing helpers below are shared with the skinned renderer and
// the render pipeline's intermediate renderers. Main thread only.
#include <memory>

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"

class VBO;
struct BatchInstance;
struct Quaternionf;
struct Vector3f;

/// Dynamic batching limits: vertices per mesh, vertex-channel pairs per
/// mesh, vertices and indices per batch; and a static batch's indices.
inline constexpr uint32_t kDynamicBatchMaxMeshVertices = 300;
inline constexpr uint32_t kDynamicBatchMaxMeshChannelVertices = 900;
inline constexpr uint32_t kDynamicBatchVertexLimit = 65536;  // runs stay below
inline constexpr uint32_t kDynamicBatchIndexLimit = 32000;   // runs stay at or below
inline constexpr uint32_t kStaticBatchIndexLimit = 49152;

class MeshRenderer : public Renderer
{
    VORNA_OBJECT_CLASS(MeshRenderer, 23)
public:
    explicit MeshRenderer(int memoryLabel);
    ~MeshRenderer() override;

    void FinishLoad(int mode) override;
    void Deactivate(int mode) override;
    void UpdateLocalAABB() override;
    void SetSubsetIndex(int index, uint32_t value) override;
    void Render(int subsetIndex, const ChannelBindings& channels) override;
    int GetStaticBatchIndex() const override;
    int GetMeshSortID() const override;

    void SetSharedMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetSharedMeshPPtr() const { return m_Mesh; }
    /// The cached mesh (null after the mesh announced its deletion).
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    /// The mesh to draw: the scaled copy or the cached mesh; null for none.
    Mesh* GetMeshForRendering();
    /// The hidden scaled copy, null while there is none.
    Mesh* GetScaledMesh() const { return m_ScaledMesh ? m_ScaledMesh->mesh : nullptr; }

    /// Draws a run of batch items whose renderers are all mesh renderers.
    static void RenderMultiple(const BatchInstance* items, size_t count, const ChannelBindings& channels);

    // Message handlers.
    void OnTransformChanged(int changeMask);
    void OnMeshBoundsChanged();
    void OnMeshDeleted();
    void OnMeshChanged();

    void UpdateCachedMesh();
    void DeleteScaledMesh();

    static void InitializeClass();

private:
    struct ScaledMesh
    {
        Matrix4x4f scaleMatrix;
        Mesh* mesh = nullptr;
    };

    Mesh::ObjectUserNode m_MeshNode;
    Mesh* m_CachedMesh = nullptr;
    PPtr<Mesh> m_Mesh;
    std::unique_ptr<ScaledMesh> m_ScaledMesh;
    bool m_ScaledMeshDirty = true;
    bool m_MeshChanged = false;
};

/// The world matrix and its transform type on the device.
void SetWorldMatrixOnDevice(const Matrix4x4f& matrix, int transformType);

/// Whether a mesh may join a dynamic batch: uncompressed streams, indices,
/// at most 300 vertices and 900 vertex-channel pairs.
bool CanDynamicBatchMesh(const Mesh& mesh, uint32_t channelMask, uint32_t vertexCount);

/// The sub-mesh at min(index, count - 1); null for a mesh without any.
const SubMesh* GetClampedSubMesh(const Mesh& mesh, int index);

/// One sub-mesh (clamped to the last) through vbo; nothing for a mesh
/// without sub-meshes.
void DrawMeshVBOSubMesh(VBO& vbo, const Mesh& mesh, const ChannelBindings& channels, int subMeshIndex);
/// The same through the mesh's own buffer for the channels the pass reads.
void DrawMeshSubMesh(const ChannelBindings& channels, Mesh& mesh, int subMeshIndex);
/// Under matrix and the current camera's view; every sub-mesh for -1. The
/// device's world and view matrices are restored afterwards.
void DrawMeshWithMatrix(const ChannelBindings& channels, Mesh& mesh, const Matrix4x4f& matrix, int subMeshIndex,
                        int transformType);
void DrawMeshWithMatrixUniformScale(const ChannelBindings& channels, Mesh& mesh, const Matrix4x4f& matrix,
                                    int subMeshIndex);
void DrawMeshAt(const ChannelBindings& channels, Mesh& mesh, const Vector3f& position, const Quaternionf& rotation,
                int subMeshIndex);

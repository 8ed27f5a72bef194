#pragma once
// TerrainQuadTree: one terrain drawn for one camera as square patches of
// 17 x 17 vertices chosen from a quad tree over the heightmap. Each frame
// CalculateLODs picks per region the coarsest patch whose height error,
// projected to the screen, stays within the pixel error; the manager then
// links the trees of adjacent terrains and EnforceNeighborConstraints keeps
// neighbouring patches within one level of each other (across terrains as
// well), so that a finer patch's edge can be stitched to a coarser one
// without cracks. QueuePatches queues the drawn patches as transient
// QuadTreeNodeRenderers, which fill their device buffers lazily at their
// first draw; buffers of patches that stop being drawn go to a pool that
// new patches take from.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class Heightmap;
namespace Vorna
{
class Material;
}
class SplatMaterialSet;
class TerrainData;
class VBO;

namespace terrain
{
/// Patches are 17 x 17 vertices: vertex (i, j) at i * 17 + j, i along world
/// x, j along world z.
inline constexpr int kPatchVertexSide = 17;
inline constexpr int kPatchVertexCount = kPatchVertexSide * kPatchVertexSide;
/// The largest triangle list a mask can give (mask 0).
inline constexpr int kMaxPatchTriangleListIndices = 1734;

enum EdgeMaskBits : int
{
    kEdgeLeft = 1,    // x - 1
    kEdgeRight = 2,   // x + 1
    kEdgeTop = 4,     // y + 1
    kEdgeBottom = 8,  // y - 1
};

enum NodeMode : int8_t
{
    kModeCovered = 0,  // a coarser drawn node covers it
    kModeSplit = 1,    // its children decide
    kModeDrawn = 2,
};

enum NodeFlags : uint32_t
{
    kNodeNear = 1,            // drawn with the splat materials
    kNodeRebuildVertices = 2,
    kNodeRebuildIndices = 4,
};

/// One vertex of a patch buffer: position, normal, first texture
/// coordinate (the second channel reads the same bytes).
struct PatchVertex
{
    Vector3f position;
    Vector3f normal;
    float u, v;
};
static_assert(sizeof(PatchVertex) == 32);
} // namespace terrain

/// The triangle list of an edge mask, in emission order (stitched edges,
/// corners, interior), three indices per triangle; what the strip is built
/// from.
void BuildPatchTriangleList(int edgeMask, std::vector<uint32_t>& outIndices);
/// The shared triangle strip of an edge mask (0..15), built on first
/// request and kept for the process; outLength receives its index count.
/// Null for a mask outside 0..15.
const uint16_t* GetPatchIndexStrip(int edgeMask, uint32_t& outLength);

class TerrainQuadTree
{
public:
    struct Node
    {
        VBO* vertexBuffer = nullptr;
        AABB localBounds;
        AABB worldBounds;
        int32_t edgeMask = -1;
        float error = 0;
        int8_t mode = terrain::kModeCovered;
        int8_t previousMode = terrain::kModeCovered;
        int16_t level = 0;
        int32_t x = 0, y = 0;
        uint32_t flags = 0;
    };

    enum Side
    {
        kTop = 0,     // +z
        kRight = 1,   // +x
        kBottom = 2,  // -z
        kLeft = 3,    // -x
    };

    TerrainQuadTree(TerrainData* data, const Vector3f& position, int lightmapIndex);
    /// Destroys the material set, gives every buffer back and deletes the
    /// pooled ones through the device.
    ~TerrainQuadTree();
    TerrainQuadTree(const TerrainQuadTree&) = delete;
    TerrainQuadTree& operator=(const TerrainQuadTree&) = delete;

    void SetNeighbors(TerrainQuadTree* left, TerrainQuadTree* top, TerrainQuadTree* right, TerrainQuadTree* bottom);
    void CalculateLODs(Camera& camera, int maximumLOD, float pixelError, float basemapDistance);
    /// The same from plain camera values: the position, the vertical field
    /// of view in degrees and the screen height in pixels.
    void CalculateLODs(const Vector3f& cameraPosition, float fieldOfViewDegrees, float screenHeight, int maximumLOD,
                       float pixelError, float basemapDistance);
    void EnforceNeighborConstraints();
    void QueuePatches(Camera* camera, int layer, bool castShadows, Vorna::Material* materialTemplate);

    void RecomputeErrors();
    void ReloadAll();
    /// Every buffer back to the pool, every node marked for a full rebuild,
    /// then the pool deleted through the device.
    void ReleaseBuffers();
    void SetLightmapIndex(int index) { m_LightmapIndex = index; }
    int GetLightmapIndex() const { return m_LightmapIndex; }

    /// Fills (when its flags ask) and draws a node's buffer.
    void RenderNode(Node& node, const ChannelBindings& channels, const RendererPropertyBlock* properties);
    /// Vertex (i, j) of a node's patch, relative to the terrain position.
    terrain::PatchVertex ComputePatchVertex(const Node& node, int i, int j) const;

    // --- Inspection (tests, the manager) ---
    Node* GetNode(int x, int y, int level);
    /// The same-level node at (x + dx, y + dy), continuing into the
    /// neighbour tree of the side it leaves through; null when none.
    Node* GetNeighborNode(const Node& node, int dx, int dy, TerrainQuadTree** outTree = nullptr);
    int ComputeEdgeMask(const Node& node);
    std::vector<Node>& GetNodes() { return m_Nodes; }
    Node& GetRoot() { return m_Nodes.back(); }
    int GetLevels() const { return m_Levels; }
    int GetMinimumLevel() const { return m_MinimumLevel; }
    float GetLODFactor() const { return m_LODFactor; }
    size_t GetPoolSize() const { return m_BufferPool.size(); }
    VBO* GetPoolBack() const { return m_BufferPool.empty() ? nullptr : m_BufferPool.back(); }
    TerrainQuadTree* GetNeighbor(Side side) const { return m_Neighbors[side]; }
    SplatMaterialSet& GetSplatMaterials() { return *m_SplatMaterials; }
    TerrainData* GetTerrainData() const;
    const Vector3f& GetPosition() const { return m_Position; }

private:
    void BuildNodes();
    void SelectNode(Node& node);
    void SetDescendantsMode(const Node& node, int8_t mode);
    float SquaredDistance(const Node& node) const;
    Node* GetParent(const Node& node);
    void ConstrainWalk(Node& node);
    void CheckNeighbors(Node& node);
    void ForceDrawn(Node& node);
    void QueueWalk(Node& node);
    void QueueNode(Node& node);
    void ReleaseDescendants(const Node& node);
    void ReleaseBuffer(Node& node);
    const Heightmap* GetHeightmap() const;

    TerrainQuadTree* m_Neighbors[4] = {};
    Vector3f m_Scale{1, 1, 1};
    std::vector<Node> m_Nodes;
    int m_Levels = 0;
    std::unique_ptr<SplatMaterialSet> m_SplatMaterials;
    Vector3f m_Position;
    bool m_CastShadows = false;
    Vector3f m_CameraPosition{0, 0, 0};
    int m_MinimumLevel = 0;
    float m_LODFactor = 1;
    float m_BasemapDistanceSquared = 0;
    int m_Layer = 0;
    PPtr<Camera> m_Camera;
    Camera* m_QueueCamera = nullptr;
    Vorna::Material* m_BasemapMaterial = nullptr;
    Vorna::Material* const* m_SplatPassMaterials = nullptr;
    int m_SplatPassCount = 0;
    PPtr<TerrainData> m_TerrainData;
    int m_LightmapIndex = -1;
    std::vector<VBO*> m_BufferPool;
    std::vector<terrain::PatchVertex> m_VertexScratch;
};

/// The transient renderer of one drawn node for one material; from the
/// "QuadTreeNodeRenderer" pool, made at start-up.
class QuadTreeNodeRenderer : public MeshIntermediateRenderer
{
public:
    QuadTreeNodeRenderer(TerrainQuadTree& tree, TerrainQuadTree::Node& node) : m_Tree(&tree), m_Node(&node) {}
    void Render(int subsetIndex, const ChannelBindings& channels) override;
    void Destroy() override;

    TerrainQuadTree* GetTree() const { return m_Tree; }
    TerrainQuadTree::Node* GetNode() const { return m_Node; }

private:
    TerrainQuadTree* m_Tree;
    TerrainQuadTree::Node* m_Node;
};

MemoryPool* GetQuadTreeNodeRendererPool();

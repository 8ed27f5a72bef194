/*
 * Chooses, balances and draws the terrain patches through the mode stored in each quad tree node.
 * CalculateLODs writes the modes from the root down, EnforceNeighborConstraints splits drawn nodes
 * that are too coarse for their neighbours, and QueuePatches compares each mode with the previous
 * one to decide which buffers to release or refill. The renderers it queues come back through
 * RenderNode, where vertices and indices are uploaded. Linked trees read and change each other's
 * modes, so each step must be finished on all linked trees before the next one starts.
 */
#include "Runtime/Terrain/TerrainQuadTree.h"

#include <cmath>
#include <limits>
#include <new>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Containers/MemoryPool.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"
#include "Runtime/Terrain/SplatMaterialSet.h"
#include "Runtime/Terrain/TerrainData.h"

using namespace terrain;

namespace
{
constexpr size_t kRendererPoolBubbleSize = 65536;
MemoryPool* s_RendererPool = nullptr;

// Does nothing when the pool exists, because GetQuadTreeNodeRendererPool may have made it before
// the start-up callback runs.
void CreateQuadTreeNodeRendererPool()
{
    if (s_RendererPool == nullptr)
        s_RendererPool = new MemoryPool(true, "QuadTreeNodeRenderer", sizeof(QuadTreeNodeRenderer),
                                        kRendererPoolBubbleSize, kMemPoolAlloc);
}

void DestroyQuadTreeNodeRendererPool()
{
    delete s_RendererPool;
    // The null lets a later request build a fresh pool instead of using the deleted one.
    s_RendererPool = nullptr;
}

int s_StartupRegistration =
    RegisterStartupShutdownPair(0, &CreateQuadTreeNodeRendererPool, &DestroyQuadTreeNodeRendererPool, 0);

AABB Moved(const AABB& box, const Vector3f& offset)
{
    return AABB(box.m_Center + offset, box.m_Extent);
}
} // namespace

MemoryPool* GetQuadTreeNodeRendererPool()
{
    if (s_RendererPool == nullptr)
        CreateQuadTreeNodeRendererPool();
    return s_RendererPool;
}

// --- Construction ---

TerrainQuadTree::TerrainQuadTree(TerrainData* data, const Vector3f& position, int lightmapIndex)
    : m_Position(position), m_TerrainData(data), m_LightmapIndex(lightmapIndex)
{
    // Without data m_Levels stays 0 and BuildNodes finds no heightmap, so m_Nodes stays empty; the
    // walks test for that before they call GetRoot.
    if (data != nullptr)
    {
        m_Scale = data->GetHeightmap().m_Scale;
        m_Levels = data->GetHeightmap().m_Levels;
    }
    m_SplatMaterials = std::make_unique<SplatMaterialSet>(data);
    BuildNodes();
}

TerrainQuadTree::~TerrainQuadTree()
{
    m_SplatMaterials.reset();
    // Buffers still held by nodes must reach the pool first, since only pooled buffers are deleted
    // below.
    for (Node& node : m_Nodes)
        ReleaseBuffer(node);
    if (GfxDevice* device = GetGfxDevice())
        for (VBO* vbo : m_BufferPool)
            device->DeleteVBO(vbo);
    m_BufferPool.clear();
    m_Nodes.clear();
}

TerrainData* TerrainQuadTree::GetTerrainData() const
{
    return m_TerrainData.Dereference();
}

const Heightmap* TerrainQuadTree::GetHeightmap() const
{
    TerrainData* data = m_TerrainData.Dereference();
    return data ? &data->GetHeightmap() : nullptr;
}

// Rebuilds the node array with covered nodes that own no buffer. Clearing the array forgets the
// buffer pointers, so a caller with live buffers must release them first, as ReloadAll does.
void TerrainQuadTree::BuildNodes()
{
    m_Nodes.clear();
    const Heightmap* map = GetHeightmap();
    if (map == nullptr || m_Levels < 0 || m_Levels > Heightmap::kMaxLevels)
        return;
    m_Nodes.resize(size_t(Heightmap::NodeCount(m_Levels)));
    for (int level = 0; level <= m_Levels; ++level)
    {
        // Level 0 is the finest. With m_Levels 3 the sides are 8, 4, 2 and 1, which makes 64 + 16
        // + 4 + 1 = 85 nodes. GetRoot takes the last element, so the single top node has to be
        // stored at the end.
        const int size = 1 << (m_Levels - level);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                Node& node = m_Nodes[size_t(Heightmap::NodeIndex(x, y, level, m_Levels))];
                node.x = x;
                node.y = y;
                node.level = int16_t(level);
                node.error = map->GetPrecomputedError(x, y, level);
                node.localBounds = map->GetPatchBounds(x, y, level);
                node.worldBounds = Moved(node.localBounds, m_Position);
                node.mode = kModeCovered;
                node.previousMode = kModeCovered;
            }
    }
}

void TerrainQuadTree::SetNeighbors(TerrainQuadTree* left, TerrainQuadTree* top, TerrainQuadTree* right,
                                   TerrainQuadTree* bottom)
{
    m_Neighbors[kLeft] = left;
    m_Neighbors[kTop] = top;
    m_Neighbors[kRight] = right;
    m_Neighbors[kBottom] = bottom;
}

// --- Node lookup ---

TerrainQuadTree::Node* TerrainQuadTree::GetNode(int x, int y, int level)
{
    if (level < 0 || level > m_Levels)
        return nullptr;
    const int size = 1 << (m_Levels - level);
    if (x < 0 || y < 0 || x >= size || y >= size)
        return nullptr;
    const int64_t index = Heightmap::NodeIndex(x, y, level, m_Levels);
    if (index < 0 || size_t(index) >= m_Nodes.size())
        return nullptr;
    return &m_Nodes[size_t(index)];
}

// Steps to a node of the same level, wrapping the coordinate when it leaves the tree: with 8 nodes
// a side, x = 7 and dx = 1 give x = 0 in the right tree. Only one side can be crossed; a step that
// leaves through a corner ends in GetNode's range check and gives null.
TerrainQuadTree::Node* TerrainQuadTree::GetNeighborNode(const Node& node, int dx, int dy, TerrainQuadTree** outTree)
{
    const int size = 1 << (m_Levels - node.level);
    int x = node.x + dx, y = node.y + dy;
    TerrainQuadTree* tree = this;
    if (x < 0)
        tree = m_Neighbors[kLeft], x = size - 1;
    else if (x >= size)
        tree = m_Neighbors[kRight], x = 0;
    else if (y >= size)
        tree = m_Neighbors[kTop], y = 0;
    else if (y < 0)
        tree = m_Neighbors[kBottom], y = size - 1;
    if (tree == nullptr)
        return nullptr;
    // A neighbour of another size keeps no node at this place.
    if (tree != this && (tree->m_Levels != m_Levels))
        return nullptr;
    if (outTree)
        *outTree = tree;
    return tree->GetNode(x, y, node.level);
}

TerrainQuadTree::Node* TerrainQuadTree::GetParent(const Node& node)
{
    // For the root the level passes m_Levels and GetNode gives null.
    return GetNode(node.x / 2, node.y / 2, node.level + 1);
}

// Sets a side's bit when the neighbour there is drawn, split or missing, and leaves it clear when
// a coarser patch covers that neighbour, so the edge is stitched. If only the left neighbour is
// covered, the mask is 2 + 4 + 8 = 14. The answer depends on the modes of linked trees too.
int TerrainQuadTree::ComputeEdgeMask(const Node& node)
{
    static const int kDirections[4][3] = {
        {-1, 0, kEdgeLeft}, {1, 0, kEdgeRight}, {0, 1, kEdgeTop}, {0, -1, kEdgeBottom}};
    int mask = 0;
    for (const auto& direction : kDirections)
    {
        const Node* neighbor = GetNeighborNode(node, direction[0], direction[1]);
        if (neighbor == nullptr || neighbor->mode != kModeCovered)
            mask |= direction[2];
    }
    return mask;
}

// --- Level of detail ---

float TerrainQuadTree::SquaredDistance(const Node& node) const
{
    return SqrDistancePointAABB(m_CameraPosition, node.worldBounds);
}

void TerrainQuadTree::SetDescendantsMode(const Node& node, int8_t mode)
{
    if (node.level == 0)
        return;
    // Bit 0 of k picks the x half and bit 1 the y half: k = 2 is the child (2x, 2y + 1). The other
    // child loops use the same numbering.
    for (int k = 0; k < 4; ++k)
        if (Node* child = GetNode(node.x * 2 + (k & 1), node.y * 2 + (k >> 1), node.level - 1))
        {
            child->mode = mode;
            SetDescendantsMode(*child, mode);
        }
}

void TerrainQuadTree::CalculateLODs(Camera& camera, int maximumLOD, float pixelError, float basemapDistance)
{
    const Rectf rect = camera.GetPixelViewportRect();
    CalculateLODs(camera.GetPosition(), camera.GetFieldOfView(), rect.height, maximumLOD, pixelError,
                  basemapDistance);
}

void TerrainQuadTree::CalculateLODs(const Vector3f& cameraPosition, float fieldOfViewDegrees, float screenHeight,
                                    int maximumLOD, float pixelError, float basemapDistance)
{
    // A negative maximumLOD means no limit, and a value above m_Levels is cut to it, so at least
    // the root can be drawn.
    m_MinimumLevel = maximumLOD >= 0 ? std::min(maximumLOD, m_Levels) : 0;
    const float halfAngle = fieldOfViewDegrees * float(M_PI) / 360.0f;
    // Converts a height error into the distance at which it covers pixelError pixels. For 90
    // degrees, 1000 pixels of height and a pixel error of 5 the factor is 1000 / (2 * 5 * 1) =
    // 100, so an error of 2 is acceptable beyond 200 units. The pixel error and the angle must be
    // above zero, as both end up in the divisor.
    m_LODFactor = screenHeight / (2.0f * pixelError * std::tan(halfAngle));
    m_CameraPosition = cameraPosition;
    m_BasemapDistanceSquared = basemapDistance * basemapDistance;
    if (!m_Nodes.empty())
        SelectNode(GetRoot());
}

// Draws the node if it is far enough away or at the finest permitted level, and otherwise splits
// it and asks the four children.
void TerrainQuadTree::SelectNode(Node& node)
{
    const float d2 = SquaredDistance(node);
    const float projected = node.error * m_LODFactor;
    // Both sides are squared, which avoids a square root. An infinite error never passes the
    // distance test, and neither does a camera inside the bounds, where d2 is 0; such nodes split
    // down to m_MinimumLevel.
    if (d2 > projected * projected || node.level <= m_MinimumLevel)
    {
        node.mode = kModeDrawn;
        node.flags = d2 < m_BasemapDistanceSquared ? (node.flags | kNodeNear) : (node.flags & ~kNodeNear);
        // Modes from the previous selection are still stored below this node and would mislead the
        // neighbour tests if they were left.
        SetDescendantsMode(node, kModeCovered);
        return;
    }
    node.mode = kModeSplit;
    for (int k = 0; k < 4; ++k)
        if (Node* child = GetNode(node.x * 2 + (k & 1), node.y * 2 + (k >> 1), node.level - 1))
            SelectNode(*child);
}

// Expects SetNeighbors to have linked the trees and CalculateLODs to have run on the linked ones,
// because their nodes may be split from here.
void TerrainQuadTree::EnforceNeighborConstraints()
{
    if (!m_Nodes.empty())
        ConstrainWalk(GetRoot());
}

void TerrainQuadTree::ConstrainWalk(Node& node)
{
    if (node.mode == kModeCovered)
        return;
    if (node.mode == kModeDrawn)
    {
        CheckNeighbors(node);
        return;
    }
    for (int k = 0; k < 4; ++k)
        if (Node* child = GetNode(node.x * 2 + (k & 1), node.y * 2 + (k >> 1), node.level - 1))
            ConstrainWalk(*child);
}

// Splits neighbours that are two or more levels coarser than this drawn node. A covered neighbour
// with a drawn parent is one level coarser and is left alone; if the parent is covered as well,
// the drawn patch lies higher up. For a level 0 node beside a drawn level 2 patch, the covered
// level 1 parent is forced to be drawn, which splits the level 2 patch.
void TerrainQuadTree::CheckNeighbors(Node& node)
{
    static const int kDirections[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    for (const auto& direction : kDirections)
    {
        TerrainQuadTree* tree = nullptr;
        Node* neighbor = GetNeighborNode(node, direction[0], direction[1], &tree);
        if (neighbor == nullptr || neighbor->mode != kModeCovered || neighbor->level == tree->m_Levels)
            continue;
        Node* parent = tree->GetParent(*neighbor);
        if (parent != nullptr && parent->mode == kModeCovered)
            tree->ForceDrawn(*parent);
    }
}

// Makes a covered node drawn by splitting its parent, climbing first when the parent is covered
// too. To force a level 1 node under a drawn level 3 node, the inner call turns level 3 into four
// drawn level 2 nodes, then this call splits the level 2 parent into four drawn level 1 nodes.
void TerrainQuadTree::ForceDrawn(Node& node)
{
    Node* grand = GetParent(node);
    if (grand == nullptr)
        return;
    if (grand->mode == kModeCovered)
        ForceDrawn(*grand);
    // Only a drawn parent can be split here, whether it was drawn from the start or by the climb
    // above.
    if (grand->mode != kModeDrawn)
        return;
    Node* children[4] = {};
    for (int k = 0; k < 4; ++k)
    {
        children[k] = GetNode(grand->x * 2 + (k & 1), grand->y * 2 + (k >> 1), grand->level - 1);
        if (Node* child = children[k])
        {
            child->mode = kModeDrawn;
            // The distance uses this tree's own camera values, even when the call came from a
            // neighbour tree.
            child->flags = SquaredDistance(*child) < m_BasemapDistanceSquared ? (child->flags | kNodeNear)
                                                                               : (child->flags & ~kNodeNear);
            SetDescendantsMode(*child, kModeCovered);
        }
    }
    grand->mode = kModeSplit;
    // The children are checked only after all four and the parent have their new modes, because
    // CheckNeighbors may recurse into other regions and back, and reads those modes.
    for (Node* child : children)
        if (child)
            CheckNeighbors(*child);
}

// --- Queueing ---

void TerrainQuadTree::QueuePatches(Camera* camera, int layer, bool castShadows, Vorna::Material* materialTemplate)
{
    m_Layer = layer;
    m_QueueCamera = camera;
    m_Camera = PPtr<Camera>(camera);
    m_CastShadows = castShadows;
    // The walk below reads the material members, so they are fetched first. A null camera makes
    // QueueNode use the scene's renderer list.
    m_SplatPassMaterials = m_SplatMaterials->GetSplatMaterials(materialTemplate, m_SplatPassCount);
    m_BasemapMaterial = m_SplatMaterials->GetBasemapMaterial(materialTemplate);
    if (!m_Nodes.empty())
        QueueWalk(GetRoot());
}

// Returns the buffer to the pool and drops pending rebuilds. A pooled buffer keeps its old patch's
// contents, so a node must have both rebuild flags set again before it draws with another one.
void TerrainQuadTree::ReleaseBuffer(Node& node)
{
    if (node.vertexBuffer != nullptr)
        m_BufferPool.push_back(node.vertexBuffer);
    node.vertexBuffer = nullptr;
    node.flags &= ~(kNodeRebuildVertices | kNodeRebuildIndices);
}

void TerrainQuadTree::ReleaseDescendants(const Node& node)
{
    if (node.level == 0)
        return;
    for (int k = 0; k < 4; ++k)
        if (Node* child = GetNode(node.x * 2 + (k & 1), node.y * 2 + (k >> 1), node.level - 1))
        {
            // The previous mode is tested because the current one has already been rewritten by
            // the level selection; it tells which nodes may still own a buffer.
            if (child->previousMode == kModeDrawn)
                ReleaseBuffer(*child);
            child->previousMode = kModeCovered;
            ReleaseDescendants(*child);
        }
}

// Walks the current modes and acts on each change since the last queueing: a newly drawn node gets
// a full rebuild, and a node that is no longer drawn gives its buffer back.
void TerrainQuadTree::QueueWalk(Node& node)
{
    if (node.mode == kModeDrawn)
    {
        const int mask = ComputeEdgeMask(node);
        if (node.previousMode != kModeDrawn)
        {
            // Must come before the flags are set below, since it clears them.
            ReleaseBuffer(node);
            if (const Heightmap* map = GetHeightmap())
            {
                node.localBounds = map->GetPatchBounds(node.x, node.y, node.level);
                node.worldBounds = Moved(node.localBounds, m_Position);
            }
            node.flags |= kNodeRebuildVertices | kNodeRebuildIndices;
            node.edgeMask = mask;
        }
        else if (std::isinf(node.error) && node.error > 0)
        {
            // A node with an infinite error refills its vertices at every queueing, even if its
            // edges did not change.
            node.flags |= kNodeRebuildVertices;
            if (mask != node.edgeMask)
            {
                node.flags |= kNodeRebuildVertices | kNodeRebuildIndices;
                node.edgeMask = mask;
            }
        }
        else if (mask != node.edgeMask)
        {
            // The 17 x 17 vertices are the same for every mask; only the strip that joins them
            // differs.
            node.flags |= kNodeRebuildIndices;
            node.edgeMask = mask;
        }
        QueueNode(node);
        // The node now covers the finer patches drawn before, so their buffers go back to the
        // pool.
        if (node.previousMode == kModeSplit)
            ReleaseDescendants(node);
    }
    else if (node.mode == kModeSplit)
    {
        if (node.previousMode == kModeDrawn)
            ReleaseBuffer(node);
        for (int k = 0; k < 4; ++k)
            if (Node* child = GetNode(node.x * 2 + (k & 1), node.y * 2 + (k >> 1), node.level - 1))
                QueueWalk(*child);
    }
    else
    {
        if (node.previousMode == kModeDrawn)
            ReleaseBuffer(node);
        else if (node.previousMode == kModeSplit)
            ReleaseDescendants(node);
    }
    // Stored last, because the branches above compare it with the new mode.
    node.previousMode = node.mode;
}

void TerrainQuadTree::QueueNode(Node& node)
{
    IntermediateRenderers* list =
        m_QueueCamera ? &m_QueueCamera->GetIntermediateRenderers() : GetSceneIntermediateRenderers();
    if (list == nullptr)
        return;
    Matrix4x4f matrix;
    // Patch vertices are relative to the terrain position, so the matrix only has to translate.
    matrix.SetTranslate(m_Position);
    auto queue = [&](Vorna::Material* material) {
        void* block = GetQuadTreeNodeRendererPool()->Allocate();
        if (block == nullptr)
            return;
        // The renderer points into m_Nodes, so the array must not be rebuilt while the renderer is
        // queued. Its memory comes from the pool, which is why Destroy ends it by hand.
        auto* renderer = new (block) QuadTreeNodeRenderer(*this, node);
        renderer->Initialize(matrix, nullptr, node.localBounds, PPtr<Vorna::Material>(material), m_Layer, m_CastShadows,
                             true, 0);
        renderer->SetLightmapIndex(m_LightmapIndex);
        list->Add(*renderer, m_Layer);
    };
    // A near node gets one renderer per splat pass, all sharing its buffer: the first draw uploads
    // and clears the flags, the later ones only draw. A far node gets a single basemap renderer.
    if (node.flags & kNodeNear)
        for (int p = 0; p < m_SplatPassCount; ++p)
            queue(m_SplatPassMaterials[p]);
    else
        queue(m_BasemapMaterial);
}

// --- Patch buffers ---

PatchVertex TerrainQuadTree::ComputePatchVertex(const Node& node, int i, int j) const
{
    PatchVertex vertex{};
    const Heightmap* map = GetHeightmap();
    if (map == nullptr)
        return vertex;
    // The sample spacing doubles with each level. At level 2, node x = 3 ends at (48 + 16) * 4 =
    // 256, and node x = 4 starts at 64 * 4 = 256, so adjacent patches share their border samples.
    const int s = 1 << node.level;
    const int gx = (16 * node.x + i) * s;
    const int gz = (16 * node.y + j) * s;
    vertex.position = Vector3f(float(gx) * m_Scale.x, map->GetHeight(gx, gz), float(gz) * m_Scale.z);
    auto neighborMap = [this](Side side) -> const Heightmap* {
        return m_Neighbors[side] ? m_Neighbors[side]->GetHeightmap() : nullptr;
    };
    // The linked terrains' heightmaps are passed along so that normals at the border can take
    // their heights into account; a missing neighbour is passed as null.
    vertex.normal = map->GetNormalAcrossNeighbors(gx, gz, neighborMap(kLeft), neighborMap(kRight),
                                                  neighborMap(kBottom), neighborMap(kTop));
    vertex.u = float(gx) / float(map->m_Width - 1);
    vertex.v = float(gz) / float(map->m_Height - 1);
    return vertex;
}

// Gives the node a buffer if it has none, uploads what its flags ask for and draws. Without a
// device or a buffer it returns early and leaves the flags set, so a later draw can still do the
// upload.
void TerrainQuadTree::RenderNode(Node& node, const ChannelBindings& channels, const RendererPropertyBlock* properties)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    if (node.vertexBuffer == nullptr)
    {
        if (!m_BufferPool.empty())
        {
            node.vertexBuffer = m_BufferPool.back();
            m_BufferPool.pop_back();
        }
        else
            node.vertexBuffer = device->CreateVBO();
        if (node.vertexBuffer == nullptr)
            return;
    }
    VBO& vbo = *node.vertexBuffer;
    if (node.flags & kNodeRebuildVertices)
    {
        // The scratch array is shared by the tree's nodes and overwritten at each vertex rebuild.
        m_VertexScratch.resize(kPatchVertexCount);
        for (int i = 0; i < kPatchVertexSide; ++i)
            for (int j = 0; j < kPatchVertexSide; ++j)
                m_VertexScratch[size_t(i * kPatchVertexSide + j)] = ComputePatchVertex(node, i, j);
        VertexBufferData data;
        const uint8_t stride = sizeof(PatchVertex);
        // The offsets follow PatchVertex: 12 bytes of position, 12 of normal and 8 of texture
        // coordinate make the 32-byte stride, and 289 vertices take 9248 bytes.
        data.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        data.channels[kShaderChannelNormal] = {0, 12, kChannelFormatFloat, 3};
        data.channels[kShaderChannelTexCoord0] = {0, 24, kChannelFormatFloat, 2};
        // The second coordinate set reads the first's bytes.
        data.channels[kShaderChannelTexCoord1] = data.channels[kShaderChannelTexCoord0];
        data.streams[0].channelMask = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) |
                                      (1u << kShaderChannelTexCoord0) | (1u << kShaderChannelTexCoord1);
        data.streams[0].stride = stride;
        data.buffer = reinterpret_cast<const uint8_t*>(m_VertexScratch.data());
        data.bufferSize = m_VertexScratch.size() * stride;
        data.vertexCount = kPatchVertexCount;
        vbo.UpdateVertexData(data);
        node.flags &= ~kNodeRebuildVertices;
    }
    uint32_t length = 0;
    // Looked up at every draw, since the draw call needs the length even when the indices are
    // unchanged. The initial edgeMask of -1 gives a null strip, and the draw is then skipped.
    const uint16_t* strip = GetPatchIndexStrip(node.edgeMask, length);
    if (node.flags & kNodeRebuildIndices)
    {
        // The strips live for the process: the buffer may keep the pointer.
        IndexBufferData indices;
        indices.indices = strip;
        indices.count = length;
        vbo.UpdateIndexData(indices);
        node.flags &= ~kNodeRebuildIndices;
    }
    if (properties != nullptr)
    {
        std::vector<MaterialPropertyRecord> records;
        device->SetMaterialProperties(properties->MakeDeviceView(records));
    }
    if (strip != nullptr)
        vbo.DrawVBO(channels, 0, length, kPrimitiveTriangleStrip, 0, kPatchVertexCount);
}

// --- Whole-tree operations ---

void TerrainQuadTree::RecomputeErrors()
{
    // Replaces only the errors; modes and buffers stay until the next selection and queueing.
    const Heightmap* map = GetHeightmap();
    if (map == nullptr)
        return;
    for (Node& node : m_Nodes)
        node.error = map->GetPrecomputedError(node.x, node.y, node.level);
}

void TerrainQuadTree::ReloadAll()
{
    // Buffers have to be pooled before BuildNodes discards the nodes; the pool itself survives, so
    // the new nodes can reuse them.
    for (Node& node : m_Nodes)
    {
        if (node.mode == kModeDrawn || node.previousMode == kModeDrawn)
            ReleaseBuffer(node);
        node.mode = kModeCovered;
        node.previousMode = kModeCovered;
    }
    TerrainData* data = m_TerrainData.Dereference();
    m_SplatMaterials = std::make_unique<SplatMaterialSet>(data);
    if (data != nullptr)
    {
        m_Scale = data->GetHeightmap().m_Scale;
        m_Levels = data->GetHeightmap().m_Levels;
    }
    BuildNodes();
}

void TerrainQuadTree::ReleaseBuffers()
{
    for (Node& node : m_Nodes)
    {
        ReleaseBuffer(node);
        // Set after the release, which clears both flags. The modes are kept, so a node that stays
        // drawn would otherwise get no rebuild request from QueueWalk.
        node.flags |= kNodeRebuildVertices | kNodeRebuildIndices;
    }
    if (GfxDevice* device = GetGfxDevice())
        for (VBO* vbo : m_BufferPool)
            device->DeleteVBO(vbo);
    m_BufferPool.clear();
}

// --- QuadTreeNodeRenderer ---

void QuadTreeNodeRenderer::Render(int, const ChannelBindings& channels)
{
    m_Tree->RenderNode(*m_Node, channels, GetCustomProperties());
}

void QuadTreeNodeRenderer::Destroy()
{
    // The memory came from placement new on a pool block, so the destructor runs first and the
    // block is returned after it; the object must not be touched afterwards.
    this->~QuadTreeNodeRenderer();
    GetQuadTreeNodeRendererPool()->Deallocate(this);
}

#pragma once
// BatchRenderer: the render loops hand it one (renderer, sub-set, pass) at a
// time; it collects consecutive renderers of one renderer type drawn with
// one pass and draws the run when the pass or the type changes or the loop
// flushes: one renderer directly, mesh renderers through
// MeshRenderer::RenderMultiple, sprite and particle-system renderers through
// the hooks their subsystems install. Renderers that cannot batch are drawn
// at once.
//
// Also here: the routines the graphics device's batching fills its buffers
// with (index appending and rebasing, vertex transform and packing, sprite
// vertices). InstallMeshBatchingRoutines hands them to the device.
//
// Main thread only (the routines touch only their arguments).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"

class BaseRenderer;
class ChannelBindings;
class Renderer;
struct VertexBufferData;
struct ColorRGBA32;

/// One collected draw.
struct BatchInstance
{
    Matrix4x4f matrix;
    Renderer* renderer = nullptr;
    int subsetIndex = 0;
    int transformType = 0;
};

/// The runs other subsystems draw: particle systems (kind 8) and sprites
/// (kind 4). isParticleBatchable answers false for a particle renderer that
/// must be drawn alone (its render mode 4). Null entries draw the run item
/// by item.
struct BatchRendererHooks
{
    void (*renderParticleRun)(const BatchInstance* items, size_t count, const ChannelBindings& channels) = nullptr;
    bool (*isParticleBatchable)(BaseRenderer& renderer) = nullptr;
    void (*renderSpriteRun)(const BatchInstance* items, size_t count, const ChannelBindings& channels) = nullptr;
};
BatchRendererHooks& GetBatchRendererHooks();

class BatchRenderer
{
public:
    BatchRenderer();

    void Add(BaseRenderer& renderer, int subsetIndex, const ChannelBindings* channels, const Matrix4x4f& matrix,
             int transformType);
    /// Draws and empties the collected run; the capacity stays.
    void Flush();

    size_t GetCollectedCount() const { return m_Items.size(); }

private:
    std::vector<BatchInstance> m_Items;
    const ChannelBindings* m_Channels = nullptr;
    int m_Kind = 0;
};

/// Appends n indices to a static batch's list at dst[count]; strips are
/// joined with two degenerate triangles and kept at even starts.
void AppendStaticBatchIndices(uint16_t* dst, uint32_t& count, const uint16_t* src, uint32_t n, bool strip);
/// Copies n indices from srcBase + byteOffset into a dynamic chunk, each
/// moved by baseVertex - firstVertex; strips after the first are joined to
/// the index before dst. Answers the count written.
int CopyIndicesRebased(uint16_t* dst, const uint8_t* srcBase, uint32_t byteOffset, uint32_t n, uint32_t firstVertex,
                       uint32_t baseVertex, bool strip);
/// Transforms and packs vertices [firstVertex, firstVertex + vertexCount) of
/// the channels in mask (tightly, in channel order). Answers vertexCount.
int TransformVerticesForBatching(void* dst, const Matrix4x4f& matrix, const VertexBufferData& vertices,
                                 uint32_t firstVertex, uint32_t vertexCount, uint32_t mask);
/// Sprite vertices (20 bytes: position, texture coordinate) as 24-byte
/// position, colour, texture coordinate, then the indices moved by
/// baseVertex. A null matrix is the identity.
void TransformSpriteForBatching(void* vertexDst, uint16_t* indexDst, const Matrix4x4f* matrix,
                                const void* spriteVertices, uint32_t vertexCount, const uint16_t* indices,
                                uint32_t indexCount, ColorRGBA32 color, uint32_t baseVertex);
/// The kernel: for each source vertex in [p, end) (stride bytes apart) the
/// transformed position, colour and the 8 bytes at uv.
void TransformSpriteVertices(const uint8_t* p, const uint8_t* end, const uint8_t* uv, const Matrix4x4f& m,
                             uint8_t* dst, uint32_t stride, ColorRGBA32 color);

/// Hands the routines above to the graphics device's batching.
void InstallMeshBatchingRoutines();

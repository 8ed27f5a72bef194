/*
 * Gathers consecutive draws into runs and packs index and vertex data for batches.
 * BatchRenderer::Add queues an item or draws it at once, and Flush hands the queued run to the
 * drawer for its renderer type. The queue holds plain pointers to renderers and channel bindings,
 * so both must stay alive until Flush. The free routines lower down do the packing; thin slot
 * functions wrap them, with room limits and strip-to-list conversion for indices, and
 * InstallMeshBatchingRoutines puts those slots in the device's routine table.
 */
#include "Runtime/Meshes/BatchRenderer.h"

#include <cstring>

#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/TransformAndPackVertices.h"
#include "Runtime/Meshes/VertexData.h"

namespace
{
constexpr size_t kInitialBatchCapacity = 128;
constexpr uint32_t kPositionInputBit = 1u << 1;

BatchRendererHooks s_Hooks;

// Without a particle hook every particle renderer counts as batchable; types not listed, such as
// skinned meshes, are left for Add to draw at once.
bool IsKindBatchable(BaseRenderer& renderer, int kind)
{
    switch (kind)
    {
        case kRendererMesh:
        case kRendererSprite: return true;
        case kRendererParticleSystem:
            return s_Hooks.isParticleBatchable == nullptr || s_Hooks.isParticleBatchable(renderer);
        default: return false;
    }
}

void DrawItemByItem(const BatchInstance* items, size_t count, const ChannelBindings& channels)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (items[i].renderer == nullptr)
            continue;
        SetWorldMatrixOnDevice(items[i].matrix, items[i].transformType);
        items[i].renderer->Render(items[i].subsetIndex, channels);
    }
}
}  // namespace

BatchRendererHooks& GetBatchRendererHooks()
{
    return s_Hooks;
}

BatchRenderer::BatchRenderer()
{
    m_Items.reserve(kInitialBatchCapacity);
}

void BatchRenderer::Add(BaseRenderer& renderer, int subsetIndex, const ChannelBindings* channels,
                        const Matrix4x4f& matrix, int transformType)
{
    const int kind = renderer.GetRendererType();
    // The old run must be drawn before the two members change, because Flush reads both to pick
    // the bindings and the drawer. On an empty queue the call only resets them.
    if (channels != m_Channels || kind != m_Kind)
        Flush();
    m_Channels = channels;
    m_Kind = kind;

    GfxDevice* device = GetGfxDevice();
    const bool deviceBatchable = device != nullptr && !device->UsesPositionTexGen() && !device->UsesNormalTexGen();
    const bool readsPosition = channels != nullptr && (channels->GetInputSlotMask() & kPositionInputBit) != 0;
    // Every collected renderer is a component renderer: only those carry a
    // batchable kind.
    if (deviceBatchable && readsPosition && IsKindBatchable(renderer, kind))
    {
        BatchInstance item;
        item.matrix = matrix;
        // The cast gives null for a renderer that derives from BaseRenderer alone, which then
        // takes the direct draw below.
        item.renderer = dynamic_cast<Renderer*>(&renderer);
        item.subsetIndex = subsetIndex;
        item.transformType = transformType;
        if (item.renderer != nullptr)
        {
            m_Items.push_back(item);
            return;
        }
    }
    // With null channels the matrix is still set but nothing is drawn.
    SetWorldMatrixOnDevice(matrix, transformType);
    if (channels != nullptr)
        renderer.Render(subsetIndex, *channels);
}

void BatchRenderer::Flush()
{
    const size_t count = m_Items.size();
    if (count == 1 && m_Channels != nullptr)
        DrawItemByItem(m_Items.data(), 1, *m_Channels);
    else if (count >= 2 && m_Channels != nullptr)
    {
        switch (m_Kind)
        {
            case kRendererParticleSystem:
                if (s_Hooks.renderParticleRun)
                    s_Hooks.renderParticleRun(m_Items.data(), count, *m_Channels);
                else
                    DrawItemByItem(m_Items.data(), count, *m_Channels);
                break;
            case kRendererSprite:
                if (s_Hooks.renderSpriteRun)
                    s_Hooks.renderSpriteRun(m_Items.data(), count, *m_Channels);
                else
                    DrawItemByItem(m_Items.data(), count, *m_Channels);
                break;
            case kRendererMesh: MeshRenderer::RenderMultiple(m_Items.data(), count, *m_Channels); break;
            default: DrawItemByItem(m_Items.data(), count, *m_Channels); break;
        }
    }
    m_Items.clear();
    m_Channels = nullptr;
    m_Kind = 0;
}

// --- Index routines ---

void AppendStaticBatchIndices(uint16_t* dst, uint32_t& count, const uint16_t* src, uint32_t n, bool strip)
{
    if (!strip)
    {
        std::memcpy(dst + count, src, size_t(n) * sizeof(uint16_t));
        count += n;
        return;
    }
    if (n == 0)
        return;
    // Joining repeats the last old index and the first new one. With 0 1 2 3 in dst and 4 5 6 in
    // src, the list becomes 0 1 2 3 3 4 4 5 6 6 and count goes from 4 to 10. dst therefore needs
    // room for up to n + 3 more indices.
    if (count > 0)
    {
        dst[count] = dst[count - 1];
        dst[count + 1] = src[0];
        count += 2;
    }
    std::memcpy(dst + count, src, size_t(n) * sizeof(uint16_t));
    count += n;
    // Winding alternates with position in a strip, so an even length here plus the two joining
    // indices lets the next strip start with its own winding.
    if ((n & 1) != 0)
    {
        dst[count] = dst[count - 1];
        count += 1;
    }
}

int CopyIndicesRebased(uint16_t* dst, const uint8_t* srcBase, uint32_t byteOffset, uint32_t n, uint32_t firstVertex,
                       uint32_t baseVertex, bool strip)
{
    const uint8_t* bytes = srcBase + byteOffset;
    // The difference is signed since a range may move down: with firstVertex 100 and baseVertex 20
    // the offset is -80 and index 105 becomes 25. Results are cut to 16 bits.
    const int offset = int(baseVertex) - int(firstVertex);
    auto source = [&](uint32_t k) {
        uint16_t value;
        std::memcpy(&value, bytes + size_t(k) * sizeof(uint16_t), sizeof value);
        return uint16_t(int(value) + offset);
    };
    uint16_t* out = dst;
    if (n == 0)
        return 0;
    // A non-zero baseVertex stands for an earlier strip in the chunk, so dst[-1] must then be
    // readable; it is copied as it is, without the offset.
    if (strip && baseVertex != 0)
    {
        out[0] = dst[-1];
        out[1] = source(0);
        out += 2;
    }
    for (uint32_t k = 0; k < n; ++k)
        *out++ = source(k);
    if (strip && (n & 1) != 0)
    {
        *out = out[-1];
        ++out;
    }
    // The answer includes joining and padding: a strip of 3 with baseVertex 20 gives 2 + 3 + 1 =
    // 6.
    return int(out - dst);
}

// --- Vertex routines ---

int TransformVerticesForBatching(void* dst, const Matrix4x4f& matrix, const VertexBufferData& vertices,
                                 uint32_t firstVertex, uint32_t vertexCount, uint32_t mask)
{
    ChannelCursor cursors[kVertexChannelCount];
    bool forceGeneric = false;
    for (int c = 0; c < kVertexChannelCount && c < 6; ++c)
    {
        const ChannelInfo& channel = vertices.channels[c];
        if ((mask & (1u << c)) == 0 || !channel.IsValid() || vertices.buffer == nullptr)
            continue;
        const StreamInfo& stream = vertices.streams[channel.stream];
        // Finds the channel's value in the first wanted vertex: stream offset 0, firstVertex 10,
        // stride 32 and channel offset 12 give byte 332.
        cursors[c].pointer = const_cast<uint8_t*>(vertices.buffer) + stream.offset +
                             size_t(firstVertex) * stream.stride + channel.offset;
        cursors[c].stride = stream.stride;
        if (channel.stream != 0)
            forceGeneric = true;
    }
    // Channel 0 is required: without it dst stays untouched, though the answer is still
    // vertexCount.
    if (!cursors[0].IsValid() || vertexCount == 0)
        return int(vertexCount);
    TransformAndPackVertices(cursors[0], cursors[1], cursors[2], cursors[3], cursors[4], cursors[5],
                             static_cast<uint32_t*>(dst), matrix, vertexCount, forceGeneric);
    return int(vertexCount);
}

void TransformSpriteVertices(const uint8_t* p, const uint8_t* end, const uint8_t* uv, const Matrix4x4f& m,
                             uint8_t* dst, uint32_t stride, ColorRGBA32 color)
{
    // The source advances by stride, the output by a fixed 24 bytes: position at 0, colour at 12,
    // texture coordinate at 16. The range must be a whole number of strides, or the last pass
    // reads beyond end, and a stride of 0 would never finish.
    for (; p < end; p += stride, uv += stride, dst += 24)
    {
        float position[3];
        std::memcpy(position, p, sizeof position);
        float out[3];
        for (int row = 0; row < 3; ++row)
            out[row] = m.Get(row, 3) + m.Get(row, 0) * position[0] + m.Get(row, 1) * position[1] +
                       m.Get(row, 2) * position[2];
        std::memcpy(dst, out, 12);
        std::memcpy(dst + 12, &color, 4);
        std::memcpy(dst + 16, uv, 8);
    }
}

void TransformSpriteForBatching(void* vertexDst, uint16_t* indexDst, const Matrix4x4f* matrix,
                                const void* spriteVertices, uint32_t vertexCount, const uint16_t* indices,
                                uint32_t indexCount, ColorRGBA32 color, uint32_t baseVertex)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    const Matrix4x4f& m = matrix ? *matrix : identity;
    constexpr uint32_t kSpriteVertexBytes = 20;
    if (vertexCount > 0 && spriteVertices != nullptr)
    {
        const uint8_t* first = static_cast<const uint8_t*>(spriteVertices);
        TransformSpriteVertices(first, first + size_t(kSpriteVertexBytes) * vertexCount, first + 12, m,
                                static_cast<uint8_t*>(vertexDst), kSpriteVertexBytes, color);
    }
    if (indices == nullptr || indexDst == nullptr)
        return;
    // With base 0 the indices are copied unchanged; otherwise index 3 with baseVertex 40 becomes
    // 43. Sums must stay below 65536 to survive the 16-bit cast.
    if (baseVertex == 0)
        std::memcpy(indexDst, indices, size_t(indexCount) * sizeof(uint16_t));
    else
        for (uint32_t i = 0; i < indexCount; ++i)
            indexDst[i] = uint16_t(indices[i] + baseVertex);
}

// --- The device's slots ---

namespace
{
// The device draws strips of a batch as triangle lists: a strip becomes its
// triangles in strip order, degenerate ones left out.
uint32_t StripToList(uint16_t* destination, uint32_t room, const uint16_t* strip, uint32_t count)
{
    uint32_t written = 0;
    // Testing i + 2 avoids the unsigned wrap of count - 2, so strips shorter than 3 give nothing.
    for (uint32_t i = 0; i + 2 < count; ++i)
    {
        uint16_t a = strip[i], b = strip[i + 1];
        const uint16_t c = strip[i + 2];
        // Every second strip triangle has reversed winding: 0 1 2 3 becomes 0 1 2 and 2 1 3.
        if ((i & 1) != 0)
            std::swap(a, b);
        // Joining triangles drop out here, while i still advances and keeps the winding of the
        // rest right.
        if (a == b || b == c || a == c)
            continue;
        // Stops before a partial triangle: a room of 8 takes at most 6 indices.
        if (written + 3 > room)
            break;
        destination[written++] = a;
        destination[written++] = b;
        destination[written++] = c;
    }
    return written;
}

uint32_t AppendIndicesSlot(uint16_t* destination, uint32_t room, const uint16_t* indices, uint32_t count,
                           bool isStrip)
{
    if (isStrip)
        return StripToList(destination, room, indices, count);
    if (count > room)
        count = room;
    uint32_t written = 0;
    AppendStaticBatchIndices(destination, written, indices, count, false);
    return written;
}

uint32_t CopyIndicesSlot(uint16_t* destination, uint32_t room, const uint16_t* indices, uint32_t count,
                         bool isStrip, uint32_t firstVertex, uint32_t chunkFirstVertex)
{
    if (isStrip)
    {
        // The strip is converted first and then rebased in place; a shared offset does not change
        // which triangles are degenerate. Index 7 with firstVertex 5 and chunkFirstVertex 40
        // becomes 42.
        const uint32_t written = StripToList(destination, room, indices, count);
        for (uint32_t i = 0; i < written; ++i)
            destination[i] = uint16_t(destination[i] - firstVertex + chunkFirstVertex);
        return written;
    }
    if (count > room)
        count = room;
    // Passing false for strip keeps the copy from reading the index before destination, so
    // destination may be the start of a buffer.
    return uint32_t(CopyIndicesRebased(destination, reinterpret_cast<const uint8_t*>(indices), 0, count,
                                       firstVertex, chunkFirstVertex, false));
}

void TransformSpriteSlot(uint8_t* vertexDestination, uint16_t* indexDestination, const Matrix4x4f* matrix,
                         const void* spriteVertices, uint32_t vertexCount, const uint16_t* indices,
                         uint32_t indexCount, ColorRGBA32 color, uint32_t baseVertex)
{
    TransformSpriteForBatching(vertexDestination, indexDestination, matrix, spriteVertices, vertexCount, indices,
                               indexCount, color, baseVertex);
}

uint32_t TransformVerticesSlot(uint8_t* destination, const Matrix4x4f& matrix, const VertexBufferData& vertices,
                               uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask)
{
    return uint32_t(TransformVerticesForBatching(destination, matrix, vertices, firstVertex, vertexCount, channelMask));
}
}  // namespace

void InstallMeshBatchingRoutines()
{
    // Starts from the current table so that its other entries keep their values when the changed
    // copy is installed.
    BatchingRoutines routines = GetBatchingRoutines();
    routines.appendIndices = &AppendIndicesSlot;
    routines.copyIndices = &CopyIndicesSlot;
    routines.transformVertices = &TransformVerticesSlot;
    routines.transformSprite = &TransformSpriteSlot;
    InstallBatchingRoutines(routines);
}

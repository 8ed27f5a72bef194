/*
 * Keeps mesh data on the CPU and lends scratch memory for dynamic geometry, with no GPU buffer
 * behind either. The mesh buffer buffers its vertices but only points at the caller's indices. The
 * dynamic buffer reuses two blocks that grow and never shrink, so a chunk's pointers hold only
 * until a later GetChunk has to grow a block.
 */
#include "Runtime/GfxDevice/Null/NullVBO.h"

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"

void NullVBO::UpdateVertexData(const VertexBufferData& data)
{
    constexpr uint32_t kEveryMode =
        (1u << kStreamModeStatic) | (1u << kStreamModeDynamic) | (1u << kStreamModeStreaming);
    // The mask has all three mode bits set, so the choice of stream mode does not matter here.
    BufferVertexData(data, kEveryMode);
    for (int stream = 0; stream < kMaxVertexStreams; ++stream)
        m_Streams[stream] = data.streams[stream];
}

void NullVBO::UpdateIndexData(const IndexBufferData& data)
{
    // Only the pointer is kept, so the caller's index array must outlive any use of GetIndices.
    m_Indices = data.indices;
    m_IndexCount = data.count;
}

NullDynamicVBO::~NullDynamicVBO()
{
    GetMemoryManager().FreeMemory(m_Vertices.data, kMemDynamicGeometry);
    GetMemoryManager().FreeMemory(m_Indices.data, kMemDynamicGeometry);
}

bool NullDynamicVBO::Grow(Block& block, uint64_t bytes)
{
    if (block.capacity >= bytes)
        return true;
    // The old block goes first, so its contents are lost; chunks are refilled each time. On
    // failure the capacity becomes 0, which makes the next call try again.
    GetMemoryManager().FreeMemory(block.data, kMemDynamicGeometry);
    block.data = GetMemoryManager().AllocateMemory(size_t(bytes), 32, kMemDynamicGeometry,
                                                   kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
    block.capacity = block.data != nullptr ? bytes : 0;
    return block.data != nullptr;
}

bool NullDynamicVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int primitiveType,
                              void** outVertices, void** outIndices)
{
    m_ChunkLent = true;
    m_ChannelMask = channelMask;
    m_Stride = uint32_t(GetVertexStrideForChannels(channelMask));
    // Rounds up to whole 1024-byte steps, in 64 bits so the product cannot wrap. Stride 12 with
    // 100 vertices is 1200 bytes and gives 2048; a maxVertices of 0 is sized as 8.
    const uint64_t vertexBytes = (uint64_t(m_Stride) * (maxVertices != 0 ? maxVertices : 8) + 1023) & ~uint64_t(1023);
    if (!Grow(m_Vertices, vertexBytes))
        return false;
    *outVertices = m_Vertices.data;
    // These cases leave outIndices unwritten.
    if (maxIndices == 0 || primitiveType == kDynamicTriangleStrip || primitiveType == kDynamicQuads)
        return true;
    if (!Grow(m_Indices, (uint64_t(maxIndices) * 2 + 1023) & ~uint64_t(1023)))
        return false;
    *outIndices = m_Indices.data;
    return true;
}

void NullDynamicVBO::ReleaseChunk(uint32_t vertexCount, uint32_t indexCount)
{
    m_ChunkLent = false;
    m_LastVertexCount = vertexCount;
    m_LastIndexCount = indexCount;
}

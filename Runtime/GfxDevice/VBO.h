#pragma once
// The two ways geometry reaches the device:
// - VBO: a long-lived vertex and index buffer owned by one mesh, made by
//   GfxDevice::CreateVBO, filled with UpdateVertexData / UpdateIndexData and
//   drawn in index ranges. BufferedVBO is the part that keeps a CPU copy of
//   the vertex streams, so that streams can be rewritten in place.
// - DynamicVBO: the device's one per-draw buffer (GfxDevice::GetDynamicVBO);
//   a caller borrows a chunk, fills it, gives it back and draws it.
//
// The shader library's meshes and renderers are the callers; the classes live
// beside the device because every device's buffers derive from them.
// Main thread only (the thread that owns the GL context).
#include <cstddef>
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceObjects.h"

class ChannelBindings;

inline constexpr int kMaxVertexStreams = 4;
inline constexpr int kVertexChannelCount = 6;  // the ShaderChannel values

/// How a vertex channel's components are stored.
enum VertexChannelFormat
{
    kChannelFormatFloat = 0,
    kChannelFormatFloat16 = 1,
    kChannelFormatColor = 2,  // one "component" of four unsigned bytes
    kChannelFormatByte = 3,   // signed bytes
};

/// What a mesh intends to do with a stream after it is uploaded.
enum VertexStreamMode
{
    kStreamModeStatic = 0,     // uploaded; the CPU copy may go; cannot be mapped
    kStreamModeDynamic = 1,    // the CPU copy stays; the stream can be mapped
    kStreamModeStreaming = 2,  // as dynamic, rewritten every frame or so
};

/// Mesh primitive types (the primitiveType of VBO draws) are GfxPrimitiveType.
/// Primitive types of DynamicVBO::GetChunk:
enum DynamicPrimitiveType
{
    kDynamicTriangles = 0,      // indexed
    kDynamicTriangleStrip = 1,  // no indices
    kDynamicQuads = 2,          // no indices, four vertices per quad
    kDynamicIndexedStrip = 3,
    kDynamicLines = 4,  // indexed
    kDynamicPoints = 5,  // indexed
};

/// One vertex channel of a mesh's data (4 bytes).
struct ChannelInfo
{
    uint8_t stream = 0;
    uint8_t offset = 0;  // bytes within the stream's vertex
    uint8_t format = 0;  // VertexChannelFormat
    uint8_t dimension = 0;  // 0: the channel is absent

    bool IsValid() const { return dimension != 0; }
};

/// One vertex stream of a mesh's data (12 bytes).
struct StreamInfo
{
    uint32_t channelMask = 0;  // bit per ShaderChannel
    uint32_t offset = 0;       // bytes from the start of the data block
    uint16_t frequency = 0;
    uint8_t stride = 0;  // bytes per vertex
    uint8_t divider = 0;
};

/// What a mesh hands to UpdateVertexData. The data is read during the call
/// only.
struct VertexBufferData
{
    ChannelInfo channels[kVertexChannelCount];
    StreamInfo streams[kMaxVertexStreams];
    const uint8_t* buffer = nullptr;
    size_t bufferSize = 0;  // bytes readable at buffer
    uint32_t vertexCount = 0;
};

/// What a mesh hands to UpdateIndexData.
///
/// IMPORTANT: the buffer keeps the pointer, not a copy. Quad draws and draws
/// from client memory read the mesh's own indices at draw time, so a mesh
/// keeps its index array alive and unmoved until it hands new indices or
/// deletes the buffer.
struct IndexBufferData
{
    const uint16_t* indices = nullptr;
    uint32_t count = 0;
};

/// A mapped stream (MapVertexStream): written in place, then unmapped.
struct VertexStreamMapping
{
    uint8_t* buffer = nullptr;  // the stream's first vertex
    uint32_t channelMask = 0;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
};

/// Channel layout of dynamic chunks, which interleave the channels they carry
/// in channel order: vertex float 3 (12 bytes), normal float 3 (12), colour
/// one colour (4), two texture coordinates float 2 (8 each), tangent float 4
/// (16). Channels outside 0 to 5 answer 0.
int GetVertexChannelFormatSize(int channel);
int GetVertexChannelDefaultFormat(int channel);
int GetVertexChannelDefaultDimension(int channel);
/// The sum of the sizes of the channels in the mask.
int GetVertexStrideForChannels(uint32_t channelMask);

class VBO : public VBOListNode
{
public:
    VBO() = default;
    VBO(const VBO&) = delete;
    VBO& operator=(const VBO&) = delete;

    /// Leaves the device's list.
    virtual ~VBO();

    virtual void UpdateVertexData(const VertexBufferData& data) = 0;
    /// See IndexBufferData: the indices must outlive their use.
    virtual void UpdateIndexData(const IndexBufferData& data) = 0;
    /// Draws indexCount indices from firstIndexByte of the index data;
    /// primitiveType is a GfxPrimitiveType.
    virtual void DrawVBO(const ChannelBindings& channels, uint32_t firstIndexByte, uint32_t indexCount,
                         int primitiveType, uint32_t firstVertex, uint32_t vertexCount) = 0;
    /// Draws the caller's indices (not converted for quads).
    virtual void DrawCustomIndexed(const ChannelBindings& channels, const uint16_t* indices, uint32_t indexCount,
                                   int primitiveType, uint32_t firstVertex, uint32_t vertexCount) = 0;
    /// Base: nothing.
    virtual void Recreate() {}
    /// False for a static stream or one that cannot be reached.
    virtual bool MapVertexStream(VertexStreamMapping& outMapping, int stream) = 0;
    virtual void UnmapVertexStream(int stream) = 0;
    virtual bool IsVertexStreamMapped(int stream) const;
    /// True when the GL buffer went (ForgetBuffers): hand the data again.
    virtual bool IsVertexBufferLost() const = 0;
    virtual bool IsIndexBufferLost() const { return false; }
    virtual bool LacksVertexBuffer() const { return false; }
    virtual bool LacksIndexBuffer() const { return false; }
    /// Drops the CPU copy. Base: nothing.
    virtual void UnbufferVertexData() {}
    /// No device of this system reads it.
    virtual void SetPlatformHint(int) {}
    /// mode: VertexStreamMode; read at the next UpdateVertexData.
    virtual void SetVertexStreamMode(int stream, int mode);
    virtual void SetIndicesDynamic(bool dynamic) { m_IndicesDynamic = dynamic; }
    /// Bytes of CPU memory the buffer keeps besides the GPU's.
    virtual size_t GetRetainedDataSize() const = 0;
    /// Called on every buffer when the device drops its GL objects: the names
    /// are forgotten, not deleted. Base: nothing.
    virtual void ForgetBuffers() {}
    /// No device of this system reads it.
    virtual void SetPlatformFlags(int) {}

    int GetVertexStreamMode(int stream) const { return m_StreamModes[stream]; }
    bool AreIndicesDynamic() const { return m_IndicesDynamic; }
    const StreamInfo& GetStream(int stream) const { return m_Streams[stream]; }
    /// Set by the owning mesh right after creation; the buffer ignores it.
    uint8_t ownerFlags = 0;

protected:
    StreamInfo m_Streams[kMaxVertexStreams];
    uint8_t m_StreamModes[kMaxVertexStreams] = {};
    bool m_StreamMapped[kMaxVertexStreams] = {};
    bool m_IndicesDynamic = false;
};

/// A VBO that keeps a CPU copy of its streams, laid out one after another,
/// each on a 16-byte boundary.
class BufferedVBO : public VBO
{
public:
    BufferedVBO() = default;
    ~BufferedVBO() override;

    bool MapVertexStream(VertexStreamMapping& outMapping, int stream) override;
    void UnmapVertexStream(int stream) override;
    void UnbufferVertexData() override;
    /// The bytes of the copy.
    size_t GetRetainedDataSize() const override { return m_AllocatedSize; }

    /// True when a stream has mode and carries channels.
    bool HasStreamWithMode(int mode) const;

    uint64_t GetDataSize() const { return m_DataSize; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    const uint8_t* GetCopy() const { return m_Data; }
    const StreamInfo& GetBufferedStream(int stream) const { return m_BufferedStreams[stream]; }
    const ChannelInfo& GetBufferedChannel(int channel) const { return m_BufferedChannels[channel]; }

protected:
    /// Lays the streams whose mode is in modeMask (bit per mode) out in the
    /// copy and copies their data. A stream the source block cannot hold is
    /// logged and left zeroed.
    void BufferVertexData(const VertexBufferData& data, uint32_t modeMask);
    /// Per channel: its stream's stride, and its position (stream offset +
    /// channel offset) added to base: 0 for offsets into a GPU buffer, the
    /// copy's address for drawing from the copy. Null for absent channels.
    void GetChannelPointers(const uint8_t* base, const void* outPointers[kVertexChannelCount],
                            uint32_t outStrides[kVertexChannelCount]) const;

    ChannelInfo m_BufferedChannels[kVertexChannelCount];
    StreamInfo m_BufferedStreams[kMaxVertexStreams];
    uint8_t* m_Data = nullptr;
    uint64_t m_DataSize = 0;
    uint32_t m_VertexCount = 0;
    size_t m_AllocatedSize = 0;  // 0 when the copy is not owned
};

/// The device's per-draw buffer. One chunk is lent at a time.
class DynamicVBO
{
public:
    DynamicVBO() = default;
    DynamicVBO(const DynamicVBO&) = delete;
    DynamicVBO& operator=(const DynamicVBO&) = delete;
    virtual ~DynamicVBO() = default;

    /// Lends room for maxVertices vertices of the channels in channelMask
    /// (interleaved, default layout) and maxIndices 16-bit indices;
    /// primitiveType is a DynamicPrimitiveType. outIndices is written only
    /// for indexed types with maxIndices above 0. False: nothing may be
    /// written or drawn.
    virtual bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int primitiveType,
                          void** outVertices, void** outIndices) = 0;
    /// Gives the chunk back with the counts actually written.
    virtual void ReleaseChunk(uint32_t vertexCount, uint32_t indexCount) = 0;
    /// Draws the released chunk (again, until the next GetChunk).
    virtual void DrawChunk(const ChannelBindings& channels) = 0;
    /// Makes the GL objects again after the device dropped them. Base: nothing.
    virtual void Recreate() {}

    bool IsChunkLent() const { return m_ChunkLent; }
    uint32_t GetChunkChannelMask() const { return m_ChannelMask; }
    uint32_t GetChunkStride() const { return m_Stride; }

protected:
    uint32_t m_ChannelMask = 0;
    uint32_t m_Stride = 0;
    uint32_t m_LastVertexCount = 0;
    uint32_t m_LastIndexCount = 0;
    bool m_ChunkLent = false;
};

#pragma once
// DynamicGLES2VBO: the GL ES device's one dynamic buffer. It lends chunks of
// vertex and index memory out of rings of GL buffers (a buffer the GPU may
// still read is not overwritten at once) or, on tile-based GPUs, out of
// client memory, and draws them. The same rings serve one-shot transient
// buffers: immediate mode, quad conversion and custom indices.
//
// Main thread only; one chunk lent and one transient request open at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/GfxDevice/VBO.h"

class GfxDeviceGLES20;
struct GraphicsCaps;

/// A ring of GL buffers of one target, written through a staging block.
class DynamicBufferRing
{
public:
    /// size is rounded up to a multiple of 8. In mapped mode there is one
    /// buffer, mapped or re-specified whole at every commit.
    DynamicBufferRing(const GraphicsCaps& caps, uint32_t target, uint32_t size, int count, bool mapped);
    ~DynamicBufferRing();
    DynamicBufferRing(const DynamicBufferRing&) = delete;
    DynamicBufferRing& operator=(const DynamicBufferRing&) = delete;

    /// Generates the GL names (again, after a lost context); sizes and
    /// positions stay.
    void MakeBuffers();
    /// Room for bytes; null when it cannot be had.
    void* GetPointer(uint64_t bytes);
    /// Uploads bytes (0: what GetPointer asked for) to the next buffer.
    void Commit(uint64_t bytes);
    /// The buffer last committed; 0 before the first commit.
    uint32_t CurrentName() const;
    /// The allocated size of the buffer the next commit goes to.
    uint64_t NextSize() const;

    int GetNextPosition() const { return m_Next; }
    int GetLastUsedPosition() const { return m_LastUsed; }
    const std::vector<uint32_t>& GetNames() const { return m_Names; }
    uint32_t GetTarget() const { return m_Target; }

private:
    const GraphicsCaps& m_Caps;
    uint32_t m_Target;
    std::vector<uint32_t> m_Names;
    std::vector<uint64_t> m_Sizes;
    bool m_Mapped;
    int m_Next = 0;
    int m_LastUsed = -1;
    uint8_t* m_Staging = nullptr;
    uint64_t m_StagingCapacity = 0;
    uint64_t m_Requested = 0;
};

class DynamicGLES2VBO final : public DynamicVBO
{
public:
    explicit DynamicGLES2VBO(GfxDeviceGLES20& device);
    ~DynamicGLES2VBO() override;

    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int primitiveType,
                  void** outVertices, void** outIndices) override;
    /// Counts above what the chunk was got for are cut to it.
    void ReleaseChunk(uint32_t vertexCount, uint32_t indexCount) override;
    void DrawChunk(const ChannelBindings& channels) override;
    /// New GL names for every ring; the quad index buffer is made again on
    /// the next quad draw.
    void Recreate() override;

    /// One-shot memory for target (GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER):
    /// client memory on tile-based GPUs unless forceGL, else a ring's.
    void* GetTransientBuffer(uint32_t target, uint64_t bytes, bool forceGL);
    /// Uploads it (bytes 0: as asked) and answers the GL buffer; 0 for client
    /// memory.
    uint32_t CommitTransientBuffer(uint64_t bytes, bool forceGL);

    // What tests look at.
    DynamicBufferRing* GetSmallVertexRing() const { return m_SmallVertexRing.get(); }
    DynamicBufferRing* GetLargeVertexRing() const { return m_LargeVertexRing.get(); }
    DynamicBufferRing* GetSmallIndexRing() const { return m_SmallIndexRing.get(); }
    DynamicBufferRing* GetLargeIndexRing() const { return m_LargeIndexRing.get(); }
    DynamicBufferRing* GetChunkVertexRing() const { return m_VertexRing; }
    DynamicBufferRing* GetChunkIndexRing() const { return m_IndexRing; }
    uint64_t GetChunkVertexBytes() const { return m_ChunkVertexBytes; }
    uint64_t GetChunkIndexBytes() const { return m_ChunkIndexBytes; }
    uint32_t GetQuadIndexBuffer() const { return m_QuadIndexBuffer; }
    bool HasClientBuffers() const { return m_ClientVertices.data != nullptr; }

    static constexpr int kQuadIndexBufferQuads = 16380;

private:
    struct ClientBlock
    {
        void* data = nullptr;
        uint64_t capacity = 0;
    };
    static bool GrowClientBlock(ClientBlock& block, uint64_t bytes);
    static DynamicBufferRing* ChooseRing(DynamicBufferRing* small, DynamicBufferRing* large, uint64_t bytes);
    void MakeQuadIndexBuffer();

    GfxDeviceGLES20& m_Device;
    uintptr_t m_ChannelOffsets[kVertexChannelCount] = {};  // addresses in client memory, else offsets
    int m_PrimitiveType = 0;
    std::unique_ptr<DynamicBufferRing> m_SmallVertexRing;
    std::unique_ptr<DynamicBufferRing> m_LargeVertexRing;
    DynamicBufferRing* m_VertexRing = nullptr;
    std::unique_ptr<DynamicBufferRing> m_SmallIndexRing;
    std::unique_ptr<DynamicBufferRing> m_LargeIndexRing;
    DynamicBufferRing* m_IndexRing = nullptr;
    DynamicBufferRing* m_TransientRing = nullptr;
    uint16_t* m_QuadIndices = nullptr;
    uint32_t m_QuadIndexBuffer = 0;
    ClientBlock m_ClientVertices;
    ClientBlock m_ClientIndices;
    uint64_t m_ChunkVertexBytes = 0;
    uint64_t m_ChunkIndexBytes = 0;
};

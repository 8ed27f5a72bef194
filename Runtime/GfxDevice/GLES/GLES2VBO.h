#pragma once
// GLES2VBO: one mesh's vertices in GL array buffers (one, or three in
// rotation when a stream is streaming) or, on tile-based GPUs, small
// streaming data in client memory; drawn in index ranges.
//
// Also the code that points GL vertex attributes at vertex channels, which the
// dynamic buffer (DynamicGLES2VBO.h) and immediate mode share.
//
// Main thread only. GL buffers are recorded in the allocation registry under
// (GL name | 0xC0000000) with their size in bytes.
#include <cstdint>

#include "Runtime/GfxDevice/VBO.h"

class GfxDeviceGLES20;
struct GraphicsCaps;

/// GL draw modes by mesh primitive type (quads are drawn as triangles after
/// their indices are converted), then the default layout's components and GL
/// types by channel.
struct GLES2VertexLayoutTable
{
    uint32_t drawModes[6];
    int defaultComponents[kVertexChannelCount];
    uint32_t defaultGLTypes[kVertexChannelCount];
};
extern const GLES2VertexLayoutTable kGLES2VertexLayout;

/// What one draw points its attributes at, per source channel.
struct VertexChannelArrays
{
    const void* pointers[kVertexChannelCount] = {};  // offsets when a GL buffer is bound
    uint32_t strides[kVertexChannelCount] = {};
    int components[kVertexChannelCount] = {};
    uint32_t glTypes[kVertexChannelCount] = {};
};

/// Points and enables the attributes of one draw: the slots the bindings
/// want (minus those whose channel is missing), plus the texture units fed by
/// position or normal texture generation. Only locations whose state changed
/// are enabled or disabled.
void SetupVertexAttributes(const GfxDeviceGLES20& device, const ChannelBindings& channels,
                           const VertexChannelArrays& arrays, uint32_t missingChannels);
/// Disables every attribute location the device uses and forgets what was
/// enabled (after the GL state was invalidated, around immediate draws).
void ResetVertexAttributes(const GraphicsCaps& caps);
/// Bit per input slot (bit 5 + unit for texture generation) of the enabled
/// locations.
uint32_t GetEnabledVertexAttributeMask();
/// glBindBuffer of GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER, skipped when
/// the name is bound already. Re-binding, like re-pointing an attribute at
/// what it already reads, makes some drivers set their vertex state up again
/// on the next draw.
void BindGLBuffer(uint32_t target, uint32_t name);
/// glDeleteBuffers, and forgets the names wherever they are bound.
void DeleteGLBuffers(int count, const uint32_t* names);
/// Writes (a, b, c, a, c, d) for each quad (a, b, c, d), as many quads as fit
/// in outBytes; answers the quads written.
uint32_t ConvertQuadsToTriangles(uint16_t* out, uint64_t outBytes, const uint16_t* quadIndices, uint32_t quadCount);
/// Primitives drawn by count GL indices of a mesh primitive type (quads
/// counted after conversion: count / 3).
uint32_t GetGLES2PrimitiveCount(uint32_t count, int primitiveType);

/// The allocation-registry key of a GL buffer name.
inline const void* GLBufferRegistryKey(uint32_t name)
{
    return reinterpret_cast<const void*>(uintptr_t(name | 0xC0000000u));
}
/// Replaces the registry record of a GL buffer that got new storage.
void RecordGLBufferAllocation(uint32_t name, uint64_t bytes, const void* owner);
void ForgetGLBufferAllocation(uint32_t name);

class GLES2VBO final : public BufferedVBO
{
public:
    explicit GLES2VBO(GfxDeviceGLES20& device);
    ~GLES2VBO() override;

    void UpdateVertexData(const VertexBufferData& data) override;
    void UpdateIndexData(const IndexBufferData& data) override;
    /// A range past the indices last handed is refused with an error.
    void DrawVBO(const ChannelBindings& channels, uint32_t firstIndexByte, uint32_t indexCount, int primitiveType,
                 uint32_t firstVertex, uint32_t vertexCount) override;
    void DrawCustomIndexed(const ChannelBindings& channels, const uint16_t* indices, uint32_t indexCount,
                           int primitiveType, uint32_t firstVertex, uint32_t vertexCount) override;
    void Recreate() override;
    /// Streaming buffers move on to the next of their three GL buffers.
    bool MapVertexStream(VertexStreamMapping& outMapping, int stream) override;
    void UnmapVertexStream(int stream) override;
    bool IsVertexBufferLost() const override;
    bool IsIndexBufferLost() const override;
    bool LacksVertexBuffer() const override { return m_ArrayBuffers[0] == 0; }
    bool LacksIndexBuffer() const override { return m_IndexBuffer == 0; }
    /// The copy lives for mapping only; the GPU holds the data.
    size_t GetRetainedDataSize() const override { return 0; }
    void ForgetBuffers() override;

    /// Deletes the GL buffers and forgets their records.
    void DeleteBuffers();

    uint32_t GetArrayBufferName(int index) const { return m_ArrayBuffers[index]; }
    int GetCurrentArrayBuffer() const { return m_CurrentArrayBuffer; }
    uint32_t GetIndexBufferName() const { return m_IndexBuffer; }
    bool UsesGLVertexBuffers() const { return m_UsesGLVertexBuffers; }
    bool UsesGLIndexBuffer() const { return m_UsesGLIndexBuffer; }

private:
    void UploadVertexBuffer(bool newStorage);
    void UploadIndexBuffer();
    void DrawRange(uint32_t vertexBuffer, uint32_t indexBuffer, const ChannelBindings& channels,
                   const void* indexPointer, uint32_t indexCount, int primitiveType, uint32_t vertexCount);

    GfxDeviceGLES20& m_Device;
    ChannelInfo m_Channels[kVertexChannelCount];  // as last handed; not used for drawing
    const uint16_t* m_Indices = nullptr;          // the mesh's own; see IndexBufferData
    uint32_t m_IndexCount = 0;
    uint32_t m_ArrayBuffers[3] = {0, 0, 0};
    int m_CurrentArrayBuffer = 0;
    uint32_t m_IndexBuffer = 0;
    uint64_t m_IndexBufferSize = 0;  // bytes
    const uint16_t* m_QuadIndices = nullptr;
    uint32_t m_VertexUsage;
    uint32_t m_IndexUsage;
    bool m_UsesGLVertexBuffers = false;
    bool m_UsesGLIndexBuffer = false;
};

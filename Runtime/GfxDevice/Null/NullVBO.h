#pragma once
// The Null device's buffers: they keep what a mesh hands them (the CPU copy
// and the index pointer) and draw nothing, so that code above the device runs
// headless exactly as it would over GL.
#include <cstdint>

#include "Runtime/GfxDevice/VBO.h"

class NullVBO final : public BufferedVBO
{
public:
    void UpdateVertexData(const VertexBufferData& data) override;
    void UpdateIndexData(const IndexBufferData& data) override;
    void DrawVBO(const ChannelBindings&, uint32_t, uint32_t, int, uint32_t, uint32_t) override {}
    void DrawCustomIndexed(const ChannelBindings&, const uint16_t*, uint32_t, int, uint32_t, uint32_t) override {}
    bool IsVertexBufferLost() const override { return false; }

    const uint16_t* GetIndices() const { return m_Indices; }
    uint32_t GetIndexCount() const { return m_IndexCount; }

private:
    const uint16_t* m_Indices = nullptr;
    uint32_t m_IndexCount = 0;
};

/// Lends chunks out of two growable blocks; drawing does nothing.
class NullDynamicVBO final : public DynamicVBO
{
public:
    ~NullDynamicVBO() override;
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int primitiveType,
                  void** outVertices, void** outIndices) override;
    void ReleaseChunk(uint32_t vertexCount, uint32_t indexCount) override;
    void DrawChunk(const ChannelBindings&) override {}

private:
    struct Block
    {
        void* data = nullptr;
        uint64_t capacity = 0;
    };
    static bool Grow(Block& block, uint64_t bytes);

    Block m_Vertices;
    Block m_Indices;
};

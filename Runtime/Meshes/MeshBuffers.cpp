// The mesh's device buffer: filled lazily with the channels renderers ask
// for, refilled when an edit or the device dropped its contents, and drawn
// one sub-mesh at a time.
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Meshes/Mesh.h"

namespace
{
constexpr uint32_t kVertexBit = 1u << kShaderChannelVertex;
constexpr uint32_t kColorBit = 1u << kShaderChannelColor;
constexpr uint32_t kUV0Bit = 1u << kShaderChannelTexCoord0;
constexpr uint32_t kUV1Bit = 1u << kShaderChannelTexCoord1;
}  // namespace

VBO* Mesh::GetSharedVBO(uint32_t mask)
{
    // An empty mask would find nothing missing below, so a clean mesh whose buffer was deleted
    // would get null; asking for positions makes the channel test catch that.
    if (mask == 0)
        mask = kVertexBit;
    if (m_VBO != nullptr)
    {
        // Lost contents are turned into the ordinary dirty flags, one per half, so a lost index
        // buffer alone does not upload the vertices again.
        if (m_VBO->IsVertexBufferLost())
            m_VerticesDirty = true;
        if (m_VBO->IsIndexBufferLost())
            m_IndicesDirty = true;
    }
    if ((mask & ~m_ChannelsInVBO) != 0 || m_VerticesDirty || m_IndicesDirty)
        UpdateVertexBuffers(mask);
    return m_VBO;
}

void Mesh::UpdateVertexBuffers(uint32_t mask)
{
    if (m_IndexBuffer.size() == 0)
    {
        // The dirty flags are left as they are by this return and by the two below, so pending
        // uploads are still due once a buffer can be made.
        DeleteVBO();
        return;
    }
    if (m_VBO == nullptr)
    {
        GfxDevice* device = GetGfxDevice();
        if (device == nullptr)
            return;
        m_VBO = device->CreateVBO();
        if (m_VBO == nullptr)
            return;
    }
    // The set only grows while the buffer lives. With positions and normals held, a request for
    // positions and UV0 uploads for all three, and passes that alternate between the two masks
    // then cause no more refills.
    const uint32_t channels = m_ChannelsInVBO | mask;
    if (m_VerticesDirty || channels != m_ChannelsInVBO)
    {
        if (m_IsDynamic)
            m_VBO->SetVertexStreamMode(0, kStreamModeStreaming);
        const VertexBufferData data = GetVertexBufferData(channels);
        m_VBO->UpdateVertexData(data);
        // Taken from the cursors actually handed over, not from the requested set: a channel the
        // mesh lacks still enters m_ChannelsInVBO, which keeps later draws from asking for it
        // again.
        m_UploadedChannels = 0;
        for (int c = 0; c < kVertexChannelCount; ++c)
            if (data.channels[c].IsValid())
                m_UploadedChannels |= 1u << c;
    }
    if (m_IndicesDirty)
    {
        if (m_IsDynamic)
            m_VBO->SetIndicesDynamic(true);
        m_VBO->UpdateIndexData(GetIndexBufferData());
    }
    m_VerticesDirty = false;
    m_IndicesDirty = false;
    m_ChannelsInVBO = channels;
}

// Leaves the dirty flags and channel sets alone, since they describe the mesh's own buffer; a
// colour request can still add a colour channel to the vertex data.
bool Mesh::CopyToVBO(uint32_t mask, VBO& buffer)
{
    if (m_IndexBuffer.size() == 0)
        return false;
    buffer.UpdateVertexData(GetVertexBufferData(mask));
    buffer.UpdateIndexData(GetIndexBufferData());
    return true;
}

void Mesh::EnsureColorChannel(uint32_t mask)
{
    if ((mask & kColorBit) == 0 || m_VertexData.HasChannel(kShaderChannelColor))
        return;
    FormatVertexData(GetVertexCount(), GetAvailableChannels() | kColorBit);
    // Only the colour bit is passed, so the defaults do not overwrite channels that already hold
    // data.
    FillNewVertexChannels(0, GetVertexCount(), kColorBit);
}

VertexBufferData Mesh::GetVertexBufferData(uint32_t mask)
{
    // Must come before the cursors, streams and data pointer are read, because adding a channel
    // reshapes the vertex data they describe.
    EnsureColorChannel(mask);
    VertexBufferData data;
    for (int c = 0; c < kVertexChannelCount; ++c)
        data.channels[c] = m_VertexData.GetChannel(c);
    for (int s = 0; s < kMaxVertexStreams; ++s)
        data.streams[s] = m_VertexData.GetStream(s);
    // Shaders that read the second coordinate set get the first.
    const uint32_t present = m_VertexData.GetChannelMask();
    if ((present & kUV1Bit) == 0 && (present & kUV0Bit) != 0)
    {
        // UV1 is aimed at UV0's bytes, and that stream's mask is widened to match. Only this
        // description changes; the mesh itself gains no channel.
        data.channels[kShaderChannelTexCoord1] = data.channels[kShaderChannelTexCoord0];
        data.streams[data.channels[kShaderChannelTexCoord0].stream].channelMask |= kUV1Bit;
    }
    data.buffer = m_VertexData.GetDataPtr();
    data.bufferSize = data.buffer != nullptr ? m_VertexData.GetDataSize() : 0;
    data.vertexCount = GetVertexCount();
    return data;
}

IndexBufferData Mesh::GetIndexBufferData() const
{
    IndexBufferData data;
    if (m_IndexBuffer.size() != 0)
    {
        // Points into the mesh's own index buffer, so the result holds only while that buffer is
        // not resized. Twelve bytes give a count of 6.
        data.indices = reinterpret_cast<const uint16_t*>(m_IndexBuffer.data());
        data.count = GetTotalIndexCount();
    }
    return data;
}

void Mesh::UploadMeshData(bool markNoLongerReadable)
{
    if (markNoLongerReadable)
        m_IsReadable = false;
    ClearSkinCache();
    FormatVertexData(GetVertexCount(), GetAvailableChannels());
    ConvertColorsToDeviceOrder();
    // Skinned meshes are uploaded by their renderers, into their own buffers.
    if (m_Skin.size() == 0)
        UpdateVertexBuffers(GetAvailableChannels());
}

void Mesh::DrawSubMesh(const ChannelBindings& channels, size_t subMesh)
{
    if (subMesh >= m_SubMeshes.size())
        return;
    VBO* buffer = GetSharedVBO(channels.GetSourceChannelMask());
    if (buffer == nullptr)
        return;
    // firstByte is a byte offset while indexCount counts 16-bit indices: a sub-mesh that starts at
    // the seventh index has firstByte 12.
    const SubMesh& range = m_SubMeshes[subMesh];
    buffer->DrawVBO(channels, range.firstByte, range.indexCount, range.topology, range.firstVertex,
                    range.vertexCount);
}

void Mesh::DeleteVBO()
{
    if (m_VBO == nullptr)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteVBO(m_VBO);
    m_VBO = nullptr;
    // With no channels recorded, the next request counts as missing some and fills the vertices of
    // a new buffer even when they are not dirty.
    m_ChannelsInVBO = 0;
    m_UploadedChannels = 0;
}

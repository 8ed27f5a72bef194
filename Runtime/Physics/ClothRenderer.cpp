/*
 * Draws a cloth component's current vertices and indices through one dynamic vertex buffer.
 * UpdateMeshFromCloth takes over new kit output and refreshes the bounds, FillVertexBuffer
 * interleaves the channels a draw needs, and Render runs them in that order when needed. The
 * cloth's kit vertex count is the signal for new data, so Render reads it before the update clears
 * it. FinishLoad has to create the buffer before anything can be drawn. Visibility notices feed
 * the cloth's suspend count, with at most one reason held at a time.
 */
#include "Runtime/Physics/ClothRenderer.h"

#include <cstring>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Physics/InteractiveCloth.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"

namespace
{
// Mask bit for a shader channel, which must be in 0 to 31; channel 3 gives 8.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}
}  // namespace

ClothRenderer::ClothRenderer(int memoryLabel) : Renderer(memoryLabel, kRendererCloth) {}

ClothRenderer::~ClothRenderer()
{
    if (m_VBO)
        if (GfxDevice* device = GetGfxDevice())
            device->DeleteVBO(m_VBO);
    m_VBO = nullptr;
}

void ClothRenderer::Reset()
{
    Renderer::Reset();
    m_PauseWhenNotVisible = true;
}

// The four overloads below all pass through this template, so reading and writing share one field
// order. Base data goes first; changing the order or the name string changes the serialized
// layout.
template <class TransferFunction>
void ClothRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    transfer.Transfer(m_PauseWhenNotVisible, "m_PauseWhenNotVisible");
}

VORNA_INSTANTIATE_TRANSFER(ClothRenderer);

void ClothRenderer::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void ClothRenderer::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void ClothRenderer::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void ClothRenderer::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void ClothRenderer::FinishLoad(int mode)
{
    Renderer::FinishLoad(mode);
    GfxDevice* device = GetGfxDevice();
    if (!device)
        return;
    // A repeated load replaces the buffer instead of leaking the previous one.
    if (m_VBO)
        device->DeleteVBO(m_VBO);
    m_VBO = device->CreateVBO();
    if (m_VBO)
    {
        m_VBO->SetVertexStreamMode(0, kStreamModeDynamic);
        m_VBO->SetIndicesDynamic(true);
    }
    // A new buffer holds no channels, so the next Render that needs one finds it missing and fills
    // the buffer.
    m_FilledChannels = m_MissingChannels = 0;
}

InteractiveCloth* ClothRenderer::GetCloth()
{
    Vorna::GameObject* gameObject = GetGameObject();
    return gameObject ? Vorna::QueryComponent<InteractiveCloth>(*gameObject) : nullptr;
}

void ClothRenderer::BecameVisible()
{
    Renderer::BecameVisible();
    if (!m_PausedByVisibility)
        return;
    // Tests the marker, not the setting, so a pause added here is still lifted if
    // m_PauseWhenNotVisible was switched off meanwhile. A cloth that is also disabled goes from
    // two reasons to one and stays paused.
    m_PausedByVisibility = false;
    if (InteractiveCloth* cloth = GetCloth())
        cloth->SetSuspended(false);
}

void ClothRenderer::BecameInvisible()
{
    Renderer::BecameInvisible();
    // A second notice while already marked must not add a second reason to
    // pause: the visible notice takes away only one.
    if (!m_PauseWhenNotVisible || m_PausedByVisibility)
        return;
    m_PausedByVisibility = true;
    if (InteractiveCloth* cloth = GetCloth())
        cloth->SetSuspended(true);
}

void ClothRenderer::UpdateMeshFromCloth()
{
    if (InteractiveCloth* cloth = GetCloth())
    {
        cloth->ProcessMeshChanges();
        // Marks the kit output as consumed; until the kit writes a count again, Render sees no new
        // data.
        cloth->ClearKitVertexCount();
    }
    UpdateBounds();
}

void ClothRenderer::UpdateBounds()
{
    InteractiveCloth* cloth = GetCloth();
    const uint32_t count = cloth ? cloth->GetSimulatedVertexCount() : 0;
    const dynamic_array<Vector3f>* positions = cloth ? &cloth->GetCurrentPositions() : nullptr;
    if (count > 0 && positions && !positions->empty())
    {
        // Starts from the first position, not from zero, so the origin is not pulled in: x values
        // 5 and 7 give 5 to 7, not 0 to 7.
        MinMaxAABB box((*positions)[0], (*positions)[0]);
        for (uint32_t i = 1; i < count && i < positions->size(); ++i)
            box.Encapsulate((*positions)[i]);
        m_Bounds = AABB(box);
    }
    else
        m_Bounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    SetBoundsDirty();
    m_MeshDirty = false;
}

// The vertices are drawn with an identity matrix, so m_Bounds serves directly as the world box.
// The local box is derived from it by undoing the transform's position and rotation. A dirty mesh
// is updated first because that recomputes m_Bounds.
void ClothRenderer::UpdateTransformInfo()
{
    TransformInfo& info = m_TransformInfo;
    info.worldMatrix.SetIdentity();
    info.transformType = 0;
    info.invScale = 1.0f;
    if (m_MeshDirty)
        UpdateMeshFromCloth();
    info.worldAABB = m_Bounds;
    Vorna::GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    if (transform)
        InverseTransformAABB(m_Bounds, transform->GetPosition(), transform->GetRotation(), info.localAABB);
    else
        info.localAABB = m_Bounds;
}

void ClothRenderer::Render(int, const ChannelBindings& channels)
{
    InteractiveCloth* cloth = GetCloth();
    if (!cloth || !m_VBO)
        return;
    if (cloth->GetSimulatedVertexCount() == 0 && cloth->GetKitVertexCount() == 0)
        return;
    const uint32_t needed = channels.GetSourceChannelMask();
    const bool newData = cloth->GetKitVertexCount() != 0;
    // Refills when a pass needs a channel the last fill left out, when the kit has produced
    // vertices, or when the device lost the contents. A buffer filled with positions and normals
    // is thus rebuilt for a pass that also needs uv.
    if ((needed & ~m_FilledChannels) != 0 || newData || m_VBO->IsVertexBufferLost())
    {
        if (newData)
            UpdateMeshFromCloth();
        FillVertexBuffer(needed);
    }
    GfxDevice* device = GetGfxDevice();
    if (device && GetCustomProperties())
    {
        std::vector<MaterialPropertyRecord> records;
        device->SetMaterialProperties(GetCustomProperties()->MakeDeviceView(records));
    }
    m_VBO->DrawVBO(channels, 0, cloth->GetProcessedIndexCount(), kPrimitiveTriangles, 0,
                   cloth->GetRenderVertexCount());
}

void ClothRenderer::FillVertexBuffer(uint32_t needed)
{
    InteractiveCloth* cloth = GetCloth();
    if (!cloth || !m_VBO)
        return;
    const dynamic_array<Vector3f>& positions = cloth->GetCurrentPositions();
    const dynamic_array<Vector3f>& normals = cloth->GetCurrentNormals();
    const size_t n = positions.size();
    dynamic_array<ColorRGBA32>& colors = cloth->GetColors();
    // Fits the cloth's own colour array to the vertex count, keeping existing entries and padding
    // with opaque white: 100 colours for 120 vertices leaves 100 to 119 white. Colour can
    // therefore always be offered below.
    if (colors.size() != n)
    {
        const size_t old = colors.size();
        colors.ResizeUninitialized(n);
        for (size_t i = old; i < n; ++i)
            colors[i] = ColorRGBA32(255, 255, 255, 255);
    }
    uint32_t available = Bit(kShaderChannelVertex) | Bit(kShaderChannelNormal) | Bit(kShaderChannelColor);
    // Optional channels count only when their array matches the positions exactly, which keeps the
    // indexing in the copy loop within range.
    if (cloth->GetUV().size() == n)
        available |= Bit(kShaderChannelTexCoord0);
    if (cloth->GetUV1().size() == n)
        available |= Bit(kShaderChannelTexCoord1);
    if (cloth->GetTangents().size() == n)
        available |= Bit(kShaderChannelTangent);
    m_MissingChannels = needed & ~available;
    const uint32_t written = needed & available;

    VertexBufferData data;
    uint32_t offset = 0;
    // Offsets follow ascending channel number, and the copy loop below must write in the same
    // order and with the same sizes. Position, normal and first uv land at 0, 12 and 24, for a
    // stride of 32.
    for (int channel = 0; channel < kShaderChannelCount; ++channel)
    {
        if (!(written & Bit(channel)))
            continue;
        ChannelInfo& info = data.channels[channel];
        info.stream = 0;
        info.offset = uint8_t(offset);
        info.format = uint8_t(GetVertexChannelDefaultFormat(channel));
        info.dimension = uint8_t(GetVertexChannelDefaultDimension(channel));
        offset += uint32_t(GetVertexChannelFormatSize(channel));
    }
    const uint32_t stride = offset;
    // Clamped so that the loop cannot read past the position array.
    const uint32_t count = std::min<uint32_t>(cloth->GetRenderVertexCount(), uint32_t(n));
    data.streams[0].channelMask = written;
    data.streams[0].stride = uint8_t(stride);
    data.vertexCount = count;
    std::vector<uint8_t> bytes(size_t(stride) * count);
    uint8_t* at = bytes.data();
    for (uint32_t i = 0; i < count; ++i)
    {
        auto put = [&at](const void* value, size_t size) {
            std::memcpy(at, value, size);
            at += size;
        };
        if (written & Bit(kShaderChannelVertex))
            put(&positions[i], 12);
        if (written & Bit(kShaderChannelNormal))
            put(i < normals.size() ? &normals[i] : &positions[i], 12);
        if (written & Bit(kShaderChannelColor))
            put(&colors[i], 4);
        if (written & Bit(kShaderChannelTexCoord0))
            put(&cloth->GetUV()[i], 8);
        if (written & Bit(kShaderChannelTexCoord1))
            put(&cloth->GetUV1()[i], 8);
        if (written & Bit(kShaderChannelTangent))
            put(&cloth->GetTangents()[i], 16);
    }
    data.buffer = bytes.data();
    data.bufferSize = bytes.size();
    m_VBO->UpdateVertexData(data);
    // Replaces the old mask instead of adding to it, because the upload holds only these channels.
    m_FilledChannels = written;
    ++m_FillCount;
    IndexBufferData indices;
    indices.indices = cloth->GetCurrentIndices().data();
    indices.count = cloth->GetRenderIndexCount();
    m_VBO->UpdateIndexData(indices);
}

ClassBinding GetClothRendererClassBinding()
{
    return BindClass<ClothRenderer>();
}

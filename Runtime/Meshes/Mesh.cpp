// The mesh's model: construction, the shared editing steps, notices and the
// life cycle. The serialized form is in MeshTransfer.cpp, the device buffer
// in MeshBuffers.cpp.
#include "Runtime/Meshes/Mesh.h"

#include <cstring>
#include <new>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/MeshIdPool.h"

namespace
{
constexpr ClassBinding kMeshBinding = BindClass<Mesh>();

// Masks use one bit per channel number, so channel 3 is 8; the channel must lie between 0 and 31.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

/// The list with position, normal and tangent taken from the float list:
/// skinning and blend shapes read and write them as floats.
VertexChannelFormatList WithFloatDeformedChannels(VertexChannelFormatList formats)
{
    for (int channel : {int(kShaderChannelVertex), int(kShaderChannelNormal), int(kShaderChannelTangent)})
        formats.channels[channel] = FloatChannelFormats.channels[channel];
    return formats;
}

}  // namespace

Mesh::Mesh(int memoryLabel)
    : NamedObject(memoryLabel), m_IndexBuffer(kMemVertexData), m_SubMeshes(kMemGeometry), m_Skin(memoryLabel),
      m_BindPose(memoryLabel), m_BoneNameHashes(memoryLabel), m_CachedBonesAABB(memoryLabel),
      m_CachedSkin2(memoryLabel), m_CachedSkin1(memoryLabel)
{
    // A mesh starts with one empty submesh, the same state ClearGeometry returns it to.
    m_SubMeshes.PushBack(SubMesh());
}

// Constructs in storage the caller supplies, which must be large and aligned enough for a Mesh.
// Null storage gives null and runs no constructor.
Mesh* Mesh::CreateInPlace(void* memory, int memoryLabel)
{
    return memory != nullptr ? new (memory) Mesh(memoryLabel) : nullptr;
}

Mesh::~Mesh()
{
    // The clean-up needs the user lists still linked to tell the users of the deletion; only then
    // are they emptied.
    CleanupOnDestroy();
    m_ObjectUsers.UnlinkAll();
    m_IntermediateUsers.UnlinkAll();
}

void Mesh::CleanupOnDestroy()
{
    WaitOnCPUFence();
    // Users hear of the deletion first, while the collision mesh and the device buffer still
    // exist.
    SendMessageToUsers(kOnDidModifyMeshDelete);
    NotifyUsers(m_IntermediateUsers, 0);
    m_CollisionMesh.Release();
    DeleteVBO();
    // 0 means no id is held. Resetting it keeps a repeated clean-up, such as the destructor's
    // after an explicit one, from returning the same id twice.
    if (m_InternalMeshID != 0)
    {
        GetMeshIdPool().Release(m_InternalMeshID);
        m_InternalMeshID = 0;
    }
}

void Mesh::FinishLoad(int mode)
{
    NamedObject::FinishLoad(mode);
    m_CollisionMesh.FinishOnMainThread(mode);
    UploadMeshData(!m_IsReadable);
    // A mesh that finishes loading again keeps the id it already has.
    if (m_InternalMeshID == 0)
        m_InternalMeshID = GetMeshIdPool().Allocate();
}

// The loading thread's half of the work: the collision mesh is prepared here and finished in
// FinishLoad.
void Mesh::FinishLoadThreaded()
{
    NamedObject::FinishLoadThreaded();
    m_CollisionMesh.PrepareOnLoadingThread(*this, m_MeshUsageFlags);
}

// --- Queries ---

const uint16_t* Mesh::GetSubMeshIndexPointer(size_t subMesh) const
{
    // The offset counts bytes, not indices: 12 means the seventh 16-bit index. subMesh must be a
    // valid position in m_SubMeshes. Null comes back for an empty buffer or a start at or past its
    // end.
    const uint32_t firstByte = m_SubMeshes[subMesh].firstByte;
    if (m_IndexBuffer.size() == 0 || firstByte >= m_IndexBuffer.size())
        return nullptr;
    return reinterpret_cast<const uint16_t*>(m_IndexBuffer.data() + firstByte);
}

// Skin influences or blend shape channels select the deformable layout. The result refers to one
// of two shared constants, so callers may compare addresses, as GetChannelFormats does.
const VertexStreamLayout& Mesh::GetStreamLayout() const
{
    return m_Skin.size() != 0 || !m_Shapes.channels.empty() ? DeformableStreamLayout : DefaultStreamLayout;
}

VertexChannelFormatList Mesh::GetChannelFormats() const
{
    // Without half-float support in the device the compression setting is ignored and every
    // channel is float.
    if (!GetGraphicsCaps().hasVertexHalfFloat)
        return FloatChannelFormats;
    VertexChannelFormatList formats = FloatChannelFormats;
    if (m_StreamCompression == 1)
        formats = HalfChannelFormats;
    else if (m_StreamCompression == 2)
        formats = ByteChannelFormats;
    // Applied last, so it overrides the compressed choice: a skinned mesh at compression 2 keeps
    // float positions, normals and tangents while its other channels take the byte list's formats.
    if (&GetStreamLayout() == &DeformableStreamLayout)
        formats = WithFloatDeformedChannels(formats);
    return formats;
}

// --- Shared editing steps ---

uint32_t Mesh::ResizeVertices(uint32_t count, uint32_t mask, const VertexStreamLayout& layout,
                              const VertexChannelFormatList& formats)
{
    const uint32_t before = m_VertexData.GetChannelMask();
    // Reshaping is skipped only when count, channels, layout and formats all match already, so
    // callers can ask for a format freely.
    if (count == m_VertexData.GetVertexCount() && mask == before && m_VertexData.StreamsFitLayout(layout) &&
        m_VertexData.FormatsMatch(formats))
        return 0;
    WaitOnCPUFence();
    if (!m_VertexData.Reshape(count, mask, layout, formats))
        return 0;  // out of memory, reported by the allocator; nothing changed
    // A skinned mesh holds one influence entry per vertex, so the skin follows the new count; an
    // unskinned mesh stays without one.
    if (m_Skin.size() != 0)
        m_Skin.Resize(count);  // new influences all zero
    // The channels that were just added: going from mask 0011 to 1011 gives 1000. Their contents
    // are for the caller to fill, for instance with FillNewVertexChannels. 0 can mean no change,
    // no added channel or a failed reshape.
    return m_VertexData.GetChannelMask() & ~before;
}

uint32_t Mesh::FormatVertexData(uint32_t count, uint32_t mask)
{
    return ResizeVertices(count, mask, GetStreamLayout(), GetChannelFormats());
}

// Keeps count and channels and lets the layout and formats catch up with the mesh's present skin,
// shapes and compression. When they already fit, the vertex data is left alone.
void Mesh::RefreshVertexFormat()
{
    FormatVertexData(GetVertexCount(), GetAvailableChannels());
    ConvertColorsToDeviceOrder();
}

void Mesh::FillNewVertexChannels(uint32_t first, uint32_t count, uint32_t mask)
{
    // Channels the mesh lacks are dropped from the mask, so the loop below has a valid cursor for
    // each one it handles.
    mask &= m_VertexData.GetChannelMask();
    const ChannelCursor uv0 = GetChannelCursor(kShaderChannelTexCoord0);
    // The raw copy of UV0 into UV1 is only right when both are stored as floats; otherwise a new
    // UV1 is zeroed.
    const bool uv0Float = uv0.IsValid() && m_VertexData.GetChannel(kShaderChannelTexCoord0).format == kChannelFormatFloat;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((mask & Bit(channel)) == 0)
            continue;
        const ChannelCursor cursor = GetChannelCursor(channel);
        const ChannelInfo& info = m_VertexData.GetChannel(channel);
        const size_t bytes = size_t(GetVertexFormatSize(info.format)) * info.dimension;
        // Stops at the vertex count as well as at the range's end: first 10 and count 5 on a mesh
        // of 12 fill vertices 10 and 11.
        for (uint32_t v = first; v < first + count && v < GetVertexCount(); ++v)
        {
            uint8_t* element = cursor.pointer + size_t(v) * cursor.stride;
            if (channel == kShaderChannelColor)
                std::memset(element, 255, bytes);  // opaque white
            else if (channel == kShaderChannelTexCoord1 && uv0Float && info.format == kChannelFormatFloat)
                std::memcpy(element, uv0.pointer + size_t(v) * uv0.stride, 2 * sizeof(float));
            else
                std::memset(element, 0, bytes);  // 0.0f, half 0 and byte 0 are all zero bytes
        }
    }
}

void Mesh::SetChannelsDirty(uint32_t changedChannels, bool indicesChanged)
{
    if (changedChannels != 0)
        m_VerticesDirty = true;
    if (indicesChanged)
        m_IndicesDirty = true;
    // Collision and the cached bone bounds depend on positions and triangles, so a change of
    // colours or UVs alone leaves both in place.
    if ((changedChannels & Bit(kShaderChannelVertex)) != 0 || indicesChanged)
    {
        m_CollisionMesh.FlagIfNonZero();
        m_CachedBonesAABB.Clear();
    }
    // Sent on each call, even when nothing is marked, and after the flags and caches are updated
    // so that a user reacting to it sees the new state.
    SendMessageToUsers(kOnDidModifyMesh);
}

void Mesh::WaitOnCPUFence()
{
    // The devices of this engine finish the CPU work they were handed before
    // returning from it, so there is nothing to wait for beyond the flag.
    m_WaitOnCPUFence = false;
}

// Only raises the flag and notes the fence; the next WaitOnCPUFence lowers the flag again and
// leaves the number.
void Mesh::SetCPUFence(uint32_t fence)
{
    m_CurrentCPUFence = fence;
    m_WaitOnCPUFence = true;
}

void Mesh::ConvertColorsToDeviceOrder()
{
    // No device of this engine asks for colours in another byte order, so
    // the flag stays false and the bytes are never rewritten.
    m_VertexColorsSwizzled = false;
}

// These values are derived from the skin and the geometry, so they have to go whenever the
// influences are replaced. -1 lies below any real bone index.
void Mesh::ClearSkinCache()
{
    m_CachedBonesAABB.Clear();
    m_CachedSkin2.Clear();
    m_CachedSkin1.Clear();
    m_MaxBoneIndex = -1;
    m_MinBoneIndexValid = false;
}

void Mesh::ClearGeometry()
{
    WaitOnCPUFence();
    // Swapping with an empty local hands the old vertex data to that local, which releases it when
    // the function returns.
    VertexData empty;
    m_VertexData.Swap(empty);
    m_IndexBuffer.Clear();
    m_SubMeshes.Clear();
    m_SubMeshes.PushBack(SubMesh());
    m_Skin.Clear();
    m_BindPose.Clear();
    m_BoneNameHashes.Clear();
    m_Shapes.Clear();
    // Comes with the clearing of the skin and bind poses, so no cache outlives its source. No
    // dirty flag is raised and no user told here; that is SetChannelsDirty's work.
    ClearSkinCache();
}

// --- Copying channels out ---

namespace
{
// Gathers one channel from its strided elements into a tight array. The destination needs room for
// GetVertexCount() elements, and keeps its old contents when the mesh lacks the channel.
template <class T>
void ExtractChannel(const Mesh& mesh, int channel, T* destination)
{
    const ChannelCursor cursor = mesh.GetChannelCursor(channel);
    if (!cursor.IsValid())
        return;
    for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v)
        std::memcpy(&destination[v], cursor.pointer + size_t(v) * cursor.stride, sizeof(T));
}
}  // namespace

void Mesh::ExtractVertexArray(Vector3f* destination) const
{
    ExtractChannel(*this, kShaderChannelVertex, destination);
}

void Mesh::ExtractUVArray(int set, Vector2f* destination) const
{
    // Any set other than 0 reads the second UV channel.
    ExtractChannel(*this, set == 0 ? kShaderChannelTexCoord0 : kShaderChannelTexCoord1, destination);
}

void Mesh::ExtractColorArray32(ColorRGBA32* destination) const
{
    ExtractChannel(*this, kShaderChannelColor, destination);
}

void Mesh::ExtractColorArray(ColorRGBAf* destination) const
{
    const ChannelCursor cursor = GetChannelCursor(kShaderChannelColor);
    if (!cursor.IsValid())
        return;
    for (uint32_t v = 0; v < GetVertexCount(); ++v)
    {
        const uint8_t* c = cursor.pointer + size_t(v) * cursor.stride;
        // Maps bytes to the range 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
        destination[v] = ColorRGBAf(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
    }
}

// --- Users ---

void Mesh::SendMessageToUsers(const MessageIdentifier& message)
{
    m_ObjectUsers.ForEach([this, &message](Object& user) {
        // Built anew for each user, so a handler that changes its message data does not affect the
        // next user.
        MessageData data = MessageData::ObjectOf(this, kClassId);
        SendMessageToObject(user, message, data);
    });
}

// Kind 1 reports a change and kind 0 the deletion; other values do nothing. On deletion each user
// is unlinked before its callback, so the callback runs with the node already off the list.
void Mesh::NotifyUsers(IntermediateUserList& users, int kind)
{
    if (kind == 1)
        users.ForEach([](MeshIntermediateUser& user) { user.OnMeshChanged(); });
    else if (kind == 0)
        users.ForEach([](MeshIntermediateUser& user) {
            // A deleted mesh keeps no user: it forgets the mesh.
            user.GetMeshNode().RemoveFromList();
            user.OnMeshDeleted();
        });
}

std::span<const ClassBinding> GetMeshesClassBindings()
{
    // Static, because the returned span only points at the array and must stay valid after the
    // call.
    static const ClassBinding bindings[] = {kMeshBinding};
    return bindings;
}

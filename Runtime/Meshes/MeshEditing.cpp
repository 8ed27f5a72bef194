// Editing a mesh from scripts and engine code: the channel setters, indices
// and sub-meshes, clearing, bone weights, bind poses and bounds. Every check
// runs before anything changes, so a refused call leaves the mesh as it was.
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshMessages.h"

namespace
{
// Channel numbers serve as bit positions in the masks passed to FormatVertexData and
// SetChannelsDirty, so channel 3 gives 8.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// Indices are stored in 16 bits. With 65535 vertices the highest index is 65534, so each vertex
// can still be named by one.
constexpr size_t kMaxSettableVertices = 65535;  // the refusal text names 65000

/// Copies count elements of elementBytes into the channel when it holds
/// exactly that format and dimension (what the float list gives it).
void WriteChannel(Mesh& mesh, int channel, int format, int dimension, const void* source, size_t count,
                  size_t elementBytes)
{
    const ChannelInfo& info = mesh.GetVertexData().GetChannel(channel);
    const ChannelCursor cursor = mesh.GetChannelCursor(channel);
    // A mismatch writes nothing and is not reported. Copying elementBytes into a channel of
    // another size could run into the neighbouring data of the same vertex.
    if (!cursor.IsValid() || info.format != format || info.dimension != dimension)
        return;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    // The source is tightly packed while the channel advances by its stride, so the elements are
    // copied one at a time.
    for (size_t v = 0; v < count; ++v)
        std::memcpy(cursor.pointer + v * cursor.stride, from + v * elementBytes, elementBytes);
}

uint8_t ColorComponentToByte(float value)
{
    // The negated test is what catches NaN, since value <= 0.0f would be false for it and the cast
    // below would then be undefined.
    if (!(value > 0.0f))
        return 0;  // negative and NaN
    if (value > 1.0f)
        return 255;
    return uint8_t(value * 255.0f + 0.5f);
}
}  // namespace

// --- Vertex channels ---

bool Mesh::IndicesFitVertexCount(size_t count) const
{
    // Looks at the whole buffer, two bytes to an index, without regard to sub-mesh ranges. An
    // empty buffer fits any count.
    const size_t indexCount = m_IndexBuffer.size() / 2;
    const uint8_t* bytes = m_IndexBuffer.data();
    for (size_t i = 0; i < indexCount; ++i)
    {
        uint16_t index;
        std::memcpy(&index, bytes + i * 2, 2);
        if (index >= count)
            return false;
    }
    return true;
}

// Replaces the positions and with them the vertex count, which the other channel setters must then
// match. A null source acts as count 0. With an unchanged count the bounds stay as they are, so a
// caller that only moved vertices runs RecalculateBounds afterwards.
void Mesh::SetVertices(const Vector3f* positions, size_t count)
{
    if (m_StreamCompression != 0)
        return;
    if (count > kMaxSettableVertices)
    {
        LogError(kMeshVerticesTooLarge);
        return;
    }
    if (positions == nullptr)
        count = 0;
    const size_t before = GetVertexCount();
    // Only shrinking can leave an index without its vertex. If the highest index is 3, going from
    // 8 vertices to 4 passes, but going to 3 is refused.
    if (count < before && !IndicesFitVertexCount(count))
    {
        LogError(kMeshVerticesTooSmall);
        return;
    }
    WaitOnCPUFence();
    if (count != before)
    {
        // The mask starts from the channels the mesh already has, so a new count keeps them. The
        // position bit is added because the layout may lack that channel.
        FormatVertexData(uint32_t(count), GetAvailableChannels() | Bit(kShaderChannelVertex));
        if (GetVertexCount() != count)
            return;  // out of memory, reported by the allocator
        // New vertices get every other channel's defaults, also when the
        // mesh had none before (after a clear that kept the channels).
        const uint32_t others = GetAvailableChannels() & ~Bit(kShaderChannelVertex);
        // Growing from 4 to 6 vertices fills 2 vertices starting at vertex 4. Positions are left
        // out of the mask because WriteChannel stores them below.
        if (count > before && others != 0)
            FillNewVertexChannels(uint32_t(before), uint32_t(count - before), others);
    }
    else if (!m_VertexData.HasChannel(kShaderChannelVertex))
    {
        // The count already matches but the layout has no positions; without this step
        // WriteChannel would have no channel to write to.
        FormatVertexData(uint32_t(count), GetAvailableChannels() | Bit(kShaderChannelVertex));
    }
    WriteChannel(*this, kShaderChannelVertex, kChannelFormatFloat, 3, positions, count, sizeof(Vector3f));
    SetChannelsDirty(Bit(kShaderChannelVertex), false);
    // The boxes are computed after the positions are stored and before the message goes out, so
    // that receivers find the new values.
    if (count != before)
    {
        ComputeBounds();
        SendMessageToUsers(kOnDidModifyMeshBounds);
        NotifyUsers(m_IntermediateUsers, 1);
    }
}

namespace
{
// What the shared setter needs to know about one channel. The format and dimension must be those
// WriteChannel finds in the mesh, and elementBytes is the size of one source element, such as 3
// floats of 4 bytes = 12.
struct ChannelSetter
{
    int channel;
    const char* name;  // in the out-of-bounds text
    int format;
    int dimension;
    size_t elementBytes;
};

constexpr ChannelSetter kNormalSetter = {kShaderChannelNormal, "normals", kChannelFormatFloat, 3, 12};
constexpr ChannelSetter kTangentSetter = {kShaderChannelTangent, "tangents", kChannelFormatFloat, 4, 16};
constexpr ChannelSetter kUV0Setter = {kShaderChannelTexCoord0, "uv", kChannelFormatFloat, 2, 8};
constexpr ChannelSetter kUV1Setter = {kShaderChannelTexCoord1, "uv2", kChannelFormatFloat, 2, 8};
// The dimension is 1 although four bytes are stored, because the colour format counts a whole
// colour as one component.
constexpr ChannelSetter kColorSetter = {kShaderChannelColor, "colors", kChannelFormatColor, 1, 4};

/// The shared steps of the channel setters; write fills the channel once it
/// exists with the right count. False when nothing was changed.
template <class WriteFunction>
bool SetChannel(Mesh& mesh, const ChannelSetter& setter, bool present, size_t count, WriteFunction write)
{
    // SetColors and SetColors32 rely on false here and below to leave m_VertexColorsSwizzled
    // alone.
    if (mesh.GetStreamCompression() != 0)
        return false;
    mesh.WaitOnCPUFence();
    const uint32_t bit = Bit(setter.channel);
    // A null or empty source takes the channel out of the layout instead of filling it, and the
    // vertex count stays.
    if (!present || count == 0)
    {
        mesh.FormatVertexData(mesh.GetVertexCount(), mesh.GetAvailableChannels() & ~bit);
    }
    else
    {
        // Only SetVertices may change the vertex count, so an array that is shorter or longer is
        // refused.
        if (count != mesh.GetVertexCount())
        {
            LogError(FormatLogText(kMeshChannelOutOfBounds, setter.name));
            return false;
        }
        // Also brings a channel read in another format to the mesh's own;
        // with nothing to change it touches nothing.
        mesh.FormatVertexData(mesh.GetVertexCount(), mesh.GetAvailableChannels() | bit);
        // Must follow the format call, which can change the channel's address and stride. The
        // callbacks fetch their cursor when they run, not before.
        write();
    }
    mesh.SetChannelsDirty(bit, false);
    return true;
}
}  // namespace

void Mesh::SetNormals(const Vector3f* normals, size_t count)
{
    const ChannelSetter& s = kNormalSetter;
    SetChannel(*this, s, normals != nullptr, count,
               [&] { WriteChannel(*this, s.channel, s.format, s.dimension, normals, count, s.elementBytes); });
}

void Mesh::SetTangents(const Vector4f* tangents, size_t count)
{
    const ChannelSetter& s = kTangentSetter;
    SetChannel(*this, s, tangents != nullptr, count,
               [&] { WriteChannel(*this, s.channel, s.format, s.dimension, tangents, count, s.elementBytes); });
}

void Mesh::SetUV(int set, const Vector2f* uv, size_t count)
{
    // Set 0 is the first UV channel; each other value selects the second.
    const ChannelSetter& s = set == 0 ? kUV0Setter : kUV1Setter;
    SetChannel(*this, s, uv != nullptr, count,
               [&] { WriteChannel(*this, s.channel, s.format, s.dimension, uv, count, s.elementBytes); });
}

void Mesh::SetColors32(const ColorRGBA32* colors, size_t count)
{
    const ChannelSetter& s = kColorSetter;
    if (SetChannel(*this, s, colors != nullptr, count,
                   [&] { WriteChannel(*this, s.channel, s.format, s.dimension, colors, count, s.elementBytes); }))
        m_VertexColorsSwizzled = false;  // the device capability: no device here takes another byte order
}

void Mesh::SetColors(const ColorRGBAf* colors, size_t count)
{
    const ChannelSetter& s = kColorSetter;
    const bool changed = SetChannel(*this, s, colors != nullptr, count, [&] {
        // Float colours have to be turned into bytes one by one, so this writes the channel itself
        // and repeats the format test that WriteChannel would have made.
        const ChannelCursor cursor = GetChannelCursor(kShaderChannelColor);
        if (!cursor.IsValid() || m_VertexData.GetChannel(kShaderChannelColor).format != kChannelFormatColor)
            return;
        for (size_t v = 0; v < count; ++v)
        {
            uint8_t* to = cursor.pointer + v * cursor.stride;
            to[0] = ColorComponentToByte(colors[v].r);
            to[1] = ColorComponentToByte(colors[v].g);
            to[2] = ColorComponentToByte(colors[v].b);
            to[3] = ColorComponentToByte(colors[v].a);
        }
    });
    if (changed)
        m_VertexColorsSwizzled = false;
}

// --- Indices and sub-meshes ---

bool Mesh::SetIndices(const void* source, size_t count, size_t subMesh, int topology, uint32_t flags)
{
    WaitOnCPUFence();
    // With kSetIndicesCountsOnly the source is not read, so null is accepted and the call only
    // sizes the range. Indices already in the range are kept up to the new length, and added ones
    // are zero.
    const bool countsOnly = (flags & kSetIndicesCountsOnly) != 0;
    const bool sixteenBit = (flags & kSetIndices16Bit) != 0;
    if (source == nullptr && count != 0 && !countsOnly)
    {
        LogError(kMeshSetTrianglesNull);
        return false;
    }
    if (subMesh >= m_SubMeshes.size())
    {
        LogError(kMeshSetTrianglesSubMeshOutOfBounds);
        return false;
    }
    if (topology == kMeshTriangles && count % 3 != 0)
    {
        LogError(kMeshSetTrianglesNotMultipleOf3);
        return false;
    }
    if (!countsOnly)
    {
        const size_t vertexCount = GetVertexCount();
        for (size_t i = 0; i < count; ++i)
        {
            // A negative int32_t turns into a large unsigned value, so -1 becomes 4294967295 and
            // fails the same upper-bound test.
            const uint32_t index = sixteenBit ? static_cast<const uint16_t*>(source)[i]
                                              : uint32_t(static_cast<const int32_t*>(source)[i]);
            if (index >= vertexCount)
            {
                LogError(kMeshSetTrianglesIndexOutOfBounds);
                return false;
            }
        }
    }

    // Move what follows the sub-mesh's range so that the range takes the
    // new length; later sub-meshes are re-packed behind it.
    SubMesh& target = m_SubMeshes[subMesh];
    const size_t oldSize = m_IndexBuffer.size();
    // Offset and length are clamped to the buffer, so the subtraction that gives tailBytes cannot
    // wrap below zero.
    const size_t firstByte = std::min<size_t>(target.firstByte, oldSize);
    const size_t oldLength = std::min<size_t>(size_t(target.indexCount) * 2, oldSize - firstByte);
    const size_t newLength = count * 2;
    const size_t tailBytes = oldSize - firstByte - oldLength;
    // With sub-meshes of 6, 3 and 3 indices, giving the middle one 6 means firstByte 12, oldLength
    // 6, newLength 12 and tailBytes 6. The buffer grows from 24 to 30 bytes and the tail moves
    // from byte 18 to 24.
    const size_t newSize = firstByte + newLength + tailBytes;
    if (newSize > 0x7FFFFFFFu)
        return false;  // past what the buffer and its 32-bit offsets hold
    // Growth comes before the move so that the tail has room, and shrinking after it, or the tail
    // would be cut off. A failed growth returns before any sub-mesh is changed.
    if (newSize > oldSize)
    {
        m_IndexBuffer.ResizeUninitialized(newSize);
        if (m_IndexBuffer.size() != newSize)
            return false;  // out of memory, reported by the allocator
    }
    uint8_t* bytes = m_IndexBuffer.data();
    if (tailBytes != 0)
        std::memmove(bytes + firstByte + newLength, bytes + firstByte + oldLength, tailBytes);
    if (newSize < oldSize)
        m_IndexBuffer.ResizeUninitialized(newSize);
    // Either resize may have moved the storage, so the pointer is fetched again.
    bytes = m_IndexBuffer.data();
    // The added part holds old tail bytes or uninitialised memory, which a counts-only call would
    // otherwise leave behind as indices.
    if (newLength > oldLength)
        std::memset(bytes + firstByte + oldLength, 0, newLength - oldLength);
    if (!countsOnly && count != 0)
    {
        uint16_t* to = reinterpret_cast<uint16_t*>(bytes + firstByte);
        if (sixteenBit)
            std::memcpy(to, source, newLength);
        else
            for (size_t i = 0; i < count; ++i)
                to[i] = uint16_t(static_cast<const int32_t*>(source)[i]);
    }
    target.firstByte = uint32_t(firstByte);
    target.indexCount = uint32_t(count);
    target.topology = topology;
    // Each offset follows from the sub-mesh before it, so the later ranges lie packed in list
    // order. In the example above the third one goes from byte 18 to 24.
    for (size_t s = subMesh + 1; s < m_SubMeshes.size(); ++s)
        m_SubMeshes[s].firstByte = m_SubMeshes[s - 1].firstByte + 2 * m_SubMeshes[s - 1].indexCount;

    // The flag saves a scan of the indices by taking over the range and box of the whole mesh.
    // Otherwise both are derived from the indices just written, so this has to come after the
    // copy.
    if ((flags & kSetIndicesBoundsFromMesh) != 0)
    {
        target.firstVertex = 0;
        target.vertexCount = GetVertexCount();
        target.localAABB = m_LocalAABB;
    }
    else
    {
        ComputeSubMeshVertexRange(subMesh);
        ComputeSubMeshBounds(subMesh);
        SendMessageToUsers(kOnDidModifyMeshBounds);
        NotifyUsers(m_IntermediateUsers, 1);
    }
    if ((flags & kSetIndicesMarkCollision) != 0)
        m_CollisionMesh.FlagIfNonZero();
    SetChannelsDirty(0, true);
    return true;
}

bool Mesh::SetIndicesFromInts(const int32_t* source, size_t count, size_t subMesh, int topology)
{
    return SetIndices(source, count, subMesh, topology, kSetIndicesMarkCollision);
}

// Gives the indices as stored, in the sub-mesh's own topology; AppendTriangles is the one that
// expands strips and quads. The output is emptied first, so a refused call leaves it empty.
void Mesh::GetIndices(size_t subMesh, dynamic_array<uint32_t>& out) const
{
    out.ClearKeepingMemory();
    if (subMesh >= m_SubMeshes.size())
    {
        LogError(kMeshGetIndicesSubMeshOutOfBounds);
        return;
    }
    const SubMesh& range = m_SubMeshes[subMesh];
    const uint16_t* indices = GetSubMeshIndexPointer(subMesh);
    if (indices == nullptr || size_t(range.firstByte) + size_t(range.indexCount) * 2 > m_IndexBuffer.size())
        return;
    out.ResizeUninitialized(range.indexCount);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = indices[i];
}

void Mesh::SetSubMeshCount(size_t count)
{
    WaitOnCPUFence();
    const size_t current = m_SubMeshes.size();
    if (count == 0)
    {
        m_IndexBuffer.Clear();
        m_SubMeshes.Clear();
    }
    else if (count < current)
    {
        // Cuts the buffer where the first dropped sub-mesh begins, which relies on the packed
        // order SetIndices keeps. The entry is read here, so the list may shrink only afterwards.
        m_IndexBuffer.ResizeUninitialized(std::min<size_t>(m_SubMeshes[count].firstByte, m_IndexBuffer.size()));
        m_SubMeshes.ResizeUninitialized(count);
    }
    else if (count > current)
    {
        if (!m_SubMeshes.Reserve(count))
            return;  // out of memory, reported by the allocator
        SubMesh added;
        // An added sub-mesh is an empty range at the end of the buffer, where a later SetIndices
        // extends it.
        added.firstByte = uint32_t(m_IndexBuffer.size());
        while (m_SubMeshes.size() < count)
            m_SubMeshes.PushBack(added);
        ComputeBounds();
        SendMessageToUsers(kOnDidModifyMeshBounds);
        NotifyUsers(m_IntermediateUsers, 1);
    }
}

void Mesh::Clear(bool keepVertexLayout)
{
    WaitOnCPUFence();
    // Taken before the layout can be dropped, because the final SetChannelsDirty has to name the
    // channels that were there.
    const uint32_t channelsBefore = GetAvailableChannels();
    m_SubMeshes.Clear();
    // One empty sub-mesh remains, so SetIndices on sub-mesh 0 works straight after a clear.
    m_SubMeshes.PushBack(SubMesh());
    m_Shapes.Clear();
    m_IndexBuffer.Clear();
    if (GetVertexCount() != 0)
    {
        if (keepVertexLayout)
        {
            FormatVertexData(0, channelsBefore);
        }
        else
        {
            VertexData empty;
            m_VertexData.Swap(empty);
        }
    }
    m_Skin.Clear();
    m_VertexColorsSwizzled = false;
    ClearSkinCache();
    SetChannelsDirty(channelsBefore, true);
}

// --- Skinning data and bounds ---

bool Mesh::SetBoneWeights(const BoneInfluence* influences, size_t count)
{
    WaitOnCPUFence();
    // GetBoneWeights rebuilds its reduced tables only when their length differs, so new weights of
    // the same length need the cache cleared.
    ClearSkinCache();
    if (influences == nullptr)
        count = 0;
    if (count > 0 && count != GetVertexCount())
    {
        LogError(kMeshBoneWeightsOutOfBounds);
        return false;
    }
    if (count > 0)
    {
        m_Skin.assign(influences, influences + count);
        SetChannelsDirty(0, false);
    }
    else
    {
        m_Skin.Clear();
    }
    // The vertex layout follows m_Skin, so it is refreshed after weights are removed as well as
    // after they are set.
    RefreshVertexFormat();
    return true;
}

void Mesh::SetBindposes(const Matrix4x4f* poses, size_t count)
{
    if (poses == nullptr)
        count = 0;
    m_BindPose.assign(poses, poses + count);
}

// Overrides the box of the whole mesh only. Sub-mesh boxes stay, and the next ComputeBounds, for
// example from SetVertices with a new count, replaces the value.
void Mesh::SetBounds(const AABB& bounds)
{
    m_LocalAABB = bounds;
    SendMessageToUsers(kOnDidModifyMeshBounds);
    NotifyUsers(m_IntermediateUsers, 1);
}

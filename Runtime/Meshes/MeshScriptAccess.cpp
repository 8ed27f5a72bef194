/*
 * Carries out the script members of a mesh on top of Mesh itself. Getters empty the caller's array
 * and then fill it from the vertex channels, index data or skin; setters pass pointer and length
 * on to the mesh. Members that have an entry in the refusal table go through CheckReadable first,
 * so a refused call logs one message and changes nothing in the mesh. Sub-mesh numbers arrive as
 * ints and are turned into sizes in one helper, and indices cross between the mesh's unsigned form
 * and the script's signed one.
 */
#include "Runtime/Meshes/MeshScriptAccess.h"

#include <cstring>
#include <iterator>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Meshes/TriangleStrips.h"

namespace MeshScripting
{
namespace
{
// Indexed by GuardedMember, so the texts must stand in the enum's order. The assertion below
// compares only the counts: two swapped entries would still compile and log the wrong member's
// text.
constexpr const char* kRefusals[] = {
    kMeshNoAccessVertices,   kMeshNoAccessNormals,     kMeshNoAccessTangents,     kMeshNoAccessUV,
    kMeshNoAccessUV2,        kMeshNoAccessColors,      kMeshNoAccessTriangles,    kMeshNoRecalculateBounds,
    kMeshNoRecalculateNormals, kMeshNoGetTriangles,    kMeshNoSetTriangles,       kMeshNoGetIndices,
    kMeshNoSetIndices,
};
static_assert(std::size(kRefusals) == size_t(GuardedMember::Count), "one refusal per guarded member");

/// Script sub-mesh numbers are ints; a negative one is out of range.
size_t SubMeshNumber(int subMesh)
{
    // SIZE_MAX is at least as large as any sub-mesh count, so one upper-bound test also catches
    // negatives: -1 with 3 sub-meshes compares as SIZE_MAX >= 3.
    return subMesh < 0 ? SIZE_MAX : size_t(subMesh);
}

/// A channel copied out, one element per vertex; empty without it.
template <class T>
void CopyChannel(const Mesh& mesh, int channel, int format, int dimension, dynamic_array<T>& out)
{
    // Cleared before the checks, so each early return below leaves an empty array and not the
    // caller's old elements.
    out.ClearKeepingMemory();
    const ChannelInfo& info = mesh.GetVertexData().GetChannel(channel);
    const ChannelCursor cursor = mesh.GetChannelCursor(channel);
    // Nothing is converted: a channel stored in another format or with another number of
    // components reads as absent, because the raw bytes are copied straight into T.
    if (!cursor.IsValid() || info.format != format || info.dimension != dimension)
        return;
    // A loaded file's streams may claim more than the buffer holds: copy only
    // when the last element ends inside the vertex data.
    const VertexData& data = mesh.GetVertexData();
    const uint64_t count = mesh.GetVertexCount();
    const uint64_t start = uint64_t(cursor.pointer - data.GetDataPtr());
    // The last element needs only sizeof(T) bytes, not a whole stride. With 100 vertices, stride
    // 32, start 12 and 12-byte elements the end is 12 + 99 * 32 + 12 = 3192, which fits in 3200
    // bytes, while counting 100 full strides would refuse it. The count > 0 test keeps count - 1
    // from wrapping, and 64-bit sums keep large products from doing so.
    if (count > 0 && start + (count - 1) * uint64_t(cursor.stride) + sizeof(T) > uint64_t(data.GetDataSize()))
        return;
    out.ResizeUninitialized(size_t(count));
    // Channels may be interleaved, so source elements lie a stride apart and are copied one by
    // one; memcpy also makes no demand on their alignment.
    for (size_t v = 0; v < out.size(); ++v)
        std::memcpy(&out[v], cursor.pointer + v * cursor.stride, sizeof(T));
}

// Replaces the whole of out: it is resized to the source's length and each element is overwritten,
// so leaving it uninitialized first is harmless.
void ToInts(const dynamic_array<uint32_t>& indices, dynamic_array<int32_t>& out)
{
    out.ResizeUninitialized(indices.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int32_t(indices[i]);
}
}  // namespace

const char* GetRefusalFormat(GuardedMember member)
{
    const size_t index = size_t(member);
    // Count itself, or a value cast from outside the enum, gets an empty text and does not index
    // past the table; a negative value becomes a huge size_t and fails the same test.
    return index < std::size(kRefusals) ? kRefusals[index] : "";
}

bool CheckReadable(const Mesh& mesh, GuardedMember member)
{
    if (mesh.IsReadable())
        return true;
    LogError(FormatLogText(GetRefusalFormat(member), mesh.GetName()));
    return false;
}

// --- Vertex channels ---

void GetVertices(const Mesh& mesh, dynamic_array<Vector3f>& out)
{
    // CopyChannel clears too, but a refused mesh never gets that far.
    out.ClearKeepingMemory();
    if (CheckReadable(mesh, GuardedMember::Vertices))
        CopyChannel(mesh, kShaderChannelVertex, kChannelFormatFloat, 3, out);
}

void SetVertices(Mesh& mesh, const Vector3f* positions, size_t count)
{
    if (CheckReadable(mesh, GuardedMember::Vertices))
        mesh.SetVertices(positions, count);
}

void GetNormals(const Mesh& mesh, dynamic_array<Vector3f>& out)
{
    out.ClearKeepingMemory();
    if (CheckReadable(mesh, GuardedMember::Normals))
        CopyChannel(mesh, kShaderChannelNormal, kChannelFormatFloat, 3, out);
}

void SetNormals(Mesh& mesh, const Vector3f* normals, size_t count)
{
    if (CheckReadable(mesh, GuardedMember::Normals))
        mesh.SetNormals(normals, count);
}

void GetTangents(const Mesh& mesh, dynamic_array<Vector4f>& out)
{
    out.ClearKeepingMemory();
    if (CheckReadable(mesh, GuardedMember::Tangents))
        CopyChannel(mesh, kShaderChannelTangent, kChannelFormatFloat, 4, out);
}

void SetTangents(Mesh& mesh, const Vector4f* tangents, size_t count)
{
    if (CheckReadable(mesh, GuardedMember::Tangents))
        mesh.SetTangents(tangents, count);
}

// Zero selects the first set and any other number the second. The refusal text and the channel are
// chosen by the same test, so they agree.
void GetUV(const Mesh& mesh, int set, dynamic_array<Vector2f>& out)
{
    out.ClearKeepingMemory();
    if (CheckReadable(mesh, set == 0 ? GuardedMember::UV : GuardedMember::UV2))
        CopyChannel(mesh, set == 0 ? kShaderChannelTexCoord0 : kShaderChannelTexCoord1, kChannelFormatFloat, 2, out);
}

void SetUV(Mesh& mesh, int set, const Vector2f* uv, size_t count)
{
    if (CheckReadable(mesh, set == 0 ? GuardedMember::UV : GuardedMember::UV2))
        mesh.SetUV(set == 0 ? 0 : 1, uv, count);
}

void GetColors(const Mesh& mesh, dynamic_array<ColorRGBAf>& out)
{
    out.ClearKeepingMemory();
    // Colours are extracted by the mesh and not by CopyChannel, so the missing channel has to be
    // ruled out here.
    if (!CheckReadable(mesh, GuardedMember::Colors) || !mesh.GetVertexData().HasChannel(kShaderChannelColor))
        return;
    out.ResizeUninitialized(mesh.GetVertexCount());
    // The extraction receives only a pointer, so it runs only when out really has room for one
    // colour per vertex.
    if (out.size() == mesh.GetVertexCount())
        mesh.ExtractColorArray(out.data());
}

void SetColors(Mesh& mesh, const ColorRGBAf* colors, size_t count)
{
    if (CheckReadable(mesh, GuardedMember::Colors))
        mesh.SetColors(colors, count);
}

void GetColors32(const Mesh& mesh, dynamic_array<ColorRGBA32>& out)
{
    out.ClearKeepingMemory();
    // Shares its refusal with the float colours: both forms belong to the same guarded member.
    if (!CheckReadable(mesh, GuardedMember::Colors) || !mesh.GetVertexData().HasChannel(kShaderChannelColor))
        return;
    out.ResizeUninitialized(mesh.GetVertexCount());
    if (out.size() == mesh.GetVertexCount())
        mesh.ExtractColorArray32(out.data());
}

void SetColors32(Mesh& mesh, const ColorRGBA32* colors, size_t count)
{
    if (CheckReadable(mesh, GuardedMember::Colors))
        mesh.SetColors32(colors, count);
}

// --- Bounds and normals ---

AABB GetBounds(const Mesh& mesh)
{
    // Bounds are kept apart from the vertex data, so reading or setting them needs no readable
    // mesh; recalculating them does.
    return mesh.GetLocalAABB();
}

void SetBounds(Mesh& mesh, const AABB& bounds)
{
    mesh.SetBounds(bounds);
}

void RecalculateBounds(Mesh& mesh)
{
    if (CheckReadable(mesh, GuardedMember::RecalculateBounds))
        mesh.RecalculateBounds();
}

void RecalculateNormals(Mesh& mesh)
{
    if (CheckReadable(mesh, GuardedMember::RecalculateNormals))
        mesh.RecalculateNormals();
}

// --- Triangles, indices and sub-meshes ---

void GetAllTriangles(const Mesh& mesh, dynamic_array<int32_t>& out)
{
    out.ClearKeepingMemory();
    if (!CheckReadable(mesh, GuardedMember::Triangles))
        return;
    // The mesh hands out unsigned indices, so they are gathered in a temporary and then converted
    // for the script.
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    mesh.GetTriangles(triangles);
    ToInts(triangles, out);
}

void SetAllTriangles(Mesh& mesh, const int32_t* indices, size_t count)
{
    if (!CheckReadable(mesh, GuardedMember::Triangles))
        return;
    // The count is set before the indices, so that sub-mesh 0 is there to receive them and is the
    // only one left.
    mesh.SetSubMeshCount(1);
    mesh.SetIndicesFromInts(indices, count, 0, kMeshTriangles);
}

void GetSubMeshTriangles(const Mesh& mesh, int subMesh, dynamic_array<int32_t>& out)
{
    out.ClearKeepingMemory();
    if (!CheckReadable(mesh, GuardedMember::GetTriangles))
        return;
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    mesh.GetSubMeshTriangles(SubMeshNumber(subMesh), triangles);
    ToInts(triangles, out);
}

void SetSubMeshTriangles(Mesh& mesh, const int32_t* indices, size_t count, int subMesh)
{
    if (CheckReadable(mesh, GuardedMember::SetTriangles))
        mesh.SetIndicesFromInts(indices, count, SubMeshNumber(subMesh), kMeshTriangles);
}

void GetIndices(const Mesh& mesh, int subMesh, dynamic_array<int32_t>& out)
{
    out.ClearKeepingMemory();
    if (!CheckReadable(mesh, GuardedMember::GetIndices))
        return;
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    mesh.GetIndices(SubMeshNumber(subMesh), indices);
    ToInts(indices, out);
}

void SetIndices(Mesh& mesh, const int32_t* indices, size_t count, int topology, int subMesh)
{
    if (CheckReadable(mesh, GuardedMember::SetIndices))
        mesh.SetIndicesFromInts(indices, count, SubMeshNumber(subMesh), topology);
}

int GetTopology(const Mesh& mesh, int subMesh)
{
    // Tested on the converted number, so the plain cast in the return below is reached only with a
    // non-negative, existing sub-mesh.
    if (SubMeshNumber(subMesh) >= mesh.GetSubMeshCount())
    {
        LogError(kMeshGetTopologySubMeshOutOfBounds);
        return 0;
    }
    return mesh.GetSubMesh(size_t(subMesh)).topology;
}

int GetVertexCount(const Mesh& mesh)
{
    return int(mesh.GetVertexCount());
}

int GetSubMeshCount(const Mesh& mesh)
{
    return int(mesh.GetSubMeshCount());
}

void SetSubMeshCount(Mesh& mesh, int count)
{
    // Cast to size_t, -1 would turn into a request for SIZE_MAX sub-meshes. Zero is passed on.
    if (count < 0)
    {
        LogError(kMeshNegativeSubMeshCount);
        return;
    }
    mesh.SetSubMeshCount(size_t(count));
}

void SetTriangleStrip(Mesh& mesh, const int32_t* strip, size_t count, int subMesh)
{
    // Indices are compared as unsigned, so a negative one stays out of range.
    const uint32_t* unsignedStrip = reinterpret_cast<const uint32_t*>(strip);
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    // A null strip leaves the list empty, and the empty list is still set on the sub-mesh.
    if (strip != nullptr)
        AppendStripTriangles(unsignedStrip, count, triangles);
    mesh.SetIndicesFromInts(reinterpret_cast<const int32_t*>(triangles.data()), triangles.size(),
                            SubMeshNumber(subMesh), kMeshTriangles);
}

void GetTriangleStrip(const Mesh& mesh, int subMesh, dynamic_array<int32_t>& out)
{
    out.ClearKeepingMemory();
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    mesh.GetSubMeshTriangles(SubMeshNumber(subMesh), triangles);
    dynamic_array<uint32_t> strip(kMemTempAlloc);
    // On failure out keeps the empty state set at the top, whatever the builder left in strip.
    if (BuildTriangleStrip(triangles.data(), triangles.size(), strip))
        ToInts(strip, out);
}

void Clear(Mesh& mesh, bool keepVertexLayout)
{
    mesh.Clear(keepVertexLayout);
}

void Optimize(Mesh&) {}

// --- Skinning data ---

void GetBoneWeights(const Mesh& mesh, dynamic_array<BoneInfluence>& out)
{
    // Assignment replaces the old contents, so no clearing comes first.
    out = mesh.GetSkin();
}

void SetBoneWeights(Mesh& mesh, const BoneInfluence* influences, size_t count)
{
    mesh.SetBoneWeights(influences, count);
}

void GetBindposes(const Mesh& mesh, dynamic_array<Matrix4x4f>& out)
{
    out = mesh.GetBindPose();
}

void SetBindposes(Mesh& mesh, const Matrix4x4f* poses, size_t count)
{
    mesh.SetBindposes(poses, count);
}

// --- Device data ---

void MarkDynamic(Mesh& mesh)
{
    // Asks the mesh directly because CheckReadable would log, and GuardedMember has no entry for
    // this member.
    if (mesh.IsReadable())
        mesh.MarkDynamic();
}

void UploadMeshData(Mesh& mesh, bool markNoLongerReadable)
{
    if (mesh.IsReadable())
        mesh.UploadMeshData(markNoLongerReadable);
}

// --- Blend shapes ---

int GetBlendShapeCount(const Mesh& mesh)
{
    // Counts channels, not the frames or vertex offsets stored alongside them.
    return int(mesh.GetBlendShapeData().channels.size());
}

const char* GetBlendShapeName(const Mesh& mesh, int index)
{
    // The leading :: names the global function that works on the shape data; index is handed over
    // as given.
    return ::GetBlendShapeName(mesh.GetBlendShapeData(), index);
}

int GetBlendShapeIndex(const Mesh& mesh, const char* name)
{
    return ::GetBlendShapeIndex(mesh.GetBlendShapeData(), name);
}
}  // namespace MeshScripting

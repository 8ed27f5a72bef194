#pragma once
// The operations behind the script members of VornaEngine.Mesh, one per
// member, for the script bindings to call with the managed arrays' first
// elements and lengths. Geometry members first ask Mesh::IsReadable: an
// unreadable mesh is refused (with the member's text, naming the mesh) and
// the getter's output left empty. Outputs are cleared before they are
// filled. Main thread only.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/Mesh.h"

namespace MeshScripting
{
/// The members that check readability, each with its refusal text.
enum class GuardedMember
{
    Vertices,
    Normals,
    Tangents,
    UV,
    UV2,
    Colors,
    Triangles,
    RecalculateBounds,
    RecalculateNormals,
    GetTriangles,
    SetTriangles,
    GetIndices,
    SetIndices,
    Count
};

/// The refusal format of the member (one %s, the mesh's name).
const char* GetRefusalFormat(GuardedMember member);
/// True for a readable mesh; otherwise the member's refusal is logged.
bool CheckReadable(const Mesh& mesh, GuardedMember member);

// --- Vertex channels ---
void GetVertices(const Mesh& mesh, dynamic_array<Vector3f>& out);
void SetVertices(Mesh& mesh, const Vector3f* positions, size_t count);
void GetNormals(const Mesh& mesh, dynamic_array<Vector3f>& out);
void SetNormals(Mesh& mesh, const Vector3f* normals, size_t count);
void GetTangents(const Mesh& mesh, dynamic_array<Vector4f>& out);
void SetTangents(Mesh& mesh, const Vector4f* tangents, size_t count);
/// set 0 is get_uv and set_uv, set 1 get_uv2 and set_uv2.
void GetUV(const Mesh& mesh, int set, dynamic_array<Vector2f>& out);
void SetUV(Mesh& mesh, int set, const Vector2f* uv, size_t count);
void GetColors(const Mesh& mesh, dynamic_array<ColorRGBAf>& out);
void SetColors(Mesh& mesh, const ColorRGBAf* colors, size_t count);
void GetColors32(const Mesh& mesh, dynamic_array<ColorRGBA32>& out);
void SetColors32(Mesh& mesh, const ColorRGBA32* colors, size_t count);

// --- Bounds and normals ---
AABB GetBounds(const Mesh& mesh);
void SetBounds(Mesh& mesh, const AABB& bounds);
void RecalculateBounds(Mesh& mesh);
void RecalculateNormals(Mesh& mesh);

// --- Triangles, indices and sub-meshes ---
/// get_triangles: the triangles of every sub-mesh.
void GetAllTriangles(const Mesh& mesh, dynamic_array<int32_t>& out);
/// set_triangles: one sub-mesh of these triangles.
void SetAllTriangles(Mesh& mesh, const int32_t* indices, size_t count);
/// GetTriangles(sub-mesh).
void GetSubMeshTriangles(const Mesh& mesh, int subMesh, dynamic_array<int32_t>& out);
/// SetTriangles(indices, sub-mesh).
void SetSubMeshTriangles(Mesh& mesh, const int32_t* indices, size_t count, int subMesh);
void GetIndices(const Mesh& mesh, int subMesh, dynamic_array<int32_t>& out);
/// topology: a MeshTopology code, not validated.
void SetIndices(Mesh& mesh, const int32_t* indices, size_t count, int topology, int subMesh);
/// The sub-mesh's topology; 0, with the text logged, out of range.
int GetTopology(const Mesh& mesh, int subMesh);
int GetVertexCount(const Mesh& mesh);
int GetSubMeshCount(const Mesh& mesh);
/// A negative count is refused with the text.
void SetSubMeshCount(Mesh& mesh, int count);
/// The strip as a triangle list on the sub-mesh.
void SetTriangleStrip(Mesh& mesh, const int32_t* strip, size_t count, int subMesh);
/// The sub-mesh's triangles as one strip; empty when none can be built.
void GetTriangleStrip(const Mesh& mesh, int subMesh, dynamic_array<int32_t>& out);
void Clear(Mesh& mesh, bool keepVertexLayout);
/// Does nothing: meshes are laid out for the device already.
void Optimize(Mesh& mesh);

// --- Skinning data ---
void GetBoneWeights(const Mesh& mesh, dynamic_array<BoneInfluence>& out);
void SetBoneWeights(Mesh& mesh, const BoneInfluence* influences, size_t count);
void GetBindposes(const Mesh& mesh, dynamic_array<Matrix4x4f>& out);
void SetBindposes(Mesh& mesh, const Matrix4x4f* poses, size_t count);

// --- Device data ---
/// Both refuse an unreadable mesh without a message.
void MarkDynamic(Mesh& mesh);
void UploadMeshData(Mesh& mesh, bool markNoLongerReadable);

// --- Blend shapes ---
int GetBlendShapeCount(const Mesh& mesh);
const char* GetBlendShapeName(const Mesh& mesh, int index);
int GetBlendShapeIndex(const Mesh& mesh, const char* name);
}  // namespace MeshScripting

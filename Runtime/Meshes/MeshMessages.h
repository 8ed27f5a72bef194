/*
 * Holds the wording of the mesh code's messages, plus the suffix for copied meshes, as
 * compile-time constants that including files share through inline. Many are printf-style formats,
 * so a caller has to pass arguments of the types and in the order the specifiers give: %zu takes a
 * size_t, %u an unsigned int, %d an int and %s a C string. A mismatch is undefined behaviour, not
 * just a wrong word. Texts without a specifier are complete as they stand.
 */
#pragma once
// The mesh library's user-visible texts, exactly as the engine prints them.
// Tests compare against these byte for byte.

/// A channel conversion between formats that has no rule (float to half,
/// for one); logged once per channel, the channel is left alone.
inline constexpr const char kMeshUnsupportedVertexConversion[] = "Unsupported conversion of vertex formats";

// --- Reading vertex data (each refuses the whole vertex data) ---
inline constexpr const char kMeshVertexDataBadChannelFormat[] =
    "Vertex data is corrupt: channel %d has format %u and dimension %u (formats go up to 3, dimensions up to 4)";
// The argument is the vertex count, not the byte size, which would no longer fit the 32-bit %u
// that the next message uses for sizes.
inline constexpr const char kMeshVertexDataTooLarge[] =
    "Vertex data is corrupt: %u vertices of the stored channels take more than 4 GiB";
// Arguments run stored bytes, vertex count, needed bytes: 100 vertices of 32 bytes with 3000 bytes
// stored would pass 3000, 100, 3200.
inline constexpr const char kMeshVertexDataTooShort[] =
    "Vertex data is corrupt: it stores %u bytes, but its layout of %u vertices needs %u";

// --- Reading blend shapes (each refuses every shape of the mesh) ---
inline constexpr const char kMeshBlendShapesBadWeights[] =
    "Blend shapes are corrupt: %zu frames but %zu full weights";
// Frame number and total are size_t, the range between them unsigned: frame 2 claiming offsets 8
// to 12 of 10 passes 2, 8, 12, 10.
inline constexpr const char kMeshBlendShapesBadFrame[] =
    "Blend shapes are corrupt: frame %zu takes offsets %u to %u of %zu";
// The frame range is signed here, unlike the offsets above, so a negative first frame prints as
// such.
inline constexpr const char kMeshBlendShapesBadChannel[] =
    "Blend shapes are corrupt: channel %zu takes frames %d to %d of %zu";

// --- Mesh compression ---
inline constexpr const char kMeshCompressionUV1WithoutUV0[] =
    "Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. UVs will be dropped.";

// --- Reading meshes: one error per mesh, naming it and what was dropped ---
inline constexpr const char kMeshCorruptGeometry[] = "Mesh '%s' is corrupt: %s. The mesh is loaded empty.";
// As in its neighbours, the mesh name comes first and the reason second; both are strings, so the
// compiler would not notice them swapped.
inline constexpr const char kMeshCorruptSkin[] = "Mesh '%s' is corrupt: %s. Its bone weights are dropped.";
inline constexpr const char kMeshCorruptShapes[] = "Mesh '%s' is corrupt: %s. Its blend shapes are dropped.";

// --- Editing: vertices and channels ---
inline constexpr const char kMeshVerticesTooLarge[] =
    "Mesh.vertices is too large. A mesh may not have more than 65000 vertices.";
// With triangles that reference vertex 9, an array of 9 vertices is too small and one of 10 is
// enough.
inline constexpr const char kMeshVerticesTooSmall[] =
    "Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the triangles "
    "array.";
/// %s: "normals", "tangents", "uv", "uv2" or "colors".
inline constexpr const char kMeshChannelOutOfBounds[] =
    "Mesh.%s is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.";
// The same wording as the channel text above with boneWeights filled in, so it takes no argument.
inline constexpr const char kMeshBoneWeightsOutOfBounds[] =
    "Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.";

// --- Editing: indices and sub-meshes ---
inline constexpr const char kMeshSetTrianglesNull[] = "failed setting triangles. triangles is NULL";
inline constexpr const char kMeshSetTrianglesSubMeshOutOfBounds[] =
    "Failed setting triangles. Submesh index is out of bounds.";
inline constexpr const char kMeshSetTrianglesNotMultipleOf3[] =
    "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.";
// Valid indices run from 0 to the vertex count less one, so 4 is out of bounds for a mesh of 4
// vertices.
inline constexpr const char kMeshSetTrianglesIndexOutOfBounds[] =
    "Failed setting triangles. Some indices are referencing out of bounds vertices.";
inline constexpr const char kMeshGetTrianglesSubMeshOutOfBounds[] =
    "Failed getting triangles. Submesh index is out of bounds.";
inline constexpr const char kMeshGetTrianglesNotTriangles[] =
    "Failed getting triangles. Submesh topology is lines or points.";
inline constexpr const char kMeshGetIndicesSubMeshOutOfBounds[] = "Failed getting indices. Submesh index is out of bounds.";
inline constexpr const char kMeshGetTopologySubMeshOutOfBounds[] =
    "Failed getting topology. Submesh index is out of bounds.";
inline constexpr const char kMeshNegativeSubMeshCount[] = "subMeshCount can't be set to negative value";

// --- Private copies for a mesh filter ---
inline constexpr const char kMeshInstantiatedInEditMode[] =
    "Instantiating mesh due to calling MeshFilter.mesh during edit mode. This will leak meshes. Please use "
    "MeshFilter.sharedMesh instead.";
// The leading space separates it from the name: Rock becomes Rock Instance, and a copy of that for
// another owner becomes Rock Instance Instance.
inline constexpr const char kMeshInstanceSuffix[] = " Instance";

// --- Script access to an unreadable mesh (%s: the mesh's name) ---
inline constexpr const char kMeshNoAccessVertices[] = "Not allowed to access vertices on mesh '%s'";
inline constexpr const char kMeshNoAccessNormals[] = "Not allowed to access normals on mesh '%s'";
inline constexpr const char kMeshNoAccessTangents[] = "Not allowed to access tangents on mesh '%s'";
inline constexpr const char kMeshNoAccessUV[] = "Not allowed to access uv on mesh '%s'";
inline constexpr const char kMeshNoAccessUV2[] = "Not allowed to access uv2 on mesh '%s'";
inline constexpr const char kMeshNoAccessColors[] = "Not allowed to access colors on mesh '%s'";
inline constexpr const char kMeshNoAccessTriangles[] = "Not allowed to access triangles on mesh '%s'";
// From here to the end of this group the texts name a refused call, where those above name a
// refused property.
inline constexpr const char kMeshNoRecalculateBounds[] = "Not allowed to call RecalculateBounds() on mesh '%s'";
inline constexpr const char kMeshNoRecalculateNormals[] = "Not allowed to call RecalculateNormals() on mesh '%s'";
inline constexpr const char kMeshNoGetTriangles[] = "Not allowed to call GetTriangles() on mesh '%s'";
inline constexpr const char kMeshNoSetTriangles[] = "Not allowed to call SetTriangles() on mesh '%s'";
inline constexpr const char kMeshNoGetIndices[] = "Not allowed to call GetIndices() on mesh '%s'";
inline constexpr const char kMeshNoSetIndices[] = "Not allowed to call SetIndices() on mesh '%s'";

// --- Combining meshes ---
inline constexpr const char kCombineTargetNotReadable[] = "Cannot combine into mesh that does not allow access: %s";
inline constexpr const char kCombineInstanceNull[] = "Combine mesh instance %zu is null.";
// Index first, then name; the index is signed, so a negative one prints as given.
inline constexpr const char kCombineSubMeshInvalid[] = "Submesh index %d is invalid for mesh %s.";
inline constexpr const char kCombineSourceNotReadable[] = "Cannot combine mesh that does not allow access: %s";
inline constexpr const char kCombineTargetInInput[] =
    "Cannot combine into a mesh that is also in the CombineInstances input: %s";

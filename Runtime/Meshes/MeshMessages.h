#pragma once
// The mesh library's user-visible texts, exactly as the engine prints them.
// Tests compare against these byte for byte.

/// A channel conversion between formats that has no rule (float to half,
/// for one); logged once per channel, the channel is left alone.
inline constexpr const char kMeshUnsupportedVertexConversion[] = "Unsupported conversion of vertex formats";

// --- Reading vertex data (each refuses the whole vertex data) ---
inline constexpr const char kMeshVertexDataBadChannelFormat[] =
    "Vertex data is corrupt: channel %d has format %u and dimension %u (formats go up to 3, dimensions up to 4)";
inline constexpr const char kMeshVertexDataTooLarge[] =
    "Vertex data is corrupt: %u vertices of the stored channels take more than 4 GiB";
inline constexpr const char kMeshVertexDataTooShort[] =
    "Vertex data is corrupt: it stores %u bytes, but its layout of %u vertices needs %u";

// --- Reading blend shapes (each refuses every shape of the mesh) ---
inline constexpr const char kMeshBlendShapesBadWeights[] =
    "Blend shapes are corrupt: %zu frames but %zu full weights";
inline constexpr const char kMeshBlendShapesBadFrame[] =
    "Blend shapes are corrupt: frame %zu takes offsets %u to %u of %zu";
inline constexpr const char kMeshBlendShapesBadChannel[] =
    "Blend shapes are corrupt: channel %zu takes frames %d to %d of %zu";

// --- Mesh compression ---
inline constexpr const char kMeshCompressionUV1WithoutUV0[] =
    "Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. UVs will be dropped.";

// --- Reading meshes: one error per mesh, naming it and what was dropped ---
inline constexpr const char kMeshCorruptGeometry[] = "Mesh '%s' is corrupt: %s. The mesh is loaded empty.";
inline constexpr const char kMeshCorruptSkin[] = "Mesh '%s' is corrupt: %s. Its bone weights are dropped.";
inline constexpr const char kMeshCorruptShapes[] = "Mesh '%s' is corrupt: %s. Its blend shapes are dropped.";

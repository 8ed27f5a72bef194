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

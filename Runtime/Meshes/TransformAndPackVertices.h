#pragma once
// Transform-and-pack: copies vertices into a shared buffer (the batching of
// small meshes), tightly packed in channel order, with positions, normals
// and tangents transformed by one matrix:
//   position (3 floats), normal (3), colour (1 word), UV0 (2), UV1 (2),
//   tangent (3 transformed floats and its w copied), each when given.
//
// IMPORTANT: the destination needs 4 bytes of room past the last packed
// vertex. Kernels 0 and 6 store the last position or normal as a whole
// 16-byte register.
#include <cstdint>

#include "Runtime/Meshes/VertexData.h"

struct Matrix4x4f;

/// One of the 18 vector kernels: group (0 position, 1 with normal, 2 with
/// normal and tangent) × 6 + copied words (0 to 5). The normal is read from
/// the 12 bytes after the position, the words consecutively from words, and
/// every source advances by stride. Normals and tangents are multiplied by
/// the matrix's upper 3×3 as it is (not renormalised).
using PackVertexKernel = void (*)(const uint8_t* position, const uint8_t* end, const uint8_t* words,
                                  const Matrix4x4f& matrix, uint32_t* destination, uint32_t stride,
                                  const uint8_t* tangent);
inline constexpr int kPackVertexKernelCount = 18;
extern const PackVertexKernel PackVertexKernels[kPackVertexKernelCount];

/// The kernel TransformAndPackVertices takes for these channels, or -1 for
/// the generic path (forced, a tangent without a normal, or colour and UV1
/// without UV0, whose words are not consecutive).
int SelectPackVertexKernel(bool normal, bool color, bool uv0, bool uv1, bool tangent, bool forceGeneric);

/// Packs vertexCount vertices of the given channels (position is required;
/// an invalid cursor means the channel is not packed). forceGeneric when
/// some channel lies outside the position's interleaved stream.
void TransformAndPackVertices(const ChannelCursor& position, const ChannelCursor& normal, const ChannelCursor& color,
                              const ChannelCursor& uv0, const ChannelCursor& uv1, const ChannelCursor& tangent,
                              uint32_t* destination, const Matrix4x4f& matrix, uint32_t vertexCount,
                              bool forceGeneric);
/// Every channel through its own cursor; normals and tangents by the 3×3
/// divided by its first column's length (when above 1e-6), so a uniform
/// scale keeps them unit length. Writes exactly the packed bytes.
void TransformAndPackVerticesGeneric(const ChannelCursor& position, const ChannelCursor& normal,
                                     const ChannelCursor& color, const ChannelCursor& uv0, const ChannelCursor& uv1,
                                     const ChannelCursor& tangent, uint32_t* destination, const Matrix4x4f& matrix,
                                     uint32_t vertexCount);

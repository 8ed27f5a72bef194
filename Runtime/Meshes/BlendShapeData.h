#pragma once
// A mesh's blend shapes: named channels, each a run of frames; each frame a
// run of per-vertex position, normal and tangent offsets. The channel index
// is the blend-shape index of scripts, of a renderer's weights and of
// animation bindings. Frame f of a channel is shapes[frameIndex + f] with
// full weight fullWeights[frameIndex + f]; the full weights rise with f.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Strings/InternedString.h"
#include "Runtime/Math/Vector3.h"

struct BlendShapeVertex
{
    Vector3f vertex;   // position offset
    Vector3f normal;   // normal offset
    Vector3f tangent;  // tangent offset (x, y, z)
    uint32_t index = 0;  // the mesh vertex the offsets apply to
};

/// One frame: a run of "vertices".
struct MeshBlendShape
{
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    bool hasNormals = false;
    bool hasTangents = false;
};

struct MeshBlendShapeChannel
{
    InternedString name;
    uint32_t nameHash = 0;  // CRC-32 of the name, as animation hashes attribute names
    int32_t frameIndex = 0;  // first frame in "shapes" and "fullWeights"
    int32_t frameCount = 0;
};

struct BlendShapeData
{
    std::vector<BlendShapeVertex> vertices;    // every frame's offsets, frame after frame
    std::vector<MeshBlendShape> shapes;        // the frames
    std::vector<MeshBlendShapeChannel> channels;
    std::vector<float> fullWeights;            // one per frame: the weight at which it applies fully

    /// Releases the four arrays (the channels' names first).
    void Clear();

    // The serialized fields "vertices", "shapes", "channels" and
    // "fullWeights", in that order. Reading refuses, with one error and no
    // shapes at all, frames whose offsets or channels whose frames lie
    // outside their arrays, and a full-weight count other than the frames'.
    static const char* GetTypeString() { return "BlendShapeData"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// The channel's name; the empty text for an index outside the channels
/// (scripts pass the index unchecked).
const char* GetBlendShapeName(const BlendShapeData& data, int index);
/// The first channel whose name equals name byte for byte, or -1.
int GetBlendShapeIndex(const BlendShapeData& data, const char* name);
/// The first channel whose name hash equals hash, or -1.
int GetBlendShapeIndexByHash(const BlendShapeData& data, uint32_t hash);

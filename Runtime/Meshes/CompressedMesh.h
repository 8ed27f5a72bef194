#pragma once
// CompressedMesh: a mesh's geometry quantized for its file, at compression
// level 1, 2 or 3. Positions, texture coordinates, normal and tangent x and
// y are quantized floats (normal and tangent z come back from unit length
// and a stored sign); indices, colours, signs, bone weights in 31sts and
// bone indices are packed integers.
//
// Bit sizes of the float vectors by level:
//   positions 20 / 16 / 10, UVs 16 / 10 / 8 (adjusted by their range),
//   normals and tangents 8 / 8 / 6.
#include <cstdint>

#include "Runtime/Meshes/PackedBitVector.h"

class Mesh;

class CompressedMesh
{
public:
    static const char* GetTypeString() { return "CompressedMesh"; }
    static constexpr bool kHoldsNoReferences = true;

    /// Fills a freshly constructed record from the mesh at the level.
    void FromMesh(const Mesh& mesh, int level);
    /// Rebuilds the mesh's vertex data (in float formats), index buffer,
    /// bind poses (when stored) and bone weights. The record must have
    /// passed FindInconsistency. False when the stored weights name more
    /// bone indices or vertices than there are; the skin is cleared then.
    bool ToMesh(Mesh& mesh) const;

    /// Null when the vectors agree with their bytes and with one another
    /// (one sign per normal, two per tangent, UVs for one or two sets); else
    /// what is wrong, for the loader's error.
    const char* FindInconsistency() const;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    PackedFloatVector m_Vertices;    // x, y, z per vertex
    PackedFloatVector m_UV;          // UV0 pairs, then UV1 pairs when both exist
    PackedFloatVector m_BindPoses;   // 16 floats per bind pose, storage order; read, never written
    PackedFloatVector m_Normals;     // x, y per vertex
    PackedFloatVector m_Tangents;    // x, y per vertex
    PackedIntVector m_Weights;       // in 31sts, at most three per vertex
    PackedIntVector m_NormalSigns;   // 1 when z > 0
    PackedIntVector m_TangentSigns;  // z > 0, w > 0 per vertex
    PackedIntVector m_BoneIndices;   // at most four per vertex
    PackedIntVector m_Triangles;     // the 16-bit index buffer
    PackedIntVector m_Colors;        // r in the low byte
};

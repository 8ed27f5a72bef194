#pragma once
// Merging several meshes into one: every usable source's vertices laid end
// to end under its transform, and the chosen sub-meshes' triangles either in
// one sub-mesh or one sub-mesh per input.
#include <cstddef>
#include <span>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class Mesh;

/// One input of CombineMeshes. A script's list fills mesh, sub-mesh index
/// and transform; the lightmap tiling stays at its default.
struct CombineInstance
{
    Mesh* mesh = nullptr;  // borrowed; null is skipped with a warning
    int subMeshIndex = 0;
    Matrix4x4f transform = Matrix4x4f().SetIdentity();  // column-major, translation in the fourth column
    Vector4f lightmapTilingOffset = Vector4f(1, 1, 0, 0);  // scale x, scale y, offset x, offset y (applied to UV1)
};

/// Empties target and fills it with the instances. An unreadable target or
/// source, the target among the inputs, or more vertices than 16-bit
/// indices address, log their text and leave target unchanged (false).
/// useMatrices: transform positions, normals and tangents; the winding of a
/// mirroring transform is reversed either way.
bool CombineMeshes(std::span<const CombineInstance> instances, Mesh& target, bool mergeSubMeshes, bool useMatrices);

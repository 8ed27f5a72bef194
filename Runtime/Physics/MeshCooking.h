#pragma once
// Mesh cooking: a Mesh's collision data (positions and a 16-bit triangle
// list, strips converted, equal positions welded) handed to the kit's
// cooking, which writes the cooked mesh into a stream.
//
// A mesh comes from files, so its collision data are checked before the
// kit sees them: every sub-mesh's index range lies inside the index buffer,
// every index below the vertex count, every position finite.
//
// Only reads the mesh: safe on the loading thread while the main thread
// leaves the mesh alone.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Player/ModuleInterfaces.h"

class Mesh;
class PhysicsSDK;
class PhysicsStream;
struct Matrix4x4f;

/// Positions and indices of the mesh's triangles before welding; false
/// (with the error for an inaccessible, non-triangle or malformed mesh,
/// silently for a mesh without vertices) when there are none to cook.
bool ExtractCollisionData(const Mesh& mesh, dynamic_array<Vector3f>& outPositions, dynamic_array<uint16_t>& outIndices);

/// The whole cooking: extract and weld; with flags non-zero, positions
/// through the transform; one triangle doubled; then the kit cooks a convex
/// hull (kind 1) or a triangle mesh (flipped with flags bit value 4) into
/// the stream. False when any step fails.
bool CookMeshInto(PhysicsSDK& sdk, const Mesh& mesh, PhysicsMeshKind kind, const Matrix4x4f& transform, int flags,
                  PhysicsStream& stream);

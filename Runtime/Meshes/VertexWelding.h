#pragma once
// Merging vertices whose positions are exactly equal, so that collision
// geometry made from a mesh is connected.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

/// The hash table's bucket count for vertexCount positions: the smallest
/// power of two at least vertexCount (1 for zero or one vertex).
size_t GetWeldBucketCount(size_t vertexCount);

/// Removes duplicate positions in place (x, y and z equal as floats; a NaN
/// never matches, and 0 and -0 match only when their bit patterns hash to
/// one bucket), keeping the first of each in order. remap gets the new
/// index of every input vertex and each index of the list becomes its
/// vertex's new index. True when a vertex was merged. False when every
/// position is distinct (positions and indices unchanged, remap 0 to n - 1),
/// and false with nothing changed and remap empty for more vertices than
/// 16-bit indices address, or when memory runs out.
bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<uint16_t>& indices,
                  dynamic_array<uint16_t>& remap);

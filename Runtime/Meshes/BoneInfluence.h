#pragma once
// The per-vertex bone influences of skinned meshes, shared by the mesh and
// the skinning kernels.
#include <cstdint>

/// Up to four bones per vertex; a weight of 0 or less leaves a slot unused.
/// The script type of bone weights has the same 32 bytes.
struct BoneInfluence
{
    float weight[4] = {};
    int32_t boneIndex[4] = {};
};
static_assert(sizeof(BoneInfluence) == 32, "scripts copy bone weights byte for byte");

/// The two strongest bones of a vertex (derived for skinning), the weights
/// already divided by their sum (16 bytes).
struct BoneInfluence2
{
    float weight[2] = {};
    int32_t boneIndex[2] = {};
};

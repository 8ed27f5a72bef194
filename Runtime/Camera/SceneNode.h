#pragma once
// SceneNode and SceneHandle: one entry of the renderer scene's flat arrays,
// the unit culling works on. A renderer keeps its own handle, the index of
// its node; -1 means not registered.
#include <cstdint>

class BaseRenderer;

using SceneHandle = int32_t;
inline constexpr SceneHandle kInvalidSceneHandle = -1;

struct SceneNode
{
    /// Null for an occlusion-data slot whose renderer is gone.
    BaseRenderer* renderer = nullptr;
    int32_t layer = 0;
    /// The node's object in the occlusion data, -1 for none (used while the
    /// scene is rebuilt over that data).
    int32_t occlusionObjectIndex = -1;
    /// LOD group of the renderer; 0 is none.
    int32_t lodGroupIndex = 0;
    /// Bit i set when the renderer belongs to LOD level i; 0 when no LOD
    /// group controls it.
    uint32_t lodLevelBits = 0;
    /// The game object has a handler for "OnWillRenderObject".
    uint8_t needsWillRender = 0;
    /// The bounds are out of date; the index is in the scene's dirty list.
    uint8_t dirty = 0;
    /// A removal asked for while the scene was locked waits for the end of
    /// the camera.
    uint8_t pendingRemoval = 0;
};

/// What the queue build reads of a scene renderer, kept beside the nodes so
/// that it reads one small record per visible renderer instead of the
/// renderer object. The renderer refreshes it wherever one of these changes
/// (materials set or resized, sub-sets, its mesh, lightmap index, a load);
/// a record whose renderer is not the node's, or whose lightmap generation is
/// not the current one, is not used as it is.
struct SceneQueueData
{
    /// The renderer the record was taken from; null for none.
    const BaseRenderer* renderer = nullptr;
    /// The first material's instance id (0 for none or without materials).
    int32_t materialId = 0;
    uint32_t sortingKey = 0;
    float sortingFudge = 0.0f;
    int32_t staticBatchIndex = 0;
    /// BaseRenderer's lightmap index generation when the record was taken:
    /// reading a renderer (on any thread) moves it, so a record older than
    /// the current one may hold what the read replaced.
    uint32_t lightmapGeneration = 0;
    /// The first material's sub-set, in the queue entry's 16 bits.
    uint16_t subsetIndex = 0;
    uint8_t lightmapIndex = 0;
    /// 0 or 1; kSceneQueueManyMaterials when the renderer has more, whose
    /// materials are then read off the renderer.
    uint8_t materialCount = 0;
};
inline constexpr uint8_t kSceneQueueManyMaterials = 0xFF;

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

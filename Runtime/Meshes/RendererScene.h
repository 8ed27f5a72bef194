#pragma once
// What renderers need of the render pipeline, which is built above them:
// the renderer scene that culling walks (nodes added and removed, bounds,
// layers and flags written, a dirty list of nodes whose bounds changed, and
// a lock while culling runs) and the LOD groups that list renderers. The
// current camera is asked through the shaders' GrabPassServices. The
// pipeline installs one implementation at start-up; without one a renderer
// never registers (its handle stays -1).
//
// Main thread only.
#include <cstdint>

struct AABB;
class LODGroup;
class Renderer;

class RendererScene
{
public:
    virtual ~RendererScene() = default;

    /// Appends a node for the renderer with its world bounds and layer and
    /// answers its index; -1 while the scene is locked (during culling).
    virtual int AddRenderer(Renderer& renderer) = 0;
    /// Removes the node; the last node takes its index and its renderer is
    /// told through Renderer::SetSceneHandle. Deferred while locked.
    virtual void RemoveRenderer(int handle) = 0;

    /// Whether the node is already on the dirty list.
    virtual bool IsNodeDirty(int handle) = 0;
    /// Appends the node to the dirty list and marks it.
    virtual void MarkNodeDirty(int handle) = 0;
    /// Node writes of a renderer's update.
    virtual void SetNodeBounds(int handle, const AABB& worldBounds) = 0;
    virtual void ClearNodeDirty(int handle) = 0;
    virtual void SetNodeNeedsWillRenderObject(int handle, uint8_t value) = 0;
    virtual void SetNodeLayer(int handle, int layer) = 0;
    virtual void SetNodeLOD(int handle, int lodGroupIndex, uint32_t lodMask) = 0;
    /// The renderer's materials, sub-sets, mesh, lightmap index or sorting
    /// changed: what the scene keeps of them for the queue build is taken
    /// again.
    virtual void RefreshNodeQueueData(int /*handle*/) {}

    /// The group's index and the mask of its levels (below 32) that list the
    /// renderer.
    virtual void GetLODGroupIndexAndMask(LODGroup& group, Renderer& renderer, int& outIndex, uint32_t& outMask) = 0;
    /// The group forgets the renderer (which is going away).
    virtual void RemoveFromLODGroup(LODGroup& group, Renderer& renderer) = 0;
};

/// Installs the scene (not owned; null removes it).
void SetRendererScene(RendererScene* scene);
RendererScene* GetRendererScene();

#pragma once
// CullingScene: the renderer scene that culling walks. One flat array of
// SceneNodes with a parallel array of world bounds and one of visibility
// bytes, so that culling runs over plain arrays. Bounds of moved renderers
// are refreshed lazily from a dirty list; removals asked for while culling
// iterates (the scene is locked) wait until the camera is done; the
// visibility bytes drive the renderers' became-visible and became-invisible
// notices.
//
// Visibility byte: bit 0 visible to some camera this frame, bit 1 visible in
// the previous frame, bit 2 became-visible already sent this frame.
//
// It is installed behind the renderers' RendererScene interface; there is
// one instance. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "Kits/Occlusion/OcclusionKit.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Meshes/RendererScene.h"

struct CullResults;

class CullingScene final : public RendererScene
{
public:
    CullingScene() = default;
    ~CullingScene() override = default;
    CullingScene(const CullingScene&) = delete;
    CullingScene& operator=(const CullingScene&) = delete;

    // --- RendererScene ---
    /// -1 while locked; else the new node's index.
    int AddRenderer(Renderer& renderer) override;
    void RemoveRenderer(int handle) override { Remove(handle); }
    bool IsNodeDirty(int handle) override;
    void MarkNodeDirty(int handle) override;
    void SetNodeBounds(int handle, const AABB& worldBounds) override;
    void ClearNodeDirty(int handle) override;
    void SetNodeNeedsWillRenderObject(int handle, uint8_t value) override;
    void SetNodeLayer(int handle, int layer) override;
    void SetNodeLOD(int handle, int lodGroupIndex, uint32_t lodMask) override;
    /// No LOD groups yet: index 0, mask 0.
    void GetLODGroupIndexAndMask(LODGroup& group, Renderer& renderer, int& outIndex, uint32_t& outMask) override;
    void RemoveFromLODGroup(LODGroup& group, Renderer& renderer) override;

    /// Removes the node and answers its renderer. An out-of-range handle logs
    /// "Invalid SceneHandle" and answers null; while locked the removal is
    /// deferred to EndCameraRender. Otherwise the last node moves into the
    /// slot (its visibility byte unchanged) and its renderer learns the new
    /// handle.
    BaseRenderer* Remove(SceneHandle handle);

    /// Refreshes the bounds of every node on the dirty list, then empties it.
    void ProcessDirtyNodes();
    void BeginCameraRender();
    /// Carries out the deferred removals, highest handle first.
    void EndCameraRender();
    /// Marks the visible scene nodes of the results and sends became-visible
    /// to those not seen in the previous frame (once per frame).
    void NotifyVisible(const CullResults& results);
    /// Carries out removals still waiting, sends became-invisible to the
    /// nodes seen in the previous frame only, then ages every byte; once per
    /// frame, before any camera.
    void NotifyInvisible();
    void Lock(bool lock) { m_Lock += lock ? 1 : -1; }
    bool IsLocked() const { return m_Lock > 0; }

    // --- What culling reads ---
    int GetNodeCount() const { return int(m_Nodes.size()); }
    const SceneNode* GetNodes() const { return m_Nodes.data(); }
    SceneNode& GetNode(SceneHandle handle) { return m_Nodes[size_t(handle)]; }
    const AABB* GetBounds() const { return m_Bounds.data(); }
    /// A copy of each clean node's renderer transform information, taken
    /// whenever the scene refreshes its bounds; a dirty node's copy is out
    /// of date until the dirty list is processed.
    const TransformInfo* GetTransformInfos() const { return m_TransformInfos.data(); }
    /// The queue build's record of each node (see SceneQueueData).
    const SceneQueueData* GetQueueData() const { return m_QueueData.data(); }
    /// Takes the node's record again from its renderer, stamped with the
    /// given lightmap index generation.
    void RefreshQueueData(SceneHandle handle, uint32_t lightmapGeneration);
    void RefreshNodeQueueData(int handle) override;
    const uint8_t* GetVisibility() const { return m_Visibility.data(); }
    /// The nodes that are objects of the occlusion data (none until the
    /// scene carries such data) come first.
    int GetOcclusionObjectCount() const { return m_OcclusionObjectCount; }
    const std::vector<SceneHandle>& GetDirtyList() const { return m_DirtyList; }
    const std::vector<SceneHandle>& GetPendingRemovals() const { return m_PendingRemovals; }

    /// The renderers queued for every camera of the frame (culling list 2).
    IntermediateRenderers& GetIntermediateRenderers() { return m_Intermediate; }

    // --- Occlusion data ---
    /// Whether the scene is built over this tome and aux word.
    bool UsesOcclusionData(const Occlusion::Tome* tome, uintptr_t aux) const
    {
        return m_OcclusionTome == tome && m_OcclusionAux == aux;
    }
    const Occlusion::Tome* GetOcclusionTome() const { return m_OcclusionTome; }
    uintptr_t GetOcclusionAux() const { return m_OcclusionAux; }
    /// Null without occlusion data.
    Occlusion::Query* GetOcclusionQuery() const { return m_OcclusionQuery.get(); }
    /// Re-reads every portal's open state into the gate bits.
    void UpdateGateStates();
    /// Drops the occlusion state: no tome, no query, no gate bits, every
    /// node's object index -1 and the empty nodes removed.
    void ClearOcclusionData();
    /// ClearOcclusionData, and a rebuild before the next camera.
    void InvalidateOcclusionData();
    /// Puts the level's tome objects first, node i being object i; each
    /// object gets exactly one node (an empty one when its renderer is out
    /// of range, missing, unregistered or already claimed).
    void RebuildWithOcclusionData();
    bool NeedsRebuild() const { return m_NeedsRebuild != 0; }

private:
    bool IsValid(int handle) const { return handle >= 0 && size_t(handle) < m_Nodes.size(); }
    void AppendEmptyNode();
    void SwapNodes(size_t a, size_t b);

    std::vector<SceneHandle> m_PendingRemovals;
    std::vector<SceneNode> m_Nodes;
    std::vector<AABB> m_Bounds;
    std::vector<TransformInfo> m_TransformInfos;
    std::vector<SceneQueueData> m_QueueData;
    std::vector<uint8_t> m_Visibility;
    // Each node's dirty flag again, packed: marking a moved renderer dirty
    // asks this small array, not the node's line.
    std::vector<uint8_t> m_Dirty;
    std::vector<SceneHandle> m_DirtyList;
    int m_OcclusionObjectCount = 0;
    int32_t m_Lock = 0;
    uint8_t m_NeedsRebuild = 0;
    IntermediateRenderers m_Intermediate;
    const Occlusion::Tome* m_OcclusionTome = nullptr;
    uintptr_t m_OcclusionAux = 0;
    std::unique_ptr<Occlusion::Query> m_OcclusionQuery;
    std::vector<uint8_t> m_GateStates;
    /// Per gate, the instance id of its portal (0 none).
    std::vector<int32_t> m_GatePortals;
};

/// The installed scene, or null before InitializeCullingScene and after
/// clean-up.
CullingScene* GetCullingScene();
/// Makes the scene and installs it for the renderers.
void InitializeCullingScene();
void CleanupCullingScene();

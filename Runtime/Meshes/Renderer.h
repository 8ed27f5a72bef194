#pragma once
// Renderer: the abstract component base of every renderer component (mesh,
// skinned mesh, trail, particle-system and cloth renderers). It owns the
// serialized renderer settings, keeps the renderer registered in the
// renderer scene exactly while it should be drawn, turns the scene's
// visibility notices into "OnBecameVisible" and "OnBecameInvisible", and
// hands out per-renderer material copies.
//
// Scene registration is deferred: enabling, activation and loading only
// link the renderer into a process-wide pending list, which
// UpdatePendingSceneRegistrations works through once per frame before
// culling.
//
// Main thread only; the pending list and the hidden static-batch root are
// process-wide.
#include <cstdint>
#include <span>
#include <vector>

#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Meshes/BaseRenderer.h"

class LODGroup;
class Transform;
namespace Vorna
{
class Material;
}
using Vorna::Material;
struct Vector3f;

class Renderer : public Vorna::Component, public BaseRenderer
{
    VORNA_OBJECT_CLASS(Renderer, 25)
public:
    Renderer(int memoryLabel, RendererType type);
    ~Renderer() override;

    // --- Object model ---
    void FinishLoad(int mode) override;
    void CheckConsistency() override;
    /// One empty material slot.
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void SupportedMessagesDidChange(uint32_t mask) override;
    void Deactivate(int mode) override;

    // --- BaseRenderer ---
    void BecameVisible() override;
    void BecameInvisible() override;
    int GetLayer() const override;
    void UpdateTransformInfo() override;
    int GetMaterialCount() const override { return int(m_Materials.size()); }
    PPtr<Material> GetMaterial(int index) const override { return m_Materials[size_t(index)]; }
    int GetSubsetIndex(int index) const override
    {
        return m_SubsetIndices.empty() ? index : int(m_SubsetIndices[size_t(index)]);
    }

    /// Subclasses compute the local box from their geometry; nothing here.
    virtual void UpdateLocalAABB() {}
    /// Fills the subset list with each slot's own index first when it is
    /// empty, then stores value at index.
    virtual void SetSubsetIndex(int index, uint32_t value);
    /// Adds to, refreshes or removes from the scene as ShouldBeInScene says.
    virtual void UpdateSceneRegistration();

    // --- Settings ---
    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled);
    void SetSceneAllowed(bool allowed);
    bool IsSceneAllowed() const { return m_SceneAllowed; }
    bool ShouldBeInScene();
    void SetMaterialCount(int count);
    /// index below the material count.
    void SetMaterialPPtr(int index, PPtr<Material> material);
    /// The slot's own copy of its material (the default material for an
    /// empty or missing slot), made on first use; the list grows to index.
    Material* GetMaterialInstance(int index, bool quiet);
    const std::vector<PPtr<Material>>& GetMaterials() const { return m_Materials; }
    const std::vector<uint32_t>& GetSubsetIndices() const { return m_SubsetIndices; }
    void SyncSubsetIndices();
    void ClearSubsetIndices();
    /// Asks the memory system for what UpdateTransformInfo reads: stage 0
    /// this renderer's fields that a move reads or writes, stage 1 (once
    /// those arrived) the part of its transform the matrix needs. Nothing
    /// is read that stage 0 did not ask for. The lines go to the outer cache
    /// levels: a pass over many renderers asks for several lines each, more
    /// than the first level can have on the way at once.
    void PrefetchTransformInfoUpdate(int stage) const;
    void SetBoundsDirty();
    void MarkTransformDirty();
    /// For a move of the transform alone: the local box stays as it is.
    void MarkTransformMoved();
    /// The game object's transform; for a statically batched renderer the
    /// static-batch root's (the hidden identity root when none resolves).
    Transform* GetRenderTransform();
    PPtr<Transform> GetStaticBatchRoot() const { return m_StaticBatchRoot; }
    void SetStaticBatchRoot(PPtr<Transform> root) { m_StaticBatchRoot = root; }
    RendererPropertyBlock& GetOrCreateCustomProperties();
    /// The anchor's world position when it resolves, else point.
    void GetLightProbePosition(Vector3f& out, const Vector3f& point);
    bool GetUseLightProbes() const { return m_UseLightProbes; }
    void SetUseLightProbes(bool value) { m_UseLightProbes = value; }
    PPtr<Transform> GetLightProbeAnchor() const { return m_LightProbeAnchor; }
    void SetLightProbeAnchor(PPtr<Transform> anchor) { m_LightProbeAnchor = anchor; }
    int& GetLightProbeCache() { return m_LightProbeCache; }
    int16_t GetSortingLayer() const { return m_SortingLayer; }
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    void SetSortingLayer(int16_t value) { m_SortingLayer = value; }
    void SetSortingOrder(int16_t value) { m_SortingOrder = value; }

    // --- Scene ---
    int GetSceneHandle() const { return m_SceneHandle; }
    /// The scene moved the renderer's node to handle.
    void SetSceneHandle(int handle) { m_SceneHandle = handle; }
    bool IsInPendingList() const { return m_PendingPrev != nullptr; }
    LODGroup* GetLODGroup() const { return m_LODGroup; }
    /// Set and cleared by the LOD group that lists the renderer.
    void SetLODGroup(LODGroup* group) { m_LODGroup = group; }
    void RemoveFromScene();
    /// Layer of the node from GetLayer (the "OnLayersChanged" handler).
    void UpdateLayerInScene();

    /// Works through the pending list in order, each renderer unlinked
    /// before its UpdateSceneRegistration.
    static void UpdatePendingSceneRegistrations();
    /// How many renderers wait in the pending list.
    static int GetPendingCount();

    /// The hidden identity transform statically batched renderers without a
    /// root of their own draw with; made when first asked for (and again
    /// after clean-up or when it was destroyed).
    static Transform* GetHiddenStaticBatchRoot();

    /// Class initialisation: the message handlers; class clean-up.
    static void InitializeClass();
    static void CleanupClass();

protected:
    void UpdateSceneNode();
    /// Something the scene keeps for the queue build changed (materials,
    /// sub-sets, the static batch index, sorting, lightmap index).
    void QueueDataChanged();
    void UpdateSceneNodeLOD();
    void LinkPending();
    void UnlinkPending();

private:
    Renderer* m_PendingPrev = nullptr;  // both null while unlinked
    Renderer* m_PendingNext = nullptr;
    std::vector<PPtr<Material>> m_Materials;
    std::vector<uint32_t> m_SubsetIndices;
    PPtr<Transform> m_StaticBatchRoot;
    LODGroup* m_LODGroup = nullptr;
    bool m_Enabled = true;
    bool m_SceneAllowed = true;
    bool m_UseLightProbes = false;
    PPtr<Transform> m_LightProbeAnchor;
    int m_LightProbeCache = -1;
    int16_t m_SortingLayer = 0;
    int16_t m_SortingOrder = 0;
    // The local box holds the non-uniform scale of the last refresh; a move
    // alone must then rebuild it from the mesh all the same.
    bool m_LocalAABBScaled = false;
    // The game object's transform as GetRenderTransform last found it. It
    // holds while the game object is the same, its component list did not
    // change and the registry has destroyed nothing since. While the count
    // of every game object's list changes stands where it was when the
    // version was last seen to match, the list did not change either, and
    // the game object itself need not be read.
    Transform* m_CachedTransform = nullptr;
    uintptr_t m_CachedTransformOwner = 0;
    uint32_t m_CachedTransformVersion = 0;
    uint64_t m_CachedTransformRemovals = 0;
    uint64_t m_CachedTransformListChanges = 0;
};

/// Event codes the renderer raises on itself.
enum RendererEvent
{
    kRendererEventBecameVisible = 0,
    kRendererEventBecameInvisible = 1,
};

/// The renderer classes of this library (Renderer, MeshRenderer,
/// MeshFilter, SkinnedMeshRenderer, TrailRenderer) for RegisterAllClasses.
std::span<const ClassBinding> GetRendererClassBindings();

/// A level load's view of a renderer's lightmap index: the stored byte (254
/// and 255 mean no lightmap) into outIndex, true; false when the object is
/// no Renderer.
bool GetRendererLightmapIndex(Object& object, int& outIndex);
/// Stores the index on a Renderer (as SetLightmapIndex: past 255 logs and
/// stores 255); nothing for any other object.
void SetRendererLightmapIndex(Object& object, int index);

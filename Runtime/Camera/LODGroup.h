#pragma once
// LODGroup (class 205): groups a game object's renderers into levels of
// detail, most detailed first. While its game object is active the group
// has an entry in the LOD group manager, which picks the visible levels per
// camera, and it stamps every renderer it lists with its entry index and
// the levels the renderer belongs to (in the renderer's scene node), which
// is what culling tests.
//
// A renderer belongs to at most one group: the first group that registers
// it keeps it until that group clears its renderers or the renderer dies.
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Vector3.h"

class Renderer;
struct ClassBinding;

struct LODRenderer
{
    PPtr<Renderer> renderer;

    static const char* GetTypeString() { return "LODRenderer"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct LOD
{
    /// The level is used while the group covers more than this fraction of
    /// the screen height.
    float screenRelativeHeight = 0.0f;
    std::vector<LODRenderer> renderers;

    static const char* GetTypeString() { return "LOD"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class LODGroup : public Vorna::Component
{
    VORNA_OBJECT_CLASS(LODGroup, 205)
public:
    explicit LODGroup(int memoryLabel) : Vorna::Component(memoryLabel) {}
    ~LODGroup() override;

    // --- Object ---
    /// Unregisters, then registers again while the game object is active.
    void FinishLoad(int mode) override;
    /// Keeps the first eight LODs.
    void CheckConsistency() override;
    void Reset() override;
    /// Three LODs at 0.6, 0.3 and 0.1 of the screen height.
    void ContextualReset() override;
    void Deactivate(int mode) override;
    uint32_t GetSupportedMessages() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Registration ---
    void Register();
    void Unregister();
    /// Stamps the renderers of every LOD, in order.
    void RegisterRenderers();
    /// Clears the renderers' back references and their nodes' LOD fields.
    void ClearRenderers();
    /// Stores the manager index and re-stamps the registered renderers'
    /// nodes with it (the manager moved this group's entry).
    void SetLODGroupIndex(int index);
    /// The renderer is going away; the others may change order.
    void RemoveRenderer(Renderer& renderer);
    /// The manager index and the levels whose references list the renderer.
    void GetLODGroupIndexAndMask(const Renderer& renderer, int& outIndex, uint32_t& outMask) const;
    /// The largest absolute component of the transform's lossy scale.
    float GetWorldSizeScale();
    /// "OnTransformChanged": the scale bit (8) rebuilds the manager entry,
    /// anything else only moves its reference point.
    void OnTransformChanged(int changeBits);

    // --- Fields ---
    /// -1 unregistered, 0 registered disabled, otherwise the manager entry.
    int GetManagerIndex() const { return m_ManagerIndex; }
    void SetManagerIndex(int index) { m_ManagerIndex = index; }
    const Vector3f& GetLocalReferencePoint() const { return m_LocalReferencePoint; }
    void SetLocalReferencePoint(const Vector3f& point) { m_LocalReferencePoint = point; }
    float GetSize() const { return m_Size; }
    void SetSize(float size) { m_Size = size; }
    float GetScreenRelativeTransitionHeight() const { return m_ScreenRelativeTransitionHeight; }
    void SetScreenRelativeTransitionHeight(float height) { m_ScreenRelativeTransitionHeight = height; }
    const std::vector<LOD>& GetLODs() const { return m_LODs; }
    std::vector<LOD>& GetLODs() { return m_LODs; }
    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    const dynamic_array<Renderer*>& GetRegisteredRenderers() const { return m_Registered; }

private:
    Vector3f WorldReferencePoint();

    Vector3f m_LocalReferencePoint;
    float m_Size = 1.0f;
    float m_ScreenRelativeTransitionHeight = 0.0f;
    std::vector<LOD> m_LODs;
    bool m_Enabled = true;
    int32_t m_ManagerIndex = -1;
    dynamic_array<Renderer*> m_Registered;
};

/// LODGroup's binding: its start-up registers the transform handler and
/// makes the LOD group manager; its clean-up destroys the manager.
const ClassBinding& GetLODGroupClassBinding();

#pragma once
// SceneSettings (class 29, level manager slot 17): the scene's baked
// occlusion data. It holds the occlusion kit's tome, loaded from
// "m_PVSData", with the renderer of each tome object ("m_PVSObjectsArray",
// by user index) and the portal of each gate ("m_PVSPortalsArray", by user
// index minus the object count). Waking up tells the renderer scene to
// rebuild its occlusion state before the next camera.
//
// OcclusionPortal: the component that says whether one gate of the data is
// open. Main thread only.
#include <cstdint>
#include <span>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/PPtr.h"

namespace Occlusion
{
struct Tome;
}
class Renderer;
struct ClassBinding;

class OcclusionPortal : public Vorna::Component
{
public:
    // The player's class list has no portal: loaded references to portals
    // never resolve. The id is a free one of the registry, which tests
    // enter with RegisterOcclusionPortalClass.
    static constexpr int kClassId = 233;
    static constexpr const char* kClassName = "OcclusionPortal";
    int GetClassIdVirtual() const override { return kClassId; }

    explicit OcclusionPortal(int memoryLabel) : Vorna::Component(memoryLabel) {}

    /// Open when the game object is missing or inactive, else the flag.
    bool IsOpen();
    bool GetOpenFlag() const { return m_Open; }
    void SetOpenFlag(bool open) { m_Open = open; }
    /// The gate of the occlusion data this portal stands for (-1 none).
    int GetGateIndex() const { return m_GateIndex; }
    void SetGateIndex(int gate) { m_GateIndex = gate; }

private:
    bool m_Open = true;
    int32_t m_GateIndex = -1;
};

class SceneSettings : public LevelGameManager
{
    VORNA_OBJECT_CLASS(SceneSettings, 29)
public:
    explicit SceneSettings(int memoryLabel) : LevelGameManager(memoryLabel) {}
    /// Drops the renderer scene's occlusion state first when it uses this
    /// data, then releases the tome.
    ~SceneSettings() override;

    /// The renderer scene drops its occlusion state and rebuilds before the
    /// next camera.
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Replaces the tome with one loaded from the bytes (none for no
    /// bytes); bytes the kit cannot use log a warning and leave none.
    void LoadOcclusionData(const uint8_t* bytes, size_t size);
    /// The pair the renderer scene compares to know whose data it uses.
    const Occlusion::Tome* GetOcclusionTome() const { return m_Tome; }
    uintptr_t GetOcclusionAux() const { return m_Aux; }

    dynamic_array<PPtr<Renderer>>& GetPVSObjects() { return m_PVSObjects; }
    dynamic_array<PPtr<OcclusionPortal>>& GetPVSPortals() { return m_PVSPortals; }
    const dynamic_array<PPtr<Renderer>>& GetPVSObjects() const { return m_PVSObjects; }
    const dynamic_array<PPtr<OcclusionPortal>>& GetPVSPortals() const { return m_PVSPortals; }

private:
    void ReleaseOcclusionData();

    Occlusion::Tome* m_Tome = nullptr;
    uintptr_t m_Aux = 0;
    dynamic_array<PPtr<Renderer>> m_PVSObjects;
    dynamic_array<PPtr<OcclusionPortal>> m_PVSPortals;
};

/// The level's scene settings (slot 17), or null.
SceneSettings* GetSceneSettings();
/// The portal of the instance id, or null. The class has no place in the
/// registry's derivation table, so the test is on the exact class.
OcclusionPortal* FindOcclusionPortal(int32_t instanceId);
/// Enters OcclusionPortal into the class registry (tests).
void RegisterOcclusionPortalClass();
/// SceneSettings' binding.
const ClassBinding& GetSceneSettingsClassBinding();

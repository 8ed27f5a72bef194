/*
 * Loads, keeps and releases a level's baked occlusion data and serializes it with the renderer and
 * portal lists that go with it. Reading passes the bytes to the occlusion kit, and writing takes
 * them back from the tome, so no separate copy is kept as a member. The renderer scene may be
 * using the same tome, so each release first makes the scene drop it. FinishLoad then invalidates
 * the scene's occlusion state once more, after the lists have been read.
 */
#include "Runtime/Camera/SceneSettings.h"

#include "Kits/Occlusion/OcclusionKit.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr const char* kDeprecatedOcclusionMessage =
    "Loading deprecated Occlusion Culling is not supported. Please rebake the occlusion culling data.";

// The renderer scene's life belongs to the camera services, which make it
// before any class starts and destroy it after.
constexpr ClassBinding kSceneSettingsBinding = BindClass<SceneSettings>();
}  // namespace

const ClassBinding& GetSceneSettingsClassBinding()
{
    return kSceneSettingsBinding;
}

void RegisterOcclusionPortalClass()
{
    RegisterClass(OcclusionPortal::kClassId, Vorna::Component::kClassId, OcclusionPortal::kClassName,
                  int(sizeof(OcclusionPortal)), &ProduceObject<OcclusionPortal>, false);
}

OcclusionPortal* FindOcclusionPortal(int32_t instanceId)
{
    Object* object = instanceId != 0 ? ResolveInstanceId(instanceId) : nullptr;
    return object && object->GetClassId() == OcclusionPortal::kClassId ? static_cast<OcclusionPortal*>(object)
                                                                        : nullptr;
}

// The flag counts only on an active game object, so deactivating a portal opens its gate even when
// the flag says closed.
bool OcclusionPortal::IsOpen()
{
    Vorna::GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr || !gameObject->IsActive())
        return true;
    return m_Open;
}

SceneSettings::~SceneSettings()
{
    ReleaseOcclusionData();
}

// Leaves the object with no tome and a zero aux, so a second call finds nothing to take from the
// scene. The scene must be asked while both members still hold the old pair, because it recognises
// its data by them.
void SceneSettings::ReleaseOcclusionData()
{
    // The scene may still point into the tome: it lets go first.
    if (CullingScene* scene = GetCullingScene(); scene && m_Tome && scene->UsesOcclusionData(m_Tome, m_Aux))
        scene->InvalidateOcclusionData();
    Occlusion::ReleaseTome(m_Tome);
    m_Tome = nullptr;
    m_Aux = 0;
}

void SceneSettings::LoadOcclusionData(const uint8_t* bytes, size_t size)
{
    ReleaseOcclusionData();
    // The old tome is already gone here, so empty data clears the occlusion state without a
    // warning.
    if (size == 0)
        return;
    Occlusion::Tome* tome = Occlusion::LoadTome(bytes, size);
    if (Occlusion::GetTomeStatus(tome) != Occlusion::kTomeOk)
    {
        LogWarning(kDeprecatedOcclusionMessage);
        Occlusion::ReleaseTome(tome);
        tome = nullptr;
    }
    m_Tome = tome;
    m_Aux = 0;
}

void SceneSettings::FinishLoad(int mode)
{
    LevelGameManager::FinishLoad(mode);
    // Unconditional, unlike the release above: a scene that was not using this tome must also
    // rebuild to pick up the new data.
    if (CullingScene* scene = GetCullingScene())
        scene->InvalidateOcclusionData();
}

template <class TransferFunction>
void SceneSettings::Transfer(TransferFunction& transfer)
{
    dynamic_array<uint8_t> data;
    // Only a write with a tome fills the array; the remap and type tree passes send it empty,
    // since they need the layout and not the bytes.
    if constexpr (TransferFunction::kIsWriting)
        if (m_Tome != nullptr)
            data.assign(Occlusion::GetTomeData(m_Tome), Occlusion::GetTomeData(m_Tome) + Occlusion::GetTomeSize(m_Tome));
    transfer.Transfer(data, "m_PVSData");
    // The byte array can end at any length, so the stream is realigned before the lists; reading
    // and writing must both do this.
    transfer.Align();
    if constexpr (TransferFunction::kIsReading)
        LoadOcclusionData(data.data(), data.size());
    transfer.Transfer(m_PVSObjects, "m_PVSObjectsArray");
    transfer.Transfer(m_PVSPortals, "m_PVSPortalsArray");
}

VORNA_INSTANTIATE_TRANSFER(SceneSettings);

void SceneSettings::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void SceneSettings::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void SceneSettings::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void SceneSettings::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

SceneSettings* GetSceneSettings()
{
    GameManager* manager = GetManagerFromTable(kSceneSettingsSlot);
    // The slot yields a plain GameManager, so the class id is checked before the downcast.
    return manager && manager->GetClassId() == SceneSettings::kClassId ? static_cast<SceneSettings*>(manager) : nullptr;
}

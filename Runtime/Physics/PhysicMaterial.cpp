/*
 * Keeps one kit material in step with a surface asset's serialized fields. FinishLoad lists the
 * object and calls ApplyToKit, which builds a description, creates or reloads the kit material and
 * then sets its anisotropy. Two lists shared across the file carry materials through a scene
 * rebuild: SaveAndReleaseAllPhysicMaterials has to run while the old scene is still the main one,
 * RecreateAllPhysicMaterials once the new one is. The class set-up hands these functions to the
 * physics manager as hooks.
 */
#include "Runtime/Physics/PhysicMaterial.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
using namespace PhysicsKit;

constexpr uint32_t kMetaFlagsField = 2048;
constexpr float kResetFriction = 0.4f;  // 0x3ECCCCCD

/// Every material with a kit material or waiting for one, in creation
/// order: the scene rebuild walks them.
std::vector<PhysicMaterial*>& LiveMaterials()
{
    static std::vector<PhysicMaterial*> materials;
    return materials;
}

/// Kit descriptions saved across a scene rebuild, by material.
struct SavedDesc
{
    PhysicMaterial* material;
    PhysicsMaterialDesc desc;
};
std::vector<SavedDesc>& SavedDescs()
{
    static std::vector<SavedDesc> saved;
    return saved;
}

// Copies by description, so the scene's default keeps its own handle. The source is the kit
// material as it stands, not the fields. The cast is unchecked: object has to be a PhysicMaterial.
void ApplyAsDefault(Object& object, PhysicsMaterial& sceneDefault)
{
    auto& material = static_cast<PhysicMaterial&>(object);
    PhysicsMaterial kitMaterial = material.GetKitMaterial();
    if (!IsLiveKitHandle(kitMaterial) || !IsLiveKitHandle(sceneDefault))
        return;
    PhysicsMaterialDesc desc;
    kitMaterial.saveToDesc(desc);
    sceneDefault.loadFromDesc(desc);
}

// The test against 0 is needed because an unset default reference and an object without an id
// would otherwise compare equal.
bool IsManagerDefault(const PhysicMaterial& material)
{
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager && manager->GetDefaultMaterialReference().instanceId == material.GetInstanceId() &&
           material.GetInstanceId() != 0;
}

void InitializePhysicMaterialClass()
{
    RegisterFieldRenaming("PhysicMaterial", "bouncyness", "bounciness");
    SetPhysicMaterialHooks({&ApplyAsDefault, &SaveAndReleaseAllPhysicMaterials, &RecreateAllPhysicMaterials});
}

void CleanupPhysicMaterialClass()
{
    SetPhysicMaterialHooks({});
}
}  // namespace

PhysicMaterial::PhysicMaterial(int memoryLabel) : NamedObject(memoryLabel) {}

// An entry left in either list would dangle, and the scene rebuild dereferences both. The saved
// list matters when a material dies between saving and recreating.
PhysicMaterial::~PhysicMaterial()
{
    PhysicMaterial::ReleaseResources();
    std::vector<PhysicMaterial*>& live = LiveMaterials();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    std::vector<SavedDesc>& saved = SavedDescs();
    saved.erase(std::remove_if(saved.begin(), saved.end(), [this](const SavedDesc& s) { return s.material == this; }),
                saved.end());
}

void PhysicMaterial::Reset()
{
    NamedObject::Reset();
    dynamicFriction = kResetFriction;
    staticFriction = kResetFriction;
    bounciness = 0.0f;
    frictionCombine = 0;
    bounceCombine = 0;
    frictionDirection2 = Vector3f(0, 0, 0);
    dynamicFriction2 = 0.0f;
    staticFriction2 = 0.0f;
}

// One walk serves writing, reading, remapping and the type tree, so the names and their order here
// define the stored layout.
template <class TransferFunction>
void PhysicMaterial::Transfer(TransferFunction& transfer)
{
    TransferNamedObject(*this, transfer);
    transfer.Transfer(dynamicFriction, "dynamicFriction", kMetaFlagsField);
    transfer.Transfer(staticFriction, "staticFriction", kMetaFlagsField);
    transfer.Transfer(bounciness, "bounciness", kMetaFlagsField);
    transfer.Transfer(frictionCombine, "frictionCombine");
    transfer.Transfer(bounceCombine, "bounceCombine");
    transfer.Transfer(frictionDirection2, "frictionDirection2", kMetaVectorOnOneLine);
    transfer.Transfer(dynamicFriction2, "dynamicFriction2");
    transfer.Transfer(staticFriction2, "staticFriction2");
}

VORNA_INSTANTIATE_TRANSFER(PhysicMaterial);

void PhysicMaterial::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void PhysicMaterial::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void PhysicMaterial::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void PhysicMaterial::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

PhysicsMaterialDesc PhysicMaterial::BuildDesc() const
{
    PhysicsMaterialDesc desc;
    desc.dynamicFriction = dynamicFriction;
    desc.staticFriction = staticFriction;
    // Values in 0..1 pass through; -0.2 becomes 0 and 1.5 becomes 1. NaN fails both comparisons
    // and comes out as 1.
    desc.restitution = bounciness < 0.0f ? 0.0f : std::min(1.0f, bounciness);
    desc.dynamicFrictionV = dynamicFriction2;
    desc.staticFrictionV = staticFriction2;
    desc.dirOfAnisotropy = {1, 0, 0};
    desc.flags = 0;
    // Combine modes go to the kit unchecked; its validity test refuses
    // unknown ones.
    desc.frictionCombineMode = uint32_t(frictionCombine);
    desc.restitutionCombineMode = uint32_t(bounceCombine);
    return desc;
}

void PhysicMaterial::FinishLoad(int mode)
{
    NamedObject::FinishLoad(mode);
    // FinishLoad can run more than once on the same object; the flag keeps it from being listed
    // twice.
    if (!m_Listed)
    {
        LiveMaterials().push_back(this);
        m_Listed = true;
    }
    ApplyToKit();
}

void PhysicMaterial::ApplyToKit()
{
    PhysicsScene scene = GetMainScene();
    if (!IsLiveKitHandle(scene))
        return;
    const PhysicsMaterialDesc desc = BuildDesc();
    // Reloading in place keeps the kit material and its index, so shapes that hold the index need
    // no change.
    if (IsLiveKitHandle(m_KitMaterial))
        m_KitMaterial.loadFromDesc(desc);
    else
    {
        // The kit reports a refused description through the manager's
        // error stream; the material then has no kit material.
        m_KitMaterial = scene.createMaterial(desc);
        if (m_KitMaterial.isNull())
        {
            m_MaterialIndex = -1;
            return;
        }
        m_MaterialIndex = m_KitMaterial.getMaterialIndex();
    }

    const float length = Magnitude(frictionDirection2);
    const uint32_t flags = m_KitMaterial.getFlags();
    // Written as a negated test so that a NaN length also switches anisotropy off. A direction of
    // (0.05, 0, 0) is too short; (0, 0, 2) is stored as (0, 0, 1). Only the anisotropic bit
    // changes, the other flags are kept.
    if (!(length >= kMinAnisotropyLength))
    {
        m_KitMaterial.setDirOfAnisotropy({0, 0, 0});
        m_KitMaterial.setFlags(flags & ~kMaterialAnisotropic);
    }
    else
    {
        m_KitMaterial.setDirOfAnisotropy(ToKit(frictionDirection2 / length));
        m_KitMaterial.setFlags(flags | kMaterialAnisotropic);
    }

    // Has to come last: the copy takes the kit material's current state, so the anisotropy must
    // already be set.
    if (IsManagerDefault(*this))
    {
        PhysicsMaterial sceneDefault = scene.getMaterialFromIndex(kDefaultMaterialIndex);
        ApplyAsDefault(*this, sceneDefault);
    }
}

// Returns true only if a handle was held, so a repeated call returns false. A handle that is no
// longer live is just dropped, without a call into the scene.
bool PhysicMaterial::ReleaseResources()
{
    NamedObject::ReleaseResources();
    if (m_KitMaterial.isNull())
        return false;
    if (IsLiveKitHandle(m_KitMaterial))
    {
        PhysicsScene scene = GetMainScene();
        scene.releaseMaterial(m_KitMaterial);
    }
    m_KitMaterial = PhysicsMaterial{};
    return true;
}

// Derived classes are accepted too; the class check is what makes the static_cast valid.
PhysicMaterial* ResolvePhysicMaterial(const PhysicMaterialReference& reference)
{
    if (reference.instanceId == 0)
        return nullptr;
    Object* object = ResolveInstanceId(reference.instanceId);
    if (!object || !IsDerivedFrom(object->GetClassId(), PhysicMaterial::kClassId))
        return nullptr;
    return static_cast<PhysicMaterial*>(object);
}

// The scene argument is not used: ReleaseResources releases from GetMainScene. Each description is
// read before the release, because the handle is gone afterwards.
void SaveAndReleaseAllPhysicMaterials(PhysicsScene&)
{
    std::vector<SavedDesc>& saved = SavedDescs();
    saved.clear();
    for (PhysicMaterial* material : LiveMaterials())
    {
        if (!IsLiveKitHandle(material->m_KitMaterial))
            continue;
        SavedDesc entry{material, {}};
        material->m_KitMaterial.saveToDesc(entry.desc);
        saved.push_back(entry);
        material->ReleaseResources();
    }
}

// Swapping empties the shared list for the next rebuild. Each material is first made from its
// saved description, then ApplyToKit loads the current fields over it. ApplyToKit looks up the
// main scene itself, so the fields are applied only if that is live by then.
void RecreateAllPhysicMaterials(PhysicsScene& scene)
{
    std::vector<SavedDesc> saved;
    saved.swap(SavedDescs());
    for (const SavedDesc& entry : saved)
    {
        PhysicMaterial& material = *entry.material;
        material.m_KitMaterial = scene.createMaterial(entry.desc);
        material.m_MaterialIndex = material.m_KitMaterial.isNull() ? -1 : material.m_KitMaterial.getMaterialIndex();
        material.ApplyToKit();
    }
}

ClassBinding GetPhysicMaterialClassBinding()
{
    return BindClass<PhysicMaterial>(&InitializePhysicMaterialClass, nullptr, &CleanupPhysicMaterialClass);
}

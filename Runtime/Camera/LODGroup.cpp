/*
 * Ties a LOD group to its manager entry and to the scene nodes of its renderers. Register gets the
 * group into LODGroupManager, then claims the listed renderers and stamps an index and a level
 * mask on their nodes; Unregister undoes both. m_ManagerIndex carries the state: -1 is
 * unregistered, 0 is registered but disabled, without a manager entry, and above 0 is the entry's
 * index. m_Registered records the claimed renderers, and releasing them goes by that list.
 * Transform changes only update the manager's entry.
 */
#include "Runtime/Camera/LODGroup.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/RendererScene.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr uint32_t kMetaReferencePoint = 0x200000;
constexpr uint32_t kMetaHidden = 0x1;

// The change bits travel in the low 32 bits of the message value; OnTransformChanged tests them
// for a scale change.
void OnTransformChangedHandler(Object& receiver, int, MessageData& data)
{
    static_cast<LODGroup&>(receiver).OnTransformChanged(int(uint32_t(data.value)));
}

void InitializeLODGroupClass()
{
    RegisterMessageHandler(LODGroup::kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
    CreateLODGroupManager();
}

void CleanupLODGroupClass()
{
    DestroyLODGroupManager();
}

constexpr ClassBinding kLODGroupBinding = BindClass<LODGroup>(&InitializeLODGroupClass, nullptr, &CleanupLODGroupClass);

// A renderer with scene handle -1 has no node to stamp, so it is skipped; its link to the group is
// set by the caller regardless.
void StampNode(Renderer& renderer, int index, uint32_t bits)
{
    RendererScene* scene = GetRendererScene();
    if (scene != nullptr && renderer.GetSceneHandle() != -1)
        scene->SetNodeLOD(renderer.GetSceneHandle(), index, bits);
}
}  // namespace

const ClassBinding& GetLODGroupClassBinding()
{
    return kLODGroupBinding;
}

template <class TransferFunction>
void LODRenderer::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(renderer, "renderer");
}

template <class TransferFunction>
void LOD::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(screenRelativeHeight, "screenRelativeHeight");
    transfer.Transfer(renderers, "renderers");
}

LODGroup::~LODGroup()
{
    // A group destroyed without deactivation must not leave the manager an
    // entry pointing here, nor renderers a dangling back reference. Renderers
    // only tell their group they are going while the renderer scene is
    // installed; without it (shut-down) the list may name dead renderers and
    // is dropped untouched.
    if (GetRendererScene() == nullptr)
        m_Registered.Clear();
    Unregister();
}

// One template serves writing, reading, remapping and the type tree, so the four agree on names
// and order. Reordering or renaming a field here changes the layout of the saved data.
template <class TransferFunction>
void LODGroup::Transfer(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    transfer.Transfer(m_LocalReferencePoint, "m_LocalReferencePoint", kMetaReferencePoint);
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_ScreenRelativeTransitionHeight, "m_ScreenRelativeTransitionHeight");
    transfer.Transfer(m_LODs, "m_LODs");
    transfer.Transfer(m_Enabled, "m_Enabled", kMetaHidden);
}

VORNA_INSTANTIATE_TRANSFER(LODGroup);

void LODGroup::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void LODGroup::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void LODGroup::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void LODGroup::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void LODGroup::FinishLoad(int mode)
{
    Vorna::Component::FinishLoad(mode);
    // Loading may have replaced m_LODs, so the old registration is dropped before a new one is
    // made. This works because Unregister releases the renderers in m_Registered and does not
    // consult the new levels.
    Unregister();
    Vorna::GameObject* gameObject = GetGameObject();
    if (gameObject != nullptr && gameObject->IsActive())
        Register();
}

void LODGroup::CheckConsistency()
{
    Vorna::Component::CheckConsistency();
    // Surplus levels are cut from the end, so the first ones survive.
    if (m_LODs.size() > size_t(kMaximumLODLevels))
        m_LODs.resize(size_t(kMaximumLODLevels));
}

void LODGroup::Reset()
{
    Vorna::Component::Reset();
    m_LocalReferencePoint = Vector3f(0.0f, 0.0f, 0.0f);
    m_Size = 1.0f;
    m_ScreenRelativeTransitionHeight = 0.0f;
    m_LODs.clear();
}

void LODGroup::ContextualReset()
{
    Vorna::Component::ContextualReset();
    // Appends three levels without renderers to whatever the base call left in m_LODs, in falling
    // order of height.
    for (float height : {0.6f, 0.3f, 0.1f})
    {
        LOD lod;
        lod.screenRelativeHeight = height;
        m_LODs.push_back(lod);
    }
}

void LODGroup::Deactivate(int mode)
{
    Vorna::Component::Deactivate(mode);
    Unregister();
}

uint32_t LODGroup::GetSupportedMessages()
{
    return kSupportsTransformChanged;
}

Vector3f LODGroup::WorldReferencePoint()
{
    Vorna::GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    return transform ? transform->TransformPoint(m_LocalReferencePoint) : m_LocalReferencePoint;
}

// Uses the largest axis by magnitude, so mirroring does not matter: a lossy scale of (1, -3, 2)
// gives 3, and with m_Size 2 the manager receives a world size of 6.
float LODGroup::GetWorldSizeScale()
{
    Vorna::GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    if (transform == nullptr)
        return 1.0f;
    const Vector3f scale = transform->GetLossyScale();
    return std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
}

void LODGroup::Register()
{
    LODGroupManager* manager = GetLODGroupManager();
    if (manager == nullptr)
        return;
    // RegisterRenderers stamps m_ManagerIndex as it stands, so the index has to be in place before
    // that call: from AddLODGroup for an enabled group, or 0 for a disabled one. Without a manager
    // the group claims no renderers at all.
    if (m_Enabled)
        manager->AddLODGroup(*this, WorldReferencePoint(), GetWorldSizeScale() * m_Size);
    else
        m_ManagerIndex = 0;
    RegisterRenderers();
}

void LODGroup::RegisterRenderers()
{
    for (size_t level = 0; level < m_LODs.size(); ++level)
    {
        // Level 0 has bit 1, level 3 has bit 8. From level 32 on there is no bit left, and
        // shifting that far would be undefined.
        const uint32_t bit = level < 32 ? 1u << level : 0u;
        for (const LODRenderer& reference : m_LODs[level].renderers)
        {
            Renderer* renderer = reference.renderer.Dereference();
            if (renderer == nullptr)
                continue;
            LODGroup* owner = renderer->GetLODGroup();
            if (owner == nullptr)
            {
                renderer->SetLODGroup(this);
                StampNode(*renderer, m_ManagerIndex, bit);
                m_Registered.PushBack(renderer);
            }
            else if (owner != this)
            {
                // The first group to claim a renderer keeps it. This one neither stamps it nor
                // records it, so unregistering here leaves the other group's claim alone.
                LogWarning(std::string("Renderer '") + renderer->GetName() +
                               "' is registered with more than one LODGroup ('" + GetName() + "' and '" +
                               owner->GetName() + "').",
                           renderer->GetInstanceId());
            }
            else
            {
                // Reached when the same renderer is listed again in this group; it is already in
                // m_Registered and is not added twice. For a renderer on levels 0, 1 and 2 the
                // full mask is 7: at level 1 it is cut with (2 << 1) - 1 = 3 to give 3, and at
                // level 2 with 7 to give 7.
                int index = 0;
                uint32_t bits = 0;
                GetLODGroupIndexAndMask(*renderer, index, bits);
                (void)index;
                // Only the levels stamped so far count: the ones after this
                // one are ORed in when their turn comes.
                StampNode(*renderer, m_ManagerIndex, bits & ((bit << 1) - 1u));
            }
        }
    }
}

void LODGroup::Unregister()
{
    // Makes repeated calls harmless, as when Deactivate is followed by the destructor.
    if (m_ManagerIndex == -1)
        return;
    ClearRenderers();
    // A disabled group has index 0 and no manager entry, so only its renderers need releasing.
    if (m_ManagerIndex != 0)
    {
        if (LODGroupManager* manager = GetLODGroupManager())
            manager->RemoveLODGroup(*this);
    }
    m_ManagerIndex = -1;
}

void LODGroup::ClearRenderers()
{
    for (Renderer* renderer : m_Registered)
    {
        renderer->SetLODGroup(nullptr);
        StampNode(*renderer, 0, 0);
    }
    m_Registered.Clear();
}

// Stores the index and restamps the renderers already claimed, so their nodes follow the group to
// its new index. The index is kept even without a renderer scene.
void LODGroup::SetLODGroupIndex(int index)
{
    m_ManagerIndex = index;
    RendererScene* scene = GetRendererScene();
    if (scene == nullptr)
        return;
    for (Renderer* renderer : m_Registered)
    {
        if (renderer->GetSceneHandle() == -1)
            continue;
        int ignored = 0;
        uint32_t bits = 0;
        GetLODGroupIndexAndMask(*renderer, ignored, bits);
        scene->SetNodeLOD(renderer->GetSceneHandle(), index, bits);
    }
}

void LODGroup::RemoveRenderer(Renderer& renderer)
{
    for (size_t i = 0; i < m_Registered.size(); ++i)
    {
        if (m_Registered[i] != &renderer)
            continue;
        // Fills the gap with the last entry, so order is not kept: removing A from A, B, C leaves
        // C, B. One removal is enough because a renderer is recorded once.
        m_Registered[i] = m_Registered[m_Registered.size() - 1];
        m_Registered.PopBack();
        return;
    }
}

// Builds the mask from m_LODs by instance id, so no reference has to be resolved. A renderer on
// levels 0 and 2 gets 1 + 4 = 5, one that is not listed gets 0, and a repeat within a level adds
// nothing.
void LODGroup::GetLODGroupIndexAndMask(const Renderer& renderer, int& outIndex, uint32_t& outMask) const
{
    outIndex = m_ManagerIndex;
    outMask = 0;
    const int32_t id = renderer.GetInstanceId();
    for (size_t level = 0; level < m_LODs.size() && level < 32; ++level)
        for (const LODRenderer& reference : m_LODs[level].renderers)
            if (reference.renderer.GetInstanceId() == id)
            {
                outMask |= 1u << level;
                break;
            }
}

void LODGroup::OnTransformChanged(int changeBits)
{
    // Covers both -1 and 0, the two states without a manager entry to update.
    if (m_ManagerIndex <= 0)
        return;
    LODGroupManager* manager = GetLODGroupManager();
    if (manager == nullptr)
        return;
    // A scale change alters the world size as well as the reference point, so both are sent again;
    // other changes only move the point.
    if (changeBits & kScaleChanged)
        manager->UpdateLODGroupData(m_ManagerIndex, *this, WorldReferencePoint(), GetWorldSizeScale() * m_Size);
    else
        manager->SetReferencePoint(m_ManagerIndex, WorldReferencePoint());
}

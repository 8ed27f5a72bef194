/*
 * Mirrors a component's colour, size, position and layer into a record held by the halo manager.
 * AddToManager obtains the handle and UpdateHalo pushes the current values under it, again
 * whenever the transform changes. A handle of 0 means there is no record, and UpdateHalo then does
 * nothing. The colour and size setters touch only the members, so UpdateHalo must follow before
 * the change is drawn.
 */
#include "Runtime/Camera/Halo.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr uint32_t kMetaAnimatable = 0x800;
constexpr int kHaloColorVersion = 2;

/// The colour as the halo stores it: one packed word, r lowest, version 2.
struct HaloColor
{
    ColorRGBA32 color;
};

void OnTransformChangedHandler(Object& receiver, int, MessageData&)
{
    static_cast<Halo&>(receiver).UpdateHalo();
}

void InitializeHaloClass()
{
    RegisterMessageHandler(Halo::kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
}

constexpr ClassBinding kHaloBinding = BindClass<Halo>(&InitializeHaloClass);
}  // namespace

template <>
struct SerializeTraits<HaloColor> : SerializeValueStructTraitsBase<HaloColor, 4>
{
    static const char* TypeName() { return "ColorRGBA"; }
    template <class TransferFunction>
    static void Transfer(HaloColor& value, TransferFunction& transfer)
    {
        transfer.SetVersion(kHaloColorVersion);
        // The word is a copy, put back only when reading, so other passes leave the colour
        // untouched.
        uint32_t word = value.color.GetUInt32();
        transfer.Transfer(word, "rgba");
        if constexpr (TransferFunction::kIsReading)
            value.color = ColorRGBA32::FromUInt32(word);
    }
};

const ClassBinding& GetHaloClassBinding()
{
    return kHaloBinding;
}

Halo::~Halo() = default;

void Halo::Reset()
{
    Behaviour::Reset();
    m_Color = ColorRGBA32(128, 128, 128, 255);
    m_Size = 5.0f;
}

template <class TransferFunction>
void Halo::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    HaloColor color{m_Color};
    transfer.Transfer(color, "m_Color", kMetaAnimatable);
    if constexpr (TransferFunction::kIsReading)
        m_Color = color.color;
    transfer.Transfer(m_Size, "m_Size", kMetaAnimatable);
}

void Halo::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void Halo::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void Halo::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void Halo::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void Halo::FinishLoad(int mode)
{
    Behaviour::FinishLoad(mode);
    // Unless bit 0 of mode is set, freshly loaded values are pushed to a record that already
    // exists.
    if ((mode & 1) == 0)
        UpdateHalo();
}

void Halo::AddToManager()
{
    HaloManager* manager = GetHaloManager();
    if (manager == nullptr)
        return;
    m_Handle = manager->AddHalo();
    // Must follow the handle assignment: UpdateHalo returns early on 0, and the new record would
    // keep its defaults.
    UpdateHalo();
}

void Halo::RemoveFromManager()
{
    if (HaloManager* manager = GetHaloManager())
        manager->RemoveHalo(m_Handle);
    // Cleared even without a manager, so later updates stop early. Removing handle 0 matches
    // nothing, since AddHalo starts at 1.
    m_Handle = 0;
}

void Halo::UpdateHalo()
{
    HaloManager* manager = GetHaloManager();
    Vorna::GameObject* gameObject = GetGameObject();
    if (m_Handle == 0 || manager == nullptr || gameObject == nullptr)
        return;
    Transform* transform = gameObject->GetTransform();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    // The layer becomes a single bit for the test against the camera's culling mask: layer 5 gives
    // 32.
    manager->UpdateHalo(m_Handle, position, m_Color, m_Size, 1u << gameObject->GetLayer());
}

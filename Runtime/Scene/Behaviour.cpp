#include "Runtime/Scene/Behaviour.h"

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/BehaviourTransfer.h"

namespace
{
bool GameObjectIsActive(Behaviour& behaviour)
{
    Vorna::GameObject* gameObject = behaviour.GetGameObject();
    return gameObject && gameObject->IsActive();
}

// Written out rather than BindClass<Behaviour>(): the class is abstract, so
// there is no factory to take the address of.
constexpr ClassBinding kBehaviourBinding{Behaviour::kClassId,        Behaviour::kClassName,       int(sizeof(Behaviour)),
                                         nullptr,                    InitializeBehaviourManagers, nullptr,
                                         CleanupBehaviourManagers};
}  // namespace

// The subclass's nodes have already unlinked themselves by now; a
// registered subclass that kept its membership elsewhere must leave it in
// its own destructor.
Behaviour::~Behaviour() = default;

void Behaviour::FinishLoad(int mode)
{
    Component::FinishLoad(mode);
    UpdateEnabledState(GameObjectIsActive(*this));
}

void Behaviour::Deactivate(int mode)
{
    Component::Deactivate(mode);
    UpdateEnabledState(false);
}

void Behaviour::Update() {}
void Behaviour::FixedUpdate() {}
void Behaviour::LateUpdate() {}

void Behaviour::SetEnabled(bool value)
{
    if (GetEnabled() == value)
        return;
    m_Enabled = value ? 1 : 0;
    UpdateEnabledState(GameObjectIsActive(*this));
}

void Behaviour::UpdateEnabledState(bool active)
{
    const bool shouldBeRegistered = active && m_Enabled != 0;
    if (shouldBeRegistered == (m_Registered != 0))
        return;
    m_Registered = shouldBeRegistered ? 1 : 0;
    if (shouldBeRegistered)
        AddToManager();
    else
        RemoveFromManager();
}

void Behaviour::TransferWrite(BinaryWriteTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}

void Behaviour::TransferRead(BinaryReadTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}

void Behaviour::TransferRemap(PPtrRemapTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}

void Behaviour::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}

const ClassBinding& GetBehaviourClassBinding()
{
    return kBehaviourBinding;
}

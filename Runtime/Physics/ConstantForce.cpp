/*
 * Passes four stored vectors to the Rigidbody on the same game object once per fixed step.
 * AddToManager links m_FixedUpdateNode into the fixed-update list, whose run calls FixedUpdate;
 * RemoveFromManager and the destructor take the node out again. The vectors come from Reset or
 * from a load, and no result of a step is kept here, so each step starts from the fields as they
 * stand.
 */
#include "Runtime/Physics/ConstantForce.h"

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

ConstantForce::ConstantForce(int memoryLabel) : Behaviour(memoryLabel) {}

ConstantForce::~ConstantForce()
{
    // The node is a member that holds this object, so it must leave the list before its memory
    // goes. RemoveFromManager may have unlinked it already.
    BaseBehaviourManager::RemoveBehaviour(m_FixedUpdateNode);
}

void ConstantForce::Reset()
{
    Behaviour::Reset();
    m_Force = m_RelativeForce = m_Torque = m_RelativeTorque = Vector3f(0, 0, 0);
}

template <class TransferFunction>
void ConstantForce::Transfer(TransferFunction& transfer)
{
    // The base fields come first, and the order of calls is the binary layout for reading and
    // writing alike.
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_Force, "m_Force", kMetaVectorOnOneLine);
    transfer.Transfer(m_RelativeForce, "m_RelativeForce", kMetaVectorOnOneLine);
    transfer.Transfer(m_Torque, "m_Torque", kMetaVectorOnOneLine);
    transfer.Transfer(m_RelativeTorque, "m_RelativeTorque", kMetaVectorOnOneLine);
}

VORNA_INSTANTIATE_TRANSFER(ConstantForce);

void ConstantForce::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void ConstantForce::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void ConstantForce::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void ConstantForce::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void ConstantForce::AddToManager()
{
    if (BaseBehaviourManager* manager = GetFixedBehaviourManager())
        manager->AddBehaviour(m_FixedUpdateNode, kExecutionOrder);
}

void ConstantForce::RemoveFromManager()
{
    BaseBehaviourManager::RemoveBehaviour(m_FixedUpdateNode);
}

void ConstantForce::FixedUpdate()
{
    Vorna::GameObject* gameObject = GetGameObject();
    // Looked up anew each step, so a body added or removed later counts from the next step on.
    auto* body = gameObject ? static_cast<Rigidbody*>(Vorna::QueryComponentImplementation(*gameObject,
                                                                                          Rigidbody::kClassId))
                            : nullptr;
    if (!body)
    {
        LogError(kConstantForceNeedsRigidbody, GetInstanceId());
        return;
    }
    // Zero vectors are sent like any other: each call wakes the body.
    constexpr int kMode = int(PhysicsKit::kForceModeForce);
    body->AddForce(m_Force, kMode);
    body->AddRelativeForce(m_RelativeForce, kMode);
    body->AddTorque(m_Torque, kMode);
    body->AddRelativeTorque(m_RelativeTorque, kMode);
}

ClassBinding GetConstantForceClassBinding()
{
    return BindClass<ConstantForce>();
}

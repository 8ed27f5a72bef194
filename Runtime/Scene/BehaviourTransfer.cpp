#include "Runtime/Scene/BehaviourTransfer.h"

#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// The meta flags "m_Enabled" carries in type trees.
constexpr uint32_t kMetaEnabledFlag = 0x101;
}  // namespace

template <class TransferFunction>
void TransferBehaviour(Behaviour& behaviour, TransferFunction& transfer)
{
    TransferComponent(behaviour, transfer);
    transfer.Transfer(behaviour.EnabledField(), "m_Enabled", kMetaEnabledFlag);
    // The flag is 0 or 1 everywhere else; a damaged byte must not become a
    // third state that SetEnabled can never leave.
    if constexpr (TransferFunction::kIsReading)
        behaviour.EnabledField() = behaviour.EnabledField() != 0 ? 1 : 0;
    transfer.Align();
}

template void TransferBehaviour(Behaviour&, BinaryWriteTransfer&);
template void TransferBehaviour(Behaviour&, BinaryReadTransfer&);
template void TransferBehaviour(Behaviour&, PPtrRemapTransfer&);
template void TransferBehaviour(Behaviour&, TypeTreeBuildTransfer&);

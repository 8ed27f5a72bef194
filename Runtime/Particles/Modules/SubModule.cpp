#include "Runtime/Particles/Modules/SubModule.h"

#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void SubModule::Transfer(TransferFunction& transfer)
{
    static const char* const kNames[kKindCount][kEmittersPerKind] = {
        {"subEmitterBirth", "subEmitterBirth1"},
        {"subEmitterCollision", "subEmitterCollision1"},
        {"subEmitterDeath", "subEmitterDeath1"},
    };
    TransferEnabled(transfer);
    for (int kind = 0; kind < kKindCount; ++kind)
        for (int i = 0; i < kEmittersPerKind; ++i)
            transfer.Transfer(m_SubEmitters[kind][i], kNames[kind][i]);
}

VORNA_INSTANTIATE_TRANSFER(SubModule);

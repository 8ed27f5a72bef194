/*
 * Serializes the asset list through one templated Transfer, which each of the four virtual
 * functions calls with its own transfer type. Reading, writing, remapping and the type tree
 * therefore see the same fields in the same order, the base class's part first.
 */
#include "Runtime/Player/PreloadData.h"

#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void PreloadData::Transfer(TransferFunction& transfer)
{
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Assets, "m_Assets");
}

VORNA_INSTANTIATE_TRANSFER(PreloadData);

void PreloadData::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void PreloadData::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void PreloadData::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void PreloadData::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

namespace
{
constexpr ClassBinding kPreloadDataBinding = BindClass<PreloadData>();
}

const ClassBinding& GetPreloadDataClassBinding()
{
    return kPreloadDataBinding;
}

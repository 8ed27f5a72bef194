/*
 * Runs one Transfer body for writing, reading, remapping and type-tree building, so all four walks
 * visit the same fields in the same order.
 */
#include "Tools/Serialize/ResourceImageAsset.h"

#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void ResourceImageAsset::Transfer(TransferFunction& transfer)
{
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Width, "m_Width");
    // The image is chosen right before m_Pixels, the array it applies to; if constexpr keeps the
    // call out of walks whose transfer may lack it.
    if constexpr (TransferFunction::kIsWriting)
    {
        if (m_InImage)
            transfer.SelectResourceImage(kResourceImageRegular);
    }
    if constexpr (TransferFunction::kIsReading)
        transfer.GetCachedReader().SelectResourceImage(kResourceImageRegular);
    transfer.Transfer(m_Pixels, "m_Pixels");
    transfer.Align();
}
void ResourceImageAsset::TransferWrite(BinaryWriteTransfer& t) { Transfer(t); }
void ResourceImageAsset::TransferRead(BinaryReadTransfer& t) { Transfer(t); }
void ResourceImageAsset::TransferRemap(PPtrRemapTransfer& t) { Transfer(t); }
void ResourceImageAsset::TransferTypeTree(TypeTreeBuildTransfer& t) { Transfer(t); }

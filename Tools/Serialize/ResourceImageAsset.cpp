#include "Tools/Serialize/ResourceImageAsset.h"

#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Tools/Serialize/SerializedFileWriter.h"

template <class TransferFunction>
void ResourceImageAsset::Transfer(TransferFunction& transfer)
{
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Width, "m_Width");
    if constexpr (TransferFunction::kIsWriting)
    {
        if (ResourceImageBuilder* image = m_InImage ? GetWritingResourceImage(kResourceImageRegular) : nullptr)
        {
            uint32_t count = uint32_t(m_Pixels.size());
            uint32_t offset = image->Append(m_Pixels.data(), m_Pixels.size());
            transfer.Transfer(count, "size");
            transfer.Transfer(offset, "offset");
            return;
        }
    }
    if constexpr (TransferFunction::kIsReading)
    {
        CacheBlockReader& reader = transfer.GetCachedReader();
        if (const ResourceImage* image = reader.GetResourceImage(kResourceImageRegular))
            reader.SetActiveResourceImage(image);
    }
    transfer.Transfer(m_Pixels, "m_Pixels");
    transfer.Align();
}
void ResourceImageAsset::TransferWrite(BinaryWriteTransfer& t) { Transfer(t); }
void ResourceImageAsset::TransferRead(BinaryReadTransfer& t) { Transfer(t); }
void ResourceImageAsset::TransferRemap(PPtrRemapTransfer& t) { Transfer(t); }
void ResourceImageAsset::TransferTypeTree(TypeTreeBuildTransfer& t) { Transfer(t); }

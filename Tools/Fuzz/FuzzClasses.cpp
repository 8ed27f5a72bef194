#include "Tools/Fuzz/FuzzClasses.h"

#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/ObjectTransfers.h"
#include "Runtime/Serialize/TagManager.h"
#include "Runtime/Serialize/TransferInstantiation.h"
#include "Tools/Serialize/SerializedFileWriter.h"

template <class TransferFunction>
void FuzzImage::Transfer(TransferFunction& transfer)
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
void FuzzImage::TransferWrite(BinaryWriteTransfer& t) { Transfer(t); }
void FuzzImage::TransferRead(BinaryReadTransfer& t) { Transfer(t); }
void FuzzImage::TransferRemap(PPtrRemapTransfer& t) { Transfer(t); }
void FuzzImage::TransferTypeTree(TypeTreeBuildTransfer& t) { Transfer(t); }

void InitializeFuzzClasses()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.push_back(BindClass<FuzzImage>());
        return all;
    }();
    CreateObjectRegistryTables(32);
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    CallClassInitializers();
    CreateTagsAndLayers();
    RegisterCoreClassTransfers();
}

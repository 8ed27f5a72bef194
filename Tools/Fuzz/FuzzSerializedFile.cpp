// Opens arbitrary bytes as a serialized file in memory and reads every
// object it lists. Nothing may crash or read outside the input.
//
// An input whose first byte's low two bits are not both 0 is a patch: the rest is
// XORed over a file the writer made (a TagManager and a named asset), so
// that generated inputs get past the header checks into the metadata and
// the object walks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tools/Fuzz/FuzzClasses.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
int SilenceConsole(int, const char*, va_list)
{
    return 0;
}

const std::vector<uint8_t>& Seed()
{
    static const std::vector<uint8_t> seed = [] {
        InitializeFuzzClasses();
        SetConsolePrintHook(&SilenceConsole);
        Object* tags = CreateObjectFromCode(TagManager::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        SerializedFileWriter writer;
        writer.AddObject(*tags, 1);
        std::vector<uint8_t> bytes;
        (void)writer.WriteToMemory({}, bytes);
        return bytes;
    }();
    return seed;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t>& seed = Seed();
    if (size > 0 && (data[0] & 3) != 0)
    {
        bytes = seed;
        for (size_t i = 1; i < size && i - 1 < bytes.size(); ++i)
            bytes[i - 1] ^= data[i];
        if (size > 1 && data[1] < bytes.size())
            bytes.resize(bytes.size() - data[1]);  // truncations too
    }
    else
        bytes.assign(data, data + size);

    std::vector<const uint8_t*> blocks;
    constexpr size_t kBlock = MemoryCacherReadBlocks::kSerializedFileBlockSize;
    for (size_t at = 0; at < bytes.size(); at += kBlock)
        blocks.push_back(bytes.data() + at);
    if (blocks.empty())
        blocks.push_back(bytes.data());
    SerializedFile file;
    if (!file.InitializeMemoryBlocks(blocks.data(), bytes.size(), 0, 0))
        return 0;
    for (const SerializedObjectEntry& entry : file.GetObjectTable())
    {
        Object* object = nullptr;
        file.ReadObject(entry.localId, 0, kCreateObjectDefault, true, nullptr, object);
        if (object)
            DestroySingleObject(object);
    }
    ResetTagsAndLayers();
    return 0;
}

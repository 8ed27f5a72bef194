// Opens arbitrary bytes as a serialized file and reads every object it
// lists. Nothing may crash or read outside the input.
//
// An input whose first byte's low two bits are both 0 is a whole file, read
// from memory. Any other input is a patch over one of the files the writer
// made (GetFuzzBaseFiles: the tags, a GameObject/Transform hierarchy, a file
// with external references, the hierarchy with type trees and an older
// transform layout, image assets backed by a ".res" companion, mesh filters
// and mesh renderers, a particle system with all sixteen modules on), so that generated inputs get past the header checks
// into the metadata and the object walks: byte 0's bits 2 and up pick the file, byte 1 cuts that many
// bytes off its end, and the rest is XORed over the file and then over its
// companion. A file with a companion is read from a memory file by path, as
// the persistent manager reads one from disk, with the companion in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/FileCacherRead.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tools/Fuzz/FuzzClasses.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::SilenceConsole;

const std::vector<FuzzBaseFile>& Bases()
{
    static const std::vector<FuzzBaseFile>& bases = [&]() -> const std::vector<FuzzBaseFile>& {
        InitializeFuzzClasses();
        SetConsolePrintHook(&SilenceConsole);
        return GetFuzzBaseFiles();
    }();
    return bases;
}

/// The memory file that files with a companion are read from.
const std::string& MemoryFilePath()
{
    static const std::string path = [] {
        const int fd = memfd_create("fuzz_serialized_file", MFD_CLOEXEC);
        if (fd < 0)
            std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

void WriteMemoryFile(const std::vector<uint8_t>& bytes)
{
    const int fd = std::atoi(MemoryFilePath().c_str() + std::strlen("/proc/self/fd/"));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        std::abort();
}

void ReadEveryObject(SerializedFile& file)
{
    for (const SerializedObjectEntry& entry : file.GetObjectTable())
    {
        Object* object = nullptr;
        file.ReadObject(entry.localId, 0, kCreateObjectDefault, true, nullptr, object);
        if (object)
            DestroySingleObject(object);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<FuzzBaseFile>& bases = Bases();
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> image;
    bool withImage = false;
    if (size > 0 && (data[0] & 3) != 0)
    {
        const FuzzBaseFile& base = bases[size_t(data[0] >> 2) % bases.size()];
        bytes = base.file;
        image = base.image;
        withImage = !base.image.empty();
        for (size_t i = 2; i < size; ++i)
        {
            const size_t at = i - 2;
            if (at < bytes.size())
                bytes[at] ^= data[i];
            else if (at - bytes.size() < image.size())
                image[at - bytes.size()] ^= data[i];
        }
        if (size > 1 && data[1] < bytes.size())
            bytes.resize(bytes.size() - data[1]);  // truncations too
    }
    else
        bytes.assign(data, data + size);

    if (withImage)
    {
        WriteMemoryFile(bytes);
        ResourceImage regular;
        regular.data = image.data();
        regular.size = image.size();
        const ResourceImage* images[kResourceImageCount] = {nullptr, &regular, nullptr};
        SerializedFile file;
        if (file.InitializeRead(MemoryFilePath(), images, FileCacherRead::kSerializedFileBlockSize, 4, 0))
            ReadEveryObject(file);
    }
    else
    {
        std::vector<const uint8_t*> blocks;
        constexpr size_t kBlock = MemoryCacherReadBlocks::kSerializedFileBlockSize;
        for (size_t at = 0; at < bytes.size(); at += kBlock)
            blocks.push_back(bytes.data() + at);
        if (blocks.empty())
            blocks.push_back(bytes.data());
        SerializedFile file;
        if (file.InitializeMemoryBlocks(blocks.data(), bytes.size(), 0, 0))
            ReadEveryObject(file);
    }
    ResetTagsAndLayers();
    return 0;
}

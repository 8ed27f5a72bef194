/*
 * Implements the shared pieces of the serialized-file tests. The fixture starts an object model
 * with the engine's bindings plus the two test classes before a test and stops it afterwards, so
 * objects made by New live within one test. Around it stand a table-driven reference converter, an
 * opener that feeds a SerializedFile from memory blocks, and a runner that collects the output of
 * the inspector process.
 */
#include "Tests/Runtime/Serialize/SerializedFile/SerializedFileTestSupport.h"

#include <cstdio>
#include <sys/wait.h>

#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/ScratchFolder.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/EventList.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Tools/Serialize/SerializedFileWriter.h"

// The order of these calls is the stored layout, shared by the four overrides below. Align pads
// the one-byte flag to four, so an asset with empty strings takes 28 bytes; tests depend on that
// number.
template <class TransferFunction>
void FileTestAsset::Transfer(TransferFunction& transfer)
{
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Flag, "m_Flag");
    transfer.Align();
    transfer.Transfer(m_Scale, "m_Scale");
    transfer.Transfer(m_Other, "m_Other");
}
void FileTestAsset::TransferWrite(BinaryWriteTransfer& t) { Transfer(t); }
void FileTestAsset::TransferRead(BinaryReadTransfer& t) { Transfer(t); }
void FileTestAsset::TransferRemap(PPtrRemapTransfer& t) { Transfer(t); }
void FileTestAsset::TransferTypeTree(TypeTreeBuildTransfer& t) { Transfer(t); }


namespace
{
std::span<const ClassBinding> TestBindings()
{
    // Static because the returned span only points at the vector, which must outlive the call.
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.push_back(BindClass<FileTestAsset>());
        all.push_back(BindClass<FileTestImage>());
        return all;
    }();
    return bindings;
}
}  // namespace

void SerializedFileTest::SetUp()
{
    StartTestObjectModel(TestBindings());
}

void SerializedFileTest::TearDown()
{
    StopTestObjectModel();
}

Object* SerializedFileTest::CreateObjectFromCodeForTest(int classId)
{
    return CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
}

SerializedReference FileTestConverter::InstanceIdToSerialized(int32_t instanceId)
{
    // A linear search in key order: if two references share an instance id, the lowest file id,
    // then path id, wins. An unknown id gives a default reference.
    for (const auto& [key, id] : m_Ids)
        if (id == instanceId)
            return {key.first, key.second};
    return {};
}

int32_t FileTestConverter::SerializedToInstanceId(SerializedReference reference)
{
    auto found = m_Ids.find({reference.fileId, reference.pathId});
    return found == m_Ids.end() ? 0 : found->second;
}

std::unique_ptr<MemoryFile> OpenInMemory(const std::vector<uint8_t>& bytes, uint32_t options)
{
    auto memory = std::make_unique<MemoryFile>();
    memory->bytes = bytes;
    // An exact-size copy, so that ASan catches any read past the end.
    constexpr size_t kBlock = MemoryCacherReadBlocks::kSerializedFileBlockSize;
    // One pointer per block start: 250000 bytes give starts at 0, 102400 and 204800. The pointers
    // refer to memory->bytes, which must not be resized while the file is in use.
    for (size_t at = 0; at < memory->bytes.size(); at += kBlock)
        memory->blocks.push_back(memory->bytes.data() + at);
    if (memory->blocks.empty())
        memory->blocks.push_back(memory->bytes.data());
    memory->opened = memory->file.InitializeMemoryBlocks(memory->blocks.data(), memory->bytes.size(), 0, options);
    return memory;
}

ProcessResult RunInspect(const std::string& arguments, const ScratchFolder& folder)
{
    const std::string errPath = folder.Join("stderr.txt");
    const std::string command = std::string(VORNA_INSPECT_PATH) + " " + arguments + " 2>" + errPath;
    ProcessResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    // Drains stdout before pclose, so that a long output cannot leave the process blocked on a
    // full pipe. The stderr file is read after pclose, when the process has finished writing it.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* err = fopen(errPath.c_str(), "rb"))
    {
        while ((n = fread(buffer, 1, sizeof buffer, err)) > 0)
            result.err.append(buffer, n);
        fclose(err);
    }
    return result;
}


#pragma once
// Classes and helpers for the serialized-file tests: a fresh object model
// with two test classes registered (an asset with a reference and an image
// asset whose pixels may live in a resource image), and openers over bytes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Serialize/Transfer/ReferenceConversion.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Tools/Serialize/ResourceImageAsset.h"

/// A text asset with a reference to another object.
class FileTestAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(TextAsset, 49)
public:
    explicit FileTestAsset(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void TransferWrite(BinaryWriteTransfer& t) override;
    void TransferRead(BinaryReadTransfer& t) override;
    void TransferRemap(PPtrRemapTransfer& t) override;
    void TransferTypeTree(TypeTreeBuildTransfer& t) override;
    /// As a script behaviour answers, when a test asks for it.
    bool HasInstanceLayout() const override { return s_InstanceLayout; }
    static inline bool s_InstanceLayout = false;

    std::string m_Text;
    int32_t m_Value = 0;
    bool m_Flag = false;
    float m_Scale = 0;
    PPtr<NamedObject> m_Other;
};

/// The tools' image asset: pixels in the ".res" companion when m_InImage is set.
using FileTestImage = ResourceImageAsset;

class SerializedFileTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    template <class T>
    T* New()
    {
        return static_cast<T*>(CreateObjectFromCodeForTest(T::kClassId));
    }
    static Object* CreateObjectFromCodeForTest(int classId);
};

/// (file id, path id) <-> instance id by table, both ways.
class FileTestConverter : public PersistentReferenceConverter
{
public:
    void Add(SerializedReference reference, int32_t instanceId) { m_Ids[{reference.fileId, reference.pathId}] = instanceId; }
    SerializedReference InstanceIdToSerialized(int32_t instanceId) override;
    int32_t SerializedToInstanceId(SerializedReference reference) override;

private:
    std::map<std::pair<int32_t, int32_t>, int32_t> m_Ids;
};

/// A serialized file opened over a copy of bytes, in 102400-byte blocks.
struct MemoryFile
{
    std::vector<uint8_t> bytes;
    std::vector<const uint8_t*> blocks;
    SerializedFile file;
    bool opened = false;
};
std::unique_ptr<MemoryFile> OpenInMemory(const std::vector<uint8_t>& bytes, uint32_t options = 0);

class ScratchFolder;

/// stdout, stderr and exit code of one run of the built vorna-inspect.
struct ProcessResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};
/// Runs vorna-inspect with the arguments; stderr goes through a file in folder.
ProcessResult RunInspect(const std::string& arguments, const ScratchFolder& folder);

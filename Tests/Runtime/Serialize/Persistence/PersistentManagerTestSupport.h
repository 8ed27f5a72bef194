#pragma once
// A fresh object model with probe classes whose load hooks are recorded, a
// persistent manager over a scratch data folder, and writers of small files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

/// One call of a probe's load hook.
struct LoadHookCall
{
    int32_t instanceId;
    int mode;  // -1 for FinishLoadThreaded
};
/// Every hook call since the last ClearLoadHookCalls, in order. The hook
/// below runs after each one (null for none).
std::vector<LoadHookCall>& LoadHookCalls();
void ClearLoadHookCalls();
using LoadHookObserver = void (*)(Object& object, int mode);
void SetLoadHookObserver(LoadHookObserver observer);

/// An asset with a text and one reference (bucket 1 of the awake order).
class ProbeAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(TextAsset, 49)
public:
    explicit ProbeAsset(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void TransferWrite(BinaryWriteTransfer& t) override;
    void TransferRead(BinaryReadTransfer& t) override;
    void TransferRemap(PPtrRemapTransfer& t) override;
    void TransferTypeTree(TypeTreeBuildTransfer& t) override;
    void FinishLoad(int mode) override;
    void FinishLoadThreaded() override;

    std::string m_Text;
    PPtr<NamedObject> m_Other;
};

/// Components of the rigid-body (2), component (3) and script (6) buckets.
template <int ClassId>
class ProbeComponent : public Vorna::Component
{
public:
    static constexpr int kClassId = ClassId;
    static constexpr const char* kClassName =
        ClassId == 54 ? "Rigidbody" : ClassId == 114 ? "MonoBehaviour" : "MeshFilter";
    int GetClassIdVirtual() const override { return kClassId; }
    explicit ProbeComponent(int label) : Vorna::Component(label) {}
    void FinishLoad(int mode) override;
};
using ProbeRigidbody = ProbeComponent<54>;
using ProbeBehaviour = ProbeComponent<114>;
using ProbeMeshFilter = ProbeComponent<33>;

/// One object to write: its local id, class and (assets) text and reference.
struct FileObjectSpec
{
    int32_t localId;
    std::string text;
    int classId = ProbeAsset::kClassId;
    // The reference: (path, local id); an empty path means this file.
    std::string otherPath;
    int32_t otherLocalId = 0;
};

class PersistentManagerTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    PersistentManager& Manager() { return GetPersistentManager(); }
    /// Bytes of a file holding the objects (references to other files by
    /// path become externals).
    std::vector<uint8_t> MakeFileBytes(const std::vector<FileObjectSpec>& objects,
                                       const SerializedFileWriteOptions& options = {});
    /// Writes the file below the data folder (name relative to it) or at an
    /// absolute path; returns its absolute path.
    std::string WriteFile(const std::string& name, const std::vector<FileObjectSpec>& objects,
                          const SerializedFileWriteOptions& options = {});
    /// The object of (path, local id) through the object model.
    ProbeAsset* Resolve(const std::string& path, int32_t localId);
    int32_t IdOf(const std::string& path, int32_t localId)
    {
        return Manager().InstanceIDFromPathAndLocalID(path, localId);
    }

    ScratchFolder m_Data;
};

/// A file's bytes as 102,400-byte blocks for LoadFromMemory.
struct MemoryBlocks
{
    explicit MemoryBlocks(std::vector<uint8_t> fileBytes);
    std::vector<uint8_t> bytes;
    std::vector<const uint8_t*> blocks;
};

/*
 * Builds the setting for the persistent manager tests: probe classes that log their load hooks, a
 * manager over a scratch folder, and small serialized files made from specs. The probes call their
 * base class hook, then add to one shared call list and notify the optional observer. File making
 * creates real objects, links them by run-time id, lets the file writer turn those ids into file
 * references, and destroys the objects again. The fixture clears the shared list and observer
 * before each test, so hook counts start from zero.
 */
#include "Tests/Runtime/Serialize/Persistence/PersistentManagerTestSupport.h"

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
std::vector<LoadHookCall> s_Calls;
LoadHookObserver s_Observer = nullptr;

void Record(Object& object, int mode)
{
    // The call is stored before the observer runs, so an observer that looks at the list finds its
    // own call as the last entry.
    s_Calls.push_back({object.GetInstanceId(), mode});
    if (s_Observer)
        s_Observer(object, mode);
}

std::span<const ClassBinding> ProbeBindings()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        // The probes come after the engine's own classes and use engine class ids such as 49 and
        // 54.
        all.push_back(BindClass<ProbeAsset>());
        all.push_back(BindClass<ProbeRigidbody>());
        all.push_back(BindClass<ProbeBehaviour>());
        all.push_back(BindClass<ProbeMeshFilter>());
        return all;
    }();
    return bindings;
}
}  // namespace

std::vector<LoadHookCall>& LoadHookCalls()
{
    return s_Calls;
}

void ClearLoadHookCalls()
{
    s_Calls.clear();
}

void SetLoadHookObserver(LoadHookObserver observer)
{
    s_Observer = observer;
}

template <class TransferFunction>
void ProbeAsset::Transfer(TransferFunction& transfer)
{
    // The order here is the order of the fields in the stream. The reference comes last, so its
    // file index and local id are the final eight bytes of a written asset, which one test reads
    // back directly.
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_Other, "m_Other");
}
void ProbeAsset::TransferWrite(BinaryWriteTransfer& t) { Transfer(t); }
void ProbeAsset::TransferRead(BinaryReadTransfer& t) { Transfer(t); }
void ProbeAsset::TransferRemap(PPtrRemapTransfer& t) { Transfer(t); }
void ProbeAsset::TransferTypeTree(TypeTreeBuildTransfer& t) { Transfer(t); }

void ProbeAsset::FinishLoad(int mode)
{
    NamedObject::FinishLoad(mode);
    Record(*this, mode);
}

void ProbeAsset::FinishLoadThreaded()
{
    NamedObject::FinishLoadThreaded();
    // The threaded hook takes no mode, so -1 marks it in the shared list.
    Record(*this, -1);
}

template <int ClassId>
void ProbeComponent<ClassId>::FinishLoad(int mode)
{
    Vorna::Component::FinishLoad(mode);
    Record(*this, mode);
}
// The hook's body exists only in this source file, so every class id that other files use must be
// instantiated here.
template class ProbeComponent<54>;
template class ProbeComponent<114>;
template class ProbeComponent<33>;

void PersistentManagerTest::SetUp()
{
    StartTestObjectModel(ProbeBindings());
    // Makes relative names such as "scene.assets" refer to the scratch folder.
    SetCurrentDirectory(m_Data.Path());
    ClearLoadHookCalls();
    SetLoadHookObserver(nullptr);
    CreatePersistentManager();
}

void PersistentManagerTest::TearDown()
{
    // The observer goes first so that no hook run during the tear-down reaches it. The manager is
    // cleaned up before the remaining objects and the registry.
    SetLoadHookObserver(nullptr);
    CleanupPersistentManager();
    StopTestObjectModel();
    ClearCurrentDirectory();
}

std::vector<uint8_t> PersistentManagerTest::MakeFileBytes(const std::vector<FileObjectSpec>& specs,
                                                          const SerializedFileWriteOptions& options)
{
    // The objects are made at run time only to be written: references name
    // them by their run-time ids, foreign ones by made-up ids.
    std::vector<Object*> objects;
    SerializedFileWriter writer;
    for (const FileObjectSpec& spec : specs)
    {
        // All objects are created before any reference is set, so a spec may refer to one that
        // comes later in the list.
        Object* object = CreateObjectFromCode(spec.classId, 0, kMemBaseObject, kCreateObjectDefault);
        if (auto* asset = dynamic_cast<ProbeAsset*>(object))
            asset->m_Text = spec.text;
        objects.push_back(object);
    }
    // Lowered by two before each use, so the first foreign reference gets -2000002 and the next
    // -2000004. Two specs that name the same foreign object still get an id each.
    int32_t foreignId = -2000000;
    for (size_t i = 0; i < specs.size(); ++i)
    {
        auto* asset = dynamic_cast<ProbeAsset*>(objects[i]);
        // A local id of 0 means no reference, and objects other than assets have no field to hold
        // one.
        if (!asset || specs[i].otherLocalId == 0)
            continue;
        if (specs[i].otherPath.empty())
        {
            // If no spec has the wanted local id, the reference keeps the value it was created
            // with.
            for (size_t j = 0; j < specs.size(); ++j)
                if (specs[j].localId == specs[i].otherLocalId)
                    asset->m_Other.SetInstanceId(objects[j]->GetInstanceId());
        }
        else
        {
            foreignId -= 2;
            writer.AddForeignObject(foreignId, specs[i].otherPath, specs[i].otherLocalId);
            asset->m_Other.SetInstanceId(foreignId);
        }
    }
    for (size_t i = 0; i < specs.size(); ++i)
        writer.AddObject(*objects[i], specs[i].localId);
    std::vector<uint8_t> bytes;
    // A failed write is reported but does not stop the helper, which still destroys its objects
    // and returns whatever bytes there are.
    EXPECT_TRUE(writer.WriteToMemory(options, bytes));
    for (Object* object : objects)
        DestroySingleObject(object);
    return bytes;
}

std::string PersistentManagerTest::WriteFile(const std::string& name, const std::vector<FileObjectSpec>& objects,
                                             const SerializedFileWriteOptions& options)
{
    // The name must not be empty, because its first character decides between an absolute path and
    // one below the data folder.
    const std::string path = name.front() == '/' ? name : m_Data.Join(name);
    const std::vector<uint8_t> bytes = MakeFileBytes(objects, options);
    EXPECT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size()));
    return path;
}

ProbeAsset* PersistentManagerTest::Resolve(const std::string& path, int32_t localId)
{
    // Null both when nothing can be loaded and when the object is not a ProbeAsset.
    return dynamic_cast<ProbeAsset*>(ResolveInstanceId(IdOf(path, localId)));
}

// Cuts the bytes into blocks without copying them. With 102,400-byte blocks, 250,000 bytes give
// pointers at 0, 102,400 and 204,800, the last covering only 45,200 bytes, and empty input gives
// no blocks. The pointers aim into this object's own vector, so it has to outlive any file loaded
// from it, and the vector must not be resized.
MemoryBlocks::MemoryBlocks(std::vector<uint8_t> fileBytes) : bytes(std::move(fileBytes))
{
    constexpr size_t kBlock = MemoryCacherReadBlocks::kSerializedFileBlockSize;
    for (size_t at = 0; at < bytes.size(); at += kBlock)
        blocks.push_back(bytes.data() + at);
}

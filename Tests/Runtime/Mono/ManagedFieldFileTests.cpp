// Script fields in serialized files: a changed class layout as the file
// reader reports it, references resolved with and without the loading
// option, and the loading thread resolving references that are not loaded
// yet (stress).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingThreads.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/ManagedFieldTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using namespace field_test;

namespace
{
/// Each file name once per process: the persistent manager keeps the files
/// it opened.
std::string UniqueFileName(const char* stem)
{
    static int counter = 0;
    return std::string(stem) + "_" + std::to_string(++counter) + ".assets";
}

class ScriptFieldFile
{
public:
    ScriptFieldFile()
    {
        SetPlayModeActive(true);
        if (!GetPersistentManagerPtr())
        {
            CreatePersistentManager();
            m_MadeManager = true;
        }
    }
    ~ScriptFieldFile()
    {
        if (m_MadeManager)
            CleanupPersistentManager();
    }
    /// Writes the objects into a new file of the data folder; its name.
    std::string Write(const std::vector<Object*>& objects, std::vector<int32_t>* outLocalIds = nullptr)
    {
        const std::string name = UniqueFileName("fields");
        SerializedFileWriter writer;
        for (Object* object : objects)
            writer.AddObject(*object);
        EXPECT_TRUE(writer.WriteToFile(mono_test::DataFolder() + "/" + name, {}));
        if (outLocalIds)
            for (const SerializedFileWriter::Entry& entry : writer.GetEntries())
                outLocalIds->push_back(entry.localId);
        return name;
    }
    static int32_t IdOf(const std::string& file, int32_t localId)
    {
        return GetPersistentManager().InstanceIDFromPathAndLocalID(file, localId);
    }

private:
    bool m_MadeManager = false;
};

class ScriptFieldFileTest : public testing::Test
{
protected:
    behaviour_test::BehaviourWorld world;
    ScriptFieldFile files;
};

/// The References script over an id that no live object has.
std::vector<uint8_t> ReferenceBytes(MonoBehaviour& behaviour, int32_t targetId)
{
    std::vector<uint8_t> bytes = WriteObject(behaviour);
    const std::vector<uint8_t> id = Words({uint32_t(targetId)});
    std::copy(id.begin(), id.end(), bytes.begin() + kComponentBytes);
    return bytes;
}
}  // namespace

TEST_F(ScriptFieldFileTest, AChangedClassLayoutIsReportedByTheFileReader)
{
    MonoScript* script = behaviour_test::MakeScript(FieldClass("Wide"));
    MonoBehaviour* behaviour = MakeBehaviourForScript(script);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    const size_t written = WriteObject(*behaviour).size();
    // The script asset now names a narrower class; the data stay as wide.
    std::vector<int32_t> localIds;
    script->SetNames("Narrow", "FieldScripts", script->GetAssemblyName());
    const std::string file = files.Write({script, behaviour}, &localIds);

    LogCapture capture;
    auto* loaded = dynamic_cast<MonoBehaviour*>(ResolveInstanceId(ScriptFieldFile::IdOf(file, localIds[1])));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetInstance(), nullptr);
    EXPECT_EQ(mono_object_get_class(loaded->GetInstance()), FieldClass("Narrow"));
    // Reading is positional: the narrow class took its one int.
    EXPECT_EQ(GetField<int32_t>(loaded->GetInstance(), "first"), 1);
    EXPECT_TRUE(capture.Contains(FormatLogText(kScriptLayoutMismatch, int(kComponentBytes + 4), int(written))))
        << capture.ConsoleText();
}

// A skin stored by an older layout of the class, whose custom styles were
// still called "customStyles": the data name the engine's skin class now,
// and their styles load into m_CustomStyles, which the skin's lookups read.
TEST_F(ScriptFieldFileTest, OldSkinDataWithCustomStylesLoadsIntoTheCustomStyles)
{
    MonoScript* script = behaviour_test::MakeScript(FieldClass("OldGUISkin"));
    MonoBehaviour* old = MakeBehaviourForScript(script);
    ASSERT_NE(old->GetInstance(), nullptr);
    TypeTree oldTree;
    GenerateTypeTree(*old, oldTree, 0);
    ASSERT_NE(Child(oldTree, "customStyles"), nullptr);
    ASSERT_EQ(Child(oldTree, "m_CustomStyles"), nullptr);
    MonoClass* skinClass = mono_test::EngineClass("GUISkin");
    ASSERT_NE(skinClass, nullptr);
    std::vector<int32_t> localIds;
    script->SetNames("GUISkin", "VornaEngine", mono_image_get_name(mono_class_get_image(skinClass)) +
                                                   std::string(".dll"));
    const std::string file = files.Write({script, old}, &localIds);

    LogCapture capture;
    auto* loaded = dynamic_cast<MonoBehaviour*>(ResolveInstanceId(ScriptFieldFile::IdOf(file, localIds[1])));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetInstance(), nullptr);
    EXPECT_EQ(mono_object_get_class(loaded->GetInstance()), skinClass);
    auto* styles = reinterpret_cast<MonoArray*>(GetObjectField(loaded->GetInstance(), "m_CustomStyles"));
    ASSERT_NE(styles, nullptr);
    ASSERT_EQ(mono_array_length(styles), 1u);
    MonoObject* radar = mono_array_get(styles, MonoObject*, 0);
    ASSERT_NE(radar, nullptr);
    MonoMethod* getName = mono_class_get_method_from_name(mono_object_get_class(radar), "get_name", 0);
    ASSERT_NE(getName, nullptr);
    EXPECT_EQ(ScriptingStringToUTF8(reinterpret_cast<MonoString*>(mono_runtime_invoke(getName, radar, nullptr, nullptr))),
              "Radar");
    // The skin's own lookup finds it, case ignored.
    MonoMethod* find = mono_class_get_method_from_name(skinClass, "FindStyle", 1);
    ASSERT_NE(find, nullptr);
    void* arguments[] = {CreateScriptingString("RADAR")};
    MonoObject* exception = nullptr;
    EXPECT_EQ(mono_runtime_invoke(find, loaded->GetInstance(), arguments, &exception), radar);
    EXPECT_EQ(exception, nullptr);
    EXPECT_FALSE(capture.Contains("layout")) << capture.ConsoleText();
}

TEST_F(ScriptFieldFileTest, ReferencesInAFileResolveToTheLoadedObjectsWrappers)
{
    Vorna::GameObject* target = behaviour_test::MakeGameObject("InFile");
    MonoScript* script = behaviour_test::MakeScript(FieldClass("References"));
    std::vector<int32_t> localIds;
    std::vector<Object*> objects = {target};
    for (int i = 0; i < target->GetComponentCount(); ++i)
        objects.push_back(target->GetComponentAt(i));
    const std::string file = files.Write(objects, &localIds);
    const int32_t fileTarget = ScriptFieldFile::IdOf(file, localIds[0]);
    ASSERT_EQ(FindLoadedObject(fileTarget), nullptr);

    // Without the loading option the target is resolved (and so loaded).
    MonoBehaviour* plain = MakeBehaviourForScript(script);
    const std::vector<uint8_t> bytes = ReferenceBytes(*plain, fileTarget);
    ReadObject(*plain, bytes);
    Object* loaded = FindLoadedObject(fileTarget);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(GetObjectField(plain->GetInstance(), "target"), ObjectToScriptingObject(loaded));

    // With it, a loaded target is found under the lock.
    MonoBehaviour* loading = MakeBehaviourForScript(script);
    ReadObject(*loading, bytes, kThreadedRead);
    EXPECT_EQ(GetObjectField(loading->GetInstance(), "target"), ObjectToScriptingObject(loaded));

    // An id that neither a live object nor a file has gives null either way.
    for (uint32_t options : {0u, uint32_t(kThreadedRead)})
    {
        MonoBehaviour* lost = MakeBehaviourForScript(script);
        ReadObject(*lost, ReferenceBytes(*lost, 0x7ffff000), options);
        EXPECT_EQ(GetObjectField(lost->GetInstance(), "target"), nullptr) << options;
    }
}

TEST_F(ScriptFieldFileTest, AStringCountThatCannotFitIsReportedAsCorruptionAndLeavesNoObject)
{
    MonoScript* script = behaviour_test::MakeScript(FieldClass("Wide"));
    MonoBehaviour* behaviour = MakeBehaviourForScript(script);
    std::vector<uint8_t> bytes = WriteObject(*behaviour);
    // m_Script names the file's script (local id 1); the text's count
    // claims far more than the object's data hold.
    const std::vector<uint8_t> scriptReference = Words({0, 1});
    std::copy(scriptReference.begin(), scriptReference.end(), bytes.begin() + 12);
    const std::vector<uint8_t> huge = Words({0x7ffffff0});
    std::copy(huge.begin(), huge.end(), bytes.begin() + kComponentBytes + 8);

    const std::string name = UniqueFileName("corrupt");
    SerializedFileWriter writer;
    writer.AddObject(*script, 1);
    writer.AddRawObject(MonoBehaviour::kClassId, bytes, 2);
    ASSERT_TRUE(writer.WriteToFile(mono_test::DataFolder() + "/" + name, {}));

    LogCapture capture;
    Object* loaded = ResolveInstanceId(ScriptFieldFile::IdOf(name, 2));
    EXPECT_EQ(loaded, nullptr);
    EXPECT_TRUE(capture.Contains("The file '")) << capture.ConsoleText();
    EXPECT_TRUE(capture.Contains("is corrupted!")) << capture.ConsoleText();
}

TEST_F(ScriptFieldFileTest, ABehavioursDataCutShortAreReportedAsCorruptionAndLeaveNoObject)
{
    MonoScript* script = behaviour_test::MakeScript(FieldClass("Wide"));
    MonoBehaviour* behaviour = MakeBehaviourForScript(script);
    std::vector<uint8_t> bytes = WriteObject(*behaviour);
    const std::vector<uint8_t> scriptReference = Words({0, 1});
    std::copy(scriptReference.begin(), scriptReference.end(), bytes.begin() + 12);
    // The stored data end inside "second": the walk runs past them.
    bytes.resize(kComponentBytes + 6);

    const std::string name = UniqueFileName("cut");
    SerializedFileWriter writer;
    writer.AddObject(*script, 1);
    writer.AddRawObject(MonoBehaviour::kClassId, bytes, 2);
    ASSERT_TRUE(writer.WriteToFile(mono_test::DataFolder() + "/" + name, {}));

    LogCapture capture;
    EXPECT_EQ(ResolveInstanceId(ScriptFieldFile::IdOf(name, 2)), nullptr);
    EXPECT_TRUE(capture.Contains("is corrupted!")) << capture.ConsoleText();
    EXPECT_TRUE(capture.Contains("[Position out of bounds!")) << capture.ConsoleText();
}

TEST_F(ScriptFieldFileTest, AThreadThatIsNotAttachedLeavesTheScriptToTheWakingBehaviour)
{
    MonoScript* script = behaviour_test::MakeScript(FieldClass("Wide"));
    MonoBehaviour* source = MakeBehaviourForScript(script);
    const std::vector<uint8_t> bytes = WriteObject(*source);
    auto* read = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    size_t consumed = 0;
    std::thread reader([&] { consumed = ReadObject(*read, bytes); });
    reader.join();
    EXPECT_EQ(consumed, kComponentBytes);
    EXPECT_EQ(read->GetScriptReference().GetInstanceId(), script->GetInstanceId());
    EXPECT_EQ(read->GetInstance(), nullptr);
    read->FinishLoad(kFinishLoadLoaded);
    EXPECT_NE(read->GetInstance(), nullptr);
}

// --- The inspector ---

namespace
{
/// A string as a stored field: the byte count, the bytes, the align.
std::vector<uint8_t> StoredString(const std::string& text)
{
    std::vector<uint8_t> bytes = Words({uint32_t(text.size())});
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
    return bytes;
}

/// Runs vorna-inspect --json on path; its standard output, and its exit
/// status through outStatus.
std::string InspectJson(const std::string& path, int& outStatus)
{
    const std::string command = std::string(VORNA_INSPECT_PATH) + " --json '" + path + "' 2>&1";
    std::string output;
    outStatus = -1;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        while (size_t count = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, count);
        const int status = pclose(pipe);
        outStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return output;
}
}  // namespace

TEST_F(ScriptFieldFileTest, TheInspectorPrintsTheScriptFieldsOfABehaviour)
{
    // A data folder of its own: the assemblies, the scripting manager that
    // names them, and a file with the example's script and behaviour.
    const std::string folder = mono_test::DataFolder() + "/" + UniqueFileName("inspected");
    std::filesystem::create_directories(folder + "/Managed");
    for (const char* assembly : {"VornaEngine.dll", "GameScripts.dll"})
        std::filesystem::copy_file(std::string(VORNA_MANAGED_FIXTURES) + "/" + assembly,
                                   folder + "/Managed/" + assembly);
    SerializedFileWriter managers;
    managers.AddRawObject(MonoManager::kClassId,
                          Concat({Words({0, 3}), StoredString("VornaEngine.dll"), StoredString("Unused.dll"),
                                  StoredString("GameScripts.dll")}),
                          1);
    ASSERT_TRUE(managers.WriteToFile(folder + "/mainData", {}));

    MonoScript* script = behaviour_test::MakeScript(FieldClass("Example"));
    MonoBehaviour* behaviour = MakeBehaviourForScript(script);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    SerializedFileWriter level;
    level.AddObject(*script, 1);
    level.AddObject(*behaviour, 2);
    ASSERT_TRUE(level.WriteToFile(folder + "/level0", {}));

    int status = 0;
    const std::string output = InspectJson(folder + "/level0", status);
    EXPECT_EQ(status, 0) << output;
    const std::string fields = "\"m_Script\": {\"m_FileID\": 0, \"m_PathID\": 1}, \"m_Name\": \"\", \"number\": 7, "
                               "\"flag\": 1, \"text\": \"hi\", \"position\": {\"x\": 1, \"y\": 2, \"z\": 3}}";
    EXPECT_NE(output.find("{\"pathId\": 2, \"classId\": 114, \"value\": {"), std::string::npos) << output;
    EXPECT_NE(output.find(fields), std::string::npos) << output;

    // Without the folder's assemblies the behaviour cannot read its fields,
    // and the inspector says so.
    std::filesystem::remove_all(folder + "/Managed");
    const std::string without = InspectJson(folder + "/level0", status);
    EXPECT_EQ(status, 1) << without;
    EXPECT_NE(without.find("object 2 (class 114): A script behaviour has a different serialization layout"),
              std::string::npos)
        << without;
}

// --- The loading thread ---

TEST(ScriptFieldLoadingStress, TheLoadingThreadReadsReferencedObjectsThatAreNotLoadedWithoutDeadlock)
{
    behaviour_test::BehaviourWorld world;
    ScriptFieldFile files;
    constexpr int kTargets = 24;
    constexpr int kReaders = 96;

    // The game objects first, so that their local ids are 1 to kTargets;
    // their transforms after them.
    std::vector<Object*> objects;
    for (int i = 0; i < kTargets; ++i)
        objects.push_back(behaviour_test::MakeGameObject("Target"));
    for (int i = 0; i < kTargets; ++i)
        objects.push_back(static_cast<Vorna::GameObject*>(objects[size_t(i)])->GetComponentAt(0));
    std::vector<int32_t> localIds;
    const std::string file = files.Write(objects, &localIds);
    std::vector<int32_t> targetIds;
    for (int i = 0; i < kTargets; ++i)
        targetIds.push_back(ScriptFieldFile::IdOf(file, localIds[size_t(i)]));

    // The loading thread reads the second half of the targets; the main
    // thread loads the first half meanwhile.
    auto ReaderTarget = [&](int i) { return targetIds[size_t(kTargets / 2 + i % (kTargets / 2))]; };
    // The behaviours and their scripts exist before the thread starts: it
    // only reads into them.
    MonoScript* script = behaviour_test::MakeScript(FieldClass("References"));
    std::vector<MonoBehaviour*> readers;
    std::vector<std::vector<uint8_t>> data;
    for (int i = 0; i < kReaders; ++i)
    {
        readers.push_back(MakeBehaviourForScript(script));
        data.push_back(ReferenceBytes(*readers.back(), ReaderTarget(i)));
    }

    std::atomic<bool> done{false};
    std::thread loader([&] {
        AttachScriptingThread(GetScriptingRootDomain());
        for (int i = 0; i < kReaders; ++i)
            ReadObject(*readers[size_t(i)], data[size_t(i)], kThreadedRead);
        DetachScriptingThread();
        done = true;
    });
    // Meanwhile the main thread takes the registry lock and the loading
    // lock in its own order: loading half of the targets itself.
    int turn = 0;
    while (!done)
    {
        const int32_t id = targetIds[size_t(turn++ % (kTargets / 2))];
        ResolveInstanceId(id);
        MutexLock lock(GetObjectRegistryMutex());
        FindLoadedObject(id);
    }
    loader.join();

    // The thread read its targets itself: they wait for integration, and the
    // fields already hold their wrappers.
    EXPECT_EQ(FindLoadedObject(ReaderTarget(0)), nullptr);
    EXPECT_NE(GetObjectField(readers[0]->GetInstance(), "target"), nullptr);
    GetPersistentManager().IntegrateAllThreadedObjects();
    for (int i = 0; i < kReaders; ++i)
    {
        Object* target = ResolveInstanceId(ReaderTarget(i));
        ASSERT_NE(target, nullptr) << i;
        EXPECT_EQ(GetObjectField(readers[size_t(i)]->GetInstance(), "target"), ObjectToScriptingObject(target)) << i;
    }
}

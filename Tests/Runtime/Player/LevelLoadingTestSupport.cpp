#include "Tests/Runtime/Player/LevelLoadingTestSupport.h"

#include <algorithm>

#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/QualityTargets.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using Vorna::GameObject;

namespace
{
std::vector<std::string> s_Trace;

// The cast relies on the registration in the set-up, which ties this function to the class id of
// LevelRecorder. A recorder labelled "Arena" that receives 2 adds "OnLevelWasLoaded Arena 2".
void ReceiveLevelWasLoaded(Object& receiver, int, MessageData& data)
{
    LevelTrace().push_back("OnLevelWasLoaded " + static_cast<LevelRecorder&>(receiver).Label() + " " +
                           std::to_string(data.GetInt()));
}

// A component without a game object is recorded with an empty name instead of being dereferenced.
void ReceiveShiftLightmapIndex(Object& receiver, int, MessageData& data)
{
    GameObject* gameObject = static_cast<Vorna::Component&>(receiver).GetGameObject();
    LevelTrace().push_back(std::string("ShiftLightmapIndex ") + (gameObject ? gameObject->GetName() : "") + " " +
                           std::to_string(data.GetInt()));
}

std::span<const ClassBinding> LevelBindings()
{
    // Built once and kept static because the function returns a span, which does not own the
    // bindings it points to.
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
        all.push_back(GetDelayedCallManagerClassBinding());
        all.push_back(GetTimeManagerClassBinding());
        all.push_back(BindClass<LevelRecorder>());
        all.push_back(BindClass<StandInRenderer>());
        all.push_back(BindClass<StandInLightmapSettings>());
        all.push_back(BindClass<RecordingPhysicsManager>());
        all.push_back(BindClass<RecordingRenderSettings>());
        all.push_back(BindClass<StandInScript>());
        all.push_back(BindClass<StandInScriptBehaviour>());
        return all;
    }();
    return bindings;
}

/// Makes the game objects of specs at run time, in order, with their
/// components; appends every object made to outObjects.
std::vector<GameObject*> MakeScene(const std::vector<SceneObjectSpec>& specs, std::vector<Object*>& outObjects)
{
    // Also serves to resolve father indices, so a spec can name only a father that stands before
    // it: with father 0, the spec must be at index 1 or later.
    std::vector<GameObject*> gameObjects;
    for (const SceneObjectSpec& spec : specs)
    {
        GameObject* gameObject = Vorna::CreateGameObjectFromCode(spec.name.c_str());
        Transform* transform = NewObject<Transform>(kMemBaseObject);
        // The other components come from CreateObjectFromCode; the transform is made by NewObject,
        // so its instance id is allocated in a separate step, before it is attached and collected
        // for writing.
        AllocateInstanceIdAndInsert(*transform);
        gameObject->AttachComponent(*transform);
        outObjects.push_back(gameObject);
        outObjects.push_back(transform);
        if (spec.recorder)
        {
            auto* recorder = static_cast<LevelRecorder*>(
                CreateObjectFromCode(LevelRecorder::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
            gameObject->AttachComponent(*recorder);
            outObjects.push_back(recorder);
        }
        // A negative index means that the object gets no renderer at all, not a renderer without a
        // lightmap.
        if (spec.lightmapIndex >= 0)
        {
            auto* renderer = static_cast<StandInRenderer*>(
                CreateObjectFromCode(StandInRenderer::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
            renderer->m_LightmapIndex = spec.lightmapIndex;
            gameObject->AttachComponent(*renderer);
            outObjects.push_back(renderer);
        }
        if (spec.father >= 0)
            transform->SetParent(gameObjects[size_t(spec.father)]->GetTransform());
        // Comes last, so that activation finds the components attached and the father set.
        gameObject->Activate();
        gameObjects.push_back(gameObject);
    }
    return gameObjects;
}

void DestroyScene(const std::vector<GameObject*>& gameObjects)
{
    // The ids are collected before anything is destroyed. If destroying one object takes another
    // with it, a kept pointer would dangle, whereas an id is looked up afresh.
    std::vector<int32_t> ids;
    for (GameObject* gameObject : gameObjects)
        ids.push_back(gameObject->GetInstanceId());
    for (int32_t id : ids)
        DestroyObjectHighLevel(FindLoadedObject(id));
}
}  // namespace

std::vector<std::string>& LevelTrace()
{
    return s_Trace;
}

void ClearLevelTrace()
{
    s_Trace.clear();
}

// --- Stand-ins ---

LevelRecorder::~LevelRecorder()
{
    // Uses the stored label and does not call Label(), which would ask for the game object during
    // destruction. The label must therefore have been fetched earlier, or the line ends after
    // "destroyed ".
    s_Trace.push_back("destroyed " + m_Label);
    // Runs after the line is in the trace, so the callback can already see it.
    if (onDestroyed)
        onDestroyed();
}

// Fetches the name on first use and keeps it, so a later renaming is not seen. While there is no
// game object the label stays empty and the next call tries again.
const std::string& LevelRecorder::Label()
{
    if (m_Label.empty())
        if (GameObject* gameObject = GetGameObject())
            m_Label = gameObject->GetName();
    return m_Label;
}

void LevelRecorder::FinishLoad(int mode)
{
    Vorna::Component::FinishLoad(mode);
    // Called for its side effect: it stores the name while the game object can be reached, for the
    // destructor to use. This happens in every mode, while the trace line is written in one.
    Label();
    if (mode == kFinishLoadIntegrated)
        s_Trace.push_back("awake " + m_Label);
}

// The label is not stored in the file; a loaded recorder takes it from its game object again.
template <class TransferFunction>
void LevelRecorder::Transfer(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
}

template <class TransferFunction>
void StandInRenderer::Transfer(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex");
}

template <class TransferFunction>
void StandInLightmapSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_LightmapsMode, "m_LightmapsMode");
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
}

// Sends writing, reading, remapping and type tree building through the same Transfer template, so
// a field added there reaches all four and their layouts cannot drift apart.
#define LEVEL_TEST_TRANSFERS(ClassName)                                                   \
    void ClassName::TransferWrite(BinaryWriteTransfer& t) { Transfer(t); }                \
    void ClassName::TransferRead(BinaryReadTransfer& t) { Transfer(t); }                  \
    void ClassName::TransferRemap(PPtrRemapTransfer& t) { Transfer(t); }                  \
    void ClassName::TransferTypeTree(TypeTreeBuildTransfer& t) { Transfer(t); }           \
    VORNA_INSTANTIATE_TRANSFER(ClassName)

template <class TransferFunction>
void StandInScript::Transfer(TransferFunction& transfer)
{
    TransferNamedObject(*this, transfer);
}

template <class TransferFunction>
void StandInScriptBehaviour::Transfer(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    transfer.Transfer(m_Script, "m_Script");
}

LEVEL_TEST_TRANSFERS(LevelRecorder);
LEVEL_TEST_TRANSFERS(StandInScript);
LEVEL_TEST_TRANSFERS(StandInScriptBehaviour);
LEVEL_TEST_TRANSFERS(StandInRenderer);
LEVEL_TEST_TRANSFERS(StandInLightmapSettings);

void RecordingPhysicsManager::FinishLoad(int mode)
{
    GlobalGameManager::FinishLoad(mode);
    s_Trace.push_back("PhysicsManager.FinishLoad " + std::to_string(mode));
}

RecordingRenderSettings::~RecordingRenderSettings()
{
    s_Trace.push_back("destroyed RenderSettings");
}

// --- Fixture ---

void LevelLoadingTest::SetUp()
{
    // Starts each test from fresh user defaults, so that settings stored by an earlier test do not
    // reach it.
    HostUserDefaults::Standard().Reset();
    SetPlayModeActive(true);
    StartTestObjectModel(LevelBindings());
    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    RegisterMessageHandler(LevelRecorder::kClassId, kOnLevelWasLoaded, ReceiveLevelWasLoaded, 0);
    RegisterMessageHandler(StandInScriptBehaviour::kClassId, kShiftLightmapIndex, ReceiveShiftLightmapIndex, 0);
    BuildMessageDispatchTable();
    // The persistent manager is given plain names such as "mainData", so the current directory has
    // to be the test's data folder before any of them is opened.
    SetCurrentDirectory(m_Data.Path());
    CreatePersistentManager();
    InitializeManagerTableClassIds();
    // Here -1 stands for no level loaded yet; LoadFirstLevel later sets 0.
    ResetLevelState(-1);

    // Level 0 is the global settings file itself.
    auto* build = static_cast<BuildSettings*>(
        CreateObjectFromCode(BuildSettings::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    build->Reset();
    build->GetLevels() = {"Scenes/Menu.scn", "Scenes/Harbor.scn", "Scenes/Arena.scn"};
    // The build settings go in as the leading object, ahead of the scene, so that they get local
    // id 1, the id they are looked up by below. The file names lag the indices by one: index 1 is
    // "level0" and index 2 is "level1".
    WriteScene("mainData", {{"Menu"}}, {build});
    // Removes the instance made here, so that the build settings used from now on must be the ones
    // read from the file.
    DestroySingleObject(build);
    WriteScene("level0", {{"Harbor"}, {"Harbor Child", 0, false}});
    WriteScene("level1", {{"Arena"}});

    // The global managers as start-up leaves them: the build settings from
    // the file, the rest made from code.
    Object* loaded = ResolveInstanceId(GetPersistentManager().InstanceIDFromPathAndLocalID("mainData", 1));
    ASSERT_NE(loaded, nullptr);
    // Handed over empty: no loaded objects are waiting to be woken at this point.
    LoadedObjectAwakeQueue none(kMemTempAlloc);
    LoadOrCreateManagers(none);
    // Proves that the manager table took the object from the file and did not make a second one.
    ASSERT_EQ(GetBuildSettings(), loaded);
    ClearLevelTrace();
}

void LevelLoadingTest::TearDown()
{
    // These hooks may lead into the finished test, so they are taken out before the teardown below
    // destroys objects.
    SetLevelLoadingHooks(nullptr);
    SetLevelRendererUpdate(nullptr);
    SetLightmapSettingsService(nullptr);
    SetAudioModule(nullptr);
    SetLODQualityTarget(nullptr);
    SetConsolePrintHook(nullptr);
    ClearGlobalCallbacks();
    // Cleared before the object model stops, because the destructor of a recorder calls it
    // whenever it is set.
    LevelRecorder::onDestroyed = nullptr;
    ResetLevelState(-1);
    // Not every test creates a preload manager.
    if (GetPreloadManagerPtr())
        DestroyPreloadManager();
    // Empties the table while the object model still runs, so no slot keeps a pointer to a manager
    // that is destroyed with it.
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
        SetManagerByIndex(slot, nullptr);
    CleanupPersistentManager();
    StopTestObjectModel();
    ReleaseMessageHandler();
    ClearCurrentDirectory();
    // Comes last, since objects destroyed during the steps above may still add lines.
    ClearLevelTrace();
}

void LevelLoadingTest::WriteScene(const std::string& name, const std::vector<SceneObjectSpec>& gameObjects,
                                  const std::vector<Object*>& leading, const StandInLightmapSettings* lightmaps)
{
    // Objects are added to the file in this order: the leading ones, the scene, then the lightmap
    // settings. The leading objects stay with the caller, who destroys them; this function
    // destroys just what it made.
    std::vector<Object*> objects = leading;
    const std::vector<GameObject*> made = MakeScene(gameObjects, objects);
    StandInLightmapSettings* settings = nullptr;
    if (lightmaps)
    {
        settings = static_cast<StandInLightmapSettings*>(
            CreateObjectFromCode(StandInLightmapSettings::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        // The values are copied into a registered object because the caller's settings are const
        // and serve only as a description.
        settings->m_LightmapsMode = lightmaps->m_LightmapsMode;
        settings->m_Lightmaps = lightmaps->m_Lightmaps;
        objects.push_back(settings);
    }
    SerializedFileWriter writer;
    for (Object* object : objects)
        writer.AddObject(*object);
    ASSERT_TRUE(writer.WriteToFile(m_Data.Join(name), SerializedFileWriteOptions{}));
    DestroyScene(made);
    DestroySingleObject(settings);
}

void LevelLoadingTest::WriteTamperedScene(const std::string& name, const std::vector<SceneObjectSpec>& gameObjects,
                                          const std::function<void(const std::vector<Transform*>&)>& tamper)
{
    std::vector<Object*> objects;
    const std::vector<GameObject*> made = MakeScene(gameObjects, objects);
    std::vector<Transform*> transforms;
    for (GameObject* gameObject : made)
        transforms.push_back(gameObject->GetTransform());
    // Runs after the scene is complete and changes the references directly, so the file can hold
    // links that SetParent would not produce, such as two transforms that are each other's father.
    tamper(transforms);
    SerializedFileWriter writer;
    for (Object* object : objects)
        writer.AddObject(*object);
    // Does not return on failure, so that the links are still reset and the scene destroyed.
    EXPECT_TRUE(writer.WriteToFile(m_Data.Join(name), SerializedFileWriteOptions{}));
    // Every transform a root again, so that destruction walks no loop.
    for (Transform* transform : transforms)
    {
        transform->GetFatherReference() = TaggedReference();
        transform->GetChildrenReferences().Clear();
    }
    DestroyScene(made);
}

std::vector<uint8_t> LevelLoadingTest::SceneBytes(const std::vector<SceneObjectSpec>& gameObjects)
{
    std::vector<Object*> objects;
    const std::vector<GameObject*> made = MakeScene(gameObjects, objects);
    SerializedFileWriter writer;
    for (Object* object : objects)
        writer.AddObject(*object);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writer.WriteToMemory(SerializedFileWriteOptions{}, bytes));
    DestroyScene(made);
    return bytes;
}

void LevelLoadingTest::LoadBundleFile(const std::string& bundle, const std::string& name, std::vector<uint8_t> bytes)
{
    // The persistent manager reads memory files in blocks of 102,400 bytes.
    constexpr size_t kBlockSize = 102400;
    // The bytes are kept in the fixture because the blocks below are plain pointers into them and
    // must stay valid after this call.
    std::vector<uint8_t>& kept = m_BundleBytes.emplace_back(std::move(bytes));
    std::vector<const uint8_t*>& blocks = m_BundleBlocks.emplace_back();
    // One pointer per started block: 250,000 bytes give offsets 0, 102,400 and 204,800. The last
    // block may be shorter, which the total size passed along makes known.
    for (size_t offset = 0; offset < kept.size(); offset += kBlockSize)
        blocks.push_back(kept.data() + offset);
    ASSERT_TRUE(GetPersistentManager().LoadFromMemory(MakeMemoryFilePath(bundle, name), blocks.data(), 0,
                                                      kept.size()));
}

void LevelLoadingTest::ReadLevel(const std::string& path, LoadedObjectAwakeQueue& queue, bool additive)
{
    PersistentManager& manager = GetPersistentManager();
    std::vector<int32_t> localIds;
    // Held while the file's table of ids is read and released before the load starts. A path
    // without a file leaves the list empty.
    manager.Lock();
    if (SerializedFile* file = manager.GetSerializedFileForPath(path))
    {
        dynamic_array<int32_t> all(kMemTempAlloc);
        file->CollectLocalIDs(all);
        for (int32_t localId : all)
        {
            const int classId = file->GetClassIDOfLocalID(localId);
            // Global managers are left out because the set-up has already brought them up; the
            // build settings in "mainData" are one of them.
            if (IsDerivedFrom(classId, GlobalGameManager::kClassId))
                continue;
            // An additive load keeps the level managers of the running level, with the lightmap
            // settings as the one exception that is read.
            if (additive && IsDerivedFrom(classId, LevelGameManager::kClassId) &&
                classId != StandInLightmapSettings::kClassId)
                continue;
            localIds.push_back(localId);
        }
    }
    manager.Unlock();
    if (!localIds.empty())
        manager.LoadFileCompletelyThreaded(path, localIds.data(), nullptr, int(localIds.size()), true, nullptr);
    // Done even when nothing was requested, so objects already queued in the persistent manager
    // still reach the caller's queue.
    manager.MoveQueueToAwakeQueue(queue);
}

// Level 0 has no file of its own, so its objects are read from "mainData". The level state is set
// to 0 after the load has finished.
void LevelLoadingTest::LoadFirstLevel()
{
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    ReadLevel("mainData", queue);
    LoadFirstLevelMainData(queue);
    ResetLevelState(0);
}

void LevelLoadingTest::LoadLevelByIndex(int index)
{
    LevelPaths paths;
    // Stops at an unknown index, since the paths below would not be filled.
    ASSERT_TRUE(GetLevelAndAssetPath("", index, paths));
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    ReadLevel(paths.levelPath, queue);
    LoadLevel(paths.levelIndex, paths.levelPath, queue);
}

// Returns the first match, so names should be unique within a test; null means that no live object
// has the name.
GameObject* LevelLoadingTest::FindGameObject(const std::string& name)
{
    dynamic_array<Object*> all(kMemTempAlloc);
    FindObjectsOfType(GameObject::kClassId, &all, true);
    for (Object* object : all)
        if (name == object->GetName())
            return static_cast<GameObject*>(object);
    return nullptr;
}

std::vector<std::string> LevelLoadingTest::LiveGameObjectNames()
{
    dynamic_array<Object*> all(kMemTempAlloc);
    FindObjectsOfType(GameObject::kClassId, &all, true);
    std::vector<std::string> names;
    for (Object* object : all)
        names.push_back(object->GetName());
    // Sorted, so that tests can compare the list without depending on the order in which objects
    // are found.
    std::sort(names.begin(), names.end());
    return names;
}

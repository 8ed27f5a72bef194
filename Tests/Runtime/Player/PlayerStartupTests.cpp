// The player's running state and its shutdown: pausing and the scripts'
// pause message, run in background, the target frame rate, a quit that a
// script cancels, and the passes in which clean-up destroys each kind of
// object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/SerializedFile/EngineVersion.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
std::vector<std::string> s_Trace;

/// A native component that records the pause and quit messages; it can
/// cancel the quit, as a script may.
class StartupRecorder : public Vorna::Component
{
    VORNA_OBJECT_CLASS(MeshFilter, 33)
public:
    explicit StartupRecorder(int label) : Vorna::Component(label) {}
    ~StartupRecorder() override { s_Trace.push_back("destroyed " + m_Label); }
    std::string m_Label;
    static inline bool cancelQuit = false;
};

/// An asset that records its destruction.
class RecordingAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(Material, 21)
public:
    explicit RecordingAsset(int label) : NamedObject(label) {}
    ~RecordingAsset() override { s_Trace.push_back(std::string("destroyed ") + GetName()); }
};

/// A level manager that records its destruction and whether the player
/// settings were still there.
class RecordingLevelManager : public LevelGameManager
{
    VORNA_OBJECT_CLASS(RenderSettings, 104)
public:
    explicit RecordingLevelManager(int label) : LevelGameManager(label) {}
    ~RecordingLevelManager() override
    {
        s_Trace.push_back("destroyed " + m_Label +
                          (GetManagerByIndex(kPlayerSettingsSlot) ? " (player settings alive)" : ""));
    }
    std::string m_Label;  // managers take their class's name
};

class RecordingAudio : public IAudio
{
public:
    void SetPause(bool pause) override { s_Trace.push_back(pause ? "audio paused" : "audio resumed"); }
    void FixedUpdate() override {}
    void Update() override {}
    void StopVideoTextures() override { s_Trace.push_back("video textures stopped"); }
    void UpdateVideoTextures() override {}
    void PauseVideoTextures() override {}
};

class RecordingStartupHooks : public PlayerStartupHooks
{
public:
    void UpdateDisplayLinkFrameInterval() override { s_Trace.push_back("display link interval"); }
    void OnPlayerResumed() override { s_Trace.push_back("resumed"); }
    void FlushTextMeshGenerators() override { s_Trace.push_back("flush text meshes"); }
    void ReleaseAllTempRenderTextures() override { s_Trace.push_back("release render textures"); }
};

void ReceivePause(Object& receiver, int, MessageData& data)
{
    s_Trace.push_back(static_cast<StartupRecorder&>(receiver).m_Label + " OnApplicationPause " +
                      (data.GetBool() ? "true" : "false"));
}

void ReceiveQuit(Object& receiver, int, MessageData&)
{
    s_Trace.push_back(static_cast<StartupRecorder&>(receiver).m_Label + " OnApplicationQuit");
    if (StartupRecorder::cancelQuit)
        GetInputManager()->SetShouldQuit(false);
}

std::span<const ClassBinding> StartupBindings()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetEngineClassBindings().begin(), GetEngineClassBindings().end());
        all.push_back(BindClass<StartupRecorder>());
        all.push_back(BindClass<RecordingAsset>());
        all.push_back(BindClass<RecordingLevelManager>());
        return all;
    }();
    return bindings;
}

template <class T>
T* Make(const char* name = nullptr)
{
    auto* object = static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    if (name)
        object->SetName(name);
    return object;
}

class PlayerStartupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        HostUserDefaults::Standard().Reset();
        s_Trace.clear();
        StartupRecorder::cancelQuit = false;
        ResetPlayerStartupStateForTests();
        SetPlayerStartupHooks(&m_Hooks);
        StartTestObjectModel(StartupBindings());
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        RegisterMessageHandler(StartupRecorder::kClassId, kOnApplicationPause, ReceivePause, 0);
        RegisterMessageHandler(StartupRecorder::kClassId, kOnApplicationQuit, ReceiveQuit, 0);
        BuildMessageDispatchTable();
        InitializeManagerTableClassIds();
        InitScreenManager();
        SetManagerByIndex(kInputManagerSlot, Make<InputManager>());
    }

    void TearDown() override
    {
        SetAudioModule(nullptr);
        DestroyPreloadManager();
        ReleaseScreenManager();
        for (int slot = 0; slot < kManagerSlotCount; ++slot)
            SetManagerByIndex(slot, nullptr);
        StopTestObjectModel();
        SetPlayerStartupHooks(nullptr);
        ResetPlayerStartupStateForTests();
    }

    /// The settings that make the player "loaded": build and player settings.
    void LoadSettings()
    {
        SetManagerByIndex(kBuildSettingsSlot, Make<BuildSettings>());
        SetManagerByIndex(kPlayerSettingsSlot, Make<PlayerSettings>());
    }

    /// An active game object with a recorder.
    Vorna::GameObject* MakeRecorder(const char* label, int hideFlags = 0)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(label);
        gameObject->SetHideFlags(hideFlags);
        auto* recorder = Make<StartupRecorder>();
        recorder->m_Label = label;
        gameObject->AttachComponent(*recorder);
        gameObject->Activate();
        return gameObject;
    }

    RecordingStartupHooks m_Hooks;
    FakeClock m_Clock;
};

TEST_F(PlayerStartupTest, PausingTwiceTellsTheScriptsOnceAndResumingOnce)
{
    LoadSettings();
    MakeRecorder("ship");
    RecordingAudio audio;
    SetAudioModule(&audio);

    SetPlayerPause(kPlayerPaused);
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_FALSE(GetScreenManager()->GetCursorInWindow());
    EXPECT_FALSE(GetScreenManager()->GetAllowCursorLock());
    SetPlayerPause(kPlayerRunning);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_EQ(s_Trace, (std::vector<std::string>{"audio paused", "ship OnApplicationPause true", "audio resumed",
                                                  "ship OnApplicationPause false", "resumed"}));
}

TEST_F(PlayerStartupTest, PausingBeforeTheSettingsAreLoadedChangesNothing)
{
    MakeRecorder("ship");
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_TRUE(s_Trace.empty());
}

TEST_F(PlayerStartupTest, RunInBackgroundResumesOnlyWhenItChanges)
{
    EXPECT_FALSE(GetRunInBackground());  // no player settings
    LoadSettings();
    SetPlayerPause(kPlayerPaused);

    GetPlayerSettings()->SetRunInBackground(true);
    SetRunInBackground(true);  // already set: the pause stays
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);

    SetRunInBackground(false);
    EXPECT_FALSE(GetRunInBackground());
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    SetRunInBackground(true);
    EXPECT_TRUE(GetRunInBackground());
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
}

TEST_F(PlayerStartupTest, TheTargetFrameRateIsUnsetUntilSetAndTellsTheShell)
{
    EXPECT_EQ(GetTargetFrameRate(), -1);
    SetTargetFrameRate(45);
    EXPECT_EQ(GetTargetFrameRate(), 45);
    EXPECT_EQ(s_Trace, std::vector<std::string>{"display link interval"});
}

TEST_F(PlayerStartupTest, AScriptCancelsAQuitUnlessItIsForced)
{
    LoadSettings();
    MakeRecorder("ship");
    StartupRecorder::cancelQuit = true;
    RecordingAudio audio;
    SetAudioModule(&audio);
    GetPreloadManager();  // a manager that the forced quit must stop

    EXPECT_FALSE(PlayerCleanup(false, false));
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_NE(GetPreloadManagerPtr(), nullptr);  // nothing torn down
    EXPECT_EQ(s_Trace, std::vector<std::string>{"ship OnApplicationQuit"});

    s_Trace.clear();
    EXPECT_TRUE(PlayerCleanup(false, true));
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_EQ(GetPreloadManagerPtr(), nullptr);
    EXPECT_EQ(s_Trace, (std::vector<std::string>{"ship OnApplicationQuit", "video textures stopped"}));
    EXPECT_TRUE(GetScreenManager()->GetShowCursor());
    EXPECT_FALSE(GetScreenManager()->GetAllowCursorLock());
}

TEST_F(PlayerStartupTest, WithoutPlayerSettingsTheQuitIsNotAnnounced)
{
    MakeRecorder("ship");
    EXPECT_TRUE(NotifyPlayerQuit(false));
    EXPECT_TRUE(s_Trace.empty());
    EXPECT_FALSE(GetInputManager()->GetShouldQuit());
}

// Which pass destroys what: the scene with messages (never-saved objects a
// pass later), the registry-locked flushes, assets directly (never-saved
// ones a pass later), the table's managers from slot 21 down to 1, and
// last whatever remains, the player settings included.
TEST_F(PlayerStartupTest, CleanupDestroysEachKindOfObjectInItsPass)
{
    LoadSettings();
    MakeRecorder("kept object", 4);
    MakeRecorder("scene object");
    Make<RecordingAsset>("kept asset")->SetHideFlags(4);
    Make<RecordingAsset>("asset");
    auto* levelManager = Make<RecordingLevelManager>();
    levelManager->m_Label = "level manager";
    SetManagerByIndex(kRenderSettingsSlot, levelManager);
    Make<RecordingLevelManager>()->m_Label = "loose manager";  // in no slot

    CleanupAllObjects();
    EXPECT_EQ(s_Trace, (std::vector<std::string>{
                           "destroyed scene object",
                           "destroyed kept object",
                           "flush text meshes",
                           "release render textures",
                           "destroyed asset",
                           "destroyed kept asset",
                           "destroyed level manager (player settings alive)",
                           // the last pass, in ascending instance id: the
                           // loose manager (made later, so lower) first
                           "destroyed loose manager (player settings alive)",
                       }));
    EXPECT_EQ(FindInstanceIdsOfType(Object::kClassId, nullptr, false), 0);
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
        EXPECT_EQ(GetManagerByIndex(slot), nullptr) << slot;
}
}  // namespace

namespace
{
// The built-in resource files' path names open the files in the data folder:
// "library/vorna default resources" its "vorna default resources", the
// lower-cased extra resources name "Resources/vorna_builtin_extra" there.
TEST_F(PlayerStartupTest, TheBuiltinResourceNamesOpenTheDataFolderFiles)
{
    ScratchFolder data;
    std::filesystem::create_directories(data.Join("Resources"));
    for (const char* name : {"vorna default resources", "Resources/vorna_builtin_extra"})
    {
        SerializedFileWriter writer;
        writer.AddObject(*Make<RecordingAsset>("resource"));
        ASSERT_TRUE(writer.WriteToFile(data.Join(name), SerializedFileWriteOptions{}));
    }
    SetCurrentDirectory(data.Path());
    CreatePersistentManager();
    RegisterDefaultResourcePaths("/nowhere/Vorna.app");

    PersistentManager& manager = GetPersistentManager();
    EXPECT_NE(manager.GetSerializedFileForPath("library/vorna default resources"), nullptr);
    EXPECT_NE(manager.GetSerializedFileForPath("resources/vorna_builtin_extra"), nullptr);
    EXPECT_EQ(manager.GetSerializedFileForPath("library/other resources"), nullptr);
    CleanupPersistentManager();
    ClearCurrentDirectory();
}
}  // namespace

namespace
{
std::string s_Console;

int CaptureConsole(int, const char* format, va_list arguments)
{
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    s_Console += line;
    return 0;
}

// The graphics singletons are made once: the second call only answers true.
TEST_F(PlayerStartupTest, GraphicsInitializeOncePrintingTheVersion)
{
    s_Console.clear();
    SetConsolePrintHook(&CaptureConsole);
    EXPECT_TRUE(InitializeEngineGraphics());
    EXPECT_TRUE(IsEngineGraphicsInitialized());
    EXPECT_TRUE(InitializeEngineGraphics());
    SetConsolePrintHook(nullptr);
    EXPECT_EQ(s_Console, std::string("Initialize engine version: ") + kEngineVersionString + "\n");
    DestroyJobScheduler();
}
}  // namespace

namespace
{
// Loading an object enters it into the registry while the loading lock is
// held; clean-up deletes under the registry lock, and a persistent object
// leaves the persistent manager on the way, under its loading lock. Taken
// the other way round, a loading thread and the clean-up could each hold the
// lock the other waits for. The order is the thread checker's to judge (it
// reports an inverted order as a potential deadlock, with no second thread
// needed), so the case runs with the stress tests.
class PlayerCleanupStress : public PlayerStartupTest
{
};

TEST_F(PlayerCleanupStress, ObjectsLoadedFromAFileAreDeletedInTheLoadersLockOrder)
{
    ScratchFolder data;
    int32_t localId = 0;
    {
        SerializedFileWriter writer;
        RecordingAsset* source = Make<RecordingAsset>("loaded asset");
        localId = writer.AddObject(*source);
        ASSERT_TRUE(writer.WriteToFile(data.Join("assets"), SerializedFileWriteOptions{}));
        DestroySingleObject(source);
    }
    SetCurrentDirectory(data.Path());
    CreatePersistentManager();
    LoadSettings();
    s_Trace.clear();

    PersistentManager& manager = GetPersistentManager();
    const int32_t loadedId = manager.InstanceIDFromPathAndLocalID("assets", localId);
    ASSERT_NE(manager.LoadObject(loadedId), nullptr);
    ASSERT_TRUE(FindLoadedObject(loadedId)->IsPersistent());

    CleanupAllObjects();
    EXPECT_EQ(FindLoadedObject(loadedId), nullptr);
    EXPECT_NE(std::find(s_Trace.begin(), s_Trace.end(), "destroyed loaded asset"), s_Trace.end());
    CleanupPersistentManager();
    ClearCurrentDirectory();
}
}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/QualityTargets.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Tests/Runtime/Player/LevelLoadingTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using Vorna::GameObject;

namespace
{
// The hide flag bit that keeps an object through an unload. Tests combine it with bit 1 to see
// that other flags are left as they were.
constexpr int kDontSave = 4;

void Trace(const char* step)
{
    LevelTrace().push_back(step);
}

/// Every hook of a level switch, each writing its name into the trace.
class TracingHooks : public LevelLoadingHooks, public LevelRendererUpdate
{
public:
    void HideKeyboard() override { Trace("HideKeyboard"); }
    void FlushTextMeshGenerators() override { Trace("FlushTextMeshGenerators"); }
    void GarbageCollectTempRenderTextures(int framesUnused) override
    {
        // The argument goes into the trace as well, so the expected list also pins the frame count
        // that the switch passes.
        LevelTrace().push_back("GarbageCollectTempRenderTextures " + std::to_string(framesUnused));
    }
    void InvalidateGraphicsState() override { Trace("InvalidateGraphicsState"); }
    void CollectManagedHeap() override { Trace("CollectManagedHeap"); }
    void BeginUpdateAllParticleSystems() override { Trace("BeginUpdateAllParticleSystems"); }
    void EndUpdateAllParticleSystems() override { Trace("EndUpdateAllParticleSystems"); }
    void UpdateLegacyParticleEmitters() override { Trace("UpdateLegacyParticleEmitters"); }
    void UpdateRenderersBeforeRender() override { Trace("UpdateRenderersBeforeRender"); }
    bool GetRendererLightmapIndex(Object& renderer, int& outIndex) override
    {
        // The cast is unchecked, so any renderer that reaches these two hooks has to be a
        // StandInRenderer. The pair is how the lightmap merge reads an index and writes the moved
        // one back.
        outIndex = static_cast<StandInRenderer&>(renderer).m_LightmapIndex;
        return true;
    }
    void SetRendererLightmapIndex(Object& renderer, int index) override
    {
        static_cast<StandInRenderer&>(renderer).m_LightmapIndex = index;
    }
};

// Of the audio calls, just the video pause leaves a trace line. The per-frame calls stay silent so
// that they can't disturb an exact comparison of the trace.
class TracingAudio : public IAudio
{
public:
    void SetPause(bool) override {}
    void FixedUpdate() override {}
    void Update() override {}
    void StopVideoTextures() override {}
    void UpdateVideoTextures() override {}
    void PauseVideoTextures() override { Trace("PauseVideoTextures"); }
};

/// The quality settings hand the LOD bias on whenever they apply a level.
class TracingLODTarget : public LODQualityTarget
{
public:
    void SetLODBias(float) override { Trace("ApplyCurrentLevel"); }
    // Left silent, so that applying a quality level shows up through the LOD bias alone.
    void SetMaximumLODLevel(int) override {}
};

/// The two console lines of a switch that mark where they happen.
int TraceConsoleLines(int, const char* format, va_list)
{
    // The comparison is against the format string, before any numbers are filled in, so the
    // measured time doesn't matter and the argument list is left unread.
    if (std::strcmp(format, "UnloadTime: %f ms\n") == 0)
        Trace("UnloadTime");
    else if (std::strstr(format, "unused Assets to reduce memory usage") != nullptr)
        Trace("UnloadUnusedAssets");
    return 1;
}

// The 16 in the text is the last argument the tests give CallDelayed, so the trace line names the
// kind of call that was due.
void TraceDelayedCall(Object*, void*)
{
    Trace("delayed call 16");
}

/// The lightmap side of the texture subsystem over the stand-in settings.
class StandInLightmapService : public LightmapSettingsService
{
public:
    // Looks the slot up at each call instead of keeping a pointer, so the service follows whatever
    // settings a load leaves in the manager table.
    Object* GetCurrentSettings() override { return GetManagerFromTable(kLightmapSettingsSlot); }
    int GetLightmapsMode(Object& settings) override { return Settings(settings).m_LightmapsMode; }
    int GetLightmapCount(Object& settings) override { return int(Settings(settings).m_Lightmaps.size()); }
    void AppendLightmaps(Object& destination, Object& source) override
    {
        // The source's lightmaps go behind the destination's. Existing indices therefore stay
        // valid, and a loaded index has to grow by the old count: with {10, 11} present, a loaded
        // {20} ends up at index 2.
        std::vector<int32_t>& to = Settings(destination).m_Lightmaps;
        const std::vector<int32_t>& from = Settings(source).m_Lightmaps;
        to.insert(to.end(), from.begin(), from.end());
    }

private:
    static StandInLightmapSettings& Settings(Object& object) { return static_cast<StandInLightmapSettings&>(object); }
};

// Keeps order and duplicates, because the survivor list is compared as an exact sequence. The
// pointers must be live, since their ids are read here.
std::vector<int32_t> Ids(std::initializer_list<Object*> objects)
{
    std::vector<int32_t> ids;
    for (Object* object : objects)
        ids.push_back(object->GetInstanceId());
    return ids;
}
}  // namespace

// --- Finding levels ---

TEST_F(LevelLoadingTest, LevelsResolveByIndexAndByName)
{
    struct Case
    {
        const char* name;
        int index;
        const char* levelPath;
        const char* sharedAssetsPath;
        int resolvedIndex;
    };
    // Index 0 is mainData, and a later index n is file "level" plus n - 1 with shared assets n:
    // index 2 gives "level1" and "sharedassets2.assets". An index of -1 asks for a lookup by name.
    const Case cases[] = {
        {"", 0, "mainData", "sharedassets0.assets", 0},
        {"", 1, "level0", "sharedassets1.assets", 1},
        {"", 2, "level1", "sharedassets2.assets", 2},
        {"Harbor", -1, "level0", "sharedassets1.assets", 1},
        {"aRENA", -1, "level1", "sharedassets2.assets", 2},  // names compare A-Z folded
        {"Menu", -1, "mainData", "sharedassets0.assets", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
        LogCapture log;
        LevelPaths paths;
        ASSERT_TRUE(GetLevelAndAssetPath(c.name, c.index, paths));
        EXPECT_EQ(paths.levelPath, c.levelPath);
        EXPECT_EQ(paths.sharedAssetsPath, c.sharedAssetsPath);
        EXPECT_EQ(paths.levelIndex, c.resolvedIndex);
        EXPECT_TRUE(log.Entries().empty());
    }
    EXPECT_EQ(GetLevelCount(), 3);
}

TEST_F(LevelLoadingTest, LevelsOutsideTheBuildLogTheErrorAndResolveToNothing)
{
    // A fourth level is listed, but its file "level2" was never written.
    GetBuildSettings()->GetLevels().push_back("Scenes/Lost.scn");
    // Has to follow the change to the list, so that the build settings take in the new entry
    // before the lookups start.
    GetBuildSettings()->FinishLoad(kFinishLoadCreatedFromCode);
    struct Case
    {
        const char* name;
        int index;
        const char* expected;
    };
    // The number in the message shows how far the lookup came. "Nowhere" keeps the -1 it was asked
    // with, while "Lost" is found in the list as index 3 and fails just because its file is
    // missing.
    const Case cases[] = {
        {"Nowhere", -1,
         "Level 'Nowhere' (-1) couldn't be loaded because it has not been added to the build settings.\n"
         "To add a level to the build settings use the menu File->Build Settings..."},
        {"", 7,
         "Level '' (7) couldn't be loaded because it has not been added to the build settings.\n"
         "To add a level to the build settings use the menu File->Build Settings..."},
        {"Lost", -1,
         "Level 'Lost' (3) couldn't be loaded because it has not been added to the build settings.\n"
         "To add a level to the build settings use the menu File->Build Settings..."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        LevelPaths paths;
        // A leftover value from an earlier lookup, to prove that a failed one clears the result
        // instead of leaving it untouched.
        paths.levelPath = "stale";
        EXPECT_FALSE(GetLevelAndAssetPath(c.name, c.index, paths));
        EXPECT_EQ(paths.levelPath, "");
        EXPECT_EQ(paths.sharedAssetsPath, "");
        EXPECT_EQ(paths.levelIndex, -1);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.expected);
        EXPECT_EQ(entries[0].type, LogType_Error);
    }
}

TEST_F(LevelLoadingTest, BundleLevelsAreTheMemoryFilesOfThatNameEarliestLoadedFirst)
{
    // The archive called "second" is loaded before "first", so load order and alphabetical order
    // disagree and the expected result can come from load order alone.
    LoadBundleFile("second", "BuildPlayer-Arena", SceneBytes({{"Bundle Arena 2"}}));
    LoadBundleFile("first", "BuildPlayer-Arena", SceneBytes({{"Bundle Arena 1"}}));
    LoadBundleFile("first", "BuildPlayer-Dock", SceneBytes({{"Dock"}}));
    // Without the "BuildPlayer-" prefix a memory file doesn't count as a level, even though its
    // name matches.
    LoadBundleFile("first", "Arena", SceneBytes({{"Not a level"}}));

    EXPECT_TRUE(CanLoadLevelFromAssetBundle("Arena"));
    EXPECT_TRUE(CanLoadLevelFromAssetBundle("Dock"));
    EXPECT_FALSE(CanLoadLevelFromAssetBundle("Harbor"));
    // The whole name after the prefix has to match; a piece of the file name such as
    // "Player-Arena" is not enough.
    EXPECT_FALSE(CanLoadLevelFromAssetBundle("Player-Arena"));

    // By name the bundle's scene comes before the build's level of that name.
    LevelPaths paths;
    ASSERT_TRUE(GetLevelAndAssetPath("Arena", -1, paths));
    EXPECT_EQ(paths.levelPath, "archive:/second/BuildPlayer-Arena");
    EXPECT_EQ(paths.sharedAssetsPath, "archive:/second/BuildPlayer-Arena.sharedAssets");
    // A scene from a bundle has no place in the build settings, so it has a path but no index.
    EXPECT_EQ(paths.levelIndex, -1);
    // By index it does not.
    ASSERT_TRUE(GetLevelAndAssetPath("Arena", 2, paths));
    EXPECT_EQ(paths.levelPath, "level1");

    // Once the earliest is unloaded, the next one holds the level.
    GetPersistentManager().UnloadStream("archive:/second/BuildPlayer-Arena");
    ASSERT_TRUE(GetLevelAndAssetPath("Arena", -1, paths));
    EXPECT_EQ(paths.levelPath, "archive:/first/BuildPlayer-Arena");
    // With both bundle files gone, the same name falls back to the build's own level.
    GetPersistentManager().UnloadStream("archive:/first/BuildPlayer-Arena");
    ASSERT_TRUE(GetLevelAndAssetPath("Arena", -1, paths));
    EXPECT_EQ(paths.levelPath, "level1");
}

// --- Single loads ---

TEST_F(LevelLoadingTest, SingleLoadsReplaceTheSceneAndTheLoadedLevel)
{
    EXPECT_EQ(GetLoadedLevel(), -1);
    EXPECT_EQ(GetLoadedLevelName(), "");
    LoadFirstLevel();
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Menu"}));
    EXPECT_EQ(GetLoadedLevelName(), "Menu");

    LoadLevelByIndex(1);
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Harbor", "Harbor Child"}));
    EXPECT_EQ(GetLoadedLevel(), 1);
    EXPECT_EQ(GetLoadedLevelName(), "Harbor");
    EXPECT_EQ(FindGameObject("Harbor Child")->GetTransform()->GetParent(), FindGameObject("Harbor")->GetTransform());
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded("level0"));  // closed, its objects kept

    LevelPaths paths;
    ASSERT_TRUE(GetLevelAndAssetPath("Arena", -1, paths));
    // The queue is filled by ReadLevel first and then consumed by LoadLevel, the same two halves
    // that the preload manager splits between its threads.
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    ReadLevel(paths.levelPath, queue);
    LoadLevel(paths.levelIndex, paths.levelPath, queue);
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Arena"}));
    EXPECT_EQ(GetLoadedLevel(), 2);
    EXPECT_EQ(GetLoadedLevelName(), "Arena");
    EXPECT_FALSE(IsLoadingLevel());
}

// Covers a level known by its bundle file alone: the loaded index stays -1, so the name can't be
// looked up in the build settings by index.
TEST_F(LevelLoadingTest, ABundleLevelIsLoadedByNameAndStaysInMemory)
{
    LoadFirstLevel();
    LoadBundleFile("pack", "BuildPlayer-Arena", SceneBytes({{"Bundle Arena"}}));
    LevelPaths paths;
    ASSERT_TRUE(GetLevelAndAssetPath("Arena", -1, paths));
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    ReadLevel(paths.levelPath, queue);
    LoadLevel(paths.levelIndex, paths.levelPath, queue);

    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Bundle Arena"}));
    EXPECT_EQ(GetLoadedLevel(), -1);
    EXPECT_EQ(GetLoadedLevelName(), "Arena");
    // Unlike a level file from the data folder, whose stream is closed after the load, the
    // bundle's file stays available.
    EXPECT_TRUE(GetPersistentManager().IsMemoryLoaded(paths.levelPath));

    // A level by index afterwards is named by the build settings again.
    LoadLevelByIndex(1);
    EXPECT_EQ(GetLoadedLevelName(), "Harbor");
}

// Pins the complete order of a single load. Anyone who moves a step in LoadLevel has to change the
// list below with it, and it shows which steps run before the old scene goes, between the two
// scenes and after the wake-up.
TEST_F(LevelLoadingTest, TheStepsOfASingleLoadRunInOrder)
{
    LoadFirstLevel();
    TracingHooks hooks;
    SetLevelLoadingHooks(&hooks);
    SetLevelRendererUpdate(&hooks);
    TracingAudio audio;
    SetAudioModule(&audio);
    TracingLODTarget lod;
    SetLODQualityTarget(&lod);
    SetConsolePrintHook(TraceConsoleLines);
    CallbackArrayAdd(kAfterSceneUnloaded, [] { Trace("AfterSceneUnloaded"); });
    CallbackArrayAdd(kAfterLevelLoaded, [] { Trace("AfterLevelLoaded"); });
    // The call is tied to the build settings, which outlive the unload, so it is still pending
    // when the switch gets to it. With no delay it is due at once.
    GetDelayedCallManager()->CallDelayed(TraceDelayedCall, GetBuildSettings(), 0.0f, nullptr, 0.0f, nullptr, 16);
    // Cleared after all the set-up, so that the first level's own wake-up doesn't show in the
    // list.
    ClearLevelTrace();

    LoadLevelByIndex(1);

    const std::vector<std::string> expected = {
        "HideKeyboard",
        "PauseVideoTextures",
        // The unload: the scene, the level managers, the callbacks, the time.
        "destroyed Menu",
        "destroyed RenderSettings",
        "AfterSceneUnloaded",
        "UnloadTime",
        // The new level wakes.
        "awake Harbor",
        // The clean-up after the switch.
        "UnloadUnusedAssets",
        "FlushTextMeshGenerators",
        "GarbageCollectTempRenderTextures 0",
        "InvalidateGraphicsState",
        "CollectManagedHeap",
        "BeginUpdateAllParticleSystems",
        "EndUpdateAllParticleSystems",
        "UpdateLegacyParticleEmitters",
        "UpdateRenderersBeforeRender",
        "PhysicsManager.FinishLoad 0",
        "delayed call 16",
        "ApplyCurrentLevel",
        // The scripts hear of it last.
        "OnLevelWasLoaded Harbor 1",
        "AfterLevelLoaded",
    };
    EXPECT_EQ(LevelTrace(), expected);
}

// Follows the two passes of an unload: first the scene, with marked objects left out, then the
// level managers, and after both the callbacks.
TEST_F(LevelLoadingTest, UnloadSceneDestroysTheSceneThenTheLevelManagers)
{
    LoadFirstLevel();
    LoadLevelByIndex(1);
    // A root the user marked don't-save stays; its unmarked child hangs
    // below something that stays, so only the second pass reaches it.
    GameObject* harbor = FindGameObject("Harbor");
    // Names Object's version explicitly, so no override of the setter takes part and the mark is
    // put on the game object itself, not on its child.
    harbor->Object::SetHideFlags(kDontSave);
    CallbackArrayAdd(kAfterSceneUnloaded, [] { Trace("AfterSceneUnloaded"); });
    ClearLevelTrace();

    UnloadScene();

    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Harbor"}));
    // The destroyed child must also be unlinked from the parent that stayed, or the transform
    // would keep a dangling entry.
    EXPECT_EQ(harbor->GetTransform()->GetChildCount(), 0);
    EXPECT_EQ(harbor->GetHideFlags(), kDontSave);
    // There is no "destroyed Harbor" line: the recorder lives on with its game object although it
    // carries no mark of its own.
    EXPECT_EQ(LevelTrace(), (std::vector<std::string>{"destroyed RenderSettings", "AfterSceneUnloaded"}));
    EXPECT_EQ(GetManagerFromTable(kRenderSettingsSlot), nullptr);
}

// Time moves just when a recorder is destroyed, which makes the printed duration exact and shows
// that the measured span covers the destruction of the scene.
TEST_F(LevelLoadingTest, UnloadScenePrintsTheTimeItTook)
{
    LoadFirstLevel();
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    ReadLevel("level1", queue, true);
    LoadLevelAdditive("level1", queue);
    ASSERT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Arena", "Menu"}));
    // Each of the two roots costs 2.5 ms of the fake clock to destroy.
    static FakeClock* s_Clock = nullptr;
    // The callback is a plain function pointer, so its lambda can't capture anything and has to
    // reach the clock through a static.
    s_Clock = &m_Clock;
    LevelRecorder::onDestroyed = [] { s_Clock->Advance(0.0025); };
    LogCapture log;

    UnloadScene();

    // Two destructions of 0.0025 s make 0.005 s, printed as 5 milliseconds with six decimals.
    EXPECT_EQ(log.ConsoleText(), "UnloadTime: 5.000000 ms\n");
    EXPECT_TRUE(LiveGameObjectNames().empty());
}

// --- Survivors ---

TEST_F(LevelLoadingTest, SurvivorsAndWhatTheyOwnOutliveSingleLoads)
{
    LoadFirstLevel();
    LoadLevelByIndex(1);
    GameObject* harbor = FindGameObject("Harbor");
    GameObject* child = FindGameObject("Harbor Child");
    Object* recorder = QueryComponent<LevelRecorder>(*harbor);
    // The root alone is registered. Its child and its recorder have to survive through belonging
    // to it.
    DontDestroyOnLoad(harbor);
    DontDestroyOnLoad(harbor);  // listed twice, survives like any other

    LoadLevelByIndex(2);
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Arena", "Harbor", "Harbor Child"}));
    // The same pointer under the same id means that the object was kept, not destroyed and made
    // again.
    EXPECT_EQ(FindLoadedObject(recorder->GetInstanceId()), recorder);
    EXPECT_EQ(child->GetTransform()->GetParent(), harbor->GetTransform());
    EXPECT_EQ(GetLevelSurvivors(), Ids({harbor, harbor}));
    // The mark only lasts the unload.
    for (Object* object : {static_cast<Object*>(harbor), static_cast<Object*>(child), recorder})
        EXPECT_EQ(object->GetHideFlags(), 0) << object->GetName();

    // And the next one.
    LoadLevelByIndex(0);
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Harbor", "Harbor Child", "Menu"}));
}

// The survivor list holds ids, not pointers, so an object may die while it is listed. The dead
// entries stay until the next single load sweeps them out.
TEST_F(LevelLoadingTest, DestroyedSurvivorsLeaveTheListAtTheNextLoad)
{
    LoadFirstLevel();
    LoadLevelByIndex(1);
    GameObject* harbor = FindGameObject("Harbor");
    GameObject* child = FindGameObject("Harbor Child");
    GameObject* first = Vorna::CreateGameObjectFromCode("First");
    GameObject* second = Vorna::CreateGameObjectFromCode("Second");
    DontDestroyOnLoad(harbor);
    // Null is accepted and stored as id 0, which the sweep then drops like the id of a destroyed
    // object.
    DontDestroyOnLoad(nullptr);
    DontDestroyOnLoad(first);
    DontDestroyOnLoad(child);
    DontDestroyOnLoad(second);
    EXPECT_EQ(GetLevelSurvivors(), (std::vector<int32_t>{harbor->GetInstanceId(), 0, first->GetInstanceId(),
                                                          child->GetInstanceId(), second->GetInstanceId()}));
    // From [harbor, 0, first, child, second], harbor is replaced by second, giving [second, 0,
    // first, child]. Then 0 is replaced by child, and child, gone too, by first, which leaves
    // [second, first]. The replacement has to be checked again before moving on, or child would
    // stay.
    const std::vector<int32_t> kept = Ids({second, first});
    DestroyObjectHighLevel(harbor);  // takes its child along

    LoadLevelByIndex(2);
    // Each gone id is replaced by the last one, so the order changes.
    EXPECT_EQ(GetLevelSurvivors(), kept);
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Arena", "First", "Second"}));
}

// The unload marks what must survive and afterwards takes the mark off again, but just from
// objects it marked itself. The recorder starts with 4 | 1 = 5 and keeps 5, the transform goes
// back to 1, and the game object to 0.
TEST_F(LevelLoadingTest, AMarkThatWasThereBeforeTheLoadStays)
{
    LoadFirstLevel();
    LoadLevelByIndex(1);
    GameObject* harbor = FindGameObject("Harbor");
    Object* recorder = QueryComponent<LevelRecorder>(*harbor);
    Object* transform = harbor->GetTransform();
    recorder->Object::SetHideFlags(kDontSave | 1);
    transform->Object::SetHideFlags(1);
    DontDestroyOnLoad(harbor);

    LoadLevelByIndex(2);
    EXPECT_EQ(recorder->GetHideFlags(), kDontSave | 1);
    EXPECT_EQ(transform->GetHideFlags(), 1);
    EXPECT_EQ(harbor->GetHideFlags(), 0);
}

// --- Messages and time ---

TEST_F(LevelLoadingTest, OnlyASingleLoadSendsTheLevelMessage)
{
    LoadFirstLevel();
    ClearLevelTrace();
    LoadLevelByIndex(2);
    EXPECT_EQ(LevelTrace().back(), "OnLevelWasLoaded Arena 2");

    ClearLevelTrace();
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    ReadLevel("level0", queue, true);
    LoadLevelAdditive("level0", queue);
    // Shows by absence what an additive load skips: nothing is destroyed, the physics manager
    // isn't finished again and no level message is sent.
    EXPECT_EQ(LevelTrace(), (std::vector<std::string>{"awake Harbor"}));
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Arena", "Harbor", "Harbor Child"}));
    EXPECT_EQ(GetLoadedLevel(), 2);
}

// The time spent loading must not count as play time, so the first update after a single load is
// held at zero instead of adding the long frame.
TEST_F(LevelLoadingTest, TheFirstFrameAfterASingleLoadStartsTheLevelClock)
{
    LoadFirstLevel();
    TimeManager* time = GetTimeManager();
    ASSERT_NE(time, nullptr);
    time->ResetTime();
    for (int frame = 0; frame < 5; ++frame)
    {
        m_Clock.Advance(0.1);
        time->Update();
    }
    // Makes sure that the level clock had moved, since the zero expected below would prove nothing
    // otherwise.
    ASSERT_GT(time->GetTimeSinceLevelLoad(), 0.0);

    LoadLevelByIndex(1);
    const double timeAtLoad = time->GetCurTime();
    // Half a second passes between the load and the first update. Neither the level time nor the
    // current time may take it in.
    m_Clock.Advance(0.5);
    time->Update();
    EXPECT_EQ(time->GetTimeSinceLevelLoad(), 0.0);
    EXPECT_EQ(time->GetCurTime(), timeAtLoad);
}

TEST_F(LevelLoadingTest, TheFirstLevelSetsUpTheManagersWithoutMessages)
{
    TracingAudio audio;
    SetAudioModule(&audio);
    TracingLODTarget lod;
    SetLODQualityTarget(&lod);
    GetDelayedCallManager()->CallDelayed(TraceDelayedCall, GetBuildSettings(), 0.0f, nullptr, 0.0f, nullptr, 16);
    ClearLevelTrace();

    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    ReadLevel("mainData", queue);
    LoadFirstLevelMainData(queue);

    EXPECT_EQ(LevelTrace(), (std::vector<std::string>{"destroyed RenderSettings", "awake Menu",
                                                      "PhysicsManager.FinishLoad 0", "delayed call 16",
                                                      "ApplyCurrentLevel"}));
    // The old settings were destroyed in the trace above, so what fills the slot now was read from
    // the file.
    EXPECT_NE(GetManagerFromTable(kRenderSettingsSlot), nullptr);
    EXPECT_EQ(GetLoadedLevel(), -1);  // start-up sets the level state itself
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded("mainData"));
    EXPECT_NE(GetBuildSettings(), nullptr);
}

// --- Additive loads and their lightmaps ---

TEST_F(LevelLoadingTest, AdditiveLoadsMergeTheirLightmaps)
{
    struct Case
    {
        const char* name;
        int currentMode;
        std::vector<int32_t> currentMaps;
        int loadedMode;
        std::vector<int32_t> loadedMaps;
        const char* warning;  // "" for none
        std::vector<int32_t> mergedMaps;
        std::vector<int> indices;  // of the loaded renderers: 0, 3, 253, 254, 255 before
    };
    // The shift is the number of current lightmaps, and 254 and 255 are left alone as special
    // values. With two current maps 0, 3 and 253 become 2, 5 and 255; with one they become 1, 4
    // and 254. The current mode wins even when there are no current maps, and a level that brings
    // no lightmaps gives no warning although its mode differs.
    const Case cases[] = {
        {"same mode", 1, {10, 11}, 1, {20}, "", {10, 11, 20}, {2, 5, 255, 254, 255}},
        {"no current lightmaps", 0, {}, 2, {20, 21}, 
         "The loaded level has a different lightmaps mode than the current one. Current: Single Lightmaps. "
         "Loaded: Directional Lightmaps. Will use: Single Lightmaps.",
         {20, 21}, {0, 3, 253, 254, 255}},
        {"other mode", 3, {10}, 1, {20},
         "The loaded level has a different lightmaps mode than the current one. Current: RNM. "
         "Loaded: Dual Lightmaps. Will use: RNM.",
         {10, 20}, {1, 4, 254, 254, 255}},
        {"nothing loaded", 2, {10}, 0, {}, "", {10}, {0, 3, 253, 254, 255}},
    };
    StandInLightmapService service;
    SetLightmapSettingsService(&service);
    TracingHooks hooks;
    SetLevelLoadingHooks(&hooks);
    int level = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* current = static_cast<StandInLightmapSettings*>(GetManagerFromTable(kLightmapSettingsSlot));
        ASSERT_NE(current, nullptr);
        // The settings are the same object in each round and hold the last round's merged list, so
        // both fields are set again.
        current->m_LightmapsMode = c.currentMode;
        current->m_Lightmaps = c.currentMaps;
        // Serves as the source for the file and isn't entered among the live objects, which is why
        // the count further down can be 1 while this one still exists.
        StandInLightmapSettings loaded(kMemBaseObject);
        loaded.m_LightmapsMode = c.loadedMode;
        loaded.m_Lightmaps = c.loadedMaps;
        const std::string file = "additive" + std::to_string(level++);
        WriteScene(file, {{"R0", -1, false, 0}, {"R3", -1, false, 3}, {"R253", -1, false, 253},
                          {"R254", -1, false, 254}, {"R255", -1, false, 255}},
                   {}, &loaded);

        LogCapture log;
        LoadedObjectAwakeQueue queue(kMemTempAlloc);
        ReadLevel(file, queue, true);
        LoadLevelAdditive(file, queue);

        std::vector<int> indices;
        for (const char* name : {"R0", "R3", "R253", "R254", "R255"})
        {
            GameObject* gameObject = FindGameObject(name);
            ASSERT_NE(gameObject, nullptr) << name;
            indices.push_back(QueryComponent<StandInRenderer>(*gameObject)->m_LightmapIndex);
            // Removed before the next round, which uses the same names; a lookup by name could
            // otherwise return an object of an earlier case.
            DestroyObjectHighLevel(gameObject);
        }
        EXPECT_EQ(indices, c.indices);
        EXPECT_EQ(current->m_LightmapsMode, c.currentMode);
        EXPECT_EQ(current->m_Lightmaps, c.mergedMaps);
        // The loaded settings are gone; the current ones stay in their slot.
        EXPECT_EQ(FindObjectsOfType(StandInLightmapSettings::kClassId, nullptr, false), 1);
        EXPECT_EQ(GetManagerFromTable(kLightmapSettingsSlot), current);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        if (*c.warning)
        {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, c.warning);
            EXPECT_EQ(entries[0].type, LogType_Warning);
        }
        else
        {
            EXPECT_TRUE(entries.empty());
        }
    }
}

// The file brings no settings to merge, so the list must neither grow nor be cleared, and the slot
// must keep its object.
TEST_F(LevelLoadingTest, AnAdditiveLevelWithoutLightmapSettingsLeavesTheCurrentOnes)
{
    StandInLightmapService service;
    SetLightmapSettingsService(&service);
    auto* current = static_cast<StandInLightmapSettings*>(GetManagerFromTable(kLightmapSettingsSlot));
    current->m_Lightmaps = {10};
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    ReadLevel("level0", queue, true);
    LoadLevelAdditive("level0", queue);
    EXPECT_EQ(current->m_Lightmaps, (std::vector<int32_t>{10}));
    EXPECT_EQ(GetManagerFromTable(kLightmapSettingsSlot), current);
}

namespace
{
/// The scripting side that the merge asks for a behaviour's script.
class ScriptOfBehaviour : public ScriptingBridge
{
public:
    Object* GetBehaviourScript(Vorna::Component& behaviour) override
    {
        // The unchecked cast requires that behaviours in these tests are StandInScriptBehaviour
        // objects.
        return static_cast<StandInScriptBehaviour&>(behaviour).m_Script;
    }
};
}  // namespace

// A terrain keeps lightmap indices in its script, out of the renderer hooks' reach, so the merge
// sends the shift as a message. A second behaviour with another built-in script shows that the
// choice is made by script.
TEST_F(LevelLoadingTest, TheBuiltinTerrainScriptShiftsItsOwnLightmapIndices)
{
    // The built-in resource file holds the engine's "Terrain" script and
    // another one.
    StandInScript terrain(kMemBaseObject);
    terrain.SetName("Terrain");
    StandInScript water(kMemBaseObject);
    water.SetName("Water");
    SerializedFileWriter builtin;
    // The local ids 1 and 2 are set by hand because the resource table entries and the level's
    // references below use the same numbers.
    builtin.AddObject(terrain, 1);
    builtin.AddObject(water, 2);
    ASSERT_TRUE(builtin.WriteToFile(m_Data.Join("builtin"), SerializedFileWriteOptions{}));
    CreateBuiltinResourceTable();
    GetBuiltinResourceTable()->SetResourceFilePath("builtin");
    GetBuiltinResourceTable()->AddEntry(1, "Terrain", "MonoScript");
    GetBuiltinResourceTable()->AddEntry(2, "Water", "MonoScript");
    ScriptOfBehaviour scripting;
    InstallScriptingBridge(&scripting);
    StandInLightmapService service;
    SetLightmapSettingsService(&service);
    // Two current lightmaps make the expected shift 2.
    static_cast<StandInLightmapSettings*>(GetManagerFromTable(kLightmapSettingsSlot))->m_Lightmaps = {10, 11};

    // A level whose two behaviours run the terrain script and the other one.
    PersistentManager& manager = GetPersistentManager();
    SerializedFileWriter writer;
    std::vector<int32_t> made;
    for (int32_t scriptLocalId : {1, 2})
    {
        GameObject* gameObject = Vorna::CreateGameObjectFromCode(scriptLocalId == 1 ? "Island" : "Lake");
        Transform* transform = NewObject<Transform>(kMemBaseObject);
        // An object from NewObject still needs its instance id, and must have it before it is
        // attached and written, since references are made by id.
        AllocateInstanceIdAndInsert(*transform);
        gameObject->AttachComponent(*transform);
        auto* behaviour = static_cast<StandInScriptBehaviour*>(
            CreateObjectFromCode(StandInScriptBehaviour::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject->AttachComponent(*behaviour);
        const int32_t scriptId = manager.InstanceIDFromPathAndLocalID("builtin", scriptLocalId);
        behaviour->m_Script.SetInstanceId(scriptId);
        // Tells the writer that this id lives in another file, so the reference is stored as a
        // path and a local id instead of being looked for among the objects written here.
        writer.AddForeignObject(scriptId, "builtin", scriptLocalId);
        for (Object* object : {static_cast<Object*>(gameObject), static_cast<Object*>(transform),
                               static_cast<Object*>(behaviour)})
            writer.AddObject(*object);
        made.push_back(gameObject->GetInstanceId());
    }
    StandInLightmapSettings lightmaps(kMemBaseObject);
    lightmaps.m_Lightmaps = {20};
    writer.AddObject(lightmaps);
    ASSERT_TRUE(writer.WriteToFile(m_Data.Join("terrain"), SerializedFileWriteOptions{}));
    // The originals go after the write, which still needed them, and before the load, so that the
    // behaviours seen afterwards come from the file.
    DestroyObjectsByInstanceId(made.data(), int(made.size()));
    ClearLevelTrace();

    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    ReadLevel("terrain", queue, true);
    LoadLevelAdditive("terrain", queue);

    // "Lake" gets no message, because its script is the built-in "Water" and not "Terrain".
    EXPECT_EQ(LevelTrace(), (std::vector<std::string>{"ShiftLightmapIndex Island 2"}));
    // The bridge is a local of this test, so it is taken out before it goes out of scope.
    InstallScriptingBridge(nullptr);
    DestroyBuiltinResourceTable();
}

// --- Through the preload manager ---

namespace
{
/// A clock the loading thread may sleep on too: sleeps advance it and
/// yield, never wait.
class ThreadSafeTestClock : public Clock
{
public:
    // Installs itself and remembers the clock it replaces, which the destructor puts back. The
    // replaced clock therefore has to outlive this one.
    ThreadSafeTestClock() : m_Previous(SetClock(this)) {}
    ~ThreadSafeTestClock() override { SetClock(m_Previous); }
    uint64_t NowNanoseconds() override { return m_Now.load(std::memory_order_relaxed); }
    void Sleep(double seconds) override
    {
        // Converts seconds to nanoseconds, so 0.001 s adds 1,000,000. The addition is atomic
        // because both threads may sleep at once, and relaxed order is enough for a counter that
        // guards no other data.
        m_Now.fetch_add(uint64_t(seconds * 1e9), std::memory_order_relaxed);
        std::this_thread::yield();
    }

private:
    Clock* m_Previous;
    std::atomic<uint64_t> m_Now{1'000'000'000};
};

/// Frames until the operation is done (false when it never is), then the
/// loading thread is stopped.
bool RunFramesUntilDone(PreloadLevelOperation& operation)
{
    // The cap turns an operation that hangs into a failed check instead of a test run that doesn't
    // end.
    for (int frame = 0; frame < 1'000'000 && !operation.IsDone(); ++frame)
    {
        GetPreloadManager().UpdatePreloading();
        // Gives the loading thread a chance to run, as this loop would otherwise spin through its
        // frames.
        std::this_thread::yield();
    }
    const bool done = operation.IsDone();
    // Stops the thread before the caller goes on, because it may still be using the test's local
    // clock. The result was read beforehand, and the operation itself stays valid through the
    // caller's own reference.
    DestroyPreloadManager();
    return done;
}
}  // namespace

TEST_F(LevelLoadingTest, APreloadOperationSwitchesLevels)
{
    ThreadSafeTestClock clock;
    LevelPaths paths;
    ASSERT_TRUE(GetLevelAndAssetPath("", 0, paths));
    PreloadLevelOperation* first = CreateLevelLoadOperation(paths.levelPath, paths.sharedAssetsPath,
                                                            paths.levelIndex, kLoadFirstLevelMainData, false);
    ASSERT_TRUE(RunFramesUntilDone(*first));
    first->Release();
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Menu"}));
    // Loading the main data leaves the level state alone, so the test does what start-up does next
    // and declares level 0 loaded.
    ResetLevelState(0);

    ASSERT_TRUE(GetLevelAndAssetPath("Harbor", -1, paths));
    ClearLevelTrace();
    PreloadLevelOperation* single = CreateLevelLoadOperation(paths.levelPath, paths.sharedAssetsPath,
                                                             paths.levelIndex, kLoadLevelSingle, false);
    // The flag is already up once the operation is created, before a frame has run, and drops
    // again when the switch is complete.
    EXPECT_TRUE(IsLoadingLevel());
    ASSERT_TRUE(RunFramesUntilDone(*single));
    EXPECT_FALSE(IsLoadingLevel());
    // Has to be read before Release gives up the test's reference.
    EXPECT_FLOAT_EQ(single->GetProgress(), 1.0f);
    single->Release();
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Harbor", "Harbor Child"}));
    EXPECT_EQ(GetLoadedLevel(), 1);
    EXPECT_EQ(GetLoadedLevelName(), "Harbor");
    // The same order as in the direct single load, but shorter, since no hooks, audio or callbacks
    // are installed here to add their lines.
    EXPECT_EQ(LevelTrace(), (std::vector<std::string>{"destroyed Menu", "destroyed RenderSettings", "awake Harbor",
                                                      "PhysicsManager.FinishLoad 0", "OnLevelWasLoaded Harbor 1"}));

    ASSERT_TRUE(GetLevelAndAssetPath("Arena", -1, paths));
    PreloadLevelOperation* additive = CreateLevelLoadOperation(paths.levelPath, paths.sharedAssetsPath,
                                                               paths.levelIndex, kLoadLevelAdditive, false);
    ASSERT_TRUE(RunFramesUntilDone(*additive));
    additive->Release();
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Arena", "Harbor", "Harbor Child"}));
    // An additive load leaves the loaded level at 1, though Arena was found under index 2.
    EXPECT_EQ(GetLoadedLevel(), 1);
}

// Lets the loading thread itself decide what to read from an additive file: the lightmap settings
// are needed for the merge, while other level managers would compete with the current ones for
// their slots.
TEST_F(LevelLoadingTest, APreloadedAdditiveLevelBringsOnlyItsLightmaps)
{
    ThreadSafeTestClock clock;
    StandInLightmapService service;
    SetLightmapSettingsService(&service);
    TracingHooks hooks;
    SetLevelLoadingHooks(&hooks);
    auto* current = static_cast<StandInLightmapSettings*>(GetManagerFromTable(kLightmapSettingsSlot));
    current->m_Lightmaps = {10};
    Object* renderSettings = GetManagerFromTable(kRenderSettingsSlot);
    // The additive file also holds level managers of its own, which stay on disk.
    Object* fileRenderSettings =
        CreateObjectFromCode(RecordingRenderSettings::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    StandInLightmapSettings loaded(kMemBaseObject);
    loaded.m_Lightmaps = {20, 21};
    WriteScene("addon", {{"Buoy", -1, false, 0}}, {fileRenderSettings}, &loaded);
    // It was needed for writing the file alone. Left alive, it would spoil the count of render
    // settings below.
    DestroySingleObject(fileRenderSettings);
    ClearLevelTrace();

    PreloadLevelOperation* additive = CreateLevelLoadOperation("addon", "", -1, kLoadLevelAdditive, false);
    ASSERT_TRUE(RunFramesUntilDone(*additive));
    additive->Release();

    EXPECT_EQ(current->m_Lightmaps, (std::vector<int32_t>{10, 20, 21}));
    // One lightmap was present, so the renderer's index 0 moves to 1, where the first loaded map,
    // 20, now sits.
    EXPECT_EQ(QueryComponent<StandInRenderer>(*FindGameObject("Buoy"))->m_LightmapIndex, 1);
    EXPECT_EQ(FindObjectsOfType(RecordingRenderSettings::kClassId, nullptr, false), 1);
    EXPECT_EQ(GetManagerFromTable(kRenderSettingsSlot), renderSettings);
    EXPECT_EQ(FindObjectsOfType(StandInLightmapSettings::kClassId, nullptr, false), 1);
}

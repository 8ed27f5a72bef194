/*
 * Brings the engine up, holds its process-wide run state and takes it down again. Start-up goes
 * from static initialisation to the part without graphics (data folder, classes, preloaded
 * managers), then the graphics part and the first level; PlayerCleanup and PlayerStaticDestroy
 * dismantle this later. The flags in s_Player keep the guarded steps from running twice, and the
 * replaceable s_Hooks object carries out the steps that belong to other libraries. Class bindings
 * and built-in modules have to be added before the registration that reads them.
 */
#include "Runtime/Player/PlayerStartup.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/GlobalCursorRecord.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Platform/PlayerPrefs.h"
#include "Runtime/Platform/TouchInput.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Player/WebRequestServices.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/GameObjectQueries.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile/EngineVersion.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/WebStream/WebStream.h"

namespace
{
// Hide flag of objects that are never saved: they outlive a level change and
// the first clean-up passes.
constexpr int kDontSaveHideFlag = 4;

/// The process-wide player state. The level state lives with level loading.
struct PlayerState
{
    // Guards both PlayerStaticInitialize and PlayerStaticDestroy. After an explicit destroy, the
    // one run at process exit finds it false and returns.
    bool staticsInitialized = false;
    // Changed with messages by SetPlayerPause, but directly, without any, by PlayerCleanup.
    int pauseState = kPlayerRunning;
    // Stays -1 until SetTargetFrameRate is called, which stores its argument unchecked.
    int targetFrameRate = -1;
    // Set once the graphics part is complete and cleared by CleanupEngine, so that the graphics
    // part can be started again afterwards.
    bool graphicsInitialized = false;
};
PlayerState s_Player;

PlayerStartupHooks s_DefaultHooks;
// Never null, because SetPlayerStartupHooks puts the default object back when given null; the
// calls below rely on that and do not test it.
PlayerStartupHooks* s_Hooks = &s_DefaultHooks;
// This function and the next are set as a pair by SetGUIManagerLifecycle. While they are null, the
// default hooks skip the GUI manager.
void (*s_CreateGUIManager)() = nullptr;
void (*s_DestroyGUIManager)() = nullptr;

// Marks the list built by GetEngineClassBindings as out of date.
bool s_ExtraBindingsAdded = false;

// The list is created on first use, so it is ready even for a caller that runs during another
// file's static initialisation.
std::vector<ClassBinding>& ExtraBindings()
{
    static std::vector<ClassBinding> extra;
    return extra;
}

// The optional modules linked into this program, in the order they
// register (the program's entry adds them; the player library knows none).
struct BuiltinModule
{
    // Also the module's identity: adding the same function twice keeps the first entry.
    void (*registration)();
    // Lower values register first; equal values keep the order in which they were added.
    int order;
};
std::vector<BuiltinModule>& BuiltinModuleRegistrations()
{
    static std::vector<BuiltinModule> registrations;
    return registrations;
}

void RunStaticDestroyAtExit()
{
    PlayerStaticDestroy();
}

bool IsDontSave(const Object& object)
{
    return (object.GetHideFlags() & kDontSaveHideFlag) != 0;
}

/// Instance ids of every live object, in ascending order.
dynamic_array<int32_t> AllInstanceIds()
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    FindInstanceIdsOfType(Object::kClassId, &ids, true);
    return ids;
}

/// Destroys, with rules and messages, every live game object that passes
/// the filter. Ids are looked up in the map only: nothing is loaded back.
template <class Filter>
void DestroyGameObjectsWhere(Filter filter)
{
    for (int32_t id : AllInstanceIds())
    {
        // The ids were collected before the loop, and destroying one object can take others with
        // it. An id that has gone in the meantime gives null and is skipped.
        Object* object = FindLoadedObject(id);
        // Persistent game objects are left to the direct deletion passes of CleanupAllObjects.
        if (object && IsDerivedFrom(object->GetClassId(), Vorna::GameObject::kClassId) && !object->IsPersistent() &&
            filter(*object))
            DestroyObjectHighLevel(object);
    }
}

/// Deletes directly, without messages, every live object that passes the
/// filter.
template <class Filter>
void DeleteObjectsWhere(Filter filter)
{
    // Unlike the game-object variant, this takes objects of every class, persistent ones included;
    // only the filter limits it.
    for (int32_t id : AllInstanceIds())
    {
        Object* object = FindLoadedObject(id);
        if (object && filter(*object))
            DestroySingleObject(object);
    }
}

std::string AbsoluteFromWorkingDirectory(const std::string& path)
{
    // An empty path stays empty, so it does not turn into the working directory. Started in
    // /opt/game, "Data" becomes /opt/game/Data.
    if (path.empty() || IsAbsolutePath(path))
        return path;
    char buffer[4096];
    // getcwd fails when the directory is gone or its path does not fit the buffer; the relative
    // path is then used as given.
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return path;
    return AppendPathName(buffer, path);
}

bool IsGameManager(const Object& object)
{
    return IsDerivedFrom(object.GetClassId(), GameManager::kClassId);
}
}  // namespace

void PlayerStartupHooks::FlushTextMeshGenerators()
{
    if (void (*flush)() = GetTextMeshFlush())
        flush();
}

void PlayerStartupHooks::CreateGUIManager()
{
    if (s_CreateGUIManager)
        s_CreateGUIManager();
}

void PlayerStartupHooks::DestroyGUIManager()
{
    if (s_DestroyGUIManager)
        s_DestroyGUIManager();
}

void SetGUIManagerLifecycle(void (*create)(), void (*destroy)())
{
    s_CreateGUIManager = create;
    s_DestroyGUIManager = destroy;
}

// Works through the GameManager base class, so the player library needs no knowledge of the
// client's type. An empty slot means there is nothing to disconnect.
void PlayerStartupHooks::DisconnectMasterServer()
{
    if (GameManager* manager = GetManagerByIndex(kMasterServerInterfaceSlot))
        manager->NetworkDisconnect();
}

// The object is borrowed: it must live until another one, or null for the default, is set.
void SetPlayerStartupHooks(PlayerStartupHooks* hooks)
{
    s_Hooks = hooks ? hooks : &s_DefaultHooks;
}

PlayerStartupHooks& GetPlayerStartupHooks()
{
    return *s_Hooks;
}

std::span<const ClassBinding> GetEngineClassBindings()
{
    // Built once (and again only after bindings were added): the class
    // registry keeps pointers into it from RegisterAllClasses on.
    static std::vector<ClassBinding> all;
    // A rebuild clears the vector and so invalidates pointers taken from the earlier list.
    // Bindings therefore have to be added before RegisterAllClasses. Added ones come last, after
    // those of the core, serialization, scene and player libraries.
    if (all.empty() || s_ExtraBindingsAdded)
    {
        s_ExtraBindingsAdded = false;
        all.clear();
        all.insert(all.end(), GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.push_back(GetBehaviourClassBinding());
        all.push_back(GetDelayedCallManagerClassBinding());
        all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
        all.insert(all.end(), ExtraBindings().begin(), ExtraBindings().end());
    }
    return all;
}

void RegisterBuiltinModules()
{
    // A copy, so that sorting leaves the stored order alone and a registration that adds another
    // module cannot disturb the loop.
    std::vector<BuiltinModule> modules = BuiltinModuleRegistrations();
    // The sort must be stable to keep ties in their added order: orders 10, 5, 10 run as 5, the
    // first 10, the second 10.
    std::stable_sort(modules.begin(), modules.end(),
                     [](const BuiltinModule& a, const BuiltinModule& b) { return a.order < b.order; });
    for (const BuiltinModule& module : modules)
        module.registration();
}

void AddBuiltinModuleRegistration(void (*registration)(), int order)
{
    std::vector<BuiltinModule>& registrations = BuiltinModuleRegistrations();
    // Modules are compared by function only. A second call with another order changes nothing, and
    // a null function is ignored.
    const bool added = std::any_of(registrations.begin(), registrations.end(),
                                   [&](const BuiltinModule& module) { return module.registration == registration; });
    if (registration && !added)
        registrations.push_back({registration, order});
}

// Copies the bindings, so the span need not outlive the call. Duplicates are not filtered out, and
// the next GetEngineClassBindings call picks the additions up.
void AddEngineClassBindings(std::span<const ClassBinding> bindings)
{
    ExtraBindings().insert(ExtraBindings().end(), bindings.begin(), bindings.end());
    s_ExtraBindingsAdded = true;
}

// --- Start-up ---

void PlayerStaticInitialize()
{
    if (s_Player.staticsInitialized)
        return;
    SetCurrentThreadAsMainThread();
    s_Player.staticsInitialized = true;
    // The managed runtime's start runs the module registrations, and it
    // comes before the engine's initialisation: the built-in modules must
    // be known by then.
    SetBuiltinModuleRegistration(&RegisterBuiltinModules);
    // Comes before the start-up callbacks, so that they find the main thread's temporary allocator
    // ready.
    ThreadInitializeTempAllocator(kMainThreadTempAllocatorSize);
    RunStartupCallbacks();
    // Exit handlers run in reverse order with the destruction of statics, so this one runs before
    // statics constructed earlier are destroyed.
    std::atexit(&RunStaticDestroyAtExit);
}

bool PlayerInitEngineNoGraphics(const std::string& givenDataFolder, const std::string& applicationFolder)
{
    // The engine resolves relative paths in its own current directory, which
    // becomes the data folder itself; a relative data folder is taken from
    // where the process started.
    const std::string dataFolder = AbsoluteFromWorkingDirectory(givenDataFolder);
    // Tested before anything is created, so this failure leaves nothing to undo.
    if (!IsRegularFile(AppendPathName(dataFolder, kMainDataFileName)))
    {
        PrintConsole("%s", kNoMainDataFound);
        return false;
    }
    // The next steps build on each other: RegisterDefaultResourcePaths writes into the persistent
    // manager and reads the current directory, and InitializeEngine registers the classes that the
    // managers in the file need.
    CreatePersistentManager();
    SetCurrentDirectory(dataFolder);
    RegisterDefaultResourcePaths(applicationFolder);
    InitializeEngine();

    // The managers are read from the open file; a file that cannot be
    // opened lists none, and the first slot reports it.
    GetPersistentManager().GetSerializedFileForPath(kMainDataFileName);
    // An empty string means success; otherwise it is the text to print.
    const std::string error = PreloadGlobalManagers(kMainDataFileName);
    if (!error.empty())
    {
        PrintConsole(kInitEngineNoGraphicsSettingsFailed, error.c_str());
        return false;
    }
    return true;
}

void InitializeEngine()
{
    // PlayerStaticInitialize makes this call and the next too; repeating them lets the function be
    // used without it.
    SetCurrentThreadAsMainThread();
    SetBuiltinModuleRegistration(&RegisterBuiltinModules);
    InstallWebRequestServices();
    RegisterAllClasses(GetEngineClassBindings());
    InitializeAllClasses();
    InitializeMessageIdentifiers();
    InitializeManagerTableClassIds();
    s_Hooks->CreateTempRenderTexturePool();
    InitScreenManager();
    s_Hooks->CreateGUIManager();
    // Runs last, so that class initialisers find the render texture pool, the screen manager and
    // the GUI manager in place.
    CallClassInitializers();
}

void RegisterDefaultResourcePaths(const std::string& applicationFolder)
{
    // The resources sit in the data folder: the bundle's "Data" unless the
    // player was started on another one (start-up made it the current
    // directory just before).
    std::string dataFolder = GetCurrentDirectory();
    if (dataFolder.empty())
        dataFolder = AppendPathName(applicationFolder, "Data");
    PersistentManager& manager = GetPersistentManager();
    manager.SetPathRemap(kDefaultResourcesPathName, AppendPathName(dataFolder, kDefaultResourcesFileName));
    // The key is lowered because the constant has a capital R, while the name registered above is
    // already in lower case. The target keeps its spelling.
    manager.SetPathRemap(ToLower(kBuiltinExtraResourcesPathName), kBuiltinExtraResourcesPathName);
}

bool PlayerInitEngineGraphics()
{
    if (!InitializeEngineGraphics())
        return false;
    s_Hooks->StartHardwareStatisticsReport();
    // A failure here leaves the graphics part initialised, so another call goes straight on to
    // this step.
    const std::string error = PlayerLoadGlobalManagers(kMainDataFileName);
    if (!error.empty())
    {
        PrintConsole(kInitEngineGraphicsFailed, error.c_str());
        return false;
    }
    s_Hooks->SetDefaultGUIFont();
    return true;
}

bool InitializeEngineGraphics()
{
    if (s_Player.graphicsInitialized)
        return true;
    PrintConsole(kInitializeEngineVersion, kEngineVersionString);
    CreateJobScheduler();
    s_Hooks->InitializeShaderState();
    // The settings were read in the part without graphics, so post-initialisers can use them; the
    // default cursor is applied here.
    CallClassPostInitializers();
    BuildMessageDispatchTable();
    SetupBuiltinResourceTable();
    s_Hooks->LoadBuiltinResources();
    s_Hooks->LoadDefaultShader();
    // Set before the callbacks, so that one asking IsEngineGraphicsInitialized gets true.
    s_Player.graphicsInitialized = true;
    CallbackArrayInvoke(kAfterGraphicsInitialized);
    return true;
}

void PlayerLoadFirstLevel()
{
    ResetLevelState(0);
    {
        // The braces end the queue, and with it its temporary memory, before the level load
        // starts.
        LoadedObjectAwakeQueue empty(kMemTempAlloc);
        LoadOrCreateManagers(empty);
    }
    // Level 0 lives in the same file as the global settings, hence the main data name and index 0.
    PreloadLevelOperation* operation = CreateLevelLoadOperation(kMainDataFileName, kFirstSharedAssetsFileName, 0,
                                                                kLoadFirstLevelMainData, true);
    // Blocks until the load is done; only then is this function's reference to the operation given
    // up.
    GetPreloadManager().WaitForAllOperations();
    operation->Release();
    // Comes last, so that the clock is reset after the blocking load and not before it.
    if (TimeManager* time = GetTimeManager())
        time->ResetTime();
}

// --- Running ---

void SetPlayerPause(int state)
{
    // Setting the current state again sends no second message.
    if (state == s_Player.pauseState)
        return;
    // Without build settings the request is dropped, and the stored state stays as it was.
    if (GetManagerByIndex(kBuildSettingsSlot) == nullptr)
        return;
    // Audio is paused for any state but running, whereas the cursor release and a true in the
    // message belong to kPlayerPaused alone.
    if (IAudio* audio = GetAudioModule())
        audio->SetPause(state != kPlayerRunning);
    if (TimeManager* time = GetTimeManager())
        time->OnPauseChanged();
    if (state == kPlayerPaused)
    {
        if (ScreenManager* screen = GetScreenManager())
        {
            screen->SetCursorInWindow(false);
            screen->SetAllowCursorLock(false);
        }
    }
    // Stored before the message goes out, so scripts that ask for the state get the new one, and a
    // nested call with the same state returns at once.
    s_Player.pauseState = state;
    MessageData paused = MessageData::Bool(state == kPlayerPaused);
    SendMessageToActiveGameObjects(kOnApplicationPause, paused);
    if (state == kPlayerRunning)
        s_Hooks->OnPlayerResumed();
}

int GetPlayerPause()
{
    return s_Player.pauseState;
}

bool GetRunInBackground()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return settings && settings->GetRunInBackground();
}

void SetRunInBackground(bool runInBackground)
{
    PlayerSettings* settings = GetPlayerSettings();
    if (!settings || settings->GetRunInBackground() == runInBackground)
        return;
    settings->SetRunInBackground(runInBackground);
    // Turning the option on resumes a paused player; turning it off does not pause a running one
    // here.
    if (runInBackground)
        SetPlayerPause(kPlayerRunning);
}

int GetTargetFrameRate()
{
    return s_Player.targetFrameRate;
}

void SetTargetFrameRate(int frameRate)
{
    // Stored first, because the hook takes no argument and has to ask for the new rate itself.
    s_Player.targetFrameRate = frameRate;
    s_Hooks->UpdateDisplayLinkFrameInterval();
}

bool IsEngineGraphicsInitialized()
{
    return s_Player.graphicsInitialized;
}

// --- Shutdown ---

bool PlayerCleanup(bool cleanupEverything, bool forceQuit)
{
    // Set directly, so scripts get the quit message without a pause message before it. A refused
    // quit sets the state to running.
    s_Player.pauseState = kPlayerPaused;
    if (!NotifyPlayerQuit(forceQuit))
    {
        s_Player.pauseState = kPlayerRunning;
        return false;
    }
    // Loading ends before any objects are destroyed.
    DestroyPreloadManager();
    PlayerPrefs::Sync();
    ShutdownInput();
    if (cleanupEverything)
    {
        // The objects go before the managed runtime, because destroying the scene still sends
        // messages that scripts may handle.
        CleanupEngine();
        s_Hooks->ShutdownManagedRuntime();
    }
    // Has to follow CleanupEngine, which locks this manager and takes the other managers out of
    // it.
    if (GetPersistentManagerPtr())
        CleanupPersistentManager();
    s_Hooks->ReleaseHardwareStatisticsReport();
    return true;
}

bool NotifyPlayerQuit(bool forceQuit)
{
    // Without loaded settings there is nobody to ask, and the quit is granted.
    if (GetManagerByIndex(kPlayerSettingsSlot) == nullptr)
        return true;
    InputManager* input = GetInputManager();
    // The flag is raised before the message, so a script can refuse by clearing it in its quit
    // handler; the test after the message reads the answer. A forced quit, or a missing input
    // manager, cannot be refused.
    if (input)
        input->SetShouldQuit(true);
    MessageData none;
    SendMessageToActiveGameObjects(kOnApplicationQuit, none);
    if (!forceQuit && input && !input->GetShouldQuit())
        return false;
    // From here on the quit is certain. A refusal has returned above, with video, network, cursor
    // and loading untouched.
    if (IAudio* audio = GetAudioModule())
        audio->StopVideoTextures();
    if (GetManagerByIndex(kMasterServerInterfaceSlot) != nullptr)
        s_Hooks->DisconnectMasterServer();
    if (ScreenManager* screen = GetScreenManager())
    {
        screen->SetShowCursor(true);
        screen->SetCursorInWindow(false);
        screen->SetLockCursor(false);
        screen->SetAllowCursorLock(false);
    }
    if (PreloadManager* preload = GetPreloadManagerPtr())
        preload->Stop();
    return true;
}

void CleanupEngine()
{
    // The device finishes its outstanding work before the objects it may be drawing are destroyed.
    if (GraphicsDeviceQueries* device = GetGraphicsDeviceQueries())
        device->FinishRendering();
    s_Hooks->FlushTextMeshGenerators();
    CleanupAllObjects();
    ReleaseMessageHandler();
    // Class cleanups come after the objects, so no instance is left that needs the class's shared
    // state.
    CallClassCleanups();
    s_Hooks->CleanupShaderState();
    s_Hooks->DestroyTempRenderTexturePool();
    s_Hooks->DestroyGUIManager();
    DestroyJobScheduler();
    ClearGlobalComponentRecord();
    // Late in the sequence, so that the steps above can still log through the handlers.
    ReleaseLogHandlers();
    ReleaseSpareWebStreamChunks();
    ReleaseScreenManager();
    s_Player.graphicsInitialized = false;
}

void CleanupAllObjects()
{
    // 1 and 2: the scene, with its rules and messages; objects that are
    // never saved outlive the first pass.
    DestroyGameObjectsWhere([](const Object& object) { return !IsDontSave(object); });
    // The second pass takes the game objects that the hide flag kept alive in the first.
    DestroyGameObjectsWhere([](const Object&) { return true; });

    // 3 to 7 delete directly, under the registry lock, so that no loading
    // thread registers objects while the rest goes. Persistent objects and
    // managers leave the persistent manager on the way, which takes its
    // loading lock; that lock comes before the registry lock everywhere
    // (loading an object holds it while the object enters the registry), so
    // it is taken first here too.
    PersistentManager* persistent = GetPersistentManagerPtr();
    if (persistent)
        persistent->Lock();
    LockObjectRegistry();
    s_Hooks->FlushTextMeshGenerators();
    s_Hooks->ReleaseAllTempRenderTextures();
    // Game managers are spared in this pass and the next, so objects can still reach them while
    // being destroyed. Objects that are never saved again go second.
    DeleteObjectsWhere([](const Object& object) { return !IsGameManager(object) && !IsDontSave(object); });
    DeleteObjectsWhere([](const Object& object) { return !IsGameManager(object); });
    // Counts down and stops at slot 1, so the player settings in slot 0 outlast the other
    // managers; the final sweep deletes them.
    for (int slot = kManagerSlotCount - 1; slot >= 1; --slot)
    {
        GameManager* manager = GetManagerByIndex(slot);
        if (!manager)
            continue;
        if (persistent)
            persistent->MakeObjectUnpersistent(manager->GetInstanceId(), 0);
        // The slot is emptied before the deletion, so a lookup made meanwhile gives null instead
        // of a half-destroyed manager.
        SetManagerByIndex(slot, nullptr);
        DestroySingleObject(manager);
    }
    DeleteObjectsWhere([](const Object&) { return true; });
    UnlockObjectRegistry();
    if (persistent)
        persistent->Unlock();

    // Waits only after both locks are released, so it cannot block a thread that needs one of
    // them.
    WaitForScreenshotWriter();
}

void PlayerStaticDestroy()
{
    if (!s_Player.staticsInitialized)
        return;
    // Cleared before the callbacks, so a nested call returns at once.
    s_Player.staticsInitialized = false;
    RunShutdownCallbacks();
    ClearCurrentDirectory();
    GetMemoryManager().CallAllocatorsHook(1);
    // Last, so that the shutdown callbacks can still use the thread's allocators.
    ThreadCleanupAllocators();
}

void ResetPlayerStartupStateForTests()
{
    // Resets only these three values; the static-initialisation flag, the hooks and the added
    // bindings and modules stay.
    s_Player.pauseState = kPlayerRunning;
    s_Player.targetFrameRate = -1;
    s_Player.graphicsInitialized = false;
}

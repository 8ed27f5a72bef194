/*
 * Switches the player from one level to another and remembers which level is loaded.
 * GetLevelAndAssetPath turns a name or index into file paths; LoadLevel, LoadLevelAdditive or
 * LoadFirstLevelMainData then wakes the objects held by the awake queue and settles what depends
 * on them. A single load first runs UnloadScene, sparing what DontDestroyOnLoad marked. The level
 * state lives in s_Level, while subsystems are reached through installed hooks, services and
 * function pointers, and an absent one only drops its step. A bundle level must be resolved before
 * LoadLevel, which takes its name from that call.
 */
#include "Runtime/Player/LevelLoading.h"

#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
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
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Platform/TouchScreenKeyboard.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/GameObjectQueries.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Scene/UnloadUnusedAssets.h"
#include "Runtime/Serialize/CopyAndBlob/ObjectCopy.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"

namespace
{
/// Hide flag 4: the object is not part of the scene that gets unloaded.
constexpr int kHideFlagDontSave = 4;
/// The delayed calls that wait for a level switch to finish.
constexpr int kLevelLoadedDelayedCallMask = 16;
/// Lightmap indices from this one up mean "no lightmap" and never shift.
constexpr int kFirstUnshiftedLightmapIndex = 254;
// Compared through IsDerivedFrom, so classes derived from the renderer class match as well.
constexpr int kRendererClassId = 25;
constexpr int kLightmapSettingsClassId = 157;
constexpr int kMonoScriptClassId = 115;
/// The engine's built-in script of terrains, which shifts its own indices.
constexpr const char kTerrainScriptName[] = "Terrain";

// Either loadedLevelIndex is 0 or more and the build settings supply the name, or it is negative
// and loadedByName says whether loadedLevelName counts. A name left over from an earlier bundle
// level is therefore harmless after a load by index.
struct LevelState
{
    int loadedLevelIndex = -1;
    std::vector<int32_t> survivors;  // in call order, repeats allowed
    bool loadedByName = false;
    std::string loadedLevelName;
    std::string pendingLevelName;  // the bundle level resolved last
};
LevelState s_Level;

LevelLoadingHooks s_DefaultHooks;
// Never null: SetLevelLoadingHooks puts the defaults back when it is given null, so callers use
// the reference unchecked.
LevelLoadingHooks* s_Hooks = &s_DefaultHooks;
LevelRendererUpdate* s_RendererUpdate = nullptr;
LightmapSettingsService* s_LightmapSettings = nullptr;

/// The hide flags are set on each object alone: a game object's own setter
/// would hand its flags to its components and so wipe a mark a component
/// carried before the load.
void SetDontSave(Object& object, bool dontSave)
{
    const int flags = object.GetHideFlags();
    // The qualified call bypasses any override of SetHideFlags. Only bit 4 changes: flags 1 become
    // 5 when marked and 1 again when cleared.
    object.Object::SetHideFlags(dontSave ? flags | kHideFlagDontSave : flags & ~kHideFlagDontSave);
}

/// The memory-loaded file holding the bundle level, earliest loaded first
/// when several bundles hold one; "" when none does.
std::string FindBundleLevelPath(std::string_view levelName)
{
    PersistentManager* manager = GetPersistentManagerPtr();
    if (!manager)
        return {};
    // The view need not be zero-terminated, so it is copied into a string before its characters go
    // to the formatter.
    const std::string fileName = FormatString(kBundleLevelFileNameFormat, std::string(levelName).c_str());
    for (const std::string& path : manager->GetMemoryLoadedPaths())
    {
        // Only the last path component is compared, so the folder a bundle mounts its files under
        // does not matter. A path without a slash is compared whole.
        const size_t slash = path.rfind('/');
        const std::string lastComponent = slash == std::string::npos ? path : path.substr(slash + 1);
        if (StrICmp(lastComponent.c_str(), fileName.c_str()) == 0)
            return path;
    }
    return {};
}

/// Closes the level's file (its objects stay) unless a bundle keeps it in
/// memory, then wakes the new objects bucket by bucket.
void AwakeLoadedLevel(const std::string& levelPath, LoadedObjectAwakeQueue& awakeQueue)
{
    PersistentManager& manager = GetPersistentManager();
    if (!manager.IsMemoryLoaded(levelPath))
        manager.UnloadStream(levelPath);
    manager.AwakeLoadedObjects(awakeQueue);
}

/// The steps that settle a new level after its objects woke, shared by a
/// single load and the first level.
void SettleNewLevel()
{
    // Each of the three managers may be absent, in which case its step is skipped. In LoadLevel
    // all of this runs before the level-loaded message goes out.
    if (GameManager* physics = GetManagerFromTable(kPhysicsManagerSlot))
        physics->FinishLoad(kFinishLoadCreatedFromCode);
    if (DelayedCallManager* delayedCalls = GetDelayedCallManager())
        delayedCalls->Update(kLevelLoadedDelayedCallMask);
    if (QualitySettings* quality = GetQualitySettings())
        quality->ApplyCurrentLevel(-1, false);
}

/// Adds n to the lightmap index of every loaded renderer that has one, and
/// has the built-in terrain script shift its own.
void ShiftLoadedLightmapIndices(LoadedObjectAwakeQueue& awakeQueue, int n)
{
    LevelLoadingHooks& hooks = GetLevelLoadingHooks();
    const int componentBucket = LoadedObjectAwakeQueue::BucketForClass(kRendererClassId);
    for (size_t i = 0; i < awakeQueue.GetBucketSize(componentBucket); ++i)
    {
        // The bucket can hold other component classes, hence the class test on each item before
        // its object is looked up.
        const LoadedObjectAwakeQueue::Item& item = awakeQueue.GetItem(componentBucket, i);
        if (!IsDerivedFrom(item.classId, kRendererClassId))
            continue;
        Object* renderer = FindLoadedObject(item.instanceId);
        int index = 0;
        // Moves real indices past the n lightmaps already present: with n = 3, index 0 becomes 3
        // and index 2 becomes 5, while 254 and 255 stay. The default hook answers false, which
        // leaves the renderer alone.
        if (renderer && hooks.GetRendererLightmapIndex(*renderer, index) && index < kFirstUnshiftedLightmapIndex)
            hooks.SetRendererLightmapIndex(*renderer, index + n);
    }

    const int scriptBucket = LoadedObjectAwakeQueue::kScriptBehaviourBucket;
    // Without script behaviours there is nothing to send to, so the built-in script is not even
    // looked up.
    if (awakeQueue.GetBucketSize(scriptBucket) == 0)
        return;
    Object* terrainScript = FindBuiltinResource(kMonoScriptClassId, kTerrainScriptName);
    if (!terrainScript)
        return;
    ScriptingBridge& scripting = GetScriptingBridge();
    for (size_t i = 0; i < awakeQueue.GetBucketSize(scriptBucket); ++i)
    {
        Object* behaviour = FindLoadedObject(awakeQueue.GetItem(scriptBucket, i).instanceId);
        if (!behaviour || !IsDerivedFrom(behaviour->GetClassIdVirtual(), Vorna::Component::kClassId))
            continue;
        // Scripts are compared by object identity, so a user script that merely shares the name
        // gets no message.
        if (scripting.GetBehaviourScript(static_cast<Vorna::Component&>(*behaviour)) != terrainScript)
            continue;
        MessageData data = MessageData::Int(n);
        SendMessageToObject(*behaviour, kShiftLightmapIndex, data);
    }
}

/// An additive level brings its own LightmapSettings: its lightmaps join
/// the current ones (its renderers' indices moved past them) and the
/// object itself goes.
void MergeAdditiveLightmaps(LoadedObjectAwakeQueue& awakeQueue)
{
    const int bucket = LoadedObjectAwakeQueue::kGameManagerBucket;
    Object* loaded = nullptr;
    // Stops at the first settings object that is still loaded; an item whose object is gone does
    // not end the search.
    for (size_t i = 0; i < awakeQueue.GetBucketSize(bucket) && !loaded; ++i)
    {
        const LoadedObjectAwakeQueue::Item& item = awakeQueue.GetItem(bucket, i);
        if (IsDerivedFrom(item.classId, kLightmapSettingsClassId))
            loaded = FindLoadedObject(item.instanceId);
    }
    if (!loaded)
        return;

    LightmapSettingsService* service = GetLightmapSettingsService();
    Object* current = service ? service->GetCurrentSettings() : nullptr;
    // Must come before the merge, which would otherwise append the settings to themselves and then
    // destroy the current ones.
    if (current == loaded)
        return;  // nothing to merge into: the loaded settings are the current ones
    if (current && service->GetLightmapCount(*loaded) > 0)
    {
        const int currentMode = service->GetLightmapsMode(*current);
        const int loadedMode = service->GetLightmapsMode(*loaded);
        // Differing modes only produce a warning; the lightmaps are merged all the same.
        if (currentMode != loadedMode)
            LogWarning(FormatLogText(kLightmapsModeMismatch, GetLightmapsModeName(currentMode),
                                     GetLightmapsModeName(loadedMode), GetLightmapsModeName(currentMode)));
        // Read before the append, because the count is both the number of lightmaps in front of
        // the new ones and the shift for the new renderers. With 3 current and 2 loaded lightmaps,
        // the new ones land at 3 and 4.
        const int n = service->GetLightmapCount(*current);
        if (n != 0)
            ShiftLoadedLightmapIndices(awakeQueue, n);
        service->AppendLightmaps(*current, *loaded);
    }
    // Also reached when there is no service, no current settings or no loaded lightmap: the
    // additive level's own settings object goes in each case.
    DestroySingleObject(loaded);
}
}  // namespace

// --- Hooks ---

void SetLevelLoadingHooks(LevelLoadingHooks* hooks)
{
    s_Hooks = hooks ? hooks : &s_DefaultHooks;
}

LevelLoadingHooks& GetLevelLoadingHooks()
{
    return *s_Hooks;
}

void SetLevelRendererUpdate(LevelRendererUpdate* update)
{
    s_RendererUpdate = update;
}

LevelRendererUpdate* GetLevelRendererUpdate()
{
    return s_RendererUpdate;
}

void SetLightmapSettingsService(LightmapSettingsService* service)
{
    s_LightmapSettings = service;
}

LightmapSettingsService* GetLightmapSettingsService()
{
    return s_LightmapSettings;
}

const char* GetLightmapsModeName(int mode)
{
    // The count comes from the table itself, so the range check follows the table when a name is
    // added.
    constexpr int count = int(std::size(kLightmapsModeNames));
    return mode >= 0 && mode < count ? kLightmapsModeNames[mode] : "";
}

// --- Level state ---

void ResetLevelState(int levelIndex)
{
    s_Level.loadedLevelIndex = levelIndex;
    // Swapping with an empty temporary gives the memory back, which clear() would not promise.
    std::vector<int32_t>().swap(s_Level.survivors);
    s_Level.loadedByName = false;
    s_Level.loadedLevelName.clear();
    s_Level.pendingLevelName.clear();
}

bool CanLoadLevelFromAssetBundle(std::string_view levelName)
{
    return !FindBundleLevelPath(levelName).empty();
}

bool GetLevelAndAssetPath(std::string_view levelName, int levelIndex, LevelPaths& paths)
{
    paths = LevelPaths{};
    const std::string name(levelName);
    // Bundles are asked first, so a bundle level hides a build-settings level of the same name. An
    // explicit index skips the bundles.
    if (levelIndex == -1)
    {
        const std::string bundleLevel = FindBundleLevelPath(name);
        if (!bundleLevel.empty())
        {
            // The shared assets sit beside the scene, in the same bundle.
            const std::string folder = bundleLevel.substr(0, bundleLevel.rfind('/') + 1);
            // levelIndex stays -1 here, which later tells LoadLevel to use the pending name. For
            // the level "Town" in folder "a/b/", the shared assets path is
            // "a/b/BuildPlayer-Town.sharedAssets".
            paths.levelPath = bundleLevel;
            paths.sharedAssetsPath = folder + FormatString(kBundleLevelSharedAssetsFormat, name.c_str());
            s_Level.pendingLevelName = name;
            return true;
        }
    }

    const BuildSettings* build = GetBuildSettings();
    if (levelIndex == -1)
        levelIndex = build ? build->FindLevelIndex(name) : -1;
    const std::string levelPath = build ? build->GetLevelFileName(levelIndex) : std::string();
    // Being listed in the build settings is not enough: the file must exist too, otherwise the
    // call ends in the same error as an unknown level.
    if (!levelPath.empty() && IsRegularFile(levelPath))
    {
        paths.levelPath = levelPath;
        paths.sharedAssetsPath = FormatString(kLevelSharedAssetsFormat, levelIndex);
        paths.levelIndex = levelIndex;
        return true;
    }
    LogError(FormatLogText(kLevelNotInBuildSettings, name.c_str(), levelIndex));
    return false;
}

void DontDestroyOnLoad(Object* object)
{
    // Stores an id rather than a pointer, so an object destroyed later leaves nothing dangling.
    // Repeats are not filtered here; the set in LoadLevel folds them.
    s_Level.survivors.push_back(object ? object->GetInstanceId() : 0);
}

const std::vector<int32_t>& GetLevelSurvivors()
{
    // This is the live list, not a copy: DontDestroyOnLoad, LoadLevel and ResetLevelState change
    // it, so copy it before calling them while iterating.
    return s_Level.survivors;
}

bool IsLoadingLevel()
{
    PreloadManager* preload = GetPreloadManagerPtr();
    return preload && preload->IsLoadingOrQueued();
}

int GetLoadedLevel()
{
    return s_Level.loadedLevelIndex;
}

std::string GetLoadedLevelName()
{
    // A bundle level has no index, so its name comes from the state. After ResetLevelState(-1)
    // neither case holds and the name is empty.
    if (s_Level.loadedLevelIndex >= 0)
    {
        const BuildSettings* build = GetBuildSettings();
        return build ? build->GetLevelName(s_Level.loadedLevelIndex) : std::string();
    }
    return s_Level.loadedByName ? s_Level.loadedLevelName : std::string();
}

int GetLevelCount()
{
    const BuildSettings* build = GetBuildSettings();
    return build ? build->GetLevelCount() : 0;
}

// --- Switching levels ---

void UnloadScene()
{
    // Timed up to and including the unload callbacks; 2,500,000 ns prints as 2.5 ms.
    const uint64_t start = GetClock().NowNanoseconds();

    dynamic_array<Object*> gameObjects(kMemTempAlloc);
    FindObjectsOfType(Vorna::GameObject::kClassId, &gameObjects, true);
    // Ids are kept instead of pointers because destroying one object can take others in the list
    // along; looking an id up again then gives null rather than a dead pointer.
    std::vector<int32_t> ids;
    ids.reserve(gameObjects.size());
    for (Object* gameObject : gameObjects)
        if (!gameObject->IsPersistent() && (gameObject->GetHideFlags() & kHideFlagDontSave) == 0)
            ids.push_back(gameObject->GetInstanceId());

    // Roots first: each takes its hierarchy along, so the second pass only
    // meets game objects that hung below something that stays.
    for (int32_t id : ids)
    {
        auto* gameObject = static_cast<Vorna::GameObject*>(FindLoadedObject(id));
        if (!gameObject)
            continue;
        const Transform* transform = gameObject->GetTransform();
        // A game object without a transform counts as a root, since nothing above it could take it
        // along.
        if (!transform || !transform->GetParent())
            DestroyObjectHighLevel(gameObject);
    }
    for (int32_t id : ids)
        if (Object* gameObject = FindLoadedObject(id))
            DestroyObjectHighLevel(gameObject);

    // The level managers go after the game objects, so they still exist while those are being
    // destroyed.
    DestroyLevelGameManagers();
    CallbackArrayInvoke(kAfterSceneUnloaded);

    const uint64_t elapsedNanoseconds = GetClock().NowNanoseconds() - start;
    PrintConsole(kUnloadTimeFormat, double(elapsedNanoseconds) * 1e-9 * 1000.0);
}

void LoadLevel(int levelIndex, const std::string& levelPath, LoadedObjectAwakeQueue& awakeQueue)
{
    // The order is fixed: mark survivors, unload, clear the marks, record the new level, wake it,
    // clean up, then tell scripts and callbacks.
    LevelLoadingHooks& hooks = GetLevelLoadingHooks();
    hooks.HideKeyboard();

    // Survivors and everything they own (a transform's children, a game
    // object's components) are marked so that the unload passes them by.
    std::set<int32_t> kept;
    std::vector<int32_t>& survivors = s_Level.survivors;
    for (size_t i = 0; i < survivors.size();)
    {
        Object* survivor = FindLoadedObject(survivors[i]);
        if (!survivor)
        {
            // The last id fills the gap and i does not advance, so the moved id is checked next.
            // With 5, 9, 7 and 9 gone, the list becomes 5, 7 and the look-up at position 1 now
            // tests 7. The order of calls is lost by this.
            survivors[i] = survivors.back();
            survivors.pop_back();
            continue;
        }
        CollectReferencedInstanceIDs(*survivor, kept);
        ++i;
    }
    std::vector<int32_t> marked;
    for (int32_t id : kept)
    {
        Object* object = FindLoadedObject(id);
        // Objects that already carried the flag are not listed in marked, so clearing the marks
        // later leaves their own flag in place.
        if (!object || (object->GetHideFlags() & kHideFlagDontSave) != 0)
            continue;
        SetDontSave(*object, true);
        marked.push_back(id);
    }

    if (IAudio* audio = GetAudioModule())
        audio->PauseVideoTextures();
    UnloadScene();

    // Looked up again by id, because the unload may have destroyed a marked object despite its
    // mark.
    for (int32_t id : marked)
        if (Object* object = FindLoadedObject(id))
            SetDontSave(*object, false);

    // Set after the unload and before the awake: unload callbacks still see the old level, while
    // code running as the new objects wake sees the new one.
    s_Level.loadedLevelIndex = levelIndex;
    s_Level.loadedByName = false;
    if (levelIndex < 0)
    {
        s_Level.loadedByName = true;
        // Takes the name GetLevelAndAssetPath stored and empties the pending one, so a later load
        // cannot pick it up again.
        s_Level.loadedLevelName = std::exchange(s_Level.pendingLevelName, std::string());
    }

    awakeQueue.ForEachQueued();
    // UnloadScene destroyed the level managers, so they are brought back before the new objects
    // wake and ask for them.
    LoadOrCreateManagers(awakeQueue);
    AwakeLoadedLevel(levelPath, awakeQueue);

    // Runs once the new level is awake, when assets it shares with the old one are in use again.
    UnloadUnusedAssets(true);
    hooks.FlushTextMeshGenerators();
    hooks.GarbageCollectTempRenderTextures(0);
    hooks.InvalidateGraphicsState();
    hooks.CollectManagedHeap();
    hooks.BeginUpdateAllParticleSystems();
    hooks.EndUpdateAllParticleSystems();
    hooks.UpdateLegacyParticleEmitters();
    if (LevelRendererUpdate* renderers = GetLevelRendererUpdate())
        renderers->UpdateRenderersBeforeRender();
    SettleNewLevel();

    // Scripts receive -1 for a bundle level. The messages go out before the engine's own
    // callbacks.
    MessageData index = MessageData::Int(levelIndex);
    SendMessageToActiveGameObjects(kOnLevelWasLoaded, index);
    CallbackArrayInvoke(kAfterLevelLoaded);
    if (TimeManager* time = GetTimeManager())
        time->DidFinishLoadingLevel();
}

void LoadLevelAdditive(const std::string& levelPath, LoadedObjectAwakeQueue& awakeQueue)
{
    // Nothing is unloaded and s_Level is not touched, so GetLoadedLevel still names the level
    // loaded before. No level-loaded message or callback is sent from here either.
    awakeQueue.ForEachQueued();
    AwakeLoadedLevel(levelPath, awakeQueue);
    // Comes after the awake and still reads the queue's buckets, so the queue must not be emptied
    // in between.
    MergeAdditiveLightmaps(awakeQueue);
}

void LoadFirstLevelMainData(LoadedObjectAwakeQueue& awakeQueue)
{
    // Only the managers are replaced; there is no UnloadScene, and the level index stays as it was
    // set before, for instance by ResetLevelState.
    DestroyLevelGameManagers();
    awakeQueue.ForEachQueued();
    LoadOrCreateManagers(awakeQueue);
    AwakeLoadedLevel(kFirstLevelFileName, awakeQueue);
    SettleNewLevel();
}

void LevelLoadingHooks::HideKeyboard()
{
    HideTouchScreenKeyboard();
}

namespace
{
void (*s_TextMeshFlush)() = nullptr;
}

void SetTextMeshFlush(void (*flush)())
{
    s_TextMeshFlush = flush;
}

// A function without parameters that returns a pointer to a void function without parameters.
void (*GetTextMeshFlush())()
{
    return s_TextMeshFlush;
}

void LevelLoadingHooks::FlushTextMeshGenerators()
{
    if (s_TextMeshFlush)
        s_TextMeshFlush();
}

namespace
{
void (*s_ParticleUpdateBegin)() = nullptr;
void (*s_ParticleUpdateEnd)() = nullptr;
void (*s_LegacyParticleUpdate)() = nullptr;
}  // namespace

void SetLevelParticleUpdate(void (*begin)(), void (*end)())
{
    // Both pointers are replaced together, so passing null twice removes the pair. Each is still
    // tested on its own when its step runs.
    s_ParticleUpdateBegin = begin;
    s_ParticleUpdateEnd = end;
}

void SetLevelLegacyParticleUpdate(void (*update)())
{
    s_LegacyParticleUpdate = update;
}

void LevelLoadingHooks::UpdateLegacyParticleEmitters()
{
    if (s_LegacyParticleUpdate)
        s_LegacyParticleUpdate();
}

void LevelLoadingHooks::BeginUpdateAllParticleSystems()
{
    if (s_ParticleUpdateBegin)
        s_ParticleUpdateBegin();
}

void LevelLoadingHooks::EndUpdateAllParticleSystems()
{
    if (s_ParticleUpdateEnd)
        s_ParticleUpdateEnd();
}

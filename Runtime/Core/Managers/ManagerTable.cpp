#include "Runtime/Core/Managers/ManagerTable.h"

#include <algorithm>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerMessages.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"

namespace
{
constexpr const char* kSlotClassNames[] = {
    "PlayerSettings",     "InputManager",     "TagManager",         "AudioManager",
    "ScriptMapper",       "MonoManager",      "GraphicsSettings",   "TimeManager",
    "DelayedCallManager", "PhysicsManager",   "BuildSettings",      "QualitySettings",
    "ResourceManager",    "NetworkManager",   "MasterServerInterface", "NavMeshLayers",
    "Physics2DSettings",  "SceneSettings",    "RenderSettings",     "HaloManager",
    "LightmapSettings",   "NavMeshSettings",
};
static_assert(std::size(kSlotClassNames) == kManagerSlotCount, "one class name per slot");

// What the engine needs before graphics start, in the order it takes them.
constexpr int kPreloadedSlots[] = {kPlayerSettingsSlot, kInputManagerSlot, kBuildSettingsSlot,
                                   kGraphicsSettingsSlot, kQualitySettingsSlot};

struct ManagerTable
{
    GameManager* managers[kManagerSlotCount] = {};
    int32_t classIds[kManagerSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};
ManagerTable s_Table;

bool s_PlayModeActive = true;

bool IsSlot(int slot)
{
    return slot >= 0 && slot < kManagerSlotCount;
}

bool IsGlobalSlot(int slot)
{
    return slot >= 0 && slot < kFirstLevelManagerSlot;
}

/// The object as a manager of the class, or null when it is none.
GameManager* AsManagerOf(Object* object, int classId)
{
    if (!object || classId < 0)
        return nullptr;
    const int objectClassId = object->GetClassIdVirtual();
    if (!IsDerivedFrom(objectClassId, GameManager::kClassId) || !IsDerivedFrom(objectClassId, classId))
        return nullptr;
    return static_cast<GameManager*>(object);
}

// --- The global managers of one file ---

/// The file's global managers, ordered by class id (and, for a file that
/// holds two of one class, by instance id, so the lower id is found).
std::vector<FileObjectEntry> CollectGlobalManagersOfFile(const char* path)
{
    std::vector<FileObjectEntry> managers;
    GetObjectLoader().CollectObjectsOfOpenFile(path ? path : "", GlobalGameManager::kClassId, managers);
    std::sort(managers.begin(), managers.end(), [](const FileObjectEntry& a, const FileObjectEntry& b) {
        return a.classId != b.classId ? a.classId < b.classId : a.instanceId < b.instanceId;
    });
    return managers;
}

/// The file's manager of exactly this class, loaded on demand; null when the
/// file lists none or it cannot be loaded.
Object* FindManagerOfFile(const std::vector<FileObjectEntry>& managers, int classId)
{
    auto found = std::lower_bound(managers.begin(), managers.end(), classId,
                                  [](const FileObjectEntry& entry, int id) { return entry.classId < id; });
    if (found == managers.end() || found->classId != classId)
        return nullptr;
    return ResolveInstanceId(found->instanceId);
}

/// A manager with default values, as though made in the editor; null when
/// the class cannot be created (no code linked for it).
GameManager* CreateManagerFromCode(int classId)
{
    Object* object = CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
    if (!object)
        return nullptr;
    GameManager* manager = AsManagerOf(object, classId);
    if (!manager)
    {
        DestroySingleObject(object);
        return nullptr;
    }
    manager->Reset();
    manager->FinishLoad(kFinishLoadCreatedFromCode);
    manager->SetName(ClassIdToName(classId));
    return manager;
}

// The guarded high-level destroy hands any object that is neither a game
// object nor a component straight to the single-object destroy, so calling
// that directly keeps the core free of the scene library.
void DestroyManagerObject(Object& manager)
{
    DestroySingleObject(&manager);
}
}  // namespace

// --- The table ---

const char* GetManagerSlotClassName(int slot)
{
    return IsSlot(slot) ? kSlotClassNames[slot] : "";
}

int GetManagerSlotClassId(int slot)
{
    return IsSlot(slot) ? s_Table.classIds[slot] : -1;
}

void InitializeManagerTableClassIds()
{
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
    {
        s_Table.classIds[slot] = -1;
        s_Table.classIds[slot] = StringToClassId(kSlotClassNames[slot]);
    }
}

GameManager* GetManagerFromTable(int slot)
{
    return IsSlot(slot) ? s_Table.managers[slot] : nullptr;
}

GameManager* GetManagerByIndex(int slot)
{
    return GetManagerFromTable(slot);
}

void SetManagerByIndex(int slot, GameManager* manager)
{
    if (IsSlot(slot))
        s_Table.managers[slot] = manager;
}

void RemoveManagerFromTable(const GameManager& manager)
{
    for (GameManager*& slot : s_Table.managers)
        if (slot == &manager)
            slot = nullptr;
}

bool IsPlayModeActive()
{
    return s_PlayModeActive;
}

void SetPlayModeActive(bool active)
{
    s_PlayModeActive = active;
}

// --- Filling the table ---

std::string PreloadGlobalManagers(const char* path)
{
    const std::vector<FileObjectEntry> managers = CollectGlobalManagersOfFile(path);
    for (int position = 0; position < int(std::size(kPreloadedSlots)); ++position)
    {
        const int slot = kPreloadedSlots[position];
        const int classId = s_Table.classIds[slot];
        GameManager* manager = AsManagerOf(FindManagerOfFile(managers, classId), classId);
        SetManagerByIndex(slot, manager);
        if (!manager)
            return FormatLogText(kPreloadGlobalManagerFailed, slot, position);
    }
    return std::string();
}

std::string PlayerLoadGlobalManagers(const char* path)
{
    const std::vector<FileObjectEntry> managers = CollectGlobalManagersOfFile(path);
    // Every manager the file holds is loaded, not only the first of each
    // class, so that a file with two of one class fails the check below
    // instead of leaving the second for a later load to find.
    for (const FileObjectEntry& entry : managers)
        ResolveInstanceId(entry.instanceId);
    for (int slot = 0; slot < kFirstLevelManagerSlot; ++slot)
    {
        const int classId = s_Table.classIds[slot];
        if (classId == -1)
        {
            SetManagerByIndex(slot, nullptr);
            continue;
        }
        GameManager* manager = AsManagerOf(FindManagerOfFile(managers, classId), classId);
        if (!manager)
        {
            manager = CreateManagerFromCode(classId);
            PrintConsole(kLoadingManagerFailedCreatingFromCode, classId);
        }
        SetManagerByIndex(slot, manager);
    }

    // Modules may add or replace managers here; what counts is what is alive
    // afterwards, so the slots are filled again from the live objects.
    CallbackArrayInvoke(kAfterGlobalManagersLoaded);
    dynamic_array<Object*> live(kMemTempAlloc);
    FindObjectsOfType(GameManager::kClassId, &live, true);

    std::string errors;
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
    {
        SetManagerByIndex(slot, nullptr);
        const int classId = s_Table.classIds[slot];
        if (classId == -1)
            continue;
        GameManager* only = nullptr;
        int count = 0;
        for (Object* object : live)
        {
            if (GameManager* manager = AsManagerOf(object, classId))
            {
                only = manager;
                ++count;
            }
        }
        if (count == 1)
            SetManagerByIndex(slot, only);
        else if (IsGlobalSlot(slot))
            errors.append(count > 1 ? kTooManyInstancesOf : kMissingManager).append(kSlotClassNames[slot]);
    }

    if (!errors.empty())
        return FormatLogText(kPlayerLoadGlobalManagersFailed, errors.c_str());
    GetObjectLoader().ReserveFirstInstanceIds();
    return std::string();
}

void LoadOrCreateManagers(LoadedObjectAwakeQueue& queue)
{
    queue.AwakeBucketSortedByInstanceId(LoadedObjectAwakeQueue::kGameManagerBucket, kFinishLoadIntegrated);
    queue.ClearBucket(LoadedObjectAwakeQueue::kGameManagerBucket);

    // Ascending instance id, so that among duplicates the choice does not
    // depend on where the allocator happened to put them.
    dynamic_array<Object*> live(kMemTempAlloc);
    FindObjectsOfType(GameManager::kClassId, &live, true);

    for (int slot = 0; slot < kManagerSlotCount; ++slot)
    {
        SetManagerByIndex(slot, nullptr);
        const int classId = s_Table.classIds[slot];
        if (classId == -1)
            continue;
        GameManager* first = nullptr;
        int count = 0;
        for (Object* object : live)
        {
            if (object->GetClassIdVirtual() != classId || !AsManagerOf(object, classId))
                continue;
            if (!first)
                first = static_cast<GameManager*>(object);
            ++count;
        }
        if (count > 1)
            LogError(std::string(kMultipleManagersLoaded) + kSlotClassNames[slot], first->GetInstanceId());
        if (!first)
            first = CreateManagerFromCode(classId);
        SetManagerByIndex(slot, first);
    }
}

void CollectLevelManagerIds(dynamic_array<int32_t>& outIds)
{
    for (GameManager* manager : s_Table.managers)
        if (manager && IsDerivedFrom(manager->GetClassIdVirtual(), LevelGameManager::kClassId))
            outIds.PushBack(manager->GetInstanceId());
}

void DestroyLevelGameManagers()
{
    dynamic_array<int32_t> ids(kMemDynamicArray);
    CollectLevelManagerIds(ids);
    for (int32_t id : ids)
        if (Object* manager = FindLoadedObject(id))
            DestroyManagerObject(*manager);
}

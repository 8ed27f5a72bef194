#pragma once
// The manager table: 22 numbered slots through which code reaches the
// engine's managers (the time manager, the render settings ...) by index.
// Slots 0 to 16 hold the global managers, 17 to 21 the current level's. Each
// slot is tied to a class name; its class id is looked up once at engine
// start-up, and a name that names no registered class (slot 13) leaves the
// slot empty for good.
//
// Filling the table: PreloadGlobalManagers takes the few settings the engine
// needs before graphics from the global settings file, PlayerLoadGlobalManagers
// takes the rest (creating what the file lacks), and LoadOrCreateManagers
// refills every slot after each level load.
//
// Main thread only.
#include <cstdint>
#include <string>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/ClassRegistry.h"

class LoadedObjectAwakeQueue;
template <class T>
class dynamic_array;

enum ManagerSlot : int
{
    kPlayerSettingsSlot = 0,
    kInputManagerSlot = 1,
    kTagManagerSlot = 2,
    kAudioManagerSlot = 3,
    kScriptMapperSlot = 4,
    kMonoManagerSlot = 5,
    kGraphicsSettingsSlot = 6,
    kTimeManagerSlot = 7,
    kDelayedCallManagerSlot = 8,
    kPhysicsManagerSlot = 9,
    kBuildSettingsSlot = 10,
    kQualitySettingsSlot = 11,
    kResourceManagerSlot = 12,
    kNetworkManagerSlot = 13,  // no class of that name: always empty
    kMasterServerInterfaceSlot = 14,
    kNavMeshLayersSlot = 15,
    kPhysics2DSettingsSlot = 16,
    kSceneSettingsSlot = 17,
    kRenderSettingsSlot = 18,
    kHaloManagerSlot = 19,
    kLightmapSettingsSlot = 20,
    kNavMeshSettingsSlot = 21,

    kManagerSlotCount = 22,
    kFirstLevelManagerSlot = 17,
};

/// The class name a slot is tied to; "" outside 0 to 21.
const char* GetManagerSlotClassName(int slot);
/// The slot's class id; -1 when its name names no registered class, before
/// InitializeManagerTableClassIds, and outside 0 to 21.
int GetManagerSlotClassId(int slot);
/// Sets every slot's class id from its class name. Run once at engine
/// start-up, after InitializeAllClasses.
void InitializeManagerTableClassIds();

/// The manager in the slot; null when empty or outside 0 to 21.
GameManager* GetManagerFromTable(int slot);
GameManager* GetManagerByIndex(int slot);
/// The slot's manager as T, null when empty or not a T.
template <class T>
T* GetManagerByIndexTyped(int slot)
{
    GameManager* manager = GetManagerByIndex(slot);
    if (!manager || !IsDerivedFrom(manager->GetClassIdVirtual(), T::kClassId))
        return nullptr;
    return static_cast<T*>(manager);
}
/// Stores a manager (or null) in the slot; ignores slots outside 0 to 21.
void SetManagerByIndex(int slot, GameManager* manager);
/// Clears every slot that holds the manager; its destructor calls this.
void RemoveManagerFromTable(const GameManager& manager);

/// True for the whole run of the player.
bool IsPlayModeActive();
/// The player never leaves play mode; tests switch it to see what code does
/// outside it.
void SetPlayModeActive(bool active);

/// Takes the player, input, build, graphics and quality settings (slots 0, 1,
/// 10, 6, 11, in this order) from the open global settings file at path.
/// Answers "" on success; otherwise the text naming the first slot that could
/// not be filled, and the later slots are left alone.
std::string PreloadGlobalManagers(const char* path);
/// Fills the global slots from the open file at path, creating from code the
/// managers it lacks, then checks that exactly one object of each slot's
/// class is alive. Answers "" on success (and moves the instance-id ranges
/// apart); otherwise "PlayerLoadGlobalManagers: " with what was wrong.
std::string PlayerLoadGlobalManagers(const char* path);
/// After a level's objects are registered: wakes the queue's managers, then
/// fills every slot from the live managers, logging duplicates (the lowest
/// instance id wins) and creating missing ones from code.
void LoadOrCreateManagers(LoadedObjectAwakeQueue& queue);

/// Appends the instance id of every table manager that is a level manager.
void CollectLevelManagerIds(dynamic_array<int32_t>& outIds);
/// Destroys the level managers of the table, before a new level replaces
/// the current one.
void DestroyLevelGameManagers();

/*
 * Tests the manager table from its fixed slot list through the early preload, the full load of
 * global managers, and the filling and emptying of level slots. The fixture rebuilds the class
 * registry and installs a loader that serves fake settings files. A test lists objects in that
 * loader, calls a load function, then reads the slots, the loader's request list and the event
 * journal. Managers from the usual listing carry the id 2 × (slot + 1), while those made from code
 * get negative ids, so an id shows where a manager came from.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Managers/ManagerMessages.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Tests/Runtime/Core/Managers/ManagerTableTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Builds the expected error from the same format text the preload uses, so the tests pin the slot
// and its place in the preload order rather than the wording. Slot 10 is third in that order, for
// example, and so is reported with position 2.
std::string PreloadMessage(int slot, int position)
{
    return FormatLogText(kPreloadGlobalManagerFailed, slot, position);
}

// --- Slots and classes ---

TEST_F(ManagerTableTest, SlotsAreTiedToTheirClassNamesAndIds)
{
    // The row index is the slot number, so the order of the rows matters. An id of -1 marks a slot
    // whose class is not registered, which holds for slot 13 alone.
    const struct
    {
        const char* name;
        int classId;
    } kSlots[] = {
        {"PlayerSettings", 129}, {"InputManager", 13},      {"TagManager", 78},      {"AudioManager", 11},
        {"ScriptMapper", 94},    {"MonoManager", 116},      {"GraphicsSettings", 30}, {"TimeManager", 5},
        {"DelayedCallManager", 98}, {"PhysicsManager", 55}, {"BuildSettings", 141},  {"QualitySettings", 47},
        {"ResourceManager", 147}, {"NetworkManager", -1},   {"MasterServerInterface", 155},
        {"NavMeshLayers", 126},  {"Physics2DSettings", 19}, {"SceneSettings", 29},   {"RenderSettings", 104},
        {"HaloManager", 127},    {"LightmapSettings", 157}, {"NavMeshSettings", 196},
    };
    // Adding a slot without a row here stops the build instead of letting the loop read past the
    // array.
    static_assert(std::size(kSlots) == kManagerSlotCount);
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
    {
        SCOPED_TRACE(slot);
        EXPECT_STREQ(GetManagerSlotClassName(slot), kSlots[slot].name);
        EXPECT_EQ(GetManagerSlotClassId(slot), kSlots[slot].classId);
        EXPECT_EQ(GetManagerFromTable(slot), nullptr);
        // Slot 13 has no class id, so there is no base class to ask about. The others must derive
        // from class 6 below the first level slot and from class 3 from there on.
        if (kSlots[slot].classId >= 0)
        {
            EXPECT_TRUE(IsDerivedFrom(kSlots[slot].classId, slot < kFirstLevelManagerSlot ? 6 : 3));
        }
    }
    // One step past either end, -1 and 22, must give harmless answers: an empty name rather than
    // null, no class and no manager.
    for (int outside : {-1, int(kManagerSlotCount)})
    {
        EXPECT_STREQ(GetManagerSlotClassName(outside), "");
        EXPECT_EQ(GetManagerSlotClassId(outside), -1);
        EXPECT_EQ(GetManagerFromTable(outside), nullptr);
    }
    EXPECT_TRUE(IsPlayModeActive());
}

// Every manager the table names can be made from code and reads as its
// class, except slot 13 and the tag manager, whose code this library lacks
// (the delayed-call manager's stand-in fills in for the scene library's).
TEST_F(ManagerTableTest, TheCoreCreatesEveryTableManagerButTheTagManager)
{
    // Replaces the registry that SetUp built, this time without the tag manager's class.
    RegisterClasses(false);
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
    {
        SCOPED_TRACE(GetManagerSlotClassName(slot));
        const int classId = GetManagerSlotClassId(slot);
        if (slot == kTagManagerSlot || slot == kNetworkManagerSlot)
            continue;
        GameManager* manager = MakeManager(classId);
        // Stops the test here on null, since the checks below dereference the manager.
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetClassIdVirtual(), classId);
        EXPECT_EQ(manager->GetClassId(), classId);
        EXPECT_STREQ(manager->GetName(), GetManagerSlotClassName(slot));
        EXPECT_EQ(IsDerivedFrom(classId, LevelGameManager::kClassId), slot >= kFirstLevelManagerSlot);
    }
    EXPECT_EQ(MakeManager(StandInTagManager::kClassId), nullptr);
    // The base classes exist for derivation checks only; asking for an instance of one gives null.
    for (int base : {GameManager::kClassId, LevelGameManager::kClassId, GlobalGameManager::kClassId})
        EXPECT_EQ(MakeManager(base), nullptr) << base;
}

// The typed lookup checks the class of the object actually in the slot. The time manager is found
// as itself and as its global base, but asking for a level manager or for a sibling class gives
// null, as does an empty slot.
TEST_F(ManagerTableTest, TypedLookupAnswersOnlyManagersOfTheClass)
{
    GameManager* time = MakeManager(TimeManagerStandIn::kClassId);
    SetManagerByIndex(kTimeManagerSlot, time);
    EXPECT_EQ(GetManagerByIndex(kTimeManagerSlot), time);
    EXPECT_EQ(GetManagerByIndexTyped<RecordingTimeManager>(kTimeManagerSlot), time);
    EXPECT_EQ(GetManagerByIndexTyped<GlobalGameManager>(kTimeManagerSlot), time);
    EXPECT_EQ(GetManagerByIndexTyped<LevelGameManager>(kTimeManagerSlot), nullptr);
    EXPECT_EQ(GetManagerByIndexTyped<PhysicsManagerStandIn>(kTimeManagerSlot), nullptr);
    EXPECT_EQ(GetManagerByIndexTyped<PhysicsManagerStandIn>(kPhysicsManagerSlot), nullptr);

    // Writes outside the table are dropped, so neither call may touch memory next to the slots.
    SetManagerByIndex(-1, time);
    SetManagerByIndex(kManagerSlotCount, time);
    EXPECT_EQ(GetManagerByIndex(-1), nullptr);
    EXPECT_EQ(GetManagerByIndex(kManagerSlotCount), nullptr);
}

// Destroying a manager must clear its pointer wherever the table holds it, not just in the slot of
// its class; a slot left behind would dangle. The audio manager sits in the physics slot to show
// that slots holding other objects are left alone.
TEST_F(ManagerTableTest, ADestroyedManagerLeavesEverySlotThatHeldIt)
{
    GameManager* time = MakeManager(TimeManagerStandIn::kClassId);
    GameManager* audio = MakeManager(AudioManagerStandIn::kClassId);
    SetManagerByIndex(kTimeManagerSlot, time);
    SetManagerByIndex(kAudioManagerSlot, time);  // misfiled on purpose: both slots must clear
    SetManagerByIndex(kPhysicsManagerSlot, audio);
    DestroySingleObject(time);
    EXPECT_EQ(GetManagerFromTable(kTimeManagerSlot), nullptr);
    EXPECT_EQ(GetManagerFromTable(kAudioManagerSlot), nullptr);
    EXPECT_EQ(GetManagerFromTable(kPhysicsManagerSlot), audio);
}

// --- PreloadGlobalManagers ---

TEST_F(ManagerTableTest, PreloadTakesTheFiveEarlySettingsInOrder)
{
    m_Loader.files["maindata"] = GlobalSettingsListing();
    EXPECT_EQ(PreloadGlobalManagers("maindata"), "");

    // The file is scanned once, and only for global managers, so the game object and the plain
    // extension in the listing are filtered out before anything is loaded.
    ASSERT_EQ(m_Loader.collected.size(), 1u);
    EXPECT_EQ(m_Loader.collected[0].first, "maindata");
    EXPECT_EQ(m_Loader.collected[0].second, GlobalGameManager::kClassId);
    // Player, input, build, graphics, quality settings: ids 2 × (slot + 1).
    EXPECT_EQ(m_Loader.loads, (std::vector<int32_t>{2, 4, 22, 14, 24}));
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
    {
        SCOPED_TRACE(slot);
        // The listing offers managers for 16 slots, yet only these five may be filled. Slot 10
        // must hold id 22, while slot 3 stays empty although id 8 is in the file.
        const bool preloaded = slot == 0 || slot == 1 || slot == 10 || slot == 6 || slot == 11;
        EXPECT_EQ(SlotId(slot), preloaded ? 2 * (slot + 1) : 0);
    }
    // Preloading leaves the id reservation alone; that belongs to the full load, once the global
    // managers are in place.
    EXPECT_EQ(m_Loader.reserveCalls, 0);
}

// The preload fills its slots in a fixed order and gives up at the first failure. Slots filled
// before it keep their managers, later ones stay empty, and the message names the slot and its
// position.
TEST_F(ManagerTableTest, PreloadStopsAtTheFirstSlotItCannotFill)
{
    struct Case
    {
        const char* name;
        int slot;      // the slot whose manager is broken
        int position;  // its place in the preload order
        // Absent removes the entry from the file, LoadFails makes the loader return null, and
        // WrongClass makes it return an input manager under the id of the broken entry.
        enum { Absent, LoadFails, WrongClass } fault;
    };
    const Case kCases[] = {
        {"no player settings", 0, 0, Case::Absent},
        {"no input manager", 1, 1, Case::Absent},
        {"no build settings", 10, 2, Case::Absent},
        {"no graphics settings", 6, 3, Case::Absent},
        {"no quality settings", 11, 4, Case::Absent},
        {"build settings fail to load", 10, 2, Case::LoadFails},
        {"graphics settings load as an input manager", 6, 3, Case::WrongClass},
    };
    // Slot numbers in preload order; the position in each case above is an index into this list.
    const int kOrder[] = {0, 1, 10, 6, 11};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Destroying the objects also empties their slots, so a case cannot pass on managers left
        // by the one before.
        DestroyAllRegisteredObjects();
        m_Loader.loads.clear();
        std::vector<ListedObject> listing = GlobalSettingsListing();
        // Each class appears once in the listing, so the class id is enough to find the entry to
        // break.
        auto broken = std::find_if(listing.begin(), listing.end(), [&](const ListedObject& object) {
            return object.classId == GetManagerSlotClassId(c.slot);
        });
        ASSERT_NE(broken, listing.end());
        if (c.fault == Case::Absent)
            listing.erase(broken);
        else if (c.fault == Case::LoadFails)
            broken->loadFails = true;
        else
            broken->loadsAsClassId = StandInInputManager::kClassId;
        m_Loader.files["maindata"] = listing;

        EXPECT_EQ(PreloadGlobalManagers("maindata"), PreloadMessage(c.slot, c.position));
        // With graphics settings broken at position 3, slots 0, 1 and 10 hold ids 2, 4 and 22,
        // while slots 6 and 11 read 0.
        for (int position = 0; position < 5; ++position)
            EXPECT_EQ(SlotId(kOrder[position]), position < c.position ? 2 * (kOrder[position] + 1) : 0) << position;
        // An absent manager is never requested, but one that fails or has the wrong class is.
        // Build settings at position 2 therefore give 2 loads when absent and 3 when their load
        // fails.
        EXPECT_EQ(m_Loader.loads.size(), size_t(c.position + (c.fault == Case::Absent ? 0 : 1)));
    }
}

// An unknown path yields no objects, so the very first slot fails. A null path must give the same
// message without reaching the loader, which would build a std::string from it.
TEST_F(ManagerTableTest, PreloadOfAFileThatIsNotOpenFailsAtTheFirstSlot)
{
    m_Loader.files["maindata"] = GlobalSettingsListing();
    EXPECT_EQ(PreloadGlobalManagers("otherdata"), PreloadMessage(0, 0));
    EXPECT_EQ(PreloadGlobalManagers(nullptr), PreloadMessage(0, 0));
    EXPECT_TRUE(m_Loader.loads.empty());
}

// A file with two managers of one class offers the one with the lower id.
TEST_F(ManagerTableTest, PreloadTakesTheLowerIdOfTwoInOneFile)
{
    std::vector<ListedObject> listing = GlobalSettingsListing();
    // The loader hands them over back to front: 300 first.
    listing.insert(listing.begin(), {StandInPlayerSettings::kClassId, 200});
    listing.push_back({StandInPlayerSettings::kClassId, 300});
    // The listing's own player settings have id 2 and would win over both added ones, so they are
    // taken out. Picking the first object offered would now give 300 instead of 200.
    std::erase_if(listing, [](const ListedObject& o) { return o.instanceId == 2; });
    m_Loader.files["maindata"] = listing;
    EXPECT_EQ(PreloadGlobalManagers("maindata"), "");
    EXPECT_EQ(SlotId(kPlayerSettingsSlot), 200);
}

// --- PlayerLoadGlobalManagers ---

TEST_F(ManagerTableTest, PlayerLoadTakesTheFileAndCreatesWhatItLacks)
{
    // The time manager is left out of the file and the physics manager is listed but fails to
    // load; both must end up made from code.
    std::vector<ListedObject> listing = GlobalSettingsListing();
    std::erase_if(listing, [](const ListedObject& o) { return o.classId == TimeManagerStandIn::kClassId; });
    for (ListedObject& object : listing)
        if (object.classId == PhysicsManagerStandIn::kClassId)
            object.loadFails = true;
    m_Loader.files["maindata"] = listing;
    ASSERT_EQ(PreloadGlobalManagers("maindata"), "");
    // Remembered so that the full load can be shown to keep a preloaded manager rather than load a
    // second one.
    GameManager* preloadedInput = GetManagerFromTable(kInputManagerSlot);

    LogCapture log;
    EXPECT_EQ(PlayerLoadGlobalManagers("maindata"), "");
    // Both kinds of failure log the same text with the class id, in slot order: class 5 sits in
    // slot 7, class 55 in slot 9.
    EXPECT_EQ(log.ConsoleText(), "Loading manager failed, creating from code 5\n"
                                 "Loading manager failed, creating from code 55\n");

    for (int slot = 0; slot < kManagerSlotCount; ++slot)
    {
        SCOPED_TRACE(GetManagerSlotClassName(slot));
        GameManager* manager = GetManagerFromTable(slot);
        if (slot == kNetworkManagerSlot || slot >= kFirstLevelManagerSlot)
        {
            EXPECT_EQ(manager, nullptr);
            continue;
        }
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetClassIdVirtual(), GetManagerSlotClassId(slot));
        // The audio manager in slot 3 must have id 8 from the file. The two made from code have
        // negative ids, which the comparison below maps to 0.
        const int32_t expectedFromFile = slot == kTimeManagerSlot || slot == kPhysicsManagerSlot ? 0 : 2 * (slot + 1);
        // Made from code (a run-time id) exactly where the file failed.
        EXPECT_EQ(manager->GetInstanceId() > 0 ? manager->GetInstanceId() : 0, expectedFromFile);
    }
    EXPECT_EQ(GetManagerFromTable(kInputManagerSlot), preloadedInput);

    // Made like a manager from the editor: reset, woken as created from
    // code, then named after its class.
    const std::string id = std::to_string(SlotId(kTimeManagerSlot));
    // The physics manager was made from code too but its class does not write to the journal, so
    // only the time manager's three events appear.
    EXPECT_EQ(ManagerJournal(), (std::vector<std::string>{id + ":reset", id + ":load0", id + ":name=TimeManager"}));
    EXPECT_STREQ(GetManagerFromTable(kTimeManagerSlot)->GetName(), "TimeManager");

    // With the global managers in place, run-time ids move below -10000.
    EXPECT_EQ(m_Loader.reserveCalls, 1);
    EXPECT_LT(MakeManager(SceneSettingsStandIn::kClassId)->GetInstanceId(), -10000);
}

// No file is listed under this path, so all global slots except 13 are filled from code, each with
// one console line in slot order. That still counts as success, and the ids are reserved as usual.
TEST_F(ManagerTableTest, PlayerLoadWithoutAFileCreatesEveryGlobalManager)
{
    LogCapture log;
    EXPECT_EQ(PlayerLoadGlobalManagers("maindata"), "");
    std::string expected;
    for (int slot = 0; slot < kFirstLevelManagerSlot; ++slot)
        if (slot != kNetworkManagerSlot)
        {
            expected += FormatLogText(kLoadingManagerFailedCreatingFromCode, GetManagerSlotClassId(slot));
            EXPECT_NE(GetManagerFromTable(slot), nullptr) << slot;
        }
    EXPECT_EQ(log.ConsoleText(), expected);
    EXPECT_EQ(GetManagerFromTable(kNetworkManagerSlot), nullptr);
    EXPECT_EQ(m_Loader.reserveCalls, 1);
}

// What the group-4 callbacks leave alive decides: each global slot needs
// exactly one live object of its class; level slots take one when there is
// exactly one and are never an error.
namespace GroupFour
{
// Callbacks take no arguments and return nothing, so the result travels through this flag, which
// each case resets.
bool sawFilledTable = false;
void CheckFilled()
{
    // Shows that the table is already filled when the callbacks run. It looks only at two slots
    // that no other callback here empties, so the callbacks' relative order does not matter.
    sawFilledTable = GetManagerFromTable(kTimeManagerSlot) && GetManagerFromTable(kPlayerSettingsSlot);
}
void AddTimeManager()
{
    // Instance id 0 asks for a run-time id. The new object is alive but not in the table, so only
    // a count of live objects can notice it.
    CreateObjectFromCode(TimeManagerStandIn::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
}
void DestroyAudioManager()
{
    DestroySingleObject(GetManagerFromTable(kAudioManagerSlot));
}
void AddTwoRenderSettingsAndOneSceneSettings()
{
    // Two render settings are ambiguous and must leave their slot empty, while the single scene
    // settings object must be picked up.
    for (int classId : {RenderSettingsStandIn::kClassId, RenderSettingsStandIn::kClassId, SceneSettingsStandIn::kClassId})
        CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
}
}  // namespace GroupFour

// Each case changes the set of live managers from a callback, then compares the returned text, the
// affected slots and the id reservation with that change.
TEST_F(ManagerTableTest, PlayerLoadChecksWhatIsAliveAfterTheGroupFourCallbacks)
{
    struct Case
    {
        const char* name;
        std::vector<GlobalCallback> callbacks;
        std::string expected;
        // True where the callbacks leave exactly one scene settings object, which then fills its
        // slot.
        bool levelManagers = false;
    };
    const Case kCases[] = {
        {"nothing changes", {}, ""},
        {"a second time manager", {&GroupFour::AddTimeManager},
         "PlayerLoadGlobalManagers:  Too many instances of TimeManager\n"},
        {"the audio manager is gone", {&GroupFour::DestroyAudioManager},
         "PlayerLoadGlobalManagers:  Missing AudioManager\n"},
        {"both, in slot order", {&GroupFour::AddTimeManager, &GroupFour::DestroyAudioManager},
         "PlayerLoadGlobalManagers:  Missing AudioManager Too many instances of TimeManager\n"},
        {"level managers are never an error", {&GroupFour::AddTwoRenderSettingsAndOneSceneSettings}, "", true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        DestroyAllRegisteredObjects();
        m_Loader.reserveCalls = 0;
        m_Loader.files["maindata"] = GlobalSettingsListing();
        GroupFour::sawFilledTable = false;
        CallbackArrayAdd(kAfterGlobalManagersLoaded, &GroupFour::CheckFilled);
        for (GlobalCallback callback : c.callbacks)
            CallbackArrayAdd(kAfterGlobalManagersLoaded, callback);

        LogCapture quiet;
        EXPECT_EQ(PlayerLoadGlobalManagers("maindata"), c.expected);
        // The callback array is global, so whatever is left in it would run again in the next case
        // and in later tests.
        CallbackArrayRemove(kAfterGlobalManagersLoaded, &GroupFour::CheckFilled);
        for (GlobalCallback callback : c.callbacks)
            CallbackArrayRemove(kAfterGlobalManagersLoaded, callback);

        EXPECT_TRUE(GroupFour::sawFilledTable);
        // Ids are reserved only when the check finds no error.
        EXPECT_EQ(m_Loader.reserveCalls, c.expected.empty() ? 1 : 0);
        // The expected text also tells which slots must be empty. A surplus empties a slot just as
        // a loss does: with two time managers alive, the table refuses to choose and slot 7 reads
        // null.
        const bool timeWrong = c.expected.find("TimeManager") != std::string::npos;
        const bool audioWrong = c.expected.find("AudioManager") != std::string::npos;
        EXPECT_EQ(GetManagerFromTable(kTimeManagerSlot) == nullptr, timeWrong);
        EXPECT_EQ(GetManagerFromTable(kAudioManagerSlot) == nullptr, audioWrong);
        EXPECT_NE(GetManagerFromTable(kPlayerSettingsSlot), nullptr);
        EXPECT_EQ(GetManagerFromTable(kRenderSettingsSlot), nullptr);
        GameManager* scene = GetManagerFromTable(kSceneSettingsSlot);
        EXPECT_EQ(scene != nullptr, c.levelManagers);
    }
}

// A manager whose code is not linked cannot be made from code; the check
// then reports it missing instead of crashing.
TEST_F(ManagerTableTest, PlayerLoadReportsAManagerThatCannotBeCreated)
{
    // Without the tag manager's class in the registry, creating it from code returns null.
    RegisterClasses(false);
    std::vector<ListedObject> listing = GlobalSettingsListing();
    std::erase_if(listing, [](const ListedObject& o) { return o.classId == StandInTagManager::kClassId; });
    m_Loader.files["maindata"] = listing;
    LogCapture log;
    EXPECT_EQ(PlayerLoadGlobalManagers("maindata"), "PlayerLoadGlobalManagers:  Missing TagManager\n");
    // The attempt is logged before its outcome is known, so this line appears although nothing was
    // made.
    EXPECT_EQ(log.ConsoleText(), "Loading manager failed, creating from code 78\n");
    EXPECT_EQ(m_Loader.reserveCalls, 0);
}

// --- LoadOrCreateManagers ---

TEST_F(ManagerTableTest, LoadOrCreateWakesTheQueuedManagersThenFillsEverySlot)
{
    m_Loader.files["maindata"] = GlobalSettingsListing();
    {
        LogCapture quiet;
        ASSERT_EQ(PlayerLoadGlobalManagers("maindata"), "");
    }
    GameManager* globalTime = GetManagerFromTable(kTimeManagerSlot);
    // The file's time manager has id 2 × (7 + 1) = 16. Left alive, it would be a duplicate of the
    // level's 20000 and win by its lower id.
    DestroySingleObject(globalTime);  // the level brings its own time manager
    ManagerJournal().clear();

    // A level's objects, registered, queued in file order.
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    GameManager* render = MakeManager(RenderSettingsStandIn::kClassId, 30000);
    GameManager* time = MakeManager(TimeManagerStandIn::kClassId, 20000);
    EditorExtension* asset = static_cast<EditorExtension*>(
        CreateObjectFromCode(EditorExtension::kClassId, 10000, kMemBaseObject, kCreateObjectDefault));
    queue.Add(*render);
    queue.Add(*time);
    queue.Add(*asset);

    LogCapture log;
    LoadOrCreateManagers(queue);
    // The render settings were queued first but wake second, so waking does not follow the queue's
    // order. Managers from the queue get mode 3 and are neither reset nor renamed, unlike those
    // made from code.
    EXPECT_EQ(ManagerJournal(), (std::vector<std::string>{"20000:load3", "30000:load3"}));
    // The manager bucket must be empty afterwards, or finishing the load would wake the same
    // managers twice.
    EXPECT_EQ(queue.GetBucketSize(LoadedObjectAwakeQueue::kGameManagerBucket), 0u);
    EXPECT_EQ(queue.GetBucketSize(1), 1u);  // the rest of the load wakes the others

    EXPECT_EQ(GetManagerFromTable(kRenderSettingsSlot), render);
    EXPECT_EQ(GetManagerFromTable(kTimeManagerSlot), time);
    for (int slot = 0; slot < kFirstLevelManagerSlot; ++slot)
    {
        if (slot != kTimeManagerSlot)
        {
            // The other global managers stay as the file gave them; slot 3, for example, still
            // holds id 8.
            EXPECT_EQ(SlotId(slot), slot == kNetworkManagerSlot ? 0 : 2 * (slot + 1)) << slot;
        }
    }
    // Level managers the level lacks are made from code, with no console line.
    for (int slot : {kSceneSettingsSlot, kHaloManagerSlot, kLightmapSettingsSlot, kNavMeshSettingsSlot})
    {
        ASSERT_NE(GetManagerFromTable(slot), nullptr) << slot;
        EXPECT_LT(SlotId(slot), 0);
        EXPECT_STREQ(GetManagerFromTable(slot)->GetName(), GetManagerSlotClassName(slot));
    }
    EXPECT_EQ(log.ConsoleText(), "");
    EXPECT_TRUE(log.Entries().empty());
}

// With an empty queue and no global load before it, the call has to fill every slot that has a
// class by creating the manager from code.
TEST_F(ManagerTableTest, LoadOrCreateMakesMissingRenderSettingsFromCode)
{
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    LoadOrCreateManagers(queue);
    GameManager* render = GetManagerFromTable(kRenderSettingsSlot);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->GetClassIdVirtual(), RenderSettingsStandIn::kClassId);
    EXPECT_STREQ(render->GetName(), "RenderSettings");
    const std::string id = std::to_string(render->GetInstanceId());
    // The recording time manager (slot 7) is made first, then the render
    // settings.
    const std::vector<std::string>& journal = ManagerJournal();
    // Two recording managers write three events each. The exact count also keeps the iterator
    // arithmetic below within the journal.
    ASSERT_EQ(journal.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(journal.begin() + 3, journal.end()),
              (std::vector<std::string>{id + ":reset", id + ":load0", id + ":name=RenderSettings"}));
}

// The choice among duplicates must not depend on allocation addresses:
// whatever order they were made in, the lowest instance id wins.
TEST_F(ManagerTableTest, LoadOrCreatePicksTheLowestIdAmongDuplicates)
{
    // The orders of creation are 20, 50, 36 and 50, 20, 36. Taking the first made would fail the
    // second round, and taking the last made would give 36 in both.
    for (bool lowFirst : {true, false})
    {
        SCOPED_TRACE(lowFirst ? "low id made first" : "high id made first");
        DestroyAllRegisteredObjects();
        const int32_t ids[] = {lowFirst ? 20 : 50, lowFirst ? 50 : 20};
        for (int32_t id : ids)
            MakeManager(TimeManagerStandIn::kClassId, id);
        MakeManager(TimeManagerStandIn::kClassId, 36);
        MakeManager(RenderSettingsStandIn::kClassId, 90);

        LoadedObjectAwakeQueue queue(kMemTempAlloc);
        LogCapture log;
        LoadOrCreateManagers(queue);
        EXPECT_EQ(SlotId(kTimeManagerSlot), 20);
        EXPECT_EQ(SlotId(kRenderSettingsSlot), 90);
        const auto entries = log.Entries();
        // Three time managers give a single error for the class, not one for each extra object,
        // and the lone render settings object gives none.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, "Multiple managers are loaded of type: TimeManager");
        EXPECT_EQ(entries[0].type, LogType_Error);
        // The others stay alive; only the table ignores them.
        EXPECT_NE(FindLoadedObject(50), nullptr);
        EXPECT_NE(FindLoadedObject(36), nullptr);
    }
}

// --- Level changes ---

TEST_F(ManagerTableTest, DestroyLevelManagersKeepsTheGlobalOnesForTheNextLevel)
{
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    {
        LogCapture quiet;
        // No file is listed, so the global managers here come from code; what matters is that the
        // same objects survive the level change.
        ASSERT_EQ(PlayerLoadGlobalManagers("maindata"), "");
    }
    LoadOrCreateManagers(queue);
    std::vector<GameManager*> before;
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
        before.push_back(GetManagerFromTable(slot));

    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.PushBack(7);  // appends to what is there
    CollectLevelManagerIds(ids);
    // The 7 stays in front, followed by the ids of slots 17 to 21 in slot order.
    std::vector<int32_t> expected = {7};
    for (int slot = kFirstLevelManagerSlot; slot < kManagerSlotCount; ++slot)
        expected.push_back(before[slot]->GetInstanceId());
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), expected);

    // From here on the level entries in the saved pointers are dangling. They may no longer be
    // dereferenced, which is why the checks below use the ids collected earlier.
    DestroyLevelGameManagers();
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
    {
        SCOPED_TRACE(slot);
        const bool level = slot >= kFirstLevelManagerSlot;
        EXPECT_EQ(GetManagerFromTable(slot), level ? nullptr : before[slot]);
        if (level)
        {
            // The 7 takes index 0, so slot 17 is found at index 1 and slot 21 at index 5.
            EXPECT_EQ(FindLoadedObject(expected[slot - kFirstLevelManagerSlot + 1]), nullptr);
        }
    }

    // The next level: the global managers are found again, the level's
    // are new.
    LoadOrCreateManagers(queue);
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
    {
        SCOPED_TRACE(slot);
        if (slot < kFirstLevelManagerSlot)
        {
            EXPECT_EQ(GetManagerFromTable(slot), before[slot]);
        }
        else
        {
            // Run-time ids count downwards, so an id below the last one of the old level proves a
            // new object and no reuse of an old id.
            EXPECT_LT(SlotId(slot), expected.back());
        }
    }
}
}  // namespace

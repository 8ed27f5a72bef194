/*
 * Backs the script-behaviour tests with one shared report list, factories for scripts and game
 * objects, and a world that lasts for one test. Managed fixtures call the two exported C
 * functions: one appends to the list, which the readers return whole or filtered by instance id,
 * and the other destroys the object with a given id. The world's constructor notes the ids that
 * exist and fills two manager slots; its destructor removes every newer id and empties the slots.
 * Objects made before the world therefore outlive it.
 */
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <mono/metadata/class.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
std::vector<behaviour_test::Report> s_Reports;

constexpr int kPlayerLoopSlots[] = {kTimeManagerSlot, kDelayedCallManagerSlot};

// Returns a sorted copy: sorting allows the binary searches in the world's destructor, and copying
// lets it destroy objects without changing the map it walks. With no id map the result is empty.
std::vector<int> LiveIds()
{
    std::vector<int> ids;
    if (const InstanceIdMap* map = GetInstanceIdMap())
        map->ForEach([&](int32_t id, Object*) { ids.push_back(id); });
    std::sort(ids.begin(), ids.end());
    return ids;
}
}  // namespace

// Called by the fixture scripts through DllImport("__Internal").
extern "C" __attribute__((visibility("default"))) void LifeCycleRecord(int instanceId, const char* what)
{
    // A null text is stored as an empty string, since a std::string must not be built from a null
    // pointer.
    s_Reports.push_back({instanceId, what ? what : ""});
}

extern "C" __attribute__((visibility("default"))) void LifeCycleDestroy(int instanceId)
{
    DestroyObjectHighLevel(FindLoadedObject(instanceId));
}

namespace behaviour_test
{
const std::vector<Report>& Reports()
{
    return s_Reports;
}

void ClearReports()
{
    s_Reports.clear();
}

std::vector<std::string> ReportsOf(int instanceId)
{
    std::vector<std::string> found;
    for (const Report& report : s_Reports)
        if (report.instanceId == instanceId)
            found.push_back(report.what);
    return found;
}

MonoClass* LifeCycleClass(const char* name)
{
    MonoClass* klass = mono_test::GameClass("LifeCycle", name);
    EXPECT_NE(klass, nullptr) << name;
    return klass;
}

MonoScript* MakeScript(MonoClass* klass, int executionOrder)
{
    auto* script = static_cast<MonoScript*>(CreateObjectFromCode(MonoScript::kClassId, 0, kMemBaseObject, 0));
    // A null klass, as a failed LifeCycleClass lookup returns, gives an empty name instead of
    // being passed to mono_class_get_name.
    script->SetName(klass ? mono_class_get_name(klass) : "");
    script->InitFromClass(klass);
    script->SetExecutionOrder(executionOrder);
    script->SetClass(klass);
    return script;
}

MonoScript* MakeScript(const char* lifeCycleClassName, int executionOrder)
{
    return MakeScript(LifeCycleClass(lifeCycleClassName), executionOrder);
}

Vorna::GameObject* MakeGameObject(const char* name)
{
    return CreateGameObject(name, "Transform", nullptr);
}

MonoBehaviour* AddScript(Vorna::GameObject& gameObject, MonoScript* script)
{
    std::string error;
    Object* added = AddComponentToGameObject(gameObject, MonoBehaviour::kClassId, script, &error);
    EXPECT_TRUE(error.empty()) << error;
    return static_cast<MonoBehaviour*>(added);
}

BehaviourWorld::BehaviourWorld()
{
    ClearReports();
    InitializeManagerTableClassIds();
    // Taken before the managers below are made, so their ids count as new and the destructor
    // removes them too.
    m_ExistingIds = LiveIds();
    for (int slot : kPlayerLoopSlots)
    {
        Object* object = CreateObjectFromCode(GetManagerSlotClassId(slot), 0, kMemBaseObject, 0);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        SetManagerByIndex(slot, static_cast<GameManager*>(object));
    }
}

BehaviourWorld::~BehaviourWorld()
{
    DestroyPreloadManager();
    // Game objects first, through the guarded path, so that behaviours get
    // their last calls while the managers still exist.
    for (int id : LiveIds())
        if (!std::binary_search(m_ExistingIds.begin(), m_ExistingIds.end(), id))
            if (auto* gameObject = dynamic_cast<Vorna::GameObject*>(FindLoadedObject(id)))
                if (!gameObject->GetTransform() || !gameObject->GetTransform()->GetParent())
                    DestroyObjectHighLevel(gameObject);
    // Ids are looked up again because destroying one object may have taken others with it. Scripts
    // wait for the last pass, so that any behaviour still left goes before the script it runs.
    for (int id : LiveIds())
        if (!std::binary_search(m_ExistingIds.begin(), m_ExistingIds.end(), id))
            if (Object* object = FindLoadedObject(id); object && object->GetClassId() != MonoScript::kClassId)
                DestroySingleObject(object);
    for (int id : LiveIds())
        if (!std::binary_search(m_ExistingIds.begin(), m_ExistingIds.end(), id))
            DestroySingleObject(FindLoadedObject(id));
    // The managers put in these slots were destroyed above, so the table must not go on pointing
    // to them.
    for (int slot : kPlayerLoopSlots)
        SetManagerByIndex(slot, nullptr);
    ClearReports();
}

void BehaviourWorld::RunFrames(int count, double secondsPerFrame)
{
    for (int i = 0; i < count; ++i)
    {
        // The clock moves first, so the first frame already sees time pass: three frames of 0.125
        // s advance it by 0.375 s.
        m_Clock.Advance(secondsPerFrame);
        PlayerLoop();
    }
}
}  // namespace behaviour_test

/*
 * Translates between engine class ids and managed classes. The rebuild derives both directions in
 * one pass over the engine's class registry, resolving names through the class cache, and the free
 * functions at the end reach the result through the manager slot. Both tables start empty, so a
 * rebuild has to come before any look-up by id. The forward table is indexed directly, while the
 * reverse one is a sorted vector that depends on its order for binary search.
 */
#include "Runtime/Mono/ScriptingManager.h"

#include <algorithm>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Mono/MonoMessages.h"

void MonoScriptSet::Insert(PPtr<MonoScript> script)
{
    // Binary search finds the first entry whose id is not below the new one, which is both the
    // place that keeps the order and the only place a duplicate could be.
    const int32_t id = script.GetInstanceId();
    auto position = std::lower_bound(begin(), end(), id,
                                     [](const PPtr<MonoScript>& a, int32_t b) { return a.GetInstanceId() < b; });
    if (position == end() || position->GetInstanceId() != id)
        insert(position, script);
}

ScriptingManager::ScriptingManager(int memoryLabel, IScriptingTypeProvider& provider,
                                   std::unique_ptr<IScriptingMethodFactory> factory)
    : GlobalGameManager(memoryLabel),
      m_TypeProvider(&provider),
      m_MethodFactory(std::move(factory)),
      m_ClassCache(provider),
      m_MethodCache(*m_MethodFactory, m_ClassCache)
{
    // The base constructor publishes the manager, so the slot is already filled while a derived
    // constructor runs.
    SetManagerByIndex(kMonoManagerSlot, this);
}

ScriptingManager::~ScriptingManager()
{
    m_ClassCache.Invalidate();
    // Every method record goes back to the factory before the factory goes.
    m_MethodCache.Invalidate();
}

void ScriptingManager::ClearClassIdTables()
{
    m_ClassIdToClass.clear();
    m_ClassToClassId.clear();
}

void ScriptingManager::RebuildClassIdToScriptingClass()
{
    dynamic_array<int> classIds;
    FindAllDerivedClasses(Object::kClassId, classIds, false);
    int largest = 0;
    for (int classId : classIds)
        largest = std::max(largest, classId);
    // One entry more than the largest id makes that id a valid index: ids 1, 4 and 20 give 21
    // entries, and the unused ones between stay null.
    m_ClassIdToClass.assign(size_t(largest) + 1, nullptr);
    m_ClassToClassId.clear();

    ScriptingClassPtr root = m_ClassCache.GetClass(kEngineNamespace, "Object");
    auto managedClassOf = [&](int classId) -> ScriptingClassPtr {
        const char* name = ClassIdToName(classId);
        if (!name || !*name)
            return nullptr;
        ScriptingClassPtr klass = m_ClassCache.GetClass(kEngineNamespace, name);
        // A managed class that merely shares the name is turned down unless it derives from the
        // managed root; without the root, nothing maps.
        return klass && root && IsScriptingSubclassOf(klass, root) ? klass : nullptr;
    };

    for (int classId : classIds)
    {
        ScriptingClassPtr own = managedClassOf(classId);
        ScriptingClassPtr found = own;
        // Climbs the engine hierarchy until an ancestor has a managed class; the root id is still
        // tried before the loop ends.
        for (int current = classId; !found && current > Object::kClassId;)
        {
            current = GetBaseClassId(current);
            if (current < 0)
                break;
            found = managedClassOf(current);
        }
        m_ClassIdToClass[size_t(classId)] = found;
        // Inherited classes stay out of the reverse table. If id 30 borrows the class of its base
        // 20, both ids lead to that class, but the class leads back to 20 alone.
        if (own)
        {
            std::pair<ScriptingClassPtr, int> pair(own, classId);
            m_ClassToClassId.insert(std::upper_bound(m_ClassToClassId.begin(), m_ClassToClassId.end(), pair,
                                                     [](const auto& a, const auto& b) { return a.first < b.first; }),
                                    pair);
        }
    }
}

int ScriptingManager::GetClassIdForClass(ScriptingClassPtr klass) const
{
    auto it = std::lower_bound(m_ClassToClassId.begin(), m_ClassToClassId.end(), klass,
                               [](const auto& pair, ScriptingClassPtr key) { return pair.first < key; });
    // The search may stop at a larger pointer, hence the equality test. Null gives -1, since the
    // rebuild enters only classes it found.
    return it != m_ClassToClassId.end() && it->first == klass ? it->second : -1;
}

ScriptingClassPtr ScriptingManager::GetEngineClass(const char* className, bool optional)
{
    ScriptingClassPtr klass = m_ClassCache.GetClass(kEngineNamespace, className);
    if (!klass && !optional)
        LogError(FormatLogText(kMonoClassNotFound, className));
    return klass;
}

ScriptingManager* GetScriptingManager()
{
    return dynamic_cast<ScriptingManager*>(GetManagerByIndex(kMonoManagerSlot));
}

ScriptingClassPtr GetCommonScriptingClass(int classId)
{
    return GetScriptingManager()->GetClassForClassId(classId);
}

int ScriptingClassToClassID(ScriptingClassPtr klass)
{
    ScriptingManager* manager = GetScriptingManager();
    return manager ? manager->GetClassIdForClass(klass) : -1;
}

ScriptingClassPtr GetEngineClassByName(const char* className, bool optional)
{
    ScriptingManager* manager = GetScriptingManager();
    return manager ? manager->GetEngineClass(className, optional) : nullptr;
}

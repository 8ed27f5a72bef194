/*
 * Holds one table of the terrain classes and feeds the class registry from it.
 * RegisterTerrainModuleClasses only hands over callbacks for each row with a binding; the registry
 * gets RegisterModuleClass among them, which looks the row up again by id and performs the
 * registration with the base class id. GetTerrainModuleClassIds serves a parallel id array, so the
 * two tables must be edited together.
 */
#include "Runtime/Terrain/TerrainModule.h"

#include <iterator>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
struct ModuleClass
{
    int classId;
    int baseClassId;
    ClassBinding (*binding)();
};

constexpr int kTreeClassId = 193;
constexpr int kComponentClassId = 2;

const ModuleClass kModuleClasses[] = {
    {TerrainData::kClassId, NamedObject::kClassId, &GetTerrainDataClassBinding},
    {kTreeClassId, kComponentClassId, nullptr},
    {TerrainCollider::kClassId, Collider::kClassId, &GetTerrainColliderClassBinding},
};
// Keep the same ids in the same order as kModuleClasses; the assertion below compares only the
// lengths.
constexpr int kModuleClassIds[] = {TerrainData::kClassId, kTreeClassId, TerrainCollider::kClassId};
static_assert(std::size(kModuleClassIds) == std::size(kModuleClasses));

const ModuleClass* FindModuleClass(int classId)
{
    for (const ModuleClass& entry : kModuleClasses)
        if (entry.classId == classId)
            return &entry;
    return nullptr;
}

void RegisterModuleClass(int classId)
{
    const ModuleClass* entry = FindModuleClass(classId);
    // An unknown id, or a row with a null binding such as 193, registers nothing.
    if (!entry || !entry->binding)
        return;
    const ClassBinding binding = entry->binding();
    RegisterClass(binding.classId, entry->baseClassId, binding.name, binding.instanceSize, binding.factory,
                  binding.factory == nullptr);
}
} // namespace

std::span<const int> GetTerrainModuleClassIds()
{
    return {kModuleClassIds, std::size(kModuleClassIds)};
}

void RegisterTerrainModuleClasses()
{
    for (const ModuleClass& entry : kModuleClasses)
    {
        if (!entry.binding)
            continue;
        const ClassBinding binding = entry.binding();
        RegisterClassCallbacks(binding.classId, &RegisterModuleClass, binding.initialize, binding.postInitialize,
                               binding.cleanup);
    }
}

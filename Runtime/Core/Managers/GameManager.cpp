/*
 * Ties a manager's lifetime to the manager table and names managers by looking up their runtime
 * class id.
 */
#include "Runtime/Core/Managers/GameManager.h"

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ClassRegistry.h"

GameManager::~GameManager()
{
    RemoveManagerFromTable(*this);
}

const char* LevelGameManager::GetName() const
{
    return ClassIdToName(GetClassIdVirtual());
}

const char* GlobalGameManager::GetName() const
{
    return ClassIdToName(GetClassIdVirtual());
}

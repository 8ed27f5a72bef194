#pragma once
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/EngineClassList.h"

class BuildSettings : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(BuildSettings, 141)
public:
    explicit BuildSettings(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

/// The class binding of BuildSettings, for RegisterAllClasses.
const ClassBinding& GetBuildSettingsClassBinding();

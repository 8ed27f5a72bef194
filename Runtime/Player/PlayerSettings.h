#pragma once
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/EngineClassList.h"

class PlayerSettings : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(PlayerSettings, 129)
public:
    explicit PlayerSettings(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

/// The class binding of PlayerSettings, for RegisterAllClasses.
const ClassBinding& GetPlayerSettingsClassBinding();

#pragma once
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/EngineClassList.h"

class QualitySettings : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(QualitySettings, 47)
public:
    explicit QualitySettings(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

/// The class binding of QualitySettings, for RegisterAllClasses.
const ClassBinding& GetQualitySettingsClassBinding();

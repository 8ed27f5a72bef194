/*
 * Collects the bindings of the player library's eight classes into one table, each supplied by
 * that class's own getter.
 */
#include "Runtime/Player/PlayerClassBindings.h"

#include <vector>

#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/GraphicsSettings.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/PreloadData.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/TimeManager.h"

std::span<const ClassBinding> GetPlayerClassBindings()
{
    // Static because the returned span only points into this vector. It is filled on the first
    // call and not changed afterwards, so earlier spans stay valid.
    static const std::vector<ClassBinding> bindings = {
        GetPlayerSettingsClassBinding(),
        GetBuildSettingsClassBinding(),
        GetQualitySettingsClassBinding(),
        GetInputManagerClassBinding(),
        GetGraphicsSettingsClassBinding(),
        GetTimeManagerClassBinding(),
        GetResourceManagerClassBinding(),
        GetPreloadDataClassBinding(),
    };
    return bindings;
}

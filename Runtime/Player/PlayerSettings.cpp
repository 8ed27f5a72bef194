#include "Runtime/Player/PlayerSettings.h"

namespace
{
constexpr ClassBinding kPlayerSettingsBinding = BindClass<PlayerSettings>();
}

const ClassBinding& GetPlayerSettingsClassBinding()
{
    return kPlayerSettingsBinding;
}

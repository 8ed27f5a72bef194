#include "Runtime/Player/BuildSettings.h"

namespace
{
constexpr ClassBinding kBuildSettingsBinding = BindClass<BuildSettings>();
}

const ClassBinding& GetBuildSettingsClassBinding()
{
    return kBuildSettingsBinding;
}

#include "Runtime/Player/QualitySettings.h"

namespace
{
constexpr ClassBinding kQualitySettingsBinding = BindClass<QualitySettings>();
}

const ClassBinding& GetQualitySettingsClassBinding()
{
    return kQualitySettingsBinding;
}

#pragma once
// The classes the scripting library defines, for RegisterAllClasses.
#include <span>

#include "Runtime/Core/Object/EngineClassList.h"

std::span<const ClassBinding> GetMonoClassBindings();

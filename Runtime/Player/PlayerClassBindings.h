#pragma once
// The classes the player library defines, for RegisterAllClasses: the
// player runs them together with the lower libraries' bindings.
#include <span>

#include "Runtime/Core/Object/EngineClassList.h"

std::span<const ClassBinding> GetPlayerClassBindings();

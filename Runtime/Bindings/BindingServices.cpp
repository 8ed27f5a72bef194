/*
 * Keeps the current display table and touch source in file-level state, which the setters replace
 * and the getters hand out by reference.
 */
#include "Runtime/Bindings/BindingServices.h"

#include "Runtime/Platform/TouchInput.h"

namespace
{
class PlatformTouchSource : public ScriptTouchSource
{
public:
    int GetTouchCount() override { return GetActiveTouchCount(); }
    // The leading :: reaches the platform's free function; without it the call would find this
    // member and recurse without end.
    bool GetTouch(int index, Touch& out) override { return ::GetTouch(index, out); }
};

ScriptDisplayFunctions s_DisplayFunctions;
PlatformTouchSource s_PlatformTouches;
ScriptTouchSource* s_TouchSource = &s_PlatformTouches;
}  // namespace

void SetScriptDisplayFunctions(const ScriptDisplayFunctions* functions)
{
    s_DisplayFunctions = functions ? *functions : ScriptDisplayFunctions{};
}

const ScriptDisplayFunctions& GetScriptDisplayFunctions()
{
    return s_DisplayFunctions;
}

void InstallScriptTouchSource(ScriptTouchSource* source)
{
    s_TouchSource = source ? source : &s_PlatformTouches;
}

ScriptTouchSource& GetScriptTouchSource()
{
    return *s_TouchSource;
}

#pragma once
// The method factory over the Mono runtime: finds a class's own methods by
// name in the runtime's order and makes the engine's method records.
#include "Runtime/Mono/ScriptingTypes.h"

class ScriptingMethodFactory_Mono : public IScriptingMethodFactory
{
public:
    ScriptingMethod* FindMethod(ScriptingClassPtr klass, const char* name, int searchFlags) override;
    ScriptingMethod* CreateMethod(MonoMethod* method) override;
    void ReleaseMethod(ScriptingMethod* method) override;
};

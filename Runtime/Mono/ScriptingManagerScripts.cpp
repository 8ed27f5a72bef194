// The scripting manager's script assets: registration of scripts made at
// run time and the look-ups by class.
#include <cstring>

#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingManager.h"

namespace
{
// Linear scan shared by both look-ups. It stops at the first match, so dead entries behind that
// one remain until a later scan reaches them.
template <class Matches>
MonoScript* FindScript(MonoScriptSet& scripts, Matches matches)
{
    for (auto it = scripts.begin(); it != scripts.end();)
    {
        MonoScript* script = it->Dereference();
        if (!script)
        {
            // Erasing invalidates the iterator and returns the following entry, so the increment
            // must be skipped or that entry would go unexamined.
            it = scripts.erase(it);
            continue;
        }
        if (matches(*script))
            return script;
        ++it;
    }
    return nullptr;
}
}  // namespace

void ScriptingManager::RegisterRuntimeScript(MonoScript& script)
{
    // The set stores a reference by id, so an entry can outlast its script until a scan drops it.
    m_Scripts.Insert(PPtr<MonoScript>::FromInstanceId(script.GetInstanceId()));
}

MonoScript* ScriptingManager::FindRuntimeScriptByClassName(const char* className)
{
    const char* name = className ? className : "";
    return FindScript(m_Scripts, [name](MonoScript& script) { return script.GetScriptClassName() == name; });
}

MonoScript* ScriptingManager::FindRuntimeScriptByClass(ScriptingClassPtr klass)
{
    return FindScript(m_Scripts, [klass](MonoScript& script) { return script.GetClass() == klass; });
}

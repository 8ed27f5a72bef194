/*
 * Serves pinned managed float arrays from a list searched by exact length, and adds an entry only
 * when the search misses. One mutex covers search, insertion and release, so two threads asking
 * for the same new length cannot both add it.
 */
#include "Runtime/Audio/ScriptFloatArrayCache.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Mono/ScriptingWrappers.h"

MonoArray* ScriptFloatArrayCache::GetFilterArray(uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const Pinned& pinned : m_Arrays)
        if (pinned.length == count)
            return reinterpret_cast<MonoArray*>(ScriptingGCHandleGetTarget(pinned.handle));
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_single_class(), uintptr_t(count));
    if (!array)
        return nullptr;
    m_Arrays.push_back({count, ScriptingGCHandleNew(reinterpret_cast<MonoObject*>(array))});
    return array;
}

void ScriptFloatArrayCache::Release()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const Pinned& pinned : m_Arrays)
        ScriptingGCHandleFree(pinned.handle);
    // Emptied along with the handles, so a later request makes a new array instead of looking up a
    // freed handle.
    m_Arrays.clear();
}

ScriptFloatArrayCache& GetScriptFloatArrayCache()
{
    static ScriptFloatArrayCache cache;
    return cache;
}

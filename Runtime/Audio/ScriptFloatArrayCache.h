#pragma once
// The reusable managed float arrays that script filters hand to their
// scripts. The runtime fixes an array's length when it makes it, so the
// cache keeps one pinned array per length asked for: the kit asks for one
// block length, so after the first block nothing is allocated.
//
// Any thread attached to the managed runtime; the kit runs its filters one
// after another, and a lock covers the list for the rare other caller.
#include <cstdint>
#include <mutex>
#include <vector>

#include "Runtime/Mono/ScriptingWrappers.h"

typedef struct _MonoArray MonoArray;

class ScriptFloatArrayCache
{
public:
    /// The filter array of exactly count elements (made on first request);
    /// null when the runtime cannot make it.
    MonoArray* GetFilterArray(uint32_t count);
    /// Frees every array's handle. Before the runtime shuts down.
    void Release();

private:
    struct Pinned
    {
        uint32_t length = 0;
        ScriptingGCHandle handle = 0;
    };
    std::mutex m_Mutex;
    std::vector<Pinned> m_Arrays;
};

ScriptFloatArrayCache& GetScriptFloatArrayCache();

/*
 * Brings up the managed runtime once for the whole process, on top of the sources' scene, with
 * console output diverted meanwhile.
 */
#include "Benchmarks/Audio/ScriptRuntime.h"

#include <cstdio>

#include "Benchmarks/Audio/SourcesScene.h"
#include "Runtime/Audio/ScriptBindings/AudioScripting.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/MonoRuntime.h"

bool StartAudioScriptRuntime()
{
    // A failed start is kept too: later calls return false without trying again.
    static const bool started = [] {
        StartSourcesScene();
        FILE* sink = fopen("/dev/null", "w");
        SetConsoleStream(sink);
        InstallAudioScripting();
        InstallEngineInternalCalls();
        const bool ok = StartManagedRuntime({}, "");
        SetConsoleStream(nullptr);
        return ok;
    }();
    return started;
}

#include "Benchmarks/Mono/BenchRuntime.h"

#include <cstdio>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/MonoRuntime.h"

void StartBenchmarkRuntimeOnce()
{
    static const bool started = [] {
        FILE* sink = fopen("/dev/null", "w");
        SetConsoleStream(sink);
        const bool ok = StartManagedRuntime({}, "");
        SetConsoleStream(nullptr);
        return ok;
    }();
    (void)started;
}

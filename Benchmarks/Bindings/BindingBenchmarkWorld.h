#pragma once
// The one managed world of bench_bindings (the runtime starts once per
// process), for the benchmark files beside BindingBenchmarks.cpp.
#include <mono/metadata/object-forward.h>

namespace benchmark
{
class State;
}

/// The binding scripts' image; starts the world on first use.
MonoImage* BindingBenchmarkScripts();

/// Invokes the static managed loop once per iteration; a loop that raises or
/// does not return expected fails the benchmark.
void RunManagedLoop(benchmark::State& state, MonoMethod* method, void** arguments, int expected);

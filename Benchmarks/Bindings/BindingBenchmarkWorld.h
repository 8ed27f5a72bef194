#pragma once
// The one managed world of bench_bindings (the runtime starts once per
// process), for the benchmark files beside BindingBenchmarks.cpp.
#include <mono/metadata/object-forward.h>

/// The binding scripts' image; starts the world on first use.
MonoImage* BindingBenchmarkScripts();

// The text editor's key-table look-up over GUI events:
//   Event.KeyTableLookup/vorna   60 look-ups of parsed events in a dictionary
//                                keyed by Event (each hash and comparison
//                                reads the native records through bindings)
//   Event.KeyTableLookup/intkey  the same 60 look-ups in a dictionary keyed by
//                                key code << 16 | modifiers
// The engine assembly runs in a domain of its own, its event bindings from
// the engine's internal-call table.
#include <benchmark/benchmark.h>

#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"

namespace
{
constexpr int kLookups = 60;

/// Both tables must find the same entries before the loops are timed.
const ManagedLoops& Loops()
{
    static const ManagedLoops loaded = [] {
        // Internal calls added before the runtime starts are lost: start it
        // first, whichever benchmark runs first.
        StartBenchmarkRuntimeOnce();
        // Events read and set their type through the GUI's tables.
        AddIMGUIInternalCalls();
        RegisterAllInternalCalls();
        return LoadManagedLoops("Events", "EventBench", &PreparedWhenTrue);
    }();
    return loaded;
}

void RunLoop(benchmark::State& state, const char* methodName)
{
    RunManagedLoop(state, Loops(), methodName, kLookups);
}

void KeyTableLookupVorna(benchmark::State& state) { RunLoop(state, "Vorna"); }
void KeyTableLookupIntKey(benchmark::State& state) { RunLoop(state, "IntKeys"); }
}  // namespace

BENCHMARK(KeyTableLookupVorna)->Name("Event.KeyTableLookup/vorna");
BENCHMARK(KeyTableLookupIntKey)->Name("Event.KeyTableLookup/intkey");

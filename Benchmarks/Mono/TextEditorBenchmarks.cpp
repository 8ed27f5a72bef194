// The text editor's word moves across a 64 KiB text:
//   TextEditor.WordMoves/vorna  CaretNextWordEnd from the start until the
//                               caret reaches the end
//   TextEditor.WordMoves/regex  a compiled \w+ scan to the same word ends
// The engine assembly runs in a domain of its own.
#include <benchmark/benchmark.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"

namespace
{
constexpr int kCharacters = 64 * 1024;

/// Both loops must reach the same word ends before they are timed.
const ManagedLoops& Loops()
{
    static const ManagedLoops loaded = [] {
        // Internal calls added before the runtime starts are lost: start it
        // first, whichever benchmark runs first.
        StartBenchmarkRuntimeOnce();
        // Events read and set their type through the GUI's tables.
        AddIMGUIInternalCalls();
        RegisterAllInternalCalls();
        return LoadManagedLoops("TextEditor", "TextEditorBench", &PreparedWhenTrue);
    }();
    return loaded;
}

void WordMovesVorna(benchmark::State& state) { RunManagedLoop(state, Loops(), "Vorna", kCharacters); }
void WordMovesRegex(benchmark::State& state) { RunManagedLoop(state, Loops(), "Regex", kCharacters); }
}  // namespace

BENCHMARK(WordMovesVorna)->Name("TextEditor.WordMoves/vorna");
BENCHMARK(WordMovesRegex)->Name("TextEditor.WordMoves/regex");

// The engine assembly's response-header parsing, against the same dictionary
// made with String.Split:
//   WWW.ParseHeaders/vorna   1,000 parses of a 40-line header text
//   WWW.ParseHeaders/split   the same text split on lines and at the first ": "
// The engine assembly runs in a domain of its own: the behaviour benchmarks
// load a stub under the same assembly name into the root domain.
#include <benchmark/benchmark.h>

#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"

namespace
{
constexpr int kParses = 1000;

/// Both loops must make the same dictionaries before they are timed.
const ManagedLoops& Loops()
{
    static const ManagedLoops loaded = LoadManagedLoops("Web", "WebBench", &PreparedWhenTrue);
    return loaded;
}

void RunLoop(benchmark::State& state, const char* methodName)
{
    RunManagedLoop(state, Loops(), methodName, kParses);
}

void ParseHeadersVorna(benchmark::State& state) { RunLoop(state, "Vorna"); }
void ParseHeadersSplit(benchmark::State& state) { RunLoop(state, "Split"); }
}  // namespace

BENCHMARK(ParseHeadersVorna)->Name("WWW.ParseHeaders/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseHeadersSplit)->Name("WWW.ParseHeaders/split")->Unit(benchmark::kMicrosecond);

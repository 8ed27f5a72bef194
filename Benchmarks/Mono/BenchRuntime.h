#pragma once
// The runtime the benchmarks run on: started once per process, with no
// assembly folders, its console lines dropped.
void StartBenchmarkRuntimeOnce();

#include <cstdint>
#include <functional>

#include <benchmark/benchmark.h>
#include <mono/metadata/object-forward.h>

class MonoManager;
typedef struct _MonoDomain MonoDomain;

/// The object model (core, serialization, behaviour, delayed-call and
/// scripting classes, tags and layers) and a scripting manager that has loaded
/// the bench data folder's VornaEngine.dll: made once per process by whichever
/// benchmark runs first, then shared. Console lines are dropped meanwhile.
MonoManager& BenchmarkScriptingManager();

/// A benchmark's managed loops in an application domain of their own (the
/// behaviour benchmarks load a stub under the engine assembly's name into the
/// root domain): the bench data folder's <folder>/VornaEngine.dll, then
/// <folder>/<assembly>.dll, whose class <assembly>.Loops holds the loops.
struct ManagedLoops
{
    MonoDomain* domain = nullptr;
    MonoClass* loops = nullptr;  // null when loading or preparing failed
};

/// Made inside the new domain; `prepare` runs there with the Loops class and
/// answers whether the loops are ready.
ManagedLoops LoadManagedLoops(const char* folder, const char* assembly,
                              const std::function<bool(MonoClass*)>& prepare);

/// A prepare step: the Loops class's parameterless Prepare ran without an
/// exception and answered true (its loops agree on their results).
bool PreparedWhenTrue(MonoClass* loops);

/// Times the static, parameterless loop of that name inside the loops'
/// domain, compiled before the timing; each run counts itemsPerRun items.
void RunManagedLoop(benchmark::State& state, const ManagedLoops& loops, const char* methodName, int64_t itemsPerRun);

/// Makes a static font of size 16, line spacing 20 (every printable letter
/// 10 wide, the space 5, over an empty texture) the GUI's default font, so
/// that the GUI benchmarks lay out and draw real text without a font file.
/// Once per process; either GUI benchmark may come first.
void UseStaticDefaultFont();

/// A case's set-up, outside its timed loop. The managed objects a case makes
/// for itself (a scene, handles) belong to its family ("Behaviours", ...);
/// when a case of another family begins, the earlier family's release runs
/// first, so that one case's objects do not weigh on the next one's
/// collections. Then a full collection, the same for either side of a
/// case. release (may be null) frees what this family made;
/// its scene is made again should one of its cases run later.
void BeginBenchmarkCase(const char* family, void (*release)());

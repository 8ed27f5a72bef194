#pragma once
// The runtime the benchmarks run on: started once per process, with no
// assembly folders, its console lines dropped.
void StartBenchmarkRuntimeOnce();

class MonoManager;

/// The object model (core, serialization, behaviour, delayed-call and
/// scripting classes, tags and layers) and a scripting manager that has loaded
/// the bench data folder's VornaEngine.dll: made once per process by whichever
/// benchmark runs first, then shared. Console lines are dropped meanwhile.
MonoManager& BenchmarkScriptingManager();

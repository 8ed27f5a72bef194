#pragma once
// The runtime the benchmarks run on: started once per process, with no
// assembly folders, its console lines dropped.
void StartBenchmarkRuntimeOnce();

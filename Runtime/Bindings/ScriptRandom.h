#pragma once
// The scripts' random numbers: one process-wide xorshift128 generator,
// seeded from the wall clock's whole seconds before any script runs, so
// that two processes started within one second draw the same numbers.
// Main thread only, like every binding.
#include <cstdint>

struct Quaternionf;

struct ScriptRandomState
{
    uint32_t x, y, z, w;
};

/// The state that seed time t gives: x = t, each later word the one before
/// times 1812433253 plus 1.
ScriptRandomState MakeScriptRandomState(uint32_t seedTime);

/// The process's generator; tests set it to a known seed.
ScriptRandomState& GetScriptRandomState();

/// One step; the new w.
uint32_t ScriptRandomNext(ScriptRandomState& state);
/// A step's output as a float in [0, 1], both ends included.
float ScriptRandomUnit(uint32_t output);

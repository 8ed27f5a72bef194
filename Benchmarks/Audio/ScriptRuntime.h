#pragma once
// The managed runtime of the audio script benchmarks: the sources' scene
// first (it makes the object model and the audio manager), then the
// engine's internal calls with the audio ones and the script-clip reader,
// then the runtime, which a process starts only once. Made by whichever
// benchmark runs first; its console lines are dropped.
/// False when the runtime could not start.
bool StartAudioScriptRuntime();

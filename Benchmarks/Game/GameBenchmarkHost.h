#pragma once
// The engine as the player runs the game, for the game's benchmarks: started
// once per process over the bench data folder (the game's managers and
// assemblies, one empty level), headless on the Null device and a virtual
// clock, with the managed runtime, the engine's internal calls and the GUI
// manager. The fixed
// step is set to one frame (1/60 s), so that every frame runs one step.

/// Starts the engine once; later calls do nothing.
void StartGameBenchmarkHost();
/// Runs that many player-loop frames, each one display refresh later.
void RunGameBenchmarkFrames(int count);
/// Ends the process with the reason on standard error (a set-up that cannot
/// be made has nothing to time).
[[noreturn]] void GameBenchmarkFail(const char* reason);

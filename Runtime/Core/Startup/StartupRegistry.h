#pragma once
// Start-up/shut-down pairs and the optional modules' registration table.
// Both are filled by static initialisers before main() and never allocate, so
// they work before the memory manager exists. Main thread only.

using StartupFunction = void (*)();
using ShutdownFunction = void (*)();

/// Capacity of the start-up table; registrations past it are ignored.
constexpr int kMaxStartupShutdownPairs = 40;
/// Capacity of the module table; registrations past it are ignored.
constexpr int kMaxModuleRegistrations = 10;

/// Appends a pair (either function may be null) and hands result back, so the
/// call can initialise a static: static int s_Registered =
/// RegisterStartupShutdownPair(0, &Start, &Stop, 0);
int RegisterStartupShutdownPair(int result, StartupFunction startup, ShutdownFunction shutdown,
                                int order);
/// Sorts the pairs by order (stable), then runs every start-up function in
/// table order. A pair registered while they run is run in the same pass.
void RunStartupCallbacks();
/// Runs every shut-down function from the last pair to the first.
void RunShutdownCallbacks();

/// A module announces itself with two functions. The first is stored and
/// never called here; the second runs in RunModuleRegistrations.
struct ModuleHooks
{
    void (*first)();
    void (*registration)();
};
void RegisterModuleHooks(ModuleHooks hooks);
/// Registers the built-in modules when the module table is empty. The player
/// installs it, because the core does not know which modules are linked.
void SetBuiltinModuleRegistration(void (*registerBuiltinModules)());
/// When the table is empty, first lets the built-in modules register; then
/// calls every entry's registration function in registration order.
void RunModuleRegistrations();

/// Number of pairs and module entries, for diagnostics and tests.
int GetStartupShutdownPairCount();
int GetModuleRegistrationCount();
/// Empties both tables. Tests only: the engine never empties them.
void ResetStartupRegistriesForTesting();

/*
 * Collects start-up and shutdown functions and module hooks in fixed arrays, then runs them when
 * asked. Registration comes first, often from static initialisers; RunStartupCallbacks then sorts
 * the pairs, and RunShutdownCallbacks walks that sorted array backwards.
 */
#include "Runtime/Core/Startup/StartupRegistry.h"

#include <algorithm>

namespace
{
struct StartupShutdownPair
{
    int order;
    StartupFunction startup;
    ShutdownFunction shutdown;
};

// Plain arrays with constant initialisation: usable from any static
// initialiser, whatever the initialisation order of translation units.
StartupShutdownPair s_Pairs[kMaxStartupShutdownPairs];
int s_PairCount = 0;

ModuleHooks s_Modules[kMaxModuleRegistrations];
int s_ModuleCount = 0;
void (*s_RegisterBuiltinModules)() = nullptr;
}  // namespace

// Returns result untouched so that a static variable's initialiser can do the registering. Once
// the array is full, further pairs are dropped.
int RegisterStartupShutdownPair(int result, StartupFunction startup, ShutdownFunction shutdown,
                                int order)
{
    if (s_PairCount < kMaxStartupShutdownPairs)
        s_Pairs[s_PairCount++] = StartupShutdownPair{order, startup, shutdown};
    return result;
}

void RunStartupCallbacks()
{
    // Stable, so pairs of equal order keep their registration order: orders 5, 0, 5 run as the
    // second, first, third registered.
    std::stable_sort(s_Pairs, s_Pairs + s_PairCount,
                     [](const StartupShutdownPair& a, const StartupShutdownPair& b) {
                         return a.order < b.order;
                     });
    // The count is read again after each call: a start-up function may
    // register another pair, which then runs in this pass.
    for (int i = 0; i < s_PairCount; ++i)
    {
        if (s_Pairs[i].startup)
            s_Pairs[i].startup();
    }
}

void RunShutdownCallbacks()
{
    // Reverse order takes down later pairs while the earlier ones they may build on still stand.
    for (int i = s_PairCount - 1; i >= 0; --i)
    {
        if (s_Pairs[i].shutdown)
            s_Pairs[i].shutdown();
    }
}

void RegisterModuleHooks(ModuleHooks hooks)
{
    if (s_ModuleCount < kMaxModuleRegistrations)
        s_Modules[s_ModuleCount++] = hooks;
}

void SetBuiltinModuleRegistration(void (*registerBuiltinModules)())
{
    s_RegisterBuiltinModules = registerBuiltinModules;
}

void RunModuleRegistrations()
{
    // The built-in registration is only a fallback for when no module has registered. Hooks it
    // adds through RegisterModuleHooks raise the count and run in the loop below.
    if (s_ModuleCount == 0 && s_RegisterBuiltinModules)
        s_RegisterBuiltinModules();
    for (int i = 0; i < s_ModuleCount; ++i)
    {
        if (s_Modules[i].registration)
            s_Modules[i].registration();
    }
}

int GetStartupShutdownPairCount()
{
    return s_PairCount;
}

int GetModuleRegistrationCount()
{
    return s_ModuleCount;
}

void ResetStartupRegistriesForTesting()
{
    // Old entries stay in the arrays, but a count of 0 hides them and new registrations overwrite
    // them.
    s_PairCount = 0;
    s_ModuleCount = 0;
    s_RegisterBuiltinModules = nullptr;
}

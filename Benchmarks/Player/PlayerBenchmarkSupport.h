#pragma once
// The engine's start-up as far as the player benchmarks need it, made once
// per process whichever case runs first: the main thread and its
// allocators, the object registry, and the class list with the core's,
// serialization's and player's bindings plus those of the behaviours, the
// delayed calls and the time manager (so the behaviour managers and the
// time sources exist), and the manager table's class ids. What a case makes
// on top stays until the process ends.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

inline void StartPlayerBenchmarkEngine()
{
    [[maybe_unused]] static const bool started = [] {
        SetCurrentThreadAsMainThread();
        ThreadInitializeTempAllocator(0);
        CreateObjectRegistryTables();
        // The lists start-up hands the class registry, as a player would.
        RegisterAllClasses(GetEngineClassBindings());
        InitializeAllClasses();
        CallClassInitializers();
        InitializeManagerTableClassIds();
        return true;
    }();
}

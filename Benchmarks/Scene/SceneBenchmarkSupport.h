#pragma once
// The engine's start-up as far as the scene benchmarks need it: the main
// thread and its allocators, the object registry, the class list with the
// core's and Behaviour's bindings, and the behaviour managers. Made once per
// process; the objects a case makes stay until the process ends.
#include <vector>

#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Scene/Behaviour.h"

inline void StartSceneBenchmarkEngine()
{
    [[maybe_unused]] static const bool started = [] {
        SetCurrentThreadAsMainThread();
        ThreadInitializeTempAllocator(0);
        CreateObjectRegistryTables();
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.push_back(GetBehaviourClassBinding());
            return all;
        }();
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        return true;
    }();
}

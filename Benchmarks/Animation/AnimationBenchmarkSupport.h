#pragma once
// The object model the animation benchmarks share: the core and animation
// classes, set up once per program by whichever benchmark runs first.
#include <vector>

#include "Runtime/Animation/Motion.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"

inline void EnsureAnimationObjectModel()
{
    static const bool ready = [] {
        SetCurrentThreadAsMainThread();
        ThreadInitializeTempAllocator(0);
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetAnimationClassBindings().begin(), GetAnimationClassBindings().end());
            return all;
        }();
        CreateObjectRegistryTables(32);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        return true;
    }();
    (void)ready;
}

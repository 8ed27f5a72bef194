#pragma once
// The object model the font benchmarks share, started once per process:
// the core's classes, the textures' and this library's (fonts).
#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/Textures/Texture.h"

inline void StartFontBenchmarkClasses()
{
    static const bool started = [] {
        static std::vector<ClassBinding> bindings;
        bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
        bindings.insert(bindings.end(), GetIMGUIClassBindings().begin(), GetIMGUIClassBindings().end());
        CreateObjectRegistryTables(64);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        return true;
    }();
    (void)started;
}

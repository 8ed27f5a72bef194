/*
 * Gathers the class bindings of the engine layers into one list, creates the object registry's
 * tables, then registers and initializes the classes. The work sits in the initializer of a
 * function-local static, so the first call does it and later calls return at once. Callers need it
 * before they create engine objects.
 */
#pragma once
// The object model the font benchmarks share, started once per process:
// the core's classes, serialization's, the shaders', the textures', the
// meshes', Behaviour with the GUI layer's, and this library's (fonts, GUI
// text).
#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/Texture.h"

inline void StartFontBenchmarkClasses()
{
    static const bool started = [] {
        // Static, so the list keeps its place and contents after the lambda returns.
        static std::vector<ClassBinding> bindings;
        bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        bindings.insert(bindings.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        bindings.push_back(GetTextAssetClassBinding());
        bindings.insert(bindings.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
        bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
        bindings.insert(bindings.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        bindings.push_back(GetBehaviourClassBinding());
        bindings.insert(bindings.end(), GetGUILayerClassBindings().begin(), GetGUILayerClassBindings().end());
        bindings.insert(bindings.end(), GetIMGUIClassBindings().begin(), GetIMGUIClassBindings().end());
        // The tables come first, then registration from the finished list, then the two
        // initialization passes over what was registered.
        CreateObjectRegistryTables(64);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        // The value carries no result; it only gives the static something to hold.
        return true;
    }();
    (void)started;
}

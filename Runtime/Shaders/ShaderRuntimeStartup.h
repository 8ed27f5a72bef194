#pragma once
// The shader runtime's part of graphics start-up and shutdown, which the
// shell's player hooks call: the global sheet and texture environments,
// then the default shader; at shutdown the default shader's parsed form,
// then the global objects. A device that must rebuild every GL object
// reparses every shader through the reloader installed here.
#include <span>
#include <string>
#include <vector>

#include "Runtime/Core/Object/EngineClassList.h"

/// PennaformInitialize, the look-up of shaders by name for the builder, the
/// device's shader reloader and the scripts' property names as property ids.
void InitializeShaderRuntime();
/// Shader::GetDefault.
void LoadDefaultShaderObject();
/// Shader::CleanupDefault, then PennaformCleanup; removes the reloader and
/// the scripts' property names.
void CleanupShaderRuntime();
/// What the device's reload runs: Shader::ReloadAllShaders.
void ReloadShadersForDevice();

/// Each step above appends its name while a trace is set (null stops).
void SetShaderRuntimeTrace(std::vector<std::string>* trace);

/// The bindings of Shader (48), ScriptMapper (94) and Material (21), for
/// AddEngineClassBindings.
std::span<const ClassBinding> GetShaderClassBindings();

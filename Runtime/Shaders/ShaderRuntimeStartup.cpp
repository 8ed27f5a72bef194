/*
 * Brings the shader runtime up and down around the graphics device and hooks it into device
 * reloads and script property names. InitializeShaderRuntime has to come before
 * LoadDefaultShaderObject, and CleanupShaderRuntime undoes both in reverse.
 */
#include "Runtime/Shaders/ShaderRuntimeStartup.h"

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Borrowed from the caller, who must keep the vector alive until the trace is set to null.
std::vector<std::string>* s_Trace = nullptr;

void Trace(const char* step)
{
    if (s_Trace != nullptr)
        s_Trace->push_back(step);
}

/// Scripts' property names become the shader runtime's property ids.
class ScriptPropertyNames final : public IScriptingPropertyNames
{
public:
    int InternPropertyName(const char* name) override { return PropertyToID(name); }
};
// Static because the scripting side holds its address until cleanup passes null.
ScriptPropertyNames s_ScriptPropertyNames;

const ClassBinding kShaderClassBindings[] = {
    BindClass<Shader>(),
    BindClass<ScriptMapper>(),
    BindClass<Vorna::Material>(),
};
}  // namespace

void SetShaderRuntimeTrace(std::vector<std::string>* trace)
{
    s_Trace = trace;
}

void InitializeShaderRuntime()
{
    Trace("PennaformInitialize");
    PennaformInitialize();
    InstallShaderLookupForParsing();
    InstallGpuResourceReloader(&ReloadShadersForDevice);
    SetScriptingPropertyNames(&s_ScriptPropertyNames);
}

void LoadDefaultShaderObject()
{
    Trace("Shader::GetDefault");
    Shader::GetDefault();
}

void CleanupShaderRuntime()
{
    // The hooks go first, so that neither a reload nor a script's name look-up reaches the runtime
    // while it is torn down. The reloader is identified by the same function address that was
    // installed.
    RemoveGpuResourceReloader(&ReloadShadersForDevice);
    SetScriptingPropertyNames(nullptr);
    Trace("Shader::CleanupDefault");
    Shader::CleanupDefault();
    Trace("PennaformCleanup");
    PennaformCleanup();
}

void ReloadShadersForDevice()
{
    Trace("Shader::ReloadAllShaders");
    Shader::ReloadAllShaders();
}

std::span<const ClassBinding> GetShaderClassBindings()
{
    return kShaderClassBindings;
}

#include "Runtime/Shaders/PennaformGlobals.h"

#include <climits>
#include <memory>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/GpuProgramSheetSource.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/TexEnv.h"

namespace
{
struct PennaformState
{
    Pennaform::PropertySheet* globalSheet = nullptr;  // one reference held
    std::unique_ptr<Pennaform::TexEnv> defaults[kTexEnvDimCount];
    std::unique_ptr<Pennaform::TexEnv> builtins[kBuiltinTextureCount];
};

std::unique_ptr<PennaformState> s_State;
int s_MaximumShaderLOD = INT_MAX;
DefaultTextureForDimensionFunction s_DefaultTextureForDimension = nullptr;
}  // namespace

void PennaformInitialize()
{
    if (s_State != nullptr)
        return;
    // Program parameters name their uniforms by property id from here on.
    Pennaform::InstallGpuProgramPropertyNames();
    // The device binds the fixed-function stages of passes through it.
    Pennaform::InstallShaderStageReader(true);
    auto state = std::make_unique<PennaformState>();
    state->globalSheet = new Pennaform::PropertySheet();
    for (int dimension = 0; dimension < kTexEnvDimCount; ++dimension)
        state->defaults[dimension] = std::make_unique<Pennaform::TexEnv>(dimension);
    for (auto& builtin : state->builtins)
        builtin = std::make_unique<Pennaform::TexEnv>();
    s_State = std::move(state);
    s_MaximumShaderLOD = INT_MAX;
}

void PennaformCleanup()
{
    if (s_State == nullptr)
        return;
    Pennaform::InstallShaderStageReader(false);
    std::unique_ptr<PennaformState> state = std::move(s_State);
    state->globalSheet->Release();
}

bool IsPennaformInitialized()
{
    return s_State != nullptr;
}

Pennaform::PropertySheet* GetGlobalPropertySheet()
{
    return s_State != nullptr ? s_State->globalSheet : nullptr;
}

Pennaform::TexEnv& GetDefaultTexEnv(int dimension)
{
    PennaformInitialize();
    if (dimension < 0 || dimension >= kTexEnvDimCount)
        dimension = kTexEnvDimAny;
    return *s_State->defaults[dimension];
}

Pennaform::TexEnv* GetBuiltinTexEnv(int index)
{
    if (index < 0 || index >= kBuiltinTextureCount)
        return nullptr;
    PennaformInitialize();
    return s_State->builtins[index].get();
}

BuiltinShaderParamValues& GetShaderBuiltinParamValues()
{
    if (GfxDevice* device = GetGfxDevice())
        return device->GetBuiltinParamValues();
    // Sheets made before graphics start-up (or in tools without a device)
    // read the defaults and write where nothing draws.
    static BuiltinShaderParamValues s_Defaults;
    return s_Defaults;
}

int GetGlobalMaximumShaderLOD()
{
    return s_MaximumShaderLOD;
}

void SetGlobalMaximumShaderLOD(int lod)
{
    s_MaximumShaderLOD = lod;
}

void InstallDefaultTextureForDimension(DefaultTextureForDimensionFunction function)
{
    s_DefaultTextureForDimension = function;
    // Environments without a texture take their texture from it when they
    // are prepared; the global sheet's stamp stands for what is outside sheets.
    if (Pennaform::PropertySheet* global = GetGlobalPropertySheet())
        global->MarkChanged();
}

TextureID GetDefaultTextureForDimension(int dimension)
{
    return s_DefaultTextureForDimension != nullptr ? s_DefaultTextureForDimension(dimension) : TextureID();
}

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

void GfxDeviceGLES20::InvalidateProgramState() {}

bool GfxDeviceGLES20::IsShaderActive() const
{
    return false;
}

void GfxDeviceGLES20::DestroySubProgram(Pennaform::SubProgram*) {}

void GfxDeviceGLES20::SetShadersThreadable(GpuProgram* const[kGpuProgramKindCount],
                                           const GpuProgramParameters* const[kGpuProgramKindCount],
                                           const uint8_t* const[kGpuProgramKindCount])
{
}

void GfxDeviceGLES20::BeforeDrawCall(bool) {}

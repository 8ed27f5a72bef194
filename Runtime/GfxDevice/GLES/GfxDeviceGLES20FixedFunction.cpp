#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <algorithm>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20Internal.h"

using namespace GLES20Internal;

void GfxDeviceGLES20::InvalidateFixedFunctionState() {}

void GfxDeviceGLES20::RecreateFixedFunctionObjects() {}

FixedFunctionStagesHandle* GfxDeviceGLES20::CreateFixedFunctionStages(int stageCount,
                                                                      Pennaform::TexEnv* const* stages,
                                                                      const Pennaform::PropertySheet*, bool, bool)
{
    // Position, colour and normal come before the texture coordinates.
    if (stageCount < 0 || stageCount > FixedFunctionStagesHandle::kMaxStages ||
        stageCount + kFirstTexCoordAttribute >= m_Caps.maxVertexAttributes)
        return nullptr;
    auto* handle = new FixedFunctionStagesHandle();
    handle->stageCount = stageCount;
    if (stages != nullptr)
        std::copy(stages, stages + stageCount, handle->stages);
    return handle;
}

void GfxDeviceGLES20::DeleteFixedFunctionStages(FixedFunctionStagesHandle*& handle)
{
    delete handle;
    handle = nullptr;
}

void GfxDeviceGLES20::SetFixedFunctionStages(FixedFunctionStagesHandle*, const Pennaform::PropertySheet*) {}

const BuiltinShaderParamIndices& GfxDeviceGLES20::PrepareFixedFunctionDraw()
{
    // No generated programs yet: the draw goes without one.
    return GetEmptyBuiltinParamIndices();
}

#include "Runtime/Camera/RenderLoopUtils.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/BaseRenderer.h"

void ApplyRendererCustomProperties(BaseRenderer& renderer, Vorna::Material&, Shader&, int)
{
    renderer.ApplyCustomProperties();
}

void SetNodeLODFadeAndInverseScale(GfxDevice& device, float, float inverseScale)
{
    device.SetInverseScale(inverseScale);
}

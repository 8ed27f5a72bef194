/*
 * Passes two per-draw steps of the render loops on to the renderer and the device; a shader
 * without a parsed form leaves the renderer's custom properties unapplied.
 */
#include "Runtime/Camera/RenderLoopUtils.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Shader.h"

void ApplyRendererCustomProperties(BaseRenderer& renderer, Vorna::Material& material, Shader& shader, int subShader)
{
    if (const Pennaform::ParsedShader* parsed = shader.GetParsedForm())
        renderer.ApplyCustomProperties(material, *parsed, subShader);
}

void SetNodeLODFadeAndInverseScale(GfxDevice& device, float lodFade, float inverseScale)
{
    SetLODFadeAndInverseScale(device, lodFade, inverseScale);
}

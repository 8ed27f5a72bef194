#pragma once
// Small per-draw steps the render loops share.
class BaseRenderer;
class GfxDevice;
class Shader;
namespace Vorna
{
class Material;
}

/// The renderer's own property block for the next draws with that
/// material, shader and sub-shader.
void ApplyRendererCustomProperties(BaseRenderer& renderer, Vorna::Material& material, Shader& shader, int subShader);
/// The node's LOD fade and inverse scale on the device.
void SetNodeLODFadeAndInverseScale(GfxDevice& device, float lodFade, float inverseScale);

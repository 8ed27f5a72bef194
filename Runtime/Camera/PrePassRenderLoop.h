#pragma once
// The light pre-pass (render path 2) over the opaque queue: a base stage
// draws every object's PREPASSBASE passes into a normals buffer beside the
// camera target's depth and writes a stencil code per pixel; a lighting
// stage adds each visible light's volume into a light buffer, limited by
// that code; a final stage draws the PREPASSFINAL passes, which read the
// light buffer. Objects without a pre-pass sub-shader come back as
// leftovers for the forward loop.
//
// Stencil code of a covered pixel:
//   0x80  a pre-pass object covers it
//   0x40  neither lightmapped nor lit by light probes
//   0x20  beyond the shadow range
//   0x10  light-volume mark, set and cleared per light (never by the base)
//   0x0F  one bit per layer some light excludes (the first four such layers)
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class Light;
struct ActiveLight;
struct ActiveLights;

/// Which layers some light excludes, and their stencil bits.
struct LayerStencilMap
{
    uint32_t excludedLayers = 0;
    int32_t bitOfLayer[32];  // -1: none
    int32_t count = 0;
};
/// The first four layers of the mask get bits 3, 2, 1, 0.
void BuildLayerStencilMap(LayerStencilMap& outMap, uint32_t excludedLayers);
/// The complement of the AND of the non-zero culling masks of the light
/// manager's lights; 0 without such lights.
uint32_t GetLightExcludedLayers();

/// The stencil reference of a base pass.
int PrePassBaseStencilRef(bool inShadowRange, bool lightmappedOrProbeLit, int layer, const LayerStencilMap& map);

/// What the pre-pass hands back to the render loop.
struct PrePassOutputs
{
    std::vector<RenderQueueEntry> leftovers;
    RenderTexture* normalsBuffer = nullptr;
    RenderTexture* depthNormals = nullptr;
    RenderTexture* mainShadow = nullptr;
};

/// The whole pre-pass of the opaque queue (sorted in place).
void RenderLightPrePass(RenderLoop& loop, std::vector<RenderQueueEntry>& queue, PrePassOutputs& out,
                        const ActiveLights& lights, bool linear);

// --- Lighting stage pieces, for tests ---

enum class PrePassLightShape
{
    Quad,
    Icosphere,
    Icosahedron,
    Pyramid,
};
/// The shape a light is drawn with.
PrePassLightShape ChoosePrePassLightShape(const ActiveLight& light);
/// Drawn as a screen rectangle: crossing both clip planes, or directional.
bool PrePassLightAsQuad(const ActiveLight& light);
/// The lightmap mode the light is lit with (0 realtime, 1, 2).
int PrePassLightmapMode(const ActiveLight& light);
/// The reference bits of each lighting pass; the pass count.
int PrePassLightPasses(int lightmapMode, bool dualLightmaps, int outExtra[2]);
/// The layer bits a light's culling mask leaves out.
uint32_t PrePassLightExcludedBits(uint32_t cullingMask, const LayerStencilMap& map);
/// The stencil state of the volume's marking draw (reference excluded | 0xC0).
GfxStencilState PrePassLightMarkStencil(uint32_t excluded);
/// The stencil state and reference of lighting pass `pass`.
GfxStencilState PrePassLightPassStencil(int lightmapMode, int pass, int extra, uint32_t excluded, bool volume,
                                        int& outReference);
/// "_LightColor": 2 x intensity x colour (rgb linear in linear space).
Vector4f PrePassLightColor(const Light& light, bool linear);
/// "_LightMatrix0" of a light (its cookie matrix).
Matrix4x4f PrePassLightCookieMatrix(const Light& light);

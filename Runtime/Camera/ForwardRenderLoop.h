#pragma once
// The forward drawing code (and the vertex-lit code it shares its shape
// with): per object the sub-shader and the usable passes, a sorted pass
// list, then the draws with batching of consecutive equal states. Lights and
// shadows are not part of this engine yet, so every object's light block is
// the unlit one: no lights, spherical harmonics zero.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderQueueSort.h"
#include "Runtime/Math/Vector4.h"

struct ActiveLight;

/// The lights of one object for its forward passes.
struct ForwardLightsBlock
{
    float sh[27] = {};
    const ActiveLight* mainLight = nullptr;
    int32_t pixelLightCount = 0;
    int32_t vertexLightCount = 0;
    float pixelFade = 1.0f;
    float vertexFade = 1.0f;
};

/// The batching key of the forward loop.
struct ForwardDrawState
{
    int32_t rendererType = -1;
    int32_t transformType = -1;
    float invScale = 0.0f;
    float lodFade = 0.0f;
    const Vorna::Material* material = nullptr;
    const Shader* shader = nullptr;
    int32_t subShaderIndex = -1;
    int32_t lightMode = 10;
    int32_t passIndex = -1;
    const ForwardLightsBlock* lightBlock = nullptr;
    int32_t inShadowRange = -1;
    int32_t lightmapIndex = -1;
    Vector4f lightmapScaleOffset{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t customPropertiesHash = 0;
};
bool operator==(const ForwardDrawState& a, const ForwardDrawState& b);

/// Supported options: bit 0 while the quality level's soft vegetation is on.
bool IsForwardPassUsable(uint32_t supportedOptions, uint32_t passOptions, int lightMode, bool lightmapped,
                         bool rgbmLightmaps, bool vertexFallback, bool hasAdditiveLights);
bool IsVertexPassUsable(uint32_t supportedOptions, uint32_t passOptions, int lightMode, bool lightmapped,
                        bool rgbmLightmaps);
/// RGBM lightmaps: more than 2 texture units and the device's capability.
bool UsesRGBMLightmaps();

/// Per queue entry: what the draws need of its node and sub-shader.
struct ForwardObjectData
{
    float invScale = 1.0f;
    float lodFade = 0.0f;
    int32_t lightBlock = -1;      // index into the blocks; -1 for a skipped object
    int32_t subShaderIndex = -1;  // -1 for a skipped object
};

/// A queue prepared for drawing: per entry its object data (and light
/// block), and the unsorted pass list.
struct ForwardPreparation
{
    std::vector<ForwardObjectData> objects;
    std::vector<ForwardLightsBlock> blocks;
    std::vector<RenderPassItem> items;
};
/// The forward sub-shader of each entry (the vertex-lit one as a fallback)
/// and its usable passes.
void PrepareForwardQueue(const std::vector<RenderQueueEntry>& queue, ForwardPreparation& out);
/// The vertex-lit sub-shader of each entry and its usable passes.
void PrepareVertexLitQueue(const std::vector<RenderQueueEntry>& queue, ForwardPreparation& out);

/// Prepares, sorts and draws one queue with the forward passes.
void RenderForward(RenderLoop& loop, std::vector<RenderQueueEntry>& queue, bool opaque, bool prepassRemainder,
                   bool linear, bool clearTarget);
/// The same with the vertex-lit passes.
void RenderVertexLit(RenderLoop& loop, std::vector<RenderQueueEntry>& queue, bool opaque, bool linear,
                     bool clearTarget);

#pragma once
// The forward drawing code (and the vertex-lit code it shares its shape
// with): per object the sub-shader and the usable passes, a sorted pass
// list, then the draws with batching of consecutive equal states. Each
// object's lights are chosen once per queue (ForwardLights.h); the base pass
// takes the main light, vertex lights and SH, and every per-pixel light gets
// an additive pass of its own, scissored to the light. On the opaque queue
// the shadowed lights' maps are rendered first (ForwardShadows.h) and bound
// for the objects that receive them.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderQueueSort.h"
#include "Runtime/Math/Vector4.h"

struct ActiveLight;
struct CullResults;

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
    int32_t lightBlock = -1;      // byte offset of its block; -1 for a skipped object
    int32_t subShaderIndex = -1;  // -1 for a skipped object
};

/// A queue prepared for drawing: per entry its object data (and light
/// block), and the unsorted pass list.
struct ForwardPreparation
{
    std::vector<ForwardObjectData> objects;
    LightsBlockBuffer blocks;
    std::vector<RenderPassItem> items;
    // Scratch of the preparation, kept for its storage.
    std::vector<ForwardLightsRequest> requests;
    std::vector<int32_t> selected;
    std::vector<int32_t> offsets;
    /// Per selected entry: bit 0 lightmapped, bit 1 vertex-lit fallback.
    std::vector<uint8_t> selectedModes;
    /// Per light request: its place among the selected entries.
    std::vector<int32_t> requested;
};
/// The forward sub-shader of each entry (the vertex-lit one as a fallback),
/// its lights and its usable passes. The entries' nodes are results' visible
/// nodes, whose light lists they take; without results no object has lights.
void PrepareForwardQueue(const std::vector<RenderQueueEntry>& queue, ForwardPreparation& out,
                         const CullResults* results = nullptr);
/// PrepareForwardQueue lists the entries that follow one listed from a
/// light block shared by every node of its kind, and that choose the same
/// sub-shader and have no lights of their own, in a tight loop of their own
/// (on by default). Off, every entry takes the one-by-one road; the results
/// are the same. Main thread only.
void SetForwardQueueRunsEnabled(bool enabled);
/// The vertex-lit sub-shader of each entry, its lights and its usable passes.
void PrepareVertexLitQueue(const std::vector<RenderQueueEntry>& queue, ForwardPreparation& out,
                           const CullResults* results = nullptr);

/// Prepares, sorts and draws one queue with the forward passes. A given
/// main shadow texture (the light pre-pass's screen-space shadows of the
/// main light) is sampled by the main light's receivers in place of a map
/// of this queue's own; it stays the caller's.
void RenderForward(RenderLoop& loop, std::vector<RenderQueueEntry>& queue, bool opaque, bool prepassRemainder,
                   bool linear, bool clearTarget, RenderTexture* givenMainShadow = nullptr);
/// The same with the vertex-lit passes.
void RenderVertexLit(RenderLoop& loop, std::vector<RenderQueueEntry>& queue, bool opaque, bool linear,
                     bool clearTarget);

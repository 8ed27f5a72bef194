#pragma once
// Which of a camera's active lights light one object, and how: the main
// directional light of the forward base pass, the per-pixel lights of the
// additive passes, up to four per-vertex lights, and the rest folded into nine
// spherical-harmonics coefficients per channel with the ambient colour.
// The choice is a compact block appended to one byte buffer per queue, so the
// forward loop can keep and compare blocks of consecutive objects cheaply;
// the Setup functions put a chosen set on the device when a pass is drawn.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class GfxDevice;
class Light;
struct ActiveLight;
struct ActiveLights;
struct VisibleNode;

/// The head of one object's forward light block. pixelLightCount pointers
/// follow it in the buffer, then vertexLightCount pointers (ForwardLights()).
struct ForwardLightsBlock
{
    /// Nine coefficients, each as r, g, b.
    float sh[27] = {};
    const ActiveLight* mainLight = nullptr;  // null for none
    int32_t pixelLightCount = 0;
    int32_t vertexLightCount = 0;  // 0 to 4
    float pixelFade = 1.0f;   // weight of the last pixel light, 1 = not fading
    float vertexFade = 1.0f;  // weight of the last vertex light, 1 = not fading

    /// The pixel lights, then the vertex lights.
    const ActiveLight* const* GetLights() const
    {
        return reinterpret_cast<const ActiveLight* const*>(reinterpret_cast<const uint8_t*>(this) + sizeof(*this));
    }
};
static_assert(sizeof(ForwardLightsBlock) % alignof(const ActiveLight*) == 0, "light pointers follow the head");

/// A count then that many pointers, for the vertex-lit loop.
struct VertexLitLightsBlock
{
    int32_t lightCount = 0;
    int32_t padding = 0;

    const ActiveLight* const* GetLights() const
    {
        return reinterpret_cast<const ActiveLight* const*>(reinterpret_cast<const uint8_t*>(this) + sizeof(*this));
    }
};
static_assert(sizeof(VertexLitLightsBlock) % alignof(const ActiveLight*) == 0, "light pointers follow the head");

/// Blocks of one queue, back to back. The caller remembers where each block
/// starts; a block is read through LightsBlockAt once the buffer stops
/// growing (growing moves it).
using LightsBlockBuffer = std::vector<uint8_t>;

inline const ForwardLightsBlock& ForwardLightsBlockAt(const LightsBlockBuffer& buffer, size_t offset)
{
    return *reinterpret_cast<const ForwardLightsBlock*>(buffer.data() + offset);
}
inline const VertexLitLightsBlock& VertexLitLightsBlockAt(const LightsBlockBuffer& buffer, size_t offset)
{
    return *reinterpret_cast<const VertexLitLightsBlock*>(buffer.data() + offset);
}

/// How much a light matters to an object whose world bounds are centred at
/// objectCenter: the gamma-space luminance times intensity, attenuated for
/// local lights, x16 for a shadowed directional light, +1000 for important
/// and -1000 for not-important lights.
float ComputeLightImportance(const ActiveLight& light, const Vector3f& objectCenter);

/// Appends one ForwardLightsBlock for the object with the active lights that
/// lightIndices (count of them) name. pixelLightCount is the quality level's
/// budget, noAddPass says the shader has no additive pass, ambient is in the
/// active colour space.
void SelectForwardLights(LightsBlockBuffer& out, const int32_t* lightIndices, int count, const ActiveLights& lights,
                         const VisibleNode& node, bool lightmapped, bool dualLightmaps, bool vertexLitOnly,
                         int pixelLightCount, bool noAddPass, const ColorRGBAf& ambient);
/// The main light SelectForwardLights gives an object that none of its
/// listed lights and no light probe reach: the frame's first light when it
/// is the main one, has no cookie and lights the renderer's layer. Such an
/// object's forward block depends on nothing else (and the ambient colour).
const ActiveLight* MainLightOfUnlistedObject(const ActiveLights& lights, const VisibleNode& node);
/// Whether a probe set with tetrahedra is installed, so that a renderer
/// asking for probes takes its light from them.
bool LightProbesInUse();
/// One object of a batched SelectForwardLights: the arguments that differ
/// from object to object.
struct ForwardLightsRequest
{
    const int32_t* lightIndices = nullptr;
    int32_t count = 0;
    const VisibleNode* node = nullptr;
    bool lightmapped = false;
    bool vertexLitOnly = false;
    bool noAddPass = false;
};
/// SelectForwardLights for count objects in turn, block i's offset into
/// offsets[i]: the same blocks, byte for byte, as one call per object. The
/// common case (on-screen lists of up to eight lights, no probes) is worked
/// a few objects at a time, each step over all of them, so the objects'
/// chains of dependent work overlap and the buffer grows once per run.
void SelectForwardLights(LightsBlockBuffer& out, int32_t* offsets, const ForwardLightsRequest* requests, size_t count,
                         const ActiveLights& lights, bool dualLightmaps, int pixelLightCount,
                         const ColorRGBAf& ambient);
/// Appends one VertexLitLightsBlock: the most important lights, at most 8 and
/// the device's fixed-function light count.
void SelectVertexLights(LightsBlockBuffer& out, const int32_t* lightIndices, int count, const ActiveLights& lights,
                        const VisibleNode& node);

/// Adds one light's contribution, times weight, to the 27 coefficients.
void AddLightToSH(const VisibleNode& node, const ActiveLight& light, float sh[27], float weight);
/// The nine coefficients as "vorna_SHAr" .. "vorna_SHC".
void SetSHShaderParams(const float sh[27], GfxDevice& device);
/// The forward base pass's lights: SH, vertex lights and the main light.
void SetupForwardBaseLights(const ForwardLightsBlock& block, GfxDevice& device);
/// One additive pass's light, its colour times scale.
void SetupForwardAddLight(const Light& light, float scale, GfxDevice& device);
/// The fixed-function lights of a vertex-lit pass, each scaled by its fade;
/// every light from the device's limit (or count) on is switched off.
void SetupVertexLights(int count, const ActiveLight* const* lights, GfxDevice& device);

/// The same on the current device; nothing without one.
void SetSHShaderParams(const float sh[27]);
void SetupForwardBaseLights(const ForwardLightsBlock& block);
void SetupForwardAddLight(const Light& light, float scale);
void SetupVertexLights(int count, const ActiveLight* const* lights);

// --- Light probes ---

/// The scene's light probes as light selection samples them. Until a probe
/// set is installed no object is lit by probes.
class LightProbeSampler
{
public:
    virtual ~LightProbeSampler() = default;
    virtual int GetTetrahedronCount() const = 0;
    /// 27 coefficients at position; tetrahedron is the caller's cached
    /// starting guess, updated to where position was found.
    virtual void Interpolate(const Vector3f& position, int& tetrahedron, float outSH[27]) const = 0;
};
/// Null removes it.
void InstallLightProbeSampler(const LightProbeSampler* sampler);
/// The installed set; null without one.
const LightProbeSampler* GetLightProbeSampler();
/// Zeros without a sampler.
void InterpolateLightProbes(const Vector3f& position, int& tetrahedron, float outSH[27]);

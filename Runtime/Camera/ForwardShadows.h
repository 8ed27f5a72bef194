#pragma once
// The forward loop's shadows: which lights render a shadow map for the
// queue's receivers (the queue's first shadowed main light, and the
// shadowed per-pixel lights of receivers whose additive pass has shadow
// variants), rendering those maps, and binding a map for the objects that
// receive it.
//
// Main thread only.
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

struct ActiveLight;
struct ForwardPreparation;
struct RenderQueueEntry;
struct ShadowCascadeInfo;
struct ShadowCullData;
class Camera;
class Light;
class RenderTexture;

struct ForwardShadowedLight
{
    const ActiveLight* light = nullptr;
    RenderTexture* shadowMap = nullptr;
    Matrix4x4f worldToShadow;
    /// Every cascade's matrix (worldToShadow is the first).
    Matrix4x4f cascadeMatrices[4];
    MinMaxAABB receiverBounds;
    /// The map is a screen-space texture of the shadow term, not a map in
    /// the light's space.
    bool screenSpace = false;
};

struct ForwardShadows
{
    /// The queue's main shadowed light; its light is null when none.
    ForwardShadowedLight main;
    std::vector<ForwardShadowedLight> locals;

    ForwardShadowedLight* FindLocal(const ActiveLight* light);
};

/// The main and local shadowed lights of a prepared queue and their
/// receivers' bounds. Nothing when shadows are off for the queue.
void CollectForwardShadowReceivers(const std::vector<RenderQueueEntry>& queue, const ForwardPreparation& prepared,
                                   const ShadowCullData& cullData, const Matrix4x4f& worldToCamera,
                                   bool localShadows, ForwardShadows& out);

/// Grows the bounds by 0.01 on every side, as receivers on a map's edge
/// would otherwise fall outside it.
void PadShadowReceiverBounds(MinMaxAABB& bounds);

/// Renders one light's shadow map into shadowed (map and first matrix).
void RenderForwardShadowMap(ForwardShadowedLight& shadowed, ShadowCullData& cullData, ShadowCascadeInfo& cascades,
                            bool softShadows, const Matrix4x4f& worldToCamera);

/// On devices that collect shadows to the screen (a directional main light
/// only): draws the main light's receivers with their shadow-collector
/// passes into a screen-sized texture of the shadow term, gives the
/// light-space map back and blurs the result when the light's shadows are
/// soft; the receivers then sample that texture. Answers false, leaving the
/// map as it was, where nothing is collected.
bool CollectForwardShadowsToScreen(Camera& camera, const std::vector<RenderQueueEntry>& queue,
                                   const ForwardPreparation& prepared, const ShadowCullData& cullData,
                                   const ShadowCascadeInfo& cascades, ForwardShadowedLight& main, bool softShadows,
                                   const Matrix4x4f& worldToCamera);

/// "_World2Shadow", "_ShadowMapTexture", the fade values and the four
/// half-texel offsets of the map.
void SetupShadowReceiving(Camera& camera, const Light& light, RenderTexture* shadowMap,
                          const Matrix4x4f& worldToShadow);

#pragma once
// Shadow maps: whether the device has them at all, the shadow keywords a
// light's receivers are drawn with, the size and format of one light's map
// (following the light's size on screen, the quality level and the video
// memory left), and RenderShadowMap, which draws the light's casters with
// their shadow-caster passes into it.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

struct ActiveLight;
struct GraphicsCaps;
struct ShadowCullData;
class RenderTexture;

/// Registers the seven shadow keywords and "_ShadowProjectionParams".
void RegisterShadowKeywords();
/// Only "SHADOWS_OFF" on.
void SetNoShadowsKeywords();
/// shadowType: 0 none, 1 hard, 2 soft.
void SetShadowKeywords(int lightType, int shadowType, bool collectToScreen, bool softShadowsAllowed);

bool ShadowMapsSupported();
bool SoftShadowsAllowed();

/// The side of a light's map before the memory budget. rectWidth and
/// rectHeight are the light's screen rectangle as fractions of the viewport.
int CalculateShadowMapSize(int lightType, int viewportWidth, int viewportHeight, float rectWidth, float rectHeight,
                           int resolutionShift, const GraphicsCaps& caps);
/// 0 colour for a point light (a cube), else 3 with native shadow maps
/// (not for spot lights on devices that cannot) or 1.
int GetShadowMapFormat(int lightType, const GraphicsCaps& caps);
/// What GetRenderTextureMemorySize answers for a map: colour (none when the
/// format renders native depth) and a 16-bit depth buffer.
int64_t GetShadowMapMemoryBytes(int width, int height, int format, bool cube, const GraphicsCaps& caps);
/// Halves the map while it would take 30 % or more of the video memory
/// left; false when it ends below 5 texels (the light casts no shadow).
bool FitShadowMapToMemoryBudget(int& inOutWidth, int& inOutHeight, int format, bool cube, float videoMemoryMB,
                                int64_t usedBytes, const GraphicsCaps& caps);

/// One draw of one caster part; ordered by material hash, then key.
struct ShadowCasterSortItem
{
    uint32_t key = 0;
    uint32_t materialHash = 0;
    int32_t casterIndex = 0;
    int32_t partIndex = 0;
};
/// bits 16..31 the mesh-buffer value, 14..15 the transform type, 0..13 depth.
uint32_t MakeShadowCasterSortKey(uint32_t meshBuffer, int transformType, float depth);
bool operator<(const ShadowCasterSortItem& a, const ShadowCasterSortItem& b);

/// Draws every caster whose mask has bit index with its parts' shadow-caster
/// passes; answers the item count drawn.
int RenderShadowCasters(int index, const dynamic_array<ShadowCaster>& casters,
                        const dynamic_array<ShadowCasterPart>& parts, const ShadowCullData& data);

/// The light's shadow map (a temporary render texture the caller releases)
/// and its world-to-shadow matrices; null when nothing is to be drawn.
RenderTexture* RenderShadowMap(ShadowCullData& data, ShadowCascadeInfo& cascades, const ActiveLight& light,
                               const MinMaxAABB& receiverBounds, Matrix4x4f outShadowMatrices[kMaxShadowCascades]);

#pragma once
// Light-space geometry of real-time shadows: a directional light's cascade
// splits, one orthographic light frustum per cascade (texel-snapped so that
// stable fit does not shimmer), the spot and point-face frusta, the
// world-to-shadow matrices receivers sample with, and the shader built-ins
// that carry cascades to shaders.
//
// Everything here is computation on plain values; the shadow-map renderer
// gathers the inputs from the light, the camera and the quality level.
#include <cstdint>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class BuiltinShaderParamValues;
struct ShadowCullData;

inline constexpr int kMaxShadowCascades = 4;

/// What one shadowed light's cascades look like; rebuilt for every light.
struct ShadowCascadeInfo
{
    int32_t cascadeCount = 1;
    /// View distances of the boundaries; entries past cascadeCount go on by
    /// a factor of 1.1 so that shaders comparing against them never match.
    float splitDistances[5] = {};
    float splitFractions[5] = {};
    /// Centre x, y, z and squared radius per cascade.
    float splitSpheres[4][4] = {};
    int32_t resolutionShift = 0;
};

/// The working record of one cascade while a map is rendered.
struct ShadowCascade
{
    uint8_t enabled = 0;
    Matrix4x4f lightToWorld;
    Matrix4x4f worldToLight;
    Matrix4x4f projection;
    Matrix4x4f viewProjection;
    Matrix4x4f worldToShadow;
    Vector3f sphereCenter;
    float sphereRadius = -1e9f;
    float splitNear = 0.0f;
    float splitFar = 0.0f;
    float lightNear = 0.0f;
    float lightFar = 0.0f;
};

/// 1, 2 and 4 stand; any other count is one cascade.
int NormalizeShadowCascadeCount(int count);

/// Fills distances[0..count] and fractions[0..count]; the slices double in
/// depth from one cascade to the next.
void CalculateCascadeSplits(float nearDistance, float shadowDistance, int count, float outDistances[5],
                            float outFractions[5]);

struct ShadowCascadeSetup
{
    int lightType = 0;
    bool orthographic = false;
    int rendererKind = 0;
    int qualityCascades = 1;   // the quality level's "shadowCascades"
    float nearClip = 0.3f;     // the camera's near clip plane
    float shadowRange = 0.0f;
    int shadowResolution = 0;  // the light's effective resolution, 0 to 3
};

/// The cascade count for a light: one unless a perspective camera sees a
/// directional light on a renderer that can afford several.
int GetShadowCascadeCount(int lightType, bool orthographic, int rendererKind, int qualityCascades);

/// Count, splits, resolution shift and cleared spheres; the matrices of the
/// cascades past the count are zeroed.
void PrepareShadowCascadeInfo(const ShadowCascadeSetup& setup, ShadowCascadeInfo& inOutInfo,
                              Matrix4x4f outMatrices[kMaxShadowCascades]);

/// Columns and rows of the atlas the cascades share.
void GetShadowAtlasLayout(int cascadeCount, int& outColumns, int& outRows);
/// Maps the whole map's 0..1 to cascade index's cell.
Matrix4x4f GetShadowAtlasMatrix(int cascadeIndex, int cascadeCount);
/// Clip space -1..1 to texture space 0..1 on all three axes.
Matrix4x4f GetShadowScaleBiasMatrix();

/// What fitting a directional light's cascades reads besides the camera's
/// shadow cull data.
struct DirectionalCascadeFitInput
{
    const ShadowCullData* cullData = nullptr;
    /// The light transform's world axes (x right, y up, z forward); only the
    /// rotation part is read.
    Vector3f lightRight = Vector3f(1, 0, 0);
    Vector3f lightUp = Vector3f(0, 1, 0);
    Vector3f lightForward = Vector3f(0, 0, 1);
    MinMaxAABB casterBounds;
    MinMaxAABB receiverBounds;
    int shadowProjection = 0;  // 0 close fit, 1 stable fit
    int mapWidth = 0;
    int mapHeight = 0;
    // Stable fit only.
    Matrix4x4f cameraProjection;  // rebuilt with projectionNear and projectionFar
    Matrix4x4f cameraToWorld;
    float sphereOffsetFraction = 0.0f;
};

/// Fits every cascade of info; writes the world-to-shadow matrix of each
/// (identity for a skipped one) and info's split spheres.
void FitDirectionalShadowCascades(const DirectionalCascadeFitInput& input, ShadowCascadeInfo& inOutInfo,
                                  ShadowCascade outCascades[kMaxShadowCascades],
                                  Matrix4x4f outMatrices[kMaxShadowCascades]);

/// The spot light's shadow frustum. worldToLightNoScale is the light
/// transform's world-to-local matrix without scale.
void CalculateSpotShadowMatrices(const Matrix4x4f& worldToLightNoScale, float cotanHalfSpotAngle, float range,
                                 Matrix4x4f& outView, Matrix4x4f& outProjection, Matrix4x4f& outWorldToShadow);
/// Face f (0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z) of a point light's cube.
void CalculatePointShadowFaceMatrices(const Vector3f& lightPosition, float range, int face, Matrix4x4f& outView,
                                      Matrix4x4f& outProjection);

/// "_World2Shadow1" to 3, "_LightSplitsNear", "_LightSplitsFar" and the
/// split spheres; matrix 0 is the render loop's "_World2Shadow".
void SetCascadedShadowShaderParams(BuiltinShaderParamValues& params, const Matrix4x4f matrices[kMaxShadowCascades],
                                   const float distances[5], const float spheres[4][4]);
void SetCascadedShadowShaderParams(const Matrix4x4f matrices[kMaxShadowCascades], const float distances[5],
                                   const float spheres[4][4]);

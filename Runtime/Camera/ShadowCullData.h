#pragma once
// What the shadow code knows of one culled camera: above all the shadow
// range (the quality level's shadow distance cut at the far plane), the
// camera's culling planes cut at that range and, for stable fit, the shadow
// sphere that takes the far plane's place. Filled once per camera by camera
// culling; light culling, the render loops and the shadow-map code read it.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Camera;
class Shader;
struct CullResults;
struct SceneCullingParameters;

struct ShadowCullData
{
    Camera* camera = nullptr;
    Matrix4x4f clipToWorld;
    Matrix4x4f shadowWorldToClip;
    Matrix4x4f cameraWorldToClip;
    Vector3f cameraPosition;
    Vector3f viewDirection;
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    float layerCullDistances[32] = {};
    uint8_t layerCullSpherical = 0;
    /// The far plane's distance term through the camera position.
    float farPlaneBaseDistance = 0.0f;
    Plane cameraCullingPlanes[6];
    /// cameraCullingPlanes with the far plane at the shadow range.
    Plane shadowCullingPlanes[6];
    Vector3f sphereCenter;
    float sphereRadius = 1e15f;
    float sphereRadiusSquared = 1e30f;
    uint8_t useShadowSphere = 0;
    float shadowRange = 0.0f;
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
    float shadowRangeRatio = 0.0f;
    CullResults* cullResults = nullptr;
    SceneCullingParameters* sceneCullParameters = nullptr;
    Shader* replacementShader = nullptr;
    int32_t replacementTag = 0;
    uint8_t hasReplacementTag = 0;
};

/// Fills every field of outData but cullResults, which becomes null.
void CalculateShadowCullData(Camera& camera, const Vector3f& cameraPosition, Shader* replacementShader,
                             int32_t replacementTag, bool hasReplacementTag, SceneCullingParameters* sceneParams,
                             ShadowCullData& outData);
/// Close fit: false, centre and radius untouched. Stable fit: true with the
/// sphere pushed along the view by the offset fraction of the range.
bool GetShadowSphere(Camera& camera, Vector3f& inOutCenter, float& inOutRadius);
/// 0.4 (1 - fieldOfView / 180), held to 0..0.4.
float GetShadowSphereOffsetFraction(const Camera& camera);
/// "_LightShadowData" and "vorna_ShadowFadeCenterAndType"; returns what
/// GetShadowSphere returned.
bool CalculateShadowFadeParameters(Camera& camera, float shadowStrength, Vector4f& outLightShadowData,
                                   Vector4f& outFadeCenterAndType);
bool IsObjectWithinShadowRange(const ShadowCullData& data, const AABB& bounds);
/// The quality level's shadow distance cut at the camera's far plane.
float GetShadowRange(const Camera& camera);

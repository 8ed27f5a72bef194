/*
 * Derives, from one camera and the current quality level, the range, planes and sphere that bound
 * where shadows are seen, plus the shader constants that fade shadows out at that border.
 * GetShadowSphere builds on GetShadowRange and GetShadowSphereOffsetFraction, and both the cull
 * data and the fade constants build on GetShadowSphere, so culling and fading share one border.
 * IsObjectWithinShadowRange needs nothing but the filled ShadowCullData. Quality settings are read
 * anew on each call, so a level changed between filling the data and computing the fade would make
 * the two disagree.
 */
#include "Runtime/Camera/ShadowCullData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Player/QualitySettings.h"

namespace
{
// Falls back to a default-constructed setting when there is no settings object, so callers never
// test for null.
const QualitySetting& CurrentQuality()
{
    static const QualitySetting s_Default;
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent() : s_Default;
}

/// Minus the camera-to-world matrix's third column, normalised; zero when
/// that axis has no length.
Vector3f ViewDirectionOf(Camera& camera)
{
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    const Vector3f forward(-cameraToWorld.Get(0, 2), -cameraToWorld.Get(1, 2), -cameraToWorld.Get(2, 2));
    const float length = Magnitude(forward);
    return length > 1e-5f ? forward / length : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f ClipToWorldPoint(const Matrix4x4f& clipToWorld, float x, float y, float z)
{
    const float wx = clipToWorld.Get(0, 0) * x + clipToWorld.Get(0, 1) * y + clipToWorld.Get(0, 2) * z + clipToWorld.Get(0, 3);
    const float wy = clipToWorld.Get(1, 0) * x + clipToWorld.Get(1, 1) * y + clipToWorld.Get(1, 2) * z + clipToWorld.Get(1, 3);
    const float wz = clipToWorld.Get(2, 0) * x + clipToWorld.Get(2, 1) * y + clipToWorld.Get(2, 2) * z + clipToWorld.Get(2, 3);
    const float w = clipToWorld.Get(3, 0) * x + clipToWorld.Get(3, 1) * y + clipToWorld.Get(3, 2) * z + clipToWorld.Get(3, 3);
    return Vector3f(wx / w, wy / w, wz / w);
}

/// Whether the far corners are the near ones pushed out from the camera
/// position by far / near: a projection made from near, far and a field of
/// view, not an oblique or off-axis one set by hand.
bool IsPlainProjection(const Matrix4x4f& clipToWorld, const Vector3f& position, float projectionNear,
                       float projectionFar)
{
    // Example: near 0.5 and far 100 give 200, so a near corner 0.1 to the side of the view axis
    // must have its far corner 20 to the side. An orthographic camera keeps the same sideways
    // offset at both ends and so fails the test unless near and far are equal.
    const float ratio = projectionFar / projectionNear;
    constexpr float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : kCorners)
    {
        const Vector3f nearCorner = ClipToWorldPoint(clipToWorld, corner[0], corner[1], -1.0f);
        const Vector3f farCorner = ClipToWorldPoint(clipToWorld, corner[0], corner[1], 1.0f);
        const Vector3f predicted = position + (nearCorner - position) * ratio;
        // Both sides are squared, so 0.01 allows an error of a tenth of the near-to-far edge. The
        // negated comparison also rejects NaN, which a plain greater-than would let through as a
        // match.
        if (!(SqrMagnitude(predicted - farCorner) <= 0.01f * SqrMagnitude(farCorner - nearCorner)))
            return false;
    }
    return true;
}
}  // namespace

float GetShadowRange(const Camera& camera)
{
    return std::min(CurrentQuality().shadowDistance, camera.GetFar());
}

float GetShadowSphereOffsetFraction(const Camera& camera)
{
    // A field of view of 60 gives t = 0.667 and a fraction of 0.267; 180 or more gives 0, and so
    // does NaN because of the negated test.
    const float t = 1.0f - camera.GetFieldOfView() / 180.0f;
    if (!(t >= 0.0f))
        return 0.0f;
    return t > 1.0f ? 0.4f : 0.4f * t;
}

bool GetShadowSphere(Camera& camera, Vector3f& inOutCenter, float& inOutRadius)
{
    if (CurrentQuality().shadowProjection == 0)
        return false;
    const float range = GetShadowRange(camera);
    const float k = GetShadowSphereOffsetFraction(camera);
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    // Not normalised, unlike ViewDirectionOf. With a unit view axis, centre offset plus radius is
    // k * range + (1 - k) * range, so the sphere touches the shadow range exactly on the axis.
    // Range 150 and k 0.267 put the centre 40 ahead with radius 110.
    const Vector3f view(-cameraToWorld.Get(0, 2), -cameraToWorld.Get(1, 2), -cameraToWorld.Get(2, 2));
    inOutCenter = camera.GetPosition() + view * (k * range);
    inOutRadius = range * (1.0f - k);
    return true;
}

bool CalculateShadowFadeParameters(Camera& camera, float shadowStrength, Vector4f& outLightShadowData,
                                   Vector4f& outFadeCenterAndType)
{
    const float range = GetShadowRange(camera);
    // Centre and distance must hold the close-fit values before GetShadowSphere runs, since it
    // overwrites them only for stable fit.
    Vector3f center = camera.GetPosition();
    float distance = range;
    const bool sphere = GetShadowSphere(camera, center, distance);
    outLightShadowData.x = 1.0f - shadowStrength;
    if (distance > 0.0f)
    {
        // The fade takes the last fifth of the range, even when distance is the smaller sphere
        // radius. Distance 110 and range 150 give start 80, z = 1/30 and w = -80/30, so d * z + w
        // is 0 at 80 and 1 at 110.
        const float start = distance - 0.2f * range;
        outLightShadowData.y = camera.GetFar() / range;
        outLightShadowData.z = 1.0f / (distance - start);
        outLightShadowData.w = -start * outLightShadowData.z;
    }
    else
    {
        // Without a range the divisions above would fail; z = 0 and w = 1 make the fade term 1 at
        // every distance, that is, fully faded.
        outLightShadowData.y = std::numeric_limits<float>::infinity();
        outLightShadowData.z = 0.0f;
        outLightShadowData.w = 1.0f;
    }
    outFadeCenterAndType = Vector4f(center.x, center.y, center.z, sphere ? 1.0f : 0.0f);
    return sphere;
}

// The steps depend on each other: the range comes before its ratio and the planes, and the inverse
// of the camera matrix before the projection test that reads it.
void CalculateShadowCullData(Camera& camera, const Vector3f& cameraPosition, Shader* replacementShader,
                             int32_t replacementTag, bool hasReplacementTag, SceneCullingParameters* sceneParams,
                             ShadowCullData& out)
{
    const Rectf viewport = camera.GetPixelViewportRect();
    out.viewportWidth = viewport.width;
    out.viewportHeight = viewport.height;
    out.shadowRange = GetShadowRange(camera);
    out.viewDirection = ViewDirectionOf(camera);
    out.camera = &camera;
    out.cameraPosition = cameraPosition;
    out.projectionNear = camera.GetProjectionNear();
    out.projectionFar = camera.GetProjectionFar();
    out.shadowRangeRatio = out.shadowRange / out.projectionFar;
    out.cameraWorldToClip = camera.GetWorldToClipMatrix();
    // While this stays null, RenderShadowMap sends the culling scene no visibility notice.
    out.cullResults = nullptr;
    InvertMatrix4x4Full(out.cameraWorldToClip, out.clipToWorld);

    if (!IsPlainProjection(out.clipToWorld, cameraPosition, out.projectionNear, out.projectionFar))
    {
        // An oblique or off-axis projection is replaced, for shadow work only, by one made from
        // near and far; cameraWorldToClip keeps the real one. clipToWorld must be inverted again
        // so that it stays the inverse of shadowWorldToClip in both branches.
        out.shadowWorldToClip =
            camera.GetImplicitProjectionMatrix(camera.GetNear(), camera.GetFar()) * camera.GetWorldToCameraMatrix();
        InvertMatrix4x4Full(out.shadowWorldToClip, out.clipToWorld);
    }
    else
        out.shadowWorldToClip = out.cameraWorldToClip;

    camera.CalculateFrustumPlanes(out.shadowCullingPlanes, out.shadowWorldToClip, out.shadowRange,
                                  out.farPlaneBaseDistance, true);
    // The two plane sets differ in the far distance alone. With a base distance of 10 and a far
    // plane at 1000, the camera's far plane gets 1010, while the shadow one stays at the shadow
    // range.
    std::copy(out.shadowCullingPlanes, out.shadowCullingPlanes + 6, out.cameraCullingPlanes);
    out.cameraCullingPlanes[kPlaneFrustumFar].m_Distance = camera.GetFar() + out.farPlaneBaseDistance;

    // Close fit leaves these values alone, so the sphere is then practically unbounded; its
    // square, 1e30, still fits in a float. The square has to be taken after GetShadowSphere.
    out.sphereCenter = Vector3f(0.0f, 0.0f, 0.0f);
    out.sphereRadius = 1e15f;
    out.useShadowSphere = GetShadowSphere(camera, out.sphereCenter, out.sphereRadius) ? 1 : 0;
    out.sphereRadiusSquared = out.sphereRadius * out.sphereRadius;

    // The byte count comes from the destination, so the camera's array must hold at least 32
    // floats.
    std::memcpy(out.layerCullDistances, camera.GetLayerCullDistances(), sizeof out.layerCullDistances);
    out.layerCullSpherical = camera.GetLayerCullSpherical() ? 1 : 0;
    out.sceneCullParameters = sceneParams;
    out.replacementShader = replacementShader;
    out.replacementTag = replacementTag;
    out.hasReplacementTag = hasReplacementTag ? 1 : 0;
}

bool IsObjectWithinShadowRange(const ShadowCullData& data, const AABB& bounds)
{
    // Only the far plane is tested; a box off to the side of the view still counts as within
    // range.
    if (!data.useShadowSphere)
        return IntersectAABBPlanes(bounds, &data.shadowCullingPlanes[kPlaneFrustumFar], 1);
    // A centre inside the sphere settles it cheaply. The full test below is for boxes whose centre
    // is outside but whose body reaches in.
    if (SqrMagnitude(bounds.m_Center - data.sphereCenter) < data.sphereRadiusSquared)
        return true;
    return IntersectAABBSphere(bounds, Sphere{data.sphereCenter, data.sphereRadius});
}

/*
 * Pins down how a camera and the current quality level turn into the shadow range, the culling
 * planes, the matrices, the shadow sphere and the fade values. Tests make a camera through the
 * light fixture, set the quality level where it matters, and then call the calculation afresh,
 * since the settings are read at the call. The last test feeds the computed data on to the
 * per-object range test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Tests/Runtime/Camera/LightTestSupport.h"

using ShadowCullDataTest = LightTest;

namespace
{
void ExpectMatrixNear(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance = 1e-5f)
{
    // A tolerance of 0 demands equal elements, for matrices that have to be taken over rather than
    // recomputed.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}
}  // namespace

TEST_F(ShadowCullDataTest, TheShadowRangeIsTheShadowDistanceCutAtTheFarPlane)
{
    Camera* camera = MakeCamera("eye");
    camera->SetFar(100.0f);
    // The range is the smaller of distance and far plane: 40 stays 40, 150 is cut to 100, and 0
    // leaves no range. Only the first element names its type, and the other braces take it from
    // there.
    for (auto [distance, range] : {std::pair{40.0f, 40.0f}, {150.0f, 100.0f}, {0.0f, 0.0f}})
    {
        Quality().shadowDistance = distance;
        EXPECT_EQ(GetShadowRange(*camera), range) << distance;
        ShadowCullData data;
        CalculateShadowCullData(*camera, camera->GetPosition(), nullptr, 0, false, nullptr, data);
        EXPECT_EQ(data.shadowRange, range);
        EXPECT_FLOAT_EQ(data.shadowRangeRatio, range / camera->GetProjectionFar());
        EXPECT_EQ(data.cullResults, nullptr);
        // The far plane of the shadow planes sits at the range, the camera's
        // at its far distance, along the view.
        const Vector3f atRange = camera->GetPosition() + data.viewDirection * range;
        EXPECT_NEAR(data.shadowCullingPlanes[kPlaneFrustumFar].GetDistanceToPoint(atRange), 0.0f, 1e-3f);
        const Vector3f atFar = camera->GetPosition() + data.viewDirection * 100.0f;
        EXPECT_NEAR(data.cameraCullingPlanes[kPlaneFrustumFar].GetDistanceToPoint(atFar), 0.0f, 1e-3f);
    }
}

TEST_F(ShadowCullDataTest, AnOffAxisProjectionIsRebuiltAPlainOneKept)
{
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(1, 2, 3));
    ShadowCullData plain;
    CalculateShadowCullData(*camera, camera->GetPosition(), nullptr, 0, false, nullptr, plain);
    ExpectMatrixNear(plain.shadowWorldToClip, camera->GetWorldToClipMatrix(), 0.0f);
    EXPECT_NEAR(plain.viewDirection.z, 1.0f, 1e-6f);

    // A sideways shear alone keeps the frustum a pyramid from the camera:
    // nothing to rebuild.
    Matrix4x4f sheared = camera->GetProjectionMatrix();
    // Element (0, 2) adds half the view depth to clip x, which the division by w turns into the
    // same sideways shift at every depth.
    sheared.Get(0, 2) = 0.5f;
    camera->SetProjectionMatrix(sheared);
    ShadowCullData kept;
    CalculateShadowCullData(*camera, camera->GetPosition(), nullptr, 0, false, nullptr, kept);
    ExpectMatrixNear(kept.shadowWorldToClip, camera->GetWorldToClipMatrix(), 0.0f);

    // A near plane tilted by hand (an oblique clip plane) is no plain
    // projection: the far corners are not the near ones pushed out.
    Matrix4x4f oblique = camera->GetImplicitProjectionMatrix(camera->GetNear(), camera->GetFar());
    // Element (2, 0) lets clip z depend on view x, which tilts the near and far planes while the
    // side planes stay.
    oblique.Get(2, 0) = 0.4f;
    camera->SetProjectionMatrix(oblique);
    ShadowCullData rebuilt;
    CalculateShadowCullData(*camera, camera->GetPosition(), nullptr, 7, true, nullptr, rebuilt);
    ExpectMatrixNear(rebuilt.cameraWorldToClip, camera->GetWorldToClipMatrix(), 0.0f);
    const Matrix4x4f expected = camera->GetImplicitProjectionMatrix(camera->GetNear(), camera->GetFar()) *
                                camera->GetWorldToCameraMatrix();
    ExpectMatrixNear(rebuilt.shadowWorldToClip, expected);
    Matrix4x4f inverse;
    InvertMatrix4x4Full(expected, inverse);
    // clipToWorld inverts the rebuilt matrix, not the camera's. Inverting enlarges rounding
    // errors, hence the wider tolerance.
    ExpectMatrixNear(rebuilt.clipToWorld, inverse, 1e-3f);
    EXPECT_EQ(rebuilt.replacementTag, 7);
    EXPECT_EQ(rebuilt.hasReplacementTag, 1);
}

TEST_F(ShadowCullDataTest, TheSphereOffsetFractionFollowsTheFieldOfView)
{
    Camera* camera = MakeCamera("eye");
    struct Case
    {
        float fov;
        float fraction;
    };
    // The fraction is 0.4 · (1 - fov / 180) with the angle held to 0 to 180: 60 gives 0.4 · 2/3,
    // while 200 counts as 180 and -10 as 0.
    for (const Case& c : {Case{180.0f, 0.0f}, {200.0f, 0.0f}, {0.0f, 0.4f}, {-10.0f, 0.4f}, {60.0f, 0.4f * 2.0f / 3.0f}})
    {
        camera->SetFieldOfView(c.fov);
        EXPECT_FLOAT_EQ(GetShadowSphereOffsetFraction(*camera), c.fraction) << c.fov;
    }
    camera->SetFieldOfView(60.0f);
    Quality().shadowDistance = 30.0f;
    Quality().shadowProjection = 0;
    // Odd starting values show whether a refused call writes to its outputs: with projection 0
    // both have to come back as they went in.
    Vector3f center(9, 9, 9);
    float radius = 5.0f;
    EXPECT_FALSE(GetShadowSphere(*camera, center, radius));
    EXPECT_EQ(center, Vector3f(9, 9, 9));
    EXPECT_EQ(radius, 5.0f);
    Quality().shadowProjection = 1;
    EXPECT_TRUE(GetShadowSphere(*camera, center, radius));
    const float k = 0.4f * 2.0f / 3.0f;
    // k is 0.2667, so the centre lies 8 ahead of the camera and the radius is 22: together they
    // reach the full distance of 30.
    EXPECT_NEAR(center.z, k * 30.0f, 1e-4f);
    EXPECT_NEAR(radius, 30.0f * (1.0f - k), 1e-4f);
    ShadowCullData data;
    CalculateShadowCullData(*camera, camera->GetPosition(), nullptr, 0, false, nullptr, data);
    EXPECT_EQ(data.useShadowSphere, 1);
    EXPECT_FLOAT_EQ(data.sphereRadiusSquared, data.sphereRadius * data.sphereRadius);
}

TEST_F(ShadowCullDataTest, TheFadeParameters)
{
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(1, 2, 3));
    camera->SetFar(500.0f);
    Quality().shadowDistance = 0.0f;
    Vector4f data, center;
    CalculateShadowFadeParameters(*camera, 0.75f, data, center);
    // x is one minus the strength. With no range, y (far over range) divides by zero into
    // infinity, and z = 0 with w = 1 make the fade, distance · z + w, equal 1 everywhere.
    EXPECT_EQ(data.x, 0.25f);
    EXPECT_EQ(data.y, std::numeric_limits<float>::infinity());
    EXPECT_EQ(data.z, 0.0f);
    EXPECT_EQ(data.w, 1.0f);

    Quality().shadowDistance = 50.0f;
    Quality().shadowProjection = 0;
    EXPECT_FALSE(CalculateShadowFadeParameters(*camera, 1.0f, data, center));
    EXPECT_EQ(data.x, 0.0f);
    EXPECT_FLOAT_EQ(data.y, 10.0f);
    EXPECT_FLOAT_EQ(data.z, 0.1f);
    EXPECT_FLOAT_EQ(data.w, -4.0f);  // faded from 40 to 50
    EXPECT_EQ(center.x, 1.0f);
    EXPECT_EQ(center.w, 0.0f);
    Quality().shadowProjection = 1;
    EXPECT_TRUE(CalculateShadowFadeParameters(*camera, 1.0f, data, center));
    EXPECT_EQ(center.w, 1.0f);
    const float radius = 50.0f * (1.0f - 0.4f * 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(data.z, 0.1f);
    // The radius is 36.67 and the fade keeps its width of 10, so w is -2.667: the fade runs from
    // 26.67 to 36.67.
    EXPECT_NEAR(data.w, -(radius - 10.0f) * 0.1f, 1e-4f);
}

TEST_F(ShadowCullDataTest, ObjectsWithinTheShadowRangeInCloseAndStableFit)
{
    Camera* camera = MakeCamera("eye");
    Quality().shadowDistance = 50.0f;
    struct Case
    {
        const char* name;
        int projection;
        Vector3f center;
        float extent;
        bool within;
    };
    const float radius = 50.0f * (1.0f - 0.4f * 2.0f / 3.0f);  // centred at z = 50 k
    const float sphereZ = 50.0f * 0.4f * 2.0f / 3.0f;
    // The sphere is centred at z = 13.33 with radius 36.67, so it ends at 50 like the far plane of
    // close fit. A box of extent 1 at 50.5 starts at 49.5 and is in; at 52 it starts at 51 and is
    // out. The sphere also bounds the sides, which close fit leaves untested.
    const Case cases[] = {
        {"close: before the range", 0, {0, 0, 40}, 1, true},
        {"close: straddling it", 0, {0, 0, 50.5f}, 1, true},
        {"close: beyond it", 0, {0, 0, 52}, 1, false},
        {"close: far to the side is not tested", 0, {400, 0, 10}, 1, true},
        {"stable: centre inside", 1, {0, 0, sphereZ + radius - 0.5f}, 0.1f, true},
        {"stable: box touching", 1, {0, 0, sphereZ + radius + 0.5f}, 1, true},
        {"stable: beyond", 1, {0, 0, sphereZ + radius + 2}, 1, false},
        {"stable: to the side", 1, {400, 0, 10}, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Quality().shadowProjection = c.projection;
        ShadowCullData data;
        CalculateShadowCullData(*camera, camera->GetPosition(), nullptr, 0, false, nullptr, data);
        EXPECT_EQ(data.useShadowSphere, c.projection);
        EXPECT_EQ(IsObjectWithinShadowRange(data, AABB(c.center, Vector3f(c.extent, c.extent, c.extent))), c.within);
    }
}

/*
 * Checks the built-in shader values that the Null device derives from the matrices, material and
 * lights it is given. Each test builds its own device, drives it through the setters and reads the
 * results from the built-in parameter values or the snapshot. The reference to the values is taken
 * once and read again after later setters, so it must keep showing the device's live state.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/VertexLightValues.h"

namespace
{
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

Matrix4x4f Scaled(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

// The tolerance allows for expected values written to four decimals, such as 0.7071 for the cosine
// of 45 degrees.
void ExpectVector(const Vector4f& actual, const Vector4f& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
    EXPECT_NEAR(actual.w, expected.w, 1e-4f);
}

GraphicsCaps FourLights()
{
    GraphicsCaps caps;
    caps.maxLights = 4;
    return caps;
}
}  // namespace

// The Null device keeps the built-in values the way the GL ES device does,
// so code above the device reads the same camera, light and material values
// from either.
TEST(GfxDeviceNullTransforms, ViewResetsTheWorldAndTheViewProjectionWaitsForTheNextView)
{
    GfxDeviceNull device;
    const BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    const Matrix4x4f projection = Scaled(2, 3, -1);
    const Matrix4x4f view = Translation(0, 0, -5);
    device.SetProjectionMatrix(projection);
    device.SetWorldMatrix(Translation(1, 2, 3));
    device.SetViewMatrix(view);
    Matrix4x4f identity;
    identity.SetIdentity();
    EXPECT_TRUE(CompareApproximately(device.GetWorldMatrix(), identity));
    EXPECT_TRUE(CompareApproximately(values.GetMatrixParam(kBuiltinMatView), view));
    EXPECT_TRUE(CompareApproximately(values.GetMatrixParam(kBuiltinMatViewProjection), projection * view));

    // A new projection is stored at once, but the combined matrix keeps the old product until the
    // view is set again. Callers must therefore set the projection before the view.
    device.SetProjectionMatrix(identity);
    EXPECT_TRUE(CompareApproximately(values.GetMatrixParam(kBuiltinMatProjection), identity));
    EXPECT_TRUE(CompareApproximately(values.GetMatrixParam(kBuiltinMatViewProjection), projection * view));
    device.SetViewMatrix(view);
    EXPECT_TRUE(CompareApproximately(values.GetMatrixParam(kBuiltinMatViewProjection), view));
}

TEST(GfxDeviceNullTransforms, MaterialShininessAndAlphas)
{
    GfxDeviceNull device;
    // Shininess is clamped to 0..1 and scaled by 128: 0.5 gives 64, 3 clamps to 1 and gives 128,
    // and -1 gives 0.
    const struct
    {
        float shininess;
        float stored;
    } kCases[] = {{0.5f, 64.0f}, {3.0f, 128.0f}, {-1.0f, 0.0f}};
    for (const auto& c : kCases)
    {
        device.SetMaterial(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f), ColorRGBAf(0.5f, 0.6f, 0.7f, 0.8f),
                           ColorRGBAf(0.9f, 0.8f, 0.7f, 0.6f), ColorRGBAf(0.3f, 0.2f, 0.1f, 0.0f), c.shininess);
        EXPECT_EQ(device.GetSnapshot().shininess, c.stored) << c.shininess;
    }
    // Ambient goes in with alpha 0.4 and comes out with 1, while diffuse keeps its 0.8.
    EXPECT_EQ(device.GetSnapshot().materialAmbient, ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(device.GetSnapshot().materialDiffuse, ColorRGBAf(0.5f, 0.6f, 0.7f, 0.8f));
    EXPECT_EQ(device.GetSnapshot().materialEmissive.a, 1.0f);
}

TEST(GfxDeviceNullTransforms, LightsAndDisabledLights)
{
    GfxDeviceNull device(FourLights());
    const BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    device.SetViewMatrix(Translation(1, 2, 3));

    DeviceLight sun;
    sun.type = 1;
    // For this type the position holds a direction, which is stored negated: (0, -1, 0) becomes
    // (0, 1, 0, 0).
    sun.position[1] = -1.0f;  // shining down
    DeviceLight spot;
    spot.type = 0;
    spot.position[0] = 1.0f;
    spot.spotAngle = 90.0f;
    spot.spotDirection[2] = 1.0f;
    spot.range = 2.0f;
    for (int i = 0; i < 4; ++i)
        device.SetLight(i, i == 0 ? sun : spot);

    // Directions ignore the view's translation; positions take it.
    ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0), Vector4f(0, 1, 0, 0));
    ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0 + 1), Vector4f(2, 2, 3, 1));
    // A 90 degree cone has a half angle of 45, whose cosine is x. y is 1 / (cos 22.5 - cos 45) = 1
    // / 0.2168, and w is the range squared.
    ExpectVector(values.GetVectorParam(kBuiltinVecLightAtten0 + 1), Vector4f(0.7071f, 4.6131f, 0, 4));
    ExpectVector(values.GetVectorParam(kBuiltinVecSpotDirection0 + 1), Vector4f(0, 0, -1, 0));

    device.DisableLights(2);
    EXPECT_EQ(device.GetSnapshot().enabledLights, 2);
    for (int i : {2, 3})
    {
        ExpectVector(values.GetVectorParam(kBuiltinVecLightColor0 + i), Vector4f(0, 0, 0, 0));
        ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0 + i), Vector4f(0, 0, 1, 0));
    }
    // A count above the four supported lights is clamped to 4, so slot 3 keeps the spot just set.
    device.SetLight(3, spot);
    device.DisableLights(6);
    EXPECT_EQ(device.GetSnapshot().enabledLights, 4);
    ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0 + 3), Vector4f(2, 2, 3, 1));
}

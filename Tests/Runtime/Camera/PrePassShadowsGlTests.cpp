// Pre-pass shadows on Mesa. "Hidden/Internal-PrePassCollectShadows" over a
// quad whose normals carry the far-plane rays: each pixel's shadow term and
// encoded depth against a CPU model of the same depth texture, map and
// matrices. "Hidden/Internal-PrePassLighting" with a directional light's
// collected shadows: each pixel's light is the unshadowed light times the
// shadow term at the pixel.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The render target and the textures share this side, so the CPU model can use one index, y *
// kSize + x, for a pixel and for the depth texel it reads.
constexpr int kSize = 16;

// Draws one quad with a GLES 2.0 device into m_Target, whose pixels the tests then read back with
// glReadPixels.
class PrePassShadowsGl : public CameraTest
{
protected:
    void SetUp() override
    {
        // The target is made before the base set-up and destroyed after the base tear-down, so it
        // outlives what is made in between. If creating it fails fatally, the base set-up is
        // skipped.
        m_Target.Create(kSize);
        if (HasFatalFailure())
            return;
        CameraTest::SetUp();
    }
    void TearDown() override
    {
        GetTempRenderTexturePool().DestroyAll();
        CameraTest::TearDown();
        m_Target.Destroy();
    }
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override
    {
        std::unique_ptr<GfxDevice> inner = CreateGfxDeviceGLES20();
        return inner ? std::make_unique<RecordingGfxDevice>(std::move(inner)) : nullptr;
    }
    // Makes a texture with 8 bits a channel from colors, which must hold kSize * kSize entries,
    // row by row. Point filtering returns the stored texel itself, without a blend of neighbours
    // that the CPU model would have to repeat.
    Texture2D* MakeTexture(const std::vector<ColorRGBAf>& colors)
    {
        auto* texture = New<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(kSize, kSize, kTexFormatRGBA32, 0, 1));
        texture->SetPixels(0, 0, kSize, kSize, int(colors.size()), colors.data(), 0, 0);
        texture->Apply(false, false);
        texture->SetFilterMode(kTexFilterPoint);
        return texture;
    }
    /// A device built-in where there is one, else the global sheet's value.
    static void SetVector(const char* name, const Vector4f& value)
    {
        int index = -1;
        if (FindBuiltinVector(name, index))
            GetGfxDevice()->GetBuiltinParamValues().SetVectorParam(index, value);
        else
            GetGlobalPropertySheet()->SetVector(FastPropertyName(name), value);
    }
    // Has no fallback to the global sheet as SetVector does: a name the device does not know fails
    // the test, so a matrix cannot stay unset unnoticed.
    static void SetMatrix(const char* name, const Matrix4x4f& value)
    {
        int index = -1;
        if (FindBuiltinMatrix(name, index))
            GetGfxDevice()->GetBuiltinParamValues().SetMatrixParam(index, value);
        else
            ADD_FAILURE() << name << " is no device built-in";
    }

    LogCapture m_Log;  // the device prints its capabilities
    GlTestTarget m_Target;
};

// Rounds v to the nearest value an 8-bit channel can hold, so that expected values start from what
// the texture stores. For 0.98, 249.9 rounds to 250 and gives 250 / 255 = 0.98039.
float Byte(float v)
{
    return std::round(v * 255.0f) / 255.0f;
}
}  // namespace

TEST_F(PrePassShadowsGl, TheCollectionWritesEachPixelsShadowTermAndDepth)
{
    std::ifstream in(std::string(VORNA_CAMERA_BUILTINS) + "/Internal-PrePassCollectShadows.shader");
    std::stringstream text;
    text << in.rdbuf();
    auto* shader = New<Shader>();
    shader->SetScript(text.str());
    EXPECT_EQ(shader->GetShaderName(), "Hidden/Internal-PrePassCollectShadows");
    ASSERT_TRUE(shader->IsSupported());
    auto* collect = New<Vorna::Material>();
    collect->SetShader(shader);

    // The camera at the origin looking along +z (near 0.3, far 10); raw
    // depth rising along x.
    const float nearPlane = 0.3f, farPlane = 10.0f;
    // With these, 1 / (zx * d + zy) turns raw depth d into a fraction of the far plane. Here zx is
    // -32.33 and zy is 33.33: d = 1 gives 1, and d = 0 gives 0.03, which is near / far.
    const float zx = 1.0f - farPlane / nearPlane, zy = farPlane / nearPlane;
    const float halfSize = farPlane * std::tan(30.0f * float(M_PI) / 180.0f);
    std::vector<ColorRGBAf> depth;
    // Raw depth from 0.6 to 0.98 is about 0.7 to 6.1 units from the camera, so some columns lie
    // before the casters' depth of 2 units and some behind it.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            depth.emplace_back(Byte(0.6f + 0.38f * float(x) / float(kSize - 1)), 0.0f, 0.0f, 1.0f);
    // The map in an orthographic light looking along +z as well: its x and
    // y from the world's over [-4, 4], its depth z / 10. Casters at depth
    // 0.2 over the lower half of the map, nothing over the upper half.
    std::vector<ColorRGBAf> stored;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            stored.emplace_back(y < kSize / 2 ? Byte(0.2f) : 1.0f, 0.0f, 0.0f, 1.0f);
    Matrix4x4f worldToShadow;
    worldToShadow.SetIdentity();
    // World x becomes x / 8 + 0.5, so -4 gives 0 and 4 gives 1; y is treated alike.
    worldToShadow.Get(0, 0) = worldToShadow.Get(1, 1) = 1.0f / 8.0f;
    worldToShadow.Get(0, 3) = worldToShadow.Get(1, 3) = 0.5f;
    worldToShadow.Get(2, 2) = 1.0f / 10.0f;

    GetGlobalPropertySheet()->SetTexture(FastPropertyName("_CameraDepthTexture"), MakeTexture(depth));
    collect->SetTexture(FastPropertyName("_ShadowMapTexture"), MakeTexture(stored));
    SetVector("_ZBufferParams", Vector4f(zx, zy, zx / farPlane, zy / farPlane));
    SetMatrix("_CameraToWorld", Matrix4x4f().SetIdentity());
    SetMatrix("_World2Shadow", worldToShadow);
    Matrix4x4f zero;
    for (int i = 0; i < 16; ++i)
        zero[i] = 0.0f;
    for (const char* name : {"_World2Shadow1", "_World2Shadow2", "_World2Shadow3"})
        SetMatrix(name, zero);
    // One cascade: the others start beyond anything drawn.
    SetVector("_LightSplitsNear", Vector4f(0.0f, 1e5f, 1e5f, 1e5f));
    SetVector("_LightSplitsFar", Vector4f(farPlane, 1e5f, 1e5f, 1e5f));
    // x is the term left in full shadow, hence the 0.25 * 255 expected below.
    SetVector("_LightShadowData", Vector4f(0.25f, 0, 0, 0));
    SetShadowKeywords(kLightDirectional, 1, false, false);

    GfxDevice& device = *GetGfxDevice();
    LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f, false);
    collect->SetPass(0, shader->GetActiveSubShaderIndex());
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (const auto& c : corners)
    {
        device.ImmediateTexCoordAll(c[0], c[1], 0.0f);
        // The normal is the ray from the camera to this corner of the far plane, for example
        // (5.77, -5.77, 10) at (1, 0). Interpolated over the quad and multiplied by the linear
        // depth, it gives the pixel's position, as in world below.
        device.ImmediateNormal((c[0] * 2 - 1) * halfSize, (c[1] * 2 - 1) * halfSize, farPlane);
        device.ImmediateVertex(c[0], c[1], 0.1f);
    }
    device.ImmediateEnd();
    std::vector<uint8_t> pixels(size_t(kSize * kSize * 4));
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    int shadowed = 0, lit = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const int i = y * kSize + x;
            const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
            // For x = 15, y = 0 the depth 250 / 255 gives linear 0.612, so world is about (3.31,
            // -3.31, 6.12) and the map position (0.914, 0.086). That is over the casters' half and
            // behind them, so red should be near 63.75.
            const double linear = 1.0 / (zx * double(depth[size_t(i)].r) + zy);
            const double world[3] = {(2 * u - 1) * halfSize * linear, (2 * v - 1) * halfSize * linear,
                                     farPlane * linear};
            const double mapU = world[0] / 8.0 + 0.5, mapV = world[1] / 8.0 + 0.5;
            // Pixels whose map texel lies on the casters' edge go either way.
            if (std::fabs(mapV - 0.5) < 1.0 / kSize || std::fabs(mapU - 0.5) > 0.5 - 0.5 / kSize)
                continue;
            // The 0.004 is a bias towards light, and it decides column 11: its map depth 0.2028
            // less 0.004 is 0.1988, which counts as lit. Columns 12 to 15 lie deeper and are in
            // shadow over the casters' half.
            const bool inShadow = mapV < 0.5 && world[2] / 10.0 - 0.004 > 0.2;
            (inShadow ? shadowed : lit) += 1;
            const uint8_t* p = &pixels[size_t(i * 4)];
            EXPECT_NEAR(p[0], inShadow ? 0.25 * 255.0 : 255.0, 1.0) << "pixel " << x << ", " << y;
            // The depth as a fraction of the far plane in 16 bits.
            EXPECT_NEAR(p[1] / 255.0 + p[2] / (255.0 * 255.0), linear, 2.0 / (255.0 * 255.0))
                << "pixel " << x << ", " << y;
        }
    // The loop skips pixels near the edge, so these make sure that both outcomes were really
    // compared.
    EXPECT_GT(shadowed, 10);
    EXPECT_GT(lit, 10);
}

TEST_F(PrePassShadowsGl, ADirectionalLightsScreenSpaceShadowsScaleItsLightPerPixel)
{
    std::ifstream in(std::string(VORNA_CAMERA_BUILTINS) + "/Internal-PrePassLighting.shader");
    std::stringstream text;
    text << in.rdbuf();
    auto* shader = New<Shader>();
    shader->SetScript(text.str());
    ASSERT_TRUE(shader->IsSupported());
    auto* lighting = New<Vorna::Material>();
    lighting->SetShader(shader);

    // A wall facing the camera at mid depth, lit from behind the camera.
    const float nearPlane = 0.3f, farPlane = 10.0f;
    const float zx = 1.0f - farPlane / nearPlane, zy = farPlane / nearPlane;
    std::vector<ColorRGBAf> depth(size_t(kSize * kSize), ColorRGBAf(0.9f, 0, 0, 1));
    // Read as n * 0.5 + 0.5, this colour is the normal (0, 0, -1), which points against the
    // light's direction (0, 0, 1) set below.
    std::vector<ColorRGBAf> normals(size_t(kSize * kSize), ColorRGBAf(0.5f, 0.5f, 0.0f, 0.0f));
    // The shadow term: a ramp over x, every column its own.
    std::vector<ColorRGBAf> collected;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            collected.emplace_back(Byte(float(x) / float(kSize - 1)), 0.5f, 0.0f, 1.0f);
    Pennaform::PropertySheet* global = GetGlobalPropertySheet();
    global->SetTexture(FastPropertyName("_CameraDepthTexture"), MakeTexture(depth));
    global->SetTexture(FastPropertyName("_CameraNormalsTexture"), MakeTexture(normals));
    global->SetVector(FastPropertyName("_LightDir"), Vector4f(0, 0, 1, 0));
    global->SetVector(FastPropertyName("_LightColor"), Vector4f(0.5f, 0.25f, 0.75f, 0));
    global->SetVector(FastPropertyName("_LightAsQuad"), Vector4f(1, 0, 0, 0));
    SetVector("_ZBufferParams", Vector4f(zx, zy, zx / farPlane, zy / farPlane));
    SetVector("_ProjectionParams", Vector4f(1.0f, nearPlane, farPlane, 1.0f / farPlane));
    SetMatrix("_CameraToWorld", Matrix4x4f().SetIdentity());
    lighting->SetTexture(FastPropertyName("_ShadowMapTexture"), MakeTexture(collected));

    // The rays end on the near plane here, unlike those of the collection test: half is 0.3 *
    // tan(30 degrees), about 0.173, and z is 0.3.
    const float half = nearPlane * std::tan(30.0f * float(M_PI) / 180.0f);
    GfxDevice& device = *GetGfxDevice();
    ShaderKeywordSet& keywords = GlobalShaderKeywords();
    // Global keywords keep their state between draws, so this range of light keywords is turned
    // off before one is enabled. The loop counts on the enumerators being consecutive.
    for (ShaderKeyword keyword = kKeywordSpot; keyword <= kKeywordPointCookie; ++keyword)
        keywords.Disable(keyword);
    keywords.Enable(kKeywordDirectional);
    // Draws the lighting quad and returns a separate copy of its pixels. The two calls differ in
    // the shadow keywords alone, which is what makes their results comparable. The clear keeps the
    // first draw out of the second.
    auto draw = [&](bool shadowed) {
        if (shadowed)
            SetShadowKeywords(kLightDirectional, 1, true, true);
        else
            SetNoShadowsKeywords();
        device.Clear(kClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        LoadFullScreenOrthoMatrix(device, 0.0f, farPlane, true);
        lighting->SetPass(1, shader->GetActiveSubShaderIndex());  // high dynamic range: the light itself
        const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        device.ImmediateBegin(kPrimitiveQuads);
        for (const auto& c : corners)
        {
            device.ImmediateNormal((c[0] * 2 - 1) * half, (c[1] * 2 - 1) * half, nearPlane);
            device.ImmediateVertex(c[0], c[1], 0.0f);
        }
        device.ImmediateEnd();
        std::vector<uint8_t> pixels(size_t(kSize * kSize * 4));
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const std::vector<uint8_t> unshadowed = draw(false);
    const std::vector<uint8_t> shadowed = draw(true);
    // Without light both images would be black, and the products below would match for any term.
    ASSERT_GT(unshadowed[0], 100) << "the wall is lit";
    for (int i = 0; i < kSize * kSize; ++i)
    {
        const double term = collected[size_t(i)].r;
        // For a term of 0.2 (column 3) and an unshadowed byte of 128, the result must lie within
        // 1.5 of 25.6. The margin covers the rounding of both images to bytes; alpha is not
        // compared.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(shadowed[size_t(i * 4 + k)], unshadowed[size_t(i * 4 + k)] * term, 1.5)
                << "pixel " << i << " channel " << k;
    }
}

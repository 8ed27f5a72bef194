// The light pre-pass's built-in shaders on Mesa: both load and run on the
// GL ES device; a directional light over a screen quad writes, per pixel,
// what a CPU model of its diffuse and specular terms gives for the depth and
// normals buffers, in both passes; and the depth-normals combine writes what
// a CPU model of the depth-normals encoding gives.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The target and the buffer textures share this size, so every pixel reads exactly one texel and y
// * kSize + x indexes pixels, depth, normals and model alike.
constexpr int kSize = 16;

// A file that can't be opened gives an empty string and no error of its own; the tests notice it
// through the shader checks that follow.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PrePassShadersGl : public CameraTest
{
protected:
    void SetUp() override
    {
        // The GL target comes first, because creating the device inside CameraTest::SetUp needs a
        // current context. If it fails, the device must not be created at all.
        m_Target.Create(kSize);
        if (HasFatalFailure())
            return;
        CameraTest::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp: pooled textures go while the device is alive, then the device with
        // the base fixture, and the GL target last.
        GetTempRenderTexturePool().DestroyAll();
        CameraTest::TearDown();
        m_Target.Destroy();
    }
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override
    {
        // Wraps the real GL ES device in the recording one, so calls reach Mesa as well as the
        // log. If no device can be made, null is passed on instead of a wrapper around nothing.
        std::unique_ptr<GfxDevice> inner = CreateGfxDeviceGLES20();
        return inner ? std::make_unique<RecordingGfxDevice>(std::move(inner)) : nullptr;
    }
    Shader* Load(const char* file)
    {
        auto* shader = New<Shader>();
        shader->SetScript(ReadFile(std::string(VORNA_CAMERA_BUILTINS) + "/" + file));
        return shader;
    }
    // The list must hold size x size colours, row by row. They are stored in 8 bits per channel,
    // which is why the tests round their inputs with Byte first. Point filtering hands the shader
    // the stored texels unblended.
    Texture2D* MakeTexture(const std::vector<ColorRGBAf>& colors, int size = kSize)
    {
        auto* texture = New<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(size, size, kTexFormatRGBA32, 0, 1));
        texture->SetPixels(0, 0, size, size, int(colors.size()), colors.data(), 0, 0);
        texture->Apply(false, false);
        texture->SetFilterMode(kTexFilterPoint);
        return texture;
    }

    LogCapture m_Log;  // the device prints its capabilities
    GlTestTarget m_Target;
};

// Rounds to the nearest of the 256 levels an 8-bit channel can hold, so the CPU model starts from
// the value the shader reads: 0.05 becomes 13 / 255, about 0.051.
float Byte(float v)
{
    return std::round(v * 255.0f) / 255.0f;
}
}  // namespace

TEST_F(PrePassShadersGl, TheLightingShaderRunsWithItsLowAndHighDynamicRangePasses)
{
    Shader* lighting = Load("Internal-PrePassLighting.shader");
    EXPECT_EQ(lighting->GetShaderName(), "Hidden/Internal-PrePassLighting");
    ASSERT_TRUE(lighting->IsSupported());
    auto* material = New<Vorna::Material>();
    material->SetShader(lighting);
    // The quad test below relies on this count: it uses pass 0 for low dynamic range and pass 1
    // for HDR.
    EXPECT_EQ(material->GetPassCount(), 2);
    Shader* combine = Load("Internal-CombineDepthNormals.shader");
    EXPECT_EQ(combine->GetShaderName(), "Hidden/Internal-CombineDepthNormals");
    EXPECT_TRUE(combine->IsSupported());
}

TEST_F(PrePassShadersGl, TheCombineWritesTheDepthNormalsEncodingOfTheDepthAndNormalsBuffers)
{
    Shader* shader = Load("Internal-CombineDepthNormals.shader");
    ASSERT_TRUE(shader->IsSupported());
    auto* combine = New<Vorna::Material>();
    combine->SetShader(shader);

    // Raw depth rising along x; world normals spread over the half facing
    // the camera, each pixel its own.
    std::vector<ColorRGBAf> depth, normals;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            // Runs from about 0.05 in the first column to 0.95 in the last, staying clear of both
            // clip planes.
            const float raw = Byte(0.05f + 0.9f * float(x) / float(kSize - 1));
            depth.emplace_back(raw, 0.0f, 0.0f, 1.0f);
            const float a = (float(x) / (kSize - 1) - 0.5f) * 1.6f, b = (float(y) / (kSize - 1) - 0.5f) * 1.6f;
            // In the corners both angles are 0.8 in size, and 1 - 0.515 - 0.515 is below zero. The
            // floor of 0.05 keeps the square root real; such a normal isn't quite of unit length,
            // which the model evens out by normalizing.
            const float n[3] = {std::sin(a), std::sin(b), -std::sqrt(std::max(0.05f, 1 - std::sin(a) * std::sin(a) -
                                                                                      std::sin(b) * std::sin(b)))};
            // Maps -1 .. 1 to 0 .. 1 and rounds, so the model can unpack the very values the
            // texture holds.
            normals.emplace_back(Byte(n[0] * 0.5f + 0.5f), Byte(n[1] * 0.5f + 0.5f), Byte(n[2] * 0.5f + 0.5f), 1.0f);
        }
    Pennaform::PropertySheet* global = GetGlobalPropertySheet();
    ASSERT_NE(global, nullptr);
    global->SetTexture(FastPropertyName("_CameraDepthTexture"), MakeTexture(depth));
    global->SetTexture(FastPropertyName("_CameraNormalsTexture"), MakeTexture(normals));

    // A camera turned 30 degrees about y, near 0.3 and far 100.
    const float nearPlane = 0.3f, farPlane = 100.0f;
    // Chosen so that 1 / (zx x raw + zy) is the depth as a fraction of the far distance: raw 1
    // gives 1, raw 0 gives near / far = 0.003.
    const float zx = 1.0f - farPlane / nearPlane, zy = farPlane / nearPlane;
    const float angle = 30.0f * float(M_PI) / 180.0f;
    Matrix4x4f worldToCamera;
    worldToCamera.SetIdentity();
    // Rows of the inverse rotation about y.
    worldToCamera.Get(0, 0) = std::cos(angle);
    worldToCamera.Get(0, 2) = -std::sin(angle);
    worldToCamera.Get(2, 0) = std::sin(angle);
    worldToCamera.Get(2, 2) = std::cos(angle);
    // A translation that must not show in the result, since normals are directions; the model
    // below uses the rotation alone.
    worldToCamera.Get(0, 3) = 4.0f;
    GfxDevice& device = *GetGfxDevice();
    int index = -1;
    ASSERT_TRUE(FindBuiltinVector("_ZBufferParams", index));
    device.GetBuiltinParamValues().SetVectorParam(index, Vector4f(zx, zy, zx / farPlane, zy / farPlane));
    ASSERT_TRUE(FindBuiltinMatrix("_WorldToCamera", index));
    device.GetBuiltinParamValues().SetMatrixParam(index, worldToCamera);

    // With no source and no destination given, the material draws into the bound target, which is
    // the one glReadPixels reads next.
    Blit(nullptr, nullptr, combine, 0, true);
    std::vector<uint8_t> pixels(size_t(kSize * kSize * 4));
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    for (int i = 0; i < kSize * kSize; ++i)
    {
        const ColorRGBAf& c = normals[size_t(i)];
        // Unpacks the rounded colour, not the normal it was made from, so the rounding error is
        // the same on both sides.
        double w[3] = {c.r * 2.0 - 1.0, c.g * 2.0 - 1.0, c.b * 2.0 - 1.0};
        // World to camera (z forward), then the view's z towards the eye.
        double v[3] = {std::cos(angle) * w[0] - std::sin(angle) * w[2], w[1],
                       -(std::sin(angle) * w[0] + std::cos(angle) * w[2])};
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A stereographic projection: x and y divided by z + 1, scaled to fit 0 .. 1. A normal
        // straight at the eye gives 0.5 and 0.5; one pointing sideways along x gives 1 / 1.7777 x
        // 0.5 + 0.5, about 0.78. It breaks down at z = -1, which these normals stay well away
        // from.
        const double encoded[2] = {v[0] / length / (v[2] / length + 1.0) / 1.7777 * 0.5 + 0.5,
                                   v[1] / length / (v[2] / length + 1.0) / 1.7777 * 0.5 + 0.5};
        const double linear = 1.0 / (zx * double(depth[size_t(i)].r) + zy);
        const uint8_t* p = &pixels[size_t(i * 4)];
        EXPECT_NEAR(p[0], encoded[0] * 255.0, 1.5) << "pixel " << i;
        EXPECT_NEAR(p[1], encoded[1] * 255.0, 1.5) << "pixel " << i;
        // The depth in 16 bits: blue the coarse part, alpha the fine.
        EXPECT_NEAR(p[2] / 255.0 + p[3] / (255.0 * 255.0), linear, 3.0 / (255.0 * 255.0)) << "pixel " << i;
    }
}

TEST_F(PrePassShadersGl, DirectionalAndPointLightsOverAQuadWriteTheModelsLightInBothPasses)
{
    Shader* shader = Load("Internal-PrePassLighting.shader");
    ASSERT_TRUE(shader->IsSupported());
    auto* lighting = New<Vorna::Material>();
    lighting->SetShader(shader);

    // Depth rising along x; normals facing the camera (which looks along +z
    // from the origin), shininess 0.25 in alpha.
    std::vector<ColorRGBAf> depth, normals;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            // With near 0.3 and far 10 this puts the surface at about z = 0.58 in the first column
            // and 3.8 in the last, so the point light at z = 1 has surfaces on both sides of it.
            depth.emplace_back(Byte(0.5f + 0.45f * float(x) / float(kSize - 1)), 0.0f, 0.0f, 1.0f);
            const float a = (float(x) / (kSize - 1) - 0.5f) * 1.2f, b = (float(y) / (kSize - 1) - 0.5f) * 1.2f;
            // Each square is halved, so even in the corners about 0.68 is left under the root and
            // no floor is needed. The model normalizes the result.
            const float n[3] = {std::sin(a), std::sin(b),
                                -std::sqrt(1 - std::sin(a) * std::sin(a) * 0.5f - std::sin(b) * std::sin(b) * 0.5f)};
            normals.emplace_back(Byte(n[0] * 0.5f + 0.5f), Byte(n[1] * 0.5f + 0.5f), Byte(n[2] * 0.5f + 0.5f),
                                 0.25f);
        }
    Pennaform::PropertySheet* global = GetGlobalPropertySheet();
    ASSERT_NE(global, nullptr);
    global->SetTexture(FastPropertyName("_CameraDepthTexture"), MakeTexture(depth));
    global->SetTexture(FastPropertyName("_CameraNormalsTexture"), MakeTexture(normals));

    const float nearPlane = 0.3f, farPlane = 10.0f;
    const float zx = 1.0f - farPlane / nearPlane, zy = farPlane / nearPlane;
    // Half the height of the near plane for a 60 degree field of view, about 0.173. The model's
    // rays and the quad's corner normals both use it and must agree.
    const float half = nearPlane * std::tan(30.0f * float(M_PI) / 180.0f);
    const double lightDir[3] = {0.2, -0.3, 0.9};
    const double dirLength = std::sqrt(0.04 + 0.09 + 0.81);
    const float color[3] = {0.7f, 0.5f, 0.3f};
    // The direction in which the light travels, at unit length. The model turns it round to get
    // the direction towards the light.
    global->SetVector(FastPropertyName("_LightDir"), Vector4f(float(lightDir[0] / dirLength),
                                                              float(lightDir[1] / dirLength),
                                                              float(lightDir[2] / dirLength), 0.0f));
    global->SetVector(FastPropertyName("_LightColor"), Vector4f(color[0], color[1], color[2], 0.0f));
    global->SetVector(FastPropertyName("_LightAsQuad"), Vector4f(1.0f, 0.0f, 0.0f, 0.0f));
    GfxDevice& device = *GetGfxDevice();
    int index = -1;
    ASSERT_TRUE(FindBuiltinVector("_ZBufferParams", index));
    device.GetBuiltinParamValues().SetVectorParam(index, Vector4f(zx, zy, zx / farPlane, zy / farPlane));
    ASSERT_TRUE(FindBuiltinVector("_ProjectionParams", index));
    device.GetBuiltinParamValues().SetVectorParam(index, Vector4f(1.0f, nearPlane, farPlane, 1.0f / farPlane));
    ASSERT_TRUE(FindBuiltinVector("_WorldSpaceCameraPos", index));
    device.GetBuiltinParamValues().SetVectorParam(index, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(FindBuiltinMatrix("_CameraToWorld", index));
    // An identity matrix and a camera position of zero make world space and camera space the same,
    // so the model needs no transform between them.
    device.GetBuiltinParamValues().SetMatrixParam(index, Matrix4x4f().SetIdentity());
    // The attenuation ramp, 2 x 2 and filtered: full up to a quarter of the
    // range squared, none from three quarters.
    auto* ramp = MakeTexture({{1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}}, 2);
    ramp->SetFilterMode(kTexFilterBilinear);
    // Distances beyond the ramp's end must stay at its dark edge; a repeating texture would start
    // again at full light.
    ramp->SetWrapMode(kTexWrapClamp);
    lighting->SetTexture(FastPropertyName("_LightTextureB0"), ramp);
    const double lightPos[3] = {0.0, 0.0, 1.0}, range = 4.0;
    // The fourth component is 1 / range squared, 0.0625, so that a squared distance times it gives
    // the ramp coordinate without a square root.
    global->SetVector(FastPropertyName("_LightPos"), Vector4f(0.0f, 0.0f, 1.0f, float(1.0 / (range * range))));

    for (const bool point : {false, true})
    {
        SCOPED_TRACE(point ? "point" : "directional");
        ShaderKeywordSet& keywords = GlobalShaderKeywords();
        // Switches all light keywords in this span off before one is switched on. They are global,
        // so the directional keyword of the first round would otherwise still be on for the point
        // light.
        for (ShaderKeyword keyword = kKeywordSpot; keyword <= kKeywordPointCookie; ++keyword)
            keywords.Disable(keyword);
        keywords.Enable(point ? kKeywordPoint : kKeywordDirectional);
        SetNoShadowsKeywords();

        // The model: the pixel's ray through the near plane out to the far
        // plane, scaled by its linear depth, lit by Lambert and Blinn-Phong.
        std::vector<std::array<double, 4>> model;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const int i = y * kSize + x;
                // Samples at pixel centres, as the rasterizer does: column 0 is at 0.03125, not 0.
                const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
                const double linear = 1.0 / (zx * double(depth[size_t(i)].r) + zy);
                // A point on the near plane, (2u - 1) x half, is stretched by far / near to the
                // far plane and then shortened by the linear depth.
                const double world[3] = {(2 * u - 1) * half / nearPlane * farPlane * linear,
                                         (2 * v - 1) * half / nearPlane * farPlane * linear, farPlane * linear};
                const ColorRGBAf& c = normals[size_t(i)];
                double n[3] = {c.r * 2.0 - 1.0, c.g * 2.0 - 1.0, c.b * 2.0 - 1.0};
                const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                double toLight[3], halfway[3], view[3];
                const double wl = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
                const double offset[3] = {lightPos[0] - world[0], lightPos[1] - world[1], lightPos[2] - world[2]};
                const double distance2 = offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2];
                // The same line as the filtered ramp, with t as squared distance over squared
                // range: 1 at t = 0.25, 0.5 at 0.5, 0 at 0.75. At distance 2, t is 4 / 16 and the
                // light is full; at distance 3, t is 0.5625 and 0.375 is left.
                const double atten =
                    point ? std::clamp(1.0 - (distance2 / (range * range) - 0.25) * 2.0, 0.0, 1.0) : 1.0;
                for (int k = 0; k < 3; ++k)
                {
                    n[k] /= nl;
                    toLight[k] = point ? offset[k] / std::sqrt(distance2) : -lightDir[k] / dirLength;
                    view[k] = -world[k] / wl;
                    // Not of unit length here; the specular term divides by hl instead.
                    halfway[k] = toLight[k] + view[k];
                }
                const double hl =
                    std::sqrt(halfway[0] * halfway[0] + halfway[1] * halfway[1] + halfway[2] * halfway[2]);
                const double diffuse = std::max(0.0, toLight[0] * n[0] + toLight[1] * n[1] + toLight[2] * n[2]);
                // Multiplying by the diffuse term removes highlights on surfaces turned away from
                // the light. The exponent is the stored alpha times 128: 0.25 is kept as 64 / 255,
                // so it is about 32.1 and not 32.
                const double specular =
                    std::pow(std::max(0.0, (halfway[0] * n[0] + halfway[1] * n[1] + halfway[2] * n[2]) / hl),
                             Byte(c.a) * 128.0) * diffuse;
                // The buffer has one channel for specular, so the light's colour goes in as a
                // single weighted sum: 0.154 + 0.3535 + 0.0213, about 0.529.
                const double luminance = color[0] * 0.22 + color[1] * 0.707 + color[2] * 0.071;
                model.push_back({color[0] * diffuse * atten, color[1] * diffuse * atten, color[2] * diffuse * atten,
                                 specular * luminance * atten});
            }

        const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE(pass == 0 ? "low dynamic range" : "HDR");
            // Pass 0 multiplies a white buffer down, pass 1 adds to a black one.
            const float clear = pass == 0 ? 1.0f : 0.0f;
            glClearColor(clear, clear, clear, clear);
            glClear(GL_COLOR_BUFFER_BIT);
            GfxDepthState depthDesc;
            depthDesc.depthWrite = 0;
            depthDesc.depthFunc = kFuncAlways;
            lighting->SetPass(pass, 0);
            // Set after SetPass, which applies the pass's own states and would replace it. With
            // the test always passing and no depth written, the target's depth contents don't
            // affect the result.
            device.SetDepthState(device.CreateDepthState(depthDesc));
            DeviceViewProjMatricesState saved(device);
            LoadFullScreenOrthoMatrix(device, 0.0f, farPlane, true);
            device.ImmediateBegin(kPrimitiveQuads);
            for (const auto& corner : corners)
            {
                // The normal carries the ray through this corner of the near plane, and
                // interpolation gives each pixel its own. Corner (0, 0) has (-0.173, -0.173, 0.3).
                // It must be given before the vertex, which takes up the current normal.
                device.ImmediateNormal((2 * corner[0] - 1) * half, (2 * corner[1] - 1) * half, nearPlane);
                device.ImmediateVertex(corner[0], corner[1], 0.0f);
            }
            device.ImmediateEnd();
            std::vector<uint8_t> pixels(size_t(kSize * kSize * 4));
            glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            for (int i = 0; i < kSize * kSize; ++i)
                for (int k = 0; k < 4; ++k)
                {
                    const double light = model[size_t(i)][size_t(k)];
                    // In the low range pass light becomes a factor on white: no light leaves 1,
                    // light of 1 gives 0.5, and two lights multiply to the power of their sum. The
                    // HDR pass adds the light itself, which the 8-bit target cuts off at 1, hence
                    // the minimum below.
                    const double want = pass == 0 ? std::exp2(-light) : light;
                    ASSERT_NEAR(pixels[size_t(i * 4 + k)], std::min(1.0, want) * 255.0, 2.0)
                        << "pixel " << i << " channel " << k;
                }
        }
    }
}

// The light pre-pass's built-in shaders on Mesa: both load and run on the
// GL ES device, and the depth-normals combine writes, per pixel, what a CPU
// model of the depth-normals encoding gives for the same depth and normals.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
constexpr int kSize = 16;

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
    Shader* Load(const char* file)
    {
        auto* shader = New<Shader>();
        shader->SetScript(ReadFile(std::string(VORNA_CAMERA_BUILTINS) + "/" + file));
        return shader;
    }
    Texture2D* MakeTexture(const std::vector<ColorRGBAf>& colors)
    {
        auto* texture = New<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(kSize, kSize, kTexFormatRGBA32, 0, 1));
        texture->SetPixels(0, 0, kSize, kSize, int(colors.size()), colors.data(), 0, 0);
        texture->Apply(false, false);
        texture->SetFilterMode(kTexFilterPoint);
        return texture;
    }

    LogCapture m_Log;  // the device prints its capabilities
    GlTestTarget m_Target;
};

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
            const float raw = Byte(0.05f + 0.9f * float(x) / float(kSize - 1));
            depth.emplace_back(raw, 0.0f, 0.0f, 1.0f);
            const float a = (float(x) / (kSize - 1) - 0.5f) * 1.6f, b = (float(y) / (kSize - 1) - 0.5f) * 1.6f;
            const float n[3] = {std::sin(a), std::sin(b), -std::sqrt(std::max(0.05f, 1 - std::sin(a) * std::sin(a) -
                                                                                      std::sin(b) * std::sin(b)))};
            normals.emplace_back(Byte(n[0] * 0.5f + 0.5f), Byte(n[1] * 0.5f + 0.5f), Byte(n[2] * 0.5f + 0.5f), 1.0f);
        }
    Pennaform::PropertySheet* global = GetGlobalPropertySheet();
    ASSERT_NE(global, nullptr);
    global->SetTexture(FastPropertyName("_CameraDepthTexture"), MakeTexture(depth));
    global->SetTexture(FastPropertyName("_CameraNormalsTexture"), MakeTexture(normals));

    // A camera turned 30 degrees about y, near 0.3 and far 100.
    const float nearPlane = 0.3f, farPlane = 100.0f;
    const float zx = 1.0f - farPlane / nearPlane, zy = farPlane / nearPlane;
    const float angle = 30.0f * float(M_PI) / 180.0f;
    Matrix4x4f worldToCamera;
    worldToCamera.SetIdentity();
    // Rows of the inverse rotation about y.
    worldToCamera.Get(0, 0) = std::cos(angle);
    worldToCamera.Get(0, 2) = -std::sin(angle);
    worldToCamera.Get(2, 0) = std::sin(angle);
    worldToCamera.Get(2, 2) = std::cos(angle);
    worldToCamera.Get(0, 3) = 4.0f;
    GfxDevice& device = *GetGfxDevice();
    int index = -1;
    ASSERT_TRUE(FindBuiltinVector("_ZBufferParams", index));
    device.GetBuiltinParamValues().SetVectorParam(index, Vector4f(zx, zy, zx / farPlane, zy / farPlane));
    ASSERT_TRUE(FindBuiltinMatrix("_WorldToCamera", index));
    device.GetBuiltinParamValues().SetMatrixParam(index, worldToCamera);

    Blit(nullptr, nullptr, combine, 0, true);
    std::vector<uint8_t> pixels(size_t(kSize * kSize * 4));
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    for (int i = 0; i < kSize * kSize; ++i)
    {
        const ColorRGBAf& c = normals[size_t(i)];
        double w[3] = {c.r * 2.0 - 1.0, c.g * 2.0 - 1.0, c.b * 2.0 - 1.0};
        // World to camera (z forward), then the view's z towards the eye.
        double v[3] = {std::cos(angle) * w[0] - std::sin(angle) * w[2], w[1],
                       -(std::sin(angle) * w[0] + std::cos(angle) * w[2])};
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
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

/*
 * Checks the numbers behind the screen-space shadow blur: the screen size factor, the eight tap
 * offsets, the fade parameters and who owns the textures. The fixture sets a current camera, and a
 * script mapper filled with built-in shaders read from disk decides whether the blur can run. Each
 * blur test takes a buffer from the temporary pool, hands it over, then reads the outcome from the
 * last offsets, the global property sheet and the pool's taken count.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Runtime/Camera/ShadowBlur.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

namespace
{
// A file that fails to open gives an empty string, not an error.
std::string ReadBuiltin(const std::string& name)
{
    std::ifstream in(std::string(VORNA_BUILTIN_SHADERS) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
constexpr float kTaps[8][2] = {
    {-0.957152f, -0.387798f}, {-0.799006f, 0.953368f},  {0.940856f, 0.726248f}, {0.59923f, -0.8810998f},
    {-0.288248f, -0.8555254f}, {0.038728f, 0.890072f}, {0.9541f, -0.130284f},  {-0.455428f, 0.317178f},
};
}  // namespace

TEST(ShadowBlurScreenFactorTest, TheScreenAreaAgainst640x480HeldToOneAndTwo)
{
    struct Case
    {
        float width, height, factor;
    };
    // 1024x768 has 2.56 times the area of 640x480 and is held to 2, 320x240 has a quarter and is
    // raised to 1, and 800x600 gives 480000 / 307200 = 1.5625 untouched.
    for (const Case& c : {Case{1024, 768, 2.0f}, Case{320, 240, 1.0f}, Case{640, 480, 1.0f}, Case{800, 600, 1.5625f}})
        EXPECT_FLOAT_EQ(GetShadowBlurScreenFactor(c.width, c.height), c.factor) << c.width << "x" << c.height;
}

class ShadowBlurTest : public RenderLoopTest
{
protected:
    void ConfigureCaps(GraphicsCaps& caps) override { caps.noSoftShadows = false; }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked for here.
        if (HasFatalFailure())
            return;
        m_Camera = MakeCamera("eye");
        GetRenderManager().SetCurrentCamera(m_Camera);
    }
    // The ASSERTs return from this helper alone, before the mapper is installed, so the caller
    // looks the shader up again itself.
    void InstallBlurShaders(bool rotated)
    {
        auto* mapper = New<ScriptMapper>();
        Shader* plain = NewShader(ReadBuiltin("Shadow-ScreenBlur.shader"));
        ASSERT_EQ(plain->GetShaderName(), "Hidden/Shadow-ScreenBlur");
        mapper->AddShader(plain, plain->GetShaderName());
        if (rotated)
        {
            Shader* turned = NewShader(ReadBuiltin("Shadow-ScreenBlurRotated.shader"));
            ASSERT_EQ(turned->GetShaderName(), "Hidden/Shadow-ScreenBlurRotated");
            mapper->AddShader(turned, turned->GetShaderName());
        }
        SetManagerByIndex(kScriptMapperSlot, mapper);
    }
    // No expected value is negative, so -1 shows that the vector was never set.
    static Vector4f BlurParams()
    {
        const Vector4f* value = GetGlobalPropertySheet()->FindVector(FastPropertyName("vorna_ShadowBlurParams"));
        return value ? *value : Vector4f(-1, -1, -1, -1);
    }
    Camera* m_Camera = nullptr;
};

TEST_F(ShadowBlurTest, TheTapsSpreadBySoftnessTexelsTimesTheScreenFactor)
{
    struct Case
    {
        bool rotated;
        float windowWidth, windowHeight;
        // Softness 4 times the screen factor, with a further 0.8 for the rotated shader: 8 for the
        // plain case, then 6.4 and 3.2.
        float scale;  // texels per tap unit
    };
    const Case cases[] = {
        {true, 1024, 768, 4.0f * 0.8f * 2.0f},
        {true, 320, 240, 4.0f * 0.8f},
    };
    // The blur materials live on once made, so the plain shader's case
    // comes first: the rotated one is not known yet.
    const Case plainCase{false, 1024, 768, 4.0f * 2.0f};
    for (const Case& c : {plainCase, cases[0], cases[1]})
    {
        InstallBlurShaders(c.rotated);
        GetRenderManager().SetWindowRect(Rectf(0, 0, c.windowWidth, c.windowHeight));
        RenderTexture* input = GetTempRenderTexturePool().GetTempBuffer(64, 32, 0, kRTFormatARGB32);
        ASSERT_NE(input, nullptr);
        ASSERT_NE(GetScriptMapper()->FindShader("Hidden/Shadow-ScreenBlur"), nullptr);
        // The input passes to the blur, which returns it to the pool; the caller releases only the
        // output.
        RenderTexture* output = BlurScreenShadowMap(input, 2, 100.0f, 4.0f, 0.5f);
        ASSERT_NE(output, nullptr);
        EXPECT_NE(output, input);
        EXPECT_EQ(output->GetWidth(), int(c.windowWidth)) << "the camera's pixel size";
        float offsets[8][2];
        GetLastShadowBlurOffsets(offsets);
        for (int k = 0; k < 8; ++k)
        {
            // Offsets are in the input's texture space, so x divides by 64 and y by 32: the plain
            // first tap is -0.957152 * 8 / 64 = -0.1196.
            EXPECT_NEAR(offsets[k][0], kTaps[k][0] * c.scale / 64.0f, 1e-6f) << k;
            EXPECT_NEAR(offsets[k][1], kTaps[k][1] * c.scale / 32.0f, 1e-6f) << k;
        }
        EXPECT_EQ(BlurParams(), Vector4f(0.2f / 100.0f, 4.0f * 0.5f / 100.0f, 0, 0));
        GetTempRenderTexturePool().ReleaseTempBuffer(output);
    }
    EXPECT_EQ(GetTempRenderTexturePool().GetTakenCount(), 0u) << "the input went back to the pool";

    RenderTexture* input = GetTempRenderTexturePool().GetTempBuffer(64, 32, 0, kRTFormatARGB32);
    GetTempRenderTexturePool().ReleaseTempBuffer(BlurScreenShadowMap(input, 2, 50.0f, 4.0f, 0.0f));
    EXPECT_EQ(BlurParams(), Vector4f(0.2f / 50.0f, 0.0f, 0, 0)) << "fade 0";
}

TEST_F(ShadowBlurTest, WithoutTheBlurShadersTheInputComesBack)
{
    SetManagerByIndex(kScriptMapperSlot, New<ScriptMapper>());
    RenderTexture* input = GetTempRenderTexturePool().GetTempBuffer(64, 32, 0, kRTFormatARGB32);
    ASSERT_NE(input, nullptr);
    // Getting the same pointer back means the buffer is still the caller's, to be released once.
    EXPECT_EQ(BlurScreenShadowMap(input, 2, 100.0f, 4.0f, 1.0f), input);
    GetTempRenderTexturePool().ReleaseTempBuffer(input);
}

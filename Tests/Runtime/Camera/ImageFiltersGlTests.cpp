// Image filters and blits on Mesa: the bytes of a 16 x 16 framebuffer read
// back after a camera's filter chain, and after the shell's copy of its
// lower-resolution target.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <array>
#include <fstream>
#include <sstream>
#include <vector>

#include "Classes/Vorna/BlitToScreen.h"
#include "Classes/Vorna/PipelineBlitCopy.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Draws through the real GLES 2.0 device into a small framebuffer and compares the bytes read
// back, which shows errors in flipping, filtering or rounding that recorded calls can't. The
// fixture makes the GL context first, builds the camera world and device on it, then loads the
// shaders the copies need; teardown runs the other way round. One test sends a cleared colour
// through one and then two inverting filters, the other copies a patterned texture to the screen
// at equal size.
constexpr int kSize = 16;
using Rgba = std::array<int, 4>;

// Reads whichever framebuffer is bound at the time, so callers must have the target bound. Rows
// are 64 bytes, a multiple of GL's default pack alignment of 4, so there is no padding.
std::vector<uint8_t> ReadFramebuffer()
{
    std::vector<uint8_t> pixels(size_t(kSize * kSize * 4));
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A filter callback receives just its component and two textures, so its material and run count
// have to live outside it.
Vorna::Material* s_FilterMaterial = nullptr;
int s_FilterRuns = 0;

void InvertFilter(Vorna::Component*, RenderTexture* source, RenderTexture* destination)
{
    ++s_FilterRuns;
    Blit(source, destination, s_FilterMaterial, 0, true);
}

class ImageFiltersGl : public CameraTest
{
protected:
    void SetUp() override
    {
        // The context must be current before the device is created on it. A fatal assertion inside
        // Create leaves Create alone, hence the check that follows.
        m_Target.Create(kSize);
        if (HasFatalFailure())
            return;
        CameraTest::SetUp();
        if (HasFatalFailure())
            return;
        GetCameraPipelineHooks() = {};
        GetRenderManager().SetWindowRect(Rectf(0, 0, kSize, kSize));
        auto* mapper = New<ScriptMapper>();
        for (const std::string& path : {std::string(VORNA_BUILTIN_SHADERS) + "/Internal-BlitCopy.shader",
                                        std::string(VORNA_SHADER_FIXTURES) + "/InvertFilter.shader"})
        {
            auto* shader = New<Shader>();
            shader->SetScript(ReadFile(path));
            ASSERT_TRUE(shader->IsSupported()) << path;
            mapper->AddShader(shader, shader->GetShaderName());
        }
        SetManagerByIndex(kScriptMapperSlot, mapper);
        s_FilterMaterial = New<Vorna::Material>();
        s_FilterMaterial->SetShader(mapper->FindShader("Test/InvertFilter"));
        s_FilterRuns = 0;
    }
    void TearDown() override
    {
        // Pool textures are destroyed while the device and its context still exist; the context
        // goes last.
        UninstallPipelineBlitCopy();
        GetTempRenderTexturePool().DestroyAll();
        s_FilterMaterial = nullptr;
        CameraTest::TearDown();
        m_Target.Destroy();
    }
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override
    {
        std::unique_ptr<GfxDevice> inner = CreateGfxDeviceGLES20();
        return inner ? std::make_unique<RecordingGfxDevice>(std::move(inner)) : nullptr;
    }

    LogCapture m_Log;  // the device prints its capabilities
    GlTestTarget m_Target;
};
}  // namespace

TEST_F(ImageFiltersGl, AnInvertFilterGivesExactlyTheInvertedBytesAndTwoGiveThemBack)
{
    Camera* camera = MakeCamera("eye");
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f));
    camera->AddImageFilter({camera, &InvertFilter, false, false});
    GetRenderManager().RenderCameras();
    ASSERT_EQ(s_FilterRuns, 1);
    std::vector<uint8_t> pixels = ReadFramebuffer();
    // The background as bytes: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153. One inversion gives
    // 204, 153, 102 and, for alpha, 0.
    const uint8_t cleared[4] = {51, 102, 153, 255};
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 255 - cleared[i % 4]) << "byte " << i;

    // A second filter inverts back through the chain's temporary texture.
    camera->AddImageFilter({camera, &InvertFilter, false, false});
    // Wipes the first frame's result, so the second comparison can't be met by old pixels.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    GetRenderManager().RenderCameras();
    // One run from the first frame and two from the second; the same component and callback may be
    // listed twice.
    EXPECT_EQ(s_FilterRuns, 3);
    pixels = ReadFramebuffer();
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], cleared[i % 4]) << "byte " << i;
    EXPECT_EQ(GetTempRenderTexturePool().GetTakenCount(), 0u);
}

TEST_F(ImageFiltersGl, TheShellsLowerResolutionBlitCopiesTheTextureThroughBlitCopy)
{
    InstallPipelineBlitCopy();
    // Every texel its own bytes; a copy that is off by a texel, flipped or
    // filtered shows.
    std::vector<uint8_t> texels(size_t(kSize * kSize * 4));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            uint8_t* t = &texels[size_t((y * kSize + x) * 4)];
            // Red encodes the column and green the row, in steps of 16 up to 240, so no two texels
            // are equal.
            t[0] = uint8_t(x * 16);
            t[1] = uint8_t(y * 16);
            t[2] = uint8_t((x * 7 + y * 3) & 0xFF);
            t[3] = 255;
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // With GL's default minifying filter a texture that has just level 0 is incomplete and would
    // sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The raw GL calls above changed bindings without the device knowing, so its cached state has
    // to be dropped.
    GetGfxDevice()->InvalidateState();

    glBindFramebuffer(GL_FRAMEBUFFER, m_Target.framebuffer);
    VornaBlitTextureToScreen(texture, kSize, kSize, kSize, kSize);
    // Bound again because the read takes the current framebuffer, whatever the blit left bound.
    glBindFramebuffer(GL_FRAMEBUFFER, m_Target.framebuffer);
    EXPECT_EQ(ReadFramebuffer(), texels);
    glDeleteTextures(1, &texture);
}

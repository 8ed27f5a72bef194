// Camera clears on Mesa: the pixels of a 16 x 16 framebuffer read back.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <array>
#include <memory>
#include <string>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
constexpr int kSize = 16;
using Rgba = std::array<int, 4>;

// Coordinates count from the bottom left corner, as OpenGL has them. The buffer starts at zero, so
// a read that fails gives transparent black.
Rgba ReadPixel(int x, int y)
{
    uint8_t pixel[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return Rgba{pixel[0], pixel[1], pixel[2], pixel[3]};
}

class CameraClearGl : public CameraTest
{
protected:
    void SetUp() override
    {
        // The target is made before the base set-up and destroyed after the base tear-down, so it
        // is there for as long as the device is.
        m_Target.Create(kSize);
        // A fatal failure inside a called function does not leave this one, so it is asked for
        // after each step.
        if (HasFatalFailure())
            return;
        CameraTest::SetUp();
        if (HasFatalFailure())
            return;
        GetCameraPipelineHooks() = {};
        GetRenderManager().SetWindowRect(Rectf(0, 0, kSize, kSize));
    }
    void TearDown() override
    {
        CameraTest::TearDown();
        m_Target.Destroy();
    }
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override
    {
        std::unique_ptr<GfxDevice> inner = CreateGfxDeviceGLES20();
        // Without an inner device the result is null, not a recorder wrapped round nothing.
        return inner ? std::make_unique<RecordingGfxDevice>(std::move(inner)) : nullptr;
    }
    /// Clears the whole framebuffer to black without the camera.
    void Blank()
    {
        // The scissor box also limits glClear, so with the test left on a part of the old picture
        // would stay.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    /// One frame of the render manager (no render loop: each camera clears).
    void Frame() { GetRenderManager().RenderCameras(); }

    LogCapture m_Log;  // the device prints its capabilities
    GlTestTarget m_Target;
};
}  // namespace

TEST_F(CameraClearGl, ASolidColourCameraClearsItsViewportAndLeavesTheScissorOff)
{
    Camera* camera = MakeCamera("eye");
    camera->SetClearFlags(kCameraClearSolidColor);
    // In bytes this is 0.2, 0.4 and 0.6 of 255, which is 51, 102 and 153.
    camera->SetBackgroundColor(ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f));
    Blank();
    Frame();
    // Steps of 5 visit 0, 5, 10 and 15, so the outermost rows and columns are among the samples.
    for (int y = 0; y < kSize; y += 5)
        for (int x = 0; x < kSize; x += 5)
            EXPECT_EQ(ReadPixel(x, y), (Rgba{51, 102, 153, 255})) << x << ", " << y;
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    // The right half only.
    Blank();
    // Half of 16 is 8, so columns 8 to 15 are cleared. Column 7 is the last that must stay blank.
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
    Frame();
    EXPECT_EQ(ReadPixel(7, 8), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(ReadPixel(0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(ReadPixel(8, 8), (Rgba{51, 102, 153, 255}));
    EXPECT_EQ(ReadPixel(15, 15), (Rgba{51, 102, 153, 255}));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(CameraClearGl, TheGLESDeviceCountsRowsFromTheBottomSoRectsStayAsTheyAre)
{
    EXPECT_TRUE(GetGfxDevice()->IsViewportOriginBottomLeft());
    // The rectangle lies off centre, so a flip would nearly always change its y of 20.
    PixelRect rect{10, 20, 30, 40};
    FlipRectForDevice(*GetGfxDevice(), rect);
    EXPECT_EQ(rect, (PixelRect{10, 20, 30, 40}));
}

TEST_F(CameraClearGl, DepthOnlyWithColourOnlyAndNothingLeaveThePixels)
{
    Camera* camera = MakeCamera("eye");
    // White, so a colour clear made by mistake turns the blank pixels from 0 to 255.
    camera->SetBackgroundColor(ColorRGBAf(1, 1, 1, 1));
    Blank();
    camera->SetClearFlags(kCameraClearDepthOnly);
    camera->Clear(true);
    EXPECT_EQ(ReadPixel(4, 4), (Rgba{0, 0, 0, 0}));
    camera->SetClearFlags(kCameraClearNothing);
    Frame();
    EXPECT_EQ(ReadPixel(4, 4), (Rgba{0, 0, 0, 0}));
}

TEST_F(CameraClearGl, InLinearSpaceTheBackgroundIsConvertedButNotItsAlpha)
{
    Camera* camera = MakeCamera("eye");
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
    OverrideActiveColorSpace(1);
    Blank();
    Frame();
    // The override outlasts the camera, so it is taken back right after the frame, before any
    // check.
    OverrideActiveColorSpace(kNoColorSpaceOverride);
    const Rgba pixel = ReadPixel(3, 3);
    // 0.214 of 255 is 54.6; alpha 0.5 is 127.5.
    EXPECT_NEAR(pixel[0], 55, 1);
    EXPECT_EQ(pixel[0], pixel[1]);
    EXPECT_EQ(pixel[1], pixel[2]);
    EXPECT_NEAR(pixel[3], 128, 1);
}

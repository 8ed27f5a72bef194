/*
 * Checks that a queued screenshot is taken from the frame the engine rendered and not from what
 * ends up on the screen. The test paints the surface's own render target in a known colour, queues
 * a capture and runs the step that prepares the surface for presentation. That step takes the
 * capture and then blits, and here the blit only clears the screen, so the two possible sources
 * hold different pixels. The written PNG is decoded and compared with the painted colour.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <png.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Classes/Vorna/GLView.h"
#include "Classes/Vorna/GlesHelper.h"
#include "Classes/Vorna/ShellGfxEntries.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Textures/ScreenshotImageWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

// A script's screenshot taken by the shell's presentation of the main
// display: from the frame the engine rendered, before the frame is copied to
// the screen and presented.

namespace
{
// The screen and render sizes differ on purpose: the size of the PNG, 4 or 8, tells which
// framebuffer was read.
constexpr uint32_t kScreenW = 8;
constexpr uint32_t kScreenH = 8;
constexpr int kRenderSize = 4;

// Answers each folder query with the same directory, so the relative screenshot name resolves
// inside the scratch folder.
class DocumentsProvider final : public ApplicationFolderProvider
{
public:
    explicit DocumentsProvider(std::string documents) : m_Documents(std::move(documents)) {}
    std::string GetBundlePath() override { return m_Documents; }
    std::string GetDocumentsDirectory() override { return m_Documents; }
    std::string GetLibraryDirectory() override { return m_Documents; }
    std::string GetCachesDirectory() override { return m_Documents; }

private:
    std::string m_Documents;
};

// Only the window rect matters to a capture at 1x.
class WindowOnlyRenderer final : public ScreenshotRenderer
{
public:
    // The captured area: the whole 4 x 4 render target, not the 8 x 8 screen.
    Rectf GetWindowRect() override { return Rectf(0, 0, float(kRenderSize), float(kRenderSize)); }
    // With no cameras listed, the camera overrides below only have to exist to satisfy the
    // interface.
    void GetCameras(std::vector<int>& outCameras) override { outCameras.clear(); }
    bool IsCameraAlive(int) override { return false; }
    Rectf GetNormalizedViewportRect(int) override { return Rectf(); }
    void SetNormalizedViewportRect(int, const Rectf&) override {}
    void ResetProjectionMatrix(int) override {}
    Rectf GetPixelViewportRect(int) override { return Rectf(); }
    bool IsOrthographic(int) override { return false; }
    void GetProjectionMatrix(int, Matrix4x4f&) override {}
    void SetProjectionMatrix(int, const Matrix4x4f&) override {}
    void RenderCameras() override {}
    void RepaintGUI() override {}
};

// The file decoded to RGBA by libpng, its rows from the top down.
bool ReadPNG(const std::string& path, int& outWidth, int& outHeight, std::vector<uint8_t>& outPixels,
             bool& outHadAlpha)
{
    png_image image{};
    // libpng's simplified API rejects an image whose version is not set before reading begins.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The flag has to be read here, because the next line replaces the file's format with the one
    // wanted for decoding.
    outHadAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    // The size depends on the format chosen above: 4 x 4 pixels of 4 bytes need 64 bytes.
    outPixels.resize(PNG_IMAGE_SIZE(image));
    outWidth = int(image.width);
    outHeight = int(image.height);
    // A row stride of 0 lets libpng use the tightly packed one, top row first. A file without
    // alpha decodes with alpha 255.
    return png_image_finish_read(&image, nullptr, outPixels.data(), 0, nullptr) != 0;
}
}  // namespace

TEST(ScreenshotPresentationGl, TakesTheRenderedFrameBeforeTheBlitToTheScreen)
{
    ScratchFolder scratch;
    DocumentsProvider provider(scratch.Path());
    // The provider is a local object, so the previous one is kept and put back before the test
    // returns.
    ApplicationFolderProvider* previousProvider = SetApplicationFolderProvider(&provider);
    WindowOnlyRenderer renderer;
    InstallScreenshotRenderer(&renderer);
    InstallScreenshotImageWriter();

    HostGLContext::ClearCurrent();
    std::unique_ptr<EAGLContext> context = CreateEAGLContext(nullptr);
    ASSERT_NE(context, nullptr);
    {
        LogCapture quiet;  // the device prints the GL's texts as it reads them
        HostGLContextScope scope(*context);
        SetGfxDevice(GfxDeviceNull::CreateOverCurrentGLContext());
    }
    QueryGLESExtensions();
    EAGLLayer layer;
    layer.SetPixelSize(kScreenW, kScreenH);
    VornaRenderingSurface surface;
    // The surface refers to a layer and a context owned by the test, so both have to outlive
    // DestroySurface below.
    surface.layer = &layer;
    surface.context = context.get();
    surface.allowScreenshot = true;

    // The engine renders 4 x 4 into its own target; without a blit material
    // the copy to the 8 x 8 screen only clears it.
    RenderingSurfaceParams params;
    params.renderW = kRenderSize;
    params.renderH = kRenderSize;
    params.use32bitColor = true;
    ASSERT_TRUE(RecreateSurface(surface, params, kScreenW, kScreenH));
    // A nonzero name confirms that the surface has a target of its own; with 0 the paint below
    // would go to the default framebuffer.
    ASSERT_NE(surface.targetFB, 0u);
    {
        HostGLContextScope scope(*context);
        glBindFramebuffer(GL_FRAMEBUFFER, surface.targetFB);
        // Multiples of 1/255 come back as exactly 10, 200 and 30 from 8-bit channels, and three
        // different values would reveal swapped channels.
        glClearColor(10 / 255.0f, 200 / 255.0f, 30 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Starts after the setup, so only messages from the capture and the presentation can make it
    // non-empty.
    LogCapture log;
    // Queueing only records the request; the capture happens inside PrepareSurfaceForPresent,
    // which also clears the request.
    QueueScreenshot("presented.png", 0);
    PrepareSurfaceForPresent(surface, context.get());
    EXPECT_FALSE(IsScreenshotRequested());
    // The file is complete only once the writer has finished, so this wait has to come before
    // ReadPNG.
    WaitForScreenshotWriter();
    EXPECT_TRUE(log.Entries().empty());

    std::vector<uint8_t> screen;
    ASSERT_TRUE(layer.ReadPixels(screen));
    // The cleared pixel proves that the blit did run; without it, a capture taken after the blit
    // could not be told from one taken before.
    EXPECT_EQ(std::vector<uint8_t>(screen.begin(), screen.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}))
        << "the screen holds the blit's clear";

    int width = 0;
    int height = 0;
    // Starts as true so that the expectation below holds only if ReadPNG really stored false.
    bool hadAlpha = true;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPNG(scratch.Join("presented.png"), width, height, pixels, hadAlpha));
    EXPECT_EQ(width, kRenderSize);
    EXPECT_EQ(height, kRenderSize);
    EXPECT_FALSE(hadAlpha);
    for (size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_EQ(std::vector<uint8_t>(pixels.begin() + ptrdiff_t(i), pixels.begin() + ptrdiff_t(i) + 4),
                  (std::vector<uint8_t>{10, 200, 30, 255}))
            << "pixel " << i / 4 << " comes from the rendered target";

    // The surface goes first, while its context and the device still exist. The remaining calls
    // put back process-wide state that other tests in this program share.
    DestroySurface(surface);
    DestroyGfxDevice();
    HostGLContext::ClearCurrent();
    ResetGlesExtensionFunctions();
    GetGlesExtensions() = GlesExtensionFlags();
    ClearDefaultFramebufferName();
    SetScreenshotImageWriter(nullptr);
    InstallScreenshotRenderer(nullptr);
    SetApplicationFolderProvider(previousProvider);
}

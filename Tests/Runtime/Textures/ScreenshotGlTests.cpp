#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Textures/ScreenshotImageWriter.h"
#include "Tests/Runtime/Textures/PNGTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

// Screenshots end to end: a Null device over a real GL context reads the
// pixels, the image library's writer stores them, and libpng and pngcheck
// judge the file.

namespace
{
using Rgb = std::vector<uint8_t>;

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

// The colour a camera clears to for tile (column, row).
Rgb TileColour(int column, int row)
{
    return {uint8_t(40 + 80 * column), uint8_t(40 + 80 * row), 200};
}

void ClearTo(const Rgb& colour)
{
    glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// A render manager with one perspective camera over the whole window, which
// "renders" by clearing the bound framebuffer to the colour of the tile its
// projection offset selects.
class ClearingRenderer final : public ScreenshotRenderer
{
public:
    ClearingRenderer(int width, int height, int superSize) : m_Width(width), m_Height(height), m_SuperSize(superSize)
    {
        m_Base.SetPerspective(60.0f, float(width) / float(height), 0.3f, 100.0f);
        m_Projection = m_Base;
    }

    Rectf GetWindowRect() override { return Rectf(0, 0, float(m_Width), float(m_Height)); }
    void GetCameras(std::vector<int>& outCameras) override { outCameras = {kCamera}; }
    bool IsCameraAlive(int camera) override { return camera == kCamera; }
    Rectf GetNormalizedViewportRect(int) override { return m_Viewport; }
    void SetNormalizedViewportRect(int, const Rectf& rect) override { m_Viewport = rect; }
    void ResetProjectionMatrix(int) override
    {
        m_Projection = m_Base;
        implicitProjection = true;
    }
    Rectf GetPixelViewportRect(int) override { return GetWindowRect(); }
    bool IsOrthographic(int) override { return false; }
    void GetProjectionMatrix(int, Matrix4x4f& outMatrix) override { outMatrix = m_Projection; }
    void SetProjectionMatrix(int, const Matrix4x4f& matrix) override
    {
        m_Projection = matrix;
        implicitProjection = false;
    }
    void RenderCameras() override
    {
        const float fractionX = (m_Projection[8] - m_Base[8]) * float(m_Width) * 0.5f + 0.5f;
        const float fractionY = (m_Projection[9] - m_Base[9]) * float(m_Height) * 0.5f + 0.5f;
        ClearTo(TileColour(int(std::lround(fractionX * float(m_SuperSize))),
                           int(std::lround(fractionY * float(m_SuperSize)))));
    }
    void RepaintGUI() override {}

    bool implicitProjection = true;

private:
    static constexpr int kCamera = 7;
    int m_Width;
    int m_Height;
    int m_SuperSize;
    Rectf m_Viewport{0, 0, 1, 1};
    Matrix4x4f m_Base;
    Matrix4x4f m_Projection;
};

// A current context with a Null device over it, and a colour framebuffer of
// the test's size bound as the frame's final buffer.
class ScreenshotGl : public testing::Test
{
protected:
    void SetUp() override
    {
        m_PreviousProvider = SetApplicationFolderProvider(&m_Provider);
        HostGLContext::ClearCurrent();
        std::string error;
        m_Context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
        ASSERT_NE(m_Context, nullptr) << error;
        ASSERT_TRUE(m_Context->MakeCurrent(&error)) << error;
        {
            LogCapture quiet;  // the device prints the GL's texts as it reads them
            SetGfxDevice(GfxDeviceNull::CreateOverCurrentGLContext());
        }
        InstallScreenshotImageWriter();
    }
    void TearDown() override
    {
        ResetScreenshotsForTests();
        InstallScreenshotRenderer(nullptr);
        SetScreenshotImageWriter(nullptr);
        if (m_Framebuffer != 0)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &m_Framebuffer);
            glDeleteTextures(1, &m_Texture);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        DestroyGfxDevice();
        HostGLContext::ClearCurrent();
        SetApplicationFolderProvider(m_PreviousProvider);
    }

    void BindFramebuffer(int width, int height)
    {
        glGenTextures(1, &m_Texture);
        glBindTexture(GL_TEXTURE_2D, m_Texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &m_Framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Texture, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, width, height);
    }

    // Takes the request now and waits for its file.
    static void Present()
    {
        CaptureScreenshotIfRequested();
        WaitForScreenshotWriter();
    }

    ScratchFolder m_Scratch;
    DocumentsProvider m_Provider{m_Scratch.Path()};
    ApplicationFolderProvider* m_PreviousProvider = nullptr;
    std::unique_ptr<HostGLContext> m_Context;
    GLuint m_Framebuffer = 0;
    GLuint m_Texture = 0;
};
}  // namespace

TEST_F(ScreenshotGl, FrameIsStoredAsAnOpaqueRgbPngTopRowFirst)
{
    // 4 x 3: bottom row red, top row blue, the rest green, alpha 0 everywhere
    // (the screen's alpha must not reach the file).
    BindFramebuffer(4, 3);
    glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 1);
    glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 2, 4, 1);
    glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ClearingRenderer renderer(4, 3, 1);
    InstallScreenshotRenderer(&renderer);

    LogCapture log;
    QueueScreenshot("/frame.png", 0);
    Present();
    EXPECT_TRUE(log.Entries().empty());

    const std::string path = m_Scratch.Join("frame.png");
    EXPECT_TRUE(PassesPngcheck(path));
    StoredPNG png;
    ASSERT_TRUE(ReadStoredPNGFile(path, png));
    EXPECT_EQ(png.width, 4);
    EXPECT_EQ(png.height, 3);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colorType, 2) << "RGB without alpha";
    EXPECT_EQ(png.Pixel(3, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(png.Pixel(0, 1), (Rgb{0, 255, 0}));
    EXPECT_EQ(png.Pixel(2, 2), (Rgb{255, 0, 0}));
}

TEST_F(ScreenshotGl, DoubleSizeCaptureInterleavesTheTiles)
{
    constexpr int kWidth = 320;
    constexpr int kHeight = 480;
    BindFramebuffer(kWidth, kHeight);
    ClearingRenderer renderer(kWidth, kHeight, 2);
    InstallScreenshotRenderer(&renderer);

    QueueScreenshot("big.png", 2);
    Present();
    EXPECT_TRUE(renderer.implicitProjection) << "the camera is back on its own projection";

    const std::string path = m_Scratch.Join("big.png");
    EXPECT_TRUE(PassesPngcheck(path));
    StoredPNG png;
    ASSERT_TRUE(ReadStoredPNGFile(path, png));
    ASSERT_EQ(png.width, 2 * kWidth);
    ASSERT_EQ(png.height, 2 * kHeight);
    EXPECT_EQ(png.colorType, 2);
    // Image pixel (x, y) counts y from the bottom, as the screen does; the
    // file's last row is image row 0.
    auto imagePixel = [&](int x, int y) { return png.Pixel(x, png.height - 1 - y); };
    EXPECT_EQ(imagePixel(0, 0), TileColour(0, 0));
    EXPECT_EQ(imagePixel(1, 0), TileColour(1, 0)) << "from tile column 1";
    EXPECT_EQ(imagePixel(0, 1), TileColour(0, 1)) << "from tile row 1";
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x)
            ASSERT_EQ(imagePixel(x, y), TileColour(x % 2, y % 2)) << "pixel (" << x << ", " << y << ")";
}

TEST_F(ScreenshotGl, FailuresOfTheDeviceAndTheFolderAreLogged)
{
    BindFramebuffer(2, 2);
    ClearingRenderer renderer(2, 2, 1);
    InstallScreenshotRenderer(&renderer);

    // A folder that does not exist fails on the writer thread.
    {
        LogCapture log;
        QueueScreenshot("missing/shot.png", 0);
        Present();
        EXPECT_EQ(log.Count(kScreenshotStoreFailed), 1);
        EXPECT_EQ(log.Count(kScreenshotCaptureFailed), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(m_Scratch.Join("missing")));

    // A framebuffer without a colour buffer cannot be read.
    GLuint incomplete = 0;
    glGenFramebuffers(1, &incomplete);
    glBindFramebuffer(GL_FRAMEBUFFER, incomplete);
    {
        LogCapture log;
        QueueScreenshot("shot.png", 0);
        Present();
        EXPECT_EQ(log.Count(kScreenshotCaptureFailed), 1);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &incomplete);
    EXPECT_FALSE(std::filesystem::exists(m_Scratch.Join("shot.png")));
}

/*
 * Runs the Null device over a real OpenGL ES context and checks what it takes from GL: its
 * capabilities, pixels read back from the framebuffer, and waiting for rendering to finish. The
 * fixture makes a context current before each test, and the device has to be created after that
 * because it reads whatever context is current. The tests draw with direct GL calls and use the
 * device only to read back or wait. Some tests then drop the context, to show which answers
 * survive without it and which calls must refuse.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Rgba = std::array<uint8_t, 4>;
// Each channel is 0 or 255, which becomes exactly 0.0 or 1.0 in ClearRect, so pixels can be
// compared without a tolerance.
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

std::string GLText(GLenum name)
{
    // glGetString gives null on failure, and building a std::string from a null pointer is
    // undefined, so that case becomes an empty string.
    const GLubyte* text = glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

void ClearRect(int x, int y, int width, int height, const Rgba& color)
{
    // glClear ignores the viewport but respects the scissor box, which makes it a simple way to
    // fill a rectangle. The test is switched off again afterwards so that later clears are not cut
    // to this area.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearColor(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, color[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// Each test gets a current context and ends with nothing current and no
// device published.
class GfxDeviceNullGl : public testing::Test
{
protected:
    void SetUp() override
    {
        HostGLContext::ClearCurrent();
        std::string error;
        m_Context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
        ASSERT_NE(m_Context, nullptr) << error;
        ASSERT_TRUE(m_Context->MakeCurrent(&error)) << error;
    }
    void TearDown() override
    {
        // Comes before the context is cleared, so a published device is destroyed while GL can
        // still be reached. It also runs for tests that published none.
        DestroyGfxDevice();
        // TearDown runs even when an ASSERT in SetUp failed, so there may be no context. Tests
        // that dropped theirs skip the error check too, since glGetError means nothing without
        // one.
        if (m_Context != nullptr && m_Context->IsCurrent())
        {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        HostGLContext::ClearCurrent();
    }

    // Reading the capabilities prints them; the capture keeps the test
    // output readable and lets a test check the lines.
    LogCapture m_Log;
    std::unique_ptr<HostGLContext> m_Context;
};
}  // namespace

TEST_F(GfxDeviceNullGl, TakesItsCapabilitiesFromTheContext)
{
    auto device = GfxDeviceNull::CreateOverCurrentGLContext();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->UsesGL());
    const GraphicsCaps& caps = device->GetCaps();

    EXPECT_EQ(caps.rendererString, GLText(GL_RENDERER));
    // Ties this test to Mesa's software renderer: on another driver it fails here.
    EXPECT_EQ(caps.rendererString.rfind("llvmpipe", 0), 0u) << caps.rendererString;
    EXPECT_EQ(caps.vendorString, GLText(GL_VENDOR));
    EXPECT_EQ(caps.versionString, GLText(GL_VERSION));
    EXPECT_EQ(caps.fullVersionString, caps.versionString);
    EXPECT_EQ(caps.extensions, GLText(GL_EXTENSIONS));
    // Mesa reads "OpenGL ES 3.2 Mesa 22.3.6": the driver is what follows.
    const size_t mesa = caps.versionString.find("Mesa");
    // substr throws when given npos, so the test must stop here if the word is missing.
    ASSERT_NE(mesa, std::string::npos);
    // The word itself is kept: for the string above the result is "Mesa 22.3.6".
    EXPECT_EQ(caps.driverVersionString, caps.versionString.substr(mesa));

    GLint varyings = 0;
    glGetIntegerv(GL_MAX_VARYING_VECTORS, &varyings);
    EXPECT_GE(varyings, 8);  // the ES 2.0 minimum
    EXPECT_EQ(caps.maxVaryings, varyings);
    EXPECT_EQ(caps.videoMemoryMB, ComputeVideoMemoryMB(GetPhysicalMemoryMB()));

    // The flags against the host's own reading of the extension string.
    EXPECT_EQ(caps.npotRenderTextureSupport, HostGLHasExtension("GL_OES_texture_npot") ? kNPOTFull : kNPOTRestricted);
    EXPECT_EQ(caps.npotTextureSupport, caps.npotRenderTextureSupport);
    EXPECT_EQ(caps.hasNativeDepthTexture, HostGLHasExtension("GL_OES_depth_texture"));
    EXPECT_TRUE(caps.hasNativeDepthTexture);  // llvmpipe has depth textures
    EXPECT_EQ(caps.SupportsRenderTextureFormat(kRTFormatDepth), caps.hasNativeDepthTexture);
    EXPECT_EQ(caps.hasShadowSamplers, HostGLHasExtension("GL_EXT_shadow_samplers"));
    EXPECT_EQ(caps.SupportsRenderTextureFormat(kRTFormatShadowMap), caps.hasShadowSamplers);
    // Both extensions are required; either one alone leaves the flag off.
    EXPECT_EQ(caps.hasSRGB, HostGLHasExtension("GL_EXT_sRGB") && HostGLHasExtension("GL_NV_sRGB_formats"));
    EXPECT_TRUE(caps.SupportsRenderTextureFormat(kRTFormatARGB32));
    EXPECT_TRUE(caps.SupportsRenderTextureFormat(kRTFormatDefault));

    const std::string console = m_Log.ConsoleText();
    const std::string rendererLine = std::string("Renderer: ") + caps.rendererString + "\n";
    const std::string vendorLine = std::string("Vendor:   ") + caps.vendorString + "\n";
    const std::string versionLine = std::string("Version:  ") + caps.versionString + "\n";
    // Searching for the three lines joined together also checks their order and that nothing is
    // printed between them.
    EXPECT_NE(console.find(rendererLine + vendorLine + versionLine), std::string::npos) << console;
    EXPECT_NE(console.find("GL_OES_depth_texture"), std::string::npos);
}

TEST_F(GfxDeviceNullGl, PublishedCapsAnswerExtensionAndSRGBQueriesWithoutAContext)
{
    // Before a device, the current context answers.
    EXPECT_EQ(QueryGLExtension("GL_OES_depth_texture"), HostGLHasExtension("GL_OES_depth_texture"));
    // The comparison above would also pass if both sides said no, so this pins the answer to yes.
    EXPECT_TRUE(QueryGLExtension("GL_OES_depth_texture"));
    // A prefix of a real name, which a plain substring search would wrongly find. The trailing
    // space on the next line catches the same mistake, because the extension string separates
    // names with spaces.
    EXPECT_FALSE(QueryGLExtension("GL_OES_depth"));
    EXPECT_FALSE(QueryGLExtension("GL_OES_depth_texture "));

    SetGfxDevice(GfxDeviceNull::CreateOverCurrentGLContext());
    ASSERT_TRUE(IsGfxDevicePresent());
    // From here GL can't be asked, so the answers have to come from the published device's
    // capabilities.
    HostGLContext::ClearCurrent();
    EXPECT_TRUE(QueryGLExtension("GL_OES_depth_texture"));
    EXPECT_FALSE(QueryGLExtension("GL_OES_depth"));
    EXPECT_EQ(HasSRGBTextureSupport(), GetGraphicsCaps().hasSRGB);
    EXPECT_TRUE(HasGraphicsDevice());
}

TEST_F(GfxDeviceNullGl, CapturesARectRowsFromTheBottomUp)
{
    auto device = GfxDeviceNull::CreateOverCurrentGLContext();
    ASSERT_NE(device, nullptr);
    // Blue everywhere, red on rows 0 to 2, green on columns 0 and 1 above
    // them: the capture at (1, 1) then shows which way rows and columns run.
    ClearRect(0, 0, HostGLContext::kPbufferSize, HostGLContext::kPbufferSize, kBlue);
    ClearRect(0, 0, HostGLContext::kPbufferSize, 3, kRed);
    ClearRect(0, 3, 2, HostGLContext::kPbufferSize - 3, kGreen);

    constexpr int kX = 1, kY = 1, kWidth = 4, kHeight = 4;
    // 0xAB occurs in none of the three colours, so a pixel the capture left unwritten can't pass
    // as a match.
    std::vector<uint8_t> pixels(kWidth * kHeight * 4, 0xAB);
    ASSERT_TRUE(device->CaptureScreenshot(kX, kY, kWidth, kHeight, pixels.data()));
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column)
        {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            const int x = kX + column, y = kY + row;
            // Rows 0 and 1 are y 1 and 2, so red. Rows 2 and 3 are y 3 and 4: column 0 is x 1, so
            // green, and columns 1 to 3 are blue. A flipped capture would put red in the last
            // rows.
            const Rgba expected = y < 3 ? kRed : (x < 2 ? kGreen : kBlue);
            Rgba got;
            // Rows are packed without gaps, 4 bytes to a pixel: row 2, column 1 starts at byte (2
            // * 4 + 1) * 4 = 36.
            std::memcpy(got.data(), &pixels[size_t(row * kWidth + column) * 4], 4);
            EXPECT_EQ(got, expected);
        }
    EXPECT_EQ(device->GetCallCounts().captures, 1);
}

TEST_F(GfxDeviceNullGl, RefusesToCaptureWhatCannotBeRead)
{
    auto device = GfxDeviceNull::CreateOverCurrentGLContext();
    ASSERT_NE(device, nullptr);
    // 64 bytes are more than the 16 that a 2 x 2 capture needs, so the buffer's size is never the
    // reason for a refusal in those cases.
    std::vector<uint8_t> pixels(64, 0xAB);
    auto untouched = [&pixels] {
        return std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0xAB; });
    };

    struct Case
    {
        const char* name;
        int width;
        int height;
        bool nullBuffer;
    };
    // In the last case 0x10000 * 0x10000 * 4 is 2 to the power 34, whose low 32 bits are all zero.
    // A 32-bit byte count would look like an empty capture.
    const Case kCases[] = {
        {"empty width", 0, 2, false},
        {"negative height", 2, -1, false},
        {"null buffer", 2, 2, true},
        {"byte count overflows", 0x10000, 0x10000, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(device->CaptureScreenshot(0, 0, c.width, c.height, c.nullBuffer ? nullptr : pixels.data()));
        EXPECT_TRUE(untouched());
    }

    // A framebuffer without attachments is incomplete: nothing to read.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    EXPECT_FALSE(device->CaptureScreenshot(0, 0, 2, 2, pixels.data()));
    EXPECT_TRUE(untouched());
    // Back to the default framebuffer, so the next refusal can only come from the missing context.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);

    // No context current on this thread any more.
    HostGLContext::ClearCurrent();
    EXPECT_FALSE(device->CaptureScreenshot(0, 0, 2, 2, pixels.data()));
    EXPECT_TRUE(untouched());
    device->FinishRendering();  // without a context it has nothing to wait for
    // Refused captures are not counted, whatever the reason for the refusal.
    EXPECT_EQ(device->GetCallCounts().captures, 0);
}

TEST_F(GfxDeviceNullGl, FinishRenderingWaitsForTheContext)
{
    auto device = GfxDeviceNull::CreateOverCurrentGLContext();
    ASSERT_NE(device, nullptr);
    // Gives the context some work to finish before the wait.
    ClearRect(0, 0, 4, 4, kRed);
    device->FinishRendering();
    EXPECT_EQ(device->GetCallCounts().finishes, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The GL ES device's back buffer and the main display's surface: after each
// rebuild of the display's buffers the device's back-buffer records name the
// buffers that exist now, and the device's questions about the display are
// answered from it.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "Classes/Vorna/GLView.h"
#include "Classes/Vorna/GlesHelper.h"
#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/DisplaySurfaces.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Sets up a real GL ES device with an 8 x 8 layer and a display surface whose buffers are not yet
// built; the test builds them itself.
class BackBufferSurfacesGl : public testing::Test
{
protected:
    void SetUp() override
    {
        HostGLContext::ClearCurrent();
        m_Context = CreateEAGLContext(nullptr);
        ASSERT_NE(m_Context, nullptr);
        {
            LogCapture quiet;  // the device prints the GL's texts as it reads them
            // Creating the device makes GL calls, so the context has to be current for that step;
            // the scope ends with the block.
            HostGLContextScope scope(*m_Context);
            SetGfxDevice(CreateGfxDeviceGLES20());
        }
        ASSERT_NE(GetGfxDevice(), nullptr);
        QueryGLESExtensions();
        m_Layer.SetPixelSize(8, 8);
        m_Surface.layer = &m_Layer;
        // The surface borrows the layer and the context; the fixture owns both.
        m_Surface.context = m_Context.get();
        SetMainDisplaySurface(&m_Surface);
    }

    void TearDown() override
    {
        {
            // Deleting the buffers and the device needs the context current again. The surface
            // goes first, while the device still exists.
            HostGLContextScope scope(*m_Context);
            DestroySurface(m_Surface);
            SetMainDisplaySurface(nullptr);
            DestroyGfxDevice();
            // Reads the GL error flag last, so an error left by the test body or the teardown
            // fails the test.
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        // Default-constructed hooks replace the installed ones, so that none of them refers to
        // this fixture's surface later.
        InstallDisplaySurfaceHooks(DisplaySurfaceHooks());
        ClearDefaultFramebufferName();
        HostGLContext::ClearCurrent();
    }

    // Leaving width and height at 0 asks for no separate render size; the cases below then expect
    // the full 8 x 8.
    static RenderingSurfaceParams Params(bool color32, bool depth24, int width = 0, int height = 0)
    {
        RenderingSurfaceParams params;
        params.renderW = width;
        params.renderH = height;
        params.use32bitColor = color32;
        params.use24bitDepth = depth24;
        return params;
    }

    // Members are destroyed in reverse order, so the surface goes before the layer and context it
    // points to.
    std::unique_ptr<EAGLContext> m_Context;
    EAGLLayer m_Layer;
    VornaRenderingSurface m_Surface;
};
}  // namespace

TEST_F(BackBufferSurfacesGl, AfterEachRebuildTheBackBufferRecordsHoldTheDisplaysRenderbuffers)
{
    GfxDevice& device = *GetGfxDevice();
    RenderSurfaceGLES* color = device.GetBackBufferColorSurface();
    RenderSurfaceGLES* depth = device.GetBackBufferDepthSurface();
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    // No rebuild has happened yet, so the record exists but names no renderbuffer.
    EXPECT_EQ(color->renderBuffer, 0u);

    struct Case
    {
        const char* name;
        RenderingSurfaceParams params;
        int width, height;
    };
    // All cases run on the same surface, so each later one also tests replacing the buffers of the
    // one before.
    const Case kCases[] = {
        {"32-bit colour, 24-bit depth", Params(true, true), 8, 8},
        {"16-bit colour, 16-bit depth", Params(false, false), 8, 8},
        {"a lower-resolution target", Params(true, false, 4, 2), 4, 2},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RecreateSurface(m_Surface, c.params, 8, 8));
        // The same records, now naming the display's buffers.
        ASSERT_EQ(device.GetBackBufferColorSurface(), color);
        ASSERT_EQ(device.GetBackBufferDepthSurface(), depth);
        EXPECT_EQ(color->renderBuffer, m_Surface.vornaColorBuffer->renderBuffer);
        EXPECT_EQ(depth->renderBuffer, m_Surface.depthRB);
        EXPECT_NE(depth->renderBuffer, 0u);
        // With no separate target framebuffer, drawing goes directly to the system's buffer, so
        // the colour record must name that one.
        if (m_Surface.targetFB == 0)
            EXPECT_EQ(color->renderBuffer, m_Surface.systemColorRB);
        // The 4 x 2 case shows that the record follows the render size and not the 8 x 8 layer.
        EXPECT_EQ(color->width, c.width);
        EXPECT_EQ(color->height, c.height);
        EXPECT_EQ(color->backBuffer, 1);
        EXPECT_EQ(depth->backBuffer, 1);

        // The device asks the shell about the display.
        EXPECT_EQ(GetMainDisplayRenderSurface(), m_Surface.vornaColorBuffer);
        EXPECT_FALSE(IsMainDisplayMultisampled()) << "llvmpipe has no APPLE multisampling";
    }
}

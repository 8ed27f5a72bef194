/*
 * Runs an OpenGL ES 2.0 graphics device against a live GL context and checks creation, extension
 * lookup, the frame-start clear, screenshots, texture deletion, fixed-function stages and resource
 * recreation. Devices come from MakeDevice, in some tests with a GfxCapsOverride that changes the
 * renderer string, extension list or integer limits the device sees while the context keeps its
 * own. Results are read from two sides: the device's getters, and GL state, pixels or the calls
 * captured between Record and Recorded. Record therefore has to come directly before the calls
 * under test.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Tests/Runtime/GfxDevice/GLES/GfxDeviceGLES20Support.h"

namespace
{
using namespace GLESTest;

class GfxDeviceGLES20Gl : public DeviceFixture
{
protected:
    void TearDown() override
    {
        // Done here rather than in the test body so that a failed assertion cannot leave the
        // callback installed for later tests. It also runs after tests that never installed it.
        RemoveGpuResourceReloader(&CountReload);
        DeviceFixture::TearDown();
    }
    // Static because the reloader is a plain function pointer with no object to count on. The
    // value carries over between tests, so a test zeroes it before counting.
    static inline int s_Reloads = 0;
    static void CountReload() { ++s_Reloads; }
};
}  // namespace

TEST_F(GfxDeviceGLES20Gl, CreationPrintsTheRendererThenTheDeviceLine)
{
    // Drops whatever was logged before, since the whole console text is compared below.
    m_Log.Clear();
    GfxDeviceGLES20& device = MakeDevice();
    std::string expected = "Renderer: " + GLText(GL_RENDERER) + "\n" + "Vendor:   " + GLText(GL_VENDOR) + "\n" +
                           "Version:  " + GLText(GL_VERSION) + "\n";
    const std::string extensions = GLText(GL_EXTENSIONS);
    // The extension string is expected in pieces of at most 1023 characters, each on its own line:
    // 2500 characters give lines of 1023, 1023 and 454. An empty string adds no line.
    for (size_t at = 0; at < extensions.size(); at += 1023)
        expected += extensions.substr(at, 1023) + "\n";
    expected += "Creating OpenGLES2.0 graphics device\n";
    EXPECT_EQ(m_Log.ConsoleText(), expected);

    EXPECT_EQ(device.GetRendererKind(), kGfxRendererOpenGLES20);
    EXPECT_TRUE(device.NeverFlipsRenderTextures());
    EXPECT_FALSE(device.UsesHalfTexelOffset());
    EXPECT_FALSE(device.NeedsInvertedScreenY());
    EXPECT_TRUE(device.GetCaps().hasFixedFunction);
    EXPECT_TRUE(device.IsValidState());
    EXPECT_TRUE(device.HandleInvalidState());
    EXPECT_TRUE(device.IsFrameRenderable());
    EXPECT_EQ(device.CreateGpuSkinningInfo(), nullptr);
    EXPECT_EQ(device.GetDefaultRTFormat(), kRTFormatARGB32);
    EXPECT_EQ(device.GetDefaultHDRRTFormat(), kRTFormatARGBHalf);
    EXPECT_FALSE(device.GetSRGBWrite());

    // The state starts unknown and the fog block unset.
    EXPECT_EQ(device.GetRenderState().GetCache().colorWriteMask, -1);
    EXPECT_EQ(device.GetFogParams().mode, kFogUnknown);
    EXPECT_EQ(device.GetFogParams().density, -1.0f);

    // Depth techniques wait for the step after creation.
    EXPECT_FALSE(device.GetCaps().allowsDepthTechniques);
    device.FinishCaps();
    EXPECT_TRUE(device.GetCaps().allowsDepthTechniques);

    // Without a current context, creation returns null. The context is made current again before
    // the test ends because GL calls need one.
    HostGLContext::ClearCurrent();
    EXPECT_EQ(CreateGfxDeviceGLES20(), nullptr);
    ASSERT_TRUE(m_Context->MakeCurrent());
}

TEST_F(GfxDeviceGLES20Gl, ExtensionQueriesAnswerFromThePublishedDevicesList)
{
    GfxCapsOverride override;
    override.extensions = "GL_OES_depth24 GL_QCOM_alpha_test GL_EXT_sRGB_write_control";
    MakeDevice(&override);
    // Publishing moves the device out of m_Device, so from here it is ended through
    // DestroyGfxDevice, not through the fixture's pointer.
    SetGfxDevice(std::move(m_Device));
    ASSERT_TRUE(IsGfxDevicePresent());
    struct Case
    {
        const char* name;
        bool expected;
    };
    // Names must match a whole entry. GL_EXT_sRGB is only a prefix of a listed name, OES_depth24
    // only a suffix, and the name with a space appears word for word in the list yet spans two
    // entries.
    const Case kCases[] = {
        {"GL_QCOM_alpha_test", true},  // the device's list, not the context's
        {"GL_OES_depth24", true},
        {"GL_EXT_sRGB_write_control", true},
        {"GL_OES_texture_npot", false},  // the context has it; the device does not
        {"GL_OES_depth", false},
        {"GL_EXT_sRGB", false},
        {"OES_depth24", false},
        {"GL_OES_depth24 GL_QCOM_alpha_test", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(QueryGLExtension(c.name), c.expected) << (c.name != nullptr ? c.name : "(null)");
    // Unpublished, the calling thread's context answers.
    DestroyGfxDevice();
    // Both answers are the reverse of the ones given while the device was published.
    EXPECT_TRUE(QueryGLExtension("GL_OES_texture_npot"));
    EXPECT_FALSE(QueryGLExtension("GL_QCOM_alpha_test"));
}

TEST_F(GfxDeviceGLES20Gl, TileBasedGpusClearTheWholeBackBufferAtEveryFrameStart)
{
    struct Case
    {
        const char* renderer;
        bool clears;
    };
    const Case kCases[] = {
        {"Adreno (TM) 320", true},
        {"PowerVR SGX 543", true},
        {"Mali-400 MP", true},
        {"llvmpipe", false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.renderer);
        GfxCapsOverride override;
        override.rendererString = c.renderer;
        GfxDeviceGLES20& device = MakeDevice(&override);
        // Something else is bound and the state is all wrong for a clear.
        GLuint other = 0;
        glGenFramebuffers(1, &other);
        glBindFramebuffer(GL_FRAMEBUFFER, other);
        // Leaves a one-pixel rectangle behind. A clear still limited to it would miss pixel (7,
        // 7), which is why that corner is read as well as (0, 0).
        device.SetScissorRect(0, 0, 1, 1);
        device.DisableScissor();
        // With only red writable, a clear that kept this mask would leave green, blue and alpha at
        // their painted 128.
        device.SetBlendState(device.CreateBlendState([] {
            GfxBlendState red;
            red.renderTargetWriteMask = kColorWriteR;
            return red;
        }()),
                             0.0f);
        device.SetDepthState(device.CreateDepthState([] {
            GfxDepthState readOnly;
            readOnly.depthWrite = 0;
            return readOnly;
        }()));
        // Paints the back buffer grey with raw GL calls, which needs full write masks. Afterwards
        // the masks return to red only and no depth writes, in line with the states set through
        // the device.
        glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
        glClearDepthf(0.25f);
        glClearStencil(9);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_FALSE);
        // Leaves the wrong framebuffer bound, so BeginFrame has to bind the back buffer itself.
        glBindFramebuffer(GL_FRAMEBUFFER, other);

        for (int frame = 0; frame < 2; ++frame)
        {
            Record();
            device.BeginFrame();
            EXPECT_TRUE(device.IsInsideFrame());
            // Taken before EndFrame so that the list holds BeginFrame's calls alone.
            const Calls calls = Recorded();
            device.EndFrame();
            EXPECT_FALSE(device.IsInsideFrame());
            if (!c.clears)
            {
                // Other renderers must get no GL call at all from BeginFrame, not merely no clear.
                EXPECT_EQ(calls, Calls{});
                continue;
            }
            EXPECT_EQ(GLuint(GetInteger(GL_FRAMEBUFFER_BINDING)), m_Framebuffer);
            EXPECT_EQ(ReadPixel(0, 0), (Rgba{0, 0, 0, 255}));
            EXPECT_EQ(ReadPixel(7, 7), (Rgba{0, 0, 0, 255}));
            float depth = -1.0f;
            // Depth and stencil cannot be read back on ES: their clear values
            // and write masks say what the clear wrote.
            glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
            EXPECT_EQ(depth, 1.0f);
            EXPECT_EQ(GetInteger(GL_STENCIL_CLEAR_VALUE), 0);
            EXPECT_TRUE(GetBoolean(GL_DEPTH_WRITEMASK));
            EXPECT_NE(std::find(calls.begin(), calls.end(),
                                Call("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)),
                      calls.end());
            // Paint it again for the next frame's clear to be seen.
            glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
            // The clear colour was just changed behind the device's back, so the second frame
            // turns black only if BeginFrame sets its own colour again.
            glClear(GL_COLOR_BUFFER_BIT);
            glBindFramebuffer(GL_FRAMEBUFFER, other);
        }
        if (!c.clears)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
            // The grey paint survives both frames: 0.5 of 255 is 127.5, stored as 128.
            EXPECT_EQ(ReadPixel(3, 3), (Rgba{128, 128, 128, 128}));
        }
        // Deleting a bound framebuffer would reset the binding to 0, so the back buffer is bound
        // first.
        glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        glDeleteFramebuffers(1, &other);
    }
}

TEST_F(GfxDeviceGLES20Gl, FinishScreenshotsAndTheRefusedUploads)
{
    GfxDeviceGLES20& device = MakeDevice();
    device.Clear(kClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    Record();
    device.FinishRendering();
    EXPECT_EQ(Recorded(), Calls{Call("glFinish")});

    uint8_t pixels[2 * 2 * 4] = {};
    EXPECT_TRUE(device.CaptureScreenshot(3, 3, 2, 2, pixels));
    // Bytes 12 to 15 are the last of the four pixels, (1 * 2 + 1) * 4 = 12, so the copy must have
    // reached the end of the rectangle.
    EXPECT_EQ((Rgba{pixels[12], pixels[13], pixels[14], pixels[15]}), (Rgba{0, 255, 0, 255}));
    uint8_t untouched[4] = {7, 7, 7, 7};
    EXPECT_FALSE(device.CaptureScreenshot(0, 0, 0, 1, untouched));
    EXPECT_FALSE(device.CaptureScreenshot(0, 0, 1, -1, untouched));
    EXPECT_FALSE(device.CaptureScreenshot(0, 0, 1, 1, nullptr));
    // This size needs 2^42 bytes, which is 0 when cut to 32 bits, so a size check done in 32 bits
    // would let it through.
    EXPECT_FALSE(device.CaptureScreenshot(0, 0, 1 << 20, 1 << 20, untouched));
    EXPECT_EQ(untouched[0], 7);

    m_Log.Clear();
    device.UploadTexture3D(device.CreateTextureID(), nullptr, 4, 4, 4, 4, 1, 0);
    device.UploadTexture3D(device.CreateTextureID(), nullptr, 4, 4, 4, 4, 1, 0);
    // Two uploads give two messages: the notice is repeated, not printed once.
    EXPECT_EQ(m_Log.Count(kGfx3DTexturesNotSupported), 2);

    // A texture deleted through its id loses its GL name and its map entry.
    GLuint name = 0;
    glGenTextures(1, &name);
    // A generated name becomes a texture only when first bound. Without this bind glIsTexture
    // would be false even before the deletion.
    glBindTexture(GL_TEXTURE_2D, name);
    glBindTexture(GL_TEXTURE_2D, 0);
    const TextureID id = device.CreateTextureID();
    device.SetNativeTextureForID(id, name);
    EXPECT_EQ(device.GetNativeTexturePointer(id), name);
    device.DeleteTexture(id);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(device.GetNativeTexturePointer(id), 0u);
}

TEST_F(GfxDeviceGLES20Gl, FixedFunctionStagesNeedTexCoordAttributesToSpare)
{
    GfxCapsOverride override;
    override.integers = {{GL_MAX_VERTEX_ATTRIBS, 8}};
    GfxDeviceGLES20& device = MakeDevice(&override);
    // Position, colour and normal take three of the eight.
    FixedFunctionStagesHandle* four = device.CreateFixedFunctionStages(4, nullptr, nullptr, false, false);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->stageCount, 4);
    device.DeleteFixedFunctionStages(four);
    // Deletion also nulls the caller's pointer.
    EXPECT_EQ(four, nullptr);
    EXPECT_EQ(device.CreateFixedFunctionStages(5, nullptr, nullptr, false, false), nullptr);
}

TEST_F(GfxDeviceGLES20Gl, RecreatingGpuResourcesReloadsThenForgetsTheState)
{
    GfxDeviceGLES20& device = MakeDevice();
    InstallGpuResourceReloader(&CountReload);
    InstallGpuResourceReloader(&CountReload);  // once is enough
    s_Reloads = 0;
    const DeviceDepthState* depth = device.CreateDepthState(GfxDepthState());
    device.SetDepthState(depth);
    // A different framebuffer is bound so that the return to the back buffer can be seen.
    GLuint other = 0;
    glGenFramebuffers(1, &other);
    glBindFramebuffer(GL_FRAMEBUFFER, other);

    device.RecreateGpuResources();
    EXPECT_EQ(s_Reloads, 1);
    EXPECT_EQ(GLuint(GetInteger(GL_FRAMEBUFFER_BINDING)), m_Framebuffer);  // back on the back buffer
    EXPECT_EQ(device.GetRenderState().GetCache().depthState, nullptr);
    Record();
    // Sets the same state object as before. Had the cache still held it, the call could be skipped
    // as redundant; one glDepthFunc shows it reached GL.
    device.SetDepthState(depth);
    EXPECT_EQ(m_Recorder->Count("glDepthFunc"), 1);
    glDeleteFramebuffers(1, &other);

    // One removal undoes both installs, so the count stays at 1 through the second recreation.
    RemoveGpuResourceReloader(&CountReload);
    device.RecreateGpuResources();
    EXPECT_EQ(s_Reloads, 1);
}

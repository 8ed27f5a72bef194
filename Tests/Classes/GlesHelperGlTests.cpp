/*
 * Checks, on a real GL ES 2 context, how a rendering surface is built, presented and torn down.
 * The fixture publishes a device, then the tests have RecreateSurface build m_Surface over m_Layer
 * and compare its fields with what GL itself reports. PrepareSurfaceForPresent resolves, blits,
 * discards or captures; PresentSurface shows the layer, and AfterPresentSurface points rendering
 * back at the target. Extension flags and functions, blit material, screenshot hooks and window
 * rect are process-wide, so tests overwrite them and TearDown resets them. Direct GL calls need a
 * current context, hence the short scopes around them.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Classes/Vorna/BlitToScreen.h"
#include "Classes/Vorna/GLView.h"
#include "Classes/Vorna/GlesHelper.h"
#include "Classes/Vorna/RenderWindowRect.h"
#include "Classes/Vorna/ShellGfxEntries.h"
#include "Kits/Host/HostWindow.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Rgba = std::array<uint8_t, 4>;

// Twice the 4 x 4 target that several tests use, so one target texel covers 2 x 2 screen pixels,
// and small enough to check pixel by pixel.
constexpr uint32_t kScreenW = 8;
constexpr uint32_t kScreenH = 8;

// What a framebuffer has at an attachment: the object type and its name.
std::pair<GLint, GLint> Attachment(GLuint framebuffer, GLenum attachment)
{
    // The framebuffer stays bound afterwards, so callers that go on to draw or read bind the one
    // they need again.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLint type = GL_NONE;
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    // In ES 2, asking for the name of an empty attachment is an error, which would stay pending
    // and fail a later glGetError check. An empty attachment therefore comes back as {GL_NONE, 0}.
    if (type != GL_NONE)
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &name);
    return {type, name};
}

GLint RenderbufferFormat(GLuint renderbuffer)
{
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    GLint format = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    return format;
}

// Expects tightly packed rows of four bytes per pixel, with x and y inside the image. At width 8,
// pixel (3, 3) starts at byte (3 * 8 + 3) * 4 = 108.
Rgba ReadPixel(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y)
{
    const size_t at = (size_t(y) * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

// glClear ignores the viewport, so the scissor box is what confines the clear to the rectangle. It
// acts on whichever framebuffer is bound, and the scissor test is switched off again so that later
// clears and draws are not cut to this box.
void ClearRect(int x, int y, int width, int height, const Rgba& color)
{
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearColor(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, color[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// "Hidden/BlitCopy" as the render pipeline will give it: one textured quad
// over the whole viewport, in plain GL ES 2.
class TexturedQuadBlit final : public BlitCopyMaterial
{
public:
    ~TexturedQuadBlit() override
    {
        if (m_Program != 0)
            glDeleteProgram(m_Program);
    }

    // Records the state the caller prepared before changing any of it, then draws; tests read the
    // records once PrepareSurfaceForPresent has returned. The program is built on the first call
    // because it needs a current context, which there need not be when the object is constructed.
    void Blit(const BlitSource& source, int targetWidth, int targetHeight) override
    {
        ++calls;
        lastSource = source;
        glGetIntegerv(GL_VIEWPORT, viewportDuringBlit.data());
        windowRectDuringBlit = GetRenderWindowRect();
        depthTestDuringBlit = glIsEnabled(GL_DEPTH_TEST);
        if (m_Program == 0)
            Build();
        // A strip of four clip-space corners makes two triangles that fill the viewport, whatever
        // its size.
        static const float kCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glUseProgram(m_Program);
        // kCorners lives in client memory. With a buffer still bound, GL would take the pointer
        // below for an offset into that buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kCorners);
        glEnableVertexAttribArray(0);
        glActiveTexture(GL_TEXTURE0);
        // The blit reaches the texture through its id, as the pipeline will.
        glBindTexture(GL_TEXTURE_2D, GetTextureIdMap().Find(source.textureID));
        glUniform1i(glGetUniformLocation(m_Program, "tex"), 0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
    }

    int calls = 0;
    BlitSource lastSource;
    std::array<GLint, 4> viewportDuringBlit{};
    Rectf windowRectDuringBlit;
    GLboolean depthTestDuringBlit = GL_TRUE;

private:
    void Build()
    {
        // The texture coordinate maps -1..1 to 0..1: corner (-1, -1) samples (0, 0) and (1, 1)
        // samples (1, 1), so the image lands on the screen without being flipped.
        const char* vertex =
            "attribute vec2 pos; varying vec2 uv;\n"
            "void main() { uv = pos * 0.5 + 0.5; gl_Position = vec4(pos, 0.0, 1.0); }\n";
        const char* fragment =
            "precision mediump float; varying vec2 uv; uniform sampler2D tex;\n"
            "void main() { gl_FragColor = texture2D(tex, uv); }\n";
        m_Program = glCreateProgram();
        for (auto [kind, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vertex}, {GLenum(GL_FRAGMENT_SHADER), fragment}})
        {
            GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(m_Program, shader);
            // Deleting an attached shader only marks it; it goes when the program goes, so there
            // is no shader name to keep.
            glDeleteShader(shader);
        }
        // A binding takes effect at the next link, so it has to come before glLinkProgram. Blit
        // relies on index 0 for the corners.
        glBindAttribLocation(m_Program, 0, "pos");
        glLinkProgram(m_Program);
        GLint linked = 0;
        glGetProgramiv(m_Program, GL_LINK_STATUS, &linked);
        // A fatal gtest assertion returns from the function it stands in, so Build has to return
        // void.
        ASSERT_EQ(linked, GL_TRUE);
    }

    GLuint m_Program = 0;
};

// Every test starts with nothing current, a Null device over a context of
// ours published, the extension flags read from llvmpipe, and a surface
// whose layer is kScreenW x kScreenH pixels.
class GlesHelperGl : public testing::Test
{
protected:
    void SetUp() override
    {
        HostGLContext::ClearCurrent();
        m_Context = CreateEAGLContext(nullptr);
        ASSERT_NE(m_Context, nullptr);
        {
            LogCapture quiet;  // the device prints the GL's texts as it reads them
            // Creating the device reads the current GL context, so ours is current just for this
            // block. When the scope ends nothing is current again, the state that the
            // HostGLCurrentState comparisons expect.
            HostGLContextScope scope(*m_Context);
            SetGfxDevice(GfxDeviceNull::CreateOverCurrentGLContext());
        }
        ASSERT_NE(GetGfxDevice(), nullptr);
        QueryGLESExtensions();
        m_Layer.SetPixelSize(kScreenW, kScreenH);
        // The surface gets plain pointers; the fixture keeps ownership of both the layer and the
        // context.
        m_Surface.layer = &m_Layer;
        m_Surface.context = m_Context.get();
    }

    void TearDown() override
    {
        // The surface goes first, while its context, its layer and the published device are all
        // still there.
        DestroySurface(m_Surface);
        {
            HostGLContextScope scope(*m_Context);
            // GL keeps an unread error pending in its context, so this catches one raised anywhere
            // in the test that nobody had read.
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        InstallBlitCopyMaterial(nullptr);
        SetRenderWindowRect(Rectf());
        InstallScreenshotHooks(nullptr, nullptr);
        GetGlesExtensions() = GlesExtensionFlags();
        ResetGlesExtensionFunctions();
        ClearDefaultFramebufferName();
        DestroyGfxDevice();
        // A default-constructed state means that nothing is current. A test that leaves a context
        // current fails here, and the call below keeps that from spreading to the next test.
        EXPECT_EQ(HostGLCurrentState::Capture(), HostGLCurrentState{});
        HostGLContext::ClearCurrent();
    }

    // A render size of zero or below asks for the screen's own size; the rebuild test below treats
    // -1 and 0 as the same request.
    static RenderingSurfaceParams Params(int samples, int width, int height, bool color32, bool depth24)
    {
        RenderingSurfaceParams params;
        params.msaaSampleCount = samples;
        params.renderW = width;
        params.renderH = height;
        params.use32bitColor = color32;
        params.use24bitDepth = depth24;
        return params;
    }

    // Members are destroyed in reverse order, so the surface goes before the layer and the context
    // it points to.
    std::unique_ptr<EAGLContext> m_Context;
    EAGLLayer m_Layer;
    VornaRenderingSurface m_Surface;
};

// --- Rebuilds ---

TEST_F(GlesHelperGl, RebuildCases)
{
    ASSERT_TRUE(GetGlesExtensions().hasPackedDepthStencil) << "llvmpipe packs depth and stencil";
    ASSERT_FALSE(GetGlesExtensions().hasAppleMultisample) << "llvmpipe has no APPLE multisampling";

    // One request with the results it must give. packedDepthStencil is an input too: it overrides
    // the extension flag before the rebuild.
    struct Case
    {
        const char* name;
        RenderingSurfaceParams params;
        bool packedDepthStencil;
        bool expectTarget;
        GLenum colorFormat;
        GLenum depthFormat;
        bool expectStencil;
        uint8_t clearedAlpha;  // what the target reads after a clear to alpha 0
    };
    // A render size unlike the screen's is what brings a separate target: 4 x 2 on an 8 x 8 screen
    // gets one, 0 x 0 does not. A 24-bit depth request gets stencil only through the packed
    // format; without it the depth is still 24 bits but there is no stencil. Four samples fall
    // back to none when the extension is absent.
    const Case kCases[] = {
        {"same size, 0 samples", Params(0, 0, 0, true, false), true, false, GL_RGBA8_OES, GL_DEPTH_COMPONENT16, false,
         0},
        {"4 samples without the multisample extension", Params(4, 0, 0, true, true), true, false, GL_RGBA8_OES,
         GL_DEPTH24_STENCIL8_OES, true, 0},
        {"24-bit depth without packed depth-stencil", Params(0, 0, 0, true, true), false, false, GL_RGBA8_OES,
         GL_DEPTH_COMPONENT24_OES, false, 0},
        {"16-bit colour at a lower resolution", Params(0, 4, 2, false, false), true, true, GL_RGB565,
         GL_DEPTH_COMPONENT16, false, 255},
        {"32-bit colour at a lower resolution", Params(0, 4, 2, true, true), true, true, GL_RGBA8_OES,
         GL_DEPTH24_STENCIL8_OES, true, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // From an empty surface each rebuild has real work and must return true. On top of the
        // previous case only the differences would be rebuilt.
        DestroySurface(m_Surface);
        // Set between the teardown and the rebuild, because the rebuild picks its depth format by
        // this flag.
        GetGlesExtensions().hasPackedDepthStencil = c.packedDepthStencil;
        ASSERT_TRUE(RecreateSurface(m_Surface, c.params, kScreenW, kScreenH));
        // The rebuild switched to the surface's context by itself and must leave nothing current,
        // as it found it.
        EXPECT_EQ(HostGLCurrentState::Capture(), HostGLCurrentState{});

        // For the 4 x 2 cases this gives 4 and 2; for a request of 0 x 0 it gives the screen's 8
        // and 8.
        const uint32_t targetW = c.params.renderW > 0 ? uint32_t(c.params.renderW) : kScreenW;
        const uint32_t targetH = c.params.renderH > 0 ? uint32_t(c.params.renderH) : kScreenH;
        EXPECT_EQ(m_Surface.targetW, targetW);
        EXPECT_EQ(m_Surface.targetH, targetH);
        EXPECT_EQ(m_Surface.msaaSamples, 0);
        EXPECT_EQ(m_Surface.msaaFB, 0u);
        EXPECT_EQ(m_Surface.msaaColorRB, 0u);
        EXPECT_EQ(m_Surface.colorFormat, c.colorFormat);
        EXPECT_EQ(m_Surface.depthFormat, c.depthFormat);
        EXPECT_EQ(m_Surface.targetFB != 0, c.expectTarget);
        EXPECT_EQ(m_Surface.targetColorRT != 0, c.expectTarget);
        // The engine draws into the target if there is one and straight into the system
        // framebuffer if not. The default framebuffer name has to follow that choice, since it
        // tells the engine where to draw.
        const uint32_t renderingFB = c.expectTarget ? m_Surface.targetFB : m_Surface.systemFB;
        EXPECT_EQ(GetDefaultFramebufferName(), renderingFB);

        // The engine's records wrap what it renders into.
        ASSERT_NE(m_Surface.vornaColorBuffer, nullptr);
        ASSERT_NE(m_Surface.vornaDepthBuffer, nullptr);
        EXPECT_EQ(m_Surface.vornaColorBuffer->width, int(targetW));
        EXPECT_EQ(m_Surface.vornaColorBuffer->height, int(targetH));
        // With a target the colour lives in a texture, so the record names no renderbuffer and its
        // texture id leads to the target. Without one it is the other way round: the record names
        // the system renderbuffer, targetColorRT is 0, and the id must lead to 0 as well.
        EXPECT_EQ(m_Surface.vornaColorBuffer->renderBuffer, c.expectTarget ? 0u : m_Surface.systemColorRB);
        EXPECT_EQ(GetTextureIdMap().Find(m_Surface.vornaColorBuffer->textureID), m_Surface.targetColorRT);
        EXPECT_EQ(m_Surface.vornaColorBuffer->format, c.params.use32bitColor ? kRTFormatARGB32 : kRTFormatRGB565);
        EXPECT_EQ(m_Surface.vornaDepthBuffer->renderBuffer, m_Surface.depthRB);
        EXPECT_EQ(m_Surface.vornaDepthBuffer->format, c.params.use24bitDepth ? kDepthFormat24 : kDepthFormat16);

        {
            HostGLContextScope scope(*m_Context);
            EXPECT_EQ(RenderbufferFormat(m_Surface.systemColorRB), GLint(c.colorFormat));
            EXPECT_EQ(RenderbufferFormat(m_Surface.depthRB), GLint(c.depthFormat));
            EXPECT_EQ(Attachment(m_Surface.systemFB, GL_COLOR_ATTACHMENT0),
                      std::make_pair(GLint(GL_RENDERBUFFER), GLint(m_Surface.systemColorRB)));
            // Depth hangs on the framebuffer that is drawn into. With a target, the system
            // framebuffer only receives the finished image and must have no depth of its own,
            // which is checked further down.
            EXPECT_EQ(Attachment(renderingFB, GL_DEPTH_ATTACHMENT),
                      std::make_pair(GLint(GL_RENDERBUFFER), GLint(m_Surface.depthRB)));
            EXPECT_EQ(Attachment(renderingFB, GL_STENCIL_ATTACHMENT).first,
                      c.expectStencil ? GLint(GL_RENDERBUFFER) : GLint(GL_NONE));
            glBindFramebuffer(GL_FRAMEBUFFER, renderingFB);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
            if (c.expectTarget)
            {
                EXPECT_EQ(Attachment(m_Surface.systemFB, GL_DEPTH_ATTACHMENT).first, GLint(GL_NONE));
                EXPECT_EQ(Attachment(m_Surface.targetFB, GL_COLOR_ATTACHMENT0),
                          std::make_pair(GLint(GL_TEXTURE), GLint(m_Surface.targetColorRT)));
                // An RGB texture has no alpha to clear: it reads back opaque.
                glBindFramebuffer(GL_FRAMEBUFFER, m_Surface.targetFB);
                ClearRect(0, 0, int(targetW), int(targetH), Rgba{255, 0, 0, 0});
                Rgba pixel{};
                glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
                EXPECT_EQ(pixel, (Rgba{255, 0, 0, c.clearedAlpha}));
            }
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }

        // Without a target the depth buffer belongs to the system
        // framebuffer and dies with it; with one it stays.
        const uint32_t depth = m_Surface.depthRB;
        DestroyScreenFramebuffer(m_Surface);
        EXPECT_EQ(m_Surface.systemFB, 0u);
        EXPECT_EQ(m_Surface.systemColorRB, 0u);
        EXPECT_EQ(m_Surface.depthRB, c.expectTarget ? depth : 0u);
        EXPECT_FALSE(m_Layer.HasStorage());
        HostGLContextScope scope(*m_Context);
        // A zeroed field would not prove that the object is gone, so GL is asked about the name
        // saved before the teardown.
        EXPECT_EQ(glIsRenderbuffer(depth), c.expectTarget ? GL_TRUE : GL_FALSE);
    }
}

TEST_F(GlesHelperGl, ARequestThatChangesNothingRebuildsNothing)
{
    ASSERT_TRUE(RecreateSurface(m_Surface, Params(0, 0, 0, true, false), kScreenW, kScreenH));
    // Keeps the names and record pointers for comparison only; the destroy calls get m_Surface.
    const VornaRenderingSurface before = m_Surface;
    // The return value says whether anything was rebuilt. Sizes of -1 and 0 both mean the screen's
    // size, so this equals the request before it.
    EXPECT_FALSE(RecreateSurface(m_Surface, Params(0, -1, -1, true, false), kScreenW, kScreenH));
    EXPECT_EQ(m_Surface.systemFB, before.systemFB);
    EXPECT_EQ(m_Surface.depthRB, before.depthRB);
    EXPECT_EQ(m_Surface.vornaColorBuffer, before.vornaColorBuffer);

    // Only the depth changes: the screen framebuffer stays, the depth buffer
    // and the engine's records are refreshed, keeping the records' ids.
    const TextureID colorID = m_Surface.vornaColorBuffer->textureID;
    ASSERT_TRUE(RecreateSurface(m_Surface, Params(0, 0, 0, true, true), kScreenW, kScreenH));
    EXPECT_EQ(m_Surface.systemFB, before.systemFB);
    EXPECT_EQ(m_Surface.depthFormat, GLenum(GL_DEPTH24_STENCIL8_OES));
    // The same record object is updated in place, so a pointer or texture id taken before the
    // rebuild still refers to the surface.
    EXPECT_EQ(m_Surface.vornaColorBuffer, before.vornaColorBuffer);
    EXPECT_EQ(m_Surface.vornaColorBuffer->textureID, colorID);

    // A new screen size rebuilds the layer's storage at that size.
    m_Layer.SetPixelSize(16, 4);
    ASSERT_TRUE(RecreateSurface(m_Surface, Params(0, 0, 0, true, true), 16, 4));
    // With a render size of 0 the target size follows the new screen, 16 x 4, so no separate
    // target is needed. The layer then holds 16 * 4 * 4 = 256 bytes.
    EXPECT_EQ(m_Surface.targetW, 16u);
    EXPECT_EQ(m_Surface.targetFB, 0u);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(m_Layer.ReadPixels(pixels));
    EXPECT_EQ(pixels.size(), size_t(16 * 4 * 4));
}

// Multisampling cannot run on llvmpipe, so stand-ins for the extension's
// entry points record what the surface asks of them.
struct MultisampleRecord
{
    std::vector<int> storageSamples;
    std::vector<std::pair<uint32_t, uint32_t>> resolves;  // read, draw
};
// Static storage lets the lambdas below write here without captures. It also outlives the test,
// which therefore resets it before use.
MultisampleRecord s_Multisample;

TEST_F(GlesHelperGl, MultisampleFramebufferWhenTheExtensionIsThere)
{
    s_Multisample = MultisampleRecord();
    // Must be set before the rebuild: with the flag off, the same request for 4 samples gives a
    // surface without multisampling, as RebuildCases shows.
    GetGlesExtensions().hasAppleMultisample = true;
    GlesExtensionFunctions& functions = GetGlesExtensionFunctions();
    functions.renderbufferStorageMultisample = [](uint32_t target, int samples, uint32_t format, int w, int h) {
        s_Multisample.storageSamples.push_back(samples);
        // Ordinary storage takes the place of the multisampled one, so the renderbuffers are real
        // and can be attached and queried.
        glRenderbufferStorage(target, format, w, h);
    };
    // Only records who is asked to resolve into whom; no pixels are copied, so this test says
    // nothing about the image.
    functions.resolveMultisample = [](uint32_t readFB, uint32_t drawFB) {
        s_Multisample.resolves.emplace_back(readFB, drawFB);
    };

    ASSERT_TRUE(RecreateSurface(m_Surface, Params(4, 0, 0, true, true), kScreenW, kScreenH));
    EXPECT_EQ(m_Surface.msaaSamples, 4);
    EXPECT_NE(m_Surface.msaaFB, 0u);
    EXPECT_EQ(m_Surface.targetFB, 0u);
    EXPECT_EQ(s_Multisample.storageSamples, (std::vector<int>{4, 4}));  // colour, then depth
    EXPECT_EQ(GetDefaultFramebufferName(), m_Surface.msaaFB);
    EXPECT_EQ(m_Surface.vornaColorBuffer->renderBuffer, m_Surface.msaaColorRB);
    {
        SetMainDisplaySurface(&m_Surface);
        EXPECT_TRUE(VornaMainDisplayUsesMSAA());
        EXPECT_EQ(GetMainDisplaySurface(), m_Surface.vornaColorBuffer);
        // The surface still has its 4 samples here, which shows that the answer depends on the
        // extension flag as well as on the surface.
        GetGlesExtensions().hasAppleMultisample = false;
        EXPECT_FALSE(VornaMainDisplayUsesMSAA());
        GetGlesExtensions().hasAppleMultisample = true;
        // The main display is process-wide too, so it lets go of m_Surface before the surface is
        // taken apart.
        SetMainDisplaySurface(nullptr);
    }
    {
        HostGLContextScope scope(*m_Context);
        EXPECT_EQ(Attachment(m_Surface.msaaFB, GL_DEPTH_ATTACHMENT).second, GLint(m_Surface.depthRB));
    }

    // Leaves the resolve as the only extension call that presentation makes here.
    GetGlesExtensions().hasDiscardFramebuffer = false;
    PrepareSurfaceForPresent(m_Surface, m_Context.get());
    ASSERT_EQ(s_Multisample.resolves.size(), 1u);
    // The multisample framebuffer is read and the system framebuffer is written; swapped, the
    // finished frame would be overwritten by the screen's old contents.
    EXPECT_EQ(s_Multisample.resolves[0], std::make_pair(m_Surface.msaaFB, m_Surface.systemFB));

    // The depth buffer is the multisample framebuffer's: the system
    // framebuffer going leaves it.
    DestroyScreenFramebuffer(m_Surface);
    EXPECT_NE(m_Surface.depthRB, 0u);
    DestroyTargetFramebuffers(m_Surface);
    EXPECT_EQ(m_Surface.msaaFB, 0u);
    EXPECT_EQ(m_Surface.msaaColorRB, 0u);
}

// --- Presentation ---

struct DiscardCall
{
    uint32_t target;
    GLint boundFramebuffer;
    std::vector<uint32_t> attachments;
};
std::vector<DiscardCall> s_Discards;

TEST_F(GlesHelperGl, DiscardsOnlyWithTheExtension)
{
    ASSERT_TRUE(GetGlesExtensions().hasDiscardFramebuffer) << "llvmpipe has GL_EXT_discard_framebuffer";
    // Once the target has been copied to the screen none of its contents are needed, so colour
    // goes along with depth and stencil.
    const std::vector<uint32_t> all = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    // The system framebuffer's colour is the image about to be presented, so only its depth and
    // stencil may be dropped.
    const std::vector<uint32_t> depthStencil = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    struct Case
    {
        const char* name;
        bool extension;
        RenderingSurfaceParams params;
        int expectedCalls;
    };
    // At screen size only the system framebuffer is discarded, one call. A separate target adds a
    // second, and with the flag off there must be none even though the function is installed.
    const Case kCases[] = {
        {"screen size, with the extension", true, Params(0, 0, 0, true, true), 1},
        {"lower resolution, with the extension", true, Params(0, 4, 4, true, true), 2},
        {"lower resolution, extension taken away", false, Params(0, 4, 4, true, true), 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        DestroySurface(m_Surface);
        ASSERT_TRUE(RecreateSurface(m_Surface, c.params, kScreenW, kScreenH));
        // PrepareSurfaceForPresent consults the flag, so changing it after the rebuild is early
        // enough.
        GetGlesExtensions().hasDiscardFramebuffer = c.extension;
        s_Discards.clear();
        GetGlesExtensionFunctions().discardFramebuffer = [](uint32_t target, int count, const uint32_t* attachments) {
            GLint bound = 0;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
            s_Discards.push_back({target, bound, std::vector<uint32_t>(attachments, attachments + count)});
        };
        PrepareSurfaceForPresent(m_Surface, m_Context.get());
        ASSERT_EQ(int(s_Discards.size()), c.expectedCalls);
        if (c.expectedCalls == 2)
        {
            EXPECT_EQ(s_Discards[0].boundFramebuffer, GLint(m_Surface.targetFB));
            EXPECT_EQ(s_Discards[0].attachments, all);
        }
        // The last entry is the system framebuffer's in both counts: the only call of one, or the
        // one that follows the target's of two.
        if (c.expectedCalls > 0)
        {
            EXPECT_EQ(s_Discards.back().target, uint32_t(GL_FRAMEBUFFER));
            EXPECT_EQ(s_Discards.back().boundFramebuffer, GLint(m_Surface.systemFB));
            EXPECT_EQ(s_Discards.back().attachments, depthStencil);
        }
    }
}

TEST_F(GlesHelperGl, LowerResolutionTargetIsBlittedToTheScreen)
{
    TexturedQuadBlit blit;
    InstallBlitCopyMaterial(&blit);
    GetGlesExtensions().hasDiscardFramebuffer = false;
    ASSERT_TRUE(RecreateSurface(m_Surface, Params(0, 4, 4, true, true), kScreenW, kScreenH));

    // The engine draws four quarters into the 4 x 4 target.
    const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};
    {
        HostGLContextScope scope(*m_Context);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Surface.targetFB);
        // Coordinates count from the lower left: red and green fill rows 0 and 1, blue and white
        // fill rows 2 and 3.
        ClearRect(0, 0, 2, 2, kRed);
        ClearRect(2, 0, 2, 2, kGreen);
        ClearRect(0, 2, 2, 2, kBlue);
        ClearRect(2, 2, 2, 2, kWhite);
        glViewport(1, 2, 3, 4);  // the engine's window rect, which the blit must hand back
        glEnable(GL_DEPTH_TEST);
    }

    // Unlike the 8 x 8 screen on purpose of the checks below: the blit must see the screen's size,
    // and 4 x 4 must be back afterwards.
    SetRenderWindowRect(Rectf(0, 0, 4, 4));
    PrepareSurfaceForPresent(m_Surface, m_Context.get());
    EXPECT_EQ(blit.calls, 1);
    EXPECT_EQ(blit.windowRectDuringBlit.width, float(kScreenW));
    EXPECT_EQ(blit.windowRectDuringBlit.height, float(kScreenH));
    EXPECT_EQ(GetRenderWindowRect().width, 4.0f);
    EXPECT_EQ(GetRenderWindowRect().height, 4.0f);
    EXPECT_EQ(blit.viewportDuringBlit, (std::array<GLint, 4>{0, 0, GLint(kScreenW), GLint(kScreenH)}));
    // The fixture publishes a Null device, so the cast holds. The device is asked here, not GL,
    // because switching the depth test off has to go through its own state.
    EXPECT_TRUE(static_cast<GfxDeviceNull*>(GetGfxDevice())->IsDepthTestOffForBlit());
    EXPECT_EQ(blit.lastSource.nativeTexture, m_Surface.targetColorRT);
    EXPECT_EQ(blit.lastSource.width, 4);
    // One texel of a target 4 wide is 1 / 4 = 0.25 of the texture.
    EXPECT_FLOAT_EQ(blit.lastSource.texelWidth, 0.25f);
    EXPECT_EQ(blit.lastSource.textureID, GetBlitTextureID());
    EXPECT_EQ(GetTextureIdMap().Find(GetBlitTextureID()), m_Surface.targetColorRT);
    // Until AfterPresentSurface is called, the default framebuffer is the screen's and no longer
    // the target.
    EXPECT_EQ(GetDefaultFramebufferName(), m_Surface.systemFB);
    {
        HostGLContextScope scope(*m_Context);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
                  (std::array<GLint, 4>{1, 2, 3, 4}));
        glDisable(GL_DEPTH_TEST);
    }

    PresentSurface(m_Surface);
    EXPECT_EQ(m_Layer.GetPresentCount(), 1);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(m_Layer.ReadPixels(pixels));
    // Each quarter of the screen shows its quarter of the target; the two
    // pixels either side of a seam mix their neighbours under linear filtering.
    for (uint32_t y : {0u, 1u, 2u, 5u, 6u, 7u})
    {
        for (uint32_t x : {0u, 1u, 2u, 5u, 6u, 7u})
        {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            // Row 0 of the pixels read is the bottom row, so y below 4 shows the red and green
            // half.
            const Rgba expected = y < 4 ? (x < 4 ? kRed : kGreen) : (x < 4 ? kBlue : kWhite);
            EXPECT_EQ(ReadPixel(pixels, kScreenW, x, y), expected);
        }
    }

    // The next frame renders into the target again.
    AfterPresentSurface(m_Surface);
    EXPECT_EQ(GetDefaultFramebufferName(), m_Surface.targetFB);
}

TEST_F(GlesHelperGl, BlitClearsColourOnlyToTransparentBlack)
{
    // No material installed: all that happens to the screen is the clear.
    GetGlesExtensions().hasDiscardFramebuffer = false;
    // A size below the screen's is needed to get a blit, and with it the clear, at all.
    ASSERT_TRUE(RecreateSurface(m_Surface, Params(0, 4, 4, true, true), kScreenW, kScreenH));
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(m_Layer.ReadPixels(pixels));
    EXPECT_EQ(ReadPixel(pixels, kScreenW, 3, 3), (Rgba{0, 0, 0, 255})) << "a new layer is opaque black";

    PrepareSurfaceForPresent(m_Surface, m_Context.get());
    ASSERT_TRUE(m_Layer.ReadPixels(pixels));
    // Index 11 is pixel (3, 1). A fatal assertion stops at the first wrong pixel instead of
    // reporting up to 64.
    for (uint32_t i = 0; i < kScreenW * kScreenH; ++i)
        ASSERT_EQ(ReadPixel(pixels, kScreenW, i % kScreenW, i / kScreenW), (Rgba{0, 0, 0, 0})) << i;
}

TEST_F(GlesHelperGl, ScreenshotIsTakenFromTheRenderedFramebufferWhenAllowed)
{
    // Statics, because the hooks are lambdas without captures. They keep their values if the test
    // runs again in the same process, hence the reset of the counter below.
    static int s_Captures;
    static GLint s_BoundAtCapture;
    s_Captures = 0;
    // The first hook says that a screenshot is wanted, the second takes it. The first says yes
    // each time, so allowScreenshot alone decides between the two presentations below.
    InstallScreenshotHooks([] { return true; },
                           [] {
                               ++s_Captures;
                               glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s_BoundAtCapture);
                           });
    ASSERT_TRUE(RecreateSurface(m_Surface, Params(0, 4, 4, true, true), kScreenW, kScreenH));
    PrepareSurfaceForPresent(m_Surface, m_Context.get());
    EXPECT_EQ(s_Captures, 0) << "screenshots not allowed";
    m_Surface.allowScreenshot = true;
    PrepareSurfaceForPresent(m_Surface, m_Context.get());
    EXPECT_EQ(s_Captures, 1);
    // The capture has to run while the target is bound, before the blit moves on to the system
    // framebuffer.
    EXPECT_EQ(s_BoundAtCapture, GLint(m_Surface.targetFB));
}

// --- The layer ---

TEST_F(GlesHelperGl, WindowPresentationCopiesTheLayerIntoTheWindow)
{
    // The offscreen driver needs no display. Override priority makes it win over a driver named in
    // the environment, and the hint has to be in place before the window opens.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    HostWindowOptions options;
    options.widthPixels = int(kScreenW);
    options.heightPixels = int(kScreenH);
    std::string error;
    auto window = HostWindow::Open(options, &error);
    ASSERT_NE(window, nullptr) << error;
    m_Layer.SetWindow(window.get());

    ASSERT_TRUE(RecreateSurface(m_Surface, Params(0, 0, 0, true, false), kScreenW, kScreenH));
    {
        HostGLContextScope scope(*m_Context);
        // At screen size there is no separate target, so drawing here is drawing the final image
        // and PresentSurface can follow directly.
        glBindFramebuffer(GL_FRAMEBUFFER, m_Surface.systemFB);
        ClearRect(0, 0, int(kScreenW), int(kScreenH), Rgba{0, 255, 255, 255});
    }
    PresentSurface(m_Surface);
    EXPECT_EQ(HostGLCurrentState::Capture(), HostGLCurrentState{});
    ASSERT_TRUE(window->MakeCurrent());
    // The window's context is SDL's: ours must not be taken for current.
    EXPECT_FALSE(m_Context->IsCurrent());
    Rgba pixel{};
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    EXPECT_EQ(pixel, (Rgba{0, 255, 255, 255}));
    {
        // A surface operation from under the window's context switches to
        // ours and back.
        EAGLContextScope scope(m_Context.get());
        EXPECT_TRUE(m_Context->IsCurrent());
        // GL names are not negative, so -1 still standing after the query would mean that no
        // working context had answered it.
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_NE(bound, -1);
    }
    EXPECT_FALSE(m_Context->IsCurrent());
    EXPECT_EQ(HostGLCurrentState::Capture(), window->GetCurrentState());
    HostGLContext::ClearCurrent();
    EXPECT_FALSE(m_Context->IsCurrent());

    // The layer must let go of the window before the window is destroyed, or it would keep a
    // dangling pointer. TearDown calls DestroySurface again, so that call has to accept a surface
    // that is already empty.
    DestroySurface(m_Surface);
    m_Layer.SetWindow(nullptr);
    window.reset();
    // Hints are process-wide; left in place, the driver choice would carry over to later tests.
    SDL_ClearHints();
}

// --- Contexts and errors ---

TEST_F(GlesHelperGl, ContextScopeRestoresThePreviousContextAlsoOnExceptions)
{
    auto shared = CreateEAGLContext(m_Context.get());
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetShareGroup(), m_Context->GetShareGroup());
    EXPECT_EQ(shared->GetAPILevel(), 2);

    // Gives the scopes below a previous context to restore that is neither m_Context nor none.
    ASSERT_TRUE(shared->MakeCurrent());
    try
    {
        EAGLContextScope scope(m_Context.get());
        EXPECT_TRUE(scope.IsCurrent());
        EXPECT_TRUE(m_Context->IsCurrent());
        // Unwinding runs the scope's destructor, and that alone must bring the shared context
        // back; the handler has nothing to do.
        throw std::runtime_error("passing through");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_TRUE(shared->IsCurrent());
    {
        // A scope over no context changes nothing: it reports itself as not current and leaves the
        // caller's context in place.
        EAGLContextScope none(nullptr);
        EXPECT_FALSE(none.IsCurrent());
        EXPECT_TRUE(shared->IsCurrent());
    }
    // Surface operations leave the caller's context current too.
    ASSERT_TRUE(RecreateSurface(m_Surface, Params(0, 4, 4, true, true), kScreenW, kScreenH));
    PrepareSurfaceForPresent(m_Surface, m_Context.get());
    EXPECT_TRUE(shared->IsCurrent());
    // The shared context is destroyed when this test returns, so it must not stay current, and
    // TearDown expects to find nothing current.
    HostGLContext::ClearCurrent();
}

TEST_F(GlesHelperGl, AProvokedErrorIsPrintedWithFileAndLine)
{
    LogCapture capture;
    HostGLContextScope scope(*m_Context);
    // Holds the number of the line directly below, so the checked call must stay there with
    // nothing put between the two.
    const int line = __LINE__ + 1;
    GLES_CHK(glEnable(0xDEAD));
    char expected[128];
    // 0xDEAD is no GL capability, so glEnable raises GL_INVALID_ENUM, 0x0500. The file is expected
    // by its bare name, without directories.
    std::snprintf(expected, sizeof(expected), kOpenGLESErrorFormat, 0x0500u, "GlesHelperGlTests.cpp", line);
    EXPECT_EQ(capture.ConsoleText(), expected);
    // Spells the text out once more, because the comparison above uses the shared format and would
    // follow any change made to it.
    EXPECT_EQ(std::string(expected), "OpenGLES error 0x0500 in GlesHelperGlTests.cpp:" + std::to_string(line) + "\n");

    // No error, no line.
    EXPECT_EQ(CheckGLError("x.cpp", 1), 0u);
    EXPECT_EQ(capture.ConsoleText(), expected);
}
}  // namespace

// --- The graphics device's records ---

TEST_F(GlesHelperGl, TargetTextureCallsLeaveTheDevicesUnitRecordsTrue)
{
    // A GL ES device in the surface's context, with a texture on unit 1 (the
    // active unit).
    LogCapture quiet;
    // Stays open for the whole test, because the device issues its GL calls to whichever context
    // is current.
    HostGLContextScope scope(*m_Context);
    SetGfxDevice(CreateGfxDeviceGLES20());
    auto& device = static_cast<GfxDeviceGLES20&>(*GetGfxDevice());
    GLuint name = 0;
    glGenTextures(1, &name);
    const TextureID id = device.CreateTextureID();
    device.SetNativeTextureForID(id, name);
    device.SetTexture(kGpuProgramFragment, 1, 0, id, 2, 0.0f);
    // Looking at another unit means making it active, so the lambda puts the old one back.
    // Otherwise the check itself would make the device's record of the active unit wrong.
    auto boundOn = [](int unit) {
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glActiveTexture(GLenum(active));
        return GLuint(bound);
    };

    // Making the 4 x 4 target texture binds it on the active unit; what the
    // device bound there comes back.
    ASSERT_TRUE(RecreateSurface(m_Surface, Params(0, 4, 4, true, true), kScreenW, kScreenH));
    ASSERT_NE(m_Surface.targetColorRT, 0u);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE1);
    EXPECT_EQ(boundOn(1), name) << "the target texture took unit 1 from the device";
    // If the device skips this call because its record says the texture is already there, the
    // record has to be true for the next check to hold.
    device.SetTexture(kGpuProgramFragment, 1, 0, id, 2, 0.0f);
    EXPECT_EQ(boundOn(1), name);

    // The device binds the target texture (behind the colour surface's id);
    // a rebuild at another size deletes it, and the device forgets its units.
    const TextureID targetID = m_Surface.vornaColorBuffer->textureID;
    device.SetTexture(kGpuProgramFragment, 0, 0, targetID, 2, 0.0f);
    EXPECT_EQ(boundOn(0), m_Surface.targetColorRT);
    // Units 0 and 1 are both on record now. The rebuild must bring this to 0, as GL unbinds a
    // deleted texture and may hand its name out again.
    EXPECT_EQ(device.GetActiveTextureUnitCount(), 2);
    ASSERT_TRUE(RecreateSurface(m_Surface, Params(0, 2, 2, true, true), kScreenW, kScreenH));
    EXPECT_EQ(device.GetActiveTextureUnitCount(), 0);
    // The id has outlived the old texture and now leads to the 2 x 2 one, so binding by id needs
    // no new lookup by the caller.
    device.SetTexture(kGpuProgramFragment, 0, 0, targetID, 2, 0.0f);
    EXPECT_EQ(boundOn(0), m_Surface.targetColorRT);

    // The texture and the surface go while the device that knows them is still published, and all
    // of it while the context is current. TearDown then repeats the surface and device calls on
    // what is already gone.
    device.DeleteTexture(id);
    DestroySurface(m_Surface);
    DestroyGfxDevice();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

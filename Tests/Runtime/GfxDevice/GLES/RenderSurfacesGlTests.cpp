// Render surfaces and framebuffers on the GL ES device: what GL holds after
// each operation (attachments, storage, pixels read back), and the calls it
// took where the calls are the point.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/DisplaySurfaces.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/ImageReadback.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/ImageDeviceServices.h"
#include "Tests/Runtime/GfxDevice/GLES/GfxDeviceGLES20Support.h"

namespace
{
using namespace GLESTest;

// Side of the test surfaces. It differs from the back buffer's 8, so the two sizes cannot be
// mistaken for each other in a recorded call.
constexpr int kSize = 16;

// --- Images -----------------------------------------------------------------
// The device sees images only through the installed access; a test image is
// its pixels, handed to the device under the image type's name.
struct TestImage
{
    // The fill value marks bytes that nothing has written. At least one byte per pixel is
    // reserved, so an image of a format without a known pixel size still has bytes that can be
    // compared.
    TestImage(int width, int height, int format, uint8_t fill = 0xAB)
        : bytes(size_t(width) * size_t(height) * size_t(std::max(GetReadbackBytesPerPixel(format), 1)), fill)
    {
        // Points into this object's own vector. A copy of the image would still point at the
        // original's bytes, so images are passed by reference.
        pixels.pixels = bytes.data();
        pixels.width = width;
        pixels.height = height;
        pixels.rowBytes = width * GetReadbackBytesPerPixel(format);
        pixels.format = format;
    }
    // The result is only a handle: TestImageAccess casts it back to TestImage, and nothing may use
    // it as a real ImageDescriptor.
    ImageDescriptor& AsImage() { return reinterpret_cast<ImageDescriptor&>(*this); }
    const uint8_t* At(int x, int y) const
    {
        return &bytes[size_t(y) * size_t(pixels.rowBytes) + size_t(x) * size_t(GetReadbackBytesPerPixel(pixels.format))];
    }
    // Takes the pixel for four bytes in the order R, G, B, A, so it suits kReadbackRGBA32 images
    // only.
    Rgba Rgba32At(int x, int y) const
    {
        const uint8_t* p = At(x, y);
        return {p[0], p[1], p[2], p[3]};
    }

    std::vector<uint8_t> bytes;
    ReadbackPixels pixels;
};

// Conversions go through the texture library's blitter.
class TestImageAccess : public ImageDeviceServices
{
public:
    // Hands out the address of the test image's own bytes, so what the device writes through it
    // can be checked in the image afterwards.
    bool GetPixels(ImageDescriptor& image, ReadbackPixels& outPixels) const override
    {
        outPixels = reinterpret_cast<TestImage&>(image).pixels;
        return true;
    }
};

// --- Raw GL helpers -----------------------------------------------------------

GLint AttachmentParameter(GLenum attachment, GLenum name)
{
    // If GL refuses the query it leaves the value alone, and -1 then fails the comparison instead
    // of passing as an object name. The question goes to the framebuffer bound at that moment.
    GLint value = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, name, &value);
    return value;
}

// The pixel of a texture's level 0, read through a framebuffer of our own.
Rgba TexturePixel(GLuint texture, int x, int y)
{
    // The device keeps its own record of the bound framebuffer and skips binds it thinks needless,
    // so the binding has to be put back exactly as it was.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const Rgba pixel = ReadPixel(x, y);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &framebuffer);
    return pixel;
}

// Clears a rectangle of the bound framebuffer to a colour, past the device.
void ClearRect(int x, int y, int width, int height, float r, float g, float b)
{
    // glClear is limited by the scissor box and not by the viewport, hence the scissor test. It is
    // left off and the clear colour left changed, without the device being told.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// Alpha is 255 throughout because ClearRect always clears with an alpha of 1.
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};

// A quad over the whole target that samples unit 0; raw GL, so that the
// check depends on nothing of the device's draw code.
class SamplingQuad
{
public:
    SamplingQuad()
    {
        // Maps the corners from -1..1 to texture coordinates 0..1, so the texture covers the
        // target exactly once.
        const char* vertex =
            "attribute vec2 p; varying vec2 uv;\n"
            "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
        const char* fragment =
            "precision mediump float; varying vec2 uv; uniform sampler2D t;\n"
            "void main() { gl_FragColor = texture2D(t, uv); }\n";
        m_Program = glCreateProgram();
        for (auto [type, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vertex}, {GLenum(GL_FRAGMENT_SHADER), fragment}})
        {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(m_Program, shader);
            // Deleting an attached shader only marks it; GL frees it together with the program.
            glDeleteShader(shader);
        }
        // An attribute location takes effect at the next link, so this has to come before it. Draw
        // relies on location 0.
        glBindAttribLocation(m_Program, 0, "p");
        glLinkProgram(m_Program);
    }
    ~SamplingQuad() { glDeleteProgram(m_Program); }
    // Also catches shaders that did not compile, since a program with such a shader does not link.
    // Tests ask before they trust a drawn pixel.
    bool Linked() const
    {
        GLint linked = 0;
        glGetProgramiv(m_Program, GL_LINK_STATUS, &linked);
        return linked == GL_TRUE;
    }
    // Leaves unit 0 active with the texture bound and no program in use, behind the device's back.
    // A test that goes on using the device should call InvalidateState first.
    void Draw(GLuint texture)
    {
        // Corners in strip order: bottom left, bottom right, top left, top right. Static, though
        // GL reads them during the draw call only.
        static const float kCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glUseProgram(m_Program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(glGetUniformLocation(m_Program, "t"), 0);
        // With a buffer bound, GL would take the address of kCorners for an offset into that
        // buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kCorners);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        glUseProgram(0);
    }

private:
    GLuint m_Program = 0;
};

// --- The APPLE multisample pair over ES 3 core calls (same enums) -------------

void EmulatedStorageMultisample(GLenum target, GLsizei samples, GLenum format, GLsizei width, GLsizei height)
{
    // The core call takes the same arguments in the same order, so they pass straight through.
    glRenderbufferStorageMultisample(target, samples, format, width, height);
}

// Resolves from the bound read framebuffer to the bound draw framebuffer, as the device has set
// them up before the call.
void EmulatedResolve()
{
    // The read framebuffer's colour renderbuffer gives the size; APPLE's
    // resolve copies the whole of it.
    GLint renderbuffer = 0;
    glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &renderbuffer);
    GLint previous = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    // A renderbuffer's size can be asked only while it is bound, so the device's own binding is
    // saved before and put back after the two queries.
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(renderbuffer));
    GLint width = 0;
    GLint height = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
    // Source and destination rectangles are the same because ES 3 allows a blit from a
    // multisampled framebuffer only without scaling or moving.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// Keeps track of what a test creates, so that a test may stop at a failed assertion and still
// leave nothing behind. Surfaces made by the device, the display record and raw GL names are kept
// apart, because each kind is given up in its own way.
class RenderSurfacesGLESGl : public DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // Without this the device cannot get at an image's pixels; the end of the read-back test
        // shows that the read then fails.
        InstallImageReadbackAccess(&m_ImageAccess);
    }
    void TearDown() override
    {
        // Surfaces go while their device and context are still there.
        for (RenderSurfaceGLES*& surface : m_Surfaces)
        {
            // The device may be missing if a test failed before making one.
            if (m_Device != nullptr)
                m_Device->DestroyRenderSurface(surface);
        }
        // Released and not destroyed: the record only wraps a renderbuffer that the test made, and
        // that is deleted below with the other raw names.
        if (m_DisplayRecord != nullptr && m_Device != nullptr)
            m_Device->ReleaseRenderSurface(m_DisplayRecord);
        // Both installs reach past this fixture. The hooks and the image access have to go before
        // the next test, since the access object is a member that dies with the fixture.
        InstallDisplaySurfaceHooks(DisplaySurfaceHooks());
        InstallImageReadbackAccess(nullptr);
        // Raw names need the context, so they go before the base class tears it down.
        if (!m_OwnRenderbuffers.empty())
            glDeleteRenderbuffers(GLsizei(m_OwnRenderbuffers.size()), m_OwnRenderbuffers.data());
        if (!m_OwnFramebuffers.empty())
            glDeleteFramebuffers(GLsizei(m_OwnFramebuffers.size()), m_OwnFramebuffers.data());
        DeviceFixture::TearDown();
    }

    // The reference points into a vector and holds only until the next surface is kept; the
    // callers here copy the pointer at once. A null from a failed creation is stored as well.
    RenderSurfaceGLES*& Keep(RenderSurfaceGLES* surface)
    {
        m_Surfaces.push_back(surface);
        return m_Surfaces.back();
    }
    // Dimension 2 makes a plain texture and 4 a cube map. Without a texture the empty id asks for
    // a renderbuffer instead.
    RenderSurfaceGLES* Color(int dimension = 2, int samples = 1, bool texture = true, int format = kRTFormatARGB32,
                             int size = kSize)
    {
        const TextureID id = texture ? Device().CreateTextureID() : TextureID();
        return Keep(Device().CreateRenderColorSurface(id, size, size, samples, dimension, format, 0));
    }
    RenderSurfaceGLES* Depth(int format = kDepthFormat24, bool texture = false, int samples = 1)
    {
        const TextureID id = texture ? Device().CreateTextureID() : TextureID();
        return Keep(Device().CreateRenderDepthSurface(id, kSize, kSize, samples, format, 0));
    }
    void Destroy(RenderSurfaceGLES* surface)
    {
        // Passes the kept slot itself and not the parameter's copy, so that a change the device
        // makes to the pointer reaches the list that teardown walks.
        for (RenderSurfaceGLES*& kept : m_Surfaces)
        {
            if (kept == surface)
                Device().DestroyRenderSurface(kept);
        }
    }
    RenderSurfacesGLES& Surfaces() { return Device().GetRenderSurfaces(); }
    RenderSurfaceGLES* BackColor() { return Surfaces().GetBackBufferColor(); }
    RenderSurfaceGLES* BackDepth() { return Surfaces().GetBackBufferDepth(); }
    // A surface knows its texture by the engine's id; the map gives the GL name that GL queries
    // answer with.
    GLuint TextureOf(const RenderSurfaceGLES* surface) { return GetTextureIdMap().Find(surface->textureID); }
    GLuint BoundFramebuffer() { return GLuint(GetInteger(GL_FRAMEBUFFER_BINDING)); }
    // Goes through the device and not through a raw bind, so that the device's record of the
    // active targets stays true and the work due at a switch is done.
    void ToBackBuffer() { Device().SetRenderTarget(BackColor(), BackDepth(), 0, -1); }

    GLuint OwnFramebuffer()
    {
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        m_OwnFramebuffers.push_back(name);
        return name;
    }
    // Leaves the new renderbuffer bound. With 0 samples it takes plain storage, otherwise core ES
    // 3 multisampled storage, without any help from the device.
    GLuint OwnRenderbuffer(GLenum format, int width, int height, int samples = 0)
    {
        GLuint name = 0;
        glGenRenderbuffers(1, &name);
        glBindRenderbuffer(GL_RENDERBUFFER, name);
        if (samples > 0)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
        m_OwnRenderbuffers.push_back(name);
        return name;
    }

    /// A device whose caps claim APPLE multisampling, with the pair emulated.
    GfxDeviceGLES20& MakeMultisampleDevice()
    {
        // The context's own list is kept and one name added, so that the other caps stay those of
        // llvmpipe. The override is a member and outlives this function.
        m_Override.extensions = GLText(GL_EXTENSIONS) + " GL_APPLE_framebuffer_multisample";
        GfxDeviceGLES20& device = MakeDevice(&m_Override);
        // Set once the device has been made and has read its caps, so that these entries are the
        // ones in place when surfaces are created and resolved.
        GL().glRenderbufferStorageMultisampleAPPLE = &EmulatedStorageMultisample;
        GL().glResolveMultisampleFramebufferAPPLE = &EmulatedResolve;
        return device;
    }

    /// An 8 x 8 multisampled display: its framebuffer is the default one, the
    /// shell's record wraps its renderbuffer, and the hooks say so.
    void MakeMultisampledDisplay()
    {
        // Storage and framebuffer are made with raw GL because the display belongs to the shell
        // and not to the device.
        const GLuint renderbuffer = OwnRenderbuffer(GL_RGBA8, kBackBufferSize, kBackBufferSize, 4);
        const GLuint framebuffer = OwnFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // From here on this framebuffer counts as the display's, though the device binds it only
        // at BindBackBuffer below.
        SetDefaultFramebufferName(framebuffer);
        m_DisplayRecord = Device().CreateRenderSurfaceForNativeColor(nullptr, 0, renderbuffer, kBackBufferSize,
                                                                     kBackBufferSize, true);
        // The hooks capture nothing, so they reach the record through the static member.
        s_Display = m_DisplayRecord;
        DisplaySurfaceHooks hooks;
        hooks.isMainDisplayMultisampled = [] { return true; };
        hooks.getMainDisplaySurface = [] { return s_Display; };
        InstallDisplaySurfaceHooks(hooks);
        // Comes after the hooks are installed, so that the bind already finds a multisampled
        // display.
        Surfaces().BindBackBuffer();
        // Left half red, right half green.
        ClearRect(0, 0, 4, 8, 1, 0, 0);
        ClearRect(4, 0, 4, 8, 0, 1, 0);
    }

    static inline RenderSurfaceGLES* s_Display = nullptr;
    TestImageAccess m_ImageAccess;
    GfxCapsOverride m_Override;
    std::vector<RenderSurfaceGLES*> m_Surfaces;
    // Kept out of m_Surfaces because it is released and not destroyed.
    RenderSurfaceGLES* m_DisplayRecord = nullptr;
    std::vector<GLuint> m_OwnFramebuffers;
    std::vector<GLuint> m_OwnRenderbuffers;
};

// The added bracket makes the name match as a whole: "glFramebufferTexture2D" must not pick up
// calls of "glFramebufferTexture2DMultisampleIMG".
std::vector<std::string> Named(const std::vector<std::string>& calls, const std::string& name)
{
    std::vector<std::string> named;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(named),
                 [&name](const std::string& call) { return call.rfind(name + "(", 0) == 0; });
    return named;
}
}  // namespace

TEST_F(RenderSurfacesGLESGl, EdgeCases)
{
    struct Case
    {
        const char* name;
        // The bodies capture the fixture and not a device, since the loop below makes a new device
        // before each of them.
        std::function<void()> run;
    };
    const Case kCases[] = {
        {"the same targets twice issue no GL call and answer false",
         [&] {
             RenderSurfaceGLES* color = Color();
             RenderSurfaceGLES* depth = Depth();
             // The answer says whether the targets changed: true for the first switch, false when
             // the same set is asked for again.
             EXPECT_TRUE(Surfaces().SetRenderTargets(1, &color, depth, 0, -1));
             // Recording starts after the first switch, so any call listed below comes from the
             // repeated ones.
             Record();
             Device().SetRenderTarget(color, depth, 0, -1);
             EXPECT_FALSE(Surfaces().SetRenderTargets(1, &color, depth, 0, -1));
             EXPECT_EQ(Recorded(), Calls{});
             // Another mip level is another target.
             EXPECT_TRUE(Surfaces().SetRenderTargets(1, &color, depth, 1, -1));
         }},
        {"two render textures sharing a depth surface use two framebuffers; destroying it deletes both",
         [&] {
             RenderSurfaceGLES* first = Color();
             RenderSurfaceGLES* second = Color();
             RenderSurfaceGLES* depth = Depth();
             Device().SetRenderTarget(first, depth, 0, -1);
             // Framebuffer names are taken from GL while each pair is bound, because the device's
             // cache is checked separately by its size.
             const GLuint firstFramebuffer = BoundFramebuffer();
             Device().SetRenderTarget(second, depth, 0, -1);
             const GLuint secondFramebuffer = BoundFramebuffer();
             EXPECT_NE(firstFramebuffer, secondFramebuffer);
             EXPECT_EQ(Surfaces().GetFramebufferCache().Size(), 2u);
             EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
             // Leaves the pair first, so that the depth surface is not active when it goes;
             // destroying an active one is the next case.
             ToBackBuffer();
             Destroy(depth);
             EXPECT_FALSE(glIsFramebuffer(firstFramebuffer));
             EXPECT_FALSE(glIsFramebuffer(secondFramebuffer));
             EXPECT_EQ(Surfaces().GetFramebufferCache().Size(), 0u);
             EXPECT_EQ(BoundFramebuffer(), m_Framebuffer);
         }},
        {"destroying the active one logs the error and binds the display framebuffer",
         [&] {
             RenderSurfaceGLES* color = Color();
             // The depth surface stays alive here, and still both targets have to return to the
             // display's.
             Device().SetRenderTarget(color, Depth(), 0, -1);
             ASSERT_NE(BoundFramebuffer(), m_Framebuffer);
             m_Log.Clear();
             Destroy(color);
             const std::vector<LogCapture::Entry> entries = m_Log.Entries();
             ASSERT_EQ(entries.size(), 1u);
             EXPECT_EQ(entries[0].message, kGfxDestroyingActiveRenderTexture);
             // Compared with the constant and with the text itself, so an accidental change of the
             // message is noticed too.
             EXPECT_EQ(entries[0].message,
                       "RenderTexture warning: Destroying active render texture. Switching to main context.");
             EXPECT_EQ(entries[0].type, LogType_Error);
             EXPECT_EQ(BoundFramebuffer(), m_Framebuffer);
             EXPECT_EQ(Device().GetActiveRenderColorSurface(), BackColor());
             EXPECT_EQ(Device().GetActiveRenderDepthSurface(), BackDepth());
         }},
        {"cube face 7 attaches -Z, and face -1 attaches +X",
         [&] {
             RenderSurfaceGLES* cube = Color(4);
             ASSERT_NE(cube, nullptr);
             // GL numbers the six faces in the order +X, -X, +Y, -Y, +Z, -Z. Face 7 is cut to 5,
             // the last, and -1 to 0, the first, while 2 is in range and gives +Y.
             for (auto [face, expected] : {std::pair{7, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z},
                                           {-1, GL_TEXTURE_CUBE_MAP_POSITIVE_X},
                                           {2, GL_TEXTURE_CUBE_MAP_POSITIVE_Y}})
             {
                 Device().SetRenderTarget(cube, nullptr, 0, face);
                 EXPECT_EQ(AttachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
                           GLint(TextureOf(cube)));
                 EXPECT_EQ(AttachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE),
                           GLint(expected))
                     << "face " << face;
             }
         }},
        {"a 5/6/5/0 back buffer is format 4, and 8/8/8/8 is format 0",
         [&] {
             // The fixture's own framebuffer, bound when the device was made, gives the first
             // answer.
             EXPECT_EQ(Surfaces().GetActiveColorFormat(), kRTFormatARGB32);
             const GLuint framebuffer = OwnFramebuffer();
             glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
             glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                       OwnRenderbuffer(GL_RGB565, 8, 8));
             // The format belongs to the framebuffer last bound as back buffer, so naming another
             // one has no effect on it until BindBackBuffer runs.
             SetDefaultFramebufferName(framebuffer);
             Surfaces().BindBackBuffer();
             EXPECT_EQ(Surfaces().GetActiveColorFormat(), kRTFormatRGB565);
             SetDefaultFramebufferName(m_Framebuffer);
             Surfaces().BindBackBuffer();
             EXPECT_EQ(Surfaces().GetActiveColorFormat(), kRTFormatARGB32);
         }},
        {"on llvmpipe the default format is 0 and the HDR format 2",
         [&] {
             EXPECT_EQ(int(Device().GetDefaultRTFormat()), 0);
             EXPECT_EQ(int(Device().GetDefaultHDRRTFormat()), 2);
         }},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // A fresh device per case, so that cached framebuffers and active targets of one case
        // cannot help or disturb the next.
        MakeDevice();
        c.run();
        // The surfaces must go through the device that made them, so this happens before the next
        // round replaces it; clearing the list keeps teardown from visiting them again.
        for (RenderSurfaceGLES*& surface : m_Surfaces)
            Device().DestroyRenderSurface(surface);
        m_Surfaces.clear();
        // GL keeps an error until someone asks, so this one check covers the whole case.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(RenderSurfacesGLESGl, SurfaceStorage)
{
    GfxDeviceGLES20& device = MakeDevice();
    ASSERT_EQ(device.GetCaps().maxSamples, 0) << "llvmpipe claims no multisample extension";

    // Without multisample extensions the maximum is 0; records still say 1.
    for (int requested : {0, 1, 4})
    {
        RenderSurfaceGLES* color = Color(2, requested);
        RenderSurfaceGLES* depth = Depth(kDepthFormat24, false, requested);
        ASSERT_NE(color, nullptr);
        ASSERT_NE(depth, nullptr);
        // A request for 0, 1 or 4 samples ends as 1 in the record: 0 is raised, and 4 is more than
        // this context offers.
        EXPECT_EQ(color->samples, 1) << requested;
        EXPECT_EQ(depth->samples, 1) << requested;
        EXPECT_NE(depth->renderBuffer, 0u) << "a one-sample renderbuffer has storage";
    }

    // A texture-less colour surface is a renderbuffer; a texture one has no
    // renderbuffer; formats the GPU cannot render to give no surface.
    RenderSurfaceGLES* renderbuffer = Color(2, 1, false, kRTFormatRGB565);
    ASSERT_NE(renderbuffer, nullptr);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer->renderBuffer);
    GLint format = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    // Asks GL and not the record, so it proves the storage that was really allocated.
    EXPECT_EQ(format, GL_RGB565);
    EXPECT_EQ(Color()->renderBuffer, 0u);
    // The expected result is null, so there is nothing to keep for teardown.
    EXPECT_EQ(device.CreateRenderColorSurface(device.CreateTextureID(), 8, 8, 1, 2, kRTFormatRFloat, 0), nullptr);

    // Depth textures: packed depth-stencil keeps stencil; a 16-bit one does not.
    RenderSurfaceGLES* packed = Depth(kDepthFormat24, true);
    // On a depth surface this field tells whether there is stencil: 1 for the packed format, 0 for
    // the 16-bit one below.
    EXPECT_EQ(packed->dimensionOrStencil, 1);
    EXPECT_EQ(Depth(kDepthFormat16, true)->dimensionOrStencil, 0);
    // Asking for no depth still gives a surface record, but one without a renderbuffer.
    EXPECT_EQ(Depth(kDepthFormatNone)->renderBuffer, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderSurfacesGLESGl, TwentyFourBitDepthTextureWithoutPackedDepthStencilTakesUnsignedInts)
{
    // Spaces at both ends let the first and the last name be found in the same way as those in
    // between, as whole words.
    std::string extensions = " " + GLText(GL_EXTENSIONS) + " ";
    const std::string packed = " GL_OES_packed_depth_stencil ";
    ASSERT_NE(extensions.find(packed), std::string::npos);
    // Puts one space in the place of the name and its two spaces, so the neighbours stay apart: "
    // A X B " becomes " A B ".
    extensions.replace(extensions.find(packed), packed.size(), " ");
    m_Override.extensions = extensions;
    GfxDeviceGLES20& device = MakeDevice(&m_Override);
    // The case needs 24-bit depth to survive while packed depth-stencil is gone; otherwise another
    // format would be chosen and the upload checked below would not occur.
    ASSERT_TRUE(device.GetCaps().hasDepth24);
    ASSERT_FALSE(device.GetCaps().hasPackedDepthStencil);

    GLCallRecorder& recorder = Record();
    RenderSurfaceGLES* depth = Depth(kDepthFormat24, true);
    const Calls uploads = Named(recorder.Texts(), "glTexImage2D");
    // Depth alone has no packed type, so the texels are declared as 32-bit unsigned integers. The
    // null pointer reserves storage without filling it.
    EXPECT_EQ(uploads, Calls{Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, kSize, kSize, 0,
                                  GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, static_cast<const void*>(nullptr))});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(depth->dimensionOrStencil, 0);

    RenderSurfaceGLES* color = Color();
    device.SetRenderTarget(color, depth, 0, -1);
    // GL's own word that the chosen format and type can be rendered to beside a colour texture.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
}

TEST_F(RenderSurfacesGLESGl, DestroyingASurfaceDropsEveryFramebufferHoldingItAtAnySlot)
{
    GfxDeviceGLES20& device = MakeDevice();
    // The test uses slot 1, so more than one colour target has to be available.
    ASSERT_EQ(device.GetCaps().maxRenderTargets, 4);
    RenderSurfaceGLES* first = Color();
    RenderSurfaceGLES* second = Color();
    RenderSurfaceGLES* depth = Depth();
    RenderSurfaceGLES* both[2] = {first, second};
    device.SetRenderTargets(2, both, depth, 0, -1);
    const GLuint framebuffer = BoundFramebuffer();
    // Makes sure that the second surface really sits at slot 1 before its removal is tested.
    EXPECT_EQ(AttachmentParameter(GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              GLint(TextureOf(second)));
    ToBackBuffer();

    // The framebuffer is keyed by the first surface, but holds the second.
    Destroy(second);
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_EQ(Surfaces().GetFramebufferCache().Size(), 0u);

    // The pair's next framebuffer holds nothing at the second slot.
    device.SetRenderTarget(first, depth, 0, -1);
    // An object type of GL_NONE means that nothing is attached at the slot; a leftover of the
    // destroyed texture would show here.
    EXPECT_EQ(AttachmentParameter(GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
}

// A framebuffer bound again keeps what it holds: switching back to a pair
// binds it and attaches nothing, and only an attachment that changed (a cube
// face) is attached again. GL itself is the oracle for what is attached.
TEST_F(RenderSurfacesGLESGl, SwitchingBackToAPairBindsItAndAttachesOnlyWhatChanged)
{
    GfxDeviceGLES20& device = MakeDevice();
    RenderSurfaceGLES* first = Color();
    RenderSurfaceGLES* second = Color();
    RenderSurfaceGLES* depth = Depth();
    RenderSurfaceGLES* cube = Color(4);
    ASSERT_NE(cube, nullptr);
    // Picks out the calls that change what a framebuffer holds, leaving binds aside. The names are
    // matched as prefixes, so variants with a longer name count as well.
    const auto attachments = [](const Calls& calls) {
        Calls made;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(made), [](const std::string& call) {
            return call.rfind("glFramebufferTexture2D", 0) == 0 || call.rfind("glFramebufferRenderbuffer", 0) == 0 ||
                   call.rfind("glDrawBuffers", 0) == 0;
        });
        return made;
    };
    const auto expectHolds = [&](const RenderSurfaceGLES* color, GLenum target) {
        EXPECT_EQ(AttachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
                  GLint(TextureOf(color)));
        // The face may be asked for only when a cube map is attached; for a plain texture there is
        // none to compare.
        if (target != GL_TEXTURE_2D)
            EXPECT_EQ(AttachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE),
                      GLint(target));
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    };

    Record();
    device.SetRenderTarget(first, depth, 0, -1);
    const GLuint firstFramebuffer = BoundFramebuffer();
    // Recorded hands over the calls made since it was last asked, so each later comparison covers
    // just the steps in between.
    const Calls firstAttachments = attachments(Recorded());
    ASSERT_FALSE(firstAttachments.empty());
    EXPECT_EQ(firstAttachments[0],
              Call("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, TextureOf(first), 0));
    EXPECT_EQ(AttachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              GLint(depth->renderBuffer));
    device.SetViewport(0, 0, kSize, kSize);
    // Red in the first target and green in the second make it visible later if the two
    // framebuffers were mixed up.
    device.Clear(kClearColor, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);

    device.SetRenderTarget(second, depth, 0, -1);
    EXPECT_FALSE(attachments(Recorded()).empty());
    device.Clear(kClearColor, ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    // Throws away the calls of the clear, so that the exact lists below contain the switches only.
    Recorded();

    // Back to the first pair, directly and through the back buffer: a bind each.
    device.SetRenderTarget(first, depth, 0, -1);
    // The whole list is compared, so any extra call fails, not just a repeated attachment.
    EXPECT_EQ(Recorded(), Calls{Call("glBindFramebuffer", GL_FRAMEBUFFER, firstFramebuffer)});
    expectHolds(first, GL_TEXTURE_2D);
    EXPECT_EQ(AttachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              GLint(depth->renderBuffer));
    ToBackBuffer();
    EXPECT_EQ(Recorded(), Calls{Call("glBindFramebuffer", GL_FRAMEBUFFER, m_Framebuffer)});
    device.SetRenderTarget(first, depth, 0, -1);
    EXPECT_EQ(Recorded(), Calls{Call("glBindFramebuffer", GL_FRAMEBUFFER, firstFramebuffer)});
    // The first target kept its own pixels, and the second its.
    EXPECT_EQ(ReadPixel(3, 3), kRed);
    // Reads through a temporary framebuffer, because the first pair is the one bound here.
    EXPECT_EQ(TexturePixel(TextureOf(second), 3, 3), kGreen);

    // A cube face is part of what is attached: the same face again attaches
    // nothing, another face only the colour.
    device.SetRenderTarget(cube, nullptr, 0, 1);
    // Each face goes through one framebuffer of the cube, whose name is needed for the exact list
    // below.
    const GLuint cubeFramebuffer = BoundFramebuffer();
    Recorded();
    device.SetRenderTarget(first, depth, 0, -1);
    device.SetRenderTarget(cube, nullptr, 0, 1);
    EXPECT_EQ(attachments(Recorded()), Calls{});
    expectHolds(cube, GL_TEXTURE_CUBE_MAP_NEGATIVE_X);
    device.SetRenderTarget(cube, nullptr, 0, 2);
    // Going from face 1 to face 2 of the active cube still binds the framebuffer, then replaces
    // the colour attachment only.
    EXPECT_EQ(Recorded(), (Calls{Call("glBindFramebuffer", GL_FRAMEBUFFER, cubeFramebuffer),
                                 Call("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                      GL_TEXTURE_CUBE_MAP_POSITIVE_Y, TextureOf(cube), 0)}));
    expectHolds(cube, GL_TEXTURE_CUBE_MAP_POSITIVE_Y);

    // A destroyed surface takes its framebuffers along; the pair made again
    // attaches everything afresh.
    ToBackBuffer();
    Destroy(second);
    // GL may hand out the deleted texture's name again, and memory may be reused too, so a record
    // left over from the old surface could wrongly take the new one for already attached.
    second = Color();
    Recorded();
    device.SetRenderTarget(second, depth, 0, -1);
    // The same number of calls as for a pair never seen before shows that nothing was taken over.
    EXPECT_EQ(attachments(Recorded()).size(), firstAttachments.size());
    expectHolds(second, GL_TEXTURE_2D);
    ToBackBuffer();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderSurfacesGLESGl, BlueSurfaceSampledOnTheBackBuffer)
{
    GfxDeviceGLES20& device = MakeDevice();
    RenderSurfaceGLES* surface = Color();
    // A colour target without depth is allowed; the framebuffer then holds the texture alone.
    device.SetRenderTarget(surface, nullptr, 0, -1);
    device.SetViewport(0, 0, kSize, kSize);
    device.Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    ToBackBuffer();
    ASSERT_EQ(BoundFramebuffer(), m_Framebuffer);

    SamplingQuad quad;
    ASSERT_TRUE(quad.Linked());
    glViewport(0, 0, kBackBufferSize, kBackBufferSize);
    // Red beneath, so that a draw that does nothing cannot pass for the blue of the texture.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    quad.Draw(TextureOf(surface));
    for (int y = 0; y < kBackBufferSize; ++y)
    {
        for (int x = 0; x < kBackBufferSize; ++x)
            EXPECT_EQ(ReadPixel(x, y), kBlue) << x << ", " << y;
    }
    // The quad, the viewport and the clear colour were set with raw GL; the device has to drop its
    // records of that state before it is used or torn down.
    device.InvalidateState();
}

TEST_F(RenderSurfacesGLESGl, ADepthOnlyTextureTargetRendersIntoItsOwnFramebuffer)
{
    // A depth render texture has no colour surface: the target is [null]
    // colour with the depth texture, and it must not fall back to the display.
    GfxDeviceGLES20& device = MakeDevice();
    ToBackBuffer();
    glViewport(0, 0, kBackBufferSize, kBackBufferSize);
    // Colours the display in a way that the green clear below would destroy if the target fell
    // back to it.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    RenderSurfaceGLES* depth = Depth(kDepthFormat24, true);
    ASSERT_NE(depth, nullptr);
    // One colour slot holding null, which is how a target without colour is passed to
    // SetRenderTargets.
    RenderSurfaceGLES* const colors[1] = {nullptr};
    device.SetRenderTargets(1, colors, depth, 0, -1);
    EXPECT_NE(BoundFramebuffer(), m_Framebuffer);
    // The attachment has to be the texture and not a renderbuffer, since the depth is sampled
    // afterwards.
    EXPECT_EQ(AttachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GLint(GL_TEXTURE));
    EXPECT_EQ(AttachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), GLint(TextureOf(depth)));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    device.SetViewport(0, 0, kSize, kSize);
    device.Clear(kClearAll, ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f), 0.5f, 0);
    ToBackBuffer();
    ASSERT_EQ(BoundFramebuffer(), m_Framebuffer);
    // The display kept its red; the texture holds the cleared depth.
    EXPECT_EQ(ReadPixel(1, 1), kRed);
    SamplingQuad quad;
    ASSERT_TRUE(quad.Linked());
    glViewport(0, 0, kBackBufferSize, kBackBufferSize);
    quad.Draw(TextureOf(depth));
    const Rgba sampled = ReadPixel(1, 1);
    // Sampling a depth texture gives the depth in red: 0.5 x 255 = 127.5, which may be stored as
    // 127 or 128, hence the tolerance of 1.
    EXPECT_NEAR(sampled[0], 128, 1);
    device.InvalidateState();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Each case fills the back buffer, reads a rectangle into an image full of 0xAB, and checks the
// result, the single glReadPixels call and every byte of the image. Refused cases must change
// nothing and must not read at all.
TEST_F(RenderSurfacesGLESGl, ReadbackImage)
{
    GfxDeviceGLES20& device = MakeDevice();

    struct Case
    {
        const char* name;
        int imageWidth, imageHeight, format;
        int x, y, width, height, destX, destY;
        bool result;
        bool windowFramebuffer = false;  // llvmpipe reads it as BGRA
        bool direct = false;             // read straight into the image
    };
    // Source rectangle first, then the destination corner. The refused ones break one rule each:
    // with destX 1 a width of 8 ends at column 9 of 8, and with destY 5 a height of 4 ends at row
    // 9 of 8.
    const Case kCases[] = {
        {"RGBA32 of the read width, read as RGBA: straight in", 8, 8, kReadbackRGBA32, 0, 0, 8, 8, 0, 0, true, false,
         true},
        {"RGBA32 of the read width, read as BGRA: the RGBA path", 8, 8, kReadbackRGBA32, 0, 0, 8, 8, 0, 0, true, true},
        {"RGB565 of another width", 10, 8, kReadbackRGB565, 0, 0, 8, 8, 1, 0, true},
        {"ARGB32 into a corner", 4, 4, kReadbackARGB32, 1, 2, 2, 2, 2, 2, true},
        {"Alpha8", 8, 8, kReadbackAlpha8, 0, 0, 8, 8, 0, 0, true},
        {"format 10 is not read", 8, 8, 10, 0, 0, 8, 8, 0, 0, false},
        {"a rectangle past the right edge", 8, 8, kReadbackRGBA32, 0, 0, 8, 8, 1, 0, false},
        {"a rectangle past the top", 8, 8, kReadbackRGBA32, 0, 0, 4, 4, 0, 5, false},
        {"a negative destination", 8, 8, kReadbackRGBA32, 0, 0, 4, 4, -1, 0, false},
        {"an empty rectangle", 8, 8, kReadbackRGBA32, 0, 0, 0, 4, 0, 0, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // The back buffer: blue with a red pixel at (1, 2).
        SetDefaultFramebufferName(c.windowFramebuffer ? 0 : m_Framebuffer);
        Surfaces().BindBackBuffer();
        // The device's choice of path hangs on the format the framebuffer prefers for reading, so
        // the case is pointless unless the context really answers as the table assumes.
        ASSERT_EQ(GetInteger(GL_IMPLEMENTATION_COLOR_READ_FORMAT), c.windowFramebuffer ? GL_BGRA_EXT : GL_RGBA);
        ClearRect(0, 0, 8, 8, 0, 0, 1);
        ClearRect(1, 2, 1, 1, 1, 0, 0);
        TestImage image(c.imageWidth, c.imageHeight, c.format);
        const std::vector<uint8_t> before = image.bytes;
        GLCallRecorder& recorder = Record();
        EXPECT_EQ(device.ReadbackImage(image.AsImage(), c.x, c.y, c.width, c.height, c.destX, c.destY), c.result);
        const Calls reads = Named(recorder.Texts(), "glReadPixels");
        if (!c.result)
        {
            EXPECT_EQ(image.bytes, before);
            EXPECT_EQ(reads, Calls{});
            continue;
        }
        ASSERT_EQ(reads.size(), 1u);
        // The pointer passed here is not the address read into, so this comparison settles the
        // rectangle, format and type only; the address is checked below.
        EXPECT_EQ(reads[0], Call("glReadPixels", c.x, c.y, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, &image));
        const GLRecordedCall& read = *std::find_if(recorder.Calls().begin(), recorder.Calls().end(),
                                                   [](const GLRecordedCall& call) {
                                                       return std::strcmp(call.name, "glReadPixels") == 0;
                                                   });
        // The seventh argument of glReadPixels is the destination. It is the image's own memory
        // only in the direct case; in the others the pixels land elsewhere and are converted.
        EXPECT_EQ(read.arguments[6] == reinterpret_cast<uint64_t>(image.bytes.data()), c.direct);
        for (int y = 0; y < c.imageHeight; ++y)
        {
            for (int x = 0; x < c.imageWidth; ++x)
            {
                const int bytes = GetReadbackBytesPerPixel(c.format);
                const bool inside = x >= c.destX && x < c.destX + c.width && y >= c.destY && y < c.destY + c.height;
                const std::vector<uint8_t> got(image.At(x, y), image.At(x, y) + bytes);
                // Bytes outside the destination rectangle must keep the fill value, which catches
                // rows written too wide or in the wrong place.
                if (!inside)
                {
                    EXPECT_EQ(got, std::vector<uint8_t>(size_t(bytes), 0xAB)) << x << ", " << y;
                    continue;
                }
                // Maps the image pixel back to its place on the screen. In the corner case image
                // pixel (2, 2) gives 2 - 2 + 1 = 1 and 2 - 2 + 2 = 2, the red one.
                const bool red = x - c.destX + c.x == 1 && y - c.destY + c.y == 2;
                std::vector<uint8_t> expected;
                switch (c.format)
                {
                    case kReadbackRGBA32: expected = red ? std::vector<uint8_t>{255, 0, 0, 255} : std::vector<uint8_t>{0, 0, 255, 255}; break;
                    // Alpha comes first in memory here, so opaque red is 255, 255, 0, 0.
                    case kReadbackARGB32: expected = red ? std::vector<uint8_t>{255, 255, 0, 0} : std::vector<uint8_t>{255, 0, 0, 255}; break;
                    // The alpha is 255 for red and blue alike, so this case cannot tell the two
                    // apart and only proves that alpha was taken.
                    case kReadbackAlpha8: expected = {255}; break;
                    case kReadbackRGB565:
                    {
                        // Red fills the top five bits of the word and blue the lowest five.
                        // Copying the word keeps the machine's own byte order.
                        const uint16_t word = red ? 0xF800 : 0x001F;
                        expected.resize(2);
                        std::memcpy(expected.data(), &word, 2);
                        break;
                    }
                }
                EXPECT_EQ(got, expected) << x << ", " << y;
            }
        }
    }

    // The last cases ran on the fixture's framebuffer, but the name is set again so that what
    // follows does not depend on the table's order.
    SetDefaultFramebufferName(m_Framebuffer);
    Surfaces().BindBackBuffer();
    // Without the image code's access nothing can be read.
    InstallImageReadbackAccess(nullptr);
    TestImage image(8, 8, kReadbackRGBA32);
    EXPECT_FALSE(device.ReadbackImage(image.AsImage(), 0, 0, 8, 8, 0, 0));
}

TEST_F(RenderSurfacesGLESGl, GrabIntoRenderTextureCopiesItsRectangle)
{
    GfxDeviceGLES20& device = MakeDevice();
    RenderSurfaceGLES* destination = Color(2, 1, true, kRTFormatARGB32, 8);
    device.SetRenderTarget(destination, nullptr, 0, -1);
    ClearRect(0, 0, 8, 8, 0, 0, 1);  // what the destination must not keep
    ToBackBuffer();
    ClearRect(0, 0, 4, 8, 1, 0, 0);
    ClearRect(4, 0, 4, 8, 0, 1, 0);
    // Columns 3 and 4 lie on either side of the colour border at 4, so column 0 of the destination
    // turns red and column 1 green. A copy from the wrong place would give one colour twice.
    device.GrabIntoRenderTexture(destination, nullptr, 3, 0, 2, 8);
    EXPECT_EQ(TexturePixel(TextureOf(destination), 0, 0), kRed);
    EXPECT_EQ(TexturePixel(TextureOf(destination), 1, 7), kGreen);

    // The back buffer and null are no destinations.
    Record();
    // Neither call may reach GL, not even with a bind that is undone afterwards.
    device.GrabIntoRenderTexture(BackColor(), nullptr, 0, 0, 8, 8);
    device.GrabIntoRenderTexture(nullptr, nullptr, 0, 0, 8, 8);
    EXPECT_EQ(Recorded(), Calls{});
}

TEST_F(RenderSurfacesGLESGl, DiscardsNameBuffersOnTheWindowFramebufferAndAttachmentsElsewhere)
{
    // Static because the entry below is a plain function pointer and its lambda can capture
    // nothing. It outlives the test, so it is emptied first.
    static std::vector<std::vector<GLenum>> s_Discards;
    s_Discards.clear();
    GfxDeviceGLES20& device = MakeDevice();
    ASSERT_TRUE(device.GetCaps().hasDiscardFramebuffer);
    GL().glDiscardFramebufferEXT = [](GLenum target, GLsizei count, const GLenum* attachments) {
        EXPECT_EQ(target, GLenum(GL_FRAMEBUFFER));
        // Copies the list, since the caller's array need not last beyond the call.
        s_Discards.emplace_back(attachments, attachments + count);
    };

    // A render texture discarded while active: at the switch away from it.
    RenderSurfaceGLES* texture = Color();
    device.SetRenderTarget(texture, nullptr, 0, -1);
    // A second pointer goes to the device, so that texture still names the surface for the checks
    // below, whatever the device does with its argument.
    RenderSurfaceGLES* discarded = texture;
    device.DiscardContents(discarded);
    // The discard of an active surface is only noted, because drawing may still go on until the
    // switch.
    EXPECT_EQ(texture->discardPending, 1);
    EXPECT_EQ(texture->clearPending, 0) << "llvmpipe is no tile-based GPU";
    EXPECT_TRUE(s_Discards.empty());
    ToBackBuffer();
    EXPECT_EQ(s_Discards, (std::vector<std::vector<GLenum>>{{GL_COLOR_ATTACHMENT0}}));
    EXPECT_EQ(texture->discardPending, 0);

    // The back buffer on the window system's framebuffer 0.
    s_Discards.clear();
    // Name 0 is the window system's framebuffer, where GL wants buffer names such as GL_COLOR_EXT;
    // framebuffer objects want attachment points.
    SetDefaultFramebufferName(0);
    Surfaces().BindBackBuffer();
    RenderSurfaceGLES* back = BackColor();
    device.DiscardContents(back);
    device.SetRenderTarget(texture, nullptr, 0, -1);
    EXPECT_EQ(s_Discards, (std::vector<std::vector<GLenum>>{{GL_COLOR_EXT}}));

    // Depth alone, and everything.
    s_Discards.clear();
    // The first flag stands for colour, the second for depth with stencil. The render texture is
    // bound again by now, so attachment points are named.
    Surfaces().DiscardSurfaces(false, true);
    Surfaces().DiscardSurfaces(true, true);
    EXPECT_EQ(s_Discards, (std::vector<std::vector<GLenum>>{{GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT},
                                                           {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT,
                                                            GL_STENCIL_ATTACHMENT}}));
    // A surface that is not active is not discarded.
    RenderSurfaceGLES* other = Color();
    device.DiscardContents(other);
    EXPECT_EQ(other->discardPending, 0);
    SetDefaultFramebufferName(m_Framebuffer);

    // Without the extension nothing is pending.
    std::string extensions = " " + GLText(GL_EXTENSIONS) + " ";
    const std::string discard = " GL_EXT_discard_framebuffer ";
    extensions.replace(extensions.find(discard), discard.size(), " ");
    m_Override.extensions = extensions;
    // A new device is about to take the place of this one, which therefore has to destroy its own
    // surfaces first.
    for (RenderSurfaceGLES*& surface : m_Surfaces)
        Device().DestroyRenderSurface(surface);
    m_Surfaces.clear();
    GfxDeviceGLES20& plain = MakeDevice(&m_Override);
    ASSERT_FALSE(plain.GetCaps().hasDiscardFramebuffer);
    RenderSurfaceGLES* surface = Color();
    plain.SetRenderTarget(surface, nullptr, 0, -1);
    plain.DiscardContents(surface);
    // The surface is active, as in the first part, so only the missing extension can keep the flag
    // at 0.
    EXPECT_EQ(surface->discardPending, 0);
}

// The surface is painted red, left, discarded, and bound again. What it then shows tells whether
// the bind cleared it.
TEST_F(RenderSurfacesGLESGl, TileBasedGpusClearASurfaceWhoseContentsWereDiscardedWhenItIsBoundAgain)
{
    struct Case
    {
        const char* renderer;
        Rgba expected;
    };
    const Case kCases[] = {
        {"Mali-400 MP", {0, 0, 0, 255}},
        {nullptr, kRed},  // llvmpipe keeps what was there
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.renderer != nullptr ? c.renderer : "llvmpipe");
        GfxCapsOverride override;
        if (c.renderer != nullptr)
            override.rendererString = c.renderer;
        // Surfaces of the previous round belong to the previous device and must go before
        // MakeDevice replaces it. In the first round there are neither surfaces nor a device.
        for (RenderSurfaceGLES*& surface : m_Surfaces)
        {
            if (m_Device != nullptr)
                m_Device->DestroyRenderSurface(surface);
        }
        m_Surfaces.clear();
        GfxDeviceGLES20& device = MakeDevice(&override);
        RenderSurfaceGLES* surface = Color();
        device.SetRenderTarget(surface, nullptr, 0, -1);
        ClearRect(0, 0, kSize, kSize, 1, 0, 0);
        ToBackBuffer();
        // The surface is no longer active here, so there is nothing to tell GL now; on a
        // tile-based GPU the discard turns into a clear at the next bind.
        device.DiscardContents(surface);
        EXPECT_EQ(surface->clearPending, c.renderer != nullptr ? 1 : 0);
        device.SetRenderTarget(surface, nullptr, 0, -1);
        // The bind uses the mark up, so a later bind does not clear again.
        EXPECT_EQ(surface->clearPending, 0);
        // Opaque black on Mali comes from that clear. On llvmpipe the red is still there, since no
        // clear was asked for.
        EXPECT_EQ(ReadPixel(3, 3), c.expected);
    }
}

TEST_F(RenderSurfacesGLESGl, MultisampledSurfacesResolveAndGrabOverTheEmulatedApplePair)
{
    GfxDeviceGLES20& device = MakeMultisampleDevice();
    ASSERT_TRUE(device.GetCaps().hasAppleMultisample);
    ASSERT_EQ(device.GetCaps().maxSamples, 4);

    // Storage: the requested samples up to the maximum.
    RenderSurfaceGLES* multisampled = Color(2, 16, false);
    ASSERT_NE(multisampled, nullptr);
    // 16 samples were asked for and the limit is 4.
    EXPECT_EQ(multisampled->samples, 4);
    glBindRenderbuffer(GL_RENDERBUFFER, multisampled->renderBuffer);
    GLint samples = 0;
    // The record could claim 4 without any such storage, so GL is asked as well.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    RenderSurfaceGLES* depth = Depth(kDepthFormat24, false, 4);
    glBindRenderbuffer(GL_RENDERBUFFER, depth->renderBuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);

    // Resolve: the multisampled renderbuffer into a texture.
    device.SetRenderTarget(multisampled, depth, 0, -1);
    // GL accepts the pair only if colour and depth have the same number of samples.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_TRUE(Surfaces().IsActiveTargetMultisampled());
    ClearRect(0, 0, kSize, kSize, 0, 0, 1);
    const GLuint target = BoundFramebuffer();
    RenderSurfaceGLES* resolved = Color();
    device.ResolveColorSurface(multisampled, resolved);
    // The resolve has to bind framebuffers of its own for reading and drawing, and must return to
    // the target that was active.
    EXPECT_EQ(BoundFramebuffer(), target);
    EXPECT_EQ(TexturePixel(TextureOf(resolved), 5, 5), kBlue);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The warnings.
    m_Log.Clear();
    device.ResolveColorSurface(depth, resolved);
    // A texture surface has no renderbuffer to resolve from, which gives the second warning; the
    // depth surface above gives the first.
    device.ResolveColorSurface(resolved, resolved);
    const std::vector<LogCapture::Entry> entries = m_Log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "RenderTexture: Resolving non-color surfaces.");
    EXPECT_EQ(entries[1].message, "RenderTexture: Resolving NULL buffers.");
    EXPECT_EQ(entries[0].type, LogType_Warning);
}

TEST_F(RenderSurfacesGLESGl, GrabsAndReadsOfAMultisampledDisplayGoThroughResolves)
{
    GfxDeviceGLES20& device = MakeMultisampleDevice();
    MakeMultisampledDisplay();
    ASSERT_TRUE(Surfaces().IsActiveTargetMultisampled());
    // Each operation below has to end with this framebuffer bound again, however many it used in
    // between.
    const GLuint display = BoundFramebuffer();

    // The whole screen resolves straight into the destination.
    RenderSurfaceGLES* whole = Color(2, 1, true, kRTFormatARGB32, kBackBufferSize);
    // As large as the display, so that the resolve, which copies the whole, can write into it
    // without a copy in between.
    GLCallRecorder& recorder = Record();
    device.GrabIntoRenderTexture(whole, nullptr, 0, 0, kBackBufferSize, kBackBufferSize);
    EXPECT_EQ(recorder.Count("glResolveMultisampleFramebufferAPPLE"), 1);
    EXPECT_EQ(recorder.Count("glCopyTexSubImage2D"), 0);
    EXPECT_EQ(recorder.Count("glGenTextures"), 0);
    EXPECT_EQ(BoundFramebuffer(), display);
    EXPECT_EQ(TexturePixel(TextureOf(whole), 1, 1), kRed);
    EXPECT_EQ(TexturePixel(TextureOf(whole), 6, 6), kGreen);

    // A part of it goes through a resolved copy, made and deleted.
    RenderSurfaceGLES* part = Color(2, 1, true, kRTFormatARGB32, kBackBufferSize);
    recorder.Clear();
    // The resolve cannot be limited to a rectangle, so a part of the screen costs one resolve, one
    // temporary texture and one copy.
    device.GrabIntoRenderTexture(part, nullptr, 3, 0, 2, 8);
    EXPECT_EQ(recorder.Count("glResolveMultisampleFramebufferAPPLE"), 1);
    EXPECT_EQ(recorder.Count("glCopyTexSubImage2D"), 1);
    EXPECT_EQ(recorder.Count("glGenTextures"), 1);
    // Paired with the count of made textures above: the temporary one must not outlive the grab.
    EXPECT_EQ(recorder.Count("glDeleteTextures"), 1);
    EXPECT_EQ(BoundFramebuffer(), display);
    // Source column 3 is the last red one and column 4 the first green one.
    EXPECT_EQ(TexturePixel(TextureOf(part), 0, 0), kRed);
    EXPECT_EQ(TexturePixel(TextureOf(part), 1, 7), kGreen);

    // Read-back reads the resolved copy.
    TestImage image(kBackBufferSize, kBackBufferSize, kReadbackRGBA32);
    recorder.Clear();
    EXPECT_TRUE(device.ReadbackImage(image.AsImage(), 0, 0, kBackBufferSize, kBackBufferSize, 0, 0));
    // Pixels of a multisampled framebuffer cannot be read directly, so exactly one resolve is
    // expected before the read.
    EXPECT_EQ(recorder.Count("glResolveMultisampleFramebufferAPPLE"), 1);
    EXPECT_EQ(BoundFramebuffer(), display);
    EXPECT_EQ(image.Rgba32At(0, 0), kRed);
    EXPECT_EQ(image.Rgba32At(7, 7), kGreen);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderSurfacesGLESGl, ImgMultisamplePaths)
{
    // Mesa has no IMG multisampling: the calls are checked, not their effect.
    GfxCapsOverride override;
    override.extensions = GLText(GL_EXTENSIONS) + " GL_IMG_multisampled_render_to_texture";
    // The context does not offer the extension, so the override supplies the sample limit that
    // goes with it.
    override.integers = {{GL_MAX_SAMPLES_IMG, 4}};
    GfxDeviceGLES20& device = MakeDevice(&override);
    ASSERT_TRUE(device.GetCaps().hasImgMultisampleToTexture);
    ASSERT_EQ(device.GetCaps().maxSamples, 4);
    // These do nothing, so no storage and no attachment comes about. The test must therefore not
    // ask for completeness or read pixels.
    GL().glRenderbufferStorageMultisampleIMG = [](GLenum, GLsizei, GLenum, GLsizei, GLsizei) {};
    GL().glFramebufferTexture2DMultisampleIMG = [](GLenum, GLenum, GLenum, GLuint, GLint, GLsizei) {};

    // Each case: what it does, the entry whose calls it checks, and the
    // calls it expects (known once the case has run).
    struct Case
    {
        const char* name;
        const char* entry;
        // Returns the expected calls instead of holding them in the table, because a texture's
        // name is known only once the surface exists.
        std::function<Calls()> run;
    };
    const Case kCases[] = {
        {"a multisampled depth renderbuffer takes the IMG storage", "glRenderbufferStorageMultisampleIMG",
         [&] {
             Depth(kDepthFormat16, false, 8);
             // 8 samples were requested and the call carries 4, the limit.
             return Calls{Call("glRenderbufferStorageMultisampleIMG", GL_RENDERBUFFER, 4, GL_DEPTH_COMPONENT16, kSize,
                               kSize)};
         }},
        {"a one-sample depth renderbuffer takes plain storage", "glRenderbufferStorageMultisampleIMG",
         [&] {
             Depth(kDepthFormat16, false, 1);
             // An empty list: with a single sample the IMG entry must not be used at all.
             return Calls{};
         }},
        {"a multisampled colour texture is attached multisampled", "glFramebufferTexture2DMultisampleIMG",
         [&] {
             RenderSurfaceGLES* color = Color(2, 4);
             device.SetRenderTarget(color, nullptr, 0, -1);
             return Calls{Call("glFramebufferTexture2DMultisampleIMG", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                               GL_TEXTURE_2D, TextureOf(color), 0, 4)};
         }},
        {"a one-sample colour texture is attached plainly", "glFramebufferTexture2DMultisampleIMG",
         [&] {
             device.SetRenderTarget(Color(), nullptr, 0, -1);
             return Calls{};
         }},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        GLCallRecorder& recorder = Record();
        // Has to run before the recorded calls are collected, so it stands on a line of its own
        // and not inside the comparison.
        const Calls expected = c.run();
        EXPECT_EQ(Named(recorder.Texts(), c.entry), expected);
    }
    // The empty entries leave objects without storage or attachments, so errors may be pending;
    // they are dropped here and not checked.
    DrainGLErrors();
}

// The record of a display surface can vanish while it is still the active target and part of a
// cached framebuffer. Neither may name it afterwards.
TEST_F(RenderSurfacesGLESGl, AReleasedDisplaySurfaceIsNoLongerNamed)
{
    GfxDeviceGLES20& device = MakeDevice();
    // The shell's record over a renderbuffer of its own, as a target.
    const GLuint renderbuffer = OwnRenderbuffer(GL_RGBA8, kSize, kSize);
    RenderSurfaceGLES* display = device.CreateRenderSurfaceForNativeColor(nullptr, 0, renderbuffer, kSize, kSize, true);
    RenderSurfaceGLES* depth = Depth();
    device.SetRenderTarget(display, depth, 0, -1);
    EXPECT_EQ(AttachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), GLint(renderbuffer));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    const GLuint framebuffer = BoundFramebuffer();

    // Comes before the release, while the pointer still leads to a live record that can be looked
    // up among the targets.
    Surfaces().ForgetExternalSurface(display);
    device.ReleaseRenderSurface(display);
    // The depth surface is still alive, but the pair is given up as a whole and both targets
    // return to the back buffer's.
    EXPECT_EQ(device.GetActiveRenderColorSurface(), BackColor());
    EXPECT_EQ(device.GetActiveRenderDepthSurface(), BackDepth());
    EXPECT_EQ(Surfaces().GetFramebufferCache().Size(), 0u);
    // Deleted at the next switch, which runs in the device's context.
    EXPECT_TRUE(glIsFramebuffer(framebuffer));
    // The depth surface from before is used again, which shows that forgetting the display's
    // record did not harm it.
    device.SetRenderTarget(Color(), depth, 0, -1);
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    // Only the new pair remains; the entry of the released record was not carried over.
    EXPECT_EQ(Surfaces().GetFramebufferCache().Size(), 1u);
}

TEST_F(RenderSurfacesGLESGl, SurfaceBindsKeepTheDevicesRecordOfTheActiveUnit)
{
    // A surface's texture sits on unit 0, another texture on unit 1 was bound
    // last. Grabbing into the surface, or regenerating its mips, binds its
    // texture on unit 0; done behind the device's records, the device still
    // believes unit 1 active and binds the next unit-1 texture on unit 0.
    GfxDeviceGLES20& device = MakeDevice();
    RenderSurfaceGLES* surface = Color(2, 1, true, kRTFormatARGB32, 8);
    // The flags ask for a mip chain that is made again whenever the surface stops being the
    // target, which the second case uses to bring about a bind.
    RenderSurfaceGLES* mipped = Keep(device.CreateRenderColorSurface(
        device.CreateTextureID(), 8, 8, 1, 2, kRTFormatARGB32, kSurfaceCreateMipmap | kSurfaceCreateAutoGenerateMips));
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    const TextureID first = device.CreateTextureID();
    const TextureID second = device.CreateTextureID();
    // Gives the engine's ids texture names that the test made itself, so that the bindings can be
    // compared with known names.
    device.SetNativeTextureForID(first, names[0]);
    device.SetNativeTextureForID(second, names[1]);
    // Looks at a unit by making it active, then returns to the unit that was active; without that
    // the helper would itself upset what the test measures.
    auto boundOn = [](int unit) {
        const GLint active = GetInteger(GL_ACTIVE_TEXTURE);
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        const GLuint bound = GLuint(GetInteger(GL_TEXTURE_BINDING_2D));
        glActiveTexture(GLenum(active));
        return bound;
    };

    const struct
    {
        const char* name;
        RenderSurfaceGLES* onUnit0;
        // Runs before the textures are set, so a target that has to be active for the bind is in
        // place without disturbing the units afterwards.
        std::function<void()> prepare;
        std::function<void()> bindSurface;
    } kCases[] = {
        {"grab", surface, [] {}, [&] { device.GrabIntoRenderTexture(surface, nullptr, 0, 0, 8, 8); }},
        // Leaving a mipmapped target makes its mips.
        {"mip regeneration", mipped, [&] { device.SetRenderTarget(mipped, nullptr, 0, -1); },
         [&] { ToBackBuffer(); }},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        c.prepare();
        device.SetTexture(kGpuProgramFragment, 0, 0, c.onUnit0->textureID, 2, 0.0f);
        // The last texture set is on unit 1, so both GL and the device's record have that unit
        // active when the surface is bound.
        device.SetTexture(kGpuProgramFragment, 1, 0, first, 2, 0.0f);
        c.bindSurface();
        EXPECT_EQ(boundOn(0), TextureOf(c.onUnit0));
        // The step under test: if the record wrongly says unit 1, the device skips glActiveTexture
        // and this texture replaces the surface's on unit 0.
        device.SetTexture(kGpuProgramFragment, 1, 0, second, 2, 0.0f);
        EXPECT_EQ(GetInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
        EXPECT_EQ(boundOn(1), names[1]);
        EXPECT_EQ(boundOn(0), TextureOf(c.onUnit0)) << "unit 1's texture went to unit 0";
    }
    device.DeleteTexture(first);
    device.DeleteTexture(second);
}

TEST_F(RenderSurfacesGLESGl, AReleasedDisplaySurfaceIsNoLongerNamedBehindARecordingDevice)
{
    // The shell releases its records through whatever device is published;
    // in front of the GL ES device sits a recording device.
    RecordingGfxDevice recording(CreateGfxDeviceGLES20());
    // The inner device is reached directly for checks of its targets and cache; the operations
    // themselves go through the recording one.
    auto& gles = static_cast<GfxDeviceGLES20&>(recording.GetInner());
    const GLuint renderbuffer = OwnRenderbuffer(GL_RGBA8, kSize, kSize);
    RenderSurfaceGLES* display =
        recording.CreateRenderSurfaceForNativeColor(nullptr, 0, renderbuffer, kSize, kSize, true);
    // Not handed to Keep, because teardown destroys kept surfaces through the fixture's own
    // device, which this test does not make.
    RenderSurfaceGLES* depth = recording.CreateRenderDepthSurface(TextureID(), kSize, kSize, 1, kDepthFormat24, 0);
    recording.SetRenderTarget(display, depth, 0, -1);
    EXPECT_EQ(AttachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), GLint(renderbuffer));
    const GLuint framebuffer = BoundFramebuffer();

    // Unlike in the test above, ForgetExternalSurface is not called: the release through the outer
    // device has to bring it about in the inner one.
    recording.ReleaseRenderSurface(display);
    // The last entry of the log has to be the release, so the call was recorded and not only
    // passed on.
    EXPECT_EQ(recording.GetLogTexts().back().rfind("ReleaseRenderSurface(", 0), 0u);
    EXPECT_EQ(gles.GetActiveRenderColorSurface(), gles.GetRenderSurfaces().GetBackBufferColor());
    EXPECT_EQ(gles.GetRenderSurfaces().GetFramebufferCache().Size(), 0u);
    // The inner device already counts the back buffer as its target, yet this switch has to reach
    // GL, bind the display framebuffer and delete the one left over.
    recording.SetRenderTarget(gles.GetRenderSurfaces().GetBackBufferColor(),
                              gles.GetRenderSurfaces().GetBackBufferDepth(), 0, -1);
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_EQ(BoundFramebuffer(), m_Framebuffer);
    // Destroyed by hand while the recording device still exists, since that device is a local of
    // this test.
    recording.DestroyRenderSurface(depth);
}

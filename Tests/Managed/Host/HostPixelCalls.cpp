// A real frame for the managed tests: with --gl WIDTHxHEIGHT the host makes
// its main context on Mesa (an EGL context rendering into a renderbuffer of
// that size) and the engine its OpenGL ES 2.0 device, so that the GUI's
// drawing reaches pixels; the VornaTests.GUIHost calls below clear the frame
// and read it back against an expected image.
//
// Expected images are binary PPMs under Tests/Fixtures/IMGUI; they are
// written anew only when VORNA_REGENERATE_EXPECTED_IMAGES=1 is set for the run.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Tests/Managed/Host/ManagedTestHost.h"

namespace managed_tests
{
namespace
{
std::unique_ptr<HostGLContext> s_Context;
GLuint s_Framebuffer = 0;
GLuint s_Renderbuffer = 0;
int s_Width = 0;
int s_Height = 0;

/// RGB, top row first.
std::vector<uint8_t> ReadFrame()
{
    std::vector<uint8_t> rgba(size_t(s_Width) * size_t(s_Height) * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    glFinish();
    glReadPixels(0, 0, s_Width, s_Height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint8_t> rgb(size_t(s_Width) * size_t(s_Height) * 3);
    for (int y = 0; y < s_Height; ++y)
        for (int x = 0; x < s_Width; ++x)
        {
            const uint8_t* from = &rgba[(size_t(s_Height - 1 - y) * size_t(s_Width) + size_t(x)) * 4];
            std::memcpy(&rgb[(size_t(y) * size_t(s_Width) + size_t(x)) * 3], from, 3);
        }
    return rgb;
}

bool ReadPPM(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> width >> height >> maxValue) || magic != "P6" || maxValue != 255 || width <= 0 ||
        height <= 0 || width > 4096 || height > 4096)
        return false;
    in.get();
    rgb.resize(size_t(width) * size_t(height) * 3);
    return bool(in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size())));
}

bool WritePPM(const std::string& path, const std::vector<uint8_t>& rgb)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << s_Width << " " << s_Height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    return bool(out);
}

MonoString* NewString(const std::string& text)
{
    return mono_string_new(mono_domain_get(), text.c_str());
}

// --- The calls ---

uint8_t HasFrame()
{
    return s_Context != nullptr;
}

void ClearFrame(float r, float g, float b)
{
    if (!s_Context)
        return;
    GetGfxDevice()->SetViewport(0, 0, s_Width, s_Height);
    GetGfxDevice()->Clear(1, ColorRGBAf(r, g, b, 1.0f), 1.0f, 0);
}

/// The frame's pixel at x, y from the top left, as 0xRRGGBB; -1 outside.
int32_t FramePixel(int32_t x, int32_t y)
{
    if (!s_Context || x < 0 || y < 0 || x >= s_Width || y >= s_Height)
        return -1;
    const std::vector<uint8_t> rgb = ReadFrame();
    const uint8_t* p = &rgb[(size_t(y) * size_t(s_Width) + size_t(x)) * 3];
    return int32_t(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]));
}

/// "match", or what differs from the expected image name (a file of
/// Tests/Fixtures/IMGUI): no channel may be off by more than tolerance.
MonoString* CompareFrame(MonoString* name, int32_t tolerance)
{
    if (!s_Context)
        return NewString("no frame: the host runs without --gl");
    char* utf8 = mono_string_to_utf8(name);
    const std::string path = std::string(VORNA_IMGUI_FIXTURES) + "/" + utf8;
    mono_free(utf8);
    const std::vector<uint8_t> frame = ReadFrame();
    const char* regenerate = std::getenv("VORNA_REGENERATE_EXPECTED_IMAGES");
    if (regenerate && std::strcmp(regenerate, "1") == 0)
        return NewString(WritePPM(path, frame) ? "written " + path : "cannot write " + path);
    int width = 0, height = 0;
    std::vector<uint8_t> expected;
    if (!ReadPPM(path, width, height, expected))
        return NewString("cannot read the expected image " + path);
    if (width != s_Width || height != s_Height)
        return NewString("the expected image is " + std::to_string(width) + "x" + std::to_string(height));
    int differing = 0;
    std::string first;
    for (size_t i = 0; i < frame.size(); ++i)
        if (std::abs(int(frame[i]) - int(expected[i])) > tolerance)
        {
            if (differing++ == 0)
            {
                const size_t pixel = i / 3;
                first = " first at (" + std::to_string(pixel % size_t(s_Width)) + ", " +
                        std::to_string(pixel / size_t(s_Width)) + ") channel " + std::to_string(i % 3) + ": " +
                        std::to_string(frame[i]) + " against " + std::to_string(expected[i]);
            }
        }
    return NewString(differing == 0 ? std::string("match") : std::to_string(differing) + " channels differ," + first);
}

/// A texture of the context made behind the engine's back, as a script's
/// plug-in would: 4 x 4 texels of 0xRRGGBB, unfiltered; its GL name, 0
/// without a frame.
int32_t MakeGLTexture(int32_t rgb)
{
    if (!s_Context)
        return 0;
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); i += 4)
    {
        texels[i] = uint8_t(rgb >> 16);
        texels[i + 1] = uint8_t(rgb >> 8);
        texels[i + 2] = uint8_t(rgb);
        texels[i + 3] = 255;
    }
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    return int32_t(name);
}

/// A buffer's name: a GL name that is not a texture.
int32_t MakeGLBuffer()
{
    if (!s_Context)
        return 0;
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(bound));
    return int32_t(name);
}

void DeleteGLTexture(int32_t name)
{
    const GLuint texture = GLuint(name);
    if (s_Context)
        glDeleteTextures(1, &texture);
}

uint8_t IsGLTexture(int32_t name)
{
    return s_Context && glIsTexture(GLuint(name)) == GL_TRUE;
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.GUIHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

bool CreatePixelContext(const char* size, MainContextInfo* info)
{
    int width = 0, height = 0;
    if (std::sscanf(size, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width > 2048 ||
        height > 2048)
    {
        std::fprintf(stderr, "--gl wants WIDTHxHEIGHT, not '%s'\n", size);
        return false;
    }
    std::string error;
    s_Context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
    if (!s_Context || !s_Context->MakeCurrent(&error))
    {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        s_Context.reset();
        return false;
    }
    glGenFramebuffers(1, &s_Framebuffer);
    glGenRenderbuffers(1, &s_Renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, s_Renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s_Renderbuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        std::fprintf(stderr, "the frame's framebuffer is incomplete\n");
        s_Context.reset();
        return false;
    }
    SetDefaultFramebufferName(s_Framebuffer);
    s_Width = width;
    s_Height = height;
    info->context = s_Context.get();
    info->width = width;
    info->height = height;
    info->renderingAPI = 2;
    return true;
}

void DestroyPixelContext()
{
    if (!s_Context)
        return;
    // The engine's clean-up leaves the device to the process's end, when the
    // memory manager may be gone before it; with a context it goes first.
    DestroyGfxDevice();
    if (s_Context->IsCurrent())
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &s_Framebuffer);
        glDeleteRenderbuffers(1, &s_Renderbuffer);
    }
    ClearDefaultFramebufferName();
    s_Context.reset();
    HostGLContext::ClearCurrent();
}

void RegisterPixelHostCalls()
{
    Add("HasFrame", &HasFrame);
    Add("ClearFrame", &ClearFrame);
    Add("FramePixel", &FramePixel);
    Add("CompareFrame", &CompareFrame);
    Add("MakeGLTexture", &MakeGLTexture);
    Add("MakeGLBuffer", &MakeGLBuffer);
    Add("DeleteGLTexture", &DeleteGLTexture);
    Add("IsGLTexture", &IsGLTexture);
}
}  // namespace managed_tests

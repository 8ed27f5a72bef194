#pragma once
// What the GL ES device's tests share: a current headless context with an
// 8 x 8 framebuffer of its own (RGBA8 colour, 24-bit depth, 8-bit stencil)
// standing as the back buffer, small readers of GL state and pixels that go
// to GL directly, past the device's call table, and for the tests that draw
// real geometry: a colour-only target of their own size and a GLSL program
// that draws each vertex's colour.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Tests/Support/LogCapture.h"

namespace GLESTest
{
using Rgba = std::array<int, 4>;
inline constexpr int kBackBufferSize = 8;

inline int GetInteger(GLenum name)
{
    GLint value = -12345;
    glGetIntegerv(name, &value);
    return value;
}

inline std::array<int, 4> GetIntegers4(GLenum name)
{
    GLint values[4] = {-1, -1, -1, -1};
    glGetIntegerv(name, values);
    return {values[0], values[1], values[2], values[3]};
}

inline std::array<bool, 4> GetBooleans4(GLenum name)
{
    GLboolean values[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(name, values);
    return {values[0] != GL_FALSE, values[1] != GL_FALSE, values[2] != GL_FALSE, values[3] != GL_FALSE};
}

inline bool GetBoolean(GLenum name)
{
    GLboolean value = GL_FALSE;
    glGetBooleanv(name, &value);
    return value != GL_FALSE;
}

inline float GetFloat(GLenum name)
{
    GLfloat value = -12345.0f;
    glGetFloatv(name, &value);
    return value;
}

inline Rgba ReadPixel(int x, int y)
{
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

inline std::string GLText(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

/// An RGBA8 colour target of size x size pixels (no depth), bound and
/// recorded as the default framebuffer by Create; Destroy (also safe when
/// nothing was made) needs the context current.
class ColorTarget
{
public:
    /// False when the framebuffer is incomplete.
    bool Create(int size)
    {
        m_Size = size;
        glGenFramebuffers(1, &m_Framebuffer);
        glGenRenderbuffers(1, &m_Color);
        glBindRenderbuffer(GL_RENDERBUFFER, m_Color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, size, size);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Color);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
        SetDefaultFramebufferName(m_Framebuffer);
        return true;
    }
    void Destroy()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (m_Framebuffer != 0)
            glDeleteFramebuffers(1, &m_Framebuffer);
        if (m_Color != 0)
            glDeleteRenderbuffers(1, &m_Color);
        m_Framebuffer = 0;
        m_Color = 0;
    }
    /// Every pixel, RGBA, rows from the bottom.
    std::vector<uint8_t> ReadPixels() const
    {
        std::vector<uint8_t> pixels(size_t(m_Size) * size_t(m_Size) * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        glReadPixels(0, 0, m_Size, m_Size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    GLuint Framebuffer() const { return m_Framebuffer; }

private:
    int m_Size = 0;
    GLuint m_Framebuffer = 0;
    GLuint m_Color = 0;
};

/// The program's values for a program that reads none: zeros throughout.
class NoProgramValues final : public GpuProgramValueSource
{
public:
    float GetValue(int32_t) const override { return 0.0f; }
    const float* GetVector(int32_t) const override { return m_Zero; }
    const float* GetArray(int32_t, int, int& outCount) const override
    {
        outCount = 0;
        return nullptr;
    }
    void PrepareTexture(int32_t, int, int, uint8_t* out) const override { std::memset(out, 0, 80); }
    uint32_t GetBuffer(int32_t) const override { return 0; }

private:
    float m_Zero[4] = {};
};

/// Position through glstate_matrix_mvp, colour from the vertex.
inline constexpr char kVertexColorProgramText[] =
    "varying lowp vec4 v_Color;\n"
    "#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\n"
    "attribute vec4 _glesColor;\n"
    "uniform mat4 glstate_matrix_mvp;\n"
    "void main() { v_Color = _glesColor; gl_Position = glstate_matrix_mvp * _glesVertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "void main() { gl_FragColor = v_Color; }\n"
    "#endif\n";

inline int32_t InternNoProgramNames(const char*)
{
    return -1;
}

/// The vertex-colour program with its values, made by Create (which
/// installs a name interner that knows no names; Destroy removes it).
struct VertexColorProgram
{
    /// False when the program does not build; the log says why.
    bool Create()
    {
        InstallGpuProgramNameInterner(&InternNoProgramNames);
        program = std::make_unique<GlslGpuProgramGLES20>(kVertexColorProgramText, info);
        if (!program->IsSupported() || info.parameters == nullptr || info.channelBindings == nullptr)
            return false;
        values.resize(size_t(std::max(info.parameters->GetValuesSize(), 1)));
        info.parameters->PrepareValues(NoProgramValues(), values.data());
        return true;
    }
    void Destroy()
    {
        program.reset();
        InstallGpuProgramNameInterner(nullptr);
    }
    /// Makes the program current on the device for the next draws.
    void Apply(GfxDeviceGLES20& device) const
    {
        GpuProgram* programs[kGpuProgramKindCount] = {program.get()};
        const GpuProgramParameters* parameters[kGpuProgramKindCount] = {info.parameters};
        const uint8_t* data[kGpuProgramKindCount] = {values.data()};
        device.SetShadersThreadable(programs, parameters, data);
    }
    const ChannelBindings& Channels() const { return *info.channelBindings; }

    GpuProgramCreateInfo info;
    std::unique_ptr<GlslGpuProgramGLES20> program;
    std::vector<uint8_t> values;
};

/// A context made current with its 8 x 8 framebuffer bound and recorded as
/// the default framebuffer; everything is released on leaving, with the GL
/// error flag checked.
class ContextFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        HostGLContext::ClearCurrent();
        ClearDefaultFramebufferName();
        std::string error;
        m_Context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
        ASSERT_NE(m_Context, nullptr) << error;
        ASSERT_TRUE(m_Context->MakeCurrent(&error)) << error;

        glGenFramebuffers(1, &m_Framebuffer);
        glGenRenderbuffers(2, m_Renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, m_Renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kBackBufferSize, kBackBufferSize);
        glBindRenderbuffer(GL_RENDERBUFFER, m_Renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, kBackBufferSize, kBackBufferSize);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Renderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_Renderbuffers[1]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_Renderbuffers[1]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, kBackBufferSize, kBackBufferSize);
        SetDefaultFramebufferName(m_Framebuffer);
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        if (m_Context != nullptr && m_Context->IsCurrent())
        {
            if (m_ExpectNoGLError)
            {
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &m_Framebuffer);
            glDeleteRenderbuffers(2, m_Renderbuffers);
        }
        ClearDefaultFramebufferName();
        HostGLContext::ClearCurrent();
    }

    /// Throws away GL errors a test provoked on purpose (calls of extensions
    /// an override claims, which Mesa does not have).
    void DrainGLErrors()
    {
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }

    // The capabilities are printed when read; the capture keeps the output
    // readable and lets tests check the lines.
    LogCapture m_Log;
    std::unique_ptr<HostGLContext> m_Context;
    GLuint m_Framebuffer = 0;
    GLuint m_Renderbuffers[2] = {0, 0};
    bool m_ExpectNoGLError = true;
};
}  // namespace GLESTest

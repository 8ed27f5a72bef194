#pragma once
// What the GL ES device's tests share: a current headless context with an
// 8 x 8 framebuffer of its own (RGBA8 colour, 24-bit depth, 8-bit stencil)
// standing as the back buffer, and small readers of GL state and pixels
// that go to GL directly, past the device's call table.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <array>
#include <memory>
#include <string>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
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
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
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

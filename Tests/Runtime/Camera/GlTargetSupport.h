#pragma once
// The camera's pixel tests draw into a framebuffer of their own on Mesa: a
// context made current with colour and depth-stencil renderbuffers, bound and
// recorded as the default framebuffer, read back with glReadPixels.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <memory>
#include <string>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"

struct GlTestTarget
{
    /// Fails the test (fatally) when any step fails; callers check
    /// HasFatalFailure().
    void Create(int size)
    {
        HostGLContext::ClearCurrent();
        ClearDefaultFramebufferName();
        std::string error;
        context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
        ASSERT_NE(context, nullptr) << error;
        ASSERT_TRUE(context->MakeCurrent(&error)) << error;
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(2, renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, size, size);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, size, size);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        SetDefaultFramebufferName(framebuffer);
    }
    /// Checks the GL error flag, then releases everything Create made.
    void Destroy()
    {
        if (context && context->IsCurrent())
        {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(2, renderbuffers);
        }
        ClearDefaultFramebufferName();
        HostGLContext::ClearCurrent();
    }

    std::unique_ptr<HostGLContext> context;
    GLuint framebuffer = 0;
    GLuint renderbuffers[2] = {0, 0};
};

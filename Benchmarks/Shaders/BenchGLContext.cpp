/*
 * Makes a headless GL context current, gives it a colour-only framebuffer of size by size pixels,
 * and records that framebuffer as the default.
 */
#include "Benchmarks/Shaders/BenchGLContext.h"

#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

std::unique_ptr<HostGLContext> MakeBenchGLContext(int size, std::string& error)
{
    std::unique_ptr<HostGLContext> context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
    // The gl calls below need a current context. On failure the unique_ptr destroys the context
    // and error carries the reason.
    if (context == nullptr || !context->MakeCurrent(&error))
        return nullptr;
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, size, size);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    SetDefaultFramebufferName(framebuffer);
    return context;
}

#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"

#include <GLES2/gl2.h>

#include <limits>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"

namespace
{
bool HasCurrentGLContext()
{
    return HostGLCurrentState::Capture().context != nullptr;
}
}  // namespace

GfxDeviceNull::GfxDeviceNull(const GraphicsCaps& caps) : GfxDeviceNull(caps, false)
{
}

GfxDeviceNull::GfxDeviceNull(const GraphicsCaps& caps, bool usesGL) : GfxDevice(caps), m_UsesGL(usesGL)
{
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_Projection.SetIdentity();
}

std::unique_ptr<GfxDeviceNull> GfxDeviceNull::CreateOverCurrentGLContext()
{
    GraphicsCaps caps;
    if (!ReadGraphicsCapsFromCurrentGLContext(caps))
        return nullptr;
    return std::unique_ptr<GfxDeviceNull>(new GfxDeviceNull(caps, true));
}

void GfxDeviceNull::SetDeviceLost(bool lost, int recoverOnAttempt)
{
    m_Lost = lost;
    m_RecoverOnAttempt = recoverOnAttempt;
    m_AttemptsWhileLost = 0;
}

bool GfxDeviceNull::HandleInvalidState()
{
    if (!m_Lost)
        return true;
    ++m_Counts.recoveryAttempts;
    ++m_AttemptsWhileLost;
    if (m_RecoverOnAttempt <= 0 || m_AttemptsWhileLost < m_RecoverOnAttempt)
        return false;
    // A recovered device has lost whatever state it had, like a new context.
    m_Lost = false;
    InvalidateState();
    return true;
}

void GfxDeviceNull::BeginFrame()
{
    ++m_Counts.beginFrames;
    GfxDevice::BeginFrame();
}

void GfxDeviceNull::PresentFrame()
{
    ++m_Counts.presents;
    GfxDevice::PresentFrame();
}

void GfxDeviceNull::FinishRendering()
{
    ++m_Counts.finishes;
    if (m_UsesGL && HasCurrentGLContext())
        glFinish();
}

bool GfxDeviceNull::CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels)
{
    if (!m_UsesGL || outPixels == nullptr || width <= 0 || height <= 0)
        return false;
    // The buffer holds width x height x 4 bytes; a rect whose byte count does
    // not fit an int cannot be a framebuffer's.
    if (width > std::numeric_limits<int>::max() / 4 / height)
        return false;
    if (!HasCurrentGLContext() || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    // Rows of four bytes are always 4-aligned, so the caller's pack alignment
    // can stay as it is.
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, outPixels);
    ++m_Counts.captures;
    return true;
}

void GfxDeviceNull::InvalidateState()
{
    ++m_Counts.invalidations;
    m_DepthTestOffForBlit = false;
}

void GfxDeviceNull::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    m_World.SetIdentity();
}

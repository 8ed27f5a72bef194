#pragma once
// GfxDeviceNull: a device that draws nothing. It keeps what callers set
// (matrices, the backface mode) and counts the calls a frame makes, so that
// code above the device can be tested without a GPU, and a player can run
// headless.
//
// Made over the GL context current on the calling thread
// (CreateOverCurrentGLContext), it takes its capabilities from that context,
// captures screenshots with glReadPixels and finishes with glFinish, on
// whatever context is current when it is asked. Made from a capabilities
// record, it touches no GL at all; tests use that form, and SetDeviceLost, to
// walk the lost-device paths.
#include <memory>

#include "Runtime/GfxDevice/GfxDevice.h"

class GfxDeviceNull : public GfxDevice
{
public:
    /// A device without GL whose capabilities are caps.
    explicit GfxDeviceNull(const GraphicsCaps& caps = GraphicsCaps());
    /// A device over the current GL context; null when none is current.
    static std::unique_ptr<GfxDeviceNull> CreateOverCurrentGLContext();

    bool UsesGL() const { return m_UsesGL; }

    /// What callers asked of the device, for tests of the code above it.
    struct CallCounts
    {
        int beginFrames = 0;
        int presents = 0;
        int finishes = 0;
        int invalidations = 0;
        int recoveryAttempts = 0;  // HandleInvalidState calls while lost
        int captures = 0;          // CaptureScreenshot calls that read pixels
    };
    const CallCounts& GetCallCounts() const { return m_Counts; }

    /// Loses the device: IsValidState answers false until it recovers. It
    /// recovers on the recoverOnAttempt-th HandleInvalidState call from now
    /// (1: the first); 0 or less never recovers. Not lost: recovered at once.
    void SetDeviceLost(bool lost, int recoverOnAttempt = 1);
    bool IsDepthTestOffForBlit() const { return m_DepthTestOffForBlit; }

    // --- GfxDevice ---
    bool IsValidState() override { return !m_Lost; }
    bool HandleInvalidState() override;
    void BeginFrame() override;
    void PresentFrame() override;
    void FinishRendering() override;
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels) override;
    /// Forgets the cached depth state. Matrices stay: the Null device keeps
    /// them as set values, not as GL state to restore.
    void InvalidateState() override;
    void DisableDepthTestForBlit() override { m_DepthTestOffForBlit = true; }
    void SetUserBackfaceMode(bool enable) override { m_UserBackface = enable; }
    bool GetUserBackfaceMode() const override { return m_UserBackface; }

    void SetWorldMatrix(const Matrix4x4f& matrix) override { m_World = matrix; }
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override { m_Projection = matrix; }
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    const Matrix4x4f& GetViewMatrix() const override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_Projection; }

private:
    GfxDeviceNull(const GraphicsCaps& caps, bool usesGL);

    bool m_UsesGL = false;
    bool m_Lost = false;
    int m_RecoverOnAttempt = 1;
    int m_AttemptsWhileLost = 0;
    bool m_DepthTestOffForBlit = false;
    bool m_UserBackface = false;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
    CallCounts m_Counts;
};

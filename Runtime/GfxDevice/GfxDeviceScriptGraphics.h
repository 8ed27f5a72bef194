#pragma once
// The script bindings' view of the graphics device, over the published
// device (GetGfxDevice). The player installs it into the bindings at
// start-up; without a published device it answers as a device without
// render textures and changes nothing.
#include "Runtime/Bindings/BindingServices.h"

class GfxDevice;

class GfxDeviceScriptGraphics final : public ScriptGraphicsDevice
{
public:
    /// Render textures need framebuffer objects.
    bool SupportsRenderTextures() const override;
    bool SupportsRenderTextureFormat(int format) const override;
    int GetNPOTSupport() const override;
    void SetUserBackfaceMode(bool enable) override;
    Matrix4x4f GetWorldMatrix() const override;
    Matrix4x4f GetViewMatrix() const override;
    Matrix4x4f GetProjectionMatrix() const override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void InvalidateState() override;
};

/// The one instance.
GfxDeviceScriptGraphics& GetGfxDeviceScriptGraphics();

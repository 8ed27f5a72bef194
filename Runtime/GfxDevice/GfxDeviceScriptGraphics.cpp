/*
 * Passes script graphics calls on to the published device. Each method fetches the device pointer
 * anew and tests it before use, so this object holds no state and a device published, replaced or
 * withdrawn between calls is picked up by the next one. Getters have a fallback value for a null
 * pointer; setters drop the call, and nothing is kept to replay later.
 */
#include "Runtime/GfxDevice/GfxDeviceScriptGraphics.h"

#include "Runtime/GfxDevice/GfxDevice.h"

bool GfxDeviceScriptGraphics::SupportsRenderTextures() const
{
    const GfxDevice* device = GetGfxDevice();
    return device && device->GetCaps().hasFramebufferObjects;
}

bool GfxDeviceScriptGraphics::SupportsRenderTextureFormat(int format) const
{
    const GfxDevice* device = GetGfxDevice();
    // The null test must stay on the left: && then skips GetCaps when there is no device.
    return device && device->GetCaps().SupportsRenderTextureFormat(format);
}

int GfxDeviceScriptGraphics::GetNPOTSupport() const
{
    const GfxDevice* device = GetGfxDevice();
    return device ? device->GetCaps().npotTextureSupport : kNPOTNone;
}

void GfxDeviceScriptGraphics::SetUserBackfaceMode(bool enable)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetUserBackfaceMode(enable);
}

Matrix4x4f GfxDeviceScriptGraphics::GetWorldMatrix() const
{
    const GfxDevice* device = GetGfxDevice();
    // The matrix comes back by value, so a script's copy does not follow later changes on the
    // device.
    return device ? device->GetWorldMatrix() : Matrix4x4f();
}

Matrix4x4f GfxDeviceScriptGraphics::GetViewMatrix() const
{
    const GfxDevice* device = GetGfxDevice();
    return device ? device->GetViewMatrix() : Matrix4x4f();
}

Matrix4x4f GfxDeviceScriptGraphics::GetProjectionMatrix() const
{
    const GfxDevice* device = GetGfxDevice();
    return device ? device->GetProjectionMatrix() : Matrix4x4f();
}

void GfxDeviceScriptGraphics::SetWorldMatrix(const Matrix4x4f& matrix)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetWorldMatrix(matrix);
}

void GfxDeviceScriptGraphics::SetViewMatrix(const Matrix4x4f& matrix)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetViewMatrix(matrix);
}

void GfxDeviceScriptGraphics::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetProjectionMatrix(matrix);
}

void GfxDeviceScriptGraphics::InvalidateState()
{
    if (GfxDevice* device = GetGfxDevice())
        device->InvalidateState();
}

GfxDeviceScriptGraphics& GetGfxDeviceScriptGraphics()
{
    // Built on the first call and kept until program exit, so callers may hold on to the
    // reference.
    static GfxDeviceScriptGraphics instance;
    return instance;
}

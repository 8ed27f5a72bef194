// The device's capabilities and GL state for scripts, over the published
// device (GetGfxDevice). Without one they answer as a device without render
// textures and change nothing.
#include "Runtime/GfxDevice/ScriptBindings/GraphicsBindings.h"

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ScriptBindings/GraphicsHandlers.h"

namespace
{
/// The matrices kept across RestoreGraphicsStateAfterOverlay: static, so the
/// overlay's return allocates nothing.
struct SavedMatrices
{
    Matrix4x4f world;
    Matrix4x4f view;
    Matrix4x4f projection;
};
SavedMatrices s_SavedMatrices;
}  // namespace

extern "C" void RestoreGraphicsStateAfterOverlay()
{
    GfxDevice* device = GetGfxDevice();
    if (!device)
        return;
    s_SavedMatrices.view = device->GetViewMatrix();
    s_SavedMatrices.world = device->GetWorldMatrix();
    s_SavedMatrices.projection = device->GetProjectionMatrix();
    device->InvalidateState();
    // Setting the view resets the world matrix, so the view goes first.
    device->SetViewMatrix(s_SavedMatrices.view);
    device->SetWorldMatrix(s_SavedMatrices.world);
    device->SetProjectionMatrix(s_SavedMatrices.projection);
}

// --- VornaEngine.SystemInfo ---

ScriptingBool SystemInfo_get_supportsRenderTextures()
{
    // Render textures need framebuffer objects.
    const GfxDevice* device = GetGfxDevice();
    return BoolToScriptingBool(device && device->GetCaps().hasFramebufferObjects);
}

ScriptingBool SystemInfo_SupportsRenderTextureFormat(int32_t format)
{
    const GfxDevice* device = GetGfxDevice();
    return BoolToScriptingBool(device && device->GetCaps().hasFramebufferObjects &&
                               device->GetCaps().SupportsRenderTextureFormat(format));
}

int32_t SystemInfo_get_npotSupport()
{
    const GfxDevice* device = GetGfxDevice();
    return device ? device->GetCaps().npotTextureSupport : kNPOTNone;
}

// --- VornaEngine.GL ---

void GL_SetRevertBackfacing(ScriptingBool revertBackFaces)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetUserBackfaceMode(ScriptingBoolToBool(revertBackFaces));
}

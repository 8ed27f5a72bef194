/*
 * Connects the texture library to the layers below it through small stateless adapter objects and
 * function pointers. InstallTextureRuntime hands them over, and RemoveTextureRuntime takes them
 * back, for several hooks only after checking that the installed one is still this file's own. In
 * between, calls from those layers are forwarded to Texture, Texture2D, RenderTexture and the
 * temporary pool. The grab-pass services let shader code work with render textures through an
 * opaque GrabTexture pointer.
 */
#include "Runtime/Textures/TextureRuntimeStartup.h"

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/QualityTargets.h"
#include "Runtime/Shaders/GrabPassServices.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/GameCenterTextureMaker.h"
#include "Runtime/Textures/LightmapSettings.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Runtime/Textures/ProceduralMaterial.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
class TextureQuality final : public TextureQualityTarget
{
public:
    void SetGlobalAnisoMode(int mode) override { Texture::SetAnisoLimit(mode); }
    void SetGlobalTextureQuality(int level, bool reload) override { Texture::SetMasterTextureLimit(level, reload); }
};

class TexturePreloadHooks final : public PreloadHooks
{
public:
    void UploadQueuedTextures() override { Texture2D::IntegrateLoadedTextures(); }
};

// A GrabTexture is a RenderTexture under another pointer type, so this cast is valid only for
// pointers that came from GetTemporaryTexture or were cast from a RenderTexture in the same way.
RenderTexture* AsRenderTexture(Pennaform::GrabTexture* texture)
{
    return reinterpret_cast<RenderTexture*>(texture);
}

/// The render-texture half of what grab passes need; the camera code puts
/// its queries in front (until it does, there is no camera).
class TextureGrabPassServices final : public Pennaform::GrabPassServices
{
public:
    bool CanGrab() override { return RenderTexture::IsEnabled(); }
    bool HasCurrentCamera() override { return false; }
    // With no camera the rectangle is empty, and the projection below is the identity.
    void GetCameraPixelRect(float outRect[4]) override { outRect[0] = outRect[1] = outRect[2] = outRect[3] = 0.0f; }
    Matrix4x4f GetCameraProjection() override
    {
        Matrix4x4f matrix;
        return matrix.SetIdentity();
    }
    bool IsCameraHDR() override { return false; }
    bool IsProjectionInverted() override
    {
        // Without a device the projection counts as not inverted.
        const GfxDevice* device = GetGfxDevice();
        return device != nullptr && device->GetInvertProjectionMatrix();
    }
    bool GetActiveRenderTextureSize(int& outWidth, int& outHeight) override
    {
        const RenderTexture* active = RenderTexture::GetActive();
        // On false the two outputs are left untouched, so a caller must not read them then.
        if (active == nullptr)
            return false;
        outWidth = active->GetWidth();
        outHeight = active->GetHeight();
        return true;
    }
    Pennaform::GrabTexture* GetTemporaryTexture(int width, int height, int depthFormat, int colorFormat) override
    {
        RenderTexture* texture =
            GetTempRenderTexturePool().GetTempBuffer(width, height, depthFormat, RenderTextureFormat(colorFormat));
        return reinterpret_cast<Pennaform::GrabTexture*>(texture);
    }
    void ReleaseTemporaryTexture(Pennaform::GrabTexture* texture) override
    {
        GetTempRenderTexturePool().ReleaseTempBuffer(AsRenderTexture(texture));
    }
    void GrabPixels(Pennaform::GrabTexture* texture, int x, int y, int width, int height) override
    {
        if (texture == nullptr)
            return;
        AsRenderTexture(texture)->GrabPixels(x, y, width, height);
        // The correction follows the copy and is made on every grab, since a pooled texture may be
        // handed out again after other use.
        AsRenderTexture(texture)->CorrectVerticalTexelSize(true);
    }
    Pennaform::TexEnv* PublishGrabTexture(Pennaform::GrabTexture* texture, int nameID) override
    {
        Pennaform::PropertySheet* sheet = GetGlobalPropertySheet();
        // Both checks come before the texture is changed, so a null result means that neither its
        // filter nor the global texel size was touched.
        if (texture == nullptr || sheet == nullptr)
            return nullptr;
        RenderTexture* renderTexture = AsRenderTexture(texture);
        renderTexture->SetFilterMode(kTexFilterBilinear);
        FastPropertyName name;
        // nameID is already a property index, so it goes straight into the name without a string
        // lookup.
        name.index = nameID;
        renderTexture->SetGlobalTexelSizeProperty(name);
        return sheet->GetTexEnv(name);
    }
};

// The layers below keep the addresses of these objects, so they need static storage; the addresses
// also serve as identity in RemoveTextureRuntime.
TextureQuality s_Quality;
TexturePreloadHooks s_PreloadHooks;
TextureGrabPassServices s_GrabPassServices;

void CollectTemporaryRenderTextures(int unusedFrames)
{
    GetTempRenderTexturePool().GarbageCollect(unusedFrames);
}
}  // namespace

void ReloadTexturesForDevice()
{
    // Render textures go first, so the general reload starts only after their release has been
    // done.
    RenderTexture::ReleaseAll();
    Texture::ReloadAll(true, true, false);
}

Pennaform::GrabPassServices& GetTextureGrabPassServices()
{
    return s_GrabPassServices;
}

void InstallTextureRuntime()
{
    SetTextureQualityTarget(&s_Quality);
    SetPreloadHooks(&s_PreloadHooks);
    InstallLightmapSettingsService();
    InstallGpuResourceReloader(&ReloadTexturesForDevice);
    InstallGameCenterTextureMaker();
    GetPlayerLoopHooks().collectTemporaryRenderTextures = &CollectTemporaryRenderTextures;
    InstallDefaultTextureForDimension(&GetDefaultTextureIDForDimension);
    // Services that are already there stay. That keeps a camera-aware set installed earlier, and
    // on a second call it finds this file's own object and changes nothing.
    if (Pennaform::GetGrabPassServices() == nullptr)
        Pennaform::InstallGrabPassServices(&s_GrabPassServices);
    SetProceduralTextureReloadHook(&ProceduralMaterial::ReloadAllMaterials);
}

void RemoveTextureRuntime()
{
    // Services that somebody else installed are left in place; the comparisons for the frame-loop,
    // preload and quality hooks below follow the same rule.
    if (Pennaform::GetGrabPassServices() == &s_GrabPassServices)
        Pennaform::InstallGrabPassServices(nullptr);
    InstallDefaultTextureForDimension(nullptr);
    if (GetPlayerLoopHooks().collectTemporaryRenderTextures == &CollectTemporaryRenderTextures)
        GetPlayerLoopHooks().collectTemporaryRenderTextures = nullptr;
    SetProceduralTextureReloadHook(nullptr);
    RemoveGameCenterTextureMaker();
    RemoveGpuResourceReloader(&ReloadTexturesForDevice);
    RemoveLightmapSettingsService();
    // GetPreloadHooks returns a reference, not a pointer, so ownership is tested by comparing
    // addresses.
    if (&GetPreloadHooks() == &s_PreloadHooks)
        SetPreloadHooks(nullptr);
    if (GetTextureQualityTarget() == &s_Quality)
        SetTextureQualityTarget(nullptr);
}

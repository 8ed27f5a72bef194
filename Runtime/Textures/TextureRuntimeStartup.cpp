#include "Runtime/Textures/TextureRuntimeStartup.h"

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/QualityTargets.h"
#include "Runtime/Textures/GameCenterTextureMaker.h"
#include "Runtime/Textures/LightmapSettings.h"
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

TextureQuality s_Quality;
TexturePreloadHooks s_PreloadHooks;
}  // namespace

void ReloadTexturesForDevice()
{
    Texture::ReloadAll(true, true, false);
}

void InstallTextureRuntime()
{
    SetTextureQualityTarget(&s_Quality);
    SetPreloadHooks(&s_PreloadHooks);
    InstallLightmapSettingsService();
    InstallGpuResourceReloader(&ReloadTexturesForDevice);
    InstallGameCenterTextureMaker();
    SetProceduralTextureReloadHook(&ProceduralMaterial::ReloadAllMaterials);
}

void RemoveTextureRuntime()
{
    SetProceduralTextureReloadHook(nullptr);
    RemoveGameCenterTextureMaker();
    RemoveGpuResourceReloader(&ReloadTexturesForDevice);
    RemoveLightmapSettingsService();
    if (&GetPreloadHooks() == &s_PreloadHooks)
        SetPreloadHooks(nullptr);
    if (GetTextureQualityTarget() == &s_Quality)
        SetTextureQualityTarget(nullptr);
}

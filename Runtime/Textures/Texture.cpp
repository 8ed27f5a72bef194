/*
 * Carries sampling settings from texture objects to the graphics device and applies program-wide
 * changes to every loaded texture. A setter stores a changed value and calls ApplySettings, which
 * passes the settings to the device and then notifies the texture environments using the texture.
 * The anisotropy limits are read only at that moment, so new limits take effect when settings are
 * applied again. Reloads walk the loaded textures by instance id and then call the procedural
 * hook, if one is set.
 */
#include "Runtime/Textures/Texture.h"

#include <algorithm>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/LightmapSettings.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TexturesMessages.h"

namespace
{
// Texture is abstract: it is registered so that type tests and names work,
// and it has no factory.
constexpr ClassBinding kTextureBinding{Texture::kClassId, Texture::kClassName, int(sizeof(Texture)), nullptr,
                                       nullptr, nullptr, nullptr};

constexpr int kForcedMinAniso = 9;
constexpr int kGlobalMaxAniso = 16;

// Program-wide texture state; main thread only, never reset.
int s_MasterTextureLimit = 0;
// The starting values agree with each other: mode 1 stands for the limits 1 to kGlobalMaxAniso.
int s_AnisoMode = 1;
int s_UserMinAniso = 1;
int s_UserMaxAniso = kGlobalMaxAniso;
ProceduralTextureReloadHook s_ProceduralReload = nullptr;

float InverseSide(int side)
{
    return side > 0 ? 1.0f / float(side) : 0.0f;
}

/// Every loaded texture by ascending instance id, so that a reload walks
/// them in the same order in every run.
dynamic_array<int32_t> LoadedTextureIds()
{
    dynamic_array<int32_t> ids;
    FindInstanceIdsOfType(Texture::kClassId, &ids, true);
    return ids;
}

// The ids are collected before the first call and each is looked up just before its turn. A
// texture destroyed during the walk is skipped, and one created during it is not visited.
template <class Function>
void ForEachLoadedTexture(Function&& function)
{
    // By id: a reload may destroy or create objects on the way.
    for (int32_t id : LoadedTextureIds())
        if (auto* texture = dynamic_cast<Texture*>(FindLoadedObject(id)))
            function(*texture);
}
}  // namespace

// --- GLTextureSettings ---------------------------------------------------------------

int GLTextureSettings::GetEffectiveAniso() const
{
    // Under the forced limits 9..16, level 1 becomes 9, but level 0 and point filtering leave
    // early with 1. Under 1..1, level 8 becomes 1; under 1..16, level 20 becomes 16.
    int aniso = m_Aniso;
    if (aniso == 0 || m_FilterMode == kTexFilterPoint)
        return 1;
    if (aniso < s_UserMinAniso)
        aniso = s_UserMinAniso;
    else if (aniso > s_UserMaxAniso)
        aniso = s_UserMaxAniso;
    // The limits are stored as given, even below 1; the device never is.
    return std::max(aniso, 1);
}

void GLTextureSettings::Apply(TextureID texture, int dimension, bool hasMipMap) const
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !texture.IsValid())
        return;
    device->SetTextureParams(texture, dimension, m_FilterMode, m_WrapMode, GetEffectiveAniso(), hasMipMap);
}

void GLTextureSettings::CheckConsistency()
{
    // Only the two modes are bounded here, for example filter 7 to 2. The anisotropy level stays
    // as stored and is bounded when GetEffectiveAniso reads it.
    m_FilterMode = std::clamp(m_FilterMode, int32_t(kTexFilterPoint), int32_t(kTexFilterTrilinear));
    m_WrapMode = std::clamp(m_WrapMode, int32_t(kTexWrapRepeat), int32_t(kTexWrapClamp));
}

// --- Texture -------------------------------------------------------------------------

Texture::Texture(int memoryLabel) : NamedObject(memoryLabel)
{
    // The id is requested only here. A texture built without a device keeps an invalid id, and
    // Apply then does nothing for it.
    if (GfxDevice* device = GetGfxDevice())
        m_TextureID = device->CreateTextureID();
}

Texture::~Texture()
{
    // Virtual calls no longer reach a subclass from this destructor, so the call names the base
    // version outright. A subclass with its own cleanup has to run it in its own destructor.
    Texture::CleanupOnDestroy();
}

bool Texture::CleanupOnDestroy()
{
    if (m_TextureID.IsValid())
    {
        if (GfxDevice* device = GetGfxDevice())
            device->FreeTextureID(m_TextureID);
        // Cleared even when no device is left to free it, so a second call finds an invalid id and
        // frees nothing twice.
        m_TextureID = TextureID();
    }
    DetachTexEnvUsers();
    return true;
}

void Texture::ApplySettings()
{
    m_TextureSettings.Apply(m_TextureID, GetDimension(), HasMipMap());
    // The device call above does not carry the mip bias; the users receive it through this
    // notification.
    NotifyTexEnvUsers();
}

void Texture::CheckConsistency()
{
    NamedObject::CheckConsistency();
    m_TextureSettings.CheckConsistency();
}

void Texture::Reset()
{
    NamedObject::Reset();
    // The sampling settings, UV scale, texel size and texture id are not touched here.
    m_LightmapFormat = 0;
    m_ColorSpace = 0;
}

void Texture::SetFilterMode(int mode)
{
    // The early return spares a device call and a notification when nothing changes. The mode is
    // stored unchecked; CheckConsistency is what bounds it.
    if (mode == m_TextureSettings.m_FilterMode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
}

void Texture::SetAnisoLevel(int level)
{
    if (level == m_TextureSettings.m_Aniso)
        return;
    m_TextureSettings.m_Aniso = level;
    ApplySettings();
}

void Texture::SetWrapMode(int mode)
{
    if (mode == m_TextureSettings.m_WrapMode)
        return;
    m_TextureSettings.m_WrapMode = mode;
    ApplySettings();
}

void Texture::SetMipMapBias(float bias)
{
    // A NaN bias never equals itself, so setting one applies the settings every time.
    if (bias == m_TextureSettings.m_MipBias)
        return;
    m_TextureSettings.m_MipBias = bias;
    ApplySettings();
}

void Texture::SetLightmapFormat(int format)
{
    if (format == m_LightmapFormat)
        return;
    m_LightmapFormat = format;
    ApplySettings();
}

void Texture::SetStoredColorSpace(int colorSpace)
{
    if (colorSpace == m_ColorSpace)
        return;
    m_ColorSpace = colorSpace;
    ApplySettings();
}

int Texture::GetDeviceColorSpace() const
{
    return IsLinearColorSpaceActive() ? m_ColorSpace : 0;
}

uint32_t Texture::GetNativeTextureID() const
{
    GfxDevice* device = GetGfxDevice();
    // 0 stands for no device.
    return device != nullptr ? device->GetNativeTextureID(m_TextureID) : 0;
}

void Texture::SetUVScale(float x, float y)
{
    if (x == m_UVScaleX && y == m_UVScaleY)
        return;
    // Both parts are stored before the users are told, so none of them sees a new x with an old y.
    m_UVScaleX = x;
    m_UVScaleY = y;
    NotifyUVScaleChanged();
}

void Texture::SetTexelSizeFromSize(int width, int height)
{
    // A 256 x 128 texture gets 0.00390625 and 0.0078125; a side of 0 gets 0.
    m_TexelSizeX = InverseSide(width);
    m_TexelSizeY = InverseSide(height);
}

// --- Program-wide state ----------------------------------------------------------------

int Texture::GetMasterTextureLimit()
{
    return s_MasterTextureLimit;
}

void Texture::SetMasterTextureLimit(int limit, bool reloadTextures)
{
    // An unchanged limit returns before reloadTextures is looked at, so asking for the same limit
    // again reloads nothing; ReloadAll does that.
    if (limit == s_MasterTextureLimit)
        return;
    // Stored before the reload, so that the uploads below run under the new limit. Without a
    // reload, textures keep their present device copy until their next upload.
    s_MasterTextureLimit = limit;
    if (!reloadTextures)
        return;
    ForEachLoadedTexture([](Texture& texture) {
        texture.UnloadFromGfxDevice(false);
        texture.UploadToGfxDevice();
    });
    if (s_ProceduralReload != nullptr)
        s_ProceduralReload(true, true);
}

void Texture::SetAnisoLimitForced(int mode, bool force)
{
    // Limits set directly through SetGlobalAnisoLimits leave the mode as it was, so returning to
    // this mode's own limits then takes force.
    if (mode == s_AnisoMode && !force)
        return;
    s_AnisoMode = mode;
    // Mode 2 gives 9..16 and mode 0 gives 1..1; any other value is handled like mode 1, with
    // 1..16.
    if (mode == 2)
        SetGlobalAnisoLimits(kForcedMinAniso, kGlobalMaxAniso);
    else if (mode == 0)
        SetGlobalAnisoLimits(1, 1);
    else
        SetGlobalAnisoLimits(1, kGlobalMaxAniso);
    // Has to follow the new limits, because ApplySettings reads them through GetEffectiveAniso.
    ForEachLoadedTexture([](Texture& texture) { texture.ApplySettings(); });
}

int Texture::GetAnisoMode()
{
    return s_AnisoMode;
}

// Stores without applying: textures keep the anisotropy last given to the device until their
// settings are applied again. A minimum of 0 is logged yet stored, and GetEffectiveAniso still
// answers at least 1.
void Texture::SetGlobalAnisoLimits(int minAniso, int maxAniso)
{
    s_UserMinAniso = minAniso;
    s_UserMaxAniso = maxAniso;
    if (minAniso <= 0)
        LogError(kAnisoMinBelowOne);
    if (maxAniso > kGlobalMaxAniso)
        LogError(kAnisoMaxAboveSixteen);
}

void Texture::GetGlobalAnisoLimits(int& outMin, int& outMax)
{
    outMin = s_UserMinAniso;
    outMax = s_UserMaxAniso;
}

void Texture::ReloadAll(bool unload, bool load, bool forceUnloadAll)
{
    ForEachLoadedTexture([&](Texture& texture) {
        if (unload)
            texture.UnloadFromGfxDevice(forceUnloadAll);
        if (load)
            texture.UploadToGfxDevice();
    });
    // The hook runs after the walk, even when both flags are false, and is not told about
    // forceUnloadAll.
    if (s_ProceduralReload != nullptr)
        s_ProceduralReload(unload, load);
}

bool IsNPOTTextureAllowed(bool hasMipMap)
{
    const int support = GetGraphicsCaps().npotTextureSupport;
    // The >= relies on kNPOTFull being greater than kNPOTRestricted.
    return hasMipMap ? support == kNPOTFull : support >= kNPOTRestricted;
}

void SetProceduralTextureReloadHook(ProceduralTextureReloadHook hook)
{
    // There is one slot: a new hook replaces the last, and null switches the procedural step off.
    s_ProceduralReload = hook;
}

std::span<const ClassBinding> GetTexturesClassBindings()
{
    // Static because the returned span only points at the array, which must outlive the call. It
    // is built on the first call.
    static const ClassBinding bindings[] = {kTextureBinding, BindClass<Texture2D>(), BindClass<RenderTexture>(),
                                            BindClass<Cubemap>(), BindClass<LightmapSettings>()};
    return bindings;
}

/*
 * Holds a level's fog, ambient, halo, flare, skybox and spot cookie settings and pushes the ones
 * drawing needs into global shader state and the graphics device. Values come from Reset or
 * through the one Transfer template that the four typed transfer methods share; CheckConsistency
 * bounds them, and FinishLoad publishes textures and fog and can rebuild the lights' halos and
 * flares. ApplyFog and SetAmbientOnDevice read the members when called, so a changed member
 * reaches the device at their next call. The interned property names and the remembered cookie id
 * belong to the file, not to an instance, and live from class start-up to clean-up.
 */
#include "Runtime/Camera/RenderSettings.h"

#include <cmath>

#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightTransfers.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderRenderSettings.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Interned at each class start-up (see Light.cpp).
FastPropertyName s_LightTextureB0;
FastPropertyName s_HaloFalloff;
/// The built-in spot cookie's instance id, 0 before the first look-up.
int32_t s_BuiltinSpotCookieId = 0;

/// Values from files and scripts: NaN is the lower bound.
float Clamp01FromData(float value)
{
    // The negated test is what catches NaN, which fails every comparison; written as value < 0 it
    // would let NaN through both lines unchanged.
    if (!(value >= 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

void InitializeRenderSettingsClass()
{
    // Data stored under the name m_Ambient is matched to m_AmbientLight, the name Transfer uses.
    RegisterFieldRenaming(RenderSettings::kClassName, "m_Ambient", "m_AmbientLight");
    s_LightTextureB0.Init("_LightTextureB0");
    s_HaloFalloff.Init("_HaloFalloff");
    CreateLightManager();
}

void PostInitializeRenderSettingsClass()
{
    InitializeBuiltinTextures();
}

void CleanupRenderSettingsClass()
{
    DestroyLightManager();
    // A restarted engine hands instance ids out again: a remembered one
    // could name some other texture.
    s_BuiltinSpotCookieId = 0;
}

constexpr ClassBinding kRenderSettingsBinding = BindClass<RenderSettings>(
    &InitializeRenderSettingsClass, &PostInitializeRenderSettingsClass, &CleanupRenderSettingsClass);

// A name that is not a built-in vector is skipped silently, leaving the device's values as they
// were.
void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    int index = -1;
    if (FindBuiltinVector(name, index))
        device.GetBuiltinParamValues().SetVectorParam(index, value);
}

// Takes the name by reference so that one not yet interned is interned here and stays so for later
// calls. Without a global sheet nothing is set.
void SetGlobalTexture(FastPropertyName& name, const char* text, Texture* texture)
{
    Pennaform::PropertySheet* sheet = GetGlobalPropertySheet();
    if (sheet == nullptr)
        return;
    if (!name.IsValid())
        name.Init(text);
    sheet->SetTexture(name, texture);
}

// Colours are kept as sRGB in the members and converted on the way out, so the stored value must
// not be converted beforehand.
ColorRGBAf InActiveSpace(const ColorRGBAf& color)
{
    return IsLinearColorSpaceActive() ? SRGBToLinear(color) : color;
}
}  // namespace

const ClassBinding& GetRenderSettingsClassBinding()
{
    return kRenderSettingsBinding;
}

// Null when the slot is empty or holds a manager of another class; the class id check is what
// makes the downcast valid.
RenderSettings* GetRenderSettings()
{
    GameManager* manager = GetManagerFromTable(kRenderSettingsSlot);
    return manager && manager->GetClassId() == RenderSettings::kClassId ? static_cast<RenderSettings*>(manager)
                                                                          : nullptr;
}

namespace
{
bool IsFogModeDrawn(int mode)
{
    return mode >= 1 && mode <= 3;
}
}  // namespace

RenderSettings::RenderSettings(int memoryLabel) : LevelGameManager(memoryLabel) {}

void RenderSettings::Reset()
{
    LevelGameManager::Reset();
    m_AmbientLight = ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f);
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_FlareFadeSpeed = 3.0f;
    m_Fog = 0;
    // Fog starts off, yet the mode is already a drawable one, so turning m_Fog on is enough and
    // CheckConsistency accepts the defaults.
    m_FogMode = 3;
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_FogDensity = 0.01f;
    // Null references are valid defaults: GetSpotCookie and FinishLoad put built-in textures in
    // place of the cookie and halo.
    m_SpotCookie = PPtr<Texture2D>();
    m_HaloTexture = PPtr<Texture2D>();
    m_SkyboxMaterial = PPtr<Vorna::Material>();
}

void RenderSettings::CheckConsistency()
{
    LevelGameManager::CheckConsistency();
    m_FogDensity = Clamp01FromData(m_FogDensity);
    m_HaloStrength = Clamp01FromData(m_HaloStrength);
    // Only the three modes have fog code; any other would reach the device's
    // programs as a mode they declare fog for and never compute.
    if (!IsFogModeDrawn(m_FogMode))
    {
        LogWarning(FormatLogText(kRenderSettingsBadFogMode, int(m_FogMode)), GetInstanceId());
        // The fog flag is cleared but the mode keeps its value.
        m_Fog = 0;
    }
}

void RenderSettings::FinishLoad(int mode)
{
    LevelGameManager::FinishLoad(mode);
    SetGlobalTexture(s_LightTextureB0, "_LightTextureB0", GetAttenuationTexture());
    ApplyFog();
    Texture* halo = m_HaloTexture.Dereference();
    // The radial falloff texture stands in when no halo texture is set or it cannot be resolved.
    SetGlobalTexture(s_HaloFalloff, "_HaloFalloff", halo ? halo : GetRadialFalloffTexture());
    if (GfxDevice* device = GetGfxDevice())
        device->DisableLights(0);
    // With the lowest bit of mode clear, existing lights set up their halos and flares again,
    // after the halo texture above has been published.
    if ((mode & 1) == 0)
    {
        dynamic_array<Object*> lights(kMemTempAlloc);
        FindObjectsOfType(Light::kClassId, &lights, true);
        for (Object* object : lights)
        {
            Light& light = static_cast<Light&>(*object);
            light.SetupHalo();
            light.SetupFlare();
        }
    }
}

// One body serves reading, writing, remapping and type tree building, so the order of the calls is
// the stored layout: moving, adding or dropping one changes what existing binary data means.
template <class TransferFunction>
void RenderSettings::Transfer(TransferFunction& transfer)
{
    // The flag is stored as a bool while the member is an integer, so it goes through a local that
    // is copied back only when reading.
    bool fog = m_Fog != 0;
    transfer.Transfer(fog, "m_Fog", kMetaLightAnimatable);
    if constexpr (TransferFunction::kIsReading)
        m_Fog = fog ? 1 : 0;
    // Pads after the one-byte flag so that the colour following it starts aligned.
    transfer.Align();
    StoredColor fogColor(m_FogColor);
    transfer.Transfer(fogColor, "m_FogColor", kMetaLightAnimatable);
    transfer.Transfer(m_FogMode, "m_FogMode", kMetaLightAnimatable);
    transfer.Transfer(m_FogDensity, "m_FogDensity", kMetaLightAnimatable);
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart", kMetaLightAnimatable);
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd", kMetaLightAnimatable);
    StoredColor ambient(m_AmbientLight);
    transfer.Transfer(ambient, "m_AmbientLight", kMetaLightAnimatable);
    // The colours were transferred through StoredColor copies; without this step values read would
    // be lost.
    if constexpr (TransferFunction::kIsReading)
    {
        m_FogColor = fogColor.Get();
        m_AmbientLight = ambient.Get();
    }
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial", kMetaLightAnimatable);
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_FlareFadeSpeed, "m_FlareFadeSpeed");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
    // The level manager base stores nothing of its own.
}

VORNA_INSTANTIATE_TRANSFER(RenderSettings);

void RenderSettings::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void RenderSettings::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void RenderSettings::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void RenderSettings::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// Publishes the fog mode first, which happens even without a device; the numeric parameters need
// one.
void RenderSettings::ApplyFog()
{
    // A mode set from a script is not checked on the way in: it is off here.
    const int mode = m_Fog && IsFogModeDrawn(m_FogMode) ? m_FogMode : 0;
    Pennaform::SetGlobalFogMode(mode);
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // With fog off, the parameters are neutral too: a linear ramp from 10000 to 20000 has not
    // begun at a distance of 300, and a density of 0 gives exp(0) = 1, no fading.
    const float start = mode == 0 ? 10000.0f : m_LinearFogStart;
    const float end = mode == 0 ? 20000.0f : m_LinearFogEnd;
    const float density = mode == 0 ? 0.0f : m_FogDensity;
    SetBuiltinVector(*device, "vorna_FogStart", Vector4f(start, start, start, start));
    SetBuiltinVector(*device, "vorna_FogEnd", Vector4f(end, end, end, end));
    SetBuiltinVector(*device, "vorna_FogDensity", Vector4f(density, density, density, density));
    const ColorRGBAf color = InActiveSpace(m_FogColor);
    SetBuiltinVector(*device, "vorna_FogColor", Vector4f(color.r, color.g, color.b, color.a));
}

ColorRGBAf RenderSettings::GetAmbientInActiveSpace() const
{
    return InActiveSpace(m_AmbientLight);
}

// All four channels are halved, alpha included: in gamma space the default (0.2, 0.2, 0.2, 1) is
// sent as (0.1, 0.1, 0.1, 0.5).
void RenderSettings::SetAmbientOnDevice() const
{
    const ColorRGBAf ambient = GetAmbientInActiveSpace();
    if (GfxDevice* device = GetGfxDevice())
        device->SetAmbient(ColorRGBAf(ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f, ambient.a * 0.5f));
}

// Tries the level's own cookie, then the remembered built-in one, then a search by name.
// Remembering an id rather than a pointer means a destroyed texture fails to resolve and is
// searched for again. A failed search stores 0, so the next call tries once more, and the result
// can be null.
Texture* RenderSettings::GetSpotCookie() const
{
    if (Texture2D* cookie = m_SpotCookie.Dereference())
        return cookie;
    if (Texture2D* remembered = PPtr<Texture2D>::FromInstanceId(s_BuiltinSpotCookieId).Dereference())
        return remembered;
    Texture2D* builtin = FindBuiltinResource<Texture2D>(kBuiltinSpotCookieName);
    s_BuiltinSpotCookieId = builtin ? builtin->GetInstanceId() : 0;
    return builtin;
}

// Fog share from 0 (clear) towards 1 (fully fogged), on the squared exponential curve. With
// density 0.01 and distance 100 the exponent is -(100 * 0.01)^2 = -1, giving about 0.63.
float RenderSettings::GetFogFactor(float distance) const
{
    if (!m_Fog)
        return 0.0f;
    return 1.0f - std::exp(-(distance * distance * m_FogDensity * m_FogDensity));
}

int32_t RenderSettings::GetRememberedSpotCookieId()
{
    return s_BuiltinSpotCookieId;
}

// Makes the next GetSpotCookie that needs the built-in cookie search for it by name again.
void RenderSettings::ForgetSpotCookie()
{
    s_BuiltinSpotCookieId = 0;
}

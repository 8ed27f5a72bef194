#pragma once
// RenderSettings (class 104, level manager slot 18): the scene-wide lighting
// look: fog, ambient light, the skybox of cameras without their own, halo
// and flare strengths, the halo falloff texture and the default spot
// cookie. Loading it puts fog and two lighting textures into the global
// shader state. Its class start-up makes the light manager and its clean-up
// destroys it.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Color.h"

class Texture;
class Texture2D;
namespace Vorna
{
class Material;
}
struct ClassBinding;

/// The name of the built-in default spot cookie.
inline constexpr const char kBuiltinSpotCookieName[] = "Soft.psd";

class RenderSettings : public LevelGameManager
{
    VORNA_OBJECT_CLASS(RenderSettings, 104)
public:
    explicit RenderSettings(int memoryLabel);

    void Reset() override;
    /// Fog density and halo strength to 0..1.
    void CheckConsistency() override;
    /// Applies the settings (textures, fog, device lights, halos, flares).
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// The default fog mode and the fog values on the device.
    void ApplyFog();
    ColorRGBAf GetAmbientInActiveSpace() const;
    /// The ambient colour, halved in all four components.
    void SetAmbientOnDevice() const;
    /// "m_SpotCookie", else the built-in "Soft.psd"; null when neither
    /// exists.
    Texture* GetSpotCookie() const;
    /// 0 with fog off; else 1 - e^-(distance^2 density^2).
    float GetFogFactor(float distance) const;

    const ColorRGBAf& GetAmbientLight() const { return m_AmbientLight; }
    void SetAmbientLight(const ColorRGBAf& color) { m_AmbientLight = color; }
    float GetHaloStrength() const { return m_HaloStrength; }
    void SetHaloStrength(float value) { m_HaloStrength = value; }
    float GetFlareStrength() const { return m_FlareStrength; }
    void SetFlareStrength(float value) { m_FlareStrength = value; }
    float GetFlareFadeSpeed() const { return m_FlareFadeSpeed; }
    void SetFlareFadeSpeed(float value) { m_FlareFadeSpeed = value; }
    bool GetFog() const { return m_Fog != 0; }
    void SetFog(bool value) { m_Fog = value ? 1 : 0; }
    int GetFogMode() const { return m_FogMode; }
    void SetFogMode(int mode) { m_FogMode = mode; }
    const ColorRGBAf& GetFogColor() const { return m_FogColor; }
    void SetFogColor(const ColorRGBAf& color) { m_FogColor = color; }
    float GetLinearFogStart() const { return m_LinearFogStart; }
    void SetLinearFogStart(float value) { m_LinearFogStart = value; }
    float GetLinearFogEnd() const { return m_LinearFogEnd; }
    void SetLinearFogEnd(float value) { m_LinearFogEnd = value; }
    float GetFogDensity() const { return m_FogDensity; }
    void SetFogDensity(float value) { m_FogDensity = value; }
    int32_t GetSpotCookieId() const { return m_SpotCookie.GetInstanceId(); }
    void SetSpotCookieId(int32_t id) { m_SpotCookie.SetInstanceId(id); }
    int32_t GetHaloTextureId() const { return m_HaloTexture.GetInstanceId(); }
    void SetHaloTextureId(int32_t id) { m_HaloTexture.SetInstanceId(id); }
    int32_t GetSkyboxMaterialId() const { return m_SkyboxMaterial.GetInstanceId(); }
    void SetSkyboxMaterialId(int32_t id) { m_SkyboxMaterial.SetInstanceId(id); }

    /// The built-in spot cookie's remembered instance id (0 before the first
    /// look-up), for tests.
    static int32_t GetRememberedSpotCookieId();
    static void ForgetSpotCookie();

private:
    ColorRGBAf m_AmbientLight{0.2f, 0.2f, 0.2f, 1.0f};
    float m_HaloStrength = 0.5f;
    float m_FlareStrength = 1.0f;
    float m_FlareFadeSpeed = 3.0f;
    uint8_t m_Fog = 0;
    int32_t m_FogMode = 3;  // 1 linear, 2 exponential, 3 exponential squared
    ColorRGBAf m_FogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float m_LinearFogStart = 0.0f;
    float m_LinearFogEnd = 300.0f;
    float m_FogDensity = 0.01f;
    PPtr<Texture2D> m_SpotCookie;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Vorna::Material> m_SkyboxMaterial;
};

/// The scene's render settings (slot 18), or null.
RenderSettings* GetRenderSettings();

/// The binding of RenderSettings, with the class hooks that make and
/// destroy the light manager and the built-in textures.
const ClassBinding& GetRenderSettingsClassBinding();

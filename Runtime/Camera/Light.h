#pragma once
// Light (class 108): the component that lights renderers. It keeps its
// serialized settings, the values derived from them (the colour the device
// gets, the spot cone terms, the texture and keyword of its pixel passes, a
// cached world matrix and position), its place in the light manager's list
// (LightManager.h) while it is enabled on an active game object, and its
// halo and flare in their managers (LightHaloFlare.h).
//
// Culling of lights is LightManager.cpp's; the choice of lights per object
// and their order on the device belong to the lit render loops.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Camera/LightList.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/GfxDevice/GfxDeviceObjects.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Shaders/ShaderKeywords.h"

class Texture;
class GfxDevice;
struct ClassBinding;

/// Values of "m_Type".
enum LightType : int32_t
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightArea = 3,
};

/// Values of "m_RenderMode".
enum LightRenderMode : int32_t
{
    kLightRenderAuto = 0,
    kLightRenderImportant = 1,
    kLightRenderNotImportant = 2,
};

/// Values of lightTextureMode: how world positions map into the texture.
enum LightTextureMode : int32_t
{
    kLightTextureSpot = 0,
    kLightTexturePoint = 1,
    kLightTextureDirectionalCookie = 2,
    kLightTextureNone = 3,
};

/// A reference to a lens flare asset, stored as "PPtr<Flare>". The flare
/// manager decides what it points at; here it is only an instance id.
struct FlareReference
{
    int32_t instanceId = 0;
};

struct ShadowSettings
{
    int32_t m_Type = 0;         // 0 none, 1 hard, 2 soft
    int32_t m_Resolution = -1;  // -1: the quality level's
    float m_Strength = 1.0f;
    float m_Bias = 0.05f;         // 0 to 10
    float m_Softness = 4.0f;      // 1 to 8
    float m_SoftnessFade = 1.0f;  // 0.1 to 5

    static const char* GetTypeString() { return "ShadowSettings"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// The falloff of the built-in attenuation texture (LightAttenuation.h);
/// x is the squared distance over the squared range.
float QuadraticAttenuation(float range);

class Light : public Behaviour, public ListElement
{
    VORNA_OBJECT_CLASS(Light, 108)
public:
    explicit Light(int memoryLabel);
    ~Light() override;

    // --- Object ---
    void Reset() override;
    void CheckConsistency() override;
    /// The load step: halo and flare once registered, then Precalc.
    void FinishLoad(int mode) override;
    uint32_t GetSupportedMessages() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// "OnTransformChanged".
    void TransformChanged();

    // --- Settings ---
    int GetType() const { return m_Type; }
    void SetType(int type) { m_Type = type; }
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color);
    float GetIntensity() const { return m_Intensity; }
    /// Clamped to 0..8.
    void SetIntensity(float intensity);
    float GetRange() const { return m_Range; }
    void SetRange(float range) { m_Range = range; }
    float GetSpotAngle() const { return m_SpotAngle; }
    void SetSpotAngle(float degrees) { m_SpotAngle = degrees; }
    float GetCookieSize() const { return m_CookieSize; }
    void SetCookieSize(float size) { m_CookieSize = size; }
    int32_t GetCookieId() const { return m_Cookie.GetInstanceId(); }
    void SetCookieId(int32_t id) { m_Cookie.SetInstanceId(id); }
    Texture* GetCookie() const;
    int32_t GetFlareId() const { return m_Flare.instanceId; }
    void SetFlareId(int32_t id) { m_Flare.instanceId = id; }
    uint32_t GetCullingMask() const { return m_CullingMask; }
    void SetCullingMask(uint32_t mask) { m_CullingMask = mask; }
    int GetRenderMode() const { return m_RenderMode; }
    void SetRenderMode(int mode) { m_RenderMode = mode; }
    int GetLightmapping() const { return m_Lightmapping; }
    void SetLightmapping(int mode) { m_Lightmapping = mode; }
    bool GetActuallyLightmapped() const { return m_ActuallyLightmapped != 0; }
    void SetActuallyLightmapped(bool value) { m_ActuallyLightmapped = value ? 1 : 0; }
    bool GetDrawHalo() const { return m_DrawHalo != 0; }
    void SetDrawHalo(bool value) { m_DrawHalo = value ? 1 : 0; }
    const ShadowSettings& GetShadows() const { return m_Shadows; }
    ShadowSettings& GetShadows() { return m_Shadows; }
    int GetShadowType() const { return m_Shadows.m_Type; }
    /// The settings' resolution, or the quality level's for -1.
    int GetShadowResolution() const;

    // --- Derived values ---
    const ColorRGBAf& GetFinalColor() const { return m_FinalColor; }
    float GetCotanHalfSpotAngle() const { return m_CotanHalfSpotAngle; }
    float GetInvCosHalfSpotAngle() const { return m_InvCosHalfSpotAngle; }
    Texture* GetLightTexture() const;
    int32_t GetLightTextureId() const { return m_LightTexture.GetInstanceId(); }
    int GetLightTextureMode() const { return m_LightTextureMode; }
    ShaderKeyword GetLightKeyword() const { return m_LightKeyword; }
    int32_t GetHaloHandle() const { return m_HaloHandle; }
    int32_t GetFlareHandle() const { return m_FlareHandle; }
    const Matrix4x4f& GetWorldToLightMatrix() const { return m_WorldToLight; }
    const Vector3f& GetWorldPosition() const { return m_WorldPosition; }
    /// The world direction of the light's local +z axis.
    Vector3f GetWorldDirection() const;
    /// The light's local-to-world matrix without scale.
    Matrix4x4f GetLocalToWorldNoScale() const;
    const DeviceLight& GetDeviceLight() const { return m_DeviceLight; }
    bool IsDeviceLightValid() const { return m_DeviceLightValid; }

    bool IsValidToRender() const;
    /// Texture, texture mode, keyword, final colour and cone terms; then the
    /// halo and the flare.
    void Precalc();
    void SetupHalo();
    void SetupFlare();
    /// The transform cache: world-to-light (no scale) and world position.
    void UpdateTransformCache();

    // --- On the device ---
    void FillDeviceLight(DeviceLight& outLight) const;
    void SetupVertexLight(int index, float colorScale, GfxDevice& device);
    void SetForwardShaderParams(float colorScale, GfxDevice& device) const;
    void SetLightKeyword() const;
    void GetLightMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& outMatrix) const;
    /// 1 / (1 + 25 d^2 / range^2). Inline: light selection asks it per
    /// object and light.
    float AttenuationAtSquaredDistance(float squaredDistance) const
    {
        return 1.0f / (1.0f + squaredDistance * 25.0f / (m_Range * m_Range));
    }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    bool IsShown() const;

    Matrix4x4f m_WorldToLight;
    Vector3f m_WorldPosition;
    ShadowSettings m_Shadows;
    ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    ColorRGBAf m_FinalColor{1.0f, 1.0f, 1.0f, 1.0f};
    FlareReference m_Flare;
    PPtr<Texture> m_Cookie;
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    float m_SpotAngle = 30.0f;
    float m_CookieSize = 10.0f;
    float m_CotanHalfSpotAngle = 3.7320508f;
    float m_InvCosHalfSpotAngle = 1.0352762f;
    int32_t m_RenderMode = kLightRenderAuto;
    int32_t m_Lightmapping = 1;
    int32_t m_Type = kLightPoint;
    uint8_t m_DrawHalo = 0;
    uint8_t m_ActuallyLightmapped = 0;
    PPtr<Texture> m_LightTexture;
    int32_t m_LightTextureMode = kLightTextureNone;
    ShaderKeyword m_LightKeyword = kKeywordDirectional;
    int32_t m_HaloHandle = 0;
    int32_t m_FlareHandle = -1;
    DeviceLight m_DeviceLight;
    bool m_DeviceLightValid = false;
};

/// The binding of Light, for the camera library's class list.
const ClassBinding& GetLightClassBinding();

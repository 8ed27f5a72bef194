/*
 * Holds a light's settings and derives from them what rendering needs: final colour, light
 * texture, shader keyword, spot cone factors and the record for the graphics device. SetColor,
 * SetIntensity and FinishLoad clear m_DeviceLightValid and run Precalc, which also refreshes halo
 * and flare; TransformChanged does the same for a registered light. The transform cache has to be
 * updated before that, because halo and flare are placed from the cached world position. The
 * device record is refilled lazily in SetupVertexLight. Halo and flare belong to separate services
 * and are held by handle, where 0 means no halo and -1 no flare.
 */
#include "Runtime/Camera/Light.h"

#include <cmath>

#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/LightHaloFlare.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightTransfers.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"

// Lets a flare reference, held here as a bare instance id, go through the serializer as an object
// pointer with the type name PPtr<Flare>.
template <>
struct SerializeTraits<FlareReference> : SerializeReferenceTraitsBase
{
    static const char* TypeName() { return "PPtr<Flare>"; }
    static int32_t GetInstanceId(const FlareReference& reference) { return reference.instanceId; }
    static void SetInstanceId(FlareReference& reference, int32_t id) { reference.instanceId = id; }
};

namespace
{
constexpr float kPi = 3.1415927f;
/// Layers 1 and 2 never hide a flare.
constexpr uint32_t kFlareIgnoredLayers = 6;

/// Values from files and scripts: NaN is the lower bound.
float ClampFromData(float value, float low, float high)
{
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}
// NaN fails the comparison and becomes low. There is no upper limit, so infinity passes through.
float AtLeast(float value, float low)
{
    return value >= low ? value : low;
}

// Adding 0.5 before the cast rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128. The clamp
// comes first because casting an out-of-range float to an integer is undefined.
uint8_t ToByte(float value)
{
    return uint8_t(ClampFromData(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The cast relies on the handler being registered under Light's class id in InitializeLightClass.
void OnTransformChangedHandler(Object& receiver, int, MessageData&)
{
    static_cast<Light&>(receiver).TransformChanged();
}

// Interned at each class start-up: a restarted engine may have dropped the
// names of the last one.
FastPropertyName s_LightTexture0;

FastPropertyName LightTexture0Property()
{
    // Covers a use before InitializeLightClass has run; the start-up itself calls Init without
    // this test, so that a name from an earlier run is replaced.
    if (!s_LightTexture0.IsValid())
        s_LightTexture0.Init("_LightTexture0");
    return s_LightTexture0;
}

void InitializeLightClass()
{
    RegisterMessageHandler(Light::kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
    s_LightTexture0.Init("_LightTexture0");
}

constexpr ClassBinding kLightBinding = BindClass<Light>(&InitializeLightClass);

// Null when the light has no game object; callers fall back to a default or leave their cached
// values alone.
const Transform* TransformOf(const Light& light)
{
    const Vorna::GameObject* gameObject = light.GetGameObject();
    return gameObject ? const_cast<Vorna::GameObject*>(gameObject)->GetTransform() : nullptr;
}
}  // namespace

const ClassBinding& GetLightClassBinding()
{
    return kLightBinding;
}

// The factor makes factor * distance squared equal 25 at the light's range, whatever the range: a
// range of 10 gives 0.25, and 0.25 * 100 = 25. The range must not be 0; IsValidToRender reports
// false for such point and spot lights.
float QuadraticAttenuation(float range)
{
    return 25.0f / (range * range);
}

// The order of these calls is the stored layout for reading, writing and the type tree alike, so a
// field that is moved or inserted changes the data format.
template <class TransferFunction>
void ShadowSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Type, "m_Type", kMetaLightAnimatable);
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_Strength, "m_Strength");
    transfer.Transfer(m_Bias, "m_Bias");
    transfer.Transfer(m_Softness, "m_Softness");
    transfer.Transfer(m_SoftnessFade, "m_SoftnessFade");
}

// --- Object ---

Light::Light(int memoryLabel) : Behaviour(memoryLabel)
{
    // UpdateTransformCache leaves the matrix alone when there is no transform, so it needs a
    // usable value from the start.
    m_WorldToLight.SetIdentity();
}

Light::~Light()
{
    RemoveFromList();
}

void Light::Reset()
{
    Behaviour::Reset();
    m_Shadows = ShadowSettings();
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_SpotAngle = 30.0f;
    m_CookieSize = 10.0f;
    // These two are the cotangent and the inverse cosine of 15 degrees, half the default spot
    // angle. They must agree with m_SpotAngle above, from which Precalc works them out again.
    m_CotanHalfSpotAngle = 3.7320508f;
    m_InvCosHalfSpotAngle = 1.0352762f;
    m_RenderMode = kLightRenderAuto;
    m_Lightmapping = 1;
    m_Type = kLightPoint;
    m_DrawHalo = 0;
    m_CullingMask = 0xFFFFFFFFu;
}

// Brings loaded values into the ranges that the other methods count on. A cookie that does not fit
// the light type is dropped rather than converted.
void Light::CheckConsistency()
{
    Behaviour::CheckConsistency();
    if (Texture* cookie = GetCookie())
    {
        const bool cube = IsDerivedFrom(cookie->GetClassId(), Cubemap::kClassId);
        // A point light needs a cubemap cookie and the other types must not have one, so the
        // cookie goes when exactly one of the two conditions holds.
        if ((m_Type == kLightPoint) != cube)
            m_Cookie = PPtr<Texture>();
        else if (m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            LogError(kLightSpotCookieNotSquare, GetInstanceId());
            m_Cookie = PPtr<Texture>();
        }
    }
    m_Range = AtLeast(m_Range, 0.0f);
    // Keeps half the angle between 0.5 and 89.5 degrees, where neither the sine nor the cosine
    // that Precalc divides by reaches 0.
    m_SpotAngle = ClampFromData(m_SpotAngle, 1.0f, 179.0f);
    m_CookieSize = AtLeast(m_CookieSize, 0.0f);
    m_Shadows.m_Bias = ClampFromData(m_Shadows.m_Bias, 0.0f, 10.0f);
    m_Shadows.m_Softness = ClampFromData(m_Shadows.m_Softness, 1.0f, 8.0f);
    m_Shadows.m_SoftnessFade = ClampFromData(m_Shadows.m_SoftnessFade, 0.1f, 5.0f);
}

void Light::FinishLoad(int mode)
{
    Behaviour::FinishLoad(mode);
    if ((mode & 1) == 0 && IsShown())
    {
        // The cache comes first, since the halo and a non-directional flare are placed at
        // m_WorldPosition.
        UpdateTransformCache();
        SetupHalo();
        SetupFlare();
    }
    m_DeviceLightValid = false;
    // Runs last and calls SetupHalo and SetupFlare again, so the flare ends up with the final
    // colour computed from the loaded settings.
    Precalc();
}

// One function serves all transfer kinds. Members whose stored form differs from the one in memory
// go through a local, which is copied back only when reading; the other kinds must leave the light
// unchanged.
template <class TransferFunction>
void Light::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Type, "m_Type", kMetaLightAnimatable);
    StoredColor color(m_Color);
    transfer.Transfer(color, "m_Color", kMetaLightAnimatable | kMetaColorOnOneLine);
    if constexpr (TransferFunction::kIsReading)
        m_Color = color.Get();
    transfer.Transfer(m_Intensity, "m_Intensity");
    transfer.Transfer(m_Range, "m_Range", kMetaLightAnimatable);
    transfer.Transfer(m_SpotAngle, "m_SpotAngle", kMetaLightAnimatable);
    transfer.Transfer(m_CookieSize, "m_CookieSize");
    transfer.Transfer(m_Shadows, "m_Shadows");
    transfer.Transfer(m_Cookie, "m_Cookie");
    // The flag goes through a real bool, so the stored value is 0 or 1 and the member is
    // normalised to the same on reading.
    bool drawHalo = m_DrawHalo != 0;
    transfer.Transfer(drawHalo, "m_DrawHalo", kMetaLightAnimatable);
    bool lightmapped = m_ActuallyLightmapped != 0;
    transfer.Transfer(lightmapped, "m_ActuallyLightmapped", kMetaLightmapperOnly);
    if constexpr (TransferFunction::kIsReading)
    {
        m_DrawHalo = drawHalo ? 1 : 0;
        m_ActuallyLightmapped = lightmapped ? 1 : 0;
    }
    // Two bools have just been transferred, so the stream is realigned before the flare reference.
    // A new bool belongs above this call.
    transfer.Align();
    transfer.Transfer(m_Flare, "m_Flare");
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    StoredLayerMask mask;
    mask.m_Bits = m_CullingMask;
    transfer.Transfer(mask, "m_CullingMask");
    if constexpr (TransferFunction::kIsReading)
        m_CullingMask = mask.m_Bits;
    transfer.Transfer(m_Lightmapping, "m_Lightmapping");
}

// The template's body is visible in this source file alone, so the versions used elsewhere have to
// be instantiated here.
VORNA_INSTANTIATE_TRANSFER(Light);

void Light::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void Light::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void Light::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void Light::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

uint32_t Light::GetSupportedMessages()
{
    return kSupportsTransformChanged;
}

// A light that is not registered skips the cache update, because AddToManager refreshes the cache
// when it joins. The device record is invalidated in either case, as it contains position and
// direction.
void Light::TransformChanged()
{
    if (IsRegistered())
    {
        UpdateTransformCache();
        Precalc();
    }
    m_DeviceLightValid = false;
}

// --- Registration ---

void Light::AddToManager()
{
    // Must precede SetupHalo and SetupFlare, which would otherwise place their effects at the
    // position cached earlier.
    UpdateTransformCache();
    if (LightManager* manager = GetLightManagerPtr())
        manager->AddLight(*this);
    SetupHalo();
    SetupFlare();
}

// Undoes AddToManager and may be repeated: each part is guarded by its own state. Handles are
// reset even when the service is already gone, so that a stale one is not passed to a later
// service.
void Light::RemoveFromManager()
{
    if (IsInList())
    {
        if (LightManager* manager = GetLightManagerPtr())
            manager->RemoveLight(*this);
        else
            RemoveFromList();
    }
    if (m_HaloHandle != 0)
    {
        if (LightHaloService* halos = GetLightHaloService())
            halos->DeleteHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
    if (m_FlareHandle != -1)
    {
        if (LightFlareService* flares = GetLightFlareService())
            flares->DeleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

bool Light::IsShown() const
{
    Vorna::GameObject* gameObject = const_cast<Light*>(this)->GetGameObject();
    return gameObject && gameObject->IsActive() && GetEnabled();
}

// --- Settings ---

void Light::SetColor(const ColorRGBAf& color)
{
    m_Color = color;
    m_DeviceLightValid = false;
    Precalc();
}

// NaN becomes 0. Precalc multiplies the intensity into m_FinalColor, which feeds the flare, the
// device record and the shader colour.
void Light::SetIntensity(float intensity)
{
    m_Intensity = ClampFromData(intensity, 0.0f, 8.0f);
    m_DeviceLightValid = false;
    Precalc();
}

Texture* Light::GetCookie() const
{
    return m_Cookie.Dereference();
}

Texture* Light::GetLightTexture() const
{
    return m_LightTexture.Dereference();
}

// A stored value of -1 defers to the current quality level, or to a default QualitySetting when no
// quality settings exist.
int Light::GetShadowResolution() const
{
    if (m_Shadows.m_Resolution != -1)
        return m_Shadows.m_Resolution;
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().shadowResolution : QualitySetting().shadowResolution;
}

// The limits keep later divisions by the range, in QuadraticAttenuation and GetLightMatrix, away
// from 0. Directional lights use neither result and always pass.
bool Light::IsValidToRender() const
{
    switch (m_Type)
    {
    case kLightPoint:
        return m_Range >= 1e-8f;
    case kLightSpot:
        return m_Range >= 0.001f && m_SpotAngle >= 0.001f;
    default:
        return true;
    }
}

// Light shines along the transform's local +Z axis. The rotation is read live rather than from the
// cache, so this is also right for a light that is not registered.
Vector3f Light::GetWorldDirection() const
{
    const Transform* transform = TransformOf(*this);
    return transform ? RotateVectorByQuat(transform->GetRotation(), Vector3f(0.0f, 0.0f, 1.0f))
                     : Vector3f(0.0f, 0.0f, 1.0f);
}

// Position and rotation without scale, the forward counterpart of m_WorldToLight. Leaving scale
// out keeps the light's range in world units.
Matrix4x4f Light::GetLocalToWorldNoScale() const
{
    const Transform* transform = TransformOf(*this);
    Matrix4x4f matrix;
    if (transform)
        matrix.SetTR(transform->GetPosition(), transform->GetRotation());
    else
        matrix.SetIdentity();
    return matrix;
}

// Matrix and position are taken from the same transform state and must be stored together. With no
// transform the earlier values remain.
void Light::UpdateTransformCache()
{
    const Transform* transform = TransformOf(*this);
    if (transform == nullptr)
        return;
    const Vector3f position = transform->GetPosition();
    m_WorldToLight.SetTRInverse(position, transform->GetRotation());
    m_WorldPosition = position;
}

// --- Derived values ---

void Light::Precalc()
{
    // Must run after any change to type, cookie, colour, intensity or spot angle. The three light
    // texture members chosen below go together: GetLightMatrix goes by the mode, SetLightKeyword
    // by the keyword and SetForwardShaderParams by the texture.
    Texture* cookie = GetCookie();
    switch (m_Type)
    {
    case kLightPoint:
        m_LightTextureMode = kLightTexturePoint;
        m_LightTexture = cookie ? cookie : static_cast<Texture*>(GetAttenuationTexture());
        m_LightKeyword = cookie ? kKeywordPointCookie : kKeywordPoint;
        break;
    case kLightDirectional:
        m_LightTexture = cookie;
        m_LightTextureMode = cookie ? kLightTextureDirectionalCookie : kLightTextureNone;
        m_LightKeyword = cookie ? kKeywordDirectionalCookie : kKeywordDirectional;
        break;
    case kLightSpot:
    {
        const RenderSettings* settings = GetRenderSettings();
        // A spot light without its own cookie takes the one from the render settings, and has no
        // texture if those do not exist.
        m_LightTexture = cookie ? cookie : (settings ? settings->GetSpotCookie() : nullptr);
        m_LightTextureMode = kLightTextureSpot;
        m_LightKeyword = kKeywordSpot;
        break;
    }
    // Other types, area lights among them, keep the texture, mode and keyword they had before.
    default:
        break;
    }

    const bool linear = IsLinearColorSpaceActive();
    // The conversion comes before the intensity, which therefore scales linear light: sRGB 0.5 is
    // about 0.214, and intensity 2 makes it 0.43. Alpha is taken unconverted from m_Color.
    const ColorRGBAf color = linear ? SRGBToLinear(m_Color) : m_Color;
    m_FinalColor = ColorRGBAf(color.r * m_Intensity, color.g * m_Intensity, color.b * m_Intensity,
                              m_Color.a * m_Intensity);

    // Degrees to radians of the half angle: a spot angle of 30 gives 0.262, a cotangent of 3.73
    // and an inverse cosine of 1.035.
    const float halfAngle = m_SpotAngle * 0.5f / 360.0f * 2.0f * kPi;
    m_CotanHalfSpotAngle = std::cos(halfAngle) / std::sin(halfAngle);
    m_InvCosHalfSpotAngle = 1.0f / std::cos(halfAngle);

    // These come last because SetupFlare passes on the m_FinalColor computed above.
    SetupHalo();
    SetupFlare();
}

// Brings the halo in line with the current state: creates it on first need, updates it while the
// light is shown, and deletes it otherwise. Repeated calls reuse the handle.
void Light::SetupHalo()
{
    LightHaloService* halos = GetLightHaloService();
    if (m_DrawHalo && IsShown())
    {
        if (m_HaloHandle == 0 && halos)
            m_HaloHandle = halos->AddHalo();
        // If the service gave no handle, it stays 0 and the next call tries again.
        if (m_HaloHandle == 0 || halos == nullptr)
            return;
        const RenderSettings* settings = GetRenderSettings();
        const float strength = settings ? settings->GetHaloStrength() : 0.5f;
        // Uses the light's own colour, not m_FinalColor, so no colour space conversion is applied.
        // With strength 0.5, intensity 1 and alpha 1, k is 0.5, and a white light gives 128 per
        // channel.
        const float k = strength * m_Intensity * m_Color.a;
        const ColorRGBA32 color(ToByte(m_Color.r * k), ToByte(m_Color.g * k), ToByte(m_Color.b * k),
                                ToByte(m_Color.a * k));
        // The mask with 31 keeps the shift within the 32 bits; layer 5 gives the value 32.
        const uint32_t layerMask = 1u << (GetGameObject()->GetLayer() & 31);
        halos->UpdateHalo(m_HaloHandle, m_WorldPosition, color, strength * m_Range, layerMask);
    }
    else if (m_HaloHandle != 0)
    {
        if (halos)
            halos->DeleteHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
}

void Light::SetupFlare()
{
    LightFlareService* flares = GetLightFlareService();
    // An id that no longer resolves counts as having no flare, so the branch at the end deletes
    // the old one.
    Object* flare = m_Flare.instanceId != 0 ? ResolveInstanceId(m_Flare.instanceId) : nullptr;
    if (flare && IsShown())
    {
        const bool infinite = m_Type == kLightDirectional;
        // A directional light has no meaningful position, so its direction is sent instead, and
        // the infinite flag tells the service which of the two it got.
        const Vector3f position = infinite ? GetWorldDirection() : m_WorldPosition;
        if (flares == nullptr)
            return;
        if (m_FlareHandle == -1)
            m_FlareHandle = flares->AddFlare();
        if (m_FlareHandle == -1)
            return;
        const RenderSettings* settings = GetRenderSettings();
        const float strength = settings ? settings->GetFlareStrength() : 1.0f;
        const float fadeSpeed = settings ? settings->GetFlareFadeSpeed() : 3.0f;
        const uint32_t layerMask = 1u << (GetGameObject()->GetLayer() & 31);
        flares->UpdateFlare(m_FlareHandle, flare, position, infinite, strength, m_FinalColor, fadeSpeed, layerMask,
                            kFlareIgnoredLayers);
    }
    else if (m_FlareHandle != -1)
    {
        if (flares)
            flares->DeleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

// --- On the device ---

void Light::FillDeviceLight(DeviceLight& outLight) const
{
    // In the position vector, w = 1 marks a point in space and w = 0 a direction. A spot angle of
    // -1 marks the lights that have no cone.
    outLight.type = m_Type;
    switch (m_Type)
    {
    case kLightSpot:
    {
        const Vector3f direction = GetWorldDirection();
        outLight.position = Vector4f(m_WorldPosition.x, m_WorldPosition.y, m_WorldPosition.z, 1.0f);
        outLight.spotDirection = Vector4f(direction.x, direction.y, direction.z, 0.0f);
        outLight.spotAngle = m_SpotAngle;
        outLight.quadAtten = QuadraticAttenuation(m_Range);
        break;
    }
    case kLightDirectional:
    {
        const Vector3f direction = GetWorldDirection();
        outLight.position = Vector4f(direction.x, direction.y, direction.z, 0.0f);
        // No attenuation, since a directional light does not weaken with distance.
        outLight.quadAtten = 0.0f;
        outLight.spotAngle = -1.0f;
        outLight.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
        break;
    }
    case kLightPoint:
        outLight.position = Vector4f(m_WorldPosition.x, m_WorldPosition.y, m_WorldPosition.z, 1.0f);
        outLight.spotAngle = -1.0f;
        outLight.quadAtten = QuadraticAttenuation(m_Range);
        outLight.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
        break;
    // Area lights set just type, colour and range; the other members keep what outLight held.
    case kLightArea:
        break;
    default:
        LogError(kLightUnsupportedType, GetInstanceId());
        break;
    }
    outLight.color = m_FinalColor;
    outLight.range = m_Range;
}

void Light::SetupVertexLight(int index, float colorScale, GfxDevice& device)
{
    if (!m_DeviceLightValid)
    {
        FillDeviceLight(m_DeviceLight);
        m_DeviceLightValid = true;
    }
    // Written on every call, as colorScale may differ while the rest of the record stays valid. It
    // starts from m_FinalColor and not from the previous record, so scales do not accumulate.
    // Alpha is left unscaled here, unlike in SetForwardShaderParams.
    m_DeviceLight.color = ColorRGBAf(m_FinalColor.r * colorScale, m_FinalColor.g * colorScale,
                                     m_FinalColor.b * colorScale, m_FinalColor.a);
    device.SetLight(index, m_DeviceLight);
}

void Light::SetForwardShaderParams(float colorScale, GfxDevice& device) const
{
    int index = -1;
    // When the name is not a known builtin vector the colour is skipped, but the texture is still
    // set.
    if (FindBuiltinVector("_LightColor0", index))
        device.GetBuiltinParamValues().SetVectorParam(
            index, Vector4f(m_FinalColor.r * colorScale, m_FinalColor.g * colorScale, m_FinalColor.b * colorScale,
                            m_FinalColor.a * colorScale));
    // Without a light texture the global sheet keeps whatever was set before.
    if (Texture* texture = GetLightTexture())
        if (Pennaform::PropertySheet* sheet = GetGlobalPropertySheet())
            sheet->SetTexture(LightTexture0Property(), texture);
}

void Light::SetLightKeyword() const
{
    ShaderKeywordSet& keywords = GlobalShaderKeywords();
    // Relies on the light keywords being consecutive from kKeywordSpot to kKeywordPointCookie. All
    // of them go off first, so that one left by another light does not stay on beside this light's
    // own.
    for (ShaderKeyword keyword = kKeywordSpot; keyword <= kKeywordPointCookie; ++keyword)
        keywords.Disable(keyword);
    keywords.Enable(m_LightKeyword);
}

// Builds the matrix from world space to light texture space for the mode that Precalc chose, so
// Precalc must have run. The rightmost factor applies first: into light space, then scaling, then
// projection or offset.
void Light::GetLightMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& outMatrix) const
{
    const float inverseRange = 1.0f / m_Range;
    Matrix4x4f scale;
    scale.SetScale(Vector3f(inverseRange, inverseRange, inverseRange));
    switch (m_LightTextureMode)
    {
    case kLightTextureSpot:
    {
        Matrix4x4f projection;
        projection.SetIdentity();
        // Makes w equal to z * 2 * tan(half angle). At the cone's edge x is z * tan(half angle),
        // so x / w is 0.5 and the cone spans -0.5 to 0.5 at any depth.
        projection.Get(3, 2) = 2.0f / m_CotanHalfSpotAngle;
        projection.Get(3, 3) = 0.0f;
        outMatrix = projection * scale * worldToLight;
        break;
    }
    case kLightTexturePoint:
        outMatrix = scale * worldToLight;
        break;
    case kLightTextureDirectionalCookie:
    {
        const float inverseSize = 1.0f / m_CookieSize;
        Matrix4x4f cookieScale;
        // The zero flattens depth, so the cookie looks the same all along the light's direction.
        // With a size of 10, x from -5 to 5 becomes -0.5 to 0.5, and the offset below moves that
        // to 0 to 1.
        cookieScale.SetScale(Vector3f(inverseSize, inverseSize, 0.0f));
        Matrix4x4f translate;
        translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
        outMatrix = translate * cookieScale * worldToLight;
        break;
    }
    // With no light texture the matrix is not written, so the caller's value stands.
    default:
        break;
    }
}


/*
 * Builds the shadow texture that a pre-pass light's lighting passes sample. The entry point checks
 * its inputs, renders the light's map and publishes strength and matrices as builtin parameters.
 * For a directional light it then redraws the map as a screen-sized texture, which may be blurred.
 * Failures along the way select the no-shadows keywords and return null. The collection material's
 * id and the record of the last collection persist between calls, and textures come from and
 * return to the temporary pool.
 */
#include "Runtime/Camera/PrePassShadows.h"

#include <cmath>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowBlur.h"
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"

using Vorna::Material;

namespace
{
constexpr int kHideAndDontSave = 13;
// Held by instance id: a material that went with its object model is made
// again rather than used after it is gone.
int32_t s_CollectMaterial = 0;
PrePassCollectRecord s_LastCollect;

Material* CollectMaterial()
{
    if (Material* material = PPtr<Material>::FromInstanceId(s_CollectMaterial).Dereference())
        return material;
    s_CollectMaterial = 0;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper ? mapper->FindShader("Hidden/Internal-PrePassCollectShadows") : nullptr;
    Material* material = shader ? Material::CreateMaterial(shader, kHideAndDontSave) : nullptr;
    // Only a created material is remembered, so a failed shader lookup is tried again on the next
    // call.
    if (material != nullptr)
        s_CollectMaterial = material->GetInstanceId();
    return material;
}

// A name the builtin table does not know is skipped silently, leaving the parameters untouched.
void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    int index = -1;
    if (FindBuiltinVector(name, index))
        device.GetBuiltinParamValues().SetVectorParam(index, value);
}

void SetBuiltinMatrix(GfxDevice& device, const char* name, const Matrix4x4f& value)
{
    int index = -1;
    if (FindBuiltinMatrix(name, index))
        device.GetBuiltinParamValues().SetMatrixParam(index, value);
}

/// The map of a directional light drawn into a screen-sized texture: each
/// pixel's shadow term from its depth, cleared to lit where nothing draws.
RenderTexture* CollectToScreen(GfxDevice& device, Camera& camera, RenderTexture* map, int shadowType)
{
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    const Rectf rect = camera.GetPixelViewportRect();
    // The rect is in floats, so its size is rounded to the nearest texel: a width of 1279.6 gives
    // 1280.
    RenderTexture* collected = pool.GetTempBuffer(int(std::lround(rect.width)), int(std::lround(rect.height)), 0,
                                                  kRTFormatARGB32, 0u, kTempBufferLinear, 1);
    if (collected == nullptr)
    {
        pool.ReleaseTempBuffer(map);
        return nullptr;
    }
    SetShadowKeywords(kLightDirectional, shadowType, false, false);
    RenderTexture::SetActive(collected, 0, -1);
    device.Clear(kClearColor, ColorRGBAf(1, 0, 1, 0), 1.0f, 0);
    LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f, false);
    Material* material = CollectMaterial();
    // Recorded even when there is no material, in which case the rays keep their initial values.
    // The new count is computed from the old record before the assignment replaces it.
    s_LastCollect = PrePassCollectRecord{material, map, {}, s_LastCollect.collections + 1};
    if (material != nullptr)
    {
        material->SetTexture(FastPropertyName("_ShadowMapTexture"), map);
        material->SetPass(0, material->GetShader() ? material->GetShader()->GetActiveSubShaderIndex() : 0);
        const float farPlane = camera.GetProjectionFar();
        Vorna::GameObject* owner = camera.GetGameObject();
        Transform* transform = owner ? owner->GetTransform() : nullptr;
        const Matrix4x4f toLocal =
            transform ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f().SetIdentity();
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        device.ImmediateBegin(kPrimitiveQuads);
        for (int k = 0; k < 4; ++k)
        {
            const float u = corners[k][0], v = corners[k][1];
            // The far-plane corner is taken from world into camera-local space. The camera sits at
            // the origin there, so the point is also the ray from the camera to that corner, which
            // can be interpolated across the quad.
            const Vector3f ray = toLocal.MultiplyPoint3(camera.ViewportToWorldPoint(Vector3f(u, v, farPlane)));
            s_LastCollect.rays[k] = ray;
            // Texture coordinate and normal are set before the vertex, because the vertex call
            // emits the corner with the current attributes.
            device.ImmediateTexCoordAll(u, v, 0.0f);
            device.ImmediateNormal(ray.x, ray.y, ray.z);
            device.ImmediateVertex(u, v, 0.1f);
        }
        device.ImmediateEnd();
    }
    pool.ReleaseTempBuffer(map);
    SetShadowKeywords(kLightDirectional, shadowType, true, true);
    return collected;
}
}  // namespace

const PrePassCollectRecord& GetLastPrePassCollect()
{
    return s_LastCollect;
}

int PrePassShadowType(int lightShadowType, int qualityShadows)
{
    // With quality 1, a soft light (2) becomes 1 and a light without shadows stays 0. With quality
    // 2, the light's own type passes through.
    return qualityShadows == 1 && lightShadowType != 0 ? 1 : lightShadowType;
}

RenderTexture* RenderPrePassLightShadows(const PrePassShadowSetup& setup, const ActiveLight& active,
                                         Material* lighting)
{
    GfxDevice* device = GetGfxDevice();
    const Light* light = active.light;
    // Tested before the view matrix or render target is touched, so this exit changes nothing but
    // the keywords.
    if (device == nullptr || light == nullptr || setup.camera == nullptr || setup.cullData == nullptr ||
        setup.cascades == nullptr || active.shadowedEntry == nullptr || setup.receivers.IsEmpty() ||
        setup.qualityShadows == 0)
    {
        SetNoShadowsKeywords();
        return nullptr;
    }
    const int shadowType = PrePassShadowType(light->GetShadowType(), setup.qualityShadows);
    SetShadowKeywords(active.lightType, shadowType, false, true);
    device->SetViewMatrix(setup.worldToCamera);

    Matrix4x4f matrices[kMaxShadowCascades];
    // Gives each cascade matrix a defined value before the map is rendered, whichever of them that
    // call fills in.
    for (Matrix4x4f& m : matrices)
        m.SetIdentity();
    RenderTexture* map = RenderShadowMap(*setup.cullData, *setup.cascades, active, setup.receivers, matrices);
    if (map == nullptr)
    {
        SetNoShadowsKeywords();
        return nullptr;
    }
    // The x component is the light left in full shadow: strength 0.75 gives 0.25, strength 1 gives
    // 0.
    SetBuiltinVector(*device, "_LightShadowData", Vector4f(1.0f - light->GetShadows().m_Strength, 0, 0, 0));

    RenderTexture* shadowTexture = map;
    if (active.lightType != kLightPoint)
        SetBuiltinMatrix(*device, "_World2Shadow", matrices[0]);
    if (active.lightType == kLightDirectional)
    {
        SetCascadedShadowShaderParams(matrices, setup.cascades->splitDistances, setup.cascades->splitSpheres);
        shadowTexture = CollectToScreen(*device, *setup.camera, map, shadowType);
        // Tests the type after the quality limit, so hard-only quality never blurs. The null check
        // below covers both a failed collection and a null blur result.
        if (shadowTexture != nullptr && shadowType == 2 && SoftShadowsAllowed())
            shadowTexture = BlurScreenShadowMap(shadowTexture, 2, setup.camera->GetProjectionFar(),
                                                light->GetShadows().m_Softness, light->GetShadows().m_SoftnessFade);
        if (shadowTexture == nullptr)
        {
            SetNoShadowsKeywords();
            return nullptr;
        }
    }

    // Half a texel of the texture that is actually sampled, which for a directional light is the
    // screen texture and not the map. A width of 1024 gives about 0.00049, and the four sign
    // combinations place the offsets at the corners of a one-texel square.
    const float w = 0.5f / float(shadowTexture->GetWidth());
    const float h = 0.5f / float(shadowTexture->GetHeight());
    SetBuiltinVector(*device, "_ShadowOffsets0", Vector4f(-w, -h, 0, 0));
    SetBuiltinVector(*device, "_ShadowOffsets1", Vector4f(w, -h, 0, 0));
    SetBuiltinVector(*device, "_ShadowOffsets2", Vector4f(-w, h, 0, 0));
    SetBuiltinVector(*device, "_ShadowOffsets3", Vector4f(w, h, 0, 0));
    if (lighting != nullptr)
        lighting->SetTexture(FastPropertyName("_ShadowMapTexture"), shadowTexture);
    return shadowTexture;
}

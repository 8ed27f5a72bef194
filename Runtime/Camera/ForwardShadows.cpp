/*
 * Turns a prepared forward queue into shadow maps and shader inputs for the objects that receive
 * them. The collector walks the queue once, picks the lights and grows bounds around their
 * receivers, and those bounds are what each light's map is rendered for. On capable devices the
 * main map can then be resolved into a screen-space texture that takes its place in the same
 * ForwardShadowedLight. A last step publishes a map's matrix, texture and fade values for drawing.
 * A map must therefore exist before it is collected or bound.
 */
#include "Runtime/Camera/ForwardShadows.h"

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ShadowBlur.h"
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
void Grow(MinMaxAABB& bounds, const AABB& box)
{
    bounds.Encapsulate(box.GetMin());
    bounds.Encapsulate(box.GetMax());
}

void SetVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    int index = 0;
    if (FindBuiltinVector(name, index))
        device.GetBuiltinParamValues().SetVectorParam(index, value);
}

float QualityShadowDistance()
{
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().shadowDistance : QualitySetting().shadowDistance;
}
}  // namespace

// Matches by pointer identity. The result points into locals, so it is good only until the next
// push_back, which may move the elements.
ForwardShadowedLight* ForwardShadows::FindLocal(const ActiveLight* light)
{
    for (ForwardShadowedLight& shadowed : locals)
        if (shadowed.light == light)
            return &shadowed;
    return nullptr;
}

// Entry k of the queue and object k of the preparation describe the same renderer, so the queue
// must still have the order it was prepared in. That order also decides which light becomes the
// main one.
void CollectForwardShadowReceivers(const std::vector<RenderQueueEntry>& queue, const ForwardPreparation& prepared,
                                   const ShadowCullData& cullData, const Matrix4x4f& worldToCamera,
                                   bool localShadows, ForwardShadows& out)
{
    const float shadowDistance = QualityShadowDistance();
    for (size_t k = 0; k < queue.size() && k < prepared.objects.size(); ++k)
    {
        const ForwardObjectData& object = prepared.objects[k];
        // Skipped objects carry -1 here; cast to size_t, that offset would point far outside the
        // block buffer.
        if (object.lightBlock < 0 || object.subShaderIndex < 0)
            continue;
        const RenderQueueEntry& entry = queue[k];
        const VisibleNode& node = *entry.node;
        if (!node.renderer->GetReceiveShadows() || !IsObjectWithinShadowRange(cullData, node.worldAABB))
            continue;
        const ForwardLightsBlock& block = ForwardLightsBlockAt(prepared.blocks, size_t(object.lightBlock));
        if (const ActiveLight* main = block.mainLight; main != nullptr && main->light->GetShadowType() != 0)
        {
            // The queue's first shadowed main light is the one; receivers
            // lit mainly by another light do not add to its bounds.
            if (out.main.light == nullptr)
                out.main.light = main;
            if (out.main.light == main)
                Grow(out.main.receiverBounds, node.worldAABB);
        }
        if (!localShadows)
            continue;
        // A map for an additive light is of use only if the object's sub-shader has additive
        // shadow variants. Otherwise the object neither lists a light nor grows a listed one's
        // bounds.
        Pennaform::ParsedShader* parsed = entry.shader ? entry.shader->GetParsedForm() : nullptr;
        if (parsed == nullptr || object.subShaderIndex >= parsed->GetSubShaderCount() ||
            !parsed->GetSubShader(object.subShaderIndex).ForwardAddVariesByShadows())
            continue;
        const ActiveLight* const* lights = block.GetLights();
        for (int i = 0; i < block.pixelLightCount; ++i)
        {
            const ActiveLight* active = lights[i];
            if (active->light->GetShadowType() == 0)
                continue;
            // A listed light only grows, since it passed the distance test when it was added.
            // Three receivers of one light give one entry whose bounds hold all three boxes.
            if (ForwardShadowedLight* known = out.FindLocal(active))
            {
                Grow(known->receiverBounds, node.worldAABB);
                continue;
            }
            // The third matrix row gives the light's view-space z, negative in front of the
            // camera, so -viewZ is its depth and subtracting the range gives the nearest depth it
            // reaches. With a shadow distance of 40, a light at depth 60 with range 10 reaches 50
            // and is dropped, while range 25 reaches 35 and is kept. Directional lights skip the
            // test.
            if (active->lightType != kLightDirectional)
            {
                const Vector3f& p = active->light->GetWorldPosition();
                const float viewZ = worldToCamera.Get(2, 0) * p.x + worldToCamera.Get(2, 1) * p.y +
                                    worldToCamera.Get(2, 2) * p.z + worldToCamera.Get(2, 3);
                if (-viewZ - active->light->GetRange() > shadowDistance)
                    continue;
            }
            ForwardShadowedLight shadowed;
            shadowed.light = active;
            Grow(shadowed.receiverBounds, node.worldAABB);
            out.locals.push_back(shadowed);
        }
    }
}

// Empty bounds stay as they are, so a light without receivers does not gain a volume. A flat
// receiver with equal minimum and maximum y comes out 0.02 high.
void PadShadowReceiverBounds(MinMaxAABB& bounds)
{
    if (bounds.IsEmpty())
        return;
    bounds.m_Min = bounds.m_Min - Vector3f(0.01f, 0.01f, 0.01f);
    bounds.m_Max = bounds.m_Max + Vector3f(0.01f, 0.01f, 0.01f);
}

// Sets the shadow keywords for this light, renders, then resets them so later draws do not pick
// those variants up. The receiver bounds must be complete by now, as the map is rendered for them.
void RenderForwardShadowMap(ForwardShadowedLight& shadowed, ShadowCullData& cullData, ShadowCascadeInfo& cascades,
                            bool softShadows, const Matrix4x4f& worldToCamera)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || shadowed.light == nullptr)
        return;
    const Light& light = *shadowed.light->light;
    SetShadowKeywords(light.GetType(), light.GetShadowType(), false, softShadows);
    device->SetViewMatrix(worldToCamera);
    // Identity first, so a cascade that RenderShadowMap leaves alone still has a defined matrix.
    // All kMaxShadowCascades entries are copied below, so that constant must not exceed the four
    // slots of cascadeMatrices.
    Matrix4x4f matrices[kMaxShadowCascades];
    for (Matrix4x4f& m : matrices)
        m.SetIdentity();
    shadowed.shadowMap = RenderShadowMap(cullData, cascades, *shadowed.light, shadowed.receiverBounds, matrices);
    shadowed.worldToShadow = matrices[0];
    for (int k = 0; k < kMaxShadowCascades; ++k)
        shadowed.cascadeMatrices[k] = matrices[k];
    SetNoShadowsKeywords();
}

// Every check that answers false comes before main is touched, so the caller can go on with the
// light-space map. On success main holds a different texture and screenSpace marks the change. The
// camera's render target is not put back here.
bool CollectForwardShadowsToScreen(Camera& camera, const std::vector<RenderQueueEntry>& queue,
                                   const ForwardPreparation& prepared, const ShadowCullData& cullData,
                                   const ShadowCascadeInfo& cascades, ForwardShadowedLight& main, bool softShadows,
                                   const Matrix4x4f& worldToCamera)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !device->GetCaps().shadowCollectionCapable || main.light == nullptr ||
        main.shadowMap == nullptr || main.light->lightType != kLightDirectional)
        return false;
    const Light& light = *main.light->light;
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    const Rectf rect = camera.GetPixelViewportRect();
    // With a depth buffer of its own: receivers hide one another.
    RenderTexture* collected =
        pool.GetTempBuffer(int(rect.width), int(rect.height), 1, kRTFormatARGB32, 0u, kTempBufferLinear, 1);
    if (collected == nullptr)
        return false;

    // SetupRender sets the camera's target, so the switch to the collected texture has to follow
    // it; otherwise the receivers would be drawn into the camera's image.
    camera.SetupRender(kRenderFlagSetRenderTarget);
    device->SetViewMatrix(worldToCamera);
    RenderTexture::SetActive(collected, 0, -1);
    device->Clear(kClearColor | kClearDepth, ColorRGBAf(1, 0, 1, 0), 1.0f, 0);
    SetupShadowReceiving(camera, light, main.shadowMap, main.worldToShadow);
    SetCascadedShadowShaderParams(main.cascadeMatrices, cascades.splitDistances, cascades.splitSpheres);
    SetShadowKeywords(kLightDirectional, light.GetShadowType(), false, softShadows);
    for (size_t k = 0; k < queue.size() && k < prepared.objects.size(); ++k)
    {
        const ForwardObjectData& object = prepared.objects[k];
        if (object.lightBlock < 0 || object.subShaderIndex < 0)
            continue;
        const RenderQueueEntry& entry = queue[k];
        const VisibleNode& node = *entry.node;
        const ForwardLightsBlock& block = ForwardLightsBlockAt(prepared.blocks, size_t(object.lightBlock));
        // The same receiver tests as in the collection, narrowed to objects whose main light is
        // this one. The others would be tested against a different light's map.
        if (block.mainLight != main.light || !node.renderer->GetReceiveShadows() ||
            !IsObjectWithinShadowRange(cullData, node.worldAABB) || entry.material == nullptr)
            continue;
        const ChannelBindings* channels = entry.material->SetShadowCollectorPass(object.subShaderIndex, entry.shader);
        if (channels == nullptr)
            continue;
        SetWorldMatrixOnDevice(node.worldMatrix, node.transformType);
        node.renderer->Render(entry.subsetIndex, *channels);
    }
    SetNoShadowsKeywords();
    // The draws above sample the light-space map, so it goes back to the pool only after the loop.
    pool.ReleaseTempBuffer(main.shadowMap);
    main.shadowMap = collected;
    if (light.GetShadowType() == 2 && softShadows)
        main.shadowMap = BlurScreenShadowMap(collected, 2, camera.GetProjectionFar(), light.GetShadows().m_Softness,
                                             light.GetShadows().m_SoftnessFade);
    main.screenSpace = true;
    return true;
}

// The matrix and vectors go to the device's built-in parameters, the texture to the global
// property sheet. A null map returns before any write, leaving the previous values bound.
void SetupShadowReceiving(Camera& camera, const Light& light, RenderTexture* shadowMap, const Matrix4x4f& worldToShadow)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || shadowMap == nullptr)
        return;
    int index = 0;
    if (FindBuiltinMatrix("_World2Shadow", index))
        device->GetBuiltinParamValues().SetMatrixParam(index, worldToShadow);
    if (Pennaform::PropertySheet* sheet = GetGlobalPropertySheet())
        sheet->SetTexture(FastPropertyName("_ShadowMapTexture"), shadowMap);
    if (light.GetType() == kLightPoint)
    {
        const Vector3f& p = light.GetWorldPosition();
        SetVector(*device, "_LightPositionRange", Vector4f(p.x, p.y, p.z, 1.0f / light.GetRange()));
    }
    Vector4f shadowData, fadeCenter;
    CalculateShadowFadeParameters(camera, light.GetShadows().m_Strength, shadowData, fadeCenter);
    SetVector(*device, "vorna_LightmapFade", shadowData);
    SetVector(*device, "_LightShadowData", shadowData);
    SetVector(*device, "vorna_ShadowFadeCenterAndType", fadeCenter);
    // Half a texel in texture coordinates: for a map 1024 wide, w is about 0.000488. The four sign
    // combinations give the corners of a one-texel square around the sampling point.
    const float w = 0.5f / float(shadowMap->GetWidth());
    const float h = 0.5f / float(shadowMap->GetHeight());
    SetVector(*device, "_ShadowOffsets0", Vector4f(-w, -h, 0, 0));
    SetVector(*device, "_ShadowOffsets1", Vector4f(w, -h, 0, 0));
    SetVector(*device, "_ShadowOffsets2", Vector4f(-w, h, 0, 0));
    SetVector(*device, "_ShadowOffsets3", Vector4f(w, h, 0, 0));
}

/*
 * Draws a light's shadow map and picks the shader keywords, size and format that go with it.
 * RenderShadowMap runs the whole path: cascade setup, map size and memory fit, a temporary render
 * texture, culling of casters into parts, then matrices and a RenderShadowCasters call for each
 * cube face, enabled cascade or spot cone. RenderShadowCasters draws the casters whose mask has
 * the bit of its index, so masks must be right before each call. Matrices, viewport and target
 * reach it through the device's state, not through arguments. Both keyword setters work on the
 * shared s_Keywords, which RegisterShadowKeywords refreshes.
 */
#include "Runtime/Camera/ShadowMaps.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoopUtils.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Runtime/Textures/Texture.h"

namespace
{
struct ShadowKeywords
{
    ShaderKeyword off, depth, screen, cube, soft, splitSpheres, native;
};

// The keyword table may be rebuilt between runs, so the indices are looked
// up again on every registration.
ShadowKeywords s_Keywords{kKeywordShadowsOff,  kKeywordShadowsDepth,        kKeywordShadowsScreen, kKeywordShadowsCube,
                          kKeywordShadowsSoft, kKeywordShadowsSplitSpheres, kKeywordShadowsNative};
FastPropertyName s_ShadowProjectionParams;

const QualitySetting& CurrentQuality()
{
    static const QualitySetting s_Default;
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent() : s_Default;
}

// Returns default-constructed capabilities when there is no device, so the support and keyword
// queries can run without one.
const GraphicsCaps& DeviceCaps()
{
    static const GraphicsCaps s_None;
    GfxDevice* device = GetGfxDevice();
    return device ? device->GetCaps() : s_None;
}

// An exact power of two comes back unchanged and 7296 gives 8192. The loop stops at 2^30 because
// one more shift would overflow int.
int NextPowerOfTwo(int x)
{
    if (x <= 0)
        return 0;
    int p = 1;
    while (p < x && p < (1 << 30))
        p <<= 1;
    return p;
}

// A name that is not a built-in vector is ignored, as index means nothing unless the lookup
// succeeds.
void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    int index = 0;
    if (FindBuiltinVector(name, index))
        device.GetBuiltinParamValues().SetVectorParam(index, value);
}

// Near goes into y and far into z. Without a global sheet nothing is written.
void SetShadowProjectionParams(float nearPlane, float farPlane)
{
    // Interned on each use: the name table outlives no clean-up.
    if (Pennaform::PropertySheet* sheet = GetGlobalPropertySheet())
        sheet->SetVector(FastPropertyName("_ShadowProjectionParams"), Vector4f(0.0f, nearPlane, farPlane, 0.0f));
}

// Turns the device's render-state flag off for a scope.
class ScopedDeviceStateFlag
{
public:
    // The flag is read in the initialiser list, before the body clears it. The device is held by
    // reference and must outlive the scope.
    explicit ScopedDeviceStateFlag(GfxDevice& device) : m_Device(device), m_Saved(device.GetRenderStateFlag())
    {
        m_Device.SetRenderStateFlag(false);
    }
    // Restoring here covers each return of RenderShadowMap after the guard is made, including the
    // early one for point lights.
    ~ScopedDeviceStateFlag() { m_Device.SetRenderStateFlag(m_Saved); }

private:
    GfxDevice& m_Device;
    bool m_Saved;
};

// Null when the light has no game object; RenderShadowMap then uses the light's own world position
// and an identity rotation.
const Transform* LightTransform(const Light& light)
{
    const Vorna::GameObject* gameObject = light.GetGameObject();
    return gameObject ? const_cast<Vorna::GameObject*>(gameObject)->GetTransform() : nullptr;
}
}  // namespace

void RegisterShadowKeywords()
{
    s_Keywords.off = ShaderKeywordMap::Create("SHADOWS_OFF");
    s_Keywords.depth = ShaderKeywordMap::Create("SHADOWS_DEPTH");
    s_Keywords.screen = ShaderKeywordMap::Create("SHADOWS_SCREEN");
    s_Keywords.cube = ShaderKeywordMap::Create("SHADOWS_CUBE");
    s_Keywords.soft = ShaderKeywordMap::Create("SHADOWS_SOFT");
    s_Keywords.splitSpheres = ShaderKeywordMap::Create("SHADOWS_SPLIT_SPHERES");
    s_Keywords.native = ShaderKeywordMap::Create("SHADOWS_NATIVE");
    s_ShadowProjectionParams = FastPropertyName("_ShadowProjectionParams");
}

// Leaves the off keyword as the single one enabled of the seven. SetShadowKeywords is the
// counterpart and clears it again.
void SetNoShadowsKeywords()
{
    ShaderKeywordSet& keywords = GlobalShaderKeywords();
    keywords.Enable(s_Keywords.off);
    for (ShaderKeyword k : {s_Keywords.depth, s_Keywords.screen, s_Keywords.cube, s_Keywords.soft,
                            s_Keywords.splitSpheres, s_Keywords.native})
        keywords.Disable(k);
}

// Ends with exactly one of depth, screen and cube enabled. Native is cleared first and set again
// only where a branch finds native sampling possible, so nothing lingers from the light before.
void SetShadowKeywords(int lightType, int shadowType, bool collectToScreen, bool softShadowsAllowed)
{
    const GraphicsCaps& caps = DeviceCaps();
    ShaderKeywordSet& keywords = GlobalShaderKeywords();
    auto set = [&](ShaderKeyword k, bool on) { on ? keywords.Enable(k) : keywords.Disable(k); };
    set(s_Keywords.off, false);
    set(s_Keywords.native, false);
    set(s_Keywords.soft, shadowType == 2 && softShadowsAllowed);
    set(s_Keywords.splitSpheres,
        shadowType != 0 && lightType == kLightDirectional && CurrentQuality().shadowProjection == 1);
    // This test comes before the light type: a point light collected to the screen gets the screen
    // keyword, not the cube one.
    if (collectToScreen)
    {
        set(s_Keywords.screen, true);
        set(s_Keywords.depth, false);
        set(s_Keywords.cube, false);
        if (caps.hasNativeShadowMap && !caps.shadowCollectionCapable)
            set(s_Keywords.native, true);
    }
    else if (lightType == kLightPoint)
    {
        set(s_Keywords.cube, true);
        set(s_Keywords.depth, false);
        set(s_Keywords.screen, false);
    }
    else
    {
        set(s_Keywords.depth, true);
        set(s_Keywords.cube, false);
        set(s_Keywords.screen, false);
        // The same condition as in GetShadowMapFormat, so here the native keyword is on exactly
        // when the map is made in the native shadow format. Change both together, or shaders would
        // sample the map in the wrong way.
        if (caps.hasNativeShadowMap && !(lightType == kLightSpot && caps.noNativeShadowsForSpotLights))
            set(s_Keywords.native, true);
    }
}

// All conditions must hold, so a device without cube shadow maps gets no shadows at all, not even
// for spot and directional lights.
bool ShadowMapsSupported()
{
    const GraphicsCaps& caps = DeviceCaps();
    return caps.renderTextureCapable && caps.cubeShadowMapsCapable && caps.shaderCapsLevel >= 20 &&
           caps.SupportsRenderTextureFormat(kRTFormatDepth) && caps.npotRenderTextureSupport != kNPOTNone;
}

bool SoftShadowsAllowed()
{
    const QualitySetting& quality = CurrentQuality();
    return !DeviceCaps().noSoftShadows && quality.shadows >= 2 && quality.shadowDistance > 0.0f;
}

// Estimates the texels needed from the pixels the light covers, rounds up to a power of two,
// halves it shift times and holds it to limits for the light type. rectWidth and rectHeight are
// fractions of the viewport. The result is one side of a square map or cube face.
int CalculateShadowMapSize(int lightType, int viewportWidth, int viewportHeight, float rectWidth, float rectHeight,
                           int shift, const GraphicsCaps& caps)
{
    const bool bigMemory = caps.videoMemoryMB >= 480.0f;
    // Shifting an int by a negative count or by its full width is undefined, so the count is
    // bounded first.
    shift = std::clamp(shift, 0, 30);
    int size = 0;
    int upper = 0;
    int lower = 0;
    const float onScreen = std::max(float(viewportWidth) * rectWidth, float(viewportHeight) * rectHeight);
    switch (lightType)
    {
    // Twice the covered pixels: a light over half of a 1920-wide view covers 960, doubled to 1920,
    // rounded to 2048. A shift of 1 then gives 1024.
    case kLightSpot:
        size = NextPowerOfTwo(int(2.0f * onScreen)) >> shift;
        upper = std::min(bigMemory ? 2048 : 1024, caps.maxRenderBufferSize);
        lower = 16;
        break;
    // The screen rectangle is ignored, as the light reaches the whole view. A 1920 by 1080 view
    // gives 3.8 * 1920 = 7296, rounded to 8192; a shift of 1 makes that 4096, the cap with 480 MB
    // or more.
    case kLightDirectional:
        size = NextPowerOfTwo(int(3.8f * float(std::max(viewportWidth, viewportHeight)))) >> shift;
        upper = std::min(bigMemory ? 4096 : 2048, caps.maxRenderBufferSize);
        lower = 32;
        break;
    // Covered pixels are not doubled here, and the cap follows the device's cube map limit because
    // each face has this size.
    case kLightPoint:
        size = NextPowerOfTwo(int(onScreen)) >> shift;
        upper = std::min(bigMemory ? 1024 : 512, caps.maxCubeMapSize);
        lower = 16;
        break;
    default:
        // Other light types get a fixed size that neither shift nor the device limits change.
        return 128;
    }
    // The lower limit is checked first and wins even if the device's own maximum were below it.
    return size < lower ? lower : std::min(size, upper);
}

int GetShadowMapFormat(int lightType, const GraphicsCaps& caps)
{
    // Point lights use a colour format even where native shadow maps exist, so this test has to
    // come first.
    if (lightType == kLightPoint)
        return kRTFormatARGB32;
    if (caps.hasNativeShadowMap && !(lightType == kLightSpot && caps.noNativeShadowsForSpotLights))
        return kRTFormatShadowMap;
    return kRTFormatDepth;
}

// Estimates the bytes of colour plus a 16-bit depth buffer. A native depth format has no colour
// part. A cube counts colour for six faces but depth once: 1024 by 1024 at 4 bytes per pixel is 24
// MB plus 2 MB.
int64_t GetShadowMapMemoryBytes(int width, int height, int format, bool cube, const GraphicsCaps& caps)
{
    const bool nativeDepth = (format == kRTFormatShadowMap && caps.hasNativeShadowMap) ||
                             (format == kRTFormatDepth && caps.hasNativeDepthTexture);
    // 64 bits are needed: a cube of side 16384 at 4 bytes per pixel comes to about 6.4e9 bytes,
    // beyond int. Negative sides count as zero.
    const int64_t pixels = int64_t(std::max(width, 0)) * int64_t(std::max(height, 0));
    const int64_t color = nativeDepth ? 0 : int64_t(GetRenderTextureColorBytesPerPixel(format)) * pixels * (cube ? 6 : 1);
    const int64_t depth = pixels * 2;  // depth format 1: 16 bits
    return color + depth;
}

// Halves both sides, keeping the aspect ratio, until the map takes less than 30 percent of the
// free video memory. Width and height are changed in place even when the result is false.
bool FitShadowMapToMemoryBudget(int& width, int& height, int format, bool cube, float videoMemoryMB, int64_t usedBytes,
                                const GraphicsCaps& caps)
{
    // With 512 MB in total and 450 MB used, 63488 KB are free and 19046 KB allowed. A 4096 square
    // depth-only map needs 32768 KB and is halved to 2048, which needs 8192 KB. More used than
    // present gives a negative budget that no size meets.
    const int64_t allowedKB = int64_t(0.3f * float(int64_t(videoMemoryMB * 1024.0f) - usedBytes / 1024));
    while (GetShadowMapMemoryBytes(width, height, format, cube, caps) / 1024 >= allowedKB)
    {
        // Taken before the halving, so the loop ends after one last step. A side below 10 then
        // drops to 4 or less and fails the final test of 5, which is how a hopeless budget is
        // reported.
        const bool stop = width < 10 || height < 10;
        width /= 2;
        height /= 2;
        if (stop || (width == 0 && height == 0))
            break;
    }
    return width >= 5 && height >= 5;
}

// From the top: 16 bits of mesh buffer, 2 of transform type, 14 of depth. Mesh 3, type 1 and depth
// 0.5 give 0x00035FFF. RenderShadowCasters masks the low 14 bits off when it compares keys, so
// this layout and its 0x3FFF must change together.
uint32_t MakeShadowCasterSortKey(uint32_t meshBuffer, int transformType, float depth)
{
    // Depth below 0 becomes 0 and depth above 1 becomes 16383, so it cannot spill into the
    // transform type's bits.
    const float clamped = std::max(depth, 0.0f);
    const uint32_t depthBits = clamped > 1.0f ? 16383u : (uint32_t(16383.0f * clamped) & 0x3FFFu);
    return ((meshBuffer & 0xFFFFu) << 16) | ((uint32_t(transformType) & 3u) << 14) | depthBits;
}

// Material comes first so that parts sharing a pass lie next to each other; within one material
// the key groups by mesh and transform type, then runs from near to far.
bool operator<(const ShadowCasterSortItem& a, const ShadowCasterSortItem& b)
{
    if (a.materialHash != b.materialHash)
        return a.materialHash < b.materialHash;
    return a.key < b.key;
}

// Gathers one sort item per part of the matching casters, sorts them, then walks the order and
// starts a new batch where state changes. The caller must have set target, viewport, view and
// projection. Returns the number of parts gathered, 0 when there is nothing to draw.
int RenderShadowCasters(int index, const dynamic_array<ShadowCaster>& casters,
                        const dynamic_array<ShadowCasterPart>& parts, const ShadowCullData& data)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || casters.size() == 0 || parts.size() == 0)
        return 0;
    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    device->SetInverseScale(1.0f);

    std::vector<ShadowCasterSortItem> items;
    items.reserve(parts.size());
    // The mask keeps the shift within 32 bits. Point lights pass index 0 for each face and rewrite
    // the caster masks in between.
    const uint32_t bit = 1u << (index & 31);
    // Depth for sorting is measured in the camera's clip space, not the light's, so a part has the
    // same key in each cascade.
    const Matrix4x4f& clip = data.shadowWorldToClip;
    for (size_t c = 0; c < casters.size(); ++c)
    {
        const ShadowCaster& caster = casters[c];
        if ((caster.cascadeMask & bit) == 0)
            continue;
        BaseRenderer* renderer = caster.node->renderer;
        for (int p = caster.firstPart; p < caster.endPart; ++p)
        {
            // Refreshed before the transform type is read for the key; a stale type would sort the
            // part into the wrong group.
            if (renderer->IsTransformDirty() || renderer->IsBoundsDirty())
            {
                renderer->UpdateTransformInfo();
                renderer->ClearDirtyFlags();
            }
            const Vector3f& center = caster.bounds->m_Center;
            const float z = clip.Get(2, 0) * center.x + clip.Get(2, 1) * center.y + clip.Get(2, 2) * center.z +
                            clip.Get(2, 3);
            const float w = clip.Get(3, 0) * center.x + clip.Get(3, 1) * center.y + clip.Get(3, 2) * center.z +
                            clip.Get(3, 3);
            // A centre with w = 0 has no projected depth and sorts as nearest instead of dividing
            // by zero.
            const float depth = w != 0.0f ? z / w : 0.0f;
            Material* material = parts[size_t(p)].material;
            material->GetProperties();
            ShadowCasterSortItem item;
            item.key = MakeShadowCasterSortKey(uint32_t(renderer->GetMeshSortID()), renderer->GetTransformType(), depth);
            item.materialHash = material->GetShadowCasterHash();
            // Indices are stored, not pointers, so the sort moves small items while casters and
            // parts stay where they are.
            item.casterIndex = int32_t(c);
            item.partIndex = p;
            items.push_back(item);
        }
    }
    if (items.empty())
        return 0;
    std::sort(items.begin(), items.end());
    device->AddShadowCasterStats(int(items.size()));

    BatchRenderer batch;
    auto applyPass = [&](const ShadowCasterSortItem& item) {
        const ShadowCasterPart& part = parts[size_t(item.partIndex)];
        return part.material->SetShadowCasterPass(part.subShaderIndex, part.shader);
    };
    // The first item's pass is set before the loop and the previous values are taken from it, so
    // the first round normally starts no new batch. Only a custom property hash other than 0 makes
    // it set the pass again.
    const ChannelBindings* channels = applyPass(items[0]);
    uint32_t previousKey = items[0].key;
    uint32_t previousHash = items[0].materialHash;
    uint32_t previousCustomHash = 0;
    for (const ShadowCasterSortItem& item : items)
    {
        const ShadowCaster& caster = casters[size_t(item.casterIndex)];
        const ShadowCasterPart& part = parts[size_t(item.partIndex)];
        BaseRenderer* renderer = caster.node->renderer;
        if (renderer->IsTransformDirty() || renderer->IsBoundsDirty())
        {
            renderer->UpdateTransformInfo();
            renderer->ClearDirtyFlags();
        }
        if (part.shader != nullptr)
            ApplyRendererCustomProperties(*renderer, *part.material, *part.shader, part.subShaderIndex);
        const uint32_t customHash = renderer->GetCustomPropertiesHash();
        // Depth is masked off, since it orders parts but needs no state change: keys 0x00034001
        // and 0x00035FFF share a batch. Another mesh, transform type, material hash or custom
        // property hash ends it.
        if ((item.key & ~0x3FFFu) != (previousKey & ~0x3FFFu) || item.materialHash != previousHash ||
            customHash != previousCustomHash)
        {
            // Queued parts belong to the pass set earlier and must be drawn before applyPass
            // replaces it.
            batch.Flush();
            channels = applyPass(item);
            previousKey = item.key;
            previousHash = item.materialHash;
            previousCustomHash = customHash;
        }
        // Null channels mean the pass gave nothing to draw with; the part is left out but still
        // counted in the return value.
        if (channels != nullptr)
            batch.Add(*renderer, part.subsetIndex, channels, renderer->GetWorldMatrix(), renderer->GetTransformType());
    }
    // Draws what the last group left queued; this must come before the caller's matrices are put
    // back.
    batch.Flush();
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
    return int(items.size());
}

// Returns null when there is no device, light, receiver, memory or caster, and the pool's buffer
// goes back on each failure after it was taken. On success the buffer is left unreleased for the
// caller. info and outMatrices may already have been written when null is returned.
RenderTexture* RenderShadowMap(ShadowCullData& data, ShadowCascadeInfo& info, const ActiveLight& active,
                               const MinMaxAABB& receiverBounds, Matrix4x4f outMatrices[kMaxShadowCascades])
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || active.light == nullptr || receiverBounds.IsEmpty())
        return nullptr;
    const Light& light = *active.light;
    const int type = light.GetType();
    const GraphicsCaps& caps = device->GetCaps();
    const QualitySetting& quality = CurrentQuality();

    ShadowCascadeSetup setup;
    setup.lightType = type;
    setup.orthographic = data.camera != nullptr && data.camera->GetOrthographic();
    setup.rendererKind = device->GetRendererKind();
    setup.qualityCascades = quality.shadowCascades;
    setup.nearClip = data.camera != nullptr ? data.camera->GetNear() : data.projectionNear;
    setup.shadowRange = data.shadowRange;
    setup.shadowResolution = light.GetShadowResolution();
    // Has to run before the size is computed, which needs info.resolutionShift and
    // info.cascadeCount.
    PrepareShadowCascadeInfo(setup, info, outMatrices);

    int width = CalculateShadowMapSize(type, int(data.viewportWidth), int(data.viewportHeight), active.screenRect[2],
                                       active.screenRect[3], info.resolutionShift, caps);
    // Two cascades take half the height: a width of 4096 gives 4096 by 2048, room for two square
    // cells of 2048 side by side.
    int height = type == kLightDirectional && info.cascadeCount == 2 ? width / 2 : width;
    const bool cube = type == kLightPoint;
    if (cube && !caps.cubeShadowMapsCapable)
        return nullptr;
    const int format = GetShadowMapFormat(type, caps);
    // May shrink width and height, so the texture, the cascade fit and the cell sizes below must
    // all use the values as they are after this call.
    if (!FitShadowMapToMemoryBudget(width, height, format, cube, caps.videoMemoryMB, device->GetUsedVideoMemoryBytes(),
                                    caps))
        return nullptr;

    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    RenderTexture* texture = pool.GetTempBuffer(width, height, 1, RenderTextureFormat(format),
                                                cube ? kTempBufferCubemap : 0u, kTempBufferLinear, 1);
    if (texture == nullptr)
        return nullptr;
    // Filtering is limited to the native shadow format. Where the device is not capable of shadow
    // collection, the light must also ask for a shadow type above 1.
    const bool bilinear = format == kRTFormatShadowMap && !caps.noNativeShadowMapFiltering &&
                          (caps.shadowCollectionCapable || light.GetShadowType() > 1);
    texture->SetFilterMode(bilinear ? kTexFilterBilinear : kTexFilterPoint);
    texture->ApplySettings();
    // A pooled texture may exist already; Create is called only when it does not, and a failure
    // hands it back.
    if (!texture->IsCreated() && !texture->Create())
    {
        pool.ReleaseTempBuffer(texture);
        return nullptr;
    }

    // Casters.
    CullResults casterLists;
    SceneCullingParameters* params = data.sceneCullParameters;
    // Without scene parameters each list gets room for nothing.
    for (int k = 0; k < kCullingListCount; ++k)
        casterLists.ReserveIndexList(k, params ? params->rendererLists[k].count : 0);
    const bool excludeLightmapped = params != nullptr && params->forwardWithoutDualLightmaps != 0;
    CullShadowCasters(light, data, excludeLightmapped, casterLists.visibleIndices);
    // The notice covers everything culling let through, before parts are collected, so it also
    // reaches objects that end up with no caster part.
    if (data.cullResults != nullptr)
        if (CullingScene* scene = GetCullingScene())
            scene->NotifyVisible(casterLists);
    // Casters refer to their parts by index range, so parts may grow and move while it is being
    // filled.
    dynamic_array<ShadowCaster> casters(kMemTempAlloc);
    dynamic_array<ShadowCasterPart> parts(kMemTempAlloc);
    casters.reserve(64);
    parts.reserve(64);
    MinMaxAABB casterBounds;
    CollectShadowCasterParts(light, data, casterLists.visibleIndices, casterBounds, casters, parts);
    // Nothing casts, so the texture is given back before any device state or target is touched.
    if (casters.size() == 0)
    {
        pool.ReleaseTempBuffer(texture);
        return nullptr;
    }

    ScopedDeviceStateFlag stateFlag(*device);
    // The cascade fit needs a usable box, so empty caster bounds are replaced by the receivers'
    // bounds.
    if (casterBounds.IsEmpty())
        casterBounds = receiverBounds;
    const Transform* transform = LightTransform(light);
    const Vector3f position = transform ? transform->GetPosition() : light.GetWorldPosition();
    const Quaternionf rotation = transform ? transform->GetRotation() : Quaternionf::Identity();
    const Vector3f forward = RotateVectorByQuat(rotation, Vector3f(0, 0, 1));
    const ColorRGBAf white(1.0f, 1.0f, 1.0f, 1.0f);

    // Each cube face is a separate target with its own clear, matrices and caster masks; the
    // light's range must not be 0, as its inverse goes to the shaders.
    if (type == kLightPoint)
    {
        const float range = light.GetRange();
        SetBuiltinVector(*device, "_LightPositionRange", Vector4f(position.x, position.y, position.z, 1.0f / range));
        for (int face = 0; face < 6; ++face)
        {
            RenderTexture::SetActive(texture, 0, face);
            device->Clear(kClearAll, white, 1.0f, 0);
            Matrix4x4f view, projection;
            CalculatePointShadowFaceMatrices(position, range, face, view, projection);
            device->SetProjectionMatrix(projection);
            device->SetViewMatrix(view);
            // Range 10 gives 0.01 and 10.1; range 0.5 gives 0.005 and 0.505, so the near value
            // shrinks along with a small light.
            SetShadowProjectionParams(std::fmin(0.01f, 0.01f * range), 1.01f * range);
            Plane planes[6];
            // Projection times view maps from world space, so the planes can be tested against the
            // casters' world bounds directly.
            ExtractClipPlanes(projection * view, planes);
            // 15 selects the left, right, bottom and top planes; near and far are not tested. A
            // box wholly behind the right plane gives 13, not 15, and is masked out of this face.
            // Bit 0 is reused for each face, which is why the draw below passes index 0.
            for (ShadowCaster& caster : casters)
                caster.cascadeMask = IntersectAABBPlaneMask(*caster.bounds, planes, 15u) == 15u ? 1u : 0u;
            RenderShadowCasters(0, casters, parts, data);
        }
        // A cube map needs no cascade matrices, so entries 1 and up are zeroed and do not keep
        // earlier values.
        for (int i = 1; i < kMaxShadowCascades; ++i)
            outMatrices[i].SetZero();
        return texture;
    }

    RenderTexture::SetActive(texture, 0, -1);
    if (type == kLightDirectional)
    {
        // Cleared once for the whole map, before the loop, because all cascades share this one
        // target.
        device->Clear(kClearAll, white, 1.0f, 0);
        DirectionalCascadeFitInput fit;
        fit.cullData = &data;
        Matrix4x4f axes;
        QuaternionToMatrix(rotation, axes);
        fit.lightRight = axes.GetAxisX();
        fit.lightUp = axes.GetAxisY();
        fit.lightForward = forward;
        fit.casterBounds = casterBounds;
        fit.receiverBounds = receiverBounds;
        fit.shadowProjection = quality.shadowProjection;
        fit.mapWidth = width;
        fit.mapHeight = height;
        if (data.camera != nullptr)
        {
            fit.cameraProjection = data.camera->GetProjectionMatrix();
            // The projection rebuilt over the shadow cull data's depth range.
            const float n = data.projectionNear;
            const float f = data.projectionFar;
            // These are the depth terms of a perspective matrix, so an orthographic camera keeps
            // its own. Near 0.3 and far 1000 give about -1.0006 and -0.6002; f > n rules out a
            // division by zero.
            if (!data.camera->GetOrthographic() && f > n)
            {
                fit.cameraProjection[10] = (n + f) / (n - f);
                fit.cameraProjection[14] = 2.0f * n * f / (n - f);
            }
            fit.cameraToWorld = data.camera->GetCameraToWorldMatrix();
            fit.sphereOffsetFraction = GetShadowSphereOffsetFraction(*data.camera);
        }
        ShadowCascade cascades[kMaxShadowCascades];
        FitDirectionalShadowCascades(fit, info, cascades, outMatrices);
        // Needs the fitted cascades and must precede the loop: bit i of each mask decides what
        // RenderShadowCasters draws for cascade i.
        CullShadowCastersPerCascade(casters, cascades, info.cascadeCount, rotation, forward, data);
        int columns = 1, rows = 1;
        GetShadowAtlasLayout(info.cascadeCount, columns, rows);
        const int cellWidth = width / columns;
        const int cellHeight = height / rows;
        for (int i = 0; i < info.cascadeCount; ++i)
        {
            const ShadowCascade& cascade = cascades[i];
            if (!cascade.enabled)
            {
                // A cascade that is switched off gets a defined matrix, and its cell keeps the
                // cleared depth.
                outMatrices[i].SetIdentity();
                continue;
            }
            device->SetProjectionMatrix(cascade.projection);
            device->SetViewMatrix(cascade.worldToLight);
            // Read back from the device after it was set, so the bias scales with the depth term
            // really in use: an entry of -0.02 and a light bias of 0.05 give 0.001. The minus sign
            // turns the negative entry into a positive scale.
            const float bias = -device->GetProjectionMatrix()[10] * light.GetShadows().m_Bias;
            SetBuiltinVector(*device, "vorna_LightShadowBias", Vector4f(bias, 1.0f, 0.0f, 0.0f));
            SetShadowProjectionParams(cascade.lightNear, cascade.lightFar);
            // The atlas matrix is applied last and moves the cascade's own shadow coordinates into
            // its cell of the shared map.
            outMatrices[i] = GetShadowAtlasMatrix(i, info.cascadeCount) * cascade.worldToShadow;
            // A single cascade leaves a frame one texel wide at the cleared depth, so a 2048 map
            // is drawn 2046 wide. With several, cells fill row by row: cascade 3 of a 2 by 2 grid
            // with cells of 2048 starts at 2048, 2048.
            if (info.cascadeCount == 1)
                device->SetViewport(1, 1, width - 2, height - 2);
            else
                device->SetViewport((i % columns) * cellWidth, (i / columns) * cellHeight, cellWidth, cellHeight);
            RenderShadowCasters(i, casters, parts, data);
        }
    }
    else if (type == kLightSpot)
    {
        device->Clear(kClearAll, white, 1.0f, 0);
        Matrix4x4f view, projection, worldToShadow, worldToLight;
        // Built from position and rotation alone, so a scale on the light's transform cannot
        // distort the cone.
        worldToLight.SetTRInverse(position, rotation);
        CalculateSpotShadowMatrices(worldToLight, light.GetCotanHalfSpotAngle(), light.GetRange(), view, projection,
                                    worldToShadow);
        device->SetProjectionMatrix(projection);
        device->SetViewMatrix(view);
        // Here the bias goes in unscaled and y is 0, where the directional branch passes a scaled
        // bias and 1.
        SetBuiltinVector(*device, "vorna_LightShadowBias", Vector4f(light.GetShadows().m_Bias, 0.0f, 0.0f, 0.0f));
        outMatrices[0] = worldToShadow;
        // The near value is a fixed share of the range: 25 gives 1 to 25.
        SetShadowProjectionParams(0.04f * light.GetRange(), light.GetRange());
        RenderShadowCasters(0, casters, parts, data);
    }
    return texture;
}

// Camera culling: the camera's culling parameters (frustum planes, layer
// distances, LOD inputs), the five input lists of the renderer scene, and
// the culling of those lists into the camera's CullResults.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "Runtime/Camera/Camera.h"
#include "Kits/Occlusion/OcclusionKit.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Culling.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/LightmapSettings.h"

namespace
{
/// The light pre-pass entry of a parsed shader's per-path sub-shaders.
constexpr int kPrePassPathIndex = 3;

/// A renderer that asked for "OnWillRenderObject", with its scene node
/// (-1 for entries that are not scene nodes).
struct WillRenderEntry
{
    BaseRenderer* renderer;
    SceneHandle handle;
};

void SendToGameObject(Vorna::Component& component, const MessageIdentifier& message)
{
    MessageData data;
    SendMessageToComponentGameObject(component, message, data);
}

/// Whether any renderer of the lists draws a material whose shader has no
/// light pre-pass sub-shader; the scan stops at the first.
bool AnyRendererNeedsForwardLights(const SceneCullingParameters& params)
{
    for (const RendererCullData& list : params.rendererLists)
        for (int i = 0; i < list.count; ++i)
        {
            const BaseRenderer* renderer = list.nodes[i].renderer;
            if (renderer == nullptr)
                continue;
            for (int m = 0, count = renderer->GetMaterialCount(); m < count; ++m)
            {
                const Material* material = renderer->GetMaterial(m).Dereference();
                const Shader* shader = material ? material->GetShader() : nullptr;
                const Pennaform::ParsedShader* parsed = shader ? shader->GetParsedForm() : nullptr;
                if (parsed && parsed->GetPathSubShader(kPrePassPathIndex) == -1)
                    return true;
            }
        }
    return false;
}
}  // namespace

// --- Camera ---

void Camera::SetLayerCullDistances(const float distances[32])
{
    std::memcpy(m_LayerCullDistances, distances, sizeof m_LayerCullDistances);
}

void Camera::Cull(CullResults& results)
{
    CameraCullingParameters params;
    params.camera = this;
    params.cullFlags = kCullFlagNeedsLighting | (m_OcclusionCulling ? kCullFlagOcclusionCull : 0u);
    DoCull(params, results);
}

void Camera::CustomCull(Shader* replacementShader, const std::string& replacementTag, CullResults& results)
{
    CameraCullingParameters params;
    params.camera = this;
    params.cullFlags = kCullFlagForceEvenIfCameraIsNotActive | kCullFlagNeedsLighting |
                       (m_OcclusionCulling ? kCullFlagOcclusionCull : 0u);
    if (replacementShader)
    {
        params.replacementShader = replacementShader;
        params.replacementTag = GetShaderTagID(replacementTag.c_str());
        params.hasReplacementTag = replacementTag.empty() ? 0 : 1;
    }
    DoCull(params, results);
}

void Camera::DoCull(const CameraCullingParameters& params, CullResults& results)
{
    if (!IsValidToRender())
        return;
    SendToGameObject(*this, kOnPreCull);
    // A handler of OnPreCull may have disabled the camera or its object.
    Vorna::GameObject* gameObject = GetGameObject();
    const bool active = gameObject && gameObject->IsActive() && GetEnabled();
    if (!active && !(params.cullFlags & kCullFlagForceEvenIfCameraIsNotActive))
        return;
    if (m_CullingMask != 0)
        if (ITerrainManager* terrain = GetTerrainManager())
            terrain->CullAllTerrains(m_CullingMask);
    if (CullingScene* scene = GetCullingScene())
        scene->ProcessDirtyNodes();

    PrepareCullResults(params, *this, GetRenderingPath(), results);

    if (params.replacementShader)
    {
        results.replacementShader = params.replacementShader;
        results.replacementTag = params.replacementTag;
        results.hasReplacementTag = params.hasReplacementTag;
    }
    else if (Shader* shader = PPtr<Shader>::FromInstanceId(m_ReplacementShader).Dereference())
    {
        results.replacementShader = shader;
        results.replacementTag = GetShaderTagID(m_ReplacementTag.c_str());
        results.hasReplacementTag = m_ReplacementTag.empty() ? 0 : 1;
    }
    if (results.sceneCullParameters.cullLights)
    {
        std::free(results.shadowCullData);
        results.shadowCullData = nullptr;
        void* storage = std::aligned_alloc(alignof(ShadowCullData) > 16 ? alignof(ShadowCullData) : 16,
                                           (sizeof(ShadowCullData) + 15) & ~size_t(15));
        if (storage)
        {
            // A plain record: released with std::free by the cull results.
            auto* shadowData = new (storage) ShadowCullData();
            CalculateShadowCullData(*this, GetPosition(), results.replacementShader, results.replacementTag,
                                    results.hasReplacementTag != 0, &results.sceneCullParameters, *shadowData);
            if (results.sceneCullParameters.useOcclusionCulling && results.occlusionOutput)
                shadowData->cullResults = &results;
            results.shadowCullData = shadowData;
        }
    }
    CullScene(results.sceneCullParameters, results);
}

void Camera::CalculateFrustumPlanes(Plane outPlanes[6], const Matrix4x4f& worldToClip, float farDistance,
                                    float& outFarBase, bool forceExact)
{
    FrustumPlanesFromMatrix(worldToClip, outPlanes);
    if (m_ImplicitView || forceExact)
    {
        const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
        Vector3f backward(cameraToWorld.Get(0, 2), cameraToWorld.Get(1, 2), cameraToWorld.Get(2, 2));
        const float length = Magnitude(backward);
        backward = length > 1e-5f ? backward / length : Vector3f(0.0f, 0.0f, 0.0f);
        const Vector3f position(cameraToWorld.Get(0, 3), cameraToWorld.Get(1, 3), cameraToWorld.Get(2, 3));
        const float along = Dot(backward, position);
        outPlanes[kPlaneFrustumNear] = Plane(-backward, along - m_NearClip);
        outPlanes[kPlaneFrustumFar] = Plane(backward, -along + farDistance);
        outFarBase = -along;
    }
    else
        outFarBase = outPlanes[kPlaneFrustumFar].m_Distance - farDistance;
}

void Camera::CalculateCustomCullingParameters(SceneCullingParameters& params, const Plane* planes, int planeCount)
{
    const Vector3f position = GetPosition();
    params.lodPosition = position;
    params.lodFieldOfView = m_FieldOfView;
    params.lodOrthoSize = m_OrthographicSize;
    params.cameraPixelHeight = int32_t(GetPixelViewportRect(false).height);
    const int count = std::clamp(planeCount, 0, kMaxCullingPlanes);
    for (int i = 0; i < count; ++i)
        params.cullingPlanes[i] = planes[i];
    params.cullingPlaneCount = count;
    params.layerCullMode = kLayerCullNone;
    params.isOrthographic = m_Orthographic;
    params.cullingMask = m_CullingMask;
    params.worldToClipMatrix = GetWorldToClipMatrix();
    params.position = position;
}

void Camera::CalculateCullingParameters(SceneCullingParameters& params)
{
    const Matrix4x4f worldToClip = GetWorldToClipMatrix();
    params.worldToClipMatrix = worldToClip;
    params.position = GetPosition();
    Plane planes[6];
    float farBase = 0.0f;
    CalculateFrustumPlanes(planes, worldToClip, m_FarClip, farBase, false);
    CalculateCustomCullingParameters(params, planes, 6);
    if (m_LayerCullSpherical)
    {
        std::memcpy(params.layerCullDistances, m_LayerCullDistances, sizeof params.layerCullDistances);
        params.layerCullMode = kLayerCullSpherical;
    }
    else
    {
        for (int i = 0; i < kCullingLayerCount; ++i)
        {
            const float distance = m_LayerCullDistances[i] == 0.0f ? m_FarClip : m_LayerCullDistances[i];
            params.layerCullDistances[i] = farBase + distance;
        }
        params.layerCullMode = kLayerCullPlanar;
    }
}

// --- Set-up ---

void PrepareCullResults(const CameraCullingParameters& cameraParams, Camera& camera, int renderPath,
                        CullResults& results)
{
    SceneCullingParameters& params = results.sceneCullParameters;
    const void* tome = nullptr;
    uintptr_t tomeAux = 0;
    CullingScene* occlusionScene = GetCullingScene();
    if ((cameraParams.cullFlags & kCullFlagOcclusionCull) && occlusionScene)
    {
        tome = occlusionScene->GetOcclusionTome();
        tomeAux = occlusionScene->GetOcclusionAux();
    }

    for (RendererCullData& list : params.rendererLists)
        list = RendererCullData();
    if (CullingScene* scene = GetCullingScene())
    {
        const int staticCount = scene->GetOcclusionObjectCount();
        params.rendererLists[kStaticRenderers] = {scene->GetBounds(), scene->GetNodes(), staticCount};
        params.rendererLists[kDynamicRenderers] = {scene->GetBounds() + staticCount, scene->GetNodes() + staticCount,
                                                   scene->GetNodeCount() - staticCount};
        params.occlusionQuery = scene->GetOcclusionQuery();
    }
    // Transient renderers: the frame's, then this camera's own.
    if (const IntermediateRenderers* shared = GetSceneIntermediateRenderers())
        params.rendererLists[kSceneIntermediateRenderers] = {shared->GetBounds(), shared->GetNodes(),
                                                             int32_t(shared->size())};
    if (const IntermediateRenderers* own = camera.FindIntermediateRenderers())
        params.rendererLists[kCameraIntermediateRenderers] = {own->GetBounds(), own->GetNodes(), int32_t(own->size())};
    results.terrainNodes.ClearKeepingMemory();
    results.terrainBounds.ClearKeepingMemory();
    if (ITerrainManager* terrain = GetTerrainManager())
    {
        terrain->CollectTreeRenderers(results.terrainNodes, results.terrainBounds);
        const size_t count = std::min(results.terrainNodes.size(), results.terrainBounds.size());
        params.rendererLists[kTreeRenderers] = {results.terrainBounds.data(), results.terrainNodes.data(), int32_t(count)};
    }

    PrepareOcclusionOutput(results);
    camera.CalculateCullingParameters(params);

    params.useOcclusionCulling = (tome != nullptr || tomeAux != 0) ? 1 : 0;
    params.cullResults = &results;
    params.gateStates = cameraParams.gateStates;
    params.occlusionQueryFlags = cameraParams.queryFlags;
    params.occlusionTome = tome;
    params.occlusionTomeAux = tomeAux;
    params.useOcclusionForShadows = params.useOcclusionForLights = (params.useOcclusionCulling && tome) ? 1 : 0;
    params.cullLights = (cameraParams.cullFlags & kCullFlagNeedsLighting) ? 1 : 0;

    const LightmapSettings* lightmaps = GetLightmapSettings();
    switch (renderPath)
    {
    case kRenderPathForward:
        params.forwardWithoutDualLightmaps = (lightmaps && lightmaps->UseDualLightmapsInForward()) ? 0 : 1;
        params.needsPerObjectLights = 1;
        break;
    case kRenderPathPrePass:
        params.forwardWithoutDualLightmaps = 0;
        params.needsPerObjectLights = AnyRendererNeedsForwardLights(params) ? 1 : 0;
        break;
    default:
        params.forwardWithoutDualLightmaps = 0;
        params.needsPerObjectLights = 1;
        break;
    }
    params.renderPath = renderPath;

    // One mask and one fade per LOD group entry; without a manager there
    // are none, and a LOD-controlled node is never seen.
    results.lodMasks.ClearKeepingMemory();
    results.lodFades.ClearKeepingMemory();
    if (const LODGroupManager* lodManager = GetLODGroupManager())
    {
        results.lodMasks.ResizeUninitialized(size_t(lodManager->GetEntryCount()));
        results.lodFades.ResizeUninitialized(size_t(lodManager->GetEntryCount()));
        CameraLODParameters lod;
        lod.lodPosition = params.lodPosition;
        lod.lodFieldOfView = params.lodFieldOfView;
        lod.lodOrthoSize = params.lodOrthoSize;
        lod.isOrthographic = params.isOrthographic != 0;
        lodManager->ComputeLODMasks(lod, results.lodMasks.data(), results.lodFades.data());
    }
    params.lodMasks = results.lodMasks.data();
    params.lodGroupCount = int32_t(results.lodMasks.size());
}

void PrepareOcclusionOutput(CullResults& results)
{
    const SceneCullingParameters& params = results.sceneCullParameters;
    for (int i = 0; i < kCullingListCount; ++i)
        results.ReserveIndexList(i, params.rendererLists[i].count);
    delete static_cast<Occlusion::Visibility*>(results.occlusionOutput);
    results.occlusionOutput = nullptr;
    const CullingScene* scene = GetCullingScene();
    if (scene && scene->GetOcclusionTome())
        results.occlusionOutput = new Occlusion::Visibility();
}

namespace
{
/// The kit's camera: the position and every culling plane (the frustum's
/// six and any extra clip planes after them). planes is the storage.
Occlusion::QueryCamera SetupOcclusionCamera(const SceneCullingParameters& params,
                                            Occlusion::Plane (&planes)[kMaxCullingPlanes])
{
    const int planeCount = std::clamp(params.cullingPlaneCount, 0, kMaxCullingPlanes);
    for (int i = 0; i < planeCount; ++i)
    {
        const Plane& plane = params.cullingPlanes[i];
        planes[i] = {{plane.m_Normal.x, plane.m_Normal.y, plane.m_Normal.z}, plane.m_Distance};
    }
    Occlusion::QueryCamera camera;
    camera.position[0] = params.position.x;
    camera.position[1] = params.position.y;
    camera.position[2] = params.position.z;
    camera.planes = planes;
    camera.planeCount = planeCount;
    return camera;
}
}  // namespace

void CullSceneWithOcclusion(SceneCullingParameters& params, CullResults& results)
{
    auto& visibility = *static_cast<Occlusion::Visibility*>(results.occlusionOutput);
    auto* query = static_cast<Occlusion::Query*>(params.occlusionQuery);
    Occlusion::Plane planes[kMaxCullingPlanes];
    const Occlusion::QueryCamera camera = SetupOcclusionCamera(params, planes);
    if (CullingScene* scene = GetCullingScene())
        scene->UpdateGateStates();
    if (query->QueryPortalVisibility(camera, visibility) == Occlusion::kQueryOutsideCells)
    {
        // Nothing known of where the camera is: the frustum alone decides.
        params.useOcclusionCulling = 0;
        params.useOcclusionForShadows = 0;
        CullSceneWithoutOcclusion(params, results.visibleIndices);
        return;
    }
    IndexList& statics = results.visibleIndices[kStaticRenderers];
    const RendererCullData& staticInput = params.rendererLists[kStaticRenderers];
    int count = 0;
    for (int32_t object : visibility.GetVisibleObjects())
        if (object < staticInput.count && count < statics.reservedSize)
            statics.indices[count++] = object;
    statics.size = count;
    FilterVisibleNodes(statics, staticInput.nodes, staticInput.bounds, params);
    for (int k = kDynamicRenderers; k < kCullingListCount; ++k)
    {
        const RendererCullData& input = params.rendererLists[k];
        IndexList& out = results.visibleIndices[k];
        int size = 0;
        const int capacity = std::min(input.count, out.reservedSize);
        for (int i = 0; i < capacity; ++i)
        {
            const AABB& box = input.bounds[i];
            const Vector3f low = box.m_Center - box.m_Extent, high = box.m_Center + box.m_Extent;
            if (visibility.IsBoxVisible(Occlusion::Box{{low.x, low.y, low.z}, {high.x, high.y, high.z}}))
                out.indices[size++] = i;
        }
        out.size = size;
        FilterVisibleNodes(out, input.nodes, input.bounds, params);
    }
}

void CullShadowCastersWithOcclusion(const SceneCullingParameters& params, IndexList outLists[kCullingListCount])
{
    auto* query = static_cast<const Occlusion::Query*>(params.occlusionQuery);
    if (query == nullptr)
    {
        CullSceneWithoutOcclusion(params, outLists);
        return;
    }
    // Lists 1 to 4 numbered as one: list k's entries start at offsets[k].
    int offsets[kCullingListCount + 1] = {};
    for (int k = kDynamicRenderers; k < kCullingListCount; ++k)
        offsets[k + 1] = offsets[k] + std::max(params.rendererLists[k].count, 0);
    const int boxCount = offsets[kCullingListCount];

    std::vector<int32_t> staticCasters;
    std::vector<int32_t> boxCasters;
    query->QueryShadowCasters(staticCasters, boxCount, boxCasters);

    for (int k = 0; k < kCullingListCount; ++k)
        outLists[k].size = 0;
    IndexList& statics = outLists[kStaticRenderers];
    const int staticCount = params.rendererLists[kStaticRenderers].count;
    for (int32_t object : staticCasters)
        if (object >= 0 && object < staticCount && statics.size < statics.reservedSize)
            statics.indices[statics.size++] = object;
    for (int32_t number : boxCasters)
    {
        if (number < 0 || number >= boxCount)
            continue;
        int k = kCullingListCount - 1;
        while (k > kDynamicRenderers && offsets[k] > number)
            --k;
        IndexList& out = outLists[k];
        if (out.size < out.reservedSize)
            out.indices[out.size++] = number - offsets[k];
    }
    for (int k = 0; k < kCullingListCount; ++k)
        FilterVisibleNodes(outLists[k], params.rendererLists[k].nodes, params.rendererLists[k].bounds, params);
}

// --- Culling ---

namespace
{
/// The tests of a node that do not depend on where its box is.
bool PassesNodeTests(const SceneNode& node, const SceneCullingParameters& params)
{
    if (node.layer < 0 || node.layer >= kCullingLayerCount || !(params.cullingMask & (1u << node.layer)))
        return false;
    if (node.renderer == nullptr || node.pendingRemoval)
        return false;
    if (node.lodLevelBits != 0)
    {
        if (node.lodGroupIndex < 0 || node.lodGroupIndex >= params.lodGroupCount || params.lodMasks == nullptr)
            return false;
        if ((params.lodMasks[node.lodGroupIndex] & node.lodLevelBits) == 0)
            return false;
    }
    return true;
}

/// The node's layer distance; the layer is in range.
bool PassesLayerDistance(const SceneNode& node, const AABB& bounds, const SceneCullingParameters& params)
{
    switch (params.layerCullMode)
    {
    case kLayerCullSpherical:
    {
        const float distance = params.layerCullDistances[node.layer];
        if (distance == 0.0f)
            return true;
        return SqrMagnitude(bounds.m_Center - params.position) <= distance * distance;
    }
    case kLayerCullPlanar:
    {
        const Plane farPlane(params.cullingPlanes[kPlaneFrustumFar].m_Normal, params.layerCullDistances[node.layer]);
        return IntersectAABBPlanes(bounds, &farPlane, 1);
    }
    default:
        return true;
    }
}
}  // namespace

bool IsNodeVisible(const SceneNode& node, const AABB& bounds, const SceneCullingParameters& params)
{
    return PassesNodeTests(node, params) && PassesLayerDistance(node, bounds, params);
}

void FilterVisibleNodes(IndexList& list, const SceneNode* nodes, const AABB* bounds,
                        const SceneCullingParameters& params)
{
    int kept = 0;
    for (int i = 0; i < list.size; ++i)
    {
        const int index = list.indices[i];
        if (IsNodeVisible(nodes[index], bounds[index], params))
            list.indices[kept++] = index;
    }
    list.size = kept;
}

namespace
{
// The culling planes four at a time, one lane per plane, with the absolute
// values of the normals made once. A box is tested against every plane
// without a branch per plane; each lane does IntersectAABBPlanes' sums in
// its order (centre terms, the distance, then the extent terms), so a box
// touching a plane is kept or culled exactly as there. Padding lanes have a
// zero plane, which no box is outside of.
typedef float PlaneLanes __attribute__((vector_size(16)));
typedef int32_t PlaneLaneMask __attribute__((vector_size(16)));

constexpr int kPlaneGroupCount = (kMaxCullingPlanes + 3) / 4;

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define VORNA_WIDE_FRUSTUM_TESTS 1
/// One plane's seven values, each in all eight lanes, for the AVX test.
struct alignas(32) PlaneSplat8
{
    float nx[8], ny[8], nz[8], d[8], ax[8], ay[8], az[8];
};

bool WideFrustumTestsSupported()
{
    // Also asked by a static initializer, which may run before the
    // processor's features are read in: read them first.
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return supported;
}

bool g_WideFrustumTests = WideFrustumTestsSupported();

/// Eight boxes against a plane at once, one lane per box, whole eights of
/// [j, end): the same sums in the same order as the four-lane test, on
/// wider registers (no fused multiply-add). Ors the bits of the boxes that
/// are inside into inside, j - first on; returns where it stopped.
/// fixedCount, when not -1, is splatCount: a constant lets the plane loop
/// unroll.
template <int fixedCount>
__attribute__((target("avx"))) int InsideMaskEightsOf(const PlaneSplat8* splats, int splatCount, const AABB* boxes,
                                                       int first, int j, int end, uint32_t& insideBits)
{
    if constexpr (fixedCount >= 0)
        splatCount = fixedCount;
    const __m256 zero = _mm256_setzero_ps();
    uint32_t inside = 0;
    for (; j + 8 <= end; j += 8)
    {
        // Boxes a to d in the low halves, e to h in the high ones, then the
        // four-lane transposition within each half.
        const float* f = reinterpret_cast<const float*>(boxes + j);
        const __m256 v0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f)), _mm_loadu_ps(f + 24), 1);
        const __m256 v1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 4)), _mm_loadu_ps(f + 28), 1);
        const __m256 v2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 8)), _mm_loadu_ps(f + 32), 1);
        const __m256 v3 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 12)), _mm_loadu_ps(f + 36), 1);
        const __m256 v4 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 16)), _mm_loadu_ps(f + 40), 1);
        const __m256 v5 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 20)), _mm_loadu_ps(f + 44), 1);
        const __m256 xy01 = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 2, 1, 0));
        const __m256 xy23 = _mm256_shuffle_ps(v3, v4, _MM_SHUFFLE(3, 2, 1, 0));
        const __m256 zx01 = _mm256_shuffle_ps(v0, v2, _MM_SHUFFLE(1, 0, 3, 2));
        const __m256 zx23 = _mm256_shuffle_ps(v3, v5, _MM_SHUFFLE(1, 0, 3, 2));
        const __m256 yz01 = _mm256_shuffle_ps(v1, v2, _MM_SHUFFLE(3, 2, 1, 0));
        const __m256 yz23 = _mm256_shuffle_ps(v4, v5, _MM_SHUFFLE(3, 2, 1, 0));
        const __m256 cx = _mm256_shuffle_ps(xy01, xy23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 cy = _mm256_shuffle_ps(xy01, xy23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 cz = _mm256_shuffle_ps(zx01, zx23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 ex = _mm256_shuffle_ps(zx01, zx23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 ey = _mm256_shuffle_ps(yz01, yz23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 ez = _mm256_shuffle_ps(yz01, yz23, _MM_SHUFFLE(3, 1, 3, 1));
        __m256 outside = zero;
        int outsideBits = 0;
#pragma GCC unroll 10
        for (int i = 0; i < splatCount; ++i)
        {
            const PlaneSplat8& p = splats[i];
            __m256 distance = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(p.nx), cx),
                                            _mm256_mul_ps(_mm256_load_ps(p.ny), cy));
            distance = _mm256_add_ps(distance, _mm256_mul_ps(_mm256_load_ps(p.nz), cz));
            distance = _mm256_add_ps(distance, _mm256_load_ps(p.d));
            distance = _mm256_add_ps(distance, _mm256_mul_ps(_mm256_load_ps(p.ax), ex));
            distance = _mm256_add_ps(distance, _mm256_mul_ps(_mm256_load_ps(p.ay), ey));
            distance = _mm256_add_ps(distance, _mm256_mul_ps(_mm256_load_ps(p.az), ez));
            outside = _mm256_or_ps(outside, _mm256_cmp_ps(distance, zero, _CMP_LT_OQ));
            outsideBits = _mm256_movemask_ps(outside);
            if (outsideBits == 255)
                break;
        }
        inside |= (uint32_t(~outsideBits) & 255u) << (j - first);
    }
    insideBits |= inside;
    return j;
}

__attribute__((target("avx"))) int InsideMaskEights(const PlaneSplat8* splats, int splatCount, const AABB* boxes,
                                                     int first, int j, int end, uint32_t& insideBits)
{
    // A camera's six frustum planes are the usual case.
    if (splatCount == 6)
        return InsideMaskEightsOf<6>(splats, splatCount, boxes, first, j, end, insideBits);
    return InsideMaskEightsOf<-1>(splats, splatCount, boxes, first, j, end, insideBits);
}
#endif

struct PlaneGroups
{
    PlaneLanes nx[kPlaneGroupCount], ny[kPlaneGroupCount], nz[kPlaneGroupCount], d[kPlaneGroupCount];
    PlaneLanes ax[kPlaneGroupCount], ay[kPlaneGroupCount], az[kPlaneGroupCount];
    int count = 0;
#if defined(__SSE2__)
    // The same planes one at a time, each value in every lane: four boxes
    // are tested against a plane at once (one lane per box), with the same
    // sums in the same order as above.
    struct PlaneSplat
    {
        PlaneLanes nx, ny, nz, d, ax, ay, az;
    };
    PlaneSplat splats[kMaxCullingPlanes];
    int splatCount = 0;
#endif
#if VORNA_WIDE_FRUSTUM_TESTS
    /// Set when the tests take eight boxes at once (AVX).
    bool wide = false;
    PlaneSplat8 splats8[kMaxCullingPlanes];
#endif

    PlaneGroups(const Plane* planes, int planeCount)
    {
        planeCount = std::clamp(planeCount, 0, kMaxCullingPlanes);
        count = (planeCount + 3) / 4;
#if defined(__SSE2__)
        splatCount = planeCount;
        auto splat = [](float value) { return PlaneLanes{value, value, value, value}; };
        for (int i = 0; i < planeCount; ++i)
        {
            const Vector3f& n = planes[i].m_Normal;
            splats[i] = {splat(n.x),
                         splat(n.y),
                         splat(n.z),
                         splat(planes[i].m_Distance),
                         splat(std::fabs(n.x)),
                         splat(std::fabs(n.y)),
                         splat(std::fabs(n.z))};
        }
#endif
#if VORNA_WIDE_FRUSTUM_TESTS
        wide = g_WideFrustumTests;
        if (wide)
            for (int i = 0; i < planeCount; ++i)
            {
                const PlaneSplat& from = splats[i];
                PlaneSplat8& to = splats8[i];
                for (int lane = 0; lane < 8; ++lane)
                {
                    to.nx[lane] = from.nx[0];
                    to.ny[lane] = from.ny[0];
                    to.nz[lane] = from.nz[0];
                    to.d[lane] = from.d[0];
                    to.ax[lane] = from.ax[0];
                    to.ay[lane] = from.ay[0];
                    to.az[lane] = from.az[0];
                }
            }
#endif
        for (int g = 0; g < kPlaneGroupCount; ++g)
            for (int lane = 0; lane < 4; ++lane)
            {
                const int i = g * 4 + lane;
                const Plane plane = i < planeCount ? planes[i] : Plane(0.0f, 0.0f, 0.0f, 0.0f);
                nx[g][lane] = plane.m_Normal.x;
                ny[g][lane] = plane.m_Normal.y;
                nz[g][lane] = plane.m_Normal.z;
                d[g][lane] = plane.m_Distance;
                ax[g][lane] = std::fabs(plane.m_Normal.x);
                ay[g][lane] = std::fabs(plane.m_Normal.y);
                az[g][lane] = std::fabs(plane.m_Normal.z);
            }
    }

    /// groups is count; a constant lets the loop unroll.
    template <int groups>
    bool Intersects(const AABB& box) const
    {
        const PlaneLanes cx = {box.m_Center.x, box.m_Center.x, box.m_Center.x, box.m_Center.x};
        const PlaneLanes cy = {box.m_Center.y, box.m_Center.y, box.m_Center.y, box.m_Center.y};
        const PlaneLanes cz = {box.m_Center.z, box.m_Center.z, box.m_Center.z, box.m_Center.z};
        const PlaneLanes ex = {box.m_Extent.x, box.m_Extent.x, box.m_Extent.x, box.m_Extent.x};
        const PlaneLanes ey = {box.m_Extent.y, box.m_Extent.y, box.m_Extent.y, box.m_Extent.y};
        const PlaneLanes ez = {box.m_Extent.z, box.m_Extent.z, box.m_Extent.z, box.m_Extent.z};
        const PlaneLanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
        PlaneLaneMask outside = {0, 0, 0, 0};
        for (int g = 0; g < groups; ++g)
        {
            PlaneLanes distance = nx[g] * cx + ny[g] * cy + nz[g] * cz + d[g];
            distance = distance + ax[g] * ex + ay[g] * ey + az[g] * ez;
            outside |= distance < zero;
        }
#if defined(__SSE2__)
        return _mm_movemask_ps(_mm_castsi128_ps(__m128i(outside))) == 0;
#else
        return (outside[0] | outside[1] | outside[2] | outside[3]) == 0;
#endif
    }

#if defined(__SSE2__)
    /// Bits 0 to 3 set for those of boxes[0] to boxes[3] that are inside.
    uint32_t InsideMask4(const AABB* boxes) const
    {
        static_assert(sizeof(AABB) == 6 * sizeof(float), "four boxes are six vectors");
        const float* f = reinterpret_cast<const float*>(boxes);
        // Boxes a to d as c.x c.y c.z e.x e.y e.z each, into one vector per
        // field with box a in lane 0.
        const __m128 v0 = _mm_loadu_ps(f), v1 = _mm_loadu_ps(f + 4), v2 = _mm_loadu_ps(f + 8);
        const __m128 v3 = _mm_loadu_ps(f + 12), v4 = _mm_loadu_ps(f + 16), v5 = _mm_loadu_ps(f + 20);
        const __m128 xy01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 xy23 = _mm_shuffle_ps(v3, v4, _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 zx01 = _mm_shuffle_ps(v0, v2, _MM_SHUFFLE(1, 0, 3, 2));
        const __m128 zx23 = _mm_shuffle_ps(v3, v5, _MM_SHUFFLE(1, 0, 3, 2));
        const __m128 yz01 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 yz23 = _mm_shuffle_ps(v4, v5, _MM_SHUFFLE(3, 2, 1, 0));
        const PlaneLanes cx = PlaneLanes(_mm_shuffle_ps(xy01, xy23, _MM_SHUFFLE(2, 0, 2, 0)));
        const PlaneLanes cy = PlaneLanes(_mm_shuffle_ps(xy01, xy23, _MM_SHUFFLE(3, 1, 3, 1)));
        const PlaneLanes cz = PlaneLanes(_mm_shuffle_ps(zx01, zx23, _MM_SHUFFLE(2, 0, 2, 0)));
        const PlaneLanes ex = PlaneLanes(_mm_shuffle_ps(zx01, zx23, _MM_SHUFFLE(3, 1, 3, 1)));
        const PlaneLanes ey = PlaneLanes(_mm_shuffle_ps(yz01, yz23, _MM_SHUFFLE(2, 0, 2, 0)));
        const PlaneLanes ez = PlaneLanes(_mm_shuffle_ps(yz01, yz23, _MM_SHUFFLE(3, 1, 3, 1)));
        const PlaneLanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
        PlaneLaneMask outside = {0, 0, 0, 0};
        int outsideBits = 0;
        for (int i = 0; i < splatCount; ++i)
        {
            const PlaneSplat& p = splats[i];
            PlaneLanes distance = p.nx * cx + p.ny * cy + p.nz * cz + p.d;
            distance = distance + p.ax * ex + p.ay * ey + p.az * ez;
            outside |= distance < zero;
            // Neighbouring objects tend to lie on one side of a plane: once
            // all four boxes are out, the other planes cannot bring one back.
            outsideBits = _mm_movemask_ps(_mm_castsi128_ps(__m128i(outside)));
            if (outsideBits == 15)
                break;
        }
        return uint32_t(~outsideBits) & 15u;
    }
#endif

    /// Bit j - first of the result set when box j is inside, first <= j < end,
    /// end - first <= 32. Whole fours of boxes go a plane at a time (the
    /// boxes' fields turned into lanes once, a plane's seven values loaded
    /// as they are), the rest a box at a time.
    template <int groups>
    uint32_t InsideMask(const AABB* boxes, int first, int end) const
    {
        uint32_t inside = 0;
        int j = first;
#if VORNA_WIDE_FRUSTUM_TESTS
        if (wide)
            j = InsideMaskEights(splats8, splatCount, boxes, first, j, end, inside);
#endif
#if defined(__SSE2__)
        for (; j + 4 <= end; j += 4)
            inside |= InsideMask4(boxes + j) << (j - first);
#endif
        for (; j < end; ++j)
            inside |= uint32_t(Intersects<groups>(boxes[j])) << (j - first);
        return inside;
    }

    uint32_t InsideMask(const AABB* boxes, int first, int end) const
    {
        switch (count)
        {
        case 0:
            return InsideMask<0>(boxes, first, end);
        case 1:
            return InsideMask<1>(boxes, first, end);
        case 2:
            return InsideMask<2>(boxes, first, end);
        default:
            return InsideMask<kPlaneGroupCount>(boxes, first, end);
        }
    }
};
}  // namespace

namespace
{
/// Layers whose planar distance makes exactly the frustum's far plane: the
/// plane test has decided them already, bit for bit.
uint32_t FarPlaneTestedLayers(const SceneCullingParameters& params)
{
    uint32_t farPlaneTested = 0;
    if (params.layerCullMode == kLayerCullPlanar && params.cullingPlaneCount > kPlaneFrustumFar)
        for (int layer = 0; layer < kCullingLayerCount; ++layer)
            if (params.layerCullDistances[layer] == params.cullingPlanes[kPlaneFrustumFar].m_Distance)
                farPlaneTested |= 1u << layer;
    return farPlaneTested;
}

// The tests of a block of boxes go into a mask first: no box waits for the
// one before it to know where its index goes.
constexpr int kCullBlock = 32;

/// FilterVisibleNodes' test of a node whose box passed the frustum: a planar
/// layer distance that is the far plane itself is passed too.
bool PassesAfterFrustum(const SceneNode& node, const AABB& bounds, uint32_t farPlaneTested,
                        const SceneCullingParameters& params)
{
    if (!PassesNodeTests(node, params))
        return false;
    return (farPlaneTested & (1u << node.layer)) != 0 || PassesLayerDistance(node, bounds, params);
}

/// One list of CullSceneWithoutOcclusion.
void CullListWithoutOcclusion(const PlaneGroups& planes, uint32_t farPlaneTested, const SceneCullingParameters& params,
                              const RendererCullData& input, IndexList& out)
{
    int size = 0;
    const int capacity = std::min(input.count, out.reservedSize);
    const AABB* bounds = input.bounds;
    int32_t* indices = out.indices;
    for (int base = 0; base < capacity; base += kCullBlock)
    {
        uint32_t inside = planes.InsideMask(bounds, base, std::min(base + kCullBlock, capacity));
        for (; inside != 0; inside &= inside - 1)
            indices[size++] = base + __builtin_ctz(inside);
    }
    out.size = size;

    // The kept nodes are read in index order with gaps the hardware does
    // not run ahead over: each is asked for a few kept boxes on.
    constexpr int kNodePrefetchDistance = 16;
    int kept = 0;
    for (int i = 0; i < size; ++i)
    {
        if (i + kNodePrefetchDistance < size)
            __builtin_prefetch(&input.nodes[indices[i + kNodePrefetchDistance]]);
        const int index = indices[i];
        if (PassesAfterFrustum(input.nodes[index], bounds[index], farPlaneTested, params))
            indices[kept++] = index;
    }
    out.size = kept;
}
}  // namespace

bool SetWideFrustumTests(bool wide)
{
#if VORNA_WIDE_FRUSTUM_TESTS
    const bool was = g_WideFrustumTests;
    g_WideFrustumTests = wide && WideFrustumTestsSupported();
    return was;
#else
    (void)wide;
    return false;
#endif
}

bool WideFrustumTestsAvailable()
{
#if VORNA_WIDE_FRUSTUM_TESTS
    return WideFrustumTestsSupported();
#else
    return false;
#endif
}

void CullSceneWithoutOcclusion(const SceneCullingParameters& params, IndexList outLists[kCullingListCount])
{
    const PlaneGroups planes(params.cullingPlanes, params.cullingPlaneCount);
    const uint32_t farPlaneTested = FarPlaneTestedLayers(params);
    for (int k = 0; k < kCullingListCount; ++k)
        CullListWithoutOcclusion(planes, farPlaneTested, params, params.rendererLists[k], outLists[k]);
}

namespace
{
void SendOnWillRenderObject(const dynamic_array<WillRenderEntry>& entries)
{
    CullingScene* scene = GetCullingScene();
    if (scene)
        scene->Lock(true);
    for (const WillRenderEntry& entry : entries)
    {
        // A handler earlier in the list may have removed this renderer:
        // its node is then waiting for removal.
        if (entry.handle >= 0)
        {
            if (!scene || entry.handle >= scene->GetNodeCount())
                continue;
            const SceneNode& node = scene->GetNode(entry.handle);
            if (node.renderer != entry.renderer || node.pendingRemoval)
                continue;
        }
        if (auto* renderer = dynamic_cast<Renderer*>(entry.renderer))
            SendToGameObject(*renderer, kOnWillRenderObject);
    }
    if (scene)
        scene->Lock(false);
}
}  // namespace

void SendOnWillRenderObject(const dynamic_array<BaseRenderer*>& renderers)
{
    dynamic_array<WillRenderEntry> entries(kMemTempAlloc);
    entries.Reserve(renderers.size());
    for (BaseRenderer* renderer : renderers)
        entries.PushBack({renderer, kInvalidSceneHandle});
    SendOnWillRenderObject(entries);
}

namespace
{
// The renderers lie apart in memory: asking for a renderer's transform
// information a few nodes ahead hides most of the wait for it.
constexpr size_t kRendererPrefetchDistance = 8;

void PrefetchTransformInfo(const BaseRenderer& renderer)
{
    const char* info = reinterpret_cast<const char*>(&renderer.GetTransformInfo());
    __builtin_prefetch(info);
    __builtin_prefetch(info + 64);
    __builtin_prefetch(info + sizeof(TransformInfo) - 1);
}
}  // namespace

void UpdateVisibleNodeTransforms(CullResults& results, bool dirtyOnly)
{
    const size_t count = results.visibleNodes.size();
    for (size_t i = 0; i < count; ++i)
    {
        VisibleNode& node = results.visibleNodes[i];
        BaseRenderer* renderer = node.renderer;
        const bool dirty = renderer->IsTransformDirty() || renderer->IsBoundsDirty();
        if (dirtyOnly && !dirty)
            continue;
        if (!dirtyOnly && i + kRendererPrefetchDistance < count)
            PrefetchTransformInfo(*results.visibleNodes[i + kRendererPrefetchDistance].renderer);
        if (dirty)
        {
            renderer->UpdateTransformInfo();
            renderer->ClearDirtyFlags();
        }
        static_cast<TransformInfo&>(node) = renderer->GetTransformInfo();
    }
}


namespace
{
/// Per visible node, the indices of the active lights that reach it.
void BuildPerObjectLightLists(const ActiveLights& lights, CullResults& results)
{
    const size_t count = results.visibleNodes.size();
    results.lightIndices.Reserve(count * 3);
    const LightmapSettings* lightmaps = GetLightmapSettings();
    const bool dual = lightmaps && lightmaps->GetLightmapsMode() == kLightmapsModeDual;
    // No light probes yet: no renderer is lit by probes instead.
    for (size_t i = 0; i < count; ++i)
    {
        const VisibleNode& node = results.visibleNodes[i];
        results.lightIndexOffsets[i] = int32_t(results.lightIndices.size());
        const BaseRenderer& renderer = *node.renderer;
        const bool lightmapped = renderer.GetLightmapIndex() < 254;
        const uint32_t layerMask = 1u << (renderer.GetLayer() & 31);
        CollectObjectLights(lights, layerMask, lightmapped, dual, node.worldAABB, node.localAABB,
                            node.worldMatrix, node.invScale, results.lightIndices);
    }
    results.lightIndexOffsets[count] = int32_t(results.lightIndices.size());
}

/// Light culling and the per-object light lists, once the visible nodes hold
/// their transform information.
void CullLightsOfVisibleNodes(const SceneCullingParameters& params, CullResults& results)
{
    CullLights(params, *results.shadowCullData, results.activeLights);
    const ActiveLights& lights = results.activeLights;
    results.lightIndices.ClearKeepingMemory();
    results.lightIndexOffsets.ClearKeepingMemory();
    if (params.needsPerObjectLights)
    {
        const size_t count = results.visibleNodes.size();
        results.lightIndexOffsets.ResizeUninitialized(count + 1);
        if (lights.lights.empty())
        {
            // No light can reach any object: every list is empty, and the
            // renderers need not be visited for their lightmaps and layers.
            std::fill(results.lightIndexOffsets.begin(), results.lightIndexOffsets.end(), 0);
        }
        else
            BuildPerObjectLightLists(lights, results);
    }
    results.shadowedLights.ClearKeepingMemory();
    const QualitySettings* quality = GetQualitySettings();
    if (quality && quality->GetCurrent().shadows != 0)
    {
        // Reserved up front: the active lights keep the addresses of their
        // entries.
        results.shadowedLights.Reserve(lights.lights.size());
        for (size_t i = 0; i < lights.lights.size(); ++i)
        {
            ActiveLight& light = results.activeLights.lights[i];
            light.shadowedEntry = nullptr;
            if (light.visibleOnScreen && light.insideShadowRange && light.light->GetShadowType() != 0)
            {
                results.shadowedLights.PushBack(int32_t(i));
                light.shadowedEntry = &results.shadowedLights[results.shadowedLights.size() - 1];
            }
        }
    }
}
}  // namespace

void CullLightsAndBuildPerObjectLists(const SceneCullingParameters& params, CullResults& results)
{
    UpdateVisibleNodeTransforms(results);
    CullLightsOfVisibleNodes(params, results);
}

namespace
{
/// Appends the visible nodes of lists firstList and on, list by list, and
/// their will-render entries. Each visible node gets its transform
/// information as it is made: a clean scene node's renderer is clean too,
/// and the scene holds a copy of its information next to its neighbours',
/// so only dirty nodes and nodes of the other lists go to their renderers.
void AppendVisibleNodes(const SceneCullingParameters& params, CullingScene* scene, int firstList, CullResults& results,
                        dynamic_array<WillRenderEntry>& willRender)
{
    constexpr int kInfoPrefetchDistance = 8;
    size_t visibleCount = results.visibleNodes.size();
    for (int k = firstList; k < kCullingListCount; ++k)
        visibleCount += size_t(results.visibleIndices[k].size);
    results.visibleNodes.Reserve(visibleCount);
    const SceneNode* sceneNodes = scene ? scene->GetNodes() : nullptr;
    const TransformInfo* sceneInfos = scene ? scene->GetTransformInfos() : nullptr;
    const int sceneCount = scene ? scene->GetNodeCount() : 0;
    for (int k = firstList; k < kCullingListCount; ++k)
    {
        const RendererCullData& input = params.rendererLists[k];
        const IndexList& list = results.visibleIndices[k];
        const bool sceneList = k == kStaticRenderers || k == kDynamicRenderers;
        const int handleBase = k == kDynamicRenderers && scene ? scene->GetOcclusionObjectCount() : 0;
        for (int i = 0; i < list.size; ++i)
        {
            // The scene's copies are read in index order but with gaps the
            // hardware does not run ahead over: ask for one a few nodes on.
            if (sceneList && sceneInfos != nullptr && i + kInfoPrefetchDistance < list.size)
            {
                const int ahead = handleBase + list.indices[i + kInfoPrefetchDistance];
                if (ahead < sceneCount)
                {
                    const char* info = reinterpret_cast<const char*>(sceneInfos + ahead);
                    __builtin_prefetch(info);
                    __builtin_prefetch(info + 64);
                    __builtin_prefetch(info + sizeof(TransformInfo) - 1);
                }
            }
            const SceneNode& node = input.nodes[list.indices[i]];
            const int handle = handleBase + list.indices[i];
            if (node.needsWillRender)
                willRender.PushBack({node.renderer, sceneList ? handle : kInvalidSceneHandle});
            VisibleNode& visible = results.visibleNodes.PushBackUninitialized();
            BaseRenderer* renderer = node.renderer;
            if (scene && sceneList && handle < sceneCount && !sceneNodes[handle].dirty &&
                sceneNodes[handle].renderer == renderer)
                static_cast<TransformInfo&>(visible) = sceneInfos[handle];
            else
            {
                if (renderer->IsTransformDirty() || renderer->IsBoundsDirty())
                {
                    renderer->UpdateTransformInfo();
                    renderer->ClearDirtyFlags();
                }
                static_cast<TransformInfo&>(visible) = renderer->GetTransformInfo();
            }
            visible.renderer = renderer;
            visible.lodFade = 0.0f;
            visible.sceneHandle = sceneList ? handle : kInvalidSceneHandle;
        }
    }
}

/// Layers whose every node passes the layer tests once its box is in the
/// frustum: in the culling mask, and with no layer distance that could cull
/// it (none asked for, a spherical distance of 0, or a planar one that is the
/// far plane itself).
uint32_t LayersPassingWithoutDistanceTest(const SceneCullingParameters& params, uint32_t farPlaneTested)
{
    uint32_t layers = 0;
    switch (params.layerCullMode)
    {
    case kLayerCullPlanar:
        layers = farPlaneTested;
        break;
    case kLayerCullSpherical:
        for (int layer = 0; layer < kCullingLayerCount; ++layer)
            if (params.layerCullDistances[layer] == 0.0f)
                layers |= 1u << layer;
        break;
    default:
        layers = ~0u;
        break;
    }
    return layers & params.cullingMask;
}

// The LOD bits and the three flags of a node read as one word: the node is
// plain when all of them are 0 (the byte after the flags is padding).
constexpr size_t kNodeLodAndFlags = offsetof(SceneNode, lodLevelBits);
static_assert(offsetof(SceneNode, needsWillRender) == kNodeLodAndFlags + 4 &&
                  offsetof(SceneNode, dirty) == kNodeLodAndFlags + 5 &&
                  offsetof(SceneNode, pendingRemoval) == kNodeLodAndFlags + 6 &&
                  sizeof(SceneNode) >= kNodeLodAndFlags + 8 && sizeof(uint32_t) == 4,
              "the LOD bits and the flags are one word");
constexpr uint64_t kNodeLodAndFlagsMask = 0x00FFFFFFFFFFFFFFull;

/// A node whose box is in the frustum and that is kept with nothing more to
/// do than copy its transform: a live renderer on a layer of layers, no LOD
/// group, not waiting for removal, not dirty, no "OnWillRenderObject".
inline bool IsPlainKeptNode(const SceneNode& node, uint32_t layers)
{
    uint64_t lodAndFlags;
    std::memcpy(&lodAndFlags, reinterpret_cast<const unsigned char*>(&node) + kNodeLodAndFlags, sizeof lodAndFlags);
    const uint32_t layer = uint32_t(node.layer);
    return node.renderer != nullptr && layer < 32u && ((layers >> layer) & 1u) != 0 &&
           (lodAndFlags & kNodeLodAndFlagsMask) == 0;
}

void PrefetchTransformInfoCopy(const TransformInfo& info)
{
    const char* bytes = reinterpret_cast<const char*>(&info);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + sizeof(TransformInfo) - 1);
}

/// Culls one of the scene's own lists (its nodes are the scene's, from
/// handleBase on) as CullListWithoutOcclusion does, and makes each kept
/// node's visible node as soon as the node is kept, while the node is at
/// hand. The frustum test of the next block runs before the nodes of this
/// one are made, and asks for their transform copies. A dirty node's
/// visible node is left for its renderer: its place goes into stale.
/// Returns the end of the visible nodes made.
/// The rest of the tests of a node in the frustum that is not plain, and
/// its visible node at visible when it is kept: its will-render entry, and
/// for a dirty node its place in stale instead of the scene's copy. Out of
/// line, so that the plain nodes' loop keeps its values in registers.
__attribute__((noinline)) bool MakeVisibleNodeOfOtherNode(const SceneNode& node, const AABB& bounds, int handle,
                                                          const TransformInfo& info, uint32_t farPlaneTested,
                                                          const SceneCullingParameters& params, VisibleNode* first,
                                                          VisibleNode* visible,
                                                          dynamic_array<WillRenderEntry>& willRender,
                                                          dynamic_array<int32_t>& stale)
{
    if (!PassesAfterFrustum(node, bounds, farPlaneTested, params))
        return false;
    if (node.needsWillRender)
        willRender.PushBack({node.renderer, handle});
    if (node.dirty)
        stale.PushBack(int32_t(visible - first));
    else
        static_cast<TransformInfo&>(*visible) = info;
    visible->renderer = node.renderer;
    visible->lodFade = 0.0f;
    visible->sceneHandle = handle;
    return true;
}

/// A plain node's transform information from the scene's copy: member by
/// member, or with whole moves of 32 bytes (the copy's padding included,
/// which lands where the visible node's renderer goes and is written over
/// with it).
template <bool wholeMoves>
inline __attribute__((always_inline)) void CopySceneTransformInfo(VisibleNode& visible, const TransformInfo& info)
{
    if constexpr (wholeMoves)
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        static_assert(sizeof(TransformInfo) == 128 && offsetof(VisibleNode, renderer) >= 120 &&
                          offsetof(VisibleNode, renderer) + sizeof(BaseRenderer*) <= 128 &&
                          offsetof(VisibleNode, lodFade) >= 128,
                      "four moves reach no further than the renderer");
#pragma GCC diagnostic pop
        typedef float Move __attribute__((vector_size(32)));
        const unsigned char* from = reinterpret_cast<const unsigned char*>(&info);
        unsigned char* to = reinterpret_cast<unsigned char*>(&visible);
        Move a, b, c, d;
        std::memcpy(&a, from, sizeof a);
        std::memcpy(&b, from + 32, sizeof b);
        std::memcpy(&c, from + 64, sizeof c);
        std::memcpy(&d, from + 96, sizeof d);
        std::memcpy(to, &a, sizeof a);
        std::memcpy(to + 32, &b, sizeof b);
        std::memcpy(to + 64, &c, sizeof c);
        std::memcpy(to + 96, &d, sizeof d);
    }
    else
        static_cast<TransformInfo&>(visible) = info;
}

template <bool wide>
inline __attribute__((always_inline)) VisibleNode*
CullSceneListMakingVisibleNodesOf(const PlaneGroups& planes, uint32_t farPlaneTested,
                                  const SceneCullingParameters& params, const RendererCullData& input, IndexList& out,
                                  int handleBase, const TransformInfo* infos, VisibleNode* first, VisibleNode* visible,
                                  dynamic_array<WillRenderEntry>& willRender, dynamic_array<int32_t>& stale)
{
    const int capacity = std::min(input.count, out.reservedSize);
    const AABB* bounds = input.bounds;
    const SceneNode* nodes = input.nodes;
    const TransformInfo* listInfos = infos + handleBase;
    int32_t* const indices = out.indices;
    int32_t* kept = indices;
    const uint32_t plainLayers = LayersPassingWithoutDistanceTest(params, farPlaneTested);
    auto insideOf = [planes = &planes, bounds, capacity, listInfos](int base) {
        if (base >= capacity)
            return 0u;
        const uint32_t inside = planes->InsideMask(bounds, base, std::min(base + kCullBlock, capacity));
        for (uint32_t bits = inside; bits != 0; bits &= bits - 1)
            PrefetchTransformInfoCopy(listInfos[base + __builtin_ctz(bits)]);
        return inside;
    };
    uint32_t next = insideOf(0);
    for (int base = 0; base < capacity; base += kCullBlock)
    {
        uint32_t inside = next;
        next = insideOf(base + kCullBlock);
        for (; inside != 0; inside &= inside - 1)
        {
            const int index = base + __builtin_ctz(inside);
            const SceneNode& node = nodes[index];
            if (IsPlainKeptNode(node, plainLayers))
            {
                CopySceneTransformInfo<wide>(*visible, listInfos[index]);
                visible->renderer = node.renderer;
                visible->lodFade = 0.0f;
                visible->sceneHandle = handleBase + index;
            }
            else if (!MakeVisibleNodeOfOtherNode(node, bounds[index], handleBase + index, listInfos[index],
                                                 farPlaneTested, params, first, visible, willRender, stale))
                continue;
            *kept++ = index;
            ++visible;
        }
    }
    out.size = int32_t(kept - indices);
    return visible;
}

VisibleNode* CullSceneListMakingVisibleNodes(const PlaneGroups& planes, uint32_t farPlaneTested,
                                             const SceneCullingParameters& params, const RendererCullData& input,
                                             IndexList& out, int handleBase, const TransformInfo* infos,
                                             VisibleNode* first, VisibleNode* visible,
                                             dynamic_array<WillRenderEntry>& willRender,
                                             dynamic_array<int32_t>& stale)
{
    return CullSceneListMakingVisibleNodesOf<false>(planes, farPlaneTested, params, input, out, handleBase, infos,
                                                    first, visible, willRender, stale);
}

#if VORNA_WIDE_FRUSTUM_TESTS
/// The same, compiled for AVX: the plain nodes' copies in 32-byte moves.
__attribute__((target("avx"))) VisibleNode*
CullSceneListMakingVisibleNodesWide(const PlaneGroups& planes, uint32_t farPlaneTested,
                                    const SceneCullingParameters& params, const RendererCullData& input,
                                    IndexList& out, int handleBase, const TransformInfo* infos, VisibleNode* first,
                                    VisibleNode* visible, dynamic_array<WillRenderEntry>& willRender,
                                    dynamic_array<int32_t>& stale)
{
    return CullSceneListMakingVisibleNodesOf<true>(planes, farPlaneTested, params, input, out, handleBase, infos,
                                                   first, visible, willRender, stale);
}
#endif

/// CullSceneWithoutOcclusion and AppendVisibleNodes in fewer passes, when
/// the scene's two lists are the scene's own arrays; false (and nothing
/// done) otherwise. The renderers of the dirty nodes are asked after every
/// list is culled, in the order of their visible nodes and before the
/// other lists' renderers, as AppendVisibleNodes asks them.
bool CullSceneMakingVisibleNodes(const SceneCullingParameters& params, CullingScene* scene, CullResults& results,
                                 dynamic_array<WillRenderEntry>& willRender)
{
    if (scene == nullptr || scene->GetTransformInfos() == nullptr)
        return false;
    const int handleBases[2] = {0, scene->GetOcclusionObjectCount()};
    size_t most = 0;
    for (int k = 0; k < kCullingListCount; ++k)
    {
        const RendererCullData& input = params.rendererLists[k];
        if (k < 2 && (input.nodes != scene->GetNodes() + handleBases[k] || input.count < 0 ||
                      handleBases[k] + input.count > scene->GetNodeCount()))
            return false;
        most += size_t(std::max(0, std::min(input.count, results.visibleIndices[k].reservedSize)));
    }
    if (!results.visibleNodes.Reserve(most))
        return false;

    const PlaneGroups planes(params.cullingPlanes, params.cullingPlaneCount);
    const uint32_t farPlaneTested = FarPlaneTestedLayers(params);
    dynamic_array<int32_t> stale(kMemTempAlloc);
    VisibleNode* first = results.visibleNodes.data();
    VisibleNode* end = first;
    for (int k = 0; k < 2; ++k)
    {
#if VORNA_WIDE_FRUSTUM_TESTS
        if (planes.wide)
        {
            end = CullSceneListMakingVisibleNodesWide(planes, farPlaneTested, params, params.rendererLists[k],
                                                      results.visibleIndices[k], handleBases[k],
                                                      scene->GetTransformInfos(), first, end, willRender, stale);
            continue;
        }
#endif
        end = CullSceneListMakingVisibleNodes(planes, farPlaneTested, params, params.rendererLists[k],
                                              results.visibleIndices[k], handleBases[k], scene->GetTransformInfos(),
                                              first, end, willRender, stale);
    }
    results.visibleNodes.ResizeUninitialized(size_t(end - first));
    for (int k = 2; k < kCullingListCount; ++k)
        CullListWithoutOcclusion(planes, farPlaneTested, params, params.rendererLists[k], results.visibleIndices[k]);
    for (int32_t place : stale)
    {
        VisibleNode& visible = results.visibleNodes[size_t(place)];
        BaseRenderer* renderer = visible.renderer;
        if (renderer->IsTransformDirty() || renderer->IsBoundsDirty())
        {
            renderer->UpdateTransformInfo();
            renderer->ClearDirtyFlags();
        }
        static_cast<TransformInfo&>(visible) = renderer->GetTransformInfo();
    }
    AppendVisibleNodes(params, scene, 2, results, willRender);
    return true;
}
}  // namespace

void CullScene(SceneCullingParameters& params, CullResults& results)
{
    CullingScene* scene = GetCullingScene();
    dynamic_array<WillRenderEntry> willRender(kMemTempAlloc);
    results.visibleNodes.ClearKeepingMemory();
    if (params.useOcclusionCulling && params.occlusionTome && params.occlusionQuery && results.occlusionOutput)
    {
        CullSceneWithOcclusion(params, results);
        AppendVisibleNodes(params, scene, 0, results, willRender);
    }
    else if (!CullSceneMakingVisibleNodes(params, scene, results, willRender))
    {
        CullSceneWithoutOcclusion(params, results.visibleIndices);
        AppendVisibleNodes(params, scene, 0, results, willRender);
    }
    const bool lightsCulled = params.cullLights && results.shadowCullData;
    if (lightsCulled)
        CullLightsOfVisibleNodes(params, results);
    // While the scene's dirty list is empty every scene node is clean; a
    // handler that moves a scene renderer puts its node on the list.
    const bool sceneCleanBeforeHandlers = scene && scene->GetDirtyList().empty();

    if (scene)
        scene->NotifyVisible(results);

    const size_t pendingBefore = scene ? scene->GetPendingRemovals().size() : 0;
    SendOnWillRenderObject(willRender);
    // Renderers removed by those handlers are not drawn: their removal waits
    // for the end of the camera, but the object may already be gone.
    if (scene && scene->GetPendingRemovals().size() > pendingBefore)
    {
        const std::vector<SceneHandle>& pending = scene->GetPendingRemovals();
        auto removed = [&](const VisibleNode& visible) {
            for (size_t p = pendingBefore; p < pending.size(); ++p)
                if (scene->GetNode(pending[p]).renderer == visible.renderer)
                    return true;
            return false;
        };
        VisibleNode* end = std::remove_if(results.visibleNodes.begin(), results.visibleNodes.end(), removed);
        results.visibleNodes.ResizeUninitialized(size_t(end - results.visibleNodes.begin()));
    }
    // The nodes hold their transforms already: only what the handlers moved
    // since is copied again. Visible nodes of the scene's lists alone, none
    // of them moved, need no visit.
    const bool onlySceneNodes = results.visibleIndices[kSceneIntermediateRenderers].size == 0 &&
                                results.visibleIndices[kCameraIntermediateRenderers].size == 0 &&
                                results.visibleIndices[kTreeRenderers].size == 0;
    if (!(onlySceneNodes && sceneCleanBeforeHandlers && scene->GetDirtyList().empty()))
        UpdateVisibleNodeTransforms(results, true);
}

#pragma once
// The per-camera culling record: what culling was asked (SceneCullingParameters)
// and what it found (CullResults). The render loops, the light code and the
// shadow code read only this record. One CullResults lives for one camera in
// one frame: constructed empty, filled by Camera::DoCull, read by
// Camera::Render, destroyed right after.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Meshes/BaseRenderer.h"

class Camera;
class Shader;
struct CullResults;
struct ShadowCullData;

/// The five input lists culled for every camera, in this order.
enum CullingListIndex : int
{
    kStaticRenderers = 0,        // scene nodes that are objects of the occlusion data
    kDynamicRenderers = 1,       // every other scene node
    kSceneIntermediateRenderers = 2,  // transient renderers queued for all cameras
    kCameraIntermediateRenderers = 3, // transient renderers queued for this camera
    kTreeRenderers = 4,          // terrain detail and tree renderers
    kCullingListCount = 5,
};

/// Layer culling modes of SceneCullingParameters::layerCullMode.
enum LayerCullMode : int32_t
{
    kLayerCullNone = 0,
    kLayerCullPlanar = 1,
    kLayerCullSpherical = 2,
};

/// Bits of CameraCullingParameters::cullFlags.
enum CullFlags : uint32_t
{
    kCullFlagForceEvenIfCameraIsNotActive = 0x01,  // culling on request
    kCullFlagOcclusionCull = 0x02,
    kCullFlagNeedsLighting = 0x04,
};

/// The order of frustum planes everywhere in culling.
enum FrustumPlaneIndex : int
{
    kPlaneFrustumLeft = 0,
    kPlaneFrustumRight = 1,
    kPlaneFrustumBottom = 2,
    kPlaneFrustumTop = 3,
    kPlaneFrustumNear = 4,
    kPlaneFrustumFar = 5,
};

inline constexpr int kMaxCullingPlanes = 10;
inline constexpr int kCullingLayerCount = 32;

/// Indices of the visible entries of one list. The storage is the culling
/// record's (alignment 16) and is reserved to the list's count up front.
struct IndexList
{
    int32_t* indices = nullptr;
    int32_t size = 0;
    int32_t reservedSize = 0;

    int32_t& operator[](int i) { return indices[i]; }
    int32_t operator[](int i) const { return indices[i]; }
};

/// One input list: world boxes and the parallel scene nodes.
struct RendererCullData
{
    const AABB* bounds = nullptr;
    const SceneNode* nodes = nullptr;
    int32_t count = 0;
};

/// A visible renderer: its transform information copied at culling time,
/// the renderer, and its LOD fade.
struct VisibleNode : TransformInfo
{
    BaseRenderer* renderer = nullptr;
    float lodFade = 0.0f;
    /// The renderer's scene node, -1 for a renderer of no scene list.
    int32_t sceneHandle = -1;
};

struct SceneCullingParameters
{
    Vector3f lodPosition;
    float lodFieldOfView = 0.0f;
    float lodOrthoSize = 0.0f;
    int32_t cameraPixelHeight = 0;
    Plane cullingPlanes[kMaxCullingPlanes];
    int32_t cullingPlaneCount = 0;
    uint32_t cullingMask = 0;
    /// Per layer: a distance (spherical mode) or a far-plane distance
    /// (planar mode).
    float layerCullDistances[kCullingLayerCount] = {};
    int32_t layerCullMode = kLayerCullNone;
    uint8_t isOrthographic = 0;
    /// Input of the shadow-caster occlusion query; zero elsewhere.
    Vector3f lightDirection;
    Matrix4x4f worldToClipMatrix;
    Vector3f position;
    RendererCullData rendererLists[kCullingListCount];
    /// One active-LOD mask per LOD group (index 0 is "no group").
    const uint8_t* lodMasks = nullptr;
    int32_t lodGroupCount = 0;
    uint8_t useOcclusionCulling = 0;
    uint8_t useOcclusionForShadows = 0;
    uint8_t useOcclusionForLights = 0;
    uint8_t forwardWithoutDualLightmaps = 0;
    uint8_t needsPerObjectLights = 0;
    uint8_t cullLights = 0;
    int32_t renderPath = 0;
    CullResults* cullResults = nullptr;
    const void* occlusionTome = nullptr;
    uintptr_t occlusionTomeAux = 0;
    int32_t gateStates = 0;
    void* occlusionQuery = nullptr;
    int32_t occlusionQueryFlags = 0;
};

/// What Camera::DoCull is asked.
struct CameraCullingParameters
{
    Camera* camera = nullptr;
    Shader* replacementShader = nullptr;
    int32_t replacementTag = 0;
    uint8_t hasReplacementTag = 0;
    uint32_t cullFlags = 0;
    int32_t gateStates = 0;
    int32_t queryFlags = 0;
};

struct CullResults
{
    CullResults();
    ~CullResults();
    CullResults(const CullResults&) = delete;
    CullResults& operator=(const CullResults&) = delete;

    /// Per input list, the indices of its visible entries.
    IndexList visibleIndices[kCullingListCount];
    /// The occlusion kit's visibility output, or null.
    void* occlusionOutput = nullptr;
    dynamic_array<VisibleNode> visibleNodes{kMemTempAlloc};
    ActiveLights activeLights;
    /// Per visible node, its lights concatenated; lightIndexOffsets has
    /// visible node count + 1 entries (the last is the total).
    dynamic_array<int32_t> lightIndices{kMemTempAlloc};
    dynamic_array<int32_t> lightIndexOffsets{kMemTempAlloc};
    /// Indices into activeLights of the lights that get shadows.
    dynamic_array<int32_t> shadowedLights{kMemDynamicArray};
    SceneCullingParameters sceneCullParameters;
    dynamic_array<uint8_t> lodMasks{kMemTempAlloc};
    dynamic_array<float> lodFades{kMemTempAlloc};
    dynamic_array<SceneNode> terrainNodes{kMemTempAlloc};
    dynamic_array<AABB> terrainBounds{kMemTempAlloc};
    /// Filled when lights are culled; released with the record.
    ShadowCullData* shadowCullData = nullptr;
    Shader* replacementShader = nullptr;
    int32_t replacementTag = 0;
    uint8_t hasReplacementTag = 0;

    /// Sizes the storage of list i to hold count indices (alignment 16);
    /// the list's size becomes 0.
    void ReserveIndexList(int list, int count);
};

#pragma once
// Finding a light's shadow casters: a culling volume that holds the visible
// part of the shadow range and the space between it and the light, the
// scene's lists culled with it, each survivor filtered (casts shadows, layer,
// lightmapping, layer distance) and turned into one ShadowCaster with one
// part per material that has a shadow-caster pass; with several cascades,
// a mask of the cascades each caster is drawn into.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Quaternion.h"

class Light;
class Shader;
struct SceneNode;
struct ShadowCullData;

struct ShadowCasterPart
{
    int32_t subsetIndex = 0;
    int32_t subShaderIndex = 0;
    Shader* shader = nullptr;
    Material* material = nullptr;
};

struct ShadowCaster
{
    const SceneNode* node = nullptr;
    const AABB* bounds = nullptr;
    int32_t firstPart = 0;
    int32_t endPart = 0;
    /// Bit i: drawn into cascade (or cube face) i.
    uint32_t cascadeMask = 1;
};

struct ShadowCasterFilter
{
    const ShadowCullData* cullData = nullptr;
    bool excludeLightmapped = false;
    uint32_t layerMask = ~0u;
};

/// Appends to outPlanes (up to kMaxCullingPlanes) the frustum planes that
/// face the light and the planes through the frustum's silhouette edges as
/// the light sees them. lightVector is the light's forward direction for a
/// directional light, its position otherwise. A null skip means none.
void CalculateShadowCasterCullingPlanes(const Plane frustum[6], const Matrix4x4f& clipToWorld, const Vector3f& eye,
                                        float nearFactor, float farFactor, int lightType, const Vector3f& lightVector,
                                        Plane outPlanes[kMaxCullingPlanes], int& inOutPlaneCount,
                                        const bool skip[6] = nullptr);
/// The same with the light vector taken from the light's transform.
void CalculateLightShadowCasterCullingPlanes(const Plane frustum[6], const Matrix4x4f& clipToWorld, const Vector3f& eye,
                                             float nearFactor, float farFactor, int lightType,
                                             const Vector3f& lightPosition, const Quaternionf& lightRotation,
                                             Plane outPlanes[kMaxCullingPlanes], int& outPlaneCount);

bool IsShadowCasterCandidate(const ShadowCasterFilter& filter, const SceneNode& node, const AABB& bounds);

/// Culls the scene's lists (from data's scene-culling parameters) into the
/// five index lists, which must be reserved to the lists' counts.
void CullShadowCasters(const Light& light, const ShadowCullData& data, bool excludeLightmapped,
                       IndexList lists[kCullingListCount]);

void CollectShadowCasterParts(const Light& light, const ShadowCullData& data, const IndexList lists[kCullingListCount],
                              MinMaxAABB& inOutCasterBounds, dynamic_array<ShadowCaster>& casters,
                              dynamic_array<ShadowCasterPart>& parts);

/// Narrows each caster's mask to the cascades it can throw a shadow into.
/// shadowProjection is the quality level's (0 close fit, 1 stable fit).
void CullShadowCastersPerCascade(dynamic_array<ShadowCaster>& casters, const ShadowCascade cascades[kMaxShadowCascades],
                                 int cascadeCount, const Quaternionf& lightRotation, const Vector3f& lightForward,
                                 const ShadowCullData& data, int shadowProjection, float cameraNearClip);
/// The same reading the quality level and the camera.
void CullShadowCastersPerCascade(dynamic_array<ShadowCaster>& casters, const ShadowCascade cascades[kMaxShadowCascades],
                                 int cascadeCount, const Quaternionf& lightRotation, const Vector3f& lightForward,
                                 const ShadowCullData& data);

/// The six planes (left, right, bottom, top, near, far) of a clip matrix,
/// normalised, normals inwards.
void ExtractClipPlanes(const Matrix4x4f& worldToClip, Plane outPlanes[6]);
/// Bit i set when the box is not wholly behind plane i, for the planes in mask.
uint32_t IntersectAABBPlaneMask(const AABB& box, const Plane* planes, uint32_t mask);

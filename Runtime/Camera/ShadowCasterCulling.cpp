/*
 * Finds the renderers that can throw a shadow into the camera's view. CullShadowCasters fills
 * index lists from a volume stretched towards the light and thins them by mask, distance and light
 * shape. CollectShadowCasterParts turns the rest into casters with drawable parts and grows the
 * caster bounds; once cascades are fitted, CullShadowCastersPerCascade marks which of them a
 * caster can reach. The first two must get the same cull data, because the lists hold indices into
 * its renderer lists, and the casters keep pointers into those arrays.
 */
#include "Runtime/Camera/ShadowCasterCulling.h"

#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culling.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Steps to the clip cube's faces, in the order left, right, bottom, top, near, far. The sum of two
// is the middle of the edge they share: left plus bottom is (-1, -1, 0).
const Vector3f kClipNormals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
// Left, bottom, right, top: walking round the frustum's side.
constexpr int kSideOrder[4] = {0, 2, 1, 3};

Vector3f ClipToWorld(const Matrix4x4f& m, const Vector3f& p)
{
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    return std::fabs(w) > 1e-7f ? Vector3f(x / w, y / w, z / w) : Vector3f(0, 0, 0);
}

// What stays the same for one light while its edge planes are built. light is the unit direction
// of travel when directional is set, and the light's position otherwise.
struct EdgeContext
{
    const Plane* frustum;
    const Matrix4x4f* clipToWorld;
    Vector3f eye;
    float nearFactor;
    float farFactor;
    bool directional;
    Vector3f light;
};

// The plane through the edge shared by frustum planes a and b (its ends
// where plane c's pair cuts it), holding the light.
bool MakeShadowCasterEdgePlane(const EdgeContext& context, int a, int b, int c, Plane& outPlane)
{
    const Vector3f base = kClipNormals[a] + kClipNormals[b];
    const Vector3f clip[2] = {base - kClipNormals[c], base + kClipNormals[c]};
    Vector3f points[2];
    for (int i = 0; i < 2; ++i)
    {
        const Vector3f p = ClipToWorld(*context.clipToWorld, clip[i]);
        // Scaling from the eye slides a corner along its own view ray, so the side planes still
        // fit. A far factor of 0.3 on a far plane at 100 puts the corner at depth 30.
        const float f = clip[i].z < 0.0f ? context.nearFactor : context.farFactor;
        points[i] = context.eye + (p - context.eye) * f;
    }
    Vector3f normal;
    if (context.directional)
    {
        const Vector3f direction = NormalizeSafe(points[1] - points[0]);
        normal = Cross(direction, context.light);
        const float length = Magnitude(normal);
        // Both vectors have unit length, so this is the sine of the angle between them; an edge
        // almost parallel to the light fixes no plane.
        if (length < 0.001f)
            return false;
        normal = normal / length;
    }
    else
    {
        normal = Cross(points[1] - points[0], context.light - points[0]);
        const float length = Magnitude(normal);
        // A light on the edge's own line gives no plane.
        if (!(length > 1e-12f))
            return false;
        normal = normal / length;
    }
    float d = -Dot(normal, points[0]);
    // The cross product may point either way. Frustum normals point inward, so agreeing with the
    // sum of a's and b's makes the positive side the one to keep.
    if (Dot(normal, context.frustum[a].m_Normal + context.frustum[b].m_Normal) < 0.0f)
    {
        normal = -normal;
        d = -d;
    }
    outPlane = Plane(normal, d);
    return true;
}

const QualitySetting& CurrentQuality()
{
    static const QualitySetting s_Default;
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent() : s_Default;
}

const Transform* LightTransform(const Light& light)
{
    const Vorna::GameObject* gameObject = light.GetGameObject();
    return gameObject ? const_cast<Vorna::GameObject*>(gameObject)->GetTransform() : nullptr;
}

// Filters in place and keeps the order; the write position never passes the read position, so no
// unread index is lost.
template <class Keep>
void CompactList(IndexList& list, Keep keep)
{
    int size = 0;
    for (int i = 0; i < list.size; ++i)
    {
        const int index = list.indices[i];
        if (keep(index))
            list.indices[size++] = index;
    }
    list.size = size;
}
}  // namespace

// Builds the volume in which a caster can shadow the frustum: some frustum planes stay, the others
// are dropped, and edges between the two kinds get a plane that holds the light. For light falling
// straight down on a level camera the bottom plane stays, and its four edges give upright planes,
// so the volume is open at the top. Planes are appended at count, which the caller must have set
// and which must be below kMaxCullingPlanes; a full array ends the work.
void CalculateShadowCasterCullingPlanes(const Plane frustum[6], const Matrix4x4f& clipToWorld, const Vector3f& eye,
                                        float nearFactor, float farFactor, int lightType, const Vector3f& lightVector,
                                        Plane outPlanes[kMaxCullingPlanes], int& count, const bool skip[6])
{
    static const bool kNoSkip[6] = {};
    if (skip == nullptr)
        skip = kNoSkip;
    const bool directional = lightType == kLightDirectional;
    bool facing[6];
    bool valid[6];
    Plane planes[6];
    for (int i = 0; i < 6; ++i)
    {
        planes[i] = frustum[i];
        if (directional)
        {
            // Light travelling against the inward normal leaves the frustum here, so nothing
            // beyond this plane can cast into it. Where light enters, the plane is dropped to let
            // upstream casters in.
            facing[i] = Dot(planes[i].m_Normal, lightVector) < 0.0f;
            valid[i] = true;
        }
        else
        {
            // A light inside this plane keeps it. For a light outside, casters between it and the
            // frustum lie beyond the plane, so the plane goes. Within 0.01 valid is false, because
            // an edge plane through such a light would nearly coincide with this plane.
            const float dist = planes[i].GetDistanceToPoint(lightVector);
            if (dist <= -0.01f)
            {
                facing[i] = false;
                valid[i] = true;
            }
            else
            {
                facing[i] = true;
                valid[i] = dist >= 0.01f;
                // Just outside: the plane moves out onto the light so that
                // the light's own side stays inside the volume.
                if (dist < 0.0f)
                    planes[i].m_Distance -= dist;
            }
        }
        if (facing[i] && !skip[i])
        {
            outPlanes[count++] = planes[i];
            if (count >= kMaxCullingPlanes)
                return;
        }
    }

    const EdgeContext context{frustum, &clipToWorld, eye, nearFactor, farFactor, directional, lightVector};
    Plane edge;
    for (int k = 0; k < 4; ++k)
    {
        const int a = kSideOrder[k];
        const int b = kSideOrder[(k + 1) % 4];
        // A silhouette edge has one plane kept and the other dropped. Two planes of the same kind
        // need nothing between them.
        if (skip[a] || facing[a] == facing[b] || !valid[a] || !valid[b])
            continue;
        if (MakeShadowCasterEdgePlane(context, a, b, kPlaneFrustumFar, edge))
        {
            outPlanes[count++] = edge;
            if (count >= kMaxCullingPlanes)
                return;
        }
    }
    for (int A : {int(kPlaneFrustumNear), int(kPlaneFrustumFar)})
    {
        if (skip[A])
            continue;
        for (int k = 0; k < 4; ++k)
        {
            // c is the next side round, and its two faces cut the edge's ends: near and left with
            // bottom as c run from (-1, 1, -1) to (-1, -1, -1) in clip space.
            const int b = kSideOrder[k];
            const int c = kSideOrder[(k + 1) % 4];
            if (facing[A] == facing[b] || !valid[A] || !valid[b])
                continue;
            if (MakeShadowCasterEdgePlane(context, A, b, c, edge))
            {
                outPlanes[count++] = edge;
                if (count >= kMaxCullingPlanes)
                    return;
            }
        }
    }
}

void CalculateLightShadowCasterCullingPlanes(const Plane frustum[6], const Matrix4x4f& clipToWorld, const Vector3f& eye,
                                             float nearFactor, float farFactor, int lightType,
                                             const Vector3f& lightPosition, const Quaternionf& lightRotation,
                                             Plane outPlanes[kMaxCullingPlanes], int& outPlaneCount)
{
    outPlaneCount = 0;
    const Vector3f lightVector =
        lightType == kLightDirectional ? RotateVectorByQuat(lightRotation, Vector3f(0, 0, 1)) : lightPosition;
    CalculateShadowCasterCullingPlanes(frustum, clipToWorld, eye, nearFactor, farFactor, lightType, lightVector,
                                       outPlanes, outPlaneCount, nullptr);
}

bool IsShadowCasterCandidate(const ShadowCasterFilter& filter, const SceneNode& node, const AABB& bounds)
{
    const BaseRenderer* renderer = node.renderer;
    if (renderer == nullptr || !renderer->GetCastShadows())
        return false;
    if (filter.excludeLightmapped && renderer->HasLightmapIndex())
        return false;
    const int layer = node.layer & 31;
    if ((filter.layerMask & (1u << layer)) == 0)
        return false;
    const ShadowCullData& data = *filter.cullData;
    const float distance = data.layerCullDistances[layer];
    // Zero means that the layer has no distance limit of its own. The spherical test measures to
    // the box's centre and ignores its size; the planar one keeps a box that reaches across the
    // shifted far plane.
    if (distance == 0.0f)
        return true;
    if (data.layerCullSpherical)
        return SqrMagnitude(bounds.m_Center - data.cameraPosition) <= distance * distance;
    Plane far = data.shadowCullingPlanes[kPlaneFrustumFar];
    far.m_Distance = distance + data.farPlaneBaseDistance;
    return IntersectAABBPlanes(bounds, &far, 1);
}

// A point is inside where w + x, w - x and so on are not negative, so the normals point inward.
// The planes come out in the space that m maps from, which lets the spot test use it for both
// world and local space.
void ExtractClipPlanes(const Matrix4x4f& m, Plane outPlanes[6])
{
    // Row 3 plus or minus rows 0, 1 and 2: the clip cube's faces.
    for (int i = 0; i < 6; ++i)
    {
        const int r = i / 2;
        const float sign = (i % 2) == 0 ? 1.0f : -1.0f;
        float c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = m.Get(3, k) + sign * m.Get(r, k);
        const Vector3f n(c[0], c[1], c[2]);
        const float length = Magnitude(n);
        // The constant is divided too, so that plane distances are true lengths. A zero normal is
        // left as it is, since dividing would give NaN.
        outPlanes[i] = length > 0.0f ? Plane(n / length, c[3] / length) : Plane(n, c[3]);
    }
}

// Sets the bit of each tested plane that the box is not wholly behind, so the box is outside some
// plane when the result differs from the mask. Normal (0.6, 0.8, 0) and extents of 1 give a reach
// of 1.4: a centre at distance -1.2 keeps its bit, one at -1.5 loses it.
uint32_t IntersectAABBPlaneMask(const AABB& box, const Plane* planes, uint32_t mask)
{
    uint32_t result = 0;
    for (int i = 0; i < 32 && (mask >> i) != 0; ++i)
    {
        if ((mask & (1u << i)) == 0)
            continue;
        const Plane& p = planes[i];
        const float reach = std::fabs(p.m_Normal.x) * box.m_Extent.x + std::fabs(p.m_Normal.y) * box.m_Extent.y +
                            std::fabs(p.m_Normal.z) * box.m_Extent.z;
        if (p.GetDistanceToPoint(box.m_Center) + reach >= 0.0f)
            result |= 1u << i;
    }
    return result;
}

// Runs a coarse scene cull with the caster planes, then drops indices by renderer flags, layer,
// distance and, for point and spot lights, the light's own shape. What remains still indexes the
// renderer lists of data's cull parameters.
void CullShadowCasters(const Light& light, const ShadowCullData& data, bool excludeLightmapped,
                       IndexList lists[kCullingListCount])
{
    const Transform* transform = LightTransform(light);
    const Vector3f position = transform ? transform->GetPosition() : light.GetWorldPosition();
    const Quaternionf rotation = transform ? transform->GetRotation() : Quaternionf::Identity();

    SceneCullingParameters params;
    // Working on a copy keeps the caster planes set below out of the camera's own parameters.
    if (data.sceneCullParameters != nullptr)
        params = *data.sceneCullParameters;
    CalculateLightShadowCasterCullingPlanes(data.shadowCullingPlanes, data.clipToWorld, data.cameraPosition, 1.0f,
                                            data.shadowRangeRatio, light.GetType(), position, rotation,
                                            params.cullingPlanes, params.cullingPlaneCount);
    // A directional light's casters may come from the occlusion data's
    // caster query, which the camera's cull left usable (a camera outside
    // every cell clears useOcclusionForShadows).
    const bool directional = light.GetType() == kLightDirectional;
    // This points back towards the light, opposite to the direction of travel that the plane
    // builder uses.
    if (directional)
        params.lightDirection = RotateVectorByQuat(rotation, Vector3f(0, 0, -1));
    if (directional && params.useOcclusionForShadows && data.cullResults != nullptr)
        CullShadowCastersWithOcclusion(params, lists);
    else
        CullSceneWithoutOcclusion(params, lists);

    ShadowCasterFilter filter;
    filter.cullData = &data;
    filter.excludeLightmapped = excludeLightmapped;
    // A layer has to be in both the light's and the scene cull's mask to cast.
    filter.layerMask = light.GetCullingMask() & params.cullingMask;

    Plane spotPlanes[6];
    Matrix4x4f spotFrustum;
    if (light.GetType() == kLightSpot)
    {
        Matrix4x4f projection, flip, worldToLight;
        // A near plane of 0.0001, not the 4 percent of the range that the spot shadow matrices
        // use, keeps casters close to the light in the list.
        projection.SetPerspectiveCotan(light.GetCotanHalfSpotAngle(), 0.0001f, light.GetRange());
        flip.SetScale(Vector3f(1, 1, -1));
        worldToLight.SetTRInverse(position, rotation);
        spotFrustum = projection * flip * worldToLight;
        ExtractClipPlanes(spotFrustum, spotPlanes);
    }
    const Sphere lightSphere{position, light.GetRange()};

    for (int k = 0; k < kCullingListCount; ++k)
    {
        const RendererCullData& input = params.rendererLists[k];
        IndexList& list = lists[k];
        switch (light.GetType())
        {
        case kLightDirectional:
            CompactList(list, [&](int i) { return IsShadowCasterCandidate(filter, input.nodes[i], input.bounds[i]); });
            break;
        case kLightPoint:
            CompactList(list, [&](int i) {
                return IsShadowCasterCandidate(filter, input.nodes[i], input.bounds[i]) &&
                       IntersectAABBSphere(input.bounds[i], lightSphere);
            });
            break;
        case kLightSpot:
            CompactList(list, [&](int i) {
                if (!IsShadowCasterCandidate(filter, input.nodes[i], input.bounds[i]) ||
                    !IntersectAABBFrustumFull(input.bounds[i], spotPlanes))
                    return false;
                BaseRenderer* renderer = input.nodes[i].renderer;
                // The world matrix is read next, so a pending transform change has to be applied
                // first, or the local planes would belong to an old pose.
                if (renderer->IsTransformDirty() || renderer->IsBoundsDirty())
                    renderer->UpdateTransformInfo();
                Plane localPlanes[6];
                // Planes in local space test the renderer's own box, which is tighter than the
                // world box round a turned object, so this rejects some that the first test let
                // through.
                ExtractClipPlanes(spotFrustum * renderer->GetWorldMatrix(), localPlanes);
                return IntersectAABBFrustumFull(renderer->GetLocalAABB(), localPlanes);
            });
            break;
        default:
            break;
        }
    }
}

// Appends one caster per listed renderer that has at least one part to draw. casterBounds is
// grown, not reset, and stays as passed in if no caster qualifies; an empty box makes the cascade
// fit fall back on the receivers. The node and bounds pointers are borrowed from the cull
// parameters' arrays, which must outlive the casters.
void CollectShadowCasterParts(const Light& light, const ShadowCullData& data, const IndexList lists[kCullingListCount],
                              MinMaxAABB& casterBounds, dynamic_array<ShadowCaster>& casters,
                              dynamic_array<ShadowCasterPart>& parts)
{
    if (data.sceneCullParameters == nullptr)
        return;
    const SceneCullingParameters& params = *data.sceneCullParameters;
    Shader* replacement = data.replacementShader;
    const bool hasTag = data.hasReplacementTag != 0;
    const int tagID = data.replacementTag;
    const bool directional = light.GetType() == kLightDirectional;
    for (int k = 0; k < kCullingListCount; ++k)
    {
        const RendererCullData& input = params.rendererLists[k];
        const IndexList& list = lists[k];
        for (int n = 0; n < list.size; ++n)
        {
            const int index = list.indices[n];
            const SceneNode& node = input.nodes[index];
            const AABB& bounds = input.bounds[index];
            BaseRenderer* renderer = node.renderer;
            if (renderer == nullptr)
                continue;
            // Off-screen casters are still drawn but do not widen the bounds. For other light
            // types this is false, so their bounds are never touched.
            const bool visibleToCamera = directional && IntersectAABBFrustumFull(bounds, data.cameraCullingPlanes);
            const int firstPart = int(parts.size());
            const int materialCount = renderer->GetMaterialCount();
            for (int m = 0; m < materialCount; ++m)
            {
                Material* material = renderer->GetMaterial(m).Dereference();
                if (material == nullptr)
                    continue;
                Shader* shader = material->GetShader();
                int subShader = -1;
                if (replacement == nullptr)
                {
                    if (shader == nullptr)
                        continue;
                    subShader = shader->GetActiveSubShaderIndex();
                }
                else if (hasTag)
                {
                    // With a tag the replacement's subshader is chosen by the material's own value
                    // for it. A material without the tag, or with a value that the replacement
                    // does not offer, casts nothing.
                    Pennaform::ParsedShader* parsed = shader ? shader->GetParsedForm() : nullptr;
                    const int value = parsed ? parsed->GetTag(tagID, false) : -1;
                    if (value < 0)
                        continue;
                    subShader = replacement->GetSubShaderWithTagValue(tagID, value);
                    if (subShader < 0)
                        continue;
                    shader = replacement;
                }
                else
                {
                    shader = replacement;
                    subShader = 0;
                }
                if (subShader < 0 || shader->GetShadowCasterPassToUse(subShader) == nullptr)
                    continue;
                ShadowCasterPart part;
                part.subsetIndex = renderer->GetSubsetIndex(m);
                part.subShaderIndex = subShader;
                part.shader = shader;
                part.material = material;
                parts.push_back(part);
            }
            if (int(parts.size()) == firstPart)
                continue;
            ShadowCaster caster;
            caster.node = &node;
            caster.bounds = &bounds;
            caster.firstPart = firstPart;
            // A half-open range: with 5 parts already stored, two new ones give 5 to 7.
            caster.endPart = int(parts.size());
            // Cascade 0 alone. The per-cascade culling overwrites this, except with close fit and
            // a single cascade, where it returns at once.
            caster.cascadeMask = 1;
            casters.push_back(caster);
            if (visibleToCamera)
            {
                casterBounds.Encapsulate(bounds.GetMin());
                casterBounds.Encapsulate(bounds.GetMax());
            }
        }
    }
}

// Starts from all cascades and clears a bit when a test shows that the caster cannot reach that
// slice. Stable fit compares circles across the light's direction; several cascades add caster
// planes built for each slice. It needs the fitted cascades, as it reads their spheres and split
// depths.
void CullShadowCastersPerCascade(dynamic_array<ShadowCaster>& casters, const ShadowCascade cascades[kMaxShadowCascades],
                                 int cascadeCount, const Quaternionf& lightRotation, const Vector3f& lightForward,
                                 const ShadowCullData& data, int shadowProjection, float cameraNearClip)
{
    cascadeCount = NormalizeShadowCascadeCount(cascadeCount);
    if (shadowProjection == 0 && cascadeCount == 1)
        return;
    Matrix4x4f rotation;
    QuaternionToMatrix(lightRotation, rotation);
    const Vector3f axisX = rotation.GetAxisX();
    const Vector3f axisY = rotation.GetAxisY();
    Vector3f circles[kMaxShadowCascades];
    Plane planes[kMaxShadowCascades][kMaxCullingPlanes];
    int planeCounts[kMaxShadowCascades] = {};
    for (int j = 0; j < cascadeCount; ++j)
    {
        const ShadowCascade& cascade = cascades[j];
        if (!cascade.enabled)
            continue;
        // Seen along the light a sphere is a circle: x and y hold its centre on the light's two
        // side axes, z its radius.
        if (shadowProjection == 1)
            circles[j] = Vector3f(Dot(axisX, cascade.sphereCenter), Dot(axisY, cascade.sphereCenter), cascade.sphereRadius);
        if (cascadeCount > 1)
        {
            Plane frustum[6];
            for (int i = 0; i < 6; ++i)
                frustum[i] = data.shadowCullingPlanes[i];
            // Both planes move to the slice: the far plane's distance term
            // grows with the depth it lets in, the near plane's shrinks.
            frustum[kPlaneFrustumNear].m_Distance -= cascade.splitNear - cameraNearClip;
            // With a range of 150 and a slice ending at 30 the far term drops by 120.
            frustum[kPlaneFrustumFar].m_Distance += cascade.splitFar - data.shadowRange;
            // The light's own cull has already applied the side planes, the first slice's near
            // plane and the last one's far plane. Edges between a side and an unskipped near or
            // far plane are still built.
            const bool skip[6] = {true, true, true, true, j == 0, j == cascadeCount - 1};
            CalculateShadowCasterCullingPlanes(frustum, data.clipToWorld, data.cameraPosition,
                                               cascade.splitNear / data.projectionNear,
                                               cascade.splitFar / data.projectionFar, kLightDirectional, lightForward,
                                               planes[j], planeCounts[j], skip);
        }
    }
    // Four cascades give 15. Disabled cascades are left out of both tests and keep their bit, so a
    // set bit alone does not mean that the cascade is enabled.
    const uint32_t allMask = (1u << cascadeCount) - 1u;
    for (ShadowCaster& caster : casters)
    {
        uint32_t mask = allMask;
        const AABB& bounds = *caster.bounds;
        if (shadowProjection == 1)
        {
            const float x = Dot(axisX, bounds.m_Center);
            const float y = Dot(axisY, bounds.m_Center);
            // The box counts as the sphere round it, and depth along the light is ignored because
            // a shadow travels that way. Extents (1, 2, 2) give 3; with a circle of 10 the reach
            // is 13, so offsets 12 and 6 miss (180 over 169) while 12 and 4 still touch.
            const float halfSize = Magnitude(bounds.m_Extent);
            for (int j = 0; j < cascadeCount; ++j)
            {
                if (!cascades[j].enabled)
                    continue;
                const float dx = x - circles[j].x;
                const float dy = y - circles[j].y;
                const float reach = halfSize + circles[j].z;
                if (dx * dx + dy * dy > reach * reach)
                    mask &= ~(1u << j);
            }
        }
        if (cascadeCount > 1)
        {
            for (int j = 0; j < cascadeCount; ++j)
                if (cascades[j].enabled && (mask & (1u << j)) && !IntersectAABBPlanes(bounds, planes[j], planeCounts[j]))
                    mask &= ~(1u << j);
        }
        caster.cascadeMask = mask;
    }
}

void CullShadowCastersPerCascade(dynamic_array<ShadowCaster>& casters, const ShadowCascade cascades[kMaxShadowCascades],
                                 int cascadeCount, const Quaternionf& lightRotation, const Vector3f& lightForward,
                                 const ShadowCullData& data)
{
    // The camera's current near clip is what the near plane's shift is measured from; without a
    // camera the projection's near distance takes its place.
    const float nearClip = data.camera ? data.camera->GetNear() : data.projectionNear;
    CullShadowCastersPerCascade(casters, cascades, cascadeCount, lightRotation, lightForward, data,
                                CurrentQuality().shadowProjection, nearClip);
}

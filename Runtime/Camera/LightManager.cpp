/*
 * Keeps lights in a circular intrusive list and turns it into a flat array of ActiveLight entries
 * for a camera. CullLights filters the list, tests local lights against planes, occlusion and the
 * screen, and appends entries in a fixed order: main directional, other directional, visible
 * spots, visible points, off-screen spots, off-screen points. The group counts stored beside the
 * array are what tells these groups apart, so CollectObjectLights must walk them in the same
 * order. Positions and rotations come from the lights' own caches, which culling reads but does
 * not refresh.
 */
#include "Runtime/Camera/LightManager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "Kits/Occlusion/OcclusionKit.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Rect.h"

// --- The list ---

namespace
{
// Null until CreateLightManager runs and again after DestroyLightManager. GetLightManager creates
// it on demand, while GetLightManagerPtr just reports what is there.
std::unique_ptr<LightManager> s_LightManager;
}  // namespace

LightManager::LightManager()
{
    // An empty list is a head linked to itself, so inserting before it and unlinking neighbours
    // need no null checks.
    m_Head.m_Prev = m_Head.m_Next = &m_Head;
}

LightManager::~LightManager()
{
    // Lights outlive the manager only in a teardown; leave them unlinked.
    while (m_Head.m_Next != &m_Head)
        m_Head.m_Next->RemoveFromList();
    // With null links the head counts as unlisted, so its own ListElement destructor returns at
    // once.
    m_Head.m_Prev = m_Head.m_Next = nullptr;
}

Light& LightManager::LightFromNode(ListElement& node)
{
    // The node must be the base part of a Light, never the list head. ListElement is the second
    // base of Light, so the cast may shift the address and a reinterpret_cast would not do.
    return static_cast<Light&>(node);
}

void LightManager::AddLight(Light& light)
{
    ListElement& node = light;
    // InsertBefore overwrites both links without looking at them. Unlinking first keeps the old
    // neighbours intact when the light is already listed; adding it again just moves it to the
    // tail.
    node.RemoveFromList();
    node.InsertBefore(m_Head);
}

void LightManager::RemoveLight(Light& light)
{
    // Does nothing for a light that is in no list, so removing twice is harmless.
    static_cast<ListElement&>(light).RemoveFromList();
}

std::vector<Light*> LightManager::GetLightsOfType(int type, int layer) const
{
    std::vector<Light*> out;
    // This check must come before the shift below, which is undefined for a negative count or one
    // above 31. Layer 5, for example, tests mask bit 0x20.
    if (layer < 0 || layer > 31)
        return out;
    ForEach([&](Light& light) {
        if (light.GetType() == type && (light.GetCullingMask() & (1u << layer)))
            out.push_back(&light);
    });
    return out;
}

int LightManager::GetLightCount() const
{
    int count = 0;
    // No count is stored, so this walks the whole list on every call.
    ForEach([&](Light&) { ++count; });
    return count;
}

LightManager* GetLightManagerPtr()
{
    return s_LightManager.get();
}

LightManager& GetLightManager()
{
    if (!s_LightManager)
        CreateLightManager();
    return *s_LightManager;
}

void CreateLightManager()
{
    if (!s_LightManager)
        s_LightManager = std::make_unique<LightManager>();
}

void DestroyLightManager()
{
    s_LightManager.reset();
}

// --- Culling ---

namespace
{
/// What the local-light steps need of the camera.
struct LightCullContext
{
    Vector3f viewNormal;
    float viewDistance = 0.0f;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    bool cameraShadows = false;
    const ShadowCullData* shadowData = nullptr;

    // Signed distance of p in front of the camera along the view direction. With the normal (0, 0,
    // 1) and the camera at z = -10, viewDistance is 10 and a point at z = 5 has depth 15.
    float Depth(const Vector3f& p) const { return Dot(viewNormal, p) + viewDistance; }
};

/// A local light before it is listed.
struct LocalLight
{
    Light* light;
    Sphere sphere;
    // 1 for a light reaching into the frustum, falling towards 0 as an off-screen light moves
    // away.
    float fade;
};

bool IsSpot(const Light& light)
{
    return light.GetType() == kLightSpot;
}

/// The light's local-to-world matrix without scale, from its cached
/// world-to-light matrix (a rotation and a translation).
Matrix4x4f LocalToWorldFromCache(const Light& light)
{
    // The transpose of a rotation is its inverse, hence the swapped indices below. The translation
    // cannot be copied from this matrix, where it is expressed in light space, so the cached world
    // position supplies it; both caches must describe the same transform.
    const Matrix4x4f& inverse = light.GetWorldToLightMatrix();
    Matrix4x4f matrix;
    matrix.SetIdentity();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            matrix.Get(row, column) = inverse.Get(column, row);
    const Vector3f& position = light.GetWorldPosition();
    matrix.Get(0, 3) = position.x;
    matrix.Get(1, 3) = position.y;
    matrix.Get(2, 3) = position.z;
    return matrix;
}

/// The apex and the four far corners of a spot light's pyramid.
void SpotPyramid(const Light& light, Vector3f outPoints[5])
{
    const Matrix4x4f localToWorld = LocalToWorldFromCache(light);
    const float range = light.GetRange();
    // Dividing by the cotangent multiplies by the tangent of the half angle. A range of 10 and an
    // angle of 30 degrees give 10 / 3.732 = 2.68. The square base of this half width encloses the
    // cone's round one.
    const float halfWidth = range / light.GetCotanHalfSpotAngle();
    outPoints[0] = light.GetWorldPosition();
    // The corners run around the base, so consecutive ones share an edge. CalculateLightScreenRect
    // relies on that when it builds the side triangles.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
        outPoints[i + 1] =
            localToWorld.MultiplyPoint3(Vector3f(corners[i][0] * halfWidth, corners[i][1] * halfWidth, range));
}

void FillFromLight(const Light& light, ActiveLight& out)
{
    out.light = const_cast<Light*>(&light);
    // The lightmapping setting defaults to 1 even on lights that were never baked, so it counts
    // only when the light is actually lightmapped; otherwise the mode is 0.
    out.lightmapMode = light.GetType() == kLightArea ? 2 : (light.GetActuallyLightmapped() ? light.GetLightmapping() : 0);
    out.cullingMask = light.GetCullingMask();
    out.hasCookie = light.GetCookie() != nullptr ? 1 : 0;
    out.renderMode = light.GetRenderMode();
    out.lightType = light.GetType();
    out.UpdateSelectionInputs();
}

void AddDirectionalActiveLight(const Light& light, ActiveLights& out)
{
    // The reference points into the array, so nothing else may be appended while the entry is
    // being filled.
    ActiveLight& entry = out.lights.PushBack(ActiveLight());
    FillFromLight(light, entry);
    entry.insideShadowRange = 1;
    entry.visibleOnScreen = 1;
    entry.intersectsNear = entry.intersectsFar = 0;
    // A directional light reaches everywhere: infinite bounds, a full-screen rectangle and no
    // crossing of the near or far plane.
    entry.bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), kInfinityVector3f);
    entry.screenRect[0] = entry.screenRect[1] = 0.0f;
    entry.screenRect[2] = entry.screenRect[3] = 1.0f;
    entry.offScreen = 0;
    entry.fade = 1.0f;
}

void AddLocalActiveLight(const LightCullContext& context, const LocalLight& local, const float rect[4], bool visible,
                         ActiveLights& out)
{
    const Light& light = *local.light;
    ActiveLight& entry = out.lights.PushBack(ActiveLight());
    FillFromLight(light, entry);
    entry.visibleOnScreen = visible ? 1 : 0;
    std::copy(rect, rect + 4, entry.screenRect);
    entry.fade = local.fade;
    entry.offScreen = visible ? 0 : 1;
    const Vector3f& center = local.sphere.m_Center;
    const float radius = local.sphere.m_Radius;
    const float centerDepth = context.Depth(center);
    float nearest;
    if (IsSpot(light))
    {
        // A spot's box and depth range come from its pyramid instead of its sphere, which also
        // covers the space behind and beside the cone.
        Vector3f points[5];
        SpotPyramid(light, points);
        MinMaxAABB box;
        float minDepth = context.Depth(points[0]);
        float maxDepth = minDepth;
        for (const Vector3f& p : points)
        {
            box.Encapsulate(p);
            const float depth = context.Depth(p);
            minDepth = std::min(minDepth, depth);
            maxDepth = std::max(maxDepth, depth);
        }
        entry.bounds = AABB(box);
        // The small margins report a crossing slightly early: with a near clip of 0.3 a minimum
        // depth of 0.3003 still counts, with a far clip of 1000 a maximum depth of 999 does.
        entry.intersectsNear = minDepth <= context.nearClip * 1.001f ? 1 : 0;
        entry.intersectsFar = maxDepth >= context.farClip * 0.999f ? 1 : 0;
        // Pyramid and sphere both enclose the cone, so the larger of their two minimum depths is
        // the tighter bound. A spot at depth 50 with radius 10.35, facing away from the camera,
        // gets 50 and not 39.65.
        nearest = std::max(minDepth, centerDepth - radius);
    }
    else
    {
        entry.bounds = AABB(center, Vector3f(radius, radius, radius));
        // The plane flags use a widened radius, while nearest keeps the plain one. A point light
        // of radius 10 at depth 12 counts as crossing the near plane (12 - 12.7 is below 0.3), yet
        // its nearest depth is 2.
        entry.intersectsNear = centerDepth - 1.27f * radius <= context.nearClip * 1.001f ? 1 : 0;
        entry.intersectsFar = centerDepth + 1.27f * radius >= context.farClip * 0.999f ? 1 : 0;
        nearest = centerDepth - radius;
    }
    // Hiding clears the flag and the rectangle but leaves the entry in the array. The caller
    // counts it in its group either way, so dropping it here would shift the groups that follow.
    auto hide = [&] {
        entry.visibleOnScreen = 0;
        std::fill(entry.screenRect, entry.screenRect + 4, 0.0f);
    };
    if (nearest > context.farClip)
        hide();

    const ShadowCullData& shadow = *context.shadowData;
    bool inside = false;
    // Being in shadow range takes camera shadows and a nearest depth below the range. With a
    // shadow sphere, the two spheres must also touch, compared squared to spare a root: radii 50
    // and 10 pass up to a centre distance of 60. The bounds test then runs last.
    if (nearest < shadow.shadowRange && context.cameraShadows)
    {
        inside = true;
        if (shadow.useShadowSphere)
        {
            const float reach = shadow.sphereRadius + radius;
            inside = SqrMagnitude(center - shadow.sphereCenter) <= reach * reach &&
                     IsObjectWithinShadowRange(shadow, entry.bounds);
        }
    }
    entry.insideShadowRange = inside ? 1 : 0;
    // Outside the shadow range a mode 1 light stays listed for objects but is not shown on screen.
    if (entry.lightmapMode == 1 && !inside)
        hide();
}

/// Sutherland-Hodgman against one plane: the part in front stays.
int ClipPolygon(const Vector3f* in, int count, const Plane& plane, Vector3f* out)
{
    int written = 0;
    for (int i = 0; i < count; ++i)
    {
        const Vector3f& a = in[i];
        const Vector3f& b = in[(i + 1) % count];
        const float da = plane.GetDistanceToPoint(a);
        const float db = plane.GetDistanceToPoint(b);
        if (da >= 0.0f)
            out[written++] = a;
        // The edge crosses the plane, so one distance is negative and the other is not, and the
        // divisor cannot be zero. Distances 2 and -1 put the new point 2/3 of the way from a to b.
        if ((da >= 0.0f) != (db >= 0.0f))
            out[written++] = a + (b - a) * (da / (da - db));
    }
    return written;
}

struct ScreenRange
{
    // Starts inverted, so the first point sets both ends and a range that received no point stays
    // empty, with its minimum above its maximum.
    float minX = kInfinityVector3f.x, minY = kInfinityVector3f.x;
    float maxX = -kInfinityVector3f.x, maxY = -kInfinityVector3f.x;
};

void AddPolygon(const Vector3f* polygon, int count, const Plane& nearPlane, const Matrix4x4f& worldToClip,
                ScreenRange& range)
{
    // Cutting a convex polygon with one plane adds at most one vertex, so the four-cornered faces
    // passed here yield at most five. Clipping must precede the division by w, because points
    // behind the camera would project mirrored.
    Vector3f clipped[8];
    const int kept = ClipPolygon(polygon, count, nearPlane, clipped);
    for (int i = 0; i < kept; ++i)
    {
        const Vector3f& p = clipped[i];
        const float x = worldToClip.Get(0, 0) * p.x + worldToClip.Get(0, 1) * p.y + worldToClip.Get(0, 2) * p.z +
                        worldToClip.Get(0, 3);
        const float y = worldToClip.Get(1, 0) * p.x + worldToClip.Get(1, 1) * p.y + worldToClip.Get(1, 2) * p.z +
                        worldToClip.Get(1, 3);
        const float w = worldToClip.Get(3, 0) * p.x + worldToClip.Get(3, 1) * p.y + worldToClip.Get(3, 2) * p.z +
                        worldToClip.Get(3, 3);
        // A point whose w is practically zero is placed at the screen centre instead of being
        // divided.
        float sx = 0.0f, sy = 0.0f;
        if (std::fabs(w) > 1e-7f)
        {
            sx = x / w;
            sy = y / w;
        }
        range.minX = std::min(range.minX, sx);
        range.minY = std::min(range.minY, sy);
        range.maxX = std::max(range.maxX, sx);
        range.maxY = std::max(range.maxY, sy);
    }
}
}  // namespace

bool CalculateLightScreenRect(const Light& light, const Matrix4x4f& m, float outRect[4])
{
    // The fourth row plus the third gives the plane where clip z equals -w; points in front have a
    // distance of zero or more.
    Plane nearPlane(m.Get(3, 0) + m.Get(2, 0), m.Get(3, 1) + m.Get(2, 1), m.Get(3, 2) + m.Get(2, 2),
                    m.Get(3, 3) + m.Get(2, 3));
    const float length = Magnitude(nearPlane.m_Normal);
    if (length > 0.0f)
    {
        nearPlane.m_Normal = nearPlane.m_Normal / length;
        nearPlane.m_Distance /= length;
    }
    // Moves the plane a little into the view, in proportion to its distance, so points lying
    // exactly on the near plane are cut away.
    nearPlane.m_Distance -= 0.0001f * std::fabs(nearPlane.m_Distance);

    ScreenRange range;
    if (IsSpot(light))
    {
        Vector3f points[5];
        SpotPyramid(light, points);
        // The base comes first, then four triangles from the apex. Faces are clipped one by one;
        // the outline of the cut runs along their edges, so no extra polygon is needed to close
        // it.
        AddPolygon(points + 1, 4, nearPlane, m, range);
        for (int i = 0; i < 4; ++i)
        {
            const Vector3f side[3] = {points[0], points[1 + i], points[1 + (i + 1) % 4]};
            AddPolygon(side, 3, nearPlane, m, range);
        }
    }
    else
    {
        const Vector3f& c = light.GetWorldPosition();
        const float r = light.GetRange();
        Vector3f corners[8];
        // The bits of k choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is
        // therefore (+r, -r, +r). The cube encloses the light's sphere.
        for (int k = 0; k < 8; ++k)
            corners[k] = Vector3f(c.x + ((k & 1) ? r : -r), c.y + ((k & 2) ? r : -r), c.z + ((k & 4) ? r : -r));
        // The cube's faces, each wound around its edge.
        constexpr int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& face : kFaces)
        {
            const Vector3f polygon[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
            AddPolygon(polygon, 4, nearPlane, m, range);
        }
    }
    range.minX = std::max(range.minX, -1.0f);
    range.minY = std::max(range.minY, -1.0f);
    range.maxX = std::min(range.maxX, 1.0f);
    range.maxY = std::min(range.maxY, 1.0f);
    // Maps clip space -1..1 to x, y, width and height in 0..1: a span from -0.5 to 0.5 becomes
    // position 0.25 and size 0.5. If everything was clipped away the values are not finite, so the
    // rectangle is meaningless when the result is false.
    outRect[0] = (range.minX + 1.0f) * 0.5f;
    outRect[1] = (range.minY + 1.0f) * 0.5f;
    outRect[2] = (range.maxX - range.minX) * 0.5f;
    outRect[3] = (range.maxY - range.minY) * 0.5f;
    return range.minX < range.maxX || range.minY < range.maxY;
}

namespace
{
/// How far a sphere's centre lies outside the planes: the outside distance
/// closest to zero among the planes it is behind, 0 when in front of all.
float DistanceOutsidePlanes(const Vector3f& center, const Plane* planes, int count)
{
    float closest = -kInfinityVector3f.x;
    bool outside = false;
    for (int i = 0; i < count; ++i)
    {
        // For distances of -3 and -7 the result is 3, no more than the true distance to the
        // frustum, so the caller's test leans towards keeping a light.
        const float e = planes[i].GetDistanceToPoint(center);
        if (e < 0.0f)
        {
            outside = true;
            closest = std::max(closest, e);
        }
    }
    return outside ? -closest : 0.0f;
}

/// The importance of a directional light for the main-light choice.
float MainLightImportance(const Light& light)
{
    // An importance of 0 rules the light out, because CullLights starts from 0 and asks for
    // strictly more.
    if (light.GetRenderMode() == kLightRenderNotImportant ||
        (light.GetActuallyLightmapped() && light.GetLightmapping() == 2))
        return 0.0f;
    const ColorRGBAf& c = light.GetColor();
    // Weighs the colour by brightness, then favours shadows strongly: a white light of intensity
    // 0.5 with shadows scores 8, as much as a white one without them at the maximum intensity of
    // 8.
    float importance = light.GetIntensity() * (0.3f * c.r + 0.59f * c.g + 0.11f * c.b);
    if (light.GetShadowType() != 0)
        importance *= 16.0f;
    return importance;
}
}  // namespace

void CullLights(const SceneCullingParameters& params, const ShadowCullData& shadowData, ActiveLights& out)
{
    // The output is emptied before the manager is looked up, so the early return leaves a valid
    // empty result. ClearKeepingMemory lets the next cull reuse the buffer.
    out.lights.ClearKeepingMemory();
    out.hasMainLight = 0;
    out.directionalCount = out.visibleSpotCount = out.visiblePointCount = 0;
    out.offscreenSpotCount = out.offscreenPointCount = 0;
    LightManager* manager = GetLightManagerPtr();
    if (manager == nullptr)
        return;

    LightCullContext context;
    context.viewNormal = shadowData.viewDirection;
    context.viewDistance = -Dot(context.viewNormal, shadowData.cameraPosition);
    if (shadowData.camera)
    {
        context.nearClip = shadowData.camera->GetNear();
        context.farClip = shadowData.camera->GetFar();
    }
    // A shadow range that ends before the near plane can touch nothing in view, so shadows count
    // as off.
    context.cameraShadows = shadowData.shadowRange > context.nearClip;
    context.shadowData = &shadowData;

    dynamic_array<Light*> directional(kMemTempAlloc);
    dynamic_array<LocalLight> local(kMemTempAlloc);
    manager->ForEach([&](Light& light) {
        const int type = light.GetType();
        // Area lights and lights baked in mode 2 take no part in real-time lighting here. The
        // intensity test is written as a negation so that a NaN is rejected too.
        if (type == kLightArea || (light.GetActuallyLightmapped() && light.GetLightmapping() == 2) ||
            (light.GetCullingMask() & params.cullingMask) == 0 || !(light.GetIntensity() >= 0.01f) ||
            !light.IsValidToRender())
            return;
        if (type == kLightDirectional)
            directional.PushBack(&light);
        else if (type == kLightSpot || type == kLightPoint)
        {
            // A spot's sphere must reach the rim of its flat base, which is farther from the apex
            // than the range: 10 / cos(15 degrees) = 10.35.
            const float radius = light.GetRange() * (type == kLightSpot ? light.GetInvCosHalfSpotAngle() : 1.0f);
            local.PushBack({&light, Sphere{light.GetWorldPosition(), radius}, 1.0f});
        }
        else
            LogError(kLightUnsupportedType, light.GetInstanceId());
    });

    // The frustum test keeps a sphere that reaches into the frustum, and one
    // within its own radius of it as an off-screen light that fades out.
    dynamic_array<LocalLight> visible(kMemTempAlloc);
    dynamic_array<LocalLight> offscreen(kMemTempAlloc);
    visible.Reserve(local.size());
    offscreen.Reserve(local.size());
    for (const LocalLight& candidate : local)
    {
        const float r = candidate.sphere.m_Radius;
        const float h = DistanceOutsidePlanes(candidate.sphere.m_Center, params.cullingPlanes, params.cullingPlaneCount);
        // With r = 10, h = 4 is visible, h = 15 is off-screen with fade 0.5, and h = 20 is
        // dropped. A radius of 0 fails both tests, so the division by r never sees zero.
        if (h < r)
            visible.PushBack(candidate);
        else if (h < 2.0f * r)
            offscreen.PushBack({candidate.light, candidate.sphere, 1.0f - (h - r) / r});
    }

    // A light whose sphere reaches no cell the camera can see goes.
    if (params.useOcclusionForLights && params.cullResults && params.cullResults->occlusionOutput)
    {
        // The cast relies on occlusionOutput holding an Occlusion::Visibility. Off-screen lights
        // skip this test.
        const auto& occlusion = *static_cast<const Occlusion::Visibility*>(params.cullResults->occlusionOutput);
        // Compacts in place and keeps the order; kept never runs ahead of i, so no unread element
        // is overwritten.
        size_t kept = 0;
        for (size_t i = 0; i < visible.size(); ++i)
        {
            const Vector3f& c = visible[i].sphere.m_Center;
            const float center[3] = {c.x, c.y, c.z};
            if (occlusion.IsSphereVisible(center, visible[i].sphere.m_Radius))
                visible[kept++] = visible[i];
        }
        visible.ResizeUninitialized(kept);
    }

    // Visible lights moved to the off-screen list further down leave this sum unchanged, so the
    // reservation covers all entries.
    out.lights.Reserve(offscreen.size() + visible.size() + directional.size());

    int mainIndex = -1;
    float bestImportance = 0.0f;
    for (size_t i = 0; i < directional.size(); ++i)
    {
        const float importance = MainLightImportance(*directional[i]);
        // The strict comparison keeps the earlier light in a tie.
        if (importance > bestImportance)
        {
            bestImportance = importance;
            mainIndex = int(i);
        }
    }
    if (mainIndex >= 0)
    {
        // The main light goes first, so hasMainLight means that entry 0 is it.
        AddDirectionalActiveLight(*directional[size_t(mainIndex)], out);
        out.hasMainLight = 1;
    }
    for (size_t i = 0; i < directional.size(); ++i)
        if (int(i) != mainIndex)
            AddDirectionalActiveLight(*directional[i], out);
    out.directionalCount = int32_t(out.lights.size());

    const Matrix4x4f& worldToClip = shadowData.cameraWorldToClip;
    // Two passes over the same list put spots before points without sorting.
    for (bool spots : {true, false})
        for (const LocalLight& candidate : visible)
        {
            if (IsSpot(*candidate.light) != spots)
                continue;
            float rect[4];
            if (!CalculateLightScreenRect(*candidate.light, worldToClip, rect))
            {
                // Nothing of the light is in front of the near plane or on the screen, but it may
                // still reach objects. It moves to the off-screen list with full fade, in time for
                // the loop that appends those.
                offscreen.PushBack({candidate.light, candidate.sphere, 1.0f});
                continue;
            }
            // Drops lights with a negative or hair-thin rectangle. CalculateLightScreenRect
            // returns true when one axis overlaps the screen, so a light off to the side is caught
            // here: x from 1.2 to 1.5 clamps to a width of -0.1.
            if (!(rect[2] > 1e-5f && rect[3] > 1e-5f))
                continue;
            AddLocalActiveLight(context, candidate, rect, true, out);
            ++(spots ? out.visibleSpotCount : out.visiblePointCount);
        }
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (bool spots : {true, false})
        for (const LocalLight& candidate : offscreen)
        {
            if (IsSpot(*candidate.light) != spots)
                continue;
            AddLocalActiveLight(context, candidate, none, false, out);
            ++(spots ? out.offscreenSpotCount : out.offscreenPointCount);
        }
}

// --- Per-object lists ---

namespace
{
bool PassesLightmapTest(const ActiveLight& light, bool lightmapped, bool dualLightmaps)
{
    // A lightmapped object skips mode 1 lights unless dual lightmaps are in use; an object without
    // a lightmap takes them.
    return !(lightmapped && light.lightmapMode == 1 && !dualLightmaps);
}

bool PassesLocalTests(const ActiveLight& light, uint32_t layerMask, bool lightmapped, bool dualLightmaps,
                      const AABB& worldBounds)
{
    // These cheap tests come before the spot and point tests, which need matrix products or
    // transforms.
    return PassesLightmapTest(light, lightmapped, dualLightmaps) && (light.cullingMask & layerMask) != 0 &&
           IntersectAABBAABB(light.bounds, worldBounds);
}

bool SpotTouches(const Light& light, const AABB& localBounds, const Matrix4x4f& objectToWorld)
{
    const float range = light.GetRange();
    Matrix4x4f projection;
    // The near distance must stay above zero for a perspective matrix. It is 0.0001 up to a range
    // of 10 and grows with the range beyond that, to 0.001 at 100.
    projection.SetPerspectiveCotan(light.GetCotanHalfSpotAngle(), std::max(0.0001f, range * 0.00001f), range);
    Matrix4x4f flip;
    // The light shines along its local +z axis, while the projection looks down -z.
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    // Read from right to left, this goes from object space to world, light and clip space. The
    // planes taken from it are therefore in object space, and the local box can be tested without
    // being transformed.
    const Matrix4x4f objectToLightClip = projection * flip * light.GetWorldToLightMatrix() * objectToWorld;
    Plane planes[6];
    FrustumPlanesFromMatrix(objectToLightClip, planes);
    return IntersectAABBFrustumFull(localBounds, planes);
}

bool PointTouches(const Light& light, const AABB& localBounds, const Matrix4x4f& objectToWorld, float inverseScale)
{
    const Vector3f t(objectToWorld.Get(0, 3), objectToWorld.Get(1, 3), objectToWorld.Get(2, 3));
    const Vector3f d = light.GetWorldPosition() - t;
    // Rᵀ d: the columns of the rotation-and-scale part dotted with d.
    const Vector3f local(Dot(objectToWorld.GetAxisX(), d), Dot(objectToWorld.GetAxisY(), d),
                         Dot(objectToWorld.GetAxisZ(), d));
    // Each axis has the length of the scale, so the dot products carry the scale twice. At scale 2
    // a local offset of 1 gives 4, and 4 * 0.25 restores 1, while a range of 10 becomes 5. This
    // holds for uniform scale, with inverseScale its reciprocal.
    const Sphere sphere{local * (inverseScale * inverseScale), light.GetRange() * inverseScale};
    return IntersectAABBSphere(localBounds, sphere);
}
}  // namespace

void CollectObjectLights(const ActiveLights& lights, uint32_t layerMask, bool lightmapped, bool dualLightmaps,
                         const AABB& worldBounds, const AABB& localBounds, const Matrix4x4f& objectToWorld,
                         float inverseScale, dynamic_array<int32_t>& outLights)
{
    // Results are indices into this array, valid until the next cull. They are appended in
    // ascending order to whatever outLights already holds.
    const ActiveLight* entries = lights.lights.data();
    int index = 0;
    for (const int end = lights.directionalCount; index < end; ++index)
        if (PassesLightmapTest(entries[index], lightmapped, dualLightmaps) && (entries[index].cullingMask & layerMask))
            outLights.PushBack(index);
    const int groups[4] = {lights.visibleSpotCount, lights.visiblePointCount, lights.offscreenSpotCount,
                           lights.offscreenPointCount};
    for (int group = 0; group < 4; ++group)
    {
        const bool spot = group == 0 || group == 2;
        // index carries on from group to group and advances past rejected entries too. With 2
        // directional lights and 3 visible spots, spots occupy 2 to 4 and points start at 5.
        // Entries hidden on screen are tested like the others.
        for (const int end = index + groups[group]; index < end; ++index)
        {
            const ActiveLight& entry = entries[index];
            if (!PassesLocalTests(entry, layerMask, lightmapped, dualLightmaps, worldBounds))
                continue;
            const bool touches = spot ? SpotTouches(*entry.light, localBounds, objectToWorld)
                                      : PointTouches(*entry.light, localBounds, objectToWorld, inverseScale);
            if (touches)
                outLights.PushBack(index);
        }
    }
}

// --- Scissor ---

void SetLightScissorRect(const float rect[4], const float viewport[4], bool viewportRelative, GfxDevice& device)
{
    // Scales the 0..1 rectangle to pixels: x = 0.25 in a viewport 800 wide gives 200. The
    // viewport's own offset is added below unless the caller wants relative coordinates.
    Rectf pixels(rect[0] * viewport[2], rect[1] * viewport[3], rect[2] * viewport[2], rect[3] * viewport[3]);
    if (!viewportRelative)
    {
        pixels.x += viewport[0];
        pixels.y += viewport[1];
    }
    // Rounding comes before the flip, which works on whole pixels.
    PixelRect rounded = RoundRectToInt(pixels);
    FlipRectForDevice(device, rounded);
    device.SetScissorRect(rounded.x, rounded.y, rounded.width, rounded.height);
}

void SetScissorRectOrDisable(int enable, const int rect[4], GfxDevice& device)
{
    // Any value other than 1 turns the scissor off, and rect is then not read.
    if (enable == 1)
        device.SetScissorRect(rect[0], rect[1], rect[2], rect[3]);
    else
        device.DisableScissor();
}

/*
 * Checks which renderers cast shadows for a light and which cascades they reach. The tests follow
 * the stages of the work: the volume planes built from the camera's shadow range and the light,
 * the filter for one renderer, the culling that writes visible indices, the collection of casters
 * and their material parts from those indices, and the cascade mask of each caster. They share one
 * synthetic camera whose shadow range is shorter than its far plane. The fixture owns the node and
 * bounds arrays that the culling parameters point into, so a list has to be set up before it is
 * culled or collected.
 */
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Math/Intersection.h"
#include "Tests/Runtime/Camera/LampSupport.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

namespace
{
Matrix4x4f FromGlm(const glm::mat4& m)
{
    Matrix4x4f out;
    for (int i = 0; i < 16; ++i)
        out[i] = glm::value_ptr(m)[i];
    return out;
}

// A camera at the origin looking down -z: 60 degrees, square, near 0.3,
// far 100, shadow range 40. clipToWorld spans the whole projection, the
// shadow planes stop at the range (as the camera's shadow cull data does).
ShadowCullData LookingDownMinusZ(float shadowRange = 40.0f)
{
    // The eye is at (0, 1, 0), so objects placed at y = 1 lie on the view axis and their distance
    // from the eye is simply -z.
    ShadowCullData data;
    const glm::mat4 view = glm::lookAt(glm::vec3(0, 1, 0), glm::vec3(0, 1, -1), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1.0f, 0.3f, 100.0f);
    data.clipToWorld = FromGlm(glm::inverse(projection * view));
    // Two sets of planes from the same view: the camera's run to the far plane at 100, the shadow
    // ones end at the shadow range. They differ in the far plane alone.
    ExtractClipPlanes(FromGlm(projection * view), data.cameraCullingPlanes);
    ExtractClipPlanes(FromGlm(glm::perspective(glm::radians(60.0f), 1.0f, 0.3f, shadowRange) * view),
                      data.shadowCullingPlanes);
    data.cameraPosition = Vector3f(0, 1, 0);
    data.viewDirection = Vector3f(0, 0, -1);
    data.projectionNear = 0.3f;
    data.projectionFar = 100.0f;
    data.shadowRange = shadowRange;
    // With the default range this is 40 / 100 = 0.4, the fraction of the way from the eye to the
    // far plane where shadows end.
    data.shadowRangeRatio = shadowRange / 100.0f;
    data.farPlaneBaseDistance = 0.0f;  // the far plane moved through the eye (z = 0)
    return data;
}

// Corners of the visible part of the shadow range, which every caster
// volume must hold.
std::vector<Vector3f> ShadowRangeCorners(const ShadowCullData& data)
{
    // The three low bits of i choose the sign of x, y and z in clip space, which covers all eight
    // corners. Near corners are used as they are. Far corners are pulled toward the eye by the
    // range ratio, so a corner at depth 100 ends up at depth 40.
    std::vector<Vector3f> corners;
    for (int i = 0; i < 8; ++i)
    {
        const glm::vec4 clip(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f, 1.0f);
        glm::vec4 p = glm::make_mat4(data.clipToWorld.GetPtr()) * clip;
        // Unprojecting leaves a homogeneous point, which has to be divided by w before it is a
        // world position.
        p /= p.w;
        Vector3f world(p.x, p.y, p.z);
        if (clip.z > 0)
            world = data.cameraPosition + (world - data.cameraPosition) * data.shadowRangeRatio;
        corners.push_back(world);
    }
    return corners;
}
}  // namespace

TEST(ShadowCasterPlanesTest, TheVolumeFacesTheLightAndHoldsTheVisibleRange)
{
    const ShadowCullData data = LookingDownMinusZ();
    // Just inside or outside the right plane (x = -z tan 30 at the eye's
    // height): moved 0.005 across it along its normal.
    const Plane& right = data.shadowCullingPlanes[kPlaneFrustumRight];
    const Plane& top = data.shadowCullingPlanes[kPlaneFrustumTop];
    // Plane normals point into the volume, so distances are positive inside. Subtracting the
    // normal times the distance drops the point exactly onto the plane, and adding or removing
    // 0.005 then puts it just inside or just outside. The start value is 10 * tan 30 = 5.7735.
    const Vector3f onRight = Vector3f(5.7735f, 1, -10) - right.m_Normal * right.GetDistanceToPoint(Vector3f(5.7735f, 1, -10));
    struct Case
    {
        const char* name;
        int type;
        Vector3f light;
        int planes;
        // Index of the frustum plane expected to pass through the light.
        int movedPlane;  // -1: none moved onto the light
    };
    const Case cases[] = {
        // Only the far plane faces a light shining along the view; its four
        // edges with the sides close the volume.
        {"directional along the view", kLightDirectional, Vector3f(0, 0, -1), 5, -1},
        {"point inside", kLightPoint, Vector3f(0, 1, -10), 6, -1},
        {"point just inside the right plane", kLightPoint, onRight + right.m_Normal * 0.005f, 6, -1},
        {"point just outside the right plane", kLightPoint, onRight - right.m_Normal * 0.005f, 6, kPlaneFrustumRight},
        // Outside the right plane: it stops facing, and its edges with
        // bottom, top, near and far join the five facing planes.
        {"point beyond the right plane", kLightPoint, Vector3f(20, 1, -10), 9, -1},
    };
    for (const Case& c : cases)
    {
        Plane planes[kMaxCullingPlanes];
        int count = 0;
        CalculateShadowCasterCullingPlanes(data.shadowCullingPlanes, data.clipToWorld, data.cameraPosition, 1.0f,
                                           data.shadowRangeRatio, c.type, c.light, planes, count);
        EXPECT_EQ(count, c.planes) << c.name;
        // Each corner has to be inside each plane. A plane that cuts into the visible range would
        // drop casters whose shadows can be seen.
        for (const Vector3f& corner : ShadowRangeCorners(data))
            for (int i = 0; i < count; ++i)
                EXPECT_GE(planes[i].GetDistanceToPoint(corner), -1e-3f) << c.name << ", plane " << i;
        // For a directional light the vector is a direction, not a position, so there is no point
        // to test.
        if (c.type != kLightDirectional)
        {
            for (int i = 0; i < count; ++i)
                EXPECT_GE(planes[i].GetDistanceToPoint(c.light), -1e-4f) << c.name << ": the light is inside";
        }
        if (c.movedPlane >= 0)
        {
            EXPECT_NEAR(planes[c.movedPlane].GetDistanceToPoint(c.light), 0.0f, 1e-5f) << c.name;
        }
    }

    // A light just outside the top plane as well as beyond the right one:
    // the top plane is moved onto it and no longer makes edges, so the
    // right-top edge goes.
    const Vector3f beyond(20, 1, -10);
    const Vector3f nearTop = beyond - top.m_Normal * (top.GetDistanceToPoint(beyond) + 0.005f);
    // Confirms that moving the light near the top plane has left it clearly beyond the right one,
    // not in the narrow band where that plane would be moved too.
    ASSERT_LT(right.GetDistanceToPoint(nearTop), -0.01f);
    Plane planes[kMaxCullingPlanes];
    int count = 0;
    CalculateShadowCasterCullingPlanes(data.shadowCullingPlanes, data.clipToWorld, data.cameraPosition, 1.0f,
                                       data.shadowRangeRatio, kLightPoint, nearTop, planes, count);
    // Left, bottom, near and far face the light and the moved top plane makes five. The right
    // plane adds its edges with bottom, near and far for three more, one fewer than the nine
    // above.
    EXPECT_EQ(count, 8);

    // A directional light from above and behind: a box between the light and
    // the visible ground casts into it and is kept; one behind the light's
    // view of the range is not.
    const Vector3f down = Normalize(Vector3f(0, -1, -0.5f));
    count = 0;
    CalculateShadowCasterCullingPlanes(data.shadowCullingPlanes, data.clipToWorld, data.cameraPosition, 1.0f,
                                       data.shadowRangeRatio, kLightDirectional, down, planes, count);
    // From (0, 30, 5) the light falls 1 in y for each 0.5 in -z, so it reaches y = 1 at z = -9.5,
    // inside the range.
    EXPECT_TRUE(IntersectAABBPlanes(AABB(Vector3f(0, 30, 5), Vector3f(1, 1, 1)), planes, count))
        << "above the camera, up the light";
    // Followed back toward the light, this box is still past z = -40 when it rises above the view,
    // so no light on its way to the range passes through it.
    EXPECT_FALSE(IntersectAABBPlanes(AABB(Vector3f(0, -30, -90), Vector3f(1, 1, 1)), planes, count))
        << "below the ground, down the light from the range";
    // The light has no x component, and the range reaches only 40 * tan 30 = 23.1 to the side, far
    // short of 60.
    EXPECT_FALSE(IntersectAABBPlanes(AABB(Vector3f(60, 1, -10), Vector3f(1, 1, 1)), planes, count))
        << "off to the side";
}

// Supplies the managers, the camera data and one list of dynamic renderers. Names are recorded per
// renderer so that a result list of indices can be compared as readable strings.
class ShadowCasterTest : public RenderLoopTest
{
protected:
    void InitializeMoreClasses() override
    {
        RenderLoopTest::InitializeMoreClasses();
        GetLightClassBinding().initialize();
    }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        if (HasFatalFailure())
            return;
        SetManagerByIndex(kRenderSettingsSlot, New<RenderSettings>());
        m_Quality = New<QualitySettings>();
        SetManagerByIndex(kQualitySettingsSlot, m_Quality);
        m_Data = LookingDownMinusZ();
        // Only a pointer is stored, so lists that SetDynamicList puts into the parameters later
        // are seen through the cull data without setting it again.
        m_Data.sceneCullParameters = &m_Params;
        m_Params.cullingMask = ~0u;
    }
    Light* MakeLight(int type, Vector3f position)
    {
        return MakeTestLamp(type, position);
    }
    /// One dynamic list of the renderers, in order.
    void SetDynamicList(const std::vector<JournalRenderer*>& renderers, const std::vector<int>& layers = {})
    {
        // Nodes and bounds run in parallel: entry i of both belongs to renderer i. Layers that are
        // not given default to 0.
        m_Nodes.clear();
        m_Bounds.clear();
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            SceneNode node;
            node.renderer = renderers[i];
            node.layer = i < layers.size() ? layers[i] : 0;
            m_Nodes.push_back(node);
            // The box is copied here, so a renderer moved afterwards keeps its old bounds until
            // the list is set again.
            m_Bounds.push_back(renderers[i]->GetCachedWorldAABB());
        }
        // The parameters hold raw pointers into the two vectors. They are taken after the last
        // push_back, since growing a vector can move its storage.
        m_Params.rendererLists[kDynamicRenderers] = {m_Bounds.data(), m_Nodes.data(), int32_t(m_Nodes.size())};
        // The result list needs room for the worst case, where each node is visible. The other
        // lists get no room because they hold no nodes.
        for (int k = 0; k < kCullingListCount; ++k)
            m_Results.ReserveIndexList(k, k == kDynamicRenderers ? int(m_Nodes.size()) : 0);
    }
    std::vector<std::string> Kept() const
    {
        std::vector<std::string> names;
        // The list holds positions in the node array, in the order culling wrote them, so
        // comparing names checks the order as well.
        const IndexList& list = m_Results.visibleIndices[kDynamicRenderers];
        // The at() lookup throws for a renderer that was not made through Named, which would mean
        // a wrong index or a bad setup.
        for (int i = 0; i < list.size; ++i)
            names.push_back(m_Names.at(m_Nodes[size_t(list[i])].renderer));
        return names;
    }
    JournalRenderer& Named(const std::string& name, const std::vector<Material*>& materials, Vector3f position)
    {
        JournalRenderer& renderer = Journaled(name, materials, position);
        m_Names[&renderer] = name;
        return renderer;
    }
    // The second pass is what makes a material a shadow caster. A shader with ForwardBase alone
    // gives no caster parts.
    Shader* CasterShader() { return PassShader("Caster", {"ForwardBase", "ShadowCaster"}); }

    QualitySettings* m_Quality = nullptr;
    ShadowCullData m_Data;
    SceneCullingParameters m_Params;
    CullResults m_Results;
    std::vector<SceneNode> m_Nodes;
    std::vector<AABB> m_Bounds;
    std::map<const BaseRenderer*, std::string> m_Names;
};

TEST_F(ShadowCasterTest, CandidatesCastShadowsAndPassTheLayerAndDistanceFilters)
{
    Material* material = NewMaterial(CasterShader());
    JournalRenderer& renderer = Named("r", {material}, Vector3f(0, 1, -8));
    ShadowCasterFilter filter;
    // The filter reads the data through this pointer, so the layer distances changed further down
    // take effect without rebuilding it.
    filter.cullData = &m_Data;
    SceneNode node;
    node.renderer = &renderer;
    node.layer = 3;
    const AABB& bounds = renderer.GetCachedWorldAABB();

    EXPECT_TRUE(IsShadowCasterCandidate(filter, node, bounds));
    renderer.SetCastShadows(false);
    EXPECT_FALSE(IsShadowCasterCandidate(filter, node, bounds)) << "casting off";
    renderer.SetCastShadows(true);

    renderer.SetLightmapIndex(2);
    EXPECT_TRUE(IsShadowCasterCandidate(filter, node, bounds)) << "lightmapped, not excluded";
    filter.excludeLightmapped = true;
    EXPECT_FALSE(IsShadowCasterCandidate(filter, node, bounds)) << "lightmapped and excluded";
    renderer.SetLightmapIndex(kNoLightmapIndex);
    EXPECT_TRUE(IsShadowCasterCandidate(filter, node, bounds)) << "no lightmap index";

    // Clears bit 3, the layer of the node, and leaves the others set.
    filter.layerMask = ~(1u << 3);
    EXPECT_FALSE(IsShadowCasterCandidate(filter, node, bounds)) << "layer masked";
    filter.layerMask = ~0u;

    // Spherical distance 5 on the layer: the centre is 7 from the camera.
    m_Data.layerCullDistances[3] = 5.0f;
    m_Data.layerCullSpherical = 1;
    EXPECT_FALSE(IsShadowCasterCandidate(filter, node, bounds)) << "beyond 5";
    renderer.SetPosition(Vector3f(0, 1, -4.5f));
    // The eye is at the same height as the renderer, so z = -4.5 is 4.5 away, below the limit of
    // 5.
    EXPECT_TRUE(IsShadowCasterCandidate(filter, node, renderer.GetCachedWorldAABB())) << "within 5";
    // Planar: the far plane pulled to 5 beyond the eye; a box reaching over
    // it is kept, one wholly past it is not.
    m_Data.layerCullSpherical = 0;
    renderer.SetPosition(Vector3f(0, 1, -5.3f));
    // The box reaches half a unit each way. At -5.3 it spans depths 4.8 to 5.8 and still crosses
    // 5; at -6 it starts at 5.5 and is wholly past.
    EXPECT_TRUE(IsShadowCasterCandidate(filter, node, renderer.GetCachedWorldAABB()));
    renderer.SetPosition(Vector3f(0, 1, -6.0f));
    EXPECT_FALSE(IsShadowCasterCandidate(filter, node, renderer.GetCachedWorldAABB()));
}

TEST_F(ShadowCasterTest, CullingKeepsTheCandidatesInTheLightsVolumeInOrder)
{
    Material* material = NewMaterial(CasterShader());
    JournalRenderer& a = Named("a", {material}, Vector3f(0, 1, -5));
    JournalRenderer& off = Named("off", {material}, Vector3f(1, 1, -6));
    off.SetCastShadows(false);
    JournalRenderer& b = Named("b", {material}, Vector3f(-1, 1, -7));
    JournalRenderer& behind = Named("behind", {material}, Vector3f(0, 1, 30));
    JournalRenderer& masked = Named("masked", {material}, Vector3f(0, 1, -8));
    // Each extra entry fails for its own reason: "off" does not cast, "behind" lies behind the
    // camera, and "masked" is on layer 5, which the sun's mask leaves out.
    SetDynamicList({&a, &off, &b, &behind, &masked}, {0, 0, 0, 0, 5});

    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0));
    sun->GetGameObject()->GetTransform()->SetRotation(Quaternionf(0.7071068f, 0, 0, 0.7071068f));  // z axis to -y: straight down
    sun->SetCullingMask(~(1u << 5));
    CullShadowCasters(*sun, m_Data, false, m_Results.visibleIndices);
    EXPECT_EQ(Kept(), (std::vector<std::string>{"a", "b"}));

    // A point light keeps what its sphere reaches.
    Light* lamp = MakeLight(kLightPoint, Vector3f(0, 1, -5));
    // The range just misses "b": the nearest point of its box is 0.5 across and 1.5 along z from
    // the lamp, about 1.58 away. The box of "masked" begins 2.5 away.
    lamp->SetRange(1.5f);
    // No layers are passed this time, so "masked" is on layer 0 and only its distance can drop it.
    SetDynamicList({&a, &off, &b, &behind, &masked});
    CullShadowCasters(*lamp, m_Data, false, m_Results.visibleIndices);
    EXPECT_EQ(Kept(), (std::vector<std::string>{"a"}));
}

TEST_F(ShadowCasterTest, PartsComeFromMaterialsWithACasterPassAndOnlyVisibleCastersGrowTheBounds)
{
    Material* caster = NewMaterial(CasterShader());
    Material* plain = NewMaterial(PassShader("Plain", {"ForwardBase"}));
    // The same caster material fills slots 1 and 3, around a slot with no caster pass and an empty
    // one. This shows that a part is made for each slot that casts, not for each distinct
    // material.
    JournalRenderer& both = Named("both", {plain, caster, nullptr, caster}, Vector3f(0, 1, -5));
    JournalRenderer& none = Named("none", {plain, nullptr}, Vector3f(50, 1, -5));
    JournalRenderer& hidden = Named("hidden", {caster}, Vector3f(0, 30, 5));
    SetDynamicList({&both, &none, &hidden});
    // The visible indices are written by hand, without running the culling, so that "none" and
    // "hidden" are sure to reach the collecting step.
    IndexList& list = m_Results.visibleIndices[kDynamicRenderers];
    for (int i = 0; i < 3; ++i)
        list[i] = i;
    list.size = 3;

    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0));
    MinMaxAABB bounds;
    dynamic_array<ShadowCaster> casters(kMemTempAlloc);
    dynamic_array<ShadowCasterPart> parts(kMemTempAlloc);
    CollectShadowCasterParts(*sun, m_Data, m_Results.visibleIndices, bounds, casters, parts);
    ASSERT_EQ(casters.size(), 2u);
    EXPECT_EQ(casters[0].node->renderer, &both);
    // Parts of all casters share one array, and each caster owns the half-open range from
    // firstPart to endPart. "both" has parts 0 and 1, so "hidden" starts at 2.
    EXPECT_EQ(casters[0].firstPart, 0);
    EXPECT_EQ(casters[0].endPart, 2);
    // Casters start out in the first cascade only; the per-cascade culling sets the real mask
    // later.
    EXPECT_EQ(casters[0].cascadeMask, 1u);
    EXPECT_EQ(casters[1].node->renderer, &hidden);
    EXPECT_EQ(casters[1].firstPart, 2);
    EXPECT_EQ(casters[1].endPart, 3);
    ASSERT_EQ(parts.size(), 3u);
    // The subset index is the material's slot on the renderer, so skipped slots leave gaps: 1 and
    // 3, not 0 and 1.
    EXPECT_EQ(parts[0].subsetIndex, 1);
    EXPECT_EQ(parts[1].subsetIndex, 3);
    EXPECT_EQ(parts[0].material, caster);
    EXPECT_EQ(parts[0].subShaderIndex, 0);
    // Only "both" is in the camera's view: "hidden" casts but is not seen,
    // "none" has no parts.
    EXPECT_EQ(bounds.m_Min, Vector3f(-0.5f, 0.5f, -5.5f));
    EXPECT_EQ(bounds.m_Max, Vector3f(0.5f, 1.5f, -4.5f));

    // Other lights never grow the bounds.
    Light* lamp = MakeLight(kLightSpot, Vector3f(0, 10, 0));
    MinMaxAABB spotBounds;
    casters.clear();
    parts.clear();
    CollectShadowCasterParts(*lamp, m_Data, m_Results.visibleIndices, spotBounds, casters, parts);
    EXPECT_EQ(casters.size(), 2u);
    // Both renderers still cast for the spot light, so the bounds stay empty because of the
    // light's type and not for lack of casters.
    EXPECT_TRUE(spotBounds.IsEmpty());
}

TEST_F(ShadowCasterTest, CascadeMasksFollowTheSlicesEachCasterCanShadow)
{
    const Quaternionf down(0.7071068f, 0, 0, 0.7071068f);
    // The light shines straight down, so a box shadows only what lies below it and its depth along
    // z alone decides which slices it reaches.
    const Vector3f forward = RotateVectorByQuat(down, Vector3f(0, 0, 1));
    ASSERT_NEAR(forward.y, -1.0f, 1e-5f);

    struct Box
    {
        float z;
        float halfDepth;
        // Bit j stands for cascade j. With two cascades the split is at 0.3 + 39.7 / 3 = 13.5,
        // inside the third box's depths of 12.33 to 14.33, so that box gets both bits.
        uint32_t mask2;
        // The four slices meet at about 2.9, 8.2 and 18.8, so each box falls wholly inside one of
        // them and has a single bit.
        uint32_t mask4;
    };
    // Splits at 40 · (1/3) for two cascades and 40 · (1/15, 3/15, 7/15) for
    // four (distances from the eye along -z).
    const Box boxes[] = {
        {-2.0f, 0.3f, 0b01, 0b0001},  {-6.0f, 0.3f, 0b01, 0b0010}, {-13.33f, 1.0f, 0b11, 0b0100},
        {-16.0f, 0.3f, 0b10, 0b0100}, {-30.0f, 0.3f, 0b10, 0b1000},
    };
    // The casters below keep pointers to these boxes, so the vector is filled completely first and
    // not changed afterwards.
    std::vector<AABB> bounds;
    for (const Box& box : boxes)
        bounds.emplace_back(Vector3f(0, 0.5f, box.z), Vector3f(0.5f, 0.5f, box.halfDepth));

    for (int count : {1, 2, 4})
    {
        float distances[5];
        float fractions[5];
        CalculateCascadeSplits(0.3f, 40.0f, count, distances, fractions);
        ShadowCascade cascades[4];
        for (int j = 0; j < count; ++j)
        {
            // Just the enabled flag and the slice ends are set. No fit is run, so the masks have
            // to follow from the depths.
            cascades[j].enabled = 1;
            cascades[j].splitNear = distances[j];
            // The far end of one cascade is the near end of the next, which leaves no gap that a
            // caster could fall into.
            cascades[j].splitFar = distances[j + 1];
        }
        dynamic_array<ShadowCaster> casters(kMemTempAlloc);
        for (const AABB& box : bounds)
        {
            ShadowCaster caster;
            caster.bounds = &box;
            casters.push_back(caster);
        }
        CullShadowCastersPerCascade(casters, cascades, count, down, forward, m_Data, 0, 0.3f);
        for (size_t i = 0; i < casters.size(); ++i)
        {
            // With a single cascade each box belongs to it, so the mask is 1 wherever the box
            // lies.
            const uint32_t expected = count == 1 ? 1u : count == 2 ? boxes[i].mask2 : boxes[i].mask4;
            EXPECT_EQ(casters[i].cascadeMask, expected) << count << " cascades, box at z " << boxes[i].z;
        }
    }
}

// Camera culling: the node visibility rules as tables, the camera's layer
// distances, the frustum, "OnPreCull" and "OnWillRenderObject".
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "Runtime/Math/Intersection.h"

#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Camera/CullingTestSupport.h"

namespace
{
/// Parameters that keep everything: no planes, every layer, no distances.
SceneCullingParameters OpenParameters()
{
    // Each test starts from these and narrows the one field it is about, so that no other rule can
    // hide a node.
    SceneCullingParameters params;
    params.cullingMask = 0xFFFFFFFFu;
    params.layerCullMode = kLayerCullNone;
    return params;
}

/// A stand-in renderer pointer for nodes whose renderer is never touched.
BaseRenderer* SomeRenderer()
{
    // The address belongs to no object. It serves where the code asks only whether the pointer is
    // null, and reading through it would crash.
    return reinterpret_cast<BaseRenderer*>(uintptr_t(0x1000));
}
}  // namespace

TEST(IsNodeVisible, LayersRenderersAndRemovals)
{
    struct Case
    {
        const char* what;
        int layer;
        uint32_t mask;
        bool renderer;
        bool pending;
        bool visible;
    };
    // Layer 31 uses the top bit, so the mask has to be treated as unsigned. Layer 32 has no bit in
    // a 32-bit mask and stays hidden even when all bits are set; a shift by 32 would be undefined.
    const Case cases[] = {
        {"layer 31 with bit 31", 31, 0x80000000u, true, false, true},
        {"layer 31 without bit 31", 31, 0x7FFFFFFFu, true, false, false},
        {"layer 0 with bit 0", 0, 0x1u, true, false, true},
        {"layer 32 never", 32, 0xFFFFFFFFu, true, false, false},
        {"null renderer", 0, 0xFFFFFFFFu, false, false, false},
        {"pending removal", 0, 0xFFFFFFFFu, true, true, false},
    };
    for (const Case& c : cases)
    {
        SceneCullingParameters params = OpenParameters();
        params.cullingMask = c.mask;
        SceneNode node;
        node.layer = c.layer;
        node.renderer = c.renderer ? SomeRenderer() : nullptr;
        node.pendingRemoval = c.pending;
        // An empty box will do here, since the parameters have neither planes nor layer distances
        // to hold against it.
        EXPECT_EQ(IsNodeVisible(node, AABB(), params), c.visible) << c.what;
    }
}

TEST(IsNodeVisible, LODMasks)
{
    struct Case
    {
        uint32_t levelBits;
        uint8_t groupMask;
        bool visible;
    };
    // A node is seen when its level bits and its group's mask share a bit: 010 and 110 share 010,
    // while 010 and 001 share none. A node with no level bits is seen even though its group's mask
    // is empty.
    const Case cases[] = {
        {0b010, 0b010, true},  {0b010, 0b110, true}, {0b010, 0b001, false},
        {0b010, 0b000, false}, {0b000, 0b000, true},  // not LOD-controlled
    };
    for (const Case& c : cases)
    {
        SceneCullingParameters params = OpenParameters();
        // Only the entry of group 2, which the node names, carries the mask. Reading another
        // group's entry would give 0 and hide the nodes that should be seen.
        const uint8_t masks[3] = {0, 0, c.groupMask};
        params.lodMasks = masks;
        params.lodGroupCount = 3;
        SceneNode node;
        node.renderer = SomeRenderer();
        node.lodGroupIndex = 2;
        node.lodLevelBits = c.levelBits;
        EXPECT_EQ(IsNodeVisible(node, AABB(), params), c.visible) << c.levelBits << " " << int(c.groupMask);
    }
    // A group index without a mask is never seen.
    SceneCullingParameters params = OpenParameters();
    SceneNode node;
    node.renderer = SomeRenderer();
    node.lodGroupIndex = 5;
    node.lodLevelBits = 1;
    EXPECT_FALSE(IsNodeVisible(node, AABB(), params));
}

TEST(IsNodeVisible, SphericalLayerDistances)
{
    struct Case
    {
        float distance;
        float z;
        bool visible;
    };
    // The distance is measured to the centre, and the limit itself is still inside. The box at
    // 10.5 has an extent of 1 and so reaches in to 9.5, yet it is hidden at a limit of 10.
    const Case cases[] = {
        {0.0f, 5000.0f, true},  // 0: not distance-culled
        {10.0f, 9.5f, true},    {10.0f, 10.0f, true}, {10.0f, 10.5f, false},
    };
    for (const Case& c : cases)
    {
        SceneCullingParameters params = OpenParameters();
        params.layerCullMode = kLayerCullSpherical;
        params.layerCullDistances[4] = c.distance;
        params.position = Vector3f(0.0f, 0.0f, 0.0f);
        SceneNode node;
        node.renderer = SomeRenderer();
        node.layer = 4;
        EXPECT_EQ(IsNodeVisible(node, AABB(Vector3f(0.0f, 0.0f, c.z), Vector3f(1.0f, 1.0f, 1.0f)), params), c.visible)
            << c.distance << " " << c.z;
    }
}

TEST_F(CullingTest, PlanarLayerDistancesZeroMeansTheFarPlane)
{
    Camera* camera = MakeCamera("camera");
    float distances[32] = {};
    // Only layer 8 has a distance of its own. Layer 0 keeps the zero, so "mid0" is seen at 600
    // while "mid8" is already gone at 60.
    distances[8] = 50.0f;
    camera->SetLayerCullDistances(distances);
    struct Case
    {
        const char* name;
        int layer;
        float z;
        bool visible;
    };
    const Case cases[] = {
        {"near0", 0, 40.0f, true},  {"mid0", 0, 600.0f, true},  {"far0", 0, 1002.0f, false},
        {"near8", 8, 40.0f, true},  {"mid8", 8, 60.0f, false},
    };
    // Filled in the order in which the renderers are made, and compared as a list, so the visible
    // nodes have to keep that order too.
    std::vector<std::string> expected;
    for (const Case& c : cases)
    {
        MakeRenderer(c.name, Vector3f(0.0f, 0.0f, c.z), c.layer);
        if (c.visible)
            expected.push_back(c.name);
    }
    CullResults results;
    camera->Cull(results);
    EXPECT_EQ(results.sceneCullParameters.layerCullMode, kLayerCullPlanar);
    EXPECT_EQ(VisibleNames(results), expected);

    // Spherical: the distances as they are, 0 not culled at all.
    camera->SetLayerCullSpherical(true);
    CullResults spherical;
    camera->Cull(spherical);
    EXPECT_EQ(spherical.sceneCullParameters.layerCullMode, kLayerCullSpherical);
    // In this mode the zero reaches the parameters unchanged, and it is the node test that takes
    // it to mean no limit.
    EXPECT_EQ(spherical.sceneCullParameters.layerCullDistances[0], 0.0f);
    EXPECT_EQ(spherical.sceneCullParameters.layerCullDistances[8], 50.0f);
    EXPECT_EQ(VisibleNames(spherical), expected);  // the frustum's far plane still holds
}

TEST_F(CullingTest, TheFrustumKeepsWhatIsInFrontAndTheVisibleNodesCopyTheTransform)
{
    Camera* camera = MakeCamera("camera");
    MakeRenderer("front", Vector3f(0.0f, 0.0f, 10.0f));
    MakeRenderer("behind", Vector3f(0.0f, 0.0f, -10.0f));
    MakeRenderer("left", Vector3f(-30.0f, 0.0f, 10.0f));
    // The centre lies 0.23 outside the side plane, but the half size of 0.5 brings part of the box
    // inside, so it is kept.
    MakeRenderer("edge", Vector3f(6.0f, 0.0f, 10.0f));  // 60° and aspect 1: the side plane is at x = 5.77
    MakeRenderer("hidden", Vector3f(0.0f, 0.0f, 10.0f), 3);
    // "hidden" stands exactly where "front" does, so nothing but its layer can keep it out.
    camera->SetCullingMask(~(1u << 3));
    CullResults results;
    camera->Cull(results);
    EXPECT_EQ(VisibleNames(results), (std::vector<std::string>{"front", "edge"}));
    ASSERT_EQ(results.visibleNodes.size(), 2u);
    const VisibleNode& front = results.visibleNodes[0];
    // Row 2, column 3 of the matrix is the z of the translation.
    EXPECT_EQ(front.worldMatrix.Get(2, 3), 10.0f);
    EXPECT_EQ(front.worldAABB.m_Center, Vector3f(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(front.worldAABB.m_Extent, Vector3f(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(front.lodFade, 0.0f);
    EXPECT_EQ(results.visibleIndices[kDynamicRenderers].size, 2);
    // Room is reserved for all five renderers, since culling might keep every one, while the size
    // counts the two it did keep.
    EXPECT_EQ(results.visibleIndices[kDynamicRenderers].reservedSize, 5);
    EXPECT_EQ(results.sceneCullParameters.cullingPlaneCount, 6);
    // The parameters hold the address of this very object, so it has to stay where it is for as
    // long as they are in use.
    EXPECT_EQ(results.sceneCullParameters.cullResults, &results);
    EXPECT_EQ(results.sceneCullParameters.cullLights, 1);
    // No lights: none active, and each visible node's list is empty.
    EXPECT_TRUE(results.activeLights.lights.empty());
    // One offset more than there are visible nodes: two nodes, three offsets.
    EXPECT_EQ(results.lightIndexOffsets.size(), 3u);
    EXPECT_TRUE(results.lightIndices.empty());
    ASSERT_NE(results.shadowCullData, nullptr);
    EXPECT_EQ(results.shadowCullData->camera, camera);
}

TEST_F(CullingTest, FrustumPlanesFollowTheCameraAxisAndTheFarDistance)
{
    Camera* camera = MakeCamera("camera", Vector3f(1.0f, 2.0f, 3.0f));
    Plane planes[6];
    float farBase = 0.0f;
    // The far distance is an argument and counts from the camera: from z = 3, a distance of 200
    // puts the far plane at 203. The last output is the camera's own place along the view axis, 3.
    camera->CalculateFrustumPlanes(planes, camera->GetWorldToClipMatrix(), 200.0f, farBase, false);
    // Looking down +z from z = 3: the camera's backward axis is -z.
    EXPECT_EQ(planes[kPlaneFrustumNear].m_Normal, Vector3f(0.0f, 0.0f, 1.0f));
    // Both normals point into the frustum, so a positive distance means inside. Around zero the
    // float comparison leaves practically no room, so the terms must cancel almost exactly.
    EXPECT_FLOAT_EQ(planes[kPlaneFrustumNear].GetDistanceToPoint(Vector3f(0.0f, 0.0f, 3.3f)), 0.0f);
    EXPECT_EQ(planes[kPlaneFrustumFar].m_Normal, Vector3f(0.0f, 0.0f, -1.0f));
    // A point off the axis, at 5 and 5, shows that the plane stands square to the view direction.
    EXPECT_FLOAT_EQ(planes[kPlaneFrustumFar].GetDistanceToPoint(Vector3f(5.0f, 5.0f, 203.0f)), 0.0f);
    EXPECT_FLOAT_EQ(farBase, 3.0f);
}

TEST_F(CullingTest, ACameraDisabledByItsOnPreCullCullsNothingUnlessAskedTo)
{
    Camera* camera = MakeCamera("camera");
    MakeRenderer("box", Vector3f(0.0f, 0.0f, 10.0f));
    // The hook runs inside Cull, so the camera is enabled when culling starts and disabled by the
    // time the message returns.
    onPreCull = [&](Vorna::GameObject&) { camera->SetEnabled(false); };
    CullResults results;
    camera->Cull(results);
    EXPECT_EQ(journal, std::vector<std::string>{"OnPreCull camera"});
    EXPECT_TRUE(results.visibleNodes.empty());
    // Still zero planes: culling stopped after the message, before the frustum was worked out.
    EXPECT_EQ(results.sceneCullParameters.cullingPlaneCount, 0);

    // The hook is still in place; only the camera's enabled state is put back.
    camera->SetEnabled(true);
    CullResults onRequest;
    camera->CustomCull(nullptr, "", onRequest);  // flag 0x01
    EXPECT_EQ(VisibleNames(onRequest), std::vector<std::string>{"box"});
}

TEST_F(CullingTest, ChangesMadeInOnWillRenderObjectReachTheVisibleNodes)
{
    Camera* camera = MakeCamera("camera");
    MeshRenderer* renderer = MakeRenderer("box", Vector3f(0.0f, 0.0f, 10.0f));
    // The box is found visible at its old place and moves only while the message is handled.
    onWillRenderObject = [&](Vorna::GameObject&) { TransformOf(*renderer).SetPosition(Vector3f(1.0f, 2.0f, 12.0f)); };
    CullResults results;
    camera->Cull(results);
    EXPECT_EQ(journal, (std::vector<std::string>{"OnPreCull camera", "OnBecameVisible box", "OnWillRenderObject box"}));
    ASSERT_EQ(results.visibleNodes.size(), 1u);
    // The centre is the new one, so bounds and matrix are copied into the node after the message,
    // not when the box passed the frustum test.
    EXPECT_EQ(results.visibleNodes[0].worldAABB.m_Center, Vector3f(1.0f, 2.0f, 12.0f));
    EXPECT_EQ(results.visibleNodes[0].worldMatrix.Get(0, 3), 1.0f);
    EXPECT_EQ(results.visibleNodes[0].worldMatrix.Get(1, 3), 2.0f);
}

TEST_F(CullingTest, AReplacementShaderOfTheCameraReachesTheResults)
{
    Camera* camera = MakeCamera("camera");
    Shader* shader = New<Shader>();
    // The camera is given the shader's instance id and a tag name; the results carry the shader
    // itself and the tag's number.
    camera->SetReplacementShader(shader->GetInstanceId(), "RenderType");
    CullResults results;
    camera->Cull(results);
    EXPECT_EQ(results.replacementShader, shader);
    EXPECT_EQ(results.hasReplacementTag, 1);
    EXPECT_EQ(results.replacementTag, GetShaderTagID("RenderType"));
}

TEST(CullSceneWithoutOcclusion, NeighboursOutsideOneSideKeepWhatTheScalarTestKeeps)
{
    // Boxes in fours, as neighbouring objects lie: all four beyond the first
    // plane, beyond the last, on either side of it, one of them outside only
    // the last plane, touching a plane, and fours out of step with the
    // blocks (a count that is not a multiple of four, a second list that
    // starts one box later).
    Plane planes[6] = {Plane(Vector3f(1, 0, 0), 10.0f), Plane(Vector3f(-1, 0, 0), 10.0f),
                       Plane(Vector3f(0, 1, 0), 10.0f), Plane(Vector3f(0, -1, 0), 10.0f),
                       Plane(Vector3f(0, 0, 1), 10.0f), Plane(Vector3f(0, 0, -1), 10.0f)};
    // With an extent of 1 and planes at distance 10, a box is outside once its centre passes 11.
    // At x = -11 the sum is -11 + 10 + 1 = 0, which still counts as inside; at -11.001 it is below
    // zero.
    const Vector3f unit(1.0f, 1.0f, 1.0f);
    const Vector3f inside(0.0f, 0.0f, 0.0f);
    const Vector3f outFirst(-20.0f, 0.0f, 0.0f);  // outside plane 0 only
    const Vector3f outLast(0.0f, 0.0f, 20.0f);    // outside plane 5 only
    const Vector3f outBoth(-20.0f, 0.0f, 20.0f);  // outside planes 0 and 5
    const Vector3f touching(-11.0f, 0.0f, 0.0f);  // its face on plane 0
    const Vector3f justOut(-11.0f - 1e-3f, 0.0f, 0.0f);
    const std::vector<std::vector<Vector3f>> fours = {
        {outFirst, outFirst, outFirst, outFirst}, {outLast, outLast, outLast, outLast},
        {outBoth, outBoth, outBoth, outBoth},     {outFirst, outFirst, outFirst, inside},
        {inside, outFirst, outFirst, outFirst},   {outFirst, outFirst, outLast, outFirst},
        {outFirst, outLast, outLast, outFirst},   {inside, inside, inside, inside},
        {touching, outFirst, outFirst, outFirst}, {justOut, outFirst, outFirst, outFirst},
        {justOut, justOut, justOut, touching},    {outFirst, inside, outLast, outBoth},
    };
    std::vector<AABB> boxes;
    // Twelve fours make 48 boxes and the three after them 51, so the last block of the first list
    // is not full. The second list has 50 and starts one box later, which moves every four across
    // a block's border.
    for (const auto& four : fours)
        for (const Vector3f& center : four)
            boxes.emplace_back(center, unit);
    boxes.emplace_back(outFirst, unit);
    boxes.emplace_back(inside, unit);
    boxes.emplace_back(outFirst, unit);
    for (int planeCount : {1, 5, 6})
    {
        SceneCullingParameters params = OpenParameters();
        // The planes are taken from the end: a count of 1 uses plane 5 alone, 5 uses planes 1 to
        // 5, and 6 uses all. With a count of 1 the boxes outside plane 0 only must therefore be
        // kept.
        for (int i = 0; i < planeCount; ++i)
            params.cullingPlanes[i] = planes[6 - planeCount + i];
        params.cullingPlaneCount = planeCount;
        std::vector<SceneNode> nodes(boxes.size());
        for (SceneNode& node : nodes)
            node.renderer = SomeRenderer();
        const int count = int(boxes.size());
        params.rendererLists[kDynamicRenderers] = {boxes.data(), nodes.data(), count};
        // The nodes are not moved along with the boxes. They are all alike, so it does not matter
        // which node goes with which box.
        params.rendererLists[kTreeRenderers] = {boxes.data() + 1, nodes.data(), count - 1};
        CullResults results;
        // Culling writes into these lists, so room for every box has to be there beforehand.
        for (int k = 0; k < kCullingListCount; ++k)
            results.ReserveIndexList(k, params.rendererLists[k].count);
        CullSceneWithoutOcclusion(params, results.visibleIndices);
        for (int k : {int(kDynamicRenderers), int(kTreeRenderers)})
        {
            const RendererCullData& input = params.rendererLists[k];
            std::vector<int> expected;
            // Indices count from the start of the list itself, so in the second list index 0 is
            // box 1. They rise, and the comparison thus checks the order as well as the choice.
            for (int j = 0; j < input.count; ++j)
                if (IntersectAABBPlanes(input.bounds[j], params.cullingPlanes, planeCount))
                    expected.push_back(j);
            const IndexList& list = results.visibleIndices[k];
            EXPECT_EQ(std::vector<int>(list.indices, list.indices + list.size), expected) << planeCount << " " << k;
        }
    }
    // The table holds boxes that are kept as well as boxes that are not.
    int kept = 0;
    // Were all boxes kept, or none, the comparisons above could pass without showing anything.
    for (const AABB& box : boxes)
        kept += IntersectAABBPlanes(box, planes, 6) ? 1 : 0;
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, int(boxes.size()));
}

namespace
{
/// planeCount planes of random normals and distances.
void SetRandomPlanes(SceneCullingParameters& params, int planeCount, std::mt19937& random,
                     std::uniform_real_distribution<float>& unit)
{
    // Normals are brought to unit length, so that plane distances are true lengths; the planes lie
    // within 10 of the origin on either side.
    for (int i = 0; i < planeCount; ++i)
        params.cullingPlanes[i] =
            Plane(Normalize(Vector3f(unit(random), unit(random), unit(random))), 10.0f * unit(random));
    // BoxesTouchingThePlanes reads this count, so it must be called after this function.
    params.cullingPlaneCount = planeCount;
}

/// count random boxes, every second one moved to touch one of the planes
/// to within rounding, where the order of the sums decides.
std::vector<AABB> BoxesTouchingThePlanes(const SceneCullingParameters& params, int count, std::mt19937& random,
                                         std::uniform_real_distribution<float>& unit)
{
    const int planeCount = params.cullingPlaneCount;
    std::vector<AABB> boxes;
    for (int b = 0; b < count; ++b)
    {
        // The absolute value keeps each extent between 0 and 2, as a negative one would turn the
        // box inside out.
        const Vector3f extent(2.0f * std::fabs(unit(random)), 2.0f * std::fabs(unit(random)),
                              2.0f * std::fabs(unit(random)));
        Vector3f center(20.0f * unit(random), 20.0f * unit(random), 20.0f * unit(random));
        if (planeCount > 0 && b % 2 == 0)
        {
            // The boxes moved are the even ones, so five planes all get their turn, while of six
            // planes it is 0, 2 and 4 that are touched.
            const Plane& plane = params.cullingPlanes[b % planeCount];
            const Vector3f& n = plane.m_Normal;
            // How far the box reaches from its centre along the normal, whichever corner that is.
            const float reach = std::fabs(n.x) * extent.x + std::fabs(n.y) * extent.y + std::fabs(n.z) * extent.z;
            // Moves the centre along the normal until its distance is minus the reach. With a
            // distance of 7 and a reach of 2 it goes back by 9 to -2, so the innermost corner lies
            // on the plane and rounding decides the side.
            center = center - n * (plane.GetDistanceToPoint(center) + reach);
        }
        boxes.emplace_back(center, extent);
    }
    return boxes;
}
}  // namespace

TEST(CullSceneWithoutOcclusion, KeepsExactlyTheBoxesTheScalarPlaneTestKeeps)
{
    // Half the boxes touch one of the planes to within rounding, where the
    // order of the sums decides; a few are infinite or not numbers.
    std::mt19937 random(81);
    // The generator above has a fixed seed, so a failing run can be repeated.
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // With no planes everything must be kept. The other counts stand on both sides of 4 and 8, so
    // that plane loops working in groups meet full groups and remainders.
    for (int planeCount : {0, 1, 3, 4, 5, 6, 8, 10})
    {
        SceneCullingParameters params = OpenParameters();
        SetRandomPlanes(params, planeCount, random, unit);
        std::vector<AABB> boxes = BoxesTouchingThePlanes(params, 4000, random, unit);
        const float inf = std::numeric_limits<float>::infinity();
        boxes.emplace_back(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(inf, inf, inf));
        // Any comparison with a not-a-number is false, so "less than zero" and "not at least zero"
        // give different answers for this box. The block test has to fall on the same side as the
        // scalar one.
        boxes.emplace_back(Vector3f(std::nanf(""), 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
        boxes.emplace_back(Vector3f(inf, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
        std::vector<SceneNode> nodes(boxes.size());
        for (SceneNode& node : nodes)
            node.renderer = SomeRenderer();
        const int count = int(boxes.size());
        params.rendererLists[kDynamicRenderers] = {boxes.data(), nodes.data(), count};
        // There are 4003 boxes here, so the two lists hold 4003 and 4002 and leave three and two
        // boxes over after the last full four.
        params.rendererLists[kTreeRenderers] = {boxes.data() + 1, nodes.data(), count - 1};
        CullResults results;
        for (int k = 0; k < kCullingListCount; ++k)
            results.ReserveIndexList(k, params.rendererLists[k].count);
        // All lists go through in one call, so each has to be reserved above, even one that holds
        // nothing.
        CullSceneWithoutOcclusion(params, results.visibleIndices);

        for (int k : {int(kDynamicRenderers), int(kTreeRenderers)})
        {
            const RendererCullData& input = params.rendererLists[k];
            std::vector<int> expected;
            for (int j = 0; j < input.count; ++j)
                if (IntersectAABBPlanes(input.bounds[j], params.cullingPlanes, planeCount))
                    expected.push_back(j);
            const IndexList& list = results.visibleIndices[k];
            EXPECT_EQ(std::vector<int>(list.indices, list.indices + list.size), expected) << planeCount << " " << k;
        }
        // The touching boxes are where an other order of the sums differs.
        int orderSensitive = 0;
        for (const AABB& box : boxes)
            for (int i = 0; i < planeCount; ++i)
            {
                const Vector3f& n = params.cullingPlanes[i].m_Normal;
                const Vector3f& e = box.m_Extent;
                // The same terms in another order: extent and plane distance first, the centre's
                // product last. In exact arithmetic nothing would change; in floats the last bits
                // can.
                const float extentFirst = std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z +
                                          params.cullingPlanes[i].m_Distance + Dot(n, box.m_Center);
                // Tests one plane at a time and counts where the two orders disagree on whether
                // the box is outside.
                if ((extentFirst < 0.0f) != !IntersectAABBPlanes(box, &params.cullingPlanes[i], 1))
                    ++orderSensitive;
            }
        // Without planes there is no sum to reorder, so the count stays at zero.
        if (planeCount > 0)
        {
            EXPECT_GT(orderSensitive, 0) << planeCount;
        }
    }
}

namespace
{
/// Sets the frustum tests' width for a scope.
struct FrustumTestWidth
{
    // The setter hands back the width that was set before, and the destructor restores it, also
    // when an assertion leaves the scope early.
    explicit FrustumTestWidth(bool wide) : before(SetWideFrustumTests(wide)) {}
    ~FrustumTestWidth() { SetWideFrustumTests(before); }
    bool before;
};
}  // namespace

TEST(CullSceneWithoutOcclusion, EveryWidthOfTheFrustumTestKeepsWhatTheScalarTestKeeps)
{
    // Each width there is here (four boxes at once, and eight where the
    // processor can) against the scalar test: boxes touching a plane to
    // within rounding, infinite and not-a-number boxes, and a run of eight
    // boxes outside one plane starting at each place of an eight, among
    // boxes inside, so that the fours and eights split the run every way.
    // The lists start at different boxes and end off the eights.
    std::vector<bool> widths = {false};
    // The wide test is asked for only where the processor has it; elsewhere the loop below runs
    // once.
    if (WideFrustumTestsAvailable())
        widths.push_back(true);
    for (bool wide : widths)
    {
        const FrustumTestWidth width(wide);
        // Seeded anew for each width, so both widths get the same planes and boxes.
        std::mt19937 random(97);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int planeCount : {0, 1, 2, 5, 6, 7, 10})
        {
            SCOPED_TRACE(testing::Message() << (wide ? "eight" : "four") << " boxes, " << planeCount << " planes");
            SceneCullingParameters params = OpenParameters();
            SetRandomPlanes(params, planeCount, random, unit);
            std::vector<AABB> boxes = BoxesTouchingThePlanes(params, 3000, random, unit);
            if (planeCount > 0)
            {
                // Far beyond plane 0, and on its inner side.
                const Plane& plane = params.cullingPlanes[0];
                // With a unit normal the product cancels the plane's distance, which leaves the
                // first point 1000 outside the plane and the second 1 inside.
                const Vector3f out = plane.m_Normal * (-plane.m_Distance - 1000.0f);
                const Vector3f in = plane.m_Normal * (-plane.m_Distance + 1.0f);
                // Each offset adds 24 boxes, of which numbers 8 + offset to 15 + offset are
                // outside; for offset 3 these are 11 to 18. The 3000 boxes before them and the 24
                // of each round are multiples of eight, so in the list that starts at box 0 the
                // offset is also the place within an eight.
                for (int offset = 0; offset < 8; ++offset)
                    for (int b = 0; b < 24; ++b)
                        boxes.emplace_back(b >= 8 + offset && b < 16 + offset ? out : in, Vector3f(0.5f, 0.5f, 0.5f));
            }
            const float inf = std::numeric_limits<float>::infinity();
            // Eight rounds of three kinds, so that each kind comes to stand at different places of
            // a block.
            for (int b = 0; b < 8; ++b)
            {
                boxes.emplace_back(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(inf, inf, inf));
                boxes.emplace_back(Vector3f(std::nanf(""), 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
                boxes.emplace_back(Vector3f(inf, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
            }
            std::vector<SceneNode> nodes(boxes.size());
            for (SceneNode& node : nodes)
                node.renderer = SomeRenderer();
            const int count = int(boxes.size());
            params.rendererLists[kStaticRenderers] = {boxes.data(), nodes.data(), count};
            params.rendererLists[kDynamicRenderers] = {boxes.data() + 1, nodes.data(), count - 1};
            // With planes there are 3000 + 192 + 24 = 3216 boxes. The lists from boxes 1, 3 and 6
            // then hold 3215, 3211 and 3203, and leave 7, 3 and 3 over after the last full eight.
            // Each count stays small enough for the list to end within the boxes.
            params.rendererLists[kSceneIntermediateRenderers] = {boxes.data() + 3, nodes.data(), count - 5};
            params.rendererLists[kCameraIntermediateRenderers] = {boxes.data() + 6, nodes.data(), count - 13};
            params.rendererLists[kTreeRenderers] = {boxes.data() + 7, nodes.data(), 30};
            CullResults results;
            for (int k = 0; k < kCullingListCount; ++k)
                results.ReserveIndexList(k, params.rendererLists[k].count);
            CullSceneWithoutOcclusion(params, results.visibleIndices);
            for (int k = 0; k < kCullingListCount; ++k)
            {
                const RendererCullData& input = params.rendererLists[k];
                std::vector<int> expected;
                for (int j = 0; j < input.count; ++j)
                    if (IntersectAABBPlanes(input.bounds[j], params.cullingPlanes, planeCount))
                        expected.push_back(j);
                const IndexList& list = results.visibleIndices[k];
                EXPECT_EQ(std::vector<int>(list.indices, list.indices + list.size), expected) << "list " << k;
                if (planeCount > 0)
                {
                    // Every list must lose a box, so a list that was never filled fails here too:
                    // 0 is not less than 0.
                    EXPECT_LT(list.size, input.count) << "list " << k;
                }
            }
        }
    }
}

// --- What the queue build reads of scene renderers ---

namespace
{
/// The queues of the results as the camera's loop builds them; with plain
/// set, every visible node is taken as one of no scene list, so that the
/// renderers themselves are read.
std::vector<std::vector<RenderQueueEntry>> QueuesOf(Camera& camera, CullResults& results, bool plain)
{
    // The real handles are kept here and put back after the build, so the same results can be used
    // for a second build.
    std::vector<int32_t> handles;
    for (VisibleNode& node : results.visibleNodes)
    {
        handles.push_back(node.sceneHandle);
        if (plain)
            node.sceneHandle = -1;
    }
    // Both builds go through the camera's one loop, and the second overwrites the queues of the
    // first.
    RenderLoop& loop = *camera.GetRenderLoop();
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    for (size_t i = 0; i < handles.size(); ++i)
        results.visibleNodes[i].sceneHandle = handles[i];
    // The queues are copied out for that reason, opaque at index 0 and transparent at index 1.
    return {loop.GetOpaqueQueue(), loop.GetTransparentQueue()};
}
}  // namespace

TEST_F(CullingTest, QueuesOfSceneRenderersEqualQueuesReadOffTheRenderersAcrossChangesBetweenFrames)
{
    // Six boxes in view, each changed in turn between frames in what the
    // queue build reads of it, of its material or of its shader. Each frame
    // the queues built from the scene's records equal, entry for entry and
    // field for field, those built from the renderers directly.
    Camera* camera = MakeCamera("camera");
    // Two shaders that differ in their queue tag, so that entries fall into both queues and a
    // material can change sides when its shader is exchanged.
    Shader* opaque = New<Shader>();
    opaque->SetScript("Shader \"Opaque\" { SubShader { Pass { } } }");
    Shader* late = New<Shader>();
    late->SetScript("Shader \"Late\" { SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { } } }");
    std::vector<Material*> materials;
    for (int m = 0; m < 4; ++m)
    {
        Material* material = New<Material>();
        material->SetShader(m % 2 ? late : opaque);
        // Only material 2 gets a queue of its own, 2402; the others are given -1. Materials 0 and
        // 2 use the opaque shader, 1 and 3 the late one.
        material->SetCustomRenderQueue(m == 2 ? 2400 + m : -1);
        materials.push_back(material);
    }
    std::vector<MeshRenderer*> boxes;
    for (int b = 0; b < 6; ++b)
    {
        // The boxes stand at x from -2.5 to 2.5 and z from 10 to 15, each at another depth.
        MeshRenderer* box = MakeRenderer("box" + std::to_string(b), Vector3f(float(b) - 2.5f, 0.0f, 10.0f + float(b)));
        box->SetMaterialCount(1);
        // Four materials go round six boxes, so boxes 4 and 5 share those of boxes 0 and 1, and a
        // change to a shared material must reach every box that uses it.
        box->SetMaterialPPtr(0, PPtr<Material>(materials[size_t(b % 4)]));
        boxes.push_back(box);
    }
    Mesh* other = New<Mesh>();
    {
        std::vector<Vector3f> positions(4, Vector3f(0.0f, 0.0f, 0.0f));
        // Sets the corners of a square with side 0.5, which the six indices below cut into two
        // triangles.
        positions[1].x = positions[3].x = positions[2].y = positions[3].y = 0.5f;
        MeshScripting::SetVertices(*other, positions.data(), positions.size());
        const int32_t triangles[] = {0, 1, 2, 1, 3, 2};
        other->SetIndicesFromInts(triangles, std::size(triangles), 0, kMeshTriangles);
    }

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    // The changes add up, and their order matters: the list is grown before it is shrunk, and the
    // new mesh is in use before it is destroyed. The box is removed last, because boxes[0] must
    // not be used after that.
    const std::vector<Change> changes = {
        {"nothing", [] {}},
        {"a material set", [&] { boxes[0]->SetMaterialPPtr(0, PPtr<Material>(materials[1])); }},
        {"the material list grown",
         [&] {
             // Slot 1 is left as growing made it, so the build also meets a slot that nobody set.
             boxes[1]->SetMaterialCount(3);
             boxes[1]->SetMaterialPPtr(2, PPtr<Material>(materials[2]));
         }},
        {"the material list shrunk to one", [&] { boxes[1]->SetMaterialCount(1); }},
        {"the material list emptied", [&] { boxes[5]->SetMaterialCount(0); }},
        {"the material list refilled",
         [&] {
             boxes[5]->SetMaterialCount(1);
             boxes[5]->SetMaterialPPtr(0, PPtr<Material>(materials[3]));
         }},
        {"a sub-set", [&] { boxes[2]->SetSubsetIndex(0, 3); }},
        {"the mesh (static batch index)", [&] { Vorna::QueryComponent<MeshFilter>(*boxes[2]->GetGameObject())->SetSharedMesh(PPtr<Mesh>(other)); }},
        {"a sub-set of the new mesh", [&] { boxes[2]->SetSubsetIndex(0, 0); }},
        {"the mesh destroyed", [&] { DestroyObjectHighLevel(other); }},
        {"a lightmap index", [&] { boxes[3]->SetLightmapIndex(7); }},
        {"a slot's own material", [&] { boxes[4]->GetMaterialInstance(0, true); }},
        {"sorting after a load",
         [&] {
             // Layer and order are followed by FinishLoad, as they would be when a renderer is
             // loaded with them.
             boxes[4]->SetSortingLayer(3);
             boxes[4]->SetSortingOrder(-2);
             boxes[4]->FinishLoad(kFinishLoadLoaded);
         }},
        {"a material's shader", [&] { materials[0]->SetShader(late); }},
        {"a material's queue", [&] { materials[3]->SetCustomRenderQueue(2900); }},
        {"a shader's queue",
         [&] { opaque->SetScript("Shader \"Opaque\" { SubShader { Tags { \"Queue\" = \"Geometry+7\" } Pass { } } }"); }},
        {"a material destroyed", [&] { DestroyObjectHighLevel(materials[2]); }},
        {"a box removed", [&] { DestroyObjectHighLevel(boxes[0]->GetGameObject()); }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.what);
        change.apply();
        // These calls frame one camera render: invisible renderers are noted first, then the
        // render begins, and it ends once both queue builds are done.
        Scene().NotifyInvisible();
        Scene().BeginCameraRender();
        CullResults results;
        camera->Cull(results);
        // With nothing visible both builds would be empty and equal, and the comparison would
        // prove nothing.
        ASSERT_FALSE(results.visibleNodes.empty());
        // The cached build finds a scene record by this handle. Were it missing, both builds might
        // read the renderers directly and agree for the wrong reason.
        for (const VisibleNode& node : results.visibleNodes)
            ASSERT_EQ(node.sceneHandle, static_cast<Renderer*>(node.renderer)->GetSceneHandle());
        const auto cached = QueuesOf(*camera, results, false);
        // Built from the same results as the line before, with no change between them, so any
        // difference comes from the scene's records.
        const auto plain = QueuesOf(*camera, results, true);
        Scene().EndCameraRender();
        for (size_t q = 0; q < 2; ++q)
        {
            // Checked first, and fatally, because the loop below uses one index for both queues.
            ASSERT_EQ(cached[q].size(), plain[q].size()) << "queue " << q;
            for (size_t k = 0; k < plain[q].size(); ++k)
            {
                SCOPED_TRACE(testing::Message() << "queue " << q << " entry " << k);
                const RenderQueueEntry& a = cached[q][k];
                const RenderQueueEntry& b = plain[q][k];
                EXPECT_EQ(a.material, b.material);
                EXPECT_EQ(a.shader, b.shader);
                EXPECT_EQ(a.queue, b.queue);
                EXPECT_EQ(a.subsetIndex, b.subsetIndex);
                EXPECT_EQ(a.subShaderIndex, b.subShaderIndex);
                EXPECT_EQ(a.materialIndex, b.materialIndex);
                EXPECT_EQ(a.lightmapIndex, b.lightmapIndex);
                EXPECT_EQ(a.lightmapStamp, b.lightmapStamp);
                EXPECT_EQ(a.staticBatchIndex, b.staticBatchIndex);
                // Compared exactly, without a tolerance, since both builds work from the same node
                // and camera.
                EXPECT_EQ(a.distance, b.distance);
                EXPECT_EQ(a.viewDepth, b.viewDepth);
                EXPECT_EQ(a.node, b.node);
                EXPECT_EQ(a.sortingLayer, b.sortingLayer);
                EXPECT_EQ(a.sortingOrder, b.sortingOrder);
            }
        }
    }
}

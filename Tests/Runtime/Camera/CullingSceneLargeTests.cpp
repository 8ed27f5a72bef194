// The renderer scene past a handful of nodes: the visibility bytes are aged
// and scanned several at a time, dirty flags travel with renumbered nodes,
// and planar layer distances are decided together with the frustum.
#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "Runtime/Math/Intersection.h"
#include "Tests/Runtime/Camera/CullingTestSupport.h"

namespace
{
const Vector3f kInView(0.0f, 0.0f, 10.0f);
const Vector3f kBehind(0.0f, 0.0f, -10.0f);
}  // namespace

TEST_F(CullingTest, NoticesReachEveryRendererOfALargeScene)
{
    // 43 nodes: five groups of eight and a tail. The renderers seen in
    // frames 1 and 2 sit at the ends of groups and in the tail; those that
    // come into view in frame 3 sit inside groups.
    constexpr int kCount = 43;
    const std::set<int> early = {0, 7, 8, 21, 39, 42};
    const std::set<int> late = {5, 16, 33, 41};
    Camera* camera = MakeCamera("camera");
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < kCount; ++i)
        renderers.push_back(MakeRenderer("r" + std::to_string(i), early.count(i) ? kInView : kBehind));
    std::vector<std::vector<std::string>> perFrame;
    for (int frame = 1; frame <= 5; ++frame)
    {
        if (frame == 3)
        {
            for (int i : early)
                TransformOf(*renderers[size_t(i)]).SetPosition(kBehind);
            for (int i : late)
                TransformOf(*renderers[size_t(i)]).SetPosition(kInView);
        }
        journal.clear();
        Frame(*camera);
        std::vector<std::string> notices;
        for (const std::string& entry : journal)
            if (entry.rfind("OnBecame", 0) == 0)
                notices.push_back(entry);
        std::sort(notices.begin(), notices.end());
        perFrame.push_back(notices);
    }
    auto names = [](const char* message, const std::set<int>& which) {
        std::vector<std::string> out;
        for (int i : which)
            out.push_back(std::string(message) + " r" + std::to_string(i));
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::vector<std::string>> expected = {
        names("OnBecameVisible", early), {}, names("OnBecameVisible", late), names("OnBecameInvisible", early), {}};
    EXPECT_EQ(perFrame, expected);
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(renderers[size_t(i)]->IsVisibleInScene(), late.count(i) == 1) << i;
}

TEST_F(CullingTest, WithoutLightsEveryVisibleNodeHasAnEmptyLightList)
{
    Camera* camera = MakeCamera("camera");
    for (int i = 0; i < 20; ++i)
        MakeRenderer("r" + std::to_string(i), i % 3 == 0 ? kBehind : kInView);
    Scene().NotifyInvisible();
    Scene().BeginCameraRender();
    CullResults results;
    camera->Cull(results);
    Scene().EndCameraRender();
    ASSERT_EQ(results.visibleNodes.size(), 13u);
    ASSERT_EQ(results.lightIndexOffsets.size(), 14u);
    for (int32_t offset : results.lightIndexOffsets)
        EXPECT_EQ(offset, 0);
    EXPECT_TRUE(results.lightIndices.empty());
}

TEST_F(CullingTest, ARenumberedNodeKeepsItsDirtyFlag)
{
    // r9 moves, so its node is dirty; r3 leaves before the frame, and r9's
    // node takes its slot still dirty: the frame refreshes it there.
    Camera* camera = MakeCamera("camera");
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 10; ++i)
        renderers.push_back(MakeRenderer("r" + std::to_string(i), Vector3f(float(i), 0.0f, 10.0f)));
    Frame(*camera);
    TransformOf(*renderers[9]).SetPosition(Vector3f(3.0f, 2.0f, 40.0f));
    ASSERT_TRUE(Scene().IsNodeDirty(9));
    ASSERT_FALSE(Scene().IsNodeDirty(3));
    renderers[3]->SetEnabled(false);
    Renderer::UpdatePendingSceneRegistrations();
    ASSERT_EQ(renderers[9]->GetSceneHandle(), 3);
    EXPECT_TRUE(Scene().IsNodeDirty(3));
    EXPECT_FALSE(Scene().IsNodeDirty(9));  // no such node any more

    Frame(*camera);
    EXPECT_FALSE(Scene().IsNodeDirty(3));
    EXPECT_EQ(Scene().GetBounds()[3].m_Center, Vector3f(3.0f, 2.0f, 40.0f));
    EXPECT_EQ(Scene().GetTransformInfos()[3].worldMatrix.Get(2, 3), 40.0f);
    // Marking it again puts it on the list once more.
    TransformOf(*renderers[9]).SetPosition(Vector3f(3.0f, 2.0f, 41.0f));
    EXPECT_EQ(Scene().GetDirtyList(), std::vector<SceneHandle>{3});
}

TEST(CullSceneWithoutOcclusion, PlanarLayerDistancesKeepWhatTheScalarTestsKeep)
{
    // Six frustum planes; in planar mode some layers' distance is exactly
    // the far plane's, others nearer or farther. Boxes straddle both kinds
    // of distance plane. Whatever culling decides at once must equal the
    // frustum test followed by IsNodeVisible for every node.
    std::mt19937 random(1981);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    SceneCullingParameters params;
    params.cullingMask = 0xFFFFFFFFu & ~(1u << 6);
    params.layerCullMode = kLayerCullPlanar;
    params.cullingPlaneCount = 6;
    for (int i = 0; i < 6; ++i)
        params.cullingPlanes[i] =
            Plane(Normalize(Vector3f(unit(random), unit(random), unit(random))), 30.0f + 5.0f * unit(random));
    const Vector3f farNormal = Normalize(Vector3f(0.1f, -0.2f, -1.0f));
    params.cullingPlanes[kPlaneFrustumFar] = Plane(farNormal, 25.0f);
    for (int layer = 0; layer < kCullingLayerCount; ++layer)
    {
        switch (layer % 4)
        {
        case 0:
        case 1:
            params.layerCullDistances[layer] = 25.0f;  // the far plane itself
            break;
        case 2:
            params.layerCullDistances[layer] = 10.0f + float(layer);
            break;
        default:
            params.layerCullDistances[layer] = std::nextafter(25.0f, 0.0f);
            break;
        }
    }

    std::vector<AABB> boxes;
    std::vector<SceneNode> nodes;
    for (int b = 0; b < 3001; ++b)
    {
        const Vector3f extent(std::fabs(unit(random)), std::fabs(unit(random)), std::fabs(unit(random)));
        Vector3f center(20.0f * unit(random), 20.0f * unit(random), 30.0f * unit(random));
        SceneNode node;
        node.layer = int(b % 37) - 2;  // a few out of range
        node.renderer = b % 53 == 0 ? nullptr : reinterpret_cast<BaseRenderer*>(uintptr_t(0x1000));
        node.pendingRemoval = b % 41 == 0 ? 1 : 0;
        if (b % 2 == 0 && node.layer >= 0 && node.layer < kCullingLayerCount)
        {
            // Touching the layer's own distance plane.
            const Plane plane(farNormal, params.layerCullDistances[node.layer]);
            const float reach = std::fabs(farNormal.x) * extent.x + std::fabs(farNormal.y) * extent.y +
                                std::fabs(farNormal.z) * extent.z;
            center = center - farNormal * (plane.GetDistanceToPoint(center) + reach);
        }
        boxes.emplace_back(center, extent);
        nodes.push_back(node);
    }
    const int count = int(boxes.size());
    params.rendererLists[kDynamicRenderers] = {boxes.data(), nodes.data(), count};
    CullResults results;
    for (int k = 0; k < kCullingListCount; ++k)
        results.ReserveIndexList(k, params.rendererLists[k].count);
    CullSceneWithoutOcclusion(params, results.visibleIndices);

    std::vector<int> expected;
    int decidedByLayerDistance = 0;
    for (int j = 0; j < count; ++j)
    {
        if (!IntersectAABBPlanes(boxes[size_t(j)], params.cullingPlanes, 6))
            continue;
        if (IsNodeVisible(nodes[size_t(j)], boxes[size_t(j)], params))
            expected.push_back(j);
        else if (nodes[size_t(j)].renderer && nodes[size_t(j)].layer >= 0 && nodes[size_t(j)].layer < 32 &&
                 nodes[size_t(j)].layer != 6 && !nodes[size_t(j)].pendingRemoval)
            ++decidedByLayerDistance;
    }
    const IndexList& list = results.visibleIndices[kDynamicRenderers];
    EXPECT_EQ(std::vector<int>(list.indices, list.indices + list.size), expected);
    // The case matters only where the layer distance culls something.
    EXPECT_GT(decidedByLayerDistance, 0);
}

/*
 * Checks how LOD groups register with the manager and how it picks levels for a camera. A
 * registered group owns an entry with its switch distances, and stamps its index and level bits
 * into the scene nodes of its renderers; entry 0 is reserved and gives an empty mask. For a
 * camera, ComputeLODMasks fills one mask and one fade per entry, and culling then keeps a grouped
 * renderer when its level bits meet its group's mask. Most tests build groups with MakeGroup, then
 * read entries, nodes or masks directly, or cull a frame and compare names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Player/QualityTargets.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Camera/CullingTestSupport.h"
#include "Tests/Runtime/Camera/NumpyOracle.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Looks through the direct children and returns the first with this name, or null. Deeper levels
// are not searched.
const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (std::string(child.m_Name.c_str()) == name)
            return &child;
    return nullptr;
}

// Adds to the culling scene the means to build a group in one call, to read a renderer's scene
// node and to evaluate the manager's masks.
class LODGroupTest : public CullingTest
{
protected:
    /// A group on its own inactive game object at position with one LOD per
    /// height, each listing the given renderers; activated at the end.
    LODGroup* MakeGroup(const std::string& name, Vector3f position, const std::vector<float>& heights,
                        const std::vector<std::vector<Renderer*>>& renderers = {}, float transition = 0.0f,
                        bool enabled = true)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* group = New<LODGroup>();
        for (size_t i = 0; i < heights.size(); ++i)
        {
            LOD lod;
            lod.screenRelativeHeight = heights[i];
            // The renderer lists may be fewer than the heights; a level without one gets an empty
            // list and still takes part in level selection.
            if (i < renderers.size())
                for (Renderer* renderer : renderers[i])
                    lod.renderers.push_back(LODRenderer{PPtr<Renderer>(renderer)});
            group->GetLODs().push_back(lod);
        }
        group->SetScreenRelativeTransitionHeight(transition);
        group->SetEnabled(enabled);
        gameObject->AttachComponent(*group);
        // Activation registers the group with the manager, so the LODs, the transition height and
        // the enabled flag have to be in place before it.
        gameObject->Activate();
        return group;
    }

    // The renderer must be in the scene: a handle of -1 would turn into a huge index. The
    // reference points into the scene's node array, so fetch it anew after renderers come or go.
    const SceneNode& NodeOf(const Renderer& renderer) { return Scene().GetNodes()[size_t(renderer.GetSceneHandle())]; }

    /// The manager's masks for a 60 degree perspective camera at eye, bias 1.
    static std::vector<uint8_t> MasksFrom(Vector3f eye)
    {
        LODGroupManager& manager = *GetLODGroupManager();
        manager.SetLODBias(1.0f);
        // One slot per entry, the reserved entry 0 included, so a group's mask is found at its
        // manager index.
        std::vector<uint8_t> masks(size_t(manager.GetEntryCount()));
        std::vector<float> fades(masks.size());
        manager.ComputeLODMasks(CameraLODParameters{eye, 60.0f, 0.0f, false}, masks.data(), fades.data());
        return masks;
    }
};

// --- Level selection ---

struct MaskCase
{
    const char* name;
    std::vector<float> heights;
    // Height subtracted from LOD 0's height to find where fading starts; 0 means a hard switch.
    float transition;
    float bias;
    // The finest level that may be shown. Levels with a lower number are skipped, even up close.
    int maximumLevel;
    bool orthographic;
    float distance;  // camera on the axis of the reference point
    // Counts in orthographic cases instead of the distance: the camera term is twice this size,
    // divided by the bias.
    float orthoSize;
    // Bit n stands for LOD n, so two bits set mean two levels drawn during a fade.
    uint8_t mask;
    float fade;  // < 0: strictly between 0 and 1
};

TEST_F(LODGroupTest, MasksAndFadesFollowDistanceBiasLimitAndTransition)
{
    // Size 1 and 60 degrees: distance j is 1 / height j, the camera term
    // is distance x 2 tan 30 = distance x 1.1547.
    const float s = 2.0f * std::tan(30.0f * 3.1415927f / 180.0f);
    const std::vector<float> three{0.6f, 0.3f, 0.1f};
    // 1 / 0.6 = 1.667 is the switch distance in scaled units; divided by 1.1547 it is about 1.443
    // in world units.
    const float switch0 = (1.0f / 0.6f) / s;  // camera distance where LOD 0 ends
    // The other distances are 1 / 0.3 = 3.33 and 1 / 0.1 = 10. With transition 0.1 the fade band
    // is 1 / 0.5 - 1 / 0.6 = 0.33 wide and begins at 1.33; 0.95 of the switch distance is 1.58 and
    // falls inside, 0.5 of it is 0.83 and does not. Orthographic sizes 0.5, 1 and 6 give terms 1,
    // 2 and 12: below 1.67, between 1.67 and 3.33, and beyond 10.
    const MaskCase cases[] = {
        {"at the reference point", three, 0, 1, 0, false, 0.0f, 0, 0b001, 1.0f},
        {"at the reference point, limit 2", three, 0, 1, 2, false, 0.0f, 0, 0b100, 1.0f},
        {"just before the first switch", three, 0, 1, 0, false, switch0 * 0.99f, 0, 0b001, 1.0f},
        {"just after the first switch", three, 0, 1, 0, false, switch0 * 1.01f, 0, 0b010, 1.0f},
        {"beyond the largest distance", three, 0, 1, 0, false, (10.0f / s) * 1.01f, 0, 0, 0.0f},
        {"limit 1 up close gives LOD 1", three, 0, 1, 1, false, 0.1f, 0, 0b010, 1.0f},
        {"limit 1 never gives LOD 0", three, 0, 1, 1, false, switch0 * 0.5f, 0, 0b010, 1.0f},
        {"limit equal to the count", three, 0, 1, 3, false, 0.0f, 0, 0, 0.0f},
        {"limit past the count", three, 0, 1, 7, false, 0.0f, 0, 0, 0.0f},
        {"bias 2 keeps LOD 0 to twice the distance", three, 0, 2, 0, false, switch0 * 1.99f, 0, 0b001, 1.0f},
        {"bias 2 switches after twice the distance", three, 0, 2, 0, false, switch0 * 2.01f, 0, 0b010, 1.0f},
        {"transition: inside the band", three, 0.1f, 1, 0, false, switch0 * 0.95f, 0, 0b011, -1.0f},
        {"transition: before the band", three, 0.1f, 1, 0, false, switch0 * 0.5f, 0, 0b001, 1.0f},
        {"height 0 is never left", {0.5f, 0.0f}, 0, 1, 0, false, 1e6f, 0, 0b010, 1.0f},
        {"orthographic: small view", three, 0, 1, 0, true, 1e6f, 0.5f, 0b001, 1.0f},
        {"orthographic: middle view", three, 0, 1, 0, true, 1e6f, 1.0f, 0b010, 1.0f},
        {"orthographic: view beyond every level", three, 0, 1, 0, true, 0.0f, 6.0f, 0, 0.0f},
    };
    for (const MaskCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new manager for each case drops the previous case's entry, so this group gets index 1
        // again and two output slots are enough.
        CreateLODGroupManager();
        LODGroupManager& manager = *GetLODGroupManager();
        LODGroup* group = MakeGroup(c.name, Vector3f(0, 0, 0), c.heights, {}, c.transition);
        ASSERT_EQ(group->GetManagerIndex(), 1);
        manager.SetLODBias(c.bias);
        manager.SetMaximumLODLevel(c.maximumLevel);
        CameraLODParameters camera;
        // Selection depends on the distance alone, so placing the camera along one axis covers the
        // general case.
        camera.lodPosition = Vector3f(0, 0, -c.distance);
        camera.lodFieldOfView = 60.0f;
        camera.lodOrthoSize = c.orthoSize;
        camera.isOrthographic = c.orthographic;
        // The slots start with values no case expects, so an entry that ComputeLODMasks skipped
        // would be noticed.
        uint8_t masks[2] = {0xFF, 0xFF};
        float fades[2] = {-5, -5};
        manager.ComputeLODMasks(camera, masks, fades);
        EXPECT_EQ(masks[0], 0);
        EXPECT_EQ(fades[0], 0.0f);
        EXPECT_EQ(int(masks[1]), int(c.mask));
        // The table marks a fade inside the band with a negative number, because the exact value
        // is not what this case is about.
        if (c.fade >= 0.0f)
            EXPECT_EQ(fades[1], c.fade);
        else
        {
            EXPECT_GT(fades[1], 0.0f);
            EXPECT_LT(fades[1], 1.0f);
        }
    }
}

TEST_F(LODGroupTest, FadeFallsAcrossTheBandAndTheBandComesFromLODZero)
{
    LODGroup* group = MakeGroup("g", Vector3f(0, 0, 0), {0.6f, 0.3f}, {}, 0.1f);
    LODGroupManager& manager = *GetLODGroupManager();
    const LODGroupEntry& entry = manager.GetEntry(group->GetManagerIndex());
    // The band is the distance at height 0.6 - 0.1 = 0.5 minus the distance at 0.6: 2 - 1.667 =
    // 0.333.
    EXPECT_FLOAT_EQ(entry.fadeDistance, 1.0f / 0.5f - 1.0f / 0.6f);
    // The last level's distance is also where the group disappears: 3.33 squared, about 11.1.
    EXPECT_FLOAT_EQ(entry.cullDistanceSquared, (1.0f / 0.3f) * (1.0f / 0.3f));
    const float s = manager.GetCameraLODScale(CameraLODParameters{Vector3f(), 60.0f, 0.0f, false});
    // Starts above the largest fade, so the first comparison holds for any valid value.
    float previous = 2.0f;
    // Walking out towards LOD 0's switch distance the fade only falls.
    for (float term : {1.40f, 1.50f, 1.60f, 1.66f})
    {
        CameraLODParameters camera{Vector3f(0, 0, term / s), 60.0f, 0.0f, false};
        uint8_t masks[2];
        float fades[2];
        manager.ComputeLODMasks(camera, masks, fades);
        EXPECT_EQ(masks[1], 0b011) << term;
        EXPECT_LT(fades[1], previous) << term;
        previous = fades[1];
    }
    // The same band below LOD 1's switch distance.
    CameraLODParameters camera{Vector3f(0, 0, (1.0f / 0.3f - 0.1f) / s), 60.0f, 0.0f, false};
    uint8_t masks[2];
    float fades[2];
    manager.ComputeLODMasks(camera, masks, fades);
    // The term is 3.33 - 0.1 = 3.23, inside a band that begins at 3.0. Bit 2 is set although the
    // group has two LODs: the last level fades out against a next level that draws nothing.
    EXPECT_EQ(masks[1], 0b110);
}

TEST_F(LODGroupTest, HeightZeroGivesAnInfiniteDistanceAndCullDistance)
{
    LODGroup* group = MakeGroup("g", Vector3f(0, 0, 0), {0.5f, 0.0f});
    const LODGroupEntry& entry = GetLODGroupManager()->GetEntry(group->GetManagerIndex());
    // Size divided by a height of 0 is infinite in floating point, and so is its square. A finite
    // camera distance stays below both, so the level is not left and the group is not culled.
    EXPECT_TRUE(std::isinf(entry.distances[1]));
    EXPECT_TRUE(std::isinf(entry.cullDistanceSquared));
}

TEST_F(LODGroupTest, MaximumLODLevelIsClampedToZeroToEight)
{
    LODGroupManager& manager = *GetLODGroupManager();
    // The quality settings reach the manager through their LOD target.
    ASSERT_EQ(GetLODQualityTarget(), &manager);
    // Both ends are tried one step outside and far outside the range; 8 itself is allowed although
    // the highest level index is 7.
    const std::pair<int, int> cases[] = {{-1, 0}, {-100000, 0}, {3, 3}, {8, 8}, {9, 8}, {1 << 30, 8}};
    for (auto [given, stored] : cases)
    {
        GetLODQualityTarget()->SetMaximumLODLevel(given);
        EXPECT_EQ(manager.GetMaximumLODLevel(), stored) << given;
    }
    // At the top of the range a group of eight LODs shows nothing.
    MakeGroup("eight", Vector3f(), {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.0f});
    uint8_t masks[2];
    float fades[2];
    manager.ComputeLODMasks(CameraLODParameters{Vector3f(), 60.0f, 0.0f, false}, masks, fades);
    // Limit 8 skips levels 0 to 7, which is the whole group, even with the camera at the reference
    // point.
    EXPECT_EQ(masks[1], 0);
    manager.SetMaximumLODLevel(7);
    manager.ComputeLODMasks(CameraLODParameters{Vector3f(), 60.0f, 0.0f, false}, masks, fades);
    // With limit 7 the last level is the one left, and its bit is 1 << 7 = 0x80.
    EXPECT_EQ(masks[1], 0x80);
}

TEST_F(LODGroupTest, CameraScaleUsesSinglePrecisionProductsAndADoubleTangent)
{
    LODGroupManager& manager = *GetLODGroupManager();
    const float fovs[] = {1.0f, 17.3f, 45.0f, 60.0f, 89.9f, 120.0f, 179.0f};
    std::ostringstream input;
    // Nine significant digits are enough to read a float back unchanged, so both sides start from
    // the same field of view.
    input.precision(9);
    for (float fov : fovs)
        input << fov << "\n";
    // The script rounds to single precision after each product, takes the tangent in double
    // precision and rounds again. The order of the products matters, since another grouping can
    // change the last bit and the comparison below is exact.
    const std::vector<double> expected = RunNumpy("lod_scale", R"(
import sys
import numpy as np
for line in sys.stdin:
    fov = np.float32(line)
    a = np.float32(np.float32(np.float32(np.float32(fov / np.float32(360)) * np.float32(2)) * np.float32(3.1415927)) * np.float32(0.5))
    t = np.float32(np.tan(np.float64(a)))
    print(repr(float(np.float32(np.float32(2) * t))))
)",
                                                   input.str());
    // A short answer from the script stops the test here, before expected is indexed.
    ASSERT_EQ(expected.size(), std::size(fovs));
    for (size_t i = 0; i < std::size(fovs); ++i)
        EXPECT_EQ(manager.GetCameraLODScale(CameraLODParameters{Vector3f(), fovs[i], 0.0f, false}),
                  float(expected[i]))
            << fovs[i];
    // An orthographic camera ignores the field of view: 2 x 3 = 6. The bias divides the result, so
    // bias 2 below gives 3.
    EXPECT_EQ(manager.GetCameraLODScale(CameraLODParameters{Vector3f(), 60.0f, 3.0f, true}), 6.0f);
    manager.SetLODBias(2.0f);
    EXPECT_EQ(manager.GetCameraLODScale(CameraLODParameters{Vector3f(), 60.0f, 3.0f, true}), 3.0f);
}

// --- Registration ---

TEST_F(LODGroupTest, TypeTreeAndConsistencyCut)
{
    LODGroup* group = MakeGroup("g", Vector3f(), {});
    TypeTree tree;
    GenerateTypeTree(*group, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "LODGroup");
    EXPECT_EQ(std::string(tree.m_Name.c_str()), "Base");
    const char* order[] = {"m_LocalReferencePoint", "m_Size", "m_ScreenRelativeTransitionHeight", "m_LODs",
                           "m_Enabled"};
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name.c_str());
    // Guards the subtraction in the loop below, which would wrap around if there were fewer names
    // than expected.
    ASSERT_GE(names.size(), std::size(order));
    // The group's own fields are compared with the end of the list, so fields that come before
    // them do not disturb the test.
    for (size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(names[names.size() - std::size(order) + i], order[i]);
    const TypeTree* point = Child(tree, "m_LocalReferencePoint");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(std::string(point->m_Type.c_str()), "Vector3f");
    EXPECT_EQ(point->m_MetaFlag & 0x200000u, 0x200000u);
    EXPECT_EQ(Child(tree, "m_Enabled")->m_MetaFlag & 1u, 1u);
    EXPECT_EQ(std::string(Child(tree, "m_LODs")->m_Type.c_str()), "vector");

    // Eleven levels are cut to eight, the number of bits in the mask's uint8_t.
    group->GetLODs().resize(11);
    group->CheckConsistency();
    EXPECT_EQ(group->GetLODs().size(), 8u);

    // Reset leaves the group without levels; ContextualReset is what supplies the three default
    // ones, from 0.6 down to 0.1.
    group->Reset();
    EXPECT_TRUE(group->GetLODs().empty());
    group->ContextualReset();
    ASSERT_EQ(group->GetLODs().size(), 3u);
    EXPECT_EQ(group->GetLODs()[0].screenRelativeHeight, 0.6f);
    EXPECT_EQ(group->GetLODs()[2].screenRelativeHeight, 0.1f);
}

TEST_F(LODGroupTest, RendererInTwoLevelsGetsBothBitsAndUnregisterClearsEverything)
{
    MeshRenderer* both = MakeRenderer("both", Vector3f(0, 0, 5));
    MeshRenderer* middle = MakeRenderer("middle", Vector3f(0, 0, 5));
    LODGroup* group = MakeGroup("g", Vector3f(0, 0, 5), {0.6f, 0.3f, 0.1f}, {{both}, {middle}, {both}});
    ASSERT_EQ(group->GetManagerIndex(), 1);
    // The renderer is listed in levels 0 and 2, so its node carries bits 0 and 2 together, 0b101.
    EXPECT_EQ(NodeOf(*both).lodLevelBits, 0b101u);
    EXPECT_EQ(NodeOf(*both).lodGroupIndex, 1);
    EXPECT_EQ(NodeOf(*middle).lodLevelBits, 0b010u);
    EXPECT_EQ(both->GetLODGroup(), group);

    // Deactivating the group's object unregisters it. The one entry left is the reserved entry 0,
    // and -1 marks a group that has none.
    group->GetGameObject()->Deactivate(0);
    EXPECT_EQ(group->GetManagerIndex(), -1);
    EXPECT_EQ(GetLODGroupManager()->GetEntryCount(), 1);
    for (Renderer* renderer : {static_cast<Renderer*>(both), static_cast<Renderer*>(middle)})
    {
        // Nodes have to be wiped as well: a leftover index would refer to an entry that is gone or
        // later belongs to another group.
        EXPECT_EQ(NodeOf(*renderer).lodLevelBits, 0u);
        EXPECT_EQ(NodeOf(*renderer).lodGroupIndex, 0);
        EXPECT_EQ(renderer->GetLODGroup(), nullptr);
    }
    EXPECT_TRUE(group->GetRegisteredRenderers().empty());
}

TEST_F(LODGroupTest, CullingDrawsTheChosenLevelOnly)
{
    // Unit cubes 5 in front of a 60 degree camera; size 1 gives LOD 0 up
    // to 1.44 away, LOD 1 up to 2.89, LOD 2 up to 8.66.
    MeshRenderer* fine = MakeRenderer("fine", Vector3f(0, 0, 5));
    MeshRenderer* coarse = MakeRenderer("coarse", Vector3f(0, 0, 5));
    MeshRenderer* plain = MakeRenderer("plain", Vector3f(0, 0, 5));
    (void)plain;
    MakeGroup("g", Vector3f(0, 0, 5), {0.6f, 0.3f, 0.1f}, {{fine}, {}, {coarse}});
    Camera* camera = MakeCamera("camera", Vector3f(0, 0, 0));
    // The group is 5 away, scaled 5 x 1.1547 = 5.77, which lies between 3.33 and 10 and so selects
    // LOD 2. The plain renderer is in no group and appears at all three camera positions.
    EXPECT_EQ(Frame(*camera), (std::vector<std::string>{"coarse", "plain"}));
    TransformOf(*camera).SetPosition(Vector3f(0, 0, 4));
    // Now 1 away, scaled 1.15, below LOD 0's limit of 1.67.
    EXPECT_EQ(Frame(*camera), (std::vector<std::string>{"fine", "plain"}));
    // 2.2 away is 2.54 scaled, between 1.67 and 3.33.
    TransformOf(*camera).SetPosition(Vector3f(0, 0, 2.8f));  // LOD 1 lists nobody
    EXPECT_EQ(Frame(*camera), (std::vector<std::string>{"plain"}));
}

TEST_F(LODGroupTest, DisabledGroupStampsIndexZeroAndHidesItsRenderers)
{
    MeshRenderer* inGroup = MakeRenderer("in group", Vector3f(0, 0, 5));
    MakeRenderer("plain", Vector3f(0, 0, 5));
    // Height 0 rules out culling by distance, so if the renderer is missing it is because the
    // group is disabled.
    LODGroup* group = MakeGroup("g", Vector3f(0, 0, 5), {0.0f}, {{inGroup}}, 0.0f, false);
    // A disabled group gets no entry of its own and reports 0, unlike the -1 of an unregistered
    // one.
    EXPECT_EQ(group->GetManagerIndex(), 0);
    EXPECT_EQ(GetLODGroupManager()->GetEntryCount(), 1);
    EXPECT_EQ(NodeOf(*inGroup).lodGroupIndex, 0);
    // The level bit is what hides it: the bit is tested against entry 0's empty mask and fails. A
    // renderer with no level bits also has index 0 but is drawn.
    EXPECT_EQ(NodeOf(*inGroup).lodLevelBits, 1u);
    Camera* camera = MakeCamera("camera");
    EXPECT_EQ(Frame(*camera), (std::vector<std::string>{"plain"}));
    // Enabled and loaded again, it shows its renderer.
    group->SetEnabled(true);
    // Loading again registers the group in its enabled state, which gives it a real entry and
    // restamps the node.
    group->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(group->GetManagerIndex(), 1);
    EXPECT_EQ(Frame(*camera), (std::vector<std::string>{"in group", "plain"}));
}

TEST_F(LODGroupTest, SecondGroupWarnsAndTheFirstKeepsTheRenderer)
{
    MeshRenderer* shared = MakeRenderer("shared", Vector3f(0, 0, 5));
    LODGroup* first = MakeGroup("first", Vector3f(0, 0, 5), {0.5f, 0.2f}, {{}, {shared}});
    // Capture begins after the first group is registered, so the count covers the second
    // registration alone.
    LogCapture log;
    LODGroup* second = MakeGroup("second", Vector3f(0, 0, 5), {0.5f}, {{shared}});
    // The message names the renderer, then the group that was refused, then the one that already
    // holds it.
    EXPECT_EQ(log.Count("Renderer 'shared' is registered with more than one LODGroup ('second' and 'first')."), 1);
    EXPECT_EQ(shared->GetLODGroup(), first);
    EXPECT_EQ(NodeOf(*shared).lodGroupIndex, first->GetManagerIndex());
    // The renderer sits in level 1 of the first group and level 0 of the second, so 0b10 shows
    // that the second left no bit behind.
    EXPECT_EQ(NodeOf(*shared).lodLevelBits, 0b10u);
    // The refused renderer does not enter the second group's list either.
    EXPECT_TRUE(second->GetRegisteredRenderers().empty());
}

TEST_F(LODGroupTest, LateRendererTakesItsFieldsFromTheGroup)
{
    MeshRenderer* renderer = MakeRenderer("late", Vector3f(0, 0, 5));
    LODGroup* group = MakeGroup("g", Vector3f(0, 0, 5), {0.6f, 0.3f, 0.1f}, {{}, {renderer}, {renderer}});
    // The renderer leaves the scene and comes back: its new node is stamped
    // from the group, not left at 0.
    renderer->GetGameObject()->Deactivate(0);
    EXPECT_EQ(renderer->GetSceneHandle(), -1);
    renderer->GetGameObject()->Activate();
    // Activation leaves the scene registration pending; this call carries it out, so the handle is
    // valid for NodeOf below.
    Renderer::UpdatePendingSceneRegistrations();
    ASSERT_NE(renderer->GetSceneHandle(), -1);
    EXPECT_EQ(NodeOf(*renderer).lodGroupIndex, group->GetManagerIndex());
    // Levels 1 and 2 list the renderer, giving 0b110, the same bits as before it left the scene.
    EXPECT_EQ(NodeOf(*renderer).lodLevelBits, 0b110u);
}

TEST_F(LODGroupTest, DestroyedRendererLeavesTheGroupsListAndTheOthersStay)
{
    MeshRenderer* a = MakeRenderer("a", Vector3f(0, 0, 5));
    MeshRenderer* b = MakeRenderer("b", Vector3f(0, 0, 5));
    MeshRenderer* c = MakeRenderer("c", Vector3f(0, 0, 5));
    LODGroup* group = MakeGroup("g", Vector3f(0, 0, 5), {0.5f}, {{a, b, c}});
    ASSERT_EQ(group->GetRegisteredRenderers().size(), 3u);
    DestroyObjectHighLevel(a->GetGameObject());
    const dynamic_array<Renderer*>& left = group->GetRegisteredRenderers();
    ASSERT_EQ(left.size(), 2u);
    // Either order is accepted, because the list does not promise to keep its order when an
    // element is removed.
    EXPECT_TRUE((left[0] == b && left[1] == c) || (left[0] == c && left[1] == b));
    // Unregistering works through the remaining list, so a pointer to the destroyed renderer left
    // in it would be used here.
    group->GetGameObject()->Deactivate(0);
    EXPECT_EQ(b->GetLODGroup(), nullptr);
    EXPECT_EQ(c->GetLODGroup(), nullptr);
}

TEST_F(LODGroupTest, RemovingEntryTwoOfFourMovesEntryThreeAndRestampsItsNodes)
{
    MeshRenderer* r1 = MakeRenderer("r1", Vector3f(0, 0, 5));
    MeshRenderer* r2 = MakeRenderer("r2", Vector3f(0, 0, 5));
    MeshRenderer* r3 = MakeRenderer("r3", Vector3f(0, 0, 5));
    LODGroup* g1 = MakeGroup("g1", Vector3f(0, 0, 5), {0.5f}, {{r1}});
    LODGroup* g2 = MakeGroup("g2", Vector3f(0, 0, 6), {0.5f}, {{r2}});
    LODGroup* g3 = MakeGroup("g3", Vector3f(0, 0, 7), {0.4f, 0.2f}, {{}, {r3}});
    LODGroupManager& manager = *GetLODGroupManager();
    // Three groups plus the reserved entry 0.
    ASSERT_EQ(manager.GetEntryCount(), 4);
    ASSERT_EQ(g3->GetManagerIndex(), 3);
    // A copy, not a reference, because the removal below changes the array it comes from.
    const LODGroupEntry moved = manager.GetEntry(3);
    // 3.5 from g3 (switches at 2.5 and 5, scaled by 2 tan 30): its LOD 1;
    // 2.5 from g2 (2): culled.
    const Vector3f eye(0, 0, 3.5f);
    // The first group is 1.5 away, scaled 1.73 and below its switch at 2, so it shows LOD 0.
    ASSERT_EQ(MasksFrom(eye), (std::vector<uint8_t>{0, 0b01, 0, 0b10}));
    // Removing entry 2 moves the last entry into the gap, which keeps the array dense. The moved
    // group, its entry and its renderers' nodes must then agree on the new index.
    g2->GetGameObject()->Deactivate(0);
    EXPECT_EQ(manager.GetEntryCount(), 3);
    EXPECT_EQ(g2->GetManagerIndex(), -1);
    EXPECT_EQ(g3->GetManagerIndex(), 2);
    EXPECT_EQ(g1->GetManagerIndex(), 1);
    EXPECT_EQ(manager.GetEntry(2).group, g3);
    EXPECT_EQ(manager.GetEntry(2).referencePoint.z, moved.referencePoint.z);
    EXPECT_EQ(manager.GetEntry(2).distances[1], moved.distances[1]);
    EXPECT_EQ(MasksFrom(eye), (std::vector<uint8_t>{0, 0b01, 0b10}));
    // Left at 3, the index would point past the three remaining entries. The level bits do not
    // depend on the index and stay as they were.
    EXPECT_EQ(NodeOf(*r3).lodGroupIndex, 2);
    EXPECT_EQ(NodeOf(*r3).lodLevelBits, 0b10u);
    EXPECT_EQ(NodeOf(*r1).lodGroupIndex, 1);
    EXPECT_EQ(NodeOf(*r2).lodLevelBits, 0u);
}

TEST_F(LODGroupTest, PositionMovesTheReferencePointAndScaleRecomputesDistances)
{
    LODGroup* group = MakeGroup("g", Vector3f(1, 2, 3), {0.5f, 0.25f});
    group->SetLocalReferencePoint(Vector3f(0, 1, 0));
    group->SetSize(2.0f);
    // The setters change the group alone; loading it again passes the new reference point and size
    // to the manager.
    group->FinishLoad(kFinishLoadLoaded);
    LODGroupManager& manager = *GetLODGroupManager();
    const int index = group->GetManagerIndex();
    // World position y 2 plus the local point's 1 gives 3.
    EXPECT_EQ(manager.GetEntry(index).referencePoint.y, 3.0f);
    // A switch distance is size / height: 2 / 0.5 = 4, and 2 / 0.25 = 8 for the second level.
    EXPECT_EQ(manager.GetEntry(index).distances[0], 4.0f);
    // The masks seen from the first reference point follow each change: the
    // distance of the chosen level, then the cull distance.
    const Vector3f eye(1, 3, 3);
    // The eye is exactly at the reference point, so the distance is 0 and LOD 0 is chosen.
    EXPECT_EQ(MasksFrom(eye)[size_t(index)], 0b01);

    // Edited behind the manager's back, the size must not be picked up by
    // a move: only the reference point follows.
    group->SetSize(10.0f);
    TransformOf(*group).SetPosition(Vector3f(5, 0, 0));
    EXPECT_EQ(manager.GetEntry(index).referencePoint.x, 5.0f);
    EXPECT_EQ(manager.GetEntry(index).referencePoint.y, 1.0f);
    // Had the move picked up size 10, this would be 20 and the mask below would show LOD 0 instead
    // of LOD 1.
    EXPECT_EQ(manager.GetEntry(index).distances[0], 4.0f);
    EXPECT_EQ(MasksFrom(eye)[size_t(index)], 0b10) << "5.4 away, scaled 6.2: between 4 and 8";

    group->SetSize(2.0f);
    TransformOf(*group).SetLocalScale(Vector3f(1, -3, 2));
    // The size is multiplied by the largest scale component in absolute value: 2 x 3 = 6, then 6 /
    // 0.5 = 12 and 6 / 0.25 = 24. The cull distance squared is 24 x 24 = 576.
    EXPECT_EQ(manager.GetEntry(index).distances[0], 12.0f);
    EXPECT_EQ(manager.GetEntry(index).distances[1], 24.0f);
    EXPECT_EQ(manager.GetEntry(index).cullDistanceSquared, 576.0f);
    EXPECT_EQ(manager.GetEntry(index).referencePoint.y, -3.0f);  // the local point scaled too
    EXPECT_EQ(MasksFrom(eye)[size_t(index)], 0b01) << "7.8 away, scaled 9.0: below 12";
}
}  // namespace

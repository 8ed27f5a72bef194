// The terrain manager over the renderer world: instances, camera sets
// (layers, moves, age, data), change bits, draw flags and lights.
#include "Tests/Runtime/Terrain/TerrainRenderTestSupport.h"

namespace
{
class TerrainManagerTest : public TerrainRenderTest
{
};

TEST_F(TerrainManagerTest, InstancesListsAndDeviceLoss)
{
    // An assertion and not an expectation, as the lines below go through this pointer at once.
    ASSERT_NE(m_Manager, nullptr) << "TerrainData's class set-up publishes the manager";
    TerrainData* data = MakeData();
    TerrainInstance& a = MakeTerrain(data, Vector3f(0, 0, 0));
    TerrainInstance& b = MakeTerrain(data, Vector3f(128, 0, 0));

    m_Manager->AddTerrainInstance(&a);
    m_Manager->AddTerrainInstance(&b);
    // The third call repeats a: the list must stay a, b, while the active terrain goes from b back
    // to a.
    m_Manager->AddTerrainInstance(&a);
    EXPECT_EQ(m_Manager->GetActiveTerrains(), (std::vector<TerrainInstance*>{&a, &b})) << "listed once, in order";
    EXPECT_EQ(m_Manager->GetActiveTerrain(), &a) << "a repeated addition still makes it active";
    m_Manager->RemoveTerrainInstance(&b);
    EXPECT_EQ(m_Manager->GetActiveTerrain(), &a) << "removing another keeps the active one";
    m_Manager->RemoveTerrainInstance(&a);
    EXPECT_EQ(m_Manager->GetActiveTerrain(), nullptr);
    EXPECT_TRUE(m_Manager->GetActiveTerrains().empty());

    // The checks above left the list empty, so both terrains go in again before the cameras cull.
    m_Manager->AddTerrainInstance(&a);
    m_Manager->AddTerrainInstance(&b);
    Camera* one = MakeCamera(Vector3f(64, 30, 64));
    Camera* two = MakeCamera(Vector3f(-50, 30, 64));
    for (Camera* camera : {one, two})
    {
        // Culling selects the nodes to draw; the loop below then renders them by hand, so that the
        // trees hold vertex buffers for the release checked at the end.
        Cull(*camera);
        for (TerrainInstance* terrain : {&a, &b})
            if (TerrainCameraRenderers* set = terrain->FindCameraSet(camera))
                for (TerrainQuadTree::Node& node : set->quadTree->GetNodes())
                    if (node.mode == terrain::kModeDrawn)
                        set->quadTree->RenderNode(node, ChannelBindings(), nullptr);
    }
    ASSERT_EQ(a.cameraSets.size(), 2u);
    ASSERT_EQ(b.cameraSets.size(), 2u);

    // The index has to reach the terrains and also the quad trees of camera sets that already
    // exist, since each tree reports an index of its own.
    m_Manager->SetLightmapIndexForAll(7);
    for (TerrainInstance* terrain : {&a, &b})
    {
        EXPECT_EQ(terrain->lightmapIndex, 7);
        for (TerrainCameraRenderers& set : terrain->cameraSets)
            EXPECT_EQ(set.quadTree->GetLightmapIndex(), 7);
    }

    // The count is read before the release so that deletions can be matched to it one for one. Two
    // terrains seen by two cameras give four trees, so more than four buffers means that some tree
    // drew several patches.
    const int made = m_Device->CountCalls("CreateVBO");
    EXPECT_GT(made, 4);
    m_Manager->ReleaseAllVertexBuffers();
    EXPECT_EQ(m_Device->CountCalls("DeleteVBO"), made);
    for (TerrainInstance* terrain : {&a, &b})
        for (TerrainCameraRenderers& set : terrain->cameraSets)
            for (const TerrainQuadTree::Node& node : set.quadTree->GetNodes())
            {
                EXPECT_EQ(node.vertexBuffer, nullptr);
                // Mask 6 covers two flag bits, and both must be set: a node that lost its buffer
                // has to be rebuilt in full at its next draw, not in its indices alone.
                EXPECT_EQ(node.flags & 6u, 6u);
            }
}

TEST_F(TerrainManagerTest, CameraSetsFollowLayersMovesAgeAndData)
{
    TerrainData* data = MakeData();
    TerrainInstance& terrain = MakeTerrain(data, Vector3f(0, 0, 0), 3);
    m_Manager->AddTerrainInstance(&terrain);

    // A camera that does not see layer 3: no set, nothing visible.
    Camera* blind = MakeCamera(Vector3f(64, 30, 64), ~(1u << 3));
    Cull(*blind);
    EXPECT_TRUE(terrain.cameraSets.empty());
    EXPECT_TRUE(m_Manager->GetVisibleTerrains().empty());

    Camera* camera = MakeCamera(Vector3f(64, 30, 64));
    Cull(*camera);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    EXPECT_EQ(terrain.cameraSets[0].quadTree->GetPosition().z, 0.0f);

    // Any move destroys the sets; the next set is made at the new place.
    terrain.gameObject->GetTransform()->SetPosition(Vector3f(0, 0, 1e-4f));
    Cull(*camera);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    // The step is tiny but the comparison is exact: a move test with a tolerance would keep the
    // old set, and z would still read 0.
    EXPECT_EQ(terrain.cameraSets[0].quadTree->GetPosition().z, 1e-4f);

    // 100 unused frames keep a set, 101 drop it (the pass of another camera
    // sweeps).
    Camera* other = MakeCamera(Vector3f(0, 50, 0));
    Cull(*other);
    ASSERT_EQ(terrain.cameraSets.size(), 2u);
    // The first camera's set was last used in the frame of its own pass. It is 100 frames old at
    // the next sweep and stays, then 101 at the one after and goes. The other camera renews its
    // own set with each pass, so that one is never more than 100 frames old.
    NextFrames(100);
    Cull(*other);
    EXPECT_EQ(terrain.cameraSets.size(), 2u);
    NextFrames(1);
    Cull(*other);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    EXPECT_EQ(terrain.cameraSets[0].camera.Dereference(), other);

    // A camera that goes loses its set.
    DestroySingleObject(other);
    // At this point the terrain held one set, that of the destroyed camera. This pass drops it and
    // makes a new one for the first camera, so the size is 1 again but the owner differs.
    Cull(*camera);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    EXPECT_EQ(terrain.cameraSets[0].camera.Dereference(), camera);

    // Data that no longer resolves destroys the sets and makes none.
    DestroySingleObject(data);
    Cull(*camera);
    EXPECT_TRUE(terrain.cameraSets.empty());
    // The terrain still counts as visible although it has no set, unlike the layer case above,
    // where it was not listed at all.
    EXPECT_EQ(m_Manager->GetVisibleTerrains().size(), 1u);
}

TEST_F(TerrainManagerTest, ChangeBitsReachTheQuadTree)
{
    TerrainData* data = MakeData();
    TerrainInstance& terrain = MakeTerrain(data, Vector3f(0, 0, 0));
    m_Manager->AddTerrainInstance(&terrain);
    Camera* camera = MakeCamera(Vector3f(64, 30, 64));
    Cull(*camera);
    // Both references are used through the whole loop, so no change bit may replace the set or its
    // quad tree.
    TerrainQuadTree& tree = *terrain.cameraSets[0].quadTree;
    Heightmap& map = data->GetHeightmap();

    // Both expectations are joined with OR below: flags 4, 1 and 5 must bring a new error into the
    // root, while 2 must leave it alone.
    struct Case
    {
        int flags;
        bool recomputes, reloads;
    };
    for (const Case& c : {Case{4, true, false}, Case{2, false, false}, Case{1, false, true}, Case{5, true, true}})
    {
        SCOPED_TRACE(c.flags);
        // Raising every entry in each round makes a stale root error differ from the table.
        for (float& error : map.m_PrecomputedError)
            error += 1;
        // The level count of the map is written as well, yet the node count checked below must not
        // change: the pass refreshes the nodes and does not resize the tree.
        map.m_Levels = 2;
        tree.GetRoot().mode = terrain::kModeDrawn;
        const size_t nodesBefore = tree.GetNodes().size();
        const float before = tree.GetRoot().error;
        terrain.changeFlags = c.flags;
        // A camera that sees nothing still runs the changes of the pass
        // before deciding on its own set.
        m_Manager->CullAllTerrains(camera, ~0u);
        EXPECT_EQ(terrain.changeFlags, 0);
        // The root's error is the last entry of the table.
        const float expected = map.m_PrecomputedError.back();
        EXPECT_EQ(tree.GetRoot().error == expected, c.recomputes || c.reloads);
        if (!c.recomputes && !c.reloads)
            EXPECT_EQ(tree.GetRoot().error, before);
        EXPECT_EQ(tree.GetNodes().size(), nodesBefore);
    }
}

TEST_F(TerrainManagerTest, HeightFieldOnlyDrawsEveryPatchWithTheSplatPasses)
{
    TerrainData* data = MakeData();
    TerrainInstance& terrain = MakeTerrain(data, Vector3f(0, 0, 0));
    terrain.basemapDistance = 1;
    m_Manager->AddTerrainInstance(&terrain);
    // The nearest corner of the terrain is about 566 units away (400 along x and along z), far
    // beyond the base-map distance of 1. By distance no patch would be near, so with flags 1 the
    // near bit must come from the draw flags, and with 3 it must be missing.
    Camera* camera = MakeCamera(Vector3f(-400, 30, -400));
    for (int flags : {1, 3})
    {
        SCOPED_TRACE(flags);
        terrain.drawFlags = flags;
        Cull(*camera);
        TerrainQuadTree& tree = *terrain.cameraSets[0].quadTree;
        int drawn = 0, near = 0;
        for (const TerrainQuadTree::Node& node : tree.GetNodes())
            if (node.mode == terrain::kModeDrawn)
            {
                ++drawn;
                near += (node.flags & terrain::kNodeNear) != 0;
            }
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(near, flags == 1 ? drawn : 0);
        // The pass queued its renderers on the camera; they are cleared so that the next round
        // starts with an empty list.
        ClearCameraIntermediateRenderers(*camera);
    }
}

TEST_F(TerrainManagerTest, OnlyDirectionalLightsOfTheLayerArePassedOn)
{
    TerrainData* data = MakeData();
    TerrainInstance& terrain = MakeTerrain(data, Vector3f(0, 0, 0), 4);
    m_Manager->AddTerrainInstance(&terrain);
    auto light = [&](int type, uint32_t mask) {
        Vorna::GameObject* object = MakeObject("light", Vector3f(0, 10, 0));
        auto* l = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
        l->Reset();
        l->FinishLoad(kFinishLoadCreatedFromCode);
        object->AttachComponent(*l);
        l->SetType(type);
        l->SetCullingMask(mask);
        // Listing again moves a light to the tail: the order stays that of
        // creation either way.
        GetLightManager().AddLight(*l);
        return l;
    };
    // The terrain is on layer 4. The second light has that bit masked out, the third has type 2,
    // and the fourth sees layer 4 alone, so the first and fourth remain, in the order they were
    // made.
    Light* sun = light(1, ~0u);
    light(1, ~(1u << 4));
    light(2, ~0u);
    Light* moon = light(1, 1u << 4);
    Camera* camera = MakeCamera(Vector3f(64, 30, 64));
    Cull(*camera);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    EXPECT_EQ(terrain.cameraSets[0].lights, (std::vector<Light*>{sun, moon}));
}
} // namespace

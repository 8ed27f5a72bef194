// The particle-system renderer component: defaults and repairs, its stored
// form, the mesh cache, the descendant walk, batched groups, scene
// registration, bounds and the culling of procedural systems.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/RendererScene.h"
#include "Runtime/Particles/ParticleGeometry.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Tests/Runtime/ParticleRendering/ParticleRenderingTestSupport.h"
#include "Tests/Runtime/MeshRenderers/RendererTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
size_t QuadsIn(const std::vector<RecordedChunk>& chunks)
{
    size_t quads = 0;
    for (const RecordedChunk& chunk : chunks)
        quads += chunk.vertexCount / 4;
    return quads;
}
}  // namespace

TEST_F(ParticleRendererTest, DefaultsAndRepairs)
{
    auto* renderer = New<ParticleSystemRenderer>();
    const ParticleRendererSettings& s = renderer->GetSettings();
    EXPECT_EQ(s.renderMode, 0);
    EXPECT_EQ(s.sortMode, 0);
    EXPECT_EQ(s.maxParticleSize, 0.5f);
    EXPECT_EQ(s.cameraVelocityScale, 0.0f);
    EXPECT_EQ(s.velocityScale, 0.0f);
    EXPECT_EQ(s.lengthScale, 2.0f);
    EXPECT_EQ(s.sortingFudge, 0.0f);
    EXPECT_EQ(s.normalDirection, 1.0f);
    for (int k = 0; k < ParticleSystemRenderer::kMaxMeshes; ++k)
        EXPECT_EQ(renderer->GetMesh(k).GetInstanceId(), 0);
    EXPECT_EQ(renderer->GetRendererType(), kRendererParticleSystem);

    struct Repair
    {
        float maxSize, normal, expectedMaxSize, expectedNormal;
    };
    for (const Repair& r : {Repair{-1, 1.5f, 0, 1}, Repair{0, -0.2f, 0, 0}, Repair{0.3f, 0.4f, 0.3f, 0.4f},
                            Repair{NAN, NAN, 0, 0}})
    {
        renderer->GetSettings().maxParticleSize = r.maxSize;
        renderer->GetSettings().normalDirection = r.normal;
        renderer->CheckConsistency();
        EXPECT_EQ(renderer->GetSettings().maxParticleSize, r.expectedMaxSize);
        EXPECT_EQ(renderer->GetSettings().normalDirection, r.expectedNormal);
    }
    renderer->GetSettings().sortingFudge = 3.5f;
    EXPECT_EQ(static_cast<BaseRenderer*>(renderer)->GetSortingFudge(), 3.5f);
}

TEST_F(ParticleRendererTest, StoredFormFollowsTheRendererFieldsAndRoundTrips)
{
    ParticleSystem* system = MakeSystem("fire");
    ParticleSystemRenderer* renderer = RendererOf(*system);
    TypeTree tree;
    GenerateTypeTree(*renderer, tree, 0);
    EXPECT_STREQ(tree.m_Name.c_str(), "Base");
    EXPECT_STREQ(tree.m_Type.c_str(), "ParticleSystemRenderer");
    const std::vector<std::pair<const char*, const char*>> tail = {
        {"m_RenderMode", "int"},          {"m_MaxParticleSize", "float"}, {"m_CameraVelocityScale", "float"},
        {"m_VelocityScale", "float"},     {"m_LengthScale", "float"},     {"m_SortingFudge", "float"},
        {"m_NormalDirection", "float"},   {"m_SortMode", "int"},          {"m_Mesh", "PPtr<Mesh>"},
        {"m_Mesh1", "PPtr<Mesh>"},        {"m_Mesh2", "PPtr<Mesh>"},      {"m_Mesh3", "PPtr<Mesh>"}};
    std::vector<const TypeTree*> children;
    for (const TypeTree& child : tree.m_Children)
        children.push_back(&child);
    ASSERT_GT(children.size(), tail.size());
    const size_t first = children.size() - tail.size();
    EXPECT_STREQ(children[first - 1]->m_Name.c_str(), "m_SortingOrder") << "the Renderer fields come first";
    for (size_t i = 0; i < tail.size(); ++i)
    {
        EXPECT_STREQ(children[first + i]->m_Name.c_str(), tail[i].first);
        EXPECT_STREQ(children[first + i]->m_Type.c_str(), tail[i].second);
    }

    ParticleRendererSettings& s = renderer->GetSettings();
    s = {3, 2, 0.25f, 0.5f, 1.5f, 4.0f, 2.5f, 0.75f};
    renderer->SetMesh(2, PPtr<Mesh>(MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2})));
    const std::vector<uint8_t> bytes = WriteObject(*renderer);
    auto* copy = New<ParticleSystemRenderer>();
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_EQ(copy->GetSettings().renderMode, 3);
    EXPECT_EQ(copy->GetSettings().sortMode, 2);
    EXPECT_EQ(copy->GetSettings().normalDirection, 0.75f);
    EXPECT_EQ(copy->GetMesh(2), renderer->GetMesh(2));
    EXPECT_EQ(WriteObject(*copy), bytes) << "a round trip is byte-identical";
}

TEST_F(ParticleRendererTest, TheMeshCachePacksUsableMeshesAndKeepsHolesUntilRebuilt)
{
    ParticleSystemRenderer* renderer = RendererOf(*MakeSystem("debris"));
    Mesh* a = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    Mesh* b = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, kMeshTriangles, 2);
    // A strip of 6 indices: four non-degenerate triangles.
    Mesh* c = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}}, {0, 1, 2, 3, 4, 5},
                       kMeshTriangleStrip);
    renderer->SetMesh(0, PPtr<Mesh>(a));
    renderer->SetMesh(2, PPtr<Mesh>(b));
    renderer->SetMesh(3, PPtr<Mesh>(c));
    renderer->FinishLoad(kFinishLoadCreatedFromCode);
    EXPECT_EQ(renderer->GetCachedMesh(0), a);
    EXPECT_EQ(renderer->GetCachedMesh(1), c);
    EXPECT_EQ(renderer->GetCachedMesh(2), nullptr);
    EXPECT_EQ(renderer->GetCachedMesh(3), nullptr);
    EXPECT_EQ(renderer->GetCachedTriangles(0).size(), 3u);
    ASSERT_EQ(renderer->GetCachedTriangles(1).size(), 12u);
    const std::vector<uint16_t> expected = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
    EXPECT_EQ(std::vector<uint16_t>(renderer->GetCachedTriangles(1).begin(), renderer->GetCachedTriangles(1).end()),
              expected);

    DestroySingleObject(a);
    EXPECT_EQ(renderer->GetCachedMesh(0), nullptr) << "the deleted mesh leaves a hole";
    EXPECT_EQ(renderer->GetCachedMesh(1), c);
    renderer->RebuildMeshCache();
    EXPECT_EQ(renderer->GetCachedMesh(0), c);
    EXPECT_EQ(renderer->GetCachedMesh(1), nullptr);
}

TEST_F(ParticleRendererTest, TheWalkDrawsRendererlessDescendantsOnly)
{
    MakeCurrentCamera();
    ParticleSystem* parent = MakeSystem("parent");
    Vorna::GameObject* parentObject = parent->GetGameObject();
    ParticleSystem* child = MakeSystem("child", parentObject);
    // The child's own renderer goes: the parent draws it.
    DestroySingleObject(RendererOf(*child));
    ParticleSystem* owned = MakeSystem("owned", parentObject);
    Vorna::GameObject* plain = MakeObject("plain", parentObject);
    ParticleSystem* grandchild = MakeSystem("grandchild", plain);
    DestroySingleObject(RendererOf(*grandchild));
    SetParticles(*parent, 3, Vector3f(0, 0, -5));
    SetParticles(*child, 5, Vector3f(0, 0, -5));
    SetParticles(*owned, 7, Vector3f(0, 0, -5));
    SetParticles(*grandchild, 11, Vector3f(0, 0, -5));

    size_t count = 0;
    ParticleSystemRenderer::CountParticles(count, *parent, true);
    EXPECT_EQ(count, 8u);
    Vbo().Reset();
    RendererOf(*parent)->Render(0, QuadChannels());
    EXPECT_EQ(QuadsIn(Vbo().chunks), 8u) << "the parent and its renderer-less child in one call";
    Vbo().Reset();
    RendererOf(*owned)->Render(0, QuadChannels());
    EXPECT_EQ(QuadsIn(Vbo().chunks), 7u);
}

TEST_F(ParticleRendererTest, BatchedGroupsStayWithinOneChunk)
{
    MakeCurrentCamera();
    struct Case
    {
        std::vector<size_t> counts;
        std::vector<size_t> chunkQuads;
        int batches;
        int batchedRenderers;
        int triangles;
    };
    // A group of one renderer adds no batched renderers; one drawn in
    // chunks of its own adds nothing.
    const Case cases[] = {
        {{3000, 3000, 100}, {3000, 3100}, 2, 2, 2 * 6100},
        {{100, 6000, 50}, {100, 5333, 667, 50}, 2, 0, 2 * 150},
        {{10, 20, 30, 40}, {100}, 1, 4, 2 * 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.counts.size());
        std::vector<BatchInstance> items;
        for (size_t count : c.counts)
        {
            ParticleSystem* system = MakeSystem("fire");
            SetParticles(*system, count, Vector3f(0, 0, -5));
            BatchInstance item;
            item.renderer = RendererOf(*system);
            items.push_back(item);
        }
        Vbo().Reset();
        m_Device->ResetFrameStats();
        ParticleSystemRenderer::RenderBatch(items.data(), items.size(), QuadChannels());
        std::vector<size_t> quads;
        for (const RecordedChunk& chunk : Vbo().chunks)
        {
            quads.push_back(chunk.vertexCount / 4);
            EXPECT_EQ(chunk.draws, 1);
        }
        EXPECT_EQ(quads, c.chunkQuads);
        const GfxDeviceStats& stats = m_Device->GetFrameStats();
        EXPECT_EQ(stats.batches, c.batches);
        EXPECT_EQ(stats.batchedDrawCalls, c.batchedRenderers);
        EXPECT_EQ(stats.batchedTriangles, c.triangles);
        EXPECT_EQ(stats.batchedVertices, 2 * c.triangles);
    }
}

TEST_F(ParticleRendererTest, ABatchGivesUpAGroupAtItsFirstRefusal)
{
    MakeCurrentCamera();
    std::vector<BatchInstance> items;
    for (size_t count : {3000, 3000, 100})
    {
        ParticleSystem* system = MakeSystem("fire");
        SetParticles(*system, count, Vector3f(0, 0, -5));
        BatchInstance item;
        item.renderer = RendererOf(*system);
        items.push_back(item);
    }
    Vbo().refuseNext = 1;
    ParticleSystemRenderer::RenderBatch(items.data(), items.size(), QuadChannels());
    EXPECT_EQ(Vbo().requests, 2) << "no second request for the refused group";
    ASSERT_EQ(Vbo().chunks.size(), 1u);
    EXPECT_EQ(Vbo().chunks[0].vertexCount, 4u * 3100) << "the next group is still drawn";
}

TEST_F(ParticleRendererTest, TheBatchRendererHandsParticleRunsToTheRenderer)
{
    MakeCurrentCamera();
    std::vector<ParticleSystemRenderer*> renderers;
    for (int i = 0; i < 3; ++i)
    {
        ParticleSystem* system = MakeSystem("fire");
        SetParticles(*system, 10, Vector3f(0, 0, -5));
        renderers.push_back(RendererOf(*system));
    }
    renderers[2]->SetRenderMode(kParticleRenderMesh);  // never batched
    const ChannelBindings channels = QuadChannels();
    BatchRenderer batch;
    Matrix4x4f identity;
    identity.SetIdentity();
    Vbo().Reset();
    for (ParticleSystemRenderer* renderer : renderers)
        batch.Add(*renderer, 0, &channels, identity, 0);
    batch.Flush();
    ASSERT_GE(Vbo().chunks.size(), 1u);
    EXPECT_EQ(Vbo().chunks[0].vertexCount, 4u * 20) << "the first two in one chunk";
    EXPECT_EQ(batch.GetCollectedCount(), 0u);
}

TEST_F(ParticleRendererTest, SceneRegistrationWaitsForAParticleSystem)
{
    RecordingRendererScene scene;
    SetRendererScene(&scene);
    Vorna::GameObject* gameObject = MakeObject("bare");
    std::string error;
    auto* renderer = static_cast<ParticleSystemRenderer*>(
        AddComponentToGameObject(*gameObject, ParticleSystemRenderer::kClassId, nullptr, &error));
    ASSERT_NE(renderer, nullptr) << error;
    Renderer::UpdatePendingSceneRegistrations();
    EXPECT_EQ(renderer->GetSceneHandle(), -1) << "never registered without a system";
    MakeCurrentCamera();
    Vbo().Reset();
    renderer->Render(0, QuadChannels());
    EXPECT_EQ(Vbo().requests, 0);

    ParticleSystem* system = AddSystem(*gameObject);
    EXPECT_EQ(FindParticleSystemRenderer(*gameObject), renderer) << "no second renderer";
    Vorna::GameObject* fresh = MakeObject("fresh");
    AddSystem(*fresh);
    ParticleSystemRenderer* added = FindParticleSystemRenderer(*fresh);
    ASSERT_NE(added, nullptr) << "adding a system adds its renderer";
    ASSERT_GE(added->GetMaterialCount(), 1);
    EXPECT_EQ(added->GetMaterial(0).GetInstanceId(), 0);

    system->SimulateNow(0.1f, true, false);
    Renderer::UpdatePendingSceneRegistrations();
    EXPECT_NE(renderer->GetSceneHandle(), -1);
    SetRendererScene(nullptr);
}

TEST_F(ParticleRendererTest, BoundsIgnoreScaleAndBringDescendantsIntoTheRendererSpace)
{
    ParticleSystem* system = MakeSystem("fire");
    Transform* transform = system->GetGameObject()->GetTransform();
    transform->SetPosition(Vector3f(10, 0, 0));
    transform->SetLocalScale(Vector3f(3, 3, 3));
    ParticleSystemRenderer* renderer = RendererOf(*system);
    renderer->SetLocalBounds(AABB(Vector3f(1, 0, 0), Vector3f(1, 1, 1)));
    const AABB world = renderer->GetWorldBounds();
    EXPECT_NEAR(world.m_Center.x, 11.0f, 1e-5);
    EXPECT_NEAR(world.m_Extent.x, 1.0f, 1e-5);
    renderer->MarkTransformDirty();
    EXPECT_NEAR(renderer->GetWorldAABB().m_Extent.y, 1.0f, 1e-5) << "the scene's box too";

    // A local child 5 to the side, and a world-space one at world (0, 0, 7).
    ParticleSystem* local = MakeSystem("local", system->GetGameObject());
    DestroySingleObject(RendererOf(*local));
    local->GetGameObject()->GetTransform()->SetPosition(Vector3f(10, 5, 0));
    local->GetState().bounds = MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    ParticleSystem* world2 = MakeSystem("world", system->GetGameObject());
    DestroySingleObject(RendererOf(*world2));
    world2->GetSettings().moveWithTransform = false;
    world2->GetState().bounds = MinMaxAABB(Vector3f(0, 0, 7), Vector3f(0, 0, 7));
    system->GetState().bounds = MinMaxAABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    MinMaxAABB bounds;
    renderer->CollectBounds(*system, bounds, true);
    EXPECT_NEAR(bounds.m_Max.y, 6.0f, 1e-5) << "the child's box placed by its transform";
    EXPECT_NEAR(bounds.m_Min.y, 0.0f, 1e-5);
    EXPECT_NEAR(bounds.m_Max.z, 7.0f, 1e-5);
    EXPECT_NEAR(bounds.m_Min.x, -10.0f, 1e-5) << "the world box in the renderer's space";
}

TEST_F(ParticleRendererTest, AnUnseenProceduralSystemIsCulledAndCatchesUpWhenSeen)
{
    auto* time = New<TimeManager>();
    SetManagerByIndex(kTimeManagerSlot, time);
    time->SetTime(100.0);
    RecordingRendererScene scene;
    SetRendererScene(&scene);
    ParticleSystem* system = MakeSystem("smoke");
    system->GetEmissionModule().SetEnabled(true);
    MinMaxCurve& rate = system->GetEmissionModule().m_Rate;
    rate.m_MinMaxState = kMinMaxCurveScalar;
    rate.m_Scalar = 20.0f;
    rate.BuildCurves();
    system->GetSettings().looping = true;
    system->GetState().supportsProcedural = true;
    system->GetState().proceduralBlocked = false;
    system->Play(false);
    system->SimulateNow(1.0f, true, false);
    ASSERT_GT(system->GetParticleCount(), 0u);
    ParticleSystemRenderer* renderer = RendererOf(*system);
    Renderer::UpdatePendingSceneRegistrations();
    ASSERT_NE(renderer->GetSceneHandle(), -1);
    scene.Cull({renderer});
    const float cycleBefore = system->GetState().cycleTime;
    scene.Cull({});
    EXPECT_TRUE(system->GetState().culled);
    EXPECT_EQ(system->GetParticleCount(), 0u);
    EXPECT_EQ(system->GetActiveListIndex(), -1);

    time->SetTime(103.0);
    scene.Cull({renderer});
    EXPECT_FALSE(system->GetState().culled);
    EXPECT_TRUE(system->GetState().playing);
    EXPECT_GT(system->GetParticleCount(), 0u);
    // Simulated to where three more seconds would have taken it.
    EXPECT_NEAR(system->GetState().cycleTime, std::fmod(cycleBefore + 3.0f, 5.0f), 0.03f);
    EXPECT_NE(system->GetActiveListIndex(), -1);
    SetRendererScene(nullptr);
}

TEST_F(ParticleRendererTest, TheSimulationTakesTheRendererIntoAccount)
{
    ParticleSystem* system = MakeSystem("spray");
    ParticleSystem* child = MakeSystem("drops", system->GetGameObject());
    DestroySingleObject(RendererOf(*child));
    ParticleSystemRenderer* renderer = RendererOf(*system);
    system->GetInitialModule().m_StartSize.m_MinMaxState = kMinMaxCurveScalar;
    system->GetInitialModule().m_StartSize.m_Scalar = 0.0f;
    system->GetInitialModule().m_StartSize.BuildCurves();
    system->GetState().supportsProcedural = true;
    system->GetState().proceduralBlocked = false;
    EXPECT_TRUE(system->IsProceduralNow());

    // Stretched: no closed form, and the bounds reach back along the velocity.
    renderer->SetRenderMode(kParticleRenderStretched);
    renderer->GetSettings().velocityScale = 0.5f;
    renderer->GetSettings().lengthScale = 2.0f;
    EXPECT_FALSE(system->IsProceduralNow());
    SetParticles(*system, 1, Vector3f(0, 0, 0), 1.0f);
    system->GetParticles().velocity[0] = Vector3f(4, 0, 0);
    system->UpdateBounds();
    // Tail: 4 x (0.5 + 2 x 1 / 4) = 4 behind.
    EXPECT_NEAR(system->GetState().bounds.m_Min.x, -4.0f, 1e-5);
    EXPECT_NEAR(system->GetState().bounds.m_Max.x, 0.0f, 1e-5);

    // Mesh mode: the preparation switches the rotation axes on, the child's too.
    renderer->SetRenderMode(kParticleRenderMesh);
    EXPECT_FALSE(child->GetParticles().HasRotationAxis());
    system->PrepareUpdate(0.1f, true);
    EXPECT_TRUE(system->GetParticles().HasRotationAxis());
    EXPECT_TRUE(system->GetStagingParticles().HasRotationAxis());
    EXPECT_TRUE(child->GetParticles().HasRotationAxis());

    // The finishing step hands the renderer the box of both systems.
    system->GetGameObject()->GetTransform()->SetPosition(Vector3f(0, 10, 0));
    child->GetGameObject()->GetTransform()->SetLocalPosition(Vector3f(3, 0, 0));
    system->GetState().bounds = MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    child->GetState().bounds = MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    system->FinishUpdate();
    EXPECT_NEAR(renderer->GetLocalBounds().GetMax().x, 4.0f, 1e-5);
    EXPECT_NEAR(renderer->GetLocalBounds().GetMin().x, -1.0f, 1e-5);
    EXPECT_NEAR(renderer->GetLocalBounds().GetMax().y, 1.0f, 1e-5);
    EXPECT_TRUE(renderer->IsInPendingList()) << "queued for a scene update";
}

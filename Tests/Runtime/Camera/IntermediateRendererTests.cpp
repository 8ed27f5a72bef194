/*
 * Exercises renderers that live for one frame: AddMeshIntermediateRenderer puts one in a camera's
 * own list when a camera is passed, or in the scene-wide list when the last argument is null. A
 * camera's render empties its own list through a hook that the fixture installs, while the
 * scene-wide list stays until ClearSceneIntermediateRenderers runs. The tests follow a renderer
 * from creation through culling and drawing to its return to the pool, and watch the mesh's list
 * of intermediate users alongside. The closing tests cover the property block a renderer copies
 * for itself, and its hash.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <memory>
#include <string>
#include <tuple>

#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/CameraStartup.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Core/Containers/MemoryPool.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"
#include "Tests/Runtime/Camera/CullingTestSupport.h"

namespace
{
Matrix4x4f Translation(const Vector3f& position)
{
    Matrix4x4f matrix;
    matrix.SetTranslate(position);
    return matrix;
}

// Adds the camera's clearing hook to the culling scene of the base fixture, plus helpers that
// report what a camera sees as a list of renderer addresses.
class IntermediateRendererTest : public CullingTest
{
protected:
    void SetUp() override
    {
        CullingTest::SetUp();
        // Without this hook a camera's render would leave its intermediate renderers in the list,
        // and the checks for an empty list after Render would fail.
        GetCameraPipelineHooks().clearIntermediateRenderers = &ClearCameraIntermediateRenderers;
    }
    void TearDown() override
    {
        // The hooks are global, so the pointer is taken out again before the base fixture goes
        // down; otherwise it would still be set for the next test.
        GetCameraPipelineHooks().clearIntermediateRenderers = nullptr;
        CullingTest::TearDown();
    }

    /// The visible renderers of a camera's cull, in order.
    std::vector<const BaseRenderer*> Visible(Camera& camera)
    {
        Scene().NotifyInvisible();
        Scene().BeginCameraRender();
        // The results live no longer than this call. Copying the renderer pointers out keeps them
        // usable for comparison afterwards.
        CullResults results;
        camera.Cull(results);
        Scene().EndCameraRender();
        std::vector<const BaseRenderer*> visible;
        for (const VisibleNode& node : results.visibleNodes)
            visible.push_back(node.renderer);
        return visible;
    }
    /// A cull and the camera's render, which ends by emptying its list.
    std::vector<const BaseRenderer*> Render(Camera& camera)
    {
        // The cull has to come first: the render destroys the camera's own intermediate renderers.
        // Pointers to those are dangling once this returns, so callers compare the addresses and
        // do not dereference them.
        std::vector<const BaseRenderer*> visible = Visible(camera);
        CullResults results;
        camera.Render(results, kRenderFlagSetRenderTarget);
        return visible;
    }
    static bool Contains(const std::vector<const BaseRenderer*>& visible, const BaseRenderer* renderer)
    {
        return std::find(visible.begin(), visible.end(), renderer) != visible.end();
    }
};

TEST_F(IntermediateRendererTest, WithoutAMeshTheBoxIsZeroNothingIsLinkedAndNothingIsDrawn)
{
    // The arguments after the material are layer 4, casts shadows, does not receive shadows,
    // submesh 7, and no camera, which means the scene-wide list.
    MeshIntermediateRenderer* renderer =
        AddMeshIntermediateRenderer(Translation(Vector3f(1, 2, 3)), nullptr, PPtr<Material>(), 4, true, false, 7, nullptr);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetSubMeshIndex(), 7);  // unchecked without a mesh
    EXPECT_EQ(renderer->GetLocalAABB().m_Extent, Vector3f(0, 0, 0));
    EXPECT_EQ(renderer->GetLocalAABB().m_Center, Vector3f(0, 0, 0));
    // A zero box moved by (1, 2, 3) is a point at (1, 2, 3), so the world box still tells where
    // the renderer is.
    EXPECT_EQ(renderer->GetCachedWorldAABB().m_Center, Vector3f(1, 2, 3));
    EXPECT_EQ(renderer->GetCachedWorldAABB().m_Extent, Vector3f(0, 0, 0));
    EXPECT_FALSE(renderer->GetMeshNode().IsInList());
    EXPECT_TRUE(renderer->IsVisibleInScene());
    // The matrix and box are final at creation, so nothing is left to be recomputed before
    // culling.
    EXPECT_FALSE(renderer->IsTransformDirty() || renderer->IsBoundsDirty());
    EXPECT_TRUE(renderer->GetCastShadows());
    EXPECT_FALSE(renderer->GetReceiveShadows());
    EXPECT_EQ(renderer->GetLayerMask(), 1u << 4);
    EXPECT_EQ(renderer->GetRendererType(), kRendererMeshIntermediate);
    // The draw count is cumulative and is therefore compared with its earlier value. The log is
    // emptied so that an empty log afterwards proves that Render sent no state change either.
    const int draws = m_Device->GetSnapshot().draws;
    m_Device->ClearLog();
    renderer->Render(0, ChannelBindings());
    EXPECT_EQ(m_Device->GetSnapshot().draws, draws);
    EXPECT_TRUE(m_Device->GetLog().empty());
}

TEST_F(IntermediateRendererTest, SubMeshAndLayerAreRepaired)
{
    Mesh* mesh = Cube();
    ASSERT_EQ(mesh->GetSubMeshCount(), 1u);
    // The cube has one submesh, so 0 is its sole valid index and -1, 1 and 5 are all stored as 0.
    // Layers 0 to 31 are kept; 32 and -1 lie just outside that range and become 0.
    const struct
    {
        int subMesh, storedSubMesh, layer, storedLayer;
    } cases[] = {{-1, 0, 0, 0}, {1, 0, 31, 31}, {0, 0, 32, 0}, {0, 0, -1, 0}, {5, 0, 7, 7}};
    IntermediateRenderers& list = *GetSceneIntermediateRenderers();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.subMesh << " " << c.layer);
        MeshIntermediateRenderer* renderer =
            AddMeshIntermediateRenderer(Translation(Vector3f()), mesh, PPtr<Material>(), c.layer, true, true,
                                        c.subMesh, nullptr);
        EXPECT_EQ(renderer->GetSubMeshIndex(), c.storedSubMesh);
        EXPECT_EQ(renderer->GetLayer(), c.storedLayer);
        // The node keeps the layer it was given.
        EXPECT_EQ(list.GetNodes()[list.size() - 1].layer, c.layer);
        // The node was appended last, so it is found at size() - 1.
        EXPECT_EQ(list.GetNodes()[list.size() - 1].occlusionObjectIndex, -1);
        EXPECT_TRUE(renderer->GetMeshNode().IsInList());
    }
    // Five renderers on one mesh give five links: the mesh records users per renderer, not per
    // distinct mesh.
    EXPECT_EQ(mesh->GetIntermediateUsers().GetCount(), std::size(cases));
    ClearSceneIntermediateRenderers();
    EXPECT_EQ(list.size(), 0u);
    // Destroying the renderers must also unlink them, or the mesh would be left pointing at freed
    // blocks.
    EXPECT_TRUE(mesh->GetIntermediateUsers().IsEmpty());
    ClearSceneIntermediateRenderers();  // an empty list: nothing
}

TEST_F(IntermediateRendererTest, TheMatrixGivesTheScaleKind)
{
    // Kind 0 is no scale, 1 is the same scale on the three axes, 2 is a differing scale. The
    // inverse is stored for the uniform kind, as in 1 / 2 = 0.5; for (1, 2, 3) no single factor
    // exists and it stays 1.
    const struct
    {
        Vector3f scale;
        int kind;
        float invScale;
    } cases[] = {{{1, 1, 1}, 0, 1.0f}, {{2, 2, 2}, 1, 0.5f}, {{1, 2, 3}, 2, 1.0f}};
    for (const auto& c : cases)
    {
        Matrix4x4f matrix;
        matrix.SetScale(c.scale);
        MeshIntermediateRenderer* renderer =
            AddMeshIntermediateRenderer(matrix, Cube(), PPtr<Material>(), 0, true, true, 0, nullptr);
        EXPECT_EQ(renderer->GetTransformType(), c.kind) << c.kind;
        EXPECT_FLOAT_EQ(renderer->GetInverseScale(), c.invScale) << c.kind;
        // The cube's half size is 0.5, so a scale of (1, 2, 3) gives a world extent of (0.5, 1,
        // 1.5).
        EXPECT_EQ(renderer->GetCachedWorldAABB().m_Extent, Vector3f(0.5f * c.scale.x, 0.5f * c.scale.y,
                                                                    0.5f * c.scale.z));
    }
}

TEST_F(IntermediateRendererTest, ACamerasRendererIsCulledOnlyByItAndGoneAfterItsRender)
{
    Camera* first = MakeCamera("first");
    Camera* second = MakeCamera("second");
    MeshIntermediateRenderer* own =
        AddMeshIntermediateRenderer(Translation(Vector3f(0, 0, 5)), Cube(), PPtr<Material>(), 0, true, true, 0, second);
    // Behind the camera: the list is culled like any other.
    AddMeshIntermediateRenderer(Translation(Vector3f(0, 0, -5)), Cube(), PPtr<Material>(), 0, true, true, 0, second);
    // Cube() hands out the same mesh on repeated calls, so both renderers show up in one user
    // list.
    EXPECT_EQ(Cube()->GetIntermediateUsers().GetCount(), 2u);
    // Rendering the other camera must neither show this renderer nor empty the second camera's
    // list, which the next line confirms.
    EXPECT_FALSE(Contains(Render(*first), own));
    EXPECT_EQ(second->GetIntermediateRenderers().size(), 2u);
    const std::vector<const BaseRenderer*> seen = Render(*second);
    // Comparing the whole list proves two things at once: the renderer in front is seen and the
    // one at z = -5 is culled.
    EXPECT_EQ(seen, (std::vector<const BaseRenderer*>{own}));
    EXPECT_EQ(second->GetIntermediateRenderers().size(), 0u);
    EXPECT_TRUE(Cube()->GetIntermediateUsers().IsEmpty());
    // With its list emptied and no scene renderer made, the camera has nothing left to find.
    EXPECT_TRUE(Visible(*second).empty());
}

TEST_F(IntermediateRendererTest, ASceneWideRendererAddedAfterTheFirstCameraIsSeenByTheSecondThenDestroyed)
{
    Camera* first = MakeCamera("first");
    Camera* second = MakeCamera("second");
    MakeRenderer("scene", Vector3f(0, 0, 5));
    // The scene-wide renderer does not exist yet, so the first camera finds the scene's own one
    // alone.
    EXPECT_EQ(Render(*first).size(), 1u);
    MeshIntermediateRenderer* shared =
        AddMeshIntermediateRenderer(Translation(Vector3f(0, 0, 5)), Cube(), PPtr<Material>(), 0, true, true, 0, nullptr);
    const std::vector<const BaseRenderer*> seen = Render(*second);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(Contains(seen, shared));
    // A camera's render leaves the scene-wide list alone; the frame's end
    // (after presentation) empties it.
    EXPECT_EQ(GetSceneIntermediateRenderers()->size(), 1u);
    ClearSceneIntermediateRenderers();
    EXPECT_EQ(GetSceneIntermediateRenderers()->size(), 0u);
    EXPECT_TRUE(Cube()->GetIntermediateUsers().IsEmpty());
    // After the clear the ordinary scene renderer is what remains, so the count falls from 2 to 1.
    EXPECT_EQ(Visible(*second).size(), 1u);
}

TEST_F(IntermediateRendererTest, AMeshDestroyedBeforeRenderingDrawsNothing)
{
    Mesh* mesh = Cube();
    MeshIntermediateRenderer* renderer =
        AddMeshIntermediateRenderer(Translation(Vector3f(0, 0, 5)), mesh, PPtr<Material>(), 0, true, true, 0, nullptr);
    DestroyObjectHighLevel(mesh);
    // Destroying the mesh resets the pointer and the link in the renderer that used it. The
    // renderer itself stays in its list and behaves like one created without a mesh.
    EXPECT_EQ(renderer->GetMesh(), nullptr);
    EXPECT_FALSE(renderer->GetMeshNode().IsInList());
    const int draws = m_Device->GetSnapshot().draws;
    renderer->Render(0, ChannelBindings());
    EXPECT_EQ(m_Device->GetSnapshot().draws, draws);
    // Clearing the list afterwards touches no freed mesh.
    ClearSceneIntermediateRenderers();
}

TEST_F(IntermediateRendererTest, TheCameraServicesInstallBothClears)
{
    // Start-up fills the camera's hook (the end of its render) and the
    // player loop's step after presentation; shut-down empties both.
    GetCameraPipelineHooks().clearIntermediateRenderers = nullptr;
    // Both hooks start out null, including the one SetUp installed, so a value found later can
    // come from InstallCameraServices alone.
    GetPlayerLoopHooks().clearIntermediateRenderers = nullptr;
    InstallCameraServices();
    Camera* camera = MakeCamera("eye");
    AddMeshIntermediateRenderer(Translation(Vector3f(0, 0, 5)), Cube(), PPtr<Material>(), 0, true, true, 0, camera);
    // One renderer goes into each list, so it shows which hook empties which: the camera's render
    // takes the first and the player loop's step takes the second.
    AddMeshIntermediateRenderer(Translation(Vector3f(0, 0, 5)), Cube(), PPtr<Material>(), 0, true, true, 0, nullptr);
    CullResults results;
    camera->Render(results, kRenderFlagSetRenderTarget);
    EXPECT_EQ(camera->GetIntermediateRenderers().size(), 0u);
    EXPECT_EQ(GetSceneIntermediateRenderers()->size(), 1u);
    // This has to be an assertion that stops the test, because the next line calls through the
    // pointer.
    ASSERT_NE(GetPlayerLoopHooks().clearIntermediateRenderers, nullptr);
    GetPlayerLoopHooks().clearIntermediateRenderers();
    EXPECT_EQ(GetSceneIntermediateRenderers()->size(), 0u);
    EXPECT_TRUE(Cube()->GetIntermediateUsers().IsEmpty());
    UninstallCameraServices();
    EXPECT_EQ(GetCameraPipelineHooks().clearIntermediateRenderers, nullptr);
    EXPECT_EQ(GetPlayerLoopHooks().clearIntermediateRenderers, nullptr);
    // The fixture's scene again, as its tear-down expects.
    InitializeCullingScene();
}

TEST_F(IntermediateRendererTest, RenderersComeFromTheirPoolAndGoBackToIt)
{
    // The renderers below have no mesh, which keeps mesh links out of a test about memory blocks.
    MemoryPool* pool = GetMeshIntermediateRendererPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetBlockSize(), sizeof(MeshIntermediateRenderer));
    EXPECT_EQ(pool->GetBubbleSize(), 65536u);
    MeshIntermediateRenderer* a =
        AddMeshIntermediateRenderer(Translation(Vector3f()), nullptr, PPtr<Material>(), 0, true, true, 0, nullptr);
    ClearSceneIntermediateRenderers();
    MeshIntermediateRenderer* b =
        AddMeshIntermediateRenderer(Translation(Vector3f()), nullptr, PPtr<Material>(), 0, true, true, 0, nullptr);
    // By now a points to a destroyed object whose block b has taken over, so its address is
    // compared and nothing is read through it.
    EXPECT_EQ(a, b);  // the freed block is the next one handed out
}
}  // namespace

namespace
{
/// Entries and float pool as plain values, for before/after comparisons.
struct BlockContents
{
    // The offset is part of the comparison, so two blocks are equal only if their values also lie
    // at the same places in the pool.
    std::vector<std::tuple<int, int, int, int, int>> entries;  // name, rows, columns, count, offset
    std::vector<float> values;
    bool operator==(const BlockContents&) const = default;
};

// Takes a snapshot that shares no storage with the block and so outlives any change to it.
BlockContents ContentsOf(const RendererPropertyBlock& block)
{
    BlockContents contents;
    for (const RendererPropertyBlock::Entry& entry : block.GetEntries())
        contents.entries.emplace_back(entry.name.index, entry.rows, entry.columns, entry.count, entry.offset);
    contents.values = block.GetFloatPool();
    return contents;
}

// Builds a block with one float, one vector and one matrix: inputs of 1, 4 and 16 floats. Separate
// calls give equal contents, which lets tests compare copies and hashes without sharing a block.
RendererPropertyBlock TerrainLikeBlock()
{
    RendererPropertyBlock block;
    block.AddPropertyFloat(FastPropertyName("_Shininess"), 0.25f);
    const float tint[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    block.AddPropertyVector(FastPropertyName("_TerrainTint"), tint);
    float matrix[16] = {};
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i) * 0.5f;
    block.AddPropertyMatrix(FastPropertyName("_SplatMatrix"), matrix);
    return block;
}
}  // namespace

TEST_F(IntermediateRendererTest, ThePropertyBlockIsTheRenderersOwnCopy)
{
    MeshIntermediateRenderer* renderer =
        AddMeshIntermediateRenderer(Translation(Vector3f()), Cube(), PPtr<Material>(), 0, true, true, 0, nullptr);
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);

    const BlockContents expected = ContentsOf(TerrainLikeBlock());
    uint32_t hash = 0;
    {
        // The block is on the heap so that reset() below really frees it while the renderer lives
        // on.
        auto callers = std::make_unique<RendererPropertyBlock>(TerrainLikeBlock());
        renderer->SetPropertyBlock(*callers);
        ASSERT_NE(renderer->GetCustomProperties(), nullptr);
        EXPECT_NE(renderer->GetCustomProperties(), callers.get());
        EXPECT_EQ(ContentsOf(*callers), expected) << "the caller's block is not changed";
        hash = renderer->GetCustomPropertiesHash();
        EXPECT_NE(hash, 0u);

        // Changing, then discarding the caller's block reaches nothing of ours.
        callers->ReplacePropertyFloat(FastPropertyName("_Shininess"), 9.0f);
        // Besides changing a value, adding one makes the caller's arrays grow. If the renderer
        // shared either array, the snapshot comparison would differ.
        callers->AddPropertyFloat(FastPropertyName("_Extra"), 4.0f);
        EXPECT_EQ(ContentsOf(*renderer->GetCustomProperties()), expected);
        callers->Clear();
        callers.reset();
    }
    EXPECT_EQ(ContentsOf(*renderer->GetCustomProperties()), expected);
    EXPECT_EQ(renderer->GetCustomPropertiesHash(), hash);
    // SetPropertyBlock already stored the hash, so computing it again from the copied block must
    // give the same number.
    EXPECT_EQ(renderer->UpdateCustomPropertiesHash(), hash) << "the stored hash is the block's";

    // The hash is the one a scene renderer gets for the same block.
    MeshRenderer* sceneRenderer = MakeRenderer("Same block", Vector3f());
    // Writing through the returned reference does not go through SetPropertyBlock, so the hash is
    // computed explicitly on the next line.
    sceneRenderer->GetOrCreateCustomProperties() = TerrainLikeBlock();
    EXPECT_EQ(sceneRenderer->UpdateCustomPropertiesHash(), hash);
}

TEST_F(IntermediateRendererTest, ASecondPropertyBlockReplacesTheFirstEntirely)
{
    MeshIntermediateRenderer* renderer =
        AddMeshIntermediateRenderer(Translation(Vector3f()), Cube(), PPtr<Material>(), 0, true, true, 0, nullptr);
    renderer->SetPropertyBlock(TerrainLikeBlock());
    const uint32_t firstHash = renderer->GetCustomPropertiesHash();

    // Smaller first, then larger than anything before: the storage follows.
    RendererPropertyBlock small;
    small.AddPropertyFloat(FastPropertyName("_Cutoff"), 0.5f);
    renderer->SetPropertyBlock(small);
    EXPECT_EQ(ContentsOf(*renderer->GetCustomProperties()), ContentsOf(small));
    // A merge instead of a replacement would still find the first block's float here and its 4 by
    // 4 matrix on the next line.
    EXPECT_EQ(renderer->GetCustomProperties()->GetFloat(FastPropertyName("_Shininess")), nullptr);
    EXPECT_EQ(renderer->GetCustomProperties()->FindProperty(FastPropertyName("_SplatMatrix"), 4, 4), nullptr);
    EXPECT_NE(renderer->GetCustomPropertiesHash(), firstHash);

    RendererPropertyBlock large = TerrainLikeBlock();
    // Twenty more floats on top of the three properties make 23 entries, well past what the
    // one-entry block before it needed.
    for (int i = 0; i < 20; ++i)
        large.AddPropertyFloat(FastPropertyName(("_Layer" + std::to_string(i)).c_str()), float(i));
    renderer->SetPropertyBlock(large);
    EXPECT_EQ(ContentsOf(*renderer->GetCustomProperties()), ContentsOf(large));
    EXPECT_EQ(renderer->GetCustomProperties()->GetFloat(FastPropertyName("_Cutoff")), nullptr);

    // An empty block still leaves the renderer pointing at its own block.
    renderer->SetPropertyBlock(RendererPropertyBlock());
    ASSERT_NE(renderer->GetCustomProperties(), nullptr);
    EXPECT_TRUE(renderer->GetCustomProperties()->IsEmpty());
    EXPECT_TRUE(renderer->GetCustomProperties()->GetFloatPool().empty());
    MeshRenderer* sceneRenderer = MakeRenderer("Empty block", Vector3f());
    sceneRenderer->GetOrCreateCustomProperties();
    // The empty block's hash is compared with that of a scene renderer whose block was just
    // created and left unfilled, so no fixed number is assumed.
    EXPECT_EQ(renderer->GetCustomPropertiesHash(), sceneRenderer->UpdateCustomPropertiesHash());

    // Giving the renderer its own block back changes nothing.
    renderer->SetPropertyBlock(large);
    const RendererPropertyBlock* own = renderer->GetCustomProperties();
    // Source and destination are the same object here. Clearing the destination before copying
    // would lose the contents, which the last check would show.
    renderer->SetPropertyBlock(*own);
    EXPECT_EQ(renderer->GetCustomProperties(), own);
    EXPECT_EQ(ContentsOf(*own), ContentsOf(large));
}

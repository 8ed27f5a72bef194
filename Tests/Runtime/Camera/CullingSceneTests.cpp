// The renderer scene under real mesh renderers: removal by swapping with
// the last node, deferred removals while culling iterates, and the
// became-visible and became-invisible notices over frames.
#include <algorithm>
#include <cstring>

#include "Runtime/Camera/CameraMessages.h"
#include "Tests/Runtime/Camera/CullingTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
int CountOf(const std::vector<std::string>& journal, const std::string& entry)
{
    return int(std::count(journal.begin(), journal.end(), entry));
}
}  // namespace

TEST_F(CullingTest, RemovingNodeThreeOfTenMovesNodeNineThereAndTellsItsRenderer)
{
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 10; ++i)
        renderers.push_back(MakeRenderer("r" + std::to_string(i), Vector3f(float(i) * 2.0f, 0.0f, 10.0f)));
    ASSERT_EQ(Scene().GetNodeCount(), 10);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(renderers[size_t(i)]->GetSceneHandle(), i);
    const AABB bounds9 = Scene().GetBounds()[9];

    renderers[3]->SetEnabled(false);
    Renderer::UpdatePendingSceneRegistrations();
    EXPECT_EQ(renderers[3]->GetSceneHandle(), -1);
    ASSERT_EQ(Scene().GetNodeCount(), 9);
    EXPECT_EQ(renderers[9]->GetSceneHandle(), 3);
    EXPECT_EQ(Scene().GetNodes()[3].renderer, static_cast<BaseRenderer*>(renderers[9]));
    EXPECT_EQ(Scene().GetBounds()[3].m_Center, bounds9.m_Center);
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(Scene().GetNodes()[i].renderer, static_cast<BaseRenderer*>(renderers[3])) << i;
}

TEST_F(CullingTest, AMovedNodeKeepsItsWholeVisibilityByte)
{
    // Node 9 is seen in frame 1; node 3 goes in frame 2 before any camera,
    // so node 9 moves while its byte says "seen last frame only". It must
    // still be told once that it became invisible, and never twice visible.
    Camera* camera = MakeCamera("camera");
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 10; ++i)
        renderers.push_back(MakeRenderer("r" + std::to_string(i), Vector3f(0.0f, 0.0f, i == 9 ? 10.0f : -10.0f)));
    EXPECT_EQ(Frame(*camera), std::vector<std::string>{"r9"});
    EXPECT_EQ(CountOf(journal, "OnBecameVisible r9"), 1);

    Scene().NotifyInvisible();  // frame 2 starts: the byte of r9 is now 2
    const uint8_t byte = Scene().GetVisibility()[9];
    EXPECT_EQ(byte, 2);
    renderers[3]->SetEnabled(false);
    Renderer::UpdatePendingSceneRegistrations();
    ASSERT_EQ(renderers[9]->GetSceneHandle(), 3);
    EXPECT_EQ(Scene().GetVisibility()[3], byte);

    TransformOf(*renderers[9]).SetPosition(Vector3f(0.0f, 0.0f, -10.0f));  // out of view from now on
    Scene().BeginCameraRender();
    {
        CullResults results;
        camera->Cull(results);
        EXPECT_TRUE(results.visibleNodes.empty());
    }
    Scene().EndCameraRender();
    // A byte stored as 1 would read "visible now, not yet told" here.
    EXPECT_EQ(CountOf(journal, "OnBecameVisible r9"), 1);
    EXPECT_EQ(CountOf(journal, "OnBecameInvisible r9"), 0);
    Frame(*camera);  // frame 3 starts: seen in frame 1 only
    EXPECT_EQ(CountOf(journal, "OnBecameInvisible r9"), 1);
    Frame(*camera);
    EXPECT_EQ(CountOf(journal, "OnBecameInvisible r9"), 1);
    EXPECT_EQ(CountOf(journal, "OnBecameVisible r9"), 1);
}

TEST_F(CullingTest, AMovedNodeSeenInTheLastFrameIsToldItBecameInvisible)
{
    // The byte of the moved node reads 2 at the start of the frame after the
    // move; a byte stored as 1 would never give the notice.
    Camera* camera = MakeCamera("camera");
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 10; ++i)
        renderers.push_back(MakeRenderer("r" + std::to_string(i), Vector3f(0.0f, 0.0f, i == 9 ? 10.0f : -10.0f)));
    Frame(*camera);  // frame 1: r9 seen, byte 1 | 4
    renderers[3]->SetEnabled(false);
    Renderer::UpdatePendingSceneRegistrations();  // r9 moves with byte 5
    TransformOf(*renderers[9]).SetPosition(Vector3f(0.0f, 0.0f, -10.0f));
    Frame(*camera);  // frame 2: r9 not seen
    EXPECT_EQ(CountOf(journal, "OnBecameInvisible r9"), 0);
    Frame(*camera);  // frame 3 starts: seen in frame 1 only
    EXPECT_EQ(CountOf(journal, "OnBecameInvisible r9"), 1);
    Frame(*camera);
    EXPECT_EQ(CountOf(journal, "OnBecameInvisible r9"), 1);
    EXPECT_EQ(CountOf(journal, "OnBecameVisible r9"), 1);
}

TEST_F(CullingTest, ARendererSeenInFramesOneAndTwoHearsOnceOfEachChange)
{
    Camera* camera = MakeCamera("camera");
    MeshRenderer* renderer = MakeRenderer("box", Vector3f(0.0f, 0.0f, 10.0f));
    std::vector<std::vector<std::string>> perFrame;
    for (int frame = 1; frame <= 5; ++frame)
    {
        if (frame == 3)
            TransformOf(*renderer).SetPosition(Vector3f(0.0f, 0.0f, -10.0f));
        journal.clear();
        Frame(*camera);
        std::vector<std::string> notices;
        for (const std::string& entry : journal)
            if (entry.rfind("OnBecame", 0) == 0)
                notices.push_back(entry);
        perFrame.push_back(notices);
    }
    const std::vector<std::vector<std::string>> expected = {
        {"OnBecameVisible box"}, {}, {}, {"OnBecameInvisible box"}, {}};
    EXPECT_EQ(perFrame, expected);
    EXPECT_FALSE(renderer->IsVisibleInScene());
}

TEST_F(CullingTest, TwoCamerasInOneFrameGiveOneBecameVisible)
{
    Camera* first = MakeCamera("first");
    Camera* second = MakeCamera("second");
    MakeRenderer("box", Vector3f(0.0f, 0.0f, 10.0f));
    Scene().NotifyInvisible();
    for (Camera* camera : {first, second})
    {
        Scene().BeginCameraRender();
        CullResults results;
        camera->Cull(results);
        EXPECT_EQ(VisibleNames(results), std::vector<std::string>{"box"});
        Scene().EndCameraRender();
    }
    EXPECT_EQ(CountOf(journal, "OnBecameVisible box"), 1);
}

TEST_F(CullingTest, ARemovalInsideOnWillRenderObjectWaitsForTheEndOfTheCamera)
{
    Camera* camera = MakeCamera("camera");
    MeshRenderer* keep = MakeRenderer("keep", Vector3f(-2.0f, 0.0f, 10.0f));
    MeshRenderer* leave = MakeRenderer("leave", Vector3f(2.0f, 0.0f, 10.0f));
    MeshRenderer* last = MakeRenderer("last", Vector3f(0.0f, 2.0f, 10.0f));
    ASSERT_EQ(leave->GetSceneHandle(), 1);
    int sizeInside = -1;
    onWillRenderObject = [&](Vorna::GameObject& gameObject) {
        if (std::string(gameObject.GetName()) != "leave")
            return;
        leave->SetEnabled(false);
        Renderer::UpdatePendingSceneRegistrations();
        sizeInside = Scene().GetNodeCount();
        // Additions are refused while the scene is locked.
        EXPECT_EQ(Scene().AddRenderer(*keep), -1);
    };
    Scene().NotifyInvisible();
    Scene().BeginCameraRender();
    CullResults results;
    camera->Cull(results);
    EXPECT_EQ(sizeInside, 3);
    EXPECT_EQ(Scene().GetNodeCount(), 3);
    EXPECT_TRUE(Scene().GetNodes()[1].pendingRemoval);
    EXPECT_EQ(Scene().GetPendingRemovals(), std::vector<SceneHandle>{1});
    // The removed renderer is not drawn; the others are.
    EXPECT_EQ(VisibleNames(results), (std::vector<std::string>{"keep", "last"}));
    {
        // A second cull of the same camera skips the waiting node.
        CullResults again;
        onWillRenderObject = nullptr;
        camera->Cull(again);
        EXPECT_EQ(VisibleNames(again), (std::vector<std::string>{"keep", "last"}));
    }
    Scene().EndCameraRender();
    EXPECT_EQ(Scene().GetNodeCount(), 2);
    EXPECT_EQ(last->GetSceneHandle(), 1);
    EXPECT_EQ(leave->GetSceneHandle(), -1);
    EXPECT_TRUE(Scene().GetPendingRemovals().empty());
}

TEST_F(CullingTest, BadHandlesAndLockedAdditions)
{
    MeshRenderer* renderer = MakeRenderer("box", Vector3f(0.0f, 0.0f, 10.0f));
    for (int handle : {-1, 1, 100})
    {
        LogCapture log;
        EXPECT_EQ(Scene().Remove(handle), nullptr) << handle;
        EXPECT_EQ(log.Count(kSceneHandleInvalidMessage), 1) << handle;
        EXPECT_EQ(Scene().GetNodeCount(), 1);
    }
    Scene().Lock(true);
    EXPECT_EQ(Scene().AddRenderer(*renderer), -1);
    Scene().Lock(false);
    EXPECT_EQ(Scene().GetNodeCount(), 1);
}

TEST_F(CullingTest, BoundsOfMovedRenderersAreRefreshedOnceBeforeCulling)
{
    Camera* camera = MakeCamera("camera");
    MeshRenderer* renderer = MakeRenderer("box", Vector3f(0.0f, 0.0f, -10.0f));
    TransformOf(*renderer).SetPosition(Vector3f(0.0f, 0.0f, 10.0f));
    TransformOf(*renderer).SetPosition(Vector3f(0.0f, 0.0f, 20.0f));
    EXPECT_EQ(Scene().GetDirtyList(), std::vector<SceneHandle>{0});
    EXPECT_EQ(Frame(*camera), std::vector<std::string>{"box"});
    EXPECT_TRUE(Scene().GetDirtyList().empty());
    EXPECT_EQ(Scene().GetBounds()[0].m_Center, Vector3f(0.0f, 0.0f, 20.0f));
}

TEST_F(CullingTest, ARemovalDeferredOutsideTheBracketIsDoneAtTheNextFrameStart)
{
    // Off-screen cameras cull without the scene's bracket.
    Camera* camera = MakeCamera("camera");
    MeshRenderer* leave = MakeRenderer("leave", Vector3f(0.0f, 0.0f, 10.0f));
    MeshRenderer* last = MakeRenderer("last", Vector3f(1.0f, 0.0f, 10.0f));
    onWillRenderObject = [&](Vorna::GameObject& gameObject) {
        if (std::string(gameObject.GetName()) == "leave")
            leave->SetEnabled(false);
    };
    {
        CullResults results;
        camera->Cull(results);
    }
    onWillRenderObject = nullptr;
    EXPECT_EQ(Scene().GetNodeCount(), 2);
    journal.clear();
    Scene().NotifyInvisible();
    EXPECT_EQ(Scene().GetNodeCount(), 1);
    EXPECT_EQ(last->GetSceneHandle(), 0);
    EXPECT_EQ(CountOf(journal, "OnBecameInvisible leave"), 0);
}

TEST_F(CullingTest, VisibleNodesCarryTheTransformOfMovedAndRenumberedRenderers)
{
    Camera* camera = MakeCamera("camera");
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 4; ++i)
        renderers.push_back(MakeRenderer("r" + std::to_string(i), Vector3f(float(i), 0.0f, 10.0f + float(i))));
    EXPECT_EQ(Frame(*camera).size(), 4u);
    // r1 moves; r0 leaves, so that r3, untouched, takes its node.
    TransformOf(*renderers[1]).SetPosition(Vector3f(-2.0f, 1.0f, 30.0f));
    renderers[0]->SetEnabled(false);
    Renderer::UpdatePendingSceneRegistrations();
    ASSERT_EQ(renderers[3]->GetSceneHandle(), 0);

    // A second camera culls the same frame: nothing is dirty any more then.
    for (int pass = 0; pass < 2; ++pass)
    {
        Scene().BeginCameraRender();
        CullResults results;
        camera->Cull(results);
        Scene().EndCameraRender();
        EXPECT_EQ(VisibleNames(results), (std::vector<std::string>{"r3", "r1", "r2"})) << pass;
        for (const VisibleNode& node : results.visibleNodes)
        {
            auto* renderer = static_cast<Renderer*>(node.renderer);
            const Matrix4x4f expected = TransformOf(*renderer).GetLocalToWorldMatrix();
            EXPECT_EQ(std::memcmp(&node.worldMatrix, &expected, sizeof expected), 0) << renderer->GetGameObject()->GetName();
            EXPECT_EQ(node.worldAABB.m_Center, TransformOf(*renderer).GetPosition()) << renderer->GetGameObject()->GetName();
            EXPECT_EQ(node.localAABB.m_Extent, Vector3f(0.5f, 0.5f, 0.5f));
        }
    }
}

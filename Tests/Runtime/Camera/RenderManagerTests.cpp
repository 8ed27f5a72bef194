/*
 * Drives the global render manager through the CameraTest fixture and compares what it did with
 * expected lists. Rendering leaves "cull" and "render" lines with camera names in the fixture's
 * trace, which TakeTrace hands over, so order is checked as plain strings. The m_DuringRender
 * callback runs inside a pass, which lets a test change or destroy cameras while the manager is
 * walking its list. The lifetime tests use plain TEST instead, because they control when a manager
 * exists.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Camera/CameraStartup.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Player/GraphicsSettings.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Shaders/GrabPassServices.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"

using Lines = std::vector<std::string>;

// Lower depth renders first, so b at -1 precedes the two cameras at 0, and that tie is settled by
// creation order: a, then c. The last camera rendered is still current once the frame is over.
TEST_F(CameraTest, CamerasRenderInDepthOrderEqualDepthsInTheOrderAdded)
{
    MakeCamera("a", 0.0f);
    MakeCamera("b", -1.0f);
    MakeCamera("c", 0.0f);
    RenderFrame();
    EXPECT_EQ(TakeTrace(), (Lines{"cull b", "render b", "cull a", "render a", "cull c", "render c"}));
    EXPECT_EQ(m_Names[GetRenderManager().GetCurrentCameraId()], "c");
}

// Depth orders cameras only within their own list. The off-screen pass comes first, so "high" at
// depth 10 renders before "low" at -5.
TEST_F(CameraTest, ATargetTextureMovesACameraOffScreenAndItRendersFirst)
{
    Camera* low = MakeCamera("low", -5.0f);
    Camera* high = MakeCamera("high", 10.0f);
    high->SetTargetTextureId(AddRenderTexture(32, 16));
    EXPECT_EQ(Names(GetRenderManager().GetOnscreenCameras()), (Lines{"low"}));
    EXPECT_EQ(Names(GetRenderManager().GetOffscreenCameras()), (Lines{"high"}));
    RenderFrame();
    EXPECT_EQ(TakeTrace(), (Lines{"cull high", "render high", "cull low", "render low"}));
    // Back to the back buffer: on screen again, after the lower depth.
    high->SetTargetTextureId(0);
    EXPECT_EQ(Names(GetRenderManager().GetOnscreenCameras()), (Lines{"low", "high"}));
    (void)low;
}

// Table test for changes made from inside a's render call. The on-screen list must stay as it was
// until the pass ends, and the second pass then shows the settled result.
TEST_F(CameraTest, ListChangesDuringAPassWaitForItsEnd)
{
    struct Case
    {
        const char* name;
        std::function<void(CameraTest&, Camera& a, Camera& b, Camera& other)> action;
        // Only the "render" lines are compared; the loop below filters the "cull" lines out.
        Lines firstFrame;
        Lines listDuring;  // right after the change, inside the pass
        Lines listAfter;
        Lines secondFrame;
    };
    const Case cases[] = {
        {"disabled during rendering: listed until the pass ends",
         [](CameraTest&, Camera& a, Camera& b, Camera&) {
             (void)a;
             b.SetEnabled(false);
         },
         // b is still listed but, disabled, is not rendered.
         {"render a"},
         {"a", "b"},
         {"a"},
         {"render a"}},
        {"enabled during rendering: drawn from the next frame",
         [](CameraTest&, Camera&, Camera&, Camera& other) { other.SetEnabled(true); },
         {"render a", "render b"},
         {"a", "b"},
         {"a", "b", "other"},
         {"render a", "render b", "render other"}},
        {"disabled and enabled again in one pass: listed once, at its depth",
         [](CameraTest&, Camera& a, Camera&, Camera&) {
             // This leaves a removal and an addition of the same camera to settle at the end of
             // the pass. The outcome must be one entry, neither two nor none.
             a.SetEnabled(false);
             a.SetEnabled(true);
         },
         {"render a", "render b"},
         {"a", "b"},
         {"a", "b"},
         {"render a", "render b"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new manager per case keeps list entries and the current camera from leaking into the
        // next row.
        CleanupRenderManager();
        InitializeRenderManager();
        Camera* a = MakeCamera("a", 0.0f);
        Camera* b = MakeCamera("b", 1.0f);
        Camera* other = MakeCamera("other", 2.0f);
        // Done while no pass runs, so it takes effect at once; this is why "other" is missing from
        // the lists of the rows that never enable it.
        other->SetEnabled(false);
        bool done = false;
        Lines listDuring;
        m_DuringRender = [&](Camera& camera) {
            if (!done && &camera == a)
            {
                done = true;
                c.action(*this, *a, *b, *other);
                // Read inside the callback, since after RenderCameras returns the pending changes
                // have already been applied.
                listDuring = Names(GetRenderManager().GetOnscreenCameras());
            }
        };
        // Drops whatever the set-up traced, so the next TakeTrace covers the first pass alone.
        TakeTrace();
        GetRenderManager().RenderCameras();
        Lines renders;
        // With position 0, rfind can match only at the start of the line, so this is a prefix
        // test: "render a" passes and "cull a" does not.
        for (const std::string& line : TakeTrace())
            if (line.rfind("render", 0) == 0)
                renders.push_back(line);
        EXPECT_EQ(renders, c.firstFrame);
        EXPECT_EQ(listDuring, c.listDuring);
        EXPECT_EQ(Names(GetRenderManager().GetOnscreenCameras()), c.listAfter);
        // The callback refers to locals of this iteration and must not outlive them. Clearing it
        // also lets the second pass run without another change.
        m_DuringRender = nullptr;
        GetRenderManager().RenderCameras();
        renders.clear();
        for (const std::string& line : TakeTrace())
            if (line.rfind("render", 0) == 0)
                renders.push_back(line);
        EXPECT_EQ(renders, c.secondFrame);
        // Destroys the cameras while the manager that lists them still exists; the next case
        // replaces that manager.
        for (Camera* camera : {a, b, other})
            DestroyObjectHighLevel(camera->GetGameObject());
    }
}

// With no pass running, a removal acts at once. Disabling b hands the current role to a, and
// disabling a leaves no candidate, which reads as id 0.
TEST_F(CameraTest, RemovingTheCurrentCameraWhileIdleMakesTheFirstOnScreenCurrent)
{
    Camera* a = MakeCamera("a", 0.0f);
    Camera* b = MakeCamera("b", 1.0f);
    GetRenderManager().SetCurrentCamera(b);
    b->SetEnabled(false);
    EXPECT_EQ(GetRenderManager().GetCurrentCamera(), a);
    a->SetEnabled(false);
    EXPECT_EQ(GetRenderManager().GetCurrentCameraId(), 0);
}

TEST_F(CameraTest, TheOffScreenPassKeepsThePixelViewportAndAZeroHeightGivesAspectOne)
{
    Camera* offscreen = MakeCamera("offscreen", 0.0f);
    offscreen->SetTargetTextureId(AddRenderTexture(64, 32));
    Camera* onscreen = MakeCamera("onscreen", 0.0f);
    GetRenderManager().SetWindowRect(Rectf(0, 0, 200, 100));
    // The 3, 4 origin differs from the window's 0, 0, so a viewport rebuilt from the window
    // rectangle would fail the check below.
    GetRenderManager().SetCurrentViewport(PixelRect{3, 4, 200, 100});
    GetRenderManager().RenderOffscreenCameras();
    EXPECT_EQ(GetRenderManager().GetCurrentViewport(), (PixelRect{3, 4, 200, 100}));
    // 200 / 100 gives 2. With height 0 there is no valid quotient, and the expected aspect is 1.
    EXPECT_FLOAT_EQ(onscreen->GetAspect(), 2.0f);
    GetRenderManager().SetWindowRect(Rectf(0, 0, 200, 0));
    EXPECT_FLOAT_EQ(onscreen->GetAspect(), 1.0f);
}

namespace
{
// Draws nothing and only carries a label for reading the list order. The pointer is not owned, so
// the text must outlive the object; string literals do.
struct NamedRenderable final : Renderable
{
    explicit NamedRenderable(const char* inName) : name(inName) {}
    void RenderRenderable(Camera&) override {}
    const char* name;
};
}  // namespace

TEST_F(CameraTest, RenderablesOfEqualKeysKeepInsertionOrderAndRemovalErasesEveryEntry)
{
    NamedRenderable a("a"), b("b"), c("c");
    RenderManager& manager = GetRenderManager();
    manager.AddRenderable(a, 3000);
    manager.AddRenderable(b, 2000);
    manager.AddRenderable(c, 3000);
    // The same object under the same key is a second entry, not a duplicate to be dropped.
    manager.AddRenderable(a, 3000);
    auto names = [&] {
        Lines out;
        for (const auto& [key, renderable] : manager.GetRenderables())
            out.push_back(std::to_string(key) + static_cast<NamedRenderable*>(renderable)->name);
        return out;
    };
    EXPECT_EQ(names(), (Lines{"2000b", "3000a", "3000c", "3000a"}));
    // Removal takes no key, so both 3000a entries go.
    manager.RemoveRenderable(a);
    EXPECT_EQ(names(), (Lines{"2000b", "3000c"}));
}

TEST(RenderManagerLifetime, TheGraphicsSettingsClassHooksMakeAndDestroyTheManager)
{
    // Starts from no manager, whatever earlier tests left behind, so the null check before
    // initialize means something.
    CleanupRenderManager();
    InstallCameraServices();
    const ClassBinding& binding = GetGraphicsSettingsClassBinding();
    ASSERT_NE(binding.initialize, nullptr);
    ASSERT_NE(binding.cleanup, nullptr);
    EXPECT_EQ(GetRenderManagerPtr(), nullptr);
    binding.initialize();
    ASSERT_NE(GetRenderManagerPtr(), nullptr);
    EXPECT_EQ(GetRenderManager().GetWindowRect(), Rectf(0, 0, 128, 128));
    EXPECT_EQ(GetRenderManager().GetCurrentViewport(), (PixelRect{0, 0, 128, 128}));
    binding.cleanup();
    EXPECT_EQ(GetRenderManagerPtr(), nullptr);
    UninstallCameraServices();
    // Without the render pipeline the hooks do nothing.
    binding.initialize();
    EXPECT_EQ(GetRenderManagerPtr(), nullptr);
}

// The nodes are declared outside the inner scope and outlive the manager, so IsLinked can be read
// after its destructor has run.
TEST(RenderManagerLifetime, DestructionUnlinksTheOnRenderObjectNodesWithoutTouchingTheirOwners)
{
    BehaviourListNode first;
    BehaviourListNode second;
    {
        RenderManager manager;
        first.AppendTo(manager.GetOnRenderObjectList());
        second.AppendTo(manager.GetOnRenderObjectList());
        // Nodes without a behaviour are passed over.
        manager.InvokeOnRenderObject();
        EXPECT_EQ(first.next, &second);
    }
    EXPECT_FALSE(first.IsLinked());
    EXPECT_FALSE(second.IsLinked());
}

TEST_F(CameraTest, TheInstalledServicesAnswerFromTheRenderManager)
{
    InstallCameraServices();
    Camera* camera = MakeCamera("eye");
    GetRenderManager().SetWindowRect(Rectf(0, 0, 40, 20));
    Pennaform::GrabPassServices* grab = Pennaform::GetGrabPassServices();
    ASSERT_NE(grab, nullptr);
    EXPECT_FALSE(grab->HasCurrentCamera());
    EXPECT_FALSE(grab->CanGrab());  // no render textures behind it
    // Discards earlier trace lines so that only the two hook calls below are compared.
    TakeTrace();
    GetPlayerLoopHooks().renderOffscreenCameras();
    GetPlayerLoopHooks().renderCameras();
    EXPECT_EQ(TakeTrace(), (Lines{"cull eye", "render eye"}));
    ASSERT_TRUE(grab->HasCurrentCamera());
    float rect[4];
    grab->GetCameraPixelRect(rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0, 0, 40, 20}));
    EXPECT_TRUE(CompareApproximately(grab->GetCameraProjection(), camera->GetProjectionMatrix(), 1e-6f));
    EXPECT_EQ(GetCameraOrWindowRect(camera), Rectf(0, 0, 40, 20));
    // Without a camera the window rectangle is returned. It equals the camera's here because this
    // camera covers the whole 40 by 20 window.
    EXPECT_EQ(GetCameraOrWindowRect(nullptr), Rectf(0, 0, 40, 20));
    UninstallCameraServices();
    EXPECT_EQ(Pennaform::GetGrabPassServices(), nullptr);
    EXPECT_EQ(GetPlayerLoopHooks().renderCameras, nullptr);
}

TEST_F(CameraTest, AnEntryThatNoLongerResolvesIsSkippedWithNoCurrentCamera)
{
    MakeCamera("a", 0.0f);
    Camera* b = MakeCamera("b", 1.0f);
    MakeCamera("c", 2.0f);
    // Destroyed while a pass renders: its entry waits for the pass's end.
    m_DuringRender = [&](Camera& camera) {
        if (m_Names[camera.GetInstanceId()] == "a")
        {
            // The holder is fetched first, because b is cleared before the destruction that takes
            // the camera with it.
            Vorna::GameObject* holder = b->GetGameObject();
            b = nullptr;
            DestroyObjectHighLevel(holder);
        }
    };
    // A static can be used by the lambda below without a capture. It keeps its value between runs
    // in one process, hence the separate reset.
    static int32_t s_NullCurrents = 0;
    s_NullCurrents = 0;
    GetCameraPipelineHooks().endCameraRender = [] {
        if (GetRenderManager().GetCurrentCameraId() == 0)
            ++s_NullCurrents;
    };
    GetRenderManager().RenderCameras();
    EXPECT_EQ(TakeTrace(), (Lines{"cull a", "render a", "cull c", "render c"}));
    // The entry for b leaves no trace line, yet the end hook still sees one step with current id
    // 0.
    EXPECT_EQ(s_NullCurrents, 1);
    EXPECT_EQ(Names(GetRenderManager().GetOnscreenCameras()), (Lines{"a", "c"}));
}

// Changing the target takes the camera out of its list and adds it again, and the removal alone
// would pass the current role to "first". Only a move that ends at a texture gives it back.
TEST_F(CameraTest, ACurrentCameraThatGetsATargetTextureStaysCurrent)
{
    Camera* first = MakeCamera("first", 0.0f);
    Camera* moving = MakeCamera("moving", 1.0f);
    const int32_t firstTarget = AddRenderTexture(8, 8);
    const int32_t secondTarget = AddRenderTexture(8, 8);
    moving->SetTargetTextureId(firstTarget);
    GetRenderManager().SetCurrentCamera(moving);
    // From one texture to another: the removal made "first" current, the
    // rule makes the camera current again.
    moving->SetTargetTextureId(secondTarget);
    EXPECT_EQ(GetRenderManager().GetCurrentCamera(), moving);
    // From a texture to the back buffer it is not restored.
    moving->SetTargetTextureId(0);
    EXPECT_EQ(GetRenderManager().GetCurrentCamera(), first);
}

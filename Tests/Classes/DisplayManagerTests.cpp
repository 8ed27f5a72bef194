/*
 * Checks three pieces of display code on a host without GL: which parts of a rendering surface a
 * rebuild request touches, the video texture cache entries, and the display manager with its
 * per-screen connections. The decision tests pass a surface and a request through
 * DecideSurfaceChanges and compare the answers. The manager tests connect and disconnect host
 * screens, then read the outcome from a recording list receiver, a disconnection hook and the
 * captured log. Screens, hooks and the manager instance are shared by the whole process, so the
 * fixture sets them up and takes them down around each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/DisplayMessages.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// A surface built at 640 x 960, 32-bit colour, 16-bit depth, no samples.
VornaRenderingSurface BuiltSurface()
{
    // Fields not set here keep their defaults, and the table relies on that: a Request() without
    // its optional arguments matches this surface in colour, depth and cache.
    VornaRenderingSurface surface;
    surface.systemFB = 1;
    // System and target sizes start equal, so a row that changes one of them shows which rebuild
    // follows from which size.
    surface.systemW = surface.targetW = 640;
    surface.systemH = surface.targetH = 960;
    surface.use32bitColor = true;
    return surface;
}

// One row of the decision table. Rows are brace-initialised by position, so reordering the bool
// fields would change what the rows mean without a compile error.
struct DecisionCase
{
    std::string name;
    VornaRenderingSurface surface;
    RenderingSurfaceParams params;
    uint32_t screenW, screenH;
    bool multisample;
    // What is rebuilt: screen framebuffer, target framebuffers, depth buffer, engine surfaces.
    bool screen, target, depth, engine;
};

// The optional arguments describe the format of BuiltSurface(), so a row spells out only what it
// changes. A size of -1 x -1 or 0 x 0 leaves the size to the screen.
RenderingSurfaceParams Request(int samples, int width, int height, bool color32 = true, bool depth24 = false,
                               bool cache = false)
{
    RenderingSurfaceParams params;
    params.msaaSampleCount = samples;
    params.renderW = width;
    params.renderH = height;
    params.use32bitColor = color32;
    params.use24bitDepth = depth24;
    params.useCVTextureCache = cache;
    return params;
}

std::vector<DecisionCase> Cases()
{
    // In these rows the engine surfaces are rebuilt exactly when at least one of the other three
    // parts is.
    std::vector<DecisionCase> cases;
    const VornaRenderingSurface built = BuiltSurface();
    cases.push_back({"first build", VornaRenderingSurface(), Request(0, -1, -1), 640, 960, false, true, true, true,
                     true});
    cases.push_back({"same request, screen-sized", built, Request(0, -1, -1), 640, 960, false, false, false, false,
                     false});
    // Naming the screen's size outright is the same as leaving it open: 640 x 960 against a 640 x
    // 960 target is no change.
    cases.push_back({"same request, explicit size", built, Request(0, 640, 960), 640, 960, false, false, false,
                     false, false});
    // The target follows the screen because the request leaves the size open: 960 x 640 differs
    // from the system size and from the target size, both 640 x 960.
    cases.push_back({"screen rotated", built, Request(0, -1, -1), 960, 640, false, true, true, true, true});
    // Only the target's size changes. The screen framebuffer stays, while the depth buffer is
    // rebuilt along with the target.
    cases.push_back({"lower rendering size", built, Request(0, 320, 480), 640, 960, false, false, true, true,
                     true});
    // One differing side is enough: width 640 matches, height 480 against 960 does not.
    cases.push_back({"one side only", built, Request(0, 640, 480), 640, 960, false, false, true, true, true});
    // The colour format concerns both kinds of framebuffer but not the depth buffer; the depth row
    // below is the reverse.
    cases.push_back({"16-bit colour", built, Request(0, -1, -1, false), 640, 960, false, true, true, false, true});
    cases.push_back({"24-bit depth", built, Request(0, -1, -1, true, true), 640, 960, false, false, false, true,
                     true});
    cases.push_back({"texture cache", built, Request(0, -1, -1, true, false, true), 640, 960, false, false, true,
                     false, true});
    cases.push_back({"samples with the extension", built, Request(4, -1, -1), 640, 960, true, false, true, true,
                     true});
    // Same request as the row above. Without the extension the 4 samples count as none, which
    // equals the surface's 0, so nothing is rebuilt.
    cases.push_back({"samples without the extension", built, Request(4, -1, -1), 640, 960, false, false, false,
                     false, false});

    // A target that no longer matches the screen goes back to it when the
    // request leaves the size to the screen.
    VornaRenderingSurface lower = built;
    lower.targetW = 320;
    lower.targetH = 480;
    cases.push_back({"back to the screen's size", lower, Request(0, 0, 0), 640, 960, false, false, true, true,
                     true});
    // The request is compared with the target's present size, not the screen's, so a lowered
    // resolution is not rebuilt each time it is asked for again.
    cases.push_back({"same lower size again", lower, Request(0, 320, 480), 640, 960, false, false, false, false,
                     false});

    // With the extension and 4 samples in use, the same count changes nothing.
    VornaRenderingSurface sampled = built;
    sampled.msaaSamples = 4;
    cases.push_back({"same sample count", sampled, Request(4, -1, -1), 640, 960, true, false, false, false, false});
    return cases;
}

TEST(DisplayConnectionDecision, WhatARebuildRequestRebuilds)
{
    for (const DecisionCase& c : Cases())
    {
        // The expectations below are shared by all rows, so a failure needs the row's name to be
        // traced back.
        SCOPED_TRACE(c.name);
        const SurfaceChanges changes = DecideSurfaceChanges(c.surface, c.params, c.screenW, c.screenH, c.multisample);
        EXPECT_EQ(changes.RebuildScreenFramebuffer(), c.screen);
        EXPECT_EQ(changes.RebuildTargetFramebuffers(), c.target);
        EXPECT_EQ(changes.RebuildDepthBuffer(), c.depth);
        EXPECT_EQ(changes.RebuildEngineSurfaces(), c.engine);
    }
}

TEST(DisplayConnectionDecision, EachChangeIsNamed)
{
    const VornaRenderingSurface built = BuiltSurface();
    // Differs in everything at once: height 961 against 960, width 100 against 640, 2 samples
    // against 0 with the extension present, and flipped colour, depth and cache settings. The
    // framebuffer exists (systemFB is 1), so the last flag stays clear.
    SurfaceChanges changes = DecideSurfaceChanges(built, Request(2, 100, -1, false, true, true), 640, 961, true);
    EXPECT_TRUE(changes.screenSize);
    EXPECT_TRUE(changes.targetSize);
    EXPECT_TRUE(changes.sampleCount);
    EXPECT_TRUE(changes.colorFormat);
    EXPECT_TRUE(changes.depthFormat);
    EXPECT_TRUE(changes.textureCache);
    EXPECT_FALSE(changes.noSystemFramebuffer);

    // Isolates the missing framebuffer. A 0 x 0 screen and 16-bit colour agree with a default
    // surface, so the screen framebuffer is rebuilt while the target and depth buffers are left
    // alone.
    changes = DecideSurfaceChanges(VornaRenderingSurface(), Request(0, 0, 0, false), 0, 0, false);
    EXPECT_TRUE(changes.noSystemFramebuffer);
    EXPECT_FALSE(changes.screenSize);
    EXPECT_FALSE(changes.targetSize);
    EXPECT_TRUE(changes.RebuildScreenFramebuffer());
    EXPECT_FALSE(changes.RebuildTargetFramebuffers());
    EXPECT_FALSE(changes.RebuildDepthBuffer());
}

// No video texture caches on this host: every entry answers nothing and
// prints nothing.
TEST(DisplayTextureCache, EveryEntryAnswersNothing)
{
    // Capturing spans all the calls, so a print from any of them fails the last comparison. The
    // checks in between are EXPECT, not ASSERT, so the capture is ended even after a failure.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(VornaCanUseTextureCache());
    EXPECT_EQ(VornaCreateTextureCache(), nullptr);
    VornaFlushTextureCache(nullptr);
    int image = 0;
    EXPECT_EQ(VornaCreateTextureFromCache(nullptr, &image, 4, 4, 0x80E1, 0x1908, 0x1401), nullptr);
    EXPECT_EQ(VornaGetTextureCacheTextureName(nullptr), 0u);
    EXPECT_EQ(VornaCreatePixelBufferForTexture(4, 4), nullptr);
    // Starts non-null so that a cleared out-parameter can be told from one left untouched.
    void* pixelBuffer = &image;
    EXPECT_EQ(VornaCreateTextureCacheTargetTexture(nullptr, 4, 4, &pixelBuffer), nullptr);
    EXPECT_EQ(pixelBuffer, nullptr);
    // The out-parameter itself may be null.
    EXPECT_EQ(VornaCreateTextureCacheTargetTexture(nullptr, 4, 4, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// --- The manager, without GL ---

class RecordingDisplayList final : public DisplayListReceiver
{
public:
    // A span only refers to the caller's handles, so they are copied; a stored span could dangle
    // by the time a test reads it. One entry per call also lets the tests count publications.
    void RecreateDisplayList(std::span<const DisplayHandle> handles) override
    {
        lists.emplace_back(handles.begin(), handles.end());
    }
    std::vector<std::vector<DisplayHandle>> lists;
};

struct Disconnection
{
    RenderSurfaceGLES* color;
    RenderSurfaceGLES* depth;
};
// RecordDisconnection is a free function without a fixture to write to, so its record lives at
// namespace scope and SetUp empties it.
std::vector<Disconnection> s_Disconnections;
void RecordDisconnection(RenderSurfaceGLES* color, RenderSurfaceGLES* depth)
{
    s_Disconnections.push_back({color, depth});
}

// A display's handle is the address of its HostScreen in the host's list. The loop has to bind by
// reference, since a copy would yield the address of a local. An unknown id gives 0.
DisplayHandle HandleOf(int screenId)
{
    for (const HostScreen& screen : HostGetScreens())
    {
        if (screen.id == screenId)
            return reinterpret_cast<DisplayHandle>(&screen);
    }
    return 0;
}

// Scale 1 makes points and pixels equal, so 1024 x 768 points come back as 1024 x 768 pixels. The
// id is left alone here; tests use the one HostConnectScreen returns.
HostScreen External(float width, float height)
{
    HostScreen screen;
    screen.widthPoints = width;
    screen.heightPoints = height;
    screen.scale = 1.0f;
    return screen;
}

class DisplayManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The manager is not created here, so a test can decide what is connected before it
        // exists.
        HostResetScreens();
        InstallDisplayListReceiver(&m_Lists);
        InstallDisplayDisconnected(RecordDisconnection);
        s_Disconnections.clear();
    }
    void TearDown() override
    {
        // The manager goes first, before the receiver and hooks it works with are withdrawn.
        DisplayManager::DestroyInstance();
        InstallMainViewFactory(nullptr);
        InstallDisplayDisconnected(nullptr);
        // The receiver is a member of the fixture, so its pointer has to be withdrawn before the
        // fixture is destroyed.
        InstallDisplayListReceiver(nullptr);
        // Called with the result dropped, so that a pending update does not carry over into the
        // next test.
        ConsumeDisplaysUpdatedFlag();
        HostResetScreens();
    }
    RecordingDisplayList m_Lists;
};

TEST_F(DisplayManagerTest, ScreensConnectedBeforeAndAfterLaunchAreListed)
{
    // No manager exists yet to hear of this connection, so it has to find the screen by itself
    // when it is built.
    const int before = HostConnectScreen(External(800, 600));
    DisplayManager::Initialize();
    DisplayManager& manager = DisplayManager::Instance();
    EXPECT_EQ(manager.DisplayCount(), 2);
    ASSERT_NE(manager.MainDisplay(), nullptr);
    EXPECT_TRUE(manager.MainDisplay()->IsMainScreen());
    EXPECT_TRUE(m_Lists.lists.empty()) << "start-up publishes the list itself, after the engine started";

    // Now the manager hears of the connection as it happens: the count goes from 2 to 3 and one
    // complete list is published, main screen first, then in connection order.
    const int after = HostConnectScreen(External(1024, 768));
    EXPECT_EQ(manager.DisplayCount(), 3);
    EXPECT_TRUE(manager.DisplayAvailable(before));
    EXPECT_TRUE(manager.DisplayAvailable(after));
    ASSERT_EQ(m_Lists.lists.size(), 1u);
    EXPECT_EQ(m_Lists.lists[0], (std::vector<DisplayHandle>{HandleOf(0), HandleOf(before), HandleOf(after)}));
    EXPECT_TRUE(ConsumeDisplaysUpdatedFlag());
    for (DisplayHandle handle : m_Lists.lists[0])
        EXPECT_TRUE(VornaIsDisplayAvailable(handle));
    // A connection starts at its screen's pixel size, with nothing built.
    DisplayConnection* external = manager.Display(after);
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(external->GetScreenWidth(), 1024.0f);
    EXPECT_EQ(external->GetScreenHeight(), 768.0f);
    EXPECT_EQ(external->GetView(), nullptr);
    EXPECT_EQ(external->GetContext(), nullptr);
    EXPECT_FALSE(external->NeedsRecreateSurface());
    // No size has been requested yet; -1 leaves it to the screen.
    EXPECT_EQ(external->GetRequestedRenderingWidth(), -1.0f);
    EXPECT_EQ(external->GetRequestedRenderingHeight(), -1.0f);
}

TEST_F(DisplayManagerTest, DisconnectWithoutSurfaceSkipsTheEngine)
{
    const int external = HostConnectScreen(External(800, 600));
    // Instance() builds the manager on demand, even without Initialize(). It knows two displays
    // before the disconnection and one after it.
    DisplayManager& manager = DisplayManager::Instance();
    ASSERT_TRUE(HostDisconnectScreen(external));
    // The hook takes a connection's colour and depth surfaces. None were built here, so it is not
    // called, yet the shorter list is still published.
    EXPECT_TRUE(s_Disconnections.empty());
    EXPECT_FALSE(manager.DisplayAvailable(external));
    EXPECT_EQ(manager.DisplayCount(), 1);
    ASSERT_EQ(m_Lists.lists.size(), 1u);
    EXPECT_EQ(m_Lists.lists[0], (std::vector<DisplayHandle>{HandleOf(0)}));

    // A screen the manager never knew only republishes the list.
    HostScreen stranger = External(10, 10);
    // This screen was never connected on the host and goes straight to the manager: publications
    // rise from 1 to 2 while the display count stays at 1.
    stranger.id = 99;
    manager.ScreenDidDisconnect(stranger);
    EXPECT_EQ(m_Lists.lists.size(), 2u);
    EXPECT_EQ(manager.DisplayCount(), 1);
    EXPECT_TRUE(s_Disconnections.empty());
}

TEST_F(DisplayManagerTest, SecondInitializeIsReportedAndRefused)
{
    DisplayManager::Initialize();
    DisplayManager* first = &DisplayManager::Instance();
    // Capturing starts after the first Initialize(), so the single entry has to come from the
    // second.
    LogCapture log;
    DisplayManager::Initialize();
    EXPECT_EQ(&DisplayManager::Instance(), first);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, kDisplayManagerInitializedTwice);
    // The literal is compared as well as the constant, so that a change to the constant's text is
    // noticed.
    EXPECT_EQ(entries[0].message, "[DisplayManager Initialize] called after creating handler");
    EXPECT_EQ(entries[0].type, LogType_Error);
}

TEST_F(DisplayManagerTest, MainViewMustBeTheEnginesView)
{
    struct Case
    {
        const char* name;
        MainViewFactory factory;
    };
    // Each row fails for a different reason but has to end alike: one error in the log, and
    // neither a view nor a window.
    const Case cases[] = {
        {"a plain GL view", [](const HostScreen& s) { return std::make_unique<GLView>(s.widthPoints, s.heightPoints); }},
        {"no view", [](const HostScreen&) { return std::unique_ptr<GLView>(); }},
        {"no factory", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstallMainViewFactory(c.factory);
        // Dropping the instance makes the next Instance() start with a fresh main connection, so
        // nothing from the previous row remains.
        DisplayManager::DestroyInstance();
        DisplayConnection* main = DisplayManager::Instance().MainDisplay();
        LogCapture log;
        main->CreateView(true, true);
        EXPECT_EQ(main->GetView(), nullptr);
        EXPECT_EQ(main->GetWindow(), nullptr);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, "You MUST use VornaView subclass as vorna view");
        EXPECT_EQ(entries[0].type, LogType_Error);
    }

    // The engine's view is taken, and not shown until asked.
    VornaViewHost host;
    InstallMainViewFactory([&host](const HostScreen& s) {
        return std::make_unique<VornaView>(host, s.widthPoints, s.heightPoints, s.scale);
    });
    DisplayManager::DestroyInstance();
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    LogCapture log;
    // The second argument asks for the window to be shown; with false it is created but stays
    // hidden.
    main->CreateView(true, false);
    EXPECT_NE(dynamic_cast<VornaView*>(main->GetView()), nullptr);
    ASSERT_NE(main->GetWindow(), nullptr);
    EXPECT_FALSE(main->GetWindow()->visible);
    EXPECT_TRUE(log.Entries().empty());
    main->ShouldShowWindow(true);
    EXPECT_TRUE(main->GetWindow()->visible);
    EXPECT_EQ(main->GetWindow()->screenId, 0);
    // Hiding keeps the window object but takes it off its screen: screenId goes from 0 to -1.
    main->ShouldShowWindow(false);
    EXPECT_FALSE(main->GetWindow()->visible);
    EXPECT_EQ(main->GetWindow()->screenId, -1);
}

TEST_F(DisplayManagerTest, UnknownDisplaysAnswerNothing)
{
    const int external = HostConnectScreen(External(800, 600));
    const DisplayHandle handle = HandleOf(external);
    // The host already knows this screen, but availability is answered from the manager's
    // displays, and there is no manager.
    EXPECT_FALSE(VornaIsDisplayAvailable(handle)) << "no manager yet";

    DisplayManager::Instance();
    EXPECT_TRUE(VornaIsDisplayAvailable(handle));
    // None of these is the address of a known screen, and handle + 1 only just misses one. A
    // handle therefore has to be matched against the known displays before it is used as a
    // pointer.
    for (DisplayHandle unknown : {DisplayHandle(0), DisplayHandle(1), handle + 1})
    {
        EXPECT_FALSE(VornaIsDisplayAvailable(unknown));
        // Non-zero starting values show that both sizes are written even when the display is
        // unknown.
        int width = 7;
        int height = 7;
        EXPECT_EQ(VornaGetDisplaySize(unknown, &width, &height), 0);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
        int dummy = 0;
        // Serves only as a non-null marker that the call has to clear; the test never reads
        // through it.
        auto* color = reinterpret_cast<RenderSurfaceGLES*>(&dummy);
        auto* depth = color;
        VornaGetDisplayBuffers(unknown, &color, &depth);
        EXPECT_EQ(color, nullptr);
        EXPECT_EQ(depth, nullptr);
        VornaSetDisplayRenderingResolution(unknown, 1024, 768);
    }
    // The resolution set for unknown handles above must not land on a real display.
    EXPECT_FALSE(DisplayManager::Instance().Display(external)->NeedsRecreateSurface());
}
}  // namespace

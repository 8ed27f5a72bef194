/*
 * Checks how a VornaView turns layout changes, rotations and changed engine settings into rebuilds
 * of the main surface. The view reaches the engine through a VornaViewHost, so a recording host
 * logs the calls as strings and the tests compare their exact order. New bounds only mark the
 * view; DidRotate or one of the recreate methods acts on the mark and clears it. A second host
 * keeps the base class's forwarding, which carries events to the registered render delegate.
 * Extension flags, delegate and content orientation are global, so tests that change them put them
 * back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/PluginBase/RenderDelegateEvents.h"
#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/Vorna/ContentOrientation.h"
#include "Classes/Vorna/GLView.h"
#include "Classes/Vorna/GlesHelper.h"

namespace
{
// Records what the view asks of the engine and the display connection, in
// order; the main surface answers as the last rebuild left it.
class RecordingHost final : public VornaViewHost
{
public:
    // The size comes from the engine's settings, not from the view's bounds, which is why a
    // rotated view still asks for 320x480.
    void GetRenderingSize(int& outWidth, int& outHeight) override
    {
        outWidth = renderW;
        outHeight = renderH;
    }
    int GetAntiAliasing() override { return antiAliasing; }
    bool Use32BitDisplayBuffer() override { return color32; }
    bool Use24BitDepthBuffer() override { return depth24; }
    bool IsMainDisplayReady() override { return ready; }
    bool HasEngineStarted() override { return started; }
    VornaRenderingSurface* GetMainSurface() override { return &surface; }
    void RecreateMainSurface(const RenderingSurfaceParams& params) override
    {
        calls.push_back("recreate " + std::to_string(params.renderW) + "x" + std::to_string(params.renderH) +
                        " aa" + std::to_string(params.msaaSampleCount));
        // Taking over the request lets the next comparison find a match; otherwise
        // RecreateGLESSurfaceIfNeeded would rebuild on every call.
        surface.targetW = uint32_t(params.renderW);
        surface.targetH = uint32_t(params.renderH);
        surface.use32bitColor = params.use32bitColor;
        surface.use24bitDepth = params.use24bitDepth;
        surface.msaaSamples = params.msaaSampleCount;
    }
    void SendBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams& params) override { calls.push_back("before"); }
    void SendAfterMainDisplaySurfaceRecreate() override { calls.push_back("after"); }
    void SendOrientationChange(int orientation) override { calls.push_back("delegate " + std::to_string(orientation)); }
    void SetScreenOrientation(int orientation) override { calls.push_back("screen " + std::to_string(orientation)); }
    // One method is logged under two words, so the call order shows which frame runs while
    // presentation is suppressed.
    void SetPresentationSuppressed(bool suppressed) override { calls.push_back(suppressed ? "suppress" : "lift"); }
    void AfterPresentMainSurface() override { calls.push_back("after-present"); }
    void PlayerLoop() override { calls.push_back("frame"); }
    void FinishRendering() override { calls.push_back("finish"); }

    int renderW = 320;
    int renderH = 480;
    int antiAliasing = 0;
    bool color32 = true;
    bool depth24 = false;
    bool ready = true;
    bool started = false;
    VornaRenderingSurface surface;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(VornaView, LayoutRebuildsOnlyWhenTheSizeChanges)
{
    struct Case
    {
        const char* name;
        float newWidth, newHeight;
        bool started;
        Calls expected;
    };
    // With the engine running, one frame is run and finished while presentation is suppressed, and
    // a second follows once that is lifted. Before the engine has started, a single plain frame
    // follows the rebuild.
    const Case kCases[] = {
        {"same size", 320, 480, false, {}},
        {"rotated, engine not started", 480, 320, false, {"before", "recreate 320x480 aa0", "after", "frame"}},
        {"rotated, engine running",
         480,
         320,
         true,
         {"before", "recreate 320x480 aa0", "after", "suppress", "after-present", "frame", "finish", "lift", "frame"}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        host.started = c.started;
        // At scale 2 the layer's pixel width is twice the width in points: 480 becomes 960.
        VornaView view(host, 320, 480, 2.0f);
        view.SetBounds(c.newWidth, c.newHeight);
        EXPECT_EQ(view.GetLayer().GetPixelWidth(), uint32_t(c.newWidth * 2));
        EXPECT_TRUE(host.calls.empty()) << "layout alone rebuilds nothing";
        view.DidRotate();
        EXPECT_EQ(host.calls, c.expected);
        EXPECT_FALSE(view.NeedsRecreate());
        // A second rotation notice without a layout change does nothing.
        host.calls.clear();
        view.DidRotate();
        EXPECT_TRUE(host.calls.empty());
    }
}

TEST(VornaView, RecreateIfNeededComparesTheMainSurfaceWithTheEngine)
{
    RecordingHost host;
    VornaView view(host, 320, 480);
    // The recorded surface is still in its default state and does not match 320 x 480, so the
    // first call has to build it.
    view.RecreateGLESSurfaceIfNeeded();
    EXPECT_EQ(host.calls, (Calls{"before", "recreate 320x480 aa0", "after"}));

    struct Change
    {
        const char* name;
        void (*apply)(RecordingHost&);
        bool multisampleExtension;
        bool rebuilds;
    };
    // The rows build on each other, because the host is not reset: width 160 stays set for the
    // rows after it. Four samples without the extension count as none and leave the surface at 0,
    // so the last row's 2 samples with the extension are a real difference.
    const Change kChanges[] = {
        {"nothing", [](RecordingHost&) {}, false, false},
        {"rendering size", [](RecordingHost& h) { h.renderW = 160; }, false, true},
        {"colour depth", [](RecordingHost& h) { h.color32 = false; }, false, true},
        {"depth buffer", [](RecordingHost& h) { h.depth24 = true; }, false, true},
        {"anti-aliasing without the extension", [](RecordingHost& h) { h.antiAliasing = 4; }, false, false},
        {"anti-aliasing with the extension", [](RecordingHost& h) { h.antiAliasing = 2; }, true, true},
    };
    for (const Change& c : kChanges)
    {
        SCOPED_TRACE(c.name);
        // Set before the comparison, because it decides whether the requested samples count at
        // all.
        GetGlesExtensions().hasAppleMultisample = c.multisampleExtension;
        host.calls.clear();
        c.apply(host);
        view.RecreateGLESSurfaceIfNeeded();
        EXPECT_EQ(!host.calls.empty(), c.rebuilds);
        // Whatever happened, the surface now matches.
        host.calls.clear();
        view.RecreateGLESSurfaceIfNeeded();
        EXPECT_TRUE(host.calls.empty());
    }
    // The flags are global; later tests expect the defaults.
    GetGlesExtensions() = GlesExtensionFlags();

    // A waiting layout change rebuilds even when the settings match.
    view.SetBounds(480, 320);
    host.calls.clear();
    view.RecreateGLESSurfaceIfNeeded();
    EXPECT_FALSE(host.calls.empty());
}

TEST(VornaView, RecreateWaitsForTheMainDisplayButClearsTheRequest)
{
    RecordingHost host;
    host.ready = false;
    VornaView view(host, 320, 480);
    view.SetBounds(480, 320);
    ASSERT_TRUE(view.NeedsRecreate());
    // With the main display not ready, not even "before" is sent, yet the mark is cleared, so this
    // layout change is not kept for later.
    view.RecreateGLESSurface();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(view.NeedsRecreate());
}

// The render delegate the application controller holds hears the rebuild
// and the rotation through the host's default forwarding.
class SurfaceEventsDelegate final : public RenderPluginDelegate
{
public:
    // The selectors passed to the base are those of the three methods overridden below.
    SurfaceEventsDelegate()
        : RenderPluginDelegate({RenderPluginSelector::OnBeforeMainDisplaySurfaceRecreate,
                                RenderPluginSelector::OnAfterMainDisplaySurfaceRecreate,
                                RenderPluginSelector::OnOrientationChange})
    {
    }
    void OnBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params) override
    {
        // Logged before the change, so the event holds the width as it was sent.
        events.push_back("before " + std::to_string(params->renderW));
        params->renderW = 100;  // a delegate may change the request
    }
    void OnAfterMainDisplaySurfaceRecreate() override { events.push_back("after"); }
    void OnOrientationChange(int orientation) override { events.push_back("rotate " + std::to_string(orientation)); }
    std::vector<std::string> events;
};

// Overrides only what a rebuild needs and leaves the sending methods to VornaViewHost, since that
// default forwarding is under test.
class ForwardingHost final : public VornaViewHost
{
public:
    void GetRenderingSize(int& outWidth, int& outHeight) override
    {
        outWidth = 320;
        outHeight = 480;
    }
    bool IsMainDisplayReady() override { return true; }
    // Keeps the width as it arrives after the delegate has had its turn.
    void RecreateMainSurface(const RenderingSurfaceParams& params) override { requestedWidth = params.renderW; }
    int requestedWidth = 0;
};

TEST(VornaView, DefaultHostSendsSurfaceEventsToTheRenderDelegate)
{
    // The delegate is held globally, so it is reset at both ends: no earlier delegate takes part
    // and this one does not stay behind.
    ResetRenderDelegateForTests();
    auto delegate = std::make_shared<SurfaceEventsDelegate>();
    VornaSetRenderDelegate(delegate);
    VornaRenderingSurface surface;
    VornaSendMainDisplayInited(&surface);

    ForwardingHost host;
    VornaView view(host, 320, 480);
    view.RecreateGLESSurface();
    view.WillRotateTo(4);
    // The host supplies 320, the delegate logs it and writes 100 into the same parameters, and the
    // rebuild is then asked for 100.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"before 320", "after", "rotate 4"}));
    EXPECT_EQ(host.requestedWidth, 100);
    ResetRenderDelegateForTests();
    // WillRotateTo(4) also changed the global content orientation.
    VornaSetContentOrientation(1);
}

TEST(VornaView, RotationReachesTheDelegateTheEngineAndTheContent)
{
    RecordingHost host;
    VornaView view(host, 320, 480);
    view.WillRotateTo(3);
    EXPECT_EQ(view.ContentOrientation(), 3);
    // The delegate hears of the rotation before the engine's screen orientation is set. The view's
    // own value and the global one follow it too.
    EXPECT_EQ(host.calls, (Calls{"delegate 3", "screen 3"}));
    EXPECT_EQ(VornaGetContentOrientation(), 3);
    VornaSetContentOrientation(1);
}
}  // namespace

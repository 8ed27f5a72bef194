/*
 * Drives the display manager with host screens and real GL contexts, covering size and buffer
 * queries, resolution requests, presentation and disconnection. SetUp installs the view factory,
 * the disconnection hook and a recording blit; Launch then creates the manager, main view,
 * context, device and surface, in that order because each step uses the earlier ones. Launch is
 * separate so that a test can connect a screen before or after start-up. A resolution request for
 * an external display sets a flag, and the surface is rebuilt after that display's next
 * presentation. The tests compare GL names, present counts and recorded copies.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <vector>

#include "Classes/Vorna/BlitToScreen.h"
#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/RenderWindowRect.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Classes/VornaAppController/VornaAppController.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Records each copy of a lower-resolution target onto a screen.
class RecordingBlit final : public BlitCopyMaterial
{
public:
    struct Copy
    {
        BlitSource source;
        int targetWidth;
        int targetHeight;
        // The framebuffer bound during the copy, which the arguments do not carry. It shows which
        // surface the copy would have landed on.
        GLint framebuffer;
    };
    void Blit(const BlitSource& source, int targetWidth, int targetHeight) override
    {
        GLint framebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        copies.push_back({source, targetWidth, targetHeight, framebuffer});
    }
    std::vector<Copy> copies;
};

// The pointers are kept for comparison and must not be followed, since the surfaces may be gone
// once the display is.
struct Disconnection
{
    RenderSurfaceGLES* color;
    RenderSurfaceGLES* depth;
};
// The hook is a plain function with no access to the fixture, so its records live here and SetUp
// clears them.
std::vector<Disconnection> s_Disconnections;
void RecordDisconnection(RenderSurfaceGLES* color, RenderSurfaceGLES* depth)
{
    s_Disconnections.push_back({color, depth});
}

// A handle is the address of the host's own screen record, hence the loop by reference: the
// address of a copy would be dead on return. An unknown id gives 0.
DisplayHandle HandleOf(int screenId)
{
    for (const HostScreen& screen : HostGetScreens())
    {
        if (screen.id == screenId)
            return reinterpret_cast<DisplayHandle>(&screen);
    }
    return 0;
}

// The GL names a rebuild would replace.
struct SurfaceNames
{
    uint32_t systemFB, systemColorRB, targetFB, targetColorRT, depthRB;
    RenderSurfaceGLES* color;
    RenderSurfaceGLES* depth;
    // Compares member by member, so a single replaced GL name or buffer makes two snapshots
    // differ. Sizes are not part of it and are checked separately.
    bool operator==(const SurfaceNames&) const = default;
};
SurfaceNames NamesOf(const VornaRenderingSurface& s)
{
    return {s.systemFB, s.systemColorRB, s.targetFB, s.targetColorRT, s.depthRB, s.vornaColorBuffer,
            s.vornaDepthBuffer};
}

// A main screen of 4 x 6 points at scale 2 with the engine's view, its
// context and a Null device over it, and its surface built at the screen's
// size, as start-up leaves them. External screens are 1 point per pixel.
class DisplayManagerGl : public testing::Test
{
protected:
    void SetUp() override
    {
        HostGLContext::ClearCurrent();
        HostResetScreens();
        HostSetMainScreen(4, 6, 2);
        // The factory captures this fixture and its view host, so TearDown has to remove it before
        // they are destroyed.
        InstallMainViewFactory([this](const HostScreen& s) {
            return std::make_unique<VornaView>(m_ViewHost, s.widthPoints, s.heightPoints, s.scale);
        });
        InstallDisplayDisconnected(RecordDisconnection);
        InstallBlitCopyMaterial(&m_Blit);
        s_Disconnections.clear();
    }

    // Start-up: the manager, the main view (not shown yet), its context, the
    // device over it, and the main surface.
    void Launch()
    {
        DisplayManager::Initialize();
        // Borrowed from the manager and not to be used after DestroyInstance.
        m_Main = DisplayManager::Instance().MainDisplay();
        ASSERT_NE(m_Main, nullptr);
        m_Main->CreateView(true, false);
        m_Main->CreateContext(nullptr);
        ASSERT_NE(m_Main->GetContext(), nullptr);
        {
            LogCapture quiet;  // the device prints the GL's texts as it reads them
            // The device is created over the current context, so the main display's context is
            // made current for this block.
            HostGLContextScope scope(*m_Main->GetContext());
            SetGfxDevice(GfxDeviceNull::CreateOverCurrentGLContext());
        }
        ASSERT_NE(GetGfxDevice(), nullptr);
        QueryGLESExtensions();
        RenderingSurfaceParams params;
        params.use32bitColor = true;
        m_Main->RecreateSurface(params);
        ASSERT_NE(m_Main->GetSurface().systemFB, 0u);
        // 4 x 6 points at scale 2 give 8 x 12 pixels.
        ASSERT_EQ(m_Main->GetSurface().systemW, 8u);
        ASSERT_EQ(m_Main->GetSurface().systemH, 12u);
    }

    void TearDown() override
    {
        // A Launch that stopped early can leave no main display or no context, and the error check
        // needs both.
        if (m_Main != nullptr && m_Main->GetContext() != nullptr)
        {
            HostGLContextScope scope(*m_Main->GetContext());
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        // The displays are destroyed while the device still exists and before the hooks and the
        // blit recorder are withdrawn.
        DisplayManager::DestroyInstance();
        DestroyGfxDevice();
        ClearDefaultFramebufferName();
        InstallMainViewFactory(nullptr);
        InstallDisplayDisconnected(nullptr);
        InstallBlitCopyMaterial(nullptr);
        SetRenderWindowRect(Rectf());
        // Launch filled these global flags from its own context, so they are cleared for later
        // tests.
        GetGlesExtensions() = GlesExtensionFlags();
        HostResetScreens();
        HostGLContext::ClearCurrent();
    }

    static HostScreen External(float width, float height)
    {
        HostScreen screen;
        screen.widthPoints = width;
        screen.heightPoints = height;
        screen.scale = 1.0f;
        return screen;
    }

    VornaViewHost m_ViewHost;
    RecordingBlit m_Blit;
    DisplayConnection* m_Main = nullptr;
};

TEST_F(DisplayManagerGl, ExternalResolutionRequestWaitsForThePresentation)
{
    const int id = HostConnectScreen(External(16, 12));
    // An ASSERT inside Launch leaves only Launch. This wrapper also stops the test, which would
    // otherwise go on with a null main display.
    ASSERT_NO_FATAL_FAILURE(Launch());
    const DisplayHandle handle = HandleOf(id);
    DisplayConnection* external = DisplayManager::Instance().Display(id);
    ASSERT_NE(external, nullptr);

    int width = 0;
    int height = 0;
    // The height is the return value and the width comes back through the pointer.
    EXPECT_EQ(VornaGetDisplaySize(handle, &width, &height), 12);
    EXPECT_EQ(width, 16);
    ASSERT_NE(external->GetContext(), nullptr);
    EXPECT_NE(external->GetContext(), m_Main->GetContext());
    // The two displays have separate contexts, and the common share group is what lets textures
    // made in one be used in the other.
    EXPECT_EQ(external->GetContext()->GetShareGroup(), m_Main->GetContext()->GetShareGroup());

    VornaSetDisplayRenderingResolution(handle, 1024, 768);
    // A reference, so the checks below see the surface as it is after each rebuild.
    const VornaRenderingSurface& surface = external->GetSurface();
    EXPECT_TRUE(external->NeedsRecreateSurface());
    EXPECT_EQ(surface.targetW, 16u) << "nothing changes before the display presents";
    EXPECT_EQ(surface.targetFB, 0u);

    // The display presents its old surface first and is rebuilt afterwards. That is why the
    // present count rises and the target appears, yet no copy has been recorded.
    DisplayManager::Instance().PresentAllButMain();
    EXPECT_EQ(m_Main->GetView()->GetLayer().GetPresentCount(), 0);
    EXPECT_EQ(external->GetView()->GetLayer().GetPresentCount(), 1);
    EXPECT_TRUE(m_Blit.copies.empty()) << "the presentation before the rebuild had no target";
    EXPECT_FALSE(external->NeedsRecreateSurface());
    // The system surface keeps the screen's 16 x 12 pixels; the request changes the size of the
    // separate target that is rendered into.
    EXPECT_EQ(surface.systemW, 16u);
    EXPECT_EQ(surface.systemH, 12u);
    EXPECT_EQ(surface.targetW, 1024u);
    EXPECT_EQ(surface.targetH, 768u);
    EXPECT_NE(surface.targetFB, 0u);
    EXPECT_NE(surface.targetColorRT, 0u);
    EXPECT_EQ(external->GetRequestedRenderingWidth(), 1024.0f);
    EXPECT_EQ(external->GetRequestedRenderingHeight(), 768.0f);

    DisplayManager::Instance().PresentAllButMain();
    // This is the first presentation with a target: its 1024 x 768 texture is copied to the 16 x
    // 12 system framebuffer.
    ASSERT_EQ(m_Blit.copies.size(), 1u);
    const RecordingBlit::Copy& copy = m_Blit.copies[0];
    EXPECT_EQ(copy.source.nativeTexture, surface.targetColorRT);
    EXPECT_EQ(copy.source.width, 1024);
    EXPECT_EQ(copy.source.height, 768);
    EXPECT_EQ(copy.targetWidth, 16);
    EXPECT_EQ(copy.targetHeight, 12);
    EXPECT_EQ(GLuint(copy.framebuffer), surface.systemFB);

    // The current size again: the flag is set, and the rebuild after the
    // next presentation keeps every object.
    const SurfaceNames before = NamesOf(surface);
    VornaSetDisplayRenderingResolution(handle, 1024, 768);
    EXPECT_TRUE(external->NeedsRecreateSurface());
    DisplayManager::Instance().PresentAllButMain();
    EXPECT_FALSE(external->NeedsRecreateSurface());
    EXPECT_EQ(NamesOf(surface), before);
    EXPECT_EQ(surface.targetW, 1024u);
    EXPECT_EQ(surface.targetH, 768u);

    // Every display presents when all do.
    DisplayManager::Instance().PresentAll();
    EXPECT_EQ(m_Main->GetView()->GetLayer().GetPresentCount(), 1);
    // The external display took part in three presentations without the main one and in this one,
    // which makes 4; for the main display it is the first.
    EXPECT_EQ(external->GetView()->GetLayer().GetPresentCount(), 4);
}

TEST_F(DisplayManagerGl, SizeQueryBuildsAMissingViewFirst)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    // Connected after start-up, this screen has a display but no view until something asks for it.
    // Its size is fractional to show the rounding: 10.4 gives 10 and 7.6 gives 8.
    const int id = HostConnectScreen(External(10.4f, 7.6f));
    DisplayConnection* external = DisplayManager::Instance().Display(id);
    ASSERT_NE(external, nullptr);
    ASSERT_EQ(external->GetView(), nullptr);
    // With no context current, the check further down proves that the query itself made the main
    // display's context current.
    HostGLContext::ClearCurrent();

    int width = 0;
    int height = 0;
    // The view's bounds are taken to whole points.
    EXPECT_EQ(VornaGetDisplaySize(HandleOf(id), &width, &height), 8);
    EXPECT_EQ(width, 10);
    ASSERT_NE(external->GetView(), nullptr);
    ASSERT_NE(external->GetWindow(), nullptr);
    EXPECT_TRUE(external->GetWindow()->visible);
    EXPECT_TRUE(external->GetWindow()->key);
    EXPECT_EQ(external->GetWindow()->screenId, id);
    EXPECT_NE(external->GetSurface().systemFB, 0u);
    EXPECT_EQ(external->GetSurface().targetFB, 0u) << "built at the screen's size";
    EXPECT_TRUE(external->GetSurface().use32bitColor) << "the engine's settings before they load";
    EXPECT_TRUE(external->GetSurface().use24bitDepth);

    // The engine goes on rendering into the main display.
    EXPECT_TRUE(m_Main->GetContext()->IsCurrent());
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    // Building the external surface binds other framebuffers, so the main display's rendering
    // framebuffer has to be bound again for the engine's next drawing.
    EXPECT_EQ(GLuint(framebuffer), RenderingFramebuffer(m_Main->GetSurface()));

    RenderSurfaceGLES* color = nullptr;
    RenderSurfaceGLES* depth = nullptr;
    VornaGetDisplayBuffers(HandleOf(id), &color, &depth);
    EXPECT_NE(color, nullptr);
    EXPECT_NE(depth, nullptr);
    EXPECT_EQ(color, external->GetSurface().vornaColorBuffer);
    EXPECT_EQ(depth, external->GetSurface().vornaDepthBuffer);
    // Either output may be left out, so passing null for both must be harmless.
    VornaGetDisplayBuffers(HandleOf(id), nullptr, nullptr);
}

TEST_F(DisplayManagerGl, DisconnectOfABuiltDisplayTellsTheEngine)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    const int id = HostConnectScreen(External(16, 12));
    RenderSurfaceGLES* color = nullptr;
    RenderSurfaceGLES* depth = nullptr;
    // Asking for the buffers builds the view and surface, which gives the disconnection something
    // to report.
    VornaGetDisplayBuffers(HandleOf(id), &color, &depth);
    ASSERT_NE(color, nullptr);

    ASSERT_TRUE(HostDisconnectScreen(id));
    ASSERT_EQ(s_Disconnections.size(), 1u);
    EXPECT_EQ(s_Disconnections[0].color, color);
    EXPECT_EQ(s_Disconnections[0].depth, depth);
    EXPECT_FALSE(DisplayManager::Instance().DisplayAvailable(id));
    EXPECT_EQ(DisplayManager::Instance().DisplayCount(), 1);
    // The main display presents on, with the other display's objects gone.
    DisplayManager::Instance().PresentAll();
    EXPECT_EQ(m_Main->GetView()->GetLayer().GetPresentCount(), 1);
}

TEST_F(DisplayManagerGl, ThePresentHookPresentsTheMainSurfaceOnlyWhenNothingHoldsItBack)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    // The suppressed and paused flags are global, so they are reset before the cases and again
    // after them.
    ResetAppControllerForTests();
    const auto presents = [this] { return m_Main->GetView()->GetLayer().GetPresentCount(); };
    // The expected count is cumulative: the presents so far, not those of one case. The order of
    // the cases therefore matters, and "suppressed again" expects 1 because the count must not
    // move.
    struct Case
    {
        const char* name;
        bool suppressed;
        bool paused;
        int presentsAfter;
    };
    // The shell's own first frame suppresses presentation; a paused
    // application presents nothing either.
    const Case cases[] = {
        {"suppressed", true, false, 0},
        {"paused", false, true, 0},
        {"both", true, true, 0},
        {"neither", false, false, 1},
        {"suppressed again", true, false, 1},
        {"lifted again", false, false, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GetAppControllerState().presentSuppressed = c.suppressed;
        GetAppControllerState().appPaused = c.paused;
        VornaPresentMainDisplay(GfxDeviceStats());
        EXPECT_EQ(presents(), c.presentsAfter);
    }
    ResetAppControllerForTests();
}

TEST_F(DisplayManagerGl, MainScreenResolutionGoesToTheEngine)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    const SurfaceNames before = NamesOf(m_Main->GetSurface());
    LogCapture log;
    // Screen id 0 is the main display. Its request is logged as a request to the engine and leaves
    // the rebuild flag unset, unlike the same call for an external display.
    VornaSetDisplayRenderingResolution(HandleOf(0), 4, 6);
    EXPECT_EQ(log.ConsoleText(), "Requesting Resolution: 4x6\n");
    EXPECT_FALSE(m_Main->NeedsRecreateSurface());
    DisplayManager::Instance().PresentAll();
    // The presentation is where a flagged display would be rebuilt, so unchanged names after it
    // show that the request did not touch the main surface.
    EXPECT_EQ(NamesOf(m_Main->GetSurface()), before);
}
}  // namespace

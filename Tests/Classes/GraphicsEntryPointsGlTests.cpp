/*
 * Checks how the engine gets its graphics device from the shell: an installed hook supplies a main
 * GL context with its size and API level, and a GL ES 2 device is created over it. HeadlessShell
 * plays the shell and holds the context in static members, because the hook is a plain function
 * without an object. The fixture installs the hook and the screen manager and later undoes both,
 * destroying the device before the context. The last test puts a recording device in front, to see
 * that capabilities and surface releases reach the device that draws.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <string>

#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/RenderWindowRect.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Classes/Vorna/ShellGfxEntries.h"
#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include <GLES2/gl2ext.h>
#include "Tests/Support/LogCapture.h"

namespace
{
// The shell's part, as the application controller will do it: a headless
// context made current, at the main screen's pixel size.
struct HeadlessShell
{
    // Owns the context; MainContextInfo receives only a plain pointer. It has to outlive the
    // device and is released at the end of TearDown.
    static inline std::unique_ptr<HostGLContext> context;
    static inline std::string error;

    static bool CreateMainContext(MainContextInfo* out)
    {
        context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
        // On failure the output is left untouched and the reason stays in error, which the tests
        // print with their assertions.
        if (context == nullptr || !context->MakeCurrent(&error))
            return false;
        out->context = context.get();
        out->width = 320;
        out->height = 480;
        out->renderingAPI = context->GetAPILevel();
        return true;
    }
};

class GraphicsEntryPointsGl : public testing::Test
{
protected:
    void SetUp() override
    {
        HostGLContext::ClearCurrent();
        InstallCreateMainContext(&HeadlessShell::CreateMainContext);
        // With no creator installed the default applies, which gives a plain GfxDeviceGLES20.
        InstallGLES20DeviceCreator(nullptr);
        InstallScreenManagerIPhone();
        InitScreenManager();
    }
    void TearDown() override
    {
        // The device goes first, while its context still exists and is current. The context is
        // released last, once it is no longer current.
        DestroyGfxDevice();
        InstallCreateMainContext(nullptr);
        ReleaseScreenManager();
        SetScreenManagerFactory(nullptr);
        SetRenderWindowRect(Rectf());
        HostGLContext::ClearCurrent();
        HeadlessShell::context.reset();
    }
    LogCapture m_Log;  // the device prints its capabilities
};

std::string ExtensionsOfCurrentContext()
{
    const GLubyte* text = glGetString(GL_EXTENSIONS);
    // glGetString returns null when no context is current, and a std::string must not be built
    // from null.
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

TEST_F(GraphicsEntryPointsGl, DeviceIsMadeOverTheShellsMainContext)
{
    GfxDevice* device = PlatformCreateGfxDevice();
    ASSERT_NE(device, nullptr) << HeadlessShell::error;
    EXPECT_EQ(device, GetGfxDevice());
    EXPECT_EQ(GetMainGLContext(), HeadlessShell::context.get());
    ASSERT_NE(dynamic_cast<GfxDeviceGLES20*>(device), nullptr);
    // Its capabilities took their step after creation.
    EXPECT_TRUE(device->GetCaps().allowsDepthTechniques);
    // Only the end is compared: this line has to come last, after the capabilities, whose text
    // depends on the driver.
    EXPECT_TRUE(m_Log.ConsoleText().ends_with("Creating OpenGLES2.0 graphics device\n"));
    // The size and the window rect come from the 320 x 480 that the hook filled in.
    EXPECT_EQ(GetScreenManagerIPhone()->GetNativeWidth(), 320);
    EXPECT_EQ(GetScreenManagerIPhone()->GetNativeHeight(), 480);
    EXPECT_EQ(GetRenderWindowRect(), Rectf(0, 0, 320, 480));
}

TEST_F(GraphicsEntryPointsGl, InitializingTheDeviceNeedsAMainContextOfOpenGLES20)
{
    struct OtherShells
    {
        static bool None(MainContextInfo*) { return false; }
        // Makes a working context and changes only the reported level, so a refusal can come from
        // nothing but the 3.
        static bool APILevel3(MainContextInfo* out)
        {
            const bool made = HeadlessShell::CreateMainContext(out);
            out->renderingAPI = 3;
            return made;
        }
    };
    InstallCreateMainContext(nullptr);
    EXPECT_FALSE(InitializeGfxDevice());
    InstallCreateMainContext(&OtherShells::None);
    EXPECT_FALSE(InitializeGfxDevice());
    InstallCreateMainContext(&OtherShells::APILevel3);
    EXPECT_FALSE(InitializeGfxDevice());
    EXPECT_FALSE(IsGfxDevicePresent());

    // The three refusals must leave nothing behind that stops a proper attempt in the same
    // process.
    InstallCreateMainContext(&HeadlessShell::CreateMainContext);
    ASSERT_TRUE(InitializeGfxDevice()) << HeadlessShell::error;
    ASSERT_NE(dynamic_cast<GfxDeviceGLES20*>(GetGfxDevice()), nullptr);
    EXPECT_EQ(GetGfxDevice()->GetRendererKind(), kGfxRendererOpenGLES20);
    EXPECT_TRUE(GetGraphicsCaps().hasFixedFunction);
}

TEST_F(GraphicsEntryPointsGl, ExtensionAnswersFollowTheContextsOwnList)
{
    ASSERT_NE(PlatformCreateGfxDevice(), nullptr) << HeadlessShell::error;
    const std::string list = ExtensionsOfCurrentContext();
    ASSERT_FALSE(list.empty());
    // Names are separated by spaces. If there is just one, find returns npos and substr takes the
    // whole list.
    const std::string first = list.substr(0, list.find(' '));
    EXPECT_TRUE(VornaHasGLExtension(first.c_str())) << first;
    // A name short of its last letter is still a substring of the list, so this fails unless whole
    // names are compared.
    EXPECT_FALSE(VornaHasGLExtension(first.substr(0, first.size() - 1).c_str())) << first;
    // Compares two answers instead of expecting true, so it holds whether or not the driver has
    // the extension.
    EXPECT_EQ(VornaHasGLExtension("GL_OES_packed_depth_stencil"),
              HostGLHasExtension("GL_OES_packed_depth_stencil"));
    EXPECT_FALSE(VornaHasGLExtension("GL_VORNA_no_such_extension"));
}
}  // namespace

TEST_F(GraphicsEntryPointsGl, BehindARecordingDeviceTheGLESDeviceFinishesItsCapsAndForgetsReleasedSurfaces)
{
    struct RecordingCreator
    {
        static std::unique_ptr<GfxDevice> Create()
        {
            return std::make_unique<RecordingGfxDevice>(CreateGfxDeviceGLES20());
        }
    };
    InstallGLES20DeviceCreator(&RecordingCreator::Create);
    GfxDevice* device = PlatformCreateGfxDevice();
    // The creator is needed for one creation only and is taken out before an assertion can end the
    // test.
    InstallGLES20DeviceCreator(nullptr);
    ASSERT_NE(device, nullptr) << HeadlessShell::error;
    auto* recording = dynamic_cast<RecordingGfxDevice*>(device);
    ASSERT_NE(recording, nullptr);
    // The cast holds because the creator above wrapped a GL ES 2 device.
    auto& gles = static_cast<GfxDeviceGLES20&>(recording->GetInner());
    // The capabilities' last step reached the device that draws, and what
    // the published device reports.
    EXPECT_TRUE(gles.GetCaps().allowsDepthTechniques);
    EXPECT_TRUE(GetGraphicsCaps().allowsDepthTechniques);
    EXPECT_EQ(GetGraphicsCaps().hasPrePassRenderLoop, gles.GetCaps().hasPrePassRenderLoop);

    // A display record made active as a target, then released by the shell.
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 4, 4);
    // Wraps the renderbuffer made here, so the test still owns that GL object and deletes it at
    // the end.
    RenderSurfaceGLES* display = VornaCreateRenderColorSurface(2, nullptr, 0, renderbuffer, 4, 4, true);
    ASSERT_NE(display, nullptr);
    device->SetRenderTarget(display, nullptr, 0, -1);
    GLint framebuffer = 0;
    // Read from GL while the record is the target, to have the framebuffer's name for the check
    // after the release.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_NE(framebuffer, 0);
    EXPECT_EQ(gles.GetActiveRenderColorSurface(), display);
    VornaDestroyRenderColorSurface(2, display);
    // A device that kept the freed record as its active surface would use a dangling pointer at
    // the next switch, so it falls back to the back buffer's colour.
    EXPECT_EQ(gles.GetActiveRenderColorSurface(), gles.GetRenderSurfaces().GetBackBufferColor())
        << "the device still names the released record";
    // Its framebuffer goes at the next switch.
    device->SetRenderTarget(device->GetBackBufferColorSurface(), device->GetBackBufferDepthSurface(), 0, -1);
    EXPECT_FALSE(glIsFramebuffer(GLuint(framebuffer)));
    glDeleteRenderbuffers(1, &renderbuffer);
}

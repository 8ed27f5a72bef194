#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/RenderWindowRect.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Classes/Vorna/ShellGfxEntries.h"
#include "Classes/VornaAppController/VornaAppController.h"
#include "Kits/Host/HostScreens.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/QualitySettings.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// No device, no screen manager, no hooks, the default screens; the same
// again afterwards.
class GraphicsEntryPointsTest : public testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Runs on both sides of a test. The second run matters as much as the first, because some
    // tests install the address of a local receiver, which must not stay registered once the test
    // has returned.
    static void Reset()
    {
        DestroyGfxDevice();
        ReleaseScreenManager();
        SetScreenManagerFactory(nullptr);
        InstallRenderWindowRectTarget(nullptr);
        SetRenderWindowRect(Rectf());
        InstallDisplayListReceiver(nullptr);
        InstallCreateMainContext(nullptr);
        InstallPresentMainDisplay(nullptr);
        InstallGLES20DeviceCreator(nullptr);
        InstallPresentMainSurface(nullptr);
        // Reading the flag also lowers it, so the result is dropped on purpose: a flag left raised
        // here would look like a notice from the next test.
        ConsumeDisplaysUpdatedFlag();
        HostResetScreens();
    }
    // The manager has to be installed and initialised before it can be fetched and given a size.
    // The returned reference is borrowed and ends with the next ReleaseScreenManager, which
    // TearDown calls at the latest.
    static ScreenManagerIPhone& InstallScreen(int nativeWidth, int nativeHeight)
    {
        InstallScreenManagerIPhone();
        InitScreenManager();
        GetScreenManagerIPhone()->SetNativeSize(nativeWidth, nativeHeight);
        return *GetScreenManagerIPhone();
    }
};

TEST_F(GraphicsEntryPointsTest, OnlyOpenGLES20IsARenderingAPI)
{
    // Includes the direct neighbours of 2 on both sides, so a range check such as "at least 2"
    // would fail here.
    for (int api : {-1, 0, 1, 3, 4})
        EXPECT_FALSE(VornaIsRenderingAPISupported(api)) << api;
    EXPECT_TRUE(VornaIsRenderingAPISupported(2));
}

TEST_F(GraphicsEntryPointsTest, ExtensionsAreMatchedOnWholeWords)
{
    GraphicsCaps caps;
    caps.extensions = "GL_OES_depth24 GL_EXT_discard_framebuffer GL_OES_rgb8_rgba8";
    SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
    struct Case
    {
        const char* name;
        bool present;
    };
    // The false rows are the ones a plain substring search would get wrong: "GL_OES_depth" is only
    // the start of a listed word, "depth24" only the end of one, and "GL_OES_depth24 GL_EXT"
    // begins on a word but stops in the middle of the next. An empty or null name counts as
    // absent.
    const Case cases[] = {
        {"GL_OES_depth24", true},          {"GL_EXT_discard_framebuffer", true}, {"GL_OES_rgb8_rgba8", true},
        {"GL_OES_depth", false},           {"depth24", false},                   {"GL_EXT_discard", false},
        {"GL_OES_depth24 GL_EXT", false},  {"", false},                          {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VornaHasGLExtension(c.name), c.present) << (c.name ? c.name : "(null)");
}

TEST_F(GraphicsEntryPointsTest, RenderingSizeIsZeroWithoutAScreenManager)
{
    // Odd starting values show that the zeros are really written when there is no screen manager,
    // and not just left over.
    int width = 123;
    int height = 456;
    VornaGetRenderingSize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    // Either pointer may be null, and here both are; the call has only to return.
    VornaGetRenderingSize(nullptr, nullptr);

    InstallScreen(640, 1136);
    VornaGetRenderingSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 1136);
    // The marker makes sure the 1136 checked below comes from the call that passes only the
    // height, since the one before it passes null in that place.
    height = -7;
    VornaGetRenderingSize(&width, nullptr);
    VornaGetRenderingSize(nullptr, &height);
    EXPECT_EQ(height, 1136);
}

TEST_F(GraphicsEntryPointsTest, ResolutionRequestIsPrintedAndLeftForTheFrameEnd)
{
    {
        // The capture lives only as long as this block, so the next one starts empty and sees a
        // single request.
        LogCapture log;
        VornaRequestRenderingResolution(640, 960);  // no screen manager: printed only
        EXPECT_EQ(log.ConsoleText(), "Requesting Resolution: 640x960\n");
    }

    ScreenManagerIPhone& screen = InstallScreen(320, 480);
    {
        LogCapture log;
        VornaRequestRenderingResolution(480, 320);
        EXPECT_EQ(log.ConsoleText(), "Requesting Resolution: 480x320\n");
    }
    EXPECT_EQ(screen.GetRequestedWidth(), 480);
    EXPECT_EQ(screen.GetRequestedHeight(), 320);
    // The entry point is given a size and nothing more; it fills in the other two parts of the
    // request itself, fullscreen as 1 and the refresh rate as -1.
    EXPECT_EQ(screen.GetRequestedFullscreen(), 1);
    EXPECT_EQ(screen.GetRequestedRefreshRate(), -1);
    EXPECT_EQ(screen.GetWidth(), 320);  // nothing applied yet

    screen.SetScreenOrientation(kLandscapeLeft);
    screen.ApplyRequestedResolution();
    EXPECT_EQ(screen.GetWidth(), 480);
    EXPECT_EQ(screen.GetHeight(), 320);
    // Applying the request uses it up, and -1 is how "nothing pending" reads afterwards.
    EXPECT_EQ(screen.GetRequestedWidth(), -1);

    // A side that does not fit an int must not read as "no request".
    LogCapture log;
    // Turned straight into a 32-bit int, 4294967295 would become -1, the very value that means no
    // request, and 2147483648 would become -2147483648. Both are held at INT_MAX instead, while
    // the log line keeps the numbers as they were asked for.
    VornaRequestRenderingResolution(4294967295u, 2147483648u);
    EXPECT_EQ(log.ConsoleText(), "Requesting Resolution: 4294967295x2147483648\n");
    EXPECT_EQ(screen.GetRequestedWidth(), INT_MAX);
    EXPECT_EQ(screen.GetRequestedHeight(), INT_MAX);
}

TEST_F(GraphicsEntryPointsTest, OrientationEntriesReachTheScreenManager)
{
    // Without a screen manager no orientation is allowed and the requested one reads as 0.
    EXPECT_FALSE(VornaIsOrientationAllowed(OrientationBit(kPortrait)));
    EXPECT_EQ(VornaGetRequestedOrientation(), 0);
    VornaSetScreenOrientation(kLandscapeLeft);  // nobody to tell

    ScreenManagerIPhone& screen = InstallScreen(320, 480);
    // The manager's setter takes the orientation itself, but VornaIsOrientationAllowed takes the
    // bit that OrientationBit makes from it. Passing the plain value to the query would test a
    // different orientation.
    screen.SetAllowedOrientation(kPortrait, true);
    screen.SetAllowedOrientation(kLandscapeRight, true);
    EXPECT_TRUE(VornaIsOrientationAllowed(OrientationBit(kPortrait)));
    EXPECT_FALSE(VornaIsOrientationAllowed(OrientationBit(kPortraitUpsideDown)));
    EXPECT_FALSE(VornaIsOrientationAllowed(OrientationBit(kLandscapeLeft)));
    EXPECT_TRUE(VornaIsOrientationAllowed(OrientationBit(kLandscapeRight)));
    // An empty mask names no orientation, so it is refused even though some are allowed.
    EXPECT_FALSE(VornaIsOrientationAllowed(0));

    screen.SetRequestedOrientation(kAutoRotation);
    EXPECT_EQ(VornaGetRequestedOrientation(), kAutoRotation);

    VornaSetScreenOrientation(kLandscapeLeft);
    EXPECT_EQ(screen.GetScreenOrientation(), kLandscapeLeft);
    // The native size is 320x480 in portrait; turning to landscape swaps the sides, so the width
    // becomes 480.
    EXPECT_EQ(screen.GetWidth(), 480);
    // A value the manager does not accept is ignored, and the orientation set before stays in
    // force.
    VornaSetScreenOrientation(6);
    EXPECT_EQ(screen.GetScreenOrientation(), kLandscapeLeft);
}

TEST_F(GraphicsEntryPointsTest, InvalidatingTheStateKeepsTheMatrices)
{
    VornaInvalidateGfxState();  // without a device: nothing
    SetGfxDevice(std::make_unique<GfxDeviceNull>());
    // The cast holds because a GfxDeviceNull was published on the line above. The device table
    // owns it now, so this reference is good only until the device is destroyed or replaced.
    auto& device = static_cast<GfxDeviceNull&>(*GetGfxDevice());
    Matrix4x4f view;
    // A translation differs from the identity matrix, so a state reset that also cleared the view
    // matrix would show in the comparison below.
    view.SetTranslate(Vector3f(1, 2, 3));
    device.SetViewMatrix(view);
    VornaInvalidateGfxState();
    EXPECT_EQ(device.GetCallCounts().invalidations, 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(device.GetViewMatrix().m_Data[i], view.m_Data[i]) << i;
}

// --- Anti-aliasing -------------------------------------------------------------

class AntiAliasingTest : public ObjectModelTest
{
protected:
    // Builds the registry anew with the player classes beside the core ones, without calling the
    // base class's SetUp. The steps depend on each other: the tables must exist before classes are
    // registered, and registration comes before the classes are initialised.
    void SetUp() override
    {
        SetObjectLoader(nullptr);
        FillCoreScriptingSlots(nullptr, nullptr);
        DestroyObjectRegistryTables();
        CreateObjectRegistryTables();
        // Being static, the joined list is built once and outlives every test, so anything the
        // registry keeps that points into it stays valid.
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
            return all;
        }();
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
    }
    void TearDown() override
    {
        // The slot is emptied before the base class cleans up, so that the manager table does not
        // go on pointing at a settings object from a finished test.
        SetManagerByIndex(kQualitySettingsSlot, nullptr);
        ObjectModelTest::TearDown();
    }
    // Makes a settings object, gives it an instance id and its default levels, and only then puts
    // it in the slot where GetQualitySettings looks. Publishing last means nobody can find an
    // object without levels.
    QualitySettings& InstallQualitySettings()
    {
        QualitySettings* settings = NewObject<QualitySettings>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*settings);
        settings->Reset();
        SetManagerByIndex(kQualitySettingsSlot, settings);
        return *settings;
    }
};

TEST_F(AntiAliasingTest, FallbackWithoutQualitySettingsIsClamped)
{
    // The result is held to the range 0 to 4: -1 becomes 0, while 5 and 8 both become 4. The two
    // int limits check that clamping does not overflow.
    const std::pair<int, int> cases[] = {{-1, 0}, {0, 0}, {2, 2}, {4, 4}, {5, 4}, {8, 4}, {INT_MIN, 0}, {INT_MAX, 4}};
    for (const auto& [fallback, expected] : cases)
        EXPECT_EQ(VornaGetAntiAliasing(fallback), expected) << fallback;
}

TEST_F(AntiAliasingTest, CurrentQualityLevelWinsOverTheFallbackAndIsClamped)
{
    QualitySettings& settings = InstallQualitySettings();
    ASSERT_EQ(GetQualitySettings(), &settings);
    const std::pair<int, int> cases[] = {{-1, 0}, {0, 0}, {2, 2}, {4, 4}, {8, 4}};
    for (const auto& [samples, expected] : cases)
    {
        SCOPED_TRACE(samples);
        // Writes to whichever level is current after Reset, because that is the one the query
        // reads.
        settings.GetLevels()[size_t(settings.GetCurrentIndex())].antiAliasing = samples;
        // The fallbacks are chosen to be noticed. 3 matches none of the expected values, so it
        // would show at once if it were used; -9 would clamp to 0 and differ from the rows that
        // expect 2 or 4.
        EXPECT_EQ(VornaGetAntiAliasing(3), expected);
        EXPECT_EQ(VornaGetAntiAliasing(-9), expected);
    }
    // The level in use decides, not the first one.
    settings.GetLevels()[0].antiAliasing = 2;
    // Relies on Reset creating at least two levels. With 2 samples in level 0 and 4 in level 1,
    // the answer tells which level was read.
    settings.GetLevels()[1].antiAliasing = 4;
    settings.SetCurrentIndex(1);
    EXPECT_EQ(VornaGetAntiAliasing(0), 4);
}

// --- The main surface's settings in one query -----------------------------------

class MainSurfaceSettingsTest : public AntiAliasingTest
{
protected:
    // Releases the screen manager itself, because this fixture does not derive from
    // GraphicsEntryPointsTest and its Reset never runs here. The base TearDown comes last: it
    // empties the quality slot and then lets the object model clean up.
    void TearDown() override
    {
        SetManagerByIndex(kPlayerSettingsSlot, nullptr);
        ReleaseScreenManager();
        SetScreenManagerFactory(nullptr);
        AntiAliasingTest::TearDown();
    }
    // Follows the same steps as InstallQualitySettings, for the player slot. The test calls it
    // once for each row that needs it, and the new object then takes over the slot.
    static PlayerSettings& InstallPlayerSettings()
    {
        PlayerSettings* settings = NewObject<PlayerSettings>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*settings);
        settings->Reset();
        SetManagerByIndex(kPlayerSettingsSlot, settings);
        return *settings;
    }
};

// The combined query must answer exactly as the separate entry points do,
// whichever managers exist; the anti-aliasing is left alone when not asked.
TEST_F(MainSurfaceSettingsTest, AnswersAsTheSeparateQueriesInEveryState)
{
    struct Case
    {
        const char* name;
        bool screen;
        bool playerSettings;
        bool color32;
        bool depth24;
        int qualitySamples;  // -100: no quality settings
    };
    // The rows vary which managers exist and set the two buffer flags apart from each other, so
    // swapped outputs would be caught. With no quality settings the samples come from the fallback
    // 0; the row with 8 samples has to answer 4.
    const Case kCases[] = {
        {"no managers at all", false, false, false, false, -100},
        {"screen only", true, false, false, false, -100},
        {"player settings, 32-bit colour only", true, true, true, false, -100},
        {"player settings, 24-bit depth only", true, true, false, true, 2},
        {"player settings, both, clamped samples", false, true, true, true, 8},
        {"player settings, neither", true, true, false, false, 4},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // All three managers are removed before a row installs its own, here and at the two slot
        // resets below, so nothing carries over from the row before.
        ReleaseScreenManager();
        if (c.screen)
        {
            InstallScreenManagerIPhone();
            InitScreenManager();
            GetScreenManagerIPhone()->SetNativeSize(640, 1136);
        }
        SetManagerByIndex(kPlayerSettingsSlot, nullptr);
        if (c.playerSettings)
        {
            PlayerSettings& settings = InstallPlayerSettings();
            settings.use32BitDisplayBuffer = c.color32;
            settings.use24BitDepthBuffer = c.depth24;
        }
        SetManagerByIndex(kQualitySettingsSlot, nullptr);
        if (c.qualitySamples != -100)
        {
            QualitySettings& quality = InstallQualitySettings();
            quality.GetLevels()[size_t(quality.GetCurrentIndex())].antiAliasing = c.qualitySamples;
        }

        int width = -1;
        int height = -1;
        VornaGetRenderingSize(&width, &height);
        int combinedWidth = -1;
        int combinedHeight = -1;
        // Both flags start as the opposite of the right answer, so a query that failed to write
        // them could not pass by luck.
        bool color32 = !VornaUse32BitDisplayBuffer();
        bool depth24 = !VornaUse24BitDepthBuffer();
        int samples = -1;
        VornaGetMainSurfaceSettings(&combinedWidth, &combinedHeight, &color32, &depth24, &samples);
        EXPECT_EQ(combinedWidth, width);
        EXPECT_EQ(combinedHeight, height);
        EXPECT_EQ(combinedWidth, c.screen ? 640 : 0);
        EXPECT_EQ(color32, VornaUse32BitDisplayBuffer());
        EXPECT_EQ(color32, c.playerSettings && c.color32);
        EXPECT_EQ(depth24, VornaUse24BitDepthBuffer());
        EXPECT_EQ(depth24, c.playerSettings && c.depth24);
        // The combined query takes no fallback from its caller, and its answer has to equal the
        // separate query with a fallback of 0.
        EXPECT_EQ(samples, VornaGetAntiAliasing(0));

        // Without the anti-aliasing pointer the rest still answers.
        combinedWidth = -1;
        VornaGetMainSurfaceSettings(&combinedWidth, &combinedHeight, &color32, &depth24, nullptr);
        EXPECT_EQ(combinedWidth, width);
        EXPECT_EQ(color32, VornaUse32BitDisplayBuffer());
        EXPECT_EQ(depth24, VornaUse24BitDepthBuffer());

        // The application controller's view host answers its combined query
        // as the default one, which asks each of the separate queries.
        AppControllerViewHost host;
        for (const bool withAntiAliasing : {false, true})
        {
            const MainSurfaceSettings got = host.GetMainSurfaceSettings(withAntiAliasing);
            // Naming the base class in the call switches off virtual dispatch, so the default
            // implementation runs on the same host object and can be compared with the override.
            const MainSurfaceSettings expected = host.VornaViewHost::GetMainSurfaceSettings(withAntiAliasing);
            EXPECT_EQ(got.width, expected.width);
            EXPECT_EQ(got.height, expected.height);
            EXPECT_EQ(got.use32bitColor, expected.use32bitColor);
            EXPECT_EQ(got.use24bitDepth, expected.use24bitDepth);
            EXPECT_EQ(got.antiAliasing, expected.antiAliasing);
            // When the anti-aliasing is not asked for it reads 0, whatever the quality level says.
            EXPECT_EQ(got.antiAliasing, withAntiAliasing ? VornaGetAntiAliasing(0) : 0);
        }
    }
}

// --- Display list --------------------------------------------------------------

class RecordingDisplayList : public DisplayListReceiver
{
public:
    void RecreateDisplayList(std::span<const DisplayHandle> handles) override
    {
        // The span only views memory owned by the caller, so the handles are copied for checking
        // after the call has returned.
        calls.emplace_back(handles.begin(), handles.end());
        // Looking at the flag lowers it, so it is raised again straight away. Otherwise the
        // receiver would swallow the notice that the test expects to find after the update.
        flagRaisedBeforeCall = ConsumeDisplaysUpdatedFlag();
        SetDisplaysUpdatedFlag();
    }
    std::vector<std::vector<DisplayHandle>> calls;
    bool flagRaisedBeforeCall = false;
};

// A handle is the address of the host's own screen record. Take it only after all screens are
// connected, since adding one can make the vector move its elements and leave older addresses
// stale.
DisplayHandle HandleOf(const HostScreen& screen)
{
    return reinterpret_cast<DisplayHandle>(&screen);
}

TEST_F(GraphicsEntryPointsTest, DisplayListHoldsTheAvailableScreensInOrder)
{
    HostScreen mirrored;
    mirrored.available = false;
    HostConnectScreen(mirrored);
    HostConnectScreen(HostScreen{});
    const std::vector<HostScreen>& screens = HostGetScreens();
    // The host starts with its main screen, so two connections make three; the unavailable one
    // sits at index 1, between two available ones.
    ASSERT_EQ(screens.size(), 3u);

    RecordingDisplayList receiver;
    InstallDisplayListReceiver(&receiver);
    VornaUpdateDisplayList();

    ASSERT_EQ(receiver.calls.size(), 1u);
    // Index 1 is left out and the order of the others is kept.
    const std::vector<DisplayHandle> expected = {HandleOf(screens[0]), HandleOf(screens[2])};
    EXPECT_EQ(receiver.calls[0], expected);
    EXPECT_TRUE(receiver.flagRaisedBeforeCall);
    // One raised flag is one notice for the next frame.
    EXPECT_TRUE(ConsumeDisplaysUpdatedFlag());
    EXPECT_FALSE(ConsumeDisplaysUpdatedFlag());
}

TEST_F(GraphicsEntryPointsTest, DisplayListWithOnlyTheMainScreenOrNoReceiver)
{
    RecordingDisplayList receiver;
    InstallDisplayListReceiver(&receiver);
    VornaUpdateDisplayList();
    ASSERT_EQ(receiver.calls.size(), 1u);
    EXPECT_EQ(receiver.calls[0], std::vector<DisplayHandle>{HandleOf(HostGetMainScreen())});

    InstallDisplayListReceiver(nullptr);
    // Lowers the flag left by the first update, so that a raised flag below can only come from the
    // second.
    ConsumeDisplaysUpdatedFlag();
    VornaUpdateDisplayList();  // the flag is still raised for the scripts' next frame
    EXPECT_TRUE(ConsumeDisplaysUpdatedFlag());
    EXPECT_EQ(receiver.calls.size(), 1u);
}

// --- Device creation over the shell's main context ------------------------------

struct FakeShell
{
    // The hooks are plain functions with no object passed along, so the fake has to keep its
    // switches and counters in static members. They survive from test to test until Reset puts
    // them back.
    static inline bool succeed = true;
    static inline MainContextInfo info;
    static inline int contextCreations = 0;
    static inline int deviceCreations = 0;
    static inline bool deviceCreatorFails = false;
    static inline std::vector<GfxDeviceStats> presented;

    static void Reset(int api)
    {
        succeed = true;
        // Only the address is used, as a context pointer that is not null and can be compared
        // later; being static, it stays valid after Reset returns.
        static int contextObject = 0;
        info = MainContextInfo{&contextObject, 640, 1136, api};
        contextCreations = 0;
        deviceCreations = 0;
        deviceCreatorFails = false;
        presented.clear();
    }
    static bool CreateMainContext(MainContextInfo* out)
    {
        // Counted before the outcome is decided, so failed attempts count too. The output is
        // written only on success.
        ++contextCreations;
        if (!succeed)
            return false;
        *out = info;
        return true;
    }
    static std::unique_ptr<GfxDevice> CreateDevice()
    {
        ++deviceCreations;
        if (deviceCreatorFails)
            return nullptr;
        return std::make_unique<GfxDeviceNull>();
    }
    // Stores a copy, so a test can still read the numbers after the device has gone on to another
    // frame.
    static void PresentMainDisplay(const GfxDeviceStats& stats) { presented.push_back(stats); }
};

class PlatformDeviceTest : public GraphicsEntryPointsTest
{
protected:
    void SetUp() override
    {
        // The base SetUp has to come first, because it clears the very hooks that are installed
        // below.
        GraphicsEntryPointsTest::SetUp();
        FakeShell::Reset(2);
        InstallCreateMainContext(&FakeShell::CreateMainContext);
        InstallGLES20DeviceCreator(&FakeShell::CreateDevice);
        InstallPresentMainDisplay(&FakeShell::PresentMainDisplay);
        // The screen starts at 0x0, so a size of 640x1136 seen later must have come from the main
        // context.
        m_Screen = &InstallScreen(0, 0);
    }
    // Borrowed from the screen manager, which the base TearDown releases.
    ScreenManagerIPhone* m_Screen = nullptr;
};

TEST_F(PlatformDeviceTest, OpenGLES20GivesAPublishedDeviceAtTheSurfaceSize)
{
    // One call goes through the whole chain: the shell makes the main context, the context and its
    // size are recorded, the API is checked, and the shell's device creator supplies the device,
    // which is published before it is returned.
    GfxDevice* device = PlatformCreateGfxDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device, GetGfxDevice());
    EXPECT_EQ(FakeShell::contextCreations, 1);
    EXPECT_EQ(FakeShell::deviceCreations, 1);
    EXPECT_EQ(GetMainGLContext(), FakeShell::info.context);
    EXPECT_EQ(m_Screen->GetNativeWidth(), 640);
    EXPECT_EQ(m_Screen->GetNativeHeight(), 1136);
    int width = 0;
    int height = 0;
    VornaGetRenderingSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 1136);
    EXPECT_EQ(GetRenderWindowRect(), Rectf(0, 0, 640, 1136));
}

TEST_F(PlatformDeviceTest, OtherAPIsOrAFailingShellGiveNoDevice)
{
    for (int api : {1, 3, 0})
    {
        SCOPED_TRACE(api);
        FakeShell::Reset(api);
        EXPECT_EQ(PlatformCreateGfxDevice(), nullptr);
        EXPECT_FALSE(IsGfxDevicePresent());
        EXPECT_EQ(FakeShell::deviceCreations, 0);
        // The context was made: its size is recorded before the API is looked at.
        EXPECT_EQ(m_Screen->GetNativeWidth(), 640);
    }

    // The right API is not enough: if the creator returns null, nothing is published.
    FakeShell::Reset(2);
    FakeShell::deviceCreatorFails = true;
    EXPECT_EQ(PlatformCreateGfxDevice(), nullptr);
    EXPECT_FALSE(IsGfxDevicePresent());

    FakeShell::Reset(2);
    FakeShell::succeed = false;
    // Sizes of 1x1 cannot be mistaken for the fake's 640x1136, so finding them unchanged shows
    // that a failed context records nothing.
    m_Screen->SetNativeSize(1, 1);
    SetRenderWindowRect(Rectf(0, 0, 1, 1));
    EXPECT_EQ(PlatformCreateGfxDevice(), nullptr);
    EXPECT_EQ(m_Screen->GetNativeWidth(), 1);
    EXPECT_EQ(GetRenderWindowRect(), Rectf(0, 0, 1, 1));

    // A shell that never installed the callback is treated like one whose callback fails.
    InstallCreateMainContext(nullptr);
    EXPECT_EQ(PlatformCreateGfxDevice(), nullptr);
}

TEST_F(PlatformDeviceTest, PresentingHandsTheShellTheFramesStatistics)
{
    ASSERT_NE(PlatformCreateGfxDevice(), nullptr);
    GfxDevice& device = *GetGfxDevice();
    device.PresentFrame();  // the hook is not installed yet
    EXPECT_TRUE(FakeShell::presented.empty());

    // Two links have to be in place: this hook ties the device's PresentFrame to
    // PresentMainSurface, and that passes the statistics on to the callback installed in SetUp.
    InstallPresentMainSurfaceHook();
    device.GetFrameStats().drawCalls = 7;
    device.PresentFrame();
    ASSERT_EQ(FakeShell::presented.size(), 1u);
    EXPECT_EQ(FakeShell::presented[0].drawCalls, 7);

    // With the shell's callback taken away, presenting does nothing and the recorded count stays
    // at 1.
    InstallPresentMainDisplay(nullptr);
    PresentMainSurface();
    EXPECT_EQ(FakeShell::presented.size(), 1u);
}
}  // namespace

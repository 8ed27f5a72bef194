// The shell's frame, pause and settings entry points in this process: the
// target frame rate the display link is given, pausing with the stored
// preferences written each time, the frame and input entry points doing
// nothing while paused, and the once-per-frame dispatch of the application
// events to the scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostUserDefaults.h"
#include "Kits/Host/HostValue.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Platform/TouchInput.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// Writes every callback into one list, so a test can check the order of the calls and their number
// in a single comparison.
class RecordingReceiver : public ApplicationEventReceiver
{
public:
    void FireDisplaysUpdated() override { calls.push_back("FireDisplaysUpdated"); }
    void FireBannerWasClicked() override { calls.push_back("FireBannerWasClicked"); }
    void FireBannerWasLoaded() override { calls.push_back("FireBannerWasLoaded"); }
    void FireInterstitialWasLoaded() override { calls.push_back("FireInterstitialWasLoaded"); }
    std::vector<std::string> calls;
};

TEST(ApplicationEntryPoints, TheTargetFrameRateIsThirtyUnlessSetAndAtMostSixty)
{
    // The rows sit on both sides of each limit: zero and negative values fall back to 30, 1 is the
    // lowest rate kept as set, and 61 is the first one cut to 60.
    const struct
    {
        int set;
        int expected;
    } kCases[] = {{-1, 30}, {0, 30}, {-5, 30}, {1, 1}, {30, 30}, {45, 45}, {60, 60}, {61, 60}, {120, 60}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.set);
        SetTargetFrameRate(c.set);
        EXPECT_EQ(VornaGetTargetFrameRate(), c.expected);
    }
    // The rate is process-wide state, so it is put back before another test can read it.
    ResetPlayerStartupStateForTests();
}

TEST(ApplicationEntryPoints, EachRaisedEventGivesOneCallOnTheNextDispatchInItsOrder)
{
    RecordingReceiver receiver;
    InstallApplicationEventReceiver(&receiver);
    // The events are raised in a different order from the one expected below. This shows that the
    // dispatch follows a fixed order of its own and not the order of arrival.
    VornaADInterstitialLoaded();
    VornaADBannerLoaded();
    VornaADBannerLoaded();  // twice before a frame: one call
    VornaADBannerActionFinished();
    SetDisplaysUpdatedFlag();

    DispatchApplicationEvents();
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"FireDisplaysUpdated", "FireBannerWasClicked",
                                                         "FireBannerWasLoaded", "FireInterstitialWasLoaded"}));
    // The list is emptied first, so anything in it afterwards can only come from the second
    // dispatch.
    receiver.calls.clear();
    DispatchApplicationEvents();  // every flag was cleared
    EXPECT_TRUE(receiver.calls.empty());

    // Without a receiver the flags are only cleared.
    InstallApplicationEventReceiver(nullptr);
    // The banner flag is raised while nobody listens. Had the dispatch kept it, the receiver
    // installed afterwards would get the call on the next one.
    VornaADBannerLoaded();
    DispatchApplicationEvents();
    InstallApplicationEventReceiver(&receiver);
    DispatchApplicationEvents();
    EXPECT_TRUE(receiver.calls.empty());
    // The receiver is a local object, so it must be uninstalled before it goes out of scope.
    InstallApplicationEventReceiver(nullptr);
}

/// A player with its build settings and input manager, enough to pause.
class PausedPlayer : public testing::Test
{
protected:
    // The host is pointed at the scratch folder before the preferences are touched, and the object
    // model and class ids must be ready before managers can be created by slot.
    void SetUp() override
    {
        HostConfiguration host;
        host.folderRoot = m_Root.Path();
        SetHostConfiguration(host);
        HostUserDefaults::Standard().Reset();
        ResetPlayerStartupStateForTests();
        StartTestObjectModel(GetEngineClassBindings());
        InitializeManagerTableClassIds();
        // Only these two slots are filled; the rest of the manager table is not needed to pause.
        for (int slot : {kBuildSettingsSlot, kInputManagerSlot})
        {
            Object* made =
                CreateObjectFromCode(GetManagerSlotClassId(slot), 0, kMemBaseObject, kCreateObjectDefault);
            made->Reset();
            SetManagerByIndex(slot, static_cast<GameManager*>(made));
        }
    }
    void TearDown() override
    {
        // The table holds plain pointers, so every slot is cleared before the object model that
        // the managers belong to is stopped.
        for (int slot = 0; slot < kManagerSlotCount; ++slot)
            SetManagerByIndex(slot, nullptr);
        StopTestObjectModel();
        ResetPlayerStartupStateForTests();
        HostUserDefaults::Standard().Reset();
        ResetHostConfiguration();
    }

    // As a fixture member the folder lives until after TearDown, so it still exists while the
    // preferences and host settings are being reset.
    ScratchFolder m_Root;
};

TEST_F(PausedPlayer, PausingTwiceStaysPausedAndWritesThePreferencesEachTime)
{
    HostUserDefaults& defaults = HostUserDefaults::Standard();
    const std::string file = m_Root.Join("preferences.plist");
    (void)defaults.Load(file);  // a missing file: empty preferences, written there later
    // Loading must remember the path even though no file was there, because the write on pausing
    // goes to it.
    ASSERT_EQ(defaults.GetFilePath(), file);
    ASSERT_TRUE(defaults.Set("score", HostValue::Integer(7)));

    VornaPause(true);
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    ASSERT_TRUE(std::filesystem::exists(file));
    // Without the removal, the file left by the first pause would satisfy the last existence check
    // even if the second pause wrote nothing.
    std::filesystem::remove(file);
    VornaPause(true);
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_TRUE(std::filesystem::exists(file));  // written again
    VornaPause(false);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
}

TEST_F(PausedPlayer, WhilePausedNoFrameRunsAndNeitherQuitNorInputIsLookedAt)
{
    VornaPause(true);
    GetInputManager()->SetShouldQuit(true);  // would end the process after a frame
    // Both counters are read after pausing and before either entry point runs, so any change can
    // only come from the two calls below.
    const int32_t frames = GetPlayerFrameCounter();
    const uint32_t inputFrames = GetInputFrameCount();
    VornaPlayerLoop();
    VornaInputProcess();
    EXPECT_EQ(GetPlayerFrameCounter(), frames);
    EXPECT_EQ(GetInputFrameCount(), inputFrames);
}

// The counterpart of the paused test: it proves that the input counter does move when the player
// runs, so its standing still there means something.
TEST_F(PausedPlayer, RunningTheInputEntryAdvancesTheTouchFrame)
{
    InitInput();
    const uint32_t inputFrames = GetInputFrameCount();
    VornaInputProcess();
    // Exactly one step is expected, so counting a frame twice would fail as well.
    EXPECT_EQ(GetInputFrameCount(), inputFrames + 1);
}
}  // namespace

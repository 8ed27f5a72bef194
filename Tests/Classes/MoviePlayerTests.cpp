/*
 * Drives full-screen movie playback from request to end against a recording platform, without a
 * real player or screen. A request pauses the engine at once but builds the movie only when the
 * run loop takes a turn, so most tests go through Play, which does both. The movie then ends by a
 * player notice, a touch on the cover or a stop, and the tests read the recorded pauses, status
 * bar changes and dismissal. Hooks and run loop are installed globally, so the fixture puts them
 * in place before each test and removes them afterwards.
 */
#include "Classes/Vorna/MoviePlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/ScreenTakeover.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Classes/VornaAppController/AppControllerHooks.h"
#include "Classes/VornaAppController/ViewControllers.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostRunLoop.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// A platform with a movie player, a window and a modal presentation that
/// the test ends by hand.
class MovieTakeover : public ScreenTakeoverHooks
{
public:
    // Keeps the states in order of arrival: a request gives 2, and a movie that cannot be opened
    // adds a 0 after it.
    void SetPlayerPause(int state) override { pauseStates.push_back(state); }
    DisplayWindow* GetApplicationWindow() override { return hasWindow ? &window : nullptr; }
    AppViewController* GetRootViewController() override { return &root; }
    void SetStatusBarHidden(bool hidden) override { statusBar.push_back(hidden); }
    bool GetBundleStatusBarHidden() override { return bundleHidesStatusBar; }
    // A fixed time, exactly representable in binary, so the cover's start time can be compared
    // with EXPECT_EQ.
    float GetTimeSinceStartup() override { return 12.5f; }
    std::unique_ptr<MoviePlayer> CreateMoviePlayer(const std::string& url) override
    {
        // The failure path: player stays null, and the caller has to resume the engine itself.
        if (!canPlay)
            return nullptr;
        auto made = std::make_unique<MoviePlayer>(url);
        // A borrowed pointer, taken before ownership moves to the caller. It may be used only
        // while the movie's context still holds the player.
        player = made.get();
        return made;
    }
    void PresentMovieController(AppViewController* from, VornaVideoViewController& controller) override
    {
        presentedFrom = from;
        // Only the address is kept, and the controller still belongs to the caller until
        // DismissMovieController receives it.
        presented = &controller;
    }
    void DismissMovieController(std::unique_ptr<VornaVideoViewController> controller) override
    {
        // Taking ownership keeps the controller alive after the dismissal, so a test can call
        // ViewDidDisappear at a moment of its choosing.
        dismissed = std::move(controller);
    }

    bool canPlay = true;
    bool hasWindow = true;
    bool bundleHidesStatusBar = true;
    // The 320 by 480 size returns in the bounds expected of the touch cover.
    DisplayWindow window{320.0f, 480.0f, 0, true, true};
    DefaultAppViewController root;
    std::vector<int> pauseStates;
    std::vector<bool> statusBar;
    MoviePlayer* player = nullptr;
    AppViewController* presentedFrom = nullptr;
    VornaVideoViewController* presented = nullptr;
    std::unique_ptr<VornaVideoViewController> dismissed;
};

/// What the movie's controller tells the engine when it disappears.
class RecordingViewControllerHooks : public ViewControllerHooks
{
public:
    void Pause(bool pause) override { pauses.push_back(pause); }
    std::vector<bool> pauses;
};

class MovieTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InstallScreenTakeoverHooks(&m_Takeover);
        InstallViewControllerHooks(&m_ViewControllerHooks);
        HostSetMainRunLoop(&m_Loop);
    }
    // Stops the movie first, while the hooks that receive its dismissal are still installed. The
    // global pointers are then cleared before the members they point to are destroyed.
    void TearDown() override
    {
        StopCurrentMovie();
        HostSetMainRunLoop(nullptr);
        InstallViewControllerHooks(nullptr);
        InstallScreenTakeoverHooks(nullptr);
    }

    // Requests the movie and runs the turn that starts it, so on return it is either presented or,
    // with canPlay false, already given up. The returned pointer keeps the context readable after
    // the movie has ended.
    std::shared_ptr<MoviePlayerContext> Play(bool cancelOnTouch)
    {
        auto context = PlayFullScreenMovie(kURL, MovieColor{0.1f, 0.2f, 0.3f, 1.0f}, 2, 3, cancelOnTouch);
        m_Loop.RunTurn();
        return context;
    }

    static constexpr const char* kURL = "file:///bundle/Data/Raw/intro.m4v";
    HostVirtualClock m_Clock;
    // Built from m_Clock, which must therefore stay declared before it.
    HostRunLoop m_Loop{m_Clock};
    MovieTakeover m_Takeover;
    RecordingViewControllerHooks m_ViewControllerHooks;
};
}  // namespace

TEST_F(MovieTest, PlayingPausesWithStateTwoAndStartsOnTheNextTurn)
{
    auto context = PlayFullScreenMovie(kURL, MovieColor{0.1f, 0.2f, 0.3f, 1.0f}, 2, 3, false);
    EXPECT_TRUE(MoviePlayerContext::IsPlaying());
    EXPECT_EQ(MoviePlayerContext::CurrentPlayingContext(), context.get());
    EXPECT_EQ(m_Takeover.pauseStates, std::vector<int>{2});
    EXPECT_EQ(m_Takeover.player, nullptr) << "the movie starts on the next run-loop turn";

    m_Loop.RunTurn();
    ASSERT_NE(m_Takeover.player, nullptr);
    EXPECT_EQ(m_Takeover.player->GetURL(), kURL);
    EXPECT_EQ(m_Takeover.player->backgroundColor, (MovieColor{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(m_Takeover.player->controlStyle, 2);
    EXPECT_EQ(m_Takeover.player->scalingMode, 3);
    EXPECT_EQ(m_Takeover.player->GetState(), MoviePlayer::State::Playing);
    EXPECT_EQ(m_Takeover.presented, context->GetMovieController());
    EXPECT_EQ(m_Takeover.presentedFrom, &m_Takeover.root);
    EXPECT_EQ(context->GetAuxView(), nullptr) << "touches may not cancel this movie";
}

TEST_F(MovieTest, FinishClearsTheContextAndTheControllerDisappearingResumes)
{
    auto context = Play(false);
    MoviePlayer* player = m_Takeover.player;
    ASSERT_NE(player, nullptr);
    const std::vector<int> pausedOnly = {2};

    // The movie ends by itself: finish, then the bundle's status bar.
    m_Takeover.bundleHidesStatusBar = false;
    // The bundle value was switched from its default of true just before, so the recorded false
    // shows that it is read when the movie finishes.
    player->PostPlaybackDidFinish();
    EXPECT_FALSE(MoviePlayerContext::IsPlaying());
    EXPECT_EQ(MoviePlayerContext::CurrentPlayingContext(), nullptr);
    EXPECT_EQ(context->GetMovieController(), nullptr);
    EXPECT_EQ(context->GetMoviePlayer(), nullptr);
    EXPECT_EQ(m_Takeover.statusBar, std::vector<bool>{false});
    EXPECT_EQ(m_Takeover.pauseStates, pausedOnly) << "finishing does not resume";
    EXPECT_TRUE(m_ViewControllerHooks.pauses.empty());

    ASSERT_NE(m_Takeover.dismissed, nullptr);
    // The resume arrives through the view controller hooks as Pause(false), not through
    // SetPlayerPause, which is why pauseStates still holds only the 2.
    m_Takeover.dismissed->ViewDidDisappear(true);
    EXPECT_EQ(m_ViewControllerHooks.pauses, std::vector<bool>{false}) << "the player resumes now";
}

TEST_F(MovieTest, LeavingFullScreenAlsoFinishesAndLaterNoticesAreNotHeard)
{
    auto context = Play(false);
    MoviePlayer other("file:///other.m4v");
    other.PostPlaybackDidFinish();  // another player's notice
    EXPECT_TRUE(MoviePlayerContext::IsPlaying());

    MoviePlayer* player = m_Takeover.player;
    player->PostDidExitFullscreen();
    EXPECT_FALSE(MoviePlayerContext::IsPlaying());
    // One entry, the bundle's default of true: leaving full screen takes the same finishing path
    // as the end of playback.
    EXPECT_EQ(m_Takeover.statusBar, std::vector<bool>{true});
}

TEST_F(MovieTest, WithCancelOnTouchTheFirstTouchEndingOnTheCoverEndsTheMovie)
{
    auto context = Play(true);
    CancelMovieView* cover = context->GetAuxView();
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->GetWindow(), &m_Takeover.window);
    EXPECT_EQ(cover->bounds, (ViewRect{0, 0, 320, 480}));
    EXPECT_TRUE(cover->clearBackground);
    EXPECT_EQ(cover->GetStartTimeSeconds(), 12.5f);

    cover->TouchesEnded();
    EXPECT_FALSE(MoviePlayerContext::IsPlaying());
    EXPECT_EQ(context->GetAuxView(), nullptr);
    EXPECT_NE(m_Takeover.dismissed, nullptr);
    EXPECT_TRUE(m_Takeover.statusBar.empty()) << "a stop leaves the status bar alone";
}

TEST_F(MovieTest, ACoverWithoutAWindowHasAnEmptyFrame)
{
    // Set before Play, so neither the request nor the turn that starts the movie finds a window.
    m_Takeover.hasWindow = false;
    auto context = Play(true);
    ASSERT_NE(context->GetAuxView(), nullptr);
    EXPECT_EQ(context->GetAuxView()->bounds, ViewRect{});
    EXPECT_EQ(context->GetAuxView()->GetWindow(), nullptr);
}

TEST_F(MovieTest, ResigningActiveStopsTheMovieAndRemovesTheCover)
{
    auto context = Play(true);
    ASSERT_NE(context->GetAuxView(), nullptr);
    // What the application controller calls when the application resigns.
    AppControllerViewHooks defaults;
    defaults.StopPlayingMovie();
    EXPECT_FALSE(MoviePlayerContext::IsPlaying());
    EXPECT_EQ(context->GetAuxView(), nullptr);
    EXPECT_NE(m_Takeover.dismissed, nullptr);
    defaults.StopPlayingMovie();  // no movie: nothing happens
}

TEST_F(MovieTest, AMovieStoppedBeforeItsTurnNeverStarts)
{
    auto context = PlayFullScreenMovie(kURL, MovieColor{}, 0, 0, true);
    // The request has already paused the engine, but no player exists yet. The turn that follows
    // must not create one, even though the start had been scheduled.
    StopCurrentMovie();
    m_Loop.RunTurn();
    EXPECT_EQ(m_Takeover.player, nullptr);
    EXPECT_EQ(m_Takeover.presented, nullptr);
    EXPECT_FALSE(MoviePlayerContext::IsPlaying());
}

TEST_F(MovieTest, AMovieThePlatformCannotOpenResumesThePlayerWithAnError)
{
    m_Takeover.canPlay = false;
    LogCapture log;
    auto context = Play(true);
    EXPECT_FALSE(MoviePlayerContext::IsPlaying());
    EXPECT_EQ(MoviePlayerContext::CurrentPlayingContext(), nullptr);
    EXPECT_EQ(m_Takeover.presented, nullptr);
    EXPECT_EQ(context->GetAuxView(), nullptr);
    // The 2 comes from the request and the 0 from the failure. No controller was presented, so
    // none can disappear later and resume the engine.
    EXPECT_EQ(m_Takeover.pauseStates, (std::vector<int>{2, 0}));
    EXPECT_EQ(log.Count("Movie 'file:///bundle/Data/Raw/intro.m4v' cannot be played on this device"), 1);
}

TEST_F(MovieTest, TheHostHasNoMoviePlayer)
{
    // With no hooks installed, GetScreenTakeoverHooks falls back to the host's own. The view
    // controller hooks stay in place and still record.
    InstallScreenTakeoverHooks(nullptr);
    ScreenTakeoverHooks& host = GetScreenTakeoverHooks();
    EXPECT_EQ(host.CreateMoviePlayer(kURL), nullptr);
    // Its dismissal is immediate: the controller disappears as it goes.
    host.DismissMovieController(std::make_unique<VornaVideoViewController>());
    EXPECT_EQ(m_ViewControllerHooks.pauses, std::vector<bool>{false});
}

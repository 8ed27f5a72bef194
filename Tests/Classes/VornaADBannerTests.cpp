/*
 * Checks how ad banners and full-screen ads are placed, how they pause the engine and which events
 * they raise, by scripting the platform's ad objects. Pauses reach a recorder at once, whereas ad
 * events wait as flags until DispatchApplicationEvents runs, which the tests call as if a frame
 * had passed. Both recorders are installed globally before each test and removed after it. Local
 * ads and banners are destroyed when the test body ends, so they never outlive the recorders.
 */
#include "Classes/Vorna/VornaADBanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/ScreenTakeover.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Classes/Vorna/VornaInterstitialAd.h"
#include "Classes/VornaAppController/AppControllerHooks.h"
#include "Classes/VornaAppController/ViewControllers.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Runtime/Platform/InputEntryPoints.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// Records the engine's pauses instead of pausing it.
class RecordingTakeover : public ScreenTakeoverHooks
{
public:
    void PauseEngine(bool pause) override { pauses.push_back(pause); }
    // True for a pause, false for a resume, in order of arrival, so that a missing or doubled call
    // shows up as well as a wrong one.
    std::vector<bool> pauses;
};

/// Records the managed calls the frame's event dispatch makes.
class RecordingEvents : public ApplicationEventReceiver
{
public:
    void FireDisplaysUpdated() override { calls.push_back("displays"); }
    void FireBannerWasClicked() override { calls.push_back("clicked"); }
    void FireBannerWasLoaded() override { calls.push_back("banner-loaded"); }
    void FireInterstitialWasLoaded() override { calls.push_back("interstitial-loaded"); }
    std::vector<std::string> calls;
};

class AdTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InstallScreenTakeoverHooks(&m_Takeover);
        InstallApplicationEventReceiver(&m_Events);
        DispatchApplicationEvents();  // drop flags earlier tests left raised
        // Removes what the dispatch above has just recorded, so a test begins with an empty list.
        m_Events.calls.clear();
    }
    void TearDown() override
    {
        // The installed pointers refer to members of this fixture and must be withdrawn before it
        // is destroyed.
        InstallApplicationEventReceiver(nullptr);
        InstallScreenTakeoverHooks(nullptr);
    }

    /// The managed calls of the next frame.
    std::vector<std::string> NextFrameEvents()
    {
        // Cleared first, so the result holds only what was raised since the previous dispatch.
        // Calling this also uses up those events, and a second call without new ones returns an
        // empty list.
        m_Events.calls.clear();
        DispatchApplicationEvents();
        return m_Events.calls;
    }

    RecordingTakeover m_Takeover;
    RecordingEvents m_Events;
    // A landscape phone's main view, in points.
    ShellView m_Parent{ViewRect{0.0f, 0.0f, 480.0f, 320.0f}};
};

// Replaces the orientation hook of the banner with one that notes its argument, which makes the
// otherwise internal call visible.
class OrientationRecordingBanner : public VornaADBanner
{
public:
    using VornaADBanner::VornaADBanner;
    std::vector<int> orientations;

protected:
    void OrientBannerImpl(int interfaceOrientation) override { orientations.push_back(interfaceOrientation); }
};

// Only the text reaches the console; the expected output contains neither the domain nor the code.
const ServiceError kNoInventory{"ADErrorDomain", 3, "Ad inventory unavailable"};
}  // namespace

// The rectangle's numbers combine a vertical part in the low two bits with a horizontal part above
// them: 5 is 1 + 4, bottom and right, and 10 is 2 + 8, centred both ways. In the 480 by 320 parent
// a 300 by 250 rectangle at the bottom right has its centre at (480 - 150, 320 - 125) = (330,
// 195). Hidden ads wait a full height below the edge, at 320 + 50 = 370 or 320 + 250 = 570.
TEST_F(AdTest, LayoutTable)
{
    struct Case
    {
        const char* name;
        AdType type;
        int layout;
        bool show;
        ViewPoint expected;
    } const cases[] = {
        {"banner 6: vertical masked to top, always centred", AdType::Banner, 6, true, {240, 25}},
        {"banner 1: bottom", AdType::Banner, 1, true, {240, 295}},
        {"banner 4: right is ignored", AdType::Banner, 4, true, {240, 25}},
        {"rectangle 5: bottom right", AdType::MediumRectangle, 5, true, {330, 195}},
        {"rectangle 0: top left", AdType::MediumRectangle, 0, true, {150, 125}},
        {"rectangle 10: centre", AdType::MediumRectangle, 10, true, {240, 160}},
        {"rectangle 15: the user's centre", AdType::MediumRectangle, 15, true, {100, 200}},
        {"banner -1: manual, centred", AdType::Banner, kADBannerManualLayout, true, {240, 200}},
        {"rectangle -1: manual", AdType::MediumRectangle, kADBannerManualLayout, true, {100, 200}},
        {"hidden banner waits below", AdType::Banner, 6, false, {240, 370}},
        {"hidden rectangle waits below", AdType::MediumRectangle, 5, false, {330, 570}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VornaADBanner banner(m_Parent, c.layout, c.type);
        EXPECT_FALSE(banner.IsAdVisible()) << "a banner starts hidden";
        // Given in every case, so the rows that expect another centre also prove that the user's
        // point is ignored unless the layout asks for it. A manual banner takes only its y.
        banner.PositionForUserLayout(ViewPoint{100, 200});
        banner.ShowBanner(c.show);
        EXPECT_EQ(banner.GetView().center, c.expected);
        EXPECT_EQ(banner.IsAdVisible(), c.show);
        // Not showing means being moved out of sight; the hidden flag stays clear here and is used
        // for rotations.
        EXPECT_FALSE(banner.GetView().hidden);
        EXPECT_EQ(banner.GetView().GetSuperview(), &m_Parent);
    }
    EXPECT_TRUE(m_Parent.GetSubviews().empty()) << "each banner left its parent";
}

// Without a type the ad is a banner as wide as its parent and 50 high. A new layout moves a shown
// banner at once, and the waiting place below the edge is the same for top and bottom layouts.
TEST_F(AdTest, BannerSizeAndMoves)
{
    VornaADBanner banner(m_Parent, 0);
    EXPECT_EQ(banner.GetView().bounds, (ViewRect{0, 0, 480, 50}));
    EXPECT_EQ(banner.GetView().center, (ViewPoint{240, 370})) << "created below the bottom edge";
    banner.ShowBanner(true);
    EXPECT_EQ(banner.GetView().center, (ViewPoint{240, 25}));
    banner.LayoutBanner(1);
    EXPECT_EQ(banner.GetView().center, (ViewPoint{240, 295}));
    banner.ShowBanner(false);
    EXPECT_EQ(banner.GetView().center, (ViewPoint{240, 370}));
}

TEST_F(AdTest, ATapThatLeavesTheApplicationDoesNotPauseOthersPauseAndResume)
{
    VornaADBanner banner(m_Parent, 0);
    AdBannerView& ad = banner.GetView().ad;
    ad.ScriptAdLoaded();
    // Reading the events here also uses up the load event, so the checks below see only clicks.
    EXPECT_EQ(NextFrameEvents(), std::vector<std::string>{"banner-loaded"});

    ASSERT_TRUE(ad.ScriptTap(true));
    EXPECT_TRUE(m_Takeover.pauses.empty()) << "leaving the application pauses by resigning active";
    ad.ScriptActionFinished();
    // The resume is sent although no pause came before it, so whoever receives these calls must
    // accept an unmatched resume.
    EXPECT_EQ(m_Takeover.pauses, std::vector<bool>{false});
    EXPECT_EQ(NextFrameEvents(), std::vector<std::string>{"clicked"});

    m_Takeover.pauses.clear();
    ASSERT_TRUE(ad.ScriptTap(false));
    EXPECT_EQ(m_Takeover.pauses, std::vector<bool>{true});
    EXPECT_TRUE(NextFrameEvents().empty()) << "the click counts when the ad is closed";
    ad.ScriptActionFinished();
    EXPECT_EQ(m_Takeover.pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(NextFrameEvents(), std::vector<std::string>{"clicked"});
}

// A load failure acts like hiding the banner: it moves from its shown place to 570, below the
// edge. The managed side gets no event for it.
TEST_F(AdTest, AFailedBannerPrintsItsErrorAndHides)
{
    VornaADBanner banner(m_Parent, 5, AdType::MediumRectangle);
    banner.ShowBanner(true);
    EXPECT_EQ(banner.GetView().center, (ViewPoint{330, 195}));
    LogCapture log;
    banner.GetView().ad.ScriptLoadFailed(kNoInventory);
    EXPECT_EQ(log.ConsoleText(), "ADBannerView error: Ad inventory unavailable\n");
    EXPECT_FALSE(banner.IsAdVisible());
    EXPECT_EQ(banner.GetView().center, (ViewPoint{330, 570}));
    EXPECT_TRUE(NextFrameEvents().empty());
}

TEST_F(AdTest, RotationsHideTheBannerWhileTheParentTurns)
{
    // Counted before the banner exists and compared after the block has destroyed it, so an
    // observer left registered would show as a difference.
    const size_t observers = HostDefaultNotificationCenter().ObserverCount();
    {
        OrientationRecordingBanner banner(m_Parent, 0);
        banner.ShowBanner(true);
        VornaDefaultViewController controller;
        // Set before the notifications are posted; it is the value the orientation hook is
        // expected to receive once the rotation is done.
        controller.SetInterfaceOrientation(kInterfaceOrientationLandscapeLeft);

        HostDefaultNotificationCenter().Post(kViewWillRotateNotification, &controller);
        EXPECT_TRUE(banner.GetView().hidden);
        HostDefaultNotificationCenter().Post(kViewDidRotateNotification, &controller);
        EXPECT_FALSE(banner.GetView().hidden);
        EXPECT_EQ(banner.orientations, std::vector<int>{kInterfaceOrientationLandscapeLeft});

        // The end of a rotation may uncover only a banner that is showing, so the flag set when
        // the turn began has to remain here.
        banner.ShowBanner(false);
        HostDefaultNotificationCenter().Post(kViewWillRotateNotification, &controller);
        HostDefaultNotificationCenter().Post(kViewDidRotateNotification, &controller);
        EXPECT_TRUE(banner.GetView().hidden) << "a banner not showing stays hidden";
    }
    EXPECT_EQ(HostDefaultNotificationCenter().ObserverCount(), observers) << "a banner stops observing when it goes";
}

TEST_F(AdTest, EveryBannerIsMeasuredInTheMainViewUntilItGoes)
{
    // Static, so that the lambda below can return its address without capturing anything.
    static PlatformView s_MainView{Vector2f(0.0f, 0.0f), Vector2f(480.0f, 320.0f)};
    ShellInputHooks hooks;
    hooks.getMainView = [] { return static_cast<const PlatformView*>(&s_MainView); };
    SetShellInputHooks(&hooks);
    // Input starts after the hooks are in place, and the end of the test undoes both in the
    // opposite order.
    InitInput();

    // A touch at (10, 10) on the banner: in the main view it lies at the
    // banner's corner plus (10, 10).
    const auto touchOn = [](const PlatformView& view, uint64_t id) {
        PlatformTouch touch;
        touch.id = id;
        touch.view = &view;
        touch.location = Vector2f(10.0f, 10.0f);
        touch.previousLocation = touch.location;
        touch.phase = kTouchBegan;
        VornaTouchesBegan({&touch, 1}, {&touch, 1});
        UpdateTouches();
        Touch out;
        // An EXPECT because ASSERT works only in functions returning void, and this lambda returns
        // a position.
        EXPECT_TRUE(GetTouch(0, out));
        // Ends the touch before returning. Otherwise it would still be active on the next call and
        // index 0 might not be the new touch. The position was already copied into out.
        PlatformTouch end = touch;
        end.phase = kTouchEnded;
        VornaTouchesEnded({&end, 1}, {&end, 1});
        UpdateTouches();
        return out.rawPosition;
    };

    PlatformView copy;
    for (const AdType type : {AdType::Banner, AdType::MediumRectangle})
    {
        VornaADBanner banner(m_Parent, 5, type);
        banner.ShowBanner(true);
        const PlatformView& view = banner.GetTouchView();
        EXPECT_EQ(view.size, Vector2f(banner.GetView().bounds.width, banner.GetView().bounds.height));
        const Vector2f expected = view.origin + Vector2f(10.0f, 10.0f);
        EXPECT_EQ(touchOn(view, 1), expected);
        // Has the same origin and size as the banner's view but another address. The last check
        // thus shows that views are recognised by identity and not by their contents.
        copy = view;
    }
    // The same place, on a view no registry holds, is measured in itself.
    EXPECT_EQ(touchOn(copy, 2), Vector2f(10.0f, 10.0f));

    ShutdownInput();
    SetShellInputHooks(nullptr);
}

// The replacement comes even though the second constructor argument, which asks for a reload after
// use, is false: failing to load is handled apart from having been shown.
TEST_F(AdTest, AFailedInterstitialIsReplacedAtOnce)
{
    VornaInterstitialAd interstitial(nullptr, false);
    AdInterstitial* first = interstitial.GetView();
    ASSERT_NE(first, nullptr);
    LogCapture log;
    first->ScriptLoadFailed(kNoInventory);
    EXPECT_EQ(log.ConsoleText(), "ADInterstitialAd error: Ad inventory unavailable\n");
    AdInterstitial* fresh = interstitial.GetView();
    // The failed ad is still read below, so replacing it must not destroy it before its failure
    // callback has returned.
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(first->GetDelegate(), nullptr) << "the failed ad no longer reports";
    EXPECT_NE(fresh->GetDelegate(), nullptr);

    // Shows that the replacement is connected like the first ad: its load raises the event, and
    // loading alone pauses nothing.
    fresh->ScriptAdLoaded();
    EXPECT_EQ(NextFrameEvents(), std::vector<std::string>{"interstitial-loaded"});
    EXPECT_TRUE(m_Takeover.pauses.empty());
}

// Showing pauses and closing resumes in both modes. They differ only in what follows: with
// reloading a new ad takes the place of the old one, without it there is no ad left.
TEST_F(AdTest, AShownInterstitialPausesUntilItIsOverThenReloadsOrUnloads)
{
    DefaultAppViewController controller;
    for (const bool autoReload : {true, false})
    {
        SCOPED_TRACE(autoReload);
        m_Takeover.pauses.clear();
        VornaInterstitialAd interstitial(&controller, autoReload);
        AdInterstitial* ad = interstitial.GetView();
        ad->ScriptAdLoaded();
        interstitial.Show();
        EXPECT_TRUE(ad->IsPresented());
        EXPECT_EQ(m_Takeover.pauses, std::vector<bool>{true});
        ad->ScriptActionFinished();
        EXPECT_EQ(m_Takeover.pauses, (std::vector<bool>{true, false}));
        if (autoReload)
        {
            ASSERT_NE(interstitial.GetView(), nullptr);
            EXPECT_NE(interstitial.GetView(), ad);
            // The new ad has yet to load, so it can't be presented straight after the old one
            // closes.
            EXPECT_FALSE(interstitial.GetView()->IsLoaded());
        }
        else
        {
            EXPECT_EQ(interstitial.GetView(), nullptr);
            interstitial.Show();  // nothing to show: the pause ends at once
            EXPECT_EQ(m_Takeover.pauses, (std::vector<bool>{true, false, true, false}));
        }
    }

    // An ad that expires unshown resumes (as the platform asks) and is let go.
    m_Takeover.pauses.clear();
    VornaInterstitialAd expiring(&controller, false);
    expiring.GetView()->ScriptAdLoaded();
    expiring.GetView()->ScriptUnloaded();
    EXPECT_EQ(expiring.GetView(), nullptr);
    // Just the resume is recorded, since the ad was never shown and nothing had been paused.
    EXPECT_EQ(m_Takeover.pauses, std::vector<bool>{false});
}

// Show pauses before it knows whether the ad can be presented, so when it can't, it has to send
// the matching resume itself. No ad will ever close to do so, and the engine would stay paused.
TEST_F(AdTest, ShowingAnInterstitialThatHasNotLoadedDoesNotLeaveTheEnginePaused)
{
    DefaultAppViewController controller;
    VornaInterstitialAd interstitial(&controller, true);
    interstitial.Show();
    EXPECT_FALSE(interstitial.GetView()->IsPresented());
    EXPECT_EQ(m_Takeover.pauses, (std::vector<bool>{true, false}));
}

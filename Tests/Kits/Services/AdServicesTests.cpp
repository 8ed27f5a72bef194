/*
 * Plays scripted ad events into a banner and an interstitial and checks the two places where they
 * surface: the delegate callbacks and the log lines. The Script methods take the place of the ad
 * network, since nothing loads without them. The recording delegates turn callbacks into strings,
 * so one comparison covers both which events came and in what order. The log sink is shared by all
 * ad objects, so the fixture installs it before a test and removes it afterwards.
 */
#include "Kits/Services/AdServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kits/Services/ServicesMessages.h"

namespace
{
// Each question or notice is recorded as it arrives, before the answer is given, so a tap that
// allowActions turns down still leaves a "should-begin" entry.
struct RecordingBannerDelegate : AdBannerViewDelegate
{
    bool BannerViewActionShouldBegin(AdBannerView&, bool willLeave) override
    {
        events.push_back(willLeave ? "should-begin leave" : "should-begin stay");
        return allowActions;
    }
    void BannerViewActionDidFinish(AdBannerView&) override { events.push_back("did-finish"); }
    void BannerViewDidLoadAd(AdBannerView&) override { events.push_back("loaded"); }
    void BannerViewDidFailToReceiveAd(AdBannerView&, const ServiceError& error) override
    {
        // A missing description is recorded as "-", which keeps it apart from an empty one.
        events.push_back("failed " + error.localizedDescription.value_or("-"));
    }
    bool allowActions = true;
    std::vector<std::string> events;
};

struct RecordingInterstitialDelegate : AdInterstitialDelegate
{
    void InterstitialAdDidLoad(AdInterstitial&) override { events.push_back("loaded"); }
    void InterstitialAdDidFail(AdInterstitial&, const ServiceError& error) override
    {
        events.push_back("failed " + error.localizedDescription.value_or("-"));
    }
    void InterstitialAdDidUnload(AdInterstitial&) override { events.push_back("unloaded"); }
    void InterstitialAdActionDidFinish(AdInterstitial&) override { events.push_back("did-finish"); }
    std::vector<std::string> events;
};

class AdServicesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetAdServicesLogSink([this](const std::string& line) { m_Lines.push_back(line); });
    }
    // The sink captures this fixture and is not owned by it. Left in place, it would write to a
    // destroyed m_Lines on the next ad message.
    void TearDown() override { SetAdServicesLogSink(nullptr); }

    std::vector<std::string> m_Lines;
};
}  // namespace

TEST_F(AdServicesTest, NothingLoadsWithoutTheNetworkAndAnUnloadedInterstitialShowsNothing)
{
    AdBannerView banner;
    RecordingBannerDelegate bannerDelegate;
    banner.SetDelegate(&bannerDelegate);
    AdInterstitial interstitial;
    RecordingInterstitialDelegate interstitialDelegate;
    interstitial.SetDelegate(&interstitialDelegate);

    EXPECT_FALSE(banner.IsBannerLoaded());
    EXPECT_FALSE(banner.ScriptTap(false)) << "an empty banner has nothing to tap";
    EXPECT_FALSE(interstitial.IsLoaded());
    // The address of a local int stands in for the view controller; the tests only need it to be
    // non-null.
    int presenter = 0;
    EXPECT_FALSE(interstitial.PresentFromViewController(&presenter));
    EXPECT_FALSE(interstitial.IsPresented());
    interstitial.ScriptActionFinished();  // nothing presented: nothing to finish

    EXPECT_TRUE(bannerDelegate.events.empty());
    EXPECT_TRUE(interstitialDelegate.events.empty());
    // The single line comes from the refused presentation. The refused tap and the finish without
    // a presentation are silent.
    ASSERT_EQ(m_Lines.size(), 1u);
    EXPECT_EQ(m_Lines[0], "Interstitial ad not shown: no ad has loaded on this device");
}

TEST_F(AdServicesTest, ScriptedBannerDeliversLoadTapFinishAndFailureToItsDelegate)
{
    AdBannerView banner;
    RecordingBannerDelegate delegate;
    banner.SetDelegate(&delegate);

    banner.ScriptAdLoaded();
    EXPECT_TRUE(banner.IsBannerLoaded());
    delegate.allowActions = false;
    // The refusal must also leave no action behind, or the tap allowed below would be rejected as
    // a second one.
    EXPECT_FALSE(banner.ScriptTap(true)) << "the delegate cancelled it";
    EXPECT_FALSE(banner.IsActionInProgress());
    delegate.allowActions = true;
    EXPECT_TRUE(banner.ScriptTap(false));
    // The delegate is not even asked this time: the expected list holds two "should-begin" entries
    // for three taps.
    EXPECT_FALSE(banner.ScriptTap(false)) << "one action at a time";
    banner.ScriptActionFinished();
    banner.ScriptActionFinished();  // already over
    banner.ScriptLoadFailed(ServiceError{"ADErrorDomain", 1, "no inventory"});
    EXPECT_FALSE(banner.IsBannerLoaded());

    const std::vector<std::string> expected = {"loaded", "should-begin leave", "should-begin stay", "did-finish",
                                               "failed no inventory"};
    EXPECT_EQ(delegate.events, expected);
    // Only loading and failing are logged; taps and finished actions reach the delegate alone.
    const std::vector<std::string> lines = {"Ad banner loaded (scripted)",
                                            "Ad banner failed to load (scripted): no inventory"};
    EXPECT_EQ(m_Lines, lines);
}

TEST_F(AdServicesTest, ScriptedInterstitialIsShownOnceAfterItLoads)
{
    AdInterstitial ad;
    RecordingInterstitialDelegate delegate;
    ad.SetDelegate(&delegate);
    int presenter = 0;

    ad.ScriptAdLoaded();
    // The refused call does not use up the ad, so the next one, with a controller, succeeds.
    EXPECT_FALSE(ad.PresentFromViewController(nullptr)) << "no controller to show it from";
    ASSERT_TRUE(ad.PresentFromViewController(&presenter));
    ad.ScriptActionFinished();
    EXPECT_FALSE(ad.IsLoaded()) << "an interstitial is shown once";
    EXPECT_FALSE(ad.PresentFromViewController(&presenter));
    // Without a description the delegate sees nullopt, recorded as "-", while the log line ends in
    // empty text after the colon.
    ad.ScriptLoadFailed(ServiceError{"ADErrorDomain", 3, std::nullopt});
    ad.ScriptUnloaded();

    const std::vector<std::string> expected = {"loaded", "did-finish", "failed -", "unloaded"};
    EXPECT_EQ(delegate.events, expected);
    // ScriptUnloaded ran after the failure, yet the failure is still the last line: unloading is
    // reported to the delegate but not logged.
    EXPECT_EQ(m_Lines.back(), "Interstitial ad failed to load (scripted): ");
}

TEST(AdBannerViewSize, BannerSpansItsParentAndTheRectangleKeepsItsSize)
{
    // A banner takes the parent's width and a fixed height of 50, so 480 x 320 gives 480 x 50; a
    // parent of zero width falls back to 320. The rectangle ignores its parent, even one of 100 x
    // 100 that is smaller than itself.
    struct Case
    {
        AdType type;
        AdSize parent;
        AdSize expected;
    } const cases[] = {
        {AdType::Banner, {480.0f, 320.0f}, {480.0f, 50.0f}},
        {AdType::Banner, {0.0f, 0.0f}, {320.0f, 50.0f}},
        {AdType::MediumRectangle, {480.0f, 320.0f}, {300.0f, 250.0f}},
        {AdType::MediumRectangle, {100.0f, 100.0f}, {300.0f, 250.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.type) << " in " << c.parent.width << "x" << c.parent.height);
        EXPECT_EQ(AdBannerView(c.type).SizeThatFits(c.parent), c.expected);
    }
}

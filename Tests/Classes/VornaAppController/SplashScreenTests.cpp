/*
 * Checks the launch screen from the bundle's settings to the view in the window. The orientation
 * list becomes a set of flags; the flags, the device and the current orientation choose an image
 * name; and the controller creates a splash view with that image, turned and sized to match. The
 * splash, its controller and the activity indicator each have at most one current instance,
 * reached through Instance(), and the show and hide functions replace or clear it. Orientations
 * are plain numbers here: 1 is portrait, 2 upside down, 3 and 4 are the landscapes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Vorna/DisplayManager.h"
#include "Classes/VornaAppController/ActivityIndicator.h"
#include "Classes/VornaAppController/BundleInfo.h"
#include "Classes/VornaAppController/SplashScreen.h"
#include "Classes/VornaAppController/ViewControllers.h"
#include "Kits/Host/HostValue.h"
#include "Tests/Classes/VornaAppController/LaunchViewTestSupport.h"

namespace
{
constexpr const char kAllFour[] =
    R"({"UISupportedInterfaceOrientations": ["UIInterfaceOrientationPortrait",
    "UIInterfaceOrientationPortraitUpsideDown", "UIInterfaceOrientationLandscapeRight",
    "UIInterfaceOrientationLandscapeLeft"]})";
constexpr const char kLandscapeOnly[] =
    R"({"UISupportedInterfaceOrientations": ["UIInterfaceOrientationLandscapeRight",
    "UIInterfaceOrientationLandscapeLeft"]})";
constexpr const char kPortraitOnly[] = R"({"UISupportedInterfaceOrientations": ["UIInterfaceOrientationPortrait"]})";

// Each test gets a new bundle and window. Building and destroying the bundle also resets the
// splash, the indicator, the flags and the host, so tests may leave a splash showing.
class SplashScreenTest : public testing::Test
{
protected:
    ScratchBundle m_Bundle;
    DisplayWindow m_Window;
};

TEST_F(SplashScreenTest, TheBundleListSetsTheFlags)
{
    struct Case
    {
        const char* info;
        SplashOrientationFlags flags;  // portrait, upside down, landscape right, landscape left, autorotate
    };
    // Autorotate follows the length of the list, not the number of usable names: one landscape
    // name plus the number 3 turns it on, and so does portrait listed twice, while a single entry
    // leaves it off. Names must match in case, and a bare string in place of a list counts as no
    // list.
    const Case cases[] = {
        {"{}", {}},
        {kAllFour, {true, true, true, true, true}},
        {kLandscapeOnly, {false, false, true, true, true}},
        {kPortraitOnly, {true, false, false, false, false}},
        {R"({"UISupportedInterfaceOrientations": ["UIInterfaceOrientationLandscapeLeft", 3]})",
         {false, false, false, true, true}},
        {R"({"UISupportedInterfaceOrientations": ["UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortrait"]})",
         {true, false, false, false, true}},
        {R"({"UISupportedInterfaceOrientations": "UIInterfaceOrientationPortrait"})", {}},
        {R"({"UISupportedInterfaceOrientations": ["uiinterfaceorientationportrait"]})", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.info);
        m_Bundle.WriteInfo(c.info);
        const SplashOrientationFlags flags = ReadSplashOrientationFlags(GetMainBundleInfo());
        EXPECT_EQ(flags.portrait, c.flags.portrait);
        EXPECT_EQ(flags.portraitUpsideDown, c.flags.portraitUpsideDown);
        EXPECT_EQ(flags.landscapeRight, c.flags.landscapeRight);
        EXPECT_EQ(flags.landscapeLeft, c.flags.landscapeLeft);
        EXPECT_EQ(flags.autorotate, c.flags.autorotate);
    }
}

TEST_F(SplashScreenTest, TheImageNameFollowsTheDeviceAndOrientation)
{
    struct Case
    {
        const char* name;
        bool pad;
        float width, height, scale;
        const char* info;
        int orientation;
        const char* image;
    };
    // A phone's name depends on its screen only: 568 counts as tall when it is the height, and any
    // scale above 1 takes the @2x image. A pad's name depends on the orientation, corrected by the
    // flags. A landscape-only pad that reports 1 still gets the landscape image, and a
    // portrait-only pad that reports 3 gets the portrait one. With no orientation allowed, code 1
    // ends at landscape.
    const Case cases[] = {
        {"tall phone at 2", false, 320, 568, 2, kAllFour, 1, "Default-568h@2x.png"},
        {"tall phone in landscape", false, 320, 568, 2, kAllFour, 3, "Default-568h@2x.png"},
        {"phone at 2", false, 320, 480, 2, kAllFour, 1, "Default@2x.png"},
        {"phone at 1", false, 320, 480, 1, kAllFour, 1, "Default.png"},
        {"568 wide is not tall", false, 568, 320, 2, kAllFour, 1, "Default@2x.png"},
        {"pad in landscape at 2", true, 768, 1024, 2, kAllFour, 3, "Default-Landscape@2x.png"},
        {"pad in landscape right at 1", true, 768, 1024, 1, kAllFour, 4, "Default-Landscape.png"},
        {"pad in portrait", true, 768, 1024, 2, kAllFour, 1, "Default-Portrait@2x.png"},
        {"pad upside down", true, 768, 1024, 2, kAllFour, 2, "Default-Portrait@2x.png"},
        {"landscape-only pad reporting portrait", true, 768, 1024, 2, kLandscapeOnly, 1, "Default-Landscape@2x.png"},
        {"portrait-only pad in landscape", true, 768, 1024, 2, kPortraitOnly, 3, "Default-Portrait@2x.png"},
        {"pad of an unknown code", true, 768, 1024, 2, kAllFour, 0, "Default-Portrait@2x.png"},
        {"pad allowing nothing", true, 768, 1024, 2, "{}", 1, "Default-Landscape@2x.png"},
        {"scale just above 1", false, 320, 480, 1.5f, kAllFour, 1, "Default@2x.png"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetHostDevice(c.pad, c.width, c.height, c.scale);
        m_Bundle.WriteInfo(c.info);
        // SplashImageName takes only the orientation and relies on the flags set here, so they
        // must be set again after each change of settings.
        SetSplashOrientationFlags(ReadSplashOrientationFlags(GetMainBundleInfo()));
        EXPECT_EQ(SplashImageName(c.orientation), c.image);
    }
}

TEST_F(SplashScreenTest, ShowingPutsTheLaunchImageInTheWindow)
{
    struct Case
    {
        const char* name;
        bool pad;
        int interfaceOrientation;  // the controller's, before create:
        const char* image;
        ViewRect bounds;
        float radians;
    };
    // Only the pad turns. For orientation 3 its 320 by 480 screen becomes bounds of 480 by 320
    // with a quarter turn, pi / 2 or about 1.5708 radians.
    const Case cases[] = {
        {"phone", false, 1, "Default@2x.png", {0, 0, 320, 480}, 0.0f},
        // Phone launch images are portrait whatever the interface does.
        {"phone in landscape", false, 3, "Default@2x.png", {0, 0, 320, 480}, 0.0f},
        {"pad in landscape", true, 3, "Default-Landscape@2x.png", {0, 0, 480, 320}, 1.5707964f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetHostDevice(c.pad, 320, 480, 2);
        m_Bundle.WriteInfo(kAllFour);
        // Written before Create, which looks the image up. The returned path is what the splash
        // must report.
        const std::string image = m_Bundle.WriteFile(c.image);

        SplashScreenController controller;
        // Create builds the view for the orientation the controller already has, so this has to
        // come first.
        controller.SetInterfaceOrientation(c.interfaceOrientation);
        controller.Create(&m_Window);
        SplashScreen* splash = controller.GetSplashView();
        ASSERT_NE(splash, nullptr);
        EXPECT_EQ(SplashScreen::Instance(), splash);
        EXPECT_EQ(splash->GetWindow(), &m_Window);
        EXPECT_EQ(controller.GetWindow(), &m_Window);
        EXPECT_TRUE(controller.wantsFullScreenLayout);
        EXPECT_EQ(splash->GetImageName(), c.image);
        EXPECT_EQ(splash->GetImagePath(), image);
        // The orientation is recorded even on a phone, where it changes neither the image nor the
        // bounds.
        EXPECT_EQ(splash->GetImageOrientation(), c.interfaceOrientation);
        EXPECT_EQ(splash->bounds, c.bounds);
        EXPECT_EQ(splash->transform.rotationRadians, c.radians);
        EXPECT_EQ(splash->contentScaleFactor, 2.0f);
        // Only a pad's splash resizes with its surroundings; a phone's keeps its portrait size.
        EXPECT_EQ(splash->flexibleSize, c.pad);
        EXPECT_EQ(splash->autoresizesSubviews, c.pad);
    }
    // The controller lives inside the loop body and takes its splash with it at the end of each
    // pass.
    EXPECT_EQ(SplashScreen::Instance(), nullptr);  // each went with its controller
}

// A missing image is not replaced by one of another scale. The splash is still created and keeps
// the name it looked for, but it has no image.
TEST_F(SplashScreenTest, ABundleWithoutTheImageShowsNone)
{
    m_Bundle.WriteInfo(kPortraitOnly);
    m_Bundle.WriteFile("Default.png");  // the wrong scale
    VornaShowSplashScreen(&m_Window);
    SplashScreen* splash = SplashScreen::Instance();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->GetImageName(), "Default@2x.png");
    EXPECT_FALSE(splash->HasImage());
    EXPECT_EQ(splash->GetImageOrientation(), 1);
}

TEST_F(SplashScreenTest, TheSplashControllerRotatesAsTheBundleAllows)
{
    SetHostDevice(false, 320, 480, 2);
    m_Bundle.WriteInfo(
        R"({"UISupportedInterfaceOrientations": ["UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"],
            "UIStatusBarHidden": false, "UIStatusBarStyle": "UIStatusBarStyleBlackTranslucent"})");
    VornaShowSplashScreen(&m_Window);
    SplashScreenController* controller = SplashScreenController::Instance();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetSplashView(), SplashScreen::Instance());

    EXPECT_TRUE(controller->ShouldAutorotate());
    // Each allowed orientation sets the bit of its own number: portrait is 1 << 1, or 2, and
    // landscape left is 1 << 4, or 16.
    EXPECT_EQ(controller->SupportedInterfaceOrientations(), 2 | 16);
    EXPECT_FALSE(controller->PrefersStatusBarHidden());
    EXPECT_EQ(controller->PreferredStatusBarStyle(), 1);
    // Before 6.0 the platform asks per orientation.
    const bool expected[] = {false, true, false, false, true, false};
    for (int orientation = 0; orientation <= 5; ++orientation)
        EXPECT_EQ(SplashShouldAutorotateToOrientation(orientation), expected[orientation]) << orientation;

    // A phone's splash turns back to portrait after the system turned it.
    SplashScreen& splash = *controller->GetSplashView();
    // Landscape right is not in the list, so the controller declines the turn.
    EXPECT_FALSE(controller->RotateToInterfaceOrientation(3));
    // Stands in for the turn the system has already applied to the view. The rotation call must
    // undo it, which the zero angle and the 320 by 480 bounds confirm.
    splash.transform = TransformForOrientation(4);
    ASSERT_TRUE(controller->RotateToInterfaceOrientation(4));
    EXPECT_EQ(splash.transform.rotationRadians, 0.0f);
    EXPECT_EQ(splash.bounds, (ViewRect{0, 0, 320, 480}));
    EXPECT_EQ(splash.GetImageName(), "Default@2x.png");
}

// Unlike a phone, a pad has a separate image for each direction, so a turn has to look up the name
// and the path again. At scale 1 the names carry no @2x.
TEST_F(SplashScreenTest, APadSplashReloadsItsImageForTheNewOrientation)
{
    SetHostDevice(true, 768, 1024, 1);
    m_Bundle.WriteInfo(kAllFour);
    m_Bundle.WriteFile("Default-Portrait.png");
    const std::string landscape = m_Bundle.WriteFile("Default-Landscape.png");
    VornaShowSplashScreen(&m_Window);
    SplashScreenController& controller = *SplashScreenController::Instance();
    EXPECT_EQ(controller.GetSplashView()->GetImageName(), "Default-Portrait.png");
    ASSERT_TRUE(controller.RotateToInterfaceOrientation(4));
    EXPECT_EQ(controller.GetSplashView()->GetImageName(), "Default-Landscape.png");
    EXPECT_EQ(controller.GetSplashView()->GetImagePath(), landscape);
    EXPECT_EQ(controller.GetSplashView()->GetImageOrientation(), 4);
}

// Hiding must work with nothing shown, after two shows in a row, and twice running. One hide is
// enough after the two shows, because the second took the place of the first.
TEST_F(SplashScreenTest, HidingReleasesTheSplashAndItsController)
{
    m_Bundle.WriteInfo(kAllFour);
    VornaHideSplashScreen();  // nothing shown: nothing happens
    VornaShowSplashScreen(&m_Window);
    SplashScreen* first = SplashScreen::Instance();
    ASSERT_NE(first, nullptr);
    VornaShowSplashScreen(&m_Window);  // a second show replaces the first
    // The new splash might be given the address of the old one, so this checks that a splash
    // exists, not that its pointer differs from first.
    ASSERT_NE(SplashScreen::Instance(), nullptr);
    EXPECT_NE(SplashScreenController::Instance(), nullptr);

    VornaHideSplashScreen();
    EXPECT_EQ(SplashScreen::Instance(), nullptr);
    EXPECT_EQ(SplashScreenController::Instance(), nullptr);
    VornaHideSplashScreen();
}

TEST_F(SplashScreenTest, TheIndicatorSpinsCentredOnTheSplash)
{
    // The 320 by 568 screen puts the centre at 160, 284, and the scale of 3 must reach the
    // indicator.
    SetHostDevice(false, 320, 568, 3);
    m_Bundle.WriteInfo(kAllFour);
    VornaShowSplashScreen(&m_Window);
    SplashScreen& splash = *SplashScreen::Instance();

    // A negative style means no indicator, and so does a missing view to put it on. Neither call
    // may leave an instance behind.
    VornaShowActivityIndicator(&splash, -1);
    EXPECT_EQ(ActivityIndicator::Instance(), nullptr);
    VornaShowActivityIndicator(nullptr, 1);
    EXPECT_EQ(ActivityIndicator::Instance(), nullptr);

    VornaShowActivityIndicator(&splash, 0);
    ActivityIndicator* indicator = ActivityIndicator::Instance();
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->GetStyle(), 0);
    EXPECT_TRUE(indicator->IsAnimating());
    EXPECT_EQ(indicator->contentScaleFactor, 3.0f);
    EXPECT_EQ(indicator->GetSuperview(), &splash);
    EXPECT_EQ(splash.GetSubviews(), (std::vector<ShellView*>{indicator}));
    EXPECT_EQ(indicator->center, (ViewPoint{160, 284}));
    EXPECT_EQ(indicator->bounds, (ViewRect{0, 0, 37, 37}));

    // Unlike the splash, an indicator already showing is kept: the second call changes neither the
    // object nor its style.
    VornaShowActivityIndicator(&splash, 2);  // one exists: nothing
    EXPECT_EQ(ActivityIndicator::Instance(), indicator);
    EXPECT_EQ(indicator->GetStyle(), 0);

    // Laid out again after the splash turned, it centres on the new bounds.
    VornaOrientViewTransform(splash, 3);
    indicator->LayoutSubviews();
    EXPECT_EQ(indicator->center, (ViewPoint{284, 160}));

    VornaHideActivityIndicator();
    EXPECT_EQ(ActivityIndicator::Instance(), nullptr);
    // Hiding must also take the indicator out of the splash's list of subviews, or the splash
    // would keep a pointer to a view that is gone.
    EXPECT_TRUE(splash.GetSubviews().empty());
    VornaHideActivityIndicator();

    // Once the first is hidden, a new indicator can be shown with another style. Style 2 is 20
    // points square where style 0 was 37.
    VornaShowActivityIndicator(&splash, 2);
    ASSERT_NE(ActivityIndicator::Instance(), nullptr);
    EXPECT_EQ(ActivityIndicator::Instance()->bounds, (ViewRect{0, 0, 20, 20}));
    // The splash going first must leave the indicator safe to hide.
    VornaHideSplashScreen();
    // The indicator outlives the splash it sat on. Its link to the parent must be cleared by then,
    // because hiding it would otherwise reach for a destroyed view.
    EXPECT_EQ(ActivityIndicator::Instance()->GetSuperview(), nullptr);
    VornaHideActivityIndicator();
}
}  // namespace

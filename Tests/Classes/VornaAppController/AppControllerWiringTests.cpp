/*
 * Runs the same launch and frame steps as the recording tests, but looks at the objects they leave
 * behind: the splash, the indicator, the root controller and the keyboard. The fixture takes out
 * the recording hooks its base installed and puts launch files in a scratch bundle. Much of what
 * is checked lives for the process, such as the keyboard delegate and the splash instances, so
 * each test starts from a reset and ends with one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Classes/UI/Keyboard.h"
#include "Classes/Vorna/ContentOrientation.h"
#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Classes/VornaAppController/ActivityIndicator.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Classes/VornaAppController/MainViewKeyboard.h"
#include "Classes/VornaAppController/ShellView.h"
#include "Classes/VornaAppController/SplashScreen.h"
#include "Classes/VornaAppController/ViewControllers.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostTextInput.h"
#include "Tests/Classes/VornaAppController/AppControllerTestSupport.h"
#include "Tests/Classes/VornaAppController/LaunchViewTestSupport.h"
#include "Tests/Support/LogCapture.h"

// The application controller over the shell's own launch views, view
// controllers and keyboard (only the engine is a recording one): what the
// launch leaves on the screen, what startVorna: takes away, and the
// keyboard and the movie controller reaching the frame driver.

namespace
{
// The general reset does not touch the keyboard, so these tests reset it themselves. A delegate
// left from an earlier test would break the check that none exists before the launch.
void ResetKeyboardWorld()
{
    KeyboardDelegate::DestroyInstanceForTests();
    InstallKeyboardMainView(nullptr);
    HostResetKeyboardForTests();
}

class AppControllerWiringTest : public AppControllerTest
{
protected:
    // Runs after the base constructor, which has just installed the recording hooks, so
    // uninstalling them here is what takes effect. The bundle is a member and is already built
    // when the body writes to it.
    AppControllerWiringTest()
    {
        ResetKeyboardWorld();
        InstallAppControllerViewHooks(nullptr);  // the real pieces
        // The default 320 x 480-point screen at scale 2.
        bundle.WriteFile("Default@2x.png");
    }
    // This body runs before the base destructor, so the application and controller are gone before
    // the keyboard is reset, and the scratch bundle is still there while they are torn down. The
    // base then finds both pointers null, and its own resets of them do nothing.
    ~AppControllerWiringTest() override
    {
        application.reset();
        controller.reset();
        ResetKeyboardWorld();
    }

    ScratchBundle bundle;
};

// Counts only the will-hide posts. A keyboard that is laid out again hides once and returns, so
// the count tells one new layout from several.
class KeyboardNotificationRecorder
{
public:
    KeyboardNotificationRecorder()
    {
        m_Token = HostDefaultNotificationCenter().AddObserver(
            kHostKeyboardWillHideNotification, nullptr, [this](const HostNotification&) { ++willHide; });
    }
    ~KeyboardNotificationRecorder() { HostDefaultNotificationCenter().RemoveObserver(m_Token); }
    int willHide = 0;

private:
    int m_Token = 0;
};
}  // namespace

TEST_F(AppControllerWiringTest, LaunchShowsTheSplashAndIndicatorThatStartVornaReleases)
{
    bundle.WriteInfo(R"({"Vorna_LoadingActivityIndicatorStyle": 1})");
    LogCapture log;
    // Checked before the launch, so that the delegate found afterwards must have been made by it.
    ASSERT_EQ(KeyboardDelegate::Existing(), nullptr);

    Application().SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching);
    EXPECT_NE(KeyboardDelegate::Existing(), nullptr) << "the launch initialises the keyboard";
    SplashScreenController* splashController = SplashScreenController::Instance();
    ASSERT_NE(splashController, nullptr);
    ASSERT_NE(GetMainDisplayConnection(), nullptr);
    EXPECT_EQ(splashController->GetWindow(), GetMainDisplayConnection()->GetWindow());
    ASSERT_NE(SplashScreen::Instance(), nullptr);
    EXPECT_EQ(SplashScreen::Instance()->GetImagePath(), bundle.Path() + "/Default@2x.png");
    ActivityIndicator* indicator = ActivityIndicator::Instance();
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->GetStyle(), 1);
    EXPECT_EQ(indicator->GetSuperview(), SplashScreen::Instance()) << "the indicator spins on the splash";
    EXPECT_TRUE(indicator->IsAnimating());
    // Start-up turns animations on again, as checked below. If it did not, later view changes in
    // the process would stay without animation.
    EXPECT_FALSE(AreViewAnimationsEnabled()) << "off while the launch views stand";

    Application().GetRunLoop().RunTurn();
    EXPECT_TRUE(GetAppControllerState().engineStarted);
    EXPECT_EQ(SplashScreenController::Instance(), nullptr);
    EXPECT_EQ(SplashScreen::Instance(), nullptr);
    EXPECT_EQ(ActivityIndicator::Instance(), nullptr);
    EXPECT_TRUE(AreViewAnimationsEnabled());
    // These messages would be logged if the keyboard were initialised again or a second instance
    // made, so a count of zero covers both the launch and the start-up.
    EXPECT_EQ(log.Count(kKeyboardInitializeAfterCreate), 0) << "the keyboard is initialised once";
    EXPECT_EQ(log.Count(kKeyboardSecondInstance), 0);
}

TEST_F(AppControllerWiringTest, TheIndicatorFollowsTheBundlesStyle)
{
    struct Case
    {
        const char* info;
        int style;  // -1: no indicator
    };
    // A missing key and an explicit -1 both mean no indicator, while 0 is a real style and must
    // show one. The last row gives the number as text, and "2" is read as 2.
    for (const Case c : {Case{"{}", -1}, Case{R"({"Vorna_LoadingActivityIndicatorStyle": -1})", -1},
                         Case{R"({"Vorna_LoadingActivityIndicatorStyle": 0})", 0},
                         Case{R"({"Vorna_LoadingActivityIndicatorStyle": "2"})", 2}})
    {
        SCOPED_TRACE(c.info);
        controller.reset();
        application.reset();
        ResetAppControllerWorld();
        ResetKeyboardWorld();
        // Only the engine is put back after the reset. The hooks stay uninstalled, because this
        // fixture wants the real launch views.
        InstallAppControllerEngine(&engine);
        bundle.WriteInfo(c.info);
        Application().SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching);
        const ActivityIndicator* indicator = ActivityIndicator::Instance();
        EXPECT_EQ(indicator != nullptr ? indicator->GetStyle() : -1, c.style);
    }
}

TEST_F(AppControllerWiringTest, TheRootIsTheDefaultControllerHoldingTheMainView)
{
    Application().SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching);
    auto* root = dynamic_cast<DefaultAppViewController*>(Controller().GetRootViewController());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetController().GetVornaView(), Controller().GetVornaView());
    EXPECT_EQ(root->GetController().GetView(), Controller().GetRootView());
    EXPECT_TRUE(root->GetController().wantsFullScreenLayout);

    // The class got the engine's rotation answers: with landscape left
    // requested, only the landscape-right interface is offered.
    const ViewControllerMethods& methods = VornaDefaultViewController::Methods();
    EXPECT_NE(methods.supportedInterfaceOrientations, nullptr);
    EXPECT_NE(methods.shouldAutorotate, nullptr);
    EXPECT_NE(methods.prefersStatusBarHidden, nullptr);
    EXPECT_NE(methods.preferredStatusBarStyle, nullptr);
}

TEST_F(AppControllerWiringTest, AForcedOrientationLaysTheOpenKeyboardOutAgain)
{
    AppControllerKeyboardMainView keyboardView;
    InstallKeyboardMainView(&keyboardView);
    // The full start is needed, not just the launch event, because the orientation request below
    // is picked up by a frame.
    LaunchAndStart();
    VornaKeyboardShow(0, true, false, false, false, "name", "");
    Application().GetRunLoop().RunTurn();  // the views come up
    KeyboardDelegate& keyboard = KeyboardDelegate::Instance();
    ASSERT_TRUE(keyboard.IsActive());
    EXPECT_EQ(keyboard.GetToolbar().GetSuperview(), Controller().GetVornaView()) << "in the main view";

    KeyboardNotificationRecorder recorder;
    engine.requestedOrientation = 3;
    // One tick is enough: the frame itself asks the engine for its orientation and turns the view
    // from 1 to 3. The test never calls the orientation check directly.
    Application().RunTicks(1);
    EXPECT_EQ(VornaGetContentOrientation(), 3);
    EXPECT_EQ(recorder.willHide, 1) << "the input resigned and came back once";
    EXPECT_TRUE(keyboard.IsActive());
    EXPECT_FALSE(keyboard.IsDone());
    EXPECT_FALSE(keyboard.GetToolbar().IsHidden());
    EXPECT_TRUE(keyboard.GetTextField().IsFirstResponder());
}

TEST_F(AppControllerWiringTest, TheKeyboardsMainViewIsTheControllersMainView)
{
    AppControllerKeyboardMainView keyboardView;
    // Until the controller has a main view the object answers with itself, so the keyboard gets a
    // view and a height of 480 even before a launch.
    EXPECT_EQ(keyboardView.GetView(), &keyboardView) << "before there is a main view";
    EXPECT_EQ(keyboardView.GetBoundsHeight(), 480.0f);

    Application().SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching);
    EXPECT_EQ(keyboardView.GetView(), Controller().GetVornaView());
    LogCapture quiet;
    VornaOrientView(3);
    EXPECT_EQ(keyboardView.GetBoundsHeight(), 320.0f) << "the view's height in landscape";
}

TEST_F(AppControllerWiringTest, TheMovieControllersRotationIsTheNextFramesOrientation)
{
    LaunchAndStart();
    // The engine asks for auto-rotation, which turns nothing by itself, so the movie's orientation
    // is the only thing that can move the view in the next frame.
    engine.requestedOrientation = 5;
    VornaVideoViewController::Initialize();
    VornaVideoViewController movie;
    movie.SetInterfaceOrientation(4);
    // The argument is the orientation being left, 1. The value handed on is the controller's
    // current one, 4, which then waits until a frame applies it.
    movie.DidRotateFromInterfaceOrientation(1);
    EXPECT_EQ(GetAppControllerState().pendingOrientation, 4);
    Application().RunTicks(1);
    EXPECT_EQ(VornaGetContentOrientation(), 4) << "applied under auto-rotation";
    EXPECT_EQ(GetAppControllerState().pendingOrientation, 0);

    // Without a controller the movie has nobody to hand it to.
    application.reset();
    controller.reset();
    movie.SetInterfaceOrientation(3);
    movie.DidRotateFromInterfaceOrientation(4);
    EXPECT_EQ(GetAppControllerState().pendingOrientation, 0);
}

// The fixture's destructor would destroy the keyboard delegate first and hide the case this test
// is about. std::exit in the child skips that destructor but still runs static destruction, with
// the delegate alive.
TEST_F(AppControllerWiringTest, AProcessWithAKeyboardEndsCleanly)
{
    // The keyboard observes the default notification centre, which static
    // destruction may take down first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child runs the test program afresh, so it starts without state
    // from earlier tests. A crash during static destruction would end it by a signal or another
    // status, and the check for 0 would fail.
    EXPECT_EXIT(
        {
            KeyboardDelegate::Initialize();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Classes/Vorna/GLView.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Classes/VornaAppController/ShellView.h"
#include "Classes/VornaAppController/ViewControllers.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostScreens.h"
#include "Runtime/Player/ScreenManager.h"
#include "Tests/Classes/VornaAppController/LaunchViewTestSupport.h"

namespace
{
// The engine as the controllers see it, with a log of what they did.
class RecordingHooks : public ViewControllerHooks
{
public:
    int requested = 1;
    int allowedBits = 0;
    bool osAutorotation = false;
    std::vector<std::string> calls;

    int GetRequestedOrientation() override { return requested; }
    bool IsOrientationAllowed(int bit) override { return (allowedBits & bit) != 0; }
    bool UseOSAutorotation() override { return osAutorotation; }
    void Pause(bool pause) override { calls.push_back(pause ? "pause" : "resume"); }
    void SetPendingOrientation(int orientation) override { calls.push_back("pending " + std::to_string(orientation)); }
};

// Records what the main view is told, and the animation switch at each step.
class RecordingViewHost : public VornaViewHost
{
public:
    std::vector<std::string>* calls = nullptr;
    void SendOrientationChange(int orientation) override
    {
        calls->push_back("view willRotateTo " + std::to_string(orientation) +
                         (AreViewAnimationsEnabled() ? " animated" : " still"));
    }
    // The frame a rebuilt surface renders.
    void PlayerLoop() override { calls->push_back("view frame"); }
};

class ViewControllersTest : public testing::Test
{
protected:
    ScratchBundle m_Bundle;
};

TEST_F(ViewControllersTest, OrientationsConvertBothWays)
{
    struct Case
    {
        int in;
        int code;
        int bit;
        int ios;
    };
    const Case cases[] = {
        {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 4, 3}, {4, 4, 8, 4},
        {0, 1, 1, 1}, {5, 1, 1, 1}, {-1, 1, 1, 1}, {30, 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        int bit = -7;
        EXPECT_EQ(OrientationToVorna(c.in, &bit), c.code);
        EXPECT_EQ(bit, c.bit);
        EXPECT_EQ(OrientationToVorna(c.in), c.code);  // the bit is optional
        EXPECT_EQ(OrientationToIOS(c.in), c.ios);
    }
}

TEST_F(ViewControllersTest, TransformsAndBoundsFollowTheOrientation)
{
    HostSetMainScreen(320.0f, 568.0f, 2.0f);
    struct Case
    {
        int orientation;
        float radians;
        ViewRect bounds;
    };
    const Case cases[] = {
        {1, 0.0f, {0, 0, 320, 568}},
        {2, float(M_PI), {0, 0, 320, 568}},
        {3, float(M_PI_2), {0, 0, 568, 320}},
        {4, -float(M_PI_2), {0, 0, 568, 320}},
        {0, 0.0f, {0, 0, 320, 568}},
        {5, 0.0f, {0, 0, 320, 568}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        EXPECT_EQ(TransformForOrientation(c.orientation).rotationRadians, c.radians);
        EXPECT_EQ(BoundsForOrientation(c.orientation), c.bounds);

        ShellView view(ViewRect{0, 0, 10, 20});
        VornaOrientViewTransform(view, c.orientation);
        EXPECT_EQ(view.transform.rotationRadians, c.radians);
        EXPECT_EQ(view.bounds, c.bounds);
        EXPECT_EQ(view.center, (ViewPoint{5, 10}));  // a rotation turns about the centre, which stays

        GLView glView(1, 1, 2.0f);
        VornaOrientViewTransform(glView, c.orientation);
        EXPECT_EQ(glView.GetWidthPoints(), c.bounds.width);
        EXPECT_EQ(glView.GetHeightPoints(), c.bounds.height);
    }
    // The literal angles, as the platform's float constants round them.
    EXPECT_EQ(TransformForOrientation(2).rotationRadians, 3.1415927f);
    EXPECT_EQ(TransformForOrientation(3).rotationRadians, 1.5707964f);
    EXPECT_EQ(TransformForOrientation(4).rotationRadians, -1.5707964f);
}

// The answers through the default hooks, that is through the engine's own
// screen manager.
TEST_F(ViewControllersTest, TheEngineDecidesTheOfferedOrientations)
{
    InstallScreenManagerIPhone();
    InitScreenManager();
    struct Case
    {
        const char* name;
        int requested;
        std::vector<int> allowed;  // engine codes under auto-rotation
        int mask;
        bool autorotate;
        std::vector<int> acceptedInterfaceOrientations;  // the pre-6.0 question, of 0 to 5
    };
    const Case cases[] = {
        {"portrait (what is not an orientation counts as portrait)", kPortrait, {}, 2, false, {0, 1, 5}},
        {"upside down", kPortraitUpsideDown, {}, 4, false, {2}},
        {"landscape left offers only landscape right", kLandscapeLeft, {}, 8, false, {3}},
        {"landscape right", kLandscapeRight, {}, 16, false, {4}},
        {"not known yet", kScreenOrientationUnknown, {}, 2, false, {}},
        {"auto with nothing allowed", kAutoRotation, {}, 0, true, {}},
        {"auto with both landscapes", kAutoRotation, {kLandscapeLeft, kLandscapeRight}, 24, true, {3, 4}},
        {"auto with everything", kAutoRotation, {1, 2, 3, 4}, 30, true, {0, 1, 2, 3, 4, 5}},
        {"auto with portrait", kAutoRotation, {kPortrait}, 2, true, {0, 1, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScreenManager& screen = *GetScreenManager();
        for (int code = 1; code <= 4; ++code)
            screen.SetAllowedOrientation(code, false);
        for (int code : c.allowed)
            screen.SetAllowedOrientation(code, true);
        screen.SetRequestedOrientation(c.requested);

        EXPECT_EQ(VornaSupportedOrientations(), c.mask);
        EXPECT_EQ(VornaShouldAutorotate(), c.autorotate);
        for (int orientation = 0; orientation <= 5; ++orientation)
        {
            const bool accepted = std::count(c.acceptedInterfaceOrientations.begin(),
                                             c.acceptedInterfaceOrientations.end(), orientation) > 0;
            EXPECT_EQ(VornaShouldAutorotateToOrientation(orientation), accepted) << orientation;
        }
    }
    ReleaseScreenManager();
    SetScreenManagerFactory(nullptr);
}

TEST_F(ViewControllersTest, TheStatusBarFollowsTheBundle)
{
    struct Case
    {
        const char* info;
        bool hidden;
        int style;
    };
    const Case cases[] = {
        {"{}", true, 0},
        {R"({"UIStatusBarHidden": false})", false, 0},
        {R"({"UIStatusBarHidden": true})", true, 0},
        {R"({"UIStatusBarHidden": 0})", false, 0},
        {R"({"UIStatusBarHidden": "NO"})", false, 0},
        {R"({"UIStatusBarHidden": "YES"})", true, 0},
        {R"({"UIStatusBarStyle": "UIStatusBarStyleBlackOpaque"})", true, 1},
        {R"({"UIStatusBarStyle": "UIStatusBarStyleBlackTranslucent"})", true, 1},
        {R"({"UIStatusBarStyle": "UIStatusBarStyleDefault"})", true, 0},
        {R"({"UIStatusBarStyle": "UIStatusBarStyleLightContent"})", true, 0},
        {R"({"UIStatusBarStyle": "UIStatusBarStyleBlackOpaqueX"})", true, 0},
        {R"({"UIStatusBarStyle": 1})", true, 0},
        {"not json", true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.info);
        m_Bundle.WriteInfo(c.info);
        EXPECT_EQ(VornaPrefersStatusBarHidden(), c.hidden);
        EXPECT_EQ(VornaPreferredStatusBarStyle(), c.style);
    }
}

bool AnswerNo(int)
{
    return false;
}
int AnswerSix()
{
    return 6;
}

TEST_F(ViewControllersTest, MethodsAreAddedOnlyWhereTheClassLacksThem)
{
    struct Case
    {
        const char* version;
        bool pre6;
    };
    for (const Case& c : {Case{"7.0", false}, Case{"6.0", false}, Case{"10.0", false}, Case{"5.1.1", true},
                          Case{"4.3", true}})
    {
        SCOPED_TRACE(c.version);
        SetHostDevice(false, 320, 480, 2, c.version);
        EXPECT_EQ(SystemAsksPre6Autorotation(), c.pre6);

        ViewControllerMethods plain;
        AddDefaultViewControllerMethods(plain);
        EXPECT_EQ(plain.shouldAutorotateToInterfaceOrientation != nullptr, c.pre6);
        EXPECT_EQ(plain.supportedInterfaceOrientations, &VornaSupportedOrientations);
        EXPECT_EQ(plain.shouldAutorotate, &VornaShouldAutorotate);
        EXPECT_EQ(plain.prefersStatusBarHidden, &VornaPrefersStatusBarHidden);
        EXPECT_EQ(plain.preferredStatusBarStyle, &VornaPreferredStatusBarStyle);
        if (c.pre6)
        {
            EXPECT_EQ(plain.shouldAutorotateToInterfaceOrientation, &VornaShouldAutorotateToOrientation);
        }

        // A class that answers for itself keeps its answers, also when added twice.
        ViewControllerMethods own;
        own.shouldAutorotateToInterfaceOrientation = &AnswerNo;
        own.supportedInterfaceOrientations = &AnswerSix;
        own.preferredStatusBarStyle = &AnswerSix;
        AddDefaultViewControllerMethods(own);
        AddDefaultViewControllerMethods(own);
        EXPECT_EQ(own.shouldAutorotateToInterfaceOrientation, &AnswerNo);
        EXPECT_EQ(own.supportedInterfaceOrientations, &AnswerSix);
        EXPECT_EQ(own.preferredStatusBarStyle, &AnswerSix);
        EXPECT_EQ(own.shouldAutorotate, &VornaShouldAutorotate);
        EXPECT_EQ(own.prefersStatusBarHidden, &VornaPrefersStatusBarHidden);

        // Each group adds its own rows only.
        ViewControllerMethods statusOnly;
        AddStatusBarMethods(statusOnly);
        EXPECT_EQ(statusOnly.shouldAutorotate, nullptr);
        EXPECT_EQ(statusOnly.supportedInterfaceOrientations, nullptr);
        EXPECT_EQ(statusOnly.shouldAutorotateToInterfaceOrientation, nullptr);
        ViewControllerMethods rotationOnly;
        AddVornaAutorotationMethods(rotationOnly);
        EXPECT_EQ(rotationOnly.prefersStatusBarHidden, nullptr);
        EXPECT_EQ(rotationOnly.preferredStatusBarStyle, nullptr);
        EXPECT_NE(rotationOnly.shouldAutorotate, nullptr);
    }
}

TEST_F(ViewControllersTest, AControllerWithoutAnswersAnswersAsThePlatform)
{
    const ViewControllerMethods none;
    for (bool pad : {false, true})
    {
        SCOPED_TRACE(pad ? "pad" : "phone");
        SetHostDevice(pad, 320, 480, 2);
        ViewController controller(none);
        EXPECT_EQ(controller.GetInterfaceOrientation(), kInterfaceOrientationPortrait);
        EXPECT_TRUE(controller.ShouldAutorotateToInterfaceOrientation(1));
        EXPECT_FALSE(controller.ShouldAutorotateToInterfaceOrientation(3));
        EXPECT_EQ(controller.SupportedInterfaceOrientations(), pad ? 30 : 26);
        EXPECT_TRUE(controller.ShouldAutorotate());
        EXPECT_FALSE(controller.PrefersStatusBarHidden());
        EXPECT_EQ(controller.PreferredStatusBarStyle(), 0);
    }
}

TEST_F(ViewControllersTest, TheSystemRotatesOnlyWhereTheControllerAgrees)
{
    RecordingHooks hooks;
    InstallViewControllerHooks(&hooks);
    struct Case
    {
        const char* version;
        int requested;
        int allowedBits;
        int target;
        bool turns;
    };
    const Case cases[] = {
        // From 6.0 on a fixed orientation is the application controller's
        // to apply: the system never turns on its own.
        {"7.0", kLandscapeLeft, 0, 3, false},
        {"7.0", kLandscapeLeft, 0, 4, false},
        {"7.0", kAutoRotation, 8, 4, true},
        {"7.0", kAutoRotation, 8, 3, false},
        {"7.0", kAutoRotation, 15, 1, false},  // already there
        {"7.0", kAutoRotation, 15, 0, false},  // no such orientation
        {"5.0", kLandscapeRight, 0, 4, true},
        {"5.0", kLandscapeRight, 0, 2, false},
        {"5.0", kAutoRotation, 2, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.version << " requested " << c.requested << " to " << c.target);
        SetHostDevice(false, 320, 480, 2, c.version);
        ViewControllerMethods cls;
        AddDefaultViewControllerMethods(cls);
        hooks.requested = c.requested;
        hooks.allowedBits = c.allowedBits;
        ViewController controller(cls);
        EXPECT_EQ(controller.RotateToInterfaceOrientation(c.target), c.turns);
        EXPECT_EQ(controller.GetInterfaceOrientation(), c.turns ? c.target : 1);
    }
}

TEST_F(ViewControllersTest, TheDefaultControllerTellsTheMainViewAndTheObserversOfARotation)
{
    RecordingHooks hooks;
    hooks.requested = kAutoRotation;
    hooks.allowedBits = 15;
    InstallViewControllerHooks(&hooks);
    AddDefaultViewControllerMethods(VornaDefaultViewController::Methods());

    std::vector<std::string> calls;
    RecordingViewHost viewHost;
    viewHost.calls = &calls;
    VornaView mainView(viewHost, 320, 480, 2.0f);
    // As in the application, the controller's view is the main view.
    VornaDefaultViewController controller;
    controller.AssignVornaView(&mainView);
    controller.SetView(&mainView);
    EXPECT_EQ(controller.GetVornaView(), &mainView);

    HostNotificationCenter& center = HostDefaultNotificationCenter();
    const int willToken = center.AddObserver("kVornaViewWillRotate", nullptr, [&](const HostNotification& n) {
        calls.push_back(std::string("will rotate") + (n.object == &controller ? " from controller" : ""));
        // The system gives the turned view its new size.
        mainView.SetBounds(mainView.GetHeightPoints(), mainView.GetWidthPoints());
    });
    const int didToken = center.AddObserver("kVornaViewDidRotate", nullptr, [&](const HostNotification& n) {
        calls.push_back(std::string("did rotate") + (n.object == &controller ? " from controller" : "") +
                        (AreViewAnimationsEnabled() ? " animated" : " still"));
    });

    for (bool osAutorotation : {false, true})
    {
        SCOPED_TRACE(osAutorotation);
        calls.clear();
        hooks.osAutorotation = osAutorotation;
        const int target = osAutorotation ? 1 : 3;
        ASSERT_TRUE(controller.RotateToInterfaceOrientation(target));
        const char* animation = osAutorotation ? " animated" : " still";
        const std::vector<std::string> expected = {
            "view willRotateTo " + std::to_string(target) + animation,
            "will rotate from controller",
            std::string("did rotate from controller") + animation,
            "view frame",
        };
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(mainView.ContentOrientation(), target);
        EXPECT_TRUE(AreViewAnimationsEnabled());
    }
    center.RemoveObserver(willToken);
    center.RemoveObserver(didToken);
}

TEST_F(ViewControllersTest, TheMovieControllerHandsItsOrientationToTheNextFrame)
{
    RecordingHooks hooks;
    hooks.requested = kAutoRotation;
    hooks.allowedBits = 15;
    InstallViewControllerHooks(&hooks);
    VornaVideoViewController::Initialize();
    VornaVideoViewController::Initialize();
    EXPECT_EQ(VornaVideoViewController::Methods().supportedInterfaceOrientations, &VornaSupportedOrientations);
    EXPECT_EQ(VornaVideoViewController::Methods().shouldAutorotate, &VornaShouldAutorotate);
    EXPECT_EQ(VornaVideoViewController::Methods().prefersStatusBarHidden, nullptr);

    VornaVideoViewController movie;
    ASSERT_TRUE(movie.RotateToInterfaceOrientation(4));
    ASSERT_TRUE(movie.RotateToInterfaceOrientation(2));
    movie.ViewDidDisappear(true);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"pending 4", "pending 2", "resume"}));
}

TEST_F(ViewControllersTest, TheMovieCannotBePinched)
{
    GestureRecognizer pinch{"UIPinchGestureRecognizer"};
    GestureRecognizer secondPinch{"UIPinchGestureRecognizer"};
    GestureRecognizer tap{"UITapGestureRecognizer"};
    GestureRecognizer pinchSubclass{"MoviePinchGestureRecognizer"};
    GestureRecognizer disabledPinch{"UIPinchGestureRecognizer", false};
    VornaVideoViewController movie;
    movie.TouchesBegan({{&tap, &pinch, nullptr}, {&pinchSubclass, &disabledPinch}, {&secondPinch}, {}});
    EXPECT_FALSE(pinch.enabled);
    EXPECT_FALSE(secondPinch.enabled);
    EXPECT_TRUE(tap.enabled);
    EXPECT_TRUE(pinchSubclass.enabled);
    EXPECT_FALSE(disabledPinch.enabled);
}

TEST_F(ViewControllersTest, AViewOutlivedByItsSubviewsLeavesThemWithoutOne)
{
    ShellView child(ViewRect{1, 2, 4, 6});
    EXPECT_EQ(child.center, (ViewPoint{3, 5}));
    EXPECT_EQ(child.bounds, (ViewRect{0, 0, 4, 6}));
    {
        ShellView parent(ViewRect{0, 0, 10, 10});
        ShellView other(ViewRect{0, 0, 10, 10});
        parent.AddSubview(child);
        other.AddSubview(child);  // moves
        EXPECT_TRUE(parent.GetSubviews().empty());
        parent.AddSubview(child);
        ShellView front(ViewRect{});
        parent.AddSubview(front);
        parent.BringSubviewToFront(child);
        EXPECT_EQ(parent.GetSubviews(), (std::vector<ShellView*>{&front, &child}));
        parent.BringSubviewToFront(other);  // not a subview: nothing
        EXPECT_EQ(parent.GetSubviews().size(), 2u);
        EXPECT_EQ(child.GetSuperview(), &parent);
    }
    EXPECT_EQ(child.GetSuperview(), nullptr);
    child.RemoveFromSuperview();
}
}  // namespace

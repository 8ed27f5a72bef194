/*
 * Drives the keyboard delegate against a simulated host: a show request sets the delegate's state
 * at once, a turn of the main run loop brings the views up, and scripted key events or frame
 * changes then act on it. The delegate, the host keyboard, the screens, the hide-input setting and
 * the installed main view are process-wide, so the fixture puts them back both before and after a
 * test. Tests that need the views on screen must run a loop turn after the show. The later tests
 * reach the same delegate through the shell's entry points and the engine's wrappers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/UI/Keyboard.h"
#include "Classes/Vorna/DeviceInfo.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostInputScript.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Host/HostScreens.h"
#include "Kits/Host/HostTextInput.h"
#include "Runtime/Platform/TouchScreenKeyboard.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// A main view with a density and a status bar of the test's choice, whose
/// coordinates may be shifted against the screen's.
class TestMainView : public KeyboardMainView
{
public:
    // Moves y alone; x and the size pass through. With offsetY at -20, a keyboard top at 264 on
    // the screen becomes 244 in the view.
    HostRect ConvertFromScreen(const HostRect& r) override { return HostRect{r.x, r.y + offsetY, r.width, r.height}; }
    float GetBoundsHeight() override { return boundsHeight; }
    float GetStatusBarHeight() override { return statusBarHeight; }
    float GetScreenDPI() override { return dpi; }

    float offsetY = 0.0f;
    float boundsHeight = 480.0f;
    float statusBarHeight = 0.0f;
    // Dense by default, so tests that leave it alone get the 75-point text view instead of the
    // 100-point one.
    float dpi = 326.0f;
};

// Gives a test a fresh delegate, a main view it can adjust and a run loop that advances when the
// test calls RunTurn.
class KeyboardTest : public ::testing::Test
{
protected:
    // Clears what an earlier test may have left before installing this test's view and loop. No
    // delegate exists when a test body starts, which the tests on Existing() rely on.
    void SetUp() override
    {
        HostResetScreens();
        HostResetKeyboardForTests();
        KeyboardDelegate::DestroyInstanceForTests();
        SetKeyboardHideInputSetting(false);
        InstallKeyboardMainView(&mainView);
        HostSetMainRunLoop(&loop);
    }
    void TearDown() override
    {
        // The delegate goes first, while the loop and the main view are still installed. Those two
        // are members of the fixture and die after TearDown, so the process-wide pointers to them
        // must be cleared here or they would dangle into the next test.
        KeyboardDelegate::DestroyInstanceForTests();
        HostSetMainRunLoop(nullptr);
        InstallKeyboardMainView(nullptr);
        SetKeyboardHideInputSetting(false);
        // One test installs the shell's keyboard functions. Without this reset a later run of it
        // would not find the engine's side inert, as its first checks expect.
        SetShellKeyboardFunctions(nullptr);
        HostResetKeyboardForTests();
        HostResetScreens();
    }

    // Fills in the three fields that most tests vary; the others keep the defaults of
    // KeyboardShowParam.
    static KeyboardShowParam Param(const char* text, bool multiline, int type = 0)
    {
        KeyboardShowParam param;
        param.text = text;
        param.multiline = multiline;
        param.keyboardType = type;
        return param;
    }

    /// Shows and lets the run loop bring the views up.
    KeyboardDelegate& ShowNow(const KeyboardShowParam& param)
    {
        KeyboardDelegate& keyboard = KeyboardDelegate::Instance();
        keyboard.Show(param);
        loop.RunTurn();
        return keyboard;
    }

    // Null text leaves the event's text unset, so the action is played without typing; that
    // differs from passing an empty string. The host's answer is returned so that a test can
    // assert that the event was taken.
    bool Play(HostKeyboardAction action, const char* text = nullptr)
    {
        HostKeyboardEvent event{action, std::nullopt};
        if (text != nullptr)
            event.text = std::string(text);
        return HostKeyboardPlayEvent(event);
    }

    TestMainView mainView;
    // Declared before the loop because the loop is constructed from it; members are built in this
    // order and destroyed in reverse.
    HostVirtualClock clock;
    HostRunLoop loop{clock};
};

// Checks the two phases of a show apart: the properties and text are readable before the turn,
// while the window and the first responder change in the turn.
TEST_F(KeyboardTest, ShowSetsTheStateAtOnceAndBringsTheViewsUpNextTurn)
{
    KeyboardDelegate& keyboard = KeyboardDelegate::Instance();
    KeyboardShowParam param = Param("Pilot", false, 1);
    param.placeholder = "Your name";
    param.autocorrectionType = 1;
    param.appearance = 1;
    param.secure = true;
    keyboard.Show(param);

    EXPECT_TRUE(keyboard.IsActive());
    EXPECT_FALSE(keyboard.IsDone());
    EXPECT_EQ(keyboard.GetText(), "Pilot");
    // Still before the turn: the toolbar exists and can be inspected, but it is in no window and
    // nothing has the focus.
    EXPECT_FALSE(keyboard.GetToolbar().IsInWindow());
    EXPECT_EQ(HostKeyboardFirstResponder(), nullptr);

    HostTextInput& field = keyboard.GetTextField();
    EXPECT_EQ(keyboard.GetInputView(), &field);
    EXPECT_EQ(field.GetPlaceholder(), "Your name");
    EXPECT_EQ(field.keyboardType, 1);
    EXPECT_EQ(field.autocorrectionType, 1);
    EXPECT_EQ(field.keyboardAppearance, 1);
    EXPECT_TRUE(field.secureTextEntry);
    // The field rides in the toolbar, before Done and Cancel.
    const auto& items = keyboard.GetToolbar().GetItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].customView, &field);
    EXPECT_EQ(items[1].systemItem, kHostBarSystemItemDone);
    EXPECT_EQ(items[2].systemItem, kHostBarSystemItemCancel);

    loop.RunTurn();
    EXPECT_EQ(keyboard.GetToolbar().GetSuperview(), mainView.GetView());
    EXPECT_EQ(HostKeyboardFirstResponder(), &field);
    EXPECT_TRUE(keyboard.GetToolbar().IsVisible());
    EXPECT_TRUE(keyboard.IsActive());
    // The text view belongs to multi-line input and must stay out when the field is used.
    EXPECT_FALSE(keyboard.GetTextView().IsInWindow());
}

TEST_F(KeyboardTest, MultilineShowsTheTextViewAboveItsToolbar)
{
    KeyboardDelegate& keyboard = ShowNow(Param("line", true, 0));
    HostTextInput& view = keyboard.GetTextView();
    EXPECT_EQ(keyboard.GetInputView(), &view);
    EXPECT_EQ(view.GetText(), "line");
    EXPECT_EQ(view.GetSuperview(), mainView.GetView());
    EXPECT_TRUE(view.IsVisible());
    EXPECT_TRUE(view.IsFirstResponder());
    // Two items here instead of three: the text view sits in the main view, so the toolbar holds
    // just the buttons and Done moves to index 0.
    ASSERT_EQ(keyboard.GetToolbar().GetItems().size(), 2u);
    EXPECT_EQ(keyboard.GetToolbar().GetItems()[0].systemItem, kHostBarSystemItemDone);

    // Return types a line break into a text view; it does not close it.
    EXPECT_TRUE(view.PressReturn());
    EXPECT_FALSE(keyboard.IsDone());
    EXPECT_EQ(keyboard.GetText(), "line\n");
}

// Null text and an unset placeholder must both read back as empty strings, not crash or keep an
// older value.
TEST_F(KeyboardTest, NullTextShowsAnEmptyInput)
{
    KeyboardDelegate& keyboard = ShowNow(Param(nullptr, false));
    EXPECT_EQ(keyboard.GetInitialText(), "");
    EXPECT_EQ(keyboard.GetText(), "");
    EXPECT_EQ(keyboard.GetTextField().GetPlaceholder(), "");
}

// One way of ending a keyboard that was shown with the text "initial", and the state expected
// after it.
struct EndingCase
{
    const char* name;
    bool multiline;
    HostKeyboardAction action;  // with the typed text "typed"
    const char* text;           // getText afterwards
    bool canceled;
};

TEST_F(KeyboardTest, DoneKeepsTheTypedTextAndCancelTheInitialText)
{
    const EndingCase cases[] = {
        {"single-line done", false, HostKeyboardAction::Done, "typed", false},
        {"single-line cancel", false, HostKeyboardAction::Cancel, "initial", true},
        {"multi-line done", true, HostKeyboardAction::Done, "typed", false},
        {"multi-line cancel", true, HostKeyboardAction::Cancel, "initial", true},
    };
    // The rounds share one delegate without a reset. The third round therefore also shows that the
    // canceled flag set by the second does not survive a new show.
    for (const EndingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeyboardDelegate& keyboard = ShowNow(Param("initial", c.multiline));
        // The event types "typed" and then presses the button. After Cancel the delegate answers
        // "initial" although the input had received other text.
        ASSERT_TRUE(Play(c.action, "typed"));
        EXPECT_EQ(keyboard.GetText(), c.text);
        EXPECT_TRUE(keyboard.IsDone());
        EXPECT_EQ(keyboard.WasCanceled(), c.canceled);
        EXPECT_FALSE(keyboard.IsActive());
        // The keyboard went down and the views left the main view.
        EXPECT_EQ(HostKeyboardFirstResponder(), nullptr);
        EXPECT_FALSE(keyboard.GetToolbar().IsInWindow());
        EXPECT_FALSE(keyboard.GetTextView().IsInWindow());
    }
}

// Goes through the field's own Return handling instead of a scripted event, and must end in the
// same state as Done: done, not canceled, text kept.
TEST_F(KeyboardTest, ReturnClosesASingleLineKeyboardLikeDone)
{
    KeyboardDelegate& keyboard = ShowNow(Param("", false));
    ASSERT_TRUE(keyboard.GetTextField().Type("Ace"));
    ASSERT_TRUE(keyboard.GetTextField().PressReturn());
    EXPECT_TRUE(keyboard.IsDone());
    EXPECT_FALSE(keyboard.WasCanceled());
    EXPECT_FALSE(keyboard.IsActive());
    EXPECT_EQ(keyboard.GetText(), "Ace");
    EXPECT_EQ(HostKeyboardFirstResponder(), nullptr);
}

TEST_F(KeyboardTest, ShowingWhileActiveClosesTheOldKeyboardFirst)
{
    KeyboardDelegate& keyboard = ShowNow(Param("first", true));
    // Leaves typed text in the old input, so the later check for "second" shows that none of it
    // carries over.
    ASSERT_TRUE(Play(HostKeyboardAction::Text, "typed"));

    std::vector<std::string> names;
    // The lambda refers to locals of this test, so the observer is removed right after the one
    // call it watches.
    const int token = HostDefaultNotificationCenter().AddObserver(
        kHostKeyboardWillHideNotification, nullptr, [&](const HostNotification& n) {
            names.push_back(n.name);
            // The old keyboard is going: not active any more, not done yet.
            EXPECT_FALSE(keyboard.IsActive());
        });
    // No loop turn runs between this call and the checks below: the old keyboard must be closed
    // inside Show itself, while the new views still wait for the turn.
    keyboard.Show(Param("second", false));
    HostDefaultNotificationCenter().RemoveObserver(token);

    EXPECT_EQ(names.size(), 1u) << "the old keyboard went down";
    EXPECT_FALSE(keyboard.GetTextView().IsInWindow()) << "the old text view left the main view";
    EXPECT_TRUE(keyboard.IsActive());
    EXPECT_FALSE(keyboard.IsDone());
    EXPECT_FALSE(keyboard.WasCanceled());
    EXPECT_EQ(keyboard.GetText(), "second");

    loop.RunTurn();
    EXPECT_EQ(HostKeyboardFirstResponder(), &keyboard.GetTextField());
    EXPECT_TRUE(keyboard.GetToolbar().IsVisible());
}

// The canceled flag describes the latest show. If it stuck, the Done that follows would be
// reported as a cancel.
TEST_F(KeyboardTest, ShowingAgainAfterCancelClearsCanceled)
{
    KeyboardDelegate& keyboard = ShowNow(Param("a", false));
    ASSERT_TRUE(Play(HostKeyboardAction::Cancel));
    ASSERT_TRUE(keyboard.WasCanceled());
    ShowNow(Param("b", false));
    EXPECT_FALSE(keyboard.WasCanceled());
    EXPECT_FALSE(keyboard.IsDone());
    ASSERT_TRUE(Play(HostKeyboardAction::Done, "c"));
    EXPECT_EQ(keyboard.GetText(), "c");
}

TEST_F(KeyboardTest, OnlyTheLatestShowComesUp)
{
    KeyboardDelegate& keyboard = KeyboardDelegate::Instance();

    // A hide before the next turn: nothing comes up.
    keyboard.Show(Param("gone", true));
    // Show has already queued its work for the next turn. Hide must cancel that work as well as
    // set the state, or the turn would raise a keyboard that is already done.
    keyboard.Hide();
    loop.RunTurn();
    EXPECT_TRUE(keyboard.IsDone());
    EXPECT_FALSE(keyboard.IsActive());
    EXPECT_EQ(HostKeyboardFirstResponder(), nullptr);
    EXPECT_FALSE(keyboard.GetToolbar().IsInWindow());

    // Two shows in one turn: the second one's input comes up, once.
    keyboard.Show(Param("one", true));
    // The first show asks for the text view and the second for the field, so a leftover of the
    // first would be visible as a text view in the window.
    keyboard.Show(Param("two", false));
    loop.RunTurn();
    EXPECT_EQ(HostKeyboardFirstResponder(), &keyboard.GetTextField());
    EXPECT_FALSE(keyboard.GetTextView().IsInWindow());
    EXPECT_EQ(keyboard.GetText(), "two");
}

TEST_F(KeyboardTest, InputIsHiddenOnlyForSingleLineKeyboardsWithAReturnKey)
{
    // Runs all 32 combinations of eight types, two line modes and two settings, each with a new
    // delegate.
    for (int type = 0; type <= 7; ++type)
        for (bool multiline : {false, true})
            for (bool setting : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "type " << type << (multiline ? " multi-line" : " single-line")
                                                << (setting ? " hide" : " show"));
                HostResetKeyboardForTests();
                KeyboardDelegate::DestroyInstanceForTests();
                // Set before the show, so that the setting is in force when the delegate decides
                // whether to hide the input.
                SetKeyboardHideInputSetting(setting);
                KeyboardDelegate& keyboard = ShowNow(Param("", multiline, type));
                // Types 4, 5 and 6 are the ones left out. With the setting on, a single-line type
                // 7 keyboard hides its input, but a single-line type 5 keeps the toolbar and its
                // Done button.
                const bool ownReturnKey = type <= 3 || type == 7;
                const bool hidden = setting && !multiline && ownReturnKey;
                EXPECT_EQ(keyboard.IsInputHidden(), hidden);
                EXPECT_EQ(keyboard.GetToolbar().IsHidden(), hidden);
                // A hidden toolbar takes its Done button with it, so the return key must be the
                // one that says Done.
                EXPECT_EQ(keyboard.GetTextField().returnKeyType, hidden ? kHostReturnKeyDone : kHostReturnKeyDefault);
            }
}

TEST_F(KeyboardTest, HiddenInputStillEndsWithTheReturnKey)
{
    SetKeyboardHideInputSetting(true);
    KeyboardDelegate& keyboard = ShowNow(Param("", false, 0));
    ASSERT_TRUE(keyboard.GetToolbar().IsHidden());
    // Without a visible Done button, the scripted Done is the return key.
    ASSERT_TRUE(Play(HostKeyboardAction::Done, "quiet"));
    EXPECT_TRUE(keyboard.IsDone());
    EXPECT_EQ(keyboard.GetText(), "quiet");
}

TEST_F(KeyboardTest, KeyboardLeavingTheScreenClearsActiveNotDone)
{
    KeyboardDelegate& keyboard = ShowNow(Param("x", true));
    ASSERT_TRUE(keyboard.IsActive());

    // Attaching a hardware keyboard takes the on-screen one away without ending the input. Active
    // must drop, but done must stay false, or a caller polling for the end would take the text too
    // early.
    HostKeyboardSetHardwareKeyboardAttached(true);
    EXPECT_FALSE(keyboard.IsActive());
    EXPECT_FALSE(keyboard.IsDone());
    EXPECT_FALSE(keyboard.WasCanceled());
    EXPECT_TRUE(keyboard.GetToolbar().IsHidden());
    EXPECT_TRUE(keyboard.GetTextView().IsHidden());
    // The player can still type on the hardware keyboard.
    EXPECT_TRUE(keyboard.GetTextView().IsFirstResponder());

    // Detaching brings the same input back with no new show.
    HostKeyboardSetHardwareKeyboardAttached(false);
    EXPECT_TRUE(keyboard.IsActive());
    EXPECT_FALSE(keyboard.GetToolbar().IsHidden());
    EXPECT_FALSE(keyboard.GetTextView().IsHidden());
}

// Two malformed notifications: one with no user info, one whose frame entry is a string instead of
// a rectangle. Neither may move the toolbar or change the active state.
TEST_F(KeyboardTest, FrameWithoutUserInfoIsIgnored)
{
    KeyboardDelegate& keyboard = ShowNow(Param("x", true));
    const HostRect before = keyboard.GetToolbar().GetFrame();
    HostDefaultNotificationCenter().Post(kHostKeyboardDidShowNotification);
    HostDefaultNotificationCenter().Post(kKeyboardDidChangeFrameNotificationName, nullptr,
                                         HostValue::Dictionary({{kHostKeyboardFrameEndUserInfoKey,
                                                                 HostValue::String("garbage")}}));
    EXPECT_EQ(keyboard.GetToolbar().GetFrame(), before);
    EXPECT_TRUE(keyboard.IsActive());
}

// A keyboard frame and screen set-up, with the toolbar and input frames that must result.
struct GeometryCase
{
    const char* name;
    bool multiline;
    HostRect keyboard;  // on the screen
    float dpi;
    float statusBar;
    HostRect toolbar;
    HostRect input;     // the text view, or the text field
};

// The toolbar is 48 high and ends at the keyboard's top: 264 - 48 = 216. A text view ends at the
// toolbar's top: at 326 dpi it is 75 high, so 216 - 75 = 141; at 300 dpi it is 100 high, so 216 -
// 100 = 116. The 300 dpi case pins the boundary to the taller side. The multi-line landscape case
// has a status bar of 20, yet its toolbar stays at 158 - 48 = 110.
TEST_F(KeyboardTest, InputsAreLaidOutAboveTheKeyboard)
{
    // For a single line the status bar also lifts the toolbar, and the result is a whole number:
    // 264 - 48 - 20.75 is 195.25, and 196 is expected. The field is 154 narrower than the
    // keyboard: 320 gives 166 and 480 gives 326.
    const GeometryCase cases[] = {
        {"multi-line, dense screen", true, {0, 264, 320, 216}, 326, 0, {0, 216, 320, 48}, {0, 141, 320, 75}},
        {"multi-line, at 300 dpi", true, {0, 264, 320, 216}, 300, 0, {0, 216, 320, 48}, {0, 116, 320, 100}},
        {"multi-line, plain screen", true, {0, 264, 320, 216}, 163, 0, {0, 216, 320, 48}, {0, 116, 320, 100}},
        {"multi-line, landscape", true, {0, 158, 480, 162}, 326, 20, {0, 110, 480, 48}, {0, 35, 480, 75}},
        // The field keeps its origin and height and leaves room for the buttons.
        {"single-line", false, {0, 264, 320, 216}, 326, 0, {0, 216, 320, 48}, {0, 0, 166, 30}},
        {"single-line, status bar", false, {0, 264, 320, 216}, 326, 20.75f, {0, 196, 320, 48}, {0, 0, 166, 30}},
        {"single-line, landscape", false, {0, 158, 480, 162}, 163, 0, {0, 110, 480, 48}, {0, 0, 326, 30}},
    };
    for (const GeometryCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostResetKeyboardForTests();
        KeyboardDelegate::DestroyInstanceForTests();
        // Comes after the reset and before the show, so that the views are laid out against this
        // case's frame.
        HostKeyboardSetOnScreenFrame(c.keyboard);
        mainView.dpi = c.dpi;
        mainView.statusBarHeight = c.statusBar;
        KeyboardDelegate& keyboard = ShowNow(Param("", c.multiline));
        EXPECT_EQ(keyboard.GetToolbar().GetFrame(), c.toolbar);
        const HostTextInput& input = c.multiline ? keyboard.GetTextView() : keyboard.GetTextField();
        EXPECT_EQ(input.GetFrame(), c.input);
        EXPECT_FALSE(input.IsHidden());
        EXPECT_TRUE(keyboard.GetToolbar().IsVisible());
    }
}

TEST_F(KeyboardTest, KeyboardFrameIsTakenInTheMainViewsCoordinates)
{
    // The default keyboard top of 264 becomes 244 in the view, and the 48-point toolbar above it
    // starts at 196.
    mainView.offsetY = -20.0f;  // the view starts 20 points below the screen's top
    KeyboardDelegate& keyboard = ShowNow(Param("", true));
    EXPECT_EQ(keyboard.GetToolbar().GetFrame(), (HostRect{0, 196, 320, 48}));

    // A keyboard that moves: the inputs follow.
    HostKeyboardSetOnScreenFrame(HostRect{0, 300, 320, 180});
    // The new top of 300 becomes 280 in the view, so the toolbar moves to 280 - 48 = 232 and the
    // text view to 232 - 75 = 157, without another show.
    EXPECT_EQ(keyboard.GetToolbar().GetFrame(), (HostRect{0, 232, 320, 48}));
    EXPECT_EQ(keyboard.GetTextView().GetFrame(), (HostRect{0, 157, 320, 75}));
}

TEST_F(KeyboardTest, TextViewHeightFollowsTheDevicesDensity)
{
    // With no main view installed the delegate falls back to the host's screen, so the height here
    // depends on the device's reported density and not on the test view's dpi.
    InstallKeyboardMainView(nullptr);  // the main screen, the device's density
    struct
    {
        float scale;
        float height;
    } const cases[] = {{2.0f, 75.0f}, {1.0f, 100.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        HostResetKeyboardForTests();
        KeyboardDelegate::DestroyInstanceForTests();
        ResetHostConfiguration();
        HostSetMainScreen(320.0f, 480.0f, c.scale);
        // Device facts are cached. Without this the second round would still see the density of
        // the first screen.
        ResetDeviceInfoCachesForTests();
        KeyboardDelegate& keyboard = ShowNow(Param("", true));
        EXPECT_EQ(keyboard.GetTextView().GetFrame().height, c.height) << VornaGetScreenDPI() << " dpi";
        // The default keyboard is 216 high and the toolbar 48: at scale 2 the view starts at 480 -
        // 216 - 48 - 75 = 141, at scale 1 at 116.
        EXPECT_EQ(keyboard.GetTextView().GetFrame().y, 480.0f - 216.0f - 48.0f - c.height);
    }
    // Drops what was cached for the last test screen, so that later tests do not read its density.
    ResetDeviceInfoCachesForTests();
}

TEST_F(KeyboardTest, ReorientationHidesAndBringsBackAnActiveKeyboard)
{
    KeyboardDelegate& keyboard = ShowNow(Param("", true));
    KeyboardDelegate::StartReorientation();
    EXPECT_TRUE(keyboard.GetTextView().IsHidden());
    EXPECT_TRUE(keyboard.GetToolbar().IsHidden());

    std::vector<std::string> names;
    // The empty name subscribes to notifications of different names, which the lambda narrows down
    // to the keyboard's. It is added after StartReorientation, so the list holds just what
    // finishing posts.
    const int token = HostDefaultNotificationCenter().AddObserver("", nullptr, [&](const HostNotification& n) {
        if (n.name.find("Keyboard") != std::string::npos)
            names.push_back(n.name);
    });
    KeyboardDelegate::FinishReorientation();
    HostDefaultNotificationCenter().RemoveObserver(token);

    // The exact order matters: the hide is announced first and the did-show comes last, with two
    // frame changes between them. Leaving the first responder alone would post nothing, and the
    // input would not be laid out for the new orientation.
    EXPECT_EQ(names, (std::vector<std::string>{kHostKeyboardWillHideNotification, kKeyboardDidChangeFrameNotificationName,
                                               kKeyboardDidChangeFrameNotificationName,
                                               kHostKeyboardDidShowNotification}))
        << "the input resigned and took the first responder again";
    EXPECT_TRUE(keyboard.IsActive());
    EXPECT_FALSE(keyboard.IsDone());
    EXPECT_FALSE(keyboard.GetTextView().IsHidden());
    EXPECT_FALSE(keyboard.GetToolbar().IsHidden());
    EXPECT_TRUE(keyboard.GetTextView().IsFirstResponder());
}

TEST_F(KeyboardTest, ReorientationLeavesAnInactiveKeyboardAlone)
{
    // Both calls must accept that no delegate exists, and must not create one.
    KeyboardDelegate::StartReorientation();  // no instance: nothing happens
    KeyboardDelegate::FinishReorientation();
    EXPECT_EQ(KeyboardDelegate::Existing(), nullptr);

    KeyboardDelegate& keyboard = ShowNow(Param("", true));
    ASSERT_TRUE(Play(HostKeyboardAction::Done));
    // The keyboard was closed by Done before the rotation, so finishing must not raise it again or
    // unhide its text view.
    KeyboardDelegate::StartReorientation();
    KeyboardDelegate::FinishReorientation();
    EXPECT_EQ(HostKeyboardFirstResponder(), nullptr);
    EXPECT_TRUE(keyboard.GetTextView().IsHidden());
    EXPECT_FALSE(keyboard.IsActive());
}

TEST_F(KeyboardTest, OneDelegatePerProcess)
{
    LogCapture log;
    KeyboardDelegate::Initialize();
    KeyboardDelegate* first = KeyboardDelegate::Existing();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(log.Entries().empty());

    // A second Initialize logs an error and keeps the existing delegate, so pointers to it stay
    // valid.
    KeyboardDelegate::Initialize();
    EXPECT_EQ(KeyboardDelegate::Existing(), first);
    EXPECT_EQ(&KeyboardDelegate::Instance(), first);
    {
        // Constructing another delegate directly logs the second error but does not replace the
        // registered one. The inner scope ends its life early, so that the check after it shows
        // that its destructor leaves the registered one in place too.
        KeyboardDelegate second;
        EXPECT_EQ(KeyboardDelegate::Existing(), first);
        // The refused one never comes up.
        second.Show(Param("ghost", false));
        loop.RunTurn();
        EXPECT_EQ(HostKeyboardFirstResponder(), nullptr);
    }
    EXPECT_EQ(KeyboardDelegate::Existing(), first);

    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, kKeyboardInitializeAfterCreate);
    // Compared with the constant and with the literal, so a change to the constant's wording is
    // noticed as well.
    EXPECT_EQ(entries[0].message, "[KeyboardDelegate Initialize] called after creating keyboard");
    EXPECT_EQ(entries[1].message, kKeyboardSecondInstance);
    EXPECT_EQ(entries[1].message, "You can have only one instance of KeyboardDelegate");
    EXPECT_EQ(entries[0].type, LogType_Error);
}

// Instance() creates the delegate on demand, and that counts as creation: a later Initialize is
// refused with the same message as a repeated one.
TEST_F(KeyboardTest, InitializeAfterInstanceIsRefused)
{
    LogCapture log;
    KeyboardDelegate& made = KeyboardDelegate::Instance();
    KeyboardDelegate::Initialize();
    EXPECT_EQ(KeyboardDelegate::Existing(), &made);
    EXPECT_EQ(log.Count(kKeyboardInitializeAfterCreate), 1);
}

// With no loop to queue on, Show must do the second phase itself, or the views would never come
// up.
TEST_F(KeyboardTest, WithoutARunLoopTheViewsComeUpAtOnce)
{
    HostSetMainRunLoop(nullptr);
    KeyboardDelegate& keyboard = KeyboardDelegate::Instance();
    keyboard.Show(Param("", false));
    EXPECT_EQ(HostKeyboardFirstResponder(), &keyboard.GetTextField());
}

// --- The entry points and the engine's wrappers ---

TEST_F(KeyboardTest, EntryPointsMapTheEnginesFlags)
{
    // Autocorrection is inverted on the way: true gives type 0 and false gives type 1. The alert
    // flag maps straight to appearance 1.
    struct
    {
        bool autocorrection, alert;
        int autocorrectionType, appearance;
    } const cases[] = {{true, false, 0, 0}, {false, false, 1, 0}, {true, true, 0, 1}, {false, true, 1, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.autocorrection << c.alert);
        // The flags run autocorrection, multi-line, secure, alert. Multi-line is false here, which
        // is why the checks read the text field, and they need no loop turn because Show sets
        // these properties at once.
        VornaKeyboardShow(5, c.autocorrection, false, true, c.alert, "555", "Phone");
        const HostTextInput& field = KeyboardDelegate::Instance().GetTextField();
        EXPECT_EQ(field.keyboardType, 5);
        EXPECT_EQ(field.autocorrectionType, c.autocorrectionType);
        EXPECT_EQ(field.keyboardAppearance, c.appearance);
        EXPECT_TRUE(field.secureTextEntry);
        EXPECT_EQ(field.GetPlaceholder(), "Phone");
    }
    std::string text;
    VornaKeyboardGetText(text);
    EXPECT_EQ(text, "555");
}

TEST_F(KeyboardTest, EntryPointsWithoutADelegate)
{
    VornaKeyboardHide();
    EXPECT_EQ(KeyboardDelegate::Existing(), nullptr) << "hiding makes no delegate";
    EXPECT_FALSE(VornaKeyboardIsDone());
    // Starts non-empty to show that the call clears the caller's string when there is no delegate,
    // instead of leaving it untouched.
    std::string text = "stale";
    VornaKeyboardGetText(text);
    EXPECT_EQ(text, "");
}

TEST_F(KeyboardTest, EngineWrappersReachTheShellOnceInstalled)
{
    // Before the shell hands over its keyboard, the engine's side is inert.
    TouchScreenKeyboardRecord* early = CreateTouchScreenKeyboard("x", 0, 1, 0, 0, 0, nullptr);
    // Creating a record before the shell's functions are installed must not create a delegate
    // behind the shell's back.
    EXPECT_EQ(KeyboardDelegate::Existing(), nullptr);
    EXPECT_FALSE(IsTouchScreenKeyboardDone());
    EXPECT_EQ(GetTouchScreenKeyboardText(), "");
    ReleaseTouchScreenKeyboard(early);

    InstallShellKeyboard();
    // The integers run type, autocorrection, multi-line, secure, alert. The 7 for alert checks
    // that any non-zero value counts as true, and the 0 for autocorrection arrives at the text
    // view as type 1.
    TouchScreenKeyboardRecord* record = CreateTouchScreenKeyboard("Maverick", 2, 0, 1, 0, 7, "Call sign");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->keyboardType, 2);
    EXPECT_EQ(record->placeholder, "Call sign");
    EXPECT_FALSE(record->autocorrection);
    EXPECT_TRUE(record->multiline);
    EXPECT_FALSE(record->secure);
    EXPECT_TRUE(record->alert) << "any non-zero flag is true";

    KeyboardDelegate* keyboard = KeyboardDelegate::Existing();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(keyboard->IsMultiline());
    EXPECT_EQ(keyboard->GetTextView().autocorrectionType, 1);
    EXPECT_EQ(keyboard->GetTextView().keyboardAppearance, 1);
    // The text view becomes first responder in this turn, and the scripted typing needs an input
    // to go to.
    loop.RunTurn();
    ASSERT_TRUE(Play(HostKeyboardAction::Text, "Goose"));
    EXPECT_EQ(GetTouchScreenKeyboardText(), "Goose");
    EXPECT_FALSE(IsTouchScreenKeyboardDone());

    // Releasing the record leaves the keyboard up; level loading hides it.
    ReleaseTouchScreenKeyboard(record);
    EXPECT_TRUE(keyboard->IsActive());
    // Hiding ends the input like Done, not like Cancel: "Goose" stays readable and the initial
    // "Maverick" does not come back, even though the record is already released.
    HideTouchScreenKeyboard();
    EXPECT_TRUE(IsTouchScreenKeyboardDone());
    EXPECT_EQ(GetTouchScreenKeyboardText(), "Goose");
    EXPECT_EQ(HostKeyboardFirstResponder(), nullptr);
}
}  // namespace

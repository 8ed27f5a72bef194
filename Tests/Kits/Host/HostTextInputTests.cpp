/*
 * Tests text inputs, toolbars and the on-screen keyboard, whose first responder, frame and
 * hardware-keyboard setting are shared by the process. An input is in a window through its own
 * superview or through a toolbar that holds it, and only then can it become first responder and
 * bring the keyboard up. The keyboard tells its moves through the default notification center,
 * where the fixture records them in order, so a test can act, compare posted and clear it for the
 * next step. Scripted events end up in the same first responder and toolbar buttons.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostApplication.h"
#include "Kits/Host/HostInputScript.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostScreens.h"
#include "Kits/Host/HostTextInput.h"

namespace
{
int s_MainView;  // stands for the view widgets are put in

struct Posted
{
    std::string name;
    HostRect begin;
    HostRect end;
};

// A missing or malformed value gives a rectangle of -1s. That equals none of the expected frames,
// so the comparison fails cleanly instead of indexing into an array that is too short.
HostRect RectOf(const HostValue* value)
{
    if (value == nullptr || !value->IsArray() || value->GetArray().size() != 4)
        return HostRect{-1, -1, -1, -1};
    const auto& a = value->GetArray();
    return HostRect{float(a[0].GetReal()), float(a[1].GetReal()), float(a[2].GetReal()), float(a[3].GetReal())};
}

// Records the callbacks of one or more inputs. When two share it, changes holds the texts of both
// in the order they arrived.
class RecordingDelegate : public HostTextInputDelegate
{
public:
    bool TextFieldShouldReturn(HostTextInput& field) override
    {
        ++returns;
        return true;
    }
    void TextDidChange(HostTextInput& input) override { changes.push_back(input.GetText()); }

    int returns = 0;
    std::vector<std::string> changes;
};

class HostTextInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The screens are reset first because the keyboard's default frame is worked out from the
        // main screen. The observer is added last, so nothing the resets may post ends up in
        // posted.
        HostResetScreens();
        HostResetKeyboardForTests();
        m_Token = HostDefaultNotificationCenter().AddObserver("", nullptr, [this](const HostNotification& n) {
            // rfind from position 0 is a prefix check. The frame-change name is compared
            // separately, so it is recorded whatever its text begins with. Other notifications,
            // such as those about screens, are left out.
            if (n.name.rfind("HostKeyboard", 0) == 0 || n.name == kHostKeyboardDidChangeFrameNotification)
                posted.push_back({n.name, RectOf(n.userInfo.Find(kHostKeyboardFrameBeginUserInfoKey)),
                                  RectOf(n.userInfo.Find(kHostKeyboardFrameEndUserInfoKey))});
        });
    }
    void TearDown() override
    {
        // Removed before the resets, because the handler writes to this fixture and should not
        // hear anything they cause.
        HostDefaultNotificationCenter().RemoveObserver(m_Token);
        HostResetKeyboardForTests();
        HostResetScreens();
    }

    // For checks of which notifications came and in what order, where the frames don't matter.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Posted& p : posted)
            names.push_back(p.name);
        return names;
    }

    std::vector<Posted> posted;

private:
    int m_Token = 0;
};

// The keyboard is 216 high and sits at the bottom edge, so its top is 480 - 216 = 264.
const HostRect kOnScreen{0, 264, 320, 216};  // the default on the 320 x 480 main screen
// The same size with its top at the bottom edge of the screen, so none of it shows.
const HostRect kBelow{0, 480, 320, 216};

TEST_F(HostTextInputTest, KeyboardComesUpAndGoesDownWithTheFirstResponder)
{
    HostTextInput field(HostTextInputKind::Field, HostRect{0, 0, 100, 30});
    field.AddToSuperview(&s_MainView);

    ASSERT_TRUE(field.BecomeFirstResponder());
    EXPECT_TRUE(field.IsFirstResponder());
    EXPECT_TRUE(HostKeyboardIsOnScreen());
    EXPECT_EQ(HostKeyboardGetFrame(), kOnScreen);
    // Coming up posts the frame change first and the did-show after it, both with the same pair of
    // frames.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].name, kHostKeyboardDidChangeFrameNotification);
    EXPECT_EQ(posted[1].name, kHostKeyboardDidShowNotification);
    for (const Posted& p : posted)
    {
        EXPECT_EQ(p.begin, kBelow);
        EXPECT_EQ(p.end, kOnScreen);
    }

    posted.clear();
    ASSERT_TRUE(field.ResignFirstResponder());
    EXPECT_EQ(HostKeyboardFirstResponder(), nullptr);
    EXPECT_EQ(HostKeyboardGetFrame(), kBelow);
    ASSERT_EQ(posted.size(), 2u);
    // Going down starts with the will-hide, while the frame change comes last; code that listens
    // to both can't assume the order used for showing.
    EXPECT_EQ(posted[0].name, kHostKeyboardWillHideNotification);
    EXPECT_EQ(posted[1].name, kHostKeyboardDidChangeFrameNotification);
    for (const Posted& p : posted)
    {
        EXPECT_EQ(p.begin, kOnScreen);
        EXPECT_EQ(p.end, kBelow);
    }

    // Resigning again (or an input that never was first) tells nobody.
    posted.clear();
    EXPECT_TRUE(field.ResignFirstResponder());
    EXPECT_TRUE(posted.empty());
}

TEST_F(HostTextInputTest, DefaultFrameFollowsTheMainScreen)
{
    HostSetMainScreen(480, 320, 2);
    // On a screen 480 wide and 320 high the top is 320 - 216 = 104. Nobody is first responder, so
    // the current frame lies below the screen at 320.
    EXPECT_EQ(HostKeyboardGetOnScreenFrame(), (HostRect{0, 320 - kHostKeyboardDefaultHeight, 480, 216}));
    EXPECT_EQ(HostKeyboardGetFrame(), (HostRect{0, 320, 480, 216}));
}

TEST_F(HostTextInputTest, OnlyAnInputInAWindowBecomesFirstResponder)
{
    HostTextInput field(HostTextInputKind::Field, HostRect{});
    HostToolbar toolbar(HostRect{});
    EXPECT_FALSE(field.BecomeFirstResponder());

    toolbar.SetItems({HostBarItem::Custom(field)});
    EXPECT_FALSE(field.BecomeFirstResponder()) << "the toolbar is in no window yet";
    EXPECT_TRUE(posted.empty());

    toolbar.AddToSuperview(&s_MainView);
    // The field never got a superview of its own; it counts as in a window only through the
    // toolbar that holds it.
    EXPECT_TRUE(field.IsInWindow());
    EXPECT_TRUE(field.BecomeFirstResponder());

    // Taking the toolbar out of the window takes the keyboard down with it.
    posted.clear();
    toolbar.RemoveFromSuperview();
    EXPECT_FALSE(field.IsFirstResponder());
    EXPECT_EQ(Names(), (std::vector<std::string>{kHostKeyboardWillHideNotification,
                                                 kHostKeyboardDidChangeFrameNotification}));
}

TEST_F(HostTextInputTest, VisibilityFollowsTheToolbar)
{
    HostTextInput field(HostTextInputKind::Field, HostRect{});
    HostToolbar toolbar(HostRect{});
    toolbar.SetItems({HostBarItem::Custom(field)});
    toolbar.AddToSuperview(&s_MainView);
    EXPECT_TRUE(field.IsVisible());
    toolbar.SetHidden(true);
    EXPECT_FALSE(field.IsVisible());
    // Hidden and out of the window are separate states: hiding the toolbar makes its field
    // invisible but doesn't remove it.
    EXPECT_TRUE(field.IsInWindow());

    // New items without the field release it; the items it stays among keep it.
    toolbar.SetHidden(false);
    ASSERT_TRUE(field.BecomeFirstResponder());
    // The field comes back in a new item. SetItems must see that the same view is in both lists,
    // or the keyboard would drop for a mere change of buttons.
    toolbar.SetItems({HostBarItem::Custom(field), HostBarItem::System(kHostBarSystemItemDone, {})});
    EXPECT_TRUE(field.IsFirstResponder());
    toolbar.SetItems({HostBarItem::System(kHostBarSystemItemDone, {})});
    EXPECT_FALSE(field.IsInWindow());
    EXPECT_FALSE(field.IsFirstResponder());
}

TEST_F(HostTextInputTest, SwitchingInputsKeepsTheKeyboardUp)
{
    HostTextInput a(HostTextInputKind::Field, HostRect{});
    HostTextInput b(HostTextInputKind::View, HostRect{});
    a.AddToSuperview(&s_MainView);
    b.AddToSuperview(&s_MainView);
    ASSERT_TRUE(a.BecomeFirstResponder());
    posted.clear();
    // The keyboard passes straight from a to b with its frame unchanged, so neither a hide nor a
    // show is posted in between.
    ASSERT_TRUE(b.BecomeFirstResponder());
    EXPECT_FALSE(a.IsFirstResponder());
    EXPECT_TRUE(b.IsFirstResponder());
    EXPECT_TRUE(posted.empty());
    // The old one resigning now is no longer the keyboard's business.
    EXPECT_TRUE(a.ResignFirstResponder());
    EXPECT_TRUE(b.IsFirstResponder());
    EXPECT_TRUE(posted.empty());
}

TEST_F(HostTextInputTest, HardwareKeyboardMovesTheOnScreenKeyboardAway)
{
    HostTextInput field(HostTextInputKind::Field, HostRect{});
    field.AddToSuperview(&s_MainView);
    ASSERT_TRUE(field.BecomeFirstResponder());

    posted.clear();
    // The responder stays and only the frame moves, so this posts a single frame change without a
    // will-hide.
    HostKeyboardSetHardwareKeyboardAttached(true);
    EXPECT_TRUE(field.IsFirstResponder());
    EXPECT_FALSE(HostKeyboardIsOnScreen());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, kHostKeyboardDidChangeFrameNotification);
    EXPECT_EQ(posted[0].begin, kOnScreen);
    EXPECT_EQ(posted[0].end, kBelow);

    // Attaching twice changes nothing; going down while away is silent.
    posted.clear();
    HostKeyboardSetHardwareKeyboardAttached(true);
    field.ResignFirstResponder();
    EXPECT_TRUE(posted.empty());

    // A first responder taken while it is attached: the keyboard stays away.
    ASSERT_TRUE(field.BecomeFirstResponder());
    // A normal show would post two notifications. Here the frame change comes alone, and its end
    // is still below the screen, so listeners must look at the frame and not just at the name.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, kHostKeyboardDidChangeFrameNotification);
    EXPECT_EQ(posted[0].end, kBelow);

    posted.clear();
    // Detaching while the field is still first responder brings the keyboard up with the same pair
    // of notifications as a normal show.
    HostKeyboardSetHardwareKeyboardAttached(false);
    EXPECT_TRUE(HostKeyboardIsOnScreen());
    EXPECT_EQ(Names(), (std::vector<std::string>{kHostKeyboardDidChangeFrameNotification,
                                                 kHostKeyboardDidShowNotification}));
    EXPECT_EQ(posted.back().end, kOnScreen);
}

TEST_F(HostTextInputTest, NewFrameIsToldOnlyWhileOnScreen)
{
    const HostRect landscape{0, 158, 480, 162};
    // The frame is taken as given, although the main screen is still 320 x 480. With the keyboard
    // down it is only stored, and it shows up as the end frame the next time the keyboard appears.
    HostKeyboardSetOnScreenFrame(landscape);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(HostKeyboardGetOnScreenFrame(), landscape);

    HostTextInput field(HostTextInputKind::Field, HostRect{});
    field.AddToSuperview(&s_MainView);
    ASSERT_TRUE(field.BecomeFirstResponder());
    EXPECT_EQ(posted.back().end, landscape);

    posted.clear();
    HostKeyboardSetOnScreenFrame(kOnScreen);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, kHostKeyboardDidChangeFrameNotification);
    // The keyboard moves straight from one on-screen frame to the other, without passing through
    // the position below the screen.
    EXPECT_EQ(posted[0].begin, landscape);
    EXPECT_EQ(posted[0].end, kOnScreen);
    posted.clear();
    HostKeyboardSetOnScreenFrame(kOnScreen);
    EXPECT_TRUE(posted.empty()) << "the same frame is no change";
}

TEST_F(HostTextInputTest, TypingAndReturnReachOnlyTheFirstResponder)
{
    RecordingDelegate delegate;
    HostTextInput field(HostTextInputKind::Field, HostRect{});
    HostTextInput view(HostTextInputKind::View, HostRect{});
    field.SetDelegate(&delegate);
    view.SetDelegate(&delegate);
    field.AddToSuperview(&s_MainView);
    view.AddToSuperview(&s_MainView);

    // The field is in a window but not first responder, so both calls report false and the typed
    // text is dropped, not kept for later.
    EXPECT_FALSE(field.Type("lost"));
    EXPECT_FALSE(field.PressReturn());
    EXPECT_EQ(field.GetText(), "");

    ASSERT_TRUE(field.BecomeFirstResponder());
    EXPECT_TRUE(field.Type("ab"));
    // On a field, return goes to the delegate and leaves the text alone. On a view, it adds a line
    // break and is reported as a change of text.
    EXPECT_TRUE(field.PressReturn());
    EXPECT_EQ(delegate.returns, 1);
    EXPECT_EQ(field.GetText(), "ab");

    ASSERT_TRUE(view.BecomeFirstResponder());
    EXPECT_TRUE(view.Type("one"));
    EXPECT_TRUE(view.PressReturn());
    EXPECT_EQ(view.GetText(), "one\n");
    EXPECT_EQ(delegate.returns, 1) << "a text view's return is a line break";
    // Each entry is the whole text after a change, not the piece that was added; the field's
    // return made no entry.
    EXPECT_EQ(delegate.changes, (std::vector<std::string>{"ab", "one", "one\n"}));

    // SetText is the program's, not the user's.
    view.SetText("set");
    EXPECT_EQ(delegate.changes.size(), 3u);
}

TEST_F(HostTextInputTest, ToolbarButtonsWorkOnlyWhileVisible)
{
    int done = 0, cancel = 0;
    HostToolbar toolbar(HostRect{});
    toolbar.SetItems({HostBarItem::System(kHostBarSystemItemDone, [&] { ++done; }),
                      HostBarItem::System(kHostBarSystemItemCancel, [&] { ++cancel; })});
    // Refused because the toolbar is in no window, then because it is hidden, and at the end, for
    // 7, because no item has that number. A refused press must not run a handler, so both counts
    // end at 1.
    EXPECT_FALSE(toolbar.PressSystemItem(kHostBarSystemItemDone));
    toolbar.AddToSuperview(&s_MainView);
    toolbar.SetHidden(true);
    EXPECT_FALSE(toolbar.PressSystemItem(kHostBarSystemItemDone));
    toolbar.SetHidden(false);
    EXPECT_TRUE(toolbar.PressSystemItem(kHostBarSystemItemDone));
    EXPECT_TRUE(toolbar.PressSystemItem(kHostBarSystemItemCancel));
    EXPECT_FALSE(toolbar.PressSystemItem(7));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(cancel, 1);
}

TEST_F(HostTextInputTest, DestroyedWidgetsLeaveNothingBehind)
{
    // Held by pointer so that the test can destroy it while the second field is still alive.
    auto toolbar = std::make_unique<HostToolbar>(HostRect{});
    toolbar->AddToSuperview(&s_MainView);
    {
        HostTextInput field(HostTextInputKind::Field, HostRect{});
        toolbar->SetItems({HostBarItem::Custom(field), HostBarItem::System(kHostBarSystemItemDone, {})});
        ASSERT_TRUE(field.BecomeFirstResponder());
        // Drops what the show posted, so whatever posted holds after the block comes from the
        // field's destruction.
        posted.clear();
    }
    // The field resigned as it went, and its item went with it.
    EXPECT_EQ(HostKeyboardFirstResponder(), nullptr);
    EXPECT_EQ(Names().front(), kHostKeyboardWillHideNotification);
    // The toolbar must not keep an item that points to a destroyed field. Only the Done item is
    // left, which has no custom view.
    ASSERT_EQ(toolbar->GetItems().size(), 1u);
    EXPECT_EQ(toolbar->GetItems()[0].customView, nullptr);

    // A field that outlives its toolbar is in no window any more.
    HostTextInput field(HostTextInputKind::Field, HostRect{});
    toolbar->SetItems({HostBarItem::Custom(field)});
    ASSERT_TRUE(field.BecomeFirstResponder());
    // The field lives on, so its answers from here must not depend on the toolbar that is gone.
    toolbar.reset();
    EXPECT_FALSE(field.IsInWindow());
    EXPECT_FALSE(field.IsFirstResponder());
}

// --- Scripted keyboard events ---

struct PlayCase
{
    const char* name;
    const char* script;       // one keyboard line at tick 0
    bool toolbarVisible;      // Done and Cancel on the screen
    // What HostKeyboardPlayEvent should return: false when the event found nothing to act on.
    bool played;
    const char* text;         // the field's text afterwards
    // How often each button's handler and the delegate's return callback should have run.
    int done, cancel, returns;
};

TEST_F(HostTextInputTest, ScriptedEventsPlayIntoTheFirstResponderAndTheToolbar)
{
    // Text goes into the field and the button is pressed as well: "done types first" leaves xy and
    // one Done. With the toolbar hidden, done falls back to the field's return, so returns is 1,
    // while a cancel without text has no fallback and counts as not played.
    const PlayCase cases[] = {
        {"text", R"(0 keyboard text "abc")", true, true, "abc", 0, 0, 0},
        {"done presses Done", R"(0 keyboard done)", true, true, "", 1, 0, 0},
        {"done types first", R"(0 keyboard done "xy")", true, true, "xy", 1, 0, 0},
        {"cancel presses Cancel", R"(0 keyboard cancel "z")", true, true, "z", 0, 1, 0},
        {"done without a toolbar is return", R"(0 keyboard done "r")", false, true, "r", 0, 0, 1},
        {"cancel without a toolbar", R"(0 keyboard cancel)", false, false, "", 0, 0, 0},
    };
    for (const PlayCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All rows run in one test, so SetUp doesn't come between them and the shared keyboard is
        // put back by hand. The widgets and counters are new in each pass.
        HostResetKeyboardForTests();
        RecordingDelegate delegate;
        int done = 0, cancel = 0;
        HostTextInput field(HostTextInputKind::Field, HostRect{});
        field.SetDelegate(&delegate);
        HostToolbar toolbar(HostRect{});
        toolbar.SetItems({HostBarItem::Custom(field), HostBarItem::System(kHostBarSystemItemDone, [&] { ++done; }),
                          HostBarItem::System(kHostBarSystemItemCancel, [&] { ++cancel; })});
        toolbar.AddToSuperview(&s_MainView);
        ASSERT_TRUE(field.BecomeFirstResponder());
        // Hidden only after the field took first responder. Hiding doesn't make it resign, so text
        // still reaches it in the rows without a visible toolbar.
        toolbar.SetHidden(!c.toolbarVisible);

        HostInputScript script;
        std::string error;
        ASSERT_TRUE(ParseHostInputScript(c.script, "keys", script, error)) << error;
        ASSERT_EQ(script.events.size(), 1u);
        // std::get throws if the line was parsed into another kind of action, which fails the test
        // before the event is played.
        const auto& event = std::get<HostKeyboardEvent>(script.events[0].action);
        EXPECT_EQ(HostKeyboardPlayEvent(event), c.played);
        EXPECT_EQ(field.GetText(), c.text);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(cancel, c.cancel);
        EXPECT_EQ(delegate.returns, c.returns);
    }
}

TEST_F(HostTextInputTest, ScriptedEventsWithoutFirstResponderGoNowhere)
{
    int done = 0;
    HostToolbar toolbar(HostRect{});
    toolbar.SetItems({HostBarItem::System(kHostBarSystemItemDone, [&] { ++done; })});
    toolbar.AddToSuperview(&s_MainView);
    EXPECT_FALSE(HostKeyboardPlayEvent(HostKeyboardEvent{HostKeyboardAction::Text, std::string("a")}));
    // A Done that carries text needs a first responder to type into and is refused as a whole
    // without one, although the button is visible. The one below carries std::nullopt instead of
    // text and so needs none.
    EXPECT_FALSE(HostKeyboardPlayEvent(HostKeyboardEvent{HostKeyboardAction::Done, std::string("a")}));
    EXPECT_EQ(done, 0) << "text with nowhere to go presses nothing";
    // A bare Done is a tap on the button, keyboard or not.
    EXPECT_TRUE(HostKeyboardPlayEvent(HostKeyboardEvent{HostKeyboardAction::Done, std::nullopt}));
    EXPECT_EQ(done, 1);
}

// Does no more than accept the launch; HostApplication needs some delegate to be constructed.
class IdleDelegate : public HostApplicationDelegate
{
public:
    bool DidFinishLaunching(const HostValue&) override { return true; }
};

TEST_F(HostTextInputTest, ScriptSinkPlaysTheApplicationsKeyboardLines)
{
    IdleDelegate appDelegate;
    HostApplication application(appDelegate, HostTimeMode::Virtual);
    // The application passes its script's events to the sinks added to it. This one plays them
    // into the shared keyboard, so the field below is never handed to the application.
    application.AddInputSink(&HostKeyboardScriptSink());
    HostInputScript script;
    std::string error;
    ASSERT_TRUE(ParseHostInputScript("1 keyboard text \"he\"\n2 keyboard text \"hello\"\n", "keys", script, error))
        << error;
    application.SetInputScript(std::move(script));

    RecordingDelegate delegate;
    HostTextInput field(HostTextInputKind::Field, HostRect{});
    field.SetDelegate(&delegate);
    field.AddToSuperview(&s_MainView);
    // Has to happen before the ticks run, since scripted text without a first responder is lost.
    ASSERT_TRUE(field.BecomeFirstResponder());
    // Three ticks are enough to reach the script lines at ticks 1 and 2.
    application.RunTicks(3);
    // Scripted text replaces what the field holds instead of adding to it: the second entry is
    // hello, not hehello.
    EXPECT_EQ(delegate.changes, (std::vector<std::string>{"he", "hello"}));
    application.RemoveInputSink(&HostKeyboardScriptSink());
}
}  // namespace

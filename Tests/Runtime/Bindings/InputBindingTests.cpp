// The input and GUI-event bindings, called from C#: keys and buttons from the
// input manager's key sets, axes by name, touches played from scripted input
// files, and managed events over their native records.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <mono/metadata/object.h>

#include "Kits/Host/HostInputScript.h"
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/BindingServices.h"
#include "Runtime/Bindings/InputEventRecord.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Platform/AccelerometerQueue.h"
#include "Runtime/Platform/InputEntryPoints.h"
#include "Runtime/Platform/PlatformInputBridge.h"
#include "Runtime/Platform/TouchInput.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/KeyNames.h"
#include "Runtime/Player/PlatformInputBridge.h"
#include "Runtime/Player/ScreenManager.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/InputCallSupport.h"

using namespace binding_test;

namespace
{
// Each test sets native input state, calls a method of the C# class InputCalls by name and
// compares the answer, mostly as text, with a value worked out beforehand. An exception arrives as
// text too, its type before a colon and its message after it. SetUp gives every fixture test its
// own InputManager and puts it in the manager table; TearDown takes out whatever a test installed
// globally. Keys are set straight on that manager through Input(), while touches go through
// PlayTouches, which keeps the fingers still down in m_Down between calls. The event tests read
// the native record behind a managed event through NativeEventOf.
class InputBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so everything the input tests add lives
        // inside the base's lifetime.
        BindingTest::SetUp();
        BuildKeyNameTables();
        InitInput();
        m_Input = &MakeObject<InputManager>();
        // GetKey answers from the manager in this slot: with the slot empty, even a valid pressed
        // key reads as false.
        SetManagerByIndex(kInputManagerSlot, m_Input);
    }
    void TearDown() override
    {
        // A test may install a source that is a local object of its body. That object is already
        // gone here, so the pointer must be cleared before anything asks for touches again.
        InstallScriptTouchSource(nullptr);
        InstallPlatformInputBridge(nullptr);
        // The screen object and the factory that makes it are both dropped, so that no later test
        // gets a screen of this test's size.
        ReleaseScreenManager();
        SetScreenManagerFactory(nullptr);
        ShutdownInput();
        SetManagerByIndex(kInputManagerSlot, nullptr);
        BindingTest::TearDown();
    }

    InputManager& Input() { return *m_Input; }

    /// Plays the touch lines of a scripted input file tick by tick from
    /// fromTick, as the host does: each tick's lines are one touch event,
    /// with every finger still down as the event's whole set; then the
    /// frame's settling.
    void PlayTouches(const char* script, uint64_t untilTick, uint64_t fromTick = 0)
    {
        HostInputScript parsed;
        std::string error;
        // A failed assertion returns from this helper only: the calling test goes on, with no
        // touch played.
        ASSERT_TRUE(ParseHostInputScript(script, "touches", parsed, error)) << error;
        // Both ends are included, and a range of one tick plays just that tick. The script is
        // parsed anew on each call, but m_Down carries over, so a stream can be played in several
        // calls as long as their ticks follow on.
        for (uint64_t tick = fromTick; tick <= untilTick; ++tick)
        {
            std::vector<PlatformTouch> changed;
            for (const HostInputEvent& event : parsed.events)
            {
                // Null for an event that is not a touch line; such events are skipped.
                const auto* line = std::get_if<HostTouchLine>(&event.action);
                if (event.tick != tick || !line)
                    continue;
                // Looked up before the entry is overwritten below, since the old entry holds the
                // finger's last location.
                auto found = m_Down.find(line->finger);
                PlatformTouch touch;
                // Finger 0 gets id 1, finger 1 gets id 2.
                touch.id = uint64_t(line->finger) + 1;
                touch.view = &m_View;
                touch.location = Vector2f(line->x, line->y);
                // A finger that moves from 100,200 to 130,160 reports 100,200 here. One that was
                // not down reports its own location, so it starts without a movement.
                touch.previousLocation = found != m_Down.end() ? found->second.location : touch.location;
                touch.tapCount = line->tapCount;
                touch.phase = int32_t(line->phase);
                // Sixty ticks make a second: tick 3 is at 0.05 seconds.
                touch.timestampSeconds = double(tick) / 60.0;
                m_Down[line->finger] = touch;
                changed.push_back(touch);
            }
            // A tick without touch lines sends no touch event, yet still goes through
            // UpdateTouches below.
            if (!changed.empty())
            {
                // Fingers that end or are cancelled in this tick are still in this set, with that
                // phase; they leave m_Down only after the event is processed.
                std::vector<PlatformTouch> all;
                for (const auto& [finger, touch] : m_Down)
                    all.push_back(touch);
                ProcessTouches(changed, all);
                // Once removed, a finger that begins again counts as new and does not take its old
                // location as the previous one.
                std::erase_if(m_Down, [](const auto& entry) {
                    return entry.second.phase == int32_t(HostTouchPhase::Ended) ||
                           entry.second.phase == int32_t(HostTouchPhase::Cancelled);
                });
            }
            UpdateTouches();
        }
    }

private:
    InputManager* m_Input = nullptr;
    // Every touch points to this view, so it is a member and outlives the calls that play them.
    // Its 320 by 480 points are half the pixels of the screen one test installs.
    PlatformView m_View{Vector2f(0.0f, 0.0f), Vector2f(320.0f, 480.0f)};
    std::map<int, PlatformTouch> m_Down;  // by finger, in finger order
};
}  // namespace

TEST_F(InputBindingTest, KeyCodesAreCheckedBeforeAnyStateIsRead)
{
    // The last valid code is the pressed one, which separates it from both neighbours: 568 is
    // valid but up, 570 is already out of range.
    Input().SetKeyState(569, true);
    const std::string invalid = std::string("VornaException:") + kInvalidKeyCode;
    struct Case
    {
        int code;
        std::string held;
        std::string down;
    } cases[] = {
        {0, "false", "false"},  // no key: not an error
        {569, "true", "true"},  // the last key code
        {568, "false", "false"},
        {570, invalid, invalid},
        {-1, invalid, invalid},
        {1 << 20, invalid, invalid},
    };
    for (const Case& c : cases)
    {
        // Arguments travel as non-const addresses, so the constant case's value is copied first.
        int code = c.code;
        EXPECT_EQ(InputAnswer("GetKey", {&code}), c.held) << c.code;
        EXPECT_EQ(InputAnswer("GetKeyDown", {&code}), c.down) << c.code;
    }
    // Without an input manager the range is still checked first.
    SetManagerByIndex(kInputManagerSlot, nullptr);
    int outside = 570;
    EXPECT_EQ(InputAnswer("GetKey", {&outside}), invalid);
    // A valid code with no manager is no error: it reads as not held, although 569 is still
    // pressed on the manager that left the slot.
    int inside = 569;
    EXPECT_EQ(InputAnswer("GetKey", {&inside}), "false");
}

TEST_F(InputBindingTest, AKeyPressedAndReleasedInOneFrameReadsAsHeldAndDownInThatFrame)
{
    int space = StringToKeyCode("space");
    // The release comes before the frame ends and must not hide the press: a quick tap would
    // otherwise be lost to a script that polls once per frame. Both states clear at InputEndFrame.
    Input().SetKeyState(space, true);
    Input().SetKeyState(space, false);
    EXPECT_EQ(InputAnswer("GetKey", {&space}), "true");
    EXPECT_EQ(InputAnswer("GetKeyDown", {&space}), "true");
    EXPECT_EQ(InputAnswer("AnyKeyDown"), "true");
    Input().InputEndFrame();
    EXPECT_EQ(InputAnswer("GetKey", {&space}), "false");
    EXPECT_EQ(InputAnswer("GetKeyDown", {&space}), "false");
    EXPECT_EQ(InputAnswer("AnyKeyDown"), "false");

    // Held over a frame boundary: held, no longer down.
    Input().SetKeyState(space, true);
    // No release was set, so the key stays held, while the press belongs to the frame that just
    // ended.
    Input().InputEndFrame();
    EXPECT_EQ(InputAnswer("GetKey", {&space}), "true");
    EXPECT_EQ(InputAnswer("GetKeyDown", {&space}), "false");
}

TEST_F(InputBindingTest, KeysByNameReadThePressedSetAndUnknownNamesRaise)
{
    Input().SetKeyState(StringToKeyCode("a"), true);
    EXPECT_EQ(InputAnswer("GetKeyDownNamed", {NewString("a")}), "true");
    EXPECT_EQ(InputAnswer("GetKeyDownNamed", {NewString("b")}), "false");
    struct Case
    {
        // "A" is the telling case: "a" is pressed, so a comparison that ignored case would answer
        // true instead of raising.
        const char* name;
    } unknown[] = {{"warp drive"}, {""}, {"A"}};  // names compare exactly
    for (const Case& c : unknown)
    {
        char expected[128];
        // The expected text is built from the bindings' own format, so a reworded message does not
        // break the test.
        std::snprintf(expected, sizeof(expected), kUnknownKeyNameFormat, c.name);
        EXPECT_EQ(InputAnswer("GetKeyDownNamed", {NewString(c.name)}), std::string("VornaException:") + expected)
            << c.name;
    }
    // A long name takes the runtime's conversion and is named in full.
    const std::string longName(300, 'k');
    // Must hold the 300 letters and the format's own text; snprintf would cut a longer result and
    // the comparison would fail.
    char expected[400];
    std::snprintf(expected, sizeof(expected), kUnknownKeyNameFormat, longName.c_str());
    EXPECT_EQ(InputAnswer("GetKeyDownNamed", {NewString(longName.c_str())}), std::string("VornaException:") + expected);
}

TEST_F(InputBindingTest, AxesAndButtonsByNameAnswerTheInputManagersAxes)
{
    InputAxis fire("Fire");
    fire.MakeButton(StringToKeyCode("x"), 0);
    Input().AddAxis(fire);
    Input().SetKeyState(StringToKeyCode("x"), true);
    Input().SetKeyState(StringToKeyCode("right"), true);
    // Both keys are set before this step, so that the axis values it works out include them.
    Input().ProcessInput();

    {
        // An axis nobody defined is 0, and not an error.
        LogCapture capture;
        // Unknown, empty and null names all give 0. The capture's scope covers just these four
        // lookups, so its emptiness speaks for them alone.
        EXPECT_EQ(InputAnswer("Axis", {NewString("No such axis")}), "0");
        EXPECT_EQ(InputAnswer("AxisRaw", {NewString("No such axis")}), "0");
        EXPECT_EQ(InputAnswer("Axis", {NewString("")}), "0");
        EXPECT_EQ(InputAnswer("Axis", {nullptr}), "0");
        EXPECT_TRUE(capture.Entries().empty());
        EXPECT_EQ(capture.ConsoleText(), "");
    }
    EXPECT_EQ(InputAnswer("AxisRaw", {NewString("Horizontal")}), "1");
    // The expected value is the manager's own answer, cut towards zero to an integer, rather than
    // a fixed number.
    EXPECT_EQ(InputAnswer("Axis", {NewString("Horizontal")}), std::to_string(int(Input().GetAxis("Horizontal"))));
    EXPECT_EQ(InputAnswer("Button", {NewString("Fire")}), "true");
    EXPECT_EQ(InputAnswer("ButtonDown", {NewString("Fire")}), "true");
    EXPECT_EQ(InputAnswer("Button", {NewString("Jump")}), "false");
    // The x key is never released, so after the frame ends the button is still held but no longer
    // newly pressed.
    Input().InputEndFrame();
    EXPECT_EQ(InputAnswer("ButtonDown", {NewString("Fire")}), "false");
    EXPECT_EQ(InputAnswer("Button", {NewString("Fire")}), "true");
}

TEST_F(InputBindingTest, MouseButtonsAreKeyCodesFrom323AndButtonsBeyondTheKeySetsAnswerFalse)
{
    Input().SetKeyState(kFirstMouseButtonKey, true);
    Input().SetKeyState(kFirstMouseButtonKey - 1, true);  // the key below mouse button 0
    Input().SetKeyState(kKeyCodeCount - 1, true);        // the last key: button 246
    // A button is looked up as key code 323 plus its number: 246 gives 569, the last code, and 247
    // gives 570, past the end. Button -1 would land on 322, which is pressed above, so its false
    // shows that negative buttons are turned away and not looked up.
    struct Case
    {
        int button;
        const char* answer;
    } cases[] = {
        {0, "true"}, {1, "false"}, {246, "true"}, {247, "false"}, {-1, "false"}, {1 << 30, "false"},
    };
    for (const Case& c : cases)
    {
        int button = c.button;
        EXPECT_EQ(InputAnswer("MouseButton", {&button}), c.answer) << c.button;
        EXPECT_EQ(InputAnswer("MouseButtonDown", {&button}), c.answer) << c.button;
    }
}

TEST_F(InputBindingTest, ResetInputAxesChangesNothingAndTheMouseAndAccelerationCross)
{
    Input().SetKeyState(StringToKeyCode("right"), true);
    Input().ProcessInput();
    // Taken before the reset and compared after it, so the test holds whatever the axis value is.
    const std::string before = InputAnswer("AxisRaw", {NewString("Horizontal")});
    EXPECT_EQ(InputAnswer("ResetInputAxes"), "ok");
    EXPECT_EQ(InputAnswer("AxisRaw", {NewString("Horizontal")}), before);

    Input().SetMousePosition(Vector2f(12.5f, 300.0f));
    Input().SetMouseDelta(Vector3f(1.0f, 2.0f, 7.0f));  // the scroll wheel never reaches z
    EXPECT_EQ(InputAnswer("MousePosition"), "12.5 300 0");

    // Quarters and halves are exact in binary, so the text form has no rounding in it.
    QueueAccelerometerSample(0.25f, -0.5f, -1.0f, 1.0);
    EXPECT_EQ(InputAnswer("Acceleration"), "0.25 -0.5 -1");

    EXPECT_EQ(InputAnswer("CompositionString"), "");
    float x = 4.0f;
    float y = 5.5f;
    // The other direction: the script writes the position and the native manager is read directly.
    InputCall("SetCompositionCursorPos", {&x, &y});
    EXPECT_EQ(Input().GetCompositionCursorPos().x, 4.0f);
    EXPECT_EQ(Input().GetCompositionCursorPos().y, 5.5f);
}

TEST_F(InputBindingTest, TouchesFromAScriptedStreamAndTheirIndexBounds)
{
    // Only tick 0 is played. The move and the end at ticks 1 and 2 are parsed but not reached, so
    // both fingers have just begun.
    PlayTouches(
        "0 touch 0 began 10 20 1\n"
        "0 touch 1 began 100 200 2\n"
        "1 touch 0 moved 15 25\n"
        "2 touch 1 ended 100 200 2\n",
        0);
    const std::string outOfBounds = std::string("VornaException:") + kTouchIndexOutOfBounds;
    EXPECT_EQ(AsInt(InputCall("TouchCount")), 2);
    int first = 0;
    // The first and third numbers are the finger and its tap count: finger 0 tapped once, finger 1
    // below twice.
    EXPECT_EQ(InputAnswer("Touch", {&first}), "0 0 1 raw 10,20");
    int second = 1;
    EXPECT_EQ(InputAnswer("Touch", {&second}), "1 0 2 raw 100,200");
    EXPECT_EQ(InputAnswer("TouchAtCount"), outOfBounds);
    // With two touches the valid indices are 0 and 1; a negative index raises the same message as
    // one past the end.
    int before = -1;
    EXPECT_EQ(InputAnswer("Touch", {&before}), outOfBounds);
}

TEST_F(InputBindingTest, EveryFieldOfAScriptsTouchIsTheNativeTouchsField)
{
    // A screen of twice the view's points, so that pixels and points differ.
    class RetinaScreen : public ScreenManager
    {
    public:
        int GetWidth() const override { return 640; }
        int GetHeight() const override { return 960; }
    };
    // Set before InitScreenManager, so that the screen in use is this one.
    SetScreenManagerFactory([]() -> std::unique_ptr<ScreenManager> { return std::make_unique<RetinaScreen>(); });
    InitScreenManager();
    InstallPlayerInputBridge();
    // The move comes three ticks after the touch began, 0.05 seconds later, and goes by 30 and -40
    // points, so neither the time nor the position delta is zero.
    PlayTouches(
        "0 touch 0 began 10 20\n"
        "0 touch 1 began 100 200 2\n"
        "3 touch 1 moved 130 160 2\n",
        3);
    // The moved finger's touch of this frame.
    int index = -1;
    Touch native;
    // Stops at the first moved touch. If there is none, index stays -1 and the assertion below
    // ends the test before native is used.
    for (int i = 0; i < GetActiveTouchCount() && index < 0; ++i)
        if (GetTouch(i, native) && native.phase == kTouchMoved)
            index = i;
    ASSERT_GE(index, 0);
    // Distinct values in each field, so that fields read in another order show.
    EXPECT_EQ(native.tapCount, 2);
    EXPECT_NE(native.position.y, native.rawPosition.y);
    EXPECT_NE(native.deltaPosition.x, 0.0f);
    EXPECT_NE(native.deltaTime, 0.0f);
    EXPECT_EQ(native.phase, kTouchMoved);
    // The order is part of the check: finger id, these seven floats, tap count and phase make ten
    // integers, and TouchFields must return them in the same order.
    const float floats[] = {native.position.x,      native.position.y,      native.rawPosition.x, native.rawPosition.y,
                            native.deltaPosition.x, native.deltaPosition.y, native.deltaTime};
    std::vector<int32_t> expected{native.fingerId};
    for (float value : floats)
    {
        int32_t bits;
        // Floats are compared by their bits, not by value or after rounding: 1.0f becomes
        // 1065353216. A float read from the wrong place then shows as a different integer.
        std::memcpy(&bits, &value, sizeof(bits));
        expected.push_back(bits);
    }
    expected.push_back(native.tapCount);
    expected.push_back(native.phase);

    MonoArray* fields = reinterpret_cast<MonoArray*>(InputCall("TouchFields", {&index}));
    ASSERT_NE(fields, nullptr);
    std::vector<int32_t> managed;
    for (uintptr_t i = 0; i < mono_array_length(fields); ++i)
        managed.push_back(mono_array_get(fields, int32_t, i));
    // Compares the lengths too, so a missing or extra field also fails.
    EXPECT_EQ(managed, expected);
}

TEST_F(InputBindingTest, ScriptedFingersHoldTheMouseButtonsScriptsRead)
{
    // The fingers reach the mouse keys through the platform's emulation and
    // the player's input bridge, as in the player; one frame per tick.
    InstallPlayerInputBridge();
    // Finger 1 lifts a tick before finger 0, so one button is released while the other is still
    // held.
    const char* script =
        "0 touch 0 began 10 20\n"
        "0 touch 1 began 30 40\n"
        "1 touch 1 ended 30 40\n"
        "2 touch 0 ended 10 20\n";
    // The ticks must not go down from case to case, as the loop below only plays forward. Tick 1
    // shows both sides: button 0 is held but no longer newly pressed, and button 1 is already up.
    struct Case
    {
        int tick;
        int button;
        const char* held;
        const char* down;
    } cases[] = {
        {0, 0, "true", "true"},   {0, 1, "true", "true"},   {0, 2, "false", "false"},
        {1, 0, "true", "false"},  {1, 1, "false", "false"}, {2, 0, "false", "false"},
    };
    // Nothing is played yet; the first case plays tick 0.
    int played = -1;
    for (const Case& c : cases)
    {
        // Cases of the same tick share one played frame. The old frame ends before the next tick's
        // touches are played; ending it afterwards would clear the new presses before the script
        // reads them.
        for (; played < c.tick; ++played)
        {
            Input().InputEndFrame();
            PlayTouches(script, uint64_t(played + 1), uint64_t(played + 1));
        }
        int button = c.button;
        EXPECT_EQ(InputAnswer("MouseButton", {&button}), c.held) << "tick " << c.tick << " button " << c.button;
        EXPECT_EQ(InputAnswer("MouseButtonDown", {&button}), c.down) << "tick " << c.tick << " button " << c.button;
        if (c.button == 0)
        {
            // Mouse button 0 is also an ordinary key code, so GetKey must give the same held
            // state.
            int key = kFirstMouseButtonKey;
            EXPECT_EQ(InputAnswer("GetKey", {&key}), c.held) << "tick " << c.tick;
        }
    }
}

TEST_F(InputBindingTest, ATouchTheShellCannotFetchRaisesAnInternalError)
{
    class Failing : public ScriptTouchSource
    {
    public:
        // One touch is reported, so index 0 passes the bounds check and the failure comes from the
        // fetch itself, with a message of its own.
        int GetTouchCount() override { return 1; }
        bool GetTouch(int, Touch&) override { return false; }
    } failing;
    InstallScriptTouchSource(&failing);
    int first = 0;
    EXPECT_EQ(InputAnswer("Touch", {&first}), std::string("VornaException:") + kTouchInternalError);
}

// --- Events ---

TEST_F(InputBindingTest, ANewEventIsIgnorableWithoutACommandNameAndUseMarksItUsed)
{
    MonoObject* event = InputCall("NewEvent");
    // The number is the event's type and the quotes hold its command name: a new event has type
    // 11, and Use turns it into 12.
    EXPECT_EQ(InputAnswer("Describe", {event}), "11 ''");
    EXPECT_EQ(InputAnswer("Use", {event}), "12");
    ASSERT_NE(NativeEventOf(event), nullptr);
    EXPECT_EQ(NativeEventOf(event)->type, kInputEventRecordUsed);
}

TEST_F(InputBindingTest, EveryEventFieldRoundTripsAndTheKeyCodeKeepsSixteenBits)
{
    MonoObject* event = InputCall("NewEvent");
    // The key code goes in as 70000 and comes back as 4464, which is 70000 - 65536: the native
    // field keeps the low sixteen bits. The record is then read directly, to show that the values
    // really reached it.
    EXPECT_EQ(InputAnswer("RoundTrip", {event}), "4 1.5,-2.25 3,4.5 2 9 0.75 3 Z 4464 Copy");
    const InputEventRecord& native = *NativeEventOf(event);
    EXPECT_EQ(native.keyCode, 70000 % 65536);
    EXPECT_EQ(native.character, uint16_t('Z'));
    EXPECT_STREQ(native.GetCommandName(), "Copy");
}

TEST_F(InputBindingTest, CommandNamesAreCopiedAndNullMeansNone)
{
    MonoObject* event = InputCall("NewEvent");
    EXPECT_EQ(InputAnswer("SetCommandName", {event, NewString("Paste")}), "'Paste'");
    // Null and the empty string both read back as empty, but differ in the record: null leaves no
    // name at all, while "" stores a pointer to an empty string.
    EXPECT_EQ(InputAnswer("SetCommandName", {event, nullptr}), "''");
    EXPECT_EQ(NativeEventOf(event)->commandName, nullptr);
    EXPECT_EQ(InputAnswer("SetCommandName", {event, NewString("")}), "''");
    EXPECT_NE(NativeEventOf(event)->commandName, nullptr);
    // The letter takes two bytes in UTF-8, so this shows that the name survives the conversion
    // both ways.
    EXPECT_EQ(InputAnswer("SetCommandName", {event, NewString("K\xC3\xA4se")}), "'K\xC3\xA4se'");
}

TEST_F(InputBindingTest, ACopyKeepsItsCommandNameAfterTheSourceIsGone)
{
    MonoObject* source = InputCall("NewEvent");
    InputAnswer("SetCommandName", {source, NewString("SelectAll")});
    // A type other than the new event's 11, so that the copy is seen to take it over.
    int pressed = 3;
    InputCall("SetType", {source, &pressed});
    MonoObject* copy = InputCall("Copy", {source});
    EXPECT_NE(NativeEventOf(copy), NativeEventOf(source));
    // The source must be cleaned up before the copy is described; only then would a shared name be
    // a freed one.
    EXPECT_EQ(InputAnswer("Cleanup", {source}), "cleared");
    // The source's name is freed; reading the copy's would trip ASan if the
    // copy shared it.
    EXPECT_EQ(InputAnswer("Describe", {copy}), "3 'SelectAll'");
    EXPECT_EQ(InputAnswer("Cleanup", {source}), "cleared");  // a second clean-up finds nothing
}

TEST_F(InputBindingTest, CopyingFromAMissingEventRaisesTheEmptyNullReferenceAndStoresNothing)
{
    EXPECT_EQ(InputAnswer("CopyOfNull"), "ArgumentException:Event to copy from is null.");
    // The word after the exception tells what became of the target: "empty" after both failures,
    // "stored" once the source has a native event. A null source and one without a native event
    // fail alike.
    EXPECT_EQ(InputAnswer("InitCopyIntoBlank", {nullptr}), "NullReferenceException: empty");
    MonoObject* blank = InputCall("Blank");
    EXPECT_EQ(InputAnswer("InitCopyIntoBlank", {blank}), "NullReferenceException: empty");
    EXPECT_EQ(InputAnswer("InitCopyIntoBlank", {InputCall("NewEvent")}), "ok stored");
}

TEST_F(InputBindingTest, EveryFieldHandlerOfAnEventWithoutItsNativeEventRaisesTheEmptyNullReference)
{
    MonoArray* answers = reinterpret_cast<MonoArray*>(InputCall("WithoutNative", {InputCall("Blank")}));
    ASSERT_NE(answers, nullptr);
    // One answer for each handler the fixture calls, so the number changes with that list. It is
    // an assertion because a shorter array would otherwise let the loop pass over missing
    // handlers.
    ASSERT_EQ(mono_array_length(answers), 20u);
    for (uintptr_t i = 0; i < mono_array_length(answers); ++i)
        EXPECT_EQ(ToUTF8(mono_array_get(answers, MonoObject*, i)), "NullReferenceException:") << i;
}

TEST_F(InputBindingTest, EntriesTakingARawEventAddressAreHiddenFromGameScripts)
{
    // One word of accessibility for each of three entries; none of them is public.
    EXPECT_EQ(InputAnswer("RawAddressEntries"), "private assembly assembly");
}

TEST(InputEventRecord, CopiesAndMovesOwnTheirCommandNames)
{
    InputEventRecord a;
    EXPECT_EQ(a.type, kInputEventRecordIgnore);
    EXPECT_STREQ(a.GetCommandName(), "");
    // The name and a plain field are both set, so the copies and moves below are checked for each.
    a.SetCommandName("Cut");
    a.keyCode = 9;
    InputEventRecord b(a);
    EXPECT_NE(b.commandName, a.commandName);
    InputEventRecord c(std::move(a));
    // The move hands the string over and leaves null behind, so the two records never free the
    // same one.
    EXPECT_EQ(a.commandName, nullptr);
    EXPECT_STREQ(c.GetCommandName(), "Cut");
    b = c;
    // Self-assignment must keep the name: freeing the old string before copying it would read
    // freed memory.
    b = b;
    EXPECT_STREQ(b.GetCommandName(), "Cut");
    // Assigning an empty record takes c's name away, while b keeps its own, since b = c copied the
    // string and did not share it.
    c = InputEventRecord();
    EXPECT_EQ(c.commandName, nullptr);
    // The 9 was set on a, moved to c and assigned from there to b.
    EXPECT_EQ(b.keyCode, 9);
}

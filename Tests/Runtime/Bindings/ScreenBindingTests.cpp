// The screen, quality and on-screen keyboard bindings, called from C#: over a
// screen manager of the test's, the Null device behind the recording device,
// and the shell's keyboard over the host's text input.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <mono/metadata/object.h>

#include "Classes/UI/Keyboard.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostInputScript.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Host/HostScreens.h"
#include "Kits/Host/HostTextInput.h"
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingServices.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Platform/TouchScreenKeyboard.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/ScreenManager.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"

using namespace binding_test;

namespace
{
MonoObject* ScreenCall(const char* method, std::initializer_list<void*> arguments = {})
{
    return CallStatic("BindingFixtures", "ScreenCalls", method, arguments);
}

// For fixture methods that return a string; the others go through ScreenCall and are unboxed by
// their own type.
std::string ScreenAnswer(const char* method, std::initializer_list<void*> arguments = {})
{
    return ToUTF8(ScreenCall(method, arguments));
}

// Unboxing gives the address of the value inside the box, so the pointer is read from there. A
// missing box counts as a null pointer.
void* AsPointer(MonoObject* boxed)
{
    return boxed ? *static_cast<void**>(mono_object_unbox(boxed)) : nullptr;
}

/// A screen whose size and cursor lock the test sets.
class ScreenStandIn : public ScreenManager
{
public:
    int GetWidth() const override { return 1136; }
    int GetHeight() const override { return 640; }
    bool GetLockCursor() const override { return locked; }
    void SetLockCursor(bool lock) override { locked = lock; }
    // Static because the manager is built by the factory and the test never holds the instance. It
    // outlives a test, so a test sets it before relying on it.
    static inline bool locked = false;
};

class ScreenBindingTest : public BindingTest
{
protected:
    // Runs for each screen test, whichever globals it set. The slots are emptied before the base
    // clean-up, so none still points at a settings object made by the test while that runs.
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        SetManagerByIndex(kQualitySettingsSlot, nullptr);
        SetManagerByIndex(kPlayerSettingsSlot, nullptr);
        ReleaseScreenManager();
        SetScreenManagerFactory(nullptr);
        BindingTest::TearDown();
    }
};
}  // namespace

TEST_F(ScreenBindingTest, TheScreensSizeAndCursorLockComeFromTheScreenManager)
{
    EXPECT_EQ(ScreenAnswer("Screen"), "0x0 free");  // no screen manager yet
    // Registering the factory is only half of it: InitScreenManager has to follow before the size
    // is expected to change from 0x0.
    SetScreenManagerFactory([]() -> std::unique_ptr<ScreenManager> { return std::make_unique<ScreenStandIn>(); });
    InitScreenManager();
    ScreenStandIn::locked = false;
    EXPECT_EQ(ScreenAnswer("Screen"), "1136x640 free");
    ScreenCall("LockCursor", {&g_ManagedTrue});
    EXPECT_TRUE(ScreenStandIn::locked);
    EXPECT_EQ(ScreenAnswer("Screen"), "1136x640 locked");
    ScreenCall("LockCursor", {&g_ManagedFalse});
    EXPECT_FALSE(ScreenStandIn::locked);
}

TEST_F(ScreenBindingTest, PixelLightCountIsTheCurrentLevelsAndTheColourSpaceIsGammaWithoutSRGB)
{
    EXPECT_EQ(AsInt(ScreenCall("PixelLightCount")), 0);  // no quality settings
    auto& quality = MakeObject<QualitySettings>();
    quality.GetLevels().resize(2);
    quality.GetLevels()[0].pixelLightCount = 1;
    quality.GetLevels()[1].pixelLightCount = 4;
    // Makes the second level current, so 4 is expected and not the 1 of the first level.
    quality.SetCurrentIndex(1);
    SetManagerByIndex(kQualitySettingsSlot, &quality);
    EXPECT_EQ(AsInt(ScreenCall("PixelLightCount")), 4);
    int count = 6;
    ScreenCall("SetPixelLightCount", {&count});
    // The setter writes to the current level alone: level 1 goes from 4 to 6 and level 0 keeps its
    // 1.
    EXPECT_EQ(quality.GetLevels()[1].pixelLightCount, 6);
    EXPECT_EQ(quality.GetLevels()[0].pixelLightCount, 1);
    EXPECT_EQ(AsInt(ScreenCall("PixelLightCount")), 6);

    EXPECT_EQ(AsInt(ScreenCall("ColorSpace")), 0);  // no player settings
    auto& settings = MakeObject<PlayerSettings>();
    settings.m_ActiveColorSpace = 1;  // linear asked for
    SetManagerByIndex(kPlayerSettingsSlot, &settings);
    // Linear is answered only when the settings ask for it, a device exists and that device has
    // sRGB. The checks add one condition at a time, and the answer stays 0 until the last.
    EXPECT_EQ(AsInt(ScreenCall("ColorSpace")), 0);  // no device
    GraphicsCaps caps;
    caps.hasSRGB = false;
    SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
    EXPECT_EQ(AsInt(ScreenCall("ColorSpace")), 0);
    caps.hasSRGB = true;
    // A new device is made with the changed caps, as the caps are given at construction.
    SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
    EXPECT_EQ(AsInt(ScreenCall("ColorSpace")), 1);
}

// --- The on-screen keyboard over the shell's keyboard ---

namespace
{
// Sets up the shell's keyboard over the host's text input, with a run loop the test turns by hand,
// so nothing depends on real time.
class KeyboardBindingTest : public BindingTest
{
protected:
    // Leftover host state and the old delegate are cleared first; the view and the loop are in
    // place before the shell's functions are installed.
    void SetUp() override
    {
        BindingTest::SetUp();
        HostResetScreens();
        HostResetKeyboardForTests();
        KeyboardDelegate::DestroyInstanceForTests();
        InstallKeyboardMainView(&m_MainView);
        HostSetMainRunLoop(&m_Loop);
        InstallShellKeyboard();
    }
    // The delegate goes first, while its view and loop are still installed. Both are members of
    // this fixture, so the global pointers to them must be cleared before it is destroyed.
    void TearDown() override
    {
        KeyboardDelegate::DestroyInstanceForTests();
        HostSetMainRunLoop(nullptr);
        InstallKeyboardMainView(nullptr);
        SetShellKeyboardFunctions(nullptr);
        HostResetKeyboardForTests();
        HostResetScreens();
        BindingTest::TearDown();
    }

    // Runs the managed constructor, then one turn of the loop, so that work queued on the loop is
    // done before the caller looks at the shell.
    MonoObject* Open(const char* text, int type, bool autocorrection, bool multiline, bool secure, bool alert,
                     const char* placeholder)
    {
        // Each flag needs an address of its own that stays valid through the call, and one byte is
        // the size of a managed bool here.
        uint8_t flags[4] = {BoolToScriptingBool(autocorrection), BoolToScriptingBool(multiline),
                            BoolToScriptingBool(secure), BoolToScriptingBool(alert)};
        MonoObject* keyboard = ScreenCall("OpenKeyboard", {NewString(text), &type, &flags[0], &flags[1], &flags[2],
                                                           &flags[3], NewString(placeholder)});
        m_Loop.RunTurn();
        return keyboard;
    }
    // Tells whether the host took the event; callers assert it, so a refused event is not mistaken
    // for a wrong answer later.
    static bool Play(HostKeyboardAction action, const char* text)
    {
        return HostKeyboardPlayEvent(HostKeyboardEvent{action, std::string(text)});
    }

    KeyboardMainView m_MainView;
    // Must stay above the loop, which is built with a reference to it: members are constructed in
    // this order and destroyed in reverse.
    HostVirtualClock m_Clock;
    HostRunLoop m_Loop{m_Clock};
};
}  // namespace

TEST_F(KeyboardBindingTest, TheConstructorShowsTheShellsKeyboardWithItsValuesTextAndPlaceholder)
{
    MonoObject* keyboard = Open("Pilot", 4, false, false, true, true, "Call sign");
    auto* record = static_cast<TouchScreenKeyboardRecord*>(AsPointer(ScreenCall("KeyboardRecord", {keyboard})));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->keyboardType, 4);
    EXPECT_EQ(record->placeholder, "Call sign");
    EXPECT_FALSE(record->autocorrection);
    EXPECT_FALSE(record->multiline);
    EXPECT_TRUE(record->secure);
    EXPECT_TRUE(record->alert);

    KeyboardDelegate& shell = KeyboardDelegate::Instance();
    EXPECT_TRUE(shell.IsActive());
    EXPECT_FALSE(shell.IsMultiline());
    EXPECT_EQ(shell.GetInitialText(), "Pilot");
    EXPECT_EQ(shell.GetKeyboardType(), 4);
    HostTextInput& field = shell.GetTextField();
    // Without multiline the single-line field is the one shown; the multiline keyboard below uses
    // the text view.
    EXPECT_EQ(shell.GetInputView(), &field);
    EXPECT_EQ(field.GetPlaceholder(), "Call sign");
    EXPECT_EQ(field.autocorrectionType, 1);  // no autocorrection
    EXPECT_EQ(field.keyboardAppearance, 1);  // alert
    EXPECT_TRUE(field.secureTextEntry);

    // Opened while the first is still there: the shell's one keyboard takes on the new settings,
    // while each managed object is destroyed on its own.
    MonoObject* multiline = Open("", 0, true, true, false, false, "");
    EXPECT_TRUE(KeyboardDelegate::Instance().IsMultiline());
    EXPECT_EQ(KeyboardDelegate::Instance().GetTextView().autocorrectionType, 0);
    ScreenCall("DestroyKeyboard", {multiline});
    ScreenCall("DestroyKeyboard", {keyboard});
}

TEST_F(KeyboardBindingTest, EachNonZeroFlagValueOfTheConstructorHelperIsTrue)
{
    struct Case
    {
        // Whole ints and not bools. 256 and INT32_MIN have a zero low byte, so cutting them to a
        // byte would turn them false, and 2 or -1 would fail a comparison with 1.
        int autocorrection, multiline, secure, alert;
        bool expected[4];
    } cases[] = {
        {2, 0, -1, 256, {true, false, true, true}},
        {0, 7, 0, INT32_MIN, {false, true, false, true}},
        {0, 0, 0, 0, {false, false, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.autocorrection << " " << c.multiline << " " << c.secure << " " << c.alert);
        int type = 5;
        int values[4] = {c.autocorrection, c.multiline, c.secure, c.alert};
        MonoObject* keyboard = ScreenCall("OpenKeyboardWithValues", {NewString("Text"), &type, &values[0], &values[1],
                                                                     &values[2], &values[3], NewString("Hint")});
        m_Loop.RunTurn();
        auto* record = static_cast<TouchScreenKeyboardRecord*>(AsPointer(ScreenCall("KeyboardRecord", {keyboard})));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->keyboardType, 5);
        EXPECT_EQ(record->placeholder, "Hint");
        EXPECT_EQ(record->autocorrection, c.expected[0]);
        EXPECT_EQ(record->multiline, c.expected[1]);
        EXPECT_EQ(record->secure, c.expected[2]);
        EXPECT_EQ(record->alert, c.expected[3]);

        // The shell's keyboard was shown with the same settings.
        KeyboardDelegate& shell = KeyboardDelegate::Instance();
        EXPECT_EQ(shell.GetInitialText(), "Text");
        EXPECT_EQ(shell.GetKeyboardType(), 5);
        EXPECT_EQ(shell.IsMultiline(), c.expected[1]);
        // The settings land on whichever input is in use, so the check follows the multiline flag.
        HostTextInput& input = c.expected[1] ? shell.GetTextView() : shell.GetTextField();
        // The sense is reversed here: 0 when autocorrection is on and 1 when it is off.
        EXPECT_EQ(input.autocorrectionType, c.expected[0] ? 0 : 1);
        EXPECT_EQ(input.keyboardAppearance, c.expected[3] ? 1 : 0);
        EXPECT_EQ(input.secureTextEntry, c.expected[2]);
        ScreenCall("DestroyKeyboard", {keyboard});
    }
}

TEST_F(KeyboardBindingTest, TextAndDoneFollowTheHostUntilTheKeyboardIsDestroyed)
{
    MonoObject* keyboard = Open("Pilot", 0, true, false, false, false, "");
    EXPECT_EQ(ScreenAnswer("KeyboardState", {keyboard}), "'Pilot' open");
    ASSERT_TRUE(Play(HostKeyboardAction::Text, "Maverick"));
    EXPECT_EQ(ScreenAnswer("KeyboardState", {keyboard}), "'Maverick' open");
    // Done carries a last text too, so the answer changes from Maverick to Goose along with the
    // state.
    ASSERT_TRUE(Play(HostKeyboardAction::Done, "Goose"));
    EXPECT_EQ(ScreenAnswer("KeyboardState", {keyboard}), "'Goose' done");

    ScreenCall("DestroyKeyboard", {keyboard});
    EXPECT_EQ(AsPointer(ScreenCall("KeyboardRecord", {keyboard})), nullptr);
    // With the record gone the managed object still answers, with empty text and not done.
    EXPECT_EQ(ScreenAnswer("KeyboardState", {keyboard}), "'' open");
}

TEST_F(KeyboardBindingTest, DestroyingTwiceOfEitherClassReleasesTheRecordOnce)
{
    MonoObject* keyboard = Open("Once", 0, true, false, false, false, "");
    ScreenCall("DestroyKeyboard", {keyboard});
    ScreenCall("DestroyKeyboard", {keyboard});  // a second release would be a double free (ASan)
    EXPECT_EQ(AsPointer(ScreenCall("KeyboardRecord", {keyboard})), nullptr);

    // The older class holds the same record and releases it the same way.
    MonoObject* older = ScreenCall("OlderKeyboard");
    // Made natively and handed over by the next call. From then on the managed object releases it,
    // so the test must not.
    void* record = CreateTouchScreenKeyboard("Older", 0, 1, 0, 0, 0, "Placeholder");
    ScreenCall("SetKeyboardRecord", {older, &record});
    ScreenCall("DestroyKeyboard", {older});
    ScreenCall("DestroyKeyboard", {older});
    EXPECT_EQ(AsPointer(ScreenCall("KeyboardRecord", {older})), nullptr);
}

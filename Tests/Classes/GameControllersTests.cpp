/*
 * Checks how connected game controllers become joystick keys and axes. A poll numbers the
 * controllers from 1 in list order and writes their state through the input bridge, here a
 * recording one. A button goes out twice, once under the controller's joystick and once under
 * joystick 0, the "any controller" key. Pause is an event rather than a state: a handler flips a
 * flag, and the next poll reports and clears it. The framework has to be loaded first, and a poll
 * has to install the handlers before a press can count.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <span>
#include <utility>

#include "Classes/Vorna/GameControllers.h"
#include "Kits/Host/HostGameControllers.h"
#include "Runtime/Platform/PlatformInputBridge.h"
#include "Runtime/Player/KeyNames.h"

namespace
{
/// Records what reaches the input manager; key names resolve through the
/// player's own key-name table.
class RecordingInputBridge : public PlatformInputBridge
{
public:
    // The map keeps only the last state of each key, so keyWrites counts the calls separately,
    // repeated writes included.
    void SetKeyState(int key, bool down) override
    {
        keys[key] = down;
        ++keyWrites;
    }
    void SetJoystickPosition(int joystick, int axis, float value) override { axes[{joystick, axis}] = value; }
    // The leading :: is needed: an unqualified call would find this member itself and recurse
    // without end.
    int StringToKeyCode(const char* name) const override { return ::StringToKeyCode(name); }

    /// The state of "joystick <joystick> button <button>" (joystick 0 is
    /// "joystick button <button>"); none when it was never written.
    std::optional<bool> Button(int joystick, int button) const
    {
        // A key that was never written differs from one written as up. A plain bool could not show
        // that a standard pad leaves the trigger keys alone.
        auto it = keys.find(JoystickButtonKey(joystick, button));
        return it == keys.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    std::optional<float> Axis(int joystick, int axis) const
    {
        auto it = axes.find({joystick, axis});
        return it == axes.end() ? std::nullopt : std::optional<float>(it->second);
    }
    void Clear()
    {
        keys.clear();
        axes.clear();
        keyWrites = 0;
    }

    std::map<int, bool> keys;
    std::map<std::pair<int, int>, float> axes;
    int keyWrites = 0;
};

class GameControllersFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // The bridge resolves key names through these tables, so they have to exist before
        // anything is polled.
        BuildKeyNameTables();
        InstallPlatformInputBridge(&bridge);
        HostResetGameControllers();
        // Also forgets the one-time framework look-up, so that each test makes its own.
        ResetGameControllersForTests();
    }
    void TearDown() override
    {
        HostResetGameControllers();
        ResetGameControllersForTests();
        // The bridge is a member of the fixture and has to be withdrawn before it is destroyed.
        // The name tables it depends on go after it.
        InstallPlatformInputBridge(nullptr);
        ReleaseKeyNameTables();
    }

    /// One frame's poll, recorded afresh.
    void Poll()
    {
        // Without clearing, a key this frame did not write would still show its state from an
        // earlier one.
        bridge.Clear();
        VornaPollGameControllers();
    }

    RecordingInputBridge bridge;
};

struct ButtonCase
{
    HostControllerButton button;
    int number;
};
// Both profiles' buttons and their numbers.
constexpr ButtonCase kCommonButtons[] = {
    {HostControllerButton::Up, 4},           {HostControllerButton::Right, 5},
    {HostControllerButton::Down, 6},         {HostControllerButton::Left, 7},
    {HostControllerButton::A, 14},           {HostControllerButton::B, 13},
    {HostControllerButton::Y, 12},           {HostControllerButton::X, 15},
    {HostControllerButton::LeftShoulder, 8}, {HostControllerButton::RightShoulder, 9},
};
constexpr ButtonCase kTriggers[] = {{HostControllerButton::LeftTrigger, 10}, {HostControllerButton::RightTrigger, 11}};
// Number 0 is the pause button, written on each poll although no ButtonCase presses it. The others
// are the numbers from both tables above; the standard list lacks the triggers' 10 and 11.
constexpr int kExtendedNumbers[] = {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr int kStandardNumbers[] = {0, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15};

/// Presses one button alone and checks that exactly its number is down,
/// both for joystick 1 and for any controller, among every number the
/// profile writes.
void ExpectButtonAlone(RecordingInputBridge& bridge, HostGameController& controller, const ButtonCase& c,
                       std::span<const int> written)
{
    SCOPED_TRACE(HostControllerButtonName(c.button));
    controller.SetButton(c.button, 1.0f);
    bridge.Clear();
    VornaPollGameControllers();
    // Each number has two keys, so 13 numbers give 26 entries for the extended profile and 11 give
    // 22 for the standard one. Together with the loop below this rules out a write to any other
    // key.
    EXPECT_EQ(bridge.keys.size(), 2 * written.size());
    for (int number : written)
    {
        SCOPED_TRACE(number);
        EXPECT_EQ(bridge.Button(1, number), std::optional<bool>(number == c.number));
        EXPECT_EQ(bridge.Button(0, number), std::optional<bool>(number == c.number));
    }
    // Released again, or the next case would find two buttons down.
    controller.SetButton(c.button, 0.0f);
}
}  // namespace

TEST_F(GameControllersFixture, ExtendedGamepadButtonNumbers)
{
    // With a single pad connected, joystick 1 and the "any controller" key have to agree, as
    // ExpectButtonAlone expects.
    HostGameController& pad = HostConnectGameController(0, HostControllerProfile::Extended);
    VornaLoadGameControllerFramework();
    for (const ButtonCase& c : kCommonButtons)
        ExpectButtonAlone(bridge, pad, c, kExtendedNumbers);
    for (const ButtonCase& c : kTriggers)
        ExpectButtonAlone(bridge, pad, c, kExtendedNumbers);
}

TEST_F(GameControllersFixture, StandardGamepadButtonNumbers)
{
    HostGameController& pad = HostConnectGameController(0, HostControllerProfile::Standard);
    VornaLoadGameControllerFramework();
    // No triggers: keys 10 and 11 are never written, even when pressed.
    for (const ButtonCase& c : kCommonButtons)
        ExpectButtonAlone(bridge, pad, c, kStandardNumbers);
    pad.SetButton(HostControllerButton::LeftTrigger, 1.0f);
    Poll();
    EXPECT_FALSE(bridge.Button(1, 10).has_value());
    EXPECT_FALSE(bridge.Button(0, 10).has_value());
}

TEST_F(GameControllersFixture, AxisSignsPerProfile)
{
    // Id 3 is connected before id 1: joystick numbers follow the order of connection, not the ids.
    HostGameController& extended = HostConnectGameController(3, HostControllerProfile::Extended);
    HostGameController& standard = HostConnectGameController(1, HostControllerProfile::Standard);
    for (HostGameController* pad : {&extended, &standard})
    {
        // Both pads get the same input, with sticks and d-pad set differently, so a result shows
        // its source: 0.5 on axis 0 is the left stick, -1 the d-pad. The values are exact in
        // binary, so they can be compared for equality.
        pad->SetAxis(HostControllerAxis::LeftX, 0.5f);
        pad->SetAxis(HostControllerAxis::LeftY, 0.25f);
        pad->SetAxis(HostControllerAxis::RightX, -0.75f);
        pad->SetAxis(HostControllerAxis::RightY, 1.0f);
        pad->SetAxis(HostControllerAxis::DpadX, -1.0f);
        pad->SetAxis(HostControllerAxis::DpadY, 1.0f);
    }
    VornaLoadGameControllerFramework();
    Poll();

    // Joystick 1, the extended pad (connected first): the sticks, y flipped.
    EXPECT_EQ(bridge.Axis(1, 0), 0.5f);
    EXPECT_EQ(bridge.Axis(1, 1), -0.25f);
    EXPECT_EQ(bridge.Axis(1, 2), -0.75f);
    EXPECT_EQ(bridge.Axis(1, 3), -1.0f);
    // DpadY at 1 presses Up, number 4, and DpadX at -1 presses Left, number 7.
    EXPECT_EQ(bridge.Button(1, 4), true);  // its d-pad only as buttons
    EXPECT_EQ(bridge.Button(1, 7), true);
    // Joystick 2, the standard pad: the d-pad is its two axes.
    EXPECT_EQ(bridge.Axis(2, 0), -1.0f);
    EXPECT_EQ(bridge.Axis(2, 1), -1.0f);
    EXPECT_FALSE(bridge.Axis(2, 2).has_value());
    EXPECT_FALSE(bridge.Axis(2, 3).has_value());
    EXPECT_EQ(bridge.Button(2, 4), true);
    EXPECT_EQ(bridge.Button(2, 7), true);
    EXPECT_EQ(bridge.Button(2, 6), false);
}

TEST_F(GameControllersFixture, NothingWithoutControllersOrWithoutTheFramework)
{
    // The framework is present here but no controller is, so a poll writes nothing, not even
    // released buttons.
    VornaLoadGameControllerFramework();
    Poll();
    EXPECT_EQ(bridge.keyWrites, 0);
    EXPECT_TRUE(bridge.axes.empty());

    // The look-up happens once: a framework that shows up later is not seen.
    ResetGameControllersForTests();
    HostSetGameControllerFrameworkAvailable(false);
    VornaLoadGameControllerFramework();
    HostSetGameControllerFrameworkAvailable(true);
    VornaLoadGameControllerFramework();
    // An extended pad would cause writes on a poll if the framework had been found, so the silence
    // below comes from the remembered look-up.
    HostConnectGameController(0, HostControllerProfile::Extended);
    Poll();
    EXPECT_EQ(bridge.keyWrites, 0);
    EXPECT_TRUE(bridge.axes.empty());
}

TEST_F(GameControllersFixture, APausePressIsButtonZeroForOneFrame)
{
    HostGameController& pad = HostConnectGameController(0, HostControllerProfile::Standard);
    VornaLoadGameControllerFramework();
    // Neither connecting the pad nor loading the framework installs a handler; the first poll
    // does.
    EXPECT_FALSE(pad.HasPauseHandler());
    Poll();  // installs the pause handler
    ASSERT_TRUE(pad.HasPauseHandler());
    EXPECT_EQ(bridge.Button(1, 0), false);

    // The press sets the flag at once, under index 0 for joystick 1. The first poll after it
    // reports the button down and clears the flag, so the second reports it up.
    pad.PressPause();
    EXPECT_TRUE(GetGameControllerPauseFlag(0));
    Poll();
    EXPECT_EQ(bridge.Button(1, 0), true);
    EXPECT_EQ(bridge.Button(0, 0), true);
    EXPECT_FALSE(GetGameControllerPauseFlag(0));
    Poll();
    EXPECT_EQ(bridge.Button(1, 0), false);

    // Two presses within one frame cancel out.
    pad.PressPause();
    pad.PressPause();
    Poll();
    EXPECT_EQ(bridge.Button(1, 0), false);
}

TEST_F(GameControllersFixture, AControllerWithItsOwnPauseHandlerKeepsIt)
{
    HostGameController& pad = HostConnectGameController(0, HostControllerProfile::Extended);
    int ownPresses = 0;
    // Set before the first poll, which leaves an existing handler in place. The press therefore
    // reaches only this counter, and button 0 stays up.
    pad.SetPauseHandler([&](HostGameController&) { ++ownPresses; });
    VornaLoadGameControllerFramework();
    Poll();
    pad.PressPause();
    Poll();
    EXPECT_EQ(ownPresses, 1);
    EXPECT_EQ(bridge.Button(1, 0), false);
}

TEST_F(GameControllersFixture, FiveControllersArePolledButOnlyFourReportPause)
{
    HostGameController* pads[5];
    // Ids 10 to 14 become joysticks 1 to 5.
    for (int i = 0; i < 5; ++i)
        pads[i] = &HostConnectGameController(10 + i, HostControllerProfile::Extended);
    VornaLoadGameControllerFramework();
    pads[4]->SetButton(HostControllerButton::A, 1.0f);
    Poll();
    for (int joystick = 1; joystick <= 5; ++joystick)
    {
        SCOPED_TRACE(joystick);
        // An untouched axis is still written as 0, so a value here proves that the controller was
        // polled; a skipped one would have none.
        EXPECT_EQ(bridge.Axis(joystick, 0), 0.0f);
        EXPECT_EQ(bridge.Button(joystick, 14), joystick == 5);
        EXPECT_TRUE(pads[joystick - 1]->HasPauseHandler());
    }

    for (HostGameController* pad : pads)
        pad->PressPause();
    Poll();
    for (int joystick = 1; joystick <= 4; ++joystick)
        EXPECT_EQ(bridge.Button(joystick, 0), true) << joystick;
    EXPECT_EQ(bridge.Button(5, 0), false);
    // The "any controller" key takes the last controller's word.
    EXPECT_EQ(bridge.Button(0, 0), false);

    // The fifth one's presses never reach the first four's flags.
    pads[4]->PressPause();
    for (int i = 0; i < kControllerPauseFlagCount; ++i)
        EXPECT_FALSE(GetGameControllerPauseFlag(i)) << i;
}

TEST_F(GameControllersFixture, PauseFollowsTheListPlaceAfterADisconnection)
{
    HostConnectGameController(0, HostControllerProfile::Extended);
    HostGameController& second = HostConnectGameController(1, HostControllerProfile::Extended);
    VornaLoadGameControllerFramework();
    // Installs both handlers while this pad is still second in the list.
    Poll();
    HostDisconnectGameController(0);
    second.PressPause();  // now first in the list
    // The handler looks up the controller's place when it is pressed. Had it kept the place from
    // installation, flag 1 would be set and joystick 1 would report nothing.
    EXPECT_TRUE(GetGameControllerPauseFlag(0));
    EXPECT_FALSE(GetGameControllerPauseFlag(1));
    Poll();
    EXPECT_EQ(bridge.Button(1, 0), true);
}

TEST_F(GameControllersFixture, JoystickButtonNamesBeyondTheTableAreSkipped)
{
    // Joystick rows end at 11: a twelfth controller's button reaches only the
    // "any controller" key, and nothing writes the no-key code 0.
    VornaSetJoystickButton(12, 14, true);
    EXPECT_EQ(bridge.Button(0, 14), true);
    EXPECT_EQ(bridge.keyWrites, 1);
    EXPECT_EQ(bridge.keys.count(0), 0u);

    // Row 11 is still in the table, so press and release both reach the joystick's own key, and
    // the press reaches the "any controller" key as well.
    VornaSetJoystickButton(11, 19, true);
    EXPECT_EQ(bridge.Button(11, 19), true);
    EXPECT_EQ(bridge.Button(0, 19), true);
    VornaSetJoystickButton(11, 19, false);
    EXPECT_EQ(bridge.Button(11, 19), false);
}

TEST_F(GameControllersFixture, ToggleIgnoresControllersOutsideTheList)
{
    VornaLoadGameControllerFramework();
    // Built directly instead of being connected, so the list is empty and neither this controller
    // nor null has a place in it. No flag may flip for either.
    HostGameController stray(0, HostControllerProfile::Extended);
    VornaToggleGameControllerPause(&stray);
    VornaToggleGameControllerPause(nullptr);
    for (int i = 0; i < kControllerPauseFlagCount; ++i)
        EXPECT_FALSE(GetGameControllerPauseFlag(i));
}

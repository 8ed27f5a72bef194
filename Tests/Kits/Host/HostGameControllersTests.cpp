/*
 * Plays the part of a controller framework: controllers are connected to slots, fed with button
 * and axis values, and read back. They live in a registry shared by the whole process, which the
 * fixture resets before and after a test. The framework object lists them in connection order,
 * while lookups go by slot. The input feed acts on that same registry, so what it plays can be
 * checked through the ordinary lookup.
 */
#include "Kits/Host/HostGameControllers.h"

#include <gtest/gtest.h>

namespace
{
class HostGameControllersFixture : public testing::Test
{
protected:
    void SetUp() override { HostResetGameControllers(); }
    void TearDown() override { HostResetGameControllers(); }
};

// Lists the slots in the order the framework reports them. The framework pointer is used
// unchecked, so it must be available when this is called.
std::vector<int> Slots()
{
    std::vector<int> slots;
    for (HostGameController* c : HostLoadGameControllerFramework()->Controllers())
        slots.push_back(c->GetSlot());
    return slots;
}
}  // namespace

TEST_F(HostGameControllersFixture, TheListKeepsConnectionOrder)
{
    HostConnectGameController(5, HostControllerProfile::Extended);
    HostConnectGameController(2, HostControllerProfile::Standard);
    HostConnectGameController(9, HostControllerProfile::Extended);
    EXPECT_EQ(Slots(), (std::vector<int>{5, 2, 9}));

    EXPECT_TRUE(HostDisconnectGameController(2));
    // The slot is already empty, which is reported by the return value and is otherwise harmless.
    EXPECT_FALSE(HostDisconnectGameController(2));
    EXPECT_EQ(HostFindGameController(2), nullptr);
    // Connecting an occupied slot again replaces its controller at the end.
    HostGameController& again = HostConnectGameController(5, HostControllerProfile::Standard);
    // After slot 2 left, the list was 5, 9. Connecting 5 again removes the old entry and appends
    // the new one, giving 9, 5.
    EXPECT_EQ(Slots(), (std::vector<int>{9, 5}));
    EXPECT_EQ(HostFindGameController(5), &again);
    EXPECT_FALSE(again.IsExtended());
}

TEST_F(HostGameControllersFixture, TheFrameworkMayBeMissing)
{
    HostSetGameControllerFrameworkAvailable(false);
    EXPECT_EQ(HostLoadGameControllerFramework(), nullptr);
    // A reset also makes the framework available again, so a test that hides it does not affect
    // the next.
    HostResetGameControllers();
    EXPECT_NE(HostLoadGameControllerFramework(), nullptr);
}

TEST_F(HostGameControllersFixture, TheDpadIsOnePairOfAxes)
{
    HostGameController& pad = HostConnectGameController(0, HostControllerProfile::Standard);
    pad.SetButton(HostControllerButton::Up, 1.0f);
    // Up is the positive half of the axis and Down the negative half, so both buttons are views of
    // one stored number.
    EXPECT_EQ(pad.GetAxis(HostControllerAxis::DpadY), 1.0f);
    EXPECT_TRUE(pad.IsPressed(HostControllerButton::Up));
    EXPECT_FALSE(pad.IsPressed(HostControllerButton::Down));

    // Releasing a direction the pad no longer points to leaves it alone.
    pad.SetButton(HostControllerButton::Down, 0.5f);
    // The axis is at -0.5 by now because Down replaced Up. Zeroing it on this release would let go
    // of Down as well.
    pad.SetButton(HostControllerButton::Up, 0.0f);
    EXPECT_EQ(pad.GetAxis(HostControllerAxis::DpadY), -0.5f);
    EXPECT_TRUE(pad.IsPressed(HostControllerButton::Down));
    pad.SetButton(HostControllerButton::Down, 0.0f);
    EXPECT_EQ(pad.GetAxis(HostControllerAxis::DpadY), 0.0f);

    pad.SetAxis(HostControllerAxis::DpadX, -0.25f);
    // The sign picks the button and the magnitude becomes its value, so -0.25 reads as Left at
    // 0.25 and Right at 0.
    EXPECT_EQ(pad.GetButtonValue(HostControllerButton::Left), 0.25f);
    EXPECT_EQ(pad.GetButtonValue(HostControllerButton::Right), 0.0f);
}

TEST_F(HostGameControllersFixture, AStandardGamepadHasNoSticksOrTriggers)
{
    HostGameController& standard = HostConnectGameController(0, HostControllerProfile::Standard);
    HostGameController& extended = HostConnectGameController(1, HostControllerProfile::Extended);
    // Both pads get the same input, so a difference in the readings can come from the profile
    // alone.
    for (HostGameController* pad : {&standard, &extended})
    {
        pad->SetAxis(HostControllerAxis::LeftX, 0.5f);
        pad->SetAxis(HostControllerAxis::RightY, -2.0f);  // clamped
        pad->SetButton(HostControllerButton::LeftTrigger, 0.75f);
        pad->SetButton(HostControllerButton::A, 3.0f);  // clamped
    }
    // Input for a part the profile lacks is dropped on writing or hidden on reading; either way it
    // reads as zero.
    EXPECT_EQ(standard.GetAxis(HostControllerAxis::LeftX), 0.0f);
    EXPECT_EQ(standard.GetAxis(HostControllerAxis::RightY), 0.0f);
    EXPECT_FALSE(standard.IsPressed(HostControllerButton::LeftTrigger));
    EXPECT_EQ(standard.GetButtonValue(HostControllerButton::A), 1.0f);
    EXPECT_EQ(extended.GetAxis(HostControllerAxis::LeftX), 0.5f);
    EXPECT_EQ(extended.GetAxis(HostControllerAxis::RightY), -1.0f);
    EXPECT_EQ(extended.GetButtonValue(HostControllerButton::LeftTrigger), 0.75f);
}

TEST_F(HostGameControllersFixture, EachPausePressCallsTheHandler)
{
    HostGameController& pad = HostConnectGameController(0, HostControllerProfile::Extended);
    pad.PressPause();  // no handler yet: nothing happens
    int presses = 0;
    pad.SetPauseHandler(
        [&](HostGameController& c)
        {
            EXPECT_EQ(&c, &pad);
            ++presses;
        });
    pad.SetButton(HostControllerButton::Pause, 1.0f);
    pad.SetButton(HostControllerButton::Pause, 0.0f);  // a release is no press
    pad.PressPause();
    // One press came from the button at 1 and one from the last PressPause. The press made before
    // the handler was set is not delivered later.
    EXPECT_EQ(presses, 2);
    // Pause reports an event and holds no state, so it does not stay down after PressPause.
    EXPECT_FALSE(pad.IsPressed(HostControllerButton::Pause));
}

TEST_F(HostGameControllersFixture, AHandlerMayDisconnectItsController)
{
    HostGameController& pad = HostConnectGameController(3, HostControllerProfile::Extended);
    pad.SetPauseHandler([](HostGameController& c) { HostDisconnectGameController(c.GetSlot()); });
    // The controller leaves the registry while its own handler is running, so PressPause must not
    // depend on it being there once the handler returns. The test then asks by slot and does not
    // touch pad again.
    pad.PressPause();
    EXPECT_EQ(HostFindGameController(3), nullptr);
}

TEST_F(HostGameControllersFixture, TheFeedPlaysScriptedControllerLines)
{
    HostGameControllerFeed feed;
    feed.OnControllerButton(0, HostControllerButton::A,
                            1.0f);  // no controller yet: dropped
    feed.OnControllerConnection(0, true, HostControllerProfile::Standard);
    feed.OnControllerButton(0, HostControllerButton::B, 1.0f);
    feed.OnControllerAxis(0, HostControllerAxis::DpadX, 1.0f);
    HostGameController* pad = HostFindGameController(0);
    ASSERT_NE(pad, nullptr);
    // The press sent before the connection is not kept for the controller that arrives later.
    EXPECT_FALSE(pad->IsPressed(HostControllerButton::A));
    EXPECT_TRUE(pad->IsPressed(HostControllerButton::B));
    EXPECT_TRUE(pad->IsPressed(HostControllerButton::Right));
    // The profile differs from the one connected, which shows that a disconnection goes by the
    // slot and ignores the profile.
    feed.OnControllerConnection(0, false, HostControllerProfile::Extended);
    EXPECT_EQ(HostFindGameController(0), nullptr);
}

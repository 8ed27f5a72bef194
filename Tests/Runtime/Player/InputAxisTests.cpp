/*
 * Drives one input axis at a time through scripted frames and compares its smoothed and raw values
 * with worked results. AxisCases builds a table in which a case pairs an axis factory with a list
 * of frames, and the Cases test plays it: end the previous frame, feed stick, mouse and keys, set
 * the delta time, process, compare. The axis keeps its value from frame to frame, so the expected
 * numbers depend on the order of the frames. A last test runs a key axis with no time source at
 * all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Player/InputManager.h"
#include "Tests/Runtime/Player/InputTestSupport.h"

namespace
{
// NaN marks an expectation that is not checked. It is unequal even to itself, so it has to be
// detected with isnan, and no real axis value can collide with it.
constexpr float kUnchecked = NAN;

// The tables below fill this struct by position, so the order of the members matters: keys, delta
// time, stick, mouse, value, raw, tolerance. Moving a float would compile and silently change what
// the cases mean.
struct AxisFrame
{
    std::set<int> down;        // keys down during the frame
    float deltaTime = 0.125f;  // a binary fraction, so sums are exact
    float stick = 0.0f;        // controller 1, column of the axis
    Vector3f mouseDelta;
    float value = kUnchecked;
    float raw = kUnchecked;
    float tolerance = 0.0f;    // 0: exact
};

struct AxisCase
{
    const char* name;
    std::function<InputAxis()> make;
    std::vector<AxisFrame> frames;
};

constexpr int kRight = 275, kLeft = 276;

InputAxis KeyAxis()
{
    InputAxis axis("Horizontal");
    axis.MakeKeyAxis(kRight, kLeft, 'd', 'a');  // sensitivity 3, gravity 3, snap
    return axis;
}

InputAxis JoystickAxis(int column, bool invert, float dead = 0.19f)
{
    InputAxis axis(column == 1 ? "Vertical" : "Horizontal");
    axis.MakeJoystickAxis(column);
    axis.SetInvert(invert);
    axis.SetDead(dead);
    return axis;
}

std::vector<AxisFrame> HoldRightFor(int frames, float deltaTime)
{
    // The value stays unchecked in these frames until the caller fills it in; the raw value is 1
    // from the first frame, as it does not ramp up.
    std::vector<AxisFrame> held(size_t(frames), AxisFrame{{kRight}, deltaTime});
    for (AxisFrame& frame : held)
        frame.raw = 1.0f;
    return held;
}

std::vector<AxisCase> AxisCases()
{
    std::vector<AxisCase> cases;

    // 20 frames of 1/60 s are 1/3 s: the value reaches 1 then, and not before.
    AxisCase sensitivity{"sensitivity 3 reaches 1 after a third of a second", KeyAxis,
                         HoldRightFor(22, 1.0f / 60.0f)};
    // One frame moves the value by 3 * 1/60 = 0.05. 1/60 has no exact float, hence the tolerance.
    sensitivity.frames[0].value = 0.05f;
    sensitivity.frames[0].tolerance = 1e-6f;
    // Index 18 is the 19th frame: 19 * 0.05 = 0.95.
    sensitivity.frames[18].value = 0.95f;
    sensitivity.frames[18].tolerance = 1e-5f;
    // No tolerance here: the 20th frame must give exactly 1, and two frames later the value is
    // still 1 instead of 1.1, so it is clamped.
    sensitivity.frames[19].value = 1.0f;
    sensitivity.frames[21].value = 1.0f;
    cases.push_back(sensitivity);

    // A step is 3 * 0.125 = 0.375. On reversal the whole frame goes into the jump from 0.75 to 0,
    // and movement to -0.375 starts one frame later. The last frame reverses with the alternative
    // key 'd', which behaves like the main one.
    cases.push_back({"snap jumps to 0 before moving the other way", KeyAxis,
                     {{{kRight}, 0.125f, 0, {}, 0.375f, 1.0f},
                      {{kRight}, 0.125f, 0, {}, 0.75f, 1.0f},
                      {{kLeft}, 0.125f, 0, {}, 0.0f, -1.0f},
                      {{kLeft}, 0.125f, 0, {}, -0.375f, -1.0f},
                      {{'d'}, 0.125f, 0, {}, 0.0f, 1.0f}}});

    // Opposite keys cancel to a raw value of 0, but this is not the same as no key: 0.75 stays
    // put. After release gravity takes 0.375 per frame and stops at 0.
    cases.push_back({"both directions held keep the value and skip gravity", KeyAxis,
                     {{{kRight}, 0.125f, 0, {}, 0.375f, 1.0f},
                      {{kRight}, 0.125f, 0, {}, 0.75f, 1.0f},
                      {{kRight, kLeft}, 0.125f, 0, {}, 0.75f, 0.0f},
                      {{'d', 'a'}, 0.125f, 0, {}, 0.75f, 0.0f},
                      {{}, 0.125f, 0, {}, 0.375f, 0.0f},
                      {{}, 0.125f, 0, {}, 0.0f, 0.0f},
                      {{}, 0.125f, 0, {}, 0.0f, 0.0f}}});

    // With a delta time of 0 the sensitivity and gravity steps are both 0, so 0.375 holds with the
    // key down or up. Snap does not depend on time and still drops it to 0.
    cases.push_back({"time scale 0: only snap and the raw value react", KeyAxis,
                     {{{kRight}, 0.125f, 0, {}, 0.375f, 1.0f},
                      {{kRight}, 0.0f, 0, {}, 0.375f, 1.0f},
                      {{}, 0.0f, 0, {}, 0.375f, 0.0f},
                      {{kLeft}, 0.0f, 0, {}, 0.0f, -1.0f},
                      {{kLeft}, 0.0f, 0, {}, 0.0f, -1.0f}}});

    // Steps are 1 * 0.125 = 0.125 for sensitivity and 2 * 0.125 = 0.25 for gravity. The gravity
    // step is added whole, so the value crosses 0 in one frame: -0.25 + 0.125 + 0.25 = 0.125.
    cases.push_back({"without snap, gravity helps the way back to 0",
                     [] {
                         InputAxis axis = KeyAxis();
                         axis.SetSnap(false);
                         axis.SetSensitivity(1.0f);
                         axis.SetGravity(2.0f);
                         return axis;
                     },
                     {{{kLeft}, 0.125f, 0, {}, -0.125f, -1.0f},
                      {{kLeft}, 0.125f, 0, {}, -0.25f, -1.0f},
                      {{kRight}, 0.125f, 0, {}, 0.125f, 1.0f},  // -0.25 + 0.125 is still below 0: + 0.25
                      {{kRight}, 0.125f, 0, {}, 0.25f, 1.0f},
                      {{kLeft}, 0.125f, 0, {}, -0.125f, -1.0f},  // 0.25 - 0.125 is still above 0: - 0.25
                      {{kLeft}, 0.125f, 0, {}, -0.25f, -1.0f}}});

    // The range beyond the dead zone is stretched back to 0..1: (0.5 - 0.19) / (1 - 0.19) =
    // 0.3827. Inversion flips the raw value too, and an unchanged stick gives the same value
    // again, without smoothing.
    cases.push_back({"inverted joystick Vertical", [] { return JoystickAxis(1, true); },
                     {{{}, 0.125f, 0.5f, {}, -0.38271606f, -0.5f},
                      {{}, 0.125f, 0.5f, {}, -0.38271606f, -0.5f},
                      {{}, 0.125f, -0.5f, {}, 0.38271606f, 0.5f},
                      {{}, 0.125f, 0.0f, {}, 0.0f, 0.0f}}});

    // A stick exactly at the limit of 0.19 still counts as dead. Clamping to -1..1 applies to the
    // value, while the raw value keeps 1.5 and -2.
    cases.push_back({"dead zone and clamping", [] { return JoystickAxis(0, false); },
                     {{{}, 0.125f, 0.1f, {}, 0.0f, 0.1f},
                      {{}, 0.125f, 0.19f, {}, 0.0f, 0.19f},
                      {{}, 0.125f, -0.19f, {}, 0.0f, -0.19f},
                      {{}, 0.125f, 0.5f, {}, 0.38271606f, 0.5f},
                      {{}, 0.125f, 1.5f, {}, 1.0f, 1.5f},
                      {{}, 0.125f, -2.0f, {}, -1.0f, -2.0f}}});

    cases.push_back({"a stick back at rest reads 0 without a dead zone",
                     [] { return JoystickAxis(0, false, 0.0f); },
                     {{{}, 0.125f, 0.5f, {}, 0.5f, 0.5f}, {{}, 0.125f, 0.0f, {}, 0.0f, 0.0f}}});

    // Here 1 - dead is 0, so the stretching would divide 0 by 0; the expected answer is a plain 0.
    cases.push_back({"a dead zone of 1 gives 0 at full deflection", [] { return JoystickAxis(0, false, 1.0f); },
                     {{{}, 0.125f, 1.0f, {}, 0.0f, 1.0f}, {{}, 0.125f, -1.0f, {}, 0.0f, -1.0f}}});

    // 0.25 * 2 = 0.5, and 0.75 * 2 = 1.5 is clamped to 1. The raw value stays unscaled.
    cases.push_back({"joystick sensitivity scales before the dead zone",
                     [] {
                         InputAxis axis = JoystickAxis(0, false, 0.0f);
                         axis.SetSensitivity(2.0f);
                         return axis;
                     },
                     {{{}, 0.125f, 0.25f, {}, 0.5f, 0.25f}, {{}, 0.125f, 0.75f, {}, 1.0f, 0.75f}}});

    for (int index : {0, 1, 2, 5})
    {
        Vector3f delta(4.0f, -8.0f, 2.0f);
        const float d = index == 0 ? 4.0f : index == 1 ? -8.0f : 2.0f;
        // The value is the delta times 0.1, regardless of the delta time, and the raw value is the
        // delta itself. The second frame has no movement and must read 0, so nothing carries over.
        cases.push_back({index == 0   ? "mouse x"
                         : index == 1 ? "mouse y"
                         : index == 2 ? "mouse scroll wheel"
                                      : "mouse, any other index is the wheel",
                         [index] {
                             InputAxis axis("Mouse");
                             axis.MakeMouseAxis(index);
                             return axis;
                         },
                         {{{}, 0.125f, 0, delta, d * 0.1f, d}, {{}, 0.125f, 0, {}, 0.0f, 0.0f}}});
    }

    // Key, stick and mouse are all active in the first frame, so reading any of them by mistake
    // would show.
    cases.push_back({"an axis of unknown kind never changes",
                     [] {
                         InputAxis axis = KeyAxis();
                         axis.SetKind(7);
                         axis.SetInvert(true);
                         return axis;
                     },
                     {{{kRight}, 0.125f, 0.5f, {1, 1, 1}, 0.0f, 0.0f}, {{kRight}, 0.125f, 0.5f, {}, 0.0f, 0.0f}}});

    cases.push_back({"key code 0 is never down",
                     [] {
                         InputAxis axis = KeyAxis();
                         axis.MakeKeyAxis(0, 0, 0, 0);
                         return axis;
                     },
                     {{{0}, 0.125f, 0, {}, 0.0f, 0.0f}}});
    return cases;
}

class InputAxisUpdate : public InputTest
{
};

TEST_F(InputAxisUpdate, Cases)
{
    for (const AxisCase& c : AxisCases())
    {
        SCOPED_TRACE(c.name);
        InputManager& manager = NewManager({c.make()});
        const int column = manager.GetAxes()[0].GetAxisIndex();
        // Collects the keys of all frames, so that a key missing from a later frame is reported as
        // up there instead of staying down.
        std::set<int> tracked;
        for (const AxisFrame& frame : c.frames)
            tracked.insert(frame.down.begin(), frame.down.end());
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            const AxisFrame& frame = c.frames[i];
            // Has to come before the new input is fed, because it clears the mouse delta and the
            // presses of the frame before.
            manager.InputEndFrame();
            manager.SetJoystickPosition(1, column, frame.stick);
            manager.SetMouseDelta(frame.mouseDelta);
            for (int key : tracked)
                manager.SetKeyState(key, frame.down.count(key) != 0);
            m_Time.deltaTime = frame.deltaTime;
            manager.ProcessInput();

            const InputAxis& axis = manager.GetAxes()[0];
            if (!std::isnan(frame.value))
            {
                if (frame.tolerance == 0.0f)
                {
                    EXPECT_EQ(axis.GetValue(), frame.value);
                }
                else
                {
                    EXPECT_NEAR(axis.GetValue(), frame.value, frame.tolerance);
                }
            }
            // NaN compares false here, so unchecked frames drop out. What remains are the two
            // frames with a tolerance, both of which lie before the axis is full.
            if (frame.value < 1.0f && frame.tolerance != 0.0f)
            {
                EXPECT_LT(axis.GetValue(), 1.0f);
            }
            if (!std::isnan(frame.raw))
            {
                EXPECT_EQ(axis.GetRawValue(), frame.raw);
            }
        }
    }
}

TEST_F(InputAxisUpdate, WithoutATimeSourceKeyAxesOnlyReportRawValues)
{
    // Without a time source there is no delta time to move by, so the value stays at 0 while the
    // raw value follows the key.
    SetInputTimeSource(nullptr);
    InputManager& manager = NewManager({KeyAxis()});
    manager.SetKeyState(kRight, true);
    manager.ProcessInput();
    EXPECT_EQ(manager.GetAxes()[0].GetValue(), 0.0f);
    EXPECT_EQ(manager.GetAxes()[0].GetRawValue(), 1.0f);
}
}  // namespace

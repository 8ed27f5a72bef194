/*
 * Checks the input manager from the outside: tests set key, mouse and joystick state, let the
 * manager process a frame where axes or merged sticks are involved, and read the answers back.
 * Axis and button queries come first, then key transitions, the joystick table, and what survives
 * the end of a frame or a reset. Key queries react as soon as a key state is set, whereas axis
 * values and the merged joystick row change in ProcessInput. Pressed and released flags last until
 * InputEndFrame, so the order of these calls decides what a test sees.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Player/InputTestSupport.h"

namespace
{
constexpr int kRight = 275, kLeft = 276, kSpace = 32;

// --- Queries ---

class InputQueries : public InputTest
{
};

InputAxis KeyAxis(const char* name, float sensitivity)
{
    InputAxis axis(name);
    // The two zeros leave the alternative keys empty, since key code 0 is never down.
    axis.MakeKeyAxis(kRight, kLeft, 0, 0);
    axis.SetSensitivity(sensitivity);
    return axis;
}

InputAxis StickAxis(const char* name)
{
    InputAxis axis(name);
    axis.MakeJoystickAxis(0);
    // Without a dead zone the stick position becomes the axis value unchanged, so -0.7 can be
    // compared exactly.
    axis.SetDead(0.0f);
    return axis;
}

// GetAxis ranks by value and GetAxisRaw by raw value, independently. With the stick at -0.7 and
// the key axis at 0.5, GetAxis answers -0.7 but GetAxisRaw answers 1, because the key axis has the
// larger raw value.
TEST_F(InputQueries, GetAxisAnswersTheLargestMagnitudeOfAllAxesOfTheName)
{
    struct Case
    {
        const char* name;
        bool stickFirst;
        float stick;
        float axis;
        float axisRaw;
    };
    // The key axis stands at 0.5 (raw 1) after one frame of 0.125 s at sensitivity 4.
    const Case cases[] = {
        {"the controller is further out", false, -0.7f, -0.7f, 1.0f},
        {"a tie goes to the earlier key axis", false, -0.5f, 0.5f, 1.0f},
        {"a tie goes to the earlier stick axis", true, -0.5f, -0.5f, 1.0f},
        {"the key axis is further out", false, 0.25f, 0.5f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The third axis reacts to the same key and also stands at 0.5, so a query that ignored
        // names would give it away.
        std::vector<InputAxis> axes = {KeyAxis("Horizontal", 4.0f), StickAxis("Horizontal"), KeyAxis("Other", 4.0f)};
        // Swapping the first two axes reverses the tie between 0.5 and -0.5, which shows that list
        // order decides it, not the sign or the kind of axis.
        if (c.stickFirst)
            std::swap(axes[0], axes[1]);
        InputManager& manager = NewManager(axes);
        manager.SetJoystickPosition(1, 0, c.stick);
        Frame(manager, {kRight}, 0.125f);
        EXPECT_EQ(manager.GetAxis("Horizontal"), c.axis);
        EXPECT_EQ(manager.GetAxisRaw("Horizontal"), c.axisRaw);
        // Near misses: different case at either end, a trailing space, shorter prefixes and the
        // empty name. An unknown name answers 0 and is not an error.
        for (const char* other : {"horizontal", "Horizontal ", "HorizontaL", "Horizont", "Horiz", "", "Nothing"})
        {
            EXPECT_EQ(manager.GetAxis(other), 0.0f) << other;
            EXPECT_EQ(manager.GetAxisRaw(other), 0.0f) << other;
        }
    }
}

TEST_F(InputQueries, NamesMatchOnlyByteForByte)
{
    // Every length around the eight bytes compared first, and a change at
    // every position of each, including bytes 0 and 0xff.
    for (size_t length = 0; length <= 19; ++length)
    {
        // The name runs from 'a' to at most 's', so it never contains a replacement byte and every
        // substitution below really changes it. Length 0 checks that an axis with an empty name
        // can be found.
        std::string name;
        for (size_t i = 0; i < length; ++i)
            name.push_back(char('a' + i));
        SCOPED_TRACE(length);
        // The neighbours hold 0.5 as well, so a match on the wrong axis would not read as 0.
        InputManager& manager = NewManager({KeyAxis("Other", 4.0f), KeyAxis(name.c_str(), 4.0f), KeyAxis("Another", 4.0f)});
        Frame(manager, {kRight}, 0.125f);
        // The zeros expected below prove something only if the exact name is found, hence the
        // assertion.
        ASSERT_EQ(manager.GetAxis(name), 0.5f);
        for (size_t i = 0; i < length; ++i)
            for (char replacement : {'\0', '\xff', 'A'})
            {
                std::string other = name;
                other[i] = replacement;
                EXPECT_EQ(manager.GetAxis(other), 0.0f) << "byte " << i;
            }
        // The extra zero byte makes the name one byte longer. A comparison that stopped at the
        // terminator would wrongly accept it.
        EXPECT_EQ(manager.GetAxis(name + '\0'), 0.0f);
        // At length 0 the subtraction would wrap to the largest size_t, substr would return the
        // whole name, and the query would rightly find the axis.
        if (length > 0)
        {
            EXPECT_EQ(manager.GetAxis(name.substr(0, length - 1)), 0.0f);
        }
    }
}

TEST_F(InputQueries, GetAxisRawOfAMouseAxisIsTheScaledDelta)
{
    InputManager& manager = NewManager();  // the default axes
    manager.SetMouseDelta(Vector3f(5.0f, -2.0f, 1.0f));
    m_Time.deltaTime = 0.02f;
    manager.ProcessInput();
    // The expected value is the same float product as the axis should form, so exact comparison
    // works. The delta time of 0.02 does not enter into it.
    EXPECT_EQ(manager.GetAxisRaw("Mouse X"), 5.0f * 0.1f);
    EXPECT_EQ(manager.GetAxisRaw("Mouse Y"), -2.0f * 0.1f);
    EXPECT_EQ(manager.GetAxis("Mouse ScrollWheel"), 1.0f * 0.1f);
    // Index 6 relies on the order of the default axes, where "Mouse X" is the seventh. The factor
    // 0.1 is applied by the query, not stored in the raw value.
    EXPECT_EQ(manager.GetAxes()[6].GetRawValue(), 5.0f) << "the axis keeps the delta itself as its raw value";
}

// GetButton looks at the keys of any axis with the name, whatever its kind, while GetButtonDown
// skips joystick and mouse axes. The third case adds a key axis of the same name, and the press is
// then reported.
TEST_F(InputQueries, GetButtonDownConsultsKeyAxesOnlyAndGetButtonAll)
{
    const int button0 = StringToKeyCode("joystick button 0");
    struct Case
    {
        const char* name;
        int kind;
        bool keyAxisToo;
        bool button;
        bool buttonDown;
    };
    const Case cases[] = {
        {"a joystick axis named Fire1", kJoystickAxis, false, true, false},
        {"a mouse axis named Fire1", kMouseMovementAxis, false, true, false},
        {"and a key axis named Fire1", kJoystickAxis, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InputAxis other("Fire1");
        other.SetKind(c.kind);
        // The button sits in the alternative negative slot, so the query has to look beyond the
        // main positive key.
        other.SetAltNegativeButton(button0);
        std::vector<InputAxis> axes = {other};
        if (c.keyAxisToo)
        {
            InputAxis keys("Fire1");
            keys.MakeButton(0, button0);
            axes.push_back(keys);
        }
        InputManager& manager = NewManager(axes);
        Frame(manager, {button0}, 0.02f);
        EXPECT_EQ(manager.GetButton("Fire1"), c.button);
        EXPECT_EQ(manager.GetButtonDown("Fire1"), c.buttonDown);
        EXPECT_FALSE(manager.GetButton("fire1"));
        // The button is still down in a second frame, which separates being held from being
        // pressed.
        Frame(manager, {button0}, 0.02f);
        EXPECT_EQ(manager.GetButton("Fire1"), c.button) << "still held";
        EXPECT_FALSE(manager.GetButtonDown("Fire1")) << "no longer pressed this frame";
    }
}

TEST_F(InputQueries, DefaultButtonsAnswerForKeysMouseAndController)
{
    // One manager serves all the cases, so each has to end with its key up and the axis back at 0
    // before the next begins.
    InputManager& manager = NewManager();
    const struct
    {
        const char* key;
        const char* button;
    } cases[] = {{"left ctrl", "Fire1"}, {"mouse 0", "Fire1"},   {"joystick button 0", "Fire1"},
                 {"mouse 1", "Fire2"},   {"left cmd", "Fire3"},  {"joystick button 3", "Jump"},
                 {"space", "Jump"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        Frame(manager, {StringToKeyCode(c.key)}, 0.02f);
        EXPECT_TRUE(manager.GetButtonDown(c.button));
        // 1000 * 0.02 = 20 is far beyond the end of the range, so the value is clamped to 1.
        EXPECT_EQ(manager.GetAxis(c.button), 1.0f) << "sensitivity 1000 reaches 1 in one frame";
        // The release is reported explicitly before the frame without keys; the checks below need
        // the key to be up.
        manager.SetKeyState(StringToKeyCode(c.key), false);
        Frame(manager, {}, 0.02f);
        EXPECT_FALSE(manager.GetButton(c.button));
        // The gravity step is also 20, but it stops at 0 and does not overshoot to the other side.
        EXPECT_EQ(manager.GetAxis(c.button), 0.0f) << "gravity 1000";
    }
}

// --- Keys ---

class InputKeys : public InputTest
{
};

// A tap shorter than a frame must not get lost: although the key is already up again, GetKey stays
// true until the frame ends, next to both the pressed and the released flag.
TEST_F(InputKeys, APressAndReleaseInOneFrameIsSeenInThatFrameOnly)
{
    InputManager& manager = NewManager();
    manager.SetKeyState(kSpace, true);
    manager.SetKeyState(kSpace, false);
    EXPECT_TRUE(manager.GetKey(kSpace));
    EXPECT_TRUE(manager.GetKeyDown(kSpace));
    EXPECT_TRUE(manager.GetKeyUp(kSpace));
    EXPECT_TRUE(manager.GetAnyKeyDown());
    manager.InputEndFrame();
    EXPECT_FALSE(manager.GetKey(kSpace));
    EXPECT_FALSE(manager.GetKeyDown(kSpace));
    EXPECT_FALSE(manager.GetKeyUp(kSpace));
    EXPECT_FALSE(manager.GetAnyKeyDown());
}

// Pressed and released flags come from a change of state, not from the report itself. A key held
// across InputEndFrame and reported down again is still down but not newly pressed.
TEST_F(InputKeys, ARepeatedDownIsNotAPressAgain)
{
    InputManager& manager = NewManager();
    manager.SetKeyState(kSpace, true);
    manager.InputEndFrame();
    manager.SetKeyState(kSpace, true);
    EXPECT_TRUE(manager.GetKey(kSpace));
    EXPECT_FALSE(manager.GetKeyDown(kSpace));
    EXPECT_FALSE(manager.GetAnyKeyDown());
    manager.SetKeyState(kSpace, false);
    EXPECT_TRUE(manager.GetKeyUp(kSpace));
    manager.InputEndFrame();
    manager.SetKeyState(kSpace, false);
    EXPECT_FALSE(manager.GetKeyUp(kSpace)) << "a key that was up does not go up again";
}

TEST_F(InputKeys, MouseAndControllerButtonsAreKeys)
{
    InputManager& manager = NewManager();
    // Mouse buttons share the key table, starting at kFirstMouseButtonKey, so button 2 is that
    // code plus 2.
    manager.SetKeyState(kFirstMouseButtonKey + 2, true);
    EXPECT_TRUE(manager.GetMouseButton(2));
    EXPECT_TRUE(manager.GetMouseButtonDown(2));
    EXPECT_FALSE(manager.GetMouseButton(1));
    manager.InputEndFrame();
    EXPECT_TRUE(manager.GetMouseButton(2));
    EXPECT_FALSE(manager.GetMouseButtonDown(2));
    EXPECT_FALSE(manager.GetAnyKeyDown());
    // Controller 11, button 19 maps to key code 569, the last one in range; the next test shows
    // 570 being refused.
    manager.SetKeyState(JoystickButtonKey(11, 19), true);
    EXPECT_TRUE(manager.GetAnyKeyDown()) << "controller buttons count as keys";
    EXPECT_TRUE(manager.GetKey(569));
}

TEST_F(InputKeys, NoKeyAndCodesOutsideTheRangeAreNeverDown)
{
    InputManager& manager = NewManager();
    // 0 means no key, while the others lie just below, just above and far beyond the table.
    // Setting them must leave even the flag for any key untouched.
    for (int key : {0, -1, 570, 100000})
    {
        SCOPED_TRACE(key);
        manager.SetKeyState(key, true);
        EXPECT_FALSE(manager.GetKey(key));
        EXPECT_FALSE(manager.GetKeyDown(key));
    }
    EXPECT_FALSE(manager.GetAnyKeyDown());
}

// --- Joysticks ---

class InputJoysticks : public InputTest
{
};

// Row 0 is the merged view of all controllers, which ProcessInput rebuilds from the other rows.
// The sign of the winning position is kept, so -0.9 beats 0.8.
TEST_F(InputJoysticks, RowZeroKeepsTheLargestMagnitudeAndTheLowerControllerOnTies)
{
    struct Write
    {
        int row;
        int column;
        float value;
    };
    struct Case
    {
        const char* name;
        std::vector<Write> writes;
        int column;
        float merged;
    };
    // In the tie, controller 2 is written first, so it is the row number that decides, not the
    // order of writing. In the third case 0.7 in row 0 is replaced by the smaller 0.2, as row 0
    // takes no part in the merge.
    const Case cases[] = {
        {"controller 1 wins a tie with controller 2", {{2, 3, 0.4f}, {1, 3, -0.4f}}, 3, -0.4f},
        {"the largest magnitude of three", {{1, 0, 0.5f}, {5, 0, -0.9f}, {11, 0, 0.8f}}, 0, -0.9f},
        {"a value written into row 0 does not survive", {{0, 19, 0.7f}, {4, 19, 0.2f}}, 19, 0.2f},
        {"writes outside the table are ignored", {{12, 0, 1.0f}, {-1, 0, 1.0f}, {1, 20, 1.0f}, {1, -1, 1.0f}}, 0,
         0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InputManager& manager = NewManager();
        for (const Write& write : c.writes)
            manager.SetJoystickPosition(write.row, write.column, write.value);
        manager.ProcessInput();
        EXPECT_EQ(manager.GetJoystickPosition(0, c.column), c.merged);
    }
}

TEST_F(InputJoysticks, ReadsOutsideTheTableAnswerZero)
{
    InputManager& manager = NewManager();
    // Filling the whole table with 1 makes a stray read visible. Row and column need their own
    // range checks: in a table stored row by row, column 20 of row 0 would land on row 1.
    for (int row = 0; row < 12; ++row)
        for (int column = 0; column < 20; ++column)
            manager.SetJoystickPosition(row, column, 1.0f);
    EXPECT_EQ(manager.GetJoystickPosition(11, 19), 1.0f);
    EXPECT_EQ(manager.GetJoystickPosition(12, 0), 0.0f);
    EXPECT_EQ(manager.GetJoystickPosition(0, 20), 0.0f);
    EXPECT_EQ(manager.GetJoystickPosition(-1, 0), 0.0f);
    EXPECT_EQ(manager.GetJoystickPosition(0, -1), 0.0f);
}

// --- Frame state ---

class InputFrameState : public InputTest
{
};

TEST_F(InputFrameState, ResetInputAxesClearsEverythingItLists)
{
    // Both calls must have the same effect, so the same setup and checks run for each.
    for (bool throughCheckConsistency : {false, true})
    {
        SCOPED_TRACE(throughCheckConsistency ? "CheckConsistency" : "ResetInputAxes");
        InputManager& manager = NewManager();
        manager.SetKeyState(kRight, true);  // held and pressed
        manager.SetKeyState(kSpace, true);
        manager.SetKeyState(kSpace, false);  // released
        manager.SetJoystickPosition(1, 1, 0.9f);
        manager.SetMouseDelta(Vector3f(3.0f, 4.0f, 5.0f));
        manager.SetMousePosition(Vector2f(10.0f, 20.0f));
        m_Time.deltaTime = 0.1f;
        manager.ProcessInput();
        // These make sure that both axes have moved, one by key and one by stick; otherwise the
        // zeros checked after the reset would prove nothing.
        ASSERT_NE(manager.GetAxis("Horizontal"), 0.0f);
        ASSERT_NE(manager.GetAxis("Vertical"), 0.0f);

        if (throughCheckConsistency)
            manager.CheckConsistency();
        else
            manager.ResetInputAxes();

        for (const InputAxis& axis : manager.GetAxes())
        {
            EXPECT_EQ(axis.GetValue(), 0.0f) << axis.GetName();
            EXPECT_EQ(axis.GetRawValue(), 0.0f) << axis.GetName();
        }
        for (int key : {kRight, kSpace})
        {
            EXPECT_FALSE(manager.GetKey(key));
            EXPECT_FALSE(manager.GetKeyDown(key));
            EXPECT_FALSE(manager.GetKeyUp(key));
        }
        EXPECT_FALSE(manager.GetAnyKeyDown());
        EXPECT_EQ(manager.GetJoystickPosition(1, 1), 0.0f);
        // The merged row has to be cleared along with the controller's own row, without waiting
        // for the next ProcessInput.
        EXPECT_EQ(manager.GetJoystickPosition(0, 1), 0.0f);
        EXPECT_EQ(manager.GetMouseDelta(), Vector3f());
        EXPECT_EQ(manager.GetMousePosition(), Vector2f(10.0f, 20.0f)) << "not among what it clears";

        // The reset forgets that the key was held. Without it, a second down report would be a
        // mere repeat and not a press.
        manager.SetKeyState(kRight, true);
        EXPECT_TRUE(manager.GetKeyDown(kRight)) << "a key reported down again counts as a new press";
    }
}

TEST_F(InputFrameState, InputEndFrameClearsOnlyThePerFrameState)
{
    InputManager& manager = NewManager();
    manager.SetKeyState(kRight, true);
    manager.SetKeyState(kSpace, true);
    manager.SetKeyState(kSpace, false);
    manager.SetMouseDelta(Vector3f(1.0f, 2.0f, 3.0f));
    manager.SetMousePosition(Vector2f(4.0f, 5.0f));
    manager.SetJoystickPosition(2, 0, 0.5f);
    m_Time.deltaTime = 0.1f;
    manager.ProcessInput();
    // Kept for comparison: axis values belong to the state that outlasts the frame, and ending the
    // frame must not change them.
    const float horizontal = manager.GetAxis("Horizontal");

    manager.InputEndFrame();
    // A held key, the mouse position and the stick describe where things are and persist. The
    // press, the release and the mouse delta describe what happened during the frame and are
    // dropped.
    EXPECT_TRUE(manager.GetKey(kRight));
    EXPECT_FALSE(manager.GetKeyDown(kRight));
    EXPECT_FALSE(manager.GetKeyUp(kSpace));
    EXPECT_EQ(manager.GetMouseDelta(), Vector3f());
    EXPECT_EQ(manager.GetMousePosition(), Vector2f(4.0f, 5.0f));
    EXPECT_EQ(manager.GetJoystickPosition(2, 0), 0.5f);
    EXPECT_EQ(manager.GetAxis("Horizontal"), horizontal);
}

TEST_F(InputFrameState, ApplicationStateIsCarried)
{
    InputManager& manager = NewManager();
    EXPECT_FALSE(manager.GetShouldQuit());
    manager.SetShouldQuit(true);
    manager.ResetInputAxes();
    EXPECT_TRUE(manager.GetShouldQuit()) << "the quit request stays until cancelled";
    manager.SetShouldQuit(false);
    EXPECT_FALSE(manager.GetShouldQuit());
    manager.SetTextFieldInput(true);
    EXPECT_TRUE(manager.GetTextFieldInput());
    EXPECT_EQ(manager.GetCompositionString(), "");
    manager.SetCompositionCursorPos(Vector2f(1.0f, 2.0f));
    EXPECT_EQ(manager.GetCompositionCursorPos(), Vector2f(1.0f, 2.0f));
}

TEST_F(InputFrameState, TheManagerOfSlotOne)
{
    InputManager& manager = NewManager();
    // Creating a manager does not register it; the lookup answers null until the slot is filled.
    EXPECT_EQ(GetInputManager(), nullptr);
    SetManagerByIndex(kInputManagerSlot, &manager);
    EXPECT_EQ(GetInputManager(), &manager);
    // Empties the slot again so that the table does not keep pointing at this test's manager.
    SetManagerByIndex(kInputManagerSlot, nullptr);
}
}  // namespace

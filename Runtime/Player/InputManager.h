#pragma once
// InputManager: the state of every input source for one frame, and the
// project's virtual axes (class id 13, manager-table slot 1).
//
// Frame order: before the frame the shell feeds key transitions
// (SetKeyState, also for the mouse buttons emulated from touches and for
// controller buttons), the mouse position and movement, and controller axes
// (SetJoystickPosition, controller n in row n). The player loop then calls
// ProcessInput, which merges the controllers into joystick row 0 and
// advances every axis; scripts query keys and axes; InputEndFrame clears the
// per-frame key sets and the mouse movement. Held keys, the joystick table,
// the mouse position and axis values carry over to the next frame.
//
// The manager also carries the quit request, the immediate-mode GUI's
// text-field flag and the input-method composition text.
//
// Main thread only; no lock.
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Player/InputAxis.h"
#include "Runtime/Player/KeyNames.h"

struct ClassBinding;

/// Where ProcessInput takes the frame's delta time from: the player's time
/// manager once it exists (its frame delta, already scaled by the time
/// scale), a fixed value in tests.
class InputTimeSource
{
public:
    virtual ~InputTimeSource() = default;
    virtual float GetDeltaTime() = 0;
};

/// Installs the time source (not owned); null restores the default, which
/// answers 0, so that key axes only snap and report raw values.
void SetInputTimeSource(InputTimeSource* source);

class InputManager : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(InputManager, 13)
public:
    explicit InputManager(int memoryLabel) : GlobalGameManager(memoryLabel) {}

    // --- Object ---
    /// Repairs nothing; clears the input state (ResetInputAxes).
    void CheckConsistency() override;
    /// Empties the axes and the composition text and makes the default axes.
    void Reset() override;
    bool IsDependencyLeaf() const override { return true; }
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Axes ---
    /// Appends the fifteen default axes ("Horizontal", "Vertical", "Fire1" to
    /// "Fire3", "Jump" for keys and mouse, the three mouse axes, then the
    /// controller's "Horizontal", "Vertical" and buttons).
    void MakeDefaultAxes();
    std::span<const InputAxis> GetAxes() const { return m_Axes; }
    void SetAxes(std::vector<InputAxis> axes);
    void AddAxis(InputAxis axis);

    // --- Once per frame (the player loop) ---
    /// Merges the controllers into joystick row 0, then updates every axis
    /// in order with the time source's delta time.
    void ProcessInput();
    /// Clears the pressed and released sets and the mouse movement.
    void InputEndFrame();
    /// Zeroes every axis's value and raw value, all three key sets, the
    /// joystick table and the mouse movement.
    void ResetInputAxes();

    // --- The shell's input feed ---
    /// Records a transition: going down marks the key pressed unless it was
    /// held already; going up marks it released if it was held. Key 0 and
    /// codes outside 0 to 569 are ignored.
    void SetKeyState(int key, bool down);
    /// Ignored when either index lies outside the 12 × 20 table. Rows 1 and
    /// up are the controllers; row 0 is rebuilt by ProcessInput.
    void SetJoystickPosition(int joystick, int axis, float value);
    void SetMousePosition(const Vector2f& position) { m_MousePosition = position; }
    void SetMouseDelta(const Vector3f& delta) { m_MouseDelta = delta; }

    // --- Queries ---
    /// Held, or pressed during this frame (so a key that went down and up
    /// in one frame still counts). False for key 0 and codes out of range.
    bool GetKey(int key) const;
    bool GetKeyDown(int key) const;
    bool GetKeyUp(int key) const;
    bool GetMouseButton(int button) const { return GetKey(kFirstMouseButtonKey + button); }
    bool GetMouseButtonDown(int button) const { return GetKeyDown(kFirstMouseButtonKey + button); }
    bool GetAnyKeyDown() const { return m_KeyPressed.any(); }

    /// Of the axes with exactly this name, the value of largest magnitude
    /// (the first wins ties); 0 when none has it.
    float GetAxis(std::string_view name) const;
    /// The same over the raw values of key axes and the values of the rest.
    float GetAxisRaw(std::string_view name) const;
    /// Any button of any axis of that name held or pressed this frame.
    bool GetButton(std::string_view name) const;
    /// Any button of a key axis of that name pressed this frame; other kinds
    /// of axes are skipped.
    bool GetButtonDown(std::string_view name) const;

    /// 0 when either index lies outside the table.
    float GetJoystickPosition(int joystick, int axis) const;
    const Vector2f& GetMousePosition() const { return m_MousePosition; }
    const Vector3f& GetMouseDelta() const { return m_MouseDelta; }

    // --- Application state ---
    void SetShouldQuit(bool quit) { m_ShouldQuit = quit; }
    bool GetShouldQuit() const { return m_ShouldQuit; }
    /// Set while an immediate-mode GUI text field has keyboard focus.
    void SetTextFieldInput(bool active) { m_TextFieldInput = active; }
    bool GetTextFieldInput() const { return m_TextFieldInput; }
    /// The text an input method is still composing. No input method on this
    /// platform fills it, so it reads as empty unless a host sets it.
    const std::string& GetCompositionString() const { return m_CompositionString; }
    void SetCompositionString(const std::string& text) { m_CompositionString = text; }
    void SetCompositionCursorPos(const Vector2f& position) { m_CompositionCursorPos = position; }
    const Vector2f& GetCompositionCursorPos() const { return m_CompositionCursorPos; }

private:
    using KeySet = std::bitset<kKeyCodeCount>;
    static constexpr int kJoystickAxisCount = 20;

    /// The axes by name: an open-addressing table of the distinct names,
    /// keyed by length, first eight bytes (zero-padded) and, past eight, last
    /// eight bytes under a one-multiply hash, so names of up to 16 bytes are
    /// compared in three words. Each slot names its run of axis indices (in
    /// axes order) in m_AxesByName. Rebuilt whenever m_Axes changes. Values only
    /// change once a frame while scripts read them many times, so each slot
    /// also keeps the answers of GetAxis and GetAxisRaw, refreshed whenever
    /// the values change.
    struct NameSlot
    {
        uint64_t head = 0;
        uint64_t tail = 0;
        uint32_t length = 0;
        uint32_t first = 0;  // into m_AxesByName
        uint32_t count = 0;  // 0: empty slot
        float axis = 0.0f;
        float axisRaw = 0.0f;
    };
    /// Calls visit(axis) for every axis named exactly name, in order; stops
    /// and answers true when visit does.
    template <class Visit>
    bool VisitAxesNamed(std::string_view name, Visit visit) const;
    const NameSlot* FindNameSlot(std::string_view name) const;
    void RebuildNameIndex();
    void RefreshAxisAnswers();

    std::vector<InputAxis> m_Axes;  // serialized as "m_Axes"
    std::vector<NameSlot> m_NameSlots;     // a power of two, at least four times the distinct names
    std::vector<uint32_t> m_AxesByName;    // axis indices grouped by name
    int m_NameSlotShift = 64;              // hash bits = 64 - shift
    KeySet m_KeyHeld;
    KeySet m_KeyPressed;   // went down during this frame
    KeySet m_KeyReleased;  // went up during this frame
    Vector3f m_MouseDelta;      // x, y, scroll wheel
    Vector2f m_MousePosition;   // screen pixels, origin bottom left
    float m_JoystickAxes[kJoystickRowCount][kJoystickAxisCount] = {};  // row 0: all controllers merged
    std::string m_CompositionString;
    Vector2f m_CompositionCursorPos;  // stored only
    bool m_TextFieldInput = false;
    bool m_ShouldQuit = false;
};

/// The manager of manager-table slot 1; null when the slot is empty.
InputManager* GetInputManager();

/// The class binding of InputManager, for RegisterAllClasses; its
/// initialise and clean-up callbacks build and free the key-name tables.
const ClassBinding& GetInputManagerClassBinding();

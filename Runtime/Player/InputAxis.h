#pragma once
// InputAxis: one named virtual axis of the input manager. A key axis moves
// toward +1 or -1 while its buttons are held and falls back by gravity; a
// mouse axis follows this frame's mouse movement; a joystick axis reads one
// column of the manager's joystick table through a dead zone. Scripts read
// the value (smoothed) or the raw value by the axis name; several axes may
// share a name.
//
// Copied by value. The buttons are key codes (KeyNames.h); the serialized
// form stores them as key names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class InputManager;

enum InputAxisKind : int32_t
{
    kKeyOrButtonAxis = 0,
    kMouseMovementAxis = 1,
    kJoystickAxis = 2,
    // any other value: the axis never changes
};

class InputAxis
{
public:
    /// The new-axis defaults: all buttons 0, kind 0, dead 0.001,
    /// sensitivity 0.1, the rest 0 or off.
    InputAxis() = default;
    explicit InputAxis(std::string name) : m_Name(std::move(name)) {}

    // --- The default-axis setters; fields they do not name keep their values ---
    /// Four buttons, gravity 3, sensitivity 3, snap on.
    void MakeKeyAxis(int positive, int negative, int altPositive, int altNegative);
    /// The positive and alt positive buttons, both negatives 0, gravity and
    /// sensitivity 1000, snap off.
    void MakeButton(int positive, int altPositive);
    /// axisIndex 0 = x, 1 = y, other = scroll wheel; dead 0, sensitivity 0.1.
    void MakeMouseAxis(int axisIndex);
    /// axisIndex: the column of the joystick table; gravity 0, dead 0.19,
    /// sensitivity 1, snap and invert off.
    void MakeJoystickAxis(int axisIndex);

    /// Advances the axis by one frame of deltaTime seconds (already scaled by
    /// the time scale), reading keys, mouse and joystick from input.
    void Update(const InputManager& input, float deltaTime);
    /// A key axis's return toward 0 at gravity units per second.
    void ApplyGravity(float deltaTime);

    // --- Fields ---
    const std::string& GetName() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    const std::string& GetDescriptiveName() const { return m_DescriptiveName; }
    void SetDescriptiveName(std::string name) { m_DescriptiveName = std::move(name); }
    const std::string& GetDescriptiveNegativeName() const { return m_DescriptiveNegativeName; }
    void SetDescriptiveNegativeName(std::string name) { m_DescriptiveNegativeName = std::move(name); }

    int GetPositiveButton() const { return m_PositiveButton; }
    int GetNegativeButton() const { return m_NegativeButton; }
    int GetAltPositiveButton() const { return m_AltPositiveButton; }
    int GetAltNegativeButton() const { return m_AltNegativeButton; }
    void SetPositiveButton(int key) { m_PositiveButton = key; }
    void SetNegativeButton(int key) { m_NegativeButton = key; }
    void SetAltPositiveButton(int key) { m_AltPositiveButton = key; }
    void SetAltNegativeButton(int key) { m_AltNegativeButton = key; }

    int GetJoystickNumber() const { return m_JoystickNumber; }
    void SetJoystickNumber(int number) { m_JoystickNumber = number; }
    int GetKind() const { return m_Kind; }
    void SetKind(int kind) { m_Kind = kind; }
    int GetAxisIndex() const { return m_AxisIndex; }
    void SetAxisIndex(int index) { m_AxisIndex = index; }
    float GetGravity() const { return m_Gravity; }
    void SetGravity(float gravity) { m_Gravity = gravity; }
    float GetDead() const { return m_Dead; }
    void SetDead(float dead) { m_Dead = dead; }
    float GetSensitivity() const { return m_Sensitivity; }
    void SetSensitivity(float sensitivity) { m_Sensitivity = sensitivity; }
    bool GetSnap() const { return m_Snap; }
    void SetSnap(bool snap) { m_Snap = snap; }
    bool GetInvert() const { return m_Invert; }
    void SetInvert(bool invert) { m_Invert = invert; }

    /// The published values (negated for an inverted axis); not serialized.
    float GetValue() const { return m_Value; }
    float GetRawValue() const { return m_RawValue; }
    /// Zeroes value and raw value.
    void ResetValues() { m_Value = m_RawValue = 0.0f; }

    // --- Serialization ---
    static const char* GetTypeString() { return "InputAxis"; }
    static constexpr bool kHoldsNoReferences = true;
    /// Seven empty strings, three floats, two bools and their padding, three ints.
    static constexpr size_t kMinSerializedBytes = 7 * 4 + 3 * 4 + 4 + 3 * 4;
    static constexpr int32_t kSerializedVersion = 3;
    /// Carried into the type tree with the fields the settings show in their
    /// short form; the player gives it no meaning.
    static constexpr uint32_t kMetaSimpleEditorField = 0x800;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    std::string m_Name;
    std::string m_DescriptiveName;           // stored and loaded only
    std::string m_DescriptiveNegativeName;   // stored and loaded only
    int32_t m_PositiveButton = 0;
    int32_t m_NegativeButton = 0;
    int32_t m_AltPositiveButton = 0;
    int32_t m_AltNegativeButton = 0;
    int32_t m_JoystickNumber = 0;  // 0 = any controller (row 0), 1 to 11 = that controller
    int32_t m_Kind = kKeyOrButtonAxis;
    float m_Value = 0.0f;
    float m_RawValue = 0.0f;
    int32_t m_AxisIndex = 0;
    float m_Gravity = 0.0f;        // units per second back to 0 (key axes)
    float m_Dead = 0.001f;         // dead zone (joystick axes)
    float m_Sensitivity = 0.1f;    // units per second (key axes), multiplier (mouse, joystick)
    bool m_Snap = false;           // jump to 0 before moving the other way (key axes)
    bool m_Invert = false;
};

/*
 * Advances a virtual axis by one frame and serializes its settings. Update takes last frame's
 * inversion off the value, computes the new value according to the axis kind, and inverts the
 * result again at the end. Key axes build on the previous value over time, while mouse and
 * joystick axes compute theirs afresh from the input manager. Transfer sends the button codes
 * through a helper that stores them as key names.
 */
#include "Runtime/Player/InputAxis.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/KeyNames.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
/// A button as its key name: a code without a name is written as "", and
/// a name that is not in the table reads back as 0.
template <class TransferFunction>
void TransferKeyName(TransferFunction& transfer, int32_t& key, const char* fieldName)
{
    std::string name;
    if constexpr (TransferFunction::kIsWriting)
        name = KeyCodeToString(key);
    transfer.Transfer(name, fieldName, InputAxis::kMetaSimpleEditorField);
    // A pass that only describes the fields, such as the type tree, visits the name but must leave
    // the key as it is.
    if constexpr (TransferFunction::kIsReading)
        key = StringToKeyCode(name);
}
}  // namespace

// --- Default-axis setters ---

void InputAxis::MakeKeyAxis(int positive, int negative, int altPositive, int altNegative)
{
    m_PositiveButton = positive;
    m_NegativeButton = negative;
    m_AltPositiveButton = altPositive;
    m_AltNegativeButton = altNegative;
    // At 3 units per second a held key takes a third of a second from 0 to 1, and a released one
    // as long to return.
    m_Gravity = 3.0f;
    m_Sensitivity = 3.0f;
    m_Snap = true;
}

void InputAxis::MakeButton(int positive, int altPositive)
{
    m_PositiveButton = positive;
    m_AltPositiveButton = altPositive;
    m_NegativeButton = 0;
    m_AltNegativeButton = 0;
    // Practically on or off: a 0.016 s frame moves the value by 16, which Update clamps to 1 and
    // ApplyGravity stops at 0.
    m_Gravity = 1000.0f;
    m_Sensitivity = 1000.0f;
    m_Snap = false;
}

void InputAxis::MakeMouseAxis(int axisIndex)
{
    m_Kind = kMouseMovementAxis;
    m_AxisIndex = axisIndex;
    m_Dead = 0.0f;
    m_Sensitivity = 0.1f;
}

void InputAxis::MakeJoystickAxis(int axisIndex)
{
    m_Kind = kJoystickAxis;
    m_AxisIndex = axisIndex;
    m_Gravity = 0.0f;
    m_Dead = 0.19f;
    m_Sensitivity = 1.0f;
    m_Snap = false;
    m_Invert = false;
}

// --- Update ---

void InputAxis::ApplyGravity(float deltaTime)
{
    // With gravity 0 a key axis keeps its value after its buttons are released.
    if (m_Gravity == 0.0f)
        return;
    if (m_Value > 0.0f)
    {
        m_Value -= m_Gravity * deltaTime;
        // Stops at 0 instead of swinging past it: 0.02 less 3 * 0.016 would be -0.028.
        if (m_Value < 0.0f)
            m_Value = 0.0f;
    }
    else if (m_Value < 0.0f)
    {
        m_Value += m_Gravity * deltaTime;
        if (m_Value > 0.0f)
            m_Value = 0.0f;
    }
}

void InputAxis::Update(const InputManager& input, float deltaTime)
{
    if (m_Kind != kKeyOrButtonAxis && m_Kind != kMouseMovementAxis && m_Kind != kJoystickAxis)
        return;  // an inert axis keeps what it has, raw value included
    // The stored value is the published one; undo last frame's inversion.
    if (m_Invert)
        m_Value = -m_Value;

    if (m_Kind == kJoystickAxis)
    {
        m_RawValue = input.GetJoystickPosition(m_JoystickNumber, m_AxisIndex);
        // Sensitivity is applied before the dead zone, so m_Dead is measured in scaled units. The
        // rest is stretched to start from 0 at the edge: with sensitivity 1 and dead 0.19, a
        // reading of 0.595 gives 0.405 / 0.81 = 0.5. The raw value keeps the unscaled reading.
        const float v = m_RawValue * m_Sensitivity;
        if (v > 1.0f)
            m_Value = 1.0f;
        else if (v < -1.0f)
            m_Value = -1.0f;
        // Inside the dead zone, its edge included (where the rescaling gives
        // 0 anyway), and a stick at rest: 0. The edge also keeps a dead zone
        // of 1 or more from dividing by zero.
        else if (std::fabs(v) <= m_Dead || v == 0.0f)
            m_Value = 0.0f;
        else if (v > 0.0f)
            m_Value = (v - m_Dead) / (1.0f - m_Dead);
        else
            m_Value = -((-v - m_Dead) / (1.0f - m_Dead));
    }
    else if (m_Kind == kMouseMovementAxis)
    {
        const Vector3f& delta = input.GetMouseDelta();
        const float d = m_AxisIndex == 0 ? delta.x : m_AxisIndex == 1 ? delta.y : delta.z;
        m_RawValue = d;
        // The movement already belongs to this frame, so it is not multiplied by deltaTime; nor is
        // it clamped, so it can exceed 1.
        m_Value = d * m_Sensitivity;
    }
    else
    {
        const bool positive = input.GetKey(m_PositiveButton) || input.GetKey(m_AltPositiveButton);
        const bool negative = input.GetKey(m_NegativeButton) || input.GetKey(m_AltNegativeButton);
        m_RawValue = 0.0f;
        if (positive && negative)
        {
            // Both directions: the value stays, and gravity does not pull it.
        }
        else if (positive)
        {
            // Snapping uses up this frame: -0.6 becomes 0 now and starts to rise on the next
            // update, though the raw value is 1 at once.
            if (m_Snap && m_Value < 0.0f)
                m_Value = 0.0f;
            else
            {
                m_Value += m_Sensitivity * deltaTime;
                // Without snap, gravity helps while the value is still on the other side: with
                // both rates 3 and a 0.016 s frame, -0.6 goes to -0.552 and then to -0.504.
                if (m_Value < 0.0f)
                    m_Value += m_Gravity * deltaTime;
            }
            m_Value = std::min(m_Value, 1.0f);
            m_RawValue = 1.0f;
        }
        else if (negative)
        {
            // Mirror image of the positive case, with -1 as the limit.
            if (m_Snap && m_Value > 0.0f)
                m_Value = 0.0f;
            else
            {
                m_Value -= m_Sensitivity * deltaTime;
                if (m_Value > 0.0f)
                    m_Value -= m_Gravity * deltaTime;
            }
            m_Value = std::max(m_Value, -1.0f);
            m_RawValue = -1.0f;
        }
        else
            ApplyGravity(deltaTime);
    }

    if (m_Invert)
    {
        // The value stays negated until the next Update undoes it; the raw value needs no undoing
        // because it is set anew there.
        m_Value = -m_Value;
        m_RawValue = -m_RawValue;
    }
}

// --- Serialization ---

template <class TransferFunction>
void InputAxis::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    // The order of these calls is the order of the serialized fields, so moving one changes the
    // stored form.
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_DescriptiveName, "descriptiveName");
    transfer.Transfer(m_DescriptiveNegativeName, "descriptiveNegativeName");
    // Negative before positive, unlike the fields' order in memory.
    TransferKeyName(transfer, m_NegativeButton, "negativeButton");
    TransferKeyName(transfer, m_PositiveButton, "positiveButton");
    TransferKeyName(transfer, m_AltNegativeButton, "altNegativeButton");
    TransferKeyName(transfer, m_AltPositiveButton, "altPositiveButton");
    transfer.Transfer(m_Gravity, "gravity");
    transfer.Transfer(m_Dead, "dead");
    transfer.Transfer(m_Sensitivity, "sensitivity", kMetaSimpleEditorField);
    transfer.Transfer(m_Snap, "snap");
    transfer.Transfer(m_Invert, "invert");
    // The two bools leave the position off a four-byte boundary; the padding restores it before
    // the integers, and kMinSerializedBytes counts bools and padding as 4 bytes.
    transfer.Align();
    transfer.Transfer(m_Kind, "type", kMetaSimpleEditorField);
    transfer.Transfer(m_AxisIndex, "axis");
    transfer.Transfer(m_JoystickNumber, "joyNum");
}

VORNA_INSTANTIATE_TRANSFER(InputAxis);

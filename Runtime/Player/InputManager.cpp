#include "Runtime/Player/InputManager.h"

#include <cmath>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
class NoInputTimeSource final : public InputTimeSource
{
public:
    float GetDeltaTime() override { return 0.0f; }
};

NoInputTimeSource s_NoTimeSource;
InputTimeSource* s_TimeSource = &s_NoTimeSource;

bool IsKeyCode(int key)
{
    return key > 0 && key < kKeyCodeCount;
}

void InitializeInputManagerClass()
{
    BuildKeyNameTables();
}

void CleanupInputManagerClass()
{
    ReleaseKeyNameTables();
}

constexpr ClassBinding kInputManagerBinding =
    BindClass<InputManager>(&InitializeInputManagerClass, nullptr, &CleanupInputManagerClass);
}  // namespace

void SetInputTimeSource(InputTimeSource* source)
{
    s_TimeSource = source ? source : &s_NoTimeSource;
}

InputManager* GetInputManager()
{
    return GetManagerByIndexTyped<InputManager>(kInputManagerSlot);
}

const ClassBinding& GetInputManagerClassBinding()
{
    return kInputManagerBinding;
}

// --- Object ---

void InputManager::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    ResetInputAxes();
}

void InputManager::Reset()
{
    GlobalGameManager::Reset();
    m_Axes.clear();
    m_CompositionString.clear();
    MakeDefaultAxes();
}

template <class TransferFunction>
void InputManager::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields. Reading resizes the axes
    // to the stored count: axes it keeps keep their values, new ones start
    // from the new-axis defaults.
    transfer.Transfer(m_Axes, "m_Axes", InputAxis::kMetaSimpleEditorField);
}

VORNA_INSTANTIATE_TRANSFER(InputManager);

void InputManager::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void InputManager::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void InputManager::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void InputManager::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Axes ---

void InputManager::MakeDefaultAxes()
{
    auto key = [](const char* name) { return StringToKeyCode(name); };
    auto keyAxis = [&](const char* name, const char* positive, const char* negative, const char* altPositive,
                       const char* altNegative) {
        InputAxis axis(name);
        axis.MakeKeyAxis(key(positive), key(negative), key(altPositive), key(altNegative));
        m_Axes.push_back(std::move(axis));
    };
    auto button = [&](const char* name, const char* positive, const char* altPositive) {
        InputAxis axis(name);
        axis.MakeButton(key(positive), altPositive ? key(altPositive) : 0);
        m_Axes.push_back(std::move(axis));
    };
    auto mouseAxis = [&](const char* name, int axisIndex) {
        InputAxis axis(name);
        axis.MakeMouseAxis(axisIndex);
        m_Axes.push_back(std::move(axis));
    };
    auto joystickAxis = [&](const char* name, int axisIndex, bool invert) {
        InputAxis axis(name);
        axis.MakeJoystickAxis(axisIndex);
        axis.SetInvert(invert);
        m_Axes.push_back(std::move(axis));
    };

    keyAxis("Horizontal", "right", "left", "d", "a");
    keyAxis("Vertical", "up", "down", "w", "s");
    button("Fire1", "left ctrl", "mouse 0");
    button("Fire2", "left alt", "mouse 1");
    button("Fire3", "left cmd", "mouse 2");
    button("Jump", "space", nullptr);
    mouseAxis("Mouse X", 0);
    mouseAxis("Mouse Y", 1);
    mouseAxis("Mouse ScrollWheel", 2);
    joystickAxis("Horizontal", 0, false);
    // Controllers report up as negative y.
    joystickAxis("Vertical", 1, true);
    button("Fire1", "joystick button 0", nullptr);
    button("Fire2", "joystick button 1", nullptr);
    button("Fire3", "joystick button 2", nullptr);
    button("Jump", "joystick button 3", nullptr);
}

// --- Once per frame ---

void InputManager::ProcessInput()
{
    // Row 0 holds, per axis, the controller value of largest magnitude; on
    // equal magnitudes the lower controller keeps it.
    float* merged = m_JoystickAxes[0];
    for (int column = 0; column < kJoystickAxisCount; ++column)
        merged[column] = 0.0f;
    for (int row = 1; row < kJoystickRowCount; ++row)
        for (int column = 0; column < kJoystickAxisCount; ++column)
            if (std::fabs(m_JoystickAxes[row][column]) > std::fabs(merged[column]))
                merged[column] = m_JoystickAxes[row][column];

    const float deltaTime = s_TimeSource->GetDeltaTime();
    for (InputAxis& axis : m_Axes)
        axis.Update(*this, deltaTime);
}

void InputManager::InputEndFrame()
{
    m_KeyPressed.reset();
    m_KeyReleased.reset();
    m_MouseDelta = Vector3f();
}

void InputManager::ResetInputAxes()
{
    for (InputAxis& axis : m_Axes)
        axis.ResetValues();
    m_KeyHeld.reset();
    m_KeyPressed.reset();
    m_KeyReleased.reset();
    for (auto& row : m_JoystickAxes)
        for (float& value : row)
            value = 0.0f;
    m_MouseDelta = Vector3f();
}

// --- Input feed ---

void InputManager::SetKeyState(int key, bool down)
{
    if (!IsKeyCode(key))
        return;
    const size_t bit = size_t(key);
    if (down && !m_KeyHeld[bit])
        m_KeyPressed.set(bit);
    if (!down && m_KeyHeld[bit])
        m_KeyReleased.set(bit);
    m_KeyHeld[bit] = down;
}

void InputManager::SetJoystickPosition(int joystick, int axis, float value)
{
    if (joystick < 0 || joystick >= kJoystickRowCount || axis < 0 || axis >= kJoystickAxisCount)
        return;
    m_JoystickAxes[joystick][axis] = value;
}

// --- Queries ---

bool InputManager::GetKey(int key) const
{
    return IsKeyCode(key) && (m_KeyHeld[size_t(key)] || m_KeyPressed[size_t(key)]);
}

bool InputManager::GetKeyDown(int key) const
{
    return IsKeyCode(key) && m_KeyPressed[size_t(key)];
}

bool InputManager::GetKeyUp(int key) const
{
    return IsKeyCode(key) && m_KeyReleased[size_t(key)];
}

float InputManager::GetAxis(std::string_view name) const
{
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
        if (axis.GetName() == name && std::fabs(axis.GetValue()) > std::fabs(result))
            result = axis.GetValue();
    return result;
}

float InputManager::GetAxisRaw(std::string_view name) const
{
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.GetName() != name)
            continue;
        const float value = axis.GetKind() == kKeyOrButtonAxis ? axis.GetRawValue() : axis.GetValue();
        if (std::fabs(value) > std::fabs(result))
            result = value;
    }
    return result;
}

bool InputManager::GetButton(std::string_view name) const
{
    for (const InputAxis& axis : m_Axes)
        if (axis.GetName() == name &&
            (GetKey(axis.GetPositiveButton()) || GetKey(axis.GetNegativeButton()) ||
             GetKey(axis.GetAltPositiveButton()) || GetKey(axis.GetAltNegativeButton())))
            return true;
    return false;
}

bool InputManager::GetButtonDown(std::string_view name) const
{
    for (const InputAxis& axis : m_Axes)
        if (axis.GetKind() == kKeyOrButtonAxis && axis.GetName() == name &&
            (GetKeyDown(axis.GetPositiveButton()) || GetKeyDown(axis.GetNegativeButton()) ||
             GetKeyDown(axis.GetAltPositiveButton()) || GetKeyDown(axis.GetAltNegativeButton())))
            return true;
    return false;
}

float InputManager::GetJoystickPosition(int joystick, int axis) const
{
    if (joystick < 0 || joystick >= kJoystickRowCount || axis < 0 || axis >= kJoystickAxisCount)
        return 0.0f;
    return m_JoystickAxes[joystick][axis];
}

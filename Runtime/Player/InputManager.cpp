/*
 * Keeps one frame's key, mouse and controller state and turns it into answers by axis name. The
 * feed setters write the key sets and the joystick table; ProcessInput merges the controllers,
 * updates the axes and refreshes the answers cached in the name index, and InputEndFrame drops the
 * per-frame parts. GetAxis and GetAxisRaw read those cached answers, while the button queries walk
 * the axes of a name and test the live key sets. Code that changes m_Axes must finish with
 * RebuildNameIndex, and code that changes only axis values with RefreshAxisAnswers, or lookups
 * answer from stale data.
 */
#include "Runtime/Player/InputManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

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
// Never null: SetInputTimeSource puts the zero source back for a null argument, so ProcessInput
// calls through it unchecked.
InputTimeSource* s_TimeSource = &s_NoTimeSource;

// Guards the unchecked bitset indexing below. Key 0 is refused because it stands for "no key":
// StringToKeyCode answers 0 for an unknown name, and a button without an alternative stores 0.
bool IsKeyCode(int key)
{
    return key > 0 && key < kKeyCodeCount;
}

// The name tables must exist before MakeDefaultAxes runs; without them StringToKeyCode answers 0
// and the default buttons would be bound to no key.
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
    // The pointer is kept, so a source must outlive its use here or be replaced first.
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
    // MakeDefaultAxes only appends, so without this clear a reset would add a second set of
    // defaults. It also rebuilds the name index, which until then still describes the old axes.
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
    // Reading can change the names and the number of axes, which would leave the index pointing at
    // wrong or vanished entries. The other transfers leave the axes as they are.
    if constexpr (TransferFunction::kIsReading)
        RebuildNameIndex();
}

VORNA_INSTANTIATE_TRANSFER(InputManager);

// A virtual method cannot be a template, so each of these overrides passes its concrete transfer
// type on to the shared Transfer.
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

void InputManager::SetAxes(std::vector<InputAxis> axes)
{
    m_Axes = std::move(axes);
    RebuildNameIndex();
}

void InputManager::AddAxis(InputAxis axis)
{
    m_Axes.push_back(std::move(axis));
    // Rebuilds the whole index on each call; to install many axes at once, SetAxes does it a
    // single time.
    RebuildNameIndex();
}

namespace
{
// Identifies a name in three words. The length is part of the key because zero padding alone could
// not tell a short name from the same name followed by zero bytes.
struct NameKey
{
    uint64_t head;
    uint64_t tail;  // the last eight bytes of a longer name; 0 up to eight
    size_t length;
};

// Returns 64 bits so that NameHead can shift the value by up to 24 without losing its top byte.
// The memcpy permits unaligned addresses.
inline uint64_t Load32(const char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

inline uint64_t Load64(const char* at)
{
    uint64_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// The first eight bytes, zero-padded, built in registers: a short memcpy
// into a word on the stack and reading the word back stalls on store
// forwarding, which cost more than the rest of a lookup.
inline uint64_t NameHead(std::string_view name)
{
    static_assert(std::endian::native == std::endian::little, "byte i of a name is bits 8i to 8i + 7");
    const char* bytes = name.data();
    const size_t n = name.size();
    if (n >= 8)
        return Load64(bytes);
    // For "Fire1", n is 5: the first load holds bytes 0 to 3, the second bytes 1 to 4 shifted up
    // by 8 bits. Bytes 1 to 3 land on themselves, so the OR leaves them unchanged.
    if (n >= 4)  // two loads that overlap in the middle
        return Load32(bytes) | Load32(bytes + n - 4) << ((n - 4) * 8);
    if (n == 0)
        return 0;
    // Covers one to three bytes without a branch. With n = 3 the indices are 0, 1 and 2; with n =
    // 2 they are 0, 1 and 1; with n = 1 all three are 0. Repeated bytes land on the same position.
    return uint64_t(uint8_t(bytes[0])) | uint64_t(uint8_t(bytes[n / 2])) << (n / 2 * 8) |
           uint64_t(uint8_t(bytes[n - 1])) << ((n - 1) * 8);
}

inline NameKey MakeNameKey(std::string_view name)
{
    // The length test keeps the load from starting before the name. For nine bytes the tail is
    // bytes 1 to 8, overlapping the head.
    const uint64_t tail = name.size() > 8 ? Load64(name.data() + name.size() - 8) : 0;
    return {NameHead(name), tail, name.size()};
}

inline uint64_t HashNameKey(const NameKey& key)
{
    // The shift keeps equal head and tail from cancelling out, as they would for a 16-byte name
    // made of two equal halves. Callers take the top bits of the product, which depend on all
    // lower input bits.
    return (key.head ^ (key.tail >> 1) ^ uint64_t(key.length)) * 0x9E3779B97F4A7C15ull;
}

constexpr size_t kFullyKeyedLength = 16;  // head and tail cover the whole name
}  // namespace

void InputManager::RebuildNameIndex()
{
    // Distinct names in order of first appearance, each with its axes.
    std::vector<std::vector<uint32_t>> groups;
    std::vector<const std::string*> names;
    for (uint32_t i = 0; i < uint32_t(m_Axes.size()); ++i)
    {
        const std::string& name = m_Axes[i].GetName();
        size_t group = 0;
        while (group < names.size() && *names[group] != name)
            ++group;
        if (group == names.size())
        {
            names.push_back(&name);
            groups.emplace_back();
        }
        groups[group].push_back(i);
    }

    // The nine distinct default names need at least 36 slots, so bits becomes 6, the table gets 64
    // slots and the shift is 58. Starting at 1 keeps the shift below 64 even without axes, since
    // shifting a 64-bit value by 64 is undefined.
    int bits = 1;
    while ((size_t(1) << bits) < 4 * names.size())
        ++bits;
    m_NameSlotShift = 64 - bits;
    m_NameSlots.assign(size_t(1) << bits, NameSlot());
    m_AxesByName.clear();
    m_AxesByName.reserve(m_Axes.size());
    const size_t mask = m_NameSlots.size() - 1;
    for (size_t group = 0; group < names.size(); ++group)
    {
        const NameKey key = MakeNameKey(*names[group]);
        size_t slot = size_t(HashNameKey(key) >> m_NameSlotShift);
        // Linear probing that wraps at the table's end. The names are already distinct, so only a
        // free slot is looked for.
        while (m_NameSlots[slot].count != 0)
            slot = (slot + 1) & mask;
        m_NameSlots[slot] = {key.head, key.tail, uint32_t(key.length), uint32_t(m_AxesByName.size()),
                             uint32_t(groups[group].size())};
        // Axes of one name become neighbours here. With the defaults, "Horizontal" owns axes 0 and
        // 9, so the list starts 0, 9, 1, 10.
        m_AxesByName.insert(m_AxesByName.end(), groups[group].begin(), groups[group].end());
    }
    // The new slots start with zero answers, so they must be filled before GetAxis reads them.
    RefreshAxisAnswers();
}

void InputManager::RefreshAxisAnswers()
{
    // Of the axes of one name, the value of largest magnitude; the first
    // wins ties. The raw answer takes key axes' raw values, and the
    // processed values of the other kinds.
    for (NameSlot& slot : m_NameSlots)
    {
        // The two answers are chosen independently and may come from different axes. With values
        // 0.5 and -0.8 the first answer is -0.8, sign included. An empty slot has a count of 0 and
        // keeps zeros.
        float axis = 0.0f;
        float axisRaw = 0.0f;
        for (uint32_t i = slot.first; i < slot.first + slot.count; ++i)
        {
            const InputAxis& candidate = m_Axes[m_AxesByName[i]];
            const float value = candidate.GetValue();
            const float raw = candidate.GetKind() == kKeyOrButtonAxis ? candidate.GetRawValue() : value;
            if (std::fabs(value) > std::fabs(axis))
                axis = value;
            if (std::fabs(raw) > std::fabs(axisRaw))
                axisRaw = raw;
        }
        slot.axis = axis;
        slot.axisRaw = axisRaw;
    }
}

inline const InputManager::NameSlot* InputManager::FindNameSlot(std::string_view name) const
{
    // Before the first rebuild there are no slots and the shift is still 64, so the hash must not
    // be used.
    if (m_NameSlots.empty())
        return nullptr;
    const NameKey key = MakeNameKey(name);
    const size_t mask = m_NameSlots.size() - 1;
    // The table is at most a quarter full, so a probe always meets an empty slot.
    for (size_t slot = size_t(HashNameKey(key) >> m_NameSlotShift);; slot = (slot + 1) & mask)
    {
        const NameSlot& candidate = m_NameSlots[slot];
        if (candidate.count == 0)
            return nullptr;
        if (candidate.head != key.head || candidate.tail != key.tail || candidate.length != key.length)
            continue;
        // Longer names: the bytes between the head and the tail.
        if (key.length <= kFullyKeyedLength ||
            std::memcmp(m_Axes[m_AxesByName[candidate.first]].GetName().data() + 8, name.data() + 8,
                        key.length - kFullyKeyedLength) == 0)
            return &candidate;
    }
}

template <class Visit>
bool InputManager::VisitAxesNamed(std::string_view name, Visit visit) const
{
    const NameSlot* slot = FindNameSlot(name);
    if (!slot)
        return false;
    // Indices within a run ascend, so axes are visited in m_Axes order.
    for (uint32_t i = slot->first; i < slot->first + slot->count; ++i)
        if (visit(m_Axes[m_AxesByName[i]]))
            return true;
    return false;
}

void InputManager::MakeDefaultAxes()
{
    auto key = [](const char* name) { return StringToKeyCode(name); };
    auto keyAxis = [&](const char* name, const char* positive, const char* negative, const char* altPositive,
                       const char* altNegative) {
        InputAxis axis(name);
        axis.MakeKeyAxis(key(positive), key(negative), key(altPositive), key(altNegative));
        m_Axes.push_back(std::move(axis));
    };
    // A null altPositive becomes key 0, which the key queries answer with false.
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
    // Repeating a name is intended: GetAxis and GetButton combine all axes that share it, so
    // "Fire1" answers to keyboard, mouse and controller alike.
    button("Fire1", "joystick button 0", nullptr);
    button("Fire2", "joystick button 1", nullptr);
    button("Fire3", "joystick button 2", nullptr);
    button("Jump", "joystick button 3", nullptr);
    RebuildNameIndex();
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
    // Must follow the updates, because GetAxis reads only the cached answers.
    RefreshAxisAnswers();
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
    RefreshAxisAnswers();
    // A key still down physically counts as new afterwards: its next down event marks it pressed
    // again, while an up event arriving first is not recorded as a release.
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
    // Both tests need the old held bit, so it is overwritten last. Down, then up within one frame
    // leaves the key pressed and released but not held; a repeated down event adds no second
    // press.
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
    // Costs one table probe and no walk over the axes; the answer stays the same until the axis
    // values or the axes change.
    const NameSlot* slot = FindNameSlot(name);
    return slot ? slot->axis : 0.0f;
}

float InputManager::GetAxisRaw(std::string_view name) const
{
    const NameSlot* slot = FindNameSlot(name);
    return slot ? slot->axisRaw : 0.0f;
}

bool InputManager::GetButton(std::string_view name) const
{
    // Reads the key sets directly, so a key fed after ProcessInput already counts here, though not
    // yet in GetAxis.
    return VisitAxesNamed(name, [&](const InputAxis& axis) {
        return GetKey(axis.GetPositiveButton()) || GetKey(axis.GetNegativeButton()) ||
               GetKey(axis.GetAltPositiveButton()) || GetKey(axis.GetAltNegativeButton());
    });
}

bool InputManager::GetButtonDown(std::string_view name) const
{
    return VisitAxesNamed(name, [&](const InputAxis& axis) {
        return axis.GetKind() == kKeyOrButtonAxis &&
               (GetKeyDown(axis.GetPositiveButton()) || GetKeyDown(axis.GetNegativeButton()) ||
                GetKeyDown(axis.GetAltPositiveButton()) || GetKeyDown(axis.GetAltNegativeButton()));
    });
}

float InputManager::GetJoystickPosition(int joystick, int axis) const
{
    if (joystick < 0 || joystick >= kJoystickRowCount || axis < 0 || axis >= kJoystickAxisCount)
        return 0.0f;
    return m_JoystickAxes[joystick][axis];
}

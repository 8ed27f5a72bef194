// The default axes and the serialized "m_Axes".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Player/InputManager.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Tests/Runtime/Player/InputTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class InputSettings : public InputTest
{
};

// Keys are given by name, not code, so a wrong default shows in the failure text as a readable
// name. The positive key comes before the negative one here, while the stored form puts the
// negative first.
struct DefaultAxisRow
{
    const char* name;
    // The rows use 0, 1 and 2; 2 is the value the tests below call kJoystickAxis.
    int kind;
    const char* positive;
    const char* negative;
    const char* altPositive;
    const char* altNegative;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
    int axisIndex;
};

// "" is no key.
constexpr DefaultAxisRow kDefaultAxes[] = {
    {"Horizontal", 0, "right", "left", "d", "a", 3, 0.001f, 3, true, false, 0},
    {"Vertical", 0, "up", "down", "w", "s", 3, 0.001f, 3, true, false, 0},
    {"Fire1", 0, "left ctrl", "", "mouse 0", "", 1000, 0.001f, 1000, false, false, 0},
    {"Fire2", 0, "left alt", "", "mouse 1", "", 1000, 0.001f, 1000, false, false, 0},
    {"Fire3", 0, "left cmd", "", "mouse 2", "", 1000, 0.001f, 1000, false, false, 0},
    {"Jump", 0, "space", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    {"Mouse X", 1, "", "", "", "", 0, 0, 0.1f, false, false, 0},
    {"Mouse Y", 1, "", "", "", "", 0, 0, 0.1f, false, false, 1},
    {"Mouse ScrollWheel", 1, "", "", "", "", 0, 0, 0.1f, false, false, 2},
    {"Horizontal", 2, "", "", "", "", 0, 0.19f, 1, false, false, 0},
    {"Vertical", 2, "", "", "", "", 0, 0.19f, 1, false, true, 1},
    {"Fire1", 0, "joystick button 0", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    {"Fire2", 0, "joystick button 1", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    {"Fire3", 0, "joystick button 2", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    {"Jump", 0, "joystick button 3", "", "", "", 1000, 0.001f, 1000, false, false, 0},
};

// Compares by position, because names repeat: "Horizontal" is both the first row and the tenth. A
// failed size check leaves this helper before anything is indexed, but the calling test goes on
// after it.
void ExpectDefaultAxes(const InputManager& manager)
{
    ASSERT_EQ(manager.GetAxes().size(), std::size(kDefaultAxes));
    for (size_t i = 0; i < std::size(kDefaultAxes); ++i)
    {
        const DefaultAxisRow& row = kDefaultAxes[i];
        const InputAxis& axis = manager.GetAxes()[i];
        // Counts from 1, so the two rows of one name can be told apart: "1 Horizontal" and "10
        // Horizontal".
        SCOPED_TRACE(std::to_string(i + 1) + " " + row.name);
        EXPECT_EQ(axis.GetName(), row.name);
        EXPECT_EQ(axis.GetDescriptiveName(), "");
        EXPECT_EQ(axis.GetDescriptiveNegativeName(), "");
        EXPECT_EQ(axis.GetKind(), row.kind);
        // The code is turned into its name before comparing, so a row with "" accepts any code
        // that has no name, not just 0.
        EXPECT_EQ(KeyCodeToString(axis.GetPositiveButton()), row.positive);
        EXPECT_EQ(KeyCodeToString(axis.GetNegativeButton()), row.negative);
        EXPECT_EQ(KeyCodeToString(axis.GetAltPositiveButton()), row.altPositive);
        EXPECT_EQ(KeyCodeToString(axis.GetAltNegativeButton()), row.altNegative);
        // Exact comparison works because each float is expected to be stored unchanged, with no
        // arithmetic on the way. It must hold after a write and a read too.
        EXPECT_EQ(axis.GetGravity(), row.gravity);
        EXPECT_EQ(axis.GetDead(), row.dead);
        EXPECT_EQ(axis.GetSensitivity(), row.sensitivity);
        EXPECT_EQ(axis.GetSnap(), row.snap);
        EXPECT_EQ(axis.GetInvert(), row.invert);
        EXPECT_EQ(axis.GetAxisIndex(), row.axisIndex);
        EXPECT_EQ(axis.GetJoystickNumber(), 0);
        // The value and raw value are expected to be zero as no caller has run ProcessInput on the
        // manager before this check.
        EXPECT_EQ(axis.GetValue(), 0.0f);
        EXPECT_EQ(axis.GetRawValue(), 0.0f);
    }
}

TEST_F(InputSettings, AManagerMadeFromCodeHasTheFifteenDefaultAxes)
{
    ExpectDefaultAxes(NewManager());
}

TEST_F(InputSettings, ResetMakesTheDefaultAxesAgain)
{
    // Starts from one foreign axis so that Reset has something to discard. If it appended instead
    // of replacing, the size would be 16.
    InputManager& manager = NewManager({InputAxis("Only")});
    manager.Reset();
    ExpectDefaultAxes(manager);
}

TEST_F(InputSettings, ANewAxisHasTheNewAxisDefaults)
{
    const InputAxis axis("Name");
    EXPECT_EQ(axis.GetName(), "Name");
    // The OR of the seven integers is 0 exactly when each one is 0, so one check covers them,
    // though a failure does not tell which one differs.
    EXPECT_EQ(axis.GetPositiveButton() | axis.GetNegativeButton() | axis.GetAltPositiveButton() |
                  axis.GetAltNegativeButton() | axis.GetJoystickNumber() | axis.GetKind() | axis.GetAxisIndex(),
              0);
    EXPECT_EQ(axis.GetGravity(), 0.0f);
    EXPECT_EQ(axis.GetDead(), 0.001f);
    EXPECT_EQ(axis.GetSensitivity(), 0.1f);
    EXPECT_FALSE(axis.GetSnap());
    EXPECT_FALSE(axis.GetInvert());
}

// --- Serialized form ---

/// The byte layout written out field by field.
class AxisBytes
{
public:
    // Copies the four bytes as they lie in memory, so the expected data has the byte order of the
    // machine running the test.
    AxisBytes& Int(int32_t value)
    {
        Put(&value, 4);
        return *this;
    }
    AxisBytes& Float(float value)
    {
        Put(&value, 4);
        return *this;
    }
    // Takes one byte and adds no padding, so that bools can follow each other directly; the caller
    // aligns after the last one.
    AxisBytes& Bool(bool value)
    {
        const uint8_t byte = value ? 1 : 0;
        Put(&byte, 1);
        return *this;
    }
    // A 4-byte length, the characters without a terminator, then zeros up to a multiple of 4.
    // "Steer" takes 4 + 5 = 9 bytes and is padded to 12; an empty string takes just the 4 bytes of
    // its length.
    AxisBytes& String(const std::string& text)
    {
        Int(int32_t(text.size()));
        Put(text.data(), text.size());
        return Align();
    }
    AxisBytes& Align()
    {
        // The padding counts from the start of the whole buffer, not of the field. A size that is
        // already a multiple of 4 gets nothing added.
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
    /// One element in the stored field order.
    AxisBytes& Axis(const std::string& name, const std::string& negative, const std::string& positive,
                    const std::string& altNegative, const std::string& altPositive, float gravity, float dead,
                    float sensitivity, bool snap, bool invert, int kind, int axisIndex, int joystick)
    {
        // The two descriptive names are derived from the name exactly as MakeAxis derives them, so
        // an axis made there and one written here agree without passing them in.
        String(name).String("descriptive " + name).String("negative " + name);
        String(negative).String(positive).String(altNegative).String(altPositive);
        // The two bools share one padded group: 3 floats are 12 bytes, the bools 2 and the padding
        // 2, which makes 16 before the integers start.
        Float(gravity).Float(dead).Float(sensitivity).Bool(snap).Bool(invert).Align();
        return Int(kind).Int(axisIndex).Int(joystick);
    }

    std::vector<uint8_t> bytes;

private:
    void Put(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

// Takes the positive key first, unlike AxisBytes::Axis, which follows the stored order; mixing the
// two up swaps directions. What is not set here keeps the defaults of a new axis.
InputAxis MakeAxis(const std::string& name, int positive, int negative, int altPositive, int altNegative)
{
    InputAxis axis(name);
    axis.SetDescriptiveName("descriptive " + name);
    axis.SetDescriptiveNegativeName("negative " + name);
    axis.SetPositiveButton(positive);
    axis.SetNegativeButton(negative);
    axis.SetAltPositiveButton(altPositive);
    axis.SetAltNegativeButton(altNegative);
    return axis;
}

TEST_F(InputSettings, WritesButtonsAsNamesNegativeFirst)
{
    // Code 37 is the one printable code from 33 to 64 without a name, so it tests what is written
    // for a key that cannot be named. 'a' is its own name.
    InputAxis axis = MakeAxis("Steer", StringToKeyCode("right"), StringToKeyCode("left"), 37, 'a');
    axis.SetGravity(2.5f);
    axis.SetDead(0.25f);
    axis.SetSensitivity(4.0f);
    axis.SetSnap(true);
    axis.SetKind(kJoystickAxis);
    axis.SetAxisIndex(3);
    axis.SetJoystickNumber(11);
    InputManager& manager = NewManager({axis});

    AxisBytes expected;
    // The leading 1 is the element count. The false for invert is never set above and comes from
    // the defaults of a new axis.
    expected.Int(1).Axis("Steer", "left", "right", "a", "", 2.5f, 0.25f, 4.0f, true, false, 2, 3, 11);
    EXPECT_EQ(WriteObject(manager), expected.bytes) << "code 37 has no name and is written as \"\"";
}

// Reads three axes into a manager that has one and then into one that has fifteen, so the array
// has to grow in one case and shrink in the other. Elements that survive the resize keep their
// runtime value, while the stored fields are overwritten.
TEST_F(InputSettings, ReadingResizesTheAxesAndLeavesTheirValues)
{
    struct Case
    {
        const char* name;
        size_t axesBefore;
    };
    for (const Case& c : {Case{"fewer axes before", 1}, Case{"more axes before", 15}})
    {
        SCOPED_TRACE(c.name);
        InputManager& manager = NewManager();
        // Copies the first one or all fifteen default axes. In both cases element 0 is the
        // keyboard "Horizontal", whose value is followed through the read.
        std::vector<InputAxis> axes(manager.GetAxes().begin(), manager.GetAxes().begin() + long(c.axesBefore));
        manager.SetAxes(axes);
        manager.SetKeyState(StringToKeyCode("right"), true);
        // With the default sensitivity of 3 the value is 3 * 0.125 = 0.375. A float holds both
        // numbers exactly, so the equality checks need no tolerance.
        m_Time.deltaTime = 0.125f;
        manager.ProcessInput();  // "Horizontal" at 0.375, raw 1
        // Stops here if the value was never set, since the later check that reading leaves it
        // alone would then prove nothing.
        ASSERT_EQ(manager.GetAxes()[0].GetValue(), 0.375f);

        AxisBytes stored;
        stored.Int(3)
            .Axis("First", "s", "w", "", "nonsense", 1.5f, 0.5f, 2.0f, false, true, 0, 1, 2)
            .Axis("Second", "", "joystick 3 button 4", "", "", 0, 0.125f, 8.0f, true, false, 2, 5, 3)
            .Axis("Third", "Left", "", "", "", 0, 0, 0, false, false, 1, 2, 0);
        // The number of bytes consumed must equal the size written, which catches a field that is
        // skipped, or padding that is not read.
        EXPECT_EQ(ReadObject(manager, stored.bytes), stored.bytes.size());

        ASSERT_EQ(manager.GetAxes().size(), 3u);
        // This element was "Horizontal" before the read, which is why it shows 0.375 further down
        // under its new name.
        const InputAxis& first = manager.GetAxes()[0];
        EXPECT_EQ(first.GetName(), "First");
        EXPECT_EQ(first.GetDescriptiveName(), "descriptive First");
        EXPECT_EQ(first.GetDescriptiveNegativeName(), "negative First");
        EXPECT_EQ(first.GetNegativeButton(), 's');
        EXPECT_EQ(first.GetPositiveButton(), 'w');
        EXPECT_EQ(first.GetAltNegativeButton(), 0);
        EXPECT_EQ(first.GetAltPositiveButton(), 0) << "an unknown name reads as 0";
        EXPECT_EQ(first.GetGravity(), 1.5f);
        EXPECT_EQ(first.GetDead(), 0.5f);
        EXPECT_EQ(first.GetSensitivity(), 2.0f);
        EXPECT_FALSE(first.GetSnap());
        EXPECT_TRUE(first.GetInvert());
        EXPECT_EQ(first.GetKind(), 0);
        EXPECT_EQ(first.GetAxisIndex(), 1);
        EXPECT_EQ(first.GetJoystickNumber(), 2);
        EXPECT_EQ(first.GetValue(), 0.375f) << "the value is not stored, so reading leaves it";
        EXPECT_EQ(first.GetRawValue(), 1.0f);

        const InputAxis& second = manager.GetAxes()[1];
        EXPECT_EQ(second.GetPositiveButton(), JoystickButtonKey(3, 4));
        EXPECT_EQ(second.GetKind(), kJoystickAxis);
        EXPECT_EQ(second.GetJoystickNumber(), 3);
        EXPECT_EQ(manager.GetAxes()[2].GetNegativeButton(), 0) << "names are case-sensitive";
        // In the growing case this element is new; in the shrinking case it was the untouched
        // "Fire1". Both have the value 0.
        EXPECT_EQ(manager.GetAxes()[2].GetValue(), 0.0f);
        EXPECT_EQ(manager.GetAxis("First"), 0.375f) << "queries find the axes by their read names";
        // The second "Horizontal", at index 9 of the fifteen, must be gone as well, or the old
        // name would still be found.
        EXPECT_EQ(manager.GetAxis("Horizontal"), 0.0f);
        // The code is 330 + 20 * 3 + 4 = 394. The axis is of the joystick kind, yet the button
        // query is expected to answer from its positive key.
        manager.SetKeyState(JoystickButtonKey(3, 4), true);
        EXPECT_TRUE(manager.GetButton("Second"));
    }
}

TEST_F(InputSettings, TheDefaultAxesSurviveAWriteAndARead)
{
    InputManager& written = NewManager();
    // The reader starts without axes, so each default it shows afterwards must have come from the
    // bytes and not from its own Reset.
    InputManager& read = NewManager({});
    const std::vector<uint8_t> bytes = WriteObject(written);
    EXPECT_EQ(ReadObject(read, bytes), bytes.size());
    ExpectDefaultAxes(read);
    // Writing the read manager again must give identical bytes, which also covers the order and
    // padding that the field checks do not see.
    EXPECT_EQ(WriteObject(read), bytes);
}

// The trip through names loses codes that have none: 37 and 1 are both written as "" and come back
// as 0. The reader starts with fifteen axes and must shrink to one.
TEST_F(InputSettings, AButtonWithoutANameReadsBackAsNoKey)
{
    InputManager& written = NewManager({MakeAxis("A", 37, 37, 0, 1)});
    InputManager& read = NewManager();
    ReadObject(read, WriteObject(written));
    ASSERT_EQ(read.GetAxes().size(), 1u);
    EXPECT_EQ(read.GetAxes()[0].GetPositiveButton(), 0);
    EXPECT_EQ(read.GetAxes()[0].GetNegativeButton(), 0);
    EXPECT_EQ(read.GetAxes()[0].GetAltNegativeButton(), 0);
}

TEST_F(InputSettings, TruncatedSettingsNeverGiveMoreAxesThanStored)
{
    AxisBytes stored;
    stored.Int(2)
        .Axis("First", "s", "w", "", "", 1.5f, 0.5f, 2.0f, false, true, 0, 1, 2)
        .Axis("Second", "", "up", "", "", 0, 0.125f, 8.0f, true, false, 2, 5, 3);
    LogCapture log;
    // Tries each proper prefix of the data. The count takes 4 bytes, the first axis 108 and the
    // second 104, so cut runs from 0 to 215.
    for (size_t cut = 0; cut < stored.bytes.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        // Cleared per cut, because exactly one message is expected from each read, not one from
        // the whole loop.
        log.Clear();
        InputManager& manager = NewManager();
        ReadObject(manager, std::vector<uint8_t>(stored.bytes.begin(), stored.bytes.begin() + long(cut)));
        EXPECT_EQ(log.Count("is corrupted"), 1);
        // With a cut below 4 not even the count is complete. The fifteen default axes must still
        // not remain, as they would exceed the bound of 2.
        EXPECT_LE(manager.GetAxes().size(), 2u);
        m_Time.deltaTime = 0.1f;
        manager.ProcessInput();  // whatever was read is safe to run
        manager.GetAxis("First");
    }
}

TEST_F(InputSettings, TypeTreeMatchesTheFieldTable)
{
    InputManager& manager = NewManager();
    TypeTree tree;
    GenerateTypeTree(manager, tree, 0);
    EXPECT_EQ(tree.m_Type, "InputManager");
    ASSERT_EQ(tree.m_Children.size(), 1u);
    const TypeTree& axes = tree.m_Children.front();
    EXPECT_EQ(axes.m_Name, "m_Axes");
    EXPECT_EQ(axes.m_Type, "vector");
    // The mask drops the bit that reports aligning children, so just the flag of the node itself
    // is compared.
    EXPECT_EQ(axes.m_MetaFlag & ~uint32_t(kMetaAnyChildAligns), 0x800u);
    const TypeTree* array = FindTypeTreeByPath(tree, "m_Axes.Array");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->m_Type, "Array");
    const TypeTree* element = FindTypeTreeByPath(tree, "m_Axes.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "InputAxis");
    EXPECT_EQ(element->m_Version, 3);

    // The rows stand in stored order, the same order that AxisBytes::Axis writes. The flags leave
    // out the two alignment bits, which the loop checks separately.
    const struct
    {
        const char* name;
        const char* type;
        uint32_t metaFlags;
        int32_t byteSize;  // -1: variable
    } kFields[] = {
        {"m_Name", "string", 0, -1},
        {"descriptiveName", "string", 0, -1},
        {"descriptiveNegativeName", "string", 0, -1},
        {"negativeButton", "string", 0x800, -1},
        {"positiveButton", "string", 0x800, -1},
        {"altNegativeButton", "string", 0x800, -1},
        {"altPositiveButton", "string", 0x800, -1},
        {"gravity", "float", 0, 4},
        {"dead", "float", 0, 4},
        {"sensitivity", "float", 0x800, 4},
        {"snap", "bool", 0, 1},
        {"invert", "bool", 0, 1},
        {"type", "int", 0x800, 4},
        {"axis", "int", 0, 4},
        {"joyNum", "int", 0, 4},
    };
    // Must hold before the loop below, which steps two child iterators along this table without
    // testing for their end.
    ASSERT_EQ(element->m_Children.size(), std::size(kFields));
    // Below "m_Axes" every node also carries the flag of "m_Axes" itself, so
    // the fields' own flags show in the tree of an axis alone.
    InputAxis alone;
    TypeTree axisTree;
    GenerateTypeTree(alone, "InputAxis", axisTree, 0);
    EXPECT_EQ(axisTree.m_Version, 3);
    ASSERT_EQ(axisTree.m_Children.size(), std::size(kFields));
    auto field = axisTree.m_Children.begin();
    auto inArray = element->m_Children.begin();
    for (const auto& expected : kFields)
    {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(field->m_Name, expected.name);
        EXPECT_EQ(field->m_Type, expected.type);
        EXPECT_EQ(field->m_ByteSize, expected.byteSize);
        const uint32_t own = field->m_MetaFlag & ~uint32_t(kMetaAlignBytes | kMetaAnyChildAligns);
        EXPECT_EQ(own, expected.metaFlags);
        // The flags of the two nodes may differ, as for "gravity" with 0 alone and 0x800 in the
        // array, so this equality can hold only because it does not compare flags.
        EXPECT_TRUE(*field == *inArray) << "the same layout inside the manager";
        EXPECT_EQ(inArray->m_MetaFlag & ~uint32_t(kMetaAlignBytes | kMetaAnyChildAligns), expected.metaFlags | 0x800u);
        // Of the fields, just "invert" aligns after itself: the two bools before the integers take
        // 2 bytes and need 2 more.
        const bool alignsAfter = std::strcmp(expected.name, "invert") == 0;
        EXPECT_EQ((field->m_MetaFlag & kMetaAlignBytes) != 0, alignsAfter);
        // A string has no alignment bit on its own node; the bit sits on the character array one
        // level below.
        if (expected.byteSize == -1)
        {
            const TypeTree* chars = FindTypeTreeByPath(*field, "Array");
            ASSERT_NE(chars, nullptr);
            EXPECT_NE(chars->m_MetaFlag & kMetaAlignBytes, 0u) << "the string form aligns after its bytes";
        }
        ++field;
        ++inArray;
    }
}
}  // namespace

// The managed-field walk of script behaviours over the real runtime: the
// example's bytes and type tree, which fields are selected, each field
// kind's stored form, references, nesting and round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Mono/ManagedFieldTransfer.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoClassTests.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/CurveTransfers.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/ManagedFieldTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace field_test;
using Names = std::vector<std::string>;

namespace
{
// Both lists own the native records whose raw pointers go out to managed code. Each record sits
// behind a unique_ptr, so a growing vector moves the owners but not the records, and pointers
// handed out earlier stay valid. Nothing in these tests removes an entry, so a record lives until
// the program ends.
std::vector<std::unique_ptr<AnimationCurve>> s_Curves;
std::vector<std::unique_ptr<GradientNEW>> s_Gradients;
}  // namespace

// The native records of the fixture's stand-ins for the engine's curve and
// gradient classes, called through DllImport("__Internal").
extern "C" __attribute__((visibility("default"))) void* FieldScriptsNewCurve()
{
    // Ownership stays with the list; the managed holder gets a plain pointer and must not free it.
    s_Curves.push_back(std::make_unique<AnimationCurve>());
    return s_Curves.back().get();
}

// C linkage and default visibility keep the name unmangled and exported, because the runtime
// resolves an "__Internal" import by looking for that symbol in the running program itself.
extern "C" __attribute__((visibility("default"))) void* FieldScriptsNewGradient()
{
    s_Gradients.push_back(std::make_unique<GradientNEW>());
    return s_Gradients.back().get();
}

namespace
{
// Fixture for the whole suite. The world member is built before SetUp and torn down after
// TearDown, so behaviours, scripts and game objects can be made anywhere in a test body.
class ScriptFieldTest : public testing::Test
{
protected:
    void SetUp() override { SetPlayModeActive(true); }
    // Sets the same value as SetUp, so play mode is on again for whatever runs next, whatever the
    // test did to it.
    void TearDown() override { SetPlayModeActive(true); }

    // Building a tree is a full pass over the managed instance and not a mere query: it makes
    // objects for null nested, curve and gradient fields and logs what a pass logs. Tests that
    // count messages or check for null must therefore mind when they call it.
    TypeTree Tree(MonoBehaviour& behaviour)
    {
        TypeTree tree;
        GenerateTypeTree(behaviour, tree, 0);
        return tree;
    }
    /// Write, read into a fresh behaviour of the same script, write again.
    MonoBehaviour* ReadIntoFresh(MonoBehaviour& source, const std::vector<uint8_t>& bytes, uint32_t options = 0)
    {
        // The new behaviour starts without a script. The m_Script reference inside the bytes
        // supplies one during the read, and the instance is made from it before the script fields
        // are read, so the script that was written must still exist.
        auto* read = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
        // Requires every byte to be consumed, so this helper suits only data of the right length.
        // Tests with truncated data or oversized counts create the object themselves and call
        // ReadObject directly.
        EXPECT_EQ(ReadObject(*read, bytes, options), bytes.size());
        return read;
    }

    behaviour_test::BehaviourWorld world;
};

// Spells out single bytes where padding matters. Words would hide whether a short value is
// followed by zeros of its own or by the next field.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes)
{
    return std::vector<uint8_t>(bytes);
}
}  // namespace

// --- The example ---

TEST_F(ScriptFieldTest, TheExampleAddsTwentyEightBytesAfterTheName)
{
    for (const char* className : {"Example", "ExampleAsset"})
    {
        SCOPED_TRACE(className);
        MonoBehaviour* behaviour = MakeBehaviour(className);
        // The 28 bytes are 4 for the int, 1 for the bool with 3 of padding, 4 for the string
        // count, 2 for "hi" with 2 of padding, and 12 for three floats. The 24 before them are two
        // references of 8, the enabled byte padded to 4, and the count of the empty name.
        EXPECT_EQ(WriteObject(*behaviour).size(), kComponentBytes + 28);
        EXPECT_EQ(ScriptBytes(*behaviour),
                  Concat({Words({7}), Bytes({1, 0, 0, 0}), Words({2}), Bytes({'h', 'i', 0, 0}), Floats({1, 2, 3})}));

        const TypeTree tree = Tree(*behaviour);
        EXPECT_EQ(tree.m_Name, "Base");
        EXPECT_EQ(tree.m_Type, "MonoBehaviour");
        // The root carries the mark that some child aligns, since the bool and the string do. It
        // is masked out because the comparison is about the root's other flags.
        EXPECT_EQ(tree.m_MetaFlag & ~uint32_t(kMetaAnyChildAligns), 0u);
        // An ASSERT, because the fixed indices below depend on it: the component fields take
        // children 0 to 3, so the first script field is child 4.
        ASSERT_EQ(ScriptFieldNames(tree), (Names{"number", "flag", "text", "position"}));
        const TypeTree& number = At(tree, 4);
        const TypeTree& flag = At(tree, 5);
        const TypeTree& text = At(tree, 6);
        const TypeTree& position = At(tree, 7);
        EXPECT_EQ(number.m_Type, "int");
        EXPECT_EQ(number.m_ByteSize, 4);
        EXPECT_EQ(FieldFlags(number), 0x800u);
        EXPECT_EQ(flag.m_Type, "UInt8");
        EXPECT_EQ(flag.m_ByteSize, 1);
        EXPECT_EQ(FieldFlags(flag), 0x900u);
        // FieldFlags strips the alignment marks, so alignment has to be checked on the raw flags.
        // This mark is what makes a reader skip the three bytes after the bool.
        EXPECT_NE(flag.m_MetaFlag & kMetaAlignBytes, 0u);
        EXPECT_EQ(text.m_Type, "string");
        EXPECT_EQ(FieldFlags(text), 0x800u);
        EXPECT_EQ(position.m_Type, "Vector3f");
        EXPECT_EQ(FieldFlags(position), 0x800u | 0x200000u);
        // Script fields lie in managed memory, outside the engine object.
        EXPECT_EQ(number.m_ByteOffset, -1);
        EXPECT_NE(number.m_DirectPointer, nullptr);
        // The decoder knows only the tree and the bytes. Ending exactly at the last byte shows
        // that the tree describes the written layout in full; a tree that runs past the data would
        // give SIZE_MAX.
        EXPECT_EQ(DecodeAlongTree(tree, WriteObject(*behaviour)), kComponentBytes + 28);
    }
}

TEST_F(ScriptFieldTest, WithoutAnInstanceOnlyTheFourComponentFieldsAreTransferred)
{
    // A script object that exists but has no class behind it, in contrast to the null script of
    // the other case. Both must leave the behaviour without an instance.
    MonoScript* classless = behaviour_test::MakeScript(static_cast<MonoClass*>(nullptr));
    struct Case
    {
        const char* what;
        MonoScript* script;
    } cases[] = {{"no script", nullptr}, {"a script whose class is missing", classless}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        MonoBehaviour* behaviour = MakeBehaviourForScript(c.script);
        ASSERT_EQ(behaviour->GetInstance(), nullptr);
        const std::vector<uint8_t> bytes = WriteObject(*behaviour);
        EXPECT_EQ(bytes.size(), kComponentBytes);

        const TypeTree tree = Tree(*behaviour);
        EXPECT_EQ(tree.m_Name, "Base");
        EXPECT_EQ(tree.m_Type, "MonoBehaviour");
        EXPECT_EQ(tree.m_MetaFlag & ~uint32_t(kMetaAnyChildAligns), 0u);
        ASSERT_EQ(tree.m_Children.size(), 4u);
        EXPECT_EQ(At(tree, 0).m_Name, "m_GameObject");
        EXPECT_EQ(At(tree, 1).m_Name, "m_Enabled");
        EXPECT_EQ(At(tree, 2).m_Name, "m_Script");
        EXPECT_EQ(At(tree, 2).m_Type, "PPtr<MonoScript>");
        const TypeTree& name = At(tree, 3);
        EXPECT_EQ(name.m_Name, "m_Name");
        EXPECT_EQ(FieldFlags(name), 1u);
        ASSERT_EQ(name.m_Children.size(), 1u);
        EXPECT_EQ(At(name, 0).m_Name, "Array");
        EXPECT_EQ(FieldFlags(At(name, 0)), 1u);
        EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());

        RecordingIds ids;
        Remap(*behaviour, ids, false);
        // Null references are visited as well: the behaviour has no game object, yet m_GameObject
        // counts as one of the two.
        EXPECT_EQ(ids.visits.size(), 2u);  // m_GameObject and m_Script

        // Reading stops after the four: the rest of longer data stays unread.
        std::vector<uint8_t> longer = bytes;
        // Grows 24 bytes to 32 with filler. The read must still report 24, so it neither consumes
        // the extra bytes nor takes them for fields.
        longer.resize(bytes.size() + 8, 0xab);
        auto* read = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
        EXPECT_EQ(ReadObject(*read, longer), bytes.size());
    }
}

// --- Selection ---

namespace
{
/// The flags monodis prints for each field of the game assembly, by
/// "Class.field": an independent reading of the fixture's metadata.
std::map<std::string, std::string> MonodisFieldFlags()
{
    // Stays empty both when the pipe cannot be opened and when monodis is not installed, since
    // popen still succeeds in starting the shell. The caller has to treat an empty map as a
    // failure, or the comparison would have nothing to compare.
    std::map<std::string, std::string> flags;
    const std::string command = "monodis --fields '" + mono_test::DataFolder() + "/Managed/GameScripts.dll' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return flags;
    std::string className;
    char line[512];
    while (fgets(line, sizeof(line), pipe))
    {
        std::string text(line);
        // The flags are compared as whole strings later, so the line end and trailing blanks must
        // go first.
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        // A heading names the class that the following field lines belong to. The marker is ten
        // hashes and a space, so the name starts at position 11.
        if (text.rfind("########## ", 0) == 0)
        {
            className = text.substr(11);
            continue;
        }
        // "17: int32 privateShown: private"
        const size_t colon = text.rfind(": ");
        // Parsing runs from the right because the type in the middle may contain blanks. In the
        // sample line the last ": " is at 22 and the last blank before it at 9, which gives the 12
        // characters "privateShown" as name and "private" as flags.
        const size_t space = text.rfind(' ', colon);
        // A field line has two ": " separators, one after the index and one before the flags. If
        // the first one found is also the last, the line is something else and is skipped.
        if (colon == std::string::npos || space == std::string::npos || text.find(": ") == colon)
            continue;
        flags[className + "." + text.substr(space + 1, colon - space - 1)] = text.substr(colon + 2);
    }
    pclose(pipe);
    return flags;
}
}  // namespace

TEST_F(ScriptFieldTest, FieldsAreSelectedByAccessAttributesAndFlags)
{
    // One expectation per field, checked from two sides: monodis confirms the access the compiled
    // fixture really has, and the type tree confirms whether the walk stores the field.
    struct Row
    {
        const char* className;
        const char* field;
        const char* monodisFlags;  // as monodis prints them
        bool stored;
    };
    const Row rows[] = {
        {"Access", "privateField", "private", false},
        {"Access", "protectedField", "family", false},
        {"Access", "internalField", "assembly", false},
        {"Access", "protectedInternalField", "famorassem", false},
        {"Access", "privateShown", "private", true},
        {"Access", "protectedShown", "family", true},
        {"Access", "internalShown", "assembly", true},
        {"Access", "protectedInternalShown", "famorassem", true},
        {"Access", "publicField", "public", true},
        // A marked class's own private fields; a plain base's stay out.
        {"MarkedOverPlain", "ownPrivate", "private", true},
        {"MarkedOverPlain", "ownProtected", "family", true},
        {"PlainBase", "basePrivate", "private", false},
        {"PlainBase", "basePublic", "public", true},
        // A marked base's private fields, under a marked or a plain class.
        {"MarkedOverMarked", "ownPrivate", "private", true},
        {"MarkedBase", "markedBasePrivate", "private", true},
        {"PlainOverMarked", "ownPrivate", "private", false},
        // Never, whatever the access or attributes.
        {"NeverStored", "staticField", "public static", false},
        {"NeverStored", "shownStatic", "private static", false},
        {"NeverStored", "constant", "public static literal", false},
        {"NeverStored", "readOnly", "public initonly", false},
        {"NeverStored", "shownReadOnly", "private initonly", false},
        {"NeverStored", "notSerialized", "public notserialized", false},
        {"NeverStored", "shownNotSerialized", "private notserialized", false},
        {"NeverStored", "kept", "public", true},
    };
    const std::map<std::string, std::string> flags = MonodisFieldFlags();
    // Stops here if the tool gave nothing, so that a missing monodis shows up as that and not as a
    // missing field.
    ASSERT_FALSE(flags.empty()) << "monodis printed no fields";
    for (const Row& row : rows)
    {
        // Headings carry the namespace, so the key is for example
        // "FieldScripts.Access.privateShown".
        const auto found = flags.find(std::string("FieldScripts.") + row.className + "." + row.field);
        ASSERT_NE(found, flags.end()) << row.className << "." << row.field;
        EXPECT_EQ(found->second, row.monodisFlags) << row.className << "." << row.field;
    }

    // The stored fields of each script class, base classes first.
    const std::map<std::string, Names> expected = {
        {"Access", {"privateShown", "protectedShown", "internalShown", "protectedInternalShown", "publicField"}},
        {"MarkedOverPlain", {"basePublic", "ownPrivate", "ownProtected"}},
        {"MarkedOverMarked", {"markedBasePrivate", "ownPrivate"}},
        {"PlainOverMarked", {"markedBasePrivate"}},
        {"NeverStored", {"kept"}},
    };
    for (const auto& [className, names] : expected)
    {
        SCOPED_TRACE(className);
        MonoBehaviour* behaviour = MakeBehaviour(className.c_str());
        const TypeTree tree = Tree(*behaviour);
        EXPECT_EQ(ScriptFieldNames(tree), names);
        // Every selected field here is an int: the write and read passes
        // carry exactly these.
        const std::vector<uint8_t> bytes = WriteObject(*behaviour);
        // Ints need no padding, so the size follows from the number of names: Access stores five
        // fields and takes 24 + 20 = 44 bytes. An extra or a lost field shows up here even if the
        // tree had the same mistake.
        EXPECT_EQ(bytes.size(), kComponentBytes + 4 * names.size());
        EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());
        MonoBehaviour* read = ReadIntoFresh(*behaviour, bytes);
        EXPECT_EQ(WriteObject(*read), bytes);
    }
    // The rows' presence agrees with the trees above.
    for (const Row& row : rows)
    {
        // The two base classes have no entry of their own in the expected map, and at() throws for
        // an unknown key. Their fields are looked up in the list of the derived script that
        // inherits them.
        const char* owner = row.className;
        if (std::string(owner) == "PlainBase")
            owner = "MarkedOverPlain";
        if (std::string(owner) == "MarkedBase")
            owner = "MarkedOverMarked";
        const Names& names = expected.at(owner);
        const bool present = std::find(names.begin(), names.end(), row.field) != names.end();
        EXPECT_EQ(present, row.stored) << row.className << "." << row.field;
    }
}

TEST_F(ScriptFieldTest, AFamilyAndAssemblyFieldIsKeptWithoutTheAttribute)
{
    const std::string path = std::string(VORNA_MANAGED_FIXTURES) + "/FieldAccess.dll";
    // Opened by path from the fixture folder and not through the manager, so the class and its
    // script object have to be made by hand below.
    MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), path.c_str());
    ASSERT_NE(assembly, nullptr);
    MonoClass* klass = mono_class_from_name(mono_assembly_get_image(assembly), "FieldAccess", "FamilyAndAssembly");
    ASSERT_NE(klass, nullptr);
    MonoClassField* field = mono_class_get_field_from_name(klass, "familyAndAssembly");
    ASSERT_NE(field, nullptr);
    // The low three bits of the field flags hold the access level; 2 is family-and-assembly, while
    // 4 is family and 5 family-or-assembly. The monodis listing then confirms the same by name.
    EXPECT_EQ(mono_field_get_flags(field) & 0x7, 2u);

    FILE* pipe = popen(("monodis --fields '" + path + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char line[256];
    while (fgets(line, sizeof(line), pipe))
        listing += line;
    pclose(pipe);
    EXPECT_NE(listing.find("familyAndAssembly: famandassem"), std::string::npos) << listing;

    MonoBehaviour* behaviour = MakeBehaviourForScript(behaviour_test::MakeScript(klass));
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    // This access level is kept unmarked, unlike the unmarked private, family, assembly and
    // family-or-assembly fields of the Access class, which are left out.
    EXPECT_EQ(ScriptFieldNames(Tree(*behaviour)), (Names{"familyAndAssembly", "publicField"}));
    EXPECT_EQ(ScriptBytes(*behaviour), Words({1, 3}));
}

TEST_F(ScriptFieldTest, PrivateFieldsWithoutTheAttributeAreLeftAloneByReading)
{
    MonoBehaviour* source = MakeBehaviour("Access");
    SetField<int32_t>(source->GetInstance(), "privateShown", 55);
    // Gives the unstored field a value that differs from its initializer. If it leaked into the
    // bytes the reader would show 99, and if reading cleared unstored fields it would show 0; only
    // 1 means it was left alone.
    SetField<int32_t>(source->GetInstance(), "privateField", 99);
    const std::vector<uint8_t> bytes = WriteObject(*source);
    MonoBehaviour* read = ReadIntoFresh(*source, bytes);
    EXPECT_EQ(GetField<int32_t>(read->GetInstance(), "privateShown"), 55);
    EXPECT_EQ(GetField<int32_t>(read->GetInstance(), "privateField"), 1);  // its initializer's
}

// --- Kinds ---

TEST_F(ScriptFieldTest, KindsThatAreNotSerializedAreSkippedSilently)
{
    // Each class mixes kinds the walk ignores with one int that it stores. The int proves that the
    // walk went on past the skipped fields and left no gap for them.
    struct Case
    {
        const char* className;
        std::vector<uint8_t> bytes;
        Names names;
    } cases[] = {
        {"SkippedKinds", Words({0x11223344}), {"marker"}},
        {"WithOtherValue", Words({2}), {"after"}},
        {"WithDelegate", Words({3}), {"after"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.className);
        LogCapture capture;
        MonoBehaviour* behaviour = MakeBehaviour(c.className);
        EXPECT_EQ(ScriptBytes(*behaviour), c.bytes);
        EXPECT_EQ(ScriptFieldNames(Tree(*behaviour)), c.names);
        RecordingIds ids;
        Remap(*behaviour, ids, true);
        // The capture was started before the behaviour was made, so this covers its creation as
        // well as the write, type-tree and remap passes. Compare the unsupported enum in the Enums
        // test, which is reported.
        EXPECT_TRUE(capture.Entries().empty());
    }
}

TEST_F(ScriptFieldTest, DoublesTakeEightBytesAndBooleansAndBytesFourEach)
{
    uint8_t half[8];
    const double value = 1.5;
    // Copies the machine's own representation of 1.5, so the expected bytes need not be typed in
    // by hand.
    std::memcpy(half, &value, 8);
    // In Doubles the double starts at offset 4, right after a one-byte value padded to four, so
    // nothing aligns it to eight: 4 + 8 + 4 = 16 bytes. In Bytes the values 1, 0 and 200 each get
    // four bytes of their own and are not packed together.
    struct Case
    {
        const char* className;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"Doubles", Concat({Bytes({1, 0, 0, 0}), std::vector<uint8_t>(half, half + 8), Words({5})})},
        {"Bytes", Concat({Bytes({1, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0}), Floats({0.25f})})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.className);
        MonoBehaviour* behaviour = MakeBehaviour(c.className);
        EXPECT_EQ(ScriptBytes(*behaviour), c.bytes);
        const TypeTree tree = Tree(*behaviour);
        const std::vector<uint8_t> all = WriteObject(*behaviour);
        EXPECT_EQ(DecodeAlongTree(tree, all), all.size());
        EXPECT_EQ(WriteObject(*ReadIntoFresh(*behaviour, all)), all);
    }
    const TypeTree tree = Tree(*MakeBehaviour("Doubles"));
    ASSERT_NE(Child(tree, "value"), nullptr);
    EXPECT_EQ(Child(tree, "value")->m_Type, "double");
    EXPECT_EQ(Child(tree, "value")->m_ByteSize, 8);
    // No alignment mark is needed, because eight bytes leave the position on the same multiple of
    // four it had before.
    EXPECT_EQ(Child(tree, "value")->m_MetaFlag & kMetaAlignBytes, 0u);
}

TEST_F(ScriptFieldTest, EnumsAreStoredByTheirUnderlyingTypeAndOthersAreReportedInEveryPass)
{
    LogCapture capture;
    MonoBehaviour* behaviour = MakeBehaviour("Enums");
    // The exact text expected for the one enum whose underlying type is not supported: the enum's
    // type, the field name and the declaring class, in that order.
    const std::string error = FormatLogText(kUnsupportedEnumType, "FieldScripts.ShortEnum", "shortEnum",
                                            "FieldScripts.Enums");

    // The unsupported enum leaves neither a value nor a gap: 200 padded to four bytes is followed
    // by 70000 and then by the 1 of the last field.
    EXPECT_EQ(ScriptBytes(*behaviour), Concat({Bytes({200, 0, 0, 0}), Words({70000, 1})}));
    // The count runs on through the test, one report for each pass: write 1, type tree 2, remap 3,
    // then the second write and the read make 5. Another pass added anywhere above a check shifts
    // the numbers after it.
    EXPECT_EQ(capture.Count(error), 1);
    // Kept in a variable and used for all the lookups below, because another Tree call would be
    // another pass and add another report.
    const TypeTree tree = Tree(*behaviour);
    EXPECT_EQ(ScriptFieldNames(tree), (Names{"byteEnum", "intEnum", "after"}));
    EXPECT_EQ(Child(tree, "byteEnum")->m_Type, "UInt8");
    EXPECT_EQ(FieldFlags(*Child(tree, "byteEnum")), 0x800u);
    EXPECT_EQ(Child(tree, "intEnum")->m_Type, "int");
    EXPECT_EQ(capture.Count(error), 2);
    RecordingIds ids;
    Remap(*behaviour, ids, true);
    EXPECT_EQ(capture.Count(error), 3);
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    MonoBehaviour* read = ReadIntoFresh(*behaviour, bytes);
    EXPECT_EQ(GetField<uint8_t>(read->GetInstance(), "byteEnum"), 200);
    EXPECT_EQ(GetField<int32_t>(read->GetInstance(), "intEnum"), 70000);
    EXPECT_EQ(capture.Count(error), 5);  // that write, and the read
    for (const LogCapture::Entry& entry : capture.Entries())
    {
        if (entry.message == error)
        {
            EXPECT_EQ(entry.type, LogType_Error);
        }
    }
    // No file, the fixed line, on each of the five reports.
    const std::string console = capture.ConsoleText();
    size_t reports = 0;
    // Finds each report in the console text and then the source line that follows it. Starting the
    // next search one character further on keeps it from finding the same report again.
    for (size_t at = console.find(error); at != std::string::npos; at = console.find(error, at + 1))
    {
        const size_t position = console.find("(Filename: ", at);
        ASSERT_NE(position, std::string::npos);
        // The two blanks after the colon are deliberate: the file name between them is empty.
        const std::string source = "(Filename:  Line: 559)\n";
        EXPECT_EQ(console.compare(position, source.size(), source), 0) << console.substr(position, 40);
        ++reports;
    }
    EXPECT_EQ(reports, 5u);
}

TEST_F(ScriptFieldTest, ValueTypesHaveTheirOwnTypesChildrenVersionsAndFlags)
{
    // One row per built-in value type. Flags are given as differences, so that a row shows only
    // what the type adds to what it inherits.
    struct Row
    {
        const char* className;
        const char* typeName;
        int version;
        uint32_t nodeFlags;  // beyond the field's 0x800
        Names children;
        uint32_t childFlags;  // beyond the inherited ones
        std::vector<uint8_t> bytes;
    };
    // The matrix values repeat the digits in their child's name: e12 holds 12 and is the seventh
    // float. A walk that swapped rows and columns would begin 0, 10, 20, 30.
    const Row rows[] = {
        {"WithVector2", "Vector2f", 1, 0x200000, {"x", "y"}, 0, Floats({1, 2})},
        {"WithVector3", "Vector3f", 1, 0x200000, {"x", "y", "z"}, 0, Floats({1, 2, 3})},
        {"WithVector4", "Vector4f", 1, 0x200000, {"x", "y", "z", "w"}, 0, Floats({1, 2, 3, 4})},
        {"WithQuaternion", "Quaternionf", 1, 0x200000, {"x", "y", "z", "w"}, 0, Floats({1, 2, 3, 4})},
        {"WithRect", "Rectf", 2, 0, {"x", "y", "width", "height"}, 0, Floats({1, 2, 3, 4})},
        {"WithColor", "ColorRGBA", 1, 0x200000, {"r", "g", "b", "a"}, 1, Floats({0.5f, 0.25f, 0.125f, 1})},
        {"WithColor32", "ColorRGBA", 2, 0, {"rgba"}, 1, Bytes({1, 2, 3, 4})},
        {"WithLayerMask", "BitField", 2, 0, {"m_Bits"}, 0x400001, Words({0x00ff0001})},
        {"WithBounds", "AABB", 1, 0, {"m_Center", "m_Extent"}, 0, Floats({1, 2, 3, 4, 5, 6})},
        {"WithMatrix", "Matrix4x4f", 1, 0,
         {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13", "e20", "e21", "e22", "e23", "e30", "e31", "e32",
          "e33"},
         0, Floats({0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33})},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.className);
        MonoBehaviour* behaviour = MakeBehaviour(row.className);
        EXPECT_EQ(ScriptBytes(*behaviour), row.bytes);
        const TypeTree tree = Tree(*behaviour);
        ASSERT_EQ(ScriptFieldNames(tree), Names{"value"});
        const TypeTree& node = At(tree, 4);
        EXPECT_EQ(node.m_Type, row.typeName);
        EXPECT_EQ(node.m_Version, row.version);
        EXPECT_EQ(FieldFlags(node), 0x800u | row.nodeFlags);
        Names children;
        for (const TypeTree& child : node.m_Children)
        {
            children.push_back(child.m_Name.c_str());
            if (std::string(row.typeName) != "AABB")
            {
                // Children inherit the node's flags and add their own. For the color that is 0x800
                // with 0x200000, plus 1 on each channel, or 0x200801; for the layer mask 0x800
                // with 0x400001, or 0x400801.
                EXPECT_EQ(FieldFlags(child), FieldFlags(node) | row.childFlags) << child.m_Name.c_str();
            }
        }
        EXPECT_EQ(children, row.children);
        // These types have a fixed size, so the node can state it: 24 for the bounds and 64 for
        // the matrix, the same as the bytes written.
        EXPECT_EQ(node.m_ByteSize, int32_t(row.bytes.size()));
        // The bounds are the exception among the rows: the children are vectors that bring the
        // 0x200000 of their own type, which the parent lacks, so the inheritance rule above does
        // not describe them.
        if (std::string(row.typeName) == "AABB")
            for (const TypeTree& vector : node.m_Children)
            {
                EXPECT_EQ(vector.m_Type, "Vector3f");
                EXPECT_EQ(FieldFlags(vector), 0x800u | 0x200000u);
            }
        const std::vector<uint8_t> all = WriteObject(*behaviour);
        EXPECT_EQ(DecodeAlongTree(tree, all), all.size());
        // Reading stores the value back where the write took it from.
        MonoBehaviour* read = ReadIntoFresh(*behaviour, all);
        EXPECT_EQ(WriteObject(*read), all);
    }
}

// --- Curves and gradients ---

namespace
{
/// Points the common classes' curve and gradient at the fixture's stand-ins
/// while it lives.
class NativeBackedStandIns
{
public:
    // Saves the manager's two classes before replacing them, because the destructor has nothing
    // else to restore from. While the object lives, fields of the fixture's classes are
    // transferred as curves and gradients, so it must exist before the first pass over such a
    // behaviour.
    NativeBackedStandIns()
    {
        CommonScriptingClasses& common = mono_test::Manager().GetCommonClasses();
        m_Curve = common.animationCurve;
        m_Gradient = common.gradient;
        common.animationCurve = FieldClass("NativeCurve");
        common.gradient = FieldClass("NativeGradient");
    }
    // Restoring in the destructor also covers a failed ASSERT, which returns from the middle of
    // the test body. Otherwise later tests would run with the fixture's classes in the manager.
    ~NativeBackedStandIns()
    {
        CommonScriptingClasses& common = mono_test::Manager().GetCommonClasses();
        common.animationCurve = m_Curve;
        common.gradient = m_Gradient;
    }

private:
    MonoClass* m_Curve;
    MonoClass* m_Gradient;
};

template <class T>
T* NativeOf(MonoObject* holder)
{
    // Reads the pointer field as the type the caller names, without checking it, so the holder
    // must be of the matching kind. A null holder gives null and never reaches the runtime.
    return holder ? GetField<T*>(holder, "m_Ptr") : nullptr;
}
}  // namespace

TEST_F(ScriptFieldTest, CurvesAndGradientsUseTheirOwnTransfersAndNullFieldsGetObjects)
{
    NativeBackedStandIns standIns;
    MonoBehaviour* behaviour = MakeBehaviour("WithCurves");
    MonoObject* instance = behaviour->GetInstance();
    ASSERT_EQ(GetObjectField(instance, "curve"), nullptr);

    // The objects are made by this first write and not by the script's constructor: the field was
    // null just before and is filled just after. The bytes also serve as the size without keys.
    const std::vector<uint8_t> empty = WriteObject(*behaviour);
    MonoObject* curve = GetObjectField(instance, "curve");
    MonoObject* gradient = GetObjectField(instance, "gradient");
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(gradient, nullptr);
    ASSERT_NE(NativeOf<AnimationCurve>(curve), nullptr);

    AnimationCurve::KeyArray keys;
    keys.push_back(Keyframe(0.0f, 1.0f));
    keys.push_back(Keyframe(2.0f, 3.0f));
    NativeOf<AnimationCurve>(curve)->AssignFromStream(keys, 2, 8);
    // The arrays have the full length the call takes, but only two entries are meant, as the two
    // counts say. The same times serve both time arguments and lie at the two ends of the 16-bit
    // range.
    ColorRGBA32 gradientKeys[GradientNEW::kMaxKeys] = {ColorRGBA32(10, 20, 30, 40), ColorRGBA32(50, 60, 70, 80)};
    uint16_t times[GradientNEW::kMaxKeys] = {0, 65535};
    NativeOf<GradientNEW>(gradient)->SetFromStream(gradientKeys, times, times, 2, 2);

    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    // More bytes than before the keys were set, so the data comes from the native records behind
    // m_Ptr and not from the managed fields.
    EXPECT_GT(bytes.size(), empty.size());
    const TypeTree tree = Tree(*behaviour);
    EXPECT_EQ(ScriptFieldNames(tree), (Names{"curve", "gradient", "after"}));
    EXPECT_EQ(Child(tree, "curve")->m_Type, "AnimationCurve");
    EXPECT_EQ(Child(tree, "gradient")->m_Type, "GradientNEW");
    EXPECT_EQ(FieldFlags(*Child(tree, "curve")), 0x800u);
    EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());

    MonoBehaviour* read = ReadIntoFresh(*behaviour, bytes);
    AnimationCurve* readCurve = NativeOf<AnimationCurve>(GetObjectField(read->GetInstance(), "curve"));
    ASSERT_NE(readCurve, nullptr);
    ASSERT_EQ(readCurve->GetKeyCount(), 2);
    // Looks at the second key, which a reader would miss if it kept only the first or made a
    // default curve.
    EXPECT_EQ(readCurve->GetKey(1).value, 3.0f);
    EXPECT_EQ(WriteObject(*read), bytes);

    // The type-tree pass fills a null field too.
    MonoBehaviour* fresh = MakeBehaviour("WithCurves");
    // Called for its side effect alone; the tree itself is dropped.
    Tree(*fresh);
    EXPECT_NE(GetObjectField(fresh->GetInstance(), "gradient"), nullptr);
}

TEST_F(ScriptFieldTest, TheEnginesGradientIsMadeByItsConstructorAndTransferredThroughItsNativeGradient)
{
    MonoBehaviour* behaviour = MakeBehaviour("WithEngineGradient");
    MonoObject* instance = behaviour->GetInstance();
    ASSERT_EQ(GetObjectField(instance, "gradient"), nullptr);

    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    MonoObject* gradient = GetObjectField(instance, "gradient");
    ASSERT_NE(gradient, nullptr);
    GradientNEW* native = NativeOf<GradientNEW>(gradient);
    ASSERT_NE(native, nullptr);

    // The stream holds a default gradient's own transfer, then the int
    // after it.
    GradientNEW fresh;
    dynamic_array<uint8_t> expected;
    MemoryCacheWriter cacher(expected);
    BinaryWriteTransfer transfer(0);
    // The order matters: the writer needs its target before the transfer, and the expected buffer
    // is complete only after CompleteWriting, which must therefore come before the comparison.
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(fresh, "gradient", kMetaScriptField);
    transfer.GetCachedWriter().CompleteWriting();
    EXPECT_EQ(ScriptBytes(*behaviour),
              Concat({std::vector<uint8_t>(expected.begin(), expected.end()), Words({4})}));

    const TypeTree tree = Tree(*behaviour);
    EXPECT_EQ(ScriptFieldNames(tree), (Names{"gradient", "after"}));
    EXPECT_EQ(Child(tree, "gradient")->m_Type, "GradientNEW");
    EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());
    EXPECT_EQ(WriteObject(*ReadIntoFresh(*behaviour, bytes)), bytes);
}

// --- The hooks of arrays, lists and GUI fields ---

namespace
{
/// Records which hook each pass called, as "<hook> <field> <pass>".
class RecordingHooks : public ScriptFieldHooks
{
public:
    // The recorder is installed for exactly as long as it lives. The destructor sets the hooks
    // back to null, so no later pass calls into a destroyed object. There is one slot, so two
    // recorders must not overlap.
    RecordingHooks() { SetScriptFieldHooks(this); }
    ~RecordingHooks() override { SetScriptFieldHooks(nullptr); }

    // One override per kind and pass, so a call that reaches the wrong overload shows up in the
    // recorded text. None of them moves any data; they only note the call.
    void TransferArray(BinaryWriteTransfer&, const ScriptFieldHookArguments& a) override { Note("array", a, "write"); }
    void TransferArray(BinaryReadTransfer&, const ScriptFieldHookArguments& a) override { Note("array", a, "read"); }
    void TransferArray(PPtrRemapTransfer&, const ScriptFieldHookArguments& a) override { Note("array", a, "remap"); }
    void TransferArray(TypeTreeBuildTransfer&, const ScriptFieldHookArguments& a) override { Note("array", a, "tree"); }
    void TransferRectOffset(BinaryWriteTransfer&, const ScriptFieldHookArguments& a) override { Note("offset", a, "write"); }
    void TransferRectOffset(BinaryReadTransfer&, const ScriptFieldHookArguments& a) override { Note("offset", a, "read"); }
    void TransferRectOffset(PPtrRemapTransfer&, const ScriptFieldHookArguments& a) override { Note("offset", a, "remap"); }
    void TransferRectOffset(TypeTreeBuildTransfer&, const ScriptFieldHookArguments& a) override { Note("offset", a, "tree"); }
    void TransferGUIStyle(BinaryWriteTransfer&, const ScriptFieldHookArguments& a) override { Note("style", a, "write"); }
    void TransferGUIStyle(BinaryReadTransfer&, const ScriptFieldHookArguments& a) override { Note("style", a, "read"); }
    void TransferGUIStyle(PPtrRemapTransfer&, const ScriptFieldHookArguments& a) override { Note("style", a, "remap"); }
    void TransferGUIStyle(TypeTreeBuildTransfer&, const ScriptFieldHookArguments& a) override { Note("style", a, "tree"); }
    void RefreshGUIStyle(const ScriptFieldContext& context) override
    {
        // Records the class of the context it is given, which is the script class that was walked
        // and not the class of the style field.
        calls.push_back(std::string("refresh ") + mono_class_get_name(context.klass));
    }

    Names calls;

private:
    void Note(const char* hook, const ScriptFieldHookArguments& a, const char* pass)
    {
        // Hooks work on managed fields, so a pass must not call them without an instance.
        EXPECT_NE(a.context->instance, nullptr);
        calls.push_back(std::string(hook) + " " + a.fieldName + " " + pass);
    }
};
}  // namespace

TEST_F(ScriptFieldTest, ArraysListsAndGUIFieldsGoToTheHooksAndAreAbsentWithoutThem)
{
    MonoBehaviour* behaviour = MakeBehaviour("HookedKinds");
    {
        // The base class's own methods do nothing with the fields, so it stands for having no
        // hooks: the four hooked fields leave no bytes and no nodes, only the int after them.
        ScriptFieldHooks none;
        SetScriptFieldHooks(&none);
        EXPECT_EQ(ScriptBytes(*behaviour), Words({9}));
        EXPECT_EQ(ScriptFieldNames(Tree(*behaviour)), Names{"after"});
        // Reset before the block ends, because the registered object dies with it.
        SetScriptFieldHooks(nullptr);
    }

    RecordingHooks hooks;
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    // Arrays and lists share one hook; the other two have their own. The calls come in field
    // order, and a write ends without a refresh.
    EXPECT_EQ(hooks.calls, (Names{"array numbers write", "array list write", "offset offset write", "style style write"}));
    // Cleared before each pass, so every comparison covers one pass alone.
    hooks.calls.clear();
    Tree(*behaviour);
    EXPECT_EQ(hooks.calls, (Names{"array numbers tree", "array list tree", "offset offset tree", "style style tree"}));
    hooks.calls.clear();
    // Reads the behaviour's own bytes back into it. The recorder wrote nothing for its fields, so
    // the read has nothing to consume for them either.
    ReadObject(*behaviour, bytes);
    EXPECT_EQ(hooks.calls, (Names{"array numbers read", "array list read", "offset offset read", "style style read",
                                  "refresh HookedKinds"}));
    // The style refresh runs after a remap pass only when it writes back.
    for (bool writeBack : {false, true})
    {
        hooks.calls.clear();
        RecordingIds ids;
        Remap(*behaviour, ids, writeBack);
        Names expected = {"array numbers remap", "array list remap", "offset offset remap", "style style remap"};
        // A remap that only collects changes no ids and needs no refresh. With write-back the
        // refresh comes once, after all fields, as it does after a read.
        if (writeBack)
            expected.push_back("refresh HookedKinds");
        EXPECT_EQ(hooks.calls, expected) << writeBack;
    }
}

// --- References ---

TEST_F(ScriptFieldTest, ReferencesAreStoredAsPPtrsOfTheirClass)
{
    Vorna::GameObject* target = behaviour_test::MakeGameObject("Target");
    MonoBehaviour* other = MakeBehaviour("Example");
    MonoBehaviour* behaviour = MakeBehaviour("References");
    MonoObject* instance = behaviour->GetInstance();

    // A null reference still takes its full eight bytes, two zero words, so the layout does not
    // depend on whether a field is set: 8 + 8 + 4 = 20 bytes.
    EXPECT_EQ(ScriptBytes(*behaviour), Words({0, 0, 0, 0, 5}));  // two nulls

    SetObjectField(instance, "target", ObjectToScriptingObject(target));
    SetObjectField(instance, "script", other->GetInstance());
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    // In this stream the first word of a reference, m_FileID, holds the instance id and the
    // second, m_PathID, is zero.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + kComponentBytes, bytes.end()),
              Words({uint32_t(target->GetInstanceId()), 0, uint32_t(other->GetInstanceId()), 0, 5}));

    const TypeTree tree = Tree(*behaviour);
    // The dollar sign marks a reference declared by a script field. The component's own m_Script
    // has the plain form PPtr<MonoScript>.
    EXPECT_EQ(Child(tree, "target")->m_Type, "PPtr<$GameObject>");
    EXPECT_EQ(Child(tree, "script")->m_Type, "PPtr<$Example>");
    EXPECT_EQ(FieldFlags(*Child(tree, "target")), 0x800u);
    ASSERT_EQ(Child(tree, "target")->m_Children.size(), 2u);
    EXPECT_EQ(At(*Child(tree, "target"), 0).m_Name, "m_FileID");
    EXPECT_EQ(At(*Child(tree, "target"), 1).m_Name, "m_PathID");
    EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());

    // Read: the target's wrapper, and a script behaviour's own instance.
    MonoBehaviour* read = ReadIntoFresh(*behaviour, bytes);
    EXPECT_EQ(GetObjectField(read->GetInstance(), "target"), ObjectToScriptingObject(target));
    EXPECT_EQ(GetObjectField(read->GetInstance(), "script"), other->GetInstance());

    // A target that cannot be found reads as null.
    std::vector<uint8_t> lost = bytes;
    const std::vector<uint8_t> unknown = Words({uint32_t(-999999)});
    // Overwrites only the first word of the first reference. The second reference, eight bytes
    // further on, stays intact and must still resolve, so a lost target does not disturb its
    // neighbours.
    std::copy(unknown.begin(), unknown.end(), lost.begin() + kComponentBytes);
    MonoBehaviour* readLost = ReadIntoFresh(*behaviour, lost);
    EXPECT_EQ(GetObjectField(readLost->GetInstance(), "target"), nullptr);
    EXPECT_EQ(GetObjectField(readLost->GetInstance(), "script"), other->GetInstance());
}

TEST_F(ScriptFieldTest, TheRemapPassVisitsReferencesUnderTheScriptFieldFlag)
{
    Vorna::GameObject* first = behaviour_test::MakeGameObject("First");
    Vorna::GameObject* second = behaviour_test::MakeGameObject("Second");
    MonoBehaviour* behaviour = MakeBehaviour("References");
    MonoObject* instance = behaviour->GetInstance();
    SetObjectField(instance, "target", ObjectToScriptingObject(first));

    RecordingIds collect;
    Remap(*behaviour, collect, false);
    // The two component references come first, then the script fields in order. The checks below
    // depend on that: index 2 is the target, and index 3 the unset script reference, which is
    // visited with id 0.
    ASSERT_EQ(collect.visits.size(), 4u);  // m_GameObject, m_Script, target, script
    EXPECT_EQ(collect.visits[2].id, first->GetInstanceId());
    EXPECT_EQ(collect.visits[2].flags & 0x800u, 0x800u);
    EXPECT_EQ(collect.visits[3].id, 0);
    // The script-field flag must not spread to the component's own references; it is how a functor
    // can tell the two kinds apart.
    EXPECT_EQ(collect.visits[1].flags & 0x800u, 0u);

    // Without write-back the answer is not stored.
    collect.replacements = {{first->GetInstanceId(), second->GetInstanceId()}};
    Remap(*behaviour, collect, false);
    EXPECT_EQ(GetObjectField(instance, "target"), ObjectToScriptingObject(first));
    Remap(*behaviour, collect, true);
    EXPECT_EQ(GetObjectField(instance, "target"), ObjectToScriptingObject(second));

    // A pass that only collects still drops a destroyed target.
    DestroyObjectHighLevel(second);
    RecordingIds again;
    Remap(*behaviour, again, false);
    // Not writing back therefore does not mean that the managed instance is untouched: even a
    // collecting pass may set a field to null.
    EXPECT_EQ(GetObjectField(instance, "target"), nullptr);
}

// --- Nesting ---

TEST_F(ScriptFieldTest, SerializableNestedClassesAreWalkedAndOthersSkipped)
{
    LogCapture capture;
    MonoBehaviour* behaviour = MakeBehaviour("Nested");
    MonoObject* instance = behaviour->GetInstance();
    // Comes first on purpose. The checks on the nested objects below rely on this pass having
    // filled the null fields.
    const TypeTree tree = Tree(*behaviour);
    // Not marked, abstract, an interface, of the core library, of an
    // assembly the manager did not load: all absent.
    EXPECT_EQ(ScriptFieldNames(tree), (Names{"inner", "throwing", "after"}));
    const TypeTree& inner = *Child(tree, "inner");
    EXPECT_EQ(inner.m_Type, "Inner");
    EXPECT_EQ(FieldFlags(inner), 0x800u);
    ASSERT_EQ(inner.m_Children.size(), 1u);
    EXPECT_EQ(At(inner, 0).m_Name, "value");

    // The type-tree pass made the null fields; the constructors ran.
    MonoObject* innerObject = GetObjectField(instance, "inner");
    ASSERT_NE(innerObject, nullptr);
    EXPECT_EQ(GetField<int32_t>(innerObject, "value"), 42);
    MonoObject* throwing = GetObjectField(instance, "throwing");
    ASSERT_NE(throwing, nullptr);
    EXPECT_EQ(GetField<int32_t>(throwing, "value"), 51);  // used as the constructor left it
    // An exception in a nested constructor is logged and does not end the pass. The object stays
    // in the field with the values set before the throw.
    EXPECT_TRUE(capture.Contains("inner constructor failed"));
    // Skipped fields are not filled either, so the walk makes objects only for classes it goes
    // into.
    EXPECT_EQ(GetObjectField(instance, "notMarked"), nullptr);

    // Nested objects add no header, count or null marker: their fields simply follow one another,
    // here 42, 51 and the outer 6.
    EXPECT_EQ(ScriptBytes(*behaviour), Words({42, 51, 6}));
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());

    // A write pass fills a null nested field as well; reading reads into
    // the object that is there.
    MonoBehaviour* second = MakeBehaviourForScript(behaviour->GetScript());
    // Written only to make the nested object, so that the read further down finds one in place.
    // The bytes are not needed.
    WriteObject(*second);
    ASSERT_NE(GetObjectField(second->GetInstance(), "inner"), nullptr);
    SetField<int32_t>(innerObject, "value", 77);
    const std::vector<uint8_t> changed = WriteObject(*behaviour);
    MonoObject* secondInner = GetObjectField(second->GetInstance(), "inner");
    ReadObject(*second, changed);
    // The same object must still be there. A reader that made a new one would leave other managed
    // references to the nested object pointing at stale data.
    EXPECT_EQ(GetObjectField(second->GetInstance(), "inner"), secondInner);
    EXPECT_EQ(GetField<int32_t>(secondInner, "value"), 77);
}

TEST_F(ScriptFieldTest, AFieldOfTheWalkedClassItselfIsSkipped)
{
    MonoBehaviour* behaviour = MakeBehaviour("SelfNesting");
    const TypeTree tree = Tree(*behaviour);
    ASSERT_EQ(ScriptFieldNames(tree), Names{"node"});
    Names inner;
    for (const TypeTree& child : At(tree, 4).m_Children)
        inner.push_back(child.m_Name.c_str());
    // The nested class has a field "next" of its own class, and that field is missing here while
    // its neighbours are kept. Since passes fill null class fields, following it would make one
    // object after another down the chain.
    EXPECT_EQ(inner, (Names{"value", "after"}));
    EXPECT_EQ(ScriptBytes(*behaviour), Words({70, 71}));
    // Skipped means neither stored nor made: the field stays null after a type-tree and a write
    // pass.
    EXPECT_EQ(GetObjectField(GetObjectField(behaviour->GetInstance(), "node"), "next"), nullptr);
}

TEST_F(ScriptFieldTest, AtDepthEightTheFirstPlainClassFieldEndsItsLevelInEveryPass)
{
    Vorna::GameObject* target = behaviour_test::MakeGameObject("Deep");
    MonoBehaviour* behaviour = MakeBehaviour("Chain");
    const TypeTree tree = Tree(*behaviour);  // makes the chain's objects
    MonoObject* level = behaviour->GetInstance();
    // Each step follows one "next", so eight steps from the behaviour end at the Level8 object.
    // The type-tree pass above must have run, as the constructors leave these fields for the walk
    // to fill.
    for (int i = 1; i <= 8; ++i)
    {
        level = GetObjectField(level, "next");
        ASSERT_NE(level, nullptr) << i;
    }
    // Sets a reference at the deepest level, so that the write, remap and read passes can be seen
    // to get that far.
    SetObjectField(level, "reference", ObjectToScriptingObject(target));

    // Levels 1 to 7 keep "before", "next" and "after"; level 8 keeps what
    // comes before its first plain class field.
    const TypeTree* node = &tree;
    Names path;
    // The step at depth d moves to level d + 1. Steps 0 to 6 land on levels 1 to 7 and check that
    // "after" is there; step 7 lands on level 8 and leaves the loop with node pointing at it.
    for (int depth = 0; depth <= 8; ++depth)
    {
        ASSERT_NE(Child(*node, "next"), nullptr) << depth;
        node = Child(*node, "next");
        if (depth < 7)
        {
            EXPECT_NE(Child(*node, "after"), nullptr) << depth;
        }
        if (depth == 7)
            break;
    }
    Names deepest;
    for (const TypeTree& child : node->m_Children)
        deepest.push_back(child.m_Name.c_str());
    EXPECT_EQ(node->m_Type, "Level8");
    EXPECT_EQ(deepest, (Names{"before", "reference"}));

    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    const TypeTree withReference = Tree(*behaviour);
    EXPECT_EQ(DecodeAlongTree(withReference, bytes), bytes.size());
    // The order shows the nesting: 1 to 8 on the way down, the two words of the reference at the
    // bottom, then 70 to 10 on the way back up from level 7 to 1, and last the behaviour's own 0.
    // Level 8 has no closing value, because its walk ended early.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + kComponentBytes, bytes.end()),
              Words({1, 2, 3, 4, 5, 6, 7, 8, uint32_t(target->GetInstanceId()), 0, 70, 60, 50, 40, 30, 20, 10, 0}));

    RecordingIds ids;
    Remap(*behaviour, ids, false);
    // Two component references and the one at level 8, so the remap pass cuts the chain at the
    // same point as the others.
    ASSERT_EQ(ids.visits.size(), 3u);
    EXPECT_EQ(ids.visits[2].id, target->GetInstanceId());
    EXPECT_EQ(ids.visits[2].flags & 0x800u, 0x800u);

    MonoBehaviour* read = ReadIntoFresh(*behaviour, bytes);
    EXPECT_EQ(WriteObject(*read), bytes);
}

// --- Round trips and changed layouts ---

TEST_F(ScriptFieldTest, WritingReadingAndWritingAgainGivesTheSameBytes)
{
    for (const char* className : {"Example", "ExampleAsset", "Access", "Doubles", "Bytes", "WithMatrix", "WithBounds",
                                  "WithColor32", "Nested", "SelfNesting"})
    {
        SCOPED_TRACE(className);
        MonoBehaviour* source = MakeBehaviour(className);
        // Three characters in five UTF-8 bytes. A count of characters in place of bytes, or a
        // missing pad of three, would break the comparison below.
        if (std::string(className) == "Example")
            SetObjectField(source->GetInstance(), "text", reinterpret_cast<MonoObject*>(CreateScriptingString("\xc3\xa9t\xc3\xa9")));
        const std::vector<uint8_t> bytes = WriteObject(*source);
        MonoBehaviour* read = ReadIntoFresh(*source, bytes);
        ASSERT_NE(read->GetInstance(), nullptr);
        // Two separate instances, so equal bytes mean that the values were carried over and not
        // that one object was written twice.
        EXPECT_NE(read->GetInstance(), source->GetInstance());
        EXPECT_EQ(WriteObject(*read), bytes);
        EXPECT_EQ(DecodeAlongTree(Tree(*read), bytes), bytes.size());
    }
}

TEST_F(ScriptFieldTest, ReadingStoresNewStringsAndANullStringIsWrittenEmpty)
{
    MonoBehaviour* source = MakeBehaviour("Example");
    SetObjectField(source->GetInstance(), "text", nullptr);
    const std::vector<uint8_t> bytes = WriteObject(*source);
    // Of the 28 bytes the word with "hi" and its padding is gone, while the count stays and is
    // zero.
    EXPECT_EQ(bytes.size(), kComponentBytes + 24);  // "hi" gone: count 0 only

    MonoBehaviour* read = ReadIntoFresh(*source, bytes);
    MonoObject* text = GetObjectField(read->GetInstance(), "text");
    // Null does not survive a round trip: it is stored like an empty string and comes back as a
    // string object of length zero.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(ScriptingStringToUTF8(reinterpret_cast<MonoString*>(text)), "");

    // Stored bytes that are not UTF-8 read as the empty string; the fields
    // after them are read as usual.
    MonoBehaviour* example = MakeBehaviour("Example");
    std::vector<uint8_t> invalid = WriteObject(*example);
    invalid[kComponentBytes + 12] = 0xff;  // "hi" follows the int, the bool and the count
    invalid[kComponentBytes + 13] = 0xfe;
    MonoBehaviour* readInvalid = ReadIntoFresh(*example, invalid);
    MonoObject* invalidText = GetObjectField(readInvalid->GetInstance(), "text");
    ASSERT_NE(invalidText, nullptr);
    EXPECT_EQ(ScriptingStringToUTF8(reinterpret_cast<MonoString*>(invalidText)), "");
    // Writing again gives count 0, since the field now holds an empty string. The floats are
    // unchanged, because the bad text was still consumed at its stored length and the next field
    // began in the right place.
    EXPECT_EQ(ScriptBytes(*readInvalid), Concat({Words({7}), Bytes({1, 0, 0, 0}), Words({0}), Floats({1, 2, 3})}));
}

TEST_F(ScriptFieldTest, AChangedScriptGivesAFreshInstanceOfTheNewClassBeforeTheFieldsAreRead)
{
    MonoBehaviour* wide = MakeBehaviour("Wide");
    MonoBehaviour* narrow = MakeBehaviour("Narrow");
    MonoObject* oldInstance = narrow->GetInstance();
    SetField<int32_t>(wide->GetInstance(), "first", 31);
    const std::vector<uint8_t> bytes = WriteObject(*wide);

    // The narrow behaviour reads data naming the wide script.
    ReadObject(*narrow, bytes);
    ASSERT_NE(narrow->GetInstance(), nullptr);
    // The old instance is replaced and not converted, so a pointer to it taken before the read no
    // longer belongs to the behaviour.
    EXPECT_NE(narrow->GetInstance(), oldInstance);
    EXPECT_EQ(mono_object_get_class(narrow->GetInstance()), FieldClass("Wide"));
    // The value from the bytes is in the new instance, so the exchange happened before the script
    // fields were read. Done afterwards, it would show the constructor's value.
    EXPECT_EQ(GetField<int32_t>(narrow->GetInstance(), "first"), 31);
    EXPECT_EQ(WriteObject(*narrow), bytes);
}

// --- Safety ---

TEST_F(ScriptFieldTest, AStringCountBeyondTheStoredDataReadsEmptyAndStopsTheWalk)
{
    MonoBehaviour* source = MakeBehaviour("Wide");
    std::vector<uint8_t> bytes = WriteObject(*source);
    // first, second, then the text's count: make it claim far more than is left.
    const size_t countAt = kComponentBytes + 8;
    // The count is still positive as a signed number, so a test for negative counts alone would
    // let it through; it has to be compared with the bytes that are left.
    const std::vector<uint8_t> huge = Words({0x7ffffff0});
    std::copy(huge.begin(), huge.end(), bytes.begin() + countAt);

    LogCapture capture;
    // Made by hand because ReadIntoFresh expects all bytes to be consumed, which damaged data does
    // not allow.
    auto* read = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    ReadObject(*read, bytes);
    ASSERT_NE(read->GetInstance(), nullptr);
    MonoObject* text = GetObjectField(read->GetInstance(), "text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(ScriptingStringToUTF8(reinterpret_cast<MonoString*>(text)), "");
    EXPECT_EQ(GetField<int32_t>(read->GetInstance(), "first"), 1);
    // The damage is reported in the log; the read itself ends with a usable instance.
    EXPECT_FALSE(capture.Entries().empty());

    // What follows the bad count is not stored: neither the written value
    // nor the zeros of the failed reader.
    MonoBehaviour* followed = MakeBehaviour("TextThenNumber");
    // Makes the three possible outcomes distinct: 99 would mean the written value was read, 0 that
    // the failed reader's zeros were stored, and 5 that the walk stopped and left the
    // constructor's value.
    SetField<int32_t>(followed->GetInstance(), "after", 99);
    std::vector<uint8_t> followedBytes = WriteObject(*followed);
    // The text is the first script field here, so its count lies right behind the component
    // fields.
    std::copy(huge.begin(), huge.end(), followedBytes.begin() + kComponentBytes);
    auto* readFollowed =
        static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    ReadObject(*readFollowed, followedBytes);
    ASSERT_NE(readFollowed->GetInstance(), nullptr);
    MonoObject* followedText = GetObjectField(readFollowed->GetInstance(), "text");
    ASSERT_NE(followedText, nullptr);
    EXPECT_EQ(ScriptingStringToUTF8(reinterpret_cast<MonoString*>(followedText)), "");
    EXPECT_EQ(GetField<int32_t>(readFollowed->GetInstance(), "after"), 5);  // its constructor's
}

TEST_F(ScriptFieldTest, TruncatedDataStoresNothingPastTheDamageAndNeverReadsPastTheBuffer)
{
    MonoBehaviour* source = MakeBehaviour("Wide");
    // 31 and 32 differ from the constructor's 1 and 2, so each field shows afterwards whether it
    // was read or left alone.
    SetField<int32_t>(source->GetInstance(), "first", 31);
    SetField<int32_t>(source->GetInstance(), "second", 32);
    const std::vector<uint8_t> bytes = WriteObject(*source);
    struct Case
    {
        // The number of bytes kept. Cutting at 26 leaves half of "first"; cutting at 30 leaves
        // "first" whole, as it ends at 28, and half of "second".
        size_t cut;
        int32_t first, second;  // what the fresh instance holds afterwards
    } cases[] = {
        {kComponentBytes + 2, 1, 2},   // inside "first": the constructor's values stay
        {kComponentBytes + 6, 31, 2},  // inside "second"
        {bytes.size() - 1, 31, 32},    // inside the text
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cut);
        LogCapture capture;
        // A copy of exactly the kept length. Passing the full buffer with a shorter size would let
        // a read past the end find real values and go unnoticed.
        const std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + c.cut);
        auto* read = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
        ReadObject(*read, truncated);
        EXPECT_FALSE(capture.Entries().empty());
        // Each cut leaves the 24 component bytes whole, so the script is still found and the
        // instance made, however little follows.
        ASSERT_NE(read->GetInstance(), nullptr);
        EXPECT_EQ(GetField<int32_t>(read->GetInstance(), "first"), c.first);
        EXPECT_EQ(GetField<int32_t>(read->GetInstance(), "second"), c.second);
    }
}

// --- Class tests ---

TEST_F(ScriptFieldTest, ClassTestsReadTheTypeFlagsAndTypeCodes)
{
    // In metadata a generic class's name ends in a backtick and its number of type parameters.
    MonoClass* generic = FieldClass("GenericInner`1");
    ASSERT_NE(generic, nullptr);
    MonoClassField* item = mono_class_get_field_from_name(generic, "item");
    ASSERT_NE(item, nullptr);
    // A type parameter has no class to look up by name, so it is reached through a field declared
    // with it.
    MonoClass* parameter = mono_class_from_mono_type(mono_field_get_type(item));
    // The three answers are independent columns: an interface is also abstract, a generic
    // parameter is not, and neither counts as serializable. The null row fixes that all three
    // tests accept null and answer false.
    struct Row
    {
        const char* what;
        MonoClass* klass;
        bool interfaceOrParameter;
        bool isAbstract;
        bool serializable;
    } rows[] = {
        {"interface", FieldClass("IThing"), true, true, false},
        {"generic parameter", parameter, true, false, false},
        {"abstract", FieldClass("AbstractInner"), false, true, false},
        {"plain", FieldClass("Inner"), false, false, true},
        {"not marked", FieldClass("NotMarked"), false, false, false},
        {"core library", mono_class_from_name(mono_get_corlib(), "System.Text", "StringBuilder"), false, false,
         false},
        {"null", nullptr, false, false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ClassIsInterfaceOrGenericParameter(row.klass), row.interfaceOrParameter);
        EXPECT_EQ(ClassIsAbstract(row.klass), row.isAbstract);
        EXPECT_EQ(IsSerializableScriptClass(row.klass), row.serializable);
    }
    // The same form as the type of the "script" reference in the type tree, which uses the class
    // name without its namespace.
    EXPECT_EQ(MakeScriptPPtrTypeName(FieldClass("Example")), "PPtr<$Example>");
}

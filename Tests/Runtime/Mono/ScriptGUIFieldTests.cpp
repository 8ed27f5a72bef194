// GUIStyle and RectOffset fields of scripts over the real runtime and the
// GUI library's records: their stored forms, object identity across reads,
// null fields and array entries, and the style refresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ManagedFieldTransfer.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/ManagedFieldTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace field_test;
using Names = std::vector<std::string>;

namespace
{
// The BehaviourWorld member is constructed before SetUp runs, so the world already exists when
// play mode is switched on for each test.
class ScriptGUIFieldTest : public testing::Test
{
protected:
    void SetUp() override { SetPlayModeActive(true); }
    static TypeTree Tree(MonoBehaviour& behaviour)
    {
        TypeTree tree;
        GenerateTypeTree(behaviour, tree, 0);
        return tree;
    }
    behaviour_test::BehaviourWorld world;
};

// Sets the name through the managed property of the object's own class, as a script would, so the
// change reaches the native style behind it. A missing setter ends this helper only, not the test
// that called it.
void SetStyleName(MonoObject* style, const char* name)
{
    MonoMethod* setter = mono_class_get_method_from_name(mono_object_get_class(style), "set_name", 1);
    ASSERT_NE(setter, nullptr);
    void* arguments[] = {CreateScriptingString(name)};
    mono_runtime_invoke(setter, style, arguments, nullptr);
}

// Reads the name back through the managed getter. It has no null check on the style, so callers
// must pass a live object.
std::string StyleName(MonoObject* style)
{
    MonoMethod* getter = mono_class_get_method_from_name(mono_object_get_class(style), "get_name", 0);
    return ScriptingStringToUTF8(reinterpret_cast<MonoString*>(mono_runtime_invoke(getter, style, nullptr, nullptr)));
}

/// The bytes of a default style with that name.
std::vector<uint8_t> DefaultStyleBytes(const std::string& name)
{
    // The length word comes first and is itself four bytes, so padding the whole buffer equals
    // padding the text. "abc" gives 4 + 3 = 7 bytes and one zero, 8 in all; an empty name gives 4
    // and no padding.
    std::vector<uint8_t> bytes = Words({uint32_t(name.size())});
    bytes.insert(bytes.end(), name.begin(), name.end());
    while (bytes.size() % 4)
        bytes.push_back(0);
    // Eight equal states of 24 bytes each, two zero words and four floats, come to 192 bytes.
    for (int state = 0; state < 8; ++state)
        bytes = Concat({bytes, Words({0, 0}), Floats({0, 0, 0, 1})});
    // The tail is 116 bytes: 64 + 8 + 12 + 4 + 8 + 16 + 4. An empty-named style is therefore 4 +
    // 192 + 116 = 312 bytes and one named "abc" 316. The short byte lists are written as full
    // groups of four, so what follows stays aligned.
    bytes = Concat({bytes, std::vector<uint8_t>(64, 0), Words({0, 0}), Words({0, 0, 0}), {0, 1, 0, 0}, Words({0, 0}),
                    Floats({0, 0, 0, 0}), {1, 0, 0, 0}});
    return bytes;
}
}  // namespace

TEST_F(ScriptGUIFieldTest, ARectOffsetFieldIsItsFourWords)
{
    MonoBehaviour* behaviour = MakeBehaviour("OffsetField");
    // The negative value is stored as its two's complement word. The last word, 14, belongs to the
    // field behind the offset and shows that exactly four words were used for it.
    EXPECT_EQ(ScriptBytes(*behaviour), Words({1, uint32_t(-2), 3, 4, 14}));
    const TypeTree tree = Tree(*behaviour);
    ASSERT_EQ(ScriptFieldNames(tree), (Names{"offset", "after"}));
    // In the component's tree the script fields begin at child index 4, so this is the first one,
    // offset.
    const TypeTree& offset = At(tree, 4);
    EXPECT_EQ(offset.m_Type, "RectOffset");
    EXPECT_EQ(FieldFlags(offset), 0x800u);
    Names children;
    for (const TypeTree& child : offset.m_Children)
    {
        children.push_back(child.m_Name.c_str());
        EXPECT_EQ(child.m_Type, "int");
        EXPECT_EQ(child.m_ByteSize, 4);
    }
    EXPECT_EQ(children, (Names{"m_Left", "m_Right", "m_Top", "m_Bottom"}));
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    // Decoding the written bytes along the tree must consume all of them, which ties the generated
    // layout to what the writer really produces.
    EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());
}

// First checks that each kind of pass puts an object into a null field, then that a later read
// fills that same object and does not replace it.
TEST_F(ScriptGUIFieldTest, ANullStyleFieldHoldsANewStyleAfterAnyPassAndReadsKeepTheObject)
{
    MonoBehaviour* writer = MakeBehaviour("StyleField");
    const std::vector<uint8_t> bytes = WriteObject(*writer);
    EXPECT_EQ(ScriptBytes(*writer), Concat({DefaultStyleBytes(""), Words({15})}));
    EXPECT_EQ(DecodeAlongTree(Tree(*writer), bytes), bytes.size());

    // The lambdas capture nothing, so they convert to plain function pointers. That is why the
    // bytes are a parameter of all four although only the read uses them.
    struct Pass
    {
        const char* name;
        void (*run)(MonoBehaviour&, const std::vector<uint8_t>&);
    } passes[] = {
        {"write", [](MonoBehaviour& b, const std::vector<uint8_t>&) { WriteObject(b); }},
        {"read", [](MonoBehaviour& b, const std::vector<uint8_t>& data) { ReadObject(b, data); }},
        {"remap", [](MonoBehaviour& b, const std::vector<uint8_t>&) { RecordingIds ids; Remap(b, ids, true); }},
        {"tree", [](MonoBehaviour& b, const std::vector<uint8_t>&) { Tree(b); }},
    };
    for (const Pass& pass : passes)
    {
        SCOPED_TRACE(pass.name);
        // A new behaviour for each pass, because the first pass leaves a style in the field and
        // would hide a later one that failed to create it.
        MonoBehaviour* behaviour = MakeBehaviour("StyleField");
        pass.run(*behaviour, bytes);
        EXPECT_NE(GetObjectField(behaviour->GetInstance(), "style"), nullptr);
    }

    // A read changes the native style and keeps the managed one.
    MonoObject* style = GetObjectField(writer->GetInstance(), "style");
    SetStyleName(style, "abc");
    const std::vector<uint8_t> named = WriteObject(*writer);
    EXPECT_EQ(ScriptBytes(*writer), Concat({DefaultStyleBytes("abc"), Words({15})}));
    // Changes the name after the bytes were taken. Without this step the style would already be
    // called "abc" and the read could do nothing unnoticed.
    SetStyleName(style, "other");
    EXPECT_EQ(ReadObject(*writer, named), named.size());
    EXPECT_EQ(GetObjectField(writer->GetInstance(), "style"), style);
    EXPECT_EQ(StyleName(style), "abc");
}

// Array elements follow another rule than single fields: a read puts new objects into the array,
// while a single style field keeps its object.
TEST_F(ScriptGUIFieldTest, StyleAndOffsetArraysWriteDefaultsForNullEntriesAndReadNewElements)
{
    MonoBehaviour* behaviour = MakeBehaviour("StyleArrays");
    // The offsets follow the two styles as a count of 2 and two groups of four words. The first
    // group is all zeros; in the second, 0, 0, 9, 0, the 9 is m_Top by the order of the fields.
    const std::vector<uint8_t> expected =
        Concat({Words({2}), DefaultStyleBytes(""), DefaultStyleBytes("two"), Words({2, 0, 0, 0, 0, 0, 0, 9, 0})});
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    EXPECT_EQ(ScriptBytes(*behaviour), expected);
    const TypeTree tree = Tree(*behaviour);
    ASSERT_EQ(ScriptFieldNames(tree), (Names{"styles", "offsets"}));
    // Steps from the field to its array node at child 0 and from there to the element at child 1,
    // whose type must be the class and not a generic one.
    EXPECT_EQ(At(At(At(tree, 4), 0), 1).m_Type, "GUIStyle");
    EXPECT_EQ(At(At(At(tree, 5), 0), 1).m_Type, "RectOffset");
    EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());

    MonoArray* before = reinterpret_cast<MonoArray*>(GetObjectField(behaviour->GetInstance(), "styles"));
    // Kept from before the read so that the identity check below has something to compare with.
    MonoObject* second = GetScriptingArrayObjectElement(before, 1);
    EXPECT_EQ(ReadObject(*behaviour, bytes), bytes.size());
    MonoArray* after = reinterpret_cast<MonoArray*>(GetObjectField(behaviour->GetInstance(), "styles"));
    ASSERT_EQ(GetScriptingArrayLength(after), 2);
    MonoObject* readSecond = GetScriptingArrayObjectElement(after, 1);
    ASSERT_NE(readSecond, nullptr);
    EXPECT_NE(readSecond, second);
    EXPECT_EQ(StyleName(readSecond), "two");
    // The entry that was null before now holds an object, and since its value is the default,
    // writing again gives the same bytes.
    EXPECT_NE(GetScriptingArrayObjectElement(after, 0), nullptr);
    EXPECT_EQ(ScriptBytes(*behaviour), expected);

    // A writing remap fills the null entry with an object of the staged value.
    MonoBehaviour* remapped = MakeBehaviour("StyleArrays");
    RecordingIds ids;
    Remap(*remapped, ids, true);
    MonoArray* styles = reinterpret_cast<MonoArray*>(GetObjectField(remapped->GetInstance(), "styles"));
    EXPECT_NE(GetScriptingArrayObjectElement(styles, 0), nullptr);
    // That is 2 + 18 = 20 visits, so the offsets in the second array add none.
    EXPECT_EQ(ids.visits.size(), 2u + 2u * 9u);  // the component's two, then eight backgrounds and a font per style
}

TEST_F(ScriptGUIFieldTest, ADerivedStyleIsWalkedAsANestedClassAndAMissingApplyIsSilent)
{
    MonoBehaviour* behaviour = MakeBehaviour("DerivedStyleField");
    // Just two words are stored, where a style field would take at least 312 bytes: the derived
    // class is written by its own fields and not as a style record.
    EXPECT_EQ(ScriptBytes(*behaviour), Words({16, 17}));
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    // Opened after the write, so the silence checked at the end concerns the read and the remap.
    LogCapture capture;
    EXPECT_EQ(ReadObject(*behaviour, bytes), bytes.size());
    RecordingIds ids;
    Remap(*behaviour, ids, true);
    EXPECT_TRUE(capture.Entries().empty()) << capture.ConsoleText();
}

TEST_F(ScriptGUIFieldTest, TheRefreshRunsOnceAtTheEndOfAStyleLevelReachedThroughADerivedClass)
{
    // A fixture class stands in for the engine's style so that its Apply
    // shows each refresh; its plain field is a style field and has no
    // native side, so it is absent and never refreshed.
    CommonScriptingClasses& common = mono_test::Manager().GetCommonClasses();
    // The table of common classes belongs to the manager and outlives this test. The guard puts
    // the engine's class back when the scope ends, also when a failed ASSERT leaves early.
    ScriptingClassPtr engineStyle = common.guiStyle;
    common.guiStyle = FieldClass("StyleBase");
    struct Restore
    {
        CommonScriptingClasses& common;
        ScriptingClassPtr style;
        ~Restore() { common.guiStyle = style; }
    } restore{common, engineStyle};

    MonoBehaviour* behaviour = MakeBehaviour("RefreshProbe");
    // Both pointers are taken once and used to the end, so the read has to fill the existing
    // child. Had it been replaced, the old object would still show 5.
    MonoObject* child = GetObjectField(behaviour->GetInstance(), "child");
    MonoObject* plain = GetObjectField(behaviour->GetInstance(), "plain");
    SetField<int32_t>(child, "applied", 5);
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    // The stored words are the child's 5 and a 1 after it; plain adds nothing to the stream.
    EXPECT_EQ(ScriptBytes(*behaviour), Words({5, 1}));
    EXPECT_EQ(GetField<int32_t>(child, "applied"), 5);  // writing does not refresh

    EXPECT_EQ(ReadObject(*behaviour, bytes), bytes.size());
    // Each refresh adds 100. The read restores 5 and one refresh makes it 105, so a second refresh
    // in the same pass would show as 205.
    EXPECT_EQ(GetField<int32_t>(child, "applied"), 105);
    EXPECT_EQ(GetField<int32_t>(plain, "applied"), 0);

    RecordingIds ids;
    // A remap that does not write back leaves the count at 105. The writing one after it refreshes
    // once more, giving 205.
    Remap(*behaviour, ids, false);
    EXPECT_EQ(GetField<int32_t>(child, "applied"), 105);
    Remap(*behaviour, ids, true);
    EXPECT_EQ(GetField<int32_t>(child, "applied"), 205);
    EXPECT_EQ(GetField<int32_t>(plain, "applied"), 0);
}

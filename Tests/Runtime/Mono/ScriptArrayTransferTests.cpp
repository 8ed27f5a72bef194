// Arrays and lists of script fields over the real runtime: stored forms and
// type trees per element kind, the list's count, null fields, nested
// classes, engine references, read replacement and the resize rules, and
// counts in damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/ManagedFieldTransfer.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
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
// Runs script behaviours through write, read, remap and type tree passes and checks both the bytes
// and the managed objects left behind. A test makes a behaviour by the name of its fixture script,
// compares the script's part of the stored bytes with hand-built words, and walks the whole data
// along the generated tree, which must use up exactly what was written. Reads go into the same
// behaviour, another of the same script or a bare one from Fresh. The passes are not neutral
// observers: they can fill null fields of the live instance, so the order of calls within a test
// matters.
class ScriptArrayTest : public testing::Test
{
protected:
    void SetUp() override { SetPlayModeActive(true); }

    // Runs over the live behaviour and can change it: a null list field holds a new list
    // afterwards, as the null collections test shows.
    static TypeTree Tree(MonoBehaviour& behaviour)
    {
        TypeTree tree;
        GenerateTypeTree(behaviour, tree, 0);
        return tree;
    }
    // The object is given no script here, so the instance it has after a read comes from the
    // script reference in the bytes.
    static MonoBehaviour* Fresh()
    {
        return static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    }
    /// The bytes read into a fresh behaviour, which is returned.
    static MonoBehaviour* ReadFresh(const std::vector<uint8_t>& bytes)
    {
        MonoBehaviour* read = Fresh();
        // A read that stops early returns less than it was given, so equality means the data was
        // consumed to its end.
        EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
        return read;
    }

    // As a member it is built before SetUp runs and lasts until the test is over, and each test
    // gets its own.
    behaviour_test::BehaviourWorld world;
};

// The cast is unchecked, so the name must be that of an array field; a null field comes back as
// null.
MonoArray* ArrayField(MonoObject* instance, const char* name)
{
    return reinterpret_cast<MonoArray*>(GetObjectField(instance, name));
}

/// The list's items as the list itself reports them (its Count and
/// indexer), not through its storage.
std::vector<int32_t> ListContents(MonoObject* list)
{
    MonoClass* klass = mono_object_get_class(list);
    MonoMethod* count = mono_class_get_method_from_name(klass, "get_Count", 0);
    MonoMethod* item = mono_class_get_method_from_name(klass, "get_Item", 1);
    std::vector<int32_t> values;
    // The runtime returns an int result boxed, and unboxing gives a pointer to the value inside
    // that object.
    const int32_t n = *static_cast<int32_t*>(mono_object_unbox(mono_runtime_invoke(count, list, nullptr, nullptr)));
    for (int32_t i = 0; i < n; ++i)
    {
        void* arguments[] = {&i};
        MonoObject* boxed = mono_runtime_invoke(item, list, arguments, nullptr);
        values.push_back(*static_cast<int32_t*>(mono_object_unbox(boxed)));
    }
    return values;
}

// Calls a method without parameters, found by name on the instance's own class. A value-type
// result comes back boxed, so the caller unboxes it.
MonoObject* Invoke(MonoObject* instance, const char* method)
{
    MonoMethod* m = mono_class_get_method_from_name(mono_object_get_class(instance), method, 0);
    EXPECT_NE(m, nullptr) << method;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(m, instance, nullptr, &exception);
    EXPECT_EQ(exception, nullptr) << method;
    return result;
}

/// "vector" / "Array" / "data" of the element type, the field's shape.
void ExpectVectorOf(const TypeTree& field, const char* elementType, uint32_t fieldFlags = 0x800)
{
    EXPECT_EQ(field.m_Type, "vector");
    EXPECT_EQ(FieldFlags(field), fieldFlags);
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(field.m_Children.size(), 1u);
    const TypeTree& array = At(field, 0);
    EXPECT_EQ(array.m_Name, "Array");
    EXPECT_EQ(array.m_Type, "Array");
    ASSERT_EQ(array.m_Children.size(), 2u);
    EXPECT_EQ(At(array, 0).m_Name, "size");
    EXPECT_EQ(At(array, 0).m_Type, "int");
    EXPECT_EQ(At(array, 1).m_Name, "data");
    EXPECT_EQ(At(array, 1).m_Type, elementType);
}

// Flattens a tree to one line per node with type, name, byte size and flags, indented by two
// spaces per level. Two trees can then be compared as strings, and a mismatch prints both in
// readable form.
std::string TreeText(const TypeTree& node, int depth = 0)
{
    std::string text = std::string(size_t(depth) * 2, ' ') + node.m_Type.c_str() + " " + node.m_Name.c_str() + " " +
                       std::to_string(node.m_ByteSize) + " " + std::to_string(FieldFlags(node)) + "\n";
    for (const TypeTree& child : node.m_Children)
        text += TreeText(child, depth + 1);
    return text;
}
}  // namespace

// --- Lists and arrays ---

TEST_F(ScriptArrayTest, AListAndAnArrayWithTheSameContentsStoreAndDescribeAlike)
{
    MonoBehaviour* array = MakeBehaviour("IntArray");
    MonoBehaviour* list = MakeBehaviour("IntList");
    // The count 3 comes first, then the items 4, 5 and 6: sixteen bytes in all.
    const std::vector<uint8_t> expected = Words({3, 4, 5, 6});
    EXPECT_EQ(ScriptBytes(*array), expected);
    EXPECT_EQ(ScriptBytes(*list), expected);

    const TypeTree arrayTree = Tree(*array);
    const TypeTree listTree = Tree(*list);
    ASSERT_EQ(ScriptFieldNames(arrayTree), Names{"values"});
    ASSERT_EQ(ScriptFieldNames(listTree), Names{"values"});
    // Children 0 to 3 of the tree are the behaviour's own fields, so the first script field is
    // child 4.
    ExpectVectorOf(At(arrayTree, 4), "int");
    EXPECT_EQ(TreeText(At(arrayTree, 4)), TreeText(At(listTree, 4)));
    // The list's bytes are decoded along the list's tree; any difference in layout between the two
    // would change the number of bytes used.
    EXPECT_EQ(DecodeAlongTree(listTree, WriteObject(*list)), kComponentBytes + expected.size());
}

TEST_F(ScriptArrayTest, AListWritesItsCountAndAReadSetsTheListsRealCount)
{
    MonoBehaviour* behaviour = MakeBehaviour("RoomyList");
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    // The item array holds 16, the list 3.
    EXPECT_EQ(ScriptBytes(*behaviour), Words({3, 1, 2, 3}));

    // Read into a list that held other items: the count is the stored one,
    // and the list's own foreach and Add work from it.
    MonoBehaviour* read = MakeBehaviour("RoomyList");
    // With the field null, the list examined below has to come from the read itself.
    SetObjectField(read->GetInstance(), "values", nullptr);
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    MonoObject* list = GetObjectField(read->GetInstance(), "values");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListContents(list), (std::vector<int32_t>{1, 2, 3}));
    // 1 + 2 + 3 is 6, summed before the method adds 10. That the 10 then stands at index 3, right
    // behind the stored items, shows that the count was set to 3 and not to the length of the item
    // array.
    EXPECT_EQ(*static_cast<int32_t*>(mono_object_unbox(Invoke(read->GetInstance(), "SumThenAdd"))), 6);
    EXPECT_EQ(ListContents(list), (std::vector<int32_t>{1, 2, 3, 10}));
}

TEST_F(ScriptArrayTest, NullArraysWriteZeroAndNullListsHoldANewListAfterAnyPass)
{
    MonoBehaviour* writer = MakeBehaviour("NullCollections");
    const std::vector<uint8_t> bytes = WriteObject(*writer);
    // A zero count for the array, a zero count for the list, then the value 3 of the field that
    // follows. Null and empty collections look the same in the data.
    EXPECT_EQ(ScriptBytes(*writer), Words({0, 0, 3}));

    // The lambdas capture nothing and so convert to plain function pointers; those that need no
    // data ignore the second argument.
    struct Pass
    {
        const char* name;
        void (*run)(MonoBehaviour&, const std::vector<uint8_t>&);
    } passes[] = {
        {"write", [](MonoBehaviour& b, const std::vector<uint8_t>&) { WriteObject(b); }},
        {"read", [](MonoBehaviour& b, const std::vector<uint8_t>& data) { ReadObject(b, data); }},
        {"remap", [](MonoBehaviour& b, const std::vector<uint8_t>&) { RecordingIds ids; Remap(b, ids, false); }},
        {"tree", [](MonoBehaviour& b, const std::vector<uint8_t>&) { Tree(b); }},
    };
    for (const Pass& pass : passes)
    {
        SCOPED_TRACE(pass.name);
        // Each pass needs a new behaviour, because the pass before it has already replaced the
        // null list.
        MonoBehaviour* behaviour = MakeBehaviour("NullCollections");
        pass.run(*behaviour, bytes);
        MonoObject* list = GetObjectField(behaviour->GetInstance(), "list");
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(ListContents(list).empty());
    }
    // A read gives the null array an empty one.
    MonoBehaviour* read = MakeBehaviour("NullCollections");
    ReadObject(*read, bytes);
    MonoArray* array = ArrayField(read->GetInstance(), "array");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(GetScriptingArrayLength(array), 0);
}

TEST_F(ScriptArrayTest, ElementKindsStoreTheirFormsAndReadBack)
{
    // The script bytes leave out the component's own part. For the strings they run: count 3,
    // length 2 with "ab" and two bytes of padding, length 0, length 1 with "c" and three bytes of
    // padding, 24 bytes in all. Bools and bytes share the element type and differ in the field's
    // flags.
    struct Case
    {
        const char* className;
        std::vector<uint8_t> script;
        const char* elementType;
        uint32_t fieldFlags;
    } cases[] = {
        // Three bytes and one byte of padding after the count.
        {"BoolArray", Concat({Words({3}), {1, 0, 1, 0}}), "UInt8", 0x900},
        {"ByteArray", Concat({Words({3}), {1, 2, 3, 0}}), "UInt8", 0x800},
        // A null string is stored as the empty one.
        {"StringArray", Concat({Words({3, 2}), {'a', 'b', 0, 0}, Words({0, 1}), {'c', 0, 0, 0}}), "string", 0x800},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.className);
        MonoBehaviour* behaviour = MakeBehaviour(c.className);
        const std::vector<uint8_t> bytes = WriteObject(*behaviour);
        EXPECT_EQ(ScriptBytes(*behaviour), c.script);
        const TypeTree tree = Tree(*behaviour);
        ExpectVectorOf(At(tree, 4), c.elementType, c.fieldFlags);
        EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());
        // The read copy stores the same bytes.
        EXPECT_EQ(WriteObject(*ReadFresh(bytes)), WriteObject(*behaviour));
    }
    MonoBehaviour* strings = ReadFresh(WriteObject(*MakeBehaviour("StringArray")));
    MonoArray* read = ArrayField(strings->GetInstance(), "values");
    ASSERT_EQ(GetScriptingArrayLength(read), 3);
    EXPECT_EQ(ScriptingStringToUTF8(reinterpret_cast<MonoString*>(GetScriptingArrayObjectElement(read, 1))), "");
    // Checked apart from the text, so that a null element cannot pass for an empty string.
    EXPECT_NE(GetScriptingArrayObjectElement(read, 1), nullptr);
}

TEST_F(ScriptArrayTest, ValueArraysStoreTheirFloatsAndMatricesRowByRow)
{
    MonoBehaviour* behaviour = MakeBehaviour("PlainValueArrays");
    std::vector<float> matrix(16, 0.0f);
    // Index 1 is row 0, column 1 and index 4 is row 1, column 0. The two differ (9 and 4), so a
    // matrix written column by column would swap them and fail the comparison.
    matrix[1] = 9;  // e01
    matrix[4] = 4;  // e10
    std::vector<uint8_t> matrixBytes(64);
    std::memcpy(matrixBytes.data(), matrix.data(), 64);
    // Seven arrays in field order, each behind its own count. The one-byte enum 200 is padded to
    // four bytes, while 70000 needs the full int. The sizes are 12, 16, 8, 68, 20, 8 and 8, which
    // makes 140 bytes.
    const std::vector<uint8_t> expected = Concat({
        Words({2}), Floats({1.5f, -2.0f}),
        Words({1}), Floats({1, 2, 3}),
        Words({1}), {1, 2, 3, 4},
        Words({1}), matrixBytes,
        Words({1}), Floats({5, 6, 7, 8}),
        Words({1}), {200, 0, 0, 0},
        Words({1, 70000}),
    });
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    EXPECT_EQ(ScriptBytes(*behaviour), expected);

    const TypeTree tree = Tree(*behaviour);
    ASSERT_EQ(ScriptFieldNames(tree), (Names{"floats", "points", "colors", "matrices", "rects", "byteEnums", "intEnums"}));
    const char* types[] = {"float", "Vector3f", "ColorRGBA", "Matrix4x4f", "Rectf", "UInt8", "int"};
    for (size_t i = 0; i < std::size(types); ++i)
        ExpectVectorOf(At(tree, 4 + i), types[i]);
    EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());

    // Round trip, and every plain array is replaced by the read.
    MonoBehaviour* read = MakeBehaviour("PlainValueArrays");
    MonoArray* before = ArrayField(read->GetInstance(), "floats");
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    // The new array has the same length as the old one, so equal counts do not keep an array of
    // plain values, unlike the arrays of classes further down.
    EXPECT_NE(ArrayField(read->GetInstance(), "floats"), before);
    EXPECT_EQ(ScriptBytes(*read), expected);
}

TEST_F(ScriptArrayTest, UnsupportedElementsAreSkippedAndAnEnumOverShortIsReported)
{
    {
        // The inner scope ends this capture before the second one begins. Unsupported elements
        // must leave no log entry, and the field after them must still be stored.
        LogCapture capture;
        MonoBehaviour* behaviour = MakeBehaviour("UnsupportedArrays");
        EXPECT_EQ(ScriptBytes(*behaviour), Words({11}));
        EXPECT_EQ(ScriptFieldNames(Tree(*behaviour)), Names{"after"});
        EXPECT_TRUE(capture.Entries().empty()) << capture.ConsoleText();
    }
    LogCapture capture;
    MonoBehaviour* behaviour = MakeBehaviour("ShortEnumArray");
    EXPECT_EQ(ScriptBytes(*behaviour), Words({12}));
    EXPECT_EQ(ScriptFieldNames(Tree(*behaviour)), Names{"after"});
    const std::string error =
        "Unsupported enum type 'FieldScripts.ShortEnum' used for field 'values' in class 'FieldScripts.ShortEnumArray'";
    // The message is expected twice, with one write and one tree pass made under this capture.
    EXPECT_EQ(capture.Count(error), 2) << capture.ConsoleText();
    EXPECT_NE(capture.ConsoleText().find("(Filename:  Line: 547)"), std::string::npos) << capture.ConsoleText();
}

// --- Nested classes ---

TEST_F(ScriptArrayTest, NestedClassArraysAreGenericMonoAndWritesFillNullEntries)
{
    MonoBehaviour* behaviour = MakeBehaviour("ItemArray");
    const TypeTree tree = Tree(*behaviour);
    ASSERT_EQ(ScriptFieldNames(tree), (Names{"items", "after"}));
    // The field itself carries the class name Item as its type, not "vector" as arrays of plain
    // values do, so ExpectVectorOf does not apply here.
    const TypeTree& items = At(tree, 4);
    EXPECT_EQ(items.m_Type, "Item");
    EXPECT_EQ(FieldFlags(items), 0x800u);
    // The first step goes to the "Array" node; its child 0 is the size and child 1 the element.
    const TypeTree& data = At(At(items, 0), 1);
    EXPECT_EQ(data.m_Name, "data");
    EXPECT_EQ(data.m_Type, "Generic Mono");
    ASSERT_EQ(data.m_Children.size(), 2u);
    EXPECT_EQ(At(data, 0).m_Name, "value");
    EXPECT_EQ(At(data, 1).m_Name, "label");
    // The tree pass makes no element.
    EXPECT_EQ(GetScriptingArrayObjectElement(ArrayField(behaviour->GetInstance(), "items"), 0), nullptr);

    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    // What a newly made Item stores: 5, then the label "x" as length 1 and one byte with three of
    // padding. The entry was null before the write, so these values come from Item's own
    // construction.
    const std::vector<uint8_t> item = Concat({Words({5, 1}), {'x', 0, 0, 0}});
    // Count 2, two items of twelve bytes each and the trailing 13: 32 bytes.
    EXPECT_EQ(ScriptBytes(*behaviour), Concat({Words({2}), item, item, Words({13})}));
    MonoArray* array = ArrayField(behaviour->GetInstance(), "items");
    EXPECT_NE(GetScriptingArrayObjectElement(array, 0), nullptr);
    EXPECT_NE(GetScriptingArrayObjectElement(array, 1), nullptr);
    EXPECT_EQ(DecodeAlongTree(tree, bytes), bytes.size());
}

TEST_F(ScriptArrayTest, AtDepthEightANestedArrayIsSkippedAndTheLevelGoesOn)
{
    MonoBehaviour* behaviour = MakeBehaviour("DeepArrays");
    // Seven levels of "next" hold no data of their own; level 8 keeps its
    // plain fields and its int array, and drops the array of Item.
    EXPECT_EQ(ScriptBytes(*behaviour), Words({80, 1, 81, 82}));
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    // The tree has to drop the same field as the write, or the number of bytes used would differ.
    EXPECT_EQ(DecodeAlongTree(Tree(*behaviour), bytes), bytes.size());
}

// An array of class instances is kept, along with its elements, only when the stored count equals
// its length; a larger or smaller count, or no array at all, brings a new one. For a list the same
// rule applies to its item array.
TEST_F(ScriptArrayTest, NestedReadsFollowTheResizeRules)
{
    struct Case
    {
        const char* what;
        const char* className;
        int before;   // elements in the field before the read (-1: no item array)
        int stored;   // elements in the data
        bool replaced;
    } cases[] = {
        {"array, count larger", "ItemArray", 2, 3, true},
        {"array, count smaller", "ItemArray", 2, 1, true},
        {"array, count equal", "ItemArray", 2, 2, false},
        {"array, none", "ItemArray", -1, 2, true},
        {"list, count larger", "ItemList", 2, 3, true},
        {"list, count smaller", "ItemList", 2, 1, true},
        {"list, count equal", "ItemList", 2, 2, false},
        {"list, no item array", "ItemList", -1, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool isList = std::string(c.className) == "ItemList";
        // The data: the behaviour holding c.stored items; it then reads
        // them back over c.before items (the same script keeps its instance).
        MonoBehaviour* target = MakeBehaviour(c.className);
        MonoClass* itemClass = FieldClass("Item");
        // The object whose fields hold the storage: the list itself, with its private _items and
        // _size, or else the script instance. It is fetched once and still used after the read, so
        // the read must update that same list object.
        MonoObject* holder = isList ? GetObjectField(target->GetInstance(), "items") : target->GetInstance();
        const char* storage = isList ? "_items" : "items";
        // The new array holds only nulls; the write below fills them, so the data has c.stored
        // complete items.
        SetObjectField(holder, storage, reinterpret_cast<MonoObject*>(CreateScriptingArray(itemClass, c.stored)));
        // The list writes its count, not the length of its item array, so the two have to be set
        // together.
        if (isList)
            SetField<int32_t>(holder, "_size", c.stored);
        const std::vector<uint8_t> bytes = WriteObject(*target);

        // Set up only after the write, so that the bytes carry the stored count and the fields the
        // earlier one.
        MonoArray* existing = c.before < 0 ? nullptr : CreateScriptingArray(itemClass, c.before);
        MonoObject* kept = nullptr;
        if (existing)
        {
            kept = mono_object_new(mono_domain_get(), itemClass);
            // mono_object_new only allocates; this call runs the constructor.
            mono_runtime_object_init(kept);
            SetScriptingArrayObjectElement(existing, 0, kept);
        }
        SetObjectField(holder, storage, reinterpret_cast<MonoObject*>(existing));
        // A before of -1 means no item array, which goes with a count of 0.
        if (isList)
            SetField<int32_t>(holder, "_size", std::max(c.before, 0));

        EXPECT_EQ(ReadObject(*target, bytes), bytes.size());
        MonoArray* after = ArrayField(holder, storage);
        ASSERT_NE(after, nullptr);
        // Compares identity, not contents. For 2 before and 3 stored a different array must be
        // found; for 2 and 2 it must be the same one.
        EXPECT_EQ(after != existing, c.replaced);
        // A list's item array may be longer than its count, so the count is what is compared.
        if (isList)
            EXPECT_EQ(GetField<int32_t>(holder, "_size"), c.stored);
        else
            EXPECT_EQ(GetScriptingArrayLength(after), c.stored);
        // Only element 0 was filled beforehand; it must still be the same object, while the null
        // at index 1 is filled by the read, as the loop below checks.
        if (!c.replaced)
            EXPECT_EQ(GetScriptingArrayObjectElement(after, 0), kept);  // read in place
        for (int i = 0; i < c.stored; ++i)
            EXPECT_NE(GetScriptingArrayObjectElement(after, i), nullptr) << i;
    }
}

// --- Engine objects ---

TEST_F(ScriptArrayTest, ReferenceArraysStoreOneReferencePerElementAndRemapDropsTheDestroyed)
{
    Vorna::GameObject* first = behaviour_test::MakeGameObject("First");
    Vorna::GameObject* second = behaviour_test::MakeGameObject("Second");
    MonoBehaviour* behaviour = MakeBehaviour("ReferenceArrays");
    MonoObject* instance = behaviour->GetInstance();
    // The managed class is taken from an existing wrapper, so the array's element type is the one
    // the wrappers really have.
    MonoClass* gameObjectClass = mono_object_get_class(ObjectToScriptingObject(first));
    // Element 1 stays null on purpose, to show how a null reference is stored and visited.
    MonoArray* objects = CreateScriptingArray(gameObjectClass, 3);
    SetScriptingArrayObjectElement(objects, 0, ObjectToScriptingObject(first));
    SetScriptingArrayObjectElement(objects, 2, ObjectToScriptingObject(second));
    SetObjectField(instance, "objects", reinterpret_cast<MonoObject*>(objects));

    // Each reference takes two words, the instance id and a zero here, and a null one is two
    // zeros. After the count 3 and the six reference words, the last zero is the count of the
    // field "list", which has no items.
    EXPECT_EQ(ScriptBytes(*behaviour), Words({3, uint32_t(first->GetInstanceId()), 0, 0, 0,
                                              uint32_t(second->GetInstanceId()), 0, 0}));
    const TypeTree tree = Tree(*behaviour);
    ExpectVectorOf(At(tree, 4), "PPtr<$GameObject>");

    RecordingIds ids;
    Remap(*behaviour, ids, false);
    ASSERT_EQ(ids.visits.size(), 5u);  // m_GameObject, m_Script, the three elements
    // The behaviour's own two references are visited first, so the elements begin at index 2; the
    // null element is visited too, with id 0.
    EXPECT_EQ(ids.visits[2].id, first->GetInstanceId());
    EXPECT_EQ(ids.visits[3].id, 0);
    EXPECT_EQ(ids.visits[2].flags & 0x800u, 0x800u);

    // Destroyed only after the first remap has seen it, so the second remap meets a wrapper whose
    // object is gone.
    DestroyObjectHighLevel(second);
    SetObjectField(instance, "list", nullptr);
    RecordingIds again;
    Remap(*behaviour, again, false);
    MonoArray* after = ArrayField(instance, "objects");
    // The destroyed entry becomes null in its place; the array is not shortened and the other
    // elements keep their index.
    ASSERT_EQ(GetScriptingArrayLength(after), 3);
    EXPECT_EQ(GetScriptingArrayObjectElement(after, 0), ObjectToScriptingObject(first));
    EXPECT_EQ(GetScriptingArrayObjectElement(after, 2), nullptr);
    // The null list got a list, with an empty item array.
    MonoObject* list = GetObjectField(instance, "list");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(ListContents(list).empty());

    // A null array becomes an empty one.
    SetObjectField(instance, "objects", nullptr);
    Remap(*behaviour, again, false);
    ASSERT_NE(ArrayField(instance, "objects"), nullptr);
    EXPECT_EQ(GetScriptingArrayLength(ArrayField(instance, "objects")), 0);
}

// --- Damaged data ---

TEST_F(ScriptArrayTest, ACountThatCannotFitReadsAsEmptyAndEndsTheRead)
{
    struct Case
    {
        const char* className;
        const char* field;
    } cases[] = {{"IntArray", "values"}, {"IntList", "values"}, {"StringArray", "values"}, {"ItemArray", "items"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.className);
        MonoBehaviour* read = MakeBehaviour(c.className);
        std::vector<uint8_t> bytes = WriteObject(*read);
        const std::vector<uint8_t> huge = Words({0x7fffffff});
        // The collection is the first script field, so its count is the first word after the
        // component's part. It now claims 2147483647 elements, far more than the remaining bytes
        // could hold.
        std::copy(huge.begin(), huge.end(), bytes.begin() + kComponentBytes);

        const bool hasAfter = std::string(c.field) == "items";
        // 99 differs from the 13 that the data holds for this field, so a read that carried on
        // would be noticed.
        if (hasAfter)
            SetField<int32_t>(read->GetInstance(), "after", 99);
        // Starts after the write, so the entries checked below come from the read.
        LogCapture capture;
        EXPECT_LT(ReadObject(*read, bytes), bytes.size());
        EXPECT_FALSE(capture.Entries().empty());
        MonoObject* value = GetObjectField(read->GetInstance(), c.field);
        // The field ends up with an empty collection, not null, so a script can still use it after
        // a failed read.
        ASSERT_NE(value, nullptr);
        if (std::string(c.className) == "IntList")
            EXPECT_TRUE(ListContents(value).empty());
        else
            EXPECT_EQ(GetScriptingArrayLength(reinterpret_cast<MonoArray*>(value)), 0);
        if (hasAfter)
            EXPECT_EQ(GetField<int32_t>(read->GetInstance(), "after"), 99);  // the rest stays unread
    }
}

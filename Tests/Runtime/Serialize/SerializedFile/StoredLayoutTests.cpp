// Objects stored by another layout of their class than its walk has now: the
// file carries its type trees, the tests edit the class's own tree (renamed,
// reordered, dropped, added or retyped fields) and encode the stored bytes by
// hand from the edited tree, independently of the class's walk.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Runtime/Serialize/SerializedFile/StoredLayoutConversion.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Serialize/SerializedFile/SerializedFileTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
/// Little-endian bytes with the walks' 4-byte alignment.
class Bytes
{
public:
    // Copies the value's own memory, so the bytes come out little-endian on a little-endian host.
    // Four bytes keep an aligned position aligned, so no padding follows.
    Bytes& Int(int32_t value) { return Raw(&value, 4); }
    Bytes& Float(float value) { return Raw(&value, 4); }
    // Passing align as false leaves the next value directly behind this byte, which two bools
    // stored side by side need. With the default, true at an aligned position becomes 1, 0, 0, 0.
    Bytes& Bool(bool value, bool align = true)
    {
        const uint8_t byte = value ? 1 : 0;
        Raw(&byte, 1);
        return align ? Align() : *this;
    }
    // The count holds the unpadded length. "Crate" gives 5, 0, 0, 0, its five characters and three
    // zeros, 12 bytes in all; an empty string is just its zero count.
    Bytes& String(const std::string& text)
    {
        Int(int32_t(text.size()));
        Raw(text.data(), text.size());
        return Align();
    }
    Bytes& Reference(int32_t fileId, int32_t pathId) { return Int(fileId).Int(pathId); }
    // Counts from the start of this buffer, so the padding is right for an object whose data begin
    // at an aligned position. Adds nothing when the size is already a multiple of 4.
    Bytes& Align()
    {
        while (m_Bytes.size() % 4 != 0)
            m_Bytes.push_back(0);
        return *this;
    }
    // Gives the buffer away, so it has to be the last call of a chain. Returning by value lets the
    // result outlive the temporary builder.
    std::vector<uint8_t> Take() { return std::move(m_Bytes); }

private:
    // Appends without padding; callers that need an aligned end call Align themselves.
    Bytes& Raw(const void* data, size_t size)
    {
        const uint8_t* begin = static_cast<const uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), begin, begin + size);
        return *this;
    }
    std::vector<uint8_t> m_Bytes;
};

// Returns a position rather than a reference because the cases also splice and erase with it.
// Looks at direct children only and takes the first match. The name must exist: a miss is reported
// as a test failure and yields end(), which must not be dereferenced.
TypeTree::Children::iterator Child(TypeTree& tree, const char* name)
{
    for (auto it = tree.m_Children.begin(); it != tree.m_Children.end(); ++it)
        if (it->m_Name == name)
            return it;
    ADD_FAILURE() << "no field " << name;
    return tree.m_Children.end();
}

/// A leaf appended to tree, as the builder makes one.
void AddLeaf(TypeTree& tree, const char* name, const char* type, int size)
{
    TypeTree& leaf = tree.AddChild();
    leaf.m_Name = name;
    leaf.m_Type = type;
    leaf.m_ByteSize = size;
}

/// What each case gives the reader: an edited tree and the bytes it
/// describes.
struct StoredForm
{
    // Tree and bytes are edited separately and have to agree field by field: a field moved or
    // dropped in the tree must be moved or dropped in the byte chain too.
    TypeTree tree;
    std::vector<uint8_t> bytes;
};

// Creates the renaming tables after the base set-up and destroys them before the base tear-down,
// so renamings registered by one test are not carried into the next.
class StoredLayoutTest : public SerializedFileTest
{
protected:
    void SetUp() override
    {
        SerializedFileTest::SetUp();
        CreateTypeRenamings();
    }
    void TearDown() override
    {
        DestroyTypeRenamings();
        SerializedFileTest::TearDown();
    }

    // Generates a fresh tree from the class's walk on each call and returns it by value, so a case
    // can edit its copy without changing what the next case starts from.
    TypeTree OwnTree()
    {
        TypeTree tree;
        GenerateTypeTree(*New<FileTestAsset>(), tree, kReadWriteFromSerializedFile | kSerializedFileData);
        return tree;
    }

    /// The stored form in a file of its own (local id 1, the asset's class)
    /// with a second asset at local id 2 for references.
    std::unique_ptr<MemoryFile> Open(const StoredForm& form)
    {
        SerializedFileWriter writer;
        // Raw bytes go in as given, without passing through the class's walk; that is what lets
        // them follow another layout.
        writer.AddRawObject(FileTestAsset::kClassId, form.bytes, 1);
        writer.AddObject(*New<FileTestAsset>(), 2);
        // Puts the edited tree in as the tree of the whole class. The asset with local id 2 is
        // still encoded by the present walk, so the tests read only local id 1.
        writer.SetTypeTree(FileTestAsset::kClassId, form.tree);
        SerializedFileWriteOptions options;
        options.typeTrees = true;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToMemory(options, bytes));
        auto memory = OpenInMemory(bytes);
        // A non-fatal check, since the fatal ASSERT macros can only be used in functions returning
        // void.
        EXPECT_TRUE(memory->opened) << memory->file.GetOpenError();
        // Ties file id 0, path id 2 to instance id 4242. The cases store Reference(0, 2), so a
        // reference that is taken over shows up as 4242, the default of Expected::other.
        m_Converter.Add({0, 2}, 4242);
        // The converter is handed over by address; as a member of the fixture it outlives the
        // file, which each test body destroys.
        memory->file.SetReferenceConverter(&m_Converter);
        return memory;
    }

    FileTestConverter m_Converter;
};

// The defaults are the values the byte chains encode, so an empty initializer means that every
// field arrives. A case overrides just the field its layout keeps from arriving.
struct Expected
{
    std::string name = "Crate";
    std::string text = "wooden";
    int32_t value = -7;
    bool flag = true;
    float scale = 0.25f;
    int32_t other = 4242;
};

// Non-fatal checks, so one run reports all differing fields. The exact float comparison works
// because 0.25 has an exact binary form.
void ExpectAsset(const FileTestAsset& asset, const Expected& expected)
{
    EXPECT_STREQ(asset.GetName(), expected.name.c_str());
    EXPECT_EQ(asset.m_Text, expected.text);
    EXPECT_EQ(asset.m_Value, expected.value);
    EXPECT_EQ(asset.m_Flag, expected.flag);
    EXPECT_EQ(asset.m_Scale, expected.scale);
    EXPECT_EQ(asset.m_Other.GetInstanceId(), expected.other);
}
}  // namespace

// Runs each stored layout through the same read and compares the fields one by one. A field is
// taken when its name and type match directly or through a registered renaming; otherwise its
// bytes are skipped and the object's value stays.
TEST_F(StoredLayoutTest, OtherLayoutsAreMatchedByNameOldNameAndRenamedType)
{
    // The old name comes before the present one, and the first argument limits the renaming to one
    // class.
    RegisterFieldRenaming("TextAsset", "m_Number", "m_Value");
    RegisterFieldRenaming("TextAsset", "m_Target", "m_Other");
    RegisterFieldRenaming("Mesh", "m_Weight", "m_Scale");  // another class's renaming
    // A type renaming names no class. It lets a reference stored with the old type string fill
    // m_Other, alone or together with the field renaming above.
    RegisterTypeRenaming("PPtr<EditorExtension>", "PPtr<NamedObject>");

    struct Case
    {
        const char* what;
        std::function<StoredForm(TypeTree)> make;  // from the class's own tree
        Expected expected;
        // False only for the unedited layout; an edit of a name, a type, the order or the set of
        // fields makes it true.
        bool changed;  // read through a conversion
    };
    const Case cases[] = {
        {"the class's own layout",
         [](TypeTree tree) {
             // The chain takes 12 + 12 + 4 + 4 + 4 + 8 = 44 bytes. Most later cases store the same
             // bytes and change only what the tree calls them.
             return StoredForm{tree, Bytes().String("Crate").String("wooden").Int(-7).Bool(true).Float(0.25f)
                                         .Reference(0, 2).Take()};
         },
         {},
         false},
        {"fields in another order",
         [](TypeTree tree) {
             // m_Other, m_Scale, m_Value, m_Name, m_Flag, m_Text
             auto& c = tree.m_Children;
             // Each splice to the front lands before the previous one, so the fields are moved in
             // reverse of the wanted order. After three moves the list is m_Other, m_Scale,
             // m_Value, m_Name, m_Text, m_Flag; the last splice then sends m_Text to the end.
             c.splice(c.begin(), c, Child(tree, "m_Value"));
             c.splice(c.begin(), c, Child(tree, "m_Scale"));
             c.splice(c.begin(), c, Child(tree, "m_Other"));
             c.splice(c.end(), c, Child(tree, "m_Text"));
             return StoredForm{tree, Bytes().Reference(0, 2).Float(0.25f).Int(-7).String("Crate").Bool(true)
                                         .String("wooden").Take()};
         },
         {},
         true},
        {"an old field name of the class",
         [](TypeTree tree) {
             Child(tree, "m_Value")->m_Name = "m_Number";
             return StoredForm{tree, Bytes().String("Crate").String("wooden").Int(-7).Bool(true).Float(0.25f)
                                         .Reference(0, 2).Take()};
         },
         {},
         true},
        {"an old name registered for another class only",
         [](TypeTree tree) {
             // The renaming from m_Weight belongs to Mesh, so nothing matches m_Scale and it keeps
             // the 0 of the new asset. The stored 0.25 still has to be stepped over, or m_Other
             // behind it would be wrong.
             Child(tree, "m_Scale")->m_Name = "m_Weight";
             return StoredForm{tree, Bytes().String("Crate").String("wooden").Int(-7).Bool(true).Float(0.25f)
                                         .Reference(0, 2).Take()};
         },
         {.scale = 0},
         true},
        {"a renamed reference type",
         [](TypeTree tree) {
             Child(tree, "m_Other")->m_Type = "PPtr<EditorExtension>";
             return StoredForm{tree, Bytes().String("Crate").String("wooden").Int(-7).Bool(true).Float(0.25f)
                                         .Reference(0, 2).Take()};
         },
         {},
         true},
        {"an old field name with a renamed type",
         [](TypeTree tree) {
             // Needs both lookups for a single field: the name through the field renaming and the
             // type through the type renaming.
             auto other = Child(tree, "m_Other");
             other->m_Name = "m_Target";
             other->m_Type = "PPtr<EditorExtension>";
             return StoredForm{tree, Bytes().String("Crate").String("wooden").Int(-7).Bool(true).Float(0.25f)
                                         .Reference(0, 2).Take()};
         },
         {},
         true},
        {"a reference type without a renaming",
         [](TypeTree tree) {
             // The stored reference has the same 8 bytes, but no renaming leads from this type to
             // the present one, so m_Other stays without an object.
             Child(tree, "m_Other")->m_Type = "PPtr<Prefab>";
             return StoredForm{tree, Bytes().String("Crate").String("wooden").Int(-7).Bool(true).Float(0.25f)
                                         .Reference(0, 2).Take()};
         },
         {.other = 0},
         true},
        {"fields the class no longer has, among its own",
         [](TypeTree tree) {
             // Splicing before this iterator keeps it valid and leaves the two extra leaves, in
             // order, just ahead of m_Value.
             auto at = Child(tree, "m_Value");
             TypeTree extra;
             AddLeaf(extra, "m_Obsolete", "int", 4);
             AddLeaf(extra, "m_Gone", "double", 8);
             tree.m_Children.splice(at, extra.m_Children);
             // and a string field behind the last one
             TypeTree& note = tree.AddChild();
             // Copies the whole m_Text node, so the new field gets the child nodes of a string as
             // well; only the name is changed afterwards.
             note = *Child(tree, "m_Text");
             note.m_Name = "m_Note";
             // Int(99) fills m_Obsolete, and Int(1) with Int(2) are the 8 bytes of the double
             // m_Gone. These 12 bytes must be skipped for -7 to reach m_Value.
             return StoredForm{tree, Bytes().String("Crate").String("wooden").Int(99).Int(1).Int(2).Int(-7)
                                         .Bool(true).Float(0.25f).Reference(0, 2).String("left over").Take()};
         },
         {},
         true},
        {"a field the file lacks keeps the object's value",
         [](TypeTree tree) {
             tree.m_Children.erase(Child(tree, "m_Text"));
             return StoredForm{tree, Bytes().String("Crate").Int(-7).Bool(true).Float(0.25f).Reference(0, 2).Take()};
         },
         {.text = "kept"},
         true},
        {"a field of another type of the same size is not taken",
         [](TypeTree tree) {
             // Both types take 4 bytes, so a check by size alone would accept the field. The type
             // differs, so m_Value keeps the 5 set before the read.
             Child(tree, "m_Value")->m_Type = "float";
             return StoredForm{tree, Bytes().String("Crate").String("wooden").Float(-7.0f).Bool(true).Float(0.25f)
                                         .Reference(0, 2).Take()};
         },
         {.value = 5},
         true},
        {"a bool stored without its padding",
         [](TypeTree tree) {
             // Two bools side by side, then the padding after the second.
             auto flag = Child(tree, "m_Flag");
             // With the align flag cleared, m_Flag takes a single byte; m_Spare carries the flag
             // instead. The two bools and two zeros of padding fill 4 bytes, so m_Scale still
             // begins where it did.
             flag->m_MetaFlag &= ~uint32_t(kMetaAlignBytes);
             TypeTree extra;
             AddLeaf(extra, "m_Spare", "bool", 1);
             extra.m_Children.back().m_MetaFlag = kMetaAlignBytes;
             tree.m_Children.splice(std::next(flag), extra.m_Children);
             return StoredForm{tree, Bytes().String("Crate").String("wooden").Int(-7).Bool(true, false).Bool(false)
                                         .Float(0.25f).Reference(0, 2).Take()};
         },
         {},
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto memory = Open(c.make(OwnTree()));
        // Read into an asset that already holds values: what the file lacks
        // stays as it was.
        FileTestAsset* asset = New<FileTestAsset>();
        // These two values differ from the stored ones, so a field that was skipped can be told
        // from one that was read.
        asset->m_Text = "kept";
        asset->m_Value = 5;
        Object* object = asset;
        // Starts as the opposite of the expected result, so the check below fails if the read
        // leaves the flag alone.
        bool changed = !c.changed;
        // Begins after the file is open, so only messages of the read itself count.
        LogCapture log;
        EXPECT_EQ(memory->file.ReadObject(1, 0, kCreateObjectDefault, true, &changed, object),
                  SerializedReadResult::Read);
        // The read must fill the object passed in rather than put another in its place. Fatal,
        // because the checks that follow look at asset.
        ASSERT_EQ(object, asset);
        EXPECT_EQ(changed, c.changed);
        ExpectAsset(*asset, c.expected);
        // The text after << is evaluated only when the check fails, so Entries()[0] is not touched
        // while the log is empty.
        EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
    }
}

TEST_F(StoredLayoutTest, AClassWhoseLayoutFollowsEachObjectIsReadByItsWalkAlone)
{
    // The stored tree names m_Value otherwise; the bytes are the walk's own.
    TypeTree tree = OwnTree();
    Child(tree, "m_Value")->m_Name = "m_Unknown";
    const StoredForm form{tree, Bytes().String("Crate").String("wooden").Int(-7).Bool(true).Float(0.25f)
                                    .Reference(0, 2).Take()};
    struct Case
    {
        bool instanceLayout;
        int32_t value;
        bool changed;
    };
    // Matching by name finds nothing for m_Unknown, so m_Value stays 5 and a change is reported.
    // With the instance layout on, the walk reads the bytes in its own order, gets -7 and reports
    // no change.
    const Case cases[] = {{false, 5, true}, {true, -7, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.instanceLayout);
        auto memory = Open(form);
        // Set after the tree and the file are made, so both cases open the same content and differ
        // only in how it is read.
        FileTestAsset::s_InstanceLayout = c.instanceLayout;
        FileTestAsset* asset = New<FileTestAsset>();
        asset->m_Value = 5;
        Object* object = asset;
        bool changed = !c.changed;
        EXPECT_EQ(memory->file.ReadObject(1, 0, kCreateObjectDefault, true, &changed, object),
                  SerializedReadResult::Read);
        // The flag is static and would reach later tests. It is reset before the checks, so it is
        // off again whatever they find.
        FileTestAsset::s_InstanceLayout = false;
        EXPECT_EQ(asset->m_Value, c.value);
        EXPECT_EQ(changed, c.changed);
    }
}

TEST_F(SerializedFileTest, StoredDataThatDoNotFitTheirLayoutLoadNothing)
{
    TypeTree own;
    GenerateTypeTree(*New<FileTestAsset>(), own, kReadWriteFromSerializedFile | kSerializedFileData);
    TypeTree reordered = own;
    // The reordering sends the read through the conversion, as in the earlier case with moved
    // fields, instead of through the class's own walk.
    reordered.m_Children.splice(reordered.m_Children.begin(), reordered.m_Children,
                                std::prev(reordered.m_Children.end()));  // m_Other first
    // Follows the reordered tree: 8 bytes of reference, then 12 + 12 + 4 + 4 + 4, so 44 bytes,
    // with the name's length at offset 8.
    const std::vector<uint8_t> good =
        Bytes().Reference(0, 0).String("Crate").String("wooden").Int(-7).Bool(true).Float(0.25f).Take();

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // Leaves 42 bytes. The last field, m_Scale, covers bytes 40 to 43 and is cut in half.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 2);
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), 4, 0);
    std::vector<uint8_t> huge = good;
    // Makes the length 0x7f7f7f7f, or 2139062143 characters, while only 32 bytes follow it.
    std::memset(huge.data() + 8, 0x7f, 4);  // the name's length
    const Case cases[] = {
        {"truncated", truncated, "the data end inside a field"},
        {"longer than the layout", longer, "the stored data are longer than their layout"},
        {"an array longer than the data", huge, "an array runs past its data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SerializedFileWriter writer;
        writer.AddRawObject(FileTestAsset::kClassId, c.bytes, 1);
        writer.SetTypeTree(FileTestAsset::kClassId, reordered);
        SerializedFileWriteOptions options;
        options.typeTrees = true;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(writer.WriteToMemory(options, bytes));
        auto memory = OpenInMemory(bytes);
        // The file itself still opens: the damage lies in the data of one object and shows when
        // that object is read.
        ASSERT_TRUE(memory->opened);
        LogCapture log;
        // No object is offered here, so one left over from the failed read would show up in this
        // pointer.
        Object* object = nullptr;
        EXPECT_EQ(memory->file.ReadObject(1, 0, kCreateObjectDefault, true, nullptr, object),
                  SerializedReadResult::Corrupted);
        EXPECT_EQ(object, nullptr);
        EXPECT_TRUE(log.Contains(FormatLogText(kSerializedObjectLayoutUnreadable, 1, "none", c.reason)))
            << (log.Entries().empty() ? "" : log.Entries()[0].message);
    }
}

TEST_F(SerializedFileTest, MalformedTypeTreeBlocksFailTheOpening)
{
    // Trees nested to the reader's depth limit, one level past it and well
    // past it.
    auto nested = [](int levels) {
        TypeTree root;
        root.m_Type = "TextAsset";
        root.m_Name = "Base";
        TypeTree* node = &root;
        // Adds one node per level below the root, so nested(64) has 65 nodes in a single chain.
        // The depth limit thus counts the levels beneath the root.
        for (int depth = 0; depth < levels; ++depth)
        {
            node = &node->AddChild();
            node->m_Type = "Nest";
            node->m_Name = "inner";
        }
        // Turns the innermost node into a plain int, matching the 4 bytes stored for the object.
        node->m_ByteSize = 4;
        node->m_Type = "int";
        return root;
    };

    struct Case
    {
        const char* what;
        std::function<void(SerializedFileWriter&)> fill;
        bool opens;
    };
    const Case cases[] = {
        {"nested 64 deep", [&](SerializedFileWriter& writer) { writer.SetTypeTree(FileTestAsset::kClassId, nested(64)); },
         true},
        {"nested 65 deep", [&](SerializedFileWriter& writer) { writer.SetTypeTree(FileTestAsset::kClassId, nested(65)); },
         false},
        {"nested 70 deep", [&](SerializedFileWriter& writer) { writer.SetTypeTree(FileTestAsset::kClassId, nested(70)); },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SerializedFileWriter writer;
        writer.AddRawObject(FileTestAsset::kClassId, Bytes().Int(1).Take(), 1);
        c.fill(writer);
        SerializedFileWriteOptions options;
        options.typeTrees = true;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(writer.WriteToMemory(options, bytes));
        // Capture starts before the opening, because that is where the tree is parsed and the
        // corruption message logged.
        LogCapture log;
        auto memory = OpenInMemory(bytes);
        EXPECT_EQ(memory->opened, c.opens);
        EXPECT_EQ(log.Contains(FormatLogText(kSerializedFileCorrupted, "none")), !c.opens);
    }

    // A metadata block cut anywhere, type trees included, fails cleanly.
    SerializedFileWriter writer;
    writer.AddObject(*New<FileTestAsset>(), 1);
    SerializedFileWriteOptions options;
    options.typeTrees = true;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToMemory(options, bytes));
    // The file begins with the size of its metadata as four big-endian bytes, unlike the
    // little-endian values in the objects. Bytes 0, 0, 1, 44 would mean 300.
    const size_t metadataSize = size_t(bytes[0]) << 24 | size_t(bytes[1]) << 16 | size_t(bytes[2]) << 8 | bytes[3];
    // Lowers only the declared size, from one byte less than the real one down to 1; the rest of
    // the file keeps its length and content.
    for (size_t cut = 1; cut < metadataSize; ++cut)
    {
        std::vector<uint8_t> damaged = bytes;
        const uint32_t shorter = uint32_t(metadataSize - cut);
        damaged[0] = uint8_t(shorter >> 24);
        damaged[1] = uint8_t(shorter >> 16);
        damaged[2] = uint8_t(shorter >> 8);
        damaged[3] = uint8_t(shorter);
        LogCapture log;
        auto memory = OpenInMemory(damaged);
        EXPECT_FALSE(memory->opened) << "cut " << cut;
    }
}

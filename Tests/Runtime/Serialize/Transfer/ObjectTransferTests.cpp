/*
 * Checks the serialization of named objects and of references to them, and how an object's
 * transfer calls reach the right walk. One test class overrides the transfer entry points and
 * forwards them all to a single template; another overrides none and depends on walks registered
 * in a table by class id. Both are written to bytes, read back and described as a type tree. The
 * object loader and the table are state outside the objects, so the tests that depend on them set
 * them up themselves.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Object/ClassTransfers.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
/// An asset class as later subsystems write them: its walk runs the
/// NamedObject walk, then its own fields.
class TestTextAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(TextAsset, 49)
public:
    explicit TestTextAsset(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The base walk must come first: it puts the name ahead of m_Script in the bytes and in
        // the type tree, and the tests below expect that order.
        TransferNamedObject(*this, transfer);
        transfer.Transfer(m_Script, "m_Script", 0x1);
    }
    // Virtual functions cannot be templates, so each kind of transfer has its own entry point that
    // passes on to the shared body.
    void TransferWrite(BinaryWriteTransfer& t) override { Transfer(t); }
    void TransferRead(BinaryReadTransfer& t) override { Transfer(t); }
    void TransferRemap(PPtrRemapTransfer& t) override { Transfer(t); }
    void TransferTypeTree(TypeTreeBuildTransfer& t) override { Transfer(t); }

    // Holds an instance id; no object needs to exist under it for the tests that write and read
    // it.
    PPtr<NamedObject> m_Script;
};

// Adds nothing to its base; it gives these tests a suite name of their own.
class ObjectTransfer : public SerializeObjectTest
{
};

// The padding brings the text to a multiple of four: "Crate" takes 4 + 5 = 9 bytes and is filled
// to 12, "Mesh" ends at 8 and needs none, and the empty name is just its length.
TEST_F(ObjectTransfer, NamedObjectWritesItsNameAsAnAlignedString)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"", {0, 0, 0, 0}},
        {"Crate", {5, 0, 0, 0, 'C', 'r', 'a', 't', 'e', 0, 0, 0}},
        {"Mesh", {4, 0, 0, 0, 'M', 'e', 's', 'h'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestTextAsset asset(kMemBaseObject);
        asset.SetName(c.name);
        std::vector<uint8_t> expected = c.bytes;
        expected.insert(expected.end(), 8, 0);  // m_Script: no object
        EXPECT_EQ(WriteObject(asset), expected);

        TestTextAsset back(kMemBaseObject);
        // Matters most for the empty name, where a read that skipped zero-length text would leave
        // "stale" behind.
        back.SetName("stale");
        EXPECT_EQ(ReadObject(back, expected), expected.size());
        EXPECT_STREQ(back.GetName(), c.name);
    }
}

TEST_F(ObjectTransfer, NamedObjectTypeTree)
{
    TestTextAsset asset(kMemBaseObject);
    TypeTree tree;
    GenerateTypeTree(asset, tree, 0);
    EXPECT_EQ(tree.m_Type, "TextAsset");
    EXPECT_EQ(tree.m_Name, "Base");
    // The root has no alignment of its own; the flag comes up from the aligned string below it.
    EXPECT_EQ(tree.m_MetaFlag, uint32_t(kMetaAnyChildAligns));
    ASSERT_EQ(tree.m_Children.size(), 2u);
    // First child because the NamedObject walk runs before the class's own fields.
    const TypeTree& name = tree.m_Children.front();
    EXPECT_EQ(name.m_Name, "m_Name");
    EXPECT_EQ(name.m_Type, "string");
    EXPECT_EQ(name.m_MetaFlag, uint32_t(kMetaHideInEditor | kMetaAlignBytes | kMetaAnyChildAligns));
    EXPECT_EQ(name.m_ByteSize, -1);
    const TypeTree* array = FindTypeTreeByPath(tree, "m_Name.Array");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->m_IsArray, 1);
    EXPECT_EQ(array->m_MetaFlag, uint32_t(kMetaHideInEditor | kMetaAlignBytes));
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Name.Array.data")->m_Type, "char");

    const TypeTree& script = tree.m_Children.back();
    EXPECT_EQ(script.m_Type, "PPtr<NamedObject>");
    EXPECT_EQ(script.m_ByteSize, 8);
    // The 0x1 given for m_Script in the walk is passed down to the parts of the reference.
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Script.m_PathID")->m_MetaFlag, uint32_t(kMetaHideInEditor));
}

// With option 0x1 and no converter of its own, a transfer converts through
// the object model, which asks the persistent manager.
class FileLoader : public ObjectLoader
{
public:
    SerializedIdentifier InstanceIdToSerializedIdentifier(int32_t id) override
    {
        SerializedIdentifier identifier;
        // Knows a single pair, id 42 and (2, 9), with values unlike each other so that a mix-up
        // shows. Other ids give the default identifier.
        if (id == 42)
        {
            identifier.fileIndex = 2;
            identifier.localId = 9;
        }
        return identifier;
    }
    int32_t SerializedIdentifierToInstanceId(SerializedIdentifier identifier) override
    {
        return identifier.fileIndex == 2 && identifier.localId == 9 ? 42 : 0;
    }
};

TEST_F(ObjectTransfer, PersistentReferencesGoThroughTheObjectModel)
{
    FileLoader loader;
    SetObjectLoader(&loader);
    TestTextAsset asset(kMemBaseObject);
    asset.m_Script.SetInstanceId(42);
    const std::vector<uint8_t> bytes = WriteObject(asset, kReadWriteFromSerializedFile);
    // The reference is the last field, so its eight bytes are the tail: file index 2, then local
    // id 9. Before it stands the empty name.
    const std::vector<uint8_t> reference(bytes.end() - 8, bytes.end());
    EXPECT_EQ(reference, std::vector<uint8_t>({2, 0, 0, 0, 9, 0, 0, 0}));

    TestTextAsset back(kMemBaseObject);
    ReadObject(back, bytes, kReadWriteFromSerializedFile);
    EXPECT_EQ(back.m_Script.GetInstanceId(), 42);
    // The loader is local to this test, so the object model must drop it before the function
    // returns.
    SetObjectLoader(nullptr);
}

TEST_F(ObjectTransfer, ReferenceTypeNamesAreBuiltOnce)
{
    const char* first = SerializeTraits<PPtr<NamedObject>>::TypeName();
    EXPECT_STREQ(first, "PPtr<NamedObject>");
    // Compares addresses, not text: the second call has to return the very same string, so callers
    // may keep the pointer.
    EXPECT_EQ(SerializeTraits<PPtr<NamedObject>>::TypeName(), first);
    EXPECT_STREQ(SerializeTraits<PPtr<EditorExtension>>::TypeName(), "PPtr<EditorExtension>");
}
}  // namespace

namespace
{
/// A class below the serialization library: it does not override the
/// transfer entry points, so they dispatch through the class-transfer table.
class PlainNamedAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(Material, 21)
public:
    explicit PlainNamedAsset(int label) : NamedObject(label) {}
};
}  // namespace

TEST_F(ObjectTransfer, CoreClassesDispatchThroughTheRegisteredWalks)
{
    PlainNamedAsset asset(kMemBaseObject);
    asset.SetName("Crate");
    // Clears the entry first, since the table outlives a single test and an earlier registration
    // would make the next check depend on test order.
    SetClassTransferFunctions(NamedObject::kClassId, nullptr);
    EXPECT_TRUE(WriteObject(asset).empty()) << "nothing registered: the root writes no fields";

    RegisterCoreClassTransfers();
    RegisterCoreClassTransfers();  // a second call changes nothing
    const std::vector<uint8_t> expected = {5, 0, 0, 0, 'C', 'r', 'a', 't', 'e', 0, 0, 0};
    // The table holds no walk for the asset's own class, so the lookup has to go up to
    // NamedObject. The bytes end after the padded name because the class adds no fields.
    EXPECT_EQ(WriteObject(asset), expected) << "a subclass without its own walk runs its base's";

    PlainNamedAsset back(kMemBaseObject);
    EXPECT_EQ(ReadObject(back, expected), expected.size());
    EXPECT_STREQ(back.GetName(), "Crate");

    TypeTree tree;
    GenerateTypeTree(asset, tree, 0);
    ASSERT_EQ(tree.m_Children.size(), 1u);
    EXPECT_STREQ(tree.m_Children.front().m_Name.c_str(), "m_Name");
}

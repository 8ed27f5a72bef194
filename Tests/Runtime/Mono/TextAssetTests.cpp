// TextAsset: its stored form and type tree, the UTF-8 rule of SetScript
// (judged by the managed runtime, which the test environment has started),
// and the class it registers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
// Builds text assets, sends them through the object writer, reader and type tree generator, and
// checks the bytes, the node layout and the text that comes back. The fixture owns each asset that
// New hands out and destroys them all in TearDown, so a test may leave early on a failed assertion
// without leaking. AssignScriptText puts text in place for the storage test, while SetScript is
// the entry that filters, and it gets its own table of inputs.
class TextAssetTest : public testing::Test
{
protected:
    // The object is listed for TearDown before it is returned, so tests must not destroy it
    // themselves.
    TextAsset* New()
    {
        Object* object = CreateObjectFromCode(TextAsset::kClassId, 0, kMemBaseObject, 0);
        m_Objects.push_back(object);
        return static_cast<TextAsset*>(object);
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroySingleObject(object);
    }

private:
    std::vector<Object*> m_Objects;
};

// Copies the bytes out because the vector gives no aligned int32_t to point at. The range is not
// checked: offset + 4 must lie within the bytes, which the caller's size assertion ensures.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}
}  // namespace

TEST_F(TextAssetTest, TheTextIsStoredPaddedToFourBeforeThePathName)
{
    TextAsset* asset = New();
    asset->SetName("notes");
    // The explicit length keeps the text after the NUL. The literal is split because b and c are
    // hex digits and would otherwise be read as part of the \xFF escape.
    asset->AssignScriptText(std::string("a\0\xFF" "bc", 5));
    asset->SetPathName("ab");
    const std::vector<uint8_t> bytes = WriteObject(*asset);

    // "notes" 4 + 5 + 3, then 4 + 5 + 3 of text, then 4 + 2 + 2 of path.
    ASSERT_EQ(bytes.size(), size_t(12 + 12 + 8));
    // The name fills bytes 0 to 11, so the text's length is at 12 and its characters start at 16.
    // They end at 21, padding leads to 24, and the path's length is there.
    EXPECT_EQ(Int32At(bytes, 12), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 16, 5), std::string("a\0\xFF" "bc", 5));
    EXPECT_EQ(Int32At(bytes, 24), 2);

    TextAsset* read = New();
    // The reader must consume all 32 bytes, the padding after the path included.
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    EXPECT_STREQ(read->GetName(), "notes");
    EXPECT_EQ(read->GetScript(), std::string("a\0\xFF" "bc", 5));
    EXPECT_EQ(read->GetPathName(), "ab");
}

TEST_F(TextAssetTest, TheTypeTreeHoldsTheNameTheTextThenThePathAsStrings)
{
    TextAsset* asset = New();
    TypeTree tree;
    GenerateTypeTree(*asset, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "TextAsset");
    std::vector<std::string> names;
    // The children are collected in order, so swapping two fields fails here even when all three
    // names are present.
    for (const TypeTree& child : tree.m_Children)
        names.emplace_back(child.m_Name.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_Script", "m_PathName"}));
    for (const char* field : {"m_Script", "m_PathName"})
    {
        SCOPED_TRACE(field);
        const TypeTree* node = FindTypeTreeByPath(tree, field);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(std::string(node->m_Type.c_str()), "string");
        // Comparing the masked value with the whole constant requires every bit of it; the
        // alignment check below is met by any bit.
        EXPECT_EQ(node->m_MetaFlag & kMetaHideInEditor, uint32_t(kMetaHideInEditor));
        EXPECT_NE(node->m_MetaFlag & kMetaAlignBytes, 0u);
        // A string is described as a single Array child, which in turn holds the int size and the
        // one-byte char element. The array repeats the hide flag.
        ASSERT_EQ(node->m_Children.size(), 1u);
        const TypeTree& array = node->m_Children.front();
        EXPECT_EQ(std::string(array.m_Type.c_str()), "Array");
        EXPECT_EQ(array.m_MetaFlag & kMetaHideInEditor, uint32_t(kMetaHideInEditor));
        ASSERT_EQ(array.m_Children.size(), 2u);
        EXPECT_EQ(std::string(array.m_Children.front().m_Type.c_str()), "int");
        EXPECT_EQ(std::string(array.m_Children.back().m_Type.c_str()), "char");
        EXPECT_EQ(array.m_Children.back().m_ByteSize, 1);
    }
}

TEST_F(TextAssetTest, SetScriptKeepsUTF8AndBinaryAndDropsHighBytesAndDelFromOtherText)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool binary;
        // Valid UTF-8 and binary text are kept as they are, DEL included. In other text the bytes
        // from 0x7F up are dropped one by one: "a\x7F" "b~\xE9" becomes "ab~", since ~ is 0x7E.
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"ASCII", "plain ~ text", false, "plain ~ text"},
        {"UTF-8 above 127", "caf\xC3\xA9 \xE2\x82\xAC", false, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"DEL in valid UTF-8", "a\x7F" "b", false, "a\x7F" "b"},
        {"a lone 0xE9", "\xE9", false, ""},
        {"a lone 0xE9 marked binary", "\xE9", true, "\xE9"},
        {"DEL in invalid text", "a\x7F" "b~\xE9", false, "ab~"},
        // The runtime judges, not a validator of our own: its decoder takes
        // a lead byte's length without testing the bytes that follow.
        {"what the runtime's decoder lets through", "b\xE9~\xC3", false, "b\xE9~\xC3"},
        {"a truncated sequence", "x\xE2\x82", false, "x"},
        {"invalid text marked binary", "a\x7F" "b\xE9", true, "a\x7F" "b\xE9"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TextAsset* asset = New();
        // The result is true even when bytes were dropped, so it does not tell a caller that the
        // text changed.
        EXPECT_TRUE(asset->SetScript(c.text, c.binary));
        EXPECT_EQ(asset->GetScript(), c.stored);
        // The form without the flag must act like binary = false. It gets a fresh asset, so text
        // left by the first call cannot hide a difference.
        TextAsset* single = New();
        if (!c.binary)
        {
            EXPECT_TRUE(single->SetScript(c.text));
            EXPECT_EQ(single->GetScript(), c.stored);
        }
    }
}

TEST_F(TextAssetTest, APlainTextAssetDefinesNoClassAndDerivesFromNamedObject)
{
    TextAsset* asset = New();
    asset->AssignScriptText("public class Player {}");
    EXPECT_EQ(asset->GetScriptClassName(), "");
    // Compares addresses, not contents: both assets return a reference to the same empty string.
    EXPECT_EQ(&asset->GetScriptClassName(), &New()->GetScriptClassName());
    EXPECT_EQ(asset->GetClassIdVirtual(), 49);
    EXPECT_EQ(GetBaseClassId(TextAsset::kClassId), 130);
}

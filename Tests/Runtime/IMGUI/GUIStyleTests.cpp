// The style records: defaults, copies, their stored form against a reader
// that walks the bytes along the type tree, and the order of references.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"

namespace
{
// Children are reached by stepping from the first one, and index must be below the child count, as
// nothing here checks it.
const TypeTree& At(const TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}

// The style is taken by non-const reference because the same TransferGUIStyle also fills a style
// when reading. The bytes are copied out only after CompleteWriting, so the result comes from a
// finished stream.
std::vector<uint8_t> Write(GUIStyle& style)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    TransferGUIStyle(style, transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Returns the position at which the reader stopped, so a caller can compare it with the data size
// and see whether the whole record was consumed.
size_t Read(GUIStyle& style, const std::vector<uint8_t>& data)
{
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : data)
        bytes.push_back(b);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    TransferGUIStyle(style, transfer);
    return transfer.GetCachedReader().End();
}

// Builds the tree through the same transfer function that writes the bytes. The root is named
// "Base", which is why leaf paths in the walker begin with "/Base/".
TypeTree Tree(GUIStyle& style)
{
    TypeTree tree;
    TypeTreeBuildTransfer builder(tree, 0, nullptr, 0);
    builder.BeginNode("Base", "GUIStyle", &style, 0);
    TransferGUIStyle(style, builder);
    builder.EndNode();
    return tree;
}

/// A reader of the stored form that knows only the tree: leaf sizes, array
/// counts from the data, and the alignment marks. Records each leaf's path
/// and the offset it was found at.
struct TreeWalker
{
    const std::vector<uint8_t>& bytes;
    size_t position = 0;
    std::vector<std::pair<std::string, size_t>> leaves;

    // Copies the bytes instead of casting the pointer, since a leaf may sit at an offset that is
    // not a multiple of four. The caller keeps at + 4 within the data.
    uint32_t Word(size_t at) const
    {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    }
    // Goes depth first in child order, which has to be the stored order, because position only
    // advances by what each leaf and array count takes up.
    void Walk(const TypeTree& node, const std::string& path)
    {
        const std::string here = path + "/" + node.m_Name.c_str();
        if (node.m_Type == "Array")
        {
            // The tree describes one element only (child 1); how often it repeats is in the data.
            // Every element gets the same path, so a name of three characters records three leaves
            // with one path.
            const uint32_t count = Word(position);
            position += 4;
            for (uint32_t i = 0; i < count; ++i)
                Walk(At(node, 1), here);
        }
        else if (node.m_Children.empty())
        {
            leaves.emplace_back(here, position);
            position += size_t(node.m_ByteSize);
        }
        else
            for (const TypeTree& child : node.m_Children)
                Walk(child, here);
        // Padding follows a node's whole content, not each element. For the name "abc" the count
        // ends at 4 and the characters at 7, and (7 + 3) & ~3 gives 8; a position already at 8
        // stays there.
        if (node.m_MetaFlag & kMetaAlignBytes)
            position = (position + 3) & ~size_t(3);
    }
    // Gives the first match, so for array elements it is the offset of element 0. An unknown path
    // fails the test but returns 0, which lets the remaining checks run.
    size_t OffsetOf(const std::string& path) const
    {
        for (const auto& leaf : leaves)
            if (leaf.first == path)
                return leaf.second;
        ADD_FAILURE() << "no leaf " << path;
        return 0;
    }
};

// Hands back an id 1000 higher than the one it was given, so an id that was written back can be
// told from one that was only visited.
class RecordingRemap : public GenerateIDFunctor
{
public:
    int32_t GenerateID(int32_t instanceId, uint32_t metaFlags) override
    {
        visits.push_back(instanceId);
        flags.push_back(metaFlags);
        return instanceId + 1000;
    }
    std::vector<int32_t> visits;
    std::vector<uint32_t> flags;
};
}  // namespace

TEST(GUIStyle, ANewStyleHasItsDefaultsAndACopyDuplicatesEveryField)
{
    GUIStyle style;
    EXPECT_TRUE(style.m_RichText);
    EXPECT_TRUE(style.m_StretchWidth);
    EXPECT_FALSE(style.m_StretchHeight);
    EXPECT_FALSE(style.m_WordWrap);
    EXPECT_EQ(style.m_Name, "");
    for (const GUIStyleState& state : style.m_States)
    {
        EXPECT_EQ(state.background.instanceId, 0);
        EXPECT_EQ(state.textColor, ColorRGBAf(0, 0, 0, 1));
    }
    for (const RectOffset& offset : style.m_Offsets)
        EXPECT_EQ(offset, RectOffset());
    EXPECT_EQ(style.m_Font.instanceId, 0);

    style.m_Name = "button";
    style.m_Offsets[2] = {1, 2, 3, 4};
    style.m_States[7].background.instanceId = 5;
    GUIStyle copy = style;
    // Changing the original after the copy would show through if the two shared the string's
    // storage. The length stays at six characters, so the stored sizes compared below still agree.
    style.m_Name[0] = 'B';
    EXPECT_EQ(copy.m_Name, "button");
    EXPECT_EQ(copy.m_Offsets[2], (RectOffset{1, 2, 3, 4}));
    EXPECT_EQ(copy.m_States[7].background.instanceId, 5);
    EXPECT_EQ(Write(copy).size(), Write(style).size());
}

TEST(GUIStyle, TheStoredFormMatchesTheTreeAndTheNameIsPadded)
{
    GUIStyle empty;
    // An empty name still stores its four-byte count; the other 308 bytes do not depend on the
    // name. With "abc" the characters and their padding add four, giving the 316 below.
    EXPECT_EQ(Write(empty).size(), 312u);

    GUIStyle style;
    style.m_Name = "abc";
    style.m_States[0].background.instanceId = 77;
    style.m_FontSize = 11;
    style.m_FontStyle = 2;
    style.m_Alignment = 4;
    style.m_StretchHeight = true;
    const std::vector<uint8_t> bytes = Write(style);
    ASSERT_EQ(bytes.size(), 316u);
    // The count 3, the three bytes, one padding byte, then the normal state.
    const std::vector<uint8_t> head = {3, 0, 0, 0, 'a', 'b', 'c', 0, 77, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), head);

    const TypeTree tree = Tree(style);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_Normal", "m_Hover", "m_Active", "m_Focused", "m_OnNormal",
                                               "m_OnHover", "m_OnActive", "m_OnFocused", "m_Border", "m_Margin",
                                               "m_Padding", "m_Overflow", "m_Font", "m_FontSize", "m_FontStyle",
                                               "m_Alignment", "m_WordWrap", "m_RichText", "m_TextClipping",
                                               "m_ImagePosition", "m_ContentOffset", "m_FixedWidth", "m_FixedHeight",
                                               "m_StretchWidth", "m_StretchHeight"}));
    TreeWalker walker{bytes};
    walker.Walk(tree, "");
    // Ending exactly at the size shows that the tree accounts for all the bytes, with nothing left
    // over and nothing read past the end.
    EXPECT_EQ(walker.position, bytes.size());
    // Font size, font style, alignment in that order, whatever the memory order.
    for (const auto& [leaf, value] :
         std::vector<std::pair<std::string, uint32_t>>{{"/Base/m_FontSize", 11}, {"/Base/m_FontStyle", 2},
                                                       {"/Base/m_Alignment", 4}, {"/Base/m_StretchHeight", 1}})
    {
        SCOPED_TRACE(leaf);
        const size_t at = walker.OffsetOf(leaf);
        // The bool is a single byte and the last field, so reading a word there could take in
        // padding or run past the end of the data.
        EXPECT_EQ(leaf == "/Base/m_StretchHeight" ? uint32_t(bytes[at]) : walker.Word(at), value);
    }
    const TypeTree& color = At(At(tree, 1), 1);
    EXPECT_EQ(color.m_Type, "ColorRGBA");
    EXPECT_NE(color.m_MetaFlag & 0x200000u, 0u);
    EXPECT_EQ(At(color, 0).m_MetaFlag & kMetaHideInEditor, uint32_t(kMetaHideInEditor));
    // The name is child 0 and the eight states are 1 to 8, so child 9 is the first offset,
    // m_Border.
    const TypeTree& offset = At(tree, 9);
    EXPECT_EQ(offset.m_Type, "RectOffset");
    ASSERT_EQ(offset.m_Children.size(), 4u);
    EXPECT_EQ(At(offset, 3).m_Name, "m_Bottom");
}

TEST(GUIStyle, ReadingRestoresEveryStoredField)
{
    GUIStyle style;
    style.m_Name = "label";
    style.m_States[3].textColor = {0.25f, 0.5f, 0.75f, 1.0f};
    style.m_Offsets[3] = {-1, 2, -3, 4};
    style.m_Font.instanceId = 9;
    style.m_FontSize = 14;
    style.m_Clipping = 1;
    style.m_ImagePosition = 2;
    style.m_ContentOffset = {1.5f, -2.5f};
    style.m_FixedWidth = 30;
    style.m_RichText = false;
    style.m_WordWrap = true;
    const std::vector<uint8_t> bytes = Write(style);
    GUIStyle read;
    EXPECT_EQ(Read(read, bytes), bytes.size());
    // Writing the restored style again and comparing bytes covers the stored fields that have no
    // check of their own here.
    EXPECT_EQ(Write(read), bytes);
    EXPECT_EQ(read.m_Name, "label");
    EXPECT_FALSE(read.m_RichText);

    // A name count the data cannot hold reads nothing broken.
    std::vector<uint8_t> damaged = bytes;
    // Together the four bytes make the count 0x7fffffff, the largest positive signed value, far
    // more than the data holds. The name must stay empty; where the reader stops is not checked.
    damaged[0] = 0xff;
    damaged[1] = 0xff;
    damaged[2] = 0xff;
    damaged[3] = 0x7f;
    GUIStyle corrupt;
    Read(corrupt, damaged);
    EXPECT_EQ(corrupt.m_Name, "");
}

TEST(GUIStyle, TheRemapVisitsTheEightBackgroundsThenTheFont)
{
    GUIStyle style;
    // Distinct ids from 1 to 8 make the recorded list show the order of the visits as well as
    // their number.
    for (int i = 0; i < GUIStyle::kStateCount; ++i)
        style.m_States[i].background.instanceId = i + 1;
    style.m_Font.instanceId = 50;
    for (bool writeBack : {false, true})
    {
        SCOPED_TRACE(writeBack);
        // Each pass gets its own copy, because the write-back pass changes the ids.
        GUIStyle copy = style;
        RecordingRemap functor;
        PPtrRemapTransfer remap(0, writeBack);
        remap.SetGenerateIDFunctor(&functor);
        // The pushed flag must reach the functor on each visit, including those nested inside a
        // state.
        remap.PushMetaFlag(0x800);
        RemapGUIStyleReferences(copy, remap);
        remap.PopMetaFlag();
        EXPECT_EQ(functor.visits, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 50}));
        for (uint32_t flags : functor.flags)
            EXPECT_EQ(flags & 0x800u, 0x800u);
        // Without write-back the functor is still asked, but its answer is dropped: id 1 stays 1,
        // and becomes 1001 only in the second pass.
        EXPECT_EQ(copy.m_States[0].background.instanceId, writeBack ? 1001 : 1);
        EXPECT_EQ(copy.m_Font.instanceId, writeBack ? 1050 : 50);
    }
}
